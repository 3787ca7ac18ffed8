// Launcher automation script and screenshots. The script is copied once into a fixed buffer and split in
// place; each step consumes at most one command. Injected input goes through SDL's event queue as if the
// window had received it, so the launcher's own event loop handles it in the following frames.
// Launcher thread only.
#include "launcher/launcher_debug.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/launcher_gl.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl3.h"
#include "launcher/launcher_settings_ops.h"
#include "platform/platform_files.h"
#include "platform/platform_gl_funcs.h"
#include "platform/platform_switches.h"

// Only the PNG encoder to memory is needed; private symbols keep other users of stb in the program apart.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace {

constexpr size_t kScriptSize = 2048;
constexpr int kMaxCommands = 64;
constexpr size_t kTextSize = 256;
constexpr int kQuitAction = 2;

struct ScriptState {
    char script[kScriptSize];
    const char *cmds[kMaxCommands];
    int cmd_count;
    int cmd_index;
    int wait_frames;
    bool active;
    bool quit;  // the script ran "quit" (its end without it may leave the window open)
    // The text of the last "text:" command: its queued event points here, so it must outlive the event.
    char text[kTextSize];
};
ScriptState s;

void *(*s_alloc)(size_t) = nullptr;

void *alloc_buffer(size_t size)
{
    return s_alloc ? s_alloc(size) : std::malloc(size);
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool starts_with(const char *text, const char *prefix, const char **rest)
{
    const size_t n = std::strlen(prefix);
    if (std::strncmp(text, prefix, n) != 0)
        return false;
    *rest = text + n;
    return true;
}

// Decimal integer as the C library reads it: no number gives 0; values past int are held at its ends.
int read_int(const char *text)
{
    const long value = std::strtol(text, nullptr, 10);
    return value < INT_MIN ? INT_MIN : (value > INT_MAX ? INT_MAX : static_cast<int>(value));
}

SDL_WindowID window_id(const LauncherPlatform *platform)
{
    return platform && platform->window ? SDL_GetWindowID(platform->window) : 0;
}

struct ViewName {
    const char *name;
    int32_t view;
};
constexpr ViewName kScriptViews[] = {
    {"dashboard", 0}, {"settings", 1},     {"controller", 2}, {"assist_tools", 5},
    {"credits", 6},   {"netplay_mode", 8}, {"netplay", 3},    {"lobby", 7},
};

void run_view(LauncherModel *model, const char *name)
{
    for (const ViewName &row : kScriptViews) {
        if (std::strcmp(name, row.name) != 0)
            continue;
        launcher_model_set_view(model, row.view);
        // Opening the netplay view by script starts it afresh, not in the lobby the provider reported.
        if (row.view == 3)
            model->lobby_in_progress = 0;
        return;
    }
}

void run_size(LauncherPlatform *platform, const char *args)
{
    int w = 0, h = 0;
    if (std::sscanf(args, "%dx%d", &w, &h) != 2 || w < 1 || h < 1)
        return;
    if (!platform || !platform->window)
        return;
    SDL_SetWindowSize(platform->window, w, h);
    // The window system applies the size on its own time; wait for it so the metrics read the new one.
    SDL_SyncWindow(platform->window);
    launcher_platform_refresh_metrics(platform);
}

void push(SDL_Event &event)
{
    SDL_PushEvent(&event);
}

void run_click(LauncherPlatform *platform, const char *args)
{
    float x = 0, y = 0;
    if (std::sscanf(args, "%f,%f", &x, &y) != 2)
        return;
    const SDL_WindowID id = window_id(platform);
    SDL_WarpMouseInWindow(platform ? platform->window : nullptr, x, y);
    SDL_Event motion = {};
    motion.motion.type = SDL_EVENT_MOUSE_MOTION;
    motion.motion.windowID = id;
    motion.motion.x = x;
    motion.motion.y = y;
    push(motion);
    SDL_Event button = {};
    button.button.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    button.button.windowID = id;
    button.button.button = SDL_BUTTON_LEFT;
    button.button.down = true;
    button.button.clicks = 1;
    button.button.x = x;
    button.button.y = y;
    push(button);
    button.button.type = SDL_EVENT_MOUSE_BUTTON_UP;
    button.button.down = false;
    push(button);
}

void run_key(LauncherPlatform *platform, const char *name)
{
    const SDL_Keycode key = std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
    if (key == SDLK_UNKNOWN) {
        std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
        return;
    }
    SDL_Event event = {};
    event.key.type = SDL_EVENT_KEY_DOWN;
    event.key.windowID = window_id(platform);
    event.key.key = key;
    event.key.scancode = SDL_GetScancodeFromKey(key, nullptr);
    event.key.down = true;
    push(event);
    event.key.type = SDL_EVENT_KEY_UP;
    event.key.down = false;
    push(event);
}

void run_text(LauncherPlatform *platform, const char *text)
{
    lm_copy_text(s.text, sizeof s.text, text);
    SDL_Event event = {};
    event.text.type = SDL_EVENT_TEXT_INPUT;
    event.text.windowID = window_id(platform);
    event.text.text = s.text;
    push(event);
}

void run_shot(LauncherPlatform *platform, const char *path)
{
    if (platform && platform->pixel_width >= 1 && platform->pixel_height >= 1)
        launcher_capture_png(path, platform->pixel_width, platform->pixel_height);
}

// Commands that need no model and may run while the model is busy.
bool runs_without_model(const char *cmd)
{
    static const char *const kPrefixes[] = {"size:", "click:", "key:", "text:", "wait:", "shot:"};
    for (const char *prefix : kPrefixes) {
        if (std::strncmp(cmd, prefix, std::strlen(prefix)) == 0)
            return true;
    }
    return std::strcmp(cmd, "quit") == 0;
}

// Runs the next command; true when the script is over (its end, or "quit"). Without a model, a command
// that needs one stays next in line.
bool step_impl(LauncherPlatform *platform, LauncherModel *model)
{
    if (s.cmd_index >= s.cmd_count)
        return true;
    const char *cmd = s.cmds[s.cmd_index];
    if (!model && !runs_without_model(cmd))
        return false;
    s.cmd_index++;
    const char *arg = nullptr;
    if (starts_with(cmd, "view:", &arg)) {
        run_view(model, arg);
    } else if (starts_with(cmd, "player:", &arg)) {
        model->config_player = std::max(0, std::min(read_int(arg), kLauncherMaxPlayers - 1));
    } else if (starts_with(cmd, "capbtn:", &arg)) {
        launcher_model_begin_capture(model, read_int(arg));
    } else if (starts_with(cmd, "caphk:", &arg)) {
        launcher_model_begin_hk_capture(model, read_int(arg));
    } else if (starts_with(cmd, "size:", &arg)) {
        run_size(platform, arg);
    } else if (starts_with(cmd, "click:", &arg)) {
        run_click(platform, arg);
    } else if (starts_with(cmd, "key:", &arg)) {
        run_key(platform, arg);
    } else if (starts_with(cmd, "text:", &arg)) {
        run_text(platform, arg);
    } else if (starts_with(cmd, "wait:", &arg)) {
        s.wait_frames = read_int(arg);
    } else if (starts_with(cmd, "shot:", &arg)) {
        run_shot(platform, arg);
    } else if (std::strcmp(cmd, "quit") == 0) {
        s.quit = true;
        return true;
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    }
    return false;
}

// Drops the alpha bytes and reverses the rows: OpenGL reads from the bottom row up, a PNG starts at the
// top.
void rgba_bottom_up_to_rgb_top_down(const uint8_t *rgba, uint8_t *rgb, int width, int height)
{
    const size_t w = static_cast<size_t>(width);
    for (int y = 0; y < height; y++) {
        const uint8_t *src = rgba + static_cast<size_t>(height - 1 - y) * w * 4;
        uint8_t *dst = rgb + static_cast<size_t>(y) * w * 3;
        for (size_t x = 0; x < w; x++) {
            dst[x * 3 + 0] = src[x * 4 + 0];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
}

void append_bytes(void *context, void *data, int size)
{
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    const auto *bytes = static_cast<const uint8_t *>(data);
    out->insert(out->end(), bytes, bytes + size);
}

int shot_failed(const char *path)
{
    std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
    return 0;
}

// The script is over: true when that quits the launcher; false when the switch leaves the window to the
// player, the script unloaded.
bool over_quits()
{
    if (s.quit || !g_switches.launcher_script_keeps_open)
        return true;
    s.active = false;
    std::fprintf(stderr, "[dbg] script ended; the launcher stays open\n");
    std::fflush(stderr);
    return false;
}

}  // namespace

void launcher_debug_init()
{
    s = ScriptState{};
    const char *text = g_switches.zaz_script;
    if (!text || !text[0])
        return;
    lm_copy_text(s.script, sizeof s.script, text);
    char *piece = s.script;
    while (piece) {
        char *end = std::strchr(piece, ';');
        if (end)
            *end = 0;
        while (is_blank(*piece))
            piece++;
        if (*piece) {
            if (s.cmd_count == kMaxCommands)
                break;
            s.cmds[s.cmd_count++] = piece;
        }
        piece = end ? end + 1 : nullptr;
    }
    s.active = s.cmd_count > 0;
    if (s.active)
        std::fprintf(stderr, "[dbg] script: %d commands\n", s.cmd_count);
}

bool launcher_debug_active()
{
    return s.active;
}

void launcher_debug_step(LauncherPlatform *platform, LauncherModel *model)
{
    if (!s.active || !model || model->action != 0)
        return;
    if (s.wait_frames > 0) {
        s.wait_frames--;
        return;
    }
    if (step_impl(platform, model) && over_quits())
        model->action = kQuitAction;
}

int launcher_debug_step_pending(LauncherPlatform *platform)
{
    if (!s.active)
        return 0;
    if (s.wait_frames > 0) {
        s.wait_frames--;
        return 0;
    }
    return step_impl(platform, nullptr) && over_quits() ? 1 : 0;
}

int launcher_capture_png(const char *path, int width, int height)
{
    if (width < 1 || height < 1 || !path)
        return 0;
    if (!launcher_gl_funcs_ready())
        return shot_failed(path);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto *rgba = static_cast<uint8_t *>(alloc_buffer(pixels * 4));
    if (!rgba)
        return 0;
    g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // The picture is turned while it is copied into a buffer of its own; without that buffer there is no
    // upright picture to save, and an upside-down one is never written.
    auto *rgb = static_cast<uint8_t *>(alloc_buffer(pixels * 3));
    if (!rgb) {
        std::free(rgba);
        return shot_failed(path);
    }
    rgba_bottom_up_to_rgb_top_down(rgba, rgb, width, height);
    std::free(rgba);
    std::vector<uint8_t> png;
    const int encoded = stbi_write_png_to_func(append_bytes, &png, width, height, 3, rgb, width * 3);
    std::free(rgb);
    if (!encoded || png.empty() || !platform_replace_file(path, png.data(), png.size()))
        return shot_failed(path);
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}

void launcher_debug_set_alloc(void *(*alloc)(size_t size))
{
    s_alloc = alloc;
}
