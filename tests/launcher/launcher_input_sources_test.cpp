// Launcher input sources and binding capture: sources with their pad-mode rule, pad modes with and without
// a console mode table, clamps of the dead zone, mouse and gyro values, the skip-launcher confirmation,
// the capture state machine (binding, pad, assist, hotkey and camera captures ending each other), map-all
// over the disc console's bind order with its wait for a pad at rest, the captured-code setters, the chord
// code and the two resets.
#include "launcher/launcher_input_sources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Zero-fills the whole model after construction, so every offer flag, capture flag, setting and
// default starts at 0; only the profile is set, and a null profile is allowed.
std::unique_ptr<LauncherModel> blank_model(const SystemProfile *profile = &kSystemProfileSnes)
{
    auto model = std::make_unique<LauncherModel>();
    std::memset(model.get(), 0, sizeof(LauncherModel));
    model->profile = profile;
    return model;
}

TEST(LauncherInputSources, SourcesTakeOrForgetThePadAndPickThePadMode)
{
    auto m = blank_model();
    // Both offers on, with SNES, which has no console mode table, let the source pick the pad
    // mode.
    m->pad_modes_offered = 1;
    m->analog_offered = 1;
    // Source 7 is out of range and becomes Gamepad; the stored slot is the pad index plus one (41
    // gives 42), and with both offers the mode becomes analog.
    launcher_model_set_source(m.get(), 1, 7, 41, "Arcade Stick", "030000004c0500006802000000000000");
    EXPECT_EQ(m->settings.player_source[1], kLauncherSourceGamepad);
    EXPECT_EQ(m->pad_index[1], 41);
    EXPECT_EQ(m->settings.pad_slot[1], 42);
    EXPECT_STREQ(m->pad_name[1], "Arcade Stick");
    EXPECT_STREQ(m->settings.player_guid[1], "030000004c0500006802000000000000");
    EXPECT_EQ(m->settings.pad_mode[1], kLauncherPadModeAnalog);

    // Choosing the keyboard clears instance, slot, name and GUID whatever pad arguments are
    // passed, and sets the d-pad mode.
    launcher_model_set_source(m.get(), 1, 1, 41, "ignored", "ignored");
    EXPECT_EQ(m->settings.player_source[1], kLauncherSourceKeyboard);
    EXPECT_EQ(m->pad_index[1], 0);
    EXPECT_EQ(m->settings.pad_slot[1], 0);
    EXPECT_STREQ(m->pad_name[1], "");
    EXPECT_STREQ(m->settings.player_guid[1], "");
    EXPECT_EQ(m->settings.pad_mode[1], kLauncherPadModeDpad);

    // A remembered pad that is not connected: no instance, the generic name, a GUID of the longest kept.
    const std::string guid39(39, 'f');
    // Player 20 is clamped to index 7; pad index 0 gives slot 1, a null name gives "Gamepad", and
    // the 39-byte GUID is kept whole.
    launcher_model_set_source(m.get(), 20, 2, 0, nullptr, guid39.c_str());
    EXPECT_EQ(m->settings.pad_slot[7], 1);
    EXPECT_STREQ(m->pad_name[7], "Gamepad");
    EXPECT_EQ(m->settings.player_guid[7], guid39);
    // A GUID that would be cut, or that config.ini would read back otherwise, is refused: the pad stays.
    for (const std::string &guid : {std::string(40, 'e'), std::string("ab#cd"), std::string("abcd ")}) {
        // Each refusal keeps the earlier GUID and name and leaves a note on the binding entry that
        // starts with "Gamepad not changed"; rfind from position 0 tests for that prefix.
        launcher_model_set_source(m.get(), 7, 2, 5, "Other", guid.c_str());
        EXPECT_EQ(m->settings.player_guid[7], guid39) << guid;
        EXPECT_STREQ(m->pad_name[7], "Gamepad") << guid;
        EXPECT_EQ(std::string(launcher_model_entry_note(m.get(), kEntryBinding)).rfind("Gamepad not changed", 0), 0u);
    }
    // A negative source gives None, and the pad name is cleared.
    launcher_model_set_source(m.get(), 7, -4, 3, "x", "y");
    EXPECT_EQ(m->settings.player_source[7], kLauncherSourceNone);
    EXPECT_STREQ(m->pad_name[7], "");

    // Cycling: None, Keyboard, Gamepad, None; the pad stays, the mode follows the source.
    m->settings.player_source[0] = kLauncherSourceNone;
    // A name set by hand shows that cycling through the sources does not clear the pad name.
    std::strcpy(m->pad_name[0], "Kept");
    std::vector<int32_t> sources, modes;
    // Each cycle returns the new source: None goes to Keyboard, which sets mode 2 (d-pad), then
    // Gamepad, which sets 1 (analog), then back to None, which keeps 1.
    for (int i = 0; i < 3; i++) {
        sources.push_back(launcher_model_cycle_player_src(m.get(), 0));
        modes.push_back(m->settings.pad_mode[0]);
    }
    EXPECT_EQ(sources, (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(modes, (std::vector<int32_t>{2, 1, 1}));
    EXPECT_STREQ(m->pad_name[0], "Kept");

    // Without both offers, or with a console mode table, the source leaves the mode alone.
    for (const SystemProfile *profile : {&kSystemProfileSnes, &kSystemProfileGenesis}) {
        auto other = blank_model(profile);
        other->pad_modes_offered = 1;
        other->analog_offered = profile == &kSystemProfileGenesis ? 1 : 0;
        other->settings.pad_mode[0] = 9;
        launcher_model_set_source(other.get(), 0, 1, 0, nullptr, nullptr);
        launcher_model_cycle_player_src(other.get(), 0);
        EXPECT_EQ(other->settings.pad_mode[0], 9) << profile->id;
    }
}

TEST(LauncherInputSources, PadModesAndTheRowsTheyGive)
{
    // before is the mode already stored, mode the one asked for, after the mode expected, and rows
    // the button rows the player then has.
    struct Case {
        const char *name;
        const SystemProfile *profile;
        int32_t source;
        int32_t before, mode, after;
        int32_t rows;
    } cases[] = {
        {"keyboard refuses analog", &kSystemProfileSnes, 1, 2, 1, 2, 12},
        {"keyboard takes d-pad", &kSystemProfileSnes, 1, 1, 2, 2, 12},
        {"keyboard refuses 7", &kSystemProfileSnes, 1, 2, 7, 2, 12},
        {"gamepad clamps 7", &kSystemProfileSnes, 2, 1, 7, 2, 12},
        {"gamepad negative", &kSystemProfileSnes, 2, 2, -3, 1, 12},
        {"gamepad zero", &kSystemProfileSnes, 2, 2, 0, 1, 12},
        {"genesis six buttons", &kSystemProfileGenesis, 2, 0, 1, 1, 12},
        {"genesis three buttons", &kSystemProfileGenesis, 2, 1, 0, 0, 8},
        {"genesis unknown id", &kSystemProfileGenesis, 2, 0, 2, 0, 8},
        {"disc console", &kSystemProfilePsx, 2, 1, 2, 2, 24},
    };
    // Keyboard players take only mode 2 (d-pad), otherwise the mode stays; gamepad players clamp
    // into 1..2 (7 gives 2, 0 and -3 give 1); Genesis uses its own ids, 0 for three buttons with 8
    // rows and 1 for six with 12, ignoring 2; SNES has 12 rows in any mode, the disc console 24.
    for (const Case &c : cases) {
        auto m = blank_model(c.profile);
        m->pad_modes_offered = 1;
        m->analog_offered = 1;
        m->settings.player_source[1] = c.source;
        m->settings.pad_mode[1] = c.before;
        launcher_model_set_pad_mode(m.get(), 1, c.mode);
        EXPECT_EQ(m->settings.pad_mode[1], c.after) << c.name;
        EXPECT_EQ(launcher_model_active_button_count(m.get(), 1), c.rows) << c.name;
        // Players 2..7 are player 1 for the mode setter and the row count.
        EXPECT_EQ(launcher_model_active_button_count(m.get(), 6), c.rows) << c.name;
    }
    auto m = blank_model();
    m->pad_modes_offered = 1;  // analog not offered: no change at all
    m->settings.player_source[0] = 2;
    launcher_model_set_pad_mode(m.get(), 0, 2);
    EXPECT_EQ(m->settings.pad_mode[0], 0);
    // A model without a profile, and no model at all, both report 12 rows rather than failing.
    auto none = blank_model(nullptr);
    EXPECT_EQ(launcher_model_active_button_count(none.get(), 0), 12);
    EXPECT_EQ(launcher_model_active_button_count(nullptr, 0), 12);
}

TEST(LauncherInputSources, ValuesAreClampedIntoTheirRanges)
{
    auto m = blank_model();
    struct FloatCase {
        bool gyro;
        float value, want;
    } floats[] = {{false, 0.0f, 0.01f}, {false, 2.0f, 0.5f}, {false, 0.2f, 0.2f},
                  {true, 10.0f, 4.0f},  {true, 0.1f, 0.25f}, {true, 1.5f, 1.5f}};
    m->gyro_offered = 1;
    // Mouse sensitivity clamps into 0.01..0.5 and gyro sensitivity into 0.25..4.0; values inside
    // are stored as given.
    for (const FloatCase &c : floats) {
        if (c.gyro) {
            launcher_model_set_gyro_sensitivity(m.get(), c.value);
            EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, c.want) << c.value;
        } else {
            launcher_model_set_mouse_sensitivity(m.get(), c.value);
            EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, c.want) << c.value;
        }
    }
    // With gyro not offered the setter does nothing: the 1.5 from the last case stays.
    m->gyro_offered = 0;
    launcher_model_set_gyro_sensitivity(m.get(), 3.0f);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 1.5f) << "gyro not offered";

    // The dead zone clamps to at most 100; the delta then counts from the clamped 100, giving 70.
    launcher_model_set_deadzone(m.get(), 3, 140);
    EXPECT_EQ(m->settings.player_deadzone[3], 100);
    launcher_model_deadzone_delta(m.get(), 3, -30);
    EXPECT_EQ(m->settings.player_deadzone[3], 70);
    // Player -9 clamps to index 0, and a delta of INT32_MIN leaves its zero dead zone at 0 rather
    // than wrapping.
    launcher_model_deadzone_delta(m.get(), -9, INT32_MIN);
    EXPECT_EQ(m->settings.player_deadzone[0], 0);

    // The toggles flip on truth, not on the exact value: invert_x goes from 0 to 1, and an
    // invert_y of 5 counts as on, so it becomes 0.
    launcher_model_toggle_mouse_invert_x(m.get());
    m->settings.mouse_invert_y = 5;
    launcher_model_toggle_mouse_invert_y(m.get());
    EXPECT_EQ(m->settings.mouse_invert_x, 1);
    EXPECT_EQ(m->settings.mouse_invert_y, 0);
    // Slot 2 stores 7 as given, a value below -1 is stored as -1, and the slot-3 call leaves slot
    // 0 at its zero.
    launcher_model_set_mouse_bind(m.get(), 2, 7);
    launcher_model_set_mouse_bind(m.get(), 1, -5);
    launcher_model_set_mouse_bind(m.get(), 3, 4);
    EXPECT_EQ(m->settings.mouse_binds[2], 7);
    EXPECT_EQ(m->settings.mouse_binds[1], -1);
    EXPECT_EQ(m->settings.mouse_binds[0], 0);

    // The mouse source makes player 1 a keyboard player without a pad.
    launcher_model_set_source(m.get(), 0, 2, 5, "Pad", "guid");
    launcher_model_set_mouse_source(m.get(), 1);
    EXPECT_EQ(m->settings.player_source[0], 2) << "mouse not offered";
    m->mouse_offered = 1;
    m->pad_modes_offered = m->analog_offered = 1;
    // Once offered, 3 is clamped to 1; player 1 becomes a keyboard player with slot and GUID
    // cleared and, with both pad offers on, the d-pad mode.
    launcher_model_set_mouse_source(m.get(), 3);
    EXPECT_EQ(m->settings.player_source[0], 1);
    EXPECT_EQ(m->settings.mouse_source, 1);
    EXPECT_EQ(m->settings.pad_slot[0], 0);
    EXPECT_STREQ(m->settings.player_guid[0], "");
    EXPECT_EQ(m->settings.pad_mode[0], kLauncherPadModeDpad);
}

// Turning on takes a request and then a confirm; a cancel in between clears the pending flag and
// leaves it off, while a request when it is on turns it off at once with nothing pending.
TEST(LauncherInputSources, SkipLauncherNeedsConfirmationToTurnOn)
{
    auto m = blank_model();
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 0);
    EXPECT_EQ(m->skip_confirm_pending, 1);
    launcher_model_skip_cancel(m.get());
    EXPECT_EQ(m->skip_confirm_pending, 0);
    EXPECT_EQ(m->settings.skip_launcher, 0);
    launcher_model_request_skip_toggle(m.get());
    launcher_model_skip_confirm(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 1);
    EXPECT_EQ(m->skip_confirm_pending, 0);
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 0);
    EXPECT_EQ(m->skip_confirm_pending, 0);
}

// The capture flags, in one comparable record.
struct Flags {
    // One int per capture flag of the model, compared as a whole with the defaulted equality so
    // one expectation checks all seven.
    int capture, pad, assist, hk, camera, map_all, wait;
    bool operator==(const Flags &) const = default;
};
Flags flags(const LauncherModel &m)
{
    return {m.capture_active, m.capture_pad, m.capture_assist, m.hk_capture_active, m.camera_capture_active,
            m.map_all_active, m.capture_wait_release};
}
// Lets googletest print a Flags value field by field in failure messages instead of as raw bytes.
void PrintTo(const Flags &f, std::ostream *os)
{
    *os << "{capture " << f.capture << ", pad " << f.pad << ", assist " << f.assist << ", hk " << f.hk
        << ", camera " << f.camera << ", map_all " << f.map_all << ", wait " << f.wait << "}";
}

TEST(LauncherInputSources, CapturesEndEachOther)
{
    struct Case {
        const char *name;
        void (*start)(LauncherModel *);
        Flags want;  // from a model with hotkey, camera and an assist pad capture all running
    } cases[] = {
        {"key capture", [](LauncherModel *m) { launcher_model_begin_capture(m, 3); }, {1, 0, 0, 0, 0, 0, 0}},
        {"pad capture", [](LauncherModel *m) { launcher_model_begin_pad_capture(m, 3); }, {1, 1, 0, 0, 0, 0, 0}},
        {"assist capture", [](LauncherModel *m) { launcher_model_begin_assist_capture(m, 1, false); },
         {1, 0, 1, 0, 1, 0, 0}},
        {"hotkey capture", [](LauncherModel *m) { launcher_model_begin_hk_capture(m, 17); }, {0, 1, 1, 1, 0, 0, 0}},
        {"camera capture", [](LauncherModel *m) { launcher_model_begin_camera_capture(m, 11); },
         {0, 0, 1, 0, 1, 0, 0}},
        {"hotkey 18 ignored", [](LauncherModel *m) { launcher_model_begin_hk_capture(m, 18); },
         {1, 1, 1, 1, 1, 0, 0}},
        {"camera 12 ignored", [](LauncherModel *m) { launcher_model_begin_camera_capture(m, 12); },
         {1, 1, 1, 1, 1, 0, 0}},
        {"row 12 ignored", [](LauncherModel *m) { launcher_model_begin_capture(m, 12); }, {1, 1, 1, 1, 1, 0, 0}},
        {"assist 2 ignored", [](LauncherModel *m) { launcher_model_begin_assist_capture(m, 2, true); },
         {1, 1, 1, 1, 1, 0, 0}},
        {"cancel", [](LauncherModel *m) { launcher_model_cancel_capture(m); }, {0, 0, 0, 1, 1, 0, 0}},
        {"cancel hotkey", [](LauncherModel *m) { launcher_model_cancel_hk_capture(m); }, {1, 1, 1, 0, 1, 0, 0}},
        {"cancel camera", [](LauncherModel *m) { launcher_model_cancel_camera_capture(m); }, {1, 1, 1, 1, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        auto m = blank_model();
        m->assist_action_count = 2;
        m->capture_active = m->capture_pad = m->capture_assist = 1;
        m->hk_capture_active = m->camera_capture_active = 1;
        // A key or pad capture ends every other capture; an assist capture ends the hotkey capture
        // and the pad flag but leaves the camera one; a hotkey capture ends the binding and camera
        // captures but leaves the pad and assist flags; a camera capture ends the binding, pad and
        // hotkey flags but leaves assist; a cancel clears capture, pad and assist only.
        c.start(m.get());
        EXPECT_EQ(flags(*m), c.want) << c.name;
    }
    // A pad capture of a row outside the console's rows turns a running capture into a pad capture only.
    auto m = blank_model();
    // From idle, a pad capture of row 30 starts nothing.
    launcher_model_begin_pad_capture(m.get(), 30);
    EXPECT_EQ(flags(*m), (Flags{0, 0, 0, 0, 0, 0, 0}));
    // A capture of row 4 in slot 1 starts and returns 1, recording the slot and setting
    // capture_mouse.
    EXPECT_EQ(launcher_model_begin_capture_slot(m.get(), 4, 1), 1);
    EXPECT_EQ(m->capture_slot, 1);
    EXPECT_EQ(m->capture_mouse, 1);
    // On the running capture, row -1 sets the pad flag and keeps row 4.
    launcher_model_begin_pad_capture(m.get(), -1);
    EXPECT_EQ(m->capture_pad, 1);
    EXPECT_EQ(m->capture_row, 4);
    // Slot 7 still starts a capture and returns 1, but the stored slot becomes 0.
    EXPECT_EQ(launcher_model_begin_capture_slot(m.get(), 5, 7), 1);
    EXPECT_EQ(m->capture_slot, 0);
}

TEST(LauncherInputSources, CapturedCodesGoToTheCapturedRowOrAction)
{
    // Genesis has 12 rows; config_player 2 picks whose codes are written, index 2 below.
    auto m = blank_model(&kSystemProfileGenesis);
    m->config_player = 2;
    m->assist_action_count = 3;
    // The rows of the player's pad mode limit what a capture can store (pad mode of player 1 here).
    m->settings.pad_mode[1] = 0;  // three buttons: rows 0..7
    launcher_model_begin_capture(m.get(), 10);  // inside the console's 12 rows
    // Row 10 lies past the 8 rows of three-button mode, so the key is not stored although the
    // capture started.
    launcher_model_set_captured_key(m.get(), 44);
    EXPECT_EQ(m->settings.key_codes[2][10], 0u);
    launcher_model_begin_capture(m.get(), 5);
    launcher_model_set_captured_pad(m.get(), 99);  // a key capture takes no pad code
    launcher_model_set_captured_key(m.get(), 44);
    EXPECT_EQ(m->settings.key_codes[2][5], 44u);
    EXPECT_EQ(m->settings.pad_codes[2][5], 0u);
    EXPECT_EQ(m->capture_active, 1) << "the caller ends the capture";
    launcher_model_begin_pad_capture(m.get(), 6);
    launcher_model_set_captured_key(m.get(), 45);
    launcher_model_set_captured_pad(m.get(), 1008);
    EXPECT_EQ(m->settings.pad_codes[2][6], 1008u);
    EXPECT_EQ(m->settings.key_codes[2][6], 0u);
    // The assist capture of action 2, valid with a count of 3, with true as its last argument
    // takes the pad code into assist_pads, not into row 2 of pad_codes.
    launcher_model_begin_assist_capture(m.get(), 2, true);
    launcher_model_set_captured_pad(m.get(), 17);
    EXPECT_EQ(m->settings.assist_pads[2], 17u);
    EXPECT_EQ(m->settings.pad_codes[2][2], 0u);
    launcher_model_cancel_capture(m.get());
    launcher_model_set_captured_pad(m.get(), 18);
    EXPECT_EQ(m->settings.assist_pads[2], 17u) << "no capture, nothing stored";

    // The chord code of a pad button for the chord action, the plain code for any other.
    m->assist_chord_action = 1;
    struct Case {
        int32_t action, button;
        uint32_t want;
    } cases[] = {{1, 3, 1008}, {0, 3, 4}, {1, 0, 1001}, {1, 31, 1000u + 0x80000000u}, {1, 32, 0}, {0, -1, 0}};
    // The plain code is the button plus one (3 gives 4); the chord code is 1000 plus the button's
    // bit, 1 << button: 3 gives 1008, 0 gives 1001 and 31 gives 1000 + 0x80000000; buttons past 31
    // or below 0 give 0.
    for (const Case &c : cases)
        EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), c.action, c.button), c.want)
            << c.action << "/" << c.button;
}

TEST(LauncherInputSources, MapAllCapturesTheDiscConsoleRowsWaitingForThePadBetweenSteps)
{
    // The order in which map-all visits the disc console's 24 rows; the code captured at step i
    // lands in row kOrder[i].
    const int32_t kOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
    for (bool pad : {true, false}) {
        SCOPED_TRACE(pad ? "gamepad player" : "keyboard player");
        auto m = blank_model(&kSystemProfilePsx);
        // The player under configuration is index 1, a gamepad or keyboard player by the loop;
        // running hotkey and camera captures and a pending wait must all be ended by the start.
        m->config_player = 1;
        m->settings.player_source[1] = pad ? 2 : 1;
        std::strcpy(m->settings.player_guid[1], "03000000aa");
        m->hk_capture_active = m->camera_capture_active = 1;
        m->capture_wait_release = 1;
        launcher_model_begin_map_all(m.get());
        EXPECT_EQ(m->map_all_active, 1);
        EXPECT_EQ(m->capture_wait_release, 0) << "the first row takes the pad as it is";
        EXPECT_EQ(m->hk_capture_active + m->camera_capture_active, 0);
        std::vector<int32_t> rows;
        // Each step expects a running capture of the next row, a pad capture only for a gamepad
        // player, and from the second step on a wait for release only for a gamepad player.
        for (int step = 0; step < 24; step++) {
            ASSERT_EQ(m->capture_active, 1);
            EXPECT_EQ(m->capture_pad, pad ? 1 : 0);
            if (step > 0) {
                EXPECT_EQ(m->capture_wait_release, pad ? 1 : 0) << "step " << step;
            }
            rows.push_back(m->capture_row);
            // The event loop: the pad came to rest, an input arrived, the sequence moves on.
            m->capture_wait_release = 0;
            if (pad)
                launcher_model_set_captured_pad(m.get(), 100 + step);
            else
                launcher_model_set_captured_key(m.get(), 100 + step);
            launcher_model_map_all_advance(m.get());
        }
        EXPECT_EQ(rows, std::vector<int32_t>(kOrder, kOrder + 24));
        // After the 24th advance every flag is clear and the map-all pad and step are back to 0.
        EXPECT_EQ(flags(*m), (Flags{0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(m->map_all_pad, 0);
        EXPECT_EQ(m->map_all_step, 0);
        const auto &codes = pad ? m->settings.pad_codes[1] : m->settings.key_codes[1];
        for (int step = 0; step < 24; step++)
            EXPECT_EQ(codes[kOrder[step]], static_cast<uint32_t>(100 + step));
        launcher_model_map_all_advance(m.get());
        EXPECT_EQ(m->capture_active, 0) << "advancing after the end does nothing";
    }
    // Other consoles have no map-all; a cancel ends it with the wait.
    auto snes = blank_model();
    launcher_model_begin_map_all(snes.get());
    EXPECT_EQ(snes->map_all_active, 0);
    // One advance from the first row of a gamepad player leaves the wait for release set, so the
    // cancel below is seen clearing it.
    auto m = blank_model(&kSystemProfilePsx);
    m->settings.player_source[0] = 2;
    std::strcpy(m->settings.player_guid[0], "03000000aa");
    launcher_model_begin_map_all(m.get());
    launcher_model_map_all_advance(m.get());
    EXPECT_EQ(m->capture_wait_release, 1);
    launcher_model_cancel_capture(m.get());
    EXPECT_EQ(flags(*m), (Flags{0, 0, 0, 0, 0, 0, 0}));
}

TEST(LauncherInputSources, ResetsCopyTheDefaults)
{
    // Codes of index 3 and one default of index 2 are set, so a copy into the wrong player shows.
    auto m = blank_model();
    m->settings.key_codes[3][23] = 5;
    m->settings.pad_codes[3][0] = 6;
    m->defaults.key_codes[3][23] = 50;
    m->defaults.pad_codes[3][0] = 60;
    m->defaults.key_codes[2][0] = 70;
    // The reset copies nothing until both settings_bindings and defaults_valid are set; then index
    // 3's key and pad codes come from the defaults and index 2's stay at 0.
    launcher_model_reset_player_bindings(m.get(), 3);
    EXPECT_EQ(m->settings.key_codes[3][23], 5u) << "bindings live in files";
    m->settings_bindings = 1;
    launcher_model_reset_player_bindings(m.get(), 3);
    EXPECT_EQ(m->settings.key_codes[3][23], 5u) << "no defaults";
    m->defaults_valid = 1;
    launcher_model_reset_player_bindings(m.get(), 3);
    EXPECT_EQ(m->settings.key_codes[3][23], 50u);
    EXPECT_EQ(m->settings.pad_codes[3][0], 60u);
    EXPECT_EQ(m->settings.key_codes[2][0], 0u) << "other players untouched";

    // The assist reset overwrites the set assist key 7 with its default 9 and fills assist pad 0
    // with 1004.
    m->assist_default_keys[7] = 9;
    m->assist_default_pads[0] = 1004;
    m->settings.assist_keys[7] = 1;
    launcher_model_reset_assist_bindings(m.get());
    EXPECT_EQ(m->settings.assist_keys[7], 9u);
    EXPECT_EQ(m->settings.assist_pads[0], 1004u);
}

}  // namespace
