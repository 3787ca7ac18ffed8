// Register dispatch: routes guest accesses to $2000-$5FFF of banks $00-$3F/$80-$BF to the device that
// owns the address (PPU, APU ports, WRAM port, CPU registers, DMA), and resolves guest addresses to host
// pointers into the ROM. Stand-in form until the full dispatch is built: no MSU-1 and no chip windows
// (they read the open-bus byte and drop writes); everything else is routed as the console does.
// Threading: emulation thread only; the APU-port paths take the APU lock.
#pragma once

#include <cstdint>

// The last HDMAEN ($420C) value written by the guest.
extern uint8_t g_corvane_last_hdmaen;
// Set at the first ROM pointer that did not resolve; never cleared.
extern uint8_t g_fail;

uint8_t ReadReg(uint16_t address);
uint8_t ReadRegOpenBus(uint16_t address, uint8_t open_bus);
uint16_t ReadRegWord(uint16_t address);
void WriteReg(uint16_t address, uint8_t value);
void WriteRegWord(uint16_t address, uint16_t value);
uint8_t tirvo_read_internal_reg(uint16_t address);
void tirvo_write_internal_reg(uint16_t address, uint8_t value);
// Host pointer to the ROM byte at the 24-bit address; never null (the ROM start after a failure).
uint8_t *RomPtr(uint32_t addr24);
