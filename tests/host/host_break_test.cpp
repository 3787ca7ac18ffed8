// Breakpoints, block steps, write watches and polled watchpoints in a whole run of the game's executable
// on the demo cartridge (copied into its own directory, dummy SDL drivers, --paused): a breakpoint on the
// leaf the NMI handler calls every frame holds the guest there, memory reads work while it is held, a
// block step moves one block on, a write watch on the byte that leaf clears every frame holds inside the
// write and names the translated writer, and a polled watchpoint on the NMI counter pushes its changes.
#include <gtest/gtest.h>

#include "host_child.h"
#include "paused_demo.h"
#include "support/debug_client.h"

#include <string>

namespace {

using nlohmann::json;

TEST(HostBreak, BreakpointStepWatchAndWatchpointOnTheDemo)
{
#ifndef CORVANE_VOLTARIS_EXE
    GTEST_SKIP() << "voltaris is not built";
#else
    testsupport::TempDir dir;
    uint16_t port = 0;
    hostchild::Running child = hostchild::start_paused_demo(CORVANE_VOLTARIS_EXE, dir.path(), 40, &port);
    ASSERT_NE(port, 0);
    testsupport::DebugClient client;
    ASSERT_TRUE(client.connect_to(port, 60000)) << "the server never listened";
    auto request = [&](const std::string &line) {
        json reply = client.request(line, 60000);
        EXPECT_TRUE(client.parse_error.empty()) << line << ": " << client.parse_error;
        return reply;
    };
    auto wait_parked = [&](const std::string &reason) {
        json p;
        for (int i = 0; i < 3000; i++) {
            p = request("parked");
            if (p.value("reason", std::string()) == reason)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return p;
    };
    ASSERT_TRUE(request("step 3").value("ok", false));

    // text_flush at $C0:2BC8, called by the NMI handler every frame.
    EXPECT_EQ(request("break_add c02bc8"), (json{{"ok", true}, {"pc", "0xc02bc8"}, {"count", 1}}));
    EXPECT_EQ(request("break_continue"), (json{{"ok", true}}));
    json p = wait_parked("break");
    EXPECT_EQ(p["parked"], true) << p;
    EXPECT_EQ(p["pc"], "0xc02bc8") << p;
    json ram = request("read_ram 12 2");
    EXPECT_EQ(ram["len"], 2) << ram;
    uint64_t at = request("block_idx_now").value("block_idx", 0ull);
    EXPECT_EQ(request("step_block"), (json{{"ok", true}}));
    uint64_t next = at;
    for (int i = 0; i < 3000 && next == at; i++)
        next = request("block_idx_now").value("block_idx", 0ull);
    EXPECT_EQ(next, at + 1) << "one block on";
    EXPECT_EQ(wait_parked("break")["parked"], true);

    EXPECT_EQ(request("break_clear"), (json{{"ok", true}}));
    EXPECT_EQ(request("break_continue"), (json{{"ok", true}}));
    json step = request("step 2");
    EXPECT_EQ(step.value("frame_after", 0), step.value("frame_before", -1) + 2) << step;

    // text_dirty ($13): text_flush clears it with STZ every frame.
    EXPECT_EQ(request("watch_add 13"),
              (json{{"ok", true}, {"idx", 0}, {"addr", "0x00013"}, {"match_val", "any"}, {"count", 1}}));
    EXPECT_EQ(request("watch_continue"), (json{{"ok", true}}));
    p = wait_parked("watch");
    EXPECT_EQ(p["watch_addr"], "0x00013") << p;
    EXPECT_EQ(p["watch_width"], 1) << p;
    EXPECT_EQ(p["writer"], "bank_C0_2BC8_M1X1") << p;
    ASSERT_TRUE(p.contains("stack")) << p;
    EXPECT_EQ(p["stack"].back(), "bank_C0_2BC8_M1X1") << p;
    EXPECT_EQ(request("watch_clear"), (json{{"ok", true}}));
    EXPECT_EQ(request("watch_continue"), (json{{"ok", true}}));
    step = request("step 1");
    EXPECT_TRUE(step.value("ok", false)) << step;

    // nmi_count ($12) changes every frame.
    EXPECT_EQ(request("watch 12"), (json{{"ok", true}, {"slot", 0}, {"addr", "0x12"}}));
    // The pushes of five frames go out after the step's reply and before the reply of a later ping.
    ASSERT_TRUE(client.send_raw("step 5\n"));
    int pushes = 0;
    bool stepped = false;
    for (int i = 0; i < 100; i++) {
        std::optional<std::string> line = client.read_line(60000);
        ASSERT_TRUE(line.has_value()) << "no reply";
        json value = json::parse(*line, nullptr, false);
        ASSERT_TRUE(value.is_object()) << *line;
        if (value.contains("watchpoint")) {
            EXPECT_EQ(value["watchpoint"]["addr"], "0x12") << *line;
            pushes++;
        } else if (value.contains("stepped")) {
            stepped = true;
            ASSERT_TRUE(client.send_raw("ping\n"));
        } else {
            EXPECT_TRUE(value.contains("frame")) << *line;
            break;
        }
    }
    EXPECT_TRUE(stepped);
    EXPECT_GE(pushes, 3);
    EXPECT_EQ(request("unwatch 12"), (json{{"ok", true}, {"cleared", "0x12"}}));
    EXPECT_TRUE(request("continue").value("ok", false));
    hostchild::Result result = hostchild::finish(child, 120);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("[WATCH] @"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" 0x12: "), std::string::npos) << result.err;
#endif
}

}  // namespace
