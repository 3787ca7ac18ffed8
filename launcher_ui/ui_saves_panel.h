// The saves panel: the dashboard card for the game's save data before the game starts. Battery-save
// consoles get the save row (the battery save with Import and Clear, and the password row of games that
// keep a password); memory-card consoles get two memory cards with a picture, a switch, the card's name,
// its block usage and Browse / New. The game panel embeds the same save row.
// Threading: the launcher's main thread, inside a frame.
#pragma once

#include <cstdint>

#include "launcher/launcher_theme.h"

struct LauncherModel;

// Set by the dashboard when the saves panel may fill the height it is given; cleared by every call of
// panel_save_draw.
extern bool g_save_fill_h;

// The registry's draw function of "save".
void panel_save_draw(LauncherModel *model, const LauncherTheme *theme);
// The password row and the battery row at the cursor. The password's edit mode is shared by every place
// that draws the row.
void draw_save_row(LauncherModel *model, const LauncherTheme &theme);
// One memory card (slot 0 or 1).
void draw_memcard_slot(LauncherModel *model, const LauncherTheme &theme, int32_t slot);
