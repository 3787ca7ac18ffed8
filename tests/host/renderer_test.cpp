// Renderer table and SDL back end: the output rectangle table (aspects, the stretched remainder, ignore
// aspect, unknown sizes, the descriptor's viewport hook), renderer choices, the swap-interval rule,
// scale limits, the hit test, and a real SDL software renderer on the dummy video driver whose pixels
// are read back after a frame went through BeginDraw/EndDraw.
#include "host/renderer.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/descriptor.h"
#include "host/host_main.h"
#include "host/opengl.h"
#include "host/qrv_config.h"

namespace {

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_config_ = g_config;
        std::memset(&g_config, 0, sizeof(g_config));
        g_config.VSync = 1;
        saved_game_ = g_game;
        g_game = nullptr;
    }
    void TearDown() override
    {
        g_config = saved_config_;
        g_game = saved_game_;
    }
    Config saved_config_;
    const DesktopGameDescriptor *saved_game_ = nullptr;
};

struct RectCase {
    int32_t w, h, ow, oh;
    uint8_t aspect;
    bool ignore;
    int32_t x, y, rw, rh;
};

TEST_F(RendererTest, OutputRectangleTable)
{
    const RectCase cases[] = {
        {256, 224, 1920, 1080, 0, false, 240, 0, 1440, 1080},
        {256, 224, 1920, 1080, 2, false, 420, 0, 1080, 1080},
        {256, 224, 1600, 900, 1, false, 285, 0, 1029, 900},
        {256, 224, 1283, 960, 0, false, 0, 0, 1283, 960},   // slack 3 <= ceil(1283/256): stretched away
        {256, 224, 1298, 960, 0, false, 9, 0, 1280, 960},   // slack 18 > 6: centred
        {256, 224, 1920, 1080, 7, false, 240, 0, 1440, 1080},  // an index above 2 counts as 4:3
        {256, 224, 1920, 1080, 0, true, 0, 0, 1920, 1080},  // IgnoreAspectRatio fills the output
        {256, 224, 0, 0, 0, false, 0, 0, 1, 1},             // size unknown
        {256, 224, 640, 2000, 1, false, 0, 720, 640, 560},  // letterboxed top and bottom
        {0, 224, 800, 600, 0, false, 0, 0, 800, 600},       // no frame: the whole output
    };
    for (const RectCase &c : cases) {
        g_config.DisplayAspect = c.aspect;
        g_config.IgnoreAspectRatio = c.ignore;
        int32_t rect[4] = {-1, -1, -1, -1};
        corvane_output_rect(c.w, c.h, c.ow, c.oh, rect);
        EXPECT_EQ(rect[0], c.x) << c.ow << "x" << c.oh << " aspect " << (int)c.aspect;
        EXPECT_EQ(rect[1], c.y) << c.ow << "x" << c.oh << " aspect " << (int)c.aspect;
        EXPECT_EQ(rect[2], c.rw) << c.ow << "x" << c.oh << " aspect " << (int)c.aspect;
        EXPECT_EQ(rect[3], c.rh) << c.ow << "x" << c.oh << " aspect " << (int)c.aspect;
    }
}

void full_width_viewport(int32_t, int32_t, int32_t ow, int32_t, int32_t rect[4])
{
    rect[0] = 0;
    rect[2] = ow;
}

TEST_F(RendererTest, ViewportHookHasTheLastWord)
{
    DesktopGameDescriptor desc{};
    desc.compute_viewport = full_width_viewport;
    g_game = &desc;
    int32_t rect[4];
    corvane_output_rect(256, 224, 1920, 1080, rect);
    EXPECT_EQ(rect[0], 0);
    EXPECT_EQ(rect[1], 0);
    EXPECT_EQ(rect[2], 1920);
    EXPECT_EQ(rect[3], 1080);
}

double paces_itself(double)
{
    return 60.0;
}

TEST_F(RendererTest, SwapIntervalRule)
{
    struct Case {
        uint8_t vsync;
        bool disable_frame_delay;
        int32_t expected;
    } cases[] = {{0, false, 0}, {1, false, 1}, {2, false, -1}, {1, true, 0}, {2, true, 0}};
    for (const Case &c : cases) {
        g_config.VSync = c.vsync;
        g_config.DisableFrameDelay = c.disable_frame_delay;
        EXPECT_EQ(corvane_renderer_swap_interval(), c.expected) << (int)c.vsync << " " << c.disable_frame_delay;
    }
    DesktopGameDescriptor desc{};
    desc.presentation_rate = paces_itself;
    g_game = &desc;
    g_config.VSync = 1;
    g_config.DisableFrameDelay = false;
    EXPECT_EQ(corvane_renderer_swap_interval(), 0);
}

TEST_F(RendererTest, ScaleLimitAndBaseSize)
{
    // Usable 1920 x 1040, borders 31/1/1/1, base 320 x 240: min(6, 4) = 4.
    EXPECT_EQ(corvane_window_scale_limit(1920, 1040, 31, 1, 1, 1, 320, 240), 4);
    EXPECT_EQ(corvane_window_scale_limit(1920, 1200, 31, 1, 1, 1, 320, 240), 5);
    int32_t bw = 0, bh = 0;
    corvane_window_base_size(256, &bw, &bh);
    EXPECT_EQ(bw, 320);
    EXPECT_EQ(bh, 240);
}

TEST_F(RendererTest, HitTestTable)
{
    struct Case {
        int32_t x, y;
        SDL_HitTestResult expected;
    } cases[] = {
        {0, 0, SDL_HITTEST_RESIZE_TOPLEFT},      {100, 5, SDL_HITTEST_RESIZE_TOP},
        {630, 19, SDL_HITTEST_RESIZE_TOPRIGHT},  {19, 20, SDL_HITTEST_RESIZE_LEFT},
        {20, 20, SDL_HITTEST_NORMAL},            {619, 459, SDL_HITTEST_NORMAL},
        {620, 200, SDL_HITTEST_RESIZE_RIGHT},    {5, 460, SDL_HITTEST_RESIZE_BOTTOMLEFT},
        {300, 479, SDL_HITTEST_RESIZE_BOTTOM},   {639, 479, SDL_HITTEST_RESIZE_BOTTOMRIGHT},
    };
    for (const Case &c : cases)
        EXPECT_EQ(corvane_hit_test(false, false, c.x, c.y, 640, 480), c.expected) << c.x << "," << c.y;
    EXPECT_EQ(corvane_hit_test(false, true, 0, 0, 640, 480), SDL_HITTEST_DRAGGABLE);  // Ctrl: even corners
    EXPECT_EQ(corvane_hit_test(true, true, 0, 0, 640, 480), SDL_HITTEST_NORMAL);
    EXPECT_EQ(corvane_hit_test(true, false, 0, 0, 640, 480), SDL_HITTEST_NORMAL);
}

// Tests that need SDL's video subsystem (dummy driver) and the renderer choices.
class SdlRendererTest : public RendererTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    void TearDown() override
    {
        SdlRenderer_Destroy();
        if (g_host.window)
            SDL_DestroyWindow(g_host.window);
        g_host.window = nullptr;
        SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
        RendererTest::TearDown();
    }
    int32_t index_of(const char *id)
    {
        for (int32_t i = 0; i < g_renderer_count; i++)
            if (std::strcmp(g_renderer_id[i], id) == 0)
                return i;
        return -1;
    }
};

TEST_F(SdlRendererTest, ChoicesAndTheirMappingOntoTheOutputMethod)
{
    RendererEnumerate();
    ASSERT_GE(g_renderer_count, 2);
    EXPECT_STREQ(g_renderer_id[0], "auto");
    EXPECT_STREQ(g_renderer_label_ptr[0], "Auto");
    EXPECT_STREQ(g_renderer_id[1], "opengl");
    EXPECT_EQ(index_of("opengles2"), -1);
    int32_t software = index_of("software");
    ASSERT_GT(software, 1);  // SDL always offers its software renderer
    EXPECT_STREQ(g_renderer_label[software], "Software");

    // Empty Renderer: derived from OutputMethod.
    g_config.OutputMethod = 1;
    EXPECT_EQ(RendererChoice(), software);
    g_config.OutputMethod = 2;
    EXPECT_EQ(RendererChoice(), 1);
    g_config.OutputMethod = 0;
    EXPECT_EQ(RendererChoice(), 0);

    // A renderer this build does not offer falls back to auto with a message.
    std::strcpy(g_config.Renderer, "vulkan");
    testing::internal::CaptureStderr();
    EXPECT_EQ(RendererChoice(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[video] Renderer 'vulkan' is not available in this build; using Auto"), std::string::npos);

    RendererApply(software);
    EXPECT_STREQ(g_config.Renderer, "software");
    EXPECT_EQ(g_config.OutputMethod, 1);
    RendererApply(1);
    EXPECT_EQ(g_config.OutputMethod, 2);
    RendererApply(99);
    EXPECT_STREQ(g_config.Renderer, "auto");
    EXPECT_EQ(g_config.OutputMethod, 0);
    // Another SDL driver: the plain SDL output with SDL's render-driver hint naming it.
    for (int32_t i = 2; i < g_renderer_count; i++) {
        if (i == software)
            continue;
        RendererApply(i);
        EXPECT_EQ(g_config.OutputMethod, 0);
        EXPECT_STREQ(SDL_GetHint(SDL_HINT_RENDER_DRIVER), g_renderer_id[i]);
        break;
    }
}

TEST_F(SdlRendererTest, OpenGLOutputWithoutOpenGLInTheDriverDrawsWithTheSdlBackEnd)
{
    // The dummy video driver offers no OpenGL: the table gets the SDL back end and the window stays a
    // plain one, so the picture still works.
    g_config.OutputMethod = 2;
    g_host.win_flags = 0;
    RendererFuncs saved = g_renderer_funcs;
    testing::internal::CaptureStderr();
    corvane_renderer_select();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[video] OpenGL is not available"), std::string::npos) << err;
    EXPECT_EQ(g_config.OutputMethod, 2);
    EXPECT_EQ(g_renderer_funcs.Init, SdlRenderer_Init);
    EXPECT_EQ(g_host.win_flags & SDL_WINDOW_OPENGL, 0u);
    g_host.window = SDL_CreateWindow("fallback", 320, 240, (SDL_WindowFlags)g_host.win_flags);
    ASSERT_NE(g_host.window, nullptr) << SDL_GetError();
    EXPECT_TRUE(g_renderer_funcs.Init(g_host.window));
    g_renderer_funcs = saved;
}

// Reads the whole render target back as 0xAARRGGBB.
std::vector<uint32_t> read_back(SDL_Renderer *renderer, int32_t *w, int32_t *h)
{
    SDL_Surface *surface = SDL_RenderReadPixels(renderer, nullptr);
    EXPECT_NE(surface, nullptr) << SDL_GetError();
    if (!surface)
        return {};
    SDL_Surface *argb = SDL_ConvertSurface(surface, SDL_PIXELFORMAT_ARGB8888);
    SDL_DestroySurface(surface);
    *w = argb->w;
    *h = argb->h;
    std::vector<uint32_t> pixels((size_t)argb->w * argb->h);
    for (int y = 0; y < argb->h; y++)
        std::memcpy(&pixels[(size_t)y * argb->w], (uint8_t *)argb->pixels + (size_t)y * argb->pitch,
                    (size_t)argb->w * 4);
    SDL_DestroySurface(argb);
    return pixels;
}

TEST_F(SdlRendererTest, FramePresentedThroughTheSoftwareRendererLandsInTheOutputRectangle)
{
    g_host.window = SDL_CreateWindow("renderer test", 576, 448, 0);
    ASSERT_NE(g_host.window, nullptr) << SDL_GetError();
    g_config.OutputMethod = 1;  // SDL's software renderer: readable on the dummy driver
    g_config.DisplayAspect = 1;  // 8:7, square pixels: 256 x 224 scales by 2 into 512 x 448, bars of 32 at the sides
    RendererFuncs funcs{};
    SdlRenderer_Create(&funcs);
    ASSERT_TRUE(funcs.Init(g_host.window));
    int32_t ow = 0, oh = 0;
    ASSERT_TRUE(funcs.GetOutputSize(&ow, &oh));
    EXPECT_EQ(ow, 576);
    EXPECT_EQ(oh, 448);

    // A frame of 256 x 224 with a distinct colour in each 16 x 16 tile.
    auto colour_at = [](int32_t x, int32_t y) { return 0xFF000000u | (uint32_t)(x / 16) << 16 | (uint32_t)(y / 16) << 8 | 0x40u; };
    uint32_t *pixels = nullptr;
    int32_t pitch = 0;
    funcs.BeginDraw(256, 224, &pixels, &pitch);
    ASSERT_NE(pixels, nullptr);
    ASSERT_GE(pitch, 256 * 4);
    for (int32_t y = 0; y < 224; y++)
        for (int32_t x = 0; x < 256; x++)
            ((uint32_t *)((uint8_t *)pixels + (size_t)y * pitch))[x] = colour_at(x, y);
    int32_t rect[4];
    SdlRenderer_PresentRect(rect);
    EXPECT_EQ(rect[0], 32);
    EXPECT_EQ(rect[1], 0);
    EXPECT_EQ(rect[2], 512);
    EXPECT_EQ(rect[3], 448);
    funcs.EndDraw();

    int32_t rw = 0, rh = 0;
    std::vector<uint32_t> shown = read_back(SdlRenderer_Get(), &rw, &rh);
    ASSERT_EQ(rw, 576);
    ASSERT_EQ(rh, 448);
    int32_t mismatches = 0;
    for (int32_t y = 0; y < 448; y++) {
        for (int32_t x = 0; x < 576; x++) {
            bool inside = x >= 32 && x < 32 + 512;
            uint32_t expected = inside ? colour_at((x - 32) / 2, y / 2) : 0xFF000000u;
            if ((shown[(size_t)y * 576 + x] | 0xFF000000u) != expected && mismatches++ < 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << shown[(size_t)y * 576 + x]
                              << " expected " << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);

    // A frame of another size recreates the texture; the next draw of it reuses it.
    funcs.BeginDraw(512, 224, &pixels, &pitch);
    ASSERT_NE(pixels, nullptr);
    EXPECT_GE(pitch, 512 * 4);
    funcs.EndDraw();
    funcs.Reconfigure();
    funcs.Destroy();
    EXPECT_EQ(SdlRenderer_Get(), nullptr);
    funcs.BeginDraw(256, 224, &pixels, &pitch);
    EXPECT_EQ(pixels, nullptr);  // no renderer: no buffer, and EndDraw is still safe
    funcs.EndDraw();
}

// A picture that fills the whole window needs no clearing under it; one with bars after it must still
// get black bars, not what the previous picture left there (the software renderer keeps its surface).
TEST_F(SdlRendererTest, BarsAreBlackAgainAfterAPictureThatFilledTheWindow)
{
    g_host.window = SDL_CreateWindow("bars test", 576, 448, 0);
    ASSERT_NE(g_host.window, nullptr) << SDL_GetError();
    g_config.OutputMethod = 1;
    g_config.DisplayAspect = 1;
    RendererFuncs funcs{};
    SdlRenderer_Create(&funcs);
    ASSERT_TRUE(funcs.Init(g_host.window));
    auto present = [&](uint32_t colour) {
        uint32_t *pixels = nullptr;
        int32_t pitch = 0;
        funcs.BeginDraw(256, 224, &pixels, &pitch);
        ASSERT_NE(pixels, nullptr);
        for (int32_t y = 0; y < 224; y++)
            for (int32_t x = 0; x < 256; x++)
                ((uint32_t *)((uint8_t *)pixels + (size_t)y * pitch))[x] = colour;
        funcs.EndDraw();
    };
    int32_t w = 0, h = 0;
    g_config.IgnoreAspectRatio = 1;  // the picture fills the window
    present(0xFFFFFFFFu);
    std::vector<uint32_t> shown = read_back(SdlRenderer_Get(), &w, &h);
    ASSERT_EQ(shown.size(), (size_t)576 * 448);
    EXPECT_EQ(shown[0] | 0xFF000000u, 0xFFFFFFFFu);
    EXPECT_EQ(shown[(size_t)447 * 576 + 575] | 0xFF000000u, 0xFFFFFFFFu);
    g_config.IgnoreAspectRatio = 0;  // 512 x 448 in the middle, bars of 32 at the sides
    present(0xFF2040C0u);
    shown = read_back(SdlRenderer_Get(), &w, &h);
    ASSERT_EQ(shown.size(), (size_t)576 * 448);
    for (int32_t y : {0, 223, 447}) {
        for (int32_t x : {0, 31, 544, 575})
            EXPECT_EQ(shown[(size_t)y * 576 + x] | 0xFF000000u, 0xFF000000u) << x << "," << y;
        EXPECT_EQ(shown[(size_t)y * 576 + 32] | 0xFF000000u, 0xFF2040C0u) << y;
        EXPECT_EQ(shown[(size_t)y * 576 + 543] | 0xFF000000u, 0xFF2040C0u) << y;
    }
}

TEST_F(SdlRendererTest, WindowScaleStepsStayWithinOneAndTheDisplay)
{
    g_host.window = SDL_CreateWindow("scale test", 320, 240, SDL_WINDOW_RESIZABLE);
    ASSERT_NE(g_host.window, nullptr);
    g_snes_width = 256;
    g_host.current_window_scale = 1;
    ChangeWindowScale(-1);
    EXPECT_EQ(g_host.current_window_scale, 1);
    int w = 0, h = 0;
    SDL_GetWindowSize(g_host.window, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    ChangeWindowScale(+1);
    EXPECT_EQ(g_host.current_window_scale, 2);
    SDL_GetWindowSize(g_host.window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // Stepping up far past the display stops at its largest scale.
    for (int i = 0; i < 20; i++)
        ChangeWindowScale(+1);
    EXPECT_GE(g_host.current_window_scale, 2);
    EXPECT_LE(g_host.current_window_scale, 10);
    SDL_DisplayID display = SDL_GetDisplayForWindow(g_host.window);
    SDL_Rect usable;
    if (display && SDL_GetDisplayUsableBounds(display, &usable)) {
        EXPECT_LE((g_host.current_window_scale - 1) * 240, usable.h);
    }
}

}  // namespace
