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

#include "launcher/command_keys.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_settings.h"

enum : int32_t {
    kLauncherMaxDiscs = 8,
    kLauncherHotkeyCount = 18,
    // The game's key bindings the model keeps (its defaults alone are 46).
    kLauncherGameKeys = 256,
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
    uint8_t state_menu_keys;     // the game's default keys are its save-state-menu set
    const char *storage_warning; // the descriptor's: nothing will be kept, and why (null: files are kept)
    const char *storage_headline; // the descriptor's headline of that warning (null: no folder can be written)
    const char *config_headline;  // the descriptor's: the settings file cannot be read (null: it was read)
    const char *config_warning;   // the descriptor's sentence under it: the file, why, what to do
    const char *files_headline;   // the descriptor's: a save cannot be read, or a file cannot be written
    const char *files_warning;    // the descriptor's sentences under it: each file, why, what helps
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
    const char *prepare_title;         // the wizard's prepare step: title, note and button label
    const char *prepare_note;
    const char *prepare_button_label;
    uint8_t prepare_needs_game;        // the prepare button works on the chosen game file
    uint8_t prepare_is_rebuild;        // the prepare job rebuilds the game
    TirvoLauncherCJobFn prepare_rebuild_hook;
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
    const char *quality_detail;  // may be null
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
    // The one status line of the mods pages and of launch-time mod preparation; empty: none.
    char mod_error[256];
    // The box-art picture; null or empty: the launcher's own assets/img/boxart.tga. No descriptor names
    // one in this build.
    const char *boxart_path;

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
    uint8_t aspect_experimental;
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
    uint8_t dynamic_resolution_offered;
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
    const char *identity_note;   // may be null
    uint8_t audio_device_offered;

    // ---- media and language ----
    const char *media_word;      // "ROM" when the descriptor has none
    const char *const *language_labels;
    int32_t language_count;

    // ---- profile ----
    const SystemProfile *profile;

    // ---- game file ----
    uint8_t has_game_file;
    uint8_t game_missing;        // a file is chosen (as remembered) but nothing exists at its path any more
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
    // What the settings bridge writes by (the descriptor's offers and config file; null without a bridge),
    // and the block as the files hold it: launcher_model_save_settings writes what differs from it.
    const TirvoLauncherCDescriptor *bridge_descriptor;
    LauncherSettings settings_saved;
    // Why the settings were not saved when the player last left the window (the file and the reason);
    // empty: saved, or nothing to save. The window then stays open once to say so (settings_exit_held).
    char settings_save_error[512];
    // The sentence under it: what will help (trying again after a passing fault; otherwise what the player
    // must do first, naming the file, folder or link in the way and whose it is).
    char settings_save_help[1536];
    uint8_t settings_exit_held;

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
    // Why the last value the player entered was not taken: a setting's text, a key or a chord that its file
    // cannot hold so that it reads back the same. Set where the value was entered, cleared when that place
    // next takes a value. Empty: none.
    char entry_note[256];
    int32_t entry_note_place;  // LauncherEntryPlace: where entry_note is shown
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
    char preferred_address[64];  // the host address the player chose (network settings file); empty: none
    // The netplay views' status line and the lines their modals show; a provider's error code lands in
    // one of them (np_ingest_last_error). Empty: none.
    char netplay_status[160];
    char player_name_error[128];
    uint8_t player_name_modal_open;
    uint8_t player_name_prompted;  // the Player Name modal opened by itself once this run
    char lobby_name_error[128];
    uint8_t host_modal_open;     // the Host Lobby modal
    // ---- netplay views (mode page, lobby browser, their dialogs) ----
    int32_t netplay_mode;             // 1 LAN / Direct IP, 2 online; 0 until the mode page picks one
    uint8_t lan_lobby;                // the room joined or hosted is a LAN / Direct IP room
    char lan_room_address[96];        // host:port of that room
    int32_t room_max_players;         // seats of the current room
    char join_password[64];           // both join modals' password field
    uint8_t join_modal_open;          // Join Lobby (a locked row)
    uint8_t join_direct_open;         // Join Direct
    uint8_t network_settings_open;    // Network Settings
    uint8_t moderation_list_open;     // Ignored & Blocked
    char moderation_error[256];       // that modal's line: why its last change was not saved; empty: none
    uint8_t automatch_picker_open;    // the automatch queue picker
    uint8_t host_lan_only;            // the Host Lobby modal hosts on the local network only
    char lobby_password_edit[64];     // the Host Lobby modal's password
    char disc_tracks_note[160];       // why the mounted disc cannot be used for netplay; empty: none
    struct HostAddress {
        char address[64];
        char label[64];
    } host_addresses[8];              // local addresses offered for hosting
    int32_t host_address_count;
    const char *const *netplay_view_sizes;  // display sizes of the netplay views; null: no choice
    int32_t netplay_view_size_count;
    int32_t netplay_view_size;        // the chosen display size (index into netplay_view_sizes)
    uint8_t report_modal_open;
    char report_message_id[40];
    char report_sender[64];
    int32_t report_reason;            // 0..6; anything else reads as 0
    char report_note[512];
    char report_error[160];
    char server_chat_input[256];      // the server chat's input line (display form)
    uint32_t server_chat_seen;        // sequence of the last server chat line shown
    uint8_t server_chat_refocus;      // give the server chat's input the keyboard focus next frame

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
    // Map-all waits between pad steps until the pad is at rest, so that an input still held from one row
    // does not bind the next: set before each pad step, cleared by the event loop when the pad rests.
    uint8_t capture_wait_release;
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
    // The game's key bindings as it reads them (launcher/command_keys.h: [KeyMap] of config.ini and
    // config.local.ini, includes followed, and its default keys), in the order it binds them; those past
    // kLauncherGameKeys are left out. The pages that show which key runs what read them.
    CommandKey game_keys[kLauncherGameKeys];
    int32_t game_key_count;
    // Why the last key change could not be saved (the old key stays), shown where it was made until a
    // change there is saved; empty: none.
    char hotkey_save_error[160];  // the settings page's hotkeys card
    char key_save_error[160];     // the controller page's binding card

    // ---- launcher pages ----
    const char *credits_text;     // the title's credits; null or empty: no Credits button, view 6 says so
    const char *rom_patch_note;   // shown wrapped under the ROM PATCH block when not empty
    uint8_t assist_tools_offered; // the Assist Tools button and view 5
    uint8_t mods_show_packages;   // the mods view shows installed packages (1) or features (0)
    int32_t mod_package_selected; // provider index of the selected package on the Installed packages page
    int32_t mod_feature_selected; // provider index of the selected feature on the Features page
    char mod_search[96];          // the mods pages' shared search text
    const char *assist_description;   // under the Assist Tools check box; null or empty: the built-in text
    int32_t fast_forward_min;         // fast-forward speeds (times); the speed slider needs min < max
    int32_t fast_forward_max;
    uint8_t controller_panel_hidden;  // the dashboard's controller panel draws nothing

    // ---- lobby room, its prompts and the match start ----
    char lobby_chat_input[256];       // the room chat's input line (display form)
    uint32_t lobby_chat_seen;         // sequence of the last room chat line shown
    uint8_t lobby_chat_refocus;       // give the room chat's input the keyboard focus next frame
    uint8_t lobby_settings_open;      // the Lobby Settings modal
    char public_address[64];          // this machine's public address as the provider saw it
    uint8_t public_address_fetched;   // public_address was asked for once this run
    char match_relay_info[200];       // the match relay text of an online room
    uint8_t manual_input_delay;       // input_delay is the player's, not set from latency at the start
    uint8_t manual_input_prediction;  // input_prediction likewise
    int32_t room_flag_a;              // two room flags of an online room, read from the provider
    int32_t room_flag_b;
    uint8_t match_popup_opened;       // the "Match found" modal was opened for the current offer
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

// ---- initialisation, commit and the path sidecars (rom.cfg, disc.cfg, bios.cfg) ----

// Builds the model for one launcher run from the host's settings block and the game's descriptor (either
// may be null) and the game file the host knows (may be null or empty): copies the offers, picks the
// console profile, repairs every setting the offers and lists no longer allow, preselects the last game
// file, asks the netplay table for the player's defaults and fills the first binding labels.
void launcher_model_init(LauncherModel *model, const LauncherSettings *settings,
                         const TirvoLauncherCDescriptor *descriptor, const char *rom);
// Copies the edited settings into *settings (when not null), then remembers a single verified game file in
// the ROM sidecar: at the sidecar name's own path when it holds a folder (the host names its rom.cfg so),
// else in the working and the executable's directories. A file that fails its expectations,
// a disc set, or a build with the setup wizard remembers nothing, and the old sidecar stays.
void launcher_model_commit(const LauncherModel *model, LauncherSettings *settings);
// Rewind values outside what the launcher offers become the defaults: depth 50, interval 15 (an interval of
// 30, which the launcher offers, stays). Initialisation and restore-defaults repair the block with it.
void lm_repair_rewind(LauncherSettings *settings);
// Remembers the chosen game, disc set and BIOS: the three sidecars in the working directory, the
// executable's directory and the relaunch program's directory (unless the descriptor keeps them
// external), then the descriptor's persistence hook.
void lm_persist_setup_sidecars(const LauncherModel *model);
// Reads the sidecar `name` in the working directory, then in the executable's directory: true, with its
// first line in out (capacity bytes), when that line names a file that opens for reading.
bool lm_try_cached_rom_name(const char *name, char *out, size_t capacity);
// Where the sidecar `name` lives in `directory`: the name itself when it holds a "/" (a place of its own)
// or when the directory is null or empty, else the directory, a "/" (unless it ends in one) and the name.
// False for an empty name or when the result does not fit.
bool lm_cache_candidate_path(const char *directory, const char *name, char *buffer, size_t capacity);
// Replaces the sidecar `name` in `directory` (placed as lm_cache_candidate_path places it) with the text
// and a line feed, or deletes it for an empty text. Nothing happens for an empty name or a path of 1,100
// characters or more. False, with a "[launcher]" line on stderr, when the write or the removal failed;
// a failed write leaves the old file as it was.
bool lm_write_sidecar_in_dir(const char *directory, const char *name, const char *text);
// The running program's directory (without a trailing separator); false when it cannot be learnt.
bool lm_exe_dir(char *out, size_t capacity);

// ---- game file selection and verification ----

// Chooses the game file: a null or empty path clears the choice; a path ending in ".sbi" pairs an SBI
// file with the current disc instead. Derives the name and size labels, strips a copier or iNES header,
// checks the digests the descriptor expects, matches the disc set, inspects a disc image, and evaluates
// the MSU-1 patch offer again. Discards a prepared patched ROM.
void launcher_model_set_rom(LauncherModel *model, const char *path);
// At PLAY: true unless the chosen game file went away since it was chosen; then the file is chosen again
// (game_missing set, the labels and verdicts of a missing file) and false: the card says the file is
// missing and nothing is launched. True when no file is chosen (PLAY's own checks refuse that).
bool launcher_model_confirm_game_file(LauncherModel *model);
// Selects disc `index` of the set and chooses its file; nothing for an index outside the set or already
// selected.
void launcher_model_select_disc(LauncherModel *model, int32_t index);
// Sets the player's path of disc `index` (an ".sbi" path is paired with that disc instead); chooses it
// when that disc is the selected one.
void launcher_model_set_disc_path(LauncherModel *model, int32_t index, const char *path);
// Finds the other discs of a set from the name of the first readable one ("Disc 1" -> "Disc 2", also
// "Disc1", "CD 1", "CD1"); returns how many discs it filled in.
int32_t launcher_model_autofill_sibling_discs(LauncherModel *model);
int32_t launcher_model_disc_count(const LauncherModel *model);
// The selected disc clamped to the set; -1 for an empty set or a null model.
int32_t launcher_model_disc_selected(const LauncherModel *model);
// The disc's number (its index + 1 when the set gives none); 0 outside the set.
int32_t launcher_model_disc_number(const LauncherModel *model, int32_t index);
// The disc's label, else "Disc %d" (in a buffer of the model that the next call for that disc rewrites).
const char *launcher_model_disc_label(LauncherModel *model, int32_t index);
// The player's path of the disc, else its default path, else "".
const char *launcher_model_disc_path(const LauncherModel *model, int32_t index);
// The file name of the disc's default path; "" without one.
const char *launcher_model_disc_suggested_name(const LauncherModel *model, int32_t index);
// 1 when the disc's path is set and opens for reading.
int32_t launcher_model_disc_ready(const LauncherModel *model, int32_t index);
// Whether the chosen game allows a netplay match (a disc must be verified, netplay-ready and identified).
bool launcher_model_netplay_disc_ok(const LauncherModel *model);
// The netplay provider's table when netplay is on and a table is present, else null: every use of the
// table goes through this, and then tests the slot it calls for null.
inline const TirvoLauncherCNetplayCallbacks *launcher_model_netplay_table(const LauncherModel *model)
{
    return model && model->netplay_on && model->netplay ? model->netplay : nullptr;
}

// ---- ROM patch cache, MSU-1 patch, password record ----

// The record a game keeps its password in, inside its save: this magic, version 1, the twelve digits as
// values 1..8, and a check byte.
extern const uint8_t kLmQrvPassMagic[8];

// The ROM patch setters (each does nothing unless the descriptor offers the ROM patch; clearing always
// acts). Any change discards a prepared patched ROM; the cache file stays on disk.
void launcher_model_set_rom_patch(LauncherModel *model, const char *path);
void launcher_model_clear_rom_patch(LauncherModel *model);
void launcher_model_toggle_rom_patch(LauncherModel *model);
// At Play: applies the enabled patch to the verified ROM and writes the result to the patched-ROM cache,
// which the game then starts from. 1 when the game may start, 0 (with the reason in patch_status) when not.
int32_t launcher_model_prepare_rom_patch(LauncherModel *model);
// The MSU-1 offer: shown for a ROM that matched its expected CRC-32 while the descriptor names an MSU-1
// patch, until it is applied or declined in this run.
void lm_update_msu1_offer(LauncherModel *model);
// Writes the MSU-1 patched copy beside the ROM (game.sfc -> game.msu1.sfc) and chooses it; failures are
// reported on stderr and change nothing.
void launcher_model_apply_msu1_patch(LauncherModel *model);
void launcher_model_skip_msu1_patch(LauncherModel *model);
// Reads the current password into password_text (empty when there is none or its record is invalid).
void launcher_model_password_reload(LauncherModel *model);
// Stores a typed password: as the record inside the save (twelve digits 1..8, blanks, tabs, line breaks
// and "-" between them) or as the line of the text file. True when it was written; a refused text or a
// failed write (reported on stderr) leaves the file as it was.
bool launcher_model_password_commit(LauncherModel *model, const char *text);

// ---- BIOS status ----

// Checks bios_path: through the descriptor's check or probe hook, else by opening the file (an empty path
// means the free replacement BIOS). Always met when the game needs no BIOS.
void launcher_model_refresh_bios_status(LauncherModel *model);
// The BIOS row applies: the game needs a BIOS and the build does not provide one.
bool launcher_model_bios_applies(const LauncherModel *model);
// The BIOS applies and its requirement is not met.
bool launcher_model_bios_missing(const LauncherModel *model);
// Play must stop at the "BIOS not ready to Play" prompt.
bool launcher_model_bios_blocks_play(const LauncherModel *model);
// The wizard must compile the chosen BIOS into the build.
bool launcher_model_setup_needs_bios_regen(const LauncherModel *model);
bool launcher_model_bios_prepare_available(const LauncherModel *model);
// The BIOS-prepare texts: the descriptor's when non-empty, else the built-in ones (also for a null model).
const char *launcher_model_bios_prepare_title(const LauncherModel *model);
const char *launcher_model_bios_prepare_note(const LauncherModel *model);
const char *launcher_model_bios_prepare_button(const LauncherModel *model);

// ---- settings the initialisation repairs through their own operations ----

// Selects the renderer by its id (descriptor id list) or keeps the index inside the offered labels.
void launcher_model_apply_renderer_settings(LauncherModel *model);
// Starts the settings bridge for this window's run: the block as it stands is what the files hold.
// A null descriptor, or one of a system without the bridge, leaves nothing to save.
void launcher_model_begin_settings_bridge(LauncherModel *model, const TirvoLauncherCDescriptor *descriptor);
// Writes the settings changed since the files were read (or last written) into them through the settings
// bridge. True when all were written, or none changed: settings_save_error is cleared. False when one
// could not be written: settings_save_error names the file and the reason, settings_save_help says what
// will help (platform_check_replacement on that file tells a refusal that trying again cannot lift), and
// the next call tries again.
bool launcher_model_save_settings(LauncherModel *model);
// The reason a save failed, for the player: strerror's text, or what the failure means to the program
// (EBUSY: another copy of the program is using the folder).
const char *launcher_save_failure_reason(int error);
// The words for a settings file whose write failed with error, the same on the settings page and on the
// terminal: into file the file to name (the one path's links lead to, as an absolute path; path made
// absolute otherwise), into why the reason (a link that leads nowhere or a name on the way that is no folder
// said as such, the system's words with the link that leads there, else launcher_save_failure_reason's).
// True when the file named is another than path (links lead there).
bool launcher_save_failure_words(const char *path, int error, char *file, size_t file_size, char *why,
                                 size_t why_size);
// v when it is in the descriptor's texture-filter values, else the first of them; 0 or 1 without a list.
int32_t launcher_model_normalize_texture_filter(const LauncherModel *model, int32_t v);
// Controller-pak ports the player can fill: one per player (two for the disc console without its
// multitap), limited to the descriptor's port count unless the console has pak ports, at most 4.
int32_t launcher_model_pak_ports(const LauncherModel *model);

// ---- values the settings files must hold as entered ----

// Where a refused value was entered, so the note shows there.
enum LauncherEntryPlace : int32_t {
    kEntryShader = 0,
    kEntryMsu1Folder = 1,
    kEntryBinding = 2,  // the controls page: keys, camera keys, a pad, a pad's name
    kEntryHotkey = 3,
};

// Says in model->entry_note that what (the setting's or binding's name, shown first) was left as it was
// because file cannot hold value so that it reads back the same (value may be null when there is no text
// to show, as for a key SDL has no name for).
void launcher_model_refuse_entry(LauncherModel *model, int32_t place, const char *what, const char *value,
                                 const char *file);
// Clears model->entry_note when it was set for place: that place has taken a value.
void launcher_model_clear_entry_note(LauncherModel *model, int32_t place);
// The entry note when it belongs to place, else "".
const char *launcher_model_entry_note(const LauncherModel *model, int32_t place);
// Whether text can stand as a text setting in config.ini and read back whole; when not, the entry note
// names what was refused. Null text counts as empty.
bool launcher_model_config_text_fits(LauncherModel *model, int32_t place, const char *what, const char *text);

// ---- helpers of the model module ----

// Copies text (null counts as empty) into dst, keeping at most capacity - 1 characters; always terminates.
void lm_copy_text(char *dst, size_t capacity, const char *text);
// The path is not empty and names a regular file that opens for reading.
bool lm_file_readable(const char *path);
// The final component of a path: the text after its last "/".
const char *lm_final_component(const char *path);

// The model's profile is the disc console's ("psx"): memory cards, the multitap, two players without it.
bool lm_is_disc_console(const LauncherModel *model);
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
// Inspects memory-card slot 0 or 1 again: forgets whether it was inspected and formatted, then asks the
// descriptor's inspector when the slot has a card; a successful answer gives the used-block mask.
void lm_inspect_memcard(LauncherModel *model, int32_t slot);
