// The netplay facade: the settings record's defaults and its environment reader, and the constant
// answers of a build without a transport.
#include <gtest/gtest.h>

#include "overlays/snes_netplay.h"
#include "support/scoped_env.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The netplay variables that read_config and the null-record test clear first, so a value already
// in the process environment cannot reach any record these tests read.
const char *const kVariables[] = {"SNES_NETPLAY",          "SNES_NET_SLOT",     "SNES_NET_SLOTS",
                                  "SNES_NET_INPUT_PLAYER", "SNES_NET_DELAY",    "SNES_NET_SESSION_ID",
                                  "SNES_NET_BIND",         "SNES_NET_PEER",     "SNES_RB_PREDICTION",
                                  "SNES_NET_MODE",         "SNES_NET_TRANSPORT"};

// The record after the defaults and the environment reader, every netplay variable unset but the given ones.
NetplayConfig read_config(const std::vector<std::pair<const char *, const char *>> &set)
{
    // Every change goes through env, which lives until the record has been filled and returned, so
    // the reader only ever sees the values chosen below.
    testsupport::ScopedEnv env;
    // Passing nullptr is how a variable is made unset here; the given pairs are applied after
    // this, so they win over the clearing.
    for (const char *name : kVariables)
        env.set(name, nullptr);
    for (const auto &[name, value] : set)
        env.set(name, value);
    NetplayConfig config;
    // Filling the record with 0xA5 first means any byte that the defaults leave unwritten differs
    // from the zeroed expectation, instead of matching by chance on a zeroed stack.
    std::memset(&config, 0xA5, sizeof(config));
    snes_netplay_config_defaults(&config);
    // Defaults come first and the environment second, so an unset or empty variable leaves the
    // default in place.
    snes_netplay_apply_env(&config);
    return config;
}

TEST(NetplayConfig, NothingSetGivesExactlyTheDefaults)
{
    NetplayConfig expected;
    // Zeroing the whole expected record also zeroes padding and the text after each string's
    // terminator, because the memcmp below compares every byte; any field not set afterwards is
    // expected as zero.
    std::memset(&expected, 0, sizeof(expected));
    expected.slots = 2;
    expected.input_player = -1;
    expected.delay = 2;
    expected.rollback = 1;
    expected.session_id = 1;
    std::strcpy(expected.bind, "0.0.0.0:7777");
    std::strcpy(expected.peer, "127.0.0.1:7778");
    NetplayConfig config = read_config({});
    EXPECT_EQ(std::memcmp(&config, &expected, sizeof(config)), 0) << "reserved bytes and text tails are zero too";
    // Empty values count as unset.
    NetplayConfig emptied = read_config({{"SNES_NETPLAY", ""}, {"SNES_NET_DELAY", ""}, {"SNES_NET_BIND", ""}});
    // Empty values for a flag, a number and an address all leave the record byte-equal to the
    // defaults.
    EXPECT_EQ(std::memcmp(&emptied, &expected, sizeof(emptied)), 0);
}

TEST(NetplayConfig, EachVariableSetsItsField)
{
    // Each case names one variable and its value, and holds a pointer to the int32_t member it
    // should change, so one loop checks many fields.
    struct Case {
        const char *name, *value;
        int32_t NetplayConfig::*field;
        int32_t expected;
    };
    // In these cases "0" and "00" give enabled 0 while "yes" and "1" give 1. Rollback is 1 only
    // for exactly "rb" or "rollback", so "r" and "rbx" give 0. Transport matches all-lower or
    // all-upper names, while "Ice" and "udp" fall back to the default.
    const Case cases[] = {
        {"SNES_NETPLAY", "0", &NetplayConfig::enabled, 0},
        {"SNES_NETPLAY", "00", &NetplayConfig::enabled, 0},
        {"SNES_NETPLAY", "yes", &NetplayConfig::enabled, 1},
        {"SNES_NETPLAY", "1", &NetplayConfig::enabled, 1},
        {"SNES_NET_MODE", "rb", &NetplayConfig::rollback, 1},
        {"SNES_NET_MODE", "rollback", &NetplayConfig::rollback, 1},
        {"SNES_NET_MODE", "delay", &NetplayConfig::rollback, 0},
        {"SNES_NET_MODE", "r", &NetplayConfig::rollback, 0},
        {"SNES_NET_MODE", "rbx", &NetplayConfig::rollback, 0},
        {"SNES_NET_TRANSPORT", "ice", &NetplayConfig::transport, kNetplayTransportIce},
        {"SNES_NET_TRANSPORT", "ICE", &NetplayConfig::transport, kNetplayTransportIce},
        {"SNES_NET_TRANSPORT", "lan", &NetplayConfig::transport, kNetplayTransportLan},
        {"SNES_NET_TRANSPORT", "LAN", &NetplayConfig::transport, kNetplayTransportLan},
        {"SNES_NET_TRANSPORT", "Ice", &NetplayConfig::transport, kNetplayTransportDefault},
        {"SNES_NET_TRANSPORT", "udp", &NetplayConfig::transport, kNetplayTransportDefault},
        {"SNES_NET_SLOT", "3", &NetplayConfig::slot, 3},
        {"SNES_NET_SLOTS", "4", &NetplayConfig::slots, 4},
        {"SNES_NET_INPUT_PLAYER", "-1", &NetplayConfig::input_player, -1},
        {"SNES_NET_INPUT_PLAYER", "1", &NetplayConfig::input_player, 1},
        {"SNES_NET_DELAY", "7", &NetplayConfig::delay, 7},
        {"SNES_NET_DELAY", "-3", &NetplayConfig::delay, -3}, // no range check
        {"SNES_RB_PREDICTION", "2", &NetplayConfig::rb_prediction, 2},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh read with only its own variable set, so no case sees another's
        // value.
        NetplayConfig config = read_config({{c.name, c.value}});
        EXPECT_EQ(config.*c.field, c.expected) << c.name << "=" << c.value;
    }
}

TEST(NetplayConfig, SessionIdIsUnsignedAndAddressesKeep63Characters)
{
    std::string hundred(100, 'x');
    // Cycling a..z makes a cut at any other length compare unequal, so the substr check pins bind
    // at exactly 63 kept characters.
    for (int i = 0; i < 100; i++)
        hundred[i] = (char)('a' + i % 26);
    NetplayConfig config = read_config(
        {{"SNES_NET_SESSION_ID", "4000000000"}, {"SNES_NET_BIND", hundred.c_str()}, {"SNES_NET_PEER", "10.0.0.2:9"}});
    // 4000000000 is above 2147483647, the largest int32_t, so it only comes back whole if
    // session_id is parsed and kept unsigned.
    EXPECT_EQ(config.session_id, 4000000000u);
    EXPECT_EQ(std::string(config.bind), hundred.substr(0, 63));
    EXPECT_EQ(std::string(config.peer), "10.0.0.2:9");
}

TEST(NetplayConfig, NullRecordIsIgnoredAndLeavesTheNextReadAsItWouldBe)
{
    // Both return nothing: what a null record may not change is the module's answers and the record that
    // the next real call fills.
    testsupport::ScopedEnv env;
    for (const char *name : kVariables)
        env.set(name, nullptr);
    env.set("SNES_NET_SLOT", "3");
    env.set("SNES_NET_PEER", "10.1.1.1:5");
    // Both calls take a null record; the checks after them show the module's answers are
    // unchanged.
    snes_netplay_config_defaults(nullptr);
    snes_netplay_apply_env(nullptr);
    EXPECT_EQ(snes_netplay_active(), 0);
    EXPECT_EQ(snes_netplay_local_slot(), -1);
    EXPECT_STREQ(snes_netplay_transport_name(), "none");

    NetplayConfig config;
    // The same 0xA5 fill as in read_config, so the checks below see only what the defaults wrote.
    std::memset(&config, 0xA5, sizeof(config));
    snes_netplay_config_defaults(&config);
    EXPECT_EQ(config.slot, 0);
    EXPECT_EQ(config.slots, 2);
    EXPECT_STREQ(config.peer, "127.0.0.1:7778");
    snes_netplay_apply_env(&config);
    // slot and peer come from the environment, while delay keeps its default because
    // SNES_NET_DELAY is unset.
    EXPECT_EQ(config.slot, 3);
    EXPECT_EQ(config.delay, 2);
    EXPECT_STREQ(config.peer, "10.1.1.1:5");
}

TEST(NetplayFacade, EveryQueryAnswersAsOutsideAMatch)
{
    struct Query {
        const char *name;
        // Each entry is a captureless lambda converted to a plain function pointer, and every
        // result is widened to int64_t, so one table holds every query.
        int64_t (*call)();
        int64_t answer;
    };
    // Most answers are 0. The exceptions are local_slot and start, both -1; poll_admit, which is
    // 1; and slot_count and input_delay, which are 2, the same as the record's defaults for slots
    // and delay.
    const Query queries[] = {
        {"active", [] { return (int64_t)snes_netplay_active(); }, 0},
        {"is_running", [] { return (int64_t)snes_netplay_is_running(); }, 0},
        {"rollback_active", [] { return (int64_t)snes_netplay_rollback_active(); }, 0},
        {"quiesced", [] { return (int64_t)snes_netplay_quiesced(); }, 0},
        {"draining", [] { return (int64_t)snes_netplay_draining(); }, 0},
        {"is_host", [] { return (int64_t)snes_netplay_is_host(); }, 0},
        {"is_spectator", [] { return (int64_t)snes_netplay_is_spectator(); }, 0},
        {"ice_failed", [] { return (int64_t)snes_netplay_ice_failed(); }, 0},
        {"connect_timed_out", [] { return (int64_t)snes_netplay_connect_timed_out(); }, 0},
        {"input_desync", [] { return (int64_t)snes_netplay_input_desync(); }, 0},
        {"peer_disconnected", [] { return (int64_t)snes_netplay_peer_disconnected(); }, 0},
        {"refusal", [] { return (int64_t)snes_netplay_refusal(); }, 0},
        {"local_slot", [] { return (int64_t)snes_netplay_local_slot(); }, -1},
        {"slot_count", [] { return (int64_t)snes_netplay_slot_count(); }, 2},
        {"input_delay", [] { return (int64_t)snes_netplay_input_delay(); }, 2},
        {"input_player", [] { return (int64_t)snes_netplay_input_player(); }, 0},
        {"sim_tick", [] { return (int64_t)snes_netplay_sim_tick(); }, 0},
        {"frames_finished", [] { return (int64_t)snes_netplay_frames_finished(); }, 0},
        {"remote_lead", [] { return (int64_t)snes_netplay_remote_lead(); }, 0},
        {"published_inputs", [] { return (int64_t)snes_netplay_published_inputs(); }, 0},
        {"active_mask", [] { return (int64_t)snes_netplay_active_mask(); }, 0},
        {"needs_local_sample", [] { return (int64_t)snes_netplay_needs_local_sample(); }, 0},
        {"start", [] { return (int64_t)snes_netplay_start(); }, -1},
        {"poll_admit", [] { return (int64_t)snes_netplay_poll_admit(); }, 1},
        {"menu_open", [] { return (int64_t)snes_netplay_menu_open(); }, 0},
        {"menu_paused", [] { return (int64_t)snes_netplay_menu_paused(); }, 0},
        {"menu_ready", [] { return (int64_t)snes_netplay_menu_ready(); }, 0},
        {"menu_idle", [] { return (int64_t)snes_netplay_menu_idle(); }, 0},
        {"menu_save", [] { return (int64_t)snes_netplay_menu_save(); }, 0},
        {"menu_load", [] { return (int64_t)snes_netplay_menu_load(); }, 0},
        {"menu_close", [] { return (int64_t)snes_netplay_menu_close(); }, 0},
        {"request_save", [] { return (int64_t)snes_netplay_request_save(); }, 0},
        {"request_load", [] { return (int64_t)snes_netplay_request_load(); }, 0},
        {"state_barrier", [] { return (int64_t)snes_netplay_state_barrier(); }, 0},
    };
    // The calls with no effect change none of the answers.
    snes_netplay_set_sync_byte_hooks();
    snes_netplay_connect_wait_reset();
    snes_netplay_stage_local();
    snes_netplay_pump();
    snes_netplay_apply_host_sync();
    snes_netplay_finish_frame();
    snes_netplay_menu_cursor();
    snes_netplay_diag_tick();
    snes_netplay_shutdown();
    // The query's name is streamed into each failure, so a single wrong answer is identified.
    for (const Query &q : queries)
        EXPECT_EQ(q.call(), q.answer) << q.name;
    EXPECT_STREQ(snes_netplay_transport_name(), "none");
}

TEST(NetplayFacade, ReturnToLobbyFlagIsSetAndCleared)
{
    // This expects the flag clear at start, which holds as long as no earlier test in the process
    // left it requested.
    EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);
    snes_netplay_request_return_to_lobby();
    EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 1);
    // Clearing sets the flag back to 0, so a later test starts with it clear again.
    snes_netplay_clear_return_to_lobby();
    EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);
}

} // namespace
