// Launcher BIOS choice and switching: a picked file is checked by the descriptor's hooks and applied,
// refused or held pending; a pending switch is confirmed (or, in the setup wizard, made provisionally)
// and then handed to the job that compiles the BIOS into the build, whose end makes it final or undoes
// it. Launcher thread only.
#include "launcher/launcher_bios.h"

#include <cstring>

#include "launcher/launcher_jobs.h"
#include "platform/platform_paths.h"

namespace {

const char *const kNotUsable = "That file is not a usable BIOS.";
const char *const kNotCompiledIn =
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";

// Clears the marks of a pending or provisional switch.
void clear_switch(LauncherModel *m)
{
    m->pending_bios_path[0] = 0;
    m->bios_switched = 0;
    m->previous_bios_path[0] = 0;
}

// The BIOS becomes `value` for good: checked and remembered.
void apply_bios(LauncherModel *m, const char *value)
{
    lm_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, value);
    clear_switch(m);
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// Asks the descriptor's hooks about `path`; false when there is no hook to ask. A hook that did not run
// reads as a file that is not usable and, when one was named, may still be compiled in.
bool check_candidate(const LauncherModel *m, const char *path, BiosCheck *check)
{
    *check = {};
    int32_t ran = 0;
    if (m->bios_check_hook)
        ran = m->bios_check_hook(m->bios_check_user, path, m->has_game_file ? m->game_path : "", check);
    else if (m->bios_probe_hook)
        ran = m->bios_probe_hook(path, check);
    else
        return false;
    if (!ran) {
        *check = {};
        lm_copy_text(check->message, sizeof check->message, "BIOS verification failed.");
        check->needs_rebuild = path[0] ? 1 : 0;
    }
    check->message[sizeof check->message - 1] = 0;
    return true;
}

// Both name the free replacement BIOS, or both name the same file.
bool same_choice(const char *candidate, const char *chosen)
{
    if (!candidate[0] || !chosen[0])
        return !candidate[0] && !chosen[0];
    char chosen_full[kLauncherPathSize];
    lm_full_path(chosen, chosen_full, sizeof chosen_full);
    return std::strcmp(candidate, chosen_full) == 0;
}

// A file that must be compiled in: waits for the confirmation, or inside the wizard is switched to
// provisionally, keeping the choice from before the first such switch.
void hold_pending(LauncherModel *m, const char *candidate, const BiosCheck &check)
{
    lm_copy_text(m->pending_bios_path, sizeof m->pending_bios_path, candidate);
    lm_copy_text(m->bios_status_text, sizeof m->bios_status_text, check.message[0] ? check.message : kNotCompiledIn);
    if (!m->setup_pending) {
        m->bios_confirm_pending = 1;
        return;
    }
    if (!m->bios_switched)
        lm_copy_text(m->previous_bios_path, sizeof m->previous_bios_path, m->settings.bios_path);
    lm_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, candidate);
    m->bios_switched = 1;
    char before[sizeof m->bios_status_text];
    lm_copy_text(before, sizeof before, m->bios_status_text);
    launcher_model_refresh_bios_status(m);
    if (!m->bios_status_text[0])
        lm_copy_text(m->bios_status_text, sizeof m->bios_status_text, before);
}

bool regen_preconditions(const LauncherModel *m)
{
    return m && m->setup_offered && m->uses_bios && m->settings.bios_path[0] && m->bios_needs_rebuild;
}

// The build tools are missing (their own check is asked first; a yes marks them installed).
bool toolchain_missing(LauncherModel *m)
{
    if (!m->toolchain_offered || m->toolchain_installed)
        return false;
    if (m->toolchain_ready_hook && m->toolchain_ready_hook()) {
        m->toolchain_installed = 1;
        return false;
    }
    return true;
}

// Hands a provisional switch (or the chosen BIOS, unchanged) to the job that compiles it into the build.
// The job's end makes the switch final or undoes it; so does a job that cannot start.
void complete_switch(LauncherModel *m)
{
    if (!m->setup_offered) {
        // A BIOS that must be compiled in cannot be kept in a build without the setup jobs.
        lm_bios_switch_undo(m);
        m->bios_switch_reopen = 0;
        return;
    }
    m->setup_pending = 0;
    m->bios_confirm_pending = 0;
    m->bios_play_prompt = 0;
    if (m->bios_prepare_hook && m->settings.bios_path[0]) {
        launcher_model_begin_bios_prepare(m);
        if (!m->job_running)
            lm_bios_switch_undo(m);
        return;
    }
    if (toolchain_missing(m)) {
        if (m->bios_switch_reopen || m->prepare_required) {
            m->setup_pending = 1;
            m->setup_page = 0;
            m->bios_switch_reopen = 0;
        } else {
            lm_bios_switch_undo(m);
        }
        return;
    }
    if (m->has_game_file && m->game_path[0] && (m->disc_prepare_hook || m->disc_prepare_progress_hook)) {
        // The disc-prepare start persists the sidecars with the switched BIOS.
        char game[kLauncherPathSize];
        lm_copy_text(game, sizeof game, m->game_path);
        launcher_model_start_prepare_disc(m, game);
        if (!m->job_running)
            lm_bios_switch_undo(m);
        return;
    }
    lm_bios_switch_undo(m);
    m->setup_pending = 1;
    m->setup_page = 1;
    m->bios_switch_reopen = 0;
}

}  // namespace

void lm_full_path(const char *path, char *out, size_t capacity)
{
    if (!out || capacity == 0)
        return;
    if (!path || !path[0]) {
        out[0] = 0;
        return;
    }
    char full[kLauncherPathSize];
    const size_t length = platform_full_path(path, full, sizeof full);
    lm_copy_text(out, capacity, length > 0 ? full : path);
}

bool lm_bios_switch_keep(LauncherModel *model)
{
    if (!model || !model->bios_switched)
        return false;
    clear_switch(model);
    return true;
}

void lm_bios_switch_undo(LauncherModel *model)
{
    if (!model || !model->bios_switched)
        return;
    char previous[kLauncherPathSize];
    lm_copy_text(previous, sizeof previous, model->previous_bios_path);
    apply_bios(model, previous);
}

void launcher_model_set_bios_path(LauncherModel *model, const char *path)
{
    if (!model)
        return;
    char full[kLauncherPathSize];
    lm_full_path(path, full, sizeof full);
    apply_bios(model, full);
}

void launcher_model_request_bios_path(LauncherModel *model, const char *path)
{
    if (!model)
        return;
    LauncherModel *m = model;
    char candidate[kLauncherPathSize];
    lm_full_path(path, candidate, sizeof candidate);
    if (same_choice(candidate, m->settings.bios_path))
        return;
    BiosCheck check;
    if (!check_candidate(m, candidate, &check) || !candidate[0]) {
        apply_bios(m, candidate);
        return;
    }
    if (!check.usable && !check.needs_rebuild) {
        lm_copy_text(m->bios_status_text, sizeof m->bios_status_text, check.message[0] ? check.message : kNotUsable);
        m->bios_pick_error = 1;
        return;
    }
    if (!check.needs_rebuild) {
        apply_bios(m, candidate);
        return;
    }
    hold_pending(m, candidate, check);
}

void launcher_model_bios_confirm_accept(LauncherModel *model)
{
    if (!model || model->job_running)
        return;
    LauncherModel *m = model;
    m->bios_confirm_pending = 0;
    // A switch already provisional keeps the choice from before it, so undoing restores that one.
    if (!m->bios_switched)
        lm_copy_text(m->previous_bios_path, sizeof m->previous_bios_path, m->settings.bios_path);
    lm_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, m->pending_bios_path);
    m->bios_switched = 1;
    launcher_model_refresh_bios_status(m);
    complete_switch(m);
}

void launcher_model_bios_confirm_cancel(LauncherModel *model)
{
    if (!model)
        return;
    model->bios_confirm_pending = 0;
    model->pending_bios_path[0] = 0;
    if (model->bios_switch_reopen) {
        model->bios_switch_reopen = 0;
        model->setup_pending = 1;
    }
    launcher_model_refresh_bios_status(model);
}

void launcher_model_bios_play_prompt(LauncherModel *model)
{
    if (model)
        model->bios_play_prompt = 1;
}

void launcher_model_bios_play_cancel(LauncherModel *model)
{
    if (model)
        model->bios_play_prompt = 0;
}

void launcher_model_bios_play_use_openbios(LauncherModel *model)
{
    if (!model)
        return;
    model->bios_play_prompt = 0;
    launcher_model_request_bios_path(model, "");
}

void launcher_model_bios_play_generate(LauncherModel *model)
{
    if (!model || model->job_running)
        return;
    model->bios_play_prompt = 0;
    complete_switch(model);
}

const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *model)
{
    if (!regen_preconditions(model))
        return nullptr;
    const LauncherModel *m = model;
    if (m->job_running)
        return "Wait for the current job to finish";
    if (m->bios_prepare_hook)
        return nullptr;
    if (!m->disc_prepare_hook && !m->disc_prepare_progress_hook)
        return "Generate is unavailable (project/SDK not found)";
    if (!m->has_game_file || !m->game_path[0] || std::strcmp(m->game_size_label, "--") == 0)
        return "Select a disc image first";
    if (m->disc_count > 1 && launcher_model_discs_ready_count(m) != m->disc_count)
        return "Locate every disc of the set first";
    if (m->profile && m->profile->disc_media && (m->disc_check.verdict == 0 || m->disc_check.verdict == 3))
        return "Disc image not accepted";
    return nullptr;
}

bool launcher_model_can_start_bios_regen(const LauncherModel *model)
{
    return regen_preconditions(model) && !launcher_model_setup_bios_regen_blocker(model);
}

void launcher_model_setup_start_bios_regen(LauncherModel *model)
{
    if (!launcher_model_can_start_bios_regen(model))
        return;
    if (model->setup_pending)
        model->bios_switch_reopen = 1;
    if (!model->job_running)
        complete_switch(model);
}
