// The launcher's SNES keyboard module with real keybinds.ini files in temporary directories: the new file
// byte for byte (golden file), a table of files read over the table, the query and joypad-mask operations,
// saving (the player's own lines kept), where the file lies, files that cannot be read or written, and the host's twelve-input module
// and this one writing one layout and reading each other's files.
#include "bindings/keybinds.h"

#include "host/keybinds.h"
#include "platform/platform_files.h"
#include "support/test_support.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_scancode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const int32_t kDefaults[kTirvoKeybindInputs] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

std::string golden()
{
    return testsupport::read_text(fs::path(CORVANE_BINDINGS_GOLDEN_DIR) / "keybinds_launcher_new.ini");
}

class LauncherKeybinds : public testing::Test {
protected:
    void SetUp() override
    {
        tirvoui_keybinds_reset_player(1);
        tirvoui_keybinds_reset_player(2);
    }
    void TearDown() override
    {
        platform_files_set_faults(nullptr);
        fs::current_path(saved_);
    }
    // Reads the file in the temporary directory; returns stdout, stderr goes to err_.
    std::string init()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        tirvoui_keybinds_init((dir_ / "voltaris").c_str());
        err_ = testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }
    std::string save()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        wrote_ = tirvoui_keybinds_save();
        err_ = testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }
    fs::path ini() const { return dir_ / "keybinds.ini"; }
    testsupport::TempDir dir_;
    fs::path saved_ = fs::current_path();
    std::string err_;
    bool wrote_ = false;  // what the last save() returned
};

TEST_F(LauncherKeybinds, AMissingFileIsCreatedFromTheTable)
{
    fs::current_path(dir_.path());
    testing::internal::CaptureStdout();
    tirvoui_keybinds_init(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote keybinds.ini\n");
    EXPECT_EQ(testsupport::read_text(ini()), golden());
    EXPECT_EQ(testsupport::file_names(dir_.path()), std::vector<std::string>{"keybinds.ini"});

    testing::internal::CaptureStdout();
    tirvoui_keybinds_init("no-separator.exe");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded keybinds.ini\n");
}

TEST_F(LauncherKeybinds, ReadingOverTheTable)
{
    struct Change {
        int player;
        uint32_t row;
        int32_t code;
    };
    struct Case {
        const char *name;
        std::string file;
        std::vector<Change> changes;  // against the defaults
    } cases[] = {
        {"key lower-cased, one player only", "[player1]\nA = Space\n", {{1, 0, 44}}},
        {"section names are exact", "[Player1]\na = Space\n[player1]\nb = Tab\n", {{1, 1, 43}}},
        {"none, None and empty unbind", "[player1]\na = none\nb = None\nx =\n", {{1, 0, 0}, {1, 1, 0}, {1, 2, 0}}},
        {"SDL names and aliases", "[player1]\nstart = esc\nselect = left shift\nl2 = lshift\nr2 = ENTER\n",
         {{1, 6, 41}, {1, 7, 225}, {1, 12, 225}, {1, 13, 40}}},
        {"player2 first", "[player2]\nup = W\n[player1]\nup = I\n", {{2, 8, 26}, {1, 8, 12}}},
        {"rows outside a player section", "up = K\n[other]\ndown = K\n[player2]\n  l3 = F1  \nbogus = A\nnoeq\n",
         {{2, 14, 58}}},
        {"CRLF and a header without its bracket", "[player2\r\nl = Space\r\n; c\r\n# c\r\n", {{2, 4, 44}}},
        {"the last row wins", "[player1]\nr = A\nr = B\n", {{1, 5, 5}}},
        // 300 characters: the first 255 are one line ("a = Q" and blanks), the other 45 the next ("b = E").
        {"a long line is two lines", "[player1]\na = Q" + std::string(250, ' ') + "b" + std::string(40, ' ') + "= E \n",
         {{1, 0, 20}, {1, 1, 8}}},
    };
    for (const Case &c : cases) {
        SetUp();
        testsupport::write_text(ini(), c.file);
        EXPECT_EQ(init(), "[Keybinds] Loaded " + ini().string() + "\n") << c.name;
        EXPECT_EQ(err_, "") << c.name;
        int32_t expected[2][kTirvoKeybindInputs];
        for (auto &player : expected)
            std::copy(std::begin(kDefaults), std::end(kDefaults), player);
        for (const Change &change : c.changes)
            expected[change.player - 1][change.row] = change.code;
        for (int player : {1, 2})
            for (uint32_t row = 0; row < kTirvoKeybindInputs; row++)
                EXPECT_EQ(tirvoui_keybinds_get_button(player, row), expected[player - 1][row])
                    << c.name << ": player " << player << " " << tirvoui_keybinds_button_name(row);
        EXPECT_EQ(testsupport::read_text(ini()), c.file) << "reading never writes";
    }
}

TEST_F(LauncherKeybinds, QueriesAndTheJoypadMask)
{
    EXPECT_EQ(tirvoui_keybinds_button_count(), 16);
    EXPECT_STREQ(tirvoui_keybinds_button_name(15), "r3");
    EXPECT_STREQ(tirvoui_keybinds_button_name(16), "?");
    tirvoui_keybinds_set_button(1, 0, SDL_SCANCODE_K);
    tirvoui_keybinds_set_button(2, 0, SDL_SCANCODE_M);
    tirvoui_keybinds_set_button(1, 16, SDL_SCANCODE_K);
    EXPECT_EQ(tirvoui_keybinds_get_button(3, 0), SDL_SCANCODE_K) << "any other player number is player 1";
    EXPECT_EQ(tirvoui_keybinds_get_button(2, 0), SDL_SCANCODE_M);
    EXPECT_EQ(tirvoui_keybinds_get_button(1, 16), 0);
    EXPECT_EQ(tirvoui_keybinds_get()[1][0], SDL_SCANCODE_M);

    struct Case {
        SDL_Scancode key;
        uint32_t mask;
    } cases[] = {
        {SDL_SCANCODE_Z, 1u << 11},      // B
        {SDL_SCANCODE_A, 1u << 10},      // Y
        {SDL_SCANCODE_RSHIFT, 1u << 9},  // Select
        {SDL_SCANCODE_RETURN, 1u << 8},  // Start
        {SDL_SCANCODE_UP, 1u << 7},
        {SDL_SCANCODE_RIGHT, 1u << 4},
        {SDL_SCANCODE_S, 1u << 2},       // X
        {SDL_SCANCODE_V, 1u << 0},       // R
        {SDL_SCANCODE_Q, 0},             // l2 has no bit
    };
    tirvoui_keybinds_reset_player(1);
    tirvoui_keybinds_set_button(2, 12, 513);  // a mouse button never indexes the keyboard state
    for (const Case &c : cases) {
        bool state[SDL_SCANCODE_COUNT] = {};
        state[c.key] = true;
        EXPECT_EQ(tirvoui_keybinds_read_player(state, 1), c.mask) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(tirvoui_keybinds_read_player(state, 2), c.mask) << SDL_GetScancodeName(c.key);
    }
    EXPECT_EQ(tirvoui_keybinds_read_player(nullptr, 1), 0u);
}

TEST_F(LauncherKeybinds, SavingWritesTheWholeTable)
{
    testsupport::write_text(ini(), "[player1]\nfoo = A\n");
    init();
    tirvoui_keybinds_set_button(1, 0, 513);  // Mouse1: the file cannot name it
    EXPECT_EQ(save(), "[Keybinds] Wrote " + ini().string() + "\n");
    EXPECT_TRUE(wrote_);
    const std::string text = testsupport::read_text(ini());
    EXPECT_NE(text.find("[player1]\nfoo = A\na       = None\n"), std::string::npos) << text;
    init();
    EXPECT_EQ(tirvoui_keybinds_get_button(1, 0), 0);

    tirvoui_keybinds_reset_player(1);
    tirvoui_keybinds_set_button(2, 7, SDL_SCANCODE_TAB);
    tirvoui_keybinds_reset_player(2);
    fs::remove(ini());
    save();
    EXPECT_EQ(testsupport::read_text(ini()), golden()) << "player 2's defaults";
}

// "name = key" as the writer lays a row out.
std::string row(const char *name, const char *key)
{
    char line[64];
    std::snprintf(line, sizeof line, "%-7s = %s\n", name, key);
    return line;
}

// The default rows of a player section, but for the inputs named in `except`.
std::string default_rows(const std::vector<std::string> &except = {})
{
    static const char *const kKeys[kTirvoKeybindInputs] = {"X", "Z", "S", "A", "C", "V", "Return", "Right Shift",
                                                           "Up", "Down", "Left", "Right", "Q", "E", "None", "None"};
    std::string rows;
    for (uint32_t i = 0; i < kTirvoKeybindInputs; i++) {
        const char *name = tirvoui_keybinds_button_name(i);
        if (std::find(except.begin(), except.end(), name) == except.end())
            rows += row(name, kKeys[i]);
    }
    return rows;
}

// A player's own keybinds.ini through a rebind: each row the reader takes is set where it stands, the
// player's comments, blank lines and other lines stay where they were, the rows a section lacks follow its
// last line, and a missing section comes at the end. The file then reads back as the table, and a second
// save changes nothing.
TEST_F(LauncherKeybinds, ARebindKeepsThePlayersOwnLines)
{
    const std::string long_comment = "# " + std::string(298, 'c');
    struct Case {
        const char *name;
        std::string file;
        std::string saved;  // after player 1's a is bound to K
    } cases[] = {
        {"comments, a foreign row, CRLF, no player 2",
         "# my keys\r\n[player1]\r\n# jump on space\r\na = Space\r\nturbo = T\r\n\r\n; the end\r\n",
         "# my keys\n[player1]\n# jump on space\n" + row("a", "K") + "turbo = T\n" + default_rows({"a"}) +
             "\n; the end\n\n[player2]\n" + default_rows() + "\n"},
        {"player 2 first, player 1 twice",
         "# top\n[player2]\nup = W\n\n[player1]\na = J\n[player1]\na = L\n",
         "# top\n[player2]\n" + row("up", "W") + default_rows({"up"}) + "\n[player1]\n" + row("a", "K") +
             "[player1]\n" + row("a", "K") + default_rows({"a"})},
        // Read in pieces of 255 characters: the comment's second piece sets nothing and the line stays whole;
        // the row line is two rows, "a = Q" and "b = E", each set where it stands.
        {"lines longer than a piece",
         "[player1]\n" + long_comment + "\na = Q" + std::string(250, ' ') + "b" + std::string(40, ' ') + "= E \n",
         "[player1]\n" + long_comment + "\n" + row("a", "K") + row("b", "E") + default_rows({"a", "b"}) +
             "\n[player2]\n" + default_rows() + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        testsupport::write_text(ini(), c.file);
        init();
        tirvoui_keybinds_set_button(1, 0, SDL_SCANCODE_K);
        save();
        ASSERT_TRUE(wrote_) << err_;
        EXPECT_EQ(testsupport::read_text(ini()), c.saved);
        int32_t table[2][kTirvoKeybindInputs];
        std::copy(&tirvoui_keybinds_get()[0][0], &tirvoui_keybinds_get()[0][0] + 2 * kTirvoKeybindInputs, &table[0][0]);
        SetUp();
        init();
        for (int player : {1, 2})
            for (uint32_t i = 0; i < kTirvoKeybindInputs; i++)
                EXPECT_EQ(tirvoui_keybinds_get_button(player, i), table[player - 1][i])
                    << "player " << player << " " << tirvoui_keybinds_button_name(i);
        save();
        EXPECT_EQ(testsupport::read_text(ini()), c.saved) << "a second save changes nothing";
    }
}

TEST_F(LauncherKeybinds, WhereTheFileLies)
{
    fs::create_directory(dir_ / "sub");
    testing::internal::CaptureStdout();
    tirvoui_keybinds_init((dir_.path().string() + "/sub/bin\\game.exe").c_str());
    const std::string file = dir_.path().string() + "/sub/keybinds.ini";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + file + "\n")
        << "\"/\" alone separates: a backslash is part of a name";
    fs::current_path(dir_.path());
    // A folder of 498 characters, "/" and "keybinds.ini" make 511, more than 510: the bare name.
    testing::internal::CaptureStdout();
    tirvoui_keybinds_init((std::string(498, 'd') + "/x").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote keybinds.ini\n");
    EXPECT_TRUE(fs::exists(ini()));
}

TEST_F(LauncherKeybinds, AFileThatCannotBeReadIsNeverReplaced)
{
    const std::string old = "[player1]\na = K\n";
    testsupport::write_text(ini(), old);
    PlatformFileFaults unreadable{.read_limit = 0};
    platform_files_set_faults(&unreadable);
    tirvoui_keybinds_set_button(1, 1, SDL_SCANCODE_J);
    EXPECT_EQ(init(), "");
    EXPECT_EQ(err_, "[keybinds] cannot read " + ini().string() + " (Input/output error); the file is left as it is\n");
    EXPECT_EQ(tirvoui_keybinds_get_button(1, 0), 27) << "the table keeps its codes";
    EXPECT_EQ(tirvoui_keybinds_get_button(1, 1), SDL_SCANCODE_J);
    EXPECT_EQ(save(), "");
    EXPECT_FALSE(wrote_);
    EXPECT_EQ(err_, "[keybinds] cannot read " + ini().string() + " (Input/output error); the file is left as it is\n");
    platform_files_set_faults(nullptr);
    EXPECT_EQ(testsupport::read_text(ini()), old);

    PlatformFileFaults full{.write_limit = 100};
    platform_files_set_faults(&full);
    EXPECT_EQ(save(), "");
    EXPECT_FALSE(wrote_);
    EXPECT_EQ(err_.rfind("[keybinds] cannot write " + ini().string() + " (No space left on device)", 0), 0u) << err_;
    platform_files_set_faults(nullptr);
    EXPECT_EQ(testsupport::read_text(ini()), old);

    fs::remove(ini());
    fs::create_directory(ini());
    EXPECT_EQ(init(), "");
    EXPECT_NE(err_.find("Is a directory"), std::string::npos) << err_;
    EXPECT_TRUE(fs::is_directory(ini()) && fs::is_empty(ini()));
    fs::remove(ini());
    fs::create_symlink("elsewhere.ini", ini());
    EXPECT_EQ(init(), "");
    EXPECT_TRUE(fs::is_symlink(ini()));
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere.ini"));
}

// The game and the launcher write keybinds.ini in one layout: the game's new file is the launcher's byte
// for byte, each reads the other's keys, and a rewrite by the game keeps the rows only the launcher uses
// (l2..r3), so whichever side wrote last, the file reads the same.
TEST_F(LauncherKeybinds, TheHostAndTheLauncherWriteOneLayout)
{
    const fs::path host_ini = dir_ / "host" / "keybinds.ini";
    fs::create_directory(host_ini.parent_path());
    testing::internal::CaptureStdout();
    keybinds_init(host_ini.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testsupport::read_text(host_ini), golden()) << "the game's new file is the launcher's";

    // The launcher's file in the host: the same twelve keys.
    init();
    tirvoui_keybinds_set_button(1, 0, SDL_SCANCODE_SPACE);
    tirvoui_keybinds_set_button(2, 11, SDL_SCANCODE_D);
    tirvoui_keybinds_set_button(1, 12, SDL_SCANCODE_1);
    save();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    keybinds_init(ini().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + ini().string() + "\n");
    for (int player : {1, 2})
        for (int32_t i = 0; i < kKeybindButtons; i++)
            EXPECT_EQ(keybinds_get_button(player, i), tirvoui_keybinds_get_button(player, static_cast<uint32_t>(i)))
                << player << " " << keybinds_button_name(i);

    // The host rewrites it with a change of its own: the launcher's l2 and the player's note stay, and the
    // file is exactly what the launcher writes for the same keys.
    testsupport::write_text(ini(), testsupport::read_text(ini()) + "# my note\n");
    testing::internal::CaptureStdout();
    keybinds_set_button(2, 1, SDL_SCANCODE_G);
    keybinds_save();
    testing::internal::GetCapturedStdout();
    const std::string host_text = testsupport::read_text(ini());
    EXPECT_NE(host_text.find("\n# my note\n"), std::string::npos) << host_text;
    testing::internal::CaptureStdout();
    tirvoui_keybinds_init(ini().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + ini().string() + "\n");
    EXPECT_EQ(tirvoui_keybinds_get_button(2, 1), SDL_SCANCODE_G);
    EXPECT_EQ(tirvoui_keybinds_get_button(1, 12), SDL_SCANCODE_1) << "the launcher's l2 survives the game's write";
    EXPECT_EQ(tirvoui_keybinds_get_button(2, 13), kDefaults[13]);
    save();
    EXPECT_EQ(testsupport::read_text(ini()), host_text) << "one writer, one layout";
}

}  // namespace
