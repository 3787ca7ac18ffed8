// Host clock over POSIX CLOCK_MONOTONIC. The first call probes the clock once; without a usable clock
// every reading is 0, so callers that time things see intervals of zero rather than garbage.
// Callable from any thread after the first call; the first call is made on the emulation thread.
#include "platform/platform_time.h"

#include <time.h>

// Nanoseconds per clock tick: -1 not yet probed, 0 no clock. CLOCK_MONOTONIC counts in nanoseconds.
static double s_scale = -1.0;

static void platform_time_probe()
{
    struct timespec res;
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0 || (res.tv_sec == 0 && res.tv_nsec == 0)) {
        s_scale = 0.0;
        return;
    }
    s_scale = 1.0;
}

uint64_t corvane_host_now_ns()
{
    if (s_scale < 0.0)
        platform_time_probe();
    if (s_scale == 0.0)
        return 0;
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}
