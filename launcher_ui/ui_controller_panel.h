// The dashboard's controller panel: a row of player tabs and, for the chosen player, the player card (pad
// picture, pad mode buttons, input-source combo, Configure, assignment indicator, pak kind) with that
// player's pak card beside it in a wide column or under it in a narrow one.
// Threading: the launcher's main thread, inside a frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launcher_gl.h"
#include "launcher/launcher_theme.h"

struct LauncherModel;

// The registry's draw function of "controller".
void panel_controller_draw(LauncherModel *model, const LauncherTheme *theme);
// One player's card (player 0-based), `width` wide.
void draw_player_panel(LauncherModel *model, const LauncherTheme &theme, int player, float width);

// The player whose card the panel shows (0-based); kept for the process, back to 0 when the visible
// player count falls to it or below.
int controller_panel_tab();
void controller_panel_set_tab(int tab);

// The card's title: "PLAYER n", or for player 1 with netplay on "PLAYER s / NETPLAY" with s the local
// player's netplay seat (1 when it cannot be learnt).
void player_card_title(const LauncherModel *model, int player, char *out, size_t size);
// The pad picture of the player's card: the profile's analog picture, its digital one for a D-Pad player
// (or a keyboard player on a console without a mode table), else the generic pad. Null without a model.
const LauncherTexture *player_pad_picture(const LauncherModel *model, int player);
