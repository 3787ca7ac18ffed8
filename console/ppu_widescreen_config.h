// The PPU's widescreen configuration as the debug server reads it: the column budget, the extensions,
// the per-layer masks and the world and elastic bands. This PPU keeps no such configuration yet, so the
// read-out gives all zeros (no bands); the record fixes the shape that readers print.
// Threading: emulation thread, or any thread while the emulation thread is held.
#pragma once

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

struct PpuElasticBand {
    uint8_t segmentCount;  // 0: the band is unused
    uint16_t y0;
    uint16_t y1;
    int16_t segments[kPpuElasticSegments][4];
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

// Fills *out with the configuration of ppu (all zeros: none is kept yet).
inline void ppu_widescreen_config(const Ppu *, PpuWidescreenConfig *out)
{
    std::memset(out, 0, sizeof(*out));
}
