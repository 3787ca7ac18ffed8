// CPU trace hooks, stand-in form: nothing is watched or recorded until the trace rings exist. The block
// hook already passes translated blocks on to the debug server's block-entry hook, as interpreted
// blocks are, so whatever the debug server observes sees both kinds of code.
// Threading: emulation thread only.
#include "diagnostics/cpu_trace.h"

#include "diagnostics/debug_server.h"
#include "runtime/cpu_state.h"

void cpu_trace_wram_write_check(CpuState *, uint8_t, uint16_t, int32_t, uint16_t, uint16_t, uint32_t) {}
void boundary_audit_record_entry(const char *) {}
void boundary_audit_record_exit(const char *) {}
void cpu_trace_offrails(const char *, uint32_t) {}

void cpu_trace_func_entry(CpuState *, uint32_t, const char *) {}

void cpu_trace_block(CpuState *cpu, uint32_t pc24)
{
    if (cpu)
        debug_on_block_enter(pc24 & 0xFFFFFF, cpu->A, cpu->X, cpu->Y);
}

void cpu_trace_event(CpuState *, uint32_t, uint8_t, uint8_t, uint16_t) {}
void cpu_trace_stack_op(CpuState *, uint32_t, uint8_t, uint16_t, int8_t) {}
void cpu_trace_db_change(CpuState *, uint32_t, uint8_t, uint8_t, uint8_t) {}
void cpu_trace_px_record(CpuState *, uint32_t, uint8_t, uint8_t, uint8_t) {}
void cpu_trace_mark_nlr_exit(uint8_t) {}
