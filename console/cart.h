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

// ---- the chip factory table ----
// How the cartridge reaches the enhancement chips, which sit above the console: the chips install this
// table at bring-up (chips_install_cart_funcs). A chip exists only if its create slot made it; every
// other slot of that chip is called only with a chip its create returned (never null), so a chip module
// that fills create fills the rest. With the table empty no chip is ever created: a chip board loads
// without its chip (with the stand-in warning) and its windows read 0.

struct CartSuperFxFuncs {
    // Null when the chip is absent (not built, or out of memory). RAM is the cartridge SRAM.
    SuperFx *(*create)(const uint8_t *rom, size_t rom_size, uint8_t *ram, size_t ram_size);
    void (*destroy)(SuperFx *chip);
    void (*reset)(SuperFx *chip);
    // Runs the chip up to the S-CPU's master clock.
    void (*sync)(SuperFx *chip, uint64_t master_clock);
    void (*saveload)(SuperFx *chip, SaveLoadStream *stream);
    // S-CPU accesses to the chip's ROM and RAM (offsets into them) and to its $3000-$32FF window.
    uint8_t (*cpu_read_rom)(SuperFx *chip, uint32_t rom_offset, uint8_t ignored);
    uint8_t (*cpu_read_ram)(SuperFx *chip, uint32_t ram_offset, uint8_t fallback);
    uint8_t (*cpu_read_io)(SuperFx *chip, uint16_t address);
    void (*cpu_write_io)(SuperFx *chip, uint16_t address, uint8_t value);
    void (*cpu_write_ram)(SuperFx *chip, uint32_t ram_offset, uint8_t value);
    // True while the running GSU holds the ROM bus: the S-CPU then sees no ROM (no direct pointers).
    bool (*owns_rom)(const SuperFx *chip);
};

struct CartCx4Funcs {
    // Null when the chip is absent (not built, or out of memory).
    Cx4 *(*create)(const uint8_t *rom, size_t rom_size, uint8_t *sram, size_t sram_size);
    // Loads the data ROM (null path: the chip's own search); the result may be ignored.
    int (*load_firmware)(Cx4 *chip, const char *path);
    void (*destroy)(Cx4 *chip);
    void (*reset)(Cx4 *chip);
    void (*sync)(Cx4 *chip, uint64_t master_clock);
    void (*saveload)(Cx4 *chip, SaveLoadStream *stream);
    // The $6000-$7FFF window.
    uint8_t (*read)(Cx4 *chip, uint16_t offset);
    void (*write)(Cx4 *chip, uint16_t offset, uint8_t value);
    // True while the chip owns the bus: the vectors at $FFC0 and up then come from the chip.
    bool (*owns_bus)(Cx4 *chip);
    uint8_t (*read_vector_override)(Cx4 *chip, uint16_t offset);
};

struct CartDsp1Funcs {
    // Null when the chip is absent (not built, or out of memory).
    Dsp1 *(*create)();
    // Loads the firmware (null path: the chip's own search); the result is ignored.
    int (*load_firmware)(Dsp1 *chip, const char *path);
    void (*destroy)(Dsp1 *chip);
    void (*reset)(Dsp1 *chip);
    void (*sync)(Dsp1 *chip, uint64_t master_clock);
    void (*saveload)(Dsp1 *chip, SaveLoadStream *stream);
    // select 1: status register high byte; select 0: the next data-register byte. Writes to select 1
    // are ignored.
    uint8_t (*read)(Dsp1 *chip, uint32_t select);
    void (*write)(Dsp1 *chip, uint32_t select, uint8_t value);
};

struct CartSa1Funcs {
    // Null when the chip is absent (not built, or out of memory). BW-RAM is the cartridge SRAM.
    Sa1 *(*create)(const uint8_t *rom, size_t rom_size, uint8_t *bwram, size_t bwram_size);
    void (*destroy)(Sa1 *chip);
    void (*reset)(Sa1 *chip);
    // The S-CPU's last bus address, handed over before every sync.
    void (*set_cpu_bus_address)(Sa1 *chip, uint32_t addr24);
    void (*sync)(Sa1 *chip, uint64_t master_clock);
    void (*saveload)(Sa1 *chip, SaveLoadStream *stream);
    // The whole S-CPU map of an SA-1 board; open_bus is what an unmapped read returns.
    uint8_t (*cpu_read)(Sa1 *chip, uint8_t bank, uint16_t address, uint8_t open_bus);
    void (*cpu_write)(Sa1 *chip, uint8_t bank, uint16_t address, uint8_t value);
    // Host pointer to the ROM, BW-RAM or I-RAM byte the S-CPU sees there, or null.
    uint8_t *(*cpu_memory_ptr)(Sa1 *chip, uint8_t bank, uint16_t address);
};

struct CartSdd1Funcs {
    // Null when the chip is absent (not built, or out of memory).
    Sdd1 *(*create)(const uint8_t *rom, size_t rom_size, uint8_t *sram, size_t sram_size);
    void (*destroy)(Sdd1 *chip);
    void (*reset)(Sdd1 *chip);
    void (*sync)(Sdd1 *chip, uint64_t master_clock);
    void (*saveload)(Sdd1 *chip, SaveLoadStream *stream);
    // Registers $4800-$4807 (reads of other addresses give 0).
    uint8_t (*read)(Sdd1 *chip, uint16_t address);
    void (*write)(Sdd1 *chip, uint16_t offset, uint8_t value);
    // ROM offset through the MMC for banks $C0-$FF, -1 past the ROM.
    int64_t (*mmc_offset)(Sdd1 *chip, uint32_t addr24);
    // ROM offset for banks $00-$3F/$80-$BF at $8000-$FFFF, or -1.
    int64_t (*lorom_window_offset)(Sdd1 *chip, uint8_t bank, uint16_t offset);
    uint8_t (*mmc_read)(Sdd1 *chip, uint32_t addr24);
    // True with the byte when a decompression stream owns that address.
    bool (*cpu_read)(Sdd1 *chip, uint32_t addr24, uint8_t *out);
    // The DMA side: every S-CPU write to $4300-$437F, a general DMA channel about to start, whether a
    // stream feeds that channel, and its next byte.
    void (*dma_channel_write)(Sdd1 *chip, uint16_t address, uint8_t value);
    void (*dma_init)(Sdd1 *chip, uint32_t channel, uint32_t source24, uint32_t byte_count);
    bool (*dma_active)(Sdd1 *chip, uint32_t channel);
    uint8_t (*dma_get_byte)(Sdd1 *chip, uint32_t channel);
};

struct CartChipFuncs {
    // True when the chip of this cartridge type is built (a chip that then cannot be created fails the
    // load); false for stand-ins and boards without a chip. Empty: false.
    bool (*type_built)(uint8_t cart_type);
    CartSuperFxFuncs superfx;
    CartCx4Funcs cx4;
    CartDsp1Funcs dsp1;
    CartSa1Funcs sa1;
    CartSdd1Funcs sdd1;
};

// The installed table; read it only through a chip the table created (see above).
extern CartChipFuncs g_cart_chip_funcs;
// Copies the table (null empties every slot). Install it before a chip cartridge loads: a chip in use
// is always reached through the table that created it.
void cart_install_chip_funcs(const CartChipFuncs *funcs);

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
