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

// The start-up lines say what the server's rings got: the OAM rings, and the frame history's capacity
// with the reason when it is less than was asked.
TEST(HostDebugServer, StartUpLinesSayWhatTheRingsGot)
{
#ifndef CORVANE_VOLTARIS_EXE
    GTEST_SKIP() << "voltaris is not built";
#else
    struct Case {
        const char *frames;  // CORVANE_HISTORY_FRAMES, "" for unset
        const char *line;
    };
    const Case cases[] = {
        {"", "[debug_server] frame history: "},
        {"6000", "[debug_server] frame history: "},
    };
    for (const Case &c : cases) {
        testsupport::TempDir dir;
        std::filesystem::path exe = hostchild::install(CORVANE_VOLTARIS_EXE, dir.path(), "voltaris");
        uint16_t port = testsupport::free_loopback_port();
        hostchild::Result r = hostchild::run(exe, {(testsupport::cartridge_dir() / "demo.sfc").string()}, dir.path(),
                                             {{"CORVANE_RUN_FRAMES", "2"},
                                              {"CORVANE_DEBUG_PORT", std::to_string(port)},
                                              {"CORVANE_HISTORY_FRAMES", c.frames}},
                                             120);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(hostchild::contains(
            r.err, "[debug_server] OAM rings: write 16384 entries (~1 MB), render 256 snaps (~196 KB)\n"))
            << r.err;
        size_t at = r.err.find(c.line);
        ASSERT_NE(at, std::string::npos) << r.err;
        std::string line = r.err.substr(at, r.err.find('\n', at) - at);
        unsigned granted = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "[debug_server] frame history: %u", &granted), 1) << line;
        EXPECT_GE(granted, 1u) << line;
        if (c.frames[0]) {
            EXPECT_LT(granted, 6000u);
            EXPECT_TRUE(hostchild::contains(line, " of the 6000 frames asked: the 128 MiB the always-on debug rings "
                                                  "share had "))
                << line;
        } else if (granted < 256) {
            EXPECT_TRUE(hostchild::contains(line, " of the 256 frames asked")) << line;
        } else {
            EXPECT_EQ(line, "[debug_server] frame history: 256 frames (the default)");
        }
    }
#endif
}

// SIGTERM ends a held program as it ends a running one: the park lets go, the loop sees the quit, the
// battery save is written and the status is 0. Held three ways: by --paused before the first frame, after
// a step, and at a breakpoint inside a frame.
TEST(HostDebugServer, SigtermEndsAHeldRunWithItsSaves)
{
#ifndef CORVANE_VOLTARIS_EXE
    GTEST_SKIP() << "voltaris is not built";
#else
    enum class Hold { Paused, Stepped, Breakpoint };
    for (Hold hold : {Hold::Paused, Hold::Stepped, Hold::Breakpoint}) {
        SCOPED_TRACE((int)hold);
        testsupport::TempDir dir;
        uint16_t port = 0;
        hostchild::Running child = hostchild::start_paused_demo(CORVANE_VOLTARIS_EXE, dir.path(), 100000, &port);
        ASSERT_NE(port, 0);
        testsupport::DebugClient client;
        ASSERT_TRUE(client.connect_to(port, 60000)) << "the server never listened";
        EXPECT_EQ(ping_frame(client), 0);
        if (hold == Hold::Stepped) {
            json step = client.request("step 3", 30000);
            EXPECT_EQ(step["frame_after"], 3) << step;
        } else if (hold == Hold::Breakpoint) {
            ASSERT_EQ(client.request("step 2", 30000)["frame_after"], 2);
            json blocks = client.request("get_block_trace");
            ASSERT_FALSE(blocks["log"].empty()) << blocks;
            std::string pc = blocks["log"].back()["pc"];
            json added = client.request("break_add " + pc);
            ASSERT_TRUE(added.is_object() && added.value("ok", false)) << added;
            EXPECT_EQ(client.request("continue"), (json{{"ok", true}, {"paused", false}}));
            json parked = json::object();
            for (int i = 0; i < 3000 && parked.is_object() && parked.value("reason", "") != "break"; i++)
                parked = client.request("parked");
            ASSERT_EQ(parked["reason"], "break") << parked;
        }
        int32_t held_at = ping_frame(client);
        EXPECT_TRUE(client.silent_for(200));
        EXPECT_EQ(ping_frame(client), held_at) << "held";
        kill(child.pid, SIGTERM);
        hostchild::Result result = hostchild::finish(child, 120);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(hostchild::contains(result.err, "quit requested while the guest is held")) << result.err;
        EXPECT_TRUE(hostchild::contains(result.err, "] exit: SDL_QUIT event after ")) << result.err;
        EXPECT_TRUE(fs::exists(dir / "saves/save.srm")) << "the battery save is written at the end";
    }
#endif
}

}  // namespace
