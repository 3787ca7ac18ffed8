// Launcher background jobs and setup gates. The long steps of a game built on the player's machine (disc
// preparation, rebuild, build tools, FMV optimisation and timing, BIOS preparation) run one at a time on a
// detached worker thread; the work itself is the descriptor's callback. The launcher polls the job every
// frame and turns its result into texts, flags and, after a rebuild, a relaunch request. Also here: the
// gates of Play and of the setup wizard, and the wizard's build-tools page.
// Threading: every launcher_model_ function runs on the launcher's thread. The worker touches only
// g_prep_job: its progress fields under g_prep_lock, its result fields before it publishes `done`.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "launcher/launcher_model.h"

enum : int32_t {
    kPrepJobDiscPrepare = 0,
    kPrepJobRebuild = 1,
    kPrepJobToolchain = 2,
    kPrepJobFmvOptimize = 3,
    kPrepJobFmvTiming = 4,
    kPrepJobBiosPrepare = 5,
};

// Build-tools job modes.
enum : int32_t {
    kToolchainFromZip = 0,
    kToolchainDownload = 1,
    kToolchainUpdate = 2,
};

// The one job record, shared by the launcher thread and the job's worker.
struct PrepJob {
    LauncherModel *model;        // the job's owner; null once its result was taken (launcher thread only)
    char input_path[kLauncherPathSize];
    char output_path[kLauncherPathSize];  // the callback's product; "ok" after a build-tools or BIOS job
    char message[256];
    char progress_text[256];     // under g_prep_lock
    char zip_path[kLauncherPathSize];
    float progress;              // under g_prep_lock; negative: none reported
    int32_t kind;
    int32_t toolchain_mode;
    int32_t ok;
    std::atomic<int32_t> done;   // set last by the worker (release); read with acquire
    int32_t updated;             // under g_prep_lock: new progress waits for the poll
    // The job's callback, copied by the starter: the worker never reads the model, which a launcher that
    // closed while its job ran no longer has.
    TirvoLauncherCPrepareFn prepare_fn;
    TirvoLauncherCJobFn job_fn;
    TirvoLauncherCToolchainFn toolchain_fn;
    TirvoLauncherCBiosPrepareFn bios_fn;
    uint8_t worker_started;      // launcher thread only: a worker was started on this record
};

extern PrepJob g_prep_job;
extern std::mutex g_prep_lock;

// ---- worker side ----

// The worker thread's body: runs the job's callback with its inputs and prep_progress_cb, stores the
// result (a missing callback fails with its own message) and publishes `done`. Returns 0.
int32_t prep_thread_main(PrepJob *job);
// The progress callback every job callback is handed (`job` is the record it was given): a fraction
// (negative: unknown) and a text (null or empty keeps the previous one). Nothing for a null job.
void prep_progress_cb(void *job, float fraction, const char *text);

// ---- starting jobs ----

// Starts job `kind` (outside 0..5: a disc prepare) on input_path with the model's callback of that kind;
// the worker gets copies of everything it needs. title null keeps job_title; job_text becomes the kind's
// progress text (empty for the build tools, whose page words its own). Nothing while a job runs. A worker
// of an earlier job that has not finished, or a thread that cannot be created, gives "Failed to start
// prepare thread." in status_text. True when the worker was started.
bool lm_start_job(LauncherModel *model, int32_t kind, const char *input_path, const char *title,
                  int32_t toolchain_mode = kToolchainFromZip, const char *zip_path = nullptr);

// Test seam: while set, creating a job's worker thread fails as when the system refuses a new thread.
void launcher_jobs_set_thread_fault(bool fail);

// Each starter does nothing while a job runs and nothing without its callback.
// Prepares the disc image at path (choosing it as the game file first when it is not) after persisting
// the sidecars.
void launcher_model_start_prepare_disc(LauncherModel *model, const char *path);
// Rebuilds the game; without a game file: "Select a ROM before rebuilding.".
void launcher_model_start_rebuild(LauncherModel *model);
// Starts the rebuild of game_path with no test of its own (a prepared disc goes on to it).
void launcher_model_begin_rebuild_locked(LauncherModel *model);
// Compiles the chosen BIOS into the build.
void launcher_model_begin_bios_prepare(LauncherModel *model);
// The "Optimize FMV Playback?" and "Apply FMV Timing Opt?" confirmations; accepting starts the job on the
// game file.
void launcher_model_request_pgo_optimize(LauncherModel *model);
void launcher_model_pgo_confirm_cancel(LauncherModel *model);
void launcher_model_pgo_confirm_accept(LauncherModel *model);
void launcher_model_request_fmv_timing_optimize(LauncherModel *model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel *model);
// The build-tools page's Next/Update button: uses installed tools, or installs them from the chosen zip
// or by download.
void launcher_model_start_ensure_toolchain(LauncherModel *model);
// Keeps the installed build tools instead of the offered update and moves on to the media page.
void launcher_model_skip_toolchain_update(LauncherModel *model);

// ---- the launcher side ----

// Called every frame while a job runs (and while the wizard is open): advances job_pulse, shows new
// progress, and applies the result of a finished job of this model. A poll for another model changes
// nothing of the job.
void launcher_model_poll_prepare_disc(LauncherModel *model);

// ---- gates ----

// Play may start: a readable, accepted game file, a chosen patch when the patch is on, the BIOS met, and
// no job running.
bool launcher_model_can_launch(const LauncherModel *model);
// The setup wizard's Continue may close it.
bool launcher_model_can_finish_setup(const LauncherModel *model);
// Closes the wizard when it may close, persisting the sidecars.
void launcher_model_finish_setup(LauncherModel *model);
// The wizard's media page only asks the player to confirm the media.
bool launcher_model_setup_media_confirm_only(const LauncherModel *model);
// The build-tools page's Next (or Update) button is enabled.
bool launcher_model_can_advance_toolchain(const LauncherModel *model);
