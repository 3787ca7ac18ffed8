// The game descriptor: everything particular to one game reaches the generic desktop host through this
// record, which the game's program entry fills and keeps alive for the whole run. This module checks it,
// derives the host's titles, frame geometry, rates and expected ROM identity from it, and keeps g_game.
// Threading: the derivation runs once on the main thread at start-up; afterwards the globals are read-only.
#pragma once

#include <cstdint>

struct RtlGameInfo;
struct SpcPlayer;
struct TirvoLauncherCModCallbacks;
struct TirvoLauncherCDescriptor;

// Handed to on_frame_done after each simulated frame.
struct FrameReport {
    uint32_t frames_simulated;       // including this one
    double seconds_since_start;      // since the host's clock origin
    double seconds_in_frame;         // since just before on_frame_start
    uint32_t audio_sample_rate;      // of the opened stream; 0 when audio is off
};

// Every field may stay 0/null except display_name and game_info; the host applies its defaults.
// Texts are NUL-terminated and owned by the game.
struct DesktopGameDescriptor {
    const char *display_name;
    const char *window_title;
    const char *launcher_title;
    const char *region;
    const char *rom_filename;
    const char *rom_sha256;        // 64 hexadecimal digits
    const char *rom_crc32;         // 8 hexadecimal digits
    const char *build_tag;
    const char *env_prefix;
    const char *sram_path;
    const char *default_config;
    RtlGameInfo *game_info;
    int32_t player_count;
    int32_t debug_port;
    int32_t launcher_offers_widescreen;
    int32_t launcher_offers_msu1;
    double simulation_hz;
    int32_t frame_width;
    int32_t frame_height;
    int32_t widescreen;
    int32_t state_menu_keys;
    int32_t offers_aspect;
    int32_t offers_shader;
    SpcPlayer *(*create_spc_player)();
    const TirvoLauncherCModCallbacks *(*get_mod_callbacks)();
    void (*on_config_loaded)();
    void (*on_rom_loaded)(uint8_t *bytes, uint32_t size);
    void (*on_state_changed)();
    void (*on_frame_start)();
    void (*on_frame_done)(const FrameReport *report);
    int32_t (*keep_schedule)();
    void (*adjust_frame_size)(int32_t drawable_width, int32_t drawable_height, int32_t *frame_width,
                              int32_t *frame_height);
    void (*before_frame_draw)(int32_t frame_number);
    void (*after_frame_draw)(uint32_t *pixels, int32_t frame_number);
    int32_t (*compose_frame)(uint32_t *target, int32_t target_pitch, const uint32_t *source, int32_t width,
                             int32_t height, double blend_factor);
    double (*presentation_rate)(double display_hz);
    int32_t (*window_width)(int32_t frame_width);
    int32_t (*window_height)();
    void (*compute_viewport)(int32_t frame_width, int32_t frame_height, int32_t output_width,
                             int32_t output_height, int32_t rect[4]);
    const char *const *aspect_labels;
    int32_t aspect_count;
    const char *aspect_row_label;
    const char *aspect_note;
    const char *const *rom_sha1_list;
    int32_t rom_sha1_count;
    int32_t offers_rewind;
    int32_t ingame_launcher;
    void (*customize_launcher)(TirvoLauncherCDescriptor *descriptor);
    void (*on_shutdown)();
};

enum : int32_t {
    kDefaultFrameWidth = 256,
    kDefaultFrameHeight = 224,
    kDefaultDebugPort = 4377,
    kWindowTitleMax = 127,
    kLauncherTitleMax = 159,
};
constexpr double kDefaultSimulationHz = 60.098811862;

extern const DesktopGameDescriptor *g_game;
extern char g_window_title[kWindowTitleMax + 1];
extern char g_launcher_title[kLauncherTitleMax + 1];
extern int32_t g_snes_width;
extern int32_t g_snes_height;
extern double g_simulation_hz;
// The expected ROM identity; meaningful only while g_rom_identity_ok is set.
extern uint8_t g_rom_sha256[32];
extern uint32_t g_rom_crc32;
extern bool g_rom_identity_ok;

// The descriptor check that precedes everything else: with no descriptor, no display_name or no
// game_info, prints "corvane_desktop_main: descriptor needs display_name and game_info" on stderr and
// returns 2; otherwise 0. Touches nothing else.
int corvane_descriptor_check(const DesktopGameDescriptor *desc);

// The start-up derivation: g_game, both titles (cut to their buffers), frame size and simulation rate.
// The descriptor must have passed corvane_descriptor_check.
void corvane_descriptor_apply(const DesktopGameDescriptor *desc);

// Decodes rom_sha256/rom_crc32 into g_rom_sha256/g_rom_crc32 and sets g_rom_identity_ok; a text of the
// wrong length or with a non-hexadecimal character leaves the identity absent (no ROM check at all).
void corvane_descriptor_decode_identity(const DesktopGameDescriptor *desc);

// Derived values the other host parts read from the descriptor.
const char *corvane_descriptor_build_tag(const DesktopGameDescriptor *desc);  // "dev" when null
int32_t corvane_descriptor_debug_port(const DesktopGameDescriptor *desc);     // 4377 when 0 or less
int32_t corvane_descriptor_player_count(const DesktopGameDescriptor *desc);   // at least 1
int32_t corvane_descriptor_sha1_count(const DesktopGameDescriptor *desc);     // 0 with a null list
// Aspect labels are used only when the list is non-null and the count above 0; else 0.
int32_t corvane_descriptor_aspect_count(const DesktopGameDescriptor *desc);
const char *corvane_descriptor_aspect_row_label(const DesktopGameDescriptor *desc);  // "Aspect ratio"
// Window size per scale step: the hooks when present, else (5 x width + 2) / 4 and 240.
int32_t corvane_descriptor_window_width(const DesktopGameDescriptor *desc, int32_t frame_width);
int32_t corvane_descriptor_window_height(const DesktopGameDescriptor *desc);
// Widescreen extra columns on each side for a frame width: (width - 256) / 2, truncating toward 0.
int32_t corvane_widescreen_extra_columns(int32_t frame_width);
