// Widescreen extra space and background layer policies: the setters of the extents and per-layer
// policies (with their clamps and validation), the two policy drawers that modes 0 and 1 call for every
// BG layer, and the merges that bring a layer drawn apart into a screen line (padded mirror/repeat,
// world-mirror band, elastic segments, stretch), the margin gap and the anchor spans.
// Threading: emulation thread only; everything lives in the render record.
#include "console/ppu_widescreen.h"

#include <cstring>

#include "console/ppu.h"
#include "platform/platform_switches.h"

namespace {

// Every setter, query and merge below reaches the render record through this reference, so
// settings made here are what the drawers read on the next line.
PpuRenderState &rs_ref()
{
    return *ppu_render_state();
}

// Only the four BG layers 0 to 3 are valid; each per-layer setter silently ignores any other
// index.
bool layer_ok(int32_t layer)
{
    return layer >= 0 && layer < 4;
}

// Expects lo <= hi, which holds for its callers (lo is 0 and hi is an unsigned budget); for
// example clamp_to(40, 0, 32) gives 32 and clamp_to(-5, 0, 32) gives 0.
int32_t clamp_to(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Zeroes every layer mask, band, anchor, gap, world slot, elastic slot and inset, plus the window
// expansion bits; the extents, HUD settings and line enhancer are left as they are, so each extent
// setter that calls this drops all layer policies.
void clear_policies(PpuRenderState &rs)
{
    rs.layerClamp = rs.layerMirror = rs.layerRepeat = 0;
    std::memset(rs.clampY0, 0, sizeof(rs.clampY0));
    std::memset(rs.clampY1, 0, sizeof(rs.clampY1));
    std::memset(rs.repeatY0, 0, sizeof(rs.repeatY0));
    std::memset(rs.repeatY1, 0, sizeof(rs.repeatY1));
    std::memset(rs.stretchY0, 0, sizeof(rs.stretchY0));
    std::memset(rs.stretchY1, 0, sizeof(rs.stretchY1));
    std::memset(rs.anchorY0, 0, sizeof(rs.anchorY0));
    std::memset(rs.anchorY1, 0, sizeof(rs.anchorY1));
    std::memset(rs.anchorLeftEnd, 0, sizeof(rs.anchorLeftEnd));
    std::memset(rs.anchorRightBegin, 0, sizeof(rs.anchorRightBegin));
    std::memset(rs.gapLeft, 0, sizeof(rs.gapLeft));
    std::memset(rs.gapRight, 0, sizeof(rs.gapRight));
    std::memset(rs.worldY0, 0, sizeof(rs.worldY0));
    std::memset(rs.worldY1, 0, sizeof(rs.worldY1));
    std::memset(rs.worldLeft, 0, sizeof(rs.worldLeft));
    std::memset(rs.worldRight, 0, sizeof(rs.worldRight));
    std::memset(rs.elastic, 0, sizeof(rs.elastic));
    std::memset(rs.insetLeft, 0, sizeof(rs.insetLeft));
    std::memset(rs.insetRight, 0, sizeof(rs.insetRight));
    rs.windowExpandLayers = rs.windowExpandWindows = 0;
}

// Columns outside the line buffer are dropped; otherwise the larger entry wins, the same max rule
// PpuDrawSprites uses when it does not copy.
void merge_at(uint16_t *dst, int32_t x, uint16_t v)
{
    const int32_t i = x + kPpuLineOrigin;
    if (i < 0 || i >= kPpuLineEntries)
        return;
    if (v > dst[i])
        dst[i] = v;
}

// Unlike merge_at this does not check the index; each caller first limits x to 0..255 or to the
// visible extents.
uint16_t src_at(const uint16_t *src, int32_t x)
{
    return src[x + kPpuLineOrigin];
}

// Fills the scratch line with the backdrop over [-B, 256 + B), B the budget widened to groups of four.
void fill_scratch(PpuRenderState &rs)
{
    // The budget is rounded up to a multiple of four, e.g. 30 becomes (30 + 3) & ~3 = 32, so the
    // fill covers 320 entries starting at column -32.
    const int32_t b = (ppu_row_budget() + 3) & ~3;
    uint16_t *p = rs.scratchLine + kPpuLineOrigin - b;
    for (int32_t i = 0; i < 256 + 2 * b; ++i)
        p[i] = kPpuBackdropEntry;
}

// Column k of the widened line [-W, 256 + W) shows native column 256k / (256 + 2W).
void merge_stretched(uint16_t *dst, const uint16_t *src, int32_t w)
{
    // For w = 32 the total is 320: k = 0 reads native column 0 at screen column -32, and k = 319
    // reads 256 * 319 / 320 = 255 at column 287.
    const int32_t total = 2 * w + 256;
    for (int32_t k = 0; k < total; ++k) {
        int32_t s = 256 * k / total;
        if (s > 255)
            s = 255;
        merge_at(dst, k - w, src_at(src, s));
    }
}

// The shared signature of the 2bpp and 4bpp leaves, so draw_by_policy can serve both depths.
typedef void (*LeafChoice)(Ppu *, uint16_t *, int32_t, int32_t, int32_t, uint16_t, uint16_t, int32_t);

void leaf_2bpp(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi, uint16_t lo,
               int32_t mosaic)
{
    // A set bit 4 + layer in bgmode sends the layer to PpuDrawBackgroundBig with the depth passed
    // as 2; otherwise the mosaic flag picks between the two fixed 2bpp drawers.
    if ((ppu->bgmode >> (4 + layer)) & 1)
        PpuDrawBackgroundBig(ppu, dst, line, screen, layer, hi, lo, 2, mosaic);
    else if (mosaic)
        PpuDrawBackground_2bpp_mosaic(ppu, dst, line, screen, layer, hi, lo);
    else
        PpuDrawBackground_2bpp(ppu, dst, line, screen, layer, hi, lo);
}

// Same choice as leaf_2bpp, with the depth passed as 4 to the big-tile drawer.
void leaf_4bpp(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi, uint16_t lo,
               int32_t mosaic)
{
    if ((ppu->bgmode >> (4 + layer)) & 1)
        PpuDrawBackgroundBig(ppu, dst, line, screen, layer, hi, lo, 4, mosaic);
    else if (mosaic)
        PpuDrawBackground_4bpp_mosaic(ppu, dst, line, screen, layer, hi, lo);
    else
        PpuDrawBackground_4bpp(ppu, dst, line, screen, layer, hi, lo);
}

// A slot counts only when its band covers the line and its column range is non-empty; the setter
// already zeroes slots that fail these tests.
bool world_slot_active(const PpuRenderState &rs, int32_t slot, int32_t layer, int32_t line)
{
    return ppu_ws_band_covers(rs.worldY0[slot][layer], rs.worldY1[slot][layer], line) &&
           rs.worldLeft[slot][layer] < rs.worldRight[slot][layer];
}

// The shared body of both policy drawers: the direct path when neither a band nor a whole-layer
// policy applies, else a scratch draw and exactly one merge.
void draw_by_policy(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi, uint16_t lo,
                    int32_t mosaic, LeafChoice leaf, bool bands_allowed)
{
    PpuRenderState &rs = rs_ref();
    const uint8_t bit = static_cast<uint8_t>(1u << layer);
    const bool inRepeat = ppu_ws_band_covers(rs.repeatY0[layer], rs.repeatY1[layer], line);
    const bool inStretch = ppu_ws_band_covers(rs.stretchY0[layer], rs.stretchY1[layer], line);
    const bool mirrorOrRepeat = ((rs.layerMirror | rs.layerRepeat) & bit) != 0;
    // Whole-layer mirror or repeat, or a repeat or stretch band on this line, forces a scratch
    // draw even without a world or elastic band.
    const bool special = inRepeat || inStretch || mirrorOrRepeat;

    int32_t elastic = -1, world = -1;
    // ppu_ws_may_take_band is false whenever any condition in special holds, so an elastic or
    // world band is never found together with special; a clamp mask or clamp band blocks bands
    // without being special, so that layer takes the direct path.
    if (bands_allowed && ppu_ws_may_take_band(&rs, layer, line)) {
        elastic = ppu_ws_elastic_slot(&rs, layer, line);
        // An elastic slot wins outright and the loop does not run; otherwise the lowest active
        // world slot is used.
        for (int32_t s = 0; elastic < 0 && world < 0 && s < kPpuWsWorldSlots; ++s) {
            if (world_slot_active(rs, s, layer, line))
                world = s;
        }
    }
    if (elastic < 0 && world < 0 && !special) {
        // Direct path: the leaf writes straight into dst with no margin policy.
        leaf(ppu, dst, line, screen, layer, hi, lo, mosaic);
        return;
    }

    // The scratch line is reset to the backdrop first, so columns the leaf leaves alone do not
    // carry an earlier layer's pixels into the merge.
    fill_scratch(rs);
    leaf(ppu, rs.scratchLine, line, screen, layer, hi, lo, mosaic);
    // Exactly one merge runs, in the order elastic, world mirror, stretch, then padded mirror or
    // repeat.
    if (elastic >= 0) {
        PpuMergeElasticBackground(dst, rs.scratchLine, &rs.elastic[elastic][layer]);
    } else if (world >= 0) {
        PpuMergeWorldMirroredBackground(dst, rs.scratchLine, rs.worldLeft[world][layer], rs.worldRight[world][layer],
                                        ppu->hScroll[layer]);
    } else if (inStretch) {
        merge_stretched(dst, rs.scratchLine, ppu_row_budget());
    } else {
        // A repeat band repeats even when only the mirror mask is set, and it pads both sides with
        // the full budget; whole-layer mirror or repeat pads only the columns in use this frame.
        const bool repeat = inRepeat || (rs.layerRepeat & bit);
        const int32_t left = inRepeat ? rs.budget : rs.extraLeft;
        const int32_t right = inRepeat ? rs.budget : rs.extraRight;
        PpuMergePaddedBackground(dst, rs.scratchLine, left, right, repeat ? 1 : 0);
    }
}

// A band is accepted only when it has 1 to kPpuWsElasticSegments segments, y0 < y1, and each
// segment has a non-empty source inside 0..256 and a non-empty destination that starts no earlier
// than the previous one ends; e.g. (0,128,-32,128) then (128,256,128,288) passes, but a second dx0
// of 100 fails.
bool elastic_valid(uint8_t y0, uint8_t y1, const int16_t (*segs)[4], uint8_t count)
{
    if (count < 1 || count > kPpuWsElasticSegments || !segs || y0 >= y1)
        return false;
    // -32768 is the lowest int16 value, so the first segment's destination start always passes the
    // ordering test.
    int32_t previousEnd = -32768;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t sx0 = segs[i][0], sx1 = segs[i][1], dx0 = segs[i][2], dx1 = segs[i][3];
        if (sx0 >= sx1 || dx0 >= dx1 || sx0 < 0 || sx1 > 256 || dx0 < previousEnd)
            return false;
        previousEnd = dx1;
    }
    return true;
}

} // namespace

// ---- extra space ----

void ppu_widescreen_reset()
{
    // Returns the widescreen state to zero extents with every layer policy cleared.
    PpuRenderState &rs = rs_ref();
    rs.extraLeft = rs.extraRight = rs.budget = 0;
    rs.bottom = rs.layerWiden = rs.bg3WidenLine = 0;
    clear_policies(rs);
    // The HUD, hint, capture and extra-object settings; the overlay surfaces stay bound.
    rs.hudSplit = rs.hudLeftColumn = rs.hudRightColumn = 0;
    rs.hudShift1First = rs.hudShift1Count = rs.hudLines = rs.hudShift2First = rs.hudShift2Count = 0;
    rs.leftHintsOn = rs.rightHintsOn = 0;
    std::memset(rs.leftHints, 0, sizeof(rs.leftHints));
    std::memset(rs.rightHints, 0, sizeof(rs.rightHints));
    rs.mode2CaptureLayer = 0;
    std::memset(rs.mode2CapturePlane, 0, sizeof(rs.mode2CapturePlane));
    std::memset(rs.mode2Bg1PalettePlane, 0, sizeof(rs.mode2Bg1PalettePlane));
    std::memset(rs.overlayCaptures, 0, sizeof(rs.overlayCaptures));
    // With a null pointer and zero count extra_objects_bound is false, so the sprite stage neither
    // clears the colour and order lines nor composes extra objects.
    rs.extraObjects = nullptr;
    rs.extraObjectCount = 0;
}

void PpuSetExtraSpace(Ppu *, uint16_t count)
{
    PpuRenderState &rs = rs_ref();
    // Counts above kPpuMaxBudget are clamped, and both sides then use the whole budget.
    const uint16_t n = count > kPpuMaxBudget ? static_cast<uint16_t>(kPpuMaxBudget) : count;
    rs.extraLeft = rs.extraRight = rs.budget = n;
    clear_policies(rs);
}

void PpuSetExtraSpaceCentered(Ppu *, uint16_t count)
{
    PpuRenderState &rs = rs_ref();
    // Only the budget is set; with both extents at zero ppu_ws_may_take_band refuses every band
    // until PpuSetExtraSideSpace opens some columns.
    rs.budget = count > kPpuMaxBudget ? static_cast<uint16_t>(kPpuMaxBudget) : count;
    rs.extraLeft = rs.extraRight = 0;
    clear_policies(rs);
}

void PpuSetExtraSideSpace(Ppu *, int32_t left, int32_t right, int32_t bottom)
{
    PpuRenderState &rs = rs_ref();
    // Each side is clamped to the current budget, so set the budget first; with a zero budget both
    // sides become 0. Unlike the other extent setters this keeps the layer policies.
    rs.extraLeft = static_cast<uint16_t>(clamp_to(left, 0, rs.budget));
    rs.extraRight = static_cast<uint16_t>(clamp_to(right, 0, rs.budget));
    rs.bottom = static_cast<uint8_t>(clamp_to(bottom, 0, 16));
}

int32_t PpuWsExtraOverride()
{
    // The switch is read on the first call only and later changes are not seen; unset or negative
    // gives -1, and larger values are capped at kPpuMaxBudget.
    static const int32_t cached = [] {
        const SwitchNumber &n = g_switches.ws_extra;
        if (!n.set || n.value < 0)
            return -1;
        return static_cast<int32_t>(n.value > kPpuMaxBudget ? kPpuMaxBudget : n.value);
    }();
    return cached;
}

// ---- masks and bands ----

void PpuSetWidescreenLayerMask(Ppu *, uint8_t mask)
{
    // Only the four BG bits are kept; a zero mask lets every layer take bands (see
    // ppu_ws_may_take_band).
    rs_ref().layerWiden = mask & 0x0F;
}

void PpuSetWidescreenBg3Widen(Ppu *, uint8_t line)
{
    // Zero keeps BG3 out of world and elastic bands entirely, because the 2bpp policy drawer
    // checks for it.
    rs_ref().bg3WidenLine = line;
}

// Each bit excludes one layer from bands while it stays drawn on the direct path; the mask is
// stored unmasked.
void PpuSetWidescreenLayerClamp(Ppu *, uint8_t mask)
{
    rs_ref().layerClamp = mask;
}

void PpuSetWidescreenLayerMirror(Ppu *, uint8_t mask)
{
    rs_ref().layerMirror = mask;
}

void PpuSetWidescreenLayerRepeat(Ppu *, uint8_t mask)
{
    rs_ref().layerRepeat = mask;
}

// The plain band setters store y0 and y1 as given, with no order check, unlike the anchor, world
// and elastic setters.
void PpuSetWidescreenLayerClampBand(Ppu *, int32_t layer, uint8_t y0, uint8_t y1)
{
    if (!layer_ok(layer))
        return;
    rs_ref().clampY0[layer] = y0;
    rs_ref().clampY1[layer] = y1;
}

void PpuSetWidescreenLayerRepeatBand(Ppu *, int32_t layer, uint8_t y0, uint8_t y1)
{
    if (!layer_ok(layer))
        return;
    rs_ref().repeatY0[layer] = y0;
    rs_ref().repeatY1[layer] = y1;
}

void PpuSetWidescreenLayerStretchBand(Ppu *, int32_t layer, uint8_t y0, uint8_t y1)
{
    if (!layer_ok(layer))
        return;
    rs_ref().stretchY0[layer] = y0;
    rs_ref().stretchY1[layer] = y1;
}

void PpuSetWidescreenLayerAnchorBandSlot(Ppu *, int32_t slot, int32_t layer, uint8_t y0, uint8_t y1,
                                         uint8_t left_end, uint8_t right_begin)
{
    if (!layer_ok(layer) || slot < 0 || slot >= kPpuWsAnchorSlots)
        return;
    // An invalid request clears the slot instead of keeping its old values.
    const bool valid = left_end != 0 && left_end < right_begin && y0 < y1;
    PpuRenderState &rs = rs_ref();
    rs.anchorY0[slot][layer] = valid ? y0 : 0;
    rs.anchorY1[slot][layer] = valid ? y1 : 0;
    rs.anchorLeftEnd[slot][layer] = valid ? left_end : 0;
    rs.anchorRightBegin[slot][layer] = valid ? right_begin : 0;
}

void PpuSetWidescreenLayerAnchorBand(Ppu *ppu, int32_t layer, uint8_t y0, uint8_t y1, uint8_t left_end,
                                     uint8_t right_begin)
{
    // Single-slot form that always writes slot 0.
    PpuSetWidescreenLayerAnchorBandSlot(ppu, 0, layer, y0, y1, left_end, right_begin);
}

void PpuSetWidescreenLayerMarginGap(Ppu *, int32_t layer, uint8_t left, uint8_t right)
{
    if (!layer_ok(layer))
        return;
    rs_ref().gapLeft[layer] = left;
    rs_ref().gapRight[layer] = right;
}

void PpuSetWidescreenLayerViewportInset(Ppu *, int32_t layer, uint8_t left, uint8_t right)
{
    if (!layer_ok(layer))
        return;
    rs_ref().insetLeft[layer] = left;
    rs_ref().insetRight[layer] = right;
}

void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu *, int32_t slot, int32_t layer, uint8_t y0, uint8_t y1,
                                              uint16_t left, uint16_t right)
{
    if (!layer_ok(layer) || slot < 0 || slot >= kPpuWsWorldSlots)
        return;
    // As with anchors, a failed check zeroes the slot, which world_slot_active then reports as
    // inactive.
    const bool valid = y0 < y1 && left < right;
    PpuRenderState &rs = rs_ref();
    rs.worldY0[slot][layer] = valid ? y0 : 0;
    rs.worldY1[slot][layer] = valid ? y1 : 0;
    rs.worldLeft[slot][layer] = valid ? left : 0;
    rs.worldRight[slot][layer] = valid ? right : 0;
}

void PpuSetWidescreenLayerWorldMirrorBand(Ppu *ppu, int32_t layer, uint8_t y0, uint8_t y1, uint16_t left,
                                          uint16_t right)
{
    PpuSetWidescreenLayerWorldMirrorBandSlot(ppu, 0, layer, y0, y1, left, right);
}

void PpuSetWidescreenLayerElasticBandSlot(Ppu *, int32_t slot, int32_t layer, uint8_t y0, uint8_t y1,
                                          const int16_t (*segments)[4], uint8_t count)
{
    if (!layer_ok(layer) || slot < 0 || slot >= kPpuWsElasticSlots)
        return;
    PpuElasticBand &band = rs_ref().elastic[slot][layer];
    // The slot is cleared before validation, so rejected input leaves it empty rather than stale.
    band = PpuElasticBand{};
    if (!elastic_valid(y0, y1, segments, count))
        return;
    band.y0 = y0;
    band.y1 = y1;
    band.count = count;
    // Only count rows are copied; the rest stay zero from the reset above.
    std::memcpy(band.segs, segments, sizeof(band.segs[0]) * count);
}

void PpuSetWidescreenLayerElasticBand(Ppu *ppu, int32_t layer, uint8_t y0, uint8_t y1, const int16_t (*segments)[4],
                                      uint8_t count)
{
    PpuSetWidescreenLayerElasticBandSlot(ppu, 0, layer, y0, y1, segments, count);
}

// Builds up to five segments that stretch native columns a..b leftward and c..d rightward; for
// a=16, b=64, c=192, d=240 and 32 columns per side it yields (0,16,-32,-16), (16,64,-16,64),
// (64,192,64,192), (192,240,192,272) and (240,256,272,288).
bool PpuSetWidescreenLayerElasticSplitBandSlot(Ppu *ppu, int32_t slot, int32_t layer, uint8_t y0, uint8_t y1,
                                               uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    if (!layer_ok(layer) || slot < 0 || slot >= kPpuWsElasticSlots)
        return false;
    const PpuRenderState &rs = rs_ref();
    int16_t segs[kPpuWsElasticSegments][4] = {};
    uint8_t n = 0;
    auto add = [&](int32_t sx0, int32_t sx1, int32_t dx0, int32_t dx1) {
        segs[n][0] = static_cast<int16_t>(sx0);
        segs[n][1] = static_cast<int16_t>(sx1);
        segs[n][2] = static_cast<int16_t>(dx0);
        segs[n][3] = static_cast<int16_t>(dx1);
        ++n;
    };
    if (a >= b && c >= d) {
        add(0, 256, 0, 256); // both halves empty: the layer keeps to the native columns
    } else {
        // Out-of-order edges clear the slot and report failure.
        if (!(a < b && b <= c && c < d && d <= 256)) {
            PpuSetWidescreenLayerElasticBandSlot(ppu, slot, layer, 0, 0, nullptr, 0);
            return false;
        }
        const int32_t l = rs.extraLeft, r = rs.extraRight;
        if (a > 0)
            add(0, a, -l, a - l);
        add(a, b, a - l, b);
        if (b < c)
            add(b, c, b, c);
        add(c, d, c, d + r);
        if (d < 256)
            add(d, 256, d + r, 256 + r);
    }
    PpuSetWidescreenLayerElasticBandSlot(ppu, slot, layer, y0, y1, segs, n);
    // False when elastic_valid rejected the built band, for example when y0 is not below y1.
    return rs.elastic[slot][layer].count == n;
}

void PpuSetWidescreenWindowExpansion(Ppu *, uint8_t layers, uint8_t windows)
{
    // Six layer bits and two window bits are kept.
    rs_ref().windowExpandLayers = layers & 0x3F;
    rs_ref().windowExpandWindows = windows & 3;
}

int PpuSetWidescreenLineEnhancer(Ppu *, PpuLineEnhancer enhancer, void *context)
{
    rs_ref().lineEnhancer = enhancer;
    // A null enhancer also drops its context; the return value is 0 on every path.
    rs_ref().lineEnhancerContext = enhancer ? context : nullptr;
    return 0;
}

// ---- what the drawers ask ----

bool ppu_ws_may_take_band(const PpuRenderState *rs, int32_t layer, int32_t line)
{
    const uint8_t bit = static_cast<uint8_t>(1u << layer);
    // With no margin columns in use, no layer takes a band.
    if (rs->extraLeft == 0 && rs->extraRight == 0)
        return false;
    if (rs->layerWiden != 0 && !(rs->layerWiden & bit))
        return false;
    if ((rs->layerClamp | rs->layerMirror | rs->layerRepeat) & bit)
        return false;
    return !ppu_ws_band_covers(rs->clampY0[layer], rs->clampY1[layer], line) &&
           !ppu_ws_band_covers(rs->repeatY0[layer], rs->repeatY1[layer], line) &&
           !ppu_ws_band_covers(rs->stretchY0[layer], rs->stretchY1[layer], line);
}

int32_t ppu_ws_elastic_slot(const PpuRenderState *rs, int32_t layer, int32_t line)
{
    for (int32_t s = 0; s < kPpuWsElasticSlots; ++s) {
        const PpuElasticBand &band = rs->elastic[s][layer];
        if (band.count != 0 && ppu_ws_band_covers(band.y0, band.y1, line))
            return s;
    }
    return -1;
}

bool ppu_ws_apply_anchor(const PpuRenderState *rs, int32_t layer, int32_t line, PpuWindows *windows,
                         int16_t *offsets)
{
    if (windows->spanCount != 1 || (windows->spanBits & 1))
        return false;
    // An elastic band on this line takes precedence over an anchor.
    if (ppu_ws_may_take_band(rs, layer, line) && ppu_ws_elastic_slot(rs, layer, line) >= 0)
        return false;
    // While the HUD is always visible the compositor shows an anchored layer in every margin column,
    // so the pinned edges sit at the ends of the whole budget; otherwise at the ends of the columns in
    // use this frame.
    int32_t l = rs->extraLeft, r = rs->extraRight;
    if ((rs->hudSplit & 0x80) && rs->budget != 0)
        l = r = rs->budget < kPpuMaxBudget ? rs->budget : kPpuMaxBudget;
    if (l == 0 && r == 0)
        return false;
    int32_t slot = -1;
    // The lowest slot whose half-open range [y0, y1) holds the line is used.
    for (int32_t s = 0; s < kPpuWsAnchorSlots && slot < 0; ++s) {
        if (rs->anchorY0[s][layer] <= line && line < rs->anchorY1[s][layer])
            slot = s;
    }
    if (slot < 0)
        return false;
    const int32_t e = rs->anchorLeftEnd[slot][layer], g = rs->anchorRightBegin[slot][layer];
    if (e == 0 || e >= g)
        return false;
    // For l = r = 32, e = 40 and g = 216 the edges are -32, 8, 40, 216, 248 and 288, giving five
    // spans: [-32,8), gap, [40,216), gap and [248,288).
    const int16_t edges[6] = {static_cast<int16_t>(-l), static_cast<int16_t>(e - l), static_cast<int16_t>(e),
                              static_cast<int16_t>(g), static_cast<int16_t>(g + r), static_cast<int16_t>(256 + r)};
    // The six edges fill the first entries and the remaining two are zeroed.
    for (int32_t i = 0; i < 8; ++i)
        windows->edges[i] = i < 6 ? edges[i] : 0;
    windows->spanCount = 5;
    windows->spanBits = 0x0A; // the two gaps are not drawn
    // The outer spans are shifted by the margin widths, l on the left and -r on the right; the
    // middle span keeps offset 0.
    const int16_t off[5] = {static_cast<int16_t>(l), 0, 0, 0, static_cast<int16_t>(-r)};
    for (int32_t i = 0; i < 5; ++i)
        offsets[i] = off[i];
    return true;
}

// ---- merges ----

void PpuMergePaddedBackground(uint16_t *dst, const uint16_t *src, int32_t left, int32_t right, int32_t repeat)
{
    // The native columns are merged first and the margins after.
    for (int32_t x = 0; x < 256; ++x)
        merge_at(dst, x, src_at(src, x));
    for (int32_t x = -left; x < 0; ++x) {
        // Mirroring skips the edge column (x = -1 reads 1), while repeat wraps (x = -1 reads 255);
        // the range check drops margins wider than 256.
        const int32_t s = repeat ? x + 256 : -x;
        if (s >= 0 && s <= 255)
            merge_at(dst, x, src_at(src, s));
    }
    for (int32_t x = 256; x < 256 + right; ++x) {
        // Mirror gives x = 256 reading 254; repeat gives x = 256 reading 0.
        const int32_t s = repeat ? x - 256 : 510 - x;
        if (s >= 0 && s <= 255)
            merge_at(dst, x, src_at(src, s));
    }
}

void PpuMergeWorldMirroredBackground(uint16_t *dst, const uint16_t *src, int32_t world_left, int32_t world_right,
                                     int32_t scroll)
{
    const PpuRenderState &rs = rs_ref();
    // World edges become screen columns by subtracting the scroll, e.g. world_left 100 with scroll
    // 80 gives l = 20, so x = 19 reads 20 and x = 10 reads 29, a reflection about that edge.
    const int32_t l = world_left - scroll, r = world_right - scroll;
    const int32_t vis0 = -static_cast<int32_t>(rs.extraLeft), vis1 = 256 + rs.extraRight;
    auto take = [&](int32_t x, int32_t s) {
        // A source pixel is taken only when it lies inside both the world range and the visible
        // extents.
        if (s >= l && s < r && s >= vis0 && s < vis1)
            merge_at(dst, x, src_at(src, s));
    };
    for (int32_t x = vis0; x < (l < vis1 ? l : vis1); ++x)
        take(x, 2 * l - 1 - x);
    for (int32_t x = (l > vis0 ? l : vis0); x < vis1; ++x)
        take(x, x < r ? x : 2 * r - 1 - x);
}

void PpuMergeElasticBackground(uint16_t *dst, const uint16_t *src, const PpuElasticBand *band)
{
    const PpuRenderState &rs = rs_ref();
    const int32_t vis0 = -static_cast<int32_t>(rs.extraLeft), vis1 = 256 + rs.extraRight;
    for (uint32_t i = 0; i < band->count && i < kPpuWsElasticSegments; ++i) {
        const int32_t sx0 = band->segs[i][0], sx1 = band->segs[i][1];
        const int32_t dx0 = band->segs[i][2], dx1 = band->segs[i][3];
        if (sx1 <= sx0 || dx1 <= dx0)
            continue;
        // Destinations are clipped to the visible extents.
        const int32_t first = dx0 > vis0 ? dx0 : vis0, end = dx1 < vis1 ? dx1 : vis1;
        for (int32_t x = first; x < end; ++x) {
            // Nearest source pixel to the destination pixel's centre.
            const int32_t s = sx0 + ((2 * (x - dx0) + 1) * (sx1 - sx0)) / (2 * (dx1 - dx0));
            if (s >= 0 && s <= 255)
                merge_at(dst, x, src_at(src, s));
        }
    }
}

void PpuApplyMarginGap(const Ppu *, int32_t layer, PpuWindows *windows, int16_t *offsets)
{
    const PpuRenderState &rs = rs_ref();
    // Nothing changes unless the layer has a gap and some margin columns are in use.
    if (!layer_ok(layer) || (rs.gapLeft[layer] == 0 && rs.gapRight[layer] == 0) ||
        (rs.extraLeft == 0 && rs.extraRight == 0))
        return;
    // The splits at 0 and 256 let the loop below treat margin spans apart from native ones.
    PpuWindowsSplit(windows, offsets, 0);
    PpuWindowsSplit(windows, offsets, 256);
    for (int32_t i = 0; i < windows->spanCount; ++i) {
        // Spans ending at or before column 0 move by -gapLeft, spans starting past 255 move by
        // +gapRight, and native spans keep their offsets.
        if (windows->edges[i + 1] <= 0)
            offsets[i] = static_cast<int16_t>(offsets[i] - rs.gapLeft[layer]);
        else if (windows->edges[i] > 255)
            offsets[i] = static_cast<int16_t>(offsets[i] + rs.gapRight[layer]);
    }
}

// ---- policy drawers ----

void PpuDrawBackground_2bpp_policy(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi,
                                   uint16_t lo, int32_t mosaic)
{
    const PpuRenderState &rs = rs_ref();
    // BG3 takes world and elastic bands only from its widen line on.
    const bool bands = layer != 2 || (rs.bg3WidenLine != 0 && line >= rs.bg3WidenLine);
    draw_by_policy(ppu, dst, line, screen, layer, hi, lo, mosaic, leaf_2bpp, bands);
}

void PpuDrawBackground_4bpp_policy(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi,
                                   uint16_t lo, int32_t mosaic)
{
    // The 4bpp layers always allow world and elastic bands, so only ppu_ws_may_take_band gates
    // them.
    draw_by_policy(ppu, dst, line, screen, layer, hi, lo, mosaic, leaf_4bpp, true);
}
