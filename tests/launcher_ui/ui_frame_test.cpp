// The launcher frame, its footer and the panel registry in the headless fixture, on models built from test
// descriptors: the top bar and "< Back", modals held back while a commit runs, the skip and restore
// confirmations, the ROM patch block, the credits page; the footer's buttons over a running game, the
// disabled-reason ladder, the wizard click and the launch decision over the fake mods table; the registry,
// its profiles' lists, the dashboard's and the settings page's layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/ui_commit.h"
#include "launcher_ui/ui_footer.h"
#include "launcher_ui/ui_frame.h"
#include "launcher_ui/ui_game_panel.h"
#include "launcher_ui/ui_panels.h"
#include "launcher_ui/ui_saves_panel.h"
#include "support/test_support.h"
#include "tests/launcher_ui/ui_pick_fixture.h"

using testsupport::FakeModsTable;
using testsupport::PanelUi;
using testsupport::ScriptedDialogs;
using testsupport::UiItem;

namespace {

// The active window of the last frame whose name holds "/<name>_" (a child window), else null.
bool drew(const std::vector<std::string> &texts, const char *text)
{
    // Returns true only when one recorded text equals the given string exactly, so a label that
    // merely contains the text (a longer button caption, say) does not count.
    for (const std::string &t : texts)
        if (t == text)
            return true;
    return false;
}

// The fixture's root window covers the display and the launcher window never comes to the front, so the
// root gives up its hit area (until its next Begin) to let the mouse reach the launcher.
void launcher_frame(LauncherModel *model, const LauncherTheme &theme)
{
    // ImRect(-2, -2, -1, -1) is a one-pixel box above and left of the display's origin, so no
    // mouse position on the display can hover the root window.
    ImGui::GetCurrentWindow()->OuterRectClipped = ImRect(-2, -2, -1, -1);
    // The display width is passed as the width draw_ui lays the launcher out for, so the fixture's
    // display size decides which layout the frame takes.
    draw_ui(model, &theme, ImGui::GetIO().DisplaySize.x);
}

// Child windows carry their parent's name, then "/", the child's name and "_" with an id, so
// "/name_" picks the child by name. Windows not active in the last frame are skipped, so a child
// drawn in an earlier frame and gone now is not found.
ImGuiWindow *child_window(const char *name)
{
    std::string key = std::string("/") + name + "_";
    for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::strstr(w->Name, key.c_str()))
            return w;
    return nullptr;
}

// Each test builds a fresh model. s_launch_commit is cleared before and after every test, so a job
// pointer that a test set (LaunchDecision points it at its own member) never outlives that test's
// job.
class Frame : public testing::Test {
protected:
    void SetUp() override
    {
        descriptor_ = testsupport::test_descriptor("SUPER NINTENDO", "SNES");
        s_launch_commit = nullptr;
    }
    void TearDown() override
    {
        s_launch_commit = nullptr;
    }
    // Any model from an earlier build is replaced. descriptor_ is a fixture member, so the pointer
    // handed to init stays valid for the whole test. The memset makes every field that init does
    // not set start at zero.
    LauncherModel &build(const char *label = "SUPER NINTENDO", const char *code = "SNES")
    {
        descriptor_ = testsupport::test_descriptor(label, code);
        model_ = std::make_unique<LauncherModel>();
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        launcher_model_init(model_.get(), nullptr, &descriptor_, nullptr);
        return *model_;
    }
    // The launcher frame as the loop draws it, at the fixture's display size.
    void show(int frames = 2)
    {
        // The body reads model_ when it draws, so it draws whatever model the latest build made.
        ui_.set_body([this] { launcher_frame(model_.get(), ui_.theme()); });
        ui_.frames(frames);
    }
    // A model with a readable game file: the demo image is not needed, any file of a readable size counts.
    void choose_game()
    {
        // 1024 bytes of 'x' are enough for launcher_model_set_rom to find a readable size; the
        // content is never checked.
        std::string path = (dir_ / "game.sfc").string();
        testsupport::write_text(dir_ / "game.sfc", std::string(1024, 'x'));
        launcher_model_set_rom(model_.get(), path.c_str());
    }

    testsupport::TempDir dir_;
    PanelUi ui_;
    TirvoLauncherCDescriptor descriptor_{};
    std::unique_ptr<LauncherModel> model_;
};

// ---- top bar and views ----

TEST_F(Frame, SettingsEndsFlushWithTheContentEdgeWithAnyOptionalButtons)
{
    // For each mix of optional top-bar buttons, the test checks which buttons appear and in what
    // order. It also checks that the last one ends exactly at the launcher window's content edge
    // and that Settings is always 110 px wide. Every case starts from a fresh model.
    FakeModsTable mods;
    const char *credits = "Made by a team.";
    struct Case {
        bool mods, assist, credits;
        std::vector<std::string> labels;
    } cases[] = {
        {false, false, false, {"Settings"}},
        {true, false, false, {"Settings", "Mods"}},
        {false, true, true, {"Settings", "Assist Tools", "Credits"}},
        {true, true, true, {"Settings", "Mods", "Assist Tools", "Credits"}},
    };
    for (const Case &c : cases) {
        LauncherModel &m = build();
        m.mods = c.mods ? &mods.table : nullptr;
        m.assist_tools_offered = c.assist;
        m.credits_text = c.credits ? credits : nullptr;
        show();
        std::vector<std::string> shown;
        for (const char *l : {"Settings", "Mods", "Assist Tools", "Credits"})
            if (ui_.ui().item(l))
                shown.push_back(l);
        EXPECT_EQ(shown, c.labels);
        const UiItem *last = ui_.ui().item(c.labels.back());
        ASSERT_NE(last, nullptr);
        ImGuiWindow *w = ImGui::FindWindowByName("##launcher");
        ASSERT_NE(w, nullptr);
        EXPECT_FLOAT_EQ(last->max.x, w->ContentRegionRect.Max.x) << c.labels.size() << " buttons";
        const UiItem *settings = ui_.ui().item("Settings");
        EXPECT_FLOAT_EQ(settings->max.x - settings->min.x, 110.0f);
    }
}

TEST_F(Frame, BackLeadsToTheModePageFromTheNetplayPagesElseToTheDashboard)
{
    // From 3 or 9, "< Back" goes to 8; from each other listed view it goes to 0.
    const struct {
        int32_t from, to;
    } cases[] = {{3, 8}, {9, 8}, {1, 0}, {2, 0}, {4, 0}, {5, 0}, {6, 0}};
    for (const auto &c : cases) {
        LauncherModel &m = build();
        m.view = c.from;
        show();
        ASSERT_TRUE(ui_.click("< Back")) << "view " << c.from;
        EXPECT_EQ(m.view, c.to) << "from view " << c.from;
    }
}

TEST_F(Frame, NoModalShowsWhileACommitRunsWhateverFlagsAreSet)
{
    // All six confirmation flags are raised at once. While the commit job runs, none of their
    // buttons may be drawn and no modal may be open.
    LauncherModel &m = build();
    m.skip_confirm_pending = 1;
    m.restore_confirm_pending = 1;
    m.bios_confirm_pending = 1;
    m.bios_play_prompt = 1;
    m.pgo_confirm_pending = 1;
    m.fmv_timing_confirm_pending = 1;
    LauncherModCommitJob job;
    job.running = true;
    s_launch_commit = &job;
    // Three frames give a popup that would open the chance to appear before the checks look for
    // its buttons.
    show(3);
    for (const char *l : {"Skip on Boot", "Restore Defaults##", "Use OpenBIOS", "Start training", "Generate & rebuild"})
        EXPECT_EQ(ui_.find(l), nullptr) << l;
    EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
    // The same model and flags are used; only the job stops running, so a modal now proves that
    // the running job alone held them back.
    job.running = false;
    show(3);
    EXPECT_NE(ImGui::GetTopMostPopupModal(), nullptr) << "the same flags show a modal once the commit ended";
}

TEST_F(Frame, SkipAndRestoreConfirmationsCallTheirOwnOperations)
{
    {
        // Cancel must clear the pending flag without setting skip_launcher; after re-raising the
        // flag, "Skip on Boot" clears it and sets skip_launcher to 1.
        LauncherModel &m = build();
        m.skip_confirm_pending = 1;
        show(3);
        ASSERT_TRUE(ui_.click("Cancel"));
        EXPECT_EQ(m.skip_confirm_pending, 0);
        EXPECT_EQ(m.settings.skip_launcher, 0);
        m.skip_confirm_pending = 1;
        ui_.frames(3);
        ASSERT_TRUE(ui_.click("Skip on Boot"));
        EXPECT_EQ(m.skip_confirm_pending, 0);
        EXPECT_EQ(m.settings.skip_launcher, 1);
    }
    {
        LauncherModel &m = build();
        // The defaults are a copy of the settings, and the volume is then moved away from them so
        // a restore shows. For example, a default of 50 gives an edited 40; Cancel keeps 40 and
        // Restore brings back 50.
        m.defaults = m.settings;
        m.defaults_valid = 1;
        m.view = 1;
        m.settings.volume = m.defaults.volume == 50 ? 40 : 50;
        const int32_t edited = m.settings.volume;
        m.restore_confirm_pending = 1;
        show(3);
        ASSERT_TRUE(ui_.click("Cancel"));
        EXPECT_EQ(m.restore_confirm_pending, 0);
        EXPECT_EQ(m.settings.volume, edited);
        m.restore_confirm_pending = 1;
        ui_.frames(3);
        // The footer's button opens the same confirmation: take the modal's one (the later item).
        const UiItem *yes = nullptr;
        // The loop keeps the last match, because the footer's "Restore Defaults" is drawn before
        // the modal's button.
        for (const UiItem &it : ui_.ui().items())
            if (it.label == "Restore Defaults")
                yes = &it;
        ASSERT_NE(yes, nullptr);
        ui_.click_at(ImVec2((yes->min.x + yes->max.x) / 2, (yes->min.y + yes->max.y) / 2));
        EXPECT_EQ(m.restore_confirm_pending, 0);
        EXPECT_EQ(m.settings.volume, m.defaults.volume);
    }
}

TEST_F(Frame, ACancelledRomPatchPickKeepsThePath)
{
    ScriptedDialogs dialogs;
    // An answer of 0 makes the scripted dialog report a cancelled pick. The test then checks the
    // dialog's title and filter, and checks that the old patch path is left unchanged.
    dialogs.answer = 0;
    LauncherModel &m = build();
    m.rom_patch_offered = 1;
    lm_copy_text(m.settings.rom_patch_path, sizeof(m.settings.rom_patch_path), "/patches/old.ips");
    m.view = 4;
    show();
    ASSERT_TRUE(ui_.click("Browse..."));
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].title, "Select ROM patch");
    EXPECT_EQ(dialogs.asked[0].filter_pattern, "*.ips;*.ips32;*.bps");
    EXPECT_STREQ(m.settings.rom_patch_path, "/patches/old.ips");
}

TEST_F(Frame, CreditsPageSaysSoWithoutCredits)
{
    // With no credits text, the page shows the fallback sentence. Once a text is set, the page
    // shows that text and the fallback disappears.
    LauncherModel &m = build();
    m.view = 6;
    show();
    EXPECT_NE(ui_.last_text().find("Credits have not been supplied for this title."), std::string::npos);
    m.credits_text = "Music: someone";
    show();
    EXPECT_NE(ui_.last_text().find("Music: someone"), std::string::npos);
    EXPECT_EQ(ui_.last_text().find("Credits have not been supplied"), std::string::npos);
}

// ---- footer ----

TEST_F(Frame, OverARunningGameTheFooterShowsResumeAndQuitNeverNetplay)
{
    LauncherModel &m = build();
    // With netplay on and no game running, NETPLAY is shown and QUIT GAME is not. With a game
    // running, in views 0, 1 and 2, the footer switches to RESUME and QUIT GAME.
    m.netplay_on = 1;
    show();
    EXPECT_NE(ui_.find("NETPLAY"), nullptr) << "netplay shows over no game";
    EXPECT_EQ(ui_.find("QUIT GAME"), nullptr);
    m.game_running = 1;
    for (int32_t view : {0, 1, 2}) {
        m.view = view;
        show();
        EXPECT_NE(ui_.find("QUIT GAME"), nullptr) << view;
        EXPECT_EQ(ui_.find("NETPLAY"), nullptr) << view;
        EXPECT_TRUE(drew(ui_.ui().texts(), "RESUME")) << view;
        // drew matches exact texts, so finding "RESUME" while "PLAY" is absent shows that the
        // caption itself changed.
        EXPECT_FALSE(drew(ui_.ui().texts(), "PLAY")) << view;
    }
    ASSERT_TRUE(ui_.click("QUIT GAME"));
    // QUIT GAME sets action 2, while PLAY sets action 1 in the tests below.
    EXPECT_EQ(m.action, 2);
}

TEST_F(Frame, DisabledReasonLadder)
{
    // Each case gets a fresh model and turns on one condition. The expected reason is the first
    // one that applies, from the top of the list down.
    struct Case {
        const char *name;
        std::function<void(LauncherModel &)> set;
        const char *reason;
    } cases[] = {
        {"no game, no media word", [](LauncherModel &m) { m.media_word = nullptr; }, "Select a valid ROM first"},
        {"unreadable game",
         [](LauncherModel &m) {
             m.has_game_file = 1;
             // A game file with the size label "--" is treated like having no readable game, and
             // gets the same reason as having none.
             lm_copy_text(m.game_size_label, sizeof(m.game_size_label), "--");
         },
         "Select a valid ROM first"},
        {"named BIOS missing",
         [](LauncherModel &m) {
             m.uses_bios = 1;
             // The BIOS label is put into the reason. With no label, the reason falls back to the
             // generic BIOS sentence of the next case.
             m.bios_label = "SCPH1001.BIN";
             m.bios_ok = 0;
         },
         "Select the SCPH1001.BIN first"},
        {"BIOS needed, none found",
         [](LauncherModel &m) {
             m.uses_bios = 1;
             m.bios_ok = 0;
         },
         "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
        {"disc not recognised",
         [](LauncherModel &m) {
             m.profile = &kSystemProfilePsx;
             m.media_word = "Disc";
             m.has_game_file = 1;
             lm_copy_text(m.game_size_label, sizeof(m.game_size_label), "1.00 MB (8 Mbit)");
             // A disc whose check verdict is 3 gets the profile's media word in its reason ("Disc"
             // here) in place of "ROM".
             m.disc_check.verdict = 3;
         },
         "Select a verified Disc first"},
        {"job running",
         [](LauncherModel &m) {
             m.has_game_file = 1;
             lm_copy_text(m.game_size_label, sizeof(m.game_size_label), "1.00 MB (8 Mbit)");
             m.job_running = 1;
         },
         "Wait for the current setup job to finish"},
        {"anything else",
         [](LauncherModel &m) {
             m.has_game_file = 1;
             lm_copy_text(m.game_size_label, sizeof(m.game_size_label), "1.00 MB (8 Mbit)");
         },
         "Select a valid ROM first"},
    };
    for (const Case &c : cases) {
        LauncherModel &m = build();
        c.set(m);
        char reason[256];
        footer_disabled_reason(&m, reason, sizeof(reason));
        EXPECT_STREQ(reason, c.reason) << c.name;
    }
    // The tooltip shows it over the disabled button.
    LauncherModel &m = build();
    show();
    const UiItem *play = ui_.find("##play");
    ASSERT_NE(play, nullptr);
    ui_.ui().mouse_move(ImVec2((play->min.x + play->max.x) / 2, (play->min.y + play->max.y) / 2));
    ui_.frames(3);
    // The recorded text is the format string with "%s", not the filled-in reason, and hovering
    // never launches anything.
    EXPECT_TRUE(drew(ui_.ui().texts(), "Select a valid %s first"));
    EXPECT_EQ(m.action, 0);
}

TEST_F(Frame, AClickOnDisabledPlayOpensTheWizardWhenSetupIsOffered)
{
    // A click on the disabled PLAY never launches. It sets setup_pending only when setup is
    // offered.
    for (bool offered : {false, true}) {
        LauncherModel &m = build();
        m.setup_offered = offered;
        show();
        ASSERT_TRUE(ui_.click("##play"));
        EXPECT_EQ(m.setup_pending, offered ? 1 : 0);
        EXPECT_EQ(m.action, 0);
    }
}

TEST_F(Frame, PlayWithAGameAndNoModsTablePlays)
{
    // With no mods table, a launchable model plays at once (action 1). The stale "old" mod error
    // is cleared by that click.
    LauncherModel &m = build();
    choose_game();
    ASSERT_TRUE(launcher_model_can_launch(&m));
    lm_copy_text(m.mod_error, sizeof(m.mod_error), "old");
    show();
    ASSERT_TRUE(ui_.click("##play"));
    EXPECT_EQ(m.action, 1);
    EXPECT_STREQ(m.mod_error, "");
}

// A game file deleted while the launcher is open: PLAY launches nothing, the card says the file is missing
// and PLAY waits for a file that is there.
TEST_F(Frame, PlayOnAGameFileDeletedMeanwhileStaysAndTheCardSaysItIsMissing)
{
    LauncherModel &m = build();
    choose_game();
    show();
    EXPECT_EQ(ui_.last_text().find("ROM file missing"), std::string::npos) << ui_.last_text();
    // The file is removed after it was chosen, so only the check made at click time can catch it.
    std::filesystem::remove(dir_ / "game.sfc");
    ASSERT_TRUE(ui_.click("##play"));
    EXPECT_EQ(m.action, 0) << "nothing is launched";
    EXPECT_TRUE(m.game_missing);
    show();
    EXPECT_NE(ui_.last_text().find("ROM file missing"), std::string::npos) << ui_.last_text();
    EXPECT_NE(ui_.last_text().find("game.sfc"), std::string::npos) << "the file stays chosen, by name";
    EXPECT_FALSE(launcher_model_can_launch(&m));
}

// Each test starts with a launchable model, the fake mods table and s_launch_commit pointing at
// job_. TearDown releases the fake before joining the thread, because a commit held by
// commit_waits would otherwise keep join from returning.
class LaunchDecision : public Frame {
protected:
    void SetUp() override
    {
        Frame::SetUp();
        build();
        choose_game();
        model_->mods = &mods_.table;
        s_launch_commit = &job_;
    }
    void TearDown() override
    {
        mods_.release();
        if (job_.thread.joinable())
            job_.thread.join();
        Frame::TearDown();
    }
    FakeModsTable mods_;
    LauncherModCommitJob job_;
};

TEST_F(LaunchDecision, CheckOnePlaysAtOnce)
{
    // A check result of 1 means nothing needs committing: the game plays with one check and no
    // commit, and no job starts.
    mods_.check_result = 1;
    footer_launch_decision(model_.get());
    EXPECT_EQ(model_->action, 1);
    EXPECT_EQ(mods_.checks.load(), 1);
    EXPECT_EQ(mods_.commits.load(), 0);
    EXPECT_FALSE(job_.running);
    EXPECT_TRUE(job_.check_valid) << "the check is remembered for the idle check";
}

TEST_F(LaunchDecision, CheckZeroShowsThePreparingBoxAndPlaysAfterTheCommit)
{
    // A check result of 0 does not launch. It marks the job as running with launch_after_commit
    // and the effective ROM path. The lines after it play the loop's part, and the launch (action
    // 1) comes only from ui_commit_finish once the thread is done.
    mods_.check_result = 0;
    footer_launch_decision(model_.get());
    EXPECT_EQ(model_->action, 0);
    ASSERT_TRUE(job_.running);
    EXPECT_TRUE(job_.launch_after_commit);
    EXPECT_EQ(job_.rom, launcher_model_effective_rom_path(model_.get()));
    // What the loop does next: start the thread, then finish when it is done.
    job_.start_requested = false;
    job_.start();
    ASSERT_TRUE(testsupport::wait_until([&] { return job_.done.load(); }));
    uint8_t close = 0;
    ui_commit_finish(&job_, model_.get(), false, &close);
    EXPECT_EQ(model_->action, 1);
    EXPECT_EQ(mods_.commits.load(), 1);
}

TEST_F(LaunchDecision, CheckTwoWithAnEmptyErrorLandsOnTheModsView)
{
    // A check result of 2 lands on view 4 with the table's error text. If that text is empty, the
    // fixed "The mod operation failed." stands in its place.
    mods_.check_result = 2;
    mods_.last_error_text = "";
    footer_launch_decision(model_.get());
    EXPECT_EQ(model_->action, 0);
    EXPECT_EQ(model_->view, 4);
    EXPECT_STREQ(model_->mod_error, "The mod operation failed.");
    mods_.last_error_text = "package foo is broken";
    launcher_model_set_view(model_.get(), 0);
    footer_launch_decision(model_.get());
    EXPECT_STREQ(model_->mod_error, "package foo is broken");
}

TEST_F(LaunchDecision, ThrowingCheckReportsItsMessage)
{
    // A check that throws something other than a known exception gets the fixed callback message,
    // goes to view 4 and marks check_failed.
    mods_.check_throws = FakeModsTable::Throw::Other;
    footer_launch_decision(model_.get());
    EXPECT_EQ(model_->view, 4);
    EXPECT_STREQ(model_->mod_error, "The mod preparation callback raised an exception.");
    EXPECT_TRUE(job_.check_failed);
}

TEST_F(LaunchDecision, PlayTwiceDuringAJobStartsOneThread)
{
    // commit_waits holds the commit inside the thread. Two more decisions made while the job runs
    // must neither check again nor ask for a second start, and once released, exactly one commit
    // has run.
    mods_.check_result = 0;
    mods_.commit_waits = true;
    ui_.set_body([this] { launcher_frame(model_.get(), ui_.theme()); });
    ui_.frames(2);
    ASSERT_TRUE(ui_.click("##play"));
    ASSERT_TRUE(job_.running);
    job_.start_requested = false;
    job_.start();
    ASSERT_TRUE(mods_.wait_commit_entered());
    footer_launch_decision(model_.get());
    footer_launch_decision(model_.get());
    EXPECT_EQ(mods_.checks.load(), 1) << "no second check while the job runs";
    EXPECT_FALSE(job_.start_requested) << "no second start";
    mods_.release();
    job_.thread.join();
    EXPECT_EQ(mods_.commits.load(), 1);
}

TEST_F(LaunchDecision, SynchronousTablesCommitOnThisThread)
{
    // With async_prepare at 0, the commit runs on the calling thread. A failed commit goes to view
    // 4 with the table's error; a later successful one plays and clears the error.
    mods_.table.async_prepare = 0;
    mods_.commit_result = 0;
    mods_.last_error_text = "no space";
    footer_launch_decision(model_.get());
    EXPECT_EQ(mods_.commit_thread, std::this_thread::get_id());
    EXPECT_EQ(model_->view, 4);
    EXPECT_STREQ(model_->mod_error, "no space");
    mods_.commit_result = 1;
    footer_launch_decision(model_.get());
    EXPECT_EQ(model_->action, 1);
    EXPECT_STREQ(model_->mod_error, "");
}

// ---- registry ----

TEST(PanelRegistry, FindAndAvailability)
{
    // Lookup is an exact, case-sensitive match: "Save" fails, and an empty or null id returns
    // null. Entry 12 has a null id and ends the registry.
    EXPECT_EQ(launcher_panel_find("save"), &kPanelRegistry[3]);
    EXPECT_EQ(launcher_panel_find(""), nullptr);
    EXPECT_EQ(launcher_panel_find("Save"), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    EXPECT_EQ(launcher_panels_all(), kPanelRegistry);
    EXPECT_EQ(kPanelRegistry[12].id, nullptr);
    EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
    EXPECT_FALSE(launcher_panel_available(nullptr, nullptr));

    // find_composed returns a registry entry only when the id is in the given list, is registered,
    // and is available for this model. The SNES save panel depends on sram_offered, NDS never
    // offers it, and PSX always does.
    LauncherModel m{};
    m.profile = &kSystemProfileSnes;  // save panel only with a battery save
    const char *const list[] = {"game", "save", "identity", "nope", nullptr};
    EXPECT_EQ(find_composed(list, "game", &m), &kPanelRegistry[0]);
    EXPECT_EQ(find_composed(list, "save", &m), nullptr) << "a failing test hides the panel";
    EXPECT_FALSE(launcher_panel_available(&kPanelRegistry[3], &m));
    m.sram_offered = 1;
    EXPECT_EQ(find_composed(list, "save", &m), &kPanelRegistry[3]);
    EXPECT_EQ(find_composed(list, "identity", &m), nullptr);
    m.identity_offered = 1;
    EXPECT_EQ(find_composed(list, "identity", &m), &kPanelRegistry[2]);
    EXPECT_EQ(find_composed(list, "nope", &m), nullptr) << "not in the registry";
    EXPECT_EQ(find_composed(list, "controller", &m), nullptr) << "not in the list";
    m.profile = &kSystemProfileNds;  // save panel never
    EXPECT_EQ(find_composed(list, "save", &m), nullptr);
    m.profile = &kSystemProfilePsx;  // always
    m.sram_offered = 0;
    EXPECT_EQ(find_composed(list, "save", &m), &kPanelRegistry[3]);
}

// Joins a null-terminated list with commas. A null list or an empty one gives "".
std::string joined(const char *const *list)
{
    std::string s;
    for (; list && *list; ++list)
        s += std::string(s.empty() ? "" : ",") + *list;
    return s;
}

TEST(PanelRegistry, ProfilesListTheirPanels)
{
    // Each profile's dashboard and settings panel lists and its save_panel_mode. Every profile has
    // the same controller list, "controller_config".
    const struct {
        const SystemProfile *p;
        const char *dash, *settings;
        int32_t save_mode;
    } cases[] = {
        {&kSystemProfileSnes, "game,controller", "video,audio,hotkeys", 1},
        {&kSystemProfilePsx, "game,controller,save", "video,audio,input,system,hotkeys", 2},
        {&kSystemProfileN64, "game,controller,tpak", "video,audio", 1},
        {&kSystemProfileNes, "game,controller", "video,audio,system", 1},
        {&kSystemProfileGenesis, "game,controller", "video,audio", 1},
        {&kSystemProfileGb, "game,controller", "video,audio", 1},
        {&kSystemProfileGbc, "game,controller", "video,audio", 1},
        {&kSystemProfileGba, "game,controller", "video,audio,system,solar,hotkeys", 1},
        {&kSystemProfileNds, "game,controller,identity", "video,audio,input", 0},
        {&kSystemProfile_smsgg, "game,controller", "video,audio,hotkeys", 0},
        {&kSystemProfile_vb, "game,controller", "video,audio,hotkeys", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(joined(c.p->dashboard_panels), c.dash) << c.p->id;
        EXPECT_EQ(joined(c.p->settings_panels), c.settings) << c.p->id;
        EXPECT_EQ(joined(c.p->controller_panels), "controller_config") << c.p->id;
        EXPECT_EQ(c.p->save_panel_mode, c.save_mode) << c.p->id;
    }
}

// ---- dashboard and settings layout ----

class Layout : public Frame {
protected:
    // Draws the page inside a child exactly `width` wide (no padding), as the frame's body holds it.
    void page(float width, float height, std::function<void()> draw)
    {
        // Zero padding is pushed only for BeginChild and popped at once, so the page inside is
        // drawn with the normal style while the child's inner width equals width exactly.
        ui_.set_body([=] {
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::BeginChild("host", ImVec2(width, height));
            ImGui::PopStyleVar();
            draw();
            ImGui::EndChild();
        });
        ui_.frames(3);
    }
};

// At a layout width of 819 the dashboard stacks with no column children. At 820 it splits into a
// 400-px left column and a right column that starts 16 px after it.
TEST_F(Layout, DashboardStacksUpTo819AndSplitsFrom820)
{
    LauncherModel &m = build();
    page(1000, 600, [&] { draw_dashboard(&m, ui_.theme(), 819); });
    EXPECT_EQ(child_window("dash_l"), nullptr);
    EXPECT_EQ(child_window("dash_r"), nullptr);
    EXPECT_FALSE(g_game_fill_h);
    page(1000, 600, [&] { draw_dashboard(&m, ui_.theme(), 820); });
    ImGuiWindow *l = child_window("dash_l");
    ImGuiWindow *r = child_window("dash_r");
    ASSERT_NE(l, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(l->Size.x, 400.0f);
    // snes: no save panel, a full-height game column, the controller alone on the right.
    EXPECT_TRUE(g_game_fill_h);
    EXPECT_FLOAT_EQ(l->Size.y, 600.0f);
    EXPECT_FLOAT_EQ(r->Pos.x, l->Pos.x + 400.0f + 16.0f) << "a 16-px gutter between the columns";
    // On SNES the controller is not put in a scrolling child, and the game column fills the full
    // 600-px height.
    EXPECT_EQ(child_window("dash_ctrl"), nullptr);
    EXPECT_FLOAT_EQ(g_game_visible_h, 600.0f);
}

TEST_F(Layout, PsxWithThreePlayersScrollsTheControllerAndFillsTheSaves)
{
    // Two PSX players need no scrolling controller child. Three players with multitap need one on
    // the right, at least 100 px tall and under 300 px, which leaves room for the saves below it.
    LauncherModel &m = build("PLAYSTATION", "PSX");
    m.player_count = 2;
    page(1000, 600, [&] { draw_dashboard(&m, ui_.theme(), 1000); });
    EXPECT_EQ(child_window("dash_ctrl"), nullptr);
    EXPECT_FALSE(g_game_fill_h);
    m.player_count = 3;
    m.settings.multitap = 1;
    ASSERT_EQ(launcher_model_visible_player_count(&m), 3);
    page(1000, 600, [&] { draw_dashboard(&m, ui_.theme(), 1000); });
    ImGuiWindow *r = child_window("dash_r");
    ImGuiWindow *ctrl = child_window("dash_ctrl");
    ASSERT_NE(r, nullptr);
    ASSERT_NE(ctrl, nullptr);
    EXPECT_FLOAT_EQ(r->Size.y, 600.0f);
    EXPECT_GE(ctrl->Size.y, 100.0f);
    EXPECT_LT(ctrl->Size.y, 600.0f - 300.0f);
    // The flag is read after the frames end, so it must be false even though the saves panel was
    // drawn.
    EXPECT_FALSE(g_save_fill_h) << "set only while the saves panel draws";
}

TEST_F(Layout, SettingsSwitchToTwoColumnsExactlyAtTheLabelWidthPlusRoom)
{
    LauncherModel &m = build();
    const float gap = 16.0f;  // the gutter between the settings columns
    float need = 0;
    // An empty frame first loads a font; the measuring body then runs inside a frame, because
    // CalcTextSize needs the current font.
    ui_.frame();  // a font is needed to measure
    ui_.set_body([&] { need = ImGui::CalcTextSize("Affine background smoothing").x + 150.0f + 3.0f * gap; });
    ui_.frame();
    // need is the longest label plus 150 plus three gutters, and two columns need twice that plus
    // one gutter. For example, a 200-px label gives need = 200 + 150 + 48 = 398 and exact = 812:
    // two columns at 812, one column at 811.
    const float exact = 2.0f * need + gap;
    page(exact, 500, [&] { draw_settings(&m, ui_.theme()); });
    EXPECT_TRUE(g_settings_two_col);
    ImGuiWindow *l = child_window("set_l"), *r = child_window("set_r");
    ASSERT_TRUE(l && r);
    EXPECT_FLOAT_EQ(r->Pos.y, l->Pos.y) << "side by side";
    // In two columns a short video panel is fixed at 240 px tall. Stacked, its height differs, and
    // audio sits one gutter below it.
    EXPECT_FLOAT_EQ(l->Size.y, 240.0f) << "a short video panel gets the fixed height";
    page(exact - 1.0f, 500, [&] { draw_settings(&m, ui_.theme()); });
    EXPECT_FALSE(g_settings_two_col);
    l = child_window("set_l");
    r = child_window("set_r");
    ASSERT_TRUE(l && r);
    EXPECT_FLOAT_EQ(r->Pos.x, l->Pos.x);
    EXPECT_FLOAT_EQ(r->Pos.y, l->Pos.y + l->Size.y + gap) << "audio under video";
    EXPECT_NE(l->Size.y, 240.0f);
}

TEST_F(Layout, HotkeysGoIntoTheRightColumnOnPsxAndAcrossOnSnes)
{
    // PSX puts the hotkeys in the right column, aligned with it, with no right-column video child.
    // SNES draws its hotkeys outside the columns.
    LauncherModel &m = build("PLAYSTATION", "PSX");
    page(1200, 600, [&] { draw_settings(&m, ui_.theme()); });
    ImGuiWindow *hk = child_window("set_r_hotkeys");
    ImGuiWindow *r = child_window("set_r");
    ASSERT_NE(hk, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(hk->Pos.x, r->Pos.x);
    EXPECT_EQ(child_window("set_r_video"), nullptr);

    LauncherModel &s = build();
    page(1200, 600, [&] { draw_settings(&s, ui_.theme()); });
    EXPECT_EQ(child_window("set_r_hotkeys"), nullptr) << "snes draws hotkeys across the full width";
}

TEST_F(Layout, SettingsPageSaysWhenChangesAreSaved)
{
    LauncherModel &m = build();
    // With the settings bridge on and the settings view open, the page states when its changes are
    // saved.
    m.settings_bridge = 1;  // config.ini holds the settings: they are saved when the launcher closes
    m.view = 1;
    show();
    EXPECT_NE(ui_.last_text().find("Changes are saved when you press Play or close the launcher."), std::string::npos);
}

}  // namespace
