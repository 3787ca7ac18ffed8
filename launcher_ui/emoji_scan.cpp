// Emoji sequence scanner: a tolerant UTF-8 decoder, the element rules and the joiner chaining.
#include "launcher_ui/emoji_scan.h"

#include <cstdint>

namespace {

constexpr uint32_t kPresentationSelector = 0xFE0F;
constexpr uint32_t kKeycapMark = 0x20E3;
constexpr uint32_t kJoiner = 0x200D;
constexpr uint32_t kCancelTag = 0xE007F;
constexpr uint32_t kReplacement = 0xFFFD;

struct Range {
    uint32_t first, last;
};

// Code points drawn as emoji by themselves.
constexpr Range kEmojiPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Code points drawn as emoji only when the presentation selector follows them.
constexpr Range kTextPresentation[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

template <size_t N>
bool in_set(const Range (&set)[N], uint32_t c)
{
    for (const Range &r : set)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

bool is_skin_tone(uint32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool is_regional_indicator(uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool is_tag(uint32_t c) { return c >= 0xE0020 && c <= 0xE007E; }
bool is_keycap_base(uint32_t c) { return c == '#' || c == '*' || (c >= '0' && c <= '9'); }

bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed lead-and-continuations sequence at p (n bytes left), 0 when it is not one.
size_t utf8_sequence_length(const uint8_t *p, size_t n)
{
    size_t want = p[0] < 0x80 ? 1 : (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3 : (p[0] & 0xF8) == 0xF0 ? 4 : 0;
    if (want == 0 || want > n)
        return 0;
    for (size_t i = 1; i < want; i++)
        if (!continuation(p[i]))
            return 0;
    return want;
}

// The code point at p with n >= 1 bytes left; *used gets its byte count. Anything malformed reads as
// U+FFFD of one byte. Overlong forms and surrogates are taken as they come.
uint32_t decode(const uint8_t *p, size_t n, size_t *used)
{
    size_t k = utf8_sequence_length(p, n);
    *used = k ? k : 1;
    switch (k) {
    case 1:
        return p[0];
    case 2:
        return ((uint32_t)(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3:
        return ((uint32_t)(p[0] & 0x0F) << 12) | ((uint32_t)(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    case 4:
        return ((uint32_t)(p[0] & 0x07) << 18) | ((uint32_t)(p[1] & 0x3F) << 12) | ((uint32_t)(p[2] & 0x3F) << 6) |
               (p[3] & 0x3F);
    default:
        return kReplacement;
    }
}

// A reader over [p, end) that decodes one code point at a time.
struct Cursor {
    const uint8_t *p;
    const uint8_t *end;

    bool at_end() const { return p >= end; }
    // The next code point without moving (0 at the end, which no rule below looks for).
    uint32_t peek(size_t *used) const
    {
        if (at_end()) {
            *used = 0;
            return 0;
        }
        return decode(p, (size_t)(end - p), used);
    }
    // Moves past the next code point when it is c.
    bool take(uint32_t c)
    {
        size_t used;
        if (at_end() || peek(&used) != c)
            return false;
        p += used;
        return true;
    }
    bool take_skin_tone()
    {
        size_t used;
        uint32_t c = peek(&used);
        if (at_end() || !is_skin_tone(c))
            return false;
        p += used;
        return true;
    }
};

// A run of tag characters closed by the cancel tag; taken only when it is closed.
void take_tag_run(Cursor &c)
{
    size_t used;
    if (c.at_end() || !is_tag(c.peek(&used)))
        return;
    Cursor run = c;
    while (!run.at_end() && is_tag(run.peek(&used)))
        run.p += used;
    if (run.take(kCancelTag))
        c = run;
}

// Byte length of the emoji element that begins at p, 0 when none does.
size_t element_at(const uint8_t *p, const uint8_t *end)
{
    Cursor c{p, end};
    size_t used;
    uint32_t d = c.peek(&used);
    c.p += used;
    if (is_keycap_base(d)) {
        c.take(kPresentationSelector);
        return c.take(kKeycapMark) ? (size_t)(c.p - p) : 0;
    }
    if (is_regional_indicator(d)) {
        size_t next_used;
        if (!c.at_end() && is_regional_indicator(c.peek(&next_used)))
            c.p += next_used;
        return (size_t)(c.p - p);
    }
    if (in_set(kEmojiPresentation, d)) {
        c.take(kPresentationSelector);
        if (!is_skin_tone(d))
            c.take_skin_tone();
        take_tag_run(c);
        return (size_t)(c.p - p);
    }
    if (in_set(kTextPresentation, d)) {
        if (!c.take(kPresentationSelector))
            return 0;
        c.take_skin_tone();
        return (size_t)(c.p - p);
    }
    return 0;
}

}  // namespace

int tirvo_emoji_scan(const char *text, size_t len, size_t from, size_t *start, size_t *length)
{
    if (!text || !start || !length)
        return 0;
    const uint8_t *base = (const uint8_t *)text;
    const uint8_t *end = base + len;
    for (size_t p = from; p < len;) {
        size_t n = element_at(base + p, end);
        if (n == 0) {
            size_t step = utf8_sequence_length(base + p, len - p);
            p += step ? step : 1;
            continue;
        }
        size_t e = p + n;
        while (e < len) {
            size_t used;
            if (decode(base + e, len - e, &used) != kJoiner)
                break;
            size_t m = e + used < len ? element_at(base + e + used, end) : 0;
            if (m == 0)
                break;
            e += used + m;
        }
        *start = p;
        *length = e - p;
        return 1;
    }
    return 0;
}
