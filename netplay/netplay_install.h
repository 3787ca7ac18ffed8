// The netplay layer's side of the launcher UI's upward table (launcher_ui/ui_netplay_funcs.h). The host's
// start-up installs it before the first launcher run, as do the tests' layer tables.
// Threading: main thread, before the launcher runs.
#pragma once

// Fills every slot of the launcher UI's netplay table.
void netplay_install_launcher_ui_funcs();
