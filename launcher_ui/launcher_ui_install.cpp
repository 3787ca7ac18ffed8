// Hands the launcher the launcher UI's window loop through its upward table.
#include "launcher_ui/launcher_ui_install.h"

#include "launcher/launcher_upward.h"
#include "launcher_ui/launcher_backend.h"

void launcher_ui_install_launcher_funcs()
{
    LauncherUpwardFuncs funcs = g_launcher_upward_funcs;
    funcs.backend_run = launcher_backend_run;
    launcher_install_upward_funcs(&funcs);
}
