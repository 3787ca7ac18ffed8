// The Genesis store with real settings.ini files in temporary directories: the reader's sections, keys and
// pad values, the rewrite of one player's section that keeps every other line (long ones included), the
// new section at the end, out-of-range calls, lazy loading, and files that cannot be read or written.
#include "bindings/genesis_binds.h"

#include "platform/platform_files.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using storetest::stderr_of;

namespace {

// These indices follow the names in default_rows: Up Down Left Right A B C Start X Y Z Mode.
enum : uint32_t { kUp = 0, kDown = 1, kA = 4, kStart = 7, kY = 9, kZ = 10, kMode = 11 };
// Players 1 and 2 have default keys; players 3 and 4 default to 0, as the expected values in
// ReadingSections show.
const int32_t kKeysP1[kGenesisBindButtons] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
const int32_t kKeysP2[kGenesisBindButtons] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
// Every player's default pad uses these button numbers, read as {1, N, 0}.
const int32_t kPadButtons[kGenesisBindButtons] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

// The cases read "button:N" as kind 1 and "axis:N" as kind 2, with direction −1 or +1; an unbound
// entry is {0, 0, 0}.
struct Pad {
    int32_t kind, code, direction;
    bool operator==(const Pad &other) const
    {
        return kind == other.kind && code == other.code && direction == other.direction;
    }
};
// This lets a failed comparison print the three fields.
std::ostream &operator<<(std::ostream &out, const Pad &pad)
{
    return out << "{" << pad.kind << ", " << pad.code << ", " << pad.direction << "}";
}

// The 24 rows of a player's section with the default pad and the given keys.
std::string default_rows(const int32_t *keys)
{
    static const char *const kNames[kGenesisBindButtons] = {"Up", "Down", "Left", "Right", "A", "B",
                                                            "C",  "Start", "X", "Y", "Z", "Mode"};
    std::string text;
    for (uint32_t i = 0; i < kGenesisBindButtons; i++)
        text += "key." + std::string(kNames[i]) + " = " + std::to_string(keys ? keys[i] : 0) + "\n";
    for (uint32_t i = 0; i < kGenesisBindButtons; i++)
        text += "pad." + std::string(kNames[i]) + " = button:" + std::to_string(kPadButtons[i]) + "\n";
    return text;
}

class GenesisBinds : public testing::Test {
protected:
    void TearDown() override { platform_files_set_faults(nullptr); }
    std::string path() const { return (dir_ / "settings.ini").string(); }
    std::string load(const std::string &text)
    {
        testsupport::write_text(path(), text);
        return stderr_of([&] { tvu_genesis_binds_init(path().c_str()); });
    }
    int32_t key(uint32_t player, uint32_t button) { return tvu_genesis_binds_get_key(path().c_str(), player, button); }
    Pad pad(uint32_t player, uint32_t button)
    {
        // The result is seeded with 7s, so an output the getter fails to write cannot pass as 0.
        Pad result = {7, 7, 7};
        tvu_genesis_binds_get_pad(path().c_str(), player, button, &result.kind, &result.code, &result.direction);
        return result;
    }
    std::string file() const { return testsupport::read_text(path()); }
    testsupport::TempDir dir_;
};

TEST_F(GenesisBinds, ReadingSections)
{
    struct Case {
        const char *name;
        const char *file;
        uint32_t player, button;
        int32_t key;  // of that player and button; every other key keeps its default
        Pad pad;      // of that player and button; every other pad binding keeps its default
    } cases[] = {
        {"a key name is no number", "[input.p1]\nkey.Start = Return\n", 0, kStart, 0, {1, 6, 0}},
        {"an axis towards -", "[input.p1]\npad.Up = axis:1:-\n", 0, kUp, 82, {2, 1, -1}},
        {"an axis without a direction is +", "[input.p1]\npad.Up = axis:1\n", 0, kUp, 82, {2, 1, 1}},
        {"none and other values unbind", "[input.p2]\npad.Mode = trigger:4\n", 1, kMode, 56, {0, 0, 0}},
        {"a button", "[input.p4]\npad.Y = button:7\nkey.Y = 30\n", 3, kY, 30, {1, 7, 0}},
        {"names are exact", "[INPUT.P1]\nkey.Up = 44\n[input.p1]\nkey.up = 44\nKEY.Up = 44\n", 0, kUp, 82,
         {1, 11, 0}},
        {"a comment after the header", "[input.p1] ; mine\nkey.Up = 44\n", 0, kUp, 44, {1, 11, 0}},
        {"a header without ] ends the section before it, as for the rewrite", "[input.p2]\n[input.p3\nkey.Up = 44\n",
         1, kUp, 12, {1, 11, 0}},
        {"blanks, tabs, CRLF, comments, the last row wins",
         "[input.p3]\r\n\tkey.Z\t=\t7 \r\n# key.Z = 8\r\n; key.Z = 8\r\nkey.Z 9\r\nkey.Z = 5x\r\n", 2, kZ, 5,
         {1, 10, 0}},
        {"rows outside the four sections", "key.Up = 44\n[video]\nkey.Up = 44\n", 0, kUp, 82, {1, 11, 0}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(load(c.file), "") << c.name;
        for (uint32_t player = 0; player < kGenesisBindPlayers; player++) {
            for (uint32_t button = 0; button < kGenesisBindButtons; button++) {
                const bool named = player == c.player && button == c.button;
                // Named cases take their own key and pad; every other slot expects its player's
                // default.
                const int32_t expected_key = named ? c.key : player == 0 ? kKeysP1[button] : player == 1 ? kKeysP2[button] : 0;
                const Pad expected_pad = named ? c.pad : Pad{1, kPadButtons[button], 0};
                EXPECT_EQ(key(player, button), expected_key) << c.name << ": " << player << " " << button;
                EXPECT_EQ(pad(player, button), expected_pad) << c.name << ": " << player << " " << button;
            }
        }
        // The file is untouched after each load.
        EXPECT_EQ(file(), c.file) << c.name << ": reading never writes";
    }
}

TEST_F(GenesisBinds, AChangeRewritesOnePlayersSection)
{
    // Player 2's section lacks most rows and has a comment; every line outside it stays, the 600-character
    // ones included, and the missing rows go after its last non-blank line.
    const std::string long_line = "recent = " + std::string(591, 'r');
    const std::string head = "; front end settings\n[input.p1]\nkey.Up = 1\npad.Up = axis:1:-\n" + long_line + "\n\n";
    const std::string tail = "\n[video]\nscale = 3\n" + long_line + "\n";
    load(head + "[input.p2]\nkey.Up = 12\npad.Down = axis:1\n# my note\n" + tail);
    // "axis:1" with no sign reads as the + direction.
    ASSERT_EQ(pad(1, kDown), (Pad{2, 1, 1}));

    // Only player 2's section is rewritten. Its rows stay in place in the store's form, so
    // "axis:1" becomes "axis:1:+", and its comment stays. The 21 missing rows go after "# my
    // note", its last non-blank line, key rows first and then pad rows, with key.A at 30.
    tvu_genesis_binds_set_key(path().c_str(), 1, kA, 30);
    const std::string expected_p2 =
        "[input.p2]\nkey.Up = 12\npad.Down = axis:1:+\n# my note\n"
        "key.Down = 14\nkey.Left = 13\nkey.Right = 15\nkey.A = 30\nkey.B = 16\nkey.C = 54\nkey.Start = 229\n"
        "key.X = 24\nkey.Y = 18\nkey.Z = 19\nkey.Mode = 56\n"
        "pad.Up = button:11\npad.Left = button:13\npad.Right = button:14\npad.A = button:1\npad.B = button:0\n"
        "pad.C = button:2\npad.Start = button:6\npad.X = button:3\npad.Y = button:9\npad.Z = button:10\n"
        "pad.Mode = button:4\n";
    EXPECT_EQ(file(), head + expected_p2 + tail);

    // Player 1's rows are replaced in place; its axis row comes back as it was read.
    tvu_genesis_binds_set_pad(path().c_str(), 0, kZ, 2, 3, -200);
    tvu_genesis_binds_set_pad(path().c_str(), 0, kY, 2, 2, 0);
    // Kind 7 is held as given in memory, but the row is written as "none".
    tvu_genesis_binds_set_pad(path().c_str(), 0, kMode, 7, 1, 0);
    EXPECT_EQ(pad(0, kZ), (Pad{2, 3, -1}));
    EXPECT_EQ(pad(0, kY), (Pad{2, 2, 1}));
    EXPECT_EQ(pad(0, kMode), (Pad{7, 1, 0}));
    const std::string text = file();
    // Player 1's missing rows start after the long line, the section's last non-blank line, ahead
    // of the blank line before player 2.
    EXPECT_EQ(text.rfind("; front end settings\n[input.p1]\nkey.Up = 1\npad.Up = axis:1:-\n" + long_line +
                             "\nkey.Down = 81\n",
                         0),
              0u)
        << text;
    EXPECT_TRUE(storetest::has_line(text, "pad.Z = axis:3:-"));
    EXPECT_TRUE(storetest::has_line(text, "pad.Y = axis:2:+"));
    EXPECT_TRUE(storetest::has_line(text, "pad.Mode = none"));
    // A change to player 1 leaves player 2's section and the tail intact.
    EXPECT_NE(text.find(expected_p2 + tail), std::string::npos) << "player 2's section and what follows stay";
}

// The row a change writes is the row the next load reads, whatever the file's sections look like.
TEST_F(GenesisBinds, TheRowWrittenIsTheRowRead)
{
    struct Case {
        const char *what;
        std::string file;
        uint32_t button;
    } cases[] = {
        {"a key twice", "[input.p1]\nkey.A = 5\nkey.A = 6\n", kA},
        {"a section twice", "[input.p1]\nkey.A = 5\n\n[video]\nscale = 3\n[input.p1]\nkey.A = 6\n", kA},
        {"a header without its bracket", "[input.p1]\nkey.Up = 1\n[video\nkey.Up = 2\n", kUp},
        {"a carriage return before the next header", "[input.p1]\nkey.Up = 1\n\r[input.p2]\nkey.A = 17\n", kA},
        {"a byte-order mark before the header", "\xEF\xBB\xBF[input.p1]\nkey.A = 5\n", kA},
    };
    for (const Case &c : cases) {
        load(c.file);
        // A reload reading 30 shows that the row the change rewrote is the row the reader keeps,
        // whether the key is repeated, the section is repeated, or a header is malformed.
        tvu_genesis_binds_set_key(path().c_str(), 0, c.button, 30);
        tvu_genesis_binds_init(path().c_str());
        EXPECT_EQ(key(0, c.button), 30) << c.what << "\n" << file();
        // The first three bytes still open the file; in the mark case, these are the mark itself.
        EXPECT_EQ(file().rfind(c.file.substr(0, 3), 0), 0u) << c.what << ": the file's first line stays first";
    }
}

TEST_F(GenesisBinds, ANewSectionGoesAtTheEnd)
{
    load("[video]\r\nscale = 3\r\n");
    // Player 3 has no default keys, so the reset turns Up's 82 back into 0.
    tvu_genesis_binds_set_key(path().c_str(), 2, kUp, 82);
    tvu_genesis_binds_reset(path().c_str(), 2);
    // The new section follows a blank line, and the CRLF endings are rewritten as LF.
    EXPECT_EQ(file(), "[video]\nscale = 3\n\n[input.p3]\n" + default_rows(nullptr)) << "line feeds only";
    EXPECT_EQ(key(2, kUp), 0);

    fs::remove(path());
    tvu_genesis_binds_init(path().c_str());
    tvu_genesis_binds_reset(path().c_str(), 0);
    // From no file at all, a reset writes player 1's section alone.
    EXPECT_EQ(file(), "[input.p1]\n" + default_rows(kKeysP1)) << "a missing file gets the one section";

    // Out of range: nothing is written.
    tvu_genesis_binds_set_key(path().c_str(), 4, 0, 1);
    tvu_genesis_binds_set_key(path().c_str(), 0, 12, 1);
    tvu_genesis_binds_set_pad(path().c_str(), 4, 0, 1, 1, 0);
    tvu_genesis_binds_reset(path().c_str(), 4);
    EXPECT_EQ(file(), "[input.p1]\n" + default_rows(kKeysP1));
    EXPECT_EQ(key(4, 0), 0);
    // An out-of-range pad query writes zeros into all three outputs.
    EXPECT_EQ(pad(0, 12), (Pad{0, 0, 0}));
    // Null output pointers are accepted.
    tvu_genesis_binds_get_pad(path().c_str(), 0, 0, nullptr, nullptr, nullptr);

    // No path: the defaults, nothing read or written.
    EXPECT_EQ(stderr_of([] {
                  tvu_genesis_binds_init(nullptr);
                  tvu_genesis_binds_set_key("", 0, kUp, 44);
                  tvu_genesis_binds_reset(nullptr, 1);
              }),
              "");
    // A key set through the empty path is read back through the null one.
    EXPECT_EQ(tvu_genesis_binds_get_key(nullptr, 0, kUp), 44);
    EXPECT_EQ(file(), "[input.p1]\n" + default_rows(kKeysP1));
}

TEST_F(GenesisBinds, AFileThatCannotBeReadIsNeverReplaced)
{
    storetest::expect_file_kept({
        .tag = "[genesis_binds]",
        .path = path(),
        .text = "[video]\nscale = 3\n[input.p1]\nkey.Up = 5\n",
        .load = [&] { tvu_genesis_binds_init(path().c_str()); },
        .changes = {[&] { tvu_genesis_binds_set_key(path().c_str(), 0, kUp, 44); },
                    [&] { tvu_genesis_binds_set_pad(path().c_str(), 0, kUp, 1, 3, 0); },
                    [&] { tvu_genesis_binds_reset(path().c_str(), 1); }},
        .after_failed_load = [&] { EXPECT_EQ(key(0, kUp), 82) << "the defaults"; },
    });
    EXPECT_EQ(key(0, kUp), 44) << "the change is kept";
}

using GenesisBindsDeathTest = FreshStoreDeathTest;

TEST_F(GenesisBindsDeathTest, TheFirstCallLoads)
{
    const std::string path = (dir_ / "settings.ini").string();
    testsupport::write_text(path, "[input.p2]\nkey.Down = 5\npad.Down = axis:4:-\n");
    expect_in_fresh_process([&] { return tvu_genesis_binds_get_key(path.c_str(), 1, kDown) == 5; });
    expect_in_fresh_process([&] {
        int32_t kind = 0, code = 0, direction = 0;
        tvu_genesis_binds_get_pad(path.c_str(), 1, kDown, &kind, &code, &direction);
        // "axis:4:-" in a file loaded by the process's first call reads as kind 2, code 4,
        // direction −1.
        return kind == 2 && code == 4 && direction == -1;
    });
}

}  // namespace
