// The debug commands of the CPU trace rings and tripwires over a real loopback connection to an
// in-process server (its stand-in emulation thread grants the holds): trace_get_v2's window, count,
// skip and filters, boundary_get's kind and name filters, arming and reading each tripwire, the freeze
// commands and the stack-operation switch. The rings are filled directly by the recorders beforehand.
#include "cpu_trace_fixture.h"
#include "debug_server_fixture.h"

#include "diagnostics/debug_ring.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace cputrace_test;
using nlohmann::json;

// Drives each CPU-trace debug command end to end. Every test writes events straight into the rings
// through the recorder functions, sends command lines through the fixture's request, and checks
// the parsed JSON replies. idx_list and countdown turn a reply and an expected window into
// descending index lists that can be compared directly. The fixture builds a fresh CpuTraceState
// before connecting and drops it only after the server is torn down, so the exact indices and
// sequence numbers below start from zero in every test. Recorders that print to stderr are wrapped
// in CaptureStderr so their output can be discarded or searched.
std::vector<uint64_t> idx_list(const json &reply)
{
    std::vector<uint64_t> out;
    // A reply without an events array, such as an error object, gives an empty list rather than
    // throwing, so a failed command shows up as a plain mismatch.
    if (reply.contains("events"))
        for (const json &ev : reply["events"])
            out.push_back(ev["idx"].get<uint64_t>());
    return out;
}

// Builds the inclusive descending run from..to, the order trace_get_v2 emits, e.g. countdown(205,
// 142) gives 64 values; from below to gives an empty list.
std::vector<uint64_t> countdown(uint64_t from, uint64_t to)
{
    std::vector<uint64_t> out;
    // Tests i + 1 > to instead of i >= to and breaks at zero so that to == 0 ends the loop without
    // the unsigned counter wrapping past zero.
    for (uint64_t i = from; i + 1 > to; i--) {
        out.push_back(i);
        if (i == 0)
            break;
    }
    return out;
}

class CpuTraceCommandsTest : public DebugServerTest {
  protected:
    CpuTraceCommandsTest() : DebugServerTest(false) {}
    void SetUp() override
    {
        // Server setup comes first, then the fresh trace state, then the connection; the client is
        // the last piece brought up and the first taken down in TearDown.
        DebugServerTest::SetUp();
        state_ = std::make_unique<CpuTraceState>();
        ASSERT_TRUE(connect(client_));
    }
    void TearDown() override
    {
        // The client disconnects before the server stops, and the trace state is released only
        // after the server is gone.
        client_.disconnect();
        DebugServerTest::TearDown();
        state_.reset();
    }

    // Every command goes through here so that an unparseable reply line fails the test while the
    // possibly empty reply is still returned for the remaining checks.
    json request(const std::string &line)
    {
        json reply = client_.request(line);
        EXPECT_TRUE(client_.parse_error.empty()) << line << ": " << client_.parse_error;
        return reply;
    }

    testsupport::DebugClient client_;
    std::unique_ptr<CpuTraceState> state_;
};

// 200 PHB events (idx 0-199), then WRAM events at 7E:1900 (200), 7E:18FF (201), 7F:1950 (202),
// 7E:19FF (203), 7E:1A00 (204), and one BLOCK (205).
void fill_mixed_trace()
{
    CpuState cpu = cpu_with(0x7E, 0xC0);
    // Each PHB event gets a distinct pc24 (0xC01000 + i), so its slot can be told apart from its
    // neighbours.
    for (int i = 0; i < 200; i++)
        cpu_trace_event(&cpu, 0xC01000 + (uint32_t)i, kCpuEvPhb, 0x7E, 0x7E);
    const struct {
        uint8_t bank;
        uint16_t addr;
    } writes[] = {{0x7E, 0x1900}, {0x7E, 0x18FF}, {0x7F, 0x1950}, {0x7E, 0x19FF}, {0x7E, 0x1A00}};
    for (const auto &w : writes)
        cpu_trace_wram_event(&cpu, w.bank, w.addr, 0, 0x11, 1, 0, 0x11);
    // The BLOCK event carries no bank or address, which is why the unfiltered-type query below
    // still returns it.
    cpu_trace_block(&cpu, 0xC02000);
}

TEST_F(CpuTraceCommandsTest, TraceGetV2WindowCountSkipAndFilters)
{
    fill_mixed_trace();
    json newest = request("trace_get_v2");
    EXPECT_EQ(newest["ok"], true);
    // end_idx is one past the newest event: 206 events were written, with indices 0 to 205.
    EXPECT_EQ(newest["end_idx"], 206);
    // With no arguments the newest 64 events come back newest first, 205 down to 142.
    EXPECT_EQ(newest["emitted"], 64);
    EXPECT_EQ(idx_list(newest), countdown(205, 142));
    // Position 5 counts down 205, 204, 203, 202, 201, 200, so it is the first WRAM write. Its
    // register fields come from cpu_with's defaults.
    const json &wram = newest["events"][5];  // idx 200
    EXPECT_EQ(wram, (json{{"idx", 200},          {"event", 14},           {"frame", 0},
                          {"pc24", "0xc00000"},  {"A", "0x1234"},         {"X", "0x0056"},
                          {"Y", "0x0078"},       {"S", "0x01f0"},         {"D", "0x0100"},
                          {"DB", "0x7e"},        {"PB", "0xc0"},          {"P", "0x34"},
                          {"m_flag", 1},         {"x_flag", 1},           {"extra0", "0x11"},
                          {"extra1", "0x7e00"},  {"bank", "0x7e"},        {"addr16", "0x1900"},
                          {"width", 1},          {"old_value", "0x0000"}, {"new_value", "0x0011"},
                          {"hash", "0x00000000"}}));

    // A count of zero still returns the single newest event instead of an empty list.
    EXPECT_EQ(idx_list(request("trace_get_v2 count=0")), std::vector<uint64_t>{205});
    // before_idx is exclusive: the window starts at 99, not 100.
    EXPECT_EQ(idx_list(request("trace_get_v2 before_idx=100 count=10")), countdown(99, 90));
    // skip drops the five newest events of the window, so 99 to 95 give way to 94 to 85.
    EXPECT_EQ(idx_list(request("trace_get_v2 before_idx=100 count=10 skip=5")), countdown(94, 85));
    // Both address bounds are inclusive: 7E:1900 (200) and 7E:19FF (203) match, while 7E:18FF,
    // 7E:1A00 and bank 7F are left out.
    EXPECT_EQ(idx_list(request("trace_get_v2 event=14 bank=7e addr_lo=1900 addr_hi=19ff")),
              (std::vector<uint64_t>{203, 200}));
    EXPECT_EQ(idx_list(request("trace_get_v2 bank=7e addr_lo=1900 addr_hi=19ff count=6")),
              (std::vector<uint64_t>{205, 203, 200, 199, 198, 197}))
        << "without event= the address and bank filters leave other types alone";
    // Every event here was recorded in frame 0, so a lower frame bound of 1 matches nothing.
    EXPECT_EQ(idx_list(request("trace_get_v2 frame_lo=1")), std::vector<uint64_t>{});
    EXPECT_EQ(idx_list(request("trace_get_v2 before_idx=0")), std::vector<uint64_t>{});
    // Malformed numbers keep their defaults.
    EXPECT_EQ(request("trace_get_v2 count=abc skip=-3")["emitted"], 64);

    // Many more events than a reply holds: at most 4096, and never past the reply's 1 MiB.
    CpuState cpu = cpu_with(0x7E, 0xC0);
    for (int i = 0; i < 5000; i++)
        cpu_trace_event(&cpu, 0, kCpuEvPhb, 0, 0);
    std::optional<std::string> line;
    // Sent raw rather than through request so the test can check the byte length of the reply line
    // itself.
    ASSERT_TRUE(client_.send_raw("trace_get_v2 count=9999\n"));
    line = client_.read_line();
    ASSERT_TRUE(line);
    json many = json::parse(*line);
    EXPECT_LE(many["emitted"].get<int>(), 4096);
    EXPECT_GT(many["emitted"].get<int>(), 2000);
    // The line may exceed 1048064 bytes by at most 1024.
    EXPECT_LT(line->size(), 1048064u + 1024u);
}

TEST_F(CpuTraceCommandsTest, TraceGetV2NeverReportsASlotUnderAnotherIndex)
{
    CpuState cpu = cpu_with(0x7E, 0xC0);
    // The small ring holds kSmallTraceRing events, so after kSmallTraceRing + 4464 writes
    // everything below 4464 has been overwritten.
    const uint64_t total = kSmallTraceRing + 4464;  // the oldest held event is 4464
    for (uint64_t i = 0; i < total; i++)
        cpu_trace_event(&cpu, (uint32_t)i & 0xFFFFFF, kCpuEvPhb, 0, 0);
    json old = request("trace_get_v2 before_idx=4470 count=10");
    // Only six of the ten requested indices are still held. The 4463-and-older slots now contain
    // newer events and must not be reported under their old indices.
    EXPECT_EQ(idx_list(old), countdown(4469, 4464)) << "older slots already hold newer events";
    for (const json &ev : old["events"])
        EXPECT_EQ(ev["pc24"], json(([&] {
                      char text[16];
                      std::snprintf(text, sizeof(text), "0x%06llx", (unsigned long long)ev["idx"].get<uint64_t>());
                      return std::string(text);
                  })()));
    // A before_idx far past the write index is clamped to it, so the window still ends at the
    // newest event.
    json future = request("trace_get_v2 before_idx=99999999 count=2");
    EXPECT_EQ(future["end_idx"], total) << "a window past the write index ends at it";
    EXPECT_EQ(idx_list(future), countdown(total - 1, total - 2));
}

TEST_F(CpuTraceCommandsTest, BoundaryGetKindAndNameFilters)
{
    const char *names[] = {"I_NMI_M1X1", "bank_C0_01AD_M1X1", "bank_C0_2BC8_M1X1"};
    for (const char *name : names)
        boundary_audit_record_entry(name);
    // Exits run in reverse, giving seq 0 to 2 for the three entries and seq 3 (2BC8), 4 (01AD) and
    // 5 (I_NMI) for the exits.
    for (int i = 2; i >= 0; i--)
        boundary_audit_record_exit(names[i]);
    // The func filter matches both bank_C0 names and the results come newest first, so seq 4 leads
    // and carries entry_seq 1, the seq of its matching entry.
    json exits = request("boundary_get kind=EXIT func=bank_C0");
    ASSERT_EQ(exits["emitted"], 2) << exits;
    EXPECT_EQ(exits["end_idx"], 6);
    EXPECT_EQ(exits["events"][0]["seq"], 4);
    EXPECT_EQ(exits["events"][0]["name"], "bank_C0_01AD_M1X1");
    EXPECT_EQ(exits["events"][0]["entry_seq"], 1);
    EXPECT_EQ(exits["events"][0]["kind"], 1);
    EXPECT_EQ(exits["events"][1]["name"], "bank_C0_2BC8_M1X1");
    // kind=ENTRYX still selects the three entries, so the kind match is not exact.
    EXPECT_EQ(request("boundary_get kind=ENTRYX")["emitted"], 3);
    // An unrecognised kind applies no kind filter and returns all six records.
    EXPECT_EQ(request("boundary_get kind=neither")["emitted"], 6);
    // Skipping the newest record (seq 5) leaves seq 4 first.
    EXPECT_EQ(request("boundary_get count=2 skip=1")["events"][0]["seq"], 4);
    json entry = request("boundary_get kind=ENTRY func=I_NMI");
    ASSERT_EQ(entry["emitted"], 1);
    // An entry record is expected to carry exactly 16 fields.
    EXPECT_EQ(entry["events"][0].size(), 16u) << entry;
}

TEST_F(CpuTraceCommandsTest, DbTripwireArmReadAndDisarm)
{
    // With no target the tripwire arms for DB 0xC0.
    EXPECT_EQ(request("db_trip_arm"), (json{{"ok", true}, {"target_db", "0xc0"}}));
    EXPECT_EQ(request("db_trip_arm target=7e"), (json{{"ok", true}, {"target_db", "0x7e"}}));
    // A target of 1C0 is reported as 0xc0, keeping only the low byte.
    EXPECT_EQ(request("db_trip_arm target=1C0"), (json{{"ok", true}, {"target_db", "0xc0"}}));
    EXPECT_EQ(request("db_trip_get"), (json{{"armed", 1}, {"triggered", 0}, {"target_db", "0xc0"}}));

    boundary_audit_record_entry("bank_C0_2BC8_M1X1");
    CpuState cpu = cpu_with(0x7E, 0xC0);
    testing::internal::CaptureStderr();
    // DB changes from 0x7E to the armed 0xC0 by PLB, which fires the tripwire. Its stderr report
    // is captured and discarded.
    cpu_trace_db_change(&cpu, 0xC02BD0, 0x7E, 0xC0, kCpuEvPlb);
    testing::internal::GetCapturedStderr();
    json trip = request("db_trip_get");
    EXPECT_EQ(trip["triggered"], 1);
    EXPECT_EQ(trip["trip_pc24"], "0xc02bd0");
    EXPECT_EQ(trip["old_db"], "0x7e");
    EXPECT_EQ(trip["trip_event_type"], 2);
    // The boundary entry recorded just before the change is what the snapshot links to, and it is
    // the only one in boundary_history.
    EXPECT_EQ(trip["trip_boundary_seq"], 1);
    EXPECT_EQ(trip["trip_trace_idx"], 1);
    EXPECT_EQ(trip["boundary_history"].size(), 1u);
    EXPECT_EQ(trip["boundary_history"][0]["name"], "bank_C0_2BC8_M1X1");
    EXPECT_EQ(trip["dbpb_history"], (json::array({{{"pc24", "0xc02bd0"},
                                                   {"event_type", 2},
                                                   {"reg_id", 0},
                                                   {"old_val", "0x7e"},
                                                   {"new_val", "0xc0"},
                                                   {"S", "0x01f0"}}})));
    EXPECT_EQ(request("db_trip_disarm"), (json{{"ok", true}}));
    json kept = request("db_trip_get");
    EXPECT_EQ(kept["armed"], 0);
    // Disarming clears armed but keeps the captured trip for later reads.
    EXPECT_EQ(kept["triggered"], 1) << "the snapshot stays readable";
    EXPECT_EQ(request("freeze_status")["boundary_frozen"], 1) << "the trip froze the boundary ring";
}

TEST_F(CpuTraceCommandsTest, ScopedTripwireArmRefusalsAndSnapshot)
{
    // All three positional arguments are required; two or none give the same usage error.
    EXPECT_EQ(request("tripwire_arm 7e 1930"),
              (json{{"error", "usage: tripwire_arm bank addr_lo addr_hi [scope=<substr>]"}}));
    EXPECT_EQ(request("tripwire_arm"), (json{{"error", "usage: tripwire_arm bank addr_lo addr_hi [scope=<substr>]"}}));
    // An empty scope= is accepted and echoed as an empty string.
    EXPECT_EQ(request("tripwire_arm 7e 1930 1930 scope="),
              (json{{"ok", true}, {"bank", "0x7e"}, {"addr_lo", "0x1930"}, {"addr_hi", "0x1930"}, {"scope", ""}}));
    // A range that is not work RAM is refused and leaves the armed tripwire as it was.
    for (const char *refused : {"tripwire_arm 40 1900 1930", "tripwire_arm 0 1900 2000", "tripwire_arm c0 0 10"}) {
        json reply = request(refused);
        EXPECT_TRUE(reply.contains("error")) << refused << ": " << reply;
    }
    json armed = request("tripwire_get");
    EXPECT_EQ(armed, (json{{"armed", 1},
                           {"triggered", 0},
                           {"scope", ""},
                           {"bank", "0x7e"},
                           {"addr_lo", "0x1930"},
                           {"addr_hi", "0x1930"}}));

    // Marks the direct-page byte at 0x80 so the snapshot's dp_0080 dump can be seen to start from
    // it.
    g_ram[0x80] = 0xAB;
    CpuState cpu = cpu_with(0x7E, 0xC0);
    // A two-byte write at 7E:192F covers 192F and 1930. The armed single byte 1930 is hit by the
    // high byte 0x44 of 0x4411, hence hit_byte_in_word 1.
    cpu_trace_wram_write_check(&cpu, 0x7E, 0x192F, 0x192F, 0, 0x4411, 2);
    json trip = request("tripwire_get");
    EXPECT_EQ(trip["triggered"], 1);
    EXPECT_EQ(trip["hit_addr"], "0x1930");
    EXPECT_EQ(trip["hit_val"], "0x44");
    EXPECT_EQ(trip["hit_byte_in_word"], 1);
    EXPECT_EQ(trip["width"], 2);
    EXPECT_EQ(trip["dp_0080"].get<std::string>().substr(0, 2), "ab");
    // The dumps are hex strings with two characters per byte: 64 characters for 32 bytes, 32 for
    // 16.
    EXPECT_EQ(trip["dp_0080"].get<std::string>().size(), 64u);
    EXPECT_EQ(trip["wram_0100"].get<std::string>().size(), 32u);
    EXPECT_EQ(trip["dp_low"].get<std::string>().size(), 64u);
    EXPECT_EQ(trip["stack"], json::array());

    // A scope containing a double quote is escaped in the reply and round-trips unchanged.
    EXPECT_EQ(
        request("tripwire_arm 0 1900 1930 scope=bank_C0\"x"),
        (json{{"ok", true}, {"bank", "0x00"}, {"addr_lo", "0x1900"}, {"addr_hi", "0x1930"}, {"scope", "bank_C0\"x"}}));
    EXPECT_EQ(request("tripwire_get")["scope"], "bank_C0\"x");
    EXPECT_EQ(request("tripwire_disarm"), (json{{"ok", true}}));
    EXPECT_EQ(request("tripwire_get")["armed"], 0);
}

TEST_F(CpuTraceCommandsTest, PxWatchReportsTheWholeTraceIndex)
{
    EXPECT_EQ(request("pxwatch_arm"), (json{{"ok", true}}));
    // Records a breadcrumb with no CPU state, reported later with its marker as eight hex digits.
    cpu_trace_px_breadcrumb(nullptr, 0xFEED, "crumb");
    // Moves the trace index above 32 bits so a truncated trace_idx in the snapshot would be
    // caught.
    cpu_trace_seek_for_test(0x100000005ull);
    CpuState cpu = cpu_with(0x7E, 0xC0);
    // The first call sets the 0x10 bit of P (0x24 to 0x34) and is reported as SEP. The second
    // clears it again, is reported as REP, and is the one the trip captures with old_x_flag 1.
    cpu_trace_px_record(&cpu, 0, 1, 0x24, 0x34);
    cpu_trace_px_record(&cpu, 0, 0, 0x34, 0x24);
    json got = request("pxwatch_get");
    EXPECT_EQ(got["triggered"], 1);
    EXPECT_EQ(got["pmut_count"], 2);
    EXPECT_EQ(got["trip"]["trace_idx"], 0x100000005ull) << "all 64 bits";
    EXPECT_EQ(got["trip"]["source"], "REP");
    EXPECT_EQ(got["trip"]["old_x_flag"], 1);
    EXPECT_EQ(got["pmut"][0]["source"], "REP") << "newest first";
    EXPECT_EQ(got["pmut"][1]["source"], "SEP");
    EXPECT_EQ(got["breadcrumbs"][0]["label"], "crumb");
    EXPECT_EQ(got["breadcrumbs"][0]["marker"], "0x0000feed");
    EXPECT_EQ(request("pxwatch_disarm"), (json{{"ok", true}}));
    // Clearing after disarming empties both histories and the trip, as the final reply checks.
    EXPECT_EQ(request("pxwatch_clear"), (json{{"ok", true}}));
    EXPECT_EQ(request("pxwatch_get"), (json{{"armed", 0},
                                            {"triggered", 0},
                                            {"pmut_count", 0},
                                            {"breadcrumb_count", 0},
                                            {"pmut", json::array()},
                                            {"breadcrumbs", json::array()}}));
}

TEST_F(CpuTraceCommandsTest, StackDriftAndMxCommands)
{
    // Clearing answers with the post-clear state; on a never-armed tripwire armed stays 0.
    EXPECT_EQ(request("stack_drift_clear"), (json{{"ok", 1}, {"armed", 0}, {"frame_min", 0}, {"triggered", 0}}));
    EXPECT_EQ(request("stack_drift_get"), (json{{"armed", 0}, {"triggered", 0}, {"frame_min", 0}}))
        << "clearing a disarmed tripwire leaves it disarmed";
    // The argument is read as hex: 0x10 becomes frame_min 16.
    EXPECT_EQ(request("stack_drift_arm 0x10"), (json{{"ok", 1}, {"armed", 1}, {"frame_min", 16}}));
    EXPECT_EQ(request("stack_drift_clear"), (json{{"ok", 1}, {"armed", 1}, {"frame_min", 16}, {"triggered", 0}}));
    // Rearming without an argument resets frame_min to 0 rather than keeping 16.
    EXPECT_EQ(request("stack_drift_arm"), (json{{"ok", 1}, {"armed", 1}, {"frame_min", 0}}));
    g_cpu.S = 0x01F0;
    boundary_audit_record_entry("drifter");
    // S drops by 4 between entry and exit of the same function, which trips the armed check with
    // s_delta -4.
    g_cpu.S = 0x01EC;
    testing::internal::CaptureStderr();
    boundary_audit_record_exit("drifter");
    testing::internal::GetCapturedStderr();
    json drift = request("stack_drift_get");
    EXPECT_EQ(drift["triggered"], 1);
    EXPECT_EQ(drift["s_delta"], -4);
    EXPECT_EQ(drift["func"], "drifter");
    // The recorded exit carries the S at exit (0x01ec); DB and PB are 0 because only S was set on
    // g_cpu.
    EXPECT_EQ(drift["boundary_history"][0], (json{{"seq", 1},
                                                  {"entry_seq", 0},
                                                  {"frame", 0},
                                                  {"kind", 1},
                                                  {"exit_kind", 0},
                                                  {"name", "drifter"},
                                                  {"S", "0x01ec"},
                                                  {"DB", "0x00"},
                                                  {"PB", "0x00"},
                                                  {"depth", 0}}));
    EXPECT_EQ(request("stack_drift_disarm"), (json{{"ok", 1}, {"armed", 0}}));
    EXPECT_EQ(request("freeze_status")["boundary_frozen"], 0) << "the stack-drift commands release the ring";

    EXPECT_EQ(request("mx_claim_check_arm"), (json{{"ok", 1}, {"armed", 1}}));
    // The last two cpu_with arguments are zero here, and the entry record below reports runtime_m
    // 0 for that state.
    CpuState cpu = cpu_with(0x7E, 0xC0, 0, 0);
    testing::internal::CaptureStderr();
    // Entering the function records one claim-check record, counted in both record_count and
    // total_hits.
    cpu_trace_func_entry(&cpu, 0xC02BC8, "bank_C0_2BC8_M1X1");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(request("mx_claim_check_get"),
              (json{{"armed", 1}, {"record_count", 1}, {"record_cap", 256}, {"total_hits", 1}, {"overflow_count", 0}}));
    json all = request("mx_claim_get_all");
    ASSERT_EQ(all["records"].size(), 1u);
    EXPECT_EQ(all["records"][0]["func"], "bank_C0_2BC8_M1X1");
    EXPECT_EQ(all["records"][0]["runtime_m"], 0);
    EXPECT_EQ(all["records"][0]["first_pc24"], "0xc02bc8");
    EXPECT_EQ(request("mx_claim_check_disarm"), (json{{"ok", 1}, {"armed", 0}}));

    EXPECT_EQ(request("mx_async_check_arm"), (json{{"ok", 1}, {"armed", 1}}));
    // The first check at C00100 sees m unchanged and does not trigger; after m is set to 1 the
    // check at C00110 reports that block as where m changed.
    cpu_trace_mx_async_check(&cpu, 0xC00100);
    cpu.m = 1;
    testing::internal::CaptureStderr();
    cpu_trace_mx_async_check(&cpu, 0xC00110);
    testing::internal::GetCapturedStderr();
    json async = request("mx_async_check_get");
    EXPECT_EQ(async["triggered"], 1);
    EXPECT_EQ(async["block_pc24"], "0xc00110");
    EXPECT_EQ(async["new_m"], 1);
    EXPECT_EQ(request("mx_async_check_disarm"), (json{{"ok", 1}, {"armed", 0}}));
}

TEST_F(CpuTraceCommandsTest, FreezeStackOpAndDumpCommands)
{
    // No argument reports -1, meaning no frame is set.
    EXPECT_EQ(request("freeze_at_frame"), (json{{"ok", 1}, {"freeze_at_frame", -1}}));
    EXPECT_EQ(request("freeze_at_frame 0x100"), (json{{"ok", 1}, {"freeze_at_frame", 256}}));
    // A leading zero is read as octal: 010 becomes 8.
    EXPECT_EQ(request("freeze_at_frame 010"), (json{{"ok", 1}, {"freeze_at_frame", 8}}));
    EXPECT_EQ(request("freeze_now"), (json{{"ok", 1}, {"frozen", 1}}));
    CpuState cpu = cpu_with(0x7E, 0xC0);
    // While frozen the event is not stored, so trace_idx below stays 0.
    cpu_trace_event(&cpu, 0, 1, 0, 0);
    EXPECT_EQ(request("freeze_status"), (json{{"freeze_capture", 1},
                                              {"boundary_frozen", 1},
                                              {"freeze_at_frame", 8},
                                              {"frame", 0},
                                              {"trace_idx", 0},
                                              {"boundary_idx", 0}}));
    // Unfreezing also clears freeze_at_frame back to -1, and the next event advances trace_idx to
    // 1.
    EXPECT_EQ(request("unfreeze"), (json{{"ok", 1}, {"frozen", 0}}));
    cpu_trace_event(&cpu, 0, 1, 0, 0);
    EXPECT_EQ(request("freeze_status"), (json{{"freeze_capture", 0},
                                              {"boundary_frozen", 0},
                                              {"freeze_at_frame", -1},
                                              {"frame", 0},
                                              {"trace_idx", 1},
                                              {"boundary_idx", 0}}));

    EXPECT_EQ(request("stack_op_status"), (json{{"ok", 1}, {"enabled", 1}}));
    EXPECT_EQ(request("stack_op_disable"), (json{{"ok", 1}, {"enabled", 0}}));
    // With stack ops disabled this call adds no event, so the write index stays 1.
    cpu_trace_stack_op(&cpu, 0, 1, 0x1F0, -1);
    EXPECT_EQ(request("stack_op_status"), (json{{"ok", 1}, {"enabled", 0}}));
    EXPECT_EQ(request("stack_op_enable"), (json{{"ok", 1}, {"enabled", 1}}));
    EXPECT_EQ(cpu_trace_write_index(), 1u);

    testing::internal::CaptureStderr();
    // The reply reports the requested count (256 by default, then 5), while the stderr header
    // reports the single event actually held.
    EXPECT_EQ(request("trace_dump"), (json{{"ok", true}, {"dumped", 256}}));
    EXPECT_EQ(request("trace_dump 5"), (json{{"ok", true}, {"dumped", 5}}));
    EXPECT_EQ(request("trace_dump_wram"), (json{{"ok", true}, {"scanned", 0}}));
    EXPECT_EQ(request("trace_dbpb"), (json{{"ok", true}}));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("=== trace cmd \xE2\x80\x94 last 1 trace events ==="), std::string::npos) << err;
    EXPECT_NE(err.find("=== wram cmd \xE2\x80\x94 WRAM-WRITE events in last 1 ring entries"), std::string::npos) << err;
    EXPECT_NE(err.find("=== dbpb cmd \xE2\x80\x94 last 0 DB/PB mutations ==="), std::string::npos) << err;
    EXPECT_EQ(request("trace_clear"), (json{{"ok", true}}));
    // trace_clear resets the write index to zero.
    EXPECT_EQ(cpu_trace_write_index(), 0u);
}

}  // namespace

namespace {

// A default run keeps the CPU trace ring at its default-run size; a client's first read arms it (within
// the armed budget) keeping every event held at its index, and trace_clear gives the pages back.
TEST_F(CpuTraceCommandsTest, AClientsReadArmsTheDefaultRunRingAndTraceClearGivesItBack)
{
    // Unsetting the ring-size switch makes init_rings allocate the default-run ring instead of a
    // test size.
    state_->switches.set("CORVANE_CPU_TRACE_RING_ENTRIES", nullptr);
    std::string lines = init_rings();
    EXPECT_NE(lines.find("[cpu_trace] ring allocated: 524288 entries (~20 MB)\n"), std::string::npos) << lines;
    ASSERT_EQ(cpu_trace_capacity(), (uint64_t)kCpuTraceRingDefaultRun);

    CpuState cpu = cpu_with(0x7E, 0xC0);
    // Writing kCpuTraceRingDefaultRun + 100 events leaves indices 100 and up held in the
    // default-run ring.
    const uint64_t total = kCpuTraceRingDefaultRun + 100;  // the oldest held event is 100
    for (uint64_t i = 0; i < total; i++)
        cpu_trace_event(&cpu, (uint32_t)i & 0xFFFFFF, kCpuEvPhb, 0, 0);
    // This first read arms the larger ring; indices 101 and 100 still come back, so every held
    // event kept its index through the resize.
    json oldest = request("trace_get_v2 before_idx=102 count=5");
    EXPECT_EQ(idx_list(oldest), countdown(101, 100)) << "the events the default-run ring held are all there";
    uint64_t armed = cpu_trace_capacity();
    EXPECT_GT(armed, (uint64_t)kCpuTraceRingDefaultRun);
    // The armed capacity is a power of two, since armed & (armed - 1) is zero only then.
    EXPECT_EQ(armed & (armed - 1), 0u);
    EXPECT_LE(armed * sizeof(CpuTraceEvent), (uint64_t)kDebugRingArmedBudgetBytes);
    // A thousand more writes would push 100 out of the default-run ring but not out of the larger
    // armed one.
    for (uint64_t i = total; i < total + 1000; i++)
        cpu_trace_event(&cpu, (uint32_t)i & 0xFFFFFF, kCpuEvPhb, 0, 0);
    EXPECT_EQ(idx_list(request("trace_get_v2 before_idx=102 count=5")), countdown(101, 100))
        << "nothing older than the armed ring's reach was overwritten";

    // trace_clear gives the armed pages back: capacity returns to the default-run size and the
    // ring is empty.
    EXPECT_EQ(request("trace_clear"), (json{{"ok", true}}));
    EXPECT_EQ(cpu_trace_capacity(), (uint64_t)kCpuTraceRingDefaultRun);
    EXPECT_EQ(cpu_trace_write_index(), 0u);
    EXPECT_EQ(request("trace_get_v2")["events"].size(), 0u);
}

}  // namespace
