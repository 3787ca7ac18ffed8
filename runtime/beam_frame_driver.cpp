// Beam frame driver: one frame of guest code from line 225 to line 225 with the beam in step, and the
// frame's picture rendered from the raster journal. Threading: emulation thread only.
#include "runtime/beam_frame_driver.h"

#include <algorithm>

#include "chips/cx4.h"
#include "chips/sa1.h"
#include "chips/superfx.h"
#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/snes.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/interp_bridge.h"

namespace {

// The driver's state between frames.
struct BeamDriver {
    uint32_t resume_pc;   // 24-bit; 0 = boot from the reset vector
    uint8_t wai_halted;   // the guest sleeps in WAI until an IRQ source wakes it (or an NMI is taken)
    bool stopped;         // the guest executed STP: it stays stopped until a reset
    uint32_t last_passes;
};
BeamDriver s_beam;

constexpr uint16_t kVectorReset = 0xFFFC;
constexpr uint16_t kVectorNmi = 0xFFEA;
constexpr uint16_t kVectorIrq = 0xFFEE;
// The clock steps of a sleeping guest: to just past the next IRQ point, a line at most.
constexpr uint64_t kSleepStepMax = kSnesMasterClocksPerLine;

uint16_t read_vector(uint16_t address)
{
    return (uint16_t)(snes_read(g_snes, address) | snes_read(g_snes, (uint16_t)(address + 1)) << 8);
}

// The machine's IRQ line or a coprocessor's.
bool irq_source_up()
{
    if (g_snes->inIrq)
        return true;
    const Cart *cart = g_snes->cart;
    if (!cart)
        return false;
    return (cart->superfx && cart->superfx->irq_pending) || cx4_irq_pending(cart->cx4) ||
           sa1_cpu_irq_pending(cart->sa1);
}

// After every bridge run: where the guest goes on, and whether it executed STP.
void take_armed_resume()
{
    uint32_t armed = interp_bridge_lle_resume_pc();
    if (armed)
        s_beam.resume_pc = armed & 0xFFFFFF;
    if (interp_bridge_lle_took_stop())
        s_beam.stopped = true;
}

// Brings the machine and the coprocessors to the CPU's clock.
void sync_machine()
{
    snes_sync_master_clock(g_snes, g_cpu.master_cycles);
    cart_sync_coprocessors(g_snes->cart, g_cpu.master_cycles);
}

// A jump of the CPU clock that is not guest time: no DRAM refresh is charged for it.
void jump_clock(uint64_t master)
{
    g_cpu.master_cycles = master;
    g_cpu.master_prev = master;
    snes_refresh_exempt();
}

// Runs the handler at the bank-0 vector over an interrupt frame for the resume address. The bridge
// abandons a top-level handler at its deadline; a handler gets one frame of clocks from its start, as
// under the generic driver, so that one taken just before the frame's end is not cut with its interrupt
// frame left on the stack.
void run_interrupt(uint16_t vector)
{
    snes_frame_driver_push_interrupt_frame(s_beam.resume_pc);
    interp_bridge_set_master_deadline(g_cpu.master_cycles + kSnesMasterClocksPerFrame);
    interp_bridge_run_interrupt(&g_cpu, read_vector(vector));
    interp_bridge_set_master_deadline(0);
    take_armed_resume();
}

// The guest from its resume address until it waits, idles, stops or reaches the deadline.
void run_guest(uint64_t deadline)
{
    interp_bridge_set_master_deadline(deadline);
    interp_bridge_run_until_wake(&g_cpu, s_beam.resume_pc);
    interp_bridge_set_master_deadline(0);
    take_armed_resume();
    if (interp_bridge_lle_took_wai())
        s_beam.wai_halted = 1;
}

// No guest code to run now: the clock moves to just past the next IRQ point (a line at most), unless the
// machine is still behind the CPU (a beam IRQ stopped it), which only catches up.
void step_clock(uint64_t deadline)
{
    if (g_snes->masterClock >= g_cpu.master_cycles) {
        uint32_t until_irq = snes_master_clocks_until_irq(g_snes);
        uint64_t step = until_irq == 0 ? kSleepStepMax : std::min<uint64_t>(until_irq, kSleepStepMax - 1) + 1;
        jump_clock(std::min(g_cpu.master_cycles + step, deadline));
    }
    sync_machine();
}

// Every frame: the machine's own HDMA off (the draw replays it), beam IRQs on, the journal armed.
void arm_beam()
{
    snes_set_hdma_beam_enabled(g_snes, false);
    snes_set_raster_irq_beam_enabled(true);
    ppu_rasterBegin(g_ppu);
}

// One pass: the guest (or its interrupt) runs, or, when it has nothing to run, the clock moves on.
void run_pass(uint64_t deadline)
{
    if (s_beam.wai_halted && irq_source_up())
        s_beam.wai_halted = 0;
    if (!s_beam.wai_halted) {
        if (!g_cpu.i && irq_source_up()) {
            run_interrupt(kVectorIrq);
            return;
        }
        run_guest(deadline);
    }
    if (g_cpu.master_cycles >= deadline || s_beam.stopped)
        return;
    if (!g_cpu.i && irq_source_up()) {
        s_beam.wai_halted = 0;
        run_interrupt(kVectorIrq);
        return;
    }
    step_clock(deadline);
}

// The machine's beam to the frame's end: it stops after every IRQ it raises on the way.
void advance_beam_to(uint64_t deadline)
{
    for (uint32_t k = 0; k < kBeamFrameMaxBeamCalls && g_snes->masterClock < deadline; k++) {
        uint64_t before = g_snes->masterClock;
        snes_advance_master_cycles(g_snes, std::min<uint64_t>(deadline - before, 0xFFFFFFFFull));
        if (g_snes->masterClock == before)
            break;
    }
}

// The journal's writes made up to the end of beam line `line`; a new HDMAEN value starts HDMA with it.
void replay_writes_of_line(int32_t line)
{
    ppu_rasterApplyLine(g_ppu, line);
    uint8_t hdmaen = 0;
    if (ppu_rasterTakeHdmaen(&hdmaen))
        dma_startDma(g_dma, hdmaen, 1);
}

}  // namespace

void snes_beam_frame_driver_reset()
{
    s_beam = BeamDriver{};
}

uint32_t snes_beam_frame_driver_resume_pc()
{
    return s_beam.resume_pc;
}

bool snes_beam_frame_driver_wai_halted()
{
    return s_beam.wai_halted != 0;
}

uint32_t snes_beam_frame_driver_last_passes()
{
    return s_beam.last_passes;
}

void snes_beam_frame_driver_run_frame()
{
    if (!g_snes)
        return;
    Snes *snes = g_snes;
    uint32_t until_vblank = snes_master_clocks_until_line(snes, kSnesVblankLine);
    const uint64_t deadline = snes->masterClock + (until_vblank ? until_vblank : kSnesMasterClocksPerFrame);
    s_beam.last_passes = 0;
    if (s_beam.resume_pc == 0) {
        s_beam.resume_pc = read_vector(kVectorReset);
        arm_beam();
    } else {
        ppu_checkOverscan(g_ppu);
        ppu_handleVblank(g_ppu);
        arm_beam();
        if (snes->nmiEnabled && !s_beam.stopped) {
            snes->inNmi = 1;
            s_beam.wai_halted = 0;
            run_interrupt(kVectorNmi);
            snes->inNmi = 0;
        }
    }
    for (uint32_t pass = 1; pass <= kBeamFrameMaxPasses && g_cpu.master_cycles < deadline; pass++) {
        s_beam.last_passes = pass;
        if (s_beam.stopped) {
            // A stopped CPU does nothing until reset; time goes on for the rest of the machine.
            jump_clock(deadline);
            break;
        }
        run_pass(deadline);
        if (g_cpu.master_cycles < deadline && pass == kBeamFrameMaxPasses) {
            jump_clock(deadline);
            sync_machine();
        }
    }
    advance_beam_to(deadline);
    cart_sync_coprocessors(snes->cart, g_cpu.master_cycles);
}

void snes_beam_frame_driver_draw_ppu_frame_observed(BeamFrameLineObserver observer, void *user)
{
    if (!g_snes)
        return;
    snes_set_hdma_beam_enabled(g_snes, false);
    ppu_rasterRenderBegin(g_ppu);
    // Beam line 0 is not drawn, but its writes (and vertical blank's before them) and its HDMA are:
    // HDMA starts its tables as line 0 begins and makes its first transfers in line 0's horizontal
    // blank, so line 1 shows them.
    replay_writes_of_line(0);
    dma_initHdma(g_dma);
    dma_doHdma(g_dma);
    for (int32_t line = 1; line <= (int32_t)kSnesLastVisibleLine; line++) {
        ppu_runLine(g_ppu, line);
        if (observer)
            observer(g_ppu, line, user);
        // A write made on beam line v shows from rendered line v + 1, as does the HDMA of line v, which
        // comes late in the line, after most of its writes.
        replay_writes_of_line(line);
        dma_doHdma(g_dma);
    }
    ppu_rasterRenderEnd(g_ppu);
}

void snes_beam_frame_driver_draw_ppu_frame()
{
    snes_beam_frame_driver_draw_ppu_frame_observed(nullptr, nullptr);
}
