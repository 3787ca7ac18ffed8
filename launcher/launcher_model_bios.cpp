// Launcher model: the BIOS status. Checks the chosen BIOS file through the descriptor's check hooks (or,
// without them, by opening it; an empty choice means the free replacement BIOS) and answers the yes/no
// questions the launcher's panels and Play gate ask about it. Main thread only.
#include "launcher/launcher_model.h"

#include <cstring>

namespace {

// Status text for the replacement BIOS. It is used when no path is chosen and no hook runs, and
// when a hook succeeds for an empty path but gives no message.
const char *const kFreeBiosText = "Using OpenBIOS.";

// Returns fallback when text is null or an empty string. This way a descriptor can leave any
// prepare string unset or blank.
const char *text_or(const char *text, const char *fallback)
{
    return text && text[0] ? text : fallback;
}

}  // namespace

// Clears every status field before checking, so nothing from an earlier check survives.
// bios_check_hook wins over bios_probe_hook; it also gets the game path, or "" when there is no
// game file. With neither hook, an empty path counts as usable and a set path only needs to be
// readable.
void launcher_model_refresh_bios_status(LauncherModel *model)
{
    if (!model)
        return;
    LauncherModel *m = model;
    m->bios_ok = 0;
    m->bios_aux = 0;
    m->bios_needs_rebuild = 0;
    m->bios_built_in = 0;
    m->bios_pick_error = 0;
    m->bios_status_text[0] = 0;
    // A system without a BIOS reports it as fine, so no panel or gate waits on it.
    if (!m->uses_bios) {
        m->bios_ok = 1;
        return;
    }
    const char *path = m->settings.bios_path;
    BiosCheck check = {};
    int32_t ran = 0;
    if (m->bios_check_hook) {
        ran = m->bios_check_hook(m->bios_check_user, path, m->has_game_file ? m->game_path : "", &check);
    } else if (m->bios_probe_hook) {
        ran = m->bios_probe_hook(path, &check);
    } else {
        if (!path[0]) {
            m->bios_ok = 1;
            lm_copy_text(m->bios_status_text, sizeof m->bios_status_text, kFreeBiosText);
        } else if (lm_file_readable(path)) {
            m->bios_ok = 1;
        } else {
            lm_copy_text(m->bios_status_text, sizeof m->bios_status_text, "BIOS file not found.");
        }
        return;
    }
    // A hook that returns 0 leaves bios_ok at 0 with a generic failure text, and ignores whatever
    // it wrote into check.
    if (!ran) {
        lm_copy_text(m->bios_status_text, sizeof m->bios_status_text, "BIOS verification failed.");
        return;
    }
    // Forces a terminator into the hook's message before copying, in case the hook filled the
    // buffer.
    check.message[sizeof check.message - 1] = 0;
    m->bios_built_in = check.built_in ? 1 : 0;
    // A built-in BIOS counts as usable even when the hook did not mark it usable.
    m->bios_ok = check.built_in || check.usable ? 1 : 0;
    m->bios_aux = check.aux_flag ? 1 : 0;
    lm_copy_text(m->bios_status_text, sizeof m->bios_status_text, check.message);
    // A needed rebuild is only recorded for a chosen file. For an empty path, the free BIOS text
    // fills in only when the result is usable, the hook gave no message and no bios_label is set.
    if (path[0])
        m->bios_needs_rebuild = check.needs_rebuild ? 1 : 0;
    else if (!check.message[0] && m->bios_ok && !m->bios_label)
        lm_copy_text(m->bios_status_text, sizeof m->bios_status_text, kFreeBiosText);
}

// False for a built-in BIOS, so BIOS questions then do not apply.
bool launcher_model_bios_applies(const LauncherModel *model)
{
    return model && model->uses_bios && !model->bios_built_in;
}

bool launcher_model_bios_missing(const LauncherModel *model)
{
    return launcher_model_bios_applies(model) && !model->bios_ok;
}

// Play is only blocked for a loaded, readable game while no job runs. For disc media the disc
// check verdict must also be 1 or 2. An empty BIOS path never blocks. With bios_label set, only a
// needed rebuild blocks; without it, an unusable BIOS blocks too.
bool launcher_model_bios_blocks_play(const LauncherModel *model)
{
    if (!model || !model->uses_bios || model->job_running || !model->has_game_file ||
        std::strcmp(model->game_size_label, "--") == 0)
        return false;
    if (model->profile && model->profile->disc_media && model->disc_check.verdict != 1 &&
        model->disc_check.verdict != 2)
        return false;
    if (!model->settings.bios_path[0])
        return false;
    if (model->bios_label)
        return model->bios_needs_rebuild != 0;
    return model->bios_needs_rebuild || !model->bios_ok;
}

bool launcher_model_setup_needs_bios_regen(const LauncherModel *model)
{
    return model && model->setup_offered && model->uses_bios && model->settings.bios_path[0] &&
           model->bios_needs_rebuild;
}

bool launcher_model_bios_prepare_available(const LauncherModel *model)
{
    return model && model->setup_offered && model->bios_prepare_hook;
}

const char *launcher_model_bios_prepare_title(const LauncherModel *model)
{
    return text_or(model ? model->bios_prepare_title : nullptr, "Prepare this BIOS");
}

const char *launcher_model_bios_prepare_note(const LauncherModel *model)
{
    return text_or(model ? model->bios_prepare_note : nullptr,
                   "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on "
                   "this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.");
}

const char *launcher_model_bios_prepare_button(const LauncherModel *model)
{
    return text_or(model ? model->bios_prepare_button : nullptr, "Prepare BIOS");
}
