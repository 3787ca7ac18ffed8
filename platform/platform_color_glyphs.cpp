// Platform colour glyphs: HarfBuzz shaping and FreeType colour glyph loading over one colour emoji font.
// HarfBuzz measures in font units (its own OpenType functions, scale = units per em), FreeType draws each
// glyph at the font's bitmap strike; the canvas is laid out in strike pixels from the shaped positions.
// Threading: one thread at a time; the font record is process-wide.
#include "platform/platform_color_glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// A scalable colour font (COLR layers) is drawn at this many pixels per em; bitmap fonts at their strike.
constexpr int kScalableDrawPx = 128;
// A canvas never grows past these, whatever the asked size (a tiny em size makes the strike canvas large).
constexpr int32_t kMaxCanvasSide = 16384;
constexpr size_t kMaxCanvasBytes = (size_t)64 << 20;

struct ColorFont {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_blob_t *blob = nullptr;
    hb_face_t *hb_face = nullptr;
    hb_font_t *hb_font = nullptr;
    double units_per_em = 0;
    double strike_ppem = 0;  // pixels per em of the glyph bitmaps FreeType gives
    double ascender = 0;     // font units, above the baseline
    double descender = 0;    // font units, below the baseline (negative)
};

ColorFont s_font;

void unload()
{
    if (s_font.hb_font)
        hb_font_destroy(s_font.hb_font);
    if (s_font.hb_face)
        hb_face_destroy(s_font.hb_face);
    if (s_font.blob)
        hb_blob_destroy(s_font.blob);
    if (s_font.face)
        FT_Done_Face(s_font.face);
    FT_Library library = s_font.library;
    s_font = ColorFont{};
    s_font.library = library;
}

// Picks the largest bitmap strike, or a fixed draw size for a scalable font; false when neither works.
bool choose_draw_size(FT_Face face, double *ppem)
{
    if (FT_HAS_FIXED_SIZES(face) && face->num_fixed_sizes > 0) {
        int best = 0;
        for (int i = 1; i < face->num_fixed_sizes; i++)
            if (face->available_sizes[i].y_ppem > face->available_sizes[best].y_ppem)
                best = i;
        if (FT_Select_Size(face, best) != 0)
            return false;
        *ppem = face->available_sizes[best].y_ppem / 64.0;
        return *ppem > 0;
    }
    if (!FT_IS_SCALABLE(face) || FT_Set_Pixel_Sizes(face, 0, kScalableDrawPx) != 0)
        return false;
    *ppem = kScalableDrawPx;
    return true;
}

bool open_font(const char *path)
{
    if (!s_font.library && FT_Init_FreeType(&s_font.library) != 0)
        return false;
    if (FT_New_Face(s_font.library, path, 0, &s_font.face) != 0) {
        s_font.face = nullptr;
        return false;
    }
    if (!FT_HAS_COLOR(s_font.face) || !choose_draw_size(s_font.face, &s_font.strike_ppem))
        return false;
    s_font.blob = hb_blob_create_from_file_or_fail(path);
    if (!s_font.blob)
        return false;
    s_font.hb_face = hb_face_create(s_font.blob, 0);
    s_font.hb_font = hb_font_create(s_font.hb_face);
    unsigned upem = hb_face_get_upem(s_font.hb_face);
    if (upem == 0)
        return false;
    hb_font_set_scale(s_font.hb_font, (int)upem, (int)upem);
    s_font.units_per_em = upem;
    hb_font_extents_t extents{};
    hb_font_get_h_extents(s_font.hb_font, &extents);
    s_font.ascender = extents.ascender;
    s_font.descender = extents.descender;
    return s_font.ascender - s_font.descender > 0;
}

// Rounds up to a whole pixel, forgiving the last bits of a sum that should have been whole.
int32_t ceil_px(double v)
{
    return (int32_t)std::ceil(v - 1e-6);
}

// Premultiplied "over": the glyph's pixels over what the canvas holds.
void blend_over(uint8_t *dst, uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
    unsigned keep = 255u - a;
    dst[0] = (uint8_t)(b + (dst[0] * keep + 127) / 255);
    dst[1] = (uint8_t)(g + (dst[1] * keep + 127) / 255);
    dst[2] = (uint8_t)(r + (dst[2] * keep + 127) / 255);
    dst[3] = (uint8_t)(a + (dst[3] * keep + 127) / 255);
}

// Draws the loaded glyph bitmap with its top-left corner at (x0, y0) of the canvas, clipped.
void draw_bitmap(const FT_Bitmap &bm, int x0, int y0, PlatformGlyphCanvas *c)
{
    for (unsigned row = 0; row < bm.rows; row++) {
        int y = y0 + (int)row;
        if (y < 0 || y >= c->height)
            continue;
        const uint8_t *src = bm.buffer + (ptrdiff_t)row * bm.pitch;
        for (unsigned col = 0; col < bm.width; col++) {
            int x = x0 + (int)col;
            if (x < 0 || x >= c->width)
                continue;
            uint8_t *dst = &c->bgra[((size_t)y * c->width + x) * 4];
            if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
                const uint8_t *p = &src[col * 4];
                blend_over(dst, p[0], p[1], p[2], p[3]);
            } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                uint8_t a = src[col];  // an outline glyph of the colour font: drawn white
                blend_over(dst, a, a, a, a);
            }
        }
    }
}

bool any_opaque(const PlatformGlyphCanvas &c)
{
    size_t n = (size_t)c.width * c.height;
    for (size_t i = 0; i < n; i++)
        if (c.bgra[i * 4 + 3] != 0)
            return true;
    return false;
}

}  // namespace

int platform_color_glyphs_load(const char *path)
{
    unload();
    if (!path || !*path)
        return 0;
    if (!open_font(path)) {
        unload();
        return 0;
    }
    return 1;
}

int platform_color_glyphs_loaded()
{
    return s_font.hb_font ? 1 : 0;
}

int platform_color_glyphs_draw(const char *text, size_t len, float em_px, int32_t max_side, PlatformGlyphCanvas *out)
{
    if (!out)
        return 0;
    *out = PlatformGlyphCanvas{};
    if (!s_font.hb_font || !text || len == 0 || len > 4096 || !(em_px > 0.0f))
        return 0;

    hb_buffer_t *buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text, (int)len, 0, (int)len);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(s_font.hb_font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t *infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buffer, &count);

    // A glyph the font does not have (id 0) would draw as its missing-glyph box: the run is not the font's.
    double advance = 0;
    bool covered = count > 0;
    for (unsigned i = 0; i < count; i++) {
        advance += pos[i].x_advance;
        if (infos[i].codepoint == 0)
            covered = false;
    }
    double to_fit = em_px / s_font.units_per_em;
    double line = s_font.ascender - s_font.descender;
    out->fit_width = ceil_px(advance * to_fit);
    out->fit_height = ceil_px(line * to_fit);
    bool fits = covered && out->fit_width >= 1 && out->fit_height >= 1 && out->fit_width <= max_side &&
                out->fit_height <= max_side;

    double to_strike = s_font.strike_ppem / s_font.units_per_em;
    int32_t w = fits ? ceil_px(advance * to_strike) : 0;
    int32_t h = fits ? ceil_px(line * to_strike) : 0;
    if (!fits || w < 1 || h < 1 || w > kMaxCanvasSide || h > kMaxCanvasSide ||
        (size_t)w * h * 4 > kMaxCanvasBytes) {
        hb_buffer_destroy(buffer);
        *out = PlatformGlyphCanvas{};
        return 0;
    }
    out->width = w;
    out->height = h;
    out->bgra = (uint8_t *)std::calloc((size_t)w * h, 4);
    if (!out->bgra) {
        hb_buffer_destroy(buffer);
        *out = PlatformGlyphCanvas{};
        return 0;
    }

    double baseline = s_font.ascender * to_strike;
    double pen = 0;
    for (unsigned i = 0; i < count; i++) {
        FT_Face face = s_font.face;
        if (FT_Load_Glyph(face, infos[i].codepoint, FT_LOAD_COLOR) == 0 &&
            (face->glyph->format == FT_GLYPH_FORMAT_BITMAP ||
             FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0)) {
            int x0 = (int)std::lround((pen + pos[i].x_offset) * to_strike) + face->glyph->bitmap_left;
            int y0 = (int)std::lround(baseline - pos[i].y_offset * to_strike) - face->glyph->bitmap_top;
            draw_bitmap(face->glyph->bitmap, x0, y0, out);
        }
        pen += pos[i].x_advance;
    }
    hb_buffer_destroy(buffer);
    if (!any_opaque(*out)) {
        platform_color_glyphs_free(out);
        return 0;
    }
    return 1;
}

void platform_color_glyphs_free(PlatformGlyphCanvas *canvas)
{
    if (!canvas)
        return;
    std::free(canvas->bgra);
    *canvas = PlatformGlyphCanvas{};
}
