// CPU trace hooks: work-RAM watches and tripwires, the routine boundary audit and the off-rails counter.
// Stand-in until the CPU trace rings are built: every hook records nothing.
// Threading: emulation thread only.
#pragma once

#include <cstdint>

struct CpuState;

// One byte (width 1) or word (width 2) work-RAM write: bank $7E/$7F, 16-bit offset, work-RAM index
// (0 to $1FFFF; negative means none), old and new value.
void cpu_trace_wram_write_check(CpuState *cpu, uint8_t bank, uint16_t addr16, int32_t wram_offset,
                                uint16_t old_value, uint16_t new_value, uint32_t width);
void boundary_audit_record_entry(const char *routine_name);
void boundary_audit_record_exit(const char *routine_name);
// An access outside the expected memory map, keyed by caller name and the address's bank.
void cpu_trace_offrails(const char *caller_name, uint32_t addr24);
