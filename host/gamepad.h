// The event pump's gamepad layer: two slots (one per player) for the gamepads and raw joysticks SDL
// reports, button presses through the chord map into g_host.loop.pad_buttons or host commands, the left stick as an
// eight-way d-pad with a circular dead zone, the analog triggers as two more buttons, the pad gestures
// (chords such as "Select+R3") that open the rewind strip or the launcher, and the virtual pad that drives
// the overlay self-test.
// Main thread only (SDL events are polled by the main loop).
#pragma once

#include <cstdint>

union SDL_Event;
struct SDL_Joystick;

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

// The overlay self-test's virtual pad, attached and opened by start-up when CORVANE_OVERLAY_SELFTEST_PAD is
// set (null otherwise). While it exists it takes slot 0 and no other device gets a slot.
extern SDL_Joystick *g_selftest_pad;
extern int32_t g_selftest_pad_phase;    // 0 idle, 1 testing the save-state browser, 2 the rewind strip
extern uint32_t g_selftest_pad_opened;  // bit 0: the browser was seen open, bit 1: the rewind strip
extern bool g_selftest_pad_failed;

// Marks both slots as holding no device (start-up).
void GamepadSlotsInit();
// Offers every joystick SDL lists to a slot.
void OpenAllGamepads();
// Offers one device: a gamepad, or (through OpenOneJoystick) a device SDL does not know as one.
void OpenOneGamepad(uint32_t joystick_id);
// Closes both slots and clears g_host.loop.pad_buttons (before re-opening after a settings change).
void CloseAllGamepads();
// True when the event is a joystick or gamepad event (handled or ignored here); false for every other
// event, which the caller then handles.
bool HandleDeviceEvent(const SDL_Event *event);
// Offers one device SDL does not know as a gamepad, as a raw joystick (buttons 0..14, axes as a pad's).
void OpenOneJoystick(uint32_t joystick_id);
// A press or release of button id 0..16 on a slot; a repeated press or release changes nothing.
void HandleGamepadInput(int slot, int button, bool pressed);
// Axis 0/1: the left stick (x, y) as d-pad bits in the slot's stick direction; axis 4/5: the left/right
// trigger as button 15/16, pressed from 16000 and released below 12000; other axes are ignored.
void HandleGamepadAxisInput(int slot, int axis, int16_t value);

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
// One step of the overlay self-test pad, given how many pumps the open overlay has run: it presses and
// releases the virtual pad's buttons, and after 40 pumps reports the overlay as stuck and closes it.
// Nothing while the self-test pad does not exist or no phase is set.
void OverlaySelftestPadTick(int32_t pump);
