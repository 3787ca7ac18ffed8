// Emoji glyphs: the flag sheet on PNG files written here (cell size, refusal keeping the old sheet, empty
// cells, letter case, the filtered flag), the straight-colour conversion, and the system renderer on
// Debian's colour emoji font (size, colour, joined sequences as one glyph, flags without a sheet, the size
// limit) and without it (no back end, text left as it is, a frame that still draws).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_theme.h"
#include "launcher_ui/emoji_glyphs.h"
#include "launcher_ui/ui_emoji.h"
#include "launcher_ui/ui_theme.h"
#include "support/test_support.h"
#include "support/ui_fixture.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

const char kSmile[] = "\xF0\x9F\x98\x80";                                                   // U+1F600
const char kFamily[] = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // man, woman, girl
const char kFlagJP[] = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";

// A sheet of w x h pixels: every cell opaque, its colour from its row and column, except the cells listed
// as empty (fully transparent) and the cell (row 0, column 1) whose pixels are (r 127, a 128) stripes.
std::string write_sheet(const testsupport::TempDir &dir, const char *name, int w, int h,
                        std::vector<std::pair<int, int>> empty = {})
{
    std::vector<uint8_t> px((size_t)w * h * 4);
    int cw = w / 26 ? w / 26 : 1, ch = h / 26 ? h / 26 : 1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &px[((size_t)y * w + x) * 4];
            int row = y / ch, col = x / cw;
            p[0] = (uint8_t)(row * 9);
            p[1] = (uint8_t)(col * 9);
            p[2] = 200;
            p[3] = 255;
            for (auto [r, c] : empty)
                if (r == row && c == col)
                    p[3] = 0;
        }
    std::string path = (dir / name).string();
    EXPECT_TRUE(stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4));
    return path;
}

bool coloured(const TirvoEmojiBitmap &b)
{
    for (int i = 0; i < b.width * b.height; i++) {
        const uint8_t *p = &b.rgba[i * 4];
        if (p[3] > 0 && (p[0] != p[1] || p[1] != p[2]))
            return true;
    }
    return false;
}

class EmojiGlyphs : public testing::Test {
protected:
    void TearDown() override
    {
        tirvo_emoji_set_system_font(kEmojiSystemFontPath);
        g_emoji_sprites.clear();
        g_emoji_lookup.clear();
        g_emoji_px = 0;
        g_emoji_sprite_bytes = 0;
    }
    testsupport::TempDir dir_;
};

}  // namespace

TEST_F(EmojiGlyphs, FlagSheetCellsFlagsAndRefusals)
{
    ASSERT_EQ(tirvo_emoji_flags_load(write_sheet(dir_, "flags.png", 1300, 650, {{9, 15}}).c_str()), 1);
    EXPECT_EQ(tirvo_emoji_flags_available(), 1);

    TirvoEmojiBitmap b{};
    ASSERT_EQ(tirvo_emoji_flags_render('D', 'E', 18, &b), 1);
    EXPECT_EQ(b.width, 36);
    EXPECT_EQ(b.height, 18);
    EXPECT_EQ(b.rgba[0], 3 * 9);
    EXPECT_EQ(b.rgba[1], 4 * 9);
    EXPECT_EQ(b.rgba[3], 255);
    tirvo_emoji_free(&b);
    tirvo_emoji_free(&b);  // twice is harmless
    EXPECT_EQ(b.rgba, nullptr);
    EXPECT_EQ(b.width, 0);

    EXPECT_EQ(tirvo_emoji_flags_has('J', 'P'), 0) << "a transparent cell holds no flag";
    EXPECT_EQ(tirvo_emoji_flags_has('d', 'e'), 1) << "lower case";
    EXPECT_EQ(tirvo_emoji_flags_render('d', 'e', 18, &b), 1);
    tirvo_emoji_free(&b);
    EXPECT_EQ(tirvo_emoji_flags_has('1', 'E'), 0);
    EXPECT_EQ(tirvo_emoji_flags_render('D', '2', 18, &b), 0);
    EXPECT_EQ(tirvo_emoji_flags_render('D', 'E', 0, &b), 0);
    EXPECT_EQ(b.rgba, nullptr);

    // Refused sheets keep the one loaded before (whose J-P cell is empty).
    EXPECT_EQ(tirvo_emoji_flags_load(write_sheet(dir_, "wide.png", 1301, 650).c_str()), 0);
    EXPECT_EQ(tirvo_emoji_flags_load(write_sheet(dir_, "low.png", 26, 25).c_str()), 0);
    EXPECT_EQ(tirvo_emoji_flags_load((dir_ / "missing.png").string().c_str()), 0);
    testsupport::write_text(dir_ / "text.png", "not a picture");
    EXPECT_EQ(tirvo_emoji_flags_load((dir_ / "text.png").string().c_str()), 0);
    EXPECT_EQ(tirvo_emoji_flags_has('J', 'P'), 0);
    EXPECT_EQ(tirvo_emoji_flags_has('D', 'E'), 1);
    // A cell at 13 px of a 50 x 25 cell: 26 wide.
    ASSERT_EQ(tirvo_emoji_render(kFlagJP, 8, 13, &b), 1) << "J-P is empty: the font draws it";
    tirvo_emoji_free(&b);
    const char kFlagDE[] = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    ASSERT_EQ(tirvo_emoji_render(kFlagDE, 8, 13, &b), 1);
    EXPECT_EQ(b.width, 26) << "from the sheet";
    EXPECT_EQ(b.rgba[2], 200);
    tirvo_emoji_free(&b);
}

TEST_F(EmojiGlyphs, FlagCodesAreExactlyOnePair)
{
    char first = 0, second = 0;
    EXPECT_EQ(tirvo_emoji_flags_code(kFlagJP, 8, &first, &second), 1);
    EXPECT_EQ(first, 'J');
    EXPECT_EQ(second, 'P');
    std::string with_selector = std::string(kFlagJP) + "\xEF\xB8\x8F";
    EXPECT_EQ(tirvo_emoji_flags_code(with_selector.c_str(), with_selector.size(), &first, &second), 0);
    EXPECT_EQ(tirvo_emoji_flags_code(kSmile, 4, &first, &second), 0);
    EXPECT_EQ(tirvo_emoji_flags_code("\xF0\x9F\x87\xA5\xF0\x9F\x87\xB5", 8, &first, &second), 0) << "below A";
    EXPECT_EQ(tirvo_emoji_flags_code(kFlagJP, 8, nullptr, nullptr), 1);
}

TEST_F(EmojiGlyphs, PartialOpacityBecomesStraightColour)
{
    // B, G, R, A premultiplied.
    uint8_t px[] = {0, 0, 64, 128, /**/ 10, 20, 30, 255, /**/ 9, 9, 9, 0, /**/ 200, 0, 0, 100};
    emoji_bgra_premultiplied_to_rgba(px, 4);
    EXPECT_EQ(px[0], 127);
    EXPECT_EQ(px[3], 128);
    EXPECT_EQ(std::vector<uint8_t>(px + 4, px + 12), (std::vector<uint8_t>{30, 20, 10, 255, 9, 9, 9, 0}));
    EXPECT_EQ(px[14], 255) << "a colour above its opacity is held at 255";
}

TEST_F(EmojiGlyphs, TheColourFontDrawsSequences)
{
    ASSERT_TRUE(std::filesystem::exists(kEmojiSystemFontPath)) << "fonts-noto-color-emoji is not installed";
    tirvo_emoji_set_system_font(kEmojiSystemFontPath);
    EXPECT_EQ(tirvo_emoji_backend_available(), 1);
    EXPECT_STREQ(tirvo_emoji_backend_name(), "freetype-color");

    TirvoEmojiBitmap smile{};
    ASSERT_EQ(tirvo_emoji_render(kSmile, 4, 18, &smile), 1);
    EXPECT_GE(smile.height, 16);
    EXPECT_LE(smile.height, 20);
    EXPECT_GE(smile.width, 14);
    EXPECT_LE(smile.width, 20);
    EXPECT_TRUE(coloured(smile));

    TirvoEmojiBitmap family{}, man{};
    ASSERT_EQ(tirvo_emoji_render(kFamily, sizeof kFamily - 1, 18, &family), 1);
    ASSERT_EQ(tirvo_emoji_render("\xF0\x9F\x91\xA8", 4, 18, &man), 1);
    EXPECT_LT(family.width, 2 * man.width) << "the family is one glyph, not three side by side";
    EXPECT_EQ(family.height, man.height);

    // No sheet has this flag: the font draws it as its own flag glyph, one emoji wide. (Each test runs in
    // a process of its own, so no sheet is loaded; run together, the sheet of an earlier test is replaced by
    // one without flags.)
    if (tirvo_emoji_flags_available()) {
        std::vector<std::pair<int, int>> all;
        for (int r = 0; r < 26; r++)
            for (int c = 0; c < 26; c++)
                all.push_back({r, c});
        ASSERT_EQ(tirvo_emoji_flags_load(write_sheet(dir_, "none.png", 26, 26, all).c_str()), 1);
    }
    TirvoEmojiBitmap flag{};
    const char kFlagFR[] = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    ASSERT_EQ(tirvo_emoji_render(kFlagFR, 8, 18, &flag), 1);
    EXPECT_LT(flag.width, 2 * man.width);
    EXPECT_TRUE(coloured(flag));

    TirvoEmojiBitmap big{};
    EXPECT_EQ(tirvo_emoji_render(kSmile, 4, 1400, &big), 0) << "the line would pass 1024 px";
    EXPECT_EQ(big.rgba, nullptr);
    EXPECT_EQ(tirvo_emoji_render(kSmile, 4, 1000, &big), 1);
    EXPECT_LE(big.height, 1024);
    EXPECT_GT(big.height, 800);
    tirvo_emoji_free(&big);
    EXPECT_EQ(tirvo_emoji_render("abc", 3, 18, &big), 0) << "letters are not the font's";
    for (TirvoEmojiBitmap *b : {&smile, &family, &man, &flag, &big})
        tirvo_emoji_free(b);
}

TEST_F(EmojiGlyphs, WithoutTheFontTextStaysText)
{
    tirvo_emoji_set_system_font((dir_ / "no-such-font.ttf").string().c_str());
    EXPECT_STREQ(tirvo_emoji_backend_name(), "none");
    EXPECT_EQ(tirvo_emoji_backend_available(), 0);
    TirvoEmojiBitmap b{};
    EXPECT_EQ(tirvo_emoji_render(kSmile, 4, 18, &b), 0);

    testsupport::HeadlessUi ui;
    LauncherTheme theme = launcher_theme_of_palette(kLauncherPaletteSnes);
    testing::internal::CaptureStderr();
    apply_scale(theme, 1.0f, "", "", "", "");
    testing::internal::GetCapturedStderr();
    ui.frame([] {});
    std::string text = std::string("hi ") + kSmile + " " + kFamily;
    char shown[128];
    emoji_display(text.c_str(), shown, sizeof shown);
    EXPECT_EQ(std::string(shown), text);
    EXPECT_TRUE(g_emoji_atlas_dirty == false);
    ui.frame([&] { ImGui::TextUnformatted(shown); });
    ImDrawData *data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    EXPECT_GT(data->TotalVtxCount, 0);
}
