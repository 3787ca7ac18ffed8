// Pacing clock: reset and rate fallbacks, presentation catch-up and skipped periods, keep-schedule
// catch-up against resynchronisation after a late frame, late frames made up within the catch-up limit,
// ten minutes of paced play on displays of several rates (simulated time), the blend factor, and the
// frame-rate tables.
#include "host/host_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A frame that ends a little late is made up: the next frames follow at once and the deadlines stay on
// the schedule counted from the start. One later than the catch-up limit (a stall) restarts it instead.
TEST(HostClock, LateFramesAreCaughtUpWithinTheLimit)
{
    const double period = 1.0 / kHostSimulationHz;
    struct Case {
        double late;      // how far past its deadline frame 10 ends
        int back_to_back; // frames then due at once
        bool on_schedule; // the deadline afterwards is still origin + n periods
    } cases[] = {
        {0.5 * period, 1, true},
        {0.05, 4, true},  // 50 ms: frame 10's own period and three more are owed
        {kHostCatchUpLimit - 0.001, 6, true},
        {kHostCatchUpLimit + 0.01, 0, false},
        {0.5, 0, false},
    };
    for (const Case &c : cases) {
        HostClock clock;
        snes_host_clock_reset(&clock, 0.0, kHostSimulationHz, kHostSimulationHz);
        for (int frame = 0; frame < 10; frame++)
            snes_host_clock_simulation_done(&clock, clock.next_simulation_deadline, false, 1.0);
        double deadline_10 = clock.next_simulation_deadline;  // 10 periods
        double now = deadline_10 + period + c.late;            // frame 10 runs on time and ends late
        snes_host_clock_simulation_done(&clock, now, false, 1.0);
        int due = frames_run_back_to_back(&clock, now, false);
        EXPECT_EQ(due, c.back_to_back) << c.late;
        double schedule = (11 + due) * period;
        if (c.on_schedule)
            EXPECT_NEAR(clock.next_simulation_deadline, schedule, 1e-9) << c.late;
        else
            EXPECT_NEAR(clock.next_simulation_deadline, now + period, 1e-9) << c.late << ": restarted after the stall";
    }
}

// The loop's pacing in simulated time, as corvane_host_run_loop does it: sleep to the simulation
// deadline, run a frame of `guest` seconds, mark it done, present it when the clock says so. On a vsync'd
// display a presentation returns at the display's next refresh; vsync_known says whether the display
// reports its rate (without that, SDL still waits for its assumed refresh).
struct PacedRun {
    uint64_t simulated = 0;
    uint64_t presented = 0;
    int most_skipped_in_a_row = 0;
    double most_behind = 0.0;  // seconds the loop started a frame after its deadline, at most
};

PacedRun run_paced(double seconds, double display_hz, bool vsync_known, double guest)
{
    PacedRun run;
    HostClock clock;
    const double start = 100.0;
    snes_host_clock_reset(&clock, start, kHostSimulationHz, kHostSimulationHz);
    double now = start;
    bool previous_presented = false;
    int skipped_in_a_row = 0;
    while (now < start + seconds) {
        if (!snes_host_clock_simulation_due(&clock, now))
            now = clock.next_simulation_deadline;
        run.most_behind = std::max(run.most_behind, now - clock.next_simulation_deadline);
        now += guest;
        snes_host_clock_simulation_done(&clock, now, false, 1.0);
        run.simulated++;
        bool present = snes_host_clock_present_frame(&clock, now, vsync_known ? display_hz : 0.0, previous_presented);
        if (present) {
            run.presented++;
            if (display_hz > 0.0)
                now = (std::floor((now - start) * display_hz + 1e-9) + 1.0) / display_hz + start;
            skipped_in_a_row = 0;
        } else {
            run.most_skipped_in_a_row = std::max(run.most_skipped_in_a_row, ++skipped_in_a_row);
        }
        previous_presented = present;
    }
    return run;
}

// Ten minutes of play: the game keeps its 60.0988 Hz on a 60 Hz vsync'd display by leaving out one
// picture in about 600, and without vsync or on a faster display every frame is shown at that rate. On a
// display that does not report its rate every frame is shown and the display's pace is kept, as before.
TEST(HostClock, TenMinutesKeepTheGamesRateOnEveryDisplay)
{
    const double minutes10 = 600.0;
    const double game_frames = minutes10 * kHostSimulationHz;  // 36,059.3
    struct Case {
        const char *what;
        double display_hz;
        bool known;
        double frames;        // simulated in ten minutes
        bool every_frame_shown;
    } cases[] = {
        {"60 Hz display, vsync", 60.0, true, game_frames, false},
        {"59.94 Hz display, vsync", 59.94, true, game_frames, false},
        {"144 Hz display, vsync", 144.0, true, game_frames, true},
        {"no vsync", 0.0, false, game_frames, true},
        {"display rate unknown, 60 Hz vsync", 60.0, false, minutes10 * 60.0, true},
    };
    for (const Case &c : cases) {
        PacedRun run = run_paced(minutes10, c.display_hz, c.known, 0.002);
        EXPECT_NEAR((double)run.simulated, c.frames, 2.0) << c.what;
        if (c.every_frame_shown) {
            EXPECT_EQ(run.presented, run.simulated) << c.what;
        } else {
            // The display shows at most its own rate; the rest are the frames left out, never two in a row.
            EXPECT_NEAR((double)run.presented, minutes10 * c.display_hz, 2.0) << c.what;
            EXPECT_EQ(run.most_skipped_in_a_row, 1) << c.what;
        }
        // Never more than a couple of frames behind the schedule (the catch-up limit when the display's
        // rate is unknown and it holds the game back).
        double bound = c.known || c.display_hz == 0.0 ? 2.0 / kHostSimulationHz : kHostCatchUpLimit + 0.02;
        EXPECT_LT(run.most_behind, bound) << c.what;
    }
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
