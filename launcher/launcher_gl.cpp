// Launcher images (stb_image, four channels, read from the open file) and their OpenGL textures, through
// the program's one GL loader. Launcher thread only.
#include "launcher/launcher_gl.h"

#include <SDL3/SDL_video.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform_gl_funcs.h"
#include "platform/platform_files.h"

// Only the decoder is compiled in, with private symbols, so that other users of stb in the same program
// keep their own copies.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb/stb_image.h>

// Four channels are asked for, so the pixels are RGBA whatever the file holds; channels receives
// the file's own count and is not used.
uint8_t *launcher_image_load_rgba(const char *path, int *width, int *height)
{
    if (!path || !path[0])
        return nullptr;
    FILE *file = platform_fopen_regular(path);
    if (!file)
        return nullptr;
    int w = 0, h = 0, channels = 0;
    uint8_t *pixels = stbi_load_from_file(file, &w, &h, &channels, 4);
    // The file is closed right after decoding, before the result is looked at, so no failure path
    // leaves it open.
    fclose(file);
    if (!pixels)
        return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(pixels);
        return nullptr;
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    return pixels;
}

void launcher_image_free(uint8_t *pixels)
{
    if (pixels)
        stbi_image_free(pixels);
}

static int channel_distance(uint8_t a, uint8_t b)
{
    return a > b ? a - b : b - a;
}

// The key is read once, before the loop. The first pixel is therefore always at distance 0 and
// always turns transparent. For example, with key (255,0,255) and tolerance 8, the pixel
// (250,4,255) has a largest difference of 5 and gets alpha 0.
void launcher_image_colorkey(uint8_t *rgba, int width, int height, int tolerance)
{
    if (!rgba || width <= 0 || height <= 0)
        return;
    if (tolerance < 0)
        tolerance = 0;
    const uint8_t key_r = rgba[0], key_g = rgba[1], key_b = rgba[2];
    // The pixel count is multiplied in size_t, so a large width times height does not overflow
    // int.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; i++) {
        uint8_t *p = rgba + i * 4;
        int d = channel_distance(p[0], key_r);
        int dg = channel_distance(p[1], key_g);
        int db = channel_distance(p[2], key_b);
        if (dg > d)
            d = dg;
        if (db > d)
            d = db;
        if (d <= tolerance)
            p[3] = 0;
    }
}

bool launcher_gl_funcs_ready()
{
    // All seven entry points must be present, including glReadPixels, which the screenshot uses,
    // even though textures need only six.
    auto have = [] {
        return g_gl.glGenTextures && g_gl.glBindTexture && g_gl.glPixelStorei && g_gl.glTexParameteri &&
               g_gl.glTexImage2D && g_gl.glDeleteTextures && g_gl.glReadPixels;
    };
    if (have())
        return true;
    if (!SDL_GL_GetCurrentContext())
        return false;
    // The loader runs only when a context is current and an entry point is missing.
    gl_funcs_load();
    return have();
}

static GLuint upload_rgba(const uint8_t *pixels, int width, int height)
{
    GLuint name = 0;
    g_gl.glGenTextures(1, &name);
    if (name == 0)
        return 0;
    g_gl.glBindTexture(GL_TEXTURE_2D, name);
    // Sets the unpack alignment for every later upload as well; it is left at 1 afterwards.
    g_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g_gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // The texture is unbound so that later texture calls cannot change it.
    g_gl.glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// Shared by both loaders; keyed says whether the colour key applies.
static void load_impl(LauncherTexture *out, const char *path, bool keyed, int tolerance)
{
    if (!out)
        return;
    *out = LauncherTexture{};
    int width = 0, height = 0;
    uint8_t *pixels = launcher_image_load_rgba(path, &width, &height);
    if (!pixels)
        return;
    if (keyed)
        launcher_image_colorkey(pixels, width, height, tolerance);
    GLuint name = launcher_gl_funcs_ready() ? upload_rgba(pixels, width, height) : 0;
    // The pixels are released whether or not the upload happened.
    launcher_image_free(pixels);
    if (name != 0)
        *out = LauncherTexture{name, width, height};
}

void launcher_texture_load(LauncherTexture *out, const char *path)
{
    load_impl(out, path, false, 0);
}

void launcher_texture_load_colorkey(LauncherTexture *out, const char *path, int tolerance)
{
    load_impl(out, path, true, tolerance);
}

void launcher_texture_free(LauncherTexture *texture)
{
    if (!texture || texture->texture == 0)
        return;
    GLuint name = texture->texture;
    // If the loader never found glDeleteTextures, the name is not deleted, but the record is still
    // cleared.
    if (g_gl.glDeleteTextures)
        g_gl.glDeleteTextures(1, &name);
    texture->texture = 0;
}
