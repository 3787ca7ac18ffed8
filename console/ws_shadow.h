// Widescreen tilemap shadow: for BG1 and BG2 it keeps a world map of 4096 x 512 tilemap entries
// learned from the game's tilemap writes, from per-frame captures of the visible window and from the
// title's prefill calls, and answers which entry a margin tile beyond the native 256 columns should
// show. It also offers a periodic fold of a row's visible pattern, a blank-tile fallback, per-layer
// margin counters and a vertical-viewport estimator. A layer is active only on frames its title armed
// before WsShadowFrame; otherwise lookups answer the live entry and VRAM writes teach nothing.
// Threading: emulation thread only; the debug server may read the counters and cells unlocked (a torn
// counter is acceptable).
#pragma once

#include <cstddef>
#include <cstdint>

struct Ppu;

inline constexpr int32_t kWsShadowColumns = 4096;
inline constexpr int32_t kWsShadowRows = 512;

// Margin counters per layer; west = a tile left of column 0, east = one at the right margin.
struct WsShadowMarginStats {
    uint64_t westHit, westMiss, eastHit, eastMiss;
    uint64_t prefillSeed, prefillRefresh;
    uint64_t westFold, eastFold;
    uint64_t westBlank, eastBlank;
    uint64_t westRawFallback, eastRawFallback;
};

// Layers are 0 (BG1) and 1 (BG2); any other layer makes a call do nothing (getters give 0).
// Arms the layer for the next frame at world pixel position (world_x, world_y) of screen column 0 and
// line 0; allocates its map on first use (a failure leaves the layer cleared and unarmed).
void WsShadowSetWorld(int layer, int32_t world_x, int32_t world_y);
void WsShadowSetScroll(int layer, int32_t x, int32_t y);
// Arms the layer and lets its lookups fall back to the periodic fold (until WsShadowReset).
void WsShadowSetPeriodicFold(int layer);
// entry < 0x10000: misses draw this entry; anything else turns the blank fallback off.
void WsShadowSetBlankTile(int layer, uint32_t entry);
void WsShadowSetRetainHistory(int layer, int on);
void WsShadowSetCaptureCols(int layer, int32_t n);
void WsShadowSetWestKeep(int layer, int32_t n);           // 0..32
void WsShadowSetEastKeep(int layer, int32_t n);           // 0..32
void WsShadowSetRejectEastEcho(int layer, int on);
void WsShadowSetRespectGameWrites(int layer, int32_t frames); // 0..250
// Forgets what was learned and the armed/active/fold flags; settings, positions, maps and counters stay.
void WsShadowReset();

// Learns a VRAM word write (15-bit word address, new word): the VRAM data port and 16-bit register
// writes call it.
void WsShadowOnVramWrite(uint16_t word_address, uint16_t value);

// Title seeding. Prefill writes an entry the game has not written (seeded until the game writes it);
// force overwrites unless the game wrote it within the respect window. Both need a map and an active or
// armed layer outside retain mode.
void WsShadowPrefillTile(int layer, int32_t column, int32_t row, uint16_t entry);
void WsShadowForceTile(int layer, int32_t column, int32_t row, uint16_t entry);
// Retain mode only, for a column west of the viewport and a row within the visible tile rows.
void WsShadowForceWestViewportTile(int layer, int32_t column, int32_t row, uint16_t entry);
void WsShadowPrefillWestViewportTile(int layer, int32_t column, int32_t row, uint16_t entry);
void WsShadowInvalidateTile(int layer, int32_t column, int32_t row);
void WsShadowExtendEdges();
void WsShadowExtendSolidEdges();
void WsShadowContinueSeam();

// 1 and *out = the entry when it is known, else 0.
int WsShadowLookupWorldTile(int layer, int32_t column, int32_t row, uint16_t *out);
// 0 not learned (or out of range, no map); 1 learned; 2 learned from a prefill the game has not
// overwritten. *out gets the entry when learned.
int WsShadowDebugCell(int layer, int32_t column, int32_t row, uint16_t *out);
void WsShadowGetMarginStats(int layer, WsShadowMarginStats *out);
// Non-zero while the layer is active this frame and has a map or the periodic fold.
int WsShadowLayerActive(int layer);
int32_t WsShadowWorldX(int layer);
int32_t WsShadowWorldY(int layer);
int32_t WsShadowScrollX(int layer);
int32_t WsShadowScrollY(int layer);
// The world row shown at line 0: scrollY in retain mode, else worldY.
int32_t WsShadowPresentWorldY(int layer);

// The tilemap entry to draw for a tile at screen x on source row y (the live entry's VRAM word
// address and value given): the live entry when the layer is not active or the tile lies inside the
// native columns, else the world map's entry, the fold, the blank tile or the live entry.
uint16_t WsShadowTile(int layer, int32_t screen_x, int32_t source_y, int32_t h_scroll, uint16_t live_address,
                      uint16_t live_entry);
// Per-frame step, run by the title once per frame before rendering.
void WsShadowFrame(Ppu *ppu);

// Tests: the next `count` map allocations fail; bytes held by the maps of both layers; the clamped
// keep and respect settings of a layer.
void ws_shadow_fail_allocations(int32_t count);
size_t ws_shadow_allocated_bytes();
void ws_shadow_settings(int layer, int32_t *west_keep, int32_t *east_keep, int32_t *respect_frames);
