// One full frame (lines 0-224) of the whole-line renderer over a busy Mode 1 scene: three scrolled
// layers of random tiles on the main screen, BG3 on the sub screen with half addition, a colour
// window, and 96 sprites of mixed sizes (so the per-line sprite limits are hit).
// "frames_per_second" is rendered frames per wall-clock second (60 is real time).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "console/ppu.h"
#include "console/ppu_render.h"

namespace {

void w(Ppu *ppu, uint16_t reg, uint8_t value)
{
    ppu_write(ppu, static_cast<uint16_t>(reg & 0xFF), value);
}

void build_scene(Ppu *ppu)
{
    std::mt19937 rng(2024);
    w(ppu, 0x2100, 0x0F);
    w(ppu, 0x2105, 0x09);            // mode 1, BG3 priority
    w(ppu, 0x2107, 0x70);            // BG1 map 0x7000
    w(ppu, 0x2108, 0x74);            // BG2 map 0x7400
    w(ppu, 0x2109, 0x78);            // BG3 map 0x7800
    w(ppu, 0x210B, 0x20);            // BG1 chars 0x0000, BG2 0x2000
    w(ppu, 0x210C, 0x04);            // BG3 chars 0x4000
    w(ppu, 0x2101, 0x03 | (1 << 5)); // sprites 8/32 at 0x6000
    // Random character data everywhere and random map entries with all flips and priorities.
    w(ppu, 0x2115, 0x80);
    w(ppu, 0x2116, 0);
    w(ppu, 0x2117, 0);
    for (uint32_t i = 0; i < 0x7000; ++i) {
        w(ppu, 0x2118, static_cast<uint8_t>(rng()));
        w(ppu, 0x2119, static_cast<uint8_t>(rng()));
    }
    for (uint32_t i = 0; i < 0xC00; ++i) {
        const uint16_t entry = static_cast<uint16_t>(rng() & 0xFDFF);
        w(ppu, 0x2118, entry & 0xFF);
        w(ppu, 0x2119, entry >> 8);
    }
    w(ppu, 0x2121, 0);
    for (uint32_t i = 0; i < 512; ++i)
        w(ppu, 0x2122, static_cast<uint8_t>(rng()));
    w(ppu, 0x2102, 0);
    w(ppu, 0x2103, 0);
    for (uint32_t i = 0; i < 128; ++i) {
        const bool on = i < 96;
        w(ppu, 0x2104, static_cast<uint8_t>(rng()));
        w(ppu, 0x2104, on ? static_cast<uint8_t>(rng() % 224) : 0xF0);
        w(ppu, 0x2104, static_cast<uint8_t>(rng()));
        w(ppu, 0x2104, static_cast<uint8_t>(rng()));
    }
    for (uint32_t i = 0; i < 32; ++i)
        w(ppu, 0x2104, static_cast<uint8_t>(rng() & 0xAA));
    const uint8_t scroll[6][2] = {{13, 0}, {77, 0}, {200, 0}, {41, 1}, {5, 0}, {99, 0}};
    for (uint32_t i = 0; i < 6; ++i) {
        w(ppu, static_cast<uint16_t>(0x210D + i), scroll[i][0]);
        w(ppu, static_cast<uint16_t>(0x210D + i), scroll[i][1]);
    }
    w(ppu, 0x212C, 0x13);
    w(ppu, 0x212D, 0x04);
    w(ppu, 0x2126, 40);
    w(ppu, 0x2127, 200);
    w(ppu, 0x2125, 0x20);
    w(ppu, 0x2130, 0x12); // math inside the colour window, add the sub screen
    w(ppu, 0x2131, 0x53); // half, BG1, BG2, OBJ
    w(ppu, 0x2132, 0xE4);
}

void BM_PpuRenderMode1Frame(benchmark::State &state)
{
    Ppu *ppu = ppu_init();
    ppu_reset(ppu);
    std::vector<uint32_t> frame(256 * 224);
    PpuBeginDrawing(ppu, frame.data(), 256 * 4, kPpuRenderWholeLine);
    PpuBindFrameBufferSize(ppu, frame.data(), frame.size() * 4);
    build_scene(ppu);
    for (auto _ : state) {
        for (int32_t line = 0; line <= 224; ++line)
            ppu_runLine(ppu, line);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    PpuBindFrameBufferSize(ppu, nullptr, 0);
    ppu_free(ppu);
}
BENCHMARK(BM_PpuRenderMode1Frame)->Unit(benchmark::kMicrosecond);

} // namespace
