// Launcher input routing: each SDL event of the launcher window goes either to a binding capture that a
// page opened (key, mouse or gamepad; hotkey; camera key) or on to ImGui. Also the gamepad poll's part of
// a capture (the pad coming to rest between map-all steps, d-pads that send no button events) and the
// pad-button names the capture pages share.
// Threading: the launcher's main thread only.
#pragma once

#include <SDL3/SDL_events.h>

#include <cstdint>

#include "launcher/launcher_input.h"

struct LauncherModel;
struct LauncherPlatform;

// The gamepads of the last poll and how many are valid.
extern LauncherGamepad g_pads[8];
extern int g_pad_count;
// False until the first gamepad or joystick button press reaches ImGui; ImGui's gamepad navigation is
// offered only after that.
extern bool s_pad_nav_armed;

// The binding operations the capture calls. The real binding layer by default; a test installs a spy.
struct LauncherUiBindOps {
    void (*set_button)(LauncherModel *model, int32_t player, int32_t input, int32_t code);
    void (*set_button_slot)(LauncherModel *model, int32_t player, int32_t input, int32_t slot, int32_t code);
    void (*set_field)(LauncherModel *model, int32_t player, int32_t input, int32_t slot, int32_t kind, int32_t code);
    void (*set_pad_button)(LauncherModel *model, int32_t player, int32_t input, int32_t kind, int32_t code,
                           int32_t direction);
    void (*set_camera)(LauncherModel *model, int32_t row, int32_t scancode);
    void (*set_hotkey)(LauncherModel *model, int32_t row, uint32_t keycode, uint16_t modifiers);
};
// Copies the operations (null restores the binding layer's).
void ui_set_bind_ops(const LauncherUiBindOps *ops);

// Routes one event (mouse coordinates are first divided by the platform's pixel ratio when it is not 1).
// True when the event goes on to ImGui, false when a capture took or swallowed it. Close requests set the
// platform's close request, or, while a launch-time commit runs, make the loop close when it ends.
bool ui_route_event(LauncherPlatform *platform, LauncherModel *model, SDL_Event *event);

// The poll's part of a running pad capture: ends the wait for release once the player's pad rests and, on
// the disc console's d-pad rows, binds a held d-pad direction that sent no button event.
void ui_poll_pad_capture(LauncherModel *model);

// SDL's name of a gamepad button with five renamed ("back" "select", "leftstick" "l3", "rightstick" "r3",
// "leftshoulder" "l1", "rightshoulder" "r1"); "button" when SDL has none.
const char *settings_pad_button_label(int button);
