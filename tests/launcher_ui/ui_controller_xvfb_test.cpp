// The controller page in the real launcher loop on a window under Xvfb: the auto map started by a real
// click binds every SNES input from real key events through the launcher's capture routing into the
// keyboard binding store, Escape ends a running auto map, and the page's picture matches its golden.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bindings/launcher_binds.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/ui_controller_config.h"
#include "support/test_support.h"
#include "support/ui_fixture.h"
#include "ui_golden.h"

namespace fs = std::filesystem;
using testsupport::LauncherWindowRun;

namespace {

// The two cards of the page as the last frame laid them out: the card's visible rectangle and the right
// edge of its content region.
struct Card {
    bool seen = false;
    ImVec2 min, max;
    float content_right = 0.0f;
};
Card s_cards[2];
const char *const kCardNames[2] = {"cfg_src", "cfg_binds"};

void note_cards(ImGuiContext *ctx)
{
    for (int i = 0; i < 2; i++) {
        const std::string key = std::string("/") + kCardNames[i] + "_";
        for (ImGuiWindow *w : ctx->Windows)
            if (w->Active && std::strstr(w->Name, key.c_str()))
                s_cards[i] = {true, w->OuterRectClipped.Min, w->OuterRectClipped.Max, w->ContentRegionRect.Max.x};
    }
}

// The items of the last frame the loop drew, and the cards' rectangles.
void on_text(const char *text)
{
    testsupport::WindowItems::record_frame(text);
    if (ImGuiContext *ctx = ImGui::GetCurrentContext())
        note_cards(ctx);
}

const testsupport::UiItem *find_item(const std::string &label)
{
    return testsupport::WindowItems::labelled(label);
}

class ControllerWindow : public testsupport::InTempWorkDir {
  protected:
    void SetUp() override
    {
        testsupport::InTempWorkDir::SetUp();
        run_ = std::make_unique<LauncherWindowRun>(900, 720);
        ASSERT_TRUE(run_->ok()) << run_->why();
        run_->model_for(testsupport::test_descriptor("SUPER NINTENDO", "SNES"));
        run_->model().settings.player_source[0] = kLauncherSourceKeyboard;
        testsupport::WindowItems::install();
        launcher_i18n_set_observer(on_text);
    }
    void TearDown() override
    {
        launcher_i18n_set_observer(nullptr);
        testsupport::WindowItems::uninstall();
        binding_automap_stop();
        run_.reset();
        testsupport::InTempWorkDir::TearDown();
    }
    // Runs the script; the window serves run after run.
    void run(const std::string &script)
    {
        run_->platform().close_requested = 0;
        run_->model().action = 0;
        testing::internal::CaptureStderr();
        action_ = run_->run(script.c_str());
        err_ = testing::internal::GetCapturedStderr();
    }
    // "click:x,y" at the middle of the item the last run drew with this label.
    std::string click_on(const std::string &label)
    {
        const testsupport::UiItem *it = find_item(label);
        if (!it) {
            ADD_FAILURE() << "no item " << label << "\n" << err_;
            return "";
        }
        char cmd[64];
        std::snprintf(cmd, sizeof cmd, "click:%d,%d;", (int)((it->min.x + it->max.x) / 2),
                      (int)((it->min.y + it->max.y) / 2));
        return cmd;
    }

    std::unique_ptr<LauncherWindowRun> run_;
    std::string err_;
    int32_t action_ = 0;
};

TEST_F(ControllerWindow, AutoMapBindsEveryInputFromRealKeys)
{
    run("view:controller;wait:3;shot:" + shot("controller.png"));
    const std::string click = click_on("Auto Map All");
    ASSERT_FALSE(click.empty());
    uigolden::expect_golden(shot("controller.png"), "launcher_controller.png");

    const char *const keys[12] = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "Z", "X"};
    std::string script = "view:controller;wait:2;" + click + "wait:3;";
    for (const char *key : keys)
        script += std::string("key:") + key + ";wait:2;";
    script += "wait:2";
    run(script);
    LauncherModel &m = run_->model();
    EXPECT_EQ(action_, 2) << click << err_;
    EXPECT_FALSE(m.capture_active) << err_;
    EXPECT_EQ(binding_automap_step(), -1);
    launcher_binds_refresh(&m);
    for (int i = 0; i < 12; i++)
        EXPECT_STREQ(m.key_labels[0][i], keys[i]) << m.profile->pad_buttons[i].label << (i ? "" : err_);
    EXPECT_NE(find_item("Auto Map All"), nullptr);
}

TEST_F(ControllerWindow, EscapeEndsARunningAutoMap)
{
    run("view:controller;wait:3");
    const std::string click = click_on("Auto Map All");
    ASSERT_FALSE(click.empty());
    LauncherModel &m = run_->model();
    launcher_binds_refresh(&m);
    const std::string before = m.key_labels[0][1];

    run("view:controller;wait:2;" + click + "wait:3;key:Q;wait:2;key:escape;wait:1");
    EXPECT_FALSE(m.capture_active) << err_;
    EXPECT_EQ(binding_automap_step(), -1);
    EXPECT_NE(find_item("Auto Map All"), nullptr);
    EXPECT_EQ(find_item("Cancel Auto Map"), nullptr);
    launcher_binds_refresh(&m);
    EXPECT_STREQ(m.key_labels[0][0], "Q");
    EXPECT_EQ(m.key_labels[0][1], before) << "Escape left the second input as it was";
}

// Save, Rename and Delete reach the SNES pad profiles in config.ini for player 2 (the store's player
// number is 1-based); on the keyboard they are disabled and write nothing.
TEST_F(ControllerWindow, PadProfileButtonsReachTheStore)
{
    const std::string ini = (dir_.path() / "config.ini").string();
    launcher_binds_keep_config_path(ini.c_str());
    LauncherModel &m = run_->model();
    m.config_player = 1;
    m.settings.player_source[1] = kLauncherSourceKeyboard;
    run("player:1;view:controller;wait:3");
    const std::string save = click_on("Save Profile"), rename = click_on("Rename"), del = click_on("Delete Profile");
    ASSERT_FALSE(save.empty() || rename.empty() || del.empty());
    run("player:1;view:controller;wait:2;" + save + "wait:2;" + del + "wait:2;" + rename + "wait:3");
    EXPECT_FALSE(fs::exists(ini)) << "disabled on the keyboard";

    m.settings.player_source[1] = kLauncherSourceGamepad;
    std::snprintf(m.settings.player_guid[1], sizeof m.settings.player_guid[1], "%s",
                  "03000000aaaa0000bbbb000000000000");
    m.pad_name[1][0] = 0;
    run("player:1;view:controller;wait:2;" + save + "wait:3");
    EXPECT_EQ(launcher_binds_snes_profile_exists(&m, 2), 1) << err_;
    std::string text;
    ASSERT_TRUE(launcher_binds_read_config(&text));
    EXPECT_NE(text.find("03000000aaaa0000bbbb000000000000"), std::string::npos) << text;

    run("player:1;view:controller;wait:2;" + rename + "wait:3;text:Arcade Stick;wait:2;key:Return;wait:3");
    ASSERT_TRUE(launcher_binds_read_config(&text));
    EXPECT_NE(text.find("Arcade Stick"), std::string::npos) << text << err_;

    run("player:1;view:controller;wait:2;" + del + "wait:3");
    EXPECT_EQ(launcher_binds_snes_profile_exists(&m, 2), 0) << err_;
    launcher_binds_keep_config_path(nullptr);
}

// At the smallest window the launcher allows (800 x 600) every control of the page's two cards lies
// inside its card: the binding grid's third column is not cut off and "Delete Profile" keeps clear of the
// card's edge, on the keyboard and on a pad.
TEST_F(ControllerWindow, EveryControlFitsItsCardAtTheSmallestWindow)
{
    LauncherModel &m = run_->model();
    for (int32_t source : {(int32_t)kLauncherSourceKeyboard, (int32_t)kLauncherSourceGamepad}) {
        SCOPED_TRACE(source == kLauncherSourceKeyboard ? "keyboard" : "gamepad");
        m.settings.player_source[0] = source;
        for (Card &card : s_cards)
            card = Card{};
        run("size:800x600;view:controller;wait:4");
        int inside = 0;
        for (int i = 0; i < 2; i++) {
            const Card &card = s_cards[i];
            ASSERT_TRUE(card.seen) << kCardNames[i] << "\n" << err_;
            for (const testsupport::UiItem &it : testsupport::WindowItems::items()) {
                if (it.min.x <= card.min.x + 1.0f || it.min.y <= card.min.y + 1.0f || it.min.y >= card.max.y)
                    continue;
                inside++;
                EXPECT_LE(it.max.x, card.content_right + 0.5f)
                    << kCardNames[i] << ": \"" << it.label << "\" ends at " << it.max.x;
            }
        }
        EXPECT_GT(inside, 12) << "the cards' controls were not seen";
    }
}

}  // namespace
