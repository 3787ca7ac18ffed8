// CPU trace watches and traps, stand-in form: no watch or trap is armed, so every step does nothing.
// Threading: emulation thread only.
#include "diagnostics/cpu_trace_watch.h"

#include "diagnostics/cpu_trace.h"
#include "diagnostics/write_trace.h"

uint32_t cpu_trace_dispatch_oob(CpuState *, uint32_t, uint32_t)
{
    return 0;
}

void cpu_trace_offrails(const char *, uint32_t) {}

void cpu_trace_phantom_check(CpuState *, uint32_t) {}
void cpu_trace_block_watch_check(CpuState *, uint32_t) {}
void cpu_trace_s_range_watch_check(CpuState *, uint32_t) {}
void cpu_trace_func_watch_check(CpuState *, uint32_t, uint32_t) {}
void cpu_trace_db_watch_check(CpuState *, uint32_t, uint8_t, uint8_t) {}
void cpu_trace_wram_watch_check(CpuState *, uint8_t, uint16_t, int32_t, uint16_t, uint16_t, uint32_t) {}
void cpu_trace_gm14_maybe_record(const char *, uint8_t) {}

void cpu_trace_arm_default_watches()
{
    debug_server_arm_default_reg_trace();
    debug_server_arm_default_dma_tripwire();
    debug_server_arm_default_wram_trace();
}
