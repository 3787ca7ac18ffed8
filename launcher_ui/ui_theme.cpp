// Launcher look: fonts and style from the theme, asset paths, the backdrop.
// Fonts go through ImGui's dynamic atlas with FreeType: glyphs are rasterised on first use at the size and
// density drawn, so the ranges of each font are kept by a loader that wraps FreeType's and refuses code
// points outside the font's ranges, and the emoji sprites come from a loader of their own that hands ImGui
// the sprite pixels as the glyph of their code point.
#include "launcher_ui/ui_theme.h"

#include <SDL3/SDL_filesystem.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui_freetype.h"
#include "imgui_internal.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/ui_emoji.h"

const LauncherTheme *g_th = nullptr;

// Code point ranges of each font: pairs of first and last, closed by 0.
static const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
static const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF,
                                        0x25A0, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
static const ImWchar kEmojiRanges[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};


static float s_fonts_scale = 0.0f;
static float s_sprite_font_size = 0.0f;  // the theme's font size the sprite glyphs are placed for
static bool s_backend_line_written = false;

float ui_fonts_scale()
{
    return s_fonts_scale;
}

// ---- FreeType limited to each font's ranges ----

static bool in_ranges(const ImWchar *ranges, ImWchar c)
{
    if (!ranges)
        return true;
    for (; ranges[0] != 0; ranges += 2)
        if (c >= ranges[0] && c <= ranges[1])
            return true;
    return false;
}

static bool ranged_contains_glyph(ImFontAtlas *atlas, ImFontConfig *src, ImWchar c)
{
    return in_ranges(src->GlyphRanges, c) && ImGuiFreeType::GetFontLoader()->FontSrcContainsGlyph(atlas, src, c);
}

static bool ranged_load_glyph(ImFontAtlas *atlas, ImFontConfig *src, ImFontBaked *baked, void *data, ImWchar c,
                              ImFontGlyph *out_glyph, float *out_advance_x)
{
    if (!in_ranges(src->GlyphRanges, c))
        return false;
    return ImGuiFreeType::GetFontLoader()->FontBakedLoadGlyph(atlas, src, baked, data, c, out_glyph, out_advance_x);
}

static const ImFontLoader *ranged_freetype_loader()
{
    static ImFontLoader loader;
    if (!loader.Name) {
        loader = *ImGuiFreeType::GetFontLoader();
        loader.Name = "FreeType (ranged)";
        loader.FontSrcContainsGlyph = ranged_contains_glyph;
        loader.FontBakedLoadGlyph = ranged_load_glyph;
    }
    return &loader;
}

// ---- emoji sprites as glyphs of the main font ----

static EmojiSprite *sprite_of(ImWchar c)
{
    if (c < kEmojiSpriteFirstCodepoint)
        return nullptr;
    size_t index = (size_t)(c - kEmojiSpriteFirstCodepoint);
    if (index >= g_emoji_sprites.size() || !g_emoji_sprites[index].ready)
        return nullptr;
    return &g_emoji_sprites[index];
}

static bool sprite_contains_glyph(ImFontAtlas *, ImFontConfig *, ImWchar c)
{
    return sprite_of(c) != nullptr;
}

// A sprite of w x h pixels drawn at the theme's font size: advance w + 1, centred vertically in the line.
// Drawn at another size, the whole glyph scales with it. The glyph is not colour-flagged, so text drawing
// multiplies it by the text colour.
static bool sprite_load_glyph(ImFontAtlas *atlas, ImFontConfig *src, ImFontBaked *baked, void *, ImWchar c,
                              ImFontGlyph *out_glyph, float *out_advance_x)
{
    EmojiSprite *sprite = sprite_of(c);
    if (!sprite)
        return false;
    float k = s_sprite_font_size > 0.0f ? baked->Size / s_sprite_font_size : 1.0f;
    float advance = (float)(sprite->width + 1) * k;
    if (out_advance_x) {
        *out_advance_x = advance;
        return true;
    }
    out_glyph->Codepoint = c;
    out_glyph->AdvanceX = advance;
    out_glyph->Colored = 0;
    if (sprite->width <= 0 || sprite->height <= 0)
        return true;
    ImFontAtlasRectId id = ImFontAtlasPackAddRect(atlas, sprite->width, sprite->height);
    if (id == ImFontAtlasRectId_Invalid)
        return false;
    sprite->rect_id = id;
    ImTextureRect *r = ImFontAtlasPackGetRect(atlas, id);
    float y0 = (s_sprite_font_size - (float)sprite->height) * 0.5f * k;
    out_glyph->X0 = 0.0f;
    out_glyph->Y0 = y0;
    out_glyph->X1 = (float)sprite->width * k;
    out_glyph->Y1 = y0 + (float)sprite->height * k;
    out_glyph->Visible = true;
    out_glyph->PackId = id;
    // The packed rectangle may be smaller than the sprite; only what fits is copied.
    int w = sprite->width < r->w ? sprite->width : r->w;
    int h = sprite->height < r->h ? sprite->height : r->h;
    std::vector<uint8_t> block((size_t)r->w * r->h * 4, 0);
    for (int row = 0; row < h; row++)
        std::memcpy(&block[(size_t)row * r->w * 4], &sprite->pixels[(size_t)row * sprite->width * 4], (size_t)w * 4);
    ImFontAtlasBakedSetFontGlyphBitmap(atlas, baked, src, out_glyph, r, block.data(), ImTextureFormat_RGBA32,
                                       r->w * 4);
    return true;
}

static const ImFontLoader *sprite_loader()
{
    static ImFontLoader loader;
    if (!loader.Name) {
        loader.Name = "emoji sprites";
        loader.FontSrcContainsGlyph = sprite_contains_glyph;
        loader.FontBakedLoadGlyph = sprite_load_glyph;
    }
    return &loader;
}

// Renders every sprite again at px, in list order, until the byte budget is used up.
static void render_sprites(int px)
{
    g_emoji_px = px;
    g_emoji_sprite_bytes = 0;
    for (EmojiSprite &sprite : g_emoji_sprites) {
        sprite.ready = false;
        sprite.pixels.clear();
        sprite.pixels.shrink_to_fit();
        if (g_emoji_sprite_bytes > kEmojiSpriteBudget)
            continue;
        TirvoEmojiBitmap bitmap{};
        if (!emoji_render_sprite(sprite.sequence.data(), sprite.sequence.size(), px, &bitmap))
            continue;
        if (bitmap.rgba && bitmap.width > 0 && bitmap.height > 0) {
            size_t bytes = (size_t)bitmap.width * bitmap.height * 4;
            sprite.width = bitmap.width;
            sprite.height = bitmap.height;
            sprite.pixels.assign(bitmap.rgba, bitmap.rgba + bytes);
            sprite.ready = true;
            g_emoji_sprite_bytes += bytes;
        }
        emoji_release_sprite(&bitmap);
    }
}

static ImFont *add_main_font(ImFontAtlas *atlas, const LauncherTheme &theme, const char *path)
{
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    ImFont *font = nullptr;
    if (lm_file_readable(path))
        font = atlas->AddFontFromFileTTF(path, theme.font_size, &cfg, kRanges);
    if (!font) {
        cfg.SizePixels = theme.font_size;
        font = atlas->AddFontDefault(&cfg);
    }
    return font;
}

static void merge_font(ImFontAtlas *atlas, const LauncherTheme &theme, const char *path, const ImWchar *ranges,
                       bool pixel_snap)
{
    if (!lm_file_readable(path))
        return;
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    cfg.MergeMode = true;
    cfg.PixelSnapH = pixel_snap;
    atlas->AddFontFromFileTTF(path, theme.font_size, &cfg, ranges);
}

static void merge_sprites(ImFontAtlas *atlas, const LauncherTheme &theme)
{
    for (EmojiSprite &sprite : g_emoji_sprites)
        sprite.rect_id = -1;
    s_sprite_font_size = theme.font_size;
    ImFontConfig cfg;
    cfg.MergeMode = true;
    cfg.SizePixels = theme.font_size;
    cfg.FontLoader = sprite_loader();
    std::snprintf(cfg.Name, sizeof(cfg.Name), "emoji sprites");
    atlas->AddFont(&cfg);
}

static void apply_style(const LauncherTheme &t)
{
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(t.pad_large, t.pad_large);
    style.WindowRounding = t.radius;
    style.ChildRounding = t.radius;
    style.ChildBorderSize = 1.0f;
    style.FrameBorderSize = 1.0f;
    style.FramePadding = ImVec2(t.pad, t.gap);
    style.ItemSpacing = ImVec2(t.pad, t.gap);
    style.FrameRounding = t.radius_small;
    style.GrabRounding = t.radius_small;
    ImVec4 *c = style.Colors;
    c[ImGuiCol_Text] = ui_color(t.text);
    c[ImGuiCol_TextDisabled] = ui_color(t.text_dim);
    c[ImGuiCol_WindowBg] = ui_color(t.bg);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = ui_color(t.panel);
    c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = ui_color(t.border);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = ui_color(t.control);
    for (ImGuiCol col : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ButtonHovered, ImGuiCol_Header,
                         ImGuiCol_HeaderHovered, ImGuiCol_ScrollbarGrabHovered})
        c[col] = ui_color(t.control_hover);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = ui_color(t.accent);
    c[ImGuiCol_TextLink] = ui_color(t.link);
    c[ImGuiCol_NavCursor] = ui_color(t.focus);
    ImGui::GetStyle() = style;
}

void apply_scale(const LauncherTheme &theme, float scale, const char *main_font, const char *cjk_font,
                 const char *symbol_font, const char *emoji_font)
{
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    if (atlas->FontLoader != ranged_freetype_loader())
        atlas->SetFontLoader(ranged_freetype_loader());
    // ImGui rasterises at the framebuffer scale the loop sets each frame, so the scale needs no density of
    // its own here; it is kept to tell when the fonts must be built again.
    if (!(scale > 0.0f))
        scale = 1.0f;
    s_fonts_scale = scale;

    ImFont *main = add_main_font(atlas, theme, main_font);
    if (main) {
        merge_font(atlas, theme, cjk_font, atlas->GetGlyphRangesJapanese(), false);
        merge_font(atlas, theme, symbol_font, kSymbolRanges, true);
        merge_font(atlas, theme, emoji_font, kEmojiRanges, true);
    }

    int px = (int)(theme.font_size + 0.5f);
    if (px != g_emoji_px)
        render_sprites(px);
    if (main)
        merge_sprites(atlas, theme);
    else
        for (EmojiSprite &sprite : g_emoji_sprites)
            sprite.rect_id = -1;
    g_emoji_atlas_dirty = false;

    if (!s_backend_line_written) {
        s_backend_line_written = true;
        std::fprintf(stderr, "[tvu] color emoji backend: %s; flags: %s\n", tirvo_emoji_backend_name(),
                     tirvo_emoji_flags_available() ? "bundled sheet" : "provider");
    }
    apply_style(theme);
}

// ---- asset paths ----

static bool ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

static std::string forward_slashes(const char *text)
{
    std::string s = text ? text : "";
    for (char &c : s)
        if (c == '\\')
            c = '/';
    return s;
}

std::string asset_join(const char *base, const char *path)
{
    std::string p = forward_slashes(path);
    // Tested on the slashed copy: a leading '\' and a drive's "C:\" are '/' by now.
    bool absolute = (!p.empty() && p[0] == '/') || (p.size() >= 3 && ascii_letter(p[0]) && p[1] == ':' && p[2] == '/');
    if (absolute)
        return p;
    std::string b = forward_slashes(base);
    if (!b.empty() && !p.empty() && b.back() != '/')
        b += '/';
    return b + p;
}

std::string asset(const char *path)
{
    return asset_join(SDL_GetBasePath(), path);
}

// ---- backdrop ----

void draw_crt_background(ImVec2 pos, ImVec2 size)
{
    if (!g_th)
        return;
    ImDrawList *bg = ImGui::GetBackgroundDrawList();
    float split = pos.y + 0.42f * size.y;
    ImU32 top = ui_color_u32(g_th->bg), mid = ui_color_u32(g_th->bg_alt);
    bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, split), top, top, mid, mid);
    bg->AddRectFilledMultiColor(ImVec2(pos.x, split), ImVec2(pos.x + size.x, pos.y + size.y), mid, mid, top, top);
    ImU32 glow = ui_color_u32(g_th->accent, 0.1f), clear = ui_color_u32(g_th->accent, 0.0f);
    bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, pos.y + 90.0f), glow, glow, clear, clear);
    if (!g_th->crt_overlay)
        return;
    ImDrawList *fg = ImGui::GetForegroundDrawList();
    ImU32 line = ui_color_u32(g_th->scanline);
    for (float y = pos.y; y < pos.y + size.y; y += 3.0f)
        fg->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), line, 1.0f);
}
