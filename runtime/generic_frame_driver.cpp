// Generic frame driver: one frame of guest code through the interpreter bridge, and the frame's
// picture with HDMA replayed line by line and the V-IRQ handler run at its line.
// Threading: emulation thread only.
#include "runtime/generic_frame_driver.h"

#include <cstdio>
#include <cstring>

#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/snes.h"
#include "console/trace_hooks.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "runtime/register_dispatch.h"

static RtlGameInfo s_info;
static char s_title[kFrameDriverTitleSize] = "variant";
static uint32_t s_resume_pc = 0;
static FrameDriverBootPolicy s_policy;
static bool s_stopped = false;
static uint32_t s_last_rounds = 0;

static constexpr uint8_t kHdmaBytesPerMode[8] = {1, 2, 2, 4, 4, 4, 2, 4};
static constexpr uint8_t kHdmaOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};

// ---------------------------------------------------------------------------------------------------
// Table, policy, reset

const RtlGameInfo *snes_generic_frame_driver_game_info(const char *id)
{
    s_info = RtlGameInfo{};
    if (id && id[0]) {
        std::strncpy(s_title, id, kFrameDriverTitleSize - 1);
        s_title[kFrameDriverTitleSize - 1] = 0;
    }
    s_info.title = s_title;
    s_info.run_frame = snes_generic_frame_driver_run_frame;
    s_info.draw_ppu_frame = snes_generic_frame_driver_draw_ppu_frame;
    s_info.save_prefix = "save";
    s_info.reset = snes_generic_frame_driver_reset;
    return &s_info;
}

void snes_generic_frame_driver_reset()
{
    s_resume_pc = 0;
}

void snes_generic_frame_driver_set_boot_policy(const FrameDriverBootPolicy *policy)
{
    if (!policy) {
        s_policy = FrameDriverBootPolicy{};
        return;
    }
    s_policy = *policy;
    if (s_policy.poke_count > kFrameDriverMaxPokes)
        s_policy.poke_count = kFrameDriverMaxPokes;
}

const FrameDriverBootPolicy *snes_generic_frame_driver_boot_policy()
{
    return &s_policy;
}

uint32_t snes_generic_frame_driver_resume_pc()
{
    return s_resume_pc;
}

void snes_generic_frame_driver_restore_resume(uint32_t resume_pc, bool stopped)
{
    s_resume_pc = resume_pc & 0xFFFFFF;
    s_stopped = stopped;
}

bool snes_generic_frame_driver_cpu_stopped()
{
    return s_stopped;
}

void snes_generic_frame_driver_clear_stop()
{
    s_stopped = false;
}

uint32_t snes_generic_frame_driver_last_rounds()
{
    return s_last_rounds;
}

// ---------------------------------------------------------------------------------------------------
// Interrupts

static uint16_t read_vector(uint16_t address)
{
    return (uint16_t)(snes_read(g_snes, address) | snes_read(g_snes, (uint16_t)(address + 1)) << 8);
}

static void push_byte(uint8_t value)
{
    cpu_write8(&g_cpu, 0, g_cpu.S, value);
    g_cpu.S = (uint16_t)(g_cpu.S - 1);
}

void snes_frame_driver_push_interrupt_frame(uint32_t resume_pc)
{
    g_cpu.P = (uint8_t)((g_cpu.n ? 0x80 : 0) | (g_cpu.v ? 0x40 : 0) | (g_cpu.m ? 0x20 : 0) | (g_cpu.x ? 0x10 : 0) |
                        (g_cpu.d ? 0x08 : 0) | (g_cpu.i ? 0x04 : 0) | (g_cpu.z ? 0x02 : 0) | (g_cpu.c ? 0x01 : 0));
    if (!g_cpu.e)
        push_byte((uint8_t)(resume_pc >> 16));
    push_byte((uint8_t)(resume_pc >> 8));
    push_byte((uint8_t)resume_pc);
    push_byte(g_cpu.P);
    g_cpu.i = 1;
    g_cpu.d = 0;
}

// After every bridge run: where the guest goes on, and whether it executed STP (then it stays stopped,
// frame after frame, until a console reset).
static void take_armed_resume()
{
    uint32_t armed = interp_bridge_lle_resume_pc();
    if (armed)
        s_resume_pc = armed & 0xFFFFFF;
    if (interp_bridge_lle_took_stop())
        s_stopped = true;
}

// The master clock by which a handler started now must be done: one frame of clocks from its start, far
// more than any handler needs and the most a guest gone wild may cost. Not the frame's deadline: an IRQ
// taken after a round that ended on it, or a V-IRQ replayed during the draw (when the frame's time is
// already spent), would be cut before its first instruction with its interrupt frame left on the stack.
// For the NMI at the start of a frame the two are the same.
static uint64_t handler_deadline()
{
    return g_cpu.master_cycles + kSnesMasterClocksPerFrame;
}

// Runs the handler at the bank-0 vector; the bridge abandons it at the deadline.
static void run_handler(uint16_t vector, uint64_t deadline)
{
    snes_frame_driver_push_interrupt_frame(s_resume_pc);
    interp_bridge_set_master_deadline(deadline);
    interp_bridge_run_interrupt(&g_cpu, read_vector(vector));
    interp_bridge_set_master_deadline(0);
    take_armed_resume();
}

// ---------------------------------------------------------------------------------------------------
// run_frame

static void boot()
{
    s_resume_pc = read_vector(0xFFFC);
    for (uint32_t k = 0; k < s_policy.poke_count && k < kFrameDriverMaxPokes; k++)
        snes_write(g_snes, s_policy.pokes[k].address & 0xFFFFFF, s_policy.pokes[k].value);
    if (s_policy.entry)
        s_resume_pc = s_policy.entry & 0xFFFFFF;
    if (s_policy.poke_count || s_policy.entry)
        std::fprintf(stderr, "[frame-driver] boot policy: %u poke(s), entry $%06X\n", s_policy.poke_count,
                     s_resume_pc);
}

// A stopped CPU does nothing until reset, but time goes on for the rest of the machine.
static void idle_to(uint64_t deadline)
{
    if (g_cpu.master_cycles >= deadline)
        return;
    g_cpu.master_cycles = deadline;
    g_cpu.master_prev = deadline;
    snes_sync_master_clock(g_snes, deadline);
}

void snes_generic_frame_driver_run_frame()
{
    if (!g_snes)
        return;
    const uint64_t deadline = g_cpu.master_cycles + kSnesMasterClocksPerFrame;
    s_last_rounds = 0;
    if (s_stopped) {
        idle_to(deadline);
        return;
    }
    if (s_resume_pc == 0) {
        boot();
    } else if (g_snes->nmiEnabled) {
        g_snes->inNmi = 1;
        run_handler(0xFFEA, deadline);
        g_snes->inNmi = 0;
    }
    for (uint32_t round = 0; round < kFrameDriverMaxRounds && g_cpu.master_cycles < deadline && !s_stopped;
         round++) {
        s_last_rounds = round + 1;
        interp_bridge_set_master_deadline(deadline);
        interp_bridge_run_until_wake(&g_cpu, s_resume_pc);
        interp_bridge_set_master_deadline(0);
        take_armed_resume();
        bool wai = interp_bridge_lle_took_wai() != 0;
        if (s_stopped)
            break;
        // The line may be the PPU's IRQ or a cartridge chip's (the SA-1 raising it for the S-CPU).
        if (interp_bridge_irq_line_up() && !g_cpu.i)
            run_handler(0xFFEE, handler_deadline());
        else if (wai)
            break;
    }
    if (s_stopped)
        idle_to(deadline);
}

// ---------------------------------------------------------------------------------------------------
// HDMA replay

static bool in_image(const uint8_t *p)
{
    if (p >= g_ram && p < g_ram + kSnesWramSize)
        return true;
    const Cart *cart = g_snes ? g_snes->cart : nullptr;
    return cart && cart->rom && p >= cart->rom && p < cart->rom + cart->romSize;
}

static const uint8_t *resolve(uint8_t bank, uint16_t address)
{
    if (bank == 0x7E)
        return g_ram + address;
    if (bank == 0x7F)
        return g_ram + 0x10000 + address;
    if ((bank & 0x40) == 0 && address < 0x2000)
        return g_ram + address;
    return RomPtr((uint32_t)bank << 16 | address);
}

void SimpleHdma_Init(SimpleHdma *state, uint32_t channel)
{
    snes_set_hdma_beam_enabled(g_snes, false);
    *state = SimpleHdma{};
    const DmaChannel &ch = g_dma->channel[channel & 7];
    if (!((g_corvane_last_hdmaen >> (channel & 7)) & 1))
        return;
    state->table = resolve(ch.aBank, ch.aAdr);
    state->mode = (uint8_t)((ch.indirect ? 64 : 0) + (ch.mode & 7));
    state->b_register = ch.bAdr;
    state->indirect_bank = ch.indBank;
}

static bool load_descriptor(SimpleHdma *s)
{
    if (!in_image(s->table))
        return false;
    s->line_counter = *s->table++;
    if (s->line_counter == 0)
        return false;
    if (s->mode & 64) {
        if (!in_image(s->table) || !in_image(s->table + 1))
            return false;
        uint16_t address = (uint16_t)(s->table[0] | s->table[1] << 8);
        s->table += 2;
        s->indirect = resolve(s->indirect_bank, address);
    }
    return true;
}

static bool transfer(SimpleHdma *s)
{
    const uint8_t mode = s->mode & 7;
    const uint8_t **source = (s->mode & 64) ? &s->indirect : &s->table;
    for (uint8_t k = 0; k < kHdmaBytesPerMode[mode]; k++) {
        if (!in_image(*source))
            return false;
        uint8_t value = *(*source)++;
        uint8_t reg = (uint8_t)(s->b_register + kHdmaOffsets[mode][k]);
        // Only the PPU's own registers are replayed; the rest of the B-bus belongs to other devices.
        if (reg < 0x40) {
            g_ppu_wlog_src = kPpuSrcHdma;
            ppu_write(g_ppu, reg, value);
            g_ppu_wlog_src = kPpuSrcCpu;
        }
        trace_reg_write((uint16_t)(0x2100 | reg), value);
    }
    return true;
}

void SimpleHdma_DoLine(SimpleHdma *s)
{
    if (!s->table)
        return;
    if (s->line_counter & 0x7F) {
        if (!(s->line_counter & 0x80)) {
            s->line_counter--;
            return;
        }
    } else if (!load_descriptor(s)) {
        s->table = nullptr;
        return;
    }
    if (!transfer(s)) {
        s->table = nullptr;
        return;
    }
    s->line_counter--;
}

// ---------------------------------------------------------------------------------------------------
// draw_ppu_frame

static int32_t virq_line()
{
    return g_snes->vIrqEnabled ? (int32_t)g_snes->vTimer : -1;
}

void snes_generic_frame_driver_draw_ppu_frame()
{
    if (!g_snes)
        return;
    rtl_inside_frame_enter();
    SimpleHdma hdma[8];
    dma_startDma(g_dma, g_corvane_last_hdmaen, 1);
    for (uint32_t c = 0; c < 8; c++)
        SimpleHdma_Init(&hdma[c], c);
    int32_t irq_line = virq_line();
    // The V-IRQ handlers of one draw share one frame of clocks: a handler per line never needs more in
    // all, and a guest gone wild cannot make the draw cost more.
    const uint64_t deadline = handler_deadline();
    // The console draws line L first; a V-IRQ at line L is raised as the line begins, so its handler's
    // writes land while L is already being drawn, and HDMA runs in L's horizontal blank. Both are seen
    // from line L + 1 on: line 1, the first one shown, has the values of line 0's HDMA transfers.
    for (int32_t line = 0; line <= (int32_t)kSnesLastVisibleLine; line++) {
        ppu_runLine(g_ppu, line);
        if (line == irq_line && !s_stopped && g_cpu.master_cycles < deadline) {
            g_snes->inIrq = 1;
            run_handler(0xFFEE, deadline);
            g_snes->inIrq = 0;
            irq_line = virq_line();
        }
        for (uint32_t c = 0; c < 8; c++)
            SimpleHdma_DoLine(&hdma[c]);
    }
    rtl_inside_frame_leave();
}
