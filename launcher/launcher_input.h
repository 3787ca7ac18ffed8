// Launcher gamepads: the connected SDL gamepads listed once per launcher frame, each opened once and kept
// open while it stays connected (at most 8), one gyro value per pad when asked for, the at-rest and
// held-button answers the binding capture needs, and which pad events are only stick noise inside the dead
// zone (the launcher's idle wait ignores them). A test pad for the idle benchmark jitters on a thread of
// its own.
// Threading: the launcher's thread only (the open pads are not locked); SDL's gamepad subsystem must be up.
#pragma once

#include <cstdint>

union SDL_Event;

// One connected pad as the poll saw it.
struct LauncherGamepad {
    int32_t instance_id;  // SDL's joystick instance id
    char name[64];        // SDL's gamepad name, or "Gamepad"
    char guid[40];        // the joystick GUID as 32 hexadecimal digits; empty when SDL has none
    int32_t gyro_valid;   // 1 when a gyro reading was taken in this poll
    float gyro;           // the third gyro value: rotation rate about the Z axis
    int32_t player_index; // SDL's player index for the pad (the game's slot it prefers); -1 when none
};

// At most this many pads are open at once.
constexpr int kLauncherOpenGamepads = 8;

// Fills up to min(capacity, 8) records (cleared first) with the connected pads in SDL's order and returns
// how many it filled. A pad seen for the first time is opened and reported by one "[launcher] gamepad
// opened" line. With gyro_wanted the gyro of each open pad that has one is switched on and read; without
// it every gyro is switched off. Pads that were open but have no record this time (gone, or beyond the
// capacity) are closed. A null output or a capacity below 1 gives 0 and changes nothing.
int launcher_input_poll(LauncherGamepad *records, int capacity, int gyro_wanted);

// 1 when no open pad has this id, or when none of its 26 buttons is down and all 6 axes lie within
// -7999..7999; else 0.
int launcher_input_gamepad_at_rest(int32_t instance_id);

// Bit i set for each of the buttons 0..25 that is down; 0 when no open pad has this id.
uint32_t launcher_input_gamepad_button_mask(int32_t instance_id);

// 1 when some open pad is not at rest (a button down or an axis outside -7999..7999); else 0.
int launcher_input_any_gamepad_held();

// 1 when the event is pad motion that changes nothing a player could mean: a gamepad axis inside
// -7999..7999, a raw joystick axis of a device that is a gamepad (its gamepad axis event tells the same),
// a raw axis of another joystick inside the same zone, the end of a pad's read (its changes come in events
// of their own), or a sensor reading unless sensors_shown; else 0.
// Null gives 0.
int launcher_input_event_is_noise(const SDL_Event *event, int sensors_shown);

// Closes every open pad (its gyro switched off first).
void launcher_input_shutdown();

// The idle benchmark's pad: attaches a virtual gamepad whose sticks a thread of its own moves a little
// inside the dead zone about a hundred times a second, as a worn stick does; 0 when SDL refused it.
// launcher_input_noisy_pad_stop ends the thread and detaches the pad (nothing when none is attached).
int launcher_input_noisy_pad_start();
void launcher_input_noisy_pad_stop();
