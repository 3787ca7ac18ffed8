// CPU trace watches and traps: the steps the CPU trace recorders (cpu_trace.h) run for block, work-RAM,
// DB, S-range and routine watches, phantom-PC traps and the target-function sampler, and the hooks
// generated code and the runtime call when they meet something the translation could not resolve (an
// indirect jump through a table left to the interpreter, a ROM pointer with nothing behind it).
// Stand-in until the watches and traps are built: nothing is armed, so every step does nothing and no
// work-RAM write becomes a WRAM event.
// Threading: emulation thread only.
#pragma once

#include <cstdint>

struct CpuState;

// A dispatch through a table at pc24 with an index the translation could not bound ($FFFF when the
// index is not known). Returns 0.
uint32_t cpu_trace_dispatch_oob(CpuState *cpu, uint32_t pc24, uint32_t index);

// ---- steps of the recorders ----

// Block hook: the phantom-PC traps, the block watches and the S-range watch.
void cpu_trace_phantom_check(CpuState *cpu, uint32_t pc24);
void cpu_trace_block_watch_check(CpuState *cpu, uint32_t pc24);
void cpu_trace_s_range_watch_check(CpuState *cpu, uint32_t pc24);
// Routine-entry hook: the routine watch, with the entry's name hash.
void cpu_trace_func_watch_check(CpuState *cpu, uint32_t pc24, uint32_t name_hash);
// DB change hook: the DB value watch.
void cpu_trace_db_watch_check(CpuState *cpu, uint32_t pc24, uint8_t old_db, uint8_t new_db);
// Work-RAM write hook: the watched bytes of the write become WRAM events (cpu_trace_wram_event).
void cpu_trace_wram_watch_check(CpuState *cpu, uint8_t bank, uint16_t addr16, int32_t wram_offset, uint16_t old_value,
                                uint16_t new_value, uint32_t width);
// Boundary recorders: the target-function sampler (kind 0 entry, 1 exit).
void cpu_trace_gm14_maybe_record(const char *routine_name, uint8_t kind);

// The default watches of every run, armed once at start-up before the debug server starts (and again by
// a client): the register trace's default ranges, the DMA tripwire and the work-RAM trace's two default
// ranges. The CPU trace's own default watches are not built yet.
void cpu_trace_arm_default_watches();
