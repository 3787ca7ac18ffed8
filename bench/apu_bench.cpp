// One emulated second of the audio unit (1,024,000 APU cycles: SPC700, S-DSP pacing, timers) in two
// workloads: the boot ROM polling port 0 for its first command (a port read every 9 cycles), and a
// program loop of direct-page arithmetic, stores and branches with timer 0 running.
// "x_realtime" is emulated seconds per wall-clock second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "console/apu.h"
#include "console/spc.h"

namespace {

constexpr uint32_t kCyclesPerSecond = 1024000;

void run_second(benchmark::State &state, Apu *apu)
{
    for (auto _ : state) {
        for (uint32_t k = 0; k < kCyclesPerSecond; k++)
            apu_cycle(apu);
        benchmark::DoNotOptimize(apu->ram[0]);
    }
    state.counters["x_realtime"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_ApuBootRomPoll(benchmark::State &state)
{
    Apu *apu = apu_init();
    apu_reset(apu);
    for (int k = 0; k < 5000; k++)  // past the page-zero fill, into the poll loop
        apu_cycle(apu);
    run_second(state, apu);
    apu_free(apu);
}
BENCHMARK(BM_ApuBootRomPoll)->Unit(benchmark::kMillisecond);

void BM_ApuProgramLoop(benchmark::State &state)
{
    Apu *apu = apu_init();
    apu_reset(apu);
    // $0400: mov a,$20 / adc a,$21 / mov $22,a / inc $23 / mov x,$23 / mov $1000+x,a / cmp a,#$40 /
    //        bne $0400 / mov $f5,a / bra $0400
    const uint8_t program[] = {0xE4, 0x20, 0x84, 0x21, 0xC4, 0x22, 0xAB, 0x23, 0xF8, 0x23, 0xD5,
                               0x00, 0x10, 0x68, 0x40, 0xD0, 0xEF, 0xC4, 0xF5, 0x2F, 0xEB};
    memcpy(apu->ram + 0x0400, program, sizeof(program));
    apu->ram[0x21] = 3;
    apu_cpuWrite(apu, 0xFA, 0x10);
    apu_cpuWrite(apu, 0xF1, 0x01);
    apu->spc->pc = 0x0400;
    run_second(state, apu);
    apu_free(apu);
}
BENCHMARK(BM_ApuProgramLoop)->Unit(benchmark::kMillisecond);

}  // namespace
