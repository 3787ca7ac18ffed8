// SA-1 throughput on a busy loop: the SA-1 counts in I-RAM, multiplies the count by itself in the
// arithmetic unit and stores the product in BW-RAM, forever; synced one scanline at a time for a frame
// per iteration, as the S-CPU's accesses would sync it. Reports SA-1 instructions per second
// (items_per_second) and the ratio to the real chip at 21.48 MHz master clock (realtime).
#include "chips/sa1.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "runtime/common_rtl.h"

namespace {

constexpr double kMasterClocksPerSecond = 21477272.0;
constexpr uint64_t kLineClocks = 1364;
constexpr uint64_t kFrameLines = 262;

// The loop at $00:8000 (ROM offset 0).
std::vector<uint8_t> busy_rom()
{
    static const uint8_t code[] = {
        0x78, 0x18, 0xFB,             // SEI / CLC / XCE: native mode
        0xE2, 0x20,                   // SEP #$20
        0xA9, 0xFF, 0x8D, 0x2A, 0x22, // I-RAM writes on ($222A)
        0xA9, 0x80, 0x8D, 0x27, 0x22, // BW-RAM writes on ($2227)
        0xC2, 0x30,                   // REP #$30: 16-bit A, X, Y
        0xEE, 0x00, 0x01,             // loop: INC $0100 (I-RAM)
        0xAD, 0x00, 0x01,             // LDA $0100
        0x8D, 0x51, 0x22,             // STA $2251: multiplicand
        0x8D, 0x53, 0x22,             // STA $2253: multiplier, runs the multiply
        0xAD, 0x06, 0x23,             // LDA $2306: product, low word
        0x8F, 0x00, 0x00, 0x40,       // STA $40:0000 (BW-RAM)
        0x80, 0xEB,                   // BRA loop (-21)
    };
    std::vector<uint8_t> rom(0x10000, 0xEA);
    std::copy(std::begin(code), std::end(code), rom.begin());
    return rom;
}

void BM_Sa1BusyLoop(benchmark::State &state)
{
    rtl_install_chip_core_funcs();
    std::vector<uint8_t> rom = busy_rom();
    std::vector<uint8_t> bwram(0x2000, 0);
    Sa1 *chip = sa1_create(rom.data(), rom.size(), bwram.data(), bwram.size());
    if (!chip) {
        state.SkipWithError("the SA-1 could not be created");
        return;
    }
    sa1_cpu_write(chip, 0x00, 0x2203, 0x00);
    sa1_cpu_write(chip, 0x00, 0x2204, 0x80);
    sa1_cpu_write(chip, 0x00, 0x2200, 0x00);
    uint64_t clock = 0;
    uint64_t instructions = 0;
    uint64_t clocks = 0;
    for (auto _ : state) {
        uint64_t before = sa1_instructions_executed(chip);
        uint64_t start = clock;
        for (uint64_t line = 0; line < kFrameLines; line++) {
            clock += kLineClocks;
            sa1_sync(chip, clock);
        }
        instructions += sa1_instructions_executed(chip) - before;
        clocks += clock - start;
        benchmark::DoNotOptimize(bwram.data());
    }
    state.SetItemsProcessed((int64_t)instructions);
    state.counters["realtime"] = benchmark::Counter((double)clocks / kMasterClocksPerSecond, benchmark::Counter::kIsRate);
    sa1_destroy(chip);
}
BENCHMARK(BM_Sa1BusyLoop)->Unit(benchmark::kMillisecond);

} // namespace
