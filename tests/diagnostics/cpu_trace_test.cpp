// The CPU trace rings in-process: sizing from the switches with their allocation lines, the ring window
// after a wrap, the block hook's step order (recording fakes), the frame freeze, stack operations, the
// DB/PB and work-RAM recorders, the boundary audit's pairing and non-local exits, the name hash, the
// text dumps on captured stderr, and the six tripwires as one table of cases.
#include "cpu_trace_fixture.h"

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace cputrace_test;

// Counts every occurrence of piece in text, overlaps included, because each search restarts one
// character past the last hit: "aaa" holds "aa" twice.
size_t count_of(const std::string &text, const std::string &piece)
{
    size_t n = 0;
    // An empty piece matches at every position, so it counts text.size() + 1 and does not stop at
    // zero.
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        n++;
    return n;
}

// ---- sizing ----

TEST(CpuTraceRings, SizingSwitchesGiveAPowerOfTwoInRangeOrTheDefault)
{
    // The fixture already holds the small rings; each switch set below is restored when state goes
    // out of scope.
    CpuTraceState state;
    struct Case {
        const char *value;
        uint64_t capacity;
    };
    // A size of its own is allocated whole; the default size starts at its default-run share until a
    // client arms it.
    const uint64_t run = kCpuTraceRingDefaultRun;
    // "100000" is rounded down to the power of two 65536 and "0x20000" is read as hex (131072).
    // "268435457", one past the upper bound, falls back to the default, as do text and an unset
    // switch. "16777216" is the default size itself, so it also starts at the default-run share
    // rather than being allocated whole.
    const Case cases[] = {
        {"100000", 65536}, {"0x20000", 131072}, {"268435457", run}, {"abc", run}, {nullptr, run}, {"16777216", run},
    };
    for (const Case &c : cases) {
        state.switches.set("CORVANE_CPU_TRACE_RING_ENTRIES", c.value);
        std::string err = init_rings();
        EXPECT_EQ(cpu_trace_capacity(), c.capacity) << (c.value ? c.value : "(unset)");
        // The printed size is capacity * 40 >> 20. For 65536 entries that is 2,621,440 >> 20 = 2
        // MB, and for 131072 it is 5 MB.
        std::string line = "[cpu_trace] ring allocated: " + std::to_string(c.capacity) + " entries (~" +
                           std::to_string(c.capacity * 40 >> 20) + " MB)\n";
        EXPECT_NE(err.find(line), std::string::npos) << err;
        // Each cpu_trace_init starts the new ring at write index 0, whatever the previous ring
        // held.
        EXPECT_EQ(cpu_trace_write_index(), 0u);
    }
    // The other two rings print their own lines, sized the same way.
    state.switches.set("CORVANE_CPU_TRACE_RING_ENTRIES", "65536");
    // 20000 rounds down to 16384 boundary records. "9" is below the range, so the GM14 ring falls
    // back to its default and starts at its default-run share, printed as 32768 entries.
    state.switches.set("CORVANE_BOUNDARY_RING_ENTRIES", "20000");
    state.switches.set("CORVANE_GM14_TRACE_ENTRIES", "9");
    std::string err = init_rings();
    EXPECT_NE(err.find("[boundary_audit] ring allocated: 16384 entries (~1 MB)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[gm14_trace] ring allocated: 32768 entries (~1 MB)\n"), std::string::npos) << err;
    EXPECT_EQ(boundary_capacity(), 16384u);
    uint64_t gm14 = 0;
    EXPECT_NE(cpu_trace_gm14_records(&gm14), nullptr);
    EXPECT_EQ(gm14, (uint64_t)kGm14RingDefaultRun);
    testing::internal::CaptureStderr();
    // Arming the GM14 ring replaces the default-run share with the full default size and prints a
    // second allocation line, which is the only output of this call.
    EXPECT_EQ(cpu_trace_gm14_arm(), 131072u) << "armed: the default full size";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[gm14_trace] ring allocated: 131072 entries (~6 MB)\n");
    // The bounds themselves are accepted; one past them is not.
    EXPECT_EQ(cpu_trace_ring_capacity_for(65536, 16777216, 65536, 268435456), 65536u);
    EXPECT_EQ(cpu_trace_ring_capacity_for(268435456, 16777216, 65536, 268435456), 268435456u);
    EXPECT_EQ(cpu_trace_ring_capacity_for(65535, 16777216, 65536, 268435456), 16777216u);
}

// With the 65536-entry ring, writing events 0..65536 (65537 in all) overwrites only event 0.
// cpu_trace_event_at takes an absolute event number, not a slot, and answers nullptr for anything
// outside the window still held.
TEST(CpuTraceRings, CapacityPlusOneEventsLeaveEventsOneToCapacity)
{
    CpuTraceState state;
    CpuState cpu = cpu_with(0x7E, 0xC0);
    // The loop index goes into the 24-bit pc and into extra1, so each slot shows which write
    // filled it.
    for (uint64_t i = 0; i <= kSmallTraceRing; i++)
        cpu_trace_event(&cpu, (uint32_t)i & 0xFFFFFF, 1, 0, (uint16_t)i);
    EXPECT_EQ(cpu_trace_write_index(), kSmallTraceRing + 1);
    EXPECT_EQ(cpu_trace_event_at(0), nullptr) << "event 0 was overwritten";
    // The first, second, middle and newest held events, checked against the values their writes
    // stored.
    for (uint64_t i : {uint64_t(1), uint64_t(2), uint64_t(kSmallTraceRing / 2), uint64_t(kSmallTraceRing)}) {
        const CpuTraceEvent *ev = cpu_trace_event_at(i);
        ASSERT_NE(ev, nullptr) << i;
        EXPECT_EQ(ev->pc24, (uint32_t)i & 0xFFFFFF);
        EXPECT_EQ(ev->extra1, (uint16_t)i);
    }
    EXPECT_EQ(cpu_trace_event_at(kSmallTraceRing + 1), nullptr) << "not written yet";
}

// ---- the block hook ----

std::vector<std::string> *s_steps = nullptr;
// The fake steps are capture-less lambdas turned into plain function pointers, so they reach the
// test's vector only through this global. Between tests s_steps is nullptr and record does
// nothing.
void record(const char *step)
{
    if (s_steps)
        s_steps->push_back(step);
}

TEST(CpuTraceBlock, OneBlockRunsTheStepsInOrder)
{
    CpuTraceState state;
    std::vector<std::string> steps;
    s_steps = &steps;
    // Static, so the capture-less first fake can store the write index seen when the hook calls
    // it.
    static uint64_t s_index_at_first_step;
    // Fields are listed in the order the hook is expected to call them. The asynchronous M/X fake
    // returns 1, the value the real check gives when it does not fire, and the steps after it
    // still run.
    CpuTraceBlockSteps fakes = {
        [](CpuState *, uint32_t) {
            s_index_at_first_step = cpu_trace_write_index();
            record("oam_block_trace");
        },
        [](CpuState *, uint32_t) { record("phantom_check"); },
        [](CpuState *, uint32_t) { record("block_watch_check"); },
        [](uint32_t, uint16_t, uint16_t, uint16_t) { record("block_enter"); },
        [](CpuState *, uint32_t) { record("trace_block"); },
        [](CpuState *, uint32_t) {
            record("mx_async_check");
            return 1;
        },
        [](CpuState *, uint32_t) { record("s_range_watch_check"); },
        [](CpuState *, uint32_t) { record("db_tripwire_block_check"); },
    };
    cpu_trace_set_block_steps(&fakes);
    // Setting the switch reloads it, so this block, at a pc inside c00000-c0ffff, prints one
    // [sbound] line with frame, pc, S and DB.
    state.switches.set("CORVANE_SBOUND", "c00000-c0ffff");
    CpuState cpu = cpu_with(0x7E, 0xC0);
    testing::internal::CaptureStderr();
    cpu_trace_block(&cpu, 0xC01234);
    std::string err = testing::internal::GetCapturedStderr();
    s_steps = nullptr;

    EXPECT_EQ(steps, (std::vector<std::string>{"oam_block_trace", "phantom_check", "block_watch_check", "block_enter",
                                               "trace_block", "mx_async_check", "s_range_watch_check",
                                               "db_tripwire_block_check"}));
    // The write index is already 1 when the first step runs, so the BLOCK event is written before
    // any step.
    EXPECT_EQ(s_index_at_first_step, 1u) << "the BLOCK event is recorded before the steps";
    const CpuTraceEvent *ev = cpu_trace_event_at(0);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->event, kCpuEvBlock);
    EXPECT_EQ(ev->pc24, 0xC01234u);
    EXPECT_EQ(ev->DB, 0x7E);
    EXPECT_EQ(err, "[sbound] f=0 pc=$C01234 S=$01F0 DB=$7E\n");

    // Frozen: the switch lines still print, no step runs and nothing is recorded.
    cpu_trace_set_capture_frozen(true);
    steps.clear();
    s_steps = &steps;
    testing::internal::CaptureStderr();
    cpu_trace_block(&cpu, 0xC01236);
    err = testing::internal::GetCapturedStderr();
    s_steps = nullptr;
    EXPECT_TRUE(steps.empty());
    // Still 1: the frozen block added nothing after the first block's event.
    EXPECT_EQ(cpu_trace_write_index(), 1u);
    EXPECT_EQ(err, "[sbound] f=0 pc=$C01236 S=$01F0 DB=$7E\n");
}

TEST(CpuTraceBlock, FreezeAtFrameFromTheSwitch)
{
    // The switch is read by cpu_trace_init, so each case re-initialises the rings after setting
    // it. Zero, negative and empty values never freeze.
    struct Case {
        const char *value;
        int32_t frozen_from;  // -1: never
    };
    const Case cases[] = {{"0", -1}, {"-4", -1}, {"3", 3}, {"", -1}};
    for (const Case &c : cases) {
        // A fresh fixture per case clears the freeze that an earlier case left behind and restores
        // the switch.
        CpuTraceState state;
        state.switches.set("CORVANE_FREEZE_AT_FRAME", c.value);
        init_rings();
        CpuState cpu = cpu_with(0x7E, 0xC0);
        std::string err;
        for (int32_t frame = 0; frame < 6; frame++) {
            snes_frame_counter = frame;
            uint64_t before = cpu_trace_write_index();
            testing::internal::CaptureStderr();
            cpu_trace_block(&cpu, 0xC00100);
            err += testing::internal::GetCapturedStderr();
            // A block counts as recorded only if it advanced the write index by exactly one.
            bool recorded = cpu_trace_write_index() == before + 1;
            EXPECT_EQ(recorded, c.frozen_from < 0 || frame < c.frozen_from) << c.value << " frame " << frame;
        }
        // A frame freeze stops both the trace ring and the boundary ring.
        EXPECT_EQ(cpu_trace_capture_frozen(), c.frozen_from >= 0) << c.value;
        EXPECT_EQ(cpu_trace_boundary_frozen(), c.frozen_from >= 0) << c.value;
        // With "3", frames 0-2 record three BLOCK events, so trace_idx=3 when frame 3 arrives.
        // Frames 4 and 5 print no further freeze line.
        if (c.frozen_from >= 0)
            EXPECT_EQ(err, "[freeze_at_frame] froze all rings at frame 3 (target 3) trace_idx=3 boundary_idx=0\n");
        else
            EXPECT_EQ(err, "") << c.value;
    }
}

// AOTBLK covers frames 2-3 and DBTRACE frames 0-1; each kind of line appears only while
// snes_frame_counter is inside its range.
TEST(CpuTraceBlock, SwitchLinesWithinTheirRangesOnly)
{
    CpuTraceState state;
    state.switches.set("CORVANE_AOTBLK", "2-3");
    state.switches.set("CORVANE_DBTRACE", "0-1");
    init_rings();
    CpuState cpu = cpu_with(0x7E, 0xC0);
    cpu.master_cycles = 1000;
    testing::internal::CaptureStderr();
    // In frame 0 the first block reports [dbs] because DB differs from the starting value $FF, and
    // the previous block shows as $000000.
    cpu_trace_block(&cpu, 0xC00100);
    cpu_trace_func_entry(&cpu, 0xC02BC8, "r");
    cpu_trace_db_change(&cpu, 0xC00102, 0x7E, 0x80, kCpuEvPlb);
    // A "change" from $80 to $80 prints no [dbw] line; only the real change above does.
    cpu_trace_db_change(&cpu, 0xC00103, 0x80, 0x80, kCpuEvPlb);
    snes_frame_counter = 2;
    cpu.DB = 0x80;
    // Frame 2 is inside AOTBLK, so [aotblk] prints with master_cycles. It is outside DBTRACE, so
    // the DB change to $80 prints no [dbs].
    cpu_trace_block(&cpu, 0xC00104);
    // Set to "2" alone, the switch gives no [aotblk] line for the block at $C00106 in frame 2, as
    // the expected output shows.
    state.switches.set("CORVANE_AOTBLK", "2");
    cpu_trace_block(&cpu, 0xC00106);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[dbs] f=0 DB $FF->$7E in block $C00100 (prev block $000000) S=01F0\n"
              "[dbt] f=0 DB=7E PB=C0 S=01F0 r\n"
              "[dbw] f=0 PC=$C00102 DB $7E->$80 S=01F0\n"
              "[aotblk] f=2 pc=$C00104 master=1000\n");
}

// The event stores the op code in extra0 and the step in the high byte of extra1: -2 as a byte is
// $FE, giving $FE00. old_value is the S passed in ($01F0) and new_value is cpu.S ($01EE).
TEST(CpuTraceRecorders, StackOperationsAndTheirSwitchAndFreeze)
{
    CpuTraceState state;
    CpuState cpu = cpu_with(0x7E, 0xC0);
    cpu.S = 0x01EE;
    cpu_trace_stack_op(&cpu, 0, 2, 0x01F0, -2);
    const CpuTraceEvent *ev = cpu_trace_event_at(0);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->event, kCpuEvStackOp);
    EXPECT_EQ(ev->extra0, 2);
    EXPECT_EQ(ev->extra1, 0xFE00);
    EXPECT_EQ(ev->addr16, 0x01F0);
    EXPECT_EQ(ev->old_value, 0x01F0);
    EXPECT_EQ(ev->new_value, 0x01EE);
    // A byte copy of the entry, so the check below can tell whether the later calls touched slot
    // 0.
    CpuTraceEvent before = *ev;

    cpu_trace_set_capture_frozen(true);
    cpu_trace_stack_op(&cpu, 0, 11, 0x01EE, 1);
    cpu_trace_set_capture_frozen(false);
    cpu_trace_set_stack_op_enabled(false);
    cpu_trace_stack_op(&cpu, 0, 11, 0x01EE, 1);
    EXPECT_EQ(cpu_trace_write_index(), 1u) << "neither a frozen ring nor a disabled switch records";
    EXPECT_EQ(std::memcmp(cpu_trace_event_at(0), &before, sizeof(before)), 0) << "the entry is unchanged";
}

// A DB change writes both a trace event and a DB/PB mutation. The mutation ring also takes the PB
// change made while capture is frozen, which is why it holds 2 while the trace ring holds 1.
TEST(CpuTraceRecorders, DbAndPbChangesAlwaysReachTheMutationRing)
{
    CpuTraceState state;
    CpuState cpu = cpu_with(0x7E, 0xC0);
    cpu_trace_db_change(&cpu, 0xC01000, 0x7E, 0x80, kCpuEvPlb);
    cpu_trace_set_capture_frozen(true);
    cpu_trace_pb_change(&cpu, 0xC01004, 0xC0, 0x80, kCpuEvJsl);
    cpu_trace_set_capture_frozen(false);
    EXPECT_EQ(cpu_trace_write_index(), 1u) << "the frozen PB change made no event";
    const CpuTraceEvent *ev = cpu_trace_event_at(0);
    EXPECT_EQ(ev->event, kCpuEvPlb);
    EXPECT_EQ(ev->extra0, 0x7E);
    EXPECT_EQ(ev->extra1, 0x80);
    ASSERT_EQ(cpu_trace_dbpb_write_index(), 2u);
    const DbPbMutation *db = cpu_trace_dbpb_at(0), *pb = cpu_trace_dbpb_at(1);
    // reg_id is 0 for DB and 1 for PB; S comes from the CPU state passed in.
    EXPECT_EQ(db->reg_id, 0);
    EXPECT_EQ(db->old_val, 0x7E);
    EXPECT_EQ(db->new_val, 0x80);
    EXPECT_EQ(db->S, 0x01F0);
    EXPECT_EQ(pb->reg_id, 1);
    EXPECT_EQ(pb->event_type, kCpuEvJsl);
    EXPECT_EQ(pb->pc24, 0xC01004u);

    // cpu_trace_clear empties both the trace ring and the DB/PB ring.
    cpu_trace_clear();
    EXPECT_EQ(cpu_trace_write_index(), 0u);
    EXPECT_EQ(cpu_trace_dbpb_write_index(), 0u);
    EXPECT_EQ(cpu_trace_event_at(0), nullptr);
}

// Arguments run bank, address, byte index, new byte, width, old value, new value. extra0 keeps the
// new byte and extra1 is bank << 8 | byte index, so bank $7E with byte 1 gives $7E01.
TEST(CpuTraceRecorders, WramEventsTakeTheInterpreterPcOrTheBank)
{
    CpuTraceState state;
    CpuState cpu = cpu_with(0x7E, 0xC0);
    cpu_trace_wram_event(&cpu, 0x7E, 0x1931, 1, 0xAB, 2, 0x1111, 0xAB22);
    // A nonzero g_interp_wlog_pc24 stands in for the pc; otherwise only PB << 16 is known, here
    // $C00000.
    g_interp_wlog_pc24 = 0x80ABCD;
    cpu_trace_wram_event(&cpu, 0x7F, 0x0010, 0, 0x22, 1, 0x0000, 0x0022);
    // Reset at once so later writes in this test use the bank again.
    g_interp_wlog_pc24 = 0;
    const CpuTraceEvent *translated = cpu_trace_event_at(0), *interpreted = cpu_trace_event_at(1);
    EXPECT_EQ(translated->event, kCpuEvWram);
    EXPECT_EQ(translated->pc24, 0xC00000u) << "translated code: the bank only";
    EXPECT_EQ(translated->extra0, 0xAB);
    EXPECT_EQ(translated->extra1, 0x7E01);
    EXPECT_EQ(translated->bank, 0x7E);
    EXPECT_EQ(translated->width, 2);
    EXPECT_EQ(translated->addr16, 0x1931);
    EXPECT_EQ(translated->old_value, 0x1111);
    EXPECT_EQ(translated->new_value, 0xAB22);
    EXPECT_EQ(interpreted->pc24, 0x80ABCDu);
    EXPECT_EQ(interpreted->extra1, 0x7F00);
}

// ---- boundary audit ----

TEST(CpuTraceBoundary, ExitsPairWithTheNewestOpenEntry)
{
    CpuTraceState state;
    // Armed with frame_min 0, so only the missing entry keeps the exit below from being checked
    // for drift.
    cpu_trace_arm_stack_drift_tripwire(0);
    // An exit with nothing open: entry_seq 0 and no drift check, although S is anything.
    g_cpu.S = 0x1234;
    // With no open entry the exit pairs with nothing: kind 1, entry_seq 0, and no comparison of S.
    boundary_audit_record_exit("lonely");
    const BoundaryRecord *lonely = boundary_record_at(0);
    ASSERT_NE(lonely, nullptr);
    EXPECT_EQ(lonely->kind, 1);
    EXPECT_EQ(lonely->entry_seq, 0u);
    EXPECT_FALSE(cpu_trace_stack_drift_tripwire()->triggered.load());
    cpu_trace_disarm_stack_drift_tripwire();

    // 65 entries: the 65th (seq 65) is recorded but not pushed; the first exit closes seq 64.
    for (int i = 0; i < 65; i++)
        boundary_audit_record_entry(("f" + std::to_string(i)).c_str());
    // The open-entry stack holds 64 entries, so the 65th entry (seq 65) is recorded but not
    // pushed. Record numbers equal seq: the lonely exit is 0, the entries are 1..65 and this exit
    // is 66.
    boundary_audit_record_exit("f64");
    const BoundaryRecord *exit = boundary_record_at(66);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->seq, 66u);
    EXPECT_EQ(exit->entry_seq, 64u);
    boundary_audit_record_exit("f63");
    EXPECT_EQ(boundary_record_at(67)->entry_seq, 63u);

    // A marked non-local exit: kind 3 on the next exit, 0 on the one after.
    cpu_trace_mark_nlr_exit(3);
    // A non-local mark applies to the next exit only, then resets to 0.
    boundary_audit_record_exit("f62");
    boundary_audit_record_exit("f61");
    EXPECT_EQ(boundary_record_at(68)->exit_kind, 3);
    EXPECT_EQ(boundary_record_at(69)->exit_kind, 0);

    // Records carry the registers of g_cpu, the call depth and the name (39 characters at most).
    g_tirvo_stack_top = 3;
    g_cpu.DB = 0x7E;
    std::string long_name(50, 'n');
    boundary_audit_record_entry(long_name.c_str());
    const BoundaryRecord *entry = boundary_record_at(70);
    EXPECT_EQ(entry->kind, 0);
    EXPECT_EQ(entry->depth, 3);
    EXPECT_EQ(entry->DB, 0x7E);
    EXPECT_EQ(entry->S, 0x1234);
    EXPECT_EQ(std::string(entry->name), std::string(39, 'n'));
    // The hash covers the whole 50-character name even though only 39 characters are stored.
    EXPECT_EQ(entry->hash, fnv1a_extern(long_name.c_str()));
    // A null name gives hash 0 and an empty stored name.
    boundary_audit_record_entry(nullptr);
    EXPECT_EQ(boundary_record_at(71)->hash, 0u);
    EXPECT_STREQ(boundary_record_at(71)->name, "");

    // Frozen: nothing is recorded.
    cpu_trace_set_boundary_frozen(true);
    boundary_audit_record_entry("frozen");
    // 72 records (0..71); the frozen entry added none.
    EXPECT_EQ(boundary_write_index(), 72u);
}

TEST(CpuTraceBoundary, TrapNlrReportsMarkedExitsOfMatchingRoutines)
{
    CpuTraceState state;
    // Empty items are skipped. The item C0_2BC8 is found inside bank_C0_2BC8_M1X1, while zzz
    // matches nothing.
    state.switches.set("CORVANE_TRAP_NLR", ",zzz,,C0_2BC8");
    init_rings();
    const char *names[] = {"bank_C0_2BC8_M1X1"};
    g_tirvo_stack[0] = names[0];
    g_tirvo_stack_top = 1;
    // One routine is open, so its entry S is read from slot 0. delta = S - entry_s = $01EE - $01F0
    // = -2.
    g_cpu_entry_s[0] = 0x01F0;
    g_cpu.S = 0x01EE;
    g_last_tirvo_func = names[0];
    testing::internal::CaptureStderr();
    cpu_trace_mark_nlr_exit(3);
    // The second marked exit belongs to a routine not in the list, so only one [trap-nlr] line is
    // printed.
    g_last_tirvo_func = "bank_C0_315A_M1X1";
    cpu_trace_mark_nlr_exit(2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "[trap-nlr]"), 1u) << err;
    EXPECT_NE(err.find("[trap-nlr] f0 func=bank_C0_2BC8_M1X1 kind=3 S=$01EE entry_s=$01F0 delta=-2\n"),
              std::string::npos)
        << err;
}

TEST(CpuTraceHash, Fnv1aOfKnownTexts)
{
    // Standard 32-bit FNV-1a: the empty text gives the offset basis itself.
    EXPECT_EQ(fnv1a_extern(""), 0x811c9dc5u);
    EXPECT_EQ(fnv1a_extern("a"), 0xe40c292cu);
    EXPECT_EQ(fnv1a_extern("foobar"), 0xbf9cf968u);

    CpuTraceState state;
    CpuState cpu = cpu_with(0x7E, 0xC0);
    cpu_trace_func_entry(&cpu, 0xC02BC8, "bank_C0_2BC8_M1X1");
    // A FUNC event with a null name stores hash 0.
    cpu_trace_func_entry(&cpu, 0xC02BC8, nullptr);
    EXPECT_EQ(cpu_trace_event_at(0)->event, kCpuEvFunc);
    EXPECT_EQ(cpu_trace_event_at(0)->hash, fnv1a_extern("bank_C0_2BC8_M1X1"));
    EXPECT_EQ(cpu_trace_event_at(1)->hash, 0u);
}

// ---- dumps ----

std::string dump_recent(int32_t n)
{
    // Captures what cpu_trace_dump_recent prints under the title "t" for the n newest events.
    testing::internal::CaptureStderr();
    cpu_trace_dump_recent("t", n);
    return testing::internal::GetCapturedStderr();
}

// Asking for 10 events when 3 are held lists just those 3, newest first. P=34 comes from cpu_with:
// $04 | $20 (m) | $10 (x).
TEST(CpuTraceDumps, RecentEventsCountsAndTheirLines)
{
    CpuTraceState state;
    CpuState cpu = cpu_with(0x7E, 0xC0);
    cpu_trace_event(&cpu, 0xC01000, kCpuEvPhb, 0x7E, 0x7E);
    cpu_trace_func_entry(&cpu, 0xC02BC8, "a");
    cpu_trace_wram_event(&cpu, 0x7E, 0x1900, 0, 0x5A, 1, 0, 0x5A);

    std::string all = dump_recent(10);
    EXPECT_EQ(all,
              "=== t \xE2\x80\x94 last 3 trace events ===\n  (newest first)\n"
              "  [WRAM ] PC=$C00000 DB=7E PB=C0 A=1234 X=0056 Y=0078 S=01F0 P=34 m=1 x=1  bank=7E byte=0 newval=$5A\n"
              "  [FUNC ] PC=$C02BC8 DB=7E PB=C0 A=1234 X=0056 Y=0078 S=01F0 P=34 m=1 x=1  hash=E40C292C\n"
              "  [PHB  ] PC=$C01000 DB=7E PB=C0 A=1234 X=0056 Y=0078 S=01F0 P=34 m=1 x=1  DB 7E\xE2\x86\x92"
              "7E\n");
    EXPECT_EQ(dump_recent(0), "=== t \xE2\x80\x94 last 0 trace events ===\n  (newest first)\n");

    // -1: every held event, as many of the newest as fit in 64 KiB.
    for (uint64_t i = 0; i < kSmallTraceRing; i++)
        cpu_trace_event(&cpu, (uint32_t)i, 0x42, 0, 0);
    // -1 asks for every held event; the header still says 65536, but the body stops below 64 KiB.
    std::string most = dump_recent(-1);
    EXPECT_EQ(most.rfind("=== t \xE2\x80\x94 last 65536 trace events ===\n", 0), 0u);
    EXPECT_LT(most.size(), 65536u);
    EXPECT_GT(most.size(), 65343u);
    // The newest event, i = 65535, leads the dump.
    EXPECT_NE(most.find("  [?    ] PC=$00FFFF"), std::string::npos) << "newest first";
    EXPECT_EQ(most.find("PC=$000000"), std::string::npos) << "the oldest do not fit";
}

TEST(CpuTraceDumps, WramEventsWithTheirRoutineAndBlock)
{
    CpuTraceState state;
    CpuState cpu = cpu_with(0x7E, 0xC0);
    cpu_trace_func_entry(&cpu, 0xC02BC8, "a");
    cpu_trace_block(&cpu, 0xC02BCA);
    cpu_trace_wram_event(&cpu, 0x7E, 0x1930, 1, 0x12, 2, 0x0000, 0x1200);
    testing::internal::CaptureStderr();
    // A null title prints as "wram"; the count of 0 still scans all 3 held entries.
    cpu_trace_dump_wram(nullptr, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "=== wram \xE2\x80\x94 WRAM-WRITE events in last 3 ring entries (newest first) ===\n"
                   "  [WRAM] idx=2 PC\xE2\x89\x88$C0:???? bank=$7E byte=1 newval=$12 DB=7E PB=C0 A=1234 X=0056 Y=0078 "
                   "S=01F0 D=0100 m=1 x=1  in func@$C02BC8 hash=E40C292C  block@$C02BCA\n"
                   "  (1 WRAM-WRITE events found in last 3 entries)\n");

    cpu_trace_clear();
    testing::internal::CaptureStderr();
    // On an empty ring only the header and a zero count are printed, under the given title.
    cpu_trace_dump_wram("empty", 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "=== empty \xE2\x80\x94 WRAM-WRITE events in last 0 ring entries (newest first) ===\n"
              "  (0 WRAM-WRITE events found in last 0 entries)\n");
}

TEST(CpuTraceDumps, DbPbMutationsNewestFirst)
{
    CpuTraceState state;
    CpuState cpu = cpu_with(0x7E, 0xC0);
    cpu_trace_db_change(&cpu, 0xC01000, 0x7E, 0x80, kCpuEvPlb);
    // Event type 17 has no name and prints as "[?    ]".
    cpu_trace_pb_change(&cpu, 0xC01004, 0xC0, 0x80, 17);
    testing::internal::CaptureStderr();
    cpu_trace_dump_dbpb(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "=== dbpb \xE2\x80\x94 last 2 DB/PB mutations ===\n"
                                                      "  [?    ] PC=$C01004 PB C0\xE2\x86\x92"
                                                      "80 (S=$01F0)\n"
                                                      "  [PLB  ] PC=$C01000 DB 7E\xE2\x86\x92"
                                                      "80 (S=$01F0)\n");
}

// ---- tripwires ----

struct TripCase {
    // The case label, shown through SCOPED_TRACE when a check inside run fails.
    const char *name;
    std::function<void()> run;
};

TEST(CpuTraceTripwires, TheCasesOfEachTripwire)
{
    const char *const m1x0 = "bank_C0_9999_M1X0";
    const std::vector<TripCase> cases = {
        {"DB: a PLB to the target trips once with its type",
         [] {
             // DB is already $C0 in cpu, but only the reported change from $7E to $C0 trips. The
             // later changes leave the snapshot as it was, and the trip also freezes the boundary
             // ring.
             CpuState cpu = cpu_with(0xC0, 0xC0);
             cpu_trace_arm_db_tripwire(0xC0);
             testing::internal::CaptureStderr();
             cpu_trace_db_change(&cpu, 0xC01000, 0x7E, 0xC0, kCpuEvPlb);
             cpu_trace_db_change(&cpu, 0xC01010, 0xC0, 0x7E, kCpuEvPlb);
             cpu_trace_db_change(&cpu, 0xC01020, 0x7E, 0xC0, kCpuEvPlb);
             std::string err = testing::internal::GetCapturedStderr();
             const DbTripwire *w = cpu_trace_db_tripwire();
             ASSERT_TRUE(w->triggered.load());
             EXPECT_EQ(w->trip.trip_event_type, kCpuEvPlb);
             EXPECT_EQ(w->trip.trip_pc24, 0xC01000u) << "only the first change trips";
             EXPECT_EQ(w->trip.old_db, 0x7E);
             EXPECT_EQ(w->trip.dbpb_count, 1u);
             EXPECT_TRUE(cpu_trace_boundary_frozen());
             // func=(none) is the g_last_tirvo_func value the fixture sets.
             EXPECT_EQ(count_of(err, "[db_tripwire] FIRED frame=0 DB 7E -> C0 at pc=$C01000 func=(none) S=$01F0"), 1u)
                 << err;
         }},
        {"DB: a block whose DB became the target trips with type 0",
         [] {
             cpu_trace_arm_db_tripwire(0xC0);
             CpuState cpu = cpu_with(0x7E, 0xC0);
             // The first block only records the DB it sees; a block trips when DB has become the
             // target since the previous block.
             cpu_trace_block(&cpu, 0xC00100);
             EXPECT_FALSE(cpu_trace_db_tripwire()->triggered.load()) << "the first block only primes";
             cpu.DB = 0xC0;
             testing::internal::CaptureStderr();
             cpu_trace_block(&cpu, 0xC00200);
             testing::internal::GetCapturedStderr();
             const DbTripwire *w = cpu_trace_db_tripwire();
             ASSERT_TRUE(w->triggered.load());
             EXPECT_EQ(w->trip.trip_event_type, 0);
             EXPECT_EQ(w->trip.trip_pc24, 0xC00200u);
             EXPECT_EQ(w->trip.old_db, 0x7E);
             EXPECT_EQ(w->trip.new_db, 0xC0);
             // The trip happened after two BLOCK events, so the trace index is 2.
             EXPECT_EQ(w->trip.trip_trace_idx, 2u);
         }},
        {"P.X: REP #$10 trips, SEP never",
         [] {
             cpu_trace_arm_px_tripwire();
             CpuState cpu = cpu_with(0x7E, 0xC0);
             // $24 -> $34 sets the X bit (like SEP #$10) and does not trip.
             cpu_trace_px_record(&cpu, 0, 1, 0x24, 0x34);
             EXPECT_FALSE(cpu_trace_px_tripwire()->triggered.load());
             cpu_trace_event(&cpu, 0, 4, 0, 0);
             // $34 -> $24 clears the X bit (like REP #$10) and trips. Both records are kept, so
             // pmut_count is 2.
             cpu_trace_px_record(&cpu, 0, 0, 0x34, 0x24);
             const PxTripwire *w = cpu_trace_px_tripwire();
             ASSERT_TRUE(w->triggered.load());
             EXPECT_EQ(w->trip.old_x_flag, 1);
             EXPECT_EQ(w->trip.new_x_flag, 0);
             EXPECT_EQ(w->trip.source, 0);
             EXPECT_EQ(w->trip.trace_idx, 1u);
             EXPECT_EQ(w->pmut_count, 2u);
             EXPECT_EQ(cpu_trace_px_mutation_count() >= 2, true);
         }},
        {"M/X claim: one record per runtime width, repeats count",
         [m1x0] {
             // The name suffix _M1X0 claims m=1, x=0; a mismatch with the runtime flags returns 0.
             cpu_trace_arm_mx_claim_check();
             CpuState m1x1 = cpu_with(0x7E, 0xC0, 1, 1), m0x1 = cpu_with(0x7E, 0xC0, 0, 1);
             testing::internal::CaptureStderr();
             EXPECT_EQ(cpu_trace_mx_claim_check(&m1x1, 0xC09999, m1x0), 0);
             // The same claim with the same runtime width adds to hit_count, not a new record.
             EXPECT_EQ(cpu_trace_mx_claim_check(&m1x1, 0xC09999, m1x0), 0);
             const MxClaimTable *t = cpu_trace_mx_claim_table();
             EXPECT_EQ(t->record_count, 1u);
             EXPECT_EQ(t->records[0].hit_count, 2u);
             EXPECT_EQ(t->records[0].claimed_m, 1);
             EXPECT_EQ(t->records[0].claimed_x, 0);
             EXPECT_EQ(t->records[0].runtime_x, 1);
             // cpu_trace_func_entry runs the same check, and the new runtime width M0X1 opens a
             // second record out of 256.
             cpu_trace_func_entry(&m0x1, 0xC09999, m1x0);
             std::string err = testing::internal::GetCapturedStderr();
             EXPECT_EQ(t->record_count, 2u);
             EXPECT_EQ(t->total_hits, 3u);
             EXPECT_EQ(count_of(err, "[mx_claim] FIRST-SEEN"), 2u) << err;
             EXPECT_NE(err.find("claimed=(M1X0) runtime=(M0X1) (record 2/256)"), std::string::npos) << err;
         }},
        {"M/X claim: short or unsuffixed names and matching claims are not examined",
         [] {
             cpu_trace_arm_mx_claim_check();
             CpuState m1x1 = cpu_with(0x7E, 0xC0, 1, 1);
             // Each of these names gives 1 and counts nothing: too short, no suffix, a digit other
             // than 0 or 1, lower case, or a claim that matches the runtime flags.
             for (const char *name :
                  {"M1X0", "_M1X", "bank_C0_1234", "bank_C0_1234_M1X2", "bank_C0_1234_m1x0", "bank_C0_1234_M1X1"})
                 EXPECT_EQ(cpu_trace_mx_claim_check(&m1x1, 0, name), 1) << name;
             EXPECT_EQ(cpu_trace_mx_claim_table()->total_hits, 0u);
             testing::internal::CaptureStderr();
             // "_M0X1" is just long enough to carry a claim, and its m=0 disagrees with m=1.
             EXPECT_EQ(cpu_trace_mx_claim_check(&m1x1, 0, "_M0X1"), 0) << "five characters claim";
             testing::internal::GetCapturedStderr();
         }},
        {"asynchronous M/X: quiet on its first block and after a reported P change",
         [] {
             cpu_trace_arm_mx_async_check();
             CpuState cpu = cpu_with(0x7E, 0xC0, 1, 1);
             // The first block only records the flags and returns 1.
             EXPECT_EQ(cpu_trace_mx_async_check(&cpu, 0xC00100), 1);
             cpu.m = 0;
             // Reporting the P change through cpu_trace_px_record accepts the new m, so the next
             // block stays quiet.
             cpu_trace_px_record(&cpu, 0, 0, 0x34, 0x14);
             EXPECT_EQ(cpu_trace_mx_async_check(&cpu, 0xC00110), 1) << "reported";
             cpu.x = 0;
             testing::internal::CaptureStderr();
             // x changes with no report, so the block hook fires; the flags are printed as (m,x).
             cpu_trace_block(&cpu, 0xC00120);
             std::string err = testing::internal::GetCapturedStderr();
             const MxAsyncTripwire *w = cpu_trace_mx_async_tripwire();
             ASSERT_TRUE(w->triggered.load());
             EXPECT_EQ(w->trip.block_pc24, 0xC00120u);
             EXPECT_EQ(w->trip.prev_x, 1);
             EXPECT_EQ(w->trip.new_x, 0);
             EXPECT_NE(err.find("[mx_async] FIRED frame=0 block=$C00120 func= flags (0,1)->(0,0)"), std::string::npos)
                 << err;
         }},
        {"scoped: the work-RAM mapping of the range",
         [] {
             // Bank $00 below $2000 maps onto work RAM as it stands, and bank $7F adds $10000, so
             // $0010 becomes $10010.
             EXPECT_TRUE(cpu_trace_arm_scoped_tripwire(0x00, 0x1900, 0x1930, nullptr));
             EXPECT_EQ(cpu_trace_scoped_tripwire()->lo, 0x1900);
             EXPECT_EQ(cpu_trace_scoped_tripwire()->hi, 0x1930);
             EXPECT_TRUE(cpu_trace_arm_scoped_tripwire(0x7F, 0x0010, 0x0020, nullptr));
             EXPECT_EQ(cpu_trace_scoped_tripwire()->lo, 0x10010);
             // Bank $40 is refused, and so is a bank $00 range reaching $2000, past the low 8 KiB;
             // each refusal leaves the tripwire disarmed.
             EXPECT_FALSE(cpu_trace_arm_scoped_tripwire(0x40, 0x1900, 0x1930, nullptr));
             EXPECT_FALSE(cpu_trace_scoped_tripwire()->armed.load());
             EXPECT_FALSE(cpu_trace_arm_scoped_tripwire(0x00, 0x1900, 0x2000, nullptr));
             EXPECT_FALSE(cpu_trace_scoped_tripwire()->armed.load());
         }},
        {"scoped: a 16-bit write trips on its high byte",
         [] {
             // Marker bytes at $80, $100 and $1F, checked later in the RAM copies that the trip
             // snapshot takes.
             g_ram[0x80] = 0xAA;
             g_ram[0x100] = 0xBB;
             g_ram[0x1F] = 0xCC;
             ASSERT_TRUE(cpu_trace_arm_scoped_tripwire(0x7E, 0x1930, 0x1930, nullptr));
             CpuState cpu = cpu_with(0x7E, 0xC0);
             cpu_trace_func_entry(&cpu, 0xC02BC8, "a");
             cpu_trace_block(&cpu, 0xC02BCA);
             // A 16-bit write at $192E covers $192E-$192F and misses $1930.
             cpu_trace_wram_write_check(&cpu, 0x7E, 0x192E, 0x192E, 0, 0x5555, 2);
             EXPECT_FALSE(cpu_trace_scoped_tripwire()->triggered.load());
             // At $192F the high byte $AB of $ABCD lands on $1930, so the hit is byte 1 of the
             // word.
             cpu_trace_wram_write_check(&cpu, 0x7E, 0x192F, 0x192F, 0, 0xABCD, 2);
             const ScopedTripwire *w = cpu_trace_scoped_tripwire();
             ASSERT_TRUE(w->triggered.load());
             EXPECT_EQ(w->trip.hit_byte_in_word, 1);
             EXPECT_EQ(w->trip.hit_addr, 0x1930);
             EXPECT_EQ(w->trip.hit_val, 0xAB);
             EXPECT_EQ(w->trip.width, 2);
             // The snapshot takes the newest BLOCK and FUNC pcs from the ring, recorded just
             // above.
             EXPECT_EQ(w->trip.recent_block_pc24, 0xC02BCAu);
             EXPECT_EQ(w->trip.recent_func_pc24, 0xC02BC8u);
             EXPECT_EQ(w->trip.dp_0080[0], 0xAA);
             EXPECT_EQ(w->trip.wram_0100[0], 0xBB);
             // dp_low starts at $00, so index 31 is $1F.
             EXPECT_EQ(w->trip.dp_low[31], 0xCC);
         }},
        {"scoped: value match and scope",
         [] {
             static const char *const names[] = {"outer", "bank_C0_2BC8_M1X1"};
             CpuState cpu = cpu_with(0x7E, 0xC0);
             // Trips only on value $42 while a routine whose name contains 2BC8 is on
             // g_tirvo_stack.
             cpu_trace_arm_scoped_tripwire_v(0x7E, 0x1900, 0x1900, "2BC8", 0x42);
             cpu_trace_wram_write_check(&cpu, 0x7E, 0x1900, 0x1900, 0, 0x42, 1);
             EXPECT_FALSE(cpu_trace_scoped_tripwire()->triggered.load()) << "the scope is not on the stack";
             g_tirvo_stack[0] = names[0];
             g_tirvo_stack[1] = names[1];
             g_tirvo_stack_top = 2;
             cpu_trace_wram_write_check(&cpu, 0x7E, 0x1900, 0x1900, 0, 0x41, 1);
             EXPECT_FALSE(cpu_trace_scoped_tripwire()->triggered.load()) << "another value";
             cpu_trace_wram_write_check(&cpu, 0x7E, 0x1900, 0x1900, 0, 0x42, 1);
             ASSERT_TRUE(cpu_trace_scoped_tripwire()->triggered.load());
             // The snapshot copies the whole call stack, here both names.
             EXPECT_EQ(cpu_trace_scoped_tripwire()->trip.stack.count, 2u);
             EXPECT_STREQ(cpu_trace_scoped_tripwire()->trip.stack.names[1], "bank_C0_2BC8_M1X1");
         }},
        {"stack drift: marked exits and frames below frame_min are ignored",
         [] {
             // Exits are checked only from frame 5 on.
             cpu_trace_arm_stack_drift_tripwire(5);
             g_cpu.S = 0x01F0;
             boundary_audit_record_entry("early");
             g_cpu.S = 0x01EE;
             boundary_audit_record_exit("early");
             EXPECT_FALSE(cpu_trace_stack_drift_tripwire()->triggered.load()) << "frame 0 is below 5";
             snes_frame_counter = 5;
             g_cpu.S = 0x01F0;
             boundary_audit_record_entry("marked");
             g_cpu.S = 0x01EE;
             // The non-local mark makes the next exit skip the drift check.
             cpu_trace_mark_nlr_exit(2);
             boundary_audit_record_exit("marked");
             EXPECT_FALSE(cpu_trace_stack_drift_tripwire()->triggered.load()) << "a non-local exit";
             g_cpu.S = 0x01F0;
             boundary_audit_record_entry("drifts");
             g_cpu.S = 0x01F2;
             testing::internal::CaptureStderr();
             boundary_audit_record_exit("drifts");
             std::string err = testing::internal::GetCapturedStderr();
             const StackDriftTripwire *w = cpu_trace_stack_drift_tripwire();
             ASSERT_TRUE(w->triggered.load());
             // S_delta = $01F2 - $01F0 = +2. Seqs run early 0 and 1, marked 2 and 3, drifts 4 and
             // 5, so the count is 6.
             EXPECT_EQ(w->trip.s_delta, 2);
             EXPECT_STREQ(w->trip.func, "drifts");
             EXPECT_EQ(w->trip.entry_seq, 4u);
             EXPECT_EQ(w->trip.exit_seq, 5u);
             EXPECT_EQ(w->trip.boundary_count, 6u);
             // The history is copied newest first, so the tripping exit leads.
             EXPECT_EQ(w->trip.boundary_history[0].seq, 5u) << "the tripping exit comes first";
             EXPECT_TRUE(cpu_trace_boundary_frozen());
             EXPECT_EQ(err, "[stack_drift] FIRED frame=5 func=drifts S_delta=+2 (entry=$01F0 exit=$01F2) bd_count=6\n");
         }},
    };
    for (const TripCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case disarms every tripwire and resets the frame counter and the
        // rings left by the previous case.
        CpuTraceState state;
        c.run();
    }
}

TEST(CpuTraceTripwires, ArmingClearsAndDisarmingKeepsTheSnapshot)
{
    CpuTraceState state;
    CpuState cpu = cpu_with(0x7E, 0xC0);
    // The breadcrumb is recorded before any arming and survives it.
    cpu_trace_px_breadcrumb(&cpu, 0x11, "kept");
    cpu_trace_arm_px_tripwire();
    cpu_trace_px_record(&cpu, 0, 0, 0x34, 0x24);
    cpu_trace_disarm_px_tripwire();
    EXPECT_TRUE(cpu_trace_px_tripwire()->triggered.load()) << "disarming keeps the snapshot";
    // Re-arming clears the trip flag and the mutation count.
    cpu_trace_arm_px_tripwire();
    EXPECT_FALSE(cpu_trace_px_tripwire()->triggered.load());
    EXPECT_EQ(cpu_trace_px_tripwire()->pmut_count, 0u);
    EXPECT_EQ(cpu_trace_px_tripwire()->breadcrumb_count, 1u) << "arming keeps the breadcrumbs";
    // 41 breadcrumbs in all, but the count stops at 32.
    for (int i = 0; i < 40; i++)
        cpu_trace_px_breadcrumb(nullptr, (uint32_t)i, "more");
    EXPECT_EQ(cpu_trace_px_tripwire()->breadcrumb_count, 32u);
    // Clearing drops the breadcrumbs and leaves the tripwire disarmed.
    cpu_trace_clear_px_tripwire();
    EXPECT_EQ(cpu_trace_px_tripwire()->breadcrumb_count, 0u);
    EXPECT_FALSE(cpu_trace_px_tripwire()->armed.load());
}

}  // namespace
