// PPU background layers of the whole-line renderer: decodes tilemaps and characters from VRAM into
// one screen's line buffer for every BG mode (0-7), with 8x8/16x16 tiles, mosaic, offset-per-tile and
// the hi-res modes. Layers are combined by the rank in each line entry, not by drawing order, so each
// layer is drawn on its own: a pixel is written only where the entry already there ranks lower.
// Threading: emulation thread only.
#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/ppu_widescreen.h"
#include "console/ws_shadow.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Mode 0: each layer owns 32 colours (CGRAM 32n..32n+31). BG4 carries layer code 1 so that at equal
// rank it sorts behind BG3 (code 2); the compositor tells BG4 from BG2 by that colour range.
const uint16_t kMode0Hi[4] = {0xC000, 0xB100 + 32, 0x3200 + 64, 0x3100 + 96};
const uint16_t kMode0Lo[4] = {0x8000, 0x7100 + 32, 0x1200 + 64, 0x1100 + 96};

// Modes 2-6 put each BG priority between two sprite priorities (OBJ3 BG1h OBJ2 BG2h OBJ1 BG1l OBJ0
// BG2l), unlike modes 0 and 1 where both BG1 and BG2 high tiles sit between OBJ3 and OBJ2.
constexpr uint16_t kBg1Hi = 0xC000, kBg1Lo = 0x8000, kBg2Hi = 0xB100, kBg2Lo = 0x7100;
constexpr uint16_t kOptBg1Hi = 0xC000, kOptBg1Lo = 0x4000, kOptBg2Hi = 0x8100, kOptBg2Lo = 0x1100;
constexpr uint16_t kMode7Word = 0x5000;

struct BgLayer {
    const Ppu *ppu;
    uint16_t *dst;
    int32_t line;
    int32_t screen;
    int32_t layer;
    uint32_t bpp;    // 2, 4 or 8
    uint32_t wshift; // 3: 8-wide tiles, 4: 16-wide
    uint32_t hshift; // 3: 8-tall tiles, 4: 16-tall
    uint16_t hi, lo;
    uint32_t palMul; // colours per palette: 4, 16, or 0 for 8bpp
    uint32_t mapBase;
    uint8_t sc;
    uint32_t chrBase;
    bool hires; // modes 5 and 6: 512 source columns squeezed into 256
    bool shadow; // margin tiles may come from the tilemap shadow
};

// Which widescreen margin rules a leaf drawer applies besides its windows.
struct MarginRules {
    bool gap;    // the layer's margin gap
    bool anchor; // anchor bands
    bool inset;  // viewport insets while a line enhancer is installed
};

bool layer_enabled(const Ppu *ppu, int32_t screen, int32_t layer)
{
    return ((ppu->screenEnabled[screen] & g_snes_ppu_dbg_layer_mask) >> layer) & 1;
}

void layer_spans(PpuWindows *w, const Ppu *ppu, int32_t line, int32_t screen, int32_t layer)
{
    const PpuRenderState *rs = ppu_render_state();
    if ((ppu->screenWindowed[screen] >> layer) & 1)
        PpuWindows_CalcWithExtra(w, ppu, layer, line, rs->extraLeft, rs->extraRight);
    else
        PpuWindows_Clear(w, ppu, layer, line);
}

BgLayer make_layer(const Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint32_t bpp, bool big,
                   uint16_t hi, uint16_t lo)
{
    BgLayer b;
    b.ppu = ppu;
    b.dst = dst;
    b.line = line;
    b.screen = screen;
    b.layer = layer;
    b.bpp = bpp;
    b.hires = false;
    b.shadow = false;
    b.wshift = big ? 4 : 3;
    b.hshift = big ? 4 : 3;
    b.hi = hi;
    b.lo = lo;
    b.palMul = bpp == 8 ? 0 : (1u << bpp);
    b.sc = ppu->bgXsc[layer];
    b.mapBase = static_cast<uint32_t>(b.sc & 0xFC) << 8;
    const uint32_t nba = ppu->bgTileAdr[layer >> 1] >> (4 * (layer & 1));
    b.chrBase = (nba & 0xF) << 12;
    return b;
}

uint32_t map_address(const BgLayer &b, uint32_t col, uint32_t row)
{
    uint32_t addr = b.mapBase + (((row >> b.hshift) & 31) << 5) + ((col >> b.wshift) & 31);
    if (((col >> (b.wshift + 5)) & 1) && (b.sc & 1))
        addr += 0x400;
    if (((row >> (b.hshift + 5)) & 1) && (b.sc & 2))
        addr += (b.sc & 1) ? 0x800 : 0x400;
    return addr & 0x7FFF;
}

uint16_t map_entry(const BgLayer &b, uint32_t col, uint32_t row)
{
    return b.ppu->vram[map_address(b, col, row)];
}

// The eight pixel values of the character row that holds source column `col`: byte j is the value
// of source column j of the character (col & 7 picks the byte).
uint64_t decode_row(const BgLayer &b, uint16_t entry, uint32_t col, uint32_t row)
{
    const uint32_t wmask = (1u << b.wshift) - 1, hmask = (1u << b.hshift) - 1;
    const bool hflip = (entry & 0x4000) != 0;
    uint32_t cx = col & wmask, ry = row & hmask;
    if (hflip)
        cx = wmask - cx;
    if (entry & 0x8000)
        ry = hmask - ry;
    const uint32_t tile = ((entry & 0x3FF) + (cx >> 3) + ((ry >> 3) << 4)) & 0x3FF;
    const uint32_t addr = b.chrBase + tile * b.bpp * 4 + (ry & 7);
    const uint64_t v = ppu_planes_to_pixels(b.ppu->vram, addr, b.bpp / 2);
    return hflip ? __builtin_bswap64(v) : v;
}

uint16_t entry_base(const BgLayer &b, uint16_t entry)
{
    const uint16_t word = (entry & 0x2000) ? b.hi : b.lo;
    return static_cast<uint16_t>(word + ((entry >> 10) & 7) * b.palMul);
}

// Written without branches: on busy layers the opaque/behind tests are not predictable.
void put(uint16_t *dst, int32_t x, uint16_t base, uint32_t value)
{
    uint16_t &e = dst[x + kPpuLineOrigin];
    const uint16_t cur = e;
    e = (value != 0) & (cur < base) ? static_cast<uint16_t>(base + value) : cur;
}

// Eight columns from x at once (the pixel value of column x + j in byte j of px).
void put8(uint16_t *dst, int32_t x, uint16_t base, uint64_t px)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i values = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(px)), zero);
    const __m128i baseV = _mm_set1_epi16(static_cast<int16_t>(base));
    __m128i *p = reinterpret_cast<__m128i *>(dst + (x + kPpuLineOrigin));
    const __m128i cur = _mm_loadu_si128(p);
    // Unsigned cur < base through the sign-biased signed compare.
    const __m128i behind = _mm_cmplt_epi16(_mm_xor_si128(cur, bias), _mm_xor_si128(baseV, bias));
    const __m128i opaque = _mm_andnot_si128(_mm_cmpeq_epi16(values, zero), _mm_set1_epi16(-1));
    const __m128i take = _mm_and_si128(behind, opaque);
    const __m128i next = _mm_add_epi16(baseV, values);
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(take, next), _mm_andnot_si128(take, cur)));
#else
    for (int32_t i = 0; i < 8; ++i, px >>= 8)
        put(dst, x + i, base, static_cast<uint32_t>(px & 0xFF));
#endif
}

// Columns [x0, x1) with one horizontal scroll and one source row: one tilemap read and one character
// decode per 8 columns.
void draw_run(const BgLayer &b, int32_t x0, int32_t x1, uint32_t hscroll, uint32_t row)
{
    int32_t x = x0;
    while (x < x1) {
        const uint32_t u = (hscroll + static_cast<uint32_t>(x)) & 0x3FF;
        int32_t n = 8 - static_cast<int32_t>(u & 7);
        if (n > x1 - x)
            n = x1 - x;
        uint16_t entry = map_entry(b, u, row);
        if (b.shadow) {
            // A tile reaching outside the native columns may be drawn from the shadow's world map.
            const int32_t tileX = x - static_cast<int32_t>(u & 7);
            if (tileX < 0 || tileX + 8 > 256)
                entry = WsShadowTile(b.layer, tileX, static_cast<int32_t>(row), static_cast<int32_t>(hscroll),
                                     static_cast<uint16_t>(map_address(b, u, row)), entry);
        }
        uint64_t px = decode_row(b, entry, u, row) >> (8 * (u & 7));
        if (px != 0) {
            const uint16_t base = entry_base(b, entry);
            if (n == 8) {
                put8(b.dst, x, base, px);
            } else {
                for (int32_t i = 0; i < n; ++i, px >>= 8)
                    put(b.dst, x + i, base, static_cast<uint32_t>(px & 0xFF));
            }
        }
        x += n;
    }
}

// One source pixel; used by the mosaic and hi-res paths where neighbouring columns do not share runs.
uint32_t fetch_pixel(const BgLayer &b, uint32_t col, uint32_t row, uint16_t *base)
{
    const uint16_t entry = map_entry(b, col, row);
    *base = entry_base(b, entry);
    return static_cast<uint32_t>((decode_row(b, entry, col, row) >> (8 * (col & 7))) & 0xFF);
}

int32_t clamp_native(int32_t x)
{
    return x < 0 ? 0 : (x > 255 ? 255 : x);
}

bool mosaic_on(const Ppu *ppu, int32_t layer)
{
    return (ppu->mosaic >> 4) != 0 && ((ppu->mosaic >> layer) & 1);
}

// Hi-res source column of output column x: the 256 output columns show the main screen's (odd)
// half-pixel of each 512-pixel pair, the sub screen's (even) one on the sub screen line.
uint32_t hires_column(const BgLayer &b, int32_t x, uint32_t hscroll)
{
    const uint32_t phase = b.screen == 0 ? 1u : 0u;
    return (2u * (hscroll + static_cast<uint32_t>(x)) + phase) & 0x3FF;
}

uint32_t source_row(const BgLayer &b, bool mosaic)
{
    const Ppu *ppu = b.ppu;
    const PpuRenderState *rs = ppu_render_state();
    uint32_t y = mosaic ? rs->mosaicStartTable[b.line & 0xFF] : static_cast<uint32_t>(b.line);
    if (b.hires && (ppu->setini & 1))
        y = 2 * y + ((!mosaic && !ppu->evenFrame) ? 1u : 0u);
    return (ppu->vScroll[b.layer] + y) & 0x3FF;
}

// Draws a layer over one span with the layer's own scroll moved by the span's source offset.
void draw_span(const BgLayer &b, int32_t x0, int32_t x1, int32_t offset, bool mosaic)
{
    const PpuRenderState *rs = ppu_render_state();
    const uint32_t hscroll = b.ppu->hScroll[b.layer] + static_cast<uint32_t>(offset);
    const uint32_t row = source_row(b, mosaic);
    if (!mosaic && !b.hires) {
        draw_run(b, x0, x1, hscroll, row);
        return;
    }
    uint16_t base = 0;
    int32_t lastSource = -1000;
    uint32_t value = 0;
    for (int32_t x = x0; x < x1; ++x) {
        const int32_t sx = mosaic ? rs->mosaicStartTable[clamp_native(x)] : x;
        if (sx != lastSource) {
            const uint32_t col =
                b.hires ? hires_column(b, sx, hscroll) : ((hscroll + static_cast<uint32_t>(sx)) & 0x3FF);
            value = fetch_pixel(b, col, row, &base);
            lastSource = sx;
        }
        put(b.dst, x, base, value);
    }
}

// Columns the layer may be drawn in while a line enhancer is installed: [insetLeft, 256 - insetRight)
// with an inset, else the native columns for BG1 and BG3 and everything for BG2 and BG4.
void inset_limits(const BgLayer &b, const MarginRules &rules, int32_t *lo, int32_t *hi)
{
    const PpuRenderState *rs = ppu_render_state();
    *lo = -kPpuLineOrigin;
    *hi = kPpuLineEntries - kPpuLineOrigin;
    if (!rules.inset || !rs->lineEnhancer || b.layer > 3)
        return;
    const int32_t left = rs->insetLeft[b.layer], right = rs->insetRight[b.layer];
    if (left != 0 || right != 0) {
        *lo = left;
        *hi = 256 - right;
    } else if (b.layer == 0 || b.layer == 2) {
        *lo = 0;
        *hi = 256;
    }
}

uint16_t *screen_line(int32_t screen)
{
    PpuRenderState *rs = ppu_render_state();
    return screen ? rs->subLine : rs->mainLine;
}

// The BG3 HUD split: on HUD lines BG3 drawn straight into a screen's line shows its native columns left
// of hudLeftColumn at the left edge of the budget and those from hudRightColumn at the right edge, the
// middle in place and two gaps between. It takes the place of the windows when the HUD is always
// visible, else only of a single unmasked span. False when it does not apply.
bool hud_split_spans(const BgLayer &b, PpuWindows *w, int16_t *offsets)
{
    const PpuRenderState *rs = ppu_render_state();
    const int32_t budget = ppu_row_budget();
    if (b.layer != 2 || b.dst != screen_line(b.screen) || budget == 0 || !ppu_ws_hud_line(rs, b.line))
        return false;
    if (!(rs->hudSplit & 0x80) && (w->spanCount != 1 || (w->spanBits & 1)))
        return false;
    const int32_t l = rs->hudLeftColumn, r = rs->hudRightColumn;
    const int16_t edges[6] = {static_cast<int16_t>(-budget), static_cast<int16_t>(l - budget),
                              static_cast<int16_t>(l),       static_cast<int16_t>(r),
                              static_cast<int16_t>(r + budget), static_cast<int16_t>(256 + budget)};
    for (int32_t i = 0; i < 8; ++i)
        w->edges[i] = i < 6 ? edges[i] : 0;
    w->spanCount = 5;
    w->spanBits = 0x0A; // the two gaps stay empty
    const int16_t off[5] = {static_cast<int16_t>(budget), 0, 0, 0, static_cast<int16_t>(-budget)};
    for (int32_t i = 0; i < 5; ++i)
        offsets[i] = off[i];
    return true;
}

// The layer's spans on this line with one source offset each: its windows, then the BG3 HUD split,
// the anchor band or, failing those, the margin gap. Returns false when the layer is off on this screen.
bool layer_span_list(const BgLayer &b, const MarginRules &rules, PpuWindows *w, int16_t *offsets)
{
    if (!layer_enabled(b.ppu, b.screen, b.layer))
        return false;
    layer_spans(w, b.ppu, b.line, b.screen, b.layer);
    for (int32_t i = 0; i < 8; ++i)
        offsets[i] = 0;
    if (hud_split_spans(b, w, offsets))
        return true;
    const PpuRenderState *rs = ppu_render_state();
    const bool anchored = rules.anchor && ppu_ws_apply_anchor(rs, b.layer, b.line, w, offsets);
    if (rules.gap && !anchored)
        PpuApplyMarginGap(b.ppu, b.layer, w, offsets);
    return true;
}

void draw_layer(const BgLayer &b, bool mosaic, const MarginRules &rules = {})
{
    PpuWindows w;
    int16_t offsets[8];
    if (!layer_span_list(b, rules, &w, offsets))
        return;
    int32_t lo = 0, hi = 0;
    inset_limits(b, rules, &lo, &hi);
    for (int32_t s = 0; s < w.spanCount; ++s) {
        if ((w.spanBits >> s) & 1)
            continue;
        const int32_t x0 = w.edges[s] > lo ? w.edges[s] : lo;
        const int32_t x1 = w.edges[s + 1] < hi ? w.edges[s + 1] : hi;
        if (x0 < x1)
            draw_span(b, x0, x1, offsets[s], mosaic);
    }
}

bool big_tiles(const Ppu *ppu, int32_t layer)
{
    return (ppu->bgmode >> (4 + layer)) & 1;
}

// ---- offset-per-tile (modes 2, 4, 6) ----

struct OptScroll {
    uint32_t h, v;
};

// BG3 tilemap entry of offset column c in offset row r (0..63 each, bit 5 picking the second screen).
uint16_t opt_entry(const Ppu *ppu, uint32_t c, uint32_t r)
{
    const uint8_t sc = ppu->bgXsc[2];
    uint32_t addr = ((sc & 0xFC) << 8) + (c & 31) + 32 * (r & 31);
    if ((c & 32) && (sc & 1))
        addr += 0x400;
    if ((r & 32) && (sc & 2))
        addr += (sc & 1) ? 0x800 : 0x400;
    return ppu->vram[addr & 0x7FFF];
}

// Scroll pair of the run starting at column u. Mode 4 has one offset row whose bit 15 says whether
// an entry moves the layer horizontally or vertically.
OptScroll opt_scroll(const Ppu *ppu, int32_t layer, int32_t u, uint32_t mode)
{
    const uint32_t ownH = ppu->hScroll[layer], ownV = ppu->vScroll[layer];
    OptScroll s = {ownH, ownV};
    if (u < 8 - static_cast<int32_t>(ownH & 7))
        return s;
    const bool bg3Big = (ppu->bgmode >> 6) & 1;
    const uint32_t mask = bg3Big ? 1023 : 511, shift = bg3Big ? 4 : 3;
    const uint32_t c = ((static_cast<uint32_t>(u) + ppu->hScroll[2] - 1) & mask) >> shift;
    const uint32_t hRow = ((ppu->vScroll[2] - 1u) & mask) >> shift;
    const uint32_t vRow = ((ppu->vScroll[2] + 7u) & mask) >> shift;
    const uint16_t applies = static_cast<uint16_t>(0x2000u << layer);
    const uint16_t hEntry = opt_entry(ppu, c, hRow);
    if (mode == 4) {
        if (!(hEntry & applies))
            return s;
        if (hEntry & 0x8000)
            s.v = (hEntry + 1u) & 0xFFFF;
        else
            s.h = (hEntry & 0xFFF8u) | (ownH & 7);
        return s;
    }
    const uint16_t vEntry = opt_entry(ppu, c, vRow);
    if (hEntry & applies)
        s.h = (hEntry & 0xFFF8u) | (ownH & 7);
    if (vEntry & applies)
        s.v = (vEntry + 1u) & 0xFFFF;
    return s;
}

void draw_opt_layer(const BgLayer &b, uint32_t mode, const MarginRules &rules = {})
{
    PpuWindows w;
    int16_t offsets[8];
    if (!layer_span_list(b, rules, &w, offsets))
        return;
    int32_t lo = 0, hi = 0;
    inset_limits(b, rules, &lo, &hi);
    const uint32_t ownH = b.ppu->hScroll[b.layer];
    for (int32_t s = 0; s < w.spanCount; ++s) {
        if ((w.spanBits >> s) & 1)
            continue;
        const int32_t end = w.edges[s + 1] < hi ? w.edges[s + 1] : hi;
        const int32_t off = offsets[s];
        int32_t x = w.edges[s] > lo ? w.edges[s] : lo;
        while (x < end) {
            // Runs end at the layer's own 8-column tile boundaries of the source column u; the offsets
            // keep HOFS's low bits.
            const int32_t u = x + off;
            int32_t runEnd = u + 8 - static_cast<int32_t>((ownH + static_cast<uint32_t>(u)) & 7) - off;
            if (runEnd > end)
                runEnd = end;
            const OptScroll sc = opt_scroll(b.ppu, b.layer, u, mode);
            const uint32_t row = (sc.v + static_cast<uint32_t>(b.line)) & 0x3FF;
            if (b.hires) {
                for (int32_t k = x; k < runEnd; ++k) {
                    uint16_t base = 0;
                    const uint32_t value = fetch_pixel(b, hires_column(b, k + off, sc.h), row, &base);
                    put(b.dst, k, base, value);
                }
            } else {
                draw_run(b, x, runEnd, sc.h + static_cast<uint32_t>(off), row);
            }
            x = runEnd;
        }
    }
}

// ---- Mode 7 ----

int32_t sign13(uint16_t v)
{
    return static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(v << 3))) >> 3;
}

// Scroll minus origin, kept to 10 bits with bit 13 of the difference as the sign.
int32_t m7_clip(int32_t d)
{
    return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF);
}

void draw_mode7(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen)
{
    if (!layer_enabled(ppu, screen, 0))
        return;
    const PpuRenderState *rs = ppu_render_state();
    const int32_t a = static_cast<int16_t>(ppu->m7matrix[0]);
    const int32_t bm = static_cast<int16_t>(ppu->m7matrix[1]);
    const int32_t c = static_cast<int16_t>(ppu->m7matrix[2]);
    const int32_t d = static_cast<int16_t>(ppu->m7matrix[3]);
    const int32_t x0 = sign13(ppu->m7matrix[4]), y0 = sign13(ppu->m7matrix[5]);
    const int32_t h = m7_clip(sign13(ppu->m7matrix[6]) - x0);
    const int32_t v = m7_clip(sign13(ppu->m7matrix[7]) - y0);
    const bool mosaic = mosaic_on(ppu, 0);
    int32_t y = mosaic ? rs->mosaicStartTable[line & 0xFF] : line;
    if (ppu->m7sel & 2)
        y = 255 - (y & 0xFF);
    const int32_t xs = x0 * 256 + ((h * a) & ~63) + ((v * bm) & ~63) + ((y * bm) & ~63);
    const int32_t ys = y0 * 256 + ((h * c) & ~63) + ((v * d) & ~63) + ((y * d) & ~63);
    const bool hflip = (ppu->m7sel & 1) != 0;
    const bool outside = (ppu->m7sel & 0x80) != 0, tile0 = (ppu->m7sel & 0x40) != 0;

    PpuWindows w;
    layer_spans(&w, ppu, line, screen, 0);
    for (int32_t s = 0; s < w.spanCount; ++s) {
        if ((w.spanBits >> s) & 1)
            continue;
        for (int32_t x = w.edges[s]; x < w.edges[s + 1]; ++x) {
            int32_t u = mosaic ? rs->mosaicStartTable[clamp_native(x)] : x;
            if (hflip)
                u = 255 - u;
            const int32_t px = xs + u * a, py = ys + u * c;
            uint32_t tile;
            if (outside && static_cast<uint32_t>(px | py) > 0x3FFFF) {
                if (!tile0)
                    continue;
                tile = 0;
            } else {
                tile = ppu->vram[((py >> 4) & 0x3F80) | ((px >> 11) & 0x7F)] & 0xFF;
            }
            const uint32_t colour = ppu->vram[(tile * 64 + (((py >> 5) & 0x38) | ((px >> 8) & 7))) & 0x7FFF] >> 8;
            put(dst, x, kMode7Word, colour);
        }
    }
}

} // namespace

void ppu_mosaic_table_sync(const Ppu *ppu)
{
    PpuRenderState *rs = ppu_render_state();
    const uint8_t size = static_cast<uint8_t>((ppu->mosaic >> 4) + 1);
    if (size == rs->mosaicSizeCache)
        return;
    rs->mosaicSizeCache = size;
    for (uint32_t x = 0; x < 256; ++x)
        rs->mosaicStartTable[x] = static_cast<uint8_t>(x - x % size);
}

// ---- leaf drawers ----

void PpuDrawBackground_2bpp(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi,
                            uint16_t lo)
{
    draw_layer(make_layer(ppu, dst, line, screen, layer, 2, false, hi, lo), false, MarginRules{true, false, false});
}

void PpuDrawBackground_2bpp_mosaic(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi,
                                   uint16_t lo)
{
    draw_layer(make_layer(ppu, dst, line, screen, layer, 2, false, hi, lo), true);
}

void PpuDrawBackground_4bpp(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi,
                            uint16_t lo)
{
    BgLayer b = make_layer(ppu, dst, line, screen, layer, 4, false, hi, lo);
    b.shadow = layer < 2 && WsShadowLayerActive(layer);
    draw_layer(b, false, MarginRules{true, true, true});
}

void PpuDrawBackground_4bpp_mosaic(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi,
                                   uint16_t lo)
{
    draw_layer(make_layer(ppu, dst, line, screen, layer, 4, false, hi, lo), true, MarginRules{false, false, true});
}

void PpuDrawBackgroundBig(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi,
                          uint16_t lo, int32_t bpp, int32_t mosaic)
{
    draw_layer(make_layer(ppu, dst, line, screen, layer, static_cast<uint32_t>(bpp), true, hi, lo), mosaic != 0);
}

void PpuDrawBackground_4bpp_opt(Ppu *ppu, uint16_t *dst, int32_t line, int32_t screen, int32_t layer, uint16_t hi,
                                uint16_t lo)
{
    const BgLayer b = make_layer(ppu, dst, line, screen, layer, 4, big_tiles(ppu, layer), hi, lo);
    draw_opt_layer(b, 2, MarginRules{false, true, true});
}

// ---- Mode 2 capture ----

void PpuCaptureBackground_4bpp(Ppu *ppu, int32_t line, int32_t screen, int32_t layer)
{
    PpuRenderState *rs = ppu_render_state();
    const uint32_t mode = ppu->bgmode & 7;
    if (screen != 0 || rs->mode2CaptureLayer == 0 || line < 1 || line > 224 || layer < 0 || layer > 1 ||
        (mode != 1 && mode != 2))
        return;
    const bool captured = layer == rs->mode2CaptureLayer - 1;
    uint8_t *cap = rs->mode2CapturePlane[line - 1];
    uint8_t *pal = rs->mode2Bg1PalettePlane[line - 1];
    if (captured)
        std::memset(cap, 0, 256);
    if (layer == 0)
        std::memset(pal, 0, 256);
    if ((!captured && layer != 0) || !layer_enabled(ppu, 0, layer))
        return;
    const BgLayer b = make_layer(ppu, nullptr, line, 0, layer, 4, big_tiles(ppu, layer), 0, 0);
    PpuWindows w;
    layer_spans(&w, ppu, line, 0, layer);
    for (int32_t s = 0; s < w.spanCount; ++s) {
        if ((w.spanBits >> s) & 1)
            continue;
        const int32_t x0 = w.edges[s] > 0 ? w.edges[s] : 0, x1 = w.edges[s + 1] < 256 ? w.edges[s + 1] : 256;
        for (int32_t x = x0; x < x1; ++x) {
            uint32_t hscroll = ppu->hScroll[layer], row = source_row(b, false);
            if (mode == 2) {
                const OptScroll sc = opt_scroll(ppu, layer, x, 2);
                hscroll = sc.h;
                row = (sc.v + static_cast<uint32_t>(line)) & 0x3FF;
            }
            const uint32_t u = (hscroll + static_cast<uint32_t>(x)) & 0x3FF;
            const uint16_t entry = map_entry(b, u, row);
            const uint32_t value = static_cast<uint32_t>((decode_row(b, entry, u, row) >> (8 * (u & 7))) & 0xFF);
            const uint8_t palette = static_cast<uint8_t>(((entry >> 10) & 7) << 4);
            if (layer == 0)
                pal[x] = palette;
            if (captured && value != 0)
                cap[x] = static_cast<uint8_t>(palette | value);
        }
    }
}

// ---- one screen ----

namespace {

// Draws one BG layer through `draw` (which takes the target line). While the layer's overlay capture
// covers the line, the layer is drawn apart into its line of layerLines, handed to its overlay surface
// (main screen only) and merged back into the screen's line, except inside the capture's columns when
// the capture cuts.
template <typename Draw> void draw_layer_captured(Ppu *ppu, int32_t line, int32_t screen, int32_t layer, Draw draw)
{
    PpuRenderState *rs = ppu_render_state();
    uint16_t *dst = screen_line(screen);
    if (!ppu_ws_overlay_active(rs, layer, line)) {
        draw(dst);
        return;
    }
    uint16_t *apart = rs->layerLines[layer];
    std::memset(apart, 0, sizeof(rs->layerLines[layer]));
    draw(apart);
    if (screen == 0)
        PpuWriteOverlayRenderLine(ppu, layer, line);
    const PpuOverlayCapture &c = rs->overlayCaptures[layer];
    const int32_t margin = (ppu_row_budget() + 3) & ~3;
    for (int32_t x = -margin; x < 256 + margin; ++x) {
        if ((c.cut & 1) && x >= c.x0 && x < c.x1)
            continue;
        const int32_t k = x + kPpuLineOrigin;
        if (apart[k] > dst[k])
            dst[k] = apart[k];
    }
}

} // namespace

void PpuDrawBackgrounds(Ppu *ppu, int32_t line, int32_t screen)
{
    PpuRenderState *rs = ppu_render_state();
    const uint32_t mode = ppu->bgmode & 7;
    const bool objOn = rs->lineHasObjects && ((ppu->screenEnabled[screen] & g_snes_ppu_dbg_layer_mask) & 0x10);
    ppu_mosaic_table_sync(ppu);
    auto layer = [ppu, line, screen](int32_t n, auto draw) { draw_layer_captured(ppu, line, screen, n, draw); };

    if (mode == 7) {
        layer(0, [&](uint16_t *dst) { draw_mode7(ppu, dst, line, screen); });
        if (objOn)
            PpuDrawSprites(ppu, line, screen, 0);
        return;
    }
    if (objOn)
        PpuDrawSprites(ppu, line, screen, 1);

    auto mos = [ppu](int32_t n) { return mosaic_on(ppu, n) ? 1 : 0; };
    switch (mode) {
    case 0:
        for (int32_t n = 0; n < 4; ++n)
            layer(n, [&](uint16_t *dst) {
                PpuDrawBackground_2bpp_policy(ppu, dst, line, screen, n, kMode0Hi[n], kMode0Lo[n], mos(n));
            });
        break;
    case 1: {
        if (screen == 0 && rs->mode2CaptureLayer != 0) {
            PpuCaptureBackground_4bpp(ppu, line, screen, 0);
            PpuCaptureBackground_4bpp(ppu, line, screen, 1);
        }
        const uint16_t bg3Hi = (ppu->bgmode & 8) ? 0xF200 : 0x3200;
        layer(0, [&](uint16_t *dst) {
            PpuDrawBackground_4bpp_policy(ppu, dst, line, screen, 0, kBg1Hi, kBg1Lo, mos(0));
        });
        layer(1, [&](uint16_t *dst) {
            PpuDrawBackground_4bpp_policy(ppu, dst, line, screen, 1, kBg2Hi, kBg2Lo, mos(1));
        });
        layer(2, [&](uint16_t *dst) {
            PpuDrawBackground_2bpp_policy(ppu, dst, line, screen, 2, bg3Hi, 0x1200, mos(2));
        });
        break;
    }
    case 2:
        if (screen == 0 && rs->mode2CaptureLayer != 0) {
            PpuCaptureBackground_4bpp(ppu, line, screen, 0);
            PpuCaptureBackground_4bpp(ppu, line, screen, 1);
        }
        layer(0, [&](uint16_t *dst) { PpuDrawBackground_4bpp_opt(ppu, dst, line, screen, 0, kOptBg1Hi, kOptBg1Lo); });
        layer(1, [&](uint16_t *dst) { PpuDrawBackground_4bpp_opt(ppu, dst, line, screen, 1, kOptBg2Hi, kOptBg2Lo); });
        break;
    case 3:
        layer(0, [&](uint16_t *dst) {
            draw_layer(make_layer(ppu, dst, line, screen, 0, 8, big_tiles(ppu, 0), kOptBg1Hi, kOptBg1Lo), mos(0));
        });
        layer(1, [&](uint16_t *dst) {
            draw_layer(make_layer(ppu, dst, line, screen, 1, 4, big_tiles(ppu, 1), kOptBg2Hi, kOptBg2Lo), mos(1));
        });
        break;
    case 4:
        layer(0, [&](uint16_t *dst) {
            draw_opt_layer(make_layer(ppu, dst, line, screen, 0, 8, big_tiles(ppu, 0), kOptBg1Hi, kOptBg1Lo), 4);
        });
        layer(1, [&](uint16_t *dst) {
            draw_opt_layer(make_layer(ppu, dst, line, screen, 1, 2, big_tiles(ppu, 1), kOptBg2Hi, kOptBg2Lo), 4);
        });
        break;
    case 5:
    case 6: {
        // Hi-res: tiles are always 16 source columns wide; only the main screen's half-pixel of each
        // pair reaches the 256-column output (see hires_column).
        layer(0, [&](uint16_t *dst) {
            BgLayer b1 = make_layer(ppu, dst, line, screen, 0, 4, big_tiles(ppu, 0), kOptBg1Hi, kOptBg1Lo);
            b1.wshift = 4;
            b1.hires = true;
            if (mode == 6)
                draw_opt_layer(b1, 6);
            else
                draw_layer(b1, mos(0));
        });
        if (mode == 6)
            break;
        layer(1, [&](uint16_t *dst) {
            BgLayer b2 = make_layer(ppu, dst, line, screen, 1, 2, big_tiles(ppu, 1), kOptBg2Hi, kOptBg2Lo);
            b2.wshift = 4;
            b2.hires = true;
            draw_layer(b2, mos(1));
        });
        break;
    }
    default:
        break;
    }
}
