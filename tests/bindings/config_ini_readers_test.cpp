// config.ini through every reader of it after the launcher changed it: the settings bridge, the host's
// configuration reader with its key and pad maps, the hotkey labels and the SNES gamepad layout and pad
// profiles. Each case is a small file on which some reader once took another line than the one the writer
// changed (a key or section twice, a section line read one way here and another there, a NUL byte), and
// the values that cannot be written so that they read back are refused where they are entered, the file
// left as it was.
#include "launcher_binds_fixture.h"

#include "bindings/snes_pad_binds.h"
#include "host/keymap.h"
#include "host/qrv_config.h"
#include "host_config_reader.h"
#include "launcher/launcher_ini.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_settings_bridge.h"
#include "launcher/launcher_settings_ops.h"

#include <SDL3/SDL_keycode.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bindtest::BindsInTempDir;

class ConfigReaders : public BindsInTempDir {
protected:
    void SetUp() override
    {
        BindsInTempDir::SetUp();
        config_ = path("config.ini");
        desc_.system_label = "SUPER NINTENDO";
        desc_.config_path = config_.c_str();
        desc_.shader_offered = 1;
        desc_.msu1_offered = 1;
        load(&kSystemProfileSnes);
    }
    // What the settings bridge reads now.
    LauncherSettings bridge() const
    {
        LauncherSettings settings = {};
        launcher_settings_load(&settings, &desc_);
        return settings;
    }
    // Saves what the bridge read with one change made by change, as the launcher does when it closes.
    template <typename Change>
    void save(Change &&change)
    {
        const LauncherSettings before = bridge();
        LauncherSettings now = before;
        change(now);
        launcher_settings_save(&now, &before, &desc_);
    }
    // The host's reading of the file now, into g_config and its key and pad maps; what it printed.
    std::string host_read()
    {
        ConfigReset();
        KeyMapClear();
        GamepadMapClear();
        keymap_install_config_sink();
        testing::internal::CaptureStderr();
        ParseConfigFile(config_.c_str());
        return testing::internal::GetCapturedStderr();
    }

    std::string config_;
    TirvoLauncherCDescriptor desc_ = {};
    bindtest::HostConfigReader host_;
};

TEST_F(ConfigReaders, ASettingReadsBackAsWrittenWhateverTheSectionsAround)
{
    const std::string nul(1, '\0');
    struct Case {
        const char *what;
        std::string before;
    } cases[] = {
        {"a key twice", "[Sound]\nVolume = 20\nVolume = 30\n"},
        {"a section twice", "[Sound]\nVolume = 20\n[Graphics]\nFullscreen = 0\n[Sound]\nVolume = 30\n"},
        {"text after a header's bracket", "[Sound] ; audio\nVolume = 20\n"},
        {"a header without its bracket", "[General]\nSkipLauncher = 0\n[Sound\nVolume = 20\n"},
        {"a vertical tab before the next header", "[Sound]\nEnableAudio = 1\n\v[Graphics]\nFullscreen = 0\n"},
        {"a form feed before the next header", "[Sound]\nEnableAudio = 1\n\f[Graphics]\nFullscreen = 0\n"},
        {"a carriage return before the next header", "[Sound]\nEnableAudio = 1\n\r[Graphics]\nFullscreen = 0\n"},
        {"zero-filled after a crash", std::string(48, '\0')},
        {"a NUL byte before a later section", "[Sound]\nVolume = 20\n" + nul + "[Sound]\nVolume = 30\n"},
    };
    for (const Case &c : cases) {
        write("config.ini", c.before);
        save([](LauncherSettings &s) { s.volume = 55; });
        EXPECT_EQ(bridge().volume, 55) << c.what << "\n" << read("config.ini");
        host_read();
        EXPECT_EQ(g_config.Volume, 55) << c.what << "\n" << read("config.ini");
    }
}

// The launcher shows what the game will use and the game reads what the launcher wrote, over the places a
// setting may stand: an alias section, an included file, config.local.ini, a comment after the value.
TEST_F(ConfigReaders, LauncherAndGameReadEveryKeyTheSameWay)
{
    struct Case {
        const char *what;
        std::string config, more, local;  // config.ini, more.ini, config.local.ini (empty: none)
    } cases[] = {
        {"[Video] after [Graphics]", "[Graphics]\nVSync = 1\nFrameBlend = 0\n[Video]\nVsync = 0\nFrameBlend = 1\n", "", ""},
        {"[Emulation] and the older key", "[Graphics]\nLinearFiltering = 0\n[Emulation]\nLinearFilter = 1\nRunAhead = 2\n",
         "", ""},
        {"a ';' comment after a value", "[Sound]\nEnableAudio = 0 ; off\nVolume = 40\t; quiet\n", "", ""},
        {"a vertical tab or form feed after a value", "[Sound]\nEnableAudio = 0\v\nVolume = 40\f\n", "", ""},
        {"an included file", "[Sound]\nVolume = 70\n!include more.ini\n", "[Sound]\nVolume = 40\nEnableAudio = 0\n", ""},
        {"config.local.ini", "[Sound]\nVolume = 70\n[Graphics]\nVSync = 1\n", "", "[sound]\nvolume = 40\n[Video]\nVsync = adaptive\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path("more.ini"));
        std::filesystem::remove(path("config.local.ini"));
        write("config.ini", c.config);
        if (!c.more.empty())
            write("more.ini", c.more);
        if (!c.local.empty())
            write("config.local.ini", c.local);
        // The bridge starts from the host's reading, as the launcher does, and must end where it did.
        host_read();
        if (!c.local.empty())
            ParseConfigFile("config.local.ini");
        const Config game = g_config;
        LauncherSettings settings = {};
        settings.enable_audio = game.EnableAudio;
        settings.volume = game.Volume;
        settings.vsync = game.VSync == 2 ? 3 : game.VSync == 0 ? 2 : 1;
        settings.frame_blend = game.FrameBlend;
        settings.linear_filtering = game.LinearFiltering;
        settings.run_ahead = game.RunAhead;
        desc_.vsync_offered = desc_.frame_blend_offered = desc_.run_ahead_offered = 1;
        const LauncherSettings host_block = settings;
        launcher_settings_load(&settings, &desc_);
        EXPECT_EQ(settings.enable_audio, host_block.enable_audio);
        EXPECT_EQ(settings.volume, host_block.volume);
        EXPECT_EQ(settings.vsync, host_block.vsync);
        EXPECT_EQ(settings.frame_blend, host_block.frame_blend);
        EXPECT_EQ(settings.linear_filtering, host_block.linear_filtering);
        EXPECT_EQ(settings.run_ahead, host_block.run_ahead);
        // A change the launcher saves is what the game reads next.
        LauncherSettings changed = settings;
        changed.volume = 55;
        changed.vsync = settings.vsync == 3 ? 1 : 3;
        changed.frame_blend = !settings.frame_blend;
        launcher_settings_save(&changed, &settings, &desc_);
        host_read();
        if (!c.local.empty())
            ParseConfigFile("config.local.ini");
        EXPECT_EQ(g_config.Volume, 55) << read("config.ini");
        EXPECT_EQ(g_config.VSync, changed.vsync == 3 ? 2 : 1) << read("config.ini");
        EXPECT_EQ(g_config.FrameBlend, changed.frame_blend != 0) << read("config.ini");
        EXPECT_EQ(bridge().volume, 55);
    }
    std::filesystem::remove(path("config.local.ini"));
}

// A hotkey and the pad layout that config.local.ini or an included file sets: the launcher shows that line,
// and a rebind there is what the game binds next.
TEST_F(ConfigReaders, BindingsInTheLocalFileAndIncludesAreShownAndRebound)
{
    write("config.ini", "[KeyMap]\nPause = Shift+p\n!include more.ini\n[GamepadMap]\nControls = DpadUp\n");
    write("more.ini", "[KeyMap]\nReset = Ctrl+t\n");
    write("config.local.ini", "[KeyMap]\nPause = F5\n[GamepadMap]\nControls = Guide\n");
    launcher_binds_load_hotkeys(&m());
    EXPECT_STREQ(m().hotkey_labels[2], "Shift+P, F5") << "the game binds the keys of both files' lines";
    EXPECT_STREQ(m().hotkey_labels[1], "Ctrl+T");
    char names[kSnesGamepadSlots][kSnesGamepadNameSize];
    snes_gamepad_read_config_order(0, names);
    EXPECT_STREQ(names[0], "Guide");

    launcher_binds_set_hotkey(&m(), 2, SDLK_Q, SDL_KMOD_LSHIFT);
    launcher_binds_set_hotkey(&m(), 1, SDLK_Y, SDL_KMOD_LCTRL);
    std::strcpy(names[0], "Start");
    ASSERT_TRUE(snes_gamepad_write_config_order(0, names));
    EXPECT_EQ(read("more.ini"), "[KeyMap]\nReset = Ctrl+Y\n");
    EXPECT_EQ(read("config.local.ini"), "[KeyMap]\nPause = Shift+Q\n[GamepadMap]\nControls = " +
                                            std::string("Start, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, "
                                                        "X, Lb, Rb\n"));
    host_read();
    ParseConfigFile("config.local.ini");
    EXPECT_EQ(FindCmdForSdlKey(SDLK_Q, SDL_KMOD_LSHIFT), kCmdPause);
    EXPECT_NE(FindCmdForSdlKey(SDLK_P, SDL_KMOD_LSHIFT), kCmdPause) << "the old chord in config.ini is gone too";
    EXPECT_EQ(FindCmdForSdlKey(SDLK_Y, SDL_KMOD_LCTRL), kCmdReset);
    EXPECT_NE(FindCmdForGamepadButton(kPadGuide, 0), kKeyNameId[ConfigKeyGroupIndex("Controls")].first_command);
    std::filesystem::remove(path("config.local.ini"));
}

// A hotkey set in config.ini and again in config.local.ini is bound by both lines, so a rebind changes
// both files or neither: a full disk at the second file, a second file marked read-only, or a rename of the
// second file that fails after the first is in place leaves both as they were and the old key in the label, and the line under the hotkeys names the file that failed. With
// both files links to a synced folder, the files there change and the links stay.
TEST_F(ConfigReaders, AHotkeySetInTwoFilesChangesInBothOrNeither)
{
    const std::string config = "[KeyMap]\nPause = P\n";
    // Longer than config.ini's text: the disk below fills up while the second file is written.
    const std::string local = "# kept on this machine only\n# " + std::string(200, '-') + "\n[KeyMap]\nPause = F5\n";
    struct Case {
        const char *what;
        PlatformFileFaults faults;
        bool read_only;
        const char *said;
    } cases[] = {
        {"a full disk at the second file", {.write_limit = 100}, false,
         "Could not save to config.local.ini (No space left on device); the old key is kept."},
        {"the second file marked read-only", {}, true,
         "Could not save to config.local.ini (Permission denied); the old key is kept."},
        // Every temporary file is ready and the first file is already in place when the second fails.
        {"the rename of the second file fails", {.rename_fail_at = 1}, false,
         "Could not save to config.local.ini (Input/output error); the old key is kept."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write("config.ini", config);
        write("config.local.ini", local);
        if (c.read_only) {
            ASSERT_EQ(chmod(path("config.local.ini").c_str(), 0444), 0);
        }
        launcher_binds_load_hotkeys(&m());
        ASSERT_STREQ(m().hotkey_labels[2], "P, F5") << "the game binds both lines";
        platform_files_set_faults(&c.faults);
        testing::internal::CaptureStderr();
        launcher_binds_set_hotkey(&m(), 2, SDLK_Q, SDL_KMOD_LSHIFT);
        const std::string err = testing::internal::GetCapturedStderr();
        platform_files_set_faults(nullptr);
        EXPECT_EQ(read("config.ini"), config);
        EXPECT_EQ(read("config.local.ini"), local);
        EXPECT_STREQ(m().hotkey_labels[2], "P, F5");
        EXPECT_EQ(std::string(m().hotkey_save_error), c.said);
        EXPECT_NE(err.find(" to config.local.ini ("), std::string::npos) << err;
        std::filesystem::remove(path("config.local.ini"));
    }

    std::filesystem::create_directories(path("synced"));
    write("synced/local.ini", local);
    write("synced/config.ini", config);
    std::filesystem::remove(path("config.ini"));
    std::filesystem::create_symlink("synced/config.ini", path("config.ini"));
    std::filesystem::create_symlink(path("synced/local.ini"), path("config.local.ini"));
    launcher_binds_set_hotkey(&m(), 2, SDLK_Q, SDL_KMOD_LSHIFT);
    EXPECT_STREQ(m().hotkey_save_error, "");
    EXPECT_STREQ(m().hotkey_labels[2], "Shift+Q");
    EXPECT_EQ(read("synced/config.ini"), "[KeyMap]\nPause = Shift+Q\n");
    EXPECT_NE(read("synced/local.ini").find("Pause = Shift+Q\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_symlink(path("config.ini")));
    EXPECT_TRUE(std::filesystem::is_symlink(path("config.local.ini")));
    std::filesystem::remove(path("config.local.ini"));
}

TEST_F(ConfigReaders, AHotkeyInARepeatedKeyMap)
{
    write("config.ini", "[KeyMap]\nPause = P\n[Sound]\nVolume = 5\n[keymap]\nPause = O\n");
    launcher_binds_set_hotkey(&m(), 2, SDLK_Q, SDL_KMOD_LSHIFT);
    launcher_binds_load_hotkeys(&m());
    EXPECT_STREQ(m().hotkey_labels[2], "Shift+Q");
    host_read();
    EXPECT_EQ(FindCmdForSdlKey(SDLK_Q, SDL_KMOD_LSHIFT), kCmdPause);
    EXPECT_NE(FindCmdForSdlKey(SDLK_O, 0), kCmdPause);
    EXPECT_NE(FindCmdForSdlKey(SDLK_P, 0), kCmdPause) << "the host binds the keys of every line of a hotkey";
}

TEST_F(ConfigReaders, APadLayoutInARepeatedGamepadMap)
{
    write("config.ini", "[GamepadMap]\nControls = DpadUp\n\n[GamepadMap]\nControls = DpadDown\n");
    char names[kSnesGamepadSlots][kSnesGamepadNameSize];
    snes_gamepad_read_config_order(0, names);
    std::strcpy(names[0], "Guide");
    ASSERT_TRUE(snes_gamepad_write_config_order(0, names));
    snes_gamepad_read_config_order(0, names);
    EXPECT_STREQ(names[0], "Guide");
    host_read();
    EXPECT_EQ(FindCmdForGamepadButton(kPadGuide, 0), kKeyNameId[ConfigKeyGroupIndex("Controls")].first_command);
    EXPECT_EQ(FindCmdForGamepadButton(kPadDpadUp, 0), 0) << "the host binds the buttons of every Controls line";
}

TEST_F(ConfigReaders, TextSettingsThatWouldNotReadBackAreRefusedWhereEntered)
{
    write("config.ini", "[Graphics]\nShader = old.glslp\n");
    m().shader_offered = 1;
    lm_copy_text(m().settings.shader_path, sizeof m().settings.shader_path, "old.glslp");
    for (const char *path : {"Shaders #2/crt.glslp", " crt.glslp", "crt.glslp\t"}) {
        launcher_model_set_shader_path(&m(), path);
        EXPECT_STREQ(m().settings.shader_path, "old.glslp") << path;
        const std::string note = launcher_model_entry_note(&m(), kEntryShader);
        EXPECT_NE(note.find("Shader not changed"), std::string::npos) << note;
        EXPECT_NE(note.find(path), std::string::npos) << note;
        EXPECT_STREQ(launcher_model_entry_note(&m(), kEntryHotkey), "") << "shown only where it was entered";
    }
    launcher_model_set_msu1_dir(&m(), "/music #1");
    EXPECT_STREQ(m().settings.msu1_dir, "");
    EXPECT_NE(std::string(launcher_model_entry_note(&m(), kEntryMsu1Folder)).find("/music #1"), std::string::npos);

    launcher_model_set_shader_path(&m(), "Shaders 2/crt; v2.glslp");
    EXPECT_STREQ(launcher_model_entry_note(&m(), kEntryShader), "") << "a path taken clears the note";
    save([&](LauncherSettings &s) { std::strcpy(s.shader_path, m().settings.shader_path); });
    EXPECT_STREQ(bridge().shader_path, "Shaders 2/crt; v2.glslp");
    host_read();
    ASSERT_NE(g_config.Shader, nullptr);
    EXPECT_STREQ(g_config.Shader, "Shaders 2/crt; v2.glslp");

    // The writer itself never writes what would come back otherwise, and leaves the file as it was.
    const std::string file = read("config.ini");
    EXPECT_FALSE(launcher_ini_kv_write(config_.c_str(), "Graphics", "Shader", "a #b"));
    EXPECT_EQ(read("config.ini"), file);
}

TEST_F(ConfigReaders, PadGuidsAreKeptWholeOrRefused)
{
    const std::string too_long(40, 'a');
    const int32_t source = m().settings.player_source[0];
    for (const char *guid : {"03ab#cd", " 03abcd", too_long.c_str()}) {
        on_pad(0, guid);
        EXPECT_EQ(m().settings.player_source[0], source) << guid;
        EXPECT_STREQ(m().settings.player_guid[0], "") << guid;
        EXPECT_NE(std::string(launcher_model_entry_note(&m(), kEntryBinding)).find("Gamepad not changed"),
                  std::string::npos);
    }

    // A "]" in the GUID: its profile section is found again, so each save changes the one section.
    const char guid[] = "03ab]cd";
    on_pad(0, guid, "Stick");
    ASSERT_STREQ(m().settings.player_guid[0], guid);
    launcher_binds_save_snes_gamepad(&m(), 1);
    std::strcpy(m().pad_name[0], "Left Stick");
    launcher_binds_save_snes_gamepad(&m(), 1);
    const std::string file = read("config.ini");
    EXPECT_EQ(file.find("[Controller.03ab]cd]"), file.rfind("[Controller.03ab]cd]")) << file;
    char name[64];
    ASSERT_EQ(snes_profile_get(guid, "Name", name, sizeof name), 1);
    EXPECT_STREQ(name, "Left Stick");
    EXPECT_EQ(host_read().find("Invalid .ini section"), std::string::npos);

    save([&](LauncherSettings &s) { std::strcpy(s.player_guid[0], guid); });
    EXPECT_STREQ(bridge().player_guid[0], guid);

    launcher_binds_rename_snes_gamepad(&m(), 1, "Pad #2");
    EXPECT_STREQ(m().pad_name[0], "Left Stick");
    EXPECT_NE(std::string(launcher_model_entry_note(&m(), kEntryBinding)).find("Pad #2"), std::string::npos);
    ASSERT_EQ(snes_profile_get(guid, "Name", name, sizeof name), 1);
    EXPECT_STREQ(name, "Left Stick");
}

TEST_F(ConfigReaders, HotkeysThatWouldNotReadBackAreRefused)
{
    const std::string old = "[KeyMap]\nFullscreen = Alt+Return\n";
    struct Case {
        const char *what;
        uint32_t key;
        const char *shown;  // in the note; null: a key SDL has no name for
    } cases[] = {
        {"the key SDL names #", SDLK_HASH, "#"},
        {"the comma key, which the host reads as a list", SDLK_COMMA, ","},
        {"a key SDL has no name for", SDL_SCANCODE_TO_KEYCODE(400), nullptr},
    };
    for (const Case &c : cases) {
        write("config.ini", old);
        launcher_binds_load_hotkeys(&m());
        launcher_binds_set_hotkey(&m(), 0, c.key, 0);
        EXPECT_EQ(read("config.ini"), old) << c.what;
        EXPECT_STREQ(m().hotkey_labels[0], "Alt+Return") << c.what;
        const std::string note = launcher_model_entry_note(&m(), kEntryHotkey);
        EXPECT_EQ(note.rfind("Fullscreen not changed", 0), 0u) << note;
        EXPECT_NE(note.find(c.shown ? c.shown : "no name"), std::string::npos) << note;
    }
    launcher_binds_set_hotkey(&m(), 0, SDLK_F, SDL_KMOD_LCTRL);
    EXPECT_STREQ(launcher_model_entry_note(&m(), kEntryHotkey), "");
    EXPECT_STREQ(m().hotkey_labels[0], "Ctrl+F");
}

// A hotkey set in two files whose second file's rename fails after the first took the change: where the
// first can be put back (an exchange of names), both files are as they were and the card keeps the old
// keys; where the system only renames, the first keeps the new key, and the card says which file has it
// and which does not and shows the keys the game now reads from both.
TEST_F(ConfigReaders, AHotkeyChangeThatCouldNotBeTakenBackSaysWhichFilesHaveIt)
{
    const std::string config = "[KeyMap]\nPause = P\n";
    const std::string local = "[KeyMap]\nPause = F5\n";
    struct Case {
        const char *what;
        PlatformFileFaults faults;
        std::string config_after;
        const char *label;
        const char *said;
    } cases[] = {
        {"taken back",
         {.rename_fail_at = 1},
         config,
         "P, F5",
         "Could not save to config.local.ini (Input/output error); the old key is kept."},
        {"renames only",
         {.rename_fail_at = 1, .no_exchange = true},
         "[KeyMap]\nPause = Shift+Q\n",
         "Shift+Q, F5",
         "Could not save to config.local.ini (Input/output error); only part of the change was made: config.ini "
         "has it, config.local.ini does not."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write("config.ini", config);
        write("config.local.ini", local);
        launcher_binds_load_hotkeys(&m());
        ASSERT_STREQ(m().hotkey_labels[2], "P, F5");
        platform_files_set_faults(&c.faults);
        testing::internal::CaptureStderr();
        launcher_binds_set_hotkey(&m(), 2, SDLK_Q, SDL_KMOD_LSHIFT);
        const std::string err = testing::internal::GetCapturedStderr();
        platform_files_set_faults(nullptr);
        EXPECT_EQ(read("config.ini"), c.config_after);
        EXPECT_EQ(read("config.local.ini"), local);
        EXPECT_STREQ(m().hotkey_labels[2], c.label);
        EXPECT_EQ(std::string(m().hotkey_save_error), c.said) << err;
        EXPECT_EQ(testsupport::file_names(root_),
                  (std::vector<std::string>{"config.ini", "config.local.ini", "keybinds.ini"}))
            << "no temporary file is left";
    }
    std::filesystem::remove(path("config.local.ini"));
}

}  // namespace
