// The SNES dashboard in its two-column layout on a real window under Xvfb (the launcher's own loop, the
// shipped fonts): the controller panel stands in the right column beside the game panel, and the picture
// matches its golden (tests/launcher_ui/golden; a mismatch writes the picture it got under the build tree).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "support/ui_fixture.h"
#include "ui_golden.h"

namespace fs = std::filesystem;

namespace {

using ControllerPanelWindow = testsupport::InTempWorkDir;

TEST_F(ControllerPanelWindow, WideSnesDashboardShowsThePlayerCard)
{
    testsupport::LauncherWindowRun run(960, 560);
    ASSERT_TRUE(run.ok()) << run.why();
    testsupport::without_dialog_service(run.env(), dir_.path());
    LauncherModel &m = run.model_for(testsupport::test_descriptor("SUPER NINTENDO", "SNES"));
    m.settings.player_source[0] = 1;  // player 1 on the keyboard: "connected"
    m.settings.player_source[1] = 0;  // player 2 unassigned: its tab text dimmed
    const std::string dashboard = shot("dashboard.png");
    run.run(("view:dashboard;wait:3;shot:" + dashboard + ";quit").c_str());
    ASSERT_TRUE(fs::exists(dashboard));
    uigolden::expect_golden(dashboard, "controller_panel_dashboard.png");
}

}  // namespace
