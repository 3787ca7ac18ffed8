// Puts the CPU trace module into a known state for a test: small rings (65,536 CPU trace events,
// 16,384 boundary records and samples) through the real sizing switches, no freeze, stack operations
// recorded, every tripwire disarmed with its snapshot cleared, the default block steps, an empty
// translated call stack, frame 0. The switches a test changes are restored when the fixture ends.
#pragma once

#include <gtest/gtest.h>

#include "console/snes.h"
#include "diagnostics/cpu_trace.h"
#include "diagnostics/cpu_trace_tripwire.h"
#include "platform/platform_switches.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp_bridge.h"
#include "support/scoped_env.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace cputrace_test {

enum : uint64_t {
    kSmallTraceRing = 65536,
    kSmallBoundaryRing = 16384,
};

// Sets CORVANE_ variables for one scope; restores them (and reloads the switches) at the end.
using ScopedSwitches = testsupport::ScopedEnv;

// cpu_trace_init with the switches as they are now; returns what it printed.
inline std::string init_rings()
{
    testing::internal::CaptureStderr();
    cpu_trace_init();
    return testing::internal::GetCapturedStderr();
}

inline void reset_tripwires()
{
    cpu_trace_arm_db_tripwire(0xC0);
    cpu_trace_disarm_db_tripwire();
    cpu_trace_clear_px_tripwire();
    cpu_trace_arm_stack_drift_tripwire(0);
    cpu_trace_disarm_stack_drift_tripwire();
    cpu_trace_arm_mx_claim_check();
    cpu_trace_disarm_mx_claim_check();
    cpu_trace_arm_mx_async_check();
    cpu_trace_disarm_mx_async_check();
    cpu_trace_arm_scoped_tripwire(0x7E, 0, 0, nullptr);
    cpu_trace_disarm_scoped_tripwire();
}

class CpuTraceState {
  public:
    CpuTraceState()
    {
        switches.set("CORVANE_CPU_TRACE_RING_ENTRIES", std::to_string(kSmallTraceRing).c_str());
        switches.set("CORVANE_BOUNDARY_RING_ENTRIES", std::to_string(kSmallBoundaryRing).c_str());
        switches.set("CORVANE_GM14_TRACE_ENTRIES", "16384");
        for (const char *name :
             {"CORVANE_FREEZE_AT_FRAME", "CORVANE_TRAP_NLR", "CORVANE_AOTBLK", "CORVANE_DBTRACE", "CORVANE_SBOUND"})
            switches.set(name, nullptr);
        cpu_trace_set_freeze_at_frame(-1);
        init_rings();
        cpu_trace_set_capture_frozen(false);
        cpu_trace_set_boundary_frozen(false);
        cpu_trace_set_stack_op_enabled(true);
        cpu_trace_set_block_steps(nullptr);
        reset_tripwires();
        g_tirvo_stack_top = 0;
        g_last_tirvo_func = "(none)";
        g_interp_wlog_pc24 = 0;
        snes_frame_counter = 0;
        cpu_state_init(&g_cpu, g_ram);
    }
    ~CpuTraceState()
    {
        cpu_trace_set_block_steps(nullptr);
        cpu_trace_set_capture_frozen(false);
        cpu_trace_set_boundary_frozen(false);
        cpu_trace_set_freeze_at_frame(-1);
        reset_tripwires();
        g_tirvo_stack_top = 0;
        snes_frame_counter = 0;
    }

    ScopedSwitches switches;
};

// A CPU state with recognisable registers.
inline CpuState cpu_with(uint8_t db, uint8_t pb, uint8_t m = 1, uint8_t x = 1)
{
    CpuState cpu = {};
    cpu.A = 0x1234;
    cpu.X = 0x0056;
    cpu.Y = 0x0078;
    cpu.S = 0x01F0;
    cpu.D = 0x0100;
    cpu.DB = db;
    cpu.PB = pb;
    cpu.P = (uint8_t)(0x04 | (m ? 0x20 : 0) | (x ? 0x10 : 0));
    cpu.m = m;
    cpu.x = x;
    cpu.ram = g_ram;
    return cpu;
}

}  // namespace cputrace_test
