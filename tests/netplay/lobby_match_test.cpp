// The room footer and the match launch over the fake provider: the input delay and prediction the host's
// start settles, the start option and a refused start, np_try_launch with and without a game copy and
// with mods that cannot be prepared, and the footer's buttons for the host and for guests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_jobs.h"
#include "tests/netplay/lobby_fixture.h"

using testsupport::seat;

namespace {

// The fixture holds a chosen game and makes the player the host, so starting and launching are not
// refused for those reasons.
class LobbyMatch : public testsupport::LobbyTest {
protected:
    void SetUp() override
    {
        LobbyTest::SetUp();
        choose_game();
        np_.is_host = 1;
    }
    // Seat 0 is always the host and the player; each remote latency gets a guest seat numbered
    // from 1.
    void latencies(std::vector<int32_t> remote)
    {
        LobbySeat self = seat(0, "Ann");
        self.is_self = 1;
        self.is_host = 1;
        self.latency_ms = 900;  // the player's own latency never counts
        np_.seats = {self};
        for (size_t i = 0; i < remote.size(); i++) {
            LobbySeat s = seat(static_cast<int32_t>(i + 1), "Guest");
            s.latency_ms = remote[i];
            np_.seats.push_back(s);
        }
    }
};

// Read across the rows: with rollback, the prediction sent is always the delay plus 4, even with
// manual delay 3 giving 7. Delay stays within 4..10 with rollback and 4..20 with delay-sync. A
// manual delay or prediction suppresses its own call, and an unknown latency of -1 counts toward
// the floor of 4.
TEST_F(LobbyMatch, StartSettlesDelayAndPrediction)
{
    struct Case {
        const char *what;
        bool rollback;
        std::vector<int32_t> remote;
        int manual_delay;  // 0: automatic
        int manual_prediction;
        std::vector<std::string> delay_sent;
        std::vector<std::string> prediction_sent;
    };
    const Case cases[] = {
        {"rollback 49 and 50 ms", true, {49, 50}, 0, 0, {"set_input_delay(5)"}, {"set_input_prediction(9)"}},
        {"rollback under 50 ms", true, {-1, 12}, 0, 0, {"set_input_delay(4)"}, {"set_input_prediction(8)"}},
        {"rollback 120 ms", true, {120}, 0, 0, {"set_input_delay(8)"}, {"set_input_prediction(12)"}},
        {"rollback 250 ms", true, {250}, 0, 0, {"set_input_delay(10)"}, {"set_input_prediction(14)"}},
        {"delay-sync 34 ms", false, {34}, 0, 0, {"set_input_delay(5)"}, {}},
        {"delay-sync 700 ms", false, {700}, 0, 0, {"set_input_delay(20)"}, {}},
        {"delay-sync alone", false, {}, 0, 0, {"set_input_delay(4)"}, {}},
        {"manual delay 3 with rollback", true, {300}, 3, 0, {}, {"set_input_prediction(7)"}},
        {"manual delay with delay-sync", false, {300}, 3, 0, {}, {}},
        {"manual prediction", true, {60}, 0, 11, {"set_input_delay(5)"}, {}},
        // Whatever the provider reports, the rounding neither overflows nor leaves the range.
        {"rollback, largest latency", true, {INT32_MAX}, 0, 0, {"set_input_delay(10)"}, {"set_input_prediction(14)"}},
        {"delay-sync, largest latency", false, {INT32_MAX - 1, 5}, 0, 0, {"set_input_delay(20)"}, {}},
        {"delay-sync, most negative latency", false, {INT32_MIN}, 0, 0, {"set_input_delay(4)"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one fixture, so the recorded calls are cleared and the seats rebuilt for
        // each case.
        np_.clear_calls();
        latencies(c.remote);
        model().rollback_enabled = c.rollback;
        // A nonzero manual value in the table turns the manual flag on; 0 leaves the automatic
        // path.
        model().manual_input_delay = c.manual_delay != 0;
        if (c.manual_delay)
            model().input_delay = c.manual_delay;
        model().manual_input_prediction = c.manual_prediction != 0;
        if (c.manual_prediction)
            model().input_prediction = c.manual_prediction;
        np_start_match(&model());
        EXPECT_EQ(np_.calls_of("set_input_delay"), c.delay_sent);
        EXPECT_EQ(np_.calls_of("set_input_prediction"), c.prediction_sent);
        // The rollback flag is sent exactly once in every case, whatever the delay settings.
        EXPECT_EQ(np_.calls_of("set_rollback_enabled"),
                  std::vector<std::string>{c.rollback ? "set_rollback_enabled(1)" : "set_rollback_enabled(0)"});
        EXPECT_EQ(np_.count("start_match"), 1);
        EXPECT_STREQ(model().netplay_status, "Starting match…");
    }
}

TEST_F(LobbyMatch, StartOptionAndARefusedStart)
{
    latencies({10});
    // When the check returns 1, set_start_option(0) is sent; when the check callback is removed
    // from the table, set_start_option(1) is sent instead.
    np_.start_option_check_result = 1;
    np_.start_result = 1;
    np_start_match(&model());
    EXPECT_EQ(np_.calls_of("set_start_option"), std::vector<std::string>{"set_start_option(0)"});
    EXPECT_STREQ(model().netplay_status,
                 "Could not start lobby (need at least two players, or server rejected start).");
    // A refused start never goes on to fetch the session.
    EXPECT_EQ(np_.count("fetch_session"), 0);

    np_.clear_calls();
    np_.start_option_check_result = 0;
    np_.start_result = 0;
    np_.table.start_option_check = nullptr;
    np_start_match(&model());
    EXPECT_EQ(np_.calls_of("set_start_option"), std::vector<std::string>{"set_start_option(1)"});
}

TEST_F(LobbyMatch, LaunchTakesTheSessionOnlyWhenEverythingIsReady)
{
    // A session whose first word is 0: nothing at all.
    np_.session_filled = 1;
    // A session whose first word is zero leaves the model untouched: no commit and no action.
    np_.session = NetplaySession{};
    np_try_launch(&model());
    EXPECT_EQ(np_.count("commit_launch"), 0);
    EXPECT_EQ(model().action, 0);

    // A full session: every byte lands in the settings and the launcher plays.
    unsigned char bytes[sizeof(NetplaySession)];
    // bytes[0] is 1, so the first word is nonzero; the pattern wraps modulo 256, and memcmp then
    // checks that the whole struct was copied into settings.netplay_match.
    for (size_t i = 0; i < sizeof bytes; i++)
        bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    std::memcpy(&np_.session, bytes, sizeof bytes);
    np_.launch_ready = 1;
    np_try_launch(&model());
    EXPECT_EQ(std::memcmp(&model().settings.netplay_match, bytes, sizeof bytes), 0);
    EXPECT_EQ(np_.count("commit_launch"), 1);
    EXPECT_EQ(model().action, 1);
}

TEST_F(LobbyMatch, LaunchWithoutAGameCopyIsRefusedButCommitted)
{
    np_.session_filled = 1;
    np_.session.valid = 1;
    launcher_model_set_rom(&model(), "");
    ASSERT_FALSE(launcher_model_can_launch(&model()));
    // Stderr is captured around the call so its refusal line can be checked.
    testing::internal::CaptureStderr();
    np_try_launch(&model());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("netplay: launch refused: no verified ROM selected\n"), std::string::npos);
    EXPECT_STREQ(model().netplay_status, "Cannot start: select your ROM first.");
    // The launch is committed with the provider even though the local start is refused, and action
    // stays 0.
    EXPECT_EQ(np_.count("commit_launch"), 1);
    EXPECT_EQ(model().action, 0);
}

TEST_F(LobbyMatch, ModsThatCannotBePreparedStopTheLaunch)
{
    np_.session_filled = 1;
    np_.session.valid = 1;
    TirvoLauncherCModCallbacks mods{};
    // A lambda converted to a function pointer cannot capture, so the ROM path it receives is kept
    // in a static.
    static std::string rom_seen;
    mods.prepare_match = [](void *, const char *rom) {
        rom_seen = rom;
        // A prepare_match result of 0 counts as failure, stopping the launch before commit_launch.
        return 0;
    };
    mods.last_error = [](void *) -> const char * { return "feature music needs a file"; };
    model().mods = &mods;
    np_try_launch(&model());
    EXPECT_EQ(rom_seen, std::string(model().game_path));
    EXPECT_STREQ(model().mod_error, "feature music needs a file");
    EXPECT_STREQ(model().netplay_status, "Cannot start: feature music needs a file");
    EXPECT_EQ(np_.count("commit_launch"), 0);
    EXPECT_EQ(model().action, 0);

    // Without last_error the status falls back to a fixed failure text.
    mods.last_error = nullptr;
    np_try_launch(&model());
    EXPECT_STREQ(model().netplay_status, "Cannot start: The mod operation failed.");
    // mods is a local, so the model's pointer is cleared before the test returns.
    model().mods = nullptr;
}

class LobbyFooter : public LobbyMatch {
protected:
    void SetUp() override
    {
        LobbyMatch::SetUp();
        ui_.set_body([this] {
            draw_lobby_footer(&model(), &ui_.theme(), ImVec2(20, 600), 1000);
        });
        // One remote guest at 30 ms makes two players, so Play is allowed by default.
        latencies({30});
    }
};

TEST_F(LobbyFooter, HostPlayStartsTheMatchAndLaunches)
{
    np_.launch_ready = 1;
    np_.session_filled = 1;
    np_.session.valid = 1;
    ui_.frames(2);
    ASSERT_NE(ui_.find("##lobby_play"), nullptr);
    ui_.click("##lobby_play");
    EXPECT_EQ(np_.count("start_match"), 1);
    EXPECT_EQ(model().action, 1);
}

TEST_F(LobbyFooter, PlayWaitsForASecondPlayer)
{
    // With only the player's own seat, Play starts nothing.
    latencies({});
    ui_.frames(2);
    ui_.click("##lobby_play");
    EXPECT_EQ(np_.count("start_match"), 0);
}

TEST_F(LobbyFooter, GuestsSeeTheGameButtonOrTheWaitingLine)
{
    np_.is_host = 0;
    ui_.frames(2);
    EXPECT_EQ(ui_.find("##lobby_play"), nullptr);
    EXPECT_TRUE(drew("Waiting for the host to start…"));
    EXPECT_NE(ui_.find("Room Info"), nullptr);

    // A guest without a game copy sees the ROM-select button in place of Play.
    launcher_model_set_rom(&model(), "");
    ui_.frames(2);
    EXPECT_EQ(ui_.find("##lobby_play"), nullptr);
    EXPECT_NE(ui_.find("##lobby_select_rom"), nullptr);
}

TEST_F(LobbyFooter, LeaveLobbyGoesBackToTheBrowser)
{
    model().lan_lobby = 1;
    model().lobby_settings_open = 1;
    model().room_max_players = 4;
    model().lobby_list_requested = 1;
    ui_.frames(2);
    ui_.click("Leave Lobby");
    EXPECT_EQ(np_.calls_of("leave_lobby"), std::vector<std::string>{"leave_lobby(0)"});
    // Leaving sends leave_lobby(0), switches to view 3 and clears every room flag that was set
    // above.
    EXPECT_EQ(model().view, 3);
    EXPECT_EQ(model().lan_lobby, 0);
    EXPECT_EQ(model().lobby_settings_open, 0);
    EXPECT_EQ(model().room_max_players, 0);
    EXPECT_EQ(model().lobby_list_requested, 0);
}

}  // namespace
