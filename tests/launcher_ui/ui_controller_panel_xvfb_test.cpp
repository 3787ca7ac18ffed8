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

class ControllerPanelWindow : public testing::Test {
protected:
    void SetUp() override
    {
        saved_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(saved_cwd_); }

    testsupport::TempDir dir_;
    fs::path saved_cwd_;
};

TEST_F(ControllerPanelWindow, WideSnesDashboardShowsThePlayerCard)
{
    testsupport::LauncherWindowRun run(960, 560);
    ASSERT_TRUE(run.ok()) << run.why();
    // No desktop dialog service (no session bus, no helper on PATH): the game card always offers the
    // built-in browser, whatever the machine has installed.
    fs::create_directories(dir_.path() / "empty-path");
    run.env().set("DBUS_SESSION_BUS_ADDRESS", nullptr);
    run.env().set("XDG_RUNTIME_DIR", nullptr);
    run.env().set("PATH", (dir_.path() / "empty-path").string().c_str());
    run.env().set("HOME", dir_.path().string().c_str());
    LauncherModel &m = run.model_for(testsupport::test_descriptor("SUPER NINTENDO", "SNES"));
    m.settings.player_source[0] = 1;  // player 1 on the keyboard: "connected"
    m.settings.player_source[1] = 0;  // player 2 unassigned: its tab text dimmed
    const std::string shot = (dir_.path() / "dashboard.png").string();
    run.run(("view:dashboard;wait:3;shot:" + shot + ";quit").c_str());
    ASSERT_TRUE(fs::exists(shot));
    uigolden::expect_golden(shot, "controller_panel_dashboard.png");
}

}  // namespace
