// S-DD1 decompression chip: registers $4800-$4807, the 1 MiB page mapping of banks $C0-$FF and the
// LoROM window, and the decompression streams that feed a general DMA or the S-CPU's reads of a source
// address with the expanded bytes of a compressed block.
// Threading: emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

// One per DMA channel: armed when the channel begins a transfer from banks $C0-$FF with decompression
// enabled; the whole block is expanded on its first byte.
struct Sdd1DmaStream {
    uint8_t active;
    uint32_t source;        // 24 bits: the compressed block's first byte
    uint32_t streamAddress; // 24 bits: where the decoder's input stands (after expanding: where it stopped)
    uint32_t remaining;     // bytes the DMA will still take
    uint8_t decompressed;
    uint8_t *data; // owned; null until expanded and again once the stream ends
    uint32_t dataLength;
    uint32_t readPosition;
};

// One per DMA channel: serves S-CPU reads of the channel's source address with expanded bytes.
struct Sdd1CpuReadStream {
    uint32_t source; // copy of $43x2-$43x4
    uint16_t size;   // copy of $43x5/$43x6 (0 = 65,536)
    uint8_t armed;
    uint8_t *data; // owned
    uint32_t dataLength;
    uint32_t readPosition;
};

struct Sdd1 {
    uint8_t dmaEnable;           // $4800: bit n allows channel n
    uint8_t decompressionEnable; // $4801: bit n arms channel n; cleared when its stream ends
    uint8_t bankRegister[4];     // $4804-$4807, stored AND $8F
    const uint8_t *rom;          // not owned
    uint32_t romSize;
    Sdd1DmaStream dma[8];
    Sdd1CpuReadStream cpu[8];
};

// The save block: registers and the DMA streams' positions, little-endian, 118 bytes. Expanded data,
// read positions and the CPU-read streams are not part of it.
struct Sdd1SavedDmaStream {
    uint8_t active;
    uint8_t source[4];
    uint8_t streamAddress[4];
    uint8_t remaining[4];
    uint8_t decompressed;
};
struct Sdd1SaveBlock {
    uint8_t dmaEnable;
    uint8_t decompressionEnable;
    uint8_t bankRegister[4];
    Sdd1SavedDmaStream dma[8];
};
static_assert(sizeof(Sdd1SavedDmaStream) == 14);
static_assert(offsetof(Sdd1SavedDmaStream, source) == 1);
static_assert(offsetof(Sdd1SavedDmaStream, streamAddress) == 5);
static_assert(offsetof(Sdd1SavedDmaStream, remaining) == 9);
static_assert(offsetof(Sdd1SavedDmaStream, decompressed) == 13);
static_assert(sizeof(Sdd1SaveBlock) == 118);
static_assert(offsetof(Sdd1SaveBlock, decompressionEnable) == 1);
static_assert(offsetof(Sdd1SaveBlock, bankRegister) == 2);
static_assert(offsetof(Sdd1SaveBlock, dma) == 6);

// True once this chip is built in the program.
bool sdd1_built();

// Every entry accepts a null chip (and the channel entries a channel above 7): it then does nothing or
// returns 0.

// A record cleared to 0 over the ROM (not owned; may be null); the save RAM is not the chip's. Null when
// memory runs out.
Sdd1 *sdd1_create(const uint8_t *rom, size_t rom_size, uint8_t *sram, size_t sram_size);
// Releases every stream buffer and the record.
void sdd1_destroy(Sdd1 *chip);
// $4800 = $4801 = 0, pages 0-3; every stream ended and its data released.
void sdd1_reset(Sdd1 *chip);
// The chip has no clock of its own: nothing to do.
void sdd1_sync(Sdd1 *chip, uint64_t master_clock);
// The 118-byte block in either direction. A load that fails leaves the chip as it was; a loaded block is
// kept in range (addresses 24 bits, flags 0/1, at most 65,536 bytes to go).
void sdd1_saveload(Sdd1 *chip, SaveLoadStream *stream);
// $4800, $4801 and $4804-$4807 return their registers; every other address returns 0.
uint8_t sdd1_read(Sdd1 *chip, uint16_t address);
// $4800, $4801 (arms or disarms the CPU-read streams) and $4804-$4807; other addresses are ignored.
void sdd1_write(Sdd1 *chip, uint16_t address, uint8_t value);
// ROM offset of an address of banks $C0-$FF through its page register; -1 for other banks, past the ROM
// or without ROM.
int64_t sdd1_mmc_offset(Sdd1 *chip, uint32_t addr24);
// ROM offset for banks $00-$3F/$80-$BF at $8000-$FFFF (with the $4805/$4807 bit 7 mirror of banks
// $20-$3F/$A0-$BF onto $00-$1F), or -1.
int64_t sdd1_lorom_window_offset(Sdd1 *chip, uint8_t bank, uint16_t address);
// ROM byte at the page-mapped offset; 0 when unmapped.
uint8_t sdd1_mmc_read(Sdd1 *chip, uint32_t addr24);
// True with the byte when a CPU-read stream serves this address; false leaves the read to the ROM.
bool sdd1_cpu_read(Sdd1 *chip, uint32_t addr24, uint8_t *out);
// Mirror of an S-CPU write of $4300-$437F: $43x2-$43x6 feed the channel's CPU-read stream copies.
void sdd1_dma_channel_write(Sdd1 *chip, uint16_t address, uint8_t value);
// A channel begins a transfer from banks $C0-$FF: opens its DMA stream when $4800 and $4801 both enable
// it (byte_count 0 = 65,536); otherwise the channel's old stream, if any, ends.
void sdd1_dma_init(Sdd1 *chip, uint32_t channel, uint32_t source24, uint32_t byte_count);
// True while the channel's stream is active with bytes to go: the DMA then takes its bytes from it.
bool sdd1_dma_active(Sdd1 *chip, uint32_t channel);
// The next expanded byte of the channel's stream (0 when it has none).
uint8_t sdd1_dma_get_byte(Sdd1 *chip, uint32_t channel);
// The source address of the channel's DMA stream.
uint32_t sdd1_dma_src_addr(Sdd1 *chip, uint32_t channel);

// Expands the compressed block at input[0..input_size) into length bytes of output (0 = 65,536; the
// output must hold that many). Input bytes past input_size read as 0. Returns the bytes written.
uint32_t sdd1_decompress(uint8_t *output, const uint8_t *input, size_t input_size, uint16_t length);
// Expands the block at a 24-bit address of banks $C0-$FF, read through the page registers, into
// min(length, capacity, 65,535) bytes; returns that count (0 for a null/zero argument or without ROM).
uint32_t sdd1_decompress_to_buf(Sdd1 *chip, uint32_t addr24, uint32_t length, uint8_t *output, uint32_t capacity);
// As above, but from a scratch copy of the ROM bytes that follow the address's page-mapped offset
// (count + 256 bytes; 0 past the ROM end); 0 when the address is unmapped or memory runs out.
uint32_t sdd1_test_decompress(Sdd1 *chip, uint32_t addr24, uint32_t length, uint8_t *output, uint32_t capacity);
