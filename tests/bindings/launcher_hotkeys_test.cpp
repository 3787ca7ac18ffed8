// The launcher hotkeys with a real config.ini in a temporary directory: chords written from SDL3 key codes
// and modifier bits and shown back, [KeyMap] files read into the labels as the game reads them (with its
// default keys), the whole reading kept in the model, a write that fails keeping the old file, and the
// host's own key-map reader taking what the launcher wrote.
#include "bindings/launcher_binds.h"

#include "host_config_reader.h"
#include "platform/platform_files.h"
#include "support/test_support.h"

#include <SDL3/SDL_keycode.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Hotkeys : public testing::Test {
protected:
    void SetUp() override { launcher_binds_keep_config_path(ini().c_str()); }
    void TearDown() override
    {
        launcher_binds_keep_config_path(nullptr);
        platform_files_set_faults(nullptr);
    }
    fs::path ini() const { return dir_ / "config.ini"; }
    testsupport::TempDir dir_;
    std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
};

TEST_F(Hotkeys, ChordsAreWrittenAndShown)
{
    testsupport::write_text(ini(), "[General]\nAutosave = 1\n\n[KeyMap]\nOpenLauncher = F2\n");
    launcher_binds_set_hotkey(model_.get(), 16, SDLK_L, SDL_KMOD_LCTRL);
    EXPECT_STREQ(model_->hotkey_labels[16], "Ctrl+L");
    EXPECT_EQ(testsupport::read_text(ini()), "[General]\nAutosave = 1\n\n[KeyMap]\nOpenLauncher = Ctrl+L\n");

    struct Case {
        int32_t index;
        uint32_t key;
        uint16_t modifiers;
        const char *chord;  // as written and shown
    } cases[] = {
        {5, SDLK_U, SDL_KMOD_RSHIFT | SDL_KMOD_RALT | SDL_KMOD_RCTRL, "Ctrl+Alt+Shift+U"},
        {6, SDLK_KP_2, SDL_KMOD_LALT | SDL_KMOD_LSHIFT | SDL_KMOD_CAPS | SDL_KMOD_NUM, "Alt+Shift+Keypad 2"},
        {7, SDLK_KP_PLUS, SDL_KMOD_NONE, "Keypad +"},
        {14, SDLK_F8, SDL_KMOD_LGUI, "F8"},  // other modifier bits are not part of a chord
    };
    for (const Case &c : cases) {
        launcher_binds_set_hotkey(model_.get(), c.index, c.key, c.modifiers);
        EXPECT_STREQ(model_->hotkey_labels[c.index], c.chord);
        const std::string line = std::string(kHotkeyKey[c.index]) + " = " + c.chord + "\n";
        EXPECT_NE(testsupport::read_text(ini()).find(line), std::string::npos) << c.chord;
    }

    launcher_binds_set_hotkey(model_.get(), 0, 0, SDL_KMOD_LCTRL);  // no key: cleared, modifiers dropped
    EXPECT_STREQ(model_->hotkey_labels[0], "(unbound)");
    EXPECT_NE(testsupport::read_text(ini()).find("\nFullscreen = None\n"), std::string::npos);

    const std::string before = testsupport::read_text(ini());
    launcher_binds_set_hotkey(model_.get(), 18, SDLK_A, 0);
    launcher_binds_set_hotkey(model_.get(), -1, SDLK_A, 0);
    launcher_binds_set_hotkey(nullptr, 1, SDLK_A, 0);
    EXPECT_EQ(testsupport::read_text(ini()), before);
}

// The labels are the game's reading of [KeyMap]: every line of a hotkey adds its keys, in any [KeyMap]
// section and letter case; a hotkey no line names shows the game's default keys.
TEST_F(Hotkeys, LabelsFromConfigIni)
{
    testsupport::write_text(ini(),
        "# top\r\n"
        "[KeyMap]\r\n"
        "Rewind = none\r\n"
        "  pause\t=  Shift+F1   # a note\r\n"
        "WindowBigger =\r\n"
        "SaveStateMenu = F6, F5\r\n"
        "Turbo = (UNBOUND)\r\n"
        "Reset = Ctrl+R\r\n"
        "ResetNow = Ctrl+Q\r\n"
        "Reset = Ctrl+T\r\n"
        "[Sound]\r\n"
        "Fullscreen = F11\r\n"
        "[keymap]\r\n"
        "OpenLauncher = " + std::string(40, 'x') + "\r\n"
        "TurboToggle = F2\r\n"
        "TurboToggle = F3\r\n");
    launcher_binds_load_hotkeys(model_.get());
    const char *expected[kLauncherHotkeyCount] = {
        "Alt+Return",      // 0 Fullscreen: its line stands in [Sound], so the game's default
        "Ctrl+R, Ctrl+T",  // 1 Reset: both lines bind
        "Shift+F1",        // 2 Pause: key in another case, value without its comment (save slot 1's default
                           //   Shift+F1, added after the lines, does not take it)
        "P",               // 3 default
        "(unbound)",       // 4 Turbo
        "(unbound)",       // 5 WindowBigger: named with an empty value, so no default
        "Ctrl+Down",       // 6 WindowSmaller: the game's default
        "Keypad +", "Keypad -", "F", "R",
        "", "", "",        // 11-13 the solar hotkeys, which the game does not read
        "(unbound)",       // 14 Rewind = none
        "F6, F5",          // 15 a list: each key
        "(unbound)",       // 16 OpenLauncher: a name that is no key binds nothing
        "F3",              // 17 TurboToggle, which the game does not read: its last line as written
    };
    for (int32_t i = 0; i < kLauncherHotkeyCount; i++)
        EXPECT_STREQ(model_->hotkey_labels[i], expected[i]) << kHotkeyKey[i];
}

// Without a [KeyMap] line the hotkeys show the game's own default keys, in the default set of the game the
// launcher opens for (the save-state-menu keys, the in-game launcher's Ctrl+L).
TEST_F(Hotkeys, NoConfigIniShowsTheGamesDefaults)
{
    struct Case {
        const char *what;
        bool state_menu, ingame_launcher;
        const char *window_bigger, *window_smaller, *rewind, *state_menu_key, *open_launcher;
    } cases[] = {
        {"plain", false, false, "Ctrl+Up", "Ctrl+Down", "F12", "F11", "(unbound)"},
        {"save-state-menu keys", true, false, "Ctrl+Up", "Ctrl+Down", "F8", "F7", "(unbound)"},
        {"in-game launcher", false, true, "Ctrl+Up", "Ctrl+Down", "F12", "F11", "Ctrl+L"},
    };
    for (const Case &c : cases) {
        for (bool unreadable : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (unreadable ? ", config.ini unreadable" : ""));
            if (unreadable)
                fs::create_directory(ini());
            std::memset(model_->hotkey_labels, 'z', sizeof model_->hotkey_labels);
            model_->state_menu_keys = c.state_menu;
            model_->in_game_launcher = c.ingame_launcher;
            launcher_binds_load_hotkeys(model_.get());
            const char *expected[kLauncherHotkeyCount] = {
                "Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", c.window_bigger, c.window_smaller, "Keypad +",
                "Keypad -", "F", "R", "", "", "", c.rewind, c.state_menu_key, c.open_launcher, "F9",
            };
            for (int32_t i = 0; i < kLauncherHotkeyCount; i++)
                EXPECT_STREQ(model_->hotkey_labels[i], expected[i]) << kHotkeyKey[i];
            if (unreadable)
                fs::remove(ini());
        }
    }
}

// The model keeps the game's whole reading: the keys the hotkey list leaves out (the slot keys, widescreen,
// screenshot) too, with the game's default set, and a name for every command.
TEST_F(Hotkeys, TheModelKeepsTheGamesWholeReading)
{
    testsupport::write_text(ini(), "[KeyMap]\n"
                                   "Load = F1,,None,  Ctrl+F4,F5 ,(unbound),Keypad 7\nsave =\n"
                                   "ToggleWidescreen = none\nScreenshot = F12, Ctrl+S\n");
    struct Lookup {
        uint32_t key;
        uint16_t mods;
        uint16_t command;
    };
    auto expect = [&](const std::vector<Lookup> &lookups) {
        const std::vector<CommandKey> keys(model_->game_keys, model_->game_keys + model_->game_key_count);
        for (const Lookup &l : lookups)
            EXPECT_EQ(command_keys_command_of(keys, command_keys_event_code(l.key, l.mods)), l.command)
                << SDL_GetKeyName(l.key) << " mods 0x" << std::hex << l.mods;
    };
    launcher_binds_load_hotkeys(model_.get());
    expect({{SDLK_F1, 0, kCmdLoad + 0},
            {SDLK_F4, SDL_KMOD_RCTRL, kCmdLoad + 3},
            {SDLK_F5, 0, kCmdNull},  // "F5 " names no key
            {SDLK_KP_7, 0, kCmdLoad + 6},
            {SDLK_F12, 0, kCmdScreenshot},  // before rewind's default F12
            {SDLK_S, SDL_KMOD_LCTRL, kCmdScreenshot},
            {SDLK_F1, SDL_KMOD_LSHIFT, kCmdNull},  // an empty Save line binds no slot
            {SDLK_W, SDL_KMOD_LALT, kCmdNull},
            {SDLK_F11, 0, kCmdSaveStateMenu},
            {SDLK_F7, 0, kCmdNull}});
    model_->state_menu_keys = 1;
    launcher_binds_load_hotkeys(model_.get());
    expect({{SDLK_F7, 0, kCmdSaveStateMenu}, {SDLK_F8, 0, kCmdRewind}, {SDLK_F11, 0, kCmdNull}});

    char name[32];
    const std::pair<uint16_t, const char *> names[] = {
        {kCmdLoad + 0, "Load slot 1"},    {kCmdLoad + 19, "Load slot 20"}, {kCmdSave + 4, "Save slot 5"},
        {kCmdToggleWidescreen, "Toggle widescreen"}, {kCmdScreenshot, "Screenshot"},
        {kCmdPause, "Pause"},             {kCmdSaveStateMenu, "Save states menu"},
        {kCmdControls + 0, "Pad 1 Up"},   {kCmdControlsP2 + 11, "Pad 2 R"},
        {kCmdNull, "Null (no command)"},  {kCmdCount, ""}};
    for (const auto &[command, text] : names) {
        launcher_binds_command_name(command, name, sizeof name);
        EXPECT_STREQ(name, text) << command;
    }
}

// The host takes its hotkeys from config.ini when the game starts, so a chord the file did not take is not
// the one in force: the hotkey keeps its old label and the model says why, until a chord is saved.
TEST_F(Hotkeys, AFailedWriteKeepsTheOldFileAndLabelAndSaysSo)
{
    const std::string old = "[KeyMap]\nPause = P\n";
    struct Case {
        PlatformFileFaults faults;
        const char *reason;
    } cases[] = {{{.read_limit = 0}, "Input/output error"}, {{.write_limit = 4}, "No space left on device"}};
    for (const Case &c : cases) {
        testsupport::write_text(ini(), old);
        launcher_binds_load_hotkeys(model_.get());
        ASSERT_STREQ(model_->hotkey_labels[2], "P");
        platform_files_set_faults(&c.faults);
        testing::internal::CaptureStderr();
        launcher_binds_set_hotkey(model_.get(), 2, SDLK_P, SDL_KMOD_LSHIFT);
        std::string err = testing::internal::GetCapturedStderr();
        platform_files_set_faults(nullptr);
        EXPECT_EQ(err.rfind("[launcher_binds] cannot write Pause = Shift+P to " + ini().string() + " (", 0), 0u)
            << err;
        EXPECT_EQ(testsupport::read_text(ini()), old);
        EXPECT_STREQ(model_->hotkey_labels[2], "P") << c.reason;
        EXPECT_EQ(std::string(model_->hotkey_save_error),
                  std::string("Could not save to config.ini (") + c.reason + "); the old key is kept.");
    }
    launcher_binds_set_hotkey(model_.get(), 2, SDLK_P, SDL_KMOD_LSHIFT);
    EXPECT_STREQ(model_->hotkey_labels[2], "Shift+P");
    EXPECT_STREQ(model_->hotkey_save_error, "") << "a saved chord clears the line";
}

// The host's configuration reader, with its key map, over the [KeyMap] that the launcher wrote.
class HostReadsLauncherHotkeys : public Hotkeys {
protected:
    bindtest::HostConfigReader host_;
};

TEST_F(HostReadsLauncherHotkeys, SameChordsWithoutComplaints)
{
    struct Case {
        int32_t index;
        uint32_t key;
        uint16_t modifiers;
        uint16_t command;
    } cases[] = {
        {0, SDLK_RETURN, SDL_KMOD_LALT, kCmdFullscreen},
        {1, SDLK_T, SDL_KMOD_RCTRL, kCmdReset},
        {2, SDLK_P, SDL_KMOD_LSHIFT, kCmdPause},
        {3, SDLK_O, 0, kCmdPauseDimmed},
        {4, SDLK_TAB, 0, kCmdTurbo},
        {5, SDLK_U, SDL_KMOD_LCTRL | SDL_KMOD_LALT | SDL_KMOD_LSHIFT, kCmdWindowBigger},
        {6, SDLK_KP_2, 0, kCmdWindowSmaller},
        {7, SDLK_KP_PLUS, SDL_KMOD_LCTRL, kCmdVolumeUp},
        {8, SDLK_KP_MINUS, 0, kCmdVolumeDown},
        {10, SDLK_BACKSPACE, SDL_KMOD_LALT, kCmdToggleRenderer},
        {14, SDLK_F8, 0, kCmdRewind},
        {15, SDLK_F7, 0, kCmdSaveStateMenu},
        {16, SDLK_L, SDL_KMOD_LCTRL, kCmdOpenLauncher},
    };
    for (const Case &c : cases)
        launcher_binds_set_hotkey(model_.get(), c.index, c.key, c.modifiers);
    launcher_binds_set_hotkey(model_.get(), 9, 0, 0);  // DisplayPerf = None: bound to nothing

    testing::internal::CaptureStderr();
    ParseConfigFile(ini().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (const Case &c : cases)
        EXPECT_EQ(FindCmdForSdlKey(c.key, c.modifiers), c.command) << model_->hotkey_labels[c.index];
    EXPECT_EQ(FindCmdForSdlKey(SDLK_F, 0), kCmdNull) << "the default F of DisplayPerf is not added";

    // A launcher-only hotkey is a key the host does not know: it says so and reads on.
    launcher_binds_set_hotkey(model_.get(), 17, SDLK_F9, 0);
    KeyMapClear();
    testing::internal::CaptureStderr();
    ParseConfigFile(ini().c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Can't parse 'TurboToggle'"), std::string::npos) << err;
    EXPECT_EQ(err.find("Unknown key"), std::string::npos) << err;
    EXPECT_EQ(err.find("Duplicate key"), std::string::npos) << err;
    EXPECT_EQ(FindCmdForSdlKey(SDLK_L, SDL_KMOD_LCTRL), kCmdOpenLauncher);
}

// A key press as the event pump hands it over: each key code the game can look up (all lie below 0x2000)
// as an SDL key with its modifiers held.
struct Press {
    uint32_t key;
    uint16_t mods;
};
Press press_of(uint16_t code)
{
    return {command_keys_keycode(code), static_cast<uint16_t>(((code & kKeyCodeCtrl) ? SDL_KMOD_LCTRL : 0) |
                                                              ((code & kKeyCodeShift) ? SDL_KMOD_LSHIFT : 0) |
                                                              ((code & kKeyCodeAlt) ? SDL_KMOD_LALT : 0))};
}

// The chords of every key the host's key map runs the command on ("(unbound)" for none): what the card
// must show for a hotkey it changed.
std::string keys_the_game_runs(uint16_t command)
{
    std::string chords;
    for (uint16_t code = 0; code < 0x2000; code++) {
        const Press p = press_of(code);
        if (FindCmdForSdlKey(p.key, p.mods) == command)
            chords += (chords.empty() ? "" : ", ") + command_keys_chord_text(command_keys_event_code(p.key, p.mods));
    }
    return chords.empty() ? "(unbound)" : chords;
}

// Works in a folder for its lifetime (config.local.ini is read from the working directory).
struct InFolder {
    explicit InFolder(const fs::path &folder) : saved(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(saved); }
    fs::path saved;
};

// A hotkey whose only line is in config.local.ini: the card writes its new chord there, and that chord
// replaces the hotkey's default key in the game as a config.ini line would, at start-up and at the reload
// after a launcher run. The card's label, the launcher's reading and the game's key map then agree.
TEST_F(HostReadsLauncherHotkeys, AHotkeyWhoseOnlyLineIsInConfigLocalIni)
{
    const InFolder here(dir_.path());
    const fs::path local = dir_ / "config.local.ini";
    const std::string config = "[Graphics]\nWindowScale = 2\n";
    struct Case {
        const char *what;
        int32_t index;
        const char *line;  // the hotkey's line in config.local.ini
        uint32_t key;      // set on the card (0: unbind)
        uint16_t modifiers;
        const char *written;
        const char *shown;  // on the card, and every key the game then runs the command on
    } cases[] = {
        {"moved", 0, "Fullscreen = Alt+Return", SDLK_P, SDL_KMOD_LCTRL, "Fullscreen = Ctrl+P", "Ctrl+P"},
        {"unbound", 0, "Fullscreen = Alt+Return", 0, 0, "Fullscreen = None", "(unbound)"},
        {"moved onto another hotkey's default key", 5, "WindowBigger = Ctrl+Up", SDLK_R, SDL_KMOD_LCTRL,
         "WindowBigger = Ctrl+R", "Ctrl+R"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::write_text(ini(), config);
        testsupport::write_text(local, std::string("[KeyMap]\n") + c.line + "\n");
        launcher_binds_load_hotkeys(model_.get());
        launcher_binds_set_hotkey(model_.get(), c.index, c.key, c.modifiers);
        EXPECT_EQ(testsupport::read_text(local), std::string("[KeyMap]\n") + c.written + "\n");
        EXPECT_EQ(testsupport::read_text(ini()), config);
        EXPECT_STREQ(model_->hotkey_labels[c.index], c.shown);

        const uint16_t command = kKeyNameId[command_keys_group(kHotkeyKey[c.index])].first_command;
        const std::vector<CommandKey> reading(model_->game_keys, model_->game_keys + model_->game_key_count);
        for (const bool reload : {false, true}) {
            SCOPED_TRACE(reload ? "after the reload" : "at start-up");
            ConfigReset();
            KeyMapClear();
            testing::internal::CaptureStderr();
            if (reload) {
                ConfigReloadKeyMap(ini().c_str());
            } else {
                ParseConfigFile(ini().c_str());
                ParseConfigFile("config.local.ini");
            }
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_EQ(keys_the_game_runs(command), c.shown);
            for (uint16_t code = 0; code < 0x2000; code++) {
                const Press p = press_of(code);
                ASSERT_EQ(command_keys_command_of(reading, command_keys_event_code(p.key, p.mods)),
                          FindCmdForSdlKey(p.key, p.mods))
                    << "the launcher's reading, code 0x" << std::hex << code;
            }
        }
    }
}

}  // namespace
