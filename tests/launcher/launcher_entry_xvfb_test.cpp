// The launcher entry around a real launcher window under the Xvfb fixture, with a fake window loop in the
// upward table's slot: the window size read from launcher-window.ini beside config.ini and written back with
// the platform's logical size, config.ini read into the model and the changed rows written after it (a
// refused write named on the terminal by the file a link leads to), and what each action of the loop gives
// the host (the ROM, the relaunch program, a cleared match record).
#include "launcher/launcher.h"

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl3.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_upward.h"
#include "platform/platform_paths.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// What the fake loop saw, and what it does before answering.
struct FakeLoop {
    int32_t width = 0, height = 0;  // the platform's logical size when the loop began
    int32_t volume_seen = -1;
    uint8_t settings_bridge = 0;
    float bg_blue = -1;
    std::function<void(LauncherPlatform *, LauncherModel *)> body;
    int32_t action = 1;
};
FakeLoop *s_loop;

int32_t fake_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme)
{
    s_loop->width = platform->logical_width;
    s_loop->height = platform->logical_height;
    s_loop->volume_seen = model->settings.volume;
    s_loop->settings_bridge = model->settings_bridge;
    s_loop->bg_blue = theme->bg[2];
    if (s_loop->body)
        s_loop->body(platform, model);
    model->action = s_loop->action;
    return model->action;
}

class LauncherEntryX11 : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(testsupport::use_xvfb_display(&why)) << why;
        for (const char *name : {"ZAZ_SCRIPT", "ZAZ_TEST_HIDDEN", "ZAZ_FORCE_USABLE_BOUNDS", "ZAZ_FORCE_SCALE",
                                 "TIRVO_NETPLAY_LAUNCH", "TIRVO_UI_PICKER_SELFTEST"})
            env_.set(name, nullptr);
        saved_ = g_launcher_upward_funcs;
        LauncherUpwardFuncs funcs = saved_;
        funcs.backend_run = fake_backend_run;
        launcher_install_upward_funcs(&funcs);
        s_loop = &loop_;
        config_ = (dir_ / "config.ini").string();
        desc_.system_label = "SUPER NINTENDO";
        desc_.config_path = config_.c_str();
        settings_.volume = 100;
        // The binding stores and sidecars the model may write go to the working directory, and the copy of
        // rom.cfg a played game leaves beside the program goes to the test's folder too: beside the real
        // test program, another test running at the same time would read it.
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        exe_ = (dir_ / "voltaris").string();
        platform_paths_override_module_file_name(exe_.c_str());
    }
    void TearDown() override
    {
        launcher_install_upward_funcs(&saved_);
        s_loop = nullptr;
        SDL_Quit();
        platform_paths_override_module_file_name(nullptr);
        std::filesystem::current_path(old_cwd_);
    }
    int32_t run(const char *rom = nullptr)
    {
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE);
        return tirvo_launcher_run_window("Entry test", &settings_, &desc_, ".", rom, rom_out_, sizeof(rom_out_));
    }
    std::string window_file() const { return testsupport::read_text(dir_ / "launcher-window.ini"); }

    testsupport::ScopedEnv env_;
    testsupport::TempDir dir_;
    std::string exe_;
    std::filesystem::path old_cwd_;
    LauncherUpwardFuncs saved_ = {};
    FakeLoop loop_;
    std::string config_;
    TirvoLauncherCDescriptor desc_ = {};
    LauncherSettings settings_ = {};
    char rom_out_[256] = "unchanged";
};

TEST_F(LauncherEntryX11, TheWindowFileGivesTheSizeAndTakesThePlatformsLogicalSize)
{
    struct Case {
        const char *file;
        int32_t width, height;
    } cases[] = {
        {"logical_width=900 \nlogical_height=700\r\n", 900, 700},
        {"logical_width=900\nlogical_height=600\nlogical_height=640\n", 900, 640},
        {"logical_width=199\nlogical_height=700\n", 1100, 880},
        {"logical_width=900\nlogical_height=800px\n", 1100, 880},
        {" logical_width=900\nlogical_height=700\n", 1100, 880},  // a key must start its line
        {nullptr, 1100, 880},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(no file)");
        if (c.file)
            testsupport::write_text(dir_ / "launcher-window.ini", c.file);
        else
            std::filesystem::remove(dir_ / "launcher-window.ini");
        loop_.body = nullptr;
        EXPECT_EQ(run(), 0);
        EXPECT_STREQ(rom_out_, "") << "play without a game file names none";
        EXPECT_EQ(loop_.width, c.width);
        EXPECT_EQ(loop_.height, c.height);
        EXPECT_EQ(window_file(), "# Launcher dimensions in logical UI units.\nlogical_width=" +
                                     std::to_string(c.width) + "\nlogical_height=" + std::to_string(c.height) + "\n");
    }
    // Resized while the loop ran: the size the platform reports when the loop ends is the one kept.
    loop_.body = [](LauncherPlatform *platform, LauncherModel *) {
        SDL_SetWindowSize(platform->window, 820, 610);
        SDL_SyncWindow(platform->window);
        launcher_platform_refresh_metrics(platform);
    };
    run();
    EXPECT_EQ(window_file(), "# Launcher dimensions in logical UI units.\nlogical_width=820\nlogical_height=610\n");
}

// Without a config path (a plain start uses config.ini in the working directory) the window file lies in
// the working directory too: read at the start, rewritten with the size the window had at the end.
TEST_F(LauncherEntryX11, WithoutAConfigPathTheWindowFileLiesInTheWorkingDirectory)
{
    desc_.config_path = nullptr;
    testsupport::write_text(dir_ / "launcher-window.ini", "logical_width=900\nlogical_height=700\n");
    loop_.body = [](LauncherPlatform *platform, LauncherModel *) {
        SDL_SetWindowSize(platform->window, 840, 630);
        SDL_SyncWindow(platform->window);
        launcher_platform_refresh_metrics(platform);
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(loop_.width, 900);
    EXPECT_EQ(loop_.height, 700);
    EXPECT_EQ(window_file(), "# Launcher dimensions in logical UI units.\nlogical_width=840\nlogical_height=630\n");
}

TEST_F(LauncherEntryX11, ConfigIsReadBeforeTheLoopAndChangedRowsWrittenAfterIt)
{
    testsupport::write_text(config_, "[Sound]\nVolume = 30\nAudioFreq = 48000\n");
    loop_.body = [](LauncherPlatform *, LauncherModel *model) { launcher_model_volume_delta(model, 10); };
    run();
    EXPECT_EQ(loop_.volume_seen, 30);
    EXPECT_EQ(loop_.settings_bridge, 1);
    EXPECT_EQ(settings_.volume, 40) << "the model's settings come back into the host's block";
    EXPECT_EQ(testsupport::read_text(config_), "[Sound]\nVolume = 40\nAudioFreq = 48000\n");

    // Over a running game config.ini is not read: the host's block is what the loop sees.
    desc_.game_running = 1;
    settings_.volume = 70;
    loop_.body = nullptr;
    run();
    EXPECT_EQ(loop_.volume_seen, 70);
}

// config.ini and launcher-window.ini are links to files in a synced folder that are marked read-only: the
// terminal's lines name the files the links lead to, and say that the links lead there, as the settings
// page does, not the links as if they were the files.
TEST_F(LauncherEntryX11, ARefusedWriteIsSaidOnTheTerminalWithTheFileTheLinkLeadsTo)
{
    namespace fs = std::filesystem;
    const fs::path synced = fs::canonical(dir_.path()) / "synced";
    fs::create_directories(synced);
    const std::string config = (synced / "config.ini").string(), window = (synced / "launcher-window.ini").string();
    const std::string config_text = "[Sound]\nVolume = 30\n", window_text = "logical_width=900\nlogical_height=700\n";
    testsupport::write_text(config, config_text);
    testsupport::write_text(window, window_text);
    fs::permissions(config, fs::perms(0444));
    fs::permissions(window, fs::perms(0444));
    const std::string window_link = (dir_ / "launcher-window.ini").string();
    fs::create_symlink(config, config_);
    fs::create_symlink(window, window_link);
    loop_.body = [](LauncherPlatform *, LauncherModel *model) { launcher_model_volume_delta(model, 10); };
    testing::internal::CaptureStderr();
    run();
    const std::string err = testing::internal::GetCapturedStderr();
    fs::permissions(config, fs::perms(0644));
    fs::permissions(window, fs::perms(0644));
    EXPECT_NE(err.find("[launcher] could not write [Sound] Volume to " + config + ": Permission denied; " + config_ +
                       " leads there\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[launcher] could not write " + window + ": Permission denied; " + window_link +
                       " leads there\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("could not write [Sound] Volume to " + config_ + ":"), std::string::npos) << err;
    EXPECT_EQ(err.find("could not write " + window_link + ":"), std::string::npos) << err;
    EXPECT_EQ(testsupport::read_text(config), config_text);
    EXPECT_EQ(testsupport::read_text(window), window_text);
}

TEST_F(LauncherEntryX11, EachActionTellsTheHostWhatToDo)
{
    std::string rom = (dir_ / "game.sfc").string();
    testsupport::write_text(rom, std::string(1024, '\0'));
    loop_.action = 1;
    EXPECT_EQ(run(rom.c_str()), 0);
    EXPECT_EQ(std::string(rom_out_), rom);
    EXPECT_EQ(tirvo_launcher_has_window(), 1);

    loop_.action = 3;
    EXPECT_EQ(run(rom.c_str()), 3);
    char exe[64] = "x";
    EXPECT_EQ(tirvo_launcher_relaunch_exe(exe, sizeof(exe)), 0) << "the loop named no program";
    loop_.body = [](LauncherPlatform *, LauncherModel *model) {
        std::snprintf(model->relaunch_exe, sizeof(model->relaunch_exe), "/opt/game/rebuilt");
    };
    EXPECT_EQ(run(rom.c_str()), 3);
    EXPECT_EQ(tirvo_launcher_relaunch_exe(exe, sizeof(exe)), 1);
    EXPECT_STREQ(exe, "/opt/game/rebuilt");

    // A lobby match the loop started is dropped by a quit.
    loop_.body = [](LauncherPlatform *, LauncherModel *model) { model->settings.netplay_match.valid = 1; };
    loop_.action = 2;
    std::snprintf(rom_out_, sizeof(rom_out_), "unchanged");
    EXPECT_EQ(run(rom.c_str()), 1);
    EXPECT_STREQ(rom_out_, "unchanged");
    EXPECT_EQ(settings_.netplay_match.valid, 0u) << "a quit drops the match";
    EXPECT_EQ(tirvo_launcher_relaunch_exe(exe, sizeof(exe)), 0) << "cleared at every entry";

    // With the loop slot emptied the window opens and closes at once, as a quit.
    LauncherUpwardFuncs empty = saved_;
    empty.backend_run = nullptr;
    launcher_install_upward_funcs(&empty);
    EXPECT_EQ(run(rom.c_str()), 1);
    EXPECT_EQ(tirvo_launcher_has_window(), 0);
}

TEST_F(LauncherEntryX11, TheThemeFollowsTheConsoleCode)
{
    desc_.console_code = "psx";
    run();
    EXPECT_FLOAT_EQ(loop_.bg_blue, launcher_theme_of_palette(kLauncherPalettePsx).bg[2]);
    desc_.console_code = nullptr;
    run();
    EXPECT_FLOAT_EQ(loop_.bg_blue, launcher_theme_of_palette(kLauncherPaletteSnes).bg[2]);
}

}  // namespace
