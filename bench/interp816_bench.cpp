// Interpreter throughput on a flat 16 MiB bus: a tight guest loop (load, add, store, count down,
// branch) stepped one instruction per call, as the run core does. Reports emulated instructions per
// second (items_per_second); the console itself runs about 2 million per second.
#include "runtime/interp816.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct FlatBus {
    std::vector<uint8_t> mem = std::vector<uint8_t>(size_t(1) << 24);
};

uint8_t flat_read8(void *owner, uint32_t addr) { return static_cast<FlatBus *>(owner)->mem[addr]; }
void flat_write8(void *owner, uint32_t addr, uint8_t v) { static_cast<FlatBus *>(owner)->mem[addr] = v; }
bool flat_read16(void *owner, uint32_t lo, uint32_t hi, uint16_t *out)
{
    const std::vector<uint8_t> &m = static_cast<FlatBus *>(owner)->mem;
    *out = uint16_t(m[lo] | (m[hi] << 8));
    return true;
}
bool flat_write16(void *owner, uint32_t lo, uint32_t hi, uint16_t v, int)
{
    std::vector<uint8_t> &m = static_cast<FlatBus *>(owner)->mem;
    m[lo] = uint8_t(v);
    m[hi] = uint8_t(v >> 8);
    return true;
}

void run_loop(benchmark::State &state, bool word_callbacks, bool wide_accumulator)
{
    FlatBus bus;
    // 00:8000  LDA $10 / CLC / ADC #1 / STA $10 / DEX / BNE $8000 / BRA $8000
    const uint8_t narrow[] = {0xA5, 0x10, 0x18, 0x69, 0x01, 0x85, 0x10, 0xCA, 0xD0, 0xF6, 0x80, 0xF4};
    const uint8_t wide[] = {0xA5, 0x10, 0x18, 0x69, 0x01, 0x00, 0x85, 0x10, 0xCA, 0xD0, 0xF5, 0x80, 0xF3};
    if (wide_accumulator)
        std::copy(std::begin(wide), std::end(wide), bus.mem.begin() + 0x8000);
    else
        std::copy(std::begin(narrow), std::end(narrow), bus.mem.begin() + 0x8000);
    bus.mem[0xFFFC] = 0x00;
    bus.mem[0xFFFD] = 0x80;
    Interp816 *core = interp816_init(&bus, flat_read8, flat_write8);
    if (word_callbacks) {
        core->read16 = flat_read16;
        core->write16 = flat_write16;
    }
    interp816_reset(core);
    interp816_setFlags(core, 0x00);
    core->flag_e = 0;
    interp816_setFlags(core, wide_accumulator ? 0x00 : 0x20);  // 16-bit index, accumulator as asked
    constexpr int kStepsPerIteration = 1 << 16;
    uint64_t cycles = 0;
    for (auto _ : state) {
        for (int i = 0; i < kStepsPerIteration; i++)
            cycles += uint64_t(interp816_runOpcode(core));
        benchmark::DoNotOptimize(cycles);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStepsPerIteration);
    state.counters["cycles_per_insn"] = double(cycles) / double(state.iterations() * kStepsPerIteration);
    interp816_free(core);
}

void BM_Interp816_TightLoop8(benchmark::State &state) { run_loop(state, false, false); }
void BM_Interp816_TightLoop16(benchmark::State &state) { run_loop(state, false, true); }
void BM_Interp816_TightLoop16_WordCallbacks(benchmark::State &state) { run_loop(state, true, true); }

BENCHMARK(BM_Interp816_TightLoop8);
BENCHMARK(BM_Interp816_TightLoop16);
BENCHMARK(BM_Interp816_TightLoop16_WordCallbacks);

}  // namespace
