// SNES_MULTITAP is read once per process, on the first frame: this file holds the one test that sets it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "console/snes.h"
#include "platform/platform_switches.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "support/test_support.h"

TEST(FrameMultitapTest, SettingTwoPutsTheMultitapOnPortTwo)
{
    std::vector<uint8_t> image = testsupport::read_file(testsupport::cartridge_dir() / "frameloop.sfc");
    ASSERT_FALSE(image.empty()) << "frameloop.sfc was not assembled";
    setenv("SNES_MULTITAP", "2", 1);
    switches_reload();
    RtlRegisterGame(snes_generic_frame_driver_game_info("frameloop"));
    ASSERT_NE(SnesInit(image.data(), image.size()), nullptr);
    RtlRunFrame(0);
    unsetenv("SNES_MULTITAP");
    switches_reload();
    EXPECT_FALSE(RtlGetMultitap(0));
    EXPECT_TRUE(RtlGetMultitap(1));
    EXPECT_EQ(RtlPlayerCount(), 5u);
    EXPECT_TRUE(RtlGetPadConnected(4));
    SnesFree();
}
