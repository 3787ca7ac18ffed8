// SuperFX (GSU) core through a synthetic SuperFX cartridge (cart_load, cart_read, cart_write, the
// coprocessor sync): hand-assembled GSU programs in its ROM, the S-CPU window, the pipeline, cache and
// RAM buffer, arithmetic edge cases, the plotter's planar output checked against an address and bit-plane
// computation written here, clocking and the job log, the save block, boards without RAM, and the DMA
// rule the GSU demos lean on (HDMA ends a general DMA of its own channel).
#include "chips/superfx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chips/gsu_board.h"
#include "console/cart.h"
#include "console/dma.h"
#include "console/machine_fixture.h"
#include "console/snes.h"
#include "platform/platform_saveload_stream.h"

namespace {

using gsutest::Bytes;
using gsutest::GsuAsm;
using gsutest::GsuBoard;

// ---------------------------------------------------------------------------------------------------
// Pipeline, cache and RAM buffer

TEST_F(GsuBoard, FirstStepAfterLaunchRunsThePipelineNopAndFetchesR15)
{
    GsuAsm a(0x8000);
    a.ibt(3, 0x21).stop().nop();
    run_program(a);
    const SuperFxTraceEntry &first = gsu()->trace[1];
    const SuperFxTraceEntry &second = gsu()->trace[2];
    EXPECT_EQ(first.opcode, 0x01) << "the NOP left in the pipeline";
    EXPECT_EQ(first.r15, 0x8000) << "fetched while it executes";
    EXPECT_EQ(second.opcode, 0xA3) << "the opcode at X runs on the second step";
    EXPECT_EQ(second.r15, 0x8001);
    EXPECT_EQ(gsu()->instruction_count, 3u); // NOP, IBT, STOP
    EXPECT_EQ(superfx_reg(gsu(), 3), 0x21);
    EXPECT_EQ(gsu()->pipeline, 0x01) << "STOP leaves a NOP for the next launch";
}

TEST_F(GsuBoard, BranchAtTheEndOfACacheLineTakesItsDisplacementFromTheCache)
{
    // Three cache lines at $0000 (CBR 0): NOPs, then BRA at byte 15 of line 0 with its displacement in
    // line 1. The S-CPU injects the lines with displacement $0F (to $0020: R3 = 2); the ROM under them
    // holds displacement $00 (to $0011: R3 = 1). The target tells which byte the GSU used.
    GsuAsm prog(0x0000);
    for (int k = 0; k < 15; k++)
        prog.nop();
    prog.bra(0x0F).nop().ibt(3, 1).stop().nop();
    while (prog.code.size() < 32)
        prog.nop();
    prog.ibt(3, 2).stop().nop();
    while (prog.code.size() < 48)
        prog.nop();
    GsuAsm in_rom = prog;
    in_rom.code[16] = 0x00;
    place(in_rom);
    load();
    for (size_t k = 0; k < 48; k++)
        io_write((uint16_t)(0x3100 + k), prog.code[k]);
    EXPECT_EQ(gsu()->cache_valid[0] + gsu()->cache_valid[1] + gsu()->cache_valid[2], 3);
    launch(0x0000);
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(superfx_reg(gsu(), 3), 2) << "the displacement came from the ROM, not the cache line";
    EXPECT_EQ(io_read(0x3110), 0x0F);
}

TEST_F(GsuBoard, StoresGoThroughTheRamBuffer)
{
    GsuAsm a(0x8000);
    a.iwt(0, 0xABCD).iwt(1, 0x1235).stw(1);       // STW at an odd address: high byte at X XOR 1
    a.iwt(2, 0x2000).stb(2);                      // STB: the low byte only
    a.iwt(4, 0x3000).to(5).ldw(4);                // LDW (R4) into R5: the RAM address latch becomes $3000
    a.from(0).sbk();                              // SBK: R0 to the latched address
    a.stop().nop();
    place(a);
    load();
    set_ram(0x2001, 0x55);
    set_ram(0x1236, 0x66);
    launch(0x8000);
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(ram(0x1235), 0xCD);
    EXPECT_EQ(ram(0x1234), 0xAB);
    EXPECT_EQ(ram(0x1236), 0x66);
    EXPECT_EQ(ram(0x2000), 0xCD);
    EXPECT_EQ(ram(0x2001), 0x55);
    EXPECT_EQ(ram(0x3000), 0xCD);
    EXPECT_EQ(ram(0x3001), 0xAB);
    EXPECT_EQ(gsu()->ramaddr, 0x3000);
}

// ---------------------------------------------------------------------------------------------------
// Arithmetic

TEST_F(GsuBoard, MergeOfR7High8000SetsEveryFlag)
{
    GsuAsm a(0x8000);
    a.iwt(7, 0x8000).iwt(8, 0x0000).merge().stop().nop();
    run_program(a);
    EXPECT_EQ(superfx_reg(gsu(), 0), 0x8000);
    EXPECT_EQ(gsu()->sfr & (kSfrS | kSfrOv | kSfrCy | kSfrZ), kSfrS | kSfrOv | kSfrCy | kSfrZ)
        << "Z is set because (r AND $F0F0) is not 0";
}

TEST_F(GsuBoard, ShiftsAndAddition)
{
    struct Case {
        const char *name;
        bool div2;
        uint16_t input;
        uint16_t result;
        bool carry;
    } cases[] = {
        {"ASR -1", false, 0xFFFF, 0xFFFF, true},
        {"DIV2 -1 rounds to 0", true, 0xFFFF, 0x0000, true},
        {"DIV2 -2", true, 0xFFFE, 0xFFFF, false},
        {"ASR $8002", false, 0x8002, 0xC001, false},
        {"ASR 5", false, 0x0005, 0x0002, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GsuAsm a(0x8000);
        a.iwt(1, c.input).from(1);
        if (c.div2)
            a.div2();
        else
            a.asr();
        a.stop().nop();
        rom.assign(0x10000, 0x01);
        cart_free(cart);
        cart = nullptr;
        run_program(a);
        EXPECT_EQ(superfx_reg(gsu(), 0), c.result);
        EXPECT_EQ((gsu()->sfr & kSfrCy) != 0, c.carry);
    }
}

TEST_F(GsuBoard, AddSubAndWithToFromSelectRegisters)
{
    GsuAsm a(0x8000);
    a.iwt(1, 0x7FFF).iwt(2, 0x0001);
    a.from(1).to(3).add(2);  // R3 = $8000: signed overflow, no carry
    a.with(3).sub(3);        // R3 = 0 (WITH sets source and destination)
    a.iwt(4, 0x0000).from(4).to(6).sub(1); // R6 = 0 - R1 = $8001 (borrow: CY clear)
    a.move(9, 6);            // R9 = R6
    a.stop().nop();
    run_program(a);
    EXPECT_EQ(superfx_reg(gsu(), 3), 0x0000);
    EXPECT_EQ(superfx_reg(gsu(), 6), 0x8001);
    EXPECT_EQ(superfx_reg(gsu(), 9), 0x8001);
    EXPECT_EQ(gsu()->sfr & kSfrCy, 0) << "0 - $7FFF borrows";
    EXPECT_EQ(gsu()->sreg, 0);
    EXPECT_EQ(gsu()->dreg, 0);
}

// ---------------------------------------------------------------------------------------------------
// Stop, IRQ and the S-CPU window

TEST_F(GsuBoard, StopRaisesTheIrqUnlessMaskedAndReadingSfrHighAcknowledges)
{
    GsuAsm a(0x8000);
    a.stop().nop();
    run_program(a);
    EXPECT_EQ(gsu()->irq_pending, 1);
    EXPECT_EQ(io_read(0x3031) & 0x80, 0x80) << "the read returns bit 15 as it stood";
    EXPECT_EQ(gsu()->irq_pending, 0);
    EXPECT_EQ(io_read(0x3031) & 0x80, 0);

    io_write(0x3037, 0x80); // CFGR: IRQ masked
    launch(0x8000);
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(gsu()->irq_pending, 0);
    EXPECT_EQ(gsu()->sfr & 0x8000, 0);
}

TEST_F(GsuBoard, RegisterWindowReadsAndWrites)
{
    load();
    io_write(0x3004, 0x34);
    io_write(0x3005, 0x12);
    EXPECT_EQ(superfx_reg(gsu(), 2), 0x1234);
    EXPECT_EQ(io_read(0x3004), 0x34);
    EXPECT_EQ(io_read(0x3005), 0x12);
    io_write(0x301C, 0x00); // R14: the ROM buffer starts loading
    EXPECT_NE(gsu()->sfr & 0x0040, 0);
    struct Reg {
        uint16_t address;
        uint8_t written;
        uint8_t read_back;
    } regs[] = {
        {0x3034, 0xFF, 0x7F}, // PBR
        {0x3037, 0xFF, 0x00}, // CFGR reads 0
        {0x3039, 0xFF, 0x00}, // CLSR reads 0
        {0x303A, 0xFF, 0x00}, // SCMR reads 0
        {0x3033, 0xFF, 0x00}, // BRAMR reads 0
        {0x303B, 0x00, 0x04}, // VCR
        {0x3040, 0x12, 0x00}, // unmapped
    };
    for (const Reg &r : regs) {
        io_write(r.address, r.written);
        EXPECT_EQ(io_read(r.address), r.read_back) << std::hex << r.address;
    }
    EXPECT_EQ(gsu()->pbr, 0x7F);
    EXPECT_EQ(gsu()->cfgr, 0xA0);
    EXPECT_EQ(gsu()->clsr, 1);
    EXPECT_EQ(gsu()->scmr, 0x3F);
    EXPECT_EQ(gsu()->bramr, 1);
}

TEST_F(GsuBoard, ClearingGoInvalidatesTheCacheAndClearsCbr)
{
    GsuAsm a(0x8000);
    a.cache().bra(-2).nop(); // CBR = $8000, then spin
    place(a);
    load();
    launch(0x8000);
    sync_to(20000);
    ASSERT_TRUE(superfx_is_running(gsu()));
    EXPECT_EQ(io_read(0x303E), 0x00);
    EXPECT_EQ(io_read(0x303F), 0x80);
    EXPECT_EQ(gsu()->cache_valid[0], 1);
    io_write(0x3030, 0x00);
    EXPECT_FALSE(superfx_is_running(gsu()));
    EXPECT_EQ(gsu()->cbr, 0);
    for (uint8_t v : gsu()->cache_valid)
        EXPECT_EQ(v, 0);
}

TEST_F(GsuBoard, TheSCpuSeesTheBusPatternAndOpenBusWhileTheGsuOwnsRomAndRam)
{
    GsuAsm a(0x8000);
    a.bra(-2).nop();
    place(a);
    rom[0x4000] = 0xAA;
    load();
    set_ram(0x0010, 0x77);
    io_write(0x303A, 0x18); // SCMR: ROM and RAM to the GSU
    static const uint8_t kPattern[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};
    EXPECT_EQ(cart_read(cart, 0x00, 0xC000), 0xAA) << "idle: the ROM";
    launch(0x8000);
    for (uint16_t k = 0; k < 16; k++)
        EXPECT_EQ(cart_read(cart, 0x00, (uint16_t)(0xFFE0 + k)), kPattern[k]) << k;
    EXPECT_EQ(cart_read(cart, 0x40, 0x4000), kPattern[0]);
    EXPECT_EQ(cart_getRomPtr(cart, 0x00, 0xC000), nullptr) << "no host pointer while the GSU owns the ROM";
    EXPECT_EQ(ram(0x0010), 0x00) << "RAM reads see the open bus";
    EXPECT_EQ(cart_read(cart, 0x00, 0x6010), 0x00);
    io_write(0x303A, 0x00); // RAM and ROM back to the S-CPU while the GSU keeps running
    EXPECT_EQ(ram(0x0010), 0x77);
    EXPECT_EQ(cart_read(cart, 0x00, 0xC000), 0xAA);
    const uint8_t *p = cart_getRomPtr(cart, 0x80, 0xC000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 0xAA);
    EXPECT_EQ(cart_getRomPtr(cart, 0x70, 0x0000), nullptr) << "cartridge RAM has no ROM pointer";
    EXPECT_EQ(cart_getRomPtr(cart, 0x00, 0x6000), nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Plotter

TEST_F(GsuBoard, TransparentColourZeroOnlyMovesR1)
{
    GsuAsm a(0x8000);
    a.iwt(0, 0x0000).color();                      // COLR 0, POR 0: transparent
    a.iwt(1, 10).iwt(2, 5).plot().rpix().stop().nop();
    place(a);
    load();
    for (uint32_t k = 0; k < 0x2000; k++)
        set_ram(k, (uint8_t)(k * 7));
    launch(0x8000);
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(superfx_reg(gsu(), 1), 11);
    for (uint32_t k = 0; k < 0x2000; k++)
        ASSERT_EQ(ram(k), (uint8_t)(k * 7)) << k;
    EXPECT_EQ(gsu()->primary.pending, 0);
}

TEST_F(GsuBoard, PlottedRowLandsAsPlanarBytes)
{
    struct Case {
        const char *name;
        uint8_t scmr; // colour depth and height bits
        uint8_t por;
        uint32_t planes, height_mode;
        uint8_t x0, y;
    } cases[] = {
        {"2bpp, 128 lines", 0x00, 0x01, 2, 0, 16, 9},
        {"4bpp, 160 lines", 0x05, 0x01, 4, 1, 40, 130},
        {"4bpp (mode 2), 192 lines", 0x22, 0x01, 4, 2, 200, 190},
        {"8bpp, 128 lines", 0x03, 0x01, 8, 0, 8, 3},
        {"4bpp, OBJ layout", 0x01, 0x11, 4, 0, 136, 137},
        {"2bpp, height mode 3", 0x24, 0x01, 2, 3, 128, 20},
    };
    const uint8_t scbr = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Eight pixels x0..x0+7 on line y with colours 1..8 (masked to the depth), then RPIX to flush.
        GsuAsm a(0x8000);
        a.iwt(0, c.por).cmode();
        a.iwt(1, c.x0).iwt(2, c.y).iwt(3, 1).iwt(12, 8);
        a.move(13, 15); // R13 = the address after the MOVE: the loop's start
        a.from(3).color().plot().inc(3).loop().nop();
        a.rpix().stop().nop();
        rom.assign(0x10000, 0x01);
        cart_free(cart);
        cart = nullptr;
        place(a);
        load();
        io_write(0x3038, scbr);
        io_write(0x303A, c.scmr);
        launch(0x8000);
        ASSERT_TRUE(run_to_stop());

        uint32_t base = gsutest::expected_row_address(scbr, c.planes, c.height_mode, (c.por & 0x10) != 0, c.x0, c.y);
        const uint8_t depth_mask = (uint8_t)((1u << c.planes) - 1);
        for (uint32_t p = 0; p < c.planes; p++) {
            uint8_t expected = 0;
            for (uint32_t k = 0; k < 8; k++) {
                uint8_t colour = (uint8_t)((k + 1) & depth_mask);
                if ((colour >> p) & 1)
                    expected |= (uint8_t)(0x80 >> k); // leftmost pixel in bit 7
            }
            uint32_t at = base + (p & 1) + (p / 2) * 16;
            EXPECT_EQ(ram(at), expected) << "plane " << p << " at $" << std::hex << at;
        }
        EXPECT_EQ(superfx_reg(gsu(), 1), c.x0 + 8);
        EXPECT_EQ(superfx_reg(gsu(), 0), 0) << "RPIX reads the pixel after the row";
    }
}

// ---------------------------------------------------------------------------------------------------
// Clocking and the job log

TEST_F(GsuBoard, StepsRunWhileTheBudgetIsAboveFiveAndCostByClockSpeed)
{
    GsuAsm a(0x8000);
    for (int k = 0; k < 10; k++)
        a.nop();
    a.stop().nop();
    place(a);
    load();
    sync_to(996); // idle steps drain the budget to exactly 0
    launch(0x8000);
    sync_to(clock + 5);
    EXPECT_EQ(gsu()->instruction_count, 0u) << "a budget of 5 runs nothing";
    sync_to(clock + 1);
    EXPECT_EQ(gsu()->instruction_count, 1u);
    ASSERT_TRUE(run_to_stop());

    // Twelve steps, each one ROM fetch: 6 master clocks a fetch with CLSR clear, 5 with it set.
    SuperFxJobLogEntry log[4];
    ASSERT_EQ(superfx_job_log(log, 4), 1u);
    EXPECT_EQ(log[0].launch_clock, 996u);
    EXPECT_EQ(log[0].end_clock - log[0].launch_clock, 72u);
    EXPECT_EQ(log[0].pc24, 0x008000u);

    io_write(0x3039, 1);
    uint64_t start = (clock + 5) / 6 * 6 + 600; // a whole number of idle steps: no budget left over
    sync_to(start);
    launch(0x8000);
    ASSERT_TRUE(run_to_stop());
    ASSERT_EQ(superfx_job_log(log, 4), 2u);
    EXPECT_EQ(log[1].launch_clock, start);
    EXPECT_EQ(log[1].end_clock - log[1].launch_clock, 60u);
    ASSERT_EQ(superfx_job_log(log, 1), 1u);
    EXPECT_EQ(log[0].launch_clock, start) << "capacity 1 returns the newest job";
}

TEST_F(GsuBoard, OneSyncRunsAtMostTwoMillionStepsAndTimeBackwardsDropsTheBudget)
{
    GsuAsm a(0x8000);
    a.bra(-2).nop();
    place(a);
    load();
    launch(0x8000);
    sync_to(1000000000);
    EXPECT_EQ(gsu()->instruction_count, 2000000u);
    EXPECT_GT(gsu()->clock_credit, 5);
    SuperFxJobLogEntry log[1];
    ASSERT_EQ(superfx_job_log(log, 1), 1u);
    EXPECT_EQ(log[0].end_clock, 0u) << "still running";
    sync_to(1000);
    EXPECT_EQ(gsu()->clock_credit, 0);
    EXPECT_EQ(gsu()->master_clock, 1000u);
    EXPECT_EQ(gsu()->instruction_count, 2000000u);
}

TEST_F(GsuBoard, JobLogKeepsTheNewest4096Jobs)
{
    GsuAsm a(0x8000);
    a.stop().nop();
    place(a);
    load();
    for (int k = 0; k < 4100; k++) {
        sync_to(clock + 600);
        launch(0x8000);
        ASSERT_TRUE(run_to_stop());
    }
    std::vector<SuperFxJobLogEntry> log(5000);
    ASSERT_EQ(superfx_job_log(log.data(), 5000), 4096u);
    for (size_t k = 1; k < 4096; k++)
        ASSERT_LT(log[k - 1].launch_clock, log[k].launch_clock) << "oldest first";
    EXPECT_EQ(superfx_job_log(nullptr, 10), 0u);
    superfx_job_log_reset();
    EXPECT_EQ(superfx_job_log(log.data(), 10), 0u);
}

// ---------------------------------------------------------------------------------------------------
// Save block

Bytes save_block(SuperFx *chip)
{
    MemorySaveLoadStream counter = memory_stream_counter();
    superfx_saveload(chip, &counter.base);
    Bytes block(counter.position);
    MemorySaveLoadStream writer = memory_stream_writer(block.data(), block.size());
    superfx_saveload(chip, &writer.base);
    EXPECT_FALSE(writer.failed);
    return block;
}

bool load_block(SuperFx *chip, const Bytes &block)
{
    MemorySaveLoadStream reader = memory_stream_reader(block.data(), block.size());
    superfx_saveload(chip, &reader.base);
    return !reader.failed;
}

// A job in mid-flight: a plotting loop with pixels pending in the caches and RAM stores queued.
GsuAsm busy_job()
{
    GsuAsm a(0x8000);
    a.iwt(0, 0x0001).cmode().iwt(1, 0).iwt(2, 0).iwt(3, 0x0100).iwt(12, 0x0800).move(13, 15);
    a.from(3).color().plot().from(3).stw(1).inc(3).loop().nop();
    a.stop().nop();
    return a;
}

TEST_F(GsuBoard, SaveLoadSaveIsIdenticalAndTheCopyRunsOnAlike)
{
    GsuAsm job = busy_job();
    place(job);
    load();
    io_write(0x303A, 0x01);
    launch(0x8000);
    sync_to(30011);
    ASSERT_TRUE(superfx_is_running(gsu()));
    Bytes first = save_block(gsu());
    ASSERT_EQ(first.size(), (size_t)kSuperFxSaveBlockSize);

    SuperFx *copy = superfx_create(cart->rom, cart->romSize, cart->sram, cart->sramSize);
    Bytes ram_before(cart->sram, cart->sram + cart->sramSize);
    ASSERT_TRUE(load_block(copy, first));
    EXPECT_EQ(save_block(copy), first);
    EXPECT_EQ(copy->hook_position, (uint32_t)(gsu()->pbr << 16 | (uint16_t)(gsu()->r[15].value - 1)));

    // Run the original on; then rewind RAM and run the copy from the same point: same RAM, registers.
    ASSERT_TRUE(run_to_stop());
    Bytes ram_after(cart->sram, cart->sram + cart->sramSize);
    Bytes regs_after = save_block(gsu());
    std::memcpy(cart->sram, ram_before.data(), ram_before.size());
    uint64_t t = clock - 10000;
    while (superfx_is_running(copy) && t < clock + 50000000) {
        t += 10000;
        superfx_sync(copy, t);
    }
    EXPECT_EQ(Bytes(cart->sram, cart->sram + cart->sramSize), ram_after);
    Bytes copy_after = save_block(copy);
    for (size_t k = 0; k < 672; k++) // the clock fields differ: the two were synced differently
        ASSERT_EQ(copy_after[k], regs_after[k]) << "byte " << k;
    superfx_destroy(copy);
}

TEST_F(GsuBoard, HostileSaveBlockIsKeptInRangeAndAShortOneChangesNothing)
{
    GsuAsm job = busy_job();
    place(job);
    load();
    Bytes block = save_block(gsu());
    block[84] = 0xF7; // SREG
    block[85] = 0xFF; // DREG
    block[648] = 0x00, block[649] = 0x40, block[650] = 0xFF; // primary cache: block $4000, all pending
    block[660] = 0xFF, block[661] = 0xFF, block[662] = 0x0F; // secondary: no block, yet pending
    block[88] = 0xFF, block[89] = 0xFF, block[90] = 0xFF, block[91] = 0xFF; // ROM buffer countdown
    block[64] |= kSfrGo;
    ASSERT_TRUE(load_block(gsu(), block));
    EXPECT_LT(gsu()->sreg, 16);
    EXPECT_LT(gsu()->dreg, 16);
    EXPECT_EQ(gsu()->primary.block, 0xFFFF);
    EXPECT_EQ(gsu()->primary.pending, 0);
    EXPECT_EQ(gsu()->secondary.pending, 0);
    EXPECT_LE(gsu()->romcl, 6u);
    sync_to(clock + 200000); // runs on from the loaded state without touching memory it should not
    Bytes good = save_block(gsu());
    Bytes shortened(good.begin(), good.begin() + 100);
    Bytes before = save_block(gsu());
    EXPECT_FALSE(load_block(gsu(), shortened));
    EXPECT_EQ(save_block(gsu()), before);
}

// ---------------------------------------------------------------------------------------------------
// Boards without RAM or ROM

TEST_F(GsuBoard, BoardWithoutRamReadsZeroAndDropsWrites)
{
    GsuAsm a(0x8000);
    a.iwt(0, 0x1234).iwt(1, 0x0010).stw(1).iwt(3, 0x0010).to(4).ldw(3).iwt(1, 0).iwt(2, 0).plot().rpix().stop().nop();
    place(a);
    load(0);
    EXPECT_EQ(cart->sramSize, 0u);
    cart_write(cart, 0x70, 0x0010, 0x99);
    EXPECT_EQ(cart_read(cart, 0x70, 0x0010), 0);
    EXPECT_EQ(cart_read(cart, 0x00, 0x6010), 0);
    launch(0x8000);
    ASSERT_TRUE(run_to_stop());
    EXPECT_EQ(superfx_reg(gsu(), 4), 0) << "loads see 0";

    // Neither ROM nor RAM: every fetch reads 0, which is STOP.
    SuperFx *bare = superfx_create(nullptr, 0, nullptr, 0);
    ASSERT_NE(bare, nullptr);
    superfx_cpu_write_io(bare, 0x301F, 0x80);
    superfx_sync(bare, 1000);
    EXPECT_FALSE(superfx_is_running(bare));
    EXPECT_EQ(superfx_cpu_read_rom(bare, 0x1234, 0), 0);
    EXPECT_EQ(superfx_cpu_read_ram(bare, 0x10, 0x5A), 0);
    superfx_destroy(bare);
}

TEST(GsuNullRecord, EveryEntryAcceptsNull)
{
    superfx_destroy(nullptr);
    superfx_reset(nullptr);
    superfx_sync(nullptr, 100);
    superfx_saveload(nullptr, nullptr);
    superfx_cpu_write_io(nullptr, 0x301F, 1);
    superfx_cpu_write_ram(nullptr, 0, 1);
    superfx_set_reg(nullptr, 1, 2);
    EXPECT_EQ(superfx_cpu_read_io(nullptr, 0x3030), 0);
    EXPECT_EQ(superfx_cpu_read_ram(nullptr, 0, 0x42), 0x42);
    EXPECT_EQ(superfx_cpu_read_rom(nullptr, 0, 0), 0);
    EXPECT_FALSE(superfx_is_running(nullptr));
    EXPECT_EQ(superfx_reg(nullptr, 3), 0);
    EXPECT_EQ(superfx_ram_peek(nullptr, 3), 0);
    EXPECT_TRUE(superfx_built());
}

class SuperFxCartridge : public machinetest::MachineTest {
protected:
    void SetUp() override {}
};

TEST_F(SuperFxCartridge, HeaderOfASuperFxBoardCreatesItsChip)
{
    machinetest::HeaderFields fields;
    fields.cartType = 0x15;
    fields.ramSizeByte = 0x05;
    testing::internal::CaptureStderr();
    bring_up(machinetest::make_image(0x20000, 0x7FC0, fields));
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(snes->cart->type, kCartSuperFx);
    ASSERT_NE(snes->cart->superfx, nullptr);
    EXPECT_EQ(err.find("not built yet"), std::string::npos) << err;
    EXPECT_EQ(snes->cart->sramSize, 32768u);
    EXPECT_EQ(cart_read(snes->cart, 0x00, 0x303B), 4) << "VCR through the machine's cartridge";
}

// ---------------------------------------------------------------------------------------------------
// The DMA rule of the GSU demos: each frame they start channels 0 and 1 together, channel 1 being their
// HDMA channel with a stale byte count. Channel 0 copies the GSU's picture across the frame start, where
// channel 1's HDMA starts and ends its general transfer before it moved a byte.

class GsuDemoDma : public machinetest::MachineTest {
protected:
    void poke(uint32_t address, uint8_t value) { snes_write(snes, address, value); }
    void set_channel(int c, uint8_t control, uint8_t b_adr, uint32_t source, uint16_t size)
    {
        uint32_t base = 0x4300 + 0x10 * (uint32_t)c;
        poke(base + 0, control);
        poke(base + 1, b_adr);
        poke(base + 2, source & 0xFF);
        poke(base + 3, (source >> 8) & 0xFF);
        poke(base + 4, (source >> 16) & 0xFF);
        poke(base + 5, size & 0xFF);
        poke(base + 6, size >> 8);
    }
    // To line `line`, h 0 of the current frame.
    void beam_to_line(uint32_t line)
    {
        uint64_t now = (uint64_t)snes->vPos * kSnesMasterClocksPerLine + snes->hPos;
        uint64_t target = (uint64_t)line * kSnesMasterClocksPerLine;
        if (target < now)
            target += kSnesMasterClocksPerFrame;
        snes_advance_master_cycles(snes, target - now);
    }
};

TEST_F(GsuDemoDma, HdmaOfAChannelEndsItsGeneralTransferAtTheFrameStart)
{
    // HDMA table for channel 1 in work RAM: 32 lines of $80 to INIDISP, then the end.
    g_ram[0x1000] = 0x20;
    g_ram[0x1001] = 0x80;
    g_ram[0x1002] = 0x00;
    struct Case {
        const char *name;
        bool hdma;
        uint16_t channel0_bytes;
        bool channel1_moves;
    } cases[] = {
        {"HDMA on, transfer crosses the frame start", true, 0x2000, false},
        {"HDMA off: both channels move all their bytes", false, 0x2000, true},
        {"HDMA on, transfer ends inside vblank", true, 0x0100, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_channel(1, 0x00, 0x00, 0x7E1000, 0x0040);
        poke(0x420C, c.hdma ? 0x02 : 0x00);
        beam_to_line(230);
        set_channel(0, 0x01, 0x18, 0x7E2000, c.channel0_bytes);
        poke(0x420B, 0x03);
        const DmaChannel &ch1 = snes->dma->channel[1];
        EXPECT_EQ(snes->dma->channel[0].size, 0) << "channel 0 always completes";
        if (c.channel1_moves) {
            EXPECT_EQ(ch1.size, 0);
            EXPECT_EQ(ch1.aAdr, 0x1040);
        } else {
            EXPECT_EQ(ch1.size, 0x0040) << "not a byte moved";
            EXPECT_EQ(ch1.aAdr, 0x1000) << "the HDMA table start is intact";
        }
        poke(0x420C, 0x00);
    }
}

} // namespace
