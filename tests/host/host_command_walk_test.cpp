// Every debug command against the running demo: the real game executable (copied into its own directory,
// dummy SDL drivers, --paused) is driven through the whole command table with one well-formed call per
// command, arming before reading and with the input files placed in debug/. Each command is followed by a
// ping, and every line before the ping's reply must be one valid JSON object. No reply is an error but
// those this build answers with one on purpose (the refused commands, the game command without a game
// handler, the chip readers with no chip on the cartridge).
#include <gtest/gtest.h>

#include "host_child.h"
#include "diagnostics/debug_server_internal.h"
#include "support/debug_client.h"

#include <set>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct WalkStep {
    const char *name;  // the command
    const char *args;  // its arguments ("" for none)
    bool error;        // this build answers it with an error on purpose
};

// The order arms before it reads and keeps the guest usable: the commands that run the guest freely,
// wipe work RAM or rewrite registers come last, followed by a state load that puts the machine back.
const WalkStep kWalk[] = {
    {"ping", "", false},
    {"frame", "", false},
    {"osd", "", false},
    {"step", "20", false},
    {"parked", "", false},
    // Runtime introspection and profiling.
    {"profile_on", "", false},
    {"func_snap_set", "bank_C0_2BC8_M1X1", false},
    {"cyc_anchor", "0 c02bc8", false},
    {"cyc_anchor", "1 c02bc8", false},
    {"stack_op_enable", "", false},
    {"step", "3", false},
    {"profile", "", false},
    {"profile_off", "", false},
    {"latches", "", false},
    {"get_functions", "", false},
    {"call_stack", "", false},
    {"stackbal", "walk.stackbal", false},
    {"func_snap_count", "", false},
    {"func_snap_get_n", "1 0 16", false},
    {"func_snap_set", "", false},
    {"stack_op_status", "", false},
    {"stack_op_disable", "", false},
    {"cyc_region", "", false},
    {"cyc_ring", "walk.cycring 16", false},
    {"cyc_anchor_reset", "", false},
    {"interp_stats", "", false},
    {"interp_profile", "top=8 min_cycles=0", false},
    {"dispatch_log_get", "count=8 offset=0", false},
    {"tier2_dump", "walk.tier2", false},
    {"resume_ring", "8", false},
    {"interp_edges", "8", false},
    // Execution control, controller and state files.
    {"set_controller", "a", false},
    {"get_controller", "", false},
    {"step", "2", false},
    {"clear_controller", "", false},
    {"freeze_status", "", false},
    {"freeze_at_frame", "", false},
    {"freeze_now", "", false},
    {"unfreeze", "", false},
    {"savestate", "0", false},
    {"step", "1", false},
    {"save_state", "walk.state", false},
    {"game", "hello", true},
    {"pause", "", true},
    {"invoke_tirvo", "", true},
    {"xlate_stats", "", true},
    // Memory and machine state.
    {"read_ram", "0 16", false},
    {"dump_ram", "0 16", false},
    {"read_sram", "0 16", false},
    {"dump_cart", "0 16", false},
    {"dump_vram", "0 16", false},
    {"dump_oam", "", false},
    {"dump_cgram", "", false},
    {"write_ram", "1f00 01 02", false},
    {"fingerprint", "walk.fp 2", false},
    {"get_cpu_state", "", false},
    {"get_v2_cpu", "", false},
    {"get_ppu_state", "", false},
    {"get_interrupt_state", "", false},
    {"get_dma_state", "", false},
    {"get_superfx_state", "", true},
    {"cx4_state", "", true},
    {"oam_state", "", false},
    {"muldiv_check", "100", false},
    // Bus-write traces.
    {"trace_vram", "0 ffff", false},
    {"trace_reg", "2100 21ff", false},
    {"trace_wram", "0 1ffff", false},
    {"trace_addr", "10", false},
    {"trace_range", "10 4", false},
    {"step", "3", false},
    {"vwring_get", "0 ffff 16", false},
    {"get_vram_trace", "", false},
    {"last_vram_write_to", "0", false},
    {"get_oracle_vram_trace", "", false},
    {"vram_write_diff", "0 ffff", false},
    {"get_reg_trace", "", false},
    {"get_wram_trace", "", false},
    {"wram_writes_at", "10", false},
    {"get_trace", "", false},
    {"get_trace_range", "", false},
    {"wram_watch_log_get", "all", false},
    {"trace_vram_reset", "", false},
    {"trace_reg_reset", "", false},
    {"trace_wram_reset", "", false},
    // Execution traces.
    {"trace_blocks", "", false},
    {"trace_blocks_range", "0 ffffff", false},
    {"trace_calls", "", false},
    {"rtstrace_range", "0 ffffff", false},
    {"oamblk_range", "0 ffffff", false},
    {"step", "2", false},
    {"get_block_trace", "", false},
    {"get_call_trace", "", false},
    {"get_rtstrace", "", false},
    {"get_oamblk", "", false},
    {"trace_blocks_reset", "", false},
    {"trace_calls_reset", "", false},
    // CPU trace rings and tripwires.
    {"trace_dump", "4", false},
    {"trace_dbpb", "", false},
    {"trace_dump_wram", "4", false},
    {"trace_get_v2", "", false},
    {"boundary_get", "", false},
    {"tripwire_arm", "7e 0 1fff", false},
    {"tripwire_get", "", false},
    {"tripwire_disarm", "", false},
    {"db_trip_arm", "", false},
    {"db_trip_get", "", false},
    {"db_trip_disarm", "", false},
    {"pxwatch_arm", "", false},
    {"pxwatch_get", "", false},
    {"pxwatch_disarm", "", false},
    {"pxwatch_clear", "", false},
    {"stack_drift_arm", "0", false},
    {"stack_drift_get", "", false},
    {"stack_drift_clear", "", false},
    {"stack_drift_disarm", "", false},
    {"mx_claim_check_arm", "", false},
    {"mx_claim_check_get", "", false},
    {"mx_claim_get_all", "", false},
    {"mx_claim_check_disarm", "", false},
    {"mx_async_check_arm", "", false},
    {"mx_async_check_get", "", false},
    {"mx_async_check_disarm", "", false},
    {"trace_clear", "", false},
    // CPU trace watches and traps.
    {"arm_watches", "", false},
    {"set_wram_watch", "7e 10 1", false},
    {"set_db_watch", "c0 1", false},
    {"func_watch_arm", "bank_C0_2BC8", false},
    {"block_watch_arm", "c02bc8 10,11", false},
    {"phantom_trap_arm_smc", "", false},
    {"step", "2", false},
    {"func_watch_get", "", false},
    {"block_watch_get", "", false},
    {"phantom_trap_get", "", false},
    {"unresolved_goto_get", "", false},
    {"unresolved_stub_get", "", false},
    {"offrails_get", "", false},
    {"nlr_diag", "", false},
    {"gm14_player_trace_get", "4", false},
    {"gm14_player_trace_clear", "", false},
    {"dma_trip_get", "", false},
    {"block_watch_clear", "", false},
    {"phantom_trap_clear", "", false},
    {"clear_wram_watches", "", false},
    {"set_db_watch", "c0 0", false},
    // Audio.
    {"get_apu_state", "", false},
    {"get_apu_misc", "", false},
    {"dump_apu_ram", "0 16", false},
    {"spc_dump", "walk.spc", false},
    {"audio_wav", "walk.wav", false},
    {"audio_events", "0 16", false},
    {"audio_stats", "4", false},
    {"audio_shadow_div", "", false},
    {"get_spc_pc_hist", "", false},
    {"get_spc_writes", "", false},
    // Frame history, PPU observation and captures, PPU and DMA rings.
    {"history", "", false},
    {"get_frame", "10", false},
    {"frame_range", "5 10", false},
    {"get_frame_extended", "10", false},
    {"get_frame_range_extended", "5 10", false},
    {"wram_timeseries", "10 0", false},
    {"sprite_timeseries", "", false},
    {"dump_frame_vram", "10 0 16", false},
    {"dump_frame_wram", "10 0 16", false},
    {"dump_frame_cgram", "10", false},
    {"step", "2", false},
    {"raster_journal", "", false},
    {"ppu_lines", "10 12", false},
    {"ppu_window", "10 0", false},
    {"oam_write_get", "4", false},
    {"oam_render_get", "1", false},
    {"ws_shadow_stats", "", false},
    {"dump_shadow", "0 0 0 4 4", false},
    {"screenshot", "walk.bmp", false},
    {"render_inject", "walk_inject.bmp 0 walk.vram", false},
    {"ppu_frames", "count=2", false},
    {"ppu_dmas", "count=4", false},
    // Breakpoints, watches and block stepping.
    {"block_idx_now", "", false},
    {"tier3_anchor_on", "64", false},
    {"tier3_anchor_status", "", false},
    {"watch", "10", false},
    {"step", "2", false},
    {"unwatch", "10", false},
    {"wram_at_block", "1 0 16", false},
    {"wram_first_change", "10", false},
    {"tier3_anchor_off", "", false},
    {"break_add", "c02bc8", false},
    {"break_list", "", false},
    {"break_continue", "", false},
    {"parked", "", false},
    {"step_block", "", false},
    {"break_clear", "", false},
    {"watch_add", "1f00", false},
    {"watch_list", "", false},
    {"watch_clear", "", false},
    {"watch_continue", "", false},
    {"post_mortem_dump", "", false},
    // The guest runs on, has its memory and registers rewritten, and is put back from the state file.
    {"run_to_frame", "@+10", false},
    {"continue", "", false},
    {"dump_frame_raw", "@+20 walk.raw", false},
    {"dump_frame_range", "@+5 2 walk_frames", false},
    {"step", "1", false},
    {"zero_ram", "", false},
    {"set_cpu", "a=0", false},
    {"load_state", "walk.state", false},
    {"loadstate", "0", false},
    {"step", "1", false},
    {"continue", "", false},
};

// The program ends by itself after this many frames, once the walk let it run on. From watch_continue on the
// guest runs freely at its own pace while the walk's last commands are answered, which can take seconds on a
// busy machine: the limit leaves them about ten seconds of play.
constexpr int kRunFrames = 600;

// "ok" is true in most replies and 1 in the tripwire family's.
bool ok_is(const json &reply, bool wanted)
{
    if (!reply.contains("ok"))
        return false;
    const json &ok = reply["ok"];
    return ok.is_boolean() ? ok.get<bool>() == wanted : ok.is_number() && (ok.get<double>() != 0) == wanted;
}

bool is_ping(const json &reply)
{
    return reply.size() == 2 && ok_is(reply, true) && reply.contains("frame") && reply["frame"].is_number();
}

TEST(HostCommandWalk, EveryCommandAnswersTheDemoWithValidJson)
{
#ifndef CORVANE_VOLTARIS_EXE
    GTEST_SKIP() << "voltaris is not built";
#else
    testsupport::TempDir dir;
    // The input file render_inject reads (2 KiB of VRAM) and the folder dump_frame_range fills.
    fs::create_directories(dir / "debug/walk_frames");
    testsupport::write_file(dir / "debug/walk.vram", std::vector<uint8_t>(2048, 0x5A));

    // Coverage capture is on so that tier2_dump has a manifest to write.
    fs::path exe = hostchild::install(CORVANE_VOLTARIS_EXE, dir.path(), "voltaris");
    uint16_t port = testsupport::free_loopback_port();
    ASSERT_NE(port, 0);
    hostchild::Running child = hostchild::start(
        exe, {"--paused", (testsupport::cartridge_dir() / "demo.sfc").string()}, dir.path(),
        {{"CORVANE_DEBUG_PORT", std::to_string(port)}, {"CORVANE_RUN_FRAMES", std::to_string(kRunFrames)},
         {"CORVANE_TIER2_CAPTURE", "1"}});
    testsupport::DebugClient client;
    ASSERT_TRUE(client.connect_to(port, 60000)) << "the server never listened";

    std::set<std::string> walked;
    int32_t frame = 0;  // the frame the last ping reported
    for (const WalkStep &step : kWalk) {
        std::string line = step.name;
        std::string args = step.args;
        if (args.rfind("@+", 0) == 0) {
            // A frame ahead of the running guest: "@+n" is n frames after the last ping's.
            size_t end = std::min(args.find(' '), args.size());
            args = std::to_string(frame + std::stoi(args.substr(2, end - 2))) + args.substr(end);
        }
        if (!args.empty())
            line += " " + args;
        walked.insert(step.name);
        ASSERT_TRUE(client.send_raw(line + "\nping\n")) << line;
        std::vector<json> replies;
        for (;;) {
            std::optional<std::string> text = client.read_line(60000);
            ASSERT_TRUE(text.has_value()) << line << ": no reply";
            json value = json::parse(*text, nullptr, false);
            ASSERT_TRUE(!value.is_discarded() && value.is_object()) << line << ": " << text->substr(0, 200);
            if (value.size() == 1 && value.contains("watchpoint"))
                continue;
            if (is_ping(value) && !replies.empty()) {
                frame = value["frame"].get<int32_t>();
                break;
            }
            replies.push_back(value);
        }
        const json &first = replies.front();
        bool error = first.contains("error") || ok_is(first, false);
        EXPECT_EQ(error, step.error) << line << " answered " << first.dump().substr(0, 300);
    }

    size_t count = 0;
    const DebugCommand *rows = debug_server_commands(&count);
    for (size_t i = 0; i < count; i++)
        EXPECT_TRUE(walked.count(rows[i].name)) << rows[i].name << " is not walked";

    EXPECT_LT(frame, kRunFrames - 10) << "the walk ran too many frames for the program's own end";
    // The guest runs on to its frame limit and the program ends cleanly.
    hostchild::Result result = hostchild::finish(child, 300);
    EXPECT_EQ(result.status, 0) << result.err.substr(0, 4000);
    EXPECT_FALSE(hostchild::contains(result.err, "Sanitizer")) << result.err.substr(0, 4000);
#endif
}

}  // namespace
