// Platform colour glyphs: draws a short run of text (one emoji sequence) with a colour emoji font, as the
// font itself defines it. HarfBuzz shapes the run, so a joined sequence, a flag pair, a keycap or a base
// with its skin tone becomes the one glyph the font has for it; FreeType loads each glyph in colour from
// the font's bitmap strike (or renders a scalable colour font at a fixed size). The run is drawn at the
// strike's size onto a canvas as wide as the run's advance and as high as the font's line; the caller
// brings it to the size it wants.
// Threading: one thread at a time (the launcher's main thread); the loaded font is process-wide.
#pragma once

#include <cstddef>
#include <cstdint>

// A run drawn at the font's own size, and the size it takes at the em size asked for.
struct PlatformGlyphCanvas {
    int32_t width;       // canvas pixels
    int32_t height;
    uint8_t *bgra;       // premultiplied B, G, R, A; width * height * 4 bytes; freed by platform_color_glyphs_free
    int32_t fit_width;   // the run's advance at the asked em size, rounded up to a whole pixel
    int32_t fit_height;  // the font's line height at the asked em size, rounded up
};

// Loads the font file (replacing one loaded before). 1 when it opened and holds colour glyphs, else 0 and
// no font is loaded. A null or empty path only unloads.
int platform_color_glyphs_load(const char *path);
// 1 while a font is loaded.
int platform_color_glyphs_loaded();
// Measures the run of len UTF-8 bytes at em_px pixels per em, and draws it when the measured size lies in
// 1..max_side in both directions. 1 with *out filled; 0 when no font is loaded, the run is empty, measures
// outside that range, draws nothing at all, or memory runs out (*out is then cleared).
int platform_color_glyphs_draw(const char *text, size_t len, float em_px, int32_t max_side, PlatformGlyphCanvas *out);
// Frees the canvas pixels and clears it; a null or cleared canvas is accepted.
void platform_color_glyphs_free(PlatformGlyphCanvas *canvas);
