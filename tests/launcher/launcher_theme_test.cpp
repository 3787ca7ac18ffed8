// The launcher theme by console code: which palette a code picks, and that every field of the record is
// filled with that palette's colours, the shared colours and metrics and its CRT flag.
#include <gtest/gtest.h>

#include "launcher/launcher_theme.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Colours are packed as 0xRRGGBB with no alpha byte, because expect_colour splits them and takes
// the alpha separately. crt is compared with crt_overlay unchanged.
struct Expected {
    const char *name;
    uint32_t bg, panel, accent, on_accent, link, text_dim;
    int32_t crt;
};

// A few distinguishing colours of each palette, written out independently of the code's table.
const Expected kSnes = {"SNES", 0x0A0D16, 0x141A28, 0x9A5CFF, 0xFFFFFF, 0x9A5CFF, 0x8790A8, 1};
const Expected kPsx = {"PSX", 0x0A0C14, 0x121826, 0x2E7DFF, 0xFFFFFF, 0x2E7DFF, 0x7E8AA3, 0};
const Expected kGba = {"GBA", 0x0C0B17, 0x18162A, 0x766DF1, 0xFFFFFF, 0x766DF1, 0x8682A5, 0};
// GBC, GB and N64 expect a link colour that differs from their accent. GBC and GB reuse the SNES
// accent 0x9A5CFF as their link.
const Expected kGbc = {"GBC", 0x0E0A10, 0x1A121D, 0xDB3D9D, 0xFFFFFF, 0x9A5CFF, 0x988A9E, 0};
// GB's on_accent is its own dark bg rather than white. NDS below is the only other palette whose
// on_accent is not 0xFFFFFF.
const Expected kGb = {"GB", 0x0B0E08, 0x151A0F, 0x8BAC0F, 0x0B0E08, 0x9A5CFF, 0x8B9279, 0};
const Expected kGenesis = {"Genesis", 0x090C13, 0x111826, 0x17A2E6, 0xFFFFFF, 0x17A2E6, 0x7F8BA4, 1};
const Expected kN64 = {"N64", 0x131416, 0x191A1D, 0xE03A2F, 0xFFFFFF, 0x3473E0, 0x8A8E98, 0};
const Expected kNes = {"NES", 0x0D0E10, 0x191B1E, 0xE53227, 0xFFFFFF, 0xE53227, 0x8A8E96, 1};
const Expected kNds = {"NDS", 0x090B0E, 0x13161A, 0x14C9E2, 0x050B0E, 0x5492ED, 0x8E98A3, 0};

// Splits rgb into bytes and scales each byte to 0..1. For example, 0x9A5CFF gives 154/255, 92/255
// and 255/255. Each channel must match within 1e-6, and the trace names the failing field.
void expect_colour(const float c[4], uint32_t rgb, float alpha, const char *field)
{
    SCOPED_TRACE(field);
    EXPECT_NEAR(c[0], float((rgb >> 16) & 0xFF) / 255.0f, 1e-6f);
    EXPECT_NEAR(c[1], float((rgb >> 8) & 0xFF) / 255.0f, 1e-6f);
    EXPECT_NEAR(c[2], float(rgb & 0xFF) / 255.0f, 1e-6f);
    EXPECT_FLOAT_EQ(c[3], alpha);
}

TEST(LauncherTheme, ConsoleCodePicksThePaletteAndFillsEveryField)
{
    // Codes appear in upper, lower and mixed case. Empty, null and unknown codes all expect SNES.
    // So do "n6" and "p", so a short fragment alone does not select N64 or PSX, while "PS2" and
    // "gbx" still map to PSX and GB.
    struct Case {
        const char *code;
        const Expected *palette;
    } cases[] = {
        {"psx", &kPsx},  {"PS2", &kPsx},     {"snes", &kSnes},     {"sms", &kSnes},  {"", &kSnes},
        {nullptr, &kSnes}, {"gba", &kGba},   {"GBC", &kGbc},       {"gbx", &kGb},    {"GB", &kGb},
        {"Genesis", &kGenesis}, {"n64", &kN64}, {"NES", &kNes},    {"nds", &kNds},   {"n6", &kSnes},
        {"p", &kSnes},
    };
    for (const Case &c : cases) {
        // A null code is printed as "(null)", because building a std::string from a null pointer
        // is undefined.
        SCOPED_TRACE(std::string(c.code ? c.code : "(null)") + " -> " + c.palette->name);
        LauncherTheme theme;
        // Every float field starts as the bit pattern 0xFFFFFFFF, which is a NaN. Any float the
        // function leaves unwritten therefore fails the isnan check below.
        std::memset(&theme, 0xFF, sizeof theme);  // NaN everywhere: an unfilled float shows
        LauncherTheme returned = launcher_theme_by_name(&theme, c.code);
        // The record written through the pointer and the returned record must be identical byte
        // for byte.
        EXPECT_EQ(std::memcmp(&theme, &returned, sizeof theme), 0);
        const float *floats = reinterpret_cast<const float *>(&theme);
        // Walks the record as a flat array of floats, stopping before crt_overlay. This is valid
        // only while every field except crt_overlay is a float and crt_overlay is the last field.
        for (size_t i = 0; i < (sizeof theme - sizeof theme.crt_overlay) / sizeof(float); i++)
            ASSERT_FALSE(std::isnan(floats[i])) << "float " << i << " left unset";

        const Expected &e = *c.palette;
        expect_colour(theme.bg, e.bg, 1.0f, "bg");
        expect_colour(theme.panel, e.panel, 1.0f, "panel");
        expect_colour(theme.accent, e.accent, 1.0f, "accent");
        expect_colour(theme.on_accent, e.on_accent, 1.0f, "on_accent");
        expect_colour(theme.link, e.link, 1.0f, "link");
        expect_colour(theme.text_dim, e.text_dim, 1.0f, "text_dim");
        // ok, warn, focus and scanline are the same for every palette. scanline is black at alpha
        // 0.18.
        expect_colour(theme.ok, 0x46E39B, 1.0f, "ok");
        expect_colour(theme.warn, 0xF5B23C, 1.0f, "warn");
        expect_colour(theme.focus, 0x38E1E6, 1.0f, "focus");
        expect_colour(theme.scanline, 0x000000, 0.18f, "scanline");
        EXPECT_EQ(theme.crt_overlay, e.crt);
        const float metrics[] = {theme.gap_small, theme.gap, theme.pad, theme.pad_large, theme.radius_small,
                                 theme.radius, theme.row_height, theme.font_size, theme.button_height,
                                 theme.font_size_small, theme.outline_width};
        // These values are matched by position against the list above, so the two lists must stay
        // in the same order.
        const float expected_metrics[] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};
        for (size_t i = 0; i < std::size(metrics); i++)
            EXPECT_FLOAT_EQ(metrics[i], expected_metrics[i]) << "metric " << i;
    }
}

TEST(LauncherTheme, TheSnesThemeSpelledOutInFull)
{
    // Every console-specific colour of the default palette, in field order.
    const uint32_t expected[13] = {0x0A0D16, 0x121725, 0x141A28, 0x202A3E, 0x1B2335, 0x253047, 0x2B3550,
                                   0x9A5CFF, 0x6E3FCF, 0xFFFFFF, 0x9A5CFF, 0xECEEF6, 0x8790A8};
    LauncherTheme theme = launcher_theme_by_name(nullptr, "SNES");
    // Reads the first 13 fields as consecutive four-float colours, in the same order as the
    // expected array.
    const float(*colours)[4] = reinterpret_cast<const float(*)[4]>(&theme);
    for (int i = 0; i < 13; i++)
        expect_colour(colours[i], expected[i], 1.0f, std::to_string(i).c_str());
    EXPECT_EQ(launcher_palette_for_code("snes"), kLauncherPaletteSnes);
    // Palette value 99 is outside the enum. In the table above, only SNES, Genesis and NES have
    // crt set to 1, so this check rules out every other palette as the fallback.
    EXPECT_EQ(launcher_theme_of_palette(LauncherPalette(99)).crt_overlay, 1) << "out of range: SNES";
}

}  // namespace
