// Launcher automation script on SDL's dummy video driver: reading ZAZ_SCRIPT (empty pieces, leading
// blanks, 64 commands, 2047 characters), one command per frame with waits, the quit action at the end
// (or the window left open once the script runs out, under CORVANE_LAUNCHER_SCRIPT_KEEPS_OPEN), the
// busy-model step that holds commands in line, the model commands, and the input events the script
// queues, read back from SDL's event queue. Screenshots are tested under Xvfb.
#include "launcher/launcher_debug.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl3.h"
#include "support/scoped_env.h"

namespace {

bool is_input(const SDL_Event &e)
{
    switch (e.type) {
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_TEXT_INPUT:
        return true;
    default:
        return false;
    }
}

class LauncherScript : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        platform_.window = SDL_CreateWindow("script", 320, 240, 0);
        ASSERT_NE(platform_.window, nullptr) << SDL_GetError();
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
        model_ = std::make_unique<LauncherModel>();
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        model_->profile = &kSystemProfileSnes;
    }
    void TearDown() override
    {
        env_.set("ZAZ_SCRIPT", nullptr);
        env_.set("CORVANE_LAUNCHER_SCRIPT_KEEPS_OPEN", nullptr);
        launcher_debug_init();
        SDL_DestroyWindow(platform_.window);
        SDL_Quit();
    }

    // Loads a script; returns what launcher_debug_init printed.
    std::string load(const std::string &script)
    {
        env_.set("ZAZ_SCRIPT", script.c_str());
        testing::internal::CaptureStderr();
        launcher_debug_init();
        return testing::internal::GetCapturedStderr();
    }

    // One launcher frame; returns what it printed.
    std::string frame()
    {
        testing::internal::CaptureStderr();
        launcher_debug_step(&platform_, model_.get());
        return testing::internal::GetCapturedStderr();
    }

    // The frame (1-based) at which `done` first holds, or 0 within `limit` frames.
    template <typename F> int frames_until(F done, int limit = 40)
    {
        for (int i = 1; i <= limit; i++) {
            frame();
            if (done())
                return i;
        }
        return 0;
    }

    std::vector<SDL_Event> queued_input()
    {
        std::vector<SDL_Event> out;
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST) == 1) {
            if (is_input(e))
                out.push_back(e);
        }
        return out;
    }

    testsupport::ScopedEnv env_;
    LauncherPlatform platform_ = {};
    std::unique_ptr<LauncherModel> model_;
};

TEST_F(LauncherScript, EmptyPiecesAndLeadingBlanksAreDropped)
{
    EXPECT_EQ(load("  view:settings;;  shot:x.png"), "[dbg] script: 2 commands\n");
    EXPECT_TRUE(launcher_debug_active());
    EXPECT_EQ(frame(), "");
    EXPECT_EQ(model_->view, 1);
    EXPECT_EQ(model_->action, 0);
    // The dummy driver has no OpenGL to read: the shot runs and reports its failure.
    platform_.pixel_width = 4;
    platform_.pixel_height = 4;
    EXPECT_EQ(frame(), "[dbg] shot FAILED -> x.png\n");
    EXPECT_EQ(model_->action, 0);
    frame();
    EXPECT_EQ(model_->action, 2);
    // Once the action is set the script does nothing more.
    model_->view = 0;
    frame();
    EXPECT_EQ(model_->view, 0);

    for (const char *nothing : {"", " ;; ;\t", ";"}) {
        EXPECT_EQ(load(nothing), "") << "[" << nothing << "]";
        EXPECT_FALSE(launcher_debug_active());
        model_->action = 0;
        frame();
        EXPECT_EQ(model_->action, 0);
    }
}

TEST_F(LauncherScript, KeepsSixtyFourCommandsAndTheFirst2047Characters)
{
    std::string script;
    for (int i = 0; i < 70; i++)
        script += "wait:0;";
    EXPECT_EQ(load(script), "[dbg] script: 64 commands\n");
    EXPECT_EQ(frames_until([&] { return model_->action == 2; }, 100), 65);

    // The part of the text past 2047 characters is not read.
    model_->action = 0;
    EXPECT_EQ(load("view:settings;" + std::string(2040, ' ') + ";view:controller"), "[dbg] script: 1 commands\n");
    frame();
    frame();
    EXPECT_EQ(model_->view, 1);
    EXPECT_EQ(model_->action, 2);
}

TEST_F(LauncherScript, WaitDelaysTheNextCommand)
{
    load("view:settings;wait:0;view:controller");
    const int plain = frames_until([&] { return model_->view == 2; });
    model_->view = 0;
    model_->action = 0;
    load("view:settings;wait:3;view:controller");
    EXPECT_EQ(frames_until([&] { return model_->view == 2; }), plain + 3);
    EXPECT_EQ(plain, 3);
}

TEST_F(LauncherScript, BusyModelHoldsModelCommandsAndWhatFollowsThem)
{
    EXPECT_EQ(launcher_debug_step_pending(&platform_), 0) << "no script";
    load("view:settings;quit");
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(launcher_debug_step_pending(&platform_), 0);
    EXPECT_EQ(model_->view, 0);
    frame();
    EXPECT_EQ(model_->view, 1);
    EXPECT_EQ(launcher_debug_step_pending(&platform_), 1) << "quit runs without the model";

    platform_.pixel_width = 2;
    platform_.pixel_height = 2;
    load("wait:2;player:3;shot:held.png");
    EXPECT_EQ(launcher_debug_step_pending(&platform_), 0);  // runs wait:2
    EXPECT_EQ(launcher_debug_step_pending(&platform_), 0);  // waits
    EXPECT_EQ(launcher_debug_step_pending(&platform_), 0);  // waits
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_debug_step_pending(&platform_), 0);  // player:3 needs the model
    EXPECT_EQ(launcher_debug_step_pending(&platform_), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the shot behind it must not run";
    frame();
    EXPECT_EQ(model_->config_player, 3);
    EXPECT_EQ(frame(), "[dbg] shot FAILED -> held.png\n");
    EXPECT_EQ(launcher_debug_step_pending(&platform_), 1) << "the end of the script";
}

// Under CORVANE_LAUNCHER_SCRIPT_KEEPS_OPEN a script that runs out unloads itself and leaves the window to
// the player (said once on stderr); its "quit" still quits. Both steps, with the model and while it is
// busy.
TEST_F(LauncherScript, KeepsOpenWhenTheScriptRunsOutButNotOnQuit)
{
    env_.set("CORVANE_LAUNCHER_SCRIPT_KEEPS_OPEN", "1");
    const std::string stays = "[dbg] script ended; the launcher stays open\n";
    struct Case {
        const char *script;
        bool busy;  // stepped while the model is busy
        int32_t action;
        bool active;
        const char *said;
    } cases[] = {
        {"view:settings", false, 0, false, stays.c_str()},
        {"wait:1", true, 0, false, stays.c_str()},
        {"view:settings;quit", false, 2, true, ""},
        {"wait:1;quit", true, 0, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        model_->action = 0;
        load(c.script);
        std::string said;
        int ended = 0;
        for (int i = 0; i < 3; i++) {
            if (c.busy) {
                testing::internal::CaptureStderr();
                ended += launcher_debug_step_pending(&platform_);
                said += testing::internal::GetCapturedStderr();
            } else {
                said += frame();
            }
        }
        EXPECT_EQ(model_->action, c.action);
        EXPECT_EQ(launcher_debug_active(), c.active) << "a finished script that quits is left loaded";
        EXPECT_EQ(said, c.said);
        if (c.busy)
            EXPECT_EQ(ended, c.active ? 1 : 0) << "the busy step reports a quit, not the end";
    }
}

TEST_F(LauncherScript, ModelCommands)
{
    model_->netplay_on = 1;
    model_->lobby_in_progress = 1;
    load("player:12;capbtn:3;view:netplay;caphk:4;view:nowhere;bogus;player:x;capbtn:12;view:lobby");
    frame();
    EXPECT_EQ(model_->config_player, 7);
    frame();
    EXPECT_EQ(model_->capture_active, 1);
    EXPECT_EQ(model_->capture_row, 3);
    frame();
    EXPECT_EQ(model_->view, 3);
    EXPECT_EQ(model_->netplay_views_active, 1);
    EXPECT_EQ(model_->lobby_in_progress, 0) << "the script's netplay view starts afresh";
    frame();
    EXPECT_EQ(model_->capture_active, 0);
    EXPECT_EQ(model_->hk_capture_active, 1);
    EXPECT_EQ(model_->hk_capture_index, 4);
    EXPECT_EQ(frame(), "");  // an unknown view name is ignored quietly
    EXPECT_EQ(model_->view, 3);
    EXPECT_EQ(frame(), "[dbg] unknown command: bogus\n");
    frame();
    EXPECT_EQ(model_->config_player, 0) << "no number reads as 0";
    frame();
    EXPECT_EQ(model_->capture_active, 0) << "row 12 is outside the SNES pad";
    frame();
    EXPECT_EQ(model_->view, 7);
}

TEST_F(LauncherScript, InputCommandsQueueEventsForTheWindow)
{
    const SDL_WindowID id = SDL_GetWindowID(platform_.window);
    load("click:12.5,40;click:5;key:escape;key:F5;key:nosuchkey;text:h\xc3\xa9llo;text:second");
    frame();
    std::vector<SDL_Event> events = queued_input();
    // Warping the mouse may add a motion event of its own first; the script's three come last.
    ASSERT_GE(events.size(), 3u);
    const SDL_Event *e = &events[events.size() - 3];
    EXPECT_EQ(e[0].type, SDL_EVENT_MOUSE_MOTION);
    EXPECT_EQ(e[0].motion.windowID, id);
    EXPECT_FLOAT_EQ(e[0].motion.x, 12.5f);
    EXPECT_FLOAT_EQ(e[0].motion.y, 40.0f);
    for (int i = 1; i <= 2; i++) {
        EXPECT_EQ(e[i].type, i == 1 ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP);
        EXPECT_EQ(e[i].button.windowID, id);
        EXPECT_EQ(e[i].button.button, SDL_BUTTON_LEFT);
        EXPECT_EQ(e[i].button.down, i == 1);
        EXPECT_EQ(e[i].button.clicks, 1);
        EXPECT_FLOAT_EQ(e[i].button.x, 12.5f);
        EXPECT_FLOAT_EQ(e[i].button.y, 40.0f);
    }
    frame();
    EXPECT_TRUE(queued_input().empty()) << "a click needs both coordinates";

    struct Key {
        SDL_Keycode key;
        SDL_Scancode scancode;
    } keys[] = {{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE}, {SDLK_F5, SDL_SCANCODE_F5}};
    for (const Key &k : keys) {
        frame();
        events = queued_input();
        ASSERT_EQ(events.size(), 2u);
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(events[i].type, i == 0 ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP);
            EXPECT_EQ(events[i].key.windowID, id);
            EXPECT_EQ(events[i].key.key, k.key);
            EXPECT_EQ(events[i].key.scancode, k.scancode);
            EXPECT_EQ(events[i].key.down, i == 0);
        }
    }
    EXPECT_EQ(frame(), "[dbg] unknown key: nosuchkey\n");
    EXPECT_TRUE(queued_input().empty());

    frame();
    events = queued_input();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, SDL_EVENT_TEXT_INPUT);
    EXPECT_EQ(events[0].text.windowID, id);
    EXPECT_STREQ(events[0].text.text, "h\xc3\xa9llo");
    // The text stays readable after the event left the queue, until the next text command.
    const char *text = events[0].text.text;
    EXPECT_STREQ(text, "h\xc3\xa9llo");
    frame();
    queued_input();
    EXPECT_STREQ(text, "second");

    // Without a window the events are addressed to window 0.
    LauncherPlatform none = {};
    load("key:a");
    launcher_debug_step(&none, model_.get());
    events = queued_input();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].key.windowID, 0u);
    EXPECT_EQ(events[0].key.key, SDLK_A);
}

}  // namespace
