// The netplay views in the real launcher window under Xvfb (Mesa OpenGL 3.3) over the fake provider: the
// automation script opens the mode page, clicks the LAN card, and the lobby browser lists the scripted
// rooms; its picture matches the golden.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_i18n.h"
#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_settings_ops.h"
#include "netplay/netplay_views.h"
#include "support/fake_netplay.h"
#include "support/test_support.h"
#include "support/ui_fixture.h"
#include "tests/launcher_ui/ui_golden.h"

namespace fs = std::filesystem;
using testsupport::FakeNetplayProvider;
using testsupport::LauncherWindowRun;

namespace {

// The LAN card's middle on the mode page of a 960 by 600 window.
const char kLanCard[] = "200,300";

LobbyRow row(const char *id, const char *name, int32_t players, int32_t max, int32_t latency)
{
    LobbyRow r{};
    std::snprintf(r.id, sizeof r.id, "%s", id);
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.players = players;
    r.max_players = max;
    r.latency_ms = latency;
    return r;
}

class NetplayWindow : public testsupport::InTempWorkDir {
  protected:
    void SetUp() override
    {
        testsupport::InTempWorkDir::SetUp();
        run_ = std::make_unique<LauncherWindowRun>(960, 600);
        ASSERT_TRUE(run_->ok()) << run_->why();
        LauncherModel &m = run_->model_for(testsupport::test_descriptor("SUPER NINTENDO", "SNES"));
        m.netplay_on = 1;
        m.netplay = &np_.table;
        std::strcpy(m.settings.netplay_name, "Ada");
    }
    void TearDown() override
    {
        np_set_clock(nullptr);
        launcher_i18n_set_observer(nullptr);
        run_.reset();
        testsupport::InTempWorkDir::TearDown();
    }

    FakeNetplayProvider np_;
    std::unique_ptr<LauncherWindowRun> run_;
};

TEST_F(NetplayWindow, LanCardLeadsToTheBrowserListingTheRooms)
{
    LobbyRow locked = row("lan:10.0.0.3:7777", "Friday Night", 1, 2, 18);
    locked.locked = 1;
    np_.rows = {row("lan:10.0.0.2:7777", "Den Match", 1, 2, 4), locked};
    const std::string script = "view:netplay_mode;wait:3;shot:" + shot("mode.png") + ";click:" + kLanCard +
                               ";wait:4;shot:" + shot("browser.png") + ";quit";
    testing::internal::CaptureStderr();
    run_->run(script.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(fs::exists(shot("browser.png"))) << err;
    EXPECT_EQ(run_->model().view, 3);
    EXPECT_EQ(run_->model().netplay_mode, 1);
    EXPECT_GE(np_.count("lobby_at"), 2);
    uigolden::expect_golden(shot("browser.png"), "netplay_lan_browser.png");
}

// The views' clock for the next test: one second a frame from a base, as ImGui's own clock starts again
// at zero with each run.
double s_clock_base = 0;
double frame_clock()
{
    return s_clock_base + ImGui::GetFrameCount();
}
std::vector<std::string> s_texts;
void note_text(const char *text)
{
    s_texts.emplace_back(text);
}
bool noted(const std::string &text)
{
    return std::find(s_texts.begin(), s_texts.end(), text) != s_texts.end();
}

// In a second launcher run the sign-in waits count from that run's own start: the first run saw the
// sign-in being verified a hundred seconds into its clock, and the second run's clock starts again at
// zero, so waits counted from the first run's times never ended.
TEST_F(NetplayWindow, ASecondRunTimesTheSignInWaitsFromItsOwnStart)
{
    np_.sign_in_offered = 1;
    np_.sign_in_state = 1;
    np_set_clock(frame_clock);
    launcher_i18n_set_observer(note_text);
    s_clock_base = 100;
    launcher_model_set_view(&run_->model(), 9);
    run_->run("wait:2;view:netplay_mode;wait:2;quit");
    ASSERT_TRUE(noted("Waiting for Discord…"));
    ASSERT_TRUE(noted("Checking your saved sign-in…"));

    LauncherModel &m = run_->model_for(testsupport::test_descriptor("SUPER NINTENDO", "SNES"));
    m.netplay_on = 1;
    m.netplay = &np_.table;
    std::strcpy(m.settings.netplay_name, "Ada");
    launcher_model_set_view(&m, 9);
    run_->platform().close_requested = 0;
    s_clock_base = 0;
    s_texts.clear();
    run_->run("wait:14;view:netplay_mode;wait:10;quit");
    EXPECT_TRUE(noted("Still waiting. If the browser never opened, or you closed the page, start again:"));
    EXPECT_TRUE(noted("Still checking your saved sign-in — you can continue as a guest."));
}

} // namespace
