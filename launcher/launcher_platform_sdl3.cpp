// The launcher window on SDL3 and OpenGL 3.3 core: opening in its order (SDL start, context attributes,
// fitted creation, second sizing in window units), metrics, icon, present and close. The sizing rules are
// pure functions below the SDL calls. Launcher thread only.
#include "launcher/launcher_platform_sdl3.h"

#define SDL_MAIN_HANDLED
#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>

#include <cstdio>
#include <cstdlib>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_gl.h"
#include "platform/platform_locale.h"
#include "platform/platform_switches.h"
#include "platform/platform_window_name.h"

namespace {

// The quit flag that launcher_platform_set_quit_sdl sets and only quit_sdl_when_asked reads;
// starting at 1, a launcher that owns SDL shuts it down on close or on a window or context
// failure.
uint8_t s_quit_sdl = 1;

// The room left around a fitted window at creation, on each axis.
constexpr int kCreationMargin = 64;
// The smallest fitted size while the usable area allows it.
constexpr int kFittedMinWidth = 820;
constexpr int kFittedMinHeight = 600;

// The one place SDL_Quit is called: from close and from the open failures that follow a successful
// SDL_Init; an SDL_Init failure returns without it.
void quit_sdl_when_asked()
{
    if (s_quit_sdl)
        SDL_Quit();
}

// ZAZ_FORCE_USABLE_BOUNDS: "WxH" with both at least 1, at origin 0, 0.
bool forced_bounds(LauncherUsableBounds *out)
{
    // The switch wins over any display query; sscanf must convert both numbers, so "1280x720"
    // gives {0, 0, 1280, 720} while "1280" or "0x720" is refused and the display is asked instead.
    const char *text = g_switches.zaz_force_usable_bounds;
    int w = 0, h = 0;
    if (!text || sscanf(text, "%dx%d", &w, &h) != 2 || w < 1 || h < 1)
        return false;
    *out = LauncherUsableBounds{0, 0, w, h};
    return true;
}

bool display_bounds(SDL_DisplayID display, LauncherUsableBounds *out)
{
    SDL_Rect rect;
    // A display ID of 0 means no display (SDL_GetPrimaryDisplay's failure value), so the query is
    // skipped and the caller treats the area as unknown.
    if (display == 0 || !SDL_GetDisplayUsableBounds(display, &rect))
        return false;
    *out = LauncherUsableBounds{rect.x, rect.y, rect.w, rect.h};
    return true;
}

int at_least(int value, int floor)
{
    return value < floor ? floor : value;
}

int smaller(int a, int b)
{
    return a < b ? a : b;
}

void create_window(LauncherPlatform *platform, const char *title, int width, int height, bool sized)
{
    SDL_WindowFlags flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
    // The automation script can run without a visible window.
    if (g_switches.zaz_script && g_switches.zaz_test_hidden)
        flags |= SDL_WINDOW_HIDDEN;
    // The first sizing runs before the window exists, so neither scale nor borders are known: only
    // the primary display's usable area (or the forced one) fits the request. Unsized, the
    // requested numbers go to SDL as they are.
    int create_w = width, create_h = height;
    if (sized) {
        LauncherUsableBounds bounds;
        bool known = forced_bounds(&bounds) || display_bounds(SDL_GetPrimaryDisplay(), &bounds);
        launcher_platform_initial_size(width, height, known ? &bounds : nullptr, &create_w, &create_h);
    }
    // The title is UTF-8 (an em dash in "<game> — Launcher"): the window manager must get it as such, in
    // _NET_WM_NAME and, as ICCCM text, in WM_NAME.
    PlatformUtf8TextScope utf8_text;
    platform->window = SDL_CreateWindow(title ? title : "Launcher", create_w, create_h, flags);
    platform_window_name_x11(platform->window);
}

bool create_context(LauncherPlatform *platform)
{
    platform->gl_context = SDL_GL_CreateContext(platform->window);
    if (!platform->gl_context)
        return false;
    SDL_GL_MakeCurrent(platform->window, platform->gl_context);
    // Swap interval 1 ties each present to the display's refresh; the context is made current
    // first so this and every later GL call on the launcher thread reach it.
    SDL_GL_SetSwapInterval(1);
    return true;
}

// The second sizing, now that the window and its scale exist.
void size_in_window_units(LauncherPlatform *platform, int width, int height)
{
    SDL_Window *window = platform->window;
    SDL_DisplayID display = SDL_GetDisplayForWindow(window);
    LauncherUsableBounds bounds;
    bool known = forced_bounds(&bounds) || display_bounds(display, &bounds);
    LauncherWindowBorders borders = {0, 0, 0, 0};
    // Borders are asked only when an area is known, the only case where the plan uses them; a
    // failed query zeroes them rather than trust a partial fill.
    if (known && !SDL_GetWindowBordersSize(window, &borders.top, &borders.left, &borders.bottom, &borders.right))
        borders = LauncherWindowBorders{0, 0, 0, 0};
    LauncherWindowPlan plan =
        launcher_platform_plan_window(width, height, platform->coord_scale, known ? &bounds : nullptr, borders);
    if (!plan.resize)
        return;
    SDL_SetWindowSize(window, plan.width, plan.height);
    if (plan.centre)
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    else
        SDL_SetWindowPosition(window, plan.x, plan.y);
    if (plan.maximise)
        SDL_MaximizeWindow(window);
    // X11 applies size changes asynchronously: wait for them so that the metrics read the new size.
    SDL_SyncWindow(window);
    launcher_platform_refresh_metrics(platform);
}

}  // namespace

void launcher_platform_initial_size(int width, int height, const LauncherUsableBounds *usable, int *out_width,
                                    int *out_height)
{
    *out_width = width;
    *out_height = height;
    if (!usable || width < 1 || height < 1)
        return;
    const int aw = usable->w - kCreationMargin;
    const int ah = usable->h - kCreationMargin;
    // An area no larger than the margin, or a request that already fits, keeps the request
    // unchanged.
    if (aw < 1 || ah < 1 || (width <= aw && height <= ah))
        return;
    // f = min(aw / W, ah / H) in exact fractions: the side that limits keeps its whole usable length, the
    // other is scaled and truncated, so no rounding of f can lose a pixel.
    int sw, sh;
    // Cross-multiplying in 64 bits compares aw/width with ah/height without division or overflow.
    // Example: 1920x1080 in a 1600x900 area gives aw 1536, ah 836; 1536*1080 exceeds 836*1920, so
    // height limits: sw = 1920*836/1080 = 1486, sh = 836.
    if (static_cast<int64_t>(aw) * height <= static_cast<int64_t>(ah) * width) {
        sw = aw;
        sh = static_cast<int>(static_cast<int64_t>(height) * aw / width);
    } else {
        sw = static_cast<int>(static_cast<int64_t>(width) * ah / height);
        sh = ah;
    }
    // The floors apply per axis and can break the shape: 1920x1080 in a 900x700 area gives sw 836,
    // sh 470, then the height is raised to 600. A length truncated to 0 (a very thin request)
    // falls back to the requested one.
    if (sw < kFittedMinWidth && aw >= kFittedMinWidth)
        *out_width = kFittedMinWidth;
    else
        *out_width = smaller(sw, aw) != 0 ? smaller(sw, aw) : width;
    if (ah >= kFittedMinHeight && sh < kFittedMinHeight)
        *out_height = kFittedMinHeight;
    else
        *out_height = smaller(sh, ah) != 0 ? smaller(sh, ah) : height;
}

LauncherWindowPlan launcher_platform_plan_window(int width, int height, float coord_scale,
                                                 const LauncherUsableBounds *usable, LauncherWindowBorders borders)
{
    LauncherWindowPlan plan = {};
    // A non-positive scale counts as 1; targets are truncated window units, e.g. 1280x800 at 1.5
    // gives 1920x1200.
    const float s = coord_scale > 0.0f ? coord_scale : 1.0f;
    const int target_w = static_cast<int>(static_cast<float>(width) * s);
    const int target_h = static_cast<int>(static_cast<float>(height) * s);
    // With no area there is nothing to fit against: only a scale other than 1 changes the size,
    // and SDL does the centring.
    if (!usable) {
        if (s != 1.0f) {
            plan.resize = true;
            plan.centre = true;
            plan.width = target_w;
            plan.height = target_h;
        }
        return plan;
    }
    // 16 scaled units on each side, truncated before doubling: 2 * 24 = 48 at scale 1.5.
    const int margin = 2 * static_cast<int>(s * 16.0f);
    const int avail_w = usable->w - borders.left - borders.right - margin;
    const int avail_h = usable->h - borders.top - borders.bottom - margin;
    plan.resize = true;
    // With no room left after borders and margin, the target is applied as is; otherwise each axis
    // is clamped and the window maximised. Example: 2560x1600 at scale 2 (margin 64) in a
    // 1920x1080 area with a 30 top border becomes 1856x986, maximised.
    if (avail_w < 1 || avail_h < 1 || (target_w <= avail_w && target_h <= avail_h)) {
        plan.width = target_w;
        plan.height = target_h;
    } else {
        plan.width = smaller(avail_w, target_w);
        plan.height = smaller(avail_h, target_h);
        plan.maximise = true;
    }
    // Centred with its frame inside the area; at_least keeps the frame's top-left inside when the
    // window is larger than the area. For the example above x = (1920 - 1856) / 2 = 32 and y = 30
    // + (1080 - 1016) / 2 = 62.
    plan.x = at_least(usable->x + borders.left + (usable->w - (plan.width + borders.left + borders.right)) / 2,
                      usable->x + borders.left);
    plan.y = at_least(usable->y + borders.top + (usable->h - (plan.height + borders.top + borders.bottom)) / 2,
                      usable->y + borders.top);
    return plan;
}

LauncherMetrics launcher_platform_metrics(int width, int height, int pixel_width, int pixel_height,
                                          float display_scale, const char *forced_scale)
{
    LauncherMetrics m = {width, height, 1.0f, 1.0f};
    const bool forced = forced_scale && forced_scale[0];
    if (display_scale <= 0.0f && !forced)
        return m;
    float scale = display_scale > 0.0f ? display_scale : 1.0f;
    // A forced value that does not read as a number in (1, 4] is ignored, leaving the display's
    // scale, or 1 when that is unknown.
    if (forced) {
        double v = strtod(forced_scale, nullptr);
        if (v > 1.0 && v <= 4.0)
            scale = static_cast<float>(v);
    }
    m.display_scale = scale;
    // A system that does not scale window units (they equal pixels) leaves the scaling to the interface:
    // it lays out in pixels divided by the scale, and converts back by the ratio actually obtained.
    if (width >= 1 && scale > 1.0f && width == pixel_width) {
        // Example: a 1366-unit window at 1.25 lays out 1092 wide and coord_scale is 1366 / 1092
        // (about 1.251), so logical coordinates times coord_scale reach the right edge. Where
        // window units differ from pixels the logical size stays the window size, coord_scale 1.
        const int scaled_w = static_cast<int>(static_cast<float>(width) / scale);
        m.logical_width = static_cast<int32_t>(static_cast<float>(pixel_width) / scale);
        m.logical_height = static_cast<int32_t>(static_cast<float>(pixel_height) / scale);
        if (scaled_w >= 1)
            m.coord_scale = static_cast<float>(width) / static_cast<float>(scaled_w);
    }
    return m;
}

int launcher_platform_open(LauncherPlatform *platform, const char *title, int logical_width, int logical_height)
{
    // A null record is refused; otherwise it is cleared first, so every failure below leaves null
    // window and context fields.
    if (!platform)
        return 0;
    *platform = LauncherPlatform{};
    launcher_boot_timing_mark("tvu:platform_open:begin");

    // With SDL_MAIN_HANDLED SDL does not supply the entry point, so SDL must be declared ready
    // before SDL_Init.
    SDL_SetMainReady();
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) {
        fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return 0;
    }
    const int version = SDL_GetVersion();
    fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", SDL_VERSIONNUM_MAJOR(version),
            SDL_VERSIONNUM_MINOR(version), SDL_VERSIONNUM_MICRO(version), SDL_GetRevision());

    // These attributes are set before the window is created, as SDL applies them to what is made
    // afterwards; no depth buffer is requested.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    const bool sized = logical_width >= 1 && logical_height >= 1;
    create_window(platform, title, logical_width, logical_height, sized);
    if (!platform->window) {
        fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_when_asked();
        return 0;
    }
    if (!create_context(platform)) {
        fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(platform->window);
        platform->window = nullptr;
        quit_sdl_when_asked();
        return 0;
    }
    launcher_platform_refresh_metrics(platform);
    if (sized)
        size_in_window_units(platform, logical_width, logical_height);
    launcher_boot_timing_mark("tvu:platform_open:window+gl_ready");
    return 1;
}

void launcher_platform_refresh_metrics(LauncherPlatform *platform)
{
    if (!platform || !platform->window)
        return;
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(platform->window, &w, &h);
    SDL_GetWindowSizeInPixels(platform->window, &pw, &ph);
    // Pixel sizes are stored as SDL reports them; only the logical size and scales go through
    // launcher_platform_metrics, which treats SDL's failure value 0 for the scale as unknown.
    platform->pixel_width = pw;
    platform->pixel_height = ph;
    LauncherMetrics m =
        launcher_platform_metrics(w, h, pw, ph, SDL_GetWindowDisplayScale(platform->window), g_switches.zaz_force_scale);
    platform->logical_width = m.logical_width;
    platform->logical_height = m.logical_height;
    platform->display_scale = m.display_scale;
    platform->coord_scale = m.coord_scale;
}

void launcher_platform_set_icon(LauncherPlatform *platform, const char *image_path)
{
    if (!platform || !platform->window || !image_path || !image_path[0])
        return;
    int w = 0, h = 0;
    uint8_t *pixels = launcher_image_load_rgba(image_path, &w, &h);
    if (!pixels)
        return;
    // The surface wraps the loaded pixels without copying them (rows of w * 4 bytes), so it is
    // destroyed before the pixels are freed; SDL_SetWindowIcon keeps its own copy.
    SDL_Surface *surface = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_RGBA32, pixels, w * 4);
    if (surface) {
        SDL_SetWindowIcon(platform->window, surface);
        SDL_DestroySurface(surface);
    }
    launcher_image_free(pixels);
}

void launcher_platform_present(LauncherPlatform *platform)
{
    if (platform && platform->window)
        SDL_GL_SwapWindow(platform->window);
}

void launcher_platform_close(LauncherPlatform *platform)
{
    if (!platform)
        return;
    if (platform->gl_context) {
        // The context goes before the window it was made for; the cleared fields make present and
        // refresh_metrics do nothing afterwards.
        SDL_GL_DestroyContext(platform->gl_context);
        platform->gl_context = nullptr;
    }
    if (platform->window) {
        SDL_DestroyWindow(platform->window);
        platform->window = nullptr;
    }
    quit_sdl_when_asked();
}

void launcher_platform_set_quit_sdl(int quit)
{
    s_quit_sdl = quit ? 1 : 0;
}
