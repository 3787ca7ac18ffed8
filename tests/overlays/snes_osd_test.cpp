// On-screen display on a clock the tests set: the strip's size and pixels against an oracle drawn here from
// the font, the frame-rate meter's mean before and after its ring fills, the volume popup for a table of
// volumes, toast lifetimes (also across the wrap of the 32-bit tick), the one extra presentation after each
// element goes away, and the SDL path on SDL's software renderer under the dummy video driver.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "overlays/snes_osd.h"
#include "overlays/snes_overlay_draw.h"

namespace {

uint32_t s_ms;
uint64_t s_counter;
uint64_t s_frequency;

const OsdClock kTestClock = {[] { return s_ms; }, [] { return s_counter; }, [] { return s_frequency; }};

constexpr uint32_t kGrey = 0xFF202020u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

struct Image {
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    uint32_t at(int32_t x, int32_t y) const { return pixels[(size_t)y * w + x]; }
};

Image take(int (*producer)(const uint32_t **, int32_t *, int32_t *))
{
    const uint32_t *pixels = nullptr;
    Image image;
    image.w = -1;
    image.h = -1;
    if (!producer(&pixels, &image.w, &image.h)) {
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(image.w, 0);
        EXPECT_EQ(image.h, 0);
        return Image{};
    }
    image.pixels.assign(pixels, pixels + (size_t)image.w * image.h);
    return image;
}

// Whether (x, y) is ink of text drawn with font8x8 at scale 2 from (left, top); codes outside 32..126 as '?'.
bool text_ink(const std::string &text, int32_t left, int32_t top, int32_t x, int32_t y)
{
    int32_t dx = x - left, dy = y - top;
    if (dx < 0 || dy < 0 || dy >= 16 || dx >= 16 * (int32_t)text.size())
        return false;
    int32_t code = (unsigned char)text[(size_t)(dx / 16)];
    if (code < 32 || code > 126)
        code = '?';
    return (FONT8X8[code - 32][dy / 2] >> ((dx % 16) / 2)) & 1;
}

// The strip the display should build for these lines.
Image expected_strip(const std::vector<std::string> &lines)
{
    Image image;
    size_t longest = 0;
    for (const std::string &line : lines)
        longest = std::max(longest, line.size());
    image.w = 16 * (int32_t)longest + 8;
    image.h = lines.size() == 1 ? 24 : 42;
    image.pixels.assign((size_t)image.w * image.h, kGrey);
    for (int32_t y = 0; y < image.h; y++)
        for (int32_t x = 0; x < image.w; x++)
            for (size_t k = 0; k < lines.size(); k++)
                if (text_ink(lines[k], 4, k == 0 ? 4 : 22, x, y))
                    image.pixels[(size_t)y * image.w + x] = kWhite;
    return image;
}

void expect_strip(const std::vector<std::string> &lines)
{
    Image got = take(snes_osd_image);
    Image want = expected_strip(lines);
    ASSERT_EQ(got.w, want.w) << lines[0];
    ASSERT_EQ(got.h, want.h) << lines[0];
    EXPECT_TRUE(got.pixels == want.pixels) << "strip of \"" << lines[0] << "\"";
}

// n frames, each `interval` counter ticks after the one before.
void frames(int32_t n, uint64_t interval)
{
    for (int32_t k = 0; k < n; k++) {
        s_counter += interval;
        snes_osd_note_frame();
    }
}

// What a host that presents only on need does once per frame: ask, and if so compose and say done.
bool host_presents()
{
    if (!snes_osd_needs_present())
        return false;
    const uint32_t *pixels = nullptr;
    snes_osd_image(&pixels, nullptr, nullptr);
    snes_osd_volume_image(&pixels, nullptr, nullptr);
    snes_osd_present_done();
    return true;
}

class OsdTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        s_ms = 5000;
        s_counter = 1000000;
        s_frequency = 6000;
        snes_osd_reset();
        snes_osd_set_clock(&kTestClock);
    }
    void TearDown() override
    {
        snes_osd_reset();
        snes_osd_set_clock(nullptr);
    }
};

TEST_F(OsdTest, NothingIsShownBeforeAnyReport)
{
    EXPECT_TRUE(take(snes_osd_image).pixels.empty());
    EXPECT_TRUE(take(snes_osd_volume_image).pixels.empty());
    EXPECT_EQ(snes_osd_needs_present(), 0);
    EXPECT_EQ(snes_osd_fps(), 0.0f);
    frames(10, 100);
    EXPECT_TRUE(take(snes_osd_image).pixels.empty()) << "frames alone show nothing while the FPS is hidden";
}

TEST_F(OsdTest, StatusLineAndToastMakeATwoLineStripOfWhiteGlyphsOnGrey)
{
    frames(2, 100);  // one sample: 6000 / 100 = 60 per second
    snes_osd_set_turbo(1);
    expect_strip({"TURBO"});
    snes_osd_set_fps_visible(1);  // showing the FPS starts the meter afresh
    expect_strip({"0 FPS  TURBO"});
    frames(2, 100);
    snes_osd_push("Slot 3 saved", 0);
    expect_strip({"60 FPS  TURBO", "Slot 3 saved"});
    Image strip = take(snes_osd_image);
    EXPECT_EQ(strip.w, 216);
    EXPECT_EQ(strip.h, 42);

    // Codes outside the font draw as '?', and a toast is cut to 63 characters.
    snes_osd_set_turbo(0);
    snes_osd_set_fps_visible(0);
    snes_osd_push("caf\xC3\xA9\t~", 0);
    expect_strip({"caf??\t~"});
    std::string long_text(80, 'x');
    snes_osd_push(long_text.c_str(), 0);
    expect_strip({std::string(63, 'x')});
}

TEST_F(OsdTest, FpsShownBeforeAnySampleReadsZero)
{
    snes_osd_toggle_fps();
    EXPECT_EQ(snes_osd_fps_visible(), 1);
    expect_strip({"0 FPS"});
    frames(1, 100);  // the first frame only sets the previous tick
    expect_strip({"0 FPS"});
    s_frequency = 0;  // no frequency: no samples
    frames(5, 100);
    expect_strip({"0 FPS"});
}

TEST_F(OsdTest, FpsIsTheMeanOfTheSamplesTakenThenTheMovingMeanOfTheLast64)
{
    s_frequency = 1000;
    snes_osd_set_fps_visible(1);
    const uint64_t intervals[] = {10, 20, 25, 40, 50, 8, 16};
    std::vector<double> rates;
    frames(1, 1);
    for (int32_t k = 0; k < 150; k++) {
        uint64_t interval = intervals[k % 7];
        frames(1, interval);
        rates.push_back(1000.0 / (double)interval);
        size_t n = std::min<size_t>(rates.size(), 64);
        double sum = 0;
        for (size_t j = rates.size() - n; j < rates.size(); j++)
            sum += rates[j];
        double mean = sum / (double)n;
        ASSERT_NEAR(snes_osd_fps(), mean, mean * 1e-3) << "after " << rates.size() << " samples";
    }
    char line[32];
    std::snprintf(line, sizeof(line), "%d FPS", (int)(snes_osd_fps() + 0.5f));
    expect_strip({line});
    // A counter that did not move gives no sample.
    float before = snes_osd_fps();
    frames(3, 0);
    EXPECT_EQ(snes_osd_fps(), before);
}

// The popup for a volume, drawn here from its description.
Image expected_popup(int32_t v, const std::string &text)
{
    Image image;
    image.w = 60;
    image.h = 160;
    image.pixels.assign(60u * 160u, 0xC0202020u);
    int32_t filled = v > 0 ? (64 * v + 50) / 100 : 0;
    for (int32_t y = 0; y < 160; y++) {
        for (int32_t x = 0; x < 60; x++) {
            uint32_t &p = image.pixels[(size_t)y * 60 + x];
            if (x >= 22 && x <= 37 && y >= 4 && y <= 131)
                p = y >= 132 - 2 * filled ? kWhite : 0xFF505050u;
            bool tick_row = (y >= 36 && y <= 37) || (y >= 68 && y <= 69) || (y >= 100 && y <= 101);
            if (tick_row && (x == 20 || x == 21 || x == 38 || x == 39))
                p = 0xFFC0C0C0u;
            if (text_ink(text, 30 - 8 * (int32_t)text.size(), 138, x, y))
                p = kWhite;
        }
    }
    return image;
}

TEST_F(OsdTest, VolumePopupFillsTheTrackAndCentresThePercentage)
{
    struct Case {
        int32_t reported, shown;
        const char *text;
        int32_t first_white_row;  // of the track; 132 when empty
    } cases[] = {
        {100, 100, "100%", 4}, {1, 1, "1%", 130}, {50, 50, "50%", 68}, {150, 100, "100%", 4},
        {-5, 0, "0%", 132},    {0, 0, "0%", 132}, {99, 99, "99%", 6},
    };
    // The first case is the first report ever: the popup is built although no volume was known.
    for (const Case &c : cases) {
        snes_osd_note_volume(c.reported);
        Image got = take(snes_osd_volume_image);
        ASSERT_EQ(got.w, 60);
        ASSERT_EQ(got.h, 160);
        EXPECT_TRUE(got.pixels == expected_popup(c.shown, c.text).pixels) << "volume " << c.reported;
        EXPECT_EQ(got.at(30, c.first_white_row - 1), c.first_white_row == 4 ? 0xC0202020u : 0xFF505050u);
        if (c.first_white_row < 132) {
            EXPECT_EQ(got.at(30, c.first_white_row), kWhite) << "volume " << c.reported;
        }
    }
}

TEST_F(OsdTest, ToastLastsItsDurationOrTwoSecondsAlsoAcrossTheWrapOfTheTick)
{
    struct Case {
        uint32_t start;
        int32_t duration, lasts;
    } cases[] = {
        {1000, 0, 2000},       {1000, -7, 2000},    {1000, 500, 500},
        {0xFFFFFC18u, 0, 2000}, {0xFFFFFFFFu, 1, 1}, {0x7FFFFFFFu, 2000, 2000},
    };
    for (const Case &c : cases) {
        snes_osd_reset();
        s_ms = c.start;
        snes_osd_push("Hello", c.duration);
        EXPECT_FALSE(take(snes_osd_image).pixels.empty()) << "start " << c.start << " duration " << c.duration;
        s_ms = c.start + (uint32_t)c.lasts - 1;
        EXPECT_FALSE(take(snes_osd_image).pixels.empty()) << "start " << c.start << " duration " << c.duration;
        s_ms = c.start + (uint32_t)c.lasts;
        EXPECT_TRUE(take(snes_osd_image).pixels.empty()) << "start " << c.start << " duration " << c.duration;
    }
}

TEST_F(OsdTest, EmptyPushChangesNothingAndANewPushReplacesTheToast)
{
    snes_osd_push("", 0);
    snes_osd_push(nullptr, 0);
    EXPECT_TRUE(take(snes_osd_image).pixels.empty());
    EXPECT_EQ(snes_osd_needs_present(), 0);

    snes_osd_push("First", 1000);
    s_ms += 500;
    snes_osd_push("", 5000);
    expect_strip({"First"});
    s_ms += 500;
    EXPECT_TRUE(take(snes_osd_image).pixels.empty()) << "the empty push did not extend the toast";

    snes_osd_push_slot_saved(4);
    expect_strip({"Slot 4 saved"});
    s_ms += 1000;
    snes_osd_push_slot_loaded(12);
    expect_strip({"Slot 12 loaded"});
    s_ms += 1999;
    snes_osd_push_slot_empty(-1);
    expect_strip({"Slot -1 empty"});
    s_ms += 1999;
    expect_strip({"Slot -1 empty"});
}

TEST_F(OsdTest, EachDisappearanceAsksForExactlyOneMorePresentation)
{
    struct Case {
        const char *what;
        void (*show)();
        void (*remove)();
    } cases[] = {
        {"toast", [] { snes_osd_push("Saved", 300); }, [] { s_ms += 300; }},
        {"volume popup", [] { snes_osd_note_volume(40); }, [] { s_ms += 1500; }},
        {"turbo mark", [] { snes_osd_set_turbo(1); }, [] { snes_osd_set_turbo(0); }},
        {"frame rate", [] { snes_osd_set_fps_visible(1); }, [] { snes_osd_toggle_fps(); }},
    };
    for (const Case &c : cases) {
        c.show();
        for (int32_t k = 0; k < 3; k++)
            EXPECT_TRUE(host_presents()) << c.what << " is live";
        c.remove();
        EXPECT_TRUE(host_presents()) << c.what << " just went away";
        for (int32_t k = 0; k < 3; k++)
            EXPECT_FALSE(host_presents()) << c.what << " is gone";
    }
    // A host that composes without asking (every presented frame) uses up the extra presentation too.
    snes_osd_push("Saved", 300);
    s_ms += 300;
    EXPECT_TRUE(take(snes_osd_image).pixels.empty());
    EXPECT_EQ(snes_osd_needs_present(), 1);
    snes_osd_present_done();
    EXPECT_EQ(snes_osd_needs_present(), 0);
}

// ---- SDL path -----------------------------------------------------------------------------------------

class OsdSdlTest : public OsdTest {
  protected:
    void SetUp() override
    {
        OsdTest::SetUp();
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        window_ = SDL_CreateWindow("osd test", 320, 200, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        renderer_ = SDL_CreateRenderer(window_, SDL_SOFTWARE_RENDERER);
        ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    }
    void TearDown() override
    {
        OsdTest::TearDown();  // releases the display's texture before its renderer goes
        if (renderer_)
            SDL_DestroyRenderer(renderer_);
        if (window_)
            SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    void clear_to_blue()
    {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 255, 255);
        SDL_RenderClear(renderer_);
    }
    // The renderer's picture as 0xRRGGBB words.
    Image read_back()
    {
        Image image;
        SDL_Surface *surface = SDL_RenderReadPixels(renderer_, nullptr);
        EXPECT_NE(surface, nullptr) << SDL_GetError();
        if (!surface)
            return image;
        SDL_Surface *argb = SDL_ConvertSurface(surface, SDL_PIXELFORMAT_ARGB8888);
        SDL_DestroySurface(surface);
        image.w = argb->w;
        image.h = argb->h;
        for (int32_t y = 0; y < argb->h; y++)
            for (int32_t x = 0; x < argb->w; x++)
                image.pixels.push_back(
                    ((const uint32_t *)((const uint8_t *)argb->pixels + (size_t)y * argb->pitch))[x] & 0xFFFFFFu);
        SDL_DestroySurface(argb);
        return image;
    }
    // The strip at (8, 8) with its own size, blue everywhere else.
    void expect_strip_on_screen()
    {
        Image strip = take(snes_osd_image);
        ASSERT_GT(strip.w, 0);
        Image screen = read_back();
        ASSERT_EQ(screen.w, 320);
        int32_t wrong = 0;
        for (int32_t y = 0; y < screen.h; y++)
            for (int32_t x = 0; x < screen.w; x++) {
                bool in = x >= 8 && y >= 8 && x < 8 + strip.w && y < 8 + strip.h;
                uint32_t want = in ? strip.at(x - 8, y - 8) & 0xFFFFFFu : 0x0000FFu;
                if (screen.at(x, y) != want && wrong++ < 4)
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << screen.at(x, y) << " expected " << want;
            }
    }

    SDL_Window *window_ = nullptr;
    SDL_Renderer *renderer_ = nullptr;
};

TEST_F(OsdSdlTest, StripIsDrawnAtEightEightWithItsOwnSize)
{
    snes_osd_push("Slot 1 saved", 0);
    clear_to_blue();
    snes_osd_draw_sdl(renderer_);
    expect_strip_on_screen();

    // A strip of another size gets a texture of its size.
    snes_osd_set_fps_visible(1);
    clear_to_blue();
    snes_osd_draw_sdl(renderer_);
    expect_strip_on_screen();
    EXPECT_EQ(take(snes_osd_image).h, 42);
}

TEST_F(OsdSdlTest, WithNothingToShowItOnlyClearsTheFlag)
{
    snes_osd_push("Slot 1 saved", 100);
    clear_to_blue();
    snes_osd_draw_sdl(renderer_);
    s_ms += 100;
    EXPECT_EQ(snes_osd_needs_present(), 1);  // the toast went away
    clear_to_blue();
    snes_osd_draw_sdl(renderer_);
    EXPECT_EQ(snes_osd_needs_present(), 0);
    Image screen = read_back();
    ASSERT_FALSE(screen.pixels.empty());
    for (uint32_t pixel : screen.pixels)
        ASSERT_EQ(pixel, 0x0000FFu);
}

}  // namespace
