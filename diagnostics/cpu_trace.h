// CPU trace hooks: the hooks translated routines and the guest bus call at routine entry, block entry,
// stack operations, DB and P changes and non-local exits, plus work-RAM watches and tripwires, the
// routine boundary audit and the off-rails counter. Translated routines call them directly; the console
// and the runtime through the trace hook table (diagnostics/trace_install.h).
// Stand-in until the CPU trace rings and tripwires are built: every hook records nothing.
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

// Entry of a translated routine: its 24-bit entry address and its name (may be null).
void cpu_trace_func_entry(CpuState *cpu, uint32_t pc24, const char *name);
// Start of every translated block, before the block is charged. Forwards to the debug server's
// block-entry hook, which the interpreter calls for interpreted blocks.
void cpu_trace_block(CpuState *cpu, uint32_t pc24);
// A typed event (PHB 1, PLP 4, PHP 5, RTI 6, MVN 9, TXS 11, callee unwind count 16, ...) with two
// extra values whose meaning depends on the type.
void cpu_trace_event(CpuState *cpu, uint32_t pc24, uint8_t type, uint8_t extra0, uint16_t extra1);
// A push or pull: operation code (1 PHA ... 16 PLD), S before the operation, signed change of S.
void cpu_trace_stack_op(CpuState *cpu, uint32_t pc24, uint8_t op, uint16_t stack_value, int8_t s_delta);
// DB changed by the instruction at pc24 (type 2 PLB, 9 MVN).
void cpu_trace_db_change(CpuState *cpu, uint32_t pc24, uint8_t old_db, uint8_t new_db, uint8_t type);
// One change of P by an instruction (source 0 REP, 1 SEP, 2 PLP, 3 RTI, 4 PHP, 7 XCE). cpu may be null.
void cpu_trace_px_record(CpuState *cpu, uint32_t pc24, uint8_t source, uint8_t old_p, uint8_t new_p);
// Marks the next routine exit as a non-local exit of that kind (2 after a call that unwound, 3 at an
// RTS that left other than by a normal return or an interpreter hand-off).
void cpu_trace_mark_nlr_exit(uint8_t kind);
