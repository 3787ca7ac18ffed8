// The debug commands of the CPU trace watches and traps over a real loopback connection to an in-process
// server (its stand-in emulation thread grants the holds): the arming commands' replies and refusals, the
// block-watch reader, the trap and counter readers, the sampler's stream and the DMA tripwire reader.
// The tables are filled through the recorders beforehand.
#include "cpu_trace_fixture.h"
#include "debug_server_fixture.h"
#include "diagnostics/cpu_trace_watch.h"
#include "diagnostics/write_trace.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace cputrace_test;
using nlohmann::json;

// Each test gets a fresh CpuTraceState, emptied watch tables and a client already connected to the
// in-process server; the ASSERT in SetUp stops the test at once if the connection fails.
class WatchCommandsTest : public DebugServerTest {
  protected:
    WatchCommandsTest() : DebugServerTest(false) {}
    void SetUp() override
    {
        DebugServerTest::SetUp();
        state_ = std::make_unique<CpuTraceState>();
        cpu_trace_watch_reset_for_test();
        ASSERT_TRUE(connect(client_));
    }
    void TearDown() override
    {
        // The client leaves first, and the watch tables are reset only after the server is down,
        // so the next test starts from empty tables.
        client_.disconnect();
        DebugServerTest::TearDown();
        cpu_trace_watch_reset_for_test();
        state_.reset();
    }

    json request(const std::string &line)
    {
        // Stderr is captured and thrown away, which keeps whatever the server prints while
        // handling a command out of the test log.
        testing::internal::CaptureStderr();
        json reply = client_.request(line);
        testing::internal::GetCapturedStderr();
        // A reply that does not parse fails the test here and names the command that caused it,
        // but the reply is still returned so the test can go on.
        EXPECT_TRUE(client_.parse_error.empty()) << line << ": " << client_.parse_error;
        return reply;
    }

    // The lines of a streamed reply up to and including {"end":1} (or a first line that is an error).
    std::vector<json> stream(const std::string &line)
    {
        std::vector<json> lines;
        // A failed send returns an empty vector, and the callers' size assertions then catch it.
        if (!client_.send_raw(line + "\n"))
            return lines;
        // The 10000-line cap bounds the loop if the server never sends an end line; a closed
        // connection also ends it, because read_line then gives nothing.
        for (int i = 0; i < 10000; i++) {
            std::optional<std::string> text = client_.read_line();
            if (!text)
                break;
            // Parsing runs with exceptions off, so a bad line becomes a discarded value. The
            // EXPECT reports it, and it is still kept so that line positions stay aligned.
            json value = json::parse(*text, nullptr, false);
            EXPECT_FALSE(value.is_discarded()) << *text;
            lines.push_back(value);
            // The header also has an "end" key (the last index of its range, e.g.
            // {"header":1,...,"end":15}), so only an "end" without "header" closes the stream.
            if (value.contains("end") && !value.contains("header"))
                break;
            // Any error line stops the read, so a refused command returns just that line.
            if (value.contains("error"))
                break;
        }
        return lines;
    }

    testsupport::DebugClient client_;
    std::unique_ptr<CpuTraceState> state_;
};

TEST_F(WatchCommandsTest, WorkRamAndDbWatchesEchoTheirArgumentsAndRefuseWhatArmsNothing)
{
    // With only a bank and an address the width is missing, so the command answers with its usage
    // text.
    EXPECT_EQ(request("set_wram_watch 7e 1930"),
              (json{{"error",
                     "usage: set_wram_watch <bank> <addr> <width 1|2> [match_value 0|1] [value-hex] [enable 0|1]"}}));
    // Given a width alone, the watch is armed with match_value 0, value 0x00 and enabled 1. Bank
    // and address come back as upper-case hex with a 0x prefix.
    EXPECT_EQ(request("set_wram_watch 7e 1930 1"), (json{{"ok", true},
                                                         {"bank", "0x7E"},
                                                         {"addr", "0x1930"},
                                                         {"width", 1},
                                                         {"match_value", 0},
                                                         {"value", "0x00"},
                                                         {"enabled", 1}}));
    // The first accepted watch lands in slot 0. Its offset is the address within bank 7E, 0x1930.
    const WramWatchEntry *e = cpu_trace_wram_watch_entry(0);
    EXPECT_EQ(e->armed, 1);
    EXPECT_EQ(e->offset, 0x1930u);
    json matching = request("set_wram_watch 7f 0010 2 1 fa");
    EXPECT_EQ(matching["match_value"], 1);
    EXPECT_EQ(matching["value"], "0xFA");
    // Bank 7F adds 0x10000, so 7F:0010 is stored as 0x10010. The offset indexes both work RAM
    // banks as one range.
    EXPECT_EQ(cpu_trace_wram_watch_entry(1)->offset, 0x10010u);
    EXPECT_EQ(cpu_trace_wram_watch_entry(1)->value, 0xFA);

    // Bank 0x80 is outside work RAM, so it is refused before any slot is used.
    json refused = request("set_wram_watch 80 2000 1");
    EXPECT_EQ(refused["error"], "not work RAM") << refused;
    // Slots 0 and 1 hold the two accepted watches. Arming 2..127 through the recorder fills all
    // 128, so the next command finds the table full.
    for (int i = 2; i < 128; i++)
        cpu_trace_set_wram_watch(0x7E, (uint16_t)(0x100 + i), 1, 0, 0, 1);
    json full = request("set_wram_watch 7e 0042 1");
    EXPECT_EQ(full["error"], "wram watch table full") << full;
    EXPECT_EQ(request("clear_wram_watches"), (json{{"ok", true}, {"cleared", true}}));
    EXPECT_FALSE(cpu_trace_wram_watch_any());

    EXPECT_EQ(request("set_db_watch"), (json{{"error", "usage: set_db_watch <hex byte> [0|1]"}}));
    EXPECT_EQ(request("set_db_watch 80"), (json{{"ok", true}, {"db", "0x80"}, {"enabled", 1}}));
    EXPECT_TRUE(cpu_trace_db_watch_bit(0x80));
    // C0 is armed through the recorder first, so the command's trailing 0 visibly clears a set bit
    // rather than leaving an unset one.
    cpu_trace_set_db_watch(0xC0, 1);
    EXPECT_EQ(request("set_db_watch c0 0"), (json{{"ok", true}, {"db", "0xC0"}, {"enabled", 0}}));
    EXPECT_FALSE(cpu_trace_db_watch_bit(0xC0));

    // With no argument, arm_watches replies "defaults", and the stack-range watch is on
    // afterwards.
    EXPECT_EQ(request("arm_watches"), (json{{"ok", true}, {"armed", "defaults"}}));
    EXPECT_TRUE(cpu_trace_s_range_watch_on());
}

TEST_F(WatchCommandsTest, BlockWatchesArmReadAndClear)
{
    EXPECT_EQ(request("block_watch_arm"),
              (json{{"error", "usage: block_watch_arm <pc24_hex> <ram_off1>[,<ram_off2>,...] [max_hits=8]"}}));
    // A PC without an address list gets its own message, distinct from the usage text for no
    // arguments.
    EXPECT_EQ(request("block_watch_arm c08000"), (json{{"error", "need pc24 and at least one addr"}}));
    // max_hits defaults to 8, and the PC is echoed as six lower-case hex digits.
    EXPECT_EQ(request("block_watch_arm c08000 100,102,1930"),
              (json{{"ok", 1}, {"pc24", "0xc08000"}, {"n_addrs", 3}, {"max_hits", 8}}));
    // Ten addresses are given, but n_addrs is 8: the list is cut to the first eight, so slot 1's
    // last address is 8, not a. The third argument sets max_hits to 2.
    json ten = request("block_watch_arm c09000 1,2,3,4,5,6,7,8,9,a 2");
    EXPECT_EQ(ten, (json{{"ok", 1}, {"pc24", "0xc09000"}, {"n_addrs", 8}, {"max_hits", 2}}));
    EXPECT_EQ(cpu_trace_block_watch_slot(1)->addrs[7], 8u);

    // Slot 5 was never armed; reading it gives an empty slots array, not an error.
    EXPECT_EQ(request("block_watch_get 5"), (json{{"slots", json::array()}}));
    // The byte is set only around the hook call, so the event's first value 0xab shows it was read
    // at the hit. It is zeroed again so that no later read sees it.
    g_ram[0x100] = 0xAB;
    CpuState cpu = cpu_with(0x7E, 0xC0);
    g_tirvo_stack[0] = "bank_C0_2BC8_M1X1";
    g_tirvo_stack_top = 1;
    snes_frame_counter = 7;
    // Only slot 0's PC 0xC08000 is entered; slot 1 at 0xC09000 stays without hits.
    cpu_trace_block(&cpu, 0xC08000);
    g_ram[0x100] = 0;
    json slot0 = request("block_watch_get 0");
    ASSERT_EQ(slot0["slots"].size(), 1u) << slot0;
    const json &s = slot0["slots"][0];
    EXPECT_EQ(s["hit_count"], 1);
    // Addresses are echoed as five hex digits, wide enough for bank 7F offsets such as 0x10010.
    EXPECT_EQ(s["addrs"], (json{"0x00100", "0x00102", "0x01930"}));
    ASSERT_EQ(s["events"].size(), 1u);
    EXPECT_EQ(s["events"][0]["frame"], 7);
    EXPECT_EQ(s["events"][0]["vals"], (json{"0xab", "0x00", "0x00"}));
    EXPECT_EQ(s["events"][0]["stack"], (json{"bank_C0_2BC8_M1X1"}));
    // A is the value held in the state that cpu_with built, read at the hit.
    EXPECT_EQ(s["events"][0]["A"], "0x1234");
    // Without an index, every armed slot is listed: two here.
    EXPECT_EQ(request("block_watch_get")["slots"].size(), 2u);

    // Index 16 is past the table's sixteen slots (filled below), so it is refused and both slots
    // survive.
    json high = request("block_watch_clear 16");
    EXPECT_TRUE(high.contains("error")) << high;
    EXPECT_EQ(request("block_watch_get")["slots"].size(), 2u) << "nothing was cleared";
    // Clearing by index replies "one", and clearing without an index replies "all".
    EXPECT_EQ(request("block_watch_clear 0"), (json{{"ok", 1}, {"cleared", "one"}}));
    EXPECT_EQ(request("block_watch_get")["slots"].size(), 1u);
    EXPECT_EQ(request("block_watch_clear"), (json{{"ok", 1}, {"cleared", "all"}}));
    EXPECT_EQ(request("block_watch_get"), (json{{"slots", json::array()}}));

    const uint32_t one[] = {1};
    // Sixteen arms through the recorder fill the table, so a seventeenth arm by command is
    // refused.
    for (uint32_t i = 0; i < 16; i++)
        cpu_trace_block_watch_arm(0xC10000 + i, one, 1, 1);
    json full = request("block_watch_arm c20000 10");
    EXPECT_EQ(full["error"], "block watch table full") << full;
}

TEST_F(WatchCommandsTest, FunctionWatchEchoesItsNameEscapedAndReadsTheHit)
{
    EXPECT_EQ(request("func_watch_arm"), (json{{"error", "func_watch_arm needs <name>"}}));
    // The name runs up to the first space, and the rest is ignored. The quote and backslash reach
    // the JSON reply escaped, so the parsed value equals the raw characters.
    EXPECT_EQ(request("func_watch_arm odd\"name\\ ignored"), (json{{"ok", 1}, {"watching", "odd\"name\\"}}));
    // An armed watch without a hit answers only captured 0.
    EXPECT_EQ(request("func_watch_get"), (json{{"captured", 0}}));
    // Arming again replaces the watched name.
    EXPECT_EQ(request("func_watch_arm bank_C0_39C7_M1X1"), (json{{"ok", 1}, {"watching", "bank_C0_39C7_M1X1"}}));
    CpuState cpu = cpu_with(0x7E, 0xC0);
    testing::internal::CaptureStderr();
    cpu_trace_func_entry(&cpu, 0xC039C7, "bank_C0_39C7_M1X1");
    testing::internal::GetCapturedStderr();
    json hit = request("func_watch_get");
    EXPECT_EQ(hit["captured"], 1);
    // The hit reports the entry's 24-bit PC as six lower-case hex digits, the name passed to the
    // hook and the call stack as an array.
    EXPECT_EQ(hit["pc24"], "0xc039c7");
    EXPECT_EQ(hit["name"], "bank_C0_39C7_M1X1");
    EXPECT_EQ(hit["e"], 0);
    EXPECT_TRUE(hit["stack"].is_array());
}

TEST_F(WatchCommandsTest, TrapAndCounterReaders)
{
    // The quoted label checks that trap labels are escaped in the reply.
    static const PhantomSite kSmc[] = {{0xC04000, "smc \"one\""}, {0xC04010, "smc two"}};
    CpuTraceWatchDefaults table = {};
    table.smc_sites = kSmc;
    table.smc_count = 2;
    // Only the SMC fields of the defaults table are set; everything else stays zero.
    cpu_trace_set_watch_defaults(&table);
    EXPECT_EQ(request("phantom_trap_arm_smc"), (json{{"ok", 1}, {"armed", 2}}));
    // Arming again reports 2, not 4: sites already armed are not added twice.
    EXPECT_EQ(request("phantom_trap_arm_smc"), (json{{"ok", 1}, {"armed", 2}})) << "sites are not armed twice";

    CpuState cpu = cpu_with(0x7E, 0xC0);
    testing::internal::CaptureStderr();
    // Two passes over the same armed site make one hit with repeat_count 2, as phantom_trap_get
    // shows below.
    cpu_trace_block(&cpu, 0xC04000);
    cpu_trace_block(&cpu, 0xC04000);
    // An out-of-range dispatch index 0xFFFF is read back as an unresolved stub. Its target is
    // 0x00ffff, and its func name carries the dispatch PC and the index.
    cpu_trace_dispatch_oob(&cpu, 0xC00476, 0xFFFF);
    cpu_trace_unresolved_goto_trap(&cpu, 0xC01000, 0xC12345, "bank_C0_015B_M0X0", "far_label");
    // Two reports with one tag share a single bucket: count 1, hit_count 2, with first_hint from
    // the first call and last_hint from the second.
    cpu_trace_offrails("RomPtr-invalid", 0x401234);
    cpu_trace_offrails("RomPtr-invalid", 0x405678);
    // One site execution and one pending-skip write feed nlr_diag. No consumer is recorded, so
    // first_consumer shows captured 0.
    cpu_trace_nlr_site_exec(0, 0, "site");
    cpu_trace_pending_skip_write(0, 0xC01000, 2, "writer");
    testing::internal::GetCapturedStderr();

    json phantom = request("phantom_trap_get");
    EXPECT_EQ(phantom["armed"], 2);
    EXPECT_EQ(phantom["hit_count"], 1);
    ASSERT_EQ(phantom["hits"].size(), 1u);
    EXPECT_EQ(phantom["hits"][0]["label"], "smc \"one\"");
    EXPECT_EQ(phantom["hits"][0]["repeat_count"], 2);
    EXPECT_EQ(phantom["hits"][0]["block_history"], (json{"0xc04000"}));

    json stub = request("unresolved_stub_get");
    ASSERT_EQ(stub["hits"].size(), 1u) << stub;
    EXPECT_EQ(stub["hits"][0]["target_pc24"], "0x00ffff");
    EXPECT_EQ(stub["hits"][0]["func"], "dispatch_oob_$C00476[00FFFF]");
    json go = request("unresolved_goto_get");
    ASSERT_EQ(go["hits"].size(), 1u) << go;
    EXPECT_EQ(go["hits"][0]["source_pc24"], "0xc01000");
    EXPECT_EQ(go["hits"][0]["target_label"], "far_label");

    json off = request("offrails_get");
    EXPECT_EQ(off["count"], 1);
    EXPECT_EQ(off["buckets"][0], (json{{"tag", "RomPtr-invalid"},
                                       {"first_frame", 0},
                                       {"last_frame", 0},
                                       {"first_hint", "0x00401234"},
                                       {"last_hint", "0x00405678"},
                                       {"hit_count", 2},
                                       {"stack_top", ""}}));

    json nlr = request("nlr_diag");
    EXPECT_EQ(nlr["site_exec_count"], 1);
    EXPECT_EQ(nlr["first_writer"]["func"], "writer");
    EXPECT_EQ(nlr["first_consumer"], (json{{"captured", 0}}));
    EXPECT_EQ(nlr["per_site"], (json::array({json{{"label", "site"}, {"count", 1}}})));

    // Clearing drops both the armed sites and the hits.
    EXPECT_EQ(request("phantom_trap_clear"), (json{{"ok", 1}, {"armed", 0}, {"hit_count", 0}}));
    EXPECT_EQ(request("phantom_trap_get"), (json{{"armed", 0}, {"hit_count", 0}, {"hits", json::array()}}));

    // The tripwire is a global written directly here, so it is zeroed before and after the test
    // and no other test sees these values.
    std::memset(&g_dma_tripwire, 0, sizeof(g_dma_tripwire));
    g_dma_tripwire.armed = 1;
    // Armed but not triggered, the reply carries only two keys.
    EXPECT_EQ(request("dma_trip_get"), (json{{"armed", 1}, {"triggered", 0}}));
    g_dma_tripwire.triggered = 1;
    g_dma_tripwire.channel = 3;
    g_dma_tripwire.stack_depth = 1;
    std::snprintf(g_dma_tripwire.stack[0], sizeof(g_dma_tripwire.stack[0]), "bank_C0_01AD_M1X1");
    g_dma_tripwire.dma_regs[0] = 0x01;
    json dma = request("dma_trip_get");
    EXPECT_EQ(dma["channel"], 3);
    EXPECT_EQ(dma["stack"], (json{"bank_C0_01AD_M1X1"}));
    // dma_regs is hex text: 256 characters are 128 bytes, and the first byte 0x01 appears as "01".
    // dp_low's 64 characters are 32 bytes.
    EXPECT_EQ(dma["dma_regs"].get<std::string>().size(), 256u);
    EXPECT_EQ(dma["dma_regs"].get<std::string>().substr(0, 4), "0100");
    EXPECT_EQ(dma["dp_low"].get<std::string>().size(), 64u);
    std::memset(&g_dma_tripwire, 0, sizeof(g_dma_tripwire));
}

TEST_F(WatchCommandsTest, SamplerStreamsHeaderSamplesAndEnd)
{
    // hp is one byte at 0x40; xy is a word whose two bytes come from 0x41 and 0x42.
    static const Gm14Field kFields[] = {{"hp", Gm14FieldKind::Byte, 0x40, 0},
                                        {"xy", Gm14FieldKind::SplitWord, 0x41, 0x42}};
    CpuTraceWatchDefaults table = {};
    table.gm14_target = "player_fn";
    table.gm14_fields = kFields;
    table.gm14_field_count = 2;
    cpu_trace_set_watch_defaults(&table);
    static const char kName[] = "player_fn";
    // Twenty samples are recorded, with hp equal to i in sample i.
    for (int i = 0; i < 20; i++) {
        g_ram[0x40] = (uint8_t)i;
        boundary_audit_record_entry(kName);
    }
    g_ram[0x40] = 0;

    // Count 10 from index 5: the header gives start 5 and end 15 (5 + 10), followed by ten samples
    // and an end line, 12 lines in all.
    std::vector<json> lines = stream("gm14_player_trace_get 10 5");
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(
        lines[0],
        (json{{"header", 1}, {"total_idx", 20}, {"capacity", 16384}, {"tick_ordinal", 20}, {"start", 5}, {"end", 15}}));
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(lines[1 + i]["i"], 5 + i);
        // t runs one ahead of i; after 20 entries tick_ordinal is 20.
        EXPECT_EQ(lines[1 + i]["t"], 6 + i);
        EXPECT_EQ(lines[1 + i]["k"], 0);
        EXPECT_EQ(lines[1 + i]["hp"], 5 + i);
        EXPECT_TRUE(lines[1 + i].contains("xy"));
    }
    EXPECT_EQ(lines[11], (json{{"end", 1}}));

    // A start of 50 is past the 20 samples, so the range is clamped to 20..20 and only the header
    // and end lines come back.
    std::vector<json> beyond = stream("gm14_player_trace_get 10 50");
    ASSERT_EQ(beyond.size(), 2u);
    EXPECT_EQ(beyond[0]["start"], 20);
    EXPECT_EQ(beyond[0]["end"], 20);
    EXPECT_EQ(beyond[1], (json{{"end", 1}}));

    // With only a count, the newest samples are sent: 20 - 3 puts the first at index 17, and the
    // reply is header, three samples and end.
    std::vector<json> newest = stream("gm14_player_trace_get 3");
    ASSERT_EQ(newest.size(), 5u);
    EXPECT_EQ(newest[1]["i"], 17);

    EXPECT_EQ(request("gm14_player_trace_clear"), (json{{"ok", 1}}));
    // After a clear, total_idx is 0 and the stream holds only the header and end lines.
    std::vector<json> empty = stream("gm14_player_trace_get");
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_EQ(empty[0]["total_idx"], 0);
}

} // namespace
