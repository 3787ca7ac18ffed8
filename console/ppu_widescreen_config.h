// The PPU's widescreen configuration as the debug server reads it: the column budget, the extensions,
// the per-layer masks and the world and elastic bands, copied out of the renderer's record.
// Threading: emulation thread, or any thread while the emulation thread is held.
#pragma once

#include "console/ppu_render.h"

#include <cstdint>
#include <cstring>

struct Ppu;

inline constexpr uint32_t kPpuWidescreenLayers = 4;
inline constexpr uint32_t kPpuWorldBandSlots = 2;
inline constexpr uint32_t kPpuElasticSlots = 6;
inline constexpr uint32_t kPpuElasticSegments = 8;

struct PpuWorldBand {
    uint16_t y0[kPpuWidescreenLayers];
    uint16_t y1[kPpuWidescreenLayers];
    uint16_t left[kPpuWidescreenLayers];
    uint16_t right[kPpuWidescreenLayers];
};

struct PpuWidescreenConfig {
    uint16_t budget;
    uint16_t left;
    uint16_t right;
    uint16_t bottom;
    uint8_t layerWiden;
    uint8_t layerClamp;
    uint8_t layerMirror;
    uint8_t layerRepeat;
    uint8_t windowExpandLayers;
    uint8_t windowExpandWindows;
    PpuWorldBand world[kPpuWorldBandSlots];
    PpuElasticBand elastic[kPpuElasticSlots][kPpuWidescreenLayers];
};

// Fills *out with the widescreen configuration in force; all zeros (no bands) without a PPU. The renderer
// keeps one record for every PPU, since one renders at a time.
inline void ppu_widescreen_config(const Ppu *ppu, PpuWidescreenConfig *out)
{
    std::memset(out, 0, sizeof(*out));
    if (!ppu)
        return;
    const PpuRenderState *rs = ppu_render_state();
    out->budget = rs->budget;
    out->left = rs->extraLeft;
    out->right = rs->extraRight;
    out->bottom = rs->bottom;
    out->layerWiden = rs->layerWiden;
    out->layerClamp = rs->layerClamp;
    out->layerMirror = rs->layerMirror;
    out->layerRepeat = rs->layerRepeat;
    out->windowExpandLayers = rs->windowExpandLayers;
    out->windowExpandWindows = rs->windowExpandWindows;
    for (uint32_t slot = 0; slot < kPpuWorldBandSlots; slot++)
        for (uint32_t layer = 0; layer < kPpuWidescreenLayers; layer++) {
            out->world[slot].y0[layer] = rs->worldY0[slot][layer];
            out->world[slot].y1[layer] = rs->worldY1[slot][layer];
            out->world[slot].left[layer] = rs->worldLeft[slot][layer];
            out->world[slot].right[layer] = rs->worldRight[slot][layer];
        }
    std::memcpy(out->elastic, rs->elastic, sizeof(out->elastic));
}
