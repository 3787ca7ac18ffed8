// Input script: a text file (--script) that drives the game without a player, stepped once per simulated
// frame by the main loop.
// Stand-in until the input script is built: LoadScript reports that scripts cannot run in this build and
// ends the run as a failed script (exit status 3); TickScript presses nothing and no poke is registered.
// Threading: main thread only.
#pragma once

#include <cstdint>

// Reads the script file and arms it.
void LoadScript(const char *path);
// Advances the script one frame; the script's pad bits for this frame (0 when none).
uint32_t TickScript();

// A poke written into work RAM after every frame for the rest of the run.
struct ScriptForcePoke {
    uint32_t address;
    uint8_t *bytes;
    int32_t length;
};
extern ScriptForcePoke *g_script_force_pokes;
extern int32_t g_script_force_poke_count;

extern bool g_script_quit;             // the run must end
extern bool g_script_failed;           // ... with exit status 3
extern uint32_t g_script_controllers;  // bit 0: the script presses pad 1, bit 1: pad 2
