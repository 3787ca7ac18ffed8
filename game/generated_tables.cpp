// The game module's tables while no routine is translated: an empty dispatch table, the placeholder guard
// row that no 24-bit address matches (so every work-RAM routine counts as unguarded), and the module
// record "main", which names no ROM digest and therefore never matches a cartridge.
// Threading: constant data after static construction.
#include "game/generated_tables.h"

#include <cstring>

// One placeholder row so the array is never empty; its count is 0, so lookups see nothing.
const CpuDispatchEntry g_dispatch_table[1] = {{0xFFFFFFFFu, {nullptr, nullptr, nullptr, nullptr}, 0}};
const uint32_t g_dispatch_table_count = 0;
const RamRoutineGuard g_ram_routine_guards[1] = {{0xFFFFFFFFu, 0, 0}};
const uint32_t g_ram_routine_guard_count = 1;

ProgramModule g_program_module;

int snes_program_module_register_generated()
{
    g_program_module.id = "main";
    g_program_module.label = "";
    g_program_module.dispatch = g_dispatch_table;
    g_program_module.dispatch_count = g_dispatch_table_count;
    g_program_module.guards = g_ram_routine_guards;
    g_program_module.guard_count = g_ram_routine_guard_count;
    g_program_module.rom_size = 0;
    memset(g_program_module.rom_sha256, 0, sizeof g_program_module.rom_sha256);
    g_program_module.program_digest = "";
    g_program_module.build_digest = "";
    return snes_program_module_register(&g_program_module);
}

namespace {
// Registration must precede the program entry; the registry's own state is constant-initialised, so it
// is ready whatever order the static constructors run in.
[[maybe_unused]] const int s_registered = snes_program_module_register_generated();
}  // namespace
