// Launcher hand-off: the settings block and game description the host gives the launcher window, taking
// the settings back when it closes (into g_config, config.ini and the key and pad maps), and applying over
// a running game what may change without a restart.
// Threading: main thread only (the game is frozen while the in-game launcher runs).
#pragma once

struct Config;
struct LauncherSettings;
struct TirvoLauncherCDescriptor;

// Fills the settings block from g_config and the descriptor from the game's descriptor (both cleared
// first; either may be null). config_path: the active configuration file (null: "config.ini");
// game_running: the launcher opens over a running game. The descriptor points into host and game storage
// that outlives the launcher run.
void BuildLauncherModel(LauncherSettings *settings, TirvoLauncherCDescriptor *descriptor, const char *config_path,
                        int game_running);
// Takes back into g_config each setting whose value in the block differs from what the launcher was
// handed (the audio switch never), writes the settings that changed where the game reads them
// (WriteConfigFile) and reloads the key and gamepad maps (the launcher may have written bindings).
void ApplyLauncherSettings(const LauncherSettings *settings, const char *config_path);
// Applies over the running game what changed between old_config (g_config before the in-game launcher
// opened) and g_config now: window, swap interval, frame blend, run-ahead, rewind, keyboard bindings and
// the gamepads.
void ApplyLiveSettings(const Config *old_config);
