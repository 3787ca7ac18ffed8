// Launcher theme: the palette record that every launcher drawing function receives (and the runtime
// settings overlay's ImGui view), and the nine console palettes chosen by a descriptor's console code.
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// 17 colours (red, green, blue, alpha in 0..1), 11 metrics in pixels, the CRT flag.
struct LauncherTheme {
    float bg[4];             // window background
    float bg_alt[4];         // second background shade
    float panel[4];          // child window, popup and scrollbar-track background
    float panel_raised[4];   // raised card background
    float control[4];        // frame and button background
    float control_hover[4];  // hovered or active frame, hovered button, headers, hovered scrollbar grab
    float border[4];         // borders, separators, scrollbar grab
    float accent[4];         // check marks, pressed buttons, active headers, accent fills
    float accent_deep[4];    // darker accent shade
    float on_accent[4];      // text and icons on accent fills
    float link[4];           // link text, secondary accent
    float text[4];           // normal text
    float text_dim[4];       // secondary and disabled text
    float ok[4];             // success and ready states
    float warn[4];           // warnings
    float focus[4];          // navigation cursor
    float scanline[4];       // lines of the CRT overlay
    float gap_small, gap, pad, pad_large, radius_small, radius, row_height, font_size, button_height,
        font_size_small, outline_width;
    int32_t crt_overlay;     // 1: the CRT-style overlay is drawn over the window background
};
static_assert(sizeof(LauncherTheme) == 17 * 16 + 11 * 4 + 4);
static_assert(offsetof(LauncherTheme, scanline) == 16 * 16);
static_assert(offsetof(LauncherTheme, gap_small) == 17 * 16);
static_assert(offsetof(LauncherTheme, crt_overlay) == 17 * 16 + 11 * 4);

// The nine palettes.
enum LauncherPalette : int32_t {
    kLauncherPaletteSnes = 0,
    kLauncherPalettePsx,
    kLauncherPaletteGba,
    kLauncherPaletteGbc,
    kLauncherPaletteGb,
    kLauncherPaletteGenesis,
    kLauncherPaletteN64,
    kLauncherPaletteNes,
    kLauncherPaletteNds,
    kLauncherPaletteCount,
};

// The palette of a console code by its first letters, case folded: "ps" PSX, "gba", "gbc", other "gb",
// "ge" Genesis, "nds", "n64", "nes"; anything else or null the SNES palette.
LauncherPalette launcher_palette_for_code(const char *console_code);
// The whole theme of a palette (an index out of range gives the SNES one).
LauncherTheme launcher_theme_of_palette(LauncherPalette palette);
// Fills *out (when not null) with the theme of the console code and returns it.
LauncherTheme launcher_theme_by_name(LauncherTheme *out, const char *console_code);
