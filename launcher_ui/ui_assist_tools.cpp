// The assist tools page. It writes two settings itself (the Assist Tools switch and the fast-forward
// speed); the shortcut buttons only start captures, and the page shows the captured code next frame.
#include "launcher_ui/ui_assist_tools.h"

#include <SDL3/SDL_keyboard.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/ui_controller_config.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"

namespace {

// Shows text in the theme's dim colour, wrapped at the right edge of the current window or cell (a
// wrap position of 0 in ImGui means the content region's edge).
void dim_wrapped(const LauncherTheme &t, const char *text)
{
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ui_color(t.text_dim), "%s", text);
    ImGui::PopTextWrapPos();
}

// False when the profile or its id is null, so a model without a profile never gets the disc
// console's "select +" labels.
bool is_psx(const LauncherModel *m)
{
    return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
}

// Code 0 counts as unbound, and so does a code whose SDL scancode name is empty; both show the
// translated "(unbound)". Longer names are cut to fit `size`.
void key_text(uint32_t code, char *out, size_t size)
{
    const char *name = code >= 1 ? SDL_GetScancodeName((SDL_Scancode)code) : nullptr;
    std::snprintf(out, size, "%s", name && *name ? name : tr("(unbound)"));
}

// One table for the assist actions (or the host shortcuts when assist tools are not offered). Its
// key column always shows, and its controller column only when assist_pad_column_available allows
// it. Clicks only start captures.
void shortcut_table(LauncherModel *m, const LauncherTheme &t)
{
    const bool assist = m->assist_tools_offered != 0;
    ImGui::TextColored(ui_color(t.link), "%s", tr(assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
    dim_wrapped(t, tr(assist ? "Global controls; they only operate while Assist Tools is enabled."
                             : "Press a controller button or chord."));
    const bool pad_col = assist_pad_column_available(m);
    const bool psx = is_psx(m);
    // Rows are capped at kLauncherAssistActions, so a larger assist_action_count draws only that
    // many rows.
    const int n = std::min<int32_t>(m->assist_action_count, kLauncherAssistActions);
    // Only an assist capture marks a row here; a capture begun on the binding card (capture_assist
    // 0) leaves this table showing plain labels.
    const bool listening = m->capture_active && m->capture_assist;
    if (ImGui::BeginTable("assist_binds", pad_col ? 3 : 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthFixed, 150.0f);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180.0f);
        if (pad_col)
            ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthFixed, 180.0f);
        ImGui::TableHeadersRow();
        for (int row = 0; row < n; ++row) {
            // Every row reuses the ids "key" and "pad", so the row index keeps its buttons apart.
            ImGui::PushID(row);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(m->assist_labels[row] ? tr(m->assist_labels[row]) : "");
            ImGui::TableNextColumn();
            const bool on_row = listening && m->capture_row == row;
            char text[112];
            // The key cell prompts only during a keyboard capture of this row; a controller
            // capture prompts in the controller column instead.
            if (on_row && !m->capture_pad)
                std::snprintf(text, sizeof(text), "%s", tr("[ press a key... ]"));
            else
                key_text(m->settings.assist_keys[row], text, sizeof(text));
            if (text_button(text, "key", ImVec2(170.0f, 0.0f)))
                launcher_model_begin_assist_capture(m, row, false);
            if (pad_col) {
                ImGui::TableNextColumn();
                if (on_row && m->capture_pad) {
                    std::snprintf(text, sizeof(text), "%s", tr("[ press a button... ]"));
                } else {
                    // The pad code is turned into a label by settings_pad_label. On the disc
                    // console, codes 1 to 999 get the "select + " prefix (code 5 shows "select + "
                    // and its label), while 0 and codes above 999 show the label alone.
                    const uint32_t code = m->settings.assist_pads[row];
                    char pad[96];
                    settings_pad_label((int)code, pad, sizeof(pad));
                    // On the disc console a single button or axis fires with Select held.
                    if (psx && code >= 1 && code <= 999)
                        std::snprintf(text, sizeof(text), "select + %s", pad);
                    else
                        std::snprintf(text, sizeof(text), "%s", pad);
                }
                if (text_button(text, "pad", ImVec2(170.0f, 0.0f)))
                    launcher_model_begin_assist_capture(m, row, true);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // With the controller column hidden, the note picks its reason from Player 1's source: a
    // gamepad source means the pad is missing, and any other source asks for a gamepad.
    if (pad_col)
        draw_assist_pad_chord_hint(m, t);
    else
        dim_wrapped(t, tr(m->settings.player_source[0] == kLauncherSourceGamepad
                              ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                              : "Controller shortcuts hidden: set Player 1's input source to a gamepad."));
    if (ImGui::Button(tr(assist ? "Reset Assist Controls" : "Reset Host Shortcuts")))
        launcher_model_reset_assist_bindings(m);
    if (listening)
        ImGui::TextColored(ui_color(t.warn), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
}

}  // namespace

// Draws nothing for a null model. The switch and the fast-forward slider write the settings block
// directly; the shortcuts change only through captures and the reset button.
void draw_assist_tools(LauncherModel *model, const LauncherTheme &theme)
{
    if (!model)
        return;
    LauncherModel *m = model;
    const LauncherTheme &t = theme;
    // AutoResizeY makes the bordered child exactly as tall as the page's contents.
    ImGui::BeginChild("assist_tools_page", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    eyebrow_tracked(tr("ASSIST TOOLS / CHEATS"));
    bool enabled = m->settings.assist_enabled != 0;
    if (ImGui::Checkbox(tr("Enable Assist Tools / Cheats"), &enabled))
        m->settings.assist_enabled = enabled ? 1 : 0;
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    // The model's description is used when it is non-empty; otherwise the built-in text is shown.
    dim_wrapped(t, m->assist_description && m->assist_description[0]
                       ? m->assist_description
                       : tr("This optional host mode enables game-specific convenience features. The game window "
                            "should disclose when it is active."));
    // The speed slider appears only for a real range; equal or inverted limits hide it.
    if (m->fast_forward_min < m->fast_forward_max) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        ImGui::TextColored(ui_color(t.link), "%s", tr("FAST-FORWARD SPEED"));
        dim_wrapped(t, tr("Target emulation speed while Fast-forward is held or latched."));
        int speed = m->settings.fast_forward_speed;
        ImGui::SetNextItemWidth(360.0f);
        // The setting is written back only on the frame the slider changes the value.
        if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, m->fast_forward_min, m->fast_forward_max, "%dx"))
            m->settings.fast_forward_speed = speed;
    }
    // The shortcut table needs the bindings to live in the settings block, plus at least one
    // action and a label array.
    if (m->settings_bindings) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        if (m->assist_action_count > 0 && m->assist_labels)
            shortcut_table(m, t);
    }
    ImGui::EndChild();
}
