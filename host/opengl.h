// The OpenGL renderer, second back end of the renderer table: the frame as a textured quad through a 3.3
// core context, in the SDL back end's output rectangle, or through the configured GLSL shader preset
// (host/glsl_shader.h); BMP screenshots with a short white flash. A video driver without OpenGL, or one
// that cannot build the renderer's own shaders, gets the SDL back end instead, with a printed note.
// Threading: main thread only; one unshared context.
#pragma once

#include <cstddef>
#include <cstdint>

struct tm;

struct RendererFuncs;

// Viewport hook of the game descriptor: may change the output rectangle (x, y, width, height).
typedef void (*OpenGLViewportFn)(int32_t frame_width, int32_t frame_height, int32_t output_width,
                                 int32_t output_height, int32_t rect[4]);

// Asks SDL for a 3.3 core profile context (before the window is created) and fills the table's six slots.
void OpenGLRenderer_Create(RendererFuncs *funcs);
bool OpenGLRenderer_Init(struct SDL_Window *window);
void OpenGLRenderer_Destroy();
bool OpenGLRenderer_GetOutputSize(int32_t *width, int32_t *height);
void OpenGLRenderer_BeginDraw(int32_t width, int32_t height, uint32_t **pixels, int32_t *pitch);
void OpenGLRenderer_EndDraw();
void OpenGLRenderer_Reconfigure();

// Installs the viewport hook (null allowed).
void corvane_opengl_set_viewport(OpenGLViewportFn hook);
// Records the swap interval (0, 1 or -1) that Init and Reconfigure apply.
void corvane_opengl_set_vsync(int32_t interval);
// Asks for a screenshot of the whole window ("screenshots/screenshot_YYYYMMDD_HHMMSS.bmp") at the next
// EndDraw, written before the flash and the swap.
void OpenGLRenderer_RequestScreenshot();
// Makes the loaded preset follow the configured Shader path: when the path changed since the last time,
// destroys the loaded preset and loads the new one (none for an empty path or a preset that fails to
// load: the plain quad). Nothing before Init has a context.
void ReloadShaderIfChanged();

// The BMP file of a screenshot, created new (anything already under the name, a link too, is never
// opened, followed or replaced): 54-byte header, then w x h pixels as read from the back buffer (bottom
// row first, bytes blue, green, red, alpha). False when the name is taken (errno EEXIST, nothing
// printed), does not open ("Screenshot: couldn't open '%s' for writing" on stderr) or cannot be written
// whole (the partial file is removed and a message printed).
bool corvane_opengl_write_bmp(const char *path, const uint8_t *bgra_bottom_up, int32_t w, int32_t h);
// A screenshot taken at local time `when`: "screenshots/screenshot_YYYYMMDD_HHMMSS.bmp" in the working
// directory (the folder made when missing), or with "_2", "_3", ... before ".bmp" when that name is taken.
// The name used goes to path. False when nothing was saved (a message was printed).
bool corvane_opengl_save_screenshot(const uint8_t *bgra_bottom_up, int32_t w, int32_t h, const struct tm *when,
                                    char *path, size_t path_size);
// White flash alpha t seconds after a screenshot: (1 - t / 0.15) x 0.5, or a negative value when over.
float corvane_opengl_flash_alpha(double t);
// Replaces the quad program's fragment shader source (null: the built-in one) for the next Init; tests
// use it to stand for a driver that cannot build the renderer's own shaders.
void corvane_opengl_set_quad_fragment_source(const char *source);
// How many times the frame texture's storage has been allocated (once per frame-size change).
uint32_t corvane_opengl_texture_allocations();
