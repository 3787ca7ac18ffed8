// Launcher emoji: the colour-emoji sprite list that text with emoji registers into (each sprite is drawn as
// one glyph at a private-use code point of the main font), the atlas state the font build shares with it,
// and the emoji renderer and flag sheet. The renderer here is the least stand-in: it renders nothing, names
// its backend "none" and has no flag sheet, so no sprite ever becomes ready.
// Threading: the launcher's main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Sprite n draws at this code point plus n.
constexpr uint32_t kEmojiSpriteFirstCodepoint = 0xF0000;

struct EmojiSprite {
    std::string sequence;         // the emoji's UTF-8 text
    uint32_t codepoint = 0;       // kEmojiSpriteFirstCodepoint + its index
    int32_t width = 0;            // pixels of the last rendering
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // straight RGBA, width * height * 4 bytes while ready
    bool ready = false;
    int32_t rect_id = -1;         // the atlas rectangle of its glyph; -1 none
};

extern std::vector<EmojiSprite> g_emoji_sprites;
extern int32_t g_emoji_px;             // pixel size of the last sprite rendering; 0 before the first
extern uint64_t g_emoji_sprite_bytes;  // pixel bytes rendered since the last size change
extern bool g_emoji_atlas_dirty;       // a sprite was registered since the last font build

// One rendered emoji: width x height straight RGBA pixels, owned by the renderer until tirvo_emoji_free.
struct TirvoEmojiBitmap {
    int32_t width;
    int32_t height;
    uint8_t *rgba;
};

// Renders the sequence at px pixels into *out; 1 on success, 0 when it cannot (out is then cleared).
int tirvo_emoji_render(const char *sequence, int px, TirvoEmojiBitmap *out);
// Releases a bitmap of tirvo_emoji_render (a cleared one is accepted).
void tirvo_emoji_free(TirvoEmojiBitmap *bitmap);
// The renderer's name for the start-up line.
const char *tirvo_emoji_backend_name();
// Nonzero when the bundled flag sheet is loaded.
int tirvo_emoji_flags_available();
// Loads the flag sheet picture; nonzero when loaded.
int tirvo_emoji_flags_load(const char *path);

// Test seam: the render and free functions the font build calls (null restores the renderer above).
struct EmojiRenderFuncs {
    int (*render)(const char *sequence, int px, TirvoEmojiBitmap *out);
    void (*release)(TirvoEmojiBitmap *bitmap);
};
void emoji_set_render_funcs(const EmojiRenderFuncs *funcs);
int emoji_render_sprite(const char *sequence, int px, TirvoEmojiBitmap *out);
void emoji_release_sprite(TirvoEmojiBitmap *bitmap);
