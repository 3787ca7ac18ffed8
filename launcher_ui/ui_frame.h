// The launcher's frame: everything drawn inside one ImGui frame of the loop: the backdrop, the header with
// the brand mark, title and wordmark or subtitle, the top bar of the view, the body of the current view
// (dashboard, settings, controller page, ROM patch and mods, assist tools, credits, and the netplay views
// through the netplay layer's table), the footer and the launcher's modal dialogs. No modal shows while a
// launch-time mod commit runs.
// Threading: the launcher's main thread, inside a frame.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_ui(LauncherModel *model, const LauncherTheme *theme, float logical_width);
