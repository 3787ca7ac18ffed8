// The launcher's footer strip and PLAY's launch decision.
#include "launcher_ui/ui_footer.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_bios.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/ui_commit.h"
#include "launcher_ui/ui_netplay_funcs.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"

namespace {

// The values of model->view this file tests; the NETPLAY button also appears for any view up to 2.
constexpr int32_t kViewDashboard = 0;
constexpr int32_t kViewSettings = 1;
constexpr int32_t kViewBrowser = 3;
constexpr int32_t kViewMods = 4;
constexpr int32_t kViewLobby = 7;
constexpr int32_t kViewNetplayMode = 8;

// A null or empty text falls back, so a reported error is never blank.
void copy_or(char *out, size_t size, const char *text, const char *fallback)
{
    lm_copy_text(out, size, (text && *text) ? text : fallback);
}

void error_report(LauncherModel *model, LauncherModCommitJob *job)
{
    // The check's error is preferred over the job's own, and the mods view is opened to show it.
    lm_copy_text(model->mod_error, sizeof(model->mod_error), job->check_error[0] ? job->check_error : job->error);
    launcher_model_set_view(model, kViewMods);
}

void play(LauncherModel *model)
{
    // Clears any earlier mod error; action 1 is the launch request, where QUIT GAME sets 2.
    model->mod_error[0] = '\0';
    model->action = 1;
}

// The focus shortcut: the gamepad's right face button, its Start button or Backspace moves the keyboard
// focus to the next footer button while nothing else takes the input.
void focus_shortcut()
{
    ImGuiIO &io = ImGui::GetIO();
    // Nothing happens while a text field, an active widget or any popup holds the input, so
    // Backspace still edits text.
    if (io.WantTextInput || ImGui::IsAnyItemActive() ||
        ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        return;
    if (ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false) ||
        ImGui::IsKeyPressed(ImGuiKey_Backspace, false)) {
        // This focuses the next item submitted, which is why draw_footer calls this just before
        // drawing the footer buttons.
        ImGui::SetKeyboardFocusHere();
        // A key moved the focus: show where it went, as any other keyboard navigation does.
        ImGui::SetNavCursorVisible(true);
    }
}

}  // namespace

void footer_disabled_reason(const LauncherModel *m, char *out, size_t out_size)
{
    const char *media = m->media_word ? m->media_word : "ROM";
    // The first matching cause wins: BIOS label, then BIOS validity, game file, disc check,
    // running job, and otherwise the generic game-file message.
    if (m->bios_label && *m->bios_label && launcher_model_bios_missing(m)) {
        std::snprintf(out, out_size, tr("Select the %s first"), m->bios_label);
    } else if (m->uses_bios && !m->bios_ok) {
        std::snprintf(out, out_size, "%s", tr("Select a valid BIOS first (or Use OpenBIOS when this build allows it)."));
    } else if (!m->has_game_file || std::strcmp(m->game_size_label, "--") == 0) {
        std::snprintf(out, out_size, tr("Select a valid %s first"), media);
    } else if (m->profile && m->profile->disc_media && (m->disc_check.verdict == 0 || m->disc_check.verdict == 3)) {
        std::snprintf(out, out_size, tr("Select a verified %s first"), media);
    } else if (m->job_running) {
        std::snprintf(out, out_size, "%s", tr("Wait for the current setup job to finish"));
    } else {
        std::snprintf(out, out_size, tr("Select a valid %s first"), media);
    }
}

void footer_launch_decision(LauncherModel *model)
{
    // While a commit is already running on the shared job, PLAY does nothing until it ends.
    LauncherModCommitJob *job = s_launch_commit;
    if (job && job->running)
        return;
    // Outside the window loop there is no job to hand a commit to: the commit then runs on this thread.
    LauncherModCommitJob local;
    const bool have_job = job != nullptr;
    if (!have_job)
        job = &local;
    // Errors left over from the last attempt are cleared before this attempt reports any.
    job->check_failed = false;
    job->check_error[0] = '\0';
    const char *rom_c = launcher_model_effective_rom_path(model);
    const std::string rom = rom_c ? rom_c : "";
    const TirvoLauncherCModCallbacks *mods = model->mods;
    // Without a commit callback there is nothing to prepare, so the game launches at once.
    if (!mods || !mods->commit) {
        play(model);
        return;
    }
    // The commit runs synchronously when a game is running, when there is no async_prepare, or
    // when there is no shared job; the local job is only ever used on this path.
    if (model->game_running || !mods->async_prepare || !have_job) {
        const char *text = nullptr;
        bool ok = false;
        // A false return and an exception alike become check_error text and send the player to the
        // mods view instead of launching.
        try {
            ok = mods->commit(mods->user, rom.c_str()) != 0;
            if (!ok && mods->last_error)
                text = mods->last_error(mods->user);
            if (!ok)
                copy_or(job->check_error, sizeof(job->check_error), text, kModOperationFailed);
        } catch (const std::exception &e) {
            copy_or(job->check_error, sizeof(job->check_error), e.what(), kModOperationFailed);
        } catch (...) {
            copy_or(job->check_error, sizeof(job->check_error), "The mod preparation callback raised an exception.",
                    kModOperationFailed);
        }
        if (ok)
            play(model);
        else
            error_report(model, job);
        return;
    }
    // Without check or revision the mod state cannot be tested, so a prepare always runs, with the
    // launch set to follow it.
    if (!mods->check || !mods->revision) {
        job->launch_after_commit = true;
        ui_commit_prepare(job, mods, rom.c_str());
        return;
    }
    try {
        // The check's inputs are kept on the job, with check_valid set, before the check runs.
        uint64_t revision = mods->revision(mods->user);
        job->check_rom = rom;
        job->check_table = mods;
        job->check_revision = revision;
        job->check_valid = true;
        int32_t verdict = mods->check(mods->user, rom.c_str());
        // Verdict 1 launches at once and 0 starts a prepare that launches when done; any other
        // value reports last_error, or the fallback text.
        if (verdict == 1) {
            play(model);
            return;
        }
        if (verdict == 0) {
            job->launch_after_commit = true;
            ui_commit_prepare(job, mods, rom.c_str());
            return;
        } else {
            copy_or(job->check_error, sizeof(job->check_error), mods->last_error ? mods->last_error(mods->user) : nullptr,
                    kModOperationFailed);
        }
    } catch (const std::exception &e) {
        // check_failed is set only when a callback throws, not when the verdict is bad.
        job->check_failed = true;
        copy_or(job->check_error, sizeof(job->check_error), e.what(), kModOperationFailed);
    } catch (...) {
        job->check_failed = true;
        copy_or(job->check_error, sizeof(job->check_error), "The mod preparation callback raised an exception.",
                kModOperationFailed);
    }
    error_report(model, job);
}

void draw_footer(LauncherModel *model, const LauncherTheme &theme)
{
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 1.5f), ui_color_u32(theme.border, 0.2f),
                                ui_color_u32(theme.link, 0.7f), ui_color_u32(theme.link, 0.7f),
                                ui_color_u32(theme.border, 0.2f));
    // The row starts below the 1.5-pixel rule plus a 22.25-pixel margin.
    const float row_y = p.y + 1.5f + 22.25f;
    const int32_t view = model->view;

    if (view == kViewDashboard) {
        float box_h = ImGui::GetFrameHeight();
        // This centres the checkbox vertically in the 46-pixel button row.
        ImGui::SetCursorScreenPos(ImVec2(p.x, row_y + (46.0f - box_h) * 0.5f));
        bool skip = model->settings.skip_launcher != 0;
        if (ImGui::Checkbox(tr("Skip launcher on boot"), &skip))
            launcher_model_request_skip_toggle(model);
    } else if (view == kViewSettings && launcher_model_can_restore_defaults(model)) {
        ImGui::SetCursorScreenPos(ImVec2(p.x, row_y + 6.0f));
        if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 34)))
            launcher_model_request_restore_defaults(model);
    }

    // The lobby and the browser take their footer from the netplay table and get no PLAY button;
    // the dummy item then moves the layout past the 46-pixel row.
    if (view == kViewLobby || view == kViewBrowser) {
        if (g_launcher_ui_netplay_funcs.draw_footer)
            g_launcher_ui_netplay_funcs.draw_footer(model, &theme, view, p.x, row_y, w);
        ImGui::SetCursorScreenPos(ImVec2(p.x, row_y + 46.0f));
        ImGui::Dummy(ImVec2(0, 0));
        return;
    }

    focus_shortcut();
    // PLAY is 210 wide and flush right; QUIT GAME or NETPLAY, 170 wide, sits 182 to its left,
    // which leaves a 12-pixel gap.
    const float x = p.x + w - 210.0f;
    if (model->game_running) {
        ImGui::SetCursorScreenPos(ImVec2(x - 182.0f, row_y));
        if (ImGui::Button(tr("QUIT GAME"), ImVec2(170, 46)))
            model->action = 2;
    } else if (model->netplay_on && view <= 2) {
        ImGui::SetCursorScreenPos(ImVec2(x - 182.0f, row_y));
        if (ImGui::Button(tr("NETPLAY"), ImVec2(170, 46)))
            launcher_model_set_view(model, kViewNetplayMode);
    }
    // The netplay mode view shows no PLAY button.
    if (view == kViewNetplayMode)
        return;

    const bool blocks = launcher_model_bios_blocks_play(model);
    // The button also stays enabled while the BIOS blocks play, so that pressing it opens the BIOS
    // prompt instead of doing nothing.
    const bool enabled = launcher_model_can_launch(model) || blocks;
    ImGui::SetCursorScreenPos(ImVec2(x, row_y));
    bool pressed = neon_cta("##play", tr(model->game_running ? "RESUME" : "PLAY"), ImVec2(210, 46), enabled, true);
    // A game file deleted while the launcher was open launches nothing: the card says it is missing.
    if (pressed && launcher_model_confirm_game_file(model)) {
        if (blocks) {
            launcher_model_bios_play_prompt(model);
        } else if (!launcher_model_prepare_rom_patch(model)) {
            if (model->rom_patch_offered && model->settings.rom_patch_enabled)
                launcher_model_set_view(model, kViewMods);
        } else {
            footer_launch_decision(model);
        }
    }
    // A disabled button explains itself on hover, and a click on it asks for setup when setup is
    // offered.
    if (!enabled) {
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            char reason[256];
            footer_disabled_reason(model, reason, sizeof(reason));
            ImGui::SetTooltip("%s", reason);
            if (model->setup_offered && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
                model->setup_pending = 1;
        }
    }
    // Applied to the PLAY button, which makes it the default focus for keyboard and gamepad
    // navigation.
    ImGui::SetItemDefaultFocus();
}
