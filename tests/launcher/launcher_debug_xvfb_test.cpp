// Launcher screenshots and window commands on a real X server (Xvfb, Mesa): a frame drawn into the back
// buffer is saved as a PNG (decoded again with stb_image) with its top row first, the script's "shot:" and
// "size:" commands act on the launcher window, and a screenshot whose flip buffer cannot be had, or whose
// file cannot be written, reports its failure and leaves no file.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl3.h"
#include "platform/platform_files.h"
#include "platform/platform_gl_funcs.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace fs = std::filesystem;

namespace {

// Holds one decoded pixel; the defaulted equality lets whole pixel vectors be compared with
// EXPECT_EQ.
struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &) const = default;
};
// GoogleTest finds this PrintTo by argument-dependent lookup, so a mismatching pixel prints as
// (r,g,b) rather than as raw bytes.
void PrintTo(const Rgb &c, std::ostream *os)
{
    *os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

// Each channel is 0 or 255, so the clear colours set through c / 255.0f land on exactly these
// bytes and compare without tolerance.
constexpr Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0};

// Decodes a PNG written by the launcher: it must be 8-bit RGB.
std::vector<Rgb> decode_rgb(const std::string &path, int *w, int *h)
{
    int channels = 0;
    // The last argument asks stb_image for three channels, while channels receives the count
    // stored in the file, so the check below tests the PNG itself and not the conversion.
    uint8_t *pixels = stbi_load(path.c_str(), w, h, &channels, 3);
    std::vector<Rgb> out;
    // A file that cannot be decoded yields an empty vector, which the callers' size assertions
    // then reject.
    if (!pixels)
        return out;
    EXPECT_EQ(channels, 3);
    // stb_image returns rows top first, three bytes per pixel, so pixel i starts at byte i * 3.
    for (int i = 0; i < *w * *h; i++)
        out.push_back({pixels[i * 3], pixels[i * 3 + 1], pixels[i * 3 + 2]});
    stbi_image_free(pixels);
    return out;
}

// Allocation seam: the n-th allocation (1-based) fails.
int s_alloc_calls = 0;
// The counter is raised before it is compared, so the first call sees 1 and s_fail_at 0 never
// matches: no allocation fails.
int s_fail_at = 0;
void *failing_alloc(size_t size)
{
    // With s_fail_at 2, the first call gets memory, the second gets nullptr, and every later call
    // gets memory again.
    return ++s_alloc_calls == s_fail_at ? nullptr : std::malloc(size);
}

class LauncherShotX11 : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(testsupport::use_xvfb_display(&why)) << why;
        env_.set("ZAZ_SCRIPT", "wait:1");
        env_.set("ZAZ_TEST_HIDDEN", "1");
        for (const char *name : {"ZAZ_FORCE_USABLE_BOUNDS", "ZAZ_FORCE_SCALE"})
            env_.set(name, nullptr);
        // The override priority wins over any video driver hint from the environment, so the
        // window opens on the Xvfb display.
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE);
        // The launcher's stderr is captured so that a failed open shows its own message beside the
        // assertion.
        testing::internal::CaptureStderr();
        const int opened = launcher_platform_open(&platform_, nullptr, 320, 240);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(opened, 1) << err;
        ASSERT_TRUE(launcher_gl_funcs_ready());
        // glScissor is fetched through SDL and cast to the member's function pointer type; fill
        // needs it alongside the g_gl calls.
        scissor_ = reinterpret_cast<decltype(scissor_)>(SDL_GL_GetProcAddress("glScissor"));
        ASSERT_NE(scissor_, nullptr);
        model_ = std::make_unique<LauncherModel>();
        std::memset(model_.get(), 0, sizeof(LauncherModel));
    }
    void TearDown() override
    {
        // The allocation and file fault seams are reset before anything else, so a test that
        // stopped early leaves none to the next test.
        launcher_debug_set_alloc(nullptr);
        platform_files_set_faults(nullptr);
        env_.set("ZAZ_SCRIPT", nullptr);
        // With ZAZ_SCRIPT unset, this init reads the variable again so that no script stays loaded
        // for the next test.
        launcher_debug_init();
        launcher_platform_set_quit_sdl(1);
        launcher_platform_close(&platform_);
    }

    // The scissor box confines glClear to the rectangle, in OpenGL coordinates with y counted from
    // the bottom; the test is switched off again so later clears cover the whole buffer.
    void fill(int x, int y, int w, int h, Rgb c)
    {
        g_gl.glEnable(GL_SCISSOR_TEST);
        scissor_(x, y, w, h);
        g_gl.glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
        g_gl.glClear(GL_COLOR_BUFFER_BIT);
        g_gl.glDisable(GL_SCISSOR_TEST);
    }

    // Bottom-left 3 x 2 pixels: the upper row green, red, red above a blue row (OpenGL counts rows from
    // the bottom).
    void draw_pattern()
    {
        g_gl.glViewport(0, 0, platform_.pixel_width, platform_.pixel_height);
        // The order matters: blue fills everything, then x 0..2 of row 1 turns red, then the green
        // pixel at (0,1) overwrites the first red one.
        fill(0, 0, platform_.pixel_width, platform_.pixel_height, kBlue);
        fill(0, 1, 3, 1, kRed);
        fill(0, 1, 1, 1, kGreen);
    }

    // Returns what launcher_capture_png printed and passes its 1 or 0 result back through *result.
    std::string capture(const std::string &path, int w, int h, int *result)
    {
        testing::internal::CaptureStderr();
        *result = launcher_capture_png(path.c_str(), w, h);
        return testing::internal::GetCapturedStderr();
    }

    std::string path(const char *name) const { return (dir_.path() / name).string(); }

    // Lists the names in the temporary folder, so a test can see any PNG or temporary file that
    // was left.
    std::vector<std::string> files() const
    {
        std::vector<std::string> out;
        for (const auto &entry : fs::directory_iterator(dir_.path()))
            out.push_back(entry.path().filename().string());
        return out;
    }

    testsupport::ScopedEnv env_;
    testsupport::TempDir dir_;
    LauncherPlatform platform_ = {};
    std::unique_ptr<LauncherModel> model_;
    void(APIENTRY *scissor_)(GLint, GLint, GLsizei, GLsizei) = nullptr;
};

TEST_F(LauncherShotX11, SavesTheFrameTopRowFirst)
{
    draw_pattern();
    // The 2 x 2 shot takes only the first two columns of the 3 x 2 pattern.
    for (const auto &[w, h] : {std::pair{2, 2}, std::pair{3, 2}}) {
        const std::string file = path(("pattern" + std::to_string(w) + ".png").c_str());
        int result = 0;
        const std::string err = capture(file, w, h, &result);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(err, "[dbg] shot -> " + file + " (" + std::to_string(w) + "x" + std::to_string(h) + ")\n");
        int dw = 0, dh = 0;
        const std::vector<Rgb> px = decode_rgb(file, &dw, &dh);
        ASSERT_EQ(dw, w);
        ASSERT_EQ(dh, h);
        // The file's top row is OpenGL row 1 (green, red, red) and its second row is OpenGL row 0
        // (blue); at width 2 the third column is dropped.
        std::vector<Rgb> want = {kGreen, kRed, kRed, kBlue, kBlue, kBlue};
        if (w == 2)
            want = {kGreen, kRed, kBlue, kBlue};
        EXPECT_EQ(px, want);
    }
    int result = 1;
    // A zero width prints nothing, returns 0 and writes no file.
    EXPECT_EQ(capture(path("none.png"), 0, 5, &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(fs::exists(path("none.png")));
}

TEST_F(LauncherShotX11, ScriptShotsTheWholeDrawableAndResizesTheWindow)
{
    const std::string file = path("script.png");
    env_.set("ZAZ_SCRIPT", ("size:640x480;shot:" + file).c_str());
    testing::internal::CaptureStderr();
    launcher_debug_init();
    // One step runs one command, so only size:640x480 runs here; the shot waits for the next
    // frame.
    launcher_debug_step(&platform_, model_.get());
    testing::internal::GetCapturedStderr();
    int w = 0, h = 0;
    SDL_GetWindowSize(platform_.window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // The drawable size in platform_ is brought up to date in the same step that resizes the
    // window.
    EXPECT_EQ(platform_.pixel_width, 640);
    EXPECT_EQ(platform_.pixel_height, 480);

    // The launcher loop presents the frame the size command ran in; the next frame draws at the new size.
    launcher_platform_present(&platform_);
    draw_pattern();
    testing::internal::CaptureStderr();
    // The second step runs the shot, which takes the whole 640 x 480 drawable rather than a size
    // given in the command.
    launcher_debug_step(&platform_, model_.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] shot -> " + file + " (640x480)\n");
    const std::vector<Rgb> px = decode_rgb(file, &w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    EXPECT_EQ(px[0], kBlue);
    // File row r is OpenGL row 479 - r: row 478 is OpenGL row 1, where the green pixel sits at
    // column 0, and row 479 is OpenGL row 0, which is blue.
    EXPECT_EQ(px[478 * 640], kGreen) << "the pattern sits in the bottom-left corner";
    EXPECT_EQ(px[479 * 640], kBlue);
    // The third step finds the script finished and sets action 2.
    launcher_debug_step(&platform_, model_.get());
    EXPECT_EQ(model_->action, 2);
}

TEST_F(LauncherShotX11, AFailedShotLeavesNoFile)
{
    draw_pattern();
    struct Case {
        const char *name;
        // fail_alloc is the 1-based number of the allocation that fails: 1 fails the pixel buffer,
        // which prints nothing, and 2 fails the flip buffer, which reports FAILED.
        int fail_alloc;  // 0: none
        // Only the half-way case gives a limit, 20; the other cases pass -1.
        int64_t write_limit;
        const char *file;
        std::string want_err;
    } cases[] = {
        {"pixel buffer", 1, -1, "x.png", ""},
        {"flip buffer", 2, -1, "x.png", "FAILED"},
        {"write stops half-way", 0, 20, "x.png", "FAILED"},
        {"no such folder", 0, -1, "missing/x.png", "FAILED"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s_alloc_calls = 0;
        s_fail_at = c.fail_alloc;
        launcher_debug_set_alloc(failing_alloc);
        PlatformFileFaults faults;
        faults.write_limit = c.write_limit;
        platform_files_set_faults(&faults);
        const std::string file = path(c.file);
        int result = 1;
        const std::string err = capture(file, 2, 2, &result);
        // Both seams are removed right after the capture, so the files() check and the next case
        // run without faults.
        platform_files_set_faults(nullptr);
        launcher_debug_set_alloc(nullptr);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(err, c.want_err.empty() ? "" : "[dbg] shot FAILED -> " + file + "\n");
        EXPECT_TRUE(files().empty()) << "a file or a temporary was left";
    }
    // The same shot with nothing failing is written.
    int result = 0;
    // The same 2 x 2 shot succeeds once nothing fails, so each failure above came from the
    // injected fault or the missing folder.
    capture(path("x.png"), 2, 2, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(files(), std::vector<std::string>{"x.png"});
}

}  // namespace
