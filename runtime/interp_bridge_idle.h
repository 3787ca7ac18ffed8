// Interpreter bridge idle detection: how the run core recognises a guest that only waits and either ends
// the run (so the frame driver can move time on) or moves the clock forward in one step. Five mechanisms,
// each called by the run core at its point in a step:
//   - the spin detector (until-quiescent runs): the whole machine-visible state repeats;
//   - the stable-poll gate and the joypad-wait pattern (loop-mode runs, plain runs nested in a scheduler
//     run): a short backward loop that touches no hardware, or one that waits for any button;
//   - the $D9 idle-loop shortcut and the vblank fast-forward (until-quiescent runs): loops of this game's
//     code, keyed by address and guarded by the instruction bytes found there.
// Threading: emulation thread only; the per-run state is a local of the run core.
#pragma once

#include <cstdint>

#include "runtime/interp816.h"
#include "runtime/interp_bridge_internal.h"

struct CpuState;

// One machine-visible state: the core's registers and flags (PC and PB among them) as one block, and the
// two bus epochs the detector compares (the write epoch, and the continuous or the volatile read epoch).
struct InterpIdleState {
    uint64_t regs[3];  // the Interp816 bytes from a to flag_e (23 bytes), then a zero byte
    uint64_t write_epoch;
    uint64_t read_epoch;
};

struct InterpSpinSnapshot {
    InterpIdleState state;  // read epoch: the continuous read epoch
    int32_t step;
    uint32_t hits;  // 1 once the state was seen again
    // Where the step began, for measuring one pass of a loop found quiescent: the run's instruction clocks
    // (DRAM refresh not counted), the CPU cycle count, the volatile read epoch, the bounces taken, the
    // bus's counts of chip-register reads (bytes, and volatile reads among them) and the open-bus byte.
    uint64_t clocks;
    uint64_t cycles;
    uint64_t volatile_epoch;
    uint64_t bounces;
    uint64_t chip_reads;
    uint64_t chip_volatile_reads;
    uint8_t open_bus;  // the CPU's open-bus byte
};

struct InterpPollSnapshot {
    uint32_t pc24;
    InterpIdleState state;  // read epoch: the volatile read epoch
    int32_t step;           // 0 marks an empty slot
};

enum : uint32_t {
    kIdleSpinSlots = 64,      // spin snapshots of a run; slot = step mod 64
    kIdleSpinBuckets = 256,   // spin slots grouped by an 8-bit hash of their state
    kIdlePollSlots = 4,
};

// Per-run detector state, a local of the run core. A spin slot is occupied when its bit in spin_used is
// set; spin_bucket holds, per 8-bit hash of a state, the occupied slots whose state has that hash, so that
// a step compares its state only with the few snapshots that can equal it.
struct InterpIdleRun {
    uint64_t clocks;     // master clocks of the instructions the run executed (the run core adds them)
    uint8_t spin_off;    // this run goes on after a quiescent exit and must not end so itself
    uint8_t measurable;  // a loop found quiescent may be measured for a skip (no pre-opcode hooks)
    InterpSpinSnapshot spin[kIdleSpinSlots];
    uint8_t spin_hash[kIdleSpinSlots];
    uint64_t spin_used;
    uint64_t spin_bucket[kIdleSpinBuckets];
    InterpPollSnapshot poll[kIdlePollSlots];
    uint32_t poll_slot;
};

// Verdicts: go on with the step; the run ends with result 1 (registers written back, debt paid); the
// shortcut completed a step itself (the core goes on with the step-cap test).
enum InterpIdleVerdict : int { kIdleGoOn = 0, kIdleExit = 1, kIdleStepDone = 2 };

// Where this game's $D9 idle loop lies: the load ($C0:84B2) and the branch back to it ($C0:84B4).
constexpr uint32_t kIdleD9LoadPc = 0xC084B2;
constexpr uint32_t kIdleD9BranchPc = 0xC084B4;

// Empties the snapshots: the start of every run.
void interp_idle_run_begin(InterpIdleRun *idle);

// Until-quiescent mode, after the deadline test, with the $D9 switch on. The shortcut may add to *step.
int interp_idle_d9_loop(CpuState *cpu, Interp816 *core, int32_t *step);
inline int interp_idle_d9_shortcut(CpuState *cpu, Interp816 *core, int32_t *step)
{
    uint32_t pc = (uint32_t)core->pb << 16 | core->pc;
    if (pc != kIdleD9LoadPc && pc != kIdleD9BranchPc)
        return kIdleGoOn;
    return interp_idle_d9_loop(cpu, core, step);
}

// Until-quiescent mode, after the $D9 shortcut. Moves the clock at a poll site; never ends the run.
int interp_idle_vblank_ff_at(CpuState *cpu, Interp816 *core);
inline int interp_idle_vblank_ff(CpuState *cpu, Interp816 *core)
{
    // The fast-forward works out its skip from the position in the frame alone: it stays off while a
    // frame driver's deadline is armed, which a skip could jump past.
    if (interp_bridge_state().run.master_deadline != 0 || core->flag_i)
        return kIdleGoOn;
    return interp_idle_vblank_ff_at(cpu, core);
}

// Until-quiescent mode, every step after the two above: may end the run "quiescent". At that exit one
// pass of the loop is measured into the bridge's spin-pass record.
int interp_idle_spin(CpuState *cpu, Interp816 *core, InterpIdleRun *idle, int32_t step);

// After a quiescent exit of an until-quiescent run under the master deadline: the guest only spins until
// something wakes it, so the clock moves over the passes of its loop up to the next thing that could (the
// deadline, an IRQ, the step cap, or, while a SuperFX works, a chip register the loop reads answering
// otherwise), charged as the passes would have been: CPU cycles, DRAM refresh, beam, coprocessors and the
// APU debt. The guest's registers become those of the instruction boundary reached. Then the next
// until-quiescent run is armed to go on as the interrupted one would have: its step counter carried on,
// and the spin detector left out when nothing could be skipped (so it runs to the wake-up itself), or when
// `last` says this is the final skip the caller allows. Returns the instructions skipped.
uint64_t interp_idle_spin_skip(CpuState *cpu, uint64_t deadline, bool last);

// Loop mode and plain runs nested in a scheduler run, with the poll gate on: may end the run with a
// cooperative yield ("stable_poll", "joypad_wait").
int interp_idle_poll_gate(CpuState *cpu, Interp816 *core, InterpIdleRun *idle, int32_t step, uint32_t prev_pc24,
                          int32_t scheduler_word);

// The exit shared by the stable-poll and joypad-wait gates: sets the resume PC (loop mode) or arms an
// unwind to target (plain run), writes the registers back and pays the APU debt. Returns 1, the run result.
int32_t bridge_cooperative_yield(CpuState *cpu, Interp816 *core, uint32_t target_pc24, int32_t scheduler_word,
                                 uint8_t site);

// ---- process-wide verdicts ---------------------------------------------------------------------------
// The $D9 loop's guard bytes are compared once per process (a mismatch turns the shortcut off for good),
// and the spin detector, which has no switch, can be turned off here. For tests: puts both back to the
// start (guard not yet compared, spin detector on), so that no test's result depends on the ones before it.
void interp_idle_reset_verdicts();
// The spin detector on (the default) or off.
void interp_idle_set_spin_detector(bool on);
