// The launcher UI's calls up into the netplay layer (netplay/ sits above launcher_ui/): a table of
// function pointers that netplay/ fills in its install function at start-up (the host's layer set-up, and
// the tests' before any test runs). Every slot may be empty; an empty slot does nothing.
// Threading: installed on the main thread before the first launcher run; called on the main thread.
#pragma once

#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

struct LauncherUiNetplayFuncs {
    // Loads the moderation list (moderation.ini) from the folder given (the executable's, with its
    // trailing separator). Nonzero when a list was loaded. Empty: nothing is loaded.
    int32_t (*moderation_load)(const char *folder);
    // Keeps the view in step with the provider's lobby state (into the lobby room while in a lobby, back to
    // the lobby browser when it was left). Called each frame while netplay is on.
    void (*sync_lobby_view)(LauncherModel *model);
    // Draws the body of a netplay view (3 lobby browser, 7 lobby room, 8 mode page, 9 sign-in page).
    void (*draw_view)(LauncherModel *model, const LauncherTheme *theme, int32_t view);
    // The player-name button of the top bar on views 3 and 8, 170 by 34 at the window position (x, y).
    void (*draw_name_button)(LauncherModel *model, const LauncherTheme *theme, float x, float y);
    // The footer strip of view 3 (the browser bar) or 7 (the lobby footer): controls start at the screen
    // position (x, y), the strip is w wide.
    void (*draw_footer)(LauncherModel *model, const LauncherTheme *theme, int32_t view, float x, float y, float w);
    // The netplay modals (player name, network settings, host, join, automatch, blocked list, report), in
    // their order between the skip and the restore confirmations.
    void (*draw_modals)(LauncherModel *model, const LauncherTheme *theme);
    // Forgets what the netplay views kept from an earlier launcher run in this process (the network
    // settings read, the sign-in wait timers, the room's prompts and its seat-swap decline). Called as each
    // run starts: those timers read ImGui's clock, which starts again at zero with every run.
    void (*forget_run_state)();
};

extern LauncherUiNetplayFuncs g_launcher_ui_netplay_funcs;

// Copies the table (null empties every slot).
void launcher_ui_install_netplay_funcs(const LauncherUiNetplayFuncs *funcs);

inline int32_t ui_np_moderation_load(const char *folder)
{
    return g_launcher_ui_netplay_funcs.moderation_load ? g_launcher_ui_netplay_funcs.moderation_load(folder) : 0;
}
inline void ui_np_forget_run_state()
{
    if (g_launcher_ui_netplay_funcs.forget_run_state)
        g_launcher_ui_netplay_funcs.forget_run_state();
}
