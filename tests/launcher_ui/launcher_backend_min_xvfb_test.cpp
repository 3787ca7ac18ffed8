// The launcher's least window loop in a real window under the Xvfb fixture: a quit or a close request ends
// it with "quit", or with "play" over a running game (closing the launcher resumes the game); an action
// the automation script sets ends it too (the end-to-end run checks its screenshot of the cleared window).
#include "launcher_ui/launcher_backend.h"

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl3.h"
#include "launcher/launcher_theme.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

class LeastLoop : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(testsupport::use_xvfb_display(&why)) << why;
        env_.set("ZAZ_SCRIPT", nullptr);
        env_.set("ZAZ_TEST_HIDDEN", nullptr);
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE);
        ASSERT_EQ(launcher_platform_open(&platform_, "Least loop", 640, 480), 1);
        model_.reset(new LauncherModel);
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        theme_ = launcher_theme_of_palette(kLauncherPaletteNes);
    }
    void TearDown() override
    {
        launcher_platform_set_quit_sdl(1);
        launcher_platform_close(&platform_);
        SDL_Quit();
    }
    static void push(SDL_EventType type)
    {
        SDL_Event event = {};
        event.type = type;
        ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
    }

    testsupport::ScopedEnv env_;
    LauncherPlatform platform_ = {};
    std::unique_ptr<LauncherModel> model_;
    LauncherTheme theme_;
};

TEST_F(LeastLoop, ACloseRequestQuitsOrResumesTheRunningGame)
{
    struct Case {
        SDL_EventType event;
        uint8_t game_running;
        int32_t action;
    } cases[] = {
        {SDL_EVENT_QUIT, 0, 2},
        {SDL_EVENT_WINDOW_CLOSE_REQUESTED, 0, 2},
        {SDL_EVENT_QUIT, 1, 1},
    };
    for (const Case &c : cases) {
        model_->action = 0;
        model_->game_running = c.game_running;
        platform_.close_requested = 0;
        push(c.event);
        EXPECT_EQ(launcher_backend_run(&platform_, model_.get(), &theme_), c.action);
        EXPECT_EQ(model_->action, c.action);
    }
    EXPECT_EQ(launcher_backend_run(nullptr, model_.get(), &theme_), 2);
}

TEST_F(LeastLoop, TheAutomationScriptRunsAndItsEndQuits)
{
    env_.set("ZAZ_SCRIPT", "wait:2");
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_backend_run(&platform_, model_.get(), &theme_), 2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[dbg] script: 1 commands"), std::string::npos) << err;
}

}  // namespace
