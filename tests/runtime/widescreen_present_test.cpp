// Frame presentation: row copies at the host's pitch within the destination's size, and the BMP
// dumps (single file every 60 presents or at a chosen frame, numbered series, whose names replace a link
// planted there rather than follow it). The dump settings are read once per process, so each dump
// scenario runs in its own child process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/snes.h"
#include "platform/platform_switches.h"
#include "runtime/widescreen_present.h"
#include "support/planted_links.h"
#include "support/test_support.h"

namespace {

std::vector<uint32_t> test_frame(int32_t width, int32_t rows)
{
    std::vector<uint32_t> px(static_cast<size_t>(width) * rows);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<uint32_t>(i * 2654435761u) & 0x00FFFFFFu;
    return px;
}

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Exit code 0 when `path` holds exactly the BMP of `frame` (width x rows), else a code saying why.
int check_bmp(const std::filesystem::path &path, const std::vector<uint32_t> &frame, int32_t width, int32_t rows)
{
    const std::vector<uint8_t> b = testsupport::read_file(path);
    const uint32_t pixelBytes = static_cast<uint32_t>(width * rows * 4);
    if (b.size() != kBmpHeaderSize + pixelBytes)
        return 10;
    if (b[0] != 'B' || b[1] != 'M' || le32(b, 2) != b.size() || le32(b, 6) != 0 || le32(b, 10) != 54)
        return 11;
    if (le32(b, 14) != 40 || le32(b, 18) != static_cast<uint32_t>(width) ||
        le32(b, 22) != static_cast<uint32_t>(-rows) || (b[26] | (b[27] << 8)) != 1 || (b[28] | (b[29] << 8)) != 32)
        return 12;
    if (le32(b, 30) != 0 || le32(b, 34) != pixelBytes || le32(b, 38) || le32(b, 42) || le32(b, 46) || le32(b, 50))
        return 13;
    if (std::memcmp(b.data() + 54, frame.data(), pixelBytes) != 0)
        return 14;
    return 0;
}

// Runs in a child process and exits with 0 when every check holds, else a code naming the failure.
[[noreturn]] void single_every_sixty(const std::filesystem::path &file)
{
    setenv("CORVANE_FRAME_BMP", file.c_str(), 1);
    unsetenv("CORVANE_FRAME_BMP_FRAME");
    unsetenv("CORVANE_FRAME_BMP_DIR");
    switches_reload();
    const std::vector<uint32_t> a = test_frame(256, 3), b = test_frame(256, 2);
    for (int i = 1; i < 60; ++i)
        RtlWidescreenPresent(nullptr, 0, 0, a.data(), 256, 3);
    if (std::filesystem::exists(file))
        std::_Exit(2);
    RtlWidescreenPresent(nullptr, 0, 0, a.data(), 256, 3);
    if (int e = check_bmp(file, a, 256, 3))
        std::_Exit(e);
    for (int i = 61; i <= 120; ++i)
        RtlWidescreenPresent(nullptr, 0, 0, b.data(), 256, 2);
    std::_Exit(check_bmp(file, b, 256, 2));
}

// Runs in a child process and exits with 0 when every check holds, else a code naming the failure.
[[noreturn]] void single_at_frame(const std::filesystem::path &file)
{
    setenv("CORVANE_FRAME_BMP", file.c_str(), 1);
    setenv("CORVANE_FRAME_BMP_FRAME", "7", 1);
    unsetenv("CORVANE_FRAME_BMP_DIR");
    switches_reload();
    const std::vector<uint32_t> a = test_frame(8, 2), b = test_frame(8, 3);
    snes_frame_counter = 6;
    RtlWidescreenPresent(nullptr, 0, 0, a.data(), 8, 2);
    if (std::filesystem::exists(file))
        std::_Exit(2);
    snes_frame_counter = 9; // at or past the target
    RtlWidescreenPresent(nullptr, 0, 0, a.data(), 8, 2);
    if (int e = check_bmp(file, a, 8, 2))
        std::_Exit(e);
    snes_frame_counter = 10;
    RtlWidescreenPresent(nullptr, 0, 0, b.data(), 8, 3);
    std::_Exit(check_bmp(file, a, 8, 2));
}

// Runs in a child process and exits with 0 when every check holds, else a code naming the failure. A link
// planted at one of the series' names (frame_000150.bmp) leads outside: it is replaced by the picture,
// never written through.
[[noreturn]] void series(const testsupport::TempDir &dir, const testsupport::TempDir &outside)
{
    testsupport::PlantedLinks planted(outside.path());
    if (!planted.plant(dir / "frame_000150.bmp"))
        std::_Exit(6);
    unsetenv("CORVANE_FRAME_BMP");
    setenv("CORVANE_FRAME_BMP_DIR", dir.path().c_str(), 1);
    setenv("CORVANE_FRAME_BMP_START", "100", 1);
    setenv("CORVANE_FRAME_BMP_STEP", "50", 1);
    setenv("CORVANE_FRAME_BMP_END", "260", 1);
    switches_reload();
    const std::vector<uint32_t> a = test_frame(16, 2), b = test_frame(16, 1);
    snes_frame_counter = 230;
    RtlWidescreenPresent(nullptr, 0, 0, a.data(), 16, 2);
    for (const char *name : {"frame_000100.bmp", "frame_000150.bmp", "frame_000200.bmp"})
        if (int e = check_bmp(dir / name, a, 16, 2))
            std::_Exit(e);
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "frame_000150.bmp")) ||
        !planted.changes().empty())
        std::_Exit(5);
    snes_frame_counter = 249;
    RtlWidescreenPresent(nullptr, 0, 0, b.data(), 16, 1);
    if (std::filesystem::exists(dir / "frame_000250.bmp"))
        std::_Exit(3);
    snes_frame_counter = 400;
    RtlWidescreenPresent(nullptr, 0, 0, b.data(), 16, 1);
    if (int e = check_bmp(dir / "frame_000250.bmp", b, 16, 1))
        std::_Exit(e);
    // 300 lies past CORVANE_FRAME_BMP_END.
    std::_Exit(std::filesystem::exists(dir / "frame_000300.bmp") ? 4 : 0);
}

TEST(WidescreenPresent, CopiesRowsAtThePitchAndWithinTheDestination)
{
    const int32_t width = 300, rows = 4, pitch = 1300;
    const std::vector<uint32_t> src = test_frame(width, rows);
    std::vector<uint8_t> dst(static_cast<size_t>(pitch) * rows, 0xEE);
    RtlWidescreenPresent(dst.data(), pitch, dst.size(), src.data(), width, rows);
    for (int32_t r = 0; r < rows; ++r) {
        EXPECT_EQ(0, std::memcmp(dst.data() + r * pitch, src.data() + r * width, width * 4)) << r;
        for (int32_t k = width * 4; k < pitch; ++k)
            ASSERT_EQ(dst[static_cast<size_t>(r * pitch + k)], 0xEE) << "gap byte of row " << r;
    }

    // A destination of 2.5 rows receives two; a pitch below the row width receives nothing.
    std::vector<uint8_t> small(static_cast<size_t>(pitch) * 2 + pitch / 2, 0xEE);
    RtlWidescreenPresent(small.data(), pitch, small.size(), src.data(), width, rows);
    EXPECT_EQ(0, std::memcmp(small.data() + pitch, src.data() + width, width * 4));
    EXPECT_EQ(small[static_cast<size_t>(2 * pitch)], 0xEE);
    std::vector<uint8_t> narrow(static_cast<size_t>(width) * 4 * rows, 0xEE);
    RtlWidescreenPresent(narrow.data(), width * 4 - 4, narrow.size(), src.data(), width, rows);
    EXPECT_EQ(narrow[0], 0xEE);
}

// The child re-runs the program from the start, so it never sees dump settings read by the parent.
class WidescreenPresentDeathTest : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(WidescreenPresentDeathTest, SingleFileIsRewrittenEverySixtyPresents)
{
    testsupport::TempDir dir;
    const std::filesystem::path file = dir / "shot.bmp";
    EXPECT_EXIT(single_every_sixty(file), ::testing::ExitedWithCode(0), "");
}

TEST_F(WidescreenPresentDeathTest, SingleFileAtATargetFrameIsWrittenOnce)
{
    testsupport::TempDir dir;
    const std::filesystem::path file = dir / "at.bmp";
    EXPECT_EXIT(single_at_frame(file), ::testing::ExitedWithCode(0), "");
}

TEST_F(WidescreenPresentDeathTest, SeriesCatchesUpThenFollowsTheFrameCounter)
{
    testsupport::TempDir dir, outside;
    EXPECT_EXIT(series(dir, outside), ::testing::ExitedWithCode(0), "");
}

} // namespace
