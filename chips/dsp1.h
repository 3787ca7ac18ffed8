// DSP-1 (uPD77C25) coprocessor: data/status registers through two selects, firmware or the firmware-free
// command set, clock sync and save block.
// Stand-in until the chip is built: creation reports "absent" (null) and every entry takes a null chip.
// Threading: emulation thread only.
#pragma once

#include <cstdint>

struct SaveLoadStream;

// True once this chip is built in the program (false while the entries are the stand-ins).
bool dsp1_built();
struct Dsp1;

// Null when memory runs out (and always, until the chip is built).
Dsp1 *dsp1_create();
// Result ignored by the cartridge.
int dsp1_load_firmware(Dsp1 *chip, const char *path);
void dsp1_destroy(Dsp1 *chip);
void dsp1_reset(Dsp1 *chip);
void dsp1_sync(Dsp1 *chip, uint64_t master_clock);
void dsp1_saveload(Dsp1 *chip, SaveLoadStream *stream);
// select 1: status register high byte; select 0: the next data-register byte.
uint8_t dsp1_read(Dsp1 *chip, uint32_t select);
// select 0: data register; select 1 is ignored.
void dsp1_write(Dsp1 *chip, uint32_t select, uint8_t value);
