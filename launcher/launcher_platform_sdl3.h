// The launcher's own window: SDL3 with an OpenGL 3.3 core context, opened before the launcher's model is
// built and closed after its loop. Opening fits the window to the display's usable area; the metrics
// (logical size, pixel size, scales) are kept current for the user interface. Whether closing also shuts
// SDL down is a flag, so that a launcher opened over a running game leaves SDL up for the game.
// Threading: the launcher's thread only, which owns the OpenGL context.
#pragma once

#include <SDL3/SDL_video.h>

#include <cstdint>

struct LauncherPlatform {
    SDL_Window *window;        // null when closed
    SDL_GLContext gl_context;  // null when closed
    int32_t logical_width;     // the size the user interface lays out in
    int32_t logical_height;
    int32_t pixel_width;  // the drawable size in pixels
    int32_t pixel_height;
    float display_scale;      // the display's content scale (or the forced one): fonts and metrics scale by it
    float coord_scale;        // window units per logical unit (1 when the system already scales window units)
    uint8_t close_requested;  // set by the launcher loop when the window is asked to close
};

// Opens the window (the record is cleared first). title null: "Launcher". A width or height below 1
// requests no size: the window is created so, unfitted. 1 on success; 0 on failure with a "[launcher]"
// line and null window and context (SDL is shut down after a window or context failure when the quit flag
// is set). Null platform: 0.
int launcher_platform_open(LauncherPlatform *platform, const char *title, int logical_width, int logical_height);
// Re-reads the sizes and scales; nothing without a platform or window. The launcher loop calls it every
// frame.
void launcher_platform_refresh_metrics(LauncherPlatform *platform);
// Sets the window icon from an image file; nothing without a window or path, and the icon stays as it was
// when the file does not load.
void launcher_platform_set_icon(LauncherPlatform *platform, const char *image_path);
// Shows the frame drawn (swaps the buffers) when there is a window.
void launcher_platform_present(LauncherPlatform *platform);
// Destroys the context and the window (both fields cleared), then shuts SDL down when the quit flag is set.
void launcher_platform_close(LauncherPlatform *platform);
// The quit flag (initially set): cleared, closing the window leaves SDL initialised for a running game.
void launcher_platform_set_quit_sdl(int quit);

// ---- the sizing rules, as pure functions of their inputs --------------------------------------------

// A usable display area: origin and size in window units.
struct LauncherUsableBounds {
    int x, y, w, h;
};

// The size the window is created at for a requested logical size, given the usable area (null: unknown).
// Inside the area less 64 on each axis the request stands; otherwise it is scaled down to fit, keeping its
// shape, but not below 820 wide or 600 high while the area allows that.
void launcher_platform_initial_size(int width, int height, const LauncherUsableBounds *usable, int *out_width,
                                    int *out_height);

// The window's frame: border sizes in window units.
struct LauncherWindowBorders {
    int top, left, bottom, right;
};

// What the second sizing does to the created window.
struct LauncherWindowPlan {
    bool resize;    // false: the window is left as created
    bool centre;    // no usable area known: resize and let SDL centre the window on its display
    bool maximise;  // the request did not fit: maximised after being placed
    int width, height;
    int x, y;  // the placement when not centred
};

// The second sizing, in window units: the requested logical size times coord_scale (1 when not positive)
// placed centred in the usable area (null: unknown) inside the borders and a margin, shrunk and maximised
// when it does not fit.
LauncherWindowPlan launcher_platform_plan_window(int width, int height, float coord_scale,
                                                 const LauncherUsableBounds *usable, LauncherWindowBorders borders);

// The metrics from what the window reports: its size in window units, its size in pixels and the display
// scale (0 or less: unknown), with forced_scale (ZAZ_FORCE_SCALE's text, null or empty: none) replacing the
// scale when it reads as a number above 1 and at most 4.
struct LauncherMetrics {
    int32_t logical_width, logical_height;
    float display_scale, coord_scale;
};
LauncherMetrics launcher_platform_metrics(int width, int height, int pixel_width, int pixel_height,
                                          float display_scale, const char *forced_scale);
