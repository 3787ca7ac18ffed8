// Software renderer of the runtime settings overlay: draws the open overlay and its toast into a 32-bit
// frame buffer with a built-in 5x7 font and a small palette per console, scaled by whole multiples of the
// console's 224-line picture. Keeps no state; lets one frame of the status time pass per call.
// Threading: the thread that owns the overlay.
#include "overlays/tirvo_runtime_ui.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Colours as 0xRRGGBB, drawn opaque unless an alpha is given.
struct Palette {
    // Roles as used below: line draws the separators, selection the highlighted row, accent the
    // title, values, outlines and status, panel the panel fill, muted the unselected rows and
    // hints, text the selected labels and the toast body.
    uint32_t line, selection, accent, panel, muted, text;
};

const Palette kPaletteDefault = {0x2B3550, 0x242F46, 0x9A5CFF, 0x131A28, 0x8690A8, 0xEBEDF6};
const Palette kPalettePs = {0x283147, 0x202C45, 0x2D7CFF, 0x121725, 0x7D89A2, 0xE8EBF5};
const Palette kPaletteGba = {0x342F52, 0x292545, 0x766CF0, 0x17152A, 0x8582A4, 0xEBEAF4};
const Palette kPaletteGbc = {0x3B2943, 0x2D1F34, 0x9A5CFF, 0x1A121D, 0x97899E, 0xEEEAF0};
const Palette kPaletteGb = {0x2D381F, 0x232C18, 0x9A5CFF, 0x141A0F, 0x8A9279, 0xE9ECDF};
const Palette kPaletteGe = {0x25344B, 0x1F2C43, 0x16A1E6, 0x111725, 0x7E8AA3, 0xE9ECF5};
const Palette kPaletteNds = {0x343B44, 0x212A30, 0x5392EC, 0x13151A, 0x8E97A2, 0xEBEFF4};
const Palette kPaletteN64 = {0x34363B, 0x2C2E34, 0x3473DF, 0x181A1D, 0x898E97, 0xECEDF0};
const Palette kPaletteNes = {0x33373C, 0x2C2F36, 0xE43127, 0x181B1E, 0x898E95, 0xEBEBED};

// Only `code` is lowercased, so every prefix must be lowercase. It fails when `code` ends before
// the prefix does. For example "GBA" matches "gba", and "g" does not match "gb".
bool starts_with_nocase(const char *code, const char *prefix)
{
    for (; *prefix; code++, prefix++)
        if (!*code || std::tolower(uint8_t(*code)) != *prefix)
            return false;
    return true;
}

// Longer prefixes first: "gba" and "gbc" before any other "gb".
const Palette &palette_for(const char *code)
{
    // Checked in order and the first match wins. Any code starting with "ps" (such as "psx") takes
    // kPalettePs. A null code, or one matching no row, falls back to kPaletteDefault.
    static const struct {
        const char *prefix;
        const Palette *palette;
    } kByCode[] = {
        {"ps", &kPalettePs},   {"gba", &kPaletteGba}, {"gbc", &kPaletteGbc}, {"gb", &kPaletteGb},
        {"ge", &kPaletteGe},   {"nds", &kPaletteNds}, {"n64", &kPaletteN64}, {"nes", &kPaletteNes},
    };
    if (code)
        for (const auto &row : kByCode)
            if (starts_with_nocase(code, row.prefix))
                return *row.palette;
    return kPaletteDefault;
}

// 5x7 glyphs for the codes 32 to 95: row r (top first) in bits 5r..5r+4, bit 4 of a row the leftmost column.
constexpr uint64_t kFont5x7[64] = {
    0x000000000, 0x100421084, 0x100420A2E, 0x015F52BEA, 0x100420A2E, 0x460821051, 0x100420A2E, 0x000000884,  // 32
    0x088842082, 0x208210888, 0x100420A2E, 0x0084F9080, 0x10C600000, 0x0000F8000, 0x18C000000, 0x410820841,  // 40
    0x3A39ACE2E, 0x388421184, 0x7D041062E, 0x78217043E, 0x085F928C2, 0x7821F421F, 0x3A31F420E, 0x21082083F,  // 48
    0x3A317462E, 0x38217C62E, 0x008401080, 0x100420A2E, 0x088882082, 0x001F07C00, 0x208208888, 0x10041062E,  // 56
    0x100420A2E, 0x4631FC62E, 0x7A31F463E, 0x3A308422E, 0x7A318C63E, 0x7E10F421F, 0x4210F421F, 0x3E31BC22E,  // 64
    0x4631FC631, 0x38842108E, 0x325210847, 0x4654C5251, 0x7E1084210, 0x4631AD771, 0x46319D731, 0x3A318C62E,  // 72
    0x4210F463E, 0x36558C62E, 0x4654F463E, 0x78217420F, 0x10842109F, 0x3A318C631, 0x11518C631, 0x2AB5AC631,  // 80
    0x462A22A31, 0x108422A31, 0x7E082083F, 0x39084210E, 0x100420A2E, 0x38421084E, 0x100420A2E, 0x7C0000000,  // 88
};
constexpr uint64_t kFallbackGlyph = 0x100420A2E;  // '?'

// The font covers only codes 32 to 95, so lowercase is folded onto the uppercase glyphs. Control
// codes and the codes 96 to 127 other than a to z get the fallback glyph. draw_text skips bytes of
// 128 and above before calling this.
uint64_t glyph_of(uint8_t c)
{
    if (c >= 'a' && c <= 'z')
        c = uint8_t(c - 'a' + 'A');
    if (c >= 32 && c <= 95)
        return kFont5x7[c - 32];
    return kFallbackGlyph;
}

struct Target {
    uint32_t *pixels;
    int32_t width, height, pitch;
    uint32_t *row(int32_t y) const
    {
        // Pitch is in bytes, so the offset is taken on a byte pointer. size_t keeps y * pitch from
        // overflowing int32.
        return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + size_t(y) * size_t(pitch));
    }
};

// Per-channel weighted average with truncating division. The result's alpha byte is always forced
// to opaque. Example: alpha 128, colour channel 255, old 0 gives 128 * 255 / 255 = 128.
uint32_t mix(uint32_t old, uint32_t colour, uint32_t alpha)
{
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t o = (old >> shift) & 0xFF;
        uint32_t c = (colour >> shift) & 0xFF;
        out |= ((alpha * c + (255 - alpha) * o) / 255) << shift;
    }
    return out;
}

// Clipped fill; alpha below 255 mixes with what is there.
void fill_rect(const Target &t, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t alpha = 255)
{
    int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    // The right and bottom edges are computed in 64 bits so that x + w cannot overflow. A zero or
    // negative size leaves x1 <= x0, and nothing is drawn.
    int32_t x1 = std::min<int64_t>(int64_t(x) + w, t.width), y1 = std::min<int64_t>(int64_t(y) + h, t.height);
    alpha = std::clamp(alpha, 0, 255);
    for (int32_t yy = y0; yy < y1; yy++) {
        uint32_t *row = t.row(yy);
        for (int32_t xx = x0; xx < x1; xx++)
            row[xx] = alpha >= 255 ? (0xFF000000u | colour) : mix(row[xx], colour, uint32_t(alpha));
    }
}

// Outline of the given thickness, drawn inside the rectangle.
void outline_rect(const Target &t, int32_t x, int32_t y, int32_t w, int32_t h, int32_t thickness, uint32_t colour)
{
    if (w < 1 || h < 1 || thickness < 1)
        return;
    // Capping at w and h keeps each strip inside the rectangle. On thin rectangles the strips
    // simply overlap.
    thickness = std::min({thickness, w, h});
    fill_rect(t, x, y, w, thickness, colour);
    fill_rect(t, x, y + h - thickness, w, thickness, colour);
    fill_rect(t, x, y, thickness, h, colour);
    fill_rect(t, x + w - thickness, y, thickness, h, colour);
}

// Characters the font advances over (bytes of 128 and above are skipped).
int32_t text_length(std::string_view text)
{
    // Counts exactly the bytes draw_text advances over, so every width derived as 6 * s *
    // text_length matches what is drawn.
    return int32_t(std::count_if(text.begin(), text.end(), [](char c) { return uint8_t(c) < 128; }));
}

// Draws text at scale s; stops before a glyph whose cell would pass `limit`.
void draw_text(const Target &t, int32_t x, int32_t y, std::string_view text, uint32_t colour, int32_t s,
               int32_t limit)
{
    for (char ch : text) {
        uint8_t c = uint8_t(ch);
        if (c >= 128)
            continue;
        // A glyph is 5 * s wide and the pen advances 6 * s. Example: with s = 2, x = 100 and limit
        // 109, 100 + 10 > 109, so drawing stops before this character.
        if (x + 5 * s > limit)
            return;
        uint64_t glyph = glyph_of(c);
        for (int32_t r = 0; r < 7; r++)
            for (int32_t col = 0; col < 5; col++)
                if ((glyph >> (5 * r + 4 - col)) & 1)
                    fill_rect(t, x + col * s, y + r * s, s, s, colour);
        x += 6 * s;
    }
}

// Actions show ">" without asking for a value, and a failed get shows "?". A choice with labels
// finds its index by a linear search of choice_values, or else as v - min (min 1, v 3 gives index
// 2). An index out of range, or a null label, shows "?". Choices without labels and numbers print
// the decimal value.
std::string value_text(const TirvoRuntimeUi *ui, const TirvoRuntimeUiItem &item)
{
    if (item.type == kTirvoRuntimeUiAction)
        return ">";
    int32_t v = 0;
    if (!tirvo_runtime_ui_current_value(ui, &item, &v))
        return "?";
    if (item.type == kTirvoRuntimeUiSwitch)
        return v ? "On" : "Off";
    if (item.type == kTirvoRuntimeUiChoice && item.choices) {
        int64_t n = item.choice_count ? int64_t(item.choice_count) : int64_t(item.max) - item.min + 1;
        int64_t index = -1;
        if (item.choice_values) {
            for (int64_t k = 0; k < n; k++)
                if (item.choice_values[k] == v) {
                    index = k;
                    break;
                }
        } else {
            index = int64_t(v) - item.min;
        }
        if (index < 0 || index >= n || !item.choices[index])
            return "?";
        return item.choices[index];
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", v);
    return buffer;
}

// s is the integer scale, px and pw are the panel's left edge and width, and right is the limit
// text may not pass (px + pw - 8 * s).
struct Frame {
    Target t;
    const Palette *pal;
    int32_t s, pw, px, right;
};

constexpr const char *kDefaultHint = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";

// Header, separator; returns how far the list moves down (0 or 10s) when the right text needs its own line.
int32_t draw_header(const Frame &f, TirvoRuntimeUi *ui)
{
    const int32_t s = f.s;
    const char *title = ui->desc.title ? ui->desc.title : "Settings";
    std::string right = ui->desc.subtitle ? ui->desc.subtitle : "";
    // Inside a section with an open folder, the breadcrumb page title replaces the subtitle on the
    // right.
    if (ui->in_section && ui->depth > 0) {
        char page[256];
        tirvo_runtime_ui_page_title(ui, page, sizeof page);
        right = page;
    }
    draw_text(f.t, f.px + 8 * s, 14 * s, title, f.pal->accent, s, f.right);
    int32_t title_w = 6 * s * text_length(title), right_w = 6 * s * text_length(right);
    // When title, right text and a 4 * s gap exceed the inner width pw - 16 * s, the right text
    // drops 10 * s. The separator and the list move down by the same amount.
    int32_t moved = title_w + right_w + 4 * s > f.pw - 16 * s ? 10 * s : 0;
    if (!right.empty()) {
        // The right text is right-aligned to f.right but never starts left of the title margin.
        int32_t x = std::max(f.right - right_w, f.px + 8 * s);
        draw_text(f.t, x, 14 * s + moved, right, f.pal->muted, s, f.right);
    }
    fill_rect(f.t, f.px + 8 * s, 30 * s + moved, f.pw - 16 * s, s, f.pal->line);
    return moved;
}

void draw_folder_row(const Frame &f, int32_t y, std::string_view name, bool selected)
{
    const int32_t s = f.s;
    // The name stops 12 * s before the right edge, leaving room for the ">" marker drawn at right
    // - 5 * s.
    draw_text(f.t, f.px + 8 * s, y, name, selected ? f.pal->text : f.pal->muted, s, f.right - 12 * s);
    draw_text(f.t, f.right - 5 * s, y, ">", selected ? f.pal->accent : f.pal->muted, s, f.right);
}

void draw_item_row(const Frame &f, TirvoRuntimeUi *ui, int32_t y, const TirvoRuntimeUiItem &item, bool selected)
{
    const int32_t s = f.s;
    bool lit = selected && tirvo_runtime_ui_item_enabled(ui, &item);
    std::string value = value_text(ui, item);
    // The value is right-aligned. The label is cut 8 * s before the value's start, so a long label
    // never covers the value.
    int32_t vx = f.right - 6 * s * text_length(value);
    draw_text(f.t, vx, y, value, lit ? f.pal->accent : f.pal->muted, s, f.right);
    draw_text(f.t, f.px + 8 * s, y, item.label ? item.label : "", lit ? f.pal->text : f.pal->muted, s, vx - 8 * s);
}

void draw_list(const Frame &f, TirvoRuntimeUi *ui, int32_t y0)
{
    const int32_t s = f.s;
    const int32_t row_h = 15 * s;
    // Rows that fit between y0 and the 34 * s footer area, at least one.
    int32_t visible = std::max(1, (f.t.height - 34 * s - y0) / row_h);
    int32_t count = ui->in_section ? tirvo_runtime_ui_page_entry_count(ui) : int32_t(ui->sections.size());
    int32_t k = ui->in_section ? ui->entry : ui->section;
    // Scrolls only as far as needed to keep the focused row on the last visible line. Example:
    // with visible 5 and k 7, first is 3, so rows 3 to 7 show.
    int32_t first = k < visible ? 0 : k - visible + 1;
    for (int32_t i = first; i < count && i < first + visible; i++) {
        int32_t y = y0 + (i - first) * row_h;
        bool selected = i == k;
        if (selected)
            fill_rect(f.t, f.px + 4 * s, y - 3 * s, f.pw - 8 * s, row_h, f.pal->selection);
        if (!ui->in_section) {
            draw_folder_row(f, y, ui->sections[size_t(i)], selected);
            continue;
        }
        char name[256];
        const TirvoRuntimeUiItem *item = tirvo_runtime_ui_page_entry(ui, i, name, sizeof name);
        if (item)
            draw_item_row(f, ui, y, *item, selected);
        else
            draw_folder_row(f, y, name, selected);
    }
}

void draw_footer(const Frame &f, TirvoRuntimeUi *ui)
{
    const int32_t s = f.s, h = f.t.height;
    fill_rect(f.t, f.px + 8 * s, h - 38 * s, f.pw - 16 * s, s, f.pal->line);
    std::string hint = kDefaultHint;
    // The bound check keeps the lookup within the page. The small name buffer is enough because
    // only the item-or-folder distinction is used here.
    if (ui->in_section && ui->entry < tirvo_runtime_ui_page_entry_count(ui)) {
        char name[8];
        const TirvoRuntimeUiItem *item = tirvo_runtime_ui_page_entry(ui, ui->entry, name, sizeof name);
        if (item && item->help && item->help[0])
            hint = item->help;
        else if (!item)
            hint = "ENTER OPEN  ESC BACK";
    }
    draw_text(f.t, f.px + 8 * s, h - 31 * s, hint, f.pal->muted, s, f.right);
    if (ui->status_frames > 0) {
        draw_text(f.t, f.right - 6 * s * text_length(ui->status), h - 18 * s, ui->status, f.pal->accent, s,
                  f.right);
        // The status counts down only here, which runs only while the overlay is open. So status
        // time passes one frame per render call of an open overlay.
        ui->status_frames--;
    }
}

// The title (when set) and the body's lines, at most 8 in all; an empty last body piece is dropped.
std::vector<std::string_view> toast_lines(const TirvoRuntimeUi *ui, bool *has_title)
{
    std::vector<std::string_view> lines;
    *has_title = ui->toast_title[0] != '\0';
    if (*has_title)
        lines.push_back(ui->toast_title);
    std::string_view body = ui->toast_body;
    // The title counts toward the limit of 8 lines. A body ending in '\n' leaves an empty
    // remainder, which ends the loop without pushing an empty line.
    while (!body.empty() && lines.size() < 8) {
        size_t nl = body.find('\n');
        // With no newline, substr(0, npos) takes the rest of the body.
        lines.push_back(body.substr(0, nl));
        if (nl == std::string_view::npos)
            break;
        body.remove_prefix(nl + 1);
    }
    return lines;
}

void draw_toast(const Frame &f, const TirvoRuntimeUi *ui)
{
    if (!tirvo_runtime_ui_toast_visible(ui))
        return;
    const int32_t s = f.s;
    bool has_title = false;
    std::vector<std::string_view> lines = toast_lines(ui, &has_title);
    if (lines.empty())
        return;
    int32_t widest = 0;
    for (std::string_view line : lines)
        widest = std::max(widest, text_length(line));
    // The toast is as wide as its widest line plus 4 * s padding per side, capped at the frame
    // width minus 2 * s, and centred horizontally.
    int32_t w = std::min(6 * s * widest + 8 * s, f.t.width - 2 * s);
    int32_t x = (f.t.width - w) / 2;
    int32_t h = 9 * s * int32_t(lines.size()) + 6 * s;
    fill_rect(f.t, x, 4 * s, w, h, f.pal->panel, int32_t(230.0f * ui->opacity));
    // Half-scale border, but at least 1 pixel when s is 1.
    outline_rect(f.t, x, 4 * s, w, h, s == 1 ? 1 : s / 2, f.pal->accent);
    for (size_t i = 0; i < lines.size(); i++) {
        uint32_t colour = i == 0 && has_title ? f.pal->accent : f.pal->text;
        int32_t y = i == 0 ? 8 * s : 17 * s + 9 * s * int32_t(i - 1);
        draw_text(f.t, x + 4 * s, y, lines[i], colour, s, x + w - 4 * s);
    }
}

void draw_overlay(const Frame &f, TirvoRuntimeUi *ui)
{
    const int32_t s = f.s;
    // Backdrop alpha grows with ui->dim and is capped at 255. A dim of 0 leaves the game picture's
    // colours unchanged.
    int32_t dim_alpha = std::min(255, int32_t(130.0f * ui->dim / 0.5882353f));
    fill_rect(f.t, 0, 0, f.t.width, f.t.height, 0x000000, dim_alpha);
    // The panel leaves 6 * s above and below, and its alpha scales with ui->opacity.
    fill_rect(f.t, f.px, 6 * s, f.pw, f.t.height - 12 * s, f.pal->panel, int32_t(238.0f * ui->opacity));
    outline_rect(f.t, f.px, 6 * s, f.pw, f.t.height - 12 * s, s, f.pal->accent);
    int32_t moved = draw_header(f, ui);
    draw_list(f, ui, 38 * s + moved);
    draw_footer(f, ui);
}

}  // namespace

void tirvo_runtime_ui_render_argb8888(TirvoRuntimeUi *ui, uint32_t *pixels, int32_t width, int32_t height,
                                      int32_t pitch)
{
    // Pitch is compared in 64 bits so that width * 4 cannot overflow.
    if (!ui || !pixels || width < 1 || height < 1 || int64_t(pitch) < int64_t(width) * 4)
        return;
    Frame f{};
    f.t = {pixels, width, height, pitch};
    f.pal = &palette_for(ui->desc.system);
    // Whole-number scale from the 224-line picture, for example 2 for a height of 480, and at
    // least 1.
    f.s = std::max(1, height / 224);
    // Up to 244 * s wide, keeping a 6 * s margin on each side of the frame.
    f.pw = std::min(244 * f.s, width - 12 * f.s);
    f.px = (width - f.pw) / 2;
    f.right = f.px + f.pw - 8 * f.s;
    if (ui->open)
        draw_overlay(f, ui);
    // The toast is drawn whether or not the overlay is open, and after it, so it stays on top.
    draw_toast(f, ui);
}
