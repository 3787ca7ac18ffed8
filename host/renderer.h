// The renderer table and the SDL back end (one SDL renderer, one streaming 0xAARRGGBB texture): every
// frame reaches the window through g_renderer_funcs. Also the renderer choices, the swap-interval rule,
// the output rectangle shared by both back ends, window-scale steps, the fullscreen toggle, the hit test.
// Threading: main thread only (HitTestCallback runs on the thread that pumps window events: the main one).
#pragma once

#include <cstdint>

#include <SDL3/SDL_render.h>
#include <SDL3/SDL_video.h>

// The six operations, in this order (the order is part of the interface). Frames are 32-bit 0xAARRGGBB
// pixels (bytes blue, green, red, unused), rows `pitch` bytes apart.
struct RendererFuncs {
    // Makes the back end ready on the window; false after printing why.
    bool (*Init)(SDL_Window *window);
    // Releases everything the back end made.
    void (*Destroy)();
    // Drawable size in pixels; false on failure (the SDL back end then gives 0 by 0).
    bool (*GetOutputSize)(int32_t *width, int32_t *height);
    // Hands out a buffer for a frame of width x height: the caller writes rows at *pitch bytes apart.
    // *pixels is null when no buffer could be had; EndDraw must still follow.
    void (*BeginDraw)(int32_t width, int32_t height, uint32_t **pixels, int32_t *pitch);
    // Shows what was written (also after a null BeginDraw, to keep the presentation rhythm).
    void (*EndDraw)();
    // Applies changed settings (swap interval, filtering).
    void (*Reconfigure)();
};
extern RendererFuncs g_renderer_funcs;

// ---- renderer choices ---------------------------------------------------------------------------------
enum : int32_t { kRendererChoiceMax = 12, kRendererIdSize = 32 };
extern int32_t g_renderer_count;  // 0 until enumerated, then 2..12
extern char g_renderer_id[kRendererChoiceMax][kRendererIdSize];
extern char g_renderer_label[kRendererChoiceMax][kRendererIdSize];
extern const char *g_renderer_label_ptr[kRendererChoiceMax];

// Fills the choices once (SDL's video subsystem must be up): "auto", "opengl", then SDL's drivers.
void RendererEnumerate();
// Index of the configured renderer among the choices (0 = auto); a name not offered prints the
// "[video]" message and gives 0.
int32_t RendererChoice();
// Stores choice `index` (out of range: 0) into the configuration's Renderer and OutputMethod and asks
// SDL for that render driver.
void RendererApply(int32_t index);
// Start-up: RendererChoice, RendererApply, then fills g_renderer_funcs with the OpenGL renderer (adding
// the OpenGL window flag to g_host.win_flags) or with the SDL back end. Before the window is created.
void corvane_renderer_select();

// Swap interval for both back ends: 0 when the game paces presentation itself or DisableFrameDelay is
// on, else VSync 0 -> 0, 1 -> 1, 2 -> -1 (adaptive).
int32_t corvane_renderer_swap_interval();
// The refresh rate the window's display reports; 0 when it reports none (SDL's dummy and offscreen
// drivers, Xvfb) or there is no window.
double corvane_window_display_hz(SDL_Window *window);
// What a back end asks of its window: corvane_renderer_swap_interval(), but 0 while the window's display
// reports no refresh rate. There is then no display to wait for; SDL would only simulate one at 60 Hz,
// holding the game at 60.000 Hz instead of its own 60.0988 Hz, and the pacing clock does the waiting.
int32_t corvane_renderer_window_swap_interval(SDL_Window *window);

// ---- SDL back end -------------------------------------------------------------------------------------
bool SdlRenderer_Init(SDL_Window *window);
void SdlRenderer_Destroy();
bool SdlRenderer_GetOutputSize(int32_t *width, int32_t *height);
void SdlRenderer_BeginDraw(int32_t width, int32_t height, uint32_t **pixels, int32_t *pitch);
void SdlRenderer_EndDraw();
void SdlRenderer_Reconfigure();
// Fills a table with the six SdlRenderer_ operations in slot order.
void SdlRenderer_Create(RendererFuncs *funcs);
// The SDL renderer while the back end lives, else null.
SDL_Renderer *SdlRenderer_Get();
// The destination rectangle of the last BeginDraw (x, y, width, height in output pixels).
void SdlRenderer_PresentRect(int32_t rect[4]);

// ---- output rectangle ---------------------------------------------------------------------------------
// Where a frame of w x h lands in a drawable area of ow x oh (0 x 0 when unknown): aspect from
// DisplayAspect (4:3, 8:7, 1:1) unless IgnoreAspectRatio, centred, with a remainder smaller than one
// scaled source pixel stretched away; then the descriptor's compute_viewport hook may change it.
// rect = x, y, width, height.
void corvane_output_rect(int32_t w, int32_t h, int32_t ow, int32_t oh, int32_t rect[4]);
// The same without the descriptor's hook (the OpenGL renderer applies the hook it was handed).
void corvane_output_rect_plain(int32_t w, int32_t h, int32_t ow, int32_t oh, int32_t rect[4]);

// ---- window -------------------------------------------------------------------------------------------
// Size of the scale-1 window for a frame width: the descriptor's hooks, else (5 x width + 2) / 4 by 240.
void corvane_window_base_size(int32_t frame_width, int32_t *base_w, int32_t *base_h);
// Largest integer scale whose window (with its borders) fits the usable area, a quarter step of slack
// allowed.
int32_t corvane_window_scale_limit(int32_t usable_w, int32_t usable_h, int32_t top, int32_t left,
                                   int32_t bottom, int32_t right, int32_t base_w, int32_t base_h);
// Steps g_host.current_window_scale by delta (+1 or -1) within 1..largest, resizes and re-centres the window
// (on the mouse pointer, kept inside the usable area). Nothing when fullscreen, minimised or maximised.
void ChangeWindowScale(int32_t delta);
// The Fullscreen command's window side: toggles bit 0 of g_host.win_flags, switches the window, flips the
// cursor, and stores the new state (0 or 1) into the configuration's Fullscreen. Returns the new state.
// The caller sets its own changed flag.
int32_t corvane_toggle_fullscreen();
// Puts the window into (or out of) fullscreen as the configuration's Fullscreen now says: bit 0 of
// g_host.win_flags, the window, and the cursor (hidden in fullscreen, shown otherwise).
void corvane_apply_fullscreen(bool on);

// The hit test: normal in fullscreen; draggable anywhere with Ctrl held; else 20-pixel resize borders.
SDL_HitTestResult corvane_hit_test(bool fullscreen, bool ctrl_held, int32_t x, int32_t y, int32_t width,
                                   int32_t height);
SDL_HitTestResult HitTestCallback(SDL_Window *window, const SDL_Point *point, void *data);
