// The launcher's window loop in its least form, until the launcher's views are built: every pass waits up
// to 16 ms for events, takes a quit or close request, steps the automation script (which can take
// screenshots and end the run), clears the window to the theme's background and presents. Nothing is
// drawn, captured or played; the window can only be closed.
// Threading: the launcher's main thread.
#include "launcher_ui/launcher_backend.h"

#include <SDL3/SDL.h>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl3.h"
#include "launcher/launcher_theme.h"
#include "platform/platform_gl_funcs.h"

namespace {

constexpr int32_t kActionPlay = 1;
constexpr int32_t kActionQuit = 2;
constexpr Sint32 kEventWaitMs = 16;

bool is_close_request(const SDL_Event &event)
{
    return event.type == SDL_EVENT_QUIT || event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED;
}

void take_events(LauncherPlatform *platform)
{
    SDL_Event event;
    if (!SDL_WaitEventTimeout(&event, kEventWaitMs))
        return;
    do {
        if (is_close_request(event))
            platform->close_requested = 1;
    } while (SDL_PollEvent(&event));
}

void clear_to_background(const LauncherPlatform *platform, const LauncherTheme *theme)
{
    if (!platform->gl_context || !launcher_gl_funcs_ready())
        return;
    g_gl.glViewport(0, 0, platform->pixel_width, platform->pixel_height);
    g_gl.glClearColor(theme->bg[0], theme->bg[1], theme->bg[2], theme->bg[3]);
    g_gl.glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

int32_t launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme)
{
    if (!platform || !model || !theme)
        return kActionQuit;
    launcher_boot_timing_mark("tvu:backend_run:begin");
    launcher_debug_init();
    while (model->action == 0 && !platform->close_requested) {
        take_events(platform);
        launcher_platform_refresh_metrics(platform);
        clear_to_background(platform, theme);
        launcher_debug_step(platform, model);
        launcher_platform_present(platform);
    }
    launcher_boot_timing_mark("tvu:action_requested");
    if (model->action == 0)
        model->action = model->game_running ? kActionPlay : kActionQuit;
    return model->action;
}
