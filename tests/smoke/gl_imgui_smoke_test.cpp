// End-to-end check of the video chain under Xvfb: an SDL3 window with an OpenGL 3.3 core context,
// one Dear ImGui frame drawn through the SDL3 and OpenGL 3 back ends, and the pixels read back.
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <gtest/gtest.h>

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_sdl3.h"
#include "support/gl_window.h"
#include "support/test_support.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct GlFuncs {
    void(APIENTRY *ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
    void(APIENTRY *Clear)(GLbitfield);
    void(APIENTRY *Viewport)(GLint, GLint, GLsizei, GLsizei);
    void(APIENTRY *PixelStorei)(GLenum, GLint);
    void(APIENTRY *ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void *);
    void(APIENTRY *Finish)();
    const GLubyte *(APIENTRY *GetString)(GLenum);
};

template <typename T> bool load(T *slot, const char *name)
{
    *slot = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
    return *slot != nullptr;
}

bool load_gl(GlFuncs *gl)
{
    return load(&gl->ClearColor, "glClearColor") && load(&gl->Clear, "glClear") &&
           load(&gl->Viewport, "glViewport") && load(&gl->PixelStorei, "glPixelStorei") &&
           load(&gl->ReadPixels, "glReadPixels") && load(&gl->Finish, "glFinish") &&
           load(&gl->GetString, "glGetString");
}

// RGBA rows, bottom row first as OpenGL returns them.
std::vector<uint8_t> read_back(const GlFuncs &gl)
{
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    gl.Finish();
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The frame's mark: a pure red square drawn by ImGui at window (40,40)-(80,80). The check counts pure
// red pixels there and pure green (the clear colour) far away from any ImGui window.
struct FrameCheck {
    int red_in_square = 0;
    bool green_corner = false;
};

FrameCheck inspect(const std::vector<uint8_t> &rgba)
{
    FrameCheck check;
    auto at = [&](int x, int y_from_top) {
        int y = kHeight - 1 - y_from_top;
        return &rgba[(size_t(y) * kWidth + size_t(x)) * 4];
    };
    for (int y = 45; y < 75; y++)
        for (int x = 45; x < 75; x++) {
            const uint8_t *p = at(x, y);
            if (p[0] == 255 && p[1] == 0 && p[2] == 0)
                check.red_in_square++;
        }
    const uint8_t *corner = at(kWidth - 5, kHeight - 5);
    check.green_corner = corner[0] == 0 && corner[1] == 255 && corner[2] == 0;
    return check;
}

class GlImguiSmoke : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = testsupport::open_gl33_window("corvane smoke", kWidth, kHeight, &window_, &context_);
        ASSERT_TRUE(why.empty()) << why;
        ASSERT_TRUE(load_gl(&gl_));
    }

    void TearDown() override { testsupport::close_gl_window(window_, context_, imgui_); }

    void clear_green()
    {
        gl_.Viewport(0, 0, kWidth, kHeight);
        gl_.ClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        gl_.Clear(GL_COLOR_BUFFER_BIT);
    }

    void draw_imgui_frame()
    {
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(float(kWidth), float(kHeight));
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        io.DisplaySize = ImVec2(float(kWidth), float(kHeight));
        io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(150, 120));
        ImGui::Begin("Smoke test window", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::Text("corvane");
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(40, 40), ImVec2(80, 80), IM_COL32(255, 0, 0, 255));
        ImGui::End();
        ImGui::Render();
        clear_green();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }

    SDL_Window *window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    GlFuncs gl_{};
    bool imgui_ = false;
};

TEST_F(GlImguiSmoke, ContextIsCore33OrNewer)
{
    int major = 0, minor = 0, profile = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_CORE);
    const char *version = reinterpret_cast<const char *>(gl_.GetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_NE(std::strstr(version, "Core"), nullptr) << version;
}

TEST_F(GlImguiSmoke, ImguiFrameReachesThePixels)
{
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    imgui_ = true;
    ASSERT_TRUE(ImGui_ImplSDL3_InitForOpenGL(window_, context_));
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330 core"));

    // Without the ImGui frame the mark is absent: the check below can fail.
    clear_green();
    FrameCheck plain = inspect(read_back(gl_));
    EXPECT_EQ(plain.red_in_square, 0);
    EXPECT_TRUE(plain.green_corner);

    // Two frames: the first builds the font texture; the second is the one read back.
    draw_imgui_frame();
    draw_imgui_frame();
    FrameCheck drawn = inspect(read_back(gl_));
    EXPECT_EQ(drawn.red_in_square, 30 * 30);
    EXPECT_TRUE(drawn.green_corner);
    SDL_GL_SwapWindow(window_);
}

}  // namespace
