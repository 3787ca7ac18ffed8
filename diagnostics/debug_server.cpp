// Debug server hooks, stand-in form: each hook takes its arguments and records nothing, so the machine
// and the runtime run unchanged until the debug server exists. Threading: emulation thread only.
#include "diagnostics/debug_server.h"

FramedumpCallback g_framedump_callback = nullptr;

void debug_server_record_frame(uint64_t) {}
void debug_server_profile_push(const char *) {}
void debug_server_profile_latch(uint64_t) {}
void debug_on_wram_write_byte(uint32_t, uint8_t, uint8_t) {}
void debug_on_wram_write_word(uint32_t, uint16_t, uint16_t) {}
void debug_server_on_reg_write(uint16_t, uint8_t) {}
void debug_server_on_vram_write(uint32_t, uint8_t) {}
void debug_server_on_oam_write(uint32_t, uint32_t, uint16_t) {}
void debug_on_block_enter(uint32_t, uint16_t, uint16_t, uint16_t) {}
void debug_server_on_ppu_line(uint32_t) {}
void debug_server_on_oam_render() {}
void debug_server_on_ppu_line_drawn(uint32_t, uint32_t, uint8_t) {}
void debug_server_on_ppu_window(uint32_t, uint32_t, const int16_t *, uint32_t, uint32_t) {}
