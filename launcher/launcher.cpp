// Launcher window, stand-in form: no window; every run reports "closed, nothing changed". Main thread only.
#include "launcher/launcher.h"

#include "launcher/launcher_platform_sdl3.h"

int32_t tirvo_launcher_run_window(const char *, LauncherSettings *, TirvoLauncherCDescriptor *, const char *,
                                  const char *, char *rom_out, int32_t rom_out_size)
{
    if (rom_out && rom_out_size > 0)
        rom_out[0] = 0;
    return kLauncherActionClosed;
}

void tirvo_launcher_set_preserve_sdl(int flag)
{
    launcher_platform_set_quit_sdl(flag ? 0 : 1);
}

int32_t tirvo_launcher_has_window()
{
    return 0;
}
