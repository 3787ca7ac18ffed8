// One second of S-DSP output (32,000 samples) with all eight voices playing looping BRR samples at
// different pitches, echo on every voice (EDL 4, FIR filter, feedback), the shadow verifier running.
// "x_realtime" is emulated seconds per wall-clock second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "console/dsp.h"

namespace {

constexpr int kSamplesPerSecond = 32000;

void setup_eight_voices(Dsp *dsp, std::vector<uint8_t> &aram)
{
    // Directory at $0300; eight samples of one looping block each, with different shapes and filters.
    for (int v = 0; v < 8; v++) {
        // Each voice gets one 9-byte BRR block, spaced $20 apart; for example, voice 3 uses $1060
        // and its directory entry is at $030C.
        uint16_t block = static_cast<uint16_t>(0x1000 + v * 0x20);
        aram[0x0300 + v * 4] = block & 0xFF;
        aram[0x0301 + v * 4] = block >> 8;
        // Start and loop address are both the block itself, so playback repeats it.
        aram[0x0302 + v * 4] = block & 0xFF;
        aram[0x0303 + v * 4] = block >> 8;
        // Range nibble $A, with the end and loop flags set; bits 2–3 choose the filter from voice
        // & 3.
        aram[block] = static_cast<uint8_t>(0xA3 | ((v & 3) << 2));
        for (int k = 0; k < 8; k++)
            aram[block + 1 + k] = static_cast<uint8_t>((k * 0x35 + v * 0x11) & 0xFF);
    }
    // ESA $80 places the echo buffer at $8000, and EDL 4 makes it 4 × 2 KB, so it ends at $9FFF,
    // above the directory at $0300 and the sample blocks at $1000–$10E8. FLG 0 leaves echo writes
    // enabled.
    const uint8_t globals[][2] = {
        {kDspRegFlg, 0x00},  {kDspRegDir, 0x03},  {kDspRegMvolL, 0x60}, {kDspRegMvolR, 0x60},
        {kDspRegEvolL, 0x30}, {kDspRegEvolR, 0x30}, {kDspRegEfb, 0x40},  {kDspRegEsa, 0x80},
        {kDspRegEdl, 0x04},  {kDspRegEon, 0xFF},  {kDspRegPmon, 0x00}, {kDspRegNon, 0x00},
    };
    for (const auto &g : globals)
        dsp_write(dsp, g[0], g[1]);
    const uint8_t fir[8] = {0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // FIR tap k is register $k F; only tap 0 is non-zero, so the echo passes through unfiltered.
    for (int k = 0; k < 8; k++)
        dsp_write(dsp, static_cast<uint8_t>(k * 16 + 0x0F), fir[k]);
    for (int v = 0; v < 8; v++) {
        uint8_t base = static_cast<uint8_t>(v * 16);
        // Each voice plays at its own pitch; for example, voice 7 gets $0400 + 7 × $0123 = $0BF5.
        uint16_t pitch = static_cast<uint16_t>(0x0400 + v * 0x0123);
        dsp_write(dsp, base + 0, 0x30);
        dsp_write(dsp, base + 1, 0x30);
        dsp_write(dsp, base + 2, pitch & 0xFF);
        dsp_write(dsp, base + 3, pitch >> 8);
        dsp_write(dsp, base + 4, static_cast<uint8_t>(v));
        dsp_write(dsp, base + 5, 0x8F);
        dsp_write(dsp, base + 6, 0xE0);
    }
    dsp_cycle(dsp);
    dsp_write(dsp, kDspRegKon, 0xFF);
    dsp_cycle(dsp);
    dsp_cycle(dsp);
}

void BM_DspOneSecondEightVoicesWithEcho(benchmark::State &state)
{
    std::vector<uint8_t> aram(0x10000, 0);
    Dsp *dsp = dsp_init(aram.data());
    dsp_reset(dsp);
    setup_eight_voices(dsp, aram);
    int64_t checksum = 0;
    for (auto _ : state) {
        for (int k = 0; k < kSamplesPerSecond; k++) {
            dsp_cycle(dsp);
            // Drains 4,096 frames at a time, as a consumer would. Only one frame is read into the
            // checksum, which keeps the output live.
            if (dsp_available(dsp) >= 4096) {
                int16_t l = 0;
                int16_t r = 0;
                dsp_peek(dsp, 0, &l, &r);
                checksum += l + r;
                dsp_advance(dsp, 4096);
            }
        }
    }
    benchmark::DoNotOptimize(checksum);
    // Each iteration is one emulated second, so iterations per wall-clock second are the realtime
    // factor.
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    dsp_free(dsp);
}
BENCHMARK(BM_DspOneSecondEightVoicesWithEcho)->Unit(benchmark::kMillisecond);

}  // namespace
