// Whole-line renderer: synthetic scenes set up through the PPU's own register ports (VRAM, CGRAM and
// OAM uploads included) and rendered line by line into a sized frame buffer; the expected pixels come
// from the hardware rules, not from the renderer's tables. Window spans are checked against a
// per-pixel window evaluation written here over random settings.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/snes.h"

namespace {

constexpr uint16_t kBgChr = 0x1000;  // character base of every BG (BG12NBA = BG34NBA = 0x11)
constexpr uint16_t kObjChr = 0x4000; // OBSEL name base 2
constexpr uint32_t kRows = 224;

uint32_t expand(uint32_t v)
{
    return (v << 3) | (v >> 2);
}

// The console colour of a 15-bit BGR value at full brightness.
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

struct Sprite {
    int32_t x = 0; // -256..255
    uint8_t y = 0xF0;
    uint8_t tile = 0;
    uint8_t attr = 0; // vflip, hflip, priority(2), palette(3), name select
    bool large = false;
};

class PpuRenderTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ppu = ppu_init();
        ASSERT_NE(ppu, nullptr);
        ppu_reset(ppu);
        frame.assign(256 * kRows, 0xDEADBEEFu);
        PpuBeginDrawing(ppu, frame.data(), 256 * 4, kPpuRenderWholeLine);
        PpuBindFrameBufferSize(ppu, frame.data(), frame.size() * 4);
        w(0x2100, 0x0F);
        w(0x210B, 0x11);
        w(0x210C, 0x11);
        w(0x2107, 0x00); // BG1 map 0x0000
        w(0x2108, 0x04); // BG2 map 0x0400
        w(0x2109, 0x08); // BG3 map 0x0800
        w(0x210A, 0x0C); // BG4 map 0x0C00
        w(0x2101, 0x02); // sprites: 8/16, characters at 0x4000
        for (uint32_t i = 0; i < 256; ++i)
            set_colour(i, index_colour(i));
        sprites.assign(128, Sprite{});
        upload_oam();
    }
    void TearDown() override
    {
        PpuBindFrameBufferSize(ppu, nullptr, 0);
        ppu_free(ppu);
    }

    void w(uint16_t reg, uint8_t value) { ppu_write(ppu, static_cast<uint16_t>(reg & 0xFF), value); }
    void w16(uint16_t reg, uint16_t value)
    {
        w(reg, value & 0xFF);
        w(reg, value >> 8);
    }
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
    // A character of `bpp` bits whose pixel (x, y) is f(x, y), at VRAM word `address`.
    void tile(uint16_t address, uint32_t bpp, const std::function<uint32_t(int, int)> &f)
    {
        std::vector<uint16_t> words(bpp * 4, 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint32_t v = f(x, y);
                for (uint32_t p = 0; p < bpp; ++p)
                    if ((v >> p) & 1)
                        words[(p / 2) * 8 + y] |= static_cast<uint16_t>(1u << ((7 - x) + 8 * (p & 1)));
            }
        vram(address, words);
    }
    void solid_tile(uint16_t address, uint32_t bpp, uint32_t value)
    {
        tile(address, bpp, [value](int, int) { return value; });
    }
    void map_fill(uint16_t base, uint16_t entry, uint32_t words = 0x400)
    {
        vram(base, std::vector<uint16_t>(words, entry));
    }
    void upload_oam()
    {
        w(0x2102, 0);
        w(0x2103, 0);
        for (const Sprite &s : sprites) {
            w(0x2104, static_cast<uint8_t>(s.x & 0xFF));
            w(0x2104, s.y);
            w(0x2104, s.tile);
            w(0x2104, s.attr);
        }
        for (uint32_t i = 0; i < 128; i += 4) {
            uint8_t high = 0;
            for (uint32_t k = 0; k < 4; ++k) {
                const Sprite &s = sprites[i + k];
                high |= static_cast<uint8_t>((((s.x >> 8) & 1) | (s.large ? 2 : 0)) << (2 * k));
            }
            w(0x2104, high);
        }
    }
    void render()
    {
        for (int32_t line = 0; line <= 224; ++line)
            ppu_runLine(ppu, line);
    }
    uint32_t px(int32_t x, int32_t line) const { return frame[static_cast<size_t>(line - 1) * 256 + x]; }
    uint32_t idx(uint32_t i) const { return rgb(index_colour(i)); }

    Ppu *ppu = nullptr;
    std::vector<uint32_t> frame;
    std::vector<Sprite> sprites;
};

// ---------------------------------------------------------------------------------------------
// Output, brightness and colour math (backdrop scenes: CGRAM 0 is the main colour)

TEST_F(PpuRenderTest, BrightnessScalesEveryComponentAndZeroStillWritesRows)
{
    struct Case {
        uint8_t inidisp;
        uint16_t colour;
        uint32_t pixel;
    };
    const Case cases[] = {
        {0x0F, 0x7FFF, 0x00FFFFFF},
        {0x00, 0x7FFF, 0x00000000},
        {0x07, bgr(31, 0, 0), 119u << 16}, // 255 x 7 / 15
        {0x0F, bgr(1, 2, 3), (8u << 16) | (16u << 8) | 24u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inidisp);
        set_colour(0, c.colour);
        w(0x2100, c.inidisp);
        std::fill(frame.begin(), frame.end(), 0xDEADBEEFu);
        render();
        EXPECT_EQ(px(0, 1), c.pixel);
        EXPECT_EQ(px(255, 224), c.pixel);
    }
}

TEST_F(PpuRenderTest, LineZeroWritesNothingAndTogglesTheFieldAndClearsStatus)
{
    ppu->timeOver = 1;
    ppu->rangeOver = 1;
    const uint8_t parity = ppu->evenFrame;
    ppu_runLine(ppu, 0);
    for (uint32_t v : frame)
        ASSERT_EQ(v, 0xDEADBEEFu);
    EXPECT_EQ(ppu->evenFrame, parity ^ 1);
    EXPECT_EQ(ppu->timeOver, 0);
    EXPECT_EQ(ppu->rangeOver, 0);
}

TEST_F(PpuRenderTest, ForcedBlankWritesBlackAndKeepsTheStatusFlags)
{
    set_colour(0, 0x7FFF);
    ppu_runLine(ppu, 0);
    ppu->timeOver = 1;
    w(0x2100, 0x8F);
    ppu_runLine(ppu, 5);
    for (int32_t x = 0; x < 256; ++x)
        ASSERT_EQ(px(x, 5), 0u);
    EXPECT_EQ(px(0, 4), 0xDEADBEEFu);
    EXPECT_EQ(ppu->timeOver, 1);
}

TEST_F(PpuRenderTest, ColourMathOnTheBackdrop)
{
    struct Case {
        const char *name;
        uint16_t main, fixed;
        uint8_t cgwsel, cgadsub;
        uint32_t red; // expected red byte
    };
    const Case cases[] = {
        {"add saturates", bgr(31, 0, 0), bgr(31, 0, 0), 0x00, 0x20, 255},
        {"half of 31+31", bgr(31, 0, 0), bgr(31, 0, 0), 0x00, 0x60, 255},
        {"half of 20+10", bgr(20, 0, 0), bgr(10, 0, 0), 0x00, 0x60, expand(15)},
        {"subtract below zero", bgr(5, 0, 0), bgr(9, 0, 0), 0x00, 0xA0, 0},
        {"subtract", bgr(9, 0, 0), bgr(5, 0, 0), 0x00, 0xA0, expand(4)},
        {"half subtract", bgr(9, 0, 0), bgr(5, 0, 0), 0x00, 0xE0, expand(2)},
        {"math never (0x30)", bgr(9, 0, 0), bgr(5, 0, 0), 0x30, 0x20, expand(9)},
        {"backdrop bit clear", bgr(9, 0, 0), bgr(5, 0, 0), 0x00, 0x1F, expand(9)},
        {"clip always, then add", bgr(9, 0, 0), bgr(5, 0, 0), 0xC0, 0x20, expand(5)},
        {"clip always, no math", bgr(9, 0, 0), bgr(5, 0, 0), 0xC0, 0x00, 0},
        // The sub screen's backdrop stands for the fixed colour and is never halved.
        {"half with empty sub screen", bgr(10, 0, 0), bgr(10, 0, 0), 0x02, 0x60, expand(20)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_colour(0, c.main);
        w(0x2132, static_cast<uint8_t>(0x20 | (c.fixed & 31)));
        w(0x2130, c.cgwsel);
        w(0x2131, c.cgadsub);
        w(0x212D, 0x01); // sub screen has BG1, which draws nothing here
        render();
        EXPECT_EQ(px(17, 100) >> 16, c.red);
    }
}

TEST_F(PpuRenderTest, SubScreenPixelIsAddedAndHalved)
{
    solid_tile(kBgChr + 16, 4, 1);        // tile 1, colour 1
    map_fill(0x0400, 0x0001 | (1 << 10)); // BG2 palette 1: CGRAM 17
    set_colour(0, bgr(20, 0, 0));
    set_colour(17, bgr(10, 6, 0));
    w(0x2105, 0x01);
    w(0x212C, 0x00);
    w(0x212D, 0x02);
    w(0x2130, 0x02);
    w(0x2131, 0x60);
    render();
    EXPECT_EQ(px(0, 1), (expand(15) << 16) | (expand(3) << 8));
}

TEST_F(PpuRenderTest, ColourWindowClipsOutsideAndLimitsMathInside)
{
    set_colour(0, bgr(8, 0, 0));
    w(0x2126, 100);
    w(0x2127, 150);
    w(0x2125, 0x20);        // colour window: window 1 on
    w(0x2130, 0x40 | 0x10); // clip outside the window (keep inside); math only inside
    w(0x2131, 0x20);
    w(0x2132, 0x20 | 4);
    render();
    EXPECT_EQ(px(99, 50), 0u);
    EXPECT_EQ(px(100, 50), expand(12) << 16);
    EXPECT_EQ(px(150, 50), expand(12) << 16);
    EXPECT_EQ(px(151, 50), 0u);
}

// ---------------------------------------------------------------------------------------------
// Background layers

TEST_F(PpuRenderTest, Mode1TileRowsFollowScrollAndLineOneShowsRowOne)
{
    // tile 1: pixel (x, y) = y + 1 for x < 4, else 15 - y
    tile(kBgChr + 16, 4, [](int x, int y) { return x < 4 ? y + 1 : 15 - y; });
    map_fill(0x0000, 0x0001 | (2 << 10));
    w(0x2105, 0x01);
    w(0x212C, 0x01);
    render();
    EXPECT_EQ(px(0, 1), idx(32 + 2)); // line 1, vertical scroll 0: BG row 1
    EXPECT_EQ(px(4, 1), idx(32 + 14));
    EXPECT_EQ(px(8, 7), idx(32 + 8)); // row 7
    EXPECT_EQ(px(3, 8), idx(32 + 1)); // row 8 = row 0 of the next tile
    w(0x210D, 2);
    w(0x210D, 0); // BG1HOFS 2
    w(0x210E, 3);
    w(0x210E, 0); // BG1VOFS 3
    render();
    EXPECT_EQ(px(1, 1), idx(32 + 5));  // source column 3, row 4
    EXPECT_EQ(px(2, 1), idx(32 + 11)); // source column 4
}

TEST_F(PpuRenderTest, FlipsAndPalettesAndSixteenPixelTiles)
{
    // tile 1 (x, y) = x + 1 ; tile 2 = 9 ; tile 17 = 10 ; tile 18 = 11
    tile(kBgChr + 16, 4, [](int x, int) { return x + 1; });
    solid_tile(kBgChr + 32, 4, 9);
    solid_tile(kBgChr + 17 * 16, 4, 10);
    solid_tile(kBgChr + 18 * 16, 4, 11);
    vram(0x0000, {0x0001, 0x4001 | (3 << 10)});
    w(0x2105, 0x01);
    w(0x212C, 0x01);
    render();
    EXPECT_EQ(px(0, 1), idx(1));
    EXPECT_EQ(px(8, 1), idx(48 + 8)); // h-flipped, palette 3
    EXPECT_EQ(px(15, 1), idx(48 + 1));

    w(0x2105, 0x11); // BG1 16x16: entry 0 covers columns 0-15, tile 1 | 2 / 17 | 18
    render();
    EXPECT_EQ(px(3, 1), idx(4));
    EXPECT_EQ(px(8, 1), idx(9));
    EXPECT_EQ(px(0, 8), idx(10));
    EXPECT_EQ(px(15, 9), idx(11));
    EXPECT_EQ(px(16, 1), idx(48 + 9)); // second entry: h-flip swaps the halves
}

TEST_F(PpuRenderTest, LargeMapRowTwoFiftySixReadsTheLowerScreens)
{
    solid_tile(kBgChr + 16, 4, 1);
    solid_tile(kBgChr + 32, 4, 2);
    solid_tile(kBgChr + 48, 4, 3);
    map_fill(0x0000, 0x0001, 0x1000);
    vram(0x0800, std::vector<uint16_t>(0x400, 0x0002)); // 64x64: lower-left screen
    vram(0x0C00, std::vector<uint16_t>(0x400, 0x0003)); // lower-right
    w(0x2107, 0x03);
    w(0x2105, 0x01);
    w(0x212C, 0x01);
    w(0x210E, 255);
    w(0x210E, 0); // VOFS 255: line 1 is row 256
    w(0x210D, 0);
    w(0x210D, 1); // HOFS 256: the right screen
    render();
    EXPECT_EQ(px(0, 1), idx(3));
    w(0x210D, 0);
    w(0x210D, 0);
    render();
    EXPECT_EQ(px(0, 1), idx(2));
    w(0x2107, 0x01); // 64 columns, 32 rows: row 256 wraps to the top screens
    render();
    EXPECT_EQ(px(0, 1), idx(1));
}

TEST_F(PpuRenderTest, Mode1PrioritiesAgainstSprites)
{
    solid_tile(kBgChr + 16, 4, 1);
    solid_tile(kBgChr + 8 * 4, 2, 1); // BG3 (2bpp) tile 4
    solid_tile(kObjChr + 16, 4, 2);
    map_fill(0x0000, 0x2001);             // BG1 high priority, CGRAM 1
    map_fill(0x0800, 0x2004 | (1 << 10)); // BG3 high priority, CGRAM 4 + 1
    sprites[0] = {0, 0, 1, 0x00};         // palette 0: CGRAM 130
    w(0x2105, 0x01);
    w(0x212C, 0x11);
    struct Case {
        uint8_t priority;
        uint32_t expect;
    };
    for (const Case &c : {Case{2, 1}, Case{3, 130}}) {
        sprites[0].attr = static_cast<uint8_t>(c.priority << 4);
        upload_oam();
        render();
        EXPECT_EQ(px(0, 1), idx(c.expect)) << "priority " << int(c.priority);
    }
    w(0x212C, 0x14); // BG3 and sprites only; BG3 high priority normally sits below OBJ 1..3
    render();
    EXPECT_EQ(px(0, 1), idx(130));
    w(0x2105, 0x09); // BG3 priority bit: its high tiles go in front of every sprite
    render();
    EXPECT_EQ(px(0, 1), idx(5));
}

TEST_F(PpuRenderTest, Mode0LayerOrderAndBg4OwnColourMathBit)
{
    for (uint32_t n = 0; n < 4; ++n)
        solid_tile(static_cast<uint16_t>(kBgChr + 8 * (n + 1)), 2, 1);
    map_fill(0x0000, 0x0001);
    map_fill(0x0400, 0x0002);
    map_fill(0x0800, 0x0003);
    map_fill(0x0C00, 0x2004); // BG4 high priority
    w(0x2105, 0x00);
    w(0x212C, 0x0C);
    render();
    EXPECT_EQ(px(0, 1), idx(97)); // BG4 high over BG3 low
    map_fill(0x0800, 0x2003);
    render();
    EXPECT_EQ(px(0, 1), idx(65)); // equal rank: BG3 in front of BG4
    w(0x212C, 0x0F);
    render();
    EXPECT_EQ(px(0, 1), idx(1));

    // Colour math: BG4 follows CGADSUB bit 3, not BG2's bit 1.
    w(0x212C, 0x08);
    set_colour(97, bgr(4, 0, 0));
    w(0x2132, 0x20 | 2);
    w(0x2131, 0x02);
    render();
    EXPECT_EQ(px(0, 1) >> 16, expand(4));
    w(0x2131, 0x08);
    render();
    EXPECT_EQ(px(0, 1) >> 16, expand(6));
    // BG2 keeps bit 1.
    w(0x212C, 0x02);
    set_colour(33, bgr(4, 0, 0));
    render();
    EXPECT_EQ(px(0, 1) >> 16, expand(4));
    w(0x2131, 0x02);
    render();
    EXPECT_EQ(px(0, 1) >> 16, expand(6));
}

TEST_F(PpuRenderTest, MosaicRepeatsTheFirstColumnAndRowOfEachBlock)
{
    tile(kBgChr + 16, 4, [](int x, int y) { return (x + 2 * y) % 15 + 1; });
    map_fill(0x0000, 0x0001);
    w(0x2105, 0x01);
    w(0x212C, 0x01);
    w(0x2106, 0x31); // size 4 on BG1
    render();
    // Block rows start at lines 0, 4, 8 ...: line 5 takes line 4's row; columns 4-7 take column 4.
    for (int x = 4; x < 8; ++x)
        EXPECT_EQ(px(x, 5), idx(13)) << x;
    EXPECT_EQ(px(1, 1), idx(1)); // line 1 is in block 0: row 0, column 0
    EXPECT_EQ(px(6, 3), idx(5));
}

TEST_F(PpuRenderTest, Mode7IdentityMatrixAndOutsideArea)
{
    // Map entry (0, 0) = tile 1 (low bytes of the first word); tile 1 pixels at words 64..127 = 7.
    std::vector<uint16_t> words(128, 0);
    words[0] = 0x0001;
    words[1] = 0x0001;
    for (uint32_t i = 64; i < 128; ++i)
        words[i] |= 7 << 8;
    for (uint32_t i = 0; i < 64; ++i)
        words[i] |= static_cast<uint16_t>(9 << 8); // tile 0 pixels = 9
    vram(0, words);
    w(0x2105, 0x07);
    w(0x212C, 0x01);
    w16(0x211B, 0x0100);
    w16(0x211E, 0x0100);
    render();
    EXPECT_EQ(px(0, 1), idx(7));  // line 1 is plane row 1, tile (0,0)
    EXPECT_EQ(px(8, 1), idx(7));  // tile (1,0)
    EXPECT_EQ(px(16, 1), idx(9)); // tile (2,0) = tile 0
    w(0x211A, 0x01);              // horizontal flip: column 0 shows plane column 255 (tile 0)
    render();
    EXPECT_EQ(px(0, 1), idx(9));
    EXPECT_EQ(px(255, 1), idx(7));
    w(0x211A, 0x00);
    w16(0x211F, 0x0800); // M7X 2048: the line starts at plane column 1024, outside the map
    w(0x211A, 0x80);
    render();
    EXPECT_EQ(px(0, 1), idx(0)); // transparent: backdrop
    w(0x211A, 0xC0);
    render();
    EXPECT_EQ(px(0, 1), idx(9)); // tile 0 repeated outside
}

TEST_F(PpuRenderTest, Mode2OffsetPerTileMovesColumnsAfterTheFirst)
{
    // BG1 tiles: column block k of the map shows tile k+1 whose colour is k+1.
    for (uint32_t k = 0; k < 8; ++k)
        solid_tile(static_cast<uint16_t>(kBgChr + 16 * (k + 1)), 4, k + 1);
    std::vector<uint16_t> row(32);
    for (uint32_t k = 0; k < 32; ++k)
        row[k] = static_cast<uint16_t>((k & 7) + 1);
    for (uint32_t r = 0; r < 32; ++r)
        vram(static_cast<uint16_t>(32 * r), row);
    // BG3 offsets: with VOFS 0 the horizontal row is (0 - 1) & 511 >> 3 = 63 -> row 31, and the
    // vertical row 0. Offset column 1 moves BG1 by 16 columns.
    std::vector<uint16_t> hrow(32, 0), vrow(32, 0);
    hrow[1] = 0x2000 | 16;
    vram(static_cast<uint16_t>(0x0800 + 32 * 31), hrow);
    vram(0x0800, vrow);
    w(0x2105, 0x02);
    w(0x212C, 0x01);
    render();
    EXPECT_EQ(px(0, 1), idx(1));  // first tile never moves
    EXPECT_EQ(px(8, 1), idx(2));  // offset column 0 has no entry for BG1
    EXPECT_EQ(px(16, 1), idx(5)); // column 16 + 16 = tile 4 -> colour 5
    EXPECT_EQ(px(24, 1), idx(4));
}

TEST_F(PpuRenderTest, Modes2To6PlaceBgPrioritiesBetweenSpritePriorities)
{
    // Low-priority BG1 tiles lie behind OBJ priority 1 and in front of OBJ priority 0.
    solid_tile(kBgChr + 16, 4, 1);
    solid_tile(kObjChr + 16, 4, 2);
    map_fill(0x0000, 0x0001);
    w(0x212C, 0x11);
    w(0x2105, 0x02);
    sprites[0] = {0, 0, 1, 0x10}; // priority 1, palette 0
    upload_oam();
    render();
    EXPECT_EQ(px(0, 1), idx(130));
    sprites[0].attr = 0x00;
    upload_oam();
    render();
    EXPECT_EQ(px(0, 1), idx(1));
}

TEST_F(PpuRenderTest, Mode3EightBitAndMode4Layers)
{
    tile(kBgChr + 32, 8, [](int x, int) { return 200 + x; }); // tile 1 at 32 words per tile
    map_fill(0x0000, 0x0001 | (5 << 10));                     // the palette has no effect at 8bpp
    solid_tile(kBgChr + 8 * 3, 2, 2);                         // BG2 2bpp tile 3 in mode 4
    map_fill(0x0400, 0x0003 | (1 << 10));
    w(0x212C, 0x03);
    w(0x2105, 0x03);
    render();
    EXPECT_EQ(px(0, 1), idx(200));
    EXPECT_EQ(px(7, 1), idx(207));
    w(0x2105, 0x04);
    render();
    EXPECT_EQ(px(3, 1), idx(203));
    w(0x212C, 0x02);
    render();
    EXPECT_EQ(px(3, 1), idx(4 + 2)); // BG2 in mode 4 is 2bpp
}

TEST_F(PpuRenderTest, HiresModesShowTheMainScreensHalfOfEachPair)
{
    // Mode 5 BG1: 16-column tiles; tile 1 (left half) x -> x+1, tile 2 (right half) = 12.
    tile(kBgChr + 16, 4, [](int x, int) { return x + 1; });
    solid_tile(kBgChr + 32, 4, 12);
    map_fill(0x0000, 0x0001);
    w(0x212C, 0x01);
    w(0x2105, 0x05);
    render();
    // Output column x shows source column 2x+1: columns 0..3 -> source 1,3,5,7; column 4 -> 9.
    EXPECT_EQ(px(0, 1), idx(2));
    EXPECT_EQ(px(3, 1), idx(8));
    EXPECT_EQ(px(4, 1), idx(12));
    EXPECT_EQ(px(8, 1), idx(2)); // next 16-column tile
    w(0x2105, 0x06);
    render();
    EXPECT_EQ(px(1, 1), idx(4));
    EXPECT_EQ(px(5, 1), idx(12));
}

TEST_F(PpuRenderTest, DisabledLayersAndTheDebugMaskDrawNothing)
{
    solid_tile(kBgChr + 16, 4, 1);
    map_fill(0x0000, 0x0001);
    w(0x2105, 0x01);
    w(0x212C, 0x01);
    const uint8_t saved = g_snes_ppu_dbg_layer_mask;
    g_snes_ppu_dbg_layer_mask = 0xFE;
    render();
    g_snes_ppu_dbg_layer_mask = saved;
    EXPECT_EQ(px(0, 1), idx(0));
    render();
    EXPECT_EQ(px(0, 1), idx(1));
}

// ---------------------------------------------------------------------------------------------
// Sprites

TEST_F(PpuRenderTest, ThirtyThreeSpritesSetRangeOverUnlessLimitsAreLifted)
{
    solid_tile(kObjChr + 16, 4, 1);
    for (uint32_t i = 0; i < 33; ++i)
        sprites[i] = {static_cast<int32_t>(i * 7), 10, 1, 0x00};
    upload_oam();
    w(0x212C, 0x10);
    render();
    EXPECT_EQ(ppu->rangeOver, 1);
    EXPECT_EQ(ppu->timeOver, 0);
    EXPECT_EQ(px(31 * 7 + 7, 12), idx(129)); // sprite 31 drawn (its right column)
    EXPECT_EQ(px(32 * 7 + 7, 12), idx(0));   // sprite 32 not
    PpuBeginDrawing(ppu, frame.data(), 256 * 4, kPpuRenderWholeLine | kPpuRenderNoSpriteLimits);
    render();
    EXPECT_EQ(ppu->rangeOver, 0);
    EXPECT_EQ(px(32 * 7 + 7, 12), idx(129));
}

TEST_F(PpuRenderTest, ThirtyFiveTilesSetTimeOverAndTheLastInWalkOrderSurvive)
{
    solid_tile(kObjChr + 16, 4, 1);
    solid_tile(kObjChr + 32, 4, 2);
    solid_tile(kObjChr + 17 * 16, 4, 1);
    solid_tile(kObjChr + 18 * 16, 4, 2);
    w(0x212C, 0x10);
    // 18 sprites of 16 pixels (2 tiles each): 36 tiles; sprite 0 is drawn last and loses.
    for (uint32_t i = 0; i < 18; ++i)
        sprites[i] = {static_cast<int32_t>(i * 14), 10, static_cast<uint8_t>(i == 0 ? 2 : 1), 0x00, true};
    // sprite 0 uses tile 2 (colour 2) and tile 3 (empty); the others tiles 1 and 2 (colour 1, 2)
    upload_oam();
    render();
    EXPECT_EQ(ppu->timeOver, 1);
    EXPECT_EQ(ppu->rangeOver, 0);
    EXPECT_EQ(px(0, 12), idx(0));
    EXPECT_EQ(px(17 * 14 + 7, 12), idx(129)); // sprite 17's first tile, clear of sprite 16
    PpuBeginDrawing(ppu, frame.data(), 256 * 4, kPpuRenderWholeLine | kPpuRenderNoSpriteLimits);
    render();
    EXPECT_EQ(ppu->timeOver, 0);
    EXPECT_EQ(px(0, 12), idx(130));
}

TEST_F(PpuRenderTest, TilesLeftOfTheLineAreNeitherDrawnNorCounted)
{
    // 16 sprites of two tiles (32 tiles), one 8-pixel sprite (33) and a 16-pixel sprite at X9 = 504
    // whose left tile lies off the line: counting only its visible tile makes exactly 34, no time over.
    solid_tile(kObjChr + 16, 4, 1);
    solid_tile(kObjChr + 32, 4, 1);
    for (uint32_t i = 0; i < 16; ++i)
        sprites[i] = {static_cast<int32_t>(16 + i * 14), 10, 1, 0x00, true};
    sprites[16] = {240, 10, 1, 0x00};
    sprites[17] = {504 - 512, 10, 1, 0x00, true};
    upload_oam();
    w(0x212C, 0x10);
    render();
    EXPECT_EQ(ppu->timeOver, 0);
    EXPECT_EQ(px(0, 12), idx(129));
    sprites[18] = {248, 10, 1, 0x00}; // one more tile
    upload_oam();
    render();
    EXPECT_EQ(ppu->timeOver, 1);
}

TEST_F(PpuRenderTest, SpritePlacementWrapsInXAndY)
{
    for (int t : {1, 2, 33})
        solid_tile(static_cast<uint16_t>(kObjChr + 16 * t), 4, static_cast<uint32_t>(t < 16 ? 1 : 3));
    sprites[0] = {504 - 512, 50, 1, 0x00, false}; // 16 pixels at X9 = 504: columns -8..7
    upload_oam();
    w(0x2101, 0x02 | (3 << 5)); // sizes 16/32
    w(0x212C, 0x10);
    render();
    EXPECT_EQ(px(0, 52), idx(129));
    EXPECT_EQ(px(7, 52), idx(129));
    EXPECT_EQ(px(8, 52), idx(0));
    // Y 239 with size 32 (large): rows 17..31 land on lines 1..15.
    sprites[1] = {100, 239, 1, 0x00, true};
    upload_oam();
    render();
    EXPECT_EQ(px(100, 1), idx(131)); // row 17: third tile row of the sprite, tile 1 + 32
    EXPECT_EQ(px(100, 16), idx(0));
}

// A sprite hanging off the left edge by a few columns (X9 = 509, columns -3..4), as games place them
// every day: only its right five pixels show, each in its own colour, flipped or not.
TEST_F(PpuRenderTest, SpritePartlyLeftOfTheLineShowsItsRightColumns)
{
    tile(kObjChr + 16, 4, [](int x, int) { return static_cast<uint32_t>(x + 1); });
    w(0x212C, 0x10);
    for (bool hflip : {false, true}) {
        SCOPED_TRACE(hflip ? "hflip" : "plain");
        sprites[0] = {-3, 10, 1, static_cast<uint8_t>(hflip ? 0x40 : 0x00)};
        upload_oam();
        render();
        for (int32_t column = 0; column < 5; ++column) {
            const uint32_t pixel = hflip ? 5 - static_cast<uint32_t>(column) : 4 + static_cast<uint32_t>(column);
            EXPECT_EQ(px(column, 11), idx(128 + pixel)) << column;
        }
        EXPECT_EQ(px(5, 11), idx(0));
    }
}

TEST_F(PpuRenderTest, EarlierSpriteWinsOverlapsAndRotationMovesTheStart)
{
    solid_tile(kObjChr + 16, 4, 1);
    solid_tile(kObjChr + 32, 4, 2);
    sprites[0] = {0, 10, 1, 0x00};  // priority 0
    sprites[17] = {0, 10, 2, 0x30}; // priority 3, later in the walk
    upload_oam();
    w(0x212C, 0x10);
    render();
    EXPECT_EQ(px(0, 12), idx(129)); // sprite 0 wins whatever the priorities
    w(0x2102, 0x23);
    w(0x2103, 0x80); // rotation: the walk starts at sprite 17
    render();
    EXPECT_EQ(px(0, 12), idx(130));
}

TEST_F(PpuRenderTest, SpriteTileRowIsNotWrappedPastThePage)
{
    // Sprite tile 0xF0 (tile row 15) of size 16: its second row of tiles reads tile row 16, which is
    // the next 4 KiB page (word 0x4000 + 16 * 256), not tile row 0.
    solid_tile(static_cast<uint16_t>(kObjChr + 16 * 0x100), 4, 5);
    solid_tile(kObjChr, 4, 6);
    sprites[0] = {0, 10, 0xF0, 0x00, true};
    upload_oam();
    w(0x212C, 0x10);
    render();
    EXPECT_EQ(px(0, 11 + 8), idx(133));
}

TEST_F(PpuRenderTest, SpritePixelsAreFlippedAndWindowed)
{
    tile(kObjChr + 16, 4, [](int x, int y) { return (x == 0 && y == 0) ? 1 : 0; });
    sprites[0] = {40, 10, 1, 0xC0 | (5 << 1)}; // both flips, palette 5 (CGRAM 208+)
    upload_oam();
    w(0x212C, 0x10);
    render();
    EXPECT_EQ(px(47, 18), idx(209));
    EXPECT_EQ(px(40, 11), idx(0));
    w(0x2126, 44);
    w(0x2127, 60);
    w(0x2125, 0x02); // OBJ window 1
    w(0x212E, 0x10);
    render();
    EXPECT_EQ(px(47, 18), idx(0));
}

TEST_F(PpuRenderTest, WrapHistoryHoldsMovedSpritesAndTravelsInTheResidue)
{
    sprites[3] = {20, 10, 1, 0x00};
    upload_oam();
    render();
    sprites[3].x = 25; // moved by 5 between frames
    upload_oam();
    render();
    EXPECT_EQ(ppu->holdCount[3], 4);
    EXPECT_EQ(ppu->historyX[3], 25);
    render();
    EXPECT_EQ(ppu->holdCount[3], 3);

    PpuRbResidue block;
    std::memset(&block, 0xAB, sizeof(block));
    ppu_rb_residue_get(ppu, &block);
    EXPECT_EQ(block.unused[0], 0xAB); // never written
    EXPECT_EQ(block.historyX[3], 25);
    EXPECT_EQ(block.holdCount[3], 3);
    Ppu *other = ppu_init();
    block.oamInHigh = 5;
    block.oamSecondWrite = 0;
    ppu_rb_residue_set(other, &block);
    EXPECT_EQ(other->oamInHigh, 1);
    EXPECT_EQ(other->oamSecondWrite, 0);
    EXPECT_EQ(0, std::memcmp(other->historyKey, ppu->historyKey, sizeof(ppu->historyKey)));
    EXPECT_EQ(other->historyLine, ppu->historyLine);
    ppu_rb_residue_set(nullptr, &block);
    ppu_rb_residue_get(other, nullptr);
    ppu_free(other);
}

// ---------------------------------------------------------------------------------------------
// Window spans

// The console's window test for one column, written from the register description.
bool window_pixel(const Ppu *p, int32_t layer, int32_t x)
{
    const uint32_t sel = ((p->windowsel[0] | (p->windowsel[1] << 8) | (p->windowsel[2] << 16)) >> (4 * layer)) & 15;
    const uint32_t logic = ((p->wbgobjlog[0] | (p->wbgobjlog[1] << 8)) >> (2 * layer)) & 3;
    const bool on1 = sel & 2, on2 = sel & 8;
    const bool in1 = (p->window[0] <= x && x <= p->window[1]) != ((sel & 1) != 0);
    const bool in2 = (p->window[2] <= x && x <= p->window[3]) != ((sel & 4) != 0);
    if (on1 && on2) {
        switch (logic) {
        case 0:
            return in1 || in2;
        case 1:
            return in1 && in2;
        case 2:
            return in1 != in2;
        default:
            return in1 == in2;
        }
    }
    return on1 ? in1 : (on2 ? in2 : false);
}

bool span_bit(const PpuWindows &w, int32_t x)
{
    for (int32_t s = 0; s < w.spanCount; ++s)
        if (w.edges[s] <= x && x < w.edges[s + 1])
            return (w.spanBits >> s) & 1;
    ADD_FAILURE() << "column " << x << " in no span";
    return false;
}

TEST_F(PpuRenderTest, WindowSpansAgreeWithPerPixelWindowsOverRandomSettings)
{
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        for (uint16_t r = 0x2123; r <= 0x2125; ++r)
            w(r, static_cast<uint8_t>(rng()));
        for (uint16_t r = 0x2126; r <= 0x2129; ++r)
            w(r, static_cast<uint8_t>(rng() % 4 == 0 ? (rng() % 2 ? 0 : 255) : rng()));
        w(0x212A, static_cast<uint8_t>(rng()));
        w(0x212B, static_cast<uint8_t>(rng()));
        const int32_t layer = static_cast<int32_t>(rng() % 6);
        PpuWindows win;
        PpuWindows_CalcWithExtra(&win, ppu, layer, 1, 0, 0);
        ASSERT_GE(win.spanCount, 1);
        ASSERT_LE(win.spanCount, 7);
        ASSERT_EQ(win.edges[0], 0);
        ASSERT_EQ(win.edges[win.spanCount], 256);
        for (int32_t x = 0; x < 256; ++x)
            ASSERT_EQ(span_bit(win, x), window_pixel(ppu, layer, x)) << "round " << round << " x " << x;
    }
}

TEST_F(PpuRenderTest, RenderedBgWindowMatchesPerPixelWindowsOverRandomSettings)
{
    solid_tile(kBgChr + 16, 4, 1);
    map_fill(0x0000, 0x0001);
    w(0x2105, 0x01);
    w(0x212C, 0x01);
    w(0x212E, 0x01);
    std::mt19937 rng(777);
    for (int round = 0; round < 200; ++round) {
        w(0x2123, static_cast<uint8_t>(rng() & 0x0F));
        for (uint16_t r = 0x2126; r <= 0x2129; ++r)
            w(r, static_cast<uint8_t>(rng()));
        w(0x212A, static_cast<uint8_t>(rng() & 3));
        ppu_runLine(ppu, 0);
        ppu_runLine(ppu, 1);
        for (int32_t x = 0; x < 256; ++x)
            ASSERT_EQ(px(x, 1), window_pixel(ppu, 0, x) ? idx(0) : idx(1)) << "round " << round << " x " << x;
    }
}

TEST_F(PpuRenderTest, WindowSpanEdgeCases)
{
    // Window 1 [10, 20] AND window 2 [15, 30] on BG1.
    w(0x2126, 10);
    w(0x2127, 20);
    w(0x2128, 15);
    w(0x2129, 30);
    w(0x2123, 0x0A);
    w(0x212A, 0x01);
    PpuWindows win;
    PpuWindows_CalcWithExtra(&win, ppu, 0, 1, 0, 0);
    ASSERT_EQ(win.spanCount, 5);
    const int16_t edges[6] = {0, 10, 15, 21, 31, 256};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(win.edges[i], edges[i]);
    EXPECT_EQ(win.spanBits, 0x04);

    // Inverted empty window 1: everything inside.
    w(0x2123, 0x03);
    w(0x2126, 200);
    w(0x2127, 100);
    PpuWindows_CalcWithExtra(&win, ppu, 0, 1, 0, 0);
    EXPECT_EQ(win.spanCount, 1);
    EXPECT_EQ(win.spanBits, 1);

    // Widened extents: window 1 [0, 255] continues into 40-column margins, unless BG1 is clamped.
    PpuRenderState *rs = ppu_render_state();
    w(0x2123, 0x02);
    w(0x2126, 0);
    w(0x2127, 255);
    PpuWindows_CalcWithExtra(&win, ppu, 0, 1, 40, 40);
    EXPECT_EQ(win.spanCount, 1);
    EXPECT_EQ(win.edges[0], -40);
    EXPECT_EQ(win.edges[1], 296);
    EXPECT_EQ(win.spanBits, 1);
    rs->clampY0[0] = 0;
    rs->clampY1[0] = 10;
    PpuWindows_CalcWithExtra(&win, ppu, 0, 1, 40, 40);
    rs->clampY1[0] = 0;
    EXPECT_EQ(win.edges[0], 0);
    EXPECT_EQ(win.edges[1], 256);
    EXPECT_EQ(win.spanBits, 1);

    // No window: one span, outside.
    w(0x2123, 0x00);
    PpuWindows_CalcWithExtra(&win, ppu, 4, 1, 0, 0);
    EXPECT_EQ(win.spanCount, 1);
    EXPECT_EQ(win.spanBits, 0);
}

TEST_F(PpuRenderTest, SplittingSpans)
{
    PpuWindows win;
    PpuWindows_Clear(&win, ppu, 0, 1);
    win.spanBits = 1;
    int16_t values[8] = {7, 0, 0, 0, 0, 0, 0, 0};
    PpuWindowsSplit(&win, values, 0);
    PpuWindowsSplit(&win, values, 256);
    EXPECT_EQ(win.spanCount, 1);
    PpuWindowsSplit(&win, values, 100);
    ASSERT_EQ(win.spanCount, 2);
    EXPECT_EQ(win.edges[1], 100);
    EXPECT_EQ(win.edges[2], 256);
    EXPECT_EQ(win.spanBits, 3);
    EXPECT_EQ(values[1], 7);
    // A full list is left alone rather than overflowing its edges.
    for (int32_t c = 10; win.spanCount < 7; c += 10)
        PpuWindowsSplit(&win, values, c);
    const PpuWindows before = win;
    PpuWindowsSplit(&win, values, 205);
    EXPECT_EQ(0, std::memcmp(&before, &win, sizeof(win)));
}

// ---------------------------------------------------------------------------------------------
// Frame buffer bounds

TEST_F(PpuRenderTest, RowsBeyondTheDeclaredBufferAreNeverWritten)
{
    std::vector<uint32_t> small(256 * 100, 0x11111111u);
    PpuBeginDrawing(ppu, small.data(), 256 * 4, kPpuRenderWholeLine);
    PpuBindFrameBufferSize(ppu, small.data(), small.size() * 4);
    set_colour(0, 0x7FFF);
    render(); // ASan catches any write past the 100 rows
    EXPECT_EQ(small[0], 0x00FFFFFFu);
    EXPECT_EQ(small.back(), 0x00FFFFFFu);

    // A buffer bound without a size is not drawn into.
    std::vector<uint32_t> unsized(256 * kRows, 0x22222222u);
    PpuBeginDrawing(ppu, unsized.data(), 256 * 4, kPpuRenderWholeLine);
    render();
    EXPECT_EQ(unsized[0], 0x22222222u);

    // A pitch narrower than a row is refused.
    PpuBeginDrawing(ppu, small.data(), 200 * 4, kPpuRenderWholeLine);
    PpuBindFrameBufferSize(ppu, small.data(), small.size() * 4);
    small[0] = 0x33333333u;
    render();
    EXPECT_EQ(small[0], 0x33333333u);
}

TEST_F(PpuRenderTest, ExtraColumnsWidenTheRowAndStayInsideIt)
{
    // 16 extra columns per side: rows of 288 pixels, column x at pixel x + 16, BG1 drawn from the
    // live tilemap into the margins; the buffer is exactly 224 such rows.
    tile(kBgChr + 16, 4, [](int x, int) { return x + 1; });
    map_fill(0x0000, 0x0001);
    w(0x2105, 0x01);
    w(0x212C, 0x01);
    PpuRenderState *rs = ppu_render_state();
    rs->budget = rs->extraLeft = rs->extraRight = 16;
    std::vector<uint32_t> wide(288 * kRows, 0x44444444u);
    PpuBeginDrawing(ppu, wide.data(), 288 * 4, kPpuRenderWholeLine);
    PpuBindFrameBufferSize(ppu, wide.data(), wide.size() * 4);
    render();
    rs->budget = rs->extraLeft = rs->extraRight = 0;
    EXPECT_EQ(wide[0], idx(1));      // column -16: source column 496, tile column 0
    EXPECT_EQ(wide[16 + 3], idx(4)); // column 3
    EXPECT_EQ(wide[287], idx(8));    // column 271
    EXPECT_EQ(wide.back(), idx(8));  // last row, last column
}

} // namespace
