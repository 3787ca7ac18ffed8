// Guest bus of translated code: CpuState initialisation, block charging and region speeds, byte and word
// reads and writes over work RAM, I/O, SRAM and ROM (including a word at the very end of the ROM
// buffer), the open-bus rule of LoROM, DRAM refresh and the machine's clock-charge hook.
#include "runtime/cpu_state.h"

#include <gtest/gtest.h>

#include "console/apu.h"
#include "console/machine_fixture.h"
#include "console/ppu.h"
#include "runtime/register_dispatch.h"

namespace {

using machinetest::image_byte;

class CpuStateTest : public machinetest::MachineTest {};

TEST(CpuStateInit, PowerOnRegisters)
{
    CpuState state;
    // Filling every byte with 0xAB first makes any field that cpu_state_init leaves unset show up
    // as a wrong value below.
    std::memset(&state, 0xAB, sizeof(state));
    uint8_t ram[4];
    // The four-byte buffer is only stored as the RAM pointer; the last check compares that
    // pointer, not the buffer's contents.
    cpu_state_init(&state, ram);
    EXPECT_EQ(state.S, 0x01FF);
    // 0x34 has the m, x and i bits set, matching the separate flag fields checked next.
    EXPECT_EQ(state.P, 0x34);
    EXPECT_EQ(state.e, 1);
    EXPECT_EQ(state.m, 1);
    EXPECT_EQ(state.x, 1);
    EXPECT_EQ(state.i, 1);
    EXPECT_EQ(state.A, 0);
    EXPECT_EQ(state.c, 0);
    EXPECT_EQ(state.master_cycles, 0u);
    EXPECT_EQ(state.ram, ram);
}

TEST(CpuStateCharge, BlockChargeAndRegionSpeeds)
{
    CpuState state;
    cpu_state_init(&state, nullptr);
    g_memsel = 1;
    state.PB = 0x80;
    // With g_memsel set, bank $80 costs 6 master cycles per CPU cycle, so 10 cycles give 60, and
    // master_prev keeps the value from before the charge.
    cpu_charge_block(&state, 10);
    EXPECT_EQ(state.master_cycles, 60u);
    EXPECT_EQ(state.master_prev, 0u);
    state.PB = 0x7F;
    // Bank $7F costs 8 per cycle whatever g_memsel is: 60 + 10 × 8 = 140, while cpu_cycles adds
    // the raw counts, 10 + 10 = 20.
    cpu_charge_block(&state, 10);
    EXPECT_EQ(state.master_cycles, 140u);
    EXPECT_EQ(state.master_prev, 60u);
    EXPECT_EQ(state.cpu_cycles, 20u);

    // Each case pairs an address and g_memsel with the expected clocks: $C0:0000 and
    // $80:C000–$BF:FFFF cost 6 only with g_memsel at 1, $40:0000 and $00:8000 stay at 8 even then,
    // $2000–$3FFF and $4200–$5FFF cost 6, and $4000–$41FF costs 12.
    struct Case {
        uint32_t address;
        uint8_t memsel;
        uint32_t clocks;
    } cases[] = {
        {0x7E0000, 0, 8}, {0x400000, 1, 8}, {0xC00000, 0, 8}, {0xC00000, 1, 6}, {0x001FFF, 0, 8},
        {0x002000, 0, 6}, {0x003FFF, 0, 6}, {0x004000, 0, 12}, {0x004100, 0, 12}, {0x0041FF, 0, 12},
        {0x004200, 0, 6}, {0x805FFF, 0, 6}, {0x006000, 0, 8}, {0x008000, 1, 8}, {0x808000, 0, 8},
        {0x80C000, 1, 6}, {0xBFFFFF, 1, 6},
    };
    for (const Case &c : cases) {
        g_memsel = c.memsel;
        EXPECT_EQ(cpu_region_speed(c.address), c.clocks) << std::hex << c.address << " memsel " << (int)c.memsel;
    }
    // g_memsel is global, so it is reset here to keep later tests on slow ROM timing.
    g_memsel = 0;
}

TEST_F(CpuStateTest, WorkRamWordsWrapInsideTheirBank)
{
    g_ram[0xFFFF] = 0x34;
    g_ram[0x0000] = 0x12;
    // The high byte of a word at $7E:FFFF comes from $7E:0000, not $7F:0000: the read wraps inside
    // the bank, giving 0x12 << 8 | 0x34.
    EXPECT_EQ(cpu_read16(&g_cpu, 0x7E, 0xFFFF), 0x1234);
    g_ram[0x1FFFF] = 0x78;
    g_ram[0x10000] = 0x56;
    // The same wrap in bank $7F takes the high byte from g_ram[0x10000], the start of that bank.
    EXPECT_EQ(cpu_read16(&g_cpu, 0x7F, 0xFFFF), 0x5678);

    cpu_write16(&g_cpu, 0x7E, 0xFFFF, 0xBEEF);
    EXPECT_EQ(g_ram[0xFFFF], 0xEF);
    EXPECT_EQ(g_ram[0x0000], 0xBE);
    // After a word write the open-bus byte holds the last byte driven, the high one.
    EXPECT_EQ(g_cpu.open_bus, 0xBE);
    // Bank $80 offsets below $2000 mirror the start of work RAM, so this word lands at
    // g_ram[0x100] and reads back through $7E:0101.
    cpu_write16(&g_cpu, 0x80, 0x0100, 0xCAFE);
    EXPECT_EQ(g_ram[0x100], 0xFE);
    EXPECT_EQ(g_ram[0x101], 0xCA);
    EXPECT_EQ(cpu_read8(&g_cpu, 0x7E, 0x0101), 0xCA);
}

TEST_F(CpuStateTest, LowMirrorWordAt1FFFTakesItsHighByteFromTheIoPage)
{
    g_ram[0x1FFF] = 0x42;
    g_ram[0x2000] = 0x99;  // not reachable through the mirror
    // $2000 is an unanswered register: it reads the open-bus byte, which is the low byte just read.
    EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x1FFF), 0x4242);
    uint64_t before = g_main_cpu_cycles_estimate;
    cpu_write16(&g_cpu, 0x00, 0x1FFF, 0x1111);
    EXPECT_EQ(g_ram[0x1FFF], 0x11);
    EXPECT_EQ(g_ram[0x2000], 0x99);
    // The test expects this word write, whose high byte goes to $2000, to add 256 to the main CPU
    // cycle estimate.
    EXPECT_EQ(g_main_cpu_cycles_estimate - before, 256u);
}

TEST_F(CpuStateTest, LoRomWithoutSramLeavesTheOpenBusByte)
{
    g_cpu.open_bus = 0x5D;
    // With no SRAM, $00:6000 answers nothing: the read returns the open-bus byte and leaves it as
    // it was, and cpu_sram_offset reports -1.
    EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x6000), 0x5D);
    EXPECT_EQ(g_cpu.open_bus, 0x5D);
    EXPECT_EQ(cpu_sram_offset(0x00, 0x6000), -1);
    // A ROM read both returns the image byte and makes it the new open-bus value.
    EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x8001), image_byte(1));
    EXPECT_EQ(g_cpu.open_bus, image_byte(1));
}

TEST_F(CpuStateTest, SramThroughTheGuestBus)
{
    ASSERT_EQ(snes->cart->sramSize, 8192u);
    // Bank $70 offset $10 is SRAM byte $10; bank $F1 adds $8000, and masking 0x8010 to the 8 KiB
    // size gives the same byte, while offsets from $8000 are ROM and give -1.
    EXPECT_EQ(cpu_sram_offset(0x70, 0x0010), 0x10);
    EXPECT_EQ(cpu_sram_offset(0xF1, 0x0010), (0x8000 + 0x10) & 0x1FFF);
    EXPECT_EQ(cpu_sram_offset(0x70, 0x8000), -1);
    cpu_write16(&g_cpu, 0x70, 0x0010, 0xA55A);
    EXPECT_EQ(snes->cart->sram[0x10], 0x5A);
    EXPECT_EQ(snes->cart->sram[0x11], 0xA5);
    // Bank $F0 reaches the same SRAM bytes as $70, so the word written through $70 reads back
    // here.
    EXPECT_EQ(cpu_read16(&g_cpu, 0xF0, 0x0010), 0xA55A);
    // ROM is never written.
    uint8_t rom_byte = snes->cart->rom[1];
    cpu_write8(&g_cpu, 0x00, 0x8001, 0xFF);
    EXPECT_EQ(snes->cart->rom[1], rom_byte);
}

TEST_F(CpuStateTest, RomWordAtTheEndOfTheRomBufferDoesNotReadPastIt)
{
    ASSERT_EQ(snes->cart->romSize, 0x40000u);
    // $47:FFFF is the last ROM byte; its neighbour $47:0000 maps back to file offset $38000.
    uint16_t word = cpu_read16(&g_cpu, 0x47, 0xFFFF);
    // The high byte comes from the wrapped address inside bank $47 and, being read last, becomes
    // the open-bus value.
    EXPECT_EQ(word, image_byte(0x3FFFF) | image_byte(0x38000) << 8);
    EXPECT_EQ(g_cpu.open_bus, image_byte(0x38000));
    // An ordinary ROM word comes from two consecutive bytes.
    EXPECT_EQ(cpu_read16(&g_cpu, 0x80, 0x8002), image_byte(2) | image_byte(3) << 8);
}

TEST_F(CpuStateTest, IoAccessesGoThroughTheRegisterDispatch)
{
    // Three touches are expected below: the two register writes and the single word read.
    uint64_t touches = cpu_hw_touch_count();
    uint64_t apu_estimate = g_apu_pace_cycles_estimate;
    cpu_write8(&g_cpu, 0x00, 0x4202, 12);
    cpu_write8(&g_cpu, 0x80, 0x4203, 11);
    // Writing 12 and 11 to $4202 and $4203 gives the product 12 × 11 = 132 in the word at $4216.
    EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x4216), 132);
    EXPECT_EQ(cpu_hw_touch_count() - touches, 3u);

    snes->apu->smpPorts[0] = 0x11;
    snes->apu->smpPorts[1] = 0x22;
    // A word read at $2140 joins ports 0 and 1, low byte first, and the test expects it to add 256
    // to the APU pacing estimate.
    EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x2140), 0x2211);
    EXPECT_EQ(g_apu_pace_cycles_estimate - apu_estimate, 256u);

    // Bit 0 of $420D sets g_memsel, which cpu_region_speed then uses; writing 0 afterwards keeps
    // the global from leaking into later tests.
    cpu_write8(&g_cpu, 0x00, 0x420D, 0x01);
    EXPECT_EQ(g_memsel, 1);
    EXPECT_EQ(cpu_region_speed(0x80C000), 6u);
    cpu_write8(&g_cpu, 0x00, 0x420D, 0x00);

    // $2181 and $2182 set the low and middle bytes of the work-RAM port address to $0200, so a
    // byte written to $2180 lands at g_ram[0x200].
    cpu_write8(&g_cpu, 0x00, 0x2181, 0x00);
    cpu_write8(&g_cpu, 0x00, 0x2182, 0x02);
    cpu_write8(&g_cpu, 0x00, 0x2180, 0x77);
    EXPECT_EQ(g_ram[0x0200], 0x77);
}

TEST_F(CpuStateTest, VramWordPathStoresAWholeWord)
{
    Ppu *ppu = snes->ppu;
    ppu->vramPointer = 0x7FFF;
    ppu->vramIncrement = 1;
    ppu->vramIncrementOnHigh = 1;  // VMAIN = $80: the usual word mode
    // One word write stores both bytes in a single VRAM word and moves the pointer by one word;
    // the test expects 0x8000, not a wrap to 0.
    cpu_write16(&g_cpu, 0x00, 0x2118, 0xBEEF);
    EXPECT_EQ(ppu->vram[0x7FFF], 0xBEEF);
    EXPECT_EQ(ppu->vramPointer, 0x8000);
}

TEST_F(CpuStateTest, RomPtrRefusesWorkRamBanks)
{
    EXPECT_NE(RomPtr(0x008000), nullptr);
    EXPECT_EQ(*RomPtr(0x008001), image_byte(1));
    // A work-RAM bank is not ROM: RomPtr hands back a guard pointer and sets g_fail.
    const uint8_t *p = RomPtr(0x7E1234);
    EXPECT_TRUE(rom_ptr_is_guard(p));
    EXPECT_EQ(g_fail, 1);
}

TEST_F(CpuStateTest, DramRefreshChargesWholeLines)
{
    g_cpu.master_cycles = 1000;
    snes_refresh_state_set(0, 0);
    // The first charge only records the anchor, so upto equals the current clock.
    snes_refresh_charge();  // anchors
    uint64_t phase = 1, upto = 0;
    snes_refresh_state_get(&phase, &upto);
    EXPECT_EQ(upto, 1000u);

    g_cpu.master_cycles += 1364 * 3 + 5;
    // 3 × 1364 + 5 cycles hold three whole lines, charged 40 cycles each (120); the leftover 5
    // becomes the phase and upto moves to the clock after charging.
    snes_refresh_charge();
    EXPECT_EQ(g_cpu.master_cycles, 1000u + 1364 * 3 + 5 + 120);
    snes_refresh_state_get(&phase, &upto);
    EXPECT_EQ(phase, 5u);
    EXPECT_EQ(upto, g_cpu.master_cycles);

    uint64_t before = g_cpu.master_cycles + 6000000;
    g_cpu.master_cycles = before;
    // A jump of six million cycles is charged nothing and resets the phase to 0.
    snes_refresh_charge();
    EXPECT_EQ(g_cpu.master_cycles, before);
    snes_refresh_state_get(&phase, nullptr);
    EXPECT_EQ(phase, 0u);

    g_cpu.master_cycles += 100;
    // After snes_refresh_exempt the 100 new cycles leave the phase at 0, and upto moves to before
    // + 100.
    snes_refresh_exempt();
    snes_refresh_charge();
    snes_refresh_state_get(&phase, &upto);
    EXPECT_EQ(phase, 0u);
    EXPECT_EQ(upto, before + 100);
}

TEST_F(CpuStateTest, ChargeHookMovesCpuClockAndMachine)
{
    // The hook makes machine-side charges, here DMA, also move g_cpu.master_cycles; starting both
    // clocks equal lets the last check compare them directly.
    snes_set_master_clock_charge_hook(rtl_snes_charge_master_cycles);
    g_cpu.master_cycles = snes->masterClock;
    uint64_t start = g_cpu.master_cycles;
    // Channel 0 gets a byte count of 4 through $4305/$4306 and B-bus target $80 through $4301, and
    // bit 0 of $420B starts it; the test expects 12 + 8 × 5 = 52 master cycles.
    cpu_write8(&g_cpu, 0x00, 0x4305, 4);
    cpu_write8(&g_cpu, 0x00, 0x4306, 0);
    cpu_write8(&g_cpu, 0x00, 0x4301, 0x80);
    cpu_write8(&g_cpu, 0x00, 0x420B, 0x01);
    EXPECT_EQ(g_cpu.master_cycles - start, 12u + 8 * 5);
    EXPECT_EQ(snes->masterClock, g_cpu.master_cycles);
}

TEST_F(CpuStateTest, PacedAccessesChargeTheirRegion)
{
    uint64_t start = g_cpu.master_cycles;
    // Each paced access adds its region's cost: $4016 is in the 12-cycle range, the work-RAM word
    // is two 8-cycle bytes (16), and the word at $00:1FFF pays 8 for $1FFF and 6 for $2000.
    cpu_read8_paced(&g_cpu, 0x00, 0x4016);
    EXPECT_EQ(g_cpu.master_cycles - start, 12u);
    cpu_read16_paced(&g_cpu, 0x7E, 0x0000);
    EXPECT_EQ(g_cpu.master_cycles - start, 12u + 16);
    cpu_write16_paced(&g_cpu, 0x00, 0x1FFF, 0);
    EXPECT_EQ(g_cpu.master_cycles - start, 12u + 16 + 8 + 6);
}

class HiRomCpuStateTest : public machinetest::MachineTest {
protected:
    void SetUp() override
    {
        machinetest::HeaderFields fields;
        // mapMode 0x21 selects HiROM, as the first check of the test below asserts.
        fields.mapMode = 0x21;
        fields.cartType = 0x02;
        fields.ramSizeByte = 0x01;  // 2 KiB
        bring_up(machinetest::make_image(0x20000, 0xFFC0, fields));
    }
};

TEST_F(HiRomCpuStateTest, SramWindowAndRomBanks)
{
    ASSERT_EQ(snes->cart->type, kCartHiRom);
    // The HiROM SRAM window sits at $6000–$7FFF: bank $30 offset 1 gives (0x60000 + 1) & 0x7FF = 1
    // for 2 KiB, while bank $40 has no window.
    EXPECT_EQ(cpu_sram_offset(0x30, 0x6001), (int32_t)((0x30 * 0x2000 + 1) & 0x7FF));
    EXPECT_EQ(cpu_sram_offset(0x40, 0x6001), -1);
    cpu_write8(&g_cpu, 0x20, 0x6005, 0xAB);
    EXPECT_EQ(cpu_read8(&g_cpu, 0x20, 0x6005), 0xAB);
    // Bank $C0 starts at file offset 0 and bank $41 at $10000, one 64 KiB bank each.
    EXPECT_EQ(cpu_read8(&g_cpu, 0xC0, 0x0001), image_byte(1));
    EXPECT_EQ(cpu_read16(&g_cpu, 0x41, 0x0000), image_byte(0x10000) | image_byte(0x10001) << 8);
}

}  // namespace
