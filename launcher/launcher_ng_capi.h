// The launcher's C interface: the record that describes a game to the launcher (filled by the host, or by
// another console's front end), the records its callbacks fill, and the netplay and mod provider tables.
// Every pointer may be null and means "absent"; every flag is an i32 where nonzero means yes; a null or
// empty text falls back to a built-in one. The descriptor, its lists and its tables must outlive the
// launcher run: the launcher model points into them.
// Threading: the launcher calls every callback on its main thread, except the job callbacks (disc prepare,
// rebuild, FMV, build tools, BIOS prepare), which run on the launcher's job worker and report only through
// the progress callback they are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "launcher/launcher_settings.h"

struct LauncherModel;

// A slot of a provider table that this build leaves to the provider's own description.
typedef void (*TirvoLauncherCSlot)();

// Progress of a running job: fraction in 0..1 (negative: unknown), text may be null. `job` is the opaque
// job pointer the callback was handed.
typedef void (*TirvoLauncherCProgressFn)(void *job, float fraction, const char *text);

// One disc of a disc set.
struct TirvoLauncherCDisc {
    int32_t disc_number;       // 0 or below: the entry's index + 1
    const char *label;         // may be null or empty
    const char *default_path;  // may be null or empty
};

// What the disc-inspect hook reports about a disc image.
struct TirvoLauncherCDiscCheck {
    char serial[16];
    char region[8];
    int32_t iso_header_ok;
    int32_t verdict;           // 0 not recognised, 1 verified, 2 verified with warnings, 3 failed
    int32_t track_count;
    int32_t tracks_ok;         // the track layout suits netplay
    char netplay_id[65];       // netplay needs it non-empty
    char tracks_note[160];     // why the tracks do not suit netplay
    int32_t sbi_state;         // 0 not applicable, 1 missing, 2 present
};

// What a memory-card inspect hook reports: the card is formatted, and which of its 15 blocks are in use.
struct TirvoLauncherCMemcardInfo {
    int32_t formatted;
    uint8_t block_used[15];
};

// What a BIOS check or probe hook reports (cleared before each call).
struct BiosCheck {
    int32_t usable;            // a usable BIOS for this build
    int32_t aux_flag;          // kept by the model; nothing reads it
    char message[160];         // status text for the player, may be empty
    int32_t needs_rebuild;     // valid, but must be compiled into the build first
    int32_t built_in;          // the build provides a BIOS; no file is needed
};

// A transfer-pak cartridge as the front end's inspector describes it; the launcher only stores and shows it.
struct TpakInfo {
    char title[64];
    char save_summary[128];
    char id[32];
    int32_t icon_kind;         // 1..4
};

// ---- the descriptor's callbacks (their contracts are given where the descriptor holds them) ----
typedef void (*TirvoLauncherCQualityApplyFn)(int32_t preset, LauncherSettings *settings);
typedef int32_t (*TirvoLauncherCQualityDetectFn)(const LauncherModel *model);
typedef void (*TirvoLauncherCNetplayViewsFn)(int32_t active);
typedef void (*TirvoLauncherCPersistRomFn)(void *user, const char *game_path, const char *bios_path);
typedef void (*TirvoLauncherCPersistDiscsFn)(void *user, const char *const *disc_paths, int32_t count,
                                             const char *bios_path);
typedef int32_t (*TirvoLauncherCDiscInspectFn)(const char *disc_path, TirvoLauncherCDiscCheck *check);
typedef int32_t (*TirvoLauncherCSbiPairFn)(const char *disc_path, const char *sbi_path, char *out_path,
                                           int32_t out_capacity, char *message, int32_t message_capacity);
typedef int32_t (*TirvoLauncherCMemcardInspectFn)(const char *card_path, TirvoLauncherCMemcardInfo *info);
typedef int32_t (*TirvoLauncherCTpakInspectFn)(const char *cartridge_path, const char *save_path, TpakInfo *info);
typedef int32_t (*TirvoLauncherCBiosProbeFn)(const char *bios_path, BiosCheck *check);
typedef int32_t (*TirvoLauncherCBiosCheckFn)(void *user, const char *bios_path, const char *game_path,
                                             BiosCheck *check);
typedef int32_t (*TirvoLauncherCBiosPrepareFn)(const char *bios_path, char *message, int32_t message_capacity,
                                               TirvoLauncherCProgressFn progress, void *job);
// A disc-prepare job without progress reports.
typedef int32_t (*TirvoLauncherCPrepareFn)(const char *input_path, char *out_path, int32_t out_capacity,
                                           char *message, int32_t message_capacity);
// A job on a game or disc path with progress reports: disc prepare, rebuild, FMV optimise and timing.
typedef int32_t (*TirvoLauncherCJobFn)(const char *input_path, char *out_path, int32_t out_capacity, char *message,
                                       int32_t message_capacity, TirvoLauncherCProgressFn progress, void *job);
typedef int32_t (*TirvoLauncherCToolchainReadyFn)();
typedef void (*TirvoLauncherCToolchainStatusFn)(char *note, int32_t capacity);
typedef int32_t (*TirvoLauncherCToolchainVersionFn)(char *installed, char *offered);
typedef int32_t (*TirvoLauncherCToolchainFn)(int32_t mode, const char *zip_path, char *message,
                                             int32_t message_capacity, TirvoLauncherCProgressFn progress, void *job);

// The netplay provider's table. `user` is passed back as the first argument of every slot; a null slot
// means the feature is absent. Only the slots the launcher model calls are named here, each at its fixed
// byte offset; the reserved positions belong to the lobby views and keep the table's layout.
struct TirvoLauncherCNetplayCallbacks {
    void *user;
    // The lobby server in use; null or empty: none.
    const char *(*lobby_server)(void *user);
    TirvoLauncherCSlot reserved_2_6[5];
    // The name the provider holds for this player; null or empty: none.
    const char *(*player_name)(void *user);
    TirvoLauncherCSlot reserved_8_15[8];
    // Nonzero while the player is in a lobby room.
    int32_t (*in_lobby)(void *user);
    TirvoLauncherCSlot reserved_17_25[9];
    // The launcher has taken the session record (or refused it).
    void (*commit_launch)(void *user);
    // Fills the zeroed session record of the match to start; nonzero when it did.
    int32_t (*fetch_session)(void *user, NetplaySession *session);
    TirvoLauncherCSlot reserved_28_29[2];
    // The latest error code; null or empty: none.
    const char *(*last_error)(void *user);
    TirvoLauncherCSlot reserved_31;
    // The committed input delay in frames.
    int32_t (*input_delay)(void *user);
    TirvoLauncherCSlot reserved_33_38[6];
    // Nonzero when the room runs rollback (zero: delay-sync).
    int32_t (*rollback_enabled)(void *user);
    TirvoLauncherCSlot reserved_40_115[76];
    // The room size the provider allows; answers of 2 or more are used (at most 8). game_players is the
    // descriptor's player count as given.
    int32_t (*room_max_players_for)(void *user, int32_t lan, int32_t game_players);
    // The rollback default for a room of that size: below 0 unknown, 0 off, otherwise on.
    int32_t (*rollback_default_for)(void *user, int32_t players);
    // 0 when the launch record (its text) is accepted; otherwise a refusal, with the reason written into
    // error (capacity bytes, may be left empty).
    int32_t (*accept_launch_record)(void *user, const char *record, char *error, int32_t capacity);
    TirvoLauncherCSlot reserved_119_124[6];
};
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, user) == 0);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, lobby_server) == 8);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, player_name) == 56);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, in_lobby) == 128);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, commit_launch) == 208);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, fetch_session) == 216);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, last_error) == 240);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, input_delay) == 256);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, rollback_enabled) == 312);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, room_max_players_for) == 928);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, rollback_default_for) == 936);
static_assert(offsetof(TirvoLauncherCNetplayCallbacks, accept_launch_record) == 944);
static_assert(sizeof(TirvoLauncherCNetplayCallbacks) == 125 * 8, "user and 124 slots");

// ---- the mod provider's records: buffers the launcher owns and clears to zero before each call; every
// text is a NUL-terminated string within its array ----

// A link that may occur in an author text: the name to find there and its address. A link with an empty
// name or address is ignored.
struct TirvoLauncherCModAuthorLink {
    char name[64];
    char url[256];
};

// One installed package.
struct TirvoLauncherCModPackage {
    char id[96];
    char version[32];          // the active version
    char name[128];
    char author[96];
    TirvoLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;  // 0..8
    char description[512];
    char license[32];
    char source_label[160];    // empty: "Project page"
    char source_url[256];
    char warning[256];         // shown when has_warning is set
    int32_t enabled;
    int32_t option_count;
    int32_t removable;
    int32_t has_warning;
};

// One feature of a package.
struct TirvoLauncherCModFeature {
    char id[96];               // unique within its package
    char package_id[96];
    char package_version[32];
    char package_name[128];    // empty: package_id is shown
    char name[128];
    char author[96];
    TirvoLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;  // 0..8
    char description[512];
    char source_label[128];
    char source_url[256];
    char group[96];            // empty: "General"
    char warning[256];
    int32_t enabled;
    int32_t option_count;
    int32_t has_warning;
    int32_t camera_controls;   // the feature adds live camera input
    int32_t hidden;
    int32_t stage;             // 0 normal, 1 experimental, 2 developer
};

// An option of a package or of a feature. A boolean is on when value is exactly "true".
struct TirvoLauncherCModOption {
    char key[96];
    char label[128];
    char description[512];
    char group[96];
    char value[256];
    int32_t kind;              // 0 boolean, 1 choice, 2 integer, 3 text; others are edited as integers
    int64_t min;               // also the value used when value does not parse
    int64_t max;
    int64_t step;              // below 1 acts as 1
    int32_t choice_count;
    int32_t read_only;
};

// One choice of a choice option: what is stored and what is listed (empty: the value).
struct TirvoLauncherCModChoice {
    char value[128];
    char label[128];
};

// One installed version of a package.
struct TirvoLauncherCModVersion {
    char version[32];
    int32_t current;           // the active version
    int32_t reserved;
};

// A file or folder a feature needs.
struct TirvoLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];           // empty: none chosen
    char status[256];          // empty: "Not selected"
    char patterns[128];        // comma-separated picker patterns
    char filter_label[128];
    int32_t required;
    int32_t ready;             // the provider accepts path
    char kind[64];             // "directory" or "folder": a folder picker; else a file picker
};

// A validation finding of a feature, or a package file that could not be loaded.
struct TirvoLauncherCModDiagnostic {
    int32_t severity;          // 2: a warning
    char subject[192];
    char message[512];
    char related_package[96];
    char related_feature[96];
};

static_assert(sizeof(TirvoLauncherCModAuthorLink) == 320);
static_assert(sizeof(TirvoLauncherCModPackage) == 4148);
static_assert(sizeof(TirvoLauncherCModFeature) == 4412);
static_assert(sizeof(TirvoLauncherCModOption) == 1128);
static_assert(offsetof(TirvoLauncherCModOption, min) == 1096);
static_assert(sizeof(TirvoLauncherCModChoice) == 256);
static_assert(sizeof(TirvoLauncherCModVersion) == 40);
static_assert(sizeof(TirvoLauncherCModResource) == 2344);
static_assert(sizeof(TirvoLauncherCModDiagnostic) == 900);

// The mod provider's table: `user` first, passed back as the first argument of every function member.
// Every member may be null: a null table hides the mods pages, a null member the control that needs it.
// Ids, keys, versions, values and paths are NUL-terminated (paths UTF-8); indexes run from 0 to one less
// than the matching count. Every member is called on the launcher's main thread, except commit and, after
// a failed commit, last_error, which the launch-time commit job calls on its own thread while the main
// thread calls nothing of the table.
struct TirvoLauncherCModCallbacks {
    void *user;
    int32_t (*package_count)(void *user);
    // Fills package index; nonzero when filled (so for every *_at member).
    int32_t (*package_at)(void *user, int32_t index, TirvoLauncherCModPackage *out);
    int32_t (*option_at)(void *user, const char *package_id, int32_t index, TirvoLauncherCModOption *out);
    int32_t (*option_choice_at)(void *user, const char *package_id, const char *option_key, int32_t index,
                                TirvoLauncherCModChoice *out);
    int32_t (*version_count)(void *user, const char *package_id);
    int32_t (*version_at)(void *user, const char *package_id, int32_t index, TirvoLauncherCModVersion *out);
    // The changing members return nonzero when done; on 0 last_error may say why.
    int32_t (*install_package)(void *user, const char *path);
    int32_t (*remove_package)(void *user, const char *package_id, const char *version);
    int32_t (*set_package_enabled)(void *user, const char *package_id, int32_t enabled);
    int32_t (*select_version)(void *user, const char *package_id, const char *version);
    int32_t (*set_option)(void *user, const char *package_id, const char *option_key, const char *value);
    // Applies the enabled mods for this ROM before the game starts; nonzero when the game may start.
    int32_t (*commit)(void *user, const char *rom_path);
    // The text of the last failure; may be null or empty.
    const char *(*last_error)(void *user);
    int32_t (*feature_count)(void *user);
    int32_t (*feature_at)(void *user, int32_t index, TirvoLauncherCModFeature *out);
    int32_t (*feature_option_at)(void *user, const char *package_id, const char *feature_id, int32_t index,
                                 TirvoLauncherCModOption *out);
    int32_t (*feature_option_choice_at)(void *user, const char *package_id, const char *feature_id,
                                        const char *option_key, int32_t index, TirvoLauncherCModChoice *out);
    int32_t (*set_feature_enabled)(void *user, const char *package_id, const char *feature_id, int32_t enabled);
    int32_t (*set_feature_option)(void *user, const char *package_id, const char *feature_id,
                                  const char *option_key, const char *value);
    int32_t (*validation_count)(void *user, const char *package_id, const char *feature_id);
    int32_t (*validation_at)(void *user, const char *package_id, const char *feature_id, int32_t index,
                             TirvoLauncherCModDiagnostic *out);
    const char *install_extension;  // package file extension with its dot; null or empty: ".brevix"
    const char *install_label;      // picker filter text; null or empty: the built-in one
    // Brings the installed mods into the state a netplay match needs for this ROM (an empty text when none
    // is known); nonzero when done.
    int32_t (*prepare_match)(void *user, const char *rom_path);
    int32_t (*resource_count)(void *user, const char *package_id, const char *feature_id);
    int32_t (*resource_at)(void *user, const char *package_id, const char *feature_id, int32_t index,
                           TirvoLauncherCModResource *out);
    // Stores and verifies a resource's path; an empty path clears it.
    int32_t (*set_resource)(void *user, const char *package_id, const char *feature_id, const char *resource_id,
                            const char *path);
    int32_t (*failed_package_count)(void *user);
    int32_t (*failed_package_at)(void *user, int32_t index, TirvoLauncherCModDiagnostic *out);
    int32_t conceal_hidden;         // nonzero: hidden features are never shown
    int32_t async_prepare;          // nonzero: launch preparation asks check and commits on a thread
    // 1: the mods are ready for this ROM; 0: a commit is needed; anything else: a failure (see last_error).
    int32_t (*check)(void *user, const char *rom_path);
    // Changes whenever the installed mods or their settings change; only compared for equality.
    uint64_t (*revision)(void *user);
};
static_assert(offsetof(TirvoLauncherCModCallbacks, user) == 0);
static_assert(offsetof(TirvoLauncherCModCallbacks, commit) == 12 * 8);
static_assert(offsetof(TirvoLauncherCModCallbacks, install_extension) == 22 * 8);
static_assert(offsetof(TirvoLauncherCModCallbacks, prepare_match) == 192);
static_assert(offsetof(TirvoLauncherCModCallbacks, conceal_hidden) == 240);
static_assert(offsetof(TirvoLauncherCModCallbacks, async_prepare) == 244);
static_assert(offsetof(TirvoLauncherCModCallbacks, check) == 248);
static_assert(sizeof(TirvoLauncherCModCallbacks) == 264, "user, 31 pointer members and two 32-bit flags");

// The game as the launcher sees it. Grouped by role; the comments give what the launcher does with each.
struct TirvoLauncherCDescriptor {
    // ---- identity ----
    const char *title;           // null: "Unknown Game"
    const char *subtitle;        // its first 7 characters also serve as the default disc region
    const char *system_label;    // picks the console profile ("SUPER NINTENDO", "PLAYSTATION", ...)
    const char *console_code;    // picks the colour theme ("SNES", "PSX", "GBA", ...)
    const char *media_word;      // null: "ROM"
    const char *icon_path;       // window icon
    const char *sidecar_name;    // file that remembers the verified game; null: "rom.cfg"

    // ---- expected ROM digests ----
    uint32_t expected_crc32;
    int32_t crc32_expected;              // nonzero: expected_crc32 is given
    const uint8_t (*expected_sha256)[32];
    uint64_t sha256_count;
    const char *const *expected_sha1;    // 40 hexadecimal digits each, either case
    uint64_t sha1_count;

    // ---- players, files, run state ----
    int32_t player_count;        // 0 means 2
    const char *config_path;     // null or empty: "config.ini"
    const char *keybinds_path;   // the console's binding file; null or empty: its default name
    int32_t game_running;        // the launcher opens over a running game: config.ini is not read
    int32_t in_game_launcher;    // the game can open the launcher again

    // ---- offered options (each gates its setting and its rows) ----
    int32_t widescreen_offered;
    int32_t msu1_offered;
    int32_t solar_offered;
    int32_t integer_scale_offered;
    int32_t hdpack_offered;
    int32_t zapper_offered;          // the light gun
    int32_t mouse_offered;
    int32_t gyro_offered;
    int32_t scaling_filter_offered;  // sharp-fractional scaling
    int32_t affine_offered;          // affine background smoothing
    int32_t frame_blend_offered;
    int32_t run_ahead_offered;
    int32_t shader_offered;
    int32_t display_aspect_offered;  // the aspect choice (the settings bridge keeps DisplayAspect only then)
    int32_t player_sources_offered;  // per-player input sources
    int32_t pad_modes_offered;       // pad-mode choice
    int32_t analog_offered;          // analog pad mode (else every player uses fixed_pad_mode)
    int32_t tpak_offered;
    int32_t window_size_offered;
    int32_t renderer_offered;
    int32_t internal_resolution_offered;
    int32_t render_pipeline_offered;
    int32_t antialiasing_offered;
    int32_t texture_filter_offered;
    int32_t fmv_filter_offered;
    int32_t screen_kind_offered;
    int32_t scanlines_offered;
    int32_t frame_interp_offered;
    int32_t spu_hq_offered;
    int32_t skip_fmv_offered;
    int32_t perspective_offered;
    int32_t audio_device_offered;
    int32_t rewind_offered;
    int32_t vsync_offered;
    int32_t bios_offered;
    int32_t deadzone_offered;
    int32_t identity_offered;
    int32_t adaptive_offered;
    int32_t virtual_stylus_offered;
    int32_t rom_patch_offered;
    int32_t setup_offered;           // the first-run setup wizard
    int32_t toolchain_offered;       // the wizard's build-tools step
    int32_t fixed_pad_mode;          // 0..2
    int32_t uses_bios;               // the game needs a BIOS
    int32_t settings_bindings;       // bindings live in the settings block, not in binding files
    int32_t bindings_hidden;         // the controller page shows no binding list

    // ---- lists (each with its count; a list is used only when present with a count above 0) ----
    uint32_t aspect_mask;            // built-in aspects offered when there is no aspect list (bit 1 16:9, bit 2 21:9)
    const char *const *aspect_labels;
    int32_t aspect_count;
    const char *aspect_title;        // the aspect row's label
    const char *aspect_note;
    const char *const *display_layouts;
    int32_t display_layout_count;
    const char *const *language_labels;
    int32_t language_count;
    const char *const *renderer_labels;
    const char *const *renderer_ids;
    int32_t renderer_count;
    const char *renderer_note;
    const char *const *resolution_labels;
    const int32_t *resolution_values;
    int32_t resolution_count;
    const char *resolution_note;
    const char *const *texture_filter_labels;
    const int32_t *texture_filter_values;
    int32_t texture_filter_count;
    const char *const *rom_patterns;  // game-file patterns ("*.sfc"); none: the profile's
    int32_t rom_pattern_count;
    const char *rom_filter_label;
    const char *const *bios_patterns;
    const char *const *bios_pattern_labels;
    int32_t bios_pattern_count;
    const char *const *lobby_list;
    int32_t lobby_count;
    const char *const *audio_devices;
    int32_t audio_device_count;

    // ---- graphics quality presets ----
    uint32_t quality_mask;           // bits 0..3: presets 1..4 offered
    int32_t quality_detected;        // 1..4
    // Fills the settings of preset 1..4.
    TirvoLauncherCQualityApplyFn quality_apply_hook;
    // Detects the preset (1..4) that suits this machine; anything else: none.
    TirvoLauncherCQualityDetectFn quality_detect_hook;

    // ---- assist tools, rooms, defaults ----
    int32_t assist_action_count;     // 0..8
    int32_t assist_chord_action;     // 1-based; outside 1..count: none
    const char *const *assist_labels;
    const uint32_t *assist_default_keys;  // 8 entries
    const uint32_t *assist_default_pads;  // 8 entries
    int32_t room_size_min;
    int32_t room_size_max;
    const LauncherSettings *default_settings;  // what Restore Defaults puts back

    // ---- netplay and mods ----
    int32_t netplay_on;
    const TirvoLauncherCNetplayCallbacks *netplay;
    // Told when the netplay views become active (1) or inactive (0).
    TirvoLauncherCNetplayViewsFn netplay_views_hook;
    int32_t lobby_at_start;          // open on the lobby when the provider reports one
    const char *lobby_text;
    int32_t force_setup_wizard;
    const TirvoLauncherCModCallbacks *mods;

    // ---- who remembers the chosen files ----
    // The chosen single game (and the BIOS path, empty when none).
    TirvoLauncherCPersistRomFn persist_rom_hook;
    // The chosen disc set: up to eight paths, their count, the BIOS path.
    TirvoLauncherCPersistDiscsFn persist_discs_hook;
    void *hook_user;
    int32_t sidecars_external;       // the hooks alone remember the files; no sidecar files are written

    // ---- game-file features ----
    const char *msu1_patch_path;     // an IPS patch that adds MSU-1 audio
    const char *msu1_help;
    const char *sram_path;           // the game's battery save
    // Fills *check for the disc image; nonzero on success.
    TirvoLauncherCDiscInspectFn disc_inspect_hook;
    const TirvoLauncherCDisc *disc_set;  // at most 8 used
    int32_t disc_count;
    // Pairs an SBI file with a disc; nonzero when accepted, with the disc path to use from now on in
    // out_path. message receives a reason either way.
    TirvoLauncherCSbiPairFn sbi_pair_hook;
    const char *password_text_path;   // a text file holding the password as one line
    const char *password_text_label;
    const char *password_save_path;   // a save file holding the 22-byte password record
    const char *password_save_label;
    int32_t password_save_size;       // size the save is padded to; 0: 2048
    int32_t password_offset;          // byte offset of the record in the save
    const char *patch_cache_dir;      // folder of the patched-ROM cache
    const char *expected_patched_sha1;  // hexadecimal text the patched ROM must have

    // ---- peripherals ----
    // Fills *info for the memory card; nonzero on success.
    TirvoLauncherCMemcardInspectFn memcard_inspect_hook;
    int32_t pak_port_count;
    // Fills *info for a transfer-pak cartridge (save path null when none); nonzero on success.
    TirvoLauncherCTpakInspectFn tpak_inspect_hook;

    // ---- BIOS ----
    // Checks a BIOS file without a game; nonzero when the check ran.
    TirvoLauncherCBiosProbeFn bios_probe_hook;
    const char *bios_label;           // name of the required BIOS for prompts
    // Checks a BIOS file for a game (game path "" when none); nonzero when the check ran.
    TirvoLauncherCBiosCheckFn bios_check_hook;
    void *bios_check_user;
    // Compiles the BIOS into the build (job); nonzero on success, message receives the result.
    TirvoLauncherCBiosPrepareFn bios_prepare_hook;
    const char *bios_prepare_title;
    const char *bios_prepare_note;
    const char *bios_prepare_button;
    const char *bios_prepare_text;    // progress line
    const char *bios_ready_text;

    // ---- jobs and setup (the job callbacks count only with setup_offered, the two FMV ones always) ----
    // Prepares a disc image; nonzero on success with the prepared path in out_path.
    TirvoLauncherCPrepareFn disc_prepare_hook;
    // The same with progress reports; used in place of disc_prepare_hook when present.
    TirvoLauncherCJobFn disc_prepare_progress_hook;
    const char *disc_prepare_text;
    const char *disc_ready_text;
    // Rebuilds the game; nonzero on success with the program to start in out_path.
    TirvoLauncherCJobFn rebuild_hook;
    int32_t rebuild_after_prepare;
    int32_t restart_after_build;
    const char *rebuild_text;
    const char *rebuild_done_text;
    // Optimise the FMV playback and rebuild, or apply the FMV timing and rebuild: as rebuild_hook.
    TirvoLauncherCJobFn fmv_optimize_hook;
    const char *fmv_optimize_text;
    const char *fmv_optimize_done_text;
    TirvoLauncherCJobFn fmv_timing_hook;
    const char *fmv_timing_text;
    const char *fmv_timing_done_text;
    int32_t prepare_required;         // setup cannot finish before a prepare or build job succeeded
    // Nonzero when the build tools are installed.
    TirvoLauncherCToolchainReadyFn toolchain_ready_hook;
    // A note on the build tools' state for the wizard (capacity bytes).
    TirvoLauncherCToolchainStatusFn toolchain_status_hook;
    // The installed and the offered version texts (64 bytes each); nonzero when an update is offered.
    TirvoLauncherCToolchainVersionFn toolchain_version_hook;
    // Installs the build tools: mode 0 from the zip, 1 download, 2 update; nonzero on success.
    TirvoLauncherCToolchainFn toolchain_hook;
};
static_assert(std::is_trivially_copyable_v<TirvoLauncherCDescriptor>);
