// Launcher input sources and binding capture: what the controls pages edit per player (source, pad, dead
// zone, pad mode, keyboard-and-mouse and gyro options), the skip-launcher switch with its confirmation,
// and the capture state the launcher's event loop feeds with the next key, mouse button or pad input.
// Players are 0..7 and clamped to that range; other out-of-range arguments are clamped or ignored, and no
// operation reports an error. Threading: the launcher's thread only.
#pragma once

#include <cstdint>

#include "launcher/launcher_model.h"

enum : int32_t {
    kLauncherSourceNone = 0,
    kLauncherSourceKeyboard = 1,
    kLauncherSourceGamepad = 2,
    kLauncherPadModeAnalog = 1,
    kLauncherPadModeDpad = 2,
    // Pad codes of the assist chord action: this base plus a mask of the pad buttons held together.
    kLauncherChordCodeBase = 1000,
};

// ---- sources, dead zones and pad modes ----

// Source below 0: None; above 2: Gamepad. A Gamepad player takes the pad (SDL joystick instance id, or 0
// for a remembered pad that is not connected; null name: "Gamepad"; null GUID: ""; a GUID that config.ini
// could not keep whole, over 39 characters or holding "#" or a blank at either end, is refused: the player
// stays as it was and the controls page's entry note says why); None and Keyboard
// forget the player's pad. With selectable pad modes and no console mode table, a Keyboard player then
// gets D-Pad and a Gamepad player Analog.
void launcher_model_set_source(LauncherModel *model, int32_t player, int32_t source, int32_t instance_id,
                               const char *pad_name, const char *guid);
// None -> Keyboard -> Gamepad -> None, with the same pad-mode rule; the player's pad is kept. Returns the
// new source.
int32_t launcher_model_cycle_player_src(LauncherModel *model, int32_t player);
// Players 0 and 1 only (others are player 1). With a console mode table only its ids are taken; without
// one a Keyboard player takes only D-Pad and others Analog or D-Pad. Nothing unless pad modes are offered.
void launcher_model_set_pad_mode(LauncherModel *model, int32_t player, int32_t mode);
// Binding rows of the player's pad: the console mode's button count, else the console's; 12 without a
// profile; 0..24.
int32_t launcher_model_active_button_count(const LauncherModel *model, int32_t player);
void launcher_model_set_deadzone(LauncherModel *model, int32_t player, int32_t percent);  // 0..100
void launcher_model_deadzone_delta(LauncherModel *model, int32_t player, int32_t delta);

// ---- keyboard and mouse, gyro ----

// Player 1 becomes a keyboard player without a pad; on says whether the mouse joins the keyboard.
void launcher_model_set_mouse_source(LauncherModel *model, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel *model, float value);  // 0.01..0.5
void launcher_model_toggle_mouse_invert_x(LauncherModel *model);
void launcher_model_toggle_mouse_invert_y(LauncherModel *model);
// The binding row of mouse button 0..2 (left, right, middle); a negative row unbinds it.
void launcher_model_set_mouse_bind(LauncherModel *model, int32_t button, int32_t row);
void launcher_model_set_gyro_sensitivity(LauncherModel *model, float value);  // 0.25..4

// ---- skip-launcher switch ----

// On: off at once. Off: asks for confirmation first (skip_confirm_pending).
void launcher_model_request_skip_toggle(LauncherModel *model);
void launcher_model_skip_confirm(LauncherModel *model);
void launcher_model_skip_cancel(LauncherModel *model);

// ---- binding capture ----

// Starts a key capture of a binding row (mouse buttons accepted) and ends hotkey, camera and assist
// captures; 1 when started, 0 for a row outside the console's rows.
int32_t launcher_model_begin_capture(LauncherModel *model, int32_t row);
// The same for the primary (0) or alternate (1) key of the row.
int32_t launcher_model_begin_capture_slot(LauncherModel *model, int32_t row, int32_t slot);
// The same as a pad capture; a row outside the console's rows only turns a running capture into a pad
// capture.
void launcher_model_begin_pad_capture(LauncherModel *model, int32_t row);
// Captures the key (pad false) or pad input (pad true) of assist action 0..count-1; ends a hotkey capture.
void launcher_model_begin_assist_capture(LauncherModel *model, int32_t action, bool pad);
// Disc console only: captures every pad row in the console's map-all order, by pad for a gamepad player
// with a GUID, else by key. The event loop calls launcher_model_map_all_advance after each captured input.
void launcher_model_begin_map_all(LauncherModel *model);
// The next row of the map-all sequence; after the 24th every capture ends. A pad step first waits for the
// pad to come to rest (capture_wait_release).
void launcher_model_map_all_advance(LauncherModel *model);
// Stores a captured key code in the row (or assist action) of the running key capture, for the player on
// the controller page; the capture keeps running, the caller ends it.
void launcher_model_set_captured_key(LauncherModel *model, uint32_t code);
// The same for a pad capture and pad codes.
void launcher_model_set_captured_pad(LauncherModel *model, uint32_t code);
// The pad code an assist action binds for a pad button: a chord code (kLauncherChordCodeBase plus the
// button's bit) for the chord action, else the button plus 1; 0 for a button outside 0..31.
uint32_t launcher_model_assist_pad_button_capture_binding(const LauncherModel *model, int32_t action,
                                                          int32_t button);
// Ends binding, assist and map-all captures; hotkey and camera captures go on.
void launcher_model_cancel_capture(LauncherModel *model);
// Captures hotkey 0..17; ends binding and camera captures.
void launcher_model_begin_hk_capture(LauncherModel *model, int32_t hotkey);
void launcher_model_cancel_hk_capture(LauncherModel *model);
// Captures camera key 0..11; ends binding and hotkey captures.
void launcher_model_begin_camera_capture(LauncherModel *model, int32_t key);
void launcher_model_cancel_camera_capture(LauncherModel *model);

// ---- defaults ----

// The player's 24 key and 24 pad codes from the default block, when bindings live in the settings block
// and the model holds defaults.
void launcher_model_reset_player_bindings(LauncherModel *model, int32_t player);
void launcher_model_reset_assist_bindings(LauncherModel *model);
