// The controller configuration page: the source card with the pad-profile buttons and dead zone, the pak,
// mouse, motion and camera cards, then (unless the descriptor hides them) the binding card, the light gun
// and the shortcut keys. Cards are bordered children of the full width that grow with their content.
#include "launcher_ui/ui_controller_config.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bindings/launcher_binds.h"
#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/ui_capture.h"
#include "launcher_ui/ui_pak_panel.h"
#include "launcher_ui/ui_panels.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"

namespace {

// Rows 0 to 2 match settings.mouse_binds[0..2].
const char *const kMouseRows[3] = {"Left click", "Right click", "Middle click"};
// Indexed by camera row. The array size fixes one label per row; missing initialisers would be
// null.
const char *const kActionLabels[kLauncherCameraKeys] = {
    "Look up", "Look down", "Look left",       "Look right",     "Roll left",  "Roll right",
    "Zoom in", "Zoom out",  "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D",
};
// "-" marks rows with no gamepad default to show.
const char *const kPadDefaults[kLauncherCameraKeys] = {
    "Right stick up", "Right stick down", "Right stick left", "Right stick right", "-", "-", "-", "-", "-", "-",
    "-", "-",
};

// Each rename buffer is 64 bytes. profile_buttons seeds the first two with the literal 64, so that
// must stay equal to their size.
char s_snes_rename_buf[64];
char s_n64_rename_buf[64];
char s_rename_buf[64];
// These flags drive rename_modal. controller_config_forget_run_state clears them together with the
// saved-message timer.
bool s_snes_rename_open = false;
bool s_n64_rename_open = false;
bool s_rename_open = false;
// The ImGui time until which "Input Profile Saved!" shows: 2.5 seconds after Save.
double s_n64_saved_until = 0.0;

// Positional initialisation: each function fills the ControllerProfileOps field at the same
// position.
const ControllerProfileOps kBindingLayerOps = {
    launcher_binds_save_snes_gamepad,  launcher_binds_rename_snes_gamepad, launcher_binds_delete_snes_gamepad,
    launcher_binds_save_n64_gamepad,   launcher_binds_rename_n64_gamepad,  launcher_binds_delete_n64_gamepad,
    launcher_binds_rename_psx_gamepad, launcher_binds_delete_psx_gamepad,  launcher_binds_save_psx_gamepad,
    launcher_binds_save_psx_keyboard,  launcher_binds_reset_player,        launcher_binds_set_button_slot,
};
// This s_ops and profile_is are separate from ui_capture.cpp's file-static ones; the anonymous
// namespace keeps the names from clashing.
ControllerProfileOps s_ops = kBindingLayerOps;

bool profile_is(const LauncherModel *m, const char *id)
{
    // Unlike the capture's profile_is, this one also accepts a null model and then returns false.
    return m && m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

void text_in(const float c[4], const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, ui_color(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void tip(const char *text)
{
    // Applies to the last item drawn, so it must come right after that item.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", text);
}

bool begin_card(const char *id)
{
    // Width 0 takes the full content width, and AutoResizeY makes the height follow the content.
    // Each card calls EndChild whatever BeginChild returned, as ImGui requires.
    return ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
}

// The player's pad in g_pads: by instance id when the player has one, or by GUID; first match wins.
const LauncherGamepad *player_pad(const LauncherModel *m, int player)
{
    // Each pad is tested for an id match and then a GUID match, so a GUID match at a lower index
    // beats an id match at a higher one.
    const int32_t id = m->pad_index[player];
    const char *guid = m->settings.player_guid[player];
    // i < 8 bounds the scan to g_pads' size even if g_pad_count were larger.
    for (int i = 0; i < g_pad_count && i < 8; i++) {
        if (id != 0 && g_pads[i].instance_id == id)
            return &g_pads[i];
        if (guid[0] && g_pads[i].guid[0] && std::strcmp(g_pads[i].guid, guid) == 0)
            return &g_pads[i];
    }
    return nullptr;
}

bool has_pad_profile(const LauncherModel *m, int player)
{
    // Profile buttons need a gamepad source and a stored GUID.
    return m->settings.player_source[player] == kLauncherSourceGamepad && m->settings.player_guid[player][0];
}

// A rename dialog: true with the buffer when the name is confirmed.
bool rename_modal(const char *title, const char *prompt, const char *input_id, char *buf, size_t size, bool *open)
{
    // While the flag is clear, no popup is opened or drawn.
    if (!*open)
        return false;
    // The popup is opened only when not already open. ImGuiCond_Appearing centres it only on its
    // first frame.
    if (!ImGui::IsPopupOpen(title)) {
        ImGui::OpenPopup(title);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
    bool confirmed = false;
    // Passing open lets the title bar's close button clear the flag.
    if (ImGui::BeginPopupModal(title, open, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(tr(prompt));
        ImGui::SetNextItemWidth(320);
        if (ImGui::IsWindowAppearing())
            ImGui::SetKeyboardFocusHere();  // the name can be typed at once
        bool enter = ImGui::InputText(input_id, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
        if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
            *open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        // OK is disabled for an empty name. The buf[0] test below also ignores Enter on an empty
        // name.
        ImGui::BeginDisabled(buf[0] == 0);
        bool ok = ImGui::Button(tr("OK"), ImVec2(120, 0));
        ImGui::EndDisabled();
        if ((ok || enter) && buf[0]) {
            confirmed = true;
            *open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    return confirmed;
}

// The cursor to the content region's right edge minus w, when it lies left of that point.
void right_align(float w)
{
    // The content region max and the cursor X are both window-local, so they compare directly.
    float x = ImGui::GetWindowContentRegionMax().x - w;
    if (ImGui::GetCursorPosX() < x)
        ImGui::SetCursorPosX(x);
}

// The next item, w wide, on the line of the last one when it fits there before the content region's right
// edge, else at the start of the next line.
void same_line_or_wrap(float w)
{
    // GetItemRectMax is in screen space, so the window's screen position is added to the
    // window-local content edge.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + w <= right)
        ImGui::SameLine();
}

float button_width(const char *label)
{
    // Passing true to CalcTextSize hides text after "##", so the width matches the visible label.
    return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

void profile_buttons(LauncherModel *m, const LauncherTheme &th, int p)
{
    // Without a gamepad profile, the buttons are disabled but the rename modals are still drawn.
    const bool enabled = has_pad_profile(m, p);
    const ControllerProfileOps &ops = s_ops;
    if (profile_is(m, "snes") || profile_is(m, "n64")) {
        const bool snes = profile_is(m, "snes");
        ImGui::BeginDisabled(!enabled);
        same_line_or_wrap(button_width(tr("Save Profile")));
        if (ImGui::Button(tr("Save Profile"))) {
            if (snes) {
                // The binding layer takes 1-based players, so p + 1.
                ops.save_snes(m, p + 1);
            } else {
                ops.save_n64(m, p + 1);
                s_n64_saved_until = ImGui::GetTime() + 2.5;
            }
        }
        if (enabled)
            tip(tr("Store this controller's mapping, name and deadzone so it comes back next time it is selected"));
        same_line_or_wrap(button_width(tr(snes ? "Rename" : "Rename Gamepad")));
        if (ImGui::Button(tr(snes ? "Rename" : "Rename Gamepad"))) {
            char *buf = snes ? s_snes_rename_buf : s_n64_rename_buf;
            // The dialog opens prefilled with the current pad name. 64 equals the size of both
            // buffers.
            std::snprintf(buf, 64, "%s", m->pad_name[p]);
            (snes ? s_snes_rename_open : s_n64_rename_open) = true;
        }
        // Delete gets a fixed 130-pixel width and is pushed to the right edge once it fits on the
        // line.
        same_line_or_wrap(130);
        right_align(130);
        if (ImGui::Button(tr(snes ? "Delete Profile" : "Delete Gamepad"), ImVec2(130, 0)))
            (snes ? ops.delete_snes : ops.delete_n64)(m, p + 1);
        if (enabled)
            tip(tr(snes ? "Forget this controller's saved profile. The mapping in use is not changed."
                        : "Forget this controller's saved mapping, name and deadzone."));
        ImGui::EndDisabled();
        if (!snes && ui_showing_until(s_n64_saved_until))
            text_in(th.link, tr("Input Profile Saved!"));
        // The rename is applied only on confirmation, with the buffer's text.
        if (snes && rename_modal(tr("Rename Controller"), "Display name for this controller:", "##snes_rename_pad",
                                 s_snes_rename_buf, sizeof s_snes_rename_buf, &s_snes_rename_open))
            ops.rename_snes(m, p + 1, s_snes_rename_buf);
        if (!snes && rename_modal(tr("Rename Gamepad"), "Display name for this gamepad:", "##n64_rename_pad",
                                  s_n64_rename_buf, sizeof s_n64_rename_buf, &s_n64_rename_open))
            ops.rename_n64(m, p + 1, s_n64_rename_buf);
    } else if (profile_is(m, "psx")) {
        ImGui::BeginDisabled(!enabled);
        same_line_or_wrap(button_width(tr("Rename Gamepad")));
        if (ImGui::Button(tr("Rename Gamepad"))) {
            std::snprintf(s_rename_buf, sizeof s_rename_buf, "%s", m->pad_name[p]);
            s_rename_open = true;
        }
        same_line_or_wrap(130);
        right_align(130);
        if (ImGui::Button(tr("Delete Gamepad"), ImVec2(130, 0)))
            ops.delete_psx(m, p + 1);
        ImGui::EndDisabled();
        if (rename_modal(tr("Rename Gamepad"), "Display name for this gamepad:", "##rename_pad", s_rename_buf,
                         sizeof s_rename_buf, &s_rename_open))
            ops.rename_psx(m, p + 1, s_rename_buf);
    }
}

void source_card(LauncherModel *m, const LauncherTheme &th, int p)
{
    if (begin_card("cfg_src")) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui_color(th.link));
        ImGui::Text("%s %d", tr("CONTROLLER - PLAYER"), p + 1);
        ImGui::PopStyleColor();
        ImGui::AlignTextToFramePadding();
        text_in(th.text_dim, tr("Input source"));
        ImGui::SameLine(0, th.pad);
        ImGui::SetNextItemWidth(200);
        // The combo's entries are drawn by draw_source_selectables when it opens.
        text_combo("##csrc", launcher_model_player_src_label(m, p), [m, p] { draw_source_selectables(m, p); });
        profile_buttons(m, th, p);
        ImGui::AlignTextToFramePadding();
        text_in(th.text_dim, tr("Deadzone"));
        ImGui::SameLine(0, th.pad);
        ImGui::SetNextItemWidth(240);
        int dz = m->settings.player_deadzone[p];
        // The maximum comes from deadzone_slider_max. Example: a stored 60 gives a maximum of 100,
        // so AlwaysClamp does not cut it to 50.
        if (ImGui::SliderInt("##dz", &dz, 0, deadzone_slider_max(m->settings.player_deadzone[p]), "%d%%",
                             ImGuiSliderFlags_AlwaysClamp))
            launcher_model_set_deadzone(m, p, dz);
    }
    ImGui::EndChild();
}

void pak_card(LauncherModel *m, const LauncherTheme &th, int p)
{
    if (begin_card("cfg_pak")) {
        eyebrow_tracked(tr("CONTROLLER PAK"));
        ImGui::PushID(p);
        pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
        if (pak_kind_has_body(m, p)) {
            ImGui::Dummy(ImVec2(0, 8));
            pak_body_transfer(m, th, p);
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void mouse_card(LauncherModel *m, const LauncherTheme &th)
{
    if (begin_card("cfg_mouse")) {
        eyebrow_tracked(tr("MOUSE"));
        text_in(th.text_dim, tr("Sensitivity"));
        ImGui::SameLine(0, th.gap);
        ImGui::SetNextItemWidth(200);
        float sens = m->settings.mouse_sensitivity;
        if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f"))
            launcher_model_set_mouse_sensitivity(m, sens);
        bool inv_x = m->settings.mouse_invert_x != 0;
        if (ImGui::Checkbox(tr("Invert X"), &inv_x))
            launcher_model_toggle_mouse_invert_x(m);
        bool inv_y = m->settings.mouse_invert_y != 0;
        if (ImGui::Checkbox(tr("Invert Y"), &inv_y))
            launcher_model_toggle_mouse_invert_y(m);
        // Without a profile the count is 0, so the combo offers only None.
        const int32_t count = m->profile ? m->profile->pad_button_count : 0;
        for (int i = 0; i < 3; i++) {
            ImGui::PushID(i);
            text_in(th.text_dim, tr(kMouseRows[i]));
            ImGui::SameLine(0, th.gap);
            ImGui::SetNextItemWidth(200);
            const int32_t bind = m->settings.mouse_binds[i];
            // A negative bind, or one beyond the profile's buttons, previews as None.
            const char *preview = bind >= 0 && bind < count ? m->profile->pad_buttons[bind].label : tr("None");
            if (ImGui::BeginCombo("##mbtn", preview)) {
                if (ImGui::Selectable(tr("None"), bind < 0))
                    launcher_model_set_mouse_bind(m, i, -1);
                for (int j = 0; j < count; j++) {
                    // PushID(j) keeps selectables distinct even when two buttons share a label.
                    ImGui::PushID(j);
                    if (ImGui::Selectable(m->profile->pad_buttons[j].label, bind == j))
                        launcher_model_set_mouse_bind(m, i, j);
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
}

void motion_card(LauncherModel *m, const LauncherTheme &th)
{
    if (begin_card("cfg_motion")) {
        eyebrow_tracked(tr("MOTION"));
        text_in(th.text_dim, tr("Gyro sensitivity"));
        ImGui::SameLine(0, th.gap);
        ImGui::SetNextItemWidth(200);
        float sens = m->settings.gyro_sensitivity;
        if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx"))
            launcher_model_set_gyro_sensitivity(m, sens);

        const LauncherGamepad *pad = nullptr;
        // The meter follows only player 1, and only with a gamepad source and at least one polled
        // pad.
        if (m->settings.player_source[0] == kLauncherSourceGamepad && g_pad_count >= 1)
            pad = player_pad(m, 0);
        const char *caption = tr("No gyro controller detected");
        float sensor = 0, output = 0;
        const bool live = pad && pad->gyro_valid;
        // A found pad without a gyro reading changes the caption; without a pad the "not detected"
        // caption stays.
        if (pad && !live)
            caption = tr("Selected controller has no gyro sensor");
        if (live) {
            caption = pad->name;
            sensor = pad->gyro;
            output = gyro_output(sensor, m->settings.gyro_sensitivity);
        }
        ImGui::TextUnformatted(caption);

        // The meter is at most 360 pixels wide and at least 1.
        const float w = std::clamp(ImGui::GetContentRegionAvail().x, 1.0f, 360.0f), h = 26.0f;
        const ImVec2 p0 = ImGui::GetCursorScreenPos();
        // The invisible button reserves the meter's space and moves the cursor below it.
        ImGui::InvisibleButton("##gyro_meter", ImVec2(w, h));
        ImDrawList *dl = ImGui::GetWindowDrawList();
        const ImVec2 p1(p0.x + w, p0.y + h);
        dl->AddRectFilled(p0, p1, ui_color_u32(th.control), th.radius_small);
        dl->AddRect(p0, p1, ui_color_u32(th.border), th.radius_small, 0, 1.0f);
        const float c = p0.x + w * 0.5f;
        // Five ticks at -40%, -20%, 0, +20% and +40% of the width; the centre one is thicker.
        for (int i = -2; i <= 2; i++) {
            float x = c + i * 0.2f * w;
            dl->AddLine(ImVec2(x, p0.y + 7), ImVec2(x, p1.y - 7), ui_color_u32(i == 0 ? th.text_dim : th.border),
                        i == 0 ? 2.0f : 1.0f);
        }
        // Example: on a 360-pixel meter, output 768 puts the needle 90 pixels right of centre;
        // ±1536 reaches an edge.
        const float v = c + 0.5f * w * output / 1536.0f;
        if (output != 0)
            dl->AddRectFilled(ImVec2(std::min(v, c), p0.y + 9), ImVec2(std::max(v, c), p1.y - 9),
                              ui_color_u32(th.accent), 3.0f);
        dl->AddLine(ImVec2(v, p0.y + 3), ImVec2(v, p1.y - 3), ui_color_u32(live ? th.ok : th.warn), 3.0f);

        ImGui::Text(tr("Output %+.0f / 1536   Sensor %+.2f rad/s"), output, sensor);
        ImGui::PushStyleColor(ImGuiCol_Text, ui_color(th.text_dim));
        ImGui::TextWrapped("%s", tr("A compatible controller motion sensor is used automatically. Mouse drag "
                                    "remains available as a fallback."));
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
}

// The first enabled mod feature with camera controls.
bool camera_feature_enabled(const LauncherModel *m)
{
    const TirvoLauncherCModCallbacks *mods = m->mods;
    if (!mods || !mods->feature_count || !mods->feature_at)
        return false;
    const int32_t n = mods->feature_count(mods->user);
    // f is reused across calls and zeroed before each feature_at, so no field from an earlier
    // feature lingers.
    static TirvoLauncherCModFeature f;
    for (int32_t i = 0; i < n; i++) {
        std::memset(&f, 0, sizeof f);
        // The first enabled feature with camera controls returns true.
        if (mods->feature_at(mods->user, i, &f) && f.enabled && f.camera_controls)
            return true;
    }
    return false;
}

void camera_card(LauncherModel *m, const LauncherTheme &th)
{
    // Labels are refreshed on every frame the card is drawn.
    launcher_binds_refresh_camera(m);
    if (begin_card("cfg_camera")) {
        eyebrow_tracked(tr("3D CAMERA"));
        ImGui::PushStyleColor(ImGuiCol_Text, ui_color(th.text_dim));
        ImGui::TextWrapped("%s", tr("Active while the enabled Voxel mod is running. Right-stick look is the gamepad "
                                    "default; keyboard actions use the numpad."));
        ImGui::PopStyleColor();
        if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
            ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
            ImGui::TableSetupColumn(tr("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
            ImGui::TableHeadersRow();
            for (int row = 0; row < kLauncherCameraKeys; row++) {
                ImGui::PushID(row);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(tr(kActionLabels[row]));
                ImGui::TableNextColumn();
                const bool listening = m->camera_capture_active && m->camera_capture_index == row;
                if (listening)
                    ImGui::PushStyleColor(ImGuiCol_Button, ui_color(th.accent));
                const char *label = listening ? tr("[ press a key... ]")
                                              : (m->camera_labels[row][0] ? m->camera_labels[row] : tr("(unbound)"));
                // A click starts a capture for this row; capture_key then writes the pressed key's
                // scancode or clears the row.
                if (text_button(label, "cam", ImVec2(-FLT_MIN, 0)))
                    launcher_model_begin_camera_capture(m, row);
                if (listening)
                    ImGui::PopStyleColor();
                ImGui::TableNextColumn();
                text_in(th.text_dim, tr(kPadDefaults[row]));
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        if (ImGui::Button(tr("Reset Camera Bindings")))
            launcher_binds_reset_camera(m);
        if (m->camera_capture_active)
            text_in(th.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
    }
    ImGui::EndChild();
}

void zapper_card(LauncherModel *m, const LauncherTheme &th)
{
    if (begin_card("cfg_zapper")) {
        text_in(th.accent, tr("ZAPPER (LIGHT GUN)"));
        text_in(th.text_dim, tr("The mouse is the Zapper: move to aim, left-click to fire."));
        ImGui::Dummy(ImVec2(0, 4));
        bool mouse = m->zapper_mouse != 0;
        if (ImGui::Checkbox(tr("Mouse acts as the Zapper"), &mouse))
            launcher_model_toggle_zapper_mouse(m);
        bool cross = m->zapper_crosshair != 0;
        if (ImGui::Checkbox(tr("Show crosshair (hides the OS cursor)"), &cross))
            launcher_model_toggle_zapper_crosshair(m);
    }
    ImGui::EndChild();
}

void key_name(uint32_t code, char *out, size_t size)
{
    // Code 0 shows "(unbound)", as does any scancode without an SDL name.
    const char *name = code >= 1 ? SDL_GetScancodeName((SDL_Scancode)code) : nullptr;
    std::snprintf(out, size, "%s", name && *name ? name : tr("(unbound)"));
}

void assist_card(LauncherModel *m, const LauncherTheme &th)
{
    if (begin_card("cfg_assist_binds")) {
        text_in(th.link, tr(m->assist_tools_offered ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
        ImGui::SameLine();
        text_in(th.text_dim,
                tr(m->assist_tools_offered ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
        // For every profile other than "psx" the controller column is always shown.
        const bool pad_col = assist_pad_column_available(m);
        const bool psx = profile_is(m, "psx");
        if (ImGui::BeginTable("controller_assist_binds", pad_col ? 3 : 2,
                              ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
            ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
            if (pad_col)
                ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
            ImGui::TableHeadersRow();
            // The count is clamped to the arrays' size.
            const int n = std::min<int32_t>(m->assist_action_count, kLauncherAssistActions);
            for (int row = 0; row < n; row++) {
                ImGui::PushID(row);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(m->assist_labels[row] ? tr(m->assist_labels[row]) : "");
                ImGui::TableNextColumn();
                // on_row: this row is the one an assist capture is listening on.
                const bool on_row = m->capture_active && m->capture_assist && m->capture_row == row;
                char label[128];
                if (on_row && !m->capture_pad)
                    std::snprintf(label, sizeof label, "%s", tr("[ key... ]"));
                else
                    key_name(m->settings.assist_keys[row], label, sizeof label);
                if (text_button(label, "key", ImVec2(-FLT_MIN, 0)))
                    launcher_model_begin_assist_capture(m, row, false);
                if (pad_col) {
                    ImGui::TableNextColumn();
                    if (on_row && m->capture_pad) {
                        std::snprintf(label, sizeof label, "%s", tr("[ button... ]"));
                    } else {
                        const uint32_t code = m->settings.assist_pads[row];
                        char text[96];
                        settings_pad_label((int)code, text, sizeof text);
                        // For "psx", single-input codes 1 to 999 are shown with "select + ". Chord
                        // codes of 1000 and up are shown as they are.
                        if (psx && code >= 1 && code <= 999)
                            std::snprintf(label, sizeof label, "select + %s", text);
                        else
                            std::snprintf(label, sizeof label, "%s", text);
                    }
                    if (text_button(label, "pad", ImVec2(-FLT_MIN, 0)))
                        launcher_model_begin_assist_capture(m, row, true);
                }
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        if (pad_col)
            draw_assist_pad_chord_hint(m, th);
        else
            text_in(th.text_dim, tr(m->settings.player_source[0] == kLauncherSourceGamepad
                                        ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                        : "Controller shortcuts hidden: set Player 1's input source to a gamepad."));
        if (m->capture_active && m->capture_assist)
            text_in(th.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
    }
    ImGui::EndChild();
}

}  // namespace

// ---- shared pieces ----

void settings_pad_label(int code, char *out, size_t size)
{
    // A null buffer or size 0 writes nothing.
    if (!out || size == 0)
        return;
    char text[96];
    // Ranges: 0 or less is unbound; 1 to 99 is button code - 1 (code 1 is button 0); 100 to 999 is
    // an axis with its sign; 1000 and up is a chord mask.
    if (code <= 0) {
        std::snprintf(text, sizeof text, "%s", tr("(unbound)"));
    } else if (code < 100) {
        std::snprintf(text, sizeof text, "%s", settings_pad_button_label(code - 1));
    } else if (code < 1000) {
        // Example: 103 gives axis 103 / 2 - 50 = 1, and the low bit set gives "+".
        const char *axis = SDL_GetGamepadStringForAxis((SDL_GamepadAxis)(code / 2 - 50));
        std::snprintf(text, sizeof text, "%s%s", axis && *axis ? axis : "axis", (code & 1) ? "+" : "-");
    } else {
        // Example: 1017 leaves bits 0 and 4, two button names joined by " + ".
        const uint32_t bits = (uint32_t)(code - 1000);
        text[0] = 0;
        size_t len = 0;
        for (int b = 0; b < 32; b++) {
            if (!(bits & (1u << b)))
                continue;
            int w =
                std::snprintf(text + len, sizeof text - len, "%s%s", len ? " + " : "", settings_pad_button_label(b));
            // snprintf returns the length it wanted. When that reaches the room left, the text
            // stays truncated and terminated, and the loop stops.
            if (w < 0 || (size_t)w >= sizeof text - len) {
                len = sizeof text - 1;
                break;
            }
            len += (size_t)w;
        }
        // Example: code 1000 has no bits set and shows "(unbound)".
        if (len == 0)
            std::snprintf(text, sizeof text, "%s", tr("(unbound)"));
    }
    std::snprintf(out, size, "%s", text);
}

bool assist_pad_column_available(const LauncherModel *m)
{
    // True when there is no model, no profile, or a profile other than "psx".
    if (!m || !m->profile || !profile_is(m, "psx"))
        return true;
    // For "psx", the column needs player 1 on a gamepad source with that pad found among the
    // polled pads.
    return m->settings.player_source[0] == kLauncherSourceGamepad && player_pad(m, 0) != nullptr;
}

void draw_assist_pad_chord_hint(const LauncherModel *m, const LauncherTheme &th)
{
    // The hint shows once, for "psx" only, when any assist pad holds a code from 1 to 999.
    if (!profile_is(m, "psx"))
        return;
    const int n = std::min<int32_t>(m->assist_action_count, kLauncherAssistActions);
    for (int i = 0; i < n; i++) {
        if (m->settings.assist_pads[i] >= 1 && m->settings.assist_pads[i] <= 999) {
            text_in(th.text_dim, tr("Single-button shortcuts fire with Select held; capture two buttons together "
                                    "for a chord without Select."));
            return;
        }
    }
}

float gyro_output(float rate, float sensitivity)
{
    // Example: rate 1.0 at sensitivity 2 gives -256. Rate 10 at sensitivity 4 gives -5120, clamped
    // to -1536. The sign is inverted.
    return std::clamp(-128.0f * rate * sensitivity, -1536.0f, 1536.0f);
}

int32_t deadzone_slider_max(int32_t stored)
{
    // Example: a stored 30 gives 50 and a stored 80 gives 100.
    return stored > 50 ? 100 : 50;
}

void ui_set_controller_profile_ops(const ControllerProfileOps *ops)
{
    s_ops = ops ? *ops : kBindingLayerOps;
}

void controller_config_forget_run_state()
{
    // Closes any rename dialog and hides the saved message; the buffers keep their text.
    s_snes_rename_open = false;
    s_n64_rename_open = false;
    s_rename_open = false;
    s_n64_saved_until = 0.0;
}

const ControllerProfileOps &ui_controller_profile_ops()
{
    return s_ops;
}

// ---- the page ----

void draw_controller_config_view(LauncherModel *m, const LauncherTheme &th)
{
    if (!m)
        return;
    // A config_player out of range is drawn as the nearest valid player.
    const int p = std::clamp<int32_t>(m->config_player, 0, kLauncherMaxPlayers - 1);
    // Pad names are loaded only for "psx" on a gamepad with a GUID but no name yet.
    if (profile_is(m, "psx") && m->settings.player_source[p] == kLauncherSourceGamepad &&
        m->settings.player_guid[p][0] && !m->pad_name[p][0])
        launcher_binds_hydrate_psx_pad_names(m);

    source_card(m, th, p);
    // The pak card shows only for players below the pak port count.
    if (p < launcher_model_pak_ports(m))
        pak_card(m, th, p);
    // The mouse card shows only when the mouse is offered and this player uses the keyboard.
    if (m->mouse_offered && m->settings.player_source[p] == kLauncherSourceKeyboard)
        mouse_card(m, th);
    if (p == 0 && m->gyro_offered)
        motion_card(m, th);
    if (p == 0 && camera_feature_enabled(m))
        camera_card(m, th);
    // Hidden bindings also hide the zapper and assist cards that follow.
    if (m->bindings_hidden)
        return;
    warn_note(launcher_model_entry_note(m, kEntryBinding), th);
    draw_binding_card(m, th);
    if (m->zapper_offered)
        zapper_card(m, th);
    // The assist card needs both a nonzero action count and label storage.
    if (m->assist_action_count > 0 && m->assist_labels)
        assist_card(m, th);
}

void panel_controller_config_draw(LauncherModel *model, const LauncherTheme *theme)
{
    // A null theme draws nothing.
    if (theme)
        draw_controller_config_view(model, *theme);
}
