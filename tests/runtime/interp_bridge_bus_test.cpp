// Interpreter bridge bus: timing is charged only inside an instruction, the epochs count the access kinds
// the idle detectors rely on, the word fast paths decline what they cannot do, and the APU debt is paid
// before APU-port accesses (here with CORVANE_LLE_APU_FLUSH_THRESH=-5: after every instruction).
#include "runtime/interp_bridge.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "console/machine_fixture.h"
#include "platform/platform_switches.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge_internal.h"

namespace {

const int s_env_ready = (setenv("CORVANE_LLE_APU_FLUSH_THRESH", "-5", 1), switches_reload(), 0);

BridgeBusState &bus_state() { return interp_bridge_state().bus; }

class BridgeBusTest : public machinetest::MachineTest {
protected:
    void SetUp() override
    {
        (void)s_env_ready;
        machinetest::HeaderFields fields;
        fields.mapMode = 0x21;
        fields.cartType = 0x02;
        fields.ramSizeByte = 0x01;
        bring_up(machinetest::make_image(0x20000, 0xFFC0, fields));
        interp_bridge_reset_dynamic_cache();
        bus_state().apu_pending_master = 0;
        bus_state().timing_active = 0;
    }
};

struct Epochs {
    uint64_t write, volatile_read, continuous, progress;
};

Epochs epochs()
{
    return {g_interp_bridge_write_epoch, bus_state().volatile_read_epoch, bus_state().continuous_read_epoch,
            bus_state().dynamic_progress_epoch};
}

TEST_F(BridgeBusTest, ReadsCountTheirClass)
{
    g_ram[0x0010] = 0x42;
    g_ram[0x10010] = 0x43;
    struct Case {
        uint32_t addr;
        uint8_t want;
        uint64_t volatile_read, continuous, progress;
    } cases[] = {
        {0x7E0010, 0x42, 0, 0, 0},  // bank $7E work RAM: plain
        {0x7F0010, 0x43, 0, 0, 0},
        {0x000010, 0x42, 0, 1, 1},  // low work-RAM mirror: dynamic, first value is progress
        {0x000010, 0x42, 0, 1, 0},  // same value again: no progress
        {0xC00010, 0, 0, 0, 0},     // mapped ROM: nothing
        {0x008000, 0, 0, 0, 0},     // ROM through the low banks: nothing
        {0x002100, 0, 1, 0, 0},     // register window, not dynamic: volatile only
        {0x470000, 0, 0, 0, 0},     // ROM in the high banks: nothing
    };
    for (const Case &c : cases) {
        Epochs before = epochs();
        uint8_t v = bridge_bus_read(&g_cpu, c.addr);
        Epochs after = epochs();
        if (c.want) {
            EXPECT_EQ(v, c.want) << std::hex << c.addr;
        }
        EXPECT_EQ(after.volatile_read - before.volatile_read, c.volatile_read) << std::hex << c.addr;
        EXPECT_EQ(after.continuous - before.continuous, c.continuous) << std::hex << c.addr;
        EXPECT_EQ(after.progress - before.progress, c.progress) << std::hex << c.addr;
        EXPECT_EQ(after.write, before.write);
    }
    // Two reads of HVBJOY that return the same value: two continuous reads, at most one progress.
    Epochs before = epochs();
    uint8_t a = bridge_bus_read(&g_cpu, 0x004212);
    uint8_t b = bridge_bus_read(&g_cpu, 0x004212);
    Epochs after = epochs();
    ASSERT_EQ(a, b);
    EXPECT_EQ(after.continuous - before.continuous, 2u);
    EXPECT_LE(after.progress - before.progress, 1u);
}

TEST_F(BridgeBusTest, TimingIsChargedOnlyInsideAnInstruction)
{
    bridge_bus_read(&g_cpu, 0x004016);
    EXPECT_EQ(bus_state().cycles, 0u);
    bus_state().timing_active = 1;
    bus_state().cycles = 0;
    bus_state().master = 0;
    bridge_bus_read(&g_cpu, 0x004016);   // 12: the joypad serial ports
    bridge_bus_write(&g_cpu, 0x7E0000, 1);  // 8
    uint16_t w = 0;
    ASSERT_TRUE(bridge_bus_read_word(&g_cpu, 0x002000, 0x002001, &w));  // 6 + 6
    bus_state().timing_active = 0;
    EXPECT_EQ(bus_state().cycles, 4u);
    EXPECT_EQ(bus_state().master, 12u + 8 + 6 + 6);
}

TEST_F(BridgeBusTest, WordPathsDeclineWhatTheyCannotDo)
{
    uint16_t w = 0;
    EXPECT_FALSE(bridge_bus_read_word(&g_cpu, 0x005FFF, 0x006000, &w));
    EXPECT_FALSE(bridge_bus_read_word(&g_cpu, 0x001FFE, 0x001FFF, &w));
    EXPECT_FALSE(bridge_bus_read_word(&g_cpu, 0x402100, 0x402101, &w));
    EXPECT_FALSE(bridge_bus_read_word(&g_cpu, 0x002100, 0x002102, &w));
    uint64_t writes = g_interp_bridge_write_epoch;
    EXPECT_FALSE(bridge_bus_write_word(&g_cpu, 0x002116, 0x002117, 0x1234, 1));
    EXPECT_FALSE(bridge_bus_write_word(&g_cpu, 0x7E0010, 0x7E0011, 0x1234, 0));
    EXPECT_EQ(g_interp_bridge_write_epoch, writes);
    EXPECT_TRUE(bridge_bus_write_word(&g_cpu, 0x002116, 0x002117, 0x1234, 0));
    EXPECT_EQ(g_interp_bridge_write_epoch, writes + 1);
}

TEST_F(BridgeBusTest, ApuPortAccessesPayTheDebtFirst)
{
    bus_state().apu_pending_master = 5000;
    uint16_t w = 0;
    ASSERT_TRUE(bridge_bus_read_word(&g_cpu, 0x002140, 0x002141, &w));
    EXPECT_EQ(interp_bridge_apu_debt(), 0u);

    bus_state().apu_pending_master = 5000;
    bridge_bus_read(&g_cpu, 0x002141);
    EXPECT_EQ(interp_bridge_apu_debt(), 0u);

    bus_state().apu_pending_master = 5000;
    bridge_bus_write(&g_cpu, 0x002142, 0x55);
    EXPECT_EQ(interp_bridge_apu_debt(), 0u);

    // Other registers leave the debt alone.
    bus_state().apu_pending_master = 5000;
    bridge_bus_read(&g_cpu, 0x002137);
    EXPECT_EQ(interp_bridge_apu_debt(), 5000u);
    bus_state().apu_pending_master = 0;
}

TEST_F(BridgeBusTest, NegativeThresholdPaysAfterEveryInstruction)
{
    EXPECT_EQ(bridge_apu_flush_threshold(), 0);
    bridge_apu_debt_add(&g_cpu, 14);
    EXPECT_EQ(interp_bridge_apu_debt(), 0u);
}

TEST_F(BridgeBusTest, ResetEmptiesTheCacheAndTheEpochs)
{
    bridge_bus_read(&g_cpu, 0x000010);
    bridge_bus_write(&g_cpu, 0x7E0020, 1);
    interp_bridge_reset_dynamic_cache();
    Epochs e = epochs();
    EXPECT_EQ(e.write + e.volatile_read + e.continuous + e.progress, 0u);
    // The cache is empty again: the same value is progress once more.
    bridge_bus_read(&g_cpu, 0x000010);
    EXPECT_EQ(bus_state().dynamic_progress_epoch, 1u);
}

}  // namespace
