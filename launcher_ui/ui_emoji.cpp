// Launcher emoji: the sprite list and the least renderer (renders nothing, no flag sheet).
#include "launcher_ui/ui_emoji.h"

std::vector<EmojiSprite> g_emoji_sprites;
int32_t g_emoji_px = 0;
uint64_t g_emoji_sprite_bytes = 0;
bool g_emoji_atlas_dirty = false;

static EmojiRenderFuncs s_render_funcs;

int tirvo_emoji_render(const char *, int, TirvoEmojiBitmap *out)
{
    if (out)
        *out = TirvoEmojiBitmap{};
    return 0;
}

void tirvo_emoji_free(TirvoEmojiBitmap *bitmap)
{
    if (bitmap)
        *bitmap = TirvoEmojiBitmap{};
}

const char *tirvo_emoji_backend_name()
{
    return "none";
}

int tirvo_emoji_flags_available()
{
    return 0;
}

int tirvo_emoji_flags_load(const char *)
{
    return 0;
}

void emoji_set_render_funcs(const EmojiRenderFuncs *funcs)
{
    s_render_funcs = funcs ? *funcs : EmojiRenderFuncs{};
}

int emoji_render_sprite(const char *sequence, int px, TirvoEmojiBitmap *out)
{
    return s_render_funcs.render ? s_render_funcs.render(sequence, px, out) : tirvo_emoji_render(sequence, px, out);
}

void emoji_release_sprite(TirvoEmojiBitmap *bitmap)
{
    if (s_render_funcs.release)
        s_render_funcs.release(bitmap);
    else
        tirvo_emoji_free(bitmap);
}
