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
#include "imgui_internal.h"
#include "launcher/launcher_jobs_fake.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_setup_wizard.h"
#include "launcher_ui/ui_theme.h"
#include "support/test_support.h"
#include "support/ui_fixture.h"
#include "ui_golden.h"

namespace fs = std::filesystem;
using fakejobs::Fake;

namespace {

constexpr int kWidth = 760;
constexpr int kHeight = 1000;
const std::string kFonts = CORVANE_TEST_FONTS_DIR;

class WizardWindow : public fakejobs::JobsInTempDirs {
  protected:
    void SetUp() override
    {
        fakejobs::JobsInTempDirs::SetUp();
        ASSERT_EQ(window_.open("setup wizard", kWidth, kHeight, "PSX", kFonts, [this] { draw(); }), "");
        g_picker = BuiltinPickerState{};
    }
    void TearDown() override
    {
        g_picker = BuiltinPickerState{};
        window_.close();
        fakejobs::JobsInTempDirs::TearDown();
    }

    // An empty launcher window with the wizard over it.
    void draw()
    {
        const ImGuiViewport *viewport = ImGui::GetMainViewport();
        draw_crt_background(viewport->Pos, viewport->Size);
        ImGui::SetNextWindowPos(viewport->Pos);
        ImGui::SetNextWindowSize(viewport->Size);
        ImGui::Begin("##launcher", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBackground);
        draw_setup_wizard_modal(&model(), window_.theme());
        ImGui::End();
    }
    void frame(const char *shot = nullptr) { window_.frame(shot); }
    void frames(int n) { window_.frames(n); }
    const testsupport::UiItem *find(const std::string &prefix) { return window_.find(prefix); }
    void mouse(float x, float y, int button_state) { window_.mouse(x, y, button_state); }
    // A left click near the left end of the item, as real mouse events on the window; the press shows in
    // the frame of the release.
    void click(const std::string &prefix) { window_.click(prefix, 1); }

    testsupport::ImGuiGlWindow window_;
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
