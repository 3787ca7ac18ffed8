// The first-run setup wizard, its progress modal and the system panel in the headless fixture, on models
// built from psx, gba and other test descriptors whose jobs are served by latched fake callbacks on the
// real job worker: entry rules, links through the launcher's opener, the build-tools page (a job that
// succeeds, one whose pack digest does not match, the zip picked in the embedded browser), the media
// page's console kinds, headers, BIOS step for every console, disc set, track-image warning, prepare
// step, finish tooltips and auto-finish; the progress status cut, colours and bar; the system panel's
// forms for every console and a refused pick; the launcher frame polling a job the wizard does not draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_bios.h"
#include "launcher/launcher_jobs_fake.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_commit.h"
#include "launcher_ui/ui_frame.h"
#include "launcher_ui/ui_panels.h"
#include "launcher_ui/ui_setup_wizard.h"
#include "launcher_ui/ui_system_panel.h"
#include "launcher_ui/ui_theme.h"
#include "tests/launcher_ui/ui_pick_fixture.h"

using fakejobs::Fake;
using testsupport::PanelUi;

namespace {

// Converts a theme colour array through ui_color into the packed 32-bit form ImGui writes into
// vertices, so it can be searched for in the lists colours_of and SystemPanel::colours return.
ImU32 u32(const float c[4])
{
    return ImGui::GetColorU32(ui_color(c));
}

// Colours of the vertices a window drew in the last frame.
std::vector<ImU32> colours_of(const char *window)
{
    // Holds only the named window's own draw list, so vertices drawn by its child windows are not
    // included.
    std::vector<ImU32> out;
    ImGuiWindow *w = ImGui::FindWindowByName(window);
    // A window that was never begun has no ImGuiWindow, and the result is then empty rather than
    // an error.
    if (!w)
        return out;
    for (const ImDrawVert &v : w->DrawList->VtxBuffer)
        out.push_back(v.col);
    return out;
}

bool window_drawn(const char *name)
{
    // FindWindowByName alone also finds a window drawn in some earlier frame. Active is set only
    // for windows begun in the latest frame, so a modal that stopped drawing reads as false.
    ImGuiWindow *w = ImGui::FindWindowByName(name);
    return w && w->Active;
}

// Builds on the temp-dir job fixture, which provides model(), make_file, root_ and exe_ and serves
// jobs through Fake. It adds a headless PanelUi whose body init points at the setup wizard modal.
// Subclasses change that body after init, because every init call sets it again.
class Wizard : public fakejobs::JobsInTempDirs {
  protected:
    void SetUp() override
    {
        // The base runs first so the temporary folders and the fake exist before any frame is
        // drawn.
        fakejobs::JobsInTempDirs::SetUp();
        ui_ = std::make_unique<PanelUi>();
        dialogs_.service = false; // no desktop dialog: picks go to the built-in browser
    }
    void TearDown() override
    {
        // The UI is destroyed first, while the model that its body lambda reaches through this
        // still exists.
        ui_.reset();
        fakejobs::JobsInTempDirs::TearDown();
    }
    // A wizard descriptor of the console, with the build-tools page and every job served by the fake.
    TirvoLauncherCDescriptor descriptor(const char *label)
    {
        // Zero initialisation leaves every hook null and every flag off except the ones set below,
        // so a test only names what it changes.
        TirvoLauncherCDescriptor d{};
        d.title = "Test Game";
        d.system_label = label;
        d.setup_offered = 1;
        d.toolchain_offered = 1;
        // Each hook is a Fake function, so a started job blocks on the worker until the test calls
        // Fake::get().finish, and the UI can be inspected mid-job.
        d.toolchain_hook = Fake::toolchain;
        d.disc_prepare_progress_hook = Fake::disc;
        d.rebuild_hook = Fake::rebuild;
        d.bios_prepare_hook = Fake::bios;
        return d;
    }
    LauncherModel &init(const TirvoLauncherCDescriptor &d, const char *game = nullptr)
    {
        // The descriptor is copied into the fixture, so the address handed to launcher_model_init
        // stays valid for the whole test and not just while the caller's temporary lives.
        descriptor_ = d;
        // Zeroing first lets a test call init again: nothing from the previous model, such as
        // job_running or setup_page, carries over.
        std::memset(&model(), 0, sizeof(LauncherModel));
        launcher_model_init(&model(), nullptr, &descriptor_, game);
        // Re-registers the wizard body on every call. Fixtures that draw something else must call
        // set_body after init.
        ui_->set_body([this] { draw_setup_wizard_modal(&model(), ui_->theme()); });
        return model();
    }
    std::string text() { return ui_->last_text(); }
    // A plain substring test on the whole text of the last frame, so a phrase found anywhere on
    // screen counts.
    bool shows(const std::string &s) { return text().find(s) != std::string::npos; }
    // Hovers the item and returns the text of the next frame (its tooltip included).
    std::string hover(const std::string &label)
    {
        // A missing label records a non-fatal failure and returns "", so the caller's find() also
        // gives npos and its own expectation fails with context.
        const testsupport::UiItem *it = ui_->find(label);
        if (!it) {
            ADD_FAILURE() << "no item " << label;
            return "";
        }
        // Moves to the item's centre taken from the bounds recorded in the last frame. The pointer
        // stays there afterwards, which is why later tests move it to (-100, -100) before reading
        // text that a tooltip could cover.
        ui_->ui().mouse_move(ImVec2((it->min.x + it->max.x) * 0.5f, (it->min.y + it->max.y) * 0.5f));
        // Two frames run after the move, and the second one's text is returned.
        ui_->frame();
        return ui_->frame();
    }
    float wizard_width()
    {
        // Size.x is the outer width of the wizard window. It reads 0 if the window was never
        // created.
        ImGuiWindow *w = ImGui::FindWindowByName("First-run setup");
        return w ? w->Size.x : 0.0f;
    }

    // Scripted dialogs with the desktop service turned off in SetUp, so every file pick lands in
    // the built-in picker that g_picker describes.
    testsupport::ScriptedDialogs dialogs_;
    std::unique_ptr<PanelUi> ui_;
    // Storage for the descriptor that the model points at. It is replaced on each init.
    TirvoLauncherCDescriptor descriptor_{};
};

TEST_F(Wizard, NeverDrawnWithoutTheOfferAndQuitEndsTheLauncher)
{
    TirvoLauncherCDescriptor d = descriptor("PLAYSTATION");
    // Without the offer, neither the wizard nor its progress modal draws, even with setup_pending
    // and job_running forced on.
    d.setup_offered = 0;
    LauncherModel &m = init(d);
    m.setup_pending = 1;
    ui_->frames(2);
    EXPECT_FALSE(window_drawn("First-run setup"));
    EXPECT_FALSE(window_drawn("Setup progress"));
    m.job_running = 1;
    ui_->frames(2);
    EXPECT_FALSE(window_drawn("Setup progress"));
    m.job_running = 0;

    // Same console with the offer on and no game: launcher_model_init itself requests the wizard.
    init(descriptor("PLAYSTATION"));
    ASSERT_TRUE(model().setup_pending) << "no game: the wizard is requested";
    ui_->frames(2);
    EXPECT_TRUE(window_drawn("First-run setup"));
    EXPECT_TRUE(shows("Build tools"));
    ASSERT_TRUE(ui_->click("Quit"));
    // Quit is checked only through the action code the model reports after the click.
    EXPECT_EQ(model().action, 2);
}

TEST_F(Wizard, ConsoleKindTable)
{
    // Labels match regardless of case and may carry other words around the console name, as "Sony
    // psx" shows. Unknown, empty and null labels all give kSetupConsoleOther.
    const std::pair<const char *, SetupConsoleKind> cases[] = {
        {"PLAYSTATION", kSetupConsolePlayStation},
        {"Sony psx", kSetupConsolePlayStation},
        {"PS1", kSetupConsolePlayStation},
        {"game boy advance", kSetupConsoleGba},
        {"GBA", kSetupConsoleGba},
        {"SUPER NINTENDO", kSetupConsoleSnes},
        {"snes", kSetupConsoleSnes},
        {"NINTENDO 64", kSetupConsoleOther},
        {"", kSetupConsoleOther},
        {nullptr, kSetupConsoleOther},
    };
    for (const auto &[label, kind] : cases)
        EXPECT_EQ(setup_console_kind(label), kind) << (label ? label : "(null)");
}

TEST_F(Wizard, NextStartsTheJobAndShowsProgressInTheSameFrame)
{
    LauncherModel &m = init(descriptor("PLAYSTATION"));
    ui_->frames(2);
    // The press is driven by hand rather than by click(), so that the frame in which the button
    // fires can be inspected on its own.
    ASSERT_TRUE(ui_->find("Next##tc_next"));
    const testsupport::UiItem *next = ui_->find("Next##tc_next");
    ui_->ui().mouse_move(ImVec2(next->min.x + 10, next->min.y + 10));
    ui_->frame();
    // Move, press and release each take one frame. An ImGui button fires on the release, so the
    // third frame is the one in which the job must both start and show its modal.
    ui_->ui().mouse_button(0, true);
    ui_->frame();
    ui_->ui().mouse_button(0, false);
    ui_->frame(); // the press: the job starts and the progress modal draws in this frame
    ASSERT_TRUE(m.job_running);
    EXPECT_TRUE(window_drawn("Setup progress"));
    EXPECT_TRUE(shows("Downloading portable build tools")) << text();
    // The fake runs on the job worker thread, so its recorded call is awaited rather than read at
    // once.
    ASSERT_TRUE(Fake::get().wait_calls(1));
    // Download mode, because automatic download is on by default.
    // ZipPickedInTheEmbeddedBrowserEnablesNext turns it off with one click.
    EXPECT_EQ(Fake::get().calls()[0].mode, kToolchainDownload);

    // finish(1, "") reports success. job_running drops only when a drawn frame polls the job,
    // hence the frame inside the wait loop.
    Fake::get().finish(1, "");
    ASSERT_TRUE(testsupport::wait_until([&] {
        ui_->frame();
        return !m.job_running;
    }));
    ui_->frames(2);
    EXPECT_TRUE(window_drawn("First-run setup"));
    // On success the wizard moves on to the media page, whose first step is the ROM when no BIOS
    // is used.
    EXPECT_TRUE(shows("1. ROM image")) << text();
    EXPECT_TRUE(shows("Build tools ready"));
}

TEST_F(Wizard, DigestMismatchLeavesItsErrorAndNextAgain)
{
    LauncherModel &m = init(descriptor("PLAYSTATION"));
    ui_->frames(2);
    ASSERT_TRUE(ui_->click("Next##tc_next"));
    ASSERT_TRUE(Fake::get().wait_calls(1));
    // A failure carrying an error message: the first argument is the result and the third is the
    // text the page must show.
    Fake::get().finish(0, "", "Build-tools pack digest does not match the pinned SHA-256; nothing was unpacked.");
    ASSERT_TRUE(testsupport::wait_until([&] {
        ui_->frame();
        return !m.job_running;
    }));
    ui_->frames(2);
    EXPECT_TRUE(shows("Build tools")) << "still the build-tools page";
    EXPECT_TRUE(shows("digest does not match")) << text();
    EXPECT_TRUE(ui_->find("Next##tc_next"));
    // The failed job leaves the page able to advance, so the same Next button starts a second
    // attempt.
    EXPECT_TRUE(launcher_model_can_advance_toolchain(&m));
    ASSERT_TRUE(ui_->click("Next##tc_next"));
    EXPECT_TRUE(m.job_running) << "Next is available again";
    Fake::get().finish(1, "");
    // The retry is finished and polled to idle, so no job is left running when the fixture tears
    // down.
    ASSERT_TRUE(fakejobs::poll_until_idle(&m));
}

TEST_F(Wizard, ZipPickedInTheEmbeddedBrowserEnablesNext)
{
    LauncherModel &m = init(descriptor("PLAYSTATION"));
    ui_->frames(2);
    // The checkbox click turns automatic download off, leaving no source for the tools.
    ASSERT_TRUE(ui_->click("Download latest portable toolchain##tc"));
    ASSERT_FALSE(m.toolchain_auto_download);
    EXPECT_TRUE(shows("(none selected)"));
    // Disabled: a click starts nothing, and hovering shows why.
    ASSERT_TRUE(ui_->click("Next##tc_next"));
    EXPECT_FALSE(m.job_running);
    EXPECT_NE(hover("Next##tc_next").find("Enable automatic download or select a toolchain zip"), std::string::npos);
    // The page is 640 px wide. It widens to 720 px only while the embedded browser is shown in
    // place of the page's controls.
    EXPECT_FLOAT_EQ(wizard_width(), 640.0f);

    ASSERT_TRUE(ui_->click("Browse zip"));
    ASSERT_TRUE(g_picker.open);
    ASSERT_TRUE(g_picker.embedded);
    ui_->frames(2);
    EXPECT_FLOAT_EQ(wizard_width(), 720.0f);
    EXPECT_FALSE(ui_->find("Next##tc_next")) << "only the browser shows";
    const std::string zip = make_file("tools.zip");
    // Simulates the player choosing the file in the built-in picker. The path lands in
    // toolchain_zip.
    builtin_picker_finish(zip.c_str());
    ui_->frames(2);
    EXPECT_FLOAT_EQ(wizard_width(), 640.0f);
    EXPECT_STREQ(m.toolchain_zip, zip.c_str());
    EXPECT_TRUE(launcher_model_can_advance_toolchain(&m));
    ASSERT_TRUE(ui_->click("Next##tc_next"));
    ASSERT_TRUE(m.job_running);
    ASSERT_TRUE(Fake::get().wait_calls(1));
    // The job now receives zip mode and the exact path picked, not a download request.
    EXPECT_EQ(Fake::get().calls()[0].mode, kToolchainFromZip);
    EXPECT_EQ(Fake::get().calls()[0].zip, zip);
    Fake::get().finish(1, "");
    ASSERT_TRUE(fakejobs::poll_until_idle(&m));
}

TEST_F(Wizard, UpdateModeOffersSkip)
{
    // A short media page (no disc verdict block) that fits the display, so that Back can be clicked.
    LauncherModel &m = init(descriptor("GAME BOY ADVANCE"));
    // An installed toolchain with an update available, set before the first frame, turns the first
    // page into the update offer with Update and Skip buttons.
    m.toolchain_installed = 1;
    m.toolchain_update_available = 1;
    ui_->frames(2);
    EXPECT_TRUE(shows("Toolchain update"));
    EXPECT_TRUE(ui_->find("Update##tc_next"));
    ASSERT_TRUE(ui_->click("Skip for now##tc_skip"));
    // Skipping records the choice in the model and moves straight to the media page.
    EXPECT_TRUE(m.toolchain_update_skipped);
    EXPECT_TRUE(shows("1. ROM image")) << "the media page follows";
    ui_->frames(2); // the popup fits its new page
    EXPECT_TRUE(ui_->click("Back"));
    EXPECT_TRUE(shows("Toolchain update")) << "Back returns to the offered update";
    // Going back clears the skip, so the offer is live again.
    EXPECT_FALSE(m.toolchain_update_skipped);
}

TEST_F(Wizard, LinksOpenThroughTheLaunchersOpener)
{
    // Records each address handed to the launcher's opener while it is in scope, instead of
    // opening anything.
    testsupport::RecordingOpener opener;
    ui_->set_body([this] {
        draw_setup_link(ui_->theme(), "Source / manual download:", "Pack page", "https://example.org/pack");
        // An empty address draws no link at all, and a null prefix draws no leading label.
        draw_setup_link(ui_->theme(), nullptr, "Unknown page", "");
    });
    ui_->frames(2);
    EXPECT_TRUE(shows("Source / manual download:"));
    EXPECT_FALSE(ui_->find("Unknown page")) << "no address, no link";
    EXPECT_NE(hover("Pack page").find("https://example.org/pack"), std::string::npos) << "its address as tooltip";
    ASSERT_TRUE(ui_->click("Pack page"));
    // One click opens exactly one address, the one shown in the tooltip.
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://example.org/pack"}));
}

// ---- media page ----

class MediaPage : public Wizard {
  protected:
    LauncherModel &media(const TirvoLauncherCDescriptor &d, const char *game = nullptr)
    {
        // Starts from a normal init and then forces the wizard onto the media page, so tests skip
        // the build-tools page and its job.
        LauncherModel &m = init(d, game);
        m.setup_pending = 1;
        // Page 1 is the media page: the ROM step drawn there is what these tests check.
        m.setup_page = 1;
        return m;
    }
};

TEST_F(MediaPage, HeaderFormsAndStepNumbers)
{
    struct Case {
        const char *label;
        bool bios;
        bool prepare; // the descriptor has a prepare callback
        bool auto_finish;
        const char *heading;
        const char *step;
    } cases[] = {
        {"PLAYSTATION", true, true, false, "Confirm BIOS and ROM", "2. ROM image"},
        {"PLAYSTATION", false, true, false, "Confirm ROM", "1. ROM image"},
        {"GAME BOY ADVANCE", true, false, false, "Setup required", "2. ROM image"},
        {"SUPER NINTENDO", false, false, false, "Setup required", "1. ROM image"},
        {"PLAYSTATION", true, true, true, "Setup required", "2. ROM image"},
    };
    // Each case re-inits the model through media(), which zeroes it, so no case inherits another's
    // BIOS or prepare state.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.heading);
        TirvoLauncherCDescriptor d = descriptor(c.label);
        d.uses_bios = c.bios;
        d.prepare_required = c.auto_finish;
        // With both disc-prepare and rebuild hooks removed, the descriptor has no prepare
        // callback, and the confirm headings give way to "Setup required".
        if (!c.prepare) {
            d.disc_prepare_progress_hook = nullptr;
            d.rebuild_hook = nullptr;
        }
        // The last case shows that prepare_required wins over a prepare callback: the heading
        // falls back to "Setup required" even on PlayStation with a BIOS.
        media(d);
        ui_->frames(2);
        EXPECT_TRUE(shows(c.heading)) << text();
        EXPECT_TRUE(shows(c.step)) << text();
        EXPECT_EQ(shows("1. "), c.bios || std::string(c.step) == "1. ROM image");
    }
    // A GBA with a BIOS and no prepare step: the intro names both dumps, and the BIOS step is
    // marked required, unlike the PlayStation's optional one.
    TirvoLauncherCDescriptor gba = descriptor("GAME BOY ADVANCE");
    gba.uses_bios = 1;
    gba.disc_prepare_progress_hook = nullptr;
    gba.rebuild_hook = nullptr;
    media(gba);
    ui_->frames(2);
    EXPECT_TRUE(shows("needs a Game Boy Advance BIOS dump and a playable ROM")) << text();
    EXPECT_TRUE(shows("1. GBA BIOS (required)"));
}

TEST_F(MediaPage, RebuildFormForABiosThatMustBeCompiledIn)
{
    const std::string bios = make_file("SCPH1001.BIN");
    // Run once with a BIOS prepare hook and once without, because the rebuild row takes its title
    // and button from the model's prepare helpers only when a hook exists.
    for (bool prepare : {true, false}) {
        SCOPED_TRACE(prepare);
        TirvoLauncherCDescriptor d = descriptor("PLAYSTATION");
        d.uses_bios = 1;
        if (!prepare)
            d.bios_prepare_hook = nullptr;
        LauncherModel &m = media(d);
        // A chosen path plus bios_ok and bios_needs_rebuild is the state in which the wizard asks
        // to regenerate before finishing.
        lm_copy_text(m.settings.bios_path, sizeof m.settings.bios_path, bios.c_str());
        m.bios_ok = 1;
        m.bios_needs_rebuild = 1;
        ASSERT_TRUE(launcher_model_setup_needs_bios_regen(&m));
        ui_->frames(2);
        EXPECT_TRUE(shows(prepare ? launcher_model_bios_prepare_title(&m) : "Rebuild required for this BIOS"))
            << text();
        EXPECT_TRUE(ui_->find(prepare ? launcher_model_bios_prepare_button(&m) : "Generate & rebuild")) << text();
        EXPECT_TRUE(ui_->find("Use OpenBIOS##")) << "the rebuild row's switch back";
        // The finish button is absent while the rebuild row is shown, so the player must rebuild
        // or switch back first.
        EXPECT_FALSE(ui_->find("Confirm BIOS and ROM")) << "no finish button in the rebuild row";
    }
}

TEST_F(MediaPage, PlayStationBiosStepOpenBiosButtonAndStatusWord)
{
    TirvoLauncherCDescriptor d = descriptor("PLAYSTATION");
    d.uses_bios = 1;
    LauncherModel &m = media(d);
    ui_->frames(2);
    EXPECT_TRUE(shows("1. PlayStation BIOS (optional)"));
    EXPECT_TRUE(shows("OpenBIOS"));
    ASSERT_TRUE(ui_->find("Use OpenBIOS##setup"));
    // With no path chosen, OpenBIOS is already in use, and the button only says so.
    EXPECT_NE(hover("Use OpenBIOS##setup").find("OpenBIOS is already selected."), std::string::npos);

    // The status word follows the check, not the path.
    struct Case {
        bool ok;
        const char *word;
    } cases[] = {{true, "OK"}, {false, "Needed"}};
    for (const Case &c : cases) {
        m.bios_ok = c.ok;
        ui_->frames(1);
        const std::string t = text();
        // Finds the path row as the first "OpenBIOS" after the note's "512 KB". The status word
        // must appear on that line before it.
        const size_t row = t.find("OpenBIOS", t.find("512 KB"));
        ASSERT_NE(row, std::string::npos) << t;
        // If the row were on the first line, rfind gives npos and npos + 1 wraps to 0, so the
        // slice starts at the top of the text.
        const size_t line = t.rfind('\n', row);
        EXPECT_NE(t.substr(line + 1, row - line - 1).find(c.word), std::string::npos) << t;
    }

    // A file of exactly 512 * 1024 bytes, the size the PlayStation note asks for.
    const std::string bios = make_file("SCPH1001.BIN", std::string(512 * 1024, 'b'));
    launcher_model_set_bios_path(&m, bios.c_str());
    ui_->frames(2);
    EXPECT_NE(hover("Use OpenBIOS##setup").find("Switch to bundled OpenBIOS (no rebuild)."), std::string::npos);
    ASSERT_TRUE(ui_->click("Use OpenBIOS##setup"));
    // Switching back empties the BIOS path, which means OpenBIOS.
    EXPECT_STREQ(m.settings.bios_path, "");
}

TEST_F(MediaPage, BiosStepForEveryConsoleKind)
{
    struct Case {
        // Each console has its own title, note, empty-path text and picker title. Any other
        // console gets the generic wording, as NINTENDO 64 shows.
        const char *label, *title, *note, *empty_text, *picker;
    } cases[] = {
        {"GAME BOY ADVANCE", "1. GBA BIOS (required)", "Setup packages do not ship a redistributable GBA BIOS.",
         "(none selected)", "Select GBA BIOS (gba_bios.bin)"},
        {"PLAYSTATION", "1. PlayStation BIOS (optional)",
         "OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).", "OpenBIOS",
         "Select PlayStation BIOS (SCPH1001.BIN)"},
        {"NINTENDO 64", "1. BIOS", "Browse for a BIOS image required by this console.", "(none selected)",
         "Select BIOS file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TirvoLauncherCDescriptor d = descriptor(c.label);
        d.uses_bios = 1;
        media(d);
        ui_->frames(2);
        const std::string t = text();
        EXPECT_TRUE(shows(c.title)) << t;
        EXPECT_TRUE(shows(c.note)) << t;
        // The path row: status word, the empty text, the button.
        const size_t button = t.find("[ Browse BIOS ]");
        ASSERT_NE(button, std::string::npos) << t;
        const size_t line = t.rfind('\n', button);
        EXPECT_NE(t.substr(line + 1, button - line - 1).find(c.empty_text), std::string::npos) << t;
        ASSERT_TRUE(ui_->click("Browse BIOS##setup"));
        ASSERT_TRUE(g_picker.open);
        EXPECT_TRUE(g_picker.embedded);
        EXPECT_STREQ(g_picker.title, c.picker);
        // Finishing with no file closes the picker, so the next case starts with it shut.
        builtin_picker_finish(nullptr);
    }
}

TEST_F(MediaPage, FindOtherDiscsNeedsOneButNotEveryDiscLocated)
{
    // The default paths name files that do not exist; the player's picks lie elsewhere.
    const std::string one = make_file("My Game (Disc 1).cue");
    // The second disc's sibling path is named but not created yet, so the first search must fail.
    const std::string two = root_.string() + "/My Game (Disc 2).cue";
    static const TirvoLauncherCDisc discs[] = {{1, "Disc 1", "Game (Disc 1).cue"}, {2, "Disc 2", "Game (Disc 2).cue"}};
    TirvoLauncherCDescriptor d = descriptor("PLAYSTATION");
    d.disc_set = discs;
    d.disc_count = 2;
    LauncherModel &m = media(d);
    ui_->frames(2);
    EXPECT_TRUE(shows("1. Disc images (2)"));
    EXPECT_TRUE(shows("0 of 2 located"));
    ASSERT_TRUE(ui_->click("Find other discs"));
    // With no disc located, the button is disabled: the click prints nothing, and the tooltip says
    // why.
    EXPECT_FALSE(shows("No sibling disc images")) << "disabled while none is located";
    EXPECT_NE(hover("Find other discs").find("Pick one disc first, then this looks for the rest."), std::string::npos);

    launcher_model_set_disc_path(&m, 0, one.c_str());
    ui_->frames(1);
    EXPECT_TRUE(shows("1 of 2 located"));
    ASSERT_TRUE(ui_->click("Find other discs"));
    EXPECT_TRUE(shows("No sibling disc images found")) << text();

    // Once the sibling exists, the same search finds it and the count reaches 2 of 2.
    lmtest::write_text(two, "data");
    ASSERT_TRUE(ui_->click("Find other discs"));
    EXPECT_TRUE(shows("Located 1 more disc image(s).")) << text();
    EXPECT_TRUE(shows("2 of 2 located"));
    // The previous search message is cleared, so the final check can show that a disabled button
    // printed nothing new.
    m.job_text[0] = 0;
    ASSERT_TRUE(ui_->click("Find other discs"));
    EXPECT_FALSE(shows("disc image")) << "disabled once every disc is located";
}

TEST_F(MediaPage, TrackImageWarning)
{
    struct Case {
        const char *label;
        const char *file;
        bool warn;
    } cases[] = {
        {"PLAYSTATION", "game.BIN", true},
        {"PLAYSTATION", "game.img", true},
        {"PLAYSTATION", "game.cue", false},
        {"GAME BOY ADVANCE", "game.bin", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string game = make_file(c.file);
        media(descriptor(c.label), game.c_str());
        ui_->frames(2);
        // strrchr keeps the dot, so the warning is matched with the extension exactly as picked,
        // for example "(.BIN)".
        const std::string ext = std::strrchr(c.file, '.');
        // Upper-case .BIN warns like lower case, .img warns as well, .cue never does, and a GBA
        // .bin is not a track image.
        EXPECT_EQ(shows("You picked a track image (" + ext + ")"), c.warn) << text();
    }
}

TEST_F(MediaPage, FinishTooltipLadder)
{
    TirvoLauncherCDescriptor d = descriptor("PLAYSTATION");
    d.uses_bios = 1;
    LauncherModel &m = media(d);
    struct Case {
        // Rows run in priority order. Each row makes the earlier conditions pass and breaks one
        // more, so the first unmet condition names the tip. For example, row two has a job, a
        // rebuild and a failed BIOS check all at once, and the job wins.
        bool game, job, rebuild, prepare_hook, bios_ok, netplay, tracks;
        const char *tip;
    } cases[] = {
        {false, false, false, false, true, false, true, "Select a ROM first"},
        {true, true, true, false, false, false, true, "Wait for the current job to finish"},
        {true, false, true, true, true, false, true, "Prepare this BIOS first, or switch to OpenBIOS"},
        {true, false, true, false, true, false, true, "Generate & rebuild with this BIOS first, or switch to OpenBIOS"},
        {true, false, false, false, false, false, true, "BIOS check required"},
        {true, false, false, false, true, true, false, "Disc mount / track layout not accepted"},
        {true, false, false, false, true, false, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tip ? c.tip : "(none)");
        m.has_game_file = c.game;
        std::strcpy(m.game_path, c.game ? "/x/game.cue" : "");
        m.job_running = c.job;
        m.bios_needs_rebuild = c.rebuild;
        m.bios_prepare_hook = c.prepare_hook ? Fake::bios : nullptr;
        // A BIOS path is set only when a rebuild is claimed, since the rebuild concerns a chosen
        // file.
        std::strcpy(m.settings.bios_path, c.rebuild ? "/x/bios.bin" : "");
        m.bios_ok = c.bios_ok;
        m.netplay_on = c.netplay;
        m.disc_check.tracks_ok = c.tracks;
        // Called directly, without drawing, so every rung is checked in one frame-free loop.
        const char *tip = setup_finish_blocker(&m);
        // The last two rows differ only in netplay: a rejected track layout blocks finishing only
        // while netplay is on, and otherwise nothing blocks.
        if (c.tip)
            EXPECT_STREQ(tip, c.tip);
        else
            EXPECT_EQ(tip, nullptr);
    }
    m.job_running = 0;
    // Only the flags are reset, and game_path still holds the last row's path. The drawn button
    // must still show the first rung through its tooltip.
    m.has_game_file = 0;
    ui_->frames(2);
    EXPECT_NE(hover("Confirm BIOS and ROM").find("Select a ROM first"), std::string::npos) << text();
}

TEST_F(MediaPage, PrepareStepTitleNoteAndButtonLabel)
{
    struct Case {
        const char *label;
        bool bios;
        const char *title, *note, *button;
        bool is_rebuild, rebuild_hook;
        // The expected values show the fallbacks. Null or empty descriptor strings give the
        // console's default title, note and button. The step is 3 after a BIOS step and 2 without
        // one. A rebuild-style prepare shows "Generate & rebuild…" only when a prepare rebuild
        // hook exists, and "Prepare disc…" otherwise.
        const char *step, *shown_note, *shown_button;
    } cases[] = {
        {"PLAYSTATION", true, "Build from your disc", "Reads the disc once.", "Build now", false, false,
         "3. Build from your disc", "Reads the disc once.", "Build now"},
        {"PLAYSTATION", false, "Build from your disc", nullptr, nullptr, true, true, "2. Build from your disc",
         "Always point Generate at the .cue", "Generate & rebuild\xE2\x80\xA6"},
        {"PLAYSTATION", true, nullptr, nullptr, nullptr, true, false, "3. Generate from disc",
         "Always point Generate at the .cue", "Prepare disc\xE2\x80\xA6"},
        {"GAME BOY ADVANCE", false, "", "", "", false, true, "2. Convert raw dump (optional)",
         "Output is written next to the game.", "Convert raw dump\xE2\x80\xA6"},
        {"SUPER NINTENDO", false, nullptr, nullptr, nullptr, true, true, "2. Convert raw dump (optional)",
         "Output is written next to the game.", "Generate & rebuild\xE2\x80\xA6"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.step + " " + c.shown_button);
        TirvoLauncherCDescriptor d = descriptor(c.label);
        d.uses_bios = c.bios;
        d.prepare_title = c.title;
        d.prepare_note = c.note;
        d.prepare_button_label = c.button;
        d.prepare_is_rebuild = c.is_rebuild;
        d.prepare_rebuild_hook = c.rebuild_hook ? Fake::rebuild : nullptr;
        d.prepare_required = 1; // not the confirm form, which has no prepare step
        media(d);
        ui_->frames(2);
        EXPECT_TRUE(shows(c.step)) << text();
        EXPECT_TRUE(shows(c.shown_note)) << text();
        EXPECT_TRUE(ui_->find(c.shown_button)) << text();
    }
}

// A prepare that needs the game refuses to run until a ROM is chosen, and it does not open a
// picker to ask for one.
TEST_F(MediaPage, PrepareNeedingTheGameWaitsForAReadableFile)
{
    TirvoLauncherCDescriptor d = descriptor("PLAYSTATION");
    d.prepare_needs_game = 1;
    d.prepare_required = 1;
    d.prepare_button_label = "Build from this disc";
    LauncherModel &m = media(d);
    ui_->frames(2);
    ASSERT_TRUE(ui_->find("Build from this disc"));
    EXPECT_NE(hover("Build from this disc").find("Select a verified ROM first"), std::string::npos) << text();
    ASSERT_TRUE(ui_->click("Build from this disc"));
    EXPECT_FALSE(m.job_running);
    EXPECT_FALSE(g_picker.open) << "no file is asked for";

    const std::string game = make_file("game.cue");
    launcher_model_set_rom(&m, game.c_str());
    // Moves the pointer off the button, so the tooltip from the earlier hover no longer draws over
    // the text read next.
    ui_->ui().mouse_move(ImVec2(-100, -100));
    ui_->frames(2);
    ASSERT_TRUE(ui_->click("Build from this disc"));
    ASSERT_TRUE(m.job_running);
    EXPECT_TRUE(window_drawn("Setup progress"));
    // With no job title, the progress heading falls back to the prepare button's label.
    EXPECT_TRUE(shows("Build from this disc")) << "the heading falls back to the button's label: " << text();
    ASSERT_TRUE(Fake::get().wait_calls(1));
    EXPECT_EQ(Fake::get().calls()[0].kind, kPrepJobDiscPrepare);
    // The chosen ROM path itself is the job's input.
    EXPECT_EQ(Fake::get().calls()[0].input, game);
    // A failed finish ends the job, so nothing is left running at teardown.
    Fake::get().finish(0, "", "Disc layout not recognised.");
    ASSERT_TRUE(testsupport::wait_until([&] {
        ui_->frame();
        return !m.job_running;
    }));
}

TEST_F(MediaPage, PrepareWithoutTheGameAsksForTheDisc)
{
    TirvoLauncherCDescriptor d = descriptor("PLAYSTATION");
    d.prepare_required = 1;
    LauncherModel &m = media(d);
    ui_->frames(2);
    // Without prepare_needs_game, the button opens the embedded disc picker instead of starting a
    // job.
    ASSERT_TRUE(ui_->click("Prepare disc"));
    EXPECT_FALSE(m.job_running);
    ASSERT_TRUE(g_picker.open);
    EXPECT_TRUE(g_picker.embedded);
    EXPECT_STREQ(g_picker.title, "Select disc (.cue/.bin/.car)");
    const std::string disc = make_file("disc.cue");
    // Finishing the pick starts the job at once, with the picked file as input and no frame in
    // between.
    builtin_picker_finish(disc.c_str());
    ASSERT_TRUE(m.job_running);
    ASSERT_TRUE(Fake::get().wait_calls(1));
    EXPECT_EQ(Fake::get().calls()[0].input, disc);
    Fake::get().finish(0, "", "Disc layout not recognised.");
    ASSERT_TRUE(fakejobs::poll_until_idle(&m));
}

TEST_F(MediaPage, AutoFinishClosesOnceReadyButNotBeforeARelaunch)
{
    TirvoLauncherCDescriptor d = descriptor("SUPER NINTENDO");
    d.prepare_required = 1;
    // Removing the disc-prepare hook leaves the rebuild hook to serve the prepare step.
    // restart_after_build makes a successful build leave an action code set.
    d.restart_after_build = 1;
    d.disc_prepare_progress_hook = nullptr;
    const std::string game = make_file("game.sfc");
    LauncherModel &m = media(d, game.c_str());
    ui_->frames(2);
    EXPECT_TRUE(window_drawn("First-run setup"));
    // prepare_required gives no finish button. The wizard can only close itself once the model
    // says setup can finish.
    EXPECT_FALSE(ui_->find("Continue to launcher")) << "no finish button";
    EXPECT_FALSE(launcher_model_can_finish_setup(&m)) << "no build yet";

    // A build job that asks for a restart: the wizard shows progress, then stays while the relaunch waits.
    launcher_model_start_rebuild(&m);
    ASSERT_TRUE(m.job_running);
    ui_->frames(1);
    EXPECT_TRUE(window_drawn("Setup progress"));
    ASSERT_TRUE(Fake::get().wait_calls(1));
    // Success with an output path. Once polled, the job leaves action set to 3.
    Fake::get().finish(1, (root_ / "game-rebuilt").string());
    ASSERT_TRUE(testsupport::wait_until([&] {
        ui_->frame();
        return !m.job_running;
    }));
    EXPECT_EQ(m.action, 3);
    ui_->frames(2);
    EXPECT_TRUE(m.setup_pending) << "never closes itself while a relaunch is pending";
    EXPECT_TRUE(window_drawn("First-run setup"));

    // Clearing the action by hand lets the next frames see a finishable setup, and the wizard then
    // clears setup_pending itself.
    m.action = 0;
    ui_->frames(2);
    EXPECT_FALSE(m.setup_pending) << "closes once setup can finish";
    EXPECT_FALSE(window_drawn("First-run setup"));
}

// ---- progress modal ----

class Progress : public Wizard {
  protected:
    void SetUp() override
    {
        Wizard::SetUp();
        // The model comes from a normal wizard init, but only the progress modal function is
        // drawn. Its output is therefore checked without a running job, as the tests below show.
        init(descriptor("PLAYSTATION"));
        ui_->set_body([this] { draw_setup_progress_modal(&model(), ui_->theme()); });
    }
};

bool valid_utf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte sets the sequence length: below 0x80 is one byte, 110xxxxx two, 1110xxxx
        // three and 11110xxx four. Anything else, such as a stray 10xxxxxx, is rejected. For
        // example, ä is C3 A4, and C3 >> 5 is 6, so n is 2.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence running past the end of the string is invalid, which catches a status cut in
        // the middle of a character.
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; k++)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

TEST_F(Progress, LongStatusIsCutOnACharacterBoundary)
{
    LauncherModel &m = model();
    std::string status;
    // Repeats a phrase mixing one-, two- and three-byte characters until the status is at least
    // 230 bytes, so a cut by byte count alone would be likely to split a character.
    while (status.size() < 230)
        status += "Kompilierung läuft — ステージ ";
    lm_copy_text(m.job_text, sizeof m.job_text, status.c_str());
    ui_->frames(2);
    const std::string t = text();
    const std::string ellipsis = "\xE2\x80\xA6";
    const size_t cut = t.find(ellipsis);
    ASSERT_NE(cut, std::string::npos) << t;
    EXPECT_TRUE(valid_utf8(t)) << t;
    // The shown part is a prefix of the status.
    std::string shown = t.substr(0, cut);
    // Text before the status, such as the heading, is skipped, and the wrap newlines are removed
    // before the length is compared.
    const size_t start = shown.find("Kompilierung");
    ASSERT_NE(start, std::string::npos);
    shown = shown.substr(start);
    shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
    EXPECT_GT(shown.size(), 20u);
    EXPECT_LT(shown.size(), std::strlen(m.job_text));

    // The cut itself, at every width: always a prefix on a boundary, and within two lines.
    for (float width : {80.0f, 150.0f, 300.0f}) {
        char out[300];
        // Two line heights plus 1 px of slack, so exactly two lines still fit after float
        // rounding.
        const float box = 2.0f * ImGui::GetTextLineHeight() + 1.0f;
        // setup_fit_status and CalcTextSize run inside their own frame, so the same font as in
        // drawing is current while measuring.
        ImGui::NewFrame();
        setup_fit_status(m.job_text, width, box, out, sizeof out);
        const float h = ImGui::CalcTextSize(out, nullptr, false, width).y;
        ImGui::EndFrame();
        std::string s = out;
        ASSERT_GE(s.size(), ellipsis.size());
        EXPECT_EQ(s.substr(s.size() - ellipsis.size()), ellipsis);
        EXPECT_TRUE(valid_utf8(s)) << width;
        // Compares the status's leading bytes with the output minus its ellipsis, which proves the
        // cut keeps a prefix. Even at 300 px the status needs more than two lines, so every width
        // must cut.
        EXPECT_EQ(
            std::string(m.job_text).compare(0, s.size() - ellipsis.size(), s.substr(0, s.size() - ellipsis.size())), 0);
        EXPECT_LE(h, box) << width;
    }
}

TEST_F(Progress, WarningStatusWholeInWarnAndTheBar)
{
    LauncherModel &m = model();
    const LauncherTheme &th = ui_->theme();
    // A status starting with "WARNING:" is shown whole, without a cut, and at least one vertex
    // uses the theme's warn colour.
    std::strcpy(m.job_text, "WARNING: low disk space");
    ui_->frames(2);
    EXPECT_TRUE(shows("WARNING: low disk space")) << text();
    EXPECT_FALSE(shows("\xE2\x80\xA6"));
    std::vector<ImU32> cols = colours_of("Setup progress");
    EXPECT_NE(std::find(cols.begin(), cols.end(), u32(th.warn)), cols.end());
    // With no job title, the heading falls back to "Setup".
    EXPECT_TRUE(shows("Setup")) << "heading fallback";

    std::strcpy(m.job_text, "Linking");
    ui_->frames(1);
    cols = colours_of("Setup progress");
    EXPECT_EQ(std::find(cols.begin(), cols.end(), u32(th.warn)), cols.end());

    // The bar's fill: job_progress when reported, else the pulse.
    auto fill = [&] {
        ui_->frames(1);
        ImGuiWindow *w = ImGui::FindWindowByName("Setup progress");
        const ImU32 c = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
        float lo = 1e9f, hi = -1e9f;
        for (const ImDrawVert &v : w->DrawList->VtxBuffer)
            if (v.col == c) {
                lo = std::min(lo, v.pos.x);
                hi = std::max(hi, v.pos.x);
            }
        return hi > lo ? (hi - lo) / (w->ContentRegionRect.GetWidth()) : 0.0f;
    };
    m.job_progress = 0.5f;
    m.job_pulse = 0.9f;
    EXPECT_NEAR(fill(), 0.5f, 0.05f);
    // A negative progress means nothing was reported, so the bar shows the pulse value. For
    // example, pulse 0.9 fills about 90%.
    m.job_progress = -1.0f;
    EXPECT_NEAR(fill(), 0.9f, 0.05f);
    m.job_pulse = 0.2f;
    EXPECT_NEAR(fill(), 0.2f, 0.05f);

    // A job title replaces the heading fallback, and status_text is shown alongside it.
    std::strcpy(m.job_title, "Building game");
    std::strcpy(m.status_text, "Rebuild failed.");
    ui_->frames(1);
    EXPECT_TRUE(shows("Building game"));
    EXPECT_TRUE(shows("Rebuild failed."));
}

// ---- system panel ----

class SystemPanel : public Wizard {
  protected:
    LauncherModel &panel(const TirvoLauncherCDescriptor &d)
    {
        LauncherModel &m = init(d);
        // The body draws only the system panel, so its text and colours come from the panel alone.
        ui_->set_body([this] {
            ImDrawList *dl = ImGui::GetWindowDrawList();
            first_ = dl->VtxBuffer.Size;
            panel_system_draw(&model(), &ui_->theme());
        });
        return m;
    }
    // Vertex colours of the panel (its child window's draw list).
    std::vector<ImU32> colours()
    {
        std::vector<ImU32> out;
        for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && std::strstr(w->Name, "/system_"))
                for (const ImDrawVert &v : w->DrawList->VtxBuffer)
                    out.push_back(v.col);
        return out;
    }
    bool has_colour(ImU32 c)
    {
        std::vector<ImU32> v = colours();
        return std::find(v.begin(), v.end(), c) != v.end();
    }
    TirvoLauncherCDescriptor plain(const char *label)
    {
        // Zero-initialised apart from title, label and uses_bios: no setup offer and no hooks, so
        // the model has no wizard and no jobs.
        TirvoLauncherCDescriptor d{};
        d.title = "Test Game";
        d.system_label = label;
        d.uses_bios = 1;
        return d;
    }
    int first_ = 0;
};

TEST_F(SystemPanel, GbaWithoutThenWithABios)
{
    LauncherModel &m = panel(plain("GAME BOY ADVANCE"));
    ASSERT_TRUE(launcher_model_bios_applies(&m));
    ui_->frames(2);
    EXPECT_TRUE(shows("Retail GBA BIOS required")) << text();
    // Without a path, the requirement is written in the dim colour, and nothing uses the normal
    // text colour.
    EXPECT_TRUE(has_colour(u32(ui_->theme().text_dim)));
    EXPECT_FALSE(has_colour(u32(ui_->theme().text)));
    EXPECT_FALSE(ui_->find("Clear"));
    EXPECT_FALSE(ui_->find("Use OpenBIOS"));

    ASSERT_TRUE(ui_->click("Browse"));
    ASSERT_TRUE(g_picker.open);
    // The system panel opens the picker as a separate window, not embedded, unlike the wizard.
    EXPECT_FALSE(g_picker.embedded);
    EXPECT_STREQ(g_picker.title, "Select Game Boy Advance BIOS (gba_bios.bin)");
    const std::string bios = make_file("gba_bios.bin");
    builtin_picker_finish(bios.c_str());
    ui_->frames(2);
    EXPECT_STREQ(m.settings.bios_path, bios.c_str());
    EXPECT_TRUE(shows(bios)) << text();
    // Once a path is picked, it is shown in the normal text colour, and Clear appears.
    EXPECT_TRUE(has_colour(u32(ui_->theme().text)));
    ASSERT_TRUE(ui_->find("Clear"));
    EXPECT_NE(hover("Clear").find("A retail GBA BIOS is required before the game can launch."), std::string::npos);
    ASSERT_TRUE(ui_->click("Clear"));
    EXPECT_STREQ(m.settings.bios_path, "") << "Clear asks for an empty BIOS path";
}

TEST_F(SystemPanel, ProfileFormForEveryConsole)
{
    struct Case {
        // The value shown when no path is chosen, the picker title, the button beside Browse and
        // that button's tooltip once a path exists. On the panel, the PlayStation picker title is
        // generic, unlike the wizard's.
        const char *label, *value, *picker, *second_button, *hint_with_path;
    } cases[] = {
        {"GAME BOY ADVANCE", "Retail GBA BIOS required", "Select Game Boy Advance BIOS (gba_bios.bin)", "Clear",
         "Remove this selection. A retail GBA BIOS is required before the game can launch."},
        {"PLAYSTATION", "OpenBIOS", "Select BIOS file", "Use OpenBIOS", "Switch to bundled OpenBIOS (no rebuild)."},
        {"NINTENDO 64", "OpenBIOS", "Select BIOS file", "Clear",
         "Stop using this BIOS and go back to the one included with this build."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        LauncherModel &m = panel(plain(c.label));
        ui_->frames(2);
        // The row's text runs "BIOS <value> [ Browse ]" on one line.
        EXPECT_NE(text().find(std::string("BIOS ") + c.value + " [ Browse ]"), std::string::npos) << text();
        ASSERT_TRUE(ui_->click("Browse"));
        ASSERT_TRUE(g_picker.open);
        EXPECT_FALSE(g_picker.embedded);
        EXPECT_STREQ(g_picker.title, c.picker);
        const std::string bios = make_file("bios.bin");
        builtin_picker_finish(bios.c_str());
        ui_->frames(2);
        ASSERT_STREQ(m.settings.bios_path, bios.c_str());
        EXPECT_NE(hover(c.second_button).find(c.hint_with_path), std::string::npos);
        ASSERT_TRUE(ui_->click(c.second_button));
        EXPECT_STREQ(m.settings.bios_path, "");
        // Moves the pointer away, so this case's tooltip does not cover the next case's text.
        ui_->ui().mouse_move(ImVec2(-100, -100));
    }
}

TEST_F(SystemPanel, ARefusedPickShowsItsReasonInWarn)
{
    TirvoLauncherCDescriptor d = plain("NINTENDO DS");
    d.bios_label = "bios7.bin";
    // The BIOS is found automatically; any file picked is refused.
    d.bios_probe_hook = [](const char *path, BiosCheck *check) -> int32_t {
        if (path[0])
            std::snprintf(check->message, sizeof check->message, "Not a bios7.bin dump.");
        else
            check->usable = 1;
        return 1;
    };
    LauncherModel &m = panel(d);
    ui_->frames(2);
    ASSERT_TRUE(m.bios_ok);
    EXPECT_TRUE(shows("bios7.bin OK")) << text();
    ASSERT_TRUE(ui_->click("Select BIOS..."));
    ASSERT_TRUE(g_picker.open);
    // The refused pick sets bios_pick_error, but the BIOS found earlier keeps bios_ok set.
    builtin_picker_finish(make_file("junk.bin").c_str());
    ui_->frames(2);
    ASSERT_TRUE(m.bios_pick_error);
    EXPECT_TRUE(m.bios_ok) << "the BIOS found before stays in use";
    EXPECT_TRUE(shows("Not a bios7.bin dump.")) << text();
    // The reason is drawn in warn, and the ok colour of the earlier state is gone.
    EXPECT_TRUE(has_colour(u32(ui_->theme().warn)));
    EXPECT_FALSE(has_colour(u32(ui_->theme().ok)));
}

TEST_F(SystemPanel, PsxOptimisationButtonHints)
{
    TirvoLauncherCDescriptor d = plain("PLAYSTATION");
    d.fmv_optimize_hook = Fake::fmv_optimize;
    LauncherModel &m = panel(d);
    ui_->frames(2);
    EXPECT_TRUE(shows("OpenBIOS"));
    ASSERT_TRUE(ui_->find("Optimize FMV Playback"));
    // Without a disc the button is disabled: its tooltip says why, and clicking it raises no
    // confirmation.
    EXPECT_NE(hover("Optimize FMV Playback").find("Select a disc image first."), std::string::npos);
    ASSERT_TRUE(ui_->click("Optimize FMV Playback"));
    EXPECT_FALSE(m.pgo_confirm_pending);
    EXPECT_NE(hover("Use OpenBIOS").find("OpenBIOS is already selected."), std::string::npos);

    const std::string game = make_file("game.cue");
    launcher_model_set_rom(&m, game.c_str());
    // job_running is forced only for the hover's two frames, to reach the second tooltip rung. It
    // is cleared before the real click.
    m.job_running = 1;
    EXPECT_NE(hover("Optimize FMV Playback").find("A build job is already running."), std::string::npos);
    m.job_running = 0;
    ui_->ui().mouse_move(ImVec2(-100, -100));
    ui_->frames(1);
    ASSERT_TRUE(ui_->click("Optimize FMV Playback"));
    // With a disc and no job, the click asks for confirmation rather than starting the job.
    EXPECT_TRUE(m.pgo_confirm_pending);
}

TEST_F(SystemPanel, NamedBiosFormAndLongPath)
{
    TirvoLauncherCDescriptor d = plain("NINTENDO DS");
    d.bios_label = "bios7.bin";
    LauncherModel &m = panel(d);
    m.bios_ok = 1;
    // bios_ok with an empty status text gives the automatic-lookup form with the ok colour.
    m.bios_status_text[0] = 0;
    ui_->frames(2);
    EXPECT_TRUE(shows("bios7.bin OK")) << text();
    EXPECT_TRUE(shows("Found automatically"));
    EXPECT_TRUE(has_colour(u32(ui_->theme().ok)));
    EXPECT_FALSE(has_colour(u32(ui_->theme().warn)));

    std::string path = root_.string();
    // A path over 400 characters, far wider than the panel.
    while (path.size() < 400)
        path += "/a-very-long-folder-name";
    path += "/bios7.bin";
    std::strcpy(m.settings.bios_path, path.c_str());
    ui_->frames(2);
    const testsupport::UiItem *button = ui_->find("Select BIOS...");
    ASSERT_TRUE(button);
    ImGuiWindow *child = nullptr;
    for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::strstr(w->Name, "/system_"))
            child = w;
    ASSERT_TRUE(child);
    // The Select button stays flush with the child's right work edge within 3 px, so the long
    // value does not push it away.
    EXPECT_NEAR(button->max.x, child->WorkRect.Max.x, 3.0f) << "the button keeps its place";
    // The value is cut from the left behind an ellipsis, which keeps the file name and its nearest
    // folder visible.
    EXPECT_TRUE(shows("BIOS \xE2\x80\xA6")) << "cut from the left\n" << text();
    EXPECT_TRUE(shows("a-very-long-folder-name/bios7.bin [ Select BIOS... ]")) << text();
    EXPECT_FALSE(shows(path));
    ASSERT_TRUE(ui_->find("Clear"));
    EXPECT_NE(hover("Clear").find("Forget this file and look for bios7.bin automatically"), std::string::npos);
}

TEST_F(SystemPanel, ValueNeverNarrowerThanFiftyPixels)
{
    LauncherModel &m = panel(plain("GAME BOY ADVANCE"));
    const std::string path = root_.string() + "/some/deep/folder/of/dumps/gba_bios.bin";
    lm_copy_text(m.settings.bios_path, sizeof m.settings.bios_path, path.c_str());
    ui_->set_body([this] {
        // A 190 px child leaves the value almost no room, which tests its lower width bound.
        ImGui::BeginChild("narrow", ImVec2(190, 300));
        panel_system_draw(&model(), &ui_->theme());
        ImGui::EndChild();
    });
    ui_->frames(2);
    const std::string t = text();
    const std::string ellipsis = "\xE2\x80\xA6";
    const size_t cut = t.find(ellipsis);
    ASSERT_NE(cut, std::string::npos) << t;
    // The tail runs from the ellipsis to the button's " [" and must be the path's own suffix.
    const size_t end = t.find(" [", cut);
    ASSERT_NE(end, std::string::npos) << t;
    const std::string tail = t.substr(cut + ellipsis.size(), end - cut - ellipsis.size());
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(path.compare(path.size() - tail.size(), tail.size(), tail), 0) << tail;
    // Measuring needs a frame, so one is opened just for CalcTextSize.
    ImGui::NewFrame();
    const float w = ImGui::CalcTextSize((ellipsis + tail).c_str()).x;
    ImGui::EndFrame();
    // The bounds bracket roughly 50 px, the smallest width the value keeps.
    EXPECT_GT(w, 30.0f) << "the value keeps about 50 px";
    EXPECT_LE(w, 50.0f);
}

TEST_F(SystemPanel, NeverListedForTheSnes)
{
    LauncherModel &m = panel(plain("SUPER NINTENDO"));
    // Clearing uses_bios means the BIOS no longer applies to this console.
    m.uses_bios = 0;
    EXPECT_FALSE(launcher_model_bios_applies(&m));
    const LauncherPanel *system = nullptr;
    // The registry ends at the first entry with a null id. The system entry must exist and provide
    // an availability callback.
    for (const LauncherPanel *p = kPanelRegistry; p->id; ++p)
        if (std::strcmp(p->id, "system") == 0)
            system = p;
    ASSERT_TRUE(system);
    ASSERT_TRUE(system->available);
    EXPECT_FALSE(system->available(&m));
    // A fresh SNES descriptor from the shared test helper is also refused, not just the model with
    // its flag changed.
    TirvoLauncherCDescriptor snes = testsupport::test_descriptor("SUPER NINTENDO", "SNES");
    init(snes);
    EXPECT_FALSE(system->available(&model()));
}

// ---- the frame polls a job the wizard does not ----

class FramePoll : public Wizard {
  protected:
    LauncherModel &launcher(const TirvoLauncherCDescriptor &d, const char *game)
    {
        LauncherModel &m = init(d, game);
        // The whole launcher frame is drawn at the display width, so jobs are polled by draw_ui
        // and not only by the wizard.
        ui_->set_body([this] {
            // The fixture's root window gives up its hit area so that the mouse reaches the launcher.
            ImGui::GetCurrentWindow()->OuterRectClipped = ImRect(-2, -2, -1, -1);
            draw_ui(&model(), &ui_->theme(), ImGui::GetIO().DisplaySize.x);
        });
        return m;
    }
    // The pulse after one more poll (it wraps to 0 past 1).
    static float next_pulse(float p) { return p + 0.02f > 1.0f ? 0.0f : p + 0.02f; }
    // A PlayStation descriptor with the FMV optimisation served by the fake.
    TirvoLauncherCDescriptor fmv(bool setup)
    {
        // With setup, the full wizard descriptor and its hooks are used. Without it, everything
        // starts zeroed, so setup_offered stays 0.
        TirvoLauncherCDescriptor d = setup ? descriptor("PLAYSTATION") : TirvoLauncherCDescriptor{};
        d.title = "Test Game";
        d.system_label = "PLAYSTATION";
        d.uses_bios = 1;
        d.fmv_optimize_hook = Fake::fmv_optimize;
        return d;
    }
};

TEST_F(FramePoll, AJobStartedFromTheSystemPanelLandsInABuildWithoutSetup)
{
    const std::string game = make_file("game.cue");
    LauncherModel &m = launcher(fmv(false), game.c_str());
    ASSERT_FALSE(m.setup_offered);
    // The view set here is one in which the panel's FMV button can be clicked.
    m.view = 1;
    ui_->frames(3);
    ASSERT_TRUE(ui_->click("Optimize FMV Playback"));
    ASSERT_TRUE(m.pgo_confirm_pending);
    ui_->frames(2);
    // Confirming starts the job, served by the fake's FMV hook.
    ASSERT_TRUE(ui_->click("Start training"));
    ASSERT_TRUE(m.job_running);
    ASSERT_TRUE(Fake::get().wait_calls(1));
    EXPECT_EQ(Fake::get().calls()[0].kind, kPrepJobFmvOptimize);

    // One poll a frame: the pulse moves by one step per frame.
    ui_->frame();
    const float before = m.job_pulse;
    ui_->frame();
    EXPECT_NEAR(m.job_pulse, next_pulse(before), 0.001f);
    // A mid-job progress report, which the frame's polling copies into job_progress.
    ASSERT_TRUE(Fake::get().report(0.4f, "Training on the intro"));
    ASSERT_TRUE(testsupport::wait_until([&] {
        ui_->frame();
        return m.job_progress > 0.3f;
    }));

    Fake::get().finish(0, "", "Training stopped: the video window was closed.");
    ASSERT_TRUE(testsupport::wait_until([&] {
        ui_->frame();
        return !m.job_running;
    }));
    // The failure message becomes the model's status text, and it is still shown after switching
    // back to the other view.
    EXPECT_STREQ(m.status_text, "Training stopped: the video window was closed.");
    m.view = 0;
    ui_->frames(2);
    EXPECT_TRUE(shows("Training stopped: the video window was closed.")) << text();
}

TEST_F(FramePoll, OnePollAFrameWhileTheWizardDrawsOrACommitHoldsItBack)
{
    const std::string game = make_file("game.cue");
    LauncherModel &m = launcher(fmv(true), game.c_str());
    ASSERT_TRUE(m.setup_offered);
    // With the wizard offered, the job is started through the model directly, without clicking.
    launcher_model_request_pgo_optimize(&m);
    launcher_model_pgo_confirm_accept(&m);
    ASSERT_TRUE(m.job_running);
    ASSERT_TRUE(Fake::get().wait_calls(1));
    LauncherModCommitJob commit;
    // Both ways, the pulse must move by one step per frame. If the wizard polled as well as the
    // frame, it would move 0.04. A running commit hides the progress modal but does not stop the
    // frame's poll.
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "modals held back by a commit" : "the wizard draws");
        commit.running = held;
        s_launch_commit = held ? &commit : nullptr;
        ui_->frame();
        const float before = m.job_pulse;
        ui_->frame();
        EXPECT_NEAR(m.job_pulse, next_pulse(before), 0.001f);
        EXPECT_EQ(window_drawn("Setup progress"), !held);
    }
    // The global is reset, so it does not point at the local commit after the test.
    s_launch_commit = nullptr;
    // A successful finish with the fixture's executable as output, polled until the job ends.
    Fake::get().finish(1, exe_);
    ASSERT_TRUE(testsupport::wait_until([&] {
        ui_->frame();
        return !m.job_running;
    }));
}

}  // namespace
