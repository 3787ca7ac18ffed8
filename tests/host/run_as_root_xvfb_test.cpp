// One run as root between two runs of a player who is not root, end to end: the player's folder (user and
// group 65534) holds the game and the demo cartridge; the player plays once; then the game is started in
// that folder as root on the real X display (the Xvfb fixture) and the player's keys are pressed there
// through XTest: a save-state slot and a screenshot; the run also turns the volume down and writes the
// battery save and the run report as it ends. Afterwards every file and folder under the player's folder is
// still the player's, and the player's next run writes its battery save and its volume change (no failure
// at the end, the new bytes in the files). And links the player plants at the names the program picks for
// itself, leading to files of root's, never redirect a write of a run as root: one with a screenshot that
// ends normally, one that stops on a fatal error, one that crashes. Skipped without root or setpriv.
#include <gtest/gtest.h>

#include "host_child.h"
#include "support/planted_links.h"
#include "unprivileged_run.h"
#include "x11_find.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifdef CORVANE_VOLTARIS_EXE
namespace {

namespace fs = std::filesystem;

int ignore_x_errors(Display *, XErrorEvent *)
{
    return 0;
}

// The start-up counter the demo keeps in battery RAM (a word at offset 4); -1 for a file too short.
int starts_counted(const std::vector<uint8_t> &sram)
{
    return sram.size() < 6 ? -1 : sram[4] | sram[5] << 8;
}

// The names of the files under folder whose name ends with suffix.
std::vector<std::string> files_ending(const fs::path &folder, const std::string &suffix)
{
    std::vector<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.push_back(fs::relative(it->path(), folder).string());
    }
    return found;
}

// Names with the stamp of each second from now - 1 to now + seconds, in UTC (crash copies) or local time
// (screenshots): stem + stamp + ending, and its "_2" form.
std::vector<std::string> stamped_names(const std::string &stem, const std::string &ending, bool utc, int seconds)
{
    std::vector<std::string> names;
    const time_t now = std::time(nullptr);
    for (time_t t = now - 1; t <= now + seconds; t++) {
        struct tm when {};
        if (utc)
            gmtime_r(&t, &when);
        else
            localtime_r(&t, &when);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &when);
        names.push_back(stem + stamp + ending);
        names.push_back(stem + stamp + "_2" + ending);
    }
    return names;
}

// A link the child plants, as the player, at a name that holds its own process id (which the game keeps
// when it takes the child's place): before + id + after, leading to target.
struct PidLink {
    std::string before, after, target;
};

// The names with the process id in them: the run report's temporary names (a crash handler's, and the
// staged one's) and the temporary names of the files a run writes as it ends.
std::vector<PidLink> pid_links(testsupport::PlantedLinks *planted)
{
    std::vector<PidLink> links;
    for (const char *after : {".tmp", "_2.tmp", "_3.tmp"})
        links.push_back({"last_run_report.json.", after, planted->next_target().string()});
    for (const char *file : {"last_run_report.json", "config.ini", "saves/save.srm"})
        for (int n = 0; n < 16; n++)
            links.push_back({std::string(file) + ".tmp-", "-" + std::to_string(n), planted->next_target().string()});
    return links;
}

// In the child, in the player's folder: every link planted under the child's own id, and no core file.
void plant_in_child(const std::vector<PidLink> &links)
{
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    for (const PidLink &link : links) {
        char name[512];
        std::snprintf(name, sizeof name, "%s%d%s", link.before.c_str(), (int)getpid(), link.after.c_str());
        if (symlink(link.target.c_str(), name) != 0 ||
            lchown(name, hostchild::kUnprivilegedUser, hostchild::kUnprivilegedUser) != 0)
            _exit(125);
    }
}

// The regular files (no links) under folder whose names start with prefix and end with suffix.
std::vector<std::string> regular_files(const fs::path &folder, const std::string &prefix, const std::string &suffix)
{
    std::vector<std::string> found;
    for (const std::string &name : testsupport::file_names(folder))
        if (name.rfind(prefix, 0) == 0 && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            fs::is_regular_file(fs::symlink_status(folder / name)))
            found.push_back(name);
    return found;
}

class RunAsRoot : public testing::Test {
protected:
    void SetUp() override
    {
        if (!folders_.skip_reason().empty())
            GTEST_SKIP() << folders_.skip_reason();
        std::string why;
        ASSERT_TRUE(testsupport::use_xvfb_display(&why)) << why;
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display_, &event_base, &error_base, &major, &minor));
        XSetErrorHandler(ignore_x_errors);

        // The player's folder: the game, the cartridge and the folder itself the player's.
        game_ = folders_.program();
        hostchild::install(CORVANE_VOLTARIS_EXE, game_, "voltaris");
        for (const fs::path &path : {game_, game_ / "voltaris", game_ / "demo.sfc"})
            ASSERT_EQ(chown(path.c_str(), hostchild::kUnprivilegedUser, hostchild::kUnprivilegedUser), 0) << path;
        // Root's home and the runs' terminal output lie outside it, as they do for a player's sudo.
        home_ = folders_.root() / "home";
        fs::create_directories(home_);
    }
    void TearDown() override
    {
        if (display_)
            XCloseDisplay(display_);
    }

    // Starts the game in the player's folder, as the player or as root, its output in a folder of its own;
    // before_exec runs in the child, in the player's folder, just before the game takes its place.
    hostchild::Running start(bool as_player, const std::string &name, std::map<std::string, std::string> env,
                             const std::function<void()> &before_exec = {})
    {
        const fs::path output = folders_.root() / name;
        fs::create_directories(output);
        env["HOME"] = home_.string();
        env["XDG_DATA_HOME"] = home_.string();
        env["XDG_CACHE_HOME"] = "";
        const std::string exe = (game_ / "voltaris").string();
        if (!as_player)
            return hostchild::start(exe, {"demo.sfc"}, game_, env, output, before_exec);
        return hostchild::start(hostchild::UnprivilegedFolders::kSetpriv,
                                {"--reuid=65534", "--regid=65534", "--clear-groups", exe, "demo.sfc"}, game_, env,
                                output, before_exec);
    }

    // A player's run of 10 frames to its end (SDL's dummy drivers, leak-checked as the runs on the display
    // are); its status and output.
    hostchild::Result play(const std::string &name, std::map<std::string, std::string> extra = {})
    {
        std::map<std::string, std::string> env = testsupport::child_leak_check_env();
        env.insert(extra.begin(), extra.end());
        env["CORVANE_RUN_FRAMES"] = "10";
        hostchild::Running run = start(true, name, env);
        return hostchild::finish(run, 300);
    }

    // The mapped window whose title holds title, once it is there; 0 when the child ended first or 120 s
    // passed.
    Window await_window(const char *title, const hostchild::Running &child)
    {
        return x11find::await_mapped_window(display_, title, [&] { return hostchild::ended(child); });
    }

    // key pressed and released with modifier held, in window, which gets the keyboard first.
    void press(Window window, KeySym modifier, KeySym key)
    {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
        const KeyCode held = XKeysymToKeycode(display_, modifier), code = XKeysymToKeycode(display_, key);
        XTestFakeKeyEvent(display_, held, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XTestFakeKeyEvent(display_, held, False, CurrentTime);
        XFlush(display_);
    }

    // Presses the keys until done holds (a press the game missed while it was starting is pressed again);
    // false when it never did within two minutes.
    bool press_until(Window window, KeySym modifier, KeySym key, const std::function<bool()> &done)
    {
        for (int attempt = 0; attempt < 12; attempt++) {
            press(window, modifier, key);
            if (testsupport::wait_until(done, 10.0, std::chrono::milliseconds(20)))
                return true;
        }
        return false;
    }

    testsupport::TempDir dir_;
    hostchild::UnprivilegedFolders folders_{dir_.path()};
    Display *display_ = nullptr;
    fs::path game_, home_;
};

TEST_F(RunAsRoot, EveryFileStaysThePlayersAndThePlayersNextRunWritesItsSaveAndSettings)
{
    hostchild::Result first = play("first");
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(starts_counted(testsupport::read_file(game_ / "saves/save.srm")), 1) << first.err;
    ASSERT_EQ(hostchild::not_the_users(game_), std::vector<std::string>{});

    // The root run draws with OpenGL, which screenshots need, and takes them on Ctrl+S: the player's own
    // settings, in a file of the player's.
    const fs::path local = game_ / "config.local.ini";
    testsupport::write_text(local, "[Graphics]\nOutputMethod = OpenGL\n[KeyMap]\nScreenshot = Ctrl+s\n");
    ASSERT_EQ(chown(local.c_str(), hostchild::kUnprivilegedUser, hostchild::kUnprivilegedUser), 0);
    hostchild::Running root = start(
        false, "root", hostchild::x11_environment({{"CORVANE_RUN_FRAMES", "100000"}, {"CORVANE_VOLUME_DEMO", "1"}}));
    Window window = await_window("Voltaris (Tirvoed)", root);
    if (!window) {
        kill(root.pid, SIGKILL);
        FAIL() << "the game window never appeared\n" << hostchild::finish(root).err;
    }
    const bool slot =
        press_until(window, XK_Shift_L, XK_F1, [&] { return !files_ending(game_ / "saves", ".sav").empty(); });
    const bool shot =
        press_until(window, XK_Control_L, XK_s, [&] { return !files_ending(game_ / "screenshots", ".bmp").empty(); });
    kill(root.pid, SIGTERM);
    hostchild::Result second = hostchild::finish(root, 120);
    ASSERT_TRUE(slot) << "Shift+F1 saved no slot\n" << second.err;
    ASSERT_TRUE(shot) << "Ctrl+S took no screenshot\n" << second.out << second.err;
    ASSERT_EQ(second.status, 0) << second.err;
    ASSERT_EQ(starts_counted(testsupport::read_file(game_ / "saves/save.srm")), 2) << second.err;
    ASSERT_NE(testsupport::read_text(game_ / "config.ini").find("\nVolume = 95\n"), std::string::npos);
    ASSERT_TRUE(fs::exists(game_ / "last_run_report.json"));
    EXPECT_EQ(hostchild::not_the_users(game_), std::vector<std::string>{}) << "what the run as root left as root's";
    fs::remove(local);

    hostchild::Result third = play("third", {{"CORVANE_VOLUME_DEMO", "1"}});
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_FALSE(hostchild::contains(third.err, "FAILED")) << third.err;
    EXPECT_EQ(starts_counted(testsupport::read_file(game_ / "saves/save.srm")), 3) << "the battery save is written";
    EXPECT_NE(testsupport::read_text(game_ / "config.ini").find("\nVolume = 90\n"), std::string::npos)
        << "the volume change is written\n"
        << testsupport::read_text(game_ / "config.ini");
}

// A player plants links in their own folder at the names the program picks for itself in a run and as it
// ends, each leading outside that folder to a file of root's (mode 0600) or to a name nothing stands under:
// the run report's temporary names and those of the files written at the end (for the very process id the
// game runs with), and the screenshot and crash copy names of the next minutes. Then the game is started
// there as root three times: a run that takes a screenshot and ends normally, one that stops on a fatal
// error and one that crashes. Root's files keep their bytes, owner and mode, nothing is made where a link
// leads, every file in the folder is still the player's, and each report still lands as
// last_run_report.json, its crash copy under a name that was free.
TEST_F(RunAsRoot, LinksThePlayerPlantsAtTheProgramsOwnNamesNeverRedirectAWriteOfRoots)
{
    const uid_t player = hostchild::kUnprivilegedUser;
    const fs::path roots = folders_.root() / "roots";
    fs::create_directory(roots);
    fs::permissions(roots, fs::perms::owner_all);
    testsupport::PlantedLinks planted(roots);
    for (const char *folder : {"saves", "screenshots"}) {
        fs::create_directory(game_ / folder);
        ASSERT_EQ(chown((game_ / folder).c_str(), player, player), 0);
    }
    // Names of seconds the runs outlast are only not planted: the check never depends on the time taken.
    constexpr int kSecondsAhead = 600;
    for (const std::string &name : stamped_names("screenshots/screenshot_", ".bmp", false, kSecondsAhead))
        ASSERT_TRUE(planted.plant(game_ / name, player)) << name;
    for (const std::string &name : stamped_names("crash_report_", ".json", true, kSecondsAhead))
        ASSERT_TRUE(planted.plant(game_ / name, player)) << name;
    const fs::path local = game_ / "config.local.ini";
    testsupport::write_text(local, "[Graphics]\nOutputMethod = OpenGL\n[KeyMap]\nScreenshot = Ctrl+s\n");
    ASSERT_EQ(chown(local.c_str(), player, player), 0);

    // The first run draws with OpenGL on the display, takes a screenshot on Ctrl+S and ends on SIGTERM.
    std::vector<PidLink> links = pid_links(&planted);
    hostchild::Running shooting =
        start(false, "shooting", hostchild::x11_environment({{"CORVANE_RUN_FRAMES", "100000"}}),
              [&] { plant_in_child(links); });
    Window window = await_window("Voltaris (Tirvoed)", shooting);
    if (!window) {
        kill(shooting.pid, SIGKILL);
        FAIL() << "the game window never appeared\n" << hostchild::finish(shooting).err;
    }
    const bool shot = press_until(window, XK_Control_L, XK_s,
                                  [&] { return !regular_files(game_ / "screenshots", "screenshot_", ".bmp").empty(); });
    kill(shooting.pid, SIGTERM);
    hostchild::Result first = hostchild::finish(shooting, 120);
    ASSERT_TRUE(shot) << "Ctrl+S took no screenshot\n" << first.err;
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(planted.changes(), std::vector<std::string>{}) << first.err;
    EXPECT_NE(testsupport::read_text(game_ / "last_run_report.json").find("\"reason\": \"atexit\""),
              std::string::npos);
    EXPECT_EQ(hostchild::not_the_users(game_), std::vector<std::string>{}) << "what the run as root left as root's";
    fs::remove(local);

    // Then a fatal stop (the report of a normal exit, and its crash copy) and a crash (the crash handler's).
    struct Case {
        const char *drill;
        int status;
        const char *reason;
    } cases[] = {{"die", 1, "\"reason\": \"atexit\""}, {"segv", 128 + SIGSEGV, "\"reason\": \"seh\""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.drill);
        const std::vector<std::string> copies_before = regular_files(game_, "crash_report_", ".json");
        links = pid_links(&planted);
        hostchild::Running run =
            start(false, c.drill, {{"CORVANE_CRASH_TEST", c.drill}}, [&] { plant_in_child(links); });
        hostchild::Result result = hostchild::finish(run, 300);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(planted.changes(), std::vector<std::string>{}) << result.err;
        const std::string report = testsupport::read_text(game_ / "last_run_report.json");
        EXPECT_NE(report.find(c.reason), std::string::npos) << report.substr(0, 200);
        std::vector<std::string> copies = regular_files(game_, "crash_report_", ".json");
        for (const std::string &name : copies_before)
            copies.erase(std::find(copies.begin(), copies.end(), name));
        ASSERT_EQ(copies.size(), 1u) << result.err;
        EXPECT_TRUE(testsupport::read_text(game_ / copies[0]) == report) << copies[0] << " holds another report";
        EXPECT_TRUE(hostchild::contains(result.err, "[post_mortem] crash report preserved: ./crash_report_"))
            << result.err;
        EXPECT_EQ(hostchild::not_the_users(game_), std::vector<std::string>{}) << "what the run as root left as root's";
    }
}

}  // namespace
#endif
