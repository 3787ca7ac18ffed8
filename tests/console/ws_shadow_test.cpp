// Widescreen tilemap shadow: lookups with their hit, miss, fold, blank and raw fallbacks, learning from
// VRAM writes through the PPU's data port, prefill and force with the respect window, allocation
// failure, the idle path, and the plain 4bpp drawer taking its margin tiles from the shadow.
// The shadow is process state: every test starts with WsShadowReset, and the tests that need a
// process without maps say so and skip otherwise (ctest runs each test in its own process).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/ppu_widescreen.h"
#include "console/snes.h"
#include "console/ws_shadow.h"
#include "platform/platform_switches.h"
#include "support/scoped_env.h"

namespace {

class WsShadowTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ppu = ppu_init();
        ASSERT_NE(ppu, nullptr);
        ppu_reset(ppu);
        WsShadowReset();
        for (int layer = 0; layer < 2; ++layer) {
            WsShadowSetBlankTile(layer, 0x10000);
            WsShadowSetRespectGameWrites(layer, 0);
            WsShadowSetRetainHistory(layer, 0);
            WsShadowSetCaptureCols(layer, 0);
        }
        snes_frame_counter = 1;
    }
    void TearDown() override
    {
        WsShadowReset();
        WsShadowFrame(ppu); // nothing armed: every layer inactive again
        ppu_free(ppu);
    }

    void w(uint16_t reg, uint8_t value) { ppu_write(ppu, static_cast<uint16_t>(reg & 0xFF), value); }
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
    WsShadowMarginStats stats(int layer)
    {
        WsShadowMarginStats s{};
        WsShadowGetMarginStats(layer, &s);
        return s;
    }

    Ppu *ppu = nullptr;
};

bool needs_fresh_process()
{
    return ws_shadow_allocated_bytes() != 0;
}

} // namespace

TEST_F(WsShadowTest, IdleShadowAllocatesNothingAndAnswersLive)
{
    if (needs_fresh_process())
        GTEST_SKIP() << "a map was allocated earlier in this process";
    WsShadowFrame(ppu);
    vram(0x0000, std::vector<uint16_t>(64, 0x1234));
    WsShadowPrefillTile(0, 1, 1, 7);
    WsShadowForceTile(1, 1, 1, 7);
    EXPECT_EQ(WsShadowTile(0, -8, 10, 0, 0x0000, 0x0042), 0x0042);
    EXPECT_EQ(WsShadowTile(1, 300, 10, 0, 0x0000, 0x0043), 0x0043);
    EXPECT_EQ(WsShadowLayerActive(0), 0);
    uint16_t out = 0;
    EXPECT_EQ(WsShadowLookupWorldTile(0, 1, 1, &out), 0);
    EXPECT_EQ(ws_shadow_allocated_bytes(), 0u);
    EXPECT_EQ(stats(0).westRawFallback, 0u) << "an inactive layer counts nothing";
}

TEST_F(WsShadowTest, AllocationFailureLeavesTheLayerClearedAndLookupsLive)
{
    if (needs_fresh_process())
        GTEST_SKIP() << "a map was allocated earlier in this process";
    WsShadowSetScroll(0, 7, 9);
    ws_shadow_fail_allocations(1); // the map itself; the bits are never reached
    WsShadowSetWorld(0, 100, 50);
    EXPECT_EQ(ws_shadow_allocated_bytes(), 0u);
    EXPECT_EQ(WsShadowWorldX(0), 0);
    EXPECT_EQ(WsShadowScrollY(0), 0) << "the whole record is cleared";
    WsShadowFrame(ppu);
    EXPECT_EQ(WsShadowLayerActive(0), 0);
    EXPECT_EQ(WsShadowTile(0, -8, 10, 0, 0, 0x0042), 0x0042);

    ws_shadow_fail_allocations(3); // the stamps fail after three allocations went through
    ws_shadow_fail_allocations(0);
    WsShadowSetWorld(0, 100, 50);
    EXPECT_GT(ws_shadow_allocated_bytes(), 0u);
    WsShadowFrame(ppu);
    EXPECT_EQ(WsShadowLayerActive(0), 1);
}

TEST_F(WsShadowTest, OnlyTilesReachingOutsideTheNativeColumnsAreLookedUp)
{
    WsShadowSetWorld(0, 0, 0);
    WsShadowFrame(ppu);
    ASSERT_EQ(WsShadowLayerActive(0), 1);
    struct Case {
        int32_t x;
        bool looked_up, west;
    };
    const Case cases[] = {{0, false, false}, {248, false, false}, {249, true, false}, {256, true, false},
                          {-1, true, true},  {-8, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        const WsShadowMarginStats before = stats(0);
        WsShadowTile(0, c.x, 20, 0, 0x0000, 0x0042);
        const WsShadowMarginStats after = stats(0);
        const uint64_t west = after.westHit + after.westMiss + after.westRawFallback -
                              (before.westHit + before.westMiss + before.westRawFallback);
        const uint64_t east = after.eastHit + after.eastMiss + after.eastRawFallback -
                              (before.eastHit + before.eastMiss + before.eastRawFallback);
        EXPECT_EQ(west != 0, c.looked_up && c.west);
        EXPECT_EQ(east != 0, c.looked_up && !c.west);
    }
}

TEST_F(WsShadowTest, HitsMissesBlankAndRawFallbacks)
{
    w(0x2107, 0x10); // BG1 map at 0x1000
    WsShadowSetWorld(0, 800, 16);
    WsShadowFrame(ppu);
    // Screen x 256 on source row 20 is world (1056, 20): tile (132, 2), just east of the captured window.
    const WsShadowMarginStats s0 = stats(0);
    EXPECT_EQ(WsShadowTile(0, 256, 20, 0, 0x1000, 0x0042), 0x0042);
    EXPECT_EQ(stats(0).eastMiss, s0.eastMiss + 1);
    EXPECT_EQ(stats(0).eastRawFallback, s0.eastRawFallback + 1);

    WsShadowPrefillTile(0, 132, 2, 0x0777);
    EXPECT_EQ(WsShadowTile(0, 256, 20, 0, 0x1000, 0x0042), 0x0777);
    EXPECT_EQ(stats(0).eastHit, s0.eastHit + 1);

    // The blank tile: 0xFFFF is a real entry (stored as 0x10000), 0x10000 turns the blank off.
    WsShadowSetBlankTile(0, 0xFFFF);
    EXPECT_EQ(WsShadowTile(0, 264, 20, 0, 0x1000, 0x0042), 0xFFFF);
    EXPECT_EQ(stats(0).eastBlank, s0.eastBlank + 1);
    WsShadowSetBlankTile(0, 0x10000);
    EXPECT_EQ(WsShadowTile(0, 264, 20, 0, 0x1000, 0x0042), 0x0042);

    // Inside the captured window (world columns 100..131, rows 2..30) the live tilemap was learned.
    uint16_t out = 0xFFFF;
    ASSERT_EQ(WsShadowLookupWorldTile(0, 100, 2, &out), 1);
    EXPECT_EQ(out, ppu->vram[0x1000 + 2 * 32 + (100 & 31)]);
    EXPECT_EQ(WsShadowDebugCell(0, 100, 2, &out), 1);
    EXPECT_EQ(WsShadowDebugCell(0, 132, 2, &out), 2) << "seeded by the prefill";
    WsShadowInvalidateTile(0, 132, 2);
    EXPECT_EQ(WsShadowDebugCell(0, 132, 2, &out), 0);
    EXPECT_EQ(WsShadowDebugCell(0, 4096, 4, &out), 0);
}

TEST_F(WsShadowTest, VramWritesLandInTheWorldScreenOfTheirHalf)
{
    w(0x2107, 0x21); // BG1 map at 0x2000, 64 columns
    struct Case {
        int32_t world_x; // screen S = world_x >> 8
        uint16_t offset; // word offset in the tilemap
        int32_t column, row;
    };
    const Case cases[] = {
        {256, 1024 + 3 * 32 + 5, 32 + 5, 3},  // S = 1 odd, right half: screen 1
        {256, 3 * 32 + 6, 6, 3},              // left half: screen 0 (moving left: 256 < the last 512)
        {512, 1024 + 7, 96 + 7, 0},           // S = 2 even, right half, moving right: screen 3
        {512, 8, 64 + 8, 0},                  // left half: screen 2
    };
    WsShadowSetWorld(0, 512, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        WsShadowSetWorld(0, c.world_x, 0);
        WsShadowFrame(ppu);
        const uint16_t value = static_cast<uint16_t>(0x0A00 + c.offset);
        vram(static_cast<uint16_t>(0x2000 + c.offset), {value});
        uint16_t out = 0;
        ASSERT_EQ(WsShadowLookupWorldTile(0, c.column, c.row, &out), 1);
        EXPECT_EQ(out, value);
        WsShadowSetWorld(0, c.world_x, 0); // the next case's direction is measured from here
    }
    // Rows: the 32-row window that begins at the world's first tile row.
    WsShadowSetWorld(0, 0, 40 * 8);
    WsShadowFrame(ppu);
    vram(0x2000 + 5 * 32, {0x0BBB});
    uint16_t out = 0;
    ASSERT_EQ(WsShadowLookupWorldTile(0, 0, 64 + 5, &out), 1) << "row 5 of the window from 40 is 69";
    EXPECT_EQ(out, 0x0BBB);
    vram(0x2000 + 20 * 32, {0x0CCC});
    ASSERT_EQ(WsShadowLookupWorldTile(0, 0, 52, &out), 1);
    EXPECT_EQ(out, 0x0CCC);
}

TEST_F(WsShadowTest, PrefillYieldsToTheGameAndForceRespectsRecentWrites)
{
    WsShadowSetWorld(1, 0, 0);
    WsShadowFrame(ppu);
    w(0x2108, 0x04); // BG2 map at 0x0400
    WsShadowSetWorld(1, 0, 0);
    WsShadowFrame(ppu);
    const WsShadowMarginStats s0 = stats(1);

    snes_frame_counter = 300; // stamp 300 & 0xFF = 44
    WsShadowSetRespectGameWrites(1, 10);
    vram(0x0400 + 2 * 32 + 3, {0x0111}); // the game writes (3, 2)
    WsShadowPrefillTile(1, 3, 2, 0x0222);
    uint16_t out = 0;
    EXPECT_EQ(WsShadowDebugCell(1, 3, 2, &out), 1);
    EXPECT_EQ(out, 0x0111) << "a prefill never overwrites the game";

    WsShadowForceTile(1, 3, 2, 0x0333);
    WsShadowLookupWorldTile(1, 3, 2, &out);
    EXPECT_EQ(out, 0x0111) << "refused within ten frames of the game's write";
    snes_frame_counter = 311;
    WsShadowForceTile(1, 3, 2, 0x0333);
    WsShadowLookupWorldTile(1, 3, 2, &out);
    EXPECT_EQ(out, 0x0333);

    // Seeding a fresh cell and refreshing it.
    WsShadowPrefillTile(1, 500, 100, 0x0444);
    WsShadowPrefillTile(1, 500, 100, 0x0444);
    WsShadowPrefillTile(1, 500, 100, 0x0555);
    EXPECT_EQ(WsShadowDebugCell(1, 500, 100, &out), 2);
    EXPECT_EQ(out, 0x0555);
    EXPECT_EQ(stats(1).prefillSeed, s0.prefillSeed + 1);
    EXPECT_EQ(stats(1).prefillRefresh, s0.prefillRefresh + 1);

    int32_t west = 0, east = 0, respect = 0;
    WsShadowSetWestKeep(1, 40);
    WsShadowSetEastKeep(1, -1);
    WsShadowSetRespectGameWrites(1, -3);
    ws_shadow_settings(1, &west, &east, &respect);
    EXPECT_EQ(west, 32);
    EXPECT_EQ(east, 0);
    EXPECT_EQ(respect, 0);
    WsShadowSetRespectGameWrites(1, 400);
    ws_shadow_settings(1, &west, &east, &respect);
    EXPECT_EQ(respect, 250);
}

TEST_F(WsShadowTest, PeriodicFoldRepeatsTheRowsShortestPeriod)
{
    w(0x2107, 0x31); // BG1 map at 0x3000, 64 columns
    // Row 4: the visible 32 columns repeat every 8 (not every 4); the right half holds other tiles.
    std::vector<uint16_t> row(32);
    for (uint32_t k = 0; k < 32; ++k)
        row[k] = static_cast<uint16_t>(0x0100 + (k % 8));
    vram(0x3000 + 4 * 32, row);
    vram(0x3000 + 0x400 + 4 * 32, std::vector<uint16_t>(32, 0x03FF));
    WsShadowSetPeriodicFold(0);
    WsShadowFrame(ppu);
    ASSERT_EQ(WsShadowLayerActive(0), 1);
    const WsShadowMarginStats s0 = stats(0);
    // Column 32 + j of the row folds to column j % 8.
    for (uint32_t j : {0u, 1u, 9u, 31u}) {
        SCOPED_TRACE(j);
        const uint16_t address = static_cast<uint16_t>(0x3000 + 0x400 + 4 * 32 + j);
        EXPECT_EQ(WsShadowTile(0, 256 + 8 * static_cast<int32_t>(j), 32, 0, address, 0x03FF), 0x0100 + (j % 8));
    }
    EXPECT_EQ(stats(0).eastFold, s0.eastFold + 4);
    // A live entry within the visible 32 columns stays live.
    EXPECT_EQ(WsShadowTile(0, -8, 32, 8, 0x3000 + 4 * 32, 0x0107), 0x0107);
    // A row without a period of 4, 8 or 16 falls back to the live entry.
    for (uint32_t k = 0; k < 32; ++k)
        row[k] = static_cast<uint16_t>(0x0100 + k);
    vram(0x3000 + 5 * 32, row);
    EXPECT_EQ(WsShadowTile(0, 256, 40, 0, 0x3000 + 0x400 + 5 * 32, 0x03FF), 0x03FF);
}

TEST_F(WsShadowTest, PlainDrawerTakesItsMarginTilesFromTheShadow)
{
    std::vector<uint32_t> frame(800 * 224, 0);
    PpuBeginDrawing(ppu, frame.data(), 800 * 4, kPpuRenderWholeLine);
    PpuBindFrameBufferSize(ppu, frame.data(), frame.size() * 4);
    w(0x2100, 0x0F);
    w(0x2105, 0x01);
    w(0x210B, 0x01); // BG1 characters at 0x1000
    w(0x212C, 0x01);
    // Character 1: every pixel 1; palettes 0 and 7 colour 1 differ.
    std::vector<uint16_t> chr(16, 0);
    for (int y = 0; y < 8; ++y)
        chr[y] = 0x00FF;
    vram(0x1000 + 16, chr);
    vram(0x0000, std::vector<uint16_t>(0x400, 0x0001));
    for (uint32_t i : {1u, 7u * 16 + 1}) {
        w(0x2121, static_cast<uint8_t>(i));
        w(0x2122, static_cast<uint8_t>(i == 1 ? 0x1F : 0xE0));
        w(0x2122, static_cast<uint8_t>(i == 1 ? 0x00 : 0x03));
    }
    WsShadowSetWorld(0, 0, 0);
    WsShadowFrame(ppu);
    WsShadowPrefillTile(0, 32, 1, 0x1C01); // palette 7 at world tile (32, 1): screen x 256, line 8
    PpuSetExtraSpace(ppu, 16);
    for (int32_t line = 0; line <= 10; ++line)
        ppu_runLine(ppu, line);
    const uint32_t *row = frame.data() + 7 * 800; // line 8
    EXPECT_EQ(row[16 + 255], 0x00FF0000u) << "native column: live palette 0";
    EXPECT_NE(row[16 + 256], row[16 + 255]) << "margin tile from the shadow's world map";
    EXPECT_EQ(row[16 + 264], 0x00FF0000u) << "unknown world tile: the live entry";
    PpuBindFrameBufferSize(ppu, nullptr, 0);
}

TEST_F(WsShadowTest, RetainModeMovesTheRememberedMarginWithThePictureAndLogsAtMost200Lines)
{
    testsupport::ScopedEnv env;
    env.set("CORVANE_WS_YLOG", "1");
    w(0x2107, 0x08); // BG1 map at 0x0800
    // A distinct, never empty entry per cell.
    std::vector<uint16_t> map(0x400);
    for (uint32_t i = 0; i < 0x400; ++i)
        map[i] = static_cast<uint16_t>(0x0100 + i);
    vram(0x0800, map);
    auto frame = [&] {
        WsShadowSetWorld(0, 256, 0);
        WsShadowFrame(ppu);
    };
    WsShadowSetRetainHistory(0, 1);
    frame();
    EXPECT_EQ(WsShadowPresentWorldY(0), WsShadowScrollY(0));
    // A remembered tile west of the viewport (world column 10 < 256 >> 3), on viewport row 5.
    WsShadowForceWestViewportTile(0, 10, 5, 0x0999);
    WsShadowForceWestViewportTile(0, 40, 5, 0x0888); // not west of the viewport: refused
    WsShadowForceWestViewportTile(0, 10, 29, 0x0888); // below the visible rows: refused
    uint16_t out = 0;
    ASSERT_EQ(WsShadowLookupWorldTile(0, 10, 5, &out), 1);
    EXPECT_EQ(WsShadowLookupWorldTile(0, 10, 29, &out), 0);
    // The plain prefill is refused in retain mode.
    WsShadowPrefillTile(0, 3000, 400, 0x0123);
    EXPECT_EQ(WsShadowLookupWorldTile(0, 3000, 400, &out), 0);

    // The game scrolls its picture up by two tile rows: what was row r is now row r - 2.
    for (uint32_t i = 0; i < 0x400; ++i)
        map[i] = static_cast<uint16_t>(0x0100 + ((i + 64) & 0x3FF));
    vram(0x0800, map);
    testing::internal::CaptureStderr();
    frame();
    ASSERT_EQ(WsShadowLookupWorldTile(0, 10, 3, &out), 1);
    EXPECT_EQ(out, 0x0999) << "the west tile moved up with the picture";
    EXPECT_EQ(WsShadowLookupWorldTile(0, 10, 5, &out), 0);
    for (int i = 0; i < 250; ++i)
        frame();
    const std::string log = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = log.find("[ws_ylog] est="); at != std::string::npos; at = log.find("[ws_ylog] est=", at + 1))
        ++lines;
    EXPECT_EQ(lines, 200u);
    EXPECT_EQ(log.rfind("[ws_ylog] est=2 ", 0), 0u) << log.substr(0, 200);
    EXPECT_NE(log.find("[ws_ylog] est=0 "), std::string::npos) << "a still picture moves nothing";
}
