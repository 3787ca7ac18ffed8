// Overlay drawing: clipped software primitives over packed 0xAARRGGBB targets, the host's scaled and
// alpha-blended blitters over padded destinations, and the 8x8 fonts. No state; any thread.
#include "overlays/snes_overlay_draw.h"

#include <algorithm>
#include <cstddef>

// font8x8 "basic", codes 32..126 in order (public domain; derived from the IBM PC 8x8 character set).
// Row bytes top to bottom; bit 0 is the leftmost pixel.
const uint8_t FONT8X8[kFont8x8Count][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 32 space
    {0x18, 0x3C, 0x3C, 0x18, 0x18, 0x00, 0x18, 0x00},  // 33 !
    {0x36, 0x36, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 34 "
    {0x36, 0x36, 0x7F, 0x36, 0x7F, 0x36, 0x36, 0x00},  // 35 #
    {0x0C, 0x3E, 0x03, 0x1E, 0x30, 0x1F, 0x0C, 0x00},  // 36 $
    {0x00, 0x63, 0x33, 0x18, 0x0C, 0x66, 0x63, 0x00},  // 37 %
    {0x1C, 0x36, 0x1C, 0x6E, 0x3B, 0x33, 0x6E, 0x00},  // 38 &
    {0x06, 0x06, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00},  // 39 '
    {0x18, 0x0C, 0x06, 0x06, 0x06, 0x0C, 0x18, 0x00},  // 40 (
    {0x06, 0x0C, 0x18, 0x18, 0x18, 0x0C, 0x06, 0x00},  // 41 )
    {0x00, 0x66, 0x3C, 0xFF, 0x3C, 0x66, 0x00, 0x00},  // 42 *
    {0x00, 0x0C, 0x0C, 0x3F, 0x0C, 0x0C, 0x00, 0x00},  // 43 +
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C, 0x06},  // 44 ,
    {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00},  // 45 -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C, 0x00},  // 46 .
    {0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x01, 0x00},  // 47 /
    {0x3E, 0x63, 0x73, 0x7B, 0x6F, 0x67, 0x3E, 0x00},  // 48 0
    {0x0C, 0x0E, 0x0C, 0x0C, 0x0C, 0x0C, 0x3F, 0x00},  // 49 1
    {0x1E, 0x33, 0x30, 0x1C, 0x06, 0x33, 0x3F, 0x00},  // 50 2
    {0x1E, 0x33, 0x30, 0x1C, 0x30, 0x33, 0x1E, 0x00},  // 51 3
    {0x38, 0x3C, 0x36, 0x33, 0x7F, 0x30, 0x78, 0x00},  // 52 4
    {0x3F, 0x03, 0x1F, 0x30, 0x30, 0x33, 0x1E, 0x00},  // 53 5
    {0x1C, 0x06, 0x03, 0x1F, 0x33, 0x33, 0x1E, 0x00},  // 54 6
    {0x3F, 0x33, 0x30, 0x18, 0x0C, 0x0C, 0x0C, 0x00},  // 55 7
    {0x1E, 0x33, 0x33, 0x1E, 0x33, 0x33, 0x1E, 0x00},  // 56 8
    {0x1E, 0x33, 0x33, 0x3E, 0x30, 0x18, 0x0E, 0x00},  // 57 9
    {0x00, 0x0C, 0x0C, 0x00, 0x00, 0x0C, 0x0C, 0x00},  // 58 :
    {0x00, 0x0C, 0x0C, 0x00, 0x00, 0x0C, 0x0C, 0x06},  // 59 ;
    {0x18, 0x0C, 0x06, 0x03, 0x06, 0x0C, 0x18, 0x00},  // 60 <
    {0x00, 0x00, 0x3F, 0x00, 0x00, 0x3F, 0x00, 0x00},  // 61 =
    {0x06, 0x0C, 0x18, 0x30, 0x18, 0x0C, 0x06, 0x00},  // 62 >
    {0x1E, 0x33, 0x30, 0x18, 0x0C, 0x00, 0x0C, 0x00},  // 63 ?
    {0x3E, 0x63, 0x7B, 0x7B, 0x7B, 0x03, 0x1E, 0x00},  // 64 @
    {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00},  // 65 A
    {0x3F, 0x66, 0x66, 0x3E, 0x66, 0x66, 0x3F, 0x00},  // 66 B
    {0x3C, 0x66, 0x03, 0x03, 0x03, 0x66, 0x3C, 0x00},  // 67 C
    {0x1F, 0x36, 0x66, 0x66, 0x66, 0x36, 0x1F, 0x00},  // 68 D
    {0x7F, 0x46, 0x16, 0x1E, 0x16, 0x46, 0x7F, 0x00},  // 69 E
    {0x7F, 0x46, 0x16, 0x1E, 0x16, 0x06, 0x0F, 0x00},  // 70 F
    {0x3C, 0x66, 0x03, 0x03, 0x73, 0x66, 0x7C, 0x00},  // 71 G
    {0x33, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x33, 0x00},  // 72 H
    {0x1E, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x1E, 0x00},  // 73 I
    {0x78, 0x30, 0x30, 0x30, 0x33, 0x33, 0x1E, 0x00},  // 74 J
    {0x67, 0x66, 0x36, 0x1E, 0x36, 0x66, 0x67, 0x00},  // 75 K
    {0x0F, 0x06, 0x06, 0x06, 0x46, 0x66, 0x7F, 0x00},  // 76 L
    {0x63, 0x77, 0x7F, 0x7F, 0x6B, 0x63, 0x63, 0x00},  // 77 M
    {0x63, 0x67, 0x6F, 0x7B, 0x73, 0x63, 0x63, 0x00},  // 78 N
    {0x1C, 0x36, 0x63, 0x63, 0x63, 0x36, 0x1C, 0x00},  // 79 O
    {0x3F, 0x66, 0x66, 0x3E, 0x06, 0x06, 0x0F, 0x00},  // 80 P
    {0x1E, 0x33, 0x33, 0x33, 0x3B, 0x1E, 0x38, 0x00},  // 81 Q
    {0x3F, 0x66, 0x66, 0x3E, 0x36, 0x66, 0x67, 0x00},  // 82 R
    {0x1E, 0x33, 0x07, 0x0E, 0x38, 0x33, 0x1E, 0x00},  // 83 S
    {0x3F, 0x2D, 0x0C, 0x0C, 0x0C, 0x0C, 0x1E, 0x00},  // 84 T
    {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x3F, 0x00},  // 85 U
    {0x33, 0x33, 0x33, 0x33, 0x33, 0x1E, 0x0C, 0x00},  // 86 V
    {0x63, 0x63, 0x63, 0x6B, 0x7F, 0x77, 0x63, 0x00},  // 87 W
    {0x63, 0x63, 0x36, 0x1C, 0x1C, 0x36, 0x63, 0x00},  // 88 X
    {0x33, 0x33, 0x33, 0x1E, 0x0C, 0x0C, 0x1E, 0x00},  // 89 Y
    {0x7F, 0x63, 0x31, 0x18, 0x4C, 0x66, 0x7F, 0x00},  // 90 Z
    {0x1E, 0x06, 0x06, 0x06, 0x06, 0x06, 0x1E, 0x00},  // 91 [
    {0x03, 0x06, 0x0C, 0x18, 0x30, 0x60, 0x40, 0x00},  // 92 backslash
    {0x1E, 0x18, 0x18, 0x18, 0x18, 0x18, 0x1E, 0x00},  // 93 ]
    {0x08, 0x1C, 0x36, 0x63, 0x00, 0x00, 0x00, 0x00},  // 94 ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},  // 95 _
    {0x0C, 0x0C, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00},  // 96 `
    {0x00, 0x00, 0x1E, 0x30, 0x3E, 0x33, 0x6E, 0x00},  // 97 a
    {0x07, 0x06, 0x06, 0x3E, 0x66, 0x66, 0x3B, 0x00},  // 98 b
    {0x00, 0x00, 0x1E, 0x33, 0x03, 0x33, 0x1E, 0x00},  // 99 c
    {0x38, 0x30, 0x30, 0x3E, 0x33, 0x33, 0x6E, 0x00},  // 100 d
    {0x00, 0x00, 0x1E, 0x33, 0x3F, 0x03, 0x1E, 0x00},  // 101 e
    {0x1C, 0x36, 0x06, 0x0F, 0x06, 0x06, 0x0F, 0x00},  // 102 f
    {0x00, 0x00, 0x6E, 0x33, 0x33, 0x3E, 0x30, 0x1F},  // 103 g
    {0x07, 0x06, 0x36, 0x6E, 0x66, 0x66, 0x67, 0x00},  // 104 h
    {0x0C, 0x00, 0x0E, 0x0C, 0x0C, 0x0C, 0x1E, 0x00},  // 105 i
    {0x30, 0x00, 0x30, 0x30, 0x30, 0x33, 0x33, 0x1E},  // 106 j
    {0x07, 0x06, 0x66, 0x36, 0x1E, 0x36, 0x67, 0x00},  // 107 k
    {0x0E, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x1E, 0x00},  // 108 l
    {0x00, 0x00, 0x33, 0x7F, 0x7F, 0x6B, 0x63, 0x00},  // 109 m
    {0x00, 0x00, 0x1F, 0x33, 0x33, 0x33, 0x33, 0x00},  // 110 n
    {0x00, 0x00, 0x1E, 0x33, 0x33, 0x33, 0x1E, 0x00},  // 111 o
    {0x00, 0x00, 0x3B, 0x66, 0x66, 0x3E, 0x06, 0x0F},  // 112 p
    {0x00, 0x00, 0x6E, 0x33, 0x33, 0x3E, 0x30, 0x78},  // 113 q
    {0x00, 0x00, 0x3B, 0x6E, 0x66, 0x06, 0x0F, 0x00},  // 114 r
    {0x00, 0x00, 0x3E, 0x03, 0x1E, 0x30, 0x1F, 0x00},  // 115 s
    {0x08, 0x0C, 0x3E, 0x0C, 0x0C, 0x2C, 0x18, 0x00},  // 116 t
    {0x00, 0x00, 0x33, 0x33, 0x33, 0x33, 0x6E, 0x00},  // 117 u
    {0x00, 0x00, 0x33, 0x33, 0x33, 0x1E, 0x0C, 0x00},  // 118 v
    {0x00, 0x00, 0x63, 0x6B, 0x7F, 0x7F, 0x36, 0x00},  // 119 w
    {0x00, 0x00, 0x63, 0x36, 0x1C, 0x36, 0x63, 0x00},  // 120 x
    {0x00, 0x00, 0x33, 0x33, 0x33, 0x3E, 0x30, 0x1F},  // 121 y
    {0x00, 0x00, 0x3F, 0x19, 0x0C, 0x26, 0x3F, 0x00},  // 122 z
    {0x38, 0x0C, 0x0C, 0x07, 0x0C, 0x0C, 0x38, 0x00},  // 123 {
    {0x18, 0x18, 0x18, 0x00, 0x18, 0x18, 0x18, 0x00},  // 124 |
    {0x07, 0x0C, 0x0C, 0x38, 0x0C, 0x0C, 0x07, 0x00},  // 125 }
    {0x6E, 0x3B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 126 ~
};

// FONT8 aliases the rows of FONT8X8 rather than copying them; font8_glyph bounds its index with
// kFont8Count, so only the first 59 rows are reached through it.
const uint8_t (*const FONT8)[8] = FONT8X8;

// 95 glyphs of 8 row bytes make 760 bytes, so a row added to or dropped from the table fails the
// build.
static_assert(sizeof(FONT8X8) == 760, "95 glyphs of 8 bytes");

// Colour of the inside of a pad-button icon.
static constexpr uint32_t kButtonFace = 0xFF171B25u;

namespace {

// A half-open span [lo, hi) cut to [0, limit). Computed in 64 bits: x + w may pass the 32-bit range.
struct Span {
    // lo never exceeds hi and both lie in [0, limit], so a loop from lo to hi runs zero times for
    // a span wholly outside the target.
    int32_t lo, hi;
};

// Example: start -5, length 10, limit 8 gives lo 0 and hi 5; start 20, length 4, limit 8 gives lo
// 8 and hi max(8, 8) = 8, an empty span.
Span clip_span(int64_t start, int64_t length, int32_t limit)
{
    int64_t lo = std::min<int64_t>(std::max<int64_t>(start, 0), limit);
    int64_t hi = std::max<int64_t>(std::min<int64_t>(start + length, limit), lo);
    return {(int32_t)lo, (int32_t)hi};
}

// Steps by stride_bytes rather than by width because host rows may be padded; the product is
// formed in ptrdiff_t so a large stride times y does not overflow 32 bits.
uint32_t *row_of(uint32_t *pixels, int32_t stride_bytes, int32_t y)
{
    return (uint32_t *)((uint8_t *)pixels + (ptrdiff_t)stride_bytes * y);
}

// Read-only twin of the row lookup above, used for the source side of snes_ovl_upscale_frame.
const uint32_t *row_of(const uint32_t *pixels, int32_t stride_bytes, int32_t y)
{
    return (const uint32_t *)((const uint8_t *)pixels + (ptrdiff_t)stride_bytes * y);
}

// The packed-target check shared by the drawing routines; negative sizes are refused here instead
// of wrapping in the size_t row arithmetic.
bool target_ok(const uint32_t *pixels, int32_t width, int32_t height)
{
    return pixels && width > 0 && height > 0;
}

// The FONT8 glyph that draws a character: lower case as upper case, anything outside the set as '?'.
const uint8_t *font8_glyph(int32_t character)
{
    // Capitals are folded in first because FONT8 stops at 'Z' (90), so lower-case letters would
    // otherwise fall outside it.
    if (character >= 'a' && character <= 'z')
        character -= 'a' - 'A';
    // The bound is kFont8Count, not kFont8x8Count: codes 91 to 126 such as '[' or '~' also become
    // '?' even though FONT8X8 holds glyphs for them, as do negative codes and bytes above 126.
    if (character < kFont8x8First || character >= kFont8x8First + kFont8Count)
        character = '?';
    return FONT8[character - kFont8x8First];
}

// Source over destination with the source's alpha a (0 < a < 255): each colour channel mixed, alpha 255.
uint32_t mix(uint32_t source, uint32_t destination, uint32_t a)
{
    // The alpha byte is forced to 255 while each colour byte is mixed with integer division.
    // Example: source channel 200, destination 100, a 128 gives (25600 + 12700) / 255 = 150. The
    // largest sum, 255 * 255, fits easily in 32 bits.
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t s = (source >> shift) & 0xFF;
        uint32_t d = (destination >> shift) & 0xFF;
        out |= ((s * a + d * (255 - a)) / 255) << shift;
    }
    return out;
}

}  // namespace

// Pixel (col, row) lives at row * width + col because the target is packed; both spans are clipped
// first, so a rectangle reaching past any edge, or with a huge x + w, fills only its visible part.
void snes_ovl_fill_rect(uint32_t *pixels, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w, int32_t h,
                        uint32_t colour)
{
    if (!target_ok(pixels, width, height) || w < 1 || h < 1)
        return;
    Span columns = clip_span(x, w, width);
    Span rows = clip_span(y, h, height);
    for (int32_t row = rows.lo; row < rows.hi; row++)
        std::fill(pixels + (size_t)row * (size_t)width + columns.lo, pixels + (size_t)row * (size_t)width + columns.hi,
                  colour);
}

// Four one-pixel fills: top, bottom, left, right. The null and size checks of the target are left
// to snes_ovl_fill_rect. With w or h of 1, two of the fills land on the same pixels, which only
// paints them twice.
void snes_ovl_stroke_rect(uint32_t *pixels, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w,
                          int32_t h, uint32_t colour)
{
    if (w < 1 || h < 1)
        return;
    // The far edge is x + w - 1, capped at INT32_MAX so the sum cannot overflow; example x 2, w 5
    // puts the right column at 6.
    int32_t right = (int32_t)std::min<int64_t>((int64_t)x + w - 1, INT32_MAX);
    int32_t bottom = (int32_t)std::min<int64_t>((int64_t)y + h - 1, INT32_MAX);
    snes_ovl_fill_rect(pixels, width, height, x, y, w, 1, colour);
    snes_ovl_fill_rect(pixels, width, height, x, bottom, w, 1, colour);
    snes_ovl_fill_rect(pixels, width, height, x, y, 1, h, colour);
    snes_ovl_fill_rect(pixels, width, height, right, y, 1, h, colour);
}

// Tests every pixel of the clipped (2r+1)-square bounding box against the circle; r 0 paints only
// the centre, and r 1 paints the centre and its four neighbours (dx*dx + dy*dy <= 1).
void snes_ovl_fill_disc(uint32_t *pixels, int32_t width, int32_t height, int32_t cx, int32_t cy, int32_t r,
                        uint32_t colour)
{
    if (!target_ok(pixels, width, height) || r < 0)
        return;
    // Squares and offsets are taken in 64 bits, so a radius near INT32_MAX or a centre far off the
    // target cannot overflow.
    int64_t r2 = (int64_t)r * r;
    Span rows = clip_span((int64_t)cy - r, 2 * (int64_t)r + 1, height);
    Span columns = clip_span((int64_t)cx - r, 2 * (int64_t)r + 1, width);
    for (int32_t py = rows.lo; py < rows.hi; py++) {
        int64_t dy = (int64_t)py - cy;
        uint32_t *row = pixels + (size_t)py * (size_t)width;
        for (int32_t px = columns.lo; px < columns.hi; px++) {
            int64_t dx = (int64_t)px - cx;
            if (dx * dx + dy * dy <= r2)
                row[px] = colour;
        }
    }
}

// Each glyph row's vertical span is clipped once and reused for all its set bits. Bit c of a row
// is column c from the left; example scale 2 at x 10 puts column 3 on pixels 16 and 17.
void snes_ovl_draw_glyph(uint32_t *pixels, int32_t width, int32_t height, int32_t x, int32_t y,
                         const uint8_t glyph[8], uint32_t colour, int32_t scale)
{
    if (!target_ok(pixels, width, height) || !glyph || scale < 1)
        return;
    for (int32_t row = 0; row < 8; row++) {
        Span rows = clip_span((int64_t)y + (int64_t)row * scale, scale, height);
        for (int32_t column = 0; column < 8; column++) {
            if (!((glyph[row] >> column) & 1))
                continue;
            Span columns = clip_span((int64_t)x + (int64_t)column * scale, scale, width);
            for (int32_t py = rows.lo; py < rows.hi; py++)
                std::fill(pixels + (size_t)py * (size_t)width + columns.lo,
                          pixels + (size_t)py * (size_t)width + columns.hi, colour);
        }
    }
}

void snes_ovl_draw_char(uint32_t *pixels, int32_t width, int32_t height, int32_t x, int32_t y, int32_t character,
                        uint32_t colour, int32_t scale)
{
    snes_ovl_draw_glyph(pixels, width, height, x, y, font8_glyph(character), colour, scale);
}

void snes_ovl_draw_text(uint32_t *pixels, int32_t width, int32_t height, int32_t x, int32_t y, const char *text,
                        uint32_t colour, int32_t scale)
{
    if (!text || scale < 1)
        return;
    // The pen moves in 64 bits, so a long text or a large scale cannot wrap it back onto the
    // target.
    int64_t pen = x;
    // Bytes are read as unsigned char so values above 127 stay positive and are drawn as '?'; the
    // target checks happen per glyph in snes_ovl_draw_glyph.
    for (const unsigned char *p = (const unsigned char *)text; *p; p++, pen += 8 * (int64_t)scale) {
        if (pen >= width)
            break;  // every later character lies further right
        // A character wholly left of the target is skipped but still advances the pen. Example
        // scale 2, x -20: the first character covers -20..-5 and is skipped, the second starts at
        // -4 and is partly drawn.
        if (pen + 8 * (int64_t)scale <= 0)
            continue;
        snes_ovl_draw_char(pixels, width, height, (int32_t)pen, y, *p, colour, scale);
    }
}

void snes_ovl_draw_button(uint32_t *pixels, int32_t width, int32_t height, int32_t x, int32_t y, int32_t character,
                          uint32_t colour)
{
    if (x > INT32_MAX - 18 || y > INT32_MAX - 18)
        return;  // the box starts past any target (and its centre would not fit in 32 bits)
    // The outer disc minus the inner one leaves exactly the ring 64 < dx*dx + dy*dy <= 81.
    snes_ovl_fill_disc(pixels, width, height, x + 9, y + 9, 9, colour);
    snes_ovl_fill_disc(pixels, width, height, x + 9, y + 9, 8, kButtonFace);
    // The 8 x 8 glyph covers x+5..x+12 and y+5..y+12, close around the ring's centre at (x+9,
    // y+9), always at scale 1.
    snes_ovl_draw_char(pixels, width, height, x + 5, y + 5, character, colour, 1);
}

// ---- host side ----------------------------------------------------------------------------------------

void snes_ovl_upscale_frame(uint32_t *dst, int32_t dst_stride, int32_t dst_width, int32_t dst_height,
                            const uint32_t *src, int32_t src_stride, int32_t src_width, int32_t src_height)
{
    // Both sides are addressed through byte strides, so either may be padded; nothing is clipped,
    // so the source must hold src_height rows of at least src_width pixels reachable through
    // src_stride.
    if (!dst || !src || dst_stride <= 0 || dst_width <= 0 || dst_height <= 0 || src_stride <= 0 || src_width <= 0 ||
        src_height <= 0)
        return;
    for (int32_t j = 0; j < dst_height; j++) {
        // The source row is j * src_height / dst_height in 64 bits; example doubling 224 rows to
        // 448, destination row 3 reads source row 1. The result stays below src_height because j <
        // dst_height.
        const uint32_t *src_row = row_of(src, src_stride, (int32_t)((int64_t)j * src_height / dst_height));
        uint32_t *dst_row = row_of(dst, dst_stride, j);
        for (int32_t i = 0; i < dst_width; i++)
            dst_row[i] = src_row[(int64_t)i * src_width / dst_width];
    }
}

void snes_ovl_blit_panel_rect(uint32_t *dst, int32_t dst_stride, int32_t dst_width, int32_t dst_height,
                              const uint32_t *src, int32_t src_width, int32_t src_height, int32_t x, int32_t y,
                              int32_t w, int32_t h)
{
    if (!dst || !src || dst_stride <= 0 || dst_width <= 0 || dst_height <= 0 || src_width <= 0 || src_height <= 0 ||
        w <= 0 || h <= 0)
        return;
    Span rows = clip_span(y, h, dst_height);
    Span columns = clip_span(x, w, dst_width);
    for (int32_t py = rows.lo; py < rows.hi; py++) {
        // j and i are measured from the rectangle's own corner, not the clipped one, so clipping
        // cuts picture away rather than shifting it; since j < h and i < w, the source indices
        // stay below src_height and src_width.
        int64_t j = (int64_t)py - y;
        // The source is packed, so its row starts at row * src_width; only the destination goes
        // through row_of and its stride.
        const uint32_t *src_row = src + (size_t)(j * src_height / h) * (size_t)src_width;
        uint32_t *dst_row = row_of(dst, dst_stride, py);
        for (int32_t px = columns.lo; px < columns.hi; px++) {
            int64_t i = (int64_t)px - x;
            // Example: w 120 over a 60-wide source, destination column x + 5 reads source column 5
            // * 60 / 120 = 2.
            uint32_t s = src_row[i * src_width / w];
            uint32_t a = s >> 24;
            if (a == 0)
                continue;
            // Fully opaque words are stored unchanged, keeping their alpha; partial alpha goes
            // through mix, which writes alpha 255.
            dst_row[px] = a == 255 ? s : mix(s, dst_row[px], a);
        }
    }
}

void snes_ovl_blit_panel(uint32_t *dst, int32_t dst_stride, int32_t dst_width, int32_t dst_height,
                         const uint32_t *src, int32_t src_width, int32_t src_height)
{
    // Pointer checks are left to snes_ovl_blit_panel_rect.
    if (dst_width < 1 || dst_height < 1 || src_width < 1 || src_height < 1)
        return;
    int64_t W = dst_width, H = dst_height, w = src_width, h = src_height;
    int64_t fit_w = 0, fit_h = 0, top = 0;
    // Compares aspect ratios by cross-multiplying (h/w < H/W) to avoid division. Example: a 1032 x
    // 42 strip on 640 x 480 takes this branch: fit 640 x 26, top (480 - 26) / 2 = 227.
    if (h * W < w * H) {
        // Wider than the destination: full width.
        fit_w = W;
        fit_h = h * W / w;
    } else {
        // Otherwise the height fills. Example: a 60 x 160 popup on 640 x 480 gives fit_w 60 * 480
        // / 160 = 180 and fit_h 480, so top 0 and left (640 - 180) / 2 = 230.
        fit_w = w * H / h;
        fit_h = h * fit_w / w;
    }
    if (fit_h > H) {
        fit_h = H;
        fit_w = w * H / h;
        top = 0;
    } else {
        top = (H - fit_h) / 2;
    }
    int64_t left = (W - fit_w) / 2;
    snes_ovl_blit_panel_rect(dst, dst_stride, dst_width, dst_height, src, src_width, src_height, (int32_t)left,
                             (int32_t)top, (int32_t)fit_w, (int32_t)fit_h);
}
