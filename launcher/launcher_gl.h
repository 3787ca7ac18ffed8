// Launcher images and textures: image files (PNG, JPEG, TGA, ...) decoded to RGBA pixels, and uploaded as
// OpenGL textures, optionally with a colour key for art that has no alpha channel. The user interface loads
// its pictures, flags and box art through it.
// Threading: the launcher's thread, which owns the OpenGL context; decoding alone needs no context.
#pragma once

#include <cstdint>

// One uploaded image. texture 0 means no texture.
struct LauncherTexture {
    uint32_t texture;  // OpenGL texture name
    int32_t width;     // pixels
    int32_t height;
};

// Decodes an image file to 8-bit R, G, B, A bytes, rows top to bottom without padding. Null for a null or
// empty path, a file that cannot be opened or does not decode, or an image without pixels; the sizes are
// written only on success and only when given. Release the pixels with launcher_image_free.
uint8_t *launcher_image_load_rgba(const char *path, int *width, int *height);
void launcher_image_free(uint8_t *pixels);  // null is accepted

// The colour key over decoded pixels: the key is the first pixel's red, green and blue; every pixel whose
// largest channel difference from the key is at most tolerance (a negative tolerance counts as 0) gets
// alpha 0, the first pixel always. Other pixels keep their alpha.
void launcher_image_colorkey(uint8_t *rgba, int width, int height, int tolerance);

// The program's OpenGL loader (platform_gl_funcs.h) holds the entry points the launcher draws, uploads and
// reads pixels with: looked up here on first use when the launcher runs on its own (the host has already
// looked them up when the launcher opens over a running game). False without a current context or when an
// entry point is missing.
bool launcher_gl_funcs_ready();

// Decodes and uploads the image as a 2D texture with linear filters and clamp-to-edge edges. On any
// failure (no image, no current context) the record is all zero.
void launcher_texture_load(LauncherTexture *out, const char *path);
// The same with the colour key (launcher_image_colorkey) applied before the upload.
void launcher_texture_load_colorkey(LauncherTexture *out, const char *path, int tolerance);
// Deletes the texture and sets texture to 0; width and height keep their values. Null is ignored.
void launcher_texture_free(LauncherTexture *texture);
