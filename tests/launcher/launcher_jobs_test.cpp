// Launcher background jobs on real worker threads, served by latched fake callbacks: progress and the
// pulse, build results and the relaunch request, a prepared disc going on to its build, failures
// (empty output, missing callbacks), a poll for another model, the Play gate during a job, a thread that
// cannot be created and a worker left behind by a launcher that closed; the build-tools page; the Play
// and setup gates.
#include "launcher/launcher_jobs.h"

#include "launcher/launcher_jobs_fake.h"
#include "runtime/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace fakejobs;
using lmtest::read_text;

namespace {

// Each test here runs real worker threads, but every job callback is a latched fake, so the test
// decides exactly when a job reports progress or ends.
class LauncherJobs : public JobsInTempDirs {
public:
    // A setup-wizard descriptor with every job callback served by the fake.
    TirvoLauncherCDescriptor descriptor()
    {
        // Zero-initialized first, so every descriptor field not set here (texts, flags, the plain
        // disc hook) starts as null or 0.
        TirvoLauncherCDescriptor d = {};
        d.setup_offered = 1;
        d.disc_prepare_progress_hook = Fake::disc;
        d.rebuild_hook = Fake::rebuild;
        d.fmv_optimize_hook = Fake::fmv_optimize;
        d.fmv_timing_hook = Fake::fmv_timing;
        d.bios_prepare_hook = Fake::bios;
        d.toolchain_offered = 1;
        d.toolchain_hook = Fake::toolchain;
        return d;
    }
    // The model over the descriptor with game.bin chosen.
    void init(const TirvoLauncherCDescriptor &d)
    {
        // game.bin is a real file in the temporary folder, so the model sees a chosen game that
        // exists.
        game_ = make_file("game.bin");
        launcher_model_init(&model(), nullptr, &d, game_.c_str());
        // The model must take the given path as its game path, since the job tests expect that
        // path as the input of each job.
        ASSERT_STREQ(model().game_path, game_.c_str());
    }

    // The full path of the chosen game, which each job test expects as the job's input.
    std::string game_;
};

// A started job clears the old title and status, and it shows the descriptor's rebuild text.
// Reported progress reaches the model only through a poll. While no fraction is known, the pulse
// sweeps from 0 to 1.
TEST_F(LauncherJobs, ProgressShowsAfterTheNextPollAndThePulseSweeps)
{
    TirvoLauncherCDescriptor d = descriptor();
    d.rebuild_text = "Compiling the game";
    init(d);
    LauncherModel &m = model();
    // Leftover text from an earlier job, so the test can show that starting a new job clears it.
    std::strcpy(m.job_title, "old title");
    std::strcpy(m.status_text, "old failure");
    launcher_model_start_rebuild(&m);
    ASSERT_TRUE(m.job_running);
    EXPECT_STREQ(m.job_title, "");
    EXPECT_STREQ(m.job_text, "Compiling the game");
    EXPECT_STREQ(m.status_text, "");
    EXPECT_EQ(m.job_progress, -1.0f);
    ASSERT_TRUE(Fake::get().wait_calls(1));
    const Call call = Fake::get().calls()[0];
    EXPECT_EQ(call.kind, kPrepJobRebuild);
    EXPECT_EQ(call.input, game_);
    // The callback must run on a worker thread, not on the thread that started the job.
    EXPECT_NE(call.thread, std::this_thread::get_id());

    // Each row gives what the fake reports (fraction and text) and what the model must show after
    // one poll.
    struct Report {
        float fraction;
        const char *text;
        float progress;
        const char *job_text;
    };
    // The rows show the merge rules: a fraction of -1 leaves the old fraction, and a null or empty
    // text leaves the old text. A fraction of 0 is still taken.
    const Report reports[] = {
        {0.25f, "Linking", 0.25f, "Linking"},
        {-1.0f, "Stage 2", 0.25f, "Stage 2"},  // no fraction: only the text changes
        {0.5f, nullptr, 0.5f, "Stage 2"},      // no text: only the fraction changes
        {0.75f, "", 0.75f, "Stage 2"},
        {0.0f, "Again", 0.0f, "Again"},
    };
    for (const Report &r : reports) {
        SCOPED_TRACE(r.fraction);
        // report returns only after the progress callback has run, so the poll that follows is
        // sure to see it.
        ASSERT_TRUE(Fake::get().report(r.fraction, r.text));
        launcher_model_poll_prepare_disc(&m);
        EXPECT_EQ(m.job_progress, r.progress);
        EXPECT_STREQ(m.job_text, r.job_text);
    }

    // The pulse: +0.02 per poll, back to 0 on the poll that would take it past 1.
    m.job_pulse = 0.0f;
    int resets = 0;
    for (int poll = 0; poll < 120; poll++) {
        const float before = m.job_pulse;
        launcher_model_poll_prepare_disc(&m);
        if (m.job_pulse == 0.0f) {
            EXPECT_GT(before + 0.02f, 1.0f) << "poll " << poll;
            resets++;
        } else {
            EXPECT_NEAR(m.job_pulse, before + 0.02f, 1e-5f) << "poll " << poll;
            EXPECT_LE(m.job_pulse, 1.0f);
        }
    }
    EXPECT_EQ(resets, 2);
    // The pulse sweeps only while the job is running, and this job is still blocked in the fake.
    EXPECT_TRUE(m.job_running);

    // Result 0 ends the job; the test only checks that the fraction goes back to -1.
    Fake::get().finish(0, "", "");
    ASSERT_TRUE(poll_until_idle(&m));
    EXPECT_EQ(m.job_progress, -1.0f);
}

// With result 1 and an output path, each build kind ends in its own completion line. When
// restart_after_build is set, the line says it is restarting, action is set to 3 and the output
// becomes the program to relaunch.
TEST_F(LauncherJobs, BuildJobsEndInTheirResultLineOrARelaunch)
{
    struct Case {
        int32_t kind;
        bool restart;
        const char *text;
    };
    const Case cases[] = {
        {kPrepJobRebuild, false, "Build complete."},
        {kPrepJobRebuild, true, "Build complete — restarting…"},
        {kPrepJobFmvOptimize, false, "FMV optimize complete."},
        {kPrepJobFmvOptimize, true, "FMV optimize complete — restarting…"},
        {kPrepJobFmvTiming, false, "FMV timing applied."},
        {kPrepJobFmvTiming, true, "FMV timing applied — restarting…"},
    };
    // The built program goes into its own folder, so rom.cfg written next to it can be told apart
    // from the one in the work folder.
    const fs::path next = root_ / "next";
    fs::create_directories(next);
    const std::string exe = (next / "voltaris-new").string();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Each case restarts the fake's call list, so calls()[0] is always this case's job.
        Fake::get().reset();
        TirvoLauncherCDescriptor d = descriptor();
        d.restart_after_build = c.restart;
        init(d);
        LauncherModel &m = model();
        // Removed first, so each case proves that it writes rom.cfg itself.
        fs::remove(next / "rom.cfg");
        if (c.kind == kPrepJobRebuild) {
            launcher_model_start_rebuild(&m);
        } else if (c.kind == kPrepJobFmvOptimize) {
            // The FMV jobs start only after a request and an accept, and the accept sets the title
            // and text checked here.
            launcher_model_request_pgo_optimize(&m);
            EXPECT_TRUE(m.pgo_confirm_pending);
            launcher_model_pgo_confirm_accept(&m);
            EXPECT_FALSE(m.pgo_confirm_pending);
            EXPECT_STREQ(m.job_title, "Optimize FMV Playback");
            EXPECT_STREQ(m.job_text, "Optimizing FMV (instrument → train → rebuild)…");
        } else {
            launcher_model_request_fmv_timing_optimize(&m);
            EXPECT_TRUE(m.fmv_timing_confirm_pending);
            launcher_model_fmv_timing_confirm_accept(&m);
            EXPECT_FALSE(m.fmv_timing_confirm_pending);
            EXPECT_STREQ(m.job_title, "Apply FMV Timing Opt");
            EXPECT_STREQ(m.job_text, "Regenerating sources and rebuilding…");
        }
        ASSERT_TRUE(Fake::get().wait_calls(1));
        EXPECT_EQ(Fake::get().calls()[0].kind, c.kind);
        EXPECT_EQ(Fake::get().calls()[0].input, game_);
        // Result 1 with the program path as output, and no message.
        Fake::get().finish(1, exe);
        ASSERT_TRUE(poll_until_idle(&m));
        EXPECT_STREQ(m.job_text, c.text);
        EXPECT_STREQ(m.status_text, "");
        EXPECT_STREQ(m.relaunch_exe, exe.c_str());
        EXPECT_EQ(m.action, c.restart ? 3 : 0);
        EXPECT_TRUE(m.build_prepared);
        // The sidecars are remembered beside the program that starts next.
        EXPECT_EQ(read_text(next / "rom.cfg"), game_ + "\n");
    }
}

// With rebuild_after_prepare set, a successful disc prepare makes its output the game. The rebuild
// then starts while the job is still running, so nothing can launch in between.
TEST_F(LauncherJobs, APreparedDiscGoesOnToItsBuildWithoutStopping)
{
    TirvoLauncherCDescriptor d = descriptor();
    d.rebuild_after_prepare = 1;
    init(d);
    LauncherModel &m = model();
    const std::string disc = make_file("disc.cue");
    const std::string prepared = make_file("prepared.bin", "prepared image");
    // The cue file is taken as the game and written to rom.cfg before the worker even starts.
    launcher_model_start_prepare_disc(&m, disc.c_str());
    // The disc becomes the game file and is remembered before the job starts.
    EXPECT_STREQ(m.game_path, disc.c_str());
    EXPECT_EQ(read_text(work_ / "rom.cfg"), disc + "\n");
    EXPECT_STREQ(m.job_text, "Preparing disc image…");
    ASSERT_TRUE(Fake::get().wait_calls(1));
    Fake::get().finish(1, prepared);

    // Polls until the prepared image becomes the game path; job_running must stay true on every
    // poll, or the chain would leave a moment when nothing runs.
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::strcmp(m.game_path, prepared.c_str()) != 0 && std::chrono::steady_clock::now() < end) {
        launcher_model_poll_prepare_disc(&m);
        ASSERT_TRUE(m.job_running);
    }
    ASSERT_STREQ(m.game_path, prepared.c_str());
    EXPECT_TRUE(m.job_running);
    EXPECT_STREQ(m.job_text, "Sources ready — starting build…");
    EXPECT_FALSE(m.build_prepared);
    // Play stays refused because the rebuild has not finished yet.
    EXPECT_FALSE(launcher_model_can_launch(&m));

    // The chained rebuild is a second call, and its input is the prepared image, not the cue file.
    ASSERT_TRUE(Fake::get().wait_calls(2));
    EXPECT_EQ(Fake::get().calls()[1].kind, kPrepJobRebuild);
    EXPECT_EQ(Fake::get().calls()[1].input, prepared);
    // Polling while the rebuild is blocked must leave the chain's text as it is.
    launcher_model_poll_prepare_disc(&m);
    EXPECT_STREQ(m.job_text, "Sources ready — starting build…");
    Fake::get().finish(1, (root_ / "built").string());
    ASSERT_TRUE(poll_until_idle(&m));
    EXPECT_STREQ(m.job_text, "Build complete.");
    EXPECT_TRUE(m.build_prepared);
}

// Without a rebuild callback, a prepared disc simply becomes the game and the job ends there. Both
// disc hooks are tried: the one with progress, then the plain one. When disc_ready_text is null,
// the default "Disc ready." is shown.
TEST_F(LauncherJobs, APreparedDiscWithoutABuildBecomesTheGameFile)
{
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "hook without progress" : "hook with progress");
        Fake::get().reset();
        TirvoLauncherCDescriptor d = descriptor();
        d.disc_prepare_progress_hook = plain ? nullptr : Fake::disc;
        d.disc_prepare_hook = plain ? Fake::disc_plain : nullptr;
        d.rebuild_after_prepare = 1;
        // rebuild_after_prepare is on, but with no rebuild callback there is nothing to chain to.
        d.rebuild_hook = nullptr;
        d.disc_ready_text = plain ? nullptr : "Image converted.";
        init(d);
        LauncherModel &m = model();
        const std::string prepared = make_file("prepared.bin", "prepared image");
        launcher_model_start_prepare_disc(&m, game_.c_str());
        ASSERT_TRUE(Fake::get().wait_calls(1));
        Fake::get().finish(1, prepared);
        ASSERT_TRUE(poll_until_idle(&m));
        EXPECT_STREQ(m.game_path, prepared.c_str());
        EXPECT_STREQ(m.job_text, plain ? "Disc ready." : "Image converted.");
        // With no build to wait for, the prepared disc counts as built, and nothing is queued to
        // relaunch.
        EXPECT_TRUE(m.build_prepared);
        EXPECT_STREQ(m.relaunch_exe, "");
    }
}

// A job that reports success (1) with an empty output still fails. Its own message becomes the
// status when it gave one; otherwise each kind's default failure line is used. Nothing else
// changes: the game, the relaunch program and the action all stay as they were.
TEST_F(LauncherJobs, SuccessWithoutAnOutputFailsTheJobsThatMustProduceOne)
{
    struct Case {
        int32_t kind;
        const char *message;
        const char *status;
    };
    const Case cases[] = {
        {kPrepJobDiscPrepare, "", "Disc prepare failed."},
        {kPrepJobRebuild, "", "Rebuild failed."},
        {kPrepJobFmvOptimize, "", "FMV optimize failed."},
        {kPrepJobFmvTiming, "", "FMV timing apply failed."},
        {kPrepJobRebuild, "linker said no", "linker said no"},
        {kPrepJobDiscPrepare, "bad sectors", "bad sectors"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        Fake::get().reset();
        init(descriptor());
        LauncherModel &m = model();
        // lm_start_job starts a job of any kind directly, without going through the model's
        // starters and their checks.
        ASSERT_TRUE(lm_start_job(&m, c.kind, game_.c_str(), "Job"));
        ASSERT_TRUE(Fake::get().wait_calls(1));
        Fake::get().finish(1, "", c.message);
        ASSERT_TRUE(poll_until_idle(&m));
        EXPECT_STREQ(m.status_text, c.status);
        EXPECT_STREQ(m.job_text, "");
        EXPECT_STREQ(m.game_path, game_.c_str());
        EXPECT_STREQ(m.relaunch_exe, "");
        EXPECT_EQ(m.action, 0);
        EXPECT_FALSE(m.build_prepared);
    }
}

// With no callbacks in the descriptor, each job still starts, and its worker fails with a message
// for its own kind. Unknown kinds, 9 and -1, fall back to the prepare message.
TEST_F(LauncherJobs, AJobWithoutACallbackFailsWithItsOwnMessage)
{
    struct Case {
        int32_t kind;
        const char *status;
    };
    const Case cases[] = {
        {kPrepJobDiscPrepare, "No prepare callback."},
        {kPrepJobRebuild, "No rebuild callback."},
        {kPrepJobToolchain, "No toolchain ensure callback."},
        {kPrepJobFmvOptimize, "No PGO optimize callback."},
        {kPrepJobFmvTiming, "No FMV timing optimize callback."},
        {kPrepJobBiosPrepare, "No BIOS prepare callback."},
        {9, "No prepare callback."},
        {-1, "No prepare callback."},
    };
    TirvoLauncherCDescriptor d = {};
    d.setup_offered = 1;
    init(d);
    LauncherModel &m = model();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // The start is accepted; the failure arrives through the poll, like any job result.
        ASSERT_TRUE(lm_start_job(&m, c.kind, game_.c_str(), ""));
        ASSERT_TRUE(poll_until_idle(&m));
        EXPECT_STREQ(m.status_text, c.status);
    }
    // A rebuild chained without its own test reaches the worker's guard too.
    launcher_model_begin_rebuild_locked(&m);
    ASSERT_TRUE(poll_until_idle(&m));
    EXPECT_STREQ(m.status_text, "No rebuild callback.");
    // The descriptor held no hooks, so the fake was never called.
    EXPECT_TRUE(Fake::get().calls().empty());
}

// A poll is applied only to the model that started the job. Another model polled at the same time
// must keep its own fields, and the result must wait for the real owner.
TEST_F(LauncherJobs, APollForAnotherModelChangesNothing)
{
    init(descriptor());
    LauncherModel &m = model();
    launcher_model_start_rebuild(&m);
    ASSERT_TRUE(Fake::get().wait_calls(1));
    ASSERT_TRUE(Fake::get().report(0.5f, "Halfway"));
    Fake::get().finish(1, (root_ / "built").string());
    // The worker has finished, so its progress and result are already in the job record and
    // waiting to be taken.
    ASSERT_TRUE(Fake::wait_worker_done());

    auto other = std::make_unique<LauncherModel>();
    launcher_model_init(other.get(), nullptr, nullptr, nullptr);
    // Marked as running by hand, so a poll that wrongly took the shared record would change this
    // model.
    other->job_running = 1;
    std::strcpy(other->job_text, "mine");
    launcher_model_poll_prepare_disc(other.get());
    EXPECT_TRUE(other->job_running);
    EXPECT_STREQ(other->job_text, "mine");
    EXPECT_EQ(other->job_progress, -1.0f);
    EXPECT_STREQ(other->relaunch_exe, "");

    // The owner still gets its progress and result.
    launcher_model_poll_prepare_disc(&m);
    EXPECT_FALSE(m.job_running);
    EXPECT_STREQ(m.job_text, "Build complete.");
    // Put back to idle before the test ends.
    other->job_running = 0;
}

// While a job runs, Play, finishing setup and leaving the build-tools page are all refused, and
// every other starter does nothing.
TEST_F(LauncherJobs, PlayStaysRefusedWhileAnyJobRuns)
{
    TirvoLauncherCDescriptor d = descriptor();
    const std::string data = "a verified game";
    d.crc32_expected = 1;
    // The expected CRC-32 is computed from the same bytes written to game.bin, so the game counts
    // as verified.
    d.expected_crc32 = crc32_compute(data.data(), data.size());
    game_ = make_file("game.bin", data);
    launcher_model_init(&model(), nullptr, &d, game_.c_str());
    LauncherModel &m = model();
    ASSERT_TRUE(launcher_model_rom_verified(&m));
    ASSERT_TRUE(launcher_model_can_launch(&m));
    launcher_model_start_ensure_toolchain(&m);
    ASSERT_TRUE(m.job_running);
    ASSERT_TRUE(Fake::get().wait_calls(1));
    EXPECT_FALSE(launcher_model_can_launch(&m));
    EXPECT_FALSE(launcher_model_can_finish_setup(&m));
    EXPECT_FALSE(launcher_model_can_advance_toolchain(&m));

    // Every starter refuses while it runs.
    launcher_model_start_rebuild(&m);
    launcher_model_start_prepare_disc(&m, game_.c_str());
    launcher_model_pgo_confirm_accept(&m);
    launcher_model_begin_bios_prepare(&m);
    // The direct start also answers false while the job record is busy.
    EXPECT_FALSE(lm_start_job(&m, kPrepJobRebuild, game_.c_str(), nullptr));
    Fake::get().finish(0, "", "");
    ASSERT_TRUE(poll_until_idle(&m));
    EXPECT_EQ(Fake::get().calls().size(), 1u);
    EXPECT_TRUE(launcher_model_can_launch(&m));
}

// Without a chosen game, each starter that needs one writes a status that says what to select, and
// no job starts.
TEST_F(LauncherJobs, StartersWithoutAGameFileSayWhy)
{
    TirvoLauncherCDescriptor d = descriptor();
    launcher_model_init(&model(), nullptr, &d, nullptr);
    LauncherModel &m = model();
    launcher_model_start_rebuild(&m);
    EXPECT_STREQ(m.status_text, "Select a ROM before rebuilding.");
    launcher_model_request_pgo_optimize(&m);
    launcher_model_pgo_confirm_accept(&m);
    EXPECT_STREQ(m.status_text, "Select a disc image before optimizing FMV.");
    launcher_model_request_fmv_timing_optimize(&m);
    launcher_model_fmv_timing_confirm_accept(&m);
    EXPECT_STREQ(m.status_text, "Select a disc image before applying FMV timing.");
    // An empty disc path and a BIOS that was never chosen both leave the model idle.
    launcher_model_start_prepare_disc(&m, "");
    launcher_model_begin_bios_prepare(&m);  // no BIOS chosen
    EXPECT_FALSE(m.job_running);

    // Without their callbacks the confirmations never open.
    TirvoLauncherCDescriptor bare = {};
    launcher_model_init(&m, nullptr, &bare, nullptr);
    launcher_model_request_pgo_optimize(&m);
    launcher_model_request_fmv_timing_optimize(&m);
    EXPECT_FALSE(m.pgo_confirm_pending);
    EXPECT_FALSE(m.fmv_timing_confirm_pending);
    EXPECT_TRUE(Fake::get().calls().empty());
}

// Each row sets up the toolchain state and says whether a job starts, in which mode and with which
// texts, or why it does not, and which wizard page follows. Page 1 means the wizard moved past the
// build tools with no job at all.
TEST_F(LauncherJobs, TheBuildToolsPageInstallsUsesOrRefuses)
{
    struct Case {
        const char *name;
        bool offered, installed, update, skipped, ready, hook, automatic;
        const char *zip;
        bool starts;
        int32_t mode;
        const char *title, *job_text, *status;
        int32_t page;
    };
    const Case cases[] = {
        {"not offered", false, false, false, false, false, true, true, "", false, 0, "", "", "", 1},
        {"installed", true, true, false, false, false, true, true, "", false, 0, "", "Using existing portable toolchain.",
         "", 1},
        {"ready by its check", true, false, false, false, true, true, true, "", false, 0, "",
         "Using existing portable toolchain.", "", 1},
        {"no install callback", true, false, false, false, false, false, true, "", false, 0, "", "",
         "Toolchain install is not available in this build.", 0},
        {"no zip, no download", true, false, false, false, false, true, false, "", false, 0, "", "",
         "Select a toolchain zip, or enable automatic download.", 0},
        {"from the zip", true, false, false, false, false, true, false, "/dl/tools.zip", true, kToolchainFromZip,
         "Installing build tools…", "Installing toolchain from zip…", "", 0},
        {"download", true, false, false, false, false, true, true, "/dl/tools.zip", true, kToolchainDownload,
         "Installing build tools…", "Downloading portable build tools…", "", 0},
        {"update", true, true, true, false, false, true, true, "", true, kToolchainUpdate, "Updating build tools…",
         "Downloading toolchain update…", "", 0},
        {"update, ready by its check", true, false, true, false, true, true, true, "", true, kToolchainUpdate,
         "Updating build tools…", "Downloading toolchain update…", "", 0},
        {"update skipped", true, true, true, true, false, true, true, "", false, 0, "",
         "Using existing portable toolchain.", "", 1},
        {"update from a zip", true, true, true, false, false, true, false, "/dl/new.zip", true, kToolchainFromZip,
         "Updating build tools…", "Installing toolchain from zip…", "", 0},
    };
    // The ready hook below is a lambda with no captures, so it reads this row's answer through
    // this static.
    static bool s_ready;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fake::get().reset();
        init(descriptor());
        LauncherModel &m = model();
        m.toolchain_offered = c.offered;
        m.toolchain_installed = c.installed;
        m.toolchain_update_available = c.update;
        m.toolchain_update_skipped = c.skipped;
        s_ready = c.ready;
        m.toolchain_ready_hook = [] { return s_ready ? 1 : 0; };
        m.toolchain_hook = c.hook ? Fake::toolchain : nullptr;
        m.toolchain_auto_download = c.automatic;
        std::strcpy(m.toolchain_zip, c.zip);
        // The page and both job texts are reset, so each row shows only what this start did.
        m.setup_page = 0;
        m.job_title[0] = 0;
        m.job_text[0] = 0;
        launcher_model_start_ensure_toolchain(&m);
        EXPECT_EQ(m.job_running, c.starts);
        EXPECT_STREQ(m.job_title, c.title);
        EXPECT_STREQ(m.job_text, c.job_text);
        EXPECT_STREQ(m.status_text, c.status);
        EXPECT_EQ(m.setup_page, c.page);
        if (!c.starts) {
            EXPECT_TRUE(Fake::get().calls().empty());
            continue;
        }
        ASSERT_TRUE(Fake::get().wait_calls(1));
        const Call call = Fake::get().calls()[0];
        EXPECT_EQ(call.mode, c.mode);
        // Only the from-zip mode passes the zip path. The download row has a zip set too, yet its
        // call carries null.
        EXPECT_EQ(call.zip_given, c.mode == kToolchainFromZip);
        EXPECT_EQ(call.zip, c.mode == kToolchainFromZip ? c.zip : "");
        // Result 0 fails the job; the row checks only how it started, and polling lets the worker
        // finish before the next row.
        Fake::get().finish(0, "");
        ASSERT_TRUE(poll_until_idle(&m));
    }
}

// A failed toolchain job keeps the wizard on its page, shows the job's message or a default, and
// leaves the tools uninstalled. A successful one marks them installed, clears the update flags and
// moves to page 1. Skipping an update moves on only when tools are installed.
TEST_F(LauncherJobs, TheBuildToolsJobMovesTheWizardOnOrSaysWhyNot)
{
    init(descriptor());
    LauncherModel &m = model();
    for (const char *message : {"", "network down"}) {
        Fake::get().reset();
        m.toolchain_installed = 0;
        launcher_model_start_ensure_toolchain(&m);
        ASSERT_TRUE(Fake::get().wait_calls(1));
        Fake::get().finish(0, "", message);
        ASSERT_TRUE(poll_until_idle(&m));
        // An empty message falls back to the default failure line.
        EXPECT_STREQ(m.status_text, message[0] ? message : "Toolchain install failed.");
        EXPECT_STREQ(m.job_title, "");
        EXPECT_STREQ(m.job_text, "");
        EXPECT_FALSE(m.toolchain_installed);
        EXPECT_EQ(m.setup_page, 0);
    }

    Fake::get().reset();
    m.toolchain_installed = 1;
    m.toolchain_update_available = 1;
    launcher_model_start_ensure_toolchain(&m);
    ASSERT_TRUE(Fake::get().wait_calls(1));
    // Result 1 marks the tools installed and clears the update offer, even though this job was an
    // update.
    Fake::get().finish(1, "");
    ASSERT_TRUE(poll_until_idle(&m));
    EXPECT_TRUE(m.toolchain_installed);
    EXPECT_FALSE(m.toolchain_update_available);
    EXPECT_FALSE(m.toolchain_update_skipped);
    EXPECT_EQ(m.setup_page, 1);
    EXPECT_STREQ(m.job_title, "");
    EXPECT_STREQ(m.job_text, "Build tools ready — continue with BIOS and disc.");
    EXPECT_STREQ(m.status_text, "");

    // Skipping an offered update keeps the installed tools.
    m.setup_page = 0;
    m.toolchain_update_available = 1;
    // Leftover status, to show that the skip clears it.
    std::strcpy(m.status_text, "x");
    launcher_model_skip_toolchain_update(&m);
    EXPECT_TRUE(m.toolchain_update_skipped);
    EXPECT_EQ(m.setup_page, 1);
    EXPECT_STREQ(m.job_text, "Keeping current toolchain — continue with BIOS and disc.");
    EXPECT_STREQ(m.status_text, "");
    m.toolchain_update_skipped = 0;
    m.toolchain_installed = 0;
    // With no tools installed, the skip does nothing: the flag stays off.
    launcher_model_skip_toolchain_update(&m);
    EXPECT_FALSE(m.toolchain_update_skipped);
}

// launcher_jobs_set_thread_fault makes creating a worker fail. The start then fails at once with a
// status, and no job is left running for a poll to finish. The fixture's TearDown switches the
// fault off again.
TEST_F(LauncherJobs, AThreadThatCannotBeCreatedIsReportedAtOnce)
{
    init(descriptor());
    LauncherModel &m = model();
    launcher_jobs_set_thread_fault(true);
    launcher_model_start_rebuild(&m);
    EXPECT_FALSE(m.job_running);
    EXPECT_STREQ(m.job_text, "");
    EXPECT_STREQ(m.status_text, "Failed to start prepare thread.");
    // A poll leaves the failure status as it was, because no job is running.
    launcher_model_poll_prepare_disc(&m);
    EXPECT_STREQ(m.status_text, "Failed to start prepare thread.");

    // The next start works once threads can be made again.
    launcher_jobs_set_thread_fault(false);
    launcher_model_start_rebuild(&m);
    EXPECT_TRUE(m.job_running);
    EXPECT_STREQ(m.status_text, "");
    ASSERT_TRUE(Fake::get().wait_calls(1));
    Fake::get().finish(1, (root_ / "prog").string());
    ASSERT_TRUE(poll_until_idle(&m));
    // The output of this successful rebuild becomes the program to relaunch.
    EXPECT_STREQ(m.relaunch_exe, (root_ / "prog").c_str());
}

// The job record g_prep_job belongs to a worker until that worker is done, even after the model
// that started it has been freed.
TEST_F(LauncherJobs, AWorkerLeftBehindByAClosedLauncherKeepsItsRecord)
{
    // The first launcher starts a job and closes while it runs; its model is gone (and scribbled over
    // first, so a worker reading it would call garbage).
    auto first = std::make_unique<LauncherModel>();
    const std::string game = make_file("game.bin");
    TirvoLauncherCDescriptor d = descriptor();
    launcher_model_init(first.get(), nullptr, &d, game.c_str());
    launcher_model_start_rebuild(first.get());
    ASSERT_TRUE(first->job_running);
    // The freed model is filled with 0xA5 bytes first, so a worker that still read it would get
    // nonsense instead of stale but valid values.
    std::memset(static_cast<void *>(first.get()), 0xA5, sizeof(LauncherModel));
    first.reset();
    ASSERT_TRUE(Fake::get().wait_calls(1));
    EXPECT_EQ(Fake::get().calls()[0].input, game);

    // The launcher opens again in the same process: its start is refused while that worker runs.
    init(descriptor());
    LauncherModel &m = model();
    // The record is still busy, so the new launcher's start is refused with the thread failure
    // status.
    launcher_model_start_prepare_disc(&m, game_.c_str());
    EXPECT_FALSE(m.job_running);
    EXPECT_STREQ(m.status_text, "Failed to start prepare thread.");
    // The record still holds the first launcher's input.
    EXPECT_STREQ(g_prep_job.input_path, game.c_str());
    // The old worker's progress goes into the shared record; the new model's poll must not take
    // it, and its status stays the same.
    ASSERT_TRUE(Fake::get().report(0.5f, "still mine"));
    launcher_model_poll_prepare_disc(&m);
    EXPECT_STREQ(m.status_text, "Failed to start prepare thread.");

    // The old worker finishes into its own record; then the record is free again.
    Fake::get().finish(1, "/old/out", "old message");
    ASSERT_TRUE(Fake::wait_worker_done());
    // The old worker's output and message end up in the record, and no model reads them.
    EXPECT_STREQ(g_prep_job.output_path, "/old/out");
    EXPECT_STREQ(g_prep_job.message, "old message");
    // Now the record is free again, so a new start works, and the fake sees it as a second call.
    launcher_model_start_prepare_disc(&m, game_.c_str());
    EXPECT_TRUE(m.job_running);
    ASSERT_TRUE(Fake::get().wait_calls(2));
    EXPECT_EQ(Fake::get().calls()[1].kind, kPrepJobDiscPrepare);
    Fake::get().finish(0, "", "");
    ASSERT_TRUE(poll_until_idle(&m));
    // Result 0 with no message gives the default failure line for disc prepare.
    EXPECT_STREQ(m.status_text, "Disc prepare failed.");
}

// ---- gates ----

class LauncherGates : public lmtest::ModelInTempDirs {
public:
    // A verified game (by its CRC-32) and a model that may play and finish setup.
    void init()
    {
        // The game's bytes and its expected CRC-32 come from the same string, so every row starts
        // from a game that matches.
        const std::string data = "gate game";
        game_ = (root_ / "game.sfc").string();
        lmtest::write_text(game_, data);
        TirvoLauncherCDescriptor d = {};
        d.crc32_expected = 1;
        d.expected_crc32 = crc32_compute(data.data(), data.size());
        launcher_model_init(&model(), nullptr, &d, game_.c_str());
        // The model must find the match when it is built, or the rows that follow would test
        // nothing.
        ASSERT_TRUE(model().crc32_match);
    }
    std::string game_;
};

TEST_F(LauncherGates, PlayNeedsAnAcceptedGameTheBiosAndNoJob)
{
    // Each row changes a freshly built model and gives the answer Play must then give.
    struct Case {
        const char *name;
        std::function<void(LauncherModel &)> change;
        bool launch;
    };
    // The rows set the Play rules. A patch matters only when patches are offered. No expected
    // CRC-32 means no CRC check. A SHA count with no match refuses Play. Under the PSX profile the
    // disc verdict decides: 2 allows Play even with the CRC unmet, while 0 and 3 refuse it. The
    // BIOS matters only when uses_bios is set. "--" as the size label stands for an unreadable
    // game.
    const Case cases[] = {
        {"verified", [](LauncherModel &) {}, true},
        {"no game file", [](LauncherModel &m) { m.has_game_file = 0; }, false},
        {"unreadable", [](LauncherModel &m) { std::strcpy(m.game_size_label, "--"); }, false},
        {"patch on, none chosen",
         [](LauncherModel &m) {
             m.rom_patch_offered = 1;
             m.settings.rom_patch_enabled = 1;
         },
         false},
        {"patch on and chosen",
         [](LauncherModel &m) {
             m.rom_patch_offered = 1;
             m.settings.rom_patch_enabled = 1;
             std::strcpy(m.settings.rom_patch_path, "/p.ips");
         },
         true},
        {"patch on, not offered", [](LauncherModel &m) { m.settings.rom_patch_enabled = 1; }, true},
        {"CRC-32 unmet", [](LauncherModel &m) { m.crc32_match = 0; }, false},
        {"nothing expected",
         [](LauncherModel &m) {
             m.crc32_expected = 0;
             m.crc32_match = 0;
         },
         true},
        {"SHA-256 unmet", [](LauncherModel &m) { m.sha256_count = 1; }, false},
        {"SHA-1 unmet", [](LauncherModel &m) { m.sha1_count = 2; }, false},
        {"SHA-1 met",
         [](LauncherModel &m) {
             m.sha1_count = 2;
             m.sha1_match = 1;
         },
         true},
        {"disc verdict 0",
         [](LauncherModel &m) {
             m.profile = &kSystemProfilePsx;
             m.disc_check.verdict = 0;
         },
         false},
        {"disc verdict 2, digests ignored",
         [](LauncherModel &m) {
             m.profile = &kSystemProfilePsx;
             m.crc32_match = 0;
             m.disc_check.verdict = 2;
         },
         true},
        {"disc verdict 3",
         [](LauncherModel &m) {
             m.profile = &kSystemProfilePsx;
             m.disc_check.verdict = 3;
         },
         false},
        {"BIOS unmet",
         [](LauncherModel &m) {
             m.uses_bios = 1;
             m.bios_ok = 0;
         },
         false},
        {"BIOS met",
         [](LauncherModel &m) {
             m.uses_bios = 1;
             m.bios_ok = 1;
         },
         true},
        {"BIOS unmet, not needed", [](LauncherModel &m) { m.bios_ok = 0; }, true},
        {"job running", [](LauncherModel &m) { m.job_running = 1; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a new verified model, so no change carries over into the next row.
        init();
        c.change(model());
        EXPECT_EQ(launcher_model_can_launch(&model()), c.launch);
    }
    // A null model can never launch.
    EXPECT_FALSE(launcher_model_can_launch(nullptr));
}

// Finishing setup needs an idle model and a chosen game. It also needs the BIOS when one is used,
// every disc of a set to be there, a build when prepare is required, and a disc check the mode
// accepts. An unverified game still finishes. Only a finish that is allowed closes the wizard,
// clears the texts and writes rom.cfg.
TEST_F(LauncherGates, SetupFinishesOnlyWhenEverythingIsInPlace)
{
    // The disc set points at the game file (readable) and at a file that does not exist.
    static std::string s_disc_a;
    // A static array, because the model keeps a pointer to it after the change lambda returns.
    static TirvoLauncherCDisc s_discs[2];
    struct Case {
        const char *name;
        std::function<void(LauncherModel &)> change;
        bool finish;
    };
    // Under netplay, verdict 1 refuses setup, while verdict 2 with tracks_ok allows it; without
    // netplay, verdict 1 is enough.
    const Case cases[] = {
        {"game chosen", [](LauncherModel &) {}, true},
        {"job running", [](LauncherModel &m) { m.job_running = 1; }, false},
        {"no game file", [](LauncherModel &m) { m.has_game_file = 0; }, false},
        {"empty path", [](LauncherModel &m) { m.game_path[0] = 0; }, false},
        {"unverified game still finishes", [](LauncherModel &m) { m.crc32_match = 0; }, true},
        {"BIOS unmet",
         [](LauncherModel &m) {
             m.uses_bios = 1;
             m.bios_ok = 0;
         },
         false},
        {"one disc of two missing",
         [](LauncherModel &m) {
             s_discs[0] = {1, nullptr, s_disc_a.c_str()};
             s_discs[1] = {2, nullptr, "/no/such/b.cue"};
             m.disc_set = s_discs;
             m.disc_count = 2;
         },
         false},
        {"both discs there",
         [](LauncherModel &m) {
             s_discs[0] = {1, nullptr, s_disc_a.c_str()};
             s_discs[1] = {2, nullptr, s_disc_a.c_str()};
             m.disc_set = s_discs;
             m.disc_count = 2;
         },
         true},
        {"prepare required, nothing built", [](LauncherModel &m) { m.prepare_required = 1; }, false},
        {"prepare required, built",
         [](LauncherModel &m) {
             m.prepare_required = 1;
             m.build_prepared = 1;
         },
         true},
        {"disc refused",
         [](LauncherModel &m) {
             m.profile = &kSystemProfilePsx;
             m.disc_check.verdict = 3;
         },
         false},
        {"disc verified",
         [](LauncherModel &m) {
             m.profile = &kSystemProfilePsx;
             m.disc_check.verdict = 1;
         },
         true},
        {"netplay, tracks unsuitable",
         [](LauncherModel &m) {
             m.profile = &kSystemProfilePsx;
             m.disc_check.verdict = 1;
             m.netplay_on = 1;
         },
         false},
        {"netplay, tracks fine",
         [](LauncherModel &m) {
             m.profile = &kSystemProfilePsx;
             m.disc_check.verdict = 2;
             m.disc_check.tracks_ok = 1;
             m.netplay_on = 1;
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        init();
        // Set after init, so the disc rows point at this row's game file.
        s_disc_a = game_;
        LauncherModel &m = model();
        c.change(m);
        EXPECT_EQ(launcher_model_can_finish_setup(&m), c.finish);

        // Finishing closes the wizard and remembers the game only when it may.
        fs::remove(work_ / "rom.cfg");
        m.setup_pending = 1;
        std::strcpy(m.job_text, "job");
        std::strcpy(m.status_text, "status");
        launcher_model_finish_setup(&m);
        EXPECT_EQ(m.setup_pending, c.finish ? 0 : 1);
        EXPECT_STREQ(m.job_text, c.finish ? "" : "job");
        EXPECT_STREQ(m.status_text, c.finish ? "" : "status");
        EXPECT_EQ(fs::exists(work_ / "rom.cfg"), c.finish);
    }
    EXPECT_FALSE(launcher_model_can_finish_setup(nullptr));
    // A null model must be accepted without effect.
    launcher_model_finish_setup(nullptr);
}

TEST_F(LauncherGates, TheBuildToolsButtonAndTheMediaPageForm)
{
    struct Case {
        bool offered, running, installed, update, skipped, automatic;
        const char *zip;
        bool advance;
    };
    // The rows set when the build-tools page may be left. A toolchain that is not offered always
    // allows it, even while a job runs; otherwise a running job refuses. Installed tools allow it
    // unless an update is pending and not skipped, in which case it needs automatic download.
    // Tools that are not installed need a zip or automatic download.
    const Case cases[] = {
        {false, true, false, false, false, false, "", true},
        {true, true, true, false, false, true, "", false},
        {true, false, true, false, false, false, "", true},
        {true, false, true, true, true, false, "", true},
        {true, false, true, true, false, false, "", false},
        {true, false, true, true, false, true, "", true},
        {true, false, false, false, false, false, "", false},
        {true, false, false, false, false, false, "/t.zip", true},
        {true, false, false, false, false, true, "", true},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(i);
        init();
        LauncherModel &m = model();
        m.toolchain_offered = c.offered;
        m.job_running = c.running;
        m.toolchain_installed = c.installed;
        m.toolchain_update_available = c.update;
        m.toolchain_update_skipped = c.skipped;
        m.toolchain_auto_download = c.automatic;
        std::strcpy(m.toolchain_zip, c.zip);
        EXPECT_EQ(launcher_model_can_advance_toolchain(&m), c.advance);
    }
    // A null model may always leave the page.
    EXPECT_TRUE(launcher_model_can_advance_toolchain(nullptr));

    init();
    LauncherModel &m = model();
    // The media page is confirm-only when setup is offered, a disc-prepare hook of either kind is
    // set and prepare is not required; each step below changes one of these.
    EXPECT_FALSE(launcher_model_setup_media_confirm_only(&m));
    m.setup_offered = 1;
    EXPECT_FALSE(launcher_model_setup_media_confirm_only(&m));
    m.disc_prepare_hook = Fake::disc_plain;
    EXPECT_TRUE(launcher_model_setup_media_confirm_only(&m));
    m.prepare_required = 1;
    EXPECT_FALSE(launcher_model_setup_media_confirm_only(&m));
    m.prepare_required = 0;
    m.disc_prepare_hook = nullptr;
    m.disc_prepare_progress_hook = Fake::disc;
    EXPECT_TRUE(launcher_model_setup_media_confirm_only(&m));
    EXPECT_FALSE(launcher_model_setup_media_confirm_only(nullptr));
}

}  // namespace
