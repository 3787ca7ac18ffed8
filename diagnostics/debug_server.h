// Debug server hooks: what the machine and the runtime tell the loopback debug server (frames, register,
// VRAM, OAM and work-RAM writes, PPU line records, the block-entry hook, the routine profiler), and the
// host's side of its lifecycle (start on a port, the work RAM, park, queued slot requests, controller bits).
// The machine and the runtime reach the hooks through the trace hook table (diagnostics/trace_install.h).
// Stand-in until the debug server is built: the hooks record nothing; start binds a loopback listener
// that accepts no command (so "ready" is true of the port), and nothing is ever pending.
// Threading: the hooks are called on the emulation thread only; the lifecycle calls on the main thread.
#pragma once

#include <cstdint>

// Per-frame work-RAM callback (frame number, the 128 KiB work RAM); null when no frame dump is armed.
typedef void (*FramedumpCallback)(uint64_t frame, const uint8_t *wram);
extern FramedumpCallback g_framedump_callback;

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

// ---- Lifecycle, called by the host's start-up and main loop ----
// Listens on 127.0.0.1:port. True when the port is bound; false (nothing listening) otherwise.
bool debug_server_start(int32_t port);
// Closes the listener; safe without a start.
void debug_server_stop();
// The machine's 128 KiB of work RAM, once the machine exists.
void debug_server_set_wram(uint8_t *wram);
// Holds the guest before its next frame (--paused). False when no client could ever release it, in
// which case nothing is held.
bool debug_server_park();
// Blocks while the guest is parked; returns the seconds spent waiting (0 when not parked).
double debug_server_wait_while_parked();
// Queued slot requests for the frame boundary: true once per request with the slot in *slot.
bool debug_server_take_load_slot_request(int32_t *slot);
bool debug_server_take_save_slot_request(int32_t *slot);
// Controller bits the debug client holds for the next frame, and the players it declares present
// (frame-input bits 30 and 31).
uint32_t debug_server_controller_bits();
uint32_t debug_server_controller_presence();
// The composed host frame of the presentation in progress (null pixels: no frame this time); true when the
// server kept a copy for a pending capture.
bool debug_server_note_composed_frame(const uint32_t *pixels, int32_t pitch, int32_t width, int32_t height);
