// The diagnostics' side of the trace hook table (console/trace_hooks.h): every hook the console and the
// runtime report through, filled with the trace rings', the debug server's and the audio trace's entry
// points. The host's start-up installs it; so does any test that wants the diagnostics to listen.
// Threading: main thread, before the emulation and audio threads run.
#pragma once

// Installs the diagnostics as the machine's trace hooks.
void diagnostics_install_trace_hooks();
