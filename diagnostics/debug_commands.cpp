// The debug server's command table: every command name in its fixed order with its handler, and the
// dispatcher that runs one request line through it. A row whose handler is still null belongs to a
// command family that is not built yet and answers {"error":"not implemented","cmd":"<name>"}.
// Threading: server thread only.
#include "diagnostics/debug_capture.h"
#include "diagnostics/debug_cmd_audio.h"
#include "diagnostics/debug_cmd_state.h"
#include "diagnostics/debug_server_internal.h"
#include "diagnostics/post_mortem.h"

#include <cstring>
#include <string>

namespace {

// kCommandCount is the number of named rows. The table holds one extra row, a null terminator.
enum : size_t { kCommandCount = 191 };

// Rows are searched in order and the first name match wins, so a repeated name would only ever
// reach its first row. The final {nullptr, nullptr} row lets a caller walk the table to a null
// name as well as by count.
const DebugCommand s_commands[kCommandCount + 1] = {
    {"game", dbg_cmd_game},
    {"cyc_anchor", dbg_cmd_cyc_anchor},
    {"cyc_region", dbg_cmd_cyc_region},
    {"cyc_anchor_reset", dbg_cmd_cyc_anchor_reset},
    {"cyc_ring", dbg_cmd_cyc_ring},
    {"audio_stats", dbg_cmd_audio_stats},
    {"audio_events", dbg_cmd_audio_events},
    {"audio_wav", dbg_cmd_audio_wav},
    {"spc_dump", dbg_cmd_spc_dump},
    {"audio_shadow_div", dbg_cmd_audio_shadow_div},
    {"ping", dbg_cmd_ping},
    {"oam_state", dbg_cmd_oam_state},
    {"oam_write_get", dbg_cmd_oam_write_get},
    {"oam_render_get", dbg_cmd_oam_render_get},
    {"oamblk_range", dbg_cmd_oamblk_range},
    {"get_oamblk", dbg_cmd_get_oamblk},
    {"rtstrace_range", dbg_cmd_rtstrace_range},
    {"get_rtstrace", dbg_cmd_get_rtstrace},
    {"post_mortem_dump", dbg_cmd_post_mortem_dump},
    {"get_v2_cpu", dbg_cmd_get_v2_cpu},
    {"get_superfx_state", dbg_cmd_get_superfx_state},
    {"cx4_state", dbg_cmd_cx4_state},
    {"trace_dump", dbg_cmd_trace_dump},
    {"trace_dbpb", dbg_cmd_trace_dbpb},
    {"trace_clear", dbg_cmd_trace_clear},
    {"trace_get_v2", dbg_cmd_trace_get_v2},
    {"tripwire_arm", dbg_cmd_tripwire_arm},
    {"tripwire_get", dbg_cmd_tripwire_get},
    {"tripwire_disarm", dbg_cmd_tripwire_disarm},
    {"boundary_get", dbg_cmd_boundary_get},
    {"db_trip_arm", dbg_cmd_db_trip_arm},
    {"db_trip_get", dbg_cmd_db_trip_get},
    {"dispatch_log_get", dbg_cmd_dispatch_log_get},
    {"interp_stats", dbg_cmd_interp_stats},
    {"interp_profile", dbg_cmd_interp_profile},
    {"ppu_frames", dbg_cmd_ppu_frames},
    {"ppu_dmas", dbg_cmd_ppu_dmas},
    {"tier2_dump", dbg_cmd_tier2_dump},
    {"nlr_diag", dbg_cmd_nlr_diag},
    {"stack_drift_get", dbg_cmd_stack_drift_get},
    {"stack_drift_arm", dbg_cmd_stack_drift_arm},
    {"mx_claim_check_arm", dbg_cmd_mx_claim_check_arm},
    {"mx_claim_check_disarm", dbg_cmd_mx_claim_check_disarm},
    {"mx_claim_check_get", dbg_cmd_mx_claim_check_get},
    {"mx_claim_get_all", dbg_cmd_mx_claim_get_all},
    {"mx_async_check_arm", dbg_cmd_mx_async_check_arm},
    {"mx_async_check_disarm", dbg_cmd_mx_async_check_disarm},
    {"mx_async_check_get", dbg_cmd_mx_async_check_get},
    {"offrails_get", dbg_cmd_offrails_get},
    {"stack_drift_clear", dbg_cmd_stack_drift_clear},
    {"stack_drift_disarm", dbg_cmd_stack_drift_disarm},
    {"freeze_at_frame", dbg_cmd_freeze_at_frame},
    {"freeze_now", dbg_cmd_freeze_now},
    {"unfreeze", dbg_cmd_unfreeze},
    {"freeze_status", dbg_cmd_freeze_status},
    {"func_watch_arm", dbg_cmd_func_watch_arm},
    {"func_watch_get", dbg_cmd_func_watch_get},
    {"stack_op_enable", dbg_cmd_stack_op_enable},
    {"stack_op_disable", dbg_cmd_stack_op_disable},
    {"stack_op_status", dbg_cmd_stack_op_status},
    {"phantom_trap_get", dbg_cmd_phantom_trap_get},
    {"phantom_trap_clear", dbg_cmd_phantom_trap_clear},
    {"phantom_trap_arm_smc", dbg_cmd_phantom_trap_arm_smc},
    {"unresolved_goto_get", dbg_cmd_unresolved_goto_get},
    {"unresolved_stub_get", dbg_cmd_unresolved_stub_get},
    {"gm14_player_trace_get", dbg_cmd_gm14_player_trace_get},
    {"gm14_player_trace_clear", dbg_cmd_gm14_player_trace_clear},
    {"db_trip_disarm", dbg_cmd_db_trip_disarm},
    {"dma_trip_get", dbg_cmd_dma_trip_get},
    {"pxwatch_arm", dbg_cmd_pxwatch_arm},
    {"pxwatch_disarm", dbg_cmd_pxwatch_disarm},
    {"pxwatch_clear", dbg_cmd_pxwatch_clear},
    {"pxwatch_get", dbg_cmd_pxwatch_get},
    {"set_db_watch", dbg_cmd_set_db_watch},
    {"arm_watches", dbg_cmd_arm_watches},
    {"set_wram_watch", dbg_cmd_set_wram_watch},
    {"clear_wram_watches", dbg_cmd_clear_wram_watches},
    {"wram_watch_log_get", dbg_cmd_wram_watch_log_get},
    {"block_watch_arm", dbg_cmd_block_watch_arm},
    {"block_watch_get", dbg_cmd_block_watch_get},
    {"block_watch_clear", dbg_cmd_block_watch_clear},
    {"trace_dump_wram", dbg_cmd_trace_dump_wram},
    {"get_spc_writes", dbg_cmd_get_spc_writes},
    {"get_spc_pc_hist", dbg_cmd_get_spc_pc_hist},
    {"get_apu_misc", dbg_cmd_get_apu_misc},
    {"frame", dbg_cmd_frame},
    {"dump_frame_range", dbg_cmd_dump_frame_range},
    {"read_ram", dbg_cmd_read_ram},
    {"dump_ram", dbg_cmd_dump_ram},
    {"dump_cart", dbg_cmd_dump_cart},
    {"xlate_stats", dbg_cmd_xlate_stats},
    {"read_sram", dbg_cmd_read_sram},
    {"call_stack", dbg_cmd_call_stack},
    {"watch", dbg_cmd_watch},
    {"unwatch", dbg_cmd_unwatch},
    {"pause", dbg_cmd_pause},
    {"continue", dbg_cmd_continue},
    {"step", dbg_cmd_step},
    {"set_controller", dbg_cmd_set_controller},
    {"get_controller", dbg_cmd_get_controller},
    {"clear_controller", dbg_cmd_clear_controller},
    {"func_snap_set", dbg_cmd_func_snap_set},
    {"func_snap_count", dbg_cmd_func_snap_count},
    {"func_snap_get_n", dbg_cmd_func_snap_get_n},
    {"run_to_frame", dbg_cmd_run_to_frame},
    {"loadstate", dbg_cmd_loadstate},
    {"savestate", dbg_cmd_savestate},
    {"save_state", dbg_cmd_save_state},
    {"load_state", dbg_cmd_load_state},
    {"invoke_tirvo", dbg_cmd_invoke_tirvo},
    {"write_ram", dbg_cmd_write_ram},
    {"zero_ram", dbg_cmd_zero_ram},
    {"set_cpu", dbg_cmd_set_cpu},
    {"trace_addr", dbg_cmd_trace_addr},
    {"get_trace", dbg_cmd_get_trace},
    {"trace_reg", dbg_cmd_trace_reg},
    {"trace_reg_reset", dbg_cmd_trace_reg_reset},
    {"get_reg_trace", dbg_cmd_get_reg_trace},
    {"trace_vram", dbg_cmd_trace_vram},
    {"vwring_get", dbg_cmd_vwring_get},
    {"interp_edges", dbg_cmd_interp_edges},
    {"resume_ring", dbg_cmd_resume_ring},
    {"ws_shadow_stats", dbg_cmd_ws_shadow_stats},
    {"dump_shadow", dbg_cmd_dump_shadow},
    {"trace_vram_reset", dbg_cmd_trace_vram_reset},
    {"get_vram_trace", dbg_cmd_get_vram_trace},
    {"get_oracle_vram_trace", dbg_cmd_get_oracle_vram_trace},
    {"vram_write_diff", dbg_cmd_vram_write_diff},
    {"last_vram_write_to", dbg_cmd_last_vram_write_to},
    {"trace_wram", dbg_cmd_trace_wram},
    {"trace_wram_reset", dbg_cmd_trace_wram_reset},
    {"get_wram_trace", dbg_cmd_get_wram_trace},
    {"trace_calls", dbg_cmd_trace_calls},
    {"trace_calls_reset", dbg_cmd_trace_calls_reset},
    {"get_call_trace", dbg_cmd_get_call_trace},
    {"trace_blocks", dbg_cmd_trace_blocks},
    {"trace_blocks_reset", dbg_cmd_trace_blocks_reset},
    {"trace_blocks_range", dbg_cmd_trace_blocks_range},
    {"get_block_trace", dbg_cmd_get_block_trace},
    {"break_add", dbg_cmd_break_add},
    {"break_clear", dbg_cmd_break_clear},
    {"break_list", dbg_cmd_break_list},
    {"break_continue", dbg_cmd_break_continue},
    {"step_block", dbg_cmd_step_block},
    {"parked", dbg_cmd_parked},
    {"watch_add", dbg_cmd_watch_add},
    {"watch_clear", dbg_cmd_watch_clear},
    {"watch_list", dbg_cmd_watch_list},
    {"watch_continue", dbg_cmd_watch_continue},
    {"block_idx_now", dbg_cmd_block_idx_now},
    {"tier3_anchor_on", dbg_cmd_tier3_anchor_on},
    {"tier3_anchor_off", dbg_cmd_tier3_anchor_off},
    {"tier3_anchor_status", dbg_cmd_tier3_anchor_status},
    {"wram_at_block", dbg_cmd_wram_at_block},
    {"wram_first_change", dbg_cmd_wram_first_change},
    {"wram_writes_at", dbg_cmd_wram_writes_at},
    {"trace_range", dbg_cmd_trace_range},
    {"get_trace_range", dbg_cmd_get_trace_range},
    {"get_frame", dbg_cmd_get_frame},
    {"frame_range", dbg_cmd_frame_range},
    {"history", dbg_cmd_history},
    {"wram_timeseries", dbg_cmd_wram_timeseries},
    {"sprite_timeseries", dbg_cmd_sprite_timeseries},
    {"profile", dbg_cmd_profile},
    {"profile_on", dbg_cmd_profile_on},
    {"profile_off", dbg_cmd_profile_off},
    {"latches", dbg_cmd_latches},
    {"get_functions", dbg_cmd_get_functions},
    {"dump_vram", dbg_cmd_dump_vram},
    {"dump_frame_vram", dbg_cmd_dump_frame_vram},
    {"dump_frame_wram", dbg_cmd_dump_frame_wram},
    {"dump_frame_cgram", dbg_cmd_dump_frame_cgram},
    {"dump_cgram", dbg_cmd_dump_cgram},
    {"dump_oam", dbg_cmd_dump_oam},
    {"get_ppu_state", dbg_cmd_get_ppu_state},
    {"raster_journal", dbg_cmd_raster_journal},
    {"ppu_lines", dbg_cmd_ppu_lines},
    {"ppu_window", dbg_cmd_ppu_window},
    {"get_cpu_state", dbg_cmd_get_cpu_state},
    {"get_dma_state", dbg_cmd_get_dma_state},
    {"get_interrupt_state", dbg_cmd_get_interrupt_state},
    {"get_apu_state", dbg_cmd_get_apu_state},
    {"dump_apu_ram", dbg_cmd_dump_apu_ram},
    {"screenshot", dbg_cmd_screenshot},
    {"render_inject", dbg_cmd_render_inject},
    {"dump_frame_raw", dbg_cmd_dump_frame_raw},
    {"stackbal", dbg_cmd_stackbal},
    {"fingerprint", dbg_cmd_fingerprint},
    {"muldiv_check", dbg_cmd_muldiv_check},
    {"get_frame_extended", dbg_cmd_get_frame_extended},
    {"get_frame_range_extended", dbg_cmd_get_frame_range_extended},
    {nullptr, nullptr},
};

}  // namespace

// Hands out the whole table, terminator included. The count is optional, and when written it
// excludes the terminator row.
const DebugCommand *debug_server_commands(size_t *count)
{
    if (count)
        *count = kCommandCount;
    // The table is static, so the pointer stays valid for the life of the program.
    return s_commands;
}

void debug_server_dispatch(const char *line)
{
    // The name is everything before the first space (a leading space gives an empty name); the rest,
    // inner spaces kept, is the argument text.
    static std::string s_name;
    const char *space = std::strchr(line, ' ');
    // "read_ram 7e0000 10" gives the name "read_ram" and args "7e0000 10". "ping" gives the name
    // "ping" and args "". args is never null, so handlers such as the trace readers pass it
    // straight to strstr and sscanf.
    s_name.assign(line, space ? (size_t)(space - line) : std::strlen(line));
    const char *args = space ? space + 1 : "";
    // The bound is kCommandCount, not a null name, so the terminator's null name is never compared
    // against the std::string. The search is linear over every named row.
    for (size_t i = 0; i < kCommandCount; i++) {
        if (s_name != s_commands[i].name)
            continue;
        // A matched row with no handler answers "not implemented". Its table name is printed
        // unescaped, since every table name is fixed text.
        if (s_commands[i].handler)
            s_commands[i].handler(args);
        else
            send_fmt("{\"error\":\"not implemented\",\"cmd\":\"%s\"}", s_commands[i].name);
        // Returns after the first match, so later rows with the same name are never tried.
        return;
    }
    static std::string s_escaped;
    // An unknown name comes from the request, so it is escaped with its explicit length before it
    // goes into the JSON reply.
    send_fmt("{\"error\":\"unknown command\",\"cmd\":\"%s\"}", dbg_json_escape(s_name.data(), s_name.size(), s_escaped));
}
