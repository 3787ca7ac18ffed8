// Audio unit: 64 KiB audio RAM, the 64-byte IPL boot ROM window at $FFC0, the SPC700's I/O
// registers at $F0-$FF (control, S-DSP address/data, the four ports, timers), the timed queue that
// carries S-CPU port writes to the SPC700, and the per-cycle driver that runs SPC700 and S-DSP.
// Emulation thread only and lock-free itself: callers hold RtlApuLock around every call, because
// each S-DSP step writes the output ring that the host's audio thread drains.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct Spc;
struct Dsp;

enum : uint32_t {
    kApuPortQueueSize = 1024,      // ring slots; cursors are masked with size - 1
    kApuSaveBlockSize = 65576,     // Apu part of the machine state
    kApuPortSchedStateSize = 16440, // rollback copy of the queue and time base
    // Most APU cycles a restored copy may owe: its last due time lies at most this far ahead of
    // its apuClock (a running unit lags the CPU by about one frame, 17,088 cycles).
    kApuPortSchedSlack = 262144
};

struct ApuTimer {
    uint8_t stageCountdown;  // APU cycles to the next stage step
    uint8_t divider;
    uint8_t target;          // $FA-$FC; 0 means 256 steps
    uint8_t counter;         // 4 bits, read (and cleared) through $FD-$FF
    uint8_t enabled;         // control register bits 0-2
};
static_assert(sizeof(ApuTimer) == 5, "timers are saved as five bytes each");

struct ApuPortWrite {
    uint64_t due;  // apuClock value from which the write may be applied
    uint8_t port;  // 0-3
    uint8_t value;
};

struct Apu {
    Spc *spc;  // owned
    Dsp *dsp;  // owned
    uint8_t ram[0x10000];
    uint8_t iplEnabled;        // control bit 7: the boot ROM answers reads of $FFC0-$FFFF
    uint8_t dspRegisterIndex;  // last value written to $F2
    uint32_t cycles;           // APU cycles since reset (wraps); low 5 bits pace the S-DSP
    uint8_t cpuPorts[6];       // $F4-$F7 as written by the S-CPU, then the RAM-like $F8, $F9
    uint8_t smpPorts[4];       // $F4-$F7 as written by the SPC700, read at $2140-$2143
    ApuTimer timers[3];
    uint8_t opcodeCyclesLeft;  // cycles still owed to the SPC700 instruction in progress
    ApuPortWrite portQueue[kApuPortQueueSize];
    uint32_t queueHead;  // writes applied
    uint32_t queueTail;  // writes queued; tail - head is the depth
    uint64_t apuClock;   // APU cycles run since reset; the unit of every due time
    uint64_t anchorGuest;
    uint64_t anchorApu;
    uint64_t lastGuest;
    uint64_t lastDue;    // due times never decrease
    uint8_t timeBaseValid;
};

// Rollback copy of the port queue and the time base, little-endian, 16,440 bytes. The reserved
// tail is neither written by the save nor read by the restore (the residue capture clears it).
struct ApuPortSchedSlot {
    uint64_t due;
    uint8_t port;
    uint8_t value;
    uint8_t reserved[6];
};
struct ApuPortSchedState {
    ApuPortSchedSlot slots[kApuPortQueueSize];
    uint32_t queueHead;
    uint32_t queueTail;
    uint64_t apuClock;
    uint64_t anchorGuest;
    uint64_t anchorApu;
    uint64_t lastGuest;
    uint64_t lastDue;
    uint8_t timeBaseValid;
    uint8_t reserved[7];
};
static_assert(std::endian::native == std::endian::little, "ApuPortSchedState is a little-endian image");
static_assert(sizeof(ApuPortSchedSlot) == 16);
static_assert(offsetof(ApuPortSchedState, queueHead) == 16384);
static_assert(offsetof(ApuPortSchedState, queueTail) == 16388);
static_assert(offsetof(ApuPortSchedState, apuClock) == 16392);
static_assert(offsetof(ApuPortSchedState, anchorGuest) == 16400);
static_assert(offsetof(ApuPortSchedState, anchorApu) == 16408);
static_assert(offsetof(ApuPortSchedState, lastGuest) == 16416);
static_assert(offsetof(ApuPortSchedState, lastDue) == 16424);
static_assert(offsetof(ApuPortSchedState, timeBaseValid) == 16432);
static_assert(sizeof(ApuPortSchedState) == kApuPortSchedStateSize);

// Statistics kept beside the record for the debug server (plain globals, emulation thread writes).
extern uint64_t g_spc_pc_histogram[65536];        // instructions begun at each SPC700 address
extern uint16_t g_spc_pc_max_seen;                // highest such address
extern uint64_t g_spc_write_counts[256];          // SPC700 writes to $0000-$00FF
extern uint64_t g_spc_outport_value_counts[4][256];
extern uint8_t g_spc_recent_outport_writes[32][2];  // {register address low byte, value}
extern uint32_t g_spc_recent_outport_idx;           // masked & 31 on use
extern uint64_t g_apu_timer0_total_ticks;

// Lifecycle. apu_init returns a cleared record with its Spc and Dsp (null when out of memory); it
// does not reset. It also reads the trace switches CORVANE_SPC_PORT_TRACE and CORVANE_RAMWRITE_TRACE,
// which then hold for every unit until the next apu_init. apu_free takes null.
Apu *apu_init();
void apu_free(Apu *apu);
void apu_reset(Apu *apu);

// One APU cycle: due port writes, the SPC700, the S-DSP every 32nd cycle, the timers.
void apu_cycle(Apu *apu);

// The SPC700's bus; the SPC700 core is the only caller.
uint8_t apu_cpuRead(Apu *apu, uint16_t address);
void apu_cpuWrite(Apu *apu, uint16_t address, uint8_t value);

// S-CPU side of the ports. apu_schedulePortWrite returns 1 when queued, 0 when the queue is full
// (nothing stored; run apu_cycle and retry). guestCycle is guest time in APU cycles.
int apu_schedulePortWrite(Apu *apu, uint8_t port, uint8_t value, uint64_t guestCycle);
void apu_writePortNow(Apu *apu, uint8_t port, uint8_t value);
uint32_t apu_portQueueDepth(const Apu *apu);
// Drops every pending write and invalidates the time base; apuClock is kept.
void apu_clearPortQueue(Apu *apu);

// Run operations: 1 on success, 0 when the cycle budget ran out first (cycles run stay run).
int apu_runToGuestCycle(Apu *apu, uint64_t guestCycle, uint32_t budget);
int apu_runUntilPortQueueEmpty(Apu *apu, uint32_t budget);
// Runs until the output ports show the boot ROM's $AA/$BB, holding value on the given input port.
int apu_waitForTransferReady(Apu *apu, uint8_t port, uint8_t value, uint32_t budget);
// Ends a fast upload the way the boot protocol does: execute command at entry, kick $CC.
int apu_finishHleTransfer(Apu *apu, uint16_t entry, uint32_t budget);

// Rollback copy of the queue and time base; both do nothing for a null record or buffer.
void apu_port_sched_save(const Apu *apu, ApuPortSchedState *dest);
// A copy from outside is self-consistent when no more writes are pending than the queue holds, the
// pending due times rise from head to tail and none passes lastDue, lastDue lies within
// kApuPortSchedSlack cycles of apuClock, the anchor is not ahead of apuClock and the flag is 0 or 1.
bool apu_port_sched_valid(const ApuPortSchedState *state);
// False, with the record unchanged, for a null record or buffer or a copy that is not valid.
bool apu_port_sched_restore(Apu *apu, const ApuPortSchedState *src);

// Machine-state block: the 65,576-byte Apu block, then the Dsp block, then the Spc block. The
// stream decides the direction.
void apu_saveload(Apu *apu, SaveLoadStream *stream);
