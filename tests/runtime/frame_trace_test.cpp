// The frame loop's diagnostic trace files: switched on once per process by their variables, so this
// file sets them before the first frame and holds the one test that reads them back.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console/snes.h"
#include "platform/platform_switches.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> lines_of(const std::filesystem::path &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(FrameTraceTest, WorkRamTraceAndSDspOutputFile)
{
    std::vector<uint8_t> image = testsupport::read_file(testsupport::cartridge_dir() / "frameloop.sfc");
    ASSERT_FALSE(image.empty()) << "frameloop.sfc was not assembled";
    testsupport::TempDir dir;
    setenv("CORVANE_WRAM_TRACE_FILE", (dir / "wram.jsonl").c_str(), 1);
    setenv("CORVANE_DSPOUT", (dir / "dsp.raw").c_str(), 1);
    setenv("CORVANE_DSPREG_TRACE_FILE", (dir / "no-such-dir" / "dsp.jsonl").c_str(), 1);
    switches_reload();
    RtlRegisterGame(snes_generic_frame_driver_game_info("frameloop"));
    ASSERT_NE(SnesInit(image.data(), image.size()), nullptr);

    RtlRunFrame(0);
    std::fflush(nullptr);
    std::vector<std::string> first = lines_of(dir / "wram.jsonl");
    ASSERT_EQ(first.size(), 0x2000u) << "the first frame writes every byte of the first 8 KiB";
    EXPECT_EQ(first[0x12].rfind("{\"f\":1,\"adr\":\"0x00012\",\"old\":\"0x00\",\"val\":\"0x", 0), 0u) << first[0x12];
    EXPECT_EQ(std::filesystem::file_size(dir / "dsp.raw"), 0u) << "the first frame only notes the cursor";

    RtlRunFrame(0);
    RtlRunFrame(0);
    std::fflush(nullptr);
    std::vector<std::string> all = lines_of(dir / "wram.jsonl");
    // Frame 2 ran the first NMI: the counter at $0010 went from 0 to 1; frame 3 from 1 to 2.
    std::vector<std::string> later(all.begin() + 0x2000, all.end());
    EXPECT_NE(std::find(later.begin(), later.end(), "{\"f\":2,\"adr\":\"0x00010\",\"old\":\"0x00\",\"val\":\"0x01\"}"),
              later.end());
    EXPECT_NE(std::find(later.begin(), later.end(), "{\"f\":3,\"adr\":\"0x00010\",\"old\":\"0x01\",\"val\":\"0x02\"}"),
              later.end());
    EXPECT_LT(later.size(), 64u) << "later frames write only the bytes that changed";

    // Two frames of S-DSP output at 32,040 Hz, 4 bytes per stereo frame.
    uintmax_t bytes = std::filesystem::file_size(dir / "dsp.raw");
    EXPECT_EQ(bytes % 4, 0u);
    EXPECT_GT(bytes, 2u * 500 * 4);
    EXPECT_LT(bytes, 2u * 570 * 4);
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-dir")) << "a trace that does not open stays off";

    SnesFree();
}

}  // namespace
