// Legacy per-pixel renderer: small scenes written straight into the Ppu record (registers, VRAM, CGRAM,
// the sprite line) and resolved column by column or drawn as rows; the window combination checked
// against the whole-line renderer's span lists; and generated scenes drawn by both renderers through
// ppu_runLine, which must agree pixel for pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/ppu.h"
#include "console/ppu_legacy.h"
#include "console/ppu_render.h"

namespace {

constexpr uint16_t kChr = 0x1000; // character base of every BG (BG12NBA = BG34NBA = 0x11)
constexpr int32_t kRows = 224;

uint32_t expand(uint32_t v)
{
    return (v << 3) | (v >> 2);
}

// The output pixel of a 15-bit BGR colour at full brightness.
uint32_t rgb(uint16_t c)
{
    return (expand(c & 31) << 16) | (expand((c >> 5) & 31) << 8) | expand((c >> 10) & 31);
}

uint16_t bgr(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint16_t>(r | (g << 5) | (b << 10));
}

// A distinct colour per CGRAM index: red = index bits 0-4, blue = bits 5-7, green 3.
uint16_t index_colour(uint32_t i)
{
    return bgr(i & 31, 3, i >> 5);
}

// An objLine entry of sprite priority p with CGRAM index `index` (palettes 0-3 below 192).
uint16_t obj_entry(uint32_t priority, uint32_t index)
{
    const uint32_t layer = index >= 192 ? 4 : 6;
    return static_cast<uint16_t>(((4 * priority + 2) << 12) | (layer << 8) | index);
}

void clear_render_extras()
{
    PpuRenderState *rs = ppu_render_state();
    rs->extraLeft = rs->extraRight = rs->budget = 0;
    rs->extraObjectCount = 0;
    std::memset(rs->objColourLine, 0, sizeof(rs->objColourLine));
    std::memset(rs->anchorY0, 0, sizeof(rs->anchorY0));
    std::memset(rs->anchorY1, 0, sizeof(rs->anchorY1));
    std::memset(rs->anchorLeftEnd, 0, sizeof(rs->anchorLeftEnd));
    std::memset(rs->anchorRightBegin, 0, sizeof(rs->anchorRightBegin));
    for (uint16_t &e : rs->objLine)
        e = kPpuBackdropEntry;
}

class PpuLegacyTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ppu = ppu_init();
        ASSERT_NE(ppu, nullptr);
        ppu_reset(ppu);
        frame.assign(256 * kRows, 0xDEADBEEFu);
        PpuBeginDrawing(ppu, frame.data(), 256 * 4, 0);
        PpuBindFrameBufferSize(ppu, frame.data(), frame.size() * 4);
        ppu->inidisp = 0x0F;
        ppu->bgTileAdr[0] = ppu->bgTileAdr[1] = 0x11;
        for (int32_t n = 0; n < 4; ++n)
            ppu->bgXsc[n] = static_cast<uint8_t>(4 * n); // maps at 0x0000, 0x0400, 0x0800, 0x0C00
        for (uint32_t i = 0; i < 256; ++i)
            ppu->cgram[i] = index_colour(i);
        clear_render_extras();
    }
    void TearDown() override
    {
        clear_render_extras();
        g_snes_ppu_dbg_layer_mask = 0xFF;
        PpuBindFrameBufferSize(ppu, nullptr, 0);
        ppu_free(ppu);
    }

    // A character of `bpp` bits whose pixel (x, y) is f(x, y), as character number t of the BG base.
    void tile(uint32_t t, uint32_t bpp, const std::function<uint32_t(int, int)> &f)
    {
        const uint32_t address = kChr + t * bpp * 4;
        for (uint32_t k = 0; k < bpp * 4; ++k)
            ppu->vram[(address + k) & 0x7FFF] = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint32_t v = f(x, y);
                for (uint32_t p = 0; p < bpp; ++p)
                    if ((v >> p) & 1)
                        ppu->vram[(address + (p / 2) * 8 + y) & 0x7FFF] |=
                            static_cast<uint16_t>(1u << ((7 - x) + 8 * (p & 1)));
            }
    }
    void solid_tile(uint32_t t, uint32_t bpp, uint32_t value)
    {
        tile(t, bpp, [value](int, int) { return value; });
    }
    void fill_map(int32_t layer, uint16_t entry)
    {
        const uint32_t base = static_cast<uint32_t>(ppu->bgXsc[layer] & 0xFC) << 8;
        for (uint32_t k = 0; k < 0x400; ++k)
            ppu->vram[base + k] = entry;
    }
    void set_obj(int32_t x, uint16_t entry) { ppu_render_state()->objLine[x + kPpuLineOrigin] = entry; }
    // Layer code and colour (as 15-bit BGR) of column x.
    int32_t resolve(int32_t x, int32_t line, int32_t screen, uint16_t *colour = nullptr)
    {
        uint8_t r = 0xEE, g = 0xEE, b = 0xEE;
        const int32_t layer = ppu_resolve_pixel(ppu, x, line, screen, &r, &g, &b);
        if (colour)
            *colour = bgr(r, g, b);
        return layer;
    }
    uint32_t px(int32_t x, int32_t line) const { return frame[static_cast<size_t>(line - 1) * 256 + x]; }

    Ppu *ppu = nullptr;
    std::vector<uint32_t> frame;
};

// ---------------------------------------------------------------------------------------------
// Row output: forced blank, backdrop, brightness, colour math

TEST_F(PpuLegacyTest, ForcedBlankWritesZeroAndBrightnessScalesTheExpandedComponent)
{
    solid_tile(1, 4, 3);
    fill_map(0, 0x0001);
    ppu->bgmode = 1;
    ppu->screenEnabled[0] = 0x11;
    set_obj(10, obj_entry(3, 0xC1));
    ppu->cgram[0] = bgr(31, 0, 7);

    ppu->inidisp = 0x8F;
    ppu_draw_whole_line_legacy(ppu, 5);
    for (int32_t x = 0; x < 256; ++x)
        ASSERT_EQ(px(x, 5), 0u) << x;

    // Nothing enabled on the main screen: every column is CGRAM[0], the backdrop.
    ppu->screenEnabled[0] = 0;
    uint16_t colour = 0;
    EXPECT_EQ(resolve(10, 5, 0, &colour), kPpuLegacyBackdrop);
    EXPECT_EQ(colour, ppu->cgram[0]);
    // Brightness 7: 31 expands to 255 and becomes 255 x 7 / 15 = 119; 7 expands to 57 -> 26.
    ppu->inidisp = 0x07;
    ppu_draw_whole_line_legacy(ppu, 5);
    EXPECT_EQ(px(0, 5), (119u << 16) | 26u);
    EXPECT_EQ(px(255, 5), (119u << 16) | 26u);
    ppu->inidisp = 0x00;
    ppu_draw_whole_line_legacy(ppu, 5);
    EXPECT_EQ(px(17, 5), 0u);
    // Lines outside 1..224 write nothing.
    frame.assign(frame.size(), 0x12345678u);
    ppu_draw_whole_line_legacy(ppu, 0);
    ppu_draw_whole_line_legacy(ppu, 225);
    EXPECT_EQ(frame.front(), 0x12345678u);
    EXPECT_EQ(frame.back(), 0x12345678u);
}

TEST_F(PpuLegacyTest, ColourMathCases)
{
    // Main screen: the backdrop (CGRAM[0], math bit 5); sub screen: BG1 with colour 1 of palette 0, or
    // nothing (its backdrop). Only red varies; each case lists main red, sub red (-1: no sub pixel),
    // fixed red, CGWSEL, CGADSUB and the red that results.
    solid_tile(1, 4, 1);
    fill_map(0, 0x0001);
    ppu->bgmode = 1;
    struct Case {
        const char *what;
        uint32_t main, sub;
        int32_t subOn;
        uint32_t fixed;
        uint8_t cgwsel, cgadsub;
        uint32_t red;
    } cases[] = {
        {"20 + 20 halved", 20, 20, 1, 0, 0x02, 0x60, 20},
        {"5 - 9 clamps to 0", 5, 9, 1, 0, 0x02, 0xA0, 0},
        {"20 + 20 saturates", 20, 20, 1, 0, 0x02, 0x20, 31},
        {"sub backdrop: fixed colour, not halved", 10, 0, 0, 6, 0x02, 0x60, 16},
        {"fixed colour halved when the sub screen is off", 10, 0, 0, 6, 0x00, 0x60, 8},
        {"math bit clear: plain", 10, 20, 1, 6, 0x02, 0x40, 10},
        {"math never (CGWSEL 0x30)", 10, 20, 1, 6, 0x32, 0x20, 10},
        {"clip always, then add", 10, 20, 1, 6, 0xC2, 0x20, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ppu->cgram[0] = static_cast<uint16_t>(c.main);
        ppu->cgram[1] = static_cast<uint16_t>(c.sub);
        ppu->screenEnabled[1] = c.subOn ? 0x01 : 0x00;
        ppu->fixedColor = static_cast<uint16_t>(c.fixed);
        ppu->cgwsel = c.cgwsel;
        ppu->cgadsub = c.cgadsub;
        ppu_draw_whole_line_legacy(ppu, 3);
        EXPECT_EQ(px(40, 3), expand(c.red) << 16);
    }
}

TEST_F(PpuLegacyTest, ObjOfPalettesZeroToThreeNeverTakesColourMath)
{
    ppu->screenEnabled[0] = 0x10;
    ppu->fixedColor = bgr(0, 9, 0);
    ppu->cgadsub = 0x10;            // OBJ add
    set_obj(4, obj_entry(2, 0x85)); // palette 0
    set_obj(5, obj_entry(2, 0xC5)); // palette 4
    EXPECT_EQ(resolve(4, 1, 0), 6);
    EXPECT_EQ(resolve(5, 1, 0), 4);
    ppu_draw_whole_line_legacy(ppu, 1);
    EXPECT_EQ(px(4, 1), rgb(ppu->cgram[0x85]));
    EXPECT_EQ(px(5, 1), rgb(static_cast<uint16_t>(ppu->cgram[0xC5] + bgr(0, 9, 0))));
}

TEST_F(PpuLegacyTest, ColourWindowClipsAndGatesMathPerColumn)
{
    // Colour window = window 1 [100, 199]. CGWSEL 0x50: clip outside, math inside.
    ppu->cgram[0] = bgr(4, 0, 0);
    ppu->fixedColor = bgr(3, 0, 0);
    ppu->cgadsub = 0x20;
    ppu->windowsel[2] = 0x20;
    ppu->window[0] = 100;
    ppu->window[1] = 199;
    ppu->cgwsel = 0x50;
    ppu_draw_whole_line_legacy(ppu, 2);
    EXPECT_EQ(px(99, 2), 0u);
    EXPECT_EQ(px(100, 2), expand(7) << 16);
    EXPECT_EQ(px(199, 2), expand(7) << 16);
    EXPECT_EQ(px(200, 2), 0u);
    // 0xA0: clip inside, math outside.
    ppu->cgwsel = 0xA0;
    ppu_draw_whole_line_legacy(ppu, 2);
    EXPECT_EQ(px(0, 2), expand(7) << 16);
    EXPECT_EQ(px(150, 2), 0u);
}

// ---------------------------------------------------------------------------------------------
// Priorities

TEST_F(PpuLegacyTest, Mode1Bg3PriorityBit)
{
    solid_tile(1, 4, 1); // 4bpp character 1: words 16-31 of the base
    solid_tile(4, 2, 2); // 2bpp character 4: words 32-39
    fill_map(0, 0x0001); // BG1 priority 0
    fill_map(1, 0x0001); // BG2 priority 0
    fill_map(2, 0x2004); // BG3 priority 1
    set_obj(30, obj_entry(3, 0xC1));
    ppu->bgmode = 0x09;
    ppu->screenEnabled[0] = 0x14; // BG3 and OBJ
    EXPECT_EQ(resolve(30, 1, 0), 2) << "BG3 priority 1 in front of OBJ priority 3";
    ppu->bgmode = 0x01;
    EXPECT_EQ(resolve(30, 1, 0), 4);
    struct Case {
        uint8_t tm;
        int32_t layer;
    } cases[] = {{0x07, 0}, {0x06, 1}, {0x04, 2}};
    for (const Case &c : cases) {
        ppu->screenEnabled[0] = c.tm;
        EXPECT_EQ(resolve(31, 1, 0), c.layer) << "TM " << int(c.tm);
    }
    // Priority-1 tiles of BG1 stay behind OBJ priority 3 and in front of priority 2.
    fill_map(0, 0x2001);
    ppu->screenEnabled[0] = 0x11;
    EXPECT_EQ(resolve(30, 1, 0), 4);
    set_obj(30, obj_entry(2, 0xC1));
    EXPECT_EQ(resolve(30, 1, 0), 0);
}

TEST_F(PpuLegacyTest, WindowedAndDisabledLayersArePassed)
{
    solid_tile(1, 4, 1);
    solid_tile(2, 4, 2);
    fill_map(0, 0x2001);
    fill_map(1, 0x0002);
    ppu->bgmode = 1;
    ppu->screenEnabled[0] = 0x03;
    ppu->screenWindowed[0] = 0x01;
    ppu->windowsel[0] = 0x02; // BG1: window 1
    ppu->window[0] = 10;
    ppu->window[1] = 20;
    EXPECT_EQ(resolve(9, 1, 0), 0);
    EXPECT_EQ(resolve(10, 1, 0), 1);
    EXPECT_EQ(resolve(20, 1, 0), 1);
    EXPECT_EQ(resolve(21, 1, 0), 0);
    // The sub screen has its own enables and window flags.
    ppu->screenEnabled[1] = 0x01;
    EXPECT_EQ(resolve(15, 1, 1), 0);
    g_snes_ppu_dbg_layer_mask = 0xFE;
    EXPECT_EQ(resolve(9, 1, 0), 1);
}

// ---------------------------------------------------------------------------------------------
// Background fetch details

TEST_F(PpuLegacyTest, DirectColourOfEightBitPixels)
{
    solid_tile(1, 8, 0xFF);
    fill_map(0, static_cast<uint16_t>(0x1C01)); // palette 7
    ppu->bgmode = 3;
    ppu->screenEnabled[0] = 0x01;
    ppu->cgwsel = 0x01;
    uint16_t colour = 0;
    EXPECT_EQ(resolve(0, 1, 0, &colour), 0);
    EXPECT_EQ(colour, bgr(30, 30, 28));
    ppu->cgwsel = 0x00;
    resolve(0, 1, 0, &colour);
    EXPECT_EQ(colour, ppu->cgram[0xFF]);
}

TEST_F(PpuLegacyTest, MosaicBlocksStartAtTheFrameStartLine)
{
    // BG1 4bpp, pixel value = column + 1 and row r of map row m has palette m & 7, so a pixel names
    // its source column (within the tile) and tile row.
    tile(1, 4, [](int x, int) { return x + 1; });
    for (uint32_t m = 0; m < 32; ++m)
        for (uint32_t c = 0; c < 32; ++c)
            ppu->vram[m * 32 + c] = static_cast<uint16_t>(0x0001 | ((m & 7) << 10));
    ppu->bgmode = 1;
    ppu->screenEnabled[0] = 0x01;
    ppu->mosaic = 0x31; // BG1, blocks of 4
    ppu->mosaicStartLine = 1;
    uint16_t colour = 0;
    resolve(6, 8, 0, &colour);
    EXPECT_EQ(colour, ppu->cgram[16 * 0 + 4 + 1]) << "column 6 shows column 4; line 8 shows line 5";
    resolve(6, 9, 0, &colour);
    EXPECT_EQ(colour, ppu->cgram[16 * 1 + 4 + 1]) << "line 9 starts a block (tile row 1)";
}

TEST_F(PpuLegacyTest, OffsetPerTileNeverMovesTheFirstColumn)
{
    // Mode 2, BG1 shows its tile column number as palette; every BG3 offset entry applies to BG1 with
    // a horizontal offset of 64 (eight tiles).
    solid_tile(1, 4, 1);
    for (uint32_t c = 0; c < 32; ++c)
        for (uint32_t r = 0; r < 32; ++r)
            ppu->vram[r * 32 + c] = static_cast<uint16_t>(0x0001 | ((c & 7) << 10));
    fill_map(2, 0x2000 | 64);
    ppu->bgmode = 2;
    ppu->screenEnabled[0] = 0x01;
    EXPECT_EQ(ppu_read_offset(ppu, 0, 0), 0x2000 | 64);
    uint16_t colour = 0;
    for (int32_t x : {0, 7}) {
        resolve(x, 1, 0, &colour);
        EXPECT_EQ(colour, ppu->cgram[1]) << "column " << x << " keeps tile column 0";
    }
    // Column 8 is tile column 1, moved by the entry of offset column 0: 8 + 64 -> tile column 9.
    resolve(8, 1, 0, &colour);
    EXPECT_EQ(colour, ppu->cgram[16 * (9 & 7) + 1]);
    // An entry without BG1's bit leaves the layer alone.
    fill_map(2, 0x4000 | 64);
    resolve(8, 1, 0, &colour);
    EXPECT_EQ(colour, ppu->cgram[16 * 1 + 1]);
}

TEST_F(PpuLegacyTest, HiresShowsTheMainScreensOddHalfPixel)
{
    // Mode 5 BG1: tiles are 16 source columns wide; value = source column (within its 8) + 1.
    tile(1, 4, [](int x, int) { return x + 1; });
    tile(2, 4, [](int x, int) { return x + 9; });
    fill_map(0, 0x0001);
    ppu->bgmode = 5;
    ppu->screenEnabled[0] = ppu->screenEnabled[1] = 0x01;
    uint16_t colour = 0;
    resolve(0, 1, 0, &colour);
    EXPECT_EQ(colour, ppu->cgram[2]) << "main: source column 1";
    resolve(0, 1, 1, &colour);
    EXPECT_EQ(colour, ppu->cgram[1]) << "sub: source column 0";
    resolve(5, 1, 0, &colour);
    EXPECT_EQ(colour, ppu->cgram[12]) << "main column 5: source 11, second half of the wide tile";
}

// ---------------------------------------------------------------------------------------------
// Mode 7

class PpuLegacyMode7Test : public PpuLegacyTest {
  protected:
    // Map: every cell tile 1; tile 0's pixels 0x22, tile 1's 0x33 (0x85 with `extPixel`). Identity
    // matrix, origin 0.
    void plane(uint8_t tile1Pixel)
    {
        for (uint32_t i = 0; i < 0x4000; ++i)
            ppu->vram[i] = 0x0001;
        for (uint32_t i = 0; i < 64; ++i) {
            ppu->vram[i] = static_cast<uint16_t>(0x2200 | (ppu->vram[i] & 0xFF));
            ppu->vram[64 + i] = static_cast<uint16_t>((tile1Pixel << 8) | (ppu->vram[64 + i] & 0xFF));
        }
        ppu->bgmode = 7;
        ppu->m7matrix[0] = ppu->m7matrix[3] = 0x0100;
    }
};

TEST_F(PpuLegacyMode7Test, LineSetUpAndTheAreaOutsideThePlane)
{
    plane(0x33);
    ppu->screenEnabled[0] = 0x01;
    ppu_draw_whole_line_legacy(ppu, 10);
    EXPECT_EQ(ppu->m7OriginX, 0);
    EXPECT_EQ(ppu->m7OriginY, 10 * 256);
    EXPECT_EQ(px(3, 10), rgb(ppu->cgram[0x33]));
    ppu->m7sel = 0x02; // vertical flip: line 10 reads plane row 245
    ppu_draw_whole_line_legacy(ppu, 10);
    EXPECT_EQ(ppu->m7OriginY, 245 * 256);

    // M7HOFS = -256: every column of the line lies left of the plane.
    ppu->m7sel = 0;
    ppu->m7matrix[6] = 0x1F00;
    ppu_draw_whole_line_legacy(ppu, 10);
    EXPECT_EQ(px(3, 10), rgb(ppu->cgram[0x33])) << "M7SEL bit 7 clear: the plane repeats";
    ppu->m7sel = 0x80;
    ppu_draw_whole_line_legacy(ppu, 10);
    EXPECT_EQ(px(3, 10), rgb(ppu->cgram[0])) << "0x80: BG1 is passed";
    ppu->screenEnabled[0] = 0x11;
    set_obj(3, obj_entry(0, 0xC7));
    ppu_draw_whole_line_legacy(ppu, 10);
    EXPECT_EQ(px(3, 10), rgb(ppu->cgram[0xC7])) << "0x80: the next entry shows";
    ppu->m7sel = 0xC0;
    ppu_draw_whole_line_legacy(ppu, 10);
    EXPECT_EQ(px(3, 10), rgb(ppu->cgram[0x22])) << "0xC0: tile 0";
}

TEST_F(PpuLegacyMode7Test, ExtbgPixelPriorityAgainstSprites)
{
    plane(0x85); // bit 7 set: priority 1, colour 5
    ppu->setini = 0x40;
    ppu->screenEnabled[0] = 0x12; // BG2 and OBJ
    ppu_draw_whole_line_legacy(ppu, 1);
    set_obj(1, obj_entry(1, 0xC1));
    set_obj(2, obj_entry(2, 0xC2));
    uint16_t colour = 0;
    EXPECT_EQ(resolve(0, 1, 0, &colour), 1);
    EXPECT_EQ(colour, ppu->cgram[5]);
    EXPECT_EQ(resolve(1, 1, 0), 1) << "in front of OBJ priority 1";
    EXPECT_EQ(resolve(2, 1, 0), 4) << "behind OBJ priority 2";
    // Bit 7 clear: priority 0, behind OBJ priority 0.
    plane(0x05);
    set_obj(1, obj_entry(0, 0xC1));
    EXPECT_EQ(resolve(1, 1, 0), 4);
    EXPECT_EQ(resolve(0, 1, 0), 1);
    // BG1 of the same plane reads the whole byte and sits between OBJ 1 and OBJ 0.
    ppu->screenEnabled[0] = 0x11;
    EXPECT_EQ(resolve(1, 1, 0), 0);
}

// ---------------------------------------------------------------------------------------------
// Widescreen fields: anchor bands and extra objects

TEST_F(PpuLegacyTest, AnchorBandRemapsTheFiveRanges)
{
    // BG1 palette = map column & 7, pixel value = column in tile + 1: the colour names the column.
    tile(1, 4, [](int x, int) { return x + 1; });
    for (uint32_t c = 0; c < 32; ++c)
        for (uint32_t r = 0; r < 32; ++r)
            ppu->vram[r * 32 + c] = static_cast<uint16_t>(0x0001 | ((c & 7) << 10));
    ppu->bgmode = 1;
    ppu->screenEnabled[0] = 0x01;
    PpuRenderState *rs = ppu_render_state();
    rs->budget = rs->extraLeft = rs->extraRight = 16;
    rs->anchorY0[1][0] = 5;
    rs->anchorY1[1][0] = 9;
    rs->anchorLeftEnd[1][0] = 40;
    rs->anchorRightBegin[1][0] = 200;
    // Colour of native column c: palette (c >> 3) & 7, value (c & 7) + 1.
    auto column_colour = [this](int32_t c) { return ppu->cgram[16 * (((c & 0x3FF) >> 3) & 7) + (c & 7) + 1]; };
    // Column c of BG1 shows at line column x (kGap: the entry is passed and the backdrop shows).
    constexpr int32_t kGap = -1000;
    auto expect_shows = [&](int32_t x, int32_t line, int32_t c) {
        uint16_t colour = 0;
        const int32_t layer = resolve(x, line, 0, &colour);
        if (c == kGap) {
            EXPECT_EQ(layer, kPpuLegacyBackdrop) << "x " << x;
            return;
        }
        EXPECT_EQ(layer, 0) << "x " << x;
        EXPECT_EQ(colour, column_colour(c)) << "x " << x << " should show column " << c;
    };
    struct Case {
        int32_t x, column;
    } cases[] = {{-16, 0},   {23, 39},    {24, kGap},  {39, kGap}, {40, 40},
                 {199, 199}, {200, kGap}, {215, kGap}, {216, 200}, {271, 255}};
    for (const Case &c : cases)
        expect_shows(c.x, 6, c.column);
    // Outside the band's lines, with the layer windowed, or with an invalid band, nothing moves.
    expect_shows(24, 9, 24);
    expect_shows(-16, 9, -16);
    ppu->screenWindowed[0] = 0x01;
    expect_shows(24, 6, 24);
    ppu->screenWindowed[0] = 0;
    rs->anchorLeftEnd[1][0] = 200;
    expect_shows(24, 6, 24);

    // The row spans -16..271 at pixels 0..287.
    rs->anchorLeftEnd[1][0] = 40;
    std::vector<uint32_t> wide(288 * kRows, 0x44444444u);
    PpuBeginDrawing(ppu, wide.data(), 288 * 4, 0);
    PpuBindFrameBufferSize(ppu, wide.data(), wide.size() * 4);
    ppu_draw_whole_line_legacy(ppu, 6);
    const size_t row = 5 * 288;
    EXPECT_EQ(wide[row + 0], rgb(column_colour(0)));     // x = -16: native column 0
    EXPECT_EQ(wide[row + 16 + 24], rgb(ppu->cgram[0]));  // x = 24: a gap
    EXPECT_EQ(wide[row + 287], rgb(column_colour(255))); // x = 271: native column 255
    EXPECT_EQ(wide[row - 1], 0x44444444u);
}

TEST_F(PpuLegacyTest, ExtraObjectColourComesFromTheColourLine)
{
    PpuRenderState *rs = ppu_render_state();
    ppu->screenEnabled[0] = 0x10;
    set_obj(7, 0x24C0); // an extra object's entry: priority 0, math half, placeholder index 0xC0
    set_obj(8, 0x2680); // the same for palettes 0-3 (index 0x80)
    rs->objColourLine[7 + kPpuLineOrigin] = 0x8000 | 0x1234;
    rs->objColourLine[8 + kPpuLineOrigin] = 0x8000 | 0x0321;
    uint16_t colour = 0;
    EXPECT_EQ(resolve(7, 1, 0, &colour), 4);
    EXPECT_EQ(colour, ppu->cgram[0xC0]) << "no extra objects bound: the CGRAM colour";
    rs->extraObjectCount = 1;
    EXPECT_EQ(resolve(7, 1, 0, &colour), 4);
    EXPECT_EQ(colour, 0x1234);
    EXPECT_EQ(resolve(8, 1, 0, &colour), 6);
    EXPECT_EQ(colour, 0x0321);
    rs->objColourLine[7 + kPpuLineOrigin] = 0x1234; // bit 15 clear
    resolve(7, 1, 0, &colour);
    EXPECT_EQ(colour, ppu->cgram[0xC0]);
}

// ---------------------------------------------------------------------------------------------
// The window combination against the whole-line renderer's span lists

bool span_bit(const PpuWindows &w, int32_t x)
{
    for (int32_t s = 0; s < w.spanCount; ++s)
        if (w.edges[s] <= x && x < w.edges[s + 1])
            return (w.spanBits >> s) & 1;
    ADD_FAILURE() << "column " << x << " in no span";
    return false;
}

TEST_F(PpuLegacyTest, WindowContainsAgreesWithTheSpanListsOverRandomSettings)
{
    std::mt19937 rng(4242);
    for (int round = 0; round < 3000; ++round) {
        for (int k = 0; k < 3; ++k)
            ppu->windowsel[k] = static_cast<uint8_t>(rng());
        for (int k = 0; k < 4; ++k)
            ppu->window[k] = static_cast<uint8_t>(rng() % 4 == 0 ? (rng() % 2 ? 0 : 255) : rng());
        ppu->wbgobjlog[0] = static_cast<uint8_t>(rng());
        ppu->wbgobjlog[1] = static_cast<uint8_t>(rng());
        for (int32_t layer = 0; layer < 6; ++layer) {
            PpuWindows win;
            PpuWindows_CalcWithExtra(&win, ppu, layer, 1, 0, 0);
            for (int32_t x = 0; x < 256; ++x)
                ASSERT_EQ(ppu_window_contains(ppu, layer, x), span_bit(win, x) ? 1 : 0)
                    << "round " << round << " layer " << layer << " x " << x;
        }
    }
    // Columns outside the native 256 are never covered; an inverted window covers them.
    ppu->windowsel[0] = 0x02;
    ppu->window[0] = 0;
    ppu->window[1] = 255;
    EXPECT_EQ(ppu_window_contains(ppu, 0, -1), 0);
    EXPECT_EQ(ppu_window_contains(ppu, 0, 256), 0);
    ppu->windowsel[0] = 0x03;
    EXPECT_EQ(ppu_window_contains(ppu, 0, -1), 1);
    EXPECT_EQ(ppu_window_contains(ppu, 6, 10), 0);
}

// ---------------------------------------------------------------------------------------------
// ppu_runLine: routing and the frame buffer bounds

TEST_F(PpuLegacyTest, RunLineRoutesToTheLegacyRendererWithinTheBoundBuffer)
{
    // Direct colour exists only on the legacy path, so it tells the two renderers apart.
    solid_tile(1, 8, 0xFF);
    fill_map(0, 0x1C01);
    ppu->bgmode = 3;
    ppu->screenEnabled[0] = 0x01;
    ppu->cgwsel = 0x01;
    std::vector<uint32_t> small(256 * 100, 0x11111111u);
    PpuBeginDrawing(ppu, small.data(), 256 * 4, 0);
    PpuBindFrameBufferSize(ppu, small.data(), small.size() * 4);
    testing::internal::CaptureStderr();
    for (int32_t line = 0; line <= 224; ++line)
        ppu_runLine(ppu, line); // ASan catches any row written past the 100 declared
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("unavailable"), std::string::npos) << err;
    EXPECT_EQ(small[0], rgb(bgr(30, 30, 28)));
    EXPECT_EQ(small.back(), rgb(bgr(30, 30, 28)));
    PpuBeginDrawing(ppu, small.data(), 256 * 4, kPpuRenderWholeLine);
    ppu_runLine(ppu, 0);
    ppu_runLine(ppu, 1);
    EXPECT_EQ(small[0], rgb(ppu->cgram[0xFF]));
}

// ---------------------------------------------------------------------------------------------
// Differential: generated scenes through both renderers

// Random memories and registers of one BG mode: every tilemap entry, character, sprite and colour is
// random, as are the windows, colour math, brightness and screen enables. Left out: mosaic and direct
// colour, where the two renderers follow different rules, and EXTBG's BG2, which only the legacy
// renderer draws.
void random_scene(Ppu *p, std::mt19937 &rng, uint32_t mode, bool extbg)
{
    for (uint16_t &v : p->vram)
        v = static_cast<uint16_t>(rng());
    for (uint16_t &c : p->cgram)
        c = static_cast<uint16_t>(rng() & 0x7FFF);
    for (uint16_t &o : p->oam)
        o = static_cast<uint16_t>(rng());
    for (uint8_t &h : p->highOam)
        h = static_cast<uint8_t>(rng());
    p->obsel = static_cast<uint8_t>(rng());
    p->oamaddl = static_cast<uint8_t>(rng());
    p->oamaddh = static_cast<uint8_t>(rng() & 0x80);
    p->bgmode = static_cast<uint8_t>(mode | (rng() & 0xF0) | (mode == 1 ? (rng() & 8) : 0));
    p->mosaic = 0;
    for (uint8_t &sc : p->bgXsc)
        sc = static_cast<uint8_t>(rng());
    for (uint8_t &nba : p->bgTileAdr)
        nba = static_cast<uint8_t>(rng());
    for (int k = 0; k < 4; ++k) {
        p->hScroll[k] = static_cast<uint16_t>(rng() & 0x3FF);
        p->vScroll[k] = static_cast<uint16_t>(rng() & 0x3FF);
    }
    // Mostly scales between -2 and 2, so that the plane is seen rather than stepped over.
    for (int k = 0; k < 4; ++k)
        p->m7matrix[k] = static_cast<uint16_t>(rng() % 4 != 0 ? (rng() & 0x3FF) - 0x200 : rng());
    for (int k = 4; k < 8; ++k)
        p->m7matrix[k] = static_cast<uint16_t>(rng() & 0x1FFF);
    p->m7sel = static_cast<uint8_t>(rng() & (rng() % 4 == 0 ? 0xC3 : 0x43));
    p->setini = extbg ? 0x40 : 0;
    p->fixedColor = static_cast<uint16_t>(rng() & 0x7FFF);
    for (int k = 0; k < 3; ++k)
        p->windowsel[k] = static_cast<uint8_t>(rng());
    for (uint8_t &edge : p->window)
        edge = static_cast<uint8_t>(rng());
    p->wbgobjlog[0] = static_cast<uint8_t>(rng());
    p->wbgobjlog[1] = static_cast<uint8_t>(rng());
    // BG1 and the sprites are mostly on the main screen; the rest is chance.
    for (int s = 0; s < 2; ++s) {
        const uint32_t usual = s == 0 && rng() % 4 != 0 ? 0x11 : 0;
        p->screenEnabled[s] = static_cast<uint8_t>((rng() | usual) & (extbg ? 0x1D : 0x1F));
        p->screenWindowed[s] = static_cast<uint8_t>(rng() & 0x1F);
    }
    p->cgadsub = static_cast<uint8_t>(rng());
    p->cgwsel = static_cast<uint8_t>(rng() & 0xF2);
    const uint32_t brightness = rng() % 4 == 0 ? rng() & 15 : 15;
    p->inidisp = static_cast<uint8_t>(brightness | (rng() % 16 == 0 ? 0x80 : 0));
}

std::vector<uint32_t> render_frame(const Ppu &scene, uint32_t flags)
{
    Ppu *p = ppu_init();
    std::memcpy(static_cast<void *>(p), &scene, sizeof(Ppu));
    std::vector<uint32_t> out(256 * kRows, 0xDEADBEEFu);
    PpuBeginDrawing(p, out.data(), 256 * 4, flags);
    PpuBindFrameBufferSize(p, out.data(), out.size() * 4);
    for (int32_t line = 0; line <= kRows; ++line)
        ppu_runLine(p, line);
    PpuBindFrameBufferSize(p, nullptr, 0);
    ppu_free(p);
    return out;
}

// Number of differing pixels; the first one goes into *first.
int32_t differences(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, std::string *first)
{
    int32_t count = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        if (count++ == 0)
            *first = "line " + std::to_string(i / 256 + 1) + " x " + std::to_string(i % 256) + ": whole-line " +
                     std::to_string(a[i]) + ", legacy " + std::to_string(b[i]);
    }
    return count;
}

TEST_F(PpuLegacyTest, GeneratedScenesAgreeWithTheWholeLineRenderer)
{
    struct Kind {
        const char *what;
        uint32_t mode;
        bool extbg;
        int32_t scenes;
    } kinds[] = {
        {"mode 1", 1, false, 12},
        {"mode 3", 3, false, 10},
        {"mode 7", 7, false, 10},
        {"mode 7 EXTBG", 7, true, 6},
    };
    std::mt19937 rng(20240611);
    Ppu *scene = ppu_init();
    for (const Kind &k : kinds) {
        for (int32_t i = 0; i < k.scenes; ++i) {
            ppu_reset(scene);
            random_scene(scene, rng, k.mode, k.extbg);
            std::string first;
            const int32_t bad = differences(render_frame(*scene, kPpuRenderWholeLine), render_frame(*scene, 0), &first);
            EXPECT_EQ(bad, 0) << k.what << " scene " << i << ": " << first;
        }
    }
    ppu_free(scene);
}

TEST_F(PpuLegacyTest, Mode0Bg4TakesItsOwnColourMathBitOnBothPaths)
{
    std::mt19937 rng(99);
    Ppu *scene = ppu_init();
    // BG4's math bit set with BG2's clear, then the reverse; BG4 and BG2 alone on the main screen.
    for (const uint8_t bits : {0x08, 0x02, 0x08, 0x02}) {
        ppu_reset(scene);
        random_scene(scene, rng, 0, false);
        scene->inidisp = 0x0F;
        scene->screenEnabled[0] = 0x0A;
        scene->screenWindowed[0] = 0;
        scene->cgadsub = static_cast<uint8_t>((rng() & 0xC0) | bits);
        scene->cgwsel = static_cast<uint8_t>(rng() & 0x02);
        scene->fixedColor = static_cast<uint16_t>(rng() & 0x7FFF) | 1;
        const std::vector<uint32_t> whole = render_frame(*scene, kPpuRenderWholeLine);
        const std::vector<uint32_t> legacy = render_frame(*scene, 0);
        std::string first;
        EXPECT_EQ(differences(whole, legacy, &first), 0) << "CGADSUB " << int(scene->cgadsub) << ": " << first;
        // Colour math did change the picture: some pixel differs from its plain colour.
        scene->cgadsub = 0;
        std::string unused;
        EXPECT_GT(differences(render_frame(*scene, 0), legacy, &unused), 0);
    }
    ppu_free(scene);
}

} // namespace
