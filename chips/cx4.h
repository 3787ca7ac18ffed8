// CX4 (HG51B) coprocessor of its cartridge type: 3 KiB RAM and register window at $6000-$7FFF, vector
// override while it owns the bus, clock sync and save blocks.
// Stand-in until the chip is built: creation reports "absent" (null) and every entry takes a null chip.
// Threading: emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

// True once this chip is built in the program (false while the entries are the stand-ins).
bool cx4_built();
struct Cx4;

// Null when memory runs out (and always, until the chip is built).
Cx4 *cx4_create(const uint8_t *rom, size_t rom_size, uint8_t *sram, size_t sram_size);
// Result non-zero: data ROM loaded; callers may ignore it.
int cx4_load_firmware(Cx4 *chip, const char *path);
void cx4_destroy(Cx4 *chip);
void cx4_reset(Cx4 *chip);
void cx4_sync(Cx4 *chip, uint64_t master_clock);
void cx4_saveload(Cx4 *chip, SaveLoadStream *stream);
// The 8-byte clock accumulator; nothing for a null chip or stream.
void cx4_saveload_clock(Cx4 *chip, SaveLoadStream *stream);
uint8_t cx4_read(Cx4 *chip, uint16_t offset);
void cx4_write(Cx4 *chip, uint16_t offset, uint8_t value);
bool cx4_owns_bus(Cx4 *chip);
uint8_t cx4_read_vector_override(Cx4 *chip, uint16_t offset);
// Host pointer into the chip RAM for $6000-$6BFF, else null (also for a null chip).
uint8_t *cx4_ram_ptr(Cx4 *chip, uint16_t address);
// IRQ flag toward the S-CPU; 0 for a null chip.
int cx4_irq_pending(const Cx4 *chip);
