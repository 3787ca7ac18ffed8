// The execution hooks called directly: anchors at interval 1, the breakpoint compare on 24-bit PCs and
// the park at a breakpoint on another thread, the cycle anchors, the return-decision trace's window,
// decisions and freeze, the call trace's caller names and the profile latch's order of ties.
#include "debug_server_fixture.h"

#include "console/snes.h"
#include "diagnostics/cpu_trace.h"
#include "diagnostics/exec_trace.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "runtime/program_module.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

// Each test starts with the execution records reset, the boundary trace unfrozen and the frame
// counter at 3. TearDown also pops any call-stack frames a test pushed.
class ExecTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        exec_trace_reset_for_test();
        cpu_trace_set_boundary_frozen(false);
        // A nonzero frame makes the anchors' copy of the frame counter visible.
        snes_frame_counter = 3;
    }
    void TearDown() override
    {
        exec_trace_reset_for_test();
        cpu_trace_set_boundary_frozen(false);
        while (g_tirvo_stack_top > 0)
            TirvoStackPop();
        snes_frame_counter = 0;
    }
};

TEST_F(ExecTraceTest, AnchorsAtIntervalOneHoldTheLastBlocksEntryStates)
{
    ASSERT_TRUE(exec_anchor_enable(0)) << "interval 0 is taken as 1";
    EXPECT_EQ(g_anchor.interval, 1u);
    // The block counter advances on each entry, so the first anchor's block_index is one past its
    // current value.
    uint64_t first = g_block_counter + 1;
    for (int i = 0; i < 70; i++) {
        g_ram[0x100] = (uint8_t)i;
        debug_on_block_enter(0xC00000 + (uint32_t)i, 0, 0, 0);
        // This write comes after the hook, so the anchor must still show i, not 0xEE. That shows
        // the anchor copies work RAM at block entry.
        g_ram[0x100] = 0xEE;  // the block's own write comes after its anchor
    }
    // Seventy entries overrun the ring. count stops at the slot count while write_index keeps
    // counting to 70, and entry i sits in slot i % kAnchorSlots.
    EXPECT_EQ(g_anchor.count, (uint32_t)kAnchorSlots);
    EXPECT_EQ(g_anchor.write_index, 70u);
    for (uint32_t k = 0; k < kAnchorSlots; k++) {
        uint32_t i = 70 - kAnchorSlots + k;  // the oldest held anchor first
        const WramAnchor *a = exec_anchor_slot(i % kAnchorSlots);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->block_index, first + i);
        EXPECT_EQ(a->wram[0x100], (uint8_t)i);
        EXPECT_EQ(a->frame, 3u);
    }
    exec_anchor_disable();
}

TEST_F(ExecTraceTest, BlockTraceRangesAndTheCycleEstimate)
{
    ASSERT_TRUE(exec_block_trace_arm());
    uint64_t estimate = g_main_cpu_cycles_estimate;
    // No ranges are set yet, so this entry is recorded; it becomes the first held entry with y 3.
    debug_on_block_enter(0x008000, 1, 2, 3);
    g_block_trace.lo[0] = 0xC00000;
    g_block_trace.hi[0] = 0xC0FFFF;
    g_block_trace.nranges = 1;
    // 0x008000 is outside the C0 range and is not recorded, but it still counts as a block. That
    // is why the next held entry's index is two past the first.
    debug_on_block_enter(0x008000, 0, 0, 0);
    // hi is inclusive: 0xC0FFFF itself is recorded.
    debug_on_block_enter(0xC0FFFF, 0, 0, 0);
    // Each of the three entries adds 24 to the cycle estimate, recorded or not.
    EXPECT_EQ(g_main_cpu_cycles_estimate, estimate + 3 * 24);
    EXPECT_EQ(exec_current_block_pc(), 0xC0FFFFu);
    ASSERT_EQ(g_block_trace.held, 2);
    EXPECT_EQ(exec_block_trace_at(0)->pc, 0x008000u);
    EXPECT_EQ(exec_block_trace_at(0)->y, 3u);
    EXPECT_EQ(exec_block_trace_at(1)->pc, 0xC0FFFFu);
    EXPECT_EQ(exec_block_trace_at(1)->block_index, exec_block_trace_at(0)->block_index + 2);
}

TEST_F(ExecTraceTest, BreakpointAboveTwentyFourBitsNeverHits)
{
    // Entered PCs are 24-bit, so a breakpoint with bit 24 set never equals one. Both calls pass
    // 0xC01234, and nothing pauses or parks.
    g_break.pcs[0] = 0x1C01234;
    g_break.count = 1;
    g_break.armed = 1;
    debug_on_block_enter(0xC01234, 0, 0, 0);
    debug_on_block_enter(0x1C01234 & 0xFFFFFF, 0, 0, 0);
    EXPECT_EQ(g_dbg_run.paused, 0);
    EXPECT_EQ(g_break.parked_pc, 0u);
}

TEST_F(ExecTraceTest, BothCycleAnchorsAtOnePcGiveAZeroRegion)
{
    CpuState cpu = {};
    g_cyc_anchor.pc[0] = 0xC00100;
    g_cyc_anchor.pc[1] = 0xC00100;
    cpu.cpu_cycles = 500;
    // A pass over an unwatched PC only goes into the cycle ring, slot 0 here with 500 cycles.
    debug_server_on_trace_block(&cpu, 0xC00200);
    cpu.cpu_cycles = 900;
    // With both anchors on one PC, the first pass hits both and latches 900 into each. The pass at
    // 1500 changes neither, and the ring counts all three passes.
    debug_server_on_trace_block(&cpu, 0xC00100);
    cpu.cpu_cycles = 1500;
    debug_server_on_trace_block(&cpu, 0xC00100);
    EXPECT_EQ(g_cyc_anchor.hit[0], 1);
    EXPECT_EQ(g_cyc_anchor.hit[1], 1);
    EXPECT_EQ(g_cyc_anchor.latch[0], 900u);
    EXPECT_EQ(g_cyc_anchor.latch[1], 900u) << "fixed once the second anchor is hit";
    EXPECT_EQ(exec_cyc_ring_index(), 3u);
    uint32_t pc = 0;
    uint64_t cycles = 0;
    exec_cyc_ring_slot(0, &pc, &cycles);
    EXPECT_EQ(pc, 0xC00200u);
    EXPECT_EQ(cycles, 500u);

    // Distinct anchors: the region runs from the last pass over the first PC to the second PC.
    exec_cyc_anchor_reset();
    g_cyc_anchor.pc[0] = 0xC00100;
    g_cyc_anchor.pc[1] = 0xC00300;
    // The first anchor keeps following passes until the second is hit: 10 and then 40 latch, 100
    // ends the region, and the passes at 200 and 300 move nothing.
    const uint64_t passes[][2] = {{0xC00100, 10}, {0xC00100, 40}, {0xC00300, 100}, {0xC00100, 200}, {0xC00300, 300}};
    for (const auto &p : passes) {
        cpu.cpu_cycles = p[1];
        debug_server_on_trace_block(&cpu, (uint32_t)p[0]);
    }
    EXPECT_EQ(g_cyc_anchor.latch[0], 40u);
    EXPECT_EQ(g_cyc_anchor.latch[1], 100u);
}

uint32_t fake_routine(CpuState *)
{
    return 0;
}

TEST_F(ExecTraceTest, ReturnDecisionsInsideTheWindowAndTheFreezeAtAnAncestorSkip)
{
    // One dispatch row makes 0xC00500 a translated target, while 0xC00600 has none.
    static const CpuDispatchEntry kRows[] = {
        {0xC00500, {fake_routine, fake_routine, fake_routine, fake_routine}, 0},
    };
    cpu_select_program(kRows, 1, nullptr, 0);
    CpuState cpu = {};
    cpu.m = cpu.x = 1;
    cpu.S = 0x1F0;
    ASSERT_TRUE(cpu_dispatch_has_entry(&cpu, 0xC00500));

    // Only sources inside C00000..C0FFFF are recorded, so the first case at 0xC10010 adds nothing.
    exec_rts_trace_set_window(0xC00000, 0xC0FFFF);
    struct Case {
        const char *what;
        uint32_t source;
        uint16_t entry_s, ret_s;
        uint32_t popped;
        uint8_t hrv;
        int decision;  // -1: not recorded
    };
    // Balanced means the entry S equals the return S.
    const Case cases[] = {
        {"outside the window", 0xC10010, 0x1F0, 0x1F0, 0xC00500, 2, -1},
        {"hrv 2, balanced, translated target", 0xC00010, 0x1F0, 0x1F0, 0xC00500, 2, kRtsHostReturn},
        {"unbalanced, translated target", 0xC00020, 0x1F0, 0x1E0, 0xC00500, 2, kRtsDispatch},
        {"hrv 0, balanced, no target", 0xC00030, 0x1F0, 0x1F0, 0xC00600, 0, kRtsMissUnwind},
        {"unbalanced, no target, no ancestor", 0xC00040, 0x1F0, 0x1C0, 0xC00600, 2, kRtsMissUnwind},
    };
    uint32_t expected_held = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dbg_rts_trace(&cpu, c.source, c.entry_s, c.ret_s, c.popped, c.hrv);
        if (c.decision < 0) {
            EXPECT_EQ(g_rts_trace.held, expected_held);
            continue;
        }
        ASSERT_EQ(g_rts_trace.held, ++expected_held);
        const RtsTraceEntry *e = exec_rts_trace_at(expected_held - 1);
        EXPECT_EQ(e->source, c.source);
        EXPECT_EQ(e->decision, c.decision);
        // found is 1 only for a popped PC with a dispatch row.
        EXPECT_EQ(e->found, c.popped == 0xC00500 ? 1 : 0);
    }
    // None of these decisions freezes the boundary trace.
    EXPECT_FALSE(cpu_trace_boundary_frozen());

    // Three frames on the call stack; a return whose S is the outermost frame's entry S skips to it.
    static const char kA[] = "outer", kB[] = "middle", kC[] = "inner";
    const uint16_t entry[] = {0x1F0, 0x1E0, 0x1D0};
    const char *names[] = {kA, kB, kC};
    for (int i = 0; i < 3; i++) {
        // S is set before each push so that the frames carry entry S 0x1F0, 0x1E0 and 0x1D0.
        g_cpu.S = entry[i];
        TirvoStackPush(names[i]);
    }
    // The return S 0x1F0 is the outer frame's entry S, and 0xC00600 has no row, so the return is
    // an ancestor skip and the boundary trace freezes.
    dbg_rts_trace(&cpu, 0xC00050, 0x1D0, 0x1F0, 0xC00600, 2);
    ASSERT_EQ(g_rts_trace.held, ++expected_held);
    EXPECT_EQ(exec_rts_trace_at(expected_held - 1)->decision, kRtsAncestorSkip);
    EXPECT_TRUE(cpu_trace_boundary_frozen());
    EXPECT_STREQ(exec_rts_decision_name(kRtsAncestorSkip), "ANCESTOR_SKIP");
    // A decision value outside the known ones is named HOST_RETURN.
    EXPECT_STREQ(exec_rts_decision_name(9), "HOST_RETURN");

    // While frozen, neither the return trace nor the OAM block trace records anything.
    dbg_rts_trace(&cpu, 0xC00060, 0x1F0, 0x1F0, 0xC00500, 2);
    EXPECT_EQ(g_rts_trace.held, expected_held) << "nothing while frozen";
    exec_oam_block_set_window(0, 0xFFFFFF);
    dbg_oam_block_trace(&cpu, 0xC00060);
    EXPECT_EQ(g_oam_block.held, 0u);
    cpu_trace_set_boundary_frozen(false);
    dbg_rts_trace(&cpu, 0xC00060, 0x1F0, 0x1F0, 0xC00500, 2);
    dbg_oam_block_trace(&cpu, 0xC00060);
    EXPECT_EQ(g_rts_trace.held, expected_held + 1);
    ASSERT_EQ(g_oam_block.held, 1u);
    // The OAM entry names the top frame as func and the frame below it as caller.
    EXPECT_STREQ(exec_oam_block_at(0)->func, "inner");
    EXPECT_STREQ(exec_oam_block_at(0)->caller, "middle");
    snes_program_module_select(nullptr);
}

TEST_F(ExecTraceTest, CallTraceTrackerAndProfileCountByReference)
{
    static const char kMain[] = "bank_C0_0000_M1X1", kLeaf[] = "bank_C0_015B_M1X1";
    g_profile.enabled = 1;
    g_tirvo_stack[0] = kMain;
    g_tirvo_stack[1] = kLeaf;
    g_tirvo_stack_top = 2;
    // At depth 2 each push is recorded with leaf as func, main as caller and depth 2. With top 1,
    // the later push has no frame below it, so its caller is empty.
    debug_server_profile_push(kLeaf);
    debug_server_profile_push(kLeaf);
    g_tirvo_stack_top = 1;
    debug_server_profile_push(kMain);
    g_tirvo_stack_top = 0;
    ASSERT_EQ(g_call_trace.held, 3);
    EXPECT_STREQ(exec_call_trace_at(0)->func, kLeaf);
    EXPECT_STREQ(exec_call_trace_at(0)->caller, kMain);
    EXPECT_EQ(exec_call_trace_at(0)->depth, 2u);
    EXPECT_STREQ(exec_call_trace_at(2)->caller, "");
    // The two distinct names give two tracked functions and two profile counters; the leaf's
    // counter holds its two calls.
    EXPECT_EQ(exec_func_tracker_count(), 2u);
    ASSERT_EQ(g_profile.count, 2u);
    EXPECT_EQ(g_profile.counters[0].calls, 2u);

    // The reset turns the call trace off, but the profile keeps counting, so main's counter
    // reaches 2.
    exec_call_trace_reset();
    debug_server_profile_push(kMain);
    EXPECT_EQ(g_call_trace.held, 0) << "off after a reset";
    EXPECT_EQ(g_profile.counters[1].calls, 2u) << "the profile still counts";
}

TEST_F(ExecTraceTest, ProfileLatchListsTiedTopCountersInTableOrder)
{
    static std::string names[12];
    const uint32_t calls[12] = {5, 9, 1, 9, 7, 2, 9, 3, 8, 4, 6, 1};
    g_profile.enabled = 1;
    for (int i = 0; i < 12; i++) {
        names[i] = "f" + std::to_string(i);
        for (uint32_t k = 0; k < calls[i]; k++)
            debug_server_profile_push(names[i].c_str());
    }
    debug_server_profile_latch(42);
    EXPECT_EQ(g_profile.latch_count, 1u);
    EXPECT_EQ(g_profile.frame_num, 42);
    EXPECT_EQ(g_profile.latched, 1);
    const ProfileLatch &latch = g_profile.latches[0];
    // counted is the number of distinct counters, twelve.
    EXPECT_EQ(latch.counted, 12u);
    ASSERT_EQ(latch.top_count, (uint32_t)kLatchTop);
    // Counts fall, and ties keep table order. The 9s at 1, 3 and 6 come first, then 8, 7, 6, 5, 4,
    // 3 and 2. The two 1s fall off the ten-entry list.
    const int expected[kLatchTop] = {1, 3, 6, 8, 4, 10, 0, 9, 7, 5};
    for (uint32_t k = 0; k < kLatchTop; k++) {
        EXPECT_EQ(latch.top[k].name, names[expected[k]].c_str()) << k;
        EXPECT_EQ(latch.top[k].calls, calls[expected[k]]) << k;
    }
    g_profile.enabled = 0;
    debug_server_profile_latch(43);
    EXPECT_EQ(g_profile.latch_count, 1u) << "no latch while profiling is off";
}

// The park at a breakpoint needs a server that can release it.
class ExecTraceParkTest : public DebugServerTest {
protected:
    void SetUp() override
    {
        DebugServerTest::SetUp();
        exec_trace_reset_for_test();
    }
    void TearDown() override
    {
        exec_trace_reset_for_test();
        // The pause is cleared so that a failed test leaves no pause for the next one.
        g_dbg_run.paused = 0;
        DebugServerTest::TearDown();
    }
};

TEST_F(ExecTraceParkTest, BreakpointHoldsItsThreadUntilAnotherClearsThePause)
{
    g_break.pcs[0] = 0xC00200;
    g_break.count = 1;
    g_break.armed = 1;
    std::atomic<bool> done{false};
    // The first block is no breakpoint; the second parks this thread.
    std::thread guest([&] {
        debug_on_block_enter(0xC00100, 0, 0, 0);
        debug_on_block_enter(0xC00200, 0, 0, 0);
        done = true;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_break.parked_pc.load() != 0xC00200 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(g_break.parked_pc.load(), 0xC00200u);
    EXPECT_EQ(g_dbg_run.paused.load(), 1);
    // After 50 ms the thread has still not finished, which shows the park holds it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done) << "still held";

    // Clearing the pause and waking the park points releases the thread, and parked_pc drops back
    // to 0.
    g_dbg_run.paused = 0;
    dbg_wake_park_points();
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done);
    guest.join();
    EXPECT_EQ(g_break.parked_pc.load(), 0u);

    // A park already asked for between frames is not served inside a block.
    g_dbg_run.paused = 1;
    // The breakpoint is still armed, so a park here would hang the test thread. The test checks
    // that none happens.
    debug_on_block_enter(0xC00200, 0, 0, 0);
    EXPECT_EQ(g_break.parked_pc.load(), 0u);
    g_dbg_run.paused = 0;
}

}  // namespace
