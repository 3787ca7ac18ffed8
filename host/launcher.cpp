// Launcher hand-off: g_config <-> the launcher's settings block, the game's descriptor -> the launcher's,
// and the live part of a settings change. Main thread only.
#include "host/launcher.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/audio_output.h"
#include "host/descriptor.h"
#include "host/gamepad.h"
#include "host/host_config_file.h"
#include "host/host_main.h"
#include "host/host_paths.h"
#include "host/host_player_files.h"
#include "host/keybinds.h"
#include "host/keymap.h"
#include "host/opengl.h"
#include "host/present.h"
#include "host/qrv_config.h"
#include "host/renderer.h"
#include "launcher/launcher.h"
#include "overlays/snes_rewind.h"
#include "overlays/snes_runahead.h"

namespace {

// The host's own aspect choice, offered when the game asks for one without a list of its own.
const char *const kHostAspectLabels[3] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};
const char *const kHostAspectTitle = "Display aspect";
const char *const kHostAspectNote =
    "4:3 recreates a traditional TV. 8:7 uses square pixels. 1:1 presents the native picture in a square. "
    "Also controls pixel proportions in adaptive widescreen.";

struct HandoffState {
    char subtitle[64];               // "(<region>)", cut to 63 characters
    char shader[512];                // the Shader path taken back from the launcher; g_config.Shader points here
    char keybinds[kHostPathMax];     // keybinds.ini with the program's files
    char rom_cache[kHostPathMax];    // rom.cfg with the program's files
};
HandoffState s_handoff;

bool offers(int32_t (DesktopGameDescriptor::*flag))
{
    return g_game && g_game->*flag;
}

// Percent of full deflection, rounded, for a stick dead zone stored in 0..32767.
int32_t deadzone_percent(int32_t stored)
{
    return (stored * 100 + 16383) / 32767;
}

void fill_settings(LauncherSettings *s)
{
    std::memset(s, 0, sizeof(*s));
    s->output_method = g_config.OutputMethod;
    s->window_scale = g_config.WindowScale ? g_config.WindowScale : 2;
    s->fullscreen = g_config.Fullscreen;
    s->ignore_aspect_ratio = g_config.IgnoreAspectRatio;
    s->linear_filtering = g_config.LinearFiltering;
    s->display_aspect = g_config.DisplayAspect > 2 ? 0 : g_config.DisplayAspect;
    if (g_config.Shader)
        std::snprintf(s->shader_path, sizeof(s->shader_path), "%s", g_config.Shader);
    s->enable_audio = g_config.EnableAudio;
    s->audio_freq = g_config.AudioFreq;
    s->volume = g_config.Volume;
    // The sources the game itself uses. A config without [Controller] lines plays player 1 on the keyboard
    // (the host's default), whatever the gamepad switches say: those only let a pad take the player's slot.
    s->player_source[0] = g_config.SourceP1;
    s->player_source[1] = g_config.SourceP2;
    s->msu1_on = 0;
    s->player_deadzone[0] = deadzone_percent(g_config.GamepadDeadzone);
    s->player_deadzone[1] = deadzone_percent(g_config.GamepadDeadzone);
    s->skip_launcher = g_config.SkipLauncher;
    s->frame_blend = g_config.FrameBlend;
    s->run_ahead = g_config.RunAhead;
    s->vsync = g_config.VSync == 2 ? 3 : g_config.VSync == 0 ? 2 : 1;
    s->renderer_index = RendererChoice();
    if (offers(&DesktopGameDescriptor::offers_rewind)) {
        s->rewind_enabled = g_config.RewindEnabled;
        s->rewind_depth = g_config.RewindDepth;
        s->rewind_interval = g_config.RewindInterval;
    }
}

void fill_aspect(TirvoLauncherCDescriptor *d)
{
    if (g_game->offers_aspect && !g_game->aspect_labels) {
        d->aspect_labels = kHostAspectLabels;
        d->aspect_count = 3;
        d->aspect_title = kHostAspectTitle;
        d->aspect_note = kHostAspectNote;
        d->display_aspect_offered = 1;
    } else if (corvane_descriptor_aspect_count(g_game) > 0) {
        d->aspect_labels = g_game->aspect_labels;
        d->aspect_count = g_game->aspect_count;
        d->aspect_title = corvane_descriptor_aspect_row_label(g_game);
        d->aspect_note = g_game->aspect_note;
    }
}

void fill_descriptor(TirvoLauncherCDescriptor *d, const char *config_path, int game_running)
{
    std::memset(d, 0, sizeof(*d));
    d->game_running = game_running ? 1 : 0;
    d->config_path = config_path;
    d->storage_warning = corvane_files_note();
    d->storage_headline = corvane_files_headline();
    d->config_headline = corvane_config_file_headline();
    d->config_warning = corvane_config_file_note();
    d->files_headline = corvane_player_files_headline();
    d->files_warning = corvane_player_files_note();
    // The launcher reads and writes the key bindings and the remembered game where the game does: in the
    // one folder of the program's files, whatever the kind of run.
    if (corvane_files_path("keybinds.ini", s_handoff.keybinds, sizeof(s_handoff.keybinds)))
        d->keybinds_path = s_handoff.keybinds;
    if (corvane_files_path("rom.cfg", s_handoff.rom_cache, sizeof(s_handoff.rom_cache)))
        d->sidecar_name = s_handoff.rom_cache;
    d->system_label = "SUPER NINTENDO";
    d->media_word = "ROM";
    d->renderer_offered = 1;
    d->vsync_offered = 1;
    d->frame_blend_offered = 1;
    d->run_ahead_offered = 1;
    if (g_renderer_count == 0)
        RendererEnumerate();
    d->renderer_labels = g_renderer_label_ptr;
    d->renderer_count = g_renderer_count;
    if (!g_game)
        return;
    d->title = g_game->display_name;
    if (g_game->region && g_game->region[0]) {
        std::snprintf(s_handoff.subtitle, sizeof(s_handoff.subtitle), "(%.61s)", g_game->region);
        d->subtitle = s_handoff.subtitle;
    }
    if (g_rom_identity_ok) {
        d->expected_crc32 = g_rom_crc32;
        d->crc32_expected = 1;
        d->expected_sha256 = &g_rom_sha256;
        d->sha256_count = 1;
    }
    d->expected_sha1 = g_game->rom_sha1_list;
    d->sha1_count = (uint64_t)corvane_descriptor_sha1_count(g_game);
    d->widescreen_offered = g_game->launcher_offers_widescreen;
    d->player_count = corvane_descriptor_player_count(g_game);
    d->msu1_offered = g_game->launcher_offers_msu1;
    d->sram_path = game_running ? nullptr : g_game->sram_path;
    d->mods = g_game->get_mod_callbacks ? g_game->get_mod_callbacks() : nullptr;
    d->rewind_offered = g_game->offers_rewind ? 1 : 0;
    d->shader_offered = g_game->offers_shader ? 1 : 0;
    d->in_game_launcher = g_game->ingame_launcher ? 1 : 0;
    d->state_menu_keys = g_game->state_menu_keys ? 1 : 0;
    fill_aspect(d);
    if (g_game->customize_launcher)
        g_game->customize_launcher(d);
}

// The window's scale and size follow a changed scale, aspect or fullscreen state when its size is automatic.
void apply_window_size(const Config *old)
{
    if (g_config.WindowWidth != 0 && g_config.WindowHeight != 0)
        return;
    if (g_host.win_flags & SDL_WINDOW_FULLSCREEN)
        return;
    if (old->WindowScale == g_config.WindowScale && old->DisplayAspect == g_config.DisplayAspect &&
        old->Fullscreen == g_config.Fullscreen)
        return;
    if (g_config.WindowScale != 0)
        g_host.current_window_scale = std::min<int32_t>(g_config.WindowScale, 10);
    ChangeWindowScale(0);
}

void reopen_gamepads(const Config *old)
{
    if (old->SourceP1 == g_config.SourceP1 && old->SourceP2 == g_config.SourceP2 &&
        old->EnableGamepad1 == g_config.EnableGamepad1 && old->EnableGamepad2 == g_config.EnableGamepad2)
        return;
    CloseAllGamepads();
    OpenAllGamepads();
}

}  // namespace

void BuildLauncherModel(LauncherSettings *settings, TirvoLauncherCDescriptor *descriptor, const char *config_path,
                        int game_running)
{
    if (settings)
        fill_settings(settings);
    if (descriptor)
        fill_descriptor(descriptor, config_path, game_running);
}

void ApplyLauncherSettings(const LauncherSettings *s, const char *config_path)
{
    if (!s)
        return;
    // What the launcher was handed for the settings as they are now: only a value the launcher returns
    // changed is taken, so opening and closing it changes nothing the player did not (the block's forms are
    // coarser: a dead zone in whole percent, no separate gamepad switch, 2 for an unset window scale), and
    // the writer then puts back only what changed.
    LauncherSettings handed;
    fill_settings(&handed);
#define CHANGED(field) (s->field != handed.field)
    if (CHANGED(output_method))
        g_config.OutputMethod = (uint8_t)s->output_method;
    if (CHANGED(window_scale))
        g_config.WindowScale = (uint8_t)s->window_scale;
    if (CHANGED(fullscreen))
        g_config.Fullscreen = (uint8_t)s->fullscreen;
    if (CHANGED(ignore_aspect_ratio))
        g_config.IgnoreAspectRatio = s->ignore_aspect_ratio != 0;
    if (CHANGED(linear_filtering))
        g_config.LinearFiltering = s->linear_filtering != 0;
    if (offers(&DesktopGameDescriptor::offers_aspect) && CHANGED(display_aspect))
        g_config.DisplayAspect = (uint8_t)(s->display_aspect >= 0 && s->display_aspect < 3 ? s->display_aspect : 0);
    if (offers(&DesktopGameDescriptor::offers_shader) &&
        std::strncmp(s->shader_path, handed.shader_path, sizeof(handed.shader_path)) != 0) {
        std::snprintf(s_handoff.shader, sizeof(s_handoff.shader), "%s", s->shader_path);
        g_config.Shader = s_handoff.shader[0] ? s_handoff.shader : nullptr;
    }
    // The launcher's audio switch is not taken, and config.ini's stays as the player set it: a launcher run
    // that changed nothing must not turn on the sound of a player who switched it off there.
    if (CHANGED(audio_freq))
        g_config.AudioFreq = s->audio_freq;
    if (CHANGED(volume))
        corvane_audio_set_volume(s->volume);
    // A source the player chose also sets the slot's gamepad switch: a keyboard player's slot takes no pad.
    if (CHANGED(player_source[0])) {
        g_config.SourceP1 = s->player_source[0];
        g_config.EnableGamepad1 = s->player_source[0] == 2;
    }
    if (CHANGED(player_source[1])) {
        g_config.SourceP2 = s->player_source[1];
        g_config.EnableGamepad2 = s->player_source[1] == 2;
    }
    if (CHANGED(player_deadzone[0]))
        g_config.GamepadDeadzone = (s->player_deadzone[0] * 32767 + 50) / 100;
    if (CHANGED(run_ahead))
        g_config.RunAhead = s->run_ahead;
    if (CHANGED(skip_launcher))
        g_config.SkipLauncher = s->skip_launcher != 0;
    if (CHANGED(frame_blend))
        g_config.FrameBlend = s->frame_blend != 0;
    if (offers(&DesktopGameDescriptor::offers_rewind)) {
        if (CHANGED(rewind_enabled))
            g_config.RewindEnabled = s->rewind_enabled != 0;
        if (CHANGED(rewind_depth) && s->rewind_depth > 0)
            g_config.RewindDepth = s->rewind_depth;
        if (CHANGED(rewind_interval) && s->rewind_interval > 0)
            g_config.RewindInterval = s->rewind_interval;
    }
    if (CHANGED(vsync))
        g_config.VSync = s->vsync == 2 ? 0 : s->vsync == 3 ? 2 : 1;
    // The renderer row may change the output method again, as at start-up.
    if (CHANGED(output_method) || CHANGED(renderer_index))
        RendererApply(s->renderer_index);
#undef CHANGED
    WriteConfigFile(config_path);
    ConfigReloadKeyMap(config_path);
    ConfigReloadGamepadMap(config_path);
}

void ApplyLiveSettings(const Config *old)
{
    if (!old)
        return;
    if (old->Fullscreen != g_config.Fullscreen)
        corvane_apply_fullscreen(g_config.Fullscreen != 0);
    apply_window_size(old);
    corvane_opengl_set_vsync(corvane_renderer_swap_interval());
    if (g_renderer_funcs.Reconfigure)
        g_renderer_funcs.Reconfigure();
    if (old->FrameBlend != g_config.FrameBlend)
        FrameBlendConfigure();
    if (old->RunAhead != g_config.RunAhead)
        snes_runahead_set_frames(g_config.RunAhead);
    if (offers(&DesktopGameDescriptor::offers_rewind) &&
        (old->RewindEnabled != g_config.RewindEnabled || old->RewindDepth != g_config.RewindDepth ||
         old->RewindInterval != g_config.RewindInterval)) {
        snes_rewind_set_defaults(g_config.RewindEnabled, g_config.RewindDepth, g_config.RewindInterval);
        snes_rewind_shutdown();
        snes_rewind_configure();
    }
    // The keyboard bindings, read again as at start-up.
    keybinds_init_with_files();
    reopen_gamepads(old);
}
