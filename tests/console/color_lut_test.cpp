// Colour LUT: the tables of the three screen kinds at black and white, mapping (kept top byte, ignored
// low bits, in place), the setup results and activation rules, CORVANE_SCREEN through the switch
// registry, and an allocation failure injected through the test hook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/color_lut.h"
#include "platform/platform_switches.h"

namespace {

// Sets (or, with null, unsets) CORVANE_SCREEN and reloads the registry; puts the old value back.
class ScreenVariable {
  public:
    explicit ScreenVariable(const char *value)
    {
        if (const char *old = std::getenv("CORVANE_SCREEN")) {
            had_ = true;
            old_ = old;
        }
        set(value);
    }
    ~ScreenVariable() { set(had_ ? old_.c_str() : nullptr); }
    static void set(const char *value)
    {
        if (value)
            setenv("CORVANE_SCREEN", value, 1);
        else
            unsetenv("CORVANE_SCREEN");
        switches_reload();
    }

  private:
    bool had_ = false;
    std::string old_;
};

uint32_t map_one(uint32_t pixel)
{
    uint32_t out = 0;
    snes_color_lut_map(&pixel, &out, 1);
    return out;
}

uint32_t grey(uint32_t v)
{
    return (v << 16) | (v << 8) | v;
}

class ColorLutTest : public ::testing::Test {
  protected:
    void SetUp() override { snes_color_lut_reset_for_test(nullptr); }
    void TearDown() override { snes_color_lut_reset_for_test(nullptr); }
};

TEST_F(ColorLutTest, BlackAndWhiteOfEachScreenKind)
{
    struct Case {
        int32_t kind;
        uint32_t black, white;
    } cases[] = {
        {kSnesColorLutCrt, 13, 246},
        {kSnesColorLutComposite, 29, 244},
        {kSnesColorLutTrinitron, 7, 249}, // black on the linear segment of the transfer curve
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(snes_color_lut_kind_name(c.kind));
        ASSERT_EQ(snes_color_lut_setup_kind(c.kind), 1);
        EXPECT_EQ(snes_color_lut_active(), 1);
        EXPECT_EQ(map_one(0x00000000u), grey(c.black));
        EXPECT_EQ(map_one(0x00FFFFFFu), grey(c.white));
    }
    // Pure red stays red-dominated and keeps the other two channels apart from it.
    ASSERT_EQ(snes_color_lut_setup_kind(kSnesColorLutCrt), 1);
    const uint32_t red = map_one(0x00F80000u);
    EXPECT_GT((red >> 16) & 0xFF, (red >> 8) & 0xFF);
    EXPECT_GT((red >> 16) & 0xFF, red & 0xFF);
}

TEST_F(ColorLutTest, MappingKeepsTheTopByteIgnoresLowBitsAndWorksInPlace)
{
    ASSERT_EQ(snes_color_lut_setup_kind(kSnesColorLutComposite), 1);
    std::vector<uint32_t> pixels = {0xAB000000u, 0x12FFFFFFu, 0x00F80000u, 0x0007F800u, 0x000000F8u, 0xFF102030u};
    std::vector<uint32_t> expected;
    for (uint32_t p : pixels) {
        // Low three bits of each component do not matter; the top byte is carried over.
        const uint32_t lowBits = map_one((p & 0x00F8F8F8u) | 0x00070707u);
        EXPECT_EQ(map_one(p & 0x00F8F8F8u), lowBits & 0x00FFFFFFu);
        expected.push_back((p & 0xFF000000u) | (lowBits & 0x00FFFFFFu));
    }
    snes_color_lut_map(pixels.data(), pixels.data(), pixels.size());
    EXPECT_EQ(pixels, expected);
    EXPECT_EQ(pixels[0], 0xAB000000u | grey(29));
    // Each channel comes from its own component: red only changes the red-led entry.
    EXPECT_NE(map_one(0x00F80000u), map_one(0x000000F8u));
}

TEST_F(ColorLutTest, SetupResultsAndActivation)
{
    EXPECT_EQ(snes_color_lut_active(), 0) << "inactive at start";
    const std::vector<uint32_t> source = {0x01020304u, 0xFFFFFFFFu};
    std::vector<uint32_t> copy(2, 0);
    snes_color_lut_map(source.data(), copy.data(), copy.size());
    EXPECT_EQ(copy, source) << "inactive: a plain copy";

    ASSERT_EQ(snes_color_lut_setup_kind(kSnesColorLutCrt), 1);
    EXPECT_EQ(snes_color_lut_setup_kind(4), -1);
    EXPECT_EQ(snes_color_lut_active(), 0) << "a bad kind deactivates";
    EXPECT_EQ(snes_color_lut_setup_kind(-1), -1);
    ASSERT_EQ(snes_color_lut_setup_kind(kSnesColorLutCrt), 1);
    EXPECT_EQ(snes_color_lut_setup_kind(kSnesColorLutRaw), 0);
    EXPECT_EQ(snes_color_lut_active(), 0) << "raw deactivates";
    EXPECT_EQ(map_one(0x00FFFFFFu), 0x00FFFFFFu);
}

TEST_F(ColorLutTest, KindNames)
{
    struct Case {
        const char *name;
        int32_t ok, kind;
    } cases[] = {{"raw", 1, 0},  {"crt", 1, 1},   {"composite", 1, 2}, {"trinitron", 1, 3},
                 {"CRT", 0, 99}, {"crt ", 0, 99}, {"", 0, 99},         {"sepia", 0, 99}};
    for (const Case &c : cases) {
        int32_t kind = 99;
        EXPECT_EQ(snes_color_lut_kind_from_name(c.name, &kind), c.ok) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
    int32_t kind = 99;
    EXPECT_EQ(snes_color_lut_kind_from_name(nullptr, &kind), 0);
    EXPECT_EQ(kind, 99);
    const char *display[] = {"Raw", "CRT", "Composite", "Trinitron", "Raw"};
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_STREQ(snes_color_lut_kind_name(k), display[k]);
    EXPECT_STREQ(snes_color_lut_kind_name(-3), "Raw");
}

TEST_F(ColorLutTest, ScreenVariable)
{
    {
        ScreenVariable unset(nullptr);
        EXPECT_EQ(snes_color_lut_setup(), 0);
        EXPECT_EQ(snes_color_lut_active(), 0);
    }
    {
        ScreenVariable crt("crt");
        EXPECT_EQ(snes_color_lut_setup(), 1);
        EXPECT_EQ(snes_color_lut_active(), 1);
        EXPECT_EQ(map_one(0), grey(13));
    }
    // "raw", empty and unknown values change nothing: the CRT table stays in use.
    for (const char *value : {"raw", "", "sepia"}) {
        ScreenVariable other(value);
        EXPECT_EQ(snes_color_lut_setup(), 0) << value;
        EXPECT_EQ(snes_color_lut_active(), 1) << value;
        EXPECT_EQ(map_one(0), grey(13)) << value;
    }
    {
        ScreenVariable trinitron("trinitron");
        EXPECT_EQ(snes_color_lut_setup(), 1);
        EXPECT_EQ(map_one(0), grey(7));
    }
}

void *no_memory(size_t)
{
    return nullptr;
}

TEST_F(ColorLutTest, AllocationFailureLeavesTheModuleInactive)
{
    snes_color_lut_reset_for_test(no_memory);
    EXPECT_EQ(snes_color_lut_setup_kind(kSnesColorLutCrt), -1);
    EXPECT_EQ(snes_color_lut_active(), 0);
    EXPECT_EQ(map_one(0x00123456u), 0x00123456u) << "a plain copy";
    {
        ScreenVariable crt("crt");
        EXPECT_EQ(snes_color_lut_setup(), 0);
        EXPECT_EQ(snes_color_lut_active(), 0);
    }
    // With memory again, the next build succeeds.
    snes_color_lut_reset_for_test(nullptr);
    EXPECT_EQ(snes_color_lut_setup_kind(kSnesColorLutComposite), 1);
    EXPECT_EQ(map_one(0), grey(29));
}

} // namespace
