// Shared by the SA-1 tests: a tiny 65816 assembler for hand-written SA-1 programs (each call appends one
// instruction's bytes, 8-bit registers; only what the tests use) and an SA-1 board over a synthetic ROM,
// synced by hand through the cartridge.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "chips/sa1.h"
#include "console/cart.h"

namespace sa1test {

using Bytes = std::vector<uint8_t>;

struct Asm {
    uint16_t origin;
    Bytes code;

    explicit Asm(uint16_t at) : origin(at) {}
    uint16_t here() const { return (uint16_t)(origin + code.size()); }

    Asm &op(std::initializer_list<uint8_t> bytes)
    {
        code.insert(code.end(), bytes);
        return *this;
    }
    Asm &op_abs(uint8_t opcode, uint16_t address) { return op({opcode, (uint8_t)address, (uint8_t)(address >> 8)}); }
    Asm &op_long(uint8_t opcode, uint32_t address)
    {
        return op({opcode, (uint8_t)address, (uint8_t)(address >> 8), (uint8_t)(address >> 16)});
    }
    Asm &lda_imm(uint8_t v) { return op({0xA9, v}); }
    Asm &lda(uint16_t address) { return op_abs(0xAD, address); }
    Asm &lda_long(uint32_t address) { return op_long(0xAF, address); }
    Asm &sta(uint16_t address) { return op_abs(0x8D, address); }
    Asm &sta_long(uint32_t address) { return op_long(0x8F, address); }
    Asm &stz(uint16_t address) { return op_abs(0x9C, address); }
    Asm &inc(uint16_t address) { return op_abs(0xEE, address); }
    Asm &ldx_imm(uint8_t v) { return op({0xA2, v}); }
    Asm &inx() { return op({0xE8}); }
    Asm &dex() { return op({0xCA}); }
    Asm &nop() { return op({0xEA}); }
    Asm &cli() { return op({0x58}); }
    Asm &sei() { return op({0x78}); }
    Asm &rti() { return op({0x40}); }
    Asm &wai() { return op({0xCB}); }
    Asm &stp() { return op({0xDB}); }
    Asm &jmp(uint16_t address) { return op_abs(0x4C, address); }
    // Branches to a known address (the displacement counts from the next instruction).
    Asm &branch(uint8_t opcode, uint16_t target) { return op({opcode, (uint8_t)(target - (here() + 2))}); }
    Asm &bra(uint16_t target) { return branch(0x80, target); }
    Asm &bne(uint16_t target) { return branch(0xD0, target); }
    Asm &beq(uint16_t target) { return branch(0xF0, target); }
    // STA to a register, with the value loaded first.
    Asm &poke(uint16_t address, uint8_t value) { return lda_imm(value).sta(address); }
};

// ROM offset of an address in bank $00's upper half under the power-on bank registers.
inline uint32_t bank0_offset(uint16_t address)
{
    return address & 0x7FFF;
}

// The byte the synthetic ROM holds at offset k: a function of every address bit, so a wrong bank shows.
inline uint8_t rom_byte(uint32_t k)
{
    return (uint8_t)((k >> 16) * 29 ^ (k >> 8) * 7 ^ k ^ 0x3C);
}

// An SA-1 board over a ROM whose bytes are rom_byte(k) (code placed on top), with its own master clock.
class Sa1Board : public ::testing::Test {
protected:
    Bytes rom;
    Cart *cart = nullptr;
    uint64_t clock = 0;

    explicit Sa1Board(uint32_t rom_size = 0x40000) : rom(rom_size)
    {
        for (uint32_t k = 0; k < rom_size; k++)
            rom[k] = rom_byte(k);
    }
    void TearDown() override { cart_free(cart); }

    void place(const Asm &a)
    {
        for (size_t k = 0; k < a.code.size(); k++)
            rom[bank0_offset((uint16_t)(a.origin + k))] = a.code[k];
    }
    void set_rom_word(uint16_t address, uint16_t value)
    {
        rom[bank0_offset(address)] = (uint8_t)value;
        rom[bank0_offset((uint16_t)(address + 1))] = (uint8_t)(value >> 8);
    }
    void load(uint32_t bwram_size = 0x20000)
    {
        cart = cart_init(nullptr);
        ASSERT_NE(cart, nullptr);
        ASSERT_TRUE(cart_load(cart, kCartSa1, rom.data(), (uint32_t)rom.size(), bwram_size));
        ASSERT_NE(cart->sa1, nullptr);
        cart_set_master_clock_source(cart, &clock);
    }
    Sa1 *chip() { return cart->sa1; }
    uint8_t *bwram() { return cart->sram; }

    // The S-CPU side, through the cartridge (each access syncs the chip to the clock first).
    void cpu_write(uint32_t addr24, uint8_t value) { cart_write(cart, (uint8_t)(addr24 >> 16), (uint16_t)addr24, value); }
    uint8_t cpu_read(uint32_t addr24) { return cart_read(cart, (uint8_t)(addr24 >> 16), (uint16_t)addr24); }
    uint8_t iram(uint16_t offset) { return cpu_read(0x3000u + (offset & 0x7FF)); }
    // The SA-1 side, as its core's accesses would be.
    void sa1_write(uint32_t addr24, uint8_t value) { sa1_bus_write(chip(), addr24, value); }
    uint8_t sa1_read(uint32_t addr24) { return sa1_bus_read(chip(), addr24); }
    void sa1_write16(uint16_t address, uint16_t value)
    {
        sa1_write(address, (uint8_t)value);
        sa1_write((uint16_t)(address + 1), (uint8_t)(value >> 8));
    }
    void sa1_write24(uint16_t address, uint32_t value)
    {
        for (uint32_t k = 0; k < 3; k++)
            sa1_write((uint16_t)(address + k), (uint8_t)(value >> (8 * k)));
    }

    // Starts the SA-1 at the address (its reset vector), as an S-CPU program would.
    void release(uint16_t vector)
    {
        cpu_write(0x2203, (uint8_t)vector);
        cpu_write(0x2204, (uint8_t)(vector >> 8));
        cpu_write(0x2200, 0x00);
    }
    void run(uint64_t master_clocks)
    {
        clock += master_clocks;
        cart_sync_coprocessors(cart, clock);
    }
};

}  // namespace sa1test
