// Cpu: the machine's 65816 register record, the register set that resets, snapshots and the debug
// server use (running code works on the runtime's CpuState). 24 bytes, stored in the machine state
// block exactly as laid out here. Threading: emulation thread only.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

static_assert(std::endian::native == std::endian::little, "the Cpu record is stored as host bytes");

struct Cpu {
    uint16_t a;
    uint16_t x;
    uint16_t y;
    uint16_t sp;
    uint16_t pc;
    uint16_t dp;
    uint8_t pb;
    uint8_t db;
    uint8_t c;
    uint8_t z;
    uint8_t v;
    uint8_t n;
    uint8_t i;
    uint8_t d;
    uint8_t xf;
    uint8_t m;
    uint8_t e;
    uint8_t reserved23;
};
static_assert(sizeof(Cpu) == 24);
static_assert(offsetof(Cpu, pc) == 8);
static_assert(offsetof(Cpu, pb) == 12);
static_assert(offsetof(Cpu, c) == 14);
static_assert(offsetof(Cpu, xf) == 20);
static_assert(offsetof(Cpu, e) == 22);

// A cleared record; null when memory runs out. cpu_free takes null.
Cpu *cpu_init();
void cpu_free(Cpu *cpu);
// All 0 except sp = $0100 and i = xf = m = e = 1.
void cpu_reset(Cpu *cpu);
// P byte: c, z, i, d, xf, m, v, n from bit 0.
uint8_t cpu_getFlags(const Cpu *cpu);
// Unpacks P; emulation mode forces 8-bit registers and stack page 1, an 8-bit index clears X/Y high.
void cpu_setFlags(Cpu *cpu, uint8_t p);
// The 24 bytes as one transfer.
void cpu_saveload(Cpu *cpu, SaveLoadStream *stream);
