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

    // Kept across ppu_reset.
    PpuLineEnhancer lineEnhancer;
    void *lineEnhancerContext;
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
// Mode 2 offset-per-tile for BG1/BG2, into the screen's own line.
void PpuDrawBackground_4bpp_opt(Ppu *ppu, int32_t line, int32_t screen, int32_t layer, uint16_t hi, uint16_t lo);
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
