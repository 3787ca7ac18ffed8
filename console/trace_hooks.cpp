// Trace hooks: the table itself. Empty until the diagnostics install theirs.
// Threading: installed on the main thread before the emulation thread runs.
#include "console/trace_hooks.h"

TraceHooks g_trace_hooks;

void trace_hooks_install(const TraceHooks *hooks)
{
    g_trace_hooks = hooks ? *hooks : TraceHooks{};
}
