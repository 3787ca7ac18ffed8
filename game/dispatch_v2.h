// The game module's dispatch and work-RAM guard tables: one row per translated entry address, sorted
// by address for the runtime's binary search, with the native routine of each width variant.
// Threading: constant data, readable from any thread.
#pragma once

#include "runtime/program_module.h"

// The module's two tables; the module record "main" (game/module_v2.h) hands them to the runtime.
extern const CpuDispatchEntry g_dispatch_table[];
extern const uint32_t g_dispatch_table_count;
extern const RamRoutineGuard g_ram_routine_guards[];
extern const uint32_t g_ram_routine_guard_count;
