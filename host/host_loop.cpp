// The main loop: one iteration pumps SDL events, serves the debug server's requests, keeps time with the
// pacing clock (60.098811862 Hz, making up the time a late frame lost; or run back to back with turbo or
// DisableFrameDelay), opens the modal overlays, builds the frame's input word, runs one guest frame, draws
// it and presents it. Turbo presents one frame in 16; on a vsync'd display slower than the game, one
// picture in about 600 is left out. The loop ends on a quit event, a script quit, the RUN_FRAMES limit or
// a restart request.
// Threading: main thread only; the audio thread is met only through the audio mutex.
#include "host/host_main.h"

#include "diagnostics/debug_server.h"
#include "diagnostics/host_report.h"
#include "host/audio_output.h"
#include "host/descriptor.h"
#include "host/gamepad.h"
#include "host/input_script.h"
#include "host/keybinds.h"
#include "host/keymap.h"
#include "host/modal_overlays.h"
#include "host/present.h"
#include "host/qrv_config.h"
#include "host/host_relaunch.h"
#include "host/renderer.h"
#include "launcher/launcher_player_devices.h"
#include "overlays/snes_rewind.h"
#include "overlays/snes_runahead.h"
#include "overlays/snes_savestate_menu.h"
#include "overlays/snes_osd.h"
#include "runtime/apu_sync.h"
#include "runtime/battery_save.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/crc32.h"
#include "console/snes.h"

#include <SDL3/SDL.h>

enum : uint32_t {
    kInputP1Present = 1u << 30,
    kInputP2Present = 1u << 31,
    kPadSelectAndR = (1u << 2) | (1u << 11),
    kP1DirectionBits = 0xF0u,
    kP2DirectionBits = 0xF0u << 12,
    kWramSize = 0x20000,
    kTurboPresentEvery = 16,
    kHeartbeatFrames = 3600,
};

static void loop_profile_start(HostRun *run, double now)
{
    if (run->profile_requested && !g_host.profile.on && run->frame_counter + 1 >= run->profile_start_frame) {
        g_host.profile.on = true;
        run->profile_start_time = now;
        run->profile_first_frame = run->frame_counter + 1;
    }
}

// A snapshot was loaded behind the host's back (debug client, script): the audio and the rewind ring
// refer to the old timeline.
static void loop_check_state_generation()
{
    uint32_t generation = (uint32_t)RtlStateGeneration();
    if (generation == g_host.state_generation)
        return;
    FlushAudioOutput();
    snes_rewind_shutdown();
    snes_rewind_configure();
    g_host.state_generation = generation;
}

static void loop_handle_event(HostRun *run, const SDL_Event &event)
{
    switch (event.type) {
    case SDL_EVENT_QUIT:
        run->running = false;
        run->exit_reason = "SDL_QUIT event";
        break;
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: {
        bool down = event.type == SDL_EVENT_KEY_DOWN;
        uint16_t command = FindCmdForSdlKey((uint32_t)event.key.key, (uint16_t)event.key.mod);
        // A press that runs a host command is not also a pad button (Ctrl+Up grows the window without
        // pressing Up); the key is the pad's again once released.
        if (!down || command >= kCmdLoad)
            keybinds_note_hotkey_key((int32_t)event.key.scancode, down);
        // A held key's auto-repeat steps the window size or the volume again, but a toggle, a reset, a slot
        // key or an overlay acts once per press.
        if (command != 0 && !(down && event.key.repeat && !KeyMapCommandRepeats(command)))
            HandleCommand(command, down);
        break;
    }
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        if (event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 2 &&
            (SDL_GetModState() & SDL_KMOD_SHIFT) && !(g_host.win_flags & SDL_WINDOW_FULLSCREEN) && g_host.window) {
            g_host.win_flags ^= SDL_WINDOW_BORDERLESS;
            SDL_SetWindowBordered(g_host.window, !(g_host.win_flags & SDL_WINDOW_BORDERLESS));
        }
        break;
    case SDL_EVENT_MOUSE_WHEEL:
        if ((SDL_GetModState() & SDL_KMOD_CTRL) && event.wheel.y != 0.0f && g_host.window) {
            SDL_WindowFlags flags = SDL_GetWindowFlags(g_host.window);
            if (!(flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)))
                ChangeWindowScale(event.wheel.y > 0.0f ? 1 : -1);
        }
        break;
    default:
        break;
    }
}

static void loop_pump_events(HostRun *run)
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (HandleDeviceEvent(&event))
            continue;
        loop_handle_event(run, event);
    }
}

static void loop_present(HostRun *run, double now)
{
    bool decoupled_rates = run->clock.presentation_hz != run->clock.simulation_hz;
    g_host.loop.present_alpha = decoupled_rates ? snes_host_clock_alpha(&run->clock, now) : 1.0;
    DrawPpuFrameWithPerf();
    run->presentation_counter += 1;
    snes_host_clock_presentation_done(&run->clock, now);
}

// Sleeps until the next deadline: half a millisecond short of it while more than 1.5 ms remain, then
// yields, so the wake-up never overshoots.
static void loop_wait(HostRun *run, bool decoupled)
{
    double now = corvane_host_now();
    if (decoupled && snes_host_clock_presentation_due(&run->clock, now))
        loop_present(run, now);
    double deadline = decoupled ? snes_host_clock_next_deadline(&run->clock) : run->clock.next_simulation_deadline;
    double start = corvane_host_now();
    now = start;
    while (now < deadline) {
        double remaining_ms = (deadline - now) * 1000.0;
        corvane_host_sleep_ms(remaining_ms > 1.5 ? (uint32_t)(remaining_ms - 0.5) : 0);
        now = corvane_host_now();
    }
    corvane_host_profile_add(kProfileDeadlineWait, now - start);
}

static void loop_display_check(HostRun *run, double now)
{
    if (now < run->next_display_check)
        return;
    // The rate a presentation waits for: none without vsync, or where the display reports no rate (the
    // back ends then ask for none either).
    bool vsync = corvane_renderer_window_swap_interval(g_host.window) > 0;
    run->vsync_hz = vsync ? corvane_window_display_hz(g_host.window) : 0.0;
    double rate = corvane_host_presentation_rate_for(corvane_host_display_hz());
    if (rate != run->presentation_hz) {
        run->presentation_hz = rate;
        run->clock.presentation_hz = rate;
        run->clock.next_presentation_deadline = now;
    }
    run->next_display_check = now + 0.25;
}

// The loop's safe point for the debug server: between frames, where a client's hold is granted, its
// queued slot requests are served and its park holds the guest.
static void loop_serve_debug_requests()
{
    debug_server_safe_point();
    int32_t slot = debug_server_consume_loadstate();
    if (slot >= 0) {
        if (RtlSaveLoad(0, slot))
            corvane_host_state_changed();
        else
            host_report_breadcrumb("debug client's load of slot %d failed; the game runs on unchanged", slot);
    }
    slot = debug_server_consume_savestate();
    if (slot >= 0 && RtlSaveLoad(1, slot))
        snes_savestate_menu_note_slot_saved(slot);
    double park_start = corvane_host_now();
    debug_server_wait_if_paused();
    if (corvane_host_now() - park_start > 0.05)
        g_host.reset_clock = true;
}

// The in-game launcher, the rewind filmstrip and the save-state browser.
static void loop_overlays(HostRun *run, uint32_t raw_inputs, uint32_t guest_bits)
{
    ModalLoopContext context = {&run->running, &run->exit_reason};
    const ModalOverlayOps *browser = ModalBrowserOps();
    const ModalOverlayOps *filmstrip = ModalFilmstripOps();
    if (g_game->ingame_launcher) {
        bool gesture = PadGestureFired(&g_launcher_gesture, raw_inputs);
        if ((g_host.loop.open_launcher_hotkey || gesture) && !filmstrip->is_open() && !browser->is_open())
            ModalRunIngameLauncher(&context);
        g_host.loop.open_launcher_hotkey = 0;
        if (!run->running || g_relaunch_request.requested)
            return;
    }
    bool rewind_gesture = PadGestureFired(&g_rewind_gesture, raw_inputs);
    if ((g_host.loop.rewind_hotkey || rewind_gesture) && !filmstrip->is_open() && !browser->is_open() &&
        filmstrip->open(raw_inputs))
        ModalRunRewindFilmstrip(&context);
    g_host.loop.rewind_hotkey = 0;
    if (!run->running)
        return;
    browser->open(guest_bits);
    if (g_host.loop.savestate_menu_hotkey) {
        g_host.loop.savestate_menu_hotkey = 0;
        if (!browser->is_open()) {
            browser->open(0);
            browser->open(kPadSelectAndR);
        }
    }
    if (browser->is_open())
        ModalRunSavestateBrowser(&context);
}

// The players the keyboard drives now: their own choice, or standing in for a chosen pad that is absent.
static uint32_t loop_keyboard_players()
{
    return player_devices_keyboard_players(g_config.SourceP1, g_config.SourceP2, g_gamepad[0].device_id >= 0,
                                     g_gamepad[1].device_id >= 0);
}

static uint32_t loop_input_word(uint32_t guest_bits, uint32_t script_bits)
{
    uint32_t word = guest_bits | ((uint32_t)g_gamepad[1].stick_direction << 12);
    uint32_t keyboard = loop_keyboard_players();
    if (g_gamepad[0].device_id >= 0 || (keyboard & 1) || (g_script_controllers & 1))
        word |= kInputP1Present;
    if (g_gamepad[1].device_id >= 0 || (keyboard & 2) || (g_script_controllers & 2))
        word |= kInputP2Present;
    return word | script_bits | debug_server_get_controller_inputs() | debug_server_get_controller_active_mask();
}

static void loop_apply_pokes()
{
    for (int32_t i = 0; i < g_script_force_poke_count; i++) {
        const ScriptForcePoke &poke = g_script_force_pokes[i];
        if (!poke.bytes || poke.length <= 0 || (uint64_t)poke.address + (uint64_t)poke.length > kWramSize)
            continue;
        for (int32_t b = 0; b < poke.length; b++)
            g_ram[poke.address + (uint32_t)b] = poke.bytes[b];
    }
}

static void loop_draw_frame(uint32_t frame)
{
    PreparePpuFrame();
    if (g_game->before_frame_draw)
        g_game->before_frame_draw((int32_t)frame);
    if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame)
        g_rtl_game_info->draw_ppu_frame();
    if (g_game->after_frame_draw)
        g_game->after_frame_draw(g_my_pixels, (int32_t)frame);
}

static void loop_state_trace(HostRun *run)
{
    if (!run->state_trace)
        return;
    std::fprintf(run->state_trace, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", run->frame_counter,
                 crc32_compute(g_ram, kWramSize), g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB,
                 g_cpu.P);
}

// One guest frame of an iteration, drawn and presented. False when the loop must end.
static bool loop_run_frame(HostRun *run, bool pacing, bool decoupled, uint32_t guest_bits)
{
    uint32_t script_bits = TickScript();
    if (g_script_quit) {
        run->exit_reason = ScriptExitReason();
        return false;
    }
    double frame_start = corvane_host_now();
    if (g_game->on_frame_start)
        g_game->on_frame_start();
    corvane_audio_set_producer_active(pacing && g_audio_device != 0);
    uint32_t input = loop_input_word(guest_bits, script_bits);
    // Turbo presents one frame in 16; the others are run and drawn without pixels (the draw step runs
    // guest code, so it cannot be dropped). Set before the run, so that a driver that renders while the
    // frame runs skips the pixels too; run-ahead keeps the byte as it finds it.
    bool skip_presentation = g_host.loop.turbo && (run->frame_counter + 1) % kTurboPresentEvery != 0;
    if (g_snes)
        g_snes->renderSkip = skip_presentation ? 1 : 0;
    bool ran_ahead = false;
    if (g_host.loop.turbo)
        RtlRunFrame(input);
    else if (!(ran_ahead = snes_runahead_run_frame(input) != 0))
        RtlRunFrame(input);
    loop_apply_pokes();
    snes_osd_note_frame();
    double now = corvane_host_now();
    corvane_host_profile_add(kProfileGuest, now - frame_start);

    run->frame_counter += 1;
    g_host.loop.present_frame = run->frame_counter;
    if (g_game->on_frame_done) {
        FrameReport report = {run->frame_counter, now - run->t0, now - frame_start, run->audio_rate};
        g_game->on_frame_done(&report);
    }
    double after_hook = corvane_host_now();
    corvane_host_profile_add(kProfileGameHook, after_hook - now);
    if (run->frame_counter == 1)
        host_report_breadcrumb("first frame simulated");
    if (run->frame_counter % kHeartbeatFrames == 0)
        host_report_breadcrumb("heartbeat: frame=%u", run->frame_counter);

    snes_osd_set_turbo(g_host.loop.turbo ? 1 : 0);

    double raster_start = corvane_host_now();
    if (!ran_ahead)
        loop_draw_frame(run->frame_counter);
    int32_t note_width = g_game->widescreen ? g_snes_width : kHostNarrowRow;
    snes_savestate_menu_note_frame(g_my_pixels, note_width, g_snes_height);
    snes_rewind_note_framebuffer(g_my_pixels, note_width, g_snes_height);
    snes_rewind_note_frame();
    corvane_audio_set_producer_active(false);
    double trace_start = corvane_host_now();
    corvane_host_profile_add(kProfileRasterCapture, trace_start - raster_start);
    loop_state_trace(run);
    now = corvane_host_now();
    corvane_host_profile_add(kProfileStateTrace, now - trace_start);

    if (pacing) {
        bool keep = g_game->keep_schedule && g_game->keep_schedule() != 0;
        snes_host_clock_simulation_done(&run->clock, now, keep, RtlLastFramePeriods());
    } else {
        snes_host_clock_reset(&run->clock, now, run->clock.simulation_hz, run->presentation_hz);
    }

    bool limit_reached = run->run_frames > 0 && run->frame_counter >= run->run_frames;
    bool present = !skip_presentation &&
                   (!decoupled || snes_host_clock_presentation_due(&run->clock, now) || limit_reached);
    // A display slower than the game: now and then a frame that is a whole period late is not shown.
    if (present && pacing && !decoupled && !limit_reached)
        present = snes_host_clock_present_frame(&run->clock, now, run->vsync_hz, run->previous_presented);
    if (present)
        loop_present(run, now);
    run->previous_presented = present;
    if (limit_reached) {
        run->exit_reason = "RUN_FRAMES reached";
        return false;
    }
    return !g_relaunch_request.requested;
}

void corvane_host_run_loop(HostRun *run)
{
    for (;;) {
        double now = corvane_host_now();
        loop_profile_start(run, now);
        loop_check_state_generation();
        host_report_crash_test_tick();

        double pump_start = corvane_host_now();
        loop_pump_events(run);
        if (!run->running)
            break;
        ModalPadSelftestStep(run->frame_counter);
        ModalVolumeDemoStep(run->frame_counter);
        corvane_host_profile_add(kProfileEventPump, corvane_host_now() - pump_start);

        if (g_host.loop.paused != run->last_paused) {
            corvane_audio_set_paused(g_host.loop.paused);
            run->last_paused = g_host.loop.paused;
        }
        if (g_host.loop.paused && !g_host.loop.savestate_menu_hotkey && !g_host.loop.rewind_hotkey &&
            !g_host.loop.open_launcher_hotkey) {
            // The guest is between frames here too: the debug client's holds are served.
            debug_server_safe_point();
            // A toast or the volume bar appears and goes away while paused; a closed overlay leaves.
            if (g_host.loop.paused_present_due || snes_osd_needs_present()) {
                g_host.loop.paused_present_due = false;
                PresentPausedFrame(g_host.loop.pause_dimmed);
            }
            // Restarted when play resumes, not before this sleep: the paused time is never made up.
            g_host.reset_clock = true;
            corvane_host_sleep_ms(16);
            continue;
        }
        if (g_host.loop.input_state & kP1DirectionBits)
            g_gamepad[0].stick_direction = 0;
        if (g_host.loop.input_state & kP2DirectionBits)
            g_gamepad[1].stick_direction = 0;

        loop_serve_debug_requests();
        bool pacing = !g_host.loop.turbo && !g_config.DisableFrameDelay;
        bool decoupled = pacing && g_game->presentation_rate && g_game->presentation_rate(0.0) > 0.0;
        now = corvane_host_now();
        loop_display_check(run, now);
        if (g_host.reset_clock) {
            snes_host_clock_reset(&run->clock, now, run->clock.simulation_hz, run->presentation_hz);
            g_host.reset_clock = false;
        }
        if (pacing && !snes_host_clock_simulation_due(&run->clock, now)) {
            loop_wait(run, decoupled);
            continue;
        }

        g_host.loop.input_state = 0;
        uint32_t keyboard = loop_keyboard_players();
        if (keyboard & 1)
            g_host.loop.input_state |= keybinds_read_player_runner(SDL_GetKeyboardState(nullptr), 1);
        if (keyboard & 2)
            g_host.loop.input_state |= keybinds_read_player_runner(SDL_GetKeyboardState(nullptr), 2) << 12;
        ModalLoadAtSelftestStep(run->frame_counter);

        uint32_t raw_inputs = g_host.loop.input_state | g_host.loop.pad_buttons | g_gamepad[0].stick_direction;
        uint32_t filtered = snes_savestate_menu_filter_guest_input(raw_inputs);
        g_host.loop.overlay_release_mask &= filtered;
        uint32_t guest_bits = filtered & ~g_host.loop.overlay_release_mask;

        ModalOverlaySelftestStep(run->frame_counter);
        ModalIngameLauncherSelftestStep(run->frame_counter);
        loop_overlays(run, raw_inputs, guest_bits);
        if (!run->running || g_relaunch_request.requested)
            break;
        if (g_host.loop.paused)
            continue;
        if (!loop_run_frame(run, pacing, decoupled, guest_bits))
            break;
    }
}
