// The binding dispatch with each console's real store files in a temporary directory: the key-label rule,
// which players and rows each console labels (and which it leaves alone), requests routed to the right store
// and file, a cleared pad row across a restart, the NES light gun and camera, and the profiles without a store
// of their own.
#include "launcher_binds_fixture.h"

#include "bindings/n64_binds.h"
#include "bindings/psx_binds.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_scancode.h>

#include <string>

namespace {

using bindtest::BindsInTempDir;

// Prepending a newline lets the first line match, and the trailing newline makes only a whole line
// count. For text "a=1\nb=2\n", the line "b=2" is found but "=2" is not, and a last line without
// its own newline never matches.
bool holds(const std::string &text, const std::string &line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The labels in these cases show that codes 513 to 517 name Mouse1 to Mouse5. The codes around
// that range (512 and 518), zero, -1 and a scancode SDL has no name for all give "(unbound)".
TEST(LauncherBindsKeyLabel, MouseButtonsScancodesAndNothing)
{
    struct Case {
        int32_t code;
        const char *label;
    } cases[] = {
        {513, "Mouse1"}, {517, "Mouse5"}, {0, "(unbound)"}, {3, "(unbound)"},  // SDL names no scancode 3
        {512, "(unbound)"}, {518, "(unbound)"}, {-1, "(unbound)"}, {SDL_SCANCODE_A, "A"},
        {SDL_SCANCODE_RSHIFT, "Right Shift"},
    };
    for (const Case &c : cases) {
        // Filling the label with "stale" first proves that each code, the unbound ones included,
        // writes its label.
        LauncherLabel label = "stale";
        launcher_binds_key_label(c.code, label);
        EXPECT_STREQ(label, c.label) << c.code;
    }
}

using LauncherBinds = BindsInTempDir;

// Player 1 takes W for up and K for L from the file, and player 2 takes J for select. Every other
// key in the first ten rows is the default. Rows from 10 on, player 3 and the pad labels stay
// "keep".
TEST_F(LauncherBinds, GbaLabelsTwoPlayersThroughItsRowMapAndKeepsTheOtherRows)
{
    write("keybinds.ini", "[player1]\nup = W\nl = K\n[player2]\nselect = J\n");
    load(&kSystemProfileGba);
    const char *const player1[10] = {"W", "Down", "Left", "Right", "X", "Z", "K", "V", "Return", "Right Shift"};
    const char *const player2[10] = {"Up", "Down", "Left", "Right", "X", "Z", "C", "V", "Return", "J"};
    for (int row = 0; row < kLauncherMaxBindRows; row++) {
        EXPECT_STREQ(m().key_labels[0][row], row < 10 ? player1[row] : "keep") << row;
        EXPECT_STREQ(m().key_labels[1][row], row < 10 ? player2[row] : "keep") << row;
        EXPECT_STREQ(m().key_labels[2][row], "keep");
        EXPECT_STREQ(m().pad_labels[0][row], "keep");
    }

    // Players are counted from 1 here, so player 2 lands in key_labels[1]. Row 6 is L, as K in
    // player 1's file line shows.
    launcher_binds_set_button(&m(), 2, 6, SDL_SCANCODE_Q);  // the L row is the keybinds module's "l"
    EXPECT_STREQ(m().key_labels[1][6], "Q");
    const std::string file = read("keybinds.ini");
    // The search starts at the "[player2]" header, so it only matches if the write went into
    // player 2's section, padded as the module writes it.
    EXPECT_NE(file.find("l       = Q\n", file.find("[player2]")), std::string::npos) << file;
    // Both requests fall outside what GBA labels: row 10 and player 3. The file stays byte for
    // byte the same.
    launcher_binds_set_button(&m(), 2, 10, SDL_SCANCODE_Q);  // no row 10 on this page
    launcher_binds_set_button(&m(), 3, 0, SDL_SCANCODE_Q);
    EXPECT_EQ(read("keybinds.ini"), file);
}

TEST_F(LauncherBinds, GbcLabelsPlayerOneWithBothKeysAndIgnoresPlayerTwo)
{
    // Scancode 44 is SDL's Space. It sits in start's second slot (".1"), which shows up as start's
    // alternate label.
    write("runtime_prefs.ini", "keyboard.start.1=key:44\n");
    load(&kSystemProfileGbc, "runtime_prefs.ini");
    EXPECT_STREQ(m().key_labels[0][0], "Up");
    EXPECT_STREQ(m().key_labels_alt[0][0], "W");
    EXPECT_STREQ(m().key_labels[0][6], "Return");
    EXPECT_STREQ(m().key_labels_alt[0][6], "Space");
    // Row 8 and player 2 stay "keep", so only player 1's rows up to start are written here.
    EXPECT_STREQ(m().key_labels[0][8], "keep");
    EXPECT_STREQ(m().key_labels[1][0], "keep");

    const std::string before = read("runtime_prefs.ini");
    // GBC has one player, so a key for player 2 changes neither the file nor any label.
    launcher_binds_set_button(&m(), 2, 0, SDL_SCANCODE_Q);
    EXPECT_EQ(read("runtime_prefs.ini"), before);
    EXPECT_STREQ(m().key_labels[1][0], "keep");

    // Space leaves start's second slot, and player 1 is relabelled whole.
    launcher_binds_set_button(&m(), 1, 0, SDL_SCANCODE_SPACE);
    // Binding Space as up's primary takes it off start's alternate. The file records both ends of
    // that move: up.0 gets key:44 and start.1 becomes none.
    EXPECT_STREQ(m().key_labels[0][0], "Space");
    EXPECT_STREQ(m().key_labels_alt[0][6], "(unbound)");
    EXPECT_TRUE(holds(read("runtime_prefs.ini"), "keyboard.up.0=key:44"));
    EXPECT_TRUE(holds(read("runtime_prefs.ini"), "keyboard.start.1=none"));
    // The slot argument picks the alternate (1) rather than the primary.
    launcher_binds_set_button_slot(&m(), 1, 0, 1, SDL_SCANCODE_F);
    EXPECT_STREQ(m().key_labels_alt[0][0], "F");
}

TEST_F(LauncherBinds, PsxKeysStopAtFivePlayersWhilePadRowsComeFromInputIni)
{
    const char guid[] = "03000000aaaa0000bbbb000000000000";
    write("input.ini", std::string("[mapping.") + guid + "]\ncross = rightshoulder\n");
    // The pad is set before the load, so the load reads the mapping for this GUID from input.ini.
    on_pad(5, guid);
    load(&kSystemProfilePsx, "keybinds.ini");
    // Players 6 to 8 (indices 5 to 7) have no keys in the PSX store, yet their 24 rows in both
    // slots are written as "(unbound)" rather than left as "keep".
    for (int p = 5; p < 8; p++) {
        for (int row = 0; row < 24; row++) {
            EXPECT_STREQ(m().key_labels[p][row], "(unbound)") << p << " " << row;
            EXPECT_STREQ(m().key_labels_alt[p][row], "(unbound)") << p << " " << row;
        }
    }
    // Row 6 is cross. The mapping moves it to rightshoulder while the other rows, such as row 0
    // (dpup), keep their defaults.
    EXPECT_STREQ(m().pad_labels[5][6], "rightshoulder");
    EXPECT_STREQ(m().pad_labels[5][0], "dpup");
    EXPECT_STREQ(m().pad_labels[6][6], "a") << "a player without a pad shows the default mapping";
    EXPECT_STREQ(m().key_labels[0][6], "X");
    EXPECT_STREQ(m().key_labels_alt[0][6], "(unbound)");

    // PSX accepts a mouse button as a key: 513 labels as Mouse1.
    launcher_binds_set_button(&m(), 2, 6, 513);
    EXPECT_STREQ(m().key_labels[1][6], "Mouse1");
    // A key can hold only one slot of a row, so binding Mouse1 as the alternate clears the
    // primary. The file writes the empty primary as "None", then a comma, then the alternate.
    launcher_binds_set_button_slot(&m(), 2, 6, 1, 513);  // the same key as alternate leaves the primary
    EXPECT_STREQ(m().key_labels[1][6], "(unbound)");
    EXPECT_STREQ(m().key_labels_alt[1][6], "Mouse1");
    EXPECT_TRUE(holds(read("keybinds.ini"), "cross     = None, Mouse1"));
}

TEST_F(LauncherBinds, N64KeyOfOnePlayerRelabelsEveryPlayer)
{
    // N64 keeps one keyboard table for all players, so a key set through player 3 shows on all
    // eight. Q is scancode 20, which gives "kb.A.0=key:20".
    load(&kSystemProfileN64, "input.cfg");
    launcher_binds_set_button(&m(), 3, 0, SDL_SCANCODE_Q);
    for (int p = 0; p < 8; p++)
        EXPECT_STREQ(m().key_labels[p][0], "Q") << p;
    EXPECT_TRUE(holds(read("input.cfg"), "kb.A.0=key:20"));

    // Another kind goes to the pad table for a gamepad player, to the keyboard's for the others.
    on_pad(1, "03000000cccc0000dddd000000000000");
    // Player 2 (index 1) now has a pad, so the field goes to the pad table. Kind 2 with SDL's
    // north button (value 3) is written as "pad.B.0=button:3".
    launcher_binds_set_field(&m(), 2, 1, 0, 2, SDL_GAMEPAD_BUTTON_NORTH);
    EXPECT_TRUE(holds(read("input.cfg"), "pad.B.0=button:3"));
    // Player 4 has no pad, so kind 0 clears Z in the shared keyboard table. Player 8's label turns
    // to the cleared mark as well.
    launcher_binds_set_field(&m(), 4, 2, 0, 0, -1);
    EXPECT_TRUE(holds(read("input.cfg"), "kb.Z.0=none"));
    EXPECT_STREQ(m().key_labels[7][2], "\xE2\x80\x94");
    // Player 9 and row 18 are out of range, and both writes are dropped: player 8's label still
    // shows the clear.
    launcher_binds_set_field(&m(), 9, 2, 0, 1, SDL_SCANCODE_Q);
    launcher_binds_set_field(&m(), 1, 18, 0, 1, SDL_SCANCODE_Q);
    EXPECT_STREQ(m().key_labels[7][2], "\xE2\x80\x94");
}

TEST_F(LauncherBinds, NesTakesTheLightGunFromTheSettingsBlockAndLeavesItsLabels)
{
    // With settings_bindings set, the light gun flags come from the overrides in the model's
    // settings block and not from a file. These two overrides give mouse 0 and crosshair 1 after
    // the load.
    m().settings_bindings = 1;
    m().settings.zapper_mouse_override = -1;
    m().settings.zapper_crosshair_override = 0;
    load(&kSystemProfileNes, "keybinds.ini");
    EXPECT_EQ(m().zapper_mouse, 0);
    EXPECT_EQ(m().zapper_crosshair, 1);
    EXPECT_STREQ(m().key_labels[0][0], "keep");
    EXPECT_STREQ(m().camera_labels[0], "keep");
    // In this mode, camera writes and resets leave the camera labels as they were, and no
    // keybinds.ini is ever created.
    launcher_binds_set_camera(&m(), 0, SDL_SCANCODE_Q);
    launcher_binds_reset_camera(&m());
    EXPECT_STREQ(m().camera_labels[0], "keep");
    EXPECT_FALSE(std::filesystem::exists(path("keybinds.ini"))) << "no binding file is opened";
}

TEST_F(LauncherBinds, NesWithFilesLabelsKeysCameraAndLightGun)
{
    // The [zapper] section gives the light gun flags, read from "false" and "yes", and [player1]
    // rebinds up.
    write("keybinds.ini", "[zapper]\nmouse = false\ncrosshair = yes\n[player1]\nup = W\n");
    load(&kSystemProfileNes, "keybinds.ini");
    EXPECT_EQ(m().zapper_mouse, 0);
    EXPECT_EQ(m().zapper_crosshair, 1);
    EXPECT_STREQ(m().key_labels[0][0], "W");
    // The NES store holds four players, so player 5's row reads "(unbound)". Camera key 0 defaults
    // to Keypad 8.
    EXPECT_STREQ(m().key_labels[4][0], "(unbound)") << "the NES store holds four players";
    EXPECT_STREQ(m().camera_labels[0], "Keypad 8");

    // Player 3's row 7 is select, which is why the file gains "select = J". Camera key 11 is
    // written as "toggle".
    launcher_binds_set_button(&m(), 3, 7, SDL_SCANCODE_J);
    EXPECT_STREQ(m().key_labels[2][7], "J");
    launcher_binds_set_camera(&m(), 11, SDL_SCANCODE_K);
    EXPECT_STREQ(m().camera_labels[11], "K");
    std::string file = read("keybinds.ini");
    EXPECT_TRUE(holds(file, "select = J")) << file;
    EXPECT_TRUE(holds(file, "toggle = K")) << file;
    // Resetting the camera keys brings key 11 back from K to its default.
    launcher_binds_reset_camera(&m());
    EXPECT_STRNE(m().camera_labels[11], "K");
    // The light gun flags are written to the file as true/false words.
    launcher_binds_set_zapper(1, 0);
    file = read("keybinds.ini");
    EXPECT_TRUE(holds(file, "mouse = true")) << file;
    EXPECT_TRUE(holds(file, "crosshair = false")) << file;
}

// A captured key that its file cannot hold so that it reads back as the same key is refused at the capture:
// the binding, its label and the file stay, and the controls page says why.
TEST_F(LauncherBinds, KeysThatWouldNotReadBackAreRefused)
{
    struct Case {
        const char *what;
        const SystemProfile *profile;
        int32_t code;
        const char *shown;  // in the note; null: a key without a name
    } cases[] = {
        {"the comma key on the disc console (it parts a key from its alternate)", &kSystemProfilePsx,
         SDL_SCANCODE_COMMA, ","},
        {"a scancode SDL has no name for, on the disc console", &kSystemProfilePsx, 300, nullptr},
        {"a mouse button on the NES (its file holds key names only)", &kSystemProfileNes, 513, nullptr},
        {"a scancode SDL has no name for, on the NES", &kSystemProfileNes, 300, nullptr},
        {"the second Return key on the SNES (SDL names it \"Return\", which reads back as the first)",
         &kSystemProfileSnes, SDL_SCANCODE_RETURN2, "Return"},
        {"a scancode SDL has no name for, on the SNES", &kSystemProfileSnes, 300, nullptr},
    };
    // The file is removed before each case, so every profile starts from its default keys.
    for (const Case &c : cases) {
        std::filesystem::remove(path("keybinds.ini"));
        load(c.profile, "keybinds.ini");
        const std::string file = read("keybinds.ini");
        const std::string label = m().key_labels[0][6];
        // Each captured key is one that would not read back as itself. The file, the label and a
        // reload all stay the same. The model's binding note starts with "Key not changed" and
        // names the key, or says "no name".
        launcher_binds_set_button(&m(), 1, 6, c.code);
        EXPECT_EQ(read("keybinds.ini"), file) << c.what;
        EXPECT_EQ(m().key_labels[0][6], label) << c.what;
        const std::string note = launcher_model_entry_note(&m(), kEntryBinding);
        EXPECT_EQ(note.rfind("Key not changed", 0), 0u) << note;
        EXPECT_NE(note.find(c.shown ? c.shown : "no name"), std::string::npos) << note;
        load(c.profile, "keybinds.ini");
        EXPECT_EQ(m().key_labels[0][6], label) << c.what << ": read back";
    }
    // A mouse button is refused for a camera key as well, so its label stays Keypad 8.
    launcher_binds_set_camera(&m(), 0, 513);
    EXPECT_STREQ(m().camera_labels[0], "Keypad 8");
    // A key that fits is taken and clears the earlier refusal note.
    launcher_binds_set_button(&m(), 1, 6, SDL_SCANCODE_J);
    EXPECT_STREQ(m().key_labels[0][6], "J");
    EXPECT_STREQ(launcher_model_entry_note(&m(), kEntryBinding), "") << "a key taken clears the note";
    EXPECT_TRUE(tvu_psx_binds_key_fits(513)) << "the disc console's file names the mouse buttons";
}

TEST_F(LauncherBinds, PadRowsOfPsxAndN64NeedThePlayersPad)
{
    struct Case {
        const SystemProfile *profile;
        const char *file;
    } cases[] = {{&kSystemProfilePsx, "keybinds.ini"}, {&kSystemProfileN64, "input.cfg"}};
    for (const Case &c : cases) {
        load(c.profile, c.file);
        // The source is set directly with no GUID, unlike on_pad. With no pad to name, the pad
        // write changes neither input.ini, nor the console's file, nor the label.
        m().settings.player_source[0] = kLauncherSourceGamepad;  // a gamepad player without a GUID
        const std::string ini = read("input.ini");
        const std::string file = read(c.file);
        const std::string label = m().pad_labels[0][0];
        launcher_binds_set_pad_button(&m(), 1, 0, 1, SDL_GAMEPAD_BUTTON_SOUTH, 0);
        EXPECT_EQ(read("input.ini"), ini) << c.file;
        EXPECT_EQ(read(c.file), file) << c.file;
        EXPECT_EQ(m().pad_labels[0][0], label) << c.file;
    }
}

TEST_F(LauncherBinds, N64PadBindingGoesToBothFiles)
{
    load(&kSystemProfileN64, "input.cfg");
    on_pad(0, "03000000cccc0000dddd000000000000", "Arcade Stick");
    // Kind 2 is an axis here, with -1 for its negative side. SDL's left trigger is axis 4, so the
    // label is "lefttrigger-" and input.cfg gets "pad.Z.0=axis-:4". input.ini records the pad's
    // GUID with its name.
    launcher_binds_set_pad_button(&m(), 1, 2, 2, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, -1);
    EXPECT_STREQ(m().pad_labels[0][2], "lefttrigger-");
    EXPECT_TRUE(holds(read("input.cfg"), "pad.Z.0=axis-:4"));
    const std::string ini = read("input.ini");
    EXPECT_NE(ini.find("03000000cccc0000dddd000000000000 = Arcade Stick"), std::string::npos) << ini;
}

// A cleared pad row is unbound in both files, its label says so, and so it stays after a restart (reading
// both files again): the default does not come back.
TEST_F(LauncherBinds, AClearedPadRowStaysClearedAfterARestart)
{
    struct Case {
        const SystemProfile *profile;
        const char *file;
    } cases[] = {{&kSystemProfilePsx, "keybinds.ini"}, {&kSystemProfileN64, "input.cfg"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        load(c.profile, c.file);
        on_pad(0, "03000000cccc0000dddd000000000000", "Arcade Stick");
        // Row 2 is first bound to a button, then cleared with kind 0, so the clear has a real
        // binding to overwrite.
        launcher_binds_set_pad_button(&m(), 1, 2, 1, SDL_GAMEPAD_BUTTON_NORTH, 0);
        launcher_binds_set_pad_button(&m(), 1, 2, 0, 0, 0);
        EXPECT_STREQ(m().pad_labels[0][2], "(unbound)");
        if (c.profile == &kSystemProfileN64) {
            EXPECT_TRUE(holds(read("input.cfg"), "pad.Z.0=none")) << read("input.cfg");
        }
        // Reloading both files stands in for a restart. The row must stay unbound and not fall
        // back to its default.
        load(c.profile, c.file);
        EXPECT_STREQ(m().pad_labels[0][2], "(unbound)");
        if (c.profile == &kSystemProfileN64) {
            // Starting from 7 shows that the read fills in both values. A cleared N64 row reads
            // back as kind 0 with code -1.
            int32_t kind = 7, code = 7;
            tvu_n64_binds_get(path("input.cfg").c_str(), 1, 2, 0, &kind, &code);
            EXPECT_EQ(kind, 0);
            EXPECT_EQ(code, -1);
        }
    }
}

TEST_F(LauncherBinds, PsxResetOfAPadPlayerResetsThePadOnly)
{
    const char guid[] = "03000000aaaa0000bbbb000000000000";
    load(&kSystemProfilePsx, "keybinds.ini");
    on_pad(0, guid);
    launcher_binds_set_pad_button(&m(), 1, 6, 1, SDL_GAMEPAD_BUTTON_NORTH, 0);
    // SDL's north button is labelled "y". The default for row 6 (cross) is "a".
    EXPECT_STREQ(m().pad_labels[0][6], "y");
    launcher_binds_set_button(&m(), 1, 6, SDL_SCANCODE_Q);
    const std::string keys = read("keybinds.ini");

    // For a player on a pad, a reset only restores the pad mapping. The key Q and keybinds.ini
    // stay as they were.
    launcher_binds_reset_player(&m(), 1);
    EXPECT_STREQ(m().pad_labels[0][6], "a");
    EXPECT_STREQ(m().key_labels[0][6], "Q");
    EXPECT_EQ(read("keybinds.ini"), keys);

    // Once the player is on the keyboard, the same reset restores the keys instead, and cross goes
    // back to X.
    launcher_model_set_source(&m(), 0, kLauncherSourceKeyboard, 0, nullptr, nullptr);
    launcher_binds_reset_player(&m(), 1);
    EXPECT_STREQ(m().key_labels[0][6], "X");
}

TEST_F(LauncherBinds, GenesisPadLabelsAreReadBackAsSet)
{
    load(&kSystemProfileGenesis, "settings.ini");
    launcher_binds_set_pad_button(&m(), 1, 4, 2, SDL_GAMEPAD_AXIS_LEFTX, -1);
    launcher_binds_set_pad_button(&m(), 1, 5, 1, SDL_GAMEPAD_BUTTON_SOUTH, 0);
    launcher_binds_set_pad_button(&m(), 2, 6, 0, 0, 0);
    launcher_binds_set_button(&m(), 2, 11, SDL_SCANCODE_M);
    const std::string file = read("settings.ini");
    // Genesis writes players 1 and 2 only, so these writes for player 3 leave settings.ini
    // unchanged.
    launcher_binds_set_pad_button(&m(), 3, 6, 1, SDL_GAMEPAD_BUTTON_SOUTH, 0);
    launcher_binds_set_button(&m(), 3, 6, SDL_SCANCODE_M);
    EXPECT_EQ(read("settings.ini"), file) << "players 1 and 2 only";
    // The second pass checks the labels after a reload. An axis side, a button, a cleared row and
    // a key must all read back as they were set.
    for (int pass = 0; pass < 2; pass++) {  // as set, then as read back from settings.ini
        EXPECT_STREQ(m().pad_labels[0][4], "leftx-") << pass;
        EXPECT_STREQ(m().pad_labels[0][5], "a") << pass;
        EXPECT_STREQ(m().pad_labels[1][6], "(unbound)") << pass;
        EXPECT_STREQ(m().key_labels[1][11], "M") << pass;
        load(&kSystemProfileGenesis, "settings.ini");
    }
}

TEST_F(LauncherBinds, AnUnknownProfileIsTheSnesKeyboardWithoutPadLabels)
{
    // The [KeyMap] Reset entry becomes hotkey label 1 even on a profile with no binding store of
    // its own.
    write("config.ini", "[KeyMap]\nReset = Ctrl+T\n");
    load(&kSystemProfileNds);
    EXPECT_STREQ(m().key_labels[0][0], "Up");
    EXPECT_STREQ(m().key_labels[0][4], "X");
    EXPECT_STREQ(m().key_labels[1][11], "Right Shift");
    EXPECT_STREQ(m().key_labels[2][0], "keep");
    EXPECT_STREQ(m().pad_labels[0][0], "keep");
    EXPECT_STREQ(m().hotkey_labels[1], "Ctrl+T");

    const std::string config = read("config.ini");
    // An unknown profile has no pad store. A pad write leaves both config.ini and the pad labels
    // alone.
    launcher_binds_set_pad_button(&m(), 1, 0, 1, SDL_GAMEPAD_BUTTON_SOUTH, 0);
    EXPECT_EQ(read("config.ini"), config);
    EXPECT_STREQ(m().pad_labels[0][0], "keep");

    launcher_binds_set_button(&m(), 2, 11, SDL_SCANCODE_J);
    EXPECT_STREQ(m().key_labels[1][11], "J");
    const std::string keys = read("keybinds.ini");
    // Keys for such a profile go to the SNES keyboard module's keybinds.ini, here into player 2's
    // select line.
    EXPECT_NE(keys.find("select  = J\n", keys.find("[player2]")), std::string::npos) << keys;
    launcher_binds_reset_player(&m(), 2);
    EXPECT_STREQ(m().key_labels[1][11], "Right Shift");
    EXPECT_EQ(read("config.ini"), config) << "no gamepad layout outside the snes profile";
}

// The two ways a save of keybinds.ini fails: the old file cannot be read, or the disk fills while writing.
struct SaveFault {
    // These fault limits go to the platform file layer. The reason is the error text the save
    // message must quote.
    PlatformFileFaults faults;
    const char *reason;
};
const SaveFault kSaveFaults[] = {{{.read_limit = 0}, "Input/output error"},
                                 {{.write_limit = 4}, "No space left on device"}};

// The host takes the SNES keys from keybinds.ini when the game starts, so a captured key the file did not
// take is not the one in force: the table and the label keep the old key (the card relabels from the table
// every frame) and the model says why, until a key is saved.
TEST_F(LauncherBinds, ASnesKeyThatCannotBeSavedKeepsTheOldKeyAndSaysSo)
{
    load(&kSystemProfileSnes);
    const std::string old = read("keybinds.ini");
    // Row 4 on the page is A, which is button 0 of the keyboard module's player 1 table.
    ASSERT_STREQ(m().key_labels[0][4], "X");  // the A row
    for (const SaveFault &c : kSaveFaults) {
        platform_files_set_faults(&c.faults);
        // The failed save reports on stderr, which must start with "[keybinds] cannot ". The
        // stdout capture keeps the module's other output out of the test log.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        launcher_binds_set_button(&m(), 1, 4, SDL_SCANCODE_Q);
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        // The faults are cleared before the checks, so the reads and later saves here run without
        // them.
        platform_files_set_faults(nullptr);
        EXPECT_EQ(err.rfind("[keybinds] cannot ", 0), 0u) << err;
        EXPECT_EQ(read("keybinds.ini"), old);
        // The table still holds X. The refresh then relabels from the table, so the label keeps X
        // and key_save_error explains the failure.
        EXPECT_EQ(tirvoui_keybinds_get_button(1, 0), SDL_SCANCODE_X) << c.reason;
        launcher_binds_refresh(&m());
        EXPECT_STREQ(m().key_labels[0][4], "X") << c.reason;
        EXPECT_EQ(std::string(m().key_save_error),
                  std::string("Could not save to keybinds.ini (") + c.reason + "); the old key is kept.");
    }
    // Once the faults are gone, the same capture saves, relabels and clears key_save_error.
    testing::internal::CaptureStdout();
    launcher_binds_set_button(&m(), 1, 4, SDL_SCANCODE_Q);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(m().key_labels[0][4], "Q");
    EXPECT_NE(read("keybinds.ini").find("a       = Q\n"), std::string::npos) << read("keybinds.ini");
    EXPECT_STREQ(m().key_save_error, "") << "a saved key clears the line";
}

// Reset to Defaults on the SNES keys is a change like any other: when keybinds.ini does not take the
// defaults, the player keeps the keys the file holds and the card says why.
TEST_F(LauncherBinds, ASnesResetThatCannotBeSavedKeepsTheKeysAndSaysSo)
{
    load(&kSystemProfileSnes);
    testing::internal::CaptureStdout();
    launcher_binds_set_button(&m(), 1, 4, SDL_SCANCODE_Q);  // A on Q
    launcher_binds_set_button(&m(), 1, 0, SDL_SCANCODE_I);  // Up on I
    testing::internal::GetCapturedStdout();
    const std::string bound = read("keybinds.ini");
    for (const SaveFault &c : kSaveFaults) {
        platform_files_set_faults(&c.faults);
        testing::internal::CaptureStderr();
        launcher_binds_reset_player(&m(), 1);
        testing::internal::GetCapturedStderr();
        platform_files_set_faults(nullptr);
        EXPECT_EQ(read("keybinds.ini"), bound) << c.reason;
        // Table button 0 is A and button 8 is Up (row 0 on the page). Both keep the keys from
        // before the failed reset.
        EXPECT_EQ(tirvoui_keybinds_get_button(1, 0), SDL_SCANCODE_Q) << c.reason;
        EXPECT_EQ(tirvoui_keybinds_get_button(1, 8), SDL_SCANCODE_I) << c.reason;
        launcher_binds_refresh(&m());
        EXPECT_STREQ(m().key_labels[0][4], "Q") << c.reason;
        EXPECT_STREQ(m().key_labels[0][0], "I") << c.reason;
        EXPECT_EQ(std::string(m().key_save_error),
                  std::string("Could not save to keybinds.ini (") + c.reason + "); the old keys are kept.");
    }
    testing::internal::CaptureStdout();
    launcher_binds_reset_player(&m(), 1);
    testing::internal::GetCapturedStdout();
    // A reset that saves brings back X for A and Up for Up, and writes the default into the file.
    EXPECT_STREQ(m().key_labels[0][4], "X");
    EXPECT_STREQ(m().key_labels[0][0], "Up");
    EXPECT_NE(read("keybinds.ini").find("a       = X\n"), std::string::npos) << read("keybinds.ini");
    EXPECT_STREQ(m().key_save_error, "") << "a saved reset clears the line";
}

TEST_F(LauncherBinds, NothingWithoutAModel)
{
    // With a null model, every call returns without touching the disk, so the temporary directory
    // stays empty.
    launcher_binds_load(nullptr, path("config.ini").c_str(), nullptr);
    launcher_binds_refresh(nullptr);
    launcher_binds_set_button(nullptr, 1, 0, SDL_SCANCODE_Q);
    launcher_binds_set_pad_button(nullptr, 1, 0, 1, 0, 0);
    launcher_binds_reset_player(nullptr, 1);
    EXPECT_EQ(testsupport::file_names(root_), std::vector<std::string>{});
}

}  // namespace
