// Translated game module tables, stand-in form: an empty dispatch table (every address is interpreted),
// the placeholder guard row that makes every work-RAM routine unguarded, and an unregistered module
// record that accepts any ROM. Threading: constant data.
#include "game/generated_tables.h"

// One placeholder row so the array is never empty; its count is 0, so lookups see nothing.
const CpuDispatchEntry g_dispatch_table[1] = {{0xFFFFFFFFu, {nullptr, nullptr, nullptr, nullptr}, 0}};
const uint32_t g_dispatch_table_count = 0;
const RamRoutineGuard g_ram_routine_guards[1] = {{0xFFFFFFFFu, 0, 0}};
const uint32_t g_ram_routine_guard_count = 1;

ProgramModule g_program_module = {
    "main", "", g_dispatch_table, 0, g_ram_routine_guards, 1, 0, {}, "", "",
};
