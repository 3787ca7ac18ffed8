// The launcher's pictures, loaded once by the window loop from assets/img (beside the program) and freed
// when it ends; a texture id of 0 means the picture is not loaded.
// Threading: the launcher's main thread, which owns the OpenGL context.
#pragma once

#include "launcher/launcher_gl.h"

extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_tpak;
extern LauncherTexture g_cart[5];  // empty, red, blue, yellow, green cartridge
extern LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;

// The pad picture goes through the colour key unless it is a TGA with an alpha channel: true unless the
// file's first 18 bytes (a TGA header) could all be read and byte 16 (bits per pixel) is 32. A missing
// file counts as needing the key.
bool ui_pad_picture_needs_colorkey(const char *path);
