// The switch registry: every environment switch the program reads (the CORVANE_* diagnostics and
// settings, the host's switches that may also carry the game's own prefix, and the few foreign names
// such as SNES_MULTITAP) is declared once in one table with its type, default and a line of help, and
// read once into the plain fields of g_switches. Code reads the field; nothing else reads the environment.
// Loading: once from a static initialiser with the CORVANE_ names alone; the host's start-up reloads with
// the game's prefix once its descriptor is known; tests that change a variable reload after it.
// Threading: loaded before main or on the main thread before the emulation starts; read-only after that.
#pragma once

#include <cstddef>
#include <cstdint>

// A "lo-hi" pair; set is false when the variable is unset or does not parse as two numbers.
struct SwitchRange {
    bool set;
    int64_t lo, hi;
};

// A number whose presence matters apart from its value.
struct SwitchNumber {
    bool set;
    int64_t value;
};

// One field per switch, named after the variable without its CORVANE_ prefix. Text fields point into the
// process environment (null when unset or empty) and stay valid until that variable is changed.
struct CorvaneSwitches {
    // console
    bool audio_shadow;
    bool reg_trace;
    bool spc_port_trace;
    bool ramwrite_trace;
    SwitchNumber layer_mask;
    bool dma_debug;
    bool spc_trace;
    const char *msu1;
    bool rom_ptr_trace;
    const char *screen;

    // chips
    bool sdd1_debug;
    bool mmc_map;
    const char *cx4_rom;
    const char *dsp1_rom;
    bool dsp1_timing_trace;

    // runtime: interpreter bridge
    int64_t interp_step_cap;
    int64_t interp_pctrace;
    bool itrace;
    bool tier2_verbose;
    bool yield_diag;
    bool yield_stack_diag;
    bool no_pollgate;
    bool no_d9ff;
    bool no_vblank_ff;
    bool vff_log;
    bool xce_trace;
    bool c2watch;
    bool trap_badpb;
    bool interp_dtrace;
    const char *lle_interp_target_file;
    int64_t lle_interp_target;
    bool lle_bounce;
    SwitchRange ibrwatch;
    SwitchNumber ibrwatch_frame;
    SwitchRange cyc_watch;
    SwitchRange trap_yield;
    bool deadline_diag;
    int64_t wlog_interp_target;
    bool regwrite_diag;
    bool apu_port_diag;
    bool interp_noapu;
    int64_t lle_apu_flush_thresh;

    // runtime: coverage capture
    const char *tier2_capture;
    const char *tier2;
    const char *tier2_journal;
    const char *tier2_manifest;
    const char *coverage_dir;
    const char *localappdata;

    // runtime: interpreter, APU sync, register dispatch
    bool phase_ms;
    bool interp_opcode_hist;
    double apu_touch_cycles;
    bool offrails_stderr;

    // runtime: guest bus write logs, call stack and watchdog
    const char *wlog;
    int64_t wlog_maxcalls;
    const char *wlog_addr;
    uint64_t wlog_addr_cap;
    bool wlog_state;
    const char *wlog_addr_halt;
    bool pacelog;
    const char *wlog_func_prefix;
    bool stack_cap_abort;
    const char *trap_ancestor;
    SwitchRange trap_ancestor_frames;
    double boot_watchdog_secs;

    // runtime: frame loop and presentation
    const char *snes_multitap;
    const char *wram_trace_file;
    const char *apuram_trace_file;
    const char *dspreg_trace_file;
    const char *dspout;
    bool fps;
    const char *frame_bmp;
    int64_t frame_bmp_frame;
    const char *frame_bmp_dir;
    int64_t frame_bmp_start;
    int64_t frame_bmp_end;
    int64_t frame_bmp_step;

    // diagnostics: CPU trace rings
    uint64_t cpu_trace_ring_entries;
    uint64_t boundary_ring_entries;
    uint64_t gm14_trace_entries;
    SwitchRange aotblk;
    SwitchRange dbtrace;
    SwitchRange sbound;
    SwitchNumber freeze_at_frame;
    const char *trap_nlr;
    // runtime: execution-mode policy
    const char *execution_mode;
    bool force_floor;

    // host
    const char *debug_port;
    bool no_launcher;
    const char *sdl_videodriver;
    int64_t run_frames;
    const char *state_trace;
    const char *frame_timing;
    SwitchNumber host_profile;
    int64_t host_profile_start_frame;
    int64_t osd_fps;
    bool keymap_dump;
    const char *overlay_selftest_pad;
    SwitchNumber volume_demo;
    SwitchNumber overlay_selftest;
    SwitchNumber overlay_selftest_loadat;
    bool overlay_selftest_saveonly;
    bool overlay_selftest_saveload;
    SwitchNumber ingame_launcher_selftest;
    bool ingame_launcher_selftest_restart;
    const char *screenshot;
    uint64_t screenshot_frame;
    const char *screenshot_dir;
    const char *present_log;
    uint64_t screenshot_from;
    uint64_t screenshot_to;
    const char *overlay_dump;
    const char *rewind_dump;
    const char *dump_dir;
    // host: what a restart of the program hands to the new process (set by the restart, cleared once read)
    SwitchNumber files_lock_fd;
    SwitchNumber config_lock_fd;
    SwitchNumber saves_lock_fd;
    const char *resume_handoff;

    // benchmarks
    const char *bench_rom;
    const char *bench_voltaris;
    bool launcher_noisy_pad;
    bool launcher_script_keeps_open;

    // overlays: the netplay settings (read only by snes_netplay_apply_env)
    const char *snes_netplay;
    const char *snes_net_slot;
    const char *snes_net_slots;
    const char *snes_net_input_player;
    const char *snes_net_delay;
    const char *snes_net_session_id;
    const char *snes_net_bind;
    const char *snes_net_peer;
    const char *snes_rb_prediction;
    const char *snes_net_mode;
    const char *snes_net_transport;
    // console: widescreen
    SwitchNumber ws_extra;
    bool ws_ylog;
    bool ws_obj_edge_clip;
    // execution and bus-write traces
    const char *vram_ring_entries;
    const char *trap_rts;
    // overlays: rewind and run-ahead
    bool rewind;
    SwitchNumber rewind_depth;
    SwitchNumber rewind_interval;
    SwitchNumber runahead;
    // diagnostics: CPU trace watches
    bool db_poison_watch;
    const char *db_trip_target;
    // diagnostics: PPU and DMA trace rings
    const char *heartbeat_wram;
    int64_t ppu_heartbeat;
    int64_t dma_log;
    // diagnostics: frame history
    int64_t history_frames;
    // diagnostics: the debug output folder
    int64_t debug_dir_budget_mb;
    // diagnostics: run report, post-mortem and frame dumps
    const char *crash_test;
    const char *postmortem_trace_n;
    const char *framedump_pixels;
    const char *framedump_start;
    const char *framedump_end;
    const char *framedump_video;
    // diagnostics: audio trace
    const char *audio_stats;

    // launcher: automation script, hidden test window, forced display bounds and scale, boot timing, the
    // picker self-test and the netplay hand-off (names that are not ours, read as written)
    const char *zaz_script;  // "" when set but empty: the window's hidden flag asks only whether it is set
    bool zaz_test_hidden;
    const char *zaz_force_usable_bounds;
    const char *zaz_force_scale;
    const char *zaz_boot_timing;
    const char *psx_launcher_boot_timing;
    const char *zaz_nav_always;
    int64_t zaz_smoke_frames;
    const char *tirvo_ui_picker_selftest;
    const char *tirvo_netplay_launch;
    // launcher UI: the game-file picker's start hint and the built-in browser's start folders
    const char *tirvo_disc_hint;
    const char *tirvo_appimage_path;
    const char *home;
    // host: the root of the user's data folder, where the files go when no folder of the program's is writable
    const char *xdg_data_home;
    // platform: SDL's video driver under its SDL3 name, and where a desktop dialog service may be found
    const char *sdl_video_driver;
    const char *dbus_session_bus_address;
    const char *xdg_runtime_dir;
    const char *path;
};

// The values: filled before main, read-only outside this module.
extern CorvaneSwitches g_switches;

// Reads every switch again from the environment. game_prefix (null or empty: none) is the game's own
// prefix for the host's switches, tried after the CORVANE_ name ("VOLTARIS" reads VOLTARIS_RUN_FRAMES).
void switches_reload(const char *game_prefix = nullptr);
// Changes with every reload (and every switches_unset_exact): what was derived from the switches under
// one value stays valid while it does not change.
uint32_t switches_generation();

// Removes a host switch from the environment under both of its names (CORVANE_<name> and, with a game
// prefix, <prefix>_<name>) so that a process started from this one does not see it. The field keeps the
// value read earlier; a later switches_reload reads it as unset.
void switches_unset_host(const char *name, const char *game_prefix);
// The same for a switch read under its name as written (a variable that is not ours): removes the variable
// from the environment and reads its row again, so the field no longer points at it (null, or the row's
// default). A name that is not such a row only leaves the environment.
void switches_unset_exact(const char *name);

// ---- the table --------------------------------------------------------------------------------------

enum class SwitchType : uint8_t {
    Flag,            // bool; which values count as on is the row's FlagRule
    Integer,         // int64_t: strtoll in the row's base, clamped to [min, max]; unset: the default
    Unsigned,        // uint64_t: strtoull in the row's base; unset: the default
    Real,            // double: strtod; unset or no number at its start: the default
    Address,         // int64_t: a hex 24-bit address (strtoul base 16, & $FFFFFF); no hex digit: the default
    OptionalNumber,  // SwitchNumber: set when not empty, value strtoll in the row's base
    HexRange,        // SwitchRange: "%lx-%lx", each end cut to 32 bits
    DecimalRange,    // SwitchRange: "%d-%d"
    Text,            // const char *: the value
};

enum class SwitchScope : uint8_t {
    Corvane,  // "CORVANE_" + name
    Host,     // "CORVANE_" + name, else "<game prefix>_" + name; an empty value counts as unset
    Exact,    // the name as written (a variable that is not ours)
};

enum class FlagRule : uint8_t {
    Present,           // on when set, whatever the value (even empty)
    NotEmpty,          // on when set and not empty
    NotLeadingZero,    // on when set, not empty, and not starting with '0'
    NotExactlyZero,    // on when set and not exactly "0" (empty is on)
    LeadingOne,        // on when the value starts with '1'
    OffOnLeadingZero,  // on unless the value starts with '0' (unset is on)
};

// Whether an empty value counts as unset (the default applies) or is read as a value (Integer: parses
// as 0 before the clamp; Text: the empty string).
enum class SwitchEmpty : uint8_t { Unset, Value };

struct SwitchDef {
    const char *name;  // without "CORVANE_" except for SwitchScope::Exact
    SwitchScope scope;
    SwitchType type;
    FlagRule flag_rule;  // Flag only
    SwitchEmpty empty;   // Integer and Text only
    int base;            // Integer, Unsigned, OptionalNumber
    int64_t default_integer, min, max;
    double default_real;
    void *field;  // into g_switches, of the type the SwitchType names
    const char *help;
};

// The rows, in declaration order; *count receives their number.
const SwitchDef *switches_table(size_t *count);
