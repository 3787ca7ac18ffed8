// Whole-run throughput of the frame loop: public test cartridges for 600 frames headless (RtlRunFrame
// and the draw hook into a bound frame buffer, as the headless cartridge runner plays them), reported as
// frames per second and as a ratio to the console's 60.0988 Hz:
//  - BM_CpuTestCartridge600Frames: a CPU self-checking cartridge (or the file named by CORVANE_BENCH_ROM);
//  - BM_GsuTestCartridge600Frames: a SuperFX self-checking cartridge, the S-CPU polling the GSU's status
//    while each job runs;
//  - BM_GsuDrawingDemo600Frames: a SuperFX drawing demo (plotting every frame, copied out by DMA);
//  - BM_CpuTestCartridge600FramesDiagnosticsHooked: the CPU cartridge again with the diagnostics' hooks
//    installed as the headless cartridge runner has them (nobody reading them).
// The cartridges are read from ../shared/testroms; without them the benchmark is skipped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chips/chip_support.h"
#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/snes.h"
#include "diagnostics/trace_install.h"
#include "platform/platform_switches.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"

namespace {

constexpr int kFrames = 600;
constexpr double kConsoleHz = 60.0988;

std::string testroms_path(const char *relative)
{
    std::string here = __FILE__;
    std::string root = here.substr(0, here.rfind("/bench/"));
    return root + "/../shared/testroms/" + relative;
}

std::string cpu_rom_path()
{
    if (const char *env = g_switches.bench_rom)
        return env;
    return testroms_path("CPUTest/CPU/ADC/CPUADC.sfc");
}

std::vector<uint8_t> read_all(const std::string &path)
{
    std::vector<uint8_t> bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

void run_cartridge(benchmark::State &state, const std::string &path)
{
    std::vector<uint8_t> image = read_all(path);
    if (image.empty()) {
        state.SkipWithError(("test cartridge not found: " + path).c_str());
        return;
    }
    chips_install_cart_funcs();
    std::vector<uint32_t> pixels(256 * 224);
    double frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RtlRegisterGame(snes_generic_frame_driver_game_info("bench"));
        if (!SnesInit(image.data(), image.size())) {
            state.SkipWithError("the cartridge did not load");
            return;
        }
        state.ResumeTiming();
        for (int k = 0; k < kFrames; k++) {
            RtlRunFrame(0);
            PpuBeginDrawing(g_ppu, pixels.data(), 256 * 4, 1);
            PpuBindFrameBufferSize(g_ppu, pixels.data(), pixels.size() * sizeof(uint32_t));
            snes_generic_frame_driver_draw_ppu_frame();
        }
        frames += kFrames;
        state.PauseTiming();
        SnesFree();
        state.ResumeTiming();
    }
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(frames / kConsoleHz, benchmark::Counter::kIsRate);
}

void BM_CpuTestCartridge600Frames(benchmark::State &state)
{
    run_cartridge(state, cpu_rom_path());
}

void BM_GsuTestCartridge600Frames(benchmark::State &state)
{
    run_cartridge(state, testroms_path("CHIP/GSU/GSUTest/ADD/GSUADD.sfc"));
}

void BM_GsuDrawingDemo600Frames(benchmark::State &state)
{
    run_cartridge(state, testroms_path("CHIP/GSU/8BPP/PlotPixel/256x128/GSU8BPP256x128PlotPixel.sfc"));
}

// Registered after the plain run: the hooks stay installed for the rest of the process.
void BM_CpuTestCartridge600FramesDiagnosticsHooked(benchmark::State &state)
{
    diagnostics_install_trace_hooks();
    run_cartridge(state, cpu_rom_path());
}

}  // namespace

BENCHMARK(BM_CpuTestCartridge600Frames)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GsuTestCartridge600Frames)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GsuDrawingDemo600Frames)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CpuTestCartridge600FramesDiagnosticsHooked)->Unit(benchmark::kMillisecond)->Iterations(3);
