// The settings page's audio panel: the "AUDIO" section (sample rate unless the console's profile fixes
// it, volume, output device, high-quality SPU, MSU-1 music) and, for games with languages, the
// "LOCALIZATION" section. Every change goes through a model operation.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/ui_panels.h"
#include "launcher_ui/ui_pick.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"

namespace {

// The volume goes down or up in steps of 5 through the model, which owns the limits. The value
// sits centred in a fixed 74 px cell between the two buttons.
void volume_row(LauncherModel *m, const LauncherTheme *theme)
{
    row_label("Volume", 150, theme);
    ImGui::PushID("vol");
    if (ImGui::Button("-", ImVec2(32, 30)))
        launcher_model_volume_delta(m, -5);
    ImGui::SameLine(0, 6);
    char text[16];
    // The percent sign is passed as an argument, so 80 prints "80%" without an escaped "%%" in the
    // format.
    std::snprintf(text, sizeof(text), "%d%s", m->settings.volume, "%");
    const float cell_x = ImGui::GetCursorPosX();
    const float text_w = ImGui::CalcTextSize(text).x;
    // Centres the text in the 74 px cell: text 30 px wide starts (74 - 30) / 2 = 22 px in, and
    // text wider than the cell starts at the cell's left edge.
    ImGui::SetCursorPosX(cell_x + std::max(0.0f, (74.0f - text_w) * 0.5f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::SameLine(0, 0);
    // The "+" button sits at a fixed offset, so it does not move when the value gains or loses a
    // digit.
    ImGui::SetCursorPosX(cell_x + 74.0f + 6.0f);
    if (ImGui::Button("+", ImVec2(32, 30)))
        launcher_model_volume_delta(m, 5);
    ImGui::PopID();
}

// An empty audio_device setting means the system default. Choosing that entry passes nullptr to
// the model, and choosing any other entry passes the device's name.
void device_row(LauncherModel *m, const LauncherTheme *theme)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ui_color(theme->text_dim), "%s", tr("Output device"));
    ImGui::SameLine(0, theme->pad);
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) {
        if (ImGui::Selectable(tr("(system default)"), m->settings.audio_device[0] == '\0'))
            launcher_model_set_audio_device(m, nullptr);
        for (int32_t i = 0; i < m->audio_device_count; ++i) {
            const char *name = m->audio_devices[i];
            // Null or empty device names get no entry.
            if (!name || !*name)
                continue;
            // The index keeps entries with equal names apart in ImGui's id stack.
            ImGui::PushID(i);
            if (ImGui::Selectable(name, std::strcmp(name, m->settings.audio_device) == 0))
                launcher_model_set_audio_device(m, name);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

void msu1_row(LauncherModel *m, const LauncherTheme *theme)
{
    bool on = m->settings.msu1_on != 0;
    // The checkbox's local copy only mirrors the setting; the change itself goes through
    // launcher_model_toggle_msu1.
    if (ImGui::Checkbox(tr("Enable MSU-1 music"), &on))
        launcher_model_toggle_msu1(m);
    // The "(?)" marker and its tooltip appear only when the model has non-empty help text.
    if (m->msu1_help && *m->msu1_help) {
        ImGui::SameLine(0, 6);
        ImGui::TextColored(ui_color(theme->accent), "(?)");
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(360.0f);
            ImGui::TextUnformatted(m->msu1_help);
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
    ImGui::SameLine(0, 14);
    const char *dir = m->settings.msu1_dir[0] ? m->settings.msu1_dir : tr("(not set)");
    char elided[kLauncherPathSize + 8];
    const float avail = ImGui::GetContentRegionAvail().x;
    // The folder path is elided from the left to fit what is left after the 78 px Browse button
    // and the gap, but never below 50 px. The buffer is a few bytes larger than a full path.
    elide_left(dir, std::max(50.0f, avail - 78.0f - theme->gap), elided, sizeof(elided));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ui_color(theme->text_dim), "%s", elided);
    ImGui::SameLine(0, 0);
    // Pushes the Browse button to the right edge, keeping at least gap_small after the path.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(theme->gap_small, ImGui::GetContentRegionAvail().x - 78.0f));
    ImGui::PushID("msu1");
    // The picker reports through the callback; a null folder leaves the MSU-1 directory as it was.
    if (ImGui::Button(tr("Browse"), ImVec2(78, 30)))
        ui_pick_folder(m, tr("Select MSU-1 music folder"), [m](const char *folder) {
            if (folder)
                launcher_model_set_msu1_dir(m, folder);
        });
    ImGui::PopID();
    // Shows the model's note for the MSU-1 folder entry, if it has one, under the row.
    warn_note(launcher_model_entry_note(m, kEntryMsu1Folder), *theme);
}

}  // namespace

// The sample-rate button shows unless a profile fixes the rate; a null profile also shows it. The
// device row needs at least one listed device, and the localization section needs at least one
// language.
void draw_audio_controls(LauncherModel *m, const LauncherTheme *theme)
{
    eyebrow_tracked(tr("AUDIO"));
    if (!m->profile || !m->profile->fixed_sample_rate) {
        row_label("Sample rate", 150, theme);
        ImGui::PushID("freq");
        if (ImGui::Button(launcher_model_freq_label(m), ImVec2(150, 30)))
            launcher_model_cycle_freq(m);
        ImGui::PopID();
    }
    volume_row(m, theme);
    if (m->audio_device_count > 0 && m->audio_devices)
        device_row(m, theme);
    if (m->spu_hq_offered) {
        row_label("High-quality SPU", ImGui::GetFrameHeight(), theme);
        bool on = m->settings.spu_hq != 0;
        if (ImGui::Checkbox("##spuhq", &on))
            launcher_model_toggle_spu_hq(m);
    }
    if (m->msu1_offered)
        msu1_row(m, theme);
    if (m->language_count >= 1) {
        ImGui::Dummy(ImVec2(0, 6));
        eyebrow_tracked(tr("LOCALIZATION"));
        row_label("Language", 150, theme);
        ImGui::PushID("language");
        if (ImGui::Button(launcher_model_language_label(m), ImVec2(150, 30)))
            launcher_model_cycle_language(m);
        ImGui::PopID();
    }
}

void panel_audio_draw(LauncherModel *m, const LauncherTheme *theme)
{
    // The child grows to fit its contents when any optional row can show, or in single-column
    // layout. Otherwise it takes its region's remaining size and cannot scroll.
    const bool grows = m->spu_hq_offered || m->language_count > 0 || m->audio_device_count > 0 || !g_settings_two_col;
    bool visible = grows ? ImGui::BeginChild("audio", ImVec2(0, 0),
                                             ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY)
                         : ImGui::BeginChild("audio", ImVec2(0, 0), ImGuiChildFlags_Borders,
                                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Contents are drawn only when the child is visible, but EndChild is called either way, as
    // ImGui requires for every BeginChild.
    if (visible)
        draw_audio_controls(m, theme);
    ImGui::EndChild();
}
