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

// The items of the frame being drawn: label and rectangle.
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

class ModsWindow : public testing::Test {
  protected:
    void SetUp() override
    {
        saved_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        // No desktop dialog service: no session bus and no helper program on PATH.
        fs::create_directories(dir_ / "empty-path");
        env_.set("DBUS_SESSION_BUS_ADDRESS", nullptr);
        env_.set("XDG_RUNTIME_DIR", nullptr);
        env_.set("PATH", (dir_ / "empty-path").string().c_str());
        env_.set("HOME", dir_.path().string().c_str());
        env_.set("TIRVO_DISC_HINT", nullptr);
        env_.set("TIRVO_APPIMAGE_PATH", nullptr);
        platform_url_set_opener([](void *, const char *, std::string *) { return 1; }, nullptr);
        std::string why = testsupport::open_gl33_window("mods view", kWidth, kHeight, &window_, &context_);
        ASSERT_EQ(why, "");
        ASSERT_TRUE(launcher_gl_funcs_ready());
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        imgui_ = true;
        ImGui_ImplSDL3_InitForOpenGL(window_, context_);
        ImGui_ImplOpenGL3_Init("#version 330");
        theme_ = launcher_theme_by_name(nullptr, "SNES");
        g_th = &theme_;
        std::string f[4] = {kFonts + "/LatoLatin-Regular.ttf", kFonts + "/NotoSansJP-Subset.ttf",
                            kFonts + "/NotoSansSymbols2-Regular.ttf", kFonts + "/OpenMoji-black-glyf.ttf"};
        apply_scale(theme_, 1.0f, f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str());
        ImGui::GetCurrentContext()->TestEngineHookItems = true;
        ImGuiItemHooks hooks{on_item_add, on_item_info};
        imgui_item_hooks_install(&hooks);
        g_picker = BuiltinPickerState{};
        g_native_picker_failed = false;
    }
    void TearDown() override
    {
        imgui_item_hooks_install(nullptr);
        platform_url_set_opener(nullptr, nullptr);
        g_picker = BuiltinPickerState{};
        g_th = nullptr;
        testsupport::close_gl_window(window_, context_, imgui_);
        fs::current_path(saved_cwd_);
    }

    // One whole launcher frame.
    void frame(const char *shot = nullptr)
    {
        s_items.clear();
        SDL_Event event;
        while (SDL_PollEvent(&event))
            ImGui_ImplSDL3_ProcessEvent(&event);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        draw_ui(model_.get(), &theme_, (float)kWidth);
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
    // A left click near the left end of the item, as real mouse events on the window.
    void click(const std::string &prefix)
    {
        const testsupport::UiItem *it = find(prefix);
        ASSERT_NE(it, nullptr) << "no item " << prefix;
        float x = std::min(it->min.x + 12.0f, (it->min.x + it->max.x) * 0.5f);
        float y = (it->min.y + it->max.y) * 0.5f;
        SDL_WindowID id = SDL_GetWindowID(window_);
        SDL_WarpMouseInWindow(window_, x, y);
        SDL_Event e{};
        e.motion.type = SDL_EVENT_MOUSE_MOTION;
        e.motion.windowID = id;
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
        frame();
        SDL_Event b{};
        b.button.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
        b.button.windowID = id;
        b.button.button = SDL_BUTTON_LEFT;
        b.button.down = true;
        b.button.clicks = 1;
        b.button.x = x;
        b.button.y = y;
        SDL_PushEvent(&b);
        frame();
        b.button.type = SDL_EVENT_MOUSE_BUTTON_UP;
        b.button.down = false;
        SDL_PushEvent(&b);
        frames(2);
    }

    testsupport::TempDir dir_;
    fs::path saved_cwd_;
    testsupport::ScopedEnv env_;
    SDL_Window *window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool imgui_ = false;
    LauncherTheme theme_{};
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
    SDL_WarpMouseInWindow(window_, kWidth - 1, kHeight - 1);
    frames(3);
    fs::path shot = dir_ / "mods_features.png";
    frame(shot.string().c_str());
    uigolden::expect_golden(shot, "mods_features.png");
}

} // namespace
