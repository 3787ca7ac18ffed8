// Test fixture shared by the machine, cartridge and guest-bus tests: synthetic cartridge images with a
// chosen header, and a whole machine brought up the way the runtime does it (g_snes and the part
// pointers set, g_cpu initialised, the image loaded, a hard reset).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/cpu.h"
#include "console/snes.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"

namespace machinetest {

struct HeaderFields {
    std::string title = "CORVANE TEST";
    uint8_t mapMode = 0x20;
    uint8_t cartType = 0x00;
    uint8_t romSizeByte = 0x08;
    uint8_t ramSizeByte = 0x00;
    uint8_t region = 0x01;
    uint8_t maker = 0x01;
    bool goodChecksum = true;
    uint16_t resetVector = 0x8000;
    uint8_t firstOpcode = 0x78;  // SEI
};

// Writes a header whose base is at file offset `base` (the $xxC0 of its bank) and the first instruction
// the reset vector points at.
inline void write_header(std::vector<uint8_t> &image, size_t base, const HeaderFields &fields)
{
    uint8_t *h = image.data() + base;
    std::memset(h, ' ', 21);
    std::memcpy(h, fields.title.data(), std::min<size_t>(fields.title.size(), 21));
    h[21] = fields.mapMode;
    h[22] = fields.cartType;
    h[23] = fields.romSizeByte;
    h[24] = fields.ramSizeByte;
    h[25] = fields.region;
    h[26] = fields.maker;
    h[27] = 0;
    uint16_t checksum = 0x1234;
    uint16_t complement = fields.goodChecksum ? (uint16_t)(0xFFFF - checksum) : 0x0000;
    h[28] = (uint8_t)complement;
    h[29] = (uint8_t)(complement >> 8);
    h[30] = (uint8_t)checksum;
    h[31] = (uint8_t)(checksum >> 8);
    h[60] = (uint8_t)fields.resetVector;
    h[61] = (uint8_t)(fields.resetVector >> 8);
    size_t first = base - 0x7FC0 + (fields.resetVector & 0x7FFF);
    if (first < image.size())
        image[first] = fields.firstOpcode;
}

// An image of `size` bytes whose byte at file offset k is a recognisable function of k, with one header.
inline std::vector<uint8_t> make_image(size_t size, size_t header_base = 0x7FC0, const HeaderFields &fields = {})
{
    std::vector<uint8_t> image(size);
    for (size_t k = 0; k < size; k++)
        image[k] = (uint8_t)((k >> 8) ^ (k >> 16) ^ k ^ 0x5A);
    write_header(image, header_base, fields);
    return image;
}

inline uint8_t image_byte(size_t k)
{
    return (uint8_t)((k >> 8) ^ (k >> 16) ^ k ^ 0x5A);
}

// A whole machine over g_ram, as the runtime brings it up.
class MachineTest : public ::testing::Test {
protected:
    Snes *snes = nullptr;

    void bring_up(const std::vector<uint8_t> &image)
    {
        snes = snes_init(g_ram);
        ASSERT_NE(snes, nullptr);
        g_snes = snes;
        g_snes_cpu = snes->cpu;
        g_ppu = snes->ppu;
        g_dma = snes->dma;
        cpu_state_init(&g_cpu, g_ram);
        g_memsel = 0;
        if (!image.empty()) {
            ASSERT_TRUE(snes_loadRom(snes, image.data(), image.size()));
        }
        snes_reset(snes, true);
    }

    void SetUp() override
    {
        HeaderFields fields;
        fields.ramSizeByte = 0x03;   // 8 KiB SRAM
        fields.cartType = 0x02;      // ROM + RAM + battery
        bring_up(make_image(0x40000, 0x7FC0, fields));
    }

    void TearDown() override
    {
        SnesFree();
    }
};

// Native mode, 8-bit A/X/Y, IRQs masked, D = DB = 0, running in bank $C0 with the stack at $1FF0 over a
// caller's return frame: an RTS at that S returns to $C0:1234.
inline void enter_native_at_c0_with_return_frame()
{
    g_cpu.e = 0;
    g_cpu.m = 1;
    g_cpu.x = 1;
    g_cpu.i = 1;
    g_cpu.S = 0x1FF0;
    g_cpu.D = 0;
    g_cpu.DB = 0;
    g_cpu.PB = 0xC0;
    g_ram[0x1FF1] = 0x33;
    g_ram[0x1FF2] = 0x12;
}

}  // namespace machinetest
