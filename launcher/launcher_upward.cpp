// The launcher's upward table itself, empty until the layers above install theirs. Main thread.
#include "launcher/launcher_upward.h"

LauncherUpwardFuncs g_launcher_upward_funcs;

void launcher_install_upward_funcs(const LauncherUpwardFuncs *funcs)
{
    g_launcher_upward_funcs = funcs ? *funcs : LauncherUpwardFuncs{};
}
