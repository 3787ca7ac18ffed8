// The settings page's video panel: the "DISPLAY" section with one row per display option the game's
// descriptor offers, the graphics preset block, and a compact layout for consoles that offer few options.
// Threading: the launcher's main thread, inside a frame.
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

void draw_display_controls(LauncherModel *model, const LauncherTheme *theme);
// Window scale, fullscreen and run-ahead write their value back through the model on every frame drawn
// (the model clamps, so a stored scale above 6 becomes 6 here).
void row_window_scale(LauncherModel *model, const LauncherTheme *theme);
void row_fullscreen(LauncherModel *model, const LauncherTheme *theme);
void row_run_ahead(LauncherModel *model, const LauncherTheme *theme);
void draw_aspect_row(LauncherModel *model, const LauncherTheme *theme);
