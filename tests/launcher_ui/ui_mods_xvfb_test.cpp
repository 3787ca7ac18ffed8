// The mods view on a real window under Xvfb (Mesa OpenGL 3.3, the shipped fonts, ImGui's SDL3 and OpenGL 3
// back ends) with the fake mod provider: the whole launcher frame, a click on "Mods" where the item
// recorder found it, both pages reached through their radio buttons, and the Features page's picture
// against its golden (tests/launcher_ui/golden; a mismatch writes the picture it got under the build tree).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_sdl3.h"
#include "imgui_internal.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_frame.h"
#include "launcher_ui/ui_pick.h"
#include "launcher_ui/ui_theme.h"
#include "platform/platform_gl_funcs.h"
#include "platform/platform_url.h"
#include "support/gl_window.h"
#include "support/scoped_env.h"
#include "support/test_support.h"
#include "support/ui_fixture.h"
#include "third_party/imgui_item_hooks.h"
#include "ui_golden.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 860;
const std::string kFonts = CORVANE_TEST_FONTS_DIR;

class ModsWindow : public testsupport::InTempWorkDir {
  protected:
    void SetUp() override
    {
        testsupport::InTempWorkDir::SetUp();
        testsupport::without_dialog_service(env_, dir_.path());
        env_.set("TIRVO_DISC_HINT", nullptr);
        env_.set("TIRVO_APPIMAGE_PATH", nullptr);
        platform_url_set_opener([](void *, const char *, std::string *) { return 1; }, nullptr);
        // One whole launcher frame.
        ASSERT_EQ(window_.open("mods view", kWidth, kHeight, "SNES", kFonts,
                               [this] { draw_ui(model_.get(), &window_.theme(), (float)kWidth); }),
                  "");
        g_picker = BuiltinPickerState{};
        g_native_picker_failed = false;
    }
    void TearDown() override
    {
        platform_url_set_opener(nullptr, nullptr);
        g_picker = BuiltinPickerState{};
        window_.close();
        testsupport::InTempWorkDir::TearDown();
    }

    void frame(const char *shot = nullptr) { window_.frame(shot); }
    void frames(int n) { window_.frames(n); }
    const testsupport::UiItem *find(const std::string &prefix) { return window_.find(prefix); }
    // A left click near the left end of the item, as real mouse events on the window.
    void click(const std::string &prefix) { window_.click(prefix, 2); }

    testsupport::ScopedEnv env_;
    testsupport::ImGuiGlWindow window_;
    TirvoLauncherCDescriptor descriptor_{};
    std::unique_ptr<LauncherModel> model_;
};

using Fake = testsupport::FakeModsTable;

void fill(Fake &fake)
{
    fake.install_library();
    Fake::Package p;
    p.rec = Fake::package_rec("hd", "HD Textures", "2.1");
    std::snprintf(p.rec.author, sizeof(p.rec.author), "Ann and Bo");
    std::snprintf(p.rec.author_links[0].name, sizeof(p.rec.author_links[0].name), "Bo");
    std::snprintf(p.rec.author_links[0].url, sizeof(p.rec.author_links[0].url), "https://bo.example/");
    p.rec.author_link_count = 1;
    std::snprintf(p.rec.description, sizeof(p.rec.description), "Sharper tiles for every stage.");
    std::snprintf(p.rec.license, sizeof(p.rec.license), "MIT");
    p.rec.removable = 1;
    fake.packages.push_back(p);
    p.rec = Fake::package_rec("snd", "Remastered Sound", "1.0");
    fake.packages.push_back(p);
    Fake::Feature f;
    f.rec = Fake::feature_rec("hd", "tiles", "Sharp tiles", "Video");
    f.rec.enabled = 1;
    std::snprintf(f.rec.package_name, sizeof(f.rec.package_name), "HD Textures");
    std::snprintf(f.rec.package_version, sizeof(f.rec.package_version), "2.1");
    std::snprintf(f.rec.description, sizeof(f.rec.description), "Replaces the stage tiles with redrawn ones.");
    f.resources.push_back(Fake::resource_rec("pack", "Texture pack", 1));
    f.options.push_back(Fake::option_rec("scale", "Scale", 2, "2"));
    f.options.back().min = 1;
    f.options.back().max = 4;
    f.options.back().step = 1;
    f.rec.option_count = 1;
    fake.features.push_back(f);
    f = Fake::Feature{};
    f.rec = Fake::feature_rec("snd", "music", "Orchestral music", "Audio");
    f.rec.stage = 1;
    fake.features.push_back(f);
    f.rec = Fake::feature_rec("snd", "mix", "Stereo mix", "");
    f.rec.stage = 0;
    fake.features.push_back(f);
    TirvoLauncherCModDiagnostic d{};
    std::snprintf(d.message, sizeof(d.message), "manifest.toml: missing name");
    std::snprintf(d.subject, sizeof(d.subject), "mods/broken.brevix");
    fake.failed.push_back(d);
}

TEST_F(ModsWindow, TheModsButtonOpensBothPages)
{
    Fake fake;
    fill(fake);
    descriptor_ = testsupport::test_descriptor("SUPER NINTENDO", "SNES");
    descriptor_.mods = &fake.table;
    model_ = std::make_unique<LauncherModel>();
    std::memset(model_.get(), 0, sizeof(LauncherModel));
    launcher_model_init(model_.get(), nullptr, &descriptor_, nullptr);
    LauncherModel &m = *model_;
    frames(3);
    ASSERT_EQ(m.view, 0);
    click("Mods");
    ASSERT_EQ(m.view, 4);
    frames(1);
    ASSERT_NE(find("Installed packages"), nullptr);
    click("Installed packages");
    EXPECT_EQ(m.mods_show_packages, 1);
    EXPECT_NE(find("HD Textures\n"), nullptr);
    EXPECT_NE(find("Remove"), nullptr);
    click("Features");
    EXPECT_EQ(m.mods_show_packages, 0);
    EXPECT_NE(find("Sharp tiles\n"), nullptr);
    EXPECT_NE(find("Disable all"), nullptr);

    // The mouse leaves the window so that nothing is hovered in the picture.
    SDL_WarpMouseInWindow(window_.window(), kWidth - 1, kHeight - 1);
    frames(3);
    fs::path shot = dir_ / "mods_features.png";
    frame(shot.string().c_str());
    uigolden::expect_golden(shot, "mods_features.png");
}

} // namespace
