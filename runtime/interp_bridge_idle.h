// Interpreter bridge idle detection: the spin detector, the stable-poll and joypad-wait gates, the $D9
// idle-loop shortcut and the vblank fast-forward, called by the run core at their points in each step.
// Stand-in until idle detection is built: the snapshots exist and are cleared per run, but no detector
// recognises anything, so every call answers "go on". bridge_cooperative_yield is the real exit.
// Threading: emulation thread only.
#pragma once

#include <cstdint>

struct CpuState;
struct Interp816;

struct InterpSpinSnapshot {
    uint32_t pc24;
    uint16_t a, x, y, s, d;
    uint8_t db, pb;
    uint8_t c, z, v, n, i, dflag, m, xflag, e;
    uint64_t write_epoch;
    uint64_t continuous_read_epoch;
    int32_t step;  // 0 marks an empty slot
    uint32_t hits;
};

struct InterpPollSnapshot {
    uint32_t pc24;
    uint16_t a, x, y, s, d;
    uint8_t db;
    uint8_t c, z, v, n, i, dflag, m, xflag, e;
    uint64_t write_epoch;
    uint64_t volatile_read_epoch;
    int32_t step;  // 0 marks an empty slot
};

// Per-run detector state, a local of the run core.
struct InterpIdleRun {
    InterpSpinSnapshot spin[64];
    InterpPollSnapshot poll[4];
    uint32_t poll_slot;
};

// Verdicts: go on with the step; the run ends with result 1 (registers written back, debt paid); the
// shortcut completed a step itself (the core goes on with the step-cap test).
enum InterpIdleVerdict : int { kIdleGoOn = 0, kIdleExit = 1, kIdleStepDone = 2 };

void interp_idle_run_begin(InterpIdleRun *idle);
// Until-quiescent mode, after the deadline test. The $D9 shortcut may add to *step.
int interp_idle_d9_shortcut(CpuState *cpu, Interp816 *core, int32_t *step);
int interp_idle_vblank_ff(CpuState *cpu, Interp816 *core);
int interp_idle_spin(CpuState *cpu, Interp816 *core, InterpIdleRun *idle, int32_t step);
// Loop mode and plain runs nested in a scheduler run (poll gate on).
int interp_idle_poll_gate(CpuState *cpu, Interp816 *core, InterpIdleRun *idle, int32_t step, uint32_t prev_pc24,
                          int32_t scheduler_word);
// The exit shared by the stable-poll and joypad-wait gates: sets the resume PC (loop mode) or arms an
// unwind to target (plain run), writes the registers back and pays the APU debt. Returns 1, the run result.
int32_t bridge_cooperative_yield(CpuState *cpu, Interp816 *core, uint32_t target_pc24, int32_t scheduler_word,
                                 uint8_t site);
