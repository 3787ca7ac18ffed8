// The write-trace and execution-trace commands over a real loopback connection to an in-process server
// (its stand-in emulation thread grants the holds and samples memory at its safe point). The rings are
// filled through the hooks beforehand; the VRAM rings are sized small (CORVANE_VRAM_RING_ENTRIES) so
// that wrapping them is cheap.
#include "debug_server_fixture.h"

#include "console/snes.h"
#include "diagnostics/exec_trace.h"
#include "diagnostics/write_trace.h"
#include "platform/platform_switches.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "support/scoped_env.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

class TraceCommandsTest : public DebugServerTest {
protected:
    // Tests set snes_frame_counter directly to stamp trace entries with chosen frames, and
    // TearDown puts it back to 0.
    TraceCommandsTest() : DebugServerTest(false) {}  // the frame counter is the test's own
    void SetUp() override
    {
        write_trace_reset_for_test();
        exec_trace_reset_for_test();
        // The variable is set before the base SetUp starts the server, and the VRAM test asserts
        // vram_trace_capacity() is 65536, so this must stay ahead of that call.
        env_.set("CORVANE_VRAM_RING_ENTRIES", "65536");
        DebugServerTest::SetUp();
        // ram_ is 0x20000 bytes (128KB), which sets the WRAM bound the range tests probe: offset
        // 0x20000 is refused and 0x1ffff is the last valid one.
        debug_server_set_ram(ram_.data(), (uint32_t)ram_.size());
        ASSERT_TRUE(connect(client_));
    }
    void TearDown() override
    {
        // Teardown runs in reverse order of SetUp: client, then server, then the RAM pointer and
        // trace state.
        client_.disconnect();
        DebugServerTest::TearDown();
        debug_server_set_ram(nullptr, 0);
        write_trace_reset_for_test();
        exec_trace_reset_for_test();
        snes_frame_counter = 0;
    }

    // Sends one command line and records a non-fatal failure naming the command if the reply did
    // not parse. It still returns the reply, so the caller's own expectation also reports the
    // mismatch.
    json request(const std::string &line)
    {
        json reply = client_.request(line);
        EXPECT_TRUE(client_.parse_error.empty()) << line << ": " << client_.parse_error;
        return reply;
    }

    testsupport::ScopedEnv env_;
    std::vector<uint8_t> ram_ = std::vector<uint8_t>(0x20000, 0);
    testsupport::DebugClient client_;
};

// Builds the bare {"error": text} reply. Commands that answer {"ok": false, "error": ...} are
// written out inline instead.
json error(const std::string &text)
{
    return json{{"error", text}};
}

// Formats "0x" plus at least four lowercase hex digits, e.g. 20 gives "0x0014". The 8-byte buffer
// fits values up to 0xFFFF; snprintf truncates anything longer.
std::string hex4(uint32_t value)
{
    char text[8];
    std::snprintf(text, sizeof(text), "0x%04x", value);
    return text;
}

TEST_F(TraceCommandsTest, RangeArmingRefusesBadRangesAndANinthRange)
{
    EXPECT_EQ(request("trace_wram 1ffff 20000"), error("bad range (max $1ffff for 128KB WRAM)"));
    EXPECT_EQ(request("trace_wram_reset"), (json{{"ok", true}}));
    EXPECT_EQ(request("trace_wram 0 1ffff"),
              (json{{"ok", true}, {"lo", "0x00000"}, {"hi", "0x1ffff"}, {"nranges", 1}}));

    EXPECT_EQ(request("trace_reg_reset"), (json{{"ok", true}}));
    // The same range is accepted eight times, so duplicates count toward the limit and nranges
    // climbs 1 to 8.
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(request("trace_reg 2100 2100")["nranges"], i + 1);
    EXPECT_EQ(request("trace_reg 4300 437f"), error("too many ranges (max 8) \xE2\x80\x94 call trace_reg_reset first"));
    EXPECT_EQ(request("trace_reg_reset"), (json{{"ok", true}}));
    // Resetting frees the table, so a range refused a moment ago is accepted as the first entry.
    EXPECT_EQ(request("trace_reg 4300 437f")["nranges"], 1);

    // lo above hi is refused, and so is hi above 0xFFFF on the next line.
    EXPECT_EQ(request("trace_vram 10 f"), error("bad range"));
    EXPECT_EQ(request("trace_vram 0 10000"), error("bad range"));
    EXPECT_EQ(request("trace_vram"), (json{{"ok", true}, {"lo", "0x0000"}, {"hi", "0x0000"}, {"nranges", 2}}))
        << "no arguments append 0-0 after the default range";
}

TEST_F(TraceCommandsTest, VramTraceWindowOnAWrappedRingAndItsReaders)
{
    ASSERT_EQ(vram_trace_capacity(), 65536u);
    // 65556 writes: address is i & 0xFFFF and value is i >> 16. The first pass writes value 0, and
    // the last 20 writes (addresses 0..19) write value 1.
    const uint32_t writes = 65536 + 20;
    for (uint32_t i = 0; i < writes; i++)
        debug_server_on_vram_write(i & 0xFFFF, (uint8_t)(i >> 16));
    // The ring keeps only 65536 entries, so the 20 oldest are gone and index 0 is the write to
    // address 20 (0x0014).
    json window = request("get_vram_trace idx_from=0 idx_lim=10");
    EXPECT_EQ(window["entries"], 65536);
    EXPECT_EQ(window["returned"], 10);
    ASSERT_EQ(window["log"].size(), 10u);
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(window["log"][k]["adr_byte"], hex4(20 + (uint32_t)k)) << k;
    EXPECT_TRUE(window["log"][0].contains("stack"));
    // nostack drops the stack field from each entry.
    EXPECT_FALSE(request("get_vram_trace nostack idx_from=65530")["log"][0].contains("stack"));
    // An idx_from past the 65536 stored entries yields an empty window, not an error.
    EXPECT_EQ(request("get_vram_trace idx_from=70000")["returned"], 0);

    EXPECT_EQ(request("last_vram_write_to 10000"), error("usage: last_vram_write_to <byte_addr_hex> (0..0xFFFF)"));
    // Address 0x13 is 19, below 20, so it was written again in the second pass with value 1.
    json last = request("last_vram_write_to 13");
    EXPECT_EQ(last["found"], true);
    EXPECT_EQ(last["val"], "0x01") << "the newest write to $0013 is the second pass's";
    // Arguments are lo, hi and a count. The three newest writes are 0x11, 0x12 and 0x13.
    // total_writes counts all 65556 writes, even though the ring holds fewer.
    json vw = request("vwring_get 0 ffff 3");
    EXPECT_EQ(vw["total_writes"], writes);
    ASSERT_EQ(vw["matched"], 3);
    EXPECT_EQ(vw["log"][0]["a"], "0x0011") << "oldest of the three newest first";
    EXPECT_EQ(vw["log"][2]["a"], "0x0013");
    // No guest call stack is set up in this test, so the function name shows as "(none)".
    EXPECT_EQ(vw["log"][2]["fn"], "(none)");

    EXPECT_EQ(request("trace_vram_reset"), (json{{"ok", true}}));
    EXPECT_EQ(request("get_vram_trace"), error("no vram trace active"));
    EXPECT_EQ(request("last_vram_write_to 13"), error("tirvo vram trace inactive"));
}

TEST_F(TraceCommandsTest, VramWriteDiffAgainstTheReferenceRing)
{
    // Three writes to 0x10..0x12, each value equal to its address.
    for (uint32_t a = 0x10; a < 0x13; a++)
        debug_server_on_vram_write(a, (uint8_t)a);
    json empty = request("vram_write_diff 0 ffff");
    EXPECT_EQ(empty, (json{{"ok", true},
                           {"diverged", false},
                           {"matched_pairs", 0},
                           {"tirvo_exhausted", false},
                           {"oracle_exhausted", true}}));
    // The range filter drops 0x500, leaving the pairs (0x10, 0x10) and (0x11, 0x11), which match,
    // and then 0x12, where 0x12 differs from 0x99 at filtered index 2.
    debug_server_on_oracle_vram_write(0x10, 0x10);
    debug_server_on_oracle_vram_write(0x500, 0x77);  // outside the compared range
    debug_server_on_oracle_vram_write(0x11, 0x11);
    debug_server_on_oracle_vram_write(0x12, 0x99);
    json diff = request("vram_write_diff 0 ff");
    EXPECT_EQ(diff["diverged"], true);
    EXPECT_EQ(diff["first_diff_idx"], 2);
    EXPECT_EQ(diff["matched_pairs_before"], 2);
    EXPECT_EQ(diff["tirvo"]["adr_byte"], "0x0012");
    // f is 0 because the frame counter is still 0 here.
    EXPECT_EQ(diff["oracle"], (json{{"f", 0}, {"adr_byte", "0x0012"}, {"val", "0x99"}}));
    EXPECT_EQ(request("vram_write_diff 10 f"),
              error("usage: vram_write_diff <lo_hex> <hi_hex> (byte addresses, lo<=hi<=0xFFFF)"));
    // The oracle ring counts all four writes, including the one outside the compared range.
    EXPECT_EQ(request("get_oracle_vram_trace")["entries"], 4);
}

TEST_F(TraceCommandsTest, WorkRamReadersFindWordsByTheirSecondByte)
{
    snes_frame_counter = 4;
    // The word write at 0x100 covers 0x100..0x101, so a query for 0x101 finds it by its second
    // byte. The byte write at 0x101 (frame 9) is the other match; 0x102 is not.
    debug_on_wram_write_word(0x100, 0x1111, 0x2222);
    snes_frame_counter = 9;
    debug_on_wram_write_byte(0x101, 0x22, 0x33);
    debug_on_wram_write_byte(0x102, 0x00, 0x01);
    json at = request("wram_writes_at 101");
    EXPECT_EQ(at["count"], 2);
    EXPECT_EQ(at["matches"][0]["adr"], "0x00100");
    EXPECT_EQ(at["matches"][0]["w"], 2);
    // The trailing arguments are from_frame and to_frame.
    EXPECT_EQ(request("wram_writes_at 101 5 20")["count"], 1) << "frame 4 is outside [5, 20]";
    // A limit of 0 returns no matches.
    EXPECT_EQ(request("wram_writes_at 101 0 20 0")["count"], 0);
    EXPECT_EQ(request("wram_writes_at"),
              (json{{"ok", false},
                    {"error", "usage: wram_writes_at <hex_addr> [from_frame=0] [to_frame=current] [limit=64]"}}));
    EXPECT_EQ(request("wram_writes_at zz"), (json{{"ok", false}, {"error", "bad args"}}));
    json all = request("get_wram_trace");
    EXPECT_EQ(all["entries"], 3);
    EXPECT_EQ(all["ranges"], json::array({json::array({"0x00000", "0x1ffff"})}));
    // The second entry is the byte write to 0x101, reported with its third argument as four hex
    // digits.
    EXPECT_EQ(all["log"][1]["val"], "0x0033");

    EXPECT_EQ(request("wram_watch_log_get $0010 10 5"), (json{{"ok", false}, {"error", "to_frame < from_frame"}}));
    EXPECT_EQ(request("wram_watch_log_get")["ok"], false);
}

TEST_F(TraceCommandsTest, SampledTracesRefuseOffsetsOutsideWorkRamAndRecordOnTheEmulationThread)
{
    EXPECT_EQ(request("trace_range 100 17"), error("len must be 1..16"));
    // 0x20000 is one past the end of the 128KB ram_.
    EXPECT_EQ(request("trace_addr 20000")["error"].is_string(), true);
    // 0x1fff8 + 9 ends at 0x20000, one byte outside WRAM.
    EXPECT_EQ(request("trace_range 1fff8 9")["error"].is_string(), true);
    EXPECT_EQ(request("get_trace"), error("no trace active"));

    ram_[0x1234] = 0x05;
    // The initial value is read from ram_ when the trace is armed.
    EXPECT_EQ(request("trace_addr 1234"), (json{{"ok", true}, {"tracing", "0x1234"}, {"initial", "0x05"}}));
    EXPECT_EQ(request("trace_range 1230 8"), (json{{"ok", true}, {"tracing_range", "0x1230"}, {"len", 8}}));
    // The change happens after arming. The emulation thread samples memory at its safe point, so
    // the loop polls up to 500 times until the entry appears instead of expecting it on the first
    // request.
    ram_[0x1234] = 0x06;
    json trace;
    for (int i = 0; i < 500 && (!trace.is_object() || trace["entries"] != 1); i++)
        trace = request("get_trace");
    ASSERT_EQ(trace["entries"], 1) << trace;
    EXPECT_EQ(trace["log"][0]["old"], "0x05");
    EXPECT_EQ(trace["log"][0]["new"], "0x06");
    EXPECT_EQ(trace["log"][0]["func"], "(none)");
    json range = request("get_trace_range");
    ASSERT_EQ(range["entries"], 1);
    // off is relative to the range start: 0x1234 - 0x1230 = 4.
    EXPECT_EQ(range["log"][0]["off"], 4);
}

TEST_F(TraceCommandsTest, BlockTraceKeysRangesAndPaging)
{
    EXPECT_EQ(request("trace_blocks"), (json{{"ok", true}, {"max_entries", 262144}}));
    // Block i is stamped frame i. Odd i enter at 0xC00000 + i and even i at 0x008000 + i.
    for (int i = 0; i < 20; i++) {
        snes_frame_counter = i;
        debug_on_block_enter(i % 2 ? 0xC00000 + (uint32_t)i : 0x008000 + (uint32_t)i, 0, 0, 0);
    }
    // Both filters apply. The frame filter (from=10) is the tighter one, leaving frames 10..19.
    json both = request("get_block_trace idx_from=5 from=10");
    EXPECT_EQ(both["total"], 20);
    EXPECT_EQ(both["emitted"], 10);
    EXPECT_EQ(both["log"][0]["f"], 10);
    // Only the ten odd blocks sit at or above 0xC00000, and the first of them is 0xc00001.
    json pc = request("get_block_trace pc_lo=c00000");
    EXPECT_EQ(pc["emitted"], 10);
    EXPECT_EQ(pc["log"][0]["pc"], "0xc00001");
    EXPECT_EQ(pc["log"][0]["a"], "0x0000");

    std::set<uint64_t> seen;
    int64_t next = 0;
    // Walks pages of seven by following next_idx; each bi must appear once and all 20 must be
    // seen. The page cap keeps a stalled next_idx from looping forever.
    for (int page = 0; page < 10 && next < 20; page++) {
        json reply = request("get_block_trace idx_from=" + std::to_string(next) + " idx_lim=7");
        for (const json &e : reply["log"])
            EXPECT_TRUE(seen.insert(e["bi"].get<uint64_t>()).second) << "visited twice";
        next = reply["next_idx"].get<int64_t>();
    }
    EXPECT_EQ(seen.size(), 20u);

    EXPECT_EQ(request("trace_blocks_range c0ffff c00000"), error("usage: trace_blocks_range <hex_lo> <hex_hi>"));
    // Identical ranges fill slots 0..7 in order.
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(request("trace_blocks_range c00000 c0ffff")["slot"], i);
    EXPECT_EQ(request("trace_blocks_range c00000 c0ffff"), error("block trace range table full (max 8)"));
    // With ranges armed, the block at 0x008000 is not recorded and only 0xC00100 is.
    debug_on_block_enter(0x008000, 0, 0, 0);
    debug_on_block_enter(0xC00100, 0, 0, 0);
    EXPECT_EQ(request("get_block_trace idx_from=20")["log"].size(), 1u) << "only the ranged block";
    EXPECT_EQ(request("trace_blocks_reset"), (json{{"ok", true}}));
    EXPECT_EQ(request("get_block_trace")["total"], 0);
    EXPECT_EQ(exec_block_trace_capacity(), 65536u) << "the reset gave the armed ring back";
    // Arming again after the reset reports the full size again.
    EXPECT_EQ(request("trace_blocks"), (json{{"ok", true}, {"max_entries", 262144}}));
}

TEST_F(TraceCommandsTest, CallAndReturnReaders)
{
    // static so that the pointers stored in g_tirvo_stack stay valid for the whole test.
    static const char kMain[] = "bank_C0_0000_M1X1", kLeaf[] = "bank_C0_315A_M1X1";
    g_tirvo_stack[0] = kMain;
    g_tirvo_stack[1] = kLeaf;
    g_tirvo_stack_top = 2;
    // The leaf is pushed with the stack top at 1 and main with the top at 0. The contains=0000
    // expectation relies on the leaf's entry carrying main as its parent.
    debug_server_profile_push(kLeaf);
    g_tirvo_stack_top = 1;
    debug_server_profile_push(kMain);
    g_tirvo_stack_top = 0;
    json calls = request("get_call_trace contains=0000");
    EXPECT_EQ(calls["emitted"], 2) << "the leaf matches by its parent";
    EXPECT_EQ(request("get_call_trace contains=315A max_depth=1")["emitted"], 0);
    EXPECT_EQ(request("trace_calls_reset"), (json{{"ok", true}}));
    EXPECT_EQ(request("get_call_trace")["entries"], 0);
    EXPECT_EQ(request("trace_calls"), (json{{"ok", true}, {"max_entries", 1048576}}));

    EXPECT_EQ(request("rtstrace_range c0ffff c00000"), (json{{"ok", false}, {"error", "usage: rtstrace_range <lo> <hi>"}}));
    EXPECT_EQ(request("rtstrace_range c00000 c0ffff"), (json{{"ok", true}, {"lo", "0xc00000"}, {"hi", "0xc0ffff"}}));
    // Only S is set; get_oamblk later reports it as 0x01f0.
    CpuState cpu = {};
    cpu.S = 0x1F0;
    for (int i = 0; i < 3; i++)
        dbg_rts_trace(&cpu, 0xC00010, 0x1F0, 0x1F0, 0xC00600, 2);
    // Limit 0 still reports the full count of 3 but emits no entries.
    EXPECT_EQ(request("get_rtstrace 0 2147483647 0"), (json{{"ok", true}, {"count", 3}, {"log", json::array()}, {"emitted", 0}}));
    json rts = request("get_rtstrace");
    ASSERT_EQ(rts["emitted"], 3);
    EXPECT_EQ(rts["log"][0]["decision"], "HOST_RETURN");
    EXPECT_EQ(rts["log"][0]["src"], "0xc00010");

    // Spans the whole 24-bit address space, so any source address is recorded.
    EXPECT_EQ(request("oamblk_range 0 ffffff")["ok"], true);
    dbg_oam_block_trace(&cpu, 0xC00010);
    json oam = request("get_oamblk");
    EXPECT_EQ(oam["count"], 1);
    EXPECT_EQ(oam["log"][0]["S"], "0x01f0");
}

}  // namespace
