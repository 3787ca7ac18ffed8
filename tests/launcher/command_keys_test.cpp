// The game's command keys as the launcher reads them (command_keys_read over real files in a temporary
// directory) against the game itself: the host's configuration reader and key map, built as start-up builds
// it and again by the reload that follows a launcher run, looked up for every key code and modifier. Also
// which bindings of a shared key are in force, the default key sets, and the texts of key codes.
#include "launcher/command_keys.h"

#include "host/keymap.h"
#include "host/qrv_config.h"
#include "support/test_support.h"
#include "tests/bindings/host_config_reader.h"

#include <SDL3/SDL_keycode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class CommandKeys : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(saved_); }
    void files(const std::string &config, const std::string &local)
    {
        testsupport::write_text(dir_ / "config.ini", config);
        if (local.empty())
            fs::remove(dir_ / "config.local.ini");
        else
            testsupport::write_text(dir_ / "config.local.ini", local);
    }
    testsupport::TempDir dir_;
    fs::path saved_;
};

// Every key code the game can look up (each keycode form with each set of modifiers), where the launcher's
// reading and the host's key map disagree; empty when they agree.
std::string disagreements(const std::vector<CommandKey> &reading)
{
    std::ostringstream out;
    for (uint32_t code = 0; code < 0x2000; code++) {
        const uint32_t keycode = command_keys_keycode(static_cast<uint16_t>(code));
        const uint16_t mods = static_cast<uint16_t>(((code & kKeyCodeCtrl) ? SDL_KMOD_LCTRL : 0) |
                                                    ((code & kKeyCodeShift) ? SDL_KMOD_RSHIFT : 0) |
                                                    ((code & kKeyCodeAlt) ? SDL_KMOD_LALT : 0));
        const uint16_t game = FindCmdForSdlKey(keycode, mods);
        const uint16_t launcher = command_keys_command_of(reading, command_keys_event_code(keycode, mods));
        if (game != launcher)
            out << std::hex << "code 0x" << code << ": game " << std::dec << game << ", launcher " << launcher << "\n";
    }
    return out.str();
}

// The launcher's reading is the game's key map, file for file: config.ini with its includes and
// config.local.ini, every [KeyMap] line adding up, the defaults of the groups no line names (with the
// game's default set), the substitutions and the duplicate rule. The game's map is checked as start-up
// builds it and as the reload after a launcher run rebuilds it.
TEST_F(CommandKeys, TheReadingIsTheGamesKeyMap)
{
    const std::string generated = kDefaultConfigIniContent;
    struct Case {
        const char *what;
        std::string config, local;
        CommandKeySet set;
    } cases[] = {
        {"no files: every default", "", "", {false, false}},
        {"the generated file and a local Load line", generated, "[KeyMap]\nLoad = F5\n", {false, false}},
        {"a file without [KeyMap]", "[Graphics]\nWindowScale = 2\n", "", {true, true}},
        {"lines add up in every [KeyMap] section",
         "[KeyMap]\nReset = Ctrl+R\nPause = F3\n[Sound]\nVolume = 5\nPause = F4\n[keymap]\nreset = Ctrl+T\n"
         "Load = F1, F2, F3\n",
         "", {false, false}},
        {"a group only config.local.ini names has no defaults", "[KeyMap]\nLoad = F1\n",
         "[KeyMap]\nPause = F3\nPauseDimmed = Shift+P\n", {false, false}},
        {"hotkeys only config.local.ini names: moved, unbound, on another group's default key",
         "[Graphics]\nWindowScale = 2\n", "[KeyMap]\nFullscreen = Ctrl+P\nWindowBigger = None\nPause = Ctrl+R\n",
         {false, false}},
        {"config.local.ini's lines after the config file's and before the defaults", "[KeyMap]\nReset = F9\n",
         "[KeyMap]\nScreenshot = F9, F1\nLoad = None\nSaveStateMenu = None\nRewind = F11, F7\n", {true, true}},
        {"includes, here and in the local file",
         "[KeyMap]\nReset = Ctrl+Q\n!include keys.ini\n", "!include local-keys.ini\n", {false, false}},
        {"the save-state-menu set moves old slot keys", "[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10\n", "",
         {true, false}},
        {"the browser and rewind take F11 and F12 from the slots",
         "[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10,F11,F12\n", "", {false, false}},
        {"the old volume keys, Null, unknown names and positions",
         "[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = shift+-, Ctrl+-\nNull = Ctrl+q, F6\nReset = Ctrl+q\n"
         "Save = alt+ctrl+SHIFT+F1, Shift+Nosuchkey, F2 , None, (UNBOUND), , F7\nFullscreen = Alt+Return, F9\n"
         "Controls = a\nLoad = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10,F11,F12,F13,F14,F15,F16,F17,F18,F19,F20,F21\n",
         "", {false, true}},
    };
    testsupport::write_text(dir_ / "keys.ini", "[KeyMap]\nRewind = F2\nReset = Ctrl+W\n");
    testsupport::write_text(dir_ / "local-keys.ini", "[KeyMap]\nScreenshot = F8, F3\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        files(c.config, c.local);
        const std::vector<CommandKey> reading = command_keys_read(nullptr, c.set);

        bindtest::HostConfigReader host;
        if (c.set.state_menu)
            ConfigUseStateMenuDefaults();
        if (c.set.ingame_launcher)
            ConfigUseInGameLauncherDefaults();
        testing::internal::CaptureStderr();
        ParseConfigFile(nullptr);
        if (!c.local.empty())
            ParseConfigFile("config.local.ini");
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(disagreements(reading), "") << "at start-up";

        testing::internal::CaptureStderr();
        ConfigReloadKeyMap(nullptr);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(disagreements(reading), "") << "after a reload";
    }
}

// A key two commands name runs one of them; the reading keeps both bindings and says which is in force, so
// the launcher can tell what the game does with the key. The reading also takes the config path it is given.
TEST_F(CommandKeys, SharedKeysSayWhichBindingIsInForce)
{
    fs::create_directory(dir_ / "mine");
    testsupport::write_text(dir_ / "mine" / "game.ini",
                            "[KeyMap]\nPause = F3\nLoad = F1, F2, F3\nReset = F1, F3\n[Graphics]\n");
    files("", "[KeyMap]\nPauseDimmed = F3\n");
    const std::vector<CommandKey> keys = command_keys_read((dir_ / "mine" / "game.ini").c_str(), {false, false});
    struct Want {
        uint16_t code, command;
        bool by_default, in_force;
    } wanted[] = {
        {0x23C, kCmdPause, false, true},          // F3: the first binding keeps it
        {0x23A, kCmdLoad + 0, false, true},       // F1
        {0x23B, kCmdLoad + 1, false, true},       // F2
        {0x23C, kCmdLoad + 2, false, false},      // F3 again: slot 2 does not get it
        {0x23C, kCmdReset, false, false},
        {0x244, kCmdSaveStateMenu, true, true},   // F11, a default
        {0x23C, kCmdPauseDimmed, false, false},   // config.local.ini's line, read last
    };
    for (const Want &w : wanted) {
        bool found = false;
        for (const CommandKey &k : keys) {
            if (k.code != w.code || k.command != w.command)
                continue;
            found = true;
            EXPECT_EQ(k.by_default != 0, w.by_default) << w.command;
            EXPECT_EQ(k.in_force != 0, w.in_force) << w.command;
        }
        EXPECT_TRUE(found) << "code 0x" << std::hex << w.code << " command " << std::dec << w.command;
    }
    size_t f3 = 0;
    for (const CommandKey &k : keys)
        f3 += k.code == 0x23C && k.command == kCmdPause;
    EXPECT_EQ(f3, 1u) << "a binding that changes nothing is listed once";
    EXPECT_EQ(command_keys_command_of(keys, 0x23C), kCmdPause);
    EXPECT_EQ(command_keys_command_of(keys, 0x23A), kCmdLoad + 0) << "Reset's F1 came after the slot's";
    EXPECT_EQ(command_keys_command_of(keys, 0), kCmdNull);

    // The browser takes a slot's key over: the slot's binding is no longer in force.
    files("[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10,F11\n", "");
    for (const CommandKey &k : command_keys_read(nullptr, {false, false}))
        if (k.code == 0x244)
            EXPECT_EQ(k.in_force != 0, k.command == kCmdSaveStateMenu) << k.command;
}

TEST(CommandKeyTexts, CodesAndChords)
{
    struct Case {
        uint32_t keycode;
        uint16_t sdl_mods;
        uint16_t code;
        const char *chord;
    } cases[] = {
        {SDLK_F1, SDL_KMOD_LSHIFT, 0xA3A, "Shift+F1"},
        {SDLK_RETURN, SDL_KMOD_RALT, 0x40D, "Alt+Return"},
        {SDLK_P, SDL_KMOD_NONE, 0x070, "P"},
        {SDLK_L, SDL_KMOD_LCTRL | SDL_KMOD_CAPS | SDL_KMOD_NUM, 0x106C, "Ctrl+L"},
        {SDLK_U, SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_SHIFT, 0x1C75, "Ctrl+Alt+Shift+U"},
        {SDLK_KP_PLUS, SDL_KMOD_NONE, 0x257, "Keypad +"},
        {SDLK_RSHIFT, SDL_KMOD_RSHIFT, 0x2E5, "Right Shift"},  // a modifier key's own bit does not count
        {SDLK_LCTRL, SDL_KMOD_LCTRL | SDL_KMOD_LSHIFT, 0xAE0, "Shift+Left Ctrl"},
        {SDLK_P | SDLK_EXTENDED_MASK, SDL_KMOD_NONE, 0, nullptr},  // bits the game never looks up
        {0x20AC, SDL_KMOD_NONE, 0, nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(command_keys_event_code(c.keycode, c.sdl_mods), c.code) << std::hex << c.keycode;
        if (c.chord)
            EXPECT_EQ(command_keys_chord_text(c.code), c.chord);
    }
}

}  // namespace
