// Netplay facade without a transport: constant "not in a match" answers, the settings record and its
// environment reader, and the return-to-lobby flag. Main thread only.
#include "overlays/snes_netplay.h"

#include "platform/platform_switches.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Set only by request_return_to_lobby and cleared only by clear_return_to_lobby; it does not
// depend on the test match.
bool g_return_to_lobby_stub;
// Starts null; while non-null, active, is_host and the menu questions answer from the record it
// points to.
NetplayTestMatch *s_test_match;

// A null switch leaves the field alone; otherwise strtol keeps the leading decimal number, so "3x"
// stores 3 and text with no digits stores 0.
void read_int(const char *text, int32_t *field)
{
    if (text)
        *field = (int32_t)std::strtol(text, nullptr, 10);
}

// snprintf cuts the text to kNetplayAddressSize - 1 characters and always terminates, so field
// must hold kNetplayAddressSize bytes, as bind and peer do.
void read_address(const char *text, char *field)
{
    if (text)
        std::snprintf(field, kNetplayAddressSize, "%s", text);
}

} // namespace

void snes_netplay_config_defaults(NetplayConfig *config)
{
    if (!config)
        return;
    // Zeroing first leaves enabled, slot, rb_prediction and the reserved words at 0, so netplay is
    // off unless the environment turns it on.
    std::memset(config, 0, sizeof(*config));
    config->slots = 2;
    config->input_player = -1;
    config->delay = 2;
    config->rollback = 1;
    config->session_id = 1;
    std::snprintf(config->bind, sizeof(config->bind), "%s", "0.0.0.0:7777");
    std::snprintf(config->peer, sizeof(config->peer), "%s", "127.0.0.1:7778");
    config->transport = kNetplayTransportDefault;
}

// Call after config_defaults: each switch that is set overwrites only its own field, so unset
// switches keep the defaults.
void snes_netplay_apply_env(NetplayConfig *config)
{
    if (!config)
        return;
    const CorvaneSwitches &sw = g_switches;
    // Only a value starting with '0' disables netplay: "0" turns it off, while "1", "no" or an
    // empty value, whose first byte is the terminator, turn it on.
    if (sw.snes_netplay)
        config->enabled = sw.snes_netplay[0] != '0';
    read_int(sw.snes_net_slot, &config->slot);
    read_int(sw.snes_net_slots, &config->slots);
    read_int(sw.snes_net_input_player, &config->input_player);
    read_int(sw.snes_net_delay, &config->delay);
    // Read with strtoul into the unsigned field, so a value such as 3000000000 is kept as given.
    if (sw.snes_net_session_id)
        config->session_id = (uint32_t)std::strtoul(sw.snes_net_session_id, nullptr, 10);
    read_address(sw.snes_net_bind, config->bind);
    read_address(sw.snes_net_peer, config->peer);
    read_int(sw.snes_rb_prediction, &config->rb_prediction);
    // Any set mode other than exactly "rollback" or "rb" selects delay only, so "Rollback" and
    // "delay" both store 0.
    if (const char *mode = sw.snes_net_mode)
        config->rollback = std::strcmp(mode, "rollback") == 0 || std::strcmp(mode, "rb") == 0;
    // Unlike the mode, an unrecognised transport name leaves the previous value in place.
    if (const char *transport = sw.snes_net_transport) {
        if (std::strcmp(transport, "ice") == 0 || std::strcmp(transport, "ICE") == 0)
            config->transport = kNetplayTransportIce;
        else if (std::strcmp(transport, "lan") == 0 || std::strcmp(transport, "LAN") == 0)
            config->transport = kNetplayTransportLan;
    }
}

// ---- the match: none in this build ----------------------------------------------------------------------

int32_t snes_netplay_active()
{
    // 1 only while a test match is installed.
    return s_test_match ? 1 : 0;
}
int32_t snes_netplay_is_running()
{
    return 0;
}
int32_t snes_netplay_rollback_active()
{
    return 0;
}
int32_t snes_netplay_quiesced()
{
    return 0;
}
int32_t snes_netplay_draining()
{
    return 0;
}
int32_t snes_netplay_is_host()
{
    return s_test_match ? s_test_match->is_host : 0;
}
int32_t snes_netplay_is_spectator()
{
    return 0;
}
int32_t snes_netplay_ice_failed()
{
    return 0;
}
int32_t snes_netplay_connect_timed_out()
{
    return 0;
}
int32_t snes_netplay_input_desync()
{
    return 0;
}
int32_t snes_netplay_peer_disconnected()
{
    return 0;
}
int32_t snes_netplay_refusal()
{
    return 0;
}
const char *snes_netplay_transport_name()
{
    return "none";
}
int32_t snes_netplay_local_slot()
{
    return -1;
}
// slot_count and input_delay answer the same 2 that config_defaults writes to slots and delay.
int32_t snes_netplay_slot_count()
{
    return 2;
}
int32_t snes_netplay_input_delay()
{
    return 2;
}
int32_t snes_netplay_input_player()
{
    return 0;
}
uint32_t snes_netplay_sim_tick()
{
    return 0;
}
uint32_t snes_netplay_frames_finished()
{
    return 0;
}
int32_t snes_netplay_remote_lead()
{
    return 0;
}
uint32_t snes_netplay_published_inputs()
{
    return 0;
}
uint32_t snes_netplay_active_mask()
{
    return 0;
}
int32_t snes_netplay_needs_local_sample()
{
    return 0;
}
int32_t snes_netplay_start()
{
    return -1;
}
int32_t snes_netplay_poll_admit()
{
    return 1;
}
int32_t snes_netplay_request_save()
{
    return 0;
}
int32_t snes_netplay_request_load()
{
    return 0;
}
int32_t snes_netplay_state_barrier()
{
    return 0;
}
void snes_netplay_set_sync_byte_hooks()
{
}
void snes_netplay_shutdown()
{
}
void snes_netplay_connect_wait_reset()
{
}
void snes_netplay_stage_local()
{
}
void snes_netplay_pump()
{
}
void snes_netplay_apply_host_sync()
{
}
void snes_netplay_finish_frame()
{
}
void snes_netplay_diag_tick()
{
}

// ---- the shared save-state menu ----------------------------------------------------------------------------

int32_t snes_netplay_menu_open()
{
    // The menu questions read the installed record's fields at each call, so changes to the record
    // show on the next call.
    return s_test_match ? s_test_match->menu_open : 0;
}
int32_t snes_netplay_menu_paused()
{
    return s_test_match ? s_test_match->menu_paused : 0;
}
int32_t snes_netplay_menu_ready()
{
    return s_test_match ? s_test_match->menu_ready : 0;
}
int32_t snes_netplay_menu_idle()
{
    return 0;
}

// With a match, each call counts one request and returns the record's menu_save; without one
// nothing is counted and 0 comes back.
int32_t snes_netplay_menu_save()
{
    if (!s_test_match)
        return 0;
    s_test_match->save_requests += 1;
    return s_test_match->menu_save;
}

int32_t snes_netplay_menu_load()
{
    if (!s_test_match)
        return 0;
    s_test_match->load_requests += 1;
    return s_test_match->menu_load;
}

// Counts the call when a match is installed but answers 0 either way.
int32_t snes_netplay_menu_close()
{
    if (s_test_match)
        s_test_match->close_requests += 1;
    return 0;
}

void snes_netplay_menu_cursor()
{
    if (s_test_match)
        s_test_match->cursor_moves += 1;
}

// ---- the way back to the lobby -----------------------------------------------------------------------------

void snes_netplay_request_return_to_lobby()
{
    g_return_to_lobby_stub = true;
}
int32_t snes_netplay_return_to_lobby_requested()
{
    return g_return_to_lobby_stub ? 1 : 0;
}
void snes_netplay_clear_return_to_lobby()
{
    g_return_to_lobby_stub = false;
}

// Keeps the pointer, not a copy: the record must outlive its installation, and passing null
// restores the outside-a-match answers.
void snes_netplay_set_test_match(NetplayTestMatch *match)
{
    s_test_match = match;
}
