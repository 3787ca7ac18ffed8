// The desktop host's entry and the state that start-up establishes for the loop, the shutdown and the
// host modules around them (commands, renderers, presentation, audio). corvane_desktop_main is the one
// entry of the host: the game's program entry calls it with its descriptor and the command line.
// Threading: everything here belongs to the main thread, except where a comment names the audio mutex.
#pragma once

#include <cstdint>
#include <cstdio>

#include "host/host_clock.h"

struct DesktopGameDescriptor;
struct SDL_Window;

// Runs the whole program: start-up, main loop, shutdown. Returns the process exit status: 0 normal end,
// help, or a quit from the launcher; 1 a start-up failure or a failed relaunch; 2 a bad descriptor or bad
// arguments; 3 the input script failed.
int corvane_desktop_main(const DesktopGameDescriptor *desc, int argc, char **argv);

// The frame size currently in use (256 and 224 when unset).
int32_t corvane_desktop_frame_width();
int32_t corvane_desktop_frame_height();
// Restarts the pacing clock at the next loop iteration (for game code that stalls the host).
void corvane_desktop_request_clock_reset();
// Stores the Widescreen setting and rewrites the active configuration file at once.
void corvane_desktop_set_widescreen(int flag);
// Directory creation; 0 on success.
int MkDir(const char *path);

// ---- State established at start-up --------------------------------------------------------------------
enum : int32_t { kHostRomPathMax = 1024 };
extern const char *g_program_path;        // argv[0]; null when argc was 0
extern const char *g_active_config_file;  // the --config path, or null for config.ini
extern char g_rom_path[kHostRomPathMax];
extern int32_t g_ws_extra;                // widescreen columns per side
extern bool g_ws_active;
extern uint32_t g_ppu_render_flags;       // bit 0 NewRenderer, bit 3 NoSpriteLimits
extern uint64_t g_win_flags;              // SDL_WindowFlags of the game window
extern int32_t g_current_window_scale;
extern int32_t g_sdl_audio_mixer_volume;  // 0..128, from Volume
extern SDL_Window *g_window;
extern uint32_t g_state_generation;       // the runtime's state generation as last seen by the loop
extern bool g_reset_clock;                // restart the pacing clock at the next iteration

// ---- Loop state shared with the command handler, overlays and presentation -----------------------------
extern uint32_t g_present_frame;          // simulated frames so far (the loop's frame counter)
extern double g_present_alpha;            // blend factor of the presentation in progress
extern bool g_paused;
extern bool g_turbo;
extern uint8_t g_savestate_menu_hotkey;
extern uint8_t g_rewind_hotkey;
extern uint8_t g_open_launcher_hotkey;
extern uint32_t g_input_state;            // keyboard pad bits, player 2 shifted by 12
extern uint32_t g_pad_buttons;            // gamepad pad bits of both players
extern uint32_t g_overlay_release_mask;   // held when an overlay closed; hidden until released
// Set by the host commands (and the volume demo) when the player changed the volume or the fullscreen
// state during the run; shutdown then rewrites the active configuration file.
extern bool g_volume_changed;
extern bool g_fullscreen_changed;

// The state-change procedure after any load that replaces the machine state: the descriptor's
// on_state_changed hook, frame-blend reset, blend frame count 0, clock reset requested.
void corvane_host_state_changed();

// ---- Profile stages -------------------------------------------------------------------------------------
enum HostProfileStage : int32_t {
    kProfileGuest = 0,
    kProfileRasterCapture,
    kProfileSurfaceAcquire,
    kProfileCompose,
    kProfileUploadPresent,
    kProfileStateTrace,
    kProfileGameHook,
    kProfileEventPump,
    kProfileDeadlineWait,
    kProfileStageCount,
};
struct HostProfileAccumulator {
    double total_seconds;
    double longest_seconds;
    uint32_t count;
    uint32_t longest_frame;
};
extern const char *const kHostProfileStageNames[kProfileStageCount];
extern bool g_host_profiling;             // switched on by the loop once requested; stays on
extern HostProfileAccumulator g_host_profile[kProfileStageCount];
// Adds a duration to a stage when profiling is on (frame = the loop's frame counter + 1).
void corvane_host_profile_add(HostProfileStage stage, double seconds);

// One record per presentation while FRAME_TIMING is in effect (at most kFrameTimingMax).
struct FrameTimingRecord {
    uint32_t frame;
    double time;
    double guest_periods;
    double stage_seconds[kProfileStageCount];
};
enum : int32_t { kFrameTimingMax = 36000 };
extern FrameTimingRecord *g_frame_timing;  // null unless FRAME_TIMING is in effect
extern uint32_t g_frame_timing_count;
// Appends a record for a presentation at the given time (no-op when full or off).
void corvane_host_frame_timing_record(double now);

// ---- The run: state shared by start-up (host_main.cpp), the loop (host_loop.cpp) and the shutdown
// (host_shutdown.cpp). One instance, owned by corvane_desktop_main. ---------------------------------------
struct HostRun {
    HostClock clock;
    uint32_t frame_counter;          // simulated frames (published as g_present_frame)
    uint64_t presentation_counter;
    double t0;                       // clock origin, seconds
    double cpu_start;                // process CPU seconds at the origin; -1 when unknown
    uint32_t run_frames;             // RUN_FRAMES; 0 = no limit
    FILE *state_trace;               // STATE_TRACE file, or null
    bool profile_requested;
    uint32_t profile_start_frame;    // at least 1
    double profile_start_time;
    uint32_t profile_first_frame;
    uint32_t audio_rate;             // of the opened stream; 0 when audio is off
    double presentation_hz;
    double next_display_check;
    bool running;
    const char *exit_reason;
    bool last_paused;                // the pause state the audio stream was last set to
    bool launcher_gesture_latched;
    bool rewind_gesture_latched;
};

// Seconds of SDL's performance counter (or of the time source a test installed).
double corvane_host_now();
// The loop's sleep in milliseconds (0 yields).
void corvane_host_sleep_ms(uint32_t ms);
// Replaces the host's time and sleep with a test's own (both null: the real ones again), so a test can
// run the pacing logic on a clock that does not depend on how busy the machine is.
void corvane_host_set_time_source(double (*now)(), void (*sleep_ms)(uint32_t));
// The loop until it ends (the exit reason is left in run->exit_reason).
void corvane_host_run_loop(HostRun *run);
// Everything after the loop; returns the exit status (0, 1 for a failed relaunch or a failed write of the
// player's data, 3 for a failed input script).
int corvane_host_shutdown(HostRun *run);
// The display's refresh rate for the game window (60 when unknown).
double corvane_host_display_hz();
// The presentation rate for a display rate: the descriptor's presentation_rate hook when it answers
// above 0, else the simulation rate.
double corvane_host_presentation_rate_for(double display_hz);
