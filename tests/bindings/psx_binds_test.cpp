// The disc console's keyboard store with real keybinds.ini files in temporary directories: the new file
// byte for byte, primary and alternate keys and their exclusion, section headers, a file of another
// console, a player left without keys, key names and aliases, out-of-range players, lazy loading, and
// files that cannot be read or written.
#include "bindings/psx_binds.h"

#include "platform/platform_files.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using storetest::stderr_of;

namespace {

const int32_t kDefaults[kPsxBindInputs] = {82, 81, 80, 79, 4, 22, 27, 29, 20, 8, 26, 21,
                                           23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0};
enum : uint32_t { kUp = 0, kCircle = 5, kCross = 6, kSquare = 7, kStart = 14, kRsUp = 20 };

class PsxBinds : public testing::Test {
protected:
    void TearDown() override { platform_files_set_faults(nullptr); }
    // Each test gets its own temporary directory, so every path names a keybinds.ini no other test
    // touches.
    std::string path() const { return (dir_ / "keybinds.ini").string(); }
    // Writes the file and loads it; returns what the load printed.
    std::string load(const std::string &text)
    {
        // The load always rewrites the file first, so each call starts the store from exactly this
        // text, whatever an earlier load left.
        testsupport::write_text(path(), text);
        return stderr_of([&] { tvu_psx_binds_init(path().c_str()); });
    }
    // Slot 0 is the primary key and slot 1 the alternate, so a call without a slot reads the
    // primary.
    int32_t get(uint32_t player, uint32_t input, uint32_t slot = 0)
    {
        return tvu_psx_binds_get_slot(path().c_str(), player, input, slot);
    }
    std::string file() const { return testsupport::read_text(path()); }
    testsupport::TempDir dir_;
};

// No file exists yet, so the first init must create it. Every player then reads the defaults as
// primaries and 0 as the alternate.
TEST_F(PsxBinds, AMissingFileIsWrittenWithFivePlayersOfDefaults)
{
    EXPECT_EQ(stderr_of([&] { tvu_psx_binds_init(path().c_str()); }), "");
    const std::string text = file();
    EXPECT_EQ(text, storetest::golden("psx_keybinds_new.ini"));
    // Searching for a comma from the first section header to the end checks every player's rows,
    // not just player 1's.
    EXPECT_EQ(text.find(',', text.find("[player1]")), std::string::npos) << "no row has an alternate";
    EXPECT_TRUE(storetest::has_line(text, "cross     = X"));
    EXPECT_TRUE(storetest::has_line(text, "rs_right  = None"));
    // Only keybinds.ini is in the directory, so the write leaves no second file beside it.
    EXPECT_EQ(testsupport::file_names(dir_.path()), std::vector<std::string>{"keybinds.ini"});
    for (uint32_t player = 0; player < kPsxBindPlayers; player++)
        for (uint32_t input = 0; input < kPsxBindInputs; input++) {
            EXPECT_EQ(get(player, input), kDefaults[input]) << player << " " << input;
            EXPECT_EQ(get(player, input, 1), 0) << player << " " << input;
        }
}

// After the load, "cross = X, Mouse1" reads as 27 in the primary and 513 in the alternate.
TEST_F(PsxBinds, PrimaryAndAlternateExcludeEachOther)
{
    const std::string row = "cross     = X, Mouse1";
    load("[player1]\n" + row + "\n");
    EXPECT_EQ(get(0, kCross), 27);
    EXPECT_EQ(get(0, kCross, 1), 513);
    EXPECT_EQ(tvu_psx_binds_get(path().c_str(), 0, kCross), 27);
    // Saving writes the row back padded to the same column, so the text read in reads back
    // unchanged.
    tvu_psx_binds_save(path().c_str());
    EXPECT_TRUE(storetest::has_line(file(), row)) << file();

    // Giving the alternate the primary's key moves the key rather than binding it twice. The
    // primary drops to 0, and the file is written at once with no save call.
    tvu_psx_binds_set_slot(path().c_str(), 0, kCross, 1, 27);
    EXPECT_EQ(get(0, kCross), 0) << "the alternate took the primary's key";
    EXPECT_EQ(get(0, kCross, 1), 27);
    EXPECT_TRUE(storetest::has_line(file(), "cross     = None, X")) << file();
    // Moving the key back to the primary clears the alternate. A row with no alternate is written
    // without the comma.
    tvu_psx_binds_set_slot(path().c_str(), 0, kCross, 0, 27);
    EXPECT_EQ(get(0, kCross), 27);
    EXPECT_EQ(get(0, kCross, 1), 0);
    EXPECT_TRUE(storetest::has_line(file(), "cross     = X")) << file();

    // Unbinding one slot leaves the other; any slot but 1 is the primary.
    tvu_psx_binds_set_slot(path().c_str(), 1, kSquare, 1, 515);
    // Slot 7 is not 1, so it is taken as the primary. Code 0 unbinds only that slot.
    tvu_psx_binds_set_slot(path().c_str(), 1, kSquare, 7, 0);
    EXPECT_EQ(get(1, kSquare), 0);
    EXPECT_EQ(get(1, kSquare, 1), 515);
    // The plain setter changes the primary only, so the alternate 515 stays.
    tvu_psx_binds_set(path().c_str(), 1, kSquare, 400);  // no SDL name: written as None
    EXPECT_EQ(get(1, kSquare, 1), 515);
    const std::string text = file();
    EXPECT_NE(text.find("[player2]\n"), std::string::npos);
    // The search starts at player 2's header, so player 1's square row cannot match.
    EXPECT_TRUE(storetest::has_line(text.substr(text.find("[player2]")), "square    = None, Mouse3")) << text;

    // Reset puts player 2 back to the defaults in both slots: square 29 as the primary and no
    // alternate.
    tvu_psx_binds_reset(path().c_str(), 1);
    EXPECT_EQ(get(1, kSquare), 29);
    EXPECT_EQ(get(1, kSquare, 1), 0);
}

TEST_F(PsxBinds, SectionHeadersSelectPlayersOneToFive)
{
    // Each change is one cell that differs from the defaults. An alternate's baseline is 0, not a
    // default.
    struct Change {
        uint32_t player;
        uint32_t input;
        uint32_t slot;
        int32_t code;
    };
    struct Case {
        const char *name;
        const char *file;
        std::vector<Change> changes;  // against the defaults
    } cases[] = {
        {"player6 selects nothing", "[player2]\ncircle = Q\n[player6]\ncross = Q\n", {{1, kCircle, 0, 20}}},
        {"players selects nothing", "[players]\ncross = Q\n[player2]\ncircle = Q\n", {{1, kCircle, 0, 20}}},
        {"player0 selects nothing", "[player0]\ncross = Q\n[player2]\ncircle = Q\n", {{1, kCircle, 0, 20}}},
        {"Player1 is another name", "[Player1]\ncross = Q\n[player2]\ncircle = Q\n", {{1, kCircle, 0, 20}}},
        {"rows before any section", "cross = Q\n[player2]\ncircle = Q\n", {{1, kCircle, 0, 20}}},
        {"player01 is player 1", "[player01]\ncross = Q\n", {{0, kCross, 0, 20}}},
        {"what follows the digits is ignored", "[player3 spare]\ncross = Q\n", {{2, kCross, 0, 20}}},
        {"player5, keys in any case, CRLF", "[player5]\r\n  CROSS =  Q , W \r\n; c\r\n# c\r\n",
         {{4, kCross, 0, 20}, {4, kCross, 1, 26}}},
        {"a row without a comma clears the alternate; unknown rows and lines without = pass",
         "[player1]\ncross = Q, W\ncross = E\nhat = Q\nsquare\n", {{0, kCross, 0, 8}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(load(c.file), "") << c.name;
        // Slot 1 stays all zeros from the initializer. Slot 0 of every player is filled with
        // kDefaults, then the case's changes are applied.
        int32_t expected[2][kPsxBindPlayers][kPsxBindInputs] = {};
        for (auto &player : expected[0])
            std::copy(std::begin(kDefaults), std::end(kDefaults), player);
        for (const Change &change : c.changes)
            expected[change.slot][change.player][change.input] = change.code;
        for (uint32_t slot : {0u, 1u})
            for (uint32_t player = 0; player < kPsxBindPlayers; player++)
                for (uint32_t input = 0; input < kPsxBindInputs; input++)
                    EXPECT_EQ(get(player, input, slot), expected[slot][player][input])
                        << c.name << ": player " << player << " input " << input << " slot " << slot;
        // A valid file is read without being rewritten, so even comments, odd headers and unknown
        // rows keep their bytes.
        EXPECT_EQ(file(), c.file) << c.name << ": reading a disc-console file never writes";
    }
}

// A file with only these rows is replaced whole by the new default file. Player 1 then reads the
// defaults, not W or Space.
TEST_F(PsxBinds, AnotherConsolesFileIsReplacedAndAnEmptyPlayerGetsDefaults)
{
    load("[player1]\nup = W\ndown = S\nstart = Space\nselect = Tab\n");
    EXPECT_EQ(file(), storetest::golden("psx_keybinds_new.ini"));
    EXPECT_EQ(get(0, kUp), 82);
    EXPECT_EQ(get(0, kStart), 40);

    // Player 3 has every row set to None. The last rs_up row binds only an alternate, Space, so
    // the player still has no primary key.
    std::string text = "[player1]\ncross = Q\n[player3]\n";
    for (const char *name : {"up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1",
                             "r2", "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",
                             "rs_down", "rs_left", "rs_right"})
        text += std::string(name) + " = None\n";
    text += "rs_up = None, Space\n";
    // The file is read rather than replaced, as player 1's Q reading back as 20 shows. Player 3's
    // missing primaries are filled from the defaults in memory only.
    load(text);
    EXPECT_EQ(file(), text) << "restored in memory only";
    for (uint32_t input = 0; input < kPsxBindInputs; input++)
        EXPECT_EQ(get(2, input), kDefaults[input]) << input;
    EXPECT_EQ(get(2, kRsUp, 1), 44) << "the alternates stay";
    EXPECT_EQ(get(0, kCross), 20);
}

// Names are matched regardless of case, and several aliases reach one code ("lalt" and "Left Alt"
// both give 226). Empty or unknown names give 0.
TEST_F(PsxBinds, KeyNamesAndAliases)
{
    struct Case {
        const char *value;
        int32_t code;
    } cases[] = {
        {"lalt", 226},  {"RALT", 230},  {"Left Alt", 226}, {"rmb", 515},    {"lmb", 513},    {"mmb", 514},
        {"Mouse5", 517}, {"mouse2", 514}, {"none", 0},     {"None", 0},     {"", 0},         {"bogus", 0},
        {"enter", 40},  {"esc", 41},    {"backslash", 49}, {"space", 44},  {"lctrl", 224},  {"Keypad 8", 96},
    };
    for (const Case &c : cases) {
        // Each case reloads the store from a one-row file, so no earlier case's value can leak
        // into this one.
        load(std::string("[player2]\ncross = ") + c.value + "\n");
        EXPECT_EQ(get(1, kCross), c.code) << c.value;
    }
}

TEST_F(PsxBinds, PlayersAndInputsOutOfRange)
{
    // The file would be rewritten with a padded row if anything were saved. So the file still
    // matching this text proves that no call below wrote it.
    const std::string text = "# mine\n[player1]\ncross = Q\n";
    load(text);
    // Players run from 0 to 4 and inputs from 0 to 23. Out-of-range reads return 0, and
    // out-of-range setters and reset do nothing.
    EXPECT_EQ(get(5, kCross), 0);
    EXPECT_EQ(get(0, 24), 0);
    EXPECT_EQ(tvu_psx_binds_get(path().c_str(), 5, 0), 0);
    tvu_psx_binds_set_slot(path().c_str(), 5, kCross, 0, 44);
    tvu_psx_binds_set_slot(path().c_str(), 0, 24, 1, 44);
    tvu_psx_binds_set(path().c_str(), 5, kCross, 44);
    tvu_psx_binds_reset(path().c_str(), 5);
    EXPECT_EQ(file(), text) << "nothing was written";
    EXPECT_EQ(get(0, kCross), 20);

    // No path: the defaults, nothing read or written.
    EXPECT_EQ(stderr_of([] {
                  // With no path the store loads the defaults and nothing is read.
                  tvu_psx_binds_init(nullptr);
                  // An empty path is handled like no path: this 44 shows up in the nullptr read
                  // below, and no file is written.
                  tvu_psx_binds_set_slot("", 0, kCross, 0, 44);
                  tvu_psx_binds_save(nullptr);
              }),
              "");
    // Cross reads the 44 set through the empty path. Square still reads its default 29, so
    // init(nullptr) dropped the file's bindings.
    EXPECT_EQ(tvu_psx_binds_get(nullptr, 0, kCross), 44);
    EXPECT_EQ(tvu_psx_binds_get(nullptr, 0, kSquare), 29);
    EXPECT_EQ(testsupport::file_names(dir_.path()), std::vector<std::string>{"keybinds.ini"});
}

TEST_F(PsxBinds, AFileThatCannotBeReadIsNeverReplaced)
{
    // The file holds a comment and a short row, which any rewrite would alter. That makes a
    // replacement of a file that failed to load visible.
    storetest::expect_file_kept({
        .tag = "[psx_binds]",
        .path = path(),
        .text = "# mine\n[player1]\ncross = Q\n",
        .load = [&] { tvu_psx_binds_init(path().c_str()); },
        .changes = {[&] { tvu_psx_binds_set_slot(path().c_str(), 0, kCross, 0, 44); },
                    [&] { tvu_psx_binds_reset(path().c_str(), 0); }, [&] { tvu_psx_binds_save(path().c_str()); }},
        .after_failed_load = [&] { EXPECT_EQ(get(0, kCross), 27) << "the defaults"; },
    });
    EXPECT_EQ(get(0, kCross), 44) << "the change is kept";

    // A directory now sits where the file should be, so opening it for reading fails with the
    // system's reason.
    fs::remove(path());
    fs::create_directory(path());
    EXPECT_NE(stderr_of([&] { tvu_psx_binds_init(path().c_str()); }).find("(Is a directory)"), std::string::npos);
    // The directory stays empty, so the failed load neither writes into it nor puts a file in its
    // place.
    EXPECT_TRUE(fs::is_directory(path()) && fs::is_empty(path()));
}

using PsxBindsDeathTest = FreshStoreDeathTest;

// Each lambda runs in a new process whose store has not loaded yet, which is what makes the first
// call observable.
TEST_F(PsxBindsDeathTest, TheFirstCallLoadsAndAnOutOfRangeSetterDoesNot)
{
    const std::string path = (dir_ / "keybinds.ini").string();
    expect_in_fresh_process([&] {
        // A load of a missing file would create it, so the file being absent proves this
        // out-of-range setter did not load.
        tvu_psx_binds_set_slot(path.c_str(), 5, 0, 0, 44);
        return !fs::exists(path);  // no load: a missing file would have been created
    });
    testsupport::write_text(path, "[player2]\ncircle = Q, W\n");
    // A getter as the very first call loads the file, so W reads back as 26 in player 2's
    // alternate.
    expect_in_fresh_process([&] { return tvu_psx_binds_get_slot(path.c_str(), 1, kCircle, 1) == 26; });
    expect_in_fresh_process([&] {
        // An out-of-range read returns 0, and the in-range read after it still sees the file's Q
        // as 20.
        return tvu_psx_binds_get(path.c_str(), 9, 0) == 0 && tvu_psx_binds_get(path.c_str(), 1, kCircle) == 20;
    });
}

}  // namespace
