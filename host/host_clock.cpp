// The pacing clock's arithmetic. No state of its own: every function works on the caller's HostClock.
// Main thread only.
#include "host/host_clock.h"

#include <algorithm>
#include <cmath>

// Zero, negative, NaN and infinite rates all take the fallback.
static double valid_rate(double hz, double fallback)
{
    return std::isfinite(hz) && hz > 0.0 ? hz : fallback;
}

void snes_host_clock_reset(HostClock *clock, double now, double simulation_hz, double presentation_hz)
{
    clock->next_simulation_deadline = now;
    clock->next_presentation_deadline = now;
    clock->simulation_hz = valid_rate(simulation_hz, kHostSimulationHz);
    clock->presentation_hz = valid_rate(presentation_hz, kHostDefaultPresentationHz);
    clock->simulated_frames = 0;
    clock->presentations = 0;
    clock->skipped_presentations = 0;
}

bool snes_host_clock_simulation_due(const HostClock *clock, double now)
{
    return now >= clock->next_simulation_deadline;
}

void snes_host_clock_simulation_done(HostClock *clock, double now, bool keep_schedule, double periods)
{
    // A period count that is not a number would poison the deadline for the rest of the run (every later
    // comparison false); such a frame counts as one period.
    if (!std::isfinite(periods) || periods < 0.0)
        periods = 1.0;
    // Stepping from the old deadline rather than now makes a late frame shorten the waits after
    // it. At 60.0988 Hz (period about 0.01664 s), a deadline of 1.000 with now at 1.05 gives
    // 1.0166; that is 0.033 s behind, under the limit, so frames follow at once. Now at 1.2 would
    // instead give 1.2166.
    double next = clock->next_simulation_deadline + periods / clock->simulation_hz;
    if (!keep_schedule && now - next > kHostCatchUpLimit)
        next = now + 1.0 / clock->simulation_hz;
    clock->next_simulation_deadline = next;
    clock->simulated_frames += 1;
}

bool snes_host_clock_present_frame(const HostClock *clock, double now, double vsync_hz, bool previous_presented)
{
    bool display_slower = vsync_hz > 0.0 && vsync_hz < clock->simulation_hz;
    bool frame_behind = now >= clock->next_simulation_deadline;
    // The frame is withheld only when all three hold: a slower display, a loop a frame behind, and
    // the last frame shown.
    return !(display_slower && frame_behind && previous_presented);
}

bool snes_host_clock_presentation_due(const HostClock *clock, double now)
{
    return now >= clock->next_presentation_deadline;
}

void snes_host_clock_presentation_done(HostClock *clock, double now)
{
    double period = 1.0 / clock->presentation_hz;
    // The clamp keeps an early call from moving the deadline back. At 60 Hz with the deadline at
    // 1.0 and now at 1.04, late is 0.04 and k is 2: two are counted as skipped and the deadline
    // becomes 1.05.
    double late = std::max(now - clock->next_presentation_deadline, 0.0);
    double k = std::floor(late / period);
    // An infinite now or deadline makes k non-finite; it is then treated as no skipped periods.
    if (!std::isfinite(k))
        k = 0.0;
    clock->skipped_presentations += (uint64_t)k;
    clock->presentations += 1;
    clock->next_presentation_deadline += (k + 1.0) * period;
}

double snes_host_clock_alpha(const HostClock *clock, double now)
{
    // Alpha is one minus the time left as a fraction of a period. A deadline 0.008 s ahead at
    // 60.0988 Hz gives 1 - 0.48 = 0.52.
    double alpha = 1.0 - (clock->next_simulation_deadline - now) * clock->simulation_hz;
    return std::clamp(alpha, 0.0, 1.0);
}

double snes_host_clock_next_deadline(const HostClock *clock)
{
    return std::min(clock->next_simulation_deadline, clock->next_presentation_deadline);
}

static bool is_fixed_rate(int32_t fps)
{
    switch (fps) {
    case 60: case 90: case 120: case 144: case 165: case 240: case 360:
        return true;
    default:
        return false;
    }
}

bool snes_host_valid_fps(int32_t fps)
{
    return fps == 0 || is_fixed_rate(fps);
}

double snes_host_presentation_hz(int32_t fps, double display_hz)
{
    // A fixed rate is used exactly. Any other setting, 0 included, follows the display, capped at
    // 360.
    if (is_fixed_rate(fps))
        return (double)fps;
    if (std::isfinite(display_hz) && display_hz >= 1.0)
        return std::min(display_hz, 360.0);
    return 60.0;
}
