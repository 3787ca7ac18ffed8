// The launcher's calls to the layers above it: the binding stores (bindings/) and the launcher UI's loop
// (launcher_ui/). Those layers fill this table in their install functions at start-up (the host's layer
// set-up, and the tests' before any test runs); every slot may be empty, and an empty slot does the least
// its contract allows.
// Threading: installed on the main thread before the first launcher run; called on the main thread.
#pragma once

#include <cstdint>

struct LauncherModel;
struct LauncherPlatform;
struct LauncherTheme;

struct LauncherUpwardFuncs {
    // Opens the binding stores of the model's console with the config.ini path and the console's binding
    // file path (either may be null: the default names), fills the model's binding and hotkey labels.
    // Empty: nothing is loaded; the labels keep the texts the model started with.
    void (*binds_load)(LauncherModel *model, const char *config_path, const char *keybinds_path);
    // Runs the launcher window's loop until the player chooses or closes the window; returns the model's
    // action (1 play, 2 quit, 3 relaunch). Empty: returns 2 at once, as a closed window.
    int32_t (*backend_run)(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme);
    // Writes the light gun's two flags (mouse acts as the gun, crosshair shown) to the NES binding file.
    // Empty: nothing is written; the model keeps the change.
    void (*binds_set_zapper)(int32_t mouse, int32_t crosshair);
};

extern LauncherUpwardFuncs g_launcher_upward_funcs;

// Copies the table (null empties every slot).
void launcher_install_upward_funcs(const LauncherUpwardFuncs *funcs);

inline void launcher_up_binds_load(LauncherModel *model, const char *config_path, const char *keybinds_path)
{
    if (g_launcher_upward_funcs.binds_load)
        g_launcher_upward_funcs.binds_load(model, config_path, keybinds_path);
}
inline int32_t launcher_up_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme)
{
    if (!g_launcher_upward_funcs.backend_run)
        return 2;
    return g_launcher_upward_funcs.backend_run(platform, model, theme);
}
inline void launcher_up_binds_set_zapper(int32_t mouse, int32_t crosshair)
{
    if (g_launcher_upward_funcs.binds_set_zapper)
        g_launcher_upward_funcs.binds_set_zapper(mouse, crosshair);
}
