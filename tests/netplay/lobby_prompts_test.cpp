// The room's modals over the fake provider: Lobby Settings (the LAN address and port, the public address
// asked for once, the delay and prediction fields with their limits, the guest's read-only view that
// follows the host), "Swap seats?" with the 30-second auto-decline and its countdown in the room, and
// "Game ROM needed" against the built-in browser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher_ui/ui_builtin_picker.h"
#include "tests/netplay/lobby_fixture.h"

using testsupport::seat;

namespace {

class RoomSettings : public testsupport::LobbyTest {
protected:
    void SetUp() override
    {
        LobbyTest::SetUp();
        choose_game();
        np_.is_host = 1;
        model().lobby_settings_open = 1;
        ui_.set_body([this] { draw_lobby(&model(), &ui_.theme()); });
    }
};

TEST_F(RoomSettings, LanAddressWithoutAPortShowsTheDefault)
{
    model().lan_lobby = 1;
    lm_copy_text(model().lan_room_address, sizeof model().lan_room_address, "192.168.1.20");
    np_.public_address = "203.0.113.9";
    ui_.frames(3);
    EXPECT_TRUE(drew("192.168.1.20"));
    EXPECT_TRUE(drew("7777"));
    EXPECT_TRUE(drew("203.0.113.9"));
    EXPECT_EQ(np_.count("public_address"), 1);

    // An address with a port splits at the last ':'.
    lm_copy_text(model().lan_room_address, sizeof model().lan_room_address, "10.0.0.5:7790");
    ui_.frames(2);
    EXPECT_TRUE(drew("7790"));
    EXPECT_EQ(np_.count("public_address"), 1);
}

TEST_F(RoomSettings, TypedDelaysAreClampedAndSent)
{
    model().manual_input_delay = 1;
    model().manual_input_prediction = 1;
    np_.rollback = 1;
    ui_.frames(2);
    struct Case {
        const char *field;
        const char *typed;
        const char *slot;
        std::string sent;
    };
    const Case cases[] = {
        {"##lobby_input_delay", "25", "set_input_delay", "set_input_delay(20)"},
        {"##lobby_input_delay", "1", "set_input_delay", "set_input_delay(2)"},
        {"##lobby_input_prediction", "30", "set_input_prediction", "set_input_prediction(16)"},
        {"##lobby_input_prediction", "0", "set_input_prediction", "set_input_prediction(2)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        np_.clear_calls();
        ui_.type(c.field, c.typed);
        ASSERT_FALSE(np_.calls_of(c.slot).empty());
        EXPECT_EQ(np_.calls_of(c.slot).back(), c.sent);
        ui_.ui().key(ImGuiKey_Escape, true);
        ui_.frame();
        ui_.ui().key(ImGuiKey_Escape, false);
        ui_.frame();
    }
}

TEST_F(RoomSettings, PredictionIsLockedWithoutRollback)
{
    model().manual_input_prediction = 1;
    np_.rollback = 0;
    model().input_prediction = 10;
    ui_.frames(2);
    ui_.type("##lobby_input_prediction", "12");
    EXPECT_EQ(np_.count("set_input_prediction"), 0);
    EXPECT_EQ(model().input_prediction, 10);
}

TEST_F(RoomSettings, GuestsFollowTheHostEveryFrameAndCannotEdit)
{
    np_.is_host = 0;
    model().manual_input_delay = 1;
    np_.input_delay = 9;
    np_.input_prediction = 40;
    ui_.frames(2);
    EXPECT_EQ(model().input_delay, 9);
    EXPECT_EQ(model().input_prediction, 16);
    EXPECT_TRUE(drew(" (set by the host)"));
    np_.input_delay = 12;
    ui_.frame();
    EXPECT_EQ(model().input_delay, 12);
    ui_.type("##lobby_input_delay", "5");
    EXPECT_EQ(np_.count("set_input_delay"), 0);
    EXPECT_EQ(model().input_delay, 12);

    // The host reads the room once per opening.
    np_.is_host = 1;
    lobby_settings_unsync();
    ui_.frame();
    np_.input_delay = 3;
    ui_.frames(2);
    EXPECT_EQ(model().input_delay, 12);
}

TEST_F(RoomSettings, CloseClearsTheFlag)
{
    ui_.frames(2);
    ui_.click("Close");
    EXPECT_EQ(model().lobby_settings_open, 0);
}

class RoomPrompts : public testsupport::LobbyTest {
protected:
    void SetUp() override
    {
        LobbyTest::SetUp();
        choose_game();
        LobbySeat me = seat(1, "Bob");
        me.is_self = 1;
        np_.seats = {seat(0, "Ann"), me};
        np_.seats[0].is_host = 1;
        ui_.set_body([this] { draw_lobby(&model(), &ui_.theme()); });
    }
};

TEST_F(RoomPrompts, KeepMySeatDeclinesForThirtySeconds)
{
    np_.swap_from = "Ann";
    np_.swap_from_slot = 0;
    ui_.frames(2);
    EXPECT_TRUE(drew("Ann wants to swap seats with you."));
    EXPECT_TRUE(drew("They are in P1; you would move there."));
    ui_.click("Keep my seat");
    EXPECT_EQ(np_.calls_of("answer_swap"), std::vector<std::string>{"answer_swap(0)"});
    EXPECT_TRUE(drew("Declining seat requests for another 30 s."));

    // A new request inside the window is declined at once, without a prompt.
    np_.clear_calls();
    np_.swap_from = "Cid";
    ui_.frame();
    EXPECT_EQ(np_.calls_of("answer_swap"), std::vector<std::string>{"answer_swap(0)"});
    EXPECT_FALSE(drew("Cid wants to swap seats with you."));

    // The countdown reaches 1 during the last second, then goes.
    bool saw_one = false;
    for (int i = 0; i < 60 * 31 && ImGui::GetTime() < lobby_swap_decline_until() + 0.1; i++) {
        ui_.frame();
        saw_one = saw_one || drew("Declining seat requests for another 1 s.");
    }
    EXPECT_TRUE(saw_one);
    EXPECT_FALSE(drew("Declining seat requests"));

    // After it, a request asks again; Swap accepts.
    np_.swap_from = "Cid";
    np_.clear_calls();
    ui_.frames(2);
    EXPECT_TRUE(drew("Cid wants to swap seats with you."));
    ui_.click("Swap##");
    EXPECT_EQ(np_.calls_of("answer_swap"), std::vector<std::string>{"answer_swap(1)"});
}

TEST_F(RoomPrompts, PromptsAskedTogetherTakeTurns)
{
    // The settings open, a swap asked for and no game copy, all on one frame: one at a time, in the
    // room's order, each staying up until it is answered.
    launcher_model_set_rom(&model(), "");
    model().lobby_settings_open = 1;
    np_.swap_from = "Ann";
    np_.swap_from_slot = 0;
    ui_.frame();
    const testsupport::ShownPopup first = testsupport::top_popup();
    ui_.frames(3);
    EXPECT_EQ(testsupport::top_popup().name, "Lobby Settings");
    EXPECT_EQ(testsupport::top_popup().opened_frame, first.opened_frame) << "opened again since";
    ui_.click("Close");
    EXPECT_EQ(testsupport::top_popup().name, "Swap seats?");
    ui_.click("Swap##");
    EXPECT_EQ(np_.calls_of("answer_swap"), std::vector<std::string>{"answer_swap(1)"});
    EXPECT_EQ(testsupport::top_popup().name, "Game ROM needed");
    ui_.click("Later");
    EXPECT_EQ(testsupport::top_popup().name, "");
}

TEST_F(RoomPrompts, GameRomNeededWaitsForTheBrowserAndLater)
{
    launcher_model_set_rom(&model(), "");
    g_picker.open = true;
    g_picker.embedded = true;  // the fixture hosts no modal for it
    ui_.frames(3);
    EXPECT_FALSE(drew("Every player runs the match from their own copy of"));
    g_picker = BuiltinPickerState{};
    ui_.frames(2);
    EXPECT_TRUE(drew("Every player runs the match from their own copy of Test Game. Select your ROM so the match "
                     "can start."));
    ui_.click("Later");
    ui_.frames(2);
    EXPECT_FALSE(drew("Every player runs the match"));

    // A game copy ends the dismissal; losing it again asks again.
    choose_game();
    ui_.frames(2);
    launcher_model_set_rom(&model(), "");
    ui_.frames(2);
    EXPECT_TRUE(drew("Every player runs the match"));
}

}  // namespace
