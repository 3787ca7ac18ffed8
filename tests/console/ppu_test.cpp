// PPU registers and memories: the B-bus port latches (VRAM prefetch and remap, OAM tables, CGRAM),
// the scroll and Mode 7 latches, the multiplier, the H/V counter latch, reset, the write log and the
// "PPU0" save block.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "console/ppu.h"
#include "console/snes.h"
#include "platform/platform_saveload_stream.h"

namespace {

class PpuTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ppu = ppu_init();
        ASSERT_NE(ppu, nullptr);
        ppu_reset(ppu);
        machine = Snes{};
        machine.ppu = ppu;
        saved_snes = g_snes;
        g_snes = &machine;
    }
    void TearDown() override
    {
        g_snes = saved_snes;
        ppu_free(ppu);
    }

    void w(uint16_t reg, uint8_t value) { ppu_write(ppu, static_cast<uint16_t>(reg & 0xFF), value); }
    uint8_t r(uint16_t reg) { return ppu_read(ppu, static_cast<uint16_t>(reg & 0xFF)); }
    void set_vmadd(uint16_t word)
    {
        w(0x2116, word & 0xFF);
        w(0x2117, word >> 8);
    }

    Ppu *ppu = nullptr;
    Snes machine{};
    Snes *saved_snes = nullptr;
};

TEST_F(PpuTest, VramWriteIncrementsAfterTheSelectedByte)
{
    struct Case {
        uint8_t vmain;
        uint16_t advance_after_low;  // pointer advance after one $2118 write
        uint16_t advance_after_pair; // pointer advance after $2118, $2119
    };
    const Case cases[] = {
        {0x00, 1, 1}, {0x80, 0, 1}, {0x01, 32, 32}, {0x81, 0, 32}, {0x02, 128, 128}, {0x83, 0, 128},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.vmain));
        w(0x2115, c.vmain);
        set_vmadd(0x0400);
        w(0x2118, 0x34);
        EXPECT_EQ(ppu->vramPointer, 0x0400 + c.advance_after_low);
        w(0x2119, 0x12);
        EXPECT_EQ(ppu->vramPointer, 0x0400 + c.advance_after_pair);
        if (c.vmain & 0x80) {
            EXPECT_EQ(ppu->vram[0x0400], 0x1234); // one word filled by the pair
        }
    }
}

TEST_F(PpuTest, VramRemapModesRearrangeTheWordAddress)
{
    struct Case {
        uint8_t vmain;
        uint16_t pointer;
        uint16_t stored_at;
    };
    const Case cases[] = {
        {0x80, 0x1234, 0x1234}, {0x84, 0x1234, 0x12A1}, // (a & FF00) | (a & 1F) << 3 | (a >> 5) & 7
        {0x88, 0x1234, 0x13A0},                         // (a & FE00) | (a & 3F) << 3 | (a >> 6) & 7
        {0x8C, 0x1234, 0x11A4},                         // (a & FC00) | (a & 7F) << 3 | (a >> 7) & 7
        {0x80, 0xC005, 0x4005},                         // 15-bit word space: the top bit is dropped
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.vmain));
        std::memset(ppu->vram, 0, sizeof(ppu->vram));
        w(0x2115, c.vmain);
        set_vmadd(c.pointer);
        w(0x2118, 0xCD);
        w(0x2119, 0xAB);
        EXPECT_EQ(ppu->vram[c.stored_at], 0xABCD);
        EXPECT_EQ(ppu->vramPointer, static_cast<uint16_t>(c.pointer + 1));
    }
}

TEST_F(PpuTest, VramReadsReturnThePrefetchedWordAndPrefetchBeforeIncrementing)
{
    for (uint16_t i = 0; i < 4; ++i)
        ppu->vram[0x2000 + i] = static_cast<uint16_t>(0x1100 * (i + 1) + 0x22 * (i + 1));
    w(0x2115, 0x00); // increment after the low byte
    set_vmadd(0x2000);
    EXPECT_EQ(ppu->vramReadLatch, ppu->vram[0x2000]); // VMADD prefetches
    EXPECT_EQ(r(0x213A), 0x11);                       // high byte: no increment in this mode
    EXPECT_EQ(ppu->vramPointer, 0x2000);
    EXPECT_EQ(r(0x2139), 0x22); // the prefetched word; refetches the current word, then increments
    EXPECT_EQ(ppu->vramPointer, 0x2001);
    EXPECT_EQ(r(0x2139), 0x22); // the refetch happened at the old address
    EXPECT_EQ(r(0x2139), 0x44); // from here on the reads trail by one word
    EXPECT_EQ(r(0x2139), 0x66);

    w(0x2115, 0x80); // increment after the high byte
    set_vmadd(0x2001);
    EXPECT_EQ(r(0x2139), 0x44);
    EXPECT_EQ(ppu->vramPointer, 0x2001);
    EXPECT_EQ(r(0x213A), 0x22);
    EXPECT_EQ(ppu->vramPointer, 0x2002);

    // Changing only the low address byte also prefetches.
    w(0x2116, 0x03);
    EXPECT_EQ(ppu->vramReadLatch, ppu->vram[0x2003]);
}

static std::vector<std::pair<uint16_t, uint8_t>> s_vram_hook_calls;

TEST_F(PpuTest, VramWriteHookSeesByteAddressesAfterRemapping)
{
    s_vram_hook_calls.clear();
    ppu_set_vram_write_log_hook(
        [](uint16_t address, uint8_t value) { s_vram_hook_calls.emplace_back(address, value); });
    w(0x2115, 0x84); // remap mode 1, increment after the high byte
    set_vmadd(0x1234);
    w(0x2118, 0x11);
    w(0x2119, 0x22);
    ppu_set_vram_write_log_hook(nullptr);
    w(0x2118, 0x33);
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {{0x12A1 * 2, 0x11}, {0x12A1 * 2 + 1, 0x22}};
    EXPECT_EQ(s_vram_hook_calls, expected);
}

TEST_F(PpuTest, OamPortFillsTheLowTableThenTheHighTable)
{
    w(0x2102, 0x00);
    w(0x2103, 0x00);
    for (int i = 0; i < 256; ++i) {
        w(0x2104, static_cast<uint8_t>(i));
        w(0x2104, static_cast<uint8_t>(0x80 | (i & 0x7F)));
    }
    EXPECT_EQ(ppu->oam[0], 0x8000);
    EXPECT_EQ(ppu->oam[255], 0xFFFF);
    EXPECT_EQ(ppu->oamInHigh, 1); // the 256th word moved the port into the high table
    EXPECT_EQ(ppu->oamAddress, 0);

    for (int i = 0; i < 32; ++i)
        w(0x2104, static_cast<uint8_t>(0xA0 + i));
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(ppu->highOam[i], 0xA0 + i);
    // 32 bytes advance the word address by 16; the high table repeats every 16 word addresses and the
    // port only leaves it when the word address wraps, after 512 bytes.
    EXPECT_EQ(ppu->oamAddress, 16);
    EXPECT_EQ(ppu->oamInHigh, 1);
    for (int i = 32; i < 512; ++i)
        w(0x2104, static_cast<uint8_t>(i));
    EXPECT_EQ(ppu->oamAddress, 0);
    EXPECT_EQ(ppu->oamInHigh, 0);
    EXPECT_EQ(ppu->highOam[0], static_cast<uint8_t>(480)); // the last pass wrote over the table
    EXPECT_EQ(ppu->oam[0], 0x8000);                        // the low table was not touched
}

TEST_F(PpuTest, OamAddressRegistersSelectTableAndResetTheByteToggle)
{
    w(0x2102, 0x05);
    w(0x2104, 0x11); // first byte only sits in the latch
    EXPECT_EQ(ppu->oam[5], 0);
    w(0x2103, 0x00); // rewriting OAMADD drops the half-written word
    w(0x2104, 0x22);
    w(0x2104, 0x33);
    EXPECT_EQ(ppu->oam[5], 0x3322);

    w(0x2102, 0x03);
    w(0x2103, 0x01); // high table, word address 3 -> bytes 6 and 7
    w(0x2104, 0x66);
    w(0x2104, 0x77);
    EXPECT_EQ(ppu->highOam[6], 0x66);
    EXPECT_EQ(ppu->highOam[7], 0x77);
    EXPECT_EQ(ppu->oamAddress, 4);

    // Reads walk the same way: low table low byte, high byte, then the next word.
    w(0x2102, 0x05);
    w(0x2103, 0x00);
    EXPECT_EQ(r(0x2138), 0x22);
    EXPECT_EQ(r(0x2138), 0x33);
    EXPECT_EQ(ppu->oamAddress, 6);
    w(0x2102, 0x03);
    w(0x2103, 0x01);
    EXPECT_EQ(r(0x2138), 0x66);
    EXPECT_EQ(r(0x2138), 0x77);
    EXPECT_EQ(ppu->oamAddress, 4);
}

TEST_F(PpuTest, VblankReloadsTheOamAddressUnlessForceBlanked)
{
    w(0x2102, 0x40);
    w(0x2103, 0x01);
    w(0x2104, 0x00);
    w(0x2104, 0x00);
    ASSERT_EQ(ppu->oamAddress, 0x41);
    w(0x2100, 0x80);
    ppu_handleVblank(ppu);
    EXPECT_EQ(ppu->oamAddress, 0x41);
    w(0x2100, 0x0F);
    w(0x2104, 0x00);
    ppu_handleVblank(ppu);
    EXPECT_EQ(ppu->oamAddress, 0x40);
    EXPECT_EQ(ppu->oamInHigh, 1);
    EXPECT_EQ(ppu->oamSecondWrite, 0);
}

TEST_F(PpuTest, CgramPortKeepsBit15AndReadsMaskIt)
{
    w(0x2121, 0x10);
    w(0x2122, 0xFF);
    w(0x2122, 0xFF);
    w(0x2122, 0x34);
    w(0x2122, 0x12);
    EXPECT_EQ(ppu->cgram[0x10], 0xFFFF);
    EXPECT_EQ(ppu->cgram[0x11], 0x1234);
    EXPECT_EQ(ppu->cgramPointer, 0x12);

    w(0x2121, 0x10);
    EXPECT_EQ(r(0x213B), 0xFF);
    EXPECT_EQ(r(0x213B), 0x7F);
    EXPECT_EQ(r(0x213B), 0x34);
    EXPECT_EQ(r(0x213B), 0x12);

    // Read and write ports share the toggle: one read leaves the next write as the second byte, which
    // pairs with whatever the write latch last held.
    w(0x2121, 0xFF);
    EXPECT_EQ(r(0x213B), 0x00);
    w(0x2122, 0x55);
    EXPECT_EQ(ppu->cgram[0xFF], 0x5534);
    EXPECT_EQ(ppu->cgramPointer, 0x00); // wraps at 256
}

TEST_F(PpuTest, MultiplierIsSigned16By8)
{
    struct Case {
        uint16_t m7a;
        uint8_t m7b_high;
        uint32_t product; // 24 bits
    };
    const Case cases[] = {
        {0x0100, 0xFF, 0xFFFF00}, // 1.0 x -1
        {0x8000, 0x80, 0x400000}, // -32768 x -128
        {0x1234, 0x02, 0x002468},
        {0xFFFF, 0x7F, 0xFFFF81},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.m7a);
        w(0x211B, c.m7a & 0xFF);
        w(0x211B, c.m7a >> 8);
        w(0x211C, 0x00);
        w(0x211C, c.m7b_high);
        const uint32_t got = r(0x2134) | (r(0x2135) << 8) | (r(0x2136) << 16);
        EXPECT_EQ(got, c.product);
    }
}

TEST_F(PpuTest, ScrollRegistersShareTheirLatches)
{
    w(0x210D, 0x34);
    w(0x210D, 0x01);
    EXPECT_EQ(ppu->hScroll[0], 0x0100 + (0x34 & 0xF8) + (0x34 & 7));
    EXPECT_EQ(ppu->m7matrix[6], 0x0134); // BG1HOFS also feeds M7HOFS through the Mode 7 latch
    // BG2HOFS picks up bits 3-7 of the last scroll byte and bits 0-2 of the last HOFS byte: here both
    // are the BG1HOFS byte $01.
    w(0x210F, 0x02);
    EXPECT_EQ(ppu->hScroll[1], 0x0201);
    w(0x2110, 0x03); // BG2VOFS: previous scroll byte $02 in the low bits
    EXPECT_EQ(ppu->vScroll[1], 0x0302);
    w(0x2111, 0x00); // BG3HOFS: bits 3-7 from the VOFS byte $03 (none), bits 0-2 from HOFS $02
    EXPECT_EQ(ppu->hScroll[2], 0x0002);

    w(0x210E, 0xFF);
    w(0x210E, 0x1F);
    EXPECT_EQ(ppu->m7matrix[7], 0x1FFF);
    EXPECT_EQ(ppu->vScroll[0], 0x3FF); // 10 bits
    w(0x211F, 0xFF);
    w(0x211F, 0xFF);
    EXPECT_EQ(ppu->m7matrix[4], 0x1FFF); // M7X keeps 13 bits
}

TEST_F(PpuTest, ColdataSetsTheSelectedComponents)
{
    w(0x2132, 0xE0 | 0x1F);
    EXPECT_EQ(ppu->fixedColor, 0x7FFF);
    w(0x2132, 0x40 | 0x03);
    EXPECT_EQ(ppu->fixedColor, 0x7C7F);
    w(0x2132, 0x20);
    EXPECT_EQ(ppu->fixedColor, 0x7C60);
}

TEST_F(PpuTest, CounterLatchAndStatusFlags)
{
    machine.hPos = 4 * 0x123;
    machine.vPos = 0x105;
    EXPECT_EQ(r(0x2137), 0);
    EXPECT_EQ(r(0x213C), 0x23);
    EXPECT_EQ(r(0x213C), 0x01);
    EXPECT_EQ(r(0x213D), 0x05);
    EXPECT_EQ(r(0x213F) & 0x4F, 0x43); // latched, version 3
    EXPECT_EQ(r(0x213F) & 0x4F, 0x03); // the first $213F read cleared the flag
    // $213F also reset the byte toggles: the next OPVCT read is a low byte again.
    EXPECT_EQ(r(0x213D), 0x05);
    EXPECT_EQ(r(0x213E), 0x01);
    ppu->timeOver = 1;
    ppu->rangeOver = 1;
    EXPECT_EQ(r(0x213E), 0xC1);
    ppu->evenFrame = 1;
    EXPECT_EQ(r(0x213F), 0x83);
    // Write-only and unmapped offsets read 0.
    for (uint16_t reg : {0x2100, 0x2118, 0x2133, 0x2140, 0x21FF})
        EXPECT_EQ(r(reg), 0) << reg;
}

TEST_F(PpuTest, ResetClearsStateButKeepsTheOutputBinding)
{
    uint32_t frame[4];
    PpuBeginDrawing(ppu, frame, 16, kPpuRenderWholeLine | kPpuRenderNoSpriteLimits);
    w(0x2100, 0x0F);
    w(0x2115, 0x01);
    w(0x2121, 0x01);
    w(0x2122, 0x12);
    ppu->vram[7] = 0x1234;
    ppu->historyLine = 12;
    ppu_reset(ppu);
    EXPECT_EQ(ppu->pixels, frame);
    EXPECT_EQ(ppu->pitch, 16);
    EXPECT_EQ(ppu->renderFlags, kPpuRenderWholeLine | kPpuRenderNoSpriteLimits);
    EXPECT_EQ(ppu->vramIncrement, 1);
    EXPECT_EQ(ppu->inidisp, 0);
    EXPECT_EQ(ppu->cgramSecondWrite, 0);
    EXPECT_EQ(ppu->vram[7], 0);
    EXPECT_EQ(ppu->historyLine, -1);
}

// ---- write log ----

static std::vector<PpuWriteLogEntry> collect(uint32_t frame, int *overran = nullptr)
{
    std::vector<PpuWriteLogEntry> out(kPpuWriteLogEntries);
    out.resize(ppu_wlog_collect(frame, out.data(), static_cast<uint32_t>(out.size()), overran));
    return out;
}

TEST_F(PpuTest, WriteLogCollectsTheWritesThatShapedAFrame)
{
    const int32_t saved_counter = snes_frame_counter;
    snes_frame_counter = 1000;
    ppu_wlog_set_line_stamp(225, 1000); // frame 1000's picture is done: later writes belong to 1001
    w(0x2126, 0x10);
    w(0x2104, 0x01); // port data registers are not logged
    w(0x2118, 0x01);
    w(0x2119, 0x01);
    w(0x2122, 0x01);
    snes_frame_counter = 1001;
    ppu_wlog_set_line_stamp(50, 1001);
    g_ppu_wlog_src = kPpuSrcHdma;
    w(0x2127, 0x20);
    g_ppu_wlog_src = kPpuSrcCpu;
    ppu_wlog_note_reg(0x420C, 0x03);
    uint32_t frame = 0;
    int16_t line = 0;
    ppu_wlog_position(&frame, &line);
    EXPECT_EQ(frame, 1001u);
    EXPECT_EQ(line, 50);
    snes_frame_counter = 1002; // no stamp for this frame yet: line 0
    w(0x2128, 0x30);

    const std::vector<PpuWriteLogEntry> got = collect(1001);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].address, 0x2126);
    EXPECT_EQ(got[0].frame, 1001u);
    EXPECT_EQ(got[0].line, -1); // carried over from frame 1000
    EXPECT_EQ(got[1].address, 0x2127);
    EXPECT_EQ(got[1].line, 50);
    EXPECT_EQ(got[1].source, kPpuSrcHdma);
    EXPECT_EQ(got[2].address, 0x420C);
    EXPECT_EQ(got[2].value, 0x03);
    const std::vector<PpuWriteLogEntry> next = collect(1002);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].line, 0);

    // Capacity limits the copy.
    PpuWriteLogEntry one[1];
    EXPECT_EQ(ppu_wlog_collect(1001, one, 1, nullptr), 1u);
    EXPECT_EQ(one[0].address, 0x2126);
    snes_frame_counter = saved_counter;
}

TEST_F(PpuTest, WriteLogReportsAnOverrunOnceTheRingWrapsPastAFrame)
{
    const int32_t saved_counter = snes_frame_counter;
    snes_frame_counter = 5000;
    ppu_wlog_set_line_stamp(100, 5000);
    w(0x2100, 0x01);
    snes_frame_counter = 5001;
    int overran = -1;
    EXPECT_EQ(collect(5000, &overran).size(), 1u);
    EXPECT_EQ(overran, 0);
    for (uint32_t i = 0; i < kPpuWriteLogEntries; ++i)
        w(0x2126, static_cast<uint8_t>(i));
    EXPECT_EQ(collect(5000, &overran).size(), 0u); // frame 5000's entry was overwritten
    EXPECT_EQ(overran, 1);
    EXPECT_EQ(collect(5001, &overran).size(), kPpuWriteLogEntries);
    EXPECT_EQ(overran, 1); // the ring holds only frame 5001's writes: its earliest may be gone
    EXPECT_EQ(collect(5002, &overran).size(), 0u);
    EXPECT_EQ(overran, 0); // the oldest held entry is from 5001, before 5002's picture began
    snes_frame_counter = saved_counter;
}

// ---- save block ----

TEST_F(PpuTest, SaveBlockHasItsExactSizeAndRoundTrips)
{
    MemorySaveLoadStream counter = memory_stream_counter();
    ppu_saveload(ppu, &counter.base);
    EXPECT_EQ(counter.position, kPpuSaveBlockSize);

    for (uint32_t i = 0; i < kPpuRegisterBlockSize; ++i)
        reinterpret_cast<uint8_t *>(ppu)[i] = static_cast<uint8_t>(i * 7 + 1);
    for (uint32_t i = 0; i < kPpuCgramWords; ++i)
        ppu->cgram[i] = static_cast<uint16_t>(0x8000 | i);
    for (uint32_t i = 0; i < kPpuOamWords; ++i)
        ppu->oam[i] = static_cast<uint16_t>(i * 3);
    for (uint32_t i = 0; i < kPpuOamHighBytes; ++i)
        ppu->highOam[i] = static_cast<uint8_t>(0xE0 + i);
    for (uint32_t i = 0; i < kPpuVramWords; ++i)
        ppu->vram[i] = static_cast<uint16_t>(i ^ 0xA55A);

    std::vector<uint8_t> bytes(kPpuSaveBlockSize);
    MemorySaveLoadStream writer = memory_stream_writer(bytes.data(), bytes.size());
    ppu_saveload(ppu, &writer.base);
    ASSERT_FALSE(writer.failed);
    EXPECT_EQ(std::memcmp(bytes.data(), "PPU0", 4), 0);
    EXPECT_EQ(bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (bytes[7] << 24), 66656);
    EXPECT_EQ(bytes[8 + 63], ppu->cgwsel);
    EXPECT_EQ(bytes[72], 0x00); // CGRAM[0] low byte
    EXPECT_EQ(bytes[73], 0x80); // bit 15 is kept
    EXPECT_EQ(bytes[1096], 0xE0);
    EXPECT_EQ(bytes[1128 + 2], 0x5B); // VRAM[1] = 0xA55B, little-endian

    Ppu *other = ppu_init();
    ASSERT_NE(other, nullptr);
    ppu_reset(other);
    other->vramPointer = 0x4321; // latches survive a load
    bytes[0] = 'X';              // the tag is not checked on load
    MemorySaveLoadStream reader = memory_stream_reader(bytes.data(), bytes.size());
    ppu_saveload(other, &reader.base);
    EXPECT_FALSE(reader.failed);
    EXPECT_EQ(reader.position, kPpuSaveBlockSize);
    EXPECT_EQ(std::memcmp(other, ppu, kPpuRegisterBlockSize), 0);
    EXPECT_EQ(std::memcmp(other->cgram, ppu->cgram, kPpuMemoryRunSize), 0);
    EXPECT_EQ(other->vramPointer, 0x4321);
    ppu_free(other);
}

} // namespace
