// Interpreted execution through the bridge on the real machine bus: the same tight guest loop as the bare
// interpreter benchmark (load, add, store, count down, branch), run from a HiROM cartridge the way the
// frame driver runs the guest (until-quiescent rounds against a master-clock deadline), with the beam,
// refresh and APU debt kept in step. Compare items_per_second with bench_interp816. The bare figure has
// none of the machine's own work; this one carries the beam, DRAM refresh, coprocessor sync and the audio
// unit's catch-up (the guest loop writes every iteration, so the debt is paid every few instructions).
// Run with CORVANE_INTERP_NOAPU=1 for the same loop with the audio unit left out.
#include "runtime/interp_bridge.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "runtime/program_module.h"

namespace {

std::vector<uint8_t> hirom_image(const uint8_t *code, size_t code_len)
{
    std::vector<uint8_t> image(0x20000, 0);
    uint8_t *h = image.data() + 0xFFC0;
    std::memset(h, ' ', 21);
    std::memcpy(h, "BRIDGE BENCH", 12);
    h[21] = 0x21;  // HiROM
    h[22] = 0x00;
    h[23] = 0x08;
    h[24] = 0x00;
    h[25] = 0x01;
    h[26] = 0x01;
    uint16_t checksum = 0x1234, complement = 0xFFFF - 0x1234;
    h[28] = (uint8_t)complement;
    h[29] = (uint8_t)(complement >> 8);
    h[30] = (uint8_t)checksum;
    h[31] = (uint8_t)(checksum >> 8);
    h[60] = 0x00;  // reset vector $8000
    h[61] = 0x80;
    std::memcpy(image.data() + 0x8000, code, code_len);
    return image;
}

void run_loop(benchmark::State &state, bool wide_accumulator)
{
    // 00:8000  LDA $10 / CLC / ADC #1 / STA $10 / DEX / BNE $8000 / BRA $8000
    const uint8_t narrow[] = {0xA5, 0x10, 0x18, 0x69, 0x01, 0x85, 0x10, 0xCA, 0xD0, 0xF6, 0x80, 0xF4};
    const uint8_t wide[] = {0xA5, 0x10, 0x18, 0x69, 0x01, 0x00, 0x85, 0x10, 0xCA, 0xD0, 0xF5, 0x80, 0xF3};
    std::vector<uint8_t> image =
        wide_accumulator ? hirom_image(wide, sizeof(wide)) : hirom_image(narrow, sizeof(narrow));
    Snes *snes = snes_init(g_ram);
    if (!snes || !snes_loadRom(snes, image.data(), image.size())) {
        state.SkipWithError("machine bring-up failed");
        return;
    }
    g_snes = snes;
    g_snes_cpu = snes->cpu;
    g_ppu = snes->ppu;
    g_dma = snes->dma;
    snes_reset(snes, true);
    cpu_state_init(&g_cpu, g_ram);
    cpu_select_interpreted_program();
    g_cpu.e = 0;
    g_cpu.m = wide_accumulator ? 0 : 1;
    g_cpu.x = 0;
    g_cpu.S = 0x1FFF;
    g_cpu.PB = 0;
    g_cpu.master_cycles = snes->masterClock;

    uint32_t resume = 0x008000;
    uint64_t steps_before = g_interp_bridge_steps;
    for (auto _ : state) {
        // One frame's worth of guest time per round, as the frame driver gives it.
        WatchdogFrameStart();
        interp_bridge_set_master_deadline(g_cpu.master_cycles + kSnesMasterClocksPerFrame);
        interp_bridge_run_until_quiescent(&g_cpu, resume);
        interp_bridge_set_master_deadline(0);
        if (interp_bridge_lle_resume_pc() != 0)
            resume = interp_bridge_lle_resume_pc();
    }
    uint64_t steps = g_interp_bridge_steps - steps_before;
    state.SetItemsProcessed((int64_t)steps);
    state.counters["insns_per_round"] = double(steps) / double(state.iterations());
    SnesFree();
}

void BM_InterpBridge_TightLoop8(benchmark::State &state) { run_loop(state, false); }
void BM_InterpBridge_TightLoop16(benchmark::State &state) { run_loop(state, true); }

BENCHMARK(BM_InterpBridge_TightLoop8);
BENCHMARK(BM_InterpBridge_TightLoop16);

}  // namespace
