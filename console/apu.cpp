// Audio unit: audio RAM, the boot ROM window, the SPC700's I/O registers and timers, the timed
// queue of S-CPU port writes and the per-cycle driver (apu_cycle) that runs SPC700 and S-DSP.
// Emulation thread only; takes no lock itself. Callers hold RtlApuLock around every call, since
// the S-DSP step inside apu_cycle fills the ring the audio thread drains.
#include "console/apu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "console/dsp.h"
#include "console/spc.h"
#include "console/trace_hooks.h"
#include "platform/platform_saveload_stream.h"
#include "platform/platform_switches.h"

uint64_t g_spc_pc_histogram[65536];
uint16_t g_spc_pc_max_seen;
uint64_t g_spc_write_counts[256];
uint64_t g_spc_outport_value_counts[4][256];
uint8_t g_spc_recent_outport_writes[32][2];
uint32_t g_spc_recent_outport_idx;
uint64_t g_apu_timer0_total_ticks;

// Our own 64-byte boot program at $FFC0, written to the documented upload protocol: the same port
// handshakes and RAM effects as the console's, so any program that boots the unit the usual way
// works. Registers on entry to the uploaded program: A = X = Y = 0, SP = $EF, Z set, N clear, C from
// the last comparison. $FFC9 begins the ready signature without the RAM fill, for programs that
// re-enter there between blocks.
//
//   $FFC0  CD EF     mov  x,#$EF        ; stack top at $01EF
//   $FFC2  BD        mov  sp,x
//   $FFC3  E8 00     mov  a,#0
//   $FFC5  C6        mov  (x),a         ; clear $00EF down to $0001
//   $FFC6  1D        dec  x
//   $FFC7  D0 FC     bne  $FFC5
//   $FFC9  8F AA F4  mov  $F4,#$AA      ; ready signature
//   $FFCC  8F BB F5  mov  $F5,#$BB
//   $FFCF  78 CC F4  cmp  $F4,#$CC      ; first command: level test for $CC
//   $FFD2  D0 FB     bne  $FFCF
//   $FFD4  BA F6     movw ya,$F6        ; command: address from ports 2/3 ...
//   $FFD6  DA 00     movw $00,ya        ; ... kept at $0000/$0001
//   $FFD8  BA F4     movw ya,$F4        ; A = kick (port 0), Y = command (port 1)
//   $FFDA  C4 F4     mov  $F4,a         ; echo the kick
//   $FFDC  DD        mov  a,y
//   $FFDD  D0 04     bne  $FFE3         ; non-zero command: receive a block
//   $FFDF  5D        mov  x,a           ; zero command: X = 0 and jump to the address
//   $FFE0  1F 00 00  jmp  [$0000+x]
//   $FFE3  EB F4     mov  y,$F4         ; wait for index 0 (leaves y = 0)
//   $FFE5  D0 FC     bne  $FFE3
//   $FFE7  E4 F5     mov  a,$F5         ; index y seen: take the byte,
//   $FFE9  CB F4     mov  $F4,y         ; acknowledge,
//   $FFEB  D7 00     mov  [$00]+y,a     ; store at pointer + y
//   $FFED  FC        inc  y
//   $FFEE  D0 02     bne  $FFF2
//   $FFF0  AB 01     inc  $01           ; y wrapped: next 256-byte page
//   $FFF2  7E F4     cmp  y,$F4         ; y - index
//   $FFF4  F0 F1     beq  $FFE7         ; equal: the next byte
//   $FFF6  10 FA     bpl  $FFF2         ; 1..127: index behind, keep polling
//   $FFF8  7E F4     cmp  y,$F4         ; ahead: confirm with a second read
//   $FFFA  10 F6     bpl  $FFF2
//   $FFFC  2F D6     bra  $FFD4         ; still ahead: a new command
//   $FFFE  C0 FF                        ; reset vector $FFC0
static const uint8_t bootRom[64] = {
    0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    0xCC, 0xF4, 0xD0, 0xFB, 0xBA, 0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0xD0, 0x04, 0x5D,
    0x1F, 0x00, 0x00, 0xEB, 0xF4, 0xD0, 0xFC, 0xE4, 0xF5, 0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0x02,
    0xAB, 0x01, 0x7E, 0xF4, 0xF0, 0xF1, 0x10, 0xFA, 0x7E, 0xF4, 0x10, 0xF6, 0x2F, 0xD6, 0xC0, 0xFF,
};

// Diagnostic line budgets per run, and their switches: read once when a unit is made, since the
// port-read and RAM-write paths they guard run millions of times a second.
static uint32_t s_spc_port_trace_lines;
static uint32_t s_ram_write_trace_lines;
static bool s_spc_port_trace_on;
static bool s_ram_write_trace_on;
enum : uint32_t { kSpcPortTraceLineLimit = 2000000, kRamWriteTraceLineLimit = 4000000 };

// Size of the register part of the Apu block that follows the 64 KiB of RAM.
enum : uint32_t { kApuBlockTailSize = kApuSaveBlockSize - 0x10000 };
static_assert(kApuBlockTailSize == 40);

// ---------------------------------------------------------------------------------------------
// Lifecycle

Apu *apu_init()
{
    Apu *apu = new (std::nothrow) Apu();
    if (!apu)
        return nullptr;
    s_spc_port_trace_on = g_switches.spc_port_trace;
    s_ram_write_trace_on = g_switches.ramwrite_trace;
    apu->spc = spc_init(apu);
    apu->dsp = dsp_init(apu->ram);
    if (!apu->spc || !apu->dsp) {
        apu_free(apu);
        return nullptr;
    }
    return apu;
}

void apu_free(Apu *apu)
{
    if (!apu)
        return;
    spc_free(apu->spc);
    dsp_free(apu->dsp);
    delete apu;
}

static void apu_clearTimeBase(Apu *apu)
{
    apu->queueHead = 0;
    apu->queueTail = 0;
    apu->anchorGuest = 0;
    apu->anchorApu = 0;
    apu->lastGuest = 0;
    apu->lastDue = 0;
    apu->timeBaseValid = 0;
}

void apu_reset(Apu *apu)
{
    // The boot ROM must be mapped before the SPC700 reads its reset vector.
    apu->iplEnabled = 1;
    spc_reset(apu->spc);
    dsp_reset(apu->dsp);
    memset(apu->ram, 0, sizeof(apu->ram));
    apu->dspRegisterIndex = 0;
    apu->cycles = 0;
    memset(apu->cpuPorts, 0, sizeof(apu->cpuPorts));
    memset(apu->smpPorts, 0, sizeof(apu->smpPorts));
    memset(apu->timers, 0, sizeof(apu->timers));
    // The first instruction runs on the eighth cycle after reset.
    apu->opcodeCyclesLeft = 7;
    apu_clearTimeBase(apu);
    apu->apuClock = 0;
}

// ---------------------------------------------------------------------------------------------
// The per-cycle driver

static void apu_applyDuePortWrites(Apu *apu)
{
    while (apu->queueTail != apu->queueHead) {
        const ApuPortWrite &write = apu->portQueue[apu->queueHead & (kApuPortQueueSize - 1)];
        if (write.due > apu->apuClock)
            return;
        apu->cpuPorts[write.port] = write.value;
        trace_cpu_port_apply(write.port, write.value);
        apu->queueHead++;
    }
}

static void apu_stepSpc(Apu *apu)
{
    if (apu->opcodeCyclesLeft != 0) {
        apu->opcodeCyclesLeft--;
        return;
    }
    uint16_t pc = apu->spc->pc;
    g_spc_pc_histogram[pc]++;
    if (pc > g_spc_pc_max_seen)
        g_spc_pc_max_seen = pc;
    // The instruction's whole effect happens now; its remaining cycles are waited out.
    apu->opcodeCyclesLeft = (uint8_t)(spc_runOpcode(apu->spc) - 1);
}

// Timers 0 and 1 take a stage step every 128 cycles, timer 2 every 16. A target of 0 compares
// equal after 256 steps because the divider is an 8-bit counter.
static void apu_stepTimers(Apu *apu)
{
    for (int n = 0; n < 3; n++) {
        ApuTimer &timer = apu->timers[n];
        if (timer.stageCountdown != 0) {
            timer.stageCountdown--;
            continue;
        }
        timer.stageCountdown = n == 2 ? 15 : 127;
        if (!timer.enabled)
            continue;
        timer.divider = (uint8_t)(timer.divider + 1);
        if (timer.divider != timer.target)
            continue;
        timer.divider = 0;
        timer.counter = (uint8_t)((timer.counter + 1) & 15);
        if (n == 0)
            g_apu_timer0_total_ticks++;
    }
}

void apu_cycle(Apu *apu)
{
    apu_applyDuePortWrites(apu);
    apu_stepSpc(apu);
    if ((apu->cycles & 31) == 0)
        dsp_cycle(apu->dsp);
    apu_stepTimers(apu);
    apu->cycles++;
    apu->apuClock++;
}

// ---------------------------------------------------------------------------------------------
// The SPC700's bus

static void apu_tracePortRead(const Apu *apu, int port, uint8_t value)
{
    if (!s_spc_port_trace_on || s_spc_port_trace_lines >= kSpcPortTraceLineLimit)
        return;
    s_spc_port_trace_lines++;
    fprintf(stderr, "[spcport] pc=%04X port=%d val=%02X clock=%llu q=%u\n", apu->spc->pc, port, value,
            (unsigned long long)apu->apuClock, apu_portQueueDepth(apu));
}

uint8_t apu_cpuRead(Apu *apu, uint16_t address)
{
    if (address >= 0xF0 && address <= 0xFF) {
        switch (address) {
        case 0xF2: return apu->dspRegisterIndex;
        case 0xF3: return dsp_read(apu->dsp, apu->dspRegisterIndex & 0x7F);
        case 0xF4:
        case 0xF5:
        case 0xF6:
        case 0xF7: {
            int port = address - 0xF4;
            uint8_t value = apu->cpuPorts[port];
            trace_spc_port_read(port, value);
            apu_tracePortRead(apu, port, value);
            return value;
        }
        case 0xF8: return apu->cpuPorts[4];
        case 0xF9: return apu->cpuPorts[5];
        case 0xFD:
        case 0xFE:
        case 0xFF: {
            // Reading a timer output clears it.
            ApuTimer &timer = apu->timers[address - 0xFD];
            uint8_t value = timer.counter;
            timer.counter = 0;
            return value;
        }
        default: return 0;  // $F0, $F1, $FA-$FC are write-only
        }
    }
    if (address >= 0xFFC0 && apu->iplEnabled)
        return bootRom[address - 0xFFC0];
    return apu->ram[address];
}

static void apu_writeControl(Apu *apu, uint8_t value)
{
    for (int n = 0; n < 3; n++) {
        ApuTimer &timer = apu->timers[n];
        uint8_t enable = value >> n & 1;
        // Only a 0 -> 1 transition restarts a timer; re-enabling a running one keeps its count.
        if (!timer.enabled && enable) {
            timer.divider = 0;
            timer.counter = 0;
        }
        timer.enabled = enable;
    }
    // Clearing the input latches does not touch writes still waiting in the queue.
    if (value & 0x10) {
        apu->cpuPorts[0] = 0;
        apu->cpuPorts[1] = 0;
    }
    if (value & 0x20) {
        apu->cpuPorts[2] = 0;
        apu->cpuPorts[3] = 0;
    }
    apu->iplEnabled = value >> 7;
}

static void apu_writeOutPort(Apu *apu, uint16_t address, uint8_t value)
{
    int port = address - 0xF4;
    g_spc_outport_value_counts[port][value]++;
    uint8_t *slot = g_spc_recent_outport_writes[g_spc_recent_outport_idx & 31];
    slot[0] = (uint8_t)address;
    slot[1] = value;
    g_spc_recent_outport_idx++;
    trace_spc_port_write(port, value);
    apu->smpPorts[port] = value;
}

static void apu_writeRegister(Apu *apu, uint16_t address, uint8_t value)
{
    switch (address) {
    case 0xF1: apu_writeControl(apu, value); break;
    case 0xF2: apu->dspRegisterIndex = value; break;
    case 0xF3:
        // Register indices $80-$FF are read-only mirrors: a write reaches RAM only.
        if (apu->dspRegisterIndex < 0x80)
            dsp_write(apu->dsp, apu->dspRegisterIndex, value);
        break;
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7: apu_writeOutPort(apu, address, value); break;
    case 0xF8: apu->cpuPorts[4] = value; break;
    case 0xF9: apu->cpuPorts[5] = value; break;
    case 0xFA:
    case 0xFB:
    case 0xFC: apu->timers[address - 0xFA].target = value; break;
    default: break;  // $F0 and $FD-$FF: RAM only
    }
}

static void apu_traceRamWrite(const Apu *apu, uint16_t address, uint8_t value)
{
    if (!s_ram_write_trace_on || s_ram_write_trace_lines >= kRamWriteTraceLineLimit)
        return;
    bool watched = (address >= 0x0200 && address <= 0x02BF) || (address >= 0x3900 && address <= 0x3BFF);
    if (!watched)
        return;
    s_ram_write_trace_lines++;
    fprintf(stderr, "[ramw] pc=%04X adr=%04X val=%02X\n", apu->spc->pc, address, value);
}

void apu_cpuWrite(Apu *apu, uint16_t address, uint8_t value)
{
    if (address <= 0x00FF) {
        g_spc_write_counts[address]++;
        if (address >= 0xF0)
            apu_writeRegister(apu, address, value);
    } else {
        apu_traceRamWrite(apu, address, value);
    }
    // Registers keep a copy in the RAM underneath, and $FFC0-$FFFF is written even while the boot
    // ROM is mapped over it.
    apu->ram[address] = value;
}

// ---------------------------------------------------------------------------------------------
// S-CPU ports and the time base

int apu_schedulePortWrite(Apu *apu, uint8_t port, uint8_t value, uint64_t guestCycle)
{
    if (apu->queueTail - apu->queueHead > kApuPortQueueSize - 1)
        return 0;
    uint64_t effective;
    if (apu->timeBaseValid && guestCycle >= apu->lastGuest) {
        // A guest time before the anchor (possible only in an inconsistent restored copy) counts as
        // lying in the past rather than wrapping around.
        effective = guestCycle >= apu->anchorGuest ? apu->anchorApu + (guestCycle - apu->anchorGuest) : 0;
        if (effective < apu->apuClock) {
            // The unit has run past this guest time: re-anchor so later writes keep their spacing.
            apu->anchorGuest = guestCycle;
            apu->anchorApu = apu->apuClock;
            effective = apu->apuClock;
        }
    } else {
        // First write, or guest time went backwards (a reset or a restored snapshot).
        apu->anchorGuest = guestCycle;
        apu->anchorApu = apu->apuClock;
        apu->timeBaseValid = 1;
        effective = apu->apuClock;
    }
    uint64_t due = effective > apu->lastDue ? effective : apu->lastDue;
    ApuPortWrite &slot = apu->portQueue[apu->queueTail & (kApuPortQueueSize - 1)];
    slot.due = due;
    slot.port = port & 3;
    slot.value = value;
    apu->queueTail++;
    apu->lastGuest = guestCycle;
    apu->lastDue = due;
    return 1;
}

void apu_writePortNow(Apu *apu, uint8_t port, uint8_t value)
{
    apu->cpuPorts[port & 3] = value;
    trace_cpu_port_apply(port & 3, value);
}

uint32_t apu_portQueueDepth(const Apu *apu)
{
    return apu->queueTail - apu->queueHead;
}

void apu_clearPortQueue(Apu *apu)
{
    apu_clearTimeBase(apu);
}

int apu_runToGuestCycle(Apu *apu, uint64_t guestCycle, uint32_t budget)
{
    if (!apu->timeBaseValid || guestCycle < apu->anchorGuest)
        return 1;
    uint64_t target = apu->anchorApu + (guestCycle - apu->anchorGuest);
    if (target < apu->lastDue)
        target = apu->lastDue;
    for (;;) {
        bool writeDue = apu->queueTail != apu->queueHead &&
                        apu->portQueue[apu->queueHead & (kApuPortQueueSize - 1)].due <= target;
        if (!writeDue && apu->apuClock >= target)
            return 1;
        if (budget == 0)
            return 0;
        budget--;
        apu_cycle(apu);
    }
}

int apu_runUntilPortQueueEmpty(Apu *apu, uint32_t budget)
{
    while (apu->queueTail != apu->queueHead) {
        if (budget == 0)
            return 0;
        budget--;
        apu_cycle(apu);
    }
    return 1;
}

int apu_waitForTransferReady(Apu *apu, uint8_t port, uint8_t value, uint32_t budget)
{
    for (;;) {
        if (apu->smpPorts[0] == 0xAA && apu->smpPorts[1] == 0xBB)
            return 1;
        if (budget == 0)
            return 0;
        budget--;
        if (apu->cpuPorts[port & 3] != value)
            apu_writePortNow(apu, port, value);
        apu_cycle(apu);
    }
}

int apu_finishHleTransfer(Apu *apu, uint16_t entry, uint32_t budget)
{
    // Same order as a CPU-side uploader: address and command before the kick.
    apu_writePortNow(apu, 2, (uint8_t)entry);
    apu_writePortNow(apu, 3, (uint8_t)(entry >> 8));
    apu_writePortNow(apu, 1, 0);
    apu_writePortNow(apu, 0, 0xCC);
    while (apu->smpPorts[0] != 0xCC) {
        if (budget == 0)
            return 0;
        budget--;
        apu_cycle(apu);
    }
    memset(apu->cpuPorts, 0, 4);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Rollback copy and machine state

void apu_port_sched_save(const Apu *apu, ApuPortSchedState *dest)
{
    if (!apu || !dest)
        return;
    for (uint32_t k = 0; k < kApuPortQueueSize; k++) {
        ApuPortSchedSlot &slot = dest->slots[k];
        slot.due = apu->portQueue[k].due;
        slot.port = apu->portQueue[k].port;
        slot.value = apu->portQueue[k].value;
        memset(slot.reserved, 0, sizeof(slot.reserved));
    }
    dest->queueHead = apu->queueHead;
    dest->queueTail = apu->queueTail;
    dest->apuClock = apu->apuClock;
    dest->anchorGuest = apu->anchorGuest;
    dest->anchorApu = apu->anchorApu;
    dest->lastGuest = apu->lastGuest;
    dest->lastDue = apu->lastDue;
    dest->timeBaseValid = apu->timeBaseValid;
}

bool apu_port_sched_valid(const ApuPortSchedState *state)
{
    if (!state || state->timeBaseValid > 1)
        return false;
    uint32_t depth = state->queueTail - state->queueHead;
    if (depth > kApuPortQueueSize)
        return false;
    if (state->lastDue > state->apuClock + kApuPortSchedSlack || state->apuClock > UINT64_MAX - kApuPortSchedSlack)
        return false;
    if (state->anchorApu > state->apuClock)
        return false;
    // The unit applies writes head first and stops at the first one not yet due: a later write
    // due earlier, or one due after lastDue, could never have been queued.
    uint64_t previous = 0;
    for (uint32_t k = 0; k < depth; k++) {
        uint64_t due = state->slots[(state->queueHead + k) & (kApuPortQueueSize - 1)].due;
        if (due < previous || due > state->lastDue)
            return false;
        previous = due;
    }
    return true;
}

bool apu_port_sched_restore(Apu *apu, const ApuPortSchedState *src)
{
    if (!apu || !src || !apu_port_sched_valid(src))
        return false;
    for (uint32_t k = 0; k < kApuPortQueueSize; k++) {
        apu->portQueue[k].due = src->slots[k].due;
        apu->portQueue[k].port = src->slots[k].port & 3;  // a port index never leaves 0-3
        apu->portQueue[k].value = src->slots[k].value;
    }
    apu->queueHead = src->queueHead;
    apu->queueTail = src->queueTail;
    apu->apuClock = src->apuClock;
    apu->anchorGuest = src->anchorGuest;
    apu->anchorApu = src->anchorApu;
    apu->lastGuest = src->lastGuest;
    apu->lastDue = src->lastDue;
    apu->timeBaseValid = src->timeBaseValid;
    return true;
}

static void apu_packTail(const Apu *apu, uint8_t *tail)
{
    memset(tail, 0, kApuBlockTailSize);
    tail[0] = apu->iplEnabled;
    tail[1] = apu->dspRegisterIndex;
    // 2-3 reserved
    for (int k = 0; k < 4; k++)
        tail[4 + k] = (uint8_t)(apu->cycles >> (8 * k));
    memcpy(tail + 8, apu->cpuPorts, 6);
    memcpy(tail + 14, apu->smpPorts, 4);
    for (int n = 0; n < 3; n++) {
        const ApuTimer &timer = apu->timers[n];
        uint8_t *t = tail + 18 + 5 * n;
        t[0] = timer.stageCountdown;
        t[1] = timer.divider;
        t[2] = timer.target;
        t[3] = timer.counter;
        t[4] = timer.enabled;
    }
    tail[33] = apu->opcodeCyclesLeft;
    // 34-39 reserved
}

static void apu_unpackTail(Apu *apu, const uint8_t *tail)
{
    apu->iplEnabled = tail[0] ? 1 : 0;
    apu->dspRegisterIndex = tail[1];
    apu->cycles = (uint32_t)tail[4] | (uint32_t)tail[5] << 8 | (uint32_t)tail[6] << 16 | (uint32_t)tail[7] << 24;
    memcpy(apu->cpuPorts, tail + 8, 6);
    memcpy(apu->smpPorts, tail + 14, 4);
    for (int n = 0; n < 3; n++) {
        ApuTimer &timer = apu->timers[n];
        const uint8_t *t = tail + 18 + 5 * n;
        timer.stageCountdown = t[0];
        timer.divider = t[1];
        timer.target = t[2];
        timer.counter = t[3];
        timer.enabled = t[4];
    }
    apu->opcodeCyclesLeft = tail[33];
}

void apu_saveload(Apu *apu, SaveLoadStream *stream)
{
    stream->func(stream, apu->ram, sizeof(apu->ram));
    // Packed from the record, transferred, unpacked again: a save leaves the record unchanged, a
    // load takes the stream's bytes, and a failed read copies nothing.
    uint8_t tail[kApuBlockTailSize];
    apu_packTail(apu, tail);
    stream->func(stream, tail, sizeof(tail));
    apu_unpackTail(apu, tail);
    dsp_saveload(apu->dsp, stream);
    spc_saveload(apu->spc, stream);
}
