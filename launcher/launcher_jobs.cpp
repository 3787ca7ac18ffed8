// Launcher background jobs: the job record, its worker thread, the progress callback and the poll that
// applies a finished job's result; the gates of Play and the setup wizard, and the build-tools page.
// Threading: the launcher thread calls the launcher_model_ functions; each job's worker runs on a
// detached std::thread and touches only g_prep_job (progress under g_prep_lock, results before `done`).
#include "launcher/launcher_jobs.h"

#include <cstring>
#include <system_error>
#include <thread>

#include "launcher/launcher_bios.h"

// The single job record that every worker and the poll share. lm_start_job reuses it only after
// the previous worker has published `done`, so at most one job writes into it at a time.
PrepJob g_prep_job;
// Guards the record fields that both sides touch. lm_start_job fills the record under this lock,
// prep_progress_cb writes progress under it, and the poll reads, clears and detaches the record
// under it.
std::mutex g_prep_lock;

namespace {

// Set through launcher_jobs_set_thread_fault. While it is true, spawn_worker refuses, so
// lm_start_job takes its thread-failure path without creating a thread.
bool s_thread_fault = false;

const char *const kThreadFailed = "Failed to start prepare thread.";

// What each kind of job shows, and the model's descriptor texts that replace the defaults when given.
struct JobKindTexts {
    const char *progress;          // while it runs
    const char *done;              // after a success
    const char *restarting;        // after a success that relaunches (build jobs only)
    const char *failed;            // after a failure without a message
    const char *missing_callback;  // the worker's message when the job has no callback
    const char *LauncherModel::*progress_text;
    const char *LauncherModel::*done_text;
};

// Looked up by the kind that known_kind returns, so the rows follow the kind ids in order from
// disc prepare to BIOS prepare. The toolchain row has no descriptor fields and an empty progress
// text; launcher_model_start_ensure_toolchain writes its own job text after the start.
const JobKindTexts kJobKindTexts[6] = {
    {"Preparing disc image…", "Disc ready.", nullptr, "Disc prepare failed.", "No prepare callback.",
     &LauncherModel::disc_prepare_text, &LauncherModel::disc_ready_text},
    {"Building game…", "Build complete.", "Build complete — restarting…", "Rebuild failed.",
     "No rebuild callback.", &LauncherModel::rebuild_text, &LauncherModel::rebuild_done_text},
    {"", "Build tools ready — continue with BIOS and disc.", nullptr, "Toolchain install failed.",
     "No toolchain ensure callback.", nullptr, nullptr},
    {"Optimizing FMV (instrument → train → rebuild)…", "FMV optimize complete.",
     "FMV optimize complete — restarting…", "FMV optimize failed.", "No PGO optimize callback.",
     &LauncherModel::fmv_optimize_text, &LauncherModel::fmv_optimize_done_text},
    {"Regenerating sources and rebuilding…", "FMV timing applied.", "FMV timing applied — restarting…",
     "FMV timing apply failed.", "No FMV timing optimize callback.", &LauncherModel::fmv_timing_text,
     &LauncherModel::fmv_timing_done_text},
    {"Compiling your BIOS for this build…", "BIOS ready.", nullptr, "BIOS prepare failed.",
     "No BIOS prepare callback.", &LauncherModel::bios_prepare_text, &LauncherModel::bios_ready_text},
};

// Becomes the job text when a prepared disc chains into the rebuild and the model has no
// disc_ready_text.
const char *const kSourcesReady = "Sources ready — starting build…";

// Any kind outside the known range becomes disc prepare. This keeps every kJobKindTexts lookup and
// every switch on the kind inside the six known kinds.
int32_t known_kind(int32_t kind)
{
    return kind >= kPrepJobDiscPrepare && kind <= kPrepJobBiosPrepare ? kind : kPrepJobDiscPrepare;
}

// Null and "" count alike, so callers need no separate null check.
bool empty(const char *text)
{
    return !text || !text[0];
}

const char *text_or(const char *text, const char *fallback)
{
    return empty(text) ? fallback : text;
}

// The model's descriptor text in `field` when given, else the default.
const char *kind_text(const LauncherModel *m, const char *LauncherModel::*field, const char *fallback)
{
    // A null field, as in the toolchain row, means the kind has no descriptor text and the default
    // is always used. A given but empty model text also falls back to the default.
    return field ? text_or(m->*field, fallback) : fallback;
}

// ---- the record ----

void clear_record(PrepJob *job)
{
    // Runs under g_prep_lock before the new job's fields are filled in. Every pointer and flag of
    // the previous job is wiped, so no callback or result carries over.
    job->model = nullptr;
    job->input_path[0] = 0;
    job->output_path[0] = 0;
    job->message[0] = 0;
    job->progress_text[0] = 0;
    job->zip_path[0] = 0;
    // -1 means no fraction is known yet. The poll copies only non-negative fractions into the
    // model.
    job->progress = -1.0f;
    job->kind = kPrepJobDiscPrepare;
    job->toolchain_mode = kToolchainFromZip;
    job->ok = 0;
    // A relaxed store is enough here: the lock is held, and starting the std::thread orders this
    // write before anything the worker does.
    job->done.store(0, std::memory_order_relaxed);
    job->updated = 0;
    job->prepare_fn = nullptr;
    job->job_fn = nullptr;
    job->toolchain_fn = nullptr;
    job->bios_fn = nullptr;
    job->worker_started = 0;
}

// The model's callback of the job's kind goes into the record: the worker reads nothing else.
void copy_callback(PrepJob *job, const LauncherModel *m)
{
    // The model's hooks are copied now, on the launcher thread. The worker later calls them from
    // the record without touching the model.
    switch (job->kind) {
    case kPrepJobRebuild:
        job->job_fn = m->rebuild_hook;
        break;
    case kPrepJobToolchain:
        job->toolchain_fn = m->toolchain_hook;
        break;
    case kPrepJobFmvOptimize:
        job->job_fn = m->fmv_optimize_hook;
        break;
    case kPrepJobFmvTiming:
        job->job_fn = m->fmv_timing_hook;
        break;
    case kPrepJobBiosPrepare:
        job->bios_fn = m->bios_prepare_hook;
        break;
    default:
        // Disc prepare keeps both hooks. run_callback prefers the progress-aware job_fn and uses
        // the plain prepare_fn only when job_fn is null.
        job->job_fn = m->disc_prepare_progress_hook;
        job->prepare_fn = m->disc_prepare_hook;
        break;
    }
}

bool spawn_worker(PrepJob *job)
{
    if (s_thread_fault)
        return false;
    try {
        // The worker is detached and never joined. It reports back only through g_prep_job, which
        // outlives this call.
        std::thread(prep_thread_main, job).detach();
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

// ---- the worker ----

// Runs the job's callback into *result; false when the job has none.
bool run_callback(PrepJob *job, int32_t *result)
{
    // The buffer capacities go to the callbacks so they write within the record's own arrays.
    const int32_t out_cap = static_cast<int32_t>(sizeof job->output_path);
    const int32_t msg_cap = static_cast<int32_t>(sizeof job->message);
    switch (job->kind) {
    case kPrepJobToolchain: {
        if (!job->toolchain_fn)
            return false;
        // An empty zip path reaches the toolchain callback as null.
        const char *zip = job->zip_path[0] ? job->zip_path : nullptr;
        *result = job->toolchain_fn(job->toolchain_mode, zip, job->message, msg_cap, prep_progress_cb, job);
        return true;
    }
    case kPrepJobBiosPrepare:
        if (!job->bios_fn)
            return false;
        *result = job->bios_fn(job->input_path, job->message, msg_cap, prep_progress_cb, job);
        return true;
    // Only a disc prepare with the plain hook and no progress hook takes this path. A disc prepare
    // with a progress hook falls through to job_fn below.
    case kPrepJobDiscPrepare:
        if (!job->job_fn && job->prepare_fn) {
            *result = job->prepare_fn(job->input_path, job->output_path, out_cap, job->message, msg_cap);
            return true;
        }
        break;
    default:
        break;
    }
    // This path serves rebuild, both FMV kinds and a disc prepare with a progress hook. A null
    // job_fn leaves *result untouched and reports no callback.
    if (!job->job_fn)
        return false;
    *result = job->job_fn(job->input_path, job->output_path, out_cap, job->message, msg_cap, prep_progress_cb, job);
    return true;
}

// ---- applying a finished job (launcher thread) ----

struct JobResult {
    // A snapshot of the record, copied under the lock so apply_result can run after the lock is
    // released.
    int32_t kind;
    bool ok;
    char output_path[kLauncherPathSize];
    char message[256];
};

void reopen_wizard(LauncherModel *m)
{
    // The setup wizard reopens on page 1 only when a BIOS switch asked for it or a prepare is
    // required. The reopen flag is cleared in every case.
    if (m->bios_switch_reopen || m->prepare_required) {
        m->setup_pending = 1;
        m->setup_page = 1;
    }
    m->bios_switch_reopen = 0;
}

void fail_job(LauncherModel *m, const JobResult &r)
{
    m->job_text[0] = 0;
    // The worker's message takes priority; the kind's failure text is used only when the message
    // is empty.
    lm_copy_text(m->status_text, sizeof m->status_text, text_or(r.message, kJobKindTexts[r.kind].failed));
}

void finish_toolchain(LauncherModel *m, const JobResult &r)
{
    m->job_title[0] = 0;
    if (!r.ok) {
        fail_job(m, r);
        return;
    }
    // Success clears the update-available and update-skipped flags, so toolchain_update_pending is
    // false until something sets an update again.
    m->toolchain_update_skipped = 0;
    m->toolchain_installed = 1;
    m->toolchain_update_available = 0;
    m->setup_page = 1;
    lm_copy_text(m->job_text, sizeof m->job_text, kJobKindTexts[kPrepJobToolchain].done);
    m->status_text[0] = 0;
}

void finish_bios_prepare(LauncherModel *m, const JobResult &r)
{
    m->job_title[0] = 0;
    if (!r.ok) {
        // A failed BIOS prepare undoes the pending BIOS switch before the failure text is shown.
        lm_bios_switch_undo(m);
        fail_job(m, r);
    } else {
        // Sidecars are saved only when lm_bios_switch_keep returns true.
        if (lm_bios_switch_keep(m))
            lm_persist_setup_sidecars(m);
        launcher_model_refresh_bios_status(m);
        m->status_text[0] = 0;
        const JobKindTexts &t = kJobKindTexts[kPrepJobBiosPrepare];
        lm_copy_text(m->job_text, sizeof m->job_text, kind_text(m, t.done_text, t.done));
    }
    reopen_wizard(m);
}

// Rebuild and the two FMV jobs: success is a program to start next.
void finish_build(LauncherModel *m, const JobResult &r)
{
    const JobKindTexts &t = kJobKindTexts[r.kind];
    // A success without an output path counts as a failure, since there is no program to start
    // next.
    if (!r.ok || !r.output_path[0]) {
        lm_bios_switch_undo(m);
        fail_job(m, r);
        reopen_wizard(m);
        return;
    }
    lm_copy_text(m->relaunch_exe, sizeof m->relaunch_exe, r.output_path);
    // Unlike the BIOS and disc finishers, this ignores the keep result and saves the sidecars in
    // every case.
    lm_bios_switch_keep(m);
    m->bios_switch_reopen = 0;
    lm_persist_setup_sidecars(m);
    m->build_prepared = 1;
    lm_copy_text(m->job_text, sizeof m->job_text, kind_text(m, t.done_text, t.done));
    m->status_text[0] = 0;
    // With restart_after_build set, the restarting text replaces the done text and the model's
    // action is set to 3.
    if (m->restart_after_build) {
        lm_copy_text(m->job_text, sizeof m->job_text, t.restarting);
        m->action = 3;
    }
}

void finish_disc_prepare(LauncherModel *m, const JobResult &r)
{
    if (!r.ok || !r.output_path[0]) {
        lm_bios_switch_undo(m);
        fail_job(m, r);
        reopen_wizard(m);
        return;
    }
    // The prepared image becomes the selected game in place of the source path.
    launcher_model_set_rom(m, r.output_path);
    m->status_text[0] = 0;
    // apply_result has already cleared job_running, so the chained start can proceed. The BIOS
    // switch is neither kept nor undone here; finish_build handles it when the rebuild ends.
    if (m->rebuild_after_prepare && m->rebuild_hook) {
        // The prepared disc goes straight on to the build; the job stays running through it.
        launcher_model_begin_rebuild_locked(m);
        // Only when the rebuild really started. If the start failed, job_running is 0 and the
        // thread-failure status from lm_start_job stays.
        if (m->job_running)
            lm_copy_text(m->job_text, sizeof m->job_text, text_or(m->disc_ready_text, kSourcesReady));
        return;
    }
    if (lm_bios_switch_keep(m))
        lm_persist_setup_sidecars(m);
    m->bios_switch_reopen = 0;
    m->build_prepared = 1;
    const JobKindTexts &t = kJobKindTexts[kPrepJobDiscPrepare];
    lm_copy_text(m->job_text, sizeof m->job_text, kind_text(m, t.done_text, t.done));
}

void apply_result(LauncherModel *m, const JobResult &r)
{
    // Cleared before dispatch so the finishers, and a rebuild chained from finish_disc_prepare,
    // see no job running.
    m->job_running = 0;
    m->job_progress = -1.0f;
    switch (r.kind) {
    case kPrepJobToolchain:
        finish_toolchain(m, r);
        break;
    case kPrepJobBiosPrepare:
        finish_bios_prepare(m, r);
        break;
    case kPrepJobRebuild:
    case kPrepJobFmvOptimize:
    case kPrepJobFmvTiming:
        finish_build(m, r);
        break;
    default:
        finish_disc_prepare(m, r);
        break;
    }
}

// ---- shared by the starters ----

bool has_disc_prepare(const LauncherModel *m)
{
    // Either disc hook is enough to offer a disc prepare.
    return m->disc_prepare_hook || m->disc_prepare_progress_hook;
}

bool toolchain_update_pending(const LauncherModel *m)
{
    // A skipped update counts as not pending.
    return m->toolchain_update_available && !m->toolchain_update_skipped;
}

// The two FMV jobs ask first: "Optimize FMV Playback?" and "Apply FMV Timing Opt?".
struct FmvConfirmation {
    TirvoLauncherCJobFn LauncherModel::*hook;
    uint8_t LauncherModel::*pending;
    int32_t kind;
    const char *title;
    const char *refusal;  // accepted without a game file
};

const FmvConfirmation kPgoConfirmation = {&LauncherModel::fmv_optimize_hook, &LauncherModel::pgo_confirm_pending,
                                          kPrepJobFmvOptimize, "Optimize FMV Playback",
                                          "Select a disc image before optimizing FMV."};
const FmvConfirmation kFmvTimingConfirmation = {
    &LauncherModel::fmv_timing_hook, &LauncherModel::fmv_timing_confirm_pending, kPrepJobFmvTiming,
    "Apply FMV Timing Opt", "Select a disc image before applying FMV timing."};

void request_confirmation(LauncherModel *m, const FmvConfirmation &c)
{
    // Without the kind's hook the request is ignored and no confirmation appears.
    if (m && m->*c.hook)
        m->*c.pending = 1;
}

void cancel_confirmation(LauncherModel *m, const FmvConfirmation &c)
{
    if (m)
        m->*c.pending = 0;
}

void accept_confirmation(LauncherModel *m, const FmvConfirmation &c)
{
    // While a job runs, the accept does nothing and the confirmation stays pending.
    if (!m || m->job_running || !(m->*c.hook))
        return;
    m->*c.pending = 0;
    // With no game path the confirmation still closes, and the refusal text goes to the status
    // line instead of starting a job.
    if (m->game_path[0]) {
        char game[kLauncherPathSize];
        lm_copy_text(game, sizeof game, m->game_path);
        lm_start_job(m, c.kind, game, c.title);
    } else {
        lm_copy_text(m->status_text, sizeof m->status_text, c.refusal);
    }
}

}  // namespace

// ---- worker side ----

int32_t prep_thread_main(PrepJob *job)
{
    // Cleared again on the worker side. Output and message stay empty when the callback writes
    // nothing, and the finishers read an empty output as failure.
    job->output_path[0] = 0;
    job->message[0] = 0;
    job->ok = 0;
    int32_t result = 0;
    const bool ran = run_callback(job, &result);
    // The last byte is forced to a terminator in case a callback filled a buffer to its end
    // without one.
    job->output_path[sizeof job->output_path - 1] = 0;
    job->message[sizeof job->message - 1] = 0;
    if (!ran) {
        // With no callback, ok stays 0 and the message names the missing callback. The result is
        // applied as a failure with that text.
        lm_copy_text(job->message, sizeof job->message, kJobKindTexts[known_kind(job->kind)].missing_callback);
    } else {
        job->ok = result != 0 ? 1 : 0;
        // Toolchain and BIOS callbacks produce no output path. On success the output is set to
        // "ok", so a successful result never carries an empty output.
        if (job->ok && (job->kind == kPrepJobToolchain || job->kind == kPrepJobBiosPrepare))
            lm_copy_text(job->output_path, sizeof job->output_path, "ok");
    }
    // This release store publishes every earlier write to the record. It pairs with the acquire
    // loads in lm_start_job and in the poll.
    job->done.store(1, std::memory_order_release);
    return 0;
}

// Called from the worker, through the pointer passed to each callback. A null job is ignored, and
// an empty text keeps the previous progress text.
void prep_progress_cb(void *job, float fraction, const char *text)
{
    if (!job)
        return;
    PrepJob *j = static_cast<PrepJob *>(job);
    std::lock_guard<std::mutex> guard(g_prep_lock);
    j->progress = fraction;
    if (!empty(text))
        lm_copy_text(j->progress_text, sizeof j->progress_text, text);
    // Tells the next poll there is something new to copy. The poll clears it after copying.
    j->updated = 1;
}

// ---- starting jobs ----

void launcher_jobs_set_thread_fault(bool fail)
{
    // While set, every start fails as if the thread could not be created.
    s_thread_fault = fail;
}

bool lm_start_job(LauncherModel *model, int32_t kind, const char *input_path, const char *title,
                  int32_t toolchain_mode, const char *zip_path)
{
    // A start during a running job is refused without touching the record or the model's texts.
    if (!model || model->job_running)
        return false;
    LauncherModel *m = model;
    kind = known_kind(kind);
    bool busy;
    {
        std::lock_guard<std::mutex> guard(g_prep_lock);
        // A worker that has not published `done` still writes into the record (it may belong to a
        // launcher run that closed): the record cannot be reused under it.
        busy = g_prep_job.worker_started && !g_prep_job.done.load(std::memory_order_acquire);
        if (!busy) {
            PrepJob *job = &g_prep_job;
            clear_record(job);
            job->model = m;
            job->kind = kind;
            lm_copy_text(job->input_path, sizeof job->input_path, input_path);
            // The mode is stored only for toolchain jobs, and the zip path only when the mode
            // installs from a zip.
            if (kind == kPrepJobToolchain) {
                job->toolchain_mode = toolchain_mode;
                if (toolchain_mode == kToolchainFromZip)
                    lm_copy_text(job->zip_path, sizeof job->zip_path, zip_path);
            }
            copy_callback(job, m);
            job->worker_started = 1;
        }
    }
    // The running state is set even when the record is busy; the failure path below undoes it.
    const JobKindTexts &t = kJobKindTexts[kind];
    m->job_running = 1;
    m->job_pulse = 0.0f;
    m->job_progress = -1.0f;
    m->status_text[0] = 0;
    if (title)
        lm_copy_text(m->job_title, sizeof m->job_title, title);
    // A title is copied only when one is given; a null title keeps the current job_title.
    lm_copy_text(m->job_text, sizeof m->job_text, kind_text(m, t.progress_text, t.progress));
    if (!busy && spawn_worker(&g_prep_job))
        return true;
    // After a failed spawn the record is released so the next start can reuse it. A busy record
    // still belongs to its old worker and is left alone.
    if (!busy) {
        std::lock_guard<std::mutex> guard(g_prep_lock);
        g_prep_job.worker_started = 0;
        g_prep_job.model = nullptr;
    }
    m->job_running = 0;
    m->job_text[0] = 0;
    // A busy record and a failed spawn both end with the same thread-failure status.
    lm_copy_text(m->status_text, sizeof m->status_text, kThreadFailed);
    return false;
}

void launcher_model_start_prepare_disc(LauncherModel *model, const char *path)
{
    if (!model || model->job_running || !has_disc_prepare(model) || empty(path))
        return;
    char disc[kLauncherPathSize];
    lm_copy_text(disc, sizeof disc, path);
    // The ROM is set again only when the path differs from the current game path.
    if (!model->game_path[0] || std::strcmp(model->game_path, disc) != 0)
        launcher_model_set_rom(model, disc);
    lm_persist_setup_sidecars(model);
    // Disc prepare starts with an empty title.
    lm_start_job(model, kPrepJobDiscPrepare, disc, "");
}

void launcher_model_start_rebuild(LauncherModel *model)
{
    if (!model || model->job_running || !model->rebuild_hook)
        return;
    if (!model->game_path[0]) {
        lm_copy_text(model->status_text, sizeof model->status_text, "Select a ROM before rebuilding.");
        return;
    }
    // A rebuild started here clears the title. begin_rebuild_locked passes a null title, so
    // lm_start_job keeps whatever title is current.
    model->job_title[0] = 0;
    launcher_model_begin_rebuild_locked(model);
}

// No job_running or game-path check here; lm_start_job refuses while a job runs.
// finish_disc_prepare calls this directly once the disc is ready.
void launcher_model_begin_rebuild_locked(LauncherModel *model)
{
    if (!model)
        return;
    char game[kLauncherPathSize];
    // A local copy of the game path is what the job gets as its input.
    lm_copy_text(game, sizeof game, model->game_path);
    lm_start_job(model, kPrepJobRebuild, game, nullptr);
}

void launcher_model_begin_bios_prepare(LauncherModel *model)
{
    // Nothing happens without a BIOS hook or a BIOS path in the settings.
    if (!model || model->job_running || !model->bios_prepare_hook || !model->settings.bios_path[0])
        return;
    char bios[kLauncherPathSize];
    lm_copy_text(bios, sizeof bios, model->settings.bios_path);
    lm_start_job(model, kPrepJobBiosPrepare, bios, launcher_model_bios_prepare_title(model));
}

void launcher_model_request_pgo_optimize(LauncherModel *model)
{
    request_confirmation(model, kPgoConfirmation);
}

void launcher_model_pgo_confirm_cancel(LauncherModel *model)
{
    cancel_confirmation(model, kPgoConfirmation);
}

void launcher_model_pgo_confirm_accept(LauncherModel *model)
{
    accept_confirmation(model, kPgoConfirmation);
}

void launcher_model_request_fmv_timing_optimize(LauncherModel *model)
{
    request_confirmation(model, kFmvTimingConfirmation);
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel *model)
{
    cancel_confirmation(model, kFmvTimingConfirmation);
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel *model)
{
    accept_confirmation(model, kFmvTimingConfirmation);
}

void launcher_model_start_ensure_toolchain(LauncherModel *model)
{
    if (!model || model->job_running)
        return;
    LauncherModel *m = model;
    // When the tools are not offered, they count as installed and the wizard moves to page 1
    // without a job.
    if (!m->toolchain_offered) {
        m->toolchain_installed = 1;
        m->setup_page = 1;
        return;
    }
    const bool pending = toolchain_update_pending(m);
    // The tools' own check is asked whenever they are not marked installed, even when an update is
    // pending and its answer cannot change what happens.
    const bool installed = m->toolchain_installed || (m->toolchain_ready_hook && m->toolchain_ready_hook());
    if (!pending && installed) {
        m->toolchain_installed = 1;
        m->setup_page = 1;
        lm_copy_text(m->job_text, sizeof m->job_text, "Using existing portable toolchain.");
        m->status_text[0] = 0;
        return;
    }
    if (!m->toolchain_hook) {
        lm_copy_text(m->status_text, sizeof m->status_text, "Toolchain install is not available in this build.");
        return;
    }
    // With an update pending and automatic download on, the mode is update with "Downloading
    // toolchain update…". With automatic download off, a selected zip always means installing from
    // the zip, whether or not an update is pending.
    int32_t mode = pending ? kToolchainUpdate : kToolchainDownload;
    const char *text = pending ? "Downloading toolchain update…" : "Downloading portable build tools…";
    if (!m->toolchain_auto_download) {
        if (!m->toolchain_zip[0]) {
            lm_copy_text(m->status_text, sizeof m->status_text,
                         "Select a toolchain zip, or enable automatic download.");
            return;
        }
        mode = kToolchainFromZip;
        text = "Installing toolchain from zip…";
    }
    char zip[kLauncherPathSize];
    lm_copy_text(zip, sizeof zip, m->toolchain_zip);
    // On a failed start, lm_start_job has already set the status. On success, the title and text
    // below replace what lm_start_job wrote.
    if (!lm_start_job(m, kPrepJobToolchain, "", nullptr, mode, zip))
        return;
    lm_copy_text(m->job_title, sizeof m->job_title, pending ? "Updating build tools…" : "Installing build tools…");
    lm_copy_text(m->job_text, sizeof m->job_text, text);
}

void launcher_model_skip_toolchain_update(LauncherModel *model)
{
    // Skipping applies only when the tools are offered, installed and have an update available;
    // otherwise nothing changes.
    if (!model || !model->toolchain_offered || !model->toolchain_installed || !model->toolchain_update_available)
        return;
    model->toolchain_update_skipped = 1;
    model->setup_page = 1;
    lm_copy_text(model->job_text, sizeof model->job_text, "Keeping current toolchain — continue with BIOS and disc.");
    model->status_text[0] = 0;
}

// ---- the launcher side ----

void launcher_model_poll_prepare_disc(LauncherModel *model)
{
    if (!model || !model->job_running)
        return;
    LauncherModel *m = model;
    // The pulse grows by 0.02 each poll and wraps to 0 once past 1, for example 0.99 becomes 1.01
    // and then 0. A cycle takes about 50 polls.
    const float pulse = m->job_pulse + 0.02f;
    m->job_pulse = pulse > 1.0f ? 0.0f : pulse;

    JobResult r;
    {
        std::lock_guard<std::mutex> guard(g_prep_lock);
        PrepJob *job = &g_prep_job;
        // A record that belongs to another model, or whose result was already applied, is left
        // alone.
        if (job->model != m)
            return;
        if (job->updated) {
            // A negative fraction keeps the model's previous progress.
            if (job->progress >= 0.0f)
                m->job_progress = job->progress;
            if (job->progress_text[0])
                lm_copy_text(m->job_text, sizeof m->job_text, job->progress_text);
            job->updated = 0;
        }
        // Progress is forwarded on every poll, even before the job is done.
        if (!job->done.load(std::memory_order_acquire))
            return;
        r.kind = known_kind(job->kind);
        r.ok = job->ok != 0;
        lm_copy_text(r.output_path, sizeof r.output_path, job->output_path);
        lm_copy_text(r.message, sizeof r.message, job->message);
        // Detaching the model makes the result apply exactly once. worker_started stays set, but
        // `done` is 1, so the next start can reuse the record.
        job->model = nullptr;
    }
    apply_result(m, r);
}

// ---- gates ----

namespace {

bool game_readable(const LauncherModel *m)
{
    // A game whose size label is "--" counts as unreadable even when the file exists.
    return m->has_game_file && std::strcmp(m->game_size_label, "--") != 0;
}

bool disc_verdict_accepted(const LauncherModel *m)
{
    // Only verdicts 1 and 2 pass the disc check.
    return m->disc_check.verdict == 1 || m->disc_check.verdict == 2;
}

bool disc_media(const LauncherModel *m)
{
    return m->profile && m->profile->disc_media;
}

// Every digest the descriptor expects was met (none expected: accepted).
bool expectations_met(const LauncherModel *m)
{
    // Each digest counts only when the descriptor expects it; an expected but unmatched digest
    // fails the whole check.
    return (!m->crc32_expected || m->crc32_match) && (!m->sha256_count || m->sha256_match) &&
           (!m->sha1_count || m->sha1_match);
}

}  // namespace

bool launcher_model_can_launch(const LauncherModel *model)
{
    if (!model || !game_readable(model) || model->job_running)
        return false;
    const LauncherModel *m = model;
    // An enabled ROM patch with no patch path blocks Play.
    if (m->rom_patch_offered && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0])
        return false;
    // Disc media are judged by the disc check's verdict alone, other media by the digest
    // expectations alone.
    if (disc_media(m) ? !disc_verdict_accepted(m) : !expectations_met(m))
        return false;
    // A BIOS matters only for games that use one.
    return !m->uses_bios || m->bios_ok;
}

bool launcher_model_can_finish_setup(const LauncherModel *model)
{
    // Finishing setup needs a game path as well as a game file, but does not check the size label
    // or the digests the way Play does.
    if (!model || model->job_running || !model->has_game_file || !model->game_path[0])
        return false;
    const LauncherModel *m = model;
    if (m->uses_bios && !m->bios_ok)
        return false;
    // A multi-disc set needs every disc ready, not just the selected one.
    if (m->disc_count > 1 && launcher_model_discs_ready_count(m) != m->disc_count)
        return false;
    // When a prepare is required, setup stays open until a prepare or build job has succeeded.
    if (m->prepare_required && !m->build_prepared)
        return false;
    // With netplay on, disc media also need their tracks check to pass.
    if (disc_media(m) && (!disc_verdict_accepted(m) || (m->netplay_on && !m->disc_check.tracks_ok)))
        return false;
    return true;
}

void launcher_model_finish_setup(LauncherModel *model)
{
    if (!launcher_model_can_finish_setup(model))
        return;
    lm_persist_setup_sidecars(model);
    // Closing the wizard clears both texts so no job message carries over to the main page.
    model->setup_pending = 0;
    model->job_text[0] = 0;
    model->status_text[0] = 0;
}

bool launcher_model_setup_media_confirm_only(const LauncherModel *model)
{
    return model && model->setup_offered && !model->prepare_required && has_disc_prepare(model);
}

bool launcher_model_can_advance_toolchain(const LauncherModel *model)
{
    if (!model || !model->toolchain_offered)
        return true;
    if (model->job_running)
        return false;
    // Missing or pending tools allow advancing only when automatic download is on or a zip is
    // selected. Unlike the starter, this does not ask toolchain_ready_hook.
    if (toolchain_update_pending(model) || !model->toolchain_installed)
        return model->toolchain_auto_download || model->toolchain_zip[0];
    return true;
}
