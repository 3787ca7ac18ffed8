// Hands the launcher UI the netplay layer's entry points.
#include "netplay/netplay_install.h"

#include "launcher_ui/ui_netplay_funcs.h"
#include "netplay/moderation.h"

void netplay_install_launcher_ui_funcs()
{
    LauncherUiNetplayFuncs funcs{};
    funcs.moderation_load = tirvo_moderation_load;
    launcher_ui_install_netplay_funcs(&funcs);
}
