// The keyboard's SNES pads: keybinds.ini beside the executable maps each of the 12 buttons of player 1 and
// player 2 to an SDL scancode. Reading (defaults first, unknown keys passed over), writing (through a
// temporary file renamed over the old one) and the per-frame pad word from SDL's keyboard state.
// Main thread only.
#pragma once

#include <cstdint>

enum : int32_t { kKeybindButtons = 12, kKeybindPathMax = 511 };

// Sets the file's path from the program path, stores the defaults for both players and reads the file;
// a file that cannot be read is created with the defaults.
void keybinds_init(const char *program_path);
// Writes the current bindings ("keybinds.ini" when keybinds_init never ran).
void keybinds_save();
// The path in use.
const char *keybinds_path();

// Pad word in frame-input order (bit 0 B, Y, Select, Start, Up, Down, Left, Right, A, X, L, bit 11 R).
// state is SDL's keyboard state array indexed by scancode (null gives 0); player 2 means player 2,
// anything else player 1.
uint32_t keybinds_read_player_runner(const bool *state, int player);
// The same buttons in the joypad register's order (bit 11 B ... bit 0 R).
uint32_t keybinds_read_player(const bool *state, int player);

const int32_t (*keybinds_get())[kKeybindButtons];
int32_t keybinds_button_count();
const char *keybinds_button_name(int32_t index);  // "?" past the last button
int32_t keybinds_get_button(int player, int32_t index);
void keybinds_set_button(int player, int32_t index, int32_t scancode);
void keybinds_reset_player(int player);
