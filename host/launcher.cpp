// Launcher hand-off, stand-in form. Main thread only.
#include "host/launcher.h"

#include "host/descriptor.h"
#include "launcher/launcher.h"

#include <cstring>

void BuildLauncherModel(LauncherSettings *settings, TirvoLauncherCDescriptor *descriptor, const char *config_path,
                        int game_running)
{
    if (settings)
        std::memset(settings, 0, sizeof(*settings));
    if (!descriptor)
        return;
    std::memset(descriptor, 0, sizeof(*descriptor));
    descriptor->title = g_game ? g_game->display_name : nullptr;
    descriptor->config_path = config_path;
    descriptor->game_running = game_running;
    descriptor->in_game_launcher = g_game && g_game->ingame_launcher ? 1 : 0;
}

void ApplyLauncherSettings(const LauncherSettings *, const char *) {}
void ApplyLiveSettings(const Config *) {}
