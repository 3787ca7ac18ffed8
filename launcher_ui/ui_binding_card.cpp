// The binding card of the controller page: the grid of the console's inputs with auto map and reset for
// every console but the disc console, whose gamepad and keyboard tables have map all, duplicate marking
// and profile saving. The card only starts captures; the main loop ends them and the labels show the
// result on the next frame.
#include <SDL3/SDL_keyboard.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bindings/launcher_binds.h"
#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/ui_controller_config.h"
#include "launcher_ui/ui_key_conflicts.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"

namespace {

// The auto map's next step and its player, -1 while none runs (the launcher loop keeps pad navigation off
// while one does).
int32_t s_automap_i = -1;
int32_t s_automap_player = -1;
// The ImGui::GetTime() value until which the pad card's "Input Profile Saved!" line shows; 0 keeps
// it hidden.
double s_profile_saved_until = 0.0;
// The same for the keyboard card's saved line.
double s_kb_profile_saved_until = 0.0;

// False for a null model, profile or id.
bool profile_is(const LauncherModel *m, const char *id)
{
    return m && m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// The consoles whose pad rows are bound per input (the others bind keys only), and the grids whose bind
// order lists the inputs column by column.
struct BindLayout {
    const char *id;
    bool input_bindings;
    // A column and row count of 0 means the console has no fixed grid, so its inputs are listed in
    // plain order.
    int32_t columns, rows;
};
const BindLayout kBindLayouts[] = {
    {"snes", true, 3, 4},
    {"n64", true, 3, 6},
    {"genesis", true, 0, 0},
};

// The narrowest a slot button gets when the card is too narrow for the grid at the usual width.
constexpr float kMinSlotWidth = 100.0f;

// Consoles not in kBindLayouts (and a null profile) get an empty layout: keys only and no grid.
BindLayout layout_of(const LauncherModel *m)
{
    for (const BindLayout &l : kBindLayouts)
        if (profile_is(m, l.id))
            return l;
    return {"", false, 0, 0};
}

void text_in(const float c[4], const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, ui_color(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// Null and empty labels both show as the translated "(unbound)".
const char *or_unbound(const char *label)
{
    return label && label[0] ? label : tr("(unbound)");
}

// A button showing a label as it is (key names such as "#" included), or the listening prompt in the
// accent button colour.
bool slot_button(const char *id, const char *label, bool prompting, const char *prompt, float width,
                 const LauncherTheme &th)
{
    // The accent colour is pushed and popped only while prompting, so the two calls stay paired.
    if (prompting)
        ImGui::PushStyleColor(ImGuiCol_Button, ui_color(th.accent));
    bool clicked = text_button(prompting ? prompt : label, id, ImVec2(width, 0));
    if (prompting)
        ImGui::PopStyleColor();
    return clicked;
}

// A key button of player p whose key the game takes first (one of its hotkeys or slot keys, alone or in a
// chord of pad keys): drawn in the warn colour, its tooltip naming the other use (pressing the key runs it;
// the game then leaves this input alone).
void key_slot_conflict(const LauncherModel *m, const LauncherTheme &th, int p, const char *key, bool prompting,
                       bool begin)
{
    // The begin call and the end call compute the same conflict from the same arguments, so a
    // colour pushed by the begin call is always popped by the end call. Both calls must wrap the
    // same button. While prompting, no check runs and no colour is pushed.
    const std::string conflict = prompting ? std::string() : pad_key_conflict(m, p, key);
    if (begin) {
        if (!conflict.empty())
            ImGui::PushStyleColor(ImGuiCol_Text, ui_color(th.warn));
        return;
    }
    if (conflict.empty())
        return;
    ImGui::PopStyleColor();
    // IsItemHovered refers to the button drawn between the two calls, so the tooltip names that
    // key's other use.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", conflict.c_str());
}

// An index of -1 and a player of -1 together mean that no auto map runs.
void end_automap()
{
    s_automap_i = -1;
    s_automap_player = -1;
}

// Bindings kept in the settings block are reset through the model with the 0-based player.
// Otherwise the profile ops take the 1-based player number.
void reset_defaults(LauncherModel *m)
{
    if (ImGui::Button(tr("Reset to Defaults"))) {
        if (m->settings_bindings)
            launcher_model_reset_player_bindings(m, m->config_player);
        else
            ui_controller_profile_ops().reset_player(m, m->config_player + 1);
    }
}

// ---- every console but the disc console ----

void grid_card(LauncherModel *m, const LauncherTheme &th, int p)
{
    // The bind labels are refreshed before any of them is read this frame.
    launcher_binds_refresh(m);
    const BindLayout layout = layout_of(m);
    const bool host = m->settings_bindings != 0;
    const bool on_pad = m->settings.player_source[p] == kLauncherSourceGamepad;
    int slots = 1;
    bool pad_rows;
    const char *heading;
    // With settings-block bindings, pad rows show whenever the player's source is a gamepad.
    // Otherwise they show only for consoles whose layout binds pads per input, and the number of
    // key slots comes from the profile (for example, key_slots 2 gives two key buttons per input).
    if (host) {
        pad_rows = on_pad;
        heading = "INPUT BINDINGS - PLAYER %d";
    } else {
        slots = std::max<int32_t>(1, m->profile ? m->profile->key_slots : 1);
        pad_rows = layout.input_bindings && on_pad;
        heading = layout.input_bindings ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d";
    }
    ImGui::PushStyleColor(ImGuiCol_Text, ui_color(th.link));
    ImGui::Text(tr(heading), p + 1);
    ImGui::PopStyleColor();

    // The count is clamped to 0..kLauncherMaxBindRows, so a bad count never indexes past the label
    // arrays.
    const int count = std::clamp<int32_t>(launcher_model_active_button_count(m, p), 0, kLauncherMaxBindRows);
    float label_w = 70.0f;
    for (int i = 0; i < count; i++)
        label_w = std::max(label_w, ImGui::CalcTextSize(binding_input_label(m, i)).x + 20.0f);
    // A single slot gets a 160 px button; with two or more slots each button is 118 px.
    float button_w = slots == 1 ? 160.0f : 118.0f;
    auto cell_width = [&](float button) {
        // A cell holds the label, the buttons, 6 px between buttons and 16 px of padding. A 90 px
        // label with one slot gives 90 + 160 + 16 = 266.
        return slots == 1 ? label_w + button + 16 : label_w + button + 6 + button + 16;
    };
    float cell_w = cell_width(button_w);

    const int32_t *order = m->profile ? m->profile->gamepad_bind_order : nullptr;
    // The fixed grid is used only when its size matches the input count exactly. Snes, for
    // example, needs 12 inputs for its 3 by 4 grid; any other count falls back to a plain list.
    const bool grid = order && layout.columns > 0 && layout.rows > 0 && count == layout.columns * layout.rows;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Without a grid, as many cells fit as the width allows, from 1 to 4; 900 px of width with 266
    // px cells gives 3.
    int columns = grid ? layout.columns : std::clamp((int)(avail / cell_w), 1, 4);
    // A narrow card (the smallest launcher window) narrows the buttons so that every column fits; below
    // the narrowest useful button the grid wraps onto fewer columns, keeping its order.
    bool wrapped = false;
    if (cell_w * (float)columns > avail) {
        // The widest button that lets every column fit. With 600 px, 3 columns, a 90 px label and
        // one slot, room is 200 - 90 - 16 = 94. That is raised to 100, so a cell is 206 px, 3
        // cells need 618 px, and the grid wraps to 600 / 206 = 2 columns.
        const float room = (avail / (float)columns - label_w - 16.0f - (slots == 1 ? 0.0f : 6.0f)) / (float)slots;
        button_w = std::max(kMinSlotWidth, std::floor(room));
        cell_w = cell_width(button_w);
        // Only a fixed grid drops columns here; a plain list already chose its column count from
        // the width.
        if (grid && cell_w * (float)columns > avail) {
            columns = std::clamp((int)(avail / cell_w), 1, columns);
            wrapped = columns != layout.columns;
        }
    }

    const bool capture_here = m->capture_active && !m->capture_assist;
    if (ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < columns; c++)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell_w);
        for (int k = 0; k < count; k++) {
            // A table fills row by row. Wrapped, cell k takes order[k], so the bind order reads
            // across. In a grid, cell k at row k / columns and column k % columns takes
            // order[column * rows + row], so the order reads down each column; in snes's 3 by 4
            // grid, cell 1 shows order[4].
            const int input = wrapped ? order[k] : grid ? order[k / columns + (k % columns) * layout.rows] : k;
            ImGui::TableNextColumn();
            ImGui::PushID(input);
            const char *label = binding_input_label(m, input);
            ImGui::AlignTextToFramePadding();
            text_in(th.text_dim, label);
            // The gap lines every button up at label_w, with at least 6 px after a long label.
            ImGui::SameLine(0, std::max(6.0f, label_w - ImGui::CalcTextSize(label).x));
            const bool row = capture_here && m->capture_row == input;
            if (slots == 1 && pad_rows) {
                char text[96];
                // Settings-block bindings format the stored pad code; others show the model's pad
                // label.
                if (host)
                    settings_pad_label((int)m->settings.pad_codes[p][input], text, sizeof text);
                else
                    std::snprintf(text, sizeof text, "%s", or_unbound(m->pad_labels[p][input]));
                if (slot_button("pad", text, row && m->capture_pad, tr("[ press a button... ]"), button_w, th))
                    launcher_model_begin_pad_capture(m, input);
            } else if (slots == 1) {
                char text[96];
                if (host) {
                    const uint32_t code = m->settings.key_codes[p][input];
                    const char *name = code >= 1 ? SDL_GetScancodeName((SDL_Scancode)code) : nullptr;
                    std::snprintf(text, sizeof text, "%s", or_unbound(name));
                } else {
                    std::snprintf(text, sizeof text, "%s", or_unbound(m->key_labels[p][input]));
                }
                const bool prompting = row && !m->capture_pad;
                key_slot_conflict(m, th, p, text, prompting, true);
                if (slot_button("key", text, prompting, tr("[ press a key... ]"), button_w, th))
                    launcher_model_begin_capture(m, input);
                key_slot_conflict(m, th, p, text, prompting, false);
            } else {
                // Each slot past the first shows the alternate label, and prompting follows
                // capture_slot.
                for (int s = 0; s < slots; s++) {
                    if (s > 0)
                        ImGui::SameLine(0, 6);
                    const char *text = or_unbound(s == 0 ? m->key_labels[p][input] : m->key_labels_alt[p][input]);
                    char id[12];
                    std::snprintf(id, sizeof id, "%d", s);
                    const bool prompting = row && m->capture_slot == s;
                    key_slot_conflict(m, th, p, text, prompting, true);
                    if (slot_button(id, text, prompting, tr("[ press a key... ]"), button_w, th))
                        launcher_model_begin_capture_slot(m, input, s);
                    key_slot_conflict(m, th, p, text, prompting, false);
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // The model's key save error shows wrapped in the warn colour while it is non-empty.
    if (m->key_save_error[0]) {
        ImGui::PushTextWrapPos(0.0f);
        text_in(th.warn, m->key_save_error);
        ImGui::PopTextWrapPos();
    }

    // Auto map: one input per frame, the next one once the last capture ended.
    const bool running = s_automap_i >= 0 && s_automap_player == p;
    if (!running) {
        if (ImGui::Button(tr("Auto Map All"))) {
            // Only marks the start; a later frame's pass below begins the first capture.
            s_automap_i = 0;
            s_automap_player = p;
        }
        ImGui::SameLine();
        reset_defaults(m);
        if (m->capture_active)
            text_in(th.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
        return;
    }
    const int total = grid ? layout.columns * layout.rows : count;
    const int32_t pad_id = m->pad_index[p];
    // Escape ends the auto map. The same key also cancels any capture in progress.
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, true)) {
        end_automap();
    } else if (!m->capture_active) {
        // The next capture starts only after the previous one has ended and, on pad rows with a
        // known pad (index not 0), once every pad input is at rest. Without this wait, a button
        // still held from the last capture would bind the next input.
        if (!(pad_rows && pad_id != 0 && !launcher_input_gamepad_at_rest(pad_id))) {
            if (s_automap_i < total) {
                // The step index is advanced before its capture begins, so s_automap_i counts the
                // captures begun. With 12 inputs, reaching 12 once the last capture has ended
                // finishes the auto map.
                const int target = grid ? order[s_automap_i] : s_automap_i;
                s_automap_i++;
                if (pad_rows)
                    launcher_model_begin_pad_capture(m, target);
                else
                    launcher_model_begin_capture(m, target);
            } else {
                end_automap();
            }
        }
    }
    if (ImGui::Button(tr("Cancel Auto Map")))
        end_automap();
    ImGui::SameLine();
    reset_defaults(m);
    // The auto map may have ended this frame (by Escape, Cancel or completion), and then no
    // progress line is drawn.
    if (s_automap_i < 0)
        return;
    // The step shown is the last one begun, or 0 before any has begun. With s_automap_i at 3 of 12
    // the line reads "Auto Map 3/12" and names input order[2] in a grid.
    int step = s_automap_i - 1;
    if (step < 0 || step >= total)
        step = 0;
    const int shown = grid ? order[step] : step;
    if (pad_rows && pad_id != 0 && !m->capture_active && !launcher_input_gamepad_at_rest(pad_id)) {
        text_in(th.warn, tr("Auto Map - release the controller to continue"));
    } else {
        char line[160];
        std::snprintf(line, sizeof line, tr("Auto Map %d/%d - press %s%s"), s_automap_i, total,
                      binding_input_label(m, shown), pad_rows ? tr(" on the controller") : "");
        text_in(th.accent, line);
    }
}

// ---- the disc console ----

constexpr int kPsxInputs = 24;

// The widest of the 24 labels plus 20 px, but at least 90 px.
float psx_label_width(const LauncherModel *m)
{
    float w = 90.0f;
    for (int i = 0; i < kPsxInputs; i++)
        w = std::max(w, ImGui::CalcTextSize(binding_input_label(m, i)).x + 20.0f);
    return w;
}

void label_cell(const LauncherModel *m, const LauncherTheme &th, int input, float label_w)
{
    const char *label = binding_input_label(m, input);
    ImGui::AlignTextToFramePadding();
    text_in(th.text_dim, label);
    ImGui::SameLine(0, std::max(6.0f, label_w - ImGui::CalcTextSize(label).x));
}

// Adds a Map All marker to the listening lines while map_all_active is set.
const char *map_all_suffix(const LauncherModel *m)
{
    return m->map_all_active ? " \xE2\x80\x94 Map All" : "";
}

// Gives "?" when capture_row is outside the 24 inputs.
const char *capture_input_label(const LauncherModel *m)
{
    return m->capture_row >= 0 && m->capture_row < kPsxInputs ? binding_input_label(m, m->capture_row) : "?";
}

// When a capture has begun and the player's pad still has an input held, the capture first waits
// for it to be released, so the held input is not taken as the new binding.
void wait_release_if_held(LauncherModel *m, int p)
{
    const int32_t pad = m->pad_index[p];
    if (m->capture_active && pad != 0 && !launcher_input_gamepad_at_rest(pad))
        m->capture_wait_release = 1;
}

// The PSX inputs in a 3 by 8 table in kPsxGamepadBindOrder, column after column, each cell `slots_w`
// wider than the labels: the input's label, then what `slots` draws for it (under the input's id).
template <typename Slots>
void psx_bind_table(const char *id, const LauncherModel *m, const LauncherTheme &th, float slots_w, Slots slots)
{
    const float label_w = psx_label_width(m);
    if (ImGui::BeginTable(id, 3, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < 3; c++)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, label_w + slots_w);
        for (int r = 0; r < 8; r++) {
            for (int c = 0; c < 3; c++) {
                // Cell (row r, column c) takes order entry c * 8 + r, so the order reads down each
                // column; row 1 of column 2 is kPsxGamepadBindOrder[17].
                const int input = kPsxGamepadBindOrder[c * 8 + r];
                ImGui::TableNextColumn();
                ImGui::PushID(input);
                label_cell(m, th, input, label_w);
                slots(input);
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
}

// The buttons under player p's PSX binding table: Map All Bindings (on the pad card a button still held
// is waited out first), Reset to Defaults, and Save Profile at the right edge, which saves through `save`
// and keeps its "saved" line up until *saved_until.
void psx_table_buttons(LauncherModel *m, int p, bool pad, void (*save)(LauncherModel *, int32_t),
                       double *saved_until)
{
    if (ImGui::Button(tr("Map All Bindings"))) {
        launcher_model_begin_map_all(m);
        if (pad)
            wait_release_if_held(m, p);
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset to Defaults")))
        ui_controller_profile_ops().reset_player(m, m->config_player + 1);
    ImGui::SameLine();
    // Right-aligns the 120 px Save button. If the cursor is already past that point, the button
    // simply follows Reset on the same line.
    const float right = ImGui::GetWindowContentRegionMax().x - 120;
    if (ImGui::GetCursorPosX() < right)
        ImGui::SetCursorPosX(right);
    if (ImGui::Button(tr("Save Profile"), ImVec2(120, 0))) {
        // Players are saved by their 1-based number, and the saved line stays up for 2.5 seconds.
        save(m, p + 1);
        *saved_until = ImGui::GetTime() + 2.5;
    }
}

void psx_pad_card(LauncherModel *m, const LauncherTheme &th, int p)
{
    ImGui::PushStyleColor(ImGuiCol_Text, ui_color(th.link));
    ImGui::Text(tr("GAMEPAD BINDINGS - PLAYER %d"), p + 1);
    ImGui::PopStyleColor();
    const bool pad_capture = m->capture_active && m->capture_pad && !m->capture_assist;
    psx_bind_table("psx_pad_binds", m, th, 156, [&](int input) {
        const bool prompting = pad_capture && m->capture_row == input;
        const char *prompt = m->capture_wait_release ? tr("[ release button... ]") : tr("[ press a button... ]");
        // Clicking one slot ends any Map All run and clears a stale release wait before starting
        // this capture. It waits again only if a pad button is still down.
        if (slot_button("pad", or_unbound(m->pad_labels[p][input]), prompting, prompt, 140, th)) {
            m->map_all_active = 0;
            m->capture_wait_release = 0;
            launcher_model_begin_pad_capture(m, input);
            wait_release_if_held(m, p);
        }
    });
    psx_table_buttons(m, p, true, ui_controller_profile_ops().save_psx_pad, &s_profile_saved_until);
    if (pad_capture) {
        char line[200];
        if (m->capture_wait_release)
            std::snprintf(line, sizeof line, tr("Release Button (Esc cancels, Backspace unbinds)%s"),
                          map_all_suffix(m));
        else
            std::snprintf(line, sizeof line, tr("Map an input to %s (Esc cancels, Backspace unbinds)%s"),
                          capture_input_label(m), map_all_suffix(m));
        text_in(th.warn, line);
    }
    if (ui_showing_until(s_profile_saved_until))
        text_in(th.link, tr("Input Profile Saved!"));
}

// A bound label is a label other than empty and "(unbound)".
bool bound(const char *label)
{
    // The label must not be null. It is compared with the untranslated "(unbound)".
    return label[0] && std::strcmp(label, "(unbound)") != 0;
}

}  // namespace

// The inputs (other than `input` in `slot`) whose primary or alternate label equals that slot's label.
std::string psx_shared_with(const LauncherModel *m, int p, int input, int slot)
{
    // Gives an empty list when any argument is out of range or when the slot's own label is
    // unbound.
    std::string list;
    if (!m || p < 0 || p >= kLauncherMaxPlayers || input < 0 || input >= kPsxInputs || (slot != 0 && slot != 1))
        return list;
    const char *label = slot == 0 ? m->key_labels[p][input] : m->key_labels_alt[p][input];
    if (!bound(label))
        return list;
    // The list stops before it would reach 160 characters. With "Cross" listed, adding "Circle"
    // needs 5 + 2 + 6 = 13.
    auto add = [&](int other) {
        const char *name = binding_input_label(m, other);
        size_t need = list.size() + (list.empty() ? 0 : 2) + std::strlen(name);
        if (need >= 160)
            return false;
        if (!list.empty())
            list += ", ";
        list += name;
        return true;
    };
    for (int i = 0; i < kPsxInputs; i++) {
        bool same = false;
        // Only the asked-for slot itself is skipped. An input whose other slot has the same key
        // lists itself: if both of Cross's slots are bound to the same key, Cross is listed.
        if (!(slot == 0 && i == input) && std::strcmp(m->key_labels[p][i], label) == 0)
            same = true;
        if (!(slot == 1 && i == input) && std::strcmp(m->key_labels_alt[p][i], label) == 0)
            same = true;
        if (same && !add(i))
            break;
    }
    return list;
}

namespace {

// Counts the uses of the label over both slots of all 24 inputs; a count above 1 marks a
// duplicate.
int label_uses(const LauncherModel *m, int p, const char *label)
{
    int n = 0;
    for (int i = 0; i < kPsxInputs; i++)
        n += (std::strcmp(m->key_labels[p][i], label) == 0) + (std::strcmp(m->key_labels_alt[p][i], label) == 0);
    return n;
}

void psx_key_slot(LauncherModel *m, const LauncherTheme &th, int p, int input, int slot)
{
    const bool prompting = m->capture_active && !m->capture_pad && !m->capture_assist && m->capture_row == input &&
                           m->capture_slot == slot;
    const char *label = slot == 0 ? m->key_labels[p][input] : m->key_labels_alt[p][input];
    const bool is_bound = bound(label);
    // An unbound primary shows "(unbound)", and an unbound alternate shows a dim "-".
    const char *shown = is_bound ? label : (slot == 0 ? tr("(unbound)") : "-");
    const bool dup = is_bound && label_uses(m, p, label) > 1;
    // Counts the pushed colours (0 or 1), so PopStyleColor removes exactly what was pushed.
    int pushed = 0;
    if (!prompting && dup) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui_color(th.warn));
        pushed++;
    } else if (!prompting && slot == 1 && !is_bound) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui_color(th.text_dim));
        pushed++;
    }
    char id[12];
    std::snprintf(id, sizeof id, "%d", slot);
    if (slot_button(id, shown, prompting, tr("[ press... ]"), 112, th)) {
        m->map_all_active = 0;
        launcher_model_begin_capture_slot(m, input, slot);
    }
    ImGui::PopStyleColor(pushed);
    // A right-button release over a bound slot clears it (slot value 0) through the profile ops.
    // It is ignored while any capture is active.
    if (is_bound && !m->capture_active && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
        ui_controller_profile_ops().set_button_slot(m, m->config_player + 1, input, slot, 0);
    if (!prompting && ImGui::IsItemHovered()) {
        const char *which = tr(slot == 0 ? "Primary" : "Alternate");
        const std::string others = dup ? psx_shared_with(m, p, input, slot) : std::string();
        if (others.empty())
            ImGui::SetTooltip(tr("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear"), which,
                              shown);
        else
            ImGui::SetTooltip(tr("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click "
                                 "to clear"),
                              which, shown, others.c_str());
    }
}

void psx_key_card(LauncherModel *m, const LauncherTheme &th, int p)
{
    ImGui::PushStyleColor(ImGuiCol_Text, ui_color(th.link));
    ImGui::Text(tr("KEYBOARD BINDINGS - PLAYER %d"), p + 1);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    text_in(th.text_dim, tr("  (click to rebind, right-click to clear; yellow = bound more than once)"));
    psx_bind_table("psx_key_binds", m, th, 246, [&](int input) {
        psx_key_slot(m, th, p, input, 0);
        ImGui::SameLine(0, 6);
        psx_key_slot(m, th, p, input, 1);
    });
    psx_table_buttons(m, p, false, ui_controller_profile_ops().save_psx_keyboard, &s_kb_profile_saved_until);
    if (m->capture_active && !m->capture_pad && !m->capture_assist) {
        char line[200];
        std::snprintf(line, sizeof line, tr("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                      tr(m->capture_slot == 1 ? "an alternate key / mouse button" : "a key"), capture_input_label(m),
                      map_all_suffix(m));
        text_in(th.warn, line);
    }
    if (ui_showing_until(s_kb_profile_saved_until))
        text_in(th.link, tr("Input Profile Saved!"));
}

}  // namespace

void draw_binding_card(LauncherModel *m, const LauncherTheme &th)
{
    // The configured player is clamped into range before it indexes the per-player arrays.
    const int p = std::clamp<int32_t>(m->config_player, 0, kLauncherMaxPlayers - 1);
    if (ImGui::BeginChild("cfg_binds", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY)) {
        // The disc console shows its pad card only when the player's source is a gamepad and a pad
        // GUID is stored; otherwise it shows the keyboard card.
        if (!profile_is(m, "psx"))
            grid_card(m, th, p);
        else if (m->settings.player_source[p] == kLauncherSourceGamepad && m->settings.player_guid[p][0])
            psx_pad_card(m, th, p);
        else
            psx_key_card(m, th, p);
    }
    ImGui::EndChild();
}

// Returns -1 while no auto map runs; otherwise it is the number of captures begun.
int32_t binding_automap_step()
{
    return s_automap_i;
}

int32_t binding_automap_player()
{
    return s_automap_player;
}

void binding_automap_stop()
{
    end_automap();
}

// Ends any auto map and hides both "saved" lines, so a new run starts with none of them.
void binding_card_forget_run_state()
{
    end_automap();
    s_profile_saved_until = 0.0;
    s_kb_profile_saved_until = 0.0;
}
