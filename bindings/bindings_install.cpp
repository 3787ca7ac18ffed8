// Hands the launcher the binding layer's entry points through its upward table.
#include "bindings/bindings_install.h"

#include "bindings/launcher_binds.h"
#include "launcher/launcher_upward.h"

void bindings_install_launcher_funcs()
{
    LauncherUpwardFuncs funcs = g_launcher_upward_funcs;
    funcs.binds_load = launcher_binds_load;
    funcs.binds_set_zapper = launcher_binds_set_zapper;
    launcher_install_upward_funcs(&funcs);
}
