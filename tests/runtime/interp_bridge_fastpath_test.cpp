// Interpreter bridge fast paths against the full paths they stand for: P composed from the flag bytes in
// one multiply, ROM bytes served from the chunk table (outside and inside an instruction's check window),
// the opcode looked at instead of fetched twice (same bus state and the same charge as with a PC hook,
// which forces the double fetch), and a reloaded cartridge never served from the old table.
#include "runtime/interp_bridge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/cart.h"
#include "console/machine_fixture.h"
#include "console/snes.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp816.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/program_module.h"

namespace {

TEST(BridgeSync, ComposesPFromEveryFlagCombination)
{
    for (uint32_t bits = 0; bits < 512; bits++) {
        Interp816 core;
        std::memset(&core, 0, sizeof(core));
        core.flag_c = bits & 1;
        core.flag_z = (bits >> 1) & 1;
        core.flag_i = (bits >> 2) & 1;
        core.flag_d = (bits >> 3) & 1;
        core.flag_x = (bits >> 4) & 1;
        core.flag_m = (bits >> 5) & 1;
        core.flag_v = (bits >> 6) & 1;
        core.flag_n = (bits >> 7) & 1;
        core.flag_e = (bits >> 8) & 1;
        core.a = 0x1234;
        core.sp = 0x01FD;
        core.pb = 0xC0;
        CpuState cpu{};
        sync_interp_to_cpu(&core, &cpu);
        ASSERT_EQ(cpu.P, (uint8_t)bits) << bits;
        EXPECT_EQ(cpu.c, core.flag_c);
        EXPECT_EQ(cpu.n, core.flag_n);
        EXPECT_EQ(cpu.m, core.flag_m);
        EXPECT_EQ(cpu.e, core.flag_e);
        EXPECT_EQ(cpu.A, 0x1234);
        EXPECT_EQ(cpu.S, 0x01FD);
        EXPECT_EQ(cpu.PB, 0xC0);
    }
}

// A HiROM board; bank $C0 offset = image offset. Plain runs return to $C0:1234 through the frame at $1FF1.
class BridgeFastPathTest : public machinetest::MachineTest {
protected:
    std::vector<uint8_t> image_with(uint8_t value, size_t size)
    {
        machinetest::HeaderFields fields;
        fields.mapMode = 0x21;
        fields.cartType = 0x02;
        fields.ramSizeByte = 0x01;
        std::vector<uint8_t> image = machinetest::make_image(size, 0xFFC0, fields);
        const uint8_t code[] = {0xA9, value,  // LDA #value
                                0x85, 0x10,   // STA $10
                                0xEA,         // NOP
                                0x60};        // RTS
        std::memcpy(&image[0x1000], code, sizeof(code));
        return image;
    }

    void SetUp() override
    {
        bring_up(image_with(0x11, 0x20000));
        WatchdogFrameStart();
        interp_bridge_reset_run_state();
        interp_bridge_set_master_deadline(0);
        cpu_select_program(nullptr, 0, nullptr, 0);
        prepare_cpu();
    }

    void prepare_cpu() { machinetest::enter_native_at_c0_with_return_frame(); }

    int32_t run_code()
    {
        prepare_cpu();
        return interp_bridge_run_ex2(&g_cpu, 0xC01000, 0x1FF0, nullptr, nullptr, 0, 0, 0, 0);
    }
};

TEST_F(BridgeFastPathTest, RomBytesMatchTheFullPathInAndOutsideTheCheckWindow)
{
    // HiROM: $C0-$FF and $40-$7D map the image linearly; $00-$3F/$80-$BF map its upper halves at $8000.
    const struct {
        uint32_t addr;
        size_t image_offset;
    } cases[] = {
        {0xC02003, 0x2003}, {0x410123, 0x10123}, {0x00C5A7, 0xC5A7}, {0x81ABCD, 0x1ABCD}, {0xFF0010, 0x10010},
    };
    for (int window = 0; window < 2; window++) {
        for (int pass = 0; pass < 2; pass++) {  // the first read of a chunk fills the table, the second uses it
            for (const auto &c : cases) {
                if (window)
                    bridge_rom_table_check_begin();
                uint8_t v = bridge_bus_read(&g_cpu, c.addr);
                if (window)
                    bridge_rom_table_check_end();
                EXPECT_EQ(v, machinetest::image_byte(c.image_offset)) << std::hex << c.addr;
                EXPECT_EQ(g_cpu.open_bus, v) << std::hex << c.addr;
                EXPECT_EQ(snes->cart->cpuBusAddress, c.addr) << std::hex << c.addr;
                EXPECT_EQ(v, cpu_read8(&g_cpu, (uint8_t)(c.addr >> 16), (uint16_t)c.addr)) << std::hex << c.addr;
            }
        }
    }
}

static void ignore_pc(uint32_t, uint8_t, uint8_t) {}

TEST_F(BridgeFastPathTest, OpcodeLookAsideChargesAndLeavesTheBusAsTheDoubleFetch)
{
    // The same run twice from the same clock and refresh state: once with the opcode looked at in the
    // table, once with a PC hook installed, which makes the run fetch every opcode through the bus.
    struct Result {
        uint64_t master_delta, cycles_delta;
        uint8_t open_bus, ram10;
        uint32_t bus_address;
        int32_t run;
    } results[2];
    uint64_t phase = 0, upto = 0;
    snes_refresh_state_get(&phase, &upto);
    const uint64_t master0 = g_cpu.master_cycles, cycles0 = g_cpu.cpu_cycles;
    for (int with_hook = 0; with_hook < 2; with_hook++) {
        g_cpu.master_cycles = master0;
        g_cpu.cpu_cycles = cycles0;
        snes_refresh_state_set(phase, upto);
        g_ram[0x10] = 0;
        g_interp_bridge_pc_hook = with_hook ? ignore_pc : nullptr;
        Result &r = results[with_hook];
        r.run = run_code();
        g_interp_bridge_pc_hook = nullptr;
        r.master_delta = g_cpu.master_cycles - master0;
        r.cycles_delta = g_cpu.cpu_cycles - cycles0;
        r.open_bus = g_cpu.open_bus;
        r.ram10 = g_ram[0x10];
        r.bus_address = snes->cart->cpuBusAddress;
    }
    for (const Result &r : results) {
        EXPECT_EQ(r.run, 1);
        EXPECT_EQ(r.ram10, 0x11);
    }
    EXPECT_EQ(results[0].master_delta, results[1].master_delta);
    EXPECT_EQ(results[0].cycles_delta, results[1].cycles_delta);
    EXPECT_EQ(results[0].open_bus, results[1].open_bus);
    EXPECT_EQ(results[0].bus_address, results[1].bus_address);
    EXPECT_GT(results[0].master_delta, 0u);
}

TEST_F(BridgeFastPathTest, ReloadedCartridgeIsNotServedFromTheOldTable)
{
    ASSERT_EQ(run_code(), 1);
    EXPECT_EQ(g_ram[0x10], 0x11);
    // The same machine loads other images: a new buffer of the same size, then one of another size.
    const struct {
        uint8_t value;
        size_t size;
    } reloads[] = {{0x22, 0x20000}, {0x33, 0x40000}, {0x44, 0x20000}};
    for (const auto &reload : reloads) {
        std::vector<uint8_t> image = image_with(reload.value, reload.size);
        ASSERT_TRUE(snes_loadRom(snes, image.data(), image.size()));
        g_ram[0x10] = 0;
        EXPECT_EQ(run_code(), 1);
        EXPECT_EQ(g_ram[0x10], reload.value) << reload.size;
        EXPECT_EQ(bridge_bus_read(&g_cpu, 0xC01001), reload.value);
    }
}

}  // namespace
