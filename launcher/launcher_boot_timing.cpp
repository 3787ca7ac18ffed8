// Launcher start-up timing marks over SDL's high-resolution performance counter. Launcher thread only.
#include "launcher/launcher_boot_timing.h"

#include <SDL3/SDL_timer.h>

#include <cstdint>
#include <cstdio>

#include "platform/platform_switches.h"

namespace {

struct BootTiming {
    int on = -1;  // -1 not decided yet, 0 off, 1 on
    uint64_t freq = 0;
    uint64_t t0 = 0;
    uint64_t prev = 0;
};

BootTiming s_timing;

bool timing_requested()
{
    const char *value = g_switches.psx_launcher_boot_timing;
    if (!value)
        value = g_switches.zaz_boot_timing;
    return value && value[0] != '0';
}

// The clock starts at the reading the first mark takes, so that mark shows exactly 0.0.
void decide(uint64_t now)
{
    s_timing.on = 0;
    if (!timing_requested())
        return;
    s_timing.freq = SDL_GetPerformanceFrequency();
    if (s_timing.freq == 0)
        return;
    s_timing.t0 = s_timing.prev = now;
    s_timing.on = 1;
}

double elapsed_ms(uint64_t from, uint64_t to)
{
    return static_cast<double>(to - from) * 1000.0 / static_cast<double>(s_timing.freq);
}

}  // namespace

void launcher_boot_timing_mark(const char *label)
{
    if (s_timing.on == 0)
        return;
    uint64_t now = SDL_GetPerformanceCounter();
    if (s_timing.on < 0) {
        decide(now);
        if (s_timing.on == 0)
            return;
    }
    double since_previous = elapsed_ms(s_timing.prev, now);
    double since_first = elapsed_ms(s_timing.t0, now);
    s_timing.prev = now;
    fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", since_previous, since_first,
            label && label[0] ? label : "?");
    fflush(stderr);
}
