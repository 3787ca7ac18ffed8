// The gamepad layer as the event pump and start-up use it: which events it takes, the slots, chord
// presses and releases through the pad map, the stick and trigger rules, the pad gestures (parsing,
// fallbacks, the held test and its latch), and whole devices: SDL's virtual joysticks (gamepads, raw
// joysticks and the overlay self-test pad) under the dummy drivers, driven through real SDL events.
#include "host/gamepad.h"

#include "host/host_main.h"
#include "host/keymap.h"
#include "host/qrv_config.h"

#include "host/modal_overlays.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Gamepad, OnlyDeviceEventsAreTaken)
{
    struct Case {
        uint32_t type;
        bool taken;
    } cases[] = {
        {SDL_EVENT_KEY_DOWN, false},           {SDL_EVENT_KEY_UP, false},
        {SDL_EVENT_QUIT, false},               {SDL_EVENT_MOUSE_WHEEL, false},
        {SDL_EVENT_MOUSE_BUTTON_DOWN, false},  {SDL_EVENT_WINDOW_RESIZED, false},
        {SDL_EVENT_GAMEPAD_BUTTON_DOWN, true}, {SDL_EVENT_GAMEPAD_AXIS_MOTION, true},
        {SDL_EVENT_GAMEPAD_REMOVED, true},     {SDL_EVENT_JOYSTICK_BUTTON_DOWN, true},
        {SDL_EVENT_JOYSTICK_AXIS_MOTION, true}, {SDL_EVENT_JOYSTICK_REMOVED, true},
    };
    GamepadSlotsInit();
    for (const Case &c : cases) {
        SDL_Event event{};
        event.type = c.type;
        event.gbutton.which = 99;  // in no slot
        EXPECT_EQ(HandleDeviceEvent(&event), c.taken) << std::hex << c.type;
    }
    EXPECT_EQ(g_host.loop.pad_buttons, 0u);
}

TEST(Gamepad, NoDevicesUnderTheDummyDriver)
{
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
    g_config.EnableGamepad1 = true;
    g_config.EnableGamepad2 = false;
    GamepadSlotsInit();
    testing::internal::CaptureStdout();
    OpenAllGamepads();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("[Gamepad] SDL reports 0 joystick(s). enable_gamepad=[1,0]\n", 0), 0u) << out;
    // The advice is for this platform: hot-plugging and device access, not Windows drivers.
    EXPECT_NE(out.find("[Gamepad] No joysticks detected. A controller plugged in later is picked up while the game "
                       "runs; one that is plugged in but not listed needs read access to /dev/input/event*"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Windows"), std::string::npos) << out;
    for (int slot = 0; slot < 2; slot++) {
        EXPECT_EQ(g_gamepad[slot].device_id, -1);
        EXPECT_EQ(g_gamepad[slot].player, slot);
        EXPECT_EQ(g_gamepad[slot].stick_direction, 0);
    }
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
}

class PadInput : public testing::Test {
protected:
    void SetUp() override
    {
        GamepadSlotsInit();
        GamepadMapClear();
        g_host.loop.pad_buttons = 0;
        g_host.loop.rewind_hotkey = 0;
        g_host.loop.paused = false;
        // The defaults for both players, then a Rewind chord Back+Rb and Pause on player 2's Guide.
        uint8_t none[kKeyGroupCount] = {};
        for (uint8_t &flag : none)
            flag = 1;
        KeyMapAddDefaults(none, 0);
        GamepadMap_Add(kPadR1, 1u << kPadBack, kCmdRewind);
        GamepadMap_Add(kPadGuide + 17, 0, kCmdPause);
    }
    void TearDown() override
    {
        GamepadMapClear();
        g_host.loop.pad_buttons = 0;
        g_host.loop.paused = false;
    }
};

TEST_F(PadInput, ChordsPressAndReleaseTheRememberedCommand)
{
    HandleGamepadInput(0, kPadR1, true);
    EXPECT_EQ(g_host.loop.pad_buttons, 1u << 11) << "R alone is pad R";
    HandleGamepadInput(0, kPadR1, true);
    EXPECT_EQ(g_gamepad[0].held_mask, 1u << kPadR1) << "a second press changes nothing";
    HandleGamepadInput(0, kPadR1, false);
    EXPECT_EQ(g_host.loop.pad_buttons, 0u);

    // Back held, then R: the Rewind chord fires instead of pad R.
    HandleGamepadInput(0, kPadBack, true);
    EXPECT_EQ(g_host.loop.pad_buttons, 1u << 2) << "Back alone is Select";
    HandleGamepadInput(0, kPadR1, true);
    EXPECT_EQ(g_host.loop.rewind_hotkey, 1);
    EXPECT_EQ(g_host.loop.pad_buttons, 1u << 2);
    // Releasing Back first, then R: R releases what its press resolved to (Rewind), not pad R.
    HandleGamepadInput(0, kPadBack, false);
    g_host.loop.pad_buttons |= 1u << 11;  // a pad R set elsewhere must survive the release of the chord
    HandleGamepadInput(0, kPadR1, false);
    EXPECT_EQ(g_host.loop.pad_buttons, 1u << 11);
    g_host.loop.pad_buttons = 0;

    // Player 2's slot uses the ids plus 17 and sets bits plus 12.
    HandleGamepadInput(1, kPadB, true);
    EXPECT_EQ(g_host.loop.pad_buttons, 1u << (8 + 12)) << "button B plays A";
    HandleGamepadInput(1, kPadGuide, true);
    EXPECT_TRUE(g_host.loop.paused) << "host commands run on a press";
    HandleGamepadInput(1, kPadGuide, false);
    EXPECT_TRUE(g_host.loop.paused);
    HandleGamepadInput(1, kPadB, false);
    EXPECT_EQ(g_host.loop.pad_buttons, 0u);
    HandleGamepadInput(2, kPadB, true);  // no such slot
    HandleGamepadInput(0, 17, true);     // no such button
    EXPECT_EQ(g_host.loop.pad_buttons, 0u);
}

TEST_F(PadInput, RemovingAPadReleasesItsButtons)
{
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
    g_gamepad[0].device_id = 1234;
    HandleGamepadInput(0, kPadDpadLeft, true);
    HandleGamepadInput(0, kPadA, true);
    g_host.loop.pad_buttons |= 1u << 16;  // player 2's bits stay
    SDL_Event event{};
    event.type = SDL_EVENT_GAMEPAD_REMOVED;
    event.gdevice.which = 1234;
    EXPECT_TRUE(HandleDeviceEvent(&event));
    EXPECT_EQ(g_host.loop.pad_buttons, 1u << 16);
    EXPECT_EQ(g_gamepad[0].device_id, -1);
    EXPECT_EQ(g_gamepad[0].held_mask, 0u);

    // Button events of a slot's device go through the map.
    g_gamepad[1].device_id = 77;
    event = SDL_Event{};
    event.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    event.gbutton.which = 77;
    event.gbutton.button = SDL_GAMEPAD_BUTTON_START;
    event.gbutton.down = true;
    EXPECT_TRUE(HandleDeviceEvent(&event));
    EXPECT_EQ(g_host.loop.pad_buttons, (1u << 16) | (1u << (3 + 12)));
    CloseAllGamepads();
    EXPECT_EQ(g_host.loop.pad_buttons, 0u);
    EXPECT_EQ(g_gamepad[1].device_id, -1);
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
}

TEST(PadGestures, Parsing)
{
    struct Case {
        const char *text;
        int32_t result;
        uint32_t pad, raw;
    } cases[] = {
        {"select+r3", 2, 0x4, 0x100},
        {"select + r3", 2, 0x4, 0x100},
        {"++select++l3  ", 2, 0x4, 0x80},
        {"back+start+a+b+x+y+l+r", 8, 0xF0F, 0},
        {"up+down+left+right", 4, 0xF0, 0},
        {"select", 1, 0x4, 0},
        {"", 0, 0, 0},
        {"select+r4", -1, 0x4, 0},
    };
    for (const Case &c : cases) {
        uint32_t pad = 0xFFFF, raw = 0xFFFF;
        testing::internal::CaptureStderr();
        EXPECT_EQ(PadGestureParse(c.text, &pad, &raw, "rewind", "RewindGesture"), c.result) << c.text;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(pad, c.pad) << c.text;
        EXPECT_EQ(raw, c.raw) << c.text;
        if (c.result < 0) {
            EXPECT_EQ(err, "[rewind] unknown button \"r4\" in [Controller] RewindGesture\n");
        }
    }
}

TEST(PadGestures, ConfigureFallsBackAndDisables)
{
    PadGesture g{};
    testing::internal::CaptureStderr();
    PadGestureConfigure(&g, "Select", "Select+R3", "rewind", "RewindGesture");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[rewind] \"select\" is not a usable gesture; using Select+R3\n");
    EXPECT_TRUE(g.enabled);
    EXPECT_EQ(g.pad_mask, 0x4u);
    EXPECT_EQ(g.raw_mask, 0x100u);

    PadGestureConfigure(&g, "", "Select+L3", "launcher", "LauncherGesture");
    EXPECT_EQ(g.raw_mask, 0x80u) << "empty text: the default";
    PadGestureConfigure(&g, "Start+Y", "Select+R3", "rewind", "RewindGesture");
    EXPECT_EQ(g.pad_mask, 0xAu);
    EXPECT_EQ(g.raw_mask, 0u);

    testing::internal::CaptureStdout();
    PadGestureConfigure(&g, "NONE", "Select+R3", "rewind", "RewindGesture");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[rewind] pad gesture disabled ([Controller] RewindGesture = none)\n");
    EXPECT_FALSE(g.enabled);
    EXPECT_FALSE(PadGestureHeld(&g, 0xFFFFFFFF));
}

TEST(PadGestures, HeldTestAndLatch)
{
    GamepadSlotsInit();
    PadGesture g{};
    PadGestureConfigure(&g, "Select+R3", "Select+R3", "rewind", "RewindGesture");
    EXPECT_FALSE(PadGestureHeld(&g, 0x4)) << "R3 is not held on slot 0";
    g_gamepad[0].held_mask = 1u << kPadR3;
    EXPECT_FALSE(PadGestureHeld(&g, 0));
    EXPECT_TRUE(PadGestureHeld(&g, 0x4 | 0x800));
    EXPECT_TRUE(PadGestureFired(&g, 0x4));
    EXPECT_FALSE(PadGestureFired(&g, 0x4)) << "fires once while held";
    EXPECT_FALSE(PadGestureFired(&g, 0));
    EXPECT_TRUE(PadGestureFired(&g, 0x4)) << "released, then held again";
    g_gamepad[1].held_mask = 1u << kPadR3;
    g_gamepad[0].held_mask = 0;
    EXPECT_FALSE(PadGestureHeld(&g, 0x4)) << "only slot 0's stick clicks count";
    GamepadSlotsInit();
}

TEST(GamepadStick, DirectionTable)
{
    g_config.GamepadDeadzone = 3277;
    struct Case {
        int16_t x, y;
        uint8_t direction;
    } cases[] = {
        {10000, -10000, 0x90},  {3000, 0, 0},          {-32768, -32768, 0x50}, {32767, 0, 0x80},
        {0, 32767, 0x20},       {-32768, 0, 0x40},     {0, -32768, 0x10},      {20000, 20000, 0xA0},
        {-20000, 20000, 0x60},  {2317, -2317, 0},      {2318, -2318, 0x90},    {0, 0, 0},
    };
    for (const Case &c : cases) {
        GamepadSlotsInit();
        HandleGamepadAxisInput(0, SDL_GAMEPAD_AXIS_LEFTX, c.x);
        HandleGamepadAxisInput(0, SDL_GAMEPAD_AXIS_LEFTY, c.y);
        EXPECT_EQ(g_gamepad[0].stick_direction, c.direction) << c.x << "," << c.y;
        EXPECT_EQ(g_gamepad[0].stick_x, c.x);
        EXPECT_EQ(g_gamepad[0].stick_y, c.y);
        EXPECT_EQ(g_gamepad[1].stick_direction, 0) << "the other slot is untouched";
    }
    // Axes other than the left stick and the triggers change nothing.
    HandleGamepadAxisInput(0, SDL_GAMEPAD_AXIS_RIGHTX, 32767);
    HandleGamepadAxisInput(0, SDL_GAMEPAD_AXIS_RIGHTY, 32767);
    EXPECT_EQ(g_gamepad[0].stick_direction, 0);
    EXPECT_EQ(g_gamepad[0].held_mask, 0u);

    // A dead zone of 0 still leaves a centred stick without a direction.
    g_config.GamepadDeadzone = 0;
    GamepadSlotsInit();
    HandleGamepadAxisInput(0, SDL_GAMEPAD_AXIS_LEFTX, 1);
    EXPECT_EQ(g_gamepad[0].stick_direction, 0x80);
    HandleGamepadAxisInput(0, SDL_GAMEPAD_AXIS_LEFTX, 0);
    EXPECT_EQ(g_gamepad[0].stick_direction, 0);
    g_config.GamepadDeadzone = 3277;
    GamepadSlotsInit();
}

// Against the exact angle: away from the sector borders (22.5 degrees plus multiples of 45), the sector
// the approximation picks is the one the angle lies in.
TEST(GamepadStick, SectorsAgreeWithTheExactAngle)
{
    g_config.GamepadDeadzone = 3277;
    static const uint8_t kByAngle[8] = {0x80, 0xA0, 0x20, 0x60, 0x40, 0x50, 0x10, 0x90};  // from +x, y down
    std::mt19937 rng(38);
    std::uniform_int_distribution<int> axis(-32768, 32767);
    int checked = 0;
    for (int i = 0; i < 20000; i++) {
        int16_t x = (int16_t)axis(rng), y = (int16_t)axis(rng);
        double radius = std::hypot((double)x, (double)y);
        if (radius < 3300)
            continue;
        double degrees = std::atan2((double)y, (double)x) * 180.0 / M_PI;
        if (degrees < 0)
            degrees += 360.0;
        double from_border = std::fmod(degrees - 22.5 + 360.0, 45.0);
        if (from_border < 1.0 || from_border > 44.0)
            continue;
        int sector = (int)std::floor(std::fmod(degrees + 22.5, 360.0) / 45.0);
        GamepadSlotsInit();
        HandleGamepadAxisInput(1, SDL_GAMEPAD_AXIS_LEFTX, x);
        HandleGamepadAxisInput(1, SDL_GAMEPAD_AXIS_LEFTY, y);
        ASSERT_EQ(g_gamepad[1].stick_direction, kByAngle[sector]) << x << "," << y << " at " << degrees;
        checked++;
    }
    EXPECT_GT(checked, 10000);
    GamepadSlotsInit();
}

TEST_F(PadInput, TriggersPressAt16000AndReleaseBelow12000)
{
    GamepadMap_Add(kPadR2, 0, kCmdControls + 10);  // the right trigger plays L
    struct Step {
        int16_t value;
        bool held;
    } steps[] = {{0, false},     {15999, false}, {16000, true},  {12000, true},  {20000, true},
                 {11999, false}, {13000, false}, {15999, false}, {32767, true},  {0, false}};
    for (const Step &step : steps) {
        HandleGamepadAxisInput(0, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, step.value);
        EXPECT_EQ((g_gamepad[0].held_mask >> kPadR2) & 1u, step.held ? 1u : 0u) << step.value;
        EXPECT_EQ(g_host.loop.pad_buttons, step.held ? 1u << 10 : 0u) << step.value;
    }
    HandleGamepadAxisInput(1, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 16000);
    EXPECT_EQ(g_gamepad[1].held_mask, 1u << kPadL2);
}

TEST_F(PadInput, HostCommandsAreDroppedWhileAModalOverlayRuns)
{
    g_overlay_modal = true;
    HandleGamepadInput(1, kPadGuide, true);
    EXPECT_FALSE(g_host.loop.paused);
    HandleGamepadInput(1, kPadB, true);
    EXPECT_EQ(g_host.loop.pad_buttons, 1u << (8 + 12)) << "pad bits still reach the overlay";
    HandleGamepadInput(1, kPadGuide, false);
    g_overlay_modal = false;
    HandleGamepadInput(1, kPadGuide, true);
    EXPECT_TRUE(g_host.loop.paused);
}

// SDL's virtual joysticks under the dummy drivers: devices attached, pressed and detached as a player
// would, their events pumped through HandleDeviceEvent like the main loop does.
class VirtualPads : public PadInput {
protected:
    void SetUp() override
    {
        PadInput::SetUp();
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
        g_config.EnableGamepad1 = true;
        g_config.EnableGamepad2 = true;
    }
    void TearDown() override
    {
        for (SDL_Joystick *handle : handles_)
            SDL_CloseJoystick(handle);
        g_selftest_pad = nullptr;
        g_selftest_pad_phase = 0;
        g_selftest_pad_opened = 0;
        g_selftest_pad_failed = false;
        GamepadSlotsInit();
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
        g_config.EnableGamepad1 = true;
        g_config.EnableGamepad2 = true;
        PadInput::TearDown();
    }
    // Attaches a device and opens a handle of the test's own, through which the test moves its controls.
    SDL_Joystick *attach(const char *name, bool gamepad = true, int buttons = 15)
    {
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = gamepad ? SDL_JOYSTICK_TYPE_GAMEPAD : SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = 6;
        desc.nbuttons = (Uint16)buttons;
        desc.name = name;
        SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
        EXPECT_NE(id, 0u) << SDL_GetError();
        SDL_Joystick *handle = SDL_OpenJoystick(id);
        EXPECT_NE(handle, nullptr) << SDL_GetError();
        handles_.push_back(handle);
        return handle;
    }
    static int32_t id_of(SDL_Joystick *handle)
    {
        return (int32_t)SDL_GetJoystickID(handle);
    }
    // Polls every pending event as the main loop does; returns the gamepad button events seen.
    std::vector<std::pair<int, bool>> pump()
    {
        std::vector<std::pair<int, bool>> buttons;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || event.type == SDL_EVENT_GAMEPAD_BUTTON_UP)
                buttons.emplace_back(event.gbutton.button, event.gbutton.down);
            EXPECT_TRUE(HandleDeviceEvent(&event)) << std::hex << event.type;
        }
        return buttons;
    }
    // Pumps with stdout captured; returns what the layer printed, a line repeated at once kept once (SDL
    // may announce a gamepad twice, and a pad left without a slot is reported each time).
    std::string pump_printing()
    {
        testing::internal::CaptureStdout();
        pump();
        std::string out = testing::internal::GetCapturedStdout();
        std::string kept, last;
        for (size_t at = 0; at < out.size();) {
            size_t end = out.find('\n', at);
            end = end == std::string::npos ? out.size() : end + 1;
            std::string line = out.substr(at, end - at);
            if (line != last)
                kept += line;
            last = line;
            at = end;
        }
        return kept;
    }

    std::vector<SDL_Joystick *> handles_;
};

TEST_F(VirtualPads, AGamepadTakesSlot0AndItsButtonsStickAndTriggerAct)
{
    SDL_Joystick *pad = attach("virtual pad one");
    EXPECT_EQ(pump_printing(), "Found controller 'virtual pad one' assigning to player 1\n");
    ASSERT_EQ(g_gamepad[0].device_id, id_of(pad));
    EXPECT_EQ(g_gamepad[0].raw, 0);
    EXPECT_EQ(g_gamepad[1].device_id, -1);

    SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_SOUTH, true);
    pump();
    EXPECT_EQ(g_host.loop.pad_buttons, 1u << 0) << "SOUTH plays SNES B";
    SDL_SetJoystickVirtualAxis(pad, SDL_GAMEPAD_AXIS_LEFTX, 32767);
    SDL_SetJoystickVirtualAxis(pad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
    pump();
    EXPECT_EQ(g_gamepad[0].stick_direction, 0x80);
    EXPECT_EQ(g_gamepad[0].held_mask, (1u << kPadA) | (1u << kPadL2));

    // Unplugged while SOUTH is held: the game sees B released and the slot is free again.
    SDL_DetachVirtualJoystick((SDL_JoystickID)id_of(pad));
    pump();
    EXPECT_EQ(g_host.loop.pad_buttons, 0u);
    EXPECT_EQ(g_gamepad[0].device_id, -1);
    EXPECT_EQ(g_gamepad[0].stick_direction, 0);
}

TEST_F(VirtualPads, AJoystickSdlDoesNotKnowAsAGamepadBecomesARawSlot)
{
    SDL_Joystick *stick = attach("virtual arcade stick", false, 16);
    ASSERT_FALSE(SDL_IsGamepad(SDL_GetJoystickID(stick)));
    EXPECT_EQ(pump_printing(), "Found unmapped raw joystick 'virtual arcade stick' assigning to player 1\n");
    ASSERT_EQ(g_gamepad[0].device_id, id_of(stick));
    EXPECT_EQ(g_gamepad[0].raw, 1);
    EXPECT_NE(g_gamepad[0].raw_joystick, nullptr);

    // Raw buttons keep their numbers: button 0 is SOUTH's id, so SNES B; 15 and up are not taken.
    SDL_SetJoystickVirtualButton(stick, 0, true);
    SDL_SetJoystickVirtualButton(stick, 15, true);
    SDL_SetJoystickVirtualAxis(stick, 1, -32768);
    pump();
    EXPECT_EQ(g_gamepad[0].held_mask, 1u << 0);
    EXPECT_EQ(g_host.loop.pad_buttons, 1u << 0);
    EXPECT_EQ(g_gamepad[0].stick_direction, 0x10) << "axis 1 up";
    SDL_SetJoystickVirtualButton(stick, 0, false);
    pump();
    EXPECT_EQ(g_host.loop.pad_buttons, 0u);

    SDL_SetJoystickVirtualButton(stick, 11, true);  // d-pad up's id
    pump();
    EXPECT_EQ(g_host.loop.pad_buttons, 1u << 4);
    SDL_DetachVirtualJoystick((SDL_JoystickID)id_of(stick));
    pump();
    EXPECT_EQ(g_host.loop.pad_buttons, 0u);
    EXPECT_EQ(g_gamepad[0].device_id, -1);
    EXPECT_EQ(g_gamepad[0].raw_joystick, nullptr);
}

TEST_F(VirtualPads, AThirdPadIsReportedWithPlayer0AndGetsNoSlot)
{
    SDL_Joystick *one = attach("pad one");
    SDL_Joystick *two = attach("pad two");
    SDL_Joystick *three = attach("pad three");
    EXPECT_EQ(pump_printing(), "Found controller 'pad one' assigning to player 1\n"
                               "Found controller 'pad two' assigning to player 2\n"
                               "Found controller 'pad three' assigning to player 0\n");
    EXPECT_EQ(g_gamepad[0].device_id, id_of(one));
    EXPECT_EQ(g_gamepad[1].device_id, id_of(two));
    SDL_SetJoystickVirtualButton(three, SDL_GAMEPAD_BUTTON_SOUTH, true);
    pump();
    EXPECT_EQ(g_host.loop.pad_buttons, 0u) << "a pad without a slot plays nothing";

    // Offered again (start-up's OpenAllGamepads lists every device): nothing moves.
    testing::internal::CaptureStdout();
    OpenAllGamepads();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Gamepad] SDL reports 3 joystick(s). enable_gamepad=[1,1]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[Gamepad]   #2 name=pad three is_game_controller=1\n"), std::string::npos) << out;
    EXPECT_EQ(g_gamepad[0].device_id, id_of(one));
    EXPECT_EQ(g_gamepad[1].device_id, id_of(two));
}

TEST_F(VirtualPads, WithBothSwitchesOffEveryDeviceStaysUnassigned)
{
    g_config.EnableGamepad1 = false;
    g_config.EnableGamepad2 = false;
    SDL_Joystick *pad = attach("pad one");
    SDL_Joystick *stick = attach("raw stick", false);
    EXPECT_EQ(pump_printing(), "Found controller 'pad one' assigning to player 0\n");
    for (int slot = 0; slot < 2; slot++)
        EXPECT_EQ(g_gamepad[slot].device_id, -1);
    SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_SOUTH, true);
    SDL_SetJoystickVirtualButton(stick, 0, true);
    pump();
    EXPECT_EQ(g_host.loop.pad_buttons, 0u);
}

// A device that takes its preferred slot from another releases the buttons the displaced one held, as
// unplugging it would; the displaced pad's later events reach no slot.
TEST_F(VirtualPads, APadDisplacedFromItsSlotReleasesItsButtons)
{
    SDL_Joystick *pad = attach("pad one");
    pump();
    ASSERT_EQ(g_gamepad[0].device_id, id_of(pad));
    SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_SOUTH, true);
    SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
    pump();
    ASSERT_EQ(g_host.loop.pad_buttons, (1u << 0) | (1u << 6));

    g_selftest_pad = attach("corvane self-test pad");
    EXPECT_EQ(pump_printing(), "Found controller 'corvane self-test pad' assigning to player 1\n");
    EXPECT_EQ(g_gamepad[0].device_id, id_of(g_selftest_pad));
    EXPECT_EQ(g_host.loop.pad_buttons, 0u) << "the displaced pad's B and Left are released";
    SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT, false);
    SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_EAST, true);
    pump();
    EXPECT_EQ(g_host.loop.pad_buttons, 0u);

    // While the self-test pad exists no other device gets a slot, not even a free one.
    attach("pad two");
    attach("raw stick", false);
    EXPECT_EQ(pump_printing(), "");
    EXPECT_EQ(g_gamepad[1].device_id, -1);
}

// The self-test tick's presses and releases arrive as SDL events of the virtual pad; pump 40 reports the
// overlay as stuck.
TEST_F(VirtualPads, SelftestTickDrivesTheVirtualPad)
{
    struct Case {
        int32_t phase;
        int step_button;
        const char *overlay;
    } cases[] = {
        {1, SDL_GAMEPAD_BUTTON_DPAD_DOWN, "save-state browser"},
        {2, SDL_GAMEPAD_BUTTON_DPAD_LEFT, "rewind"},
    };
    g_selftest_pad = attach("corvane self-test pad");
    pump();
    ASSERT_EQ(g_gamepad[0].device_id, id_of(g_selftest_pad));
    for (const Case &c : cases) {
        // The chord that opened the overlay is still held when the pumps begin.
        SDL_SetJoystickVirtualButton(g_selftest_pad, SDL_GAMEPAD_BUTTON_BACK, true);
        SDL_SetJoystickVirtualButton(g_selftest_pad, SDL_GAMEPAD_BUTTON_RIGHT_STICK, true);
        pump();
        g_selftest_pad_phase = c.phase;
        g_selftest_pad_failed = false;
        std::vector<std::pair<int32_t, std::pair<int, bool>>> seen;  // pump, (button, down)
        testing::internal::CaptureStderr();
        for (int32_t p = 0; p <= 40; p++) {
            OverlaySelftestPadTick(p);
            for (const std::pair<int, bool> &b : pump())
                seen.push_back({p, b});
            if (p == 39) {
                EXPECT_FALSE(g_selftest_pad_failed);
            }
        }
        std::string err = testing::internal::GetCapturedStderr();
        std::vector<std::pair<int32_t, std::pair<int, bool>>> expected = {
            {2, {SDL_GAMEPAD_BUTTON_BACK, false}}, {2, {SDL_GAMEPAD_BUTTON_RIGHT_STICK, false}},
            {6, {c.step_button, true}},            {9, {c.step_button, false}},
            {14, {SDL_GAMEPAD_BUTTON_SOUTH, true}},
        };
        EXPECT_EQ(seen, expected) << c.overlay;
        EXPECT_EQ(g_selftest_pad_opened & (uint32_t)c.phase, (uint32_t)c.phase);
        EXPECT_EQ(g_host.loop.pad_buttons, 1u << 0) << "SOUTH reaches the game as B";
        EXPECT_EQ(err, std::string("[overlay_selftest_pad] FAIL: ") + c.overlay +
                            " did not close from the pad within 40 pumps\n");
        EXPECT_TRUE(g_selftest_pad_failed);
        SDL_SetJoystickVirtualButton(g_selftest_pad, SDL_GAMEPAD_BUTTON_SOUTH, false);
        pump();
    }
    EXPECT_EQ(g_selftest_pad_opened, 3u);

    // Without a phase the tick does nothing.
    g_selftest_pad_phase = 0;
    g_selftest_pad_failed = false;
    for (int32_t p = 0; p <= 40; p++)
        OverlaySelftestPadTick(p);
    EXPECT_TRUE(pump().empty());
    EXPECT_FALSE(g_selftest_pad_failed);
}

}  // namespace
