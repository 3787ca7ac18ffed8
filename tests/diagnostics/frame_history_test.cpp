// Frame history through the real server: frames recorded by the frame hook over a work-RAM block of the
// test's own (no machine), then read back by the history commands.
#include "debug_server_fixture.h"

#include "diagnostics/debug_capture.h"
#include "diagnostics/frame_history.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

// Each test gets an empty history, a zeroed 128 KiB block registered as the server's work RAM, and
// a connected client.
class FrameHistoryTest : public DebugServerTest {
protected:
    FrameHistoryTest() : DebugServerTest(false) {}
    void SetUp() override
    {
        DebugServerTest::SetUp();
        frame_history_reset_for_test();
        ram_.assign(0x20000, 0);
        debug_server_set_ram(ram_.data(), (uint32_t)ram_.size());
        ASSERT_TRUE(connect(client_));
    }
    void TearDown() override
    {
        // The RAM is unregistered before the base teardown, so the server keeps no pointer into
        // ram_ once the fixture is destroyed.
        debug_server_set_ram(nullptr, 0);
        DebugServerTest::TearDown();
    }

    // Puts the marker at 0x10 (read back as game_mode), and the marker and marker + 1 in the last
    // two bytes. Marker 0x41 makes those bytes read "4142".
    void record(int32_t frame, uint8_t marker = 0)
    {
        ram_[0x10] = marker;
        ram_[0x1FFFE] = marker;
        ram_[0x1FFFF] = (uint8_t)(marker + 1);
        debug_server_record_frame((uint64_t)frame);
    }

    // Returns only the "history" object from the reply.
    json history() { return client_.request("history")["history"]; }

    std::vector<uint8_t> ram_;
    testsupport::DebugClient client_;
};

// With nothing recorded, oldest and newest are -1 and every lookup misses.
TEST_F(FrameHistoryTest, EmptyHistory)
{
    json h = history();
    EXPECT_EQ(h["count"], 0);
    EXPECT_EQ(h["capacity"], frame_history_capacity());
    EXPECT_EQ(h["oldest"], -1);
    EXPECT_EQ(h["newest"], -1);
    EXPECT_EQ(client_.request("get_frame 5"), (json{{"error", "frame 5 not in buffer (oldest=-1, newest=-1)"}}));
    EXPECT_EQ(client_.request("frame_range 0 10"), (json{{"frames", json::array()}}));
}

TEST_F(FrameHistoryTest, RingKeepsTheNewestCapacityFrames)
{
    uint32_t capacity = frame_history_capacity();
    ASSERT_GE(capacity, 2u);
    // capacity + 1 records, so exactly one is overwritten.
    for (uint32_t f = 0; f <= capacity; f++)
        record((int32_t)f, (uint8_t)f);
    json h = history();
    EXPECT_EQ(h["count"], capacity);
    EXPECT_EQ(h["oldest"], 1) << "the first record was overwritten";
    EXPECT_EQ(h["newest"], capacity);
    EXPECT_TRUE(client_.request("get_frame 0").contains("error"));
    json one = client_.request("get_frame 1");
    // game_mode is frame 1's marker from 0x10.
    EXPECT_EQ(one["game_mode"], "0x01") << one;
    // Only the length of 64 x 3 - 1 = 191 characters is checked here, not the content.
    EXPECT_EQ(one["snap"].get<std::string>().size(), 64u * 3 - 1);
}

// The range 0..1000 is cut to 501 frames, 0 to 500, so frame 501 is left out, and the extended
// command does the same.
TEST_F(FrameHistoryTest, FrameRangeIsCappedAt501Frames)
{
    record(0);
    record(500);
    record(501);
    json range = client_.request("frame_range 0 1000");
    ASSERT_EQ(range["frames"].size(), 2u) << range;
    EXPECT_EQ(range["frames"][0]["f"], 0);
    EXPECT_EQ(range["frames"][1]["f"], 500);
    json ext = client_.request("get_frame_range_extended 0 1000");
    EXPECT_EQ(ext["frames"].size(), 2u) << ext;
    EXPECT_EQ(ext["frames"][0]["ppu_hscroll"].size(), 4u);
}

// 0x1ffff + 2 runs one byte past 0x20000, while 0x1fffe + 2 ends exactly at it. An oversized
// length is given all 131072 bytes from address 0 but refused from address 1. An address past the
// end is refused even with length 0.
TEST_F(FrameHistoryTest, DumpFrameWramRanges)
{
    record(100, 0x41);
    struct Case {
        const char *args;
        const char *error;  // null: success
        uint32_t bytes;
        const char *hex;
    } cases[] = {
        {"100 1ffff 2", "out of range", 0, nullptr},
        {"100 1fffe 2", nullptr, 2, "4142"},
        {"100 0 200000", nullptr, 131072, nullptr},
        {"100 1 200000", "out of range", 0, nullptr},
        {"100 20001 0", "out of range", 0, nullptr},
        {"101", "frame 101 not in ring buffer", 0, nullptr},
        {"", "usage: dump_frame_wram <frame> [addr_hex] [len]", 0, nullptr},
    };
    for (const Case &c : cases) {
        json reply = client_.request(std::string("dump_frame_wram ") + c.args);
        if (c.error) {
            EXPECT_EQ(reply, (json{{"error", c.error}})) << c.args;
            continue;
        }
        EXPECT_EQ(reply["frame"], 100) << c.args;
        EXPECT_EQ(reply["len"], c.bytes) << c.args;
        EXPECT_EQ(reply["hex"].get<std::string>().size(), 2u * c.bytes) << c.args;
        if (c.hex) {
            EXPECT_EQ(reply["hex"], c.hex);
        }
    }
    // 0xfffe + 4 ends past 0x10000.
    json vram = client_.request("dump_frame_vram 100 fffe 4");
    EXPECT_EQ(vram, (json{{"error", "out of range"}}));
    json cgram = client_.request("dump_frame_cgram 100");
    EXPECT_EQ(cgram["len"], 512);
    EXPECT_EQ(cgram["hex"].get<std::string>(), std::string(1024, '0')) << "no PPU: zeros";
}

// When a frame number repeats, the newer record is the one read back.
TEST_F(FrameHistoryTest, RepeatedFrameNumberResolvesToTheNewerRecord)
{
    record(7, 0x11);
    record(8, 0x22);
    record(7, 0x33);  // a state load moved the counter back
    EXPECT_EQ(client_.request("dump_frame_wram 7 10 1")["hex"], "33");
    EXPECT_EQ(client_.request("get_frame 7")["game_mode"], "0x33");
    json series = client_.request("wram_timeseries 10 1 0 100");
    ASSERT_TRUE(series.value("ok", false)) << series;
    // Both records of frame 7 are counted among the three.
    EXPECT_EQ(series["considered"], 3);
    EXPECT_EQ(series["emitted"], 3);
}

TEST_F(FrameHistoryTest, WramTimeseries)
{
    // The markers run 0, 0, 1, 1, 2, 2, so byte 0x10 changes three times, at frames 0, 2 and 4.
    for (int32_t f = 0; f < 6; f++)
        record(f, (uint8_t)(f / 2));
    // 7e0010 is past 0x20000; the address is taken as an offset into the block.
    EXPECT_EQ(client_.request("wram_timeseries 7e0010"), (json{{"ok", false}, {"error", "range out of WRAM"}}));
    EXPECT_EQ(client_.request("wram_timeseries"),
              (json{{"ok", false}, {"error", "usage: wram_timeseries <hex_addr> [len] [from_frame] [to_frame] [limit]"}}));
    // A length of 0 is reported as 1.
    json series = client_.request("wram_timeseries 10 0");
    ASSERT_TRUE(series.value("ok", false)) << series;
    EXPECT_EQ(series["len"], 1);
    EXPECT_EQ(series["considered"], 6);
    ASSERT_EQ(series["entries"].size(), 3u) << "only changes are listed";
    EXPECT_EQ(series["entries"][1], (json{{"f", 2}, {"hex", "01"}}));
    // Frames 0 to 5 have three changes, but the limit is 2, so two are emitted and the result is
    // marked truncated.
    json limited = client_.request("wram_timeseries 10 1 0 5 2");
    EXPECT_EQ(limited["emitted"], 2);
    EXPECT_EQ(limited["truncated"], true);
    json sprites = client_.request("sprite_timeseries");
    ASSERT_TRUE(sprites.value("ok", false)) << sprites;
    // With no argument, the slot is 9; slot 12 is refused and echoed back.
    EXPECT_EQ(sprites["slot"], 9);
    EXPECT_EQ(client_.request("sprite_timeseries 12"),
              (json{{"ok", false}, {"error", "slot out of range"}, {"slot", 12}}));
}

// Work RAM is kept in blocks that records share while they do not change: every held frame must still
// read back its own bytes after the ring has wrapped twice, with one block changed per frame, a run of
// bytes across a block boundary changed every frame and the rest never changed.
TEST_F(FrameHistoryTest, EveryHeldFrameReadsBackItsOwnWorkRamAfterTheRingWraps)
{
    // The frames are spread over 32 blocks of 0x1000 bytes, which make up the 128 KiB.
    uint32_t capacity = frame_history_capacity();
    ASSERT_GE(capacity, 32u);
    // 2 x capacity + 3 frames wrap the ring twice and leave three over.
    uint32_t frames = 2 * capacity + 3;
    std::vector<std::string> across(frames);  // the 4 bytes at $0FFE-$1001 of each frame, as hex
    for (uint32_t f = 0; f < frames; f++) {
        // Frame f changes only block f % 32.
        ram_[(f % 32) * 0x1000 + 0x100] = (uint8_t)f;
        // One of the four bytes at 0x0FFE to 0x1001, across blocks 0 and 1, changes each frame.
        // Its new value differs from the old one by 28, so every frame differs from the last.
        ram_[0x0FFE + f % 4] = (uint8_t)(f * 7 + 1);
        char hex[9];
        std::snprintf(hex, sizeof(hex), "%02x%02x%02x%02x", ram_[0x0FFE], ram_[0x0FFF], ram_[0x1000], ram_[0x1001]);
        across[f] = hex;
        debug_server_record_frame(f);
    }
    // The frames still held run from oldest to frames - 1.
    uint32_t oldest = frames - capacity;
    json series = client_.request("wram_timeseries ffe 4 0 " + std::to_string(frames) + " 4096");
    ASSERT_TRUE(series.value("ok", false)) << series;
    EXPECT_EQ(series["considered"], capacity);
    ASSERT_EQ(series["entries"].size(), capacity) << "the bytes change every frame";
    for (uint32_t i = 0; i < capacity; i++)
        EXPECT_EQ(series["entries"][i], (json{{"f", oldest + i}, {"hex", across[oldest + i]}}));
    for (uint32_t f : {oldest, oldest + 1, frames - 1}) {
        // Frame f holds its own byte in block f % 32 and the newest value written before it in the others.
        for (uint32_t block : {f % 32, (f + 1) % 32}) {
            // f - 31 ≡ f + 1 (mod 32). Since f is at least capacity + 3, f - 31 is never negative.
            uint32_t writer = block == f % 32 ? f : f - 31;  // the last frame before f that wrote this block
            char args[64];
            std::snprintf(args, sizeof(args), "dump_frame_wram %u %x 1", f, block * 0x1000 + 0x100);
            char hex[3];
            std::snprintf(hex, sizeof(hex), "%02x", (uint8_t)writer);
            EXPECT_EQ(client_.request(args)["hex"], hex) << args;
        }
    }
    // Block 31 is written only at 0x1f100, so 0x1f000 stays zero in every frame.
    json untouched = client_.request("dump_frame_wram " + std::to_string(oldest) + " 1f000 2");
    EXPECT_EQ(untouched["hex"], "0000");
    json vram = client_.request("dump_frame_vram " + std::to_string(frames - 1) + " 0 4");
    EXPECT_EQ(vram["hex"], "00000000") << "no PPU: zeros";
}

TEST_F(FrameHistoryTest, GetFrameExtendedIsOneJsonLine)
{
    record(3, 0x5A);
    json ext = client_.request("get_frame_extended 3");
    EXPECT_EQ(ext["frame"], 3);
    EXPECT_EQ(ext["dma"].size(), 8u);
    EXPECT_EQ(ext["irq"]["inNmi"], false);
    // Zero-page byte 0x10 appears as two hex characters starting at character 0x20.
    EXPECT_EQ(ext["zeropage"].get<std::string>().substr(0x20, 2), "5a");
    // 8192 hex characters are 4096 bytes; 1024 characters are the 512 bytes of CGRAM.
    EXPECT_EQ(ext["wram_1000"].get<std::string>().size(), 8192u);
    EXPECT_EQ(ext["cgram"].get<std::string>().size(), 1024u);
    EXPECT_EQ(client_.request("get_frame_extended 4"), (json{{"error", "frame 4 not in buffer"}}));
}

TEST_F(FrameHistoryTest, FrameCapturesAreRefusedAtOnceWhileTheGuestIsHeld)
{
    // The full wait (15 s) is in force: a held guest must not make the command wait it out.
    debug_capture_set_wait_base_for_test(0);
    frames_on_ = true;
    // Stepping one frame leaves the guest held, with up to 30 s for the reply.
    json step = client_.request("step 1", 30000);
    ASSERT_EQ(step["stepped"], 1) << step;
    EXPECT_EQ(client_.request("dump_frame_raw 1000 held.raw"),
              (json{{"error", "frame 1000 cannot come while the guest is held; release it first (continue, step or "
                              "run_to_frame)"},
                    {"held", true}}));
    // Start 1000 with count 3 gives frames 1000..1002.
    EXPECT_EQ(client_.request("dump_frame_range 1000 3 caps"),
              (json{{"error", "frames 1000..1002 cannot come while the guest is held; release it first (continue, "
                              "step or run_to_frame)"},
                    {"held", true}}));
    // The guest is released so the test does not end with it held.
    EXPECT_EQ(client_.request("continue"), (json{{"ok", true}, {"paused", false}}));
}

TEST_F(FrameHistoryTest, CaptureRequestsTimeOutWhenTheirFramesHavePassed)
{
    // A short wait, so the requests below give up quickly.
    debug_capture_set_wait_base_for_test(20);
    for (int32_t f = 0; f < 3; f++)
        record(f);
    frames_on_ = true;  // frames keep coming, numbered past the requested ones
    json raw = client_.request("dump_frame_raw 1 late.raw");
    EXPECT_EQ(raw, (json{{"error", "timeout; frame 1 not reached (already passed?)"}}));
    // Count 2 from 0 means frames 0..1; none were written.
    json range = client_.request("dump_frame_range 0 2 caps");
    EXPECT_EQ(range, (json{{"error", "timeout waiting for frames 0..1 (already passed?)"}, {"written", 0}}));
    // A count of 0 is a usage error, not a wait.
    EXPECT_EQ(client_.request("dump_frame_range 0 0 caps"),
              (json{{"error", "usage: dump_frame_range <start> <count> <dir>"}}));
    // The wait base is restored to 0, as set at the start of the held-guest test.
    debug_capture_set_wait_base_for_test(0);
}

}  // namespace
