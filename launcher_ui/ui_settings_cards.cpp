// Four small cards of the launcher's pages: input options (multitap, stylus), the hotkey bindings, the
// online identity and the solar sensor. Each is a bordered child of the column's width that grows with
// its content, opened by a tracked heading. Hotkey captures started here are answered by the main loop.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/ui_key_conflicts.h"
#include "launcher_ui/ui_panels.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"

namespace {

// Draws four bordered cards for the launcher's pages. Each draw function opens its card with
// begin_card, which starts an auto-height child and prints the translated heading only when the
// child is visible. EndChild is then called whether or not the child was visible, as ImGui
// requires after every BeginChild. Check boxes and sliders change state only through the model's
// setter and toggle functions; the player-name field is the one exception and edits the settings
// buffer directly. The solar card's two text rows share edit_row, with a file-scope draft buffer
// and editing flag per row, so an edit lasts across frames until Save, Enter or Cancel.
char s_zip_buf[16];
// Switches the postal-code row between its read view and its input field. The draft is refilled
// from the stored value each time Edit is pressed.
bool s_zip_editing = false;
// Draft of the country row. InputText is given sizeof this buffer, so typing stops at 7 bytes plus
// the terminator.
char s_cc_buf[8];
bool s_cc_editing = false;

// Applies to the item drawn just before the call. The normal hover delay keeps tips from flashing
// while the pointer passes over, and the 320-px wrap keeps long tips narrow.
void delayed_tip(const char *text)
{
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal))
        return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(320.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// Width 0 takes the column's width and AutoResizeY lets the height follow the content. Returns
// whether the body should be drawn, and the caller must call EndChild in either case.
bool begin_card(const char *id, const char *heading)
{
    bool visible = ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    if (visible)
        eyebrow_tracked(tr(heading));
    return visible;
}

// One check box mirroring the model; a click that differs from the model's state toggles it.
void model_check(const char *label, bool on, void (*toggle)(LauncherModel *), LauncherModel *m)
{
    bool v = on;
    // Works on a copy so ImGui never writes the model's state itself. The v != on test makes the
    // toggle run only on a real change.
    if (ImGui::Checkbox(tr(label), &v) && v != on)
        toggle(m);
}

// A postal-code or country row of the solar card.
struct EditRow {
    const char *label;
    const char *input_id;
    // Draft edited by InputText; size is its capacity in bytes, terminator included.
    char *buf;
    size_t size;
    // Lives outside the struct because the struct is rebuilt on every frame, while edit mode must
    // persist between frames.
    bool *editing;
    // Saved value shown in the read view and copied into buf when Edit is pressed.
    const char *stored;
    const char *empty_text;
    float min_width;
    // The second row passes captions with a ##cc suffix so that its buttons get IDs distinct from
    // the first row's buttons of the same caption.
    const char *save_id;
    const char *cancel_id;
    const char *edit_id;
    // Called with the draft only when the edit is confirmed by Enter or Save.
    void (*store)(LauncherModel *, const char *);
};

// Draws the label, then either the input field with Save and Cancel or the stored value with a
// right-aligned Edit button. Because Edit seeds the draft from stored, Cancel leaves the model
// untouched and the next Edit starts again from the saved value.
void edit_row(LauncherModel *m, const LauncherTheme *theme, const EditRow &r)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ui_color(theme->text_dim), "%s", tr(r.label));
    ImGui::SameLine(0, theme->pad);
    if (*r.editing) {
        // Reserves room for two 78-px buttons (156) and two gaps, but never goes below min_width.
        // With 400 px free and gap 8 the field gets 400 - 156 - 16 = 228 px; with 200 px free the
        // postal code gets max(80, 12) = 80.
        float w = std::max(r.min_width, ImGui::GetContentRegionAvail().x - 156.0f - 2.0f * theme->gap);
        ImGui::SetNextItemWidth(w);
        // EnterReturnsTrue makes Enter act like Save, and ordinary typing returns false.
        bool enter = ImGui::InputText(r.input_id, r.buf, r.size, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine(0, theme->gap);
        bool save = ImGui::Button(tr(r.save_id), ImVec2(78, 28));
        ImGui::SameLine(0, theme->gap);
        bool cancel = ImGui::Button(tr(r.cancel_id), ImVec2(78, 28));
        // Enter or Save stores the draft and leaves edit mode. Cancel only leaves edit mode and
        // drops the draft.
        if (enter || save) {
            r.store(m, r.buf);
            *r.editing = false;
        } else if (cancel) {
            *r.editing = false;
        }
        // Returns early so the read view is not drawn as well in an editing frame.
        return;
    }
    // An empty stored value shows the dimmed, translated placeholder instead.
    if (r.stored[0])
        ImGui::TextUnformatted(r.stored);
    else
        ImGui::TextColored(ui_color(theme->text_dim), "%s", tr(r.empty_text));
    ImGui::SameLine(0, 0);
    // Pushes the 78-px Edit button to the right edge, keeping at least gap_small after the text
    // when the row is narrow.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(theme->gap_small, ImGui::GetContentRegionAvail().x - 78.0f));
    if (ImGui::Button(tr(r.edit_id), ImVec2(78, 28))) {
        // snprintf truncates a stored value longer than the draft and always terminates it.
        std::snprintf(r.buf, r.size, "%s", r.stored);
        *r.editing = true;
    }
}

// Moves the cursor so that the next width pixels end at the content region's right edge, with at
// least theme->gap after the previous item.
void right_aligned(float width, const LauncherTheme *theme)
{
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(theme->gap, ImGui::GetContentRegionAvail().x - width));
}

}  // namespace

// Each option is drawn only when the model reports it available. With none available, the card
// shows only its heading.
void panel_input_draw(LauncherModel *m, const LauncherTheme *theme)
{
    if (begin_card("input", "INPUT")) {
        bool first = true;
        // Adds spacing between options but none before the first option drawn, whichever options
        // are present.
        auto gap = [&] {
            if (!first)
                ImGui::Dummy(ImVec2(0, theme->gap));
            first = false;
        };
        if (launcher_model_multitap_available(m)) {
            gap();
            model_check("Multitap", launcher_model_multitap_enabled(m), launcher_model_toggle_multitap, m);
            // Attaches to the multitap check box just drawn.
            delayed_tip(tr("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native "
                           "controller ports. Netplay lobbies with 3 or more players always use multitap."));
        }
        if (launcher_model_multitap_analog_available(m)) {
            gap();
            model_check("Multitap analog (hack)", launcher_model_multitap_analog_enabled(m),
                        launcher_model_toggle_multitap_analog, m);
            delayed_tip(tr("Allow DualShock sticks on multitap tap seats (not faithful \xe2\x80\x94 many titles "
                           "expect digital taps). Saved to game.toml / settings. Netplay hosts can enforce this "
                           "for the lobby."));
        }
        if (launcher_model_virtual_stylus_available(m)) {
            gap();
            model_check("Virtual Stylus", launcher_model_virtual_stylus_enabled(m),
                        launcher_model_toggle_virtual_stylus, m);
        }
    }
    ImGui::EndChild();
}

// Lists only the hotkeys whose bit is set in shown_hotkey_mask, in index order, as a name and a
// button per cell, followed by any save error from the model.
void panel_hotkeys_draw(LauncherModel *m, const LauncherTheme *theme)
{
    if (begin_card("hotkeys", "HOTKEYS")) {
        warn_note(launcher_model_entry_note(m, kEntryHotkey), *theme);
        const uint32_t mask = shown_hotkey_mask(m);
        float widest = 0.0f;
        // The widest translated name among the shown hotkeys sets where every button starts, so
        // buttons line up across rows and columns.
        for (int32_t i = 0; i < kLauncherHotkeyCount; ++i)
            if (mask & (1u << i))
                widest = std::max(widest, ImGui::CalcTextSize(tr(launcher_hotkey_name(i))).x);
        // One column per 280 px of width, clamped to 1..3. For example, 700 px gives 2 columns,
        // 1000 px gives 3 and a 200-px card still gets 1.
        const int32_t columns = std::clamp(static_cast<int32_t>(ImGui::GetContentRegionAvail().x / 280.0f), 1, 3);
        if (ImGui::BeginTable("hk", columns)) {
            for (int32_t i = 0; i < kLauncherHotkeyCount; ++i) {
                if (!(mask & (1u << i)))
                    continue;
                ImGui::TableNextColumn();
                // Keeps buttons with the same caption, such as several unbound ones, distinct in
                // ImGui's ID stack.
                ImGui::PushID(i);
                const float start = ImGui::GetCursorPosX();
                ImGui::AlignTextToFramePadding();
                ImGui::TextColored(ui_color(theme->text_dim), "%s", tr(launcher_hotkey_name(i)));
                ImGui::SameLine(0, 0);
                // Starts the button 16 px past the widest name, measured from the cell's start.
                ImGui::SetCursorPosX(start + widest + 16.0f);
                // Only the hotkey whose index is being captured shows the prompt caption.
                const bool listening = m->hk_capture_active && m->hk_capture_index == i;
                const char *caption = listening ? tr("[ press... ]")
                                      : m->hotkey_labels[i][0] ? m->hotkey_labels[i]
                                                               : tr("(unbound)");
                // A hotkey made of pad keys takes them from the pad in the game: warn colour and why.
                const std::string conflict = listening ? std::string() : hotkey_conflict(m, i);
                if (listening)
                    ImGui::PushStyleColor(ImGuiCol_Button, ui_color(theme->accent));
                if (!conflict.empty())
                    ImGui::PushStyleColor(ImGuiCol_Text, ui_color(theme->warn));
                // Starts a capture for this index; the label changes only once the model records a
                // key.
                if (ImGui::Button(caption, ImVec2(130, 0)))
                    launcher_model_begin_hk_capture(m, i);
                // At most one colour was pushed, because conflict is always empty while listening,
                // so one pop balances the stack.
                if (listening || !conflict.empty())
                    ImGui::PopStyleColor();
                // Still refers to the button, since popping a style colour adds no item.
                if (!conflict.empty() && ImGui::IsItemHovered())
                    ImGui::SetTooltip("%s", conflict.c_str());
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        // The model's save error stays on screen below the table for as long as the model keeps it
        // set.
        if (m->hotkey_save_error[0]) {
            ImGui::PushStyleColor(ImGuiCol_Text, ui_color(theme->warn));
            ImGui::TextWrapped("%s", m->hotkey_save_error);
            ImGui::PopStyleColor();
        }
    }
    ImGui::EndChild();
}

// The player name is edited in place in the model's settings buffer, bounded by that buffer's
// size; no model function is called here.
void panel_identity_draw(LauncherModel *m, const LauncherTheme *theme)
{
    if (begin_card("identity", "ONLINE")) {
        ImGui::TextUnformatted(tr("Player name"));
        // -FLT_MIN stretches the field to the card's right edge.
        ImGui::SetNextItemWidth(-FLT_MIN);
        ImGui::InputTextWithHint("##identity_name", tr("console default"), m->settings.identity_name,
                                 sizeof(m->settings.identity_name));
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s",
                              tr("The name other players see online (the console nickname). Leave empty for the "
                                 "default."));
        // The note is optional; a null or empty note draws nothing and adds no spacing.
        if (m->identity_note && *m->identity_note) {
            ImGui::Dummy(ImVec2(0, 4));
            ImGui::PushStyleColor(ImGuiCol_Text, ui_color(theme->text_dim));
            ImGui::TextWrapped("%s", m->identity_note);
            ImGui::PopStyleColor();
        }
    }
    ImGui::EndChild();
}

// Two buttons choose source 0 (live) or 1 (fixed), and the current one carries the check mark.
// Fixed shows a level slider; live shows postal code, country and the full-sun slider.
void panel_solar_draw(LauncherModel *m, const LauncherTheme *theme)
{
    if (begin_card("solar", "SOLAR SENSOR")) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(ui_color(theme->text_dim), "%s", tr("Light source"));
        // Reserves the width of the two 96-px buttons plus the gap between them.
        right_aligned(192.0f + theme->gap, theme);
        // Any source other than 0 is drawn as fixed.
        const bool live = m->settings.solar_source == 0;
        if (ImGui::Button(live ? tr("Live \xe2\x9c\x93") : tr("Live"), ImVec2(96, 28)))
            launcher_model_set_solar_source(m, 0);
        delayed_tip(tr("Read the current sunlight where you are."));
        ImGui::SameLine(0, theme->gap);
        if (ImGui::Button(!live ? tr("Fixed \xe2\x9c\x93") : tr("Fixed"), ImVec2(96, 28)))
            launcher_model_set_solar_source(m, 1);
        delayed_tip(tr("Hold a chosen level. Makes no network request."));
        ImGui::Dummy(ImVec2(0, 4));
        if (!live) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(ui_color(theme->text_dim), "%s", tr("Level"));
            right_aligned(200.0f, theme);
            // The slider edits a copy, and the model setter runs only in a frame where the slider
            // reports a change. The range 0..8 matches the "/ 8" format.
            int32_t level = m->settings.solar_manual_step;
            ImGui::SetNextItemWidth(200);
            if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8"))
                launcher_model_set_solar_manual_step(m, level);
        } else {
            // Uses the file-scope postal-code draft and flag. The placeholder is shown, dimmed,
            // when no code is stored.
            edit_row(m, theme,
                     {"Postal code", "##solarzip", s_zip_buf, sizeof(s_zip_buf), &s_zip_editing,
                      m->settings.solar_zip, "(not set \xe2\x80\x94 sensor stays dark)", 80.0f, "Save", "Cancel",
                      "Edit", launcher_model_set_solar_zip});
            ImGui::Dummy(ImVec2(0, 4));
            // Shown with the country draft; when no country is stored, the translated "us"
            // placeholder is drawn dimmed.
            edit_row(m, theme,
                     {"Country", "##solarcc", s_cc_buf, sizeof(s_cc_buf), &s_cc_editing, m->settings.solar_country,
                      "us", 60.0f, "Save##cc", "Cancel##cc", "Edit##cc", launcher_model_set_solar_country});
            ImGui::Dummy(ImVec2(0, 4));
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(ui_color(theme->text_dim), "%s", tr("Full sun"));
            right_aligned(200.0f, theme);
            // A stored value below 1 is shown as 900. The model receives a value only after the
            // user moves the slider, always within 300..1200.
            int32_t full = m->settings.solar_full_sun < 1 ? 900 : m->settings.solar_full_sun;
            ImGui::SetNextItemWidth(200);
            if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xc2\xb2"))
                launcher_model_set_solar_full_sun(m, full);
            delayed_tip(tr("Irradiance that reads as a full gauge. Lower it in winter or at high latitude."));
        }
    }
    ImGui::EndChild();
}
