// The launch-time mod commit job and the idle mod check, on a fake provider: the commit's result and
// failure texts (the provider's, or the fallbacks), exceptions that never leave the launcher, the check
// asked once per ROM and revision (a throwing one not again for the same ROM), and closing over a running
// game.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "launcher/launcher_model.h"
#include "launcher_ui/ui_commit.h"
#include "launcher_ui/ui_netplay_funcs.h"
#include "support/ui_fixture.h"

using testsupport::FakeModsTable;

namespace {

// Each test starts from a zeroed model whose mods table is the fake, with one ROM chosen. A test
// then drives ui_idle_mod_check or ui_commit_prepare, runs the job's thread, and ends with
// ui_commit_finish.
class ModCommit : public testing::Test {
protected:
    void SetUp() override
    {
        model_ = std::make_unique<LauncherModel>();
        // Zeroing the whole model makes every flag, path and text start empty, so view and action
        // begin at 0 and game_running is off.
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        // Every check, revision read and commit made through the model reaches the fake, which
        // counts and records it.
        model_->mods = &fake_.table;
        select_rom("/games/one.sfc");
    }
    void TearDown() override
    {
        // Releases the fake first, then joins the job's thread if a test left it joinable, so no
        // thread outlives the fixture.
        fake_.release();
        if (job_.thread.joinable())
            job_.thread.join();
    }
    void select_rom(const char *path)
    {
        // snprintf cuts an over-long path to fit game_path and always terminates it.
        std::snprintf(model_->game_path, sizeof(model_->game_path), "%s", path);
        model_->has_game_file = 1;
    }
    // Starts the prepared job and waits (generously) for its thread to finish.
    void run_job_to_end()
    {
        // The prepare step must have asked for a start; the flag is cleared so that only this call
        // starts the thread.
        ASSERT_TRUE(job_.start_requested);
        job_.start_requested = false;
        job_.start();
        // wait_until polls the atomic done flag; failing here means the commit thread never
        // finished.
        ASSERT_TRUE(testsupport::wait_until([&] { return job_.done.load(); }));
    }
    LauncherModel &m() { return *model_; }

    FakeModsTable fake_;
    LauncherModCommitJob job_;
    std::unique_ptr<LauncherModel> model_;
};

TEST_F(ModCommit, ACheckThatWantsACommitStartsTheJobAndSuccessClearsTheStatus)
{
    // A check result of 0 is the case where the idle check wants a commit. The stale failure text
    // shows that a successful finish clears mod_error.
    fake_.check_result = 0;
    std::snprintf(m().mod_error, sizeof(m().mod_error), "old failure");
    job_.launch_after_commit = true;
    ui_idle_mod_check(&job_, &m(), false);
    EXPECT_EQ(fake_.checked_roms, std::vector<std::string>({"/games/one.sfc"}));
    ASSERT_TRUE(job_.running);
    EXPECT_FALSE(job_.launch_after_commit) << "the idle commit never starts the game by itself";
    run_job_to_end();
    // The commit must run on the job's own thread, not the caller's.
    EXPECT_NE(fake_.commit_thread, std::this_thread::get_id());
    EXPECT_EQ(fake_.committed_rom, "/games/one.sfc");
    uint8_t close = 0;
    // Finish returns false because the idle path cleared launch_after_commit. It also joins the
    // thread, which is why joinable is false below.
    EXPECT_FALSE(ui_commit_finish(&job_, &m(), false, &close));
    EXPECT_FALSE(job_.running);
    EXPECT_STREQ(m().mod_error, "");
    EXPECT_EQ(m().action, 0);
    EXPECT_FALSE(job_.thread.joinable());
}

TEST_F(ModCommit, PlayAfterASuccessfulCommitStartsTheGame)
{
    // Prepares directly, skipping the check. launch_after_commit is set afterwards, so finish
    // returns true and sets action to 1.
    ui_commit_prepare(&job_, &fake_.table, "/games/one.sfc");
    job_.launch_after_commit = true;
    run_job_to_end();
    uint8_t close = 0;
    EXPECT_TRUE(ui_commit_finish(&job_, &m(), false, &close));
    EXPECT_EQ(m().action, 1);
}

TEST_F(ModCommit, FailuresLandOnTheModsViewWithTheirText)
{
    struct Case {
        const char *name;
        int32_t result;
        FakeModsTable::Throw throws;
        const char *provider_text;  // null: last_error returns null
        bool has_last_error;
        const char *expected;
    } cases[] = {
        {"provider text", 0, FakeModsTable::Throw::None, "disk full", true, "disk full"},
        {"empty text", 0, FakeModsTable::Throw::None, "", true, "The mod operation failed."},
        {"null text", 0, FakeModsTable::Throw::None, nullptr, true, "The mod operation failed."},
        {"no last_error", 0, FakeModsTable::Throw::None, "unused", false, "The mod operation failed."},
        {"standard exception", 1, FakeModsTable::Throw::Standard, "", true, "provider exploded"},
        {"other exception", 1, FakeModsTable::Throw::Other, "", true, "The mod operation raised an exception."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeModsTable fake;
        fake.commit_result = c.result;
        fake.commit_throws = c.throws;
        // last_error_null makes the fake's last_error return null. Removing the callback instead
        // tests the case with no provider text at all. Both fall back to the generic text.
        fake.last_error_null = c.provider_text == nullptr;
        fake.last_error_text = c.provider_text ? c.provider_text : "";
        if (!c.has_last_error)
            fake.table.last_error = nullptr;
        // A fresh fake and job for each case, so no counters or thread carry over between cases.
        LauncherModCommitJob job;
        // The view is reset so each case shows the failure switching it to 4, the mods view.
        m().view = 0;
        ui_commit_prepare(&job, &fake.table, "/games/one.sfc");
        job.start_requested = false;
        job.start();
        ASSERT_TRUE(testsupport::wait_until([&] { return job.done.load(); }));
        uint8_t close = 0;
        EXPECT_FALSE(ui_commit_finish(&job, &m(), false, &close));
        EXPECT_STREQ(m().mod_error, c.expected);
        EXPECT_EQ(m().view, 4);
    }
}

TEST_F(ModCommit, ClosingWhileTheCommitRunsLeavesWhenItEnds)
{
    ui_commit_prepare(&job_, &fake_.table, "/games/one.sfc");
    job_.launch_after_commit = true;
    fake_.commit_result = 0;
    run_job_to_end();
    uint8_t close = 0;
    // When closing, finish still returns true and sets close to 1, but leaves action and view
    // alone.
    EXPECT_TRUE(ui_commit_finish(&job_, &m(), true, &close));
    EXPECT_EQ(close, 1);
    EXPECT_EQ(m().action, 0) << "closing wins over PLAY: the loop then decides quit";
    EXPECT_EQ(m().view, 0) << "no failure report while closing";
}

TEST_F(ModCommit, TheCheckIsAskedOncePerRomAndRevision)
{
    ui_idle_mod_check(&job_, &m(), false);
    ui_idle_mod_check(&job_, &m(), false);
    EXPECT_EQ(fake_.checks, 1);
    // Two calls on one ROM and revision ask the check once, but read the revision both times.
    EXPECT_EQ(fake_.revisions, 2) << "the revision is read each time to see a change";
    // A new revision makes the same ROM due again: checks goes from 1 to 2.
    fake_.revision_value = 2;
    ui_idle_mod_check(&job_, &m(), false);
    EXPECT_EQ(fake_.checks, 2);
    select_rom("/games/two.sfc");
    ui_idle_mod_check(&job_, &m(), false);
    EXPECT_EQ(fake_.checked_roms.back(), "/games/two.sfc");
}

TEST_F(ModCommit, AThrowingCheckIsNotRepeatedForTheSameRom)
{
    struct Case {
        const char *name;
        bool in_revision;
        FakeModsTable::Throw how;
        const char *expected;
    } cases[] = {
        {"check, standard", false, FakeModsTable::Throw::Standard, "provider exploded"},
        {"check, other", false, FakeModsTable::Throw::Other, "The mod preparation callback raised an exception."},
        {"revision, standard", true, FakeModsTable::Throw::Standard, "provider exploded"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeModsTable fake;
        (c.in_revision ? fake.revision_throws : fake.check_throws) = c.how;
        LauncherModCommitJob job;
        m().mods = &fake.table;
        m().view = 0;
        select_rom("/games/one.sfc");
        ui_idle_mod_check(&job, &m(), false);
        EXPECT_STREQ(m().mod_error, c.expected);
        EXPECT_EQ(m().view, 4);
        // The sum of both counters is taken after the failed call, so the next two calls can be
        // compared to it.
        int asked = fake.checks + fake.revisions;
        // Even a new revision does not re-ask a ROM whose check threw.
        fake.revision_value++;
        ui_idle_mod_check(&job, &m(), false);
        EXPECT_EQ(fake.checks + fake.revisions, asked) << "not again for the same ROM, even at a new revision";
        select_rom("/games/two.sfc");
        ui_idle_mod_check(&job, &m(), false);
        EXPECT_GT(fake.checks + fake.revisions, asked) << "another ROM is checked";
        // A throwing check never leads to a commit job.
        EXPECT_FALSE(job.running);
    }
}

TEST_F(ModCommit, ACheckFailureReportsTheProviderTextOnce)
{
    // A nonzero check result is a failure: its provider text is shown once, and the second call
    // neither asks again nor switches the view back to 4.
    fake_.check_result = 7;
    fake_.last_error_text = "bad package";
    ui_idle_mod_check(&job_, &m(), false);
    EXPECT_STREQ(m().mod_error, "bad package");
    EXPECT_EQ(m().view, 4);
    m().view = 0;
    ui_idle_mod_check(&job_, &m(), false);
    EXPECT_EQ(fake_.checks, 1);
    EXPECT_EQ(m().view, 0);
}

TEST_F(ModCommit, NoCheckWithoutWhatItNeeds)
{
    struct Case {
        const char *name;
        std::function<void(LauncherModel &, TirvoLauncherCModCallbacks &)> change;
    } cases[] = {
        {"over a running game", [](LauncherModel &m, TirvoLauncherCModCallbacks &) { m.game_running = 1; }},
        {"not asynchronous", [](LauncherModel &, TirvoLauncherCModCallbacks &t) { t.async_prepare = 0; }},
        {"no commit", [](LauncherModel &, TirvoLauncherCModCallbacks &t) { t.commit = nullptr; }},
        {"no check", [](LauncherModel &, TirvoLauncherCModCallbacks &t) { t.check = nullptr; }},
        {"no revision", [](LauncherModel &, TirvoLauncherCModCallbacks &t) { t.revision = nullptr; }},
        {"no ROM", [](LauncherModel &m, TirvoLauncherCModCallbacks &) { m.game_path[0] = 0; }},
        {"no table", [](LauncherModel &m, TirvoLauncherCModCallbacks &) { m.mods = nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeModsTable fake;
        LauncherModCommitJob job;
        m().mods = &fake.table;
        m().game_running = 0;
        select_rom("/games/one.sfc");
        // Each case removes one thing from an otherwise complete setup; the expectation is that
        // neither check nor revision is read.
        c.change(m(), fake.table);
        ui_idle_mod_check(&job, &m(), false);
        EXPECT_EQ(fake.checks + fake.revisions, 0);
    }
}

TEST_F(ModCommit, ClosingOverARunningGameCommitsOnce)
{
    m().game_running = 1;
    fake_.commit_result = 0;
    fake_.last_error_text = "";
    // Over a running game, closing commits at once on the calling thread. The empty provider text
    // yields the fallback message.
    ui_commit_on_close(&m());
    EXPECT_EQ(fake_.commits, 1);
    EXPECT_EQ(fake_.commit_thread, std::this_thread::get_id());
    EXPECT_STREQ(m().mod_error, "The mod operation failed.");
    m().mods = nullptr;
    // Without a table, closing commits nothing more, so the count stays at 1.
    ui_commit_on_close(&m());
    EXPECT_EQ(fake_.commits, 1);
}

}  // namespace

namespace {

int32_t s_loaded_from_calls = 0;
int32_t count_load(const char *)
{
    // Returns the running call count, so the first routed call yields 1.
    return ++s_loaded_from_calls;
}

TEST(LauncherNetplayTable, TheNetplayLayerFillsItAndAnEmptySlotDoesNothing)
{
    EXPECT_NE(g_launcher_ui_netplay_funcs.moderation_load, nullptr) << "installed with the layer tables";
    LauncherUiNetplayFuncs funcs{};
    funcs.moderation_load = count_load;
    // Installing a table routes ui_np_moderation_load to its slot. Installing null empties every
    // slot, so the next call returns 0 without reaching count_load.
    launcher_ui_install_netplay_funcs(&funcs);
    EXPECT_EQ(ui_np_moderation_load("/x/"), 1);
    launcher_ui_install_netplay_funcs(nullptr);
    EXPECT_EQ(ui_np_moderation_load("/x/"), 0);
    EXPECT_EQ(s_loaded_from_calls, 1);
    // Restores the layer's own tables so later tests find them installed.
    testsupport::install_layer_tables();
    EXPECT_NE(g_launcher_ui_netplay_funcs.moderation_load, nullptr);
}

}  // namespace
