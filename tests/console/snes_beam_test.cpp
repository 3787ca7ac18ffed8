// The beam over whole frames, with a counting DMA unit in place of the real one: the HDMA line events,
// the HDMA start at the frame wrap, the vblank entry, the auto-joypad window and the missed-IRQ count.
// This file defines every DMA entry point, so the link takes these instead of the DMA module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "console/dma.h"
#include "console/joypad.h"
#include "console/machine_fixture.h"
#include "console/snes.h"

namespace {

// Filled only by dma_initHdma and dma_doHdma below; SetUp and each pass of the frame test reset it
// to zeros and empty vectors so counts never carry over.
struct DmaCounts {
    int doHdma = 0;
    int initHdma = 0;
    // hdmaLines and hdmaHPos run in parallel: entry i holds the beam's vPos and hPos at the i-th
    // dma_doHdma call.
    std::vector<uint16_t> hdmaLines;
    std::vector<uint16_t> hdmaHPos;
};
// One global record, because the DMA entry points receive only a Dma pointer and no test context.
DmaCounts s_counts;

}  // namespace

// calloc zeroes every field, so only owner needs setting; dma_doHdma reads the beam position
// through it. A failed allocation returns null.
Dma *dma_init(Snes *owner)
{
    Dma *dma = static_cast<Dma *>(std::calloc(1, sizeof(Dma)));
    if (dma)
        dma->owner = owner;
    return dma;
}
// Pairs with the calloc in dma_init.
void dma_free(Dma *dma)
{
    std::free(dma);
}
// These entry points do nothing and report 0 or false, so general DMA never moves data or takes
// clocks in this file's tests.
void dma_reset(Dma *) {}
uint8_t dma_read(Dma *, uint16_t)
{
    return 0;
}
void dma_write(Dma *, uint16_t, uint8_t) {}
void dma_startDma(Dma *, uint8_t, int) {}
bool dma_cycle(Dma *)
{
    return false;
}
void dma_initHdma(Dma *)
{
    s_counts.initHdma += 1;
}
void dma_doHdma(Dma *dma)
{
    s_counts.doHdma += 1;
    s_counts.hdmaLines.push_back(dma->owner->vPos);
    s_counts.hdmaHPos.push_back(dma->owner->hPos);
}
void dma_saveload(Dma *, SaveLoadStream *) {}
void dma_sanitize_loaded(Dma *) {}
uint8_t dma_hdma_pending_init_get(const Dma *)
{
    return 0;
}
void dma_hdma_pending_init_set(Dma *, uint8_t) {}
void dma_set_vram_notify_hook(DmaVramNotifyHook) {}
uint32_t dma_hdmaMasterEstimate(const Dma *)
{
    return 0;
}
bool dma_source_is_offmap(uint8_t, uint8_t, uint8_t, uint16_t)
{
    return false;
}
uint32_t dma_doDma(Dma *)
{
    return 0;
}

namespace {

class SnesBeamTest : public machinetest::MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        // Cleared after the base SetUp so anything the fixture's own setup triggered is not
        // counted.
        s_counts = DmaCounts{};
    }

    // Runs n clocks in pieces of `piece`, counting the vblank entries seen between pieces.
    int run_counting_vblank(uint64_t n, uint64_t piece)
    {
        int entries = 0;
        // Counts only rising edges of inVblank seen between pieces; if one piece spans both the
        // rise and the drop at the wrap, that entry is not seen.
        uint8_t was = snes->inVblank;
        while (n > 0) {
            uint64_t step = std::min(n, piece);
            uint64_t consumed = snes_advance_master_cycles(snes, step);
            // The advance can stop early, for example just after an IRQ match; no IRQ is enabled
            // here, so each piece must run in full.
            EXPECT_EQ(consumed, step);
            n -= step;
            if (snes->inVblank && !was)
                entries += 1;
            was = snes->inVblank;
        }
        return entries;
    }
};

TEST_F(SnesBeamTest, OneFrameHas225HdmaLinesOneHdmaStartAndOneVblank)
{
    // The results must not depend on how the frame is cut: one whole frame, 1000-clock pieces, one
    // 1364-clock line per piece, and 7-clock pieces.
    for (uint64_t piece : {(uint64_t)kSnesMasterClocksPerFrame, (uint64_t)1000, (uint64_t)1364, (uint64_t)7}) {
        s_counts = DmaCounts{};
        snes->hPos = 0;
        snes->vPos = 0;
        snes->vblankNmiFlag = 0;
        uint64_t start = snes->masterClock;
        int vblank_entries = run_counting_vblank(kSnesMasterClocksPerFrame, piece);
        EXPECT_EQ(snes->masterClock - start, (uint64_t)kSnesMasterClocksPerFrame) << piece;
        EXPECT_EQ(s_counts.doHdma, 225) << piece;
        EXPECT_EQ(s_counts.initHdma, 1) << piece;
        EXPECT_EQ(vblank_entries, piece < kSnesMasterClocksPerFrame ? 1 : 0) << piece;
        EXPECT_EQ(snes->vPos, 0) << piece;
        EXPECT_EQ(snes->hPos, 0) << piece;
        ASSERT_EQ(s_counts.hdmaLines.size(), 225u);
        for (uint16_t line = 0; line < 225; line++) {
            EXPECT_EQ(s_counts.hdmaLines[line], line);
            EXPECT_EQ(s_counts.hdmaHPos[line], 1024);
        }
    }
}

TEST_F(SnesBeamTest, VblankFlagRisesAtLine225AndDropsAtTheWrap)
{
    snes_advance_master_cycles(snes, 225u * 1364 - 1);
    EXPECT_EQ(snes->vblankNmiFlag, 0);
    EXPECT_EQ(snes->inVblank, 0);
    snes_advance_master_cycles(snes, 1);
    EXPECT_EQ(snes->vPos, 225);
    EXPECT_EQ(snes->vblankNmiFlag, 1);
    EXPECT_EQ(snes->inVblank, 1);
    snes_advance_master_cycles(snes, 37u * 1364);
    EXPECT_EQ(snes->vPos, 0);
    EXPECT_EQ(snes->vblankNmiFlag, 0);
}

TEST_F(SnesBeamTest, HdmaBeamOffRunsNoHdma)
{
    snes_set_hdma_beam_enabled(snes, false);
    snes_advance_master_cycles(snes, kSnesMasterClocksPerFrame);
    EXPECT_EQ(s_counts.doHdma, 0);
    EXPECT_EQ(s_counts.initHdma, 0);
    // Turned back on so later tests run with HDMA.
    snes_set_hdma_beam_enabled(snes, true);
}

TEST_F(SnesBeamTest, AutoJoypadReadAtVblankFillsRegisters)
{
    snes->pad1State = 0x0081;  // B and A
    // $4200 bit 0 arms the auto-joypad read at vblank entry.
    snes_writeReg(snes, 0x4200, 0x01);
    snes_advance_master_cycles(snes, 225u * 1364);
    EXPECT_EQ(snes->vPos, 225);
    snes_advance_master_cycles(snes, 100);
    // The timer starts at 4224 on entering vblank and counts down one per master clock: 4224 − 100
    // = 4124.
    EXPECT_EQ(snes->autoJoyTimer, 4224 - 100);
    EXPECT_EQ(snes_readReg(snes, 0x4212) & 0x01, 0x01);
    EXPECT_EQ(g_jp.autoReadValid, 1);
    EXPECT_EQ(g_jp.autoRead[0], joypad_auto_read_word(0x0081));
    // 5000 clocks exceed the 4124 left, so the timer ends at 0.
    snes_advance_master_cycles(snes, 5000);
    EXPECT_EQ(snes->autoJoyTimer, 0);
}

TEST_F(SnesBeamTest, FieldWithoutIrqMatchCountsAMissedField)
{
    snes_writeReg(snes, 0x4209, 250);  // vblank line, reached every frame
    snes_writeReg(snes, 0x420A, 0);
    // $4200 value 0x20 enables the V IRQ alone.
    snes_writeReg(snes, 0x4200, 0x20);
    snes_advance_master_cycles(snes, kSnesMasterClocksPerFrame);
    EXPECT_EQ(snes->irqMissedFields, 0u);
    // Reading $4211 clears the flag raised by the line-250 match before the target moves.
    snes_readReg(snes, 0x4211);
    // $420A bit 0 is the ninth bit of the target line: 250 + 256 = 506. A frame has 262 lines, so
    // no frame reaches that line.
    snes_writeReg(snes, 0x420A, 1);  // line 506: never
    snes_advance_master_cycles(snes, 2u * kSnesMasterClocksPerFrame);
    // Two frames without a match give at least one missed field, and lastMissedLine keeps the line
    // that was never reached.
    EXPECT_GE(snes->irqMissedFields, 1u);
    EXPECT_EQ(snes->lastMissedLine, 250 + 256);
}

}  // namespace
