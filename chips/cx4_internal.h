// The CX4 record, shared by the chip's own files only (cx4.cpp: core, window and clock; cx4_data_rom.cpp:
// the data ROM). Everyone else goes through chips/cx4.h. Threading: emulation thread only.
#pragma once

#include <cstdint>

#include "chips/cx4.h"

// Core registers: 112 bytes of the save block, flags as 0/1 bytes, 24-bit values in u32.
struct Cx4Core {
    uint16_t page; // current program page (15 bits)
    uint8_t pc;    // instruction index within the page
    uint8_t n;
    uint8_t z;
    uint8_t c;
    uint8_t v;
    uint8_t i; // program ended (status bit 1)
    uint32_t a;
    uint16_t p; // page register (15 bits)
    uint16_t reserved1;
    uint64_t mul;     // multiplier result (48 bits)
    uint32_t mdr;     // bus data register
    uint32_t romData; // last RDROM result
    uint32_t ramData; // RAM data register
    uint32_t mar;     // bus address register
    uint32_t dpr;     // data pointer register
    uint32_t r[16];
    uint32_t reserved2;
};

// I/O state behind the S-CPU registers: 84 bytes of the save block.
struct Cx4Io {
    uint8_t lock; // hung until $7F53 is written
    uint8_t halt;
    uint8_t irqDisable; // $7F51 bit 0
    uint8_t reg52;      // $7F52 bit 0, stored and read back
    uint8_t vector[32]; // $7F60-$7F7F
    uint8_t romWait;    // $7F50 bits 4-6
    uint8_t ramWait;    // $7F50 bits 0-2
    uint8_t suspendEnable;
    uint8_t suspendDuration; // cycles; 0 = until resumed
    uint8_t cacheLoadPending;
    uint8_t cachePage; // page in use, 0 or 1
    uint8_t cacheLock[2];
    uint32_t cacheTag[2];   // 24-bit bus address each page holds
    uint32_t programBase;   // $7F49-$7F4B
    uint16_t programPage;   // $7F4D/$7F4E (15 bits)
    uint8_t programCounter; // $7F4F
    uint8_t reserved1;
    uint8_t dmaPending;
    uint8_t reserved2[3];
    uint32_t dmaSource; // $7F40-$7F42
    uint32_t dmaTarget; // $7F45-$7F47
    uint16_t dmaLength; // $7F43/$7F44
    uint16_t reserved3;
    uint8_t busPending;
    uint8_t busRead;
    uint8_t busWrite;
    uint8_t busCountdown; // cycles until the access completes
    uint32_t busAddress;
};

struct Cx4 {
    uint16_t cache[2][256];               // two program pages of 256 instructions
    uint32_t dataRom[kCx4DataRomEntries]; // 24-bit constants
    uint8_t ram[kCx4RamSize];
    Cx4Core core;
    Cx4Io io;
    uint32_t stack[8];  // page << 8 | PC; entry 0 the top
    const uint8_t *rom; // the cartridge's, not owned
    uint32_t romSize;
    uint8_t *sram; // the cartridge's, not owned
    uint32_t sramSize;
    uint8_t mapping; // 0: LoROM, the only map the cartridge uses
    uint8_t irqLine;
    uint32_t dataRomLoaded;
    uint64_t clock;     // master clock of the last sync
    int64_t budget;     // cycles still to run; negative after an overdraw
    uint32_t remainder; // of the clock conversion, below 21,477,272
    uint32_t inSync;
    Cx4RunRecord runRing[kCx4RunRingSize];
    uint32_t runCount;
    uint64_t instructions;
    uint32_t rdromReads;
    uint32_t rdromWarned;
    uint8_t rdromMap[kCx4DataRomEntries / 8]; // bit k: entry k was read
    uint32_t rdromBlockReads[4];
    uint32_t rdromLowest;
    uint32_t rdromHighest;
    uint32_t rdromAny;
};
