// The launcher window loop end to end on a real window under Xvfb (Mesa OpenGL 3.3): the smoke-frame
// limit with screenshots from the automation script, closing over a running game, the launch-time mod
// commit running on its own thread while the window shows the "Preparing game" box and the player closes,
// a settings save refused as the window closes (said in the window, which stays open once),
// and an untouched window that sleeps until an event comes: also while a capture waits for its key, while
// the built-in browser's File field holds the keyboard, and while a plugged pad's sticks jitter inside the
// dead zone.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imgui_internal.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/ui_pick.h"
#include "platform/platform_files.h"
#include "support/test_support.h"
#include "support/ui_fixture.h"
#include "support/virtual_gamepads.h"
#include "ui_golden.h"

namespace fs = std::filesystem;
using testsupport::FakeModsTable;
using testsupport::LauncherWindowRun;

namespace {

class LauncherLoop : public testsupport::InTempWorkDir {
protected:
    void SetUp() override
    {
        testsupport::InTempWorkDir::SetUp();
        run_ = std::make_unique<LauncherWindowRun>();
        ASSERT_TRUE(run_->ok()) << run_->why();
        run_->model_for(testsupport::test_descriptor("SUPER NINTENDO", "SNES"));
    }
    void TearDown() override
    {
        launcher_i18n_set_observer(nullptr);
        run_.reset();
        testsupport::InTempWorkDir::TearDown();
    }

    std::unique_ptr<LauncherWindowRun> run_;
};

TEST_F(LauncherLoop, SmokeFramesDrawExactlyThatManyFrames)
{
    for (int resume = 0; resume <= 1; resume++) {
        SCOPED_TRACE(resume ? "over a running game" : "before the game");
        run_->model_for(testsupport::test_descriptor("SUPER NINTENDO", "SNES"));
        run_->model().game_running = (uint8_t)resume;
        run_->platform().close_requested = 0;  // the same window serves both runs
        run_->env().set("ZAZ_SMOKE_FRAMES", "3");
        std::string script;
        for (const char *name : {"a.png", "b.png", "c.png", "d.png", "e.png"})
            script += "shot:" + shot(name) + ";";
        testing::internal::CaptureStderr();
        int32_t action = run_->run(script.c_str());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(action, resume ? 1 : 2) << err;
        for (const char *name : {"a.png", "b.png", "c.png"})
            EXPECT_TRUE(fs::exists(shot(name))) << name << "\n" << err;
        for (const char *name : {"d.png", "e.png"})
            EXPECT_FALSE(fs::exists(shot(name))) << name;
        for (const char *name : {"a.png", "b.png", "c.png"})
            fs::remove(shot(name));
    }
}

TEST_F(LauncherLoop, ClosingOverARunningGameWithoutModsResumesIt)
{
    run_->model().game_running = 1;
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    ASSERT_TRUE(SDL_PushEvent(&quit));
    EXPECT_EQ(run_->run(""), 1);
    EXPECT_STREQ(run_->model().mod_error, "");
}

TEST_F(LauncherLoop, ClosingBeforeTheGameQuits)
{
    SDL_Event close{};
    close.type = SDL_EVENT_QUIT;
    ASSERT_TRUE(SDL_PushEvent(&close));
    EXPECT_EQ(run_->run(""), 2);
    EXPECT_FALSE(fs::exists(dir_.path() / "imgui.ini")) << "the launcher keeps no ImGui settings file";
    EXPECT_EQ(launcher_backend_run(nullptr, &run_->model(), nullptr), 2);
}

TEST_F(LauncherLoop, TheEndOfTheAutomationScriptQuits)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_->run("wait:2"), 2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[dbg] script: 1 commands"), std::string::npos) << err;
    EXPECT_FALSE(run_->platform().close_requested) << "the script's end is the player's quit, not a close";
}

// The observer of the loop's texts: notes the box's texts and lets the commit finish once the box says it
// will close.
FakeModsTable *s_fake = nullptr;
bool s_saw_preparing = false;
bool s_saw_closing = false;
void watch_texts(const char *text)
{
    if (std::strcmp(text, "Preparing your game...") == 0)
        s_saw_preparing = true;
    if (std::strcmp(text, "Closing when preparation finishes.") == 0) {
        s_saw_closing = true;
        s_fake->release();
    }
}

TEST_F(LauncherLoop, ClosingWhileTheCommitRunsWaitsForItThenQuits)
{
    FakeModsTable fake;
    fake.check_result = 0;  // a commit is needed
    fake.commit_waits = true;
    LauncherModel &m = run_->model();
    m.mods = &fake.table;
    std::snprintf(m.game_path, sizeof(m.game_path), "%s", shot("game.sfc").c_str());
    m.has_game_file = 1;
    m.job_running = 0;
    s_fake = &fake;
    s_saw_preparing = s_saw_closing = false;
    launcher_i18n_set_observer(watch_texts);
    // The script waits a few frames into the commit, then asks to quit: the loop must keep drawing the box
    // until the commit ends.
    testing::internal::CaptureStderr();
    int32_t action = run_->run("wait:4;quit");
    std::string err = testing::internal::GetCapturedStderr();
    launcher_i18n_set_observer(nullptr);
    EXPECT_EQ(action, 2) << err;
    EXPECT_EQ(fake.checks, 1);
    EXPECT_EQ(fake.commits, 1);
    EXPECT_EQ(fake.committed_rom, shot("game.sfc"));
    EXPECT_TRUE(s_saw_preparing);
    EXPECT_TRUE(s_saw_closing);
    EXPECT_EQ(fake.ui_calls_during_commit, 0) << "the UI thread called the provider while the commit ran";
}

TEST_F(LauncherLoop, ClosingOverARunningGameCommitsTheModsAndResumesEvenOnFailure)
{
    FakeModsTable fake;
    fake.commit_result = 0;
    fake.last_error_text = "missing file";
    LauncherModel &m = run_->model();
    m.game_running = 1;
    m.mods = &fake.table;
    SDL_Event quit{};
    quit.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
    ASSERT_TRUE(SDL_PushEvent(&quit));
    EXPECT_EQ(run_->run(""), 1);
    EXPECT_EQ(fake.commits, 1);
    EXPECT_EQ(fake.checks, 0) << "no idle check over a running game";
    EXPECT_STREQ(m.mod_error, "missing file");
}

// The observer of the loop's texts while the settings cannot be saved: notes the warning and the lines
// around it, and frees the disk once the warning is on screen when the case asks for it.
struct SaveWatch {
    bool free_disk = false;
    testsupport::SmallDisk *disk = nullptr;  // a real full disk, else the fault seam makes it full
    bool saw_warning = false;
    bool saw_help = false;        // what helps on a full disk: room, then trying again
    bool saw_saved_line = false;  // "Changes are saved when ..." after the warning came
};
SaveWatch *s_save_watch = nullptr;
void watch_save_texts(const char *text)
{
    const std::string t = text;
    if (t == "Settings not saved: could not write config.ini (No space left on device).") {
        s_save_watch->saw_warning = true;
        if (s_save_watch->free_disk && s_save_watch->disk)
            s_save_watch->disk->free_space();
        else if (s_save_watch->free_disk)
            platform_files_set_faults(nullptr);
    }
    if (t == "The disk is full: free some space on it, then press PLAY or close the launcher again to try once more; "
             "if that fails too, your changes are not kept.")
        s_save_watch->saw_help = true;
    if (s_save_watch->saw_warning && t.rfind("Changes are saved when", 0) == 0)
        s_save_watch->saw_saved_line = true;
}

// Closing the window with a settings change that the full disk refuses keeps the window open once: the
// dashboard (or the settings page, where the player was) says which file and why, and that room on the disk
// helps; the next way out tries again and goes, saved when the disk took it, and never holds the player a
// second time. The disk is the fault seam's or a real one that is full (a small tmpfs).
class LauncherLoopSave : public LauncherLoop {
  protected:
    struct Case {
        const char *what;
        int32_t view;        // where the player closes the window from
        bool free_disk;      // the disk takes the write once the warning is shown
        int32_t view_after;  // where the warning was shown
    };
    // Runs the case with config.ini in folder; disk (when not null) is the real disk mounted there.
    void run_case(const Case &c, const fs::path &folder, testsupport::SmallDisk *disk)
    {
        SCOPED_TRACE(c.what);
        TirvoLauncherCDescriptor descriptor = testsupport::test_descriptor("SUPER NINTENDO", "SNES");
        const std::string config = (folder / "config.ini").string();
        descriptor.config_path = config.c_str();
        const std::string before = "[Sound]\nVolume = 100\n";
        testsupport::write_text(config, before);
        LauncherModel &m = run_->model_for(descriptor);
        run_->platform().close_requested = 0;
        m.settings.volume = 100;
        launcher_model_begin_settings_bridge(&m, &descriptor);
        m.settings.volume = 40;
        launcher_model_set_view(&m, c.view);
        SaveWatch watch;
        watch.free_disk = c.free_disk;
        watch.disk = disk;
        s_save_watch = &watch;
        launcher_i18n_set_observer(watch_save_texts);
        PlatformFileFaults full;
        full.write_limit = 0;
        if (disk)
            ASSERT_TRUE(disk->fill()) << "the small disk never filled";
        else
            platform_files_set_faults(&full);
        SDL_Event close{};
        close.type = SDL_EVENT_QUIT;
        ASSERT_TRUE(SDL_PushEvent(&close));
        // The close comes first; the script's quit is the player leaving again once the warning is shown.
        testing::internal::CaptureStderr();
        const int32_t action = run_->run("wait:3;quit");
        const std::string err = testing::internal::GetCapturedStderr();
        platform_files_set_faults(nullptr);
        launcher_i18n_set_observer(nullptr);
        s_save_watch = nullptr;
        EXPECT_EQ(action, 2) << err;
        EXPECT_TRUE(watch.saw_warning) << err;
        EXPECT_TRUE(watch.saw_help);
        EXPECT_FALSE(watch.saw_saved_line) << "the warning stands where the promise to save was";
        EXPECT_EQ(m.view, c.view_after);
        if (c.free_disk) {
            EXPECT_STREQ(m.settings_save_error, "");
            EXPECT_EQ(testsupport::read_text(config), "[Sound]\nVolume = 40\n");
        } else {
            EXPECT_STREQ(m.settings_save_error,
                         "Settings not saved: could not write config.ini (No space left on device).");
            EXPECT_EQ(testsupport::read_text(config), before);
        }
    }
};

TEST_F(LauncherLoopSave, ASettingsSaveThatFailsAsTheWindowClosesIsSaidThereOnce)
{
    const Case cases[] = {
        {"from the dashboard, the disk freed", 0, true, 0},
        {"from the settings page, the disk still full", 1, false, 1},
        {"from the controller page", 2, false, 0},
    };
    for (const Case &c : cases)
        run_case(c, dir_.path(), nullptr);
}

// The same on a real full disk, where the test may mount one; where it may not, the test is skipped (and
// counted as skipped), not passed: it is a suite of its own, so that ctest, which runs a suite as one test,
// counts it as skipped too rather than passed with the fault seam's cases.
class LauncherLoopSaveOnARealDisk : public LauncherLoopSave {};

TEST_F(LauncherLoopSaveOnARealDisk, ASettingsSaveThatARealFullDiskRefusesIsSaidThereOnce)
{
    const fs::path mnt = dir_.path() / "small";
    fs::create_directory(mnt);
    const Case cases[] = {
        {"a real full disk, freed", 0, true, 0},
        {"a real full disk, still full", 1, false, 1},
    };
    for (const Case &c : cases) {
        testsupport::SmallDisk disk(mnt);
        if (!disk.skip_reason().empty())
            GTEST_SKIP() << disk.skip_reason();
        run_case(c, mnt, &disk);
    }
}

}  // namespace

namespace {

// Every console's pictures, pads and binding hooks go through the loop's set-up and passes.
TEST_F(LauncherLoop, EachConsoleRunsItsFrames)
{
    struct Case {
        const char *label, *code;
    } cases[] = {
        {"PLAYSTATION", "PSX"}, {"NINTENDO 64", "N64"}, {"GAME BOY", "GB"}, {"SEGA GENESIS", "GENESIS"},
        {"NINTENDO DS", "NDS"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        LauncherModel &m = run_->model_for(testsupport::test_descriptor(c.label, c.code));
        ASSERT_NE(m.profile, nullptr);
        run_->platform().close_requested = 0;
        run_->env().set("ZAZ_SMOKE_FRAMES", "2");
        testing::internal::CaptureStderr();
        int32_t action = run_->run("", c.code);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(action, 2) << err;
    }
}

}  // namespace

namespace {


std::string file_bytes(const std::string &path)
{
    std::vector<uint8_t> bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// The script's views reach the frame: the dashboard, settings, controller and credits pages each give
// their own picture; the dashboard's and the settings page's match their goldens (no desktop dialog
// service, so the game card offers the built-in browser).
TEST_F(LauncherLoop, ViewCommandsGiveFourDifferentPictures)
{
    run_->model().settings_bridge = 1;  // as the program's own SNES launcher: config.ini holds the settings
    fs::create_directories(dir_.path() / "empty-path");
    run_->env().set("DBUS_SESSION_BUS_ADDRESS", nullptr);
    run_->env().set("XDG_RUNTIME_DIR", nullptr);
    run_->env().set("PATH", (dir_.path() / "empty-path").string().c_str());
    run_->env().set("HOME", dir_.path().string().c_str());
    std::string script;
    const char *views[] = {"dashboard", "settings", "controller", "credits"};
    for (const char *view : views)
        script += std::string("view:") + view + ";wait:2;shot:" + shot((std::string(view) + ".png").c_str()) + ";";
    script += "quit";
    testing::internal::CaptureStderr();
    run_->run(script.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    std::vector<std::string> pictures;
    for (const char *view : views) {
        std::string data = file_bytes(shot((std::string(view) + ".png").c_str()));
        ASSERT_FALSE(data.empty()) << view << "\n" << err;
        pictures.push_back(data);
    }
    for (size_t a = 0; a < pictures.size(); a++)
        for (size_t b = a + 1; b < pictures.size(); b++)
            EXPECT_TRUE(pictures[a] != pictures[b]) << views[a] << " and " << views[b];
    uigolden::expect_golden(shot("dashboard.png"), "launcher_dashboard.png");
    uigolden::expect_golden(shot("settings.png"), "launcher_settings.png");
}

// The launcher opened a second time in one process (over a running game) starts with the built-in browser
// closed. The first run leaves it open on that run's model, which is freed before the second run: pressing
// "Use selected file" there wrote into freed memory, which the address sanitizer stops.
TEST_F(LauncherLoop, ASecondRunStartsWithTheBuiltInBrowserClosed)
{
    run_.reset();  // its window goes first: closing it quits SDL's video
    run_ = std::make_unique<LauncherWindowRun>(1280, 800);
    ASSERT_TRUE(run_->ok()) << run_->why();
    testsupport::without_dialog_service(run_->env(), dir_.path());
    g_native_picker_failed = false;
    fs::copy_file(fs::path(CORVANE_CARTRIDGE_DIR) / "demo.sfc", dir_.path() / "game.sfc");
    LauncherModel &first = run_->model_for(testsupport::test_descriptor("SUPER NINTENDO", "SNES"));
    launcher_model_set_rom(&first, (dir_.path() / "game.sfc").string().c_str());

    testsupport::LoopClicker clicker(run_->platform().window);
    clicker.click("Browse For ROM (built-in)");
    EXPECT_EQ(run_->run("wait:40;quit"), 2);
    ASSERT_EQ(clicker.sent(), 1) << "the game card's built-in browse button was never drawn";
    ASSERT_TRUE(g_picker.open) << "the first run ends with the browser open";
    ASSERT_TRUE(clicker.drawn("Use selected file"));

    LauncherModel &second = run_->model_for(testsupport::test_descriptor("SUPER NINTENDO", "SNES"));
    run_->platform().close_requested = 0;
    clicker.forget();
    clicker.click("Use selected file");
    EXPECT_EQ(run_->run("wait:20;quit"), 2);
    EXPECT_FALSE(clicker.drawn("Use selected file")) << "the first run's browser came back";
    EXPECT_EQ(clicker.sent(), 1);
    EXPECT_FALSE(g_picker.open);
    EXPECT_EQ(second.has_game_file, 0);
}

TEST_F(LauncherLoop, HotkeyCaptureOnTheSettingsPageTakesTheNextKey)
{
    run_->run("view:settings;wait:2;caphk:0;wait:1;key:F11;wait:2;quit");
    EXPECT_FALSE(run_->model().hk_capture_active);
    EXPECT_STREQ(run_->model().hotkey_labels[0], "F11");
    // The binding store wrote it to the [KeyMap] section of config.ini in the working directory.
    const std::string config = file_bytes((dir_.path() / "config.ini").string());
    const size_t section = config.find("[KeyMap]");
    ASSERT_NE(section, std::string::npos) << config;
    const size_t row = config.find("\nFullscreen = F11", section);
    ASSERT_NE(row, std::string::npos) << config;
    EXPECT_GT(config.find('[', section + 1), row) << "the row lies inside [KeyMap]\n" << config;
}

// Nobody touches the window: after its first frames the loop sleeps in the event wait (with no timeout,
// so it draws nothing more until an event comes). A click wakes it and is answered (the Settings button
// opens the settings page), after which it sleeps again. The helper thread reads the model and the recorded
// items only while the loop sleeps.
TEST_F(LauncherLoop, AnUntouchedWindowSleepsUntilAClickWakesIt)
{
    testsupport::WindowItems::clear();
    testsupport::WindowItems::install();
    launcher_i18n_set_observer(testsupport::WindowItems::record_frame);
    SDL_Window *window = run_->platform().window;
    bool slept = false, found = false, woke = false, answered = false;
    int64_t frames_asleep = 0;
    std::thread helper([&] {
        auto asleep = [] { return launcher_backend_frames_drawn() > 0 && launcher_backend_asleep(); };
        slept = testsupport::wait_until(asleep, 60.0);
        if (slept) {
            frames_asleep = launcher_backend_frames_drawn();
            const testsupport::UiItem *settings = testsupport::WindowItems::labelled("Settings");
            found = settings != nullptr;
            if (settings) {
                testsupport::push_left_click(SDL_GetWindowID(window), (settings->min.x + settings->max.x) * 0.5f,
                                             (settings->min.y + settings->max.y) * 0.5f);
                auto drew = [&] { return launcher_backend_frames_drawn() > frames_asleep; };
                woke = testsupport::wait_until(drew, 30.0);
                answered = testsupport::wait_until(asleep, 60.0) && run_->model().view == 1;
            }
        }
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
    });
    const int32_t action = run_->run("");
    helper.join();
    launcher_i18n_set_observer(nullptr);
    testsupport::WindowItems::uninstall();
    EXPECT_EQ(action, 2);
    ASSERT_TRUE(slept) << "the loop never slept; it drew " << launcher_backend_frames_drawn() << " frames";
    ASSERT_TRUE(found) << "no Settings button was drawn (" << testsupport::WindowItems::items().size() << " items)";
    EXPECT_TRUE(woke) << "the click did not wake the loop";
    EXPECT_TRUE(answered) << "the click on Settings was not answered (view " << run_->model().view << ")";
}

namespace {

// The loop has drawn and now sleeps in its event wait with no timeout (generous: the frames after the
// last input settle first, and a caret blinks a few seconds before it holds still).
bool loop_sleeps()
{
    return testsupport::wait_until(
        [] { return launcher_backend_frames_drawn() > 0 && launcher_backend_asleep(); }, 90.0);
}

void push_quit()
{
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
}

}  // namespace

// A window waiting for the player sleeps even while something waits for the keyboard: a capture on the
// controller page waiting for its key (which it still takes at once), and the built-in browser whose File
// field took the keys as it opened. The helper thread reads the model only while the loop sleeps.
TEST_F(LauncherLoop, AWaitingCaptureOrAnOpenBrowserLetsTheLoopSleep)
{
    run_.reset();  // a window large enough for the game card's buttons; its window goes first
    run_ = std::make_unique<LauncherWindowRun>(1280, 800);
    ASSERT_TRUE(run_->ok()) << run_->why();
    testsupport::without_dialog_service(run_->env(), dir_.path());
    g_native_picker_failed = false;
    fs::copy_file(fs::path(CORVANE_CARTRIDGE_DIR) / "demo.sfc", dir_.path() / "game.sfc");
    testsupport::SpyBindStore spy;
    SDL_Window *window = run_->platform().window;
    int clicks_sent = -1;
    struct Case {
        const char *what;
        std::function<void(LauncherModel &, testsupport::LoopClicker &)> prepare;
        std::function<void(LauncherModel &)> while_asleep;  // the player's next step, on the helper thread
        std::function<bool(LauncherModel &)> answered;
    } cases[] = {
        {"a key capture on the controller page",
         [](LauncherModel &m, testsupport::LoopClicker &) {
             launcher_model_set_view(&m, 2);
             launcher_model_begin_capture(&m, 0);
         },
         [&](LauncherModel &m) {
             EXPECT_TRUE(m.capture_active) << "the capture still waits";
             SDL_Event key{};
             key.key.type = SDL_EVENT_KEY_DOWN;
             key.key.windowID = SDL_GetWindowID(window);
             key.key.key = SDLK_F5;
             key.key.scancode = SDL_SCANCODE_F5;
             key.key.down = true;
             SDL_PushEvent(&key);
         },
         [](LauncherModel &m) { return !m.capture_active; }},
        // The player types into the File field, which took the keys as the browser opened: the letter
        // lands in it (the field's text as it opened is selected whole, so the letter replaces it).
        {"the built-in browser, its File field editing",
         [&](LauncherModel &m, testsupport::LoopClicker &clicker) {
             launcher_model_set_rom(&m, (dir_.path() / "game.sfc").string().c_str());
             clicker.click("Browse For ROM (built-in)");
         },
         [&](LauncherModel &) {
             EXPECT_TRUE(g_picker.open) << "the browser was not opened, or did not stay open";
             EXPECT_EQ(clicks_sent, 1);
             SDL_Event text{};
             text.text.type = SDL_EVENT_TEXT_INPUT;
             text.text.windowID = SDL_GetWindowID(window);
             text.text.text = "Q";  // a literal: the event carries the pointer until the loop takes it
             SDL_PushEvent(&text);
         },
         [](LauncherModel &) { return g_picker.open && std::string(g_picker.selection) == "Q"; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LauncherModel &m = run_->model_for(testsupport::test_descriptor("SUPER NINTENDO", "SNES"));
        run_->platform().close_requested = 0;
        testsupport::LoopClicker clicker(window);
        c.prepare(m, clicker);
        bool slept = false, answered = false;
        std::thread helper([&] {
            slept = loop_sleeps();
            if (slept) {
                clicks_sent = clicker.sent();
                c.while_asleep(m);
                answered = testsupport::wait_until([&] { return launcher_backend_asleep() && c.answered(m); }, 60.0);
            }
            push_quit();
        });
        EXPECT_EQ(run_->run(""), 2);
        helper.join();
        EXPECT_TRUE(slept) << "the loop never slept; it drew " << launcher_backend_frames_drawn() << " frames";
        EXPECT_TRUE(answered) << "the player's next step was not answered";
    }
    EXPECT_FALSE(spy.calls().empty()) << "the capture bound no key";
}

// A pad plugged in whose sticks jitter inside the dead zone (SDL's virtual joystick) leaves the loop asleep:
// it reads the pad (the test sees its last value taken over) and draws nothing. A push past the dead zone
// is input and wakes it.
TEST_F(LauncherLoop, StickNoiseInsideTheDeadZoneDoesNotWakeTheLoop)
{
    // As the game sets it before its launcher opens: the hidden test window never has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    testsupport::VirtualGamepads pads;
    SDL_JoystickID id = pads.attach("jittery test pad");
    SDL_Joystick *stick = SDL_OpenJoystick(id);
    ASSERT_NE(stick, nullptr) << SDL_GetError();
    bool slept = false, read = false, woke = false;
    int64_t frames_before = -1, frames_after = -1;
    std::thread helper([&] {
        slept = loop_sleeps();
        if (slept) {
            frames_before = launcher_backend_frames_drawn();
            static const Sint16 kNoise[] = {-600, 250, -150, 500, -400, 100, 350, -250, 7000, -7500, 600, 1};
            read = true;
            for (Sint16 value : kNoise) {
                SDL_SetJoystickVirtualAxis(stick, SDL_GAMEPAD_AXIS_LEFTX, value);
                SDL_SetJoystickVirtualAxis(stick, SDL_GAMEPAD_AXIS_RIGHTY, (Sint16)-value);
                read = read && testsupport::wait_until(
                                   [&] { return SDL_GetJoystickAxis(stick, SDL_GAMEPAD_AXIS_LEFTX) == value; }, 30.0);
            }
            frames_after = launcher_backend_frames_drawn();
            SDL_SetJoystickVirtualAxis(stick, SDL_GAMEPAD_AXIS_LEFTX, 20000);
            woke = testsupport::wait_until([&] { return launcher_backend_frames_drawn() > frames_after; }, 30.0);
            SDL_SetJoystickVirtualAxis(stick, SDL_GAMEPAD_AXIS_LEFTX, 0);
        }
        push_quit();
    });
    EXPECT_EQ(run_->run(""), 2);
    helper.join();
    SDL_CloseJoystick(stick);
    pads.detach_all();
    SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
    ASSERT_TRUE(slept) << "the loop never slept with the pad at rest";
    EXPECT_TRUE(read) << "the loop stopped reading the pad";
    EXPECT_EQ(frames_after, frames_before) << "stick noise inside the dead zone drew frames";
    EXPECT_TRUE(woke) << "a push past the dead zone did not wake the loop";
}
