// Execution trace hooks, stand-in form: no ring exists yet, so nothing is recorded.
// Threading: emulation thread only.
#include "diagnostics/exec_trace.h"

uint64_t g_block_counter = 0;

void dbg_rts_trace(CpuState *, uint32_t, uint16_t, uint16_t, uint32_t, uint8_t) {}
void dbg_oam_block_trace(CpuState *, uint32_t) {}
void debug_server_on_trace_block(CpuState *, uint32_t) {}
