// PPU window spans: turns the two console windows of a layer into at most seven column spans, each
// wholly inside or wholly outside the layer's window combination, so that the drawers and the
// compositor work span by span instead of testing every pixel. Spans are half-open [edge, next edge).
// Threading: emulation thread only.
#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/trace_hooks.h"

namespace {

// Layer indices 0..3 are BG1..BG4; 4 (sprites) and 5 (colour window) have their own meaning in the
// margin and window-register rules below.
constexpr int32_t kLayerObj = 4;
constexpr int32_t kLayerColour = 5;

// A band with first >= end is inactive; otherwise it covers lines first..end-1.
bool band_covers(uint8_t first, uint8_t end, int32_t line)
{
    return first < end && line >= first && line < end;
}

// A BG layer only reaches into the margins while no widescreen policy pins it to the native columns.
bool layer_widened(const PpuRenderState *rs, int32_t layer, int32_t line)
{
    // Sprites and the colour layer are never pinned to the native columns.
    if (layer >= kLayerObj)
        return true;
    const uint8_t bit = static_cast<uint8_t>(1u << layer);
    // A zero widen mask lets every BG layer widen; a non-zero one lets only its set layers widen.
    if (rs->layerWiden != 0 && !(rs->layerWiden & bit))
        return false;
    if ((rs->layerClamp | rs->layerMirror | rs->layerRepeat) & bit)
        return false;
    if (band_covers(rs->clampY0[layer], rs->clampY1[layer], line) ||
        band_covers(rs->repeatY0[layer], rs->repeatY1[layer], line) ||
        band_covers(rs->stretchY0[layer], rs->stretchY1[layer], line))
        return false;
    // BG3 stays native above bg3WidenLine and stays native on every line while that line is 0.
    if (layer == 2 && (rs->bg3WidenLine == 0 || line < rs->bg3WidenLine))
        return false;
    return true;
}

struct Window {
    int32_t left;
    int32_t right; // inclusive
};

// Adds a cut at `edge` unless it lies on or beyond the outer edges or matches an existing edge, so
// each call adds at most one span. Edges stay sorted and the outer two never move.
void insert_edge(PpuWindows *w, int32_t edge)
{
    const int32_t count = w->spanCount + 1;
    if (edge <= w->edges[0] || edge >= w->edges[count - 1])
        return;
    int32_t i = 1;
    while (w->edges[i] < edge)
        ++i;
    if (w->edges[i] == edge)
        return;
    for (int32_t k = count; k > i; --k)
        w->edges[k] = w->edges[k - 1];
    w->edges[i] = static_cast<int16_t>(edge);
    w->spanCount = static_cast<uint8_t>(w->spanCount + 1);
}

// Bit i set when span i lies inside [left, right]; the edges of the window are span edges, so the
// start column decides for the whole span.
uint8_t window_mask(const PpuWindows *w, Window win)
{
    uint8_t mask = 0;
    for (int32_t i = 0; i < w->spanCount; ++i) {
        if (w->edges[i] >= win.left && w->edges[i] <= win.right)
            mask = static_cast<uint8_t>(mask | (1u << i));
    }
    return mask;
}

} // namespace

// left and right are the margin widths in columns, giving the line range [-left, 256 + right) for
// a widened layer and [0, 256) otherwise.
void PpuWindows_CalcWithExtra(PpuWindows *windows, const Ppu *ppu, int32_t layer, int32_t line, int32_t left,
                              int32_t right)
{
    const PpuRenderState *rs = ppu_render_state();
    const bool widened = layer_widened(rs, layer, line);
    const int32_t lo = widened ? -left : 0;
    const int32_t hi = widened ? 256 + right : 256; // exclusive
    const bool extend = widened && (left != 0 || right != 0);

    // Console windows are inclusive column pairs; a pair with right < left is empty and is never
    // extended or cut into spans.
    Window win[2] = {{ppu->window[0], ppu->window[1]}, {ppu->window[2], ppu->window[3]}};
    for (Window &k : win) {
        if (!extend || k.right < k.left)
            continue;
        // A window that touches a native border continues into that margin.
        if (k.left == 0)
            k.left = lo;
        // For example, a window 200..255 with right = 64 becomes 200..319, reaching hi - 1.
        if (k.right == 255)
            k.right = hi - 1;
    }
    // Expansion grows an enabled window outward by the margin widths on both sides, clamped to the
    // line. With left = right = 32, native 10..250 becomes -22..282.
    if (layer < 6 && (rs->windowExpandLayers >> layer) & 1) {
        for (int32_t k = 0; k < 2; ++k) {
            const Window native = {ppu->window[2 * k], ppu->window[2 * k + 1]};
            if (!((rs->windowExpandWindows >> k) & 1) || native.right < native.left)
                continue;
            win[k].left = native.left - left > lo ? native.left - left : lo;
            win[k].right = native.right + right < hi - 1 ? native.right + right : hi - 1;
        }
    }

    // Each layer has a 4-bit nibble in the three selection registers. Bit 1 enables window 1 and
    // bit 0 inverts it; bit 3 enables window 2 and bit 2 inverts it. The logic registers give 2
    // bits per layer: 0 OR, 1 AND, 2 XOR, 3 XNOR.
    const uint32_t selAll = ppu->windowsel[0] | (ppu->windowsel[1] << 8) | (ppu->windowsel[2] << 16);
    const uint32_t sel = (selAll >> (4 * layer)) & 0xF;
    const uint32_t logicAll = ppu->wbgobjlog[0] | (ppu->wbgobjlog[1] << 8);
    const uint32_t logic = (logicAll >> (2 * layer)) & 3;
    const bool enabled[2] = {(sel & 2) != 0, (sel & 8) != 0};
    const bool inverted[2] = {(sel & 1) != 0, (sel & 4) != 0};

    // Starts as one span [lo, hi). The unused edges are zeroed so that stale values never follow
    // the last edge.
    windows->edges[0] = static_cast<int16_t>(lo);
    windows->edges[1] = static_cast<int16_t>(hi);
    for (int32_t i = 2; i < 8; ++i)
        windows->edges[i] = 0;
    windows->spanCount = 1;
    for (int32_t k = 0; k < 2; ++k) {
        if (!enabled[k] || win[k].right < win[k].left)
            continue;
        insert_edge(windows, win[k].left);
        // The right edge is exclusive, hence +1. For window 50..99 on a native line the edges
        // become 0, 50, 100, 256.
        insert_edge(windows, win[k].right + 1);
    }

    const uint8_t all = static_cast<uint8_t>((1u << windows->spanCount) - 1);
    uint8_t masks[2] = {0, 0};
    for (int32_t k = 0; k < 2; ++k) {
        if (!enabled[k])
            continue;
        const uint8_t inside = win[k].right < win[k].left ? 0 : window_mask(windows, win[k]);
        // Inversion complements only the spans that exist. An empty inverted window therefore
        // marks every span.
        masks[k] = inverted[k] ? static_cast<uint8_t>(~inside & all) : inside;
    }

    uint8_t bits = 0;
    if (enabled[0] && enabled[1]) {
        switch (logic) {
        case 0:
            bits = masks[0] | masks[1];
            break;
        case 1:
            bits = masks[0] & masks[1];
            break;
        case 2:
            bits = masks[0] ^ masks[1];
            break;
        default:
            bits = static_cast<uint8_t>(~(masks[0] ^ masks[1]) & all);
            break;
        }
    } else if (enabled[0]) {
        bits = masks[0];
    } else if (enabled[1]) {
        bits = masks[1];
    }
    // A set bit marks a span inside the combined window; 0 marks no span, as when neither window
    // is enabled.
    windows->spanBits = bits;
    trace_ppu_window(static_cast<uint32_t>(line), static_cast<uint32_t>(layer), windows->edges, windows->spanCount,
                     windows->spanBits);
}

void PpuWindows_Clear(PpuWindows *windows, const Ppu *, int32_t layer, int32_t line)
{
    const PpuRenderState *rs = ppu_render_state();
    // The colour layer always spans the margins in use when the windows are cleared.
    const bool widened = layer == kLayerColour || layer_widened(rs, layer, line);
    for (int16_t &e : windows->edges)
        e = 0;
    windows->edges[0] = static_cast<int16_t>(widened ? -rs->extraLeft : 0);
    windows->edges[1] = static_cast<int16_t>(widened ? 256 + rs->extraRight : 256);
    windows->spanCount = 1;
    windows->spanBits = 0;
}

// Cuts the span that strictly contains `column` into two, each keeping the old span's bit and,
// when values is given, its value. The call does nothing when no span holds the column, when
// column falls on an edge, or when 7 spans already exist.
PpuWindows *PpuWindowsSplit(PpuWindows *windows, int16_t *values, int32_t column)
{
    const int32_t count = windows->spanCount;
    if (count == 0 || count >= 7)
        return windows;
    int32_t i = 0;
    while (i < count && !(windows->edges[i] < column && column < windows->edges[i + 1]))
        ++i;
    if (i == count)
        return windows;
    for (int32_t k = count + 1; k > i + 1; --k)
        windows->edges[k] = windows->edges[k - 1];
    windows->edges[i + 1] = static_cast<int16_t>(column);
    if (values) {
        for (int32_t k = count; k > i + 1; --k)
            values[k] = values[k - 1];
        values[i + 1] = values[i];
    }
    const uint32_t bits = windows->spanBits;
    const uint32_t low = bits & ((1u << (i + 1)) - 1);
    const uint32_t bit = (bits >> i) & 1;
    const uint32_t high = bits >> (i + 1);
    // Duplicates bit i at i+1 and shifts higher bits up. For bits 0b101 split at span 1: low 0b01,
    // bit 0, high 0b1, giving 0b1001.
    windows->spanBits = static_cast<uint8_t>(low | (bit << (i + 1)) | (high << (i + 2)));
    windows->spanCount = static_cast<uint8_t>(count + 1);
    return windows;
}
