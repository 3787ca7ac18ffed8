// Frame presentation: the demo cartridge's PPU frame presented through the SDL back end into a real SDL
// software renderer and read back against the frame scaled by the output rectangle; frame geometry and
// its limits (with the clamp of over-wide frames), blending through the pipeline, the frozen copy and
// its 2x presentation, the OSD laid over the frame and the frozen frame, the one-shot picture, the present
// log, PPM files (a link followed only at a path the player names), thumbnails and clamped targets.
#include "host/present.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/snes.h"
#include "host/descriptor.h"
#include "host/host_main.h"
#include "host/qrv_config.h"
#include "host/renderer.h"
#include "host/tirvo_frame_blend.h"
#include "overlays/snes_osd.h"
#include "platform/platform_switches.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "support/test_support.h"

namespace {

// The one-shot picture's frame and the present log's range are read once per process: fix them before
// any test presents. The log covers frames 1000 and 1001 only, which just the log test presents.
std::string log_path()
{
    return (std::filesystem::temp_directory_path() / ("corvane_present_log_" + std::to_string(getpid()) + ".csv"))
        .string();
}
struct PresentEnvironment {
    PresentEnvironment()
    {
        setenv("CORVANE_SCREENSHOT_FRAME", "0x10", 1);
        unsetenv("CORVANE_SCREENSHOT");
        unsetenv("CORVANE_SCREENSHOT_DIR");
        setenv("CORVANE_PRESENT_LOG", log_path().c_str(), 1);
        setenv("CORVANE_SCREENSHOT_FROM", "1000", 1);
        setenv("CORVANE_SCREENSHOT_TO", "1001", 1);
        switches_reload();
    }
    ~PresentEnvironment() { std::remove(log_path().c_str()); }
} s_present_environment;

// A renderer table that hands out a padded buffer and records what it was given.
std::vector<uint32_t> s_buffer;
int32_t s_buffer_w, s_buffer_h, s_begins, s_ends;
constexpr int32_t kPad = 3;

void fake_begin(int32_t w, int32_t h, uint32_t **pixels, int32_t *pitch)
{
    s_buffer_w = w;
    s_buffer_h = h;
    s_buffer.assign((size_t)(w + kPad) * h, 0xCDCDCDCDu);
    *pixels = s_buffer.data();
    *pitch = (w + kPad) * 4;
    s_begins++;
}
void fake_end()
{
    s_ends++;
}
bool fake_size(int32_t *w, int32_t *h)
{
    *w = 1024;
    *h = 896;
    return true;
}
uint32_t shown(int32_t x, int32_t y)
{
    return s_buffer[(size_t)y * (s_buffer_w + kPad) + x];
}

class PresentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_config_ = g_config;
        std::memset(&g_config, 0, sizeof(g_config));
        saved_funcs_ = g_renderer_funcs;
        g_renderer_funcs = RendererFuncs{};
        g_renderer_funcs.GetOutputSize = fake_size;
        g_renderer_funcs.BeginDraw = fake_begin;
        g_renderer_funcs.EndDraw = fake_end;
        s_begins = s_ends = 0;
        g_game = nullptr;
        g_host.loop.present_frame = 1;
        g_host.ppu_render_flags = 0;
    }
    void TearDown() override
    {
        corvane_present_shutdown();
        g_renderer_funcs = saved_funcs_;
        g_config = saved_config_;
        g_game = nullptr;
    }
    static void fill_target(uint32_t value)
    {
        for (uint32_t &p : g_my_pixels)
            p = value;
    }
    Config saved_config_;
    RendererFuncs saved_funcs_;
};

// ---- geometry -----------------------------------------------------------------------------------------

int32_t s_ask_w, s_ask_h;
void ask_size(int32_t, int32_t, int32_t *w, int32_t *h)
{
    *w = s_ask_w;
    *h = s_ask_h;
}

TEST_F(PresentTest, FrameSizeLimitsAndWidescreenColumns)
{
    struct Case {
        int32_t widescreen, ask_w, ask_h, w, h, extra;
    } cases[] = {
        {0, 1100, 250, 256, 224, 0},  // both out of range
        {0, 256, 239, 256, 239, 0},
        {0, 512, 224, 256, 224, 0},   // wider than the 256-pixel rows of the render target: clamped
        {0, 200, 100, 200, 100, 0},
        {1, 800, 240, 800, 240, 272},
        {1, 801, 240, 256, 240, 0},   // above 800 with widescreen
        {1, 320, 0, 320, 224, 32},
    };
    DesktopGameDescriptor desc{};
    desc.adjust_frame_size = ask_size;
    g_game = &desc;
    for (const Case &c : cases) {
        desc.widescreen = c.widescreen;
        s_ask_w = c.ask_w;
        s_ask_h = c.ask_h;
        PreparePpuFrame();
        EXPECT_EQ(g_snes_width, c.w) << c.ask_w << "x" << c.ask_h;
        EXPECT_EQ(g_snes_height, c.h) << c.ask_w << "x" << c.ask_h;
        EXPECT_EQ(g_host.ws_extra, c.extra);
        EXPECT_EQ(g_host.ws_active, c.extra != 0);
    }
    g_game = nullptr;
    PreparePpuFrame();
    EXPECT_EQ(g_snes_width, 256);
    EXPECT_EQ(g_snes_height, 224);
    int32_t dw = 0, dh = 0;
    corvane_present_drawable_size(&dw, &dh);
    EXPECT_EQ(dw, 1024);
    EXPECT_EQ(dh, 896);
}

TEST_F(PresentTest, RenderFlagsKeepTheRendererBitAndFollowNoSpriteLimits)
{
    g_host.ppu_render_flags = 0xFFu;
    g_config.NoSpriteLimits = false;
    PreparePpuFrame();
    EXPECT_EQ(g_host.ppu_render_flags, 1u);
    EXPECT_EQ(g_new_ppu, 1);
    g_host.ppu_render_flags = 0;
    g_config.NoSpriteLimits = true;
    PreparePpuFrame();
    EXPECT_EQ(g_host.ppu_render_flags, 8u);
    EXPECT_EQ(g_new_ppu, 0);
}

// ---- composing ----------------------------------------------------------------------------------------

TEST_F(PresentTest, FrameIsCopiedRowByRowAtTheRenderersPitch)
{
    for (int32_t y = 0; y < 224; y++)
        for (int32_t x = 0; x < 256; x++)
            g_my_pixels[y * 256 + x] = (uint32_t)(y << 8 | x);
    DrawPpuFrameWithPerf();
    EXPECT_EQ(s_begins, 1);
    EXPECT_EQ(s_ends, 1);
    ASSERT_EQ(s_buffer_w, 256);
    ASSERT_EQ(s_buffer_h, 224);
    for (int32_t y = 0; y < 224; y++) {
        for (int32_t x = 0; x < 256; x++)
            ASSERT_EQ(shown(x, y), (uint32_t)(y << 8 | x)) << x << "," << y;
        for (int32_t x = 256; x < 256 + kPad; x++)
            ASSERT_EQ(shown(x, y), 0xCDCDCDCDu);  // the pitch's padding is not written
    }
    int32_t fw = 0, fh = 0;
    const uint32_t *frozen = corvane_present_frozen_frame(&fw, &fh);
    EXPECT_EQ(fw, 256);
    EXPECT_EQ(fh, 224);
    EXPECT_EQ(frozen[223 * 256 + 255], (uint32_t)(223 << 8 | 255));
}

void null_begin(int32_t, int32_t, uint32_t **pixels, int32_t *pitch)
{
    *pixels = nullptr;
    *pitch = 0;
    s_begins++;
}

TEST_F(PresentTest, NoRendererBufferStillEndsTheDraw)
{
    g_renderer_funcs.BeginDraw = null_begin;
    DrawPpuFrameWithPerf();
    PresentFrozenWithOverlay();
    EXPECT_EQ(s_begins, 2);
    EXPECT_EQ(s_ends, 2);
}

TEST_F(PresentTest, TargetsSmallerThanTheFrameGetOnlyTheirWholeRows)
{
    PreparePpuFrame();
    fill_target(0x00123456u);
    std::vector<uint32_t> target(256 * 10 + 100, 0u);
    RtlDrawPpuFrame(target.data(), 256 * 4, (256 * 10 + 100) * 4, 0);
    EXPECT_EQ(target[256 * 9 + 255], 0x00123456u);
    EXPECT_EQ(target[256 * 10], 0u);  // row 10 does not fit whole
    RtlDrawPpuFrame(nullptr, 1024, 1024, 0);
}

TEST_F(PresentTest, BlendingAveragesEachNewGuestFrameWithThePreviousOne)
{
    g_config.FrameBlend = true;
    FrameBlendConfigure();
    ASSERT_NE(g_blend, nullptr);
    EXPECT_EQ(g_blend_frame, 0u);

    fill_target(0x00FF0000u);
    g_host.loop.present_frame = 1;
    DrawPpuFrameWithPerf();
    EXPECT_EQ(shown(10, 10), 0x00FF0000u);  // first frame after the reset: unchanged
    fill_target(0x000000FEu);
    g_host.loop.present_frame = 2;
    DrawPpuFrameWithPerf();
    EXPECT_EQ(shown(10, 10), 0x007F007Fu);
    EXPECT_EQ(g_blend_frame, 2u);
    int32_t fw = 0, fh = 0;
    EXPECT_EQ(corvane_present_frozen_frame(&fw, &fh)[0], 0x007F007Fu);  // kept after blending
    // The same guest frame presented again: the holding variant (history already holds it).
    DrawPpuFrameWithPerf();
    EXPECT_EQ(shown(10, 10), 0x000000FEu);

    // Turned off: no blending, the object stays for a later switch back on.
    g_config.FrameBlend = false;
    FrameBlendConfigure();
    EXPECT_NE(g_blend, nullptr);
    fill_target(0x00000000u);
    g_host.loop.present_frame = 3;
    DrawPpuFrameWithPerf();
    EXPECT_EQ(shown(10, 10), 0u);
}

TEST_F(PresentTest, FrozenFrameIsPresentedAtTwiceItsSize)
{
    for (int32_t i = 0; i < 256 * 224; i++)
        g_my_pixels[i] = (uint32_t)i;
    DrawPpuFrameWithPerf();
    PresentFrozenWithOverlay();
    ASSERT_EQ(s_buffer_w, 512);
    ASSERT_EQ(s_buffer_h, 448);
    for (int32_t y : {0, 1, 200, 447})
        for (int32_t x : {0, 1, 300, 511})
            EXPECT_EQ(shown(x, y), (uint32_t)((y / 2) * 256 + x / 2)) << x << "," << y;
}

int32_t s_compose_calls;
int32_t compose_red(uint32_t *target, int32_t pitch, const uint32_t *, int32_t width, int32_t height, double)
{
    s_compose_calls++;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            ((uint32_t *)((uint8_t *)target + (size_t)pitch * y))[x] = 0x00FF0000u;
    return 1;
}

TEST_F(PresentTest, ThumbnailsNeedTheGamesComposeHook)
{
    std::vector<uint32_t> pixels(256 * 224);
    int32_t w = 0, h = 0;
    PreparePpuFrame();
    EXPECT_EQ(ComposeStateThumbnail(pixels.data(), pixels.size(), &w, &h), 0);  // this game: no hook
    DesktopGameDescriptor desc{};
    desc.compose_frame = compose_red;
    g_game = &desc;
    EXPECT_EQ(ComposeStateThumbnail(pixels.data(), pixels.size() - 1, &w, &h), 0);  // no room
    EXPECT_EQ(ComposeStateThumbnail(pixels.data(), pixels.size(), &w, &h), 1);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 224);
    EXPECT_EQ(pixels[256 * 224 - 1], 0x00FF0000u);
    // The hook composes the presented frame too.
    s_compose_calls = 0;
    DrawPpuFrameWithPerf();
    EXPECT_EQ(s_compose_calls, 1);
    EXPECT_EQ(shown(0, 0), 0x00FF0000u);
}

// ---- the on-screen display ----------------------------------------------------------------------------

uint32_t osd_ticks()
{
    return 1000;
}
uint64_t osd_counter()
{
    return 1;
}
uint64_t osd_frequency()
{
    return 0;
}

// The blend rule written out: alpha 0 keeps, 255 replaces, anything between mixes each channel.
uint32_t over(uint32_t s, uint32_t d)
{
    uint32_t a = s >> 24;
    if (a == 0)
        return d;
    if (a == 255)
        return s;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= ((((s >> shift) & 255) * a + ((d >> shift) & 255) * (255 - a)) / 255) << shift;
    return out;
}

struct OsdPicture {
    const uint32_t *pixels = nullptr;
    int32_t w = 0, h = 0;
};

// The presented buffer (W x H) against the frozen frame scaled by `zoom` with the strip and the popup
// laid over it, each shrunk by `divisor`.
void expect_osd_over_frame(int32_t W, int32_t H, int32_t zoom, int32_t divisor, const OsdPicture &strip,
                           const OsdPicture &popup)
{
    int32_t fw = 0, fh = 0;
    const uint32_t *frame = corvane_present_frozen_frame(&fw, &fh);
    ASSERT_EQ(s_buffer_w, W);
    ASSERT_EQ(s_buffer_h, H);
    int32_t sx = 4 / divisor, sy = 4 / divisor, sw = strip.w / divisor, sh = strip.h / divisor;
    int32_t pw = popup.w / divisor, ph = popup.h / divisor, px = W - 4 / divisor - pw, py = (H - ph) / 2;
    int32_t wrong = 0;
    for (int32_t y = 0; y < H; y++) {
        for (int32_t x = 0; x < W; x++) {
            uint32_t want = frame[(size_t)(y / zoom) * fw + x / zoom];
            if (x >= sx && x < sx + sw && y >= sy && y < sy + sh)
                want = over(strip.pixels[(size_t)((y - sy) * strip.h / sh) * strip.w + (x - sx) * strip.w / sw], want);
            if (x >= px && x < px + pw && y >= py && y < py + ph)
                want = over(popup.pixels[(size_t)((y - py) * popup.h / ph) * popup.w + (x - px) * popup.w / pw], want);
            if (shown(x, y) != want && wrong++ < 4)
                ADD_FAILURE() << x << "," << y << ": " << std::hex << shown(x, y) << " expected " << want;
        }
    }
}

TEST_F(PresentTest, OsdStripAndVolumePopupAreLaidOverTheFrameAndTheFrozenFrame)
{
    const OsdClock frozen_clock = {osd_ticks, osd_counter, osd_frequency};
    snes_osd_reset();
    snes_osd_set_clock(&frozen_clock);
    snes_osd_set_fps_visible(1);
    snes_osd_note_volume(30);
    OsdPicture strip, popup;
    ASSERT_EQ(snes_osd_image(&strip.pixels, &strip.w, &strip.h), 1);
    ASSERT_EQ(snes_osd_volume_image(&popup.pixels, &popup.w, &popup.h), 1);
    ASSERT_EQ(strip.w, 88);  // "0 FPS"
    ASSERT_EQ(popup.w, 60);

    for (int32_t i = 0; i < 256 * 224; i++)
        g_my_pixels[i] = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
    DrawPpuFrameWithPerf();
    // The game frame: both at half size, the strip at (2, 2), the popup 30 x 80 at the right edge, centred.
    expect_osd_over_frame(256, 224, 1, 2, strip, popup);
    EXPECT_NE(shown(2, 2), shown(1, 1));
    EXPECT_NE(shown(224, 72), shown(223, 72));

    // Under a modal overlay the frame is 512 x 448 and the OSD keeps its own size.
    PresentFrozenWithOverlay();
    expect_osd_over_frame(512, 448, 2, 1, strip, popup);

    snes_osd_reset();
    snes_osd_set_clock(nullptr);
}

// ---- files --------------------------------------------------------------------------------------------

std::string read_text(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(PresentTest, WritePpmWritesRgbRowsAtThePitch)
{
    testsupport::TempDir dir;
    uint32_t pixels[2 * 3] = {0x00112233u, 0xFFAABBCCu, 0xDEADBEEFu, 0x00010203u, 0x00040506u, 0xDEADBEEFu};
    ASSERT_TRUE(WritePpm((dir / "a.ppm").c_str(), pixels, 12, 2, 2, 7, true));
    std::string expected = "P6\n2 2\n255\n";
    expected += std::string("\x11\x22\x33\xAA\xBB\xCC\x01\x02\x03\x04\x05\x06", 12);
    EXPECT_EQ(read_text(dir / "a.ppm"), expected);
    EXPECT_FALSE(WritePpm((dir / "missing" / "b.ppm").c_str(), pixels, 12, 2, 2, 7, true));
}

// A picture path the player names is opened as it is, a link there followed; a name of the program's own
// (recreate) never is: the link is replaced by the picture and the file it led to keeps its bytes.
TEST_F(PresentTest, WritePpmFollowsALinkOnlyAtAPathThePlayerNames)
{
    uint32_t pixels[1] = {0x00112233u};
    const std::string picture = std::string("P6\n1 1\n255\n") + "\x11\x22\x33";
    for (bool recreate : {false, true}) {
        SCOPED_TRACE(recreate ? "a name of the program's own" : "a path the player names");
        testsupport::TempDir dir;
        const std::filesystem::path theirs = dir / "theirs.ppm";
        testsupport::write_text(theirs, "theirs\n");
        std::filesystem::create_symlink(theirs, dir / "shot.ppm");
        ASSERT_TRUE(WritePpm((dir / "shot.ppm").c_str(), pixels, 4, 1, 1, 7, false, recreate));
        EXPECT_EQ(read_text(theirs), recreate ? "theirs\n" : picture);
        EXPECT_EQ(std::filesystem::is_symlink(std::filesystem::symlink_status(dir / "shot.ppm")), !recreate);
        EXPECT_EQ(read_text(dir / "shot.ppm"), picture);
    }
}

TEST_F(PresentTest, OnePictureAtTheConfiguredFrameOnly)
{
    testsupport::TempDir dir;
    std::string path = (dir / "shot.ppm").string();
    setenv("CORVANE_SCREENSHOT", path.c_str(), 1);
    switches_reload();
    for (uint32_t frame = 14; frame <= 18; frame++) {
        fill_target(0x00010101u * frame);
        g_host.loop.present_frame = frame;
        DrawPpuFrameWithPerf();
        if (frame == 15) {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
    unsetenv("CORVANE_SCREENSHOT");
    switches_reload();
    std::string ppm = read_text(path);
    ASSERT_EQ(ppm.size(), 15u + 256u * 224u * 3u);
    EXPECT_EQ(ppm.substr(0, 15), "P6\n256 224\n255\n");
    EXPECT_EQ((uint8_t)ppm[15], 16);  // written at frame 16 (0x10), never again
    EXPECT_EQ((uint8_t)ppm.back(), 16);
}

TEST_F(PresentTest, PresentLogRecordsCrcAndLuma)
{
    fill_target(0x00FFFFFFu);
    g_host.loop.present_frame = 1000;
    DrawPpuFrameWithPerf();
    fill_target(0x00000000u);
    g_host.loop.present_frame = 1001;
    DrawPpuFrameWithPerf();
    g_host.loop.present_frame = 1002;  // outside the range: not logged
    DrawPpuFrameWithPerf();
    corvane_present_shutdown();  // closes the log
    std::string csv = read_text(log_path());
    std::istringstream lines(csv);
    std::string header, first, second, extra;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(header, "present,frame,alpha,crc32,luma");
    EXPECT_EQ(first.substr(0, 5), "0,100");
    EXPECT_NE(first.find(",255.000"), std::string::npos) << first;
    EXPECT_EQ(second.substr(0, 5), "1,100");
    EXPECT_NE(second.find(",0.000"), std::string::npos) << second;
    EXPECT_FALSE(std::getline(lines, extra));
}

// ---- through a real SDL renderer ------------------------------------------------------------------------

class PresentSdlTest : public PresentTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    void TearDown() override
    {
        SdlRenderer_Destroy();
        if (g_host.window)
            SDL_DestroyWindow(g_host.window);
        g_host.window = nullptr;
        SnesFree();
        RtlRegisterGame(nullptr);
        PresentTest::TearDown();
    }
};

TEST_F(PresentSdlTest, DemoFrameReachesTheWindowScaledByTheOutputRectangle)
{
    std::vector<uint8_t> image = testsupport::read_file(testsupport::cartridge_dir() / "demo.sfc");
    ASSERT_FALSE(image.empty()) << "demo.sfc was not built";
    snes_generic_frame_driver_set_boot_policy(nullptr);
    RtlRegisterGame(snes_generic_frame_driver_game_info("demo"));
    ASSERT_NE(SnesInit(image.data(), image.size()), nullptr);

    // 4:3 in a 700 x 448 window: 256 x 224 becomes 597 x 448 (7/6 wider), centred at x 51.
    g_host.window = SDL_CreateWindow("present test", 700, 448, 0);
    ASSERT_NE(g_host.window, nullptr) << SDL_GetError();
    g_config.OutputMethod = 1;
    g_config.DisplayAspect = 0;
    SdlRenderer_Create(&g_renderer_funcs);
    ASSERT_TRUE(g_renderer_funcs.Init(g_host.window));

    for (uint32_t frame = 1; frame <= 40; frame++) {
        RtlRunFrame(frame > 20 ? 0x80u : 0u);
        PreparePpuFrame();
        g_rtl_game_info->draw_ppu_frame();
        g_host.loop.present_frame = frame;
        DrawPpuFrameWithPerf();
    }
    int32_t rect[4];
    SdlRenderer_PresentRect(rect);
    ASSERT_EQ(rect[0], 51);
    ASSERT_EQ(rect[1], 0);
    ASSERT_EQ(rect[2], 597);
    ASSERT_EQ(rect[3], 448);

    SDL_Surface *surface = SDL_RenderReadPixels(SdlRenderer_Get(), nullptr);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    SDL_Surface *argb = SDL_ConvertSurface(surface, SDL_PIXELFORMAT_ARGB8888);
    SDL_DestroySurface(surface);
    ASSERT_EQ(argb->w, 700);
    ASSERT_EQ(argb->h, 448);

    // The frame the PPU drew, scaled as the rectangle says. Columns are sampled away from the edges of
    // each scaled source pixel, where nearest sampling may pick either neighbour.
    int32_t checked = 0, mismatches = 0, distinct_colours = 0;
    uint32_t first_colour = g_my_pixels[0] & 0xFFFFFFu;
    for (int32_t sy = 0; sy < 224; sy++) {
        for (int32_t sx = 0; sx < 256; sx++) {
            uint32_t expected = g_my_pixels[sy * 256 + sx] & 0xFFFFFFu;
            if (expected != first_colour)
                distinct_colours++;
            int32_t x = rect[0] + (int32_t)((sx + 0.5) * rect[2] / 256.0);
            int32_t y = rect[1] + (int32_t)((sy + 0.5) * rect[3] / 224.0);
            uint32_t got = ((const uint32_t *)((const uint8_t *)argb->pixels + (size_t)y * argb->pitch))[x] & 0xFFFFFFu;
            checked++;
            if (got != expected && mismatches++ < 5) {
                ADD_FAILURE() << "source " << sx << "," << sy << " at " << x << "," << y << ": " << std::hex << got
                              << " expected " << expected;
            }
        }
    }
    // Letterbox bars stay black.
    for (int32_t y = 0; y < 448; y += 7) {
        const uint32_t *row = (const uint32_t *)((const uint8_t *)argb->pixels + (size_t)y * argb->pitch);
        EXPECT_EQ(row[0] & 0xFFFFFFu, 0u);
        EXPECT_EQ(row[50] & 0xFFFFFFu, 0u);
        EXPECT_EQ(row[648] & 0xFFFFFFu, 0u);
        EXPECT_EQ(row[699] & 0xFFFFFFu, 0u);
    }
    SDL_DestroySurface(argb);
    EXPECT_EQ(checked, 256 * 224);
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(distinct_colours, 1000);  // a real picture, not a blank screen
}

}  // namespace
