// Register dispatch: routes guest accesses to $2000-$5FFF of banks $00-$3F/$80-$BF to the device that
// owns the address (MSU-1, PPU, APU ports, WRAM port, joypads and CPU registers, DMA, chip windows),
// resolves guest addresses to host pointers into the ROM, and offers the fast SPC700 upload.
// Threading: emulation thread only; the APU-port paths and the upload take the APU lock.
#pragma once

#include <cstddef>
#include <cstdint>

struct CpuState;

// Set at the first ROM pointer that did not resolve; never cleared.
extern uint8_t g_fail;

// Register reads: unmapped addresses (and the undriven bits of $4210-$4212) give the open-bus byte,
// g_cpu.open_bus for ReadReg.
uint8_t ReadReg(uint16_t address);
uint8_t ReadRegOpenBus(uint16_t address, uint8_t open_bus);
// Two byte reads; $2140-$217F reads the two APU output ports as one synchronised pair.
uint16_t ReadRegWord(uint16_t address);
void WriteReg(uint16_t address, uint8_t value);
// $2140-$217F writes the high port first; $2118 stores a whole VRAM word when VMAIN increments on the
// high byte (otherwise the two byte writes); anything else low byte then high byte.
void WriteRegWord(uint16_t address, uint16_t value);
// $4016-$421F of the machine.
uint8_t tirvo_read_internal_reg(uint16_t address);
void tirvo_write_internal_reg(uint16_t address, uint8_t value);

// Host pointer to the ROM byte at the 24-bit address; never null. An address that does not resolve
// (nothing mapped there, or work-RAM banks $7E/$7F) is reported on stderr with its address and yields
// the guard pointer, whose bytes read as the open-bus byte of the moment of failure.
uint8_t *RomPtr(uint32_t addr24);
uint8_t *SnesRomPtr(uint32_t addr24);
// True for the guard pointer (or a pointer into it) that failed resolutions return.
bool rom_ptr_is_guard(const uint8_t *p);
// Failed resolutions so far.
uint64_t rom_ptr_failure_count();
// `pointer` holds a 3-byte guest pointer {address low, address high, bank}; the target is pointer +
// offset with the carry into the bank. Work-RAM targets give work RAM, others the ROM (or the guard).
uint8_t *IndirPtr_Slow(const uint8_t *pointer, uint16_t offset);
// Target = data bank of the machine's register record : the word at work RAM [dp_offset & $FF], plus y.
uint8_t *IndirPtrDB(uint16_t dp_offset, uint16_t y);
// A plain copy (overlapping ranges allowed).
void MemCpy(void *destination, const void *source, size_t length);
// Prints "Unreachable!", sets work RAM $7F:FFFF to 1 and returns 0.
uint32_t Unreachable();

// Fast SPC700 upload of the block stream whose 24-bit guest pointer sits at direct page D: 1 on
// success, 0 after a printed "[apu]" failure (the APU lock is released either way).
int RtlUploadSpcImageFromDpInternal(CpuState *state, bool emulate_exit, bool wait_for_spc);
int RtlUploadSpcImageFromDp(CpuState *state);      // (no exit emulation, no wait)
int RtlUploadSpcImageFromDpLive(CpuState *state);  // (no exit emulation, wait)
int RtlHandleSpcUpload(CpuState *state);           // (exit emulation, no wait)
