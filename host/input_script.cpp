// Input script, stand-in form: a requested script cannot run, which is reported and ends the run with
// the script-failure status instead of silently playing on. Main thread only.
#include "host/input_script.h"

#include <cstdio>

ScriptForcePoke *g_script_force_pokes;
int32_t g_script_force_poke_count;
bool g_script_quit;
bool g_script_failed;
uint32_t g_script_controllers;

void LoadScript(const char *path)
{
    std::fprintf(stderr, "script: input scripts are not available in this build; cannot run %s\n",
                 path ? path : "(null)");
    g_script_quit = true;
    g_script_failed = true;
}

uint32_t TickScript()
{
    return 0;
}
