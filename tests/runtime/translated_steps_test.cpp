// The steps translated routines are built from, on a bare CpuState over its own work RAM (no machine):
// block charges with and without FastROM timing, the run-time cycle costs (direct page, page crossing),
// indexed addresses carrying into the next bank, the block move's count and wrap rules, REP/SEP in
// emulation mode, RTI's stack adjustment and width rules, a normal RTS, and what the steps report
// through the trace hook table (and that they run the same with an empty one).
// Single-threaded.
#include "runtime/translated_steps.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/trace_hooks.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "support/test_support.h"

namespace {

class FormSteps : public ::testing::Test {
protected:
    uint8_t ram[0x20000] = {};
    CpuState cpu;
    void SetUp() override
    {
        cpu_state_init(&cpu, ram);
        cpu.e = 0;
        g_memsel = 0;
    }
    void TearDown() override { g_memsel = 0; }
};

// The same 22-cycle block is charged at 6 master cycles per cycle (132) only when g_memsel is 1
// and PB is 0x80 or above; every other case costs 8 per cycle (176), so banks 0x7F and 0x00 stay
// slow even with FastROM on.
TEST_F(FormSteps, BlockChargeFollowsFastRomOnlyInUpperBanks)
{
    struct Case {
        uint8_t memsel;
        uint8_t pb;
        uint64_t master;
    };
    const Case cases[] = {{1, 0xC0, 132}, {1, 0x00, 176}, {0, 0xC0, 176}, {1, 0x80, 132}, {1, 0x7F, 176}};
    for (const Case &c : cases) {
        g_memsel = c.memsel;
        cpu.PB = c.pb;
        cpu.master_cycles = 1000;
        cpu.cpu_cycles = 50;
        uint32_t result = 0;
        // A false return lets the routine go on; the block's start (1000) lands in master_prev and
        // its 22 cycles are added to the 50 already counted, giving 72.
        ASSERT_FALSE(tr_block(&cpu, (uint32_t)c.pb << 16 | 0x1234, 22, &result));
        EXPECT_EQ(cpu.master_cycles, 1000 + c.master) << "memsel " << (int)c.memsel << " PB " << std::hex << (int)c.pb;
        EXPECT_EQ(cpu.master_prev, 1000u);
        EXPECT_EQ(cpu.cpu_cycles, 72u);
    }
}

// A zero low byte of D adds nothing; D = 0x0101 plus 0xFF gives 0x0200 and one cycle of 8 master
// clocks, while master_prev keeps the block's start.
TEST_F(FormSteps, DirectPageCostsOneCycleOnlyWhenDLowIsNotZero)
{
    cpu.PB = 0xC0;
    cpu.D = 0x0100;
    uint64_t cycles = cpu.cpu_cycles;
    EXPECT_EQ(tr_ea_dp(&cpu, 0x10), 0x0110u);
    EXPECT_EQ(cpu.cpu_cycles, cycles);
    cpu.D = 0x0101;
    uint64_t master = cpu.master_cycles, prev = cpu.master_prev;
    EXPECT_EQ(tr_ea_dp(&cpu, 0xFF), 0x0200u);
    EXPECT_EQ(cpu.cpu_cycles, cycles + 1);
    EXPECT_EQ(cpu.master_cycles, master + 8);
    EXPECT_EQ(cpu.master_prev, prev) << "run-time costs leave the block's start alone";
    cpu.D = 0xFFF0;
    // 0xFFF0 + 0x20 = 0x10010, kept to 16 bits as 0x0010.
    EXPECT_EQ(tr_ea_dp(&cpu, 0x20), 0x0010u) << "direct page wraps in bank 0";
}

TEST_F(FormSteps, IndexedReadsPayForPageCrossingAndCarryIntoTheNextBank)
{
    cpu.DB = 0x7E;
    struct Case {
        uint16_t base, index;
        uint32_t ea;
        uint64_t extra;
    };
    // 0x0B53 + 0x00AD = 0x0C00 leaves page 0x0B and costs one cycle, while + 0x00AC = 0x0BFF stays
    // on the page and costs none. 0x0B53 + 0xF4AD and 0xFFFF + 1 both reach 0x10000, carrying DB
    // 0x7E into 0x7F.
    const Case cases[] = {
        {0x0B53, 0x00AD, 0x7E0C00, 1},
        {0x0B53, 0x00AC, 0x7E0BFF, 0},
        {0x0B53, 0xF4AD, 0x7F0000, 1},
        {0xFFFF, 0x0001, 0x7F0000, 1},
    };
    for (const Case &c : cases) {
        cpu.X = c.index;
        uint64_t cycles = cpu.cpu_cycles;
        EXPECT_EQ(tr_ea_abs_x(&cpu, c.base, true), c.ea) << std::hex << c.base << "+" << c.index;
        EXPECT_EQ(cpu.cpu_cycles - cycles, c.extra) << std::hex << c.base << "+" << c.index;
    }
    cpu.X = 0x00AD;
    uint64_t cycles = cpu.cpu_cycles;
    // The false flag marks a write, which pays no page-crossing cycle.
    tr_ea_abs_x(&cpu, 0x0B53, false);
    EXPECT_EQ(cpu.cpu_cycles, cycles) << "writes do not pay the crossing";
    // Long indexed addressing carries too: 0xC0FFFF + 0xAD = 0xC100AC.
    EXPECT_EQ(tr_ea_long_x(&cpu, 0xC0FFFF), 0xC100ACu);
}

TEST_F(FormSteps, BlockMoveWithCountZeroMovesOneByteAndEndsAtFFFF)
{
    cpu.m = 0;
    cpu.x = 0;
    cpu.DB = 0x12;
    cpu.A = 0x0000;
    cpu.X = 0x0100;
    cpu.Y = 0x0200;
    ram[0x0100] = 0x5A;
    ram[0x0101] = 0x6B;
    uint32_t result = 0;
    // The third argument is the destination bank (DB becomes it) and the fourth the source; both
    // are bank 0 here. A count of 0 moves one byte and leaves A at 0xFFFF.
    EXPECT_FALSE(tr_mvn(&cpu, 0x016A, 0x00, 0x00, &result));
    EXPECT_EQ(cpu.A, 0xFFFF);
    EXPECT_EQ(ram[0x0200], 0x5A);
    EXPECT_EQ(ram[0x0201], 0x00) << "exactly one byte";
    EXPECT_EQ(cpu.X, 0x0101);
    EXPECT_EQ(cpu.Y, 0x0201);
    EXPECT_EQ(cpu.DB, 0x00) << "DB becomes the destination bank";
}

TEST_F(FormSteps, BlockMoveWithEightBitIndexesWrapsThemAt256)
{
    cpu.m = 0;
    // With x set, X counts 0xFE, 0xFF, then wraps to 0x00 and ends at 0x01 after three bytes,
    // while Y runs 0x10 to 0x13.
    cpu.x = 1;
    cpu.A = 0x0002;  // three bytes
    cpu.X = 0x00FE;
    cpu.Y = 0x0010;
    ram[0x00FE] = 1;
    ram[0x00FF] = 2;
    ram[0x0000] = 3;
    uint64_t cycles = cpu.cpu_cycles;
    uint32_t result = 0;
    EXPECT_FALSE(tr_mvn(&cpu, 0x016A, 0x00, 0x00, &result));
    EXPECT_EQ(ram[0x0010], 1);
    EXPECT_EQ(ram[0x0011], 2);
    EXPECT_EQ(ram[0x0012], 3);
    EXPECT_EQ(cpu.X, 0x0001);
    EXPECT_EQ(cpu.Y, 0x0013);
    EXPECT_EQ(cpu.cpu_cycles - cycles, 14u) << "7 cycles for each byte after the first";
}

TEST_F(FormSteps, RepAndSepKeepEightBitsInEmulationModeAndClearIndexHighBytes)
{
    cpu.e = 1;
    cpu.m = 1;
    cpu.x = 1;
    // In emulation mode REP 0x31 clears only the carry; m and x stay 1.
    tr_rep(&cpu, 0x31);
    EXPECT_EQ(cpu.m, 1);
    EXPECT_EQ(cpu.x, 1);
    EXPECT_EQ(cpu.c, 0);
    cpu.e = 0;
    tr_rep(&cpu, 0x30);
    EXPECT_EQ(cpu.m, 0);
    EXPECT_EQ(cpu.x, 0);
    EXPECT_EQ(cpu.P & 0x30, 0);
    cpu.X = 0x1234;
    cpu.Y = 0xABCD;
    cpu.A = 0x5678;
    // SEP 0x10 sets x, which cuts X and Y to their low bytes; A keeps all 16 bits.
    tr_sep(&cpu, 0x10);
    EXPECT_EQ(cpu.X, 0x0034);
    EXPECT_EQ(cpu.Y, 0x00CD);
    EXPECT_EQ(cpu.A, 0x5678);
    EXPECT_EQ(cpu.P & 0x30, 0x10);
}

TEST_F(FormSteps, RtiInNativeModeRaisesSByFourAndTakesTheWidthsFromP)
{
    // RTI pulls P from 0x1FF1, then two PC bytes and PB, so S rises by 4 to 0x1FF4. P = 0x31 sets
    // x, so X and Y lose their high bytes, and the guest call stack drops the "handler" entry
    // pushed before.
    cpu.S = 0x1FF0;
    cpu.X = 0x1234;
    cpu.Y = 0x5678;
    ram[0x1FF1] = 0x31;  // P: x and m set, carry set
    TirvoStackPush("handler");
    int32_t depth = g_tirvo_stack_top;
    EXPECT_EQ(tr_rti(&cpu), 0u);
    EXPECT_EQ(cpu.S, 0x1FF4);
    EXPECT_EQ(cpu.P, 0x31);
    EXPECT_EQ(cpu.m, 1);
    EXPECT_EQ(cpu.x, 1);
    EXPECT_EQ(cpu.c, 1);
    EXPECT_EQ(cpu.X, 0x0034);
    EXPECT_EQ(cpu.Y, 0x0078);
    EXPECT_EQ(g_tirvo_stack_top, depth - 1);
    cpu.e = 1;
    // In emulation mode there is no PB byte, so S rises by 3. m and x come back as 1 even though
    // the pulled P is 0x00.
    cpu.S = 0x01F0;
    ram[0x01F1] = 0x00;
    TirvoStackPush("handler");
    tr_rti(&cpu);
    EXPECT_EQ(cpu.S, 0x01F3) << "emulation mode has no bank byte";
    EXPECT_EQ(cpu.m, 1);
    EXPECT_EQ(cpu.x, 1);
}

TEST_F(FormSteps, RtsToTheExpectedReturnPopsTheFrameAndReturnsZero)
{
    cpu.PB = 0xC0;
    cpu.S = 0x1FF0;
    // The three-byte JSR at 0x00AF pushes 0x00B1, and tr_enter expects a return to PB:0x00B2 =
    // 0xC000B2.
    ram[0x1FF0] = 0x00;  // pushed by a JSR at $C0:00AF: return address - 1 = $00B1
    ram[0x1FEF] = 0xB1;
    cpu.S = 0x1FEE;
    cpu.hrv = 2;
    TrFrame frame{};
    uint32_t result = 0;
    int32_t depth = g_tirvo_stack_top;
    // tr_enter records S and hrv at entry, pushes one guest call stack frame, and stores the entry
    // S in g_cpu_entry_s at that frame's depth.
    ASSERT_FALSE(tr_enter(&cpu, "leaf", 0xC0315A, &frame, &result));
    EXPECT_EQ(frame.entry_s, 0x1FEE);
    EXPECT_EQ(frame.entry_hrv, 2);
    EXPECT_EQ(frame.expected_return, 0xC000B2);
    EXPECT_EQ(g_tirvo_stack_top, depth + 1);
    EXPECT_EQ(g_cpu_entry_s[g_tirvo_stack_top - 1], 0x1FEE);
    // The popped address matches expected_return, so tr_rts returns 0, lifts S past the two
    // address bytes to 0x1FF0 and pops the frame.
    EXPECT_EQ(tr_rts(&cpu, &frame, 0xC0319E), 0u);
    EXPECT_EQ(cpu.S, 0x1FF0);
    EXPECT_EQ(g_tirvo_stack_top, depth);
}

// Every report the recording table received, as text, in order.
std::vector<std::string> s_reports;

// The format attribute lets the compiler check each hook's printf arguments.
void report(const char *format, ...) __attribute__((format(printf, 1, 2)));
void report(const char *format, ...)
{
    // vsnprintf cuts any report longer than 119 characters.
    char text[120];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    s_reports.emplace_back(text);
}

// Every hook the steps call gets a lambda that turns its arguments into one report line; the table
// starts zeroed, so any hook not set here stays empty.
TraceHooks recording_step_hooks()
{
    TraceHooks hooks = {};
    hooks.tr_entry = [](CpuState *, uint32_t pc24, const char *name) { report("entry %06X %s", pc24, name); };
    hooks.tr_block = [](CpuState *, uint32_t pc24) { report("block %06X", pc24); };
    hooks.tr_event = [](CpuState *, uint32_t pc24, uint8_t type, uint8_t extra0, uint16_t extra1) {
        report("event %06X t%u %02X %04X", pc24, type, extra0, extra1);
    };
    hooks.tr_stack_op = [](CpuState *, uint32_t pc24, uint8_t op, uint16_t s_before, int8_t s_delta) {
        report("stack %06X op%u S=%04X %+d", pc24, op, s_before, s_delta);
    };
    hooks.tr_db_change = [](CpuState *, uint32_t pc24, uint8_t old_db, uint8_t new_db, uint8_t type) {
        report("db %06X %02X->%02X t%u", pc24, old_db, new_db, type);
    };
    hooks.tr_p_change = [](CpuState *, uint32_t pc24, uint8_t source, uint8_t old_p, uint8_t new_p) {
        report("p %06X s%u %02X->%02X", pc24, source, old_p, new_p);
    };
    hooks.tr_nonlocal_exit = [](uint8_t kind) { report("nonlocal %u", kind); };
    hooks.tr_rts = [](CpuState *, uint32_t source, uint16_t entry_s, uint16_t s_before, uint32_t popped,
                      uint8_t frame_size) {
        report("rts %06X E=%04X S=%04X to %06X h%u", source, entry_s, s_before, popped, frame_size);
    };
    return hooks;
}

class FormStepsReports : public FormSteps {
protected:
    // testsupport::install_layer_tables runs before the base teardown, after this test has swapped
    // the trace hook table.
    void TearDown() override
    {
        testsupport::install_layer_tables();
        FormSteps::TearDown();
    }

    // A leaf called by JSR from $C0:00AF: entry, a block, REP, PHA/PLA, SEP, PHA/PLB, PHP/PLP, TXS, a
    // one-byte MVN and the RTS back to its caller.
    void run_leaf()
    {
        cpu.PB = 0xC0;
        cpu.DB = 0x7E;
        // P = 0x30 with its mirrors means m and x are set, so REP 0x30 below reports 30->00.
        cpu.P = 0x30;
        cpu_p_to_mirrors(&cpu);
        ram[0x1FF0] = 0x00;  // pushed by the JSR: return address - 1 = $00B1
        ram[0x1FEF] = 0xB1;
        cpu.S = 0x1FEE;
        cpu.hrv = 2;
        cpu.A = 0x1234;
        TrFrame frame{};
        uint32_t result = 0;
        ASSERT_FALSE(tr_enter(&cpu, "leaf", 0xC0315A, &frame, &result));
        ASSERT_FALSE(tr_block(&cpu, 0xC0315A, 30, &result));
        // After REP, PHA pushes 16 bits (S -2) and PLA pulls them. After SEP 0x20, PHA pushes only
        // 0x34, and PLB turns it into DB (7E->34). x stays clear throughout, so TXS below takes
        // all 16 bits of X.
        tr_rep(&cpu, 0x30);
        tr_pha(&cpu);
        tr_pla(&cpu);
        tr_sep(&cpu, 0x20);
        tr_pha(&cpu);
        tr_plb(&cpu, 0xC03160);
        tr_php(&cpu);
        tr_plp(&cpu);
        // TXS puts S back at the entry value 0x1FEE, so RTS finds the return address where
        // tr_enter saw it and reports S=1FEE.
        cpu.X = 0x1FEE;
        tr_txs(&cpu);
        cpu.A = 0x0000;
        cpu.X = 0x0100;
        cpu.Y = 0x0200;
        // Moves one byte from 7E:0100 to 00:0200 and leaves DB at 0x00.
        ASSERT_FALSE(tr_mvn(&cpu, 0x3165, 0x00, 0x7E, &result));
        EXPECT_EQ(tr_rts(&cpu, &frame, 0xC0319E), 0u);
    }
};

// Steps called without an address report 000000 as their pc.
TEST_F(FormStepsReports, StepsReportThroughTheTraceHookTableAndRunTheSameWithoutIt)
{
    TraceHooks hooks = recording_step_hooks();
    trace_hooks_install(&hooks);
    s_reports.clear();
    run_leaf();
    const std::vector<std::string> expected = {
        "entry C0315A leaf",
        "block C0315A",
        "p 000000 s0 30->00",
        "stack 000000 op1 S=1FEE -2",
        "stack 000000 op11 S=1FEC +2",
        "p 000000 s1 00->20",
        "stack 000000 op1 S=1FEE -1",
        "stack 000000 op15 S=1FED +1",
        "db C03160 7E->34 t2",
        "stack 000000 op4 S=1FEE -1",
        "event 000000 t5 20 0000",
        "p 000000 s4 20->20",
        "stack 000000 op14 S=1FED +1",
        "event 000000 t4 20 0020",
        "p 000000 s2 20->20",
        "event 000000 t11 1F 1FEE",
        "event 000000 t9 7E 0000",
        "db C03165 34->00 t9",
        "rts C0319E E=1FEE S=1FEE to C000B2 h2",
    };
    EXPECT_EQ(s_reports, expected);
    // The registers, flags, clocks and all RAM are kept so the unheard run can be compared byte
    // for byte.
    CpuState heard = cpu;
    std::vector<uint8_t> ram_heard(ram, ram + sizeof(ram));

    // The same leaf with nobody listening: nothing is reported and the guest ends up the same.
    SetUp();
    std::memset(ram, 0, sizeof(ram));
    // nullptr installs an empty table; the steps must then skip every report.
    trace_hooks_install(nullptr);
    s_reports.clear();
    run_leaf();
    EXPECT_TRUE(s_reports.empty());
    EXPECT_EQ(std::memcmp(&cpu, &heard, sizeof(CpuState)), 0) << "registers, flags and clocks";
    EXPECT_EQ(std::vector<uint8_t>(ram, ram + sizeof(ram)), ram_heard);
}

}  // namespace
