// CPU trace hooks, stand-in form: nothing is watched or recorded until the trace rings exist.
// Threading: emulation thread only.
#include "diagnostics/cpu_trace.h"

void cpu_trace_wram_write_check(CpuState *, uint8_t, uint16_t, int32_t, uint16_t, uint16_t, uint32_t) {}
void boundary_audit_record_entry(const char *) {}
void boundary_audit_record_exit(const char *) {}
void cpu_trace_offrails(const char *, uint32_t) {}
