// Shared by the SuperFX tests: a tiny GSU assembler (each call appends one instruction's bytes, so test
// programs read as GSU source; only what the tests use) and a SuperFX board fixture over a synthetic ROM,
// synced by hand through the cartridge.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "chips/superfx.h"
#include "console/cart.h"

namespace gsutest {

struct GsuAsm {
    uint16_t origin;
    std::vector<uint8_t> code;

    explicit GsuAsm(uint16_t at) : origin(at) {}
    uint16_t here() const { return (uint16_t)(origin + code.size()); }

    GsuAsm &byte(uint8_t b)
    {
        code.push_back(b);
        return *this;
    }
    GsuAsm &stop() { return byte(0x00); }
    GsuAsm &nop() { return byte(0x01); }
    GsuAsm &cache() { return byte(0x02); }
    GsuAsm &alt1() { return byte(0x3D); }
    GsuAsm &alt2() { return byte(0x3E); }
    GsuAsm &alt3() { return byte(0x3F); }
    GsuAsm &to(int r) { return byte((uint8_t)(0x10 | r)); }
    GsuAsm &with(int r) { return byte((uint8_t)(0x20 | r)); }
    GsuAsm &from(int r) { return byte((uint8_t)(0xB0 | r)); }
    // MOVE dst, src (WITH src; then the TO opcode acts as MOVE).
    GsuAsm &move(int dst, int src) { return with(src).to(dst); }
    GsuAsm &ibt(int r, int8_t value) { return byte((uint8_t)(0xA0 | r)).byte((uint8_t)value); }
    GsuAsm &iwt(int r, uint16_t value) { return byte((uint8_t)(0xF0 | r)).byte((uint8_t)value).byte((uint8_t)(value >> 8)); }
    GsuAsm &inc(int r) { return byte((uint8_t)(0xD0 | r)); }
    GsuAsm &dec(int r) { return byte((uint8_t)(0xE0 | r)); }
    GsuAsm &stw(int r) { return byte((uint8_t)(0x30 | r)); }
    GsuAsm &stb(int r) { return alt1().byte((uint8_t)(0x30 | r)); }
    GsuAsm &ldw(int r) { return byte((uint8_t)(0x40 | r)); }
    GsuAsm &sbk() { return byte(0x90); }
    GsuAsm &loop() { return byte(0x3C); }
    GsuAsm &plot() { return byte(0x4C); }
    GsuAsm &rpix() { return alt1().byte(0x4C); }
    GsuAsm &color() { return byte(0x4E); }
    GsuAsm &cmode() { return alt1().byte(0x4E); }
    GsuAsm &merge() { return byte(0x70); }
    GsuAsm &add(int r) { return byte((uint8_t)(0x50 | r)); }
    GsuAsm &add_imm(int n) { return alt2().byte((uint8_t)(0x50 | n)); }
    GsuAsm &sub(int r) { return byte((uint8_t)(0x60 | r)); }
    GsuAsm &asr() { return byte(0x96); }
    GsuAsm &div2() { return alt1().byte(0x96); }
    GsuAsm &jmp(int r) { return byte((uint8_t)(0x90 | r)); }
    // Branches: the displacement counts from the byte after the displacement (the delay slot).
    GsuAsm &bra(int8_t d) { return byte(0x05).byte((uint8_t)d); }
    GsuAsm &bne(int8_t d) { return byte(0x08).byte((uint8_t)d); }
    // A branch to a label whose address is known: displacement from the delay slot.
    GsuAsm &bra_to(uint16_t target) { return bra((int8_t)(target - (here() + 2))); }
    GsuAsm &bne_to(uint16_t target) { return bne((int8_t)(target - (here() + 2))); }
};

// ROM offset of a GSU address in bank $00 (both halves of the bank show the same 32 KiB).
inline uint32_t bank0_offset(uint16_t address)
{
    return address & 0x7FFF;
}

using Bytes = std::vector<uint8_t>;

// Where a pixel's plane-0 byte lies, worked out from the screen layout rather than copied from the chip:
// a column-major grid of 8x8 tiles (16, 20 or 24 tiles a column), or the OBJ layout of four 128x128
// quadrants of 16x16 tiles.
inline uint32_t expected_row_address(uint32_t scbr, uint32_t planes, uint32_t height_mode, bool obj, uint32_t x, uint32_t y)
{
    uint32_t tile;
    if (obj || height_mode == 3) {
        uint32_t quadrant = (y / 128) * 2 + x / 128;
        tile = quadrant * 256 + ((y % 128) / 8) * 16 + (x % 128) / 8;
    } else {
        const uint32_t column_tiles[3] = {16, 20, 24};
        tile = (x / 8) * column_tiles[height_mode] + y / 8;
    }
    return scbr * 1024 + tile * planes * 8 + (y % 8) * 2;
}

// The colour of pixel (x, y) read back from a RAM image through that layout.
inline uint8_t pixel_in_ram(const uint8_t *ram, uint32_t scbr, uint32_t planes, uint32_t height_mode, bool obj,
                            uint32_t x, uint32_t y)
{
    uint32_t base = expected_row_address(scbr, planes, height_mode, obj, x, y);
    uint8_t colour = 0;
    for (uint32_t p = 0; p < planes; p++) {
        uint8_t byte = ram[base + (p & 1) + (p / 2) * 16];
        colour |= (uint8_t)(((byte >> (7 - x % 8)) & 1) << p);
    }
    return colour;
}


// A SuperFX board over a 64 KiB ROM (NOP-filled) with 64 KiB of cartridge RAM, synced by hand.
class GsuBoard : public ::testing::Test {
protected:
    Bytes rom = Bytes(0x10000, 0x01);
    Cart *cart = nullptr;
    uint64_t clock = 0;

    void SetUp() override { superfx_job_log_reset(); }
    void TearDown() override { cart_free(cart); }

    void place(const GsuAsm &a)
    {
        for (size_t k = 0; k < a.code.size(); k++)
            rom[gsutest::bank0_offset((uint16_t)(a.origin + k))] = a.code[k];
    }
    void load(uint32_t ram_size = 0x10000)
    {
        cart = cart_init(nullptr);
        ASSERT_NE(cart, nullptr);
        ASSERT_TRUE(cart_load(cart, kCartSuperFx, rom.data(), (uint32_t)rom.size(), ram_size));
        ASSERT_NE(cart->superfx, nullptr);
    }
    SuperFx *gsu() { return cart->superfx; }
    void io_write(uint16_t address, uint8_t value) { cart_write(cart, 0x00, address, value); }
    uint8_t io_read(uint16_t address) { return cart_read(cart, 0x00, address); }
    void sync_to(uint64_t target)
    {
        clock = target;
        cart_sync_coprocessors(cart, clock);
    }
    void launch(uint16_t pc)
    {
        io_write(0x301E, (uint8_t)pc);
        io_write(0x301F, (uint8_t)(pc >> 8));
    }
    // Runs until STOP in slices of master clocks; false when the GSU still runs at the limit.
    bool run_to_stop(uint64_t limit = 20000000)
    {
        uint64_t end = clock + limit;
        while (superfx_is_running(gsu()) && clock < end)
            sync_to(clock + 10000);
        return !superfx_is_running(gsu());
    }
    // Loads the board with the program placed at $8000 and runs it to STOP.
    void run_program(const GsuAsm &a)
    {
        place(a);
        load();
        launch(a.origin);
        ASSERT_TRUE(run_to_stop());
    }
    uint8_t ram(uint32_t offset) { return cart_read(cart, (uint8_t)(0x70 | offset >> 16), (uint16_t)offset); }
    void set_ram(uint32_t offset, uint8_t value) { cart_write(cart, (uint8_t)(0x70 | offset >> 16), (uint16_t)offset, value); }
};

} // namespace gsutest
