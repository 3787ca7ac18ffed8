// PPU scanline renderer: for each visible line builds the sprite line, the main screen and, when
// colour math needs it, the sub screen, then composes the output row span by span under the colour
// window with clip-to-black, colour math and master brightness through lookup tables. When the render
// flags ask for the legacy per-pixel renderer, each visible line goes to it instead (after the sprite
// stage). The output row is written only when it fits the frame buffer the host declared.
// Threading: emulation thread only; the render record and the statics here are plain memory.
#include <cstdio>
#include <cstring>

#include "console/ppu.h"
#include "console/ppu_legacy.h"
#include "console/ppu_render.h"
#include "console/ppu_widescreen.h"
#include "console/snes.h"
#include "console/trace_hooks.h"

namespace {

PpuRenderState s_render;
int64_t s_oam_snap_frame = -1;
const uint32_t *s_fb_pixels = nullptr; // the buffer whose size is known
size_t s_fb_bytes = 0;
bool s_told_no_size = false;

// Colour-window mode (CGWSEL bits 6-7 for clip, 4-5 for math) to a span bit: keep = (W & AND) ^ XOR
// with W = 0 or 0xFF. Mode 0 always, 1 inside the window, 2 outside, 3 never.
const uint8_t kCwBitsMod[8] = {0, 255, 255, 0, 255, 0, 255, 0};

uint8_t expand5(uint32_t v)
{
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}

void sync_brightness(const Ppu *ppu)
{
    const uint8_t b = ppu->inidisp & 0xF;
    if (b == s_render.brightnessCache)
        return;
    s_render.brightnessCache = b;
    for (uint32_t v = 0; v < 63; ++v)
        s_render.brightnessTable[v] = static_cast<uint8_t>(expand5(v < 31 ? v : 31) * b / 15);
    for (uint32_t v = 0; v < 64; ++v)
        s_render.brightnessHalfTable[v] = static_cast<uint8_t>(expand5(v >> 1) * b / 15);
}

// Half-open active range [-c, 256 + c) with c the budget widened to whole groups of four entries.
int32_t active_margin()
{
    return (ppu_row_budget() + 3) & ~3;
}

void fill_line(uint16_t *line, uint16_t value)
{
    const int32_t c = active_margin();
    uint16_t *p = line + kPpuLineOrigin - c;
    const int32_t n = 256 + 2 * c;
    for (int32_t i = 0; i < n; ++i)
        p[i] = value;
}

uint32_t plain_pixel(uint16_t colour, uint32_t mask)
{
    const uint8_t *t = s_render.brightnessTable;
    return (static_cast<uint32_t>(t[colour & mask]) << 16) | (static_cast<uint32_t>(t[(colour >> 5) & mask]) << 8) |
           t[(colour >> 10) & mask];
}

// Per-line colour math inputs, gathered once so the column loop has no register decoding.
struct MathSetup {
    uint8_t enable[16]; // by layer code: CGADSUB bit (bit 5 the backdrop); sprites of palettes 0-3 never
    bool mode0;
    bool addSub;
    bool subtract;
    const uint8_t *opTable;
};

MathSetup math_setup(const Ppu *ppu)
{
    MathSetup m = {};
    for (uint32_t layer = 0; layer < 6; ++layer)
        m.enable[layer] = (ppu->cgadsub >> layer) & 1;
    m.mode0 = (ppu->bgmode & 7) == 0;
    m.addSub = (ppu->cgwsel & 2) != 0;
    m.subtract = (ppu->cgadsub & 0x80) != 0;
    m.opTable = (ppu->cgadsub & 0x40) ? s_render.brightnessHalfTable : s_render.brightnessTable;
    return m;
}

// Mode 0 BG4 shares layer code 1 with BG2 (so it ranks behind BG3 at equal rank) but has its own
// CGADSUB bit; its colours are CGRAM 96-127, which no BG2 pixel of mode 0 uses.
uint32_t math_layer(const MathSetup &m, uint16_t entry)
{
    const uint32_t layer = (entry >> 8) & 0xF;
    const uint32_t bg4 = static_cast<uint32_t>(m.mode0) & static_cast<uint32_t>(layer == 1) &
                         static_cast<uint32_t>((entry & 0xE0) == 0x60);
    return layer + 2 * bg4;
}

// table[a + s] for addition; table[a - s] or table[0] (always 0) below zero for subtraction.
template <bool kSubtract> uint32_t math_component(const uint8_t *table, int32_t a, int32_t s)
{
    if (kSubtract) {
        const int32_t d = a - s;
        return table[d < 0 ? 0 : d];
    }
    return table[a + s];
}

// The column loop selects through small arrays instead of branches: which layers and sub pixels
// meet is as unpredictable as the picture.
// The colour of a line entry at column x: its CGRAM colour, or the 15-bit colour of the extra object
// that placed it (the object colour line has bit 15 set where one did).
uint16_t object_colour(const Ppu *ppu, uint16_t e, int32_t x)
{
    const uint16_t oc = s_render.objColourLine[x + kPpuLineOrigin];
    if (((e >> 8) & 0xD) == kPpuLayerObjMath && (oc & 0x8000))
        return oc & 0x7FFF;
    return ppu->cgram[e & 0xFF];
}

bool objects_bound()
{
    return s_render.extraObjectCount != 0;
}

template <bool kSubtract, bool kObjects>
void compose_math(const Ppu *ppu, const MathSetup &m, uint32_t *row, int32_t x0, int32_t x1, uint32_t mask)
{
    static const uint16_t kNoSubLine[kPpuLineEntries] = {};
    const int32_t budget = ppu_row_budget();
    const uint8_t *plain = s_render.brightnessTable;
    // Sub operand by sub-line CGRAM index: index 0 (the sub backdrop, or no sub screen) is the fixed
    // colour, which is never halved when it stands for the sub screen's backdrop.
    uint16_t subColour[256];
    std::memcpy(subColour, ppu->cgram, sizeof(subColour));
    subColour[0] = ppu->fixedColor;
    const uint16_t *sub = m.addSub ? s_render.subLine : kNoSubLine;
    const uint8_t *subTable[2] = {m.addSub ? plain : m.opTable, m.opTable};
    for (int32_t x = x0; x < x1; ++x) {
        const uint16_t e = s_render.mainLine[x + kPpuLineOrigin];
        const uint16_t c = kObjects ? object_colour(ppu, e, x) : ppu->cgram[e & 0xFF];
        const uint32_t enabled = m.enable[math_layer(m, e)];
        const uint16_t se = sub[x + kPpuLineOrigin];
        const uint32_t si = se & 0xFF;
        const uint16_t sc = (kObjects && si != 0) ? object_colour(ppu, se, x) : subColour[si];
        // A layer without its math bit is its plain colour: adding 0 through the plain table.
        const uint16_t s = static_cast<uint16_t>(sc & (0u - enabled));
        const uint8_t *pick[2] = {plain, subTable[si != 0]};
        const uint8_t *table = pick[enabled];
        const uint32_t r = math_component<kSubtract>(table, c & mask, s & 0x1F);
        const uint32_t g = math_component<kSubtract>(table, (c >> 5) & mask, (s >> 5) & 0x1F);
        const uint32_t b = math_component<kSubtract>(table, (c >> 10) & mask, (s >> 10) & 0x1F);
        row[x + budget] = (r << 16) | (g << 8) | b;
    }
}

void compose_span(const Ppu *ppu, uint32_t *row, int32_t x0, int32_t x1, uint32_t mask, bool math, bool subDrawn)
{
    const int32_t budget = ppu_row_budget();
    const bool half = (ppu->cgadsub & 0x40) != 0;
    const bool plainOnly = !math || (ppu->cgadsub & 0x3F) == 0 || (ppu->fixedColor == 0 && !half && !subDrawn);
    const bool objects = objects_bound();
    if (plainOnly) {
        if (objects) {
            for (int32_t x = x0; x < x1; ++x)
                row[x + budget] = plain_pixel(object_colour(ppu, s_render.mainLine[x + kPpuLineOrigin], x), mask);
            return;
        }
        for (int32_t x = x0; x < x1; ++x)
            row[x + budget] = plain_pixel(ppu->cgram[s_render.mainLine[x + kPpuLineOrigin] & 0xFF], mask);
        return;
    }
    const MathSetup m = math_setup(ppu);
    // Four instances, so that the common case reads no object colour line.
    typedef void (*ComposeMath)(const Ppu *, const MathSetup &, uint32_t *, int32_t, int32_t, uint32_t);
    static const ComposeMath kCompose[2][2] = {{compose_math<false, false>, compose_math<false, true>},
                                               {compose_math<true, false>, compose_math<true, true>}};
    kCompose[m.subtract ? 1 : 0][objects ? 1 : 0](ppu, m, row, x0, x1, mask);
}

bool sub_screen_wanted(const Ppu *ppu)
{
    return ((ppu->cgwsel >> 4) & 3) != 3 && (ppu->cgwsel & 2) && (ppu->cgadsub & 0x3F) != 0;
}

// The machine's render-skip byte, for the machine's own PPU.
bool render_skipped(const Ppu *ppu)
{
    return g_snes && g_snes->ppu == ppu && g_snes->renderSkip != 0;
}

void frame_setup(Ppu *ppu)
{
    ppu_mosaic_table_sync(ppu);
    ppu->evenFrame ^= 1;
    ppu->mosaicStartLine = 1;
    ppu->timeOver = 0;
    ppu->rangeOver = 0;
}

// The title's line enhancer sees each screen's backgrounds while margin columns are in use.
void run_line_enhancer(Ppu *ppu, int32_t line, int32_t screen)
{
    if (s_render.lineEnhancer && (s_render.extraLeft != 0 || s_render.extraRight != 0))
        s_render.lineEnhancer(ppu, line, screen, s_render.lineEnhancerContext);
}

// A line some BG layer repeats or stretches over the whole budget.
bool band_line(int32_t line)
{
    for (int32_t n = 0; n < 4; ++n) {
        if (ppu_ws_band_covers(s_render.repeatY0[n], s_render.repeatY1[n], line) ||
            ppu_ws_band_covers(s_render.stretchY0[n], s_render.stretchY1[n], line))
            return true;
    }
    return false;
}

// Which layers show in the margin columns that are not in use this frame (always-visible HUD only).
struct MarginVisibility {
    bool bg3;       // BG3 on HUD lines
    bool sprites;   // sprites of the HUD band
    int32_t forced; // a BG layer anchored on this line, or -1
    bool any() const { return bg3 || sprites || forced >= 0; }
    bool shows(uint16_t e) const
    {
        const uint32_t layer = (e >> 8) & 0xF;
        return (bg3 && layer == 2) || (sprites && (layer & 0xD) == kPpuLayerObjMath) ||
               (forced >= 0 && layer == static_cast<uint32_t>(forced));
    }
};

// The first BG layer with a valid anchor band (slot 0 or 1) covering the line, or -1.
int32_t anchored_layer(int32_t line)
{
    for (int32_t n = 0; n < 4; ++n) {
        for (int32_t slot = 0; slot < 2; ++slot) {
            const int32_t e = s_render.anchorLeftEnd[slot][n], g = s_render.anchorRightBegin[slot][n];
            if (e != 0 && e < g && ppu_ws_band_covers(s_render.anchorY0[slot][n], s_render.anchorY1[slot][n], line))
                return n;
        }
    }
    return -1;
}

MarginVisibility margin_visibility(int32_t line)
{
    MarginVisibility v = {false, false, -1};
    if (!(s_render.hudSplit & 0x80) || s_render.budget == 0)
        return v;
    v.bg3 = ppu_ws_hud_line(&s_render, line);
    v.sprites = s_render.hudLines != 0 && (line < s_render.hudLines || line == 224) &&
                (s_render.hudShift1Count != 0 || s_render.hudShift2Count != 0);
    v.forced = anchored_layer(line);
    return v;
}

// Composes columns [x0, x1) of a span; the columns outside those in use this frame are written black
// unless their layer is visible in the margins.
void compose_columns(const Ppu *ppu, uint32_t *row, int32_t x0, int32_t x1, uint32_t mask, bool math, bool subDrawn,
                     const MarginVisibility &vis)
{
    const int32_t budget = ppu_row_budget();
    if (x0 < -budget)
        x0 = -budget;
    if (x1 > 256 + budget)
        x1 = 256 + budget;
    const int32_t in0 = -static_cast<int32_t>(s_render.extraLeft), in1 = 256 + s_render.extraRight;
    auto margin = [&](int32_t x) {
        if (vis.any() && vis.shows(s_render.mainLine[x + kPpuLineOrigin]))
            compose_span(ppu, row, x, x + 1, mask, math, subDrawn);
        else
            row[x + budget] = 0;
    };
    for (int32_t x = x0; x < x1 && x < in0; ++x)
        margin(x);
    for (int32_t x = x0 > in1 ? x0 : in1; x < x1; ++x)
        margin(x);
    const int32_t c0 = x0 > in0 ? x0 : in0, c1 = x1 < in1 ? x1 : in1;
    if (c0 < c1)
        compose_span(ppu, row, c0, c1, mask, math, subDrawn);
}

// Composes the main and sub lines into an output row (column x at pixel x + budget) under the colour
// window and the widescreen margin rules.
void compose_row(const Ppu *ppu, int32_t line, uint32_t *row, bool subDrawn)
{
    const int32_t budget = ppu_row_budget();
    const MarginVisibility vis = margin_visibility(line);
    PpuWindows cw;
    if (vis.any()) {
        PpuWindows_CalcWithExtra(&cw, ppu, 5, line, budget, budget);
    } else {
        PpuWindows_CalcWithExtra(&cw, ppu, 5, line, s_render.extraLeft, s_render.extraRight);
        if (budget != 0 && cw.spanCount == 1 && (ppu_ws_hud_line(&s_render, line) || band_line(line))) {
            cw.edges[0] = static_cast<int16_t>(-budget);
            cw.edges[1] = static_cast<int16_t>(256 + budget);
        }
    }
    const uint32_t clipMode = ppu->cgwsel >> 6, mathMode = (ppu->cgwsel >> 4) & 3;
    for (int32_t s = 0; s < cw.spanCount; ++s) {
        const uint8_t w = ((cw.spanBits >> s) & 1) ? 0xFF : 0;
        const bool keep = ((w & kCwBitsMod[clipMode]) ^ kCwBitsMod[4 + clipMode]) != 0;
        const bool math = ((w & kCwBitsMod[mathMode]) ^ kCwBitsMod[4 + mathMode]) != 0;
        compose_columns(ppu, row, cw.edges[s], cw.edges[s + 1], keep ? 0x1Fu : 0u, math, subDrawn, vis);
    }
}

// Fills mainLine and, when colour math needs it, subLine; returns whether the sub screen was drawn.
bool draw_screens(Ppu *ppu, int32_t line)
{
    fill_line(s_render.mainLine, kPpuBackdropEntry);
    PpuDrawBackgrounds(ppu, line, 0);
    run_line_enhancer(ppu, line, 0);
    if (!sub_screen_wanted(ppu))
        return false;
    fill_line(s_render.subLine, kPpuBackdropEntry);
    if (!ppu->screenEnabled[1])
        return false;
    PpuDrawBackgrounds(ppu, line, 1);
    run_line_enhancer(ppu, line, 1);
    return true;
}

void draw_line(Ppu *ppu, int32_t line)
{
    const int32_t width = 256 + 2 * ppu_row_budget();
    uint32_t *row = ppu_output_row(ppu, line, width);
    trace_ppu_line_drawn(static_cast<uint32_t>(line), 1, ppu->bgmode);
    ppu_ws_clear_overlay_rows(line);
    if (ppu->inidisp & 0x80) {
        if (row)
            std::memset(row, 0, static_cast<size_t>(width) * 4);
        return;
    }
    const bool subDrawn = draw_screens(ppu, line);
    if (row)
        compose_row(ppu, line, row, subDrawn);
    PpuWriteOverlayRenderLine(ppu, kPpuOverlaySprites, line);
}

} // namespace

void ppu_fill_line(uint16_t *line, uint16_t value)
{
    fill_line(line, value);
}

bool ppu_sub_screen_wanted(const Ppu *ppu)
{
    return sub_screen_wanted(ppu);
}

void ppu_compose_row(const Ppu *ppu, int32_t line, uint32_t *row, bool sub_drawn)
{
    compose_row(ppu, line, row, sub_drawn);
}

PpuRenderState *ppu_render_state()
{
    return &s_render;
}

int32_t ppu_row_budget()
{
    return s_render.budget > kPpuMaxBudget ? kPpuMaxBudget : s_render.budget;
}

uint32_t *ppu_output_row(const Ppu *ppu, int32_t line, int32_t width)
{
    if (!ppu->pixels || line < 1)
        return nullptr;
    if (ppu->pixels != s_fb_pixels) {
        if (!s_told_no_size) {
            s_told_no_size = true;
            std::fprintf(stderr, "[ppu] frame buffer bound without a size: rows are not drawn\n");
        }
        return nullptr;
    }
    if (ppu->pitch < width * 4 || (ppu->pitch & 3) != 0)
        return nullptr;
    const uint64_t offset = static_cast<uint64_t>(line - 1) * static_cast<uint32_t>(ppu->pitch);
    if (offset + static_cast<uint64_t>(width) * 4 > s_fb_bytes)
        return nullptr;
    return ppu->pixels + offset / 4;
}

void PpuBindFrameBufferSize(Ppu *, const uint32_t *pixels, size_t bytes)
{
    s_fb_pixels = pixels;
    s_fb_bytes = pixels ? bytes : 0;
}

void PpuBoundFrameBuffer(const uint32_t **pixels, size_t *bytes)
{
    *pixels = s_fb_pixels;
    *bytes = s_fb_bytes;
}

int64_t ppu_oam_snapshot_frame()
{
    return s_oam_snap_frame;
}

void ppu_set_oam_snapshot_frame(int64_t frame)
{
    s_oam_snap_frame = frame;
}

void ppu_runLine(Ppu *ppu, int32_t line)
{
    if (line < 0 || line > 224)
        return;
    ppu_wlog_set_line_stamp(static_cast<int16_t>(line + 1), static_cast<uint32_t>(snes_frame_counter));
    trace_ppu_line(static_cast<uint32_t>(line));
    if (static_cast<int64_t>(snes_frame_counter) != s_oam_snap_frame) {
        s_oam_snap_frame = snes_frame_counter;
        trace_oam_render();
    }
    ppu_sprites_history_step(ppu, line);

    if (line == 0) {
        frame_setup(ppu);
        return;
    }
    sync_brightness(ppu);
    fill_line(s_render.objLine, kPpuBackdropEntry);
    if (s_render.overlaySurfaces[kPpuOverlaySprites])
        std::memset(s_render.objCaptureLine, 0, sizeof(s_render.objCaptureLine));
    if (ppu->inidisp & 0x80)
        s_render.lineHasObjects = 0;
    else
        ppu_sprites_stage(ppu, line);
    // The sprite stage above sets the range and time flags the guest reads back; only the pixels wait.
    if (render_skipped(ppu))
        return;

    if (!(ppu->renderFlags & kPpuRenderWholeLine)) {
        trace_ppu_line_drawn(static_cast<uint32_t>(line), 0, ppu->bgmode);
        ppu_draw_whole_line_legacy(ppu, line);
    } else {
        draw_line(ppu, line);
    }
    if (ppu->hdSurface)
        PpuDrawMode7HdLine(ppu, line);
}
