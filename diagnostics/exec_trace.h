// Execution trace hooks: what translated code reports at each return instruction, for the execution
// trace rings of the debug server.
// Stand-in until the execution trace rings are built: the hook records nothing.
// Threading: emulation thread only.
#pragma once

#include <cstdint>

struct CpuState;

// An RTS of translated code at `source` (24-bit), after it pulled the return address and before it
// acted on it: the routine's entry S, S before the pull, the popped 24-bit address and the routine's
// host-return frame size.
void dbg_rts_trace(CpuState *cpu, uint32_t source, uint16_t entry_s, uint16_t ret_s, uint32_t popped, uint8_t hrv);
