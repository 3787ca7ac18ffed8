// Widescreen margins of the whole-line renderer: the setters' clamps and validation, and what each
// layer policy shows in the margin columns. Every expectation about a margin column is stated as "shows
// native column n", checked against a render of the same scene without margins (the oracle), so the
// tests do not depend on the renderer's own tables. Scenes are built through the PPU's register ports.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/ppu_widescreen.h"
#include "platform/platform_switches.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace {

constexpr int32_t kRowPixels = 800;
constexpr uint32_t kUnwritten = 0xDEADBEEFu;
constexpr uint16_t kChr = 0x1000; // character base of every BG

uint32_t expand(uint32_t v)
{
    return (v << 3) | (v >> 2);
}

uint32_t rgb(uint16_t c)
{
    return (expand(c & 31) << 16) | (expand((c >> 5) & 31) << 8) | expand((c >> 10) & 31);
}

// A distinct colour per CGRAM index.
uint16_t index_colour(uint32_t i)
{
    return static_cast<uint16_t>((i & 31) | (3u << 5) | ((i >> 5) << 10));
}

class PpuWidescreenTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ppu = ppu_init();
        ASSERT_NE(ppu, nullptr);
        ppu_reset(ppu);
        frame.assign(static_cast<size_t>(kRowPixels) * 224, kUnwritten);
        PpuBeginDrawing(ppu, frame.data(), kRowPixels * 4, kPpuRenderWholeLine);
        PpuBindFrameBufferSize(ppu, frame.data(), frame.size() * 4);
        w(0x2100, 0x0F);
        w(0x210B, 0x11);
        w(0x210C, 0x11);
        w(0x2107, 0x00); // BG1 map 0x0000
        w(0x2108, 0x04); // BG2 map 0x0400
        w(0x2109, 0x08); // BG3 map 0x0800
        w(0x210A, 0x0C); // BG4 map 0x0C00
        for (uint32_t i = 0; i < 256; ++i)
            set_colour(i, index_colour(i));
        w(0x2105, 0x01); // mode 1
        w(0x212C, 0x01); // BG1 on the main screen
        // Character c (4bpp at kChr + 16c, also read as 2bpp characters) has pixel value x + 1 in
        // column x; the tilemaps give tile column t character 0 and palette t & 7, so native columns
        // are told apart over 64 columns.
        for (uint32_t c = 0; c < 1; ++c)
            tile4(kChr, [](int x, int) { return static_cast<uint32_t>(x + 1); });
        for (uint16_t map = 0; map < 4; ++map) {
            std::vector<uint16_t> words(0x400);
            for (uint32_t i = 0; i < 0x400; ++i)
                words[i] = static_cast<uint16_t>(((i & 7) << 10));
            vram(static_cast<uint16_t>(map * 0x400), words);
        }
    }
    void TearDown() override
    {
        PpuBindFrameBufferSize(ppu, nullptr, 0);
        ppu_free(ppu);
    }

    void w(uint16_t reg, uint8_t value) { ppu_write(ppu, static_cast<uint16_t>(reg & 0xFF), value); }
    void set_colour(uint32_t index, uint16_t colour)
    {
        w(0x2121, static_cast<uint8_t>(index));
        w(0x2122, colour & 0xFF);
        w(0x2122, colour >> 8);
    }
    void vram(uint16_t address, const std::vector<uint16_t> &words)
    {
        w(0x2115, 0x80);
        w(0x2116, address & 0xFF);
        w(0x2117, address >> 8);
        for (uint16_t v : words) {
            w(0x2118, v & 0xFF);
            w(0x2119, v >> 8);
        }
    }
    void tile4(uint16_t address, const std::function<uint32_t(int, int)> &f)
    {
        std::vector<uint16_t> words(16, 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                for (uint32_t p = 0; p < 4; ++p)
                    if ((f(x, y) >> p) & 1)
                        words[(p / 2) * 8 + y] |= static_cast<uint16_t>(1u << ((7 - x) + 8 * (p & 1)));
        vram(address, words);
    }
    void scroll(int32_t layer, uint16_t h)
    {
        w(static_cast<uint16_t>(0x210D + 2 * layer), h & 0xFF);
        w(static_cast<uint16_t>(0x210D + 2 * layer), static_cast<uint8_t>(h >> 8));
    }

    // Renders lines 0..last and returns line `line`'s row: index x + budget is line column x.
    std::vector<uint32_t> render_line(int32_t line, int32_t last = 224)
    {
        std::fill(frame.begin(), frame.end(), kUnwritten);
        for (int32_t l = 0; l <= last; ++l)
            ppu_runLine(ppu, l);
        const size_t width = 256 + 2 * static_cast<size_t>(ppu_render_state()->budget);
        const uint32_t *row = frame.data() + static_cast<size_t>(line - 1) * kRowPixels;
        return std::vector<uint32_t>(row, row + width);
    }
    // The native row of the scene as it stands, without margins (policies are cleared by this).
    std::vector<uint32_t> native_line(int32_t line)
    {
        PpuSetExtraSpace(ppu, 0);
        return render_line(line);
    }

    Ppu *ppu = nullptr;
    std::vector<uint32_t> frame;
};

// One margin expectation: line column x shows native column `native`, or the backdrop (kNothing), or
// black because the column is not in use (kBlack), or is left as it was (kNotWritten).
constexpr int32_t kNothing = -1000, kBlack = -2000, kNotWritten = -3000;
struct Column {
    int32_t x, native;
};

void expect_columns(const std::vector<uint32_t> &row, int32_t budget, const std::vector<uint32_t> &native,
                    uint32_t backdrop, const std::vector<Column> &columns)
{
    for (const Column &c : columns) {
        SCOPED_TRACE("line column " + std::to_string(c.x));
        const uint32_t got = row[static_cast<size_t>(c.x + budget)];
        if (c.native == kNothing)
            EXPECT_EQ(got, backdrop);
        else if (c.native == kBlack)
            EXPECT_EQ(got, 0u);
        else if (c.native == kNotWritten)
            EXPECT_EQ(got, kUnwritten);
        else
            EXPECT_EQ(got, native[static_cast<size_t>(c.native)]) << "expected native column " << c.native;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Setters

TEST_F(PpuWidescreenTest, ExtraSpaceClampsAndClearsOnlyThePolicyBlock)
{
    const PpuRenderState *rs = ppu_render_state();
    PpuSetWidescreenLayerMask(ppu, 0xF3);
    PpuSetWidescreenBg3Widen(ppu, 9);
    PpuSetExtraSpace(ppu, 300);
    EXPECT_EQ(rs->extraLeft, 272);
    EXPECT_EQ(rs->extraRight, 272);
    EXPECT_EQ(rs->budget, 272);
    PpuSetExtraSideSpace(ppu, -5, 400, 20);
    EXPECT_EQ(rs->extraLeft, 0);
    EXPECT_EQ(rs->extraRight, 272);
    EXPECT_EQ(rs->bottom, 16);

    PpuSetWidescreenLayerMirror(ppu, 1);
    PpuSetWidescreenLayerRepeatBand(ppu, 1, 10, 20);
    PpuSetWidescreenLayerMarginGap(ppu, 2, 3, 4);
    PpuSetWidescreenLayerViewportInset(ppu, 3, 5, 6);
    PpuSetWidescreenWindowExpansion(ppu, 0xFF, 0xFF);
    EXPECT_EQ(rs->windowExpandLayers, 0x3F);
    EXPECT_EQ(rs->windowExpandWindows, 3);
    PpuSetExtraSpaceCentered(ppu, 40);
    EXPECT_EQ(rs->budget, 40);
    EXPECT_EQ(rs->extraLeft, 0);
    EXPECT_EQ(rs->extraRight, 0);
    EXPECT_EQ(rs->layerMirror, 0);
    EXPECT_EQ(rs->repeatY1[1], 0);
    EXPECT_EQ(rs->gapLeft[2], 0);
    EXPECT_EQ(rs->insetRight[3], 0);
    EXPECT_EQ(rs->windowExpandLayers, 0);
    // Left alone by the extra-space calls.
    EXPECT_EQ(rs->layerWiden, 0x03);
    EXPECT_EQ(rs->bg3WidenLine, 9);
    EXPECT_EQ(rs->bottom, 16);

    ppu_reset(ppu);
    EXPECT_EQ(rs->budget, 0);
    EXPECT_EQ(rs->layerWiden, 0);
}

TEST_F(PpuWidescreenTest, BandsAreStoredValidOrCleared)
{
    const PpuRenderState *rs = ppu_render_state();
    PpuSetWidescreenLayerAnchorBand(ppu, 1, 10, 20, 40, 200);
    EXPECT_EQ(rs->anchorLeftEnd[0][1], 40);
    EXPECT_EQ(rs->anchorRightBegin[0][1], 200);
    PpuSetWidescreenLayerAnchorBand(ppu, 1, 10, 20, 0, 200); // leftEnd 0
    EXPECT_EQ(rs->anchorY0[0][1] | rs->anchorY1[0][1] | rs->anchorLeftEnd[0][1] | rs->anchorRightBegin[0][1], 0);
    PpuSetWidescreenLayerAnchorBandSlot(ppu, 1, 2, 30, 20, 10, 100); // y0 >= y1
    EXPECT_EQ(rs->anchorLeftEnd[1][2], 0);
    PpuSetWidescreenLayerAnchorBandSlot(ppu, 2, 0, 1, 2, 3, 4); // no slot 2: nothing happens
    PpuSetWidescreenLayerClampBand(ppu, 4, 1, 2);                // no layer 4

    PpuSetWidescreenLayerWorldMirrorBandSlot(ppu, 1, 3, 5, 9, 100, 300);
    EXPECT_EQ(rs->worldRight[1][3], 300);
    PpuSetWidescreenLayerWorldMirrorBandSlot(ppu, 1, 3, 5, 9, 300, 300); // left >= right
    EXPECT_EQ(rs->worldY1[1][3] | rs->worldRight[1][3], 0);

    struct ElasticCase {
        const char *what;
        std::vector<std::array<int16_t, 4>> segs;
        uint8_t y0, y1;
        bool stored;
    };
    const ElasticCase cases[] = {
        {"one segment", {{0, 128, -64, 128}}, 1, 9, true},
        {"two in order", {{0, 100, -30, 100}, {100, 256, 100, 300}}, 1, 9, true},
        {"no segment", {}, 1, 9, false},
        {"y0 >= y1", {{0, 128, -64, 128}}, 9, 9, false},
        {"empty source", {{10, 10, 0, 10}}, 1, 9, false},
        {"empty destination", {{0, 10, 5, 5}}, 1, 9, false},
        {"source beyond 256", {{0, 257, 0, 300}}, 1, 9, false},
        {"negative source", {{-1, 10, 0, 10}}, 1, 9, false},
        {"overlapping destinations", {{0, 100, 0, 100}, {100, 200, 99, 200}}, 1, 9, false},
        {"nine segments", std::vector<std::array<int16_t, 4>>(9, {0, 1, 0, 1}), 1, 9, false},
    };
    for (const ElasticCase &c : cases) {
        SCOPED_TRACE(c.what);
        PpuSetWidescreenLayerElasticBandSlot(ppu, 5, 0, 1, 9, nullptr, 0);
        std::vector<int16_t> flat;
        for (const auto &s : c.segs)
            flat.insert(flat.end(), s.begin(), s.end());
        const auto *segs = reinterpret_cast<const int16_t(*)[4]>(flat.data());
        PpuSetWidescreenLayerElasticBandSlot(ppu, 5, 0, c.y0, c.y1, c.segs.empty() ? nullptr : segs,
                                             static_cast<uint8_t>(c.segs.size()));
        const PpuElasticBand &band = rs->elastic[5][0];
        EXPECT_EQ(band.count, c.stored ? c.segs.size() : 0u);
        EXPECT_EQ(band.y1, c.stored ? c.y1 : 0);
        if (c.stored) {
            EXPECT_EQ(band.segs[c.segs.size() - 1][3], c.segs.back()[3]);
        }
    }
}

TEST_F(PpuWidescreenTest, ElasticSplitBuildsItsSegmentsFromTheColumnsInUse)
{
    const PpuRenderState *rs = ppu_render_state();
    PpuSetExtraSpace(ppu, 32);
    ASSERT_TRUE(PpuSetWidescreenLayerElasticSplitBandSlot(ppu, 2, 1, 1, 225, 0, 64, 192, 256));
    const PpuElasticBand &band = rs->elastic[2][1];
    ASSERT_EQ(band.count, 3);
    const int16_t expected[3][4] = {{0, 64, -32, 64}, {64, 192, 64, 192}, {192, 256, 192, 288}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(band.segs[i][k], expected[i][k]) << i << "," << k;

    // All five parts with uneven sides.
    PpuSetExtraSideSpace(ppu, 16, 8, 0);
    ASSERT_TRUE(PpuSetWidescreenLayerElasticSplitBandSlot(ppu, 0, 0, 1, 225, 20, 60, 180, 220));
    const int16_t five[5][4] = {
        {0, 20, -16, 4}, {20, 60, 4, 60}, {60, 180, 60, 180}, {180, 220, 180, 228}, {220, 256, 228, 264}};
    ASSERT_EQ(rs->elastic[0][0].count, 5);
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(rs->elastic[0][0].segs[i][k], five[i][k]) << i << "," << k;

    // Both halves empty: the identity segment. Out of order: cleared and false.
    ASSERT_TRUE(PpuSetWidescreenLayerElasticSplitBandSlot(ppu, 0, 0, 1, 225, 50, 50, 90, 90));
    EXPECT_EQ(rs->elastic[0][0].count, 1);
    EXPECT_EQ(rs->elastic[0][0].segs[0][3], 256);
    EXPECT_FALSE(PpuSetWidescreenLayerElasticSplitBandSlot(ppu, 0, 0, 1, 225, 60, 50, 90, 300));
    EXPECT_EQ(rs->elastic[0][0].count, 0);
    EXPECT_EQ(rs->elastic[0][0].y1, 0);
}

TEST_F(PpuWidescreenTest, ExtraOverrideReadsTheSwitchClampedTo272)
{
    testsupport::ScopedEnv env;
    env.set("CORVANE_WS_EXTRA", "500");
    EXPECT_EQ(PpuWsExtraOverride(), 272);
    EXPECT_EQ(PpuWsExtraOverride(), 272) << "read once";
}

// ---------------------------------------------------------------------------------------------
// Margins

TEST_F(PpuWidescreenTest, WithBudgetZeroEveryPolicyLeavesTheNativePicture)
{
    w(0x212C, 0x07);
    scroll(0, 50);
    const std::vector<uint32_t> plain = native_line(60);
    const int16_t seg[1][4] = {{0, 128, -64, 128}};
    for (int32_t layer = 0; layer < 3; ++layer) {
        PpuSetExtraSpace(ppu, 0);
        PpuSetExtraSideSpace(ppu, 40, 40, 0);
        PpuSetWidescreenLayerMirror(ppu, 1);
        PpuSetWidescreenLayerRepeat(ppu, 2);
        PpuSetWidescreenLayerStretchBand(ppu, layer, 1, 225);
        PpuSetWidescreenLayerWorldMirrorBand(ppu, 2, 1, 225, 100, 300);
        PpuSetWidescreenLayerElasticBand(ppu, layer, 1, 225, seg, 1);
        PpuSetWidescreenLayerAnchorBand(ppu, layer, 1, 225, 40, 200);
        PpuSetWidescreenLayerMarginGap(ppu, layer, 8, 8);
        EXPECT_EQ(render_line(60), plain) << "stretch and elastic on BG" << layer + 1;
    }
}

TEST_F(PpuWidescreenTest, EachPolicyShowsItsNativeColumnsInTheMargins)
{
    struct Case {
        const char *what;
        uint16_t budget;
        int32_t left, right; // columns in use
        uint16_t scroll;     // BG1 horizontal scroll
        std::function<void(Ppu *)> setup;
        std::vector<Column> columns;
    };
    const int16_t elastic[1][4] = {{0, 128, -64, 128}};
    const Case cases[] = {
        {"live tilemap wraps at 256", 16, 16, 16, 0, [](Ppu *) {},
         {{-1, 255}, {-16, 240}, {256, 0}, {271, 15}}},
        {"mirror", 8, 3, 3, 0, [](Ppu *p) { PpuSetWidescreenLayerMirror(p, 1); },
         {{-1, 1}, {-2, 2}, {-3, 3}, {-4, kNotWritten}, {256, 254}, {258, 252}, {259, kNotWritten}}},
        {"repeat", 8, 3, 3, 0, [](Ppu *p) { PpuSetWidescreenLayerRepeat(p, 1); },
         {{-1, 255}, {-2, 254}, {-3, 253}, {256, 0}}},
        {"clamp", 16, 16, 16, 0, [](Ppu *p) { PpuSetWidescreenLayerClamp(p, 1); },
         {{-1, kNothing}, {-16, kNothing}, {256, kNothing}, {0, 0}}},
        {"not in the widen mask", 16, 16, 16, 0, [](Ppu *p) { PpuSetWidescreenLayerMask(p, 2); },
         {{-1, kNothing}, {256, kNothing}}},
        {"world band", 32, 32, 32, 50,
         [](Ppu *p) { PpuSetWidescreenLayerWorldMirrorBand(p, 0, 1, 225, 100, 300); },
         {{49, 50}, {50, 50}, {249, 249}, {250, 249}, {0, 99}, {-10, 109}, {280, 219}}},
        {"elastic segment", 64, 64, 64, 0,
         [&elastic](Ppu *p) { PpuSetWidescreenLayerElasticBand(p, 0, 1, 225, elastic, 1); },
         {{-64, 0}, {-63, 1}, {-62, 1}, {-61, 2}, {127, 127}, {128, kNothing}, {255, kNothing}}},
        {"anchor band", 16, 16, 16, 0,
         [](Ppu *p) { PpuSetWidescreenLayerAnchorBand(p, 0, 1, 225, 40, 200); },
         {{-16, 0}, {23, 39}, {24, kNothing}, {39, kNothing}, {40, 40}, {199, 199}, {200, kNothing}, {215, kNothing},
          {216, 200}, {271, 255}}},
        {"stretch band", 32, 32, 32, 0,
         [](Ppu *p) { PpuSetWidescreenLayerStretchBand(p, 0, 1, 225); },
         {{-32, 0}, {-31, 0}, {-30, 1}, {0, 25}, {128, 128}, {287, 255}}},
        {"repeat band spans the whole budget", 32, 8, 8, 0,
         [](Ppu *p) { PpuSetWidescreenLayerRepeatBand(p, 0, 50, 70); },
         {{-1, 255}, {-8, 248}, {-9, kBlack}, {-32, kBlack}, {264, kBlack}}},
        {"margin gap", 16, 16, 16, 0, [](Ppu *p) { PpuSetWidescreenLayerMarginGap(p, 0, 8, 4); },
         {{-1, 247}, {-16, 232}, {0, 0}, {255, 255}, {256, 4}, {271, 19}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scroll(0, c.scroll);
        const std::vector<uint32_t> native = native_line(60);
        PpuSetExtraSpace(ppu, c.budget);
        PpuSetExtraSideSpace(ppu, c.left, c.right, 0);
        PpuSetWidescreenLayerMask(ppu, 0); // not cleared by the extra-space calls
        c.setup(ppu);
        const std::vector<uint32_t> row = render_line(60);
        expect_columns(row, c.budget, native, rgb(index_colour(0)), c.columns);
        // The native columns stay as they were, except where a band moves them.
        const std::string what = c.what;
        if (what == "mirror" || what == "repeat" || what == "clamp") {
            EXPECT_EQ(std::vector<uint32_t>(row.begin() + c.budget, row.begin() + c.budget + 256), native);
        }
    }
}

TEST_F(PpuWidescreenTest, Bg3ReachesTheMarginsOnlyFromItsWidenLine)
{
    w(0x212C, 0x04); // BG3 alone
    const std::vector<uint32_t> native = native_line(60);
    const int16_t seg[1][4] = {{0, 128, -64, 128}};
    auto setup = [&](uint8_t widenLine) {
        PpuSetExtraSpace(ppu, 32);
        PpuSetWidescreenBg3Widen(ppu, widenLine);
        PpuSetWidescreenLayerWorldMirrorBand(ppu, 2, 1, 100, 100, 300);
        PpuSetWidescreenLayerElasticBand(ppu, 2, 100, 225, seg, 1);
    };
    const uint32_t backdrop = rgb(index_colour(0));
    setup(0);
    for (int32_t line : {60, 120}) {
        const std::vector<uint32_t> row = render_line(line);
        expect_columns(row, 32, native, backdrop, {{-1, kNothing}, {-32, kNothing}, {256, kNothing}, {287, kNothing}});
    }
    setup(0);
    PpuSetWidescreenLayerMirror(ppu, 4);
    expect_columns(render_line(60), 32, native, backdrop, {{-1, 1}, {-32, 32}, {256, 254}});
    // From line 50 on, the world band shows (column 0 reflects native 99 at scroll 0 ... here 2 x 100 - 1).
    setup(50);
    expect_columns(render_line(60), 32, native, backdrop, {{0, 199}, {-1, 200}, {100, 100}});
    setup(50);
    expect_columns(render_line(30), 32, native, backdrop, {{-1, kNothing}, {256, kNothing}});
}

TEST_F(PpuWidescreenTest, LineEnhancerSeesEachScreenAndInsetsLimitTheLayers)
{
    struct Call {
        int32_t line, screen;
        void *context;
    };
    static std::vector<Call> calls;
    calls.clear();
    auto enhancer = [](Ppu *, int32_t line, int32_t screen, void *context) -> int {
        calls.push_back({line, screen, context});
        // Paints the leftmost margin column of the main screen with CGRAM colour 200.
        if (screen == 0)
            ppu_render_state()->mainLine[kPpuLineOrigin - 16] = 0xF000 | 200;
        return 123;
    };
    int token = 0;
    w(0x212C, 0x03); // BG1, BG2 main
    w(0x212D, 0x04); // BG3 sub
    w(0x2130, 0x02); // add the sub screen
    w(0x2131, 0x01); // math on BG1

    EXPECT_EQ(PpuSetWidescreenLineEnhancer(ppu, enhancer, &token), 0);
    render_line(2, 2);
    EXPECT_TRUE(calls.empty()) << "not called without margin columns";
    PpuSetExtraSpace(ppu, 16);
    render_line(2, 2);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].line, 2);
    EXPECT_EQ(calls[2].screen, 0);
    EXPECT_EQ(calls[3].screen, 1);
    EXPECT_EQ(calls[3].context, &token);

    // With the enhancer in place, BG1 (no inset) keeps to the native columns while BG2 draws its
    // whole range; an inset of 8 takes the first eight columns from BG1.
    w(0x212C, 0x01);
    w(0x2130, 0x00);
    const std::vector<uint32_t> bg1 = native_line(60);
    PpuSetExtraSpace(ppu, 16);
    std::vector<uint32_t> row = render_line(60);
    EXPECT_EQ(row[0], rgb(index_colour(200))) << "the enhancer's entry";
    EXPECT_EQ(row[1], rgb(index_colour(0))) << "BG1 stays out of the margin";
    PpuSetWidescreenLayerViewportInset(ppu, 0, 8, 0);
    row = render_line(60);
    EXPECT_EQ(row[16 + 7], rgb(index_colour(0)));
    EXPECT_EQ(row[16 + 8], bg1[8]);
    w(0x212C, 0x02);
    PpuSetWidescreenLayerViewportInset(ppu, 0, 0, 0);
    row = render_line(60);
    EXPECT_NE(row[1], rgb(index_colour(0))) << "BG2 draws into the margin";

    PpuSetWidescreenLineEnhancer(ppu, nullptr, &token);
    EXPECT_EQ(ppu_render_state()->lineEnhancerContext, nullptr);
    ppu_reset(ppu);
    PpuSetWidescreenLineEnhancer(ppu, enhancer, &token);
    ppu_reset(ppu);
    EXPECT_NE(ppu_render_state()->lineEnhancer, nullptr) << "kept across reset";
    PpuSetWidescreenLineEnhancer(ppu, nullptr, nullptr);
}

TEST_F(PpuWidescreenTest, AnchorBandsApplyToModeTwoAndTheLegacyRenderer)
{
    // Mode 2 with BG3 offsets that change nothing: the offset-per-tile drawer anchors like the plain one.
    w(0x2105, 0x02);
    const std::vector<uint32_t> native = native_line(60);
    PpuSetExtraSpace(ppu, 16);
    PpuSetWidescreenLayerAnchorBand(ppu, 0, 1, 225, 40, 200);
    const Column columns[] = {{-16, 0}, {23, 39}, {24, kNothing}, {100, 100}, {215, kNothing}, {216, 200}, {271, 255}};
    const uint32_t backdrop = rgb(index_colour(0));
    expect_columns(render_line(60), 16, native, backdrop, {std::begin(columns), std::end(columns)});

    // The legacy renderer reads the same bands.
    w(0x2105, 0x01);
    const std::vector<uint32_t> native1 = native_line(60);
    PpuSetExtraSpace(ppu, 16);
    PpuSetWidescreenLayerAnchorBand(ppu, 0, 1, 225, 40, 200);
    const std::vector<uint32_t> whole = render_line(60);
    PpuBeginDrawing(ppu, frame.data(), kRowPixels * 4, 0);
    PpuBindFrameBufferSize(ppu, frame.data(), frame.size() * 4);
    const std::vector<uint32_t> legacy = render_line(60);
    expect_columns(legacy, 16, native1, backdrop, {std::begin(columns), std::end(columns)});
    EXPECT_EQ(legacy, whole);
}

// A scene at budget 32 with each policy on its own layer and band of lines (mode 0, four layers, each
// with tiles only in its own rows of the map), written as a picture; the margins of each band are
// checked against the native render.
TEST_F(PpuWidescreenTest, SceneOfEveryPolicyAtBudget32)
{
    w(0x2105, 0x00);
    w(0x212C, 0x0F);
    // Mode 0 reads 2bpp characters: character 0 as 2bpp has values 1..3 per column pair; give each layer
    // its rows: BG1 0-5, BG2 6-11, BG3 12-17, BG4 18-27; tile entry 0x3FF (an empty character) elsewhere.
    vram(static_cast<uint16_t>(kChr + 0x3FF * 8), std::vector<uint16_t>(8, 0));
    const int32_t firstRow[4] = {0, 6, 12, 18}, endRow[4] = {6, 12, 18, 28};
    for (int32_t layer = 0; layer < 4; ++layer) {
        std::vector<uint16_t> words(0x400);
        for (uint32_t i = 0; i < 0x400; ++i) {
            const int32_t row = static_cast<int32_t>(i >> 5);
            const bool mine = row >= firstRow[layer] && row < endRow[layer];
            words[i] = mine ? static_cast<uint16_t>((i & 7) << 10) : 0x3FF;
        }
        vram(static_cast<uint16_t>(layer * 0x400), words);
    }
    scroll(2, 20);
    std::vector<std::vector<uint32_t>> native(225);
    PpuSetExtraSpace(ppu, 0);
    render_line(1);
    for (int32_t line = 1; line <= 224; ++line) {
        const uint32_t *row = frame.data() + static_cast<size_t>(line - 1) * kRowPixels;
        native[line].assign(row, row + 256);
    }
    const int16_t seg[2][4] = {{0, 128, -32, 128}, {128, 256, 128, 288}};
    PpuSetExtraSpace(ppu, 32);
    PpuSetWidescreenLayerMirror(ppu, 0x01);                            // BG1, lines 1-47
    PpuSetWidescreenLayerRepeatBand(ppu, 1, 48, 96);                    // BG2
    PpuSetWidescreenBg3Widen(ppu, 1);
    PpuSetWidescreenLayerWorldMirrorBand(ppu, 2, 96, 144, 60, 200);     // BG3, scroll 20
    PpuSetWidescreenLayerElasticBand(ppu, 3, 144, 184, seg, 2);         // BG4
    PpuSetWidescreenLayerStretchBand(ppu, 3, 184, 225);
    render_line(1);

    testsupport::TempDir dir;
    const std::string path = (dir.path() / "widescreen_policies.ppm").string();
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P6\n320 224\n255\n");
        for (int32_t y = 0; y < 224; ++y)
            for (int32_t x = 0; x < 320; ++x) {
                const uint32_t p = frame[static_cast<size_t>(y) * kRowPixels + x];
                const uint8_t rgbBytes[3] = {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                             static_cast<uint8_t>(p)};
                std::fwrite(rgbBytes, 1, 3, f);
            }
        std::fclose(f);
    }
    if (const char *keep = std::getenv("CORVANE_TEST_KEEP_PPM"); keep && keep[0])
        std::filesystem::copy_file(path, keep, std::filesystem::copy_options::overwrite_existing);

    auto at = [&](int32_t line, int32_t x) { return frame[static_cast<size_t>(line - 1) * kRowPixels + 32 + x]; };
    struct Probe {
        int32_t line, x, nativeColumn;
    };
    const Probe probes[] = {
        {10, -1, 1},     {10, -32, 32},   {10, 256, 254},  {10, 287, 223},  // mirror
        {60, -1, 255},   {60, -32, 224},  {60, 256, 0},    {60, 287, 31},   // repeat band
        {120, 40, 40},   {120, 39, 40},   {120, -1, 80},   {120, 180, 179}, // world band [40, 180) on screen
        {120, 200, 159}, {160, -32, 0},   {160, -31, 1},   {160, 127, 127}, // elastic
        {160, 128, 128}, {160, 287, 255}, {200, -32, 0},   {200, 287, 255}, // stretch
    };
    for (const Probe &p : probes) {
        SCOPED_TRACE("line " + std::to_string(p.line) + " column " + std::to_string(p.x));
        EXPECT_EQ(at(p.line, p.x), native[p.line][p.nativeColumn]);
    }
    // The mirror and repeat lines keep every native column as it was without margins.
    for (int32_t line = 1; line < 96; ++line)
        for (int32_t x = 0; x < 256; ++x)
            ASSERT_EQ(at(line, x), native[line][x]) << line << "," << x;
}
