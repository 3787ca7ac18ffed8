// Mode 7 HD line: a title may bind a second surface on which every rendered line is drawn again at
// S x S times the resolution. Mode 7 lines are re-sampled from the affine transform at sub-pixel
// positions and composed with the line's sprites, windows and colour math by the line renderer's own
// compose; every other line is the output row enlarged. Nothing in this program binds a surface.
// Threading: emulation thread only (called from ppu_runLine after each visible line).
#include <cmath>
#include <cstdint>
#include <cstring>

#include "console/ppu.h"
#include "console/ppu_render.h"

namespace {

constexpr uint16_t kMode7Word = 0x5000;

int32_t sign13(uint16_t v)
{
    return static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(v << 3))) >> 3;
}

// Scroll minus origin kept to 10 bits, bit 13 of the difference giving the sign.
int32_t m7_clip(int32_t d)
{
    return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF);
}

uint32_t *surface_row(const Ppu *ppu, uint32_t row)
{
    return ppu->hdSurface + static_cast<uint64_t>(row) * (ppu->hdPitch / 4);
}

void clear_rows(const Ppu *ppu, int32_t line)
{
    const uint32_t s = ppu->hdScale;
    for (uint32_t j = 0; j < s; ++j)
        std::memset(surface_row(ppu, s * static_cast<uint32_t>(line - 1) + j), 0,
                    static_cast<size_t>(ppu->hdWidth) * s * 4);
}

void enlarge_row(const Ppu *ppu, int32_t line, const uint32_t *src)
{
    const uint32_t s = ppu->hdScale;
    uint32_t *r0 = surface_row(ppu, s * static_cast<uint32_t>(line - 1));
    for (uint32_t p = 0; p < ppu->hdWidth; ++p)
        for (uint32_t i = 0; i < s; ++i)
            r0[s * p + i] = src[p];
    for (uint32_t j = 1; j < s; ++j)
        std::memcpy(surface_row(ppu, s * static_cast<uint32_t>(line - 1) + j), r0,
                    static_cast<size_t>(ppu->hdWidth) * s * 4);
}

// Lines whose pixels are the Mode 7 plane as the transform gives it, with nothing that would have to be
// reproduced at the native resolution (mosaic, hi-res, external BG, direct colour, line enhancer, the
// always-visible HUD or an overlay capture).
bool hd_mode7_line(const Ppu *ppu, int32_t line)
{
    const PpuRenderState *rs = ppu_render_state();
    if ((ppu->bgmode & 7) != 7 || (ppu->inidisp & 0x80) || (ppu->setini & 0x49) || (ppu->cgwsel & 1))
        return false;
    if ((ppu->mosaic & 1) && (ppu->mosaic >> 4) != 0)
        return false;
    if (rs->lineEnhancer || (rs->hudSplit & 0x80))
        return false;
    for (int32_t slot = 0; slot < kPpuOverlaySlots; ++slot)
        if (ppu_ws_overlay_active(rs, slot, line))
            return false;
    return true;
}

// The Mode 7 transform of one line in plane pixels: the position of column 0, sub-row 0, and the steps
// per column and per row.
struct Mode7Line {
    double x0, y0;
    double colX, colY;
    double rowX, rowY;
};

Mode7Line mode7_line(const Ppu *ppu, int32_t line)
{
    const double a = static_cast<int16_t>(ppu->m7matrix[0]);
    const double b = static_cast<int16_t>(ppu->m7matrix[1]);
    const double c = static_cast<int16_t>(ppu->m7matrix[2]);
    const double d = static_cast<int16_t>(ppu->m7matrix[3]);
    const int32_t cx = sign13(ppu->m7matrix[4]), cy = sign13(ppu->m7matrix[5]);
    const double dx = m7_clip(sign13(ppu->m7matrix[6]) - cx);
    const double dy = m7_clip(sign13(ppu->m7matrix[7]) - cy);
    const double y = (ppu->m7sel & 2) ? 255 - (line & 0xFF) : line;
    Mode7Line m;
    m.x0 = (a * dx + b * (dy + y)) / 256.0 + cx;
    m.y0 = (c * dx + d * (dy + y)) / 256.0 + cy;
    m.colX = a / 256.0;
    m.colY = c / 256.0;
    m.rowX = b / 256.0;
    m.rowY = d / 256.0;
    if (ppu->m7sel & 1) {
        m.x0 += a * 255.0 / 256.0;
        m.y0 += c * 255.0 / 256.0;
        m.colX = -m.colX;
        m.colY = -m.colY;
    }
    if (ppu->m7sel & 2) {
        m.rowX = -m.rowX;
        m.rowY = -m.rowY;
    }
    return m;
}

// The Mode 7 colour at a plane position given in 1/256 pixels (truncated as the native fetch is);
// 0 is transparent.
uint32_t mode7_colour(const Ppu *ppu, int32_t xs, int32_t ys)
{
    uint32_t tile = 0;
    if ((ppu->m7sel & 0x80) && static_cast<uint32_t>(xs | ys) > 0x3FFFF) {
        if (!(ppu->m7sel & 0x40))
            return 0;
    } else {
        tile = ppu->vram[((ys >> 4) & 0x3F80) | ((xs >> 11) & 0x7F)] & 0xFFu;
    }
    return ppu->vram[(tile * 64 + static_cast<uint32_t>(((ys >> 5) & 0x38) | ((xs >> 8) & 7))) & 0x7FFF] >> 8;
}

int32_t to_fixed(double v)
{
    const double f = std::floor(v * 256.0);
    if (f < -2147483648.0)
        return INT32_MIN;
    if (f > 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(f);
}

// Columns where BG1 may be drawn on a screen: enabled there and not masked by its window.
void bg1_allowed(const Ppu *ppu, int32_t line, int32_t screen, bool *allowed)
{
    std::memset(allowed, 0, kPpuLineEntries);
    if (!((ppu->screenEnabled[screen] & g_snes_ppu_dbg_layer_mask) & 1))
        return;
    const PpuRenderState *rs = ppu_render_state();
    PpuWindows w;
    if (ppu->screenWindowed[screen] & 1)
        PpuWindows_CalcWithExtra(&w, ppu, 0, line, rs->extraLeft, rs->extraRight);
    else
        PpuWindows_Clear(&w, ppu, 0, line);
    for (int32_t s = 0; s < w.spanCount; ++s) {
        if ((w.spanBits >> s) & 1)
            continue;
        for (int32_t x = w.edges[s]; x < w.edges[s + 1]; ++x)
            if (x >= -kPpuLineOrigin && x < kPpuLineEntries - kPpuLineOrigin)
                allowed[x + kPpuLineOrigin] = true;
    }
}

// The screen lines without BG1: what every sample of the line is merged over.
bool draw_without_bg1(Ppu *ppu, int32_t line, uint16_t *main, uint16_t *sub)
{
    PpuRenderState *rs = ppu_render_state();
    const uint8_t mask = g_snes_ppu_dbg_layer_mask;
    g_snes_ppu_dbg_layer_mask = static_cast<uint8_t>(mask & ~1u);
    ppu_fill_line(rs->mainLine, kPpuBackdropEntry);
    PpuDrawBackgrounds(ppu, line, 0);
    bool subDrawn = false;
    if (ppu_sub_screen_wanted(ppu)) {
        ppu_fill_line(rs->subLine, kPpuBackdropEntry);
        if (ppu->screenEnabled[1]) {
            PpuDrawBackgrounds(ppu, line, 1);
            subDrawn = true;
        }
    }
    g_snes_ppu_dbg_layer_mask = mask;
    std::memcpy(main, rs->mainLine, sizeof(rs->mainLine));
    std::memcpy(sub, rs->subLine, sizeof(rs->subLine));
    return subDrawn;
}

void draw_hd_mode7(Ppu *ppu, int32_t line)
{
    PpuRenderState *rs = ppu_render_state();
    static uint16_t baseMain[kPpuLineEntries], baseSub[kPpuLineEntries];
    static bool allowMain[kPpuLineEntries], allowSub[kPpuLineEntries];
    static uint32_t row[kPpuLineEntries];
    const bool subDrawn = draw_without_bg1(ppu, line, baseMain, baseSub);
    bg1_allowed(ppu, line, 0, allowMain);
    bg1_allowed(ppu, line, 1, allowSub);

    const uint32_t s = ppu->hdScale;
    const int32_t budget = ppu_row_budget();
    const Mode7Line m = mode7_line(ppu, line);
    for (uint32_t j = 0; j < s; ++j) {
        uint32_t *out = surface_row(ppu, s * static_cast<uint32_t>(line - 1) + j);
        const double fj = static_cast<double>(j) / s;
        for (uint32_t i = 0; i < s; ++i) {
            const double fi = static_cast<double>(i) / s;
            std::memcpy(rs->mainLine, baseMain, sizeof(baseMain));
            std::memcpy(rs->subLine, baseSub, sizeof(baseSub));
            for (int32_t x = -budget; x < 256 + budget; ++x) {
                const int32_t k = x + kPpuLineOrigin;
                if (!allowMain[k] && !allowSub[k])
                    continue;
                const double u = x + fi;
                const uint32_t colour = mode7_colour(ppu, to_fixed(m.x0 + u * m.colX + fj * m.rowX),
                                                     to_fixed(m.y0 + u * m.colY + fj * m.rowY));
                if (colour == 0)
                    continue;
                // As the native drawer: written only over entries ranked below BG1.
                if (allowMain[k] && rs->mainLine[k] < kMode7Word)
                    rs->mainLine[k] = static_cast<uint16_t>(kMode7Word + colour);
                if (allowSub[k] && rs->subLine[k] < kMode7Word)
                    rs->subLine[k] = static_cast<uint16_t>(kMode7Word + colour);
            }
            ppu_compose_row(ppu, line, row, subDrawn);
            for (uint32_t p = 0; p < ppu->hdWidth; ++p)
                out[s * p + i] = row[p];
        }
    }
}

} // namespace

int PpuBindMode7HdSurface(Ppu *ppu, uint32_t *surface, uint64_t size, uint64_t pitch, uint32_t width, uint32_t height,
                          uint32_t scale)
{
    if (!ppu)
        return 0;
    if (!surface) {
        ppu->hdSurface = nullptr;
        ppu->hdPitch = 0;
        ppu->hdWidth = ppu->hdHeight = ppu->hdScale = 0;
        return 1;
    }
    if (width < 256 || width > 800 || (width & 1) || height < 1 || height > 240 || scale < 1 || scale > 4)
        return 0;
    if ((reinterpret_cast<uintptr_t>(surface) & 3) != 0 || (pitch & 3) != 0)
        return 0;
    if (pitch < static_cast<uint64_t>(width) * scale * 4)
        return 0;
    const uint64_t rows = static_cast<uint64_t>(height) * scale;
    if (pitch > UINT64_MAX / rows || size < pitch * rows)
        return 0;
    ppu->hdSurface = surface;
    ppu->hdPitch = pitch;
    ppu->hdWidth = width;
    ppu->hdHeight = height;
    ppu->hdScale = scale;
    return 1;
}

void PpuDrawMode7HdLine(Ppu *ppu, int32_t line)
{
    if (!ppu || !ppu->hdSurface || line < 1 || line > 224 || static_cast<uint32_t>(line) > ppu->hdHeight)
        return;
    const int32_t width = 256 + 2 * ppu_row_budget();
    // Null as well when the frame buffer is unbound, its size unknown or its pitch too small.
    const uint32_t *src = ppu_output_row(ppu, line, width);
    if (!src || ppu->hdWidth != static_cast<uint32_t>(width)) {
        clear_rows(ppu, line);
        return;
    }
    if (ppu->hdScale == 1 || !hd_mode7_line(ppu, line)) {
        enlarge_row(ppu, line, src);
        return;
    }
    clear_rows(ppu, line);
    draw_hd_mode7(ppu, line);
}
