// The machine: creation and reset, the A-bus and B-bus maps, the $4016/$4017 and $4200-$421F
// registers, general DMA, the beam with its per-line events and the APU catch-up.
// Threading: emulation thread only. APU port reads take RtlApuLock; snes_catchupApu expects it held.
#include "console/snes.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/apu.h"
#include "console/cart.h"
#include "console/cpu.h"
#include "console/dma.h"
#include "console/joypad.h"
#include "console/ppu.h"
#include "console/trace_hooks.h"
#include "platform/platform_apu_lock.h"
#include "platform/platform_switches.h"

// Global handles for other modules; bbus_ppu prefers g_ppu over the machine's own PPU.
Snes *g_snes = nullptr;
Cpu *g_snes_cpu = nullptr;
Ppu *g_ppu = nullptr;
Dma *g_dma = nullptr;
// wram_write masks indexes with kSnesWramSize - 1, so every index, bank 7F and the mirrors
// included, lands inside this array.
uint8_t g_ram[kSnesWramSize];
int32_t snes_frame_counter = 0;
// Last value written to $420C, kept for readers outside this file.
uint8_t g_corvane_last_hdmaen = 0;

static SnesRuntimeFuncs s_runtime;
static SnesMasterClockChargeHook s_master_clock_charge_hook = nullptr;
static SnesWramWriteLogHook s_wram_write_log_hook = nullptr;
// When set, snes_advance_beam skips IRQ matching and overshoot counting entirely.
static bool s_raster_irq_beam_off = false;
// Any non-zero value makes snes_sync_master_clock return it without moving either the clock or the
// beam.
static int32_t s_beam_hold = 0;
static uint64_t s_catchup_calls = 0;
static uint64_t s_catchup_cycles_total = 0;
// What the 10,000-cycle cap on the APU debt threw away, so a stalled audio unit shows up somewhere.
static uint64_t s_catchup_cap_hits = 0;
static double s_catchup_cycles_dropped = 0.0;
// Budgets for the register trace: only the first 20 NMITIMEN writes and the first 30 non-zero
// MDMAEN writes are printed.
static int s_nmitimen_lines_left = 20;
static int s_mdmaen_writes_left = 30;

// Largest piece that the charge and sync loops hand to snes_advance_beam in one call.
static const uint32_t kBeamPieceMax = 0xFFFFFFFFu;
static const int32_t kNoIrqTarget = -1;

// ---------------------------------------------------------------------------------------------------
// Lifecycle

Snes *snes_init(uint8_t *wram)
{
    // calloc zeroes every field, so any field not set here or in snes_reset starts at zero.
    Snes *snes = static_cast<Snes *>(std::calloc(1, sizeof(Snes)));
    if (!snes)
        return nullptr;
    snes->wram = wram;
    snes->cpu = cpu_init();
    snes->apu = apu_init();
    snes->dma = dma_init(snes);
    snes->ppu = ppu_init();
    snes->cart = cart_init(snes);
    // If any sub-unit failed to start, the whole machine is released through snes_free and
    // creation reports null.
    if (!snes->cpu || !snes->apu || !snes->dma || !snes->ppu || !snes->cart) {
        snes_free(snes);
        return nullptr;
    }
    snes->pad1State = 0;
    snes->pad2State = 0;
    return snes;
}

void snes_free(Snes *snes)
{
    if (!snes)
        return;
    cpu_free(snes->cpu);
    apu_free(snes->apu);
    dma_free(snes->dma);
    ppu_free(snes->ppu);
    cart_free(snes->cart);
    std::free(snes);
}

void snes_reset(Snes *snes, bool hard)
{
    cart_reset(snes->cart);
    cpu_reset(snes->cpu);
    apu_reset(snes->apu);
    dma_reset(snes->dma);
    ppu_reset(snes->ppu);
    ppu_rasterReset();
    // Only a hard reset clears work RAM; a soft reset keeps its contents.
    if (hard)
        std::memset(snes->wram, 0, kSnesWramSize);
    snes->hIrqEnabled = 0;
    snes->vIrqEnabled = 0;
    snes->nmiEnabled = 0;
    snes->wramAddress = 0;
    snes->hPos = 0;
    snes->vPos = 0;
    snes->apuCatchupCycles = 0.0;
    // Both timers start at 0x1FF, the largest 9-bit value.
    snes->hTimer = 0x1FF;
    snes->vTimer = 0x1FF;
    snes->vblankNmiFlag = 0;
    snes->inNmi = 0;
    snes->inIrq = 0;
    snes->inVblank = 0;
    snes->autoJoyRead = 0;
    snes->autoJoyTimer = 0;
    snes->padStrobe = 0;
    snes->port1BitIndex = 0;
    snes->port2BitIndex = 0;
    snes->port1Latch = 0;
    snes->port2Latch = 0;
    joypad_reset_state();
    snes->wrioLatchBit = 0;
    // The math results start as if 0xFF * 0xFF and 0xFFFF / 0xFF had been computed, which gives
    // 0xFE01 and 0x0101.
    snes->multiplyA = 0xFF;
    snes->multiplyResult = 0xFE01;
    snes->divideA = 0xFFFF;
    snes->divideResult = 0x0101;
}

// The PPU this machine's B-bus reaches: g_ppu designates it once the runtime has handed it out.
static Ppu *bbus_ppu(Snes *snes)
{
    return g_ppu ? g_ppu : snes->ppu;
}

// ---------------------------------------------------------------------------------------------------
// Work RAM and the WRAM port

static void wram_write(Snes *snes, uint32_t index, uint8_t value, const char *tag, uint8_t trace_bank)
{
    index &= kSnesWramSize - 1;
    uint8_t old = snes->wram[index];
    snes->wram[index] = value;
    // Every write, whatever its path, passes through the log hook and both trace calls with the
    // old and new byte.
    if (s_wram_write_log_hook)
        s_wram_write_log_hook(index, value, tag);
    trace_wram_write_check(nullptr, trace_bank, (uint16_t)(index & 0xFFFF), (int32_t)index, old, value, 1);
    trace_wram_write_byte(index, old, value);
}

static uint8_t wmdata_read(Snes *snes)
{
    // The WMDATA address is 17 bits wide and post-increments, wrapping from 0x1FFFF back to 0.
    uint8_t value = snes->wram[snes->wramAddress & 0x1FFFF];
    snes->wramAddress = (snes->wramAddress + 1) & 0x1FFFF;
    return value;
}

static void wmdata_write(Snes *snes, uint8_t value)
{
    uint32_t index = snes->wramAddress & 0x1FFFF;
    // Bit 16 of the address selects 0x7E or 0x7F as the traced bank.
    wram_write(snes, index, value, "wmdata", (uint8_t)(0x7E + (index >> 16)));
    snes->wramAddress = (index + 1) & 0x1FFFF;
}

// ---------------------------------------------------------------------------------------------------
// APU ports

static uint8_t apu_port_read(Snes *snes, uint8_t address)
{
    // The sync callback, the port read and any override all happen under one lock.
    RtlApuLock();
    if (s_runtime.apu_sync_locked)
        s_runtime.apu_sync_locked();
    // All 64 addresses from 0x40 to 0x7F mirror the four ports.
    uint8_t port = address & 3;
    uint8_t value = snes->apu->smpPorts[port];
    if (s_runtime.apu_port_read)
        value = s_runtime.apu_port_read((uint16_t)(0x2100 + address), value);
    trace_cpu_port_read(port, value);
    RtlApuUnlock();
    return value;
}

static void apu_port_write(Snes *snes, uint8_t address, uint8_t value)
{
    // An installed runtime write hook takes the write wholly: the APU is not written and no lock
    // is taken here.
    if (s_runtime.apu_port_write) {
        s_runtime.apu_port_write((uint16_t)(0x2100 + address), value);
        return;
    }
    RtlApuLock();
    apu_writePortNow(snes->apu, address & 3, value);
    RtlApuUnlock();
}

// ---------------------------------------------------------------------------------------------------
// B-bus

uint8_t snes_readBBus(Snes *snes, uint8_t address)
{
    // On reads, $00-$3F go to the PPU, $40-$7F to the APU ports and $80 to WMDATA; every address
    // above that reads 0.
    if (address < 0x40)
        return ppu_read(bbus_ppu(snes), address);
    if (address < 0x80)
        return apu_port_read(snes, address);
    if (address == 0x80)
        return wmdata_read(snes);
    return 0;
}

void snes_writeBBus(Snes *snes, uint8_t address, uint8_t value)
{
    if (address < 0x40) {
        ppu_write(bbus_ppu(snes), address, value);
        return;
    }
    if (address < 0x80) {
        apu_port_write(snes, address, value);
        return;
    }
    switch (address) {
    case 0x80:
        wmdata_write(snes, value);
        break;
    case 0x81:
        // WMADDL, WMADDM and WMADDH each replace only their own byte, and only bit 0 of the high
        // byte counts, so writes of 0x34, 0x12 and 0x01 give 0x11234.
        snes->wramAddress = (snes->wramAddress & 0x1FF00) | value;
        break;
    case 0x82:
        snes->wramAddress = (snes->wramAddress & 0x100FF) | (uint32_t)value << 8;
        break;
    case 0x83:
        snes->wramAddress = (snes->wramAddress & 0x0FFFF) | (uint32_t)(value & 1) << 16;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------
// A-bus

static bool is_system_bank(uint8_t bank)
{
    // Banks with bit 6 clear ($00-$3F and $80-$BF) carry the system area in their low half.
    return (bank & 0x40) == 0;
}

uint8_t snes_read(Snes *snes, uint32_t address)
{
    uint8_t bank = (uint8_t)(address >> 16);
    uint16_t offset = (uint16_t)address;
    // Banks 7E and 7F map the full 128 KiB of work RAM directly.
    if (bank == 0x7E || bank == 0x7F)
        return snes->wram[(uint32_t)(bank & 1) << 16 | offset];
    if (!is_system_bank(bank))
        return cart_read(snes->cart, bank, offset);
    // The first 8 KiB of every system bank mirror the start of work RAM.
    if (offset < 0x2000)
        return snes->wram[offset];
    if (offset >= 0x2100 && offset <= 0x213F)
        return ppu_read(bbus_ppu(snes), offset & 0xFF);
    if (offset >= 0x2140 && offset <= 0x217F)
        return apu_port_read(snes, offset & 0xFF);
    if (offset == 0x2180)
        return wmdata_read(snes);
    // $2181-$21FF read as 0 here; the WRAM address registers are not readable.
    if (offset >= 0x2181 && offset <= 0x21FF)
        return 0;
    // Only $4016, $4017 and $4200-$421F are CPU registers; other addresses in the system area that
    // no branch above takes fall through to the cartridge.
    if (offset == 0x4016 || offset == 0x4017 || (offset >= 0x4200 && offset <= 0x421F))
        return snes_readReg(snes, offset);
    if (offset >= 0x4300 && offset <= 0x437F)
        return dma_read(snes->dma, offset);
    return cart_read(snes->cart, bank, offset);
}

void snes_write(Snes *snes, uint32_t address, uint8_t value)
{
    uint8_t bank = (uint8_t)(address >> 16);
    uint16_t offset = (uint16_t)address;
    if (bank == 0x7E || bank == 0x7F) {
        wram_write(snes, (uint32_t)(bank & 1) << 16 | offset, value, "snes_write", bank);
    } else if (is_system_bank(bank)) {
        if (offset < 0x2000) {
            wram_write(snes, offset, value, "snes_write_mirror", 0x7E);
        } else if (offset >= 0x2100 && offset <= 0x21FF) {
            snes_writeBBus(snes, offset & 0xFF, value);
            trace_reg_write(offset, value);
        } else if ((offset >= 0x4200 && offset <= 0x421F) || offset == 0x4016) {
            snes_writeReg(snes, offset, value);
            trace_reg_write(offset, value);
        } else if (offset >= 0x4300 && offset <= 0x437F) {
            dma_write(snes->dma, offset, value);
            // On an S-DD1 board the chip also sees each DMA register write.
            if (snes->cart->type == kCartSdd1 && snes->cart->sdd1)
                g_cart_chip_funcs.sdd1.dma_channel_write(snes->cart->sdd1, offset, value);
            trace_reg_write(offset, value);
        } else if (offset >= 0x2200 && offset <= 0x43FF) {
            trace_reg_write(offset, value);
        }
    }
    // The cartridge sees every write: coprocessor boards clock themselves on it, and SRAM or chip
    // windows decide for themselves what the address means.
    cart_write(snes->cart, bank, offset, value);
}

// ---------------------------------------------------------------------------------------------------
// CPU registers

static bool reg_trace_on()
{
    return g_switches.reg_trace;
}

// The beam step of an HVBJOY poll: 64 master clocks of dot and line only. The master clock stays, and
// nothing else that the beam normally does (HDMA, IRQ matching, missed-field counts) happens here.
static void hvbjoy_nudge(Snes *snes)
{
    uint32_t left = 64;
    while (left > 0) {
        // Auto-joypad reading starts at dot 0 of the vblank line, as it does in snes_advance_beam.
        if (snes->vPos == kSnesVblankLine && snes->hPos == 0 && snes->autoJoyRead) {
            snes->autoJoyTimer = kSnesAutoJoyBusyClocks;
            joypad_auto_read(snes);
        }
        // Steps never cross a line end, so the line wrap below sees hPos reach the line length
        // exactly.
        uint32_t step = std::min<uint32_t>(left, kSnesMasterClocksPerLine - snes->hPos);
        snes->autoJoyTimer = (uint16_t)(snes->autoJoyTimer > step ? snes->autoJoyTimer - step : 0);
        snes->hPos = (uint16_t)(snes->hPos + step);
        left -= step;
        if (snes->hPos >= kSnesMasterClocksPerLine) {
            snes->hPos = 0;
            snes->vPos += 1;
            if (snes->vPos == kSnesVblankLine) {
                snes->vblankNmiFlag = 1;
                ppu_rasterFieldBoundary();
            } else if (snes->vPos >= kSnesLinesPerFrame) {
                snes->vblankNmiFlag = 0;
                snes->irqFiredThisField = 0;
                snes->vPos = 0;
            }
        }
    }
    snes->inVblank = snes->vPos > kSnesLastVisibleLine;
}

static uint8_t read_hvbjoy(Snes *snes)
{
    bool vblank;
    // When the interpreter is not driving, or no such query is installed, each poll moves the beam
    // 64 clocks, so a loop waiting on this register sees it change. Under the interpreter the beam
    // stays put and the cached inVblank also counts.
    if (!s_runtime.interp_driving || s_runtime.interp_driving() == 0) {
        hvbjoy_nudge(snes);
        vblank = snes->vPos > kSnesLastVisibleLine;
    } else {
        vblank = snes->inVblank || snes->vPos > kSnesLastVisibleLine;
    }
    uint8_t value = 0;
    // Bit 0 reports auto-joypad busy, bit 6 reports an h position past 1023 and bit 7 reports
    // vblank.
    if (snes->autoJoyTimer != 0)
        value |= 0x01;
    if (snes->hPos > 1023)
        value |= 0x40;
    if (vblank)
        value |= 0x80;
    return value;
}

uint8_t snes_readReg(Snes *snes, uint16_t address)
{
    switch (address) {
    case 0x4016:
        return joypad_read_port(snes, 0);
    case 0x4017:
        return joypad_read_port(snes, 1);
    case 0x4210: {
        // The vblank flag reads as set even when the NMI was never taken; bit 1 is the CPU version.
        uint8_t value = (snes->vblankNmiFlag || snes->inNmi) ? 0x82 : 0x02;
        // Reading RDNMI clears both flags, so a second read in a row returns 0x02.
        snes->vblankNmiFlag = 0;
        snes->inNmi = 0;
        return value;
    }
    case 0x4211: {
        uint8_t value = snes->inIrq ? 0x80 : 0x00;
        // TIMEUP likewise clears its flag when read.
        snes->inIrq = 0;
        return value;
    }
    case 0x4212:
        return read_hvbjoy(snes);
    case 0x4213:
        return joypad_read_iobit();
    case 0x4214:
        return (uint8_t)snes->divideResult;
    case 0x4215:
        return (uint8_t)(snes->divideResult >> 8);
    case 0x4216:
        return (uint8_t)snes->multiplyResult;
    case 0x4217:
        return (uint8_t)(snes->multiplyResult >> 8);
    default:
        if (address >= 0x4218 && address <= 0x421F)
            return joypad_auto_read_reg_addr(snes, address);
        return 0;
    }
}

static void charge_dma_time(Snes *snes, uint64_t charge)
{
    // A charge hook takes the whole charge in place of the beam; otherwise the beam runs in pieces
    // and the master clock grows by what each piece consumed.
    if (s_master_clock_charge_hook) {
        s_master_clock_charge_hook(snes, charge);
        return;
    }
    while (charge > 0) {
        uint64_t piece = std::min<uint64_t>(charge, kBeamPieceMax);
        snes->masterClock += snes_advance_beam(snes, piece);
        charge -= piece;
    }
}

static void start_general_dma(Snes *snes, uint8_t value)
{
    if (reg_trace_on() && value != 0 && s_mdmaen_writes_left > 0) {
        for (int ch = 0; ch < 8; ch++) {
            if (!(value & (1 << ch)))
                continue;
            const DmaChannel &c = snes->dma->channel[ch];
            std::fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", ch, c.bAdr, c.aBank, c.aAdr,
                         c.size);
        }
        s_mdmaen_writes_left -= 1;
    }
    // The transfer is charged whole first and then run at once: 12 clocks of set-up, 8 per byte and 8
    // per channel.
    uint64_t charge = 12;
    for (int ch = 0; ch < 8; ch++) {
        if (!(value & (1 << ch)))
            continue;
        const DmaChannel &c = snes->dma->channel[ch];
        // A size of 0 stands for 65,536 bytes.
        uint32_t count = c.size == 0 ? 0x10000 : c.size;
        trace_dma_start((uint32_t)ch, c.fromB, c.aBank, c.aAdr, c.bAdr, count);
        // Each channel adds 8 clocks per byte plus 8 for itself; one channel of 16 bytes adds 136
        // clocks, for a total of 148 with the set-up.
        charge += 8ull * (count + 1);
    }
    charge_dma_time(snes, charge);
    // Once the time is charged, the transfer runs to completion in one go.
    dma_startDma(snes->dma, value, 0);
    while (dma_cycle(snes->dma)) {
    }
}

static void write_nmitimen(Snes *snes, uint8_t value)
{
    snes->autoJoyRead = value & 1;
    // Turning auto-joypad reading off also clears the busy timer.
    if (!snes->autoJoyRead)
        snes->autoJoyTimer = 0;
    snes->hIrqEnabled = (value >> 4) & 1;
    snes->vIrqEnabled = (value >> 5) & 1;
    if (reg_trace_on() && s_nmitimen_lines_left > 0) {
        s_nmitimen_lines_left -= 1;
        std::fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", value, (value >> 7) & 1,
                     (value >> 4) & 1, (value >> 5) & 1, value & 1);
    }
    snes->nmiEnabled = (value >> 7) & 1;
    // With both timer IRQs disabled, a pending IRQ flag is dropped.
    if (!snes->hIrqEnabled && !snes->vIrqEnabled)
        snes->inIrq = 0;
}

static void write_divisor(Snes *snes, uint8_t divisor)
{
    // Division by zero: the quotient saturates and the dividend falls through as the remainder.
    if (divisor == 0) {
        // For example, 1000 / 0 gives a quotient of 0xFFFF and a remainder of 1000.
        snes->multiplyResult = snes->divideA;
        snes->divideResult = 0xFFFF;
        return;
    }
    // For example, 1000 / 7 gives 142 remainder 6. The remainder lands in the multiply result, so
    // $4216/$4217 return it after a divide.
    snes->divideResult = (uint16_t)(snes->divideA / divisor);
    snes->multiplyResult = (uint16_t)(snes->divideA % divisor);
}

void snes_writeReg(Snes *snes, uint16_t address, uint8_t value)
{
    switch (address) {
    case 0x4016:
        joypad_write_strobe(snes, value);
        break;
    case 0x4200:
        write_nmitimen(snes, value);
        break;
    case 0x4201:
        // A falling edge of WRIO bit 7 latches the PPU's H/V counters, as a read of SLHV does.
        if (!(value & 0x80) && snes->wrioLatchBit)
            ppu_read(bbus_ppu(snes), 0x37);
        snes->wrioLatchBit = (value >> 7) & 1;
        joypad_write_iobit(snes, value);
        break;
    case 0x4202:
        snes->multiplyA = value;
        break;
    case 0x4203:
        // For example, 0x10 * 0x20 gives 0x0200.
        snes->multiplyResult = (uint16_t)(value * snes->multiplyA);
        break;
    case 0x4204:
        snes->divideA = (uint16_t)((snes->divideA & 0xFF00) | value);
        break;
    case 0x4205:
        snes->divideA = (uint16_t)((snes->divideA & 0x00FF) | value << 8);
        break;
    case 0x4206:
        write_divisor(snes, value);
        break;
    case 0x4207:
        // The H and V timers are 9 bits each, built from a low-byte write and bit 0 of the
        // high-byte write.
        snes->hTimer = (uint16_t)((snes->hTimer & 0x100) | value);
        break;
    case 0x4208:
        snes->hTimer = (uint16_t)((snes->hTimer & 0x0FF) | (value & 1) << 8);
        break;
    case 0x4209:
        snes->vTimer = (uint16_t)((snes->vTimer & 0x100) | value);
        // A V target set below the current visible line is already behind the beam for this field;
        // that is only counted, and the target and beam line are kept for inspection.
        if (snes->vIrqEnabled && snes->vPos <= kSnesLastVisibleLine && snes->vTimer < snes->vPos) {
            snes->targetInPast += 1;
            snes->lastPastTarget = snes->vTimer;
            snes->lastPastBeam = snes->vPos;
        }
        break;
    case 0x420A:
        snes->vTimer = (uint16_t)((snes->vTimer & 0x0FF) | (value & 1) << 8);
        break;
    case 0x420B:
        start_general_dma(snes, value);
        break;
    case 0x420C:
        g_corvane_last_hdmaen = value;
        ppu_wlog_note_reg(0x420C, value);
        // The write is logged with the current line, then the selected channels are handed to
        // dma_startDma as HDMA channels.
        ppu_rasterRecord(0x420C, snes->vPos, value);
        dma_startDma(snes->dma, value, 1);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------
// Beam

// This line's IRQ target in master clocks, or kNoIrqTarget.
static int32_t irq_target_for_line(const Snes *snes)
{
    // hTimer counts dots of 4 master clocks, so hTimer 100 targets clock 400; H targets above 1363
    // never match.
    int32_t h_target = snes->hTimer * 4;
    if (snes->hIrqEnabled && !snes->vIrqEnabled)
        return h_target <= 1363 ? h_target : kNoIrqTarget;
    if (snes->vIrqEnabled && !snes->hIrqEnabled)
        return snes->vPos == snes->vTimer ? 0 : kNoIrqTarget;
    if (snes->vIrqEnabled && snes->hIrqEnabled)
        return (snes->vPos == snes->vTimer && h_target <= 1363) ? h_target : kNoIrqTarget;
    return kNoIrqTarget;
}

static void beam_next_line(Snes *snes)
{
    snes->hPos = 0;
    snes->vPos += 1;
    // Entering the vblank line raises the NMI flag and marks a field boundary for the raster log.
    if (snes->vPos == kSnesVblankLine) {
        snes->vblankNmiFlag = 1;
        ppu_rasterFieldBoundary();
        return;
    }
    if (snes->vPos < kSnesLinesPerFrame)
        return;
    // At the end of the frame, HDMA is set up again unless beam HDMA is off, and a field in which
    // an enabled timer IRQ never fired is counted as missed.
    snes->vblankNmiFlag = 0;
    if (!snes->hdmaBeamOff)
        dma_initHdma(snes->dma);
    if ((snes->hIrqEnabled || snes->vIrqEnabled) && !snes->irqFiredThisField) {
        snes->irqMissedFields += 1;
        snes->lastMissedLine = snes->vTimer;
    }
    snes->irqFiredThisField = 0;
    snes->vPos = 0;
}

uint64_t snes_advance_beam(Snes *snes, uint64_t clocks)
{
    uint64_t consumed = 0;
    while (clocks > 0) {
        uint32_t h = snes->hPos;
        // Each step ends at the line end, at the HDMA point on visible lines, or when the clocks
        // run out, whichever comes first.
        uint64_t step = std::min<uint64_t>(kSnesMasterClocksPerLine - h, clocks);
        // On a visible line the beam always stops at 1024, where HDMA runs.
        if (snes->vPos <= kSnesLastVisibleLine && h <= 1023)
            step = std::min<uint64_t>(step, kSnesHdmaHPos - h);

        if (snes->vPos == kSnesVblankLine && h == 0 && snes->autoJoyRead) {
            snes->autoJoyTimer = kSnesAutoJoyBusyClocks;
            joypad_auto_read(snes);
        }
        snes->autoJoyTimer = (uint16_t)(snes->autoJoyTimer > step ? snes->autoJoyTimer - step : 0);

        if (!s_raster_irq_beam_off) {
            int32_t target = irq_target_for_line(snes);
            // A target inside this step stops the beam just past it and returns early with fewer
            // clocks than asked; from h 300 with target 400, hPos becomes 401 and 101 clocks are
            // consumed.
            if (target != kNoIrqTarget && (uint32_t)target >= h && (uint64_t)target < h + step) {
                snes->irqLatches += 1;
                snes->inIrq = 1;
                snes->irqFiredThisField = 1;
                consumed += (uint32_t)target - h + 1;
                snes->hPos = (uint16_t)(target + 1);
                snes->inVblank = snes->vPos > kSnesLastVisibleLine;
                return consumed;
            }
            // A target already behind the beam, with no IRQ yet this field, is counted once for
            // each line and target pair, as the key ensures.
            if (target != kNoIrqTarget && (uint32_t)target < h && !snes->irqFiredThisField) {
                uint32_t key = (uint32_t)snes->vPos * 65536u + (uint32_t)target;
                if (key != snes->lastOvershotKey) {
                    snes->lastOvershotKey = key;
                    snes->irqOvershot += 1;
                    snes->lastOvershotLine = snes->vPos;
                    snes->lastOvershotBy = (uint16_t)(h - (uint32_t)target);
                }
            }
        }

        snes->hPos = (uint16_t)(h + step);
        clocks -= step;
        consumed += step;
        // HDMA runs when the beam lands exactly on kSnesHdmaHPos, which the step clamp above
        // ensures on visible lines.
        if (!snes->hdmaBeamOff && snes->vPos <= kSnesLastVisibleLine && snes->hPos == kSnesHdmaHPos)
            dma_doHdma(snes->dma);
        if (snes->hPos >= kSnesMasterClocksPerLine)
            beam_next_line(snes);
    }
    snes->inVblank = snes->vPos > kSnesLastVisibleLine;
    return consumed;
}

uint64_t snes_advance_master_cycles(Snes *snes, uint64_t clocks)
{
    uint64_t consumed = snes_advance_beam(snes, clocks);
    snes->masterClock += consumed;
    return consumed;
}

uint64_t snes_sync_master_clock(Snes *snes, uint64_t target)
{
    // A held beam short-circuits syncing: the held value is returned and neither the clock nor the
    // beam moves.
    if (s_beam_hold != 0)
        return (uint64_t)(int64_t)s_beam_hold;
    // A target at or behind the clock only sets the counter back; the beam itself does not move
    // back.
    if (target <= snes->masterClock) {
        snes->masterClock = target;
        return 0;
    }
    uint64_t advanced = 0;
    while (snes->masterClock < target) {
        uint64_t piece = std::min<uint64_t>(target - snes->masterClock, kBeamPieceMax);
        uint64_t consumed = snes_advance_beam(snes, piece);
        snes->masterClock += consumed;
        advanced += consumed;
        // This is the only way the loop stops before the target.
        if (consumed < piece)
            break;  // an IRQ matched: the clock holds the point just after it
    }
    return advanced;
}

uint32_t snes_master_clocks_until_line(const Snes *snes, uint32_t line)
{
    // Returns 0 for a null machine or a line above 261.
    if (!snes || line > 261)
        return 0;
    if (line == snes->vPos && snes->hPos == 0)
        return 0;
    uint32_t lines = line > snes->vPos ? line - snes->vPos : line + kSnesLinesPerFrame - snes->vPos;
    return lines * kSnesMasterClocksPerLine - snes->hPos;
}

static uint32_t clamp_u32(uint64_t value)
{
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)value;
}

uint32_t snes_master_clocks_until_irq(const Snes *snes)
{
    // Returns 0 when no target is pending: an IRQ is already raised, both timers are off, or a
    // target is out of range.
    if (!snes || snes->inIrq || (!snes->hIrqEnabled && !snes->vIrqEnabled))
        return 0;
    uint32_t target = snes->hTimer * 4u;
    if (snes->hIrqEnabled && target > 1363)
        return 0;
    if (snes->vIrqEnabled && snes->vTimer > 261)
        return 0;
    uint32_t h = snes->hPos;
    // H only: the next crossing of the target, on this line or the next.
    if (!snes->vIrqEnabled)
        return clamp_u32(h >= target ? target + kSnesMasterClocksPerLine - h : target - h);
    // Lines until the V target, counted modulo one frame.
    uint32_t lines = (snes->vTimer + kSnesLinesPerFrame - snes->vPos) % kSnesLinesPerFrame;
    if (snes->hIrqEnabled) {
        if (lines == 0)
            return clamp_u32(h < target ? target - h : (uint64_t)target + kSnesMasterClocksPerFrame - h);
        return clamp_u32((uint64_t)lines * kSnesMasterClocksPerLine + target - h);
    }
    if (lines == 0)
        return clamp_u32(kSnesMasterClocksPerFrame - h);
    return clamp_u32((uint64_t)lines * kSnesMasterClocksPerLine - h);
}

bool snes_next_irq_master(const Snes *snes, uint64_t now, uint64_t *out)
{
    if (!snes || !out || (!snes->hIrqEnabled && !snes->vIrqEnabled))
        return false;
    uint32_t h_target = snes->hTimer * 4u;
    if (snes->hIrqEnabled && h_target > 1363)
        return false;
    uint32_t h = snes->hPos;
    if (!snes->vIrqEnabled) {
        *out = h <= h_target ? now + h_target - h : now + (kSnesMasterClocksPerLine - h) + h_target;
        return true;
    }
    uint32_t target = snes->hIrqEnabled ? h_target : 0;
    bool on_line = snes->vPos == snes->vTimer;
    // On the target line, an H+V target still ahead, or a V-only target when the beam is exactly
    // at dot 0, is reached on this same line.
    if (on_line && (snes->hIrqEnabled ? h <= target : h == 0)) {
        *out = now + target - h;
        return true;
    }
    // Otherwise the search counts whole lines from the end of this one until the V line, for at
    // most one frame.
    uint64_t sum = kSnesMasterClocksPerLine - h;
    uint32_t line = (snes->vPos + 1u) % kSnesLinesPerFrame;
    for (int steps = 0; steps < (int)kSnesLinesPerFrame; steps++) {
        if (line == snes->vTimer) {
            *out = now + sum + target;
            return true;
        }
        sum += kSnesMasterClocksPerLine;
        line = (line + 1u) % kSnesLinesPerFrame;
    }
    // Reached only when vTimer names no line of the frame.
    return false;
}

// ---------------------------------------------------------------------------------------------------
// APU catch-up

double snes_catchupApu(Snes *snes)
{
    const double cap = (double)kSnesApuCatchupCap;
    // Debt above kSnesApuCatchupCap is dropped and counted instead of being run.
    if (snes->apuCatchupCycles > cap) {
        s_catchup_cap_hits += 1;
        s_catchup_cycles_dropped += snes->apuCatchupCycles - cap;
        snes->apuCatchupCycles = cap;
    }
    // Only whole cycles run and the fraction stays as debt, so a debt of 12.75 runs 12 cycles and
    // leaves 0.75.
    uint64_t n = snes->apuCatchupCycles >= 1.0 ? (uint64_t)snes->apuCatchupCycles : 0;
    trace_audio_producer(1);
    for (uint64_t k = 0; k < n; k++)
        apu_cycle(snes->apu);
    trace_audio_producer(0);
    s_catchup_calls += 1;
    s_catchup_cycles_total += n;
    snes->apuCatchupCycles = std::max(0.0, snes->apuCatchupCycles - (double)n);
    return snes->apuCatchupCycles;
}

void snes_catchup_stats(uint64_t *calls_out, uint64_t *cycles_out)
{
    if (calls_out)
        *calls_out = s_catchup_calls;
    if (cycles_out)
        *cycles_out = s_catchup_cycles_total;
}

void snes_catchup_dropped_stats(uint64_t *times_out, double *cycles_out)
{
    if (times_out)
        *times_out = s_catchup_cap_hits;
    if (cycles_out)
        *cycles_out = s_catchup_cycles_dropped;
}

// ---------------------------------------------------------------------------------------------------
// Settings and hooks

void snes_install_runtime_funcs(const SnesRuntimeFuncs *funcs)
{
    // A null table resets every hook to empty.
    s_runtime = funcs ? *funcs : SnesRuntimeFuncs{};
}

uint32_t snes_runtime_guest_pc24()
{
    return s_runtime.guest_pc24 ? s_runtime.guest_pc24() : 0;
}

void snes_set_hdma_beam_enabled(Snes *snes, bool enabled)
{
    // The flag is stored inverted, so the zeroed default leaves beam HDMA on.
    snes->hdmaBeamOff = enabled ? 0 : 1;
}

void snes_set_raster_irq_beam_enabled(bool enabled)
{
    s_raster_irq_beam_off = !enabled;
}

void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook hook)
{
    s_master_clock_charge_hook = hook;
}

void snes_set_wram_write_log_hook(SnesWramWriteLogHook hook)
{
    s_wram_write_log_hook = hook;
}

void snes_beam_hold(int32_t value)
{
    s_beam_hold = value;
}

uint16_t SwapInputBits(uint16_t word)
{
    return joypad_auto_read_word(word);
}
