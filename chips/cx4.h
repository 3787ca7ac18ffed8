// CX4 coprocessor of its cartridge type: a 24-bit processor that runs programs fetched from the cartridge
// ROM into a two-page cache, with 3 KiB of data RAM, a data ROM of 1,024 computed constants, a DMA unit
// and a one-byte bus port. The S-CPU reaches it through $6000-$7FFF (RAM and I/O registers), the vector
// override while the chip owns the bus, and a sync to the master clock (20 MHz) before each access.
// Threading: emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct Cx4;

enum : uint32_t {
    kCx4DataRomEntries = 1024,
    // A data ROM image: 1,024 entries of three little-endian bytes.
    kCx4DataRomFileSize = 3072,
    kCx4RamSize = 3072,
    kCx4RunRingSize = 4096,
    // cx4_saveload: cache, RAM, core registers, I/O state, call stack, IRQ line, budget, remainder.
    kCx4SaveBlockSize = 4337,
};

// One program launched by the S-CPU ($7F4F written while the chip was halted).
struct Cx4RunRecord {
    uint32_t run;         // sequence number of the launch, from 0
    uint32_t programBase; // 24-bit bus address of program page 0
    uint16_t programPage; // page the program started on
    uint8_t pc;           // instruction index it started at
    uint8_t reserved;
};

// True once this chip is built in the program (false while the entries are the stand-ins).
bool cx4_built();

// A halted chip over the cartridge's memories (not owned; the save RAM may be null with size 0).
// Null when memory runs out. The data ROM is empty until cx4_load_firmware or cx4_synthesize_data_rom.
Cx4 *cx4_create(const uint8_t *rom, size_t rom_size, uint8_t *sram, size_t sram_size);
void cx4_destroy(Cx4 *chip);
// Back to the power-on state; keeps the data ROM, the run ring and the statistics.
void cx4_reset(Cx4 *chip);

// Computes the data ROM, then cross-checks it against the first image file found (CORVANE_CX4_ROM,
// "cx4.rom", "cx4.data.rom", "firmware/cx4.rom", then "cx4.rom" beside rom_path when given). 1 in every
// case, 0 only for a null chip.
int cx4_load_firmware(Cx4 *chip, const char *rom_path);
// Fills the data ROM from its closed forms and marks it loaded; nothing for a null chip.
void cx4_synthesize_data_rom(Cx4 *chip);
// Compares a 1,024-entry table with the first 3,072 bytes of the file and takes the file's values when
// they differ. 0 when the file cannot be opened or is short; 1 when it verified or replaced the table.
int cx4_verify_against_file(uint32_t *table, const char *path);
// The 1,024 data ROM entries (24 bits each), valid while the chip lives; null for a null chip.
const uint32_t *cx4_data_rom(const Cx4 *chip);

// Runs the chip up to the master clock value (lazy: the cartridge calls it before each access).
void cx4_sync(Cx4 *chip, uint64_t master_clock);
// The 4,337-byte save block; nothing for a null chip or stream. A loaded block is checked so that no
// field can index outside the cache, the RAM or the call stack.
void cx4_saveload(Cx4 *chip, SaveLoadStream *stream);
// The 8-byte clock of the last sync; nothing for a null chip or stream.
void cx4_saveload_clock(Cx4 *chip, SaveLoadStream *stream);

// S-CPU window $6000-$7FFF: RAM at $6000-$6BFF and $7000-$7BFF, I/O registers at $6C00-$6FFF and
// $7C00-$7FFF (offset AND $3FF); 0 elsewhere and for a null chip.
uint8_t cx4_read(Cx4 *chip, uint16_t offset);
void cx4_write(Cx4 *chip, uint16_t offset, uint8_t value);
// True while a cache load or DMA is pending or a bus access is under way.
bool cx4_owns_bus(Cx4 *chip);
// What banks $00/$80 read at $FFC0-$FFFF while the chip owns the bus: $FFC0-$FFDF the registers
// $7F40-$7F5F, $FFE0-$FFFF the vector bytes $7F60-$7F7F.
uint8_t cx4_read_vector_override(Cx4 *chip, uint16_t offset);
// Host pointer into the chip RAM for the RAM part of the window, else null (also for a null chip).
uint8_t *cx4_ram_ptr(Cx4 *chip, uint16_t address);
// IRQ line toward the S-CPU; 0 for a null chip.
int cx4_irq_pending(const Cx4 *chip);
void cx4_irq_acknowledge(Cx4 *chip);

// Statistics for the debug server; 0 for a null chip.
int cx4_firmware_loaded(const Cx4 *chip);
int cx4_locked(const Cx4 *chip);
uint64_t cx4_instructions_executed(const Cx4 *chip);
uint32_t cx4_run_ring_count(const Cx4 *chip);
// Copies the latest min(run count, capacity, 4,096) runs, oldest first; returns how many.
uint32_t cx4_run_ring_copy(const Cx4 *chip, Cx4RunRecord *out, uint32_t capacity);
// RDROM executions; per block of 256 entries (0 for a block above 3); entries read at least once.
uint32_t cx4_rdrom_hits(const Cx4 *chip);
uint32_t cx4_rdrom_block_hits(const Cx4 *chip, uint32_t block);
uint32_t cx4_rdrom_distinct(const Cx4 *chip);
// Lowest and highest entry read; both 0 when none was read (or for a null chip).
void cx4_rdrom_index_range(const Cx4 *chip, uint32_t *lowest, uint32_t *highest);
