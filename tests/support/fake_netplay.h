// A fake netplay provider for the tests of the netplay layer and the lobby views: every named slot of
// TirvoLauncherCNetplayCallbacks answers from the public fields a test scripts (lobby rows, seats, room
// and server chat, players online, sign-in and automatch states, return codes, texts) and records its
// call as "name(arg,...)" in calls. Setters store what they are given, so the fake behaves like a small
// provider. A slot is removed by setting its member of `table` to null.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "launcher/launcher_ng_capi.h"

namespace testsupport {

// Each slot of table is a captureless lambda that gets back to the object through table.user and
// self(). Because fill_table stores this in table.user, the object must stay at one address while
// the table is in use. Copying and assignment are deleted because a copy would carry a user
// pointer that still points at the original.
class FakeNetplayProvider {
public:
    // The table is filled once here. A test then edits the public fields, or nulls slots of table,
    // before it hands table to the code under test.
    FakeNetplayProvider() { fill_table(); }
    FakeNetplayProvider(const FakeNetplayProvider &) = delete;
    FakeNetplayProvider &operator=(const FakeNetplayProvider &) = delete;

    // Value-initialised, so any member of the callbacks struct that fill_table does not assign
    // stays null.
    TirvoLauncherCNetplayCallbacks table{};

    // ---- connection and lobby list ----
    std::string lobby_server = "lobby.test:7000";
    // Empty means the player_name slot answers null, because text getters go through text_or_null.
    std::string player_name;
    // is_connected answers this value. connect sets it only when connect_connects is nonzero;
    // otherwise connect sets connecting, and the test sets connected itself to finish the
    // connection.
    int32_t connected = 0;
    int32_t connecting = 0;
    int32_t connect_connects = 0;  // connect() sets connected at once
    // lobby_count answers the size of this list and lobby_at copies row i. Indexes listed in
    // failing_rows are still counted by lobby_count.
    std::vector<LobbyRow> rows;
    std::vector<uint32_t> failing_rows;  // lobby_at answers 0 for these indexes
    std::string lan_address;             // empty: lan_address answers 0
    std::string public_address;          // empty: public_address answers 0
    std::vector<std::pair<std::string, std::string>> local_addresses;  // address and label per index
    // Holds the last mode set_list_mode received; no slot reads it back.
    int32_t list_mode = 0;

    // ---- hosting, joining, the room ----
    int32_t host_result = 0;
    std::string host_endpoint_rewrite;  // non-empty: host_lobby writes it into the endpoint buffer
    // Zero means success: join_lobby then sets in_lobby. Any other value is returned unchanged and
    // leaves in_lobby alone.
    int32_t join_result = 0;
    // host_lobby sets this and is_host when it succeeds, join_lobby sets only this one, and
    // leave_lobby clears both.
    int32_t in_lobby = 0;
    int32_t is_host = 0;
    std::vector<LobbySeat> seats;
    // Returned by move_member as it is; seats is never reordered by the fake.
    int32_t move_result = 0;
    int32_t start_result = 0;
    // Stays -1 until set_start_option is called, so a test can tell "never called" from a flag of
    // 0.
    int32_t start_option = -1;
    int32_t start_option_check_result = 0;
    // commit_launch resets this to 0. As a result, a second launch_ready after a commit answers 0
    // unless the test sets it again.
    int32_t launch_ready = 0;
    NetplaySession session{};
    // fetch_session copies session only while this is nonzero; otherwise it answers 0 and leaves
    // the caller's struct untouched.
    int32_t session_filled = 0;
    // Non-zero defaults for input_delay, input_prediction and rollback; the matching setters
    // overwrite them.
    int32_t input_delay = 6;
    int32_t input_prediction = 10;
    int32_t rollback = 1;
    int32_t multitap_analog = 0;
    int32_t room_flag_a = 0;
    int32_t room_flag_b = 0;
    int32_t room_max_players = 0;
    int32_t link_supported = 0;
    int32_t lobby_kind = 0;
    std::vector<LobbyMod> lobby_mods;
    int32_t seat_request_result = 0;
    int32_t swap_request_result = 0;
    // answer_swap empties this, whether the swap was accepted or not. A pending request is
    // therefore reported until it is answered.
    std::string swap_from;  // empty: no one asks this player to swap
    int32_t swap_from_slot = -1;
    // clear_swap_result resets this to 0.
    int32_t swap_result = 0;
    int32_t spectators_allowed = 0;
    int32_t spectators_enabled = 0;
    int32_t spectator_seats = 0;
    int32_t spectator_base = 0;
    int32_t guest_card_allowed = 0;
    int32_t host_may_spectate = 0;
    // Stays -1 until set_local_ready is called.
    int32_t local_ready = -1;
    int32_t room_max_for = 0;
    // Returned by rollback_default_for for any player count.
    int32_t rollback_default = -1;
    int32_t accept_record_result = 0;
    // accept_launch_record copies this into the caller's error buffer on each call when it is
    // non-empty.
    std::string accept_record_error;
    std::string relay_info;  // empty: match_relay_info answers 0
    int32_t nat_traversal = 0;

    // ---- errors ----
    std::string last_error;
    int32_t clear_error_clears = 1;  // clear_error empties last_error

    // ---- chat and players ----
    std::vector<ChatLine> lobby_chat;
    std::vector<ChatLine> server_chat;
    // Shared by lobby_chat_send and server_chat_send. Neither one appends to the chat lists.
    int32_t chat_send_result = 0;
    std::vector<OnlinePlayer> players;
    // name_rejected answers 1 for an exact match in this list, and compares a null name as the
    // empty string.
    std::vector<std::string> rejected_names;
    std::string blocked_accounts;  // the last list set_blocked_accounts got

    // ---- sign-in and account ----
    int32_t sign_in_offered = 0;
    // start_sign_in sets this to 1 when start_sign_in_result is 0, and sign_out resets it to 0.
    int32_t sign_in_state = 0;
    int32_t start_sign_in_result = 0;
    std::string account_name;
    std::string account_handle;
    std::string sign_in_error;
    // Zero makes set_account_name store the name into account_name; any other value is returned
    // and the name is dropped.
    int32_t set_account_name_result = 0;
    int32_t report_result = 0;

    // ---- automatch and connection types ----
    int32_t automatch_offered = 0;
    std::vector<AutomatchQueue> queues;
    int32_t join_automatch_result = 0;
    // join_automatch sets this to 1 when join_automatch_result is 0, and leave_automatch resets it
    // to 0.
    int32_t automatch_state = 0;
    int32_t automatch_seconds = 0;
    int32_t automatch_waiting = 0;
    // automatch_offer copies offer only while this is nonzero.
    int32_t offer_filled = 0;
    AutomatchOffer offer{};
    std::string automatch_error;
    std::vector<std::pair<int32_t, std::string>> connection_types;  // id and label
    int32_t connection_type = 0;

    // ---- what was called ----
    std::vector<std::string> calls;
    // Counts the records of one slot by matching the name followed by "(". So count("lobby_chat")
    // does not count "lobby_chat_send(...)" and count("connect") does not count
    // "connection_type()".
    int32_t count(const std::string &name) const
    {
        // compare on a record shorter than the prefix just reports a mismatch, so short records
        // are safe to test.
        return static_cast<int32_t>(std::count_if(calls.begin(), calls.end(), [&](const std::string &c) {
            return c.compare(0, name.size() + 1, name + "(") == 0;
        }));
    }
    // The calls of one slot, in order, each as "name(args)".
    std::vector<std::string> calls_of(const std::string &name) const
    {
        // Same prefix rule as count, keeping the order in which the calls happened.
        std::vector<std::string> out;
        for (const std::string &c : calls)
            if (c.compare(0, name.size() + 1, name + "(") == 0)
                out.push_back(c);
        return out;
    }
    // Forgets only the call log; every scripted or stored field keeps its value.
    void clear_calls() { calls.clear(); }

private:
    // Casts the table's user pointer back. This is valid only while that pointer names a live
    // FakeNetplayProvider.
    static FakeNetplayProvider &self(void *user) { return *static_cast<FakeNetplayProvider *>(user); }

    // Texts are recorded in double quotes, and a null pointer as a bare null. So
    // set_player_name("") logs set_player_name("") and set_player_name(nullptr) logs
    // set_player_name(null). Embedded quotes are not escaped.
    static std::string arg(const char *s) { return s ? "\"" + std::string(s) + "\"" : "null"; }
    // Integers are recorded in decimal; the signed and unsigned overloads let int32_t and uint32_t
    // arguments pick their own form.
    static std::string arg(int32_t v) { return std::to_string(v); }
    static std::string arg(uint32_t v) { return std::to_string(v); }
    // A comma fold over the arguments puts a comma before each argument except the first. For
    // example, record("move_member", 2, 5) gives "move_member(2,5)", and record("pump") gives
    // "pump()".
    template <typename... Args>
    void record(const char *name, Args... args)
    {
        std::string line = std::string(name) + "(";
        bool first = true;
        ((line += (first ? "" : ",") + arg(args), first = false), ...);
        calls.push_back(line + ")");
    }
    // A getter of a text: the text, or null for an empty one.
    static const char *text_or_null(const std::string &s) { return s.empty() ? nullptr : s.c_str(); }
    // Copies list[index] into *out and answers 1. It answers 0 without writing when index is past
    // the end or out is null. With two rows, index 1 gives 1 and index 2 gives 0.
    template <typename Record>
    static int32_t fill(const std::vector<Record> &list, uint32_t index, Record *out)
    {
        if (index >= list.size() || !out)
            return 0;
        *out = list[index];
        return 1;
    }
    // Writes at most capacity-1 bytes plus a terminator. With capacity 4, "lobby" becomes "lob".
    // Empty text, a null buffer or a capacity below 1 answer 0 and leave the buffer unwritten.
    static int32_t copy_text(const std::string &text, char *out, int32_t capacity)
    {
        if (text.empty() || !out || capacity < 1)
            return 0;
        const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
        return 1;
    }

    // The lambdas capture nothing, so each one converts to the plain function pointer the C table
    // expects. All state is reached through u.
    void fill_table()
    {
        TirvoLauncherCNetplayCallbacks &t = table;
        // Every slot depends on this pointer; it is set before any slot can be called.
        t.user = this;
        t.lobby_server = [](void *u) {
            auto &f = self(u);
            f.record("lobby_server");
            // lobby_server defaults to a non-empty text, so this getter answers a pointer until a
            // test empties the field.
            return text_or_null(f.lobby_server);
        };
        t.set_lobby_server = [](void *u, const char *url) {
            auto &f = self(u);
            f.record("set_lobby_server", url);
            // A null url is stored as empty, after which the getter answers null.
            f.lobby_server = url ? url : "";
        };
        t.connect = [](void *u) {
            auto &f = self(u);
            f.record("connect");
            // connect_connects picks whether the connection is finished at once or left pending.
            if (f.connect_connects)
                f.connected = 1;
            else
                f.connecting = 1;
        };
        t.is_connected = [](void *u) {
            auto &f = self(u);
            f.record("is_connected");
            return f.connected;
        };
        t.pump = [](void *u) { self(u).record("pump"); };
        t.set_player_name = [](void *u, const char *name) {
            auto &f = self(u);
            f.record("set_player_name", name);
            f.player_name = name ? name : "";
        };
        t.player_name = [](void *u) {
            auto &f = self(u);
            f.record("player_name");
            return text_or_null(f.player_name);
        };
        t.refresh_lobbies = [](void *u) { self(u).record("refresh_lobbies"); };
        t.lobby_count = [](void *u) {
            auto &f = self(u);
            f.record("lobby_count");
            // The list size is narrowed to int32_t to match the slot's return type.
            return (int32_t)f.rows.size();
        };
        // The call is recorded before any check, so calls that fail still appear in calls.
        t.lobby_at = [](void *u, uint32_t i, LobbyRow *row) {
            auto &f = self(u);
            f.record("lobby_at", i);
            // A failing index answers 0 even when the row exists, which lets a test fake a row
            // that cannot be read.
            if (std::find(f.failing_rows.begin(), f.failing_rows.end(), i) != f.failing_rows.end())
                return 0;
            return fill(f.rows, i, row);
        };
        t.lan_address = [](void *u, char *out, int32_t cap) {
            auto &f = self(u);
            // The buffer's capacity is recorded, not its contents.
            f.record("lan_address", cap);
            return copy_text(f.lan_address, out, cap);
        };
        t.public_address = [](void *u, char *out, int32_t cap) {
            auto &f = self(u);
            f.record("public_address", cap);
            return copy_text(f.public_address, out, cap);
        };
        // The settings pointer is neither read nor recorded.
        t.host_lobby = [](void *u, const char *name, char *endpoint, const char *password, const LauncherSettings *,
                          int32_t lan_only, int32_t max_players) {
            auto &f = self(u);
            // endpoint is recorded as it came in, before any rewrite below.
            f.record("host_lobby", name, static_cast<const char *>(endpoint), password, lan_only, max_players);
            if (!f.host_endpoint_rewrite.empty() && endpoint)
                copy_text(f.host_endpoint_rewrite, endpoint, 96);
            // Only a zero result puts the fake into a room as host; any other value is returned
            // with the room state unchanged.
            if (f.host_result == 0) {
                f.in_lobby = 1;
                f.is_host = 1;
            }
            return f.host_result;
        };
        t.join_lobby = [](void *u, const LobbyRow *row, const char *password, const char *bind) {
            auto &f = self(u);
            // Only the row's id is recorded, or null when no row is given.
            f.record("join_lobby", row ? row->id : nullptr, password, bind);
            if (f.join_result == 0)
                f.in_lobby = 1;
            return f.join_result;
        };
        // r is recorded but does not change what happens; leaving always clears both room flags.
        t.leave_lobby = [](void *u, int32_t r) {
            auto &f = self(u);
            f.record("leave_lobby", r);
            f.in_lobby = 0;
            f.is_host = 0;
        };
        t.in_lobby = [](void *u) {
            auto &f = self(u);
            f.record("in_lobby");
            return f.in_lobby;
        };
        t.is_host = [](void *u) {
            auto &f = self(u);
            f.record("is_host");
            return f.is_host;
        };
        t.seat_count = [](void *u) {
            auto &f = self(u);
            f.record("seat_count");
            return (int32_t)f.seats.size();
        };
        t.seat_at = [](void *u, uint32_t i, LobbySeat *seat) {
            auto &f = self(u);
            f.record("seat_at", i);
            return fill(f.seats, i, seat);
        };
        // Only records the call and returns move_result; seats are left as they are.
        t.move_member = [](void *u, int32_t from, int32_t to) {
            auto &f = self(u);
            f.record("move_member", from, to);
            return f.move_result;
        };
        t.set_start_option = [](void *u, int32_t flag) {
            auto &f = self(u);
            f.record("set_start_option", flag);
            f.start_option = flag;
        };
        // Only answers start_result; launch_ready is not touched, so a test sets it separately.
        t.start_match = [](void *u, const LauncherSettings *) {
            auto &f = self(u);
            f.record("start_match");
            return f.start_result;
        };
        t.launch_ready = [](void *u) {
            auto &f = self(u);
            f.record("launch_ready");
            return f.launch_ready;
        };
        // Consumes the ready state: launch_ready goes back to 0.
        t.commit_launch = [](void *u) {
            auto &f = self(u);
            f.record("commit_launch");
            f.launch_ready = 0;
        };
        t.fetch_session = [](void *u, NetplaySession *s) {
            auto &f = self(u);
            f.record("fetch_session");
            if (!f.session_filled || !s)
                return 0;
            *s = f.session;
            return 1;
        };
        // entry is treated as a 128-byte record. It is zeroed first, then the address is copied
        // into bytes 0 to 63 and the label into bytes 64 to 127, each cut to 63 characters. An
        // empty piece stays all zero.
        t.local_address_at = [](void *u, uint32_t i, char *entry) {
            auto &f = self(u);
            f.record("local_address_at", i);
            if (i >= f.local_addresses.size() || !entry)
                return 0;
            std::memset(entry, 0, 128);
            copy_text(f.local_addresses[i].first, entry, 64);
            copy_text(f.local_addresses[i].second, entry + 64, 64);
            return 1;
        };
        // Only recorded; the seat list is not changed.
        t.kick = [](void *u, int32_t slot) { self(u).record("kick", slot); };
        t.last_error = [](void *u) {
            auto &f = self(u);
            f.record("last_error");
            return text_or_null(f.last_error);
        };
        t.clear_error = [](void *u) {
            auto &f = self(u);
            f.record("clear_error");
            // With clear_error_clears at 0, a test can check that an error survives a clear.
            if (f.clear_error_clears)
                f.last_error.clear();
        };
        t.input_delay = [](void *u) {
            auto &f = self(u);
            f.record("input_delay");
            return f.input_delay;
        };
        t.set_input_delay = [](void *u, int32_t v) {
            auto &f = self(u);
            f.record("set_input_delay", v);
            f.input_delay = v;
        };
        t.room_flag_a = [](void *u) {
            auto &f = self(u);
            f.record("room_flag_a");
            return f.room_flag_a;
        };
        t.room_max_players = [](void *u) {
            auto &f = self(u);
            f.record("room_max_players");
            return f.room_max_players;
        };
        t.room_flag_b = [](void *u) {
            auto &f = self(u);
            f.record("room_flag_b");
            return f.room_flag_b;
        };
        t.rollback_enabled = [](void *u) {
            auto &f = self(u);
            f.record("rollback_enabled");
            return f.rollback;
        };
        t.set_rollback_enabled = [](void *u, int32_t v) {
            auto &f = self(u);
            f.record("set_rollback_enabled", v);
            f.rollback = v;
        };
        t.input_prediction = [](void *u) {
            auto &f = self(u);
            f.record("input_prediction");
            return f.input_prediction;
        };
        t.set_input_prediction = [](void *u, int32_t v) {
            auto &f = self(u);
            f.record("set_input_prediction", v);
            f.input_prediction = v;
        };
        t.multitap_analog = [](void *u) {
            auto &f = self(u);
            f.record("multitap_analog");
            return f.multitap_analog;
        };
        t.set_multitap_analog = [](void *u, int32_t v) {
            auto &f = self(u);
            f.record("set_multitap_analog", v);
            f.multitap_analog = v;
        };
        t.is_connecting = [](void *u) {
            auto &f = self(u);
            f.record("is_connecting");
            return f.connecting;
        };
        t.link_lobby_supported = [](void *u) {
            auto &f = self(u);
            f.record("link_lobby_supported");
            return f.link_supported;
        };
        t.lobby_kind = [](void *u) {
            auto &f = self(u);
            f.record("lobby_kind");
            return f.lobby_kind;
        };
        t.set_lobby_kind = [](void *u, int32_t v) {
            auto &f = self(u);
            f.record("set_lobby_kind", v);
            f.lobby_kind = v;
        };
        t.lobby_mod_count = [](void *u) {
            auto &f = self(u);
            f.record("lobby_mod_count");
            return (int32_t)f.lobby_mods.size();
        };
        // The index is signed here. A negative index answers 0 before the conversion, so -1 never
        // wraps to a large unsigned index.
        t.lobby_mod_at = [](void *u, int32_t i, LobbyMod *mod) {
            auto &f = self(u);
            f.record("lobby_mod_at", i);
            return i < 0 ? 0 : fill(f.lobby_mods, static_cast<uint32_t>(i), mod);
        };
        t.start_option_check = [](void *u, int32_t option) {
            auto &f = self(u);
            f.record("start_option_check", option);
            return f.start_option_check_result;
        };
        t.request_seat = [](void *u, int32_t slot) {
            auto &f = self(u);
            f.record("request_seat", slot);
            return f.seat_request_result;
        };
        t.request_swap = [](void *u, int32_t slot) {
            auto &f = self(u);
            f.record("request_swap", slot);
            return f.swap_request_result;
        };
        // name is taken as a 64-byte buffer and slot is optional. Nothing is written when
        // swap_from is empty.
        t.swap_request = [](void *u, char *name, int32_t *slot) {
            auto &f = self(u);
            f.record("swap_request");
            if (f.swap_from.empty())
                return 0;
            copy_text(f.swap_from, name, 64);
            if (slot)
                *slot = f.swap_from_slot;
            return 1;
        };
        // accept is recorded, but the pending request is cleared either way.
        t.answer_swap = [](void *u, int32_t accept) {
            auto &f = self(u);
            f.record("answer_swap", accept);
            f.swap_from.clear();
        };
        // swap_result is not changed by answer_swap; it only changes when the test sets it or
        // clear_swap_result runs.
        t.swap_result = [](void *u) {
            auto &f = self(u);
            f.record("swap_result");
            return f.swap_result;
        };
        t.clear_swap_result = [](void *u) {
            auto &f = self(u);
            f.record("clear_swap_result");
            f.swap_result = 0;
        };
        t.spectators_allowed = [](void *u) {
            auto &f = self(u);
            f.record("spectators_allowed");
            return f.spectators_allowed;
        };
        t.set_spectators_allowed = [](void *u, int32_t v) {
            auto &f = self(u);
            f.record("set_spectators_allowed", v);
            f.spectators_allowed = v;
        };
        t.spectators_enabled = [](void *u) {
            auto &f = self(u);
            f.record("spectators_enabled");
            return f.spectators_enabled;
        };
        t.spectator_seat_count = [](void *u) {
            auto &f = self(u);
            f.record("spectator_seat_count");
            return f.spectator_seats;
        };
        // r is recorded and the same scripted base is answered for any value.
        t.spectator_base = [](void *u, int32_t r) {
            auto &f = self(u);
            f.record("spectator_base", r);
            return f.spectator_base;
        };
        // Only records the choice; no getter reports it back.
        t.set_memory_card_choice = [](void *u, int32_t card, int32_t offer) {
            self(u).record("set_memory_card_choice", card, offer);
        };
        t.guest_memory_card_allowed = [](void *u) {
            auto &f = self(u);
            f.record("guest_memory_card_allowed");
            return f.guest_card_allowed;
        };
        t.set_guest_memory_card_allowed = [](void *u, int32_t v) {
            auto &f = self(u);
            f.record("set_guest_memory_card_allowed", v);
            f.guest_card_allowed = v;
        };
        // Sending only records the text; lobby_chat is not extended.
        t.lobby_chat_send = [](void *u, const char *text) {
            auto &f = self(u);
            f.record("lobby_chat_send", text);
            return f.chat_send_result;
        };
        t.lobby_chat_count = [](void *u) {
            auto &f = self(u);
            f.record("lobby_chat_count");
            return (int32_t)f.lobby_chat.size();
        };
        t.lobby_chat_line = [](void *u, uint32_t i, ChatLine *line) {
            auto &f = self(u);
            f.record("lobby_chat_line", i);
            return fill(f.lobby_chat, i, line);
        };
        t.host_may_spectate = [](void *u) {
            auto &f = self(u);
            f.record("host_may_spectate");
            return f.host_may_spectate;
        };
        t.online_player_count = [](void *u) {
            auto &f = self(u);
            f.record("online_player_count");
            return (int32_t)f.players.size();
        };
        t.online_player_at = [](void *u, uint32_t i, OnlinePlayer *p) {
            auto &f = self(u);
            f.record("online_player_at", i);
            return fill(f.players, i, p);
        };
        t.server_chat_send = [](void *u, const char *text) {
            auto &f = self(u);
            f.record("server_chat_send", text);
            return f.chat_send_result;
        };
        t.server_chat_count = [](void *u) {
            auto &f = self(u);
            f.record("server_chat_count");
            return (int32_t)f.server_chat.size();
        };
        t.server_chat_line = [](void *u, uint32_t i, ChatLine *line) {
            auto &f = self(u);
            f.record("server_chat_line", i);
            return fill(f.server_chat, i, line);
        };
        // The check is a case-sensitive exact comparison against rejected_names.
        t.name_rejected = [](void *u, const char *name) {
            auto &f = self(u);
            f.record("name_rejected", name);
            const std::string n = name ? name : "";
            return (int32_t)(std::find(f.rejected_names.begin(), f.rejected_names.end(), n) != f.rejected_names.end());
        };
        t.sign_in_offered = [](void *u) {
            auto &f = self(u);
            f.record("sign_in_offered");
            return f.sign_in_offered;
        };
        // A zero result moves the sign-in state to 1; any other result is returned with the state
        // unchanged.
        t.start_sign_in = [](void *u) {
            auto &f = self(u);
            f.record("start_sign_in");
            if (f.start_sign_in_result == 0)
                f.sign_in_state = 1;
            return f.start_sign_in_result;
        };
        t.sign_in_state = [](void *u) {
            auto &f = self(u);
            f.record("sign_in_state");
            return f.sign_in_state;
        };
        t.account_name = [](void *u) {
            auto &f = self(u);
            f.record("account_name");
            return text_or_null(f.account_name);
        };
        t.account_handle = [](void *u) {
            auto &f = self(u);
            f.record("account_handle");
            return text_or_null(f.account_handle);
        };
        t.sign_in_error = [](void *u) {
            auto &f = self(u);
            f.record("sign_in_error");
            return text_or_null(f.sign_in_error);
        };
        t.sign_out = [](void *u) {
            auto &f = self(u);
            f.record("sign_out");
            f.sign_in_state = 0;
        };
        // The name is stored only when set_account_name_result is 0; a null name is then stored as
        // empty.
        t.set_account_name = [](void *u, const char *name) {
            auto &f = self(u);
            f.record("set_account_name", name);
            if (f.set_account_name_result == 0)
                f.account_name = name ? name : "";
            return f.set_account_name_result;
        };
        // Only the first id and the count are logged, so ids after the first do not appear in
        // calls.
        t.report_message = [](void *u, const char *const *ids, int32_t count, const char *reason, const char *note) {
            auto &f = self(u);
            f.record("report_message", ids && count > 0 ? ids[0] : nullptr, count, reason, note);
            return f.report_result;
        };
        // A null list is stored as empty.
        t.set_blocked_accounts = [](void *u, const char *ids) {
            auto &f = self(u);
            f.record("set_blocked_accounts", ids);
            f.blocked_accounts = ids ? ids : "";
        };
        t.set_list_mode = [](void *u, int32_t mode) {
            auto &f = self(u);
            f.record("set_list_mode", mode);
            f.list_mode = mode;
        };
        t.automatch_offered = [](void *u) {
            auto &f = self(u);
            f.record("automatch_offered");
            return f.automatch_offered;
        };
        t.automatch_queue_count = [](void *u) {
            auto &f = self(u);
            f.record("automatch_queue_count");
            return (int32_t)f.queues.size();
        };
        t.automatch_queue_at = [](void *u, uint32_t i, AutomatchQueue *q) {
            auto &f = self(u);
            f.record("automatch_queue_at", i);
            return fill(f.queues, i, q);
        };
        // The queue id is recorded; a zero join_automatch_result moves automatch_state to 1.
        t.join_automatch = [](void *u, const char *id) {
            auto &f = self(u);
            f.record("join_automatch", id);
            if (f.join_automatch_result == 0)
                f.automatch_state = 1;
            return f.join_automatch_result;
        };
        t.leave_automatch = [](void *u) {
            auto &f = self(u);
            f.record("leave_automatch");
            f.automatch_state = 0;
        };
        t.automatch_state = [](void *u) {
            auto &f = self(u);
            f.record("automatch_state");
            return f.automatch_state;
        };
        t.automatch_seconds = [](void *u) {
            auto &f = self(u);
            f.record("automatch_seconds");
            return f.automatch_seconds;
        };
        t.automatch_waiting = [](void *u) {
            auto &f = self(u);
            f.record("automatch_waiting");
            return f.automatch_waiting;
        };
        // Copies offer only while offer_filled is set and o is not null.
        t.automatch_offer = [](void *u, AutomatchOffer *o) {
            auto &f = self(u);
            f.record("automatch_offer");
            if (!f.offer_filled || !o)
                return 0;
            *o = f.offer;
            return 1;
        };
        // Only records the answer; automatch_state and offer are unchanged.
        t.answer_automatch = [](void *u, int32_t accept) { self(u).record("answer_automatch", accept); };
        t.automatch_error = [](void *u) {
            auto &f = self(u);
            f.record("automatch_error");
            return text_or_null(f.automatch_error);
        };
        t.connection_type_count = [](void *u) {
            auto &f = self(u);
            f.record("connection_type_count");
            return (int32_t)f.connection_types.size();
        };
        // The return type is spelled out because the two return statements would otherwise deduce
        // different types. The label pointer points into connection_types and stays valid only
        // until that vector or its strings change.
        t.connection_type_at = [](void *u, uint32_t i, int32_t *id) -> const char * {
            auto &f = self(u);
            f.record("connection_type_at", i);
            if (i >= f.connection_types.size())
                return nullptr;
            if (id)
                *id = f.connection_types[i].first;
            return f.connection_types[i].second.c_str();
        };
        t.connection_type = [](void *u) {
            auto &f = self(u);
            f.record("connection_type");
            return f.connection_type;
        };
        t.set_connection_type = [](void *u, int32_t id) {
            auto &f = self(u);
            f.record("set_connection_type", id);
            f.connection_type = id;
        };
        // Both arguments are recorded, and room_max_for is answered for any of them.
        t.room_max_players_for = [](void *u, int32_t lan, int32_t players) {
            auto &f = self(u);
            f.record("room_max_players_for", lan, players);
            return f.room_max_for;
        };
        t.rollback_default_for = [](void *u, int32_t players) {
            auto &f = self(u);
            f.record("rollback_default_for", players);
            return f.rollback_default;
        };
        // The error text is copied first (only when non-empty), then the scripted result is
        // returned regardless of the record given.
        t.accept_launch_record = [](void *u, const char *record, char *error, int32_t capacity) {
            auto &f = self(u);
            f.record("accept_launch_record", record, capacity);
            copy_text(f.accept_record_error, error, capacity);
            return f.accept_record_result;
        };
        // Only recorded; r has no effect.
        t.browser_open_b = [](void *u, int32_t r) { self(u).record("browser_open_b", r); };
        // An empty relay_info answers 0 and leaves the buffer unwritten.
        t.match_relay_info = [](void *u, char *out, int32_t capacity) {
            auto &f = self(u);
            f.record("match_relay_info", capacity);
            return copy_text(f.relay_info, out, capacity);
        };
        t.set_local_ready = [](void *u, int32_t ready) {
            auto &f = self(u);
            f.record("set_local_ready", ready);
            f.local_ready = ready;
        };
        // r is recorded, and the same scripted value is answered for any r.
        t.uses_nat_traversal = [](void *u, int32_t r) {
            auto &f = self(u);
            f.record("uses_nat_traversal", r);
            return f.nat_traversal;
        };
        // Only recorded, like browser_open_b.
        t.browser_open_a = [](void *u, int32_t r) { self(u).record("browser_open_a", r); };
    }
};

}  // namespace testsupport
