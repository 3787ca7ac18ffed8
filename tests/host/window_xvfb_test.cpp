// The OpenGL renderer in a real X11 window under the Xvfb fixture: a frame drawn through the renderer
// table lands in the output rectangle, as read back from the X server (XGetImage) after the swap and as
// written by a screenshot (BMP of the back buffer, bottom row first); the flash timing; shader paths that
// do not change are not reloaded.
#include "host/opengl.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host_main.h"
#include "host/qrv_config.h"
#include "host/renderer.h"
#include "support/test_support.h"

// Last: Xlib's macros (None, Bool, Status) would otherwise clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;

TEST(OpenGLFlash, FadesOutOverFifteenHundredthsOfASecond)
{
    EXPECT_FLOAT_EQ(corvane_opengl_flash_alpha(0.0), 0.5f);
    EXPECT_FLOAT_EQ(corvane_opengl_flash_alpha(0.075), 0.25f);
    EXPECT_LT(corvane_opengl_flash_alpha(0.15), 0.0f);
}

TEST(OpenGLScreenshotFile, HeaderAndRowsAsRead)
{
    testsupport::TempDir dir;
    std::vector<uint8_t> pixels(3 * 2 * 4);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (uint8_t)i;
    ASSERT_TRUE(corvane_opengl_write_bmp((dir / "a.bmp").c_str(), pixels.data(), 3, 2));
    std::vector<uint8_t> file = testsupport::read_file(dir / "a.bmp");
    ASSERT_EQ(file.size(), 54u + 24u);
    auto u32 = [&](size_t at) { return (uint32_t)file[at] | file[at + 1] << 8 | file[at + 2] << 16 | (uint32_t)file[at + 3] << 24; };
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(u32(2), 78u);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 3u);
    EXPECT_EQ(u32(22), 2u);
    EXPECT_EQ(file[26] | file[27] << 8, 1);
    EXPECT_EQ(file[28] | file[29] << 8, 32);
    EXPECT_EQ(u32(30), 0u);
    EXPECT_EQ(u32(34), 24u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()), pixels);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(corvane_opengl_write_bmp((dir / "no" / "b.bmp").c_str(), pixels.data(), 3, 2));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Screenshot: couldn't open '"), std::string::npos);
}

class OpenGLWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(testsupport::use_xvfb_display(&why)) << why;
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE);
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        saved_config_ = g_config;
        std::memset(&g_config, 0, sizeof(g_config));
        g_config.OutputMethod = 2;
        g_config.DisplayAspect = 1;  // square pixels: 256 x 224 doubles into 512 x 448
        g_config.VSync = 0;
        old_cwd_ = fs::current_path();
        fs::current_path(dir_.path());  // screenshots go to the working directory
    }
    void TearDown() override
    {
        fs::current_path(old_cwd_);
        if (g_renderer_funcs.Destroy)
            g_renderer_funcs.Destroy();
        g_renderer_funcs = RendererFuncs{};
        if (g_host.window)
            SDL_DestroyWindow(g_host.window);
        g_host.window = nullptr;
        g_host.win_flags = 0;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        g_config = saved_config_;
    }

    static uint32_t colour_at(int32_t x, int32_t y)
    {
        return (uint32_t)(x / 16 * 16) << 16 | (uint32_t)(y / 16 * 16) << 8 | 0x80u;
    }

    void draw_pattern()
    {
        uint32_t *pixels = nullptr;
        int32_t pitch = 0;
        g_renderer_funcs.BeginDraw(256, 224, &pixels, &pitch);
        ASSERT_NE(pixels, nullptr);
        for (int32_t y = 0; y < 224; y++)
            for (int32_t x = 0; x < 256; x++)
                ((uint32_t *)((uint8_t *)pixels + (size_t)y * pitch))[x] = 0xFF000000u | colour_at(x, y);
        g_renderer_funcs.EndDraw();
    }

    // Expected colour of window pixel (x, y) of a 576 x 448 window: the frame at 32, 0, 512 x 448.
    static uint32_t expected_at(int32_t x, int32_t y)
    {
        if (x < 32 || x >= 32 + 512)
            return 0;
        return colour_at((x - 32) / 2, y / 2);
    }

    Config saved_config_;
    testsupport::TempDir dir_;
    fs::path old_cwd_;
};

TEST_F(OpenGLWindowTest, FrameLandsInTheOutputRectangleOnScreenAndInTheScreenshot)
{
    g_host.win_flags = 0;
    corvane_renderer_select();
    ASSERT_EQ(g_renderer_funcs.Init, OpenGLRenderer_Init);
    ASSERT_NE(g_host.win_flags & SDL_WINDOW_OPENGL, 0u);
    g_host.window = SDL_CreateWindow("corvane gl test", 576, 448, (SDL_WindowFlags)g_host.win_flags);
    ASSERT_NE(g_host.window, nullptr) << SDL_GetError();
    SDL_ShowWindow(g_host.window);
    ASSERT_TRUE(g_renderer_funcs.Init(g_host.window));
    int32_t ow = 0, oh = 0;
    ASSERT_TRUE(g_renderer_funcs.GetOutputSize(&ow, &oh));
    ASSERT_EQ(ow, 576);
    ASSERT_EQ(oh, 448);

    // Several frames so the window is mapped and shown; the last one also takes a screenshot.
    for (int i = 0; i < 5; i++) {
        draw_pattern();
        SDL_PumpEvents();
        SDL_Delay(20);
    }
    testing::internal::CaptureStdout();
    OpenGLRenderer_RequestScreenshot();
    draw_pattern();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Screenshot saved: screenshots/screenshot_"), std::string::npos) << out;

    // The screenshot: the whole drawable area, bottom row first, without the flash.
    std::vector<fs::path> shots;
    for (const auto &entry : fs::directory_iterator(dir_.path() / "screenshots"))
        shots.push_back(entry.path());
    ASSERT_EQ(shots.size(), 1u);
    std::vector<uint8_t> bmp = testsupport::read_file(shots[0]);
    ASSERT_EQ(bmp.size(), 54u + 576u * 448u * 4u);
    int32_t mismatches = 0;
    for (int32_t y = 0; y < 448; y += 3) {
        for (int32_t x = 0; x < 576; x += 3) {
            const uint8_t *p = &bmp[54 + ((size_t)(447 - y) * 576 + x) * 4];
            uint32_t got = (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
            if (got != expected_at(x, y) && mismatches++ < 5) {
                ADD_FAILURE() << "screenshot " << x << "," << y << ": " << std::hex << got << " expected "
                              << expected_at(x, y);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);

    // The window as the X server has it, after the flash has ended.
    SDL_Delay(200);
    draw_pattern();
    SDL_Delay(50);
    SDL_PropertiesID props = SDL_GetWindowProperties(g_host.window);
    Display *display = (Display *)SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
    Window window = (Window)SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
    ASSERT_NE(display, nullptr);
    ASSERT_NE(window, 0u);
    XImage *image = XGetImage(display, window, 0, 0, 576, 448, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    mismatches = 0;
    for (int32_t y = 0; y < 448; y += 3) {
        for (int32_t x = 0; x < 576; x += 3) {
            uint32_t got = (uint32_t)XGetPixel(image, x, y) & 0xFFFFFFu;
            if (got != expected_at(x, y) && mismatches++ < 5) {
                ADD_FAILURE() << "window " << x << "," << y << ": " << std::hex << got << " expected "
                              << expected_at(x, y);
            }
        }
    }
    XDestroyImage(image);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(OpenGLWindowTest, ShaderPathIsResolvedOnlyWhenItChanges)
{
    corvane_renderer_select();
    g_host.window = SDL_CreateWindow("corvane gl test", 320, 240, (SDL_WindowFlags)g_host.win_flags);
    ASSERT_NE(g_host.window, nullptr) << SDL_GetError();
    g_config.Shader = nullptr;
    ASSERT_TRUE(g_renderer_funcs.Init(g_host.window));
    testing::internal::CaptureStderr();
    g_config.Shader = "crt.glslp";
    g_renderer_funcs.Reconfigure();
    g_renderer_funcs.Reconfigure();
    g_config.Shader = "";
    g_renderer_funcs.Reconfigure();
    std::string err = testing::internal::GetCapturedStderr();
    size_t first = err.find("'crt.glslp' not loaded");
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("'crt.glslp' not loaded", first + 1), std::string::npos) << err;
    draw_pattern();  // the plain quad still draws
}

}  // namespace
