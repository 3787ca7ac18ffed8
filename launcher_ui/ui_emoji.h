// Launcher emoji: text from other players (names, lobby names, chat) is drawn with each emoji sequence
// replaced by one private-use code point, whose glyph in the main font is a colour sprite of the sequence.
// emoji_display makes that display form (registering and rendering a sprite on first sight of a
// sequence), emoji_restore turns display text back into the source UTF-8, and emoji_input_callback keeps
// an ImGui text field in display form while the player types. Sprites live for the process; the font
// build (apply_scale) places them in the atlas and renders them again when the font size changes.
// Threading: the launcher's main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "launcher_ui/emoji_glyphs.h"
#include "launcher_ui/emoji_scan.h"

struct ImGuiInputTextCallbackData;

// Sprite n draws at this code point plus n; at most kEmojiSpriteMax sprites (U+F0000..U+F03FF).
constexpr uint32_t kEmojiSpriteFirstCodepoint = 0xF0000;
constexpr size_t kEmojiSpriteMax = 1024;
// No new sprite is registered once more pixel bytes than this were rendered since the last size change.
constexpr uint64_t kEmojiSpriteBudget = 0x7FFFFF;

struct EmojiSprite {
    std::string sequence;         // the emoji's UTF-8 text (the lookup key)
    uint32_t codepoint = 0;       // kEmojiSpriteFirstCodepoint + its index
    int32_t width = 0;            // pixels of the last rendering; 0 until rendered
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // straight RGBA, width * height * 4 bytes while ready
    bool ready = false;
    int32_t rect_id = -1;         // the atlas rectangle of its glyph; -1 none
};

// Sequence bytes to sprite index; looked up by string_view so a lookup allocates nothing.
struct EmojiKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using EmojiLookup = std::unordered_map<std::string, size_t, EmojiKeyHash, std::equal_to<>>;

extern std::vector<EmojiSprite> g_emoji_sprites;  // indexes never change once given
extern EmojiLookup g_emoji_lookup;                // a sequence that failed to render keeps its entry
extern int32_t g_emoji_px;             // pixel size of the last sprite rendering; 0 before the first font build
extern uint64_t g_emoji_sprite_bytes;  // pixel bytes rendered since the last size change
extern bool g_emoji_atlas_dirty;       // a sprite was registered since the last font build

// Writes the display form of text into out (size bytes, at least 1), always terminated: every emoji
// sequence with a ready sprite becomes its code point, everything else is copied. Output that does not fit
// is cut at a whole character; a code point that does not fit ends it.
void emoji_display(const char *text, char *out, size_t size);
// Writes the source UTF-8 of display text into out (size bytes, normally 1024), always terminated: each
// sprite code point becomes its sequence. A piece that would not fit ends the output.
void emoji_restore(const char *text, char *out, size_t size);
// ImGui input-text callback for fields created with ImGuiInputTextFlags_CallbackEdit: keeps the field's
// buffer in display form with the cursor where it was in the text. Always returns 0.
int emoji_input_callback(ImGuiInputTextCallbackData *data);

// Test seam: the render and free functions the sprites are made with (null restores the renderer).
struct EmojiRenderFuncs {
    int (*render)(const char *text, size_t len, int px, TirvoEmojiBitmap *out);
    void (*release)(TirvoEmojiBitmap *bitmap);
};
void emoji_set_render_funcs(const EmojiRenderFuncs *funcs);
int emoji_render_sprite(const char *text, size_t len, int px, TirvoEmojiBitmap *out);
void emoji_release_sprite(TirvoEmojiBitmap *bitmap);
