// Launcher BIOS choice and switching with a fake check hook and BIOS files made in the test: the same
// file named again, other letter case, the free replacement BIOS, refused and pending picks, the
// confirmation with and without the setup wizard, provisional switches ended by a BIOS-prepare job
// (bios.cfg written or put back) or by the other ways a switch completes; the "Generate & rebuild"
// blocker and the Play prompt's truth table.
#include "launcher/launcher_bios.h"

#include "launcher/launcher_jobs_fake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace fakejobs;
using lmtest::read_text;

namespace {

// Builds the check result the fake hook hands back. Most cases give only the two flags the model
// decides on, so the message defaults to empty and built_in to 0; for example, answer(0, 1) means
// "not usable now, needs a rebuild" and carries no text.
BiosCheck answer(int32_t usable, int32_t needs_rebuild, const char *message = "", int32_t built_in = 0)
{
    // Zero-initialised, so every field not set below starts at zero, including the unused tail of
    // message.
    BiosCheck check = {};
    check.usable = usable;
    check.needs_rebuild = needs_rebuild;
    check.built_in = built_in;
    // Passing message through "%s" with snprintf cuts a message that is too long at the buffer's
    // size and keeps it terminated.
    std::snprintf(check.message, sizeof check.message, "%s", message);
    return check;
}

// The descriptor's check hook: answers by the file's final name (unknown names: nothing usable) and
// records every call.
struct BiosHook {
    // Answers are keyed by the file's final name (lm_final_component). So "../scph.bin" and the
    // absolute path of the same file share one answer, while names that differ only in letter case
    // are separate keys.
    std::map<std::string, BiosCheck> answers;
    // The value check returns. The tests set it to 0 to stand for a check that did not run; the
    // model then reports "BIOS verification failed." whatever *out holds.
    int32_t ran = 1;
    // Every BIOS path handed to the hook, in call order. Tests compare it to see how many checks a
    // request caused and with which spelling of the path.
    std::vector<std::string> paths;

    // Static, so it can be stored as a plain C hook; the model passes bios_check_user back as
    // user. The game argument is ignored.
    static int32_t check(void *user, const char *bios, const char *game, BiosCheck *out)
    {
        (void)game;
        auto *hook = static_cast<BiosHook *>(user);
        hook->paths.push_back(bios);
        const auto it = hook->answers.find(lm_final_component(bios));
        // For a name with no answer, *out is left as the caller passed it.
        if (it != hook->answers.end())
            *out = it->second;
        return hook->ran;
    }
};

// The tests use model(), work_, make_file, poll_until_idle and Fake from JobsInTempDirs. The
// working directory is work_, and make_file's files resolve one level above it, which is why
// "../scph.bin" names them.
class LauncherBios : public JobsInTempDirs {
public:
    // A game that needs a BIOS, checked by hook_ (null: no hooks).
    TirvoLauncherCDescriptor descriptor(bool hooks = true)
    {
        // Only uses_bios and the check hook are set. Every other hook stays null unless a test
        // sets it, and that decides which path a confirmed switch can take.
        TirvoLauncherCDescriptor d = {};
        d.uses_bios = 1;
        if (hooks) {
            d.bios_check_hook = BiosHook::check;
            // The descriptor points at this fixture's hook_, so a model built from it must not
            // outlive the fixture.
            d.bios_check_user = &hook_;
        }
        return d;
    }
    // Starts the model on a BIOS path. init already checks that path once for its status text, so
    // the recorded paths are cleared afterwards; tests then count only the checks their own
    // requests cause.
    void init(const TirvoLauncherCDescriptor &d, const char *bios = "")
    {
        LauncherSettings settings = {};
        std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", bios);
        launcher_model_init(&model(), &settings, &d, nullptr);
        hook_.paths.clear();
    }
    // "(none)" stands for a missing bios.cfg. Tests expect choosing the free BIOS to remove the
    // file rather than leave it empty.
    std::string bios_cfg() { return fs::exists(work_ / "bios.cfg") ? read_text(work_ / "bios.cfg") : "(none)"; }

    BiosHook hook_;
};

TEST_F(LauncherBios, TheChosenFileNamedAgainChangesNothingButAnotherCaseIsANewPick)
{
    const std::string bios = make_file("scph.bin");
    // A second file whose name differs only in case; it is a separate file wherever this test
    // passes.
    const std::string upper = make_file("SCPH.BIN");
    hook_.answers["scph.bin"] = answer(1, 0, "Retail BIOS");
    hook_.answers["SCPH.BIN"] = answer(1, 0, "Other dump");
    // bios.cfg remembered a relative path (from the working directory).
    init(descriptor(), "../scph.bin");
    // init checked the remembered path, so the status already comes from the hook's answer for
    // scph.bin.
    ASSERT_STREQ(model().bios_status_text, "Retail BIOS");

    // Three spellings of the chosen file: its absolute path, the remembered relative one, and one
    // with ./ and work/.. detours. Each must count as the current choice.
    for (const std::string &again : {bios, std::string("../scph.bin"), std::string("./../work/../scph.bin")}) {
        SCOPED_TRACE(again);
        // A sentinel, so the test can see that the request leaves the status text alone.
        std::strcpy(model().bios_status_text, "unchanged");
        launcher_model_request_bios_path(&model(), again.c_str());
        // The stored path keeps its remembered relative form; naming it again in another spelling
        // does not rewrite it.
        EXPECT_STREQ(model().settings.bios_path, "../scph.bin");
        EXPECT_STREQ(model().bios_status_text, "unchanged");
        // Not even the check runs, and bios.cfg is not written.
        EXPECT_TRUE(hook_.paths.empty());
        EXPECT_EQ(bios_cfg(), "(none)");
    }

    // The same name in other letters is another file here: checked and chosen, by its full path.
    launcher_model_request_bios_path(&model(), "../SCPH.BIN");
    // A new pick is stored in its full form, not as the relative text it was requested by.
    EXPECT_STREQ(model().settings.bios_path, upper.c_str());
    EXPECT_STREQ(model().bios_status_text, "Other dump");
    // Two checks of the same file: one decides the pick, one refreshes the status.
    EXPECT_EQ(hook_.paths, (std::vector<std::string>{upper, upper}));  // the pick, then the status
    EXPECT_EQ(bios_cfg(), upper + "\n");
    // Going back to the lower-case file is again a new pick, so it is applied.
    launcher_model_request_bios_path(&model(), bios.c_str());
    EXPECT_STREQ(model().settings.bios_path, bios.c_str());
}

TEST_F(LauncherBios, TheFreeReplacementBios)
{
    const std::string bios = make_file("scph.bin");
    // Already in use: asking for it again changes nothing.
    init(descriptor(false));
    ASSERT_STREQ(model().bios_status_text, "Using OpenBIOS.");
    std::strcpy(model().bios_status_text, "unchanged");
    launcher_model_request_bios_path(&model(), "");
    // Both the empty string and null mean the free BIOS, and both are no-ops here.
    launcher_model_request_bios_path(&model(), nullptr);
    EXPECT_STREQ(model().bios_status_text, "unchanged");
    EXPECT_EQ(bios_cfg(), "(none)");

    // From a chosen file, without hooks: back to it, with its status text, and bios.cfg emptied.
    launcher_model_request_bios_path(&model(), bios.c_str());
    EXPECT_STREQ(model().settings.bios_path, bios.c_str());
    EXPECT_EQ(bios_cfg(), bios + "\n");
    launcher_model_request_bios_path(&model(), "");
    EXPECT_STREQ(model().settings.bios_path, "");
    EXPECT_STREQ(model().bios_status_text, "Using OpenBIOS.");
    // With no check hook, the free BIOS counts as ok.
    EXPECT_TRUE(model().bios_ok);
    EXPECT_EQ(bios_cfg(), "(none)");

    // With hooks the empty choice applies whatever the check says of it; so does the Play prompt's button.
    hook_.answers["scph.bin"] = answer(0, 1);
    init(descriptor(), bios.c_str());
    // Set after init, so only the Play prompt's button sees a check that did not run. The empty
    // path is applied anyway, with no confirmation pending.
    hook_.ran = 0;
    model().bios_play_prompt = 1;
    launcher_model_bios_play_use_openbios(&model());
    EXPECT_FALSE(model().bios_play_prompt);
    EXPECT_STREQ(model().settings.bios_path, "");
    EXPECT_FALSE(model().bios_confirm_pending);
    EXPECT_STREQ(model().bios_status_text, "BIOS verification failed.");
}

TEST_F(LauncherBios, APickIsAppliedRefusedOrHeldPending)
{
    struct Case {
        const char *name;
        BiosCheck check;
        int32_t ran;
        bool applied, pending, pick_error;
        const char *status;
    };
    // Each row gives: the check's answer; the ran flag; whether the pick becomes the settings
    // path; whether it waits for confirmation (a rebuild is needed, or the check did not run);
    // whether it is flagged as a pick error (unusable with no rebuild); and the status shown. The
    // rows without a message show the model's own default texts.
    const Case cases[] = {
        {"usable", answer(1, 0, "Good dump"), 1, true, false, false, "Good dump"},
        {"unusable, said why", answer(0, 0, "Wrong region"), 1, false, false, true, "Wrong region"},
        {"unusable", answer(0, 0), 1, false, false, true, "That file is not a usable BIOS."},
        {"must be compiled in", answer(0, 1, "Needs a build"), 1, false, true, false, "Needs a build"},
        {"usable once compiled in", answer(1, 1), 1, false, true, false,
         "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS)."},
        {"check did not run", answer(1, 0, "ignored"), 0, false, true, false, "BIOS verification failed."},
    };
    const std::string old_bios = make_file("old.bin");
    const std::string picked = make_file("new.bin");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each row. The old file is usable and the check runs at init. Any bios.cfg left
        // by an earlier row is removed, so the final comparison sees only this row's writes.
        hook_.answers.clear();
        hook_.answers["old.bin"] = answer(1, 0);
        hook_.ran = 1;
        fs::remove(work_ / "bios.cfg");
        init(descriptor(), old_bios.c_str());
        // Set after init, so the row's answer and ran flag affect only the pick.
        hook_.answers["new.bin"] = c.check;
        hook_.ran = c.ran;
        // A relative request. When it is applied or held, it is stored as picked's full path.
        launcher_model_request_bios_path(&model(), "../new.bin");
        const LauncherModel &m = model();
        EXPECT_STREQ(m.settings.bios_path, c.applied ? picked.c_str() : old_bios.c_str());
        EXPECT_STREQ(m.bios_status_text, c.status);
        EXPECT_EQ(m.bios_pick_error, c.pick_error);
        EXPECT_EQ(m.bios_confirm_pending, c.pending);
        EXPECT_STREQ(m.pending_bios_path, c.pending ? picked.c_str() : "");
        // No row switches provisionally; a held pick waits in pending_bios_path.
        EXPECT_FALSE(m.bios_switched);
        // bios.cfg is written only for an applied pick.
        EXPECT_EQ(bios_cfg(), c.applied ? picked + "\n" : "(none)");
    }
}

TEST_F(LauncherBios, WithoutTheWizardAcceptingABiosThatNeedsABuildPutsThePreviousBack)
{
    const std::string old_bios = make_file("old.bin");
    const std::string picked = make_file("new.bin");
    hook_.answers["old.bin"] = answer(1, 0, "Old one");
    hook_.answers["new.bin"] = answer(0, 1);
    init(descriptor(), old_bios.c_str());
    launcher_model_request_bios_path(&model(), picked.c_str());
    ASSERT_TRUE(model().bios_confirm_pending);

    // Cancelled: nothing changes and the chosen BIOS is checked again.
    hook_.paths.clear();
    launcher_model_bios_confirm_cancel(&model());
    EXPECT_FALSE(model().bios_confirm_pending);
    EXPECT_STREQ(model().pending_bios_path, "");
    EXPECT_STREQ(model().settings.bios_path, old_bios.c_str());
    EXPECT_STREQ(model().bios_status_text, "Old one");
    // Cancel checks the old BIOS once more, which puts its status text "Old one" back.
    EXPECT_EQ(hook_.paths, std::vector<std::string>{old_bios});

    // Accepted: nothing can compile it in, so the previous BIOS is back at once.
    launcher_model_request_bios_path(&model(), picked.c_str());
    // Set before accept, to show that undoing the switch also drops the wizard's reopen request.
    model().bios_switch_reopen = 1;
    launcher_model_bios_confirm_accept(&model());
    const LauncherModel &m = model();
    EXPECT_STREQ(m.settings.bios_path, old_bios.c_str());
    EXPECT_FALSE(m.bios_switched);
    EXPECT_FALSE(m.bios_confirm_pending);
    EXPECT_FALSE(m.bios_switch_reopen);
    EXPECT_STREQ(m.previous_bios_path, "");
    EXPECT_STREQ(m.pending_bios_path, "");
    EXPECT_STREQ(m.bios_status_text, "Old one");
    // Undoing writes the old path to bios.cfg, although init had not written it.
    EXPECT_EQ(bios_cfg(), old_bios + "\n");
}

TEST_F(LauncherBios, InsideTheWizardTwoPicksThatNeedABuildKeepTheChoiceFromBeforeBoth)
{
    const std::string first = make_file("first.bin");
    const std::string a = make_file("a.bin");
    const std::string b = make_file("b.bin");
    hook_.answers["first.bin"] = answer(1, 0);
    hook_.answers["a.bin"] = answer(0, 1, "A needs a build");
    hook_.answers["b.bin"] = answer(0, 1);
    TirvoLauncherCDescriptor d = descriptor();
    // With the wizard offered and open, a pick that needs a build is applied provisionally instead
    // of being held for confirmation.
    d.setup_offered = 1;
    init(d, first.c_str());
    LauncherModel &m = model();
    m.setup_pending = 1;

    launcher_model_request_bios_path(&m, a.c_str());
    EXPECT_STREQ(m.settings.bios_path, a.c_str());
    EXPECT_TRUE(m.bios_switched);
    // The choice from before the switch, kept so the switch can be undone.
    EXPECT_STREQ(m.previous_bios_path, first.c_str());
    EXPECT_FALSE(m.bios_confirm_pending);
    EXPECT_TRUE(m.bios_needs_rebuild);
    EXPECT_STREQ(m.bios_status_text, "A needs a build");
    launcher_model_request_bios_path(&m, b.c_str());
    EXPECT_STREQ(m.settings.bios_path, b.c_str());
    // A second provisional pick keeps first, not a, as the previous path, so undoing returns to
    // the state before both picks.
    EXPECT_STREQ(m.previous_bios_path, first.c_str());
    // The check of b leaves no text: the pending one stays.
    EXPECT_STREQ(m.bios_status_text,
                 "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
                 "OpenBIOS).");
    // Provisional picks do not write bios.cfg.
    EXPECT_EQ(bios_cfg(), "(none)");

    // Nothing can compile it in this build: undone, back to the media page.
    launcher_model_bios_play_generate(&m);
    EXPECT_STREQ(m.settings.bios_path, first.c_str());
    EXPECT_FALSE(m.bios_switched);
    EXPECT_TRUE(m.setup_pending);
    EXPECT_EQ(m.setup_page, 1);
    EXPECT_EQ(bios_cfg(), first + "\n");
}

TEST_F(LauncherBios, ABiosPrepareJobMakesTheSwitchFinalOrPutsThePreviousBack)
{
    struct Case {
        const char *name;
        int32_t result;
        const char *message;
        bool reopen;
    };
    // Each row: the job's result, its failure message, and whether the wizard was asked to reopen
    // afterwards.
    const Case cases[] = {
        {"prepared", 1, "", false},
        {"prepared, wizard asked back", 1, "", true},
        {"failed", 0, "", false},
        {"failed with a reason", 0, "compiler missing", true},
    };
    const std::string old_bios = make_file("old.bin");
    const std::string picked = make_file("new.bin");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the calls the fake job recorder kept from the previous row.
        Fake::get().reset();
        hook_.answers["old.bin"] = answer(1, 0);
        hook_.answers["new.bin"] = answer(0, 1);
        TirvoLauncherCDescriptor d = descriptor();
        d.setup_offered = 1;
        // With a BIOS-prepare hook, accepting starts that job rather than the disc job.
        d.bios_prepare_hook = Fake::bios;
        init(d, old_bios.c_str());
        // Writes bios.cfg with the old path, so a failed job has something to put back.
        launcher_model_set_bios_path(&model(), old_bios.c_str());
        ASSERT_EQ(bios_cfg(), old_bios + "\n");
        LauncherModel &m = model();
        m.setup_pending = 0;  // the wizard is closed: the pick asks for confirmation
        launcher_model_request_bios_path(&m, picked.c_str());
        ASSERT_TRUE(m.bios_confirm_pending);
        m.bios_switch_reopen = c.reopen;
        launcher_model_bios_confirm_accept(&m);
        ASSERT_TRUE(m.job_running);
        EXPECT_STREQ(m.job_title, "Prepare this BIOS");
        EXPECT_STREQ(m.job_text, "Compiling your BIOS for this build…");
        // While the job runs, the settings already hold the pick, but bios.cfg keeps the old path
        // until the job succeeds.
        EXPECT_STREQ(m.settings.bios_path, picked.c_str());
        EXPECT_EQ(bios_cfg(), old_bios + "\n");
        // The job runs on its own thread, so the test waits for the hook's first call before
        // reading its input.
        ASSERT_TRUE(Fake::get().wait_calls(1));
        EXPECT_EQ(Fake::get().calls()[0].input, picked);

        // The built game now accepts the BIOS.
        hook_.answers["new.bin"] = answer(1, 0);
        // Ends the job with the row's result and message; poll_until_idle then lets the model take
        // the outcome in.
        Fake::get().finish(c.result, "", c.message);
        ASSERT_TRUE(poll_until_idle(&m));
        EXPECT_FALSE(m.bios_switched);
        EXPECT_STREQ(m.previous_bios_path, "");
        EXPECT_STREQ(m.job_title, "");
        if (c.result) {
            EXPECT_STREQ(m.settings.bios_path, picked.c_str());
            EXPECT_EQ(bios_cfg(), picked + "\n");
            EXPECT_STREQ(m.job_text, "BIOS ready.");
            EXPECT_STREQ(m.status_text, "");
            EXPECT_TRUE(m.bios_ok);
        } else {
            EXPECT_STREQ(m.settings.bios_path, old_bios.c_str());
            EXPECT_EQ(bios_cfg(), old_bios + "\n");
            EXPECT_STREQ(m.job_text, "");
            // A failure with no message falls back to "BIOS prepare failed.".
            EXPECT_STREQ(m.status_text, c.message[0] ? c.message : "BIOS prepare failed.");
        }
        // Whether it succeeds or fails, the wizard reopens exactly when it was asked to.
        EXPECT_EQ(m.setup_pending, c.reopen);
        EXPECT_FALSE(m.bios_switch_reopen);
    }
}

TEST_F(LauncherBios, ASwitchWithoutABiosPrepareGoesToTheBuildToolsOrTheDiscJob)
{
    const std::string old_bios = make_file("old.bin");
    const std::string picked = make_file("new.bin");
    const std::string game = make_file("game.cue");
    hook_.answers["old.bin"] = answer(1, 0);
    hook_.answers["new.bin"] = answer(0, 1);
    // Static so the captureless lambda below can read it; only a lambda without captures converts
    // to a plain function pointer.
    static int32_t s_tools_ready;
    TirvoLauncherCDescriptor d = descriptor();
    d.setup_offered = 1;
    d.toolchain_offered = 1;
    d.toolchain_ready_hook = [] { return s_tools_ready; };
    // A disc hook but no BIOS-prepare hook, so accepting goes through the toolchain check to the
    // disc job.
    d.disc_prepare_progress_hook = Fake::disc;

    // Build tools missing: the wizard reopens on their page when asked to, else the switch is undone.
    for (bool reopen : {true, false}) {
        SCOPED_TRACE(reopen);
        s_tools_ready = 0;
        init(d, old_bios.c_str());
        LauncherModel &m = model();
        m.setup_pending = 0;
        launcher_model_request_bios_path(&m, picked.c_str());
        ASSERT_TRUE(m.bios_confirm_pending);
        m.bios_switch_reopen = reopen;
        launcher_model_bios_confirm_accept(&m);
        EXPECT_FALSE(m.job_running);
        EXPECT_EQ(m.setup_pending, reopen);
        // The wizard reopens on page 0, the build tools' page.
        EXPECT_EQ(m.setup_page, 0);
        EXPECT_STREQ(m.settings.bios_path, reopen ? picked.c_str() : old_bios.c_str());
        EXPECT_EQ(m.bios_switched, reopen);
    }

    // Tools reported ready by their check: the disc job starts on the game, with the switch remembered.
    s_tools_ready = 1;
    // Removes the bios.cfg that the loop's undone switch wrote.
    fs::remove(work_ / "bios.cfg");
    LauncherSettings settings = {};
    std::strcpy(settings.bios_path, old_bios.c_str());
    // Given a game path, so the disc job has an input.
    launcher_model_init(&model(), &settings, &d, game.c_str());
    LauncherModel &m = model();
    m.setup_pending = 0;
    // Cleared to show that accepting sets it from the ready hook's answer.
    m.toolchain_installed = 0;
    launcher_model_request_bios_path(&m, picked.c_str());
    launcher_model_bios_confirm_accept(&m);
    EXPECT_TRUE(m.toolchain_installed);
    ASSERT_TRUE(m.job_running);
    // Unlike the BIOS-prepare job, starting the disc job writes the pick to bios.cfg at once.
    EXPECT_EQ(bios_cfg(), picked + "\n");
    ASSERT_TRUE(Fake::get().wait_calls(1));
    EXPECT_EQ(Fake::get().calls()[0].kind, kPrepJobDiscPrepare);
    EXPECT_EQ(Fake::get().calls()[0].input, game);
    // The disc job fails: its message becomes the status, and both the path and bios.cfg go back
    // to the old BIOS.
    Fake::get().finish(0, "", "no project");
    ASSERT_TRUE(poll_until_idle(&m));
    EXPECT_STREQ(m.status_text, "no project");
    EXPECT_STREQ(m.settings.bios_path, old_bios.c_str());
    EXPECT_EQ(bios_cfg(), old_bios + "\n");

    // A job that cannot start undoes the switch at once.
    launcher_jobs_set_thread_fault(true);
    launcher_model_request_bios_path(&m, picked.c_str());
    launcher_model_bios_confirm_accept(&m);
    EXPECT_STREQ(m.status_text, "Failed to start prepare thread.");
    EXPECT_STREQ(m.settings.bios_path, old_bios.c_str());
    EXPECT_FALSE(m.bios_switched);
}

TEST_F(LauncherBios, TheGenerateAndRebuildBlockerInItsOrder)
{
    // Static: the lambdas capture nothing, and the model keeps pointing at the disc set after the
    // lambda returns.
    static TirvoLauncherCDisc s_discs[2];
    static std::string s_present;
    s_present = make_file("disc1.cue");
    struct Case {
        const char *name;
        std::function<void(LauncherModel &)> change;
        const char *blocker;
    };
    // The blocker is the first reason found, in a fixed order, so each row changes one field of a
    // baseline that would be ready.
    const Case cases[] = {
        {"a job running", [](LauncherModel &m) { m.job_running = 1; }, "Wait for the current job to finish"},
        {"job and BIOS prepare",
         [](LauncherModel &m) {
             m.job_running = 1;
             m.bios_prepare_hook = Fake::bios;
         },
         "Wait for the current job to finish"},
        {"BIOS prepare", [](LauncherModel &m) { m.bios_prepare_hook = Fake::bios; }, nullptr},
        {"nothing to build with", [](LauncherModel &m) { m.disc_prepare_progress_hook = nullptr; },
         "Generate is unavailable (project/SDK not found)"},
        {"no game", [](LauncherModel &m) { m.has_game_file = 0; }, "Select a disc image first"},
        {"empty game path", [](LauncherModel &m) { m.game_path[0] = 0; }, "Select a disc image first"},
        {"unreadable game", [](LauncherModel &m) { std::strcpy(m.game_size_label, "--"); },
         "Select a disc image first"},
        {"a disc missing",
         [](LauncherModel &m) {
             s_discs[0] = {1, nullptr, s_present.c_str()};
             // The second disc's file does not exist, so the set is incomplete.
             s_discs[1] = {2, nullptr, "/no/such/disc2.cue"};
             m.disc_set = s_discs;
             m.disc_count = 2;
         },
         "Locate every disc of the set first"},
        {"disc not recognised", [](LauncherModel &m) { m.disc_check.verdict = 0; }, "Disc image not accepted"},
        {"disc failed", [](LauncherModel &m) { m.disc_check.verdict = 3; }, "Disc image not accepted"},
        {"disc with warnings", [](LauncherModel &m) { m.disc_check.verdict = 2; }, nullptr},
        {"ready", [](LauncherModel &) {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LauncherModel &m = model();
        // No settings or descriptor, only a game path; the fields after it make up the ready
        // baseline.
        launcher_model_init(&m, nullptr, nullptr, s_present.c_str());
        m.profile = &kSystemProfilePsx;
        m.disc_check.verdict = 1;
        m.setup_offered = 1;
        m.uses_bios = 1;
        std::strcpy(m.settings.bios_path, "/bios/new.bin");
        m.bios_needs_rebuild = 1;
        m.disc_prepare_progress_hook = Fake::disc;
        c.change(m);
        const char *blocker = launcher_model_setup_bios_regen_blocker(&m);
        if (c.blocker)
            EXPECT_STREQ(blocker, c.blocker);
        else
            EXPECT_EQ(blocker, nullptr);
        // A regeneration can start exactly when there is no blocker.
        EXPECT_EQ(launcher_model_can_start_bios_regen(&m), c.blocker == nullptr);
    }

    // Not needed at all: no reason, and nothing to start.
    const std::function<void(LauncherModel &)> not_needed[] = {
        [](LauncherModel &m) { m.setup_offered = 0; },
        [](LauncherModel &m) { m.uses_bios = 0; },
        [](LauncherModel &m) { m.settings.bios_path[0] = 0; },
        [](LauncherModel &m) { m.bios_needs_rebuild = 0; },
    };
    for (const auto &change : not_needed) {
        LauncherModel &m = model();
        launcher_model_init(&m, nullptr, nullptr, nullptr);
        m.setup_offered = 1;
        m.uses_bios = 1;
        std::strcpy(m.settings.bios_path, "/bios/new.bin");
        m.bios_needs_rebuild = 1;
        // A running job is still set, yet no blocker is reported, so the need is checked before
        // the job.
        m.job_running = 1;
        change(m);
        EXPECT_EQ(launcher_model_setup_bios_regen_blocker(&m), nullptr);
        EXPECT_FALSE(launcher_model_can_start_bios_regen(&m));
    }
}

TEST_F(LauncherBios, GenerateAndRebuildFromTheWizardStartsTheDiscJobAndReopensAfterIt)
{
    const std::string bios = make_file("new.bin");
    const std::string game = make_file("game.cue");
    hook_.answers["new.bin"] = answer(0, 1);
    TirvoLauncherCDescriptor d = descriptor();
    d.setup_offered = 1;
    d.disc_prepare_progress_hook = Fake::disc;
    LauncherSettings settings = {};
    std::strcpy(settings.bios_path, bios.c_str());
    launcher_model_init(&model(), &settings, &d, game.c_str());
    LauncherModel &m = model();
    ASSERT_TRUE(m.bios_needs_rebuild);
    m.setup_pending = 1;
    launcher_model_setup_start_bios_regen(&m);
    ASSERT_TRUE(m.job_running);
    EXPECT_FALSE(m.setup_pending);
    EXPECT_TRUE(m.bios_switch_reopen);
    ASSERT_TRUE(Fake::get().wait_calls(1));
    Fake::get().finish(0, "");
    ASSERT_TRUE(poll_until_idle(&m));
    EXPECT_STREQ(m.status_text, "Disc prepare failed.");
    EXPECT_TRUE(m.setup_pending);
    EXPECT_EQ(m.setup_page, 1);
    EXPECT_FALSE(m.bios_switch_reopen);
}

TEST_F(LauncherBios, SetBiosPathStoresTheFullPathAndEndsAnySwitch)
{
    const std::string bios = make_file("scph.bin");
    init(descriptor(false));
    LauncherModel &m = model();
    m.bios_switched = 1;
    std::strcpy(m.previous_bios_path, "/old");
    std::strcpy(m.pending_bios_path, "/pending");
    launcher_model_set_bios_path(&m, "../scph.bin");
    EXPECT_STREQ(m.settings.bios_path, bios.c_str());
    EXPECT_FALSE(m.bios_switched);
    EXPECT_STREQ(m.previous_bios_path, "");
    EXPECT_STREQ(m.pending_bios_path, "");
    EXPECT_TRUE(m.bios_ok);
    EXPECT_EQ(bios_cfg(), bios + "\n");

    // A file that does not exist yet still gets its full form; the check then says it is missing.
    launcher_model_set_bios_path(&m, "later/bios.bin");
    EXPECT_STREQ(m.settings.bios_path, (work_ / "later" / "bios.bin").c_str());
    EXPECT_STREQ(m.bios_status_text, "BIOS file not found.");
    launcher_model_set_bios_path(&m, nullptr);
    EXPECT_STREQ(m.settings.bios_path, "");
    EXPECT_EQ(bios_cfg(), "(none)");

    launcher_model_bios_play_prompt(&m);
    EXPECT_TRUE(m.bios_play_prompt);
    launcher_model_bios_play_cancel(&m);
    EXPECT_FALSE(m.bios_play_prompt);
}

TEST(LauncherBiosPlayGate, BlocksPlayTruthTable)
{
    struct Case {
        const char *name;
        bool uses_bios, job, game, readable;
        int32_t verdict;  // -1: a cartridge profile
        bool path, needs_rebuild, ok;
        // The expected result with bios_label null, then with a label set.
        bool blocks_unnamed, blocks_named;
    };
    // The rows up to the free BIOS each break one precondition, so none blocks although
    // needs_rebuild is set. A BIOS that needs a build blocks with or without a label, whatever the
    // disc's verdict. A BIOS that is only unverified (bios_ok 0) blocks only while bios_label is
    // null.
    const Case cases[] = {
        {"no BIOS needed", false, false, true, true, -1, true, true, false, false, false},
        {"job running", true, true, true, true, -1, true, true, false, false, false},
        {"no game", true, false, false, true, -1, true, true, false, false, false},
        {"game unreadable", true, false, true, false, -1, true, true, false, false, false},
        {"disc not recognised", true, false, true, true, 0, true, true, false, false, false},
        {"disc failed", true, false, true, true, 3, true, true, false, false, false},
        {"free replacement BIOS", true, false, true, true, -1, false, true, false, false, false},
        {"needs a build", true, false, true, true, -1, true, true, false, true, true},
        {"needs a build, disc verified", true, false, true, true, 1, true, true, true, true, true},
        {"needs a build, disc warned", true, false, true, true, 2, true, true, false, true, true},
        {"not verified", true, false, true, true, -1, true, false, false, true, false},
        {"usable", true, false, true, true, 1, true, false, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model for each row, so no field carries over from the previous one.
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, nullptr, nullptr);
        m->uses_bios = c.uses_bios;
        m->job_running = c.job;
        m->has_game_file = c.game;
        // "--" as the size label marks an unreadable game, as in the blocker table.
        std::strcpy(m->game_size_label, c.readable ? "1.0 MB" : "--");
        // Only disc rows get the PSX profile and a verdict; the others keep the profile init left.
        if (c.verdict >= 0) {
            m->profile = &kSystemProfilePsx;
            m->disc_check.verdict = c.verdict;
        }
        std::strcpy(m->settings.bios_path, c.path ? "/bios/scph.bin" : "");
        m->bios_needs_rebuild = c.needs_rebuild;
        m->bios_ok = c.ok;
        EXPECT_EQ(launcher_model_bios_blocks_play(m.get()), c.blocks_unnamed);
        m->bios_label = "SCPH1001.BIN";
        EXPECT_EQ(launcher_model_bios_blocks_play(m.get()), c.blocks_named);
    }
    // A null model never blocks Play.
    EXPECT_FALSE(launcher_model_bios_blocks_play(nullptr));
}

}  // namespace
