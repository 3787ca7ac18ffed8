// The translated game module's record and its registration with the runtime's module registry, made
// by a static constructor before the program entry runs. The expected ROM is the demo cartridge; its
// size and SHA-256 and the module's two digests are generated from the built image at build time.
// Threading: the constructor runs during static initialisation; afterwards the record is read-only.
#pragma once

#include "runtime/program_module.h"

// The module record; registered as "main" by a static constructor.
extern ProgramModule g_program_module;

// Fills g_program_module ("main", the two tables, the expected ROM and the digests) and registers it;
// returns the registry's result (1 registered, 0 refused).
int snes_program_module_register_generated();
