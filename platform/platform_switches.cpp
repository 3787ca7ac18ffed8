// The switch registry: the table of every environment switch and the one reader that fills g_switches
// from it. Each row keeps the exact reading its switch always had (which values count as on, the base a
// number is read in, its default and bounds). Threading: see platform_switches.h.
#include "platform/platform_switches.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The record every table row writes into: each row's field pointer addresses one of its members,
// and load_row stores the parsed value there, so a new switch needs both a member here and a row
// below.
CorvaneSwitches g_switches;

namespace {

// The longest composed variable name a host switch is looked up under.
constexpr int kHostEnvNameMax = 95;
// The integer builder's default bounds: with these, integer_value's clamps never change a parsed
// value, so a row is only clamped when it names its own min or max.
constexpr int64_t kNoMin = INT64_MIN;
constexpr int64_t kNoMax = INT64_MAX;

// A constexpr reference to the statically stored record makes each &sw.member an address constant,
// which is what lets kSwitches below be a constexpr array.
constexpr CorvaneSwitches &sw = g_switches;

// ---- row builders: one per field type, so a row cannot point at a field of the wrong type ----------

constexpr SwitchDef flag(const char *name, bool *field, FlagRule rule, const char *help,
                         SwitchScope scope = SwitchScope::Corvane)
{
    // Only name, scope, type, the flag rule, field and help matter for a flag; the numeric slots
    // stay zero because load_row's Flag case reads nothing but flag_rule.
    return {name, scope, SwitchType::Flag, rule, SwitchEmpty::Unset, 0, 0, 0, 0, 0.0, field, help};
}

// The defaulted parameters come in the order scope, min, max, empty, so a row that wants an empty
// value read as a number must also spell out scope and bounds, as INTERP_STEP_CAP does.
constexpr SwitchDef integer(const char *name, int64_t *field, int base, int64_t fallback, const char *help,
                            SwitchScope scope = SwitchScope::Corvane, int64_t min = kNoMin, int64_t max = kNoMax,
                            SwitchEmpty empty = SwitchEmpty::Unset)
{
    // FlagRule::Present here is only a filler: load_row reads flag_rule in its Flag case alone.
    return {name, scope, SwitchType::Integer, FlagRule::Present, empty, base, fallback, min, max, 0.0, field, help};
}

// The fallback is held as int64_t and cast to uint64_t when used; min and max stay zero because
// load_row never clamps an unsigned row.
constexpr SwitchDef unsigned_number(const char *name, uint64_t *field, int base, int64_t fallback,
                                    const char *help, SwitchScope scope = SwitchScope::Corvane)
{
    return {name, scope, SwitchType::Unsigned, FlagRule::Present, SwitchEmpty::Unset, base, fallback, 0, 0, 0.0,
            field, help};
}

// Real rows are always looked up under the CORVANE_ prefix; base and the integer slots are unread
// for them.
constexpr SwitchDef real(const char *name, double *field, double fallback, const char *help)
{
    return {name, SwitchScope::Corvane, SwitchType::Real, FlagRule::Present, SwitchEmpty::Unset, 0, 0, 0, 0,
            fallback, field, help};
}

// Base 16 is recorded for the table's readers, but address_value parses in hex on its own and
// keeps only the low 24 bits.
constexpr SwitchDef address(const char *name, int64_t *field, int64_t fallback, const char *help)
{
    return {name, SwitchScope::Corvane, SwitchType::Address, FlagRule::Present, SwitchEmpty::Unset, 16, fallback,
            0, 0, 0.0, field, help};
}

// With base 0 strtoll takes the C prefixes: for LAYER_MASK "0x1F" gives 31 and "017" gives 15,
// while a base-10 row reads "017" as 17.
constexpr SwitchDef optional_number(const char *name, SwitchNumber *field, int base, const char *help,
                                    SwitchScope scope = SwitchScope::Corvane)
{
    return {name, scope, SwitchType::OptionalNumber, FlagRule::Present, SwitchEmpty::Unset, base, 0, 0, 0, 0.0,
            field, help};
}

// The type passed in, HexRange or DecimalRange, is what range_value uses to choose between the
// "%lx-%lx" and "%d-%d" formats.
constexpr SwitchDef range(const char *name, SwitchRange *field, SwitchType type, const char *help)
{
    return {name, SwitchScope::Corvane, type, FlagRule::Present, SwitchEmpty::Unset, 0, 0, 0, 0, 0.0, field, help};
}

// With the default SwitchEmpty::Unset a set but empty variable reads as null, the same as unset;
// SwitchEmpty::Value keeps the empty string so a caller can tell the two apart.
constexpr SwitchDef text(const char *name, const char **field, const char *help,
                         SwitchScope scope = SwitchScope::Corvane, SwitchEmpty empty = SwitchEmpty::Unset)
{
    return {name, scope, SwitchType::Text, FlagRule::Present, empty, 0, 0, 0, 0, 0.0, field, help};
}

// Short aliases that keep the long table rows within their lines.
constexpr SwitchScope kHost = SwitchScope::Host;
constexpr SwitchScope kExact = SwitchScope::Exact;
constexpr SwitchType kHexRange = SwitchType::HexRange;

// ---- the table ----------------------------------------------------------------------------------------

constexpr SwitchDef kSwitches[] = {
    // console
    flag("AUDIO_SHADOW", &sw.audio_shadow, FlagRule::NotExactlyZero,
         "arm the S-DSP shadow mixer (verified enhancement; falls back to the hardware mix on divergence)"),
    flag("REG_TRACE", &sw.reg_trace, FlagRule::NotLeadingZero,
         "log MDMAEN (with each started channel) and NMITIMEN writes"),
    flag("SPC_PORT_TRACE", &sw.spc_port_trace, FlagRule::Present, "log the APU's port traffic"),
    flag("RAMWRITE_TRACE", &sw.ramwrite_trace, FlagRule::Present, "log writes to audio RAM"),
    optional_number("LAYER_MASK", &sw.layer_mask, 0,
                    "PPU layers drawn (bit per BG1-4 and OBJ), set at the first frame"),
    flag("DMA_DEBUG", &sw.dma_debug, FlagRule::Present, "log DMA configuration and transfers"),
    flag("SPC_TRACE", &sw.spc_trace, FlagRule::Present, "keep the SPC700's recent opcodes and dump them when it stops"),
    text("MSU1", &sw.msu1,
         "enable the MSU-1: a folder or base name of its files, or 1/on/true/auto for the ROM's own name"),
    flag("ROM_PTR_TRACE", &sw.rom_ptr_trace, FlagRule::Present,
         "log S-DD1 ROM pointer look-ups within ROM $100000-$11FFFF"),
    text("SCREEN", &sw.screen,
         "screen kind of the colour LUT: raw, crt, composite or trinitron (read by snes_color_lut_setup)"),

    // chips
    flag("SDD1_DEBUG", &sw.sdd1_debug, FlagRule::Present, "log the S-DD1's register writes and expansions"),
    flag("MMC_MAP", &sw.mmc_map, FlagRule::NotLeadingZero, "log the S-DD1 page mapping of the first page of each MiB"),
    text("CX4_ROM", &sw.cx4_rom, "CX4 data ROM image to cross-check the computed constants against"),
    text("DSP1_ROM", &sw.dsp1_rom, "DSP-1 firmware image, tried before the usual names"),
    flag("DSP1_TIMING_TRACE", &sw.dsp1_timing_trace, FlagRule::LeadingOne, "log the DSP-1's transfer timing"),

    // runtime: interpreter bridge
    integer("INTERP_STEP_CAP", &sw.interp_step_cap, 10, 2000000,
            "instructions one interpreter run may execute before it gives up", SwitchScope::Corvane, 1000, 0x7FFFFFFF,
            SwitchEmpty::Value),
    integer("INTERP_PCTRACE", &sw.interp_pctrace, 10, 0, "print the PC every N interpreted steps (0: off)",
            SwitchScope::Corvane, 0),
    flag("ITRACE", &sw.itrace, FlagRule::NotLeadingZero, "keep each interpreter run's path and report odd exits"),
    flag("TIER2_VERBOSE", &sw.tier2_verbose, FlagRule::NotLeadingZero, "report where the coverage manifest is written"),
    flag("YIELD_DIAG", &sw.yield_diag, FlagRule::Present, "log the scheduler's yield-flag checks"),
    flag("YIELD_STACK_DIAG", &sw.yield_stack_diag, FlagRule::Present,
         "log yield unwinds a bounce consumes (frames after 5389)"),
    flag("NO_POLLGATE", &sw.no_pollgate, FlagRule::NotLeadingZero, "turn off the interpreter's poll-loop gate"),
    flag("NO_D9FF", &sw.no_d9ff, FlagRule::NotLeadingZero, "turn off the $D9 idle shortcut of until-quiescent runs"),
    flag("NO_VBLANK_FF", &sw.no_vblank_ff, FlagRule::NotLeadingZero,
         "turn off the fast-forward of the HVBJOY vblank poll loops of until-quiescent runs"),
    flag("VFF_LOG", &sw.vff_log, FlagRule::NotLeadingZero, "log the vblank fast-forward's entries and skips"),
    flag("XCE_TRACE", &sw.xce_trace, FlagRule::Present, "log every interpreted XCE"),
    flag("C2WATCH", &sw.c2watch, FlagRule::Present,
         "log interpreted steps at $C2:FC40-$C2:FF00 with the S-DD1 bank registers"),
    flag("TRAP_BADPB", &sw.trap_badpb, FlagRule::Present,
         "end the run (status 43) when the interpreter executes in bank $40-$7D or $C0-$FF"),
    flag("INTERP_DTRACE", &sw.interp_dtrace, FlagRule::Present, "log every interpreted change of D"),
    text("LLE_INTERP_TARGET_FILE", &sw.lle_interp_target_file,
         "file of hex addresses (one a line) that are always interpreted, never bounced"),
    address("LLE_INTERP_TARGET", &sw.lle_interp_target, -1, "hex address that is always interpreted, never bounced"),
    flag("LLE_BOUNCE", &sw.lle_bounce, FlagRule::OffOnLeadingZero,
         "0: scheduler runs interpret their calls instead of bouncing into translated routines"),
    range("IBRWATCH", &sw.ibrwatch, kHexRange, "hex lo-hi: log interpreter runs starting there"),
    optional_number("IBRWATCH_FRAME", &sw.ibrwatch_frame, 0, "limit IBRWATCH to this frame"),
    range("CYC_WATCH", &sw.cyc_watch, kHexRange, "hex lo-hi: log the cycles of each instruction there"),
    range("TRAP_YIELD", &sw.trap_yield, kHexRange, "hex lo-hi: log yields that resume there"),
    flag("DEADLINE_DIAG", &sw.deadline_diag, FlagRule::Present, "log master-clock deadlines reached"),
    address("WLOG_INTERP_TARGET", &sw.wlog_interp_target, 0xFFFFFFFF,
            "hex address whose interpreted tier runs open a write-log scope"),
    flag("REGWRITE_DIAG", &sw.regwrite_diag, FlagRule::Present, "log the interpreter's writes to $2100-$43FF"),
    flag("APU_PORT_DIAG", &sw.apu_port_diag, FlagRule::Present, "log the interpreter's APU port reads and writes"),
    flag("INTERP_NOAPU", &sw.interp_noapu, FlagRule::Present, "interpreter runs never advance the APU"),
    integer("LLE_APU_FLUSH_THRESH", &sw.lle_apu_flush_thresh, 0, 1024,
            "master clocks of APU debt an interpreter run may carry before it catches the APU up",
            SwitchScope::Corvane, 0),

    // runtime: coverage capture
    text("TIER2_CAPTURE", &sw.tier2_capture,
         "record untranslated sites: 1/true/on/yes or 0/false/off/no, over the config and the game's default"),
    text("TIER2", &sw.tier2, "the same as TIER2_CAPTURE, read when that is unset"),
    text("TIER2_JOURNAL", &sw.tier2_journal,
         "coverage journal file (JSON lines); set (not \"0\") it also switches capture on"),
    text("TIER2_MANIFEST", &sw.tier2_manifest, "coverage manifest file, in place of one per run in COVERAGE_DIR"),
    text("COVERAGE_DIR", &sw.coverage_dir,
         "folder of the coverage manifests (default: LOCALAPPDATA or the working directory, /corvane-coverage)"),
    text("LOCALAPPDATA", &sw.localappdata, "the user's application-data folder, under which coverage goes", kExact),

    // runtime: interpreter, APU sync, register dispatch
    flag("PHASE_MS", &sw.phase_ms, FlagRule::Present, "sample the interpreter's PC and time the frame phases"),
    flag("INTERP_OPCODE_HIST", &sw.interp_opcode_hist, FlagRule::NotLeadingZero,
         "keep a host-time histogram per opcode"),
    real("APU_TOUCH_CYCLES", &sw.apu_touch_cycles, 0.0,
         "APU clocks per 256 CPU clocks of the fallback accumulator (unset or not positive: 256)"),
    flag("OFFRAILS_STDERR", &sw.offrails_stderr, FlagRule::NotLeadingZero,
         "report reads through unmapped ROM pointers to standard error"),

    // runtime: guest bus write logs, call stack and watchdog
    text("WLOG", &sw.wlog, "file of the work-RAM writes made inside logged routines"),
    integer("WLOG_MAXCALLS", &sw.wlog_maxcalls, 10, 3, "routine calls the write log records"),
    text("WLOG_ADDR", &sw.wlog_addr, "lo:hi:file (hex): log the writes to that address range"),
    unsigned_number("WLOG_ADDR_CAP", &sw.wlog_addr_cap, 0, 2000000, "lines the address log writes at most"),
    flag("WLOG_STATE", &sw.wlog_state, FlagRule::Present, "add the CPU registers to each address-log line"),
    text("WLOG_ADDR_HALT", &sw.wlog_addr_halt, "index:min (hex): the address log's post-mortem halt"),
    flag("PACELOG", &sw.pacelog, FlagRule::Present, "log the paced bus accesses"),
    text("WLOG_FUNC_PREFIX", &sw.wlog_func_prefix, "routines whose name starts with this open a write-log scope"),
    flag("STACK_CAP_ABORT", &sw.stack_cap_abort, FlagRule::Present, "abort when routine nesting passes the record"),
    text("TRAP_ANCESTOR", &sw.trap_ancestor, "comma list of name fragments: trap when a caller's name holds one"),
    range("TRAP_ANCESTOR_FRAMES", &sw.trap_ancestor_frames, SwitchType::DecimalRange,
          "lo-hi frames within which TRAP_ANCESTOR traps"),
    real("BOOT_WATCHDOG_SECS", &sw.boot_watchdog_secs, 8.0, "seconds in frame 0 before the boot watchdog reports"),

    // runtime: frame loop and presentation
    text("SNES_MULTITAP", &sw.snes_multitap, "multitap on port1, port2, both or off", kExact),
    text("WRAM_TRACE_FILE", &sw.wram_trace_file, "JSON lines of each frame's changed work RAM bytes"),
    text("APURAM_TRACE_FILE", &sw.apuram_trace_file, "JSON lines of each frame's changed audio RAM bytes"),
    text("DSPREG_TRACE_FILE", &sw.dspreg_trace_file, "JSON lines of each frame's changed S-DSP registers"),
    text("DSPOUT", &sw.dspout, "raw 16-bit stereo file of the S-DSP's output"),
    flag("FPS", &sw.fps, FlagRule::NotEmpty, "print frames per second once a second"),
    text("FRAME_BMP", &sw.frame_bmp, "BMP rewritten every 60 presents (or once, at FRAME_BMP_FRAME)"),
    integer("FRAME_BMP_FRAME", &sw.frame_bmp_frame, 10, -1, "frame at which FRAME_BMP is written once"),
    text("FRAME_BMP_DIR", &sw.frame_bmp_dir, "folder of a numbered BMP series"),
    integer("FRAME_BMP_START", &sw.frame_bmp_start, 10, 0, "first frame of the BMP series"),
    integer("FRAME_BMP_END", &sw.frame_bmp_end, 10, 0x7FFFFFFF, "last frame of the BMP series"),
    integer("FRAME_BMP_STEP", &sw.frame_bmp_step, 10, 60, "frames between two pictures of the series"),

    // diagnostics: CPU trace rings
    unsigned_number("CPU_TRACE_RING_ENTRIES", &sw.cpu_trace_ring_entries, 0, 16777216,
                    "CPU trace ring entries, 65536 to 268435456 (a power of two at most; else the default)"),
    unsigned_number("BOUNDARY_RING_ENTRIES", &sw.boundary_ring_entries, 0, 1048576,
                    "routine boundary ring entries, 16384 to 16777216 (a power of two at most; else the default)"),
    unsigned_number("GM14_TRACE_ENTRIES", &sw.gm14_trace_entries, 0, 131072,
                    "sampler ring entries, 16384 to 4194304 (a power of two at most; else the default)"),
    range("AOTBLK", &sw.aotblk, SwitchType::DecimalRange, "lo-hi frames: log every translated block entered"),
    range("DBTRACE", &sw.dbtrace, SwitchType::DecimalRange,
          "lo-hi frames: log DB changes between blocks, DB writes and routine entries"),
    range("SBOUND", &sw.sbound, kHexRange, "hex lo-hi: log translated blocks entered there with S and DB"),
    optional_number("FREEZE_AT_FRAME", &sw.freeze_at_frame, 10,
                    "freeze the CPU trace and boundary rings when this frame is reached (0 or less: never)"),
    text("TRAP_NLR", &sw.trap_nlr,
         "comma list of name fragments: report non-local exits of routines whose name holds one"),
    // runtime: execution-mode policy
    text("EXECUTION_MODE", &sw.execution_mode,
         "execution policy: off, on, force, verify, auto, lle (off) or hle (on), any case; read once"),
    flag("FORCE_FLOOR", &sw.force_floor, FlagRule::NotLeadingZero,
         "run the faithful floor whatever EXECUTION_MODE says (any value not starting with 0)"),

    // host
    text("DEBUG_PORT", &sw.debug_port, "loopback port of the debug server (1-65535)"),
    flag("NO_LAUNCHER", &sw.no_launcher, FlagRule::NotEmpty, "never open the launcher"),
    text("SDL_VIDEODRIVER", &sw.sdl_videodriver, "SDL's video driver; \"dummy\" also keeps the launcher closed",
         kExact),
    integer("RUN_FRAMES", &sw.run_frames, 10, 0, "end the run after this many frames (0: never)", kHost),
    text("STATE_TRACE", &sw.state_trace, "file of the per-frame state trace", kHost),
    text("FRAME_TIMING", &sw.frame_timing, "CSV file of each frame's stage timings, written at exit", kHost),
    optional_number("HOST_PROFILE", &sw.host_profile, 10, "profile the host loop (non-zero)", kHost),
    integer("HOST_PROFILE_START_FRAME", &sw.host_profile_start_frame, 10, 1, "first frame the profile counts",
            kHost),
    integer("OSD_FPS", &sw.osd_fps, 10, 0, "show the frame rate on screen (non-zero)", kHost),
    flag("KEYMAP_DUMP", &sw.keymap_dump, FlagRule::NotEmpty, "print the key map after reading the settings",
         kHost),
    text("OVERLAY_SELFTEST_PAD", &sw.overlay_selftest_pad, "attach a virtual self-test gamepad (any integer 0 or more)",
         kHost),
    optional_number("VOLUME_DEMO", &sw.volume_demo, 0, "at this frame, turn the volume down by 5 once", kHost),
    optional_number("OVERLAY_SELFTEST", &sw.overlay_selftest, 0,
                    "at this frame, open the save-state browser with Select+R and report whether it opened", kHost),
    optional_number("OVERLAY_SELFTEST_LOADAT", &sw.overlay_selftest_loadat, 0,
                    "at this frame, open the save-state browser and load the selected slot", kHost),
    flag("OVERLAY_SELFTEST_SAVEONLY", &sw.overlay_selftest_saveonly, FlagRule::NotEmpty,
         "the overlay self-test saves into the selected slot", kHost),
    flag("OVERLAY_SELFTEST_SAVELOAD", &sw.overlay_selftest_saveload, FlagRule::NotEmpty,
         "the overlay self-test saves into the selected slot and loads it back", kHost),
    optional_number("INGAME_LAUNCHER_SELFTEST", &sw.ingame_launcher_selftest, 0,
                    "at this frame, open the in-game launcher (games that offer it)", kHost),
    flag("INGAME_LAUNCHER_SELFTEST_RESTART", &sw.ingame_launcher_selftest_restart, FlagRule::NotEmpty,
         "the in-game launcher's play restarts the program from a saved state", kHost),
    text("SCREENSHOT", &sw.screenshot, "PPM written once at SCREENSHOT_FRAME", kHost),
    unsigned_number("SCREENSHOT_FRAME", &sw.screenshot_frame, 0, 1, "frame of the SCREENSHOT picture", kHost),
    text("SCREENSHOT_DIR", &sw.screenshot_dir, "folder of the present log when PRESENT_LOG is unset", kHost),
    text("PRESENT_LOG", &sw.present_log, "CSV of each presented frame's CRC and luma", kHost),
    unsigned_number("SCREENSHOT_FROM", &sw.screenshot_from, 0, 0, "first frame of the present log", kHost),
    unsigned_number("SCREENSHOT_TO", &sw.screenshot_to, 0, 2147483647, "last frame of the present log", kHost),
    text("OVERLAY_DUMP", &sw.overlay_dump, "PPM of the frame frozen under the save-state browser", kHost),
    text("REWIND_DUMP", &sw.rewind_dump, "PPM of the frame frozen under the rewind view", kHost),
    text("DUMP_DIR", &sw.dump_dir, "folder of the input script's machine-state dumps (unset: the working folder)"),
    optional_number("FILES_LOCK_FD", &sw.files_lock_fd, 10,
                    "set by a restart of the program: the descriptor that carries the files folder's lock to the "
                    "new process"),
    optional_number("CONFIG_LOCK_FD", &sw.config_lock_fd, 10,
                    "set by a restart of the program: the descriptor that carries the lock of the config file's "
                    "folder to the new process"),
    optional_number("SAVES_LOCK_FD", &sw.saves_lock_fd, 10,
                    "set by a restart of the program: the descriptor that carries to the new process the lock of "
                    "the folder the saves lead to"),
    text("RESUME_HANDOFF", &sw.resume_handoff,
         "set by a restart of the program: the state file it saved for the new process, removed once loaded"),

    // benchmarks
    text("BENCH_ROM", &sw.bench_rom, "cartridge image the whole-run benchmarks play", SwitchScope::Corvane,
         SwitchEmpty::Value),
    text("BENCH_VOLTARIS", &sw.bench_voltaris, "game executable the launcher idle benchmark runs (unset: the build's)"),
    flag("LAUNCHER_NOISY_PAD", &sw.launcher_noisy_pad, FlagRule::NotLeadingZero,
         "the launcher attaches a virtual gamepad whose sticks jitter inside the dead zone (the idle benchmark's pad)"),
    flag("LAUNCHER_SCRIPT_KEEPS_OPEN", &sw.launcher_script_keeps_open, FlagRule::NotLeadingZero,
         "with ZAZ_SCRIPT: the launcher stays open, untouched, once the script has run out (its quit still quits)"),

    // overlays: the netplay settings
    text("SNES_NETPLAY", &sw.snes_netplay, "netplay requested unless it starts with 0", kExact),
    text("SNES_NET_SLOT", &sw.snes_net_slot, "netplay: this peer's player slot", kExact),
    text("SNES_NET_SLOTS", &sw.snes_net_slots, "netplay: number of player slots", kExact),
    text("SNES_NET_INPUT_PLAYER", &sw.snes_net_input_player, "netplay: pad whose input this peer sends", kExact),
    text("SNES_NET_DELAY", &sw.snes_net_delay, "netplay: input delay in frames", kExact),
    text("SNES_NET_SESSION_ID", &sw.snes_net_session_id, "netplay: match identifier", kExact),
    text("SNES_NET_BIND", &sw.snes_net_bind, "netplay: local address:port to listen on", kExact),
    text("SNES_NET_PEER", &sw.snes_net_peer, "netplay: the other peer's address:port", kExact),
    text("SNES_RB_PREDICTION", &sw.snes_rb_prediction, "netplay: rollback prediction setting", kExact),
    text("SNES_NET_MODE", &sw.snes_net_mode, "netplay: rollback or rb for rollback, else delay only", kExact),
    text("SNES_NET_TRANSPORT", &sw.snes_net_transport, "netplay: ice or lan", kExact),
    // console: widescreen
    optional_number("WS_EXTRA", &sw.ws_extra, 10, "widescreen extra columns per side a title may use (0-272)"),
    flag("WS_YLOG", &sw.ws_ylog, FlagRule::LeadingOne,
         "log the tilemap shadow's vertical viewport estimates (at most 200 lines)"),
    // execution and bus-write traces
    text("VRAM_RING_ENTRIES", &sw.vram_ring_entries,
         "records of the ranged and reference VRAM traces once armed (65536-268435456; else 8388608)"),
    text("TRAP_RTS", &sw.trap_rts, "hex source address of a translated return to print when it runs"),
    // overlays: rewind and run-ahead
    flag("REWIND", &sw.rewind, FlagRule::OffOnLeadingZero, "rewind ring; a value starting with 0 turns it off"),
    optional_number("REWIND_DEPTH", &sw.rewind_depth, 10, "snapshots the rewind ring holds, 4 to 240"),
    optional_number("REWIND_INTERVAL", &sw.rewind_interval, 10, "frames between rewind snapshots, 1 to 60"),
    optional_number("RUNAHEAD", &sw.runahead, 10, "run-ahead frames, 0 to 4 (replaces the configured value)"),
    // diagnostics: CPU trace watches
    flag("DB_POISON_WATCH", &sw.db_poison_watch, FlagRule::NotLeadingZero,
         "at start-up, watch DB for any bank outside $00-$0F, $7E and $7F (one trip per bank)"),
    text("DB_TRIP_TARGET", &sw.db_trip_target, "hex bank the default DB tripwire waits for (else C0)"),
    // diagnostics: PPU and DMA trace rings
    text("HEARTBEAT_WRAM", &sw.heartbeat_wram,
         "up to 8 hex work-RAM offsets, comma-separated, whose words each frame's PPU snapshot keeps"),
    integer("PPU_HEARTBEAT", &sw.ppu_heartbeat, 10, 0, "print a [ppu] line every N frames (0: never)"),
    integer("DMA_LOG", &sw.dma_log, 10, 0, "print a [dma] line for every general DMA transfer when not 0"),
    // diagnostics: frame history
    integer("HISTORY_FRAMES", &sw.history_frames, 10, 256,
            "frames the debug server's frame history keeps (1-6000; each about 200 KB)", SwitchScope::Corvane, 1,
            6000),
    // diagnostics: the debug output folder
    integer("DEBUG_DIR_BUDGET_MB", &sw.debug_dir_budget_mb, 10, 1024,
            "MiB that the files in debug/ may take together; a debug command's write past it is refused "
            "(1-1048576)",
            SwitchScope::Corvane, 1, 1048576),
    // console: widescreen sprites
    flag("WS_OBJ_EDGE_CLIP", &sw.ws_obj_edge_clip, FlagRule::OffOnLeadingZero,
         "clip unhinted sprites at the left native edge while left sprite hints are on; 0 turns it off"),
    // diagnostics: run report, post-mortem and frame dumps
    text("CRASH_TEST", &sw.crash_test, "crash drill on the 120th loop iteration: die, segv or abort"),
    text("POSTMORTEM_TRACE_N", &sw.postmortem_trace_n,
         "CPU trace events in the post-mortem report, 1 to 2000000 (else 256)"),
    text("FRAMEDUMP_PIXELS", &sw.framedump_pixels, "exactly 1: frame dumps also write the picture"),
    text("FRAMEDUMP_START", &sw.framedump_start, "first frame the frame dump writes (any base; unset: 0)"),
    text("FRAMEDUMP_END", &sw.framedump_end, "last frame the frame dump writes (any base; unset: 4294967295)"),
    text("FRAMEDUMP_VIDEO", &sw.framedump_video,
         "exactly 1 (with FRAMEDUMP_PIXELS): frame dumps also write VRAM, CGRAM and the PPU registers"),
    // diagnostics: audio trace
    text("AUDIO_STATS", &sw.audio_stats,
         "per-second audio statistics line: 1 to standard error, another value a file to append to, 0 off"),

    // launcher
    text("ZAZ_SCRIPT", &sw.zaz_script, "launcher automation: commands separated by ';'", kExact,
         SwitchEmpty::Value),
    flag("ZAZ_TEST_HIDDEN", &sw.zaz_test_hidden, FlagRule::Present,
         "with ZAZ_SCRIPT also set, the launcher window opens hidden", kExact),
    text("ZAZ_FORCE_USABLE_BOUNDS", &sw.zaz_force_usable_bounds,
         "WxH: the usable display area the launcher window is fitted to, in place of the display's", kExact),
    text("ZAZ_FORCE_SCALE", &sw.zaz_force_scale,
         "decimal display scale for the launcher above 1 and at most 4, in place of the display's", kExact),
    text("ZAZ_BOOT_TIMING", &sw.zaz_boot_timing,
         "print the launcher's start-up timing marks unless it starts with 0", kExact),
    text("PSX_LAUNCHER_BOOT_TIMING", &sw.psx_launcher_boot_timing,
         "the same as ZAZ_BOOT_TIMING, and when set and not empty it is the one that counts", kExact),
    text("ZAZ_NAV_ALWAYS", &sw.zaz_nav_always,
         "starting with 1: the launcher's keyboard and gamepad focus cursor stays visible", kExact),
    integer("ZAZ_SMOKE_FRAMES", &sw.zaz_smoke_frames, 10, 0,
            "the launcher window closes itself after drawing this many frames (0: never)", kExact),
    text("TIRVO_UI_PICKER_SELFTEST", &sw.tirvo_ui_picker_selftest,
         "run one open-file dialog from the launcher's entry and print its answer (not 0 or false)", kExact),
    text("TIRVO_NETPLAY_LAUNCH", &sw.tirvo_netplay_launch,
         "launch record of a netplay match to start without the launcher window (cleared once taken)", kExact),
    text("TIRVO_DISC_HINT", &sw.tirvo_disc_hint,
         "a game file the launcher's game-file picker starts at when no game file is chosen", kExact),
    text("TIRVO_APPIMAGE_PATH", &sw.tirvo_appimage_path,
         "the application image the program runs from: the built-in file browser starts in its folder", kExact),
    text("HOME", &sw.home,
         "the user's home folder: the built-in file browser's Home button and start folder, and the data folder's "
         "root when XDG_DATA_HOME is not set",
         kExact),
    text("XDG_DATA_HOME", &sw.xdg_data_home,
         "the user's data folder (an absolute path): the program's files go to its corvane folder when neither "
         "the program's folder nor the current folder can be written",
         kExact),
    // platform
    text("SDL_VIDEO_DRIVER", &sw.sdl_video_driver,
         "SDL's video driver (SDL3 name); dummy or offscreen also means no desktop dialogs", kExact),
    text("DBUS_SESSION_BUS_ADDRESS", &sw.dbus_session_bus_address,
         "the desktop session bus, where the file dialogs' portal is looked for", kExact),
    text("XDG_RUNTIME_DIR", &sw.xdg_runtime_dir, "the user's runtime folder, whose bus socket is the session bus",
         kExact),
    text("PATH", &sw.path, "folders searched for the file dialogs' helper program (zenity)", kExact),
};

// ---- reading ------------------------------------------------------------------------------------------

const char *lookup(const char *prefix, const char *name)
{
    // 95 characters plus the terminator, the longest composed name lookup accepts.
    char composed[kHostEnvNameMax + 1];
    // snprintf returns the length the full name would need, so for "CORVANE" and "INTERP_STEP_CAP"
    // n is 23 and the name fits.
    int n = std::snprintf(composed, sizeof(composed), "%s_%s", prefix, name);
    // A name that would be cut short, or a formatting error, counts as unset rather than reading a
    // truncated, different variable.
    if (n <= 0 || n > kHostEnvNameMax)
        return nullptr;
    return std::getenv(composed);
}

// Folds an empty value into null, for the scopes and text rows that treat empty as unset.
const char *not_empty(const char *value)
{
    return value && value[0] ? value : nullptr;
}

// The variable's value as the row's scope finds it; null when unset.
const char *raw_value(const SwitchDef &row, const char *game_prefix)
{
    // Exact rows read the bare name, Corvane rows only CORVANE_<name>, Host rows first
    // CORVANE_<name> and then <game prefix>_<name>.
    switch (row.scope) {
    case SwitchScope::Exact:
        return std::getenv(row.name);
    case SwitchScope::Corvane:
        // Unlike the Host case, an empty CORVANE_ value is returned as the empty string here, so
        // each reader's own empty rule decides.
        return lookup("CORVANE", row.name);
    case SwitchScope::Host:
        // An empty CORVANE_ value does not hide the game's variable: only a non-empty one wins.
        if (const char *value = not_empty(lookup("CORVANE", row.name)))
            return value;
        // Without a game prefix, as at the load before main or from switches_unset_exact, Host
        // rows see only their CORVANE_ variable.
        if (!game_prefix || !game_prefix[0])
            return nullptr;
        return not_empty(lookup(game_prefix, row.name));
    }
    // Reached only for a scope value outside the three enumerators.
    return nullptr;
}

bool flag_value(FlagRule rule, const char *v)
{
    // Each rule takes null as unset; for example "00" is on under NotExactlyZero but off under
    // NotLeadingZero, and "" is on only under Present and OffOnLeadingZero.
    switch (rule) {
    case FlagRule::Present:
        // Any value at all, the empty one included, turns the flag on.
        return v != nullptr;
    case FlagRule::NotEmpty:
        return v && v[0];
    case FlagRule::NotLeadingZero:
        return v && v[0] && v[0] != '0';
    case FlagRule::NotExactlyZero:
        // Only the exact string "0" is off: "0x", " 0" and "" all count as on.
        return v && std::strcmp(v, "0") != 0;
    case FlagRule::LeadingOne:
        return v && v[0] == '1';
    case FlagRule::OffOnLeadingZero:
        // The one rule that is on when the variable is unset; only a value starting with '0' turns
        // it off.
        return !(v && v[0] == '0');
    }
    // Reached only for a rule outside the enumerators: the flag reads as off.
    return false;
}

int64_t integer_value(const SwitchDef &row, const char *v)
{
    // An unset variable, or an empty one on a row whose empty rule is Unset, gives the default; an
    // empty one on a Value row falls through and parses as 0.
    if (!v || (!v[0] && row.empty == SwitchEmpty::Unset))
        return row.default_integer;
    // strtoll stops at the first character it cannot use and gives 0 for text with no number; the
    // end pointer is not checked, so "12ab" reads as 12.
    long long parsed = std::strtoll(v, nullptr, row.base);
    // The clamps also catch strtoll's saturation: for INTERP_STEP_CAP, "5000000000" becomes
    // 0x7FFFFFFF and an empty value (parsed 0) becomes 1000.
    if (parsed < row.min)
        return row.min;
    if (parsed > row.max)
        return row.max;
    return parsed;
}

double real_value(const SwitchDef &row, const char *v)
{
    // Unset and empty both give the default, whatever the row's empty rule.
    if (!v || !v[0])
        return row.default_real;
    char *end = nullptr;
    double parsed = std::strtod(v, &end);
    // The end pointer tells a number from none: "2.5s" gives 2.5, while "x" leaves end at v and
    // gives the default.
    return end != v ? parsed : row.default_real;
}

int64_t address_value(const SwitchDef &row, const char *v)
{
    if (!v || !v[0])
        return row.default_integer;
    char *end = nullptr;
    // unsigned long holds any 24-bit address; strtoul accepts an optional 0x prefix in base 16.
    unsigned long parsed = std::strtoul(v, &end, 16);
    // Only the low 24 bits are kept, so "1C0FFFF" reads as 0xC0FFFF; text with no hex digits gives
    // the default, which is returned unmasked (0xFFFFFFFF for WLOG_INTERP_TARGET).
    return end != v ? (int64_t)(parsed & 0xFFFFFF) : row.default_integer;
}

SwitchRange range_value(SwitchType type, const char *v)
{
    // The first member says whether a range was read; every failure leaves it false with both ends
    // zero.
    SwitchRange out = {false, 0, 0};
    if (!v)
        return out;
    if (type == SwitchType::HexRange) {
        unsigned long a = 0, b = 0;
        // Both ends are required: "C08000-C0FFFF" gives {true, 0xC08000, 0xC0FFFF}, while "C08000"
        // alone converts one item and the range stays off.
        if (std::sscanf(v, "%lx-%lx", &a, &b) == 2)
            out = {true, (uint32_t)a, (uint32_t)b};
    } else {
        int a = 0, b = 0;
        // An empty string makes sscanf return EOF, not 2, so an empty variable reads as no range.
        if (std::sscanf(v, "%d-%d", &a, &b) == 2)
            out = {true, a, b};
    }
    return out;
}

void load_row(const SwitchDef &row, const char *game_prefix)
{
    // Each row is read once per load, and the field is written in every case, so a variable
    // removed since the last load sets its field back to the default or null.
    const char *v = raw_value(row, game_prefix);
    switch (row.type) {
    case SwitchType::Flag:
        *static_cast<bool *>(row.field) = flag_value(row.flag_rule, v);
        return;
    case SwitchType::Integer:
        *static_cast<int64_t *>(row.field) = integer_value(row, v);
        return;
    // A set, non-empty value is parsed with no end check and no bounds; unset or empty gives the
    // default cast to unsigned.
    case SwitchType::Unsigned:
        *static_cast<uint64_t *>(row.field) =
            v && v[0] ? std::strtoull(v, nullptr, row.base) : (uint64_t)row.default_integer;
        return;
    case SwitchType::Real:
        *static_cast<double *>(row.field) = real_value(row, v);
        return;
    case SwitchType::Address:
        *static_cast<int64_t *>(row.field) = address_value(row, v);
        return;
    // Any non-empty value counts as given, even one with no digits, which gives {true, 0}; unset
    // or empty gives {false, 0}.
    case SwitchType::OptionalNumber:
        *static_cast<SwitchNumber *>(row.field) =
            v && v[0] ? SwitchNumber{true, std::strtoll(v, nullptr, row.base)} : SwitchNumber{false, 0};
        return;
    case SwitchType::HexRange:
    case SwitchType::DecimalRange:
        *static_cast<SwitchRange *>(row.field) = range_value(row.type, v);
        return;
    // Text fields hold the pointer getenv returned, not a copy, so they point into the environment
    // itself.
    case SwitchType::Text:
        *static_cast<const char **>(row.field) = row.empty == SwitchEmpty::Value ? v : not_empty(v);
        return;
    }
}

// Counts the loads, so that a value derived from the switches can tell when to derive it again.
uint32_t s_generation = 0;

// Loaded before main, so that no code ever sees the record unfilled.
[[maybe_unused]] const bool s_loaded_at_start = (switches_reload(nullptr), true);

}  // namespace

// Loads every row in table order and bumps the generation once; game_prefix only affects Host
// rows, and a null one leaves them on their CORVANE_ variables.
void switches_reload(const char *game_prefix)
{
    for (const SwitchDef &row : kSwitches)
        load_row(row, game_prefix);
    // Bumped on every load, even when no value changed, so a cache keyed on the generation is
    // rebuilt after each reload.
    s_generation++;
}

uint32_t switches_generation()
{
    // Plain reads of the counter: a caller compares it with the value it saved when it last
    // derived from the switches.
    return s_generation;
}

// Removes CORVANE_<name> and <game prefix>_<name> from the environment, but neither reloads any
// row nor bumps the generation; the record keeps its values until the next switches_reload.
void switches_unset_host(const char *name, const char *game_prefix)
{
    char composed[kHostEnvNameMax + 1];
    // The game prefix may be null or empty; the loop skips such an entry.
    const char *prefixes[2] = {"CORVANE", game_prefix};
    for (const char *prefix : prefixes) {
        if (!prefix || !prefix[0])
            continue;
        int n = std::snprintf(composed, sizeof(composed), "%s_%s", prefix, name);
        // The same length limit as lookup, so a name too long to be read is also never unset under
        // a cut-down name.
        if (n > 0 && n <= kHostEnvNameMax)
            unsetenv(composed);
    }
}

void switches_unset_exact(const char *name)
{
    // A null or empty name does nothing, not even a generation bump.
    if (!name || !name[0])
        return;
    unsetenv(name);
    // Only Exact rows read the variable under this bare name, so only their fields can change
    // after it is removed; each matching row is read again at once.
    for (const SwitchDef &row : kSwitches)
        if (row.scope == SwitchScope::Exact && std::strcmp(row.name, name) == 0)
            load_row(row, nullptr);
    // Bumped whether or not a row matched, so derived values are rebuilt after any unset.
    s_generation++;
}

const SwitchDef *switches_table(size_t *count)
{
    // count is optional; when given it receives the number of rows, and the returned pointer
    // addresses the constant table itself.
    if (count)
        *count = sizeof(kSwitches) / sizeof(kSwitches[0]);
    return kSwitches;
}
