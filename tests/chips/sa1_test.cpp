// SA-1: release from reset and the reset vector, the timer against a tick-by-tick model, interrupts both
// ways with the vector override, the observer, the ROM and BW-RAM maps with their wait cycles and write
// rules, the arithmetic unit and the bit reader against references written here, normal DMA, both
// character conversions against an independent planar encoding, and the save block (round trip and
// hostile blocks). SA-1 programs are hand-assembled into a synthetic ROM; the S-CPU side is the real
// cartridge (cart_read/cart_write), the SA-1 side the chip's own bus.
#include "chips/sa1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "chips/sa1_asm.h"
#include "console/cart.h"
#include "platform/platform_saveload_stream.h"
#include "support/test_support.h"

namespace {

using sa1test::Asm;
using sa1test::Bytes;
using sa1test::rom_byte;
using sa1test::Sa1Board;

// Save block layout: the core's block, the register block, I-RAM, then the tail.
constexpr size_t kRegsAt = kSa1CoreBlockSize;
constexpr size_t kIramAt = kRegsAt + kSa1RegisterBlockSize;
constexpr size_t kTailAt = kIramAt + kSa1IramSize;
constexpr size_t kHAt = kTailAt + 16;
constexpr size_t kVAt = kHAt + 4;
constexpr size_t kRowAt = kVAt + 2;
constexpr size_t kVectorSelectAt = kRowAt + 3;

// First program words: every I-RAM block writable, so the stack and the counters below work.
Asm &open_iram(Asm &a)
{
    return a.poke(0x222A, 0xFF);
}

using Sa1Test = Sa1Board;

// ---------------------------------------------------------------------------------------------------
// Reset and release

struct ObserverLog {
    std::vector<uint32_t> pcs;
    std::vector<uint64_t> clocks;
    std::vector<uint16_t> xs;
};

void log_observer(void *user, const Sa1ObserverInfo *info)
{
    ObserverLog *log = static_cast<ObserverLog *>(user);
    log->pcs.push_back(info->pc24);
    log->clocks.push_back(info->clock);
    log->xs.push_back(info->x);
    EXPECT_EQ(info->iram_size, (uint64_t)kSa1IramSize);
}

TEST_F(Sa1Test, NothingRunsUntilReleasedThenTheFirstInstructionIsAtTheResetVector)
{
    Asm start(0x8100);
    open_iram(start).inc(0x3000);
    const uint16_t loop = start.here();
    start.inc(0x3001).bra(loop);
    place(start);
    // The ROM's own reset vector leads elsewhere: it must not be where the SA-1 starts.
    Asm decoy(0x9000);
    open_iram(decoy).poke(0x3002, 0x99).stp();
    place(decoy);
    set_rom_word(0xFFFC, 0x9000);
    load();

    ObserverLog log;
    const uint32_t watched[] = {0x008100, 0x009000};
    ASSERT_EQ(sa1_set_observer(chip(), watched, 2, log_observer, &log), 1);
    run(200000);
    EXPECT_EQ(sa1_instructions_executed(chip()), 0u);
    EXPECT_GE(sa1_master_clock(chip()), 200000u);
    EXPECT_EQ(iram(0x000), 0);

    // Bit 5 set keeps it in reset; clear releases it at $2203/$2204 in bank $00.
    cpu_write(0x2203, 0x00);
    cpu_write(0x2204, 0x81);
    cpu_write(0x2200, 0x20);
    run(10000);
    EXPECT_EQ(sa1_instructions_executed(chip()), 0u);
    cpu_write(0x2200, 0x00);
    run(10000);
    ASSERT_EQ(log.pcs.size(), 1u);
    EXPECT_EQ(log.pcs[0], 0x008100u);
    EXPECT_EQ(iram(0x000), 1);
    EXPECT_EQ(iram(0x002), 0);
    EXPECT_GT(iram(0x001), 0);

    // Another write with bit 5 clear while it runs does not start it over.
    cpu_write(0x2200, 0x00);
    uint64_t before = sa1_instructions_executed(chip());
    run(10000);
    EXPECT_EQ(iram(0x000), 1);
    EXPECT_GT(sa1_instructions_executed(chip()), before);

    // Held in reset again and released: it starts over (and $222A was cleared on the way).
    cpu_write(0x2200, 0x20);
    cpu_write(0x2200, 0x00);
    run(10000);
    EXPECT_EQ(iram(0x000), 2);
    EXPECT_EQ(log.pcs.size(), 2u);

    // Halt (bit 6) stops the instructions, not the clock.
    cpu_write(0x2200, 0x40);
    before = sa1_instructions_executed(chip());
    run(10000);
    EXPECT_EQ(sa1_instructions_executed(chip()), before);
    EXPECT_GE(sa1_master_clock(chip()), clock);
}

TEST_F(Sa1Test, ResetKeepsTheObserverAndRestoresThePowerOnValues)
{
    Asm start(0x8000);
    start.nop().stp();
    place(start);
    load();
    ObserverLog log;
    const uint32_t watched[] = {0x008000};
    ASSERT_EQ(sa1_set_observer(chip(), watched, 1, log_observer, &log), 1);
    cpu_write(0x2220, 0x87);
    cpu_write(0x2228, 0x00);
    cpu_write(0x2229, 0xFF);
    cpu_write(0x003005, 0x42);
    run(5000);
    sa1_reset(chip());
    EXPECT_EQ(sa1_master_clock(chip()), 0u);
    EXPECT_EQ(iram(0x005), 0);
    EXPECT_EQ(cpu_read(0x008000), rom[0]);  // quarter 0 back on ROM bank 0
    cpu_write(0x400000, 0x55);              // full protection again
    EXPECT_EQ(bwram()[0], 0);
    release(0x8000);
    run(1000);
    EXPECT_EQ(log.pcs.size(), 1u);
}

TEST_F(Sa1Test, ObserverRefusesBadListsAndANullCallbackClearsIt)
{
    Asm start(0x8000);
    start.nop().stp();
    place(start);
    load();
    ObserverLog log;
    const uint32_t five[] = {1, 2, 3, 4, 5};
    const uint32_t too_high[] = {0x008000, 0x1000000};
    struct Case {
        const uint32_t *addresses;
        uint32_t count;
        Sa1ObserverCallback callback;
        int result;
    } cases[] = {
        {five, 5, log_observer, 0}, {too_high, 2, log_observer, 0}, {nullptr, 1, log_observer, 0},
        {five, 0, log_observer, 0}, {five, 4, log_observer, 1},     {nullptr, 0, nullptr, 1},
        {five, 5, nullptr, 0},      {too_high, 2, nullptr, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sa1_set_observer(chip(), c.addresses, c.count, c.callback, &log), c.result) << c.count;
    EXPECT_EQ(sa1_set_observer(nullptr, five, 1, log_observer, &log), 0);

    // Cleared: the program at a once-watched address runs unobserved.
    const uint32_t watched[] = {0x008000};
    ASSERT_EQ(sa1_set_observer(chip(), watched, 1, log_observer, &log), 1);
    ASSERT_EQ(sa1_set_observer(chip(), nullptr, 0, nullptr, nullptr), 1);
    release(0x8000);
    run(1000);
    EXPECT_TRUE(log.pcs.empty());
    EXPECT_GT(sa1_instructions_executed(chip()), 0u);
}

// The observer fires before the instruction at its address, with the core's X, the clock and the memories;
// an instruction that only waits (WAI) or an interrupt entry does not fire it.
TEST_F(Sa1Test, ObserverSeesTheCoresXTheClockAndTheMemories)
{
    Asm start(0x8000);
    open_iram(start).poke(0x220A, 0x80).ldx_imm(0x2A);  // IRQ on, masked: an IRQ only ends WAI
    const uint16_t watched_pc = start.here();
    start.poke(0x3000, 0x11).inx();
    const uint16_t idle = start.here();
    start.wai().bra(idle);
    place(start);
    load(0x4000);
    ObserverLog log;
    const uint32_t watched[] = {0x009999, watched_pc, idle};
    ASSERT_EQ(sa1_set_observer(chip(), watched, 3, log_observer, &log), 1);
    struct Memories {
        uint8_t *iram, *bwram;
        uint64_t bwram_size;
        uint8_t iram_value;
    } memories{};
    release(0x8000);
    run(5000);
    ASSERT_EQ(log.pcs.size(), 2u);  // the WAI runs once, then only waits
    EXPECT_EQ(log.pcs[0], watched_pc);
    EXPECT_EQ(log.xs[0], 0x2A);
    EXPECT_EQ(log.pcs[1], idle);
    EXPECT_EQ(log.xs[1], 0x2B);
    EXPECT_LT(log.clocks[0], log.clocks[1]);
    ASSERT_EQ(sa1_set_observer(
                  chip(), watched, 3,
                  [](void *user, const Sa1ObserverInfo *info) {
                      Memories *m = static_cast<Memories *>(user);
                      m->iram = info->iram;
                      m->bwram = info->bwram;
                      m->bwram_size = info->bwram_size;
                      m->iram_value = info->iram[0];
                  },
                  &memories),
              1);
    // An IRQ ends the WAI: the branch and the WAI run again.
    cpu_write(0x2200, 0x80);
    run(5000);
    EXPECT_EQ(memories.iram_value, 0x11);
    EXPECT_EQ(memories.bwram, bwram());
    EXPECT_EQ(memories.bwram_size, 0x4000u);
    EXPECT_EQ(memories.iram, sa1_cpu_memory_ptr(chip(), 0x00, 0x3000));
}

// ---------------------------------------------------------------------------------------------------
// Timer

// The timer ticked one master clock at a time, as the hardware does.
struct TimerModel {
    bool linear = false, h_on = false, v_on = false;
    uint32_t h_compare = 0, v_compare = 0;
    uint32_t h = 0, v = 0;
    bool flag = false;

    void tick()
    {
        h += 1;
        uint32_t line = linear ? 2048 : 1364;
        if (h >= line) {
            h = 0;
            v = linear ? (v + 1) & 511 : (v >= 261 ? 0 : v + 1);
        }
        bool match = false;
        if (h_on)
            match = h == h_compare * 4 && (!v_on || v == v_compare);
        else if (v_on)
            match = h == 0 && v == v_compare;
        flag = flag || match;
    }
};

class Sa1TimerTest : public Sa1Board {
protected:
    bool flag() { return (sa1_read(0x2301) >> 6) & 1; }
    void clear_flag() { sa1_write(0x220B, 0x40); }
    void latched(uint32_t *h, uint32_t *v)
    {
        *h = sa1_read(0x2302) | sa1_read(0x2303) << 8;
        *v = sa1_read(0x2304) | sa1_read(0x2305) << 8;
    }
    void control(const TimerModel &m)
    {
        sa1_write(0x2210, (uint8_t)((m.linear ? 0x80 : 0) | (m.v_on ? 2 : 0) | (m.h_on ? 1 : 0)));
        sa1_write16(0x2212, (uint16_t)m.h_compare);
        sa1_write16(0x2214, (uint16_t)m.v_compare);
    }
};

TEST_F(Sa1TimerTest, VCompareAloneMatchesWhereHWrapsOntoTheLine)
{
    load();
    TimerModel m;
    m.v_on = true;
    m.v_compare = 10;
    control(m);
    run(10 * 1364 - 2);
    EXPECT_FALSE(flag());
    run(2);
    EXPECT_TRUE(flag());
    uint32_t h, v;
    latched(&h, &v);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(v, 10u);
}

TEST_F(Sa1TimerTest, LinearCountRunsFiveHundredTwelveLinesAndWraps)
{
    load();
    sa1_write(0x2210, 0x80);
    uint32_t h, v;
    run(511 * 2048 + 1000);
    latched(&h, &v);
    EXPECT_EQ(v, 511u);
    EXPECT_EQ(h, 1000u / 4);
    run(2048 - 1000);
    latched(&h, &v);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(h, 0u);
    // $2211 starts the count over.
    run(3000);
    sa1_write(0x2211, 0);
    latched(&h, &v);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(v, 0u);
    // In H/V mode the line count wraps after 262 lines.
    sa1_write(0x2210, 0x00);
    run(262 * 1364 + 8);
    latched(&h, &v);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(h, 2u);
}

// Random settings and spans, while stalled and while instructions run, against the tick-by-tick model.
TEST_F(Sa1TimerTest, MatchesAndCountsAgreeWithATickByTickModelOverRandomSettings)
{
    Asm loop(0x8000);
    loop.nop().lda(0x3000).bra(0x8000);
    place(loop);
    load();
    std::mt19937 rng(1234);
    TimerModel m;
    for (int round = 0; round < 400; round++) {
        if (round == 200)
            release(0x8000);
        if (round % 10 == 0) {
            m.linear = rng() & 1;
            m.h_on = rng() & 1;
            m.v_on = rng() & 1;
            m.h_compare = rng() % (m.linear ? 520 : 345);
            m.v_compare = rng() % 6 == 0 ? rng() % 512 : rng() % 12;
            control(m);
        }
        if (round % 37 == 0) {
            sa1_write(0x2211, 0);
            m.h = 0;
            m.v = 0;
        }
        uint64_t before = sa1_master_clock(chip());
        run(2 * (rng() % 3000) + 2);
        for (uint64_t t = before; t < sa1_master_clock(chip()); t++)
            m.tick();
        ASSERT_EQ(flag(), m.flag) << "round " << round;
        uint32_t h, v;
        latched(&h, &v);
        ASSERT_EQ(h, m.h / 4) << "round " << round;
        ASSERT_EQ(v, m.v) << "round " << round;
        clear_flag();
        m.flag = false;
    }
}

// ---------------------------------------------------------------------------------------------------
// Interrupts

// An SA-1 program with handlers: the NMI counts at $3011 (flag left set), the IRQ counts at $3010 and
// clears its sources. The ROM's own vectors lead to a handler that marks $3012: it must never run.
class Sa1InterruptTest : public Sa1Board {
protected:
    void SetUp() override
    {
        Asm main(0x8000);
        open_iram(main).poke(0x220A, 0x90).cli();
        const uint16_t idle = main.here();
        main.inc(0x3020).bra(idle);
        Asm nmi(0x8100);
        nmi.inc(0x3011).rti();
        Asm irq(0x8200);
        irq.inc(0x3010).poke(0x220B, 0xE0).rti();
        Asm wrong(0x8300);
        wrong.inc(0x3012).rti();
        for (const Asm *a : {&main, &nmi, &irq, &wrong})
            place(*a);
        for (uint16_t v : {0xFFEA, 0xFFEE, 0xFFFA, 0xFFFE})
            set_rom_word(v, 0x8300);
        load();
        cpu_write(0x2205, 0x00);
        cpu_write(0x2206, 0x81);
        cpu_write(0x2207, 0x00);
        cpu_write(0x2208, 0x82);
        release(0x8000);
        run(2000);
    }
};

TEST_F(Sa1InterruptTest, SCpuIrqIsTakenThroughTheSa1IrqVectorWhileItsFlagIsUp)
{
    cpu_write(0x2200, 0x80);
    run(2000);
    EXPECT_EQ(iram(0x010), 1);
    EXPECT_EQ((sa1_read(0x2301) >> 7) & 1, 0);  // the handler cleared it
    cpu_write(0x2200, 0x80);
    run(2000);
    EXPECT_EQ(iram(0x010), 2);
    EXPECT_EQ(iram(0x012), 0);
}

TEST_F(Sa1InterruptTest, NmiIsTakenOncePerRequestAndTheFlagAloneRaisesNoMore)
{
    cpu_write(0x2200, 0x10);
    run(2000);
    EXPECT_EQ(iram(0x011), 1);
    EXPECT_EQ((sa1_read(0x2301) >> 4) & 1, 1);  // left set by the handler
    cpu_write(0x2200, 0x10);
    run(2000);
    EXPECT_EQ(iram(0x011), 1);
    // Cleared, then requested again: one more.
    sa1_write(0x220B, 0x10);
    cpu_write(0x2200, 0x10);
    run(2000);
    EXPECT_EQ(iram(0x011), 2);
    // Switching the enable on while the flag is up is a request too.
    sa1_write(0x220A, 0x80);
    run(2000);
    EXPECT_EQ(iram(0x011), 2);
    sa1_write(0x220A, 0x90);
    run(2000);
    EXPECT_EQ(iram(0x011), 3);
    EXPECT_EQ(iram(0x012), 0);
}

TEST_F(Sa1InterruptTest, TimerAndDmaEndRaiseTheIrqWhenEnabled)
{
    sa1_write(0x220A, 0xF0);
    sa1_write(0x2210, 0x02);  // V compare, line 2
    sa1_write16(0x2214, 2);
    sa1_write(0x2211, 0);
    run(3 * 1364);
    EXPECT_EQ(iram(0x010), 1);
    // A DMA of one byte to I-RAM ends at once and raises its flag.
    sa1_write(0x2230, 0x82);
    sa1_write16(0x2238, 1);
    sa1_write24(0x2232, 0x000700);
    sa1_write(0x2235, 0x40);
    sa1_write(0x2236, 0x07);
    run(2000);
    EXPECT_EQ(iram(0x010), 2);
    EXPECT_EQ(iram(0x012), 0);
}

// A level that drops while masked leaves nothing behind: unmasking later takes no interrupt (and none
// through the ROM's vector).
TEST_F(Sa1Test, IrqClearedWhileMaskedIsNotTakenLater)
{
    Asm main(0x8000);
    open_iram(main).poke(0x220A, 0x80).sei();
    const uint16_t wait = main.here();
    main.lda(0x3020).beq(wait).cli();
    const uint16_t idle = main.here();
    main.inc(0x3021).bra(idle);
    Asm irq(0x8200);
    irq.inc(0x3010).poke(0x220B, 0x80).rti();
    Asm wrong(0x8300);
    wrong.inc(0x3012).rti();
    for (const Asm *a : {&main, &irq, &wrong})
        place(*a);
    set_rom_word(0xFFEE, 0x8300);
    load();
    cpu_write(0x2207, 0x00);
    cpu_write(0x2208, 0x82);
    release(0x8000);
    run(1000);
    cpu_write(0x2200, 0x80);
    run(1000);
    sa1_write(0x220B, 0x80);
    cpu_write(0x2229, 0x01);
    cpu_write(0x3020, 1);
    run(2000);
    EXPECT_GT(iram(0x021), 0);
    EXPECT_EQ(iram(0x010), 0);
    EXPECT_EQ(iram(0x012), 0);
}

TEST_F(Sa1Test, IrqLineToTheSCpuFollowsItsEnablesWhile2300ShowsTheFlags)
{
    load();
    sa1_write(0x2209, 0x8A);  // IRQ to the S-CPU, message $A
    sa1_write(0x2230, 0xB0);  // conversion 1 ...
    sa1_write(0x2236, 0x00);  // ... begins: its flag rises
    EXPECT_EQ(cpu_read(0x002300), 0xAA);
    EXPECT_EQ(sa1_cpu_irq_pending(chip()), 0);
    struct Case {
        uint8_t enable, acknowledge;
        int pending_before, pending_after;
    } cases[] = {{0x80, 0x80, 1, 0}, {0x20, 0x20, 1, 0}, {0xA0, 0x00, 0, 0}};
    for (const Case &c : cases) {
        cpu_write(0x2201, c.enable);
        EXPECT_EQ(sa1_cpu_irq_pending(chip()), c.pending_before) << (int)c.enable;
        cpu_write(0x2202, c.acknowledge);
        EXPECT_EQ(sa1_cpu_irq_pending(chip()), c.pending_after) << (int)c.enable;
    }
    EXPECT_EQ(cpu_read(0x002300), 0x0A);
    EXPECT_EQ(sa1_cpu_irq_pending(nullptr), 0);
}

TEST_F(Sa1Test, UnlistedRegistersReadAsOpenBusOnTheSCpuSideAndFfOnTheSa1Side)
{
    load();
    EXPECT_EQ(cpu_read(0x002301), 0xFF);  // the cartridge passes $FF
    EXPECT_EQ(sa1_cpu_read(chip(), 0x00, 0x2301, 0x5A), 0x5A);
    EXPECT_EQ(sa1_cpu_read(chip(), 0x00, 0x2200, 0x5A), 0x5A);
    EXPECT_EQ(sa1_cpu_read(nullptr, 0x00, 0x2300, 0x5A), 0x5A);
    EXPECT_EQ(sa1_read(0x002300), 0xFF);
    EXPECT_EQ(sa1_read(0x00230E), 0xFF);
    // The message from the S-CPU and its flags, as the SA-1 reads them.
    cpu_write(0x2200, 0x27);
    EXPECT_EQ(sa1_read(0x002301), 0x07);
}

// ---------------------------------------------------------------------------------------------------
// Memory maps

class Sa1MapTest : public Sa1Board {
protected:
    Sa1MapTest() : Sa1Board(0x400000) {}
};

TEST_F(Sa1MapTest, RomThroughTheBankRegistersForBothProcessors)
{
    load();
    struct Case {
        uint8_t quarter_register;  // written to $2220 + quarter
        uint8_t quarter;
        uint32_t addr24;
        uint32_t offset;
    } cases[] = {
        {0x00, 0, 0x008000, 0x000000}, {0x00, 0, 0x1FFFFF, 0x0FFFFF}, {0x01, 1, 0x208000, 0x100000},
        {0x02, 2, 0x80ABCD, 0x202BCD}, {0x03, 3, 0xBFFFFF, 0x3FFFFF}, {0x00, 0, 0xC01234, 0x001234},
        {0x01, 1, 0xD00000, 0x100000}, {0x03, 3, 0xFFFFFF, 0x3FFFFF},
        // Switch on: bank $00-$1F follow the bank number too; off: only banks $C0-$FF do.
        {0x82, 0, 0x008000, 0x200000}, {0x82, 0, 0x1F8001, 0x2F8001}, {0x02, 0, 0x008000, 0x000000},
        {0x02, 0, 0xC00010, 0x200010}, {0x85, 1, 0x208000, 0x100000}, {0x83, 3, 0xA08000, 0x300000},
        {0x87, 2, 0x808000, 0x300000},  // bank 7 wraps by the 4 MiB ROM
    };
    for (const Case &c : cases) {
        sa1_reset(chip());
        cpu_write(0x2220u + c.quarter, c.quarter_register);
        uint8_t expected = rom_byte(c.offset);
        EXPECT_EQ(cpu_read(c.addr24), expected) << std::hex << c.addr24;
        EXPECT_EQ(sa1_read(c.addr24), expected) << std::hex << c.addr24;
        uint8_t *p = sa1_cpu_memory_ptr(chip(), (uint8_t)(c.addr24 >> 16), (uint16_t)c.addr24);
        EXPECT_EQ(p, cart->rom + c.offset) << std::hex << c.addr24;
    }
    // Nothing is mapped between: the open-bus byte and no pointer.
    EXPECT_EQ(cpu_read(0x501234), 0xFF);
    EXPECT_EQ(sa1_cpu_memory_ptr(chip(), 0x50, 0x1234), nullptr);
    EXPECT_EQ(sa1_cpu_memory_ptr(chip(), 0x00, 0x2000), nullptr);
}

TEST_F(Sa1MapTest, SCpuVectorReplacementAnswersBanks00And80Only)
{
    load();
    sa1_write(0x220C, 0x34);
    sa1_write(0x220D, 0x12);
    sa1_write(0x220E, 0x78);
    sa1_write(0x220F, 0x56);
    EXPECT_EQ(cpu_read(0x00FFEA), rom_byte(0x7FEA));
    sa1_write(0x2209, 0x50);
    struct Case {
        uint32_t addr24;
        int value;  // -1: the ROM byte
    } cases[] = {{0x00FFEA, 0x34}, {0x00FFEB, 0x12}, {0x80FFEE, 0x78}, {0x80FFEF, 0x56},
                 {0x01FFEA, -1},   {0x00FFEC, -1},   {0x00FFFA, -1}};
    for (const Case &c : cases) {
        uint8_t bank = (uint8_t)(c.addr24 >> 16);
        uint8_t *p = sa1_cpu_memory_ptr(chip(), bank, (uint16_t)c.addr24);
        if (c.value < 0) {
            EXPECT_NE(p, nullptr) << std::hex << c.addr24;
            EXPECT_EQ(cpu_read(c.addr24), *p) << std::hex << c.addr24;
        } else {
            EXPECT_EQ(p, nullptr) << std::hex << c.addr24;
            EXPECT_EQ(cpu_read(c.addr24), c.value) << std::hex << c.addr24;
        }
    }
    // $2300 shows both switches.
    EXPECT_EQ(cpu_read(0x002300) & 0x50, 0x50);
}

TEST_F(Sa1Test, BwramWindowsAndPointersOfBothProcessors)
{
    load(0x8000);
    cpu_write(0x2226, 0x80);
    sa1_write(0x2227, 0x80);
    cpu_write(0x2224, 0x02);  // S-CPU window on block 2 ($4000)
    sa1_write(0x2225, 0x03);  // SA-1 window on block 3 ($6000)
    cpu_write(0x006010, 0xA1);
    EXPECT_EQ(bwram()[0x4010], 0xA1);
    sa1_write(0x006010, 0xB2);
    EXPECT_EQ(bwram()[0x6010], 0xB2);
    cpu_write(0x415678, 0xC3);  // bank $41: offset $15678 wraps by 32 KiB
    EXPECT_EQ(bwram()[0x5678], 0xC3);
    sa1_write(0x5F0001, 0xD4);  // SA-1 banks $40-$5F are linear too
    EXPECT_EQ(bwram()[0x0001], 0xD4);
    EXPECT_EQ(sa1_read(0x400001), 0xD4);
    EXPECT_EQ(cpu_read(0x4F0001), 0xD4);
    EXPECT_EQ(sa1_cpu_memory_ptr(chip(), 0x00, 0x6010), bwram() + 0x4010);
    EXPECT_EQ(sa1_cpu_memory_ptr(chip(), 0x41, 0x5678), bwram() + 0x5678);
    EXPECT_NE(sa1_cpu_memory_ptr(chip(), 0x00, 0x3123), nullptr);
    EXPECT_EQ(sa1_cpu_memory_ptr(chip(), 0x80, 0x3123), sa1_cpu_memory_ptr(chip(), 0x00, 0x3123));
    cpu_write(0x2229, 0xFF);
    cpu_write(0x003123, 0x5E);
    EXPECT_EQ(*sa1_cpu_memory_ptr(chip(), 0x00, 0x3123), 0x5E);
    EXPECT_EQ(sa1_read(0x000123), 0x5E);  // the SA-1 also sees I-RAM at $0000-$07FF
}

TEST_F(Sa1Test, MissingBwramReadsOpenBusAndTakesNoWrites)
{
    load(0);
    cpu_write(0x2226, 0x80);
    cpu_write(0x400000, 0x12);
    EXPECT_EQ(cpu_read(0x400000), 0xFF);
    EXPECT_EQ(cpu_read(0x006000), 0xFF);
    EXPECT_EQ(sa1_cpu_memory_ptr(chip(), 0x40, 0x0000), nullptr);
    EXPECT_EQ(sa1_cpu_memory_ptr(chip(), 0x00, 0x6000), nullptr);
    sa1_write(0x400000, 0x34);
    sa1_read(0x008000);  // drives the open bus with a ROM byte
    EXPECT_EQ(sa1_read(0x400000), rom_byte(0));
}

TEST_F(Sa1Test, BwramProtectionForBothProcessors)
{
    load(0x10000);
    struct Case {
        uint8_t exponent;
        uint8_t cpu_enable, sa1_enable;
        uint32_t offset;
        bool written;
    } cases[] = {
        {15, 0, 0, 0x0000, false}, {15, 0, 0, 0xFFFF, false}, {0, 0, 0, 0x00FF, false}, {0, 0, 0, 0x0100, true},
        {0, 0, 0, 0xFFFF, true},   {3, 0, 0, 0x07FF, false},  {3, 0, 0, 0x0800, true},  {15, 0x80, 0, 0x0000, true},
        {15, 0, 0x80, 0x1234, true},
    };
    for (const Case &c : cases) {
        for (int side = 0; side < 4; side++) {
            std::memset(bwram(), 0, 0x10000);
            cpu_write(0x2228, c.exponent);
            cpu_write(0x2226, c.cpu_enable);
            sa1_write(0x2227, c.sa1_enable);
            cpu_write(0x2224, (uint8_t)(c.offset >> 13));
            sa1_write(0x2225, (uint8_t)(c.offset >> 13));
            uint16_t window = (uint16_t)(0x6000 | (c.offset & 0x1FFF));
            switch (side) {
            case 0: cpu_write(0x400000 + c.offset, 0x77); break;
            case 1: cpu_write(window, 0x77); break;
            case 2: sa1_write(0x400000 + c.offset, 0x77); break;
            default: sa1_write(window, 0x77); break;
            }
            EXPECT_EQ(bwram()[c.offset] == 0x77, c.written)
                << "exponent " << (int)c.exponent << " offset " << c.offset << " side " << side;
        }
    }
}

TEST_F(Sa1Test, IramWritesFollowTheWriteEnableMaskOfTheirSide)
{
    load();
    sa1_write(0x222A, 0x01);
    cpu_write(0x2229, 0x80);
    sa1_write(0x000010, 0x11);  // SA-1 block 0: on
    sa1_write(0x003110, 0x22);  // SA-1 block 1: off
    sa1_write(0x803710, 0x33);  // SA-1 block 7: off
    cpu_write(0x003710, 0x44);  // S-CPU block 7: on
    cpu_write(0x003020, 0x55);  // S-CPU block 0: off
    EXPECT_EQ(iram(0x010), 0x11);
    EXPECT_EQ(iram(0x110), 0x00);
    EXPECT_EQ(iram(0x710), 0x44);
    EXPECT_EQ(iram(0x020), 0x00);
}

// Leaving reset clears the SA-1's mask: a program that does not open I-RAM cannot write it.
TEST_F(Sa1Test, ReleaseClearsTheSa1IramMask)
{
    Asm start(0x8000);
    start.poke(0x3000, 0x66).stp();
    place(start);
    load();
    sa1_write(0x222A, 0xFF);
    release(0x8000);
    run(1000);
    EXPECT_EQ(iram(0x000), 0x00);
}

TEST_F(Sa1Test, BitmapViewPacksPixelsInBwram)
{
    load(0x2000);
    sa1_write(0x2227, 0x80);
    // 2 bits per pixel: four pixels to a byte, the first in the low bits.
    sa1_write(0x223F, 0x80);
    const uint8_t two[] = {1, 2, 3, 0, 3, 3, 1, 2};
    for (uint32_t p = 0; p < 8; p++)
        sa1_write(0x600000 + p, (uint8_t)(two[p] | 0xFC));
    EXPECT_EQ(bwram()[0], 0x39);
    EXPECT_EQ(bwram()[1], 0x9F);
    for (uint32_t p = 0; p < 8; p++)
        EXPECT_EQ(sa1_read(0x600000 + p), two[p]);
    // 4 bits per pixel through the $6000 window with its bitmap switch.
    sa1_write(0x223F, 0x00);
    sa1_write(0x2225, 0x81);  // bitmap view, block 1: pixel $2000 + address
    sa1_write(0x006001, 0xA5);
    sa1_write(0x006002, 0x03);
    EXPECT_EQ(bwram()[0x1000], 0x50);
    EXPECT_EQ(bwram()[0x1001], 0x03);
    EXPECT_EQ(sa1_read(0x006001), 0x05);
    // Pixel writes obey the protection of their byte.
    sa1_write(0x2227, 0x00);
    cpu_write(0x2228, 0x00);
    sa1_write(0x600001, 0x00);
    EXPECT_EQ(bwram()[0], 0x39);
}

// Wait cycles: BW-RAM costs the SA-1 one cycle per access, ROM one per access while the S-CPU is on ROM.
TEST_F(Sa1Test, WaitCyclesOfSharedMemories)
{
    struct Case {
        uint16_t data;
        uint32_t cpu_bus;
        double clocks_per_loop;  // LDA abs (4) + BRA (3), 2 master clocks a cycle
    } cases[] = {
        {0x3000, 0x7E0000, 14}, {0x0000, 0x001000, 14}, {0x6000, 0x7E0000, 16},
        {0x3000, 0x008000, 24}, {0x3000, 0xC00000, 24}, {0x6000, 0x408000, 16},
    };
    for (const Case &c : cases) {
        Asm loop(0x8000);
        loop.lda(c.data).bra(0x8000);
        place(loop);
        load();
        cart_note_cpu_bus(cart, (uint8_t)(c.cpu_bus >> 16), (uint16_t)c.cpu_bus);
        release(0x8000);
        run(1000);
        uint64_t clock0 = sa1_master_clock(chip()), count0 = sa1_instructions_executed(chip());
        run(2000000);
        double per_loop = 2.0 * (double)(sa1_master_clock(chip()) - clock0) /
                          (double)(sa1_instructions_executed(chip()) - count0);
        EXPECT_NEAR(per_loop, c.clocks_per_loop, 0.01) << std::hex << c.data << " " << c.cpu_bus;
        cart_free(cart);
        cart = nullptr;
        clock = 0;
    }
}

// ---------------------------------------------------------------------------------------------------
// Arithmetic unit

class Sa1ArithmeticTest : public Sa1Board {
protected:
    void operands(int16_t ma, uint16_t mb)
    {
        sa1_write16(0x2251, (uint16_t)ma);
        sa1_write16(0x2253, mb);
    }
    uint64_t result()
    {
        uint64_t r = 0;
        for (uint32_t k = 0; k < 5; k++)
            r |= (uint64_t)sa1_read(0x2306 + k) << (8 * k);
        return r;
    }
    bool overflow() { return sa1_read(0x230B) == 0x80; }
};

TEST_F(Sa1ArithmeticTest, DivideExamplesAndDivideByZero)
{
    load();
    struct Case {
        int16_t ma;
        uint16_t mb;
        uint64_t result;
    } cases[] = {{-7, 2, 0x0001FFFC}, {-1, 3, 0x0002FFFF}, {7, 2, 0x00010003},
                 {-32768, 65535, 0x7FFFFFFF}, {0, 9, 0},
                 // By zero the console answers $FFFF (or $0001 below zero) with the dividend's magnitude.
                 {1234, 0, 0x04D2FFFF}, {-1234, 0, 0x04D20001}, {0, 0, 0x0000FFFF},
                 {32767, 0, 0x7FFFFFFF}, {-32768, 0, 0x80000001}, {-1, 0, 0x00010001}};
    for (const Case &c : cases) {
        sa1_write(0x2250, 0x01);
        operands(c.ma, c.mb);
        EXPECT_EQ(result(), c.result) << c.ma << " / " << c.mb;
    }
    // Both operands are gone after a divide (by 0 too): a multiply by a new MB alone gives 0.
    sa1_write(0x2250, 0x01);
    operands(100, 0);
    sa1_write(0x2250, 0x00);
    sa1_write16(0x2253, 5);
    EXPECT_EQ(result(), 0u);
    // A multiply keeps MA for the next one.
    operands(-3, 5);
    EXPECT_EQ(result(), 0xFFFFFFF1u);
    sa1_write16(0x2253, 7);
    EXPECT_EQ(result(), 0xFFFFFFEBu);
}

TEST_F(Sa1ArithmeticTest, CumulativeSumBelowZeroOverflows)
{
    load();
    sa1_write(0x2250, 0x02);
    operands(-1, 1);
    EXPECT_TRUE(overflow());
    EXPECT_EQ(result(), 0xFFFFFFFFFFull);
    operands(2, 3);
    EXPECT_TRUE(overflow());  // past $FF_FFFF_FFFF again
    EXPECT_EQ(result(), 5u);
    operands(1000, 1000);
    EXPECT_FALSE(overflow());
    EXPECT_EQ(result(), 1000005u);
    sa1_write(0x2250, 0x02);  // the write clears the sum
    EXPECT_EQ(result(), 0u);
}

// Random operands against a reference written with floor division and 64-bit sums.
TEST_F(Sa1ArithmeticTest, RandomOperandsMatchAReference)
{
    load();
    std::mt19937 rng(99);
    uint64_t sum = 0;
    bool in_sum = false;
    for (int k = 0; k < 3000; k++) {
        int16_t ma = (int16_t)rng();
        uint16_t mb = rng() % 16 == 0 ? 0 : (uint16_t)rng();  // divisors of 0 now and then
        uint32_t mode = rng() % 3;
        if (mode != 2 || !in_sum) {
            sa1_write(0x2250, (uint8_t)(mode == 2 ? 0x02 : mode));
            sum = 0;
        }
        in_sum = mode == 2;
        operands(ma, mb);
        uint64_t expected;
        if (mode == 0) {
            expected = (uint32_t)((int64_t)ma * (int16_t)mb);
        } else if (mode == 1) {
            if (mb == 0) {
                expected = (uint64_t)(ma < 0 ? -ma : ma) << 16 | (ma < 0 ? 0x0001u : 0xFFFFu);
            } else {
                int64_t q = ma / (int64_t)mb;
                if (ma < 0 && q * mb != ma)
                    q -= 1;
                int64_t r = ma - q * mb;
                expected = (uint64_t)r << 16 | (uint16_t)q;
            }
        } else {
            uint64_t next = sum + (uint64_t)((int64_t)ma * (int16_t)mb);
            bool over = next >= (1ull << 40);
            sum = next & ((1ull << 40) - 1);
            expected = sum;
            ASSERT_EQ(overflow(), over) << k;
        }
        ASSERT_EQ(result(), expected) << "case " << k << " mode " << mode << " " << ma << " " << mb;
    }
}

// ---------------------------------------------------------------------------------------------------
// Variable-length bit reader

class Sa1BitReaderTest : public Sa1Board {
protected:
    Bytes stream;
    uint64_t position = 0;  // bit position from the stream's start

    void fill_iram(uint32_t seed)
    {
        std::mt19937 rng(seed);
        stream.resize(kSa1IramSize);
        cpu_write(0x2229, 0xFF);
        for (uint32_t k = 0; k < kSa1IramSize; k++) {
            stream[k] = (uint8_t)rng();
            cpu_write(0x3000 + k, stream[k]);
        }
    }
    // Bits [from, from + 8) of the stream.
    uint8_t bits_at(uint64_t from) const
    {
        uint32_t value = 0;
        for (uint32_t b = 0; b < 8; b++) {
            uint64_t at = from + b;
            value |= (uint32_t)((stream[at / 8] >> (at % 8)) & 1) << b;
        }
        return (uint8_t)value;
    }
    void start_at(uint32_t addr24)
    {
        sa1_write24(0x2259, addr24);
        position = (uint64_t)(addr24 & 0x7FF) * 8;
    }
};

TEST_F(Sa1BitReaderTest, RandomCountsAgreeWithABitByBitReference)
{
    load();
    fill_iram(5);
    std::mt19937 rng(6);
    start_at(0x000010);
    for (int k = 0; k < 500 && position < 8 * (kSa1IramSize - 8); k++) {
        uint8_t count = (uint8_t)(rng() % 16);
        uint32_t bits = count ? count : 16;
        if (rng() & 1) {
            sa1_write(0x2258, count);  // a write with bit 7 clear advances at once
            position += bits;
            continue;
        }
        sa1_write(0x2258, (uint8_t)(0x80 | count));
        ASSERT_EQ(sa1_read(0x230C), bits_at(position)) << k;
        ASSERT_EQ(sa1_read(0x230C), bits_at(position)) << k;  // $230C never advances
        ASSERT_EQ(sa1_read(0x230D), bits_at(position + 8)) << k;
        position += bits;
    }
}

TEST_F(Sa1BitReaderTest, SixteenBitsAdvanceTwoBytesPerHighRead)
{
    load();
    fill_iram(7);
    start_at(0x000100);
    sa1_write(0x2258, 0x80);  // count 0 means 16
    for (uint32_t k = 0; k < 8; k++) {
        EXPECT_EQ(sa1_read(0x230C), stream[0x100 + 2 * k]);
        EXPECT_EQ(sa1_read(0x230D), stream[0x101 + 2 * k]);
    }
    // A new address starts at bit 0 again; ROM feeds the reader as well.
    sa1_write(0x2258, 0x83);
    sa1_read(0x230D);
    sa1_write24(0x2259, 0x008000);
    EXPECT_EQ(sa1_read(0x230C), rom_byte(0));
    EXPECT_EQ(sa1_read(0x230D), rom_byte(1));
    EXPECT_EQ(sa1_read(0x230C), (uint8_t)(rom_byte(0) >> 3 | rom_byte(1) << 5));
}

// ---------------------------------------------------------------------------------------------------
// DMA

TEST_F(Sa1Test, DmaCountZeroCopiesSixtyFourKilobytesAndEndsEvenWhenProtected)
{
    load(0x20000);
    sa1_write(0x2227, 0x80);
    sa1_write(0x2230, 0x84);            // enable, ROM to BW-RAM
    sa1_write24(0x2232, 0xC10000);      // ROM offset $10000
    sa1_write16(0x2238, 0);
    sa1_write24(0x2235, 0x000100);      // the $2237 write starts it
    for (uint32_t k = 0; k < 0x10000; k++)
        ASSERT_EQ(bwram()[0x100 + k], rom_byte(0x10000 + k)) << k;
    EXPECT_EQ(bwram()[0x10100], 0);
    EXPECT_EQ(bwram()[0xFF], 0);
    EXPECT_EQ((sa1_read(0x2301) >> 5) & 1, 1);

    // Fully protected: nothing lands, the end flag still rises.
    sa1_write(0x220B, 0x20);
    sa1_write(0x2227, 0x00);
    std::memset(bwram(), 0, 0x20000);
    sa1_write(0x2230, 0x84);
    sa1_write24(0x2232, 0xC00000);
    sa1_write24(0x2235, 0x000000);
    for (uint32_t k = 0; k < 0x20000; k++)
        ASSERT_EQ(bwram()[k], 0) << k;
    EXPECT_EQ((sa1_read(0x2301) >> 5) & 1, 1);
}

TEST_F(Sa1Test, DmaSourcesIntoIramStartOnTheMiddleDestinationByte)
{
    load(0x8000);
    for (uint32_t k = 0; k < 16; k++)
        bwram()[0x1230 + k] = (uint8_t)(0xB0 + k);
    cpu_write(0x2229, 0xFF);
    for (uint32_t k = 0; k < 16; k++)
        cpu_write(0x3400 + k, (uint8_t)(0xC0 + k));
    struct Case {
        uint8_t control;
        uint32_t source;
        uint8_t first;
    } cases[] = {{0x80, 0x008004, rom_byte(4)}, {0x81, 0x001230, 0xB0}, {0x82, 0x000400, 0xC0}};
    for (const Case &c : cases) {
        sa1_write(0x2230, c.control);
        sa1_write24(0x2232, c.source);
        sa1_write16(0x2238, 16);
        sa1_write(0x2235, 0x00);
        sa1_write(0x2236, 0x06);  // I-RAM $600: runs here
        EXPECT_EQ(iram(0x600), c.first) << (int)c.control;
        EXPECT_EQ(iram(0x60F), c.control == 0x80 ? rom_byte(19) : (uint8_t)(c.first + 15)) << (int)c.control;
    }
    // Disabled, or with conversion on, the same writes move nothing.
    cpu_write(0x3600, 0);
    sa1_write(0x2230, 0x02);
    sa1_write16(0x2238, 16);
    sa1_write(0x2236, 0x06);
    EXPECT_EQ(iram(0x600), 0);
}

// ---------------------------------------------------------------------------------------------------
// Character conversion

// The planar tile of an 8x8 block of pixels, computed from the console's tile format.
Bytes planar_tile(const uint8_t pixels[8][8], uint32_t bpp)
{
    Bytes tile(8 * bpp, 0);
    for (uint32_t y = 0; y < 8; y++)
        for (uint32_t x = 0; x < 8; x++)
            for (uint32_t plane = 0; plane < bpp; plane++)
                if ((pixels[y][x] >> plane) & 1)
                    tile[(plane / 2) * 16 + y * 2 + (plane % 2)] |= (uint8_t)(0x80 >> x);
    return tile;
}

// A packed bitmap of `chars` characters per row in BW-RAM at `base`: pixel (x, y) in the byte at
// base + y x row bytes + x x bpp / 8, the leftmost pixel in the low bits.
struct PackedBitmap {
    uint32_t bpp, chars, base;
    std::vector<std::vector<uint8_t>> pixels;  // [y][x]

    uint32_t row_bytes() const { return chars * bpp; }
    void write_to(uint8_t *bwram) const
    {
        for (uint32_t y = 0; y < pixels.size(); y++)
            for (uint32_t x = 0; x < chars * 8; x++) {
                uint32_t bit = x * bpp;
                uint8_t &byte = bwram[base + y * row_bytes() + bit / 8];
                byte = (uint8_t)(byte | pixels[y][x] << (bit % 8));
            }
    }
    Bytes expected_tile(uint32_t k) const
    {
        uint8_t block[8][8];
        for (uint32_t y = 0; y < 8; y++)
            for (uint32_t x = 0; x < 8; x++)
                block[y][x] = pixels[(k / chars) * 8 + y][(k % chars) * 8 + x];
        return planar_tile(block, bpp);
    }
};

TEST_F(Sa1Test, ConversionOneServesPlanarTilesToSCpuReads)
{
    load(0x20000);
    std::mt19937 rng(17);
    struct Case {
        uint8_t code;
        uint8_t exponent;
    } cases[] = {{1, 1}, {1, 5}, {2, 0}, {2, 3}, {0, 2}, {0, 4}};
    for (const Case &c : cases) {
        std::memset(bwram(), 0, 0x20000);
        PackedBitmap bitmap{8u >> c.code, 1u << c.exponent, 0x1000, {}};
        const uint32_t tiles = bitmap.chars * 2;  // two character rows
        bitmap.pixels.assign(16, std::vector<uint8_t>(bitmap.chars * 8));
        for (auto &row : bitmap.pixels)
            for (uint8_t &p : row)
                p = (uint8_t)(rng() & ((1u << bitmap.bpp) - 1));
        bitmap.write_to(bwram());

        sa1_write(0x2230, 0xB0);  // DMA on, character conversion 1
        sa1_write(0x2231, (uint8_t)(c.exponent << 2 | c.code));
        sa1_write24(0x2232, bitmap.base);
        sa1_write(0x2235, 0x00);
        sa1_write(0x2236, 0x02);  // I-RAM $200; conversion 1 begins
        EXPECT_EQ(cpu_read(0x002300) & 0x20, 0x20);
        const uint32_t tile_size = 8 * bitmap.bpp;
        for (uint32_t k = 0; k < tiles; k++) {
            Bytes expected = bitmap.expected_tile(k);
            for (uint32_t b = 0; b < tile_size; b++) {
                // The S-CPU reads the bitmap's bytes in order, as a DMA from the source would.
                uint32_t offset = bitmap.base + k * tile_size + b;
                uint8_t value = b % 2 ? cpu_read(0x400000 + offset) : cpu_read(0x006000 | (offset & 0x1FFF));
                ASSERT_LT(offset, 0x2000u);  // the window's block 0 holds it too
                ASSERT_EQ(value, expected[b]) << "code " << (int)c.code << " exp " << (int)c.exponent << " tile "
                                              << k << " byte " << b;
            }
        }
        // $2231 with bit 7 ends it: BW-RAM reads as itself again.
        sa1_write(0x2231, 0x80);
        EXPECT_EQ(cpu_read(0x400000 + bitmap.base), bwram()[bitmap.base]);
        cpu_write(0x2202, 0x20);
    }
}

TEST_F(Sa1Test, ConversionTwoWritesRegisterFileRowsAsPlanarTiles)
{
    load();
    std::mt19937 rng(23);
    for (uint8_t code = 0; code <= 2; code++) {
        const uint32_t bpp = 8u >> code;
        uint8_t rows[16][8];
        for (auto &row : rows)
            for (uint8_t &p : row)
                p = (uint8_t)(rng() & ((1u << bpp) - 1));
        sa1_write(0x2230, 0x00);  // resets the row counter
        sa1_write(0x2230, 0xA0);  // DMA on, character conversion 2
        sa1_write(0x2231, code);
        const uint32_t destination = 0x180 + 5;  // rounded down to the two-tile buffer
        sa1_write(0x2235, (uint8_t)destination);
        sa1_write(0x2236, (uint8_t)(destination >> 8));
        for (uint32_t r = 0; r < 16; r++)
            for (uint32_t x = 0; x < 8; x++)
                sa1_write(0x2240 + (r % 2) * 8 + x, (uint8_t)(rows[r][x] | (0xFF << bpp)));  // only low bits count
        const uint32_t tile_size = 8 * bpp;
        const uint32_t buffer = destination & ~(2 * tile_size - 1);
        for (uint32_t t = 0; t < 2; t++) {
            uint8_t block[8][8];
            std::memcpy(block, rows[8 * t], sizeof(block));
            Bytes expected = planar_tile(block, bpp);
            for (uint32_t b = 0; b < tile_size; b++)
                ASSERT_EQ(iram((uint16_t)(buffer + t * tile_size + b)), expected[b])
                    << "bpp " << bpp << " tile " << t << " byte " << b;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Save block and lifecycle

Bytes save_block(Sa1 *chip)
{
    MemorySaveLoadStream counter = memory_stream_counter();
    sa1_saveload(chip, &counter.base);
    Bytes block(counter.position);
    MemorySaveLoadStream writer = memory_stream_writer(block.data(), block.size());
    sa1_saveload(chip, &writer.base);
    EXPECT_FALSE(writer.failed);
    return block;
}

bool load_block(Sa1 *chip, const Bytes &block)
{
    MemorySaveLoadStream reader = memory_stream_reader(block.data(), block.size());
    sa1_saveload(chip, &reader.base);
    return !reader.failed && reader.position == block.size();
}

// A busy program touching every unit, so that the block holds more than power-on values.
class Sa1SaveTest : public Sa1Board {
protected:
    void SetUp() override
    {
        Asm main(0x8000);
        open_iram(main).poke(0x2227, 0x80).poke(0x2210, 0x01).poke(0x2212, 0x40).poke(0x220A, 0x40).cli();
        main.poke(0x2250, 0x02).poke(0x2258, 0x85).poke(0x2231, 0x15).poke(0x223F, 0x80).poke(0x2225, 0x81);
        const uint16_t loop = main.here();
        main.inc(0x3000).lda(0x3000).sta(0x2251).sta(0x2254).lda(0x230D).sta(0x6001);
        main.lda_long(0x400010).op({0x1A}).sta_long(0x400010).bra(loop);  // INC A between
        Asm irq(0x8200);
        irq.inc(0x3001).poke(0x220B, 0x40).rti();
        place(main);
        place(irq);
        load(0x8000);
        cpu_write(0x2207, 0x00);
        cpu_write(0x2208, 0x82);
        cpu_write(0x2224, 0x01);
        release(0x8000);
        run(300000 + 13);
    }
};

TEST_F(Sa1SaveTest, SaveLoadSaveGivesIdenticalBytes)
{
    Bytes first = save_block(chip());
    ASSERT_EQ(first.size(), (size_t)kSa1SaveBlockSize);
    EXPECT_GT(iram(0x001), 0);  // the timer IRQ ran
    ASSERT_TRUE(load_block(chip(), first));
    EXPECT_EQ(save_block(chip()), first);

    // Into a chip of another cartridge, which then runs on exactly as the first.
    Cart *other = cart_init(nullptr);
    ASSERT_TRUE(cart_load(other, kCartSa1, rom.data(), (uint32_t)rom.size(), 0x8000));
    ASSERT_TRUE(load_block(other->sa1, first));
    std::memcpy(other->sram, bwram(), 0x8000);
    EXPECT_EQ(save_block(other->sa1), first);
    run(50000);
    cart_sync_coprocessors(other, clock);
    EXPECT_EQ(save_block(other->sa1), save_block(chip()));
    EXPECT_EQ(std::memcmp(other->sram, bwram(), 0x8000), 0);
    cart_free(other);

    // Through the cartridge's own block: the bus address first, then the chip.
    MemorySaveLoadStream counter = memory_stream_counter();
    cart_saveload(cart, &counter.base);
    EXPECT_EQ(counter.position, 0x8000u + 4 + kSa1SaveBlockSize);
}

// Seeded bit flips: every loaded block comes back within the ranges of its registers and runs on.
TEST_F(Sa1SaveTest, HostileBlocksAreBroughtIntoRangeAndRunOn)
{
    const Bytes good = save_block(chip());
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 60; trial++) {
        Bytes block = good;
        int flips = 1 + (int)(rng() % 64);
        for (int f = 0; f < flips; f++) {
            size_t at = rng() % block.size();
            if (at >= kIramAt && at < kTailAt && (rng() & 3))
                at = kRegsAt + rng() % kSa1RegisterBlockSize;  // favour the fields over I-RAM
            block[at] ^= (uint8_t)(1u << (rng() % 8));
        }
        if (trial % 5 == 0)
            std::memset(block.data() + kRegsAt, 0xFF, kSa1RegisterBlockSize);
        if (trial % 7 == 0)
            std::memset(block.data() + kHAt, 0xFF, 4 + 2 + 1 + 1 + 1 + 1);
        ASSERT_TRUE(load_block(chip(), block));
        Bytes loaded = save_block(chip());
        const uint8_t *r = loaded.data() + kRegsAt;
        EXPECT_LE(r[57], 5) << trial;                      // characters-per-row exponent
        EXPECT_LE(r[58], 2) << trial;                      // colour depth code
        EXPECT_GE(r[106], 1) << trial;                     // bit count
        EXPECT_LE(r[106], 16) << trial;
        EXPECT_LE(r[107], 7) << trial;                     // bit offset
        EXPECT_LE(r[47], 15) << trial;                     // protection exponent
        EXPECT_LE(loaded[kRowAt], 15) << trial;            // conversion row
        EXPECT_LE(loaded[kVectorSelectAt], 2) << trial;
        uint32_t h = loaded[kHAt] | loaded[kHAt + 1] << 8 | loaded[kHAt + 2] << 16 | (uint32_t)loaded[kHAt + 3] << 24;
        uint32_t v = loaded[kVAt] | loaded[kVAt + 1] << 8;
        EXPECT_LT(h, r[26] ? 2048u : 1364u) << trial;
        EXPECT_LT(v, 512u) << trial;
        for (size_t k : {7, 29, 59, 89, 94, 95, 122, 123, 124, 125, 126, 127})
            EXPECT_EQ(r[k], 0) << "reserved byte " << k << " trial " << trial;
        // It runs on, and every unit reads its restored state without leaving its memories.
        clock = sa1_master_clock(chip());
        run(20000);
        cpu_write(0x2200, 0x00);
        cpu_read(0x400000);
        cpu_read(0x006000);
        sa1_read(0x230C);
        sa1_read(0x230D);
    }
}

// A loaded clock far from the machine's: far behind, a sync runs at most a second's worth of
// instructions (not hours of them); far ahead, it is taken back to the machine's and the SA-1 runs on from
// the next sync instead of standing still.
TEST_F(Sa1SaveTest, LoadedClockFarFromTheMachinesNeitherHangsNorFreezes)
{
    const Bytes good = save_block(chip());
    const uint64_t second = 21477272;
    struct Case {
        const char *what;
        uint64_t block_clock;
        uint64_t machine_clock;
    } cases[] = {
        {"behind", 0, 1ull << 40},
        {"ahead", 1ull << 62, clock + 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes block = good;
        for (int k = 0; k < 8; k++)
            block[kTailAt + k] = (uint8_t)(c.block_clock >> (8 * k));
        ASSERT_TRUE(load_block(chip(), block));
        uint64_t before = sa1_instructions_executed(chip());
        clock = c.machine_clock;
        run(20000);
        run(20000);
        uint64_t ran = sa1_instructions_executed(chip()) - before;
        EXPECT_GT(ran, 0u);
        EXPECT_LE(ran, second);
        EXPECT_GE(sa1_master_clock(chip()), clock);
        EXPECT_LT(sa1_master_clock(chip()), clock + 1000);
    }
}

TEST(Sa1Chip, NullChipEntriesDoNothing)
{
    EXPECT_EQ(sa1_cpu_read(nullptr, 0, 0x3000, 0x42), 0x42);
    EXPECT_EQ(sa1_cpu_memory_ptr(nullptr, 0, 0x3000), nullptr);
    EXPECT_EQ(sa1_instructions_executed(nullptr), 0u);
    EXPECT_EQ(sa1_master_clock(nullptr), 0u);
    sa1_cpu_write(nullptr, 0, 0x2200, 0);
    sa1_sync(nullptr, 1000);
    sa1_reset(nullptr);
    sa1_set_cpu_bus_address(nullptr, 0);
    sa1_destroy(nullptr);
    MemorySaveLoadStream counter = memory_stream_counter();
    sa1_saveload(nullptr, &counter.base);
    EXPECT_EQ(counter.position, 0u);
}

// Without the runtime's core table no SA-1 can be made: a board of this built chip then refuses to load.
TEST(Sa1Chip, WithoutACoreTableTheBoardRefusesToLoad)
{
    Bytes rom(0x8000, 0xEA);
    sa1_install_core_funcs(nullptr);
    EXPECT_EQ(sa1_create(rom.data(), rom.size(), nullptr, 0), nullptr);
    Cart *cart = cart_init(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cart_load(cart, kCartSa1, rom.data(), (uint32_t)rom.size(), 0x2000));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cart->type, kCartNone);
    EXPECT_EQ(err.find("not built yet"), std::string::npos) << err;
    testsupport::install_layer_tables();
    EXPECT_TRUE(cart_load(cart, kCartSa1, rom.data(), (uint32_t)rom.size(), 0x2000));
    EXPECT_NE(cart->sa1, nullptr);
    cart_free(cart);
}

}  // namespace
