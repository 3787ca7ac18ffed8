// The boxes the game puts in front of the player, on a real X display (the Xvfb fixture) where SDL shows
// them, answered by real key presses (XTest): the "Wrong ROM" box of a command-line image that is not the
// game (Escape stops, Return runs it in the interpreter; rom.cfg keeps naming the game either way), the
// box that names a game file which does not open (no crash report, status 1), and the box over the game
// window that reports a battery save which could not be written at the end of a run (the game started
// unprivileged in folders that refuse the writes; skipped without root or setpriv). SIGTERM or SIGINT
// while a box is up (these, and the fatal exit's) ends the run as it ends once the box is answered, and the
// box goes with it; at the Not saved box it also drops the restart the in-game launcher asked for.
#include <gtest/gtest.h>

#include "host_child.h"
#include "unprivileged_run.h"
#include "x11_find.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/prctl.h>

#include <chrono>
#include <csignal>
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

using hostchild::x11_environment;

class PlayerBoxes : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(testsupport::use_xvfb_display(&why)) << why;
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display_, &event_base, &error_base, &major, &minor));
        // A window that goes away between the search and a request must not end the test program.
        XSetErrorHandler(ignore_x_errors);
    }
    void TearDown() override
    {
        if (display_)
            XCloseDisplay(display_);
    }

    // The mapped window whose title holds title, once it is there; 0 when the child ended first or 120 s
    // passed.
    Window await_window(const char *title, const hostchild::Running &child)
    {
        return x11find::await_mapped_window(display_, title, [&] { return hostchild::ended(child); });
    }

    // A key pressed and released in the window, which gets the keyboard first.
    void press(Window window, KeySym key)
    {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
        KeyCode code = XKeysymToKeycode(display_, key);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XFlush(display_);
    }

    // Whether a window whose title holds title is gone within 60 s (a box's process ends with the run).
    bool window_gone(const char *title)
    {
        return testsupport::wait_until(
            [&] {
                XSync(display_, False);
                return x11find::find_window(display_, DefaultRootWindow(display_), title) == 0;
            },
            60.0, std::chrono::milliseconds(50));
    }

    // The title of the window the box stands in front of ("" when it names none).
    std::string owner_title(Window box)
    {
        Window owner = 0;
        XTextProperty name{};
        if (!XGetTransientForHint(display_, box, &owner) || !owner || !XGetWMName(display_, owner, &name) ||
            !name.value)
            return "";
        std::string title((const char *)name.value, name.nitems);
        XFree(name.value);
        return title;
    }

    Display *display_ = nullptr;
};

// The demo with its last byte changed: a valid image that runs, whose digest is not the game's.
fs::path other_image(const fs::path &dir)
{
    std::vector<uint8_t> bytes = testsupport::read_file(testsupport::cartridge_dir() / "demo.sfc");
    bytes.back() ^= 0xFF;
    testsupport::write_file(dir / "other.sfc", bytes);
    return dir / "other.sfc";
}

// The crash reports a run left in the folder.
std::vector<std::string> crash_reports(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("crash_report_", 0) == 0)
            names.push_back(e.path().filename().string());
    return names;
}

// Escape stops, Return runs the image in the interpreter, SIGTERM or SIGINT end the run as a signal ends it
// (status 0, nothing run) and take the box along; rom.cfg keeps naming the game whatever the answer.
TEST_F(PlayerBoxes, TheWrongRomBoxStopsOrRunsTheImageInTheInterpreterAndRomCfgKeepsTheGame)
{
    struct Case {
        const char *what;
        KeySym key;  // 0: the signal answers
        int signal_number;
        int status;
        bool runs;
    } cases[] = {
        {"Escape", XK_Escape, 0, 1, false},
        {"Return", XK_Return, 0, 0, true},
        {"SIGTERM", 0, SIGTERM, 0, false},
        {"SIGINT", 0, SIGINT, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir temp;
        const fs::path dir = fs::canonical(temp.path());
        fs::path exe = hostchild::install(CORVANE_VOLTARIS_EXE, dir, "voltaris");
        fs::copy_file(testsupport::cartridge_dir() / "demo.sfc", dir / "demo.sfc");
        fs::path other = other_image(dir);
        const std::string game_entry = (dir / "demo.sfc").string() + "\n";
        testsupport::write_text(dir / "rom.cfg", game_entry);

        hostchild::Running child =
            hostchild::start(exe, {"other.sfc"}, dir, x11_environment({{"CORVANE_RUN_FRAMES", "5"}}));
        Window box = await_window("Wrong ROM", child);
        if (!box) {
            kill(child.pid, SIGKILL);
            FAIL() << "no Wrong ROM box appeared\n" << hostchild::finish(child).err;
        }
        if (c.key)
            press(box, c.key);
        else
            kill(child.pid, c.signal_number);
        hostchild::Result r = hostchild::finish(child, 300);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(hostchild::contains(r.err, "[Launcher] Stopped: '" + other.string() + "' is not the game's image.\n"),
                  c.key == XK_Escape)
            << r.err;
        EXPECT_EQ(hostchild::contains(r.err, "] exit: signal " + std::to_string(c.signal_number) +
                                                 " while a box was shown\n"),
                  c.signal_number != 0)
            << r.err;
        EXPECT_FALSE(hostchild::contains(r.err, "usage:")) << "stopping is no mistake in the command line";
        EXPECT_EQ(hostchild::contains(r.err, "] frame service: implementation=interpreter "), c.runs) << r.err;
        EXPECT_TRUE(window_gone("Wrong ROM")) << "the box goes with the run";
        EXPECT_EQ(crash_reports(dir), std::vector<std::string>{});
        EXPECT_EQ(testsupport::read_text(dir / "rom.cfg"), game_entry) << "rom.cfg still names the game";
    }
}

// The fatal exit's box (an image too short for any cartridge, run after the Wrong ROM box): SIGTERM takes
// it down and the run ends as the fatal exit ends it, status 1.
TEST_F(PlayerBoxes, ASignalWhileTheFatalBoxIsUpEndsTheRunAndTakesTheBoxAlong)
{
    testsupport::TempDir temp;
    const fs::path dir = fs::canonical(temp.path());
    fs::path exe = hostchild::install(CORVANE_VOLTARIS_EXE, dir, "voltaris");
    testsupport::write_file(dir / "short.sfc", std::vector<uint8_t>(1024, 0xEA));
    hostchild::Running child =
        hostchild::start(exe, {"short.sfc"}, dir, x11_environment({{"CORVANE_RUN_FRAMES", "5"}}));
    Window wrong = await_window("Wrong ROM", child);
    if (!wrong) {
        kill(child.pid, SIGKILL);
        FAIL() << "no Wrong ROM box appeared\n" << hostchild::finish(child).err;
    }
    press(wrong, XK_Return);
    Window fatal = await_window("Voltaris (Tirvoed)", child);
    if (!fatal) {
        kill(child.pid, SIGKILL);
        FAIL() << "no box said why the run ends\n" << hostchild::finish(child).err;
    }
    kill(child.pid, SIGTERM);
    hostchild::Result r = hostchild::finish(child, 120);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "Error: unable to load rom\n")) << r.err;
    EXPECT_TRUE(window_gone("Voltaris (Tirvoed)")) << "the box goes with the run";
}

// `voltaris no-such-file.sfc`: the player learns which file and why, in a box and on the terminal; no
// digest is compared, nothing is remembered, nothing is reported as a crash, and the run ends with 1.
TEST_F(PlayerBoxes, AGameFileThatDoesNotOpenIsNamedWithTheReasonAndIsNoCrash)
{
    testsupport::TempDir temp;
    const fs::path dir = fs::canonical(temp.path());
    fs::path exe = hostchild::install(CORVANE_VOLTARIS_EXE, dir, "voltaris");
    const fs::path missing = dir / "no" / "such" / "file.sfc";
    hostchild::Running child =
        hostchild::start(exe, {missing.string()}, dir, x11_environment({{"CORVANE_RUN_FRAMES", "5"}}));
    Window box = await_window("Voltaris (Tirvoed)", child);
    if (!box) {
        kill(child.pid, SIGKILL);
        FAIL() << "no box named the file\n" << hostchild::finish(child).err;
    }
    press(box, XK_Return);
    hostchild::Result r = hostchild::finish(child, 120);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "Cannot open the game file '" + missing.string() +
                                               "': No such file or directory\n"))
        << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "mismatch")) << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "usage:")) << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "FATAL")) << r.err;
    EXPECT_EQ(crash_reports(dir), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir / "rom.cfg")) << "a file that does not open is not remembered";
}

// `voltaris --no-launcher` with no image to take, on a desktop with neither a portal nor zenity: the
// player is told that no file dialog can be shown and where the game file goes instead.
TEST_F(PlayerBoxes, NoLauncherWithoutAnImageOrADialogServiceSaysSo)
{
    testsupport::TempDir temp;
    const fs::path dir = fs::canonical(temp.path());
    fs::create_directories(dir / "empty-path");
    fs::path exe = hostchild::install(CORVANE_VOLTARIS_EXE, dir, "voltaris");
    hostchild::Result r = hostchild::run(exe, {"--no-launcher"}, dir,
                                         x11_environment({{"PATH", (dir / "empty-path").string()},
                                                          {"DBUS_SESSION_BUS_ADDRESS", ""},
                                                          {"XDG_RUNTIME_DIR", ""}}));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "[Launcher] No file dialog service is available to choose a ROM")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "Name the game file on the command line: " + exe.string() + " <rom>\n"))
        << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "No ROM selected")) << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "usage:")) << r.err;
}

// The box over the game window, answered by Return or taken down by SIGTERM: either way the run ends as it
// ends once the box is answered (the save was lost: status 1), and the box goes with it.
TEST_F(PlayerBoxes, ABatterySaveThatCannotBeWrittenIsReportedInABoxOverTheGameWindow)
{
    for (bool signalled : {false, true}) {
        SCOPED_TRACE(signalled ? "SIGTERM" : "Return");
        testsupport::TempDir temp;
        hostchild::UnprivilegedFolders folders(temp.path());
        if (!folders.skip_reason().empty())
            GTEST_SKIP() << folders.skip_reason();
        hostchild::Running child =
            folders.start(CORVANE_VOLTARIS_EXE, {"demo.sfc"}, x11_environment({{"CORVANE_RUN_FRAMES", "20"}}));
        Window box = await_window("Not saved", child);
        if (!box) {
            kill(child.pid, SIGKILL);
            FAIL() << "no box reported the lost save\n" << hostchild::finish(child).err;
        }
        EXPECT_EQ(owner_title(box), "Voltaris (Tirvoed)") << "the box stands over the game window";
        if (signalled)
            kill(child.pid, SIGTERM);
        else
            press(box, XK_Return);
        hostchild::Result r = hostchild::finish(child, 120);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(hostchild::contains(r.err, "] exit: RUN_FRAMES reached after 20 frames\n")) << r.err;
        EXPECT_TRUE(hostchild::contains(r.err, "] shutdown: writing the battery save FAILED\n")) << r.err;
        EXPECT_TRUE(window_gone("Not saved")) << "the box goes with the run";
    }
}

// The adopted processes (this test is their subreaper) that run exe: a copy of the game that a run which
// ended started.
int copies_running(const fs::path &exe)
{
    int found = 0;
    for (const fs::directory_entry &e : fs::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code error;
        const fs::path running = fs::read_symlink(e.path() / "exe", error);
        if (error || running != exe)
            continue;
        std::string stat = testsupport::read_text(e.path() / "stat");
        size_t close = stat.rfind(')');
        int parent = 0;
        char state = 0;
        if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == getpid())
            found++;
    }
    return found;
}

// The in-game launcher asks for a restart (the test host's scripted launcher changes the renderer over the
// running game); at the end of that run the battery save cannot be written (a folder stands where it
// goes), and SIGTERM comes while the Not saved box is up: the run ends, and no new copy of the game starts.
TEST_F(PlayerBoxes, AStopSignalWhileTheNotSavedBoxIsUpEndsTheRunWithoutTheRestartItAskedFor)
{
    testsupport::TempDir temp;
    const fs::path dir = fs::canonical(temp.path());
    const fs::path exe = hostchild::install(CORVANE_TEST_HOST_EXE, dir, "corvane_test_host");
    fs::copy_file(testsupport::cartridge_dir() / "demo.sfc", dir / "demo.sfc");
    testsupport::write_text(dir / "config.ini", "[Sound]\nVolume = 100\n");
    fs::create_directories(dir / "saves" / "demo" / "save.srm");
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    hostchild::Running child = hostchild::start(
        exe,
        {"--ingame-launcher", "--fake-launcher", "play/renderer1,play", "--config", "config.ini", "--launcher",
         "demo.sfc"},
        dir,
        x11_environment({{"ZAZ_TEST_HIDDEN", "1"},
                         {"ZAZ_SCRIPT", ""},
                         {"TIRVO_NETPLAY_LAUNCH", ""},
                         {"CORVANE_RUN_FRAMES", "40"},
                         {"CORVANE_INGAME_LAUNCHER_SELFTEST", "10"}}));
    Window box = await_window("Not saved", child);
    if (!box) {
        kill(child.pid, SIGKILL);
        hostchild::end_adopted_processes();
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        FAIL() << "no box reported the lost save\n" << hostchild::finish(child).err;
    }
    kill(child.pid, SIGTERM);
    hostchild::Result r = hostchild::finish(child, 120);
    const int copies = copies_running(exe);
    hostchild::end_adopted_processes();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_EQ(copies, 0) << "a stopped run starts nothing\n" << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "in-game launcher: the renderer changed, which a running game cannot take; "
                                           "restarting"))
        << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] shutdown: writing the battery save FAILED\n")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] in-game launcher: restart dropped: signal 15 while a box was shown\n"))
        << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "in-game launcher: restarted")) << r.err;
    EXPECT_TRUE(window_gone("Not saved")) << "the box goes with the run";
}

}  // namespace
#endif
