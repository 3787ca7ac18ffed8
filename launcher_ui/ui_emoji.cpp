// Launcher emoji: the sprite list and its lookup, the display and source forms of text, and the text
// field callback.
#include "launcher_ui/ui_emoji.h"

#include <cstring>

#include "imgui.h"

// Empty by default, so rendering and release fall through to tirvo_emoji_render and
// tirvo_emoji_free until a test installs its own pair.
std::vector<EmojiSprite> g_emoji_sprites;
EmojiLookup g_emoji_lookup;
int32_t g_emoji_px = 0;
uint64_t g_emoji_sprite_bytes = 0;
bool g_emoji_atlas_dirty = false;

static EmojiRenderFuncs s_render_funcs;

void emoji_set_render_funcs(const EmojiRenderFuncs *funcs)
{
    // A null pointer resets to an empty table, which sends both calls back to the tirvo renderer.
    s_render_funcs = funcs ? *funcs : EmojiRenderFuncs{};
}

int emoji_render_sprite(const char *text, size_t len, int px, TirvoEmojiBitmap *out)
{
    return s_render_funcs.render ? s_render_funcs.render(text, len, px, out) : tirvo_emoji_render(text, len, px, out);
}

void emoji_release_sprite(TirvoEmojiBitmap *bitmap)
{
    if (s_render_funcs.release)
        s_render_funcs.release(bitmap);
    else
        tirvo_emoji_free(bitmap);
}

// Renders a new sprite at the current size; on success it is ready and the atlas must be built again.
static void render_new_sprite(EmojiSprite &sprite)
{
    TirvoEmojiBitmap bitmap{};
    if (emoji_render_sprite(sprite.sequence.data(), sprite.sequence.size(), g_emoji_px, &bitmap) && bitmap.rgba &&
        bitmap.width > 0 && bitmap.height > 0) {
        // Four bytes per RGBA pixel: a 20 by 18 bitmap gives 1440 bytes, and the same count is
        // charged against kEmojiSpriteBudget.
        size_t bytes = (size_t)bitmap.width * bitmap.height * 4;
        sprite.width = bitmap.width;
        sprite.height = bitmap.height;
        sprite.pixels.assign(bitmap.rgba, bitmap.rgba + bytes);
        sprite.ready = true;
        g_emoji_atlas_dirty = true;
        g_emoji_sprite_bytes += bytes;
    }
    // Released whether or not rendering succeeded; the bitmap starts zeroed, so a failed render
    // still hands release the struct it started with.
    emoji_release_sprite(&bitmap);
}

// The code point that stands for the sequence, 0 when it stays text. Registers the sequence on first sight.
static uint32_t replacement_for(std::string_view sequence)
{
    // Before the first font build no size is known, so every sequence stays text and nothing is
    // registered.
    if (g_emoji_px <= 0)
        return 0;
    auto found = g_emoji_lookup.find(sequence);
    if (found != g_emoji_lookup.end()) {
        const EmojiSprite &sprite = g_emoji_sprites[found->second];
        // A sequence whose rendering failed keeps its entry and stays text from then on; it is not
        // rendered again here.
        return sprite.ready ? sprite.codepoint : 0;
    }
    // Past the count or byte limit a new sequence stays text and gets no entry, so it is looked at
    // again on each later call.
    if (g_emoji_sprites.size() >= kEmojiSpriteMax || g_emoji_sprite_bytes > kEmojiSpriteBudget)
        return 0;
    size_t index = g_emoji_sprites.size();
    EmojiSprite &sprite = g_emoji_sprites.emplace_back();
    sprite.sequence.assign(sequence);
    // The code point follows the index: index 3 gives U+F0003, which emoji_restore turns back into
    // index 3.
    sprite.codepoint = kEmojiSpriteFirstCodepoint + (uint32_t)index;
    render_new_sprite(sprite);
    g_emoji_lookup.emplace(sprite.sequence, index);
    return sprite.ready ? sprite.codepoint : 0;
}

static bool continuation(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

// Appends up to room bytes of src, cut back to a whole character. False when it had to cut.
static bool append_whole(char *out, size_t *w, size_t cap, const char *src, size_t n)
{
    size_t room = cap - *w;
    size_t k = n;
    if (k > room) {
        k = room;
        // src[k] is the first byte left out; stepping back while it is a continuation byte keeps a
        // character whole. With "a" then a 3-byte character and room 2, k goes from 2 to 1 and
        // only "a" is copied.
        while (k > 0 && continuation((uint8_t)src[k]))
            k--;
    }
    std::memcpy(out + *w, src, k);
    *w += k;
    return k == n;
}

static void encode_utf8_4(uint32_t c, char *b)
{
    // Four-byte form, which every code point of the sprite range U+F0000..U+F03FF needs.
    b[0] = (char)(0xF0 | (c >> 18));
    b[1] = (char)(0x80 | ((c >> 12) & 0x3F));
    b[2] = (char)(0x80 | ((c >> 6) & 0x3F));
    b[3] = (char)(0x80 | (c & 0x3F));
}

void emoji_display(const char *text, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = 0;
    if (!text || !*text)
        return;
    size_t len = std::strlen(text), cap = size - 1, w = 0, r = 0;
    // w + 1 < size keeps one byte for the terminator.
    while (r < len && w + 1 < size) {
        size_t start = 0, length = 0;
        // No further sequence from r: the rest is copied, cut to fit, and the output ends.
        if (!tirvo_emoji_scan(text, len, r, &start, &length)) {
            append_whole(out, &w, cap, text + r, len - r);
            break;
        }
        // The plain text before the sequence goes first; if it had to be cut, nothing after it is
        // written.
        if (!append_whole(out, &w, cap, text + r, start - r))
            break;
        uint32_t code = replacement_for(std::string_view(text + start, length));
        if (code) {
            // The code point needs four bytes plus the terminator; when they do not fit, the
            // output ends before it rather than falling back to the raw sequence.
            if (w + 4 >= size)
                break;
            encode_utf8_4(code, out + w);
            w += 4;
        } else if (!append_whole(out, &w, cap, text + start, length)) {
            break;
        }
        r = start + length;
    }
    out[w] = 0;
}

void emoji_restore(const char *text, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = 0;
    if (!text)
        return;
    size_t len = std::strlen(text), cap = size - 1, w = 0, r = 0;
    while (r < len && w < cap) {
        uint8_t lead = (uint8_t)text[r];
        // The length comes from the lead byte; a stray continuation byte or an invalid lead counts
        // as one byte and is copied as it is.
        size_t want = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
        // A character cut short by the end of the string is copied one byte at a time.
        if (want > len - r)
            want = 1;
        const char *piece = text + r;
        size_t piece_len = want;
        if (want == 4) {
            const uint8_t *p = (const uint8_t *)piece;
            uint32_t v = ((uint32_t)(p[0] & 0x07) << 18) | ((uint32_t)(p[1] & 0x3F) << 12) |
                         ((uint32_t)(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            // Only code points of registered sprites are replaced, ready or not; any other
            // four-byte character is copied unchanged.
            if (v >= kEmojiSpriteFirstCodepoint && v - kEmojiSpriteFirstCodepoint < g_emoji_sprites.size()) {
                const std::string &sequence = g_emoji_sprites[v - kEmojiSpriteFirstCodepoint].sequence;
                piece = sequence.data();
                piece_len = sequence.size();
            }
        }
        // The whole piece must fit or the output stops, so a sequence is never half written.
        if (piece_len > cap - w)
            break;
        std::memcpy(out + w, piece, piece_len);
        w += piece_len;
        // r moves by the display character's length, not by the length of the sequence written.
        r += want;
    }
    out[w] = 0;
}

int emoji_input_callback(ImGuiInputTextCallbackData *data)
{
    // Only edit events are handled; other callback kinds leave the buffer alone.
    if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit)
        return 0;
    constexpr size_t kText = 1024;
    char plain[kText], shown[kText];
    // Restoring, then redisplaying, turns raw sequences that were typed or pasted into code points
    // and leaves existing code points as they were.
    emoji_restore(data->Buf, plain, kText);
    emoji_display(plain, shown, kText);
    size_t shown_len = std::strlen(shown);
    // Text already in display form is left as it is, and so is a result too long for the field's
    // buffer.
    if (std::strcmp(shown, data->Buf) == 0 || shown_len >= (size_t)data->BufSize)
        return 0;

    int k = data->CursorPos;
    if (k < 0)
        k = 0;
    if (k > data->BufTextLen)
        k = data->BufTextLen;
    if (k > (int)kText - 1)
        k = (int)kText - 1;
    // The cursor is mapped by converting the text before it the same way. If that head holds "a"
    // and an 8-byte sequence, head_shown is "a" plus a 4-byte code point, and the cursor lands at
    // 5.
    char head[kText], head_plain[kText], head_shown[kText];
    std::memcpy(head, data->Buf, (size_t)k);
    head[k] = 0;
    emoji_restore(head, head_plain, kText);
    emoji_display(head_plain, head_shown, kText);
    int cursor = (int)std::strlen(head_shown);

    // The whole buffer is replaced, and any selection collapses onto the mapped cursor.
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = cursor;
    return 0;
}
