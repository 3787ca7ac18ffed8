// Shutdown after the main loop, in a fixed order: timing reports, the player's data (slot 0 autosave,
// config.ini when volume or fullscreen changed, the battery save), the services, the game's hook, audio,
// renderer, window and SDL; then the relaunch the in-game launcher asked for (none once a stop signal
// took the box down), and the exit status.
// A failed write of the player's data is reported on the terminal and in a box over the game window (the
// player may never see the terminal), and makes the exit status 1: the run did not end well.
// Threading: main thread only.
#include "host/host_main.h"

#include "diagnostics/debug_server.h"
#include "diagnostics/host_report.h"
#include "host/audio_output.h"
#include "host/descriptor.h"
#include "host/input_script.h"
#include "host/modal_overlays.h"
#include "host/host_paths.h"
#include "host/host_relaunch.h"
#include "host/present.h"
#include "host/qrv_config.h"
#include "host/renderer.h"
#include "host/util.h"
#include "launcher/launcher_model.h"
#include "overlays/snes_rewind.h"
#include "overlays/snes_runahead.h"
#include "overlays/snes_savestate_menu.h"
#include "platform/platform_dialogs.h"
#include "platform/platform_file_words.h"
#include "platform/platform_files.h"
#include "platform/platform_paths.h"
#include "platform/platform_process.h"
#include "platform/platform_switches.h"
#include "runtime/battery_save.h"
#include "runtime/program_module.h"

#include <SDL3/SDL.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

static void shutdown_write_frame_timing(const HostRun *run)
{
    if (!g_host.profile.frame_timing)
        return;
    const char *path = g_switches.frame_timing;
    FILE *file = path ? std::fopen(path, "w") : nullptr;
    if (!file) {
        host_report_breadcrumb("could not write frame timing file: %s", path ? path : "(null)");
    } else {
        std::fputs("frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,"
                   "trace_ms,hook_ms,events_ms,wait_ms\n",
                   file);
        for (uint32_t i = 0; i < g_host.profile.frame_timing_count; i++) {
            const FrameTimingRecord &rec = g_host.profile.frame_timing[i];
            std::fprintf(file, "%u,%.9f,%.6f", rec.frame, rec.time - run->profile_start_time, rec.guest_periods);
            for (int32_t stage = 0; stage < kProfileStageCount; stage++)
                std::fprintf(file, ",%.6f", rec.stage_seconds[stage] * 1000.0);
            std::fputc('\n', file);
        }
        std::fclose(file);
    }
    std::free(g_host.profile.frame_timing);
    g_host.profile.frame_timing = nullptr;
    g_host.profile.frame_timing_count = 0;
}

static void shutdown_report(const HostRun *run, double end_time)
{
    host_report_breadcrumb("exit: %s after %u frames", run->exit_reason, run->frame_counter);
    double seconds = end_time - run->t0;
    host_report_breadcrumb("video totals: simulations=%u presentations=%llu seconds=%.3f", run->frame_counter,
                           (unsigned long long)run->presentation_counter, seconds);
    double cpu_end = platform_process_cpu_seconds();
    double cpu = run->cpu_start < 0.0 || cpu_end < 0.0 ? -1.0 : cpu_end - run->cpu_start;
    double fps = end_time > run->t0 ? (double)run->frame_counter / seconds : 0.0;
    // "HLE" while the module's translated routines run; "interpreter" when the image did not match the module
    // and every routine went through the interpreter.
    const char *implementation = cpu_translated_routines_enabled() ? "HLE" : "interpreter";
    host_report_breadcrumb("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f", implementation,
                           seconds, fps, cpu);
    if (!g_host.profile.on)
        return;
    host_report_breadcrumb("video profile window: first=%u last=%u seconds=%.6f presentations=%u",
                           run->profile_first_frame, run->frame_counter, end_time - run->profile_start_time,
                           g_host.profile.stages[kProfileUploadPresent].count);
    for (int32_t stage = 0; stage < kProfileStageCount; stage++) {
        const HostProfileAccumulator &acc = g_host.profile.stages[stage];
        double total_ms = acc.total_seconds * 1000.0;
        host_report_breadcrumb("video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u",
                               kHostProfileStageNames[stage], acc.count, total_ms,
                               acc.count ? total_ms / acc.count : 0.0, acc.longest_seconds * 1000.0,
                               acc.longest_frame);
    }
}

// A save path as the player can find it: relative paths are taken from the working directory.
static std::string shutdown_full_path(const char *path)
{
    char cwd[1024];
    if (path[0] == '/' || !platform_get_cwd(cwd, sizeof(cwd)))
        return path;
    return std::string(cwd) + "/" + path;
}

// "<file>\n(<why>)" for a write of path that failed with error: the file a link leads to, and the true
// reason (a link that leads nowhere, a folder that is no folder, a full disk there). reason, when given,
// stands for the system's words (another copy holds the folder).
static std::string shutdown_failed_file(const char *path, int error, const char *reason = nullptr)
{
    char file[4096], why[8192];
    platform_write_failure_words(path, error, file, sizeof(file), why, sizeof(why));
    return std::string(file) + "\n(" + (reason ? reason : why) + ")";
}

// What the player asked to keep. Each part that could not be written adds a sentence to *failures. A copy
// of the program whose files folder another copy holds keeps nothing (the player was told at start): the
// other copy's saves and settings stay as that copy leaves them.
static void shutdown_save_player_data(std::string *failures)
{
    if (corvane_files_held_elsewhere()) {
        host_report_breadcrumb("shutdown: another copy of the program is using the folder; nothing saved");
        return;
    }
    if (g_config.Autosave) {
        if (RtlSaveLoad(1, 0)) {
            snes_savestate_menu_note_slot_saved(0);
        } else {
            const int error = errno;
            host_report_breadcrumb("shutdown: saving slot 0 FAILED");
            // Numbered as the browser and the slot keys number it: its slot 0 is "Slot 1".
            char path[kSavePathSize];
            RtlSaveSlotPath(0, path, sizeof(path));
            *failures += "The automatic save state (Slot 1) could not be written to\n" +
                         shutdown_failed_file(path, error) + ".\n\n";
        }
    }
    std::string config = g_host.active_config_file ? g_host.active_config_file : "config.ini";
    if ((g_host.loop.volume_changed || g_host.loop.fullscreen_changed) &&
        !WriteConfigFile(g_host.active_config_file, &config)) {
        const int error = errno;
        const char *reason = launcher_save_failure_reason(error);
        host_report_breadcrumb("shutdown: rewriting %s FAILED (%s)", config.c_str(), reason);
        *failures += "The changed volume or full-screen setting could not be written to\n" +
                     shutdown_failed_file(config.c_str(), error, error == EBUSY ? reason : nullptr) + ".\n\n";
    }
    if (!RtlWriteSram()) {
        int error = errno;
        host_report_breadcrumb("shutdown: writing the battery save FAILED");
        const char *unread = nullptr, *why = nullptr;
        char path[kSavePathSize];
        RtlSramFilePath(path, sizeof(path));
        if (RtlSramReadResult(&unread, &why) == kPlatformReadFailed)
            *failures += "The game's battery save was not written to\n" + shutdown_full_path(unread) +
                         "\n(it could not be read when the game started: " + why +
                         "),\nso the file there is left as it is.\nThe progress made in this session is lost.\n\n";
        else
            *failures += "The game's battery save could not be written to\n" + shutdown_failed_file(path, error) +
                         ".\nThe progress made in this session is lost;\nthe save from before it is unchanged.\n\n";
    }
}

// The player learns of a lost save in the window they played in, not only on a terminal they may never see.
// The box does not wrap its text: it grows as wide as its widest line, so a long path or reason would make
// it wider than the screen, and what lies past the screen's edge would not be seen. The sentences carry
// their own line breaks, and any line longer than kShutdownBoxColumns is broken here.
enum { kShutdownBoxColumns = 72 };
static void shutdown_tell_player(const std::string &failures)
{
    if (failures.empty() || !g_host.window)
        return;
    host_report_breadcrumb("shutdown: reporting what was not saved in a box over the game window");
    std::string text = WrapLongLines(failures.substr(0, failures.size() - 2), kShutdownBoxColumns);
    platform_message_box_over(g_host.window, kPlatformMessageBoxError, "Not saved", text.c_str());
}

static void shutdown_teardown()
{
    snes_rewind_shutdown();
    snes_runahead_shutdown();
    corvane_present_shutdown();
    if (g_game && g_game->on_shutdown)
        g_game->on_shutdown();
    corvane_audio_close();
    if (g_renderer_funcs.Destroy)
        g_renderer_funcs.Destroy();
    if (g_host.window)
        SDL_DestroyWindow(g_host.window);
    g_host.window = nullptr;
    debug_server_set_quit_probe(nullptr);
    SDL_Quit();
    debug_server_shutdown();
}

static bool shutdown_relaunch()
{
    const char *args[7];
    int count = 0;
    args[count++] = "--no-launcher";
    if (g_host.active_config_file) {
        args[count++] = "--config";
        args[count++] = g_host.active_config_file;
    }
    if (g_relaunch_request.resume_state) {
        args[count++] = "--resume-state";
        args[count++] = g_relaunch_request.resume_path;
    }
    args[count++] = "--rom";
    args[count++] = g_relaunch_request.rom_path;
    // The new process takes the files folder over without a moment in which it is free, and learns which
    // state file is the hand-off it may remove once loaded.
    corvane_files_hand_on(true);
    if (g_relaunch_request.resume_state)
        setenv("CORVANE_RESUME_HANDOFF", g_relaunch_request.resume_path, 1);
    bool started = corvane_host_relaunch(count, args) != 0;
    unsetenv("CORVANE_RESUME_HANDOFF");
    corvane_files_hand_on(false);
    if (started) {
        host_report_breadcrumb("in-game launcher: restarted");
        return true;
    }
    host_report_breadcrumb("in-game launcher: restart FAILED; start the game again");
    return false;
}

int corvane_host_shutdown(HostRun *run)
{
    double end_time = corvane_host_now();
    if (run->state_trace)
        std::fclose(run->state_trace);
    run->state_trace = nullptr;
    shutdown_write_frame_timing(run);
    shutdown_report(run, end_time);
    std::string failures;
    shutdown_save_player_data(&failures);
    bool saved = failures.empty();
    shutdown_tell_player(failures);
    shutdown_teardown();
    int status = saved ? 0 : 1;
    // A stop signal (SIGTERM, SIGINT) that took a box down asks the program to end: it ends, and starts
    // no new copy of itself, whatever the in-game launcher asked before.
    const int stop_signal = platform_message_box_stop_signal();
    if (g_relaunch_request.requested && stop_signal)
        host_report_breadcrumb("in-game launcher: restart dropped: signal %d while a box was shown", stop_signal);
    if (g_relaunch_request.requested && !stop_signal && !shutdown_relaunch())
        status = 1;
    else if (g_script_failed)
        status = 3;
    // A failed self-test has reported itself by its lines; the run still ends with a failure status.
    if (status == 0 && ModalSelftestFailed()) {
        host_report_breadcrumb("shutdown: a self-test FAILED");
        status = 1;
    }
    return status;
}
