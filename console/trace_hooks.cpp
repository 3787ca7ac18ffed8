// Trace hooks: the table itself, empty until the diagnostics install theirs, and the copy set aside
// while speculative frames run.
// Threading: installed on the main thread before the emulation thread runs; suspended and resumed on the
// emulation thread under the APU lock.
#include "console/trace_hooks.h"

TraceHooks g_trace_hooks;

static TraceHooks s_set_aside;
static bool s_suspended = false;

void trace_hooks_install(const TraceHooks *hooks)
{
    g_trace_hooks = hooks ? *hooks : TraceHooks{};
}

void trace_hooks_suspend()
{
    if (s_suspended)
        return;
    s_set_aside = g_trace_hooks;
    TraceHooks output_only = {};
    output_only.consume = s_set_aside.consume;
    output_only.output_underflow = s_set_aside.output_underflow;
    output_only.output_priming = s_set_aside.output_priming;
    output_only.fast_forward_discard = s_set_aside.fast_forward_discard;
    g_trace_hooks = output_only;
    s_suspended = true;
}

void trace_hooks_resume()
{
    if (!s_suspended)
        return;
    g_trace_hooks = s_set_aside;
    s_suspended = false;
}
