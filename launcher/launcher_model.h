// Launcher model: the launcher's whole state in one record, built from the game's descriptor, the host's
// settings block and the console's profile for one launcher run, and discarded when it ends. It owns no
// allocated memory: texts are fixed arrays, lists point into the descriptor or into the static profile
// tables. Also here: the eleven console profiles, the module's static texts, the game-file accessors and
// the small shared helpers of the model module.
// Threading: main thread only (the job worker touches the job record, never the model).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_settings.h"

enum : int32_t {
    kLauncherMaxDiscs = 8,
    kLauncherHotkeyCount = 18,
    kLauncherCameraKeys = 12,
    kLauncherLabelSize = 32,
};

struct LauncherModel;

// A pad button of a console: its label and its binding row.
struct PadButton {
    const char *label;
    int32_t row;
};

// A selectable pad mode of a console (the Genesis pad's three- and six-button modes).
struct PadMode {
    int32_t id;
    const char *label;
    int32_t button_count;
};

// The model's copy of a disc image's inspection (the hook's record, with the header flag as a byte).
struct DiscCheck {
    char serial[16];
    char region[8];
    uint8_t iso_header_ok;
    int32_t verdict;           // 0 not recognised, 1 verified, 2 verified with warnings, 3 failed
    int32_t track_count;
    int32_t tracks_ok;
    char netplay_id[65];
    char tracks_note[160];
    int32_t sbi_state;         // 0 not applicable, 1 missing, 2 present
};

// The static description of one console front end. Panel lists hold panel ids of the launcher UI's
// registry and end with a null entry.
struct SystemProfile {
    const char *id;                   // short console id ("snes", "psx", ...)
    const char *label;                // the system label that selects the profile
    const char *media;                // word for the game medium
    const PadButton *pad_buttons;     // in binding-row order
    int32_t pad_button_count;
    const char *pad_image;            // pad pictures in the launcher's image folder
    const char *pad_image_analog;     // may be null
    const char *pad_image_digital;    // may be null
    int32_t max_players;
    int32_t key_slots;                // keys one binding row holds; 2 lets the capture fill a second slot
    const PadMode *pad_modes;         // may be null
    int32_t pad_mode_count;
    const int32_t *gamepad_bind_order;  // row order of the map-all sequence; may be null
    int32_t paks;                     // the console has controller-pak ports
    int32_t save_panel_mode;          // save panel: 2 always, 1 when the model's sram_offered is set, 0 never
    // Fills the used-block mask of a memory-card slot; true when it did. Null in every profile.
    bool (*memcard_preview)(LauncherModel *model, int32_t slot);
    int32_t ws_cells_adjustable;
    int32_t disc_media;               // games come as disc sets
    // Reads a disc image's header when a game file is chosen; true on success. Null in every profile.
    bool (*disc_probe)(LauncherModel *model, DiscCheck *check);
    uint32_t hotkey_mask;             // bit n: hotkey n of kHotkeyNames is listed
    const char *const *dashboard_panels;
    const char *const *settings_panels;
    const char *const *controller_panels;
    const char *const *screen_kinds;  // may be null
    int32_t screen_kind_count;
    const char *const *rom_patterns;  // may be null
    int32_t rom_pattern_count;
    const char *rom_filter_label;     // may be null
    const char *const *fallback_renderer_labels;  // two entries, or null
    int32_t fixed_sample_rate;        // the audio panel hides the sample-rate row
    const char *brand_image;          // may be null
    const char *wordmark_image;       // may be null
};

extern const SystemProfile kSystemProfileSnes;
extern const SystemProfile kSystemProfilePsx;
extern const SystemProfile kSystemProfileN64;
extern const SystemProfile kSystemProfileNes;
extern const SystemProfile kSystemProfileGenesis;
extern const SystemProfile kSystemProfileGb;
extern const SystemProfile kSystemProfileGbc;
extern const SystemProfile kSystemProfileGba;
extern const SystemProfile kSystemProfileNds;
extern const SystemProfile kSystemProfile_smsgg;
extern const SystemProfile kSystemProfile_vb;

// Row order of the disc console's map-all sequence (24 rows).
extern const int32_t kPsxGamepadBindOrder[24];

// The SNES button rows' names (12), the hotkeys' names (18), the views' names (views 0..7) and player 1's
// default key labels in SNES button order (12).
extern const char *const kButtonNames[12];
extern const char *const kHotkeyNames[kLauncherHotkeyCount];
extern const char *const kViewNames[8];
extern const char *const kP1Defaults[12];

typedef char LauncherLabel[kLauncherLabelSize];

// Fields appear in groups, in record order; the comment of a group says which operations own it. Flags
// named "..._offered" are copied from the descriptor as 0 or 1 and gate their option; list pointers point
// into the descriptor with their count beside them.
struct LauncherModel {
    // ---- game identity ----
    const char *title;           // "Unknown Game" when the descriptor has none
    const char *subtitle;        // "" when none
    const char *system_label;
    const char *sidecar_name;    // null: "rom.cfg"

    // ---- feature offers ----
    uint8_t widescreen_offered;
    uint8_t msu1_offered;

    // ---- MSU-1 patch ----
    const char *msu1_patch_path;
    const char *msu1_help;
    uint8_t msu1_patch_offer;    // the offer is showing
    uint8_t msu1_patch_done;     // applied or declined during this run

    // ---- battery save ----
    uint8_t sram_offered;
    const char *sram_path;

    // ---- more feature offers ----
    uint8_t solar_offered;
    uint8_t game_running;        // the launcher is open over a running game
    uint8_t in_game_launcher;    // the game can reopen the launcher
    uint8_t integer_scale_offered;
    uint8_t hdpack_offered;

    // ---- password record ----
    const char *password_save_path;
    const char *password_save_label;
    const char *password_text_path;
    const char *password_text_label;
    int32_t password_offset;
    int32_t password_save_size;  // 0 or less: 2048
    char password_text[128];     // as shown; empty when none

    // ---- light gun and memory cards ----
    uint8_t zapper_offered;
    uint8_t zapper_mouse;
    uint8_t zapper_crosshair;
    uint16_t memcard_blocks[kLauncherMemcardSlots];  // bit n: block n of 15 in use
    uint8_t memcard_inspected[kLauncherMemcardSlots];
    uint8_t memcard_formatted[kLauncherMemcardSlots];
    uint8_t memcard_fresh[kLauncherMemcardSlots];    // the card was just created
    TirvoLauncherCMemcardInspectFn memcard_inspect_hook;

    // ---- BIOS hooks ----
    TirvoLauncherCBiosCheckFn bios_check_hook;
    void *bios_check_user;
    TirvoLauncherCBiosProbeFn bios_probe_hook;

    // ---- persistence ----
    uint8_t sidecars_external;
    TirvoLauncherCPersistRomFn persist_rom_hook;
    TirvoLauncherCPersistDiscsFn persist_discs_hook;
    void *hook_user;

    // ---- first-run setup: the job callbacks and texts, setup flags ----
    TirvoLauncherCPrepareFn disc_prepare_hook;
    TirvoLauncherCJobFn disc_prepare_progress_hook;
    TirvoLauncherCJobFn rebuild_hook;
    TirvoLauncherCJobFn fmv_optimize_hook;
    TirvoLauncherCJobFn fmv_timing_hook;
    TirvoLauncherCBiosPrepareFn bios_prepare_hook;
    TirvoLauncherCToolchainReadyFn toolchain_ready_hook;
    TirvoLauncherCToolchainStatusFn toolchain_status_hook;
    TirvoLauncherCToolchainVersionFn toolchain_version_hook;
    TirvoLauncherCToolchainFn toolchain_hook;
    const char *disc_prepare_text;
    const char *disc_ready_text;
    const char *rebuild_text;
    const char *rebuild_done_text;
    const char *fmv_optimize_text;
    const char *fmv_optimize_done_text;
    const char *fmv_timing_text;
    const char *fmv_timing_done_text;
    const char *bios_prepare_title;
    const char *bios_prepare_note;
    const char *bios_prepare_button;
    const char *bios_prepare_text;
    const char *bios_ready_text;
    uint8_t rebuild_after_prepare;
    uint8_t restart_after_build;
    uint8_t prepare_required;
    uint8_t toolchain_offered;
    uint8_t force_setup_wizard;
    char relaunch_exe[kLauncherPathSize];  // the program to start instead of the game after a rebuild

    // ---- transfer paks ----
    int32_t pak_port_count;
    TirvoLauncherCTpakInspectFn tpak_inspect_hook;
    TpakInfo tpak_info[kLauncherPakPorts];
    uint8_t tpak_inspected[kLauncherPakPorts];

    // ---- audio devices ----
    const char *const *audio_devices;
    int32_t audio_device_count;

    // ---- renderer choices ----
    const char *const *renderer_labels;
    const char *const *renderer_ids;
    int32_t renderer_count;
    const char *renderer_note;

    // ---- internal resolution ----
    const char *const *resolution_labels;
    const int32_t *resolution_values;
    int32_t resolution_count;
    const char *resolution_note;
    uint8_t render_pipeline_offered;

    // ---- quality presets ----
    uint32_t quality_mask;
    int32_t quality_detected;
    TirvoLauncherCQualityApplyFn quality_apply_hook;
    TirvoLauncherCQualityDetectFn quality_detect_hook;
    LauncherSettings quality_baseline;
    uint8_t quality_baseline_valid;

    // ---- input and video offers ----
    uint8_t bindings_hidden;     // the controller page shows no binding list
    uint8_t mouse_offered;
    uint8_t gyro_offered;
    uint8_t scaling_filter_offered;
    uint8_t affine_offered;
    uint8_t frame_blend_offered;
    uint8_t run_ahead_offered;
    uint8_t shader_offered;
    uint8_t player_sources_offered;

    // ---- netplay and mods ----
    uint8_t netplay_on;
    uint8_t netplay_views_active;
    TirvoLauncherCNetplayViewsFn netplay_views_hook;
    const char *const *lobby_list;
    int32_t lobby_count;
    uint8_t setup_offered;
    const TirvoLauncherCNetplayCallbacks *netplay;  // null hides netplay
    const TirvoLauncherCModCallbacks *mods;         // null hides the mods pages

    // ---- ROM patch ----
    uint8_t rom_patch_offered;
    const char *patch_cache_dir;
    const char *expected_patched_sha1;
    char patch_status[256];
    char patched_rom_path[kLauncherPathSize];  // the prepared patched-ROM cache file; empty when none
    char patched_sha1[41];

    // ---- display options ----
    const char *const *aspect_labels;
    int32_t aspect_count;
    const char *aspect_title;
    const char *aspect_note;
    uint8_t adaptive_offered;
    const char *const *display_layouts;
    int32_t display_layout_count;
    uint8_t virtual_stylus_offered;
    uint8_t settings_bindings;   // bindings live in the settings block, not in binding files

    // ---- assist actions ----
    int32_t assist_action_count;
    int32_t assist_chord_action;   // 0-based, -1 none
    const char *const *assist_labels;
    int32_t room_size_min;
    int32_t room_size_max;
    uint32_t assist_default_keys[kLauncherAssistActions];
    uint32_t assist_default_pads[kLauncherAssistActions];

    // ---- players and ROM identity ----
    int32_t player_count;
    uint32_t expected_crc32;
    int32_t crc32_expected;
    const uint8_t (*expected_sha256)[32];
    uint64_t sha256_count;
    const char *const *expected_sha1;
    uint64_t sha1_count;

    // ---- pad modes ----
    uint8_t pad_modes_offered;
    uint8_t analog_offered;
    int32_t fixed_pad_mode;

    // ---- video offers and lists ----
    uint8_t tpak_offered;
    uint32_t aspect_mask;
    uint8_t window_size_offered;
    uint8_t renderer_offered;
    uint8_t internal_resolution_offered;
    uint8_t antialiasing_offered;
    uint8_t texture_filter_offered;
    const char *const *texture_filter_labels;
    const int32_t *texture_filter_values;
    int32_t texture_filter_count;
    uint8_t fmv_filter_offered;
    uint8_t screen_kind_offered;
    uint8_t scanlines_offered;

    // ---- game-file patterns (none: the profile's) ----
    const char *const *rom_patterns;
    int32_t rom_pattern_count;
    const char *rom_filter_label;

    // ---- more offers ----
    uint8_t frame_interp_offered;
    uint8_t spu_hq_offered;
    uint8_t rewind_offered;
    uint8_t vsync_offered;
    uint8_t skip_fmv_offered;
    uint8_t perspective_offered;
    uint8_t uses_bios;
    const char *bios_label;
    const char *const *bios_patterns;
    const char *const *bios_pattern_labels;
    int32_t bios_pattern_count;
    uint8_t bios_offered;
    uint8_t deadzone_offered;
    uint8_t identity_offered;
    uint8_t audio_device_offered;

    // ---- media and language ----
    const char *media_word;      // "ROM" when the descriptor has none
    const char *const *language_labels;
    int32_t language_count;

    // ---- profile ----
    const SystemProfile *profile;

    // ---- game file ----
    uint8_t has_game_file;
    char game_path[kLauncherPathSize];
    char game_file_name[128];    // "(none)" when no file is chosen
    char game_size_label[48];    // "--" when none is chosen or it cannot be read
    char game_sha1[41];
    uint8_t crc32_match;
    uint8_t sha256_match;
    uint8_t sha1_match;

    // ---- discs ----
    const TirvoLauncherCDisc *disc_set;
    int32_t disc_count;          // 0..8
    int32_t selected_disc;       // -1 when the set is empty
    char disc_paths[kLauncherMaxDiscs][kLauncherPathSize];  // the player's choice; empty: the default path
    char disc_labels[kLauncherMaxDiscs][32];
    DiscCheck disc_check;
    TirvoLauncherCDiscInspectFn disc_inspect_hook;
    TirvoLauncherCSbiPairFn sbi_pair_hook;

    // ---- settings ----
    LauncherSettings settings;   // the block being edited

    // ---- defaults ----
    LauncherSettings defaults;   // the descriptor's default block
    uint8_t defaults_valid;
    uint8_t settings_bridge;     // config.ini is this system's settings store

    // ---- navigation ----
    int32_t view;                // 0..9
    int32_t action;              // 0 none, 1 play, 2 quit, 3 relaunch
    int32_t config_player;       // player edited on the controller page
    uint8_t skip_confirm_pending;
    uint8_t pgo_confirm_pending;
    uint8_t fmv_timing_confirm_pending;
    uint8_t bios_confirm_pending;

    // ---- toolchain, BIOS, jobs ----
    uint8_t setup_pending;       // the setup wizard is open
    int32_t setup_page;          // 0 build tools, 1 media
    uint8_t toolchain_auto_download;
    uint8_t toolchain_installed;
    uint8_t toolchain_update_available;
    uint8_t toolchain_update_skipped;
    char toolchain_zip[kLauncherPathSize];
    char toolchain_note[256];
    char toolchain_installed_version[64];
    char toolchain_offered_version[64];
    uint8_t bios_ok;
    uint8_t bios_aux;
    uint8_t bios_needs_rebuild;
    uint8_t bios_built_in;
    uint8_t bios_pick_error;
    char bios_status_text[256];
    char pending_bios_path[kLauncherPathSize];
    uint8_t bios_switched;
    char previous_bios_path[kLauncherPathSize];
    uint8_t bios_switch_reopen;
    uint8_t bios_play_prompt;
    uint8_t job_running;
    float job_pulse;             // 0..1 sweep of an indeterminate progress bar
    float job_progress;          // -1 when none
    char job_title[128];
    char job_text[256];
    char status_text[256];
    uint8_t build_prepared;

    // ---- lobby ----
    char player_name_edit[64];   // the lobby's player name
    char lobby_name_edit[96];    // "%s's Lobby"
    char lobby_url[256];         // the lobby server
    char host_port[16];
    char host_address[64];
    char join_direct_host[64];
    char join_direct_port[16];
    int32_t lobby_selected;      // -1 none
    int32_t input_delay;
    int32_t input_prediction;
    uint8_t rollback_enabled;
    int32_t host_max_players;    // room size
    uint8_t lobby_list_requested;  // the lobby is marked open
    uint8_t lobby_in_progress;     // the provider reported at start that the player is in a lobby
    char lobby_text[96];

    // ---- restore confirmation ----
    uint8_t restore_confirm_pending;

    // ---- pads and capture ----
    int32_t pad_index[kLauncherMaxPlayers];
    char pad_name[kLauncherMaxPlayers][64];
    uint8_t capture_active;
    int32_t capture_row;
    int32_t capture_slot;        // 0 primary key, 1 alternate
    uint8_t capture_pad;
    uint8_t map_all_active;
    uint8_t map_all_pad;
    int32_t map_all_step;
    uint8_t capture_mouse;
    uint8_t camera_capture_active;
    int32_t camera_capture_index;
    uint8_t capture_assist;
    uint8_t hk_capture_active;
    int32_t hk_capture_index;

    // ---- labels ----
    LauncherLabel key_labels[kLauncherMaxPlayers][kLauncherMaxBindRows];
    LauncherLabel key_labels_alt[kLauncherMaxPlayers][kLauncherMaxBindRows];
    LauncherLabel pad_labels[kLauncherMaxPlayers][kLauncherMaxBindRows];
    LauncherLabel camera_labels[kLauncherCameraKeys];
    LauncherLabel hotkey_labels[kLauncherHotkeyCount];
};
static_assert(std::is_trivially_copyable_v<LauncherModel>, "the model is zero-filled and owns nothing");

// ---- game-file accessors ----

// The model's game_path buffer (null for a null model).
char *launcher_model_rom_path(LauncherModel *model);
// The file the game starts from: the patched ROM when one is prepared, else game_path; "" for a null model.
const char *launcher_model_effective_rom_path(const LauncherModel *model);
// True only with a game file, at least one expected digest, and every expected digest matched.
bool launcher_model_rom_verified(const LauncherModel *model);
// Discs whose chosen path (or default path when none was chosen) opens for reading; 0 without a disc set.
int32_t launcher_model_discs_ready_count(const LauncherModel *model);

// ---- helpers of the model module ----

// Whole-text equality folding only A..Z to lower case; false when either is null.
bool lps_streq_ci(const char *a, const char *b);
// The final path components (after the last "/" or "\") are equal ignoring A..Z case; an empty or null
// argument, or an empty final component, never matches.
bool lm_same_cache_name(const char *a, const char *b);
// Reads the whole file into a new buffer (free it with free()); an empty file gives a 1-byte buffer and
// size 0. False, with *out null, when the file cannot be opened or read whole, or is larger than a signed
// 32-bit size.
bool lm_read_whole_file(const char *path, uint8_t **out, size_t *out_size);
// The final component's name without its last extension, A..Z lower-cased, at most 127 characters, into
// out (128 bytes); a dot that starts the component starts no extension. Returns its length.
size_t lm_path_stem(const char *path, char out[128]);
// Copies source over destination through a temporary file: true when destination now holds source's
// bytes; on failure destination is exactly as it was.
bool lm_copy_file(const char *source, const char *destination);
// Inspects transfer-pak port `port` again: clears its info, then asks the descriptor's inspector when the
// port has a cartridge.
void lm_inspect_tpak(LauncherModel *model, int32_t port);
