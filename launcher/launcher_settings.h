// Launcher settings block: every setting the launcher edits, copied by value from the host into the
// launcher and back (the host fills it before the launcher opens and applies it after it closes; the
// launcher model edits a working copy). Nothing in it is a pointer, so a copy is the whole block; the
// netplay match record inside it crosses to a netplay provider and has a fixed layout.
// Threading: plain data; the launcher uses it on the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

enum : int32_t {
    kLauncherMaxPlayers = 8,
    kLauncherMaxBindRows = 24,  // binding rows of one player (the largest pad of any profile)
    kLauncherPakPorts = 4,
    kLauncherMemcardSlots = 2,
    kLauncherAssistActions = 8,
    kLauncherPathSize = 512,
};

// The match session a netplay provider hands back (through its fetch-session slot) when a match starts.
// 248 bytes, zero-filled before the provider fills it; the launcher reads three words and carries the
// rest unchanged.
struct NetplaySession {
    uint32_t valid;                // nonzero: the record holds a match
    int32_t local_slot;            // this player's seat (printed as "slot")
    uint8_t provider_a[132];       // the provider's own
    uint32_t session_number;       // printed as "session"
    uint8_t provider_b[104];       // the provider's own
};
static_assert(sizeof(NetplaySession) == 248);
static_assert(offsetof(NetplaySession, valid) == 0);
static_assert(offsetof(NetplaySession, local_slot) == 4);
static_assert(offsetof(NetplaySession, session_number) == 140);

// All integers are signed 32-bit unless marked; texts are NUL-terminated fixed arrays. The config.ini key
// that the settings bridge keeps for a field is in its comment.
struct LauncherSettings {
    int32_t output_method;        // 0 SDL, 1 SDL-Software, 2 OpenGL (OutputMethod)
    int32_t window_scale;         // (WindowScale)
    int32_t fullscreen;           // 0 off, 1 borderless, 2 exclusive (Fullscreen)
    int32_t ignore_aspect_ratio;  // (IgnoreAspectRatio)
    int32_t linear_filtering;     // (LinearFiltering)
    int32_t widescreen;           // fixed 16:9 view
    int32_t enable_audio;         // (EnableAudio)
    int32_t audio_freq;           // output rate in Hz (AudioFreq)
    int32_t volume;               // 0..100 (Volume)
    int32_t player_source[kLauncherMaxPlayers];    // 0 none, 1 keyboard, 2 gamepad (SourceP1, SourceP2)
    int32_t player_deadzone[kLauncherMaxPlayers];  // percent (Deadzone, DeadzoneP2)
    int32_t skip_launcher;        // (SkipLauncher)
    int32_t msu1_on;              // (Msu1Enabled)
    char msu1_dir[kLauncherPathSize];  // MSU-1 data folder (Msu1Dir)
    int32_t pad_mode[kLauncherMaxPlayers];
    int32_t display_aspect;       // 0 4:3, 1 8:7, 2 1:1, or an index into the descriptor's aspect list (DisplayAspect)
    int32_t window_size;          // window width 960, 1280, 1600 or 1920
    int32_t renderer_index;
    int32_t supersampling;        // 1..4
    int32_t antialiasing;         // 0, 2, 4 or 8
    int32_t texture_filter;
    int32_t screen_kind;
    int32_t frame_interp;
    int32_t interp_fps;           // 0: the display's refresh
    int32_t spu_hq;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language;             // index into the descriptor's language list
    char bios_path[kLauncherPathSize];
    char memcard_path[kLauncherMemcardSlots][kLauncherPathSize];
    int32_t memcard_enabled[kLauncherMemcardSlots];
    char audio_device[128];
    char tpak_rom[kLauncherPakPorts][kLauncherPathSize];
    char tpak_save[kLauncherPakPorts][kLauncherPathSize];
    int32_t tpak_enabled[kLauncherPakPorts];  // > 0 on, < 0 off, 0 on when the port has a ROM path
    int32_t mouse_source;
    float mouse_sensitivity;
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_binds[3];       // binding row of the left, right and middle button, -1 none
    int32_t integer_scale;
    int32_t hdpack_enabled;
    char hdpack_dir[kLauncherPathSize];
    int32_t ws_cells;             // widescreen cells 1..16, 0 means 8
    int32_t adaptive_view;
    char netplay_name[64];
    NetplaySession netplay_match;
    char player_guid[kLauncherMaxPlayers][40];  // (GuidP1, GuidP2)
    float gyro_sensitivity;       // 0.25..4
    int32_t sharp_fractional;
    int32_t affine_filter;
    char solar_zip[16];
    char solar_country[8];
    int32_t solar_source;         // 0 live sunlight, 1 fixed level
    int32_t solar_manual_step;    // 0..8
    int32_t solar_full_sun;       // 300..1200 W/m2
    int32_t display_layout;       // index into the descriptor's layout list
    int32_t geometry_correction;
    int32_t perspective_texturing;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t assist_enabled;
    uint32_t key_codes[kLauncherMaxPlayers][kLauncherMaxBindRows];
    uint32_t pad_codes[kLauncherMaxPlayers][kLauncherMaxBindRows];
    int32_t netplay_room_size;
    uint32_t assist_keys[kLauncherAssistActions];
    uint32_t assist_pads[kLauncherAssistActions];
    int32_t rewind_depth;         // (Rewind Depth)
    int32_t rewind_interval;      // frames between snapshots (Rewind Interval)
    char identity_name[64];       // empty: the console's default
    char shader_path[kLauncherPathSize];  // (Shader)
    int32_t fmv_filter;           // 1..4
    int32_t vsync;                // 1 on, 2 off, 3 adaptive (VSync)
    int32_t rom_patch_enabled;
    char rom_patch_path[kLauncherPathSize];
    char patch_source_path[kLauncherPathSize];
    char patch_result_sha1[41];
    char patch_result_crc32[9];   // "%08x"
    int32_t rewind_enabled;       // (Rewind Enabled)
    int32_t disc_number;          // 1-based disc to preselect
    int32_t virtual_stylus;       // on when 0 or more; its toggle writes -1 or +1
    int32_t frame_blend;          // (FrameBlend)
    int32_t run_ahead;            // 0..4 (RunAhead)
    char renderer_id[64];         // (Renderer)
    int32_t pad_slot[kLauncherMaxPlayers];  // SDL joystick instance id of the player's pad + 1, 0 none
    int32_t scanlines;
    int32_t scanline_strength_pct;  // 1..100
    int32_t lobby_list_index;
    int32_t internal_resolution;
    int32_t zapper_mouse_override;      // +1 on, -1 off, 0 not set
    int32_t zapper_crosshair_override;  // +1 on, -1 off, 0 not set
    int32_t dynamic_resolution;
    int32_t dynamic_resolution_min;     // 1 native, 720, 1080 or 1440
    int32_t render_thread;
    int32_t present_thread;
    int32_t frame_generation;
    int32_t quality_preset;       // 0 none, 1 low .. 4 ultra, 5 custom
    int32_t quality_last;         // preset applied before the block became custom
    int32_t fast_forward_speed;   // target speed (times) while fast-forward is held or latched
};
static_assert(std::is_trivially_copyable_v<LauncherSettings>, "the block is copied by value between host and launcher");
static_assert(std::is_standard_layout_v<LauncherSettings>);
