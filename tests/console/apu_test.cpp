// Audio unit: boot ROM and upload protocol through the timed port queue, the queue and time base,
// timers, the I/O registers, and the Apu block and rollback copy.
#include "console/apu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <iterator>
#include <ostream>
#include <memory>
#include <vector>

#include "console/dsp.h"
#include "console/spc.h"
#include "platform/platform_saveload_stream.h"
#include "platform/platform_switches.h"
#include "support/test_support.h"

namespace {

class ApuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        apu = apu_init();
        ASSERT_NE(apu, nullptr);
        apu_reset(apu);
    }
    void TearDown() override { apu_free(apu); }

    void cycles(uint32_t n)
    {
        for (uint32_t k = 0; k < n; k++)
            apu_cycle(apu);
    }

    Apu *apu = nullptr;
};

// The S-CPU side of the boot protocol, as a game's uploader does it, with every port write going
// through the timed queue the way the runtime sends them: guest time advances a few APU cycles per
// access and the unit is run up to it while the uploader polls.
class Uploader {
public:
    explicit Uploader(Apu *apu) : apu_(apu) {}

    bool waitReady()
    {
        for (int k = 0; k < 20000; k++) {
            if (apu_->smpPorts[0] == 0xAA && apu_->smpPorts[1] == 0xBB) {
                first_ = true;
                return true;
            }
            poll();
        }
        return false;
    }

    bool block(uint16_t address, const std::vector<uint8_t> &bytes)
    {
        if (!command(address, 1))
            return false;
        for (size_t n = 0; n < bytes.size(); n++) {
            write(1, bytes[n]);
            write(0, (uint8_t)n);
            if (!waitPort0((uint8_t)n))
                return false;
        }
        return true;
    }

    bool execute(uint16_t entry) { return command(entry, 0); }

    uint64_t guest() const { return guest_; }

private:
    // Address, then command, then the kick; the kick is $CC right after the ready signature and
    // otherwise the port's value plus $22 (never 0), which is always far enough ahead of the index.
    bool command(uint16_t address, uint8_t cmd)
    {
        uint8_t kick = first_ ? 0xCC : (uint8_t)(apu_->smpPorts[0] + 0x22);
        if (kick == 0)
            kick = 0x23;
        first_ = false;
        write(2, (uint8_t)address);
        write(3, (uint8_t)(address >> 8));
        write(1, cmd);
        write(0, kick);
        return waitPort0(kick);
    }

    void write(uint8_t port, uint8_t value)
    {
        guest_ += 6;
        while (!apu_schedulePortWrite(apu_, port, value, guest_))
            apu_cycle(apu_);
    }

    void poll()
    {
        guest_ += 4;
        if (apu_->timeBaseValid) {
            apu_runToGuestCycle(apu_, guest_, 1u << 20);
        } else {
            for (int k = 0; k < 4; k++)
                apu_cycle(apu_);
        }
    }

    bool waitPort0(uint8_t value)
    {
        for (int k = 0; k < 20000; k++) {
            poll();
            if (apu_->smpPorts[0] == value)
                return true;
        }
        return false;
    }

    Apu *apu_;
    uint64_t guest_ = 1000;
    bool first_ = true;
};

// ---------------------------------------------------------------------------------------------
// Boot ROM and upload protocol

TEST_F(ApuTest, AfterResetTheBootRomClearsPageZeroAndShowsAABB)
{
    memset(apu->ram, 0x55, sizeof(apu->ram));
    EXPECT_EQ(apu->spc->pc, 0xFFC0);
    EXPECT_EQ(apu->opcodeCyclesLeft, 7);
    uint64_t before = g_spc_pc_histogram[0xFFC0];
    cycles(7);
    EXPECT_EQ(apu->spc->pc, 0xFFC0);  // the first instruction runs on the eighth cycle
    cycles(1);
    EXPECT_EQ(apu->spc->pc, 0xFFC2);
    EXPECT_EQ(g_spc_pc_histogram[0xFFC0], before + 1);

    uint32_t n = 8;
    while (!(apu->smpPorts[0] == 0xAA && apu->smpPorts[1] == 0xBB) && n < 10000) {
        apu_cycle(apu);
        n++;
    }
    ASSERT_LT(n, 10000u) << "no ready signature";
    EXPECT_GT(n, 2000u);  // the page-zero fill takes about 2,400 cycles
    EXPECT_LT(n, 3000u);
    EXPECT_EQ(apu->ram[0x0000], 0x55);
    for (int a = 0x01; a <= 0xEF; a++)
        ASSERT_EQ(apu->ram[a], 0) << a;
    EXPECT_EQ(apu->ram[0x0100], 0x55);
    EXPECT_EQ(apu->spc->sp, 0xEF);
    EXPECT_EQ(apu->smpPorts[2], 0);
    EXPECT_EQ(apu->smpPorts[3], 0);
}

TEST_F(ApuTest, ProgramUploadedThroughTheQueuedPortsRunsAndAnswersOnAPort)
{
    // $0300: mov $F6,#$5A ; mov $F7,#$A5 ; bra $0306
    const std::vector<uint8_t> program = {0x8F, 0x5A, 0xF6, 0x8F, 0xA5, 0xF7, 0x2F, 0xFE};
    // A second block longer than a page, so the destination pointer steps to the next page.
    std::vector<uint8_t> data(300);
    for (size_t k = 0; k < data.size(); k++)
        data[k] = (uint8_t)(k * 7 + 3);

    Uploader up(apu);
    ASSERT_TRUE(up.waitReady());
    ASSERT_TRUE(up.block(0x0300, program));
    ASSERT_TRUE(up.block(0x10F0, data));
    ASSERT_TRUE(up.execute(0x0300));
    EXPECT_EQ(memcmp(apu->ram + 0x0300, program.data(), program.size()), 0);
    EXPECT_EQ(memcmp(apu->ram + 0x10F0, data.data(), data.size()), 0);
    EXPECT_EQ(apu->ram[0x10F0 + 300], 0);

    // Entry state of the uploaded program (its first instruction starts 12 cycles after the echo,
    // and the uploader polls every 4).
    int guard = 0;
    while (apu->spc->pc != 0x0300 && guard++ < 1000)
        apu_cycle(apu);
    ASSERT_EQ(apu->spc->pc, 0x0300);
    EXPECT_EQ(apu->spc->a, 0);
    EXPECT_EQ(apu->spc->x, 0);
    EXPECT_EQ(apu->spc->y, 0);
    EXPECT_EQ(apu->spc->sp, 0xEF);
    EXPECT_EQ(apu->spc->z, 1);
    EXPECT_EQ(apu->spc->n, 0);
    EXPECT_EQ(apu->ram[0x0000], 0x00);  // the entry address is left at $0000/$0001
    EXPECT_EQ(apu->ram[0x0001], 0x03);
    EXPECT_EQ(apu->iplEnabled, 1);

    cycles(40);
    EXPECT_EQ(apu->smpPorts[2], 0x5A);
    EXPECT_EQ(apu->smpPorts[3], 0xA5);
    EXPECT_EQ(apu->smpPorts[1], 0xBB);
}

TEST_F(ApuTest, ProgramThatReturnsToTheBootRomCanBeReplaced)
{
    // $0400: mov $F6,#$77 ; jmp $FFC0
    const std::vector<uint8_t> first = {0x8F, 0x77, 0xF6, 0x5F, 0xC0, 0xFF};
    // $0500: mov $F7,#$99 ; bra $0503
    const std::vector<uint8_t> second = {0x8F, 0x99, 0xF7, 0x2F, 0xFE};

    Uploader up(apu);
    ASSERT_TRUE(up.waitReady());
    ASSERT_TRUE(up.block(0x0400, first));
    ASSERT_TRUE(up.execute(0x0400));
    // The echo of the execute kick stays until the boot ROM signals ready again.
    ASSERT_TRUE(up.waitReady());
    EXPECT_EQ(apu->smpPorts[2], 0x77);
    ASSERT_TRUE(up.block(0x0500, second));
    ASSERT_TRUE(up.execute(0x0500));
    cycles(40);
    EXPECT_EQ(apu->smpPorts[3], 0x99);
}

TEST_F(ApuTest, FastUploadEndsLikeTheBootProtocol)
{
    EXPECT_EQ(apu_waitForTransferReady(apu, 1, 0x42, 10), 0);  // the fill is still running
    ASSERT_EQ(apu_waitForTransferReady(apu, 1, 0x42, 10000), 1);
    EXPECT_EQ(apu->cpuPorts[1], 0x42);

    const uint8_t program[] = {0x8F, 0x3C, 0xF6, 0x2F, 0xFE};  // mov $F6,#$3C ; bra self
    memcpy(apu->ram + 0x0800, program, sizeof(program));
    ASSERT_EQ(apu_finishHleTransfer(apu, 0x0800, 10000), 1);
    EXPECT_EQ(apu->smpPorts[0], 0xCC);
    for (int p = 0; p < 4; p++)
        EXPECT_EQ(apu->cpuPorts[p], 0) << p;
    cycles(40);
    EXPECT_EQ(apu->smpPorts[2], 0x3C);
}

TEST_F(ApuTest, FastUploadTerminatorTimesOutWhenNobodyAnswers)
{
    apu->spc->stopped = 1;
    EXPECT_EQ(apu_finishHleTransfer(apu, 0x0800, 500), 0);
    EXPECT_EQ(apu->apuClock, 500u);
    EXPECT_EQ(apu->cpuPorts[0], 0xCC);
}

// The SPC700 test cartridges: their 65816 side only uploads one block to $0200 through the boot
// protocol and starts it; the SPC700 program then reports check n on port 0 as n (passed) or
// $80 | n (failed), waiting about a second on timer 0 between checks. Here the block is taken from
// the cartridge and uploaded the same way, without the 65816.
struct CartridgePayload {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// Finds the uploader's byte loop: LDA $00:src,X / STA $2141 / TXA / STA $2140 / INX / CMP $2140 /
// BNE / CPX #length.
static bool find_payload(const std::vector<uint8_t> &rom, CartridgePayload *out)
{
    const uint8_t tail[] = {0x8D, 0x41, 0x21, 0x8A, 0x8D, 0x40, 0x21, 0xE8, 0xCD, 0x40, 0x21, 0xD0, 0xFB, 0xE0};
    for (size_t k = 0; k + 4 + sizeof(tail) + 2 <= rom.size(); k++) {
        if (rom[k] != 0xBF || rom[k + 3] != 0x00 || memcmp(&rom[k + 4], tail, sizeof(tail)) != 0)
            continue;
        uint32_t source = rom[k + 1] | rom[k + 2] << 8;
        out->length = rom[k + 4 + sizeof(tail)] | rom[k + 5 + sizeof(tail)] << 8;
        if (source < 0x8000)
            return false;
        out->offset = source - 0x8000;  // LoROM bank 0
        return out->offset + out->length <= rom.size();
    }
    return false;
}

struct CartridgeCase {
    const char *name;
    int checks;  // checks the cartridge reports before it goes quiet
};

void PrintTo(const CartridgeCase &c, std::ostream *os)
{
    *os << c.name;
}

class SpcTestCartridge : public ::testing::TestWithParam<CartridgeCase> {};

TEST_P(SpcTestCartridge, EveryCheckPasses)
{
    std::filesystem::path dir = testsupport::testroms_dir();
    std::string name = GetParam().name;
    std::filesystem::path file = dir / "CPUTest" / "SPC700" / name / ("SPC700" + name + ".sfc");
    std::vector<uint8_t> rom = testsupport::read_file(file);
    if (rom.empty())
        GTEST_SKIP() << "test cartridge not found: " << file;
    CartridgePayload payload;
    ASSERT_TRUE(find_payload(rom, &payload)) << "no upload loop in " << file;

    Apu *apu = apu_init();
    ASSERT_NE(apu, nullptr);
    apu_reset(apu);
    Uploader up(apu);
    ASSERT_TRUE(up.waitReady());
    std::vector<uint8_t> block(rom.begin() + payload.offset, rom.begin() + payload.offset + payload.length);
    ASSERT_TRUE(up.block(0x0200, block));
    ASSERT_TRUE(up.execute(0x0200));
    // Let the program take the execute kick's echo off port 0 before watching it.
    for (int k = 0; k < 100; k++)
        apu_cycle(apu);

    // Run until port 0 has not changed for 3 M cycles (three times the wait between checks).
    uint8_t last = apu->smpPorts[0];
    uint8_t expectedNext = 1;
    uint64_t quietSince = 0;
    uint64_t n = 0;
    for (; n < 400000000ull && n - quietSince < 3000000; n++) {
        apu_cycle(apu);
        if (apu->smpPorts[0] == last)
            continue;
        last = apu->smpPorts[0];
        quietSince = n;
        ASSERT_EQ(last & 0x80, 0) << name << ": check " << (last & 0x7F) << " failed";
        EXPECT_EQ(last, expectedNext) << name;
        expectedNext = (uint8_t)(last + 1);
    }
    EXPECT_EQ(expectedNext - 1, GetParam().checks) << name << ": checks reported";
    EXPECT_LT(n, 400000000ull) << name << ": still reporting";
    apu_free(apu);
}

INSTANTIATE_TEST_SUITE_P(Cartridges, SpcTestCartridge,
                         ::testing::Values(CartridgeCase{"ADC", 26}, CartridgeCase{"AND", 28},
                                           CartridgeCase{"DEC", 14}, CartridgeCase{"EOR", 26}),
                         [](const ::testing::TestParamInfo<CartridgeCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Port queue and time base

TEST_F(ApuTest, QueueHoldsExactly1024Writes)
{
    for (uint32_t k = 0; k < kApuPortQueueSize; k++)
        ASSERT_EQ(apu_schedulePortWrite(apu, (uint8_t)k, (uint8_t)k, 100 + k), 1) << k;
    EXPECT_EQ(apu_portQueueDepth(apu), 1024u);
    uint64_t lastGuest = apu->lastGuest;
    uint64_t lastDue = apu->lastDue;
    EXPECT_EQ(apu_schedulePortWrite(apu, 0, 0xEE, 5000), 0);
    EXPECT_EQ(apu_portQueueDepth(apu), 1024u);
    EXPECT_EQ(apu->lastGuest, lastGuest);
    EXPECT_EQ(apu->lastDue, lastDue);
    // One cycle applies the first write (due at once) and frees a slot.
    apu_cycle(apu);
    EXPECT_EQ(apu_portQueueDepth(apu), 1023u);
    EXPECT_EQ(apu_schedulePortWrite(apu, 0, 0xEE, 5000), 1);
}

// Runs cycle by cycle and records the apuClock of the cycle in which each port value appeared.
struct Appearance {
    int port;
    uint8_t value;
    uint64_t clock;
};

static std::vector<Appearance> watch_ports(Apu *apu, uint32_t n)
{
    std::vector<Appearance> seen;
    uint8_t last[4];
    memcpy(last, apu->cpuPorts, 4);
    for (uint32_t k = 0; k < n; k++) {
        uint64_t clock = apu->apuClock;
        apu_cycle(apu);
        for (int p = 0; p < 4; p++) {
            if (apu->cpuPorts[p] != last[p]) {
                seen.push_back({p, apu->cpuPorts[p], clock});
                last[p] = apu->cpuPorts[p];
            }
        }
    }
    return seen;
}

TEST_F(ApuTest, QueuedWritesAppearAtTheirAnchoredTimesInOrder)
{
    cycles(100);
    const uint64_t c = apu->apuClock;
    ASSERT_EQ(apu_schedulePortWrite(apu, 0, 0x11, 5000), 1);  // anchors: due now
    ASSERT_EQ(apu_schedulePortWrite(apu, 1, 0x22, 5010), 1);  // due c + 10
    ASSERT_EQ(apu_schedulePortWrite(apu, 6, 0x33, 5010), 1);  // port & 3, same time
    ASSERT_EQ(apu_schedulePortWrite(apu, 0, 0x44, 5030), 1);  // due c + 30
    // Guest time going backwards re-anchors; the write is still not due before the last one.
    ASSERT_EQ(apu_schedulePortWrite(apu, 3, 0x55, 4000), 1);
    EXPECT_EQ(apu->anchorGuest, 4000u);
    EXPECT_EQ(apu->anchorApu, c);
    // From the new anchor 4005 maps to c + 5, which is earlier than the last due time.
    ASSERT_EQ(apu_schedulePortWrite(apu, 3, 0x66, 4005), 1);
    ASSERT_EQ(apu_schedulePortWrite(apu, 3, 0x77, 4040), 1);

    std::vector<Appearance> seen = watch_ports(apu, 60);
    const Appearance expected[] = {
        {0, 0x11, c}, {1, 0x22, c + 10}, {2, 0x33, c + 10}, {0, 0x44, c + 30},
        {3, 0x66, c + 30},  // 0x55 and 0x66 land in the same cycle; only the later value shows
        {3, 0x77, c + 40},
    };
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t k = 0; k < seen.size(); k++) {
        EXPECT_EQ(seen[k].port, expected[k].port) << k;
        EXPECT_EQ(seen[k].value, expected[k].value) << k;
        EXPECT_EQ(seen[k].clock, expected[k].clock) << k;
    }
    EXPECT_EQ(apu_portQueueDepth(apu), 0u);
}

TEST_F(ApuTest, WriteMappedIntoThePastReanchorsAndIsDueAtOnce)
{
    ASSERT_EQ(apu_schedulePortWrite(apu, 0, 0x01, 1000), 1);
    cycles(500);  // the unit runs far ahead of the guest
    const uint64_t c = apu->apuClock;
    ASSERT_EQ(apu_schedulePortWrite(apu, 2, 0x02, 1100), 1);  // maps to anchor + 100, long past
    EXPECT_EQ(apu->anchorGuest, 1100u);
    EXPECT_EQ(apu->anchorApu, c);
    EXPECT_EQ(apu->lastDue, c);
    std::vector<Appearance> seen = watch_ports(apu, 5);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].clock, c);
}

TEST_F(ApuTest, RunToGuestCycle)
{
    // No time base: nothing runs.
    EXPECT_EQ(apu_runToGuestCycle(apu, 50000, 100), 1);
    EXPECT_EQ(apu->apuClock, 0u);

    cycles(10);
    ASSERT_EQ(apu_schedulePortWrite(apu, 0, 0x10, 2000), 1);  // anchor: guest 2000 = clock 10
    // A guest time before the anchor: nothing runs.
    EXPECT_EQ(apu_runToGuestCycle(apu, 1999, 100), 1);
    EXPECT_EQ(apu->apuClock, 10u);
    // Runs to the mapped time.
    EXPECT_EQ(apu_runToGuestCycle(apu, 2300, 1000), 1);
    EXPECT_EQ(apu->apuClock, 310u);
    EXPECT_EQ(apu->cpuPorts[0], 0x10);
    // Budget too small: stops after spending it.
    EXPECT_EQ(apu_runToGuestCycle(apu, 2400, 40), 0);
    EXPECT_EQ(apu->apuClock, 350u);
    // A write due exactly at the target is delivered before returning.
    ASSERT_EQ(apu_schedulePortWrite(apu, 1, 0x20, 2500), 1);  // due at 510
    EXPECT_EQ(apu_runToGuestCycle(apu, 2500, 1000), 1);
    EXPECT_EQ(apu->cpuPorts[1], 0x20);
    EXPECT_EQ(apu->apuClock, 511u);
    EXPECT_EQ(apu_portQueueDepth(apu), 0u);
}

TEST_F(ApuTest, ClearPortQueueDropsWritesAndTheTimeBase)
{
    cycles(20);
    ASSERT_EQ(apu_schedulePortWrite(apu, 0, 0x10, 100), 1);
    ASSERT_EQ(apu_schedulePortWrite(apu, 1, 0x20, 200), 1);
    apu_clearPortQueue(apu);
    EXPECT_EQ(apu_portQueueDepth(apu), 0u);
    EXPECT_EQ(apu->timeBaseValid, 0);
    EXPECT_EQ(apu->lastDue, 0u);
    EXPECT_EQ(apu->apuClock, 20u);
    EXPECT_EQ(apu_runUntilPortQueueEmpty(apu, 0), 1);
    cycles(300);
    EXPECT_EQ(apu->cpuPorts[0], 0);
    EXPECT_EQ(apu->cpuPorts[1], 0);
}

TEST_F(ApuTest, RunUntilPortQueueEmpty)
{
    ASSERT_EQ(apu_schedulePortWrite(apu, 0, 0x10, 100), 1);
    ASSERT_EQ(apu_schedulePortWrite(apu, 1, 0x20, 400), 1);  // due at 300
    EXPECT_EQ(apu_runUntilPortQueueEmpty(apu, 100), 0);
    EXPECT_EQ(apu_portQueueDepth(apu), 1u);
    EXPECT_EQ(apu_runUntilPortQueueEmpty(apu, 1000), 1);
    EXPECT_EQ(apu->cpuPorts[1], 0x20);
    EXPECT_EQ(apu->apuClock, 301u);
}

TEST_F(ApuTest, WritePortNowSetsTheInputPortAtOnce)
{
    apu_writePortNow(apu, 6, 0x9A);
    EXPECT_EQ(apu->cpuPorts[2], 0x9A);
    EXPECT_EQ(apu_cpuRead(apu, 0xF6), 0x9A);
}

// ---------------------------------------------------------------------------------------------
// Timers

struct TimerCase {
    int timer;
    uint8_t target;
    uint32_t cycles;
    uint8_t expected;
};

TEST_F(ApuTest, TimersCountAtTheirRates)
{
    const TimerCase cases[] = {
        {2, 1, 16 * 10, 10},       // timer 2: a step every 16 cycles
        {2, 1, 16 * 17, 1},        // the 4-bit counter passes 15 to 0
        {2, 3, 16 * 3 * 4, 4},
        {0, 1, 128 * 5, 5},        // timers 0 and 1: a step every 128 cycles
        {1, 4, 128 * 4 * 3, 3},
        {0, 0, 128 * 256 * 2, 2},  // target 0 means 256 steps
    };
    for (const TimerCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << "timer " << c.timer << " target " << (int)c.target);
        apu_reset(apu);
        apu_cpuWrite(apu, (uint16_t)(0xFA + c.timer), c.target);
        apu_cpuWrite(apu, 0xF1, (uint8_t)(0x80 | 1 << c.timer));  // keep the boot ROM mapped
        uint64_t ticks0 = g_apu_timer0_total_ticks;
        cycles(c.cycles);
        EXPECT_EQ(apu_cpuRead(apu, (uint16_t)(0xFD + c.timer)), c.expected);
        EXPECT_EQ(apu_cpuRead(apu, (uint16_t)(0xFD + c.timer)), 0);  // the read cleared it
        if (c.timer == 0) {
            EXPECT_EQ(g_apu_timer0_total_ticks - ticks0, (uint64_t)c.cycles / (128u * (c.target ? c.target : 256)));
        }
    }
}

TEST_F(ApuTest, TimerEnableRestartsOnlyAStoppedTimer)
{
    apu_cpuWrite(apu, 0xFC, 1);
    apu_cpuWrite(apu, 0xF1, 0x84);
    cycles(16 * 3);
    EXPECT_EQ(apu->timers[2].counter, 3);
    apu_cpuWrite(apu, 0xF1, 0x84);  // already enabled: count kept
    EXPECT_EQ(apu->timers[2].counter, 3);
    apu_cpuWrite(apu, 0xF1, 0x80);  // stopped: count kept, no steps
    cycles(16 * 3);
    EXPECT_EQ(apu->timers[2].counter, 3);
    apu_cpuWrite(apu, 0xF1, 0x84);  // restarted: cleared
    EXPECT_EQ(apu->timers[2].counter, 0);
    EXPECT_EQ(apu->timers[2].divider, 0);
}

// ---------------------------------------------------------------------------------------------
// I/O registers

TEST_F(ApuTest, BootRomWindowFollowsControlBit7AndWritesAlwaysReachRam)
{
    uint8_t rom0 = apu_cpuRead(apu, 0xFFC0);
    EXPECT_EQ(apu_cpuRead(apu, 0xFFFE), 0xC0);  // reset vector $FFC0
    EXPECT_EQ(apu_cpuRead(apu, 0xFFFF), 0xFF);
    apu_cpuWrite(apu, 0xFFC0, (uint8_t)(rom0 ^ 0xFF));
    EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), rom0);
    EXPECT_EQ(apu->ram[0xFFC0], (uint8_t)(rom0 ^ 0xFF));
    apu_cpuWrite(apu, 0xF1, 0x00);
    EXPECT_EQ(apu->iplEnabled, 0);
    EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), (uint8_t)(rom0 ^ 0xFF));
    EXPECT_EQ(apu_cpuRead(apu, 0xFFFE), 0);
    apu_cpuWrite(apu, 0xF1, 0x80);
    EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), rom0);
    EXPECT_EQ(apu_cpuRead(apu, 0xFFBF), 0);
}

TEST_F(ApuTest, DspRegistersThroughF2F3)
{
    apu_cpuWrite(apu, 0xF2, 0x05);
    apu_cpuWrite(apu, 0xF3, 0x77);
    EXPECT_EQ(dsp_read(apu->dsp, 0x05), 0x77);
    EXPECT_EQ(apu_cpuRead(apu, 0xF2), 0x05);
    EXPECT_EQ(apu_cpuRead(apu, 0xF3), 0x77);
    // $80-$FF mirror $00-$7F for reads; writes there reach RAM only.
    apu_cpuWrite(apu, 0xF2, 0x85);
    EXPECT_EQ(apu_cpuRead(apu, 0xF3), 0x77);
    apu_cpuWrite(apu, 0xF3, 0x11);
    EXPECT_EQ(dsp_read(apu->dsp, 0x05), 0x77);
    EXPECT_EQ(apu->ram[0xF3], 0x11);
}

TEST_F(ApuTest, PortsAndRamLikeRegisters)
{
    // SPC700 writes go to the output side only; its reads see the S-CPU's values.
    apu->cpuPorts[0] = 0x12;
    uint32_t idx = g_spc_recent_outport_idx;
    uint64_t count = g_spc_outport_value_counts[1][0x34];
    apu_cpuWrite(apu, 0xF5, 0x34);
    EXPECT_EQ(apu->smpPorts[1], 0x34);
    EXPECT_EQ(apu->cpuPorts[1], 0);
    EXPECT_EQ(apu->ram[0xF5], 0x34);
    EXPECT_EQ(apu_cpuRead(apu, 0xF4), 0x12);
    EXPECT_EQ(g_spc_outport_value_counts[1][0x34], count + 1);
    EXPECT_EQ(g_spc_recent_outport_writes[idx & 31][0], 0xF5);
    EXPECT_EQ(g_spc_recent_outport_writes[idx & 31][1], 0x34);
    EXPECT_EQ(g_spc_recent_outport_idx, idx + 1);

    apu_cpuWrite(apu, 0xF8, 0xAB);
    apu_cpuWrite(apu, 0xF9, 0xCD);
    EXPECT_EQ(apu_cpuRead(apu, 0xF8), 0xAB);
    EXPECT_EQ(apu_cpuRead(apu, 0xF9), 0xCD);
    EXPECT_EQ(apu->cpuPorts[4], 0xAB);

    // Write-only registers read 0 even though RAM holds the value.
    for (uint16_t reg : {0xF0, 0xF1, 0xFA, 0xFB, 0xFC}) {
        apu_cpuWrite(apu, reg, reg == 0xF1 ? 0x80 : 0x3E);
        EXPECT_EQ(apu_cpuRead(apu, reg), 0) << reg;
    }
    EXPECT_EQ(apu->ram[0xFA], 0x3E);
}

// The trace switches are read when a unit is made, never on the access paths: changing the environment
// afterwards changes nothing until the next apu_init.
TEST_F(ApuTest, PortAndRamWriteTraceSwitchesAreReadOnceWhenTheUnitIsMade)
{
    auto touch = [](Apu *unit) {
        unit->cpuPorts[1] = 0x5E;
        unit->spc->pc = 0x1234;
        apu_cpuRead(unit, 0xF5);
        apu_cpuWrite(unit, 0x0201, 0x22);
        apu_cpuWrite(unit, 0x02C0, 0x33);  // outside the watched ranges
        apu_cpuWrite(unit, 0x3A00, 0x44);
    };
    const std::string lines = "[spcport] pc=1234 port=1 val=5E clock=0 q=0\n"
                              "[ramw] pc=1234 adr=0201 val=22\n"
                              "[ramw] pc=1234 adr=3A00 val=44\n";

    // This unit was made with both switches off: switching them on later leaves it quiet.
    setenv("CORVANE_SPC_PORT_TRACE", "1", 1);
    setenv("CORVANE_RAMWRITE_TRACE", "1", 1);
    switches_reload();
    ::testing::internal::CaptureStderr();
    touch(apu);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // A unit made with them on traces, and keeps tracing once they are off again.
    Apu *traced = apu_init();
    ASSERT_NE(traced, nullptr);
    apu_reset(traced);
    unsetenv("CORVANE_SPC_PORT_TRACE");
    unsetenv("CORVANE_RAMWRITE_TRACE");
    switches_reload();
    ::testing::internal::CaptureStderr();
    touch(traced);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), lines);
    apu_free(traced);

    // The next unit reads them again: off.
    Apu *quiet = apu_init();
    ASSERT_NE(quiet, nullptr);
    apu_reset(quiet);
    ::testing::internal::CaptureStderr();
    touch(quiet);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    apu_free(quiet);
}

TEST_F(ApuTest, ControlClearsInputPortPairsButNotQueuedWrites)
{
    for (int p = 0; p < 4; p++)
        apu->cpuPorts[p] = (uint8_t)(0x10 + p);
    ASSERT_EQ(apu_schedulePortWrite(apu, 0, 0x99, 1000), 1);
    ASSERT_EQ(apu_schedulePortWrite(apu, 3, 0x98, 1100), 1);
    apu_cycle(apu);  // applies the write to port 0
    apu_cpuWrite(apu, 0xF1, 0x90);
    EXPECT_EQ(apu->cpuPorts[0], 0);
    EXPECT_EQ(apu->cpuPorts[1], 0);
    EXPECT_EQ(apu->cpuPorts[2], 0x12);
    apu_cpuWrite(apu, 0xF1, 0xA0);
    EXPECT_EQ(apu->cpuPorts[2], 0);
    EXPECT_EQ(apu->cpuPorts[3], 0);
    EXPECT_EQ(apu_portQueueDepth(apu), 1u);
    cycles(200);
    EXPECT_EQ(apu->cpuPorts[3], 0x98);
}

// ---------------------------------------------------------------------------------------------
// Save block and rollback copy

static std::vector<uint8_t> save_apu(Apu *apu)
{
    MemorySaveLoadStream counter = memory_stream_counter();
    apu_saveload(apu, &counter.base);
    std::vector<uint8_t> bytes(counter.position);
    MemorySaveLoadStream writer = memory_stream_writer(bytes.data(), bytes.size());
    apu_saveload(apu, &writer.base);
    EXPECT_FALSE(writer.failed);
    EXPECT_EQ(writer.position, bytes.size());
    return bytes;
}

TEST_F(ApuTest, SaveBlockHasItsLayoutAndRoundTrips)
{
    // Mid-upload state with timers running, so every field holds something.
    Uploader up(apu);
    ASSERT_TRUE(up.waitReady());
    apu_cpuWrite(apu, 0xFA, 3);
    apu_cpuWrite(apu, 0xF1, 0x81);
    ASSERT_TRUE(up.block(0x0600, {1, 2, 3, 4, 5}));
    apu_cpuWrite(apu, 0xF2, 0x4D);
    apu->cpuPorts[4] = 0xE4;
    apu->cpuPorts[5] = 0xE5;
    cycles(3);
    ASSERT_EQ(apu_runUntilPortQueueEmpty(apu, 1000), 1);

    std::vector<uint8_t> bytes = save_apu(apu);
    ASSERT_EQ(bytes.size(), (size_t)kApuSaveBlockSize + kDspStateBlockSize + kSpcSaveBlockSize);
    EXPECT_EQ(memcmp(bytes.data(), apu->ram, 0x10000), 0);
    EXPECT_EQ(bytes[65536], 1);     // iplEnabled
    EXPECT_EQ(bytes[65537], 0x4D);  // dspRegisterIndex
    EXPECT_EQ(bytes[65538], 0);
    EXPECT_EQ(bytes[65539], 0);
    uint32_t cyclesField;
    memcpy(&cyclesField, &bytes[65540], 4);
    EXPECT_EQ(cyclesField, apu->cycles);
    EXPECT_EQ(memcmp(&bytes[65544], apu->cpuPorts, 6), 0);
    EXPECT_EQ(memcmp(&bytes[65550], apu->smpPorts, 4), 0);
    EXPECT_EQ(bytes[65554 + 0], apu->timers[0].stageCountdown);
    EXPECT_EQ(bytes[65554 + 2], 3);  // timer 0 target
    EXPECT_EQ(bytes[65554 + 4], 1);  // timer 0 enabled
    EXPECT_EQ(bytes[65569], apu->opcodeCyclesLeft);
    for (int k = 65570; k < 65576; k++)
        EXPECT_EQ(bytes[k], 0) << k;
    EXPECT_EQ(bytes[(size_t)kApuSaveBlockSize + kDspStateBlockSize + 4], (uint8_t)apu->spc->pc);

    // Load into a fresh unit; both then run identically.
    Apu *copy = apu_init();
    ASSERT_NE(copy, nullptr);
    apu_reset(copy);
    MemorySaveLoadStream reader = memory_stream_reader(bytes.data(), bytes.size());
    apu_saveload(copy, &reader.base);
    EXPECT_FALSE(reader.failed);
    EXPECT_EQ(save_apu(copy), bytes);
    for (int k = 0; k < 5000; k++) {
        apu_cycle(apu);
        apu_cycle(copy);
    }
    EXPECT_EQ(memcmp(apu->ram, copy->ram, 0x10000), 0);
    EXPECT_EQ(apu->spc->pc, copy->spc->pc);
    EXPECT_EQ(memcmp(apu->smpPorts, copy->smpPorts, 4), 0);
    EXPECT_EQ(memcmp(apu->timers, copy->timers, sizeof(apu->timers)), 0);
    apu_free(copy);
}

TEST_F(ApuTest, PortSchedStateRoundTripsAndLeavesReservedBytesAlone)
{
    cycles(33);
    for (int k = 0; k < 5; k++)
        ASSERT_EQ(apu_schedulePortWrite(apu, (uint8_t)k, (uint8_t)(0xA0 + k), 700 + 10 * k), 1);
    apu_cycle(apu);  // one write applied, so head and tail differ from 0 and each other

    auto state = std::make_unique<ApuPortSchedState>();
    memset(state.get(), 0xEE, sizeof(*state));
    apu_port_sched_save(apu, state.get());
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(state.get());
    for (int k = 16433; k < 16440; k++)
        EXPECT_EQ(raw[k], 0xEE) << k;
    for (int k = 10; k < 16; k++)
        EXPECT_EQ(raw[16 + k], 0) << k;  // slot 1's reserved bytes
    EXPECT_EQ(state->queueHead, 1u);
    EXPECT_EQ(state->queueTail, 5u);
    EXPECT_EQ(state->apuClock, 34u);
    EXPECT_EQ(state->slots[2].value, 0xA2);
    EXPECT_EQ(state->slots[2].due, 33u + 20);

    Apu *copy = apu_init();
    ASSERT_NE(copy, nullptr);
    apu_reset(copy);
    apu_port_sched_restore(copy, state.get());
    EXPECT_EQ(apu_portQueueDepth(copy), 4u);
    EXPECT_EQ(copy->apuClock, 34u);
    EXPECT_EQ(copy->anchorGuest, 700u);
    EXPECT_EQ(copy->anchorApu, 33u);
    EXPECT_EQ(copy->lastGuest, 740u);
    EXPECT_EQ(copy->lastDue, 73u);
    EXPECT_EQ(copy->timeBaseValid, 1);
    auto again = std::make_unique<ApuPortSchedState>();
    memset(again.get(), 0xEE, sizeof(*again));
    apu_port_sched_save(copy, again.get());
    EXPECT_EQ(memcmp(again.get(), state.get(), sizeof(*state)), 0);

    apu_port_sched_save(nullptr, state.get());
    apu_port_sched_save(apu, nullptr);
    apu_port_sched_restore(nullptr, state.get());
    apu_port_sched_restore(apu, nullptr);
    apu_free(copy);
}

}  // namespace
