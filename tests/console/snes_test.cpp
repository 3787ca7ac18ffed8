// Machine record: the $4200-$421F registers, the WRAM port, the A-bus map, the beam's IRQ matching and
// clocks, resets, general DMA charging, the APU catch-up cap and the machine registers block.
#include "console/snes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/cpu.h"
#include "console/dma.h"
#include "console/joypad.h"
#include "console/machine_fixture.h"
#include "console/spc.h"
#include "platform/platform_saveload_stream.h"

namespace {

using machinetest::MachineTest;

class SnesTest : public MachineTest {
protected:
    // rd and wr take full 24-bit bus addresses: the bank in the top byte, then the offset.
    uint8_t rd(uint32_t address) { return snes_read(snes, address); }
    void wr(uint32_t address, uint8_t value) { snes_write(snes, address, value); }

    // Moves the beam to (line, hPos) of the next frame round without IRQs in the way.
    void beam_to(uint16_t line, uint16_t h)
    {
        snes->vPos = line;
        snes->hPos = h;
        snes->inVblank = line > 224;
    }
};

TEST_F(SnesTest, RdnmiReadsVblankFlagThenClears)
{
    beam_to(224, 1300);
    snes_advance_master_cycles(snes, 100);  // enters line 225
    ASSERT_EQ(snes->vPos, 225);
    EXPECT_EQ(snes->inNmi, 0);
    // Bit 7 is the vblank NMI flag, cleared by the read; the low bits read 0x02 both times.
    EXPECT_EQ(rd(0x004210), 0x82);
    EXPECT_EQ(rd(0x004210), 0x02);

    snes->inNmi = 1;  // the frame driver took the NMI
    // Once inNmi is set, the read through the bank $80 mirror shows bit 7 again, and a second read
    // clears it.
    EXPECT_EQ(rd(0x804210), 0x82);
    EXPECT_EQ(rd(0x804210), 0x02);
}

TEST_F(SnesTest, HIrqAdvanceStopsJustAfterTarget)
{
    wr(0x004207, 100);  // target hPos 400
    wr(0x004208, 0);
    wr(0x004200, 0x10);
    struct Case {
        uint16_t startH;
        uint64_t request;
        uint64_t consumed;
    } cases[] = {{0, 1000, 401}, {50, 1000, 351}, {400, 20, 1}, {401, 500, 500}};
    for (const Case &c : cases) {
        beam_to(3, c.startH);
        snes->inIrq = 0;
        uint64_t before = snes->masterClock;
        uint64_t consumed = snes_advance_master_cycles(snes, c.request);
        EXPECT_EQ(consumed, c.consumed) << "start " << c.startH;
        EXPECT_EQ(snes->masterClock - before, c.consumed) << "start " << c.startH;
        // An early stop leaves hPos one past the target, and $4211 shows 0x80 once, then 0 once
        // the read has cleared it.
        if (c.consumed < c.request) {
            EXPECT_EQ(snes->hPos, 401);
            EXPECT_EQ(rd(0x004211), 0x80);
            EXPECT_EQ(rd(0x004211), 0x00);
        }
    }
}

TEST_F(SnesTest, SyncStopsAtIrqAndHoldsThePointAfterIt)
{
    wr(0x004207, 10);  // target 40 on every line
    wr(0x004208, 0);
    wr(0x004200, 0x10);
    beam_to(0, 0);
    uint64_t start = snes->masterClock;
    // The sync targets 5000 clocks ahead but stops 41 clocks in, one clock past the first match at
    // hPos 40, and latches exactly one IRQ.
    uint64_t advanced = snes_sync_master_clock(snes, start + 5000);
    EXPECT_EQ(advanced, 41u);
    EXPECT_EQ(snes->masterClock, start + 41);
    EXPECT_EQ(snes->irqLatches, 1u);
}

TEST_F(SnesTest, HtimeOf341OrMoreNeverFires)
{
    // Tried with the H IRQ alone (0x10) and with H and V together (0x30). hPos runs 4 per HTIME
    // unit, so 341 × 4 = 1364 is the line length and is never reached.
    for (uint8_t nmitimen : {0x10, 0x30}) {
        wr(0x004207, 0x55);  // 341
        wr(0x004208, 0x01);
        wr(0x004209, 20);
        wr(0x004200, nmitimen);
        uint32_t latches = snes->irqLatches;
        snes_advance_master_cycles(snes, 2 * kSnesMasterClocksPerFrame);
        EXPECT_EQ(snes->irqLatches, latches) << "NMITIMEN " << (int)nmitimen;
        EXPECT_EQ(snes->inIrq, 0);
        // 0 here means no IRQ is pending.
        EXPECT_EQ(snes_master_clocks_until_irq(snes), 0u);
    }
}

TEST_F(SnesTest, VOnlyIrqFiresAtLineStartWhenEnteredMidAdvance)
{
    wr(0x004209, 10);
    wr(0x00420A, 0);
    wr(0x004200, 0x20);
    beam_to(5, 700);
    uint64_t consumed = snes_advance_master_cycles(snes, 20 * 1364);
    EXPECT_EQ(consumed, (uint64_t)(5 * 1364 - 700 + 1));
    EXPECT_EQ(snes->vPos, 10);
    EXPECT_EQ(snes->hPos, 1);
    EXPECT_EQ(snes->inIrq, 1);
    // Starting exactly at hPos 0 of the line fires at once.
    beam_to(10, 0);
    snes->inIrq = 0;
    // The match sits at the current position, so the advance stops after one clock.
    EXPECT_EQ(snes_advance_master_cycles(snes, 500), 1u);
    EXPECT_EQ(snes->inIrq, 1);
}

TEST_F(SnesTest, ClocksUntilLineAndIrq)
{
    beam_to(10, 100);
    EXPECT_EQ(snes_master_clocks_until_line(snes, 12), 2u * 1364 - 100);
    EXPECT_EQ(snes_master_clocks_until_line(snes, 10), 262u * 1364 - 100);
    EXPECT_EQ(snes_master_clocks_until_line(snes, 262), 0u);
    beam_to(12, 0);
    // At exactly hPos 0 of the line asked for, the result is 0 rather than a full frame.
    EXPECT_EQ(snes_master_clocks_until_line(snes, 12), 0u);

    wr(0x004207, 50);  // target 200
    wr(0x004208, 0);
    wr(0x004209, 20);
    wr(0x00420A, 0);
    wr(0x004200, 0x30);
    beam_to(20, 300);
    // The beam at (20, 300) has passed the match at (20, 200), so the next match is a frame later:
    // 262 × 1364 = 357368 clocks, plus 200 − 300.
    EXPECT_EQ(snes_master_clocks_until_irq(snes), 200u + 357368 - 300);
    uint64_t out = 0;
    ASSERT_TRUE(snes_next_irq_master(snes, 1000, &out));
    EXPECT_EQ(out, 1000u + (1364 - 300) + 261u * 1364 + 200);
    beam_to(18, 300);
    // Two lines short of the match line: 2 × 1364 + 200 − 300 = 2628.
    EXPECT_EQ(snes_master_clocks_until_irq(snes), 2u * 1364 + 200 - 300);
}

TEST_F(SnesTest, MultiplyAndDivide)
{
    wr(0x004202, 200);
    wr(0x004203, 100);
    // 200 × 100 = 20000, read from $4216/$4217.
    EXPECT_EQ(rd(0x004216) | rd(0x004217) << 8, 20000);

    wr(0x004204, 0x34);
    wr(0x004205, 0x12);
    // Dividing by zero gives quotient 0xFFFF and leaves the dividend 0x1234 as the remainder.
    wr(0x004206, 0);
    EXPECT_EQ(rd(0x004214) | rd(0x004215) << 8, 0xFFFF);
    EXPECT_EQ(rd(0x004216) | rd(0x004217) << 8, 0x1234);

    // Writing $4206 divides the stored dividend: 0x1234 / 0x10 = 0x123, remainder 4.
    wr(0x004206, 0x10);
    EXPECT_EQ(rd(0x004214) | rd(0x004215) << 8, 0x1234 / 0x10);
    EXPECT_EQ(rd(0x004216) | rd(0x004217) << 8, 0x1234 % 0x10);
}

TEST_F(SnesTest, WmdataPortWrapsAt1FFFF)
{
    wr(0x002181, 0xFF);
    wr(0x002182, 0xFF);
    wr(0x002183, 0x01);
    // The address is 0x1FFFF, so the first byte lands in the last byte of RAM, and the increment
    // wraps so the second lands at 0, leaving the address at 1.
    wr(0x002180, 0xA1);
    wr(0x002180, 0xB2);
    EXPECT_EQ(g_ram[0x1FFFF], 0xA1);
    EXPECT_EQ(g_ram[0x00000], 0xB2);
    EXPECT_EQ(snes->wramAddress, 1u);

    // B-bus ports 0x81 to 0x83 are the same registers as $2181 to $2183 on the A bus.
    snes_writeBBus(snes, 0x81, 0xFF);
    snes_writeBBus(snes, 0x82, 0xFF);
    snes_writeBBus(snes, 0x83, 0xFF);  // only bit 0 counts
    EXPECT_EQ(snes->wramAddress, 0x1FFFFu);
    EXPECT_EQ(rd(0x002180), 0xA1);
    EXPECT_EQ(rd(0x002180), 0xB2);
    // In this setup, $2181 and $21FF read as 0.
    EXPECT_EQ(rd(0x002181), 0x00);
    EXPECT_EQ(rd(0x0021FF), 0x00);
}

// One record per call of the write log hook; tag names the path the write took.
struct LoggedWrite {
    uint32_t index;
    uint8_t value;
    std::string tag;
};
static std::vector<LoggedWrite> s_logged;
// Copies the tag into a std::string. s_logged is static across tests, so each test clears it
// before installing the hook.
static void log_hook(uint32_t index, uint8_t value, const char *tag)
{
    s_logged.push_back({index, value, tag});
}

TEST_F(SnesTest, WorkRamWritesReachRamWithTheirPathTag)
{
    s_logged.clear();
    snes_set_wram_write_log_hook(log_hook);
    // Banks $7E and $7F map straight onto the 128 KiB of RAM; $80:1FFF reaches RAM byte 0x1FFF
    // through the system-bank mirror; the WMDATA write goes to 0x4000. Four writes give four log
    // entries, in order.
    wr(0x7E1234, 0x11);
    wr(0x7F1234, 0x22);
    wr(0x801FFF, 0x33);
    wr(0x002181, 0x00);
    wr(0x002182, 0x40);
    wr(0x002180, 0x44);
    EXPECT_EQ(g_ram[0x01234], 0x11);
    EXPECT_EQ(g_ram[0x11234], 0x22);
    EXPECT_EQ(g_ram[0x01FFF], 0x33);
    EXPECT_EQ(g_ram[0x04000], 0x44);
    ASSERT_EQ(s_logged.size(), 4u);
    EXPECT_EQ(s_logged[0].tag, "snes_write");
    EXPECT_EQ(s_logged[1].index, 0x11234u);
    EXPECT_EQ(s_logged[2].tag, "snes_write_mirror");
    EXPECT_EQ(s_logged[3].tag, "wmdata");
    EXPECT_EQ(rd(0x7E1234), 0x11);
    // $00:1234 shows the same byte through the low mirror.
    EXPECT_EQ(rd(0x001234), 0x11);
}

TEST_F(SnesTest, CartridgeSeesEveryWrite)
{
    // The LoROM SRAM window: bank $70 and its mirror $F0 reach SRAM through the cartridge.
    wr(0x700005, 0x77);
    // Bank $70 offset 5 lands at SRAM offset 5.
    EXPECT_EQ(snes->cart->sram[5], 0x77);
    EXPECT_EQ(rd(0xF00005), 0x77);
    // ROM is read through the cartridge in the system banks above $8000.
    EXPECT_EQ(rd(0x008001), machinetest::image_byte(1));
}

TEST_F(SnesTest, SyncBelowTheClockOnlySetsTheClock)
{
    snes_advance_master_cycles(snes, 5000);
    uint16_t h = snes->hPos, v = snes->vPos;
    // A target below the current clock moves masterClock back to it, leaves the beam where it was
    // and returns 0.
    EXPECT_EQ(snes_sync_master_clock(snes, 100), 0u);
    EXPECT_EQ(snes->masterClock, 100u);
    EXPECT_EQ(snes->hPos, h);
    EXPECT_EQ(snes->vPos, v);

    // With a hold of 7 the sync returns 7 and masterClock stays at 100. The hold is reset to 0
    // afterwards so later tests are not affected.
    snes_beam_hold(7);
    EXPECT_EQ(snes_sync_master_clock(snes, 100000), 7u);
    EXPECT_EQ(snes->masterClock, 100u);
    snes_beam_hold(0);
}

TEST_F(SnesTest, SoftResetKeepsWorkRamAndClockHardResetClearsRam)
{
    g_ram[0x100] = 0x5A;
    snes_advance_master_cycles(snes, 12345);
    wr(0x004204, 0x00);
    snes_reset(snes, false);
    EXPECT_EQ(g_ram[0x100], 0x5A);
    EXPECT_EQ(snes->masterClock, 12345u);
    EXPECT_EQ(snes->hPos, 0);
    EXPECT_EQ(snes->vPos, 0);
    // A soft reset keeps RAM and masterClock but resets the math unit: 0xFF × 0xFF = 0xFE01, and
    // 0xFFFF / 0xFF = 0x0101.
    EXPECT_EQ(snes->hTimer, 0x1FF);
    EXPECT_EQ(snes->multiplyResult, 0xFE01);
    EXPECT_EQ(snes->divideA, 0xFFFF);
    EXPECT_EQ(snes->divideResult, 0x0101);
    snes_reset(snes, true);
    // A hard reset clears RAM.
    EXPECT_EQ(g_ram[0x100], 0x00);
}

TEST_F(SnesTest, HvbjoyPollNudgesTheBeamButNotTheClock)
{
    beam_to(100, 1000);
    uint64_t clock = snes->masterClock;
    uint8_t first = rd(0x004212);
    // Each $4212 read moves hPos on by 64 without touching masterClock: 1000, then 1064, then
    // 1128.
    EXPECT_EQ(snes->hPos, 1064);
    EXPECT_EQ(first & 0x40, 0x40);  // past hPos 1023: hblank
    rd(0x004212);
    EXPECT_EQ(snes->hPos, 1128);
    EXPECT_EQ(snes->masterClock, clock);

    // Across the vblank edge with the auto-joypad read armed: the busy bit rises and vblank shows.
    wr(0x004200, 0x01);
    beam_to(224, 1340);
    uint8_t value = rd(0x004212);
    EXPECT_EQ(snes->vPos, 225);
    EXPECT_EQ(snes->vblankNmiFlag, 1);
    EXPECT_EQ(value & 0x80, 0x80);
    value = rd(0x004212);
    // With the auto-joypad read armed at $4200, the next read shows busy bit 0.
    EXPECT_EQ(value & 0x01, 0x01);
    EXPECT_EQ(snes->masterClock, clock);
}

// s_charges lists each charge. s_ram0_at_charge captures RAM byte 1 at charge time, which shows
// whether the charge came before the data moved. The hook advances masterClock itself.
static std::vector<uint64_t> s_charges;
static uint8_t s_ram0_at_charge;
static void charge_hook(Snes *snes, uint64_t clocks)
{
    s_charges.push_back(clocks);
    s_ram0_at_charge = g_ram[1];
    snes->masterClock += clocks;
}

TEST_F(SnesTest, GeneralDmaChargesWholeTransferBeforeItRuns)
{
    s_charges.clear();
    snes_set_master_clock_charge_hook(charge_hook);
    g_ram[1] = 0xEE;
    wr(0x004300, 0x00);  // A to B, one register, increment
    wr(0x004301, 0x80);  // WMDATA
    wr(0x004302, 0x00);
    wr(0x004303, 0x80);
    wr(0x004304, 0x00);  // source $00:8000, ROM
    wr(0x004305, 0x00);
    wr(0x004306, 0x00);  // count 0 = 65,536
    wr(0x002181, 0);
    wr(0x002182, 0);
    wr(0x002183, 0);
    wr(0x00420B, 0x01);
    ASSERT_EQ(s_charges.size(), 1u);
    // The charge is 8 clocks per byte and 8 per channel, plus 12: 8 × 65536 + 8 = 524296.
    EXPECT_EQ(s_charges[0], 12u + 524296u);
    // RAM byte 1 still held 0xEE when charged, so the charge came first; afterwards it holds the
    // ROM byte from $00:8001.
    EXPECT_EQ(s_ram0_at_charge, 0xEE);
    EXPECT_EQ(g_ram[1], machinetest::image_byte(1));

    // Two channels of 16 and 1 bytes.
    s_charges.clear();
    // Channel 0 keeps its earlier setup with a count of 16; channel 1 moves 1 byte to B address
    // $80. Starting both with 0x03 gives one combined charge.
    wr(0x004305, 16);
    wr(0x004315, 1);
    wr(0x004316, 0);
    wr(0x004311, 0x80);
    wr(0x00420B, 0x03);
    ASSERT_EQ(s_charges.size(), 1u);
    // 8 × (16 + 1) bytes plus 8 × 2 channels plus 12.
    EXPECT_EQ(s_charges[0], 12u + 8 * 17 + 8 * 2);
}

TEST_F(SnesTest, ApuPortReadsTheAudioUnitOutputPorts)
{
    // A port read first catches the audio unit up, and without a timeline that catch-up follows the
    // wall clock: a running SPC700 (the boot ROM writes $AA/$BB) could replace the planted values under a
    // loaded machine. A stopped SPC700 keeps them, so the read shows exactly the bus path.
    snes->apu->spc->stopped = 1;
    snes->apu->smpPorts[0] = 0x5A;
    snes->apu->smpPorts[1] = 0xA5;
    EXPECT_EQ(rd(0x002140), 0x5A);
    EXPECT_EQ(rd(0x802145), 0xA5);  // mirrored every four bytes up to $217F
    // B-bus 0x7C falls on port 0 of the four-byte mirror.
    EXPECT_EQ(snes_readBBus(snes, 0x7C), 0x5A);
}

TEST_F(SnesTest, CatchupCapCountsWhatItDrops)
{
    uint64_t hits0 = 0, calls0 = 0, cycles0 = 0;
    double dropped0 = 0;
    snes_catchup_dropped_stats(&hits0, &dropped0);
    snes_catchup_stats(&calls0, &cycles0);

    // 12345.5 cycles requested: the cap runs 10000, drops 2345.5 and counts one hit. The stats are
    // cumulative, so the test checks differences from the values read before.
    snes->apuCatchupCycles = 12345.5;
    double left = snes_catchupApu(snes);
    EXPECT_EQ(left, 0.0);
    uint64_t hits = 0, calls = 0, cycles = 0;
    double dropped = 0;
    snes_catchup_dropped_stats(&hits, &dropped);
    snes_catchup_stats(&calls, &cycles);
    EXPECT_EQ(hits - hits0, 1u);
    EXPECT_DOUBLE_EQ(dropped - dropped0, 2345.5);
    EXPECT_EQ(cycles - cycles0, 10000u);
    EXPECT_EQ(calls - calls0, 1u);

    snes->apuCatchupCycles = 2.75;
    // Below the cap nothing is dropped; 0.75 is returned as the remainder and no drop hit is
    // added.
    EXPECT_DOUBLE_EQ(snes_catchupApu(snes), 0.75);
    snes_catchup_dropped_stats(&hits, &dropped);
    EXPECT_EQ(hits - hits0, 1u);
}

TEST_F(SnesTest, RegistersBlockHasItsByteLayoutAndRoundTrips)
{
    // Distinct byte patterns show each field's offset in the block; values are little-endian, with
    // the double at offset 8.
    snes->hPos = 0x0102;
    snes->vPos = 0x0103;
    snes->apuCatchupCycles = 1.5;
    snes->hTimer = 0x0155;
    snes->irqLatches = 0x11223344;
    snes->lastMissedLine = 0x0ABC;
    snes->beamLagAtNmi = 0x0102030405060708ull;
    snes->autoJoyTimer = 0x1234;
    snes->multiplyA = 0x99;
    snes->divideResult = 0xBEEF;

    uint8_t block[kSnesRegistersBlockSize];
    MemorySaveLoadStream writer = memory_stream_writer(block, sizeof(block));
    snes_registers_saveload(snes, &writer.base);
    ASSERT_FALSE(RtlStateStreamFailed(&writer.base));
    ASSERT_EQ(writer.position, kSnesRegistersBlockSize);
    double apu;
    std::memcpy(&apu, block + 8, 8);
    EXPECT_EQ(block[0] | block[1] << 8, 0x0102);
    EXPECT_EQ(apu, 1.5);
    EXPECT_EQ(block[20] | block[21] << 8, 0x0155);
    EXPECT_EQ(block[28], 0x44);
    EXPECT_EQ(block[36] | block[37] << 8, 0x0ABC);
    EXPECT_EQ(block[72], 0x08);
    EXPECT_EQ(block[84] | block[85] << 8, 0x1234);
    EXPECT_EQ(block[87], 0x99);
    EXPECT_EQ(block[92] | block[93] << 8, 0xBEEF);
    // The offsets listed here must stay zero.
    for (int reserved : {4, 5, 6, 7, 19, 26, 27, 39, 62, 63, 68, 69, 70, 71, 83, 94, 95})
        EXPECT_EQ(block[reserved], 0) << reserved;

    Snes *other = snes_init(g_ram);
    ASSERT_NE(other, nullptr);
    MemorySaveLoadStream reader = memory_stream_reader(block, sizeof(block));
    snes_registers_saveload(other, &reader.base);
    // Compares kSnesRegistersBlockSize bytes of Snes from hPos onward, so the block matches the
    // fields' in-memory layout from hPos.
    EXPECT_EQ(std::memcmp(&other->hPos, &snes->hPos, kSnesRegistersBlockSize), 0);
    snes_free(other);
}

// The whole machine state block: its length is the sum of its parts and a save, load, save sequence
// reproduces the bytes exactly.
TEST_F(SnesTest, MachineStateBlockRoundTripsByteExactly)
{
    snes_saveload_set_version(0);
    // Setting 0 selects the current version, 10.
    EXPECT_EQ(snes_saveload_get_version(), 10u);
    snes_advance_master_cycles(snes, 100000);
    wr(0x7E0042, 0x42);
    joypad_set_pad(3, 0x0ABC);
    snes->cpu->a = 0x1234;
    snes->cpu->e = 1;

    MemorySaveLoadStream counter = memory_stream_counter();
    snes_saveload(snes, &counter.base);
    // The block length is the sum of the sizes of its parts.
    uint64_t expected = 24 + 65576 + 33664 + 15 + 222 + 66664 + 8192 + 96 + 131072 + 4 + 7 + 58 + 1;
    EXPECT_EQ(counter.position, expected);
    // The counting pass leaves cpu->e at 0. The CPU part comes first and holds e at byte 22, so e
    // is set back to 1 before each save to keep the passes comparable.
    EXPECT_EQ(snes->cpu->e, 0);

    snes->cpu->e = 1;
    std::vector<uint8_t> first(counter.position);
    MemorySaveLoadStream writer = memory_stream_writer(first.data(), first.size());
    snes_saveload(snes, &writer.base);
    ASSERT_FALSE(RtlStateStreamFailed(&writer.base));
    EXPECT_EQ(first[22], 1);  // the saved bytes hold e as it was before the pass

    Snes *other = snes_init(g_ram);
    ASSERT_NE(other, nullptr);
    // The reader gets the same cartridge and a hard reset, so the load starts from a fresh
    // machine.
    ASSERT_TRUE(cart_load(other->cart, snes->cart->type, snes->cart->rom, snes->cart->romSize, snes->cart->sramSize));
    snes_reset(other, true);
    MemorySaveLoadStream reader = memory_stream_reader(first.data(), first.size());
    snes_saveload(other, &reader.base);
    ASSERT_FALSE(RtlStateStreamFailed(&reader.base));
    // Every saved byte must be consumed.
    EXPECT_EQ(RtlStateBytesRemaining(&reader.base), 0);
    // e is set to 1 as before the first save, so the second save can match byte for byte.
    other->cpu->e = 1;
    std::vector<uint8_t> second(first.size());
    MemorySaveLoadStream writer2 = memory_stream_writer(second.data(), second.size());
    snes_saveload(other, &writer2.base);
    EXPECT_EQ(first, second);
    EXPECT_EQ(other->cpu->a, 0x1234);
    EXPECT_EQ(joypad_get_pad(3), 0x0ABC);
    snes_free(other);
}

TEST_F(SnesTest, OlderBlockVersionsClearWhatTheyLack)
{
    snes_saveload_set_version(6);
    MemorySaveLoadStream counter = memory_stream_counter();
    snes_saveload(snes, &counter.base);
    std::vector<uint8_t> bytes(counter.position);
    MemorySaveLoadStream writer = memory_stream_writer(bytes.data(), bytes.size());
    snes_saveload(snes, &writer.base);

    // These fields are absent from version 6, so loading that block must clear them, while pad 5
    // keeps its value.
    snes->port1Latch = 0x123;
    snes->padStrobe = 1;
    snes->vblankNmiFlag = 1;
    joypad_set_pad(5, 0x0F0F);
    MemorySaveLoadStream reader = memory_stream_reader(bytes.data(), bytes.size());
    snes_saveload(snes, &reader.base);
    EXPECT_FALSE(RtlStateStreamFailed(&reader.base));
    EXPECT_EQ(snes->port1Latch, 0);
    EXPECT_EQ(snes->padStrobe, 0);
    EXPECT_EQ(snes->vblankNmiFlag, 0);
    EXPECT_EQ(joypad_get_pad(5), 0x0F0F);

    // Version 5 has no registers block at all: the beam keeps its place.
    snes_saveload_set_version(5);
    MemorySaveLoadStream counter5 = memory_stream_counter();
    snes_saveload(snes, &counter5.base);
    // The only size difference between versions 6 and 5 is the registers block.
    EXPECT_EQ(counter.position - counter5.position, kSnesRegistersBlockSize);
    // Restored so later tests save at the current version.
    snes_saveload_set_version(10);
}

// Blocks before version 8 could carry the older 216-byte DMA layout (dmaWait at 208), read by a loader
// of its own: a damaged dmaWait there is cut like in the current layout, so the next transfer is short.
TEST_F(SnesTest, OlderDmaLayoutInTheMachineBlockIsBroughtIntoRange)
{
    // Offset of the DMA part: the sizes of the three parts before it plus 15.
    constexpr size_t kDmaAt = 24 + 65576 + 33664 + 15;
    snes_saveload_set_version(5);
    MemorySaveLoadStream counter = memory_stream_counter();
    snes_saveload(snes, &counter.base);
    std::vector<uint8_t> current(counter.position);
    MemorySaveLoadStream writer = memory_stream_writer(current.data(), current.size());
    snes_saveload(snes, &writer.base);
    ASSERT_FALSE(RtlStateStreamFailed(&writer.base));

    // The older layout is built by keeping the current bytes up to dmaWait at 208, appending 8
    // bytes with dmaWait at 0xFFFFFFFF, then the bytes after the current DMA block. The "PPU0"
    // check confirms the splice lines up.
    std::vector<uint8_t> older(current.begin(), current.begin() + kDmaAt + 208);
    const uint8_t dma_tail[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};  // dmaWait, then not running
    older.insert(older.end(), dma_tail, dma_tail + 8);
    older.insert(older.end(), current.begin() + kDmaAt + kDmaSaveBlockSize, current.end());
    ASSERT_EQ(std::memcmp(older.data() + kDmaAt + kDmaLegacySaveBlockSize, "PPU0", 4), 0);

    MemorySaveLoadStream reader = memory_stream_reader(older.data(), older.size());
    snes_saveload(snes, &reader.base);
    // The version is reset before the asserts, so a failed ASSERT cannot leave version 5 set for
    // later tests.
    snes_saveload_set_version(10);
    ASSERT_FALSE(RtlStateStreamFailed(&reader.base));
    EXPECT_EQ(RtlStateBytesRemaining(&reader.base), 0);
    // The oversized dmaWait is cut to kDmaMaxWait.
    EXPECT_EQ(snes->dma->dmaWait, kDmaMaxWait);

    snes->dma->channel[0].mode = 0;
    snes->dma->channel[0].size = 1;
    dma_startDma(snes->dma, 0x01, 0);
    uint32_t steps = 0;
    // The 100000-step cap keeps a transfer that never ends from hanging the test; a one-byte
    // transfer must finish within 64 cycles.
    while (steps < 100000 && dma_cycle(snes->dma))
        steps++;
    EXPECT_LE(steps, 64u);
}

TEST(CpuRecord, ResetFlagsAndSaveBlock)
{
    // A plain test of the CPU record, without the machine fixture.
    Cpu *cpu = cpu_init();
    ASSERT_NE(cpu, nullptr);
    cpu_reset(cpu);
    EXPECT_EQ(cpu->sp, 0x0100);
    EXPECT_EQ(cpu_getFlags(cpu), 0x34);
    EXPECT_EQ(cpu->e, 1);

    cpu->e = 0;
    cpu->x = 0x1234;
    cpu_setFlags(cpu, 0xC3);
    EXPECT_EQ(cpu_getFlags(cpu), 0xC3);
    EXPECT_EQ(cpu->x, 0x1234);
    cpu_setFlags(cpu, 0x10);
    // In native mode, setting flag 0x10 cuts x to its low byte: 0x1234 becomes 0x34.
    EXPECT_EQ(cpu->x, 0x34);
    cpu->e = 1;
    cpu->sp = 0x0345;
    cpu_setFlags(cpu, 0x00);
    // In emulation mode, setFlags keeps the stack in page 1 (0x0345 becomes 0x0145) and forces
    // bits 0x30 on.
    EXPECT_EQ(cpu->sp, 0x0145);
    EXPECT_EQ(cpu_getFlags(cpu), 0x30);

    cpu->pc = 0xBEEF;
    cpu->pb = 0x7E;
    // The 24-byte CPU block: pc little-endian at bytes 8 and 9, pb at 12, e at 22.
    uint8_t block[24];
    MemorySaveLoadStream writer = memory_stream_writer(block, sizeof(block));
    cpu_saveload(cpu, &writer.base);
    EXPECT_EQ(block[8], 0xEF);
    EXPECT_EQ(block[9], 0xBE);
    EXPECT_EQ(block[12], 0x7E);
    EXPECT_EQ(block[22], 1);
    Cpu copy{};
    MemorySaveLoadStream reader = memory_stream_reader(block, sizeof(block));
    cpu_saveload(&copy, &reader.base);
    // Loading into a zeroed Cpu must reproduce the whole record byte for byte.
    EXPECT_EQ(std::memcmp(&copy, cpu, sizeof(Cpu)), 0);
    cpu_free(cpu);
}

}  // namespace
