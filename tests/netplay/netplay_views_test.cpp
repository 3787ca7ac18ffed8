// The netplay views in the headless ImGui fixture over the fake provider, drawn through the launcher UI's
// netplay table as the frame draws them, in a temporary working folder (network settings file,
// moderation.ini) with an injected clock: the mode page and its sign-in timer, the lobby browser (first
// visit, name prompt, rows, joining, host addresses, connection text, a room the provider ends), people
// (players online, chat, player menu, Player Name and Report modals, flags), the dialogs (Join Direct,
// Join Lobby, Network Settings, Ignored & Blocked, sign-in page, modals asked for together, "Match found"
// over another) and the browser bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/emoji_glyphs.h"
#include "launcher_ui/ui_emoji.h"
#include "launcher_ui/ui_netplay_funcs.h"
#include "netplay/lobby.h"
#include "netplay/moderation.h"
#include "netplay/netplay_views.h"
#include "platform/platform_files.h"
#include "support/fake_netplay.h"
#include "support/test_support.h"
#include "tests/launcher_ui/ui_pick_fixture.h"

namespace fs = std::filesystem;
using testsupport::FakeNetplayProvider;

namespace {

// This is the injected clock's current time in seconds. SetUp puts it back to 100, and tests step
// it forward to get past the sign-in waits.
double s_now = 100.0;
// It is a plain function because np_set_clock takes a function pointer. It reads s_now, so a test
// moves time by changing that value.
double fake_clock()
{
    return s_now;
}

// The id and name are copied in through snprintf, which cuts them to their fields and terminates
// them. The 40 ms latency gives every row a shown figure unless a test changes it.
LobbyRow row(const char *id, const char *name, int32_t players = 1, int32_t max = 2)
{
    LobbyRow r{};
    std::snprintf(r.id, sizeof r.id, "%s", id);
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.players = players;
    r.max_players = max;
    r.latency_ms = 40;
    return r;
}

// The message id is "m" followed by the sequence, so sequence 7 gives "m7", the form the report
// tests use.
ChatLine chat(const char *sender, const char *account, const char *text, uint32_t sequence)
{
    ChatLine c{};
    std::snprintf(c.sender, sizeof c.sender, "%s", sender);
    std::snprintf(c.sender_account, sizeof c.sender_account, "%s", account);
    std::snprintf(c.text, sizeof c.text, "%s", text);
    std::snprintf(c.message_id, sizeof c.message_id, "m%u", sequence);
    c.sequence = sequence;
    return c;
}

// A nonzero is_self marks the viewer's own entry, which the players list labels "(you)".
OnlinePlayer player(const char *name, const char *account, int32_t self = 0)
{
    OnlinePlayer p{};
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.account_id, sizeof p.account_id, "%s", account);
    p.is_self = self;
    return p;
}

// Each test runs in its own temporary folder with a fresh model, the fake provider attached and
// netplay on. It draws through the same function table the launcher frame uses.
class NetplayViews : public testing::Test {
  protected:
    void SetUp() override
    {
        // The working folder is changed because the network settings file is read and written by
        // the relative path saves/netplay/network settings. The old folder is kept for TearDown.
        old_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        // Moderation is loaded from the temporary folder so moderation.ini is written there.
        // Per-run view state is forgotten so a first visit or timer from an earlier test does not
        // carry over.
        tirvo_moderation_load(dir_.path().c_str());
        np_views_forget_run_state();
        s_now = 100.0;
        np_set_clock(fake_clock);
        descriptor_ = testsupport::test_descriptor("SUPER NINTENDO", "SNES");
        model_ = std::make_unique<LauncherModel>();
        // The model is zeroed before launcher_model_init, so every field the init does not set
        // starts at 0.
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        launcher_model_init(model_.get(), nullptr, &descriptor_, nullptr);
        m().netplay_on = 1;
        m().netplay = &np_.table;
        std::strcpy(m().settings.netplay_name, "Ada");
        // The lobby server test clears connect_connects so that connect leaves the provider still
        // connecting; every other test starts with it set.
        np_.connect_connects = 1;
        ui_.set_body([this] { draw(); });
    }
    void TearDown() override
    {
        // The clock and the file faults are global, so they are removed and the working folder is
        // restored before the next test.
        np_set_clock(nullptr);
        platform_files_set_faults(nullptr);
        fs::current_path(old_cwd_);
    }

    // One launcher frame as the frame draws the netplay parts: lobby forcing, the view's body, the browser
    // bar on view 3 (at bar_width_) and the modals.
    void draw()
    {
        const LauncherUiNetplayFuncs &f = g_launcher_ui_netplay_funcs;
        // sync_lobby_view runs first so a lobby entered or left is turned into a view change
        // before the view is drawn.
        f.sync_lobby_view(&m());
        ImGui::BeginChild("##body", ImVec2(0, 760));
        f.draw_view(&m(), &ui_.theme(), m().view);
        ImGui::EndChild();
        // The bar is drawn only for view 3, the lobby browser, at the width a test sets through
        // bar_width_.
        if (m().view == 3)
            f.draw_footer(&m(), &ui_.theme(), 3, 8, 800, bar_width_);
        f.draw_modals(&m(), &ui_.theme());
    }

    LauncherModel &m() { return *model_; }
    std::string frame() { return ui_.frame(); }
    // drew matches one drawn text exactly, while shows searches the last frame's whole text for a
    // substring.
    bool drew(const std::string &text)
    {
        const auto &t = ui_.ui().texts();
        return std::find(t.begin(), t.end(), text) != t.end();
    }
    bool shows(const std::string &text) const { return ui_.last_text().find(text) != std::string::npos; }
    std::vector<const testsupport::UiItem *> items(const std::string &label)
    {
        std::vector<const testsupport::UiItem *> out;
        for (const auto &it : ui_.ui().items())
            if (it.label == label)
                out.push_back(&it);
        return out;
    }
    // The pointer moves to the item's centre and a frame is drawn so the hover is seen before the
    // press. Each click is a press frame and a release frame, twice makes a double click, and a
    // last frame lets the result draw.
    void click_item(const testsupport::UiItem *it, int button = 0, bool twice = false)
    {
        ASSERT_NE(it, nullptr);
        const ImVec2 c((it->min.x + it->max.x) * 0.5f, (it->min.y + it->max.y) * 0.5f);
        ui_.ui().mouse_move(c);
        frame();
        for (int i = 0; i < (twice ? 2 : 1); i++) {
            ui_.ui().mouse_button(button, true);
            frame();
            ui_.ui().mouse_button(button, false);
            frame();
        }
        frame();
    }
    // The last item of that label: a modal's button over one of the same name below it.
    void click_last(const std::string &label)
    {
        const auto all = items(label);
        ASSERT_FALSE(all.empty()) << label;
        click_item(all.back());
    }
    void open_browser(int32_t mode)
    {
        // Two frames let the first visit's work run and its result draw before the test looks.
        m().netplay_mode = mode;
        launcher_model_set_view(&m(), 3);
        frame();
        frame();
    }
    // The online browser listing this locked row alone, selected, with the Join Lobby modal open.
    void open_join_modal(LobbyRow locked)
    {
        // The row is marked locked whatever it came with, so the list asks for a password. Three
        // frames let the modal open.
        locked.locked = 1;
        np_.rows = {locked};
        open_browser(2);
        m().lobby_selected = 0;
        m().join_modal_open = 1;
        ui_.frames(3);
    }
    std::string file_text(const fs::path &p) const { return testsupport::read_text(p); }

    testsupport::TempDir dir_;
    fs::path old_cwd_;
    TirvoLauncherCDescriptor descriptor_{};
    std::unique_ptr<LauncherModel> model_;
    FakeNetplayProvider np_;
    testsupport::PanelUi ui_;
    // 1200 is above the width of 708 at which the bar collapses into its Actions menu.
    float bar_width_ = 1200;
};

// ---- mode page ----

TEST_F(NetplayViews, LanCardOpensTheBrowserInLanModeWithoutPeopleOrChat)
{
    // Players and chat are set up and the provider is connected, so their absence below comes from
    // LAN mode, not from empty lists.
    np_.players = {player("Bob", "acct-bob")};
    np_.server_chat = {chat("Bob", "acct-bob", "hi", 1)};
    np_.connected = 1;
    launcher_model_set_view(&m(), 8);
    frame();
    // Card 0 is the LAN card: it switches to view 3 in mode 1.
    click_item(items("##card").at(0));
    EXPECT_EQ(m().view, 3);
    EXPECT_EQ(m().netplay_mode, 1);
    frame();
    EXPECT_TRUE(drew("LOBBIES"));
    EXPECT_FALSE(drew("PLAYERS ONLINE"));
    EXPECT_FALSE(drew("SERVER CHAT"));
    // In mode 1 the lobby list is asked for and no lobby server connection is made.
    EXPECT_EQ(np_.list_mode, 1);
    EXPECT_GE(np_.count("refresh_lobbies"), 1);
    EXPECT_EQ(np_.count("connect"), 0) << "LAN play needs no lobby server";
}

TEST_F(NetplayViews, SavedSignInBeingCheckedHoldsTheOnlineCardForFiveSeconds)
{
    np_.sign_in_offered = 1;
    // Sign-in state 1 is the check of a saved sign-in, during which the online card is disabled.
    np_.sign_in_state = 1;
    launcher_model_set_view(&m(), 8);
    frame();
    EXPECT_TRUE(drew("Checking your saved sign-in…"));
    click_item(items("##card").at(1));
    EXPECT_EQ(m().view, 8) << "the card is disabled while checking";

    // 5.1 seconds is past the five-second hold, so the text changes to the continue-as-guest
    // wording.
    s_now += 5.1;
    frame();
    EXPECT_TRUE(drew("Still checking your saved sign-in — you can continue as a guest."));
    EXPECT_FALSE(drew("Checking your saved sign-in…"));

    // Another state, then state 1 again: the five seconds start over.
    np_.sign_in_state = 0;
    frame();
    np_.sign_in_state = 1;
    frame();
    EXPECT_TRUE(drew("Checking your saved sign-in…"));

    // Enabled after the wait; sign-in is offered and not done, so the card leads to the sign-in page.
    s_now += 6;
    frame();
    click_item(items("##card").at(1));
    EXPECT_EQ(m().view, 9);
}

TEST_F(NetplayViews, WithoutSignInTheGuestCardGoesStraightToTheBrowser)
{
    // Without the sign_in_state slot the page shows the no-sign-in text and the card goes straight
    // to the browser in mode 2, even though sign_in_offered is 1.
    np_.table.sign_in_state = nullptr;
    np_.sign_in_offered = 1;
    launcher_model_set_view(&m(), 8);
    frame();
    EXPECT_TRUE(drew("Find players on the lobby server. This server does not offer sign-in, so you will play as a "
                     "guest."));
    click_item(items("##card").at(1));
    EXPECT_EQ(m().view, 3);
    EXPECT_EQ(m().netplay_mode, 2);
}

TEST_F(NetplayViews, SignedInShowsTheAccountAndGoesOnline)
{
    np_.sign_in_offered = 1;
    // State 2 is signed in: the account's name is shown, and np_effective_name uses it instead of
    // the saved name.
    np_.sign_in_state = 2;
    np_.account_name = "Grace";
    launcher_model_set_view(&m(), 8);
    frame();
    EXPECT_TRUE(drew("Signed in as"));
    EXPECT_TRUE(shows("Grace"));
    EXPECT_STREQ(np_effective_name(&m()), "Grace");
    click_item(items("##card").at(1));
    EXPECT_EQ(m().view, 3);
    EXPECT_EQ(m().netplay_mode, 2);
}

// ---- browser ----

TEST_F(NetplayViews, FirstVisitReadsTheNetworkSettingsFileOnce)
{
    // The file gives a server, a preferred address and a port. The preferred address is one of the
    // local addresses, so it becomes the host address.
    fs::create_directories("saves/netplay");
    testsupport::write_text("saves/netplay/network settings",
                            "lobby_url=wss://lobby.example:7000\npreferred_ip=10.0.0.9\npreferred_port=7100\n");
    np_.local_addresses = {{"10.0.0.9", "eth0"}};
    open_browser(2);
    // Leaving for the mode page and opening the browser again must not read the file or set the
    // server a second time.
    launcher_model_set_view(&m(), 8);
    frame();
    open_browser(2);
    EXPECT_EQ(np_.calls_of("set_lobby_server"),
              std::vector<std::string>{"set_lobby_server(\"wss://lobby.example:7000\")"});
    EXPECT_EQ(np_.calls_of("browser_open_a"), std::vector<std::string>{"browser_open_a(1)"});
    EXPECT_EQ(np_.calls_of("browser_open_b"), std::vector<std::string>{"browser_open_b(1)"});
    EXPECT_STREQ(m().host_port, "7100");
    EXPECT_STREQ(m().host_address, "10.0.0.9");
}

TEST_F(NetplayViews, NamePromptOpensOnceAndCancelWithoutANameLeavesNetplay)
{
    // With no saved name, the browser opens the name prompt on entry.
    m().settings.netplay_name[0] = '\0';
    open_browser(2);
    EXPECT_TRUE(m().player_name_modal_open);
    ASSERT_NE(ui_.find("Cancel"), nullptr);
    // Cancel without a name leaves netplay for view 0 and clears player_name_prompted, so the next
    // visit asks again.
    ui_.click("Cancel");
    EXPECT_EQ(m().view, 0);
    EXPECT_FALSE(m().player_name_modal_open);
    EXPECT_FALSE(m().player_name_prompted);

    // The next visit asks again; a saved name then keeps it closed.
    open_browser(2);
    EXPECT_TRUE(m().player_name_modal_open);
    ui_.type("##player_name", "Lin");
    ui_.click("Save");
    EXPECT_FALSE(m().player_name_modal_open);
    EXPECT_STREQ(m().settings.netplay_name, "Lin");
    launcher_model_set_view(&m(), 8);
    // With a name saved, a later visit keeps the prompt closed.
    open_browser(2);
    EXPECT_FALSE(m().player_name_modal_open);
}

TEST_F(NetplayViews, LobbyRowsShowTheirSuffixesAndLatencies)
{
    // Kind 1 adds the [DED-Orid] mark and locked adds the [locked] mark. A latency of -1 is shown
    // as a dash.
    LobbyRow ded = row("a", "Duel", 1, 2);
    ded.kind = 1;
    ded.locked = 1;
    ded.latency_ms = -1;
    LobbyRow dedonly = row("b", "Linked");
    dedonly.kind = 1;
    // An estimated latency is shown with a tilde, as ~80 ms.
    dedonly.latency_estimated = 1;
    dedonly.latency_ms = 80;
    LobbyRow locked = row("c", "Secret");
    locked.locked = 1;
    // An empty name is shown as Unnamed lobby.
    LobbyRow plain = row("d", "", 2, 4);
    plain.latency_ms = 12;
    np_.rows = {ded, dedonly, row("e", "Gone"), locked, plain};
    // The fake fails to give row index 2 (Gone), so the list shows four rows.
    np_.failing_rows = {2};
    open_browser(2);
    const std::string t = frame();
    EXPECT_NE(t.find("Duel  [DED-Orid] [locked]"), std::string::npos) << t;
    EXPECT_NE(t.find("Linked  [DED-Orid]"), std::string::npos);
    EXPECT_NE(t.find("Secret  [locked]"), std::string::npos);
    EXPECT_NE(t.find("Unnamed lobby"), std::string::npos);
    EXPECT_EQ(t.find("Gone"), std::string::npos) << "a row that cannot be read is skipped";
    EXPECT_NE(t.find("—"), std::string::npos);
    EXPECT_NE(t.find("~80 ms"), std::string::npos);
    EXPECT_NE(t.find("12 ms"), std::string::npos);
    EXPECT_NE(t.find("2/4"), std::string::npos);
    EXPECT_EQ(items("##lobby_row").size(), 4u);
}

// Whether text is well-formed UTF-8 (no sequence cut short, no stray continuation byte).
bool whole_utf8(const std::string &text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        // A sequence running past the end of the text counts as cut short.
        if (n == 0 || i + n > text.size())
            return false;
        for (size_t k = 1; k < n; k++)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// A long lobby name is cut to fit its 96-byte cell at a whole character, never inside one, and only the
// name is cut: the kind and lock marks after it always show.
TEST_F(NetplayViews, LongLobbyNamesAreCutAtAWholeCharacterAndKeepTheirMarks)
{
    struct Case {
        const char *character;  // the name repeats it past the cell
        int32_t kind, locked;
        const char *marks;
    } cases[] = {
        {"a", 0, 0, ""},
        {"\xC3\xA9", 0, 1, "  [locked]"},                      // é
        {"\xE2\x82\xAC", 1, 0, "  [DED-Orid]"},               // €
        {"\xF0\x9D\x84\x9E", 1, 1, "  [DED-Orid] [locked]"},  // a musical clef, outside the BMP
        {"\xE2\x82\xAC", 1, 1, "  [DED-Orid] [locked]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.marks);
        const std::string unit = c.character, marks = c.marks;
        std::string name;
        // Whole units are added while one more still stays below the field's size, so the name
        // never splits a character and leaves room for its terminator.
        while (name.size() + unit.size() < sizeof(LobbyRow{}.name))
            name += unit;
        LobbyRow r = row("x", name.c_str());
        r.kind = c.kind;
        r.locked = c.locked;
        np_.rows = {r};
        open_browser(2);
        const std::string t = frame();
        // As many whole characters as leave room for the marks in 95 bytes.
        const size_t kept = (95 - marks.size()) / unit.size() * unit.size();
        const std::string label = name.substr(0, kept) + marks;
        const size_t at = t.find(label);
        ASSERT_NE(at, std::string::npos) << t;
        // The bytes after the label must not be another copy of the character, so no more of the
        // name is kept than the formula allows.
        EXPECT_NE(t.compare(at + label.size(), unit.size(), unit), 0) << "more of the name than fits";
        // The whole frame text must stay valid UTF-8, which fails if a character was cut inside.
        EXPECT_TRUE(whole_utf8(t)) << t;
    }
}

TEST_F(NetplayViews, JoiningFromTheList)
{
    LobbyRow locked = row("locked-1", "Secret");
    locked.locked = 1;
    np_.rows = {row("lan:10.0.0.2:7777", "Den", 1, 2), locked, row("srv-3", "Far", 1, 0)};
    np_.in_lobby = 0;
    open_browser(2);

    // A locked row asks for its password and never joins from the list.
    click_item(items("Join").at(1));
    EXPECT_TRUE(m().join_modal_open);
    EXPECT_EQ(np_.count("join_lobby"), 0);
    m().join_modal_open = 0;
    frame();

    // -3 gives its text; nothing is joined.
    np_.join_result = -3;
    click_item(items("Join").at(0));
    EXPECT_STREQ(m().netplay_status,
                 "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");

    // A double click on a row joins it: a LAN room with its address, then the room view.
    np_.join_result = 0;
    // A double click joins the LAN row with its lan: id. The address after lan: becomes
    // lan_room_address, and room_max_players takes the row's 2.
    click_item(items("##lobby_row").at(0), 0, true);
    ASSERT_GE(np_.count("join_lobby"), 1);
    const std::string call = np_.calls_of("join_lobby").back();
    EXPECT_EQ(call.rfind("join_lobby(\"lan:10.0.0.2:7777\",\"\",\"0.0.0.0:", 0), 0u) << call;
    EXPECT_TRUE(m().lan_lobby);
    EXPECT_STREQ(m().lan_room_address, "10.0.0.2:7777");
    EXPECT_EQ(m().room_max_players, 2);
    // The room view, 7, comes on the frame after the join.
    frame();
    EXPECT_EQ(m().view, 7);

    // Leaving the room comes back to the browser, which asks for the list again.
    np_.in_lobby = 0;
    frame();
    EXPECT_EQ(m().view, 3);
    EXPECT_FALSE(m().lan_lobby);
}

TEST_F(NetplayViews, JoinIsDisabledWhileTheDiscCheckFails)
{
    // A copy of the profile, marked as disc media, leaves the shared profile unchanged. With no
    // disc mounted, the Join press makes no join call.
    SystemProfile disc = *m().profile;
    disc.disc_media = 1;
    m().profile = &disc;
    np_.rows = {row("srv-1", "Room")};
    open_browser(2);
    click_item(items("Join").at(0));
    EXPECT_EQ(np_.count("join_lobby"), 0);
}

TEST_F(NetplayViews, HostAddressesAreUniqueAndAVanishedPreferenceFallsBack)
{
    np_.local_addresses.assign(8, {"192.168.5.5", "wlan0"});
    std::strcpy(m().preferred_address, "10.9.9.9");
    np_refresh_host_ip(&m());
    EXPECT_EQ(m().host_address_count, 1);
    EXPECT_STREQ(m().host_address, "192.168.5.5");
    EXPECT_STREQ(m().preferred_address, "192.168.5.5");

    np_.local_addresses = {{"10.0.0.1", "eth0"}, {"192.168.5.5", "wlan0"}};
    np_refresh_host_ip(&m());
    EXPECT_STREQ(m().host_address, "192.168.5.5") << "a preference still offered stays";

    // With no local addresses and an empty LAN address the host address reads Unavailable. A LAN
    // address then gives one entry labelled Local network.
    np_.local_addresses.clear();
    np_.lan_address = "";
    np_refresh_host_ip(&m());
    EXPECT_STREQ(m().host_address, "Unavailable");
    np_.lan_address = "172.16.0.4";
    np_refresh_host_ip(&m());
    EXPECT_STREQ(m().host_addresses[0].label, "Local network");
    EXPECT_STREQ(m().host_address, "172.16.0.4");
}

TEST_F(NetplayViews, ALobbyServerThatNeverAnswersEndsInItsText)
{
    // With connect_connects cleared, connect is called once and the status says it is connecting.
    // Once the fake stops connecting, the next frame shows the failure text.
    np_.connect_connects = 0;
    open_browser(2);
    EXPECT_EQ(np_.count("connect"), 1);
    EXPECT_STREQ(m().netplay_status, "Connecting to lobby server…");
    np_.connecting = 0;
    frame();
    EXPECT_STREQ(m().netplay_status, "Could not reach lobby server.");
}

TEST_F(NetplayViews, APreparedMatchIsTakenOnce)
{
    // A ready launch with a filled, valid session is taken on entering the browser. With no game
    // copy it is refused, but commit_launch is still called once.
    np_.launch_ready = 1;
    np_.session_filled = 1;
    np_.session.valid = 1;
    open_browser(1);
    // No game copy here: the launch is refused, and committed so that the provider drops the session.
    EXPECT_EQ(np_.count("commit_launch"), 1) << "the provider stops offering it once taken";
    EXPECT_STREQ(m().netplay_status, "Cannot start: select your ROM first.");
}

TEST_F(NetplayViews, PlayersColumnNeedsTheWidth)
{
    np_.connected = 1;
    np_.players = {player("Bob", "acct-bob")};
    open_browser(2);
    EXPECT_TRUE(drew("PLAYERS ONLINE"));
    EXPECT_TRUE(drew("SERVER CHAT"));
    // Drawing inside an 860-wide child hides the players column while server chat stays.
    ui_.set_body([this] {
        ImGui::BeginChild("##narrow", ImVec2(860, 0));
        draw();
        ImGui::EndChild();
    });
    frame();
    EXPECT_FALSE(drew("PLAYERS ONLINE"));
    EXPECT_TRUE(drew("SERVER CHAT"));
    // No server chat while not connected.
    np_.connected = 0;
    frame();
    EXPECT_FALSE(drew("SERVER CHAT"));
}

TEST_F(NetplayViews, ProviderErrorsReachTheBrowser)
{
    open_browser(2);
    // An error code set on the provider is ingested during the browser's frame, which opens the
    // name modal and clears the code once.
    np_.last_error = "name_rejected";
    frame();
    EXPECT_TRUE(m().player_name_modal_open);
    EXPECT_EQ(np_.count("clear_error"), 1);
}

TEST_F(NetplayViews, ARoomThatEndsUnderThePlayerLeavesNothingBehind)
{
    // Room state is reset at the start and at the end, so no other test sees what this one leaves.
    lobby_reset_room_state();
    open_browser(2);
    // In a room without a game copy: the prompt for one comes up and is put off; the settings are opened.
    np_.in_lobby = 1;
    m().lan_lobby = 1;
    m().room_max_players = 4;
    // Three frames let the view switch to the room and the Game ROM needed prompt open; Later then
    // puts it off.
    ui_.frames(3);
    ASSERT_EQ(m().view, 7);
    EXPECT_EQ(testsupport::top_popup().name, "Game ROM needed");
    click_last("Later");
    m().lobby_settings_open = 1;
    ui_.frames(2);
    EXPECT_EQ(testsupport::top_popup().name, "Lobby Settings");

    // The provider ends the room (a kick, a lost server): back in the browser with the room forgotten.
    const int32_t lists = np_.count("refresh_lobbies");
    // The room ending must also reset lan_lobby, the open settings dialog and room_max_players.
    np_.in_lobby = 0;
    ui_.frames(2);
    EXPECT_EQ(m().view, 3);
    EXPECT_EQ(m().lan_lobby, 0);
    EXPECT_EQ(m().lobby_settings_open, 0);
    EXPECT_EQ(m().room_max_players, 0);
    EXPECT_GT(np_.count("refresh_lobbies"), lists);

    // The next room starts afresh: the prompt asks again and no settings dialog comes along.
    np_.in_lobby = 1;
    ui_.frames(3);
    ASSERT_EQ(m().view, 7);
    EXPECT_EQ(testsupport::top_popup().name, "Game ROM needed");
    EXPECT_EQ(m().lobby_settings_open, 0);
    lobby_reset_room_state();
}

// ---- people ----

TEST_F(NetplayViews, PlayersOnlineHideTheBlockedAndMarkTheIgnored)
{
    // An ignored and a blocked account are set before the list is drawn. The blocked one is left
    // out and the ignored one is shown with (ignored).
    ASSERT_EQ(tirvo_moderation_set("acct-ig", "Ig", kModerationIgnored), 0);
    ASSERT_EQ(tirvo_moderation_set("acct-bl", "Bl", kModerationBlocked), 0);
    np_.connected = 1;
    np_.players = {player("Me", "acct-me", 1), player("Ignored One", "acct-ig"), player("Blocked One", "acct-bl")};
    open_browser(2);
    const std::string t = frame();
    EXPECT_TRUE(drew("PLAYERS ONLINE"));
    EXPECT_NE(t.find("Ignored One"), std::string::npos);
    EXPECT_EQ(t.find("Blocked One"), std::string::npos);
    EXPECT_TRUE(drew("(ignored)"));
    EXPECT_TRUE(drew("(you)"));
}

TEST_F(NetplayViews, ServerChatHidesIgnoredLinesAndKeepsAFailedMessage)
{
    ASSERT_EQ(tirvo_moderation_set("acct-ig", "Ig", kModerationIgnored), 0);
    np_.connected = 1;
    // A system line with an empty account is a server notice, drawn without its sender.
    ChatLine notice = chat("Server", "", "maintenance at noon", 0);
    notice.is_system = 1;
    np_.server_chat = {notice, chat("Bob", "acct-bob", "hello there", 1), chat("Ig", "acct-ig", "spam spam", 2)};
    open_browser(2);
    std::string t = frame();
    EXPECT_NE(t.find("maintenance at noon"), std::string::npos);
    EXPECT_EQ(t.find("Server"), std::string::npos) << "a notice has no sender";
    EXPECT_NE(t.find("hello there"), std::string::npos);
    EXPECT_EQ(t.find("spam spam"), std::string::npos);
    EXPECT_EQ(m().server_chat_seen, 2u) << "a hidden line still moves the log";

    // A message of only spaces is not sent.
    ui_.type("##chat_edit", "   ");
    ui_.click("Send");
    EXPECT_EQ(np_.count("server_chat_send"), 0);

    // A failed send (-1) sends the trimmed text but keeps the input as typed, with the unavailable
    // text in the status. A later successful send of that same input empties it.
    np_.chat_send_result = -1;
    ui_.type("##chat_edit", "  gg  ");
    ui_.click("Send");
    EXPECT_EQ(np_.calls_of("server_chat_send"), std::vector<std::string>{"server_chat_send(\"gg\")"});
    EXPECT_STREQ(m().server_chat_input, "  gg  ");
    EXPECT_STREQ(m().netplay_status, "Server chat is not available right now.");

    np_.chat_send_result = 0;
    ui_.click("Send");
    EXPECT_STREQ(m().server_chat_input, "");
}

TEST_F(NetplayViews, PlayerMenuIgnoresAndBlocksOnlineOnly)
{
    // The menu hangs on whatever item drew the name; a button stands in for it here.
    ui_.set_body([this] {
        // Button 1 is the right mouse button that opens the menu; in LAN mode (netplay_mode 1) no
        // menu opens.
        ImGui::Button("Bob##name");
        np_player_menu(&m(), ui_.theme(), "acct-bob", "Bob", "m1");
        draw();
    });
    launcher_model_set_view(&m(), 8);
    m().netplay_mode = 1;
    frame();
    click_item(ui_.find("Bob##name"), 1);
    EXPECT_EQ(ui_.find("Ignore Player"), nullptr) << "LAN play has no player menu";

    m().netplay_mode = 2;
    click_item(ui_.find("Bob##name"), 1);
    ASSERT_NE(ui_.find("Ignore Player"), nullptr);
    EXPECT_NE(ui_.find("Report Message..."), nullptr);
    // Ignore writes the account to moderation.ini at once. Block then moves it to the blocked
    // level, under [blocked] in the file.
    ui_.click("Ignore Player");
    EXPECT_EQ(tirvo_moderation_level("acct-bob"), kModerationIgnored);
    EXPECT_NE(file_text(dir_.path() / "moderation.ini").find("acct-bob"), std::string::npos);

    click_item(ui_.find("Bob##name"), 1);
    ui_.click("Block Player");
    EXPECT_EQ(tirvo_moderation_level("acct-bob"), kModerationBlocked);
    EXPECT_NE(file_text(dir_.path() / "moderation.ini").find("[blocked]"), std::string::npos);

    click_item(ui_.find("Bob##name"), 1);
    // Report Message opens the report modal with the message id that was passed to np_player_menu.
    ui_.click("Report Message...");
    EXPECT_TRUE(m().report_modal_open);
    EXPECT_STREQ(m().report_message_id, "m1");
}

// Ignore and Block that moderation.ini did not take still hold for this run, and the view's status line
// says that the file was not saved, in the list's own words.
TEST_F(NetplayViews, PlayerMenuSaysWhenModerationIniIsNotSaved)
{
    ui_.set_body([this] {
        ImGui::Button("Bob##name");
        np_player_menu(&m(), ui_.theme(), "acct-bob", "Bob", nullptr);
        draw();
    });
    const std::string ini = (dir_.path() / "moderation.ini").string();
    // In both cases the file must keep exactly this text.
    testsupport::write_text(ini, "[ignored]\nacct-old = Old\n");
    struct Case {
        const char *what;
        // at_load applies while moderation.ini is loaded and at_save while the menu's change is
        // saved. A write_limit of 0 fails the save with no space left, and a read_limit of 0 fails
        // the load.
        PlatformFileFaults at_load, at_save;
        const char *item;
        int32_t level;
        std::string status;
    } cases[] = {
        {"not writable", {}, {.write_limit = 0}, "Ignore Player", kModerationIgnored,
         "Could not save " + ini + ": No space left on device"},
        {"not readable", {.read_limit = 0}, {}, "Block Player", kModerationBlocked,
         ini + " could not be read, so it is not rewritten."},
    };
    launcher_model_set_view(&m(), 8);
    m().netplay_mode = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Capturing stderr swallows the failure logging.
        testing::internal::CaptureStderr();
        platform_files_set_faults(&c.at_load);
        // Reloading under at_load sets up the unreadable case, after which the change is not
        // written to the file.
        tirvo_moderation_load(dir_.path().c_str());
        platform_files_set_faults(&c.at_save);
        m().netplay_status[0] = '\0';
        frame();
        click_item(ui_.find("Bob##name"), 1);
        ui_.click(c.item);
        platform_files_set_faults(nullptr);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(tirvo_moderation_level("acct-bob"), c.level) << "the change holds for this run";
        EXPECT_EQ(std::string(m().netplay_status), c.status);
        // In both cases the level changes for this run, the status gives the cause, and the file
        // keeps its old text.
        EXPECT_EQ(file_text(ini), "[ignored]\nacct-old = Old\n");
    }

    // A saved change says nothing.
    tirvo_moderation_load(dir_.path().c_str());
    m().netplay_status[0] = '\0';
    click_item(ui_.find("Bob##name"), 1);
    ui_.click("Ignore Player");
    EXPECT_EQ(tirvo_moderation_level("acct-bob"), kModerationIgnored);
    EXPECT_STREQ(m().netplay_status, "");
}

TEST_F(NetplayViews, PlayerNameModalKeepsARejectedNameAndRenamesTheDefaultLobbyName)
{
    launcher_model_set_view(&m(), 8);
    std::strcpy(m().lobby_name_edit, "Ada's Lobby");
    m().player_name_modal_open = 1;
    ui_.frames(3);
    // The fake rejects Bad, so Save keeps the modal open with the rejection text and leaves the
    // saved name unchanged.
    np_.rejected_names = {"Bad"};
    ui_.type("##player_name", "Bad");
    ui_.click("Save");
    EXPECT_TRUE(m().player_name_modal_open) << ::testing::PrintToString(np_.calls_of("name_rejected"));
    EXPECT_STREQ(m().player_name_error, "That name can't be used. Please pick another one.");
    EXPECT_STREQ(m().settings.netplay_name, "Ada");

    // An accepted name is saved and sent with set_player_name, and the default <name>'s Lobby
    // follows it.
    ui_.type("##player_name", "Kim");
    ui_.click("Save");
    EXPECT_FALSE(m().player_name_modal_open);
    EXPECT_STREQ(m().settings.netplay_name, "Kim");
    EXPECT_STREQ(m().lobby_name_edit, "Kim's Lobby");
    EXPECT_EQ(np_.calls_of("set_player_name").back(), "set_player_name(\"Kim\")");

    // A lobby name the player chose stays.
    std::strcpy(m().lobby_name_edit, "Friday Night");
    m().player_name_modal_open = 1;
    ui_.frames(3);
    ui_.type("##player_name", "Lee");
    ui_.click("Save");
    EXPECT_STREQ(m().lobby_name_edit, "Friday Night");
}

TEST_F(NetplayViews, SignedInTheNameGoesToTheAccount)
{
    np_.sign_in_offered = 1;
    np_.sign_in_state = 2;
    np_.account_name = "Grace";
    np_.account_handle = "grace";
    launcher_model_set_view(&m(), 8);
    m().player_name_modal_open = 1;
    ui_.frames(3);
    EXPECT_TRUE(drew("Display name (other players see this)"));
    // When signed in, Save goes to the account name. A refusal (-1) keeps the modal open with the
    // rejection text and never calls set_player_name.
    np_.set_account_name_result = -1;
    ui_.type("##player_name", "Hopper");
    ui_.click("Save");
    EXPECT_TRUE(m().player_name_modal_open);
    EXPECT_STREQ(m().player_name_error, "That name can't be used. Please pick another one.");
    EXPECT_EQ(np_.count("set_player_name"), 0);

    // When the account takes the name it is also sent as the player name, and the saved guest name
    // is not touched.
    np_.set_account_name_result = 0;
    ui_.click("Save");
    EXPECT_FALSE(m().player_name_modal_open);
    EXPECT_EQ(np_.account_name, "Hopper");
    EXPECT_EQ(np_.calls_of("set_player_name").back(), "set_player_name(\"Hopper\")");
    EXPECT_STREQ(m().settings.netplay_name, "Ada") << "the saved guest name stays";
}

TEST_F(NetplayViews, ReportReasonOutOfRangeShowsAndSendsTheFirst)
{
    launcher_model_set_view(&m(), 8);
    std::strcpy(m().report_message_id, "m7");
    std::strcpy(m().report_sender, "Bob");
    // Reason 9 is out of range, so the modal shows the first reason and sends it as 1 with the
    // text harassment.
    m().report_reason = 9;
    m().report_modal_open = 1;
    ui_.frames(3);
    EXPECT_TRUE(drew("Harassment"));
    // A failed send keeps the modal open with the error text; a successful one closes it and puts
    // the confirmation in the status.
    np_.report_result = -1;
    ui_.click("Send Report");
    EXPECT_STREQ(m().report_error, "Could not send the report. Are you still connected?");
    EXPECT_TRUE(m().report_modal_open);
    np_.report_result = 0;
    ui_.click("Send Report");
    EXPECT_EQ(np_.calls_of("report_message").back(), "report_message(\"m7\",1,\"harassment\",\"\")");
    EXPECT_FALSE(m().report_modal_open);
    EXPECT_STREQ(m().netplay_status, "Report sent to the moderation queue.");
}

TEST_F(NetplayViews, CountryFlagsTakeEitherCaseAndFallBackToTheCode)
{
    auto flag = [this](const char *code) {
        ui_.set_body([this, code] {
            np_draw_country_flag(ui_.theme(), code);
            ImGui::NewLine();
        });
        return frame();
    };
    const std::string upper = flag("JP");
    // A lower-case code draws the same as upper case, and J1, which is not two letters, draws the
    // same as an empty code.
    EXPECT_EQ(flag("jp"), upper);
    EXPECT_EQ(flag("J1"), flag(""));
    // No flag sheet and no colour renderer: the code in brackets.
    tirvo_emoji_set_system_font("/nonexistent/emoji.ttf");
    EXPECT_STREQ(tirvo_emoji_backend_name(), "none");
    EXPECT_NE(flag("jp").find("[JP]"), std::string::npos);
    tirvo_emoji_set_system_font(kEmojiSystemFontPath);
}

// ---- dialogs ----

TEST_F(NetplayViews, JoinDirectNeedsAHostAndAWholePort)
{
    // The port must be a whole number from 1 to 65535, and neither field may be empty.
    struct Case {
        const char *host, *port;
        bool ready;
    } cases[] = {{"10.0.0.2", "0", false},    {"10.0.0.2", "65536", false}, {"10.0.0.2", "7.7", false},
                 {"", "7777", false},         {"10.0.0.2", "", false},      {"10.0.0.2", "1", true},
                 {"10.0.0.2", "65535", true}, {"10.0.0.2", "-1", false},
                 // The join goes out as "lan:host:port" in a lobby row's 40-byte id: an address that fills
                 // it exactly is fine, one byte more would be cut into another address.
                 {"lobby-host-01.example.internal", "7777", true},
                 {"2001:db8:85a3:0:0:8a2e:370:7334", "7777", false}};
    // "lan:lobby-host-01.example.internal:7777" is 39 bytes and fills the 40-byte id together with
    // its terminator. The IPv6 address gives 40 bytes, one too many.
    for (const Case &c : cases)
        EXPECT_EQ(np_join_direct_ready(c.host, c.port), c.ready) << c.host << ":" << c.port;
}

TEST_F(NetplayViews, JoinDirectResultsGiveTheirTexts)
{
    struct Case {
        int32_t rc;
        const char *status;
    } cases[] = {
        {-2, "Incorrect password."},
        {-3, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
             "firewall allows the game port."},
        {-1, "Could not join (lobby full, already started, or game/version mismatch)."},
    };
    // Each failure code gives its text and leaves the Join Direct dialog open. click_last picks
    // the dialog's button over the bar's button of the same name.
    open_browser(1);
    std::strcpy(m().join_direct_host, "10.0.0.2");
    std::strcpy(m().join_direct_port, "7777");
    m().join_direct_open = 1;
    ui_.frames(3);
    for (const Case &c : cases) {
        np_.join_result = c.rc;
        click_last("Join Direct");
        EXPECT_STREQ(m().netplay_status, c.status) << c.rc;
        EXPECT_TRUE(m().join_direct_open);
    }
    // Success joins lan:host:port with an empty password, closes the dialog and records the room
    // as a LAN room at that address.
    np_.join_result = 0;
    click_last("Join Direct");
    ASSERT_GE(np_.count("join_lobby"), 1);
    EXPECT_EQ(np_.calls_of("join_lobby").back().rfind("join_lobby(\"lan:10.0.0.2:7777\",\"\",", 0), 0u);
    EXPECT_FALSE(m().join_direct_open);
    EXPECT_TRUE(m().lan_lobby);
    EXPECT_STREQ(m().lan_room_address, "10.0.0.2:7777");
}

TEST_F(NetplayViews, JoinLobbyWithAWrongPassword)
{
    // A result of -2 keeps the Join Lobby modal open with the password text. The join went out
    // with the row's id and the typed password.
    open_join_modal(row("srv-9", "Secret"));
    np_.join_result = -2;
    ui_.type("Password", "pw");
    click_last("Join");
    ASSERT_EQ(np_.count("join_lobby"), 1);
    EXPECT_STREQ(m().netplay_status, "Incorrect password.");
    EXPECT_TRUE(m().join_modal_open);
    EXPECT_EQ(np_.calls_of("join_lobby").back().rfind("join_lobby(\"srv-9\",\"pw\",", 0), 0u);
}

TEST_F(NetplayViews, JoinLobbyWithThePasswordEntersTheRoom)
{
    // A row with max_players 0 gives the room the game's player count, which is more than one.
    open_join_modal(row("srv-9", "Secret", 1, 0));
    ui_.type("Password", "pw");
    click_last("Join");
    EXPECT_FALSE(m().join_modal_open);
    EXPECT_FALSE(m().lan_lobby);
    EXPECT_GT(m().room_max_players, 1) << "a row without a size takes the game's";
    frame();
    EXPECT_EQ(m().view, 7);
}

TEST_F(NetplayViews, NetworkSettingsSaveCancelAndAFailedWrite)
{
    open_browser(2);
    std::strcpy(m().host_address, "192.168.0.7");
    m().preferred_address[0] = '\0';
    std::strcpy(m().host_port, "7777");
    // Opening the dialog fills lobby_url from the provider's server, lobby.test:7000 here.
    ui_.click("Network Settings");
    EXPECT_TRUE(m().network_settings_open);
    EXPECT_STREQ(m().lobby_url, "lobby.test:7000");

    // Enter in an emptied field saves nothing.
    ui_.type("##lobby_server_url", "");
    ui_.ui().key(ImGuiKey_Backspace, true);
    frame();
    ui_.ui().key(ImGuiKey_Backspace, false);
    frame();
    ASSERT_STREQ(m().lobby_url, "");
    ui_.ui().key(ImGuiKey_Enter, true);
    frame();
    ui_.ui().key(ImGuiKey_Enter, false);
    frame();
    EXPECT_TRUE(m().network_settings_open);
    EXPECT_FALSE(fs::exists("saves/netplay/network settings"));

    // Cancel puts the provider's server back.
    ui_.click("Cancel");
    EXPECT_FALSE(m().network_settings_open);
    EXPECT_STREQ(m().lobby_url, "lobby.test:7000");

    m().network_settings_open = 1;
    ui_.frames(3);
    // Enter with a server saves: the dialog closes and the provider gets the server. The file
    // holds it, the host address as preferred_ip (no preference is set) and the host port.
    ui_.type("##lobby_server_url", "wss://new.test");
    ui_.ui().key(ImGuiKey_Enter, true);
    frame();
    ui_.ui().key(ImGuiKey_Enter, false);
    frame();
    EXPECT_FALSE(m().network_settings_open);
    EXPECT_EQ(np_.calls_of("set_lobby_server").back(), "set_lobby_server(\"wss://new.test\")");
    EXPECT_EQ(file_text("saves/netplay/network settings"),
              "lobby_url=wss://new.test\npreferred_ip=192.168.0.7\npreferred_port=7777\n");

    // A write that fails keeps the old file and says so.
    PlatformFileFaults full;
    // A write limit of 0 makes the save fail. The status starts with the save failure, and the
    // file keeps the last saved text.
    full.write_limit = 0;
    platform_files_set_faults(&full);
    m().network_settings_open = 1;
    ui_.frames(3);
    testing::internal::CaptureStderr();
    ui_.type("##lobby_server_url", "wss://other.test");
    ui_.click("Save");
    testing::internal::GetCapturedStderr();
    platform_files_set_faults(nullptr);
    EXPECT_EQ(std::string(m().netplay_status).rfind("Could not save the network settings", 0), 0u)
        << m().netplay_status;
    EXPECT_EQ(file_text("saves/netplay/network settings"),
              "lobby_url=wss://new.test\npreferred_ip=192.168.0.7\npreferred_port=7777\n");
}

TEST_F(NetplayViews, ModalsAskedTogetherTakeTurns)
{
    struct Case {
        uint8_t LauncherModel::*first;  // the earlier of the two in the frame's order
        const char *first_title;
        uint8_t LauncherModel::*second;
        const char *second_title;
    };
    const Case cases[] = {
        {&LauncherModel::player_name_modal_open, "Player Name", &LauncherModel::report_modal_open, "Report Message"},
        {&LauncherModel::network_settings_open, "Network Settings", &LauncherModel::join_direct_open, "Join Direct"},
        {&LauncherModel::host_modal_open, "Host Lobby", &LauncherModel::moderation_list_open, "Ignored & Blocked"},
        {&LauncherModel::join_modal_open, "Join Lobby", &LauncherModel::automatch_picker_open, "Automatch"},
    };
    open_browser(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first_title);
        // Both flags are set in the same frame. The earlier one's popup comes up and keeps its
        // opened_frame over three more frames, so it is not reopened.
        m().*c.first = 1;
        m().*c.second = 1;
        frame();
        const testsupport::ShownPopup opened = testsupport::top_popup();
        ui_.frames(3);
        EXPECT_EQ(testsupport::top_popup().name, c.first_title);
        EXPECT_EQ(testsupport::top_popup().opened_frame, opened.opened_frame) << "opened again since";
        // Once the first is done the second comes up, and stays.
        m().*c.first = 0;
        ui_.frames(2);
        const testsupport::ShownPopup next = testsupport::top_popup();
        EXPECT_EQ(next.name, c.second_title);
        ui_.frames(3);
        EXPECT_EQ(testsupport::top_popup().opened_frame, next.opened_frame) << "opened again since";
        // With both flags cleared, no popup remains.
        m().*c.second = 0;
        ui_.frames(2);
        EXPECT_EQ(testsupport::top_popup().name, "");
    }
}

TEST_F(NetplayViews, MatchFoundComesUpOverAnotherModalAndGivesItBack)
{
    const std::pair<uint8_t LauncherModel::*, const char *> cases[] = {
        {&LauncherModel::network_settings_open, "Network Settings"},  // drawn before the offer
        {&LauncherModel::host_modal_open, "Host Lobby"},
        {&LauncherModel::moderation_list_open, "Ignored & Blocked"},  // drawn after it
    };
    // A filled offer with 20 seconds left becomes Match found once automatch_state is 2.
    np_.offer_filled = 1;
    std::snprintf(np_.offer.name, sizeof np_.offer.name, "Rival");
    np_.offer.seconds_left = 20;
    open_browser(2);
    // The cases cover dialogs drawn before and after the offer. Each must give way to Match found,
    // then come back with its flag still set once the offer is answered and automatch_state
    // returns to 0.
    for (const auto &[flag, title] : cases) {
        SCOPED_TRACE(title);
        np_.clear_calls();
        m().*flag = 1;
        ui_.frames(2);
        ASSERT_EQ(testsupport::top_popup().name, title);
        np_.automatch_state = 2;
        frame();
        const testsupport::ShownPopup offer = testsupport::top_popup();
        ui_.frames(3);
        EXPECT_EQ(testsupport::top_popup().name, "Match found");
        EXPECT_EQ(testsupport::top_popup().opened_frame, offer.opened_frame) << "opened again since";
        // Accept answers the offer with 1.
        click_last("Accept");
        EXPECT_EQ(np_.calls_of("answer_automatch"), std::vector<std::string>{"answer_automatch(1)"});
        // With the offer settled the other dialog, still asked for, is back.
        np_.automatch_state = 0;
        ui_.frames(3);
        EXPECT_EQ(testsupport::top_popup().name, title);
        EXPECT_EQ(m().*flag, 1);
        m().*flag = 0;
        ui_.frames(2);
    }
}

TEST_F(NetplayViews, RemovingFromIgnoredAndBlockedShortensTheList)
{
    // Removing the first of two entries leaves one Remove button, one moderation entry and only
    // acct-2 in the file.
    ASSERT_EQ(tirvo_moderation_set("acct-1", "One", kModerationIgnored), 0);
    ASSERT_EQ(tirvo_moderation_set("acct-2", "Two", kModerationBlocked), 0);
    launcher_model_set_view(&m(), 8);
    m().moderation_list_open = 1;
    ui_.frames(3);
    EXPECT_TRUE(drew("Blocked"));
    EXPECT_EQ(items("Remove").size(), 2u);
    click_item(items("Remove").at(0));
    EXPECT_EQ(items("Remove").size(), 1u);
    EXPECT_EQ(tirvo_moderation_count(), 1);
    const std::string ini = file_text(dir_.path() / "moderation.ini");
    EXPECT_EQ(ini.find("acct-1"), std::string::npos);
    EXPECT_NE(ini.find("acct-2"), std::string::npos);
}

TEST_F(NetplayViews, RemovingFromIgnoredAndBlockedSaysWhenTheFileIsNotSaved)
{
    ASSERT_EQ(tirvo_moderation_set("acct-1", "One", kModerationIgnored), 0);
    const std::string ini = (dir_.path() / "moderation.ini").string();
    const std::string saved = file_text(ini);
    launcher_model_set_view(&m(), 8);
    m().moderation_list_open = 1;
    ui_.frames(3);
    // With writes failing, the removal still holds in memory and the file keeps its saved text.
    // The cause is shown in the dialog and kept in moderation_error.
    PlatformFileFaults full{.write_limit = 0};
    platform_files_set_faults(&full);
    testing::internal::CaptureStderr();
    click_item(items("Remove").at(0));
    testing::internal::GetCapturedStderr();
    platform_files_set_faults(nullptr);
    const std::string why = "Could not save " + ini + ": No space left on device";
    EXPECT_EQ(tirvo_moderation_count(), 0);
    EXPECT_EQ(file_text(ini), saved);
    EXPECT_TRUE(shows(why)) << ui_.last_text();
    EXPECT_STREQ(m().moderation_error, why.c_str());

    ui_.click("Close");
    EXPECT_STREQ(m().moderation_error, "") << "the line goes with the dialog";
}

TEST_F(NetplayViews, SignInPageOffersRetryAfterTenSecondsAndMovesOnWhenSignedIn)
{
    np_.sign_in_offered = 1;
    launcher_model_set_view(&m(), 9);
    frame();
    // Starting sign-in moves the fake to state 1, and the retry button waits ten seconds.
    ui_.click("Sign in with Discord");
    EXPECT_EQ(np_.count("start_sign_in"), 1);
    EXPECT_EQ(np_.sign_in_state, 1);
    frame();
    EXPECT_EQ(ui_.find("Retry Discord Sign In"), nullptr);
    // 10.5 seconds on, Retry shows. Pressing it starts sign-in again and restarts the wait, which
    // hides Retry.
    s_now += 10.5;
    frame();
    ASSERT_NE(ui_.find("Retry Discord Sign In"), nullptr);
    ui_.click("Retry Discord Sign In");
    EXPECT_EQ(np_.count("start_sign_in"), 2);
    EXPECT_EQ(ui_.find("Retry Discord Sign In"), nullptr) << "the wait starts over";

    // Once signed in, the page moves to the browser in online mode and begins connecting.
    np_.sign_in_state = 2;
    frame();
    EXPECT_EQ(m().view, 3);
    EXPECT_EQ(m().netplay_mode, 2);
    EXPECT_STREQ(m().netplay_status, "Connecting to lobby server…");
}

// ---- browser bar ----

TEST_F(NetplayViews, HostLobbyAsksForTheDiscThenTheNameThenOpensTheModal)
{
    // Hosting checks the disc first: with disc media and none mounted it refuses with the mount
    // text.
    SystemProfile disc = *m().profile;
    disc.disc_media = 1;
    m().profile = &disc;
    open_browser(2);
    ui_.click("##np_host");
    EXPECT_STREQ(m().netplay_status, "Mount the supported .cue dump before hosting.");
    EXPECT_FALSE(m().host_modal_open);
    m().profile = nullptr;

    // With no name, Host opens the name modal first, even though player_name_prompted is already
    // set.
    m().settings.netplay_name[0] = '\0';
    m().player_name_modal_open = 0;
    m().player_name_prompted = 1;
    ui_.click("##np_host");
    EXPECT_TRUE(m().player_name_modal_open) << "the name comes first";
    EXPECT_FALSE(m().host_modal_open);
    m().player_name_modal_open = 0;
    ui_.frames(2);

    // With a name, Host opens the modal as an online lobby, names it <name>'s Lobby and refreshes
    // the host address from the local list.
    std::strcpy(m().settings.netplay_name, "Ada");
    np_.local_addresses = {{"10.0.0.4", "eth0"}};
    ui_.click("##np_host");
    EXPECT_TRUE(m().host_modal_open);
    EXPECT_FALSE(m().host_lan_only);
    EXPECT_STREQ(m().lobby_name_edit, "Ada's Lobby");
    EXPECT_STREQ(m().host_address, "10.0.0.4");
}

TEST_F(NetplayViews, RefreshAsksAgainAndClearsTheSelection)
{
    np_.rows = {row("srv-1", "Room")};
    open_browser(1);
    m().lobby_selected = 0;
    np_.clear_calls();
    // Refresh clears the selection to -1 and asks for the list once, making no server connection
    // in LAN mode.
    ui_.click("Refresh");
    EXPECT_EQ(m().lobby_selected, -1);
    EXPECT_EQ(np_.count("refresh_lobbies"), 1);
    EXPECT_EQ(np_.count("connect"), 0);
    ui_.click("Join Direct");
    EXPECT_TRUE(m().join_direct_open);
}

TEST_F(NetplayViews, NameButtonOpensThePlayerNameModal)
{
    ui_.set_body([this] {
        // Clicking the name button opens the modal with the saved name in the edit field. With no
        // saved name the button reads Set player name.
        g_launcher_ui_netplay_funcs.draw_name_button(&m(), &ui_.theme(), 20, 20);
        draw();
    });
    launcher_model_set_view(&m(), 8);
    frame();
    ASSERT_NE(ui_.find("Ada"), nullptr);
    ui_.click("Ada");
    EXPECT_TRUE(m().player_name_modal_open);
    EXPECT_STREQ(m().player_name_edit, "Ada");
    m().player_name_modal_open = 0;
    m().settings.netplay_name[0] = '\0';
    ui_.frames(2);
    EXPECT_NE(ui_.find("Set player name"), nullptr);
}

TEST_F(NetplayViews, BarCollapsesBelow708)
{
    open_browser(2);
    // At 707 the bar collapses into an Actions menu without the host button. At 708 the full bar
    // shows with the host and automatch buttons.
    bar_width_ = 707;
    frame();
    EXPECT_NE(ui_.find("Actions##np_footer"), nullptr);
    EXPECT_EQ(ui_.find("##np_host"), nullptr);
    bar_width_ = 708;
    frame();
    EXPECT_EQ(ui_.find("Actions##np_footer"), nullptr);
    EXPECT_NE(ui_.find("##np_host"), nullptr);
    EXPECT_NE(ui_.find("##np_automatch"), nullptr);
}

TEST_F(NetplayViews, AutomatchControl)
{
    np_.automatch_offered = 1;
    open_browser(2);

    // One queue: pressing joins it; a refusal shows the provider's reason.
    AutomatchQueue q{};
    // With one queue the button joins it directly with an empty id, and the refusal's text comes
    // from the provider's automatch_error.
    std::strcpy(q.id, "ranked");
    np_.queues = {q};
    np_.join_automatch_result = -1;
    np_.automatch_error = "Queue closed for maintenance.";
    ui_.click("##np_automatch");
    EXPECT_EQ(np_.calls_of("join_automatch").back(), "join_automatch(\"\")");
    EXPECT_STREQ(m().netplay_status, "Queue closed for maintenance.");

    // Queued: the label counts, the waiting line shows, a press leaves.
    np_.automatch_state = 1;
    np_.automatch_seconds = 65;
    np_.automatch_waiting = 3;
    const std::string t = frame();
    EXPECT_NE(t.find("3 waiting"), std::string::npos);
    // The narrow bar's menu row carries the same label.
    bar_width_ = 707;
    frame();
    ui_.click("Actions##np_footer");
    char label[80];
    // emoji_display turns the label into the form the menu draws, so the lookup uses the same
    // text.
    emoji_display("⚡ Queued 1:05", label, sizeof label);
    EXPECT_NE(ui_.find(label), nullptr) << ui_.last_text();
    bar_width_ = 1200;
    // Escape closes the menu before the wide bar's button is pressed, and that press leaves the
    // queue.
    ui_.ui().key(ImGuiKey_Escape, true);
    frame();
    ui_.ui().key(ImGuiKey_Escape, false);
    frame();
    ui_.click("##np_automatch");
    EXPECT_EQ(np_.count("leave_automatch"), 1);

    // More than one queue: the picker opens.
    np_.queues = {q, q};
    ui_.click("##np_automatch");
    EXPECT_TRUE(m().automatch_picker_open);
}

} // namespace
