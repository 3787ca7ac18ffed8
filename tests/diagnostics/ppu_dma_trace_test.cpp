// PPU and DMA trace rings on a bare PPU record: interrupt counts per frame, the heartbeat and probe
// switches, the one-time runaway-stack line, the DMA window of a frame and its lost flag, and the
// post-mortem members.
#include <gtest/gtest.h>

#include "console/ppu.h"
#include "console/snes.h"
#include "diagnostics/ppu_dma_trace.h"
#include "platform/platform_switches.h"
#include "runtime/cpu_state.h"
#include "support/scoped_env.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>

namespace {

// Each test gets a new PPU installed as g_ppu, a stack pointer of 0x1FF0, zeroed work RAM and
// empty trace rings. TearDown puts back the previous g_ppu before freeing the test's own, so the
// global never points at freed memory.
class PpuDmaTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ppu_ = g_ppu;
        ppu_ = ppu_init();
        ASSERT_NE(ppu_, nullptr);
        g_ppu = ppu_;
        // Snapshots record this S (SnapshotCountsNonZeroMemoryWords expects 0x1FF0), and
        // WildStackIsReportedOnce needs frame 1 to start from this in-range value.
        g_cpu.S = 0x1FF0;
        std::memset(g_ram, 0, sizeof(g_ram));
        ppudma_reset_for_test();
    }
    void TearDown() override
    {
        g_ppu = saved_ppu_;
        // beam_at moves this counter, so it is zeroed to keep the next test's DMA records from
        // inheriting a frame number.
        snes_frame_counter = 0;
        ppu_free(ppu_);
        ppudma_reset_for_test();
        switches_reload(nullptr);
    }

    // Index 0 is the most recent snapshot. A miss fails the test and returns an all-zero snapshot
    // rather than stopping.
    PpuFrameSnapshot newest()
    {
        PpuFrameSnapshot s = {};
        EXPECT_EQ(ppudma_frame_at(0, &s), 1);
        return s;
    }

    Ppu *ppu_ = nullptr;
    Ppu *saved_ppu_ = nullptr;
};

// The write-log position the DMA recorder reads: the frame counter and the line stamp of that frame.
void beam_at(int32_t frame, int16_t line)
{
    snes_frame_counter = frame;
    // ppudma_record_dma reads both values, so a test places each transfer by setting the frame and
    // its line together.
    ppu_wlog_set_line_stamp(line, (uint32_t)frame);
}

int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    // Searching again from at + 1 also counts matches that overlap.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

TEST_F(PpuDmaTraceTest, InterruptCountsBelongToOneFrameAndSaturate)
{
    // An argument of 1 counts an NMI and 0 an IRQ. Each call returns the running count for the
    // open frame, and a snapshot closes that frame and starts the next at zero.
    ppudma_note_interrupt(1);
    EXPECT_EQ(ppudma_note_interrupt(1), 2);
    ppudma_frame_snapshot(7);
    EXPECT_EQ(newest().nmi, 2);
    EXPECT_EQ(newest().frame, 7);
    ppudma_frame_snapshot(8);
    EXPECT_EQ(newest().nmi, 0);

    int last = 0;
    for (int i = 0; i < 70000; i++)
        last = ppudma_note_interrupt(0);
    // 70000 calls would wrap a 16-bit counter to 4464, but the count stops at 65535.
    EXPECT_EQ(last, 65535);
    ppudma_frame_snapshot(9);
    PpuFrameSnapshot s = newest();
    EXPECT_EQ(s.irq, 65535);
    EXPECT_EQ(s.irq_cpu, 65535) << "no frame driver sets the raster phase";
    EXPECT_EQ(s.irq_raster, 0);
    // Frames 7, 8 and 9 each added one snapshot.
    EXPECT_EQ(ppudma_frame_count(), 3u);
}

TEST_F(PpuDmaTraceTest, SnapshotCountsNonZeroMemoryWords)
{
    ppu_->cgram[3] = 0x7FFF;
    ppu_->vram[10] = 1;
    // 0x7FFF is the last word of VRAM. Words 10 and 0x7FFF give vram_nz 2, and cgram[3] gives
    // cgram_nz 1.
    ppu_->vram[0x7FFF] = 2;
    ppu_->inidisp = 0x8F;
    ppu_->bgmode = 0x09;
    ppudma_frame_snapshot(1);
    PpuFrameSnapshot s = newest();
    EXPECT_EQ(s.cgram_nz, 1);
    EXPECT_EQ(s.vram_nz, 2u);
    EXPECT_EQ(s.inidisp, 0x8F);
    EXPECT_EQ(s.s, 0x1FF0);
}

TEST_F(PpuDmaTraceTest, HeartbeatEveryNFramesWithProbeWords)
{
    testsupport::ScopedEnv beat;
    beat.set("CORVANE_PPU_HEARTBEAT", "60");
    testsupport::ScopedEnv probes;
    // Probe addresses are hex and may have a space after the comma. With a period of 60, frames 0
    // to 130 print at 0, 60 and 120, three lines.
    probes.set("CORVANE_HEARTBEAT_WRAM", "7e00, 1ffff");
    g_ram[0x7E00] = 0x34;
    g_ram[0x7E01] = 0x12;
    g_ram[0x1FFFF] = 0xCD;
    g_ram[0] = 0xAB;  // the second byte of the word at 0x1FFFF wraps to offset 0
    testing::internal::CaptureStderr();
    for (uint64_t f = 0; f <= 130; f++)
        ppudma_frame_snapshot(f);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "[ppu] f"), 3) << err;
    EXPECT_NE(err.find("[ppu] f0 "), std::string::npos);
    EXPECT_NE(err.find("[ppu] f60 "), std::string::npos);
    EXPECT_NE(err.find("[ppu] f120 "), std::string::npos);
    // Words are little-endian: 0x34 then 0x12 read as 1234, and 0xCD at 0x1FFFF with 0xAB at
    // offset 0 read as ABCD.
    EXPECT_NE(err.find(" [7E00]=1234 [1FFFF]=ABCD\n"), std::string::npos) << err;
    PpuFrameSnapshot s = newest();
    EXPECT_EQ(s.probes[0], 0x1234);
    EXPECT_EQ(s.probes[1], 0xABCD);
    EXPECT_EQ(s.probes[2], 0);
}

TEST_F(PpuDmaTraceTest, NoHeartbeatWhenUnsetOrZero)
{
    // An empty value and "0" are both expected to stay silent. The rings are reset on each pass so
    // every value starts from frame 0.
    for (const char *value : {"", "0"}) {
        testsupport::ScopedEnv beat;
        beat.set("CORVANE_PPU_HEARTBEAT", value);
        ppudma_reset_for_test();
        testing::internal::CaptureStderr();
        for (uint64_t f = 0; f < 5; f++)
            ppudma_frame_snapshot(f);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "value '" << value << "'";
    }
}

TEST_F(PpuDmaTraceTest, WildStackIsReportedOnce)
{
    testing::internal::CaptureStderr();
    ppudma_frame_snapshot(1);
    // 0x2000 is out of range and is reported. 0x1FFF is back in range, and the second wild value,
    // 0x3000, prints nothing more.
    g_cpu.S = 0x2000;
    ppudma_frame_snapshot(2);
    g_cpu.S = 0x1FFF;
    ppudma_frame_snapshot(3);
    g_cpu.S = 0x3000;
    ppudma_frame_snapshot(4);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "WILD STACK"), 1) << err;
    EXPECT_NE(err.find("[ppu] *** WILD STACK: frame 2 S=2000 (was sane until here)"), std::string::npos) << err;
}

TEST_F(PpuDmaTraceTest, TransfersAfterTheLastLineBelongToTheNextFrame)
{
    // This VRAM address goes into the high half of dest_src for an A-to-B transfer to register
    // 0x18, which appears as 0x12340200 below.
    ppu_->vramPointer = 0x1234;
    beam_at(41, 225);  // frame 41 after its last line: the upload of frame 42's picture
    ppudma_record_dma(1, 0, 0x7E, 0x0200, 0x18, 65536);
    beam_at(41, 100);  // frame 41 inside its picture: not part of frame 42
    ppudma_record_dma(2, 0, 0x7E, 0x0300, 0x22, 32);
    beam_at(42, 10);
    ppudma_record_dma(3, 1, 0x00, 0x1000, 0x39, 2);
    beam_at(42, 225);  // frame 42 after its last line: belongs to 43
    ppudma_record_dma(4, 0, 0x7E, 0x0400, 0x04, 544);

    DmaEventView out[8];
    int lost = -1;
    ASSERT_EQ(ppudma_dma_collect(42, out, 8, &lost), 2u);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(out[0].frame, 42);
    EXPECT_EQ(out[0].line, -1);
    EXPECT_EQ(out[0].ch, 1);
    EXPECT_EQ(out[0].size, 65536u);
    EXPECT_EQ(out[0].dest_src, 0x12340200u) << "A-to-B to VMDATA carries the VRAM address";
    EXPECT_EQ(out[1].ch, 3);
    EXPECT_EQ(out[1].dir, 1);
    EXPECT_EQ(out[1].line, 10);
    EXPECT_EQ(out[1].dest_src, 0x1000u) << "B-to-A transfers carry no destination";

    DmaEventView one;
    // dma_at counts back from the newest record, so 0 is record 4. Index 4 is past the four
    // records and returns 0.
    ASSERT_EQ(ppudma_dma_at(0, &one), 1);
    EXPECT_EQ(one.ch, 4);
    EXPECT_EQ(ppudma_dma_at(4, &one), 0);
    EXPECT_EQ(ppudma_dma_count(), 4u);
    ppudma_frame_snapshot(42);
    EXPECT_EQ(newest().dma_a2b, 3) << "A-to-B transfers of the frame";
}

TEST_F(PpuDmaTraceTest, AFrameWithMoreTransfersThanTheRingIsReportedLost)
{
    beam_at(10, 5);
    DmaEventView out[4];
    // Once the ring has wrapped, earlier transfers of frame 10 may be gone. The oldest kept record
    // already belongs to frame 10, so the window is flagged lost.
    for (int i = 0; i < 8192; i++)
        ppudma_record_dma(0, 0, 0, 0, 0x18, 2);
    int lost = -1;
    ppudma_dma_collect(10, out, 4, &lost);
    EXPECT_EQ(lost, 1) << "the oldest retained transfer is already frame 10's";
    beam_at(11, 5);
    ppudma_record_dma(0, 0, 0, 0, 0x18, 2);
    EXPECT_EQ(ppudma_dma_collect(11, out, 4, &lost), 1u);
    EXPECT_EQ(lost, 0) << "frame 11 began after the oldest retained transfer";
}

TEST_F(PpuDmaTraceTest, DmaLogLines)
{
    testsupport::ScopedEnv log;
    log.set("CORVANE_DMA_LOG", "1");
    beam_at(3, 0);
    testing::internal::CaptureStderr();
    // Register 0x18 is printed as $2118, with the frame, channel, direction and source
    // bank:address.
    ppudma_record_dma(5, 0, 0x7E, 0xABCD, 0x18, 65536);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dma] f3 ch5 A->B src=7E:ABCD dst=$2118 size=65536\n");
}

TEST_F(PpuDmaTraceTest, PostMortemMembersParse)
{
    testsupport::ScopedEnv probes;
    // The probe address "10" is taken as hex and appears as the key "0x0010", with one value per
    // frame: 0, 1, 2.
    probes.set("CORVANE_HEARTBEAT_WRAM", "10");
    for (uint64_t f = 0; f < 3; f++) {
        g_ram[0x10] = (uint8_t)f;
        ppudma_record_dma(0, 0, 0x7E, 0, 0x22, 0);
        ppudma_frame_snapshot(f);
    }
    char *text = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    ASSERT_NE(stream, nullptr);
    // The members are wrapped in braces with a closing "end" member, so the dumped text parses
    // only as members of one object. A parse error gives a discarded value instead of an
    // exception.
    std::fputs("{\n", stream);
    ppudma_dump_json(stream);
    std::fputs("  \"end\": 0\n}\n", stream);
    std::fclose(stream);
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    std::free(text);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(doc["ppu_frames"]["write_idx"], 3);
    EXPECT_EQ(doc["ppu_frames"]["snaps"].size(), 3u);
    EXPECT_EQ(doc["wram_probes"]["0x0010"], (nlohmann::json{0, 1, 2}));
    // A transfer recorded with size 0 is reported as 65536, and register 0x22 as 0x2122.
    EXPECT_EQ(doc["dma_events"]["events"][0]["size"], 65536);
    EXPECT_EQ(doc["dma_events"]["events"][0]["dst_reg"], 0x2122);
}

}  // namespace
