// The CPU trace rings in a whole run of the game's executable on the demo cartridge (copied into its own
// directory, SDL's dummy drivers, --paused, the debug server on a free port, the rings at their default
// sizes): start-up allocates the three rings and arms the default watches, and after some frames the FUNC
// events of the CPU trace and the entries of the boundary ring name the translated routines that ran and
// the target-function sampler has followed the NMI leaf.
#include <gtest/gtest.h>

#include "diagnostics/cpu_trace.h"
#include "host_child.h"
#include "support/debug_client.h"

#include <set>
#include <string>

namespace {

using nlohmann::json;

// The translated routines of the game module and its interrupt stubs.
const char *const kRoutineNames[] = {
    "I_IRQ_M0X0",        "I_IRQ_M0X1",        "I_IRQ_M1X0",        "I_IRQ_M1X1",        "I_NMI_M0X0",
    "I_NMI_M0X1",        "I_NMI_M1X0",        "I_NMI_M1X1",        "I_RESET_M1X1",      "bank_C0_0000_M1X1",
    "bank_C0_015B_M0X0", "bank_C0_01AD_M0X0", "bank_C0_01AD_M0X1", "bank_C0_01AD_M1X0", "bank_C0_01AD_M1X1",
    "bank_C0_045F_M0X0", "bank_C0_045F_M0X1", "bank_C0_045F_M1X0", "bank_C0_045F_M1X1", "bank_C0_2BC8_M1X1",
    "bank_C0_315A_M1X1", "bank_C0_39C7_M1X1", "bank_C0_39EB_M1X1",
};

std::string hash_text(uint32_t hash)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", hash);
    return text;
}

TEST(HostCpuTrace, FuncEventsAndBoundaryEntriesNameTheRoutinesThatRan)
{
#ifndef CORVANE_VOLTARIS_EXE
    GTEST_SKIP() << "voltaris is not built";
#else
    std::set<std::string> names(std::begin(kRoutineNames), std::end(kRoutineNames));
    std::set<std::string> hashes;
    for (const char *name : kRoutineNames)
        hashes.insert(hash_text(fnv1a_extern(name)));

    testsupport::TempDir dir;
    std::filesystem::path exe = hostchild::install(CORVANE_VOLTARIS_EXE, dir.path(), "voltaris");
    std::string rom = (testsupport::cartridge_dir() / "demo.sfc").string();
    uint16_t port = testsupport::free_loopback_port();
    ASSERT_NE(port, 0);
    hostchild::Running child =
        hostchild::start(exe, {"--paused", rom}, dir.path(),
                         {{"CORVANE_DEBUG_PORT", std::to_string(port)}, {"CORVANE_RUN_FRAMES", "100"}});

    testsupport::DebugClient client;
    ASSERT_TRUE(client.connect_to(port, 60000)) << "the server never listened";
    json step = client.request("step 30", 60000);
    ASSERT_EQ(step.value("frame_after", -1), 30) << step << client.parse_error;

    json funcs = client.request("trace_get_v2 event=13 count=200");
    ASSERT_TRUE(funcs.value("ok", false)) << funcs;
    ASSERT_GT(funcs["emitted"].get<int>(), 0) << funcs;
    std::set<std::string> seen_hashes;
    for (const json &ev : funcs["events"]) {
        EXPECT_EQ(ev["event"], 13);
        EXPECT_TRUE(hashes.count(ev["hash"].get<std::string>())) << ev;
        seen_hashes.insert(ev["hash"].get<std::string>());
    }

    json entries = client.request("boundary_get kind=ENTRY count=400");
    ASSERT_TRUE(entries.value("ok", false)) << entries;
    ASSERT_GT(entries["emitted"].get<int>(), 0) << entries;
    // Besides the translated routines, the call stack holds the interpreter's own frames ("interp@$...").
    std::set<std::string> entry_hashes;
    int routine_entries = 0;
    for (const json &rec : entries["events"]) {
        EXPECT_EQ(rec["kind"], 0);
        std::string name = rec["name"].get<std::string>();
        EXPECT_TRUE(names.count(name) || name.rfind("interp@$", 0) == 0) << rec;
        routine_entries += names.count(name) ? 1 : 0;
        entry_hashes.insert(hash_text(fnv1a_extern(name.c_str())));
    }
    EXPECT_GT(routine_entries, 0);
    for (const std::string &hash : seen_hashes)
        EXPECT_TRUE(entry_hashes.count(hash)) << "a FUNC event without its boundary entry: " << hash;

    // The sampler follows the demo's NMI leaf: an entry and an exit per frame.
    json header = client.request("gm14_player_trace_get 4");
    EXPECT_EQ(header.value("header", 0), 1) << header;
    EXPECT_GE(header.value("total_idx", 0), 40) << header;
    for (int i = 0; i < 10; i++) {
        std::optional<std::string> line = client.read_line();
        if (!line || *line == "{\"end\":1}")
            break;
    }

    EXPECT_EQ(client.request("continue"), (json{{"ok", true}, {"paused", false}}));
    hostchild::Result result = hostchild::finish(child, 120);
    EXPECT_EQ(result.status, 0) << result.err;
    // A default run starts the rings at their default-run sizes; the client's reads armed larger ones
    // (as much as the armed budget left each), and each new size has its line.
    size_t sampler_lines = 0;
    for (size_t at = result.err.find("[gm14_trace] ring allocated: "); at != std::string::npos;
         at = result.err.find("[gm14_trace] ring allocated: ", at + 1))
        sampler_lines++;
    EXPECT_EQ(sampler_lines, 2u) << result.err;
    for (const char *line : {"[cpu_trace] ring allocated: 524288 entries (~20 MB)\n",
                             "[boundary_audit] ring allocated: 131072 entries (~11 MB)\n",
                             "[gm14_trace] ring allocated: 32768 entries (~1 MB)\n",
                             "[cpu_trace] ring allocated: 2097152 entries (~80 MB)\n",
                             "[cpu_trace] WRAM-watch ARMED slot=0 $7E:0010 off=00010 any00 width=1\n",
                             "[cpu_trace] default watches armed: ",
                             "[cpu_trace] DB tripwire armed (first transition to $C0)\n",
                             "[cpu_trace] phantom-PC trap now covers 0 total sites (SMC + unresolvable-goto)\n",
                             "[cpu_trace] reg_trace + dma_tripwire + wram_trace armed at boot\n"})
        EXPECT_TRUE(hostchild::contains(result.err, line)) << line << result.err;
#endif
}

}  // namespace
