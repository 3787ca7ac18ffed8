// Legacy per-pixel PPU renderer: for every column of a line it walks the BG mode's front-to-back list
// of (layer, priority) entries, takes the sprite line's entry or fetches the tilemap and character
// words of a background, stops at the first opaque pixel, resolves the sub screen when colour math
// needs it, and writes the finished colour. Nothing is cached between columns: this path is the plain
// one, the whole-line renderer is the fast one. Threading: emulation thread only.
#include "console/ppu_legacy.h"

#include "console/ppu.h"
#include "console/ppu_render.h"

namespace {

constexpr int32_t kObj = 4;          // OBJ in the entry tables (either palette half)
constexpr int32_t kNoLayer = 5;      // filler past a row's count
constexpr int32_t kColourWindow = 5; // window combination of the colour window
constexpr int32_t kLayerObjMath = 4;
constexpr int32_t kLayerObjPlain = 6;

// One row per table row r: the BG mode 0-7, 8 = mode 1 with BGMODE bit 3 (BG3 priority), 9 = mode 7
// with SETINI bit 6 (EXTBG). Each row lists the screen's layers front to back as (layer, priority)
// pairs, layer 0-3 BG1-BG4 and 4 OBJ; the rows of modes 2-5 are the same order.
const int32_t layers_per_mode[10][12] = {
    {4, 0, 1, 4, 0, 1, 4, 2, 3, 4, 2, 3}, // mode 0
    {4, 0, 1, 4, 0, 1, 4, 2, 4, 2, 5, 5}, // mode 1
    {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5}, // mode 2
    {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5}, // mode 3
    {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5}, // mode 4
    {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5}, // mode 5
    {4, 0, 4, 4, 0, 4, 5, 5, 5, 5, 5, 5}, // mode 6
    {4, 4, 4, 0, 4, 5, 5, 5, 5, 5, 5, 5}, // mode 7
    {2, 4, 0, 1, 4, 0, 1, 4, 4, 2, 5, 5}, // mode 1, BG3 priority
    {4, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5, 5}, // mode 7, EXTBG
};
const int32_t priorities_per_mode[10][12] = {
    {3, 1, 1, 2, 0, 0, 1, 1, 1, 0, 0, 0}, {3, 1, 1, 2, 0, 0, 1, 1, 0, 0, 5, 5}, {3, 1, 2, 1, 1, 0, 0, 0, 5, 5, 5, 5},
    {3, 1, 2, 1, 1, 0, 0, 0, 5, 5, 5, 5}, {3, 1, 2, 1, 1, 0, 0, 0, 5, 5, 5, 5}, {3, 1, 2, 1, 1, 0, 0, 0, 5, 5, 5, 5},
    {3, 1, 2, 1, 0, 0, 5, 5, 5, 5, 5, 5}, {3, 2, 1, 0, 0, 5, 5, 5, 5, 5, 5, 5}, {1, 3, 1, 1, 2, 0, 0, 1, 0, 0, 5, 5},
    {3, 2, 1, 1, 0, 0, 0, 5, 5, 5, 5, 5},
};
const int32_t layer_count_per_mode[10] = {12, 10, 8, 8, 8, 8, 6, 5, 10, 7};
// Bits per pixel of BG1-BG4 by table row: 2, 4 or 8; 5 = the layer does not exist in the mode;
// 7 = mode 7's EXTBG BG2 (seven colour bits and a priority bit).
const int32_t bit_depths_per_mode[10][4] = {
    {2, 2, 2, 2}, {4, 4, 2, 5}, {4, 4, 5, 5}, {8, 4, 5, 5}, {8, 2, 5, 5},
    {4, 2, 5, 5}, {4, 5, 5, 5}, {8, 5, 5, 5}, {4, 4, 2, 5}, {8, 7, 5, 5},
};

struct Colour {
    int32_t r, g, b;
};

int32_t table_row(const Ppu *ppu)
{
    const int32_t mode = ppu->bgmode & 7;
    if (mode == 1 && (ppu->bgmode & 8))
        return 8;
    if (mode == 7 && (ppu->setini & 0x40))
        return 9;
    return mode;
}

Colour bgr15(uint16_t c)
{
    return {c & 31, (c >> 5) & 31, (c >> 10) & 31};
}

// 8-bit pixels with CGWSEL bit 0: colour bits 0-7 and palette bits 8-10 make the colour themselves.
Colour direct_colour(uint32_t v)
{
    const int32_t r = static_cast<int32_t>(((v & 7) << 2) | ((v >> 7) & 2));
    const int32_t g = static_cast<int32_t>(((v >> 1) & 0x1C) | ((v >> 8) & 2));
    const int32_t b = static_cast<int32_t>(((v >> 3) & 0x18) | ((v >> 8) & 4));
    return {r, g, b};
}

int32_t sign13(uint16_t v)
{
    return static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(v << 3))) >> 3;
}

// Scroll minus origin kept to 10 bits, bit 13 of the difference giving the sign.
int32_t m7_clip(int32_t d)
{
    return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF);
}

int32_t floor_mod(int32_t a, int32_t b)
{
    const int32_t r = a % b;
    return r < 0 ? r + b : r;
}

int32_t mosaic_size(const Ppu *ppu)
{
    return (ppu->mosaic >> 4) + 1;
}

// Mosaic blocks only exist for a layer with its MOSAIC bit while the size is above 1.
bool mosaic_blocks(const Ppu *ppu, int32_t layer)
{
    return ((ppu->mosaic >> layer) & 1) && ppu->mosaic >= 0x10;
}

// The plane position of column 0 of this line, before the per-column steps A x u and C x u.
void mode7_line_setup(Ppu *ppu, int32_t line)
{
    const int32_t a = static_cast<int16_t>(ppu->m7matrix[0]);
    const int32_t b = static_cast<int16_t>(ppu->m7matrix[1]);
    const int32_t c = static_cast<int16_t>(ppu->m7matrix[2]);
    const int32_t d = static_cast<int16_t>(ppu->m7matrix[3]);
    const int32_t x0 = sign13(ppu->m7matrix[4]), y0 = sign13(ppu->m7matrix[5]);
    const int32_t dx = m7_clip(sign13(ppu->m7matrix[6]) - x0);
    const int32_t dy = m7_clip(sign13(ppu->m7matrix[7]) - y0);
    int32_t y = line;
    if (mosaic_blocks(ppu, 0))
        y = line - floor_mod(line - ppu->mosaicStartLine, mosaic_size(ppu));
    y &= 0xFF;
    if (ppu->m7sel & 2)
        y = 255 - y;
    ppu->m7OriginX = ((a * dx) & ~63) + ((b * y) & ~63) + ((b * dy) & ~63) + x0 * 256;
    ppu->m7OriginY = ((c * dx) & ~63) + ((d * y) & ~63) + ((d * dy) & ~63) + y0 * 256;
}

// Pixel value of a Mode 7 layer (BG1, or EXTBG's BG2) at column x; 0 when the entry is passed.
uint32_t mode7_fetch(const Ppu *ppu, int32_t layer, int32_t priority, int32_t x)
{
    int32_t u = x;
    if (mosaic_blocks(ppu, layer))
        u = x - x % mosaic_size(ppu);
    if (ppu->m7sel & 1)
        u = 255 - u;
    const int32_t a = static_cast<int16_t>(ppu->m7matrix[0]);
    const int32_t c = static_cast<int16_t>(ppu->m7matrix[2]);
    const int32_t xs = a * u + ppu->m7OriginX;
    const int32_t ys = c * u + ppu->m7OriginY;
    uint32_t tile = 0;
    // Negative positions read as huge unsigned values: outside the 1024 x 1024 plane as well.
    const bool outside = static_cast<uint32_t>(xs >> 8) > 1023 || static_cast<uint32_t>(ys >> 8) > 1023;
    if ((ppu->m7sel & 0x80) && outside) {
        if (!(ppu->m7sel & 0x40))
            return 0;
    } else {
        tile = ppu->vram[((ys >> 4) & 0x3F80) | ((xs >> 11) & 0x7F)] & 0xFFu;
    }
    uint32_t pixel =
        ppu->vram[(tile * 64 + static_cast<uint32_t>(((ys >> 8) & 7) * 8 + ((xs >> 8) & 7))) & 0x7FFF] >> 8;
    if (layer == 1) {
        // EXTBG: bit 7 is the pixel's own priority, the low seven bits its colour.
        if (static_cast<int32_t>(pixel >> 7) != priority)
            return 0;
        pixel &= 0x7F;
    }
    return pixel;
}

// Offset-per-tile of modes 2, 4 and 6: the BG3 entries of the offset column left of this tile may
// replace the layer's horizontal position (keeping its fine scroll) or its row.
void offset_per_tile(const Ppu *ppu, int32_t layer, int32_t mode, int32_t y, int32_t *x, int32_t *rowPos)
{
    const int32_t hofs = ppu->hScroll[layer];
    const int32_t t = mode == 6 ? ((*x & ~15) - ((2 * hofs) & 0xFFF0)) >> 4 : ((*x & ~7) - (hofs & ~7)) >> 3;
    if (t < 1)
        return; // the first tile column is never moved
    const uint16_t applies = static_cast<uint16_t>(0x2000u << layer);
    const uint16_t h = ppu_read_offset(ppu, t - 1, 0);
    const int32_t q = t * 8 + (h & 0x3F8);
    if (mode == 4) {
        // One offset row; bit 15 says whether its entry is vertical or horizontal.
        if (!(h & applies))
            return;
        if (h & 0x8000)
            *rowPos = (h + y) & 0x3FF;
        else
            *x = q | (*x & 7);
        return;
    }
    const uint16_t v = ppu_read_offset(ppu, t - 1, 1);
    if (h & applies)
        *x = mode == 6 ? (2 * q) | (*x & 15) : q | (*x & 7);
    if (v & applies)
        *rowPos = (v + y) & 0x3FF;
}

// Pixel value V (colour + palette x colours per palette) of BG layer `layer` (modes 0-6) at column c
// for the entry of the given priority; 0 when the entry is passed.
uint32_t bg_fetch(const Ppu *ppu, int32_t layer, int32_t priority, int32_t c, int32_t line, int32_t screen,
                  int32_t depth)
{
    const int32_t mode = ppu->bgmode & 7;
    const bool mosaicked = (ppu->mosaic >> layer) & 1;
    int32_t y = line;
    if (mosaic_blocks(ppu, layer)) {
        const int32_t size = mosaic_size(ppu);
        c -= c % size;
        y = line - (line - ppu->mosaicStartLine) % size;
    }
    int32_t x = c + ppu->hScroll[layer];
    const bool hires = mode == 5 || mode == 6;
    if (hires) {
        // 512 source columns in 256: the main screen shows the odd half-pixel, the sub screen the even.
        if (ppu->setini & 1)
            y = (!mosaicked && !ppu->evenFrame) ? 2 * y + 1 : 2 * y;
        x = (screen == 0 && !mosaicked) ? 2 * x + 1 : 2 * x;
    }
    const bool big = (ppu->bgmode >> (4 + layer)) & 1;
    const bool wide = big || hires;
    const int32_t wshift = wide ? 4 : 3, hshift = big ? 4 : 3;
    int32_t rowPos = (ppu->vScroll[layer] + y) & 0x3FF;
    if (mode == 2 || mode == 4 || mode == 6)
        offset_per_tile(ppu, layer, mode, y, &x, &rowPos);
    const int32_t colPos = x & 0x3FF;

    const uint8_t sc = ppu->bgXsc[layer];
    uint32_t addr = (static_cast<uint32_t>(sc >> 2) << 10) + static_cast<uint32_t>(((rowPos >> hshift) & 31) * 32) +
                    static_cast<uint32_t>((colPos >> wshift) & 31);
    if ((colPos & (1 << (wshift + 5))) && (sc & 1))
        addr += 1024;
    if ((rowPos & (1 << (hshift + 5))) && (sc & 2))
        addr += (sc & 1) ? 2048 : 1024;
    const uint16_t k = ppu->vram[addr & 0x7FFF];
    if (((k >> 13) & 1) != priority)
        return 0;

    uint32_t tile = k & 0x3FFu;
    if (wide && (((k >> 14) ^ (colPos >> 3)) & 1))
        tile += 1;
    if (big && (((k >> 15) ^ (rowPos >> 3)) & 1))
        tile += 16;
    const uint32_t nba = ((ppu->bgTileAdr[0] | (ppu->bgTileAdr[1] << 8)) >> (4 * layer)) & 0xF;
    const uint32_t rowInTile = static_cast<uint32_t>((k & 0x8000) ? 7 - (rowPos & 7) : (rowPos & 7));
    const uint32_t bit = static_cast<uint32_t>((k & 0x4000) ? (colPos & 7) : 7 - (colPos & 7));
    const uint32_t base = (nba << 12) + static_cast<uint32_t>(depth) * 4 * (tile & 0x3FF) + rowInTile;
    uint32_t colour = 0;
    for (int32_t pair = 0; pair < depth / 2; ++pair) {
        const uint16_t word = ppu->vram[(base + 8u * static_cast<uint32_t>(pair)) & 0x7FFF];
        colour |= ((word >> bit) & 1u) << (2 * pair);
        colour |= ((word >> (8 + bit)) & 1u) << (2 * pair + 1);
    }
    if (colour == 0)
        return 0;
    // Mode 0 gives each layer its own 32 colours.
    const uint32_t palette = ((k >> 10) & 7u) + (mode == 0 ? 8u * static_cast<uint32_t>(layer) : 0u);
    const uint32_t perPalette = depth == 8 ? 256u : (1u << depth);
    return colour + palette * perPalette;
}

// Column of the layer that line column x shows on an anchored line; false when x falls in one of
// the band's two gaps (the entry is passed there).
bool anchor_column(const PpuRenderState *rs, int32_t layer, int32_t line, int32_t x, int32_t *c)
{
    *c = x;
    const int32_t left = rs->extraLeft, right = rs->extraRight;
    if (left == 0 && right == 0)
        return true;
    int32_t slot = -1;
    for (int32_t k = 0; k < 2 && slot < 0; ++k) {
        if (rs->anchorY0[k][layer] <= line && line < rs->anchorY1[k][layer])
            slot = k;
    }
    if (slot < 0)
        return true;
    const int32_t e = rs->anchorLeftEnd[slot][layer], g = rs->anchorRightBegin[slot][layer];
    if (!(0 < e && e < g))
        return true;
    if (x < e - left)
        *c = x + left; // native columns 0..e-1 pinned to the left edge
    else if (x < e)
        return false;
    else if (x < g)
        *c = x;
    else if (x < g + right)
        return false;
    else
        *c = x - right; // native columns g..255 pinned to the right edge
    return true;
}

bool clip_to_black(uint32_t mode, int32_t inside)
{
    return mode == 3 || (mode == 1 && !inside) || (mode == 2 && inside);
}

bool math_allowed(uint32_t mode, int32_t inside)
{
    return mode == 0 || (mode == 1 && inside) || (mode == 2 && !inside);
}

int32_t clamp5(int32_t v)
{
    return v < 0 ? 0 : (v > 31 ? 31 : v);
}

Colour colour_math(Ppu *ppu, int32_t x, int32_t line, Colour main)
{
    const bool addSub = (ppu->cgwsel & 2) != 0;
    Colour op = bgr15(ppu->fixedColor);
    bool subBackdrop = false;
    if (addSub) {
        uint8_t r = 0, g = 0, b = 0;
        if (ppu_resolve_pixel(ppu, x, line, 1, &r, &g, &b) == kPpuLegacyBackdrop)
            subBackdrop = true; // the fixed colour stands in for the sub screen's backdrop
        else
            op = {r, g, b};
    }
    // A sub-screen backdrop is never halved.
    const bool half = (ppu->cgadsub & 0x40) && !(addSub && subBackdrop);
    const bool subtract = (ppu->cgadsub & 0x80) != 0;
    auto one = [half, subtract](int32_t a, int32_t s) {
        int32_t v = subtract ? a - s : a + s;
        if (half)
            v >>= 1;
        return clamp5(v);
    };
    return {one(main.r, op.r), one(main.g, op.g), one(main.b, op.b)};
}

uint32_t brightness(int32_t v, uint32_t level)
{
    const uint32_t e = (static_cast<uint32_t>(v) << 3) | (static_cast<uint32_t>(v) >> 2);
    return e * level / 15;
}

uint32_t compose_column(Ppu *ppu, int32_t x, int32_t line)
{
    uint8_t r = 0, g = 0, b = 0;
    const int32_t layer = ppu_resolve_pixel(ppu, x, line, 0, &r, &g, &b);
    Colour c = {r, g, b};
    const int32_t inside = ppu_window_contains(ppu, kColourWindow, x);
    if (clip_to_black(ppu->cgwsel >> 6, inside))
        c = {0, 0, 0};
    const bool enabled = layer <= kPpuLegacyBackdrop && ((ppu->cgadsub >> layer) & 1);
    if (enabled && math_allowed((ppu->cgwsel >> 4) & 3, inside))
        c = colour_math(ppu, x, line, c);
    const uint32_t level = ppu->inidisp & 0xF;
    return (brightness(c.r, level) << 16) | (brightness(c.g, level) << 8) | brightness(c.b, level);
}

} // namespace

int32_t ppu_window_contains(const Ppu *ppu, int32_t layer, int32_t x)
{
    if (layer < 0 || layer > kColourWindow)
        return 0;
    const uint32_t selAll = ppu->windowsel[0] | (ppu->windowsel[1] << 8) | (ppu->windowsel[2] << 16);
    const uint32_t sel = (selAll >> (4 * layer)) & 0xF;
    const bool on1 = (sel & 2) != 0, on2 = (sel & 8) != 0;
    if (!on1 && !on2)
        return 0;
    const int32_t in1 = (ppu->window[0] <= x && x <= ppu->window[1]) ^ static_cast<int32_t>(sel & 1);
    const int32_t in2 = (ppu->window[2] <= x && x <= ppu->window[3]) ^ static_cast<int32_t>((sel >> 2) & 1);
    if (!on2)
        return in1;
    if (!on1)
        return in2;
    const uint32_t logic = ((ppu->wbgobjlog[0] | (ppu->wbgobjlog[1] << 8)) >> (2 * layer)) & 3;
    switch (logic) {
    case 0:
        return in1 | in2;
    case 1:
        return in1 & in2;
    case 2:
        return in1 ^ in2;
    default:
        return (in1 ^ in2) ^ 1;
    }
}

uint16_t ppu_read_offset(const Ppu *ppu, int32_t column, int32_t row)
{
    const int32_t x = ppu->hScroll[2] + 8 * column;
    const int32_t y = ppu->vScroll[2] + 8 * row;
    const int32_t shift = (ppu->bgmode & 0x40) ? 4 : 3;
    const int32_t limit = 1 << (shift + 5);
    const uint8_t sc = ppu->bgXsc[2];
    uint32_t addr = (static_cast<uint32_t>(sc >> 2) << 10) + static_cast<uint32_t>(((y >> shift) & 31) * 32) +
                    static_cast<uint32_t>((x >> shift) & 31);
    if ((x & limit) && (sc & 1))
        addr += 1024;
    if ((y & limit) && (sc & 2))
        addr += (sc & 1) ? 2048 : 1024;
    return ppu->vram[addr & 0x7FFF];
}

int32_t ppu_resolve_pixel(Ppu *ppu, int32_t x, int32_t line, int32_t screen, uint8_t *red, uint8_t *green,
                          uint8_t *blue)
{
    const PpuRenderState *rs = ppu_render_state();
    const int32_t s = screen & 1;
    const uint32_t enabled = ppu->screenEnabled[s] & g_snes_ppu_dbg_layer_mask;
    const uint32_t windowed = ppu->screenWindowed[s];
    const int32_t row = table_row(ppu);
    const bool mode7 = (ppu->bgmode & 7) == 7;
    Colour colour = bgr15(ppu->cgram[0]);
    int32_t found = kPpuLegacyBackdrop;
    for (int32_t i = 0; i < layer_count_per_mode[row]; ++i) {
        const int32_t n = layers_per_mode[row][i], p = priorities_per_mode[row][i];
        if (n == kNoLayer || !((enabled >> n) & 1))
            continue;
        const bool isWindowed = (windowed >> n) & 1;
        if (isWindowed && ppu_window_contains(ppu, n, x))
            continue;
        if (n == kObj) {
            const int32_t k = x + kPpuLineOrigin;
            if (k < 0 || k >= kPpuLineEntries)
                continue;
            const uint16_t e = rs->objLine[k];
            if ((e >> 12) != 4 * p + 2 || (e & 0xFF) == 0)
                continue;
            const uint32_t code = (e >> 8) & 0xF;
            uint16_t c = ppu->cgram[e & 0xFF];
            if (rs->extraObjectCount != 0 && (code == kLayerObjMath || code == kLayerObjPlain) &&
                (rs->objColourLine[k] & 0x8000))
                c = rs->objColourLine[k] & 0x7FFF;
            colour = bgr15(c);
            found = (e & 0xFF) < 192 ? kLayerObjPlain : kLayerObjMath;
            break;
        }
        uint32_t v = 0;
        if (mode7) {
            v = mode7_fetch(ppu, n, p, x);
        } else {
            int32_t c = x;
            if (!isWindowed && !anchor_column(rs, n, line, x, &c))
                continue;
            v = bg_fetch(ppu, n, p, c, line, s, bit_depths_per_mode[row][n]);
        }
        if (v == 0)
            continue;
        if (bit_depths_per_mode[row][n] == 8 && (ppu->cgwsel & 1))
            colour = direct_colour(v);
        else
            colour = bgr15(ppu->cgram[v & 0xFF]);
        found = n;
        break;
    }
    *red = static_cast<uint8_t>(colour.r);
    *green = static_cast<uint8_t>(colour.g);
    *blue = static_cast<uint8_t>(colour.b);
    return found;
}

void ppu_draw_whole_line_legacy(Ppu *ppu, int32_t line)
{
    if (line < 1 || line > 224)
        return;
    if ((ppu->bgmode & 7) == 7)
        mode7_line_setup(ppu, line);
    const PpuRenderState *rs = ppu_render_state();
    const int32_t budget = ppu_row_budget();
    uint32_t *row = ppu_output_row(ppu, line, 256 + 2 * budget);
    if (!row)
        return;
    // The drawn columns never leave the row, whatever the extents say.
    const int32_t first = -(rs->extraLeft < budget ? rs->extraLeft : budget);
    const int32_t last = 255 + (rs->extraRight < budget ? rs->extraRight : budget);
    const bool blank = (ppu->inidisp & 0x80) != 0;
    for (int32_t x = first; x <= last; ++x)
        row[budget + x] = blank ? 0u : compose_column(ppu, x, line);
}
