// Launcher look: the theme of the running launcher (g_th), the font and style build for a display scale
// (apply_scale), the paths of the launcher's asset files (asset) and the window backdrop
// (draw_crt_background).
// Threading: the launcher's main thread; apply_scale only between frames (never between NewFrame and
// Render).
#pragma once

#include <string>

#include "imgui.h"
#include "launcher/launcher_theme.h"

// The theme of the running launcher; null outside the loop.
extern const LauncherTheme *g_th;

// Rebuilds the fonts (main font with its ranges; the Japanese, symbol and emoji outline fonts merged into
// it in that order; the colour-emoji sprites as glyphs of the main font) and the whole ImGui style from
// the theme. A scale that is not above 0 (or not a number) counts as 1. A main font that is missing falls
// back to ImGui's built-in font; merged fonts that do not open are left out. Sprites are rendered again
// only when the pixel size (the theme's font size) changed, within an 8 MiB budget.
void apply_scale(const LauncherTheme &theme, float scale, const char *main_font, const char *cjk_font,
                 const char *symbol_font, const char *emoji_font);
// The scale the fonts were last built for (after the rule above); 0 before the first build.
float ui_fonts_scale();

// The absolute path of an asset: an absolute path ("/...", "\...", "C:/...", "C:\...") as given with its
// backslashes turned into slashes; any other path joined to the executable's folder with one '/'. Null
// counts as "", which gives the folder itself.
std::string asset(const char *path);
// The same rule with the base folder given (null counts as empty).
std::string asset_join(const char *base, const char *path);

// The backdrop over a rectangle (normally the main viewport) in g_th's colours: two vertical gradients
// meeting at 42% of the height, an accent glow along the top 90 pixels and, when the theme asks for it,
// scanlines every 3 pixels on the foreground.
void draw_crt_background(ImVec2 pos, ImVec2 size);

// The colour of a theme entry as ImGui takes it.
inline ImVec4 ui_color(const float c[4])
{
    return ImVec4(c[0], c[1], c[2], c[3]);
}
inline ImU32 ui_color_u32(const float c[4], float alpha_scale = 1.0f)
{
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], c[3] * alpha_scale));
}
