// The execution and bus-write traces in a whole run of the game's executable on the demo cartridge
// (copied into its own directory, SDL's dummy drivers, --paused, the debug server on a free port): after
// a few stepped frames the block trace shows the demo's blocks with rising indexes, the VRAM write ring
// its uploads, the work-RAM trace the NMI counter it bumps every frame; a stepped guest is held between
// frames, so no block runs while it is held.
#include <gtest/gtest.h>

#include "host_child.h"
#include "paused_demo.h"
#include "support/debug_client.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The block index of the newest block trace record, after `quiet_ms` of silence from the server.
uint64_t newest_block(testsupport::DebugClient &client, int quiet_ms = 0)
{
    if (quiet_ms > 0) {
        EXPECT_TRUE(client.silent_for(quiet_ms));
    }
    json total = client.request("get_block_trace idx_lim=1");
    int64_t held = total.value("total", (int64_t)0);
    json newest = client.request("get_block_trace idx_from=" + std::to_string(held - 1));
    if (!newest.is_object() || newest["log"].empty())
        return 0;
    return newest["log"][0]["bi"].get<uint64_t>();
}

TEST(HostTraceRings, SteppedDemoShowsItsBlocksVramWritesAndCounterWrites)
{
#ifndef CORVANE_VOLTARIS_EXE
    GTEST_SKIP() << "voltaris is not built";
#else
    testsupport::TempDir dir;
    uint16_t port = 0;
    hostchild::Running child = hostchild::start_paused_demo(CORVANE_VOLTARIS_EXE, dir.path(), 60, &port);
    ASSERT_NE(port, 0);

    testsupport::DebugClient client;
    ASSERT_TRUE(client.connect_to(port, 60000)) << "the server never listened";
    EXPECT_EQ(client.request("ping", 60000)["frame"], 0) << client.parse_error;
    json step = client.request("step 6", 30000);
    EXPECT_EQ(step["frame_after"], 6) << step;

    json blocks = client.request("get_block_trace idx_lim=200", 30000);
    ASSERT_TRUE(blocks.is_object()) << client.parse_error;
    EXPECT_GT(blocks["total"].get<int64_t>(), 200);
    ASSERT_EQ(blocks["log"].size(), 200u);
    uint64_t last = 0;
    for (const json &e : blocks["log"]) {
        EXPECT_GT(e["bi"].get<uint64_t>(), last);
        last = e["bi"].get<uint64_t>();
    }

    json vram = client.request("vwring_get 0 ffff 16");
    EXPECT_GT(vram["total_writes"].get<uint64_t>(), 0u) << vram;
    EXPECT_EQ(vram["matched"], 16);

    json counter = client.request("wram_writes_at 12 1 5");
    EXPECT_GE(counter["count"].get<int>(), 4) << "the NMI counts every frame: " << counter;
    for (const json &m : counter["matches"])
        EXPECT_EQ(m["adr"], "0x00012");

    // Held between frames: the guest runs no block until released (the newest block stays the newest).
    EXPECT_EQ(newest_block(client), newest_block(client, 200));
    EXPECT_EQ(client.request("step 1", 30000)["frame_after"], 7);
    uint64_t stepped = newest_block(client);
    EXPECT_GT(stepped, last);
    EXPECT_EQ(newest_block(client, 200), stepped);
    EXPECT_EQ(client.request("ping")["frame"], 7);

    EXPECT_EQ(client.request("continue"), (json{{"ok", true}, {"paused", false}}));
    hostchild::Result result = hostchild::finish(child, 120);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(hostchild::contains(result.err, "[debug_server] VRAM rings allocated: 32768 entries each"))
        << result.err;
#endif
}

}  // namespace
