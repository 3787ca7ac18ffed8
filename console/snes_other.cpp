// The machine state block: every part of the machine in a fixed order through one SaveLoadStream,
// the same walk for saving and loading. Older block versions are read through version gates and one
// look-ahead test for the pre-version-8 DMA/PPU layout. Threading: emulation thread, APU lock held.
#include <cstring>

#include "console/apu.h"
#include "console/cart.h"
#include "console/cpu.h"
#include "console/dma.h"
#include "console/joypad.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "platform/platform_saveload_stream.h"

static const uint32_t kCurrentBlockVersion = 10;
static uint32_t s_saveload_version = kCurrentBlockVersion;

void snes_saveload_set_version(uint32_t version)
{
    s_saveload_version = version == 0 ? kCurrentBlockVersion : version;
}

uint32_t snes_saveload_get_version()
{
    return s_saveload_version;
}

void snes_registers_saveload(Snes *snes, SaveLoadStream *stream)
{
    // The reserved bytes travel with the block; they are written as 0 and ignored when loaded.
    snes->reserved4 = 0;
    snes->reserved19 = 0;
    snes->reserved26 = 0;
    snes->reserved39 = 0;
    snes->reserved62 = 0;
    snes->reserved68 = 0;
    snes->reserved83 = 0;
    snes->reserved94 = 0;
    stream->func(stream, &snes->hPos, kSnesRegistersBlockSize);
    snes->reserved4 = 0;
    snes->reserved19 = 0;
    snes->reserved26 = 0;
    snes->reserved39 = 0;
    snes->reserved62 = 0;
    snes->reserved68 = 0;
    snes->reserved83 = 0;
    snes->reserved94 = 0;
}

// The 40-byte registers block of older snapshots; only ever loaded.
static void legacy_registers_load(Snes *snes, SaveLoadStream *stream)
{
    uint8_t block[kSnesLegacyRegistersBlockSize] = {};
    stream->func(stream, block, sizeof(block));
    std::memcpy(&snes->hPos, block, 26);
    snes->irqLatches = 0;
    snes->irqMissedFields = 0;
    snes->lastMissedLine = 0;
    snes->irqFiredThisField = 0;
    snes->irqOvershot = 0;
    snes->lastOvershotKey = 0;
    snes->lastOvershotLine = 0;
    snes->lastOvershotBy = 0;
    snes->targetInPast = 0;
    snes->lastPastTarget = 0;
    snes->lastPastBeam = 0;
    snes->nmiBeamLine = 0;
    snes->nmiLateCount = 0;
    snes->beamLagAtNmi = 0;
    snes->hdmaBeamOff = 0;
    snes->wrioLatchBit = 0;
    snes->multiplyA = 0;
    snes->inVblank = block[26] != 0;
    snes->autoJoyRead = block[27] != 0;
    std::memcpy(&snes->autoJoyTimer, block + 28, 2);
    std::memcpy(&snes->multiplyResult, block + 32, 2);
    std::memcpy(&snes->divideA, block + 34, 2);
    std::memcpy(&snes->divideResult, block + 36, 2);
}

// 216 bytes ahead of the DMA block an older writer put the PPU block, "PPU0" and its payload size.
static bool legacy_layout_ahead(SaveLoadStream *stream)
{
    if (!stream->peek)
        return false;
    uint8_t probe[8];
    if (!stream->peek(stream, kDmaLegacySaveBlockSize, probe, sizeof(probe)))
        return false;
    uint32_t size;
    std::memcpy(&size, probe + 4, 4);
    return std::memcmp(probe, "PPU0", 4) == 0 && size == kPpuSaveBlockPayload;
}

static void legacy_dma_load(Dma *dma, SaveLoadStream *stream)
{
    for (int ch = 0; ch < 8; ch++)
        stream->func(stream, &dma->channel[ch], sizeof(DmaChannel));
    stream->func(stream, &dma->dmaWait, sizeof(dma->dmaWait));
    uint8_t tail[4] = {};
    stream->func(stream, tail, sizeof(tail));
    dma->dmaRunning = tail[0] != 0;
    dma->hdmaPendingInit = 0;
    dma_sanitize_loaded(dma);
}

void snes_saveload(Snes *snes, SaveLoadStream *stream)
{
    uint32_t v = s_saveload_version;
    cpu_saveload(snes->cpu, stream);
    apu_saveload(snes->apu, stream);
    if (v <= 7 && legacy_layout_ahead(stream)) {
        legacy_dma_load(snes->dma, stream);
        ppu_saveload(snes->ppu, stream);
        cart_saveload(snes->cart, stream);
        if (v > 5)
            legacy_registers_load(snes, stream);
    } else {
        dma_saveload(snes->dma, stream);
        ppu_saveload(snes->ppu, stream);
        cart_saveload(snes->cart, stream);
        if (v > 5)
            snes_registers_saveload(snes, stream);
    }
    stream->func(stream, snes->wram, kSnesWramSize);
    stream->func(stream, &snes->wramAddress, sizeof(snes->wramAddress));
    if (v >= 7) {
        stream->func(stream, &snes->padStrobe, 1);
        stream->func(stream, &snes->port1BitIndex, 1);
        stream->func(stream, &snes->port2BitIndex, 1);
        stream->func(stream, &snes->port1Latch, 2);
        stream->func(stream, &snes->port2Latch, 2);
    } else {
        snes->padStrobe = 0;
        snes->port1BitIndex = 0;
        snes->port2BitIndex = 0;
        snes->port1Latch = 0;
        snes->port2Latch = 0;
        snes->vblankNmiFlag = 0;
    }
    if (v >= 8)
        joypad_saveload(stream);
    if (v >= 10)
        stream->func(stream, &snes->vblankNmiFlag, 1);
    else if (v >= 7)
        snes->vblankNmiFlag = 0;
    snes->cpu->e = 0;
}
