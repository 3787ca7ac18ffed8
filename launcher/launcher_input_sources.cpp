// Launcher input sources and binding capture: plain setters with clamps over the model's per-player
// fields and its settings block, and the capture state machine (binding row, assist action, map-all
// sequence, hotkey, camera key) that the event loop feeds. Launcher thread only.
#include "launcher/launcher_input_sources.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/launcher_ini.h"

namespace {

// Assumes lo <= hi; a value below lo gives lo and a value above hi gives hi.
int32_t clamp_i(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

int32_t clamp_player(int32_t player)
{
    return clamp_i(player, 0, kLauncherMaxPlayers - 1);
}

bool pad_modes_selectable(const LauncherModel *m)
{
    return m->pad_modes_offered && m->analog_offered;
}

bool has_mode_table(const LauncherModel *m)
{
    // A mode table counts only when it exists and has at least one entry; otherwise the source
    // picks the mode.
    return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
}

// Without a console mode table the source decides the mode: keys drive the D-Pad, a pad its stick.
void pad_mode_for_source(LauncherModel *m, int32_t player)
{
    // Nothing changes when pad modes cannot be chosen, or when a console table governs modes
    // through launcher_model_set_pad_mode. A source of none also leaves the mode as it was.
    if (!pad_modes_selectable(m) || has_mode_table(m))
        return;
    const int32_t source = m->settings.player_source[player];
    if (source == kLauncherSourceKeyboard)
        m->settings.pad_mode[player] = kLauncherPadModeDpad;
    else if (source == kLauncherSourceGamepad)
        m->settings.pad_mode[player] = kLauncherPadModeAnalog;
}

// Clears the live handle and the remembered pad together. pad_slot 0 means no pad, because
// launcher_model_set_source stores instance_id + 1.
void forget_pad(LauncherModel *m, int32_t player)
{
    m->pad_index[player] = 0;
    m->settings.pad_slot[player] = 0;
    m->pad_name[player][0] = 0;
    m->settings.player_guid[player][0] = 0;
}

// Rows a capture may target: the console's pad buttons, at most 24; 12 without a profile.
int32_t capture_row_limit(const LauncherModel *m)
{
    return m->profile ? clamp_i(m->profile->pad_button_count, 0, kLauncherMaxBindRows) : 12;
}

bool capture_row_valid(const LauncherModel *m, int32_t row)
{
    return row >= 0 && row < capture_row_limit(m);
}

// Only one capture is live at a time: this clears any assist, hotkey or camera capture. It also
// lets the mouse answer a key capture.
void start_binding_capture(LauncherModel *m, int32_t row, int32_t slot, bool pad)
{
    m->capture_active = 1;
    m->capture_row = row;
    m->capture_slot = slot;
    m->capture_pad = pad ? 1 : 0;
    m->capture_mouse = 1;
    m->camera_capture_active = 0;
    m->capture_assist = 0;
    m->hk_capture_active = 0;
}

// The player on the controller page drives the map-all sequence by pad when it has a remembered pad.
bool config_player_has_pad(const LauncherModel *m)
{
    // A pad counts only when its GUID is remembered, so a gamepad source whose pad was never
    // identified runs the sequence on keys.
    const int32_t p = clamp_player(m->config_player);
    return m->settings.player_source[p] == kLauncherSourceGamepad && m->settings.player_guid[p][0] != 0;
}

void end_map_all(LauncherModel *m)
{
    m->map_all_pad = 0;
    m->map_all_step = 0;
    m->capture_active = 0;
    m->capture_pad = 0;
    m->map_all_active = 0;
    m->capture_wait_release = 0;
}

// Stores a captured code: assist captures into the action's code, binding captures into the row of the
// player on the controller page.
void store_captured(LauncherModel *m, uint32_t code, bool pad)
{
    // A code from the other kind of device than the capture waits for is ignored, and so is a code
    // arriving after the capture has ended.
    if (!m || !m->capture_active || (m->capture_pad != 0) != pad)
        return;
    const int32_t row = m->capture_row;
    LauncherSettings &s = m->settings;
    if (m->capture_assist) {
        if (row >= 0 && row < std::min<int32_t>(m->assist_action_count, kLauncherAssistActions))
            (pad ? s.assist_pads : s.assist_keys)[row] = code;
        return;
    }
    // The row must lie within the buttons of the player's current pad mode, which can be fewer
    // than capture_row_limit allowed when the capture began.
    const int32_t player = clamp_player(m->config_player);
    if (row >= 0 && row < launcher_model_active_button_count(m, player))
        (pad ? s.pad_codes : s.key_codes)[player][row] = code;
}

// A pad's GUID is kept whole in config.ini (GuidP1, GuidP2 and the pad's [Controller.<guid>] section);
// one that would be cut or read back otherwise is refused, and the player keeps the pad it had.
bool guid_fits(LauncherModel *m, const char *guid)
{
    if (!guid)
        return true;
    // The GUID must fit player_guid with its terminator and read back whole both as the value and
    // inside the "[Controller.<guid>]" header. No key is given, so the key is not checked.
    if (std::strlen(guid) < sizeof m->settings.player_guid[0] &&
        launcher_ini_entry_fits(kIniConfigDialect, (std::string("Controller.") + guid).c_str(), nullptr, guid))
        return true;
    launcher_model_refuse_entry(m, kEntryBinding, "Gamepad", guid, "config.ini");
    return false;
}

}  // namespace

// ---- sources, dead zones and pad modes ----

void launcher_model_set_source(LauncherModel *model, int32_t player, int32_t source, int32_t instance_id,
                               const char *pad_name, const char *guid)
{
    if (!model)
        return;
    const int32_t p = clamp_player(player);
    // A negative source becomes none, and anything above the gamepad source becomes the gamepad
    // source.
    source = source < 0 ? kLauncherSourceNone : std::min(source, int32_t{kLauncherSourceGamepad});
    // A refused GUID leaves the player's source and pad fields exactly as they were.
    if (source == kLauncherSourceGamepad && !guid_fits(model, guid))
        return;
    model->settings.player_source[p] = source;
    if (source == kLauncherSourceGamepad) {
        model->pad_index[p] = instance_id;
        // Stored as instance_id + 1 so that the 0 forget_pad writes stays distinct from instance
        // id 0.
        model->settings.pad_slot[p] = instance_id + 1;
        lm_copy_text(model->pad_name[p], sizeof model->pad_name[p], pad_name ? pad_name : "Gamepad");
        lm_copy_text(model->settings.player_guid[p], sizeof model->settings.player_guid[p], guid);
    } else {
        forget_pad(model, p);
    }
    pad_mode_for_source(model, p);
}

int32_t launcher_model_cycle_player_src(LauncherModel *model, int32_t player)
{
    if (!model)
        return kLauncherSourceNone;
    const int32_t p = clamp_player(player);
    int32_t &source = model->settings.player_source[p];
    // Any stored source is first clamped into 0..2 and then advanced by one, wrapping: 2 becomes 0
    // and 5 is read as 2, so it also becomes 0. The pad fields are not touched.
    source = (clamp_i(source, 0, 2) + 1) % 3;
    pad_mode_for_source(model, p);
    return source;
}

void launcher_model_set_pad_mode(LauncherModel *model, int32_t player, int32_t mode)
{
    if (!model || !pad_modes_selectable(model))
        return;
    // Pad modes are kept for players 0 and 1 only; any other player index writes one of those two.
    const int32_t p = clamp_i(player, 0, 1);
    int32_t &stored = model->settings.pad_mode[p];
    // With a console table, only a mode id listed in the table is taken; an unknown id leaves the
    // stored mode unchanged.
    if (has_mode_table(model)) {
        const SystemProfile *profile = model->profile;
        for (int32_t i = 0; i < profile->pad_mode_count; i++) {
            if (profile->pad_modes[i].id == mode) {
                stored = mode;
                return;
            }
        }
        return;
    }
    // A keyboard player can only be set to the D-Pad mode; any other request is ignored.
    if (model->settings.player_source[p] == kLauncherSourceKeyboard) {
        if (mode == kLauncherPadModeDpad)
            stored = mode;
        return;
    }
    // A negative mode becomes analog; any other mode is clamped into the range from
    // kLauncherPadModeAnalog to kLauncherPadModeDpad.
    stored = mode < 0 ? kLauncherPadModeAnalog : clamp_i(mode, kLauncherPadModeAnalog, kLauncherPadModeDpad);
}

int32_t launcher_model_active_button_count(const LauncherModel *model, int32_t player)
{
    if (!model || !model->profile)
        return 12;
    const SystemProfile *profile = model->profile;
    int32_t count = profile->pad_button_count;
    // The console's button count holds unless the player's stored mode is listed, in which case
    // that mode's own count is used. The result is clamped to 0..kLauncherMaxBindRows.
    if (has_mode_table(model)) {
        const int32_t mode = model->settings.pad_mode[clamp_i(player, 0, 1)];
        for (int32_t i = 0; i < profile->pad_mode_count; i++) {
            if (profile->pad_modes[i].id == mode) {
                count = profile->pad_modes[i].button_count;
                break;
            }
        }
    }
    return clamp_i(count, 0, kLauncherMaxBindRows);
}

void launcher_model_set_deadzone(LauncherModel *model, int32_t player, int32_t percent)
{
    if (model)
        model->settings.player_deadzone[clamp_player(player)] = clamp_i(percent, 0, 100);
}

void launcher_model_deadzone_delta(LauncherModel *model, int32_t player, int32_t delta)
{
    if (!model)
        return;
    int32_t &zone = model->settings.player_deadzone[clamp_player(player)];
    // Summing in 64 bits keeps a large delta from overflowing before the clamp: 100 + INT32_MAX
    // still gives 100.
    const int64_t value = static_cast<int64_t>(zone) + delta;
    zone = static_cast<int32_t>(value < 0 ? 0 : (value > 100 ? 100 : value));
}

// ---- keyboard and mouse, gyro ----

void launcher_model_set_mouse_source(LauncherModel *model, int on)
{
    if (!model || !model->mouse_offered)
        return;
    // Turning the mouse on or off puts player 0 on the keyboard and drops its pad either way, and
    // the pad mode follows that source.
    model->settings.player_source[0] = kLauncherSourceKeyboard;
    forget_pad(model, 0);
    pad_mode_for_source(model, 0);
    model->settings.mouse_source = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel *model, float value)
{
    if (model)
        model->settings.mouse_sensitivity = std::clamp(value, 0.01f, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel *model)
{
    if (model)
        model->settings.mouse_invert_x = model->settings.mouse_invert_x ? 0 : 1;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel *model)
{
    if (model)
        model->settings.mouse_invert_y = model->settings.mouse_invert_y ? 0 : 1;
}

void launcher_model_set_mouse_bind(LauncherModel *model, int32_t button, int32_t row)
{
    if (!model || button < 0 || button > 2)
        return;
    // Any negative row is stored as -1; a row that is too high is not checked here.
    model->settings.mouse_binds[button] = row < 0 ? -1 : row;
}

void launcher_model_set_gyro_sensitivity(LauncherModel *model, float value)
{
    if (model && model->gyro_offered)
        model->settings.gyro_sensitivity = std::clamp(value, 0.25f, 4.0f);
}

// ---- skip-launcher switch ----

void launcher_model_request_skip_toggle(LauncherModel *model)
{
    if (!model)
        return;
    // Switching the skip off takes effect at once; switching it on only raises the confirmation,
    // which launcher_model_skip_confirm completes.
    if (model->settings.skip_launcher)
        model->settings.skip_launcher = 0;
    else
        model->skip_confirm_pending = 1;
}

void launcher_model_skip_confirm(LauncherModel *model)
{
    if (!model)
        return;
    model->settings.skip_launcher = 1;
    model->skip_confirm_pending = 0;
}

void launcher_model_skip_cancel(LauncherModel *model)
{
    if (model)
        model->skip_confirm_pending = 0;
}

// ---- binding capture ----

int32_t launcher_model_begin_capture(LauncherModel *model, int32_t row)
{
    return launcher_model_begin_capture_slot(model, row, 0);
}

int32_t launcher_model_begin_capture_slot(LauncherModel *model, int32_t row, int32_t slot)
{
    if (!model || !capture_row_valid(model, row))
        return 0;
    // Any slot other than 1 captures into slot 0.
    start_binding_capture(model, row, slot == 1 ? 1 : 0, false);
    return 1;
}

void launcher_model_begin_pad_capture(LauncherModel *model, int32_t row)
{
    if (!model)
        return;
    // An invalid row does not start a new capture; if a capture is already running, it is turned
    // into a pad capture for the row it already has.
    if (capture_row_valid(model, row))
        start_binding_capture(model, row, 0, true);
    else if (model->capture_active)
        model->capture_pad = 1;
}

void launcher_model_begin_assist_capture(LauncherModel *model, int32_t action, bool pad)
{
    // Bounded by the model's action count and by the size of the assist arrays, so neither
    // store_captured nor this function indexes past them.
    if (!model || action < 0 || action >= std::min<int32_t>(model->assist_action_count, kLauncherAssistActions))
        return;
    model->capture_active = 1;
    model->capture_assist = 1;
    model->hk_capture_active = 0;
    model->capture_pad = pad ? 1 : 0;
    model->capture_row = action;
    model->capture_slot = 0;
}

void launcher_model_begin_map_all(LauncherModel *model)
{
    if (!model || !lm_is_disc_console(model))
        return;
    model->map_all_active = 1;
    model->map_all_pad = 0;
    model->map_all_step = 0;
    model->capture_wait_release = 0;
    // A console with no pad buttons starts no capture; the sequence is still marked active and
    // only ends through advance or cancel.
    const bool has_rows = capture_row_limit(model) > 0;
    if (config_player_has_pad(model)) {
        if (has_rows)
            start_binding_capture(model, 0, 0, true);
        else if (model->capture_active)
            model->capture_pad = 1;
    } else if (has_rows) {
        start_binding_capture(model, 0, 0, false);
    }
}

void launcher_model_map_all_advance(LauncherModel *model)
{
    if (!model || !model->map_all_active)
        return;
    model->map_all_step++;
    // Steps run from 0 to kLauncherMaxBindRows - 1; reaching the limit ends the sequence and any
    // capture in it.
    if (model->map_all_step >= kLauncherMaxBindRows) {
        end_map_all(model);
        return;
    }
    const int32_t row = kPsxGamepadBindOrder[model->map_all_step];
    // Whether to use the pad is checked again at each step, so changing the player's source
    // partway through switches the device.
    if (config_player_has_pad(model)) {
        model->map_all_pad = 1;
        // The stick or button that answered the last row may still be held: the next pad input counts
        // only after the pad has been at rest.
        model->capture_wait_release = 1;
        launcher_model_begin_pad_capture(model, row);
    } else {
        model->map_all_pad = 0;
        launcher_model_begin_capture(model, row);
    }
}

void launcher_model_set_captured_key(LauncherModel *model, uint32_t code)
{
    store_captured(model, code, false);
}

void launcher_model_set_captured_pad(LauncherModel *model, uint32_t code)
{
    store_captured(model, code, true);
}

uint32_t launcher_model_assist_pad_button_capture_binding(const LauncherModel *model, int32_t action,
                                                          int32_t button)
{
    // Buttons above 31 would shift past a 32-bit code, so they give 0, like a negative button.
    if (button < 0 || button > 31)
        return 0;
    // The chord action's code carries the button as one bit above kLauncherChordCodeBase. Other
    // actions get button + 1, so button 0 yields 1 and never the 0 returned for a rejected button.
    if (model && action == model->assist_chord_action)
        return kLauncherChordCodeBase + (1u << button);
    return static_cast<uint32_t>(button) + 1;
}

void launcher_model_cancel_capture(LauncherModel *model)
{
    if (!model)
        return;
    // Ends binding, assist and map-all captures; a hotkey or camera capture in progress is left
    // running.
    model->capture_active = 0;
    model->capture_assist = 0;
    model->capture_pad = 0;
    model->map_all_active = 0;
    model->map_all_pad = 0;
    model->map_all_step = 0;
    model->capture_wait_release = 0;
}

void launcher_model_begin_hk_capture(LauncherModel *model, int32_t hotkey)
{
    if (!model || hotkey < 0 || hotkey >= kLauncherHotkeyCount)
        return;
    // A hotkey capture replaces any binding or camera capture. capture_pad is left as it was, but
    // it is not used while capture_active is 0.
    model->capture_active = 0;
    model->camera_capture_active = 0;
    model->hk_capture_active = 1;
    model->hk_capture_index = hotkey;
}

void launcher_model_cancel_hk_capture(LauncherModel *model)
{
    if (model)
        model->hk_capture_active = 0;
}

void launcher_model_begin_camera_capture(LauncherModel *model, int32_t key)
{
    if (!model || key < 0 || key >= kLauncherCameraKeys)
        return;
    model->capture_active = 0;
    model->capture_pad = 0;
    model->hk_capture_active = 0;
    model->camera_capture_active = 1;
    model->camera_capture_index = key;
}

void launcher_model_cancel_camera_capture(LauncherModel *model)
{
    if (model)
        model->camera_capture_active = 0;
}

// ---- defaults ----

void launcher_model_reset_player_bindings(LauncherModel *model, int32_t player)
{
    // Only models whose settings carry bindings and whose defaults were loaded are reset;
    // otherwise the current codes stay.
    if (!model || !model->settings_bindings || !model->defaults_valid)
        return;
    const int32_t p = clamp_player(player);
    std::memcpy(model->settings.key_codes[p], model->defaults.key_codes[p], sizeof model->settings.key_codes[p]);
    std::memcpy(model->settings.pad_codes[p], model->defaults.pad_codes[p], sizeof model->settings.pad_codes[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel *model)
{
    if (!model)
        return;
    // Resets the assist key and pad codes for every action, with no check on assist_action_count.
    std::memcpy(model->settings.assist_keys, model->assist_default_keys, sizeof model->settings.assist_keys);
    std::memcpy(model->settings.assist_pads, model->assist_default_pads, sizeof model->settings.assist_pads);
}
