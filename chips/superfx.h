// SuperFX (GSU) graphics coprocessor of cartridge type 3: its S-CPU window ($3000-$32FF), ROM and RAM
// arbitration, clock sync and save block.
// Stand-in until the chip is built: creation reports "absent" (null) and every entry takes a null chip.
// Threading: emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

// True once this chip is built in the program (false while the entries are the stand-ins).
bool superfx_built();

// Until the GSU exists the record holds only the IRQ latch that the runtime reads directly (non-zero:
// the GSU stopped with its IRQ enabled; cleared by an S-CPU read of the status register high byte).
struct SuperFx {
    uint8_t irq_pending;
};

// Null when memory runs out (and always, until the chip is built). RAM is the cartridge SRAM.
SuperFx *superfx_create(const uint8_t *rom, size_t rom_size, uint8_t *ram, size_t ram_size);
void superfx_destroy(SuperFx *chip);
void superfx_reset(SuperFx *chip);
void superfx_sync(SuperFx *chip, uint64_t master_clock);
void superfx_saveload(SuperFx *chip, SaveLoadStream *stream);
uint8_t superfx_cpu_read_rom(SuperFx *chip, uint32_t rom_offset, uint8_t ignored);
uint8_t superfx_cpu_read_ram(SuperFx *chip, uint32_t ram_offset, uint8_t fallback);
uint8_t superfx_cpu_read_io(SuperFx *chip, uint16_t address);
void superfx_cpu_write_io(SuperFx *chip, uint16_t address, uint8_t value);
void superfx_cpu_write_ram(SuperFx *chip, uint32_t ram_offset, uint8_t value);
