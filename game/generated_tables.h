// The translated game module's tables as it hands them to the runtime: the dispatch table of translated
// entry addresses, the work-RAM routine guard table and the program-module record (their types are the
// runtime's, runtime/program_module.h), registered by a static constructor before the program entry runs.
// Until the translated routines exist no address is translated, so everything runs in the interpreter.
// Threading: constant data after static construction; read from any thread.
#pragma once

#include "runtime/program_module.h"

// Fills g_program_module and registers it; returns the registry's result. Run once during static
// construction.
int snes_program_module_register_generated();
