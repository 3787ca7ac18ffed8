// keybinds.ini with real files in a temporary directory: creation with the defaults, the file's exact
// text, the reading rules (trimming, sections, aliases, unknown keys), the path rules, files that exist
// but cannot be read (never written over), the pad words from a keyboard state, and writes that go
// through a temporary file renamed over the old one, with every failure reported on stderr.
#include "host/keybinds.h"

#include "platform/platform_files.h"
#include "support/test_support.h"

#include <SDL3/SDL_scancode.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The file as the game and the launcher both write it: the SNES pad's twelve rows, then the four rows of
// consoles with more buttons, which the game keeps as it finds them.
const char kDefaultFile[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n"
    "[player1]\n"
    "a       = X\n"
    "b       = Z\n"
    "x       = S\n"
    "y       = A\n"
    "l       = C\n"
    "r       = V\n"
    "start   = Return\n"
    "select  = Right Shift\n"
    "up      = Up\n"
    "down    = Down\n"
    "left    = Left\n"
    "right   = Right\n"
    "l2      = Q\n"
    "r2      = E\n"
    "l3      = None\n"
    "r3      = None\n"
    "\n"
    "[player2]\n"
    "a       = X\n"
    "b       = Z\n"
    "x       = S\n"
    "y       = A\n"
    "l       = C\n"
    "r       = V\n"
    "start   = Return\n"
    "select  = Right Shift\n"
    "up      = Up\n"
    "down    = Down\n"
    "left    = Left\n"
    "right   = Right\n"
    "l2      = Q\n"
    "r2      = E\n"
    "l3      = None\n"
    "r3      = None\n"
    "\n";

const int32_t kDefaults[kKeybindButtons] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79};

std::string text_of(const fs::path &path)
{
    std::vector<uint8_t> bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

void put(const fs::path &path, const std::string &text)
{
    testsupport::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class Keybinds : public testing::Test {
protected:
    // keybinds_init over ini_; returns stdout, stderr goes to err_.
    std::string init()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        keybinds_init(ini_.c_str());
        err_ = testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }
    testsupport::TempDir dir_;
    fs::path ini_ = dir_ / "keybinds.ini";
    std::string err_;
};

TEST_F(Keybinds, MissingFileIsCreatedWithTheDefaults)
{
    EXPECT_EQ(init(), "[Keybinds] Wrote " + ini_.string() + "\n");
    EXPECT_EQ(keybinds_path(), ini_.string());
    EXPECT_EQ(text_of(ini_), kDefaultFile);
    EXPECT_EQ(testsupport::file_names(dir_.path()), std::vector<std::string>{"keybinds.ini"});
    for (int player : {1, 2})
        for (int32_t i = 0; i < kKeybindButtons; i++)
            EXPECT_EQ(keybinds_get_button(player, i), kDefaults[i]) << player << " " << i;

    // Read back: the same bindings, reported as loaded.
    EXPECT_EQ(init(), "[Keybinds] Loaded " + ini_.string() + "\n");
    EXPECT_EQ(keybinds_get_button(2, 7), 229);
}

TEST_F(Keybinds, ReadingRules)
{
    put(ini_, "a = Q\n"                      // before any section: ignored
              "[player1]\n"
              "   A   =   enter   \n"         // trimmed, key lower-cased, alias
              "b=ENTER\n"
              "x = None\n"
              "y =\n"
              "l = Left Shift\n"
              "r = esc\n"
              "start = Nosuchkey\n"
              "l2 = F1\n"                     // no button of the pad: kept for the file, plays nothing
              "select\n"                      // no "=": passed over
              "; up = W\n"
              "# down = W\n"
              "left = backslash\n"
              "[Player1]\n"                   // not a player section
              "right = Q\n"
              "[player2]\n"
              "right = rctrl\n"
              "up = Keypad +\n"
              "[player2 ]\n"
              "down = Q\n");
    init();
    struct Case {
        int player;
        int32_t index;
        int32_t scancode;
    } cases[] = {
        {1, 0, 40},  {1, 1, 40},  {1, 2, 0},  {1, 3, 0},   {1, 4, 225}, {1, 5, 41}, {1, 6, 0},  {1, 7, 229},
        {1, 8, 82},  {1, 9, 81},  {1, 10, 49}, {1, 11, 79}, {2, 0, 27},  {2, 11, 228},
        {2, 8, SDL_SCANCODE_KP_PLUS}, {2, 9, 81},
    };
    for (const Case &c : cases)
        EXPECT_EQ(keybinds_get_button(c.player, c.index), c.scancode) << c.player << " " << keybinds_button_name(c.index);
}

TEST_F(Keybinds, LongLinesContinueAsTheNextLine)
{
    // 255 characters of comment, then "b = Q" as the rest of the same physical line.
    std::string line = "#" + std::string(254, '-') + "b = Q\n";
    put(ini_, "[player1]\n" + line);
    init();
    EXPECT_EQ(keybinds_get_button(1, 1), SDL_SCANCODE_Q);
}

TEST_F(Keybinds, PathRules)
{
    // The path is used as given; null or empty means keybinds.ini in the working directory.
    fs::path saved = fs::current_path();
    fs::current_path(dir_.path());
    for (const char *path : {static_cast<const char *>(nullptr), ""}) {
        testing::internal::CaptureStdout();
        keybinds_init(path);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote keybinds.ini\n");
        EXPECT_STREQ(keybinds_path(), "keybinds.ini");
        EXPECT_TRUE(fs::exists(ini_));
        fs::remove(ini_);
    }
    fs::current_path(saved);
}

TEST_F(Keybinds, AFileThatCannotBeReadIsNeverWrittenOver)
{
    // Each is there but gives no text: a link that loops, a link to nothing, a directory.
    struct Case {
        const char *name;
        void (*make)(const fs::path &ini);
        bool (*still_there)(const fs::path &ini);
    } cases[] = {
        {"looping link", [](const fs::path &ini) { fs::create_symlink(ini.filename(), ini); },
         [](const fs::path &ini) { return fs::is_symlink(ini) && fs::read_symlink(ini) == ini.filename(); }},
        {"dangling link", [](const fs::path &ini) { fs::create_symlink("missing.ini", ini); },
         [](const fs::path &ini) { return fs::is_symlink(ini) && !fs::exists(ini.parent_path() / "missing.ini"); }},
        {"directory", [](const fs::path &ini) { fs::create_directory(ini); },
         [](const fs::path &ini) { return fs::is_directory(ini) && fs::is_empty(ini); }},
    };
    for (const Case &c : cases) {
        c.make(ini_);
        keybinds_set_button(1, 0, SDL_SCANCODE_K);  // left from an earlier run: the defaults replace it
        EXPECT_EQ(init(), "") << c.name;
        EXPECT_TRUE(err_.find("[keybinds] cannot read " + ini_.string() + " (") == 0) << c.name << ": " << err_;
        EXPECT_NE(err_.find("the default keys are in use and the file is left as it is\n"), std::string::npos)
            << err_;
        EXPECT_TRUE(c.still_there(ini_)) << c.name;
        EXPECT_EQ(testsupport::file_names(dir_.path()), std::vector<std::string>{"keybinds.ini"}) << c.name;
        for (int player : {1, 2})
            for (int32_t i = 0; i < kKeybindButtons; i++)
                EXPECT_EQ(keybinds_get_button(player, i), kDefaults[i]) << c.name << " " << player << " " << i;
        fs::remove(ini_);
    }
}

TEST_F(Keybinds, PadWordsFromTheKeyboardState)
{
    init();
    bool state[SDL_SCANCODE_COUNT] = {};
    EXPECT_EQ(keybinds_read_player_runner(nullptr, 1), 0u);
    EXPECT_EQ(keybinds_read_player(nullptr, 1), 0u);
    struct Case {
        SDL_Scancode key;
        uint32_t runner, reg;
    } cases[] = {
        {SDL_SCANCODE_Z, 0x001, 0x800},      {SDL_SCANCODE_A, 0x002, 0x400},    {SDL_SCANCODE_RSHIFT, 0x004, 0x200},
        {SDL_SCANCODE_RETURN, 0x008, 0x100}, {SDL_SCANCODE_UP, 0x010, 0x080},   {SDL_SCANCODE_DOWN, 0x020, 0x040},
        {SDL_SCANCODE_LEFT, 0x040, 0x020},   {SDL_SCANCODE_RIGHT, 0x080, 0x010}, {SDL_SCANCODE_X, 0x100, 0x008},
        {SDL_SCANCODE_S, 0x200, 0x004},      {SDL_SCANCODE_C, 0x400, 0x002},    {SDL_SCANCODE_V, 0x800, 0x001},
        {SDL_SCANCODE_Q, 0, 0},
    };
    for (const Case &c : cases) {
        state[c.key] = true;
        // Both players default to the same keys: one key press is seen on both pads.
        EXPECT_EQ(keybinds_read_player_runner(state, 1), c.runner) << c.key;
        EXPECT_EQ(keybinds_read_player_runner(state, 2), c.runner) << c.key;
        EXPECT_EQ(keybinds_read_player(state, 1), c.reg) << c.key;
        state[c.key] = false;
    }
    keybinds_set_button(2, 0, 0);  // unbound: never pressed, even with scancode 0 "held"
    state[0] = true;
    state[SDL_SCANCODE_X] = true;
    EXPECT_EQ(keybinds_read_player_runner(state, 2), 0u);
    EXPECT_EQ(keybinds_read_player_runner(state, 7), 0x100u) << "any other player number is player 1";
    keybinds_set_button(1, 0, 100000);  // a stored value outside the state array is never read
    EXPECT_EQ(keybinds_read_player_runner(state, 1), 0u);
}

// A key whose press ran a program hotkey is not a pad button until it is released: Ctrl+Up grows the
// window without pressing Up, and a pad button bound to P does not move while P pauses.
TEST_F(Keybinds, AKeyAHotkeyTookReachesNoPadUntilReleased)
{
    init();
    bool state[SDL_SCANCODE_COUNT] = {};
    state[SDL_SCANCODE_UP] = true;
    state[SDL_SCANCODE_X] = true;
    keybinds_note_hotkey_key(SDL_SCANCODE_UP, true);
    EXPECT_EQ(keybinds_read_player_runner(state, 1), 0x100u) << "X still counts, Up does not";
    EXPECT_EQ(keybinds_read_player_runner(state, 2), 0x100u) << "for either pad";
    EXPECT_EQ(keybinds_read_player(state, 1), 0x008u);
    keybinds_note_hotkey_key(SDL_SCANCODE_UP, false);
    EXPECT_EQ(keybinds_read_player_runner(state, 1), 0x110u) << "pressed again after its release";
    keybinds_note_hotkey_key(SDL_SCANCODE_X, true);
    keybinds_clear_hotkey_keys();
    EXPECT_EQ(keybinds_read_player_runner(state, 1), 0x110u);
    keybinds_note_hotkey_key(-1, true);  // outside the state array: ignored
    keybinds_note_hotkey_key(SDL_SCANCODE_COUNT, true);
    EXPECT_EQ(keybinds_read_player_runner(state, 1), 0x110u);
}

TEST_F(Keybinds, AccessorsAndReset)
{
    init();
    EXPECT_EQ(keybinds_button_count(), 12);
    EXPECT_STREQ(keybinds_button_name(0), "a");
    EXPECT_STREQ(keybinds_button_name(11), "right");
    EXPECT_STREQ(keybinds_button_name(12), "?");
    EXPECT_STREQ(keybinds_button_name(-1), "?");
    EXPECT_EQ(keybinds_get_button(1, 12), 0);
    keybinds_set_button(1, 12, 5);  // ignored
    keybinds_set_button(2, 3, SDL_SCANCODE_F5);
    EXPECT_EQ(keybinds_get()[1][3], SDL_SCANCODE_F5);
    keybinds_reset_player(2);
    EXPECT_EQ(keybinds_get()[1][3], 4);
}

TEST_F(Keybinds, SaveReplacesTheFileThroughATemporaryFile)
{
    init();
    struct stat before {};
    ASSERT_EQ(stat(ini_.c_str(), &before), 0);
    keybinds_set_button(1, 0, SDL_SCANCODE_K);
    keybinds_set_button(2, 11, 0);
    keybinds_set_button(2, 10, 511);  // a scancode SDL has no name for
    testing::internal::CaptureStdout();
    keybinds_save();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + ini_.string() + "\n");
    struct stat after {};
    ASSERT_EQ(stat(ini_.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "a new file renamed over the old one, not a rewrite in place";
    EXPECT_EQ(testsupport::file_names(dir_.path()), std::vector<std::string>{"keybinds.ini"});
    std::string text = text_of(ini_);
    EXPECT_NE(text.find("[player1]\na       = K\n"), std::string::npos) << text;
    EXPECT_NE(text.find("left    = None\nright   = None\nl2      = Q\n"), std::string::npos) << text;

    // Read back after a reset to the defaults.
    keybinds_reset_player(1);
    init();
    EXPECT_EQ(keybinds_get_button(1, 0), SDL_SCANCODE_K);
    EXPECT_EQ(keybinds_get_button(2, 11), 0);
    EXPECT_EQ(keybinds_get_button(2, 10), 0);

    // Something left under the name an earlier version used for its temporary file no longer stops a save:
    // each save makes a temporary file of its own, and the leftover is not touched.
    fs::create_directory(dir_ / "keybinds.ini.tmp");
    keybinds_set_button(1, 0, SDL_SCANCODE_J);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    keybinds_save();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + ini_.string() + "\n");
    EXPECT_NE(text_of(ini_).find("[player1]\na       = J\n"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir_ / "keybinds.ini.tmp"));
}

// A write that stops short (a full disk) or is not committed to the disk: the old file stays as it was
// and the failure is reported with its reason.
TEST_F(Keybinds, AFailedSaveKeepsTheOldFile)
{
    init();
    keybinds_set_button(1, 0, SDL_SCANCODE_K);
    testing::internal::CaptureStdout();
    keybinds_save();
    testing::internal::GetCapturedStdout();
    std::string old_text = text_of(ini_);
    struct Case {
        PlatformFileFaults faults;
        const char *reason;
    } cases[] = {
        {{0, false, false}, "No space left on device"},
        {{100, false, false}, "No space left on device"},
        {{-1, true, false}, "Input/output error"},
    };
    for (const Case &c : cases) {
        keybinds_set_button(1, 0, SDL_SCANCODE_J);
        platform_files_set_faults(&c.faults);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        keybinds_save();
        std::string err = testing::internal::GetCapturedStderr();
        platform_files_set_faults(nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(err, "[keybinds] cannot write " + ini_.string() + " (" + c.reason + ")\n");
        EXPECT_EQ(text_of(ini_), old_text);
        EXPECT_EQ(testsupport::file_names(dir_.path()), std::vector<std::string>{"keybinds.ini"});
    }
}

TEST_F(Keybinds, UnwritableDirectoryLeavesTheDefaultsInForce)
{
    ini_ = dir_ / "no" / "such" / "dir" / "keybinds.ini";
    EXPECT_EQ(init(), "");
    EXPECT_EQ(err_, "[keybinds] cannot write " + ini_.string() +
                        " (No such file or directory); the default keys are in use\n");
    EXPECT_EQ(keybinds_get_button(1, 6), 40);
    EXPECT_FALSE(fs::exists(dir_ / "no"));
}

}  // namespace
