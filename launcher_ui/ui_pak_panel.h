// Controller paks: the kinds a pak port can hold (none, Transfer Pak), the combo that chooses a player's
// kind, the pak card (a heading and the kind's body) and the Transfer Pak body with its cartridge and
// battery-save files, and the dashboard's pak panel that lays out one card per port holding a pak.
// Files are chosen through ui_pick_file; its answer may arrive frames after the click, and a cancelled
// pick changes nothing.
// Threading: the launcher's main thread, inside a frame.
#pragma once

#include <cstdint>

#include "launcher/launcher_theme.h"

struct LauncherModel;

// One pak kind: its number (what launcher_model_tpak_enabled gives for it), its label and the body its
// card draws (null: the kind has no card).
struct PakKind {
    int32_t kind;
    const char *label;
    void (*body)(LauncherModel *model, const LauncherTheme &theme, int port);
};

extern const PakKind kPakKinds[2];

// The kind row of a port (kPakKinds[0] when the port holds no pak).
const PakKind &pak_kind_of(const LauncherModel *model, int port);
// The port's kind has a body (a card to draw).
bool pak_kind_has_body(const LauncherModel *model, int port);

// The registry's draw function of "tpak": a card per pak port whose kind has a body, in rows.
void panel_tpak_draw(LauncherModel *model, const LauncherTheme *theme);
// One port's card, `width` wide: "PLAYER n - KIND" and the kind's body.
void draw_pak_card(LauncherModel *model, const LauncherTheme &theme, int port, float width);
// The Transfer Pak's body: the pak and cartridge pictures, the cartridge's title and save lines, the
// cartridge buttons, and the battery-save line with its buttons.
void pak_body_transfer(LauncherModel *model, const LauncherTheme &theme, int port);
// The combo "##pakkind" (under ID "pak") that chooses the player's pak kind.
void pak_kind_picker(LauncherModel *model, int player, float width);

// Columns of the pak panel for `cards` cards in a column `avail` wide with gutter `gap`, and each card's
// width (the whole column when the sum leaves less than a pixel; never below one pixel).
struct PakGrid {
    int columns;
    float card_width;
};
PakGrid pak_grid(float avail, float gap, int cards);
