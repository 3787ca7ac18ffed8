// The settings page's system panel ("system" in the panel registry; its draw function panel_system_draw is
// declared with the registry in ui_panels.h): the BIOS row and, for the disc console, the switch back to
// OpenBIOS and the FMV optimisation request.
// Threading: the launcher's main thread, inside a frame.
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

// The "SYSTEM" section at the cursor: the named-BIOS form when the descriptor names its BIOS file, else
// the console's profile form.
void draw_system_controls(LauncherModel *model, const LauncherTheme &theme);
