// SPC700: the audio unit's processor. Runs one whole instruction per call against the audio unit's
// bus (apu_cpuRead/apu_cpuWrite) and returns the instruction's cycle count, which apu_cycle charges
// before the next one. Emulation thread only, inside apu_cycle under the caller's APU lock.
#pragma once

#include <cstdint>

struct Apu;
struct SaveLoadStream;

enum : uint32_t {
    kSpcSaveBlockSize = 15,  // Spc part of the machine state
};

struct Spc {
    Apu *apu;  // owner; every memory access goes through it
    uint8_t a;
    uint8_t x;
    uint8_t y;
    uint8_t sp;  // stack in page 1
    uint16_t pc;
    uint8_t c, z, v, n, i, h, p, b;  // status flags, each 0 or 1; p selects direct page $01xx
    uint8_t stopped;                 // set by SLEEP or STOP; only spc_reset clears it
    uint8_t cyclesUsed;              // cycles of the instruction being run
};

// Cycle count of each opcode before taken-branch extras (EI and DI take 2 in this core).
extern const uint8_t cyclesPerOpcode[256];

Spc *spc_init(Apu *apu);  // cleared record bound to apu; null when out of memory
void spc_free(Spc *spc);  // takes null
// Registers and flags 0, not stopped, pc from the reset vector at $FFFE read through the bus.
void spc_reset(Spc *spc);
// Runs one instruction and returns its cycles (1 while halted: nothing else happens then).
int spc_runOpcode(Spc *spc);
// The 15-byte Spc block: a, x, y, sp, pc (low first), c, z, v, n, i, h, p, b, stopped.
void spc_saveload(Spc *spc, SaveLoadStream *stream);
// Packs the status flags as NVPBHIZC (bit 7..0) and unpacks them.
uint8_t spc_getPsw(const Spc *spc);
void spc_setPsw(Spc *spc, uint8_t psw);
