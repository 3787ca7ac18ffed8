// Frame history: a full machine record of each recent frame (CPU, PPU, DMA and interrupt registers,
// CGRAM, OAM, work RAM and VRAM) kept in a ring that the history commands read, and the range capture
// that writes the presented picture of a run of frames into debug/ as raw files. Work RAM and VRAM are
// kept in blocks that consecutive records share while their bytes stay the same, so a frame that changed
// a few blocks copies (and makes resident) only those.
// Threading: the frame hook's steps run on the emulation thread and hold the server lock (dbg_lock) only
// while they append; every history reader holds it while it copies. The capture words are atomics.
#pragma once

#include <cstdint>

enum : uint32_t {
    kHistoryTextCapacity = 6000,  // frames the history can be sized to (CORVANE_HISTORY_FRAMES)
    kHistoryDefaultFrames = 256,  // frames kept in a default run
    kHistorySnapBytes = 64,
    kHistoryFuncChars = 64,
    kHistoryWramBytes = 0x20000,
    kHistoryVramBytes = 0x10000,
    kHistoryBlockBytes = 4096,
    kHistoryWramBlocks = kHistoryWramBytes / kHistoryBlockBytes,
    kHistoryVramBlocks = kHistoryVramBytes / kHistoryBlockBytes,
    kRawFrameWidth = 256,
    kRawFrameHeight = 224,
    kRawFrameBytes = kRawFrameWidth * kRawFrameHeight * 4,  // 229,376
};

struct HistoryDmaChannel {
    uint8_t bAdr;
    uint8_t aBank;
    uint8_t mode;
    uint8_t flags;  // bit 0 DMA, 1 HDMA, 2 fixed, 3 decrement, 4 indirect, 5 B to A, 6 do-transfer, 7 terminated
    uint16_t aAdr;
    uint16_t size;
    uint16_t tableAdr;
    uint8_t indBank;
    uint8_t repCount;
    uint8_t offIndex;
    uint8_t reserved;
};
static_assert(sizeof(HistoryDmaChannel) == 14, "HistoryDmaChannel is 14 bytes");

struct FrameHistoryRecord {
    int32_t frame;
    char function[kHistoryFuncChars];
    uint8_t snap[kHistorySnapBytes];
    // CPU block, the running guest's registers (dbg_live_cpu_read); flags: bit 0 c, 1 z, 2 v, 3 n, 4 i,
    // 5 d, 6 x, 7 m (not the P register's order).
    uint16_t a, x, y, sp, pc, dp;
    uint8_t k, db, flags, e;
    // PPU block
    uint8_t inidisp, bgmode, mosaic, obsel, setini;
    uint8_t screenEnabled[2];
    uint8_t cgadsub, cgwsel, reserved;
    uint16_t hScroll[4], vScroll[4];
    uint16_t fixedColor, vramPointer;
    uint8_t bgXsc[4];
    uint16_t bgTileAdr;
    HistoryDmaChannel dma[8];
    // Interrupt block
    uint8_t inNmi, inIrq, inVblank, nmiEnabled, hIrqEnabled, vIrqEnabled, autoJoyRead;
    uint16_t hPos, vPos, hTimer, vTimer, autoJoyTimer;
    uint8_t cgram[512];
    uint8_t oam[512];
    uint8_t highOam[32];
    uint8_t zeropage[256];
    uint8_t wram_1000[4096];
    // All of work RAM and VRAM, kHistoryBlockBytes at a time: the number of each block's copy in the
    // history's block pool (numbered from 1), which later records share while the bytes stay the same.
    uint32_t wram_blocks[kHistoryWramBlocks];
    uint32_t vram_blocks[kHistoryVramBlocks];
};

// Sets the ring up (idempotent): CORVANE_HISTORY_FRAMES records (default kHistoryDefaultFrames), fewer
// when the ring budget has no room for them.
void frame_history_init();
// Frames the ring holds at most (0 before init or when no storage could be had).
uint32_t frame_history_capacity();
// Frame hook steps (emulation thread, after the park checks): the range capture, then the append.
void frame_history_range_capture(uint64_t frame);
void frame_history_append(uint64_t frame);

// ---- for tests ----
// Forgets every record and cancels a range capture.
void frame_history_reset_for_test();
// True while a dump_frame_range waits for its frames (armed, not yet finished or timed out).
bool frame_history_range_armed_for_test();
