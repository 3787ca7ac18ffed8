// Emoji glyphs: the flag sheet, the system renderer over the platform's colour glyph service, the one-time
// probe, and the opacity-weighted box filter both use to reach their size.
#include "launcher_ui/emoji_glyphs.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform_color_glyphs.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb/stb_image.h>

namespace {

// The flag sheet is a 26 x 26 grid: the row is the first letter and the column the second.
constexpr int kSheetCells = 26;
// Passed to the platform as the largest side it may draw.
constexpr int32_t kMaxBitmapSide = 1024;
// The font's size in pixels per em for a wanted line height: the line of the emoji font is about 1.33 em.
constexpr float kLineToEm = 1.33f;
// The system renderer counts as working only if it renders this codepoint at 16 px once.
constexpr uint32_t kProbeCodepoint = 0x1F600;
constexpr int kProbePx = 16;

// pixels is owned here, comes from stbi_load and is freed only when a later valid sheet replaces
// it.
struct FlagSheet {
    uint8_t *pixels = nullptr;  // RGBA, width x height
    int width = 0;
    int cell_w = 0, cell_h = 0;
    uint8_t present[kSheetCells * kSheetCells] = {};  // row-major, first letter by second
};

struct SystemRenderer {
    // tried makes the font load happen at most once, until tirvo_emoji_set_system_font resets it.
    std::string font_path = kEmojiSystemFontPath;  // empty: no font
    bool tried = false;
    bool ready = false;
};

struct Probe {
    bool probed = false;
    bool working = false;
};

FlagSheet s_sheet;
SystemRenderer s_system;
Probe s_probe;

// Letters in either case map to 0..25; anything else gives -1.
int letter_index(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    return -1;
}

// w * h * 4 is computed in size_t. On failure rgba is null and width and height keep their cleared
// values.
bool allocate(TirvoEmojiBitmap *out, int32_t w, int32_t h)
{
    out->rgba = (uint8_t *)std::malloc((size_t)w * h * 4);
    if (!out->rgba)
        return false;
    out->width = w;
    out->height = h;
    return true;
}

// Scales sw x sh straight-RGBA pixels (row stride in pixels) to dw x dh: each output pixel averages its
// box of source pixels weighted by their opacity, so the colour of transparent pixels does not bleed in.
void box_filter(const uint8_t *src, int sw, int sh, size_t stride, int dw, int dh, uint8_t *dst)
{
    // Output pixel i covers source rows from floor(i * sy) up to floor((i + 1) * sy), at least one
    // row and clipped to sh; columns work the same way. Example: 64 to 16 gives sx = 4, so output
    // column 1 reads columns 4..7. Upscaling reads one source pixel each.
    double sx = (double)sw / dw, sy = (double)sh / dh;
    for (int i = 0; i < dh; i++) {
        int y0 = (int)(i * sy);
        int y1 = (int)((i + 1) * sy);
        if (y1 < y0 + 1)
            y1 = y0 + 1;
        if (y1 > sh)
            y1 = sh;
        for (int j = 0; j < dw; j++) {
            int x0 = (int)(j * sx);
            int x1 = (int)((j + 1) * sx);
            if (x1 < x0 + 1)
                x1 = x0 + 1;
            if (x1 > sw)
                x1 = sw;
            double r = 0, g = 0, b = 0, wsum = 0;
            int count = 0;
            for (int y = y0; y < y1; y++)
                for (int x = x0; x < x1; x++) {
                    const uint8_t *p = &src[((size_t)y * stride + x) * 4];
                    double w = p[3] / 255.0;
                    r += w * p[0];
                    g += w * p[1];
                    b += w * p[2];
                    wsum += w;
                    count++;
                }
            uint8_t *o = &dst[((size_t)i * dw + j) * 4];
            // A fully transparent box gives a zero pixel, which also avoids dividing by wsum = 0.
            if (count == 0 || !(wsum > 0)) {
                o[0] = o[1] = o[2] = o[3] = 0;
                continue;
            }
            o[0] = (uint8_t)(int)(r / wsum + 0.5);
            o[1] = (uint8_t)(int)(g / wsum + 0.5);
            o[2] = (uint8_t)(int)(b / wsum + 0.5);
            // The alpha is the mean opacity of the box, while the colour is the opacity-weighted
            // mean.
            o[3] = (uint8_t)(int)(wsum / count * 255.0 + 0.5);
        }
    }
}

}  // namespace

// Converts in place: un-premultiplies each colour channel as c * 255 / a, clamped to 255, then
// swaps the first and third bytes. Example: a = 128, c = 64 gives 127. Alpha 0 is skipped to avoid
// dividing by zero, and 255 needs no change.
void emoji_bgra_premultiplied_to_rgba(uint8_t *p, size_t pixels)
{
    for (size_t i = 0; i < pixels; i++, p += 4) {
        unsigned a = p[3];
        if (a != 0 && a != 255)
            for (int k = 0; k < 3; k++) {
                unsigned v = p[k] * 255u / a;
                p[k] = (uint8_t)(v > 255 ? 255 : v);
            }
        uint8_t blue = p[0];
        p[0] = p[2];
        p[2] = blue;
    }
}

namespace {

bool system_ready()
{
    if (!s_system.tried) {
        s_system.tried = true;
        // A single failed load leaves ready false until the font is reset.
        s_system.ready = platform_color_glyphs_load(s_system.font_path.c_str()) == 1;
    }
    return s_system.ready;
}

void run_probe()
{
    if (s_probe.probed)
        return;
    // Set before rendering, so a failing probe is not retried on every call.
    s_probe.probed = true;
    // Builds the codepoint's four-byte UTF-8 form, which is valid for codepoints of 0x10000 and
    // above.
    char text[4] = {(char)(0xF0 | (kProbeCodepoint >> 18)), (char)(0x80 | ((kProbeCodepoint >> 12) & 0x3F)),
                    (char)(0x80 | ((kProbeCodepoint >> 6) & 0x3F)), (char)(0x80 | (kProbeCodepoint & 0x3F))};
    TirvoEmojiBitmap bitmap{};
    s_probe.working = tirvo_emoji_render_system(text, sizeof text, kProbePx, &bitmap) == 1;
    tirvo_emoji_free(&bitmap);
}

}  // namespace

const char *tirvo_emoji_backend_name()
{
    // Calling either query triggers the probe and, through it, the font load.
    run_probe();
    return s_probe.working ? "freetype-color" : "none";
}

int tirvo_emoji_backend_available()
{
    run_probe();
    return s_probe.working ? 1 : 0;
}

int tirvo_emoji_render(const char *text, size_t len, int px, TirvoEmojiBitmap *out)
{
    if (!out)
        return 0;
    *out = TirvoEmojiBitmap{};
    if (!text || len == 0 || px <= 0)
        return 0;
    char first, second;
    // Only pairs present in the sheet take the sheet path. Every other text, flags included, falls
    // through to the system renderer when the probe succeeded.
    if (tirvo_emoji_flags_code(text, len, &first, &second) && tirvo_emoji_flags_has(first, second))
        return tirvo_emoji_flags_render(first, second, px, out);
    run_probe();
    if (!s_probe.working)
        return 0;
    return tirvo_emoji_render_system(text, len, px, out);
}

void tirvo_emoji_free(TirvoEmojiBitmap *bitmap)
{
    if (!bitmap)
        return;
    std::free(bitmap->rgba);
    *bitmap = TirvoEmojiBitmap{};
}

int tirvo_emoji_render_system(const char *text, size_t len, int px, TirvoEmojiBitmap *out)
{
    if (!out)
        return 0;
    *out = TirvoEmojiBitmap{};
    if (!text || len == 0 || px <= 0 || !system_ready())
        return 0;
    PlatformGlyphCanvas canvas{};
    // The font size is given in pixels per em: px 32 becomes about 24.06.
    if (!platform_color_glyphs_draw(text, len, (float)px / kLineToEm, kMaxBitmapSide, &canvas))
        return 0;
    emoji_bgra_premultiplied_to_rgba(canvas.bgra, (size_t)canvas.width * canvas.height);
    // The bitmap takes the platform's fitted size, and the converted canvas is box-filtered down
    // or up into it. The canvas is freed whether allocation succeeds or not.
    bool ok = allocate(out, canvas.fit_width, canvas.fit_height);
    if (ok)
        box_filter(canvas.bgra, canvas.width, canvas.height, (size_t)canvas.width, out->width, out->height,
                   out->rgba);
    platform_color_glyphs_free(&canvas);
    return ok ? 1 : 0;
}

int tirvo_emoji_flags_load(const char *path)
{
    if (!path || !*path)
        return 0;
    int w = 0, h = 0, comp = 0;
    // Forces four channels, so every pixel is RGBA whatever the file holds.
    uint8_t *pixels = stbi_load(path, &w, &h, &comp, 4);
    if (!pixels)
        return 0;
    // Both sides must be nonzero multiples of 26. Example: 1664 x 1248 gives 64 x 48 cells.
    if (w < kSheetCells || h < kSheetCells || w % kSheetCells != 0 || h % kSheetCells != 0) {
        stbi_image_free(pixels);
        return 0;
    }
    // The previous sheet is freed only after the new one passes the checks, so a rejected file
    // keeps the old sheet.
    stbi_image_free(s_sheet.pixels);
    s_sheet.pixels = pixels;
    s_sheet.width = w;
    s_sheet.cell_w = w / kSheetCells;
    s_sheet.cell_h = h / kSheetCells;
    for (int row = 0; row < kSheetCells; row++)
        for (int col = 0; col < kSheetCells; col++) {
            bool any = false;
            // A cell counts as present if any of its pixels has nonzero alpha.
            for (int y = 0; y < s_sheet.cell_h && !any; y++) {
                const uint8_t *p = &pixels[(((size_t)row * s_sheet.cell_h + y) * w + (size_t)col * s_sheet.cell_w) * 4];
                for (int x = 0; x < s_sheet.cell_w && !any; x++)
                    any = p[x * 4 + 3] != 0;
            }
            s_sheet.present[row * kSheetCells + col] = any ? 1 : 0;
        }
    return 1;
}

int tirvo_emoji_flags_available()
{
    return s_sheet.pixels ? 1 : 0;
}

int tirvo_emoji_flags_code(const char *text, size_t len, char *first, char *second)
{
    // Exactly two four-byte sequences, each F0 9F 87 followed by a byte in A6..BF. Subtracting
    // 0x65 from that last byte maps A6..BF onto 'A'..'Z'. Both outputs are optional.
    if (!text || len != 8)
        return 0;
    const uint8_t *t = (const uint8_t *)text;
    for (int half = 0; half < 2; half++) {
        const uint8_t *q = t + half * 4;
        if (q[0] != 0xF0 || q[1] != 0x9F || q[2] != 0x87 || q[3] < 0xA6 || q[3] > 0xBF)
            return 0;
    }
    if (first)
        *first = (char)(t[3] - 0x65);
    if (second)
        *second = (char)(t[7] - 0x65);
    return 1;
}

int tirvo_emoji_flags_has(char first, char second)
{
    int row = letter_index(first), col = letter_index(second);
    // Without a sheet every pair is absent.
    if (!s_sheet.pixels || row < 0 || col < 0)
        return 0;
    return s_sheet.present[row * kSheetCells + col];
}

int tirvo_emoji_flags_render(char first, char second, int px, TirvoEmojiBitmap *out)
{
    if (!out)
        return 0;
    *out = TirvoEmojiBitmap{};
    if (px <= 0 || !tirvo_emoji_flags_has(first, second))
        return 0;
    int row = letter_index(first), col = letter_index(second);
    int cw = s_sheet.cell_w, ch = s_sheet.cell_h;
    // The height is px and the width keeps the cell's aspect ratio, rounded. Example: a 64 x 48
    // cell at px 24 gives 32.5, so 32.
    double width = (double)cw * px / ch + 0.5;
    if (width >= (double)(1 << 30))  // no memory would hold it
        return 0;
    int n = (int)width;
    if (n <= 0 || !allocate(out, n, px))
        return 0;
    // The cell starts row * ch lines down and col * cw pixels across; the sheet's full width is
    // the row stride.
    const uint8_t *cell = &s_sheet.pixels[(((size_t)row * ch) * s_sheet.width + (size_t)col * cw) * 4];
    box_filter(cell, cw, ch, (size_t)s_sheet.width, n, px, out->rgba);
    return 1;
}

void tirvo_emoji_set_system_font(const char *path)
{
    // Resets the tried, ready and probe flags, so the new path is loaded and probed again on next
    // use. A null path becomes an empty one.
    s_system = SystemRenderer{};
    s_system.font_path = path ? path : "";
    s_probe = Probe{};
    platform_color_glyphs_load(nullptr);
}
