// The assist tools page (view 5): the switch of the game's Assist Tools, the fast-forward speed, and, when
// bindings live in the settings block, the keyboard and controller shortcuts of the assist or host
// actions. Shortcuts change only through captures (answered by the main loop) and the reset.
// Threading: the launcher's main thread, inside a frame.
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

void draw_assist_tools(LauncherModel *model, const LauncherTheme &theme);
