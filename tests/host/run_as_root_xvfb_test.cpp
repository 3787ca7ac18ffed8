// One run as root between two runs of a player who is not root, end to end: the player's folder (user and
// group 65534) holds the game and the demo cartridge; the player plays once; then the game is started in
// that folder as root on the real X display (the Xvfb fixture) and the player's keys are pressed there
// through XTest: a save-state slot and a screenshot; the run also turns the volume down and writes the
// battery save and the run report as it ends. Afterwards every file and folder under the player's folder is
// still the player's, and the player's next run writes its battery save and its volume change (no failure
// at the end, the new bytes in the files). Skipped without root or setpriv.
#include <gtest/gtest.h>

#include "host_child.h"
#include "unprivileged_run.h"
#include "x11_find.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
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

    // Starts the game in the player's folder, as the player or as root, its output in a folder of its own.
    hostchild::Running start(bool as_player, const std::string &name, std::map<std::string, std::string> env)
    {
        const fs::path output = folders_.root() / name;
        fs::create_directories(output);
        env["HOME"] = home_.string();
        env["XDG_DATA_HOME"] = home_.string();
        env["XDG_CACHE_HOME"] = "";
        const std::string exe = (game_ / "voltaris").string();
        if (!as_player)
            return hostchild::start(exe, {"demo.sfc"}, game_, env, output);
        return hostchild::start(hostchild::UnprivilegedFolders::kSetpriv,
                                {"--reuid=65534", "--regid=65534", "--clear-groups", exe, "demo.sfc"}, game_, env,
                                output);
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

}  // namespace
#endif
