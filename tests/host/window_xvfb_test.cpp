// The OpenGL renderer in a real X11 window under the Xvfb fixture: a frame drawn through the renderer
// table lands in the output rectangle, as read back from the X server (XGetImage) after the swap and as
// written by a screenshot (BMP of the back buffer, bottom row first); the flash timing; screenshot names
// that never replace a file or go through a link; the configured shader preset followed (and reloaded only
// when its path changes); the frame texture reallocated only on a size change.
#include "host/opengl.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host_main.h"
#include "host/qrv_config.h"
#include "host/renderer.h"
#include "support/planted_links.h"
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

// Runs in a fresh working directory, where screenshots are named from.
class OpenGLScreenshotName : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(old_cwd_); }

    testsupport::TempDir dir_;
    fs::path old_cwd_;
};

// The clock of a shot: 2026-12-14 09:05:59, the second every name below is made in.
struct tm shot_second()
{
    struct tm when {};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 14;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 59;
    return when;
}

TEST_F(OpenGLScreenshotName, ShotsInTheSameSecondGetACounterAndNeverReplaceAFile)
{
    // Three shots whose clock reads the same second: the name has one-second resolution.
    struct tm when = shot_second();
    const char *const names[] = {"screenshots/screenshot_20261214_090559.bmp",
                                 "screenshots/screenshot_20261214_090559_2.bmp",
                                 "screenshots/screenshot_20261214_090559_3.bmp"};
    std::vector<std::vector<uint8_t>> shots;
    for (uint8_t i = 0; i < 3; i++) {
        shots.push_back(std::vector<uint8_t>(2 * 2 * 4, (uint8_t)(0x10 + i)));
        char path[96] = {};
        ASSERT_TRUE(corvane_opengl_save_screenshot(shots.back().data(), 2, 2, &when, path, sizeof(path)));
        EXPECT_STREQ(path, names[i]);
    }
    for (size_t i = 0; i < 3; i++) {
        std::vector<uint8_t> file = testsupport::read_file(dir_ / names[i]);
        ASSERT_EQ(file.size(), 54u + 16u) << names[i];
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()), shots[i]) << names[i] << " was replaced";
    }
}

// Links planted at a second's first names (one to a file, one leading nowhere) are passed over as taken:
// neither is opened, followed or replaced, and the shot takes the next free name.
TEST_F(OpenGLScreenshotName, LinksAtAShotsNamesArePassedOverNeverFollowed)
{
    testsupport::TempDir outside;
    testsupport::PlantedLinks planted(outside.path());
    fs::create_directory("screenshots");
    for (const char *name :
         {"screenshots/screenshot_20261214_090559.bmp", "screenshots/screenshot_20261214_090559_2.bmp"})
        ASSERT_TRUE(planted.plant(name));
    struct tm when = shot_second();
    const std::vector<uint8_t> shot(2 * 2 * 4, 0x42);
    char path[96] = {};
    ASSERT_TRUE(corvane_opengl_save_screenshot(shot.data(), 2, 2, &when, path, sizeof(path)));
    EXPECT_STREQ(path, "screenshots/screenshot_20261214_090559_3.bmp");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(planted.changes(), std::vector<std::string>{});
}

TEST_F(OpenGLScreenshotName, AWriteThatFailsLeavesNoFileAndReportsNoSuccess)
{
    // A file-size limit makes the pixel write fail part way, as a full disk would.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*saved_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<uint8_t> pixels(64 * 64 * 4, 0x7F);
    struct tm when {};
    char path[96] = {};
    testing::internal::CaptureStderr();
    bool saved_ok = corvane_opengl_save_screenshot(pixels.data(), 64, 64, &when, path, sizeof(path));
    std::string err = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);

    EXPECT_FALSE(saved_ok);
    EXPECT_NE(err.find("Screenshot: couldn't write 'screenshots/screenshot_19000100_000000.bmp'"), std::string::npos)
        << err;
    // Neither the partial file nor a second name tried after the failure.
    EXPECT_TRUE(fs::is_empty(dir_ / "screenshots"));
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

    // A window of w x h through the renderer table, shown, with a few frames drawn so the X server has it.
    void open_window(int32_t w, int32_t h)
    {
        corvane_renderer_select();
        ASSERT_EQ(g_renderer_funcs.Init, OpenGLRenderer_Init);
        g_host.window = SDL_CreateWindow("corvane gl test", w, h, (SDL_WindowFlags)g_host.win_flags);
        ASSERT_NE(g_host.window, nullptr) << SDL_GetError();
        SDL_ShowWindow(g_host.window);
        ASSERT_TRUE(g_renderer_funcs.Init(g_host.window));
        for (int i = 0; i < 3; i++) {
            draw_pattern();
            SDL_PumpEvents();
            SDL_Delay(20);
        }
    }

    // The window's pixels as the X server has them (0xRRGGBB, rows from the top); empty on failure.
    std::vector<uint32_t> capture_window(int32_t w, int32_t h)
    {
        std::vector<uint32_t> pixels;
        SDL_PropertiesID props = SDL_GetWindowProperties(g_host.window);
        Display *display = (Display *)SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
        Window window = (Window)SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
        if (!display || !window)
            return pixels;
        XImage *image = XGetImage(display, window, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
        if (!image)
            return pixels;
        pixels.resize((size_t)w * (size_t)h);
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                pixels[(size_t)y * (size_t)w + (size_t)x] = (uint32_t)XGetPixel(image, x, y) & 0xFFFFFFu;
        XDestroyImage(image);
        return pixels;
    }

    // Window pixels of the 576 x 448 window (every third in each direction) that differ from expected;
    // reports the first few.
    template <typename Expected>
    int32_t window_mismatches(Expected expected)
    {
        SDL_Delay(50);
        std::vector<uint32_t> window = capture_window(576, 448);
        if (window.empty()) {
            ADD_FAILURE() << "no window image";
            return -1;
        }
        int32_t mismatches = 0;
        for (int32_t y = 0; y < 448; y += 3) {
            for (int32_t x = 0; x < 576; x += 3) {
                uint32_t got = window[(size_t)y * 576 + (size_t)x];
                if (got != expected(x, y) && mismatches++ < 5)
                    ADD_FAILURE() << "window " << x << "," << y << ": " << std::hex << got << " expected "
                                  << expected(x, y);
            }
        }
        return mismatches;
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

TEST_F(OpenGLWindowTest, ShaderFollowsTheConfiguredPathAndIsReloadedOnlyWhenItChanges)
{
    // A one-file preset that inverts the colours.
    const std::string invert = "#if defined(VERTEX)\n"
                               "in vec4 VertexCoord;\nin vec2 TexCoord;\nout vec2 tex;\nuniform mat4 MVPMatrix;\n"
                               "void main() { gl_Position = MVPMatrix * VertexCoord; tex = TexCoord; }\n"
                               "#elif defined(FRAGMENT)\n"
                               "in vec2 tex;\nout vec4 FragColor;\nuniform sampler2D Texture;\n"
                               "void main() { vec4 c = texture(Texture, tex); FragColor = vec4(1.0 - c.rgb, 1.0); }\n"
                               "#endif\n";
    testsupport::write_file(dir_ / "invert.glsl", std::vector<uint8_t>(invert.begin(), invert.end()));
    open_window(576, 448);

    testing::internal::CaptureStderr();
    g_config.Shader = "crt.glslp";
    g_renderer_funcs.Reconfigure();
    g_renderer_funcs.Reconfigure();
    std::string err = testing::internal::GetCapturedStderr();
    size_t first = err.find("Unable to read file 'crt.glslp'");
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("Unable to read file", first + 1), std::string::npos) << "read once: " << err;
    // A preset that did not load leaves the plain quad.
    draw_pattern();
    EXPECT_EQ(window_mismatches(expected_at), 0);

    g_config.Shader = "invert.glsl";
    g_renderer_funcs.Reconfigure();
    draw_pattern();
    EXPECT_EQ(window_mismatches([](int32_t x, int32_t y) {
                  // The bars are drawn by the clear, outside the preset's viewport.
                  uint32_t plain = expected_at(x, y);
                  return x < 32 || x >= 32 + 512 ? plain : ~plain & 0xFFFFFFu;
              }),
              0);

    // Back to no preset: the very next frame is the plain quad again.
    g_config.Shader = "";
    g_renderer_funcs.Reconfigure();
    draw_pattern();
    EXPECT_EQ(window_mismatches(expected_at), 0);
}

TEST_F(OpenGLWindowTest, TextureStorageIsAllocatedOnlyWhenTheFrameSizeChanges)
{
    open_window(320, 240);
    // open_window has drawn 256 x 224 frames already.
    const int32_t sizes[][2] = {{256, 224}, {512, 224}, {512, 224}, {512, 448}, {256, 224}};
    const uint32_t allocations[] = {0, 1, 0, 1, 1};
    for (size_t i = 0; i < 5; i++) {
        uint32_t before = corvane_opengl_texture_allocations();
        uint32_t *pixels = nullptr;
        int32_t pitch = 0;
        g_renderer_funcs.BeginDraw(sizes[i][0], sizes[i][1], &pixels, &pitch);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pitch, sizes[i][0] * 4);
        std::memset(pixels, 0x40, (size_t)sizes[i][0] * (size_t)sizes[i][1] * 4u);
        g_renderer_funcs.EndDraw();
        EXPECT_EQ(corvane_opengl_texture_allocations() - before, allocations[i])
            << "frame " << i << ": " << sizes[i][0] << "x" << sizes[i][1];
    }
}

TEST_F(OpenGLWindowTest, ScreenshotOfA1280By960WindowIsTheWholeWindowBottomRowFirst)
{
    open_window(1280, 960);
    testing::internal::CaptureStdout();
    OpenGLRenderer_RequestScreenshot();
    draw_pattern();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(out.find("Screenshot saved: screenshots/screenshot_"), std::string::npos) << out;
    std::vector<fs::path> shots;
    for (const auto &entry : fs::directory_iterator(dir_.path() / "screenshots"))
        shots.push_back(entry.path());
    ASSERT_EQ(shots.size(), 1u);
    std::vector<uint8_t> bmp = testsupport::read_file(shots[0]);
    ASSERT_EQ(bmp.size(), 4915254u);

    // Once the flash is over, the window shows the same picture: file row r is window row 959 - r. The
    // 256 x 224 frame is 1024 x 896 at 128, 32, so the first rows are the bottom bar and row 32 is the
    // frame's last line.
    SDL_Delay(200);
    draw_pattern();
    SDL_Delay(50);
    std::vector<uint32_t> window = capture_window(1280, 960);
    ASSERT_EQ(window.size(), 1280u * 960u);
    int32_t mismatches = 0;
    for (int32_t r = 0; r < 960; r++) {
        for (int32_t x = 0; x < 1280; x++) {
            const uint8_t *p = &bmp[54 + ((size_t)r * 1280 + (size_t)x) * 4];
            uint32_t got = (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
            uint32_t want = window[(size_t)(959 - r) * 1280 + (size_t)x];
            if (got != want && mismatches++ < 5)
                ADD_FAILURE() << "file row " << r << " x " << x << ": " << std::hex << got << " window " << want;
        }
    }
    EXPECT_EQ(mismatches, 0);
    const uint8_t *bar = &bmp[54];
    EXPECT_EQ(bar[0] | bar[1] << 8 | bar[2] << 16, 0) << "bottom bar";
    const uint8_t *last_line = &bmp[54 + ((size_t)32 * 1280 + 128) * 4];
    EXPECT_EQ((uint32_t)(last_line[0] | last_line[1] << 8 | last_line[2] << 16), colour_at(0, 223));
}

TEST_F(OpenGLWindowTest, BuiltInShadersThatDoNotBuildFallBackToTheSdlRenderer)
{
    // Stands for a driver that cannot compile the quad's program: no black window reported as working.
    corvane_opengl_set_quad_fragment_source("#version 330 core\nout vec4 FragColor;\n"
                                            "void main() { FragColor = undefined_name; }\n");
    corvane_renderer_select();
    ASSERT_EQ(g_renderer_funcs.Init, OpenGLRenderer_Init);
    g_host.window = SDL_CreateWindow("corvane gl test", 576, 448, (SDL_WindowFlags)g_host.win_flags);
    ASSERT_NE(g_host.window, nullptr) << SDL_GetError();
    SDL_ShowWindow(g_host.window);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool ok = g_renderer_funcs.Init(g_host.window);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    corvane_opengl_set_quad_fragment_source(nullptr);
    ASSERT_TRUE(ok) << err;
    EXPECT_NE(out.find("undefined_name"), std::string::npos) << "the compiler's log: " << out;
    EXPECT_NE(err.find("[video] the OpenGL renderer's shaders did not build; drawing with the SDL renderer"),
              std::string::npos)
        << err;
    EXPECT_EQ(g_renderer_funcs.Init, SdlRenderer_Init);
    EXPECT_EQ(g_renderer_funcs.EndDraw, SdlRenderer_EndDraw);
    for (int i = 0; i < 3; i++) {
        draw_pattern();
        SDL_PumpEvents();
        SDL_Delay(20);
    }
    EXPECT_EQ(window_mismatches(expected_at), 0) << "the SDL renderer draws the frame";
}

}  // namespace
