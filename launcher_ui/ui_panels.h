// The launcher's pages are composed from panels: a fixed registry (kPanelRegistry) names every panel, its
// page, column and availability test; each console profile lists per page which panel ids it shows and in
// which order. find_composed joins the two. The dashboard (view 0) and the settings page (view 1) are laid
// out here from those lists. A small C interface exposes the registry to a host (nothing calls it here).
// Threading: the launcher's main thread, inside a frame.
#pragma once

#include <cstdint>

#include "launcher/launcher_theme.h"

struct LauncherModel;

struct LauncherPanel {
    const char *id;  // unique in the registry; null closes it
    int32_t page;    // 0 dashboard, 1 settings, 2 controller configuration
    int32_t column;  // 0 left, 1 right, 2 full width
    bool (*available)(const LauncherModel *model);  // null: always available
    void (*draw)(LauncherModel *model, const LauncherTheme *theme);
};

// Twelve rows and the closing row whose id is null.
extern const LauncherPanel kPanelRegistry[13];

// The settings page is in two-column mode this frame (the video and audio panels read it).
extern bool g_settings_two_col;

// The registry row of id when the null-terminated list holds id, the registry knows it and its test
// passes; else null. Null list or id: null.
const LauncherPanel *find_composed(const char *const *list, const char *id, const LauncherModel *model);

// View 0 for a window `width` logical pixels wide: stacked up to 819, two columns from 820.
void draw_dashboard(LauncherModel *model, const LauncherTheme &theme, int32_t width);
// View 1: video and audio side by side when both fit, else stacked; the right-column panels; hotkeys.
void draw_settings(LauncherModel *model, const LauncherTheme &theme);

// Panels whose pages are built later draw nothing until then.
void panel_controller_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_identity_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_tpak_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_video_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_audio_draw(LauncherModel *model, const LauncherTheme *theme);
// The audio panel's sections (sample rate, volume, device, SPU, MSU-1, language).
void draw_audio_controls(LauncherModel *model, const LauncherTheme *theme);
void panel_input_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_system_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_solar_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_hotkeys_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_controller_config_draw(LauncherModel *model, const LauncherTheme *theme);

extern "C" {
// "Dear ImGui".
const char *launcher_backend_name(void);
// The registry (ends at the row whose id is null).
const LauncherPanel *launcher_panels_all(void);
// The row whose id equals id exactly; null for null, "" or an unknown id.
const LauncherPanel *launcher_panel_find(const char *id);
// False for a null panel; true without a test; else the test's result.
bool launcher_panel_available(const LauncherPanel *panel, const LauncherModel *model);
}
