// The NES keyboard store with real keybinds.ini files in temporary directories: the new file byte for
// byte, camera rows added to an older file, the Zapper values, sections the reader takes and passes over,
// single-line changes that keep the rest of the file, resets, out-of-range calls, lazy loading, and files
// that cannot be read or written.
#include "bindings/nes_binds.h"

#include "platform/platform_files.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using storetest::stderr_of;

namespace {

// Input indices into a player's eight rows; only the ones the tests name get constants, and the
// file writes rows in a different order than these indices.
enum : uint32_t { kUp = 0, kDown = 1, kA = 4, kB = 5, kStart = 6, kSelect = 7 };
// Codes the store reports for players 1 and 2 of a new file; indices 2 and 3 have no defaults and
// read 0.
const int32_t kDefaultsP1[kNesBindInputs] = {82, 81, 80, 79, 29, 27, 40, 49};
const int32_t kDefaultsP2[kNesBindInputs] = {26, 22, 4, 7, 14, 15, 49, 229};
// Camera defaults in the order of kCameraRows, so entry i is the code row i stands for.
const int32_t kCameraDefaults[kNesCameraKeys] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// The exact lines the loader appends to a file lacking camera rows, in the order it writes them.
const char *const kCameraRows[kNesCameraKeys] = {
    "look_up = Keypad 8",       "look_down = Keypad 2",     "look_left = Keypad 4", "look_right = Keypad 6",
    "roll_left = Keypad 7",     "roll_right = Keypad 9",    "zoom_in = Keypad +",   "zoom_out = Keypad -",
    "sprite_smaller = Keypad 1", "sprite_larger = Keypad 3", "reset = Keypad 5",     "toggle = Keypad 0",
};

class NesBinds : public testing::Test {
protected:
    // Clears any injected file fault so a failing-write test cannot leak into the next one.
    void TearDown() override { platform_files_set_faults(nullptr); }
    std::string path() const { return (dir_ / "keybinds.ini").string(); }
    // Writes the text, then loads it and returns what the load printed; an empty string means a
    // silent load.
    std::string load(const std::string &text)
    {
        testsupport::write_text(path(), text);
        return stderr_of([&] { tvu_nes_binds_init(path().c_str()); });
    }
    int32_t get(uint32_t player, uint32_t input) { return tvu_nes_binds_get(path().c_str(), player, input); }
    std::pair<int32_t, int32_t> zapper()
    {
        // Seeded with 7 so an output the getter leaves untouched shows as 7, not as a plausible 0
        // or 1.
        int32_t mouse = 7, crosshair = 7;
        tvu_nes_zapper_get(path().c_str(), &mouse, &crosshair);
        return {mouse, crosshair};
    }
    std::string file() const { return testsupport::read_text(path()); }
    // The whole [camera] section as the loader adds it, ending in a newline.
    static std::string camera_section()
    {
        std::string text = "[camera]\n";
        for (const char *row : kCameraRows)
            text += std::string(row) + "\n";
        return text;
    }
    testsupport::TempDir dir_;
};

// With no file, a load creates it silently, byte for byte the golden text.
TEST_F(NesBinds, AMissingFileIsCreatedWhole)
{
    EXPECT_EQ(stderr_of([&] { tvu_nes_binds_init(path().c_str()); }), "");
    const std::string text = file();
    EXPECT_EQ(text, storetest::golden("nes_keybinds_new.ini"));
    // Each section must start at or after the previous one, so order is checked as well as
    // presence.
    size_t last = 0;
    for (const char *section : {"[player1]", "[player2]", "[zapper]", "[camera]", "[gamepad1]", "[gamepad2]"}) {
        const size_t found = text.find(section);
        EXPECT_TRUE(found != std::string::npos && found >= last) << section;
        last = found;
    }
    // Rows go a, b, select, start, up rather than in index order, and the backslash key is written
    // as a bare backslash.
    EXPECT_NE(text.find("[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\n"), std::string::npos);
    EXPECT_EQ(zapper(), std::make_pair(1, 1));
    for (uint32_t input = 0; input < kNesBindInputs; input++) {
        EXPECT_EQ(get(0, input), kDefaultsP1[input]);
        EXPECT_EQ(get(1, input), kDefaultsP2[input]);
        // Index 3, a fourth player, reads 0 on every input.
        EXPECT_EQ(get(3, input), 0);
    }
    for (uint32_t i = 0; i < kNesCameraKeys; i++)
        EXPECT_EQ(tvu_nes_camera_bind_get(path().c_str(), i), kCameraDefaults[i]) << i;
}

TEST_F(NesBinds, AnOlderFileGainsTheCameraRows)
{
    // An older file without camera rows keeps its own text and gets the section after one blank
    // line.
    const std::string text = "# mine\n[player1]\na = Space\n\n[zapper]\nmouse = false\n";
    EXPECT_EQ(load(text), "");
    EXPECT_EQ(file(), text + "\n" + camera_section());
    // "a = Space" in the file reads back as 44 for player 1's A.
    EXPECT_EQ(get(0, kA), 44);
    // Only mouse is switched off; crosshair keeps its default of on.
    EXPECT_EQ(zapper(), std::make_pair(0, 1));

    // Rows the section has keep their place and value; the missing ones follow its last row.
    const std::string partial = "[camera]\nzoom_in = Q\n\n[gamepad1]\nup = dpup\n";
    // The present row keeps its place and value, and the missing rows go right after it, before
    // the blank line and [gamepad1].
    load(partial);
    std::string expected = "[camera]\nzoom_in = Q\n";
    for (const char *row : kCameraRows) {
        // rfind from position 0 is a starts-with test, so every row but zoom_in is expected.
        if (std::string(row).rfind("zoom_in", 0) != 0)
            expected += std::string(row) + "\n";
    }
    EXPECT_EQ(file(), expected + "\n[gamepad1]\nup = dpup\n");
    // Camera row 6 is zoom_in; Q reads as 20.
    EXPECT_EQ(tvu_nes_camera_bind_get(path().c_str(), 6), 20);

    // Reloading the now complete file must leave it unchanged.
    load(file());
    EXPECT_EQ(file(), expected + "\n[gamepad1]\nup = dpup\n") << "a complete file is not written";
}

TEST_F(NesBinds, SectionsAndValues)
{
    // Per case, the zapper flags, player 3's bound rows and player 1's Up; every other player 1
    // and player 2 row must stay at its default.
    struct Case {
        const char *name;
        std::string file;
        std::pair<int32_t, int32_t> zapper;
        std::vector<std::pair<uint32_t, int32_t>> player3;  // (input, code) of player 3, the rest unbound
        int32_t p1_up;
    } cases[] = {
        {"TRUE and Yes switch on", "[zapper]\nmouse = TRUE\ncrosshair = Yes\n", {1, 1}, {}, 82},
        {"on and 2 switch off", "[zapper]\nmouse = on\ncrosshair = 2\n", {0, 0}, {}, 82},
        {"1 switches on, an empty value off", "[zapper]\nMOUSE = 1\ncrosshair =\n", {1, 0}, {}, 82},
        {"flag rows in other sections pass", "[player1]\nmouse = false\n[camera]\ncrosshair = false\n"
                                             "[gamepad1]\nmouse = false\n", {1, 1}, {}, 82},
        {"a section name in another case is the section", "[Zapper]\nmouse = false\n", {0, 1}, {}, 82},
        {"a player3 section is read", "[player3]\nup = W\nSTART = backslash\nfire = F\n", {1, 1},
         {{kUp, 26}, {kStart, 49}}, 82},
        {"gamepad rows never change keys", "[gamepad1]\nup = Space\na = Space\n", {1, 1}, {}, 82},
        {"a player section in another letter case, as the writer finds it", "[Player1]\nup = Space\n", {1, 1}, {},
         44},
        {"names, aliases, None, CRLF", "[player1]\r\n  up =  lshift \r\n# up = A\r\n; c\r\nnoeq\r\n"
                                       "[player3]\r\ndown = None\r\nb = Keypad 1\r\n", {1, 1}, {{kB, 89}}, 225},
    };
    // The last case also shows that comment lines and a row without "=" are passed over, blanks
    // around values are trimmed, and None leaves a row unbound.
    for (const Case &c : cases) {
        // The camera section is appended so the load has nothing to add and the file can be
        // compared unchanged afterwards.
        EXPECT_EQ(load(c.file + camera_section()), "") << c.name;
        EXPECT_EQ(zapper(), c.zapper) << c.name;
        EXPECT_EQ(get(0, kUp), c.p1_up) << c.name;
        for (uint32_t input = 1; input < kNesBindInputs; input++)
            EXPECT_EQ(get(0, input), kDefaultsP1[input]) << c.name << " " << input;
        for (uint32_t input = 0; input < kNesBindInputs; input++) {
            int32_t expected = 0;
            // The last matching pair wins; an input not listed expects 0.
            for (auto [row, code] : c.player3)
                expected = row == input ? code : expected;
            EXPECT_EQ(get(2, input), expected) << c.name << " " << input;
            EXPECT_EQ(get(1, input), kDefaultsP2[input]) << c.name << " " << input;
        }
        EXPECT_EQ(file(), c.file + camera_section()) << c.name << ": reading never writes";
    }
}

TEST_F(NesBinds, AChangeSetsOneLine)
{
    // Starting from the golden file, each setter rewrites only its own line.
    const std::string golden = storetest::golden("nes_keybinds_new.ini");
    load(golden);
    tvu_nes_binds_set(path().c_str(), 0, kA, 44);
    std::string expected = golden;
    // 7 is the length of "\na = Z\n", whose first match is player 1's row, since player 2's A is
    // K.
    expected.replace(expected.find("\na = Z\n"), 7, "\na = Space\n");
    EXPECT_EQ(file(), expected);
    EXPECT_EQ(get(0, kA), 44);

    // The file gets None, yet memory keeps 514, so the getter still returns it.
    tvu_nes_binds_set(path().c_str(), 1, kSelect, 514);  // a mouse code has no key name
    EXPECT_NE(file().find("[player2]\na = K\nb = L\nselect = None\n"), std::string::npos) << file();
    EXPECT_EQ(get(1, kSelect), 514);
    // Resetting player 2 restores the text from before the 514 change.
    tvu_nes_binds_reset(path().c_str(), 1);
    EXPECT_EQ(file(), expected);

    // Setting then resetting look_up leaves the file equal to expected, as the comparison after
    // the zapper change shows.
    tvu_nes_camera_bind_set(path().c_str(), 0, 44);
    EXPECT_TRUE(storetest::has_line(file(), "look_up = Space"));
    tvu_nes_camera_bind_reset(path().c_str());
    EXPECT_EQ(tvu_nes_camera_bind_get(path().c_str(), 0), 96);
    tvu_nes_zapper_set(path().c_str(), 0, 5);
    // 12 is the length of "mouse = true"; the crosshair argument 5 reads back as on, so only the
    // mouse line changes.
    expected.replace(expected.find("mouse = true"), 12, "mouse = false");
    EXPECT_EQ(file(), expected);
    EXPECT_EQ(zapper(), std::make_pair(0, 1));

    // Out of range: nothing is written.
    tvu_nes_binds_set(path().c_str(), 4, 0, 44);
    // Player 4 and input 8 are one past the valid indices, as camera index 12 is past the twelve
    // rows.
    tvu_nes_binds_set(path().c_str(), 0, 8, 44);
    tvu_nes_binds_reset(path().c_str(), 4);
    tvu_nes_camera_bind_set(path().c_str(), 12, 44);
    EXPECT_EQ(file(), expected);
    // Out-of-range getters return 0.
    EXPECT_EQ(get(4, 0), 0);
    EXPECT_EQ(get(0, 8), 0);
    EXPECT_EQ(tvu_nes_camera_bind_get(path().c_str(), 12), 0);
    // Null outputs are accepted; the call must only not crash.
    tvu_nes_zapper_get(path().c_str(), nullptr, nullptr);

    // No path: the built-in values, nothing read or written.
    EXPECT_EQ(stderr_of([] {
                  // A null or empty path selects built-in values that are never read from or
                  // written to a file, and nothing is printed.
                  tvu_nes_binds_init(nullptr);
                  tvu_nes_binds_set("", 0, kA, 44);
                  tvu_nes_zapper_set(nullptr, 0, 0);
                  tvu_nes_camera_bind_reset("");
              }),
              "");
    // The empty-path set above stored 44 for A in those built-in values, while B keeps its default
    // 27.
    EXPECT_EQ(tvu_nes_binds_get(nullptr, 0, kA), 44);
    EXPECT_EQ(tvu_nes_binds_get(nullptr, 0, kB), 27);
    EXPECT_EQ(file(), expected);
}

// The row a change writes is the row the next load reads, whatever the file's sections look like.
TEST_F(NesBinds, TheRowWrittenIsTheRowRead)
{
    // Layouts that could lead the writer to edit a row other than the one the reader takes:
    // duplicates, a repeated section, header case, a note after the bracket, stray control bytes
    // before a header.
    struct Case {
        const char *what;
        std::string file;
        uint32_t input;
    } cases[] = {
        {"a key twice", "[player1]\na = Z\na = X\n", kA},
        {"a section twice", "[player1]\na = Z\n[player2]\na = K\n[player1]\na = X\n", kA},
        {"a section in another letter case", "[Player1]\na = Z\n", kA},
        {"a note after the header's bracket", "[player1] ; mine\na = Z\n", kA},
        {"a vertical tab before the next header", "[player1]\na = Z\n\v[player2]\nb = L\n", kStart},
        {"a carriage return before the next header", "[player1]\na = Z\n\r[player2]\nb = L\n", kStart},
    };
    for (const Case &c : cases) {
        load(c.file + camera_section());
        tvu_nes_binds_set(path().c_str(), 0, c.input, 44);
        // A fresh load after the set makes the value come back through the reader, not from
        // memory.
        tvu_nes_binds_init(path().c_str());
        EXPECT_EQ(get(0, c.input), 44) << c.what << "\n" << file();
    }
}

TEST_F(NesBinds, ResettingPlayerThreeWritesItsSection)
{
    const std::string golden = storetest::golden("nes_keybinds_new.ini");
    // A reset of player 3, which has no section in the new file, appends a full section of None
    // rows in index order.
    const std::string expected = golden + "[player3]\nup = None\ndown = None\nleft = None\nright = None\na = None\n"
                                          "b = None\nstart = None\nselect = None\n";
    load(golden);
    tvu_nes_binds_reset(path().c_str(), 2);
    EXPECT_EQ(file(), expected);
    tvu_nes_binds_set(path().c_str(), 2, kDown, 44);
    EXPECT_EQ(get(2, kDown), 44);
    // Resetting again after a set rewrites that section in place instead of adding a second one.
    tvu_nes_binds_reset(path().c_str(), 2);
    EXPECT_EQ(file(), expected);
    EXPECT_EQ(get(2, kDown), 0);
}

TEST_F(NesBinds, AFileThatCannotBeReadIsNeverReplaced)
{
    // Each failure message ends with this clause after the error text.
    const std::string kept = "; the file is left as it is and the change is kept until the launcher closes\n";
    // The shared helper checks that after a failed read the file is never rewritten, and that each
    // change only reports with these messages.
    storetest::expect_file_kept({
        .tag = "[nes_binds]",
        .path = path(),
        .text = "# mine\n[player1]\na = Q\n" + camera_section(),
        .load = [&] { tvu_nes_binds_init(path().c_str()); },
        .changes = {[&] { tvu_nes_binds_set(path().c_str(), 0, kA, 44); }, [&] { tvu_nes_binds_reset(path().c_str(), 0); },
                    [&] { tvu_nes_zapper_set(path().c_str(), 0, 0); },
                    [&] { tvu_nes_camera_bind_set(path().c_str(), 3, 4); },
                    [&] { tvu_nes_camera_bind_reset(path().c_str()); }},
        .after_failed_load = [&] { EXPECT_EQ(get(0, kA), 29) << "the built-in keys"; },
        .change_says = "[nes_binds] cannot write a = Space in [player1] of " + path() + " (Input/output error)" + kept,
        .failed_write_says =
            "[nes_binds] cannot write a = Space in [player1] of " + path() + " (No space left on device)" + kept,
    });
    // The earlier set of A to 44 still holds in memory.
    EXPECT_EQ(get(0, kA), 44) << "the change is kept";

    // An older file whose camera rows cannot be added: one line, the old file.
    testsupport::write_text(path(), "# mine\n[player1]\na = Q\n");
    // A 10-byte write limit makes the camera append fail partway.
    PlatformFileFaults full{.write_limit = 10};
    platform_files_set_faults(&full);
    EXPECT_EQ(stderr_of([&] { tvu_nes_binds_init(path().c_str()); }),
              "[nes_binds] cannot write look_up = Keypad 8 in [camera] of " + path() + " (No space left on device)" + kept);
    platform_files_set_faults(nullptr);
    // The failed append leaves the old file intact, yet the load still takes its rows: a = Q reads
    // as 20.
    EXPECT_EQ(file(), "# mine\n[player1]\na = Q\n");
    EXPECT_EQ(get(0, kA), 20);
}

using NesBindsDeathTest = FreshStoreDeathTest;

TEST_F(NesBindsDeathTest, TheZapperSetterDoesNotLoadAndTheFirstGetterDoes)
{
    const std::string path = (dir_ / "keybinds.ini").string();
    testsupport::write_text(path, "[zapper]\nmouse = false\n");
    // Each half runs in a new process so no store is loaded beforehand.
    expect_in_fresh_process([&] {
        // The setter edits the zapper section directly, adding the crosshair row; no camera rows
        // show it did not load.
        tvu_nes_zapper_set(path.c_str(), 1, 0);  // a load would have added the camera rows
        return testsupport::read_text(path) == "[zapper]\nmouse = true\ncrosshair = false\n";
    });
    expect_in_fresh_process([&] {
        int32_t mouse = 7;
        // A null crosshair pointer is accepted; this first getter loads the file, which adds
        // [camera], and reports mouse off.
        tvu_nes_zapper_get(path.c_str(), &mouse, nullptr);
        return mouse == 0 && testsupport::read_text(path).find("[camera]") != std::string::npos;
    });
}

}  // namespace
