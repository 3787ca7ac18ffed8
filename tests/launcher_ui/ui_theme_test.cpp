// The launcher's look in a headless ImGui context: asset paths, the font build (each font's ranges and
// merge order, the colour-emoji sprites as glyphs, rendered only when their size changes and within the
// byte budget), the style taken from the theme, the backdrop's scanlines, and the widgets (a disabled call
// to action never reports a press; texts with "#" shown whole; left elision of long texts).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_theme.h"
#include "launcher_ui/ui_emoji.h"
#include "launcher_ui/ui_images.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"
#include "support/ui_fixture.h"

using testsupport::HeadlessUi;

namespace {

// Directory that the build defines for the test fonts; build() joins each of the four font file
// names onto it.
const std::string kFonts = CORVANE_TEST_FONTS_DIR;

// A path counts as absolute when it starts with a slash, a double backslash, or a letter, a colon
// and a separator. "C:x.png" has no separator and "1:/x" has a digit, so both are joined to the
// base. Backslashes always become slashes. A base without a trailing slash gets one: "/opt/game" +
// "assets\img\pad.tga" gives "/opt/game/assets/img/pad.tga". An empty or null path yields the
// base, and an empty or null base yields the path.
TEST(Asset, AbsolutePathsStayAndRelativeOnesJoinTheBase)
{
    struct Case {
        const char *base;
        const char *path;
        const char *expected;
    } cases[] = {
        {"/opt/game/", "C:/x/y.png", "C:/x/y.png"},
        {"/opt/game/", "c:\\x\\y.png", "c:/x/y.png"},
        {"/opt/game/", "/abs/f.ttf", "/abs/f.ttf"},
        {"/opt/game/", "\\\\server\\share\\f", "//server/share/f"},
        {"/opt/game/", "C:x.png", "/opt/game/C:x.png"},
        {"/opt/game/", "1:/x", "/opt/game/1:/x"},
        {"/opt/game/", "assets/img/pad.tga", "/opt/game/assets/img/pad.tga"},
        {"/opt/game", "assets\\img\\pad.tga", "/opt/game/assets/img/pad.tga"},
        {"C:\\Games\\", "f.png", "C:/Games/f.png"},
        {"/opt/game/", "", "/opt/game/"},
        {"/opt/game/", nullptr, "/opt/game/"},
        {"", "f.png", "f.png"},
        {nullptr, "f.png", "f.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.base ? c.base : "(null)") + " + " + (c.path ? c.path : "(null)"));
        EXPECT_EQ(asset_join(c.base, c.path), c.expected);
    }
    // asset() joins onto SDL's base path, so an empty name returns that base itself.
    EXPECT_EQ(asset(""), SDL_GetBasePath());
    EXPECT_EQ(asset("a/b"), std::string(SDL_GetBasePath()) + "a/b");
}

// Byte 16 of a TGA header is the pixel depth. Only a readable 32-bit file skips the colour key. A
// 17-byte file with depth 32 still needs the key, as does a file that does not exist.
TEST(PadPicture, OnlyA32BitTgaSkipsTheColourKey)
{
    testsupport::TempDir dir;
    // Writes a zero-filled file of the given size and puts the depth in byte 16 only when the file
    // reaches past it.
    auto tga = [&](const char *name, int bits, size_t size) {
        std::vector<uint8_t> bytes(size, 0);
        if (size > 16)
            bytes[16] = (uint8_t)bits;
        testsupport::write_file(dir / name, bytes);
        return (dir / name).string();
    };
    EXPECT_FALSE(ui_pad_picture_needs_colorkey(tga("rgba.tga", 32, 64).c_str()));
    EXPECT_TRUE(ui_pad_picture_needs_colorkey(tga("rgb.tga", 24, 64).c_str()));
    EXPECT_TRUE(ui_pad_picture_needs_colorkey(tga("short.tga", 32, 17).c_str()));
    EXPECT_TRUE(ui_pad_picture_needs_colorkey((dir / "missing.tga").string().c_str()));
}

// The theme, sprite list and sprite pixel size are globals, so every test resets them here and in
// TearDown. Sprite rendering goes through the counting square renderer below.
class LauncherLook : public testing::Test {
protected:
    void SetUp() override
    {
        theme_ = launcher_theme_of_palette(kLauncherPaletteSnes);
        g_th = &theme_;
        g_emoji_sprites.clear();
        // With the pixel size at zero, the first build of each test sees a size change and renders
        // every sprite, which is why renders_ starts from a known count.
        g_emoji_px = 0;
        renders_ = 0;
        EmojiRenderFuncs funcs{render_square, release_square};
        emoji_set_render_funcs(&funcs);
    }
    void TearDown() override
    {
        // Removes the test renderer so that no later test calls into this fixture's static
        // functions.
        emoji_set_render_funcs(nullptr);
        g_emoji_sprites.clear();
        g_emoji_px = 0;
        g_th = nullptr;
    }
    // Builds the fonts with the main, Japanese, symbols and emoji-outline files in that order.
    // With fonts off, it passes empty and null paths to take the built-in fallback. Whatever the
    // build prints to stderr is captured and dropped.
    void build(float scale = 1.0f, bool fonts = true)
    {
        std::string f[4] = {kFonts + "/LatoLatin-Regular.ttf", kFonts + "/NotoSansJP-Subset.ttf",
                            kFonts + "/NotoSansSymbols2-Regular.ttf", kFonts + "/OpenMoji-black-glyf.ttf"};
        testing::internal::CaptureStderr();
        if (fonts)
            apply_scale(theme_, scale, f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str());
        else
            apply_scale(theme_, scale, "", nullptr, "", nullptr);
        testing::internal::GetCapturedStderr();
        // The atlas gets its texture in the first frame after a build.
        ui_.frame([] {});
    }
    // Each sprite takes the next codepoint after kEmojiSpriteFirstCodepoint in the order added, so
    // the second sprite is first+1, the glyph looked up in the sprite test.
    void add_sprite(const char *sequence)
    {
        EmojiSprite s;
        s.sequence = sequence;
        s.codepoint = kEmojiSpriteFirstCodepoint + (uint32_t)g_emoji_sprites.size();
        g_emoji_sprites.push_back(s);
    }
    // The glyph the main font has for c at the theme's size; null when it falls back.
    ImFontGlyph *glyph(ImWchar c)
    {
        // Only the first font is searched; the other sources are merged into it, so SourceIdx
        // tells which file supplied a glyph.
        ImFont *font = ImGui::GetIO().Fonts->Fonts[0];
        return font->GetFontBaked(theme_.font_size)->FindGlyphNoFallback(c);
    }

    // The test renderer: a square of `side` pixels (side 0: fails), every pixel (10, 20, 30, 255).
    static int side_;
    // Counts every call to the renderer, including those that fail.
    static int renders_;
    // Ignores the sequence and the requested size, so only side_ decides the result. The pixels
    // come from new[] and are freed by release_square.
    static int render_square(const char *, size_t, int, TirvoEmojiBitmap *out)
    {
        renders_++;
        if (side_ <= 0)
            return 0;
        out->width = out->height = side_;
        // Four bytes per pixel: side 12 gives 576 bytes, and side 1024 gives 4 MiB.
        out->rgba = new uint8_t[(size_t)side_ * side_ * 4];
        for (int i = 0; i < side_ * side_; i++) {
            out->rgba[i * 4] = 10;
            out->rgba[i * 4 + 1] = 20;
            out->rgba[i * 4 + 2] = 30;
            out->rgba[i * 4 + 3] = 255;
        }
        return 1;
    }
    static void release_square(TirvoEmojiBitmap *b)
    {
        // Frees the pixels and resets the bitmap to empty so that nothing points at the freed
        // buffer.
        delete[] b->rgba;
        *b = TirvoEmojiBitmap{};
    }

    // A left click at one point, with a frame after each step and one more for the answer to show.
    void click_at(ImVec2 at, const std::function<void()> &draw)
    {
        ui_.mouse_move(at);
        ui_.frame(draw);
        ui_.mouse_button(0, true);
        ui_.frame(draw);
        ui_.mouse_button(0, false);
        ui_.frame(draw);
        ui_.frame(draw);
    }

    HeadlessUi ui_;
    LauncherTheme theme_{};
};
// Static and shared by every test, so tests that change side_ set it back to 12 before they end.
int LauncherLook::side_ = 12;
int LauncherLook::renders_ = 0;

// A null result means no source's ranges cover the codepoint, so the text would use the fallback
// glyph; 0x0410 shows the main font's ranges are narrower than the file.
TEST_F(LauncherLook, EachFontServesOnlyItsRangesInMergeOrder)
{
    build();
    struct Case {
        ImWchar c;
        int source;  // -1: no glyph
    } cases[] = {
        {'A', 0},       {0x00E9, 0},     {0x2026, 0},  // Latin and the ellipsis from the main font
        {0x3042, 1},    {0x65E5, 1},                   // hiragana and a kanji from the Japanese font
        {0x2605, 2},    {0x2654, 2},                   // symbols
        {0x1F600, 3},                                   // an emoji outline
        {0x0410, -1},   {0x1F000, -1},                  // Cyrillic (Lato has it, but not in its ranges)
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.c);
        ImFontGlyph *g = glyph(c.c);
        if (c.source < 0) {
            EXPECT_EQ(g, nullptr);
        } else {
            ASSERT_NE(g, nullptr);
            EXPECT_EQ((int)g->SourceIdx, c.source);
        }
    }
}

TEST_F(LauncherLook, MissingFontsFallBackToTheBuiltInFont)
{
    build(1.0f, false);
    // Without the font files the atlas holds a single font, which still has Latin glyphs.
    ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
    ASSERT_NE(glyph('A'), nullptr);
    EXPECT_EQ(ImGui::GetIO().Fonts->Sources.Size, 2) << "the built-in font and the sprite glyphs";
}

// 0 and -2 are not above zero, and NaN fails every comparison, so all three fall back to 1; 2 is
// kept.
TEST_F(LauncherLook, ScaleIsOneUnlessAboveZero)
{
    for (float scale : {0.0f, -2.0f, NAN}) {
        build(scale);
        EXPECT_EQ(ui_fonts_scale(), 1.0f) << scale;
    }
    build(2.0f);
    EXPECT_EQ(ui_fonts_scale(), 2.0f);
}

TEST_F(LauncherLook, SpritesAreGlyphsRenderedOnlyWhenTheirSizeChanges)
{
    side_ = 12;
    add_sprite("a");
    add_sprite("b");
    build();
    EXPECT_EQ(renders_, 2);
    // The sprite size is the theme font size rounded to the nearest pixel; for example, 15.6
    // becomes (int)16.1 = 16.
    EXPECT_EQ(g_emoji_px, (int)(theme_.font_size + 0.5f));
    build();
    EXPECT_EQ(renders_, 2) << "same theme and scale: the sprites are not rendered again";
    build(2.0f);
    // The sprite size follows the theme font size only, so a display scale of 2 triggers no new
    // render.
    EXPECT_EQ(renders_, 2) << "a new display scale does not change the pixel size";

    ImFontGlyph *g = glyph(kEmojiSpriteFirstCodepoint + 1);
    ASSERT_NE(g, nullptr);
    // The advance is one pixel wider than the 12-pixel square.
    EXPECT_EQ(g->AdvanceX, 13.0f);
    EXPECT_EQ(g->Colored, 0u) << "sprites take the text colour";
    // The square is centred in the line: with a font size of 18, Y0 is 3 and Y1 is 15.
    EXPECT_FLOAT_EQ(g->Y0, (theme_.font_size - 12.0f) * 0.5f);
    EXPECT_FLOAT_EQ(g->Y1 - g->Y0, 12.0f);

    // A new font size changes the sprite size, so both sprites render again: 2 + 2 = 4.
    theme_.font_size += 4;
    build();
    EXPECT_EQ(renders_, 4);
}

TEST_F(LauncherLook, SpriteRenderingStopsAtTheByteBudget)
{
    side_ = 1024;  // 4 MiB each: the second brings the total to 8 MiB, one byte past the limit
    for (const char *s : {"a", "b", "c", "d"})
        add_sprite(s);
    build();
    // Rendering stops once the running total passes the budget. The sprite that crossed it stays
    // ready, and the last two are never attempted, so there are two calls, not four.
    EXPECT_EQ(renders_, 2);
    EXPECT_TRUE(g_emoji_sprites[0].ready && g_emoji_sprites[1].ready);
    EXPECT_FALSE(g_emoji_sprites[2].ready || g_emoji_sprites[3].ready);
    EXPECT_EQ(g_emoji_sprite_bytes, 2u * 1024 * 1024 * 4);

    // Side 0 makes every render fail; a size change makes all four sprites be tried again, so 2 +
    // 4 = 6 calls.
    side_ = 0;
    theme_.font_size += 1;
    build();
    EXPECT_EQ(renders_, 6) << "after a size change every sprite is tried again";
    EXPECT_FALSE(g_emoji_sprites[0].ready);
    EXPECT_EQ(glyph(kEmojiSpriteFirstCodepoint), nullptr) << "a sprite that failed has no glyph";
    // Restores the shared size that the other tests expect.
    side_ = 12;
}

// The metrics and colours are compared exactly, so the style must copy theme values without
// arithmetic; popup rounding keeps ImGui's default.
TEST_F(LauncherLook, TheStyleIsTheTheme)
{
    build();
    const ImGuiStyle &s = ImGui::GetStyle();
    EXPECT_EQ(s.WindowPadding.x, theme_.pad_large);
    EXPECT_EQ(s.WindowPadding.y, theme_.pad_large);
    EXPECT_EQ(s.WindowRounding, theme_.radius);
    EXPECT_EQ(s.ChildRounding, theme_.radius);
    EXPECT_EQ(s.ChildBorderSize, 1.0f);
    EXPECT_EQ(s.FrameBorderSize, 1.0f);
    EXPECT_EQ(s.FramePadding.x, theme_.pad);
    EXPECT_EQ(s.FramePadding.y, theme_.gap);
    EXPECT_EQ(s.ItemSpacing.x, theme_.pad);
    EXPECT_EQ(s.ItemSpacing.y, theme_.gap);
    EXPECT_EQ(s.FrameRounding, theme_.radius_small);
    EXPECT_EQ(s.GrabRounding, theme_.radius_small);
    EXPECT_EQ(s.PopupRounding, ImGuiStyle().PopupRounding);
    struct Case {
        ImGuiCol col;
        const float *rgba;
    } cases[] = {
        {ImGuiCol_Text, theme_.text}, {ImGuiCol_TextDisabled, theme_.text_dim}, {ImGuiCol_WindowBg, theme_.bg},
        {ImGuiCol_ChildBg, theme_.panel}, {ImGuiCol_PopupBg, theme_.panel}, {ImGuiCol_ScrollbarBg, theme_.panel},
        {ImGuiCol_Border, theme_.border}, {ImGuiCol_Separator, theme_.border},
        {ImGuiCol_ScrollbarGrab, theme_.border}, {ImGuiCol_FrameBg, theme_.control}, {ImGuiCol_Button, theme_.control},
        {ImGuiCol_FrameBgHovered, theme_.control_hover}, {ImGuiCol_FrameBgActive, theme_.control_hover},
        {ImGuiCol_ButtonHovered, theme_.control_hover}, {ImGuiCol_Header, theme_.control_hover},
        {ImGuiCol_HeaderHovered, theme_.control_hover}, {ImGuiCol_ScrollbarGrabHovered, theme_.control_hover},
        {ImGuiCol_CheckMark, theme_.accent}, {ImGuiCol_ButtonActive, theme_.accent},
        {ImGuiCol_HeaderActive, theme_.accent}, {ImGuiCol_TextLink, theme_.link}, {ImGuiCol_NavCursor, theme_.focus},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(ImGui::GetStyleColorName(c.col));
        const ImVec4 &v = s.Colors[c.col];
        EXPECT_EQ(v.x, c.rgba[0]);
        EXPECT_EQ(v.y, c.rgba[1]);
        EXPECT_EQ(v.z, c.rgba[2]);
        EXPECT_EQ(v.w, c.rgba[3]);
    }
}

// The backdrop adds one line every three pixels from its top, drawn on the foreground list.
// Heights 1 to 3 give one line, 4 gives two, and 100 gives 34 lines, at offsets 0, 3, up to 99.
// With the overlay off, no line is drawn.
TEST_F(LauncherLook, ScanlinesEveryThreePixels)
{
    build();
    // Vertices one line adds to the foreground list, measured on a one-pixel-high backdrop.
    auto vertices = [&](float height, int32_t overlay) {
        theme_.crt_overlay = overlay;
        int added = 0;
        // The vertex count is taken inside the frame, before the draw lists are cleared for the
        // next one.
        ui_.frame([&] {
            ImDrawList *fg = ImGui::GetForegroundDrawList();
            int before = fg->VtxBuffer.Size;
            draw_crt_background(ImVec2(10, 20), ImVec2(100, height));
            added = fg->VtxBuffer.Size - before;
        });
        return added;
    };
    int one = vertices(1.0f, 1);
    ASSERT_GT(one, 0);
    EXPECT_EQ(vertices(2.0f, 1), one);
    EXPECT_EQ(vertices(3.0f, 1), one);
    EXPECT_EQ(vertices(4.0f, 1), 2 * one);
    EXPECT_EQ(vertices(100.0f, 1), 34 * one);
    EXPECT_EQ(vertices(100.0f, 0), 0);
}

// The item spans from x 100 and down to y 146, that is 100 + 46. The click at (200, 120) lands
// inside it.
TEST_F(LauncherLook, ADisabledCallToActionNeverReportsAPress)
{
    build();
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        int presses = 0;
        auto draw = [&] {
            ImGui::SetCursorScreenPos(ImVec2(100, 100));
            presses += neon_cta("##play", "PLAY", ImVec2(210, 46), enabled, true) ? 1 : 0;
        };
        ui_.frame(draw);
        const testsupport::UiItem *item = ui_.item("##play");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->min.x, 100.0f);
        EXPECT_EQ(item->max.y, 146.0f);
        click_at(ImVec2(200, 120), draw);
        EXPECT_EQ(presses, enabled ? 1 : 0);
        // Moves the mouse off and runs one empty frame so that no hover or active state carries
        // into the next pass.
        ui_.mouse_move(ImVec2(-100, -100));
        ui_.frame([] {});
    }
}

// Whether the last frame drew a vertex of this colour's red, green and blue (any opacity) inside the
// rectangle.
bool drawn_in_hue(ImVec2 min, ImVec2 max, const float colour[4])
{
    // Alpha is masked off both sides, so any opacity matches. Vertices with zero alpha are
    // skipped, and only vertex positions are tested, not the area a shape covers.
    const ImU32 rgb = ImGui::ColorConvertFloat4ToU32(ui_color(colour)) & ~IM_COL32_A_MASK;
    for (const ImDrawList *list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawVert &v : list->VtxBuffer)
            if ((v.col & ~IM_COL32_A_MASK) == rgb && (v.col & IM_COL32_A_MASK) != 0 && v.pos.x >= min.x &&
                v.pos.x <= max.x && v.pos.y >= min.y && v.pos.y <= max.y)
                return true;
    return false;
}

// PLAY is its window's default focus, but its focus ring shows only once the keyboard navigates (and
// goes again after a click); disabled, it loses its accent fill, glow and label colour.
TEST_F(LauncherLook, TheCallToActionRingFollowsKeyboardNavigationAndDisabledLooksDisabled)
{
    build();
    // Keyboard navigation has to be on for the arrow key to move the nav cursor and show the ring;
    // it is switched off again at the end.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    bool enabled = true;
    auto draw = [&] {
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        neon_cta("##play", "PLAY", ImVec2(210, 46), enabled, true);
        ImGui::SetItemDefaultFocus();
    };
    // The ring lies 2 pixels outside the button; the glow reaches 12.
    const ImVec2 ring_min(96, 96), ring_max(314, 150);
    const ImVec2 inside_min(101, 101), inside_max(309, 145);
    // Several frames let the window settle with PLAY as its default focus before anything is
    // checked.
    for (int i = 0; i < 4; i++)
        ui_.frame(draw);
    EXPECT_FALSE(drawn_in_hue(ring_min, ring_max, theme_.focus)) << "a ring before any keyboard use";
    // A press and a release of the down arrow, then an extra frame, so that the ring drawn under
    // keyboard navigation appears in the last draw data.
    ui_.key(ImGuiKey_DownArrow, true);
    ui_.frame(draw);
    ui_.key(ImGuiKey_DownArrow, false);
    ui_.frame(draw);
    ui_.frame(draw);
    EXPECT_TRUE(drawn_in_hue(ring_min, ring_max, theme_.focus)) << "no ring under keyboard navigation";
    // A mouse click switches ImGui from keyboard to mouse navigation, which hides the ring again.
    click_at(ImVec2(200, 120), draw);
    EXPECT_FALSE(drawn_in_hue(ring_min, ring_max, theme_.focus)) << "the ring stayed after a click";
    EXPECT_TRUE(drawn_in_hue(inside_min, inside_max, theme_.accent));
    EXPECT_TRUE(drawn_in_hue(inside_min, inside_max, theme_.on_accent));

    // The mouse leaves the button so that hover colours do not mix into the disabled look.
    enabled = false;
    ui_.mouse_move(ImVec2(-100, -100));
    ui_.frame(draw);
    ui_.frame(draw);
    EXPECT_FALSE(drawn_in_hue(ring_min, ring_max, theme_.accent)) << "a disabled button glows in the accent";
    EXPECT_FALSE(drawn_in_hue(inside_min, inside_max, theme_.accent_deep));
    EXPECT_FALSE(drawn_in_hue(inside_min, inside_max, theme_.on_accent));
    EXPECT_TRUE(drawn_in_hue(inside_min, inside_max, theme_.text_dim)) << "its label is not dimmed";
    // Clears the flag set at the start of this test.
    ImGui::GetIO().ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
}

// Text that fits is returned whole. With a width of zero, only the ellipsis (U+2026 in UTF-8)
// remains.
TEST_F(LauncherLook, ElideLeftKeepsTheLongestTailThatFits)
{
    build();
    ui_.frame([] {
        char out[64];
        elide_left("short.sfc", 1000.0f, out, sizeof(out));
        EXPECT_STREQ(out, "short.sfc");
        elide_left("W", 0.0f, out, sizeof(out));
        EXPECT_STREQ(out, "\xE2\x80\xA6");

        const char *path = "/home/player/games/super/long/folder/Voltaris (USA).sfc";
        // The width is exactly that of the ellipsis plus "(USA).sfc", so adding the space before
        // "(" would no longer fit. The longest tail that fits is therefore "(USA).sfc".
        float max = ImGui::CalcTextSize("\xE2\x80\xA6" "(USA).sfc").x;
        elide_left(path, max, out, sizeof(out));
        EXPECT_STREQ(out, "\xE2\x80\xA6" "(USA).sfc");
        EXPECT_LE(ImGui::CalcTextSize(out).x, max);

        // With an 8-byte buffer, at most 7 bytes of text fit beside the terminator.
        elide_left(path, 10000.0f, out, 8);
        EXPECT_EQ(std::strlen(out), 7u) << "cut to the buffer";
    });
}

// ImGui hides a label from its first "##" on; the exact-text widgets show every text whole, keep the id
// they are given, size a button to the whole text and report a click.
TEST_F(LauncherLook, ExactTextWidgetsShowHashesWhole)
{
    build();
    for (const char *text : {"Plain", "#", "A##B", "C###D", "E#"}) {
        SCOPED_TRACE(text);
        std::string log;
        ImGuiID want = 0;
        float want_w = 0.0f;
        int presses = 0, choices = 0;
        auto draw = [&] {
            ImGui::LogToBuffer();
            ImGui::SetCursorScreenPos(ImVec2(100, 100));
            // text_button is given "key" as its id. The button must carry the id ImGui makes from
            // "###key", whatever hashes the text holds.
            want = ImGui::GetID("###key");
            // The width is computed with hash hiding off (the last argument), so it covers the
            // whole text plus the frame padding on both sides.
            want_w = ImGui::CalcTextSize(text, nullptr, false).x + 2.0f * ImGui::GetStyle().FramePadding.x;
            presses += text_button(text, "key") ? 1 : 0;
            ImGui::SetCursorScreenPos(ImVec2(100, 200));
            ImGui::PushID("entry");
            choices += text_selectable(text, false) ? 1 : 0;
            ImGui::PopID();
            ImGui::SetCursorScreenPos(ImVec2(100, 300));
            ImGui::SetNextItemWidth(200);
            text_combo("##combo", text, [] {});
            // The buffer is read before LogFinish ends the capture.
            log = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
        };
        ui_.frame(draw);
        const testsupport::UiItem *button = nullptr;
        for (const testsupport::UiItem &it : ui_.items())
            if (it.id == want)
                button = &it;
        ASSERT_NE(button, nullptr);
        EXPECT_NEAR(button->max.x - button->min.x, want_w, 0.01f);
        // Button, entry and preview each on a line of their own, each the whole text (logged with ImGui's
        // marks for a button and a combo).
        std::vector<std::string> lines;
        // Splits the log on newlines, strips the leading spaces and drops empty lines.
        size_t at = 0;
        while (at < log.size()) {
            size_t end = log.find('\n', at);
            std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
            line.erase(0, line.find_first_not_of(' '));
            if (!line.empty())
                lines.push_back(line);
            at = end == std::string::npos ? log.size() : end + 1;
        }
        const std::string whole = text;
        // ImGui logs a button as "[ text ]" and a combo preview as "{ text }". A plain entry is
        // logged as the bare text.
        EXPECT_EQ(lines, (std::vector<std::string>{"[ " + whole + " ]", whole, "{ " + whole + " }"})) << log;

        // Clicks the button, then the entry, once each with a press and a release; the combo is
        // never clicked.
        for (ImVec2 at_point : {ImVec2(110, 110), ImVec2(110, 205)}) {
            ui_.mouse_move(at_point);
            ui_.frame(draw);
            ui_.mouse_button(0, true);
            ui_.frame(draw);
            ui_.mouse_button(0, false);
            ui_.frame(draw);
        }
        EXPECT_EQ(presses, 1);
        EXPECT_EQ(choices, 1);
        ui_.mouse_move(ImVec2(-100, -100));
        ui_.frame([] {});
    }
}

TEST_F(LauncherLook, EyebrowAndStateMarkReserveTheirSpace)
{
    build();
    ui_.frame([&] {
        float h = ImGui::GetTextLineHeight();
        ImVec2 a = ImGui::GetCursorScreenPos();
        state_mark(true, theme_);
        ImVec2 b = ImGui::GetCursorScreenPos();
        // The state mark takes one text line plus the item spacing below it.
        EXPECT_EQ(b.y - a.y, h + ImGui::GetStyle().ItemSpacing.y);
        eyebrow_tracked("");
        EXPECT_EQ(ImGui::GetItemRectSize().x, 0.0f);
        EXPECT_EQ(ImGui::GetItemRectSize().y, h);
        eyebrow_tracked("AB");
        // The expected width adds a fixed 10 pixels, and 2.2 per character, to the glyph widths;
        // "AB" gets two of those 2.2 steps.
        float expected = 10.0f + ImGui::CalcTextSize("A").x + ImGui::CalcTextSize("B").x + 2 * 2.2f;
        EXPECT_NEAR(ImGui::GetItemRectSize().x, expected, 0.01f);
    });
}

}  // namespace

namespace {

// Counts calls to either hook; it is reset before each pass.
int s_hook_calls = 0;

// ImGui calls the item hooks only for a context that asks for them; the program's never does.
TEST(ItemHooks, IdleUnlessTheContextAsksForThem)
{
    // A context of its own, outside the fixture, so that its test-engine flag can be set directly.
    ImGuiContext *ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(200, 100);
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    ImGuiItemHooks hooks{[](ImGuiContext *, ImGuiID, ImVec2, ImVec2) { s_hook_calls++; },
                         [](ImGuiContext *, ImGuiID, const char *, int) { s_hook_calls++; }};
    imgui_item_hooks_install(&hooks);
    for (bool ask : {false, true}) {
        // ImGui calls the hooks only when this flag of the context is set: with false the count
        // must stay at zero, and with true it must rise.
        ctx->TestEngineHookItems = ask;
        s_hook_calls = 0;
        ImGui::NewFrame();
        ImGui::Begin("w");
        ImGui::Button("b");
        ImGui::End();
        ImGui::EndFrame();
        EXPECT_EQ(s_hook_calls > 0, ask);
    }
    // Removes the hooks and the context so that later tests run without them.
    imgui_item_hooks_install(nullptr);
    ImGui::DestroyContext(ctx);
}

}  // namespace
