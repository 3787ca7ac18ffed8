// The game panel on a real window under Xvfb (Mesa OpenGL 3.3, the shipped fonts, ImGui's SDL3 and
// OpenGL 3 back ends), with no desktop dialog service: a ROM is picked in the built-in browser by real SDL
// mouse events on the rows the item recorder found, reaches the model, and the panel's picture afterwards
// matches its golden (tests/launcher_ui/golden; a mismatch writes the picture it got under the build tree).
// In the whole launcher frame at its first-start size, the no-writable-folder warning above the cards leaves
// every row of the game card inside the card.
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
#include "imgui_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_frame.h"
#include "launcher_ui/ui_game_panel.h"
#include "launcher_ui/ui_theme.h"
#include "support/scoped_env.h"
#include "support/test_support.h"
#include "support/ui_fixture.h"
#include "ui_golden.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 640;
const std::string kFonts = CORVANE_TEST_FONTS_DIR;

class GamePanelWindow : public testsupport::LauncherViewWindow {
protected:
    void SetUp() override
    {
        testsupport::LauncherViewWindow::SetUp();
        ASSERT_EQ(open_window("game panel", kWidth, kHeight, kFonts, [this] { draw(); }), "");
        g_game_visible_h = (float)kHeight;
        g_game_fill_h = false;
    }

    // A dashboard column holding the game panel, with the browser's modal over it.
    void draw()
    {
        const LauncherTheme &theme = window_.theme();
        const ImGuiViewport *viewport = ImGui::GetMainViewport();
        draw_crt_background(viewport->Pos, viewport->Size);
        ImGui::SetNextWindowPos(viewport->Pos);
        ImGui::SetNextWindowSize(viewport->Size);
        ImGui::Begin("##dashboard", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBackground);
        draw_game_panel(model_.get(), theme, false);
        ImGui::End();
        if (g_picker.open && !g_picker.embedded) {
            ImGui::OpenPopup("##builtin_picker_modal");
            ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
            ImGui::SetNextWindowSize(ImVec2(std::min(720.0f, viewport->Size.x), 0));
            if (ImGui::BeginPopupModal("##builtin_picker_modal", nullptr,
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
                draw_builtin_rom_picker_contents(model_.get(), theme, true);
                ImGui::EndPopup();
            }
        }
    }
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
    LauncherModel &m = init_model();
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
    SDL_WarpMouseInWindow(window_.window(), kWidth - 1, kHeight - 1);
    frames(3);
    fs::path shot = dir_ / "game_panel.png";
    frame(shot.string().c_str());
    uigolden::expect_golden(shot, "game_panel.png");
}

// The launcher frame as the window loop draws it, at the size the launcher opens with on a first start.
class DashboardWindow : public testsupport::LauncherViewWindow {
protected:
    void SetUp() override
    {
        testsupport::LauncherViewWindow::SetUp();
        ASSERT_EQ(open_window("dashboard", kFirstStartWidth, kFirstStartHeight, kFonts,
                              [this] { draw_ui(model_.get(), &window_.theme(), (float)kFirstStartWidth); }),
                  "");
    }
    static constexpr int kFirstStartWidth = 1100;
    static constexpr int kFirstStartHeight = 880;
};

ImGuiWindow *active_child(const char *name)
{
    const std::string key = std::string("/") + name + "_";
    for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::strstr(w->Name, key.c_str()))
            return w;
    return nullptr;
}

TEST_F(DashboardWindow, TheGameCardsRowsStayInsideItWithOrWithoutTheStorageWarning)
{
    // What the program says when no folder can be written, with folders of ordinary lengths.
    static const char *const kNote =
        "None of these folders can be written: the program's folder /opt/games/voltaris/, the current folder "
        "/home/player and /home/player/.local/share/corvane. Make one of them writable, or start the program "
        "from a folder you can write to.";
    for (const char *note : {(const char *)nullptr, kNote}) {
        SCOPED_TRACE(note ? "warned" : "not warned");
        descriptor_ = testsupport::test_descriptor("SUPER NINTENDO", "SNES");
        descriptor_.storage_warning = note;
        init_model();
        frames(4);
        ImGuiWindow *card = active_child("game");
        ASSERT_NE(card, nullptr);
        const testsupport::UiItem *builtin = find("Browse For ROM (built-in)");
        ASSERT_NE(builtin, nullptr);
        EXPECT_LE(builtin->max.y, card->Pos.y + card->Size.y) << "the built-in browser's button inside the card";
        EXPECT_LE(card->ContentSize.y + 2.0f * card->WindowPadding.y, card->Size.y + 0.5f)
            << "nothing below the card's edge";
        EXPECT_LE(card->ContentSize.x + 2.0f * card->WindowPadding.x, card->Size.x + 0.5f)
            << "nothing past the card's right edge (the line saying there is no desktop file picker wraps)";
    }
}

}  // namespace
