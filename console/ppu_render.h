// Whole-line PPU renderer: turns the register block and the three memories of a Ppu record into one
// row of 32-bit pixels per scanline (backgrounds, sprites, windows, colour math, brightness). The line
// buffers, lookup tables and widescreen extents live in one render record owned by this module (the
// Ppu record carries only registers, memories and the sprite wrap history).
// Threading: emulation thread only; the render record is plain memory shared by every Ppu.
#pragma once

#include <cstddef>
#include <cstdint>

struct Ppu;

// ---- line entries ----
// A line entry is a 16-bit word: bits 12-15 rank (higher in front), bits 8-11 layer code, bits 0-7
// CGRAM index. Two entries combine by keeping the larger; 0 is transparent.
inline constexpr int32_t kPpuLineEntries = 800; // columns -272 .. 527
inline constexpr int32_t kPpuLineOrigin = 272;  // entry index = column + 272
inline constexpr int32_t kPpuMaxBudget = 272;   // widest margin per side
inline constexpr uint16_t kPpuBackdropEntry = 0x0500;
inline constexpr uint8_t kPpuLayerObjMath = 4; // sprites of palettes 4-7
inline constexpr uint8_t kPpuLayerBackdrop = 5;
inline constexpr uint8_t kPpuLayerObjPlain = 6; // sprites of palettes 0-3: never in colour math

// One line's window span list for one layer (0-3 BG1-BG4, 4 OBJ, 5 colour window): span i covers
// columns [edges[i], edges[i+1]); bit i of spanBits says the span lies inside the layer's window.
struct PpuWindows {
    int16_t edges[8];
    uint8_t spanCount; // 1..7
    uint8_t spanBits;
};

// One elastic band: on lines y0..y1-1 segment i maps native columns [seg[i][0], seg[i][1]) onto line
// columns [seg[i][2], seg[i][3]). A band with count 0 is off.
struct PpuElasticBand {
    uint8_t y0, y1, count;
    int16_t segs[8][4]; // srcX0, srcX1, dstX0, dstX1
};

// Called after the backgrounds of a screen (0 main, 1 sub) are drawn, while margin columns are in use;
// it may write that screen's line buffer. Its result is ignored.
typedef int (*PpuLineEnhancer)(Ppu *ppu, int32_t line, int32_t screen, void *context);

// One overlay capture rectangle: line columns [x0, x1) on output rows [y0, y1) (row = line - 1). Set
// when x0 < x1. Slot 4 (sprites) also limits the capture to OAM sprites oamFirst..oamFirst+oamCount-1.
struct PpuOverlayCapture {
    int16_t x0, x1, y0, y1;
    uint8_t cut; // bit 0: the captured pixels are left out of the main picture
    uint8_t oamFirst, oamCount;
};

inline constexpr int32_t kPpuOverlaySlots = 5; // 0-3 BG1-BG4, 4 sprites
inline constexpr int32_t kPpuOverlaySprites = 4;

// An image a title adds to the sprite line, in line columns and output rows. Pixels with bit 15 set
// are opaque 15-bit BGR colours; bit 15 clear is transparent.
struct PpuExtraObject {
    int32_t x;          // line column of the left edge (-272..527)
    int32_t y;          // output row of the top edge
    uint16_t width;     // pixels
    uint16_t height;    // pixels
    uint16_t stride;    // pixels per image row, at least width
    uint8_t priority;   // sprite priority 0..3
    uint8_t colourMath; // not 0: takes part in colour math like sprite palettes 4-7
    int8_t order;       // 0..127: the OAM index it sits behind (a smaller one is further in front)
    uint32_t depth;     // not 0; among objects of the same order the smaller is in front
    const uint16_t *pixels;
};

// Everything the whole-line renderer keeps besides the Ppu record, the widescreen settings included
// (one PPU renders at a time, so one record serves them all). Every widescreen field starts at 0: the
// renderer then draws exactly the native 256 columns.
struct PpuRenderState {
    alignas(16) uint16_t mainLine[kPpuLineEntries];
    alignas(16) uint16_t subLine[kPpuLineEntries];
    alignas(16) uint16_t objLine[kPpuLineEntries];
    // A layer drawn apart before it is merged into a screen line by a margin policy.
    alignas(16) uint16_t scratchLine[kPpuLineEntries];
    // Colours of extra objects merged into objLine: bit 15 set = an opaque 15-bit BGR colour in bits
    // 0-14 that replaces the entry's CGRAM colour. Read only while extraObjectCount is not 0.
    uint16_t objColourLine[kPpuLineEntries];
    uint64_t extraObjectCount;
    uint8_t brightnessTable[63];     // [v] = E(v) * b / 15, v > 31 saturates: indexed by a sum of two components
    uint8_t brightnessHalfTable[64]; // [v] = E(v >> 1) * b / 15: indexed by a sum, yields the halved result
    uint8_t brightnessCache;         // brightness the two tables hold (tables start zeroed = brightness 0)
    uint8_t mosaicSizeCache;         // mosaic size the start table holds (0: not built yet)
    uint8_t mosaicStartTable[256];   // [x] = x - x % size
    uint8_t lineHasObjects;

    // ---- widescreen extra space ----
    // Margin columns in use left and right this frame (0..budget), and columns laid out per side in
    // the output row (0..272): line column x lands on pixel x + budget.
    uint16_t extraLeft, extraRight, budget;
    uint8_t bottom;       // 0..16, reported only
    uint8_t layerWiden;   // bits 0-3 BG1-BG4: when not 0, only these layers reach into the margins
    uint8_t bg3WidenLine; // BG3 reaches into the margins from this line on; 0: never

    // ---- layer policy block (cleared whole by PpuSetExtraSpace); masks and bands per layer BG1-BG4 ----
    uint8_t layerClamp, layerMirror, layerRepeat;
    uint8_t clampY0[4], clampY1[4], repeatY0[4], repeatY1[4], stretchY0[4], stretchY1[4];
    // Anchor bands, [slot][layer]: on lines anchorY0..anchorY1-1 the layer's native columns
    // 0..anchorLeftEnd-1 are pinned to the left edge of the widened line and anchorRightBegin..255
    // to its right edge (a band with anchorLeftEnd 0 or not below anchorRightBegin is off).
    uint8_t anchorY0[2][4], anchorY1[2][4], anchorLeftEnd[2][4], anchorRightBegin[2][4];
    uint8_t gapLeft[4], gapRight[4];
    // World-mirror bands, [slot][layer]: left and right in the layer's own columns (before scroll).
    uint8_t worldY0[2][4], worldY1[2][4];
    uint16_t worldLeft[2][4], worldRight[2][4];
    PpuElasticBand elastic[6][4];
    uint8_t insetLeft[4], insetRight[4];
    uint8_t windowExpandLayers;  // bits 0-5: BG1-BG4, OBJ, colour window
    uint8_t windowExpandWindows; // bit 0 window 1, bit 1 window 2

    // ---- HUD: split line, HUD sprite band and its two OAM shift ranges ----
    uint8_t hudSplit;       // bits 0-6 split line (lines below it are HUD lines), bit 7 always visible
    uint8_t hudLeftColumn;  // HUD elements left of it belong to the left edge
    uint8_t hudRightColumn; // HUD elements from it to 255 belong to the right edge
    uint8_t hudShift1First, hudShift1Count;
    uint8_t hudLines; // sprites with Y below it (or Y >= 224) are HUD sprites; 0: none
    uint8_t hudShift2First, hudShift2Count;

    // ---- sprite hints: bit i & 7 of byte i >> 3 is sprite i ----
    uint8_t leftHintsOn, leftHints[16];   // sprites that belong to the left margin
    uint8_t rightHintsOn, rightHints[16]; // sprites that may stay on the right side

    // ---- Mode 2 capture (modes 1 and 2, main screen): row line-1 of each plane ----
    uint8_t mode2CaptureLayer; // 0 off, 1 BG1, 2 BG2
    uint8_t mode2CapturePlane[224][256];    // (palette << 4) | value of the captured layer's opaque pixels
    uint8_t mode2Bg1PalettePlane[224][256]; // BG1's palette << 4 wherever BG1 is drawn

    // ---- overlay captures and extra objects ----
    PpuOverlayCapture overlayCaptures[kPpuOverlaySlots];
    const PpuExtraObject *extraObjects;
    // Companions of objLine: the sprite capture line and, while extra objects are bound, the order key
    // of the front-most sprite or object pixel of each column.
    alignas(16) uint16_t objCaptureLine[kPpuLineEntries];
    uint64_t objOrderLine[kPpuLineEntries];
    // A BG layer drawn apart because its overlay capture covers the line.
    alignas(16) uint16_t layerLines[4][kPpuLineEntries];

    // Kept across ppu_reset.
    PpuLineEnhancer lineEnhancer;
    void *lineEnhancerContext;
    // Overlay surfaces with their pitches, and the sizes declared for them (a surface is drawn only
    // while its size is known and only in the rows that fit).
    uint32_t overlayPitches[kPpuOverlaySlots];
    uint32_t *overlaySurfaces[kPpuOverlaySlots];
    const uint32_t *overlaySizedSurfaces[kPpuOverlaySlots];
    size_t overlayBytes[kPpuOverlaySlots];
};

// The render record (never null).
PpuRenderState *ppu_render_state();

// ---- frame buffer ----
// The renderer writes a row only when the bound frame buffer's size is known and the whole row fits:
// PpuBeginDrawing binds pixels and pitch, this call declares how many bytes lie behind `pixels`.
// A buffer rebound without a size draws nothing (one notice on standard error).
void PpuBindFrameBufferSize(Ppu *ppu, const uint32_t *pixels, size_t bytes);
// The frame buffer whose size is known and that size (null and 0 when none), so that a debug render
// can bind a buffer of its own and put the host's binding back afterwards.
void PpuBoundFrameBuffer(const uint32_t **pixels, size_t *bytes);
// The frame number of the last per-frame OAM snapshot report (-1: none yet); a debug render puts it back
// so that the frame's real drawing still reports its snapshot.
int64_t ppu_oam_snapshot_frame();
void ppu_set_oam_snapshot_frame(int64_t frame);
// Margin columns per side of an output row: budget, never more than the line buffers hold.
int32_t ppu_row_budget();
// Output row line-1 of `width` pixels, or null when the bound frame buffer cannot hold all of it.
uint32_t *ppu_output_row(const Ppu *ppu, int32_t line, int32_t width);

// ---- scanline renderer ----
// Line 0 prepares the frame (mosaic table, field parity, status flags) and writes no pixel; lines
// 1-224 each write output row line-1 of 256 + 2 x budget pixels (0x00RRGGBB).
void ppu_runLine(Ppu *ppu, int32_t line);

// Pieces of the line renderer that the Mode 7 HD line reuses.
// Fills a line buffer with `value` over the active columns of the current budget.
void ppu_fill_line(uint16_t *line, uint16_t value);
// Whether colour math needs the sub screen drawn on this line.
bool ppu_sub_screen_wanted(const Ppu *ppu);
// Composes mainLine and subLine into `row` (column x at pixel x + budget) under the colour window,
// colour math, brightness and the widescreen margin rules, exactly as the line renderer does.
void ppu_compose_row(const Ppu *ppu, int32_t line, uint32_t *row, bool sub_drawn);

// ---- window spans ----
// Spans of a layer's windows over its extent on this line (-left .. 255+right when the layer is
// widened, else 0..255).
void PpuWindows_CalcWithExtra(PpuWindows *windows, const Ppu *ppu, int32_t layer, int32_t line, int32_t left,
                              int32_t right);
// One span over the layer's extent, outside every window.
void PpuWindows_Clear(PpuWindows *windows, const Ppu *ppu, int32_t layer, int32_t line);
// Splits the span strictly containing `column` in two (same bit; values[], one per span with room for
// one more, gets that span's value duplicated). A column on an edge or outside the list, or a list
// already holding 7 spans, is left unchanged.
PpuWindows *PpuWindowsSplit(PpuWindows *windows, int16_t *values, int32_t column);

// ---- character decoding ----
// Byte j (0-7) of kPpuSpread[b] is bit 7-j of b: one plane byte spread over eight pixels, leftmost
// pixel in the lowest byte.
struct PpuSpreadTable {
    uint64_t v[256];
    constexpr PpuSpreadTable() : v()
    {
        for (uint32_t b = 0; b < 256; ++b)
            for (uint32_t j = 0; j < 8; ++j)
                v[b] |= static_cast<uint64_t>((b >> (7 - j)) & 1) << (8 * j);
    }
};
inline constexpr PpuSpreadTable kPpuSpread{};

// Eight pixel values (byte j = column j, unflipped) of the character row at VRAM word `address`,
// with `pairs` plane pairs (1, 2 or 4) stored 8 words apart.
inline uint64_t ppu_planes_to_pixels(const uint16_t *vram, uint32_t address, uint32_t pairs)
{
    uint64_t v = 0;
    for (uint32_t k = 0; k < pairs; ++k) {
        const uint16_t word = vram[(address + 8 * k) & 0x7FFF];
        v |= kPpuSpread.v[word & 0xFF] << (2 * k);
        v |= kPpuSpread.v[word >> 8] << (2 * k + 1);
    }
    return v;
}

// ---- background layers ----
// Rebuilds mosaicStartTable when MOSAIC's size changed (at line 0 and before each screen, so a
// mid-frame MOSAIC write takes effect on the next line).
void ppu_mosaic_table_sync(const Ppu *ppu);
// Draws the sprites and the BG layers of one screen (0 main: TM/TMW, 1 sub: TS/TSW) into its line.
void PpuDrawBackgrounds(Ppu *ppu, int32_t line, int32_t screen);
// Leaf drawers: (target line, line, screen, layer, high-priority word, low-priority word).
void PpuDrawBackground_2bpp(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi,
                            uint16_t lo);
void PpuDrawBackground_2bpp_mosaic(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi,
                                   uint16_t lo);
void PpuDrawBackground_4bpp(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi,
                            uint16_t lo);
void PpuDrawBackground_4bpp_mosaic(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi,
                                   uint16_t lo);
void PpuDrawBackgroundBig(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi,
                          uint16_t lo, int32_t bpp, int32_t mosaic);
// Mode 2 offset-per-tile for BG1/BG2 (8x8 or 16x16 tiles by BGMODE), with the anchor bands and insets.
// Like the other leaves it draws into the line it is given: the screen's own, or the layer's line apart
// while an overlay captures it.
void PpuDrawBackground_4bpp_opt(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi,
                                uint16_t lo);
// Layer drawers that choose the leaf and apply the widescreen margin policies (modes 0 and 1); with
// no policy and no band they draw straight into dst.
void PpuDrawBackground_2bpp_policy(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi,
                                   uint16_t lo, int32_t mosaic);
void PpuDrawBackground_4bpp_policy(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi,
                                   uint16_t lo, int32_t mosaic);

// Merges of a layer drawn into a scratch line (src) into the destination line, by maximum.
// Padded: native columns 0..255, then left columns [-left, 0) and right columns [256, 256 + right)
// from the far edge (repeat) or reflected about the native edges without repeating them (mirror).
void PpuMergePaddedBackground(uint16_t *dst, const uint16_t *src, int32_t left, int32_t right, int32_t repeat);
// World mirror: the band [worldLeft, worldRight) of the layer's own columns, moved by the scroll,
// shows in place and is reflected about both of its ends over the rest of the visible columns.
void PpuMergeWorldMirroredBackground(uint16_t *dst, const uint16_t *src, int32_t world_left, int32_t world_right,
                                     int32_t scroll);
// Elastic: each segment's native columns are resampled (nearest pixel centre) onto its line columns.
void PpuMergeElasticBackground(uint16_t *dst, const uint16_t *src, const PpuElasticBand *band);
// Margin gap: splits the spans at 0 and 256 and moves the source of the margin spans further out by
// the layer's gaps. offsets[] holds one source offset per span (room for 7).
void PpuApplyMarginGap(const Ppu *ppu, int32_t layer, PpuWindows *windows, int16_t *offsets);

// ---- sprite line ----
// Once-per-frame sprite wrap history, run first on every line.
void ppu_sprites_history_step(Ppu *ppu, int32_t line);
// Evaluation and drawing of one visible line into objLine; sets lineHasObjects, timeOver, rangeOver.
void ppu_sprites_stage(Ppu *ppu, int32_t line);
// Copies (copy != 0) or max-merges objLine into the screen's line under the OBJ window.
void PpuDrawSprites(Ppu *ppu, int32_t line, int32_t screen, int32_t copy);

// ---- widescreen HUD, sprite hints, captures and extra objects ----
// A HUD line: below the HUD split line, which is not 0.
bool ppu_ws_hud_line(const PpuRenderState *rs, int32_t line);
// The overlay capture of a slot is live on this line: surface and pitch bound, rectangle set and row
// line-1 inside it.
bool ppu_ws_overlay_active(const PpuRenderState *rs, int32_t slot, int32_t line);
// Writes row line-1 of a slot's overlay surface from its capture line (slots 0-3 the layer's line of
// layerLines, 4 objCaptureLine): CGRAM colours through the main brightness table, 0xFF alpha.
void PpuWriteOverlayRenderLine(Ppu *ppu, int32_t slot, int32_t line);
// Clears row line-1 of every bound overlay surface (the rows that fit their declared sizes).
void ppu_ws_clear_overlay_rows(int32_t line);
// Merges the objects into one line's sprite entries; true when at least one pixel was placed.
bool PpuComposeExtraObjects(const PpuExtraObject *objects, uint64_t count, int32_t row, int32_t first_column,
                            int32_t column_count, uint32_t first_sprite, uint16_t *entry_line, uint16_t *colour_line,
                            uint64_t *order_line);
// The Mode 2 capture of one layer on the main screen (modes 1 and 2): clears the layer's plane rows and
// fills them from its opaque pixels (captured layer) and its palettes (BG1).
void PpuCaptureBackground_4bpp(Ppu *ppu, int32_t line, int32_t screen, int32_t layer);

// ---- rollback residue ----
// 920 bytes, little-endian: the OAM port latches and the sprite wrap history.
struct PpuRbResidue {
    uint8_t oamAddress;
    uint8_t oamInHigh;
    uint8_t oamSecondWrite;
    uint8_t oamLatch;
    int16_t historyLine;
    int16_t historyX[128];
    uint8_t unused[2]; // left as the caller's block had it
    uint32_t historyKey[128];
    uint8_t historySeen[16];
    uint8_t holdCount[128];
};
static_assert(sizeof(PpuRbResidue) == 920);
static_assert(offsetof(PpuRbResidue, historyLine) == 4);
static_assert(offsetof(PpuRbResidue, historyX) == 6);
static_assert(offsetof(PpuRbResidue, unused) == 262);
static_assert(offsetof(PpuRbResidue, historyKey) == 264);
static_assert(offsetof(PpuRbResidue, historySeen) == 776);
static_assert(offsetof(PpuRbResidue, holdCount) == 792);

// Either pointer null: nothing happens.
void ppu_rb_residue_get(const Ppu *ppu, PpuRbResidue *out);
void ppu_rb_residue_set(Ppu *ppu, const PpuRbResidue *in);
