// Launcher setting operations and labels: the one way the settings pages change a setting of the model's
// settings block (each operation keeps its field inside the values it may take, and does nothing when the
// descriptor does not offer the option) and the texts the pages show for it. Also the view switch, the
// restore-defaults flow and the module's fixed names and netplay relay-error texts.
// Formatted labels live in one static buffer per operation: a returned text stays valid until the same
// operation runs again. Threading: the launcher's thread only.
#pragma once

#include <cstdint>

#include "launcher/launcher_model.h"

// ---- view and defaults ----

// Views 0..9 (others are ignored). View 0 switches the netplay views off, views 3, 7, 8 and 9 switch them
// on when netplay is on (the descriptor's views hook hears each change once); leaving view 3 clears the
// lobby's open mark.
void launcher_model_set_view(LauncherModel *model, int32_t view);
// The controller page (view 2) for player 0..7.
void launcher_model_open_config(LauncherModel *model, int32_t player);
bool launcher_model_can_restore_defaults(const LauncherModel *model);
// Asks for the restore confirmation (only when the model holds defaults).
void launcher_model_request_restore_defaults(LauncherModel *model);
// The settings become the defaults, with the rewind values and run-ahead repaired as at initialisation.
void launcher_model_restore_defaults(LauncherModel *model);
void launcher_model_cancel_restore_defaults(LauncherModel *model);

// ---- window and picture ----

int32_t launcher_model_cycle_scale(LauncherModel *model);            // 1..6; returns the new value
void launcher_model_set_scale(LauncherModel *model, int32_t scale);  // clamped to 1..6
const char *launcher_model_scale_label(const LauncherModel *model);  // "3x"
int32_t launcher_model_cycle_fullscreen(LauncherModel *model);       // Off, Borderless, Exclusive
void launcher_model_set_fullscreen(LauncherModel *model, int32_t mode);
int32_t launcher_model_toggle_fullscreen(LauncherModel *model);      // Off <-> Borderless
const char *launcher_model_fullscreen_label(const LauncherModel *model);
void launcher_model_cycle_window_size(LauncherModel *model);         // 960, 1280, 1600, 1920
// "1280 × 960": the height follows the display aspect (4:3, 16:9, 21:9).
const char *launcher_model_window_size_label(const LauncherModel *model);
void launcher_model_toggle_filter(LauncherModel *model);
void launcher_model_cycle_scaling_filter(LauncherModel *model);      // Nearest, Linear, Sharp fractional
const char *launcher_model_scaling_filter_label(const LauncherModel *model);
void launcher_model_toggle_affine_filter(LauncherModel *model);
void launcher_model_toggle_frame_blend(LauncherModel *model);
void launcher_model_set_run_ahead(LauncherModel *model, int32_t frames);  // 0..4
void launcher_model_toggle_widescreen(LauncherModel *model);
void launcher_model_toggle_adaptive_view(LauncherModel *model);
// One row for the view: native, 16:9 fixed or the aspects offered, and the adaptive view.
void launcher_model_cycle_view_mode(LauncherModel *model);
const char *launcher_model_view_mode_label(const LauncherModel *model);
void launcher_model_cycle_display_layout(LauncherModel *model);
const char *launcher_model_display_layout_label(const LauncherModel *model);
// Widescreen cells 1..16 (0 stands for 8); returns the new count, 0 when the console does not adjust them.
int32_t launcher_model_ws_cells_delta(LauncherModel *model, int32_t delta);
const char *launcher_model_ws_cells_label(const LauncherModel *model);
// Built-in aspect n is offered: 0 always, 1 and 2 by their bit of the descriptor's mask.
bool launcher_model_aspect_offered(const LauncherModel *model, int32_t aspect);
void launcher_model_cycle_aspect(LauncherModel *model);
const char *launcher_model_aspect_label(const LauncherModel *model);
// Returns 1 when the step wrapped round to the first kind.
int32_t launcher_model_cycle_screen_kind(LauncherModel *model);
const char *launcher_model_screen_kind_label(const LauncherModel *model);
void launcher_model_toggle_scanlines(LauncherModel *model);
void launcher_model_set_scanline_strength_pct(LauncherModel *model, int32_t pct);
int32_t launcher_model_scanline_strength_pct(const LauncherModel *model);
int32_t launcher_model_toggle_frame_interp(LauncherModel *model);
void launcher_model_cycle_interp_fps(LauncherModel *model);
const char *launcher_model_interp_fps_label(const LauncherModel *model);
void launcher_model_cycle_language(LauncherModel *model);
const char *launcher_model_language_label(const LauncherModel *model);

// ---- renderer, resolution and quality ----
// (launcher_model_apply_renderer_settings and launcher_model_normalize_texture_filter: launcher_model.h)

void launcher_model_toggle_renderer(LauncherModel *model);
void launcher_model_set_renderer(LauncherModel *model, int32_t index);
// Selects the entry of the descriptor's id list with this id; no match changes nothing.
void launcher_model_set_renderer_id(LauncherModel *model, const char *id);
const char *launcher_model_renderer_id(const LauncherModel *model);
int32_t launcher_model_renderer_count(const LauncherModel *model);
bool launcher_model_renderer_offered(const LauncherModel *model);
const char *launcher_model_renderer_label_at(const LauncherModel *model, int32_t index);
const char *launcher_model_renderer_label(const LauncherModel *model);
const char *launcher_model_renderer_note(const LauncherModel *model);  // may be null
bool launcher_model_render_pipeline_offered(const LauncherModel *model);
bool launcher_model_render_pipeline_children_enabled(const LauncherModel *model);
void launcher_model_cycle_supersampling(LauncherModel *model);
const char *launcher_model_supersampling_label(const LauncherModel *model);
void launcher_model_cycle_aa(LauncherModel *model);
const char *launcher_model_aa_label(const LauncherModel *model);
bool launcher_model_internal_resolution_offered(const LauncherModel *model);
int32_t launcher_model_internal_resolution_count(const LauncherModel *model);
const char *launcher_model_internal_resolution_label_at(const LauncherModel *model, int32_t index);
// Position of the stored value in the descriptor's value list; -1 when absent or not offered.
int32_t launcher_model_internal_resolution_index(const LauncherModel *model);
const char *launcher_model_internal_resolution_label(const LauncherModel *model);
const char *launcher_model_internal_resolution_note(const LauncherModel *model);  // null when not offered
void launcher_model_set_internal_resolution(LauncherModel *model, int32_t index);
void launcher_model_apply_internal_resolution_settings(LauncherModel *model);
bool launcher_model_quality_offered(const LauncherModel *model);
const char *launcher_model_quality_label(int32_t preset);  // "", "Low" .. "Ultra", "Custom"
// Applies preset 1..4 through the descriptor's hook and remembers the result as the baseline.
void launcher_model_quality_select(LauncherModel *model, int32_t preset);
void launcher_model_quality_redetect(LauncherModel *model);
// Called after the player edits a tracked value: a preset whose values were changed becomes Custom (5).
void launcher_model_quality_track(LauncherModel *model);
void launcher_model_toggle_texture_filter(LauncherModel *model);
const char *launcher_model_texture_filter_label(const LauncherModel *model);
void launcher_model_cycle_fmv_filter(LauncherModel *model);
const char *launcher_model_fmv_filter_label(const LauncherModel *model);
// A non-empty shader path also selects OpenGL output (and the second renderer of an id list).
void launcher_model_set_shader_path(LauncherModel *model, const char *path);
void launcher_model_clear_shader_path(LauncherModel *model);
int32_t launcher_model_toggle_geometry_correction(LauncherModel *model);
void launcher_model_toggle_perspective_texturing(LauncherModel *model);
// Geometry correction is on but cannot change the picture at the chosen resolution.
bool launcher_model_geometry_correction_inert(const LauncherModel *model);

// ---- sound, rewind, frame pacing and input ----

void launcher_model_cycle_freq(LauncherModel *model);  // 32040, 32000, 44100, 48000
const char *launcher_model_freq_label(const LauncherModel *model);
void launcher_model_volume_delta(LauncherModel *model, int32_t delta);
void launcher_model_toggle_spu_hq(LauncherModel *model);
void launcher_model_toggle_rewind_enabled(LauncherModel *model);
void launcher_model_cycle_rewind_depth(LauncherModel *model);
const char *launcher_model_rewind_depth_label(const LauncherModel *model);
void launcher_model_cycle_rewind_interval(LauncherModel *model);
const char *launcher_model_rewind_interval_label(const LauncherModel *model);
void launcher_model_set_vsync(LauncherModel *model, int32_t mode);  // 1 On, 2 Off, 3 Adaptive
void launcher_model_cycle_vsync(LauncherModel *model);
void launcher_model_toggle_vsync(LauncherModel *model);
const char *launcher_model_vsync_label(const LauncherModel *model);
int32_t launcher_model_toggle_skip_fmv(LauncherModel *model);
int32_t launcher_model_toggle_turbo_loads(LauncherModel *model);
// Players 1 and 2 share the dead zone row: 0, 5 .. 50 percent; returns the new value.
int32_t launcher_model_cycle_deadzone_pct(LauncherModel *model);
const char *launcher_model_deadzone_pct_label(const LauncherModel *model);
// "None", "Keyboard", "Keyboard + Mouse", or the player's pad by name (else its GUID text, else "Gamepad").
const char *launcher_model_player_src_label(const LauncherModel *model, int32_t player);

// ---- names and texts ----

const char *launcher_button_name(int32_t index);  // "?" outside the table
const char *launcher_hotkey_name(int32_t index);
const char *launcher_view_name(int32_t index);
// The text the UI shows for a netplay relay error code; null for an empty or unknown code. no_connection
// picks between the two texts of "relay_unavailable".
const char *launcher_model_relay_error_text(const char *code, bool no_connection);
