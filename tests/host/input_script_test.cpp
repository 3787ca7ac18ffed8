// The input-script stand-in: a script that cannot run ends the run as a failed script. (The host's
// switch names, CORVANE_ first and then the game's prefix, are tested with the switch registry.)
#include <gtest/gtest.h>

#include "host/input_script.h"

#include <string>

namespace {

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
