// Frame blend on real frames: the per-byte average, the history that advances with each new frame and
// stays with a frame presented again, resets and size changes, and argument checks (padded pitches).
#include "host/tirvo_frame_blend.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Frame {
    int32_t width, height, pitch;  // pitch in bytes
    std::vector<uint32_t> data;
    Frame(int32_t w, int32_t h, int32_t pad_pixels = 0, uint32_t fill = 0)
        : width(w), height(h), pitch((w + pad_pixels) * 4), data((size_t)(w + pad_pixels) * h, fill)
    {
    }
    uint32_t &at(int32_t x, int32_t y) { return data[(size_t)y * (pitch / 4) + x]; }
    uint32_t *pixels() { return data.data(); }
};

struct BlendDeleter {
    void operator()(FrameBlend *b) const { tirvo_frame_blend_destroy(b); }
};
using BlendPtr = std::unique_ptr<FrameBlend, BlendDeleter>;

TEST(FrameBlend, PerByteAverageRoundsEachByteDown)
{
    struct Case {
        uint32_t p, q, expected;
    } cases[] = {
        {0x00FF0000u, 0x00000000u, 0x007F0000u},  // red 255 with black: red 127
        {0x01010101u, 0x02020202u, 0x01010101u},  // every byte 1 with every byte 2: 1
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},  // no carry between bytes
        {0xFF00FF00u, 0x00FF00FFu, 0x7F7F7F7Fu},
        {0x80808080u, 0x7F7F7F7Fu, 0x7F7F7F7Fu},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tirvo_frame_blend_average(c.p, c.q), c.expected) << std::hex << c.p << " " << c.q;
}

TEST(FrameBlend, FirstFramePassesThenEachFrameIsAveragedWithThePreviousUnblendedOne)
{
    BlendPtr blend(tirvo_frame_blend_create());
    ASSERT_TRUE(blend);
    Frame a(4, 3, 2, 0x00FF0000u);  // padded rows: the padding is never touched
    for (size_t i = 0; i < a.data.size(); i++)
        if ((i % 6) >= 4)
            a.data[i] = 0xDEADBEEFu;
    EXPECT_EQ(tirvo_frame_blend_apply(blend.get(), a.pixels(), 4, 3, a.pitch), 0);
    EXPECT_EQ(a.at(0, 0), 0x00FF0000u);

    Frame b = a;
    for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < 4; x++)
            b.at(x, y) = 0x000000FEu;
    EXPECT_EQ(tirvo_frame_blend_apply(blend.get(), b.pixels(), 4, 3, b.pitch), 1);
    EXPECT_EQ(b.at(3, 2), 0x007F007Fu);
    EXPECT_EQ(b.data[4], 0xDEADBEEFu);

    // The history holds the second frame as it came in (0xFE blue), not as it was shown.
    Frame c = a;
    for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < 4; x++)
            c.at(x, y) = 0x00000000u;
    EXPECT_EQ(tirvo_frame_blend_apply(blend.get(), c.pixels(), 4, 3, c.pitch), 1);
    EXPECT_EQ(c.at(1, 1), 0x0000007Fu);
}

TEST(FrameBlend, HoldingVariantBlendsWithoutAdvancingTheHistory)
{
    BlendPtr blend(tirvo_frame_blend_create());
    Frame first(8, 2, 0, 0x00000000u);
    Frame second(8, 2, 0, 0x00202020u);
    tirvo_frame_blend_apply(blend.get(), first.pixels(), 8, 2, first.pitch);
    Frame shown = second;
    EXPECT_EQ(tirvo_frame_blend_apply(blend.get(), shown.pixels(), 8, 2, shown.pitch), 1);
    EXPECT_EQ(shown.at(0, 0), 0x00101010u);

    // The same guest frame presented again: the history already holds it, so it comes out unchanged.
    Frame again = second;
    EXPECT_EQ(tirvo_frame_blend_apply_holding(blend.get(), again.pixels(), 8, 2, again.pitch), 1);
    EXPECT_EQ(again.at(7, 1), 0x00202020u);
    // A holding call leaves the history alone: a later new frame still averages with `second`.
    Frame other(8, 2, 0, 0x00606060u);
    tirvo_frame_blend_apply_holding(blend.get(), other.pixels(), 8, 2, other.pitch);
    Frame next(8, 2, 0, 0x00000000u);
    EXPECT_EQ(tirvo_frame_blend_apply(blend.get(), next.pixels(), 8, 2, next.pitch), 1);
    EXPECT_EQ(next.at(0, 0), 0x00101010u);
}

TEST(FrameBlend, ResetAndSizeChangeStartANewHistory)
{
    BlendPtr blend(tirvo_frame_blend_create());
    Frame f(4, 4, 0, 0x00FFFFFFu);
    EXPECT_EQ(tirvo_frame_blend_apply(blend.get(), f.pixels(), 4, 4, f.pitch), 0);
    EXPECT_EQ(tirvo_frame_blend_apply(blend.get(), f.pixels(), 4, 4, f.pitch), 1);
    tirvo_frame_blend_reset(blend.get());
    Frame g(4, 4, 0, 0x00000000u);
    EXPECT_EQ(tirvo_frame_blend_apply_holding(blend.get(), g.pixels(), 4, 4, g.pitch), 0);
    EXPECT_EQ(tirvo_frame_blend_apply(blend.get(), g.pixels(), 4, 4, g.pitch), 0);
    EXPECT_EQ(g.at(0, 0), 0u);
    EXPECT_EQ(tirvo_frame_blend_apply(blend.get(), g.pixels(), 4, 4, g.pitch), 1);

    // A larger frame grows the history; its first frame passes unchanged, the holding variant too.
    Frame big(16, 8, 0, 0x00ABCDEFu);
    EXPECT_EQ(tirvo_frame_blend_apply_holding(blend.get(), big.pixels(), 16, 8, big.pitch), 0);
    EXPECT_EQ(tirvo_frame_blend_apply(blend.get(), big.pixels(), 16, 8, big.pitch), 0);
    EXPECT_EQ(big.at(15, 7), 0x00ABCDEFu);
    EXPECT_GE(blend->capacity, 128u);
    EXPECT_EQ(tirvo_frame_blend_apply(blend.get(), big.pixels(), 16, 8, big.pitch), 1);
}

TEST(FrameBlend, BadArgumentsReturnZeroAndChangeNothing)
{
    BlendPtr blend(tirvo_frame_blend_create());
    Frame f(4, 2, 0, 0x00112233u);
    int32_t short_pitch = 4 * 4 - 1;
    for (int round = 0; round < 3; round++) {
        EXPECT_EQ(tirvo_frame_blend_apply(blend.get(), f.pixels(), 4, 2, short_pitch), 0);
        EXPECT_EQ(tirvo_frame_blend_apply_holding(blend.get(), f.pixels(), 4, 2, short_pitch), 0);
    }
    EXPECT_EQ(blend->history, nullptr);
    EXPECT_EQ(tirvo_frame_blend_apply(nullptr, f.pixels(), 4, 2, f.pitch), 0);
    EXPECT_EQ(tirvo_frame_blend_apply(blend.get(), nullptr, 4, 2, f.pitch), 0);
    EXPECT_EQ(tirvo_frame_blend_apply(blend.get(), f.pixels(), 0, 2, f.pitch), 0);
    EXPECT_EQ(tirvo_frame_blend_apply(blend.get(), f.pixels(), 4, -1, f.pitch), 0);
    EXPECT_EQ(blend->history, nullptr);
    tirvo_frame_blend_reset(nullptr);
    tirvo_frame_blend_destroy(nullptr);
}

}  // namespace
