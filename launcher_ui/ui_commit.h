// Launch-time mod commit: the mod provider's commit run on a thread of its own while the launcher shows a
// "Preparing game" box, and the idle check that asks the provider, once per ROM and provider revision,
// whether the chosen ROM needs a commit before PLAY. The footer starts commits through the same record.
// Threading: the record belongs to the main thread; the commit thread reads commit, last_error, user and
// rom, writes ok and error, and sets done last. The main thread touches none of those while running is
// set and reads ok and error only after it saw done and joined the thread. No lock is taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "launcher/launcher_ng_capi.h"

struct LauncherModel;

struct LauncherModCommitJob {
    std::thread thread;                 // empty when none was started or after the join
    std::atomic<bool> done{false};      // set by the thread as its very last write
    bool running = false;               // a commit is under way: the UI shows only the box
    bool start_requested = false;       // start the thread after this frame's UI
    bool ok = false;                    // commit returned nonzero
    int32_t (*commit)(void *user, const char *rom_path) = nullptr;
    const char *(*last_error)(void *user) = nullptr;  // may be null
    void *user = nullptr;
    std::string rom;
    char error[1024] = {};              // failure text written by the thread
    const TirvoLauncherCModCallbacks *check_table = nullptr;  // the table the memo below holds for
    std::string check_rom;
    uint64_t check_revision = 0;
    bool check_valid = false;
    bool launch_after_commit = false;   // a successful commit starts the game
    bool check_failed = false;          // the last check threw: no new check for the same table and ROM
    char check_error[1024] = {};
    bool close_when_done = false;       // the window was closed while a commit ran: leave when it ends

    // Starts the commit thread and returns at once; called only while no thread is joinable. A thread
    // that cannot start leaves the failure in error and sets done, so the next pass reports it.
    void start();
    // The commit thread's whole work (public for the tests that run it on their own thread).
    void run_commit();
};

// The job of the running loop; null outside launcher_backend_run.
extern LauncherModCommitJob *s_launch_commit;

// "The mod operation failed.", the failure text when the provider gives none.
extern const char kModOperationFailed[];

// Fills the job for a commit of rom with the model's mods table and marks it running (the thread starts
// after the frame).
void ui_commit_prepare(LauncherModCommitJob *job, const TirvoLauncherCModCallbacks *mods, const char *rom);

// The loop's top-of-pass handling of a running job whose thread has finished: joins it, clears running and
// reports a failure on view 4 or a success (which starts the game when asked). Returns true when the loop
// must leave (the close request is then set when closing was pending).
bool ui_commit_finish(LauncherModCommitJob *job, LauncherModel *model, bool close_pending, uint8_t *close_request);

// The idle check of the chosen ROM (see the module comment): nothing while a commit runs, over a running
// game, without an asynchronous mods table with commit, check and revision, or without a ROM.
void ui_idle_mod_check(LauncherModCommitJob *job, LauncherModel *model, bool close_requested);

// What closing the window over a running game does with the mods: commits them once on this thread when
// the table has a commit operation, with a failure's text in the model's mod_error.
void ui_commit_on_close(LauncherModel *model);
