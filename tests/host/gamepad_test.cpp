// The gamepad layer as the event pump and start-up use it: which events it takes, the slots, chord
// presses and releases through the pad map, and the pad gestures (parsing, fallbacks, the held test and
// its latch). SDL runs with its dummy drivers, so no real device is present.
#include "host/gamepad.h"

#include "host/host_main.h"
#include "host/keymap.h"
#include "host/qrv_config.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>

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
    EXPECT_NE(out.find("[Gamepad] No joysticks detected."), std::string::npos);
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

}  // namespace
