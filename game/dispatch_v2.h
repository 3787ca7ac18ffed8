// The game module's dispatch and work-RAM guard tables: one row per translated entry address, sorted
// by address for the runtime's binary search, with the native routine of each width variant.
// Threading: constant data, readable from any thread.
#pragma once

#include "runtime/program_module.h"

// g_dispatch_table, g_dispatch_table_count, g_ram_routine_guards and g_ram_routine_guard_count are
// declared by the runtime (runtime/program_module.h) and defined here.
