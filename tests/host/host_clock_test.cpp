// Pacing clock: reset and rate fallbacks, presentation catch-up and skipped periods, keep-schedule
// catch-up against resynchronisation after a late frame, the blend factor, and the frame-rate tables.
#include "host/host_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(HostClock, ResetTakesValidRatesAndFallsBackForOthers)
{
    struct Case {
        double sim, pres, want_sim, want_pres;
    } cases[] = {
        {60.098811862, 144.0, 60.098811862, 144.0},
        {50.0, 75.0, 50.0, 75.0},
        {0.0, 0.0, kHostSimulationHz, 60.0},
        {-1.0, -60.0, kHostSimulationHz, 60.0},
        {kNan, kNan, kHostSimulationHz, 60.0},
        {kInf, kInf, kHostSimulationHz, 60.0},
    };
    for (const Case &c : cases) {
        HostClock clock;
        clock.simulated_frames = clock.presentations = clock.skipped_presentations = 7;
        snes_host_clock_reset(&clock, 12.5, c.sim, c.pres);
        EXPECT_EQ(clock.simulation_hz, c.want_sim) << c.sim;
        EXPECT_EQ(clock.presentation_hz, c.want_pres) << c.pres;
        EXPECT_EQ(clock.next_simulation_deadline, 12.5);
        EXPECT_EQ(clock.next_presentation_deadline, 12.5);
        EXPECT_EQ(clock.simulated_frames, 0u);
        EXPECT_EQ(clock.presentations, 0u);
        EXPECT_EQ(clock.skipped_presentations, 0u);
    }
}

TEST(HostClock, PresentationLateByWholePeriodsSkipsThem)
{
    struct Case {
        double periods_late;
        uint64_t skipped;
        double deadline_periods;  // where the deadline ends up, in periods after the old one
    } cases[] = {
        {-0.3, 0, 1.0},  // early: just the next period
        {0.0, 0, 1.0},
        {0.99, 0, 1.0},
        {2.5, 2, 3.0},
        {10.25, 10, 11.0},
    };
    for (const Case &c : cases) {
        HostClock clock;
        snes_host_clock_reset(&clock, 100.0, kHostSimulationHz, 60.0);
        const double period = 1.0 / 60.0;
        EXPECT_TRUE(snes_host_clock_presentation_due(&clock, 100.0));
        snes_host_clock_presentation_done(&clock, 100.0 + c.periods_late * period);
        EXPECT_EQ(clock.skipped_presentations, c.skipped) << c.periods_late;
        EXPECT_EQ(clock.presentations, 1u);
        EXPECT_NEAR(clock.next_presentation_deadline, 100.0 + c.deadline_periods * period, 1e-9) << c.periods_late;
    }
}

TEST(HostClock, PresentationDueFollowsItsOwnDeadline)
{
    HostClock clock;
    snes_host_clock_reset(&clock, 0.0, kHostSimulationHz, 120.0);
    snes_host_clock_presentation_done(&clock, 0.0);
    EXPECT_FALSE(snes_host_clock_presentation_due(&clock, 0.008));
    EXPECT_TRUE(snes_host_clock_presentation_due(&clock, 1.0 / 120.0));
    EXPECT_NEAR(snes_host_clock_next_deadline(&clock), 0.0, 1e-12) << "the simulation deadline is earlier";
    snes_host_clock_simulation_done(&clock, 0.0, false, 1.0);
    EXPECT_NEAR(snes_host_clock_next_deadline(&clock), 1.0 / 120.0, 1e-12);
}

// Runs frames at a fixed "now" while the simulation is due; returns how many ran (bounded).
int frames_run_back_to_back(HostClock *clock, double now, bool keep)
{
    int frames = 0;
    while (snes_host_clock_simulation_due(clock, now) && frames < 1000) {
        snes_host_clock_simulation_done(clock, now, keep, 1.0);
        frames++;
    }
    return frames;
}

TEST(HostClock, KeepScheduleCatchesUpWhileResyncDropsTheLateTime)
{
    const double period = 1.0 / kHostSimulationHz;
    HostClock keep;
    snes_host_clock_reset(&keep, 0.0, kHostSimulationHz, kHostSimulationHz);
    // Half a second late: 0.5 s holds 30.05 periods, so 31 frames run back to back.
    EXPECT_EQ(frames_run_back_to_back(&keep, 0.5, true), 31);
    EXPECT_NEAR(keep.next_simulation_deadline, 31 * period, 1e-9);
    EXPECT_EQ(keep.simulated_frames, 31u);

    HostClock resync;
    snes_host_clock_reset(&resync, 0.0, kHostSimulationHz, kHostSimulationHz);
    EXPECT_EQ(frames_run_back_to_back(&resync, 0.5, false), 1);
    EXPECT_NEAR(resync.next_simulation_deadline, 0.5 + period, 1e-12) << "one period after now";

    // On time, both advance by exactly the frame's periods from the old deadline, not from now.
    HostClock on_time;
    snes_host_clock_reset(&on_time, 1.0, kHostSimulationHz, kHostSimulationHz);
    snes_host_clock_simulation_done(&on_time, 1.001, false, 1.0);
    EXPECT_NEAR(on_time.next_simulation_deadline, 1.0 + period, 1e-12);
    snes_host_clock_simulation_done(&on_time, 1.002, false, 2.0);
    EXPECT_NEAR(on_time.next_simulation_deadline, 1.0 + 3 * period, 1e-12) << "a frame of two periods";
    EXPECT_FALSE(snes_host_clock_simulation_due(&on_time, 1.0 + 2 * period));
}

TEST(HostClock, PeriodsThatAreNotANumberCountAsOne)
{
    HostClock clock;
    snes_host_clock_reset(&clock, 0.0, kHostSimulationHz, kHostSimulationHz);
    snes_host_clock_simulation_done(&clock, 0.0, true, kNan);
    EXPECT_NEAR(clock.next_simulation_deadline, 1.0 / kHostSimulationHz, 1e-12);
    EXPECT_FALSE(snes_host_clock_simulation_due(&clock, 0.0));
}

TEST(HostClock, AlphaIsClampedToZeroAndOne)
{
    HostClock clock;
    snes_host_clock_reset(&clock, 10.0, 60.0, 144.0);
    // Deadline 10.0; one period is 1/60 s.
    struct Case {
        double now, alpha;
    } cases[] = {
        {10.0 - 2.0 / 60.0, 0.0}, {10.0 - 1.0 / 60.0, 0.0}, {10.0 - 0.5 / 60.0, 0.5},
        {10.0 - 0.25 / 60.0, 0.75}, {10.0, 1.0}, {11.0, 1.0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(snes_host_clock_alpha(&clock, c.now), c.alpha, 1e-9) << c.now;
}

TEST(HostClock, FrameRateTables)
{
    for (int32_t fps : {0, 60, 90, 120, 144, 165, 240, 360})
        EXPECT_TRUE(snes_host_valid_fps(fps)) << fps;
    for (int32_t fps : {-60, 1, 30, 59, 61, 75, 100, 180, 480})
        EXPECT_FALSE(snes_host_valid_fps(fps)) << fps;

    struct Case {
        int32_t fps;
        double display_hz, want;
    } cases[] = {
        {75, 59.94, 59.94}, {0, 500.0, 360.0}, {0, 0.5, 60.0},   {144, 60.0, 144.0}, {360, 30.0, 360.0},
        {0, 75.0, 75.0},    {0, 1.0, 1.0},     {0, kNan, 60.0},  {0, kInf, 60.0},    {0, -60.0, 60.0},
        {60, kNan, 60.0},   {30, 120.0, 120.0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(snes_host_presentation_hz(c.fps, c.display_hz), c.want) << c.fps << " @ " << c.display_hz;
}

}  // namespace
