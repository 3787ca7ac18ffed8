// The desktop host's entry and the state that start-up establishes for the loop, the shutdown and the
// host modules around them (commands, renderers, presentation, audio). corvane_desktop_main is the one
// entry of the host: the game's program entry calls it with its descriptor and the command line.
// Threading: everything here belongs to the main thread, except where a comment names the audio mutex.
#pragma once

#include <cstdint>
#include <cstdio>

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
