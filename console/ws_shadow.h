// Widescreen tilemap shadow: remembers tilemap entries scrolled out of VRAM so that margin columns
// beyond the native 256 can still be drawn. This build arms no layer, so the shadow learns nothing
// and every lookup answers the live entry. Threading: emulation thread only.
#pragma once

#include <cstdint>

struct Ppu;

// Learns a VRAM word write (15-bit word address, new word). Called by the VRAM data port.
void WsShadowOnVramWrite(uint16_t word_address, uint16_t value);
// The tilemap entry to draw for a tile at screen x on source row y; the live entry when the layer
// is not active or the tile lies inside the native columns.
uint16_t WsShadowTile(int layer, int32_t screen_x, int32_t source_y, int32_t h_scroll, uint16_t live_address,
                      uint16_t live_entry);
// Non-zero while the layer's shadow is active this frame.
int WsShadowLayerActive(int layer);
// Forgets what was learned (settings and allocations stay).
void WsShadowReset();
// Per-frame step, run by the title before rendering.
void WsShadowFrame(Ppu *ppu);
