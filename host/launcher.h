// Launcher hand-off: the settings block and game description the host gives the launcher window, and
// taking the settings back when it closes.
// Stand-in until the hand-off is built: the model carries the title, the configuration path and the two
// flags only, and applying settings changes nothing (the stand-in launcher never changes any).
// Threading: main thread only.
#pragma once

struct Config;
struct LauncherSettings;
struct TirvoLauncherCDescriptor;

void BuildLauncherModel(LauncherSettings *settings, TirvoLauncherCDescriptor *descriptor, const char *config_path,
                        int game_running);
void ApplyLauncherSettings(const LauncherSettings *settings, const char *config_path);
void ApplyLiveSettings(const Config *old_config);
