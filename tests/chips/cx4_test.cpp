// CX4: clock conversion, hand-written programs launched through the cartridge, DMA and the vector
// override, the save block, the computed data ROM against an independent long-double computation, and
// the image files it is cross-checked against. Every program is a list of 16-bit words placed in a
// synthetic LoROM image; the S-CPU side is cart_write/cart_read on the real cartridge.
#include "chips/cx4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/machine_fixture.h"
#include "console/snes.h"
#include "platform/platform_saveload_stream.h"
#include "platform/platform_switches.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Every test program runs with CORVANE_CX4_ROM naming this file, relative to its own temporary working
// directory: only the test that creates it sees an override.
const char kOverrideName[] = "cx4-override.rom";
const bool s_override_named = [] {
    setenv("CORVANE_CX4_ROM", kOverrideName, 1);
    switches_reload();
    return true;
}();

// Where the programs live: file offset $1000 is bus address $00:9000 in the LoROM map.
constexpr uint32_t kProgramOffset = 0x1000;
constexpr uint32_t kProgramBase = 0x009000;

// Save block layout: cache, RAM, core registers, I/O state, call stack, IRQ line, budget, remainder.
constexpr size_t kCoreAt = 1024 + 3072;
constexpr size_t kIoAt = kCoreAt + 112;
constexpr size_t kStackAt = kIoAt + 84;
constexpr size_t kIrqAt = kStackAt + 32;
constexpr size_t kBudgetAt = kIrqAt + 1;
constexpr size_t kRemainderAt = kBudgetAt + 8;

// ---------------------------------------------------------------------------------------------------
// A tiny assembler: instruction words by their fields (opcode = w >> 10, shift select in bits 8-9).

using Program = std::vector<uint16_t>;

uint16_t op(uint32_t number, uint32_t shift_select, uint32_t low)
{
    return (uint16_t)(number << 10 | shift_select << 8 | low);
}

// clang-format off
constexpr uint16_t kNop = 0x0000;
constexpr uint16_t kHalt = 0xFC00;
constexpr uint16_t kRts = 0x3C00;
uint16_t ldi(uint8_t value) { return (uint16_t)(0x6400 | value); }  // A = immediate
uint16_t lda(uint8_t reg) { return (uint16_t)(0x6000 | reg); }      // A = register
uint16_t set_p(uint8_t page) { return (uint16_t)(0x6700 | page); }  // P = immediate
uint16_t jmp(uint8_t to) { return (uint16_t)(0x0800 | to); }
uint16_t jz(uint8_t to) { return (uint16_t)(0x0C00 | to); }
uint16_t jc(uint8_t to) { return (uint16_t)(0x1000 | to); }
uint16_t jn(uint8_t to) { return (uint16_t)(0x1400 | to); }
uint16_t jsr(uint8_t to) { return (uint16_t)(0x2800 | to); }
// SKIP the next instruction when the flag (0 V, 1 C, 2 Z, 3 N) equals `value`.
uint16_t skip(uint8_t flag, uint8_t value) { return (uint16_t)(0x2400 | flag << 8 | value); }
// clang-format on
constexpr uint8_t kR0 = 0x60, kR1 = 0x61;

void append(Program &p, const Program &more)
{
    p.insert(p.end(), more.begin(), more.end());
}

// RAM[address] = low byte of A (through the RAM data register).
Program store8(uint8_t address)
{
    return {0xE00C, (uint16_t)(0xEC00 | address)};
}

// RAM[address..address + 2] = A.
Program store24(uint8_t address)
{
    return {0xE00C, (uint16_t)(0xEC00 | address), (uint16_t)(0xED00 | (address + 1)),
            (uint16_t)(0xEE00 | (address + 2))};
}

// RAM[address..address + 3] = N, Z, C, V as 0/1, through SKIP; loads and stores leave the flags.
Program store_flags(uint8_t address)
{
    Program p;
    const uint8_t order[4] = {3, 2, 1, 0};
    for (uint8_t k = 0; k < 4; k++) {
        append(p, {ldi(0), skip(order[k], 0), ldi(1)});
        append(p, store8((uint8_t)(address + k)));
    }
    return p;
}

// ---------------------------------------------------------------------------------------------------
// Fixture: a CX4 cartridge over a synthetic image, in a temporary working directory, on a clock of
// its own.

class CwdGuard {
  public:
    explicit CwdGuard(const fs::path &to) : saved_(fs::current_path()) { fs::current_path(to); }
    ~CwdGuard() { fs::current_path(saved_); }

  private:
    fs::path saved_;
};

std::vector<uint8_t> cx4_image()
{
    machinetest::HeaderFields fields;
    fields.cartType = 0xF3;
    fields.maker = 0x33;
    std::vector<uint8_t> image = machinetest::make_image(0x20000, 0x7FC0, fields);
    image[0x7FBF] = 0x10; // custom-chip sub-type of the CX4
    return image;
}

void place(std::vector<uint8_t> &image, uint32_t offset, const Program &words)
{
    for (size_t k = 0; k < words.size(); k++) {
        image[offset + 2 * k] = (uint8_t)words[k];
        image[offset + 2 * k + 1] = (uint8_t)(words[k] >> 8);
    }
}

class Cx4Test : public ::testing::Test {
  protected:
    testsupport::TempDir dir;
    CwdGuard cwd{dir.path()};
    Snes *snes = nullptr;
    uint64_t clock = 0;
    std::vector<uint8_t> image = cx4_image();
    std::string load_errors;

    void SetUp() override
    {
        snes = snes_init(g_ram);
        ASSERT_NE(snes, nullptr);
    }
    void TearDown() override { snes_free(snes); }

    Cart *cart() { return snes->cart; }
    Cx4 *chip() { return snes->cart->cx4; }

    // Loads the image (with what was placed in it) as a fresh cartridge on this fixture's clock.
    void load()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool ok = snes_loadRom(snes, image.data(), image.size());
        testing::internal::GetCapturedStdout();
        load_errors = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ok);
        ASSERT_EQ(cart()->type, kCartCx4);
        ASSERT_NE(chip(), nullptr);
        cart_set_master_clock_source(cart(), &clock);
    }
    void load_program(const Program &words, uint32_t offset = kProgramOffset)
    {
        place(image, offset, words);
        load();
    }

    void write(uint16_t address, uint8_t value) { cart_write(cart(), 0x00, address, value); }
    uint8_t read(uint16_t address) { return cart_read(cart(), 0x00, address); }
    uint32_t read24(uint16_t address) { return read(address) | read(address + 1) << 8 | read(address + 2) << 16; }
    void set_register(int n, uint32_t value)
    {
        for (int b = 0; b < 3; b++)
            write((uint16_t)(0x7F80 + 3 * n + b), (uint8_t)(value >> (8 * b)));
    }
    void launch(uint32_t base = kProgramBase, uint16_t page = 0, uint8_t pc = 0)
    {
        write(0x7F49, (uint8_t)base);
        write(0x7F4A, (uint8_t)(base >> 8));
        write(0x7F4B, (uint8_t)(base >> 16));
        write(0x7F4D, (uint8_t)page);
        write(0x7F4E, (uint8_t)(page >> 8));
        write(0x7F4F, pc);
    }
    // Moves the master clock on and lets the chip catch up through an S-CPU access.
    void run(uint64_t master_clocks = 1000000)
    {
        clock += master_clocks;
        read(0x7F5E);
    }

    std::vector<uint8_t> save()
    {
        std::vector<uint8_t> block(kCx4SaveBlockSize + 16);
        MemorySaveLoadStream writer = memory_stream_writer(block.data(), block.size());
        cx4_saveload(chip(), &writer.base);
        EXPECT_EQ(writer.position, (uint64_t)kCx4SaveBlockSize);
        block.resize(writer.position);
        return block;
    }
    void restore(const std::vector<uint8_t> &block)
    {
        MemorySaveLoadStream reader = memory_stream_reader(block.data(), block.size());
        cx4_saveload(chip(), &reader.base);
        EXPECT_FALSE(reader.failed);
    }
    int64_t budget()
    {
        std::vector<uint8_t> block = save();
        return (int64_t)rtl_get64(block.data() + kBudgetAt);
    }
    uint32_t remainder()
    {
        std::vector<uint8_t> block = save();
        return rtl_get32(block.data() + kRemainderAt);
    }
};

// ---------------------------------------------------------------------------------------------------
// Clock

TEST_F(Cx4Test, OneSecondOfMasterClocksGivesExactlyTwentyMillionCyclesOverAnySplit)
{
    // JMP 0 forever: 3 cycles a step. Zero wait states: loading the page costs 512 cycles.
    load_program({jmp(0)});
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        cx4_reset(chip());
        clock = 0;
        write(0x7F50, 0x00);
        // Halted, the chip lets time pass without gathering cycles.
        for (uint64_t t : {1000ull, 777777ull, 5000001ull}) {
            clock = t;
            read(0x7F53);
            EXPECT_EQ(budget(), 0);
        }
        uint64_t instructions_before = cx4_instructions_executed(chip());
        launch();
        uint32_t remainder_at_launch = remainder();
        EXPECT_NE(remainder_at_launch, 0u);

        std::mt19937 rng(seed);
        uint64_t left = 21477272;
        while (left > 0) {
            uint64_t chunk = (rng() % 3 == 0) ? rng() % 16 : rng() % 60000;
            chunk = std::min<uint64_t>(chunk, left);
            run(chunk);
            left -= chunk;
        }
        uint64_t instructions = cx4_instructions_executed(chip()) - instructions_before;
        int64_t consumed = 512 + 3 * (int64_t)instructions;
        EXPECT_EQ(consumed + budget(), 20000000);
        EXPECT_EQ(remainder(), remainder_at_launch);
        EXPECT_LE(budget(), 0);
    }
}

TEST_F(Cx4Test, ClockConversionHoldsOverAJumpOfYears)
{
    // 10^15 master clocks (about a year and a half) in one sync: the product with 20,000,000 needs more
    // than 64 bits, yet the remainder stays exact.
    load();
    const uint64_t far = 1000000000000000ull;
    clock = far;
    read(0x7F53);
    EXPECT_EQ(remainder(), (uint32_t)((unsigned __int128)far * 20000000u % 21477272u));
    EXPECT_EQ(budget(), 0);
}

// ---------------------------------------------------------------------------------------------------
// Arithmetic, compares and shifts

struct AluCase {
    const char *name;
    uint16_t word; // the instruction under test; R0 goes into A first, R1 is its register operand
    uint32_t r0, r1;
    uint32_t a; // A afterwards
    uint8_t n, z, c, v;
};

TEST_F(Cx4Test, AdditionsSubtractionsAndComparesSetTheirFlags)
{
    // The overflow flag takes bit 23 of (x XOR z) AND NOT (x XOR y) for additions and subtractions
    // alike (first operand x, second y, result z).
    const AluCase cases[] = {
        {"add into sign", op(32, 0, kR1), 0x7FFFFF, 0x000001, 0x800000, 1, 0, 0, 1},
        {"add to zero", op(32, 0, kR1), 0xFFFFFF, 0x000001, 0x000000, 0, 1, 1, 0},
        {"add two negatives", op(32, 0, kR1), 0x800000, 0x800000, 0x000000, 0, 1, 1, 1},
        {"add immediate to A<<16", op(33, 3, 0x34), 0x000001, 0, 0x010034, 0, 0, 0, 0},
        {"A - r", op(36, 0, kR1), 0x000005, 0x000003, 0x000002, 0, 0, 1, 0},
        {"A - r borrows", op(36, 0, kR1), 0x000003, 0x000005, 0xFFFFFE, 1, 0, 0, 1},
        {"A - r leaves the sign", op(36, 0, kR1), 0x800000, 0x000001, 0x7FFFFF, 0, 0, 1, 0},
        {"r - A borrows", op(34, 0, kR1), 0x000002, 0x000001, 0xFFFFFF, 1, 0, 0, 1},
        {"A<<1 - immediate", op(37, 1, 0x10), 0x000010, 0, 0x000010, 0, 0, 1, 0},
        {"compare A - r equal", op(20, 0, kR1), 0x123456, 0x123456, 0x123456, 0, 1, 1, 0},
        {"compare r - A<<8", op(18, 2, kR1), 0x000012, 0x001100, 0x000012, 1, 0, 0, 1},
        {"compare A - immediate", op(21, 0, 0x10), 0x000020, 0, 0x000020, 0, 0, 1, 0},
        {"AND immediate clears N", op(45, 0, 0xF0), 0x8000FF, 0, 0x0000F0, 0, 0, 0, 0},
        {"XNOR", op(40, 0, kR1), 0x0F0F0F, 0x0F0F0F, 0xFFFFFF, 1, 0, 0, 0},
    };
    Program program = {lda(kR0), kNop};
    append(program, store24(0));
    append(program, store_flags(3));
    program.push_back(kHalt);
    for (const AluCase &c : cases) {
        SCOPED_TRACE(c.name);
        program[1] = c.word;
        image = cx4_image();
        load_program(program);
        set_register(0, c.r0);
        set_register(1, c.r1);
        launch();
        run();
        EXPECT_EQ(read(0x7F53), 0x02); // halted, program ended
        EXPECT_EQ(read24(0x6000), c.a);
        EXPECT_EQ(read(0x6003), c.n);
        EXPECT_EQ(read(0x6004), c.z);
        EXPECT_EQ(read(0x6005), c.c);
        EXPECT_EQ(read(0x6006), c.v);
    }
}

TEST_F(Cx4Test, ShiftsAndRotatesWithinTwentyFourBits)
{
    struct Case {
        const char *name;
        uint16_t word;
        uint32_t a, r1, expected;
    };
    const Case cases[] = {
        {"SHR 4", op(49, 0, 4), 0x876543, 0, 0x087654},
        {"SHR 24", op(49, 0, 24), 0x876543, 0, 0x000000},
        {"SHR 25 leaves A", op(49, 0, 25), 0x876543, 0, 0x876543},
        {"SHR by register 25", op(48, 0, kR1), 0x876543, 25, 0x876543},
        {"ASR 4", op(51, 0, 4), 0x876543, 0, 0xF87654},
        {"ASR 24 negative", op(51, 0, 24), 0x876543, 0, 0xFFFFFF},
        {"ASR 24 positive", op(51, 0, 24), 0x776543, 0, 0x000000},
        {"ROR 4", op(53, 0, 4), 0x876543, 0, 0x387654},
        {"ROR 24 leaves A", op(53, 0, 24), 0x876543, 0, 0x876543},
        {"ROR 0 leaves A", op(53, 0, 0), 0x876543, 0, 0x876543},
        {"SHL 4", op(55, 0, 4), 0x876543, 0, 0x765430},
        {"SHL by register 24", op(54, 0, kR1), 0x876543, 24, 0x000000},
    };
    Program program = {lda(kR0), kNop};
    append(program, store24(0));
    program.push_back(kHalt);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        program[1] = c.word;
        image = cx4_image();
        load_program(program);
        set_register(0, c.a);
        set_register(1, c.r1);
        launch();
        run();
        EXPECT_EQ(read24(0x6000), c.expected);
    }
}

TEST_F(Cx4Test, MultiplierIsSignedAndRegistersReadItsHalves)
{
    // -2 x 3 = -6 in 48 bits; register $02 gives bits 0-23, $01 bits 24-47. Registers $50-$5F are
    // constants.
    Program program = {lda(kR0), op(38, 0, kR1), lda(0x02)};
    append(program, store24(0));
    program.push_back(lda(0x01));
    append(program, store24(3));
    program.push_back(lda(0x56));
    append(program, store24(6));
    program.push_back(kHalt);
    load_program(program);
    set_register(0, 0xFFFFFE);
    set_register(1, 3);
    launch();
    run();
    EXPECT_EQ(read24(0x6000), 0xFFFFFAu);
    EXPECT_EQ(read24(0x6003), 0xFFFFFFu);
    EXPECT_EQ(read24(0x6006), 0x800000u);
}

// ---------------------------------------------------------------------------------------------------
// Control flow

TEST_F(Cx4Test, JumpsCallsReturnsAndSkips)
{
    Program p(32, kHalt);
    p[0] = ldi(5);
    p[1] = jsr(20); // A = 6
    p[2] = 0xE00C;  // RAM[0] = A
    p[3] = 0xEC00;
    p[4] = op(21, 0, 6); // compare A - 6: Z and C set, N clear
    p[5] = jn(31);       // not taken
    p[6] = jz(9);        // taken over the next two
    p[7] = ldi(0xEE);
    p[8] = kHalt;
    p[9] = skip(2, 1); // Z = 1: the next instruction is skipped
    p[10] = ldi(0xDD);
    p[11] = 0xE00C; // RAM[1] = A (still 6)
    p[12] = 0xEC01;
    p[13] = skip(1, 0); // C = 1: not skipped
    p[14] = ldi(0x77);
    p[15] = 0xE00C; // RAM[2] = $77
    p[16] = 0xEC02;
    p[17] = jc(24);       // taken
    p[20] = op(33, 0, 1); // subroutine: A = A + 1
    p[21] = kRts;
    p[24] = jsr(28); // a second level of calls
    p[25] = 0xE00C;  // RAM[3] = $78
    p[26] = 0xEC03;
    p[27] = kHalt;
    p[28] = jsr(20);
    p[29] = kRts;
    p[31] = ldi(0x11);
    load_program(p);
    launch();
    run();
    EXPECT_EQ(read(0x6000), 6);
    EXPECT_EQ(read(0x6001), 6);
    EXPECT_EQ(read(0x6002), 0x77);
    EXPECT_EQ(read(0x6003), 0x78);
    EXPECT_EQ(read(0x7F53), 0x02);
}

TEST_F(Cx4Test, RunningOffPageZeroContinuesOnlyIntoAnUnlockedPageOne)
{
    // Page 0 sets P = 1 and runs NOPs to its end; page 1 writes a mark and halts.
    Program page0(256, kNop);
    page0[0] = set_p(1);
    Program page1 = {ldi(0x5A)};
    append(page1, store8(0));
    page1.push_back(kHalt);
    place(image, kProgramOffset, page0);
    place(image, kProgramOffset + 512, page1);

    struct Case {
        const char *name;
        uint8_t locks;       // $7F4C
        uint8_t irq_disable; // $7F51
        uint8_t mark;
        int irq;
    };
    const Case cases[] = {
        {"unlocked", 0, 0, 0x5A, 1},
        {"page 1 locked", 2, 0, 0x00, 1},
        {"page 1 locked, IRQ disabled", 2, 1, 0x00, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load();
        write(0x7F4C, c.locks);
        write(0x7F51, c.irq_disable);
        write(0x7F48, 1); // page 1 in use: the program loads into page 0
        launch();
        run();
        EXPECT_EQ(read(0x6000), c.mark);
        EXPECT_EQ(read(0x7F53), 0x02); // halted with I set, in every case
        EXPECT_EQ(cx4_irq_pending(chip()), c.irq);
    }
    // A program that starts in page 1 (the page in use at reset hands the load to the other page)
    // ends at that page's end.
    load();
    launch();
    run();
    EXPECT_EQ(read(0x6000), 0x00);
    EXPECT_EQ(cx4_irq_pending(chip()), 1);
    cx4_irq_acknowledge(chip());
    EXPECT_EQ(cx4_irq_pending(chip()), 0);
}

// ---------------------------------------------------------------------------------------------------
// Memories, DMA, bus ownership

TEST_F(Cx4Test, RamAboveThreeKilobytesFoldsOntoTheThirdKilobyte)
{
    Program p = {lda(kR0), 0x6800};                   // RAM data byte 0 = RAM[$C05], which is RAM[$805]
    append(p, {0xEC10});                              // RAM[$10] = RAM data byte 0
    append(p, {ldi(0x99), 0xE00C, lda(kR1), 0xE800}); // RAM[$FFF] = $99 lands in RAM[$BFF]
    p.push_back(kHalt);
    load_program(p);
    write(0x6805, 0x77);
    set_register(0, 0xC05);
    set_register(1, 0xFFF);
    launch();
    run();
    EXPECT_EQ(read(0x6010), 0x77);
    EXPECT_EQ(read(0x6BFF), 0x99);
    // The S-CPU window: $7000-$7BFF mirrors the RAM, $6C00-$6FFF mirrors the registers.
    EXPECT_EQ(read(0x7010), 0x77);
    EXPECT_EQ(read(0x6F53), read(0x7F53));
    ASSERT_NE(cx4_ram_ptr(chip(), 0x6BFF), nullptr);
    EXPECT_EQ(*cx4_ram_ptr(chip(), 0x6BFF), 0x99);
    EXPECT_EQ(cx4_ram_ptr(chip(), 0x7F53), nullptr);
    EXPECT_EQ(cx4_ram_ptr(chip(), 0x5FFF), nullptr);
}

TEST_F(Cx4Test, DmaMovesBytesAndLocksBetweenLikeMemories)
{
    struct Case {
        const char *name;
        uint32_t source, target;
        bool locks;
    };
    const Case cases[] = {
        {"ROM to chip RAM", 0x009000, 0x006100, false},
        {"chip RAM to chip RAM", 0x006100, 0x006200, false},
        {"ROM to ROM", 0x009000, 0x00A000, true},
        {"save RAM to save RAM", 0x700000, 0x700100, true},
    };
    load();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(0x7F40, (uint8_t)c.source);
        write(0x7F41, (uint8_t)(c.source >> 8));
        write(0x7F42, (uint8_t)(c.source >> 16));
        write(0x7F43, 16);
        write(0x7F44, 0);
        write(0x7F45, (uint8_t)c.target);
        write(0x7F46, (uint8_t)(c.target >> 8));
        write(0x7F47, (uint8_t)(c.target >> 16));
        // Pending until the clock moves: the status shows the bus taken.
        EXPECT_EQ(read(0x7F53) & 0xC0, 0xC0);
        EXPECT_TRUE(cx4_owns_bus(chip()));
        run(1000);
        run(100000);
        EXPECT_FALSE(cx4_owns_bus(chip()));
        EXPECT_EQ(cx4_locked(chip()), c.locks ? 1 : 0);
        if (c.locks) {
            write(0x7F53, 0);
            EXPECT_EQ(cx4_locked(chip()), 0);
        }
    }
    for (uint16_t k = 0; k < 16; k++) {
        EXPECT_EQ(read(0x6100 + k), image[kProgramOffset + k]) << k;
        EXPECT_EQ(read(0x6200 + k), image[kProgramOffset + k]) << k;
    }
}

TEST_F(Cx4Test, BusPortReadsAndWritesOneByteThroughMarAndMdr)
{
    const uint16_t kWait = 0x1C00;
    Program p = {lda(kR0), 0xE013, lda(0x2E), kWait, lda(0x03)}; // MAR = R0; read ROM; A = MDR
    append(p, store8(0));
    append(p, {ldi(0x5C), 0xE003, lda(kR1), 0xE013, 0xE02F, kWait}); // MDR = $5C; MAR = R1; write
    append(p, {ldi(0x66), 0xE003, lda(kR0), 0xE013, 0xE02E, kWait}); // a write to ROM goes nowhere
    p.push_back(kHalt);
    load_program(p);
    set_register(0, kProgramBase + 0x81);
    set_register(1, 0x006310);
    launch();
    run();
    EXPECT_EQ(read(0x6000), image[kProgramOffset + 0x81]);
    EXPECT_EQ(read(0x6310), 0x5C);
    EXPECT_EQ(cart_read(cart(), 0x00, 0x9081), image[kProgramOffset + 0x81]);
    EXPECT_FALSE(cx4_owns_bus(chip()));
}

TEST_F(Cx4Test, SuspendHoldsTheProgramUntilResumedOrTimedOut)
{
    Program p = {ldi(0), op(33, 0, 1), 0xE00C, 0xEC00, jmp(1)}; // RAM[0] counts up
    load_program(p);
    launch();
    run(10000);
    write(0x7F55, 0); // suspend until resumed
    EXPECT_EQ(read(0x7F53), 0x41);
    uint8_t held = read(0x6000);
    run(100000);
    EXPECT_EQ(read(0x6000), held);
    write(0x7F5D, 0); // resume
    run(1000);
    EXPECT_NE(read(0x6000), held);
    write(0x7F56, 0); // suspend for 32 cycles: over by the next sync of a few hundred
    held = read(0x6000);
    run(1000);
    EXPECT_EQ(read(0x7F53) & 1, 0);
    EXPECT_NE(read(0x6000), held);
    write(0x7F53, 0); // stop
    EXPECT_EQ(read(0x7F53), 0x00);
}

TEST_F(Cx4Test, VectorOverrideAnswersOnlyWhileTheChipOwnsTheBus)
{
    load();
    write(0x7F60, 0xAB); // vector byte 0, read at $FFE0
    write(0x7F40, 0x10);
    EXPECT_EQ(cart_read(cart(), 0x00, 0xFFE0), image[0x7FE0]);
    write(0x7F43, 4);
    write(0x7F46, 0x61);
    write(0x7F47, 0x00); // DMA pending: the chip owns the bus
    EXPECT_EQ(cart_read(cart(), 0x00, 0xFFE0), 0xAB);
    EXPECT_EQ(cart_read(cart(), 0x80, 0xFFE0), 0xAB);
    EXPECT_EQ(cart_read(cart(), 0x00, 0xFFC0), 0x10); // register $7F40
    EXPECT_EQ(cart_read(cart(), 0x00, 0xFFD3) & 0xC0, 0xC0);
    EXPECT_EQ(cart_read(cart(), 0x01, 0xFFE0), image[0xFFE0]);
    run();
    EXPECT_EQ(cart_read(cart(), 0x00, 0xFFE0), image[0x7FE0]);
    EXPECT_EQ(cart_read(cart(), 0x80, 0xFFC0), image[0x7FC0]);
}

// ---------------------------------------------------------------------------------------------------
// Save block

TEST_F(Cx4Test, SaveLoadSaveGivesIdenticalBytes)
{
    Program p = {ldi(1), op(33, 0, 1), 0xE00C, 0xEC00, jmp(1)};
    load_program(p);
    set_register(5, 0x123456);
    write(0x7F60, 0x42);
    launch();
    run(12345);
    std::vector<uint8_t> first = save();
    ASSERT_EQ(first.size(), (size_t)kCx4SaveBlockSize);
    uint8_t clock_bytes[8] = {};
    MemorySaveLoadStream clock_writer = memory_stream_writer(clock_bytes, sizeof(clock_bytes));
    cx4_saveload_clock(chip(), &clock_writer.base);
    EXPECT_EQ(clock_writer.position, 8u);
    EXPECT_EQ(rtl_get64(clock_bytes), clock);

    load(); // a fresh chip
    restore(first);
    MemorySaveLoadStream clock_reader = memory_stream_reader(clock_bytes, sizeof(clock_bytes));
    cx4_saveload_clock(chip(), &clock_reader.base);
    EXPECT_EQ(save(), first);
    // It goes on where it was: the counter in RAM keeps climbing.
    uint8_t counter = read(0x6000);
    run(1000);
    EXPECT_NE(read(0x6000), counter);
}

TEST_F(Cx4Test, HostileSaveBlockIsBroughtBackIntoRange)
{
    load_program({ldi(1), jmp(0)});
    std::vector<uint8_t> block = save();
    block[kCoreAt + 0] = 0xFF; // current page
    block[kCoreAt + 1] = 0xFF;
    block[kCoreAt + 3] = 0x7F; // N
    block[kIoAt + 0] = 0;      // not locked
    block[kIoAt + 1] = 0;      // running
    block[kIoAt + 36] = 0xFF;  // ROM wait
    block[kIoAt + 37] = 0xFF;  // RAM wait
    block[kIoAt + 38] = 0;     // not suspended
    block[kIoAt + 41] = 0xFF;  // cache page in use
    block[kIoAt + 76] = 1;     // a bus access under way ...
    block[kIoAt + 77] = 1;
    block[kIoAt + 79] = 0; // ... with no countdown
    std::memset(block.data() + kStackAt, 0xFF, 32);
    block[kIrqAt] = 0x80;
    rtl_put64(block.data() + kBudgetAt, (uint64_t)INT64_MAX);
    rtl_put32(block.data() + kRemainderAt, 0xFFFFFFFF);
    restore(block);

    std::vector<uint8_t> back = save();
    EXPECT_EQ(rtl_get16(back.data() + kCoreAt), 0x7FFF);
    EXPECT_EQ(back[kCoreAt + 3], 1);
    EXPECT_EQ(back[kIoAt + 36], 7);
    EXPECT_EQ(back[kIoAt + 37], 7);
    EXPECT_EQ(back[kIoAt + 41], 1);
    EXPECT_GE(back[kIoAt + 79], 1);
    EXPECT_LE(back[kIoAt + 79], 8);
    for (int e = 0; e < 8; e++)
        EXPECT_EQ(rtl_get32(back.data() + kStackAt + 4 * e), 0x7FFFFFu);
    EXPECT_EQ(back[kIrqAt], 1);
    EXPECT_LE((int64_t)rtl_get64(back.data() + kBudgetAt), 0);
    EXPECT_LT(rtl_get32(back.data() + kRemainderAt), 21477272u);
    // And it runs without reaching outside its cache or RAM (the sanitizer build checks the indexes).
    run();
    run();
    EXPECT_LE(budget(), 0);
}

// ---------------------------------------------------------------------------------------------------
// Statistics

TEST_F(Cx4Test, RunRingAndDataRomReadStatistics)
{
    // RDROM 576 (immediate), then RDROM at A = 1023; A = the ROM data register after each.
    Program p = {op(29, 2, 0x40), lda(0x08)};
    append(p, store24(0));
    append(p, {lda(kR0), 0x7000, lda(0x08)});
    append(p, store24(3));
    p.push_back(kHalt);
    load_program(p);
    set_register(0, 0x3FF);
    launch(kProgramBase, 0, 0);
    run();
    EXPECT_EQ(read24(0x6000), 0xB504F3u);
    EXPECT_EQ(read24(0x6003), 0x03243Au);
    launch(kProgramBase, 0, 2); // skips the first RDROM
    run();

    EXPECT_EQ(cx4_firmware_loaded(chip()), 1);
    EXPECT_EQ(cx4_rdrom_hits(chip()), 3u);
    EXPECT_EQ(cx4_rdrom_block_hits(chip(), 2), 1u);
    EXPECT_EQ(cx4_rdrom_block_hits(chip(), 3), 2u);
    EXPECT_EQ(cx4_rdrom_block_hits(chip(), 4), 0u);
    EXPECT_EQ(cx4_rdrom_distinct(chip()), 2u);
    uint32_t lowest = 1, highest = 1;
    cx4_rdrom_index_range(chip(), &lowest, &highest);
    EXPECT_EQ(lowest, 576u);
    EXPECT_EQ(highest, 1023u);
    EXPECT_GT(cx4_instructions_executed(chip()), 10u);

    EXPECT_EQ(cx4_run_ring_count(chip()), 2u);
    Cx4RunRecord runs[4] = {};
    ASSERT_EQ(cx4_run_ring_copy(chip(), runs, 4), 2u);
    EXPECT_EQ(runs[0].run, 0u);
    EXPECT_EQ(runs[0].pc, 0);
    EXPECT_EQ(runs[1].run, 1u);
    EXPECT_EQ(runs[1].pc, 2);
    EXPECT_EQ(runs[1].programBase, kProgramBase);
    ASSERT_EQ(cx4_run_ring_copy(chip(), runs, 1), 1u);
    EXPECT_EQ(runs[0].run, 1u); // the latest

    // Null chips answer 0.
    EXPECT_EQ(cx4_rdrom_hits(nullptr), 0u);
    EXPECT_EQ(cx4_run_ring_copy(nullptr, runs, 4), 0u);
    cx4_rdrom_index_range(nullptr, &lowest, &highest);
    EXPECT_EQ(lowest + highest, 0u);
}

TEST(Cx4Chip, RdromBeforeTheDataRomIsLoadedWarnsOnceAndReadsZero)
{
    std::vector<uint8_t> rom(0x10000, 0);
    Program p = {op(29, 0, 1), op(29, 0, 2), lda(0x08)};
    append(p, store24(0));
    p.push_back(kHalt);
    place(rom, 0, p);
    Cx4 *chip = cx4_create(rom.data(), rom.size(), nullptr, 0);
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(cx4_firmware_loaded(chip), 0);
    cx4_write(chip, 0x6000, 0xEE);
    cx4_write(chip, 0x7F4A, 0x80); // program base $008000: ROM offset 0
    testing::internal::CaptureStderr();
    cx4_write(chip, 0x7F4F, 0);
    cx4_sync(chip, 100000);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[cx4] RDROM executed before the CX4 data ROM was initialized —\n"
                   "[cx4] every result derived from it will be wrong (reading zeros).\n"
                   "[cx4] Call cx4_load_firmware() during cartridge initialization.\n");
    EXPECT_EQ(cx4_read(chip, 0x6000), 0);
    EXPECT_EQ(cx4_rdrom_hits(chip), 2u);
    cx4_destroy(chip);
}

// ---------------------------------------------------------------------------------------------------
// Data ROM

TEST_F(Cx4Test, DataRomTellingEntries)
{
    load();
    const uint32_t *rom = cx4_data_rom(chip());
    ASSERT_NE(rom, nullptr);
    struct Entry {
        uint32_t index, value;
    };
    const Entry entries[] = {
        {0, 0xFFFFFF},   {1, 0x800000},   {3, 0x2AAAAA},   {255, 0x008080}, {256, 0x000000},  {257, 0x100000},
        {258, 0x16A09E}, {511, 0xFF7FDF}, {512, 0x000000}, {513, 0x03243A}, {576, 0xB504F3},  {640, 0x000000},
        {768, 0x000000}, {832, 0x010000}, {896, 0xFFFFFF}, {960, 0xB504F3}, {1023, 0x03243A},
    };
    for (const Entry &e : entries)
        EXPECT_EQ(rom[e.index], e.value) << e.index;
}

// The exact value of entry k, in long double: a second computation that shares nothing with the chip's.
long double exact_entry(uint32_t k)
{
    const long double pi = 3.14159265358979323846264338327950288L;
    if (k == 0)
        return 16777215.0L;
    if (k < 256)
        return 8388608.0L / k;
    if (k < 512)
        return sqrtl((long double)(k - 256) * 1099511627776.0L);
    if (k < 640)
        return sinl((k - 512) * pi / 256) * 16777216.0L;
    if (k < 768)
        return asinl((k - 640) / 128.0L) * 16777216.0L / pi;
    if (k < 896)
        return tanl((k - 768) * pi / 256) * 65536.0L;
    return fminl(cosl((k - 896) * pi / 256) * 16777216.0L, 16777215.0L);
}

TEST_F(Cx4Test, EveryDataRomEntryMatchesAnIndependentComputation)
{
    // Entries whose exact value is an integer (the zero angles, tan(pi/4), cos(0) clamped): there a
    // platform's rounding may land one unit either side; nowhere else.
    const std::set<uint32_t> kNearInteger = {512, 640, 768, 832, 896};
    const long double kTolerance = 1.0L / (1u << 30);
    load();
    const uint32_t *rom = cx4_data_rom(chip());
    for (uint32_t k = 0; k < kCx4DataRomEntries; k++) {
        long double exact = exact_entry(k);
        uint32_t expected = (uint32_t)floorl(exact);
        if (rom[k] == expected)
            continue;
        EXPECT_TRUE(kNearInteger.count(k)) << k << ": " << rom[k] << " vs " << expected;
        EXPECT_EQ(std::abs((long)rom[k] - (long)expected), 1) << k;
    }
    for (uint32_t k = 0; k < kCx4DataRomEntries; k++) {
        long double exact = exact_entry(k);
        bool near = fabsl(exact - roundl(exact)) < kTolerance && k >= 512;
        EXPECT_EQ(near, kNearInteger.count(k) == 1) << k;
    }
}

// ---------------------------------------------------------------------------------------------------
// Image files

std::vector<uint8_t> image_bytes(const uint32_t *table)
{
    std::vector<uint8_t> bytes(kCx4DataRomFileSize);
    for (uint32_t k = 0; k < kCx4DataRomEntries; k++) {
        bytes[3 * k] = (uint8_t)table[k];
        bytes[3 * k + 1] = (uint8_t)(table[k] >> 8);
        bytes[3 * k + 2] = (uint8_t)(table[k] >> 16);
    }
    return bytes;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        count++;
    return count;
}

const char kClosingLine[] =
    "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is required)\n";

TEST_F(Cx4Test, WithNoImageTheClosingLineComesOncePerLoad)
{
    load();
    EXPECT_EQ(load_errors, kClosingLine);
    load();
    EXPECT_EQ(load_errors, kClosingLine);
    EXPECT_EQ(cx4_firmware_loaded(chip()), 1);
}

TEST_F(Cx4Test, ShortImageIsReportedAndTheSearchGoesOn)
{
    load();
    std::vector<uint8_t> good = image_bytes(cx4_data_rom(chip()));
    testsupport::write_file(dir / "cx4.rom", std::vector<uint8_t>(3000, 0x11));
    std::vector<uint8_t> longer = good;
    longer.resize(4000, 0x22); // only the first 3,072 bytes count
    testsupport::write_file(dir / "cx4.data.rom", longer);
    load();
    EXPECT_EQ(load_errors, "[cx4] cx4.rom is 3000 bytes, expected 3072 — ignoring\n"
                           "[cx4] data ROM synthesis VERIFIED bit-exact against cx4.data.rom (1024/1024)\n");
}

TEST_F(Cx4Test, ImageNamedByTheSwitchThatDiffersReplacesTheTable)
{
    load();
    std::vector<uint32_t> table(cx4_data_rom(chip()), cx4_data_rom(chip()) + kCx4DataRomEntries);
    testsupport::write_file(dir / "cx4.rom", image_bytes(table.data())); // never reached
    std::vector<uint32_t> changed = table;
    changed[700] ^= 0x000101;
    testsupport::write_file(dir / kOverrideName, image_bytes(changed.data()));
    load();
    char expected[512];
    std::snprintf(expected, sizeof(expected),
                  "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n"
                  "[cx4] 1 of 1024 synthesized entries differ from %s (first at 700:\n"
                  "[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n",
                  kOverrideName, table[700], changed[700]);
    EXPECT_EQ(load_errors.rfind(expected, 0), 0u) << load_errors;
    EXPECT_EQ(count_of(load_errors, "\n"), 7u) << load_errors;
    EXPECT_EQ(load_errors.substr(load_errors.size() - 3), ".\n\n") << load_errors;
    EXPECT_EQ(count_of(load_errors, "VERIFIED"), 0u);
    const uint32_t *now = cx4_data_rom(chip());
    EXPECT_EQ(std::vector<uint32_t>(now, now + kCx4DataRomEntries), changed);
}

TEST_F(Cx4Test, FirmwareFolderAndTheRomsOwnFolderAreSearchedLast)
{
    load();
    Cx4 *c = chip();
    std::vector<uint8_t> good = image_bytes(cx4_data_rom(c));
    fs::create_directory(dir / "roms");
    testsupport::write_file(dir / "roms" / "cx4.rom", good);
    // A backslash separates folders on the home platform; here it is part of a file name.
    testsupport::write_file(dir / "roms\\cx4.rom", good);
    struct Case {
        const char *rom_path;
        const char *expected;
    };
    const Case cases[] = {
        {"roms/game.sfc", "[cx4] data ROM synthesis VERIFIED bit-exact against roms/cx4.rom (1024/1024)\n"},
        {"roms\\game.sfc", "[cx4] data ROM synthesis VERIFIED bit-exact against roms\\cx4.rom (1024/1024)\n"},
        {"game.sfc", kClosingLine},
        {"", kClosingLine},
        {nullptr, kClosingLine},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.rom_path ? k.rom_path : "(null)");
        testing::internal::CaptureStderr();
        EXPECT_EQ(cx4_load_firmware(c, k.rom_path), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.expected);
    }
    fs::create_directory(dir / "firmware");
    testsupport::write_file(dir / "firmware" / "cx4.rom", good);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cx4_load_firmware(c, "roms/game.sfc"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cx4] data ROM synthesis VERIFIED bit-exact against firmware/cx4.rom (1024/1024)\n");
    EXPECT_EQ(cx4_load_firmware(nullptr, nullptr), 0);
    uint32_t table[kCx4DataRomEntries] = {};
    EXPECT_EQ(cx4_verify_against_file(table, "missing.rom"), 0);
}

} // namespace
