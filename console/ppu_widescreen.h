// Widescreen configuration of the whole-line renderer: how many columns beyond the native 256 exist
// and are in use on each side, and the per-layer policies that decide what a background layer shows
// there on a line (live tilemap, nothing, mirror, repeat, stretch, world-mirror and elastic bands,
// anchoring, margin gaps, viewport insets), the window expansion and the line enhancer. A title sets
// them after the host's per-frame PpuSetExtraSpace, which clears the policies.
// Threading: emulation thread only.
#pragma once

#include <cstdint>

#include "console/ppu_render.h"

struct Ppu;

inline constexpr int32_t kPpuWsAnchorSlots = 2;
inline constexpr int32_t kPpuWsWorldSlots = 2;
inline constexpr int32_t kPpuWsElasticSlots = 6;
inline constexpr int32_t kPpuWsElasticSegments = 8;

// Out-of-range layers (0..3 = BG1..BG4) and slots make a setter do nothing.
// extraLeft = extraRight = budget = min(count, 272); clears the layer policy block.
void PpuSetExtraSpace(Ppu *ppu, uint16_t count);
// budget = min(count, 272), no columns in use yet; clears the layer policy block.
void PpuSetExtraSpaceCentered(Ppu *ppu, uint16_t count);
// Columns in use per side, each clamped to 0..budget; bottom clamped to 0..16.
void PpuSetExtraSideSpace(Ppu *ppu, int32_t left, int32_t right, int32_t bottom);
// CORVANE_WS_EXTRA: its decimal value (above 272 reads as 272), or -1 when unset, empty or negative.
int32_t PpuWsExtraOverride();

void PpuSetWidescreenLayerMask(Ppu *ppu, uint8_t mask);
void PpuSetWidescreenBg3Widen(Ppu *ppu, uint8_t line);
void PpuSetWidescreenLayerClamp(Ppu *ppu, uint8_t mask);
void PpuSetWidescreenLayerMirror(Ppu *ppu, uint8_t mask);
void PpuSetWidescreenLayerRepeat(Ppu *ppu, uint8_t mask);
// Bands cover lines y0..y1-1; y0 >= y1 is an inactive band (stored as given).
void PpuSetWidescreenLayerClampBand(Ppu *ppu, int32_t layer, uint8_t y0, uint8_t y1);
void PpuSetWidescreenLayerRepeatBand(Ppu *ppu, int32_t layer, uint8_t y0, uint8_t y1);
void PpuSetWidescreenLayerStretchBand(Ppu *ppu, int32_t layer, uint8_t y0, uint8_t y1);
// Stored cleared unless 0 < leftEnd < rightBegin and y0 < y1.
void PpuSetWidescreenLayerAnchorBand(Ppu *ppu, int32_t layer, uint8_t y0, uint8_t y1, uint8_t left_end,
                                     uint8_t right_begin);
void PpuSetWidescreenLayerAnchorBandSlot(Ppu *ppu, int32_t slot, int32_t layer, uint8_t y0, uint8_t y1,
                                         uint8_t left_end, uint8_t right_begin);
void PpuSetWidescreenLayerMarginGap(Ppu *ppu, int32_t layer, uint8_t left, uint8_t right);
void PpuSetWidescreenLayerViewportInset(Ppu *ppu, int32_t layer, uint8_t left, uint8_t right);
// Stored cleared unless y0 < y1 and left < right.
void PpuSetWidescreenLayerWorldMirrorBand(Ppu *ppu, int32_t layer, uint8_t y0, uint8_t y1, uint16_t left,
                                          uint16_t right);
void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu *ppu, int32_t slot, int32_t layer, uint8_t y0, uint8_t y1,
                                              uint16_t left, uint16_t right);
// segments: count rows of {srcX0, srcX1, dstX0, dstX1}. Stored only when 1 <= count <= 8, y0 < y1 and
// every segment has srcX0 < srcX1, dstX0 < dstX1, 0 <= srcX0, srcX1 <= 256 and begins at or after the
// previous one's dstX1; otherwise the slot is stored cleared.
void PpuSetWidescreenLayerElasticBand(Ppu *ppu, int32_t layer, uint8_t y0, uint8_t y1, const int16_t (*segments)[4],
                                      uint8_t count);
void PpuSetWidescreenLayerElasticBandSlot(Ppu *ppu, int32_t slot, int32_t layer, uint8_t y0, uint8_t y1,
                                          const int16_t (*segments)[4], uint8_t count);
// An elastic band from four split columns a <= b <= c <= d of the native line: [0, a) pinned to the
// left edge, [a, b) stretched over the left margin, [b, c) in place, [c, d) stretched over the right
// margin, [d, 256) pinned to the right edge, with the columns in use at the time of the call. True when
// the band was stored.
bool PpuSetWidescreenLayerElasticSplitBandSlot(Ppu *ppu, int32_t slot, int32_t layer, uint8_t y0, uint8_t y1,
                                               uint16_t a, uint16_t b, uint16_t c, uint16_t d);
void PpuSetWidescreenWindowExpansion(Ppu *ppu, uint8_t layers, uint8_t windows);
// Stores the enhancer (null removes it; the context is kept only with an enhancer). Returns 0.
int PpuSetWidescreenLineEnhancer(Ppu *ppu, PpuLineEnhancer enhancer, void *context);

// ---- HUD and sprite hints ----
// hudLines and the split line = lines & 0x7F when leftColumn != 0 and leftColumn < rightColumn, else
// both 0; the columns are stored in every case; the always-visible bit is kept.
void PpuSetWidescreenHudSplit(Ppu *ppu, uint8_t lines, uint8_t left_column, uint8_t right_column);
void PpuSetWidescreenHudAlwaysVisible(Ppu *ppu, uint8_t on);
// hudLines = lines under the same column rule; the split line is left alone.
void PpuSetWsHudOamBand(Ppu *ppu, uint8_t lines, uint8_t left_column, uint8_t right_column);
// Shift range 1 = sprites 0..min(count, 128)-1.
void PpuSetWsHudOamShift(Ppu *ppu, uint8_t count);
// first >= 128 or count 0 clears the range; else first and min(count, 128 - first).
void PpuSetWsHudOamShiftRange(Ppu *ppu, uint8_t first, uint8_t count);
void PpuSetWsHudOamShiftRange2(Ppu *ppu, uint8_t first, uint8_t count);
// 16 bytes (one bit per sprite) switch the hints on; null switches them off and clears the bits.
void PpuWsSetOamLeftHints(Ppu *ppu, const uint8_t *hints);
void PpuWsSetOamRightHints(Ppu *ppu, const uint8_t *hints);

// ---- Mode 2 capture planes ----
// 0 captures BG1, 1 BG2, anything else switches the capture off; returns the stored value (0, 1, 2).
uint8_t PpuSetMode2LayerCapture(Ppu *ppu, int32_t layer);
// The captured layer's plane (224 rows of 256 bytes), null while the capture is off.
const uint8_t *PpuGetMode2LayerCapture(Ppu *ppu);
// BG1's palette plane (224 rows of 256 bytes).
const uint8_t *PpuGetMode2Bg1Palette(Ppu *ppu);

// ---- overlay surfaces and captures ----
// Slot 0..4. A surface needs a pitch of 1024..3203 bytes, a multiple of 4 (256 to 800 pixels per
// row); null unbinds the slot and clears its capture. Returns 1 when stored, 0 on refusal. The surface
// is drawn only once its size is declared with PpuBindOverlaySurfaceSize.
int PpuBindOverlaySurface(Ppu *ppu, int32_t slot, uint32_t *surface, uint32_t pitch);
// Declares how many bytes lie behind a slot's surface: only rows that fit are written. A surface bound
// without its size draws nothing (one notice on standard error).
void PpuBindOverlaySurfaceSize(Ppu *ppu, int32_t slot, const uint32_t *surface, size_t bytes);
// Rectangle of line columns [x, x + width) and output rows [y, y + height), clipped to -272..527 and
// 0..239; flags bit 0 cuts the captured pixels out of the main picture. False when refused.
bool PpuSetOverlayCapture(Ppu *ppu, int32_t slot, int32_t x, int32_t y, int32_t width, int32_t height,
                          uint32_t flags);
// OAM range of the sprite capture (slot 4, which must be set); 1 when stored, else 0.
int PpuSetOverlayOamRange(Ppu *ppu, uint8_t first, uint8_t count);
void PpuClearOverlayCaptures(Ppu *ppu);
void PpuClearOverlayBindings(Ppu *ppu);

// ---- extra objects ----
// Binds the title's array (not copied; it must outlive the binding); null binds none. Returns 0.
int PpuSetExtraObjects(Ppu *ppu, const PpuExtraObject *objects, uint64_t count);

// Clears every widescreen setting except the line enhancer and the overlay surfaces (ppu_init and
// ppu_reset).
void ppu_widescreen_reset();

// ---- what the drawers ask ----
// True when a band line of the layer covers `line`: first < end and first <= line < end.
inline bool ppu_ws_band_covers(uint8_t first, uint8_t end, int32_t line)
{
    return first < end && line >= first && line < end;
}
// Whether the layer may take a world or elastic band on this line: margin columns are in use, the
// widen mask allows it, and no clamp, mirror or repeat mask or clamp, repeat or stretch band holds it.
bool ppu_ws_may_take_band(const PpuRenderState *rs, int32_t layer, int32_t line);
// The first elastic slot of the layer that covers the line, or -1.
int32_t ppu_ws_elastic_slot(const PpuRenderState *rs, int32_t layer, int32_t line);
// Replaces a single unmasked span by the five spans of the layer's anchor band on this line (native
// columns pinned to the two edges, two gaps, the middle in place) with their source offsets. The edges
// are those of the whole budget while the HUD is always visible, else of the columns in use. False
// (nothing changed) when no anchor applies.
bool ppu_ws_apply_anchor(const PpuRenderState *rs, int32_t layer, int32_t line, PpuWindows *windows,
                         int16_t *offsets);
