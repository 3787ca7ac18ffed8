// The demo through the test host with widescreen on (a descriptor asking for a 320-column frame): the
// one-shot screenshot is 320 columns wide, its middle 256 columns are the golden picture, and its
// 32-column margins show the background's own continuation. The demo's BG1 map is 32 tiles wide, so
// the live tilemap wraps every 256 pixels: the left margin repeats native columns 224..255 and the
// right one native columns 0..31.
#include <gtest/gtest.h>

#include "host_child.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(WidescreenRun, ScreenshotIs320WideWithTheGoldenPictureBetweenWrappedMargins)
{
    testsupport::TempDir dir;
    fs::path exe = hostchild::install(CORVANE_TEST_HOST_EXE, dir.path());
    const std::string rom = (testsupport::cartridge_dir() / "demo.sfc").string();
    hostchild::Result r = hostchild::run(
        exe, {"--widescreen-320", rom}, dir.path(),
        {{"CORVANE_RUN_FRAMES", "20"}, {"CORVANE_SCREENSHOT", "shot.ppm"}, {"CORVANE_SCREENSHOT_FRAME", "16"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] screenshot: wrote shot.ppm (320x224) at frame 16\n")) << r.err;
    std::vector<uint8_t> shot = testsupport::read_file(dir / "shot.ppm");
    const std::string header = "P6\n320 224\n255\n";
    ASSERT_EQ(shot.size(), header.size() + 320u * 224u * 3u);
    ASSERT_EQ(std::string(shot.begin(), shot.begin() + (long)header.size()), header);
    if (const char *keep = std::getenv("CORVANE_TEST_KEEP_PPM"); keep && keep[0])
        fs::copy_file(dir / "shot.ppm", keep, fs::copy_options::overwrite_existing);

    int w = 0, h = 0, channels = 0;
    const std::string golden = std::string(CORVANE_HOST_GOLDEN_DIR) + "/demo_frame16.png";
    uint8_t *pixels = stbi_load(golden.c_str(), &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr) << golden;
    ASSERT_EQ(w, 256);
    ASSERT_EQ(h, 224);
    auto shot_px = [&](int x, int y) {
        const uint8_t *p = shot.data() + header.size() + (static_cast<size_t>(y) * 320 + x + 32) * 3;
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    auto golden_px = [&](int x, int y) {
        const uint8_t *p = pixels + (static_cast<size_t>(y) * 256 + x) * 3;
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    size_t middle = 0, margins = 0;
    for (int y = 0; y < 224; ++y) {
        for (int x = 0; x < 256; ++x)
            middle += shot_px(x, y) != golden_px(x, y);
        for (int k = 1; k <= 32; ++k) {
            margins += shot_px(-k, y) != golden_px(256 - k, y);
            margins += shot_px(255 + k, y) != golden_px(k - 1, y);
        }
    }
    stbi_image_free(pixels);
    EXPECT_EQ(middle, 0u);
    EXPECT_EQ(margins, 0u);
}

} // namespace
