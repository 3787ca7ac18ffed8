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
// help, or a quit from the launcher; 1 a start-up failure, a failed relaunch or a failed self-test; 2 a bad
// descriptor or bad arguments; 3 the input script failed.
int corvane_desktop_main(const DesktopGameDescriptor *desc, int argc, char **argv);

// The frame size currently in use (256 and 224 when unset).
int32_t corvane_desktop_frame_width();
int32_t corvane_desktop_frame_height();
// Restarts the pacing clock at the next loop iteration (for game code that stalls the host).
void corvane_desktop_request_clock_reset();
// Stores the Widescreen setting and rewrites the active configuration file at once.
void corvane_desktop_set_widescreen(int flag);
// Makes one folder (the platform's way: a run as root gives it the owner of the folder it lies in); 0 on
// success.
int MkDir(const char *path);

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
// Appends a record for a presentation at the given time (no-op when full or off).
void corvane_host_frame_timing_record(double now);

// ---- The host record: the state that start-up establishes, the loop state it shares with the command
// handler, overlays and presentation, and the profile. One instance, g_host (host_globals.cpp). ----------
struct HostLoopState {
    uint32_t present_frame = 0;         // simulated frames so far (the loop's frame counter)
    double present_alpha = 1.0;         // blend factor of the presentation in progress
    bool paused = false;
    bool pause_dimmed = false;          // the pause began with PauseDimmed: its picture is darkened
    bool paused_present_due = false;    // the paused picture must be drawn again (an overlay closed over it)
    bool turbo = false;
    uint8_t savestate_menu_hotkey = 0;
    uint8_t rewind_hotkey = 0;
    uint8_t open_launcher_hotkey = 0;
    uint32_t input_state = 0;           // keyboard pad bits, player 2 shifted by 12
    uint32_t pad_buttons = 0;           // gamepad pad bits of both players
    uint32_t overlay_release_mask = 0;  // held when an overlay closed; hidden until released
    // Set by the host commands (and the volume demo) when the player changed the volume or the fullscreen
    // state during the run; shutdown then rewrites the active configuration file.
    bool volume_changed = false;
    bool fullscreen_changed = false;
};

struct HostProfileState {
    bool on = false;                            // switched on by the loop once requested; stays on
    HostProfileAccumulator stages[kProfileStageCount] = {};
    FrameTimingRecord *frame_timing = nullptr;  // null unless FRAME_TIMING is in effect
    uint32_t frame_timing_count = 0;
};

enum : int32_t { kHostRomPathMax = 1024 };
struct HostState {
    // Established at start-up.
    const char *program_path = nullptr;        // argv[0]; null when argc was 0
    const char *active_config_file = nullptr;  // the --config path, or null for config.ini
    char rom_path[kHostRomPathMax] = {};
    int32_t ws_extra = 0;                      // widescreen columns per side
    bool ws_active = false;
    uint32_t ppu_render_flags = 0;             // bit 0 NewRenderer, bit 3 NoSpriteLimits
    uint64_t win_flags = 0;                    // SDL_WindowFlags of the game window
    int32_t current_window_scale = 0;
    int32_t sdl_audio_mixer_volume = 128;      // 0..128, from Volume
    SDL_Window *window = nullptr;
    uint32_t state_generation = 0;             // the runtime's state generation as last seen by the loop
    bool reset_clock = false;                  // restart the pacing clock at the next iteration

    HostLoopState loop;
    HostProfileState profile;
};
extern HostState g_host;

// ---- The run: state shared by start-up (host_main.cpp), the loop (host_loop.cpp) and the shutdown
// (host_shutdown.cpp). One instance, owned by corvane_desktop_main. ---------------------------------------
struct HostRun {
    HostClock clock;
    uint32_t frame_counter;          // simulated frames (published as g_host.loop.present_frame)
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
    double vsync_hz;                 // rate a presentation waits for; 0 without vsync or when unknown
    bool previous_presented;         // the last frame simulated was presented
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
// Everything after the loop; returns the exit status (0, 1 for a failed relaunch, a failed write of the
// player's data or a failed self-test, 3 for a failed input script).
int corvane_host_shutdown(HostRun *run);
// The display's refresh rate for the game window (60 when unknown).
double corvane_host_display_hz();
// The presentation rate for a display rate: the descriptor's presentation_rate hook when it answers
// above 0, else the simulation rate.
double corvane_host_presentation_rate_for(double display_hz);
