// The game panel: the dashboard card where the player chooses the game file (a cartridge image, or a disc
// image on disc consoles) and sees whether it is the one the build expects: box art, the state line or
// the disc verdict block, the facts table, the Browse buttons (with the built-in browser's own button when
// no desktop dialog can run), the BIOS reminder, the error line, the MSU-1 patch offer and the save row.
// Also the game-file request that the setup wizard and the lobby use. Whatever answers a pick, the path
// reaches the model through launcher_model_set_rom.
// Threading: the launcher's main thread, inside a frame.
#pragma once

#include "launcher/launcher_theme.h"
#include "launcher_ui/ui_pick.h"

struct LauncherModel;

// Written by the dashboard before it draws its panels: its window's height, and whether the game panel
// fills the height it is given rather than growing with its content.
extern float g_game_visible_h;
extern bool g_game_fill_h;

// The registry's draw function of "game": draw_game_panel with g_game_fill_h.
void panel_game_draw(LauncherModel *model, const LauncherTheme *theme);
void draw_game_panel(LauncherModel *model, const LauncherTheme &theme, bool fill);

// The open-file request for the game file, without a callback: title (empty: "Select game file"), the
// first `count` non-null patterns, the label (may be null), and a start at the chosen game file when it
// is an existing file, else at TIRVO_DISC_HINT when that names an existing file, else nowhere.
PickRequest rom_pick_request(const LauncherModel *model, const char *title, const char *const *patterns,
                             int count, const char *filter_label, bool embed_in_wizard);
// The same request with a callback that hands a chosen path to launcher_model_set_rom, run by ui_pick.
// A cancel changes nothing.
void request_rom_picker(LauncherModel *model, const char *title, const char *const *patterns, int count,
                        const char *filter_label, bool embed_in_wizard);

// The disc verdict block at the cursor, `width` wide: headline with its icon, the disc chooser of a
// multi-disc set and the checklist of the model's disc checks.
void draw_verdict_block(LauncherModel *model, const LauncherTheme &theme, float width);
