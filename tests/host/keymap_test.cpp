// Command maps and hotkeys: key codes; [KeyMap]/[GamepadMap] files read through the configuration reader
// (real files in a temporary directory) and looked up the way the event pump does; defaults, duplicates,
// the save-state-menu key set, the map limits, reloads; and HandleCommand on the host's real state,
// with the demo cartridge for the slot commands.
#include "host/keymap.h"

#include "console/snes.h"
#include "host/descriptor.h"
#include "host/host_main.h"
#include "host/present.h"
#include "host/qrv_config.h"
#include "runtime/battery_save.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/snapshot.h"
#include "support/test_support.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Modifier masks as an SDL event reports them; the lookups below also pass the right-hand bits,
// and those find the same bindings these left-hand bits do.
constexpr uint16_t kNone = 0;
constexpr uint16_t kShift = SDL_KMOD_LSHIFT;
constexpr uint16_t kCtrl = SDL_KMOD_LCTRL;
constexpr uint16_t kAlt = SDL_KMOD_LALT;

// Writes the text byte for byte, so the configuration reader sees exactly the test's string, line
// endings included.
void put(const fs::path &path, const std::string &text)
{
    testsupport::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Each test runs with its own temporary directory as the working directory, because
// ParseConfigFile(nullptr) and the reloads read config.ini there, and the tests name
// config.local.ini by a relative path.
class KeyMapFiles : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = fs::current_path();
        fs::current_path(dir_.path());
        // Order matters: configuration and both maps are emptied first, then the sink is installed
        // so that the bindings parsed afterwards reach the key and gamepad maps.
        ConfigReset();
        KeyMapClear();
        GamepadMapClear();
        keymap_install_config_sink();
    }
    void TearDown() override
    {
        // The sink is taken away again so no later test parses into these maps by accident; the
        // working directory is restored last so the next test does not start inside this test's
        // directory.
        ConfigSetBindingSink(nullptr);
        ConfigReset();
        KeyMapClear();
        GamepadMapClear();
        fs::current_path(saved_);
    }
    // Writes config.ini, reads it afresh into empty maps and returns what was printed on stderr.
    std::string read_config(const std::string &text)
    {
        put(dir_ / "config.ini", text);
        testing::internal::CaptureStderr();
        // Null means config.ini in the working directory; stderr is captured because the
        // duplicate, unknown-key and parse reports are printed there.
        ParseConfigFile(nullptr);
        return testing::internal::GetCapturedStderr();
    }
    testsupport::TempDir dir_;
    fs::path saved_;
};

// The expected codes give the packing: the low 9 bits of the keycode, 0x200 when the keycode
// carries SDL's scancode mask, then 0x400 for Alt, 0x800 for Shift and 0x1000 for Ctrl. Worked: F1
// is scancode 58 (0x3A) under the mask, so Shift+F1 is 0x800 | 0x200 | 0x3A = 0xA3A, while P is
// the plain character 0x70 and packs to 0x070.
TEST(KeyCode, ExamplesAndLayout)
{
    EXPECT_EQ(command_keys_code(SDLK_F1, kKeyCodeShift), 0xA3A);
    EXPECT_EQ(command_keys_code(SDLK_RETURN, kKeyCodeAlt), 0x40D);
    EXPECT_EQ(command_keys_code(SDLK_P, 0), 0x070);
    EXPECT_EQ(command_keys_code(SDLK_RSHIFT, 0), 0x2E5);
    EXPECT_EQ(command_keys_code(SDLK_KP_PLUS, 0), 0x257);
    EXPECT_EQ(command_keys_code(SDLK_L, kKeyCodeCtrl), 0x106C);
    EXPECT_EQ(command_keys_code(SDLK_UP, 0), 0x252);
}

// One expected lookup: an SDL keycode, the modifier state as an event gives it, and the command
// that must come back, kCmdNull where nothing is bound.
struct Lookup {
    uint32_t key;
    uint16_t mods;
    uint16_t command;
};

void expect_lookups(const std::vector<Lookup> &table)
{
    // Every row is checked even after a failure; the key's SDL name and the modifiers in hex
    // identify the row that failed.
    for (const Lookup &l : table)
        EXPECT_EQ(FindCmdForSdlKey(l.key, l.mods), l.command)
            << SDL_GetKeyName(l.key) << " mods=0x" << std::hex << l.mods;
}

TEST_F(KeyMapFiles, DefaultConfigGivesTheHostKeys)
{
    // The generated default file must read without a single report on stderr: no unknown key and
    // no duplicate.
    EXPECT_EQ(read_config(kDefaultConfigIniContent), "");
    // The rows show that Shift, Ctrl and Alt must match exactly (Ctrl+Shift+R finds nothing) while
    // Caps, Num and GUI are passed over, and that a bare Return still reaches Start when Alt is
    // not held.
    expect_lookups({
        {SDLK_F1, kShift, kCmdSave + 0},
        {SDLK_F10, SDL_KMOD_RSHIFT, kCmdSave + 9},
        {SDLK_F1, kNone, kCmdLoad + 0},
        {SDLK_F7, kNone, kCmdLoad + 6},
        {SDLK_RETURN, kAlt, kCmdFullscreen},
        {SDLK_RETURN, SDL_KMOD_RALT, kCmdFullscreen},
        {SDLK_RETURN, kNone, kCmdControls + 5},  // Start, from the pad defaults
        {SDLK_R, kCtrl, kCmdReset},
        {SDLK_R, SDL_KMOD_RCTRL, kCmdReset},
        {SDLK_R, kCtrl | kShift, kCmdNull},
        {SDLK_R, kNone, kCmdToggleRenderer},
        {SDLK_P, kShift, kCmdPause},
        {SDLK_P, kNone, kCmdPauseDimmed},
        {SDLK_P, kNone | SDL_KMOD_CAPS | SDL_KMOD_NUM | SDL_KMOD_LGUI, kCmdPauseDimmed},
        {SDLK_TAB, kNone, kCmdTurbo},
        {SDLK_UP, kCtrl, kCmdWindowBigger},
        {SDLK_DOWN, kCtrl, kCmdWindowSmaller},
        {SDLK_KP_PLUS, kNone, kCmdVolumeUp},
        {SDLK_KP_MINUS, kNone, kCmdVolumeDown},
        {SDLK_F, kNone, kCmdDisplayPerf},
        {SDLK_F11, kNone, kCmdSaveStateMenu},
        {SDLK_F12, kNone, kCmdRewind},
        {SDLK_W, kAlt, kCmdToggleWidescreen},  // group not in the file: its default is added
        // Controls is not in the file either: the pad defaults are bound (and the bare modifier key
        // is found without its own Shift bit).
        {SDLK_RSHIFT, SDL_KMOD_RSHIFT, kCmdControls + 4},
        {SDLK_X, kNone, kCmdControls + 6},
        // Keycodes with bits outside the 9 low bits and the scancode bit are never bound.
        {SDLK_P | SDLK_EXTENDED_MASK, kNone, kCmdNull},
        {0x20AC, kNone, kCmdNull},
    });
}

// With no file at all, each command that has a default key must be found under that key; the
// reader's complaint about the missing file is captured and dropped.
TEST_F(KeyMapFiles, NoFileGivesEveryDefault)
{
    testing::internal::CaptureStderr();
    ParseConfigFile("missing.ini");
    testing::internal::GetCapturedStderr();
    for (uint16_t command = 1; command < kCmdCount; command++) {
        uint16_t code = KeyMapDefaultKey(command);
        if (!code)
            continue;
        // Inverts the packing to get back an SDL keycode and modifier state: 0xA3A gives the low
        // bits 0x3A with the scancode mask, which is F1, and Shift.
        uint32_t key = (code & 0x1FF) | ((code & kKeyCodeScancode) ? SDLK_SCANCODE_MASK : 0);
        uint16_t mods = (uint16_t)(((code & kKeyCodeShift) ? kShift : 0) | ((code & kKeyCodeCtrl) ? kCtrl : 0) |
                                   ((code & kKeyCodeAlt) ? kAlt : 0));
        EXPECT_EQ(FindCmdForSdlKey(key, mods), command) << "code 0x" << std::hex << code;
    }
    EXPECT_EQ(KeyMapDefaultKey(kCmdSave + 0), 0xA3A);
    // A zero code means the command has no default key and is skipped by the loop above.
    EXPECT_EQ(KeyMapDefaultKey(kCmdOpenLauncher), 0) << "only with the in-game launcher key set";
    EXPECT_EQ(KeyMapDefaultKey(kCmdControlsP2), 0);
}

// A config.ini of the player's own without a [KeyMap] section (or a short one a --config run wrote) plays
// with the host keys the generated file lists: one set of defaults. Every key, with every modifier set,
// finds the same command either way.
TEST_F(KeyMapFiles, AFileWithoutKeyMapPlaysTheGeneratedFilesKeys)
{
    // Rebuilds all state before each read, as SetUp does, so both files are read from the same
    // empty start.
    auto commands_of = [&](const std::string &text) {
        ConfigReset();
        KeyMapClear();
        GamepadMapClear();
        keymap_install_config_sink();
        read_config(text);
        std::vector<uint16_t> found;
        // 512 low values, each as a character keycode and with the scancode mask, under five
        // modifier sets: 512 × 2 × 5 = 5120 lookups per file, compared position by position below.
        for (uint32_t low = 0; low < 0x200; low++) {
            for (uint32_t key : {low, low | SDLK_SCANCODE_MASK}) {
                for (uint16_t mods : {kNone, kShift, kCtrl, kAlt, (uint16_t)(kCtrl | kShift)})
                    found.push_back(FindCmdForSdlKey(key, mods));
            }
        }
        return found;
    };
    const std::vector<uint16_t> generated = commands_of(kDefaultConfigIniContent);
    // A file with no [KeyMap] section, only an unrelated setting.
    const std::vector<uint16_t> without = commands_of("[Graphics]\nWindowScale = 2\n");
    ASSERT_EQ(generated.size(), without.size());
    for (size_t i = 0; i < generated.size(); i++)
        EXPECT_EQ(without[i], generated[i]) << "lookup " << i;
    // Ctrl 0x1000 | scancode bit 0x200 | 0x52, Up's scancode 82; Down is scancode 81, 0x51.
    EXPECT_EQ(KeyMapDefaultKey(kCmdWindowBigger), 0x1252);  // Ctrl+Up
    EXPECT_EQ(KeyMapDefaultKey(kCmdWindowSmaller), 0x1251); // Ctrl+Down
}

TEST_F(KeyMapFiles, DuplicateKeysReportAndTheFirstWins)
{
    std::string err = read_config("[KeyMap]\nPause = p\nPauseDimmed = P, Shift+F1\nNull = Ctrl+q\n"
                                  "Reset = Ctrl+q, Ctrl+r\n");
    // 'P' clashes with the earlier 'p', so key names are compared without case; the second message
    // quotes the key name without its Ctrl+ prefix.
    EXPECT_EQ(err, "Duplicate key: 'P'\nDuplicate key: 'q'\n");
    expect_lookups({
        {SDLK_P, kNone, kCmdPause},
        {SDLK_F1, kShift, kCmdPauseDimmed},  // before the Save defaults were added, so it keeps the key
        {SDLK_Q, kCtrl, kCmdNull},           // Null reserves the key
        {SDLK_R, kCtrl, kCmdReset},
    });
}

// Positions in a list group count every element, the empty one, "none" and "(UNBOUND)" included,
// which bind nothing; so F5 lands on slot 4, and "F6 " keeps its trailing blank, is no known name
// and leaves slot 5 empty.
TEST_F(KeyMapFiles, ElementsPrefixesAndPositions)
{
    std::string err = read_config("[KeyMap]\n"
                                  "Load = F1, none, (UNBOUND), , F5,F6 ,F7,F8,F9,F10,F11,F12,F13,F14,F15,F16,F17,"
                                  "F18,F19,F20,F21\n"
                                  "Save = alt+ctrl+SHIFT+F1, Shift+Nosuchkey\n"
                                  "Fullscreen = Alt+Return, F9, Ctrl+Alt+f\n"
                                  "Controls = a\n"
                                  "Bogus = x\n");
    EXPECT_NE(err.find("Unknown key: 'Nosuchkey'\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Unknown key: 'F6 '\n"), std::string::npos) << "trailing blanks stay in the name: " << err;
    EXPECT_NE(err.find("Duplicate key: 'F9'\n"), std::string::npos) << err;
    EXPECT_NE(err.find("config.ini:6: Can't parse 'Bogus'"), std::string::npos) << err;
    expect_lookups({
        {SDLK_F1, kNone, kCmdLoad + 0},
        {SDLK_F5, kNone, kCmdLoad + 4},
        {SDLK_F6, kNone, kCmdNull},
        {SDLK_F7, kNone, kCmdLoad + 6},
        {SDLK_F20, kNone, kCmdLoad + 19},
        {SDLK_F21, kNone, kCmdNull},      // past the group's 20 slots
        {SDLK_F1, kShift | kCtrl | kAlt, kCmdSave + 0},
        {SDLK_F2, kShift, kCmdNull},      // Save was given: no defaults for it
        {SDLK_RETURN, kAlt, kCmdFullscreen},
        {SDLK_F, kCtrl | kAlt, kCmdFullscreen},  // a one-command group takes every element
        {SDLK_A, kNone, kCmdControls + 0},
        {SDLK_X, kNone, kCmdNull},        // Controls was given: the pad defaults are not added
        {SDLK_F11, kNone, kCmdSaveStateMenu},  // the overlays take F11/F12 from the slots listed before
        {SDLK_F12, kNone, kCmdRewind},
    });
}

// With the save-state-menu key set chosen before reading, the file's F7 and F8 slot keys move to
// F11 and F12 (slots 6 and 7), so that F7 and F8 go to the menu and rewind; F6, F9 and the rest
// stay where the file put them.
TEST_F(KeyMapFiles, SaveStateMenuKeySetMovesOldSlotKeys)
{
    ConfigUseStateMenuDefaults();
    read_config("[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10\n");
    expect_lookups({
        {SDLK_F6, kNone, kCmdLoad + 5},
        {SDLK_F11, kNone, kCmdLoad + 6},
        {SDLK_F12, kNone, kCmdLoad + 7},
        {SDLK_F9, kNone, kCmdLoad + 8},
        {SDLK_F7, kNone, kCmdSaveStateMenu},
        {SDLK_F8, kNone, kCmdRewind},
    });
    // 0x244 is the scancode bit with F11's scancode 68 (0x44), and 0x240 the same with F7's
    // scancode 64, neither with a modifier.
    EXPECT_EQ(KeyMapDefaultKey(kCmdLoad + 6), 0x244);
    EXPECT_EQ(KeyMapDefaultKey(kCmdSaveStateMenu), 0x240);
}

// The in-game launcher key set adds Ctrl+L even from an empty file; without that set the command
// has no default key at all.
TEST_F(KeyMapFiles, InGameLauncherKeySetBindsCtrlL)
{
    ConfigUseInGameLauncherDefaults();
    read_config("");
    EXPECT_EQ(FindCmdForSdlKey(SDLK_L, kCtrl), kCmdOpenLauncher);
}

// Without the save-state-menu set, F11 and F12 listed as slots 10 and 11 lose to the menu and
// rewind defaults, while F10 keeps slot 9.
TEST_F(KeyMapFiles, SlotKeysGiveWayToTheOverlayDefaults)
{
    read_config("[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10,F11,F12\n");
    expect_lookups({
        {SDLK_F10, kNone, kCmdLoad + 9},
        {SDLK_F11, kNone, kCmdSaveStateMenu},
        {SDLK_F12, kNone, kCmdRewind},
    });
}

// Shift+= and Shift+- are replaced by the keypad keys and the migration is flagged, while Ctrl+-,
// not one of those two, stays bound; no duplicate is reported for the moved keys.
TEST_F(KeyMapFiles, OldVolumeKeysBecomeTheKeypadKeys)
{
    std::string err = read_config("[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-, Ctrl+-\n");
    EXPECT_EQ(err, "");
    EXPECT_TRUE(ConfigKeyMapMigrated());
    expect_lookups({
        {SDLK_KP_PLUS, kNone, kCmdVolumeUp},
        {SDLK_KP_MINUS, kNone, kCmdVolumeDown},
        {SDLK_EQUALS, kShift, kCmdNull},
        {SDLK_MINUS, kShift, kCmdNull},
        {SDLK_MINUS, kCtrl, kCmdVolumeDown},
    });
}

// Reading the local file by name adds its bindings on top of the first read; ConfigReloadKeyMap
// then rebuilds the map from config.ini and config.local.ini, so the bindings of the old
// config.ini are gone.
TEST_F(KeyMapFiles, LocalFileAddsBindingsAndReloadRebuilds)
{
    put(dir_ / "config.local.ini", "[KeyMap]\nScreenshot = F9\n");
    read_config("[KeyMap]\nPause = Shift+p\n");
    testing::internal::CaptureStderr();
    ParseConfigFile("config.local.ini");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "slot 8's default F9 comes after the local line";
    EXPECT_EQ(FindCmdForSdlKey(SDLK_P, kShift), kCmdPause);
    EXPECT_EQ(FindCmdForSdlKey(SDLK_F9, kNone), kCmdScreenshot);

    put(dir_ / "config.ini", "[KeyMap]\nPause = Shift+o\nLoad = F9\n");
    testing::internal::CaptureStderr();
    ConfigReloadKeyMap(nullptr);
    // Now config.ini's Load = F9 is read first, so the local Screenshot = F9 is the line reported
    // as a duplicate.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Duplicate key: 'F9'\n") << "the local file is read again";
    expect_lookups({
        {SDLK_O, kShift, kCmdPause},
        {SDLK_P, kShift, kCmdNull},
        {SDLK_F9, kNone, kCmdLoad + 0},
        {SDLK_F2, kNone, kCmdNull},         // Load given: no slot defaults
        {SDLK_F1, kShift, kCmdSave + 0},    // Save not given: defaults again
        {SDLK_RETURN, kAlt, kCmdFullscreen},
    });
}

// A group config.local.ini names has no default keys, as one the config file names: its lines go in after
// the config file's and before every default, at start-up (two reads) and at the reload alike. The
// defaults the first read added are taken out with what they did (the browser's F11 taken from a slot).
TEST_F(KeyMapFiles, GroupsTheLocalFileNamesHaveNoDefaults)
{
    // Each case gives the text of config.ini and config.local.ini and the lookups that must hold
    // both after the two start-up reads and after a reload.
    struct Case {
        const char *what;
        std::string config, local;
        std::vector<Lookup> lookups;
    } cases[] = {
        {"a hotkey moved, another unbound", "[Graphics]\nWindowScale = 2\n",
         "[KeyMap]\nFullscreen = Ctrl+P\nWindowBigger = None\n",
         {{SDLK_P, kCtrl, kCmdFullscreen}, {SDLK_RETURN, kAlt, kCmdNull}, {SDLK_UP, kCtrl, kCmdNull},
          {SDLK_DOWN, kCtrl, kCmdWindowSmaller}}},
        {"a local key on another group's default key", "", "[KeyMap]\nPause = Ctrl+R\n",
         {{SDLK_R, kCtrl, kCmdPause}, {SDLK_P, kShift, kCmdNull}, {SDLK_P, kNone, kCmdPauseDimmed}}},
        {"a local list group", "[KeyMap]\nReset = F9\n", "[KeyMap]\nLoad = F1, , F8\n",
         {{SDLK_F1, kNone, kCmdLoad + 0}, {SDLK_F2, kNone, kCmdNull}, {SDLK_F8, kNone, kCmdLoad + 2},
          {SDLK_F9, kNone, kCmdReset}, {SDLK_F1, kShift, kCmdSave + 0}}},
        {"a slot keeps F11 once the browser's default is gone",
         "[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10,F11\n", "[KeyMap]\nSaveStateMenu = None\n",
         {{SDLK_F11, kNone, kCmdLoad + 10}, {SDLK_F12, kNone, kCmdRewind}}},
        {"a local file without [KeyMap] keeps every default", "", "[Sound]\nVolume = 50\n",
         {{SDLK_RETURN, kAlt, kCmdFullscreen}, {SDLK_F11, kNone, kCmdSaveStateMenu}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put(dir_ / "config.local.ini", c.local);
        // The loop reuses one fixture, so configuration and key map are emptied before each case;
        // the sink installed in SetUp stays in place.
        ConfigReset();
        KeyMapClear();
        EXPECT_EQ(read_config(c.config), "");
        testing::internal::CaptureStderr();
        ParseConfigFile("config.local.ini");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        expect_lookups(c.lookups);

        testing::internal::CaptureStderr();
        // The reload must give the same lookups with no reports, so nothing the first read's
        // defaults did may be left behind.
        ConfigReloadKeyMap(nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "reload";
        expect_lookups(c.lookups);
    }
}

// No fixture: only the key hash is touched. Codes 1 to kKeyMapMaxEntries each fit; one more code
// must end the process with exit code 1 and the message on stderr, which EXPECT_EXIT checks in a
// child process.
TEST(KeyMapLimits, TooManyKeysEndsTheProgram)
{
    KeyMapClear();
    for (uint32_t code = 1; code <= (uint32_t)kKeyMapMaxEntries; code++)
        ASSERT_TRUE(KeyMapHash_Add((uint16_t)code, kCmdPause));
    EXPECT_EQ(keymap_hash_size, kKeyMapMaxEntries);
    // P packs to 0x070, one of the codes just added, so a full table still answers lookups.
    EXPECT_EQ(FindCmdForSdlKey(SDLK_P, 0), kCmdPause);
    EXPECT_EXIT(KeyMapHash_Add(0xF000, kCmdPause), testing::ExitedWithCode(1), "Error: Too many keys");
    KeyMapClear();
}

// The entries are spread over the buttons by i % kPadMapKeys; the limit is on the total count,
// since the next add on button 0 ends the program.
TEST(KeyMapLimits, TooManyJoypadKeysEndsTheProgram)
{
    GamepadMapClear();
    for (int i = 0; i < kJoyMapMaxEntries; i++)
        GamepadMap_Add(i % kPadMapKeys, 0, kCmdPause);
    EXPECT_EXIT(GamepadMap_Add(0, 0, kCmdPause), testing::ExitedWithCode(1), "Error: Too many joypad keys");
    GamepadMapClear();
}

// Controls assigns the twelve pad buttons in listed order; Load and Rewind are chords held with
// Back; Save's blank first element leaves slot 0 empty and its second is rejected whole.
TEST_F(KeyMapFiles, GamepadChordsAndPositions)
{
    std::string err = read_config("[GamepadMap]\n"
                                  "EnableGamepad2 = false\n"
                                  "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
                                  "Load = Back+DpadLeft\n"
                                  "Rewind = back+R3 , Start\n"
                                  "Save = , Start+Select\n"
                                  "Pause = Guide+Rb+Lb\n"
                                  "ControlsP2 = ,,,,,,B\n");
    EXPECT_EQ(err, "Unknown gamepad button: 'Start+Select'\n");
    EXPECT_FALSE(g_config.EnableGamepad2);
    // Held buttons are a mask with one bit per button index, as in the chords below.
    const uint32_t back = 1u << kPadBack;
    struct Case {
        int button;
        uint32_t held;
        uint16_t command;
    } cases[] = {
        {kPadDpadLeft, 0, kCmdControls + 2},
        {kPadDpadLeft, back, kCmdLoad + 0},        // the chord beats the plain button
        {kPadR3, back, kCmdRewind},                // any case; blanks after a name are allowed
        {kPadR3, 0, kCmdNull},
        {kPadStart, 0, kCmdControls + 5},          // "Start" of the Rewind line is not taken
        {kPadL1, (1u << kPadGuide) | (1u << kPadR1), kCmdPause},
        {kPadL1, 1u << kPadR1, kCmdControls + 10},
        {kPadB, 0, kCmdControls + 6},
        {kPadB + 17, 0, kCmdControlsP2 + 6},       // player 2: A on button B, nothing else
        {kPadDpadUp + 17, 0, kCmdNull},
        {kPadA + 17, 0, kCmdNull},
        {40, 0, kCmdNull},
    };
    // In the cases, player 2's buttons are looked up at their index plus 17, and index 40 binds
    // nothing.
    for (const Case &c : cases)
        EXPECT_EQ(FindCmdForGamepadButton(c.button, c.held), c.command) << c.button << " held " << c.held;
}

// Only ControlsP2 is given, so player 1 keeps the pad defaults (B, A and Back on Controls slots 6,
// 7 and 4) and player 2 gets just A on slot 0.
TEST_F(KeyMapFiles, GamepadDefaultsForPlayersNotGiven)
{
    read_config("[GamepadMap]\nControlsP2 = A\n");
    EXPECT_EQ(FindCmdForGamepadButton(kPadB, 0), kCmdControls + 6);
    EXPECT_EQ(FindCmdForGamepadButton(kPadA, 0), kCmdControls + 7);
    EXPECT_EQ(FindCmdForGamepadButton(kPadBack, 0), kCmdControls + 4);
    EXPECT_EQ(FindCmdForGamepadButton(kPadA + 17, 0), kCmdControlsP2 + 0);
    EXPECT_EQ(FindCmdForGamepadButton(kPadB + 17, 0), kCmdNull);

    // A reload reads the bindings only; the deadzone line in the new file must not overwrite the
    // value set just before it.
    put(dir_ / "config.ini", "[GamepadMap]\nControls = Y\nGamepadDeadzone = 5000\n");
    g_config.GamepadDeadzone = 1234;
    ConfigReloadGamepadMap(nullptr);
    EXPECT_EQ(g_config.GamepadDeadzone, 1234) << "the pad switches are passed over by a reload";
    EXPECT_EQ(FindCmdForGamepadButton(kPadY, 0), kCmdControls + 0);
    EXPECT_EQ(FindCmdForGamepadButton(kPadB, 0), kCmdNull);
    EXPECT_EQ(FindCmdForGamepadButton(kPadB + 17, 0), kCmdControlsP2 + 6) << "player 2 back to defaults";
}

// Five entries on R1: chords with more held buttons sort first, and among equal counts the one
// added later comes first, so the chain reads 3, then 4 (Start, added after Back's 2), 2, then 5
// (added after 1), 1.
TEST(GamepadMapOrder, ChordsWithMoreButtonsFirstNewestFirstOnTies)
{
    GamepadMapClear();
    GamepadMap_Add(kPadR1, 0, 1);
    GamepadMap_Add(kPadR1, 1u << kPadBack, 2);
    GamepadMap_Add(kPadR1, (1u << kPadBack) | (1u << kPadStart), 3);
    GamepadMap_Add(kPadR1, 1u << kPadStart, 4);
    GamepadMap_Add(kPadR1, 0, 5);
    std::vector<uint16_t> order;
    // Chain links are indices plus one into joymap_ents, and 0 ends the chain.
    for (uint16_t i = joymap_first[kPadR1]; i; i = joymap_ents[i - 1].next)
        order.push_back(joymap_ents[i - 1].cmd);
    EXPECT_EQ(order, (std::vector<uint16_t>{3, 4, 2, 5, 1}));
    // The lookup takes the first entry in that order whose chord is held: Back+Start finds 3 ahead
    // of 4 and 2, Back alone skips 3 and 4 for 2, and nothing held finds 5, which shadows 1.
    EXPECT_EQ(FindCmdForGamepadButton(kPadR1, (1u << kPadBack) | (1u << kPadStart)), 3);
    EXPECT_EQ(FindCmdForGamepadButton(kPadR1, 1u << kPadBack), 2);
    EXPECT_EQ(FindCmdForGamepadButton(kPadR1, 0), 5);
    GamepadMapClear();
}

// ---- HandleCommand on the host's state ----------------------------------------------------------------

class Commands : public testing::Test {
protected:
    // HandleCommand reads and writes process-wide state, so each test starts from full volume, no
    // pause, no turbo, no pad bits, no pending hotkey requests and no game descriptor.
    void SetUp() override
    {
        saved_ = fs::current_path();
        fs::current_path(dir_.path());
        ConfigReset();
        g_config.Volume = 100;
        g_host.loop.paused = g_host.loop.turbo = false;
        g_host.loop.input_state = 0;
        g_host.loop.savestate_menu_hotkey = g_host.loop.rewind_hotkey = g_host.loop.open_launcher_hotkey = 0;
        g_host.loop.volume_changed = g_host.loop.fullscreen_changed = false;
        g_host.reset_clock = false;
        g_game = nullptr;
        // Also clears the screenshot message throttle, so one test's message cannot silence the
        // next test's.
        keymap_reset_screenshot_throttle();
    }
    void TearDown() override
    {
        g_game = nullptr;
        ConfigReset();
        fs::current_path(saved_);
    }
    testsupport::TempDir dir_;
    fs::path saved_;
};

// Commands 1 to 12 set one bit each of the keyboard word and 13 to 24 the same bits 12 higher: 1
// sets bit 4 and 13 bit 16, 8 sets bit 0 and 20 bit 12. A release clears the bit, leaving the word
// 0 again.
TEST_F(Commands, PadCommandsSetAndClearTheKeyboardWord)
{
    struct Case {
        uint16_t command;
        uint32_t bit;
    } cases[] = {
        {1, 4}, {2, 5}, {3, 6}, {4, 7}, {5, 2}, {6, 3}, {7, 8}, {8, 0}, {9, 9}, {10, 1}, {11, 10}, {12, 11},
        {13, 16}, {19, 20}, {20, 12}, {24, 23},
    };
    for (const Case &c : cases) {
        HandleCommand(c.command, true);
        EXPECT_EQ(g_host.loop.input_state, 1u << c.bit) << c.command;
        HandleCommand(c.command, false);
        EXPECT_EQ(g_host.loop.input_state, 0u) << c.command;
    }
}

// Pause flips on each press and ignores releases; turbo follows the key, on while it is down,
// repeats included, and off on release.
TEST_F(Commands, PauseTogglesOnPressAndTurboFollowsTheKey)
{
    HandleCommand(kCmdPause, true);
    EXPECT_TRUE(g_host.loop.paused);
    HandleCommand(kCmdPause, false);
    EXPECT_TRUE(g_host.loop.paused) << "a release does nothing";
    HandleCommand(kCmdPause, true);
    EXPECT_FALSE(g_host.loop.paused);
    HandleCommand(kCmdPauseDimmed, true);  // no SDL renderer: just the toggle
    EXPECT_TRUE(g_host.loop.paused);
    HandleCommand(kCmdPauseDimmed, true);
    EXPECT_FALSE(g_host.loop.paused);

    HandleCommand(kCmdTurbo, true);
    EXPECT_TRUE(g_host.loop.turbo);
    HandleCommand(kCmdTurbo, true);
    EXPECT_TRUE(g_host.loop.turbo) << "auto-repeat keeps it on";
    HandleCommand(kCmdTurbo, false);
    EXPECT_FALSE(g_host.loop.turbo);
}

// Each press moves Volume by 5 within 0 to 100, and the expected gains fit Volume × 128 / 100
// rounded to nearest: 55 gives 70.4 → 70, 45 gives 57.6 → 58, 100 gives 128.
TEST_F(Commands, VolumeStepsClampAndSetTheMixerGain)
{
    struct Case {
        int32_t start;
        uint16_t command;
        int32_t volume, gain;
    } cases[] = {
        {98, kCmdVolumeUp, 100, 128}, {100, kCmdVolumeUp, 100, 128}, {50, kCmdVolumeUp, 55, 70},
        {50, kCmdVolumeDown, 45, 58}, {3, kCmdVolumeDown, 0, 0},     {0, kCmdVolumeDown, 0, 0},
    };
    for (const Case &c : cases) {
        g_config.Volume = c.start;
        // Cleared before each press so the check below sees this press set it.
        g_host.loop.volume_changed = false;
        HandleCommand(c.command, true);
        EXPECT_EQ(g_config.Volume, c.volume) << c.start;
        EXPECT_EQ(g_host.sdl_audio_mixer_volume, c.gain) << c.start;
        EXPECT_TRUE(g_host.loop.volume_changed) << "set even when clamped";
        HandleCommand(c.command, false);
        EXPECT_EQ(g_config.Volume, c.volume) << "a release does nothing";
    }
}

// The menu and rewind presses only set request flags for the loop; the launcher request needs both
// a descriptor and its ingame_launcher field set.
TEST_F(Commands, HotkeyRequestsAndMessages)
{
    HandleCommand(kCmdSaveStateMenu, true);
    HandleCommand(kCmdRewind, true);
    EXPECT_EQ(g_host.loop.savestate_menu_hotkey, 1);
    EXPECT_EQ(g_host.loop.rewind_hotkey, 1);

    HandleCommand(kCmdOpenLauncher, true);
    EXPECT_EQ(g_host.loop.open_launcher_hotkey, 0) << "no descriptor";
    DesktopGameDescriptor desc{};
    g_game = &desc;
    HandleCommand(kCmdOpenLauncher, true);
    EXPECT_EQ(g_host.loop.open_launcher_hotkey, 0) << "the game has no in-game launcher";
    desc.ingame_launcher = 1;
    HandleCommand(kCmdOpenLauncher, true);
    EXPECT_EQ(g_host.loop.open_launcher_hotkey, 1);

    // Saved here and put back after the renderer checks, because these fields are shared with
    // later tests.
    uint32_t flags = g_host.ppu_render_flags;
    bool ws = g_host.ws_active;
    g_host.ppu_render_flags = 0x8;
    g_host.ws_active = false;
    testing::internal::CaptureStdout();
    // The renderer toggle flips bit 0 of the render flags, 0x8 to 0x9, and sets g_new_ppu with it;
    // the widescreen key only prints where that setting lives.
    HandleCommand(kCmdToggleRenderer, true);
    HandleCommand(kCmdToggleWidescreen, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "New renderer = 1\nWidescreen is a per-title presentation setting; see the launcher's Mods page.\n");
    EXPECT_EQ(g_host.ppu_render_flags, 0x9u);
    EXPECT_EQ(g_new_ppu, 1);
    // With widescreen active, the toggle reports renderer 0 yet g_new_ppu stays 1.
    g_host.ws_active = true;
    testing::internal::CaptureStdout();
    HandleCommand(kCmdToggleRenderer, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "New renderer = 0\n");
    EXPECT_EQ(g_new_ppu, 1) << "widescreen keeps the new renderer";
    g_host.ppu_render_flags = flags;
    g_host.ws_active = ws;

    // The SDL output cannot take screenshots: one message per 0.5 s window.
    g_config.OutputMethod = 0;
    // Two presses inside one throttle window print the message once; after the throttle is reset a
    // third press prints it again.
    testing::internal::CaptureStderr();
    HandleCommand(kCmdScreenshot, true);
    HandleCommand(kCmdScreenshot, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
    keymap_reset_screenshot_throttle();
    testing::internal::CaptureStderr();
    HandleCommand(kCmdScreenshot, true);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "") << "a new throttle window";
}

// The demo cartridge through the runtime, as the host runs it.
class SlotCommands : public Commands {
protected:
    // Reads the demo cartridge image, registers the game, boots it and runs 30 frames before any
    // command is sent.
    void SetUp() override
    {
        Commands::SetUp();
        RtlSetSaveRoot(nullptr);
        image_ = testsupport::read_file(testsupport::cartridge_dir() / "demo.sfc");
        ASSERT_FALSE(image_.empty()) << "demo.sfc was not built";
        snes_generic_frame_driver_set_boot_policy(nullptr);
        RtlRegisterGame(snes_generic_frame_driver_game_info("demo"));
        ASSERT_NE(SnesInit(image_.data(), image_.size()), nullptr);
        run_frames(30);
    }
    void TearDown() override
    {
        SnesFree();
        RtlRegisterGame(nullptr);
        Commands::TearDown();
    }
    static void run_frames(int count)
    {
        // Frames 0 to 6 press 0x10, 7 to 13 press 0x80, and so on; each call restarts k at 0, so
        // equal starting states given equal frame counts get equal input.
        for (int k = 0; k < count; k++)
            RtlRunFrame((k / 7) & 1 ? 0x80u : 0x10u);  // some pad input so the frames differ
    }
    static std::vector<uint8_t> snapshot()
    {
        // The first call with no buffer returns the size needed; the second fills the buffer and
        // must report that same size.
        std::vector<uint8_t> bytes(RtlSaveSnapshotToMemory(nullptr, 0));
        EXPECT_EQ(RtlSaveSnapshotToMemory(bytes.data(), bytes.size()), bytes.size());
        return bytes;
    }
    std::vector<uint8_t> image_;
};

// Slot 2 is saved, 20 more frames must change the machine, and loading slot 2 must bring back the
// exact snapshot, change the state generation and ask for a pacing clock restart.
TEST_F(SlotCommands, SaveSlotThenLoadSlotRestoresTheMachine)
{
    testing::internal::CaptureStdout();
    HandleCommand(kCmdSave + 2, true);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("*** Saving slot 2"), std::string::npos) << out;
    EXPECT_FALSE(g_host.reset_clock) << "a save leaves the clock alone";
    std::vector<uint8_t> at_save = snapshot();
    run_frames(20);
    std::vector<uint8_t> after_run = snapshot();
    ASSERT_NE(after_run, at_save);

    testing::internal::CaptureStdout();
    // A release of the load key must leave the machine as it was.
    HandleCommand(kCmdLoad + 2, false);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(snapshot(), after_run) << "a release does not load";
    uint64_t generation = RtlStateGeneration();
    testing::internal::CaptureStdout();
    HandleCommand(kCmdLoad + 2, true);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(snapshot(), at_save);
    EXPECT_NE(RtlStateGeneration(), generation);
    EXPECT_TRUE(g_host.reset_clock) << "the state-changed steps restart the pacing clock";

    // The frames that follow the load are the frames that followed the save.
    run_frames(20);
    // Holds only because run_frames feeds the same input for the same k, so the load must have
    // restored every part of the machine the frames depend on.
    EXPECT_EQ(snapshot(), after_run);
}

// Reset changes the state generation and asks for the pacing clock restart, as a load does.
TEST_F(SlotCommands, ResetGoesBackToTheResetVector)
{
    uint64_t generation = RtlStateGeneration();
    HandleCommand(kCmdReset, true);
    EXPECT_NE(RtlStateGeneration(), generation);
    EXPECT_TRUE(g_host.reset_clock);
}

// A real window under SDL's dummy video driver.
class WindowCommands : public Commands {
protected:
    // Starts SDL video and creates a 320 by 240 resizable window, recorded in g_host at scale 1 so
    // scale steps start from a known size.
    void SetUp() override
    {
        Commands::SetUp();
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        window_ = SDL_CreateWindow("keymap test", 320, 240, SDL_WINDOW_RESIZABLE);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        g_host.window = window_;
        g_host.win_flags = SDL_WINDOW_RESIZABLE;
        g_host.current_window_scale = 1;
    }
    void TearDown() override
    {
        g_host.window = nullptr;
        if (window_)
            SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        Commands::TearDown();
    }
    SDL_Window *window_ = nullptr;
};

TEST_F(WindowCommands, WindowScaleStepsAndFullscreenToggle)
{
    // One step up doubles the 320 × 240 base to 640 × 480; the two steps down below stop at scale
    // 1.
    HandleCommand(kCmdWindowBigger, true);
    EXPECT_EQ(g_host.current_window_scale, 2);
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    HandleCommand(kCmdWindowSmaller, true);
    HandleCommand(kCmdWindowSmaller, true);
    EXPECT_EQ(g_host.current_window_scale, 1) << "never below 1";
    HandleCommand(kCmdWindowBigger, false);
    EXPECT_EQ(g_host.current_window_scale, 1) << "a release does nothing";

    HandleCommand(kCmdFullscreen, true);
    EXPECT_TRUE(g_host.loop.fullscreen_changed);
    EXPECT_EQ(g_config.Fullscreen, 1);
    EXPECT_EQ(g_host.win_flags & SDL_WINDOW_FULLSCREEN, (uint64_t)SDL_WINDOW_FULLSCREEN);
    // The fullscreen switch may not have been applied yet; the no-scale-step check runs only when
    // the window reports fullscreen after syncing.
    SDL_SyncWindow(window_);
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) {
        HandleCommand(kCmdWindowBigger, true);
        EXPECT_EQ(g_host.current_window_scale, 1) << "no scale steps in fullscreen";
    }
    // A second toggle returns the configuration and the window flags to windowed.
    HandleCommand(kCmdFullscreen, true);
    EXPECT_EQ(g_config.Fullscreen, 0);
    EXPECT_EQ(g_host.win_flags & SDL_WINDOW_FULLSCREEN, 0u);
}

}  // namespace
