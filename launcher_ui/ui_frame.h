// The launcher's frame: everything drawn inside one ImGui frame of the loop (header, views, footer and
// modals). Least form until the views are built: the backdrop only.
// Threading: the launcher's main thread, inside a frame.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_ui(LauncherModel *model, const LauncherTheme *theme, float logical_width);
