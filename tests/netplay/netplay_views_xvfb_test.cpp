// The netplay views in the real launcher window under Xvfb (Mesa OpenGL 3.3) over the fake provider: the
// automation script opens the mode page, clicks the LAN card, and the lobby browser lists the scripted
// rooms; its picture matches the golden.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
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

} // namespace
