// The settings page's system panel: the BIOS row with its picker, its status and Clear, or for consoles
// without a named BIOS the profile form (the GBA's required retail BIOS, the disc console's switch back to
// the bundled OpenBIOS and its FMV optimisation request). Shown only when the BIOS row applies, so never
// for this game's console. Keeps no state: it reads the model and changes it only through model operations.
#include "launcher_ui/ui_system_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_bios.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/ui_panels.h"
#include "launcher_ui/ui_setup_wizard.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"

namespace {

void hint(const char *text)
{
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled | ImGuiHoveredFlags_DelayNone))
        ImGui::SetTooltip("%s", text);
}

bool button(const char *label, ImVec2 size, bool enabled)
{
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(label, size);
    ImGui::EndDisabled();
    return pressed && enabled;
}

// "BIOS", the value cut from the left to leave room for a button `button_w` wide at the right edge (never
// narrower than 50 px), and the cursor placed for that button on the same line.
void bios_value_row(const LauncherTheme &th, const char *value, bool value_set, float button_w)
{
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ui_color(th.text_dim), "%s", tr("BIOS"));
    ImGui::SameLine(0, th.pad);
    const float width = std::max(50.0f, ImGui::GetContentRegionAvail().x - button_w - th.gap);
    char shown[512];
    elide_left(value, width, shown, sizeof shown);
    ImGui::TextColored(ui_color(value_set ? th.text : th.text_dim), "%s", shown);
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - button_w));
}

void named_form(LauncherModel *m, const LauncherTheme &th)
{
    const bool set = m->settings.bios_path[0] != 0;
    const char *value = set ? m->settings.bios_path : tr(m->bios_ok ? "Found automatically" : "Not selected");
    bios_value_row(th, value, set, 120.0f);
    if (ImGui::Button(tr("Select BIOS..."), ImVec2(120, 34))) {
        static char title[160];
        std::snprintf(title, sizeof title, tr("Select %s"), m->bios_label);
        request_bios_picker(m, title, false);
    }
    char status[320];
    if (m->bios_status_text[0])
        std::snprintf(status, sizeof status, "%s", m->bios_status_text);
    else
        std::snprintf(status, sizeof status, "%s %s", m->bios_label, tr(m->bios_ok ? "OK" : "required"));
    // Warned: a BIOS that was not found; a found one that still needs compiling into the build; and a
    // refused pick, whose reason replaces the status while the BIOS found before stays in use.
    const bool warn = !m->bios_ok || m->bios_needs_rebuild || m->bios_pick_error;
    ImGui::PushStyleColor(ImGuiCol_Text, ui_color(warn ? th.warn : th.ok));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(status);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (set) {
        if (ImGui::Button(tr("Clear"), ImVec2(0, 34)))
            launcher_model_request_bios_path(m, "");
        char text[256];
        std::snprintf(text, sizeof text,
                      tr("Forget this file and look for %s automatically (beside the game, then in bios/)."),
                      m->bios_label);
        hint(text);
    }
}

void profile_form(LauncherModel *m, const LauncherTheme &th)
{
    const char *id = m->profile ? m->profile->id : "";
    const bool gba = id && std::strcmp(id, "gba") == 0;
    const bool psx = id && std::strcmp(id, "psx") == 0;
    const bool set = m->settings.bios_path[0] != 0;
    const char *value = set ? m->settings.bios_path : tr(gba ? "Retail GBA BIOS required" : "OpenBIOS");
    bios_value_row(th, value, set, 96.0f);
    if (ImGui::Button(tr("Browse"), ImVec2(96, 34)))
        request_bios_picker(m, tr(gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file"), false);
    if (!psx && !set)
        return;
    const float indent = ImGui::CalcTextSize(tr("BIOS")).x + th.pad;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
    if (psx) {
        if (button(tr("Use OpenBIOS"), ImVec2(0, 34), set))
            launcher_model_request_bios_path(m, "");
        hint(tr(set ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."));
        if (!m->fmv_optimize_hook)
            return;
        ImGui::Dummy(ImVec2(0, 14));
        ImGui::PushStyleColor(ImGuiCol_Text, ui_color(th.text_dim));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(tr("Train this PC on the intro FMV, then rebuild with profile-guided optimization. "
                                  "Safe for rollback netplay \xE2\x80\x94 each peer may optimize independently."));
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 8));
        const bool no_game = !m->has_game_file || !m->game_path[0] || std::strcmp(m->game_size_label, "--") == 0;
        const bool enabled = !no_game && !m->job_running;
        if (button(tr("Optimize FMV Playback"), ImVec2(0, 34), enabled))
            launcher_model_request_pgo_optimize(m);
        if (enabled)
            hint(
                tr("Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing generated "
                   "C (no setup wizard)."));
        else
            hint(tr(m->job_running ? "A build job is already running." : "Select a disc image first."));
        return;
    }
    if (ImGui::Button(tr("Clear"), ImVec2(0, 34)))
        launcher_model_request_bios_path(m, "");
    hint(tr(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                : "Stop using this BIOS and go back to the one included with this build."));
}

}  // namespace

void draw_system_controls(LauncherModel *model, const LauncherTheme &theme)
{
    if (!model)
        return;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    eyebrow_tracked("SYSTEM");
    if (model->bios_label)
        named_form(model, theme);
    else
        profile_form(model, theme);
    ImGui::PopStyleVar();
}

void panel_system_draw(LauncherModel *model, const LauncherTheme *theme)
{
    if (!model || !theme)
        return;
    if (ImGui::BeginChild("system", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY))
        draw_system_controls(model, *theme);
    ImGui::EndChild();
}
