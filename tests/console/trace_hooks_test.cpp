// Trace hooks: the machine reports register, VRAM, WRAM, OAM and DMA events through the installed table
// (the bus's own WRAM writes without a CPU record), with an empty table it runs the same and reports
// nothing, and a suspended table passes on only the audio output's reports.
#include "console/trace_hooks.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "console/machine_fixture.h"
#include "console/ppu.h"
#include "support/test_support.h"

namespace {

using machinetest::MachineTest;

// Every report the recording table received, as text, in order.
std::vector<std::string> s_events;

void note(const char *format, ...) __attribute__((format(printf, 1, 2)));
void note(const char *format, ...)
{
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    s_events.emplace_back(text);
}

TraceHooks recording_hooks()
{
    TraceHooks hooks = {};
    hooks.reg_write = [](uint16_t address, uint8_t value) { note("reg %04X=%02X", address, value); };
    hooks.vram_write = [](uint32_t address, uint8_t value) { note("vram %04X=%02X", address, value); };
    hooks.oam_write = [](uint32_t table, uint32_t index, uint16_t value) {
        note("oam %u/%u=%04X", table, index, value);
    };
    hooks.wram_write_check = [](CpuState *cpu, uint8_t bank, uint16_t addr16, int32_t offset, uint16_t old_value,
                                uint16_t new_value, uint32_t width) {
        note("wram-check %s %02X:%04X @%05X %X->%X w%u", cpu ? "cpu" : "bus", bank, addr16, offset, old_value,
             new_value, width);
    };
    hooks.wram_write_byte = [](uint32_t index, uint8_t old_value, uint8_t new_value) {
        note("wram %05X %02X->%02X", index, old_value, new_value);
    };
    hooks.dma_start = [](uint32_t channel, uint32_t from_b, uint8_t bank, uint16_t address, uint8_t b_register,
                         uint32_t count) {
        note("dma ch%u fromB=%u %02X:%04X ->%02X x%u", channel, from_b, bank, address, b_register, count);
    };
    return hooks;
}

class TraceHooksTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        s_events.clear();
    }
    void TearDown() override
    {
        MachineTest::TearDown();
        testsupport::install_layer_tables();
    }

    void wr(uint32_t address, uint8_t value) { snes_write(snes, address, value); }

    // The same little program of bus writes: WRAM port, VRAM port, OAM port, a one-byte DMA to $2118.
    void run_writes()
    {
        wr(0x002181, 0x34);  // WRAM port address $01234
        wr(0x002182, 0x12);
        wr(0x002183, 0x00);
        wr(0x002180, 0xAB);
        wr(0x002115, 0x00);  // VRAM: one word on after each low byte
        wr(0x002116, 0x00);
        wr(0x002117, 0x10);
        wr(0x002118, 0x5C);
        wr(0x002102, 0x00);  // OAM address 0
        wr(0x002103, 0x00);
        wr(0x002104, 0x11);
        wr(0x002104, 0x22);
        wr(0x7E0100, 0xEE);  // work RAM through the A-bus
        wr(0x004300, 0x00);  // DMA channel 0: one register, A to B, from $7E:0100, to $2118, one byte
        wr(0x004301, 0x18);
        wr(0x004302, 0x00);
        wr(0x004303, 0x01);
        wr(0x004304, 0x7E);
        wr(0x004305, 0x01);
        wr(0x004306, 0x00);
        wr(0x00420B, 0x01);
    }
};

TEST_F(TraceHooksTest, MachineReportsItsWritesThroughTheInstalledTable)
{
    TraceHooks hooks = recording_hooks();
    trace_hooks_install(&hooks);
    run_writes();

    auto has = [](const std::string &event) {
        for (const std::string &e : s_events)
            if (e == event)
                return true;
        return false;
    };
    EXPECT_TRUE(has("reg 2180=AB"));
    EXPECT_TRUE(has("wram-check bus 7E:1234 @01234 0->AB w1")) << "the bus writes for the guest CPU";
    EXPECT_TRUE(has("wram 01234 00->AB"));
    EXPECT_TRUE(has("vram 2000=5C")) << "word address $1000 is byte $2000";
    EXPECT_TRUE(has("oam 0/0=2211"));
    EXPECT_TRUE(has("wram-check bus 7E:0100 @00100 0->EE w1"));
    EXPECT_TRUE(has("dma ch0 fromB=0 7E:0100 ->18 x1"));
    EXPECT_TRUE(has("reg 2118=EE")) << "a DMA B-bus byte is a register write";
    EXPECT_TRUE(has("vram 2002=EE"));
    EXPECT_TRUE(has("reg 420B=01"));
}

TEST_F(TraceHooksTest, EmptyTableReportsNothingAndTheMachineRunsTheSame)
{
    TraceHooks hooks = recording_hooks();
    trace_hooks_install(&hooks);
    run_writes();
    std::vector<uint8_t> wram_heard(g_ram, g_ram + kSnesWramSize);
    std::vector<uint16_t> vram_heard(snes->ppu->vram, snes->ppu->vram + kPpuVramWords);
    ASSERT_FALSE(s_events.empty());

    MachineTest::TearDown();
    MachineTest::SetUp();
    s_events.clear();
    trace_hooks_install(nullptr);
    run_writes();
    EXPECT_TRUE(s_events.empty());
    EXPECT_EQ(std::vector<uint8_t>(g_ram, g_ram + kSnesWramSize), wram_heard);
    EXPECT_EQ(std::vector<uint16_t>(snes->ppu->vram, snes->ppu->vram + kPpuVramWords), vram_heard);
}

// While frames that will be thrown away run, the table is set aside: the machine's events reach no
// hook, only the audio output's reports of what the device plays do; resuming brings every slot back.
TEST_F(TraceHooksTest, SuspendedTableKeepsOnlyTheAudioOutputReports)
{
    TraceHooks hooks = recording_hooks();
    hooks.sample = [](int16_t, int16_t, int, uint32_t) { note("sample"); };
    hooks.consume = [](uint32_t, uint32_t, uint32_t) { note("consume"); };
    hooks.output_underflow = [](uint32_t, uint32_t) { note("underflow"); };
    hooks.output_priming = [](uint32_t) { note("priming"); };
    hooks.fast_forward_discard = [](uint32_t, uint32_t) { note("discard"); };
    trace_hooks_install(&hooks);
    auto report_audio = [] {
        trace_sample(1, 1, 0, 1);
        trace_consume(0, 1, 0);
        trace_output_underflow(0, 1);
        trace_output_priming(0);
        trace_fast_forward_discard(1, 0);
    };

    trace_hooks_suspend();
    trace_hooks_suspend();  // a second suspend must not set the empty table aside
    run_writes();
    report_audio();
    EXPECT_EQ(s_events, (std::vector<std::string>{"consume", "underflow", "priming", "discard"}));

    s_events.clear();
    trace_hooks_resume();
    trace_hooks_resume();
    run_writes();
    report_audio();
    EXPECT_GT(s_events.size(), 10u);
    EXPECT_EQ(s_events[0], "reg 2181=34");
    EXPECT_EQ(s_events[s_events.size() - 5], "sample");
}

}  // namespace
