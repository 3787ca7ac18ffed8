// Module record "main" of the translated game module and its registration. A refusal by the registry
// is not acted upon: dispatch lookups read the module's tables whether or not the record is registered.
// Threading: the constructor runs once during static initialisation, before any other thread exists.
#include "game/module_v2.h"

#include <cstring>

#include "game/demo_rom_digest.h"
#include "game/dispatch_v2.h"

ProgramModule g_program_module;

int snes_program_module_register_generated()
{
    g_program_module.id = "main";
    g_program_module.label = "";
    g_program_module.dispatch = g_dispatch_table;
    g_program_module.dispatch_count = g_dispatch_table_count;
    g_program_module.guards = g_ram_routine_guards;
    g_program_module.guard_count = g_ram_routine_guard_count;
    g_program_module.rom_size = kDemoRomSize;
    static_assert(sizeof(g_program_module.rom_sha256) == sizeof(kDemoRomSha256), "32 raw digest bytes");
    std::memcpy(g_program_module.rom_sha256, kDemoRomSha256, sizeof kDemoRomSha256);
    g_program_module.program_digest = kGameProgramDigest;
    g_program_module.build_digest = kGameBuildDigest;
    return snes_program_module_register(&g_program_module);
}

namespace {
// The registry's own state is constant-initialised, so it is ready whatever order the static
// constructors of the program run in.
[[maybe_unused]] const int s_registered = snes_program_module_register_generated();
}  // namespace
