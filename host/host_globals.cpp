// The host state that start-up establishes and the loop, the command handler and presentation share,
// with the profile accumulators and the frame-timing records. Main thread only.
#include "host/host_main.h"

#include "runtime/apu_sync.h"

#include <cstring>

const char *g_program_path;
const char *g_active_config_file;
char g_rom_path[kHostRomPathMax];
int32_t g_ws_extra;
bool g_ws_active;
uint32_t g_ppu_render_flags;
uint64_t g_win_flags;
int32_t g_current_window_scale;
int32_t g_sdl_audio_mixer_volume = 128;
SDL_Window *g_window;
uint32_t g_state_generation;
bool g_reset_clock;

uint32_t g_present_frame;
double g_present_alpha = 1.0;
bool g_paused;
bool g_turbo;
uint8_t g_savestate_menu_hotkey;
uint8_t g_rewind_hotkey;
uint8_t g_open_launcher_hotkey;
uint32_t g_input_state;
uint32_t g_pad_buttons;
uint32_t g_overlay_release_mask;
bool g_volume_changed;
bool g_fullscreen_changed;

const char *const kHostProfileStageNames[kProfileStageCount] = {
    "guest", "raster-capture", "surface-acquire", "compose",   "upload-present",
    "state-trace", "game-hook", "event-pump",     "deadline-wait",
};
bool g_host_profiling;
HostProfileAccumulator g_host_profile[kProfileStageCount];
FrameTimingRecord *g_frame_timing;
uint32_t g_frame_timing_count;

static double s_last_record_totals[kProfileStageCount];

void corvane_host_profile_add(HostProfileStage stage, double seconds)
{
    if (!g_host_profiling || stage < 0 || stage >= kProfileStageCount)
        return;
    HostProfileAccumulator &acc = g_host_profile[stage];
    acc.total_seconds += seconds;
    acc.count += 1;
    if (seconds > acc.longest_seconds) {
        acc.longest_seconds = seconds;
        acc.longest_frame = g_present_frame + 1;
    }
}

void corvane_host_frame_timing_record(double now)
{
    // Records start with profiling: a run that never reached the profile start frame writes the header only.
    if (!g_frame_timing || !g_host_profiling || g_frame_timing_count >= (uint32_t)kFrameTimingMax)
        return;
    if (g_frame_timing_count == 0)
        std::memset(s_last_record_totals, 0, sizeof(s_last_record_totals));
    FrameTimingRecord &rec = g_frame_timing[g_frame_timing_count++];
    std::memset(&rec, 0, sizeof(rec));
    rec.frame = g_present_frame;
    rec.time = now;
    rec.guest_periods = RtlLastFramePeriods();
    for (int32_t i = 0; i < kProfileStageCount; i++) {
        rec.stage_seconds[i] = g_host_profile[i].total_seconds - s_last_record_totals[i];
        s_last_record_totals[i] = g_host_profile[i].total_seconds;
    }
}
