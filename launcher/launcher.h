// Launcher window: the settings and ROM picker shown before the game starts (and over a running game).
// Stand-in until the launcher is built: the window never opens and reports action 2, "closed, nothing
// changed", so the host goes on as if the launcher had been skipped.
// Threading: main thread only.
#pragma once

#include <cstdint>

struct TirvoLauncherCModCallbacks;

// The settings block the launcher edits; fields are named by their config.ini keys.
struct LauncherSettings {
    int32_t OutputMethod, WindowScale, Fullscreen, IgnoreAspectRatio, LinearFiltering, EnableAudio;
    int32_t AudioFreq, Volume, SourceP1, SourceP2, Deadzone, DeadzoneP2, SkipLauncher, Msu1Enabled;
    int32_t DisplayAspect, RendererChoice, RewindDepth, RewindInterval;
    char Shader[512];
    int32_t VSync, RewindEnabled, FrameBlend, RunAhead;
    int32_t netplay_matched;  // the launcher made a netplay match
};

// The description of the game the launcher shows (the fields the host fills; the rest stay zero).
struct TirvoLauncherCDescriptor {
    const char *title;
    char subtitle[64];
    uint32_t expected_crc32;
    int32_t has_expected_crc32;
    const uint8_t (*expected_sha256)[32];
    int32_t expected_sha256_count;
    const char *const *sha1_list;
    int32_t sha1_count;
    int32_t offers_widescreen;
    int32_t player_count;
    int32_t offers_msu1;
    const char *sram_path;
    const char *system_label;
    const char *config_path;
    const char *media_word;
    const TirvoLauncherCModCallbacks *mods;
    int32_t game_running;
    int32_t ingame_launcher;
    void (*handoff)(int netplay_started);  // called by the host after the window closed; may be null
};

enum : int32_t {
    kLauncherActionPlay = 0,
    kLauncherActionQuit = 1,
    kLauncherActionClosed = 2,
};

// Runs the launcher window until it closes: 0 play (ROM in rom_out), 1 quit, 2 closed without change.
int32_t tirvo_launcher_run_window(const char *title, LauncherSettings *settings,
                                  TirvoLauncherCDescriptor *descriptor, const char *working_directory,
                                  const char *initial_rom, char *rom_out, int32_t rom_out_size);
// While set, the launcher leaves SDL initialised when its window closes.
void tirvo_launcher_set_preserve_sdl(int flag);
// 1 when tirvo_launcher_run_window shows a window the player can use; 0 for the stand-in, whose visit
// shows nothing (a self-test of the visit has nothing to check then).
int32_t tirvo_launcher_has_window();
