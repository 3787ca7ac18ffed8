// Input script, stand-in form (HostGetenv aside): a requested script cannot run, which is reported and
// ends the run with the script-failure status instead of silently playing on. Main thread only.
#include "host/input_script.h"

#include "host/descriptor.h"

#include <cstdio>
#include <cstdlib>

ScriptForcePoke *g_script_force_pokes;
int32_t g_script_force_poke_count;
bool g_script_quit;
bool g_script_failed;
uint32_t g_script_controllers;

enum : int { kHostEnvNameMax = 95 };

static const char *host_env_value(const char *name)
{
    const char *value = std::getenv(name);
    return value && value[0] ? value : nullptr;
}

const char *HostGetenv(const char *name)
{
    if (!name)
        return nullptr;
    char composed[kHostEnvNameMax + 1];
    int n = std::snprintf(composed, sizeof(composed), "CORVANE_%s", name);
    if (n > 0 && n <= kHostEnvNameMax) {
        if (const char *value = host_env_value(composed))
            return value;
    }
    const char *prefix = g_game ? g_game->env_prefix : nullptr;
    if (!prefix || !prefix[0])
        return nullptr;
    n = std::snprintf(composed, sizeof(composed), "%s_%s", prefix, name);
    if (n <= 0 || n > kHostEnvNameMax)
        return nullptr;
    return host_env_value(composed);
}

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
