// The launcher UI layer's side of the launcher's upward table (launcher/launcher_upward.h): the window
// loop the launcher entry runs. The host's start-up installs it before the first launcher run, as do the
// tests' layer tables.
// Threading: main thread, before the launcher runs.
#pragma once

// Fills the launcher's backend_run slot; the table's other slots keep what the other layers installed.
void launcher_ui_install_launcher_funcs();
