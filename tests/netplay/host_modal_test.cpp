// The Host Lobby modal with real UDP probes on ports that the tests hold with their own sockets, and the
// network settings file written in a temporary working directory; the Automatch picker and "Match found"
// over the fake provider.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "netplay/launcher_udp_port.h"
#include "tests/netplay/lobby_fixture.h"

namespace fs = std::filesystem;

namespace {

// A UDP socket bound to 127.0.0.1 on a port the system picks; closed on destruction.
class HeldPort {
public:
    // Binding with sin_port left at 0 lets the system choose the port, and getsockname reads that
    // choice back; if socket, bind or getsockname fails, port_ stays 0, which the tests reject
    // with ASSERT_NE before using the port.
    HeldPort()
    {
        // SOCK_CLOEXEC keeps the test's descriptor from being inherited by any child process, so
        // only this object holds the port.
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // len is in/out for getsockname, so it must start at the size of the buffer that addr
        // provides.
        socklen_t len = sizeof addr;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~HeldPort()
    {
        // fd_ is -1 when socket failed, so only a descriptor that was really opened gets closed.
        if (fd_ >= 0)
            close(fd_);
    }
    // Copying is deleted so that two objects can never close the same descriptor.
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;
    uint16_t port() const { return port_; }
    std::string text() const { return std::to_string(port_); }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A port that was free a moment ago (held, then let go).
std::string free_port()
{
    // The socket closes when p leaves scope at the return, so the caller gets a port that was free
    // a moment ago but is no longer bound by the test.
    HeldPort p;
    return p.text();
}

class HostModal : public testsupport::LobbyTest {
protected:
    void SetUp() override
    {
        LobbyTest::SetUp();
        // The base fixture sets in_lobby to 1; these tests drive the modal with the provider
        // reporting no room.
        np_.in_lobby = 0;
        // The settings file is written under a relative path, so the working directory moves into
        // dir_ and settings_file can read it from there; TearDown restores it before the base
        // teardown runs.
        old_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        LauncherModel &m = model();
        m.host_modal_open = 1;
        lm_copy_text(m.host_address, sizeof m.host_address, "127.0.0.1");
        lm_copy_text(m.lobby_name_edit, sizeof m.lobby_name_edit, "Ann's Lobby");
        // Each frame draws only the host modal, so clicks and drawn text come from it alone.
        ui_.set_body([this] { draw_netplay_host_modal(&model(), &ui_.theme()); });
    }
    void TearDown() override
    {
        fs::current_path(old_cwd_);
        LobbyTest::TearDown();
    }
    void set_port(const std::string &port) { lm_copy_text(model().host_port, sizeof model().host_port, port.c_str()); }
    void create()
    {
        // Two frames run before the click so that the modal's buttons are laid out and can be
        // found by their label.
        ui_.frames(2);
        ui_.click("Create Lobby");
    }
    std::string settings_file() const { return testsupport::read_text(dir_ / "saves/netplay/network settings"); }

    fs::path old_cwd_;
};

TEST_F(HostModal, CreateLobbyNeedsAPortAndAnAddress)
{
    struct Case {
        const char *port;
        const char *address;
        bool enabled;
    };
    // One free port serves every case that should pass, so only the port text or the address
    // decides the outcome.
    const std::string ok = free_port();
    const Case cases[] = {
        {"0", "127.0.0.1", false},         {"65536", "127.0.0.1", false}, {"7a", "127.0.0.1", false},
        {"", "127.0.0.1", false},          {ok.c_str(), "Detecting...", false},
        {ok.c_str(), "Unavailable", false}, {ok.c_str(), "127.0.0.1", true},
    };
    // A successful create closes the modal, so each case reopens it, clears the recorded calls and
    // selects LAN mode, where a free port is used exactly as typed.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + c.address);
        np_.clear_calls();
        model().host_modal_open = 1;
        model().host_lan_only = 1;
        set_port(c.port);
        lm_copy_text(model().host_address, sizeof model().host_address, c.address);
        create();
        // Success shows in two ways: exactly one host_lobby call, and the modal closing.
        EXPECT_EQ(np_.count("host_lobby"), c.enabled ? 1 : 0);
        EXPECT_EQ(model().host_modal_open, c.enabled ? 0 : 1);
    }
}

TEST_F(HostModal, OnlineMovesOffAHeldPortAndSavesTheOneUsed)
{
    // The test keeps this port bound, so hosting on it must move to another port.
    HeldPort held;
    ASSERT_NE(held.port(), 0);
    set_port(held.text());
    create();
    ASSERT_EQ(np_.count("host_lobby"), 1);
    const int32_t used = launcher_port_text_value(model().host_port);
    // held.port() is promoted to int, so held.port() + 31 cannot wrap; a held port of 40000 allows
    // 40001 through 40031.
    EXPECT_GT(used, held.port());
    EXPECT_LE(used, held.port() + 31);
    // The trailing 2 in the call matches the room_max_players checked below.
    EXPECT_EQ(np_.calls_of("host_lobby")[0],
              "host_lobby(\"Ann's Lobby\",\"127.0.0.1:" + std::to_string(used) + "\",\"\",0,2)");
    EXPECT_EQ(std::string(model().lan_room_address), "127.0.0.1:" + std::to_string(used));
    // The saved port is the one actually used, not the one that was typed.
    EXPECT_NE(settings_file().find("preferred_port=" + std::to_string(used) + "\n"), std::string::npos);
    EXPECT_EQ(model().host_modal_open, 0);
    EXPECT_EQ(model().room_max_players, 2);
    // Online hosting asks for the list first.
    EXPECT_GE(np_.count("refresh_lobbies"), 1);
}

// In LAN mode a busy port is refused outright: no call is made, the field keeps the typed port,
// and the line names the port.
TEST_F(HostModal, LanRefusesAHeldPortWithoutSearching)
{
    HeldPort held;
    ASSERT_NE(held.port(), 0);
    model().host_lan_only = 1;
    set_port(held.text());
    create();
    EXPECT_EQ(np_.count("host_lobby"), 0);
    EXPECT_EQ(std::string(model().host_port), held.text());
    EXPECT_TRUE(drew("Port " + held.text() + " is already in use. Choose a different port for this LAN lobby."));
    EXPECT_EQ(model().host_modal_open, 1);
    // No "saves" folder exists afterwards, so a refused create writes no settings.
    EXPECT_FALSE(fs::exists(dir_ / "saves"));
}

// The same provider result of -4 gives different text for LAN and for online rooms, while -1 gives
// a generic line; in every case the modal stays open.
TEST_F(HostModal, ProviderRefusalsAreShownPerRoomKind)
{
    struct Case {
        int lan;
        int32_t result;
        std::string text;
    };
    const std::string port = free_port();
    const Case cases[] = {
        {1, -4, "Port " + port + " is already in use. Choose a different port for this LAN lobby."},
        {0, -4, "No free UDP port near " + port + ". Try again."},
        {0, -1, "Could not create lobby."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        model().host_modal_open = 1;
        model().host_lan_only = static_cast<uint8_t>(c.lan);
        set_port(port);
        // host_result is what the fake provider returns from host_lobby in this case.
        np_.host_result = c.result;
        create();
        EXPECT_STREQ(host_create_status_text(), c.text.c_str());
        EXPECT_EQ(model().host_modal_open, 1);
    }
    // Cancel closes the modal and forgets the line.
    ui_.click("Cancel");
    EXPECT_EQ(model().host_modal_open, 0);
    EXPECT_STREQ(host_create_status_text(), "");
}

// The provider answers with an endpoint whose port is out of range; the model keeps the typed
// port, and the lobby still opens as a LAN lobby.
TEST_F(HostModal, APortTheProviderBreaksKeepsTheTypedOne)
{
    const std::string port = free_port();
    model().host_lan_only = 1;
    set_port(port);
    np_.host_endpoint_rewrite = "127.0.0.1:99999";
    create();
    ASSERT_EQ(np_.count("host_lobby"), 1);
    EXPECT_EQ(std::string(model().host_port), port);
    EXPECT_EQ(model().lan_lobby, 1);
}

TEST_F(HostModal, AFailedSettingsWriteIsShownAndTheLobbyStands)
{
    // A regular file named "saves" makes creating the settings folder fail; the lobby is still
    // created, and the failure appears only in netplay_status.
    testsupport::write_text(dir_ / "saves", "a file where the folder should be");
    model().host_lan_only = 1;
    set_port(free_port());
    create();
    EXPECT_EQ(np_.count("host_lobby"), 1);
    EXPECT_EQ(model().host_modal_open, 0);
    EXPECT_NE(std::string(model().netplay_status).find("Could not save the network settings"), std::string::npos);
}

// The field drops every non-digit as it is typed, so "70.7" becomes 707 and "7a+8-" becomes 78.
// The cases run in order on one file, so the 78 expected for "0" and "65536" is the port saved by
// the second case; an invalid value stays in the field but is never saved.
TEST_F(HostModal, PortFieldTakesDigitsOnlyAndSavesOnlyAPort)
{
    struct Case {
        const char *typed;
        const char *field;
        const char *saved;  // the file's port line once the edit is committed
    };
    const Case cases[] = {
        {"70.7", "707", "preferred_port=707\n"},
        {"7a+8-", "78", "preferred_port=78\n"},
        // Not a port: the field keeps it (Create Lobby stays off) and the saved port stays.
        {"0", "0", "preferred_port=78\n"},
        {"65536", "65536", "preferred_port=78\n"},
    };
    ui_.frames(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        ui_.type("##host_port", c.typed);
        // Enter is pressed for one frame and then released, committing the edit the way a key
        // press would; two more frames follow before the file is read.
        ui_.ui().key(ImGuiKey_Enter, true);
        ui_.frame();
        ui_.ui().key(ImGuiKey_Enter, false);
        ui_.frames(2);
        EXPECT_STREQ(model().host_port, c.field);
        // The whole file is printed on failure so the saved line can be seen.
        EXPECT_NE(settings_file().find(c.saved), std::string::npos) << settings_file();
    }
}

TEST_F(HostModal, RejectedNameStaysInTheModal)
{
    // The fake provider rejects this name, so Create Lobby never reaches host_lobby and the error
    // is kept in lobby_name_error and drawn.
    np_.rejected_names = {"Ann's Lobby"};
    set_port(free_port());
    create();
    EXPECT_EQ(np_.count("host_lobby"), 0);
    EXPECT_STREQ(model().lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    EXPECT_TRUE(drew("That lobby name can't be used."));
}

TEST_F(HostModal, MaxPlayersIsLockedByTheRoom)
{
    // A link-capable provider with the two-console kind: four seats, set by the lobby type.
    np_.link_supported = 1;
    np_.lobby_kind = 1;
    np_.room_max_for = 8;
    ui_.frames(2);
    // The result is 4, not the provider's room_max_for of 8, which shows that the lobby type sets
    // the seat count.
    EXPECT_EQ(model().host_max_players, 4);
    EXPECT_TRUE(drew("(set by lobby type)"));

    // A two-player game without the lobby type.
    np_.link_supported = 0;
    np_.room_max_for = 0;
    ui_.frames(2);
    EXPECT_EQ(model().host_max_players, 2);
    EXPECT_TRUE(drew("(this game is 2-player)"));

    // LAN rooms smaller than online ones say so.
    np_.room_max_for = 0;
    // This replaces the table entry so LAN rooms report 2 seats and online rooms 4, which makes
    // both hint lines appear.
    np_.table.room_max_players_for = [](void *, int32_t lan, int32_t) { return lan ? 2 : 4; };
    model().host_lan_only = 1;
    ui_.frames(2);
    EXPECT_TRUE(drew("(LAN / Direct IP rooms are 2-player)"));
    EXPECT_TRUE(drew("Host online for up to 4 players."));
}

class Automatch : public testsupport::LobbyTest {
protected:
    void SetUp() override
    {
        LobbyTest::SetUp();
        ui_.set_body([this] { draw_netplay_automatch_modal(&model(), &ui_.theme()); });
    }
    // Whether the "Match found" window drew anything in the colour.
    bool offer_drew_colour(const float c[4])
    {
        // FindWindowByName returns null for a window that was never created, and Active is false
        // when it was not drawn this frame.
        ImGuiWindow *w = ImGui::FindWindowByName("Match found");
        if (!w || !w->Active)
            return false;
        // Colours are compared as packed ImU32 values, vertex by vertex in the window's draw list.
        const ImU32 want = ui_color_u32(c);
        for (const ImDrawVert &v : w->DrawList->VtxBuffer)
            if (v.col == want)
                return true;
        return false;
    }
    // The colours of the offer's last line of text above its Accept button: the countdown.
    std::set<ImU32> countdown_colours()
    {
        ImGuiWindow *w = ImGui::FindWindowByName("Match found");
        const testsupport::UiItem *accept = ui_.find("Accept");
        if (!w || !w->Active || !accept)
            return {};
        // Clear of the button's frame (a spacing lies between the line and the button).
        const float limit = accept->min.y - ImGui::GetStyle().ItemSpacing.y;
        // The first pass finds the lowest vertex above the limit; the second keeps colours within
        // one text line height of it. With bottom 200 and a line height of 13, vertices with y in
        // (187, 200) are kept.
        float bottom = -1;
        for (const ImDrawVert &v : w->DrawList->VtxBuffer)
            if (v.pos.y < limit)
                bottom = std::max(bottom, v.pos.y);
        std::set<ImU32> out;
        for (const ImDrawVert &v : w->DrawList->VtxBuffer)
            if (v.pos.y < limit && v.pos.y > bottom - ImGui::GetTextLineHeight())
                out.insert(v.col);
        return out;
    }
};

TEST_F(Automatch, PickerShowsQueuesAndJoinsTheOneChosen)
{
    // ranked has no label, so the picker shows its id; casual has a label and a release, drawn as
    // "Release 1.2".
    AutomatchQueue ranked{};
    std::snprintf(ranked.id, sizeof ranked.id, "ranked-1v1");
    std::snprintf(ranked.description, sizeof ranked.description, "Best of three");
    AutomatchQueue casual{};
    std::snprintf(casual.id, sizeof casual.id, "casual");
    std::snprintf(casual.label, sizeof casual.label, "Casual");
    std::snprintf(casual.release, sizeof casual.release, "1.2");
    np_.queues = {ranked, casual};
    model().automatch_picker_open = 1;
    ui_.frames(2);
    EXPECT_NE(ui_.find("ranked-1v1"), nullptr);
    EXPECT_NE(ui_.find("Casual"), nullptr);
    EXPECT_TRUE(drew("Best of three"));
    EXPECT_TRUE(drew("Release 1.2"));
    // Clicking a queue joins it by id and closes the picker.
    ui_.click("ranked-1v1");
    EXPECT_EQ(np_.calls_of("join_automatch"), std::vector<std::string>{"join_automatch(\"ranked-1v1\")"});
    EXPECT_EQ(model().automatch_picker_open, 0);

    np_.queues.clear();
    np_.join_automatch_result = 1;
    np_.automatch_error = "Queue closed";
    model().automatch_picker_open = 1;
    ui_.frames(2);
    EXPECT_TRUE(drew("This server has no automatch queues."));
}

TEST_F(Automatch, CountdownIsInTextAboveFiveSecondsElseInWarn)
{
    np_.automatch_state = 2;
    np_.offer_filled = 1;
    std::snprintf(np_.offer.name, sizeof np_.offer.name, "Rival");
    struct Case {
        int32_t seconds;
        const float *colour;
    };
    const LauncherTheme &th = ui_.theme();
    // Six seconds and above use the text colour; five and below use warn. A set holding one colour
    // means the whole line uses that colour.
    const Case cases[] = {{30, th.text}, {6, th.text}, {5, th.warn}, {1, th.warn}, {0, th.warn}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        np_.offer.seconds_left = c.seconds;
        ui_.frames(2);
        ASSERT_TRUE(drew("Auto-declines in " + std::to_string(c.seconds) + "s"));
        EXPECT_EQ(countdown_colours(), std::set<ImU32>{ui_color_u32(c.colour)});
    }
}

TEST_F(Automatch, OfferCountsDownAnswersAndCloses)
{
    np_.automatch_state = 2;
    np_.offer_filled = 1;
    std::snprintf(np_.offer.name, sizeof np_.offer.name, "Rival");
    // A latency of -1 is drawn as "unknown".
    np_.offer.latency_ms = -1;
    np_.offer.seconds_left = 6;
    ui_.frames(2);
    EXPECT_TRUE(drew("Auto-declines in 6s"));
    EXPECT_TRUE(drew("Estimated latency: unknown"));
    EXPECT_FALSE(offer_drew_colour(ui_.theme().warn));
    np_.offer.seconds_left = 5;
    ui_.frame();
    EXPECT_TRUE(drew("Auto-declines in 5s"));
    EXPECT_TRUE(offer_drew_colour(ui_.theme().warn));

    // Accept and Decline are both recorded in click order; the offer window stays while
    // automatch_state is still 2.
    ui_.click("Accept");
    ui_.click("Decline");
    EXPECT_EQ(np_.calls_of("answer_automatch"),
              (std::vector<std::string>{"answer_automatch(1)", "answer_automatch(0)"}));

    // In state 3 the offer shows a waiting line and no Accept button.
    np_.automatch_state = 3;
    ui_.frame();
    EXPECT_TRUE(drew("Waiting for Rival to accept..."));
    EXPECT_EQ(ui_.find("Accept"), nullptr);

    np_.automatch_state = 0;
    ui_.frames(2);
    EXPECT_FALSE(drew("Rival"));
    // When the offer ends, match_popup_opened returns to 0, which lets a later offer open the
    // window again.
    EXPECT_EQ(model().match_popup_opened, 0);
    // A new offer opens it again.
    np_.automatch_state = 2;
    ui_.frames(2);
    EXPECT_EQ(model().match_popup_opened, 1);
    EXPECT_TRUE(drew("Auto-declines in 5s"));
}

}  // namespace
