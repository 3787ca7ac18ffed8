// Debug server hooks: what the machine and the runtime tell the loopback debug server (frames, register,
// VRAM, OAM and work-RAM writes, PPU line records, the block-entry hook, the routine profiler).
// Stand-in until the debug server is built: every hook accepts its arguments and records nothing.
// Threading: called on the emulation thread only.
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
