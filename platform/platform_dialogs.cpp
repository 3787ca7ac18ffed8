// Platform dialogs on SDL3: SDL_ShowFileDialogWithProperties waited on synchronously, and
// SDL_ShowSimpleMessageBox. A scripted replacement stands in for both in tests. Main thread only.
#include "platform/platform_dialogs.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static PlatformDialogScript s_script;
static bool s_scripted = false;

void platform_dialogs_set_script(const PlatformDialogScript *script)
{
    s_scripted = script != nullptr;
    s_script = script ? *script : PlatformDialogScript{};
}

// The dummy and offscreen drivers have no screen to show a dialog on; treat them as "no dialog service"
// rather than letting SDL fall back to a helper program on a desktop the run was told not to use.
static bool headless_video_requested()
{
    const char *driver = SDL_GetHint(SDL_HINT_VIDEO_DRIVER);
    if (!driver || !driver[0])
        driver = getenv("SDL_VIDEO_DRIVER");
    if (!driver || !driver[0])
        driver = getenv("SDL_VIDEODRIVER");
    return driver && (SDL_strcasecmp(driver, "dummy") == 0 || SDL_strcasecmp(driver, "offscreen") == 0);
}

// "*.sfc;*.smc" -> "sfc;smc", "*.*" -> "*": SDL's patterns are bare extensions.
static std::string sdl_pattern(const char *pattern)
{
    std::string out;
    const char *p = pattern;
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
    bool ok = false;
};

static void SDLCALL dialog_callback(void *userdata, const char *const *filelist, int)
{
    DialogWait *wait = static_cast<DialogWait *>(userdata);
    // A null list is a failure, an empty list a cancel.
    if (filelist && filelist[0]) {
        wait->chosen = filelist[0];
        wait->ok = true;
    }
    wait->done.store(1);
}

static int sdl_open_file_dialog(const char *title, const PlatformFileFilter *filters, int filter_count,
                                char *out, size_t size)
{
    if (headless_video_requested())
        return 0;
    bool started_events = false;
    if (!SDL_WasInit(SDL_INIT_EVENTS)) {
        if (!SDL_InitSubSystem(SDL_INIT_EVENTS))
            return 0;
        started_events = true;
    }
    std::vector<std::string> patterns;
    std::vector<SDL_DialogFileFilter> sdl_filters;
    for (int i = 0; i < filter_count; i++)
        patterns.push_back(sdl_pattern(filters[i].pattern));
    for (int i = 0; i < filter_count; i++)
        sdl_filters.push_back(SDL_DialogFileFilter{filters[i].name, patterns[static_cast<size_t>(i)].c_str()});

    DialogWait wait;
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, sdl_filters.data());
    SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, filter_count);
    SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, title);
    SDL_SetBooleanProperty(props, SDL_PROP_FILE_DIALOG_MANY_BOOLEAN, false);
    SDL_ShowFileDialogWithProperties(SDL_FILEDIALOG_OPENFILE, dialog_callback, &wait, props);
    // The dialog answers asynchronously (possibly on another thread); the caller wants a modal answer.
    while (!wait.done.load()) {
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    SDL_DestroyProperties(props);
    if (started_events)
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    if (!wait.ok || wait.chosen.size() >= size)
        return 0;
    memcpy(out, wait.chosen.c_str(), wait.chosen.size() + 1);
    return 1;
}

int platform_open_file_dialog(const char *title, const PlatformFileFilter *filters, int filter_count,
                              char *out, size_t size)
{
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    int chosen;
    if (s_scripted)
        chosen = s_script.open_file ? s_script.open_file(s_script.context, title, filters, filter_count, out, size)
                                    : 0;
    else
        chosen = sdl_open_file_dialog(title, filters, filter_count, out, size);
    if (!chosen || memchr(out, '\0', size) == nullptr) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

void platform_message_box(PlatformMessageBoxKind kind, const char *title, const char *text)
{
    if (s_scripted) {
        if (s_script.message_box)
            s_script.message_box(s_script.context, kind, title, text);
        return;
    }
    if (headless_video_requested())
        return;
    SDL_MessageBoxFlags flags = kind == kPlatformMessageBoxError     ? SDL_MESSAGEBOX_ERROR
                                : kind == kPlatformMessageBoxWarning ? SDL_MESSAGEBOX_WARNING
                                                                     : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, title ? title : "", text ? text : "", nullptr);
}
