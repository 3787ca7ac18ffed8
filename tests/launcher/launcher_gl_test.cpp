// Launcher images without a GL context: the colour key over generated pixels (tolerance edges, a negative
// tolerance, alpha kept elsewhere), decoding PNG files written by the test, and every way a load fails
// (no image, no context) giving null pixels and an all-zero texture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_gl.h"
#include "support/test_support.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

// A one-row image whose first pixel is the key (100, 150, 200).
std::vector<uint8_t> row_of(const std::vector<Rgba> &pixels)
{
    std::vector<uint8_t> bytes;
    for (const Rgba &p : pixels)
        bytes.insert(bytes.end(), {p.r, p.g, p.b, p.a});
    return bytes;
}

TEST(LauncherImage, TheColourKeyClearsPixelsWithinTheToleranceOfTheFirst)
{
    const std::vector<Rgba> image = {
        {100, 150, 200, 255},  // the key
        {100, 150, 200, 90},   // the key's colour with another alpha
        {108, 150, 200, 255},  // 8 off in red
        {100, 142, 207, 255},  // 8 off in green, 7 in blue
        {100, 150, 209, 255},  // 9 off in blue
        {92, 158, 192, 255},   // 8 off in every channel
        {0, 0, 0, 128},        // far away, half transparent
        {101, 150, 200, 255},  // 1 off
    };
    struct Case {
        int tolerance;
        std::vector<uint8_t> alphas;
    } cases[] = {
        {0, {0, 0, 255, 255, 255, 255, 128, 255}},
        {-5, {0, 0, 255, 255, 255, 255, 128, 255}},  // negative counts as 0
        {1, {0, 0, 255, 255, 255, 255, 128, 0}},
        {8, {0, 0, 0, 0, 255, 0, 128, 0}},
        {9, {0, 0, 0, 0, 0, 0, 128, 0}},
        {255, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("tolerance " + std::to_string(c.tolerance));
        std::vector<uint8_t> bytes = row_of(image);
        launcher_image_colorkey(bytes.data(), static_cast<int>(image.size()), 1, c.tolerance);
        for (size_t i = 0; i < image.size(); i++) {
            EXPECT_EQ(bytes[i * 4 + 3], c.alphas[i]) << "pixel " << i;
            EXPECT_EQ(0, std::memcmp(&bytes[i * 4], &image[i], 3)) << "colour of pixel " << i << " changed";
        }
    }
    // The first pixel always becomes transparent, also in a 1 x 1 image and across rows.
    std::vector<uint8_t> one = {7, 7, 7, 255};
    launcher_image_colorkey(one.data(), 1, 1, 0);
    EXPECT_EQ(one[3], 0);
    std::vector<uint8_t> two_rows = row_of({{5, 5, 5, 255}, {6, 6, 6, 255}, {5, 5, 5, 255}, {9, 9, 9, 255}});
    launcher_image_colorkey(two_rows.data(), 2, 2, 0);
    EXPECT_EQ(two_rows[3], 0);
    EXPECT_EQ(two_rows[7], 255);
    EXPECT_EQ(two_rows[11], 0);
    EXPECT_EQ(two_rows[15], 255);
}

class LauncherImageFiles : public testing::Test {
protected:
    std::string write_png(const std::string &name, int w, int h, int channels, const std::vector<uint8_t> &bytes)
    {
        std::string path = (dir_ / name).string();
        EXPECT_TRUE(stbi_write_png(path.c_str(), w, h, channels, bytes.data(), w * channels));
        return path;
    }
    testsupport::TempDir dir_;
};

TEST_F(LauncherImageFiles, DecodesToRgbaRowsTopFirst)
{
    // 2 x 2 RGB: red, green / blue, white. Decoded with alpha 255 added.
    std::string rgb = write_png("rgb.png", 2, 2, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    int w = 0, h = 0;
    uint8_t *pixels = launcher_image_load_rgba(rgb.c_str(), &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    const uint8_t expected[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(0, std::memcmp(pixels, expected, sizeof(expected)));
    launcher_image_free(pixels);

    // Grey with alpha becomes four channels; the sizes may be left out.
    std::string grey = write_png("grey.png", 1, 1, 2, {77, 33});
    pixels = launcher_image_load_rgba(grey.c_str(), nullptr, nullptr);
    ASSERT_NE(pixels, nullptr);
    const uint8_t grey_expected[] = {77, 77, 77, 33};
    EXPECT_EQ(0, std::memcmp(pixels, grey_expected, 4));
    launcher_image_free(pixels);
    launcher_image_free(nullptr);
}

TEST_F(LauncherImageFiles, EveryFailureGivesNullPixelsAndAnAllZeroTexture)
{
    testsupport::write_file(dir_ / "notes.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    testsupport::write_file(dir_ / "empty.png", {});
    std::vector<uint8_t> bytes(4 * 4 * 4, 200);
    std::string good = write_png("good.png", 4, 4, 4, bytes);
    // A truncated PNG: the header promises pixels the file does not hold.
    std::vector<uint8_t> whole = testsupport::read_file(good);
    testsupport::write_file(dir_ / "cut.png", std::vector<uint8_t>(whole.begin(), whole.begin() + 40));

    const std::string missing = (dir_ / "missing.png").string();
    const std::string notes = (dir_ / "notes.png").string();
    const std::string empty = (dir_ / "empty.png").string();
    const std::string cut = (dir_ / "cut.png").string();
    const std::string folder = dir_.path().string();
    for (const char *path : {static_cast<const char *>(nullptr), "", missing.c_str(), notes.c_str(), empty.c_str(),
                             cut.c_str(), folder.c_str()}) {
        SCOPED_TRACE(path ? path : "(null)");
        int w = -7, h = -7;
        EXPECT_EQ(launcher_image_load_rgba(path, &w, &h), nullptr);
        EXPECT_EQ(w, -7);
        EXPECT_EQ(h, -7);
        LauncherTexture texture = {99, 99, 99};
        launcher_texture_load(&texture, path);
        EXPECT_EQ(texture.texture, 0u);
        EXPECT_EQ(texture.width, 0);
        EXPECT_EQ(texture.height, 0);
        texture = {99, 99, 99};
        launcher_texture_load_colorkey(&texture, path, 4);
        EXPECT_EQ(texture.texture, 0u);
        EXPECT_EQ(texture.width, 0);
    }

    // A good image without any OpenGL context cannot be uploaded either.
    LauncherTexture texture = {99, 99, 99};
    launcher_texture_load(&texture, good.c_str());
    EXPECT_EQ(texture.texture, 0u);
    EXPECT_EQ(texture.width, 0);
    EXPECT_EQ(texture.height, 0);
    launcher_texture_load(nullptr, good.c_str());
    launcher_texture_free(nullptr);
    launcher_texture_free(&texture);
}

}  // namespace
