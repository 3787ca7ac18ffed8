// The runtime settings overlay's ImGui view in a real window under Xvfb: an SDL3 window with an OpenGL 3.3
// core context, ImGui's SDL3 and OpenGL 3 back ends, the pixels read back with glReadPixels. Checks the
// desktop layout by display size (ImGui's window data for sizes, the pixels for place and colours), the
// touch layout's metrics, the status time at two frame rates and a click on "Resume".
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <gtest/gtest.h>

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_sdl3.h"
#include "imgui_internal.h"
#include "launcher/runtime_ui_imgui.h"
#include "support/gl_window.h"
#include "support/test_support.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWindowW = 1280;
constexpr int kWindowH = 720;
// The clear colour under the overlay: (204, 102, 51).
constexpr float kClear[3] = {0.8f, 0.4f, 0.2f};

struct GlFuncs {
    void(APIENTRY *ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
    void(APIENTRY *Clear)(GLbitfield);
    void(APIENTRY *Viewport)(GLint, GLint, GLsizei, GLsizei);
    void(APIENTRY *PixelStorei)(GLenum, GLint);
    void(APIENTRY *ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void *);
    void(APIENTRY *Finish)();
};

template <typename T> bool load(T *slot, const char *name)
{
    *slot = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
    return *slot != nullptr;
}

struct Rgb {
    int r, g, b;
};

// Rows read back bottom first; at() takes y from the top of the ImGui display.
struct Pixels {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    Rgb at(int x, int y) const
    {
        const uint8_t *p = &rgba[(size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }
};

::testing::AssertionResult near(Rgb got, Rgb want, int tolerance = 2)
{
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.r << "," << got.g << "," << got.b << ") want ("
                                         << want.r << "," << want.g << "," << want.b << ")";
}

// A front end with a few settings in three sections; counts open/close calls.
struct FrontEnd {
    TirvoRuntimeUiItem items[4] = {};
    std::vector<int> open_calls;
    FrontEnd()
    {
        items[0] = {"video.vsync", "Video", "Vsync", "Wait for the display.", kTirvoRuntimeUiSwitch, 0, 1, 1};
        items[1] = {"input.gyro_sensitivity", "Input", "Gyro", nullptr, kTirvoRuntimeUiNumber, 25, 400, 5};
        items[2] = {"audio.volume", "Audio", "Volume", nullptr, kTirvoRuntimeUiNumber, 0, 100, 5};
        items[3] = {"system.quit", "Audio", "Quit", nullptr, kTirvoRuntimeUiAction, 0, 0, 1};
    }
    static int get_value(void *, const TirvoRuntimeUiItem *item, int32_t *out)
    {
        *out = item->type == kTirvoRuntimeUiNumber ? 150 : 1;
        return 1;
    }
    static void on_open(void *user, int open) { static_cast<FrontEnd *>(user)->open_calls.push_back(open); }
    TirvoRuntimeUiDesc desc(uint32_t flags = 0)
    {
        TirvoRuntimeUiDesc d{};
        d.title = "Voltaris";
        d.subtitle = "Settings";
        d.items = items;
        d.item_count = std::size(items);
        d.user = this;
        d.get_value = get_value;
        d.on_open = on_open;
        d.system = "snes";
        d.flags = flags;
        return d;
    }
};

struct UiDeleter {
    void operator()(TirvoRuntimeUi *ui) const { tirvo_runtime_ui_destroy(ui); }
};
using UiPtr = std::unique_ptr<TirvoRuntimeUi, UiDeleter>;

ImGuiWindow *child_window(const char *child_name)
{
    std::string needle = std::string("##tirvo-runtime-ui/") + child_name + "_";
    for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::strncmp(w->Name, needle.c_str(), needle.size()) == 0)
            return w;
    return nullptr;
}

class RuntimeUiImgui : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = testsupport::open_gl33_window("corvane runtime ui", kWindowW, kWindowH, &window_, &context_);
        ASSERT_TRUE(why.empty()) << why;
        ASSERT_TRUE(load(&gl_.ClearColor, "glClearColor") && load(&gl_.Clear, "glClear") &&
                    load(&gl_.Viewport, "glViewport") && load(&gl_.PixelStorei, "glPixelStorei") &&
                    load(&gl_.ReadPixels, "glReadPixels") && load(&gl_.Finish, "glFinish"));
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ASSERT_TRUE(ImGui_ImplSDL3_InitForOpenGL(window_, context_));
        ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330 core"));
        imgui_ = true;
        // Keep the pointer in the window's far corner, outside every display these tests use, so that the
        // back end's fallback to the global mouse position hovers nothing.
        SDL_WarpMouseInWindow(window_, float(kWindowW - 1), float(kWindowH - 1));
        pump_events();
    }

    void TearDown() override { testsupport::close_gl_window(window_, context_, imgui_); }

    void pump_events()
    {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            ImGui_ImplSDL3_ProcessEvent(&event);
    }

    // One ImGui frame of the given display size and frame time with the overlay in it; drawn over the
    // clear colour when `draw` is set.
    void frame(TirvoRuntimeUi *ui, ImVec2 display, float delta, bool draw)
    {
        pump_events();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = display;
        io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
        io.DeltaTime = delta;
        ImGui::NewFrame();
        tirvo_runtime_ui_render_imgui(ui);
        ImGui::Render();
        if (!draw)
            return;
        gl_.Viewport(0, 0, kWindowW, kWindowH);
        gl_.ClearColor(kClear[0], kClear[1], kClear[2], 1.0f);
        gl_.Clear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }

    Pixels read_back(int w, int h)
    {
        Pixels p;
        p.w = w;
        p.h = h;
        p.rgba.resize(size_t(w) * size_t(h) * 4);
        gl_.Finish();
        gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl_.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
        return p;
    }

    SDL_Window *window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    GlFuncs gl_{};
    bool imgui_ = false;
};

TEST_F(RuntimeUiImgui, DesktopWindowSizeAndColumnsFollowTheDisplay)
{
    struct Case {
        int display_w, display_h;
        float window_w, window_h;
        bool two_columns;
    } cases[] = {{1280, 720, 780, 672, true}, {800, 600, 752, 552, true}, {600, 400, 552, 352, false}};
    // The backdrop: black at round(255 * dim) = 150 over the clear colour.
    const Rgb backdrop = {204 * 105 / 255, 102 * 105 / 255, 51 * 105 / 255};
    // The SNES theme's bg (#0A0D16) at 0.98 over the backdrop.
    const Rgb window_bg = {int(std::lround(10 * 0.98 + backdrop.r * 0.02)),
                           int(std::lround(13 * 0.98 + backdrop.g * 0.02)),
                           int(std::lround(22 * 0.98 + backdrop.b * 0.02))};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.display_w) + "x" + std::to_string(c.display_h));
        FrontEnd fe;
        TirvoRuntimeUiDesc d = fe.desc();
        UiPtr ui(tirvo_runtime_ui_create(&d));
        tirvo_runtime_ui_open(ui.get());
        ImVec2 display(float(c.display_w), float(c.display_h));
        for (int i = 0; i < 3; i++)
            frame(ui.get(), display, 1.0f / 60.0f, i == 2);

        ImGuiWindow *window = ImGui::FindWindowByName("##tirvo-runtime-ui");
        ASSERT_NE(window, nullptr);
        EXPECT_FLOAT_EQ(window->Size.x, c.window_w);
        EXPECT_FLOAT_EQ(window->Size.y, c.window_h);
        EXPECT_EQ(child_window("##sections") != nullptr, c.two_columns);
        EXPECT_EQ(child_window("##items") != nullptr, c.two_columns);
        EXPECT_EQ(child_window("##content") != nullptr, !c.two_columns);
        if (c.two_columns) {
            EXPECT_FLOAT_EQ(child_window("##sections")->Size.x, 190.0f);
        }

        // Place and colours from the pixels: the window is centred, the backdrop dims what is around it.
        Pixels pixels = read_back(c.display_w, c.display_h);
        int left = (c.display_w - int(c.window_w)) / 2, top = (c.display_h - int(c.window_h)) / 2;
        int right = left + int(c.window_w), bottom = top + int(c.window_h), mid = c.display_h / 2;
        EXPECT_TRUE(near(pixels.at(2, 2), backdrop));
        EXPECT_TRUE(near(pixels.at(left - 2, mid), backdrop));
        EXPECT_TRUE(near(pixels.at(right + 1, mid), backdrop));
        EXPECT_TRUE(near(pixels.at(c.display_w / 2, top - 2), backdrop));
        EXPECT_TRUE(near(pixels.at(c.display_w / 2, bottom + 1), backdrop));
        EXPECT_TRUE(near(pixels.at(left + 8, mid), window_bg));
        EXPECT_TRUE(near(pixels.at(right - 8, mid), window_bg));
        EXPECT_TRUE(near(pixels.at(c.display_w / 2, top + 6), window_bg));
        EXPECT_TRUE(near(pixels.at(c.display_w / 2, bottom - 6), window_bg));
    }
}

TEST_F(RuntimeUiImgui, TouchLayoutScalesToTheShorterSide)
{
    FrontEnd fe;
    TirvoRuntimeUiDesc d = fe.desc(kTirvoRuntimeUiTouchLayout);
    UiPtr ui(tirvo_runtime_ui_create(&d));
    tirvo_runtime_ui_open(ui.get());
    for (int i = 0; i < 3; i++)
        frame(ui.get(), ImVec2(1920.0f, 1080.0f), 1.0f / 60.0f, false);

    // v = 1080: k = max(91.8, 92) / 44, margin 27, window 1866 x 1026, two columns from 900.
    const float k = 92.0f / 44.0f, row_h = 92.0f, gap = 8.0f * k;
    ImGuiWindow *window = ImGui::FindWindowByName("##tirvo-runtime-ui");
    ASSERT_NE(window, nullptr);
    EXPECT_FLOAT_EQ(window->Pos.x, 27.0f);
    EXPECT_FLOAT_EQ(window->Pos.y, 27.0f);
    EXPECT_FLOAT_EQ(window->Size.x, 1866.0f);
    EXPECT_FLOAT_EQ(window->Size.y, 1026.0f);
    ImGuiWindow *sections = child_window("##sections");
    ASSERT_NE(sections, nullptr);
    // ImGui snaps window sizes, item positions and font sizes to whole pixels.
    EXPECT_NEAR(sections->Size.x, 0.2f * 1866.0f, 1.0f);
    // Three section rows of the scaled row height, the scaled gap between them.
    EXPECT_NEAR(sections->ContentSize.y, 3.0f * row_h + 2.0f * gap, 3.0f);
    // The font: clamp(0.036 * 1080, 34, 48) = 38.88 pixels (not the unscaled 13).
    EXPECT_NEAR(sections->FontRefSize, 38.88f, 0.5f);
    EXPECT_NEAR(window->WindowRounding, 14.0f * k, 0.01f);
    EXPECT_NEAR(window->WindowPadding.x, 24.0f * k, 0.01f);

    // Below 900 pixels of window the touch layout has one column.
    for (int i = 0; i < 2; i++)
        frame(ui.get(), ImVec2(900.0f, 1080.0f), 1.0f / 60.0f, false);
    EXPECT_NE(child_window("##content"), nullptr);
    EXPECT_EQ(child_window("##sections"), nullptr);
}

TEST_F(RuntimeUiImgui, StatusLastsThreeSecondsAtAnyFrameRate)
{
    struct Case {
        float fps;
        int frames;
    } cases[] = {{30.0f, 90}, {144.0f, 432}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fps);
        FrontEnd fe;
        TirvoRuntimeUiDesc d = fe.desc();
        UiPtr ui(tirvo_runtime_ui_create(&d));
        tirvo_runtime_ui_open(ui.get());
        frame(ui.get(), ImVec2(800.0f, 600.0f), 1.0f / c.fps, false);
        tirvo_runtime_ui_set_status(ui.get(), "Hello");
        int shown = 0;
        while (ui->status_frames > 0 && shown < 2000) {
            frame(ui.get(), ImVec2(800.0f, 600.0f), 1.0f / c.fps, false);
            shown++;
        }
        // Float time steps may land the last fraction one frame either way.
        EXPECT_NEAR(shown, c.frames, 1);
    }
}

TEST_F(RuntimeUiImgui, ClickingResumeClosesTheOverlay)
{
    FrontEnd fe;
    TirvoRuntimeUiDesc d = fe.desc();
    UiPtr ui(tirvo_runtime_ui_create(&d));
    tirvo_runtime_ui_open(ui.get());
    const ImVec2 display(800.0f, 600.0f);
    for (int i = 0; i < 3; i++)
        frame(ui.get(), display, 1.0f / 60.0f, i == 2);

    // The button is the control colour (#1B2335) in the window's lower right: find it in the pixels.
    Pixels pixels = read_back(800, 600);
    int x0 = 800, y0 = 600, x1 = -1, y1 = -1;
    for (int y = 450; y < 576; y++)
        for (int x = 400; x < 776; x++)
            if (near(pixels.at(x, y), {0x1B, 0x23, 0x35}, 1)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    ASSERT_GE(x1, x0) << "no Resume button in the pixels";
    EXPECT_NEAR(x1, 776 - 24 - 1, 2) << "right-aligned inside the window padding";
    EXPECT_GE(x1 - x0 + 1, int(2 * 24 + ImGui::CalcTextSize("Resume").x) - 2);
    ASSERT_TRUE(tirvo_runtime_ui_is_open(ui.get()));

    // Inject the click as SDL mouse events through the back end; move the real pointer there too.
    float cx = float(x0 + x1) / 2.0f, cy = float(y0 + y1) / 2.0f;
    SDL_WarpMouseInWindow(window_, cx, cy);
    SDL_WindowID id = SDL_GetWindowID(window_);
    SDL_Event events[3] = {};
    events[0].type = SDL_EVENT_MOUSE_MOTION;
    events[0].motion.windowID = id;
    events[0].motion.x = cx;
    events[0].motion.y = cy;
    for (int i = 1; i < 3; i++) {
        events[i].type = i == 1 ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        events[i].button.windowID = id;
        events[i].button.button = SDL_BUTTON_LEFT;
        events[i].button.down = i == 1;
        events[i].button.clicks = 1;
        events[i].button.x = cx;
        events[i].button.y = cy;
    }
    for (SDL_Event &event : events)
        ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
    for (int i = 0; i < 8 && tirvo_runtime_ui_is_open(ui.get()); i++)
        frame(ui.get(), display, 1.0f / 60.0f, false);
    EXPECT_FALSE(tirvo_runtime_ui_is_open(ui.get()));
    EXPECT_EQ(fe.open_calls, (std::vector<int>{1, 0}));
}

}  // namespace
