// The netplay provider's table as a provider sees it (fixed slot places and record layouts, the access
// rule) and the lobby error codes turned into texts, against the fake provider.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "netplay/netplay_errors.h"
#include "support/fake_netplay.h"

namespace {

// A provider built elsewhere finds its slots and records at these bytes.
static_assert(sizeof(LobbyRow) == 240);
// Sizes and offsets are in bytes. If a listed field moves or a record changes size, the build
// stops, rather than a provider compiled against this layout reading the wrong place.
static_assert(sizeof(NetplaySession) == 248);
static_assert(offsetof(NetplaySession, session_number) == 140);
// Slot 0 holds the provider's own pointer, as the first test checks. With 8-byte slots each offset
// is the slot index times 8: lobby_server at 8 is slot 1, last_error at 240 is slot 30, and
// accept_launch_record at 944 is slot 118.
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, lobby_server) == 8);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, player_name) == 56);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, in_lobby) == 128);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, commit_launch) == 208);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, fetch_session) == 216);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, last_error) == 240);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, input_delay) == 256);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, rollback_enabled) == 312);
// The jump from 312 to 928 spans slots 40 through 115, and the reserved places 46–52, 56, 60–63,
// 74 and 75 fall inside it.
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, room_max_players_for) == 928);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, rollback_default_for) == 936);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, accept_launch_record) == 944);

// The places the launcher never calls.
bool reserved_slot(int slot)
{
    // There are 19 places in all: 21, 22, 35, 38, the seven from 46 to 52, 56, the four from 60 to
    // 63, 74, 75 and 119. The other 105 of slots 1 to 124 must be filled.
    return slot == 21 || slot == 22 || slot == 35 || slot == 38 || (slot >= 46 && slot <= 52) || slot == 56 ||
           (slot >= 60 && slot <= 63) || slot == 74 || slot == 75 || slot == 119;
}

TEST(NetplayTable, TheFakeFillsEveryNamedSlotAndNoReservedOne)
{
    testsupport::FakeNetplayProvider fake;
    // The table is copied as 125 raw pointers. The assert ties this count to the struct's size, so
    // a slot added or removed without updating the count fails to compile.
    void *slots[125];
    static_assert(sizeof slots == sizeof fake.table);
    std::memcpy(slots, &fake.table, sizeof slots);
    // Slot 0 is the context pointer, and it must point at the provider object itself.
    EXPECT_EQ(slots[0], &fake);
    // Slot 0 is left out of the loop. Each remaining slot must be non-null exactly when it is not
    // reserved, and the message names the slot that broke the rule.
    for (int slot = 1; slot <= 124; slot++)
        EXPECT_EQ(slots[slot] != nullptr, !reserved_slot(slot)) << "slot " << slot;
}

// The accessor must return null for a null model, for a model with the table set but netplay_on
// zero, and for one with netplay_on set but no table. Only both together give the table back.
TEST(NetplayTable, TheTableIsUsedOnlyWithNetplayOnAndATablePresent)
{
    testsupport::FakeNetplayProvider fake;
    auto model = std::make_unique<LauncherModel>();
    // Zeroing the model leaves netplay_on at 0 and netplay null, the starting point that each step
    // below changes one field from.
    std::memset(model.get(), 0, sizeof(LauncherModel));
    EXPECT_EQ(launcher_model_netplay_table(nullptr), nullptr);
    model->netplay = &fake.table;
    EXPECT_EQ(launcher_model_netplay_table(model.get()), nullptr) << "netplay off";
    model->netplay_on = 1;
    EXPECT_EQ(launcher_model_netplay_table(model.get()), &fake.table);
    model->netplay = nullptr;
    EXPECT_EQ(launcher_model_netplay_table(model.get()), nullptr) << "no table";
}

// ---- error texts ----

class NetplayErrors : public ::testing::Test {
protected:
    // Each test starts from a zeroed model with netplay switched on and the fake's table attached,
    // so np_ingest_last_error gets a full table unless a test removes slots.
    NetplayErrors() : model_(std::make_unique<LauncherModel>())
    {
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        m().netplay_on = 1;
        m().netplay = &fake_.table;
    }
    LauncherModel &m() { return *model_; }
    // Every destination holds a mark, so a test sees which one a code wrote.
    void mark_destinations()
    {
        std::strcpy(m().netplay_status, "status-mark");
        std::strcpy(m().player_name_error, "name-mark");
        std::strcpy(m().lobby_name_error, "lobby-mark");
        // A saved name lets the name_rejected case show it being emptied. The three modal flags
        // start closed, so any that opens is seen.
        std::strcpy(m().settings.netplay_name, "Kim");
        m().player_name_modal_open = 0;
        m().player_name_prompted = 0;
        m().host_modal_open = 0;
    }
    void ingest(const std::string &code)
    {
        // Setting the fake's code and emptying its call log before ingestion means the call checks
        // afterwards see only this ingestion's calls.
        fake_.last_error = code;
        fake_.clear_calls();
        np_ingest_last_error(&m(), &fake_.table);
    }

    testsupport::FakeNetplayProvider fake_;
    std::unique_ptr<LauncherModel> model_;
};

// The relay_unavailable text depends on uses_nat_traversal: an answer of 1 gives this text, and 0
// gives the one below.
const char kRelayNoConnection[] = "Couldn't start through the host. A guest has no connection to you yet. Wait for "
                                  "each seat to show connected and remove any spectators.";
const char kRelayNoPort[] = "Couldn't start through the host. A guest can't reach your port, or no public endpoint "
                            "was found. Check port forwarding/UPnP and remove any spectators.";

TEST_F(NetplayErrors, EveryCodeGoesToItsDestinationAndIsClearedOnce)
{
    enum Dest { kStatus, kName, kLobby };
    struct Case {
        const char *code;
        int32_t nat;                  // what uses_nat_traversal answers
        const char *automatch_error;  // what automatch_error answers
        Dest dest;
        std::string text;
    };
    // 200 bytes is longer than the status line. The expected text is "Lobby error: " (13 bytes)
    // plus the code, cut to 159 bytes, which keeps 146 of the z's.
    const std::string long_code(200, 'z');
    // The last rows pin the matching rules. Cooldown uses the provider's automatch_error after
    // "Matchmaking: " when that is non-empty, and a fixed text when it is empty. Codes match
    // case-sensitively, so Cooldown falls to the generic text. A nat answer of 1 changes nothing
    // for a code without a relay text.
    const Case cases[] = {
        {"name_rejected", 0, "", kName, "That name can't be used. Please pick another one."},
        {"lobby_name_rejected", 0, "", kLobby, "That lobby name can't be used. Please rename the lobby."},
        {"password_invalid", 0, "", kStatus,
         "That password can't be used. Use a shorter one without control characters."},
        {"need_players", 0, "", kStatus, "Need two players before starting."},
        {"missing_endpoints", 0, "", kStatus, "Peer connection info missing — have guests rejoin, then retry Play."},
        {"relay_unavailable", 1, "", kStatus, kRelayNoConnection},
        {"relay_unavailable", 0, "", kStatus, kRelayNoPort},
        // Longer than the status line: it is cut to the line's size.
        {"ice_not_connected", 0, "", kStatus,
         std::string("Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
                     "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried "
                     "by the host.")
             .substr(0, 159)},
        {"host_relay_unproven", 1, "", kStatus,
         "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
         "connected, then press Play again."},
        {"host_relay_spectators", 0, "", kStatus,
         "A match carried by the host can't include spectators. Remove them and press Play again."},
        {"host_slot_fixed", 0, "", kStatus, "Host stays in seat 1. Rearrange guests among the other seats."},
        {"not_host", 0, "", kStatus, "Only the host can start the match."},
        {"not_all_ready", 0, "", kStatus,
         "Lobby server is outdated (ready gate). Retry Play, or redeploy tirvo-net-server main."},
        {"connect_timeout_ice", 0, "", kStatus,
         "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
        {"connect_timeout_lan", 0, "", kStatus,
         "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
        {"peer_disconnected", 0, "", kStatus, "The other player stopped responding. Rejoin to retry."},
        {"transport_unavailable", 0, "", kStatus,
         "Online transport could not start. This build must include ICE/NAT traversal."},
        {"netplay_start_failed", 0, "", kStatus, "Netplay could not start. Check the log and retry."},
        {"disc_mismatch", 0, "", kStatus,
         "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
        {"version_mismatch", 0, "", kStatus, "Game version does not match the lobby."},
        {"game_mismatch", 0, "", kStatus, "This lobby is for a different game."},
        {"peer_needs_mods", 0, "", kStatus,
         "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
        {"peer_not_ready", 0, "", kStatus, "Cannot start yet: a player has not selected their copy of the game."},
        {"local_not_ready", 0, "", kStatus, "Cannot start yet: select your copy of the game first."},
        {"peer_needs_files", 0, "", kStatus,
         "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
        {"need_mods", 0, "", kStatus,
         "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
        {"mod_offer_too_large", 0, "", kStatus,
         "Too many mods installed to announce to the lobby. Remove some and try again."},
        {"cooldown", 0, "Declined two matches", kStatus, "Matchmaking: Declined two matches"},
        {"cooldown", 0, "", kStatus, "Matchmaking: Cooldown For Declining"},
        {"Cooldown", 0, "", kStatus, "Lobby error: Cooldown"},
        {"relay_broken", 1, "", kStatus, "Lobby error: relay_broken"},
        {long_code.c_str(), 0, "", kStatus, ("Lobby error: " + long_code).substr(0, 159)},
    };
    // SCOPED_TRACE puts the code in any failure message, and the marks are set afresh so each case
    // starts from the same state.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        mark_destinations();
        fake_.nat_traversal = c.nat;
        fake_.automatch_error = c.automatch_error;
        ingest(c.code);
        // Exactly one destination changes per code, and the other two must still hold their marks.
        EXPECT_STREQ(m().netplay_status, c.dest == kStatus ? c.text.c_str() : "status-mark");
        EXPECT_STREQ(m().player_name_error, c.dest == kName ? c.text.c_str() : "name-mark");
        EXPECT_STREQ(m().lobby_name_error, c.dest == kLobby ? c.text.c_str() : "lobby-mark");
        // The rejected name is forgotten and its modal opens again; the host modal reopens for its name.
        EXPECT_STREQ(m().settings.netplay_name, c.dest == kName ? "" : "Kim");
        EXPECT_EQ(m().player_name_modal_open, c.dest == kName ? 1 : 0);
        EXPECT_EQ(m().player_name_prompted, c.dest == kName ? 1 : 0);
        EXPECT_EQ(m().host_modal_open, c.dest == kLobby ? 1 : 0);
        // Ingestion reads the code first and clears it last, exactly once. The fake's emptied code
        // shows that the clear reached it.
        ASSERT_FALSE(fake_.calls.empty());
        EXPECT_EQ(fake_.calls.front(), "last_error()");
        EXPECT_EQ(fake_.calls.back(), "clear_error()");
        EXPECT_EQ(fake_.count("clear_error"), 1);
        EXPECT_TRUE(fake_.last_error.empty());
    }
}

// Each step removes one more slot, so every fallback is checked with the earlier slots still gone.
TEST_F(NetplayErrors, MissingSlotsTakeTheirFallbacks)
{
    // With no uses_nat_traversal slot the answer counts as 0, which gives the port text.
    fake_.table.uses_nat_traversal = nullptr;
    ingest("relay_unavailable");
    EXPECT_STREQ(m().netplay_status, kRelayNoPort);

    fake_.table.automatch_error = nullptr;
    ingest("cooldown");
    EXPECT_STREQ(m().netplay_status, "Matchmaking: Cooldown For Declining");

    // Without clear_error the code stays, and is written again on every frame.
    fake_.table.clear_error = nullptr;
    ingest("not_host");
    // Emptying the status and ingesting again without a clear shows the same code is still there
    // and is written again.
    m().netplay_status[0] = '\0';
    np_ingest_last_error(&m(), &fake_.table);
    EXPECT_STREQ(m().netplay_status, "Only the host can start the match.");

    // With no last_error slot there is no code to read, so the emptied status stays empty.
    fake_.table.last_error = nullptr;
    m().netplay_status[0] = '\0';
    np_ingest_last_error(&m(), &fake_.table);
    EXPECT_STREQ(m().netplay_status, "");
    // A null model and a null table are each passed in, and the test only requires the calls to
    // return.
    np_ingest_last_error(nullptr, &fake_.table);
    np_ingest_last_error(&m(), nullptr);
}

// An empty code counts as no error: nothing is written and clear_error is not called.
TEST_F(NetplayErrors, NoCodeChangesNothingAndClearsNothing)
{
    mark_destinations();
    ingest("");
    EXPECT_STREQ(m().netplay_status, "status-mark");
    EXPECT_EQ(fake_.count("clear_error"), 0);
    // A captureless lambda converts to the slot's function-pointer type, and a null return must
    // behave like the empty code.
    fake_.table.last_error = [](void *) -> const char * { return nullptr; };
    np_ingest_last_error(&m(), &fake_.table);
    EXPECT_STREQ(m().netplay_status, "status-mark");
}

// The code's text is the provider's until its next call; wording the code asks the provider again.
testsupport::FakeNetplayProvider *s_moving_fake = nullptr;
// The slot lambda cannot capture, so it reaches the fake through s_moving_fake. Its 300-byte
// assignment replaces the text that last_error() returned, so the expected status only appears if
// ingestion copied the code before asking uses_nat_traversal.
TEST_F(NetplayErrors, TheCodeIsHeldAcrossTheProvidersNextCall)
{
    s_moving_fake = &fake_;
    fake_.table.uses_nat_traversal = [](void *, int32_t) {
        // The provider moves on: the text it returned is gone.
        s_moving_fake->last_error = std::string(300, 'q');
        return int32_t{0};
    };
    // With clear_error removed, the only change to the fake's code during ingestion is the one the
    // lambda makes.
    fake_.table.clear_error = nullptr;
    // The code is longer than a short-string buffer, so its characters sit in allocated storage
    // that the 300-byte assignment can move.
    ingest("an_unknown_code_longer_than_a_short_string_buffer");
    EXPECT_STREQ(m().netplay_status, "Lobby error: an_unknown_code_longer_than_a_short_string_buffer");
    // Resetting the global keeps a later test from reaching a destroyed fixture's fake.
    s_moving_fake = nullptr;
}

}  // namespace
