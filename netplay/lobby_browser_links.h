// The lobby browser's two entry points that hosting and automatch use.
// Threading: the launcher's main thread.
#pragma once

#include "launcher/launcher_model.h"

// Connects to the lobby server when not connected or connecting, and requests the lobby list.
void np_connect_and_list(LauncherModel *model);
// Joins the automatch queue id ("" = the server's default); the reason of a failure goes to netplay_status,
// success empties it.
void np_automatch_queue(LauncherModel *model, const char *id);

struct LauncherTheme;

// The room view's pieces shared with the browser: the display-size choice, a member's name cell (flag,
// name, player menu) and the room chat panel.
void np_room_display_size(LauncherModel *model, const LauncherTheme &theme);
void np_room_member_name(LauncherModel *model, const LauncherTheme &theme, const LobbySeat &seat);
void np_room_chat_panel(LauncherModel *model, const LauncherTheme &theme, const TirvoLauncherCNetplayCallbacks *t);
