// DMA and HDMA through the real machine: channels are programmed and started with snes_write, bytes
// travel over the machine's A-bus and B-bus into WRAM, VRAM, CGRAM and PPU registers, and HDMA runs
// from the beam. Also the channel registers and the DMA block of the machine state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "platform/platform_saveload_stream.h"
#include "runtime/common_rtl.h"

namespace {

class DmaTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        snes = snes_init(g_ram);
        ASSERT_NE(snes, nullptr);
        g_snes = snes;
        g_ppu = snes->ppu;
        g_dma = snes->dma;
        snes_reset(snes, true);
    }
    void TearDown() override
    {
        SnesFree();
    }

    void poke(uint32_t address, uint8_t value) { snes_write(snes, address, value); }
    uint8_t peek(uint32_t address) { return snes_read(snes, address); }
    void set_channel(int c, uint8_t control, uint8_t b_adr, uint32_t source, uint16_t size)
    {
        const uint32_t base = 0x4300 + 0x10 * static_cast<uint32_t>(c);
        poke(base + 0, control);
        poke(base + 1, b_adr);
        poke(base + 2, source & 0xFF);
        poke(base + 3, (source >> 8) & 0xFF);
        poke(base + 4, (source >> 16) & 0xFF);
        poke(base + 5, size & 0xFF);
        poke(base + 6, size >> 8);
    }
    void set_wram_port(uint32_t address)
    {
        poke(0x2181, address & 0xFF);
        poke(0x2182, (address >> 8) & 0xFF);
        poke(0x2183, (address >> 16) & 1);
    }
    void mdmaen(uint8_t mask) { poke(0x420B, mask); }
    void fill_wram(uint32_t at, const std::vector<uint8_t> &bytes)
    {
        std::memcpy(g_ram + at, bytes.data(), bytes.size());
    }

    Snes *snes = nullptr;
};

TEST_F(DmaTest, ChannelRegistersReadBackAndResetToFF)
{
    for (uint32_t reg = 0; reg < 16; ++reg) {
        const uint8_t expected = (reg >= 0xC && reg <= 0xE) ? 0x00 : 0xFF;
        EXPECT_EQ(peek(0x4350 + reg), expected) << reg;
    }
    const uint8_t values[16] = {0x6B, 0x18, 0x34, 0x12, 0x7E, 0x78, 0x56, 0x7F,
                                0xBC, 0x9A, 0x85, 0x42, 0x99, 0x99, 0x99, 0x24};
    for (uint32_t reg = 0; reg < 16; ++reg)
        poke(0x4320 + reg, values[reg]);
    const DmaChannel &ch = snes->dma->channel[2];
    EXPECT_EQ(ch.mode, 3);
    EXPECT_EQ(ch.fixedAddress, 1);
    EXPECT_EQ(ch.decrementAddress, 0);
    EXPECT_EQ(ch.spareBit, 1);
    EXPECT_EQ(ch.indirect, 1);
    EXPECT_EQ(ch.fromB, 0);
    EXPECT_EQ(ch.aAdr, 0x1234);
    EXPECT_EQ(ch.size, 0x5678);
    EXPECT_EQ(ch.tableAddress, 0x9ABC);
    EXPECT_EQ(ch.spareByte, 0x24); // $43xB and $43xF share one latch
    for (uint32_t reg = 0; reg < 16; ++reg) {
        uint8_t expected = values[reg];
        if (reg == 0xB)
            expected = 0x24;
        if (reg >= 0xC && reg <= 0xE)
            expected = 0x00;
        EXPECT_EQ(peek(0x4320 + reg), expected) << reg;
    }
}

TEST_F(DmaTest, TransferModesWalkTheirBBusPatterns)
{
    const uint8_t patterns[8][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0, 1, 1},
        {0, 1, 2, 3, 0, 1, 2, 3}, {0, 1, 0, 1, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0, 1, 1},
    };
    fill_wram(0x1000, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17});
    const int32_t saved_counter = snes_frame_counter;
    for (uint8_t mode = 0; mode < 8; ++mode) {
        SCOPED_TRACE(static_cast<int>(mode));
        snes_frame_counter = 7000 + mode; // one log frame per mode
        set_channel(3, mode, 0x26, 0x7E1000, 8);
        mdmaen(0x08);
        std::vector<PpuWriteLogEntry> log(64);
        log.resize(ppu_wlog_collect(static_cast<uint32_t>(snes_frame_counter), log.data(), 64, nullptr));
        ASSERT_EQ(log.size(), 8u);
        for (size_t k = 0; k < 8; ++k) {
            EXPECT_EQ(log[k].address, 0x2126 + patterns[mode][k]) << k;
            EXPECT_EQ(log[k].value, 0x10 + k);
            EXPECT_EQ(log[k].source, kPpuSrcDma);
        }
        EXPECT_EQ(snes->dma->channel[3].dmaArmed, 0);
        EXPECT_EQ(snes->dma->channel[3].unitIndex, 0);
    }
    EXPECT_EQ(g_ppu_wlog_src, kPpuSrcCpu);
    snes_frame_counter = saved_counter;
}

TEST_F(DmaTest, FixedAndDecrementingSources)
{
    fill_wram(0x1000, {0xA0, 0xA1, 0xA2, 0xA3});
    set_wram_port(0x2000);
    set_channel(0, 0x10, 0x80, 0x7E1003, 4); // decrement, mode 0, to WMDATA
    mdmaen(0x01);
    EXPECT_EQ(std::vector<uint8_t>(g_ram + 0x2000, g_ram + 0x2004), (std::vector<uint8_t>{0xA3, 0xA2, 0xA1, 0xA0}));
    EXPECT_EQ(peek(0x4302) | (peek(0x4303) << 8), 0x0FFF);
    EXPECT_EQ(peek(0x4305) | (peek(0x4306) << 8), 0);

    set_channel(1, 0x08, 0x80, 0x7E1001, 5); // fixed: a fill
    mdmaen(0x02);
    EXPECT_EQ(std::vector<uint8_t>(g_ram + 0x2004, g_ram + 0x2009), std::vector<uint8_t>(5, 0xA1));
    EXPECT_EQ(peek(0x4312) | (peek(0x4313) << 8), 0x1001);
    EXPECT_EQ(snes->wramAddress, 0x2009u);

    // Source addresses wrap inside their bank.
    g_ram[0xFFFF] = 0x5F;
    g_ram[0x0000] = 0x50;
    set_wram_port(0x3000);
    set_channel(2, 0x00, 0x80, 0x7EFFFF, 2);
    mdmaen(0x04);
    EXPECT_EQ(g_ram[0x3000], 0x5F);
    EXPECT_EQ(g_ram[0x3001], 0x50);
}

TEST_F(DmaTest, TwoFullBankDmasContinueTheWramPortAcross17Bits)
{
    // The source is a fixed register byte ($431F, channel 1's spare latch), so the fills cannot
    // overwrite their own source.
    set_wram_port(0x00000);
    poke(0x431F, 0xA1);
    set_channel(0, 0x08, 0x80, 0x00431F, 0x0000); // count 0 = 65,536 bytes
    mdmaen(0x01);
    EXPECT_EQ(snes->wramAddress, 0x10000u);
    poke(0x431F, 0xB2);
    mdmaen(0x01); // count is 0 again after the first run
    EXPECT_EQ(snes->wramAddress, 0x00000u);
    for (uint32_t i = 0; i < 0x10000; ++i)
        ASSERT_EQ(g_ram[i], 0xA1) << i;
    for (uint32_t i = 0x10000; i < 0x20000; ++i)
        ASSERT_EQ(g_ram[i], 0xB2) << i;
}

TEST_F(DmaTest, TileAndPaletteUploadLandByteExactly)
{
    std::vector<uint8_t> tile(32), palette(32);
    for (size_t i = 0; i < 32; ++i) {
        tile[i] = static_cast<uint8_t>(0x3C ^ (i * 37));
        palette[i] = static_cast<uint8_t>(i * 11 + 1);
    }
    fill_wram(0x4000, tile);
    fill_wram(0x4100, palette);
    poke(0x2115, 0x80);
    poke(0x2116, 0x00);
    poke(0x2117, 0x10);
    poke(0x2121, 0x20);
    set_channel(0, 0x01, 0x18, 0x7E4000, 32); // mode 1: VMDATAL, VMDATAH
    set_channel(1, 0x00, 0x22, 0x7E4100, 32); // mode 0: CGDATA
    mdmaen(0x03);
    for (size_t w = 0; w < 16; ++w) {
        EXPECT_EQ(snes->ppu->vram[0x1000 + w], tile[2 * w] | (tile[2 * w + 1] << 8)) << w;
        EXPECT_EQ(snes->ppu->cgram[0x20 + w], palette[2 * w] | (palette[2 * w + 1] << 8)) << w;
    }
    EXPECT_EQ(snes->ppu->vram[0x1010], 0);
    EXPECT_EQ(snes->ppu->vramPointer, 0x1010);
    EXPECT_EQ(snes->ppu->cgramPointer, 0x30);
}

TEST_F(DmaTest, BBusToABusReadsThePpu)
{
    for (int i = 0; i < 4; ++i)
        snes->ppu->cgram[i] = static_cast<uint16_t>(0x8000 | (0x1111 * (i + 1)));
    poke(0x2121, 0x00);
    set_channel(4, 0x80, 0x3B, 0x7E3000, 8); // CGDATAREAD into WRAM
    mdmaen(0x10);
    const std::vector<uint8_t> expected = {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44};
    EXPECT_EQ(std::vector<uint8_t>(g_ram + 0x3000, g_ram + 0x3008), expected); // bit 15 reads as 0
}

TEST_F(DmaTest, LoRomSourceBelow8000InHighBanksIsReportedOnce)
{
    snes->cart->type = 1; // LoROM layout: $80:1000 is not ROM there
    set_channel(0, 0x00, 0x80, 0x801000, 1);
    set_channel(1, 0x00, 0x80, 0x811000, 1);
    testing::internal::CaptureStderr();
    mdmaen(0x03);
    mdmaen(0x02);
    const std::string text = testing::internal::GetCapturedStderr();
    // The reads that find no ROM also reach the CPU trace's off-rails table, which prints its own line the
    // first time a tag meets a bank; the DMA's report is the only "[dma]" line.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "[dma] channel 0 armed from $80:1000, which is not ROM on this cartridge (1 bytes to $2180)\n");
    EXPECT_EQ(text.find("[dma]", 1), std::string::npos) << text;
    EXPECT_FALSE(dma_source_is_offmap(2, 0, 0x80, 0x1000)); // HiROM
    EXPECT_FALSE(dma_source_is_offmap(1, 1, 0x80, 0x1000)); // B-bus to A-bus
    EXPECT_FALSE(dma_source_is_offmap(1, 0, 0x80, 0x8000));
    EXPECT_TRUE(dma_source_is_offmap(5, 0, 0xFF, 0x7FFF));
}

// ---- HDMA, stepped by the beam ----

class HdmaTest : public DmaTest {
  protected:
    // Runs the beam to the HDMA point (hPos 1024) of line 0 of the next frame; HDMA tables start at
    // the frame wrap.
    void run_to_first_line()
    {
        snes_advance_master_cycles(snes, 1); // off the start of line 0, so the next call runs a whole frame
        snes_advance_master_cycles(snes, snes_master_clocks_until_line(snes, 0));
        snes_advance_master_cycles(snes, 1024);
        ASSERT_EQ(snes->vPos, 0);
        ASSERT_EQ(snes->hPos, 1024);
    }
    void next_line() { snes_advance_master_cycles(snes, 1364); }
};

TEST_F(HdmaTest, DirectAndIndirectTablesWithRepeat)
{
    // Channel 0, direct, mode 0 to WH0: 3 lines of $10 (one write), then 5 repeated lines $20-$24.
    fill_wram(0x5000, {0x03, 0x10, 0x85, 0x20, 0x21, 0x22, 0x23, 0x24, 0x00});
    set_channel(0, 0x00, 0x26, 0x7E5000, 0);
    // Channel 1, indirect, mode 1 to WH1/WH2: 2 lines from $5200 (one write), 2 repeated lines from $5210.
    fill_wram(0x5100, {0x02, 0x00, 0x52, 0x82, 0x10, 0x52, 0x00});
    fill_wram(0x5200, {0xA0, 0xA1});
    fill_wram(0x5210, {0xB0, 0xB1, 0xB2, 0xB3});
    set_channel(1, 0x41, 0x27, 0x7E5100, 0);
    poke(0x4317, 0x7E);
    // Channel 2: a table that ends at once writes nothing.
    fill_wram(0x5300, {0x00, 0x77});
    set_channel(2, 0x00, 0x29, 0x7E5300, 0);
    poke(0x2129, 0x5A);
    poke(0x420C, 0x07);

    struct Line {
        uint8_t wh0, wh1, wh2;
    };
    const Line expected[] = {
        {0x10, 0xA0, 0xA1}, {0x10, 0xA0, 0xA1}, {0x10, 0xB0, 0xB1}, {0x20, 0xB2, 0xB3}, {0x21, 0xB2, 0xB3},
        {0x22, 0xB2, 0xB3}, {0x23, 0xB2, 0xB3}, {0x24, 0xB2, 0xB3}, {0x24, 0xB2, 0xB3}, {0x24, 0xB2, 0xB3},
    };
    run_to_first_line();
    for (size_t line = 0; line < std::size(expected); ++line) {
        SCOPED_TRACE(line);
        const Ppu *ppu = snes->ppu;
        EXPECT_EQ(ppu->window[0], expected[line].wh0);
        EXPECT_EQ(ppu->window[1], expected[line].wh1);
        EXPECT_EQ(ppu->window[2], expected[line].wh2);
        EXPECT_EQ(ppu->window[3], 0x5A);
        next_line();
    }
    EXPECT_EQ(snes->dma->channel[0].tableDone, 1);
    EXPECT_EQ(snes->dma->channel[1].tableDone, 1);
    EXPECT_EQ(snes->dma->channel[2].tableDone, 1);
    EXPECT_EQ(peek(0x4318) | (peek(0x4319) << 8), 0x5107); // table pointer past the end byte
}

TEST_F(HdmaTest, ChannelEnabledMidFrameLoadsItsTableFirst)
{
    fill_wram(0x5000, {0x7F, 0x11, 0x00});
    set_channel(0, 0x00, 0x26, 0x7E5000, 0);
    fill_wram(0x5400, {0x01, 0xC3, 0x00});
    set_channel(3, 0x00, 0x30, 0x7E5400, 0); // CGWSEL
    poke(0x420C, 0x01);
    run_to_first_line();
    next_line();
    ASSERT_EQ(snes->vPos, 1);
    poke(0x420C, 0x09); // channel 3 joins on line 1, after that line's HDMA
    EXPECT_EQ(dma_hdma_pending_init_get(snes->dma), 0x08);
    next_line(); // line 2: the table start is loaded, nothing is written
    EXPECT_EQ(snes->ppu->cgwsel, 0x00);
    EXPECT_EQ(dma_hdma_pending_init_get(snes->dma), 0x00);
    next_line(); // line 3: the first transfer
    EXPECT_EQ(snes->ppu->cgwsel, 0xC3);
    EXPECT_EQ(snes->ppu->window[0], 0x11);

    // Dropping a channel from HDMAEN stops it and clears its pending bit.
    poke(0x420C, 0x00);
    EXPECT_EQ(snes->dma->channel[0].hdmaActive, 0);
}

TEST_F(HdmaTest, MasterEstimateCountsEachActiveChannelsUnit)
{
    EXPECT_EQ(dma_hdmaMasterEstimate(snes->dma), 0u);
    fill_wram(0x5000, {0x02, 0x66, 0x01, 0x67, 0x00});
    set_channel(0, 0x00, 0x26, 0x7E5000, 0);
    poke(0x420C, 0x01);
    EXPECT_EQ(dma_hdmaMasterEstimate(snes->dma), 4160u + 224u * (8u * 1u + 8u));
}

// ---- DMA block of the machine state ----

TEST_F(DmaTest, SaveBlockRoundTripsAndRecognisesTheOlderLayout)
{
    set_channel(5, 0xC2, 0x22, 0x7F1234, 0x0102);
    snes->dma->channel[5].tableAddress = 0xBEEF;
    snes->dma->channel[5].reserved1 = 0x99; // reserved bytes are written as 0
    snes->dma->dmaWait = 0x1C;
    snes->dma->dmaRunning = 1;

    MemorySaveLoadStream counter = memory_stream_counter();
    dma_saveload(snes->dma, &counter.base);
    EXPECT_EQ(counter.position, kDmaSaveBlockSize);

    std::vector<uint8_t> block(kDmaSaveBlockSize);
    MemorySaveLoadStream writer = memory_stream_writer(block.data(), block.size());
    dma_saveload(snes->dma, &writer.base);
    EXPECT_EQ(block[5 * 26 + 0], 0x22);
    EXPECT_EQ(block[5 * 26 + 1], 0x00);
    EXPECT_EQ(block[5 * 26 + 2], 0x34);
    EXPECT_EQ(block[5 * 26 + 16], 2); // mode
    EXPECT_EQ(block[5 * 26 + 20], 1); // fromB
    EXPECT_EQ(block[210], 0x1C);
    EXPECT_EQ(block[213], 0x00);
    EXPECT_EQ(block[214], 1);

    Dma *other = dma_init(snes);
    ASSERT_NE(other, nullptr);
    dma_reset(other);
    other->hdmaPendingInit = 0x21; // not part of the block
    MemorySaveLoadStream reader = memory_stream_reader(block.data(), block.size());
    dma_saveload(other, &reader.base);
    EXPECT_EQ(reader.position, kDmaSaveBlockSize);
    EXPECT_EQ(other->channel[5].tableAddress, 0xBEEF);
    EXPECT_EQ(other->channel[5].aBank, 0x7F);
    EXPECT_EQ(other->dmaWait, 0x1Cu);
    EXPECT_EQ(other->dmaRunning, 1);
    EXPECT_EQ(other->hdmaPendingInit, 0x21);

    // Older snapshots: 216 bytes (dmaWait at 208, dmaRunning at 212), then the PPU block.
    std::vector<uint8_t> legacy(kDmaLegacySaveBlockSize + kPpuSaveBlockSize);
    std::memcpy(legacy.data(), block.data(), 208);
    legacy[208] = 0x16;
    legacy[212] = 1;
    MemorySaveLoadStream ppu_writer = memory_stream_writer(legacy.data() + kDmaLegacySaveBlockSize, kPpuSaveBlockSize);
    snes->ppu->inidisp = 0x0C;
    ppu_saveload(snes->ppu, &ppu_writer.base);
    MemorySaveLoadStream legacy_reader = memory_stream_reader(legacy.data(), legacy.size());
    dma_saveload(other, &legacy_reader.base);
    EXPECT_EQ(legacy_reader.position, kDmaLegacySaveBlockSize);
    EXPECT_EQ(other->dmaWait, 0x16u);
    EXPECT_EQ(other->hdmaPendingInit, 0);
    EXPECT_EQ(other->channel[5].tableAddress, 0xBEEF);
    Ppu *ppu = ppu_init();
    ASSERT_NE(ppu, nullptr);
    ppu_saveload(ppu, &legacy_reader.base);
    EXPECT_FALSE(legacy_reader.failed);
    EXPECT_EQ(ppu->inidisp, 0x0C);
    ppu_free(ppu);
    dma_free(other);
}

TEST_F(DmaTest, LoadedChannelFieldsAreKeptInRange)
{
    std::vector<uint8_t> block(kDmaSaveBlockSize, 0);
    block[0 * 26 + 16] = 0xFF; // mode
    block[0 * 26 + 24] = 0xFE; // unitIndex
    block[0 * 26 + 14] = 0x80; // dmaArmed
    block[0 * 26 + 6] = 2;     // size
    block[214] = 0x80;         // dmaRunning
    MemorySaveLoadStream reader = memory_stream_reader(block.data(), block.size());
    dma_saveload(snes->dma, &reader.base);
    const DmaChannel &ch = snes->dma->channel[0];
    EXPECT_EQ(ch.mode, 7);
    EXPECT_EQ(ch.unitIndex, 2);
    EXPECT_EQ(ch.dmaArmed, 1);
    EXPECT_EQ(snes->dma->dmaRunning, 1);
    while (dma_cycle(snes->dma)) {
    }
    EXPECT_EQ(ch.dmaArmed, 0);
}

// A damaged block's dmaWait would spin the next MDMAEN for half its value: both layouts cut it to the
// most a transfer ever owes, and a one-byte transfer after the load takes a handful of steps.
TEST_F(DmaTest, LoadedDmaWaitIsCutToWhatATransferEverOwes)
{
    struct Case {
        uint32_t stored, loaded;
    } cases[] = {{0, 0}, {kDmaMaxWait, kDmaMaxWait}, {kDmaMaxWait + 1, kDmaMaxWait}, {0xFFFFFFFFu, kDmaMaxWait}};
    for (bool older : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << (older ? "older" : "current") << " layout, " << c.stored);
            std::vector<uint8_t> bytes(kDmaLegacySaveBlockSize + kPpuSaveBlockSize, 0);
            std::memcpy(bytes.data() + (older ? 208 : 210), &c.stored, 4);
            if (older) {
                MemorySaveLoadStream ppu_writer =
                    memory_stream_writer(bytes.data() + kDmaLegacySaveBlockSize, kPpuSaveBlockSize);
                ppu_saveload(snes->ppu, &ppu_writer.base);
            }
            MemorySaveLoadStream reader = memory_stream_reader(bytes.data(), bytes.size());
            dma_saveload(snes->dma, &reader.base);
            ASSERT_EQ(reader.position, older ? kDmaLegacySaveBlockSize : kDmaSaveBlockSize);
            EXPECT_EQ(snes->dma->dmaWait, c.loaded);

            set_channel(0, 0x00, 0x04, 0x7E6000, 1);
            dma_startDma(snes->dma, 0x01, 0);
            uint32_t steps = 0;
            while (steps < 100000 && dma_cycle(snes->dma))
                steps++;
            EXPECT_LE(steps, 64u);
        }
    }
}

} // namespace
