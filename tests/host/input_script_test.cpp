// HostGetenv: "CORVANE_" + name first, then the game's own prefix; empty values count as unset. And the
// input-script stand-in: a script that cannot run ends the run as a failed script.
#include <gtest/gtest.h>

#include "host/descriptor.h"
#include "host/input_script.h"

#include <cstdlib>

namespace {

class HostGetenvTest : public testing::Test {
protected:
    void SetUp() override
    {
        saved_game_ = g_game;
        desc_.display_name = "Voltaris";
        desc_.env_prefix = "VOLTARIS";
        g_game = &desc_;
        for (const char *name : {"CORVANE_RUN_FRAMES", "VOLTARIS_RUN_FRAMES"})
            unsetenv(name);
    }
    void TearDown() override
    {
        unsetenv("CORVANE_RUN_FRAMES");
        unsetenv("VOLTARIS_RUN_FRAMES");
        g_game = saved_game_;
    }
    const DesktopGameDescriptor *saved_game_ = nullptr;
    DesktopGameDescriptor desc_ = {};
};

TEST_F(HostGetenvTest, CorvanePrefixFirstThenTheGamesOwn)
{
    struct Case {
        const char *corvane;  // null: unset
        const char *game;
        const char *prefix;
        const char *expected;  // null: unset
    };
    const Case cases[] = {
        {nullptr, nullptr, "VOLTARIS", nullptr},
        {"600", nullptr, "VOLTARIS", "600"},
        {"600", "30", "VOLTARIS", "600"},
        {nullptr, "30", "VOLTARIS", "30"},
        {"", "30", "VOLTARIS", "30"},  // empty counts as unset
        {"", "", "VOLTARIS", nullptr},
        {nullptr, "30", "", nullptr},  // no prefix: only the first name
        {nullptr, "30", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        desc_.env_prefix = c.prefix;
        if (c.corvane)
            setenv("CORVANE_RUN_FRAMES", c.corvane, 1);
        else
            unsetenv("CORVANE_RUN_FRAMES");
        if (c.game)
            setenv("VOLTARIS_RUN_FRAMES", c.game, 1);
        else
            unsetenv("VOLTARIS_RUN_FRAMES");
        const char *value = HostGetenv("RUN_FRAMES");
        if (c.expected) {
            ASSERT_NE(value, nullptr);
            EXPECT_STREQ(value, c.expected);
        } else {
            EXPECT_EQ(value, nullptr) << value;
        }
    }
    EXPECT_EQ(HostGetenv(nullptr), nullptr);
    std::string too_long(100, 'N');
    EXPECT_EQ(HostGetenv(too_long.c_str()), nullptr);
}

TEST(InputScriptStandIn, ARequestedScriptEndsTheRunAsFailed)
{
    g_script_quit = false;
    g_script_failed = false;
    testing::internal::CaptureStderr();
    LoadScript("demo.txt");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g_script_quit);
    EXPECT_TRUE(g_script_failed);
    EXPECT_NE(err.find("demo.txt"), std::string::npos);
    EXPECT_EQ(TickScript(), 0u);
    g_script_quit = false;
    g_script_failed = false;
}

}  // namespace
