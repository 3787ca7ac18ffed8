// Interpreter bridge run core, bounces, tier entries, rings and the "SRBI" block, over a real machine with a
// HiROM test cartridge whose code is hand-assembled below, and small native routines written in the
// translated-routine form (push the call-stack frame, pop the guest return frame, pop, return).
#include "runtime/interp_bridge.h"
#include "runtime/interp_bridge_idle.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/machine_fixture.h"
#include "platform/platform_switches.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/program_module.h"

namespace {

// Set for the whole process before any test runs. A cap of 5 is raised to 1000.
const int s_env_ready = (setenv("CORVANE_INTERP_STEP_CAP", "5", 1), switches_reload(), 0);

struct Code {
    uint32_t addr;  // bank $C0 offset = image offset on this HiROM board
    std::vector<uint8_t> bytes;
};

const Code kProgram[] = {
    // Plain run: a nested JSR/RTS returns to the exit S and goes on; the outer RTS leaves S above it.
    {0x1000, {0x20, 0x10, 0x10,    // JSR $1010
              0x60}},              // RTS            -> pops $1233 -> $C0:1234
    {0x1010, {0xEA,                // NOP
              0x60}},              // RTS
    // WAI then RTS.
    {0x2000, {0xCB,                // WAI
              0x60}},              // RTS
    // An endless loop.
    {0x3000, {0x80, 0xFE}},        // BRA $3000
    // Until-quiescent: 10 rounds of a 494-iteration delay loop, each round ending in a write; then WAI.
    {0x4000, {0xC2, 0x30,          // REP #$30
              0xA9, 0x0A, 0x00,    // LDA #10
              0x8D, 0x00, 0x02,    // STA $0200
              0xA2, 0xEE, 0x01,    // LDX #494      ($4008)
              0xCA,                // DEX           ($400B)
              0xD0, 0xFD,          // BNE $400B
              0xCE, 0x00, 0x02,    // DEC $0200     (write: progress)
              0xD0, 0xF5,          // BNE $4008
              0xCB,                // WAI           ($4013)
              0x60}},              // RTS
    // Bounces: a routine with two inline argument bytes, then a JSL.
    {0x5000, {0x20, 0x00, 0x60,    // JSR $6000     (translated, 2 inline bytes follow)
              0x00, 0x00,          // inline arguments (BRK BRK if ever executed)
              0x22, 0x00, 0x61, 0xC0,  // JSL $C06100 (translated)
              0x60}},              // RTS
    {0x6100, {0x6B}},              // RTL: the guest code of the translated routine at $C0:6100
    {0x5100, {0x20, 0x00, 0x62,    // JSR $6200     (translated, returns 1 past the owner)
              0x00}},              // BRK: never reached
    {0x7000, {0x20, 0x00, 0x63,    // JSR $6300     (translated: runs $C0:7100 nested)
              0x60}},              // RTS
    {0x7100, {0x20, 0x00, 0x64,    // JSR $6400     (translated, returns 3 past the owner)
              0x00}},
    // Yield chain: loop-mode run bounces, the routine's tier entry hands off at the yield PC.
    {0x9000, {0x20, 0x00, 0x67,    // JSR $6700
              0x00}},
    {0x9100, {0xAD, 0x00, 0x03,    // LDA $0300     (the yield loop: LDA flag; BNE back)
              0xD0, 0xFB}},
    // One NOP, for the charge rule (stopped by an exit PC at $A001, whose BRK never runs).
    {0xA000, {0xEA, 0x00}},
    // Pre-opcode redirect: the hook skips the BRK at $B000.
    {0xB000, {0x00, 0x00}},
    {0xB010, {0x60}},              // RTS
    // Edge merging: DEX; STX; BNE x1001, then WAI.
    {0xC000, {0xC2, 0x10,          // REP #$10
              0xA2, 0xE9, 0x03,    // LDX #1001
              0xCA,                // DEX           ($C005)
              0x8E, 0x00, 0x02,    // STX $0200
              0xD0, 0xFA,          // BNE $C005     ($C009)
              0xCB,                // WAI
              0x60}},
    // Deadline unwind: the routine finds the deadline passed and yields to $C0:D100.
    {0xD000, {0x20, 0x00, 0x68,    // JSR $6800
              0x00}},
    {0xD200, {0x20, 0x00, 0x69,    // JSR $6900     (the routine jumps out non-locally)
              0x00}},
    {0xE000, {0x40}},              // RTI
    // STP: nothing after it may run, at the top or nested under a bounce.
    {0xF000, {0xDB,                // STP
              0xEA}},              // NOP: never reached
    {0xF100, {0x20, 0x00, 0x6A,    // JSR $6A00     (translated: runs $C0:F000 nested)
              0xEE, 0x10, 0x02,    // INC $0210     (never reached)
              0xCB}},              // WAI
};

// ---- routines in the translated-routine form ----

int s_seen_hrv[4];
int32_t s_nested_result;
uint32_t s_tier_result;

void routine_enter(CpuState *cpu, const char *name)
{
    g_last_tirvo_func = name;
    TirvoStackPush(name);
    cpu_dbg_funcname(name);
    uint16_t entry_s = cpu->S;
    uint8_t frame = cpu->hrv;
    cpu_take_tailcall_return_context(&entry_s, &frame);
    g_cpu_entry_s[g_tirvo_stack_top - 1] = entry_s;
}

uint32_t routine_leave(uint32_t result)
{
    TirvoStackPop();
    return result;
}

uint32_t r_args(CpuState *cpu)  // $C0:6000: pops its return frame; the caller skips the inline bytes
{
    routine_enter(cpu, "r_args");
    s_seen_hrv[0] = cpu->hrv;
    cpu->S = (uint16_t)(cpu->S + cpu->hrv);
    return routine_leave(0);
}

uint32_t r_long(CpuState *cpu)  // $C0:6100
{
    routine_enter(cpu, "r_long");
    s_seen_hrv[1] = cpu->hrv;
    cpu->S = (uint16_t)(cpu->S + cpu->hrv);
    return routine_leave(0);
}

uint32_t r_skip1(CpuState *cpu)  // $C0:6200: returns past its caller's frame as well
{
    routine_enter(cpu, "r_skip1");
    cpu->S = (uint16_t)(cpu->S + cpu->hrv + 2);
    return routine_leave(1);
}

uint32_t r_outer(CpuState *cpu)  // $C0:6300: runs $C0:7100 in a nested run
{
    routine_enter(cpu, "r_outer");
    uint16_t entry_s = cpu->S;
    uint8_t hrv = cpu->hrv;
    s_nested_result = interp_bridge_run(cpu, 0xC07100);
    cpu->S = (uint16_t)(entry_s + hrv);
    return routine_leave(0);
}

uint32_t r_skip3(CpuState *cpu)  // $C0:6400
{
    routine_enter(cpu, "r_skip3");
    cpu->S = (uint16_t)(cpu->S + cpu->hrv + 2);
    return routine_leave(3);
}

uint32_t r_handoff(CpuState *cpu)  // $C0:6700: leaves for untranslated code at the yield loop
{
    routine_enter(cpu, "r_handoff");
    s_tier_result = interp_tier_dispatch(cpu, 0xC09100);
    if (s_tier_result != 0)
        return routine_leave(s_tier_result - 1);
    return routine_leave(0);
}

uint32_t r_deadline(CpuState *cpu)  // $C0:6800: a loop head's deadline test
{
    routine_enter(cpu, "r_deadline");
    if (interp_bridge_lle_master_deadline_reached(cpu)) {
        TirvoStackPopYield();
        return interp_bridge_lle_yield_unwind(cpu, 0xC0D100);
    }
    cpu->S = (uint16_t)(cpu->S + cpu->hrv);
    return routine_leave(0);
}

uint32_t r_nested_stp(CpuState *cpu)  // $C0:6A00: runs $C0:F000 (STP) in a nested run
{
    routine_enter(cpu, "r_nested_stp");
    uint16_t entry_s = cpu->S;
    uint8_t hrv = cpu->hrv;
    s_nested_result = interp_bridge_run(cpu, 0xC0F000);
    cpu->S = (uint16_t)(entry_s + hrv);
    return routine_leave(0);
}

jmp_buf s_escape;

uint32_t r_jump(CpuState *cpu)  // $C0:6900: leaves every native frame, as the watchdog does
{
    routine_enter(cpu, "r_jump");
    longjmp(s_escape, 1);
}

#define ALL4(fn) {fn, fn, fn, fn}
const CpuDispatchEntry kTable[] = {
    {0xC06000, ALL4(r_args), 2},   {0xC06100, ALL4(r_long), 0},  {0xC06200, ALL4(r_skip1), 0},
    {0xC06300, ALL4(r_outer), 0},  {0xC06400, ALL4(r_skip3), 0}, {0xC06700, ALL4(r_handoff), 0},
    {0xC06800, ALL4(r_deadline), 0}, {0xC06900, ALL4(r_jump), 0}, {0xC06A00, ALL4(r_nested_stp), 0},
};

class BridgeTest : public machinetest::MachineTest {
protected:
    void SetUp() override
    {
        (void)s_env_ready;
        machinetest::HeaderFields fields;
        fields.mapMode = 0x21;
        fields.cartType = 0x02;
        fields.ramSizeByte = 0x01;
        std::vector<uint8_t> image = machinetest::make_image(0x20000, 0xFFC0, fields);
        for (const Code &c : kProgram)
            std::memcpy(&image[c.addr], c.bytes.data(), c.bytes.size());
        bring_up(image);
        WatchdogFrameStart();
        interp_bridge_reset_run_state();
        interp_bridge_set_master_deadline(0);
        cpu_select_program(kTable, sizeof(kTable) / sizeof(kTable[0]), nullptr, 0);
        machinetest::enter_native_at_c0_with_return_frame();
        std::memset(s_seen_hrv, 0, sizeof(s_seen_hrv));
        interp_bridge_lle_took_wai();
        interp_bridge_lle_took_quiescent();
        interp_bridge_lle_took_stop();
    }

    void TearDown() override
    {
        cpu_select_program(nullptr, 0, nullptr, 0);
        MachineTest::TearDown();
    }

    // The newest resume event.
    InterpResumeEvent last_resume()
    {
        InterpResumeEvent e{};
        interp_bridge_resume_get(interp_bridge_resume_total() - 1, &e);
        return e;
    }
};

TEST_F(BridgeTest, PlainRunEndsAtTheFirstReturnAboveTheExitS)
{
    uint32_t ret_pc = 0;
    int32_t r = interp_bridge_run_ex2(&g_cpu, 0xC01000, 0x1FF0, nullptr, &ret_pc, 0, 0, 0, 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(ret_pc, 0xC01234u);
    EXPECT_EQ(g_cpu.S, 0x1FF2);
    EXPECT_EQ(interp_bridge_depth(), 0);
    EXPECT_EQ(g_tirvo_stack_top, 0);
    EXPECT_EQ(g_interp_wlog_pc24, 0u);
}

TEST_F(BridgeTest, WaiStopsOnlySchedulerRuns)
{
    uint64_t steps = g_interp_bridge_steps;
    EXPECT_EQ(interp_bridge_run(&g_cpu, 0xC02000), 1);
    EXPECT_EQ(g_interp_bridge_steps - steps, 2u);  // WAI went on to the RTS
    EXPECT_EQ(interp_bridge_lle_took_wai(), 0);

    g_cpu.S = 0x1FF0;
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC02000), 1);
    EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC02001u);
    EXPECT_EQ(interp_bridge_lle_took_wai(), 1);
    EXPECT_EQ(interp_bridge_lle_took_wai(), 0);
    InterpResumeEvent e = last_resume();
    EXPECT_STREQ(interp_bridge_resume_site_name(e.site), "wai");
    EXPECT_EQ(e.new_pc, 0xC02001u);
    EXPECT_EQ(interp_bridge_in_lle_scheduler(), 0);
}

// The core's stopped state ends the run on the spot and reaches the caller, whatever the mode; a STP in
// a run nested under a bounce ends the bouncing run as well, before the instruction after the call.
TEST_F(BridgeTest, StpEndsTheRunAtOnceAndIsReportedOnce)
{
    uint64_t steps = g_interp_bridge_steps;
    EXPECT_EQ(interp_bridge_run(&g_cpu, 0xC0F000), 1);
    EXPECT_EQ(g_interp_bridge_steps - steps, 1u);
    EXPECT_EQ(interp_bridge_lle_took_stop(), 1);
    EXPECT_EQ(interp_bridge_lle_took_stop(), 0);

    g_cpu.S = 0x1FF0;
    steps = g_interp_bridge_steps;
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC0F000), 1);
    EXPECT_EQ(g_interp_bridge_steps - steps, 1u);
    EXPECT_EQ(interp_bridge_lle_took_stop(), 1);
    EXPECT_EQ(interp_bridge_lle_took_wai(), 0);
    EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC0F001u);
    InterpResumeEvent e = last_resume();
    EXPECT_STREQ(interp_bridge_resume_site_name(e.site), "stop");

    g_cpu.S = 0x1FF0;
    s_nested_result = -1;
    g_ram[0x0210] = 0;
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC0F100), 1);
    EXPECT_EQ(s_nested_result, 1);
    EXPECT_EQ(g_ram[0x0210], 0) << "the instruction after the call ran";
    EXPECT_EQ(interp_bridge_lle_took_stop(), 1);
    EXPECT_EQ(interp_bridge_lle_took_wai(), 0);
    EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC0F103u);
    EXPECT_EQ(interp_bridge_depth(), 0);
    EXPECT_EQ(g_tirvo_stack_top, 0);

    // An unread stop does not outlive a reset of the run state.
    EXPECT_EQ(interp_bridge_run(&g_cpu, 0xC0F000), 1);
    interp_bridge_reset_run_state();
    EXPECT_EQ(interp_bridge_lle_took_stop(), 0);
}

TEST_F(BridgeTest, StepCapAbandonsAPlainRunAfterExactly1000Steps)
{
    uint64_t steps = g_interp_bridge_steps;
    EXPECT_EQ(interp_bridge_run(&g_cpu, 0xC03000), 0);
    EXPECT_EQ(g_interp_bridge_steps - steps, 1000u);
    InterpResumeEvent e = last_resume();
    EXPECT_STREQ(interp_bridge_resume_site_name(e.site), "step_cap");
    EXPECT_STREQ(interp_bridge_resume_kind_name(e.kind), "set");
    EXPECT_EQ(e.new_pc, 0xC03000u);
    EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC03000u);
}

TEST_F(BridgeTest, ProgressRestartsTheStepCountOfAnUntilQuiescentRun)
{
    uint64_t steps = g_interp_bridge_steps;
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC04000), 1);
    EXPECT_GT(g_interp_bridge_steps - steps, 9000u);
    EXPECT_EQ(interp_bridge_lle_took_wai(), 1);
    EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC04014u);
    EXPECT_EQ(g_ram[0x0200], 0);
}

TEST_F(BridgeTest, BounceSkipsInlineArgumentsAndPassesFrameSizes)
{
    uint64_t bounces = g_interp_bridge_bounces;
    uint32_t ret_pc = 0;
    int32_t r = interp_bridge_run_ex2(&g_cpu, 0xC05000, 0x1FF0, nullptr, &ret_pc, 0, 0, 0, 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(ret_pc, 0xC01234u);  // reached the RTS after the JSL: the inline bytes were skipped
    EXPECT_EQ(s_seen_hrv[0], 2);
    EXPECT_EQ(s_seen_hrv[1], 3);
    EXPECT_EQ(g_interp_bridge_bounces - bounces, 2u);
    EXPECT_EQ(g_interp_apu_driving, 0);
    EXPECT_EQ(g_tirvo_stack_top, 0);
}

TEST_F(BridgeTest, ExcludedTargetsAreInterpreted)
{
    const uint32_t excluded[] = {0x40C06100};  // compared on 23 bits
    interp_bridge_set_lle_bounce_exclusions(excluded, 1);
    uint64_t bounces = g_interp_bridge_bounces;
    uint32_t ret_pc = 0;
    EXPECT_EQ(interp_bridge_run_ex2(&g_cpu, 0xC05000, 0x1FF0, nullptr, &ret_pc, 0, 0, 0, 0), 1);
    interp_bridge_set_lle_bounce_exclusions(nullptr, 0);
    EXPECT_EQ(ret_pc, 0xC01234u);
    EXPECT_EQ(g_interp_bridge_bounces - bounces, 1u);  // only the JSR bounced; the JSL ran the RTL
    EXPECT_EQ(s_seen_hrv[0], 2);
    EXPECT_EQ(s_seen_hrv[1], 0);
}

TEST_F(BridgeTest, SkipResultsEndTheRunAndGrowWithDepth)
{
    // Depth 1: a routine that returned past the run's own frame ends it with 1.
    EXPECT_EQ(interp_bridge_run_ex2(&g_cpu, 0xC05100, 0x1FF0, nullptr, nullptr, 0, 0, 0, 0), 1);
    EXPECT_EQ(g_cpu.S, 0x1FF2);

    // Depth 2: skip 3 from a run nested in a bounce gives 3 + 2.
    g_cpu.S = 0x1FF0;
    s_nested_result = -1;
    EXPECT_EQ(interp_bridge_run_ex2(&g_cpu, 0xC07000, 0x1FF0, nullptr, nullptr, 0, 0, 0, 0), 1);
    EXPECT_EQ(s_nested_result, 5);
    EXPECT_EQ(interp_bridge_depth(), 0);
}

TEST_F(BridgeTest, YieldChainHandsOffAndTheOwnerConsumesTheUnwind)
{
    g_ram[0x0300] = 0;  // the flag value that releases the yield loop
    uint64_t first_event = interp_bridge_resume_total();
    s_tier_result = 0;
    int32_t r = interp_bridge_run_loop(&g_cpu, 0xC09000, 0xC09100, 0x0300, 0);
    EXPECT_EQ(r, 1);
    // The nested plain run stopped normally (1) with an unwind armed: the tier entry reports the yield.
    EXPECT_EQ(s_tier_result, kInterpYieldUnwind);
    EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC09100u);
    EXPECT_EQ(interp_bridge_state().unwind.active, 0);

    const char *want[][2] = {{"nested_handoff", "unwind_arm"}, {"yield_unwind", "unwind_consume"},
                             {"yield_flag", "set"}};
    ASSERT_EQ(interp_bridge_resume_total() - first_event, 3u);
    for (uint64_t k = 0; k < 3; k++) {
        InterpResumeEvent e{};
        ASSERT_EQ(interp_bridge_resume_get(first_event + k, &e), 1);
        EXPECT_STREQ(interp_bridge_resume_site_name(e.site), want[k][0]) << k;
        EXPECT_STREQ(interp_bridge_resume_kind_name(e.kind), want[k][1]) << k;
        EXPECT_EQ(e.new_pc, 0xC09100u) << k;
    }
}

TEST_F(BridgeTest, TierRunCallRestoresTheFrameOfAnAbandonedRun)
{
    g_cpu.S = 0x1FE0;
    EXPECT_EQ(interp_tier_run_call(&g_cpu, 0xC03000, 0xC08888), 0u);
    EXPECT_EQ(g_cpu.S, 0x1FE2);
    EXPECT_EQ(interp_bridge_depth(), 0);
}

TEST_F(BridgeTest, TierEntriesConvertRunResults)
{
    // A run that returns normally to exactly exit S + frame size: 0; abandoned: the balanced restore.
    g_cpu.S = 0x1FEE;  // the frame of a JSR at $1FEF/$1FF0 is already pushed; RTS at $C0:1010 pops it
    g_ram[0x1FEF] = 0x00;
    g_ram[0x1FF0] = 0x20;
    EXPECT_EQ(interp_tier_dispatch_balanced(&g_cpu, 0xC01010, 0xC0ABCD, 0x1FEE, 2, 0), 0u);
    EXPECT_EQ(g_cpu.S, 0x1FF0);

    g_cpu.S = 0x1FE0;
    EXPECT_EQ(interp_tier_dispatch_balanced(&g_cpu, 0xC03000, 0xC0ABCD, 0x1FD0, 3, 0), 0u);
    EXPECT_EQ(g_cpu.S, 0x1FD3);

    g_cpu.S = 0x1FE0;
    EXPECT_EQ(interp_tier_dispatch_popped_return(&g_cpu, 0xC03000, 0xC0ABCD, 0x1F00), 0u);
    EXPECT_EQ(g_cpu.S, 0x1F00);

    EXPECT_GE(interp_tier_hit_count(), 3u);
}

TEST_F(BridgeTest, ExitPcStopsBeforeTheInstructionAndTheChargeRuleHolds)
{
    snes_refresh_state_set(0, g_cpu.master_cycles);
    uint64_t master = g_cpu.master_cycles, cycles = g_cpu.cpu_cycles;
    const uint32_t exits[] = {0xC0A001};
    EXPECT_EQ(interp_bridge_resume_task(&g_cpu, 0xC0A000, g_cpu.S, exits, 1), 1);
    // NOP: 2 cycles, one bus access (the opcode fetch, 8 clocks from slow ROM) + 6 for the internal cycle.
    EXPECT_EQ(g_cpu.cpu_cycles - cycles, 2u);
    EXPECT_EQ(g_cpu.master_cycles - master, 14u);
    EXPECT_EQ(g_cpu.S, 0x1FF0);  // the BRK at the exit PC did not run
    EXPECT_EQ(g_snes->masterClock, g_cpu.master_cycles);
}

void redirect_hook(CpuState *, uint32_t) { interp_bridge_pre_opcode_redirect(0xC0B010); }

TEST_F(BridgeTest, PreOpcodeRedirectSkipsTheInstruction)
{
    EXPECT_EQ(interp_bridge_add_pre_opcode_hook(0xC0B000, nullptr), 0);
    EXPECT_EQ(interp_bridge_add_pre_opcode_hook(0xC0B000, redirect_hook), 1);
    EXPECT_EQ(interp_bridge_add_pre_opcode_hook(0xC0B000, redirect_hook), 1);
    uint64_t steps = g_interp_bridge_steps;
    uint32_t ret_pc = 0;
    EXPECT_EQ(interp_bridge_run_ex2(&g_cpu, 0xC0B000, 0x1FF0, nullptr, &ret_pc, 0, 0, 0, 0), 1);
    EXPECT_EQ(ret_pc, 0xC01234u);
    EXPECT_EQ(g_interp_bridge_steps - steps, 1u);  // only the RTS executed
    interp_bridge_set_pre_opcode_hook(0, nullptr);
}

TEST_F(BridgeTest, RepeatedEdgeIsOneRingEntry)
{
    uint64_t before = interp_bridge_edge_total();
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC0C000), 1);
    int found = 0;
    for (uint64_t seq = before; seq < interp_bridge_edge_total(); seq++) {
        InterpEdge e{};
        ASSERT_EQ(interp_bridge_edge_get(seq, &e), 1);
        if (e.from == 0xC0C009 && e.to == 0xC0C005) {
            found++;
            EXPECT_EQ(e.count, 1000u);
            EXPECT_STREQ(interp_bridge_edge_kind_name(e.kind), "branch");
            EXPECT_EQ(e.opcode, 0xD0);
        }
    }
    EXPECT_EQ(found, 1);
}

// Only a top-level interrupt run is abandoned at the master deadline (result 0, resume address kept);
// a plain run and an interrupt run without a deadline go on to the step cap.
TEST_F(BridgeTest, DeadlineAbandonsATopLevelInterruptRun)
{
    struct Case {
        int32_t interrupt;
        bool armed;
        bool cut;
    } cases[] = {{1, true, true}, {1, false, false}, {0, true, false}};
    testing::internal::CaptureStderr();
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "interrupt " << c.interrupt << " armed " << c.armed);
        interp_bridge_set_lle_resume_pc(0xC0ABCD);
        uint64_t deadline = g_cpu.master_cycles + 1000;
        interp_bridge_set_master_deadline(c.armed ? deadline : 0);
        uint64_t steps = g_interp_bridge_steps;
        EXPECT_EQ(interp_bridge_run_ex2(&g_cpu, 0xC03000, g_cpu.S, nullptr, nullptr, 0, 0, 0, c.interrupt), 0);
        interp_bridge_set_master_deadline(0);
        if (c.cut) {
            EXPECT_LT(g_interp_bridge_steps - steps, 100u);
            EXPECT_GE(g_cpu.master_cycles, deadline);
            EXPECT_LT(g_cpu.master_cycles, deadline + 40);
            EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC0ABCDu);
        } else {
            EXPECT_EQ(g_interp_bridge_steps - steps, 1000u);
        }
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(BridgeTest, DeadlineEndsAnUntilQuiescentRun)
{
    // The loop there changes nothing: the spin detector, off here, would end the run before the deadline.
    interp_idle_set_spin_detector(false);
    uint64_t deadline = g_cpu.master_cycles + 100;
    interp_bridge_set_master_deadline(deadline);
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC03000), 1);
    InterpResumeEvent e = last_resume();
    EXPECT_STREQ(interp_bridge_resume_site_name(e.site), "deadline");
    EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC03000u);
    EXPECT_GE(g_cpu.master_cycles, deadline);
    EXPECT_LT(g_cpu.master_cycles, deadline + 40);  // stopped at the first step past it
    // Outside a scheduler run a passed deadline never fires.
    EXPECT_EQ(interp_bridge_lle_master_deadline_reached(&g_cpu), 0);
    interp_bridge_set_master_deadline(0);
    interp_idle_reset_verdicts();
}

TEST_F(BridgeTest, DeadlineUnwindMovesTheResumePc)
{
    // Reached while the JSR executes: the routine's deadline test fires and yields.
    interp_bridge_set_master_deadline(g_cpu.master_cycles + 1);
    uint64_t first_event = interp_bridge_resume_total();
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC0D000), 1);
    interp_bridge_set_master_deadline(0);
    EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC0D100u);
    EXPECT_EQ(interp_bridge_state().unwind.active, 0);
    ASSERT_EQ(interp_bridge_resume_total() - first_event, 2u);
    InterpResumeEvent arm{}, consume{};
    interp_bridge_resume_get(first_event, &arm);
    interp_bridge_resume_get(first_event + 1, &consume);
    EXPECT_STREQ(interp_bridge_resume_site_name(arm.site), "yield_primitive");
    EXPECT_STREQ(interp_bridge_resume_kind_name(arm.kind), "unwind_arm");
    EXPECT_STREQ(interp_bridge_resume_site_name(consume.site), "deadline_unwind");
    EXPECT_EQ(consume.new_pc, 0xC0D100u);
    EXPECT_EQ(g_tirvo_stack_top, 0);
}

TEST_F(BridgeTest, InterruptRunEndsAtRti)
{
    g_cpu.S = 0x1FEC;
    const uint8_t frame[] = {0x30, 0x34, 0x12, 0xC0};  // P, PC low, PC high, PB
    std::memcpy(&g_ram[0x1FED], frame, sizeof(frame));
    EXPECT_EQ(interp_bridge_run_interrupt(&g_cpu, 0xC0E000), 1);
    EXPECT_EQ(g_cpu.S, 0x1FF0);
    EXPECT_EQ(g_cpu.PB, 0xC0);
}

TEST_F(BridgeTest, RunStateResetAfterANonLocalExit)
{
    if (setjmp(s_escape) == 0) {
        interp_bridge_run(&g_cpu, 0xC0D200);
        FAIL() << "the routine did not jump out";
    }
    // Every run and bounce was abandoned without restoring what it saved.
    EXPECT_EQ(interp_bridge_depth(), 1);
    EXPECT_EQ(interp_bridge_has_direct_paired_bounce(), 1);
    WatchdogFrameStart();
    interp_bridge_reset_run_state();
    EXPECT_EQ(interp_bridge_depth(), 0);
    EXPECT_EQ(interp_bridge_has_direct_paired_bounce(), 0);
    EXPECT_EQ(interp_bridge_in_lle_scheduler(), 0);
    EXPECT_EQ(g_interp_apu_driving, 0);
    EXPECT_EQ(g_interp_wlog_pc24, 0u);
    EXPECT_EQ(interp_bridge_state().run.owner_exit_valid, 0);
    g_cpu.S = 0x1FF0;
    uint32_t ret_pc = 0;
    EXPECT_EQ(interp_bridge_run_ex2(&g_cpu, 0xC01000, 0x1FF0, nullptr, &ret_pc, 0, 0, 0, 0), 1);
    EXPECT_EQ(ret_pc, 0xC01234u);
}

TEST(BridgeRings, AccessorsBoundEveryRead)
{
    for (int k = 0; k < 1100; k++)
        interp_bridge_set_lle_resume_pc(0x800000u + (uint32_t)k);
    uint64_t total = interp_bridge_resume_total();
    InterpResumeEvent e{};
    EXPECT_EQ(interp_bridge_resume_get(total - 1025, &e), 0);
    EXPECT_EQ(interp_bridge_resume_get(total - 1024, &e), 1);
    EXPECT_EQ(e.new_pc, 0x800000u + 1100 - 1024);
    EXPECT_EQ(interp_bridge_resume_get(total, &e), 0);
    EXPECT_EQ(interp_bridge_resume_get(total - 1, nullptr), 0);
    EXPECT_STREQ(interp_bridge_resume_site_name(16), "stop");
    EXPECT_STREQ(interp_bridge_resume_site_name(17), "?");
    EXPECT_STREQ(interp_bridge_resume_kind_name(-1), "?");
    EXPECT_STREQ(interp_bridge_edge_kind_name(0), "?");
    EXPECT_STREQ(interp_bridge_edge_kind_name(8), "entry");
    InterpEdge edge{};
    EXPECT_EQ(interp_bridge_edge_get(interp_bridge_edge_total(), &edge), 0);
}

TEST(BridgeRbState, BlockLayoutAndRoundTrip)
{
    BridgeState &b = interp_bridge_state();
    interp_bridge_reset_dynamic_cache();
    b.bus.apu_pending_master = 0x1122334455667788ull;
    g_interp_bridge_write_epoch = 0x0102030405060708ull;
    b.bus.continuous_read_epoch = 0x11;
    b.bus.dynamic_progress_epoch = 0x22;
    b.bus.master = 0x33;
    b.bus.cycles = 0x44;
    b.bus.timing_active = 0;
    interp_bridge_set_lle_resume_pc(0xC01234);
    b.run.wai_yield = 1;
    interp_bridge_set_master_deadline(0xABCDEF);
    b.bus.dynamic_values[5] = {0x004212, 0x81, 1, {0, 0}};

    uint8_t block[kInterpBridgeRbStateSize + 8];
    std::memset(block, 0xEE, sizeof(block));
    interp_bridge_rb_state_save(block);
    EXPECT_EQ(interp_bridge_rb_state_size(), 584u);
    EXPECT_EQ(std::memcmp(block, "SRBI", 4), 0);
    EXPECT_EQ(block[584], 0xEE);  // nothing past the block
    auto u64 = [&](size_t at) { uint64_t v; std::memcpy(&v, block + at, 8); return v; };
    auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, block + at, 4); return v; };
    EXPECT_EQ(u32(4), 0u);
    EXPECT_EQ(u64(8), 0x1122334455667788ull);
    EXPECT_EQ(u64(16), 0x0102030405060708ull);
    EXPECT_EQ(u64(24), 0x11u);
    EXPECT_EQ(u64(32), 0x22u);
    EXPECT_EQ(u64(40), 0x33u);
    EXPECT_EQ(u32(48), 0x44u);
    EXPECT_EQ(u32(52), 0u);
    EXPECT_EQ(u32(56), 0xC01234u);
    EXPECT_EQ(u32(60), 1u);
    EXPECT_EQ(u64(64), 0xABCDEFu);
    EXPECT_EQ(u32(72 + 5 * 8), 0x004212u);
    EXPECT_EQ(block[72 + 5 * 8 + 4], 0x81);
    EXPECT_EQ(block[72 + 5 * 8 + 5], 1);
    EXPECT_EQ(block[72 + 5 * 8 + 6], 0);
    EXPECT_EQ(u32(72 + 6 * 8), 0u);

    // Another magic changes nothing.
    uint8_t wrong[kInterpBridgeRbStateSize];
    std::memcpy(wrong, block, sizeof(wrong));
    wrong[3] = 'X';
    std::memset(wrong + 8, 0, 8);
    uint64_t events = interp_bridge_resume_total();
    interp_bridge_rb_state_load(wrong);
    interp_bridge_rb_state_load(nullptr);
    EXPECT_EQ(b.bus.apu_pending_master, 0x1122334455667788ull);
    EXPECT_EQ(interp_bridge_resume_total(), events);

    // Change everything, load the block back: one "rollback"/"restore" event for the resume PC.
    interp_bridge_reset_dynamic_cache();
    b.bus.apu_pending_master = 0;
    interp_bridge_set_lle_resume_pc(0xC05555);
    b.run.wai_yield = 0;
    interp_bridge_set_master_deadline(0);
    events = interp_bridge_resume_total();
    interp_bridge_rb_state_load(block);
    ASSERT_EQ(interp_bridge_resume_total(), events + 1);
    InterpResumeEvent e{};
    ASSERT_EQ(interp_bridge_resume_get(events, &e), 1);
    EXPECT_STREQ(interp_bridge_resume_site_name(e.site), "rollback");
    EXPECT_STREQ(interp_bridge_resume_kind_name(e.kind), "restore");
    EXPECT_EQ(e.old_pc, 0xC05555u);
    EXPECT_EQ(e.new_pc, 0xC01234u);
    uint8_t again[kInterpBridgeRbStateSize];
    interp_bridge_rb_state_save(again);
    EXPECT_EQ(std::memcmp(again, block, kInterpBridgeRbStateSize), 0);
    b.bus.apu_pending_master = 0;
    interp_bridge_set_master_deadline(0);
    b.run.wai_yield = 0;
}

}  // namespace
