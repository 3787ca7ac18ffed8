// Guest call stack: the 64-frame cap, the stack-balance rows, pops past the bottom, ancestor and
// post-return skip resolution (tail frames included), the tail-call context, abandon-balanced with its
// legacy frame size and site table, entry snapshots, and the watchdog on an injected clock: no trip in
// frame 0, a trip past 5 s with its report, and a clean state after the trip.
#include "runtime/guest_call_stack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/snes.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "support/test_support.h"

namespace {

// Injected clock reading in milliseconds; tests move it by hand, so the watchdog sees only the
// time the test sets.
uint64_t s_fake_ms;
// Installed through watchdog_set_clock_source in SetUp and removed again in TearDown.
uint64_t fake_clock()
{
    return s_fake_ms;
}

class CallStackTest : public ::testing::Test {
protected:
    // Order matters: the clock source is installed and set to 1000 ms before WatchdogFrameStart,
    // so the frame begins at that reading. The frame counter is 1 because frame 0 gets boot
    // handling from the watchdog.
    void SetUp() override
    {
        cpu_state_init(&g_cpu, g_ram);
        snes_frame_counter = 1;
        watchdog_set_clock_source(fake_clock);
        s_fake_ms = 1000;
        WatchdogFrameStart();
    }

    // WatchdogFrameStart empties the routine stack and drops any pending tail-call context and
    // interrupt depth, as the later tests show. The next test therefore starts clean even though
    // all of this state is global.
    void TearDown() override
    {
        WatchdogFrameStart();
        watchdog_set_clock_source(nullptr);
        snes_frame_counter = 0;
    }

    // Enters a routine the way translated code does: S and hrv as the caller left them.
    static void enter(const char *name, uint16_t s, uint8_t hrv)
    {
        // S and hrv are set before the push because TirvoStackPush records them as the frame's
        // entry S and frame size.
        g_cpu.S = s;
        g_cpu.hrv = hrv;
        TirvoStackPush(name);
    }
};

// Sixty-four frames fill the stack, with entry S going down 2 per frame from $01FF. The 65th push
// is refused, but the frame at index 63 and its entry S stay intact.
TEST_F(CallStackTest, PushBeyond64FramesIsDropped)
{
    static const char *names[64];
    static char storage[64][16];
    for (int k = 0; k < 64; k++) {
        snprintf(storage[k], sizeof storage[k], "frame%d", k);
        names[k] = storage[k];
        enter(names[k], (uint16_t)(0x01FF - 2 * k), 2);
    }
    ASSERT_EQ(g_tirvo_stack_top, 64);
    static const char deeper[] = "deeper";
    enter(deeper, 0x0100, 2);
    EXPECT_EQ(g_tirvo_stack_top, 64);
    EXPECT_EQ(g_tirvo_stack[63], names[63]);
    EXPECT_EQ(g_cpu_entry_s[63], 0x01FF - 2 * 63);
    // A refused push still updates g_last_tirvo_func, so the name of the dropped routine is not
    // lost.
    EXPECT_STREQ(g_last_tirvo_func, "deeper");
    // The pop matching the dropped push removes frame 63.
    EXPECT_STREQ(TirvoStackPop(), "frame62");
    EXPECT_EQ(g_tirvo_stack_top, 63);
}

TEST_F(CallStackTest, PopOnAnEmptyStackReturnsNone)
{
    ASSERT_EQ(g_tirvo_stack_top, 0);
    EXPECT_STREQ(TirvoStackPop(), "(none)");
    EXPECT_STREQ(TirvoStackPopYield(), "(none)");
    EXPECT_STREQ(g_last_tirvo_func, "(none)");
    EXPECT_EQ(g_tirvo_stack_top, 0);
}

TEST_F(CallStackTest, FrameRecordsEntrySizeAndValidity)
{
    static const char outer[] = "outer", inner[] = "inner", interp[] = "interp@$C01234", odd[] = "odd";
    enter(outer, 0x01F0, 3);
    enter(inner, 0x01E0, 2);
    enter(odd, 0x01D0, 1); // neither a JSR nor a JSL frame
    g_cpu.S = 0x01C0;
    TirvoStackPushInterpreter(interp);
    ASSERT_EQ(g_tirvo_stack_top, 4);
    EXPECT_EQ(g_tirvo_frame_hrv[0], 3);
    EXPECT_EQ(g_tirvo_frame_hrv[1], 2);
    // An hrv of 1 is stored as 0; only 2 (JSR) and 3 (JSL) are kept as frame sizes.
    EXPECT_EQ(g_tirvo_frame_hrv[2], 0);
    EXPECT_EQ(g_tirvo_frame_entry_s_valid[1], 1);
    // An interpreter frame keeps the current S as its entry S (checked next) but is flagged as not
    // usable for matching.
    EXPECT_EQ(g_tirvo_frame_entry_s_valid[3], 0);
    EXPECT_EQ(g_cpu_entry_s[3], 0x01C0);
    // The interpreter frame goes first and the pop reports "odd", the frame now on top; the last
    // pop leaves the stack empty and reports "(none)".
    EXPECT_STREQ(TirvoStackPop(), "odd");
    EXPECT_STREQ(TirvoStackPop(), "inner");
    EXPECT_STREQ(TirvoStackPop(), "outer");
    EXPECT_STREQ(TirvoStackPop(), "(none)");
}

// Rows are matched by pointer, not by text, so only the very array passed to the push finds its
// row. Returns nullptr when that routine never got a row.
const StackBalRow *balance_row(const char *name)
{
    for (const StackBalRow &row : g_stackbal) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

TEST_F(CallStackTest, BalanceRows)
{
    static const char balanced[] = "balanced", leaky[] = "leaky", yielding[] = "yielding";
    // Delta is exit S minus entry S minus frame size: $01F2 - $01F0 - 2 = 0, so the call is
    // balanced.
    enter(balanced, 0x01F0, 2);
    g_cpu.S = 0x01F2;
    TirvoStackPop();
    const StackBalRow *row = balance_row(balanced);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->calls, 1u);
    EXPECT_EQ(row->net, 0);
    EXPECT_EQ(row->unbalanced, 0u);

    // $01F4 - $01F0 - 2 = +2, an unbalanced call.
    enter(leaky, 0x01F0, 2);
    g_cpu.S = 0x01F4;
    TirvoStackPop();
    enter(leaky, 0x01F0, 2);
    g_cpu.S = 0x01EF; // wrapped below the entry: -1 - 2
    TirvoStackPop();
    row = balance_row(leaky);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->calls, 2u);
    EXPECT_EQ(row->unbalanced, 2u);
    // net sums both deltas (+2 and -3); last keeps only the most recent one.
    EXPECT_EQ(row->net, 2 - 3);
    EXPECT_EQ(row->last, -3);

    // A yield pop counts only as a yield: no call is counted and net does not move, even with S
    // far from its entry value.
    enter(yielding, 0x01F0, 2);
    g_cpu.S = 0x0100;
    TirvoStackPopYield();
    row = balance_row(yielding);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->yields, 1u);
    EXPECT_EQ(row->calls, 0u);
    EXPECT_EQ(row->net, 0);

    // stackbal_collect fills at most 64 rows and returns how many it wrote. Only rows with nonzero
    // net are listed, sorted by the size of net, largest first, so "balanced" is left out.
    std::vector<StackBalRow> rows(64);
    int32_t count = stackbal_collect(rows.data(), 64);
    bool listed = false;
    for (int32_t k = 0; k < count; k++) {
        EXPECT_NE(rows[k].net, 0);
        if (k > 0) {
            EXPECT_GE(std::llabs(rows[k - 1].net), std::llabs(rows[k].net));
        }
        listed |= rows[k].name == leaky;
        EXPECT_NE(rows[k].name, balanced);
    }
    EXPECT_TRUE(listed);

    testsupport::TempDir dir;
    FILE *file = fopen((dir / "bal.json").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    TirvoStackBalDumpJson(file);
    fclose(file);
    std::vector<uint8_t> bytes = testsupport::read_file(dir / "bal.json");
    std::string text(bytes.begin(), bytes.end());
    // The dump is a fragment of a larger JSON object. It starts with the two-space-indented key
    // and ends with "],\n". total_delta is net, nonzero is the unbalanced count and last_delta is
    // the last delta.
    EXPECT_EQ(text.rfind("  \"stack_balance\": [", 0), 0u);
    EXPECT_NE(text.find("{\"name\":\"leaky\",\"total_delta\":-1,\"calls\":2,\"nonzero\":2,\"yields\":0,\"last_delta\":-3}"),
              std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 3), "],\n");
}

// Four frames with entry S $01F0, $01E0, $01D0, $01C0, each entered by a JSR.
void push_four(const bool tail[4])
{
    // Each frame is pushed like translated code does it: a pending tail-call context, if any,
    // supplies the entry S and then replaces the frame's recorded entry S. Otherwise the current S
    // is kept.
    static const char *names[] = {"f0", "f1", "f2", "f3"};
    const uint16_t s[] = {0x01F0, 0x01E0, 0x01D0, 0x01C0};
    for (int k = 0; k < 4; k++) {
        if (tail[k])
            cpu_tailcall_inherit_return_context(s[k], 2);
        g_cpu.S = s[k];
        g_cpu.hrv = 2;
        TirvoStackPush(names[k]);
        uint16_t entry_s = g_cpu.S;
        uint8_t hrv = g_cpu.hrv;
        cpu_take_tailcall_return_context(&entry_s, &hrv);
        g_cpu_entry_s[g_tirvo_stack_top - 1] = entry_s;
    }
}

TEST_F(CallStackTest, AncestorSkip)
{
    const bool none_tail[4] = {false, false, false, false};
    push_four(none_tail);
    // With no tail frames the skip is the top index (3) minus the matched index. Frame 1 gives 2,
    // frame 0 gives 3 and frame 2 gives 1.
    EXPECT_EQ(cpu_resolve_ancestor_skip(0x01E0), 2) << "frame 1 matches: 1 plus frame 3";
    EXPECT_EQ(cpu_resolve_ancestor_skip(0x01F0), 3);
    EXPECT_EQ(cpu_resolve_ancestor_skip(0x0100), -1);
    EXPECT_EQ(cpu_resolve_ancestor_skip(0x01C0), -1) << "the top frame is never an ancestor";
    EXPECT_EQ(cpu_resolve_ancestor_skip(0x01D0), 1);
    // After-return form: the S the frame's caller sees once it has returned (entry S + 2).
    EXPECT_EQ(cpu_resolve_post_return_skip(0x01E2), 2);
    // The post-return form subtracts 2 first, and $01DE is no frame's entry S.
    EXPECT_EQ(cpu_resolve_post_return_skip(0x01E0), -1);

    // An interpreter frame's entry S is not a valid match.
    g_tirvo_frame_entry_s_valid[1] = 0;
    EXPECT_EQ(cpu_resolve_ancestor_skip(0x01E0), -1);

    // The frame start empties the stack, so push_four fills indexes 0 to 3 again.
    WatchdogFrameStart();
    const bool third_tail[4] = {false, false, false, true};
    // Frame 3 inherits entry S $01F0 through the tail context and is flagged as a tail frame.
    push_four(third_tail);
    EXPECT_EQ(g_tirvo_frame_tail[3], 1);
    EXPECT_EQ(cpu_resolve_ancestor_skip(0x01E0), 1) << "a tail frame returns with the frame it replaced";

    WatchdogFrameStart();
    static const char only[] = "only";
    enter(only, 0x01F0, 2);
    // A single frame has no ancestor at all.
    EXPECT_EQ(cpu_resolve_ancestor_skip(0x01F0), -1) << "depth below 2";
}

TEST_F(CallStackTest, TailCallContext)
{
    static const char caller[] = "caller";
    enter(caller, 0x01E0, 2);
    uint16_t entry_s = 0;
    uint8_t hrv = 0;
    // With nothing inherited the take fails and leaves its outputs untouched, so entry_s stays 0.
    EXPECT_FALSE(cpu_take_tailcall_return_context(&entry_s, &hrv));
    EXPECT_EQ(entry_s, 0);

    cpu_tailcall_inherit_return_context(0x01F0, 3);
    CpuTailcallContext saved{};
    // The save copies the pending context without consuming it, since the take just after still
    // succeeds.
    cpu_tailcall_context_save(&saved);
    EXPECT_EQ(saved.valid, 1);
    EXPECT_EQ(saved.entry_s, 0x01F0);
    EXPECT_EQ(saved.hrv, 3);
    EXPECT_TRUE(cpu_take_tailcall_return_context(&entry_s, &hrv));
    EXPECT_EQ(entry_s, 0x01F0);
    EXPECT_EQ(hrv, 3);
    // Taking the context flags the current top frame as a tail frame.
    EXPECT_EQ(g_tirvo_frame_tail[0], 1);
    // The first take consumed the context; a null hrv pointer is accepted.
    EXPECT_FALSE(cpu_take_tailcall_return_context(&entry_s, nullptr)) << "taken once";

    // The yield path: the top frame's entry S becomes invalid and a pending context is dropped.
    cpu_tailcall_context_restore(&saved);
    EXPECT_EQ(g_tirvo_frame_entry_s_valid[0], 1);
    EXPECT_TRUE(cpu_take_tailcall_return_context(nullptr, nullptr));
    EXPECT_EQ(g_tirvo_frame_entry_s_valid[0], 0);
    EXPECT_FALSE(cpu_take_tailcall_return_context(&entry_s, &hrv));

    cpu_tailcall_context_restore(nullptr);
    cpu_tailcall_context_save(nullptr);
    cpu_tailcall_inherit_return_context(0x01F0, 2);
    WatchdogFrameStart();
    EXPECT_FALSE(cpu_take_tailcall_return_context(&entry_s, &hrv)) << "a frame start drops a pending context";
}

TEST_F(CallStackTest, InterruptContextDepth)
{
    EXPECT_FALSE(cpu_interrupt_context_active());
    cpu_interrupt_context_enter();
    cpu_interrupt_context_enter();
    EXPECT_TRUE(cpu_interrupt_context_active());
    // leave returns the depth that remains after it.
    EXPECT_EQ(cpu_interrupt_context_leave(), 1u);
    EXPECT_EQ(cpu_interrupt_context_leave(), 0u);
    // Extra leaves stop at zero, so unmatched leaves cannot push the depth below it.
    EXPECT_EQ(cpu_interrupt_context_leave(), 0u) << "never below 0";
    cpu_interrupt_context_enter();
    // A frame start resets the depth even with an enter still open.
    WatchdogFrameStart();
    EXPECT_FALSE(cpu_interrupt_context_active());
}

TEST_F(CallStackTest, AbandonBalancedRestoresTheStack)
{
    CpuState state{};
    state.S = 0x0180;
    testing::internal::CaptureStderr();
    // S is set to entry_s + hrv ($01F0 + 3 = $01F3) no matter where it was ($0180). The first hit
    // at a site prints a report that includes frame counter 1.
    EXPECT_EQ(cpu_unresolved_abandon_balanced(&state, 0xC0AB00, 0x01F0, 3), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(state.S, 0x01F3);
    EXPECT_EQ(err,
              "[unresolved-abandon] first hit site=$C0AB00 frame=1 entry_s=$01F0 hrv=3 (handler side effects SKIPPED "
              "\xE2\x80\x94 authorize this dispatch)\n");

    testing::internal::CaptureStderr();
    snes_frame_counter = 7;
    // A second hit at the same site, now in frame 7, gives $01F0 + 2 = $01F2.
    cpu_unresolved_abandon_balanced(&state, 0xC0AB00, 0x01F0, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "only a site's first hit is reported";
    EXPECT_EQ(state.S, 0x01F2);

    // The legacy boolean frame size warns once per process and restores the entry baseline.
    testing::internal::CaptureStderr();
    state.S = 0x0170;
    // With hrv 1, S goes back to entry_s itself rather than entry_s + 1.
    cpu_unresolved_abandon_balanced(&state, 0xC0AB00, 0x01F0, 1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(state.S, 0x01F0);
    EXPECT_NE(err.find("[abandon_balanced] LEGACY hrv==1 seen at $C0AB00 (S=$0170 entry_s=$01F0)"), std::string::npos);
    testing::internal::CaptureStderr();
    cpu_unresolved_abandon_balanced(&state, 0xC0AB00, 0x01F0, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(state.S, 0x01F0);

    testsupport::TempDir dir;
    FILE *file = fopen((dir / "ab.json").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    CpuUnresolvedAbandonDumpJson(file);
    fclose(file);
    std::vector<uint8_t> bytes = testsupport::read_file(dir / "ab.json");
    std::string text(bytes.begin(), bytes.end());
    // All four calls count as hits. first_frame and last_frame are 1 and 7, and the hrv of 1 from
    // the last call is recorded as 0.
    EXPECT_NE(text.find("{\"site\": \"0xC0AB00\", \"hits\": 4, \"first_frame\": 1, \"last_frame\": 7, \"last_hrv\": 0}"),
              std::string::npos);
    EXPECT_EQ(text.rfind("  \"unresolved_abandons\": {\n    \"total_hits\": ", 0), 0u);
    // Like the balance dump, this is a fragment ending in a closed array, a closed object and a
    // trailing comma.
    EXPECT_EQ(text.substr(text.size() - 12), "\n    ]\n  },\n");
}

TEST_F(CallStackTest, AbandonSiteTableOverflowCountsOnly)
{
    CpuState state{};
    testing::internal::CaptureStderr();
    for (uint32_t k = 0; k < 300; k++)
        cpu_unresolved_abandon_balanced(&state, 0xD00000 + k, 0x01F0, 2);
    std::string err = testing::internal::GetCapturedStderr();
    // state.S started at 0; the last call still sets it to $01F0 + 2.
    EXPECT_EQ(state.S, 0x01F2) << "S is restored even when the site is not recorded";
    testsupport::TempDir dir;
    FILE *file = fopen((dir / "ab.json").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    CpuUnresolvedAbandonDumpJson(file);
    fclose(file);
    std::vector<uint8_t> bytes = testsupport::read_file(dir / "ab.json");
    std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("\"distinct_sites\": 256,"), std::string::npos);
    EXPECT_EQ(text.find("0xD0012B"), std::string::npos) << "site 300 found the table full";
}

TEST_F(CallStackTest, EntrySnapshotsOfTheArmedRoutine)
{
    static const char target[] = "bank_C0_2BC8_M1X1";
    static const char other[] = "bank_C0_315A_M1X1";
    std::string armed = target; // same text, another pointer
    // Arming uses another pointer to the same text, so the push must compare contents.
    g_tirvo_snap_on_func = armed.c_str();
    uint32_t base = g_tirvo_snap_count;
    // 300 entries of the armed routine, each with different RAM bytes and frame number; the other
    // routine never takes a snapshot.
    for (int k = 0; k < 300; k++) {
        g_ram[0] = (uint8_t)k;
        g_ram[kTirvoSnapBytes - 1] = (uint8_t)(k * 3);
        snes_frame_counter = 100 + k;
        enter(target, 0x01F0, 2);
        TirvoStackPop();
        enter(other, 0x01F0, 2);
        TirvoStackPop();
    }
    EXPECT_EQ(g_tirvo_snap_on_func, target) << "a content match keeps the routine's own pointer";
    EXPECT_EQ(g_tirvo_snap_count - base, 300u);
    EXPECT_EQ(g_tirvo_snap_frame, 399);
    uint32_t newest = g_tirvo_snap_count;
    // Snapshots are looked up by call index, and the newest index equals the count. Only the
    // newest 256 remain (newest-255 to newest); older, future, 0 and negative indexes all give
    // nullptr.
    const FuncEntrySnapshot *snap = tirvo_snap_lookup((int32_t)newest);
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(snap->call_index, newest);
    EXPECT_EQ(snap->frame, 399u);
    EXPECT_EQ(snap->wram[0], (uint8_t)299);
    EXPECT_EQ(snap->wram[kTirvoSnapBytes - 1], (uint8_t)(299 * 3));
    EXPECT_NE(tirvo_snap_lookup((int32_t)newest - 255), nullptr);
    EXPECT_EQ(tirvo_snap_lookup((int32_t)newest - 256), nullptr) << "older than 256 snapshots";
    EXPECT_EQ(tirvo_snap_lookup((int32_t)newest + 1), nullptr);
    EXPECT_EQ(tirvo_snap_lookup(0), nullptr);
    EXPECT_EQ(tirvo_snap_lookup(-1), nullptr);
    // Armed routine and RAM are process-wide, so they are reset for later tests.
    g_tirvo_snap_on_func = nullptr;
    g_ram[0] = 0;
    g_ram[kTirvoSnapBytes - 1] = 0;
}

// ---- watchdog ----

int s_checks_run;
// 100,000 checks move the clock 10,000 ms in all. s_checks_run is global, so after a trip it shows
// where the loop stopped.
void run_checks_with_clock_advancing()
{
    // Each check is a block of translated code; the clock moves 1 ms per 10 blocks.
    for (s_checks_run = 0; s_checks_run < 100000; s_checks_run++) {
        // The clock moves before the check, so check 0 already sees 1 ms more.
        if (s_checks_run % 10 == 0)
            s_fake_ms++;
        WatchdogCheck();
    }
}

TEST_F(CallStackTest, WatchdogNeverTripsInFrameZero)
{
    // Frame 0 is treated as boot.
    snes_frame_counter = 0;
    WatchdogFrameStart();
    testing::internal::CaptureStderr();
    bool tripped = WatchdogRunGuarded(run_checks_with_clock_advancing);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(tripped);
    EXPECT_FALSE(watchdog_tripped());
    // All checks ran: nothing stopped the loop.
    EXPECT_EQ(s_checks_run, 100000);
    // 10 s of boot passed: the boot watchdog reports (at most every 3 s) but never stops the frame.
    EXPECT_NE(err.find("[boot-watchdog] "), std::string::npos);
    EXPECT_NE(err.find("s in boot (frame 0); tirvo depth=0, top="), std::string::npos);
    EXPECT_EQ(err.find("WATCHDOG"), std::string::npos);
}

TEST_F(CallStackTest, WatchdogLeavesAFrameThatRunsPastFiveSeconds)
{
    // The frame number and RAM byte $0100 appear in the report as the frame and the game mode.
    snes_frame_counter = 42;
    g_ram[0x0100] = 9;
    WatchdogFrameStart();
    static const char outer[] = "bank_C0_0000_M1X1", inner[] = "bank_C0_39C7_M1X1";
    // The outer frame is entered with hrv 0, a size that is not a JSR or JSL frame.
    enter(outer, 0x01F0, 0);
    enter(inner, 0x01EE, 2);
    // An open interrupt context and a pending tail context, set up so the trip's cleanup can be
    // checked below.
    cpu_interrupt_context_enter();
    cpu_tailcall_inherit_return_context(0x01F0, 2);
    g_interp_apu_driving = 1; // as the bridge leaves it while it runs guest code

    testing::internal::CaptureStderr();
    bool tripped = WatchdogRunGuarded(run_checks_with_clock_advancing);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(tripped);
    EXPECT_TRUE(watchdog_tripped());
    // The clock is read every 10,000 checks: 1,000 ms each here, so the 6th reading (6,000 ms) trips.
    EXPECT_EQ(s_checks_run, 59999);
    // The report starts with a newline and lists the stack top first, followed by the
    // stack-balance audit.
    EXPECT_EQ(err.rfind("\n=== WATCHDOG: Frame 42 exceeded 5.0s ===\nGame mode: 9 | WatchdogCheck calls: 60000\n"
                        "Call stack (most recent first):\n  [0] bank_C0_39C7_M1X1\n  [1] bank_C0_0000_M1X1\n\n"
                        "=== stack-balance auditor: top ",
                        0),
              0u)
        << err;

    // What the abandoned native frames would have put back is at rest already for the rest of the frame.
    EXPECT_EQ(g_tirvo_stack_top, 0);
    EXPECT_FALSE(cpu_interrupt_context_active());
    uint16_t entry_s;
    EXPECT_FALSE(cpu_take_tailcall_return_context(&entry_s, nullptr));
    EXPECT_EQ(g_interp_apu_driving, 0);
    EXPECT_EQ(interp_bridge_depth(), 0);

    // Disarmed until the next frame starts.
    EXPECT_FALSE(WatchdogRunGuarded(run_checks_with_clock_advancing));
    // After the trip every check runs, even though the clock passes far beyond the limit again.
    EXPECT_EQ(s_checks_run, 100000);

    // The next frame starts armed and clean.
    snes_frame_counter = 43;
    // The next frame start clears the tripped flag.
    WatchdogFrameStart();
    EXPECT_FALSE(watchdog_tripped());
    // Resets the game-mode byte that this test set.
    g_ram[0x0100] = 0;
}

TEST_F(CallStackTest, WatchdogReportsAnEmptyStackWithTheLastRoutine)
{
    snes_frame_counter = 5;
    WatchdogFrameStart();
    // With an empty stack the report falls back to the last routine name.
    g_last_tirvo_func = "bank_C0_315A_M1X1";
    testing::internal::CaptureStderr();
    // An empty stack does not prevent a trip.
    EXPECT_TRUE(WatchdogRunGuarded(run_checks_with_clock_advancing));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Call stack (most recent first):\n  (empty \xE2\x80\x94 last was bank_C0_315A_M1X1)\n\n"),
              std::string::npos);
}

// 50,000 checks at 1 ms per 100 checks.
void run_short_frame()
{
    for (int k = 0; k < 50000; k++) {
        if (k % 100 == 0)
            s_fake_ms++;
        WatchdogCheck();
    }
}

TEST_F(CallStackTest, WatchdogLetsAFrameUnderTheLimitFinish)
{
    snes_frame_counter = 3;
    WatchdogFrameStart(); // 500 ms of checks in all
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WatchdogRunGuarded(run_short_frame));
    // Frame 3 is not a boot frame and stays under the limit, so nothing at all is printed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(watchdog_tripped());
}

}  // namespace
