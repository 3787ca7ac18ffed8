// Platform dialogs on SDL3: SDL_ShowFileDialogWithProperties (open, save, folder) waited on synchronously,
// and SDL's message boxes, which SIGTERM and SIGINT take down. A scripted replacement stands in for all of
// them in tests. Main thread only.
#include "platform/platform_dialogs.h"

#include <SDL3/SDL.h>

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform_switches.h"

static PlatformDialogScript s_script;
static bool s_scripted = false;

void platform_dialogs_set_script(const PlatformDialogScript *script)
{
    s_scripted = script != nullptr;
    s_script = script ? *script : PlatformDialogScript{};
}

static bool is_headless_driver(const char *driver)
{
    return driver && (SDL_strcasecmp(driver, "dummy") == 0 || SDL_strcasecmp(driver, "offscreen") == 0);
}

// The dummy and offscreen drivers have no screen to show a dialog on; treat them as "no dialog service"
// rather than letting SDL fall back to a helper program on a desktop the run was told not to use. The
// driver in use decides once video is up; before that, the hint or the environment names the one to come.
static bool headless_video_requested()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        if (const char *current = SDL_GetCurrentVideoDriver())
            return is_headless_driver(current);
    const char *driver = SDL_GetHint(SDL_HINT_VIDEO_DRIVER);
    if (!driver || !driver[0])
        driver = g_switches.sdl_video_driver;
    if (!driver || !driver[0])
        driver = g_switches.sdl_videodriver;
    return is_headless_driver(driver);
}

#if defined(__linux__) || defined(__FreeBSD__)
// SDL's dialogs on these systems go through the desktop portal on the session bus, else through the
// helper program zenity: without either, no dialog can appear.
static bool helper_on_path(const char *program)
{
    const char *path = g_switches.path;
    if (!path)
        return false;
    std::string folders(path);
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

static bool session_bus_known()
{
    if (g_switches.dbus_session_bus_address)
        return true;
    if (!g_switches.xdg_runtime_dir)
        return false;
    std::string socket_path = std::string(g_switches.xdg_runtime_dir) + "/bus";
    struct stat st;
    return stat(socket_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The look-up walks every PATH folder, and a desktop service does not come or go while the program runs:
// it is made once for the environment the switches were read from.
static bool desktop_service_may_exist()
{
    static bool s_known = false;
    static uint32_t s_generation = 0;
    static bool s_exists = false;
    if (!s_known || s_generation != switches_generation()) {
        s_exists = session_bus_known() || helper_on_path("zenity");
        s_generation = switches_generation();
        s_known = true;
    }
    return s_exists;
}
#else
static bool desktop_service_may_exist()
{
    return true;
}
#endif

int platform_dialogs_available()
{
    if (s_scripted)
        return s_script.available ? (s_script.available(s_script.context) ? 1 : 0) : 1;
    if (headless_video_requested())
        return 0;
    return desktop_service_may_exist() ? 1 : 0;
}

// "*.sfc;*.smc" -> "sfc;smc", "*.*" -> "*": SDL's patterns are bare extensions.
static std::string sdl_pattern(const char *pattern)
{
    std::string out;
    const char *p = pattern ? pattern : "";
    while (*p) {
        const char *end = strchr(p, ';');
        std::string item = end ? std::string(p, static_cast<size_t>(end - p)) : std::string(p);
        if (item.rfind("*.", 0) == 0)
            item = item.substr(2);
        if (!out.empty())
            out += ';';
        out += item;
        if (!end)
            break;
        p = end + 1;
    }
    return out;
}

struct DialogWait {
    std::atomic<int> done{0};
    std::string chosen;
    int answer = kPlatformDialogCancelled;
};

static void SDLCALL dialog_callback(void *userdata, const char *const *filelist, int)
{
    DialogWait *wait = static_cast<DialogWait *>(userdata);
    // A null list means the dialog could not be shown (no driver, or the driver failed), an empty list a
    // cancel.
    if (!filelist) {
        wait->answer = kPlatformDialogNoService;
    } else if (filelist[0]) {
        wait->chosen = filelist[0];
        wait->answer = kPlatformDialogChosen;
    }
    wait->done.store(1);
}

static int sdl_file_dialog(SDL_FileDialogType type, const char *title, const PlatformFileFilter *filters,
                           int filter_count, char *out, size_t size)
{
    if (headless_video_requested())
        return kPlatformDialogNoService;
    bool started_events = false;
    if (!SDL_WasInit(SDL_INIT_EVENTS)) {
        if (!SDL_InitSubSystem(SDL_INIT_EVENTS))
            return kPlatformDialogNoService;
        started_events = true;
    }
    std::vector<std::string> patterns;
    std::vector<SDL_DialogFileFilter> sdl_filters;
    for (int i = 0; i < filter_count; i++)
        patterns.push_back(sdl_pattern(filters[i].pattern));
    for (int i = 0; i < filter_count; i++) {
        const char *name = filters[i].name && filters[i].name[0] ? filters[i].name : filters[i].pattern;
        sdl_filters.push_back(SDL_DialogFileFilter{name ? name : "", patterns[static_cast<size_t>(i)].c_str()});
    }

    DialogWait wait;
    SDL_PropertiesID props = SDL_CreateProperties();
    if (!sdl_filters.empty()) {
        SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, sdl_filters.data());
        SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, static_cast<Sint64>(sdl_filters.size()));
    }
    if (title)
        SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, title);
    SDL_SetBooleanProperty(props, SDL_PROP_FILE_DIALOG_MANY_BOOLEAN, false);
    SDL_ShowFileDialogWithProperties(type, dialog_callback, &wait, props);
    // The dialog answers asynchronously (possibly on another thread); the caller wants a modal answer.
    while (!wait.done.load()) {
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    SDL_DestroyProperties(props);
    if (started_events)
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    if (wait.answer != kPlatformDialogChosen)
        return wait.answer;
    if (wait.chosen.size() >= size)
        return kPlatformDialogCancelled;
    memcpy(out, wait.chosen.c_str(), wait.chosen.size() + 1);
    return kPlatformDialogChosen;
}

static int scripted_dialog(SDL_FileDialogType type, const char *title, const PlatformFileFilter *filters,
                           int filter_count, char *out, size_t size)
{
    void *context = s_script.context;
    switch (type) {
    case SDL_FILEDIALOG_OPENFILE:
        return s_script.open_file ? s_script.open_file(context, title, filters, filter_count, out, size)
                                  : kPlatformDialogCancelled;
    case SDL_FILEDIALOG_SAVEFILE:
        return s_script.save_file ? s_script.save_file(context, title, filters, filter_count, out, size)
                                  : kPlatformDialogCancelled;
    case SDL_FILEDIALOG_OPENFOLDER:
        return s_script.open_folder ? s_script.open_folder(context, title, out, size) : kPlatformDialogCancelled;
    }
    return kPlatformDialogCancelled;
}

// What every dialog does around its service: the output emptied first, and only a terminated path that
// fits counts as chosen.
static int run_dialog(SDL_FileDialogType type, const char *title, const PlatformFileFilter *filters,
                      int filter_count, char *out, size_t size)
{
    if (!out || size == 0)
        return kPlatformDialogCancelled;
    out[0] = '\0';
    int answer = s_scripted ? scripted_dialog(type, title, filters, filter_count, out, size)
                            : sdl_file_dialog(type, title, filters, filter_count, out, size);
    if (answer == kPlatformDialogChosen && memchr(out, '\0', size) != nullptr)
        return kPlatformDialogChosen;
    out[0] = '\0';
    return answer == kPlatformDialogNoService ? kPlatformDialogNoService : kPlatformDialogCancelled;
}

int platform_open_file_dialog(const char *title, const PlatformFileFilter *filters, int filter_count,
                              char *out, size_t size)
{
    return run_dialog(SDL_FILEDIALOG_OPENFILE, title, filters, filter_count, out, size);
}

int platform_save_file_dialog(const char *title, const PlatformFileFilter *filters, int filter_count,
                              char *out, size_t size)
{
    return run_dialog(SDL_FILEDIALOG_SAVEFILE, title, filters, filter_count, out, size);
}

int platform_open_folder_dialog(const char *title, char *out, size_t size)
{
    return run_dialog(SDL_FILEDIALOG_OPENFOLDER, title, nullptr, 0, out, size);
}

// ---- boxes that a stop signal takes down ----
// SDL shows a box on X11 from a child process it forks and waits for; the program's main thread is blocked
// there until the box is answered, and SDL's own SIGTERM/SIGINT handler only queues a quit event that
// nobody reads meanwhile. While a box is up, a handler of ours records the signal and kills the box's
// process: SDL's wait then ends, the box is gone, and the caller ends the run as the signal asks. The box's
// process id comes from a fork handler that runs in the child, through a page shared by both processes:
// either the signal handler finds the id there and kills the box, or the child finds the signal recorded
// and ends before it shows anything. The same handler has the child die with the program, so no box
// outlives it.

struct BoxShared {
    std::atomic<int> stop_signal;    // SIGTERM or SIGINT once one came while a box was up; sticky
    std::atomic<int> forking;        // 1 while the next fork is the box's
    std::atomic<pid_t> box_pid;      // the box's process while it runs, else 0
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the page is shared by two processes: its fields must need no lock");
static BoxShared *s_box;

static void box_fork_child()
{
    if (!s_box || s_box->forking.exchange(0) == 0)
        return;
    // The box's process takes the signals as any process does, not through the program's handler.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    s_box->box_pid.store(getpid());
    if (s_box->stop_signal.load() != 0)
        _exit(1);
}

static bool box_shared_ready()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        void *page = mmap(nullptr, sizeof(BoxShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            return;
        s_box = new (page) BoxShared{};
        if (pthread_atfork(nullptr, nullptr, box_fork_child) != 0)
            s_box = nullptr;
    });
    return s_box != nullptr;
}

static void box_signal(int sig)
{
    int saved = errno;
    int none = 0;
    s_box->stop_signal.compare_exchange_strong(none, sig);
    pid_t box = s_box->box_pid.load();
    if (box > 0)
        kill(box, SIGKILL);
    errno = saved;
}

// Runs show (the SDL box) with SIGTERM and SIGINT taking it down; the signals' previous handlers are
// restored afterwards. False when a stop signal came (before or while the box was up).
template <typename Show>
static bool show_until_stopped(Show show)
{
    if (!box_shared_ready()) {
        show();
        return true;
    }
    if (s_box->stop_signal.load() != 0)
        return false;
    struct sigaction ours = {}, previous_term = {}, previous_int = {};
    ours.sa_handler = box_signal;
    ours.sa_flags = SA_RESTART;
    sigemptyset(&ours.sa_mask);
    s_box->box_pid.store(0);
    s_box->forking.store(1);
    sigaction(SIGTERM, &ours, &previous_term);
    sigaction(SIGINT, &ours, &previous_int);
    if (s_box->stop_signal.load() == 0)
        show();
    sigaction(SIGTERM, &previous_term, nullptr);
    sigaction(SIGINT, &previous_int, nullptr);
    s_box->forking.store(0);
    s_box->box_pid.store(0);
    if (s_box->stop_signal.load() == 0)
        return true;
    // Whoever waits for SDL's events (a launcher window, the game's loop) ends as the signal asks.
    if (SDL_WasInit(SDL_INIT_EVENTS)) {
        SDL_Event quit = {};
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
    }
    return false;
}

int platform_message_box_stop_signal()
{
    return s_box ? s_box->stop_signal.load() : 0;
}

static SDL_MessageBoxFlags message_box_flags(PlatformMessageBoxKind kind)
{
    return kind == kPlatformMessageBoxError     ? SDL_MESSAGEBOX_ERROR
           : kind == kPlatformMessageBoxWarning ? SDL_MESSAGEBOX_WARNING
                                                : SDL_MESSAGEBOX_INFORMATION;
}

void platform_message_box_over(SDL_Window *owner, PlatformMessageBoxKind kind, const char *title, const char *text)
{
    if (s_scripted) {
        if (s_script.message_box)
            s_script.message_box(s_script.context, kind, title, text);
        return;
    }
    if (headless_video_requested())
        return;
    show_until_stopped(
        [&] { SDL_ShowSimpleMessageBox(message_box_flags(kind), title ? title : "", text ? text : "", owner); });
}

void platform_message_box(PlatformMessageBoxKind kind, const char *title, const char *text)
{
    platform_message_box_over(nullptr, kind, title, text);
}

int platform_message_box_choice(PlatformMessageBoxKind kind, const char *title, const char *text,
                                const char *const *buttons, int button_count, int return_button, int escape_button)
{
    enum { kButtonsMax = 4 };
    if (!buttons || button_count < 1 || button_count > kButtonsMax)
        return -1;
    if (s_scripted) {
        if (s_script.choose) {
            int answer = s_script.choose(s_script.context, kind, title, text, buttons, button_count);
            return answer >= 0 && answer < button_count ? answer : -1;
        }
        if (s_script.message_box)
            s_script.message_box(s_script.context, kind, title, text);
        return -1;
    }
    if (headless_video_requested())
        return -1;
    SDL_MessageBoxButtonData data[kButtonsMax] = {};
    for (int i = 0; i < button_count; i++) {
        data[i].buttonID = i;
        data[i].text = buttons[i] ? buttons[i] : "";
        if (i == return_button)
            data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (i == escape_button)
            data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }
    SDL_MessageBoxData box = {};
    box.flags = message_box_flags(kind) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.title = title ? title : "";
    box.message = text ? text : "";
    box.numbuttons = button_count;
    box.buttons = data;
    int pressed = -1;
    bool shown = false;
    if (!show_until_stopped([&] { shown = SDL_ShowMessageBox(&box, &pressed); }))
        return kPlatformMessageBoxStopped;
    if (!shown)
        return -1;
    // Closing the box by its frame answers as Escape does.
    if (pressed < 0 || pressed >= button_count)
        pressed = escape_button >= 0 && escape_button < button_count ? escape_button : -1;
    return pressed;
}
