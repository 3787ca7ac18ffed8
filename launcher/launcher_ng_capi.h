// The launcher's C interface: the record that describes a game to the launcher (filled by the host, or by
// another console's front end), the records its callbacks fill, and the netplay and mod provider tables.
// Every pointer may be null and means "absent"; every flag is an i32 where nonzero means yes; a null or
// empty text falls back to a built-in one. The descriptor, its lists and its tables must outlive the
// launcher run: the launcher model points into them.
// Threading: the launcher calls every callback on its main thread, except the job callbacks (disc prepare,
// rebuild, FMV, build tools, BIOS prepare), which run on the launcher's job worker and report only through
// the progress callback they are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "launcher/launcher_settings.h"

struct LauncherModel;

// A slot of a provider table that this build leaves to the provider's own description.
typedef void (*TirvoLauncherCSlot)();

// Progress of a running job: fraction in 0..1 (negative: unknown), text may be null. `job` is the opaque
// job pointer the callback was handed.
typedef void (*TirvoLauncherCProgressFn)(void *job, float fraction, const char *text);

// One disc of a disc set.
struct TirvoLauncherCDisc {
    int32_t disc_number;       // 0 or below: the entry's index + 1
    const char *label;         // may be null or empty
    const char *default_path;  // may be null or empty
};

// What the disc-inspect hook reports about a disc image.
struct TirvoLauncherCDiscCheck {
    char serial[16];
    char region[8];
    int32_t iso_header_ok;
    int32_t verdict;           // 0 not recognised, 1 verified, 2 verified with warnings, 3 failed
    int32_t track_count;
    int32_t tracks_ok;         // the track layout suits netplay
    char netplay_id[65];       // netplay needs it non-empty
    char tracks_note[160];     // why the tracks do not suit netplay
    int32_t sbi_state;         // 0 not applicable, 1 missing, 2 present
};

// What a memory-card inspect hook reports: the card is formatted, and which of its 15 blocks are in use.
struct TirvoLauncherCMemcardInfo {
    int32_t formatted;
    uint8_t block_used[15];
};

// What a BIOS check or probe hook reports (cleared before each call).
struct BiosCheck {
    int32_t usable;            // a usable BIOS for this build
    int32_t aux_flag;          // kept by the model; nothing reads it
    char message[160];         // status text for the player, may be empty
    int32_t needs_rebuild;     // valid, but must be compiled into the build first
    int32_t built_in;          // the build provides a BIOS; no file is needed
};

// A transfer-pak cartridge as the front end's inspector describes it; the launcher only stores and shows it.
struct TpakInfo {
    char title[64];
    char save_summary[128];
    char id[32];
    int32_t icon_kind;         // 1..4
};

// ---- the descriptor's callbacks (their contracts are given where the descriptor holds them) ----
typedef void (*TirvoLauncherCQualityApplyFn)(int32_t preset, LauncherSettings *settings);
typedef int32_t (*TirvoLauncherCQualityDetectFn)(const LauncherModel *model);
typedef void (*TirvoLauncherCNetplayViewsFn)(int32_t active);
typedef void (*TirvoLauncherCPersistRomFn)(void *user, const char *game_path, const char *bios_path);
typedef void (*TirvoLauncherCPersistDiscsFn)(void *user, const char *const *disc_paths, int32_t count,
                                             const char *bios_path);
typedef int32_t (*TirvoLauncherCDiscInspectFn)(const char *disc_path, TirvoLauncherCDiscCheck *check);
typedef int32_t (*TirvoLauncherCSbiPairFn)(const char *disc_path, const char *sbi_path, char *out_path,
                                           int32_t out_capacity, char *message, int32_t message_capacity);
typedef int32_t (*TirvoLauncherCMemcardInspectFn)(const char *card_path, TirvoLauncherCMemcardInfo *info);
typedef int32_t (*TirvoLauncherCTpakInspectFn)(const char *cartridge_path, const char *save_path, TpakInfo *info);
typedef int32_t (*TirvoLauncherCBiosProbeFn)(const char *bios_path, BiosCheck *check);
typedef int32_t (*TirvoLauncherCBiosCheckFn)(void *user, const char *bios_path, const char *game_path,
                                             BiosCheck *check);
typedef int32_t (*TirvoLauncherCBiosPrepareFn)(const char *bios_path, char *message, int32_t message_capacity,
                                               TirvoLauncherCProgressFn progress, void *job);
// A disc-prepare job without progress reports.
typedef int32_t (*TirvoLauncherCPrepareFn)(const char *input_path, char *out_path, int32_t out_capacity,
                                           char *message, int32_t message_capacity);
// A job on a game or disc path with progress reports: disc prepare, rebuild, FMV optimise and timing.
typedef int32_t (*TirvoLauncherCJobFn)(const char *input_path, char *out_path, int32_t out_capacity, char *message,
                                       int32_t message_capacity, TirvoLauncherCProgressFn progress, void *job);
typedef int32_t (*TirvoLauncherCToolchainReadyFn)();
typedef void (*TirvoLauncherCToolchainStatusFn)(char *note, int32_t capacity);
typedef int32_t (*TirvoLauncherCToolchainVersionFn)(char *installed, char *offered);
typedef int32_t (*TirvoLauncherCToolchainFn)(int32_t mode, const char *zip_path, char *message,
                                             int32_t message_capacity, TirvoLauncherCProgressFn progress, void *job);

// ---- the netplay provider's records: fixed layouts that cross the table; the launcher clears each to zero
// before a call that fills it; texts are NUL-terminated within their arrays, integers 32-bit ----

// One entry of the lobby list.
struct LobbyRow {
    char id[40];               // join target; "lan:host:port" marks a LAN / Direct IP room
    char name[160];            // empty: "Unnamed lobby"
    int32_t players;
    int32_t max_players;
    int32_t locked;            // a password is needed
    int32_t latency_ms;        // below 0: unknown
    int32_t kind;              // 1: two linked consoles
    char country[4];           // the host's country code
    int32_t spectators_enabled;
    int32_t spectator_max;
    int32_t spectators;
    int32_t latency_estimated;  // latency_ms is an estimate
};

// One member or free seat of the current room.
struct LobbySeat {
    int32_t slot;              // 0-based; spectator seats count from the table's spectator base
    char name[64];             // empty: a free seat
    char account_id[40];       // empty for signed-out players; the moderation list's key
    int32_t ready;             // has selected a verified copy of the game
    int32_t is_host;
    int32_t latency_ms;        // below 0: unknown
    int32_t is_self;
    int32_t bios_reported;     // the three BIOS facts of the disc console
    int32_t has_bios_dump;
    int32_t uses_openbios;
    int32_t is_spectator;
    int32_t card_capable;      // can bring a memory card
    int32_t has_card;          // a card is on in its slot 1
    int32_t card_offered;
    char country[4];
    int32_t mods_aware;        // reports whether its mods are ready
    int32_t missing_mods;
    int32_t missing_files;
    char needed_files[256];    // ';'-separated "package/feature" ids whose files are still to be chosen
};

// One line of room or server chat.
struct ChatLine {
    char sender[64];
    char message_id[40];
    char sender_account[40];
    char text[256];
    int32_t is_self;
    int32_t is_system;         // a server notice without a sender
    uint32_t sequence;         // changes when a new line arrives
};

// One player on the lobby server for this game.
struct OnlinePlayer {
    char name[64];
    char account_id[40];
    char country[4];
    char lobby_name[64];       // the room the player is in or hosts
    int32_t in_lobby;
    int32_t hosting;
    int32_t is_self;
};

// One mod the current room uses. It opens with the package's id as the mod provider's resource calls take
// it, so the record itself can be handed to them as the package id.
struct LobbyMod {
    char package_id[96];
    char version[32];
    int32_t active;            // the room uses the mod
    char feature_ids[192];     // ','-separated ids of the features whose files the room needs
};

// One automatch queue.
struct AutomatchQueue {
    char id[48];               // what join_automatch takes
    char label[64];            // empty: the id is shown
    char description[128];
    char release[52];
};

// The match the automatch queue offers.
struct AutomatchOffer {
    char name[64];             // empty: "Opponent"
    char handle[64];
    char country[4];
    char queue[64];
    int32_t latency_ms;        // below 0: unknown
    int32_t seconds_left;
};

static_assert(sizeof(LobbyRow) == 240);
static_assert(offsetof(LobbyRow, players) == 200);
static_assert(offsetof(LobbyRow, country) == 220);
static_assert(offsetof(LobbyRow, latency_estimated) == 236);
static_assert(sizeof(LobbySeat) == 424);
static_assert(offsetof(LobbySeat, account_id) == 68);
static_assert(offsetof(LobbySeat, country) == 152);
static_assert(offsetof(LobbySeat, needed_files) == 168);
static_assert(sizeof(ChatLine) == 412);
static_assert(offsetof(ChatLine, text) == 144);
static_assert(offsetof(ChatLine, sequence) == 408);
static_assert(sizeof(OnlinePlayer) == 184);
static_assert(offsetof(OnlinePlayer, lobby_name) == 108);
static_assert(offsetof(OnlinePlayer, in_lobby) == 172);
static_assert(sizeof(LobbyMod) == 324);
static_assert(offsetof(LobbyMod, active) == 128);
static_assert(offsetof(LobbyMod, feature_ids) == 132);
static_assert(sizeof(AutomatchQueue) == 292);
static_assert(offsetof(AutomatchQueue, release) == 240);
static_assert(sizeof(AutomatchOffer) == 204);
static_assert(offsetof(AutomatchOffer, latency_ms) == 196);

// The netplay provider's table: `user` and then 124 slots, each at its fixed place (slot n at byte 8 * n).
// `user` is passed back as the first argument of every slot. Every slot may be null: the feature it serves
// is then absent (a getter counts as 0, false or an empty text; an action is skipped), and the launcher
// uses the table only through launcher_model_netplay_table (netplay on and a table present). Bool results
// are int32 where nonzero means yes; a returned text may be null (same as empty) and stays valid only until
// the provider's next call; out-records are zeroed by the launcher and the provider returns nonzero when it
// filled one. Slots the launcher never calls keep their places; their meaning is the provider's own.
// Every slot is called on the launcher's main thread.
struct TirvoLauncherCNetplayCallbacks {
    void *user;
    // 1: the lobby server in use.
    const char *(*lobby_server)(void *user);
    // 2: use this lobby server from now on.
    void (*set_lobby_server)(void *user, const char *url);
    // 3: start connecting; called only when neither connected nor connecting.
    void (*connect)(void *user);
    // 4: connected to the lobby server.
    int32_t (*is_connected)(void *user);
    // 5: time for the provider; once per frame at the top of every netplay view.
    void (*pump)(void *user);
    // 6: the player's display name in the lobby.
    void (*set_player_name)(void *user, const char *name);
    // 7: the name the provider holds for this player.
    const char *(*player_name)(void *user);
    // 8: asks for a fresh lobby list.
    void (*refresh_lobbies)(void *user);
    // 9, 10: the lobby list.
    int32_t (*lobby_count)(void *user);
    int32_t (*lobby_at)(void *user, uint32_t index, LobbyRow *row);
    // 11, 12: a local and the public address, written into text (capacity bytes with the terminator).
    int32_t (*lan_address)(void *user, char *text, int32_t capacity);
    int32_t (*public_address)(void *user, char *text, int32_t capacity);
    // 13: creates a lobby. endpoint is "host:port" in a 96-byte buffer that the provider may rewrite with
    // the endpoint it really uses. 0 created, -4 the port is in use, anything else failed.
    int32_t (*host_lobby)(void *user, const char *name, char *endpoint, const char *password,
                          const LauncherSettings *settings, int32_t lan_only, int32_t max_players);
    // 14: joins the row's lobby from the local UDP bind endpoint ("0.0.0.0:port"). 0 joined, -2 wrong
    // password, -3 no LAN / Direct IP lobby answered at that address, anything else failed.
    int32_t (*join_lobby)(void *user, const LobbyRow *row, const char *password, const char *bind_endpoint);
    // 15: leaves the current room (always given 0).
    void (*leave_lobby)(void *user, int32_t reserved);
    // 16: the player is in a room.
    int32_t (*in_lobby)(void *user);
    // 17: the player hosts the current room.
    int32_t (*is_host)(void *user);
    // 18, 19: the room's members and free seats, spectators included.
    int32_t (*seat_count)(void *user);
    int32_t (*seat_at)(void *user, uint32_t index, LobbySeat *seat);
    // 20: the host moves a member; nonzero: failed.
    int32_t (*move_member)(void *user, int32_t from_slot, int32_t to_slot);
    TirvoLauncherCSlot reserved_21_22[2];
    // 23: right before start_match: 1, or 0 when start_option_check answers nonzero.
    void (*set_start_option)(void *user, int32_t flag);
    // 24: the host starts the match; 0 started.
    int32_t (*start_match)(void *user, const LauncherSettings *settings);
    // 25: a match is ready to hand over to the game.
    int32_t (*launch_ready)(void *user);
    // 26: the launcher has taken the session record (or refused it).
    void (*commit_launch)(void *user);
    // 27: fills the session record of the match to start.
    int32_t (*fetch_session)(void *user, NetplaySession *session);
    // 28: local address index (0..7) into 128 bytes: the address in bytes 0..63, its label in 64..127.
    int32_t (*local_address_at)(void *user, uint32_t index, char *entry);
    // 29: the host removes a member.
    void (*kick)(void *user, int32_t slot);
    // 30: the latest lobby error code; 31: the launcher has shown it.
    const char *(*last_error)(void *user);
    void (*clear_error)(void *user);
    // 32, 33: the committed input delay in frames.
    int32_t (*input_delay)(void *user);
    void (*set_input_delay)(void *user, int32_t frames);
    // 34: read for online rooms; its meaning is the provider's.
    int32_t (*room_flag_a)(void *user);
    TirvoLauncherCSlot reserved_35;
    // 36: seats of the current room; answers of 2 or more are used (at most 8).
    int32_t (*room_max_players)(void *user);
    // 37: read for online rooms; its meaning is the provider's.
    int32_t (*room_flag_b)(void *user);
    TirvoLauncherCSlot reserved_38;
    // 39, 40: the room runs rollback (zero: delay-sync).
    int32_t (*rollback_enabled)(void *user);
    void (*set_rollback_enabled)(void *user, int32_t enabled);
    // 41, 42: the rollback prediction window in frames.
    int32_t (*input_prediction)(void *user);
    void (*set_input_prediction)(void *user, int32_t frames);
    // 43, 44: the host enforces analog sticks on multitap seats.
    int32_t (*multitap_analog)(void *user);
    void (*set_multitap_analog)(void *user, int32_t enabled);
    // 45: a connection attempt is in progress.
    int32_t (*is_connecting)(void *user);
    TirvoLauncherCSlot reserved_46_52[7];
    // 53: the server offers two-console link lobbies; 54, 55: the lobby kind (0 standard, 1 linked).
    int32_t (*link_lobby_supported)(void *user);
    int32_t (*lobby_kind)(void *user);
    void (*set_lobby_kind)(void *user, int32_t kind);
    TirvoLauncherCSlot reserved_56;
    // 57, 58: the mods the current room uses.
    int32_t (*lobby_mod_count)(void *user);
    int32_t (*lobby_mod_at)(void *user, int32_t index, LobbyMod *mod);
    // 59: asked (with 1) before set_start_option; see slot 23.
    int32_t (*start_option_check)(void *user, int32_t option);
    TirvoLauncherCSlot reserved_60_63[4];
    // 64: a guest asks for an empty seat; 65: asks its occupant to swap. Nonzero: refused or failed.
    int32_t (*request_seat)(void *user, int32_t slot);
    int32_t (*request_swap)(void *user, int32_t slot);
    // 66: another player asks this one to swap: its name (64 bytes) and slot (-1 unknown) are filled.
    int32_t (*swap_request)(void *user, char *name, int32_t *slot);
    // 67: the answer to that request.
    void (*answer_swap)(void *user, int32_t accept);
    // 68: this player's own swap request: 1 waiting, -1 refused, 2 done; 69 forgets it.
    int32_t (*swap_result)(void *user);
    void (*clear_swap_result)(void *user);
    // 70, 71: the host setting for a new room.
    int32_t (*spectators_allowed)(void *user);
    void (*set_spectators_allowed)(void *user, int32_t allowed);
    // 72: the current room has a spectator table; 73: its seats (at most 4 are shown).
    int32_t (*spectators_enabled)(void *user);
    int32_t (*spectator_seat_count)(void *user);
    TirvoLauncherCSlot reserved_74_75[2];
    // 76: the slot of the first spectator seat (always given 0); below 1: no spectator table.
    int32_t (*spectator_base)(void *user, int32_t reserved);
    // 77: this player's memory card in rooms of the disc console (offer -1 keep, 0 withdraw, 1 offer).
    void (*set_memory_card_choice)(void *user, int32_t local_card, int32_t offer);
    // 78, 79: the host lets guests bring their memory cards.
    int32_t (*guest_memory_card_allowed)(void *user);
    void (*set_guest_memory_card_allowed)(void *user, int32_t allowed);
    // 80..82: room chat; send answers nonzero when the line was not sent.
    int32_t (*lobby_chat_send)(void *user, const char *text);
    int32_t (*lobby_chat_count)(void *user);
    int32_t (*lobby_chat_line)(void *user, uint32_t index, ChatLine *line);
    // 83: the room can run with the host among the spectators.
    int32_t (*host_may_spectate)(void *user);
    // 84, 85: players on the lobby server for this game.
    int32_t (*online_player_count)(void *user);
    int32_t (*online_player_at)(void *user, uint32_t index, OnlinePlayer *player);
    // 86..88: server chat; send answers nonzero when the line was not sent.
    int32_t (*server_chat_send)(void *user, const char *text);
    int32_t (*server_chat_count)(void *user);
    int32_t (*server_chat_line)(void *user, uint32_t index, ChatLine *line);
    // 89: the server rejects this lobby or display name.
    int32_t (*name_rejected)(void *user, const char *name);
    // 90..96: account sign-in. start answers nonzero when it could not start; state 0 signed out, 1 waiting
    // for the browser, 2 signed in, 3 failed.
    int32_t (*sign_in_offered)(void *user);
    int32_t (*start_sign_in)(void *user);
    int32_t (*sign_in_state)(void *user);
    const char *(*account_name)(void *user);
    const char *(*account_handle)(void *user);
    const char *(*sign_in_error)(void *user);
    void (*sign_out)(void *user);
    // 97: renames the account; nonzero: rejected.
    int32_t (*set_account_name)(void *user, const char *name);
    // 98: reports chat messages (count is 1) with a reason key and a note; nonzero: not sent.
    int32_t (*report_message)(void *user, const char *const *message_ids, int32_t count, const char *reason_key,
                              const char *note);
    // 99: the ';'-joined blocked account ids, so the matchmaker does not pair the player with them.
    void (*set_blocked_accounts)(void *user, const char *ids);
    // 100: 1 LAN / Direct IP browsing, 2 online.
    void (*set_list_mode)(void *user, int32_t mode);
    // 101..111: automatch. join answers nonzero on failure (an empty id: the default queue); state 0 idle,
    // 1 queued, 2 a match is offered to this player, 3 waiting for the opponent to accept.
    int32_t (*automatch_offered)(void *user);
    int32_t (*automatch_queue_count)(void *user);
    int32_t (*automatch_queue_at)(void *user, uint32_t index, AutomatchQueue *queue);
    int32_t (*join_automatch)(void *user, const char *queue_id);
    void (*leave_automatch)(void *user);
    int32_t (*automatch_state)(void *user);
    int32_t (*automatch_seconds)(void *user);
    int32_t (*automatch_waiting)(void *user);
    int32_t (*automatch_offer)(void *user, AutomatchOffer *offer);
    void (*answer_automatch)(void *user, int32_t accept);
    const char *(*automatch_error)(void *user);
    // 112..115: connection types: a label and its id per index, and the selected id.
    int32_t (*connection_type_count)(void *user);
    const char *(*connection_type_at)(void *user, uint32_t index, int32_t *id);
    int32_t (*connection_type)(void *user);
    void (*set_connection_type)(void *user, int32_t id);
    // 116: the room size the provider allows; answers of 2 or more are used (at most 8). game_players is the
    // descriptor's player count as given.
    int32_t (*room_max_players_for)(void *user, int32_t lan, int32_t game_players);
    // 117: the rollback default for a room of that size: below 0 unknown, 0 off, otherwise on.
    int32_t (*rollback_default_for)(void *user, int32_t players);
    // 118: 0 when the launch record (its text) is accepted; otherwise a refusal, with the reason written into
    // error (capacity bytes, may be left empty).
    int32_t (*accept_launch_record)(void *user, const char *record, char *error, int32_t capacity);
    TirvoLauncherCSlot reserved_119;
    // 120: the browser's first visit, after the network settings file was read (always given 1).
    void (*browser_open_b)(void *user, int32_t reserved);
    // 121: a description of the match relay into text (capacity bytes).
    int32_t (*match_relay_info)(void *user, char *text, int32_t capacity);
    // 122: every frame in a room: whether this player can launch the game.
    void (*set_local_ready)(void *user, int32_t ready);
    // 123: the provider connects through NAT traversal (always given 0); picks the relay error's wording.
    int32_t (*uses_nat_traversal)(void *user, int32_t reserved);
    // 124: called just before browser_open_b (always given 1).
    void (*browser_open_a)(void *user, int32_t reserved);
};
// Slot n sits at byte 8 * n.
#define TIRVO_NETPLAY_SLOT_AT(member, n) \
    static_assert(offsetof(TirvoLauncherCNetplayCallbacks, member) == 8 * (n), #member)
TIRVO_NETPLAY_SLOT_AT(user, 0);
TIRVO_NETPLAY_SLOT_AT(lobby_server, 1);
TIRVO_NETPLAY_SLOT_AT(player_name, 7);
TIRVO_NETPLAY_SLOT_AT(lobby_at, 10);
TIRVO_NETPLAY_SLOT_AT(host_lobby, 13);
TIRVO_NETPLAY_SLOT_AT(in_lobby, 16);
TIRVO_NETPLAY_SLOT_AT(move_member, 20);
TIRVO_NETPLAY_SLOT_AT(set_start_option, 23);
TIRVO_NETPLAY_SLOT_AT(commit_launch, 26);
TIRVO_NETPLAY_SLOT_AT(fetch_session, 27);
TIRVO_NETPLAY_SLOT_AT(last_error, 30);
TIRVO_NETPLAY_SLOT_AT(input_delay, 32);
TIRVO_NETPLAY_SLOT_AT(room_max_players, 36);
TIRVO_NETPLAY_SLOT_AT(rollback_enabled, 39);
TIRVO_NETPLAY_SLOT_AT(is_connecting, 45);
TIRVO_NETPLAY_SLOT_AT(link_lobby_supported, 53);
TIRVO_NETPLAY_SLOT_AT(lobby_mod_count, 57);
TIRVO_NETPLAY_SLOT_AT(request_seat, 64);
TIRVO_NETPLAY_SLOT_AT(spectator_base, 76);
TIRVO_NETPLAY_SLOT_AT(lobby_chat_send, 80);
TIRVO_NETPLAY_SLOT_AT(name_rejected, 89);
TIRVO_NETPLAY_SLOT_AT(set_blocked_accounts, 99);
TIRVO_NETPLAY_SLOT_AT(automatch_error, 111);
TIRVO_NETPLAY_SLOT_AT(room_max_players_for, 116);
TIRVO_NETPLAY_SLOT_AT(rollback_default_for, 117);
TIRVO_NETPLAY_SLOT_AT(accept_launch_record, 118);
TIRVO_NETPLAY_SLOT_AT(browser_open_b, 120);
TIRVO_NETPLAY_SLOT_AT(uses_nat_traversal, 123);
TIRVO_NETPLAY_SLOT_AT(browser_open_a, 124);
#undef TIRVO_NETPLAY_SLOT_AT
static_assert(sizeof(TirvoLauncherCNetplayCallbacks) == 125 * 8, "user and 124 slots");

// ---- the mod provider's records: buffers the launcher owns and clears to zero before each call; every
// text is a NUL-terminated string within its array ----

// A link that may occur in an author text: the name to find there and its address. A link with an empty
// name or address is ignored.
struct TirvoLauncherCModAuthorLink {
    char name[64];
    char url[256];
};

// One installed package.
struct TirvoLauncherCModPackage {
    char id[96];
    char version[32];          // the active version
    char name[128];
    char author[96];
    TirvoLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;  // 0..8
    char description[512];
    char license[32];
    char source_label[160];    // empty: "Project page"
    char source_url[256];
    char warning[256];         // shown when has_warning is set
    int32_t enabled;
    int32_t option_count;
    int32_t removable;
    int32_t has_warning;
};

// One feature of a package.
struct TirvoLauncherCModFeature {
    char id[96];               // unique within its package
    char package_id[96];
    char package_version[32];
    char package_name[128];    // empty: package_id is shown
    char name[128];
    char author[96];
    TirvoLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;  // 0..8
    char description[512];
    char source_label[128];
    char source_url[256];
    char group[96];            // empty: "General"
    char warning[256];
    int32_t enabled;
    int32_t option_count;
    int32_t has_warning;
    int32_t camera_controls;   // the feature adds live camera input
    int32_t hidden;
    int32_t stage;             // 0 normal, 1 experimental, 2 developer
};

// An option of a package or of a feature. A boolean is on when value is exactly "true".
struct TirvoLauncherCModOption {
    char key[96];
    char label[128];
    char description[512];
    char group[96];
    char value[256];
    int32_t kind;              // 0 boolean, 1 choice, 2 integer, 3 text; others are edited as integers
    int64_t min;               // also the value used when value does not parse
    int64_t max;
    int64_t step;              // below 1 acts as 1
    int32_t choice_count;
    int32_t read_only;
};

// One choice of a choice option: what is stored and what is listed (empty: the value).
struct TirvoLauncherCModChoice {
    char value[128];
    char label[128];
};

// One installed version of a package.
struct TirvoLauncherCModVersion {
    char version[32];
    int32_t current;           // the active version
    int32_t reserved;
};

// A file or folder a feature needs.
struct TirvoLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];           // empty: none chosen
    char status[256];          // empty: "Not selected"
    char patterns[128];        // comma-separated picker patterns
    char filter_label[128];
    int32_t required;
    int32_t ready;             // the provider accepts path
    char kind[64];             // "directory" or "folder": a folder picker; else a file picker
};

// A validation finding of a feature, or a package file that could not be loaded.
struct TirvoLauncherCModDiagnostic {
    int32_t severity;          // 2: a warning
    char subject[192];
    char message[512];
    char related_package[96];
    char related_feature[96];
};

static_assert(sizeof(TirvoLauncherCModAuthorLink) == 320);
static_assert(sizeof(TirvoLauncherCModPackage) == 4148);
static_assert(sizeof(TirvoLauncherCModFeature) == 4412);
static_assert(sizeof(TirvoLauncherCModOption) == 1128);
static_assert(offsetof(TirvoLauncherCModOption, min) == 1096);
static_assert(sizeof(TirvoLauncherCModChoice) == 256);
static_assert(sizeof(TirvoLauncherCModVersion) == 40);
static_assert(sizeof(TirvoLauncherCModResource) == 2344);
static_assert(sizeof(TirvoLauncherCModDiagnostic) == 900);

// The mod provider's table: `user` first, passed back as the first argument of every function member.
// Every member may be null: a null table hides the mods pages, a null member the control that needs it.
// Ids, keys, versions, values and paths are NUL-terminated (paths UTF-8); indexes run from 0 to one less
// than the matching count. Every member is called on the launcher's main thread, except commit and, after
// a failed commit, last_error, which the launch-time commit job calls on its own thread while the main
// thread calls nothing of the table.
struct TirvoLauncherCModCallbacks {
    void *user;
    int32_t (*package_count)(void *user);
    // Fills package index; nonzero when filled (so for every *_at member).
    int32_t (*package_at)(void *user, int32_t index, TirvoLauncherCModPackage *out);
    int32_t (*option_at)(void *user, const char *package_id, int32_t index, TirvoLauncherCModOption *out);
    int32_t (*option_choice_at)(void *user, const char *package_id, const char *option_key, int32_t index,
                                TirvoLauncherCModChoice *out);
    int32_t (*version_count)(void *user, const char *package_id);
    int32_t (*version_at)(void *user, const char *package_id, int32_t index, TirvoLauncherCModVersion *out);
    // The changing members return nonzero when done; on 0 last_error may say why.
    int32_t (*install_package)(void *user, const char *path);
    int32_t (*remove_package)(void *user, const char *package_id, const char *version);
    int32_t (*set_package_enabled)(void *user, const char *package_id, int32_t enabled);
    int32_t (*select_version)(void *user, const char *package_id, const char *version);
    int32_t (*set_option)(void *user, const char *package_id, const char *option_key, const char *value);
    // Applies the enabled mods for this ROM before the game starts; nonzero when the game may start.
    int32_t (*commit)(void *user, const char *rom_path);
    // The text of the last failure; may be null or empty.
    const char *(*last_error)(void *user);
    int32_t (*feature_count)(void *user);
    int32_t (*feature_at)(void *user, int32_t index, TirvoLauncherCModFeature *out);
    int32_t (*feature_option_at)(void *user, const char *package_id, const char *feature_id, int32_t index,
                                 TirvoLauncherCModOption *out);
    int32_t (*feature_option_choice_at)(void *user, const char *package_id, const char *feature_id,
                                        const char *option_key, int32_t index, TirvoLauncherCModChoice *out);
    int32_t (*set_feature_enabled)(void *user, const char *package_id, const char *feature_id, int32_t enabled);
    int32_t (*set_feature_option)(void *user, const char *package_id, const char *feature_id,
                                  const char *option_key, const char *value);
    int32_t (*validation_count)(void *user, const char *package_id, const char *feature_id);
    int32_t (*validation_at)(void *user, const char *package_id, const char *feature_id, int32_t index,
                             TirvoLauncherCModDiagnostic *out);
    const char *install_extension;  // package file extension with its dot; null or empty: ".brevix"
    const char *install_label;      // picker filter text; null or empty: the built-in one
    // Brings the installed mods into the state a netplay match needs for this ROM (an empty text when none
    // is known); nonzero when done.
    int32_t (*prepare_match)(void *user, const char *rom_path);
    int32_t (*resource_count)(void *user, const char *package_id, const char *feature_id);
    int32_t (*resource_at)(void *user, const char *package_id, const char *feature_id, int32_t index,
                           TirvoLauncherCModResource *out);
    // Stores and verifies a resource's path; an empty path clears it.
    int32_t (*set_resource)(void *user, const char *package_id, const char *feature_id, const char *resource_id,
                            const char *path);
    int32_t (*failed_package_count)(void *user);
    int32_t (*failed_package_at)(void *user, int32_t index, TirvoLauncherCModDiagnostic *out);
    int32_t conceal_hidden;         // nonzero: hidden features are never shown
    int32_t async_prepare;          // nonzero: launch preparation asks check and commits on a thread
    // 1: the mods are ready for this ROM; 0: a commit is needed; anything else: a failure (see last_error).
    int32_t (*check)(void *user, const char *rom_path);
    // Changes whenever the installed mods or their settings change; only compared for equality.
    uint64_t (*revision)(void *user);
};
static_assert(offsetof(TirvoLauncherCModCallbacks, user) == 0);
static_assert(offsetof(TirvoLauncherCModCallbacks, commit) == 12 * 8);
static_assert(offsetof(TirvoLauncherCModCallbacks, install_extension) == 22 * 8);
static_assert(offsetof(TirvoLauncherCModCallbacks, prepare_match) == 192);
static_assert(offsetof(TirvoLauncherCModCallbacks, conceal_hidden) == 240);
static_assert(offsetof(TirvoLauncherCModCallbacks, async_prepare) == 244);
static_assert(offsetof(TirvoLauncherCModCallbacks, check) == 248);
static_assert(sizeof(TirvoLauncherCModCallbacks) == 264, "user, 31 pointer members and two 32-bit flags");

// The game as the launcher sees it. Grouped by role; the comments give what the launcher does with each.
struct TirvoLauncherCDescriptor {
    // ---- identity ----
    const char *title;           // null: "Unknown Game"
    const char *subtitle;        // its first 7 characters also serve as the default disc region
    const char *system_label;    // picks the console profile ("SUPER NINTENDO", "PLAYSTATION", ...)
    const char *console_code;    // picks the colour theme ("SNES", "PSX", "GBA", ...)
    const char *media_word;      // null: "ROM"
    const char *icon_path;       // window icon
    const char *sidecar_name;    // file that remembers the verified game; null: "rom.cfg"

    // ---- expected ROM digests ----
    uint32_t expected_crc32;
    int32_t crc32_expected;              // nonzero: expected_crc32 is given
    const uint8_t (*expected_sha256)[32];
    uint64_t sha256_count;
    const char *const *expected_sha1;    // 40 hexadecimal digits each, either case
    uint64_t sha1_count;

    // ---- players, files, run state ----
    int32_t player_count;        // 0 means 2
    const char *config_path;     // null or empty: "config.ini"
    const char *keybinds_path;   // the console's binding file; null or empty: its default name
    int32_t game_running;        // the launcher opens over a running game: config.ini is not read
    int32_t in_game_launcher;    // the game can open the launcher again (its key defaults to Ctrl+L)
    int32_t state_menu_keys;     // the game's default keys put the save-state browser and rewind on F7/F8
    // Nothing the player changes will be kept (no folder can be written, or another copy of the program
    // holds the one chosen): the dashboard says so above its cards, with this sentence (which folders were
    // tried, or which folder another copy holds); null or empty: files are kept as usual.
    const char *storage_warning;
    // The warning's headline; null or empty: "Nothing will be saved: no folder can be written."
    const char *storage_headline;
    // The settings file is there but cannot be read, so the run plays on the default settings and leaves
    // it as it is: the dashboard says so above its cards with this headline and sentence (the file, why,
    // what to do); null or empty: the file was read, or there is none.
    const char *config_headline;
    const char *config_warning;
    // A save the player keeps is there but cannot be read, or a file the run writes cannot be replaced (and
    // whose it is): the dashboard says so above its cards with this headline and these sentences (each
    // file, why, what the run does, what helps); null or empty: nothing of the kind was found.
    const char *files_headline;
    const char *files_warning;

    // ---- offered options (each gates its setting and its rows) ----
    int32_t widescreen_offered;
    int32_t msu1_offered;
    int32_t solar_offered;
    int32_t integer_scale_offered;
    int32_t hdpack_offered;
    int32_t zapper_offered;          // the light gun
    int32_t mouse_offered;
    int32_t gyro_offered;
    int32_t scaling_filter_offered;  // sharp-fractional scaling
    int32_t affine_offered;          // affine background smoothing
    int32_t frame_blend_offered;
    int32_t run_ahead_offered;
    int32_t shader_offered;
    int32_t display_aspect_offered;  // the aspect choice (the settings bridge keeps DisplayAspect only then)
    int32_t player_sources_offered;  // per-player input sources
    int32_t pad_modes_offered;       // pad-mode choice
    int32_t analog_offered;          // analog pad mode (else every player uses fixed_pad_mode)
    int32_t tpak_offered;
    int32_t window_size_offered;
    int32_t renderer_offered;
    int32_t internal_resolution_offered;
    int32_t dynamic_resolution_offered;  // the renderer can step its resolution down under load
    int32_t render_pipeline_offered;
    int32_t antialiasing_offered;
    int32_t texture_filter_offered;
    int32_t fmv_filter_offered;
    int32_t screen_kind_offered;
    int32_t scanlines_offered;
    int32_t frame_interp_offered;
    int32_t spu_hq_offered;
    int32_t skip_fmv_offered;
    int32_t perspective_offered;
    int32_t audio_device_offered;
    int32_t rewind_offered;
    int32_t vsync_offered;
    int32_t bios_offered;
    int32_t deadzone_offered;
    int32_t identity_offered;
    const char *identity_note;       // a note under the online name field; may be null
    int32_t adaptive_offered;
    int32_t virtual_stylus_offered;
    int32_t rom_patch_offered;
    int32_t setup_offered;           // the first-run setup wizard
    int32_t toolchain_offered;       // the wizard's build-tools step
    int32_t fixed_pad_mode;          // 0..2
    int32_t uses_bios;               // the game needs a BIOS
    int32_t settings_bindings;       // bindings live in the settings block, not in binding files
    int32_t bindings_hidden;         // the controller page shows no binding list

    // ---- lists (each with its count; a list is used only when present with a count above 0) ----
    uint32_t aspect_mask;            // built-in aspects offered when there is no aspect list (bit 1 16:9, bit 2 21:9)
    const char *const *aspect_labels;
    int32_t aspect_count;
    const char *aspect_title;        // the aspect row's label
    const char *aspect_note;
    int32_t aspect_experimental;     // the aspect row carries an "EXPERIMENTAL" tag
    const char *const *display_layouts;
    int32_t display_layout_count;
    const char *const *language_labels;
    int32_t language_count;
    const char *const *renderer_labels;
    const char *const *renderer_ids;
    int32_t renderer_count;
    const char *renderer_note;
    const char *const *resolution_labels;
    const int32_t *resolution_values;
    int32_t resolution_count;
    const char *resolution_note;
    const char *const *texture_filter_labels;
    const int32_t *texture_filter_values;
    int32_t texture_filter_count;
    const char *const *rom_patterns;  // game-file patterns ("*.sfc"); none: the profile's
    int32_t rom_pattern_count;
    const char *rom_filter_label;
    const char *const *bios_patterns;
    const char *const *bios_pattern_labels;
    int32_t bios_pattern_count;
    const char *const *lobby_list;
    int32_t lobby_count;
    const char *const *audio_devices;
    int32_t audio_device_count;

    // ---- graphics quality presets ----
    uint32_t quality_mask;           // bits 0..3: presets 1..4 offered
    int32_t quality_detected;        // 1..4
    const char *quality_detail;      // what detection found (shown under the preset row); may be null
    // Fills the settings of preset 1..4.
    TirvoLauncherCQualityApplyFn quality_apply_hook;
    // Detects the preset (1..4) that suits this machine; anything else: none.
    TirvoLauncherCQualityDetectFn quality_detect_hook;

    // ---- assist tools, rooms, defaults ----
    int32_t assist_action_count;     // 0..8
    int32_t assist_chord_action;     // 1-based; outside 1..count: none
    const char *const *assist_labels;
    const uint32_t *assist_default_keys;  // 8 entries
    const uint32_t *assist_default_pads;  // 8 entries
    int32_t room_size_min;
    int32_t room_size_max;
    const LauncherSettings *default_settings;  // what Restore Defaults puts back

    // ---- netplay and mods ----
    int32_t netplay_on;
    const TirvoLauncherCNetplayCallbacks *netplay;
    // Told when the netplay views become active (1) or inactive (0).
    TirvoLauncherCNetplayViewsFn netplay_views_hook;
    int32_t lobby_at_start;          // open on the lobby when the provider reports one
    const char *lobby_text;
    int32_t force_setup_wizard;
    const TirvoLauncherCModCallbacks *mods;

    // ---- who remembers the chosen files ----
    // The chosen single game (and the BIOS path, empty when none).
    TirvoLauncherCPersistRomFn persist_rom_hook;
    // The chosen disc set: up to eight paths, their count, the BIOS path.
    TirvoLauncherCPersistDiscsFn persist_discs_hook;
    void *hook_user;
    int32_t sidecars_external;       // the hooks alone remember the files; no sidecar files are written

    // ---- game-file features ----
    const char *msu1_patch_path;     // an IPS patch that adds MSU-1 audio
    const char *msu1_help;
    const char *sram_path;           // the game's battery save
    // Fills *check for the disc image; nonzero on success.
    TirvoLauncherCDiscInspectFn disc_inspect_hook;
    const TirvoLauncherCDisc *disc_set;  // at most 8 used
    int32_t disc_count;
    // Pairs an SBI file with a disc; nonzero when accepted, with the disc path to use from now on in
    // out_path. message receives a reason either way.
    TirvoLauncherCSbiPairFn sbi_pair_hook;
    const char *password_text_path;   // a text file holding the password as one line
    const char *password_text_label;
    const char *password_save_path;   // a save file holding the 22-byte password record
    const char *password_save_label;
    int32_t password_save_size;       // size the save is padded to; 0: 2048
    int32_t password_offset;          // byte offset of the record in the save
    const char *patch_cache_dir;      // folder of the patched-ROM cache
    const char *expected_patched_sha1;  // hexadecimal text the patched ROM must have

    // ---- peripherals ----
    // Fills *info for the memory card; nonzero on success.
    TirvoLauncherCMemcardInspectFn memcard_inspect_hook;
    int32_t pak_port_count;
    // Fills *info for a transfer-pak cartridge (save path null when none); nonzero on success.
    TirvoLauncherCTpakInspectFn tpak_inspect_hook;

    // ---- BIOS ----
    // Checks a BIOS file without a game; nonzero when the check ran.
    TirvoLauncherCBiosProbeFn bios_probe_hook;
    const char *bios_label;           // name of the required BIOS for prompts
    // Checks a BIOS file for a game (game path "" when none); nonzero when the check ran.
    TirvoLauncherCBiosCheckFn bios_check_hook;
    void *bios_check_user;
    // Compiles the BIOS into the build (job); nonzero on success, message receives the result.
    TirvoLauncherCBiosPrepareFn bios_prepare_hook;
    const char *bios_prepare_title;
    const char *bios_prepare_note;
    const char *bios_prepare_button;
    const char *bios_prepare_text;    // progress line
    const char *bios_ready_text;

    // ---- jobs and setup (the job callbacks count only with setup_offered, the two FMV ones always) ----
    // Prepares a disc image; nonzero on success with the prepared path in out_path.
    TirvoLauncherCPrepareFn disc_prepare_hook;
    // The same with progress reports; used in place of disc_prepare_hook when present.
    TirvoLauncherCJobFn disc_prepare_progress_hook;
    const char *disc_prepare_text;
    const char *disc_ready_text;
    // The setup wizard's prepare step: its title (shown after the step number), note and button label
    // (also the progress modal's heading fallback); null or empty keeps the console's own wording.
    const char *prepare_title;
    const char *prepare_note;
    const char *prepare_button_label;
    int32_t prepare_needs_game;       // the button prepares the chosen game file instead of asking for one
    int32_t prepare_is_rebuild;       // the prepare job rebuilds the game (see prepare_rebuild_hook)
    // With prepare_is_rebuild, names the prepare button "Generate & rebuild…"; the button still starts
    // the disc-prepare job.
    TirvoLauncherCJobFn prepare_rebuild_hook;
    // Rebuilds the game; nonzero on success with the program to start in out_path.
    TirvoLauncherCJobFn rebuild_hook;
    int32_t rebuild_after_prepare;
    int32_t restart_after_build;
    const char *rebuild_text;
    const char *rebuild_done_text;
    // Optimise the FMV playback and rebuild, or apply the FMV timing and rebuild: as rebuild_hook.
    TirvoLauncherCJobFn fmv_optimize_hook;
    const char *fmv_optimize_text;
    const char *fmv_optimize_done_text;
    TirvoLauncherCJobFn fmv_timing_hook;
    const char *fmv_timing_text;
    const char *fmv_timing_done_text;
    int32_t prepare_required;         // setup cannot finish before a prepare or build job succeeded
    // Nonzero when the build tools are installed.
    TirvoLauncherCToolchainReadyFn toolchain_ready_hook;
    // A note on the build tools' state for the wizard (capacity bytes).
    TirvoLauncherCToolchainStatusFn toolchain_status_hook;
    // The installed and the offered version texts (64 bytes each); nonzero when an update is offered.
    TirvoLauncherCToolchainVersionFn toolchain_version_hook;
    // Installs the build tools: mode 0 from the zip, 1 download, 2 update; nonzero on success.
    TirvoLauncherCToolchainFn toolchain_hook;
};
static_assert(std::is_trivially_copyable_v<TirvoLauncherCDescriptor>);
