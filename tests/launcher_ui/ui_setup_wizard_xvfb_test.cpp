// The first-run setup wizard on a real window under Xvfb (Mesa OpenGL 3.3, the shipped fonts, ImGui's SDL3
// and OpenGL 3 back ends) for a PlayStation descriptor whose jobs are served by latched fake callbacks:
// Next on the build-tools page runs the tools job on the real worker, the progress modal shows while it
// runs, and the media page that follows matches its golden picture (tests/launcher_ui/golden; a mismatch
// writes the picture it got under the build tree).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_sdl3.h"
#include "imgui_internal.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_jobs_fake.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_setup_wizard.h"
#include "launcher_ui/ui_theme.h"
#include "platform/platform_gl_funcs.h"
#include "support/gl_window.h"
#include "support/test_support.h"
#include "support/ui_fixture.h"
#include "third_party/imgui_item_hooks.h"
#include "ui_golden.h"

namespace fs = std::filesystem;
using fakejobs::Fake;

namespace {

constexpr int kWidth = 760;
constexpr int kHeight = 1000;
const std::string kFonts = CORVANE_TEST_FONTS_DIR;

std::vector<testsupport::UiItem> s_items;

void on_item_add(ImGuiContext *, ImGuiID id, ImVec2 min, ImVec2 max)
{
    for (testsupport::UiItem &it : s_items)
        if (it.id == id) {
            it.min = min;
            it.max = max;
            return;
        }
    s_items.push_back({id, "", min, max});
}

void on_item_info(ImGuiContext *, ImGuiID id, const char *label, int)
{
    for (testsupport::UiItem &it : s_items)
        if (it.id == id) {
            it.label = label ? label : "";
            return;
        }
    s_items.push_back({id, label ? label : "", ImVec2(), ImVec2()});
}

class WizardWindow : public fakejobs::JobsInTempDirs {
  protected:
    void SetUp() override
    {
        fakejobs::JobsInTempDirs::SetUp();
        std::string why = testsupport::open_gl33_window("setup wizard", kWidth, kHeight, &window_, &context_);
        ASSERT_EQ(why, "");
        ASSERT_TRUE(launcher_gl_funcs_ready());
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        imgui_ = true;
        ImGui_ImplSDL3_InitForOpenGL(window_, context_);
        ImGui_ImplOpenGL3_Init("#version 330");
        theme_ = launcher_theme_by_name(nullptr, "PSX");
        g_th = &theme_;
        std::string f[4] = {kFonts + "/LatoLatin-Regular.ttf", kFonts + "/NotoSansJP-Subset.ttf",
                            kFonts + "/NotoSansSymbols2-Regular.ttf", kFonts + "/OpenMoji-black-glyf.ttf"};
        apply_scale(theme_, 1.0f, f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str());
        ImGui::GetCurrentContext()->TestEngineHookItems = true;
        ImGuiItemHooks hooks{on_item_add, on_item_info};
        imgui_item_hooks_install(&hooks);
        g_picker = BuiltinPickerState{};
    }
    void TearDown() override
    {
        imgui_item_hooks_install(nullptr);
        g_picker = BuiltinPickerState{};
        g_th = nullptr;
        testsupport::close_gl_window(window_, context_, imgui_);
        fakejobs::JobsInTempDirs::TearDown();
    }

    // One frame of an empty launcher window with the wizard over it.
    void frame(const char *shot = nullptr)
    {
        s_items.clear();
        SDL_Event event;
        while (SDL_PollEvent(&event))
            ImGui_ImplSDL3_ProcessEvent(&event);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        const ImGuiViewport *viewport = ImGui::GetMainViewport();
        draw_crt_background(viewport->Pos, viewport->Size);
        ImGui::SetNextWindowPos(viewport->Pos);
        ImGui::SetNextWindowSize(viewport->Size);
        ImGui::Begin("##launcher", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBackground);
        draw_setup_wizard_modal(&model(), theme_);
        ImGui::End();
        ImGui::Render();
        g_gl.glViewport(0, 0, kWidth, kHeight);
        g_gl.glClearColor(theme_.bg[0], theme_.bg[1], theme_.bg[2], theme_.bg[3]);
        g_gl.glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (shot) {
            EXPECT_EQ(launcher_capture_png(shot, kWidth, kHeight), 1);
        }
        SDL_GL_SwapWindow(window_);
    }
    void frames(int n)
    {
        for (int i = 0; i < n; i++)
            frame();
    }
    const testsupport::UiItem *find(const std::string &prefix)
    {
        for (const testsupport::UiItem &it : s_items)
            if (it.label.compare(0, prefix.size(), prefix) == 0)
                return &it;
        return nullptr;
    }
    void mouse(float x, float y, int button_state)
    {
        SDL_WindowID id = SDL_GetWindowID(window_);
        SDL_Event e{};
        if (button_state < 0) {
            SDL_WarpMouseInWindow(window_, x, y);
            e.motion.type = SDL_EVENT_MOUSE_MOTION;
            e.motion.windowID = id;
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.type = button_state ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
            e.button.windowID = id;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.down = button_state != 0;
            e.button.clicks = 1;
            e.button.x = x;
            e.button.y = y;
        }
        SDL_PushEvent(&e);
    }
    // A left click near the left end of the item, as real mouse events on the window; the press shows in
    // the frame of the release.
    void click(const std::string &prefix)
    {
        const testsupport::UiItem *it = find(prefix);
        ASSERT_NE(it, nullptr) << "no item " << prefix;
        float x = std::min(it->min.x + 12.0f, (it->min.x + it->max.x) * 0.5f);
        float y = (it->min.y + it->max.y) * 0.5f;
        mouse(x, y, -1);
        frame();
        mouse(x, y, 1);
        frame();
        mouse(x, y, 0);
        frame();
    }

    SDL_Window *window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool imgui_ = false;
    LauncherTheme theme_{};
    TirvoLauncherCDescriptor descriptor_{};
};

TEST_F(WizardWindow, ToolsJobThenTheMediaPage)
{
    descriptor_ = testsupport::test_descriptor("PLAYSTATION", "PSX");
    descriptor_.uses_bios = 1;
    descriptor_.setup_offered = 1;
    descriptor_.prepare_required = 1;
    descriptor_.toolchain_offered = 1;
    descriptor_.toolchain_hook = Fake::toolchain;
    descriptor_.disc_prepare_progress_hook = Fake::disc;
    descriptor_.rebuild_hook = Fake::rebuild;
    launcher_model_init(&model(), nullptr, &descriptor_, nullptr);
    LauncherModel &m = model();
    ASSERT_TRUE(m.setup_pending);
    frames(3);
    ASSERT_NE(find("Next##tc_next"), nullptr);

    click("Next##tc_next");
    ASSERT_TRUE(m.job_running);
    ASSERT_TRUE(Fake::get().wait_calls(1));
    ASSERT_TRUE(Fake::get().report(0.5f, "Unpacking build tools"));
    frames(2);
    EXPECT_TRUE(ImGui::FindWindowByName("Setup progress") && ImGui::FindWindowByName("Setup progress")->Active);
    EXPECT_EQ(m.job_progress, 0.5f);
    Fake::get().finish(1, "");
    ASSERT_TRUE(testsupport::wait_until([&] {
        frame();
        return !m.job_running;
    }));
    ASSERT_EQ(m.setup_page, 1);

    // The mouse leaves the window so that nothing is hovered in the picture.
    mouse(kWidth - 1, 1, -1);
    frames(4);
    ASSERT_NE(find("Prepare disc"), nullptr);
    // The modal's dimming of the window behind fades in over real time: the picture waits for its end.
    ASSERT_TRUE(testsupport::wait_until([&] {
        frame();
        return ImGui::GetCurrentContext()->DimBgRatio >= 1.0f;
    }));
    fs::path shot = root_ / "setup_wizard_media.png";
    frame(shot.string().c_str());
    uigolden::expect_golden(shot, "setup_wizard_media.png");
}

}  // namespace
