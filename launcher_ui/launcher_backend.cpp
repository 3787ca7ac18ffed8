// The launcher's window loop: sets up Dear ImGui with its SDL3 and OpenGL 3 back ends on the launcher
// window, loads the pictures, then draws one frame per pass (events routed to captures or ImGui, pads
// polled, fonts rebuilt when the display scale changes, the frame drawn and presented) until the model
// holds an action or the window closes, and then saves the settings changed in it (a save that fails keeps
// the window open once to say so); it owns the launch-time mod commit job while it runs.
// A window that nobody touches costs nothing: while something moves (a job, the automation script, a pad
// held during a capture or navigation, the frames that follow an event) passes run at the frame pace;
// otherwise the loop sleeps in SDL's event wait until an event arrives or a timed redraw falls due (the
// caret of a field being edited asks for one at each blink, and stops blinking a few seconds after the
// last input). The pads are read by the loop itself, a few times a second while it sleeps, and stick
// noise inside the dead zone wakes nothing.
// Threading: the launcher's main thread, which owns the window's OpenGL context; only the commit job's
// thread runs beside it.
#include "launcher_ui/launcher_backend.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bindings/launcher_binds.h"
#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_sdl3.h"
#include "imgui_internal.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl3.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_capture.h"
#include "launcher_ui/ui_commit.h"
#include "launcher_ui/ui_controller_config.h"
#include "launcher_ui/ui_emoji.h"
#include "launcher_ui/ui_frame.h"
#include "launcher_ui/ui_images.h"
#include "launcher_ui/ui_netplay_funcs.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"
#include "platform/platform_files.h"
#include "platform/platform_gl_funcs.h"
#include "platform/platform_switches.h"
#include "platform/platform_time.h"

static_assert(IMGUI_VERSION_NUM == 19222, "the launcher is written against Dear ImGui 1.92.2b");

LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_tpak;
LauncherTexture g_cart[5];
LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;

namespace {

constexpr int32_t kActionPlay = 1;
constexpr int32_t kActionQuit = 2;
constexpr int32_t kActionRelaunch = 3;
// The longest wait between two passes while something moves on screen.
constexpr Sint32 kFrameWaitMs = 16;
// After the last event the loop keeps drawing this long: ImGui spreads a click over two frames, shows a
// hovered item's tooltip after a delay and sizes a window that appears over a frame or two.
constexpr uint64_t kSettleNs = 1000000000ull;
// While the loop sleeps it reads the pads this often, and looks for a newly plugged one this often when
// none is open. SDL's own event wait would read open pads every millisecond.
constexpr Sint32 kPadReadMs = 50;
constexpr Sint32 kPadLookMs = 500;
// Dear ImGui's caret blinks over 1.2 s, shown for the first 0.8 s (and held on for 0.3 s after an edit);
// the loop wakes just after each change. As desktops do, it stops blinking and stays shown once nothing
// was input for a while, so that a field left with the keyboard costs nothing.
constexpr double kCaretPeriodS = 1.2;
constexpr double kCaretShownS = 0.8;
constexpr double kCaretMarginS = 0.005;
constexpr uint64_t kCaretBlinkNs = 5000000000ull;

const char *const kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                   "cart_green.tga"};
const char *const kFontFiles[4] = {"assets/fonts/LatoLatin-Regular.ttf", "assets/fonts/NotoSansJP-Subset.ttf",
                                   "assets/fonts/NotoSansSymbols2-Regular.ttf",
                                   "assets/fonts/OpenMoji-black-glyf.ttf"};
// Video drivers whose global mouse position matches the window's coordinates.
const char *const kWhitelist[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};

// The loop's own state.
struct LoopState {
    std::string fonts[4];
    float font_scale = 0.0f;   // the display scale of the last font build
    bool fonts_built = false;
    bool presented = false;
    int64_t smoke_frames = 0;
    int64_t passes = 0;
    uint64_t awake_until_ns = 0;  // passes run at the frame pace until then (the settling after events)
    uint64_t redraw_at_ns = 0;    // a timed redraw the last frame asked for (0: none)
    uint64_t input_ns = 0;        // when the last input came (or the first frame was shown)
    std::string joystick_hint;    // SDL's joystick auto-update hint as the loop found it
    bool joystick_hint_set = false;
};

// Read by tests on another thread.
std::atomic<int64_t> s_frames_drawn{0};
std::atomic<bool> s_asleep{false};

std::string img(const char *name)
{
    return asset((std::string("assets/img/") + name).c_str());
}

void load(LauncherTexture *texture, const std::string &path)
{
    launcher_texture_load(texture, path.c_str());
}

void load_images(const LauncherModel *model)
{
    const SystemProfile *profile = model->profile;
    if (model->boxart_path && *model->boxart_path)
        load(&g_boxart, asset(model->boxart_path));
    else
        load(&g_boxart, asset("assets/img/boxart.tga"));
    std::string pad = img(profile && profile->pad_image && *profile->pad_image ? profile->pad_image : "pad.tga");
    if (ui_pad_picture_needs_colorkey(pad.c_str()))
        launcher_texture_load_colorkey(&g_pad, pad.c_str(), 24);
    else
        load(&g_pad, pad);
    if (profile && profile->pad_image_analog && *profile->pad_image_analog)
        load(&g_pad_analog, img(profile->pad_image_analog));
    if (profile && profile->pad_image_digital && *profile->pad_image_digital)
        load(&g_pad_digital, img(profile->pad_image_digital));
    const char *brand = profile ? profile->brand_image : nullptr;
    if (!brand)
        load(&g_brand, img("brand_mark.tga"));
    else if (*brand)
        load(&g_brand, img(brand));
    if (profile && profile->wordmark_image && *profile->wordmark_image)
        load(&g_wordmark, img(profile->wordmark_image));
    if (launcher_model_pak_ports(model) >= 1) {
        for (int i = 0; i < 5; i++)
            load(&g_cart[i], img(kCartFiles[i]));
        load(&g_tpak, img("tpak_empty.tga"));
    }
    load(&g_verdict_ok, img("verdict_ok.tga"));
    load(&g_verdict_warn, img("verdict_warn.tga"));
    load(&g_verdict_bad, img("verdict_bad.tga"));
    load(&g_verdict_none, img("verdict_none.tga"));
    load(&g_memcard, img("memcard.tga"));
    if (!tirvo_emoji_flags_load(img("flags.png").c_str()))
        std::fprintf(stderr, "[tvu] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

void free_images()
{
    for (LauncherTexture *t : {&g_boxart, &g_pad, &g_pad_analog, &g_pad_digital, &g_brand, &g_verdict_ok,
                               &g_verdict_warn, &g_verdict_bad, &g_verdict_none, &g_memcard, &g_wordmark})
        launcher_texture_free(t);
    for (LauncherTexture &t : g_cart)
        launcher_texture_free(&t);
    launcher_texture_free(&g_tpak);
}

// SDL's event wait reads every open pad each millisecond: the loop reads them itself (each pass, and a few
// times a second while it sleeps). SDL's setting is given back when the loop ends, for a game that runs on.
void take_over_pad_reads(LoopState *loop)
{
    const char *hint = SDL_GetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS);
    loop->joystick_hint_set = hint != nullptr;
    loop->joystick_hint = hint ? hint : "";
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
}

void give_back_pad_reads(const LoopState *loop)
{
    if (loop->joystick_hint_set)
        SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, loop->joystick_hint.c_str());
    else
        SDL_ResetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS);
}

void set_up(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme, LoopState *loop)
{
    launcher_ui_forget_run_state();
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    s_pad_nav_armed = false;
    const char *nav_always = g_switches.zaz_nav_always;
    if (nav_always && nav_always[0] == '1')
        io.ConfigNavCursorVisibleAlways = true;
    g_th = theme;
    ImGui_ImplSDL3_InitForOpenGL(platform->window, platform->gl_context);
    gl_pin_libraries();
    ImGui_ImplOpenGL3_Init("#version 330");
    launcher_boot_timing_mark("tvu:imgui_gl_ready");
    load_images(model);
    launcher_boot_timing_mark("tvu:textures_loaded");
    for (int i = 0; i < 4; i++)
        loop->fonts[i] = asset(kFontFiles[i]);
    launcher_debug_init();
    ui_np_moderation_load(asset("").c_str());
    loop->smoke_frames = g_switches.zaz_smoke_frames;
    take_over_pad_reads(loop);
    if (g_switches.launcher_noisy_pad)
        launcher_input_noisy_pad_start();
}

// The start of a pass: true when the loop must leave before drawing (an action or a close with no commit
// running, a finished commit that ends the run, or the smoke-frame count reached); a close asked for while
// a commit runs waits for it.
bool leave_before_pass(LauncherPlatform *platform, LauncherModel *model, LauncherModCommitJob *job, LoopState *loop)
{
    bool close_pending = false;
    if (model->action != 0 || platform->close_requested) {
        if (!job->running)
            return true;
        close_pending = job->close_when_done || platform->close_requested;
    } else if (job->running) {
        close_pending = job->close_when_done;
    }
    if (job->running && ui_commit_finish(job, model, close_pending, &platform->close_requested))
        return true;
    if (loop->smoke_frames > 0 && ++loop->passes > loop->smoke_frames) {
        if (!job->running) {
            platform->close_requested = 1;
            return true;
        }
        job->close_when_done = true;
    }
    return false;
}

// Leaving the window (PLAY, RESUME, QUIT GAME or a close): the settings changed here are written now,
// while the window can still say what went wrong. A failed write keeps the window open once, on the
// dashboard or the settings page, which say why; leaving again tries once more and then goes either way.
bool settings_saved_or_said(LauncherPlatform *platform, LauncherModel *model)
{
    constexpr int32_t kViewDashboard = 0, kViewSettings = 1;
    if (launcher_model_save_settings(model) || model->settings_exit_held)
        return true;
    model->settings_exit_held = 1;
    model->action = 0;
    platform->close_requested = 0;
    if (model->view != kViewDashboard && model->view != kViewSettings)
        launcher_model_set_view(model, kViewDashboard);
    return false;
}

bool netplay_live(const LauncherModel *model)
{
    return launcher_model_netplay_table(model) != nullptr;
}

bool any_capture(const LauncherModel *model)
{
    return model->capture_active || model->hk_capture_active || model->camera_capture_active;
}

// The text field being edited, when one is and nothing else holds the item (a mouse button held in it
// drags a selection, which scrolls on its own); null otherwise.
const ImGuiInputTextState *edited_text_field()
{
    const ImGuiContext &g = *ImGui::GetCurrentContext();
    if (g.ActiveId == 0 || ImGui::IsAnyMouseDown())
        return nullptr;
    return ImGui::GetInputTextState(g.ActiveId);
}

// An item held active moves on its own (a slider dragged, a button repeating); a text field being edited
// only blinks its caret, which asks for its own timed redraws.
bool active_item_moves()
{
    return ImGui::IsAnyItemActive() && edited_text_field() == nullptr;
}

// A pad held while something reads it from frame to frame: a capture waiting for the pad to come to rest,
// an auto map waiting to go on, ImGui's pad navigation repeating. A pad at rest sends nothing to wait for.
bool pad_held_for_something(const LauncherModel *model)
{
    const bool reads_pads = any_capture(model) || model->map_all_active || binding_automap_step() >= 0 ||
                            s_pad_nav_armed;
    return reads_pads && g_pad_count > 0 && launcher_input_any_gamepad_held();
}

// Something changes on screen without an event of its own, so passes run at the frame pace: the commit
// job and its box, a setup job's progress, the automation script (each step is input), the smoke-frame
// count, an auto map between two captures (it starts the next one), a pad held (above), an item held
// active, new emoji glyphs for the next font build, and an online session whose state the provider
// changes. A capture waiting for a key, button or pad press waits for that event.
bool frames_wanted(const LauncherModel *model, const LauncherModCommitJob *job, const LoopState *loop)
{
    const bool automap_between = (model->map_all_active || binding_automap_step() >= 0) && !any_capture(model);
    return job->running || job->start_requested || model->job_running || launcher_debug_active() ||
           loop->smoke_frames > 0 || automap_between || pad_held_for_something(model) || active_item_moves() ||
           g_emoji_atlas_dirty || netplay_live(model);
}

// Whether the caret blinks: until a while after the last input.
bool caret_blinks(const LoopState *loop, uint64_t now)
{
    return now - loop->input_ns < kCaretBlinkNs;
}

// Asks for a redraw just after the caret of the field being edited next shows or hides, or stops
// blinking: a few frames a second for a while after input, where drawing on would take every frame.
void ask_caret_redraw(const LoopState *loop)
{
    const ImGuiInputTextState *field = edited_text_field();
    const uint64_t now = corvane_host_now_ns();
    if (!field || !ImGui::GetIO().ConfigInputTextCursorBlink || !caret_blinks(loop, now))
        return;
    const double anim = field->CursorAnim;
    double until;
    if (anim <= 0.0) {
        until = kCaretShownS - anim;
    } else {
        const double phase = std::fmod(anim, kCaretPeriodS);
        until = phase <= kCaretShownS ? kCaretShownS - phase : kCaretPeriodS - phase;
    }
    const double blink_left = (double)(loop->input_ns + kCaretBlinkNs - now) / 1e9;
    ui_redraw_within(std::min(until, blink_left) + kCaretMarginS);
}

// How long the next pass may wait for an event: not at all before the first frame; the frame pace while
// something moves or events are settling; until a timed redraw when one is due; else until an event
// arrives (-1).
Sint32 wait_budget_ms(const LauncherModel *model, const LauncherModCommitJob *job, const LoopState *loop)
{
    if (!loop->presented)
        return 0;
    const uint64_t now = corvane_host_now_ns();
    if (frames_wanted(model, job, loop) || now < loop->awake_until_ns)
        return kFrameWaitMs;
    if (loop->redraw_at_ns == 0)
        return -1;
    if (loop->redraw_at_ns <= now)
        return 0;
    const uint64_t ms = (loop->redraw_at_ns - now + 999999ull) / 1000000ull;
    return ms > 0x7FFFFFFFull ? 0x7FFFFFFF : (Sint32)ms;
}

// Routes one event; true when it is input, not pad noise inside the dead zone (the gyro's readings count
// on the controller page of a console that offers the gyro, whose meter shows them).
bool route_event(LauncherPlatform *platform, LauncherModel *model, SDL_Event *event)
{
    const bool sensors_shown = model->gyro_offered && model->view == 2;
    const bool noise = launcher_input_event_is_noise(event, sensors_shown ? 1 : 0) != 0;
    if (ui_route_event(platform, model, event))
        ImGui_ImplSDL3_ProcessEvent(event);
    return !noise;
}

// The longest single wait: the pads are read between two waits.
Sint32 wait_slice_ms(Sint32 left_ms)
{
    const Sint32 pads_ms = g_pad_count > 0 ? kPadReadMs : kPadLookMs;
    return left_ms < 0 || left_ms > pads_ms ? pads_ms : left_ms;
}

// Waits as the budget allows (-1: until input), reading the pads between waits, and routes every event
// that comes; true when one of them was input. Pad noise is routed but waits on.
bool take_events(LauncherPlatform *platform, LauncherModel *model, Sint32 wait_ms)
{
    const uint64_t start = corvane_host_now_ns();
    for (;;) {
        SDL_UpdateJoysticks();
        Sint32 left_ms = wait_ms;
        if (wait_ms > 0) {
            const uint64_t spent_ms = (corvane_host_now_ns() - start) / 1000000ull;
            left_ms = spent_ms >= (uint64_t)wait_ms ? 0 : wait_ms - (Sint32)spent_ms;
        }
        SDL_Event event;
        s_asleep.store(wait_ms < 0);
        const bool got = SDL_WaitEventTimeout(&event, wait_slice_ms(left_ms));
        s_asleep.store(false);
        bool input = false;
        if (got) {
            do {
                input = route_event(platform, model, &event) || input;
            } while (SDL_PollEvent(&event));
        }
        if (input)
            return true;
        if (left_ms == 0 || (wait_ms > 0 && corvane_host_now_ns() - start >= (uint64_t)wait_ms * 1000000ull))
            return false;
    }
}

void rebuild_fonts_if_needed(LauncherPlatform *platform, const LauncherTheme *theme, LoopState *loop)
{
    launcher_platform_refresh_metrics(platform);
    float scale = platform->display_scale;
    if (loop->fonts_built && scale == loop->font_scale && !g_emoji_atlas_dirty)
        return;
    apply_scale(*theme, scale, loop->fonts[0].c_str(), loop->fonts[1].c_str(), loop->fonts[2].c_str(),
                loop->fonts[3].c_str());
    loop->font_scale = scale;
    if (!loop->fonts_built && !loop->presented)
        launcher_boot_timing_mark("tvu:fonts_built");
    loop->fonts_built = true;
}

bool global_mouse_driver()
{
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver)
        return false;
    for (const char *prefix : kWhitelist)
        if (std::strncmp(driver, prefix, std::strlen(prefix)) == 0)
            return true;
    return false;
}

// The SDL back end's frame, with the display taken from the launcher's own metrics where the window's
// units are not the UI's.
void begin_platform_frame(const LauncherPlatform *platform)
{
    ImGui_ImplSDL3_NewFrame();
    if (!platform->window || platform->coord_scale == 1.0f || platform->logical_width <= 0 ||
        platform->logical_height <= 0)
        return;
    ImGuiIO &io = ImGui::GetIO();
    if (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_MINIMIZED) {
        io.DisplaySize = ImVec2(0, 0);
        return;
    }
    io.DisplaySize = ImVec2((float)platform->logical_width, (float)platform->logical_height);
    io.DisplayFramebufferScale = ImVec2(platform->display_scale, platform->display_scale);
    if (global_mouse_driver() && SDL_GetKeyboardFocus() == platform->window) {
        float gx = 0, gy = 0;
        int wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(platform->window, &wx, &wy);
        io.AddMousePosEvent((gx - (float)wx) / platform->coord_scale, (gy - (float)wy) / platform->coord_scale);
    }
}

void draw_preparing_box(const LauncherModCommitJob *job, const LauncherTheme *theme)
{
    const ImGuiViewport *viewport = ImGui::GetMainViewport();
    draw_crt_background(viewport->Pos, viewport->Size);
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f), ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ui_color(theme->bg));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin(launcher_i18n_text("Preparing game##launch_commit"), nullptr, flags)) {
        ImGui::TextUnformatted(launcher_i18n_text("Preparing your game..."));
        ImGui::ProgressBar(-1.0f * (float)ImGui::GetTime(), ImVec2(-1.0f, 12.0f), "");
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(job->close_when_done
                                   ? launcher_i18n_text("Closing when preparation finishes.")
                                   : launcher_i18n_text("Checking and preparing your selected content. Please wait."));
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
    ImGui::PopStyleColor();
}

void draw_frame(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme,
                LauncherModCommitJob *job, const LoopState *loop)
{
    ImGui_ImplOpenGL3_NewFrame();
    ImGuiIO &io = ImGui::GetIO();
    io.ConfigInputTextCursorBlink = caret_blinks(loop, corvane_host_now_ns());
    bool pad_nav = !job->running && !any_capture(model) && binding_automap_step() < 0 && s_pad_nav_armed;
    if (pad_nav)
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else
        io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    begin_platform_frame(platform);
    ImGui::NewFrame();
    if (job->running)
        draw_preparing_box(job, theme);
    else
        draw_ui(model, theme, (float)platform->logical_width);
    ImGui::Render();
    ask_caret_redraw(loop);
}

bool idle_check_allowed(const LauncherModel *model)
{
    int32_t v = model->view;
    return model->has_game_file && !model->job_running && v != 3 && v != 7 && v != 8 && v != 9 &&
           !ImGui::IsAnyItemActive() && !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopup);
}

void start_job(LauncherPlatform *platform, LauncherModCommitJob *job)
{
    job->start_requested = false;
    if (platform->close_requested)
        job->close_when_done = true;
    job->start();
}

// After the frame: while nothing runs, the memoised mod check for the current ROM, then the commit job
// when one was requested.
void after_frame(LauncherPlatform *platform, LauncherModel *model, LauncherModCommitJob *job)
{
    if (!job->running && model->action == 0) {
        if (platform->close_requested) {
            if (job->start_requested)
                start_job(platform, job);
            return;
        }
        if (idle_check_allowed(model))
            ui_idle_mod_check(job, model, false);
    }
    if (job->start_requested)
        start_job(platform, job);
}

void render(const LauncherPlatform *platform, const LauncherTheme *theme)
{
    if (launcher_gl_funcs_ready()) {
        g_gl.glViewport(0, 0, platform->pixel_width, platform->pixel_height);
        g_gl.glClearColor(theme->bg[0], theme->bg[1], theme->bg[2], theme->bg[3]);
        g_gl.glClear(GL_COLOR_BUFFER_BIT);
    }
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void run_pass(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme,
              LauncherModCommitJob *job, LoopState *loop)
{
    const bool had_events = take_events(platform, model, wait_budget_ms(model, job, loop));
    rebuild_fonts_if_needed(platform, theme, loop);
    if (!job->running) {
        g_pad_count = launcher_input_poll(g_pads, 8, model->gyro_offered);
        launcher_binds_sync_psx_pad_sources(model, g_pads, g_pad_count);
        launcher_binds_hydrate_snes_pad_names(model, g_pads, g_pad_count);
        ui_poll_pad_capture(model);
    }
    draw_frame(platform, model, theme, job, loop);
    after_frame(platform, model, job);
    render(platform, theme);
    if (job->running) {
        if (launcher_debug_step_pending(platform))
            job->close_when_done = true;
    } else {
        launcher_debug_step(platform, model);
    }
    launcher_platform_present(platform);
    s_frames_drawn.fetch_add(1);
    const bool first = !loop->presented;
    if (first) {
        loop->presented = true;
        launcher_boot_timing_mark("tvu:first_swap");
    }
    // Counted from the end of the frame, so that a frame that waited on a desktop dialog still settles
    // after it; the first frames settle too (windows size themselves over a frame or two).
    if (had_events || first) {
        loop->input_ns = corvane_host_now_ns();
        loop->awake_until_ns = loop->input_ns + kSettleNs;
    }
    loop->redraw_at_ns = ui_redraw_take();
}

void shut_down(const LoopState *loop)
{
    launcher_boot_timing_mark("tvu:action_requested");
    launcher_input_shutdown();
    launcher_boot_timing_mark("tvu:input_closed");
    free_images();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    launcher_input_noisy_pad_stop();
    give_back_pad_reads(loop);
    launcher_boot_timing_mark("tvu:backend_closed");
}

int32_t decide_action(const LauncherPlatform *platform, LauncherModel *model)
{
    if (platform->close_requested && model->action == 0) {
        if (model->game_running) {
            ui_commit_on_close(model);
            model->action = kActionPlay;
        } else {
            model->action = kActionQuit;
        }
    }
    if (model->action == kActionPlay || model->action == kActionRelaunch)
        launcher_binds_prepare_psx_launch(model, g_pads, g_pad_count);
    return model->action;
}

}  // namespace

int64_t launcher_backend_frames_drawn()
{
    return s_frames_drawn.load();
}

bool launcher_backend_asleep()
{
    return s_asleep.load();
}

bool ui_pad_picture_needs_colorkey(const char *path)
{
    FILE *f = path ? platform_fopen_regular(path) : nullptr;
    if (!f)
        return true;
    unsigned char header[18];
    size_t got = std::fread(header, 1, sizeof(header), f);
    std::fclose(f);
    return !(got == sizeof(header) && header[16] == 32);
}

void launcher_ui_forget_run_state()
{
    builtin_picker_drop();
    binding_card_forget_run_state();
    controller_config_forget_run_state();
    ui_np_forget_run_state();
}

int32_t launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme)
{
    if (!platform || !model || !theme || !platform->window || !platform->gl_context)
        return kActionQuit;
    LauncherModCommitJob job;
    s_launch_commit = &job;
    launcher_boot_timing_mark("tvu:backend_run:begin");
    LoopState loop;
    s_frames_drawn.store(0);
    set_up(platform, model, theme, &loop);
    while (!leave_before_pass(platform, model, &job, &loop) || !settings_saved_or_said(platform, model))
        run_pass(platform, model, theme, &job, &loop);
    shut_down(&loop);
    int32_t action = decide_action(platform, model);
    s_launch_commit = nullptr;
    if (job.thread.joinable())
        job.thread.join();
    g_th = nullptr;
    return action;
}
