// The game panel on a real window under Xvfb (Mesa OpenGL 3.3, the shipped fonts, ImGui's SDL3 and
// OpenGL 3 back ends), with no desktop dialog service: a ROM is picked in the built-in browser by real SDL
// mouse events on the rows the item recorder found, reaches the model, and the panel's picture afterwards
// matches its golden (tests/launcher_ui/golden; a mismatch writes the picture it got under the build tree).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/demo_rom_digest.h"
#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_sdl3.h"
#include "imgui_internal.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_game_panel.h"
#include "launcher_ui/ui_theme.h"
#include "platform/platform_gl_funcs.h"
#include "support/gl_window.h"
#include "support/scoped_env.h"
#include "support/test_support.h"
#include "support/ui_fixture.h"
#include "ui_golden.h"
#include "third_party/imgui_item_hooks.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 640;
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

class GamePanelWindow : public testing::Test {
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
        std::string why = testsupport::open_gl33_window("game panel", kWidth, kHeight, &window_, &context_);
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
        g_game_visible_h = (float)kHeight;
        g_game_fill_h = false;
    }
    void TearDown() override
    {
        imgui_item_hooks_install(nullptr);
        g_picker = BuiltinPickerState{};
        g_th = nullptr;
        testsupport::close_gl_window(window_, context_, imgui_);
        fs::current_path(saved_cwd_);
    }

    // One frame of a dashboard column holding the game panel, with the browser's modal over it.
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
        ImGui::Begin("##dashboard", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBackground);
        draw_game_panel(model_.get(), theme_, false);
        ImGui::End();
        if (g_picker.open && !g_picker.embedded) {
            ImGui::OpenPopup("##builtin_picker_modal");
            ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
            ImGui::SetNextWindowSize(ImVec2(std::min(720.0f, viewport->Size.x), 0));
            if (ImGui::BeginPopupModal("##builtin_picker_modal", nullptr,
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
                draw_builtin_rom_picker_contents(model_.get(), theme_, true);
                ImGui::EndPopup();
            }
        }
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


TEST_F(GamePanelWindow, ARomPickedInTheBuiltInBrowserReachesTheModel)
{
    fs::create_directories(dir_ / "roms");
    fs::copy_file(fs::path(CORVANE_CARTRIDGE_DIR) / "demo.sfc", dir_ / "roms" / "voltaris.sfc");
    testsupport::write_text(dir_ / "roms" / "notes.txt", "not a ROM");
    static const uint8_t (*const digests)[32] = &kDemoRomSha256;
    descriptor_ = testsupport::test_descriptor("SUPER NINTENDO", "SNES");
    descriptor_.subtitle = "(USA)";
    descriptor_.expected_sha256 = digests;
    descriptor_.sha256_count = 1;
    model_ = std::make_unique<LauncherModel>();
    std::memset(model_.get(), 0, sizeof(LauncherModel));
    launcher_model_init(model_.get(), nullptr, &descriptor_, nullptr);
    LauncherModel &m = *model_;
    frames(3);
    ASSERT_EQ(m.has_game_file, 0);

    click("Browse For ROM (built-in)");
    ASSERT_TRUE(g_picker.open);
    EXPECT_EQ(std::string(g_picker.folder), dir_.path().string()) << "the browser starts at HOME";
    frames(2);
    click("[Folder] roms##");
    EXPECT_EQ(std::string(g_picker.folder), (dir_ / "roms").string());
    EXPECT_EQ(find("notes.txt##"), nullptr) << "only files of the ROM patterns are listed";
    click("voltaris.sfc##");
    click("Use selected file");
    EXPECT_FALSE(g_picker.open);
    EXPECT_EQ(m.has_game_file, 1);
    EXPECT_EQ(std::string(m.game_path), (dir_ / "roms" / "voltaris.sfc").string());
    EXPECT_TRUE(launcher_model_rom_verified(&m));

    // The mouse leaves the window so that nothing is hovered in the picture.
    SDL_WarpMouseInWindow(window_, kWidth - 1, kHeight - 1);
    frames(3);
    fs::path shot = dir_ / "game_panel.png";
    frame(shot.string().c_str());
    uigolden::expect_golden(shot, "game_panel.png");
}

}  // namespace
