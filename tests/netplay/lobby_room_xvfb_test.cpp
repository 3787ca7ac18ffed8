// The lobby room in the real launcher window under Xvfb (Mesa OpenGL 3.3) over the fake provider: a room
// with a guest and a spectator, hosted by the player, drawn with its footer; its picture matches the
// golden.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "support/fake_netplay.h"
#include "support/test_support.h"
#include "support/ui_fixture.h"
#include "tests/launcher_ui/ui_golden.h"

namespace fs = std::filesystem;

namespace {

LobbySeat member(int32_t slot, const char *name, const char *country, int32_t latency)
{
    LobbySeat s{};
    s.slot = slot;
    std::snprintf(s.name, sizeof s.name, "%s", name);
    std::snprintf(s.country, sizeof s.country, "%s", country);
    s.ready = 1;
    s.latency_ms = latency;
    return s;
}

// The window loop over a room of the fake provider hosted by the player (Ada), with Bob in it.
class LobbyRoomWindow : public testsupport::InTempWorkDir {
protected:
    // The room's seats: the player hosting, Bob, then the others.
    void host_room(std::initializer_list<LobbySeat> others = {})
    {
        LobbySeat host = member(0, "Ada", "", -1);
        host.is_host = 1;
        host.is_self = 1;
        np_.seats = {host, member(1, "Bob", "", 42)};
        np_.seats.insert(np_.seats.end(), others);
        np_.in_lobby = 1;
        np_.is_host = 1;
    }
    // The window's model with netplay on over the fake provider.
    LauncherModel &netplay_model(testsupport::LauncherWindowRun &run)
    {
        LauncherModel &m = run.model_for(testsupport::test_descriptor("SUPER NINTENDO", "SNES"));
        m.netplay_on = 1;
        m.netplay = &np_.table;
        return m;
    }
    // A game file picked in the model.
    void pick_game(LauncherModel &m)
    {
        testsupport::write_text(dir_ / "game.sfc", std::string(1024, 'x'));
        launcher_model_set_rom(&m, (dir_ / "game.sfc").string().c_str());
    }

    testsupport::FakeNetplayProvider np_;
};

TEST_F(LobbyRoomWindow, ARoomWithASpectatorMatchesItsGolden)
{
    LobbySeat watcher = member(5, "Wes", "", 87);
    watcher.is_spectator = 1;
    host_room({watcher});
    np_.room_max_players = 2;
    np_.spectators_enabled = 1;
    np_.spectator_seats = 2;
    np_.spectator_base = 4;

    testsupport::LauncherWindowRun run(1100, 640);
    ASSERT_TRUE(run.ok()) << run.why();
    LauncherModel &m = netplay_model(run);
    m.netplay_mode = 1;
    std::strcpy(m.settings.netplay_name, "Ada");
    pick_game(m);

    const std::string room = shot("room.png");
    const std::string script = "view:lobby;wait:4;shot:" + room + ";quit";
    testing::internal::CaptureStderr();
    run.run(script.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    launcher_i18n_set_observer(nullptr);
    ASSERT_TRUE(fs::exists(room)) << err;
    EXPECT_EQ(run.model().view, 7);
    EXPECT_GE(np_.count("seat_at"), 3);
    uigolden::expect_golden(room, "hosted_room_with_watcher.png");
}

TEST_F(LobbyRoomWindow, AReadyMatchEndsTheLoopWithPlay)
{
    host_room();
    np_.launch_ready = 1;
    np_.session_filled = 1;
    unsigned char bytes[sizeof(NetplaySession)];
    for (size_t i = 0; i < sizeof bytes; i++)
        bytes[i] = static_cast<unsigned char>(255 - i);
    std::memcpy(&np_.session, bytes, sizeof bytes);

    testsupport::LauncherWindowRun run(960, 600);
    ASSERT_TRUE(run.ok()) << run.why();
    LauncherModel &m = netplay_model(run);
    pick_game(m);
    // The script never quits: only the match can end the loop.
    EXPECT_EQ(run.run("view:lobby"), 1);
    launcher_i18n_set_observer(nullptr);
    EXPECT_EQ(std::memcmp(&run.model().settings.netplay_match, bytes, sizeof bytes), 0);
    EXPECT_EQ(np_.count("commit_launch"), 1);
}

// A second launcher run in one process asks again about a seat swap: "Keep my seat" in the first run
// declines further requests for 30 seconds of ImGui's clock, which starts again at zero in the next run,
// where the old decline must not answer for the player.
TEST_F(LobbyRoomWindow, ASecondRunAsksAboutASeatSwapAgain)
{
    host_room();
    np_.swap_from = "Ann";
    np_.swap_from_slot = 1;
    testsupport::LauncherWindowRun run(960, 600);
    ASSERT_TRUE(run.ok()) << run.why();
    pick_game(netplay_model(run));
    testsupport::LoopClicker clicker(run.platform().window);
    clicker.click("Keep my seat");
    run.run("view:lobby;wait:40;quit");
    ASSERT_EQ(clicker.sent(), 1) << "the swap prompt was never drawn";
    ASSERT_EQ(np_.calls_of("answer_swap"), std::vector<std::string>{"answer_swap(0)"});

    pick_game(netplay_model(run));
    run.platform().close_requested = 0;
    np_.swap_from = "Cid";
    clicker.forget();
    run.run("view:lobby;wait:8;quit");
    EXPECT_TRUE(clicker.drawn("Keep my seat")) << "the request was not put to the player";
    EXPECT_EQ(np_.calls_of("answer_swap"), std::vector<std::string>{"answer_swap(0)"})
        << "the first run's decline answered for the player";
}

}  // namespace
