// Launcher theme: the nine console palettes and the metrics every palette shares.
// Stateless; any thread.
#include "launcher/launcher_theme.h"

#include <cctype>

namespace {

// One palette: its 13 console-specific colours as 0xRRGGBB (alpha 1), in the record's field order from bg
// to text_dim, and the CRT flag. ok, warn, focus and scanline are the same in every palette.
struct PaletteRow {
    uint32_t colours[13];
    int32_t crt_overlay;
};

// Indexed by LauncherPalette.
const PaletteRow kPalettes[kLauncherPaletteCount] = {
    {{0x0A0D16, 0x121725, 0x141A28, 0x202A3E, 0x1B2335, 0x253047, 0x2B3550, 0x9A5CFF, 0x6E3FCF, 0xFFFFFF, 0x9A5CFF, 0xECEEF6, 0x8790A8}, 1},  // SNES
    {{0x0A0C14, 0x10141F, 0x121826, 0x1C2740, 0x161D2E, 0x212D45, 0x283248, 0x2E7DFF, 0x1A5AD6, 0xFFFFFF, 0x2E7DFF, 0xE8ECF5, 0x7E8AA3}, 0},  // PSX
    {{0x0C0B17, 0x151325, 0x18162A, 0x25223F, 0x1E1C33, 0x292645, 0x343053, 0x766DF1, 0x534ABD, 0xFFFFFF, 0x766DF1, 0xEBEAF4, 0x8682A5}, 0},  // GBA
    {{0x0E0A10, 0x17101A, 0x1A121D, 0x281B2D, 0x211725, 0x2E2034, 0x3C2943, 0xDB3D9D, 0xA42873, 0xFFFFFF, 0x9A5CFF, 0xEFEAF1, 0x988A9E}, 0},  // GBC
    {{0x0B0E08, 0x12170D, 0x151A0F, 0x1F2716, 0x192012, 0x242D19, 0x2E3820, 0x8BAC0F, 0x608219, 0x0B0E08, 0x9A5CFF, 0xE9EDE0, 0x8B9279}, 0},  // GB
    {{0x090C13, 0x0F1521, 0x111826, 0x1B273C, 0x151D2D, 0x1F2C43, 0x26344C, 0x17A2E6, 0x0E73B3, 0xFFFFFF, 0x17A2E6, 0xE9EDF5, 0x7F8BA4}, 1},  // Genesis
    {{0x131416, 0x1B1C1F, 0x191A1D, 0x25272B, 0x202125, 0x2D2F34, 0x34363C, 0xE03A2F, 0xAF251D, 0xFFFFFF, 0x3473E0, 0xEDEEF1, 0x8A8E98}, 0},  // N64
    {{0x0D0E10, 0x16181B, 0x191B1E, 0x26292E, 0x202327, 0x2C3036, 0x33373D, 0xE53227, 0xA81E17, 0xFFFFFF, 0xE53227, 0xECECEE, 0x8A8E96}, 1},  // NES
    {{0x090B0E, 0x0F1216, 0x13161A, 0x1D2228, 0x181C21, 0x222A31, 0x343C44, 0x14C9E2, 0x0C8DAA, 0x050B0E, 0x5492ED, 0xECF0F4, 0x8E98A3}, 0},  // NDS
};

constexpr uint32_t kOk = 0x46E39B;
constexpr uint32_t kWarn = 0xF5B23C;
constexpr uint32_t kFocus = 0x38E1E6;

// Splits 0xRRGGBB into three channels scaled to 0..1, so 0x9A5CFF gives about 0.604, 0.361 and
// 1.0, with alpha 1 unless given.
void set_colour(float out[4], uint32_t rgb, float alpha = 1.0f)
{
    out[0] = float((rgb >> 16) & 0xFF) / 255.0f;
    out[1] = float((rgb >> 8) & 0xFF) / 255.0f;
    out[2] = float(rgb & 0xFF) / 255.0f;
    out[3] = alpha;
}

// Upper-cases each character of code and compares it with prefix, so prefixes must be written in
// upper case; "gba2" matches "GBA". A code shorter than the prefix fails at its terminator. The
// uint8_t cast keeps negative chars away from std::toupper.
bool starts_with_folded(const char *code, const char *prefix)
{
    for (; *prefix; code++, prefix++)
        if (!*code || std::toupper(uint8_t(*code)) != *prefix)
            return false;
    return true;
}

}  // namespace

LauncherPalette launcher_palette_for_code(const char *console_code)
{
    // Longer prefixes before the shorter ones they begin with ("GBA" and "GBC" before "GB").
    static const struct {
        const char *prefix;
        LauncherPalette palette;
    } kByCode[] = {
        {"PS", kLauncherPalettePsx},     {"GBA", kLauncherPaletteGba}, {"GBC", kLauncherPaletteGbc},
        {"GB", kLauncherPaletteGb},      {"GE", kLauncherPaletteGenesis}, {"NDS", kLauncherPaletteNds},
        {"N64", kLauncherPaletteN64},    {"NES", kLauncherPaletteNes},
    };
    // A null code skips the search and falls through to the SNES palette.
    if (console_code)
        for (const auto &row : kByCode)
            if (starts_with_folded(console_code, row.prefix))
                return row.palette;
    return kLauncherPaletteSnes;
}

LauncherTheme launcher_theme_of_palette(LauncherPalette palette)
{
    // Guards the kPalettes index, since a LauncherPalette can hold any int32_t.
    if (palette < 0 || palette >= kLauncherPaletteCount)
        palette = kLauncherPaletteSnes;
    const PaletteRow &row = kPalettes[palette];
    // Value-initialised so every field starts at zero before it is filled.
    LauncherTheme theme{};
    // Pointers to the 13 record colours in the same order as PaletteRow::colours; reordering
    // either list without the other swaps colours between fields.
    float(*colours[13])[4] = {&theme.bg,     &theme.bg_alt,      &theme.panel,     &theme.panel_raised,
                              &theme.control, &theme.control_hover, &theme.border, &theme.accent,
                              &theme.accent_deep, &theme.on_accent, &theme.link,   &theme.text,
                              &theme.text_dim};
    for (int i = 0; i < 13; i++)
        set_colour(*colours[i], row.colours[i]);
    set_colour(theme.ok, kOk);
    set_colour(theme.warn, kWarn);
    set_colour(theme.focus, kFocus);
    // The scanline colour is black at alpha 0.18, the only colour here that is not opaque.
    set_colour(theme.scanline, 0x000000, 0.18f);
    // The metrics below are the same for every palette; only the 13 colours and crt_overlay
    // differ.
    theme.gap_small = 4.0f;
    theme.gap = 8.0f;
    theme.pad = 16.0f;
    theme.pad_large = 24.0f;
    theme.radius_small = 6.0f;
    theme.radius = 14.0f;
    theme.row_height = 44.0f;
    theme.font_size = 18.0f;
    theme.button_height = 34.0f;
    theme.font_size_small = 13.0f;
    theme.outline_width = 2.5f;
    theme.crt_overlay = row.crt_overlay;
    return theme;
}

LauncherTheme launcher_theme_by_name(LauncherTheme *out, const char *console_code)
{
    // Builds the theme before looking at out, so a null out still returns the full theme.
    LauncherTheme theme = launcher_theme_of_palette(launcher_palette_for_code(console_code));
    if (out)
        *out = theme;
    return theme;
}
