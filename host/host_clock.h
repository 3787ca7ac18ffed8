// The host's pacing clock: a simulation deadline that advances one console frame at a time (60.098811862 Hz)
// and a presentation deadline that may run at the display's rate. Pure arithmetic on caller-supplied times
// (seconds of the performance counter); the main loop owns the one clock. Main thread only.
#pragma once

#include <cstdint>

inline constexpr double kHostSimulationHz = 60.098811862;
inline constexpr double kHostDefaultPresentationHz = 60.0;
// A frame that ends at most this late is caught up (the next ones follow at once until the schedule is
// met again); a later one, a real stall, starts the schedule afresh one period after it.
inline constexpr double kHostCatchUpLimit = 0.1;

struct HostClock {
    double next_simulation_deadline;
    double next_presentation_deadline;
    double simulation_hz;
    double presentation_hz;
    uint64_t simulated_frames;
    uint64_t presentations;
    uint64_t skipped_presentations;
};
static_assert(sizeof(HostClock) == 56, "HostClock: four doubles then three 64-bit counters");

// Both deadlines become now; a rate that is not a finite number above 0 becomes 60.098811862 (simulation)
// or 60.0 (presentation); the counters become 0.
void snes_host_clock_reset(HostClock *clock, double now, double simulation_hz, double presentation_hz);
bool snes_host_clock_simulation_due(const HostClock *clock, double now);
// Advances the simulation deadline by periods frames (normally 1), from the old deadline, so time lost by
// a late frame is made up. A deadline already more than kHostCatchUpLimit behind now is moved to one
// frame after now instead, unless keep_schedule asks to make up any delay.
void snes_host_clock_simulation_done(HostClock *clock, double now, bool keep_schedule, double periods);
// Whether the frame just simulated (its simulation_done already called) is presented, when each
// presentation waits for a display refreshing at vsync_hz (0: presentation does not wait, or the rate is
// not known). A display slower than the simulation (60 Hz against 60.0988) would hold the game to its
// own rate: once the loop is a whole frame behind, the frame is simulated but not shown, never two in a
// row (previous_presented), so that one picture in about 600 is dropped and the game keeps its speed.
bool snes_host_clock_present_frame(const HostClock *clock, double now, double vsync_hz, bool previous_presented);
bool snes_host_clock_presentation_due(const HostClock *clock, double now);
// Counts the presentation and the whole periods it was late (skipped), and moves the deadline past them.
void snes_host_clock_presentation_done(HostClock *clock, double now);
// How far the next simulated frame is along, 0..1.
double snes_host_clock_alpha(const HostClock *clock, double now);
// The earlier of the two deadlines.
double snes_host_clock_next_deadline(const HostClock *clock);

// True for the frame-rate settings the host offers: 0 (follow the display), 60, 90, 120, 144, 165, 240, 360.
bool snes_host_valid_fps(int32_t fps);
// The presentation rate for a frame-rate setting and the display's refresh rate: the setting when it is one
// of the fixed rates, else the display rate when it is a finite number of at least 1 (at most 360), else 60.
double snes_host_presentation_hz(int32_t fps, double display_hz);
