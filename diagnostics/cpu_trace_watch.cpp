// CPU trace watches and traps, stand-in form: no trap is armed, so nothing is recorded.
// Threading: emulation thread only.
#include "diagnostics/cpu_trace_watch.h"

uint32_t cpu_trace_dispatch_oob(CpuState *, uint32_t, uint32_t)
{
    return 0;
}
