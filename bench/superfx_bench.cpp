// SuperFX (GSU) throughput on a plotting job: the GSU fills a 256x192 4 bpp screen row by row with
// PLOT (the pixel caches flushing into its RAM), launched and synced to STOP as the S-CPU side does.
// Reports GSU steps per second (items_per_second) and the ratio to the real chip's speed at 21.48 MHz
// (realtime: emulated master clocks per second of wall time over 21,477,272).
#include "chips/superfx.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

constexpr double kMasterClocksPerSecond = 21477272.0;

// The job at $00:8000 (ROM offset 0): 192 rows of 256 pixels, colour 1-15 changing per row.
std::vector<uint8_t> plotting_rom()
{
    std::vector<uint8_t> rom(0x10000, 0x01);
    std::vector<uint8_t> code;
    // Byte by byte: g++ 12 at -O3 warns falsely (-Wstringop-overflow) on inserting a short list.
    auto emit = [&code](std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            code.push_back(b);
    };
    emit({0xA0, 0x01, 0x3D, 0x4E}); // IBT R0,#1 / CMODE: POR 1 (colour 0 plots too)
    emit({0xF2, 0x00, 0x00});       // IWT R2,#0: y
    emit({0xF3, 0x01, 0x00});       // IWT R3,#1: colour
    emit({0xFA, 0xC0, 0x00});       // IWT R10,#192: rows
    const size_t row = code.size();
    emit({0xF1, 0x00, 0x00});       // IWT R1,#0: x
    emit({0xB3, 0x4E});             // FROM R3 / COLOR
    emit({0xFC, 0x00, 0x01});       // IWT R12,#256
    emit({0x2F, 0x1D});             // MOVE R13,R15: the loop's start
    emit({0x4C, 0x3C, 0x01});       // PLOT / LOOP / NOP
    emit({0xD2, 0xD3});             // INC R2 / INC R3
    emit({0xEA});                   // DEC R10
    const int8_t back = (int8_t)((int)row - (int)(code.size() + 2));
    emit({0x08, (uint8_t)back, 0x01}); // BNE row / NOP
    emit({0x3D, 0x4C, 0x00, 0x01});    // RPIX (flushes the caches) / STOP / NOP
    std::copy(code.begin(), code.end(), rom.begin());
    return rom;
}

void BM_SuperFxPlottingJob(benchmark::State &state)
{
    std::vector<uint8_t> rom = plotting_rom();
    std::vector<uint8_t> ram(0x20000, 0);
    SuperFx *gsu = superfx_create(rom.data(), rom.size(), ram.data(), ram.size());
    superfx_cpu_write_io(gsu, 0x3039, (uint8_t)state.range(0)); // CLSR
    superfx_cpu_write_io(gsu, 0x303A, 0x21);                    // 4 bpp, 192 lines
    superfx_cpu_write_io(gsu, 0x3037, 0x80);                    // no IRQ
    uint64_t clock = 0;
    uint64_t steps = 0;
    uint64_t clocks = 0;
    for (auto _ : state) {
        uint64_t before = gsu->instruction_count;
        uint64_t start = clock;
        superfx_cpu_write_io(gsu, 0x301E, 0x00);
        superfx_cpu_write_io(gsu, 0x301F, 0x80);
        while (superfx_is_running(gsu)) {
            clock += 1364; // one scanline at a time, as a frame's syncs come
            superfx_sync(gsu, clock);
        }
        steps += gsu->instruction_count - before;
        clocks += clock - start;
        benchmark::DoNotOptimize(ram.data());
    }
    state.SetItemsProcessed((int64_t)steps);
    state.counters["realtime"] = benchmark::Counter((double)clocks / kMasterClocksPerSecond, benchmark::Counter::kIsRate);
    superfx_destroy(gsu);
}
BENCHMARK(BM_SuperFxPlottingJob)->Arg(0)->Arg(1)->ArgName("clsr")->Unit(benchmark::kMillisecond);

} // namespace
