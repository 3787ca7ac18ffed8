// Machine hot paths: one frame of beam (HDMA stops, line ends, vblank), and guest-bus reads of work RAM
// and ROM. Reports a ratio to the console's real time where that is meaningful.
#include <benchmark/benchmark.h>

#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"

namespace {

struct Machine {
    Snes *snes;
    Machine()
    {
        snes = snes_init(g_ram);
        g_snes = snes;
        g_ppu = snes->ppu;
        g_dma = snes->dma;
        std::vector<uint8_t> image(0x40000, 0xEA);
        image[0x7FC0 + 21] = 0x20;
        image[0x7FC0 + 61] = 0x80;  // reset vector $8000
        snes_loadRom(snes, image.data(), image.size());
        snes_reset(snes, true);
        cpu_state_init(&g_cpu, g_ram);
    }
    ~Machine()
    {
        SnesFree();
    }
};

void BM_BeamFrame(benchmark::State &state)
{
    Machine m;
    for (auto _ : state)
        benchmark::DoNotOptimize(snes_advance_master_cycles(m.snes, kSnesMasterClocksPerFrame));
    // One console frame lasts 1/60.0988 s.
    double seconds_per_frame = 1.0 / 60.0988;
    state.counters["x_realtime"] = benchmark::Counter(seconds_per_frame * (double)state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BeamFrame);

void BM_GuestReadWram(benchmark::State &state)
{
    Machine m;
    uint16_t address = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cpu_read8(&g_cpu, 0x7E, address));
        address += 7;
    }
}
BENCHMARK(BM_GuestReadWram);

void BM_GuestReadRomWord(benchmark::State &state)
{
    Machine m;
    uint16_t address = 0x8000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cpu_read16(&g_cpu, 0x80, address));
        address = (uint16_t)(0x8000 | (address + 5));
    }
}
BENCHMARK(BM_GuestReadRomWord);

}  // namespace
