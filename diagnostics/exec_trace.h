// Execution trace hooks: what the CPU trace's block hook and translated code report for the execution
// trace rings of the debug server (OAM-block trace, cycle ring and anchors, RTS trace), and the global
// block index those rings stamp.
// Stand-in until the execution trace rings are built: the hooks record nothing and the block index
// stays 0.
// Threading: emulation thread only.
#pragma once

#include <cstdint>

struct CpuState;

// Every translated block entered since start (the debug server's block-entry hook counts it).
extern uint64_t g_block_counter;

// An RTS of translated code at `source` (24-bit), after it pulled the return address and before it
// acted on it: the routine's entry S, S before the pull, the popped 24-bit address and the routine's
// host-return frame size.
void dbg_rts_trace(CpuState *cpu, uint32_t source, uint16_t entry_s, uint16_t ret_s, uint32_t popped, uint8_t hrv);
// A translated block about to run, from the CPU trace's block hook: the OAM-block trace (before the
// block watches) and the cycle ring with its anchors (after the debug server's block-entry hook).
void dbg_oam_block_trace(CpuState *cpu, uint32_t pc24);
void debug_server_on_trace_block(CpuState *cpu, uint32_t pc24);
