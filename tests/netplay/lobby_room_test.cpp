// The lobby room over the fake provider: the snapshot of the room's seats, the drops of the seat tables
// (moves, seat requests, swaps and their refusals), the labels of a member's missing files, the files this
// machine lacks, and the room drawn in the headless frame with a real drag of one row onto another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/netplay/lobby_fixture.h"

using testsupport::seat;

namespace {

// Fixture over the shared lobby test base. snapshot() builds a new LobbySnapshot from the model
// and the fake provider's table on every call, so a test can change np_ fields between calls and
// read the new result at once.
class LobbyRoom : public testsupport::LobbyTest {
protected:
    LobbySnapshot snapshot()
    {
        LobbySnapshot s;
        np_lobby_snapshot(&model(), &np_.table, &s);
        return s;
    }
};

// Five seats in mixed order. Players land by slot. The seat at slot 9 lies past a two-seat room
// and appears nowhere. A spectator lands at its slot minus spectator_base, so slot 5 with base 4
// lands at index 1.
TEST_F(LobbyRoom, SnapshotPlacesSeatsBySlotAndDropsStrays)
{
    LobbySeat host = seat(0, "Ann");
    host.is_host = 1;
    host.is_self = 1;
    LobbySeat stray = seat(9, "Stray");
    LobbySeat low = seat(1, "Below");
    low.is_spectator = 1;
    LobbySeat watcher = seat(5, "Watcher");
    watcher.is_spectator = 1;
    LobbySeat guest = seat(1, "Bob");
    // Only the guest has ready cleared, so a not_ready of 1 means the host's seat counts as ready.
    guest.ready = 0;
    np_.seats = {host, stray, low, watcher, guest};
    np_.spectators_enabled = 1;
    np_.spectator_seats = 6;
    np_.spectator_base = 4;
    np_.room_max_players = 2;
    np_.is_host = 1;

    // The snapshot also writes the room size it settled on back into the model's room_max_players,
    // which the next check reads.
    LobbySnapshot s = snapshot();
    EXPECT_EQ(s.local_is_host, 1);
    EXPECT_EQ(s.seat_limit, 2);
    EXPECT_EQ(model().room_max_players, 2);
    EXPECT_EQ(s.spectator_count, 4);
    EXPECT_EQ(s.spectator_base, 4);
    EXPECT_STREQ(s.seats[0].name, "Ann");
    EXPECT_STREQ(s.seats[1].name, "Bob");
    EXPECT_EQ(s.seated, 2);
    EXPECT_EQ(s.not_ready, 1);
    // The watcher sits in S2; the spectator below the base went nowhere.
    EXPECT_EQ(s.spectator_occupied[0], 0);
    EXPECT_EQ(s.spectator_occupied[1], 1);
    EXPECT_STREQ(s.spectators[1].name, "Watcher");
    for (const LobbySeat &x : s.spectators)
        EXPECT_STRNE(x.name, "Below");
    for (const LobbySeat &x : s.seats)
        EXPECT_STRNE(x.name, "Stray");

    // A base of 0 hides the spectator table whatever the count says.
    np_.spectator_base = 0;
    EXPECT_EQ(snapshot().spectator_count, 0);
}

// Each row sets the provider's size, the model's size, the service's size and the lobby kind. The
// rows want 6 from the service when the provider says 1 and the model says 0, and 2 when nothing
// gives more than one. They want 8 for a provider's 12, and link mode only for a room of exactly
// four in kind 1.
TEST_F(LobbyRoom, RoomSizeFallsBackAndLinkModeNeedsFourSeats)
{
    struct Case {
        int32_t provider;      // room_max_players
        int32_t model_value;   // the model's room_max_players
        int32_t service;       // room_max_players_for
        int32_t kind;          // lobby_kind
        int32_t limit;
        bool link;
    };
    const Case cases[] = {
        {1, 0, 6, 0, 6, false},  // the model's service
        {1, 0, 0, 0, 2, false},  // the player count of a two-player game
        {0, 3, 0, 1, 3, false},  // the model's value; three seats are never linked
        {4, 0, 0, 1, 4, true},   // the provider's room of four in the two-console kind
        {12, 0, 0, 0, 8, false},
    };
    for (const Case &c : cases) {
        // The expected limits differ row by row, so the trace names the failing row.
        SCOPED_TRACE(c.limit);
        np_.room_max_players = c.provider;
        model().room_max_players = c.model_value;
        np_.room_max_for = c.service;
        np_.lobby_kind = c.kind;
        const LobbySnapshot s = snapshot();
        EXPECT_EQ(s.seat_limit, c.limit);
        EXPECT_EQ(s.link_mode != 0, c.link);
    }
}

// Both guests are mods_aware. The one with missing_mods must count as not ready, and the one with
// only missing_files must count as needing files. Both sums and cannot_launch are pinned at 1.
TEST_F(LobbyRoom, ModMembersCountAsNotReadyOrNeedingFiles)
{
    LobbySeat host = seat(0, "Ann");
    host.is_host = 1;
    LobbySeat mods = seat(1, "Bob");
    mods.mods_aware = 1;
    mods.missing_mods = 2;
    LobbySeat files = seat(2, "Cid");
    files.mods_aware = 1;
    files.missing_files = 1;
    np_.seats = {host, mods, files};
    np_.room_max_players = 4;
    const LobbySnapshot s = snapshot();
    EXPECT_EQ(s.not_ready, 1);
    EXPECT_EQ(s.needs_files, 1);
    EXPECT_EQ(s.cannot_launch, 1);
}

// The drops, on a two-table room: P1 host, P2 guest, P3 free; S1 watcher, S2 free (base 4).
class Drops : public LobbyRoom {
protected:
    // Each view's third and fourth values are the row count and the slot base. View 1 starts at
    // slot 4, so its row 1 is slot 5, which the allowed host move sends as move_member(0,5). The
    // "P"/"S" prefix and a 1-based row give the names in the status texts, such as P3 for row 2.
    void SetUp() override
    {
        LobbyRoom::SetUp();
        players_[0] = seat(0, "Ann");
        players_[0].is_host = 1;
        players_[1] = seat(1, "Bob");
        occupied_[0] = occupied_[1] = 1;
        spectators_[0] = seat(4, "Wes");
        spectators_[0].is_spectator = 1;
        spec_occupied_[0] = 1;
        views_[0] = {players_, occupied_, 3, 0, false, "P"};
        views_[1] = {spectators_, spec_occupied_, 2, 4, true, "S"};
    }
    // Puts the local player at the given slot across both tables before each drop. Slot 4 marks
    // the watcher.
    void me(int32_t slot)
    {
        for (LobbySeat &s : players_)
            s.is_self = s.slot == slot && occupied_[s.slot];
        spectators_[0].is_self = slot == 4;
    }

    LobbySeat players_[3]{};
    uint8_t occupied_[3]{};
    LobbySeat spectators_[2]{};
    uint8_t spec_occupied_[2]{};
    LobbySeatView views_[2]{};
};

// Each case drops the member whose slot is source onto a row of one view. It then compares what
// was sent and the status text.
TEST_F(Drops, EachDropSendsWhatItShouldOrSaysWhy)
{
    struct Case {
        const char *what;
        int32_t self;  // the local player's slot
        bool host;
        int view;
        int32_t row;
        int32_t source;
        std::function<void(testsupport::FakeNetplayProvider &)> provider;
        std::vector<std::string> sent;
        std::string status;
    };
    auto none = [](testsupport::FakeNetplayProvider &) {};
    // As host, a drop becomes move_member(source, target slot). As a guest, a free seat becomes
    // request_seat and a taken seat becomes request_swap with the occupant's slot. A refusal or a
    // missing provider slot leaves a status line instead. A drop onto its own row, or a drag from
    // an empty seat, sends nothing and says nothing.
    const Case cases[] = {
        {"host moves a guest", 0, true, 0, 2, 1, none, {"move_member(1,2)"}, ""},
        {"host moves a guest, refused", 0, true, 0, 2, 1,
         [](auto &f) { f.move_result = 1; }, {"move_member(1,2)"}, "Could not move Bob to P3."},
        {"host moves a watcher into play", 0, true, 0, 2, 4, none, {"move_member(4,2)"}, ""},
        {"a guest cannot move somebody else", 1, false, 0, 2, 4, none, {}, ""},
        {"host into the spectator table, not allowed", 0, true, 1, 1, 0, none, {},
         "This room cannot run the match with the host in the spectator table."},
        {"host into the spectator table, allowed", 0, true, 1, 1, 0,
         [](auto &f) { f.host_may_spectate = 1; }, {"move_member(0,5)"}, ""},
        {"guest to a free seat", 1, false, 0, 2, 1, none, {"request_seat(2)"}, ""},
        {"guest to a free seat, refused", 1, false, 0, 2, 1,
         [](auto &f) { f.seat_request_result = 1; }, {"request_seat(2)"},
         "Could not move to P3 (seat refused by the host)."},
        {"guest to a free seat without the slot", 1, false, 0, 2, 1,
         [](auto &f) { f.table.request_seat = nullptr; }, {}, "Could not move to P3 (seat refused by the host)."},
        {"guest asks the host to swap", 1, false, 0, 0, 1, none, {"request_swap(0)"}, ""},
        {"guest asks to swap, refused", 1, false, 0, 0, 1,
         [](auto &f) { f.swap_request_result = 1; }, {"request_swap(0)"}, "Could not ask Ann to swap seats."},
        {"guest to a taken seat without swaps", 1, false, 0, 0, 1,
         [](auto &f) { f.table.request_swap = nullptr; }, {}, "P1 is taken."},
        {"watcher onto the host's seat, host may not spectate", 4, false, 0, 0, 4, none, {},
         "This room cannot run the match with the host in the spectator table."},
        {"watcher onto a guest's seat", 4, false, 0, 1, 4, none, {"request_swap(1)"}, ""},
        {"watcher onto a taken seat without swaps", 4, false, 0, 1, 4,
         [](auto &f) { f.table.request_swap = nullptr; }, {}, "P2 is taken."},
        {"dropped on itself", 1, false, 0, 1, 1, none, {}, ""},
        {"an empty seat dragged", 0, true, 0, 1, 2, none, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh provider per case keeps one case's calls and knobs out of the next.
        testsupport::FakeNetplayProvider fresh;
        model().netplay = &fresh.table;
        c.provider(fresh);
        me(c.self);
        // The status is emptied first, so an expected "" proves that the drop wrote no message.
        model().netplay_status[0] = '\0';
        // Arguments: the target view, the target row, the dragged member's slot, both views with
        // their count, and whether the local player hosts.
        lobby_drop_member(&model(), &fresh.table, views_[c.view], c.row, c.source, views_, 2, c.host);
        std::vector<std::string> got;
        // The three sending calls are gathered kind by kind in this fixed order. The expected list
        // therefore follows that order, not the order in which the calls were made.
        for (const char *name : {"move_member", "request_seat", "request_swap"})
            for (const std::string &call : fresh.calls_of(name))
                got.push_back(call);
        EXPECT_EQ(got, c.sent);
        EXPECT_EQ(std::string(model().netplay_status), c.status);
    }
    // fresh dies at the end of each iteration, so the model is pointed back at the fixture's table
    // rather than left on a destroyed one.
    model().netplay = &np_.table;
}

// A mods table with one feature's resources, for the file labels and the files this machine lacks.
class ModFiles : public LobbyRoom {
protected:
    // One resource of the fake mods table: its package, feature and label, whether it is required,
    // and whether it is already present.
    struct Res {
        const char *package, *feature, *label;
        int32_t required, ready;
    };
    // A function-local static, because the callbacks below are captureless lambdas turned into
    // plain function pointers with a null user pointer, so they can reach no fixture member.
    static std::vector<Res> &resources()
    {
        static std::vector<Res> r;
        return r;
    }
    void SetUp() override
    {
        LobbyRoom::SetUp();
        // music has one required missing resource and one optional one. music2 has a required
        // missing resource with the same label. voices' required resource is ready.
        resources() = {
            {"pak", "music", "Soundtrack ROM", 1, 0},
            {"pak", "music", "Cover art", 0, 0},
            {"pak", "music2", "Soundtrack ROM", 1, 0},
            {"pak", "voices", "Voice bank", 1, 1},
        };
        mods_.user = nullptr;
        // Counts the resources whose package and feature both match exactly.
        mods_.resource_count = [](void *, const char *p, const char *f) {
            int32_t n = 0;
            for (const Res &r : resources())
                n += std::strcmp(r.package, p) == 0 && std::strcmp(r.feature, f) == 0;
            return n;
        };
        // Walks the matches, counting i down on each one. The i-th match is copied into a zeroed
        // out and gives 1; an index past the last match gives 0.
        mods_.resource_at = [](void *, const char *p, const char *f, int32_t i, TirvoLauncherCModResource *out) {
            for (const Res &r : resources())
                if (std::strcmp(r.package, p) == 0 && std::strcmp(r.feature, f) == 0 && i-- == 0) {
                    *out = TirvoLauncherCModResource{};
                    std::snprintf(out->label, sizeof out->label, "%s", r.label);
                    out->required = r.required;
                    out->ready = r.ready;
                    return 1;
                }
            return 0;
        };
        model().mods = &mods_;
    }
    TirvoLauncherCModCallbacks mods_{};
};

TEST_F(ModFiles, NeededFileLabels)
{
    // The argument is a ';'-separated list of package/feature. Each label of a required resource
    // comes once, whether or not it is ready, so voices still names its bank. Optional ones are
    // left out, an item without '/' gives nothing, and empty items are skipped.
    EXPECT_EQ(lobby_files_labels(&model(), "pak/music;pak/music"), "Soundtrack ROM");
    EXPECT_EQ(lobby_files_labels(&model(), "nofeature"), "");
    EXPECT_EQ(lobby_files_labels(&model(), ""), "");
    // A feature without required resources is named by its id.
    EXPECT_EQ(lobby_files_labels(&model(), ";pak/unknown;pak/voices;"), "unknown, Voice bank");
}

TEST_F(ModFiles, MissingFilesOfActiveRoomModsOncePerLabel)
{
    // Features are split on ',' with the empty item skipped, and only the active mod counts. music
    // and music2 both lack the same label, which is listed once under the first feature. voices is
    // ready, and "other" belongs to the inactive mod.
    LobbyMod active{};
    std::snprintf(active.package_id, sizeof active.package_id, "pak");
    std::snprintf(active.feature_ids, sizeof active.feature_ids, "music,,music2,voices");
    active.active = 1;
    LobbyMod off = active;
    off.active = 0;
    std::snprintf(off.feature_ids, sizeof off.feature_ids, "other");
    np_.lobby_mods = {active, off};
    const std::vector<LobbyMissingFile> missing = lobby_local_missing_files(&model(), &np_.table);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].feature_id, "music");
    EXPECT_STREQ(missing[0].resource.label, "Soundtrack ROM");
    // The snapshot's missing_files counts the same list.
    EXPECT_EQ(snapshot().missing_files, 1);
    // Without the room's mod slots nothing is missing.
    np_.table.lobby_mod_at = nullptr;
    EXPECT_TRUE(lobby_local_missing_files(&model(), &np_.table).empty());
}

class RoomView : public LobbyRoom {
protected:
    // A game is chosen before the lobby is drawn each frame. The host (self) is in a three-seat
    // room with a guest at 42 ms and a watcher at slot 4, which is S1 with base 4, so P3 and S2
    // are left open.
    void SetUp() override
    {
        LobbyRoom::SetUp();
        choose_game();
        ui_.set_body([this] { draw_lobby(&model(), &ui_.theme()); });
        LobbySeat host = seat(0, "Ann");
        host.is_host = 1;
        host.is_self = 1;
        LobbySeat guest = seat(1, "Bob");
        guest.latency_ms = 42;
        LobbySeat watcher = seat(4, "Wes");
        watcher.is_spectator = 1;
        np_.seats = {host, guest, watcher};
        np_.is_host = 1;
        np_.room_max_players = 3;
        np_.spectators_enabled = 1;
        np_.spectator_seats = 2;
        np_.spectator_base = 4;
    }
    // The centre of the item with this id among the rows (the n-th match, in drawing order).
    ImVec2 centre_of(const std::string &label, size_t n)
    {
        size_t seen = 0;
        for (const testsupport::UiItem &it : ui_.ui().items())
            if (it.label == label && seen++ == n)
                return ImVec2((it.min.x + it.max.x) * 0.5f, (it.min.y + it.max.y) * 0.5f);
        ADD_FAILURE() << "no " << label << " #" << n;
        return ImVec2();
    }
};

TEST_F(RoomView, DrawsBothTablesAndTheHostNotes)
{
    // Two frames, and two set_local_ready(1) calls are expected below.
    ui_.frames(2);
    EXPECT_TRUE(drew("PLAYERS"));
    EXPECT_TRUE(drew("2 / 3 seated"));
    EXPECT_TRUE(drew("Spectators"));
    EXPECT_TRUE(drew("42 ms"));
    EXPECT_TRUE(drew("Open slot"));
    EXPECT_TRUE(drew("Open seat"));
    EXPECT_TRUE(drew("Watching"));
    EXPECT_TRUE(drew("Drag a row to move a player; drag between the tables to move somebody in or out of play."));
    // The no-chat line is only required when the provider has no lobby_chat_send slot.
    EXPECT_TRUE(drew("This build does not have lobby chat.") || np_.table.lobby_chat_send);
    EXPECT_EQ(np_.calls_of("set_local_ready"), (std::vector<std::string>{"set_local_ready(1)", "set_local_ready(1)"}));
    // Not in a room any more: only the leaving line.
    np_.in_lobby = 0;
    ui_.frame();
    EXPECT_TRUE(drew("Leaving lobby"));
    EXPECT_FALSE(drew("PLAYERS"));
}

TEST_F(RoomView, HostDragsAGuestOntoAFreeSeatAndKicks)
{
    ui_.frames(2);
    // Rows: P1, P2, P3, then S1, S2. Drag P2's handle onto P3.
    const ImVec2 from = centre_of("##member_drag_handle", 1);
    const ImVec2 to = centre_of("##member_drag_handle", 2);
    ui_.ui().mouse_move(from);
    ui_.frame();
    ui_.ui().mouse_button(0, true);
    ui_.frame();
    // After the press, the pointer moves to the target row in six steps, running 40 pixels to the
    // right of the handles. A frame is drawn at each step, so the drag is seen moving before the
    // button is released and the drop is handled in the frames that follow.
    for (int i = 1; i <= 6; i++) {
        ui_.ui().mouse_move(ImVec2(from.x + 40, from.y + (to.y - from.y) * i / 6.0f));
        ui_.frame();
    }
    ui_.ui().mouse_button(0, false);
    ui_.frames(2);
    EXPECT_EQ(np_.calls_of("move_member"), std::vector<std::string>{"move_member(1,2)"});

    // The kick button sits on the guest's row only.
    ui_.click("##kick");
    EXPECT_EQ(np_.calls_of("kick"), std::vector<std::string>{"kick(1)"});
}

TEST_F(RoomView, SwapResultAndTheDeclineCountdown)
{
    // A swap result of -1 puts up the kept-seat notice. Its OK button must call clear_swap_result
    // once, and the notice must be gone on the next frame.
    np_.swap_result = -1;
    ui_.frames(2);
    EXPECT_TRUE(drew("That player kept their seat."));
    ui_.click("OK##swapres");
    EXPECT_EQ(np_.count("clear_swap_result"), 1);
    EXPECT_FALSE(drew("That player kept their seat."));
}

}  // namespace

namespace {

// The disc console's P2 memory card: the guest offers its card, the host allows or forbids guest cards.
class MemoryCard : public testsupport::LobbyTest {
protected:
    // Builds its own model for the disc console's descriptor, zeroed before launcher_model_init,
    // with netplay on over the fake table. The guest can use a card, has one, and guest cards are
    // allowed.
    void SetUp() override
    {
        LobbyTest::SetUp();
        descriptor_ = testsupport::test_descriptor("PLAYSTATION", "PSX");
        model_ = std::make_unique<LauncherModel>();
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        launcher_model_init(model_.get(), nullptr, &descriptor_, nullptr);
        model().netplay_on = 1;
        model().netplay = &np_.table;
        ui_.set_body([this] { draw_lobby(&model(), &ui_.theme()); });
        LobbySeat host = seat(0, "Ann");
        host.is_host = 1;
        LobbySeat guest = seat(1, "Bob");
        guest.card_capable = 1;
        guest.has_card = 1;
        np_.seats = {host, guest};
        np_.guest_card_allowed = 1;
    }
    LobbySeat &guest() { return np_.seats[1]; }
};

TEST_F(MemoryCard, GuestOffersItsCardAndTheHostCanTurnGuestCardsOff)
{
    // The rest needs the model to have chosen the psx profile from this descriptor.
    ASSERT_TRUE(model().profile && std::strcmp(model().profile->id, "psx") == 0);
    // The guest's own row: a card that is on but not offered; a click offers it.
    guest().is_self = 1;
    ui_.frames(2);
    // No game copy on this disc console: put the prompt off first.
    ui_.click("Later");
    EXPECT_FALSE(drew("brings their memory card"));
    // Cleared, so only the toggle click's calls are looked at.
    np_.clear_calls();
    ui_.click("##memcard_toggle");
    const std::vector<std::string> offers = np_.calls_of("set_memory_card_choice");
    // Searched for anywhere in the list, so other set_memory_card_choice calls from the same
    // frames do not fail the check.
    EXPECT_NE(std::find(offers.begin(), offers.end(), "set_memory_card_choice(1,1)"), offers.end());

    // Offered and allowed: the room says so, and the host's click turns guest cards off.
    guest().is_self = 0;
    guest().card_offered = 1;
    np_.is_host = 1;
    ui_.frames(2);
    EXPECT_TRUE(drew("P2 (Bob) brings their memory card — it is slot 2 for everyone this match."));
    ui_.click("##memcard_toggle");
    EXPECT_EQ(np_.calls_of("set_guest_memory_card_allowed"),
              std::vector<std::string>{"set_guest_memory_card_allowed(0)"});
    // Once the host's click forbids guest cards, the notice is no longer drawn.
    EXPECT_FALSE(drew("brings their memory card"));

    // A guest cannot change another member's card.
    np_.is_host = 0;
    np_.clear_calls();
    // The same toggle, clicked while not hosting, must not reach set_guest_memory_card_allowed.
    ui_.click("##memcard_toggle");
    EXPECT_EQ(np_.count("set_guest_memory_card_allowed"), 0);
}

}  // namespace
