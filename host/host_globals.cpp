// The host state that start-up establishes and the loop, the command handler and presentation share,
// with the profile accumulators and the frame-timing records. Main thread only.
#include "host/host_main.h"

#include "runtime/apu_sync.h"

#include <cstring>

constinit HostState g_host;

const char *const kHostProfileStageNames[kProfileStageCount] = {
    "guest", "raster-capture", "surface-acquire", "compose",   "upload-present",
    "state-trace", "game-hook", "event-pump",     "deadline-wait",
};

static double s_last_record_totals[kProfileStageCount];

void corvane_host_profile_add(HostProfileStage stage, double seconds)
{
    if (!g_host.profile.on || stage < 0 || stage >= kProfileStageCount)
        return;
    HostProfileAccumulator &acc = g_host.profile.stages[stage];
    acc.total_seconds += seconds;
    acc.count += 1;
    if (seconds > acc.longest_seconds) {
        acc.longest_seconds = seconds;
        acc.longest_frame = g_host.loop.present_frame + 1;
    }
}

void corvane_host_frame_timing_record(double now)
{
    // Records start with profiling: a run that never reached the profile start frame writes the header only.
    if (!g_host.profile.frame_timing || !g_host.profile.on ||
        g_host.profile.frame_timing_count >= (uint32_t)kFrameTimingMax)
        return;
    if (g_host.profile.frame_timing_count == 0)
        std::memset(s_last_record_totals, 0, sizeof(s_last_record_totals));
    FrameTimingRecord &rec = g_host.profile.frame_timing[g_host.profile.frame_timing_count++];
    std::memset(&rec, 0, sizeof(rec));
    rec.frame = g_host.loop.present_frame;
    rec.time = now;
    rec.guest_periods = RtlLastFramePeriods();
    for (int32_t i = 0; i < kProfileStageCount; i++) {
        rec.stage_seconds[i] = g_host.profile.stages[i].total_seconds - s_last_record_totals[i];
        s_last_record_totals[i] = g_host.profile.stages[i].total_seconds;
    }
}
