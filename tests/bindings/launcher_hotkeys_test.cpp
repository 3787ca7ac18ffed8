// The launcher hotkeys with a real config.ini in a temporary directory: chords written from SDL3 key codes
// and modifier bits and shown back, a table of [KeyMap] files read into the labels, a write that fails
// keeping the old file, and the host's own key-map reader taking what the launcher wrote.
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
        "OpenLauncher = " + std::string(40, 'x') + "\r\n");
    launcher_binds_load_hotkeys(model_.get());
    const char *expected[kLauncherHotkeyCount] = {
        "Alt+Return",   // 0 Fullscreen: its line stands in [Sound]
        "Ctrl+T",       // 1 Reset: the last line wins
        "Shift+F1",     // 2 Pause: key in another case, value without its comment
        "P",            // 3 default
        "(unbound)",    // 4 Turbo
        "(unbound)",    // 5 WindowBigger: empty value
        "",             // 6 WindowSmaller: no default
        "Keypad +", "Keypad -", "F", "R",
        "", "", "",     // 11-13 the solar hotkeys
        "(unbound)",    // 14 Rewind = none
        "F6, F5",       // 15 a list shows as written
        "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",  // 16: any [KeyMap] section, cut to 31
        "F9",
    };
    for (int32_t i = 0; i < kLauncherHotkeyCount; i++)
        EXPECT_STREQ(model_->hotkey_labels[i], expected[i]) << kHotkeyKey[i];
}

TEST_F(Hotkeys, NoConfigIniShowsTheDefaults)
{
    std::memset(model_->hotkey_labels, 'z', sizeof model_->hotkey_labels);
    for (bool unreadable : {false, true}) {
        if (unreadable)
            fs::create_directory(ini());
        launcher_binds_load_hotkeys(model_.get());
        for (int32_t i = 0; i < kLauncherHotkeyCount; i++)
            EXPECT_STREQ(model_->hotkey_labels[i], kHotkeyDef[i]) << i;
    }
    EXPECT_STREQ(model_->hotkey_labels[0], "Alt+Return");
    EXPECT_STREQ(model_->hotkey_labels[12], "");
}

// The game's keys that the hotkey list leaves out (the slot keys, widescreen, screenshot) are read from
// [KeyMap] too: a Load or Save element per slot, the game's defaults for a command config.ini does not name.
TEST_F(Hotkeys, TheGamesOtherKeysFromConfigIni)
{
    struct Case {
        const char *what;
        std::string keymap;
        std::vector<std::pair<int32_t, const char *>> keys;  // every key the launcher then knows
    } cases[] = {
        {"no lines: the game's defaults", "Fullscreen = F11\n",
         {{0, "F1"}, {1, "F2"}, {2, "F3"}, {3, "F4"}, {4, "F5"}, {5, "F6"}, {6, "F7"}, {7, "F8"}, {8, "F9"},
          {9, "F10"}, {20, "Shift+F1"}, {21, "Shift+F2"}, {22, "Shift+F3"}, {23, "Shift+F4"}, {24, "Shift+F5"},
          {25, "Shift+F6"}, {26, "Shift+F7"}, {27, "Shift+F8"}, {28, "Shift+F9"}, {29, "Shift+F10"}, {40, "Alt+W"}}},
        {"positions, gaps and lists",
         "Load = F1,,None,  Ctrl+F4,F5 ,(unbound),Keypad 7\nsave =\nToggleWidescreen = none\n"
         "Screenshot = F12, Ctrl+S\n",
         {{0, "F1"}, {3, "Ctrl+F4"}, {4, "F5 "}, {6, "Keypad 7"}, {41, "F12, Ctrl+S"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::write_text(ini(), "[KeyMap]\n" + c.keymap);
        std::memset(model_->program_keys, 'z', sizeof model_->program_keys);
        launcher_binds_load_hotkeys(model_.get());
        for (int32_t i = 0; i < kLauncherProgramKeys; i++) {
            const char *expected = "";
            for (const auto &[index, chord] : c.keys)
                if (index == i)
                    expected = chord;
            EXPECT_STREQ(model_->program_keys[i], expected) << i;
        }
    }
    // The host binds the same keys to the same slots.
    bindtest::HostConfigReader host;
    testing::internal::CaptureStderr();
    ParseConfigFile(ini().c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(FindCmdForSdlKey(SDLK_F1, 0), kCmdLoad + 0);
    EXPECT_EQ(FindCmdForSdlKey(SDLK_F4, SDL_KMOD_LCTRL), kCmdLoad + 3);
    EXPECT_EQ(FindCmdForSdlKey(SDLK_F5, 0), kCmdNull) << "\"F5 \" names no key";
    EXPECT_EQ(FindCmdForSdlKey(SDLK_KP_7, 0), kCmdLoad + 6);
    EXPECT_EQ(FindCmdForSdlKey(SDLK_F12, 0), kCmdScreenshot);
    EXPECT_EQ(FindCmdForSdlKey(SDLK_S, SDL_KMOD_LCTRL), kCmdScreenshot);
    EXPECT_EQ(FindCmdForSdlKey(SDLK_F1, SDL_KMOD_LSHIFT), kCmdNull) << "an empty Save line binds no slot";

    char name[32];
    const std::pair<int32_t, const char *> names[] = {{0, "Load slot 1"},  {19, "Load slot 20"},
                                                       {24, "Save slot 5"}, {40, "Toggle widescreen"},
                                                       {41, "Screenshot"},  {42, ""}};
    for (const auto &[index, text] : names) {
        launcher_binds_program_key_name(index, name, sizeof name);
        EXPECT_STREQ(name, text) << index;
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

}  // namespace
