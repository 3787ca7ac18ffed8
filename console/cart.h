// Cart: the cartridge. Loading finds and scores the internal header, picks the board type, drops a
// copier header, mirrors the image to a power of two and sizes the battery RAM; the mapping answers
// every S-CPU access the machine passes on (ROM, SRAM, chip windows) and gives host pointers into ROM.
// Threading: emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct Snes;
struct SaveLoadStream;
struct SuperFx;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

enum CartType : uint8_t {
    kCartNone = 0,
    kCartLoRom = 1,
    kCartHiRom = 2,
    kCartSuperFx = 3,
    kCartCx4 = 4,
    kCartDsp1LoRom = 5,
    kCartDsp1HiRom = 6,
    kCartSa1 = 7,
    kCartSdd1 = 8,
};

enum : uint32_t {
    kCartMinImageSize = 0x8000,
    kCartCopierHeaderSize = 512,
    // Largest image accepted (after a copier header) and largest SRAM a header may ask for.
    kCartMaxImageSize = 16u * 1024 * 1024,
    kCartMaxSramSize = 1024 * 1024,
    // Most bytes worth reading from a cartridge file: the largest image plus a copier header.
    kCartMaxFileSize = kCartMaxImageSize + kCartCopierHeaderSize,
};

struct Cart {
    Snes *owner;
    uint8_t type;
    uint8_t *rom;               // owned; size a power of two, at least 32 KiB
    uint32_t romSize;
    uint32_t romLoadedSize;     // image length before mirroring
    uint8_t *sram;              // owned; null when sramSize is 0
    uint32_t sramSize;          // a power of two, or 0
    const uint64_t *masterClockSource;
    uint32_t cpuBusAddress;
    SuperFx *superfx;
    Cx4 *cx4;
    Dsp1 *dsp1;
    Sa1 *sa1;
    Sdd1 *sdd1;
};

// One parsed header candidate.
struct CartHeader {
    char name[22];              // 21 characters, bytes outside $20-$7E as '.', NUL-terminated
    uint8_t mapMode;
    uint8_t cartType;           // coprocessor nibble (bits 4-7), chips nibble (bits 0-3)
    uint8_t coprocessor;
    uint8_t chips;
    uint64_t romSize;           // 1024 << (n & 31), in 64 bits so no size byte can overflow it
    uint64_t ramSize;
    uint8_t region;
    uint8_t maker;
    uint8_t version;
    uint16_t checksumComplement;
    uint16_t checksum;
    uint16_t resetVector;
    char makerCode[3];
    char gameCode[5];
    uint64_t flashSize;         // 1024 << n; UINT64_MAX when n is too large to shift
    uint64_t exRamSize;
    uint8_t specialVersion;
    uint8_t chipSubType;
    uint8_t headerVersion;      // 1, 2 or 3 (extended)
    uint8_t pal;
    uint8_t layoutGuess;        // 1 LoROM, 2 HiROM
    int16_t score;
};

// Text of a board type ("unknown", "lorom", ...); "unknown" above 8.
const char *cart_type_name(uint8_t type);

// True when loaded; false when refused (one "Failed to load rom: ..." line, cartridge unchanged).
bool snes_loadRom(Snes *snes, const uint8_t *image, size_t length);
// Parses and scores the candidate whose header base is at `position` (the caller checks the length).
void readHeader(const uint8_t *image, size_t length, size_t position, CartHeader *header);

// Null when memory runs out. cart_free takes null.
Cart *cart_init(Snes *owner);
void cart_free(Cart *cart);
void cart_reset(Cart *cart);
void cart_saveload(Cart *cart, SaveLoadStream *stream);
// Replaces ROM, SRAM and chip; false (cartridge left empty, type 0) when memory runs out or the chip
// cannot be created.
bool cart_load(Cart *cart, uint8_t type, const uint8_t *rom, uint32_t rom_size, uint32_t sram_size);

uint8_t cart_read(Cart *cart, uint8_t bank, uint16_t offset);
void cart_write(Cart *cart, uint8_t bank, uint16_t offset, uint8_t value);
// Host pointer to the ROM byte behind the address, or null.
uint8_t *cart_getRomPtr(Cart *cart, uint8_t bank, uint16_t offset);
void cart_sync_coprocessors(Cart *cart, uint64_t master_clock);
void cart_set_master_clock_source(Cart *cart, const uint64_t *source);
void cart_note_cpu_bus(Cart *cart, uint8_t bank, uint16_t offset);
