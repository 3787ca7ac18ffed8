// The emoji sequence scanner: one table of texts with where the first sequence lies (or that none does),
// and random mutations of emoji text that must never report a sequence past the end of the text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "launcher_ui/emoji_scan.h"

namespace {

// Encodes each code point as UTF-8 by its range: one byte below 0x80, two below 0x800, three below
// 0x10000, otherwise four. Example: 0x1F600 gives F0, then 0x80|0x1F = 9F, then 0x80|0x18 = 98,
// then 0x80|0x00 = 80, which is the four bytes of kSmile in the glyph tests.
std::string u8(std::initializer_list<uint32_t> code_points)
{
    std::string s;
    for (uint32_t c : code_points) {
        if (c < 0x80) {
            s += (char)c;
        } else if (c < 0x800) {
            s += (char)(0xC0 | (c >> 6));
            s += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += (char)(0xE0 | (c >> 12));
            s += (char)(0x80 | ((c >> 6) & 0x3F));
            s += (char)(0x80 | (c & 0x3F));
        } else {
            s += (char)(0xF0 | (c >> 18));
            s += (char)(0x80 | ((c >> 12) & 0x3F));
            s += (char)(0x80 | ((c >> 6) & 0x3F));
            s += (char)(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// One row of the table: a label printed with any failure, the text, the byte offset the scan
// starts from, whether a sequence is expected, and its byte offset and byte length, which are only
// checked when one is expected and found.
struct ScanCase {
    const char *what;
    std::string text;
    size_t from;
    bool found;
    size_t start, length;
};

// Variation selector 16, zero width joiner and the combining enclosing keycap, each three bytes in
// UTF-8; the expected lengths below add them to their base, e.g. '#', selector, keycap is 1 + 3 +
// 3 = 7.
const uint32_t FE0F = 0xFE0F, ZWJ = 0x200D, KEYCAP = 0x20E3;
// Regional indicator letters J, P and U, four bytes each: a pair is one 8-byte flag, and a third
// indicator after a pair is scanned alone from offset 8 with length 4.
const uint32_t RI_J = 0x1F1EF, RI_P = 0x1F1F5, RI_U = 0x1F1FA;

}  // namespace

TEST(EmojiScan, FindsEachKindOfSequence)
{
    // Offsets and lengths count bytes, not code points: the tag flag is seven four-byte code
    // points, so 28, and the ZWJ family is three four-byte people plus two three-byte joiners, 12
    // + 6 = 18.
    const std::vector<ScanCase> cases = {
        {"heart alone is text", u8({0x2764}), 0, false, 0, 0},
        {"heart with selector", u8({0x2764, FE0F}), 0, true, 0, 6},
        {"copyright with selector", u8({0xA9, FE0F}), 0, true, 0, 5},
        {"copyright alone", u8({0xA9}), 0, false, 0, 0},
        {"keycap", u8({'#', KEYCAP}), 0, true, 0, 4},
        {"keycap with selector", u8({'#', FE0F, KEYCAP}), 0, true, 0, 7},
        {"number sign then a letter", u8({'#', 'a'}), 0, false, 0, 0},
        {"number sign at the end", u8({'x', '#'}), 0, false, 0, 0},
        {"digit keycap after text", u8({'a', '1', KEYCAP}), 0, true, 1, 4},
        {"flag pair", u8({RI_J, RI_P}), 0, true, 0, 8},
        {"three indicators: the pair first", u8({RI_J, RI_P, RI_U}), 0, true, 0, 8},
        {"three indicators: then the lone one", u8({RI_J, RI_P, RI_U}), 8, true, 8, 4},
        {"thumbs up with skin tone", u8({0x1F44D, 0x1F3FD}), 0, true, 0, 8},
        {"thumbs up, selector, skin tone", u8({0x1F44D, FE0F, 0x1F3FD}), 0, true, 0, 11},
        {"two skin tones are two elements", u8({0x1F3FB, 0x1F3FC}), 0, true, 0, 4},
        {"tag flag", u8({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F}), 0, true, 0, 28},
        {"tag run without cancel tag", u8({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067}), 0, true, 0, 4},
        {"family", u8({0x1F468, ZWJ, 0x1F469, ZWJ, 0x1F467}), 0, true, 0, 18},
        {"heart on fire", u8({0x2764, FE0F, ZWJ, 0x1F525}), 0, true, 0, 13},
        {"trailing joiner left out", u8({0x1F468, ZWJ}), 0, true, 0, 4},
        {"joiner to text left out", u8({0x1F468, ZWJ, 'a'}), 0, true, 0, 4},
        {"emoji between words", u8({'a', 'b', ' ', 0x1F600, ' ', 'c'}), 0, true, 3, 4},
        {"from inside the emoji", u8({'a', 'b', ' ', 0x1F600, ' ', 'c'}), 4, false, 0, 0},
        {"pointing finger without selector: the tone alone", u8({0x261D, 0x1F3FB}), 0, true, 3, 4},
        {"pointing finger with selector and tone", u8({0x261D, FE0F, 0x1F3FB}), 0, true, 0, 10},
        {"truncated four-byte tail", std::string("a\xF0\x9F\x98", 4), 0, false, 0, 0},
        {"stray continuation bytes then an emoji", std::string("\x80\xBF") + u8({0x1F600}), 0, true, 2, 4},
        {"empty text", "", 0, false, 0, 0},
        {"from past the end", u8({0x1F600}), 9, false, 0, 0},
    };
    for (const ScanCase &c : cases) {
        // 77 lies outside every expected value, so a miss that still writes start is caught by the
        // check below.
        size_t start = 77, length = 77;
        int found = tirvo_emoji_scan(c.text.data(), c.text.size(), c.from, &start, &length);
        EXPECT_EQ(found, c.found ? 1 : 0) << c.what;
        // When found differs from the expectation the check above has already failed, so the
        // offsets are only compared when both agree on a hit.
        if (c.found && found) {
            EXPECT_EQ(start, c.start) << c.what;
            EXPECT_EQ(length, c.length) << c.what;
        } else if (!found) {
            EXPECT_EQ(start, 77u) << c.what << ": untouched";
        }
    }
    size_t start = 0, length = 0;
    std::string smile = u8({0x1F600});
    // A null text or a null output pointer makes the scan return 0.
    EXPECT_EQ(tirvo_emoji_scan(nullptr, 4, 0, &start, &length), 0);
    EXPECT_EQ(tirvo_emoji_scan(smile.data(), smile.size(), 0, nullptr, &length), 0);
    EXPECT_EQ(tirvo_emoji_scan(smile.data(), smile.size(), 0, &start, nullptr), 0);
}

// Each mutated text is copied into a buffer of exactly its length, so the sanitizer build catches any read
// past the end; every sequence reported must lie inside the text, and scanning on from its end terminates.
TEST(EmojiScan, RandomMutationsStayInsideTheText)
{
    // The seeds hold every kind of sequence the table covers, joiner chains, keycaps, a tag run,
    // regional indicators, skin tones and selectors, so random edits break each of them.
    const std::vector<std::string> seeds = {
        u8({0x1F468, ZWJ, 0x1F469, ZWJ, 0x1F467}),
        u8({0x2764, FE0F, ZWJ, 0x1F525, ' ', '#', FE0F, KEYCAP}),
        u8({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F}),
        u8({RI_J, RI_P, RI_U, 0x1F44D, FE0F, 0x1F3FD, 'x', 0xA9, FE0F}),
    };
    // A fixed seed repeats the same 20000 rounds on every run, so the round number printed by a
    // failure can be replayed.
    std::mt19937 rng(20261215);
    for (int round = 0; round < 20000; round++) {
        std::string text = seeds[rng() % seeds.size()];
        // One to four edits; the loop stops once the text is empty, since rng() % text.size()
        // would then divide by zero.
        int edits = 1 + (int)(rng() % 4);
        for (int e = 0; e < edits && !text.empty(); e++) {
            size_t at = rng() % text.size();
            // The four edits: overwrite a byte with any value, erase one to three bytes, cut the
            // text at a point (often inside a multi-byte character), or insert a stray
            // continuation byte in 0x80..0xFF.
            switch (rng() % 4) {
            case 0: text[at] = (char)(rng() & 0xFF); break;
            case 1: text.erase(at, 1 + rng() % 3); break;
            case 2: text.resize(at); break;
            default: text.insert(at, 1, (char)(0x80 | (rng() & 0x7F))); break;
            }
        }
        std::vector<char> exact(text.begin(), text.end());
        // An empty vector may hand back a null data pointer, which the scan rejects; the empty
        // literal gives a real pointer so an emptied text is still scanned with length zero.
        const char *data = exact.empty() ? "" : exact.data();
        size_t from = 0, start = 0, length = 0, steps = 0;
        // Walks every sequence in turn, resuming at the end of the last one. Because each length
        // must be above zero, from strictly grows, and the cap of 1000 steps fails the test rather
        // than looping.
        while (tirvo_emoji_scan(data, exact.size(), from, &start, &length)) {
            ASSERT_GE(start, from);
            ASSERT_GT(length, 0u);
            ASSERT_LE(start + length, exact.size()) << "round " << round;
            from = start + length;
            ASSERT_LT(++steps, 1000u);
        }
    }
}
