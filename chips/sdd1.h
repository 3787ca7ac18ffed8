// S-DD1 decompression chip: registers $4800-$4807, the MMC bank mapping of the ROM, and decompression
// streams fed by general DMA.
// Stand-in until the chip is built: creation reports "absent" (null) and every entry takes a null chip.
// Threading: emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

// True once this chip is built in the program (false while the entries are the stand-ins).
bool sdd1_built();
struct Sdd1;

// Null when memory runs out (and always, until the chip is built).
Sdd1 *sdd1_create(const uint8_t *rom, size_t rom_size, uint8_t *sram, size_t sram_size);
void sdd1_destroy(Sdd1 *chip);
void sdd1_reset(Sdd1 *chip);
void sdd1_sync(Sdd1 *chip, uint64_t master_clock);
void sdd1_saveload(Sdd1 *chip, SaveLoadStream *stream);
// $4800-$4807; 0 for other addresses.
uint8_t sdd1_read(Sdd1 *chip, uint16_t address);
void sdd1_write(Sdd1 *chip, uint16_t offset, uint8_t value);
// ROM offset through the MMC for banks $C0-$FF, -1 past the ROM.
int64_t sdd1_mmc_offset(Sdd1 *chip, uint32_t addr24);
// ROM offset for banks $00-$3F/$80-$BF at $8000-$FFFF, or -1.
int64_t sdd1_lorom_window_offset(Sdd1 *chip, uint8_t bank, uint16_t offset);
uint8_t sdd1_mmc_read(Sdd1 *chip, uint32_t addr24);
// True with the byte when a decompression stream owns that address.
bool sdd1_cpu_read(Sdd1 *chip, uint32_t addr24, uint8_t *out);
void sdd1_dma_channel_write(Sdd1 *chip, uint16_t address, uint8_t value);
void sdd1_dma_init(Sdd1 *chip, uint32_t channel, uint32_t source24, uint32_t byte_count);
bool sdd1_dma_active(Sdd1 *chip, uint32_t channel);
uint8_t sdd1_dma_get_byte(Sdd1 *chip, uint32_t channel);
