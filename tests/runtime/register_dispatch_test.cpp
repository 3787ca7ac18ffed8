// Register dispatch through the guest bus and directly: FastROM selection, APU port word order, the
// VRAM word path against the byte path for every VMAIN setting, serial joypad reads after a $4016
// strobe, the undriven bits of $4210-$4212, the MSU-1 window, ROM pointers and their guard, the
// indirect pointer helpers and the fast SPC700 upload.
#include "runtime/register_dispatch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "console/apu.h"
#include "console/machine_fixture.h"
#include "console/msu1.h"
#include "console/ppu.h"
#include "console/spc.h"
#include "platform/platform_apu_lock.h"
#include "platform/platform_switches.h"
#include "runtime/apu_sync.h"
#include "support/test_support.h"

namespace {

using machinetest::image_byte;

class RegisterDispatchTest : public machinetest::MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        g_apu_frame_time_valid = 0;
    }
};

// ---------------------------------------------------------------------------------------------------
// $420D and the APU ports

TEST_F(RegisterDispatchTest, MemselWriteMakesHighRomBanksFast)
{
    struct Probe {
        uint8_t bank;
        uint16_t address;
        uint64_t slow, fast;
    } probes[] = {
        {0x80, 0x8000, 8, 6}, {0xBF, 0xFFFF, 8, 6}, {0xC0, 0x0000, 8, 6}, {0x00, 0x8000, 8, 8}, {0x40, 0x8000, 8, 8},
    };
    for (uint8_t memsel : {0, 1}) {
        cpu_write8(&g_cpu, 0x00, 0x420D, memsel);
        EXPECT_EQ(g_memsel, memsel);
        for (const Probe &p : probes) {
            uint64_t before = g_cpu.master_cycles;
            cpu_read8_paced(&g_cpu, p.bank, p.address);
            EXPECT_EQ(g_cpu.master_cycles - before, memsel ? p.fast : p.slow)
                << std::hex << (int)p.bank << ":" << p.address << " memsel " << (int)memsel;
        }
    }
    // Only bit 0 counts.
    WriteReg(0x420D, 0xFE);
    EXPECT_EQ(g_memsel, 0);
}

std::vector<std::pair<uint16_t, uint8_t>> s_port_writes;

int record_port_write(uint16_t address, uint8_t value)
{
    s_port_writes.emplace_back(address, value);
    return 0;
}

TEST_F(RegisterDispatchTest, ApuPortWordWritesHighPortFirst)
{
    s_port_writes.clear();
    ASSERT_EQ(RtlAddApuPortObserver(record_port_write), 1);
    cpu_write16(&g_cpu, 0x00, 0x2140, 0x1234);
    WriteRegWord(0x217E, 0xBEEF);  // a mirror of ports 2 and 3
    RtlRemoveApuPortObserver(record_port_write);

    std::vector<std::pair<uint16_t, uint8_t>> expected = {
        {0x2141, 0x12}, {0x2140, 0x34}, {0x217F, 0xBE}, {0x217E, 0xEF}};
    EXPECT_EQ(s_port_writes, expected);
    EXPECT_EQ(snes->apu->cpuPorts[0], 0x34);
    EXPECT_EQ(snes->apu->cpuPorts[1], 0x12);
    EXPECT_EQ(snes->apu->cpuPorts[2], 0xEF);
    EXPECT_EQ(snes->apu->cpuPorts[3], 0xBE);
}

TEST_F(RegisterDispatchTest, ApuPortWordReadIsOnePairOfOutputPorts)
{
    snes->apu->spc->stopped = 1;  // the boot ROM would overwrite ports 0 and 1 if the unit ran
    snes->apu->smpPorts[3] = 0x9A;
    snes->apu->smpPorts[0] = 0x5C;
    EXPECT_EQ(ReadRegWord(0x2143), 0x5C9A);
    EXPECT_EQ(g_cpu.open_bus, 0x5C);
    EXPECT_EQ(RtlApuLockDepth(), 0);
}

// ---------------------------------------------------------------------------------------------------
// VRAM word path

TEST_F(RegisterDispatchTest, VramWordWriteMatchesTwoByteWritesForEveryVmain)
{
    Ppu *ppu = snes->ppu;
    const uint16_t pointers[] = {0x0000, 0x0123, 0x3FE1, 0x7FFF, 0xFFFF};
    for (int vmain = 0; vmain < 256; vmain++) {
        if (vmain & 0x70)
            continue;  // unused bits
        for (uint16_t pointer : pointers) {
            ppu_write(ppu, 0x15, (uint8_t)vmain);
            std::vector<uint16_t> vram_before(ppu->vram, ppu->vram + kPpuVramWords);

            ppu->vramPointer = pointer;
            WriteReg(0x2118, 0xCD);
            WriteReg(0x2119, 0xAB);
            std::vector<uint16_t> by_bytes(ppu->vram, ppu->vram + kPpuVramWords);
            uint16_t pointer_by_bytes = ppu->vramPointer;

            std::copy(vram_before.begin(), vram_before.end(), ppu->vram);
            ppu->vramPointer = pointer;
            cpu_write16(&g_cpu, 0x00, 0x2118, 0xABCD);
            std::vector<uint16_t> by_word(ppu->vram, ppu->vram + kPpuVramWords);

            ASSERT_EQ(by_word, by_bytes) << "VMAIN $" << std::hex << vmain << " pointer $" << pointer;
            ASSERT_EQ(ppu->vramPointer, pointer_by_bytes) << "VMAIN $" << std::hex << vmain;
        }
    }
    // Word mode at the top of VRAM: word $7FFF, then the pointer moves on by the increment.
    ppu_write(ppu, 0x15, 0x80);
    ppu->vramPointer = 0x7FFF;
    WriteRegWord(0x2118, 0xBEEF);
    EXPECT_EQ(ppu->vram[0x7FFF], 0xBEEF);
    EXPECT_EQ(ppu->vramPointer, 0x8000);
}

// ---------------------------------------------------------------------------------------------------
// Joypads and the CPU registers' undriven bits

TEST_F(RegisterDispatchTest, SerialPadReadsAfterStrobeGiveTheBitsInOrder)
{
    // B, Select, Up, Right, X, R held on pad 1; Y, Start, A, L on pad 2.
    const uint16_t pad1 = 0x0001 | 0x0004 | 0x0010 | 0x0080 | 0x0200 | 0x0800;
    const uint16_t pad2 = 0x0002 | 0x0008 | 0x0100 | 0x0400;
    snes->pad1State = pad1;
    snes->pad2State = pad2;
    cpu_write8(&g_cpu, 0x00, 0x4016, 1);
    cpu_write8(&g_cpu, 0x00, 0x4016, 0);
    for (int bit = 0; bit < 16; bit++) {
        EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x4016) & 1, (pad1 >> bit) & 1) << "pad 1 bit " << bit;
        EXPECT_EQ(ReadReg(0x4017) & 1, (pad2 >> bit) & 1) << "pad 2 bit " << bit;
    }
    // A standard pad answers 1 once its 16 bits are out.
    EXPECT_EQ(ReadReg(0x4016) & 1, 1);

    // A new strobe through the word path starts over.
    snes->pad1State = 0x0002;
    WriteRegWord(0x4016, 0x0001);  // $4016 = 1, $4017 = 0
    WriteReg(0x4016, 0);
    EXPECT_EQ(ReadReg(0x4016) & 1, 0);
    EXPECT_EQ(ReadReg(0x4016) & 1, 1);
}

TEST_F(RegisterDispatchTest, UndrivenBitsOfStatusRegistersReadAsOpenBus)
{
    struct Case {
        uint16_t address;
        uint8_t undriven;
    } cases[] = {{0x4210, 0x70}, {0x4211, 0x7F}, {0x4212, 0x3E}};
    for (const Case &c : cases) {
        for (uint8_t open_bus : {0x00, 0x42, 0xFF, 0xA5}) {
            snes->vblankNmiFlag = 1;
            snes->inIrq = 1;
            uint8_t value = ReadRegOpenBus(c.address, open_bus);
            EXPECT_EQ(value & c.undriven, open_bus & c.undriven) << std::hex << c.address << " bus " << (int)open_bus;
        }
    }
    // The driven bits keep their meaning: RDNMI's flag and version, TIMEUP's flag.
    snes->vblankNmiFlag = 1;
    EXPECT_EQ(ReadRegOpenBus(0x4210, 0x42), 0xC2);
    EXPECT_EQ(ReadRegOpenBus(0x4210, 0x42), 0x42);
    snes->inIrq = 1;
    EXPECT_EQ(ReadRegOpenBus(0x4211, 0x11), 0x91);
    EXPECT_EQ(ReadRegOpenBus(0x4211, 0x11), 0x11);

    // Through the guest bus the open-bus byte is the last one on the data bus: LDA $4210 leaves $42.
    g_cpu.open_bus = 0x42;
    EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x4210), 0x42);
    // A word read takes the high byte's open bus from the low byte just read.
    snes->inIrq = 1;
    g_cpu.open_bus = 0x00;
    EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x4210), 0x8202);
    // Registers that drive every bit are unaffected.
    WriteReg(0x4202, 3);
    WriteReg(0x4203, 5);
    EXPECT_EQ(ReadRegOpenBus(0x4216, 0xFF), 15);
}

TEST_F(RegisterDispatchTest, UnmappedRegistersReadOpenBusAndDropWrites)
{
    for (uint16_t address : {0x2000, 0x2007, 0x21FF, 0x2200, 0x3000, 0x4000, 0x4380, 0x4800, 0x5FFF}) {
        EXPECT_EQ(ReadRegOpenBus(address, 0x6B), 0x6B) << std::hex << address;
        WriteReg(address, 0x12);
        EXPECT_EQ(ReadRegOpenBus(address, 0x6B), 0x6B) << std::hex << address;
    }
}

TEST_F(RegisterDispatchTest, MsuWindowBelongsToTheDeviceWhenItIsOn)
{
    unsetenv("CORVANE_MSU1");
    switches_reload();
    msu1_init();
    EXPECT_EQ(ReadRegOpenBus(0x2002, 0x77), 0x77);

    testsupport::TempDir dir;
    std::string base = (dir / "voltaris").string();
    setenv("CORVANE_MSU1", base.c_str(), 1);
    switches_reload();
    msu1_init();
    ASSERT_TRUE(msu1_enabled());
    const char id[] = "S-MSU1";
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(ReadRegOpenBus((uint16_t)(0x2002 + k), 0x77), (uint8_t)id[k]);
    EXPECT_EQ(ReadReg(0x2000) & 0x07, 0x01);  // status: revision 1 in the low bits
    WriteReg(0x2004, 0x01);                   // a track number reaches the device without harm
    EXPECT_EQ(RtlApuLockDepth(), 0);

    unsetenv("CORVANE_MSU1");
    switches_reload();
    msu1_init();
    EXPECT_FALSE(msu1_enabled());
}

// ---------------------------------------------------------------------------------------------------
// ROM pointers

TEST_F(RegisterDispatchTest, RomPointerResolvesMappedRomAndGuardsTheRest)
{
    EXPECT_EQ(RomPtr(0x008000), snes->cart->rom);
    EXPECT_EQ(*SnesRomPtr(0x818001), image_byte(0x8001));
    EXPECT_FALSE(rom_ptr_is_guard(RomPtr(0x008000)));

    uint64_t failures = rom_ptr_failure_count();
    g_cpu.open_bus = 0x5C;
    for (uint32_t address : {0x7E1234u, 0x7F8000u, 0xFF7E0000u}) {  // the last is $7E:0000 in 24 bits
        uint8_t *p = RomPtr(address);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(rom_ptr_is_guard(p)) << std::hex << address;
        EXPECT_NE(p, snes->cart->rom);
        EXPECT_EQ(p[0], 0x5C);
        EXPECT_EQ(p[0xFFFF], 0x5C);
    }
    EXPECT_EQ(g_fail, 1);
    EXPECT_EQ(rom_ptr_failure_count() - failures, 3u);
    // The guard follows the open-bus byte of the moment.
    g_cpu.open_bus = 0x21;
    EXPECT_EQ(*RomPtr(0x7E0000), 0x21);
}

TEST_F(RegisterDispatchTest, IndirectPointersReachWorkRamOrRom)
{
    struct Case {
        uint32_t pointer;
        uint16_t offset;
        const uint8_t *expected;
    } cases[] = {
        {0x7E1234, 0x0010, &g_ram[0x1244]},
        {0x7FFFF0, 0x0008, &g_ram[0x1FFF8]},
        {0x001000, 0x0020, &g_ram[0x1020]},  // low mirror of a system bank
        {0x811FF0, 0x0004, &g_ram[0x1FF4]},
        {0x008000, 0x0003, nullptr},         // ROM: compared with RomPtr below
        {0x00FFFF, 0x8001, nullptr},         // carries into bank $01
    };
    for (const Case &c : cases) {
        uint8_t pointer[3] = {(uint8_t)c.pointer, (uint8_t)(c.pointer >> 8), (uint8_t)(c.pointer >> 16)};
        const uint8_t *expected = c.expected ? c.expected : RomPtr((c.pointer + c.offset) & 0xFFFFFF);
        EXPECT_EQ(IndirPtr_Slow(pointer, c.offset), expected) << std::hex << c.pointer;
    }

    snes->cpu->db = 0x7E;
    g_ram[0x20] = 0x00;
    g_ram[0x21] = 0x30;
    EXPECT_EQ(IndirPtrDB(0x0120, 0x0005), &g_ram[0x3005]);  // only the low byte of the offset counts
    snes->cpu->db = 0x80;
    EXPECT_EQ(IndirPtrDB(0x20, 0x5000), RomPtr(0x808000));
    snes->cpu->db = 0x00;
    g_ram[0x21] = 0x18;
    EXPECT_EQ(IndirPtrDB(0x20, 0x0010), &g_ram[0x1810]);  // the low mirror of bank $00
}

// ---------------------------------------------------------------------------------------------------
// Fast SPC700 upload

class SpcUploadTest : public RegisterDispatchTest {
protected:
    // Places the stream in ROM at $00:8100 (file offset $100) and points direct page $10 at it.
    void place_stream(const std::vector<uint8_t> &stream, uint32_t file_offset = 0x100)
    {
        ASSERT_LE(file_offset + stream.size(), snes->cart->romSize);
        std::copy(stream.begin(), stream.end(), snes->cart->rom + file_offset);
        point_at(0x008000 + file_offset);
    }
    void point_at(uint32_t address)
    {
        g_cpu.D = 0x0010;
        g_ram[0x10] = (uint8_t)address;
        g_ram[0x11] = (uint8_t)(address >> 8);
        g_ram[0x12] = (uint8_t)(address >> 16);
    }
    Apu *apu() { return snes->apu; }
};

TEST_F(SpcUploadTest, TerminatorOnlyStartsTheProgramFromTheBootRom)
{
    std::vector<uint8_t> ram_before(apu()->ram, apu()->ram + 0x10000);
    place_stream({0x00, 0x00, 0x00, 0x04});
    ASSERT_EQ(apu()->iplEnabled, 1);
    EXPECT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 1);
    EXPECT_EQ(apu()->spc->pc, 0x0400);
    EXPECT_EQ(apu()->spc->sp, 0xEF);
    EXPECT_EQ(apu()->iplEnabled, 0);
    EXPECT_EQ(std::vector<uint8_t>(apu()->ram, apu()->ram + 0x10000), ram_before);
    EXPECT_EQ(RtlApuLockDepth(), 0);
}

TEST_F(SpcUploadTest, BlocksLandInAudioRamAndTheExitStateIsEmulated)
{
    place_stream({0x03, 0x00, 0x00, 0x02, 0xAA, 0xBB, 0xCC,  // 3 bytes at $0200
                  0x02, 0x00, 0xFF, 0xFF, 0x11, 0x22,        // 2 bytes at $FFFF, wrapping to $0000
                  0x00, 0x00, 0x00, 0x02});                  // start at $0200
    apu()->spc->sp = 0x40;
    apu()->cpuPorts[0] = 0x99;
    g_cpu.A = 0x12FF;
    g_cpu.X = 7;
    g_cpu.Y = 9;
    g_cpu.P = 0xFF;
    g_cpu.z = 0;
    g_cpu.n = 1;
    EXPECT_EQ(RtlHandleSpcUpload(&g_cpu), 1);
    EXPECT_EQ(apu()->ram[0x0200], 0xAA);
    EXPECT_EQ(apu()->ram[0x0201], 0xBB);
    EXPECT_EQ(apu()->ram[0x0202], 0xCC);
    EXPECT_EQ(apu()->ram[0xFFFF], 0x11);
    EXPECT_EQ(apu()->ram[0x0000], 0x22);
    EXPECT_EQ(apu()->spc->pc, 0x0200);
    EXPECT_EQ(apu()->spc->sp, 0x40);
    EXPECT_EQ(apu()->cpuPorts[0], 0);
    EXPECT_EQ(g_cpu.A, 0x1200);
    EXPECT_EQ(g_cpu.X, 0);
    EXPECT_EQ(g_cpu.Y, 0);
    EXPECT_EQ(g_cpu.z, 1);
    EXPECT_EQ(g_cpu.n, 0);
    EXPECT_EQ(g_cpu.P, 0x7F);
}

TEST_F(SpcUploadTest, BadStreamsFailWithTheLockReleased)
{
    // 513 one-byte blocks and a terminator are accepted; a 514th data block is not.
    auto blocks = [](int count) {
        std::vector<uint8_t> stream;
        for (int k = 0; k < count; k++) {
            uint16_t dest = (uint16_t)(0x1000 + k);
            stream.insert(stream.end(), {0x01, 0x00, (uint8_t)dest, (uint8_t)(dest >> 8), (uint8_t)(k + 1)});
        }
        stream.insert(stream.end(), {0x00, 0x00, 0x00, 0x00});
        return stream;
    };
    place_stream(blocks(513));
    EXPECT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 1);
    EXPECT_EQ(apu()->ram[0x1000 + 512], (uint8_t)513);

    place_stream(blocks(514));
    EXPECT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 0);
    EXPECT_EQ(RtlApuLockDepth(), 0);

    // A block running past the end of the ROM image.
    place_stream({0x00, 0x10, 0x00, 0x03}, snes->cart->romSize - 4);
    point_at(0x878000 + 0x7FFC);  // the same last four bytes, as seen from bank $87
    EXPECT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 0);
    EXPECT_EQ(RtlApuLockDepth(), 0);

    // A stream address that resolves to no ROM.
    point_at(0x7E2000);
    EXPECT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 0);
    EXPECT_EQ(RtlApuLockDepth(), 0);
}

TEST_F(SpcUploadTest, WithoutTheBootRomAndWithoutWaitingOnlyThePortsClear)
{
    apu()->iplEnabled = 0;
    apu()->spc->pc = 0x1234;
    for (int k = 0; k < 4; k++) {
        apu()->cpuPorts[k] = 0x50;
        apu()->smpPorts[k] = 0x60;
    }
    place_stream({0x01, 0x00, 0x00, 0x30, 0x77, 0x00, 0x00, 0x00, 0x30});
    EXPECT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 1);
    EXPECT_EQ(apu()->ram[0x3000], 0x77);
    EXPECT_EQ(apu()->spc->pc, 0x1234);
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(apu()->cpuPorts[k], 0);
        EXPECT_EQ(apu()->smpPorts[k], 0);
    }
}

TEST_F(SpcUploadTest, LiveUploadHandshakesWithARunningBootProgram)
{
    // The boot program copied into audio RAM and the ROM unmapped: the SPC700 runs the same code, so
    // the upload must wait for its $AA/$BB and finish with the $CC kick the protocol expects.
    for (uint32_t k = 0; k < 64; k++)
        apu()->ram[0xFFC0 + k] = apu_cpuRead(apu(), (uint16_t)(0xFFC0 + k));
    apu()->iplEnabled = 0;
    place_stream({0x02, 0x00, 0x00, 0x03, 0x2F, 0xFE,  // BRA to itself at $0300
                  0x00, 0x00, 0x00, 0x03});
    EXPECT_EQ(RtlUploadSpcImageFromDpLive(&g_cpu), 1);
    EXPECT_EQ(apu()->ram[0x0300], 0x2F);
    EXPECT_EQ(apu()->ram[0x0301], 0xFE);
    RtlApuLock();
    for (int k = 0; k < 200; k++)
        apu_cycle(apu());
    RtlApuUnlock();
    EXPECT_GE(apu()->spc->pc, 0x0300);
    EXPECT_LE(apu()->spc->pc, 0x0301);

    // The same with the SPC700 stopped: the handshake times out with its report.
    apu()->spc->stopped = 1;
    for (int k = 0; k < 4; k++)
        apu()->smpPorts[k] = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(RtlUploadSpcImageFromDpLive(&g_cpu), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[apu] SPC transfer-ready timeout pc="), std::string::npos) << err;
    EXPECT_EQ(RtlApuLockDepth(), 0);
}

TEST(RegisterDispatchMisc, UnreachableMarksWorkRamAndCopyIsPlain)
{
    g_ram[0x1FFFF] = 0;
    EXPECT_EQ(Unreachable(), 0u);
    EXPECT_EQ(g_ram[0x1FFFF], 1);

    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MemCpy(buffer + 2, buffer, 4);
    const uint8_t expected[8] = {1, 2, 1, 2, 3, 4, 7, 8};
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), std::vector<uint8_t>(expected, expected + 8));
}

}  // namespace
