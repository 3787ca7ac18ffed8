// The debug server in a whole run of the game's executable (copied into its own directory, SDL's dummy
// drivers, the demo cartridge, --paused, CORVANE_DEBUG_PORT on a free port): the guest holds at frame 0,
// step and run_to_frame park where they say, continue runs on, a save-slot request writes the slot file at
// the frame boundary, and an HTTP-looking second connection is closed while the first client works on.
#include <gtest/gtest.h>

#include "host_child.h"
#include "paused_demo.h"
#include "support/debug_client.h"

#include <csignal>
#include <thread>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

int32_t ping_frame(testsupport::DebugClient &client)
{
    json reply = client.request("ping");
    return reply.is_object() && reply.value("ok", false) ? reply["frame"].get<int32_t>() : -1;
}

TEST(HostDebugServer, PausedRunIsSteppedRunToAFrameContinuedAndSaved)
{
#ifndef CORVANE_VOLTARIS_EXE
    GTEST_SKIP() << "voltaris is not built";
#else
    testsupport::TempDir dir;
    uint16_t port = 0;
    hostchild::Running child = hostchild::start_paused_demo(CORVANE_VOLTARIS_EXE, dir.path(), 300, &port);
    ASSERT_NE(port, 0);

    testsupport::DebugClient client;
    ASSERT_TRUE(client.connect_to(port, 60000)) << "the server never listened";
    EXPECT_EQ(client.request("ping", 60000), (json{{"ok", true}, {"frame", 0}})) << client.parse_error;
    json frame = client.request("frame");
    EXPECT_EQ(frame["frame"], 0) << frame;
    EXPECT_TRUE(frame["func"].is_string());
    EXPECT_TRUE(client.silent_for(200));
    EXPECT_EQ(ping_frame(client), 0) << "held at frame 0";

    json step = client.request("step 3", 30000);
    EXPECT_EQ(step, (json{{"ok", true}, {"stepped", 3}, {"frame_before", 0}, {"frame_after", 3}})) << client.parse_error;
    EXPECT_TRUE(client.silent_for(200));
    EXPECT_EQ(ping_frame(client), 3) << "held after the step";

    EXPECT_EQ(client.request("run_to_frame 3"), (json{{"error", "target frame 3 <= current 3"}}));
    EXPECT_EQ(client.request("run_to_frame 13"), (json{{"ok", true}, {"running_to", 13}, {"current", 3}}));
    // Frame 13 runs, then the guest holds with the counter past it.
    int32_t frame_now = -1;
    for (int i = 0; i < 3000 && frame_now != 14; i++)
        frame_now = ping_frame(client);
    EXPECT_EQ(frame_now, 14);
    EXPECT_TRUE(client.silent_for(200));
    EXPECT_EQ(ping_frame(client), 14) << "held at the target";

    // An HTTP-looking second connection is closed unheard; the first client stays served.
    {
        testsupport::DebugClient web;
        ASSERT_TRUE(web.connect_to(port));
        ASSERT_TRUE(web.send_raw("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nsavestate 1\n"));
        std::string received;
        EXPECT_TRUE(web.wait_closed(10000, &received));
        EXPECT_EQ(received, "");
    }
    EXPECT_EQ(ping_frame(client), 14);

    EXPECT_EQ(client.request("continue"), (json{{"ok", true}, {"paused", false}}));
    EXPECT_EQ(client.request("savestate 2"), (json{{"ok", true}, {"saving_slot", 2}}));
    for (int i = 0; i < 3000 && !fs::exists(dir / "saves/save2.sav"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(dir / "saves/save2.sav"));
    EXPECT_FALSE(fs::exists(dir / "saves/save1.sav")) << "the HTTP connection queued nothing";
    for (int i = 0; i < 3000 && frame_now <= 14; i++)
        frame_now = ping_frame(client);
    EXPECT_GT(frame_now, 14) << "continue runs on";

    // The run ends by its frame limit with the client still connected.
    hostchild::Result result = hostchild::finish(child, 120);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(hostchild::contains(result.err, "[main] Debug server ready on port " + std::to_string(port)))
        << result.err;
    EXPECT_TRUE(hostchild::contains(result.err, "[main] Started paused")) << result.err;
    EXPECT_TRUE(hostchild::contains(result.err, "HTTP request on the debug port")) << result.err;
#endif
}

}  // namespace
