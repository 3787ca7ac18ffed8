// Interpreter bridge idle detection, stand-in form: nothing is recognised (see the header).
#include "runtime/interp_bridge_idle.h"

#include <cstring>

#include "runtime/cpu_state.h"
#include "runtime/interp816.h"
#include "runtime/interp_bridge_internal.h"

void interp_idle_run_begin(InterpIdleRun *idle) { std::memset(idle, 0, sizeof(*idle)); }

int interp_idle_d9_shortcut(CpuState *, Interp816 *, int32_t *) { return kIdleGoOn; }

int interp_idle_vblank_ff(CpuState *, Interp816 *) { return kIdleGoOn; }

int interp_idle_spin(CpuState *, Interp816 *, InterpIdleRun *, int32_t) { return kIdleGoOn; }

int interp_idle_poll_gate(CpuState *, Interp816 *, InterpIdleRun *, int32_t, uint32_t, int32_t) { return kIdleGoOn; }

int32_t bridge_cooperative_yield(CpuState *cpu, Interp816 *core, uint32_t target_pc24, int32_t scheduler_word,
                                 uint8_t site)
{
    BridgeState &b = interp_bridge_state();
    target_pc24 &= 0xFFFFFF;
    if (scheduler_word != 0) {
        resume_ring_note(site, kResumeSet, b.run.resume_pc24, target_pc24, core->sp);
        b.run.resume_pc24 = target_pc24;
    } else {
        resume_ring_note(site, kResumeUnwindArm, b.unwind.active ? b.unwind.pc24 : 0, target_pc24, core->sp);
        b.unwind.active = 1;
        b.unwind.pc24 = target_pc24;
        b.unwind.owner_depth = b.run.depth - 1;
        b.unwind.is_deadline = 0;
    }
    sync_interp_to_cpu(core, cpu);
    bridge_apu_flush(cpu);
    return 1;
}
