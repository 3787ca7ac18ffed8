// DMA: the eight channels of the S-CPU's DMA unit. General DMA (MDMAEN) runs to completion at once
// after the machine has charged its time; HDMA is started at the frame wrap and stepped once per
// visible line. Every byte travels over the machine's A-bus and B-bus, so transfers into PPU, APU
// and WRAM ports behave like CPU accesses. Threading: emulation thread only.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct Snes;

static_assert(std::endian::native == std::endian::little, "the DMA block is stored as host bytes");

// One channel: 26 bytes, stored in the snapshot exactly like this.
struct DmaChannel {
    uint8_t bAdr; // $43x1: B-bus register
    uint8_t reserved1;
    uint16_t aAdr; // $43x2/3: A-bus address; HDMA table start
    uint8_t aBank; // $43x4
    uint8_t reserved5;
    uint16_t size;   // $43x5/6: byte count (0 = 65,536); HDMA indirect data address
    uint8_t indBank; // $43x7
    uint8_t reserved9;
    uint16_t tableAddress; // $43x8/9
    uint8_t lineCounter;   // $43xA: bit 7 repeat, bits 0-6 count
    uint8_t spareByte;     // $43xB / $43xF
    uint8_t dmaArmed;
    uint8_t hdmaActive;
    uint8_t mode;             // $43x0 bits 0-2
    uint8_t fixedAddress;     // bit 3
    uint8_t decrementAddress; // bit 4
    uint8_t indirect;         // bit 6
    uint8_t fromB;            // bit 7
    uint8_t spareBit;         // bit 5
    uint8_t transferThisLine;
    uint8_t tableDone;
    uint8_t unitIndex; // position 0-3 in the transfer pattern
    uint8_t reserved25;
};
static_assert(sizeof(DmaChannel) == 26);
static_assert(offsetof(DmaChannel, aAdr) == 2);
static_assert(offsetof(DmaChannel, size) == 6);
static_assert(offsetof(DmaChannel, tableAddress) == 10);
static_assert(offsetof(DmaChannel, lineCounter) == 12);
static_assert(offsetof(DmaChannel, dmaArmed) == 14);
static_assert(offsetof(DmaChannel, mode) == 16);
static_assert(offsetof(DmaChannel, spareBit) == 21);
static_assert(offsetof(DmaChannel, unitIndex) == 24);

struct Dma {
    Snes *owner;
    uint8_t hdmaPendingInit; // channels that load their table start at the next HDMA step
    DmaChannel channel[8];
    uint32_t dmaWait; // pacing rounds consumed by dma_cycle
    uint8_t dmaRunning;
};

// The most pacing rounds a general DMA ever owes at once (its set-up, one byte and one channel end).
// A larger dmaWait can only come from a damaged snapshot, and would spin the next MDMAEN for half of it.
inline constexpr uint32_t kDmaMaxWait = 30;

inline constexpr uint32_t kDmaSaveBlockSize = 222;
inline constexpr uint32_t kDmaLegacySaveBlockSize = 216;

// Called at MDMAEN for channels aimed at VMDATA: (source bank, source address, VRAM word pointer,
// byte count; 65,536 for a count of 0).
typedef void (*DmaVramNotifyHook)(uint8_t bank, uint16_t address, uint16_t vram_pointer, uint32_t count);

// Lifecycle. dma_init returns null when memory runs out; dma_free takes null.
Dma *dma_init(Snes *owner);
void dma_free(Dma *dma);
void dma_reset(Dma *dma);

// $43x0-$43xF: channel = address bits 4-6, register = bits 0-3.
uint8_t dma_read(Dma *dma, uint16_t address);
void dma_write(Dma *dma, uint16_t address, uint8_t value);

// hdma = 0: an MDMAEN write (arms channels); hdma = 1: an HDMAEN write.
void dma_startDma(Dma *dma, uint8_t value, int hdma);
// One step of the general DMA; false when nothing is running. Call until it returns false.
bool dma_cycle(Dma *dma);

void dma_initHdma(Dma *dma);           // frame start of HDMA
void dma_doHdma(Dma *dma);             // one visible line of HDMA

// The DMA block of the machine state block: 222 bytes, or the older 216-byte layout on load when the
// stream's look-ahead sees a "PPU0" block 216 bytes ahead.
void dma_saveload(Dma *dma, SaveLoadStream *stream);
// Brings a record just read from a file into range: flags to 0/1, mode and unit index masked, dmaWait
// cut to kDmaMaxWait. dma_saveload does this itself; a loader that reads the record another way
// calls it after.
void dma_sanitize_loaded(Dma *dma);

uint8_t dma_hdma_pending_init_get(const Dma *dma);      // 0 for null
void dma_hdma_pending_init_set(Dma *dma, uint8_t mask); // null ignored

void dma_set_vram_notify_hook(DmaVramNotifyHook hook);

// Kept for tools; nothing in the frame loop calls them.
uint32_t dma_hdmaMasterEstimate(const Dma *dma);
bool dma_source_is_offmap(uint8_t cart_type, uint8_t from_b, uint8_t bank, uint16_t address);
uint32_t dma_doDma(Dma *dma);
