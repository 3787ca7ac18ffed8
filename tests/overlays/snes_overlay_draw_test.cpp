// Overlay drawing: every primitive against a per-pixel oracle written here, on targets with a canary guard
// before and after (shapes straddling each edge and corner, coordinates near the 32-bit limits), the
// character lookup, the text pen, the button ring, the blitters' alpha rule, padded strides and clipping,
// the aspect fit, and the fonts' bytes against the check value of the font note.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "overlays/snes_overlay_draw.h"
#include "runtime/crc32.h"

namespace {

// Guard value written around every target; a word that no longer holds it marks a write outside
// the picture.
constexpr uint32_t kCanary = 0xDEADBEEFu;
// Every target starts filled with this, so oracles return it for each pixel a primitive must leave
// alone.
constexpr uint32_t kBack = 0xFF000000u;
// Drawing colour for the primitives, distinct from both the background and the canary, so the
// three outcomes can be told apart.
constexpr uint32_t kInk = 0xFF12AB34u;

// A packed target with guard words before and after it, so that any write outside shows.
class Canvas {
  public:
    static constexpr size_t kGuard = 64;
    // The vector holds kGuard canaries, then w * h pixels, then kGuard canaries; the size_t cast
    // keeps w * h from overflowing int32 arithmetic.
    Canvas(int32_t w, int32_t h, uint32_t fill = kBack) : w_(w), h_(h), mem_(2 * kGuard + (size_t)w * h, kCanary)
    {
        std::fill(px(), px() + (size_t)w * h, fill);
    }
    // Start of the packed picture, just past the leading guard; rows follow one another with no
    // padding.
    uint32_t *px() { return mem_.data() + kGuard; }
    int32_t w() const { return w_; }
    int32_t h() const { return h_; }
    // Row-major read with a row length of w_; callers keep x in [0, w) and y in [0, h), since
    // nothing here checks bounds.
    uint32_t at(int32_t x, int32_t y) const { return mem_[kGuard + (size_t)y * w_ + x]; }
    // Checks the k-th word from the front and the k-th from the back together, covering both
    // guards in one loop.
    bool guards_intact() const
    {
        for (size_t k = 0; k < kGuard; k++)
            if (mem_[k] != kCanary || mem_[mem_.size() - 1 - k] != kCanary)
                return false;
        return true;
    }
    // Every pixel against expected(x, y); reports the first few differences.
    void expect(const std::function<uint32_t(int32_t, int32_t)> &expected, const std::string &what) const
    {
        // The guard check comes first, so a write outside the picture is reported even when every
        // pixel inside matches.
        EXPECT_TRUE(guards_intact()) << what;
        int32_t wrong = 0;
        for (int32_t y = 0; y < h_; y++)
            for (int32_t x = 0; x < w_; x++)
                if (at(x, y) != expected(x, y) && wrong++ < 4)
                    ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex << at(x, y)
                                  << ", expected " << expected(x, y);
    }
    // Compares the guards too, so equality means the same picture with both guard zones equally
    // untouched.
    bool operator==(const Canvas &other) const { return mem_ == other.mem_; }

  private:
    int32_t w_, h_;
    std::vector<uint32_t> mem_;
};

const uint8_t *glyph_of(int32_t code)
{
    // No range check: the code must already lie within the font, or the index runs off the table.
    return FONT8X8[code - kFont8x8First];
}

// Whether (x, y) is an ink pixel of the glyph drawn at (gx, gy) at the scale.
bool glyph_ink(const uint8_t *glyph, int64_t gx, int64_t gy, int32_t scale, int32_t x, int32_t y)
{
    // x - gx is computed in 64 bits, so a glyph placed far from the target cannot overflow the
    // distance.
    int64_t dx = x - gx;
    int64_t dy = y - gy;
    // A glyph covers an 8 * scale square; anything outside it is never ink.
    if (dx < 0 || dy < 0 || dx >= 8 * scale || dy >= 8 * scale)
        return false;
    // Row dy / scale, bit dx / scale, with bit 0 as the leftmost column. At scale 2, dx 5 and dy 3
    // read bit 2 of row 1.
    return (glyph[dy / scale] >> (dx / scale)) & 1;
}

struct Rect {
    // A zero or negative w or h means an empty rectangle.
    int32_t x, y, w, h;
};

// Rectangles straddling each edge and corner of a 16 x 12 target, covering it, outside it, empty, and at
// the ends of the 32-bit range.
const Rect kRects[] = {
    {-3, 2, 6, 4},   {13, 2, 6, 4},  {4, -2, 5, 4},         {4, 10, 5, 5},       {-5, -5, 30, 30},
    {-20, 3, 5, 2},  {14, 11, 9, 9}, {0, 0, 0, 5},          {2, 2, 3, -1},       {1, 1, 1, 1},
    {INT32_MAX - 2, 0, 10, 2},       {INT32_MIN + 1, 0, 10, 2}, {-2, INT32_MAX - 1, 4, 4},
};

bool inside(const Rect &r, int32_t x, int32_t y)
{
    // The bounds are compared in 64 bits, so x + w near the int32 limits cannot wrap. For
    // {INT32_MAX - 2, 0, 10, 2}, no column of a 16-wide target reaches x, so nothing is inside.
    return x >= (int64_t)r.x && x < (int64_t)r.x + r.w && y >= (int64_t)r.y && y < (int64_t)r.y + r.h;
}

TEST(OverlayDraw, FillAndOutlineDrawOnlyInsideTheTarget)
{
    for (const Rect &r : kRects) {
        std::string what = "rect " + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) +
                           "x" + std::to_string(r.h);
        Canvas fill(16, 12);
        snes_ovl_fill_rect(fill.px(), 16, 12, r.x, r.y, r.w, r.h, kInk);
        fill.expect([&](int32_t x, int32_t y) { return inside(r, x, y) ? kInk : kBack; }, "fill " + what);

        Canvas stroke(16, 12);
        snes_ovl_stroke_rect(stroke.px(), 16, 12, r.x, r.y, r.w, r.h, kInk);
        stroke.expect(
            [&](int32_t x, int32_t y) {
                // A pixel is on the outline when it lies in the first or last column or row. With
                // w or h of 1, every inside pixel is an edge, and {1,1,1,1} is a single pixel.
                bool edge = x == r.x || x == (int64_t)r.x + r.w - 1 || y == r.y || y == (int64_t)r.y + r.h - 1;
                return inside(r, x, y) && edge ? kInk : kBack;
            },
            "outline " + what);
    }
}

TEST(OverlayDraw, DiscsAreTheClippedPixelsWithinTheRadius)
{
    struct Case {
        int32_t cx, cy, r;
    } cases[] = {{8, 6, 3}, {0, 0, 4}, {15, 11, 5}, {-3, 6, 4}, {8, 6, 0}, {8, 6, -1}, {8, 6, 40}};
    for (const Case &c : cases) {
        Canvas canvas(16, 12);
        snes_ovl_fill_disc(canvas.px(), 16, 12, c.cx, c.cy, c.r, kInk);
        canvas.expect(
            [&](int32_t x, int32_t y) {
                int64_t dx = x - c.cx, dy = y - c.cy;
                // The distance bound is inclusive. At r 3, offset (2,2) gives 8 <= 9 and is ink,
                // while (3,1) gives 10 and is not.
                return c.r >= 0 && dx * dx + dy * dy <= (int64_t)c.r * c.r ? kInk : kBack;
            },
            "disc " + std::to_string(c.cx) + "," + std::to_string(c.cy) + " r" + std::to_string(c.r));
    }
}

TEST(OverlayDraw, GlyphsStraddlingEachEdgeAreClipped)
{
    struct Case {
        int32_t x, y, code, scale;
    } cases[] = {
        {-3, 2, 'A', 1}, {12, 5, 'W', 1}, {3, -4, '@', 1}, {5, 8, 'Q', 2},
        {-10, -6, '#', 3}, {14, 10, 'M', 3}, {-7, 4, 'H', 1}, {2, 2, '0', 1},
    };
    for (const Case &c : cases) {
        Canvas canvas(16, 12);
        snes_ovl_draw_char(canvas.px(), 16, 12, c.x, c.y, c.code, kInk, c.scale);
        canvas.expect(
            [&](int32_t x, int32_t y) { return glyph_ink(glyph_of(c.code), c.x, c.y, c.scale, x, y) ? kInk : kBack; },
            std::string("char ") + (char)c.code + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    }
}

TEST(OverlayDraw, CharactersOutsideThePanelFontDrawAsTheirCapitalOrAsAQuestionMark)
{
    struct Case {
        int32_t drawn, as;
    } cases[] = {{'b', 'B'}, {'a', 'A'}, {'z', 'Z'}, {'~', '?'}, {200, '?'}, {-56, '?'},
                 {10, '?'},  {0, '?'},   {'[', '?'}, {127, '?'}, {'Z', 'Z'}, {' ', ' '}};
    for (const Case &c : cases) {
        Canvas drawn(10, 10), as(10, 10);
        snes_ovl_draw_char(drawn.px(), 10, 10, 1, 1, c.drawn, kInk, 1);
        snes_ovl_draw_char(as.px(), 10, 10, 1, 1, c.as, kInk, 1);
        // Whole canvases are compared, guards included, so the two glyphs must match pixel for
        // pixel.
        EXPECT_TRUE(drawn == as) << "code " << c.drawn;
    }
    Canvas b(10, 10), question(10, 10);
    snes_ovl_draw_char(b.px(), 10, 10, 1, 1, 'B', kInk, 1);
    snes_ovl_draw_char(question.px(), 10, 10, 1, 1, '?', kInk, 1);
    // Without this check the loop would also pass if every code drew '?', or nothing at all.
    EXPECT_FALSE(b == question);
}

TEST(OverlayDraw, TextAdvancesEightPixelsPerCharacterTimesTheScale)
{
    // From x -10 at scale 2, the first glyph straddles the left edge.
    for (int32_t x : {3, -10}) {
        Canvas text(64, 20), chars(64, 20);
        snes_ovl_draw_text(text.px(), 64, 20, x, 2, "Ab?", kInk, 2);
        snes_ovl_draw_char(chars.px(), 64, 20, x, 2, 'A', kInk, 2);
        // The pen advances 8 * scale = 16 pixels per character, and the lowercase 'b' of the text
        // is drawn as 'B'.
        snes_ovl_draw_char(chars.px(), 64, 20, x + 16, 2, 'B', kInk, 2);
        snes_ovl_draw_char(chars.px(), 64, 20, x + 32, 2, '?', kInk, 2);
        EXPECT_TRUE(text == chars) << "pen starting at " << x;
        EXPECT_TRUE(text.guards_intact());
    }
    Canvas untouched(16, 12);
    // A null string and a scale of 0 must each leave the target untouched.
    snes_ovl_draw_text(untouched.px(), 16, 12, 0, 0, nullptr, kInk, 1);
    snes_ovl_draw_text(untouched.px(), 16, 12, 0, 0, "AB", kInk, 0);
    untouched.expect([](int32_t, int32_t) { return kBack; }, "null text and scale 0");
}

TEST(OverlayDraw, ButtonIsARingAroundADarkFaceWithItsGlyph)
{
    constexpr uint32_t kFace = 0xFF171B25u;
    // Only x and y of each Rect are used: a button fully inside, one straddling the top-left
    // corner, and one reaching past the bottom-right edge.
    for (Rect at : {Rect{5, 6, 0, 0}, Rect{-9, -4, 0, 0}, Rect{14, 12, 0, 0}}) {
        Canvas canvas(30, 30);
        snes_ovl_draw_button(canvas.px(), 30, 30, at.x, at.y, 'x', kInk);
        canvas.expect(
            [&](int32_t x, int32_t y) {
                // The lowercase 'x' is drawn as the 'X' glyph at offset 5,5 and scale 1, above
                // both the face and the ring.
                if (glyph_ink(glyph_of('X'), at.x + 5, at.y + 5, 1, x, y))
                    return kInk;
                // The centre is at offset 9,9. Squared distance up to 64 is face, 65 to 81 is
                // ring, and beyond is background. For example, (6,6) gives 72, which is ring.
                int32_t dx = x - (at.x + 9), dy = y - (at.y + 9);
                int32_t d2 = dx * dx + dy * dy;
                return d2 <= 64 ? kFace : d2 <= 81 ? kInk : kBack;
            },
            "button at " + std::to_string(at.x) + "," + std::to_string(at.y));
    }
}

// ---- blitters -----------------------------------------------------------------------------------------

TEST(OverlayBlit, AlphaZeroKeepsAlphaFullStoresAndBetweenMixesEachChannel)
{
    struct Case {
        uint32_t source, destination, expected;
    } cases[] = {
        {0x80000000u, 0xFFFFFFFFu, 0xFF7F7F7Fu},  // (0*128 + 255*127) / 255 = 127
        {0x00123456u, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x00FFFFFFu, 0x00000000u, 0x00000000u},
        {0xFF123456u, 0xFFABCDEFu, 0xFF123456u},
        {0x40FF0000u, 0xFF0000FFu, 0xFF4000BFu},  // red 255*64/255, blue 255*191/255
        {0x80FFFFFFu, 0x00000000u, 0xFF808080u},  // the result is opaque whatever the destination's alpha
    };
    for (const Case &c : cases) {
        uint32_t dst = c.destination;
        // A 1 x 1 blit onto one word, with a 4-byte stride and the whole source scaled onto the
        // whole destination.
        snes_ovl_blit_panel_rect(&dst, 4, 1, 1, &c.source, 1, 1, 0, 0, 1, 1);
        EXPECT_EQ(dst, c.expected) << std::hex << c.source << " over " << c.destination;
    }
}

// A padded destination (stride wider than the picture) with every padding word a canary.
struct PaddedTarget {
    int32_t w, h, stride_words;
    std::vector<uint32_t> mem;
    // Each row holds w pixels followed by pad canary words.
    PaddedTarget(int32_t w_, int32_t h_, int32_t pad) : w(w_), h(h_), stride_words(w_ + pad)
    {
        mem.assign((size_t)stride_words * h, kCanary);
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                mem[(size_t)y * stride_words + x] = kBack;
    }
    // Stride in bytes, at four bytes per word; the blitters take it this way, so 8 pixels plus 2
    // padding words give 40.
    int32_t stride() const { return stride_words * 4; }
    void expect(const std::function<uint32_t(int32_t, int32_t)> &expected, const std::string &what) const
    {
        int32_t wrong = 0;
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < stride_words; x++) {
                // Padding columns must still hold the canary, which catches any write past a row's
                // width.
                uint32_t want = x < w ? expected(x, y) : kCanary;
                uint32_t got = mem[(size_t)y * stride_words + x];
                if (got != want && wrong++ < 4)
                    ADD_FAILURE() << what << ": " << x << "," << y << " is " << std::hex << got << ", expected "
                                  << want;
            }
    }
};

// A packed source whose every pixel is opaque and tells its own coordinates.
std::vector<uint32_t> numbered_source(int32_t w, int32_t h)
{
    std::vector<uint32_t> source((size_t)w * h);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            source[(size_t)y * w + x] = 0xFF000000u | (uint32_t)(y << 8 | x);
    return source;
}

TEST(OverlayBlit, ScaledBlitSamplesNearestAndClipsToAPaddedDestination)
{
    std::vector<uint32_t> source = numbered_source(5, 3);
    for (const Rect &r : {Rect{-3, -2, 12, 7}, Rect{14, 6, 9, 9}, Rect{0, 0, 20, 10}, Rect{2, 1, 1, 1},
                          Rect{-30, 0, 5, 5}, Rect{INT32_MAX - 3, 2, 100, 2}}) {
        PaddedTarget target(20, 10, 4);
        snes_ovl_blit_panel_rect(target.mem.data(), target.stride(), 20, 10, source.data(), 5, 3, r.x, r.y, r.w, r.h);
        target.expect(
            [&](int32_t x, int32_t y) {
                if (!inside(r, x, y))
                    return kBack;
                int64_t i = (int64_t)x - r.x, j = (int64_t)y - r.y;
                // Nearest sampling with truncation: column i * 5 / w, row j * 3 / h. For
                // {-3,-2,12,7}, pixel 0,0 has i 3 and j 2, giving source column 1, row 0.
                return source[(size_t)(j * 3 / r.h) * 5 + (size_t)(i * 5 / r.w)];
            },
            "rect " + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
                std::to_string(r.h));
    }
}

TEST(OverlayBlit, NothingIsDrawnForMissingBuffersOrEmptySizes)
{
    std::vector<uint32_t> source = numbered_source(4, 4);
    struct Case {
        const uint32_t *src;
        int32_t stride, dw, dh, sw, sh, w, h;
    } cases[] = {
        {nullptr, 40, 8, 8, 4, 4, 8, 8},      {source.data(), 0, 8, 8, 4, 4, 8, 8},
        {source.data(), 40, 0, 8, 4, 4, 8, 8}, {source.data(), 40, 8, -1, 4, 4, 8, 8},
        {source.data(), 40, 8, 8, 0, 4, 8, 8}, {source.data(), 40, 8, 8, 4, -2, 8, 8},
        {source.data(), 40, 8, 8, 4, 4, 0, 8}, {source.data(), 40, 8, 8, 4, 4, 8, -8},
    };
    for (const Case &c : cases) {
        PaddedTarget target(8, 8, 2);
        snes_ovl_blit_panel_rect(target.mem.data(), c.stride, c.dw, c.dh, c.src, c.sw, c.sh, 0, 0, c.w, c.h);
        if (c.w > 0 && c.h > 0) {
            // The fit and the upscale have no rectangle of their own: only the other rows apply to them.
            snes_ovl_blit_panel(target.mem.data(), c.stride, c.dw, c.dh, c.src, c.sw, c.sh);
            // The source stride is sw * 4 bytes, that is, a packed source.
            snes_ovl_upscale_frame(target.mem.data(), c.stride, c.dw, c.dh, c.src, c.sw * 4, c.sw, c.sh);
        }
        target.expect([](int32_t, int32_t) { return kBack; }, "empty case");
    }
    // A null destination with otherwise valid inputs.
    snes_ovl_blit_panel_rect(nullptr, 40, 8, 8, source.data(), 4, 4, 0, 0, 8, 8);  // must not crash
}

TEST(OverlayBlit, FitKeepsTheAspectAndCentres)
{
    struct Case {
        int32_t dw, dh, sw, sh;
        Rect expected;
    } cases[] = {
        {512, 448, 512, 448, {0, 0, 512, 448}},
        {1024, 448, 512, 448, {256, 0, 512, 448}},
        {200, 200, 400, 100, {0, 75, 200, 50}},
        {300, 100, 30, 40, {112, 0, 75, 100}},
    };
    for (const Case &c : cases) {
        // A solid source makes the covered region the only thing checked, not the sampling.
        std::vector<uint32_t> source((size_t)c.sw * c.sh, 0xFF00FF00u);
        PaddedTarget target(c.dw, c.dh, 3);
        snes_ovl_blit_panel(target.mem.data(), target.stride(), c.dw, c.dh, source.data(), c.sw, c.sh);
        target.expect([&](int32_t x, int32_t y) { return inside(c.expected, x, y) ? 0xFF00FF00u : kBack; },
                      std::to_string(c.sw) + "x" + std::to_string(c.sh) + " into " + std::to_string(c.dw) + "x" +
                          std::to_string(c.dh));
    }
}

TEST(OverlayBlit, UpscaleSamplesTheWholeSourceOverTheWholeDestination)
{
    // A source with padded rows of its own (stride 4 words for 3 pixels).
    std::vector<uint32_t> source = {1, 2, 3, kCanary, 4, 5, 6, kCanary};
    // Sizes that are a non-multiple of the source, an exact double, and a downscale.
    for (auto [w, h] : {std::pair{7, 5}, std::pair{6, 4}, std::pair{2, 1}}) {
        PaddedTarget target(w, h, 2);
        // A 16-byte stride is 4 words per row, so the canary in each source row's fourth word is
        // never sampled.
        snes_ovl_upscale_frame(target.mem.data(), target.stride(), w, h, source.data(), 16, 3, 2);
        // Column x * 3 / w always stays below 3. At w 7, x 6 gives 18 / 7 = 2, so the padding word
        // is never expected.
        target.expect([&](int32_t x, int32_t y) { return source[(size_t)(y * 2 / h) * 4 + (size_t)(x * 3 / w)]; },
                      "upscale to " + std::to_string(w) + "x" + std::to_string(h));
    }
}

// ---- fonts --------------------------------------------------------------------------------------------

TEST(OverlayFonts, Font8x8MatchesItsCheckValueAndFont8IsItsFirst59Glyphs)
{
    // 760 bytes are 95 glyphs of 8 row bytes each.
    static_assert(sizeof(FONT8X8) == 760);
    // CRC-32 over the whole table; any changed byte moves it off the check value.
    EXPECT_EQ(crc32_compute(FONT8X8, sizeof(FONT8X8)), 0x9FD9110Du);
    for (int32_t k = 0; k < kFont8Count; k++)
        EXPECT_EQ(std::memcmp(FONT8[k], FONT8X8[k], 8), 0) << "glyph " << k;
    // The smaller font therefore ends at 'Z', which is why lowercase and later codes fall back as
    // tested above.
    EXPECT_EQ(kFont8x8First + kFont8Count - 1, 'Z');
}

}  // namespace
