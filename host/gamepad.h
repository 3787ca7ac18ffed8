// The event pump's gamepad layer: two slots (one per player) for the gamepads SDL reports, button presses
// through the chord map into g_host.loop.pad_buttons or host commands, and the pad gestures (chords such as
// "Select+R3") that open the rewind strip or the launcher. Stand-in until the gamepad subsystem is built:
// gamepads are opened and their buttons handled, but the left stick and the triggers are not read (stick
// directions stay 0), raw joysticks are never assigned and the overlay self-test pad does not exist.
// Main thread only (SDL events are polled by the main loop).
#pragma once

#include <cstdint>

union SDL_Event;

struct GamepadSlot {
    uint32_t held_mask;        // bit n while button id n (0..16) is held
    int32_t device_id;         // SDL joystick instance id; -1 when free
    void *raw_joystick;        // SDL joystick of a device SDL does not know as a gamepad
    uint8_t raw;
    uint8_t player;            // 0 or 1, the slot number
    uint8_t stick_direction;   // 0x10 up, 0x20 down, 0x40 left, 0x80 right
    uint16_t command[17];      // command each button's press resolved to, used again for its release
    int16_t stick_x, stick_y;
};
extern GamepadSlot g_gamepad[2];

struct PadGesture {
    uint32_t pad_mask;         // pad 1 bits of the frame input word
    uint32_t raw_mask;         // gamepad button ids held on slot 0 (L3 bit 7, R3 bit 8)
    uint8_t enabled;
    uint8_t latched;
};
extern PadGesture g_rewind_gesture;
extern PadGesture g_launcher_gesture;

// Marks both slots as holding no device (start-up).
void GamepadSlotsInit();
// Offers every joystick SDL lists to a slot.
void OpenAllGamepads();
void OpenOneGamepad(uint32_t joystick_id);
// Closes both slots and clears g_host.loop.pad_buttons (before re-opening after a settings change).
void CloseAllGamepads();
// True when the event is a joystick or gamepad event (handled or ignored here); false for every other
// event, which the caller then handles.
bool HandleDeviceEvent(const SDL_Event *event);
void HandleGamepadInput(int slot, int button, bool pressed);

// Parses a gesture text: number of buttons recognised, -1 when a name is not recognised.
int32_t PadGestureParse(const char *text, uint32_t *pad_mask, uint32_t *raw_mask, const char *gesture_name,
                        const char *config_key);
// Configures a gesture from the configuration text (empty: the default); "none" disables it, and a text of
// fewer than two usable buttons falls back to the default.
void PadGestureConfigure(PadGesture *gesture, const char *config_text, const char *default_text,
                         const char *gesture_name, const char *config_key);
// Whether every button of an enabled gesture is held: pad bits in pad_bits (keyboard | gamepad | slot 0's
// stick), raw bits in slot 0's held mask.
bool PadGestureHeld(const PadGesture *gesture, uint32_t pad_bits);
// The latch: true once when the gesture becomes held; released when it is not held.
bool PadGestureFired(PadGesture *gesture, uint32_t pad_bits);

// Keys of the open rewind strip: Return/Space commit, Escape closes, Right/Left step.
void RewindKeyDown(uint32_t sdl_keycode);
// One step of the overlay self-test pad; nothing while the self-test pad does not exist.
void OverlaySelftestPadTick(int32_t pump);
