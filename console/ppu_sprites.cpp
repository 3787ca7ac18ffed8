// PPU sprite line: evaluates the 128 OAM sprites against one scanline with the console's
// 32-sprites and 34-tiles per-line limits, decodes their 4bpp tiles into objLine, copies the line into
// a screen under the OBJ window, and keeps the once-per-frame sprite wrap history with its rollback
// residue. Threading: emulation thread only.
#include <cstring>

#include "console/ppu.h"
#include "console/ppu_render.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// (small, large) sprite size by OBSEL bits 5-7; the last two pairs are the console's undocumented
// rectangular sizes, drawn square here.
const uint8_t kSpriteSizes[8][2] = {{8, 16}, {8, 32}, {8, 64}, {16, 32}, {16, 64}, {32, 64}, {16, 32}, {16, 32}};

constexpr uint32_t kMaxSpritesPerLine = 32;
constexpr uint32_t kMaxTilesPerLine = 34;

struct SpriteView {
    int32_t x9; // X with bit 8, placed in -256..255
    uint8_t y;
    uint16_t word1;
    uint8_t sizeBit;
    uint8_t size;
};

SpriteView sprite_view(const Ppu *ppu, uint32_t index, const PpuRenderState *rs)
{
    SpriteView v;
    const uint16_t w0 = ppu->oam[index * 2];
    v.word1 = ppu->oam[index * 2 + 1];
    const uint8_t high = static_cast<uint8_t>(ppu->highOam[index >> 2] >> (2 * (index & 3)));
    v.y = static_cast<uint8_t>(w0 >> 8);
    v.sizeBit = (high >> 1) & 1;
    v.size = kSpriteSizes[ppu->obsel >> 5][v.sizeBit];
    v.x9 = (w0 & 0xFF) | ((high & 1) << 8);
    // X is a 9-bit two's complement position: beyond the right edge it wraps to the left.
    if (v.x9 > 255 + rs->extraRight)
        v.x9 -= 512;
    return v;
}

// Row of the sprite hit by line L (screen row L-1), or -1 when the sprite is not on the line.
int32_t sprite_row(const Ppu *ppu, const SpriteView &v, int32_t line)
{
    const int32_t row = (line - 1 - v.y) & 0xFF;
    const int32_t height = (ppu->setini & 2) ? v.size / 2 : v.size;
    return row < height ? row : -1;
}

uint32_t first_sprite(const Ppu *ppu)
{
    return (ppu->oamaddh & 0x80) ? static_cast<uint32_t>(ppu->oamaddl >> 1) : 0u;
}

// Eight entries from dst: every non-zero pixel value v of px (byte j for entry j) becomes base + v.
void put8_opaque(uint16_t *dst, uint16_t base, uint64_t px)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i values = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(px)), zero);
    const __m128i clear = _mm_cmpeq_epi16(values, zero);
    const __m128i next = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(base)), values);
    __m128i *p = reinterpret_cast<__m128i *>(dst);
    const __m128i cur = _mm_loadu_si128(p);
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(clear, cur), _mm_andnot_si128(clear, next)));
#else
    for (int32_t j = 0; j < 8; ++j, px >>= 8)
        if (px & 0xFF)
            dst[j] = static_cast<uint16_t>(base + (px & 0xFF));
#endif
}

// Draws one sprite's tiles; returns false when the tile budget ran out (the whole line stops there).
bool draw_sprite(Ppu *ppu, PpuRenderState *rs, uint32_t index, int32_t line, uint32_t *tiles, bool limited)
{
    const SpriteView v = sprite_view(ppu, index, rs);
    int32_t row = sprite_row(ppu, v, line);
    if (row < 0)
        return true;
    if (ppu->setini & 2)
        row = 2 * row + (1 - (ppu->evenFrame & 1));
    const uint8_t attr = static_cast<uint8_t>(v.word1 >> 8);
    const bool hflip = (attr & 0x40) != 0;
    if (attr & 0x80)
        row = v.size - 1 - row;
    const uint32_t palette = (attr >> 1) & 7;
    const uint32_t priority = (attr >> 4) & 3;
    const uint32_t layer = palette >= 4 ? kPpuLayerObjMath : kPpuLayerObjPlain;
    const uint16_t base = static_cast<uint16_t>(((2 + 4 * priority) << 12) | (layer << 8) | (128 + 16 * palette));
    uint32_t tileBase = (ppu->obsel & 7) * 0x2000u;
    if (attr & 1)
        tileBase += (((ppu->obsel >> 3) & 3) + 1) * 0x1000u;
    const uint32_t tile = v.word1 & 0xFF;

    for (int32_t t = 0; t < v.size; t += 8) {
        const int32_t column = v.x9 + t;
        if (column <= -8 - rs->extraLeft)
            continue; // wholly left of the line: not fetched, not counted
        if (column > 255 + rs->extraRight)
            break;
        *tiles += 1;
        if (limited && *tiles > kMaxTilesPerLine) {
            ppu->timeOver = 1;
            return false;
        }
        const int32_t c = hflip ? v.size - 1 - t : t;
        // The tile row is not wrapped: a tall sprite near the bottom of the page reads past it.
        const uint32_t tileRow = ((tile >> 4) & 15) + static_cast<uint32_t>(row >> 3);
        const uint32_t tileCol = ((tile & 15) + static_cast<uint32_t>(c >> 3)) & 15;
        const uint32_t addr = (tileBase + ((tileRow * 16) | tileCol) * 16 + static_cast<uint32_t>(row & 7)) & 0x7FFF;
        uint64_t px = ppu_planes_to_pixels(ppu->vram, addr, 2);
        if (hflip)
            px = __builtin_bswap64(px);
        if (column >= -kPpuLineOrigin && column + 8 <= kPpuLineEntries - kPpuLineOrigin) {
            // The entry index first: objLine + column alone would point before the array for a
            // sprite hanging off the left edge.
            put8_opaque(rs->objLine + (column + kPpuLineOrigin), base, px);
            continue;
        }
        for (int32_t p = 0; px != 0; ++p, px >>= 8) {
            const int32_t idx = column + p + kPpuLineOrigin;
            const uint32_t value = static_cast<uint32_t>(px & 0xFF);
            if (value && idx >= 0 && idx < kPpuLineEntries)
                rs->objLine[idx] = static_cast<uint16_t>(base + value);
        }
    }
    return true;
}

} // namespace

void ppu_sprites_history_step(Ppu *ppu, int32_t line)
{
    if (ppu->historyLine >= 0 && line >= ppu->historyLine) {
        ppu->historyLine = static_cast<int16_t>(line);
        return;
    }
    const PpuRenderState *rs = ppu_render_state();
    ppu->historyLine = static_cast<int16_t>(line);
    for (uint32_t i = 0; i < 128; ++i) {
        const SpriteView v = sprite_view(ppu, i, rs);
        const uint32_t key = v.y | (static_cast<uint32_t>(v.word1) << 8) | (static_cast<uint32_t>(v.sizeBit) << 24);
        const uint8_t seenBit = static_cast<uint8_t>(1u << (i & 7));
        if ((ppu->historySeen[i >> 3] & seenBit) && ppu->historyKey[i] == key) {
            const int32_t d = v.x9 - ppu->historyX[i];
            const int32_t ad = d < 0 ? -d : d;
            if (ad >= 1 && ad <= 31)
                ppu->holdCount[i] = 4;
            else if (ppu->holdCount[i] != 0)
                ppu->holdCount[i] -= 1;
        } else {
            ppu->holdCount[i] = 0;
            ppu->historySeen[i >> 3] |= seenBit;
        }
        ppu->historyX[i] = static_cast<int16_t>(v.x9);
        ppu->historyKey[i] = key;
    }
}

void ppu_sprites_stage(Ppu *ppu, int32_t line)
{
    PpuRenderState *rs = ppu_render_state();
    const bool limited = (ppu->renderFlags & kPpuRenderNoSpriteLimits) == 0;
    const uint32_t first = first_sprite(ppu);

    uint8_t list[128];
    uint32_t count = 0;
    for (uint32_t k = 0; k < 128; ++k) {
        const uint32_t i = (first + k) & 127;
        const SpriteView v = sprite_view(ppu, i, rs);
        if (sprite_row(ppu, v, line) < 0)
            continue;
        if (v.x9 + v.size <= -static_cast<int32_t>(rs->extraLeft))
            continue;
        if (limited && count == kMaxSpritesPerLine) {
            ppu->rangeOver = 1;
            break;
        }
        list[count++] = static_cast<uint8_t>(i);
    }

    // Drawn back to front in walk order, so that sprites found earlier overwrite later ones.
    uint32_t tiles = 0;
    for (uint32_t j = count; j-- > 0;) {
        if (!draw_sprite(ppu, rs, list[j], line, &tiles, limited))
            break;
    }
    rs->lineHasObjects = tiles > 0 ? 1 : 0;
}

void PpuDrawSprites(Ppu *ppu, int32_t line, int32_t screen, int32_t copy)
{
    PpuRenderState *rs = ppu_render_state();
    PpuWindows w;
    if (ppu->screenWindowed[screen & 1] & 0x10) {
        PpuWindows_CalcWithExtra(&w, ppu, 4, line, rs->extraLeft, rs->extraRight);
    } else {
        PpuWindows_Clear(&w, ppu, 4, line);
    }
    uint16_t *dst = (screen & 1) ? rs->subLine : rs->mainLine;
    for (int32_t s = 0; s < w.spanCount; ++s) {
        if ((w.spanBits >> s) & 1)
            continue;
        const int32_t a = w.edges[s] + kPpuLineOrigin;
        const int32_t b = w.edges[s + 1] + kPpuLineOrigin;
        if (copy) {
            std::memcpy(dst + a, rs->objLine + a, static_cast<size_t>(b - a) * sizeof(uint16_t));
        } else {
            for (int32_t i = a; i < b; ++i)
                dst[i] = dst[i] > rs->objLine[i] ? dst[i] : rs->objLine[i];
        }
    }
}

void ppu_rb_residue_get(const Ppu *ppu, PpuRbResidue *out)
{
    if (!ppu || !out)
        return;
    out->oamAddress = ppu->oamAddress;
    out->oamInHigh = ppu->oamInHigh ? 1 : 0;
    out->oamSecondWrite = ppu->oamSecondWrite ? 1 : 0;
    out->oamLatch = ppu->oamLatch;
    out->historyLine = ppu->historyLine;
    std::memcpy(out->historyX, ppu->historyX, sizeof(out->historyX));
    std::memcpy(out->historyKey, ppu->historyKey, sizeof(out->historyKey));
    std::memcpy(out->historySeen, ppu->historySeen, sizeof(out->historySeen));
    std::memcpy(out->holdCount, ppu->holdCount, sizeof(out->holdCount));
}

void ppu_rb_residue_set(Ppu *ppu, const PpuRbResidue *in)
{
    if (!ppu || !in)
        return;
    ppu->oamAddress = in->oamAddress;
    ppu->oamInHigh = in->oamInHigh ? 1 : 0;
    ppu->oamSecondWrite = in->oamSecondWrite ? 1 : 0;
    ppu->oamLatch = in->oamLatch;
    ppu->historyLine = in->historyLine;
    std::memcpy(ppu->historyX, in->historyX, sizeof(ppu->historyX));
    std::memcpy(ppu->historyKey, in->historyKey, sizeof(ppu->historyKey));
    std::memcpy(ppu->historySeen, in->historySeen, sizeof(ppu->historySeen));
    std::memcpy(ppu->holdCount, in->holdCount, sizeof(ppu->holdCount));
}
