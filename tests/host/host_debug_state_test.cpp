// The memory and state-file commands in a whole run of the game's executable (copied into its own
// directory, dummy SDL drivers, the demo cartridge, --paused): a work-RAM write is read back, a state file
// lands in debug/ beside the executable, loading it replays the same frames and registers, and a name that
// leaves debug/ is refused with nothing written outside.
#include <gtest/gtest.h>

#include "host_child.h"
#include "paused_demo.h"
#include "support/debug_client.h"

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json guest_registers(json v2)
{
    v2.erase("catchup_calls");
    v2.erase("catchup_cycles");
    v2.erase("timer0_ticks");
    return v2;
}

TEST(HostDebugState, StateFileRoundTripInTheDebugFolder)
{
#ifndef CORVANE_VOLTARIS_EXE
    GTEST_SKIP() << "voltaris is not built";
#else
    testsupport::TempDir dir;
    uint16_t port = 0;
    hostchild::Running child = hostchild::start_paused_demo(CORVANE_VOLTARIS_EXE, dir.path(), 400, &port);
    ASSERT_NE(port, 0);

    testsupport::DebugClient client;
    ASSERT_TRUE(client.connect_to(port, 60000)) << "the server never listened";
    auto request = [&](const std::string &line) {
        json reply = client.request(line, 60000);
        EXPECT_TRUE(client.parse_error.empty()) << line << ": " << client.parse_error;
        return reply;
    };
    EXPECT_EQ(request("write_ram 1f00 de ad be ef"), (json{{"ok", true}, {"addr", "0x1f00"}, {"count", 4}}));
    EXPECT_EQ(request("read_ram 1f00 4"), (json{{"addr", "0x1f00"}, {"len", 4}, {"hex", "de ad be ef"}}));

    ASSERT_TRUE(request("step 10").value("ok", false));
    json saved = request("save_state s1");
    ASSERT_TRUE(saved.value("ok", false)) << saved;
    EXPECT_EQ(saved["file"], "debug/s1");
    EXPECT_EQ(fs::file_size(dir / "debug/s1"), saved["bytes"].get<uint64_t>());
    json cpu_saved = guest_registers(request("get_v2_cpu"));

    ASSERT_TRUE(request("step 60").value("ok", false));
    ASSERT_TRUE(request("fingerprint run1 60").value("ok", false));
    json cpu_run1 = guest_registers(request("get_v2_cpu"));
    EXPECT_TRUE(request("load_state s1").value("ok", false));
    EXPECT_EQ(guest_registers(request("get_v2_cpu")), cpu_saved);
    ASSERT_TRUE(request("step 60").value("ok", false));
    ASSERT_TRUE(request("fingerprint run2 60").value("ok", false));
    EXPECT_EQ(guest_registers(request("get_v2_cpu")), cpu_run1);
    EXPECT_EQ(testsupport::read_file(dir / "debug/run1"), testsupport::read_file(dir / "debug/run2"));
    std::string run1 = hostchild::read_text(dir / "debug/run1");
    EXPECT_EQ(std::count(run1.begin(), run1.end(), '\n'), 60) << run1;

    json refused = request("save_state ../x");
    EXPECT_EQ(refused.value("error", std::string()).rfind("bad file name", 0), 0u) << refused;
    EXPECT_FALSE(fs::exists(dir / "x"));
    for (const fs::directory_entry &entry : fs::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename(), "x") << "debug/../x lies in the program's folder";

    EXPECT_TRUE(request("continue").value("ok", false));
    hostchild::Result result = hostchild::finish(child, 120);
    EXPECT_EQ(result.status, 0) << result.err;
#endif
}

}  // namespace
