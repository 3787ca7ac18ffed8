// Execution trace hooks, stand-in form: no ring exists yet, so nothing is recorded.
// Threading: emulation thread only.
#include "diagnostics/exec_trace.h"

void dbg_rts_trace(CpuState *, uint32_t, uint16_t, uint16_t, uint32_t, uint8_t) {}
