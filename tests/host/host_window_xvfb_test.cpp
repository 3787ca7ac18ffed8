// The demo in a real X11 window with the SDL renderer, under the Xvfb fixture: the window's pixels are read
// back from the X server (XGetImage, not the host's own dump) and compared with the golden title picture
// placed as the output rectangle says; a key press injected through XTest moves the sprite; SIGTERM ends
// the run like the window's close button. The window's title reaches the window manager as written, in
// names of types it knows. A program started by a relative path reads the keybinds.ini beside it: the key
// bound there moves the sprite. With the OpenGL output the configured shader preset draws the title (a
// broken one is reported and the plain picture shows). The dimmed pause darkens the title with either
// renderer, and the volume bar shown when it began goes away while the game stays paused.
#include <gtest/gtest.h>

#include "host/renderer.h"
#include "host_child.h"
#include "x11_find.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace {

namespace fs = std::filesystem;


struct Capture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB
    uint32_t at(int x, int y) const { return pixels[(size_t)y * (size_t)width + (size_t)x]; }
};

Capture capture(Display *display, Window window)
{
    Capture c;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return c;
    XImage *image = XGetImage(display, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height,
                              AllPlanes, ZPixmap);
    if (!image)
        return c;
    c.width = attributes.width;
    c.height = attributes.height;
    c.pixels.resize((size_t)c.width * (size_t)c.height);
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++)
            c.pixels[(size_t)y * (size_t)c.width + (size_t)x] = (uint32_t)XGetPixel(image, x, y) & 0xFFFFFFu;
    XDestroyImage(image);
    return c;
}

// Centre of the red ball (strong red, little green and blue) in window pixels; false when none is seen.
bool ball_centre(const Capture &c, double *x, double *y)
{
    double sx = 0, sy = 0, n = 0;
    for (int py = 0; py < c.height; py++)
        for (int px = 0; px < c.width; px++) {
            uint32_t p = c.at(px, py);
            if (((p >> 16) & 255) > 180 && ((p >> 8) & 255) < 90 && (p & 255) < 90) {
                sx += px;
                sy += py;
                n += 1;
            }
        }
    if (n == 0)
        return false;
    *x = sx / n;
    *y = sy / n;
    return true;
}

int ignore_x_errors(Display *, XErrorEvent *)
{
    return 0;
}

// The child's own window once its loop runs (the renderer may recreate the window while it starts): found
// by the child's pid as well as its title, and only once it is viewable, so a window that another program
// or an earlier run left on the display is never read instead. A loaded machine starts the program
// slowly, so the wait is long: 0 when none appeared within 120 s, or when the child ended first. The title
// holds `title`.
Window await_window(Display *display, const hostchild::Running &child, const char *title = "Voltaris")
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline && !hostchild::ended(child)) {
        if (hostchild::contains(hostchild::read_text(child.err_path), "] first frame simulated")) {
            Window window = x11find::find_window_of(display, DefaultRootWindow(display), title, child.pid);
            if (window)
                return window;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// How many of the golden title's pixels (demo_frame16.png; inverted colours when `inverted`) the window's
// output rectangle does not show, read at the centre of every source pixel, where nearest-neighbour scaling
// cannot be ambiguous. Lines 215 and below are the demo's pulsing band (a colour split at its V-IRQ line):
// they differ from frame to frame by design and are left out.
// How the golden title is shown: as it is, inverted by a shader, or darkened by the dimmed pause (black
// at opacity 159 of 255 over it).
enum class Shade { Plain, Inverted, Dimmed };

uint32_t shaded(uint32_t rgb, Shade shade)
{
    if (shade == Shade::Inverted)
        return ~rgb & 0xFFFFFFu;
    if (shade == Shade::Plain)
        return rgb;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
        out |= ((((rgb >> shift) & 255u) * 96u + 127u) / 255u) << shift;
    return out;
}

size_t title_pixels_differing(const Capture &shown, const uint8_t *golden, Shade shade)
{
    int32_t rect[4] = {};
    corvane_output_rect(256, 224, shown.width, shown.height, rect);
    if (shown.width <= 0 || rect[2] <= 0 || rect[3] <= 0)
        return SIZE_MAX;
    size_t differing = 0;
    for (int y = 0; y < 215; y++)
        for (int x = 0; x < 256; x++) {
            int wx = rect[0] + (int)((x + 0.5) * rect[2] / 256.0);
            int wy = rect[1] + (int)((y + 0.5) * rect[3] / 224.0);
            const uint8_t *g = golden + ((size_t)y * 256 + (size_t)x) * 3;
            uint32_t expected = shaded(((uint32_t)g[0] << 16) | ((uint32_t)g[1] << 8) | g[2], shade);
            differing += shown.at(wx, wy) != expected;
        }
    return differing;
}

// Reads the window until it shows the title picture (a loaded machine runs the paced program slower, so
// no fixed wait is enough), at most 120 s or until the child ends; the last capture in *shown and its
// differing count returned.
size_t await_title(Display *display, Window window, const hostchild::Running &child, const uint8_t *golden, Shade shade,
                   Capture *shown)
{
    size_t differing = SIZE_MAX;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        *shown = capture(display, window);
        differing = title_pixels_differing(*shown, golden, shade);
    } while (differing != 0 && std::chrono::steady_clock::now() < deadline && !hostchild::ended(child));
    return differing;
}

// Loads the golden title picture (256 x 224 RGB); null when it cannot be read.
uint8_t *load_golden_title()
{
    int w = 0, h = 0, channels = 0;
    std::string path = std::string(CORVANE_HOST_GOLDEN_DIR) + "/demo_frame16.png";
    uint8_t *pixels = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (pixels && (w != 256 || h != 224)) {
        stbi_image_free(pixels);
        return nullptr;
    }
    return pixels;
}

// Holds the key until the ball has moved well to the right of x0 (a busy machine runs the paced game
// slower, so the hold is not a fixed time), at most 60 s; the ball's last centre in *x1, *y1.
void hold_key_while_the_ball_moves_right(Display *display, Window window, KeySym key, double x0, double *x1,
                                         double *y1)
{
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XRaiseWindow(display, window);
    XSync(display, False);
    KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XFlush(display);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Capture now = capture(display, window);
        if (ball_centre(now, x1, y1) && *x1 > x0 + 10.0)
            break;
    } while (std::chrono::steady_clock::now() < deadline);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

using hostchild::x11_environment;

// The game's executable started in dir with the given config.ini, and its window once its loop runs; 0
// when none appeared (the child is then ended and its output is in *output).
Window start_with_config(Display *display, const fs::path &dir, const std::string &config,
                         hostchild::Running *child, std::string *output)
{
    fs::path exe = hostchild::install(CORVANE_VOLTARIS_EXE, dir, "voltaris");
    testsupport::write_file(dir / "config.ini", std::vector<uint8_t>(config.begin(), config.end()));
    std::string rom = (testsupport::cartridge_dir() / "demo.sfc").string();
    *child = hostchild::start(exe, {rom}, dir, x11_environment());
    Window window = child->pid > 0 ? await_window(display, *child) : 0;
    if (!window && child->pid > 0) {
        kill(child->pid, SIGKILL);
        *output = hostchild::finish(*child).err;
    }
    return window;
}

TEST(HostWindowXvfb, DemoRunsInARealWindowAndTheKeyboardMovesTheSprite)
{
    std::string why;
    ASSERT_TRUE(testsupport::use_xvfb_display(&why)) << why;
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(display, &event_base, &error_base, &major, &minor));
    // A window that goes away between the search and a request must not end the test program.
    XSetErrorHandler(ignore_x_errors);

    testsupport::TempDir dir;
    // The game's own executable: its digests match the demo, so no "Wrong ROM" box (a real, modal one
    // under X11) stops the start-up.
    fs::path exe = hostchild::install(CORVANE_VOLTARIS_EXE, dir.path());
    std::string rom = (testsupport::cartridge_dir() / "demo.sfc").string();
    hostchild::Running child = hostchild::start(exe, {rom}, dir.path(), x11_environment());
    ASSERT_GT(child.pid, 0);

    Window window = await_window(display, child);
    if (!window) {
        kill(child.pid, SIGKILL);
        hostchild::Result r = hostchild::finish(child);
        FAIL() << "no window appeared\n" << r.err;
    }
    // The title picture comes up (frame 16) and nothing moves until a key is held.
    uint8_t *golden = load_golden_title();
    ASSERT_NE(golden, nullptr);
    Capture before;
    size_t differing = await_title(display, window, child, golden, Shade::Plain, &before);
    stbi_image_free(golden);
    int32_t rect[4] = {};
    corvane_output_rect(256, 224, before.width, before.height, rect);
    EXPECT_EQ(differing, 0u) << "window " << before.width << "x" << before.height << ", rect " << rect[0] << ","
                             << rect[1] << " " << rect[2] << "x" << rect[3];

    double x0 = 0, y0 = 0;
    ASSERT_TRUE(ball_centre(before, &x0, &y0));
    double x1 = 0, y1 = 0;
    hold_key_while_the_ball_moves_right(display, window, XK_Right, x0, &x1, &y1);
    EXPECT_GT(x1, x0 + 10.0) << "the ball should move right while Right is held";
    EXPECT_NEAR(y1, y0, 2.0);

    kill(child.pid, SIGTERM);
    hostchild::Result r = hostchild::finish(child);
    XCloseDisplay(display);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] exit: SDL_QUIT event after ")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] SDL init ok: video=x11 ")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] renderer initialized: sdl\n")) << r.err;
}

// The game window's title reaches the window manager as written in both names, WM_NAME typed as ICCCM
// text: Latin-1 as STRING, anything beyond it as COMPOUND_TEXT. The renderer needs OpenGL, so SDL builds
// the X11 window anew after creating it, and names it again through the C locale.
TEST(HostWindowXvfb, TheGameWindowIsNamedAsWritten)
{
    std::string why;
    ASSERT_TRUE(testsupport::use_xvfb_display(&why)) << why;
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(ignore_x_errors);
    struct Case {
        const char *title;
        const char *type;
    } cases[] = {
        {"Voltaris (Tirvoed)", "STRING"},
        {"Caf\xC3\xA9 \xE2\x80\x94 \xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0", "COMPOUND_TEXT"},  // Café — ゲーム
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        testsupport::TempDir dir;
        fs::path exe = hostchild::install(CORVANE_TEST_HOST_EXE, dir.path());
        std::string rom = (testsupport::cartridge_dir() / "frameloop.sfc").string();
        hostchild::Running child = hostchild::start(exe, {"--any-rom", "--window-title", c.title, rom}, dir.path(),
                                                    x11_environment({{"CORVANE_RUN_FRAMES", "100000"}}));
        ASSERT_GT(child.pid, 0);
        const Window window = await_window(display, child, "");
        const x11find::WindowNames names = window ? x11find::window_names(display, window) : x11find::WindowNames{};
        kill(child.pid, SIGTERM);
        hostchild::Result r = hostchild::finish(child);
        ASSERT_NE(window, 0u) << r.err;
        EXPECT_EQ(names.net_wm_name, c.title);
        EXPECT_EQ(names.wm_name_type, c.type);
        EXPECT_EQ(names.wm_name, c.title);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    XCloseDisplay(display);
}

TEST(HostWindowXvfb, StartedByARelativePathTheKeyBoundInKeybindsIniMovesTheSprite)
{
    std::string why;
    ASSERT_TRUE(testsupport::use_xvfb_display(&why)) << why;
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(ignore_x_errors);

    // tmp/sub/voltaris started from tmp as "sub/voltaris", as `make run` starts the program; the user
    // has moved player 1's Right to D.
    testsupport::TempDir dir;
    fs::create_directory(dir / "sub");
    hostchild::install(CORVANE_VOLTARIS_EXE, dir / "sub", "voltaris");
    const std::string keys = "[player1]\nright = D\n";
    testsupport::write_file(dir / "sub" / "keybinds.ini", std::vector<uint8_t>(keys.begin(), keys.end()));
    std::string rom = (testsupport::cartridge_dir() / "demo.sfc").string();
    hostchild::Running child =
        hostchild::start(fs::path("sub") / "voltaris", {rom}, dir.path(), x11_environment());
    ASSERT_GT(child.pid, 0);

    Window window = await_window(display, child);
    if (!window) {
        kill(child.pid, SIGKILL);
        hostchild::Result r = hostchild::finish(child);
        FAIL() << "no window appeared\n" << r.err;
    }
    uint8_t *golden = load_golden_title();
    ASSERT_NE(golden, nullptr);
    Capture title;
    await_title(display, window, child, golden, Shade::Plain, &title);
    stbi_image_free(golden);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_TRUE(ball_centre(title, &x0, &y0));
    hold_key_while_the_ball_moves_right(display, window, XK_d, x0, &x1, &y1);
    EXPECT_GT(x1, x0 + 10.0) << "the ball should move right while D, bound in keybinds.ini, is held";
    EXPECT_NEAR(y1, y0, 2.0);

    kill(child.pid, SIGTERM);
    hostchild::Result r = hostchild::finish(child);
    XCloseDisplay(display);
    EXPECT_EQ(r.status, 0) << r.err;
    const fs::path ini = fs::canonical(dir / "sub") / "keybinds.ini";
    EXPECT_TRUE(hostchild::contains(r.out, "[Keybinds] Loaded " + ini.string() + "\n")) << r.out;
    EXPECT_FALSE(hostchild::contains(r.err, "[keybinds]")) << r.err;
    EXPECT_EQ(hostchild::read_text(ini), keys) << "a file that was read is not rewritten";
}

TEST(HostWindowXvfb, OpenGLOutputRunsTheConfiguredPresetAndABrokenOneLeavesThePlainPicture)
{
    std::string why;
    ASSERT_TRUE(testsupport::use_xvfb_display(&why)) << why;
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(ignore_x_errors);

    const std::string invert = "#if defined(VERTEX)\n"
                               "in vec4 VertexCoord;\nin vec2 TexCoord;\nout vec2 tex;\nuniform mat4 MVPMatrix;\n"
                               "void main() { gl_Position = MVPMatrix * VertexCoord; tex = TexCoord; }\n"
                               "#elif defined(FRAGMENT)\n"
                               "in vec2 tex;\nout vec4 FragColor;\nuniform sampler2D Texture;\n"
                               "void main() { vec4 c = texture(Texture, tex); FragColor = vec4(1.0 - c.rgb, 1.0); }\n"
                               "#endif\n";
    struct Case {
        const char *preset_file;
        std::string preset;
        bool inverted;
        const char *message;  // on stderr; null: none expected
    };
    const Case cases[] = {
        {"invert.glslp", "shaders = 1\nshader0 = shaders/invert.glsl\nfilter_linear0 = false\n", true, nullptr},
        {"broken.glslp", "shaders = 1\nshader0 = shaders/broken.glsl\n", false,
         "Error compiling vertex shader in file 'shaders/broken.glsl':\n"},
        // A pass that includes itself is refused as a whole, like a circle through two files.
        {"self.glslp", "shaders = 1\nshader0 = shaders/self.glsl\n", false,
         "Not using the shader in file 'shaders/self.glsl': its includes run in a circle\n"},
    };
    uint8_t *golden = load_golden_title();
    ASSERT_NE(golden, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.preset_file);
        testsupport::TempDir dir;
        testsupport::write_file(dir / c.preset_file, std::vector<uint8_t>(c.preset.begin(), c.preset.end()));
        fs::create_directory(dir / "shaders");
        const std::string broken = "#if defined(VERTEX)\nvoid main() { gl_Position = undefined_name; }\n#endif\n";
        testsupport::write_file(dir / "shaders" / "invert.glsl", std::vector<uint8_t>(invert.begin(), invert.end()));
        testsupport::write_file(dir / "shaders" / "broken.glsl", std::vector<uint8_t>(broken.begin(), broken.end()));
        const std::string self = "#include \"self.glsl\"\n" + invert;
        testsupport::write_file(dir / "shaders" / "self.glsl", std::vector<uint8_t>(self.begin(), self.end()));
        hostchild::Running child;
        std::string output;
        Window window = start_with_config(display, dir.path(),
                                          std::string("[Graphics]\nOutputMethod = OpenGL\nLinearFiltering = 0\n"
                                                      "Shader = ") + c.preset_file + "\n",
                                          &child, &output);
        ASSERT_NE(window, 0u) << "no window appeared\n" << output;
        Capture shown;
        size_t differing =
            await_title(display, window, child, golden, c.inverted ? Shade::Inverted : Shade::Plain, &shown);
        kill(child.pid, SIGTERM);
        hostchild::Result r = hostchild::finish(child);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(hostchild::contains(r.err, "] renderer initialized: opengl\n")) << r.err;
        if (c.message) {
            EXPECT_TRUE(hostchild::contains(r.out + r.err, c.message)) << r.out << r.err;
        }
        ASSERT_GT(shown.width, 0);
        int32_t rect[4] = {};
        corvane_output_rect(256, 224, shown.width, shown.height, rect);
        EXPECT_EQ(differing, 0u) << "window " << shown.width << "x" << shown.height << ", rect " << rect[0] << ","
                                 << rect[1] << " " << rect[2] << "x" << rect[3];
    }
    stbi_image_free(golden);
    XCloseDisplay(display);
}

TEST(HostWindowXvfb, DimmedPauseDarkensThePictureWithEitherRendererAndTheVolumeBarClearsWhilePaused)
{
    std::string why;
    ASSERT_TRUE(testsupport::use_xvfb_display(&why)) << why;
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(ignore_x_errors);
    uint8_t *golden = load_golden_title();
    ASSERT_NE(golden, nullptr);
    for (const char *output : {"SDL", "OpenGL"}) {
        SCOPED_TRACE(output);
        testsupport::TempDir dir;
        hostchild::Running child;
        std::string err;
        Window window = start_with_config(
            display, dir.path(),
            std::string("[Graphics]\nOutputMethod = ") + output + "\nLinearFiltering = 0\n[Sound]\nVolume = 50\n",
            &child, &err);
        ASSERT_NE(window, 0u) << "no window appeared\n" << err;
        Capture shown;
        EXPECT_EQ(await_title(display, window, child, golden, Shade::Plain, &shown), 0u);

        // Volume up (the bar shows for 1.5 s, and the running game presents it), then the dimmed pause:
        // the paused picture is the darkened title once the bar has gone. (The short wait only lets the
        // bar reach the screen before the pause; the outcome awaited is the same either way.)
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XRaiseWindow(display, window);
        XSync(display, False);
        for (KeySym key : {XK_KP_Add, XK_p}) {
            KeyCode code = XKeysymToKeycode(display, key);
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
            XFlush(display);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        size_t differing = await_title(display, window, child, golden, Shade::Dimmed, &shown);

        kill(child.pid, SIGTERM);
        hostchild::Result r = hostchild::finish(child);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(differing, 0u) << "the paused picture is not the dimmed title without the volume bar\n" << r.err;
        // The volume key arrived: the changed volume is written into its line at the end of the run.
        EXPECT_TRUE(hostchild::contains(hostchild::read_text(dir / "config.ini"), "[Sound]\nVolume = 55\n"));
    }
    stbi_image_free(golden);
    XCloseDisplay(display);
}

}  // namespace
