// The reverse-debug commands over TCP against an in-process server and a stand-in emulation thread that
// runs a per-frame script of block entries and work-RAM writes through the real hooks: breakpoints and
// block steps hold the thread at a block, write watches hold it inside a write and `parked` names the
// writer and its stack, the polled watchpoints push their changes, and work RAM rebuilt at a past block
// from the anchors and the work-RAM trace equals a copy taken at that block.
#include <gtest/gtest.h>

#include "console/snes.h"
#include "diagnostics/debug_output.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/debug_server_internal.h"
#include "diagnostics/exec_trace.h"
#include "diagnostics/rdb_watch.h"
#include "diagnostics/write_trace.h"
#include "runtime/guest_call_stack.h"
#include "support/debug_client.h"
#include "support/test_support.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

// Guest writes as the bus makes them: the byte stored first, then the hook.
void guest_write_byte(uint32_t offset, uint8_t value)
{
    // The byte is stored before the hook runs. A watch that holds inside the hook therefore
    // already sees the new value in RAM, which the `read_ram` check relies on.
    uint8_t old = g_ram[offset];
    g_ram[offset] = value;
    debug_on_wram_write_byte(offset, old, value);
}

void guest_write_word(uint32_t offset, uint16_t value)
{
    // Work RAM is little-endian: the old word is read as low byte then high byte, and the new word
    // is written the same way.
    uint16_t old = (uint16_t)(g_ram[offset] | (g_ram[offset + 1] << 8));
    g_ram[offset] = (uint8_t)value;
    g_ram[offset + 1] = (uint8_t)(value >> 8);
    debug_on_wram_write_word(offset, old, value);
}

// Runs a debug server on a free loopback port over `g_ram`, with a guest thread the test drives
// through a frame script. The traces and the output root are reset around each test.
class BreakCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        debug_output_set_root_for_test((output_dir_.path() / "debug").c_str());
        exec_trace_reset_for_test();
        write_trace_reset_for_test();
        // Work RAM and the frame counter start cleared, so an image rebuilt before any write is
        // all zeros, as the `early` check in the last test expects.
        std::memset(g_ram, 0, sizeof(g_ram));
        snes_frame_counter = 0;
        // Up to 20 candidate ports are tried, because a port found free can still fail
        // `debug_server_init`.
        for (int attempt = 0; attempt < 20 && port_ == 0; attempt++) {
            uint16_t candidate = testsupport::free_loopback_port();
            if (candidate != 0 && debug_server_init(candidate) == 0)
                port_ = candidate;
        }
        ASSERT_NE(port_, 0) << "no free loopback port for the server";
        debug_server_set_ram(g_ram, sizeof(g_ram));
    }

    void TearDown() override
    {
        // `stop_` is set before shutdown and join so the guest loop ends at its next check. The
        // loop checks again right after the park point, so a guest let go from there runs no
        // further frame.
        stop_ = true;
        debug_server_shutdown();
        if (guest_.joinable())
            guest_.join();
        // Empties the guest call stack so that entries pushed by a frame script do not carry over
        // into the next test.
        while (g_tirvo_stack_top > 0)
            TirvoStackPop();
        exec_trace_reset_for_test();
        write_trace_reset_for_test();
        debug_server_set_ram(nullptr, 0);
        debug_output_set_root_for_test(nullptr);
    }

    // Starts the emulation thread: safe point, park point, then one frame of the script and the frame hook.
    void start_guest(std::function<void()> frame)
    {
        frame_ = std::move(frame);
        // Each pass: safe point, possible park, one frame of the script, then the frame is
        // recorded under the current counter before the counter is incremented. The first recorded
        // frame is 0.
        guest_ = std::thread([this] {
            while (!stop_) {
                debug_server_safe_point();
                debug_server_wait_if_paused();
                if (stop_)
                    break;
                frame_();
                debug_server_record_frame((uint64_t)snes_frame_counter);
                snes_frame_counter += 1;
                // The short sleep spaces frames out so the client's requests are served between
                // them.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }

    json request(const std::string &line)
    {
        json reply = client_.request(line);
        EXPECT_TRUE(client_.parse_error.empty()) << line << ": " << client_.parse_error;
        return reply;
    }

    // Polls `parked` until it gives the reason (at most about 10 s).
    json wait_parked(const std::string &reason)
    {
        json p;
        // 2000 polls of 5 ms give the roughly 10 s limit. On timeout the last reply is returned
        // after the failure is recorded.
        for (int i = 0; i < 2000; i++) {
            p = request("parked");
            if (p.value("reason", std::string()) == reason)
                return p;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "never parked with reason " << reason << ": " << p;
        return p;
    }

    // Reads the server's current block index; 0 if the reply has no `block_idx`.
    uint64_t block_idx() { return request("block_idx_now").value("block_idx", 0ull); }

    testsupport::TempDir output_dir_;
    testsupport::DebugClient client_;
    uint16_t port_ = 0;
    std::thread guest_;
    std::function<void()> frame_;
    std::atomic<bool> stop_{false};
};

TEST_F(BreakCommandsTest, BreakpointsHoldAtTheirBlockAndBlockStepsMoveOneOn)
{
    // Each frame enters three blocks, so the block index rises by 3 per frame. A hold at c00200
    // that is released next holds at the same PC one frame, three blocks, later.
    start_guest([] {
        debug_on_block_enter(0xC00100, 0, 0, 0);
        debug_on_block_enter(0xC00200, 0, 0, 0);
        debug_on_block_enter(0xC00300, 0, 0, 0);
    });
    ASSERT_TRUE(client_.connect_to(port_));
    EXPECT_EQ(request("break_add zz"), (json{{"error", "usage: break_add <hex_pc>"}}));
    EXPECT_EQ(request("break_add c00200"), (json{{"ok", true}, {"pc", "0xc00200"}, {"count", 1}}));
    json p = wait_parked("break");
    EXPECT_EQ(p["parked"], true);
    EXPECT_EQ(p["pc"], "0xc00200");
    EXPECT_EQ(p["break_armed"], 1);
    EXPECT_EQ(request("break_list"), (json{{"count", 1}, {"pcs", {"0xc00200"}}}));
    // Two reads with nothing between them show that the index does not move while the guest is
    // held.
    uint64_t at = block_idx();
    EXPECT_EQ(block_idx(), at) << "held";

    EXPECT_EQ(request("break_continue"), (json{{"ok", true}}));
    // A hold may also be granted between frames: wait until the index passes the frame's end.
    uint64_t next = at;
    for (int i = 0; i < 2000 && next < at + 3; i++)
        next = block_idx();
    EXPECT_EQ(next, at + 3) << "held again at the next pass over the PC";
    EXPECT_EQ(block_idx(), at + 3);
    EXPECT_EQ(wait_parked("break")["pc"], "0xc00200");

    // A step while held moves exactly one block on, from c00200 to c00300, and `step_pending` is
    // back to 0 once the step has been used.
    EXPECT_EQ(request("step_block"), (json{{"ok", true}}));
    for (int i = 0; i < 2000 && next < at + 4; i++)
        next = block_idx();
    EXPECT_EQ(next, at + 4);
    EXPECT_EQ(block_idx(), at + 4);
    p = wait_parked("break");
    EXPECT_EQ(p["pc"], "0xc00300");
    EXPECT_EQ(p["step_pending"], 0);

    // Cleared breakpoints keep the guest held until it is released; then it runs on.
    EXPECT_EQ(request("break_clear"), (json{{"ok", true}}));
    EXPECT_EQ(request("parked")["reason"], "break");
    EXPECT_EQ(request("break_list"), (json{{"count", 0}, {"pcs", json::array()}}));
    EXPECT_EQ(request("break_continue"), (json{{"ok", true}}));
    p = wait_parked("none");
    // Once the guest is released with no breakpoints it runs free. The whole reply is compared to
    // the state with nothing held, armed or pending.
    EXPECT_EQ(p, (json{{"parked", false}, {"reason", "none"}, {"pc", "0x000000"}, {"break_armed", 0},
                       {"step_pending", 0}, {"watch_armed", 0}, {"watch_count", 0}}));
    int32_t frame = request("ping").value("frame", 0);
    for (int i = 0; i < 2000 && request("ping").value("frame", 0) <= frame + 2; i++) {
    }
    EXPECT_GT(request("ping").value("frame", 0), frame + 2) << "frames advance";

    // A step asked for while the guest runs holds it at the very next block.
    EXPECT_EQ(request("step_block"), (json{{"ok", true}}));
    p = wait_parked("break");
    uint32_t pc = (uint32_t)std::stoul(p["pc"].get<std::string>(), nullptr, 16);
    EXPECT_TRUE(pc == 0xC00100 || pc == 0xC00200 || pc == 0xC00300) << p;
    EXPECT_EQ(request("break_continue"), (json{{"ok", true}}));

    // The 16 PCs built here (1c01001 to 1c01016) are never entered by the script, so the table
    // fills without the guest being held. The seventeenth add is refused.
    for (int i = 1; i <= 16; i++)
        EXPECT_EQ(request("break_add 1c0" + std::to_string(1000 + i))["count"], i);
    EXPECT_EQ(request("break_add c00100"), (json{{"error", "break table full (max 16)"}}));
    EXPECT_EQ(request("break_list")["count"], 16);
    EXPECT_EQ(request("break_clear"), (json{{"ok", true}}));
}

TEST_F(BreakCommandsTest, WriteWatchesHoldInsideTheWriteAndNameTheWriter)
{
    // Each frame writes the byte 0x34 to 0x100 inside `outer_fn`. It then writes the word 0x1234
    // to 0x100 inside `writer_fn` at a stack depth of two, and after both pops writes the byte 0
    // to 0x100.
    start_guest([] {
        debug_on_block_enter(0xC00100, 0, 0, 0);
        TirvoStackPush("outer_fn");
        guest_write_byte(0x100, 0x34);
        TirvoStackPush("writer_fn");
        debug_on_block_enter(0xC00200, 0, 0, 0);
        guest_write_word(0x100, 0x1234);
        TirvoStackPop();
        TirvoStackPop();
        guest_write_byte(0x100, 0x00);
    });
    ASSERT_TRUE(client_.connect_to(port_));
    EXPECT_EQ(request("watch_add"), (json{{"error", "usage: watch_add <hex_addr> [hex_val]"}}));
    // A value of five hex digits, wider than a word, is answered with the usage line.
    EXPECT_EQ(request("watch_add 100 12345"), (json{{"error", "usage: watch_add <hex_addr> [hex_val]"}}));
    // 0x20000 is the first offset past work RAM, which runs 0–0x1ffff.
    EXPECT_EQ(request("watch_add 20000"),
              (json{{"error", "watch_add: offset 0x20000 lies outside work RAM (0-0x1ffff)"}}));
    EXPECT_EQ(request("watch_list"), (json{{"count", 0}, {"watches", json::array()}}));

    // Watch 0 waits for 0x1234 at 0x100, so the earlier byte write of 0x34 does not hold the
    // guest, but the word write does.
    EXPECT_EQ(request("watch_add 100 1234"),
              (json{{"ok", true}, {"idx", 0}, {"addr", "0x00100"}, {"match_val", "0x1234"}, {"count", 1}}));
    json p = wait_parked("watch");
    EXPECT_EQ(p, (json{{"parked", true},
                       {"reason", "watch"},
                       {"pc", "0x000000"},
                       {"break_armed", 0},
                       {"step_pending", 0},
                       {"watch_armed", 1},
                       {"watch_count", 1},
                       {"watch_idx", 0},
                       {"watch_addr", "0x00100"},
                       {"watch_val", "0x1234"},
                       {"watch_width", 2},
                       {"writer", "writer_fn"},
                       {"stack_depth", 2},
                       {"stack", {"outer_fn", "writer_fn"}}}))
        << "the byte 0x34 before it did not hold";
    // Held inside the write, after it was stored: memory reads see it.
    EXPECT_EQ(request("read_ram 100 2")["hex"], "34 12");

    // Which watch holds, and what it saw, for the same two writes: the first match in table order.
    struct Case {
        std::vector<std::string> watches;
        int idx;
        const char *addr;
        const char *val;
        int width;
    };
    // The cases run in order, each resuming from where the last one held. Case 1 holds at the word
    // write, whose high byte 0x12 lands at 0x101, so watch 1 matches. Case 3 starts from there,
    // skips the byte 0 write and holds at the next frame's byte 0x34 at 0x100, with width 1. Case
    // 4 then holds at the word that follows it.
    const Case cases[] = {
        {{"100 56", "101 12"}, 1, "0x00101", "0x0012", 2},
        {{"101"}, 0, "0x00101", "0x0012", 2},
        {{"101 34", "100 34"}, 1, "0x00100", "0x0034", 1},
        {{"100"}, 0, "0x00100", "0x1234", 2},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(request("watch_clear"), (json{{"ok", true}}));
        EXPECT_EQ(request("parked")["reason"], "watch") << "clearing keeps the guest held";
        for (const std::string &w : c.watches)
            EXPECT_TRUE(request("watch_add " + w).value("ok", false)) << w;
        EXPECT_EQ(request("watch_continue"), (json{{"ok", true}}));
        json held = wait_parked("watch");
        EXPECT_EQ(held["watch_idx"], c.idx) << c.watches[0];
        EXPECT_EQ(held["watch_addr"], c.addr) << c.watches[0];
        EXPECT_EQ(held["watch_val"], c.val) << c.watches[0];
        EXPECT_EQ(held["watch_width"], c.width) << c.watches[0];
    }
    json list = request("watch_list");
    // The table keeps the last case's single watch, which has no value and so is listed as `any`.
    EXPECT_EQ(list, (json{{"count", 1}, {"watches", {{{"idx", 0}, {"addr", "0x00100"}, {"match_val", "any"}}}}}));

    EXPECT_EQ(request("watch_clear"), (json{{"ok", true}}));
    EXPECT_EQ(request("watch_continue"), (json{{"ok", true}}));
    p = wait_parked("none");
    EXPECT_EQ(p["watch_armed"], 0);
    EXPECT_FALSE(p.contains("writer"));
    // The same address may fill all 16 entries, and the seventeenth add is refused.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(request("watch_add 1f000")["idx"], i);
    EXPECT_EQ(request("watch_add 1f000"), (json{{"error", "watch table full (max 16)"}}));
    EXPECT_EQ(request("watch_clear"), (json{{"ok", true}}));
}

TEST_F(BreakCommandsTest, PolledWatchpointsPushTheirChanges)
{
    // The byte changes every frame until the first push has arrived; after that no more pushes are made, so
    // the slot requests below never wade through thousands of them on a busy machine.
    // (static: the guest thread runs on until TearDown, after this body's locals are gone)
    static std::atomic<bool> changing;
    // The flag is set explicitly because the static keeps its value across runs of this test in
    // one process.
    changing = true;
    start_guest([] {
        if (changing)
            g_ram[0x1F00] += 1;
    });
    ASSERT_TRUE(client_.connect_to(port_));
    EXPECT_EQ(request("watch 20000"), (json{{"error", "watch: offset 0x20000 lies outside work RAM (0-0x1ffff)"}}));
    EXPECT_EQ(request("unwatch 20000"),
              (json{{"error", "unwatch: offset 0x20000 lies outside work RAM (0-0x1ffff)"}}));
    EXPECT_EQ(request("watch"), (json{{"error", "usage: watch <hex_addr>"}}));
    EXPECT_EQ(request("watch 1f00"), (json{{"ok", true}, {"slot", 0}, {"addr", "0x1f00"}}));

    json push;
    // Up to 200 lines are read. Lines without a `watchpoint` object are skipped, and the first
    // push found is kept.
    for (int i = 0; i < 200 && push.is_null(); i++) {
        std::optional<std::string> line = client_.read_line(10000);
        ASSERT_TRUE(line.has_value()) << "no push arrived";
        json value = json::parse(*line, nullptr, false);
        ASSERT_TRUE(value.is_object()) << *line;
        if (value.contains("watchpoint"))
            push = value["watchpoint"];
    }
    changing = false;
    ASSERT_TRUE(push.is_object());
    EXPECT_EQ(push["addr"], "0x1f00");
    EXPECT_TRUE(push["func"].is_string());
    int old_value = std::stoi(push["old"].get<std::string>(), nullptr, 16);
    int new_value = std::stoi(push["new"].get<std::string>(), nullptr, 16);
    EXPECT_NE(old_value, new_value);
    EXPECT_GE(push["frame"].get<int>(), 0);

    // Slots 1–7 take the same address again, which fills the eight-slot table, so a ninth address
    // is refused.
    for (int slot = 1; slot < 8; slot++)
        EXPECT_EQ(request("watch 1f00")["slot"], slot);
    EXPECT_EQ(request("watch 1f01"), (json{{"error", "no free watchpoint slots"}}));
    EXPECT_EQ(request("unwatch 1f00"), (json{{"ok", true}, {"cleared", "0x1f00"}}));
    // After `unwatch 1f00`, a new watch gets slot 0 again.
    EXPECT_EQ(request("watch 1f01")["slot"], 0) << "the freed slot is reused first";
    EXPECT_EQ(request("unwatch 1f02"), (json{{"error", "watchpoint not found"}}));
}

// Random byte and word writes over all of work RAM in a few thousand blocks, with anchors every 50
// blocks: work RAM rebuilt at a block equals a copy taken at the end of that block.
TEST_F(BreakCommandsTest, WorkRamAtABlockEqualsACopyTakenThere)
{
    std::atomic<bool> go{false}, done{false};
    std::map<uint64_t, std::vector<uint8_t>> copies;
    uint64_t first_word_block = 0;
    start_guest([&] {
        if (!go || done)
            return;
        // The fixed seed makes every run write the same offsets and values.
        std::mt19937 random(20261215);
        TirvoStackPush("parent_fn");
        TirvoStackPush("first_fn");
        debug_on_block_enter(0xC00010, 0, 0, 0);
        // Records the block of the word write, whose high byte lands at 0x100. `wram_first_change
        // 100` must report this block.
        first_word_block = g_block_counter;
        guest_write_word(0xFF, 0xBEEF);
        TirvoStackPop();
        for (int b = 0; b < 3000; b++) {
            debug_on_block_enter(0xC08000 + (uint32_t)b, 0, 0, 0);
            // Zero to five writes per block. Byte offsets span 0–0x1ffff, while word offsets stay
            // below 0x1ffff so the high byte lands inside work RAM.
            int writes = (int)(random() % 6);
            for (int w = 0; w < writes; w++) {
                if (random() % 2)
                    guest_write_byte(random() % 0x20000, (uint8_t)random());
                else
                    guest_write_word(random() % 0x1FFFF, (uint16_t)random());
            }
            // Copies are taken after the block's writes, at b = 0, 211, …, 2954, which gives 15
            // copies keyed by the block counter.
            if (b % 211 == 0)
                copies[g_block_counter].assign(g_ram, g_ram + sizeof(g_ram));
        }
        TirvoStackPop();
        done = true;
    });
    ASSERT_TRUE(client_.connect_to(port_));
    // Without an argument the interval is 4096, and 0 is raised to 1. The test then uses 50, with
    // a ring of 64 anchors.
    EXPECT_EQ(request("tier3_anchor_on"), (json{{"ok", true}, {"interval", 4096}, {"ring_size", 64}}));
    EXPECT_EQ(request("tier3_anchor_on 0"), (json{{"ok", true}, {"interval", 1}, {"ring_size", 64}}));
    EXPECT_EQ(request("tier3_anchor_on 50"), (json{{"ok", true}, {"interval", 50}, {"ring_size", 64}}));
    uint64_t before = block_idx();
    go = true;
    for (int i = 0; i < 2000 && !done; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(done);
    json off = request("tier3_anchor_off");
    int anchors = off.value("count", 0);
    // The script enters 3001 blocks. At one anchor per 50 blocks that is 60 or 61 anchors,
    // depending on where the first multiple of 50 falls.
    EXPECT_TRUE(anchors == 60 || anchors == 61) << off;
    json status = request("tier3_anchor_status");
    EXPECT_EQ(status["active"], 0);
    EXPECT_EQ(status["count"], anchors);
    ASSERT_FALSE(status["anchors"].empty());
    EXPECT_LT(status["anchors"].size(), 60u) << "the list stops at its length limit";
    EXPECT_EQ(status["anchors"][0]["bi"].get<uint64_t>() % 50, 0u);
    EXPECT_LT(status["anchors"][0]["bi"].get<uint64_t>(), status["anchors"][1]["bi"].get<uint64_t>()) << "oldest first";

    ASSERT_FALSE(copies.empty());
    int compared = 0;
    for (const auto &[bi, image] : copies) {
        // Every fourth copy whole; the others in a few windows.
        std::vector<uint32_t> starts;
        // Every fourth copy is checked in all 32 windows of 4096 bytes; the others in three
        // windows, at the start, the middle and the end.
        if (compared % 4 == 0) {
            for (uint32_t s = 0; s < 0x20000; s += 4096)
                starts.push_back(s);
        } else {
            starts = {0, 0x9000, 0x1F000};
        }
        for (uint32_t start : starts) {
            char line[96];
            // Each window of 4096 bytes comes back as 8192 hex characters. They are compared byte
            // by byte, stopping at the first mismatch in each window.
            std::snprintf(line, sizeof(line), "wram_at_block %llu %x 4096", (unsigned long long)bi, start);
            json r = request(line);
            ASSERT_TRUE(r.value("ok", false)) << r;
            std::string hex = r["hex"].get<std::string>();
            ASSERT_EQ(hex.size(), 8192u);
            for (uint32_t i = 0; i < 4096; i++) {
                uint8_t expected = image[start + i];
                uint8_t got = (uint8_t)std::stoul(hex.substr(2 * i, 2), nullptr, 16);
                if (got != expected) {
                    ADD_FAILURE() << "block " << bi << " offset " << std::hex << start + i << ": " << (int)got
                                  << " != " << (int)expected;
                    break;
                }
            }
        }
        compared++;
    }

    // Dump sizes and the case without an anchor.
    struct Dump {
        const char *args;
        const char *start;
        uint32_t len;
    };
    // Length 0 is raised to 1. At 1ffff only one byte remains. A length over 4096 is capped at
    // 4096. A start past work RAM falls back to 0 and keeps its length. With no start or length
    // the request gives 0 and 128.
    const Dump dumps[] = {
        {"%llu 0 0", "0x00000", 1},       {"%llu 1ffff 16", "0x1ffff", 1}, {"%llu 10 4096", "0x00010", 4096},
        {"%llu 10 5000", "0x00010", 4096}, {"%llu 30000 2", "0x00000", 2}, {"%llu", "0x00000", 128},
    };
    for (const Dump &d : dumps) {
        char line[96] = "wram_at_block ";
        // 14 is the length of "wram_at_block ", so the formatted arguments follow it. They are
        // filled in with the newest copied block.
        std::snprintf(line + 14, sizeof(line) - 14, d.args, (unsigned long long)copies.rbegin()->first);
        json r = request(line);
        EXPECT_EQ(r["start"], d.start) << line;
        EXPECT_EQ(r["len"], d.len) << line;
        EXPECT_EQ(r["hex"].get<std::string>().size(), 2u * d.len) << line;
    }
    // The block counted before `go` has no anchor, so `anchor_bi` is -1. The image is built from
    // cleared RAM, and the trace's range begins at the first word write.
    json early = request("wram_at_block " + std::to_string(before) + " ff 2");
    EXPECT_EQ(early["anchor_bi"], -1);
    EXPECT_EQ(early["hex"], "0000") << "a cleared image with no writes up to that block";
    EXPECT_EQ(early["trace_bi_range"][0], first_word_block);
    EXPECT_EQ(request("wram_at_block"), (json{{"ok", false}, {"error", "usage: wram_at_block <block_idx> [start_addr] [len]"}}));
    EXPECT_EQ(request("wram_at_block x"), (json{{"ok", false}, {"error", "bad args"}}));

    // The first change of 0x100 is the word written at 0xFF.
    json change = request("wram_first_change 100");
    EXPECT_EQ(change, (json{{"ok", true},
                            {"found", true},
                            {"bi", first_word_block},
                            {"frame", change["frame"]},
                            {"adr", "0x000ff"},
                            {"val", "0xbeef"},
                            {"w", 2},
                            {"func", "first_fn"},
                            {"parent", "parent_fn"}}));
    // Limiting the search to blocks 0 up to the one before `go` finds no change to 0x100.
    json none = request("wram_first_change 100 0 " + std::to_string(before));
    EXPECT_EQ(none, (json{{"ok", true}, {"found", false}, {"addr", "0x00100"}, {"from_bi", 0}, {"to_bi", before}}));
    EXPECT_EQ(request("wram_first_change zz"), (json{{"ok", false}, {"error", "bad args"}}));
}

}  // namespace
