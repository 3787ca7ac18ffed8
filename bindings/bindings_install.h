// The binding layer's side of the launcher's upward table (launcher/launcher_upward.h): the binding load
// the launcher entry runs before its window's loop, and the NES light-gun flags the peripheral toggles
// write. The host's start-up installs it before the first launcher run, as do the tests' layer tables.
// Threading: main thread, before the launcher runs.
#pragma once

// Fills the launcher's binds_load and binds_set_zapper slots; the table's other slots keep what the
// layers above installed.
void bindings_install_launcher_funcs();
