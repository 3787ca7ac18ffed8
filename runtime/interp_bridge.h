// Interpreter bridge: the glue between the 65816 interpreter core and the machine. Stand-in form until
// the bridge is built: only the flags the machine and the guest bus read, all at rest.
// Threading: emulation thread only.
#pragma once

#include <cstdint>

// Non-zero while the bridge drives the audio unit and the beam itself.
extern int g_interp_apu_driving;
// PB:PC of the instruction the interpreter is executing (for write attribution); 0 when none.
extern uint32_t g_interp_wlog_pc24;
