// Netplay facade: the in-game side of netplay as the rest of the program sees it (is a match running,
// is this peer the host, may the shared save-state menu act now), the match settings record with its
// defaults and its environment reader. This build has no transport: every query answers as a program
// that is not in a match, so the callers' netplay branches stay idle. A test may stand in for a running
// match through snes_netplay_set_test_match, which only the save-state browser's questions consult.
// Threading: main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    kNetplayTransportDefault = 0,
    kNetplayTransportIce = 1,
    kNetplayTransportLan = 2,
    kNetplayAddressSize = 64,
};

// The settings of a match, filled by snes_netplay_config_defaults and then snes_netplay_apply_env.
struct NetplayConfig {
    int32_t enabled; // netplay requested
    int32_t slot;    // this peer's player slot
    int32_t slots;   // number of player slots
    int32_t reserved0[2];
    int32_t input_player; // pad whose input this peer sends; -1: its own slot
    int32_t delay;        // input delay in frames
    int32_t rb_prediction;
    int32_t rollback; // 1 rollback mode, 0 delay only
    uint32_t session_id;
    char bind[kNetplayAddressSize]; // local "address:port" to listen on
    char peer[kNetplayAddressSize]; // the other peer's "address:port"
    int32_t transport;              // kNetplayTransport*
    uint8_t reserved1[16];
};
static_assert(sizeof(NetplayConfig) == 188, "NetplayConfig: ten words, two addresses, transport, 16 bytes");

// Every operation below answers as outside a match and takes no arguments in this build: a transport
// that replaces them brings its own.
// Both ignore a null record. apply_env leaves a field alone when its variable is unset or empty.
void snes_netplay_config_defaults(NetplayConfig *config);
void snes_netplay_apply_env(NetplayConfig *config);

// ---- the match as the game loop sees it ------------------------------------------------------------------
int32_t snes_netplay_active();
int32_t snes_netplay_is_running();
int32_t snes_netplay_rollback_active();
int32_t snes_netplay_quiesced();
int32_t snes_netplay_draining();
int32_t snes_netplay_is_host();
int32_t snes_netplay_is_spectator();
int32_t snes_netplay_ice_failed();
int32_t snes_netplay_connect_timed_out();
int32_t snes_netplay_input_desync();
int32_t snes_netplay_peer_disconnected();
int32_t snes_netplay_refusal();
const char *snes_netplay_transport_name();
int32_t snes_netplay_local_slot();
int32_t snes_netplay_slot_count();
int32_t snes_netplay_input_delay();
int32_t snes_netplay_input_player();
uint32_t snes_netplay_sim_tick();
uint32_t snes_netplay_frames_finished();
int32_t snes_netplay_remote_lead();
uint32_t snes_netplay_published_inputs();
uint32_t snes_netplay_active_mask();
int32_t snes_netplay_needs_local_sample();
// -1: a match cannot start in this build.
int32_t snes_netplay_start();
int32_t snes_netplay_poll_admit();
int32_t snes_netplay_request_save();
int32_t snes_netplay_request_load();
int32_t snes_netplay_state_barrier();
void snes_netplay_set_sync_byte_hooks();
void snes_netplay_shutdown();
void snes_netplay_connect_wait_reset();
void snes_netplay_stage_local();
void snes_netplay_pump();
void snes_netplay_apply_host_sync();
void snes_netplay_finish_frame();
void snes_netplay_diag_tick();

// ---- the shared save-state menu ----------------------------------------------------------------------------
// menu_open: every peer may pause on one frame and the menu open now. menu_ready: the host may act in
// it. menu_paused: closing goes through menu_close. menu_save / menu_load: nonzero when the request to
// save or load the browser's selected slot on every peer was taken. menu_cursor: the browser's
// selection changed (the transport reads it with snes_savestate_menu_selected).
int32_t snes_netplay_menu_open();
int32_t snes_netplay_menu_paused();
int32_t snes_netplay_menu_ready();
int32_t snes_netplay_menu_idle();
int32_t snes_netplay_menu_save();
int32_t snes_netplay_menu_load();
int32_t snes_netplay_menu_close();
void snes_netplay_menu_cursor();

// ---- the way back to the lobby -----------------------------------------------------------------------------
void snes_netplay_request_return_to_lobby();
int32_t snes_netplay_return_to_lobby_requested();
void snes_netplay_clear_return_to_lobby();

// Test seam: a running match as the save-state browser sees it. While installed, active, is_host and
// the menu questions answer from it, and the menu calls are counted in it; null puts the facade back.
struct NetplayTestMatch {
    int32_t is_host;
    int32_t menu_open; // answer of snes_netplay_menu_open
    int32_t menu_ready;
    int32_t menu_paused;
    int32_t menu_save; // answer of snes_netplay_menu_save
    int32_t menu_load;
    int32_t save_requests, load_requests, close_requests, cursor_moves; // counted calls
};
void snes_netplay_set_test_match(NetplayTestMatch *match);
