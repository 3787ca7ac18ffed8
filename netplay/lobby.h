// The lobby room (view 7) and what surrounds it: the room's state copied out of the netplay provider each
// frame, the seat tables with drag-and-drop moves, the room footer with the host's PLAY and the match
// launch, the room's settings and prompts, and the Host Lobby, Automatch and "Match found" modals.
// The views keep no protocol state: every frame they pump the provider and re-read what they show.
// Threading: the launcher's main thread, inside a frame (the plain functions anywhere on that thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_theme.h"

constexpr int32_t kLobbyMaxSeats = 8;
constexpr int32_t kLobbyMaxSpectators = 4;

// The room as one frame sees it (np_lobby_snapshot zeroes and fills it).
struct LobbySnapshot {
    LobbySeat seats[kLobbyMaxSeats];  // by slot
    uint8_t occupied[kLobbyMaxSeats];
    LobbySeat spectators[kLobbyMaxSpectators];  // by slot minus spectator_base
    uint8_t spectator_occupied[kLobbyMaxSpectators];
    int32_t seat_limit;       // player seats shown, 2..8
    int32_t spectator_count;  // 0..4
    int32_t spectator_base;   // slot number of the first spectator seat
    int32_t seated;           // occupied player seats among the first seat_limit
    int32_t not_ready;        // members who block the start
    int32_t needs_files;      // members still to select the files of the room's mods
    int32_t missing_files;    // files the room's mods need that this machine lacks
    uint8_t cannot_launch;
    uint8_t local_is_host;
    uint8_t link_mode;        // two linked consoles
};

// One seat table as its rows see it: row i stands for slot first_slot + i, labelled prefix and i + 1.
struct LobbySeatView {
    const LobbySeat *seats;
    const uint8_t *occupied;
    int32_t count;
    int32_t first_slot;
    bool is_spectator;
    const char *prefix;  // "P" or "S"
};

// A file a room mod needs and this machine lacks.
struct LobbyMissingFile {
    std::string package_id;
    std::string feature_id;
    std::string version;  // the room mod's version text
    TirvoLauncherCModResource resource;
};

// ---- the room ----

void np_lobby_snapshot(LauncherModel *model, const TirvoLauncherCNetplayCallbacks *table, LobbySnapshot *out);
// Display labels for a seat's needed_files (';'-separated "package/feature" ids), joined with ", ".
std::string lobby_files_labels(const LauncherModel *model, const char *ids);
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel *model,
                                                        const TirvoLauncherCNetplayCallbacks *table);
// View 7.
void draw_lobby(LauncherModel *model, const LauncherTheme *theme);
void draw_lobby_seat_row(LauncherModel *model, const LauncherTheme *theme, const TirvoLauncherCNetplayCallbacks *table,
                         const LobbySeatView &view, int32_t index, const LobbySeatView *views, int32_t view_count,
                         bool local_is_host, float line_height);
// What a drop of the member in source_slot on row `index` of `target` does (the row drawer calls it when
// the payload lands); failures and refusals go to netplay_status.
void lobby_drop_member(LauncherModel *model, const TirvoLauncherCNetplayCallbacks *table, const LobbySeatView &target,
                       int32_t index, int32_t source_slot, const LobbySeatView *views, int32_t view_count,
                       bool local_is_host);

// ---- the footer and the match launch ----

void draw_lobby_footer(LauncherModel *model, const LauncherTheme *theme, ImVec2 pos, float width);
// The input delay set at the start from the highest remote latency (below 0: none known).
int32_t np_auto_input_delay(int32_t latency_ms, bool rollback);
// The rollback prediction for an input delay.
int32_t np_auto_input_prediction(int32_t input_delay);
// The host's PLAY: settles delay and prediction, asks the provider to start the match.
void np_start_match(LauncherModel *model);
// Takes the provider's match session into the settings and ends the launcher with play.
void np_try_launch(LauncherModel *model);
void lobby_pick_game_rom(LauncherModel *model);

// ---- the room's modals (drawn by draw_lobby in this order) ----

void draw_lobby_settings_modal(LauncherModel *model, const LauncherTheme *theme, const LobbySnapshot &snap);
void draw_lobby_swap_prompt(LauncherModel *model, const LauncherTheme *theme, const LobbySnapshot &snap);
void draw_lobby_rom_prompt(LauncherModel *model, const LauncherTheme *theme, const LobbySnapshot &snap);
// The text, translated, in colour c (a theme colour).
void lobby_text_in(const float c[4], const char *text);
// A read-only field whose text can be selected and copied.
void np_copyable_readonly_input(const char *label, char *text, size_t capacity, const LauncherTheme *theme);
// Seconds (ImGui clock) until which seat-swap requests are declined without a prompt.
double lobby_swap_decline_until();
// Forgets the room's prompt state (as each launcher run starts, and the tests between cases).
void lobby_reset_room_state();
// The "Game ROM needed" prompt may ask again (Leave Lobby).
void lobby_forget_rom_dismissal();
// The room settings are read again for the next opening of Lobby Settings.
void lobby_settings_unsync();

// ---- hosting and automatch ----

void draw_netplay_host_modal(LauncherModel *model, const LauncherTheme *theme);
void draw_netplay_automatch_modal(LauncherModel *model, const LauncherTheme *theme);
// The Host Lobby modal's error line.
const char *host_create_status_text();
