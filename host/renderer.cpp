// Renderer table, renderer choices, the swap-interval rule, the output rectangle, the SDL back end
// (one SDL renderer, one streaming texture of 0xAARRGGBB pixels written in place), window scale steps,
// the fullscreen toggle and the window hit test.
// Threading: main thread only; no lock is taken.
#include "host/renderer.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "diagnostics/host_report.h"
#include "host/descriptor.h"
#include "host/die.h"
#include "host/host_main.h"
#include "host/opengl.h"
#include "host/qrv_config.h"
#include "platform/platform_switches.h"

// The active back end's function table; corvane_renderer_select fills it through
// SdlRenderer_Create or OpenGLRenderer_Create, and the host calls the back end only through these
// slots.
RendererFuncs g_renderer_funcs;

// Zero until RendererEnumerate runs, and RendererEnumerate returns at once when it is above zero,
// so the table is built once per process.
int32_t g_renderer_count = 0;
// Entry 0 is always "auto" and entry 1 "opengl"; SDL's drivers follow. The enumeration loop fills
// at most twelve entries.
char g_renderer_id[kRendererChoiceMax][kRendererIdSize];
char g_renderer_label[kRendererChoiceMax][kRendererIdSize];
// One pointer per filled label entry, for callers that want the labels as an array of C strings.
const char *g_renderer_label_ptr[kRendererChoiceMax];

// The one SDL renderer and its streaming frame texture: both null before SdlRenderer_Init and
// after SdlRenderer_Destroy.
static SDL_Renderer *g_renderer = nullptr;
static SDL_Texture *g_texture = nullptr;
static int32_t g_sdl_renderer_rect[4];  // source: 0, 0, frame width, frame height
static int32_t g_sdl_present_rect[4];   // destination in output pixels
// True only between a successful SDL_LockTexture in BeginDraw and the unlock in EndDraw or in the
// next BeginDraw.
static bool s_texture_locked = false;
static bool s_present_covers_output = false;  // the destination rectangle fills the whole drawable area
// Mirrors cursor visibility so corvane_toggle_fullscreen can flip it; corvane_apply_fullscreen
// sets it outright.
static bool s_cursor_shown = true;

// The values of g_config.OutputMethod.
enum : uint8_t { kOutputSdl = 0, kOutputSdlSoftware = 1, kOutputOpenGL = 2 };

// ---- choices ------------------------------------------------------------------------------------------

static void copy_text(char *destination, const char *source)
{
    // snprintf truncates a longer name to kRendererIdSize - 1 characters and always terminates it.
    std::snprintf(destination, kRendererIdSize, "%s", source);
}

// Maps an SDL render driver name to its display label; a name missing from the table is shown as
// the driver name itself.
static const char *driver_label(const char *name)
{
    static const struct {
        const char *name;
        const char *label;
    } kLabels[] = {
        {"direct3d", "Direct3D 9"}, {"direct3d11", "Direct3D 11"}, {"direct3d12", "Direct3D 12"},
        {"vulkan", "Vulkan"},       {"metal", "Metal"},            {"gpu", "SDL3_GPU"},
        {"software", "Software"},
    };
    for (const auto &row : kLabels)
        if (std::strcmp(row.name, name) == 0)
            return row.label;
    return name;
}

// The OpenGL driver names SDL reports are skipped because entry 1 already stands for the OpenGL
// back end. Example: drivers "direct3d11", "opengl", "software" give auto, opengl, direct3d11
// ("Direct3D 11"), software ("Software"), and a count of 4.
void RendererEnumerate()
{
    if (g_renderer_count > 0)
        return;
    copy_text(g_renderer_id[0], "auto");
    copy_text(g_renderer_label[0], "Auto");
    copy_text(g_renderer_id[1], "opengl");
    copy_text(g_renderer_label[1], "OpenGL");
    int32_t count = 2;
    int drivers = SDL_GetNumRenderDrivers();
    // The check runs before each add, so at most ten SDL drivers are taken and count stops at 12.
    for (int i = 0; i < drivers && count <= 11; i++) {
        const char *name = SDL_GetRenderDriver(i);
        if (!name || !name[0] || std::strcmp(name, "opengl") == 0 || std::strcmp(name, "opengles2") == 0 ||
            std::strcmp(name, "opengles") == 0)
            continue;
        copy_text(g_renderer_id[count], name);
        copy_text(g_renderer_label[count], driver_label(name));
        count++;
    }
    for (int32_t i = 0; i < count; i++)
        g_renderer_label_ptr[i] = g_renderer_label[i];
    g_renderer_count = count;
}

// An empty Renderer setting is derived from OutputMethod: 2 gives "opengl", 1 "software", anything
// else "auto". A name not in the table prints a message, unless it is "auto", and returns 0
// (Auto). Example: Renderer empty with OutputMethod 1 returns the index of "software" when SDL
// lists that driver, else 0.
int32_t RendererChoice()
{
    RendererEnumerate();
    const char *name = g_config.Renderer;
    if (!name[0])
        name = g_config.OutputMethod == kOutputOpenGL       ? "opengl"
               : g_config.OutputMethod == kOutputSdlSoftware ? "software"
                                                             : "auto";
    for (int32_t i = 0; i < g_renderer_count; i++)
        if (std::strcmp(g_renderer_id[i], name) == 0)
            return i;
    if (std::strcmp(name, "auto") != 0)
        std::fprintf(stderr, "[video] Renderer '%s' is not available in this build; using Auto\n", name);
    return 0;
}

// Writes the choice back into g_config. An out-of-range index falls back to Auto. A named SDL
// driver also sets SDL's render-driver hint, which SdlRenderer_Init's SDL_CreateRenderer(window,
// nullptr) then honours.
void RendererApply(int32_t index)
{
    RendererEnumerate();
    if (index < 0 || index >= g_renderer_count)
        index = 0;
    const char *id = g_renderer_id[index];
    // The copy is bounded to one byte less than Renderer's size, so the terminator always fits and
    // a longer id is cut short.
    size_t length = strnlen(id, sizeof(g_config.Renderer) - 1);
    std::memcpy(g_config.Renderer, id, length);
    g_config.Renderer[length] = '\0';
    if (std::strcmp(id, "opengl") == 0) {
        g_config.OutputMethod = kOutputOpenGL;
    } else if (std::strcmp(id, "software") == 0) {
        g_config.OutputMethod = kOutputSdlSoftware;
    } else {
        g_config.OutputMethod = kOutputSdl;
        if (std::strcmp(id, "auto") != 0) {
            SDL_SetHint(SDL_HINT_RENDER_DRIVER, id);
            host_report_breadcrumb("renderer request: %s ([Graphics] Renderer)", id);
        }
    }
}

// Resolves the setting to a table entry, writes it back into g_config, then marks that result as
// what the files say, so a choice made for "auto" or for a missing renderer is not written to
// config.ini. The OpenGL vsync is set before OpenGLRenderer_Create runs.
void corvane_renderer_select()
{
    RendererApply(RendererChoice());
    ConfigRendererChosen();
    if (g_config.OutputMethod == kOutputOpenGL) {
        corvane_opengl_set_vsync(corvane_renderer_swap_interval());
        OpenGLRenderer_Create(&g_renderer_funcs);
        // A video driver without OpenGL leaves the SDL back end in the table: the window then must not
        // ask for an OpenGL surface, which such a driver refuses.
        if (g_renderer_funcs.Init == OpenGLRenderer_Init)
            g_host.win_flags |= SDL_WINDOW_OPENGL;
    } else {
        SdlRenderer_Create(&g_renderer_funcs);
    }
}

// Returns 0 for no vsync, 1 for vsync and -1 for adaptive. A game that paces presentation itself
// comes first, then DisableFrameDelay, then VSync; any VSync value other than 0 or 2 gives 1.
int32_t corvane_renderer_swap_interval()
{
    // A presentation_rate that returns a positive rate for 0.0 marks a game that paces its own
    // presentation.
    if (g_game && g_game->presentation_rate && g_game->presentation_rate(0.0) > 0.0)
        return 0;  // the game paces presentation itself
    if (g_config.DisableFrameDelay)
        return 0;
    switch (g_config.VSync) {
    case 0:
        return 0;
    case 2:
        return -1;
    default:
        return 1;
    }
}

// The refresh rate of the window's display, or 0.0 when there is no window, no display, no current
// mode, or the rate is unknown.
double corvane_window_display_hz(SDL_Window *window)
{
    SDL_DisplayID display = window ? SDL_GetDisplayForWindow(window) : 0;
    const SDL_DisplayMode *mode = display ? SDL_GetCurrentDisplayMode(display) : nullptr;
    return mode && mode->refresh_rate > 0.0f ? (double)mode->refresh_rate : 0.0;
}

// Vsync is requested only when the display reports a refresh rate; when the rate is unknown this
// returns 0.
int32_t corvane_renderer_window_swap_interval(SDL_Window *window)
{
    return corvane_window_display_hz(window) > 0.0 ? corvane_renderer_swap_interval() : 0;
}

// ---- output rectangle ---------------------------------------------------------------------------------

// Width factor N / D of the three display aspects: 4:3 (CRT), 8:7 (square pixels), 1:1 (square frame).
static const uint8_t kAspectNumerator[3] = {7, 1, 7};
// Example: a 256×224 frame at index 0 gets a width of 256 × 7 / 6 ≈ 298.7, which is 4:3 against
// 224; at index 2 it gets 224, which is square.
static const uint8_t kAspectDenominator[3] = {6, 1, 8};

// One axis: a remainder smaller than one scaled source pixel is stretched away, else the picture is
// centred.
static void fit_axis(int32_t out_size, int32_t source_size, int32_t scaled, int32_t *position, int32_t *size)
{
    // The threshold is the output size of one source pixel, rounded up. Example: out 1000, source
    // 224, scaled 996: the slack is 4 and the threshold (1000 + 223) / 224 = 5, so the result is
    // position 0, size 1000; scaled 900 gives position 50, size 900.
    int32_t slack = out_size - scaled;
    if (slack > 0 && slack <= (out_size + source_size - 1) / source_size) {
        *position = 0;
        *size = out_size;
    } else {
        *position = slack / 2;
        *size = scaled;
    }
}

// rect is x, y, width, height in output pixels. It is the whole output (at least 1×1) when any
// size is below 1 or IgnoreAspectRatio is set. A DisplayAspect above 2 counts as 0. s is the
// largest scale that fits both axes. Example: 256×224 into 1920×1080 at 4:3 gives s ≈ 4.821, a
// 1440×1080 picture at x 240, y 0.
void corvane_output_rect_plain(int32_t w, int32_t h, int32_t ow, int32_t oh, int32_t rect[4])
{
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = std::max(ow, 1);
    rect[3] = std::max(oh, 1);
    if (w >= 1 && h >= 1 && ow >= 1 && oh >= 1 && !g_config.IgnoreAspectRatio) {
        uint32_t index = g_config.DisplayAspect > 2 ? 0 : g_config.DisplayAspect;
        double dw = (double)kAspectNumerator[index] * w / kAspectDenominator[index];
        double s = std::min((double)ow / dw, (double)oh / h);
        int32_t rw = (int32_t)(dw * s + 0.5);
        int32_t rh = (int32_t)(h * s + 0.5);
        fit_axis(ow, w, rw, &rect[0], &rect[2]);
        fit_axis(oh, h, rh, &rect[1], &rect[3]);
    }
}

// A game's compute_viewport, when it has one, receives the plain rectangle and may replace it.
void corvane_output_rect(int32_t w, int32_t h, int32_t ow, int32_t oh, int32_t rect[4])
{
    corvane_output_rect_plain(w, h, ow, oh, rect);
    if (g_game && g_game->compute_viewport)
        g_game->compute_viewport(w, h, ow, oh, rect);
}

// ---- SDL back end -------------------------------------------------------------------------------------

static SDL_ScaleMode configured_scale_mode()
{
    return g_config.LinearFiltering ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST;
}

// When the driver refuses adaptive (-1), plain vsync is tried instead; a refused 0 or 1 is left as
// it is.
static void apply_swap_interval()
{
    int32_t interval = corvane_renderer_window_swap_interval(SDL_GetRenderWindow(g_renderer));
    if (!SDL_SetRenderVSync(g_renderer, interval) && interval < 0)
        SDL_SetRenderVSync(g_renderer, 1);  // adaptive refused by the driver
}

// The frame's pixels are 0xAARRGGBB words whose top byte nobody reads (blending is off), so ARGB8888 and
// XRGB8888 hold them alike. Of the two, take the one the renderer lists first: that is the format it draws
// in natively (a software renderer lists its window surface's format first), so SDL copies and scales the
// texture without converting every pixel. A renderer that lists neither gets ARGB8888.
static SDL_PixelFormat frame_texture_format()
{
    const auto *formats = (const SDL_PixelFormat *)SDL_GetPointerProperty(
        SDL_GetRendererProperties(g_renderer), SDL_PROP_RENDERER_TEXTURE_FORMATS_POINTER, nullptr);
    for (size_t i = 0; formats && formats[i] != SDL_PIXELFORMAT_UNKNOWN; i++)
        if (formats[i] == SDL_PIXELFORMAT_ARGB8888 || formats[i] == SDL_PIXELFORMAT_XRGB8888)
            return formats[i];
    return SDL_PIXELFORMAT_ARGB8888;
}

// Returns null on failure; each caller checks for it. Blending is off and filtering follows
// LinearFiltering.
static SDL_Texture *create_frame_texture(int32_t width, int32_t height)
{
    SDL_Texture *texture =
        SDL_CreateTexture(g_renderer, frame_texture_format(), SDL_TEXTUREACCESS_STREAMING, width, height);
    if (texture) {
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(texture, configured_scale_mode());
    }
    return texture;
}

// vsync -2 marks a failed query. An unknown display rate is printed as 60.
static void print_renderer_info(SDL_Window *window)
{
    const char *name = SDL_GetRendererName(g_renderer);
    int vsync = -2;
    if (!SDL_GetRenderVSync(g_renderer, &vsync))
        vsync = -2;
    double display_hz = corvane_window_display_hz(window);
    if (display_hz <= 0.0)
        display_hz = 60.0;
    std::printf("Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f)\n", name ? name : "(unknown)", vsync,
                display_hz, g_simulation_hz);
}

// The software output method names the "software" driver and never sets vsync; the others let SDL
// pick, honouring RendererApply's hint. The texture starts at the current frame size or the
// default size, and BeginDraw replaces it when the frame size differs.
bool SdlRenderer_Init(SDL_Window *window)
{
    if (g_config.Shader && g_config.Shader[0])
        std::fprintf(stderr, "Warning: Shaders are supported only with the OpenGL backend\n");
    if (g_config.OutputMethod == kOutputSdlSoftware) {
        g_renderer = SDL_CreateRenderer(window, "software");
    } else {
        g_renderer = SDL_CreateRenderer(window, nullptr);
        if (g_renderer)
            apply_swap_interval();
    }
    if (!g_renderer) {
        std::printf("Failed to create renderer: %s\n", SDL_GetError());
        return false;
    }
    // Printed only with the host-profile or frame-timing switch.
    if (g_switches.host_profile.set || g_switches.frame_timing)
        print_renderer_info(window);
    int32_t width = g_snes_width > 0 ? g_snes_width : kDefaultFrameWidth;
    int32_t height = g_snes_height > 0 ? g_snes_height : kDefaultFrameHeight;
    g_texture = create_frame_texture(width, height);
    if (!g_texture) {
        std::printf("Failed to create texture: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

// Resets the lock and coverage flags as well, so the next Init starts unlocked; with nothing
// created, it only resets them.
void SdlRenderer_Destroy()
{
    if (g_texture)
        SDL_DestroyTexture(g_texture);
    g_texture = nullptr;
    s_texture_locked = false;
    s_present_covers_output = false;
    if (g_renderer)
        SDL_DestroyRenderer(g_renderer);
    g_renderer = nullptr;
}

// Reports 0×0 and returns false when there is no renderer or SDL's query fails.
bool SdlRenderer_GetOutputSize(int32_t *width, int32_t *height)
{
    int w = 0;
    int h = 0;
    if (!g_renderer || !SDL_GetRenderOutputSize(g_renderer, &w, &h)) {
        *width = 0;
        *height = 0;
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

// Hands out width×height pixels of 0xAARRGGBB words and the row pitch in bytes, or null and 0 when
// there is no renderer or the lock fails; the caller must check for null. The destination
// rectangle is computed here, so EndDraw presents with the rectangle for this frame's size.
void SdlRenderer_BeginDraw(int32_t width, int32_t height, uint32_t **pixels, int32_t *pitch)
{
    *pixels = nullptr;
    *pitch = 0;
    if (!g_renderer)
        return;
    if (s_texture_locked) {
        SDL_UnlockTexture(g_texture);  // a BeginDraw without its EndDraw: never leave the texture locked
        s_texture_locked = false;
    }
    // A frame-size change replaces the texture; Die ends the run when the new one cannot be made.
    if (!g_texture || g_texture->w != width || g_texture->h != height) {
        if (g_texture)
            SDL_DestroyTexture(g_texture);
        g_texture = create_frame_texture(width, height);
        if (!g_texture)
            Die("SDL texture allocation failed");
    }
    SDL_SetTextureBlendMode(g_texture, SDL_BLENDMODE_NONE);
    int32_t ow = 0;
    int32_t oh = 0;
    SdlRenderer_GetOutputSize(&ow, &oh);
    corvane_output_rect(width, height, ow, oh, g_sdl_present_rect);
    // Example: the rectangle 240, 0, 1440, 1080 in a 1920×1080 output leaves bars, so this is
    // false and EndDraw clears; 0, 0, 1920, 1080 gives true.
    s_present_covers_output = ow > 0 && oh > 0 && g_sdl_present_rect[0] <= 0 && g_sdl_present_rect[1] <= 0 &&
                              g_sdl_present_rect[0] + g_sdl_present_rect[2] >= ow &&
                              g_sdl_present_rect[1] + g_sdl_present_rect[3] >= oh;
    g_sdl_renderer_rect[0] = 0;
    g_sdl_renderer_rect[1] = 0;
    g_sdl_renderer_rect[2] = width;
    g_sdl_renderer_rect[3] = height;
    // Only the frame's rectangle is locked; the pitch may be larger than width × 4.
    SDL_Rect source = {0, 0, width, height};
    void *locked = nullptr;
    int locked_pitch = 0;
    // On failure the pointer stays null and the lock flag false; EndDraw still draws the texture
    // and presents.
    if (!SDL_LockTexture(g_texture, &source, &locked, &locked_pitch)) {
        std::printf("Failed to lock texture: %s\n", SDL_GetError());
        return;
    }
    s_texture_locked = true;
    *pixels = (uint32_t *)locked;
    *pitch = locked_pitch;
}

// The unlock comes first because it hands the written pixels to SDL before SDL_RenderTexture draws
// the texture.
void SdlRenderer_EndDraw()
{
    if (!g_renderer)
        return;
    if (s_texture_locked) {
        SDL_UnlockTexture(g_texture);
        s_texture_locked = false;
    }
    // The opaque frame overwrites every pixel of its rectangle, so black bars need clearing only when the
    // rectangle leaves part of the drawable area uncovered (a software renderer otherwise fills the whole
    // window once more for nothing).
    if (!g_texture || !s_present_covers_output) {
        SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
        SDL_RenderClear(g_renderer);
    }
    // The source is the whole frame; the destination is the rectangle BeginDraw computed.
    if (g_texture) {
        SDL_FRect source = {(float)g_sdl_renderer_rect[0], (float)g_sdl_renderer_rect[1],
                            (float)g_sdl_renderer_rect[2], (float)g_sdl_renderer_rect[3]};
        SDL_FRect destination = {(float)g_sdl_present_rect[0], (float)g_sdl_present_rect[1],
                                 (float)g_sdl_present_rect[2], (float)g_sdl_present_rect[3]};
        SDL_RenderTexture(g_renderer, g_texture, &source, &destination);
    }
    SDL_RenderPresent(g_renderer);
}

// Applies changed vsync and filtering settings to the existing renderer and texture without
// recreating them; as in Init, the software output method gets no vsync.
void SdlRenderer_Reconfigure()
{
    if (!g_renderer)
        return;
    if (g_config.OutputMethod != kOutputSdlSoftware)
        apply_swap_interval();
    if (g_texture)
        SDL_SetTextureScaleMode(g_texture, configured_scale_mode());
}

// Fills every slot of the table with the SDL back end.
void SdlRenderer_Create(RendererFuncs *funcs)
{
    funcs->Init = SdlRenderer_Init;
    funcs->Destroy = SdlRenderer_Destroy;
    funcs->GetOutputSize = SdlRenderer_GetOutputSize;
    funcs->BeginDraw = SdlRenderer_BeginDraw;
    funcs->EndDraw = SdlRenderer_EndDraw;
    funcs->Reconfigure = SdlRenderer_Reconfigure;
}

SDL_Renderer *SdlRenderer_Get()
{
    return g_renderer;
}

// Copies the destination rectangle (x, y, width, height) from the last BeginDraw; it is all zeros
// before the first one.
void SdlRenderer_PresentRect(int32_t rect[4])
{
    std::memcpy(rect, g_sdl_present_rect, sizeof(g_sdl_present_rect));
}

// ---- window -------------------------------------------------------------------------------------------

void corvane_window_base_size(int32_t frame_width, int32_t *base_w, int32_t *base_h)
{
    *base_w = corvane_descriptor_window_width(g_game, frame_width);
    *base_h = corvane_descriptor_window_height(g_game);
}

// Counts the whole multiples of the base size that fit in the usable area less the window borders;
// a final multiple counts when at least three quarters of it fit. Example: usable 1920×1040,
// borders 31/1/1/1, base 256×224: width gives 1982 / 256 = 7, height 1064 / 224 = 4, so the result
// is 4. On a tiny display the result can be 0 or less.
int32_t corvane_window_scale_limit(int32_t usable_w, int32_t usable_h, int32_t top, int32_t left, int32_t bottom,
                                   int32_t right, int32_t base_w, int32_t base_h)
{
    if (base_w <= 0 || base_h <= 0)
        return 1;
    int32_t by_width = (usable_w - left - right + base_w / 4) / base_w;
    int32_t by_height = (usable_h - top - bottom + base_h / 4) / base_h;
    return std::min(by_width, by_height);
}

// Does nothing for a missing, fullscreen, minimized or maximized window. The new scale is clamped
// between 1 and the limit, the window is resized, and it is then centred on the mouse within the
// usable area, or on the screen when the display bounds are unknown.
void ChangeWindowScale(int32_t delta)
{
    if (!g_host.window)
        return;
    SDL_WindowFlags flags = SDL_GetWindowFlags(g_host.window);
    if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED))
        return;
    int32_t base_w = 0;
    int32_t base_h = 0;
    corvane_window_base_size(g_snes_width > 0 ? g_snes_width : kDefaultFrameWidth, &base_w, &base_h);

    SDL_DisplayID display = SDL_GetDisplayForWindow(g_host.window);
    SDL_Rect usable;
    bool have_bounds = display && SDL_GetDisplayUsableBounds(display, &usable);
    // Border sizes assumed when SDL cannot report them; without display bounds the limit stays 10.
    int top = 31, left = 1, bottom = 1, right = 1;
    int32_t largest = 10;
    if (have_bounds) {
        if (!SDL_GetWindowBordersSize(g_host.window, &top, &left, &bottom, &right)) {
            top = 31;
            left = bottom = right = 1;
        }
        largest = corvane_window_scale_limit(usable.w, usable.h, top, left, bottom, right, base_w, base_h);
    }
    // max is applied after min, so a limit below 1 still yields scale 1.
    int32_t scale = std::max(std::min(g_host.current_window_scale + delta, largest), 1);
    g_host.current_window_scale = scale;
    int32_t width = scale * base_w;
    int32_t height = scale * base_h;
    SDL_SetWindowSize(g_host.window, width, height);

    if (!have_bounds) {
        SDL_SetWindowPosition(g_host.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        return;
    }
    float mx = 0.0f;
    float my = 0.0f;
    SDL_GetGlobalMouseState(&mx, &my);
    // The upper and left limits are applied last, so they win on a display too small for the window.
    int32_t x = (int32_t)mx - width / 2;
    x = std::min(x, usable.x + usable.w - right - width);
    x = std::max(x, usable.x + left);
    int32_t y = (int32_t)my - height / 2;
    y = std::min(y, usable.y + usable.h - bottom - height);
    y = std::max(y, usable.y + top);
    SDL_SetWindowPosition(g_host.window, x, y);
}

// Flips fullscreen and the cursor, and records Fullscreen as 1 or 0, so a stored 2 becomes 1 once
// fullscreen is toggled on. Returns the new state.
int32_t corvane_toggle_fullscreen()
{
    g_host.win_flags ^= SDL_WINDOW_FULLSCREEN;
    bool on = (g_host.win_flags & SDL_WINDOW_FULLSCREEN) != 0;
    if (g_host.window)
        SDL_SetWindowFullscreen(g_host.window, on);
    if (s_cursor_shown)
        SDL_HideCursor();
    else
        SDL_ShowCursor();
    s_cursor_shown = !s_cursor_shown;
    g_config.Fullscreen = on ? 1 : 0;
    return on ? 1 : 0;
}

// Sets an explicit state and derives the cursor flag from it, rather than flipping it, so the two
// are back in step; g_config.Fullscreen is left as it is.
void corvane_apply_fullscreen(bool on)
{
    if (on)
        g_host.win_flags |= SDL_WINDOW_FULLSCREEN;
    else
        g_host.win_flags &= ~(uint64_t)SDL_WINDOW_FULLSCREEN;
    if (g_host.window)
        SDL_SetWindowFullscreen(g_host.window, on);
    s_cursor_shown = !on;
    if (on)
        SDL_HideCursor();
    else
        SDL_ShowCursor();
}

// Fullscreen always gives normal handling, and Ctrl makes any point drag the window. Otherwise the
// outer 20 pixels resize it, by edge or corner. Example: in an 800×600 window, point (5, 590) is
// column 0, row 2, which is the bottom-left resize.
SDL_HitTestResult corvane_hit_test(bool fullscreen, bool ctrl_held, int32_t x, int32_t y, int32_t width,
                                   int32_t height)
{
    const int32_t kBorder = 20;
    if (fullscreen)
        return SDL_HITTEST_NORMAL;
    if (ctrl_held)
        return SDL_HITTEST_DRAGGABLE;
    int32_t column = x < kBorder ? 0 : (x < width - kBorder ? 1 : 2);
    static const SDL_HitTestResult kTable[3][3] = {
        {SDL_HITTEST_RESIZE_TOPLEFT, SDL_HITTEST_RESIZE_TOP, SDL_HITTEST_RESIZE_TOPRIGHT},
        {SDL_HITTEST_RESIZE_LEFT, SDL_HITTEST_NORMAL, SDL_HITTEST_RESIZE_RIGHT},
        {SDL_HITTEST_RESIZE_BOTTOMLEFT, SDL_HITTEST_RESIZE_BOTTOM, SDL_HITTEST_RESIZE_BOTTOMRIGHT},
    };
    int32_t row = y < kBorder ? 0 : (y < height - kBorder ? 1 : 2);
    return kTable[row][column];
}

// SDL's hit-test callback. It reads the window size, the fullscreen flag and the Ctrl state at
// each call; data is unused.
SDL_HitTestResult HitTestCallback(SDL_Window *window, const SDL_Point *point, void *data)
{
    (void)data;
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window, &w, &h);
    bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    bool ctrl = (SDL_GetModState() & SDL_KMOD_CTRL) != 0;
    return corvane_hit_test(fullscreen, ctrl, point->x, point->y, w, h);
}
