// The launcher UI's calls up into the netplay layer (netplay/ sits above launcher_ui/): a table of
// function pointers that netplay/ fills in its install function at start-up (the host's layer set-up, and
// the tests' before any test runs). Every slot may be empty; an empty slot does nothing.
// Threading: installed on the main thread before the first launcher run; called on the main thread.
#pragma once

#include <cstdint>

struct LauncherUiNetplayFuncs {
    // Loads the moderation list (moderation.ini) from the folder given (the executable's, with its
    // trailing separator). Nonzero when a list was loaded. Empty: nothing is loaded.
    int32_t (*moderation_load)(const char *folder);
};

extern LauncherUiNetplayFuncs g_launcher_ui_netplay_funcs;

// Copies the table (null empties every slot).
void launcher_ui_install_netplay_funcs(const LauncherUiNetplayFuncs *funcs);

inline int32_t ui_np_moderation_load(const char *folder)
{
    return g_launcher_ui_netplay_funcs.moderation_load ? g_launcher_ui_netplay_funcs.moderation_load(folder) : 0;
}
