// Launcher model initialisation and commit: builds the model from the host's settings block and the
// game's descriptor (offers, profile, repaired settings, the last game file, netplay defaults, first
// labels), hands the settings back at the end, and keeps the sidecar files (rom.cfg, disc.cfg, bios.cfg)
// that remember the chosen game, disc set and BIOS between runs. Every sidecar is replaced whole.
// Threading: main thread only.
#include "launcher/launcher_model.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform_files.h"
#include "platform/platform_paths.h"

namespace {

// Limits on sidecar paths and contents.
constexpr size_t kSidecarPathMax = 1100;   // sidecar paths of this length or more are not touched
constexpr size_t kSidecarLineMax = 1023;   // a sidecar's first line is read up to this many characters
constexpr size_t kSidecarFileCap = 65536;  // a larger "sidecar" is no sidecar of ours
constexpr size_t kDirMax = 1023;           // executable and relaunch directories, full game paths
constexpr size_t kDiscListMax = 4159;      // a longer disc list is replaced by the game path

// Sidecar names. Without a directory they are opened relative to the working directory.
const char *const kRomSidecar = "rom.cfg";
const char *const kDiscSidecar = "disc.cfg";
const char *const kBiosSidecar = "bios.cfg";
// Label for bind rows that start without a binding.
const char *const kUnbound = "(unbound)";

uint8_t flag(int32_t value)
{
    return value != 0 ? 1 : 0;
}

// If lo is greater than hi, values below lo give lo and all others give hi.
int32_t clamp_i(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// A descriptor list counts only when it is present with entries.
int32_t list_count(const void *list, int32_t count)
{
    return list && count > 0 ? count : 0;
}

bool text_empty(const char *text)
{
    return !text || !text[0];
}

bool in_set(int32_t v, std::initializer_list<int32_t> values)
{
    return std::find(values.begin(), values.end(), v) != values.end();
}

// ---- descriptor copies ----

void copy_identity(LauncherModel *m, const TirvoLauncherCDescriptor *d)
{
    // system_label and sidecar_name are copied as given and may be null; later code checks
    // sidecar_name with text_empty.
    m->title = d->title ? d->title : "Unknown Game";
    m->subtitle = d->subtitle ? d->subtitle : "";
    m->system_label = d->system_label;
    m->sidecar_name = d->sidecar_name;
    m->media_word = d->media_word ? d->media_word : "ROM";
}

// Every offer is turned into 0 or 1, and empty warning and headline texts become nullptr, so later
// code only tests for null. fixed_pad_mode is held to 0..2.
void copy_offers(LauncherModel *m, const TirvoLauncherCDescriptor *d)
{
    m->widescreen_offered = flag(d->widescreen_offered);
    m->msu1_offered = flag(d->msu1_offered);
    m->solar_offered = flag(d->solar_offered);
    m->game_running = flag(d->game_running);
    m->in_game_launcher = flag(d->in_game_launcher);
    m->state_menu_keys = flag(d->state_menu_keys);
    m->storage_warning = text_empty(d->storage_warning) ? nullptr : d->storage_warning;
    m->storage_headline = text_empty(d->storage_headline) ? nullptr : d->storage_headline;
    m->config_headline = text_empty(d->config_headline) ? nullptr : d->config_headline;
    m->config_warning = text_empty(d->config_warning) ? nullptr : d->config_warning;
    m->files_headline = text_empty(d->files_headline) ? nullptr : d->files_headline;
    m->files_warning = text_empty(d->files_warning) ? nullptr : d->files_warning;
    m->integer_scale_offered = flag(d->integer_scale_offered);
    m->hdpack_offered = flag(d->hdpack_offered);
    m->zapper_offered = flag(d->zapper_offered);
    m->render_pipeline_offered = flag(d->render_pipeline_offered);
    m->bindings_hidden = flag(d->bindings_hidden);
    m->mouse_offered = flag(d->mouse_offered);
    m->gyro_offered = flag(d->gyro_offered);
    m->scaling_filter_offered = flag(d->scaling_filter_offered);
    m->affine_offered = flag(d->affine_offered);
    m->frame_blend_offered = flag(d->frame_blend_offered);
    m->run_ahead_offered = flag(d->run_ahead_offered);
    m->shader_offered = flag(d->shader_offered);
    m->player_sources_offered = flag(d->player_sources_offered);
    m->adaptive_offered = flag(d->adaptive_offered);
    m->virtual_stylus_offered = flag(d->virtual_stylus_offered);
    m->settings_bindings = flag(d->settings_bindings);
    m->pad_modes_offered = flag(d->pad_modes_offered);
    m->analog_offered = flag(d->analog_offered);
    m->tpak_offered = flag(d->tpak_offered);
    m->window_size_offered = flag(d->window_size_offered);
    m->renderer_offered = flag(d->renderer_offered);
    m->internal_resolution_offered = flag(d->internal_resolution_offered);
    m->dynamic_resolution_offered = flag(d->dynamic_resolution_offered);
    m->antialiasing_offered = flag(d->antialiasing_offered);
    m->texture_filter_offered = flag(d->texture_filter_offered);
    m->fmv_filter_offered = flag(d->fmv_filter_offered);
    m->screen_kind_offered = flag(d->screen_kind_offered);
    m->scanlines_offered = flag(d->scanlines_offered);
    m->frame_interp_offered = flag(d->frame_interp_offered);
    m->spu_hq_offered = flag(d->spu_hq_offered);
    m->rewind_offered = flag(d->rewind_offered);
    m->vsync_offered = flag(d->vsync_offered);
    m->skip_fmv_offered = flag(d->skip_fmv_offered);
    m->perspective_offered = flag(d->perspective_offered);
    m->uses_bios = flag(d->uses_bios);
    m->bios_offered = flag(d->bios_offered);
    m->deadzone_offered = flag(d->deadzone_offered);
    m->identity_offered = flag(d->identity_offered);
    m->identity_note = d->identity_note;
    m->audio_device_offered = flag(d->audio_device_offered);
    m->fixed_pad_mode = clamp_i(d->fixed_pad_mode, 0, 2);
}

void copy_game_file_features(LauncherModel *m, const TirvoLauncherCDescriptor *d)
{
    m->msu1_patch_path = d->msu1_patch_path;
    m->msu1_help = d->msu1_help;
    m->sram_path = d->sram_path;
    // Over a running game the battery save is in use: no import or clearing then.
    m->sram_offered = flag(!text_empty(d->sram_path) && !d->game_running);
    m->password_save_path = d->password_save_path;
    m->password_save_label = d->password_save_label;
    m->password_text_path = d->password_text_path;
    m->password_text_label = d->password_text_label;
    m->password_offset = d->password_offset;
    m->password_save_size = d->password_save_size;
    m->rom_patch_offered = flag(d->rom_patch_offered);
    m->patch_cache_dir = d->patch_cache_dir;
    m->expected_patched_sha1 = d->expected_patched_sha1;
    m->expected_crc32 = d->expected_crc32;
    m->crc32_expected = flag(d->crc32_expected);
    m->expected_sha256 = d->expected_sha256;
    // A count without its list is zeroed, so a count never refers to a missing hash list.
    m->sha256_count = d->expected_sha256 ? d->sha256_count : 0;
    m->expected_sha1 = d->expected_sha1;
    m->sha1_count = d->expected_sha1 ? d->sha1_count : 0;
    m->disc_inspect_hook = d->disc_inspect_hook;
    m->sbi_pair_hook = d->sbi_pair_hook;
}

// Hook pointers and their texts are copied as given. Whether each may be null is left to the code
// that calls it.
void copy_hooks(LauncherModel *m, const TirvoLauncherCDescriptor *d)
{
    m->memcard_inspect_hook = d->memcard_inspect_hook;
    m->pak_port_count = d->pak_port_count;
    m->tpak_inspect_hook = d->tpak_inspect_hook;
    m->bios_check_hook = d->bios_check_hook;
    m->bios_check_user = d->bios_check_user;
    m->bios_probe_hook = d->bios_probe_hook;
    m->bios_label = d->bios_label;
    m->bios_prepare_hook = d->bios_prepare_hook;
    m->bios_prepare_title = d->bios_prepare_title;
    m->bios_prepare_note = d->bios_prepare_note;
    m->bios_prepare_button = d->bios_prepare_button;
    m->bios_prepare_text = d->bios_prepare_text;
    m->bios_ready_text = d->bios_ready_text;
    m->sidecars_external = flag(d->sidecars_external);
    m->persist_rom_hook = d->persist_rom_hook;
    m->persist_discs_hook = d->persist_discs_hook;
    m->hook_user = d->hook_user;
    m->quality_mask = d->quality_mask;
    m->quality_detected = d->quality_detected;
    m->quality_detail = d->quality_detail;
    m->quality_apply_hook = d->quality_apply_hook;
    m->quality_detect_hook = d->quality_detect_hook;
    // The FMV jobs belong to the system panel, not to the wizard: they count without setup too.
    m->fmv_optimize_hook = d->fmv_optimize_hook;
    m->fmv_optimize_text = d->fmv_optimize_text;
    m->fmv_optimize_done_text = d->fmv_optimize_done_text;
    m->fmv_timing_hook = d->fmv_timing_hook;
    m->fmv_timing_text = d->fmv_timing_text;
    m->fmv_timing_done_text = d->fmv_timing_done_text;
    m->force_setup_wizard = flag(d->force_setup_wizard);
}

// list_count zeroes a count whose list is missing. renderer_count is only floored at 0. The
// texture filter, ROM pattern and BIOS pattern lists replace the model's fields only when
// complete; otherwise those fields keep their zero from init's memset.
void copy_lists(LauncherModel *m, const TirvoLauncherCDescriptor *d)
{
    m->aspect_mask = d->aspect_mask;
    m->aspect_labels = d->aspect_labels;
    m->aspect_count = list_count(d->aspect_labels, d->aspect_count);
    m->aspect_title = d->aspect_title;
    m->aspect_note = d->aspect_note;
    m->aspect_experimental = flag(d->aspect_experimental);
    m->display_layouts = d->display_layouts;
    m->display_layout_count = list_count(d->display_layouts, d->display_layout_count);
    m->language_labels = d->language_labels;
    m->language_count = list_count(d->language_labels, d->language_count);
    m->renderer_labels = d->renderer_labels;
    m->renderer_ids = d->renderer_ids;
    m->renderer_count = std::max(d->renderer_count, 0);
    m->renderer_note = d->renderer_note;
    m->resolution_labels = d->resolution_labels;
    m->resolution_values = d->resolution_values;
    m->resolution_count = list_count(d->resolution_values, d->resolution_count);
    m->resolution_note = d->resolution_note;
    m->audio_devices = d->audio_devices;
    m->audio_device_count = list_count(d->audio_devices, d->audio_device_count);
    m->assist_labels = d->assist_labels;
    // Labels and values must both be present, since they are indexed together.
    if (d->texture_filter_labels && d->texture_filter_values && d->texture_filter_count >= 1) {
        m->texture_filter_labels = d->texture_filter_labels;
        m->texture_filter_values = d->texture_filter_values;
        m->texture_filter_count = d->texture_filter_count;
    }
    if (d->rom_patterns && d->rom_pattern_count >= 1) {
        m->rom_patterns = d->rom_patterns;
        m->rom_pattern_count = d->rom_pattern_count;
    }
    m->rom_filter_label = d->rom_filter_label;
    if (d->bios_patterns && d->bios_pattern_count >= 1) {
        m->bios_patterns = d->bios_patterns;
        m->bios_pattern_labels = d->bios_pattern_labels;
        m->bios_pattern_count = d->bios_pattern_count;
    }
}

// The leading discs that have a default path, up to 8; no set unless the first one has one.
void copy_disc_set(LauncherModel *m, const TirvoLauncherCDescriptor *d)
{
    if (!d->disc_set || d->disc_count < 1 || text_empty(d->disc_set[0].default_path))
        return;
    int32_t count = 0;
    // Counting stops at the first disc without a default path. For example, paths "a", "b", ""
    // with disc_count 5 give a set of 2 discs.
    while (count < kLauncherMaxDiscs && count < d->disc_count && !text_empty(d->disc_set[count].default_path))
        count++;
    m->disc_set = d->disc_set;
    m->disc_count = count;
}

void copy_netplay(LauncherModel *m, const TirvoLauncherCDescriptor *d)
{
    // Netplay counts as on only with both the flag and a callback table. Later code relies on this
    // when it calls through m->netplay.
    m->netplay_on = flag(d->netplay_on && d->netplay);
    m->netplay = d->netplay;
    m->netplay_views_hook = d->netplay_views_hook;
    m->mods = d->mods;
    if (m->netplay_on && d->lobby_list) {
        m->lobby_list = d->lobby_list;
        // The lobby list is taken only with netplay on, and at most 16 entries count.
        m->lobby_count = clamp_i(d->lobby_count, 0, 16);
    }
}

void copy_assist(LauncherModel *m, const TirvoLauncherCDescriptor *d)
{
    m->assist_action_count = clamp_i(d->assist_action_count, 0, kLauncherAssistActions);
    const int32_t chord = d->assist_chord_action;
    // The descriptor numbers the chord action from 1; the model stores it from 0, or -1 when out
    // of range. For example, with 4 actions, chord 3 becomes 2, while chord 0 or 5 becomes -1.
    m->assist_chord_action = chord >= 1 && chord <= m->assist_action_count ? chord - 1 : -1;
    // A minimum room size below 1 becomes 2. The maximum is raised to the minimum, so clamping
    // later always has lo <= hi.
    m->room_size_min = d->room_size_min < 1 ? 2 : d->room_size_min;
    m->room_size_max = std::max(m->room_size_min, d->room_size_max);
}

// Without setup, none of the wizard's prepare, rebuild or toolchain hooks are copied; they stay
// null.
void copy_setup(LauncherModel *m, const TirvoLauncherCDescriptor *d)
{
    m->setup_offered = flag(d->setup_offered);
    if (!m->setup_offered)
        return;
    m->disc_prepare_hook = d->disc_prepare_hook;
    m->disc_prepare_progress_hook = d->disc_prepare_progress_hook;
    m->disc_prepare_text = d->disc_prepare_text;
    m->disc_ready_text = d->disc_ready_text;
    m->prepare_title = d->prepare_title;
    m->prepare_note = d->prepare_note;
    m->prepare_button_label = d->prepare_button_label;
    m->prepare_needs_game = flag(d->prepare_needs_game);
    m->prepare_is_rebuild = flag(d->prepare_is_rebuild);
    m->prepare_rebuild_hook = d->prepare_rebuild_hook;
    m->rebuild_hook = d->rebuild_hook;
    m->rebuild_text = d->rebuild_text;
    m->rebuild_done_text = d->rebuild_done_text;
    m->rebuild_after_prepare = flag(d->rebuild_after_prepare);
    m->restart_after_build = flag(d->restart_after_build);
    m->prepare_required = flag(d->prepare_required);
    m->toolchain_offered = flag(d->toolchain_offered);
    m->toolchain_ready_hook = d->toolchain_ready_hook;
    m->toolchain_status_hook = d->toolchain_status_hook;
    m->toolchain_version_hook = d->toolchain_version_hook;
    m->toolchain_hook = d->toolchain_hook;
}

// Without a descriptor, only the few fields later code reads are set to defaults. The order
// matters: copy_netplay sets lobby_count and copy_assist sets the room sizes, and repair_settings
// checks settings against both.
void copy_descriptor(LauncherModel *m, const TirvoLauncherCDescriptor *d)
{
    if (!d) {
        m->title = "Unknown Game";
        m->subtitle = "";
        m->player_count = 2;
        m->assist_chord_action = -1;
        m->media_word = "ROM";
        return;
    }
    copy_identity(m, d);
    copy_offers(m, d);
    copy_game_file_features(m, d);
    copy_hooks(m, d);
    copy_lists(m, d);
    // A player count of 0 means 2; any other value is held to 1..kLauncherMaxPlayers.
    m->player_count = d->player_count == 0 ? 2 : clamp_i(d->player_count, 1, kLauncherMaxPlayers);
    copy_disc_set(m, d);
    copy_netplay(m, d);
    copy_assist(m, d);
    copy_setup(m, d);
}

// ---- settings repairs ----

void repair_rom_patch(const LauncherModel *m, LauncherSettings *s)
{
    if (m->rom_patch_offered) {
        if (!s->rom_patch_path[0])
            s->rom_patch_enabled = 0;
    } else {
        s->rom_patch_enabled = 0;
        s->rom_patch_path[0] = 0;
    }
    s->patch_source_path[0] = 0;
    s->patch_result_sha1[0] = 0;
    s->patch_result_crc32[0] = 0;
}

// With both default tables from the descriptor, those tables become the defaults and fill in any
// action whose setting is 0. The descriptor tables must hold as many entries as the model's
// arrays, because that whole size is copied. Otherwise the current settings become the defaults.
void repair_assist(LauncherModel *m, const TirvoLauncherCDescriptor *d)
{
    LauncherSettings *s = &m->settings;
    if (d && d->assist_default_keys && d->assist_default_pads) {
        std::memcpy(m->assist_default_keys, d->assist_default_keys, sizeof m->assist_default_keys);
        std::memcpy(m->assist_default_pads, d->assist_default_pads, sizeof m->assist_default_pads);
        for (int32_t i = 0; i < m->assist_action_count; i++) {
            if (s->assist_keys[i] == 0)
                s->assist_keys[i] = m->assist_default_keys[i];
            if (s->assist_pads[i] == 0)
                s->assist_pads[i] = m->assist_default_pads[i];
        }
        return;
    }
    std::memcpy(m->assist_default_keys, s->assist_keys, sizeof m->assist_default_keys);
    std::memcpy(m->assist_default_pads, s->assist_pads, sizeof m->assist_default_pads);
}

void repair_settings(LauncherModel *m, const LauncherSettings *settings, const TirvoLauncherCDescriptor *d)
{
    LauncherSettings *s = &m->settings;
    // Without host settings, the model's zeroed settings are repaired instead.
    if (settings)
        *s = *settings;
    // With no lobby list, lobby_count is 0, so the index is always reset to 0.
    if (s->lobby_list_index < 0 || s->lobby_list_index >= m->lobby_count)
        s->lobby_list_index = 0;
    // disc_number counts from 1. With 3 discs, disc_number 0 gives clamp(-1, 0, 2) = 0 and
    // disc_number 9 gives 2. Without a disc set, selected_disc is -1.
    m->selected_disc = m->disc_count > 0 ? clamp_i(s->disc_number - 1, 0, m->disc_count - 1) : -1;
    lm_repair_rewind(s);
    repair_rom_patch(m, s);
    // A room size of 0 or less takes the minimum; any other value is clamped. For example, with
    // min 2 and max 4, a size of 7 becomes 4.
    if (s->netplay_room_size <= 0)
        s->netplay_room_size = m->room_size_min;
    else
        s->netplay_room_size = clamp_i(s->netplay_room_size, m->room_size_min, m->room_size_max);
    repair_assist(m, d);
    if (m->scaling_filter_offered) {
        // Linear filtering is reduced to 0/1 and turns sharp_fractional off, so the two are never
        // on together.
        const bool linear = s->linear_filtering != 0;
        s->linear_filtering = linear ? 1 : 0;
        if (linear)
            s->sharp_fractional = 0;
    }
    if (m->frame_blend_offered)
        s->frame_blend = flag(s->frame_blend);
    if (m->run_ahead_offered)
        s->run_ahead = clamp_i(s->run_ahead, 0, 4);
    // Match data from an earlier session is always cleared.
    std::memset(&s->netplay_match, 0, sizeof s->netplay_match);
}

// ---- netplay and lobby ----

void netplay_defaults(LauncherModel *m)
{
    LauncherSettings *s = &m->settings;
    const TirvoLauncherCNetplayCallbacks *np = m->netplay;
    // The callback's player name is used only when the settings hold none.
    if (np && !s->netplay_name[0] && np->player_name)
        lm_copy_text(s->netplay_name, sizeof s->netplay_name, np->player_name(np->user));
    lm_copy_text(m->player_name_edit, sizeof m->player_name_edit, s->netplay_name);
    if (np && np->lobby_server)
        lm_copy_text(m->lobby_url, sizeof m->lobby_url, np->lobby_server(np->user));
    // The default lobby name is "<name>'s Lobby", and is set only when a player name exists.
    if (m->player_name_edit[0])
        std::snprintf(m->lobby_name_edit, sizeof m->lobby_name_edit, "%s's Lobby", m->player_name_edit);
}

void lobby_defaults(LauncherModel *m)
{
    lm_copy_text(m->host_port, sizeof m->host_port, "7777");
    lm_copy_text(m->host_address, sizeof m->host_address, "Detecting...");
    lm_copy_text(m->join_direct_host, sizeof m->join_direct_host, "127.0.0.1");
    lm_copy_text(m->join_direct_port, sizeof m->join_direct_port, "7777");
    m->lobby_selected = -1;
    m->input_delay = 6;
    m->input_prediction = 10;
    m->rollback_enabled = 1;
}

// Must run after lobby_defaults, because the rollback answer overrides the default set there.
// Without a callback, the room size is player_count held to 2..8; for example, 1 player gives 2.
void room_size(LauncherModel *m, const TirvoLauncherCDescriptor *d)
{
    const TirvoLauncherCNetplayCallbacks *np = m->netplay;
    int32_t size = std::min(std::max(m->player_count, 2), 8);
    // np is non-null here because netplay_on requires the callback table. An answer below 2 gives
    // 2, and one above 8 gives 8.
    if (m->netplay_on && np->room_max_players_for) {
        const int32_t answer = np->room_max_players_for(np->user, 0, d ? d->player_count : 0);
        size = answer >= 2 ? std::min(answer, 8) : 2;
    }
    m->host_max_players = size;
    if (np && np->rollback_default_for) {
        const int32_t answer = np->rollback_default_for(np->user, size);
        // A negative answer keeps the current rollback setting.
        if (answer >= 0)
            m->rollback_enabled = flag(answer);
    }
}

void lobby_at_start(LauncherModel *m, const TirvoLauncherCDescriptor *d)
{
    const TirvoLauncherCNetplayCallbacks *np = m->netplay;
    // Only with a descriptor that asks for the lobby at start and netplay on.
    if (!d || !d->lobby_at_start || !m->netplay_on || !np)
        return;
    m->view = 3;
    m->lobby_list_requested = 1;
    // The views hook is told once, when netplay views become active.
    if (!m->netplay_views_active) {
        m->netplay_views_active = 1;
        if (m->netplay_views_hook)
            m->netplay_views_hook(1);
    }
    // If a lobby is already joined, its text, rollback and input delay are taken over. A delay
    // below 2 becomes 6.
    if (!np->in_lobby || !np->in_lobby(np->user))
        return;
    m->lobby_in_progress = 1;
    lm_copy_text(m->lobby_text, sizeof m->lobby_text, d->lobby_text);
    if (np->rollback_enabled)
        m->rollback_enabled = flag(np->rollback_enabled(np->user));
    if (np->input_delay) {
        const int32_t delay = np->input_delay(np->user);
        m->input_delay = delay < 2 ? 6 : delay;
    }
}

// ---- profile and players ----

const SystemProfile *profile_for(const TirvoLauncherCDescriptor *d)
{
    struct LabelRow {
        const char *label;
        const SystemProfile *profile;
    };
    static const LabelRow kLabels[] = {
        {"PLAYSTATION", &kSystemProfilePsx},
        {"SUPER NINTENDO", &kSystemProfileSnes},
        {"NINTENDO 64", &kSystemProfileN64},
        {"SEGA GENESIS", &kSystemProfileGenesis},
        {"genesis", &kSystemProfileGenesis},
        {"GAME BOY ADVANCE", &kSystemProfileGba},
        {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
        {"nintendo", &kSystemProfileNes},
        {"famicom", &kSystemProfileNes},
        {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
        {"GAME BOY COLOR", &kSystemProfileGbc},
        {"GAME BOY", &kSystemProfileGb},
        {"NINTENDO DS", &kSystemProfileNds},
        {"MASTER SYSTEM", &kSystemProfile_smsgg},
        {"VIRTUAL BOY", &kSystemProfile_vb},
    };
    if (!d)
        return &kSystemProfileSnes;
    for (const LabelRow &row : kLabels) {
        if (lps_streq_ci(d->system_label, row.label))
            return row.profile;
    }
    // An unnamed console with disc-console traits gets the disc console's pages.
    if (d->pad_modes_offered || d->window_size_offered || d->renderer_offered || d->internal_resolution_offered ||
        d->uses_bios)
        return &kSystemProfilePsx;
    return &kSystemProfileSnes;
}

// Needs m->profile to be set. For each player slot: without analog, the fixed mode is used. With a
// profile mode list, an id not on it becomes the first listed id. Otherwise mode 0 becomes 1, and
// a player whose source is 1 is forced to mode 2.
void repair_pad_modes(LauncherModel *m)
{
    if (!m->pad_modes_offered)
        return;
    LauncherSettings *s = &m->settings;
    const SystemProfile *p = m->profile;
    for (int32_t i = 0; i < kLauncherMaxPlayers; i++) {
        int32_t &mode = s->pad_mode[i];
        if (!m->analog_offered) {
            mode = m->fixed_pad_mode;
        } else if (p->pad_modes && p->pad_mode_count > 0) {
            bool known = false;
            for (int32_t k = 0; k < p->pad_mode_count; k++)
                known = known || p->pad_modes[k].id == mode;
            if (!known)
                mode = p->pad_modes[0].id;
        } else {
            if (mode == 0)
                mode = 1;
            if (s->player_source[i] == 1)
                mode = 2;
        }
    }
}

// ---- value repairs against the descriptor's lists ----

void repair_aspect(LauncherModel *m)
{
    int32_t &aspect = m->settings.display_aspect;
    if (m->aspect_count > 0) {
        aspect = clamp_i(aspect, 0, m->aspect_count - 1);
        return;
    }
    if (m->aspect_mask == 0)
        return;
    if (aspect < 1) {
        aspect = 0;
        return;
    }
    const int32_t v = std::min(aspect, 2);
    if (m->aspect_mask & (1u << v))
        aspect = v;
    else
        aspect = (m->aspect_mask & 2u) && v != 1 ? 1 : 0;
}

bool value_listed(const int32_t *values, int32_t count, int32_t v)
{
    for (int32_t i = 0; i < count; i++) {
        if (values[i] == v)
            return true;
    }
    return false;
}

// A positive sensitivity is only clamped to [0.01, 0.5]. Zero or below is taken as a mouse never
// set up, and the whole mouse setup is reset, which also sets player 1's source to 1.
void repair_mouse(LauncherSettings *s)
{
    if (s->mouse_sensitivity > 0.0f) {
        s->mouse_sensitivity = std::clamp(s->mouse_sensitivity, 0.01f, 0.5f);
        return;
    }
    s->player_source[0] = 1;
    s->mouse_source = 1;
    s->mouse_sensitivity = 0.06f;
    s->mouse_invert_x = 0;
    s->mouse_invert_y = 1;
    s->mouse_binds[0] = 0;
    s->mouse_binds[1] = 2;
    s->mouse_binds[2] = -1;
}

// Reads m->profile, so it must run after profile_for. Each value is checked only when its option
// is offered, except aspect and display layout, which are always repaired.
void repair_values(LauncherModel *m)
{
    LauncherSettings *s = &m->settings;
    repair_aspect(m);
    // A negative layout, or a descriptor without layouts, gives 0; a layout past the end gives the
    // last one.
    if (m->display_layout_count > 0 && s->display_layout >= 0)
        s->display_layout = std::min(s->display_layout, m->display_layout_count - 1);
    else
        s->display_layout = 0;
    if (m->window_size_offered && !in_set(s->window_size, {960, 1280, 1600, 1920}))
        s->window_size = 960;
    if (m->internal_resolution_offered) {
        s->supersampling = clamp_i(s->supersampling, 1, 4);
        // A resolution not on the descriptor's list becomes its first value.
        if (m->resolution_count > 0 && !value_listed(m->resolution_values, m->resolution_count, s->internal_resolution))
            s->internal_resolution = m->resolution_values[0];
    }
    if (m->screen_kind_offered) {
        const SystemProfile *p = m->profile;
        // Without a screen kind list on the profile, 4 kinds are assumed.
        const int32_t kinds = p->screen_kinds && p->screen_kind_count > 0 ? p->screen_kind_count : 4;
        s->screen_kind = clamp_i(s->screen_kind, 0, kinds - 1);
    }
    if (m->texture_filter_offered)
        s->texture_filter = launcher_model_normalize_texture_filter(m, s->texture_filter);
    if (m->fmv_filter_offered && (s->fmv_filter < 1 || s->fmv_filter > 4))
        s->fmv_filter = 4;
    launcher_model_apply_renderer_settings(m);
    if (m->frame_interp_offered && !in_set(s->interp_fps, {0, 90, 120, 144, 165, 240}))
        s->interp_fps = 0;
    if (m->vsync_offered && (s->vsync < 1 || s->vsync > 3))
        s->vsync = 1;
    if (m->language_count > 0)
        s->language = clamp_i(s->language, 0, m->language_count - 1);
    if (m->deadzone_offered) {
        // The deadzone is clamped to 0..50 and rounded down to a multiple of 5, then used for both
        // players. For example, 37 becomes 35.
        const int32_t dz = clamp_i(s->player_deadzone[0], 0, 50) / 5 * 5;
        s->player_deadzone[0] = dz;
        s->player_deadzone[1] = dz;
    }
    if (m->mouse_offered)
        repair_mouse(s);
    if (m->gyro_offered)
        s->gyro_sensitivity = s->gyro_sensitivity > 0.0f ? std::clamp(s->gyro_sensitivity, 0.25f, 4.0f) : 1.0f;
    if (m->profile->ws_cells_adjustable)
        s->ws_cells = s->ws_cells == 0 ? 8 : clamp_i(s->ws_cells, 1, 16);
}

// ---- the game file the player used last ----

void preselect_game_file(LauncherModel *m, const char *rom)
{
    char cached[kLauncherPathSize];
    const char *candidate = rom;
    if (!lm_file_readable(rom)) {
        const char *sidecar = text_empty(m->sidecar_name) ? kRomSidecar : m->sidecar_name;
        if (lm_try_cached_rom_name(sidecar, cached, sizeof cached) ||
            (!lm_same_cache_name(sidecar, kRomSidecar) && lm_try_cached_rom_name(kRomSidecar, cached, sizeof cached)) ||
            (!lm_same_cache_name(sidecar, kDiscSidecar) && lm_try_cached_rom_name(kDiscSidecar, cached, sizeof cached)))
            candidate = cached;
    }
    launcher_model_set_rom(m, candidate);
    launcher_model_password_reload(m);
}

void inspect_memcards(LauncherModel *m)
{
    for (int32_t slot = 0; slot < kLauncherMemcardSlots; slot++)
        lm_inspect_memcard(m, slot);
}

// ---- setup wizard and build tools ----

void setup_gates(LauncherModel *m)
{
    if (m->setup_offered) {
        const bool unreadable = std::strcmp(m->game_size_label, "--") == 0;
        const bool bios_unmet = m->uses_bios && !m->bios_ok && !m->bios_needs_rebuild;
        // Setup is pending with no game file, an unreadable one (size label "--"), an unmet BIOS,
        // or a forced wizard.
        m->setup_pending = flag(!m->has_game_file || unreadable || bios_unmet || m->force_setup_wizard);
    }
    m->toolchain_auto_download = 1;
    if (!m->toolchain_offered) {
        m->toolchain_installed = 1;
    } else if (m->toolchain_ready_hook && m->toolchain_ready_hook()) {
        m->toolchain_installed = 1;
    } else {
        m->toolchain_installed = 0;
        if (m->toolchain_status_hook)
            m->toolchain_status_hook(m->toolchain_note, static_cast<int32_t>(sizeof m->toolchain_note));
        // The terminator is forced because the status hook writes into the buffer directly.
        m->toolchain_note[sizeof m->toolchain_note - 1] = 0;
    }
    if (m->toolchain_version_hook) {
        m->toolchain_update_available =
            flag(m->toolchain_version_hook(m->toolchain_installed_version, m->toolchain_offered_version));
        m->toolchain_installed_version[sizeof m->toolchain_installed_version - 1] = 0;
        m->toolchain_offered_version[sizeof m->toolchain_offered_version - 1] = 0;
    }
    // Page 0 is shown first when the toolchain is offered but missing or has an update; otherwise
    // page 1.
    const bool tools_page = m->toolchain_offered && (!m->toolchain_installed || m->toolchain_update_available);
    m->setup_page = tools_page ? 0 : 1;
}

void first_labels(LauncherModel *m)
{
    // Rows are limited by the profile's button count and the model's row count. Only the first 12
    // player-1 key rows get defaults; every other row starts unbound.
    const int32_t rows = std::min(m->profile->pad_button_count, static_cast<int32_t>(kLauncherMaxBindRows));
    for (int32_t i = 0; i < rows; i++) {
        lm_copy_text(m->key_labels[0][i], kLauncherLabelSize, i < 12 ? kP1Defaults[i] : kUnbound);
        lm_copy_text(m->key_labels[1][i], kLauncherLabelSize, kUnbound);
        lm_copy_text(m->pad_labels[0][i], kLauncherLabelSize, kUnbound);
        lm_copy_text(m->pad_labels[1][i], kLauncherLabelSize, kUnbound);
    }
}

// ---- sidecar files ----

bool has_place_of_its_own(const char *name)
{
    return platform_last_path_separator(name) != nullptr;
}

// The first line of a sidecar, without its line break; false when the file is missing, unreadable or
// starts with an empty line, and when the line is longer than kSidecarLineMax or than out can hold: a
// path cut short would name another file.
bool read_sidecar_line(const char *path, char *out, size_t capacity)
{
    uint8_t *data = nullptr;
    size_t length = 0;
    // A file that is unreadable, or larger than kSidecarFileCap, counts as absent.
    if (platform_read_whole_file(path, kSidecarFileCap, &data, &length) != kPlatformReadOk)
        return false;
    const char *text = reinterpret_cast<const char *>(data);
    const size_t line = std::strcspn(text, "\r\n");
    const bool fits = line > 0 && line <= kSidecarLineMax && line < capacity;
    if (fits) {
        std::memcpy(out, text, line);
        out[line] = 0;
    } else if (line > 0) {
        // A warning is printed only for a non-empty line that is too long; an empty first line
        // fails without one.
        std::fprintf(stderr, "[launcher] %s names a path of %zu characters, more than the launcher takes; it is "
                             "not used\n", path, line);
    }
    // The buffer is freed whether or not the line was used.
    std::free(data);
    return fits;
}

// The directory part of a path: cut at its last folder separator.
bool dir_of(const char *path, char *out, size_t capacity)
{
    const char *cut = platform_last_path_separator(path);
    if (!cut)
        return false;
    const size_t length = static_cast<size_t>(cut - path);
    // A separator at the very start gives length 0 and fails, so a file at the root has no
    // directory here. For example, "/a/b.exe" gives "/a".
    if (length == 0 || length > kDirMax || length >= capacity)
        return false;
    std::memcpy(out, path, length);
    out[length] = 0;
    return true;
}

}  // namespace

// An unknown depth becomes 50 and an unknown interval becomes 15.
void lm_repair_rewind(LauncherSettings *s)
{
    if (!in_set(s->rewind_depth, {50, 100, 150, 200}))
        s->rewind_depth = 50;
    // 30 is one of the intervals the launcher itself offers; keep the player's choice of it.
    if (!in_set(s->rewind_interval, {1, 4, 8, 12, 15, 30}))
        s->rewind_interval = 15;
}

bool lm_exe_dir(char *out, size_t capacity)
{
    char module[kDirMax + 1];
    const size_t length = platform_module_file_name(module, sizeof module);
    // A name that fills the whole buffer is treated as cut short and rejected.
    if (length == 0 || length >= sizeof module)
        return false;
    const char *cut = platform_last_path_separator(module);
    if (!cut)
        return false;
    // A separator at index 0 keeps the root, so "/app" gives "/" and "/opt/x/app" gives "/opt/x".
    const size_t dir_length = cut == module ? 1 : static_cast<size_t>(cut - module);
    if (dir_length >= capacity)
        return false;
    std::memcpy(out, module, dir_length);
    out[dir_length] = 0;
    return true;
}

// With no directory, or a name that has its own separator, the name is used alone, relative to the
// working directory. Otherwise a '/' is added unless the directory already ends in one, so
// "/opt/x" and "rom.cfg" give "/opt/x/rom.cfg". Returns false when snprintf could not fit the
// result.
bool lm_cache_candidate_path(const char *directory, const char *name, char *buffer, size_t capacity)
{
    if (!buffer || capacity == 0 || text_empty(name))
        return false;
    int n;
    if (has_place_of_its_own(name) || text_empty(directory)) {
        n = std::snprintf(buffer, capacity, "%s", name);
    } else {
        const char *sep = directory[std::strlen(directory) - 1] == '/' ? "" : "/";
        n = std::snprintf(buffer, capacity, "%s%s%s", directory, sep, name);
    }
    return n > 0 && static_cast<size_t>(n) < capacity;
}

bool lm_write_sidecar_in_dir(const char *directory, const char *name, const char *text)
{
    char path[kSidecarPathMax];
    // A path too long for the buffer is skipped, and this counts as success.
    if (!lm_cache_candidate_path(directory, name, path, sizeof path))
        return true;
    // Empty text removes the sidecar, and a file that is already missing counts as removed.
    if (text_empty(text)) {
        if (platform_remove_file(path) || errno == ENOENT)
            return true;
        std::fprintf(stderr, "[launcher] could not remove %s: %s\n", path, std::strerror(errno));
        return false;
    }
    // The file holds the text plus one line break. Readers stop at the first line break, which
    // also splits a multi-line disc list.
    const std::string line = std::string(text) + "\n";
    if (platform_replace_file(path, line.data(), line.size()))
        return true;
    std::fprintf(stderr, "[launcher] could not write %s: %s\n", path, std::strerror(errno));
    return false;
}

// The working directory is searched before the executable's directory, and the first sidecar
// naming a readable file that fits out wins. A sidecar that is missing, too long or names an
// unreadable file moves on to the next place.
bool lm_try_cached_rom_name(const char *name, char *out, size_t capacity)
{
    char exe_dir[kDirMax + 1];
    const char *directories[2] = {nullptr, lm_exe_dir(exe_dir, sizeof exe_dir) ? exe_dir : nullptr};
    for (int i = 0; i < 2; i++) {
        if (i == 1 && !directories[1])
            break;
        char path[kSidecarPathMax];
        char line[kSidecarLineMax + 1];
        if (!lm_cache_candidate_path(directories[i], name, path, sizeof path) ||
            !read_sidecar_line(path, line, sizeof line) || !lm_file_readable(line))
            continue;
        if (std::strlen(line) >= capacity) {
            std::fprintf(stderr, "[launcher] %s names a path of %zu characters, more than the launcher takes; it is "
                                 "not used\n", path, std::strlen(line));
            continue;
        }
        std::memcpy(out, line, std::strlen(line) + 1);
        return true;
    }
    return false;
}

void launcher_model_init(LauncherModel *model, const LauncherSettings *settings,
                         const TirvoLauncherCDescriptor *descriptor, const char *rom)
{
    if (!model)
        return;
    LauncherModel *m = model;
    // The model is wiped first, so every field not set below starts at zero or null.
    std::memset(m, 0, sizeof *m);
    copy_descriptor(m, descriptor);
    repair_settings(m, settings, descriptor);
    netplay_defaults(m);
    lobby_defaults(m);
    if (descriptor && descriptor->default_settings) {
        m->defaults = *descriptor->default_settings;
        m->defaults_valid = 1;
    }
    LauncherSettings *s = &m->settings;
    // Adaptive view is forced off when it is not offered.
    s->adaptive_view = m->adaptive_offered ? flag(s->adaptive_view) : 0;
    for (int32_t slot = 0; slot < kLauncherMemcardSlots; slot++)
        s->memcard_enabled[slot] = s->memcard_enabled[slot] >= 0 ? 1 : 0;
    m->profile = profile_for(descriptor);
    // Runs after profile_for, so the player count also fits the profile's maximum, and room_size
    // then uses this clamped count.
    m->player_count = std::max(1, std::min(m->player_count, m->profile->max_players));
    room_size(m, descriptor);
    repair_pad_modes(m);
    for (int32_t port = 0; port < launcher_model_pak_ports(m); port++)
        lm_inspect_tpak(m, port);
    repair_values(m);
    preselect_game_file(m, rom);
    inspect_memcards(m);
    m->view = 0;
    m->action = 0;
    m->config_player = 0;
    // Setup state is reset here and decided later by setup_gates, once the game file and BIOS are
    // known.
    m->setup_pending = 0;
    m->setup_page = 0;
    m->job_title[0] = 0;
    m->job_text[0] = 0;
    m->status_text[0] = 0;
    m->job_progress = -1.0f;
    // Without a toolchain offer, its hooks are dropped so none of them is called later.
    if (!m->toolchain_offered) {
        m->toolchain_ready_hook = nullptr;
        m->toolchain_status_hook = nullptr;
        m->toolchain_version_hook = nullptr;
        m->toolchain_hook = nullptr;
    }
    // Must run after preselect_game_file, because the check hook is given the game path.
    launcher_model_refresh_bios_status(m);
    lobby_at_start(m, descriptor);
    setup_gates(m);
    first_labels(m);
}

// Settings go back to the host whenever a model is given. The ROM sidecar is written only for a
// readable single-file game without setup. When the descriptor lists expected hashes, the game
// must also pass verification.
void launcher_model_commit(const LauncherModel *model, LauncherSettings *settings)
{
    if (!model)
        return;
    if (settings)
        *settings = model->settings;
    const LauncherModel *m = model;
    if (m->setup_offered || m->disc_count > 1 || (m->profile && m->profile->disc_media) ||
        !lm_file_readable(m->game_path))
        return;
    const bool expects = m->crc32_expected || m->sha256_count || m->sha1_count;
    if (expects && !launcher_model_rom_verified(m))
        return;
    char full[kDirMax + 1];
    const size_t length = platform_full_path(m->game_path, full, sizeof full);
    // A full path that is empty or longer than kDirMax is not stored, so no path is stored cut
    // short.
    if (length == 0 || length > kDirMax)
        return;
    const char *name = text_empty(m->sidecar_name) ? kRomSidecar : m->sidecar_name;
    lm_write_sidecar_in_dir(nullptr, name, full);
    char exe_dir[kDirMax + 1];
    // The sidecar is written relative to the working directory and, for a bare name, also next to
    // the executable.
    if (!has_place_of_its_own(name) && lm_exe_dir(exe_dir, sizeof exe_dir))
        lm_write_sidecar_in_dir(exe_dir, name, full);
}

void lm_persist_setup_sidecars(const LauncherModel *model)
{
    if (!model)
        return;
    const LauncherModel *m = model;
    // An empty BIOS value makes the writes below remove bios.cfg.
    const char *bios = m->uses_bios && m->settings.bios_path[0] ? m->settings.bios_path : "";
    const char *discs[kLauncherMaxDiscs] = {};
    const int32_t disc_count = std::min(m->disc_count, static_cast<int32_t>(kLauncherMaxDiscs));
    for (int32_t i = 0; i < disc_count; i++)
        discs[i] = launcher_model_disc_path(m, i);

    std::string disc_value = m->game_path;
    // A set of several discs with at least one ready is stored as one path per line. A list longer
    // than kDiscListMax falls back to the game path.
    if (disc_count > 1 && launcher_model_discs_ready_count(m) > 0) {
        std::string list;
        for (int32_t i = 0; i < disc_count; i++)
            list += (i ? "\n" : "") + std::string(discs[i]);
        if (list.size() <= kDiscListMax)
            disc_value = list;
    }

    if (!m->sidecars_external) {
        char exe_dir[kDirMax + 1];
        char relaunch_dir[kDirMax + 1];
        // Up to three places are written: the working directory, the executable's directory and
        // the relaunch executable's directory. Places that cannot be worked out are skipped.
        const char *places[3] = {
            nullptr,
            lm_exe_dir(exe_dir, sizeof exe_dir) ? exe_dir : nullptr,
            dir_of(m->relaunch_exe, relaunch_dir, sizeof relaunch_dir) ? relaunch_dir : nullptr,
        };
        for (int i = 0; i < 3; i++) {
            if (i > 0 && !places[i])
                continue;
            lm_write_sidecar_in_dir(places[i], kRomSidecar, m->game_path);
            lm_write_sidecar_in_dir(places[i], kDiscSidecar, disc_value.c_str());
            lm_write_sidecar_in_dir(places[i], kBiosSidecar, bios);
        }
    }

    // A set of several discs goes to the disc hook only; otherwise the ROM hook is told about the
    // single game path.
    if (disc_count > 1 && m->persist_discs_hook) {
        m->persist_discs_hook(m->hook_user, discs, disc_count, bios);
        return;
    }
    if (m->persist_rom_hook)
        m->persist_rom_hook(m->hook_user, m->game_path, bios);
}
