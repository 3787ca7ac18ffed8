// Launcher input routing and binding captures.
// A binding capture moves on after each binding or clearing: to the next map-all row during map-all, else
// it ends. Player numbers handed to the binding layer are 1-based; the model's selected player is 0-based.
#include "launcher_ui/ui_capture.h"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>

#include "bindings/launcher_binds.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl3.h"
#include "launcher_ui/ui_commit.h"
#include "launcher_ui/ui_controller_config.h"

// Only the first g_pad_count entries are read here; capture_pad_id takes a pad's instance_id from
// the first entry whose GUID matches.
LauncherGamepad g_pads[8];
int g_pad_count = 0;
// ui_route_event sets this on any joystick or gamepad button-down that reaches ImGui. Nothing in
// this file clears it.
bool s_pad_nav_armed = false;

// Axis readings whose magnitude is below this are ignored, so a resting or slightly drifting stick
// or trigger binds nothing. The value is on SDL's signed 16-bit axis scale.
static constexpr int kAxisThreshold = 20000;
// capture_mouse accepts only b from 1 to 5, so mouse codes run from 513 to 517.
static constexpr int32_t kMouseCodeBase = 512;   // mouse button b binds as 512 + b
// Example: buttons 0 and 4 held give mask 0x11 = 17, so the code is 1017. settings_pad_label
// subtracts 1000 to get the mask back.
static constexpr uint32_t kChordCodeBase = 1000;  // a chord of pad buttons binds as 1000 + their mask
// Example: axis 1 pushed negative gives 102 and pushed positive gives 103. settings_pad_label
// recovers the axis as code / 2 - 50 and the sign from the low bit.
static constexpr uint32_t kAxisCodeBase = 100;    // axis a binds as 100 + 2a (+1 when positive)
// capture_pad treats kDpadFirst to kDpadFirst + 3 as the four d-pad buttons, so SDL must number
// up, down, left and right consecutively.
static constexpr int kDpadFirst = SDL_GAMEPAD_BUTTON_DPAD_UP;  // 11 up, 12 down, 13 left, 14 right
// The disc console's d-pad rows 0..3 expect these buttons.
static const int kExpect[4] = {SDL_GAMEPAD_BUTTON_DPAD_UP, SDL_GAMEPAD_BUTTON_DPAD_DOWN, SDL_GAMEPAD_BUTTON_DPAD_LEFT,
                               SDL_GAMEPAD_BUTTON_DPAD_RIGHT};

// Forwards to the binding layer's hotkey setter so that kRealOps has a function with set_hotkey's
// signature.
static void binds_set_hotkey_wide(LauncherModel *model, int32_t row, uint32_t keycode, uint16_t modifiers)
{
    launcher_binds_set_hotkey(model, row, keycode, modifiers);
}

// Aggregate initialisation is positional. The entries must stay in LauncherUiBindOps' field order:
// set_button, set_button_slot, set_field, set_pad_button, set_camera, set_hotkey.
static const LauncherUiBindOps kRealOps = {
    launcher_binds_set_button, launcher_binds_set_button_slot, launcher_binds_set_field,
    launcher_binds_set_pad_button, launcher_binds_set_camera, binds_set_hotkey_wide,
};
// Every binding write in this file goes through s_ops, so an installed table sees all of them.
// Writes that go straight to the model (launcher_model_set_captured_key and
// launcher_model_set_captured_pad) bypass it.
static LauncherUiBindOps s_ops = kRealOps;

void ui_set_bind_ops(const LauncherUiBindOps *ops)
{
    // The table is copied by value, so the caller's table need not outlive this call.
    s_ops = ops ? *ops : kRealOps;
}

const char *settings_pad_button_label(int button)
{
    const char *name = SDL_GetGamepadStringForButton((SDL_GamepadButton)button);
    // When SDL has no name for the button (null or empty), the label is "button".
    if (!name || !*name)
        return "button";
    // Comparisons are exact and case-sensitive against SDL's lowercase names. Every other name is
    // returned as SDL gives it.
    static const char *const kRenames[][2] = {
        {"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"},
    };
    for (const auto &rename : kRenames)
        if (std::strcmp(name, rename[0]) == 0)
            return rename[1];
    return name;
}

// ---- the capture's facts about the model ----

static int32_t player_number(const LauncherModel *m)
{
    // Example: config_player 0, the first player, is handed to the binding layer as 1.
    return m->config_player + 1;
}

static bool profile_is(const LauncherModel *m, const char *id)
{
    // With no profile or no id, no id matches, so every profile-specific branch is skipped.
    return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

static bool multi_slot(const LauncherModel *m)
{
    // A missing profile or one with a single key slot counts as single-slot, so writes go through
    // set_button.
    return m->profile && m->profile->key_slots > 1;
}

static bool assist_capture(const LauncherModel *m)
{
    // Both flags are needed. capture_assist alone does not steer keys to the assist store here,
    // although clear_binding's pad branch checks capture_assist directly.
    return m->settings_bindings && m->capture_assist;
}

static void move_on(LauncherModel *m)
{
    // Called after every bind or clear. Map-all steps to its next row; any other capture ends.
    if (m->map_all_active)
        launcher_model_map_all_advance(m);
    else
        launcher_model_cancel_capture(m);
}

// The pad a player's capture listens to: the player's pad, else a polled pad with the player's GUID when
// the player is on a gamepad; 0 when none is found.
static int32_t capture_pad_id(const LauncherModel *m)
{
    int p = m->config_player;
    // The range check guards the pad_index, player_guid and player_source array reads that follow.
    if (p < 0 || p >= kLauncherMaxPlayers)
        return 0;
    // A pad index stored for the player wins over any GUID search.
    if (m->pad_index[p] != 0)
        return m->pad_index[p];
    const char *guid = m->settings.player_guid[p];
    // The GUID fallback applies only when the player's source is 2 and a GUID is stored; otherwise
    // the result is 0.
    if (m->settings.player_source[p] != 2 || !guid[0])
        return 0;
    // The first polled pad with the same GUID wins.
    for (int i = 0; i < g_pad_count; i++)
        if (std::strcmp(g_pads[i].guid, guid) == 0)
            return g_pads[i].instance_id;
    return 0;
}

// ---- keys during a capture ----

static void clear_binding(LauncherModel *m)
{
    // p is the 1-based player, i the row being captured, and s its key slot.
    int32_t p = player_number(m), i = m->capture_row, s = m->capture_slot;
    // Pad rows clear with set_pad_button kind 0. An assist pad capture instead stores 0 as the
    // model's captured pad code.
    if (m->capture_pad) {
        if (m->capture_assist)
            launcher_model_set_captured_pad(m, 0);
        else
            s_ops.set_pad_button(m, p, i, 0, 0, 0);
    } else if (assist_capture(m)) {
        // An assist key capture clears by storing 0 as the captured key, not through the binding
        // layer.
        launcher_model_set_captured_key(m, 0);
    } else if (multi_slot(m)) {
        // The 64-bit console keeps its slots as input.cfg fields; every other multi-slot console clears a
        // slot as it binds one.
        if (profile_is(m, "n64"))
            s_ops.set_field(m, p, i, s, 0, -1);
        else
            s_ops.set_button_slot(m, p, i, s, 0);
    } else {
        s_ops.set_button(m, p, i, 0);
    }
    // Clearing moves on just as binding does, so Backspace during map-all leaves the row unbound
    // and goes to the next one.
    move_on(m);
}

static void bind_key(LauncherModel *m, int32_t scancode)
{
    int32_t p = player_number(m), i = m->capture_row, s = m->capture_slot;
    // The branch order matches clear_binding's key paths, so a key lands exactly where a clear of
    // the same row would have written.
    if (assist_capture(m))
        launcher_model_set_captured_key(m, (uint32_t)scancode);
    else if (multi_slot(m) && profile_is(m, "n64"))
        s_ops.set_field(m, p, i, s, 1, scancode);
    else if (multi_slot(m))
        s_ops.set_button_slot(m, p, i, s, scancode);
    else
        s_ops.set_button(m, p, i, scancode);
    move_on(m);
}

// Used only for hotkey captures. A lone Ctrl, Shift, Alt or GUI press does not end the capture;
// the modifiers arrive in key.mod with the next non-modifier key.
static bool is_modifier(SDL_Scancode sc)
{
    switch (sc) {
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: case SDL_SCANCODE_LGUI: case SDL_SCANCODE_RGUI:
        return true;
    default:
        return false;
    }
}

static void capture_key(LauncherModel *m, const SDL_KeyboardEvent &key)
{
    // Escape ends all three kinds of capture whichever one is active, and writes no binding.
    if (key.key == SDLK_ESCAPE) {
        // Escape also ends a running auto map: its captures take every key, so the page never sees it.
        binding_automap_stop();
        launcher_model_cancel_capture(m);
        launcher_model_cancel_hk_capture(m);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    // Only a first press unbinds. The order camera, hotkey, binding decides which capture is
    // cleared when flags overlap.
    if (key.key == SDLK_BACKSPACE && !key.repeat) {
        if (m->camera_capture_active) {
            s_ops.set_camera(m, m->camera_capture_index, 0);
            launcher_model_cancel_camera_capture(m);
        } else if (m->hk_capture_active) {
            s_ops.set_hotkey(m, m->hk_capture_index, 0, 0);
            launcher_model_cancel_hk_capture(m);
        } else if (m->capture_active) {
            clear_binding(m);
        }
        return;
    }
    // Camera rows store the physical scancode; hotkeys below store the layout keycode together
    // with the modifier state.
    if (m->camera_capture_active) {
        s_ops.set_camera(m, m->camera_capture_index, (int32_t)key.scancode);
        launcher_model_cancel_camera_capture(m);
    } else if (m->capture_active) {
        // A pad capture takes no keys other than Escape and Backspace.
        if (m->capture_pad)
            return;
        // During map-all, auto-repeat of the key just bound would otherwise bind the next row as
        // well.
        if (key.repeat && m->map_all_active)
            return;
        bind_key(m, (int32_t)key.scancode);
    } else if (m->hk_capture_active) {
        if (is_modifier(key.scancode))
            return;
        s_ops.set_hotkey(m, m->hk_capture_index, (uint32_t)key.key, (uint16_t)key.mod);
        launcher_model_cancel_hk_capture(m);
    }
}

// ---- mouse and pad during a binding capture ----

static void capture_mouse(LauncherModel *m, const SDL_Event &e)
{
    // Mouse buttons bind only on button-down, for multi-slot profiles, and when the capture offers
    // the mouse.
    if (e.type != SDL_EVENT_MOUSE_BUTTON_DOWN || !multi_slot(m) || !m->capture_mouse)
        return;
    int b = e.button.button;
    if (b < 1 || b > 5)
        return;
    s_ops.set_button_slot(m, player_number(m), m->capture_row, m->capture_slot, kMouseCodeBase + b);
    move_on(m);
}

static void capture_assist_chord(LauncherModel *m, const SDL_Event &e)
{
    // The early returns below leave the capture running. Only a button or axis that produces a
    // code ends it.
    uint32_t code = 0;
    if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        int button = e.gbutton.button;
        // Buttons above 31 cannot fit the 32-bit mask.
        if (button < 0 || button > 31)
            return;
        // The pressed button is ORed into the polled held mask, so it counts even when the polled
        // mask does not hold it yet.
        uint32_t mask = launcher_input_gamepad_button_mask(e.gbutton.which) | (1u << button);
        // mask & (mask - 1) clears the lowest set bit, so it is nonzero only when two or more
        // buttons are held. Example: 0b0101 gives 0b0100, a chord; 0b0100 gives 0, a single
        // button.
        if ((mask & (mask - 1)) != 0) {
            code = kChordCodeBase + mask;
        } else {
            // A lone select is the first half of a chord: the capture waits for the second button.
            if (std::strcmp(settings_pad_button_label(button), "select") == 0)
                return;
            // A lone button's code comes from the model, which sees the row being captured.
            code = launcher_model_assist_pad_button_capture_binding(m, m->capture_row, button);
        }
    } else if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
        if (std::abs((int)e.gaxis.value) < kAxisThreshold)
            return;
        // Example: axis 4 pushed positive gives 100 + 8 + 1 = 109.
        code = kAxisCodeBase + 2u * e.gaxis.axis + (e.gaxis.value > 0 ? 1u : 0u);
    } else {
        return;
    }
    launcher_model_set_captured_pad(m, code);
    // This ends the capture directly without move_on, so an assist pad capture never steps a
    // map-all run.
    launcher_model_cancel_capture(m);
}

static bool gamepad_event(const SDL_Event &e, SDL_JoystickID *which)
{
    switch (e.type) {
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        *which = e.gbutton.which;
        return true;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        *which = e.gaxis.which;
        return true;
    default:
        return false;
    }
}

static void capture_pad(LauncherModel *m, const SDL_Event &e)
{
    // An assist capture does its own filtering and does not check which pad sent the event.
    if (assist_capture(m)) {
        capture_assist_chord(m, e);
        return;
    }
    SDL_JoystickID which = 0;
    if (!gamepad_event(e, &which))
        return;
    bool psx = profile_is(m, "psx");
    int32_t pad = capture_pad_id(m);
    // "psx" and "n64" bind only from a known pad. Other profiles accept any pad when none is
    // found.
    if (pad == 0 && (psx || profile_is(m, "n64")))
        return;
    // With a known pad, events from every other pad are dropped.
    if (pad != 0 && (int32_t)which != pad)
        return;
    // While waiting for release, every event is swallowed until the pad reports rest; only then
    // can the next press bind.
    if (m->capture_wait_release) {
        // Rest is checked on the known pad, or else on the pad that sent the event.
        if (launcher_input_gamepad_at_rest(pad != 0 ? pad : (int32_t)which))
            m->capture_wait_release = 0;
        return;
    }
    int32_t p = player_number(m), input = m->capture_row;
    if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        int button = e.gbutton.button;
        if (psx) {
            bool dpad = button >= kDpadFirst && button < kDpadFirst + 4;
            // Example: row 2 accepts only kDpadFirst + 2 and ignores every other button. Rows
            // outside 0..3 accept anything except the four d-pad buttons.
            if (input >= 0 && input <= 3 ? button != input + kDpadFirst : dpad)
                return;
        }
        // Kind 1 is a button with direction 0.
        s_ops.set_pad_button(m, p, input, 1, button, 0);
        move_on(m);
    } else if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
        int value = e.gaxis.value;
        if (std::abs(value) < kAxisThreshold)
            return;
        int axis = e.gaxis.axis;
        // The disc console's stick axes bind only to its analog stick rows; triggers bind anywhere.
        if (psx && axis <= SDL_GAMEPAD_AXIS_RIGHTY && (input < 16 || input > 23))
            return;
        // Kind 2 is an axis; the direction is +1 or -1 from the reading's sign.
        s_ops.set_pad_button(m, p, input, 2, axis, value > 0 ? 1 : -1);
        move_on(m);
    }
}

// ---- routing ----

static bool is_close_request(const SDL_Event &e)
{
    return e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED;
}

static void unscale_mouse(const LauncherPlatform *platform, SDL_Event *e)
{
    float r = platform->coord_scale;
    // A ratio of 1, zero, negative or NaN leaves the event as it is. The negated comparison is
    // also true for NaN.
    if (r == 1.0f || !(r > 0.0f))
        return;
    switch (e->type) {
    case SDL_EVENT_MOUSE_MOTION:
        // Example: with r = 2, a press at pixel 800 arrives at 400. The relative motion is divided
        // too, so deltas match the positions.
        e->motion.x /= r;
        e->motion.y /= r;
        e->motion.xrel /= r;
        e->motion.yrel /= r;
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        e->button.x /= r;
        e->button.y /= r;
        break;
    case SDL_EVENT_MOUSE_WHEEL:
        e->wheel.mouse_x /= r;
        e->wheel.mouse_y /= r;
        break;
    default:
        break;
    }
}

bool ui_route_event(LauncherPlatform *platform, LauncherModel *m, SDL_Event *e)
{
    // Coordinates are converted in place before any other check, so even events swallowed below
    // reach the caller already scaled.
    unscale_mouse(platform, e);
    LauncherModCommitJob *job = s_launch_commit;
    // While a commit thread runs, every event is handed on (the UI shows only the box) and no
    // capture sees it. A close is only remembered, and ui_commit_finish acts on it.
    if (job && job->running) {
        if (is_close_request(*e))
            job->close_when_done = true;
        return true;
    }
    // A close request is flagged but still continues through the capture checks and on to ImGui.
    if (is_close_request(*e))
        platform->close_requested = 1;
    bool any_capture = m->capture_active || m->hk_capture_active || m->camera_capture_active;
    // Key-downs go to capture_key during any capture. Every other event is then swallowed by the
    // returns below while any capture runs.
    if (e->type == SDL_EVENT_KEY_DOWN && any_capture) {
        capture_key(m, e->key);
        return false;
    }
    if (m->capture_active) {
        // If a camera capture overlaps a binding capture, non-key events are dropped instead of
        // being bound.
        if (m->camera_capture_active)
            return false;
        if (m->capture_pad)
            capture_pad(m, *e);
        else
            capture_mouse(m, *e);
        return false;
    }
    // Hotkey and camera captures swallow mouse and pad events, so a click elsewhere does not reach
    // the page mid-capture.
    if (any_capture)
        return false;
    if (e->type == SDL_EVENT_JOYSTICK_BUTTON_DOWN || e->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN)
        s_pad_nav_armed = true;
    return true;
}

void ui_poll_pad_capture(LauncherModel *m)
{
    if (!m->capture_active || !m->capture_pad)
        return;
    int p = m->config_player;
    // Only the player's stored pad index is used here, with no GUID fallback.
    int32_t pad = (p >= 0 && p < kLauncherMaxPlayers) ? m->pad_index[p] : 0;
    if (pad == 0)
        return;
    // Once the pad rests, the wait ends, and the d-pad check below can bind in the same poll.
    if (m->capture_wait_release && launcher_input_gamepad_at_rest(pad))
        m->capture_wait_release = 0;
    // Only "psx" needs this poll to bind; other profiles bind from events alone.
    if (!profile_is(m, "psx") || m->capture_wait_release)
        return;
    int input = m->capture_row;
    if (input < 0 || input > 3)
        return;
    // Example: row 1 expects SDL_GAMEPAD_BUTTON_DOWN.
    int button = kExpect[input];
    // A held expected direction binds as a button (kind 1), exactly as a button event would in
    // capture_pad.
    if (launcher_input_gamepad_button_mask(pad) & (1u << button)) {
        s_ops.set_pad_button(m, player_number(m), input, 1, button, 0);
        move_on(m);
    }
}
