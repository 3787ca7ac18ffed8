// Emoji in launcher text, on a spy renderer: display and restore round trips, one sprite per sequence
// across texts, unknown code points, output cut to the buffer, the sprite count and byte limits, nothing
// before the first font build, and a text field of the headless fixture that turns a typed emoji into
// its private-use character.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher_ui/ui_emoji.h"
#include "support/ui_fixture.h"

namespace {

const std::string kSmile = "\xF0\x9F\x98\x80";
const std::string kThumbMedium = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up, medium skin tone
const std::string kThumbLight = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBB";
const std::string kHeartFire = "\xE2\x9D\xA4\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x94\xA5";

std::string cp(uint32_t c)
{
    return {(char)(0xF0 | (c >> 18)), (char)(0x80 | ((c >> 12) & 0x3F)), (char)(0x80 | ((c >> 6) & 0x3F)),
            (char)(0x80 | (c & 0x3F))};
}

class EmojiText : public testing::Test {
protected:
    void SetUp() override
    {
        reset();
        g_emoji_px = 18;
        EmojiRenderFuncs funcs{spy_render, spy_release};
        emoji_set_render_funcs(&funcs);
    }
    void TearDown() override
    {
        emoji_set_render_funcs(nullptr);
        reset();
    }
    static void reset()
    {
        g_emoji_sprites.clear();
        g_emoji_lookup.clear();
        g_emoji_px = 0;
        g_emoji_sprite_bytes = 0;
        g_emoji_atlas_dirty = false;
        rendered_.clear();
        fail_ = "";
    }
    static std::string display(const std::string &text, size_t size = 256)
    {
        std::vector<char> out(size, 'X');
        emoji_display(text.c_str(), out.data(), size);
        return out.data();
    }
    static std::string restore(const std::string &text)
    {
        char out[1024];
        emoji_restore(text.c_str(), out, sizeof out);
        return out;
    }

    // The spy: a 10 x 10 square of each sequence it is asked for, except the sequence in fail_.
    static int spy_render(const char *text, size_t len, int px, TirvoEmojiBitmap *out)
    {
        rendered_.emplace_back(text, len);
        *out = TirvoEmojiBitmap{};
        if (px != 18 || fail_ == std::string(text, len))
            return 0;
        out->width = out->height = 10;
        out->rgba = new uint8_t[400]();
        return 1;
    }
    static void spy_release(TirvoEmojiBitmap *b)
    {
        delete[] b->rgba;
        *b = TirvoEmojiBitmap{};
    }
    static std::vector<std::string> rendered_;
    static std::string fail_;
};
std::vector<std::string> EmojiText::rendered_;
std::string EmojiText::fail_;

}  // namespace

TEST_F(EmojiText, SequencesBecomeOneCodePointEachAndComeBack)
{
    EXPECT_EQ(display("plain text, no emoji"), "plain text, no emoji");
    EXPECT_TRUE(rendered_.empty());

    std::string text = "hi " + kSmile + " and " + kHeartFire + "!" + kThumbMedium;
    std::string shown = display(text);
    EXPECT_EQ(shown, "hi " + cp(0xF0000) + " and " + cp(0xF0001) + "!" + cp(0xF0002));
    EXPECT_EQ(restore(shown), text);
    EXPECT_TRUE(g_emoji_atlas_dirty);
    EXPECT_EQ(g_emoji_sprite_bytes, 3u * 400);
    ASSERT_EQ(g_emoji_sprites.size(), 3u);
    EXPECT_TRUE(g_emoji_sprites[1].ready);
    EXPECT_EQ(g_emoji_sprites[1].sequence, kHeartFire);
    EXPECT_EQ(g_emoji_sprites[1].rect_id, -1);

    // The same sequence elsewhere keeps its code point and is not rendered again; another skin tone is
    // another sprite.
    EXPECT_EQ(display(kHeartFire), cp(0xF0001));
    EXPECT_EQ(display(kThumbLight + kThumbMedium), cp(0xF0003) + cp(0xF0002));
    EXPECT_EQ(rendered_.size(), 4u);
}

TEST_F(EmojiText, RestoreLeavesOtherCharactersAlone)
{
    display(kSmile + kThumbLight);
    ASSERT_EQ(g_emoji_sprites.size(), 2u);
    std::string text = "a" + cp(0xF0002) + "b" + cp(0xF0001) + "\xC3\xA9" + cp(0xEFFFF);
    EXPECT_EQ(restore(text), "a" + cp(0xF0002) + "b" + kThumbLight + "\xC3\xA9" + cp(0xEFFFF));
    // A lead byte whose character runs past the end is copied as one byte.
    EXPECT_EQ(restore("x\xF3\xB0"), "x\xF3\xB0");
    // 1023 bytes at most; a sequence that does not fit whole ends the output.
    std::string long_text(1020, 'a');
    EXPECT_EQ(restore(long_text + cp(0xF0001)), long_text);
}

TEST_F(EmojiText, OutputIsCutAtWholeCharacters)
{
    display(kSmile);  // ready from now on
    EXPECT_EQ(display("a" + kSmile, 5), "a") << "the code point would reach the buffer's end";
    EXPECT_EQ(display("a" + kSmile, 6), "a" + cp(0xF0000));
    EXPECT_EQ(display("ab\xC3\xA9", 4), "ab") << "half a character is not written";
    EXPECT_EQ(display("ab\xC3\xA9" "cd", 4), "ab");
    fail_ = kHeartFire;
    EXPECT_EQ(display("a" + kHeartFire, 8), "a\xE2\x9D\xA4\xEF\xB8\x8F") << "a sequence left as text, cut whole";
    EXPECT_EQ(display("", 8), "");
}

TEST_F(EmojiText, SequencesStayTextWhenNoSpriteCanStandForThem)
{
    // A sequence that fails to render is copied every time and not tried again.
    fail_ = kSmile;
    EXPECT_EQ(display(kSmile), kSmile);
    EXPECT_EQ(display("x" + kSmile), "x" + kSmile);
    EXPECT_EQ(rendered_.size(), 1u);
    EXPECT_FALSE(g_emoji_atlas_dirty);

    // Before the first font build nothing is replaced or registered.
    reset();
    g_emoji_px = 0;
    EXPECT_EQ(display(kThumbLight), kThumbLight);
    EXPECT_TRUE(g_emoji_sprites.empty());
    EXPECT_TRUE(rendered_.empty());

    // Past the byte budget a new sequence passes through unregistered; a known one still shows.
    reset();
    g_emoji_px = 18;
    display(kSmile);
    g_emoji_sprite_bytes = 8 * 1024 * 1024;
    EXPECT_EQ(display(kSmile + kThumbLight), cp(0xF0000) + kThumbLight);
    EXPECT_EQ(g_emoji_sprites.size(), 1u);

    // The 1025th sequence passes through: 1024 single emoji fill the list.
    reset();
    g_emoji_px = 18;
    std::vector<uint32_t> singles;
    for (uint32_t c = 0x1F900; c <= 0x1F9FF; c++)
        singles.push_back(c);
    for (uint32_t c = 0x1F300; singles.size() < 1024; c++)
        singles.push_back(c);
    for (uint32_t c : singles)
        display(cp(c));
    ASSERT_EQ(g_emoji_sprites.size(), 1024u);
    EXPECT_EQ(display(cp(singles.back())), cp(0xF03FF));
    EXPECT_EQ(display(kThumbLight), kThumbLight);
    EXPECT_EQ(g_emoji_sprites.size(), 1024u);
    EXPECT_EQ(g_emoji_lookup.size(), 1024u);
}

TEST_F(EmojiText, TypedEmojiBecomesOnePrivateUseCharacter)
{
    testsupport::HeadlessUi ui;
    static char buffer[256];
    std::strcpy(buffer, "hi ");
    auto field = [] {
        ImGui::InputText("##chat_edit", buffer, sizeof buffer, ImGuiInputTextFlags_CallbackEdit,
                         emoji_input_callback);
    };
    ui.frame(field);
    const testsupport::UiItem *item = ui.item("##chat_edit");
    ASSERT_NE(item, nullptr);
    ImVec2 at((item->min.x + item->max.x) * 0.5f, (item->min.y + item->max.y) * 0.5f);
    ui.mouse_move(at);
    ui.mouse_button(0, true);
    ui.frame(field);
    ui.mouse_button(0, false);
    ui.frame(field);
    ui.key(ImGuiKey_End, true);
    ui.frame(field);
    ui.key(ImGuiKey_End, false);
    ui.frame(field);

    ImGui::GetIO().AddInputCharactersUTF8((kSmile + "x").c_str());
    ui.frame(field);
    ui.frame(field);
    std::string shown = buffer;
    EXPECT_EQ(shown, "hi " + cp(0xF0000) + "x");
    ImGuiInputTextState &state = ui.context()->InputTextState;
    EXPECT_EQ(state.GetCursorPos(), (int)shown.size());
    EXPECT_EQ(restore(buffer), "hi " + kSmile + "x");

    // Typed in the middle: the cursor stays right after the new character.
    ui.key(ImGuiKey_LeftArrow, true);
    ui.frame(field);
    ui.key(ImGuiKey_LeftArrow, false);
    ui.frame(field);
    ImGui::GetIO().AddInputCharactersUTF8(kThumbLight.c_str());
    ui.frame(field);
    ui.frame(field);
    EXPECT_EQ(std::string(buffer), "hi " + cp(0xF0000) + cp(0xF0001) + "x");
    EXPECT_EQ(state.GetCursorPos(), 3 + 8);
    EXPECT_EQ(restore(buffer), "hi " + kSmile + kThumbLight + "x");
}
