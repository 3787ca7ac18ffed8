// Modal overlays, the in-game launcher visit and the loop's self-test steps. Main thread only.
#include "host/modal_overlays.h"

#include "diagnostics/host_report.h"
#include "host/audio_output.h"
#include "host/descriptor.h"
#include "host/gamepad.h"
#include "host/host_main.h"
#include "host/host_relaunch.h"
#include "host/keymap.h"
#include "host/launcher.h"
#include "host/present.h"
#include "host/qrv_config.h"
#include "host/renderer.h"
#include "launcher/launcher.h"
#include "overlays/snes_rewind.h"
#include "overlays/snes_savestate_menu.h"
#include "overlays/snes_osd.h"
#include "platform/platform_apu_lock.h"
#include "platform/platform_paths.h"
#include "platform/platform_switches.h"
#include "runtime/battery_save.h"
#include "runtime/common_rtl.h"
#include "runtime/snapshot.h"
#include "platform/platform_files.h"

#include <SDL3/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

bool g_overlay_modal;

namespace {

enum : uint32_t {
    kBitB = 0x1,
    kBitSelectAndR = (1u << 2) | (1u << 11),
    kBitLeft = 0x40,
    kBitRight = 0x80,
    kBitA = 0x100,
    kBitX = 0x200,
};
enum : int32_t {
    kPumpSleepMs = 8,
    kHoldRepeatAfterMs = 349,  // a hold repeats once more than this has passed since it began
    kHoldRepeatEveryMs = 89,   // and more than this since its last step
    kPadSelftestPhaseFrames = 60,
    // Main-loop pumps a self-test chord stays held while its overlay has not opened. Each pump runs at
    // most one frame, so a chord let go here has ended before the next phase begins.
    kPadSelftestHoldPumps = 50,
    kVirtualPadButtons = 15,
    kSelftestPresentPasses = 30,
    kVolumeDemoStep = 5,
};

uint32_t raw_inputs()
{
    return g_host.loop.input_state | g_host.loop.pad_buttons | g_gamepad[0].stick_direction;
}

// The pad bit of a pad command (1..12 player 1, 13..24 player 2 shifted by 12); -1 for other commands.
int32_t pad_command_bit(uint16_t command)
{
    if (command >= kCmdControls && command < kCmdControlsP2)
        return kKbdRemap[command - kCmdControls];
    if (command >= kCmdControlsP2 && command < kCmdLoad)
        return kKbdRemap[command - kCmdControlsP2] + 12;
    return -1;
}

// ---- the product's overlay tables ---------------------------------------------------------------------

int browser_open(uint32_t bits)
{
    snes_savestate_menu_poll_open(bits);
    return snes_savestate_menu_is_open();
}

void browser_key_down(uint32_t keycode, bool repeat)
{
    snes_savestate_menu_handle_key((int32_t)keycode, repeat ? 1 : 0);
}

void browser_pump(uint32_t raw, uint64_t milliseconds)
{
    snes_savestate_menu_poll_nav(raw, (uint32_t)milliseconds);
}

int filmstrip_open(uint32_t)
{
    return snes_rewind_open();
}

void filmstrip_key_down(uint32_t keycode, bool)
{
    RewindKeyDown(keycode);
}

FilmstripPad s_filmstrip_pad;

void filmstrip_pump(uint32_t raw, uint64_t milliseconds)
{
    uint32_t actions = ModalFilmstripPadStep(&s_filmstrip_pad, raw, milliseconds);
    if (actions & kFilmstripStepOlder)
        snes_rewind_step(-1);
    if (actions & kFilmstripStepNewer)
        snes_rewind_step(1);
    if (actions & kFilmstripCommit)
        snes_rewind_commit();
    if (actions & kFilmstripClose)
        snes_rewind_close();
}

// A commit loads a snapshot: the loop must not take the new generation for a load behind its back.
void filmstrip_closed()
{
    g_host.state_generation = (uint32_t)RtlStateGeneration();
}

const ModalOverlayOps kBrowserOps = {
    "save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)",
    "save-state browser CLOSED after %u pumps - guest resuming",
    browser_open,
    snes_savestate_menu_is_open,
    snes_savestate_menu_close,
    browser_key_down,
    browser_pump,
    nullptr,
    true,
};

const ModalOverlayOps kFilmstripOps = {
    "rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or Enter commits)",
    "rewind filmstrip CLOSED after %u pumps - guest resuming",
    filmstrip_open,
    snes_rewind_is_open,
    snes_rewind_close,
    filmstrip_key_down,
    filmstrip_pump,
    filmstrip_closed,
    false,
};

const ModalOverlayOps *s_browser_ops = &kBrowserOps;
const ModalOverlayOps *s_filmstrip_ops = &kFilmstripOps;

// ---- the visit frame ----------------------------------------------------------------------------------

// Returns the pad bits whose keys went down during this pump: a tap whose key-up came in the same pump
// has already left the held bits, and still counts as a press.
uint32_t overlay_pump_events(const ModalOverlayOps *ops, ModalLoopContext *context)
{
    uint32_t pressed = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (HandleDeviceEvent(&event))
            continue;
        if (event.type == SDL_EVENT_QUIT) {
            *context->running = false;
            continue;
        }
        if (event.type != SDL_EVENT_KEY_DOWN && event.type != SDL_EVENT_KEY_UP)
            continue;
        uint16_t command = FindCmdForSdlKey((uint32_t)event.key.key, (uint16_t)event.key.mod);
        int32_t bit = pad_command_bit(command);
        if (event.type == SDL_EVENT_KEY_UP) {
            if (bit >= 0)
                g_host.loop.input_state &= ~(1u << bit);
            if (command == kCmdTurbo)
                g_host.loop.turbo = false;
            continue;
        }
        if (ops->keys_set_pad_bits && bit >= 0 && bit < 12) {
            g_host.loop.input_state |= 1u << bit;
            pressed |= 1u << bit;
        }
        if (ops->key_down)
            ops->key_down((uint32_t)event.key.key, event.key.repeat);
    }
    return pressed;
}

// What every overlay does when it closes: audio flushed, the stream resumed unless the game is paused,
// and the inputs held now hidden from the guest until they are released.
void overlay_close_steps()
{
    g_overlay_modal = false;
    FlushAudioOutput();
    if (!g_host.loop.paused)
        corvane_audio_set_paused(false);
    else
        g_host.loop.paused_present_due = true;  // the overlay's last picture must not stay on screen
    g_host.loop.overlay_release_mask |= raw_inputs();
}

}  // namespace

const ModalOverlayOps *ModalBrowserOps()
{
    return s_browser_ops;
}

const ModalOverlayOps *ModalFilmstripOps()
{
    return s_filmstrip_ops;
}

void ModalInstallOverlayOps(const ModalOverlayOps *browser, const ModalOverlayOps *filmstrip)
{
    s_browser_ops = browser ? browser : &kBrowserOps;
    s_filmstrip_ops = filmstrip ? filmstrip : &kFilmstripOps;
}

void ModalRunOverlay(const ModalOverlayOps *ops, ModalLoopContext *context)
{
    host_report_breadcrumb("%s", ops->open_breadcrumb);
    g_overlay_modal = true;
    corvane_audio_set_paused(true);
    uint32_t pumps = 0;
    while (ops->is_open()) {
        uint32_t pressed = overlay_pump_events(ops, context);
        if (!*context->running)
            ops->close();
        OverlaySelftestPadTick((int32_t)pumps);
        if (ops->pump)
            ops->pump(raw_inputs() | pressed, SDL_GetTicks());
        PresentFrozenWithOverlay();
        corvane_host_sleep_ms(kPumpSleepMs);
        pumps += 1;
    }
    overlay_close_steps();
    host_report_breadcrumb(ops->close_breadcrumb, pumps);
    if (ops->closed)
        ops->closed();
    corvane_host_state_changed();
}

void ModalRunRewindFilmstrip(ModalLoopContext *context)
{
    std::memset(&s_filmstrip_pad, 0, sizeof(s_filmstrip_pad));
    ModalRunOverlay(s_filmstrip_ops, context);
}

void ModalRunSavestateBrowser(ModalLoopContext *context)
{
    ModalRunOverlay(s_browser_ops, context);
}

uint32_t ModalFilmstripPadStep(FilmstripPad *pad, uint32_t raw, uint64_t milliseconds)
{
    uint32_t pressed = raw & ~pad->previous;
    pad->previous = raw;
    uint32_t actions = 0;
    if (pressed & kBitLeft)
        actions |= kFilmstripStepOlder;
    if (pressed & kBitRight)
        actions |= kFilmstripStepNewer;
    if (pressed & kBitA)
        actions |= kFilmstripCommit;
    if (pressed & kBitB)
        actions |= kFilmstripClose;

    uint32_t held = raw & (kBitLeft | kBitRight);
    int32_t direction = held == kBitLeft ? -1 : held == kBitRight ? 1 : 0;
    if (direction == 0) {
        pad->direction = 0;
    } else if (direction != pad->direction) {
        pad->direction = direction;
        pad->hold_began = milliseconds;
        pad->last_step = milliseconds;
    } else if (milliseconds - pad->hold_began > kHoldRepeatAfterMs &&
               milliseconds - pad->last_step > kHoldRepeatEveryMs) {
        pad->last_step = milliseconds;
        actions |= direction < 0 ? kFilmstripStepOlder : kFilmstripStepNewer;
    }
    return actions;
}

// ---- the in-game launcher -----------------------------------------------------------------------------

namespace {

// Whether two files hold the same bytes (both readable, equal sizes and contents).
bool same_file_contents(const char *a, const char *b)
{
    FILE *fa = platform_fopen_regular(a);
    FILE *fb = fa ? platform_fopen_regular(b) : nullptr;
    bool same = fa && fb;
    if (same) {
        std::fseek(fa, 0, SEEK_END);
        std::fseek(fb, 0, SEEK_END);
        same = std::ftell(fa) == std::ftell(fb);
        std::rewind(fa);
        std::rewind(fb);
    }
    static char block_a[65536], block_b[65536];
    while (same) {
        size_t na = std::fread(block_a, 1, sizeof(block_a), fa);
        size_t nb = std::fread(block_b, 1, sizeof(block_b), fb);
        same = na == nb && std::memcmp(block_a, block_b, na) == 0;
        if (na < sizeof(block_a))
            break;
    }
    if (fa)
        std::fclose(fa);
    if (fb)
        std::fclose(fb);
    return same;
}

const char *game_prefix()
{
    return g_game ? g_game->env_prefix : nullptr;
}

}  // namespace

const char *ModalRestartReason(const Config *before, const Config *after, const char *rom_out,
                               const char *rom_path, bool selftest_restart)
{
    if (rom_out && rom_out[0] && std::strcmp(rom_out, rom_path ? rom_path : "") != 0 &&
        !(rom_path && same_file_contents(rom_out, rom_path)))
        return "a different ROM";
    if (before->EnableAudio != after->EnableAudio)
        return "audio output";
    if (before->OutputMethod != after->OutputMethod || std::strcmp(before->Renderer, after->Renderer) != 0)
        return "the renderer";
    if (before->AudioFreq != after->AudioFreq)
        return "the audio rate";
    if (selftest_restart)
        return "the self-test";
    return nullptr;
}

void ModalIngameLauncherPlay(const Config *before, const char *rom_out, ModalLoopContext *context)
{
    bool selftest_restart = g_switches.ingame_launcher_selftest_restart;
    const char *reason = ModalRestartReason(before, &g_config, rom_out, g_host.rom_path, selftest_restart);
    if (!reason) {
        ApplyLiveSettings(before);
        host_report_breadcrumb("in-game launcher CLOSED - settings applied, guest resuming");
        if (g_switches.ingame_launcher_selftest.set)
            HandleCommand(kCmdScreenshot, true);  // throttled to one request per 0.5 s
        return;
    }
    bool different_rom = std::strcmp(reason, "a different ROM") == 0;
    HostRelaunchRequest &request = g_relaunch_request;
    std::snprintf(request.rom_path, sizeof(request.rom_path), "%s", rom_out && rom_out[0] ? rom_out : g_host.rom_path);
    request.resume_state = false;
    if (!different_rom && platform_full_path("saves/resume.sav", request.resume_path, sizeof(request.resume_path)))
        request.resume_state = RtlSaveSnapshot(request.resume_path);
    if (!request.resume_state && !different_rom) {
        host_report_breadcrumb("in-game launcher: %s changed but the game could not be saved to restart; it applies "
                               "next time the game starts",
                               reason);
        ApplyLiveSettings(before);
        return;
    }
    host_report_breadcrumb("in-game launcher: %s changed, which a running game cannot take; restarting%s", reason,
                           request.resume_state ? " from this moment" : "");
    // The new process must not open the launcher again for the self-test.
    if (selftest_restart) {
        switches_unset_host("INGAME_LAUNCHER_SELFTEST", game_prefix());
        switches_unset_host("INGAME_LAUNCHER_SELFTEST_RESTART", game_prefix());
    }
    request.requested = true;
    *context->exit_reason = "in-game launcher: restarting to apply a setting";
    *context->running = false;
}

void ModalRunIngameLauncher(ModalLoopContext *context)
{
    host_report_breadcrumb("in-game launcher OPEN - guest frozen until RESUME (or closing the launcher window)");
    static Config before;
    before = g_config;
    g_host.loop.turbo = false;
    g_overlay_modal = true;
    corvane_audio_set_paused(true);
    if (g_host.window)
        SDL_HideWindow(g_host.window);
    tirvo_launcher_set_preserve_sdl(1);

    static LauncherSettings settings;
    static TirvoLauncherCDescriptor model;
    BuildLauncherModel(&settings, &model, g_host.active_config_file, 1);
    char rom_out[kHostRomPathMax] = "";
    int32_t action = tirvo_launcher_run_window(g_launcher_title, &settings, &model, ".",
                                               g_host.rom_path[0] ? g_host.rom_path : nullptr, rom_out,
                                               (int32_t)sizeof(rom_out));
    tirvo_launcher_set_preserve_sdl(0);
    host_report_breadcrumb("in-game launcher: action=%d rom=%s", action, rom_out[0] ? rom_out : "(unchanged)");
    if (action != kLauncherActionClosed)
        ApplyLauncherSettings(&settings, g_host.active_config_file);

    if (g_host.window) {
        SDL_ShowWindow(g_host.window);
        SDL_RaiseWindow(g_host.window);
    }
    // A close of the launcher's window must not end the game.
    SDL_FlushEvent(SDL_EVENT_QUIT);
    if (g_host.win_flags & SDL_WINDOW_FULLSCREEN)
        SDL_HideCursor();
    else
        SDL_ShowCursor();
    if (g_renderer_funcs.Reconfigure)
        g_renderer_funcs.Reconfigure();

    ModalIngameLauncherSelftestVisited(action);
    if (action == kLauncherActionQuit) {
        *context->exit_reason = "player quit from the in-game launcher";
        *context->running = false;
    } else if (action == kLauncherActionPlay) {
        ModalIngameLauncherPlay(&before, rom_out, context);
    }
    overlay_close_steps();
    g_host.reset_clock = true;
}

// ---- self-test and demo steps -------------------------------------------------------------------------

namespace {

// A frame switch as its step first read it.
struct FrameSwitch {
    bool read;
    bool set;
    bool done;
    int64_t frame;
};

struct SelftestState {
    FrameSwitch volume_demo, load_at, overlay, ingame_launcher, pad;
    bool pad_served;
    uint32_t pad_last_frame;
    bool chord_held;           // the pad self-test holds its phase's chord until the overlay opens
    int32_t chord_held_pumps;  // main-loop pumps it has been held so far
    bool launcher_visit_due;   // the launcher self-test asked for a visit that has not happened yet
    bool failed;
};
SelftestState s_selftest;

void selftest_fail(const char *tag, const char *format, const char *what)
{
    std::fprintf(stderr, "[%s] FAILED: ", tag);
    std::fprintf(stderr, format, what);
    std::fputc('\n', stderr);
    s_selftest.failed = true;
}

// True once, at the switch's frame.
bool frame_switch_fires(FrameSwitch *state, const SwitchNumber &value, uint32_t frame_counter)
{
    if (!state->read) {
        state->read = true;
        state->set = value.set && value.value >= 0;
        state->frame = value.value;
    }
    if (!state->set || state->done || (int64_t)frame_counter != state->frame)
        return false;
    state->done = true;
    return true;
}

// The browser's selected slot file; false when its path does not fit.
bool selected_slot_path(char *path, size_t size)
{
    int n = RtlSaveSlotPath(snes_savestate_menu_selected(), path, size);
    return n > 0 && (size_t)n < size;
}

// Whether the file holds, byte for byte, the snapshot of the machine as it stands. The guest is frozen
// while the browser is open, so a save just made there must read back equal: that shows it was written
// and can be read.
bool file_holds_current_state(const char *path)
{
    uint64_t size = RtlSaveSnapshotToMemory(nullptr, 0);
    FILE *file = size ? platform_fopen_regular(path) : nullptr;
    if (!file)
        return false;
    std::vector<uint8_t> saved((size_t)size + 1), now((size_t)size);
    size_t read = std::fread(saved.data(), 1, saved.size(), file);
    std::fclose(file);
    return read == size && RtlSaveSnapshotToMemory(now.data(), size) == size &&
           std::memcmp(saved.data(), now.data(), (size_t)size) == 0;
}

// The browser's save of its selected slot (pad X at tick, then nothing), checked on the disk.
void selftest_save(const ModalOverlayOps *browser, uint64_t tick)
{
    // The snapshot holds the S-DSP output ring, which the audio thread drains: keep that thread out from
    // the save to the comparison, or a block played in between makes a good save look wrong.
    RtlApuLock();
    browser->pump(kBitX, tick);
    browser->pump(0, tick + 1);
    char path[kSavePathSize];
    bool have_path = selected_slot_path(path, sizeof(path));
    bool holds = have_path && file_holds_current_state(path);
    RtlApuUnlock();
    if (!have_path)
        selftest_fail("overlay_selftest", "%s", "the selected slot has no usable path");
    else if (!holds)
        selftest_fail("overlay_selftest", "%s was not written, or does not read back as the state just saved", path);
    else
        std::fprintf(stderr, "[overlay_selftest] saved %s\n", path);
}

// The browser's load of its selected slot (pad A at tick, then nothing): a load raises the state
// generation. Missing files are named as such.
void selftest_load(const ModalOverlayOps *browser, uint64_t tick)
{
    char path[kSavePathSize];
    bool have_path = selected_slot_path(path, sizeof(path));
    uint64_t generation = RtlStateGeneration();
    browser->pump(kBitA, tick);
    browser->pump(0, tick + 1);
    if (!have_path)
        selftest_fail("overlay_selftest", "%s", "the selected slot has no usable path");
    else if (RtlStateGeneration() != generation)
        std::fprintf(stderr, "[overlay_selftest] loaded %s\n", path);
    else if (FILE *file = platform_fopen_regular(path); file == nullptr)
        selftest_fail("overlay_selftest", "%s does not exist: no state was saved there to load", path);
    else {
        std::fclose(file);
        selftest_fail("overlay_selftest", "the state in %s was not loaded", path);
    }
}

// Opens the browser as Select+R pressed from nothing would; 1 when it is open.
int open_browser_with_select_r()
{
    const ModalOverlayOps *browser = ModalBrowserOps();
    browser->open(0);
    return browser->open(kBitSelectAndR);
}

void release_virtual_pad()
{
    if (!g_selftest_pad)
        return;
    for (int button = 0; button < kVirtualPadButtons; button++)
        SDL_SetJoystickVirtualButton(g_selftest_pad, button, false);
}

// Presses a phase's chord and keeps it held: the overlay's own pump script lets go of it once it opened.
// How many frames run between two pumps is the machine's business; a chord pressed for one frame and
// released on the next may fall between two pumps and never be seen.
void hold_chord(SDL_GamepadButton a, SDL_GamepadButton b, int32_t phase)
{
    release_virtual_pad();
    if (g_selftest_pad) {
        SDL_SetJoystickVirtualButton(g_selftest_pad, a, true);
        SDL_SetJoystickVirtualButton(g_selftest_pad, b, true);
    }
    g_selftest_pad_phase = phase;
    s_selftest.chord_held = true;
    s_selftest.chord_held_pumps = 0;
}

// Once per main-loop pump: the held chord ends when its overlay was seen open, or after so many pumps
// without it (the verdict then names the overlay that never opened).
void chord_hold_step()
{
    if (!s_selftest.chord_held)
        return;
    if (g_selftest_pad_opened & (uint32_t)g_selftest_pad_phase) {
        s_selftest.chord_held = false;
        return;
    }
    s_selftest.chord_held_pumps += 1;
    if (s_selftest.chord_held_pumps < kPadSelftestHoldPumps)
        return;
    s_selftest.chord_held = false;
    release_virtual_pad();
}

void pad_selftest_verdict()
{
    bool both = (g_selftest_pad_opened & 3u) == 3u;
    if (both && !g_selftest_pad_failed) {
        std::fprintf(stderr, "[overlay_selftest_pad] %s\n", "ok: browser and rewind both opened and closed from the pad");
        return;
    }
    // Both may have opened and still failed (one did not close): only the missing one is named.
    if (!both)
        std::fprintf(stderr, "[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n",
                     (g_selftest_pad_opened & 1u) ? "rewind" : "the save-state browser");
    g_selftest_pad_failed = true;
    std::fprintf(stderr, "[overlay_selftest_pad] %s\n", "FAIL");
}

}  // namespace

void ModalSelftestReset()
{
    std::memset(&s_selftest, 0, sizeof(s_selftest));
}

bool ModalSelftestFailed()
{
    return s_selftest.failed || g_selftest_pad_failed;
}

void ModalPadSelftestStep(uint32_t frame_counter)
{
    FrameSwitch &pad = s_selftest.pad;
    if (!pad.read) {
        pad.read = true;
        const char *text = g_switches.overlay_selftest_pad;
        char *end = nullptr;
        errno = 0;
        long long value = text && text[0] ? std::strtoll(text, &end, 0) : -1;
        pad.set = text && text[0] && errno == 0 && end && *end == 0 && value >= 0;
        pad.frame = value;
    }
    if (!pad.set)
        return;
    chord_hold_step();
    if (s_selftest.pad_served && s_selftest.pad_last_frame == frame_counter)
        return;
    s_selftest.pad_served = true;
    s_selftest.pad_last_frame = frame_counter;
    int64_t frame = frame_counter;
    if (frame == pad.frame) {
        std::fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R on the pad\n", frame_counter);
        hold_chord(SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 1);
    } else if (frame == pad.frame + kPadSelftestPhaseFrames) {
        std::fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R3 on the pad\n", frame_counter);
        hold_chord(SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_RIGHT_STICK, 2);
    } else if (frame == pad.frame + 2 * kPadSelftestPhaseFrames) {
        pad_selftest_verdict();
        g_selftest_pad_phase = 0;
        s_selftest.chord_held = false;
        release_virtual_pad();
    } else if (!s_selftest.chord_held) {
        release_virtual_pad();
    }
}

void ModalVolumeDemoStep(uint32_t frame_counter)
{
    if (!frame_switch_fires(&s_selftest.volume_demo, g_switches.volume_demo, frame_counter))
        return;
    int32_t volume = g_config.Volume - kVolumeDemoStep;
    corvane_audio_set_volume(volume < 0 ? 0 : volume > 100 ? 100 : volume);
    g_host.loop.volume_changed = true;
    snes_osd_note_volume(g_config.Volume);
}

void ModalLoadAtSelftestStep(uint32_t frame_counter)
{
    if (!frame_switch_fires(&s_selftest.load_at, g_switches.overlay_selftest_loadat, frame_counter))
        return;
    std::fprintf(stderr, "[overlay_selftest] loading the state saved earlier, at frame %ld\n", (long)frame_counter);
    if (!open_browser_with_select_r()) {
        std::fprintf(stderr, "[overlay_selftest] FAILED: gesture did not open it\n");
        s_selftest.failed = true;
        return;
    }
    const ModalOverlayOps *browser = ModalBrowserOps();
    selftest_load(browser, SDL_GetTicks());
    browser->close();
    corvane_host_state_changed();
    std::fprintf(stderr, "[overlay_selftest] load issued\n");
}

void ModalOverlaySelftestStep(uint32_t frame_counter)
{
    if (!frame_switch_fires(&s_selftest.overlay, g_switches.overlay_selftest, frame_counter))
        return;
    std::fprintf(stderr, "[overlay_selftest] opening save-state browser at frame %ld\n", (long)frame_counter);
    if (!open_browser_with_select_r()) {
        std::fprintf(stderr, "[overlay_selftest] FAILED: gesture did not open it\n");
        s_selftest.failed = true;
        return;
    }
    const ModalOverlayOps *browser = ModalBrowserOps();
    for (int pass = 0; pass < kSelftestPresentPasses; pass++)
        PresentFrozenWithOverlay();
    uint64_t tick = SDL_GetTicks();
    if (g_switches.overlay_selftest_saveonly) {
        std::fprintf(stderr, "[overlay_selftest] pad X (save) only\n");
        selftest_save(browser, tick);
    } else if (g_switches.overlay_selftest_saveload) {
        std::fprintf(stderr, "[overlay_selftest] pad X (save)...\n");
        selftest_save(browser, tick);
        PresentFrozenWithOverlay();
        std::fprintf(stderr, "[overlay_selftest] pad A (load)...\n");
        selftest_load(browser, tick + 2);
        std::fprintf(stderr, "[overlay_selftest] after load, menu is %s\n", browser->is_open() ? "open" : "closed");
    }
    browser->close();
    bool closed = !browser->is_open();
    std::fprintf(stderr, "[overlay_selftest] pumped 30 present passes, closed: %s\n", closed ? "ok" : "STILL OPEN");
    if (!closed)
        s_selftest.failed = true;
    corvane_host_state_changed();
}

void ModalIngameLauncherSelftestStep(uint32_t frame_counter)
{
    // The visit asked for at the self-test's frame runs later in that same iteration of the loop.
    if (s_selftest.launcher_visit_due) {
        s_selftest.launcher_visit_due = false;
        selftest_fail("ingame_launcher_selftest", "%s", "the launcher was asked for but never opened");
    }
    if (!frame_switch_fires(&s_selftest.ingame_launcher, g_switches.ingame_launcher_selftest, frame_counter))
        return;
    if (!g_game || !g_game->ingame_launcher) {
        selftest_fail("ingame_launcher_selftest", "%s", "this game has no in-game launcher to open");
        return;
    }
    std::fprintf(stderr, "[ingame_launcher_selftest] opening the launcher at frame %ld\n", (long)frame_counter);
    g_host.loop.open_launcher_hotkey = 1;
    s_selftest.launcher_visit_due = true;
}

void ModalIngameLauncherSelftestVisited(int32_t action)
{
    if (!s_selftest.launcher_visit_due)
        return;
    s_selftest.launcher_visit_due = false;
    if (!tirvo_launcher_has_window()) {
        selftest_fail("ingame_launcher_selftest", "%s",
                      "the launcher showed no window (it could not open, or no window loop is installed): the "
                      "visit showed nothing to test");
        return;
    }
    std::fprintf(stderr, "[ingame_launcher_selftest] ok: the launcher opened and closed (action %d)\n", (int)action);
}
