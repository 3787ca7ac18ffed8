// Launch-time mod commit job and the idle mod check.
#include "launcher_ui/ui_commit.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include "launcher/launcher_model.h"
#include "launcher/launcher_settings_ops.h"

// Set by the running loop. ui_route_event reads it to hold back input while a commit runs.
LauncherModCommitJob *s_launch_commit = nullptr;
const char kModOperationFailed[] = "The mod operation failed.";

static constexpr int32_t kModsView = 4;

// Copies a text, or the fallback when it is null or empty, cut to the capacity.
static void copy_or(char *dst, size_t capacity, const char *text, const char *fallback)
{
    // Example: a null or empty text copies the fallback instead.
    lm_copy_text(dst, capacity, text && *text ? text : fallback);
}

void LauncherModCommitJob::run_commit()
{
    // Runs on the commit thread. Every exception is caught, because one escaping a std::thread
    // function would call std::terminate.
    try {
        ok = commit(user, rom.c_str()) != 0;
        // A null last_error, or a null or empty text from it, yields kModOperationFailed.
        if (!ok)
            copy_or(error, sizeof(error), last_error ? last_error(user) : nullptr, kModOperationFailed);
    } catch (const std::exception &e) {
        ok = false;
        copy_or(error, sizeof(error), e.what(), kModOperationFailed);
    } catch (...) {
        ok = false;
        copy_or(error, sizeof(error), "The mod operation raised an exception.", kModOperationFailed);
    }
    // This release store comes after ok and error are written. It pairs with the acquire load in
    // ui_commit_finish, so the main thread sees both once it sees done.
    done.store(true, std::memory_order_release);
}

void LauncherModCommitJob::start()
{
    try {
        // std::thread's constructor reports a failure to start by throwing std::system_error,
        // which the std::exception handler below catches.
        thread = std::thread([this] { run_commit(); });
    } catch (const std::exception &e) {
        ok = false;
        copy_or(error, sizeof(error), e.what(), kModOperationFailed);
        // Setting done makes the next ui_commit_finish report the start failure like any failed
        // commit.
        done.store(true, std::memory_order_release);
    }
}

void ui_commit_prepare(LauncherModCommitJob *job, const TirvoLauncherCModCallbacks *mods, const char *rom)
{
    // The ROM path is copied into the job's string, so the caller's pointer need not stay valid
    // while the thread runs.
    job->rom = rom ? rom : "";
    job->user = mods->user;
    job->commit = mods->commit;
    job->last_error = mods->last_error;
    job->error[0] = '\0';
    job->ok = false;
    // done is cleared before running is set. start_requested asks the loop to call start after
    // this frame.
    job->done.store(false);
    job->running = true;
    job->start_requested = true;
}

bool ui_commit_finish(LauncherModCommitJob *job, LauncherModel *model, bool close_pending, uint8_t *close_request)
{
    // Returns at once while no job runs or its thread has not finished; it never waits.
    if (!job->running || !job->done.load(std::memory_order_acquire))
        return false;
    // The thread is joined before running is cleared, so no thread is still joinable when the next
    // start runs.
    if (job->thread.joinable())
        job->thread.join();
    job->running = false;
    // A pending close skips the report and makes the loop leave.
    if (close_pending) {
        *close_request = 1;
        return true;
    }
    if (!job->ok) {
        lm_copy_text(model->mod_error, sizeof(model->mod_error), job->error);
        launcher_model_set_view(model, kModsView);
    } else {
        model->mod_error[0] = '\0';
        if (job->launch_after_commit) {
            model->action = 1;
            return true;
        }
    }
    // Otherwise the loop leaves only when a close request or a model action is already pending.
    return *close_request || model->action != 0;
}

static bool memo_is(const LauncherModCommitJob *job, const TirvoLauncherCModCallbacks *mods, const char *rom)
{
    // The table is compared by address. check_rom is a std::string, so == compares the ROM path by
    // its text.
    return job->check_valid && job->check_table == mods && job->check_rom == rom;
}

static void record_memo(LauncherModCommitJob *job, const TirvoLauncherCModCallbacks *mods, const char *rom,
                        uint64_t revision)
{
    job->check_rom = rom;
    job->check_table = mods;
    job->check_failed = false;
    job->check_error[0] = '\0';
    job->check_revision = revision;
    job->check_valid = true;
}

void ui_idle_mod_check(LauncherModCommitJob *job, LauncherModel *model, bool close_requested)
{
    const TirvoLauncherCModCallbacks *mods = model->mods;
    const char *rom = launcher_model_effective_rom_path(model);
    if (job->running || model->game_running || !mods || !mods->async_prepare || !mods->commit || !mods->check ||
        !mods->revision || !rom || !*rom)
        return;
    // After a thrown check, the same table and ROM are never asked again, whatever the revision.
    if (job->check_failed && memo_is(job, mods, rom))
        return;
    bool failed = false;
    uint64_t revision = 0;
    bool revision_read = false;
    try {
        revision = mods->revision(mods->user);
        revision_read = true;
        // The check runs again only when the table, the ROM or the provider's revision changes.
        if (memo_is(job, mods, rom) && job->check_revision == revision)
            return;
        // The memo is recorded before the check. A verdict other than 0 or 1 is therefore not
        // asked again until the revision changes.
        record_memo(job, mods, rom, revision);
        int32_t verdict = mods->check(mods->user, rom);
        // Verdict 1 means nothing to do. Verdict 0 starts a background commit that does not launch
        // afterwards. Any other value is reported as a failure.
        if (verdict == 1) {
            model->mod_error[0] = '\0';
        } else if (verdict == 0) {
            job->launch_after_commit = false;
            if (!job->running) {
                ui_commit_prepare(job, mods, rom);
                // If a close was requested, the loop leaves once this commit ends.
                if (close_requested)
                    job->close_when_done = true;
            }
        } else {
            copy_or(job->check_error, sizeof(job->check_error), mods->last_error ? mods->last_error(mods->user) : nullptr,
                    kModOperationFailed);
            failed = true;
        }
    } catch (const std::exception &e) {
        copy_or(job->check_error, sizeof(job->check_error), e.what(), kModOperationFailed);
        failed = true;
        job->check_failed = true;
    } catch (...) {
        copy_or(job->check_error, sizeof(job->check_error), "The mod preparation callback raised an exception.",
                kModOperationFailed);
        failed = true;
        job->check_failed = true;
    }
    // Only a throw from revision() gets here. record_memo stores revision 0 and clears
    // check_error, so the text is saved first and restored after.
    if (job->check_failed && !revision_read) {
        // The memo holds a failed revision call with revision 0, so the same ROM is not asked again.
        std::string saved = job->check_error;
        record_memo(job, mods, rom, 0);
        job->check_failed = true;
        lm_copy_text(job->check_error, sizeof(job->check_error), saved.c_str());
    }
    if (!failed)
        return;
    // The check's text is preferred; otherwise the error of the last commit is shown.
    lm_copy_text(model->mod_error, sizeof(model->mod_error), job->check_error[0] ? job->check_error : job->error);
    launcher_model_set_view(model, kModsView);
}

void ui_commit_on_close(LauncherModel *model)
{
    const TirvoLauncherCModCallbacks *mods = model->mods;
    if (!mods || !mods->commit)
        return;
    const char *text = nullptr;
    bool ok = false;
    try {
        // Runs synchronously on the calling thread, without the job record.
        ok = mods->commit(mods->user, launcher_model_effective_rom_path(model)) != 0;
        if (!ok && mods->last_error)
            text = mods->last_error(mods->user);
    } catch (const std::exception &e) {
        // An exception never leaves the launcher; it counts as a failed commit.
        copy_or(model->mod_error, sizeof(model->mod_error), e.what(), kModOperationFailed);
        return;
    } catch (...) {
        copy_or(model->mod_error, sizeof(model->mod_error), "The mod operation raised an exception.",
                kModOperationFailed);
        return;
    }
    if (!ok)
        copy_or(model->mod_error, sizeof(model->mod_error), text, kModOperationFailed);
}
