// Debug server: the loopback TCP server (127.0.0.1 only) on a thread of its own that reads command lines,
// dispatches them through one table and answers each with one JSON line; the hooks through which the
// machine and the runtime tell it about frames and writes (they reach them through the trace hook table,
// diagnostics/trace_install.h); and the host's side of its lifecycle (start, the work RAM, the park, queued
// slot requests, the controller override, safe points, shutdown).
// Threading: the hooks and the host calls run on the emulation (main) thread; command handlers run on
// the server thread and touch machine, memory and runtime state only while the emulation thread is held
// at a safe point (debug_server_safe_point and every park point).
#pragma once

#include <cstdint>

// Per-frame work-RAM callback (frame number, the 128 KiB work RAM); null when no frame dump is armed.
typedef void (*FramedumpCallback)(uint64_t frame, const uint8_t *wram);
extern FramedumpCallback g_framedump_callback;

// Once per frame after the guest part of RtlRunFrame, with the frame counter: counts a `step` down and
// parks at its end or at a `run_to_frame` target, performs a pending raw-frame or range capture and
// appends the frame to the history. Does nothing until the server is ready.
void debug_server_record_frame(uint64_t frame);
void debug_server_profile_push(const char *routine_name);
void debug_server_profile_latch(uint64_t frame);

// 17-bit work-RAM index, old and new value.
void debug_on_wram_write_byte(uint32_t wram_index, uint8_t old_value, uint8_t new_value);
void debug_on_wram_write_word(uint32_t wram_index, uint16_t old_value, uint16_t new_value);

// S-CPU writes to $2100-$43FF and DMA B-bus bytes ($2100 + B-bus offset). Never fails.
void debug_server_on_reg_write(uint16_t address, uint8_t value);
void debug_server_on_vram_write(uint32_t vram_byte_address, uint8_t value);
// table 0: low table, index 0-255, a 16-bit word; table 1: high table, index 0-31, a byte.
void debug_server_on_oam_write(uint32_t table, uint32_t index, uint16_t value);

// Before every interpreted instruction; may change the guest registers in g_cpu, so callers reload them.
void debug_on_block_enter(uint32_t pc24, uint16_t a, uint16_t x, uint16_t y);

void debug_server_on_ppu_line(uint32_t line);
void debug_server_on_oam_render();
// path 1: whole-line renderer, 0: legacy renderer.
void debug_server_on_ppu_line_drawn(uint32_t line, uint32_t path, uint8_t bg_mode);
// Window spans of one line and layer (0-5): edges, span count (1-7), one inside-bit per span.
void debug_server_on_ppu_window(uint32_t line, uint32_t layer, const int16_t *edges, uint32_t span_count,
                                uint32_t span_bits);

// ---- Lifecycle and the host loop's calls (main thread) ----

// Listens on 127.0.0.1 and the low 16 bits of port, starts the server thread. 0 when listening, -1 on
// failure (port taken or 0, no socket, no thread), in which case nothing runs and the frame hook stays
// idle. Calling it again while running restarts the server.
int debug_server_init(int32_t port);
// The work-RAM block that memory commands address (the host passes the 128 KiB work RAM and 0x20000).
void debug_server_set_ram(uint8_t *ram, uint32_t size);
// Makes the first park point hold the guest (--paused).
void debug_server_start_paused();
// Serves a hold that the server thread asked for, then returns; costs one atomic load when none is
// asked. The host calls it where the guest is between frames: its debug step and its paused branch.
void debug_server_safe_point();
// A park point: while a step, a run_to_frame target or --paused holds the guest, waits (serving the
// server's holds) until a command releases it. Returns at once when nothing holds it, and once the
// host's quit probe reported a quit (then for the rest of the run).
void debug_server_wait_if_paused();
// The host's check for a pending quit (SIGTERM, SIGINT, the window closed): true when one waits. A park
// point asks it while it holds the guest; once it answered true no park point holds any more, so the
// host loop gets to see the quit and ends the run as it would while running. Main thread; null: none.
typedef bool (*DebugQuitProbe)();
void debug_server_set_quit_probe(DebugQuitProbe probe);
// The save slot (0-11) that a client queued for loading / saving at the frame boundary, reset to none;
// -1 when none is queued.
int debug_server_consume_loadstate();
int debug_server_consume_savestate();
// The override buttons (player 1 in bits 0-11, player 2 in bits 12-23, FrameInputWord order) and the
// players it declares present (FrameInputWord bits 30 and 31); both 0 without an override.
uint32_t debug_server_get_controller_inputs();
uint32_t debug_server_get_controller_active_mask();
// Does nothing: the server runs on its own thread.
void debug_server_poll();
// Stops the thread, closes the sockets and deletes the lock; safe without an init and when repeated.
// It is also run by an exit handler installed at the first init, so the thread never outlives main.
void debug_server_shutdown();

// Game command handler for the `game` command: (command word, rest of the line, a function that sends
// one reply line to the client). Returns non-zero when it answered. Runs on the server thread.
typedef void (*DebugReplyLineFn)(const char *line);
typedef int (*DebugGameCommandHandler)(const char *command, const char *rest, DebugReplyLineFn reply_line);
void debug_server_set_game_command_handler(DebugGameCommandHandler handler);

// The composed host frame of the presentation in progress (null pixels: no composed frame this time,
// which forgets the copy); true when the server kept a copy (1-800 x 1-240 pixels, pitch at least 4 x
// width), which screenshot then prefers to the PPU's render target.
bool debug_server_note_composed_frame(const uint32_t *pixels, int32_t pitch, int32_t width, int32_t height);
