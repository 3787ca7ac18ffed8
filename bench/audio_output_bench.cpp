// The audio thread's pull: 512-frame blocks at 48 kHz from an S-DSP ring held at its target fill,
// with and without an MSU-1 track playing into the mix. "x_realtime" is seconds of device audio
// produced per wall-clock second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "console/apu.h"
#include "console/dsp.h"
#include "console/msu1.h"
#include "console/snes.h"
#include "platform/platform_switches.h"
#include "runtime/audio_output.h"
#include "runtime/common_rtl.h"

namespace {

constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

// Tops the ring up to the target fill with a square wave, as the emulation thread would.
void top_up(Dsp *dsp)
{
    uint32_t write = dsp_output_ring_write(dsp);
    uint32_t waiting = dsp_available(dsp);
    for (uint32_t k = waiting; k < kAudioTargetFill; ++k, ++write) {
        int16_t v = (write & 64) ? 8000 : -8000;
        dsp->outputRing[write & kDspRingMask] = DspFrame{v, static_cast<int16_t>(-v)};
    }
    dsp_output_ring_set_write(dsp, write);
}

void run_blocks(benchmark::State &state)
{
    std::vector<uint8_t> wram(0x20000, 0);
    g_snes = snes_init(wram.data());
    Dsp *dsp = g_snes->apu->dsp;
    dsp_reset(dsp);
    RtlSetAudioOutputRate(kRate);
    RtlAudioOutputReset();
    std::vector<int16_t> buffer(kBlock * 2);
    for (auto _ : state) {
        top_up(dsp);
        RtlRenderAudio(buffer.data(), kBlock, 2);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
    SnesFree();
}

void BM_RenderAudioRingOnly(benchmark::State &state)
{
    run_blocks(state);
}
BENCHMARK(BM_RenderAudioRingOnly);

void BM_RenderAudioWithMsuTrack(benchmark::State &state)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "corvane-audio-bench";
    std::filesystem::create_directories(dir);
    std::filesystem::path track = dir / "song-1.pcm";
    std::vector<int16_t> frames(2 * 44100 * 4);  // four seconds, looped
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<int16_t>((i * 37) & 0x3FFF);
    if (FILE *f = std::fopen(track.c_str(), "wb")) {
        std::fwrite(frames.data(), sizeof(int16_t), frames.size(), f);
        std::fclose(f);
    }
    setenv("CORVANE_MSU1", (dir / "song").c_str(), 1);
    switches_reload();
    msu1_init();
    msu1_write(0x2004, 1);
    msu1_write(0x2005, 0);
    msu1_write(0x2007, 3);
    run_blocks(state);
    unsetenv("CORVANE_MSU1");
    switches_reload();
    msu1_init();
    std::error_code error;
    std::filesystem::remove_all(dir, error);
}
BENCHMARK(BM_RenderAudioWithMsuTrack);

}  // namespace
