// The launcher window on a real X server (Xvfb, Mesa): an OpenGL 3.3 core context, the hidden window of a
// scripted run, the sizing with forced usable bounds and a forced scale, the icon as the X server holds it
// (_NET_WM_ICON), the quit flag on close, and textures uploaded from PNG files and read back with
// glGetTexImage.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_gl.h"
#include "launcher/launcher_platform_sdl3.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// The few entry points the checks read with, looked up by the test itself.
struct CheckGl {
    // Filled only by load_check_gl, so each call the tests make through these pointers comes after
    // a successful load has been asserted.
    void(APIENTRY *GetIntegerv)(GLenum, GLint *);
    void(APIENTRY *BindTexture)(GLenum, GLuint);
    void(APIENTRY *GetTexParameteriv)(GLenum, GLenum, GLint *);
    void(APIENTRY *GetTexImage)(GLenum, GLint, GLenum, GLenum, void *);
    GLboolean(APIENTRY *IsTexture)(GLuint);
    void(APIENTRY *PixelStorei)(GLenum, GLint);
};

// Casts the untyped address SDL_GL_GetProcAddress returns to the slot's own pointer type, and
// reports false when the name is not found, so the caller can assert before calling through a null
// pointer.
template <typename T> bool look_up(T *slot, const char *name)
{
    *slot = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
    return *slot != nullptr;
}

// The && chain stops at the first name that does not resolve and leaves the later slots unset;
// both callers assert the result before using any slot.
bool load_check_gl(CheckGl *gl)
{
    return look_up(&gl->GetIntegerv, "glGetIntegerv") && look_up(&gl->BindTexture, "glBindTexture") &&
           look_up(&gl->GetTexParameteriv, "glGetTexParameteriv") && look_up(&gl->GetTexImage, "glGetTexImage") &&
           look_up(&gl->IsTexture, "glIsTexture") && look_up(&gl->PixelStorei, "glPixelStorei");
}

// Pixel size is passed separately because the metrics record the pure functions return holds only
// the logical size and the two scales.
void expect_metrics(const LauncherPlatform &platform, LauncherMetrics metrics, int pixel_width, int pixel_height)
{
    EXPECT_EQ(platform.logical_width, metrics.logical_width);
    EXPECT_EQ(platform.logical_height, metrics.logical_height);
    EXPECT_EQ(platform.pixel_width, pixel_width);
    EXPECT_EQ(platform.pixel_height, pixel_height);
    EXPECT_FLOAT_EQ(platform.display_scale, metrics.display_scale);
    EXPECT_FLOAT_EQ(platform.coord_scale, metrics.coord_scale);
}

// Each test runs on a virtual X display and starts with the four launcher switches unset; the
// scoped environment puts their old values back when the fixture ends.
class LauncherWindowX11 : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        // A fatal failure in SetUp skips the test body, so nothing runs without a display; why
        // carries the reason into the message.
        ASSERT_TRUE(testsupport::use_xvfb_display(&why)) << why;
        for (const char *name : {"ZAZ_SCRIPT", "ZAZ_TEST_HIDDEN", "ZAZ_FORCE_USABLE_BOUNDS", "ZAZ_FORCE_SCALE"})
            env_.set(name, nullptr);
    }
    void TearDown() override
    {
        // The quit flag is set again before closing because a test may have cleared it, so each
        // test leaves SDL fully shut down; SDL_Quit also covers a test that never opened a window.
        launcher_platform_set_quit_sdl(1);
        launcher_platform_close(&platform_);
        SDL_Quit();
    }

    // The X server's driver, asked for again before every open: SDL_Quit forgets hints.
    static void use_x11() { SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE); }

    // Opens a window of the requested logical size, hidden as a scripted test run's unless asked otherwise;
    // the SDL start line goes to err.
    void open_hidden(int width, int height, std::string *err = nullptr, bool hidden = true)
    {
        // Hiding needs both variables set, so hidden = false unsets ZAZ_SCRIPT while
        // ZAZ_TEST_HIDDEN stays 1, and the window opens visible.
        env_.set("ZAZ_SCRIPT", hidden ? "wait:1" : nullptr);
        env_.set("ZAZ_TEST_HIDDEN", "1");
        use_x11();
        // Stderr is captured around the open so the SDL start line can be handed back and attached
        // to a failed assertion.
        testing::internal::CaptureStderr();
        int opened = launcher_platform_open(&platform_, nullptr, width, height);
        std::string text = testing::internal::GetCapturedStderr();
        if (err)
            *err = text;
        // A fatal assertion here returns from this helper only, and the calling test keeps running
        // after the failure is recorded.
        ASSERT_EQ(opened, 1) << text;
        ASSERT_NE(platform_.window, nullptr);
        ASSERT_NE(platform_.gl_context, nullptr);
    }

    // Rows are written with a stride of w * 4 bytes into the fixture's temporary directory; a
    // failed write records a non-fatal failure but the path is still returned.
    std::string write_png(const std::string &name, int w, int h, const std::vector<uint8_t> &rgba)
    {
        std::string path = (dir_ / name).string();
        EXPECT_TRUE(stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4));
        return path;
    }

    testsupport::ScopedEnv env_;
    testsupport::TempDir dir_;
    // Zero-initialised so the close in TearDown has a valid record even when no window was ever
    // opened.
    LauncherPlatform platform_ = {};
};

TEST_F(LauncherWindowX11, OpensACoreContextHiddenOnlyForAScriptedTestRun)
{
    // The table shows that the window is hidden only when both variables are set, even to empty
    // text; either one alone gives a visible window.
    struct Case {
        const char *script;
        const char *hidden;
        bool expect_hidden;
    } cases[] = {
        {"view:settings;quit", "1", true},
        {"", "", true},  // both set, even empty
        {nullptr, "1", false},
        {"quit", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("ZAZ_SCRIPT=") + (c.script ? c.script : "(unset)") +
                     " ZAZ_TEST_HIDDEN=" + (c.hidden ? c.hidden : "(unset)"));
        env_.set("ZAZ_SCRIPT", c.script);
        env_.set("ZAZ_TEST_HIDDEN", c.hidden);
        use_x11();
        testing::internal::CaptureStderr();
        // Each iteration opens from scratch, because the previous iteration's close shut SDL down
        // with the quit flag at its default.
        ASSERT_EQ(launcher_platform_open(&platform_, nullptr, 640, 480), 1);
        std::string err = testing::internal::GetCapturedStderr();
        // The start line names the SDL runtime in use, and the check requires a 3.2 runtime.
        EXPECT_NE(err.find("[launcher] SDL runtime 3.2."), std::string::npos) << err;
        EXPECT_EQ(SDL_GetWindowTitle(platform_.window), std::string("Launcher"));
        EXPECT_EQ((SDL_GetWindowFlags(platform_.window) & SDL_WINDOW_HIDDEN) != 0, c.expect_hidden);
        // Resizable is expected in every case, hidden or not.
        EXPECT_NE(SDL_GetWindowFlags(platform_.window) & SDL_WINDOW_RESIZABLE, 0u);
        EXPECT_EQ(SDL_GL_GetCurrentContext(), platform_.gl_context);

        CheckGl gl;
        ASSERT_TRUE(load_check_gl(&gl));
        GLint major = 0, minor = 0, profile = 0;
        gl.GetIntegerv(GL_MAJOR_VERSION, &major);
        gl.GetIntegerv(GL_MINOR_VERSION, &minor);
        gl.GetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
        // Folding the version into one number makes 3.3 count as 33 and 4.1 as 41, so 3.2 (32)
        // fails while any later version passes.
        EXPECT_GE(major * 10 + minor, 33);
        EXPECT_NE(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0);
        int double_buffered = 0;
        SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &double_buffered);
        EXPECT_EQ(double_buffered, 1);

        // Xvfb's display has scale 1 and window units equal pixels.
        expect_metrics(platform_, {640, 480, 1.0f, 1.0f}, 640, 480);
        EXPECT_EQ(platform_.close_requested, 0);
        launcher_platform_present(&platform_);

        // Closing must clear both the window and the context pointer, and the SDL_WasInit check
        // shows that a default close also shuts SDL down.
        launcher_platform_close(&platform_);
        EXPECT_EQ(platform_.window, nullptr);
        EXPECT_EQ(platform_.gl_context, nullptr);
        EXPECT_EQ(SDL_WasInit(0), 0u) << "the quit flag is set by default";
    }
}

TEST_F(LauncherWindowX11, ForcedUsableBoundsSizeAndPlaceTheWindow)
{
    struct Case {
        const char *bounds;
        int width, height;
        bool hidden;  // a hidden window takes its place only when shown: the placement is checked visible
    } cases[] = {
        {"1024x768", 1100, 880, true},  // does not fit: shrunk to the area less the margin
        {"1024x768", 980, 720, false},  // fits: centred
        {"1024x", 1100, 880, true},     // malformed: Xvfb's own 1280 x 1024 screen is used
        {"0x768", 1100, 880, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.bounds) + " for " + std::to_string(c.width) + "x" + std::to_string(c.height));
        env_.set("ZAZ_FORCE_USABLE_BOUNDS", c.bounds);
        open_hidden(c.width, c.height, nullptr, c.hidden);

        LauncherUsableBounds bounds = {0, 0, 1024, 768};
        // For the malformed strings the expected plan is built from the bounds SDL itself reports,
        // so the check holds for whatever screen size Xvfb has.
        if (std::string(c.bounds) != "1024x768") {
            SDL_Rect usable;
            ASSERT_TRUE(SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(platform_.window), &usable));
            bounds = {usable.x, usable.y, usable.w, usable.h};
        }
        // The borders the window really has are fed to the same planning function the launcher
        // uses, so the window is compared with a plan; only the two well-formed cases are also
        // pinned to fixed numbers.
        LauncherWindowBorders borders = {0, 0, 0, 0};
        SDL_GetWindowBordersSize(platform_.window, &borders.top, &borders.left, &borders.bottom, &borders.right);
        // Scale 1 because Xvfb's display has scale 1, as the first test checks.
        LauncherWindowPlan plan = launcher_platform_plan_window(c.width, c.height, 1.0f, &bounds, borders);
        int w = 0, h = 0;
        SDL_GetWindowSize(platform_.window, &w, &h);
        EXPECT_EQ(w, plan.width);
        EXPECT_EQ(h, plan.height);
        EXPECT_EQ(platform_.logical_width, plan.width);
        EXPECT_EQ(platform_.logical_height, plan.height);
        // 1100 x 880 does not fit in 1024 x 768 less the margin of 32, giving 992 x 736 as in the
        // pure sizing table.
        if (std::string(c.bounds) == "1024x768" && c.width == 1100) {
            EXPECT_EQ(plan.width, 992);
            EXPECT_EQ(plan.height, 736);
        }
        // Centred in 1024 x 768, a 980 x 720 window sits at (1024 - 980) / 2 = 22 and (768 - 720)
        // / 2 = 24; only this visible case is checked, since a hidden window takes its place only
        // when shown.
        if (std::string(c.bounds) == "1024x768" && c.width == 980) {
            int x = -1, y = -1;
            SDL_GetWindowPosition(platform_.window, &x, &y);
            EXPECT_EQ(x, 22);
            EXPECT_EQ(y, 24);
        }
        // With the quit flag at its default this shuts SDL down, and the next iteration's open
        // starts it again.
        launcher_platform_close(&platform_);
    }
}

TEST_F(LauncherWindowX11, AForcedScaleOfTwoDoublesTheWindowUnits)
{
    env_.set("ZAZ_FORCE_USABLE_BOUNDS", "1024x768");
    env_.set("ZAZ_FORCE_SCALE", "2");
    // With the forced scale of 2, the 400 x 300 request becomes an 800 x 600 window whose units
    // equal pixels, while the logical size stays 400 x 300 and coordinates convert by 2.
    open_hidden(400, 300);
    int w = 0, h = 0;
    SDL_GetWindowSize(platform_.window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    expect_metrics(platform_, {400, 300, 2.0f, 2.0f}, 800, 600);

    // Refreshing reads the forced scale as it stands now: 5 is ignored.
    env_.set("ZAZ_FORCE_SCALE", "5");
    launcher_platform_refresh_metrics(&platform_);
    // With 5 ignored, the scale falls back to the display's 1, so the logical width becomes the
    // full 800-unit window.
    EXPECT_FLOAT_EQ(platform_.display_scale, 1.0f);
    EXPECT_EQ(platform_.logical_width, 800);
}

// The window's _NET_WM_ICON: width, height, then one 0xAARRGGBB value per pixel.
std::vector<unsigned long> window_icon(SDL_Window *window)
{
    // The X display and window handles come from the SDL window's properties; if either is
    // missing, for example on another video driver, an empty vector is returned.
    SDL_PropertiesID props = SDL_GetWindowProperties(window);
    Display *display = static_cast<Display *>(SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
    Window xwindow = static_cast<Window>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    std::vector<unsigned long> values;
    if (!display || !xwindow)
        return values;
    Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char *data = nullptr;
    // Reads up to 4096 32-bit items from offset 0 as CARDINAL without deleting the property; a 2 x
    // 2 icon needs only 2 + 4 = 6.
    if (XGetWindowProperty(display, xwindow, icon, 0, 4096, False, XA_CARDINAL, &type, &format, &count, &left,
                           &data) == Success &&
        data && format == 32) {
        const unsigned long *longs = reinterpret_cast<const unsigned long *>(data);
        // Format-32 items arrive in longs, sign-extended by some writers: only the low 32 bits count.
        for (unsigned long i = 0; i < count; i++)
            values.push_back(longs[i] & 0xFFFFFFFFul);
    }
    // Freed whenever X returned data, even if the type or format check rejected it.
    if (data)
        XFree(data);
    return values;
}

TEST_F(LauncherWindowX11, APngBecomesTheWindowIcon)
{
    open_hidden(320, 240);
    // Red opaque, green at alpha 128, blue opaque, white at alpha 0: as 0xAARRGGBB these give the
    // four values after the 2 x 2 size below.
    std::string png = write_png("icon.png", 2, 2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 0});
    launcher_platform_set_icon(&platform_, png.c_str());
    const std::vector<unsigned long> expected = {2, 2, 0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x00FFFFFF};
    EXPECT_EQ(window_icon(platform_.window), expected);

    // Nothing that does not load changes it.
    testsupport::write_file(dir_ / "broken.png", {'x'});
    launcher_platform_set_icon(&platform_, (dir_ / "broken.png").c_str());
    launcher_platform_set_icon(&platform_, (dir_ / "missing.png").c_str());
    launcher_platform_set_icon(&platform_, "");
    launcher_platform_set_icon(&platform_, nullptr);
    launcher_platform_set_icon(nullptr, png.c_str());
    EXPECT_EQ(window_icon(platform_.window), expected);
}

TEST_F(LauncherWindowX11, ClosingShutsSdlDownOnlyWithTheQuitFlag)
{
    // With the flag cleared, closing destroys the window but leaves the video and gamepad
    // subsystems running.
    launcher_platform_set_quit_sdl(0);
    open_hidden(320, 240);
    launcher_platform_close(&platform_);
    EXPECT_EQ(platform_.window, nullptr);
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_NE(SDL_WasInit(SDL_INIT_GAMEPAD), 0u);

    launcher_platform_set_quit_sdl(1);
    open_hidden(320, 240);
    launcher_platform_close(&platform_);
    EXPECT_EQ(SDL_WasInit(0), 0u);
    // Closing an already closed record and closing nullptr must both return without failing the
    // test.
    launcher_platform_close(&platform_);  // twice is harmless
    launcher_platform_close(nullptr);
}

TEST_F(LauncherWindowX11, TexturesUploadWithTheirParametersAndKeyedAlpha)
{
    open_hidden(320, 240);
    CheckGl gl;
    ASSERT_TRUE(load_check_gl(&gl));
    // Key (10, 20, 30); 4 off in red; 10 off in blue with alpha 200; the key again.
    std::string png = write_png("art.png", 2, 2, {10, 20, 30, 255, 14, 20, 30, 255, 10, 20, 40, 200, 10, 20, 30, 99});

    // Against the key (10, 20, 30): tolerance 8 keys the pixel 4 off; -3 keys only exact matches;
    // 10 also keys the pixel exactly 10 off. Keyed pixels lose their own alpha (99 becomes 0), and
    // the plain load keeps every alpha.
    struct Case {
        bool keyed;
        int tolerance;
        std::vector<uint8_t> alphas;
    } cases[] = {
        {false, 0, {255, 255, 200, 99}},
        {true, 8, {0, 0, 200, 0}},
        {true, -3, {0, 255, 200, 0}},
        {true, 10, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.keyed ? "keyed " : "plain ") + std::to_string(c.tolerance));
        LauncherTexture texture = {};
        if (c.keyed)
            launcher_texture_load_colorkey(&texture, png.c_str(), c.tolerance);
        else
            launcher_texture_load(&texture, png.c_str());
        ASSERT_NE(texture.texture, 0u);
        EXPECT_EQ(texture.width, 2);
        EXPECT_EQ(texture.height, 2);

        gl.BindTexture(GL_TEXTURE_2D, texture.texture);
        GLint value = 0;
        for (GLenum name : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER}) {
            gl.GetTexParameteriv(GL_TEXTURE_2D, name, &value);
            EXPECT_EQ(value, GL_LINEAR);
        }
        for (GLenum name : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T}) {
            gl.GetTexParameteriv(GL_TEXTURE_2D, name, &value);
            EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
        }
        uint8_t pixels[16];
        // Filled with 0x77 beforehand so a readback that writes nothing shows up as wrong values
        // instead of passing by chance.
        memset(pixels, 0x77, sizeof(pixels));
        // Rows are read back tightly packed into the 16-byte buffer: 2 pixels of 4 bytes each per
        // row.
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        gl.BindTexture(GL_TEXTURE_2D, 0);
        const uint8_t colours[12] = {10, 20, 30, 14, 20, 30, 10, 20, 40, 10, 20, 30};
        for (int i = 0; i < 4; i++) {
            // Each RGBA pixel is compared with an RGB triple, so keying must change only the alpha
            // and never the colour bytes.
            EXPECT_EQ(0, memcmp(pixels + i * 4, colours + i * 3, 3)) << "pixel " << i;
            EXPECT_EQ(pixels[i * 4 + 3], c.alphas[static_cast<size_t>(i)]) << "alpha " << i;
        }

        // The name is saved first because freeing zeroes texture.texture, while width and height
        // stay; IsTexture then shows the GL object itself was deleted.
        const GLuint name = texture.texture;
        launcher_texture_free(&texture);
        EXPECT_EQ(texture.texture, 0u);
        EXPECT_EQ(texture.width, 2);
        EXPECT_EQ(texture.height, 2);
        EXPECT_FALSE(gl.IsTexture(name));
        launcher_texture_free(&texture);  // a freed record stays as it is
        EXPECT_EQ(texture.width, 2);
    }
}

}  // namespace
