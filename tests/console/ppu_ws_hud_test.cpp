// Widescreen HUD, sprite hints, overlay surfaces and captures, extra objects and the Mode 2 capture
// planes: the setters' clamps and refusals, and what the whole-line renderer (and the legacy one for the
// extra objects) draws with them. Expectations about pictures are stated against the test's own model
// of the scene (which native column, which colour), not the renderer's tables. Scenes are built through
// the PPU's register ports; sprites are written into OAM directly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/ppu_widescreen.h"
#include "support/test_support.h"

namespace {

constexpr int32_t kRowPixels = 800;
constexpr uint32_t kUnwritten = 0xDEADBEEFu;
constexpr uint16_t kChr = 0x1000;    // character base of every BG
constexpr uint16_t kObjChr = 0x4000; // sprite characters (OBSEL = 2)
constexpr uint32_t kObjValue = 5;    // every sprite pixel has value 5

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

uint32_t sprite_rgb(uint32_t palette)
{
    return rgb(index_colour(128 + 16 * palette + kObjValue));
}

void write_ppm(const std::string &path, const std::vector<uint32_t> &pixels, int32_t width, int32_t height,
               int32_t pitch)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * pitch + x];
            const uint8_t bytes[3] = {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                      static_cast<uint8_t>(p)};
            std::fwrite(bytes, 1, 3, f);
        }
    std::fclose(f);
    // A person may keep the picture to look at: CORVANE_TEST_KEEP_PPM names a folder.
    if (const char *keep = std::getenv("CORVANE_TEST_KEEP_PPM"); keep && keep[0])
        std::filesystem::copy_file(path, std::filesystem::path(keep) / std::filesystem::path(path).filename(),
                                   std::filesystem::copy_options::overwrite_existing);
}

class PpuWsHudTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ppu = ppu_init();
        ASSERT_NE(ppu, nullptr);
        ppu_reset(ppu);
        PpuClearOverlayBindings(ppu);
        frame.assign(static_cast<size_t>(kRowPixels) * 224, kUnwritten);
        PpuBeginDrawing(ppu, frame.data(), kRowPixels * 4, kPpuRenderWholeLine);
        PpuBindFrameBufferSize(ppu, frame.data(), frame.size() * 4);
        w(0x2100, 0x0F);
        w(0x2101, 0x02); // sprite characters at 0x4000, 8/16 sizes
        w(0x210B, 0x11);
        w(0x210C, 0x11);
        w(0x2107, 0x00); // BG1 map 0x0000
        w(0x2108, 0x04); // BG2 map 0x0400
        w(0x2109, 0x08); // BG3 map 0x0800
        for (uint32_t i = 0; i < 256; ++i)
            set_colour(i, index_colour(i));
        w(0x2105, 0x01); // mode 1
        // Character 0 has pixel value x + 1 in column x; tile column t of every map shows character 0
        // with palette t & 7, so native columns are told apart.
        tile4(kChr, [](int x, int) { return static_cast<uint32_t>(x + 1); });
        for (uint16_t map = 0; map < 3; ++map) {
            std::vector<uint16_t> words(0x400);
            for (uint32_t i = 0; i < 0x400; ++i)
                words[i] = static_cast<uint16_t>((i & 7) << 10);
            vram(static_cast<uint16_t>(map * 0x400), words);
        }
        tile4(kObjChr, [](int, int) { return kObjValue; });
        for (uint32_t i = 0; i < 128; ++i)
            sprite(i, 0, 240, 0);
    }
    void TearDown() override
    {
        PpuSetExtraObjects(ppu, nullptr, 0);
        PpuClearOverlayBindings(ppu);
        PpuBindMode7HdSurface(ppu, nullptr, 0, 0, 0, 0, 0);
        PpuBindFrameBufferSize(ppu, nullptr, 0);
        ppu_free(ppu);
    }

    void w(uint16_t reg, uint8_t value) { ppu_write(ppu, static_cast<uint16_t>(reg & 0xFF), value); }
    void w16(uint16_t reg, uint16_t value)
    {
        w(reg, value & 0xFF);
        w(reg, static_cast<uint8_t>(value >> 8));
    }
    void set_colour(uint32_t index, uint16_t colour)
    {
        w(0x2121, static_cast<uint8_t>(index));
        w16(0x2122, colour);
    }
    void vram(uint16_t address, const std::vector<uint16_t> &words)
    {
        w(0x2115, 0x80);
        w(0x2116, address & 0xFF);
        w(0x2117, address >> 8);
        for (uint16_t v : words) {
            w(0x2118, v & 0xFF);
            w(0x2119, static_cast<uint8_t>(v >> 8));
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
    void scroll(int32_t layer, uint16_t h) { w16(static_cast<uint16_t>(0x210D + 2 * layer), h); }
    // Sprite i, 8x8, tile 0, at 9-bit X x9 (negative: wrapped) and Y.
    void sprite(uint32_t i, int32_t x9, uint8_t y, uint32_t palette, uint32_t priority = 3)
    {
        const uint32_t x = static_cast<uint32_t>(x9) & 0x1FF;
        ppu->oam[2 * i] = static_cast<uint16_t>((x & 0xFF) | (y << 8));
        ppu->oam[2 * i + 1] = static_cast<uint16_t>(((palette << 1) | (priority << 4)) << 8);
        uint8_t &high = ppu->highOam[i >> 2];
        high = static_cast<uint8_t>((high & ~(3u << (2 * (i & 3)))) | ((x >> 8) << (2 * (i & 3))));
    }

    void render()
    {
        std::fill(frame.begin(), frame.end(), kUnwritten);
        for (int32_t l = 0; l <= 224; ++l)
            ppu_runLine(ppu, l);
    }
    // Line column x of output line `line` (row line-1).
    uint32_t at(int32_t line, int32_t x) const
    {
        return frame[static_cast<size_t>(line - 1) * kRowPixels + ppu_render_state()->budget + x];
    }
    std::vector<uint32_t> native_row(int32_t line)
    {
        std::vector<uint32_t> row(256);
        for (int32_t x = 0; x < 256; ++x)
            row[x] = at(line, x);
        return row;
    }

    Ppu *ppu = nullptr;
    std::vector<uint32_t> frame;
};

uint32_t backdrop()
{
    return rgb(index_colour(0));
}

// BG1, BG2 and BG3 colour of native column u with scroll 0 (value u & 7 + 1, palette (u >> 3) & 7).
uint32_t bg_rgb(int32_t layer, int32_t u)
{
    const uint32_t value = static_cast<uint32_t>(u & 7) + 1, palette = static_cast<uint32_t>(u >> 3) & 7;
    if (layer == 2) // 2bpp: planes 0 and 1 only
        return (value & 3) ? rgb(index_colour(4 * palette + (value & 3))) : backdrop();
    return rgb(index_colour(16 * palette + value));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Setters

TEST_F(PpuWsHudTest, HudSettersClampAndKeepWhatTheyMust)
{
    const PpuRenderState *rs = ppu_render_state();
    PpuSetWidescreenHudAlwaysVisible(ppu, 1);
    PpuSetWidescreenHudSplit(ppu, 0xC0 | 40, 10, 200);
    EXPECT_EQ(rs->hudLines, 0x40 | 40); // lines & 0x7F
    EXPECT_EQ(rs->hudSplit, 0x80 | 0x40 | 40);
    PpuSetWidescreenHudSplit(ppu, 40, 0, 200);
    EXPECT_EQ(rs->hudLines, 0);
    EXPECT_EQ(rs->hudSplit, 0x80); // always-visible bit kept
    EXPECT_EQ(rs->hudLeftColumn, 0);
    EXPECT_EQ(rs->hudRightColumn, 200);
    PpuSetWidescreenHudSplit(ppu, 40, 120, 120); // not left < right
    EXPECT_EQ(rs->hudLines, 0);
    EXPECT_EQ(rs->hudRightColumn, 120);

    PpuSetWidescreenHudSplit(ppu, 30, 10, 200);
    PpuSetWsHudOamBand(ppu, 200, 10, 20);
    EXPECT_EQ(rs->hudLines, 200);
    EXPECT_EQ(rs->hudSplit & 0x7F, 30); // split line untouched
    PpuSetWidescreenHudAlwaysVisible(ppu, 0);
    EXPECT_EQ(rs->hudSplit, 30);

    struct Range {
        uint8_t first, count, wantFirst, wantCount;
    };
    const Range ranges[] = {{100, 50, 100, 28}, {128, 5, 0, 0}, {3, 0, 0, 0}, {0, 200, 0, 128}, {127, 1, 127, 1}};
    for (const Range &r : ranges) {
        SCOPED_TRACE(std::to_string(r.first) + "," + std::to_string(r.count));
        PpuSetWsHudOamShiftRange(ppu, r.first, r.count);
        EXPECT_EQ(rs->hudShift1First, r.wantFirst);
        EXPECT_EQ(rs->hudShift1Count, r.wantCount);
        PpuSetWsHudOamShiftRange2(ppu, r.first, r.count);
        EXPECT_EQ(rs->hudShift2First, r.wantFirst);
        EXPECT_EQ(rs->hudShift2Count, r.wantCount);
    }
    PpuSetWsHudOamShift(ppu, 200);
    EXPECT_EQ(rs->hudShift1First, 0);
    EXPECT_EQ(rs->hudShift1Count, 128);

    uint8_t hints[16] = {};
    hints[1] = 0x81;
    PpuWsSetOamLeftHints(ppu, hints);
    EXPECT_EQ(rs->leftHintsOn, 1);
    EXPECT_EQ(rs->leftHints[1], 0x81);
    PpuWsSetOamLeftHints(ppu, nullptr);
    EXPECT_EQ(rs->leftHintsOn, 0);
    EXPECT_EQ(rs->leftHints[1], 0);

    EXPECT_EQ(PpuSetMode2LayerCapture(ppu, 0), 1);
    EXPECT_NE(PpuGetMode2LayerCapture(ppu), nullptr);
    EXPECT_EQ(PpuSetMode2LayerCapture(ppu, 1), 2);
    EXPECT_EQ(PpuSetMode2LayerCapture(ppu, 7), 0);
    EXPECT_EQ(PpuGetMode2LayerCapture(ppu), nullptr);
    EXPECT_NE(PpuGetMode2Bg1Palette(ppu), nullptr);

    // A reset clears every one of them; PpuSetExtraSpace clears none.
    PpuSetWidescreenHudSplit(ppu, 30, 10, 200);
    PpuSetExtraSpace(ppu, 16);
    EXPECT_EQ(rs->hudLines, 30);
    ppu_reset(ppu);
    EXPECT_EQ(rs->hudLines, 0);
    EXPECT_EQ(rs->hudSplit, 0);
    EXPECT_EQ(rs->hudShift1Count, 0);
}

TEST_F(PpuWsHudTest, OverlayBindingsAndCapturesRefuseAndClip)
{
    const PpuRenderState *rs = ppu_render_state();
    std::vector<uint32_t> surface(800 * 240);
    struct Bind {
        int32_t slot;
        uint32_t pitch;
        int want;
    };
    const Bind binds[] = {{0, 1026, 0},  {0, 1020, 0}, {0, 3204, 0}, {5, 2048, 0},
                          {-1, 2048, 0}, {0, 1024, 1}, {4, 3200, 1}};
    for (const Bind &b : binds) {
        SCOPED_TRACE("slot " + std::to_string(b.slot) + " pitch " + std::to_string(b.pitch));
        EXPECT_EQ(PpuBindOverlaySurface(ppu, b.slot, surface.data(), b.pitch), b.want);
    }
    EXPECT_EQ(rs->overlayPitches[0], 1024u); // the refusals left the binding alone

    EXPECT_EQ(PpuSetOverlayOamRange(ppu, 0, 4), 0); // no slot-4 capture yet
    EXPECT_TRUE(PpuSetOverlayCapture(ppu, 0, -300, 230, 100, 20, 3));
    const PpuOverlayCapture &c = rs->overlayCaptures[0];
    EXPECT_EQ(c.x0, -272);
    EXPECT_EQ(c.x1, -200);
    EXPECT_EQ(c.y0, 230);
    EXPECT_EQ(c.y1, 240);
    EXPECT_EQ(c.cut, 1);
    EXPECT_EQ(c.oamCount, 0);
    EXPECT_FALSE(PpuSetOverlayCapture(ppu, 0, 0, 0, 0, 10, 0));
    EXPECT_FALSE(PpuSetOverlayCapture(ppu, 0, 600, 0, 10, 10, 0)); // wholly right of the line
    EXPECT_FALSE(PpuSetOverlayCapture(ppu, 0, 0, 240, 10, 10, 0));
    EXPECT_FALSE(PpuSetOverlayCapture(ppu, 5, 0, 0, 10, 10, 0));
    EXPECT_EQ(c.x0, -272); // unchanged by the refusals

    EXPECT_TRUE(PpuSetOverlayCapture(ppu, 4, 500, 0, 100, 10, 0));
    EXPECT_EQ(rs->overlayCaptures[4].x1, 528);
    EXPECT_EQ(rs->overlayCaptures[4].oamCount, 128);
    EXPECT_EQ(PpuSetOverlayOamRange(ppu, 120, 9), 0);
    EXPECT_EQ(PpuSetOverlayOamRange(ppu, 128, 1), 0);
    EXPECT_EQ(PpuSetOverlayOamRange(ppu, 120, 8), 1);
    EXPECT_EQ(rs->overlayCaptures[4].oamFirst, 120);

    // Reset keeps surfaces and pitches, not captures; unbinding a slot drops its capture.
    ppu_reset(ppu);
    EXPECT_EQ(rs->overlaySurfaces[4], surface.data());
    EXPECT_EQ(rs->overlayCaptures[4].x1, 0);
    EXPECT_TRUE(PpuSetOverlayCapture(ppu, 4, 0, 0, 10, 10, 0));
    EXPECT_EQ(PpuBindOverlaySurface(ppu, 4, nullptr, 0), 1);
    EXPECT_EQ(rs->overlayPitches[4], 0u);
    EXPECT_EQ(rs->overlayCaptures[4].x1, 0);
}

// ---------------------------------------------------------------------------------------------
// Overlay rows

TEST_F(PpuWsHudTest, LayerCaptureRowsFollowTheColumnMappingAndTheCutLeavesTheLayerOut)
{
    w(0x212C, 0x01); // BG1
    PpuSetExtraSpace(ppu, 32);
    // An 800-pixel surface: l = 272, so line column -272 is pixel 0.
    std::vector<uint32_t> wide(800 * 224, kUnwritten);
    ASSERT_EQ(PpuBindOverlaySurface(ppu, 0, wide.data(), 3200), 1);
    PpuBindOverlaySurfaceSize(ppu, 0, wide.data(), wide.size() * 4);
    ASSERT_TRUE(PpuSetOverlayCapture(ppu, 0, -272, 10, 800, 20, 0));
    render();
    for (int32_t x = -272; x < 528; ++x) {
        SCOPED_TRACE("column " + std::to_string(x));
        const uint32_t got = wide[static_cast<size_t>(14) * 800 + x + 272];
        if (x < -32 || x >= 288) // BG1 is drawn over the columns in use only
            ASSERT_EQ(got, 0u);
        else
            ASSERT_EQ(got, 0xFF000000u | at(15, x)); // uncut: the main picture shows the same pixel
    }
    EXPECT_EQ(wide[static_cast<size_t>(9) * 800 + 300], 0u); // rows outside the capture are cleared
    EXPECT_EQ(wide[static_cast<size_t>(30) * 800 + 300], 0u);
    EXPECT_EQ(at(15, 40), bg_rgb(0, 40));

    // A 512-pixel surface (l = 128) with a cut rectangle [100, 150) on rows 10..29.
    std::vector<uint32_t> narrow(512 * 224, kUnwritten);
    ASSERT_EQ(PpuBindOverlaySurface(ppu, 0, narrow.data(), 2048), 1);
    PpuBindOverlaySurfaceSize(ppu, 0, narrow.data(), narrow.size() * 4);
    ASSERT_TRUE(PpuSetOverlayCapture(ppu, 0, 100, 10, 50, 20, 1));
    render();
    for (int32_t x = -32; x < 288; ++x) {
        SCOPED_TRACE("column " + std::to_string(x));
        const bool inside = x >= 100 && x < 150;
        const int32_t u = x < 0 ? x + 256 : (x > 255 ? x - 256 : x); // BG1's map repeats every 256
        EXPECT_EQ(at(15, x), inside ? backdrop() : bg_rgb(0, u));
        EXPECT_EQ(narrow[static_cast<size_t>(14) * 512 + x + 128], inside ? 0xFF000000u | bg_rgb(0, x) : 0u);
        EXPECT_EQ(at(40, x), bg_rgb(0, u)); // outside the capture's rows nothing is cut
    }
}

TEST_F(PpuWsHudTest, OverlaySurfaceIsDrawnOnlyWithinItsDeclaredSize)
{
    w(0x212C, 0x01);
    // Room for 300 rows, of which only 10 are declared: no row from 10 on is touched.
    std::vector<uint32_t> surface(256 * 300, kUnwritten);
    ASSERT_EQ(PpuBindOverlaySurface(ppu, 0, surface.data(), 1024), 1);
    ASSERT_TRUE(PpuSetOverlayCapture(ppu, 0, 0, 0, 256, 240, 0));
    render(); // no size declared yet: nothing is drawn
    for (uint32_t v : surface)
        ASSERT_EQ(v, kUnwritten);
    PpuBindOverlaySurfaceSize(ppu, 0, surface.data(), 10 * 1024);
    render();
    EXPECT_EQ(surface[9 * 256 + 40], 0xFF000000u | bg_rgb(0, 40));
    for (size_t i = 10 * 256; i < surface.size(); ++i)
        ASSERT_EQ(surface[i], kUnwritten) << i;
}

TEST_F(PpuWsHudTest, SpriteCaptureTakesItsOamRangeAndCutsItFromTheLine)
{
    w(0x212C, 0x10); // sprites only
    sprite(0, 40, 20, 1);
    sprite(1, 60, 20, 2);
    sprite(2, 200, 20, 3); // in range, outside the rectangle
    std::vector<uint32_t> surface(256 * 224, kUnwritten);
    ASSERT_EQ(PpuBindOverlaySurface(ppu, 4, surface.data(), 1024), 1);
    PpuBindOverlaySurfaceSize(ppu, 4, surface.data(), surface.size() * 4);
    ASSERT_TRUE(PpuSetOverlayCapture(ppu, 4, 0, 0, 128, 224, 1));
    ASSERT_EQ(PpuSetOverlayOamRange(ppu, 0, 1) + PpuSetOverlayOamRange(ppu, 2, 1), 2); // the second wins
    ASSERT_EQ(PpuSetOverlayOamRange(ppu, 0, 3), 1);
    ASSERT_EQ(PpuSetOverlayOamRange(ppu, 0, 1), 1); // sprite 0 only
    render();
    const uint32_t *row = surface.data() + 24 * 256; // line 25
    EXPECT_EQ(row[40], 0xFF000000u | sprite_rgb(1));
    EXPECT_EQ(row[60], 0u);            // sprite 1 is outside the OAM range
    EXPECT_EQ(at(25, 40), backdrop()); // cut out of the picture
    EXPECT_EQ(at(25, 60), sprite_rgb(2));
    EXPECT_EQ(at(25, 200), sprite_rgb(3));
    EXPECT_EQ(surface[100 * 256 + 40], 0u); // lines without the sprite: cleared rows

    // Uncut, the captured sprite stays in the picture as well.
    ASSERT_TRUE(PpuSetOverlayCapture(ppu, 4, 0, 0, 128, 224, 0));
    render();
    EXPECT_EQ(at(25, 40), sprite_rgb(1));
    EXPECT_EQ(row[40], 0xFF000000u | sprite_rgb(1));
    EXPECT_EQ(row[60], 0xFF000000u | sprite_rgb(2)); // a new capture takes all 128 sprites
}

// ---------------------------------------------------------------------------------------------
// Extra objects

TEST_F(PpuWsHudTest, ExtraObjectsTakeTheirPlaceAmongSpritesInBothRenderers)
{
    w(0x212C, 0x11); // BG1 and sprites
    // Priority rotation from sprite 2: sprite 5 has rotated index 3.
    w(0x2102, 4);
    w(0x2103, 0x80);
    sprite(5, 40, 20, 1, 3);
    const uint16_t red = 0x8000 | 0x001F, green = 0x8000 | 0x03E0, blue = 0x8000 | 0x7C00;
    std::vector<uint16_t> redPx(16 * 8, red), greenPx(16 * 8, green), bluePx(16 * 8, blue);
    redPx[3] = 0x001F; // bit 15 clear: transparent
    std::vector<PpuExtraObject> objects(4);
    // An object's order is an OAM index, rotated like the sprites' own. Order 5 = sprite 5's place: the
    // object stays behind that sprite's pixels and shows beside them.
    objects[0] = {36, 20, 16, 8, 16, 3, 1, 5, 1, redPx.data()};
    // Line 31: order 4 in front of order 5, both in front of sprite 6.
    objects[1] = {44, 30, 8, 8, 16, 3, 1, 5, 1, greenPx.data()};
    objects[2] = {44, 30, 8, 8, 16, 3, 0, 4, 9, bluePx.data()};
    // Depth 0 never draws.
    objects[3] = {100, 20, 8, 8, 8, 3, 1, 0, 0, greenPx.data()};
    sprite(6, 44, 30, 1, 3);
    PpuSetExtraObjects(ppu, objects.data(), objects.size());
    render();
    auto line21 = [&] {
        return std::vector<uint32_t>{at(21, 36), at(21, 39), at(21, 40), at(21, 47), at(21, 48),
                                     at(21, 51), at(31, 44), at(31, 51), at(21, 100)};
    };
    const std::vector<uint32_t> whole = line21();
    EXPECT_EQ(whole[0], rgb(0x001F));   // object pixel left of the sprite
    EXPECT_EQ(whole[1], bg_rgb(0, 39)); // transparent object pixel: the layer behind
    EXPECT_EQ(whole[2], sprite_rgb(1)); // the sprite's pixel stays in front of an equal order
    EXPECT_EQ(whole[3], sprite_rgb(1));
    EXPECT_EQ(whole[4], rgb(0x001F)); // right of the sprite, the object again
    EXPECT_EQ(whole[5], rgb(0x001F));
    EXPECT_EQ(whole[6], rgb(0x7C00)); // order 4 in front of order 5 and of sprite 6
    EXPECT_EQ(whole[7], rgb(0x7C00));
    EXPECT_EQ(whole[8], bg_rgb(0, 100)); // depth 0: nothing
    EXPECT_EQ(ppu_render_state()->objColourLine[100 + kPpuLineOrigin], 0);

    // The legacy renderer shows the same colours from the same colour line.
    PpuBeginDrawing(ppu, frame.data(), kRowPixels * 4, 0);
    render();
    EXPECT_EQ(line21(), whole);
}

TEST_F(PpuWsHudTest, ComposeExtraObjectsSkipsMalformedObjects)
{
    const uint16_t px[4] = {0x8001, 0x8002, 0x8003, 0x8004};
    struct Case {
        const char *name;
        PpuExtraObject o;
        bool placed;
    };
    const Case cases[] = {
        {"good", {0, 0, 2, 2, 2, 1, 1, 0, 1, px}, true},
        {"null pixels", {0, 0, 2, 2, 2, 1, 1, 0, 1, nullptr}, false},
        {"depth 0", {0, 0, 2, 2, 2, 1, 1, 0, 0, px}, false},
        {"priority 4", {0, 0, 2, 2, 2, 4, 1, 0, 1, px}, false},
        {"negative order", {0, 0, 2, 2, 2, 1, 1, -1, 1, px}, false},
        {"stride below width", {0, 0, 2, 2, 1, 1, 1, 0, 1, px}, false},
        {"row above", {0, 1, 2, 2, 2, 1, 1, 0, 1, px}, false},
        {"off the line", {600, 0, 2, 2, 2, 1, 1, 0, 1, px}, false},
        {"half off the left", {-273, 0, 2, 2, 2, 1, 1, 0, 1, px}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> entries(kPpuLineEntries, kPpuBackdropEntry), colours(kPpuLineEntries, 0);
        std::vector<uint64_t> order(kPpuLineEntries, ~0ull);
        const bool placed =
            PpuComposeExtraObjects(&c.o, 1, 0, -272, 800, 0, entries.data(), colours.data(), order.data());
        EXPECT_EQ(placed, c.placed);
        if (c.placed) {
            const int32_t idx = c.o.x < -272 ? 0 : c.o.x + 272;
            const uint16_t want = c.o.x < -272 ? 0x8002 : 0x8001;
            EXPECT_EQ(entries[idx], (1 << 14) | 0x24C0);
            EXPECT_EQ(colours[idx], want);
            EXPECT_EQ(order[idx], 1u);
        }
    }
    // Plain objects (colourMath 0) carry the palette 0-3 sprite code; the key rotates with the first
    // sprite.
    PpuExtraObject plain = {0, 0, 1, 1, 1, 2, 0, 5, 7, px};
    std::vector<uint16_t> entries(kPpuLineEntries), colours(kPpuLineEntries);
    std::vector<uint64_t> order(kPpuLineEntries, ~0ull);
    ASSERT_TRUE(PpuComposeExtraObjects(&plain, 1, 0, -272, 800, 7, entries.data(), colours.data(), order.data()));
    EXPECT_EQ(entries[272], (2 << 14) | 0x2680);
    EXPECT_EQ(order[272], (static_cast<uint64_t>((5 - 7) & 0x7F) << 32) | 7);
}

// ---------------------------------------------------------------------------------------------
// HUD and hints

TEST_F(PpuWsHudTest, HudSpritesShiftIntoTheMarginsAndBg3SplitsIntoFiveSpans)
{
    w(0x212C, 0x14); // BG3 and sprites
    PpuSetExtraSpace(ppu, 32);
    PpuSetWidescreenHudSplit(ppu, 40, 64, 192);
    PpuSetWsHudOamShiftRange(ppu, 0, 2);
    sprite(0, 10, 10, 1);  // HUD, left part: moves left by 32
    sprite(1, 200, 10, 2); // HUD, right part: moves right by 32
    sprite(2, 20, 10, 3);  // outside the shift ranges: stays
    sprite(3, 10, 100, 1); // Y below the band: stays
    render();
    EXPECT_EQ(at(12, -22), sprite_rgb(1));
    EXPECT_EQ(at(12, -15), sprite_rgb(1));
    EXPECT_EQ(at(12, 232), sprite_rgb(2));
    EXPECT_EQ(at(12, 20), sprite_rgb(3));
    EXPECT_NE(at(12, 10), sprite_rgb(1));
    EXPECT_EQ(at(102, 10), sprite_rgb(1));

    // BG3 on a HUD line: [-32, 32) shows native 0..63, [32, 64) and [192, 224) stay empty, the middle in
    // place, [224, 288) shows native 192..255. Below the split BG3 keeps to the native columns.
    w(0x212C, 0x04);
    render();
    for (int32_t x = -32; x < 288; ++x) {
        SCOPED_TRACE("column " + std::to_string(x));
        uint32_t want = backdrop();
        if (x < 32)
            want = bg_rgb(2, x + 32);
        else if (x >= 64 && x < 192)
            want = bg_rgb(2, x);
        else if (x >= 224)
            want = bg_rgb(2, x - 32);
        EXPECT_EQ(at(12, x), want);
        EXPECT_EQ(at(50, x), x >= 0 && x < 256 ? bg_rgb(2, x) : backdrop());
    }
}

TEST_F(PpuWsHudTest, AlwaysVisibleHudShowsBg3AndHudSpritesInUnusedMargins)
{
    w(0x212C, 0x15);                   // BG1, BG3, sprites
    PpuSetExtraSpaceCentered(ppu, 32); // 32 columns laid out per side, none in use
    PpuSetWidescreenHudSplit(ppu, 40, 64, 192);
    PpuSetWidescreenHudAlwaysVisible(ppu, 1);
    PpuSetWsHudOamShiftRange2(ppu, 0, 1);
    sprite(0, 10, 10, 1); // moves left by the whole budget
    render();
    EXPECT_EQ(at(12, -32), bg_rgb(2, 0)); // BG3 through the margin
    EXPECT_EQ(at(12, -22), sprite_rgb(1));
    EXPECT_EQ(at(12, 286), bg_rgb(2, 254));
    EXPECT_EQ(at(12, 40), bg_rgb(0, 40));            // native columns as ever
    EXPECT_EQ(at(12, -40 + 32 + 32), bg_rgb(0, 24)); // column 24: BG1 in front of BG3
    // Below the split and the band the margins are not written at all.
    EXPECT_EQ(at(100, -1), kUnwritten);
    EXPECT_EQ(at(100, 256), kUnwritten);
    // Without the always-visible bit, margins that are not in use stay black on HUD lines.
    PpuSetWidescreenHudAlwaysVisible(ppu, 0);
    render();
    EXPECT_EQ(at(12, -32), 0u);
    EXPECT_EQ(at(12, 286), 0u);
}

// An anchor band pins native columns 0..39 and 200..255 of BG1 to the two edges: to the ends of the
// whole budget while the HUD is always visible (whatever is in use), else to the ends of the columns in
// use. Each case renders the whole frame (kept as a picture) and checks every column of a line in the
// band and of one outside it, in mode 1 (plain drawer) and mode 2 (offset-per-tile drawer; the BG3
// offsets here move nothing).
TEST_F(PpuWsHudTest, AnchorBandsUseTheWholeBudgetWhileTheHudIsAlwaysVisible)
{
    constexpr int32_t kBudget = 32, kLeftEnd = 40, kRightBegin = 200, kBandLine = 30, kOtherLine = 100;
    constexpr int32_t kGap = -1; // a gap column: the layer draws nothing there
    struct Case {
        uint8_t always;
        int32_t inUse;  // extra columns in use on each side
        int32_t pinned; // width the band's edges are pinned to (0: no anchoring)
    };
    const Case cases[] = {{1, 0, kBudget}, {1, 8, kBudget}, {0, 8, 8}, {0, 0, 0}};
    // Native column shown at line column x of an anchored line, or kGap.
    auto anchored = [](int32_t x, int32_t pinned) {
        if (x < kLeftEnd - pinned)
            return x + pinned;
        if (x < kLeftEnd)
            return kGap;
        if (x < kRightBegin)
            return x;
        if (x < kRightBegin + pinned)
            return kGap;
        return x - pinned;
    };
    testsupport::TempDir dir;
    w(0x212C, 0x01);
    for (uint8_t mode : {1, 2}) {
        w(0x2105, mode);
        for (const Case &c : cases) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", always visible " + std::to_string(c.always) +
                         ", in use " + std::to_string(c.inUse));
            PpuSetExtraSpaceCentered(ppu, kBudget);
            PpuSetExtraSideSpace(ppu, c.inUse, c.inUse, 0);
            PpuSetWidescreenHudAlwaysVisible(ppu, c.always);
            PpuSetWidescreenLayerAnchorBand(ppu, 0, 20, 60, kLeftEnd, kRightBegin);
            render();
            write_ppm((dir.path() / ("anchor_mode" + std::to_string(mode) + "_always" + std::to_string(c.always) +
                                     "_inuse" + std::to_string(c.inUse) + ".ppm"))
                          .string(),
                      frame, 256 + 2 * kBudget, 224, kRowPixels);
            for (int32_t x = -kBudget; x < 256 + kBudget; ++x) {
                SCOPED_TRACE("line column " + std::to_string(x));
                const bool inUse = x >= -c.inUse && x < 256 + c.inUse;
                // Outside the band the live tilemap fills the columns in use and nothing else is written.
                EXPECT_EQ(at(kOtherLine, x), inUse ? bg_rgb(0, x & 255) : kUnwritten);
                // The always-visible HUD writes the whole budget on an anchored line: black where
                // nothing visible falls in the columns not in use.
                const bool written = inUse || c.always;
                const int32_t native = c.pinned == 0 ? (x & 255) : anchored(x, c.pinned);
                uint32_t want = kUnwritten;
                if (written && native != kGap)
                    want = bg_rgb(0, native);
                else if (written)
                    want = inUse ? backdrop() : 0u;
                ASSERT_EQ(at(kBandLine, x), want) << "(line " << kBandLine << ")";
            }
        }
    }
    PpuSetWidescreenHudAlwaysVisible(ppu, 0);
}

TEST_F(PpuWsHudTest, LeftHintsKeepUnhintedSpritesOutOfTheMarginUnlessHeld)
{
    w(0x212C, 0x10);
    PpuSetExtraSpace(ppu, 32);
    uint8_t hints[16] = {};
    hints[0] = 0x02; // sprite 1
    PpuWsSetOamLeftHints(ppu, hints);
    sprite(0, -16, 10, 1); // wholly in the margin, unhinted: dropped
    sprite(1, -24, 30, 2); // hinted: drawn
    sprite(2, -4, 50, 3);  // across the edge, unhinted: clipped at column 0
    render();
    EXPECT_EQ(at(12, -16), 0u + backdrop());
    EXPECT_EQ(at(32, -24), sprite_rgb(2));
    EXPECT_EQ(at(52, -4), backdrop());
    EXPECT_EQ(at(52, -1), backdrop());
    EXPECT_EQ(at(52, 0), sprite_rgb(3));
    EXPECT_EQ(at(52, 3), sprite_rgb(3));

    // Sprite 0 moves by 4 columns between frames: the wrap history holds it, so it shows (unclipped).
    sprite(0, -20, 10, 1);
    render();
    EXPECT_EQ(ppu->holdCount[0], 4);
    EXPECT_EQ(at(12, -20), sprite_rgb(1));
    // Without hints nothing is dropped or clipped.
    PpuWsSetOamLeftHints(ppu, nullptr);
    render();
    EXPECT_EQ(at(52, -4), sprite_rgb(3));
}

TEST_F(PpuWsHudTest, RightHintsLetOnlyHintedSpritesStayRight)
{
    w(0x212C, 0x10);
    PpuSetExtraSpace(ppu, 32);
    sprite(0, 270, 10, 1);
    sprite(1, 275, 30, 2);
    render();
    EXPECT_EQ(at(12, 270), sprite_rgb(1));
    EXPECT_EQ(at(32, 275), sprite_rgb(2));
    uint8_t hints[16] = {};
    hints[0] = 0x01;
    PpuWsSetOamRightHints(ppu, hints);
    render();
    EXPECT_EQ(at(12, 270), sprite_rgb(1));
    EXPECT_EQ(at(32, 275), backdrop()); // wrapped to -237, off the line
    EXPECT_EQ(ppu->historyX[1], 275 - 512);
}

// ---------------------------------------------------------------------------------------------
// Mode 2 capture planes

TEST_F(PpuWsHudTest, Mode2CapturePlanesHoldTheCapturedLayerAndBg1Palettes)
{
    w(0x212C, 0x03);
    scroll(1, 3);
    // BG2 map column 5 shows character 1, which is empty: transparent there.
    for (uint16_t r = 0; r < 32; ++r)
        vram(static_cast<uint16_t>(0x0400 + 5 + 32 * r), {0x0001});
    ASSERT_EQ(PpuSetMode2LayerCapture(ppu, 1), 2);
    render();
    const uint8_t *cap = PpuGetMode2LayerCapture(ppu);
    const uint8_t *pal = PpuGetMode2Bg1Palette(ppu);
    ASSERT_NE(cap, nullptr);
    for (int32_t line : {1, 8, 224}) {
        for (int32_t x = 0; x < 256; ++x) {
            SCOPED_TRACE("line " + std::to_string(line) + " column " + std::to_string(x));
            const int32_t u = x + 3;
            const bool empty = ((u >> 3) & 31) == 5;
            const uint8_t want = empty ? 0 : static_cast<uint8_t>((((u >> 3) & 7) << 4) | ((u & 7) + 1));
            ASSERT_EQ(cap[(line - 1) * 256 + x], want);
            ASSERT_EQ(pal[(line - 1) * 256 + x], ((x >> 3) & 7) << 4);
        }
    }
    // BG1 off the main screen: only its cleared palette row; BG1 captured in mode 2 fills both.
    w(0x212C, 0x02);
    render();
    EXPECT_EQ(pal[10 * 256 + 100], 0);
    EXPECT_NE(cap[10 * 256 + 100], 0);
    w(0x2105, 0x02);
    w(0x212C, 0x01);
    PpuSetMode2LayerCapture(ppu, 0);
    render();
    EXPECT_EQ(cap[10 * 256 + 100], ((100 >> 3) & 7) << 4 | ((100 & 7) + 1));
    EXPECT_EQ(pal[10 * 256 + 100], ((100 >> 3) & 7) << 4);
}

// ---------------------------------------------------------------------------------------------
// The whole scene, written out

TEST_F(PpuWsHudTest, SceneAtBudget32WithEveryOutput)
{
    w(0x212C, 0x17); // BG1, BG2, BG3, sprites
    w(0x2105, 0x09); // mode 1, BG3 priority
    scroll(1, 100);
    PpuSetExtraSpace(ppu, 32);
    PpuSetWidescreenBg3Widen(ppu, 1);
    PpuSetWidescreenHudSplit(ppu, 24, 64, 192);
    PpuSetWsHudOamShiftRange(ppu, 0, 2);
    uint8_t hints[16] = {};
    hints[0] = 0x05; // sprites 0 (moved into the margin as HUD) and 2; the others are clipped at column 0
    PpuWsSetOamLeftHints(ppu, hints);
    sprite(0, 8, 4, 4);     // HUD left
    sprite(1, 240, 4, 5);   // HUD right
    sprite(2, -20, 120, 6); // hinted into the left margin
    sprite(3, -20, 140, 7); // unhinted: dropped
    sprite(4, 120, 100, 4); // captured by slot 4
    std::vector<uint32_t> bgSurface(512 * 224, 0), objSurface(320 * 224, 0);
    ASSERT_EQ(PpuBindOverlaySurface(ppu, 0, bgSurface.data(), 2048), 1);
    PpuBindOverlaySurfaceSize(ppu, 0, bgSurface.data(), bgSurface.size() * 4);
    ASSERT_TRUE(PpuSetOverlayCapture(ppu, 0, 40, 60, 80, 60, 1));
    ASSERT_EQ(PpuBindOverlaySurface(ppu, 4, objSurface.data(), 1280), 1);
    PpuBindOverlaySurfaceSize(ppu, 4, objSurface.data(), objSurface.size() * 4);
    ASSERT_TRUE(PpuSetOverlayCapture(ppu, 4, 100, 90, 60, 30, 0));
    ASSERT_EQ(PpuSetOverlayOamRange(ppu, 4, 1), 1);
    std::vector<uint16_t> ring(24 * 24, 0);
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 24; ++x) {
            const int32_t d = (x - 12) * (x - 12) + (y - 12) * (y - 12);
            if (d < 144 && d > 40)
                ring[static_cast<size_t>(y) * 24 + x] = static_cast<uint16_t>(0x8000 | (x + y) | 0x7C00);
        }
    const PpuExtraObject objects[2] = {{-28, 170, 24, 24, 24, 3, 0, 0, 1, ring.data()},
                                       {270, 170, 24, 24, 24, 3, 1, 0, 1, ring.data()}};
    PpuSetExtraObjects(ppu, objects, 2);
    render();

    testsupport::TempDir dir;
    write_ppm((dir.path() / "ws_hud_scene.ppm").string(), frame, 320, 224, kRowPixels);
    write_ppm((dir.path() / "ws_hud_bg1_overlay.ppm").string(), bgSurface, 512, 224, 512);
    write_ppm((dir.path() / "ws_hud_obj_overlay.ppm").string(), objSurface, 320, 224, 320);

    EXPECT_EQ(at(6, 8 - 32), sprite_rgb(4));
    EXPECT_EQ(at(6, 240 + 32), sprite_rgb(5));
    EXPECT_EQ(at(122, -20), sprite_rgb(6));
    EXPECT_NE(at(142, -20), sprite_rgb(7));
    EXPECT_EQ(objSurface[static_cast<size_t>(101) * 320 + 120 + 32], 0xFF000000u | sprite_rgb(4));
    EXPECT_EQ(at(102, 120), sprite_rgb(4)); // uncut
    // Inside the cut rectangle BG1 is left out: BG2 shows there; the overlay holds BG1.
    const int32_t u2 = (70 + 100) & 255;
    EXPECT_EQ(at(80, 70), bg_rgb(1, u2));
    EXPECT_EQ(bgSurface[static_cast<size_t>(79) * 512 + 70 + 128], 0xFF000000u | bg_rgb(0, 70));
    EXPECT_EQ(at(80, 130), bg_rgb(0, 130));
    EXPECT_EQ(at(175, -16), rgb(static_cast<uint16_t>((12 + 4) | 0x7C00))); // the left object, column 12, row 4
}

// ---------------------------------------------------------------------------------------------
// Mode 7 HD line

class PpuMode7HdTest : public PpuWsHudTest {
  protected:
    void SetUp() override
    {
        PpuWsHudTest::SetUp();
        // Map byte at word w (128 x 128 tiles) and character bytes: tile t pixel (x, y) = t + 8y + x, never 0.
        std::vector<uint16_t> words(0x8000);
        for (uint32_t i = 0; i < 0x8000; ++i) {
            const uint32_t mapByte = ((i & 127) * 3 + (i >> 7) * 5) & 0xFF;
            const uint32_t t = i >> 6, px = i & 63;
            const uint32_t chr = ((t * 7 + (px >> 3) * 8 + (px & 7) * 3) & 0xFF) | 1;
            words[i] = static_cast<uint16_t>(mapByte | (chr << 8));
        }
        vram(0, words);
        w(0x2105, 0x07);
        w(0x212C, 0x11);
        w(0x2101, 0x00);
        tile4(0x0000, [](int, int) { return kObjValue; }); // sprite tile 0 (overwrites a few map bytes)
        identity();
    }
    void matrix(int16_t a, int16_t b, int16_t c, int16_t d, int16_t cx, int16_t cy, int16_t h, int16_t v)
    {
        w16(0x211B, static_cast<uint16_t>(a));
        w16(0x211C, static_cast<uint16_t>(b));
        w16(0x211D, static_cast<uint16_t>(c));
        w16(0x211E, static_cast<uint16_t>(d));
        w16(0x211F, static_cast<uint16_t>(cx));
        w16(0x2120, static_cast<uint16_t>(cy));
        w16(0x210D, static_cast<uint16_t>(h));
        w16(0x210E, static_cast<uint16_t>(v));
    }
    void identity() { matrix(0x100, 0, 0, 0x100, 128, 112, 40, 24); }
    // Rotated and scaled; every product with the scrolls and lines is a multiple of 64, so the native
    // fetch truncates nothing and the HD sample (0, 0) of a pixel lies exactly where the native one does.
    void rotated() { matrix(192, -128, 128, 192, 128, 112, 64, 48); }
    bool bind(uint32_t scale, uint32_t width = 256)
    {
        hdPitch = width * scale;
        hd.assign(static_cast<size_t>(hdPitch) * 224 * scale, kUnwritten);
        return PpuBindMode7HdSurface(ppu, hd.data(), hd.size() * 4, hdPitch * 4ull, width, 224, scale) == 1;
    }
    uint32_t hd_at(uint32_t row, uint32_t col) const { return hd[static_cast<size_t>(row) * hdPitch + col]; }
    // Every HD pixel of lines 1..224 is the native pixel enlarged.
    ::testing::AssertionResult enlarged(uint32_t scale, int32_t first = 1, int32_t last = 224) const
    {
        const int32_t width = 256 + 2 * ppu_render_state()->budget;
        for (int32_t line = first; line <= last; ++line)
            for (int32_t p = 0; p < width; ++p)
                for (uint32_t j = 0; j < scale; ++j)
                    for (uint32_t i = 0; i < scale; ++i) {
                        const uint32_t want = frame[static_cast<size_t>(line - 1) * kRowPixels + p];
                        const uint32_t got = hd_at(scale * (line - 1) + j, scale * p + i);
                        if (got != want)
                            return ::testing::AssertionFailure() << "line " << line << " pixel " << p << " sub " << i
                                                                 << "," << j << ": " << got << " != " << want;
                    }
        return ::testing::AssertionSuccess();
    }
    std::vector<uint32_t> hd;
    uint32_t hdPitch = 0;
};

TEST_F(PpuMode7HdTest, BindingRefusesWhatDoesNotFit)
{
    std::vector<uint32_t> buf(1024 * 240 * 4 + 4);
    uint32_t *p = buf.data();
    const uint64_t big = buf.size() * 4ull - 16;
    struct Case {
        const char *name;
        uint32_t *surface;
        uint64_t size, pitch;
        uint32_t width, height, scale;
        int want;
    };
    const Case cases[] = {
        {"good", p, big, 1024 * 4, 256, 240, 4, 1},
        {"width 257", p, big, 4096, 257, 240, 1, 0},
        {"width 254", p, big, 4096, 254, 240, 1, 0},
        {"width 802", p, big, 4096, 802, 240, 1, 0},
        {"height 0", p, big, 4096, 256, 0, 1, 0},
        {"height 241", p, big, 4096, 256, 241, 1, 0},
        {"scale 0", p, big, 4096, 256, 240, 0, 0},
        {"scale 5", p, big, 4096, 256, 240, 5, 0},
        {"unaligned pitch", p, big, 4094, 256, 240, 1, 0},
        {"unaligned surface", reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(p) + 2), big, 4096, 256, 240, 1,
         0},
        {"pitch below a row", p, big, 256 * 2 * 4 - 4, 256, 240, 2, 0},
        {"buffer too small", p, 4096ull * 2 * 240 - 1, 4096, 256, 240, 2, 0},
        {"overflowing pitch", p, ~0ull, 1ull << 62, 256, 240, 4, 0},
        {"800 wide", p, big, 800 * 4, 800, 240, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(PpuBindMode7HdSurface(ppu, nullptr, 0, 0, 0, 0, 0), 1);
        ASSERT_EQ(PpuBindMode7HdSurface(ppu, p, big, 4096, 300, 10, 3), 1);
        EXPECT_EQ(PpuBindMode7HdSurface(ppu, c.surface, c.size, c.pitch, c.width, c.height, c.scale), c.want);
        if (!c.want)
            EXPECT_EQ(ppu->hdWidth, 300u); // the previous binding stays
        else
            EXPECT_EQ(ppu->hdWidth, c.width);
    }
    EXPECT_EQ(PpuBindMode7HdSurface(nullptr, p, big, 4096, 256, 10, 1), 0);
    // Kept across a reset; unbinding always succeeds.
    ppu_reset(ppu);
    EXPECT_EQ(ppu->hdSurface, p);
    EXPECT_EQ(PpuBindMode7HdSurface(ppu, nullptr, 12, 3, 1, 1, 9), 1);
    EXPECT_EQ(ppu->hdSurface, nullptr);
    EXPECT_EQ(ppu->hdScale, 0u);
}

TEST_F(PpuMode7HdTest, OtherLinesAreEnlargedAndAMismatchClearsTheRows)
{
    w(0x2105, 0x01); // mode 1: no HD Mode 7 lines
    w(0x212C, 0x03);
    ASSERT_TRUE(bind(2));
    render();
    EXPECT_TRUE(enlarged(2));
    // With 16 margin columns the 256-wide surface no longer matches the output row: cleared.
    PpuSetExtraSpace(ppu, 16);
    std::fill(hd.begin(), hd.end(), kUnwritten);
    render();
    for (uint32_t v : hd)
        ASSERT_EQ(v, 0u);
    // A 288-wide surface matches again, margins included.
    ASSERT_TRUE(bind(2, 288));
    render();
    EXPECT_TRUE(enlarged(2));
}

TEST_F(PpuMode7HdTest, IdentityMode7AtScaleTwoEqualsTheEnlargement)
{
    sprite(0, 60, 50, 1, 3);
    ASSERT_TRUE(bind(2));
    render();
    EXPECT_TRUE(enlarged(2));
}

TEST_F(PpuMode7HdTest, RotatedMode7IsResampledUnlessAnOverlayCaptureCoversTheRow)
{
    rotated();
    sprite(0, 60, 50, 1, 3);
    w(0x2130, 0x00);
    w(0x2131, 0x01); // add the fixed colour to BG1
    w(0x2132, 0x3F);
    ASSERT_TRUE(bind(3));
    render();
    EXPECT_FALSE(enlarged(3, 20, 20)) << "a rotated line should be re-sampled";
    // Sub-sample (0, 0) of each pixel is the native pixel's own position: the native colour.
    for (int32_t x = 0; x < 256; ++x)
        EXPECT_EQ(hd_at(3 * 19, 3 * x), at(20, x)) << x;
    EXPECT_EQ(hd_at(3 * 51, 3 * 60 + 1), sprite_rgb(1)); // sprites are composed into every sample

    testsupport::TempDir dir;
    write_ppm((dir.path() / "mode7_hd_x3.ppm").string(), hd, 768, 672, static_cast<int32_t>(hdPitch));
    const std::vector<uint32_t> whole = hd;

    // The legacy path fills the surface too; its re-sampled lines are the same.
    PpuBeginDrawing(ppu, frame.data(), kRowPixels * 4, 0);
    std::fill(hd.begin(), hd.end(), kUnwritten);
    render();
    EXPECT_EQ(hd, whole);

    // Under a bound overlay capture row the line is enlarged instead.
    PpuBeginDrawing(ppu, frame.data(), kRowPixels * 4, kPpuRenderWholeLine);
    std::vector<uint32_t> surface(256 * 224, 0);
    ASSERT_EQ(PpuBindOverlaySurface(ppu, 2, surface.data(), 1024), 1);
    PpuBindOverlaySurfaceSize(ppu, 2, surface.data(), surface.size() * 4);
    ASSERT_TRUE(PpuSetOverlayCapture(ppu, 2, 0, 19, 256, 1, 0)); // row 19 = line 20
    render();
    EXPECT_TRUE(enlarged(3, 20, 20));
    EXPECT_FALSE(enlarged(3, 21, 21));
}

TEST_F(PpuMode7HdTest, NoSurfaceNoChange)
{
    rotated();
    render();
    const std::vector<uint32_t> before = frame;
    ASSERT_TRUE(bind(2));
    render();
    EXPECT_EQ(frame, before); // the native picture is the same with a surface bound
}
