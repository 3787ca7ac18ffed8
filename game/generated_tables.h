// The translated game module's tables as the runtime sees them: the dispatch table of translated entry
// addresses, the work-RAM routine guard table and the program-module record.
// Stand-in until the translated module is generated: no routine is translated (count 0), so every
// address falls back to the interpreter, and the guard table holds its one placeholder row.
// Threading: constant data, read from the emulation thread.
#pragma once

#include <cstdint>

struct CpuState;

// A translated routine: 0 after a normal return, N > 0 to unwind N further native frames.
typedef uint32_t (*CpuRoutine)(CpuState *cpu);

struct CpuDispatchEntry {
    uint32_t pc24;
    CpuRoutine entries[4]; // indexed by (m << 1) | x: M0X0, M0X1, M1X0, M1X1; null where not translated
    uint8_t inline_arg_bytes;
};

struct RamRoutineGuard {
    uint32_t pc24;
    uint32_t length;
    uint32_t fnv; // FNV-1a 32 of the routine's work-RAM bytes at translation
};

struct ProgramModule {
    const char *id;
    const char *label;
    const CpuDispatchEntry *dispatch;
    uint32_t dispatch_count;
    const RamRoutineGuard *guards;
    uint32_t guard_count;
    uint32_t rom_size; // 0 = any
    uint8_t rom_sha256[32];
    const char *program_digest;
    const char *build_digest;
};

// Sorted by pc24 ascending, each address once.
extern const CpuDispatchEntry g_dispatch_table[];
extern const uint32_t g_dispatch_table_count;
extern const RamRoutineGuard g_ram_routine_guards[];
extern const uint32_t g_ram_routine_guard_count;
extern ProgramModule g_program_module;
