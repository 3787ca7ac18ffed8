// Colour emoji on screen under Xvfb: a window drawing a smiling face in white text through ImGui's OpenGL 3
// back end, with the real colour font. The first frame with the face registers its sprite; after the font
// build the pixels read back hold the sprite's own colours in every later frame.
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_sdl3.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/ui_emoji.h"
#include "launcher_ui/ui_theme.h"
#include "platform/platform_gl_funcs.h"
#include "support/gl_window.h"

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 80;


// Pixels where the face's yellow shows: red and green well above blue. White text on black, a missing
// glyph or grey never counts.
int yellow_pixels(const std::vector<uint8_t> &rgba)
{
    int n = 0;
    for (size_t i = 0; i < rgba.size(); i += 4)
        if (rgba[i] > 180 && rgba[i + 1] > 120 && rgba[i + 2] < 100)
            n++;
    return n;
}

class EmojiOnScreen : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why = testsupport::open_gl33_window("emoji on screen", kWidth, kHeight, &window_, &context_);
        ASSERT_TRUE(why.empty()) << why;
        ASSERT_TRUE(gl_funcs_load());
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        imgui_ = true;
        ASSERT_TRUE(ImGui_ImplSDL3_InitForOpenGL(window_, context_));
        ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330 core"));
    }
    void TearDown() override
    {
        testsupport::close_gl_window(window_, context_, imgui_);
        g_emoji_sprites.clear();
        g_emoji_lookup.clear();
        g_emoji_px = 0;
        g_emoji_sprite_bytes = 0;
        g_emoji_atlas_dirty = false;
    }

    // One frame of the text in white on black, read back before the swap; the fonts are built first when
    // a sprite was registered, as the launcher's loop does.
    std::vector<uint8_t> frame(const char *text)
    {
        if (g_emoji_atlas_dirty || g_emoji_px == 0) {
            testing::internal::CaptureStderr();
            apply_scale(theme_, 1.0f, "", "", "", "");
            testing::internal::GetCapturedStderr();
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(kWidth, kHeight);
        io.DisplayFramebufferScale = ImVec2(1, 1);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 255));
        ImGui::Begin("##emoji", nullptr, ImGuiWindowFlags_NoDecoration);
        char shown[64];
        emoji_display(text, shown, sizeof shown);
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
        ImGui::TextUnformatted(shown);
        ImGui::PopStyleColor();
        ImGui::End();
        ImGui::PopStyleColor();
        ImGui::Render();
        g_gl.glViewport(0, 0, kWidth, kHeight);
        g_gl.glClearColor(0, 0, 0, 1);
        g_gl.glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        std::vector<uint8_t> pixels((size_t)kWidth * kHeight * 4);
        g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_gl.glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        SDL_GL_SwapWindow(window_);
        return pixels;
    }

    SDL_Window *window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool imgui_ = false;
    LauncherTheme theme_ = launcher_theme_of_palette(kLauncherPaletteSnes);
};

}  // namespace

TEST_F(EmojiOnScreen, TheSpriteShowsInItsOwnColoursFromTheNextFrameOn)
{
    ASSERT_TRUE(std::filesystem::exists(kEmojiSystemFontPath)) << "fonts-noto-color-emoji is not installed";
    const char *text = "hi \xF0\x9F\x98\x80";
    EXPECT_EQ(yellow_pixels(frame("hi")), 0) << "nothing yellow without the emoji";
    // ImGui's atlas loads glyphs on first use, so the sprite registered while drawing may show at once;
    // from the next frame on, after the fonts were built again, it must.
    frame(text);
    ASSERT_TRUE(g_emoji_atlas_dirty);
    for (int i = 0; i < 3; i++) {
        std::vector<uint8_t> later = frame(text);
        EXPECT_GT(yellow_pixels(later), 40) << "frame " << i + 2;
    }
}
