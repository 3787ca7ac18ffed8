// PPU sprite line: evaluates the 128 OAM sprites against one scanline with the console's
// 32-sprites and 34-tiles per-line limits, decodes their 4bpp tiles into objLine, copies the line into
// a screen under the OBJ window, and keeps the once-per-frame sprite wrap history with its rollback
// residue. Threading: emulation thread only.
#include <cstring>

#include "console/ppu.h"
#include "console/ppu_render.h"
#include "platform/platform_switches.h"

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

bool sprite_bit(const uint8_t *bits, uint32_t index)
{
    return (bits[index >> 3] >> (index & 7)) & 1;
}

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
    else if (v.x9 > 255 && rs->rightHintsOn && !sprite_bit(rs->rightHints, index))
        v.x9 -= 512; // only hinted sprites stay in the right margin
    return v;
}

bool in_shift_range(uint32_t index, uint8_t first, uint8_t count)
{
    return count != 0 && index >= first && index < static_cast<uint32_t>(first) + count;
}

// A sprite of the HUD band: Y above the band's end or in the bottom wrap area, and an index in one of
// the two shift ranges.
bool hud_sprite(const PpuRenderState *rs, const SpriteView &v, uint32_t index)
{
    if (rs->hudLines == 0 || !(v.y >= 224 || v.y < rs->hudLines))
        return false;
    return in_shift_range(index, rs->hudShift1First, rs->hudShift1Count) ||
           in_shift_range(index, rs->hudShift2First, rs->hudShift2Count);
}

// How far HUD sprites move into the margins: the columns in use, or the whole budget while the HUD
// is always visible.
int32_t hud_left_shift(const PpuRenderState *rs)
{
    return (rs->hudSplit & 0x80) ? rs->budget : rs->extraLeft;
}

int32_t hud_right_shift(const PpuRenderState *rs)
{
    return (rs->hudSplit & 0x80) ? rs->budget : rs->extraRight;
}

// Left hints: a sprite that is neither hinted nor held by the wrap history does not belong to the
// left margin.
bool unhinted_left(const Ppu *ppu, const PpuRenderState *rs, uint32_t index)
{
    return rs->leftHintsOn && !sprite_bit(rs->leftHints, index) && ppu->holdCount[index] == 0;
}

bool edge_clip_on()
{
    static int s_on = -1;
    if (s_on < 0)
        s_on = g_switches.ws_obj_edge_clip ? 1 : 0;
    return s_on == 1;
}

bool extra_objects_bound(const PpuRenderState *rs)
{
    return rs->extraObjects != nullptr && rs->extraObjectCount != 0;
}

// Where one sprite's pixels go besides objLine on this line.
struct SpriteOutputs {
    bool clip;    // drop pixels at negative columns
    bool capture; // pixels inside [capX0, capX1) go to objCaptureLine
    bool cut;     // ... and not to objLine
    bool order;   // every objLine write also stores the order key
    int32_t capX0, capX1;
    uint64_t key;
};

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
// One pixel through the clip, the capture and the order key.
void put_pixel(PpuRenderState *rs, const SpriteOutputs &out, int32_t column, uint16_t entry)
{
    if (out.clip && column < 0)
        return;
    const int32_t idx = column + kPpuLineOrigin;
    if (out.capture && column >= out.capX0 && column < out.capX1) {
        rs->objCaptureLine[idx] = entry;
        if (out.cut)
            return;
    }
    rs->objLine[idx] = entry;
    if (out.order)
        rs->objOrderLine[idx] = out.key;
}

SpriteOutputs sprite_outputs(const Ppu *ppu, const PpuRenderState *rs, uint32_t index, int32_t line,
                             uint32_t first)
{
    SpriteOutputs out = {};
    out.clip = edge_clip_on() && unhinted_left(ppu, rs, index);
    const PpuOverlayCapture &c = rs->overlayCaptures[kPpuOverlaySprites];
    out.capture = ppu_ws_overlay_active(rs, kPpuOverlaySprites, line) && c.oamCount != 0 &&
                  index >= c.oamFirst && index < static_cast<uint32_t>(c.oamFirst) + c.oamCount;
    out.cut = (c.cut & 1) != 0;
    out.capX0 = c.x0;
    out.capX1 = c.x1;
    out.order = extra_objects_bound(rs);
    out.key = static_cast<uint64_t>((index - first) & 0x7F) << 32;
    return out;
}

bool draw_sprite(Ppu *ppu, PpuRenderState *rs, uint32_t index, int32_t line, uint32_t *tiles, bool limited,
                 uint32_t first)
{
    SpriteView v = sprite_view(ppu, index, rs);
    int32_t row = sprite_row(ppu, v, line);
    if (row < 0)
        return true;
    int32_t leftLimit = rs->extraLeft, rightLimit = rs->extraRight;
    if (hud_sprite(rs, v, index)) {
        leftLimit = hud_left_shift(rs);
        rightLimit = hud_right_shift(rs);
        if (v.x9 >= 0 && v.x9 < rs->hudLeftColumn)
            v.x9 -= leftLimit;
        else if (v.x9 >= rs->hudRightColumn && v.x9 < 256)
            v.x9 += rightLimit;
    }
    const SpriteOutputs out = sprite_outputs(ppu, rs, index, line, first);
    const bool plain = !out.clip && !out.capture && !out.order;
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
        if (column <= -8 - leftLimit)
            continue; // wholly left of the line: not fetched, not counted
        if (column > 255 + rightLimit)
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
        if (plain && column >= -kPpuLineOrigin && column + 8 <= kPpuLineEntries - kPpuLineOrigin) {
            // The entry index first: objLine + column alone would point before the array for a
            // sprite hanging off the left edge.
            put8_opaque(rs->objLine + (column + kPpuLineOrigin), base, px);
            continue;
        }
        for (int32_t p = 0; px != 0; ++p, px >>= 8) {
            const int32_t idx = column + p + kPpuLineOrigin;
            const uint32_t value = static_cast<uint32_t>(px & 0xFF);
            if (value && idx >= 0 && idx < kPpuLineEntries)
                put_pixel(rs, out, column + p, static_cast<uint16_t>(base + value));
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

    const bool objects = extra_objects_bound(rs);
    if (objects) {
        std::memset(rs->objColourLine, 0, sizeof(rs->objColourLine));
        std::memset(rs->objOrderLine, 0xFF, sizeof(rs->objOrderLine));
    }

    uint8_t list[128];
    uint32_t count = 0;
    const int32_t extraLeft = rs->extraLeft;
    for (uint32_t k = 0; k < 128; ++k) {
        const uint32_t i = (first + k) & 127;
        const SpriteView v = sprite_view(ppu, i, rs);
        if (sprite_row(ppu, v, line) < 0)
            continue;
        int32_t x = v.x9;
        // A sprite wholly inside the left margin stays out of it unless hinted or held.
        if (x < 0 && -extraLeft < x + v.size && x + v.size <= 0 && unhinted_left(ppu, rs, i))
            continue;
        // A HUD sprite moved left is culled against the margin it moves into (the whole budget while
        // the HUD is always visible), as its tiles are when drawn.
        int32_t cullLeft = extraLeft;
        if (hud_sprite(rs, v, i)) {
            cullLeft = hud_left_shift(rs);
            if (x >= 0 && x < rs->hudLeftColumn)
                x -= cullLeft;
        }
        if (x + v.size <= -cullLeft)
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
        if (!draw_sprite(ppu, rs, list[j], line, &tiles, limited, first))
            break;
    }
    bool placed = false;
    if (objects)
        placed = PpuComposeExtraObjects(rs->extraObjects, rs->extraObjectCount, line - 1, -kPpuLineOrigin,
                                        kPpuLineEntries, first, rs->objLine, rs->objColourLine, rs->objOrderLine);
    rs->lineHasObjects = (placed || tiles > 0) ? 1 : 0;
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
    // HUD sprites reach over the whole budget while the HUD is always visible.
    const bool hudBand = (rs->hudSplit & 0x80) && rs->hudLines != 0 && (line > 223 || line < rs->hudLines) &&
                         (rs->hudShift1Count != 0 || rs->hudShift2Count != 0);
    if (hudBand && rs->budget != 0 && w.spanCount == 1) {
        const int32_t b = ppu_row_budget();
        w.edges[0] = static_cast<int16_t>(-b);
        w.edges[1] = static_cast<int16_t>(256 + b);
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
