// The SNES gamepad layout and pad profiles in a real config.ini: the layout reader's rules (defaults,
// pieces, comments, sections), binding rows from SDL buttons and triggers with their labels, saving,
// renaming, deleting and applying a pad's profile, a write that cannot happen, and the host's own
// configuration reader taking the file the launcher wrote to the same pad map without a complaint.
#include "launcher_binds_fixture.h"

#include "bindings/snes_pad_binds.h"
#include "host_config_reader.h"

#include <SDL3/SDL_gamepad.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using bindtest::BindsInTempDir;

// The pad GUID names the profile sections, as "[Controller." + kGuid + "]".
const char kGuid[] = "0300c0de5e0400008e02000000007200";

// Prepending "\n" lets the first line match. Both sides must end in "\n", so a last line with no
// newline never counts. For example, holds("a\nb\n", "b") finds "\nb\n".
bool holds(const std::string &text, const std::string &line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class SnesGamepad : public BindsInTempDir {
protected:
    // The layout is read straight from config.ini on each call. Index 0 reads Controls and 1 reads
    // ControlsP2.
    std::vector<std::string> layout(int32_t player_index)
    {
        char names[kSnesGamepadSlots][kSnesGamepadNameSize];
        snes_gamepad_read_config_order(player_index, names);
        return std::vector<std::string>(names, names + kSnesGamepadSlots);
    }
    // Slots not named in changes keep the default name.
    static std::vector<std::string> defaults_with(const std::vector<std::pair<int, std::string>> &changes)
    {
        std::vector<std::string> names(kSnesGamepadDefaultControls, kSnesGamepadDefaultControls + kSnesGamepadSlots);
        for (const auto &[slot, name] : changes)
            names[slot] = name;
        return names;
    }
    std::vector<std::string> pad_labels(int32_t index) const
    {
        // These are the player's first 12 page rows. They are in page order, not layout-slot
        // order: row 4 shows slot 6, row 8 slot 10 and row 11 slot 4.
        return std::vector<std::string>(model_->pad_labels[index], model_->pad_labels[index] + 12);
    }
};

// With no Controls line, each page row gets the label of its slot's default name. For example,
// slot 10's Lb is shown as L1 on row 8.
TEST_F(SnesGamepad, WithoutAControlsKeyThePageShowsTheDefaultLayout)
{
    write("config.ini", "[GamepadMap]\nDeadzone = 3277\n");
    load(&kSystemProfileSnes);
    const std::vector<std::string> expected = {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B", "A",
                                               "Y",        "X",          "L1",         "R1",          "Start", "Back"};
    EXPECT_EQ(pad_labels(0), expected);
    EXPECT_EQ(pad_labels(1), expected);
    // The entry after the 12 layout rows reads "keep".
    EXPECT_STREQ(m().pad_labels[0][12], "keep");
}

TEST_F(SnesGamepad, LayoutReaderRules)
{
    // A 60-character name shows that a name is cut to 47 characters.
    const std::string long_name(60, 'N');
    struct Case {
        const char *what;
        std::string text;
        int32_t player_index;
        // Names are split at commas and trimmed, a "#" ends the value, and only the GamepadMap
        // section counts. Anything past the layout's slots is dropped, and the key must match
        // exactly, so ControlsP3 is not Controls.
        std::vector<std::pair<int, std::string>> changes;  // slots that differ from the defaults
    } cases[] = {
        {"two names", "[GamepadMap]\nControls = A, B\n", 0, {{0, "A"}, {1, "B"}}},
        {"a single comma", "[GamepadMap]\nControls = ,\n", 0, {{0, ""}, {1, ""}}},
        {"more than twelve", "[GamepadMap]\nControls = a,b,c,d,e,f,g,h,i,j,k,l,m,n\n", 0,
         {{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}, {4, "e"}, {5, "f"}, {6, "g"}, {7, "h"}, {8, "i"}, {9, "j"},
          {10, "k"}, {11, "l"}}},
        {"a comment", "[GamepadMap]\nControls = A, B # mine, X\n", 0, {{0, "A"}, {1, "B"}}},
        {"CRLF, case and tabs", "[gamepadmap]\r\n\t controls\t= X ,\tY \r\n", 0, {{0, "X"}, {1, "Y"}}},
        {"the last line wins, as the host takes it", "[GamepadMap]\nControls = A\nControls = B\n", 0, {{0, "B"}}},
        {"another section", "[Other]\nControls = A\n[GamepadMap]\nDeadzone = 1\n", 0, {}},
        {"a section left", "[GamepadMap]\nControls = A\n[KeyMap]\n", 1, {}},
        {"commented out", "[GamepadMap]\n# Controls = A\nControlsP2 = B\n", 0, {}},
        {"player 2", "[GamepadMap]\nControls = A\nControlsP2 = B\n", 1, {{0, "B"}}},
        {"a longer key", "[GamepadMap]\nControlsP3 = A\n", 0, {}},
        {"a header without ] names no section, as for the host", "[GamepadMap\nControls = A\n", 0, {}},
        {"a name cut to 47", "[GamepadMap]\nControls = " + long_name + "\n", 0, {{0, long_name.substr(0, 47)}}},
    };
    // No load is needed, since the reader opens config.ini itself each time it is called.
    for (const Case &c : cases) {
        write("config.ini", c.text);
        EXPECT_EQ(layout(c.player_index), defaults_with(c.changes)) << c.what;
    }
    // With no file, the reader falls back to the defaults instead of failing.
    std::filesystem::remove(path("config.ini"));
    EXPECT_EQ(layout(0), defaults_with({})) << "no config.ini";
}

TEST_F(SnesGamepad, RowsTakeButtonsAndTriggersByTheirHostNames)
{
    // The setter's player is 1-based and its row is a page row. The type is 0 to unbind, 1 for a
    // button or 2 for an axis, and config.ini is rewritten on each accepted call.
    load(&kSystemProfileSnes);
    // The right trigger on the L row (slot 10).
    launcher_binds_set_pad_button(&m(), 1, 8, 2, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 1);
    EXPECT_STREQ(m().pad_labels[0][8], "R2");
    // The Controls line is written in slot order. Only slot 10 differs from the defaults, and it
    // is now R2.
    EXPECT_TRUE(holds(read("config.ini"), "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, R2, Rb"))
        << read("config.ini");

    // Each refused binding must leave both this text and the R2 label as they are.
    const std::string file = read("config.ini");
    struct Refused {
        int32_t type, code, value;
    } refused[] = {
        {2, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -1}, {2, SDL_GAMEPAD_AXIS_LEFTX, 1}, {1, 15, 0}, {1, -1, 0}, {3, 0, 0},
    };
    // These are refused: a negative trigger value, a stick axis, button 15 or -1, and type 3. Only
    // buttons 0 to 14 and the two triggers are taken.
    for (const Refused &r : refused) {
        launcher_binds_set_pad_button(&m(), 1, 8, r.type, r.code, r.value);
        EXPECT_EQ(read("config.ini"), file) << r.type << " " << r.code << " " << r.value;
        EXPECT_STREQ(m().pad_labels[0][8], "R2");
    }

    const char *const names[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                   "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};
    const char *const labels[15] = {"A",  "B",  "X",  "Y",        "Back",       "Guide",      "Start",      "L3",
                                    "R3", "L1", "R1", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    // Player 2 writes ControlsP2, which is why layout(1) is read. The stored name is the host's,
    // such as Lb, while the label is the display form, such as L1.
    for (int32_t button = 0; button < 15; button++) {
        launcher_binds_set_pad_button(&m(), 2, 11, 1, button, 0);  // the Select row is slot 4
        EXPECT_EQ(layout(1)[4], names[button]);
        EXPECT_STREQ(m().pad_labels[1][11], labels[button]);
    }
    // A trigger is taken with value 0 as well; only the negative value was refused. Row 9 maps to
    // slot 11.
    launcher_binds_set_pad_button(&m(), 2, 9, 2, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 0);
    EXPECT_EQ(layout(1)[11], "L2");
    // Type 0 empties the slot, and the label reads "(unbound)". Player 1's line keeps the R2 set
    // earlier.
    launcher_binds_set_pad_button(&m(), 1, 0, 0, 0, 0);
    EXPECT_STREQ(m().pad_labels[0][0], "(unbound)");
    EXPECT_EQ(layout(0), defaults_with({{0, ""}, {10, "R2"}}));

    // Player 3 and row 12 are past the supported range, so neither call writes.
    const std::string both = read("config.ini");
    launcher_binds_set_pad_button(&m(), 3, 0, 1, 0, 0);
    launcher_binds_set_pad_button(&m(), 1, 12, 1, 0, 0);
    EXPECT_EQ(read("config.ini"), both);
}

// Known host names are matched regardless of case and mapped to display labels. Unknown names pass
// through as written, an empty name gives "(unbound)", and anything longer than 31 characters is
// cut.
TEST_F(SnesGamepad, LabelRules)
{
    struct Case {
        const char *name;
        const char *label;
    } cases[] = {
        {"lb", "L1"},         {"RB", "R1"},       {"l1", "L1"},       {"r3", "R3"},
        {"back", "Back"},     {"GUIDE", "Guide"}, {"dpadleft", "D-Pad Left"}, {"DPADRIGHT", "D-Pad Right"},
        {"Lbx", "Lbx"},       {"b", "b"},         {"", "(unbound)"},
        {"LeftShoulder+RightShoulder+A", "LeftShoulder+RightShoulder+A"},
        {"ThisNameIsLongerThanThirtyOneCharacters", "ThisNameIsLongerThanThirtyOneCh"},
    };
    for (const Case &c : cases) {
        // Starting from "stale" shows that the label is overwritten in every case, including the
        // empty one.
        LauncherLabel label = "stale";
        snes_gamepad_label(c.name, label);
        EXPECT_STREQ(label, c.label) << c.name;
    }
}

TEST_F(SnesGamepad, AProfileIsSavedRenamedDeletedAndApplied)
{
    load(&kSystemProfileSnes);
    // The pad's name has a newline in it, and it is saved with a space in its place.
    on_pad(0, kGuid, "Pad\nTwo");
    m().settings.player_deadzone[0] = 130;
    launcher_binds_set_pad_button(&m(), 1, 4, 1, SDL_GAMEPAD_BUTTON_SOUTH, 0);  // the A row: slot 6
    // No profile section exists for this pad yet.
    EXPECT_EQ(launcher_binds_snes_profile_exists(&m(), 1), 0);

    // The profile section gets the full layout, the dead zone and the name. The dead zone of 130
    // is written as 100.
    launcher_binds_save_snes_gamepad(&m(), 1);
    const std::string section = std::string("[Controller.") + kGuid + "]\n";
    std::string file = read("config.ini");
    EXPECT_NE(file.find(section +
                        "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, A, Y, X, Lb, Rb\n"
                        "Deadzone = 100\n"
                        "Name = Pad Two\n"),
              std::string::npos)
        << file;
    EXPECT_EQ(launcher_binds_snes_profile_exists(&m(), 1), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(&m(), 2), 0) << "player 2 has no pad";

    // The tab in the new name becomes a space. NameCustom = 1 records that the name was set by
    // hand.
    launcher_binds_rename_snes_gamepad(&m(), 1, "Left\tHand");
    EXPECT_STREQ(m().pad_name[0], "Left Hand");
    file = read("config.ini");
    EXPECT_TRUE(holds(file, "Name = Left Hand")) << file;
    EXPECT_TRUE(holds(file, "NameCustom = 1")) << file;

    // Deleting keeps the section with its keys emptied and NameCustom = 0. That is enough for
    // profile_exists to report 0.
    launcher_binds_delete_snes_gamepad(&m(), 1);
    file = read("config.ini");
    EXPECT_NE(file.find(section + "Controls = \nDeadzone = \nName = \nNameCustom = 0\n"), std::string::npos) << file;
    EXPECT_EQ(launcher_binds_snes_profile_exists(&m(), 1), 0);

    // Applying the emptied profile only puts the dead zone back to its default.
    m().settings.player_deadzone[0] = 40;
    // With the profile emptied, the dead zone of 40 falls back to 10. The pad's name and the file
    // stay as they were.
    launcher_binds_apply_snes_pad_profile(&m(), 1);
    EXPECT_EQ(m().settings.player_deadzone[0], 10);
    EXPECT_STREQ(m().pad_name[0], "Left Hand");
    EXPECT_EQ(read("config.ini"), file);
}

TEST_F(SnesGamepad, ApplyCopiesTheStoredControlsAsTheyStand)
{
    // The header is lowercase and this pad has two sections. The ";" line is skipped, and the "#"
    // comment is cut from the Controls value.
    write("config.ini", std::string("[controller.") + kGuid + "]\n; a note\nControls = A, B # mine\nDeadzone = 25\n" +
                            "Name = Stick\n[Controller." + kGuid + "]\nDeadzone = 5\n");
    load(&kSystemProfileSnes);
    on_pad(1, kGuid);
    // Applying to player 2 writes the stored layout into ControlsP2 and relabels its rows.
    launcher_binds_apply_snes_pad_profile(&m(), 2);
    EXPECT_TRUE(holds(read("config.ini"), "ControlsP2 = A, B")) << read("config.ini");
    EXPECT_EQ(layout(1), defaults_with({{0, "A"}, {1, "B"}}));
    EXPECT_STREQ(m().pad_labels[1][0], "A");
    EXPECT_STREQ(m().pad_labels[1][1], "B");
    EXPECT_EQ(m().settings.player_deadzone[1], 5) << "the last Deadzone line of the sections wins";
    // The name comes from the first section, because the second sets none.
    EXPECT_STREQ(m().pad_name[1], "Stick");

    char value[8];
    // The key is matched regardless of case. A return of 1 means it was found.
    EXPECT_EQ(snes_profile_get(kGuid, "controls", value, sizeof value), 1);
    EXPECT_STREQ(value, "A, B") << "the comment is no part of the value, as for the host";
    char small[3];
    // With 3 bytes of room, two characters and the terminator fit, so the value is cut to "A,".
    EXPECT_EQ(snes_profile_get(kGuid, "controls", small, sizeof small), 1);
    EXPECT_STREQ(small, "A,") << "cut to the capacity";
    EXPECT_EQ(snes_profile_get(kGuid, "Missing", value, sizeof value), 0);
    EXPECT_EQ(snes_profile_get("", "Controls", value, sizeof value), 0);
}

// Each of these calls must write nothing, and config.ini is never created by them.
TEST_F(SnesGamepad, OnlyTheSnesProfilePlayersOneAndTwoWithAPad)
{
    load(&kSystemProfileSnes);
    on_pad(2, kGuid);
    m().settings.player_source[1] = kLauncherSourceGamepad;  // player 2 without a GUID
    // Player 3 is past the two supported players, and player 2 has a gamepad source but no GUID.
    for (int32_t player : {2, 3}) {
        launcher_binds_save_snes_gamepad(&m(), player);
        launcher_binds_rename_snes_gamepad(&m(), player, "X");
        launcher_binds_delete_snes_gamepad(&m(), player);
        launcher_binds_apply_snes_pad_profile(&m(), player);
    }
    on_pad(0, kGuid);
    // An empty name is refused, and switching to the NDS profile refuses even player 1 with a pad.
    launcher_binds_rename_snes_gamepad(&m(), 1, "");
    m().profile = &kSystemProfileNds;
    launcher_binds_save_snes_gamepad(&m(), 1);
    launcher_binds_rename_snes_gamepad(&m(), 1, "X");
    EXPECT_FALSE(std::filesystem::exists(path("config.ini")));
}

TEST_F(SnesGamepad, AFailedWriteKeepsTheFileAndTheLabel)
{
    write("config.ini", "[GamepadMap]\nControls = A\n");
    load(&kSystemProfileSnes);
    // Reads are made to fail, and that alone stops the change from being written.
    PlatformFileFaults unreadable{.read_limit = 0};
    platform_files_set_faults(&unreadable);
    testing::internal::CaptureStderr();
    launcher_binds_set_pad_button(&m(), 1, 0, 1, SDL_GAMEPAD_BUTTON_EAST, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    platform_files_set_faults(nullptr);
    // The message opens with the line that could not be written. It then names the path and the
    // system's reason, and says the file is left as it is.
    EXPECT_EQ(err.rfind("[launcher_binds] cannot write Controls = B, DpadDown", 0), 0u) << err;
    EXPECT_NE(err.find(" to " + path("config.ini") + " (Input/output error); the file is left as it is\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(read("config.ini"), "[GamepadMap]\nControls = A\n");
    // The label keeps the old name, so the page never shows a binding the file does not hold.
    EXPECT_STREQ(m().pad_labels[0][0], "A");
}

// Every change of the pad's layout or profile that a full disk keeps out of config.ini is said on the
// controller page (the binding card's line: the file, the reason, what stays), the file keeps its bytes,
// and the same change saved afterwards clears the line.
TEST_F(SnesGamepad, AChangeThatCannotBeSavedIsSaidOnThePageWithTheFileAndTheReason)
{
    // The kept text ends the page's message after the refusal's reason.
    struct Case {
        const char *what;
        std::function<void(LauncherModel *)> change;
        const char *kept;
    } cases[] = {
        {"a button", [](LauncherModel *m) { launcher_binds_set_pad_button(m, 1, 0, 1, SDL_GAMEPAD_BUTTON_EAST, 0); },
         "the old button is kept"},
        {"Reset to Defaults", [](LauncherModel *m) { launcher_binds_reset_player(m, 1); }, "the old buttons are kept"},
        {"saving the profile", [](LauncherModel *m) { launcher_binds_save_snes_gamepad(m, 1); },
         "the pad's profile is not saved whole"},
        {"renaming the pad", [](LauncherModel *m) { launcher_binds_rename_snes_gamepad(m, 1, "Mine"); },
         "the old name is kept"},
        {"deleting the profile", [](LauncherModel *m) { launcher_binds_delete_snes_gamepad(m, 1); },
         "the pad's profile is not deleted whole"},
        {"applying the profile", [](LauncherModel *m) { launcher_binds_apply_snes_pad_profile(m, 1); },
         "the old buttons are kept"},
    };
    // The disk full, or the lines the change sets kept in a config.local.ini marked read-only: the line
    // names the file that refused the change.
    struct Refusal {
        // A local refusal comes from a read-only config.local.ini holding the same lines.
        // Otherwise config.ini's writes are made to fail.
        const char *what;
        bool local;
        const char *said;
    } refusals[] = {
        {"a full disk", false, "Could not save to config.ini (No space left on device); "},
        {"a read-only local file", true, "Could not save to config.local.ini (Permission denied); "},
    };
    // Player 1's layout and a profile for the pad, so every change in the cases has a line to
    // alter.
    const std::string lines = std::string("[GamepadMap]\nControls = A\n[Controller.") + kGuid +
                              "]\nControls = X, Y\nName = Stick\n";
    for (const Refusal &r : refusals) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(r.what) + ", " + c.what);
            write("config.ini", lines);
            if (r.local) {
                write("config.local.ini", lines);
                ASSERT_EQ(chmod(path("config.local.ini").c_str(), 0444), 0);
            }
            load(&kSystemProfileSnes);
            on_pad(0, kGuid, "Stick");
            const std::string before = read("config.ini");
            const std::vector<std::string> labels = pad_labels(0);
            // write_limit 0 makes every write to config.ini fail, which the expected message
            // reports as a full disk.
            PlatformFileFaults full;
            full.write_limit = 0;
            if (!r.local)
                platform_files_set_faults(&full);
            testing::internal::CaptureStderr();
            c.change(&m());
            // The stderr text is discarded; only the page's line is checked here.
            testing::internal::GetCapturedStderr();
            platform_files_set_faults(nullptr);
            // The message is the refusal's text followed by the case's kept text and a full stop.
            EXPECT_EQ(std::string(m().key_save_error), std::string(r.said) + c.kept + ".");
            // A key the local file does not set (the profile's dead zone, say) is config.ini's to take.
            if (!r.local)
                EXPECT_EQ(read("config.ini"), before);
            // The rows and the pad's name stay at their values from before the failed change.
            EXPECT_EQ(pad_labels(0), labels);
            EXPECT_STREQ(m().pad_name[0], "Stick");
            if (r.local) {
                EXPECT_EQ(read("config.local.ini"), lines);
                // Write permission is restored before the file is removed, and the case ends
                // there.
                ASSERT_EQ(chmod(path("config.local.ini").c_str(), 0644), 0);
                std::filesystem::remove(path("config.local.ini"));
                continue;
            }
            // The same change made with no fault saves, which clears the page's line and alters
            // config.ini.
            c.change(&m());
            EXPECT_STREQ(m().key_save_error, "") << "a change saved whole clears the line";
            EXPECT_NE(read("config.ini"), before);
        }
    }
}

// The host's configuration reader with its key map, over the config.ini the launcher wrote.
class HostReadsLauncherGamepad : public SnesGamepad {
protected:
    bindtest::HostConfigReader host_;
};

TEST_F(HostReadsLauncherGamepad, SamePadMapWithoutComplaints)
{
    // Host ids 15 and 16 stand for the left and right triggers.
    enum : int32_t { kLeftTrigger = 15, kRightTrigger = 16 };  // the host's ids past the SDL buttons
    // Per player, the host id bound to each layout slot (Up .. R), and how the launcher binds it.
    struct Binding {
        int32_t type, code, host_id;
    };
    // Each player's row is indexed by layout slot. Player 1 uses only buttons in a shuffled order,
    // and player 2 puts the two triggers on slots 10 and 11.
    const Binding players[2][12] = {
        {{1, 11, 11}, {1, 12, 12}, {1, 13, 13}, {1, 14, 14}, {1, 5, 5}, {1, 6, 6},
         {1, 0, 0}, {1, 1, 1}, {1, 2, 2}, {1, 3, 3}, {1, 7, 7}, {1, 8, 8}},
        {{1, 0, 0}, {1, 1, 1}, {1, 2, 2}, {1, 3, 3}, {1, 4, 4}, {1, 6, 6},
         {1, 11, 11}, {1, 12, 12}, {1, 13, 13}, {1, 14, 14}, {2, 4, kLeftTrigger}, {2, 5, kRightTrigger}},
    };
    load(&kSystemProfileSnes);
    // A section for another pad with an unknown key is added. The host must read past it without a
    // complaint.
    write("config.ini", read("config.ini") + "[Controller.00000000000000000000000000000001]\nWhatever = 1\n");
    for (int32_t p = 0; p < 2; p++) {
        // Player 2 gets a different GUID, so each player has a profile section of its own.
        on_pad(p, p == 0 ? kGuid : "03000000ffff00000000000000000000");
        for (int32_t row = 0; row < 12; row++) {
            // Page rows map to layout slots through kSnesUiToGamepadConfig, so each row is given
            // the binding its slot should hold.
            const Binding &b = players[p][kSnesUiToGamepadConfig[row]];
            launcher_binds_set_pad_button(&m(), p + 1, row, b.type, b.code, 1);
        }
        launcher_binds_save_snes_gamepad(&m(), p + 1);
        launcher_binds_rename_snes_gamepad(&m(), p + 1, "Mine");
    }

    testing::internal::CaptureStderr();
    // The host parses the file exactly as the launcher left it, and must print nothing while doing
    // so.
    ParseConfigFile(path("config.ini").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << read("config.ini");
    for (int32_t p = 0; p < 2; p++) {
        for (int32_t slot = 0; slot < 12; slot++) {
            // A host button id is offset by kPadButtonCount for each player. It must lead to that
            // player's command for the slot, which is kCmdControls plus 12 per player plus the
            // slot.
            EXPECT_EQ(FindCmdForGamepadButton(players[p][slot].host_id + kPadButtonCount * p, 0),
                      kCmdControls + 12 * p + slot)
                << "player " << p + 1 << " slot " << slot;
        }
    }
}

}  // namespace
