// The whole desktop host on the demo cartridge with the game's own descriptor (translated routines on),
// under SDL's dummy video and audio drivers, rendering, presentation and audio on, 600 frames per run:
//  - BM_HostRunDemoUnpaced: DisableFrameDelay = 1, frames per second and the ratio to 60.0988 Hz;
//  - BM_HostRunDemoUnpacedRunahead2: the same with two frames of run-ahead (three guest frames, a
//    rollback save and a load per host frame);
//  - BM_HostRunDemoPaced: the paced loop, its wall time for frames 1 to 600 against 599 / 60.0988 s
//    ("pace_error_percent").
// The image is the build's cartridges/demo.sfc beside bench/ (or the file named by CORVANE_BENCH_ROM);
// without it the benchmark is skipped. Each run works in a temporary directory.
#include <benchmark/benchmark.h>

#include "bench_demo.h"

#include "game/voltaris_main.h"
#include "host/descriptor.h"
#include "host/host_main.h"
#include "host/keymap.h"
#include "host/qrv_config.h"
#include "platform/platform_paths.h"
#include "platform/platform_switches.h"
#include "runtime/interp_bridge.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 600;
constexpr double kConsoleHz = 60.098811862;

double s_first_frame_time;
double s_last_frame_time;

void on_frame_done(const FrameReport *report)
{
    if (report->frames_simulated == 1)
        s_first_frame_time = report->seconds_since_start;
    s_last_frame_time = report->seconds_since_start;
}

void run_demo(benchmark::State &state, bool paced, int runahead = 0)
{
    std::string rom = benchdemo::demo_rom_path();
    if (!fs::exists(rom)) {
        state.SkipWithError(("demo cartridge not found: " + rom).c_str());
        return;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEO_DRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("CORVANE_RUN_FRAMES", std::to_string(kFrames).c_str(), 1);
    setenv("CORVANE_RUNAHEAD", std::to_string(runahead).c_str(), 1);
    fs::path old_cwd = fs::current_path();
    fs::path dir = fs::temp_directory_path() / ("corvane-host-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    std::string program = (dir / "host").string();
    platform_paths_override_module_file_name(program.c_str());
    std::string config = (dir / "config.ini").string();
    benchdemo::write_config(config, paced);

    static DesktopGameDescriptor desc = {};
    interp_bridge_set_pea_c2ae_clears_y(1);
    voltaris_fill_descriptor(&desc);
    desc.on_frame_done = on_frame_done;
    double frames = 0, seconds = 0;
    for (auto _ : state) {
        ConfigReset();
        KeyMapClear();
        GamepadMapClear();
        char *argv[] = {program.data(), const_cast<char *>("--config"), config.data(), rom.data(), nullptr};
        int status = corvane_desktop_main(&desc, 4, argv);
        if (status != 0) {
            state.SkipWithError("the host run failed");
            break;
        }
        // The loop's own time, first frame to last (start-up and shutdown excluded).
        frames += kFrames - 1;
        seconds += s_last_frame_time - s_first_frame_time;
    }
    platform_paths_override_module_file_name(nullptr);
    fs::current_path(old_cwd);
    fs::remove_all(dir);
    double fps = seconds > 0 ? frames / seconds : 0;
    state.counters["frames_per_second"] = fps;
    state.counters["x_realtime"] = fps / kConsoleHz;
    if (paced)
        state.counters["pace_error_percent"] = (fps > 0 ? kConsoleHz / fps - 1.0 : 0) * 100.0;
}

void BM_HostRunDemoUnpaced(benchmark::State &state)
{
    run_demo(state, false);
}

void BM_HostRunDemoUnpacedRunahead2(benchmark::State &state)
{
    run_demo(state, false, 2);
}

void BM_HostRunDemoPaced(benchmark::State &state)
{
    run_demo(state, true);
}

}  // namespace

BENCHMARK(BM_HostRunDemoUnpaced)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HostRunDemoUnpacedRunahead2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HostRunDemoPaced)->Unit(benchmark::kMillisecond)->Iterations(1);
