// CPU trace watches and traps: the hooks generated code calls when it meets something the translation
// could not resolve, such as an indirect jump through a table it left to the interpreter.
// Stand-in until the watches and traps are built: the hook records nothing.
// Threading: emulation thread only.
#pragma once

#include <cstdint>

struct CpuState;

// A dispatch through a table at pc24 with an index the translation could not bound ($FFFF when the
// index is not known). Returns 0.
uint32_t cpu_trace_dispatch_oob(CpuState *cpu, uint32_t pc24, uint32_t index);
