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
