// Emoji glyphs: each emoji sequence becomes a small straight-RGBA bitmap for the font atlas. Country
// flags come from the flag sheet (a picture of 26 x 26 cells, row = first letter, column = second) when
// it has the flag; everything else from the system's colour emoji font through the platform's colour
// glyph service (Debian's Noto Color Emoji). Whether that font works is probed once per process.
// Threading: the launcher's main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// One rendered emoji: width x height pixels, rows top to bottom, R, G, B, A straight (not premultiplied);
// allocated by the renderer, released by tirvo_emoji_free.
struct TirvoEmojiBitmap {
    int32_t width;
    int32_t height;
    uint8_t *rgba;
};

// The system renderer's name ("freetype-color") when it works, else "none"; probes on first use.
const char *tirvo_emoji_backend_name();
// 1 when the system renderer works, else 0; probes on first use.
int tirvo_emoji_backend_available();
// Renders one sequence of len UTF-8 bytes at px pixels high into *out: the flag sheet for a flag it has,
// else the system renderer. 1 on success; 0 on failure, with *out cleared (when out is not null).
int tirvo_emoji_render(const char *text, size_t len, int px, TirvoEmojiBitmap *out);
// Frees the pixels and clears the bitmap; null, or a bitmap freed already, is accepted.
void tirvo_emoji_free(TirvoEmojiBitmap *bitmap);
// The system renderer alone (no flag sheet, no probe); same contract as tirvo_emoji_render. The font is
// drawn at px / 1.33 pixels per em, so its line is about px high; a bitmap past 1024 pixels either way fails.
int tirvo_emoji_render_system(const char *text, size_t len, int px, TirvoEmojiBitmap *out);

// Loads the flag sheet (PNG); 1 when loaded. A picture that cannot be decoded, or whose sides are not
// multiples of 26 (at least 26), is refused and the sheet loaded before stays.
int tirvo_emoji_flags_load(const char *path);
// 1 while a flag sheet is loaded.
int tirvo_emoji_flags_available();
// 1 when text is exactly one regional-indicator pair; the letters go upper-case into the non-null outs.
int tirvo_emoji_flags_code(const char *text, size_t len, char *first, char *second);
// 1 when a sheet is loaded and the cell of the two ASCII letters (either case) holds a flag.
int tirvo_emoji_flags_has(char first, char second);
// The flag of the two letters at px pixels high, as wide as the cell's aspect asks. 1 on success; 0 for a
// non-letter, no sheet, an empty cell, px <= 0, a width that rounds to 0 or no memory (*out cleared).
int tirvo_emoji_flags_render(char first, char second, int px, TirvoEmojiBitmap *out);

// Premultiplied B, G, R, A pixels to straight R, G, B, A in place: a colour over a partial opacity becomes
// value * 255 / A (integer, at most 255); opacities 0 and 255 only swap blue and red.
void emoji_bgra_premultiplied_to_rgba(uint8_t *pixels, size_t count);

// The system renderer's font file: Debian's fonts-noto-color-emoji.
constexpr const char *kEmojiSystemFontPath = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
// Test seam: the font file the system renderer uses from now on (null: none), with the probe forgotten.
void tirvo_emoji_set_system_font(const char *path);
