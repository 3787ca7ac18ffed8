// SA-1 coprocessor: its own 65816 core, registers $2200-$23FF, I-RAM, BW-RAM banking, clock sync and
// save block; the S-CPU reaches it through these entries.
// Stand-in until the chip is built: creation reports "absent" (null) and every entry takes a null chip.
// Threading: emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

// True once this chip is built in the program (false while the entries are the stand-ins).
bool sa1_built();
struct Sa1;

// Null when memory runs out (and always, until the chip is built). BW-RAM is the cartridge SRAM.
Sa1 *sa1_create(const uint8_t *rom, size_t rom_size, uint8_t *bwram, size_t bwram_size);
void sa1_destroy(Sa1 *chip);
void sa1_reset(Sa1 *chip);
void sa1_set_cpu_bus_address(Sa1 *chip, uint32_t addr24);
void sa1_sync(Sa1 *chip, uint64_t master_clock);
void sa1_saveload(Sa1 *chip, SaveLoadStream *stream);
// The byte the S-CPU reads at bank:address; the open-bus byte for a null chip.
uint8_t sa1_cpu_read(Sa1 *chip, uint8_t bank, uint16_t address, uint8_t open_bus);
void sa1_cpu_write(Sa1 *chip, uint8_t bank, uint16_t address, uint8_t value);
// Host pointer to the ROM, BW-RAM or I-RAM byte the S-CPU sees there, or null.
uint8_t *sa1_cpu_memory_ptr(Sa1 *chip, uint8_t bank, uint16_t address);
// The SA-1's IRQ line toward the S-CPU; 0 for a null chip.
int sa1_cpu_irq_pending(const Sa1 *chip);
