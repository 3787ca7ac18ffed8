// The launcher UI's upward table into the netplay layer.
#include "launcher_ui/ui_netplay_funcs.h"

LauncherUiNetplayFuncs g_launcher_ui_netplay_funcs;

void launcher_ui_install_netplay_funcs(const LauncherUiNetplayFuncs *funcs)
{
    g_launcher_ui_netplay_funcs = funcs ? *funcs : LauncherUiNetplayFuncs{};
}
