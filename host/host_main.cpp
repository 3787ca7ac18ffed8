// The desktop host's entry: corvane_desktop_main runs the start-up sequence (descriptor, layer tables,
// crash capture, run report, arguments, configuration, launcher decision, ROM, debug server, SDL, window,
// renderer, machine, audio, saves, diagnostics switches, pacing clock), then the main loop (host_loop.cpp)
// and the shutdown (host_shutdown.cpp). A return before the loop skips the shutdown entirely: nothing is
// saved.
// Threading: main thread only.
#include "host/host_main.h"

#include "bindings/bindings_install.h"
#include "chips/chip_support.h"
#include "console/cart.h"
#include "console/msu1.h"
#include "console/snes.h"
#include "diagnostics/cpu_trace.h"
#include "diagnostics/cpu_trace_watch.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/framedump.h"
#include "diagnostics/host_report.h"
#include "diagnostics/post_mortem.h"
#include "diagnostics/trace_install.h"
#include "host/audio_output.h"
#include "host/descriptor.h"
#include "host/die.h"
#include "host/gamepad.h"
#include "host/host_args.h"
#include "host/host_config_file.h"
#include "host/host_paths.h"
#include "host/host_player_files.h"
#include "host/host_relaunch.h"
#include "host/input_script.h"
#include "host/keybinds.h"
#include "host/keymap.h"
#include "host/launcher.h"
#include "host/modal_overlays.h"
#include "host/opengl.h"
#include "host/present.h"
#include "host/qrv_config.h"
#include "host/renderer.h"
#include "host/rom_image_verify.h"
#include "host/tirvo_frame_blend.h"
#include "host/util.h"
#include "launcher/launcher.h"
#include "launcher_ui/launcher_ui_install.h"
#include "netplay/netplay_install.h"
#include "overlays/overlay_install.h"
#include "overlays/snes_rewind.h"
#include "overlays/snes_runahead.h"
#include "overlays/snes_savestate_menu.h"
#include "overlays/snes_osd.h"
#include "platform/platform_dialogs.h"
#include "platform/platform_files.h"
#include "platform/platform_locale.h"
#include "platform/platform_paths.h"
#include "platform/platform_process.h"
#include "platform/platform_switches.h"
#include "platform/platform_window_name.h"
#include "runtime/apu_sync.h"
#include "runtime/battery_save.h"
#include "runtime/common_rtl.h"
#include "runtime/snapshot.h"
#include "runtime/tier2_capture.h"

#include <algorithm>
#include <SDL3/SDL.h>
#define SDL_MAIN_HANDLED 1  // the game owns main; only SDL_SetMainReady is wanted here
#include <SDL3/SDL_main.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

enum : int32_t {
    kStdioBufferSize = 4096,
    kCwdMax = 4063,
};

static char s_stdout_buffer[kStdioBufferSize];
static char s_stderr_buffer[kStdioBufferSize];
static bool s_stdio_buffered;
static HostCmdArgs s_args;
static char s_resolved_rom[kHostRomPathMax];

static double (*s_time_source)();
static void (*s_sleep_source)(uint32_t);

void corvane_host_set_time_source(double (*now)(), void (*sleep_ms)(uint32_t))
{
    s_time_source = now;
    s_sleep_source = sleep_ms;
}

void corvane_host_sleep_ms(uint32_t ms)
{
    if (s_sleep_source)
        s_sleep_source(ms);
    else
        SDL_Delay(ms);
}

double corvane_host_now()
{
    if (s_time_source)
        return s_time_source();
    static double s_inverse_frequency;
    if (s_inverse_frequency == 0.0)
        s_inverse_frequency = 1.0 / (double)SDL_GetPerformanceFrequency();
    return (double)SDL_GetPerformanceCounter() * s_inverse_frequency;
}

int32_t corvane_desktop_frame_width()
{
    return g_snes_width > 0 ? g_snes_width : kDefaultFrameWidth;
}

int32_t corvane_desktop_frame_height()
{
    return g_snes_height > 0 ? g_snes_height : kDefaultFrameHeight;
}

void corvane_desktop_request_clock_reset()
{
    g_host.reset_clock = true;
}

void corvane_desktop_set_widescreen(int flag)
{
    g_config.Widescreen = flag != 0;
    WriteConfigFile(g_host.active_config_file);
}

int MkDir(const char *path)
{
    return platform_make_folder(path, 0755) ? 0 : -1;
}

void corvane_host_state_changed()
{
    if (g_game && g_game->on_state_changed)
        g_game->on_state_changed();
    if (g_blend)
        tirvo_frame_blend_reset(g_blend);
    g_blend_frame = 0;
    g_host.reset_clock = true;
}

double corvane_host_display_hz()
{
    double reported = corvane_window_display_hz(g_host.window);
    return reported > 0.0 ? reported : 60.0;
}

double corvane_host_presentation_rate_for(double display_hz)
{
    if (g_game && g_game->presentation_rate) {
        double rate = g_game->presentation_rate(display_hz);
        if (rate > 0.0)
            return rate;
    }
    return g_simulation_hz;
}

// ---- small helpers ------------------------------------------------------------------------------------

static bool hm_file_readable(const char *path)
{
    FILE *file = path ? platform_fopen_regular(path) : nullptr;
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

// An integer in C notation (decimal, 0x hexadecimal, leading-0 octal) with nothing after it.
static bool hm_parse_c_integer(const char *text, long long *out)
{
    if (!text || !text[0])
        return false;
    char *end = nullptr;
    errno = 0;
    long long value = std::strtoll(text, &end, 0);
    if (errno != 0 || end == text || *end != 0)
        return false;
    *out = value;
    return true;
}

// ---- start-up steps -----------------------------------------------------------------------------------

static void hm_buffer_stdio()
{
    if (s_stdio_buffered)
        return;
    s_stdio_buffered = true;
    std::setvbuf(stdout, s_stdout_buffer, _IOFBF, sizeof(s_stdout_buffer));
    std::setvbuf(stderr, s_stderr_buffer, _IOFBF, sizeof(s_stderr_buffer));
}

// The configuration file the run reads: config.ini gets the default text in the folder chosen for the
// program's files when no file of that name is there, unless nothing is kept (no writable folder, or
// another copy's). A --config file is never made. One that is there but cannot be read stays as it is.
static void hm_check_config_file(const DesktopGameDescriptor *desc)
{
    if (s_args.config_path || !corvane_files_kept()) {
        corvane_check_config_file(s_args.config_path, nullptr);
        return;
    }
    char *text = ConfigDefaultText(desc->default_config, desc->state_menu_keys != 0);
    corvane_check_config_file(nullptr, text);
    std::free(text);
}

static void hm_keymap_dump()
{
    if (!g_switches.keymap_dump)
        return;
    struct Probe {
        uint16_t command;
        const char *name;
    };
    static const Probe kCommands[] = {
        {kCmdVolumeUp, "VolumeUp"}, {kCmdVolumeDown, "VolumeDown"}, {kCmdSaveStateMenu, "SaveStateMenu"},
        {kCmdRewind, "Rewind"},     {kCmdScreenshot, "Screenshot"}, {kCmdDisplayPerf, "DisplayPerf"},
        {kCmdPause, "Pause"},       {kCmdReset, "Reset"},           {kCmdOpenLauncher, "OpenLauncher"},
    };
    static const SDL_Keycode kKeys[] = {SDLK_KP_PLUS, SDLK_KP_MINUS, SDLK_F11,   SDLK_F12, SDLK_F, SDLK_P,
                                        SDLK_EQUALS,  SDLK_MINUS,    SDLK_F7,    SDLK_F8,  SDLK_R, SDLK_L};
    static const uint16_t kMods[] = {SDL_KMOD_NONE, SDL_KMOD_SHIFT, SDL_KMOD_CTRL};
    static const char *const kModNames[] = {"", "Shift+", "Ctrl+"};
    for (const Probe &probe : kCommands) {
        char found[128] = "";
        for (SDL_Keycode key : kKeys) {
            for (int m = 0; m < 3; m++) {
                if (FindCmdForSdlKey((uint32_t)key, kMods[m]) == probe.command)
                    std::snprintf(found, sizeof(found), "%s%s", kModNames[m], SDL_GetKeyName(key));
            }
        }
        std::fprintf(stderr, "[keymap] %s = %s\n", probe.name, found[0] ? found : "(unbound among the probed keys)");
    }
}

static void hm_read_configuration(const DesktopGameDescriptor *desc)
{
    corvane_forget_files_folder();
    corvane_forget_player_files();
    if (s_args.config_path) {
        // With --config the program stays where it was started, and its other files go there too.
        corvane_stay_in_current_folder(s_args.config_path);
        hm_check_config_file(desc);
    } else {
        bool anchored = corvane_choose_files_folder() == kHostFilesProgramFolder;
        hm_check_config_file(desc);
        char cwd[kCwdMax + 1];
        bool have_cwd = platform_get_cwd(cwd, sizeof(cwd));
        host_report_breadcrumb("config dir anchored: %s (exe-dir anchor: %s)", have_cwd ? cwd : "(unknown)",
                               anchored ? "ok" : "declined");
    }
    // Before the launcher opens: its dashboard says what the run cannot read or write.
    corvane_check_player_files(s_args.config_path);
    post_mortem_withhold_report(corvane_files_held_elsewhere());
    if (desc->state_menu_keys)
        ConfigUseStateMenuDefaults();
    if (desc->ingame_launcher)
        ConfigUseInGameLauncherDefaults();
    keymap_install_config_sink();
    ParseConfigFile(s_args.config_path);
    g_host.active_config_file = s_args.config_path;
    if (hm_file_readable("config.local.ini"))
        ParseConfigFile("config.local.ini");
    if (desc->offers_rewind)
        ConfigEnableRewindKeys();
    if (desc->on_config_loaded)
        desc->on_config_loaded();
    int32_t volume = g_config.Volume < 0 ? 0 : g_config.Volume > 100 ? 100 : g_config.Volume;
    g_config.Volume = volume;
    g_host.sdl_audio_mixer_volume = (volume * 128 + 50) / 100;
    hm_keymap_dump();
    if (ConfigKeyMapMigrated()) {
        host_report_breadcrumb("config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - "
                               "(rewriting config.ini)");
        WriteConfigFile(s_args.config_path);
    }
    if (ConfigDeadzoneMigrated()) {
        host_report_breadcrumb("config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) "
                               "(rewriting config.ini)",
                               3277);
        WriteConfigFile(s_args.config_path);
    }
    host_report_breadcrumb("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
                           g_config.OutputMethod, g_config.NewRenderer, g_config.WindowScale, g_config.Fullscreen,
                           g_config.EnableAudio, g_config.AudioFreq, g_config.AudioSamples);
    PadGestureConfigure(&g_rewind_gesture, g_config.RewindGesture, "Select+R3", "rewind", "RewindGesture");
    if (desc->ingame_launcher)
        PadGestureConfigure(&g_launcher_gesture, g_config.LauncherGesture, "Select+L3", "launcher",
                            "LauncherGesture");
    tier2_capture_configure(s_args.expose_coverage_mod ? 1 : (g_config.ExposeCoverageMod ? 1 : 0),
                            g_config.CoverageCapture, s_args.coverage_capture);
}

// The ROM the game ships under its own name, beside the executable or in the working directory.
static const char *hm_default_rom(const DesktopGameDescriptor *desc, char *buf, size_t size)
{
    if (!desc->rom_filename || !desc->rom_filename[0])
        return nullptr;
    if (corvane_exe_dir_path(desc->rom_filename, buf, size) && hm_file_readable(buf))
        return buf;
    if (hm_file_readable(desc->rom_filename)) {
        std::snprintf(buf, size, "%s", desc->rom_filename);
        return buf;
    }
    return nullptr;
}

enum HmLauncherDecision { kHmNoLauncher, kHmLauncher, kHmCachedRom };

static HmLauncherDecision hm_launcher_decision(char *cached, size_t size)
{
    if (s_args.framedump_dir || s_args.script_path || s_args.paused)
        return kHmNoLauncher;
    const char *video = g_switches.sdl_videodriver;
    if (video && std::strcmp(video, "dummy") == 0)
        return kHmNoLauncher;
    if (s_args.no_launcher || g_switches.no_launcher)
        return kHmNoLauncher;
    if (s_args.launcher)
        return kHmLauncher;
    if (s_args.rom_path)
        return kHmNoLauncher;
    if (g_config.SkipLauncher && corvane_rom_cache_read(cached, size) && hm_file_readable(cached))
        return kHmCachedRom;
    return kHmLauncher;
}

// A game file that does not open: said on the terminal and in a box (the player may have started the
// program from a desktop), with the file and the reason. No crash: nothing went wrong inside the program.
static void hm_tell_unreadable_rom(const char *path, int error)
{
    char text[kHostRomPathMax + 160];
    std::snprintf(text, sizeof(text), "Cannot open the game file\n%s\n(%s).", path, std::strerror(error));
    host_report_breadcrumb("exit: cannot open the game file %s (%s)", path, std::strerror(error));
    platform_message_box(kPlatformMessageBoxError, g_window_title, text);
}

// A stop signal took a box down: the run ends as that signal ends a run, with status 0.
static bool hm_stopped_by_signal()
{
    int signal_number = platform_message_box_stop_signal();
    if (!signal_number)
        return false;
    host_report_breadcrumb("exit: signal %d while a box was shown", signal_number);
    return true;
}

// Resolves the ROM without the launcher: -1 with the ROM in out, else the exit status (1 after the usage
// and the ownership line, after the player stopped at the "Wrong ROM" box, or for a file that does not open;
// 0 when a stop signal took a box down).
static int hm_resolve_without_launcher(const DesktopGameDescriptor *desc, const char *named, char *out, size_t size)
{
    const char *program = g_host.program_path ? g_host.program_path : "corvane";
    char *vector[3] = {const_cast<char *>(program), const_cast<char *>(named ? named : ""), nullptr};
    const uint8_t *expected = g_rom_identity_ok ? g_rom_sha256 : nullptr;
    if (corvane_launcher_resolve_rom_sha256(2, vector, out, size, expected))
        return -1;
    if (hm_stopped_by_signal())
        return 0;
    // The player chose to stop at the "Wrong ROM" box: nothing went wrong that the usage would explain.
    if (corvane_rom_resolution_stopped()) {
        host_report_breadcrumb("exit: the player stopped at the Wrong ROM box");
        return 1;
    }
    if (int error = corvane_rom_resolution_open_error()) {
        char named_path[kHostRomPathMax];
        if (!corvane_abspath(named, named_path, sizeof(named_path)))
            std::snprintf(named_path, sizeof(named_path), "%s", named);
        hm_tell_unreadable_rom(named_path, error);
        return 1;
    }
    // Without a dialog the only way to a game is the command line: say that, not how options are spelled.
    if (corvane_rom_resolution_no_dialog()) {
        std::fprintf(stderr, "Name the game file on the command line: %s <rom>\n", program);
        std::fprintf(stderr, "\nYou must legally own a copy of %s.\n", desc->display_name);
        return 1;
    }
    corvane_host_args_usage(g_host.program_path, nullptr);
    std::fprintf(stderr, "\nYou must legally own a copy of %s.\n", desc->display_name);
    return 1;
}

// The ROM: launcher, cached entry or resolver. Returns -1 to go on (ROM in s_resolved_rom), else the exit status.
static int hm_resolve_rom(const DesktopGameDescriptor *desc)
{
    corvane_descriptor_decode_identity(desc);
    char default_rom[kHostRomPathMax];
    const char *fallback = hm_default_rom(desc, default_rom, sizeof(default_rom));
    const char *named = s_args.rom_path ? s_args.rom_path : fallback;
    char cached[kHostRomPathMax];
    HmLauncherDecision decision = hm_launcher_decision(cached, sizeof(cached));
    bool resolved = false;
    if (decision == kHmCachedRom) {
        host_report_breadcrumb("launcher skipped (SkipLauncher=1, cached rom)");
        std::snprintf(s_resolved_rom, sizeof(s_resolved_rom), "%s", cached);
        resolved = true;
    } else if (decision == kHmLauncher) {
        host_report_breadcrumb("launcher: opening GUI");
        static LauncherSettings settings;
        static TirvoLauncherCDescriptor model;
        BuildLauncherModel(&settings, &model, s_args.config_path, 0);
        const char *initial = named;
        char cache_entry[kHostRomPathMax];
        if (!initial && corvane_rom_cache_read(cache_entry, sizeof(cache_entry)))
            initial = cache_entry;
        char rom_out[kHostRomPathMax] = "";
        int32_t action =
            tirvo_launcher_run_window(g_launcher_title, &settings, &model, ".", initial, rom_out, sizeof(rom_out));
        host_report_breadcrumb("launcher: action=%d rom=%s", action, rom_out[0] ? rom_out : "(none)");
        if (action == kLauncherActionQuit) {
            ApplyLauncherSettings(&settings, s_args.config_path);
            host_report_breadcrumb("exit: player quit from the launcher");
            return 0;
        }
        if (action == kLauncherActionPlay) {
            ApplyLauncherSettings(&settings, s_args.config_path);
            if (!rom_out[0]) {
                std::fprintf(stderr, "launcher: LAUNCH returned without a ROM path%s; refusing to fall back to a file picker\n",
                             settings.netplay_match.valid ? " (netplay match)" : "");
                return 1;
            }
            corvane_rom_cache_write(rom_out);
            std::snprintf(s_resolved_rom, sizeof(s_resolved_rom), "%s", rom_out);
            resolved = true;
        } else if (action != kLauncherActionClosed) {
            ApplyLauncherSettings(&settings, s_args.config_path);
        }
    }
    if (!resolved) {
        int status = hm_resolve_without_launcher(desc, named, s_resolved_rom, sizeof(s_resolved_rom));
        if (status >= 0)
            return status;
    }
    host_report_breadcrumb("rom resolved: %s", s_resolved_rom);
    std::snprintf(g_host.rom_path, sizeof(g_host.rom_path), "%s", s_resolved_rom);
    return -1;
}

static void hm_start_debug_server(const DesktopGameDescriptor *desc)
{
    int32_t port = corvane_descriptor_debug_port(desc);
    if (const char *env = g_switches.debug_port) {
        long long value = 0;
        if (hm_parse_c_integer(env, &value) && value >= 1 && value <= 65535)
            port = (int32_t)value;
        else
            std::fprintf(stderr, "[main] Ignoring invalid CORVANE_DEBUG_PORT='%s'\n", env);
    }
    bool ready = debug_server_init(port) == 0;
    if (ready)
        std::fprintf(stderr, "[main] Debug server ready on port %d\n", port);
    else
        std::fprintf(stderr, "[main] Debug server failed to bind port %d\n", port);
    // Without a server nobody could send the release, so --paused holds nothing then.
    if (s_args.paused && ready) {
        debug_server_start_paused();
        std::fprintf(stderr, "[main] Started paused \xE2\x80\x94 send 'step N' or 'continue' via TCP\n");
    }
}

static void hm_settings_before_window(const DesktopGameDescriptor *desc)
{
    GamepadSlotsInit();
    if (desc->widescreen) {
        g_host.ws_extra = corvane_widescreen_extra_columns(g_snes_width);
        g_host.ws_active = g_host.ws_extra != 0;
    } else {
        g_host.ws_extra = 0;
        g_host.ws_active = false;
    }
    g_host.ppu_render_flags = (g_config.NoSpriteLimits ? 8u : 0u) + (g_config.NewRenderer ? 1u : 0u);
    g_host.win_flags = SDL_WINDOW_RESIZABLE;
    if (g_config.Fullscreen == 1 || g_config.Fullscreen == 2)
        g_host.win_flags |= SDL_WINDOW_FULLSCREEN;
    int32_t scale = g_config.WindowScale;
    g_host.current_window_scale = scale == 0 ? 2 : scale > kWindowScaleMax ? kWindowScaleMax : scale;
    if (g_config.AudioFreq < kAudioFreqMin || g_config.AudioFreq > kAudioFreqMax)
        g_config.AudioFreq = kAudioFreqFallback;
    if (g_config.AudioChannels != 1 && g_config.AudioChannels != 2)
        g_config.AudioChannels = 2;
    uint32_t samples = g_config.AudioSamples;
    if (samples == 0 || (samples & (samples - 1)) != 0)
        g_config.AudioSamples = 2048;
}

// SDL's audio subsystem could not start (no usable driver): the run is silent, for this reason.
static char s_audio_init_error[256];

// SDL turns SIGTERM and SIGINT (and closing the last window) into a quit event; it stays queued for the
// main loop, which ends the run when it reads it.
static bool hm_quit_pending()
{
    SDL_PumpEvents();
    return SDL_HasEvent(SDL_EVENT_QUIT);
}

static bool hm_init_sdl()
{
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetMainReady();
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
        host_report_breadcrumb("SDL_Init FAILED: %s", SDL_GetError());
        std::printf("Failed to init SDL: %s\n", SDL_GetError());
        return false;
    }
    // Apart from video: a machine without any sound driver still plays, silently.
    s_audio_init_error[0] = 0;
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO))
        std::snprintf(s_audio_init_error, sizeof(s_audio_init_error), "%s", SDL_GetError());
    const char *video = SDL_GetCurrentVideoDriver();
    const char *audio = SDL_GetCurrentAudioDriver();
    host_report_breadcrumb("SDL init ok: video=%s audio=%s", video ? video : "(none)", audio ? audio : "(none)");
    debug_server_set_quit_probe(hm_quit_pending);
    return true;
}

static void hm_window_size(int32_t *width, int32_t *height)
{
    if (g_config.WindowWidth != 0 && g_config.WindowHeight != 0) {
        *width = g_config.WindowWidth;
        *height = g_config.WindowHeight;
        return;
    }
    int32_t base_w = 0, base_h = 0;
    corvane_window_base_size(corvane_desktop_frame_width(), &base_w, &base_h);
    *width = base_w * g_host.current_window_scale;
    *height = base_h * g_host.current_window_scale;
}

// A cartridge other than the game's keeps its battery save and state slots in a folder of its own: playing
// it after the "Wrong ROM" warning must never replace the game's saves. Returns the image's length and
// its SHA-256 in digest (0: no image).
static size_t hm_choose_save_folder(const uint8_t *bytes, size_t length, uint8_t digest[32])
{
    const uint8_t *expected = g_rom_identity_ok ? g_rom_sha256 : nullptr;
    size_t body = corvane_rom_bytes_sha256(bytes, length, digest);
    if (!expected || (body != 0 && std::memcmp(digest, expected, 32) == 0)) {
        RtlSetImageSaveFolder(nullptr);
        return body;
    }
    RtlSetImageSaveFolder(g_host.rom_path);
    std::fprintf(stderr, "[saves] %s is not the game's image: its battery save and save states go to %s/\n",
                 g_host.rom_path, RtlSaveDir());
    return body;
}

// The ROM bytes, the game's registration and the machine. False when the game file no longer opens (it
// went away after it was chosen): said as such, not as a crash.
static bool hm_build_machine(const DesktopGameDescriptor *desc)
{
    if (int error = corvane_rom_open_error(g_host.rom_path)) {
        std::fprintf(stderr, "[Launcher] Cannot open the game file '%s': %s\n", g_host.rom_path, std::strerror(error));
        hm_tell_unreadable_rom(g_host.rom_path, error);
        return false;
    }
    size_t length = 0;
    bool too_large = false;
    uint8_t *bytes = (uint8_t *)ReadWholeFileAtMost(g_host.rom_path, kCartMaxFileSize, &length, &too_large);
    if (!bytes) {
        if (too_large)
            std::fprintf(stderr, "rom: %s is larger than any cartridge (%u bytes at most)\n", g_host.rom_path,
                         (unsigned)kCartMaxFileSize);
        Die("unable to load rom");
    }
    host_report_breadcrumb("rom loaded: %u bytes", (unsigned)length);
    uint8_t digest[32];
    size_t body = hm_choose_save_folder(bytes, length, digest);
    // The runtime takes the digest instead of hashing the image again, unless the game's hook may change
    // the bytes first.
    if (desc->on_rom_loaded)
        desc->on_rom_loaded(bytes, (uint32_t)length);
    else if (body != 0)
        RtlSetImageSha256(digest, body);
    RtlRegisterGame(desc->game_info);
    msu1_set_rom_path(g_host.rom_path);
    Snes *machine = SnesInit(bytes, length);
    std::free(bytes);
    if (!machine) {
        host_report_breadcrumb("SnesInit: %s", "FAILED");
        Die("unable to load rom");
    }
    host_report_breadcrumb("SnesInit: %s", "ok");
    debug_server_set_ram(g_ram, kSnesWramSize);
    FrameBlendConfigure();
    snes_runahead_set_frames(g_config.RunAhead);
    snes_runahead_configure();
    return true;
}

// Fits the window into the usable area of the primary display (desktop less its panels), frame included,
// and centres it there: an automatic size drops to the largest whole scale that fits, a fixed size is cut
// to the area. Without a display to measure, the size stays and SDL places the window.
static void hm_fit_window(int32_t *width, int32_t *height, int32_t *x, int32_t *y)
{
    *x = *y = (int32_t)SDL_WINDOWPOS_CENTERED;
    SDL_Rect usable;
    SDL_DisplayID display = SDL_GetPrimaryDisplay();
    if (!display || !SDL_GetDisplayUsableBounds(display, &usable) || usable.w <= 0 || usable.h <= 0)
        return;
    // The frame is not known before the window exists: a title bar and thin borders are assumed.
    const int32_t top = 31, left = 1, bottom = 1, right = 1;
    const int32_t room_w = std::max(usable.w - left - right, 1);
    const int32_t room_h = std::max(usable.h - top - bottom, 1);
    if (g_config.WindowWidth != 0 && g_config.WindowHeight != 0) {
        *width = std::min(*width, room_w);
        *height = std::min(*height, room_h);
    } else {
        int32_t base_w = 0, base_h = 0;
        corvane_window_base_size(corvane_desktop_frame_width(), &base_w, &base_h);
        if (base_w > 0 && base_h > 0) {
            int32_t largest = std::max(std::min(room_w / base_w, room_h / base_h), 1);
            if (g_host.current_window_scale > largest) {
                std::fprintf(stderr, "[video] a %dx window does not fit the display's %dx%d usable area; opening at %dx\n",
                             (int)g_host.current_window_scale, (int)usable.w, (int)usable.h, (int)largest);
                g_host.current_window_scale = largest;
            }
        }
        hm_window_size(width, height);
        *width = std::min(*width, room_w);
        *height = std::min(*height, room_h);
    }
    *x = usable.x + left + (room_w - *width) / 2;
    *y = usable.y + top + (room_h - *height) / 2;
}

static bool hm_open_window()
{
    int32_t width = 0, height = 0, x = 0, y = 0;
    hm_window_size(&width, &height);
    hm_fit_window(&width, &height, &x, &y);
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, g_window_title);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, x);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, y);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, width);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, height);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, (Sint64)g_host.win_flags);
    {
        PlatformUtf8TextScope utf8_title;  // the game's title reaches the window manager as written
        g_host.window = SDL_CreateWindowWithProperties(props);
    }
    SDL_DestroyProperties(props);
    if (!g_host.window) {
        host_report_breadcrumb("SDL_CreateWindow FAILED: %s", SDL_GetError());
        std::printf("Failed to create window: %s\n", SDL_GetError());
        return false;
    }
    SDL_SetWindowHitTest(g_host.window, HitTestCallback, nullptr);
    host_report_breadcrumb("window created: %dx%d flags=0x%x", width, height, (unsigned)g_host.win_flags);
    if (!g_renderer_funcs.Init || !g_renderer_funcs.Init(g_host.window)) {
        host_report_breadcrumb("renderer init FAILED (output_method=%d)", g_config.OutputMethod);
        return false;
    }
    // A renderer that needs OpenGL makes SDL build the X11 window anew and name it through the C locale:
    // the window as it now stands gets its names again (_NET_WM_NAME in UTF-8, WM_NAME as ICCCM text).
    platform_window_name_x11(g_host.window);
    host_report_breadcrumb("renderer initialized: %s", g_config.OutputMethod == 2   ? "opengl"
                                                        : g_config.OutputMethod == 1 ? "sdl-software"
                                                                                     : "sdl");
    return true;
}

static void hm_open_audio(const DesktopGameDescriptor *desc, HostRun *run)
{
    if (desc->create_spc_player)
        g_spc_player = desc->create_spc_player();
    run->audio_rate = 0;
    if (!g_config.EnableAudio) {
        host_report_breadcrumb("audio disabled in config");
        return;
    }
    // Without a device the game plays on silently; corvane_audio_report_silent says so once.
    if (s_audio_init_error[0])
        corvane_audio_report_silent(s_audio_init_error);
    else if (corvane_audio_open(g_config.AudioFreq))
        run->audio_rate = (uint32_t)corvane_audio_stream_rate();
}

static void hm_attach_selftest_pad()
{
    g_selftest_pad = nullptr;
    g_selftest_pad_phase = 0;
    g_selftest_pad_opened = 0;
    g_selftest_pad_failed = false;
    const char *text = g_switches.overlay_selftest_pad;
    long long frame = -1;
    if (!text || !hm_parse_c_integer(text, &frame) || frame < 0)
        return;
    SDL_VirtualJoystickDesc pad;
    SDL_INIT_INTERFACE(&pad);
    pad.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    pad.naxes = 6;
    pad.nbuttons = 15;
    pad.name = "corvane self-test pad";
    SDL_JoystickID id = SDL_AttachVirtualJoystick(&pad);
    if (id)
        g_selftest_pad = SDL_OpenJoystick(id);
    std::fprintf(stderr, "[overlay_selftest_pad] virtual gamepad %s\n", id ? "attached" : "FAILED to attach");
    if (!g_selftest_pad)
        g_selftest_pad_failed = true;
}

// The state file that the restart which started this process saved for it (RESUME_HANDOFF, made
// absolute into out; empty when there is none). Taken out of the environment, so that no process this one
// starts sees it.
static void hm_take_resume_handoff(char *out, size_t size)
{
    out[0] = 0;
    if (g_switches.resume_handoff && !corvane_abspath(g_switches.resume_handoff, out, size))
        out[0] = 0;
    switches_unset_host("RESUME_HANDOFF", nullptr);
}

// --resume-state: the state is loaded before the first frame. Only the restart's own hand-off file is the
// program's to remove once loaded: a file the player named is never deleted.
static void hm_load_resume_state()
{
    char handoff[kHostPathMax];
    hm_take_resume_handoff(handoff, sizeof(handoff));
    const char *path = s_args.resume_state_path;
    if (!path)
        return;
    char named[kHostPathMax];
    bool is_handoff = handoff[0] && corvane_abspath(path, named, sizeof(named)) && std::strcmp(named, handoff) == 0;
    if (!RtlLoadSnapshot(path)) {
        host_report_breadcrumb("resume state %s: %s", path, "FAILED to load (kept)");
        return;
    }
    corvane_host_state_changed();
    host_report_breadcrumb("resume state %s: %s", path, "loaded");
    if (is_handoff && corvane_files_kept())
        std::remove(path);
}

// Saves, resume state, script, rewind and frame timing.
static void hm_saves_and_services(const DesktopGameDescriptor *desc, HostRun *run)
{
    PreparePpuFrame();
    if (!corvane_files_held_elsewhere())
        MkDir("saves");
    RtlReadSram();
    // Again now that the cartridge is known (a foreign image keeps its files in a folder of its own).
    corvane_check_player_files(s_args.config_path);
    hm_attach_selftest_pad();
    OpenAllGamepads();
    if (g_config.Autosave) {
        RtlSaveLoad(0, 0);
        corvane_host_state_changed();
    }
    hm_load_resume_state();
    if (s_args.script_path)
        LoadScript(s_args.script_path);
    if (s_args.framedump_dir)
        FrameDump_Init(s_args.framedump_dir);
    if (desc->offers_rewind)
        snes_rewind_set_defaults(g_config.RewindEnabled ? 1 : 0, g_config.RewindDepth, g_config.RewindInterval);
    RtlEnableExtendedFrameTiming();
    snes_runahead_set_capture(RunaheadCapture, &run->frame_counter);
}

// No folder takes the player's files (none can be written, or another copy of the program holds the one
// chosen), the settings file is there but does not read, or a save the player keeps cannot be read or
// written: said in the game window as it opens, before anything is played. The display shows one message
// at a time; keeping nothing says more than playing on the defaults, which says more than one file, and
// comes first. The game picture is 256 pixels wide and the display's characters 8 there, so the text stays
// within 30.
static void hm_warn_at_start()
{
    enum { kWarningMs = 10000 };
    if (corvane_files_held_elsewhere()) {
        snes_osd_push("Saving off: folder in use", kWarningMs);
        host_report_breadcrumb("files: another copy of the program is using the folder; nothing will be saved");
    } else if (corvane_files_place() == kHostFilesNowhere) {
        snes_osd_push("Saving off: no writable folder", kWarningMs);
        host_report_breadcrumb("files: no folder can be written; nothing will be saved");
    } else if (const char *toast = corvane_config_file_toast()) {
        snes_osd_push(toast, kWarningMs);
    } else if (const char *files = corvane_player_files_toast()) {
        snes_osd_push(files, kWarningMs);
    }
    if (corvane_config_file_toast())
        host_report_breadcrumb("config: the configuration file cannot be read; playing on the defaults");
    if (const char *headline = corvane_player_files_headline())
        host_report_breadcrumb("files: %s", headline);
}

static void hm_diagnostics_switches(HostRun *run)
{
    long long frames = g_switches.run_frames;
    run->run_frames = frames > 0 && frames <= 0xFFFFFFFFll ? (uint32_t)frames : 0;
    if (const char *path = g_switches.state_trace)
        run->state_trace = std::fopen(path, "w");
    run->profile_requested = false;
    if (g_switches.frame_timing) {
        g_host.profile.frame_timing = (FrameTimingRecord *)std::calloc(kFrameTimingMax, sizeof(FrameTimingRecord));
        g_host.profile.frame_timing_count = 0;
        run->profile_requested = g_host.profile.frame_timing != nullptr;
    }
    if (!run->profile_requested && g_switches.host_profile.value != 0)
        run->profile_requested = true;
    long long start = g_switches.host_profile_start_frame;
    run->profile_start_frame = start <= 0 ? 1u : start > 0xFFFFFFFFll ? 0xFFFFFFFFu : (uint32_t)start;
}

static void hm_start_clock(HostRun *run)
{
    run->t0 = corvane_host_now();
    run->cpu_start = platform_process_cpu_seconds();
    run->presentation_hz = corvane_host_presentation_rate_for(corvane_host_display_hz());
    run->next_display_check = 0.0;
    snes_host_clock_reset(&run->clock, run->t0, g_simulation_hz, run->presentation_hz);
    snes_rewind_configure();
    snes_osd_set_fps_visible(g_switches.osd_fps != 0 ? 1 : 0);
    g_host.state_generation = (uint32_t)RtlStateGeneration();
    snes_savestate_menu_set_compose(ComposeStateThumbnail);
    host_report_breadcrumb("entering main loop");
    run->exit_reason = "loop ended";
    run->running = true;
    run->last_paused = true;  // the first pause check resumes the stream
}

// The layers above the machine hand it their tables before anything runs: the chips to the cartridge,
// the diagnostics' trace hooks to the console and the runtime, the overlays to the runtime, the binding
// stores and the launcher UI's loop to the launcher, the netplay layer to the launcher UI. (The runtime
// hands the console its own table when it brings the machine up.)
static void hm_install_layer_tables()
{
    chips_install_cart_funcs();
    diagnostics_install_trace_hooks();
    overlays_install_runtime_funcs();
    bindings_install_launcher_funcs();
    launcher_ui_install_launcher_funcs();
    netplay_install_launcher_ui_funcs();
}

static void hm_reset_run_state(HostRun *run)
{
    std::memset(run, 0, sizeof(*run));
    run->cpu_start = -1.0;
    g_host.loop.present_frame = 0;
    g_host.loop.present_alpha = 1.0;
    g_host.loop.paused = false;
    g_host.loop.turbo = false;
    g_host.loop.savestate_menu_hotkey = 0;
    g_host.loop.rewind_hotkey = 0;
    g_host.loop.open_launcher_hotkey = 0;
    g_host.loop.input_state = 0;
    g_host.loop.pad_buttons = 0;
    g_host.loop.overlay_release_mask = 0;
    g_host.loop.volume_changed = false;
    g_host.loop.fullscreen_changed = false;
    g_host.reset_clock = false;
    g_host.profile.on = false;
    std::memset(g_host.profile.stages, 0, sizeof(g_host.profile.stages));
    std::memset(&g_relaunch_request, 0, sizeof(g_relaunch_request));
    g_overlay_modal = false;
    ModalSelftestReset();
}

int corvane_desktop_main(const DesktopGameDescriptor *desc, int argc, char **argv)
{
    // Descriptor, layer tables and crash capture
    int status = corvane_descriptor_check(desc);
    if (status != 0)
        return status;
    hm_install_layer_tables();
    corvane_descriptor_apply(desc);
    // The host's switches may also be named with the game's own prefix, known from here on.
    switches_reload(desc->env_prefix);

    // Arguments first: --help and a refused command line end here, with the usage alone on the terminal
    // and nothing armed, installed or opened.
    static HostRun s_run;
    HostRun *run = &s_run;
    hm_reset_run_state(run);
    g_host.program_path = argc > 0 && argv ? argv[0] : nullptr;
    std::memset(&s_args, 0, sizeof(s_args));
    status = corvane_host_args_startup(&argc, &argv, &s_args);
    if (status >= 0)
        return status;

    corvane_opengl_set_viewport(desc->compute_viewport);
    post_mortem_install_crash_capture();
    host_report_set_die(Die);
    hm_buffer_stdio();
    host_report_init(desc->display_name, corvane_descriptor_build_tag(desc));
    cpu_trace_init();
    cpu_trace_arm_default_watches();

    hm_read_configuration(desc);
    status = hm_resolve_rom(desc);
    if (status >= 0)
        return status;
    hm_start_debug_server(desc);
    hm_settings_before_window(desc);

    if (!hm_init_sdl())
        return 1;
    keybinds_init_with_files();
    corvane_renderer_select();
    if (!hm_build_machine(desc))
        return 1;
    if (!hm_open_window())
        return 1;
    hm_open_audio(desc, run);
    // The crash path only reads the host facts: take them again now that SDL's drivers are known.
    host_report_gather_facts();
    hm_saves_and_services(desc, run);
    hm_warn_at_start();
    hm_diagnostics_switches(run);
    hm_start_clock(run);

    corvane_host_run_loop(run);
    status = corvane_host_shutdown(run);
    g_selftest_pad = nullptr;  // closed when SDL shut down
    return status;
}
