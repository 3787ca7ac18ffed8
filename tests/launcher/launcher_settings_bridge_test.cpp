// The settings bridge on real config.ini files in a temporary directory: reading rows as the host reads
// them (section and key in any case, comments cut, a "#" ending a path, values out of range ignored),
// writing only the rows that changed with the gamepad switches that follow a player's source, leaving the
// file byte for byte when nothing changed, saying why a change could not be written (on the page and on the
// terminal, naming the file a link leads to), and doing nothing for another system.
#include "launcher/launcher_settings_bridge.h"

#include "launcher/launcher_model.h"
#include "platform/platform_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

class SettingsBridge : public testing::Test {
protected:
    void SetUp() override
    {
        path_ = (dir_ / "config.ini").string();
        desc_.system_label = "Super Nintendo";
        desc_.config_path = path_.c_str();
        desc_.shader_offered = 1;
        desc_.vsync_offered = 1;
        desc_.renderer_offered = 1;
        std::memset(&settings_, 0, sizeof(settings_));
    }
    void load(const std::string &config)
    {
        testsupport::write_text(path_, config);
        launcher_settings_load(&settings_, &desc_);
    }
    std::string config() const { return testsupport::read_text(path_); }

    testsupport::TempDir dir_;
    std::string path_;
    TirvoLauncherCDescriptor desc_ = {};
    LauncherSettings settings_;
};

TEST_F(SettingsBridge, ReadsRowsAsTheHostReadsThem)
{
    load("[graphics]\n"
         "  vsync = adaptive ; c\n"
         "Shader = shaders/crt.glslp # mine\r\n"
         "OutputMethod = opengl\n"
         "[Sound]\n"
         "AudioFreq = 4000\n"
         "Volume = 101\n"
         "EnableAudio = false\n"
         "[Controller]\n"
         "SourceP2 = 2\n"
         "SourceP2 = 1\n"
         "GuidP1 = 030000005e040000\n");
    EXPECT_EQ(settings_.vsync, 3);
    EXPECT_STREQ(settings_.shader_path, "shaders/crt.glslp");
    EXPECT_EQ(settings_.output_method, 2);
    EXPECT_EQ(settings_.audio_freq, 0) << "4000 lies below 11025";
    EXPECT_EQ(settings_.volume, 0) << "101 lies above 100";
    EXPECT_EQ(settings_.enable_audio, 0);
    EXPECT_EQ(settings_.player_source[1], 1) << "the later line wins";
    EXPECT_STREQ(settings_.player_guid[0], "030000005e040000");

    load("[Sound]\nVolume = +50\n[Graphics]\nDisplayAspect = SquarePixels\nRunAhead = 2\n");
    EXPECT_EQ(settings_.volume, 50);
    EXPECT_EQ(settings_.display_aspect, 0) << "the aspect row needs the aspect offer";
    EXPECT_EQ(settings_.run_ahead, 0) << "RunAhead lives under [General] and needs the run-ahead offer";
}

TEST_F(SettingsBridge, ValuesThatDoNotParseLeaveTheField)
{
    struct Case {
        const char *line;
        int32_t LauncherSettings::*field;
        int32_t expected;
    } cases[] = {
        {"[Graphics]\nWindowScale = 3x\n", &LauncherSettings::window_scale, 7},
        {"[Graphics]\nWindowScale = 9\n", &LauncherSettings::window_scale, 7},
        {"[Graphics]\nWindowScale = 4 # four\n", &LauncherSettings::window_scale, 4},
        {"[Graphics]\nWindowScale = 99999999999999999999\n", &LauncherSettings::window_scale, 7},
        {"[Graphics]\nVSync = maybe\n", &LauncherSettings::vsync, 7},
        {"[Graphics]\nVSync = FALSE\n", &LauncherSettings::vsync, 2},
        {"[Graphics]\nOutputMethod = Vulkan\n", &LauncherSettings::output_method, 7},
        {"[Graphics]\nIgnoreAspectRatio = 2\n", &LauncherSettings::ignore_aspect_ratio, 7},
        {"WindowScale = 5\n", &LauncherSettings::window_scale, 7},  // outside any section
        {"[Graphics\nWindowScale = 5\n", &LauncherSettings::window_scale, 7},
    };
    for (const Case &c : cases) {
        settings_.*c.field = 7;
        load(c.line);
        EXPECT_EQ(settings_.*c.field, c.expected) << c.line;
    }
}

TEST_F(SettingsBridge, ALongLineIsReadAsTheHostReadsIt)
{
    settings_.volume = 7;
    load("[Sound]\nVolume = 30" + std::string(2100, ' ') + "\nAudioFreq = 48000\n");
    EXPECT_EQ(settings_.volume, 30);
    EXPECT_EQ(settings_.audio_freq, 48000);
}

TEST_F(SettingsBridge, WritesOnlyChangedRowsAndTheGamepadSwitchOfAChangedSource)
{
    const std::string before = "# mine\n[Controller]\nSourceP1 = 1\n[GamepadMap]\nEnableGamepad1 = false\n";
    testsupport::write_text(path_, before);
    LauncherSettings baseline = {};
    baseline.player_source[0] = 1;
    baseline.vsync = 1;
    LauncherSettings now = baseline;
    launcher_settings_save(&now, &baseline, &desc_);
    EXPECT_EQ(config(), before) << "nothing changed, nothing written";

    now.player_source[0] = 2;
    launcher_settings_save(&now, &baseline, &desc_);
    EXPECT_EQ(config(), "# mine\n[Controller]\nSourceP1 = 2\n[GamepadMap]\nEnableGamepad1 = true\n");

    launcher_settings_save(&baseline, &now, &desc_);
    EXPECT_EQ(config(), before);

    now = baseline;
    now.vsync = 3;
    now.display_aspect = 1;  // not offered: never written
    now.window_scale = 9;    // outside 1..8: never written
    std::snprintf(now.shader_path, sizeof(now.shader_path), "a.glslp\nInjected = 1");
    launcher_settings_save(&now, &baseline, &desc_);
    EXPECT_EQ(config(), before + "\n[Graphics]\nVSync = adaptive\n");
}

// config.local.ini in the working directory is read after config.ini, as the game reads it; a value there
// that the launcher cannot take stands for the host's reading (the block as it came in), not for the
// config.ini value under it.
TEST_F(SettingsBridge, TheLocalFileIsReadOverConfigIni)
{
    std::filesystem::path old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    testsupport::write_text(dir_ / "config.local.ini",
                            "[Graphics]\nWindowScale = 2\nFullscreen = 7\n[Sound]\nVolume = 250\nAudioFreq = 96000\n");
    // The host's reading of the two files: 2x, Fullscreen 7 passed over (config.ini's 1 stays), Volume
    // clamped to 100, an unusable rate played at 44100.
    settings_.window_scale = 2;
    settings_.fullscreen = 1;
    settings_.volume = 100;
    settings_.audio_freq = 44100;
    load("[Graphics]\nWindowScale = 4\nFullscreen = 1\n[Sound]\nVolume = 30\nAudioFreq = 48000\nEnableAudio = 0\n");
    std::filesystem::current_path(old_cwd);
    EXPECT_EQ(settings_.window_scale, 2);
    EXPECT_EQ(settings_.fullscreen, 1);
    EXPECT_EQ(settings_.volume, 100);
    EXPECT_EQ(settings_.audio_freq, 44100);
    EXPECT_EQ(settings_.enable_audio, 0) << "a key the local file leaves out keeps config.ini's value";
}

// A changed key that config.local.ini sets is written there only, in its own line (key spelling kept): the
// game reads the local file last, so there the change takes effect, and config.ini keeps the player's own
// value. Keys the local file leaves out go into config.ini.
TEST_F(SettingsBridge, AChangeToAKeyTheLocalFileSetsIsWrittenThere)
{
    std::filesystem::path old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    const std::string local = "# this machine\n[graphics]\nwindowscale = 2\n[Controller]\nSourceP1 = 1\n";
    testsupport::write_text(dir_ / "config.local.ini", local);
    testsupport::write_text(path_, "[Graphics]\nWindowScale = 4\n");
    LauncherSettings baseline = {};
    baseline.window_scale = 2;
    baseline.volume = 100;
    baseline.player_source[0] = 1;
    baseline.vsync = 1;
    LauncherSettings now = baseline;
    now.window_scale = 3;
    now.volume = 50;
    launcher_settings_save(&now, &baseline, &desc_);
    const std::string local_after = testsupport::read_text(dir_ / "config.local.ini");
    std::filesystem::current_path(old_cwd);
    EXPECT_EQ(local_after, "# this machine\n[graphics]\nwindowscale = 3\n[Controller]\nSourceP1 = 1\n");
    EXPECT_EQ(config(), "[Graphics]\nWindowScale = 4\n\n[Sound]\nVolume = 50\n");
}

// The model's save of the window's changes: a write the disk or the file refuses is said with the file and
// the reason, the file keeps its bytes, and the next save (the player leaving again) writes what is still
// unsaved and clears the line; once saved, nothing is written again.
TEST_F(SettingsBridge, TheModelsSaveSaysWhyAChangeWasNotWrittenAndTriesAgainLater)
{
    struct Case {
        const char *what;
        PlatformFileFaults faults;
        const char *reason;
    } cases[] = {
        {"a full disk", {.write_limit = 0}, "No space left on device"},
        {"a file that does not read", {.read_limit = 0}, "Input/output error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = "# mine\n[Sound]\nVolume = 100\n";
        testsupport::write_text(path_, before);
        auto model = std::make_unique<LauncherModel>();
        std::memset(model.get(), 0, sizeof(LauncherModel));
        model->settings.volume = 100;
        launcher_model_begin_settings_bridge(model.get(), &desc_);
        model->settings.volume = 40;

        platform_files_set_faults(&c.faults);
        testing::internal::CaptureStderr();
        const bool saved = launcher_model_save_settings(model.get());
        testing::internal::GetCapturedStderr();
        platform_files_set_faults(nullptr);
        EXPECT_FALSE(saved);
        EXPECT_EQ(std::string(model->settings_save_error),
                  std::string("Settings not saved: could not write config.ini (") + c.reason + ").");
        EXPECT_EQ(config(), before);

        EXPECT_TRUE(launcher_model_save_settings(model.get()));
        EXPECT_STREQ(model->settings_save_error, "");
        EXPECT_EQ(config(), "# mine\n[Sound]\nVolume = 40\n");
        testsupport::write_text(path_, before);
        EXPECT_TRUE(launcher_model_save_settings(model.get()));
        EXPECT_EQ(config(), before) << "a change once written is not written again";
    }
}

// The message names the file the change was refused in: a key config.local.ini sets, with that file marked
// read-only, leaves both files as they were and says "config.local.ini", not the config file.
TEST_F(SettingsBridge, TheModelsSaveNamesTheFileThatRefusedTheChange)
{
    std::filesystem::path old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    const std::string local = "[Sound]\nVolume = 30\n";
    const std::filesystem::path local_path = dir_ / "config.local.ini";
    testsupport::write_text(local_path, local);
    std::filesystem::permissions(local_path, std::filesystem::perms(0444));
    testsupport::write_text(path_, "[Sound]\nVolume = 100\n");
    auto model = std::make_unique<LauncherModel>();
    std::memset(model.get(), 0, sizeof(LauncherModel));
    model->settings.volume = 30;
    launcher_model_begin_settings_bridge(model.get(), &desc_);
    model->settings.volume = 25;

    testing::internal::CaptureStderr();
    const bool saved = launcher_model_save_settings(model.get());
    testing::internal::GetCapturedStderr();
    const std::string local_after = testsupport::read_text(local_path);
    const auto mode = std::filesystem::status(local_path).permissions();
    std::filesystem::permissions(local_path, std::filesystem::perms(0644));
    std::filesystem::current_path(old_cwd);
    EXPECT_FALSE(saved);
    EXPECT_STREQ(model->settings_save_error, "Settings not saved: could not write config.local.ini (Permission denied).");
    EXPECT_EQ(local_after, local);
    EXPECT_EQ(mode, std::filesystem::perms(0444));
    EXPECT_EQ(config(), "[Sound]\nVolume = 100\n");
}

// After a save that failed, the line under the warning says what will help: trying again after a passing
// fault (a full disk, once there is room; a read that failed), else what must change first: the command
// that lets a file marked read-only change (its path quoted for the shell), the file a link leads to that
// must be put back, or, in a copy whose folder another copy holds for the whole run, closing that copy and
// starting again. Once that is done, the next save goes through and the line is cleared.
TEST_F(SettingsBridge, TheModelsSaveSaysWhatWillHelp)
{
    namespace fs = std::filesystem;
    const fs::path real = fs::canonical(dir_.path());
    fs::create_directories(real / "it's mine");
    fs::create_directories(real / "drive");
    const std::string again = "press PLAY or close the launcher again";
    const std::string lifted = ", then " + again + " to save them; otherwise your changes are not kept.";
    const std::string before = "[Sound]\nVolume = 100\n";
    struct Case {
        const char *what;
        fs::path config;
        PlatformFileFaults faults;
        bool another_copy;
        uint8_t game_running;
        std::string help;
    } cases[] = {
        {"another copy holds the folder",
         real / "config.ini",
         {},
         true,
         0,
         "Another copy of the program holds this folder until it ends, so nothing changed in this copy can be kept: "
         "close the other copy, start the program again and make your changes there."},
        {"a link that leads nowhere",
         real / "linked.ini",
         {},
         false,
         0,
         (real / "linked.ini").string() + " is a link to " + (real / "drive/config.ini").string() +
             ", which is not there: reconnect the drive it is on or restore that file, or remove the link" + lifted},
        {"a file marked read-only",
         real / "it's mine/config.ini",
         {},
         false,
         0,
         (real / "it's mine/config.ini").string() + " is marked read-only: allow changes with `chmod u+w '" +
             real.string() + "/it'\\''s mine/config.ini'`" + lifted},
        {"a full disk",
         real / "config.ini",
         {.write_limit = 0},
         false,
         0,
         "The disk is full: free some space on it, then " + again +
             " to try once more; if that fails too, your changes are not kept."},
        {"a full disk, over the running game",
         real / "config.ini",
         {.write_limit = 0},
         false,
         1,
         "The disk is full: free some space on it, then press RESUME or close the launcher again to try once more; "
         "if that fails too, your changes are not kept."},
        {"a read that failed",
         real / "config.ini",
         {.read_limit = 0},
         false,
         0,
         "Press PLAY or close the launcher again to try once more; if that fails too, your changes are not kept."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string config = c.config.string();
        desc_.config_path = config.c_str();
        const bool linked = c.config.filename() == "linked.ini";
        if (linked)
            fs::create_symlink(real / "drive/config.ini", c.config);
        else
            testsupport::write_text(c.config, before);
        const bool read_only = c.config.parent_path().filename() == "it's mine";
        if (read_only)
            fs::permissions(c.config, fs::perms(0444));
        auto model = std::make_unique<LauncherModel>();
        std::memset(model.get(), 0, sizeof(LauncherModel));
        model->game_running = c.game_running;
        model->settings.volume = 100;
        launcher_model_begin_settings_bridge(model.get(), &desc_);
        model->settings.volume = 40;

        platform_files_set_faults(&c.faults);
        platform_files_refuse_changes(c.another_copy);
        testing::internal::CaptureStderr();
        const bool saved = launcher_model_save_settings(model.get());
        testing::internal::GetCapturedStderr();
        platform_files_refuse_changes(false);
        platform_files_set_faults(nullptr);
        EXPECT_FALSE(saved);
        EXPECT_EQ(std::string(model->settings_save_help), c.help) << model->settings_save_error;

        // What the line said is done: the next save goes through.
        if (linked)
            testsupport::write_text(real / "drive/config.ini", before);
        if (read_only)
            fs::permissions(c.config, fs::perms(0644));
        EXPECT_TRUE(launcher_model_save_settings(model.get()));
        EXPECT_STREQ(model->settings_save_help, "");
        EXPECT_EQ(testsupport::read_text(c.config), "[Sound]\nVolume = 40\n");
        fs::remove(c.config);
    }
}

// A change the file refuses is said on the terminal in the page's words: the file a link leads to, not the
// link, and the true reason (the link that leads there, or that it leads nowhere); a file that is no link by
// its full path.
TEST_F(SettingsBridge, TheTerminalLineNamesTheFileALinkLeadsToAndTheReasonAsThePageDoes)
{
    namespace fs = std::filesystem;
    const fs::path real = fs::canonical(dir_.path());
    fs::create_directories(real / "synced");
    fs::create_directories(real / "drive");
    const std::string before = "[Sound]\nVolume = 100\n";
    struct Case {
        const char *what;
        fs::path config;  // the path the descriptor names
        fs::path target;  // where a link leads; the same path for no link
        bool there;       // the target is there, marked read-only
        std::string line, page;
    } cases[] = {
        {"a link to a file marked read-only", real / "config.ini", real / "synced/config.ini", true,
         "to " + (real / "synced/config.ini").string() + ": Permission denied; " + (real / "config.ini").string() +
             " leads there",
         (real / "synced/config.ini").string() + " (Permission denied; " + (real / "config.ini").string() +
             " leads there)"},
        {"a file marked read-only", real / "mine.ini", real / "mine.ini", true,
         "to " + (real / "mine.ini").string() + ": Permission denied", "mine.ini (Permission denied)"},
        {"a link that leads nowhere", real / "gone.ini", real / "drive/config.ini", false,
         "to " + (real / "gone.ini").string() + ": it is a link to " + (real / "drive/config.ini").string() +
             ", which cannot be reached: No such file or directory",
         "gone.ini (it is a link to " + (real / "drive/config.ini").string() +
             ", which cannot be reached: No such file or directory)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string config = c.config.string();
        desc_.config_path = config.c_str();
        if (c.there) {
            testsupport::write_text(c.target, before);
            fs::permissions(c.target, fs::perms(0444));
        }
        if (c.target != c.config)
            fs::create_symlink(c.target, c.config);
        auto model = std::make_unique<LauncherModel>();
        std::memset(model.get(), 0, sizeof(LauncherModel));
        model->settings.volume = 100;
        launcher_model_begin_settings_bridge(model.get(), &desc_);
        model->settings.volume = 40;

        testing::internal::CaptureStderr();
        const bool saved = launcher_model_save_settings(model.get());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(saved);
        EXPECT_EQ(err, "[launcher] could not write [Sound] Volume " + c.line + "\n");
        EXPECT_EQ(std::string(model->settings_save_error), "Settings not saved: could not write " + c.page + ".");
        if (c.there) {
            EXPECT_EQ(testsupport::read_text(c.target), before);
            fs::permissions(c.target, fs::perms(0644));
            fs::remove(c.target);
        }
        fs::remove(c.config);
    }
}

TEST_F(SettingsBridge, AnotherSystemIsLeftAlone)
{
    desc_.system_label = "PLAYSTATION";
    settings_.volume = 7;
    load("[Sound]\nVolume = 50\n");
    EXPECT_EQ(settings_.volume, 7);
    LauncherSettings baseline = settings_;
    settings_.volume = 60;
    launcher_settings_save(&settings_, &baseline, &desc_);
    EXPECT_EQ(config(), "[Sound]\nVolume = 50\n");
    EXPECT_FALSE(launcher_settings_supported(nullptr));
}

TEST(SettingsBridgeTable, RowsAreUniqueAndTheirFieldsFit)
{
    ASSERT_EQ(kSettingsCount, 26u);
    for (size_t i = 0; i < kSettingsCount; i++) {
        EXPECT_LE(kSettings[i].field + kSettings[i].size, sizeof(LauncherSettings)) << kSettings[i].key;
        for (size_t j = i + 1; j < kSettingsCount; j++)
            EXPECT_FALSE(equal(kSettings[i].section, kSettings[j].section) && equal(kSettings[i].key, kSettings[j].key))
                << kSettings[i].key;
    }
    EXPECT_TRUE(equal("VSync", "vsync"));
    EXPECT_FALSE(equal("VSync", "VSyncX"));
}

}  // namespace
