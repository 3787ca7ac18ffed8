// The launcher's input routing during binding captures, driven by synthetic SDL events on a spy binding
// store: which binding call each event makes (or that it makes none), which capture it ends, and what
// reaches ImGui. The gamepad cases hold buttons on SDL virtual gamepads that the launcher's poll opened.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_input.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl3.h"
#include "launcher_ui/ui_capture.h"
#include "support/ui_fixture.h"
#include "support/virtual_gamepads.h"

using Calls = std::vector<std::string>;

namespace {

// The key code is looked up with no modifiers, so it is the plain key; mod is carried separately,
// which is what a hotkey capture records next to the key code.
SDL_Event key_down(SDL_Scancode sc, bool repeat = false, SDL_Keymod mod = SDL_KMOD_NONE)
{
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = sc;
    e.key.key = SDL_GetKeyFromScancode(sc, SDL_KMOD_NONE, false);
    e.key.repeat = repeat;
    e.key.mod = mod;
    e.key.down = true;
    return e;
}

// Only the button number and the down flag are set; the position stays 0,0 unless a test writes
// it.
SDL_Event mouse_down(int button)
{
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.button = (Uint8)button;
    e.button.down = true;
    return e;
}

// which names the pad the event came from; disc console rows only accept the pad stored in
// pad_index[0].
SDL_Event pad_button(SDL_JoystickID which, int button, bool down = true)
{
    SDL_Event e{};
    e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
    e.gbutton.which = which;
    e.gbutton.button = (Uint8)button;
    e.gbutton.down = down;
    return e;
}

// The value is cast to Sint16, so callers keep it within -32768..32767; the tests use values
// around the 20000 threshold and 30000.
SDL_Event pad_axis(SDL_JoystickID which, int axis, int value)
{
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    e.gaxis.which = which;
    e.gaxis.axis = (Uint8)axis;
    e.gaxis.value = (Sint16)value;
    return e;
}

// Each test starts from a zeroed model on the SNES profile and a platform with a coordinate scale
// of 1, routing events through ui_route_event with the spy recording the binding calls.
class CaptureRouting : public testing::Test {
protected:
    void SetUp() override
    {
        model_ = std::make_unique<LauncherModel>();
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        model_->assist_chord_action = -1;
        // A scale of 1 leaves mouse coordinates as they are; the close-request test raises it to 2
        // to see them divided.
        platform_.coord_scale = 1.0f;
        // On the SNES profile a keyboard binding is a single-slot call, set_button(player, row,
        // key).
        use(&kSystemProfileSnes);
    }
    void use(const SystemProfile *profile) { model_->profile = profile; }
    // Routes the events; returns how many went on to ImGui.
    int route(std::vector<SDL_Event> events)
    {
        // Counts the events ui_route_event passes on to ImGui (a true return); an event used by a
        // capture counts zero.
        int to_imgui = 0;
        for (SDL_Event &e : events)
            to_imgui += ui_route_event(&platform_, model_.get(), &e) ? 1 : 0;
        return to_imgui;
    }
    LauncherModel &m() { return *model_; }

    // Records each binding call as text such as "set_button(1,3,0)"; the tests clear it before
    // every case so only that case's calls remain.
    testsupport::SpyBindStore spy_;
    LauncherPlatform platform_{};
    std::unique_ptr<LauncherModel> model_;
};

TEST_F(CaptureRouting, EscapeEndsEveryCaptureAndNothingReachesImGui)
{
    m().capture_active = 1;
    m().hk_capture_active = 1;
    m().camera_capture_active = 1;
    EXPECT_EQ(route({key_down(SDL_SCANCODE_ESCAPE)}), 0);
    EXPECT_FALSE(m().capture_active || m().hk_capture_active || m().camera_capture_active);
    EXPECT_TRUE(spy_.calls().empty());
}

// One Backspace ends only the innermost open capture: camera first, then hotkey, then the binding
// row. The player in each call is config_player + 1, so the zeroed model gives 1 and the next
// test, with config_player 1, gives 2.
TEST_F(CaptureRouting, BackspaceClearsCameraThenHotkeyThenBinding)
{
    m().capture_active = 1;
    m().capture_row = 3;
    m().hk_capture_active = 1;
    m().hk_capture_index = 7;
    m().camera_capture_active = 1;
    m().camera_capture_index = 5;
    route({key_down(SDL_SCANCODE_BACKSPACE)});
    EXPECT_EQ(spy_.calls(), Calls({"set_camera(5,0)"}));
    EXPECT_FALSE(m().camera_capture_active);
    EXPECT_TRUE(m().hk_capture_active && m().capture_active);
    route({key_down(SDL_SCANCODE_BACKSPACE)});
    EXPECT_EQ(spy_.calls().back(), "set_hotkey(7,0,0)");
    EXPECT_FALSE(m().hk_capture_active);
    route({key_down(SDL_SCANCODE_BACKSPACE)});
    EXPECT_EQ(spy_.calls().back(), "set_button(1,3,0)");
    EXPECT_FALSE(m().capture_active);
}

// Backspace clears the slot being captured on every console, as binding a key there would.
TEST_F(CaptureRouting, BackspaceClearsTheCapturedSlotOfEachConsole)
{
    // An N64 profile copied with two key slots; clearing a slot on it goes through set_field with
    // -1 as its last value, while PSX, GB and GBC use set_button_slot and SNES the single-slot
    // set_button.
    SystemProfile n64_two_slots = kSystemProfileN64;
    n64_two_slots.key_slots = 2;
    struct Case {
        const SystemProfile *profile;
        const char *expected;
    } cases[] = {
        {&kSystemProfilePsx, "set_button_slot(2,6,1,0)"},
        {&kSystemProfileGb, "set_button_slot(2,6,1,0)"},
        {&kSystemProfileGbc, "set_button_slot(2,6,1,0)"},
        {&n64_two_slots, "set_field(2,6,1,0,-1)"},
        {&kSystemProfileSnes, "set_button(2,6,0)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.profile->id);
        spy_.clear();
        use(c.profile);
        m().config_player = 1;
        m().capture_active = 1;
        m().capture_row = 6;
        m().capture_slot = 1;
        route({key_down(SDL_SCANCODE_BACKSPACE)});
        EXPECT_EQ(spy_.calls(), Calls({c.expected}));
        EXPECT_FALSE(m().capture_active);
    }
}

// Only a fresh Backspace clears; with the repeat flag set it is bound as the Backspace scancode
// like any other key.
TEST_F(CaptureRouting, ARepeatedBackspaceBindsLikeAnyKey)
{
    m().capture_active = 1;
    m().capture_row = 2;
    route({key_down(SDL_SCANCODE_BACKSPACE, true)});
    EXPECT_EQ(spy_.calls(), Calls({"set_button(1,2," + std::to_string(SDL_SCANCODE_BACKSPACE) + ")"}));
}

// Pressing modifiers alone leaves the hotkey capture open; the first other key binds its key code
// together with the modifiers in the event, here F5 with left Ctrl, and ends the capture.
TEST_F(CaptureRouting, ModifiersAloneNeverBecomeAHotkey)
{
    m().hk_capture_active = 1;
    m().hk_capture_index = 2;
    route({key_down(SDL_SCANCODE_LCTRL), key_down(SDL_SCANCODE_RSHIFT), key_down(SDL_SCANCODE_LALT),
           key_down(SDL_SCANCODE_RGUI)});
    EXPECT_TRUE(spy_.calls().empty());
    EXPECT_TRUE(m().hk_capture_active);
    route({key_down(SDL_SCANCODE_F5, false, SDL_KMOD_LCTRL)});
    EXPECT_EQ(spy_.calls(),
              Calls({"set_hotkey(2," + std::to_string(SDLK_F5) + "," + std::to_string(SDL_KMOD_LCTRL) + ")"}));
    EXPECT_FALSE(m().hk_capture_active);
}

// The first A binds the first map-all row and moves map-all to a new row; the two repeats that
// follow bind nothing more, so one held key cannot fill several rows.
TEST_F(CaptureRouting, ARepeatDuringMapAllBindsOnce)
{
    use(&kSystemProfilePsx);
    m().settings.player_source[0] = 1;
    launcher_model_begin_map_all(&m());
    ASSERT_TRUE(m().map_all_active && m().capture_active && !m().capture_pad);
    int32_t first_row = m().capture_row;
    route({key_down(SDL_SCANCODE_A), key_down(SDL_SCANCODE_A, true), key_down(SDL_SCANCODE_A, true)});
    EXPECT_EQ(spy_.calls(),
              Calls({"set_button_slot(1," + std::to_string(first_row) + ",0," + std::to_string(SDL_SCANCODE_A) + ")"}));
    EXPECT_TRUE(m().map_all_active) << "map-all moves on to its next row";
    EXPECT_NE(m().capture_row, first_row);
}

// A mouse button binds as code 512 + button (button 1 is 513) only on profiles with more than one
// key slot and only for buttons 1 to 5; otherwise nothing is bound and the capture stays open. The
// click never reaches ImGui either way.
TEST_F(CaptureRouting, MouseButtonsBindOnMultiSlotConsolesOnly)
{
    for (const SystemProfile *profile : {&kSystemProfilePsx, &kSystemProfileGb, &kSystemProfileSnes}) {
        for (int button = 1; button <= 6; button++) {
            SCOPED_TRACE(std::string(profile->id) + " button " + std::to_string(button));
            spy_.clear();
            use(profile);
            ASSERT_EQ(launcher_model_begin_capture(&m(), 1), 1);
            EXPECT_EQ(route({mouse_down(button)}), 0);
            bool binds = profile->key_slots > 1 && button <= 5;
            if (binds)
                EXPECT_EQ(spy_.calls(), Calls({"set_button_slot(1,1,0," + std::to_string(512 + button) + ")"}));
            else
                EXPECT_TRUE(spy_.calls().empty());
            EXPECT_EQ(m().capture_active != 0, !binds);
            launcher_model_cancel_capture(&m());
        }
    }
}

// An axis binds only at a magnitude of 20000 or more, 19999 is ignored. In the expected calls the
// third value 2 marks an axis, the fourth is SDL's axis number (LEFTY is 1) and the last is the
// sign, 1 or -1.
TEST_F(CaptureRouting, AxesBindFromTwentyThousandWithTheirSign)
{
    m().capture_active = 1;
    m().capture_pad = 1;
    m().capture_row = 4;
    struct Case {
        int value;
        const char *expected;  // null: nothing bound
    } cases[] = {
        {19999, nullptr}, {-19999, nullptr}, {20000, "set_pad_button(1,4,2,1,1)"}, {-20000, "set_pad_button(1,4,2,1,-1)"},
    };
    // Capture is reopened for each case because a successful bind ends it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        spy_.clear();
        m().capture_active = 1;
        m().capture_pad = 1;
        route({pad_axis(77, SDL_GAMEPAD_AXIS_LEFTY, c.value)});
        if (c.expected)
            EXPECT_EQ(spy_.calls(), Calls({c.expected}));
        else
            EXPECT_TRUE(spy_.calls().empty());
    }
}

// On the PSX profile a d-pad row takes only its own direction (row 0 up is SDL button 11, row 3
// right is 14) and rejects other buttons; row 5 takes a face button or a trigger, row 17 a stick,
// and a stick on row 5 or a press from another pad binds nothing.
TEST_F(CaptureRouting, DiscConsoleDpadRowsTakeOnlyTheirButton)
{
    use(&kSystemProfilePsx);
    // Only pad 41 is stored as player one's pad; the pad + 1 case checks that presses from any
    // other id are dropped.
    const SDL_JoystickID pad = 41;
    m().pad_index[0] = pad;
    struct Case {
        int row;
        SDL_Event event;
        const char *expected;
    } cases[] = {
        {0, pad_button(pad, SDL_GAMEPAD_BUTTON_DPAD_DOWN), nullptr},
        {0, pad_button(pad, SDL_GAMEPAD_BUTTON_SOUTH), nullptr},
        {0, pad_button(pad, SDL_GAMEPAD_BUTTON_DPAD_UP), "set_pad_button(1,0,1,11,0)"},
        {3, pad_button(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT), "set_pad_button(1,3,1,14,0)"},
        {5, pad_button(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT), nullptr},
        {5, pad_button(pad, SDL_GAMEPAD_BUTTON_EAST), "set_pad_button(1,5,1,1,0)"},
        {5, pad_button(pad + 1, SDL_GAMEPAD_BUTTON_EAST), nullptr},  // another pad
        {5, pad_axis(pad, SDL_GAMEPAD_AXIS_LEFTX, 30000), nullptr},  // a stick on a button row
        {17, pad_axis(pad, SDL_GAMEPAD_AXIS_LEFTX, -30000), "set_pad_button(1,17,2,0,-1)"},
        {5, pad_axis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 30000), "set_pad_button(1,5,2,5,1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row));
        spy_.clear();
        m().capture_active = 1;
        m().capture_pad = 1;
        m().capture_row = c.row;
        route({c.event});
        if (c.expected)
            EXPECT_EQ(spy_.calls(), Calls({c.expected}));
        else
            EXPECT_TRUE(spy_.calls().empty());
    }
}

// With pad_index left at zero and the press coming from pad 9, nothing binds and the capture stays
// open waiting.
TEST_F(CaptureRouting, DiscConsoleWithoutItsPadIgnoresGamepads)
{
    use(&kSystemProfilePsx);
    m().capture_active = 1;
    m().capture_pad = 1;
    m().capture_row = 5;
    route({pad_button(9, SDL_GAMEPAD_BUTTON_SOUTH)});
    EXPECT_TRUE(spy_.calls().empty());
    EXPECT_TRUE(m().capture_active);
}

// Outside any capture every event goes on to ImGui, and only a gamepad event arms pad navigation;
// a hotkey capture takes even mouse motion and clicks without binding them.
TEST_F(CaptureRouting, EventsOutsideCapturesReachImGuiAndArmPadNavigation)
{
    s_pad_nav_armed = false;
    SDL_Event motion{};
    motion.type = SDL_EVENT_MOUSE_MOTION;
    EXPECT_EQ(route({motion, key_down(SDL_SCANCODE_A)}), 2);
    EXPECT_FALSE(s_pad_nav_armed);
    EXPECT_EQ(route({pad_button(3, SDL_GAMEPAD_BUTTON_SOUTH)}), 1);
    EXPECT_TRUE(s_pad_nav_armed);
    m().hk_capture_active = 1;
    EXPECT_EQ(route({motion, mouse_down(1)}), 0) << "a hotkey capture swallows everything";
    EXPECT_TRUE(spy_.calls().empty());
}

// A quit event only sets close_requested here; mouse coordinates are divided by coord_scale in
// place, so 300, 100 at scale 2 become 150, 50.
TEST_F(CaptureRouting, CloseRequestsSetTheCloseFlagAndMouseIsUnscaled)
{
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    route({quit});
    EXPECT_TRUE(platform_.close_requested);
    platform_.coord_scale = 2.0f;
    SDL_Event e = mouse_down(1);
    e.button.x = 300;
    e.button.y = 100;
    ui_route_event(&platform_, &m(), &e);
    EXPECT_FLOAT_EQ(e.button.x, 150.0f);
    EXPECT_FLOAT_EQ(e.button.y, 50.0f);
}

// ---- with real (virtual) gamepads: held buttons and the pad at rest ----

class PadCapture : public CaptureRouting {
protected:
    // Starts SDL's gamepad subsystem, attaches one virtual pad and lets the launcher's poll open
    // it (it must report one pad) before the joystick handle is taken for hold().
    void SetUp() override
    {
        CaptureRouting::SetUp();
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
        id_ = pads_.attach("Capture pad");
        ASSERT_EQ(launcher_input_poll(g_pads, 8, 0), 1);
        g_pad_count = 1;
        joystick_ = SDL_GetGamepadJoystick(SDL_GetGamepadFromID(id_));
        ASSERT_NE(joystick_, nullptr);
    }
    // Launcher input is shut before the virtual pads are detached, and SDL is quit last.
    void TearDown() override
    {
        launcher_input_shutdown();
        pads_.detach_all();
        g_pad_count = 0;
        SDL_Quit();
    }
    // Changes the held state the launcher reads from the pad; routed events are separate, so tests
    // send both when the code needs an event and a matching state.
    void hold(int button, bool down)
    {
        SDL_SetJoystickVirtualButton(joystick_, button, down);
        SDL_UpdateGamepads();
    }

    testsupport::VirtualGamepads pads_;
    SDL_JoystickID id_ = 0;
    SDL_Joystick *joystick_ = nullptr;
};

// Assist captures write codes into settings.assist_pads: a chord is 1000 plus a bit per held
// button (BACK is 4, SOUTH 0, so 1000 + 16 + 1), a single button is its number + 1 (EAST gives 2),
// and an axis past 20000 is 100 + 2 × axis + 1 (LEFTY gives 103).
TEST_F(PadCapture, AssistChordsAndALoneSelect)
{
    m().settings_bindings = 1;
    m().assist_action_count = 4;
    launcher_model_begin_assist_capture(&m(), 2, true);
    ASSERT_TRUE(m().capture_active && m().capture_assist && m().capture_pad);

    route({pad_button(id_, SDL_GAMEPAD_BUTTON_BACK)});
    EXPECT_TRUE(m().capture_active) << "a lone select waits for the rest of the chord";
    EXPECT_EQ(m().settings.assist_pads[2], 0u);

    hold(SDL_GAMEPAD_BUTTON_BACK, true);
    route({pad_button(id_, SDL_GAMEPAD_BUTTON_SOUTH)});
    EXPECT_FALSE(m().capture_active);
    EXPECT_EQ(m().settings.assist_pads[2], 1000u + (1u << SDL_GAMEPAD_BUTTON_BACK) + (1u << SDL_GAMEPAD_BUTTON_SOUTH));
    hold(SDL_GAMEPAD_BUTTON_BACK, false);

    launcher_model_begin_assist_capture(&m(), 1, true);
    route({pad_button(id_, SDL_GAMEPAD_BUTTON_EAST)});
    EXPECT_EQ(m().settings.assist_pads[1], (uint32_t)SDL_GAMEPAD_BUTTON_EAST + 1);

    launcher_model_begin_assist_capture(&m(), 3, true);
    route({pad_axis(id_, SDL_GAMEPAD_AXIS_LEFTY, 19999)});
    EXPECT_TRUE(m().capture_active);
    route({pad_axis(id_, SDL_GAMEPAD_AXIS_LEFTY, 20000)});
    EXPECT_EQ(m().settings.assist_pads[3], 100u + 2 * SDL_GAMEPAD_AXIS_LEFTY + 1);
    EXPECT_TRUE(spy_.calls().empty()) << "assist captures go to the settings block, not the stores";
}

// While capture_wait_release is set, presses and axes bind nothing as long as any button is held;
// the event that finds the pad at rest clears the flag without binding, and only the next press
// binds (WEST is 2).
TEST_F(PadCapture, WaitReleaseBindsNothingUntilThePadRests)
{
    m().pad_index[0] = (int32_t)id_;
    m().capture_active = 1;
    m().capture_pad = 1;
    m().capture_row = 6;
    m().capture_wait_release = 1;
    hold(SDL_GAMEPAD_BUTTON_SOUTH, true);
    route({pad_button(id_, SDL_GAMEPAD_BUTTON_WEST), pad_axis(id_, SDL_GAMEPAD_AXIS_LEFTX, 30000)});
    ui_poll_pad_capture(&m());
    EXPECT_TRUE(m().capture_wait_release);
    EXPECT_TRUE(spy_.calls().empty());

    hold(SDL_GAMEPAD_BUTTON_SOUTH, false);
    route({pad_button(id_, SDL_GAMEPAD_BUTTON_SOUTH, false)});
    EXPECT_FALSE(m().capture_wait_release);
    EXPECT_TRUE(spy_.calls().empty()) << "the event that finds the pad at rest binds nothing";
    route({pad_button(id_, SDL_GAMEPAD_BUTTON_WEST)});
    EXPECT_EQ(spy_.calls(), Calls({"set_pad_button(1,6,1,2,0)"}));
}

// ui_poll_pad_capture binds from held state, which covers a disc console d-pad that sends no
// events: it also waits for rest first, then binds row 2 only to left (SDL button 13) and ends the
// capture.
TEST_F(PadCapture, ThePollBindsADiscConsoleDpadThatSendsNoEvents)
{
    use(&kSystemProfilePsx);
    m().pad_index[0] = (int32_t)id_;
    m().capture_active = 1;
    m().capture_pad = 1;
    m().capture_row = 2;  // left
    m().capture_wait_release = 1;
    hold(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
    ui_poll_pad_capture(&m());
    EXPECT_TRUE(spy_.calls().empty()) << "held from the last step: wait for rest first";
    hold(SDL_GAMEPAD_BUTTON_DPAD_LEFT, false);
    ui_poll_pad_capture(&m());
    EXPECT_FALSE(m().capture_wait_release);
    EXPECT_TRUE(spy_.calls().empty());
    hold(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
    ui_poll_pad_capture(&m());
    EXPECT_TRUE(spy_.calls().empty()) << "only the row's own direction";
    hold(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
    ui_poll_pad_capture(&m());
    EXPECT_EQ(spy_.calls(), Calls({"set_pad_button(1,2,1,13,0)"}));
    EXPECT_FALSE(m().capture_active);
}

// Five SDL buttons get their own labels, SOUTH reads "a", and a number outside SDL's buttons such
// as 99 falls back to "button".
TEST(PadButtonLabel, RenamesFiveOfSdlsNames)
{
    EXPECT_STREQ(settings_pad_button_label(SDL_GAMEPAD_BUTTON_BACK), "select");
    EXPECT_STREQ(settings_pad_button_label(SDL_GAMEPAD_BUTTON_LEFT_STICK), "l3");
    EXPECT_STREQ(settings_pad_button_label(SDL_GAMEPAD_BUTTON_RIGHT_STICK), "r3");
    EXPECT_STREQ(settings_pad_button_label(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER), "l1");
    EXPECT_STREQ(settings_pad_button_label(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER), "r1");
    EXPECT_STREQ(settings_pad_button_label(SDL_GAMEPAD_BUTTON_SOUTH), "a");
    EXPECT_STREQ(settings_pad_button_label(99), "button");
}

}  // namespace
