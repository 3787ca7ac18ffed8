// The debug server's own interface between its files (transport, command table, command families) and
// for the tests: reply primitives, argument readers, the safe-access hold, the shared park words and the
// lock. Everything here runs on the server thread unless a comment says otherwise.
#pragma once

#include "diagnostics/debug_server.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// ---- Reply primitives (server thread; no client connected: they only format, and report failure) ----

// Sends every byte or drops the client: a reply that cannot go out whole never leaves half a line
// behind. 1 when sent (also for length 0 or less), 0 when no client is connected or it was dropped.
int send_all_bounded(const void *bytes, long long length);
// printf-style reply: the text and "\n". Long texts go out whole. Returns send_all_bounded's result.
int send_fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The text and "\n"; the reply-line function handed to the game command handler.
void send_line(const char *text);
// The bytes as two lower-case hex digits each, in pieces of about 4000 characters; nothing for count 0.
int send_hex_blob(const uint8_t *bytes, size_t count);

// Appends text as the body of a JSON string (no quotes added): backslash and quote escaped, LF, CR and
// TAB as \n \r \t, other bytes below 0x20 as \u00XX, well-formed UTF-8 copied, any other byte above
// 0x7F as \u00XX. Returns out.c_str(); out is cleared first.
const char *dbg_json_escape(const char *text, std::string &out);
const char *dbg_json_escape(const char *text, size_t length, std::string &out);
// Appends the printf-formatted text to out, however long it is (for replies built whole before sending).
void dbg_appendf(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));

// ---- Argument readers ----

enum : uint32_t {
    kDbgKvValueMax = 39,    // characters of a key=value value
    kDbgMaskTextMax = 159,  // characters of a controller mask text
    kDbgMaskErrorSize = 256,
};

// Finds the first blank-separated token "key=value" of args. 1 and the value in out (kDbgKvValueMax + 1
// bytes) when found; -1 when found but longer than kDbgKvValueMax (out empty: the caller refuses it);
// 0 when absent (also for null or empty args).
int dbg_kv(const char *args, const char *key, char *out);
// A controller mask: "none", "release", "released", "off", "0" or empty give 0; "0x..." one hex number
// (low 12 bits kept); else button names joined by ",", "|" or "+" (case-insensitive). 1 and the bits,
// or 0 and an error text (error must hold kDbgMaskErrorSize bytes; the text is unescaped).
int parse_controller_mask(const char *text, uint32_t *bits, char *error);
// The whole of text (blanks around it allowed) as a decimal int32: 1 and the value; 0 when text is
// empty; -1 when it is not a number or lies outside the int32 range.
int dbg_scan_int(const char *text, int32_t *value);

// ---- Safe access to machine, memory and runtime state ----

// Asks the emulation thread to hold at its next safe point and waits for it (at most 5 s). True when
// held; the caller must then call dbg_hold_release. False (nothing held) on timeout or shutdown.
// Replies sent while held are kept and go out when the outermost hold is released: the emulation thread
// never waits for the network.
bool dbg_hold_acquire();
void dbg_hold_release();
// The standard reply when no hold could be had.
void dbg_reply_hold_failed(const char *command);

// A hold for one scope: `DbgHold hold("cmd"); if (!hold) return;` (the failure reply is sent).
class DbgHold {
public:
    explicit DbgHold(const char *command) : held_(dbg_hold_acquire())
    {
        if (!held_)
            dbg_reply_hold_failed(command);
    }
    ~DbgHold()
    {
        if (held_)
            dbg_hold_release();
    }
    DbgHold(const DbgHold &) = delete;
    DbgHold &operator=(const DbgHold &) = delete;
    explicit operator bool() const { return held_; }

private:
    bool held_;
};

// ---- Park and frame-boundary words, shared with the emulation thread ----

struct DebugRunControl {
    std::atomic<int32_t> paused{0};
    std::atomic<int32_t> step_remaining{0};
    std::atomic<int32_t> run_to_frame_target{-1};
    std::atomic<int32_t> pending_loadstate{-1};
    std::atomic<int32_t> pending_savestate{-1};
    std::atomic<uint32_t> controller_inputs{0};
    std::atomic<uint32_t> controller_active{0};
};
extern DebugRunControl g_dbg_run;

// Wakes a park point so that it sees a changed pause word or a hold request at once.
void dbg_wake_park_points();
// Ends the server thread's wait for its sockets (any thread): something is to be sent or it is to stop.
void dbg_wake_server();
// True once shutdown began: long waits of a handler end early.
bool dbg_shutting_down();
// For a command that would wait for frames: true, and the refusal sent, when the guest is held. No frame
// runs until a client releases it, and this client is waiting for the reply.
bool dbg_refuse_frame_wait_while_held(const char *frames);

// The server's lock (frame history, sampled traces): created once on first use, deleted at shutdown.
void dbg_lock();
bool dbg_try_lock();
void dbg_unlock();

// The work-RAM block set by debug_server_set_ram (null and 0 until then). Read under a hold.
uint8_t *dbg_ram();
uint32_t dbg_ram_size();

// The game command handler (null when none).
DebugGameCommandHandler dbg_game_command_handler();

// ---- Command table ----

typedef void (*DebugCommandHandler)(const char *args);
struct DebugCommand {
    const char *name;
    DebugCommandHandler handler;  // null: a command not built yet ("not implemented")
};
// The table rows in order, followed by a row whose name is null; *count receives the number of rows.
const DebugCommand *debug_server_commands(size_t *count);
// Runs one request line (already trimmed): looks the name up and runs its handler, or answers
// "unknown command" / "not implemented".
void debug_server_dispatch(const char *line);

// Execution control, controller override and the fixed refusals (debug_cmd_exec.cpp).
void dbg_cmd_ping(const char *args);
void dbg_cmd_frame(const char *args);
void dbg_cmd_continue(const char *args);
void dbg_cmd_step(const char *args);
void dbg_cmd_run_to_frame(const char *args);
void dbg_cmd_parked(const char *args);
void dbg_cmd_loadstate(const char *args);
void dbg_cmd_savestate(const char *args);
void dbg_cmd_set_controller(const char *args);
void dbg_cmd_get_controller(const char *args);
void dbg_cmd_clear_controller(const char *args);
void dbg_cmd_game(const char *args);
void dbg_cmd_osd(const char *args);
void dbg_cmd_pause(const char *args);
void dbg_cmd_invoke_tirvo(const char *args);
void dbg_cmd_xlate_stats(const char *args);

// CPU trace rings and tripwires, the freeze commands and the stack-operation switch (debug_cmd_cputrace.cpp).
void dbg_cmd_trace_dump(const char *args);
void dbg_cmd_trace_dbpb(const char *args);
void dbg_cmd_trace_clear(const char *args);
void dbg_cmd_trace_dump_wram(const char *args);
void dbg_cmd_trace_get_v2(const char *args);
void dbg_cmd_boundary_get(const char *args);
void dbg_cmd_tripwire_arm(const char *args);
void dbg_cmd_tripwire_disarm(const char *args);
void dbg_cmd_tripwire_get(const char *args);
void dbg_cmd_db_trip_arm(const char *args);
void dbg_cmd_db_trip_disarm(const char *args);
void dbg_cmd_db_trip_get(const char *args);
void dbg_cmd_pxwatch_arm(const char *args);
void dbg_cmd_pxwatch_disarm(const char *args);
void dbg_cmd_pxwatch_clear(const char *args);
void dbg_cmd_pxwatch_get(const char *args);
void dbg_cmd_stack_drift_arm(const char *args);
void dbg_cmd_stack_drift_disarm(const char *args);
void dbg_cmd_stack_drift_clear(const char *args);
void dbg_cmd_stack_drift_get(const char *args);
void dbg_cmd_mx_claim_check_arm(const char *args);
void dbg_cmd_mx_claim_check_disarm(const char *args);
void dbg_cmd_mx_claim_check_get(const char *args);
void dbg_cmd_mx_claim_get_all(const char *args);
void dbg_cmd_mx_async_check_arm(const char *args);
void dbg_cmd_mx_async_check_disarm(const char *args);
void dbg_cmd_mx_async_check_get(const char *args);
void dbg_cmd_freeze_status(const char *args);
void dbg_cmd_freeze_now(const char *args);
void dbg_cmd_unfreeze(const char *args);
void dbg_cmd_freeze_at_frame(const char *args);
void dbg_cmd_stack_op_enable(const char *args);
void dbg_cmd_stack_op_disable(const char *args);
void dbg_cmd_stack_op_status(const char *args);

// CPU trace watches and traps (debug_cmd_cputrace_watch.cpp).
void dbg_cmd_set_wram_watch(const char *args);
void dbg_cmd_clear_wram_watches(const char *args);
void dbg_cmd_arm_watches(const char *args);
void dbg_cmd_set_db_watch(const char *args);
void dbg_cmd_func_watch_arm(const char *args);
void dbg_cmd_func_watch_get(const char *args);
void dbg_cmd_block_watch_arm(const char *args);
void dbg_cmd_block_watch_get(const char *args);
void dbg_cmd_block_watch_clear(const char *args);
void dbg_cmd_phantom_trap_arm_smc(const char *args);
void dbg_cmd_phantom_trap_clear(const char *args);
void dbg_cmd_phantom_trap_get(const char *args);
void dbg_cmd_unresolved_goto_get(const char *args);
void dbg_cmd_unresolved_stub_get(const char *args);
void dbg_cmd_offrails_get(const char *args);
void dbg_cmd_nlr_diag(const char *args);
void dbg_cmd_gm14_player_trace_get(const char *args);
void dbg_cmd_gm14_player_trace_clear(const char *args);
void dbg_cmd_dma_trip_get(const char *args);

// Write-trace arming and readers (debug_cmd_writetrace.cpp).
void dbg_cmd_wram_watch_log_get(const char *args);
void dbg_cmd_trace_addr(const char *args);
void dbg_cmd_get_trace(const char *args);
void dbg_cmd_trace_reg(const char *args);
void dbg_cmd_trace_reg_reset(const char *args);
void dbg_cmd_get_reg_trace(const char *args);
void dbg_cmd_trace_vram(const char *args);
void dbg_cmd_vwring_get(const char *args);
void dbg_cmd_trace_vram_reset(const char *args);
void dbg_cmd_get_vram_trace(const char *args);
void dbg_cmd_get_oracle_vram_trace(const char *args);
void dbg_cmd_vram_write_diff(const char *args);
void dbg_cmd_last_vram_write_to(const char *args);
void dbg_cmd_trace_wram(const char *args);
void dbg_cmd_trace_wram_reset(const char *args);
void dbg_cmd_get_wram_trace(const char *args);
void dbg_cmd_wram_writes_at(const char *args);
void dbg_cmd_trace_range(const char *args);
void dbg_cmd_get_trace_range(const char *args);

// Execution-trace arming and readers (debug_cmd_exectrace.cpp).
void dbg_cmd_oamblk_range(const char *args);
void dbg_cmd_get_oamblk(const char *args);
void dbg_cmd_rtstrace_range(const char *args);
void dbg_cmd_get_rtstrace(const char *args);
void dbg_cmd_trace_calls(const char *args);
void dbg_cmd_trace_calls_reset(const char *args);
void dbg_cmd_get_call_trace(const char *args);
void dbg_cmd_trace_blocks(const char *args);
void dbg_cmd_trace_blocks_reset(const char *args);
void dbg_cmd_trace_blocks_range(const char *args);
void dbg_cmd_get_block_trace(const char *args);

// Breakpoints, block steps, write watches, polled watchpoints, anchors and work RAM at a past block
// (debug_cmd_break.cpp).
void dbg_cmd_break_add(const char *args);
void dbg_cmd_break_clear(const char *args);
void dbg_cmd_break_list(const char *args);
void dbg_cmd_break_continue(const char *args);
void dbg_cmd_step_block(const char *args);
void dbg_cmd_watch_add(const char *args);
void dbg_cmd_watch_clear(const char *args);
void dbg_cmd_watch_list(const char *args);
void dbg_cmd_watch_continue(const char *args);
void dbg_cmd_watch(const char *args);
void dbg_cmd_unwatch(const char *args);
void dbg_cmd_block_idx_now(const char *args);
void dbg_cmd_tier3_anchor_on(const char *args);
void dbg_cmd_tier3_anchor_off(const char *args);
void dbg_cmd_tier3_anchor_status(const char *args);
void dbg_cmd_wram_at_block(const char *args);
void dbg_cmd_wram_first_change(const char *args);

// ---- For tests ----

// The listening socket (-1 when none).
int debug_server_listen_socket();
// Calls to send_all_bounded that reached the socket since start.
uint64_t dbg_send_calls();
// Sends that reached the socket while the emulation thread was held (replies made under a hold wait for
// its end, so this stays 0).
uint64_t dbg_sends_while_held();
// Makes fd the connected client (a socketpair end in a test; -1 detaches). The server thread must not run.
void debug_server_attach_client_for_test(int fd);
