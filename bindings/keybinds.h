// The launcher's SNES keyboard bindings: two players' keys for sixteen inputs (the SNES pad's twelve, then
// l2, r2, l3, r3 for consoles with more buttons) in keybinds.ini, the file the host also reads when the game
// starts (the file's layout is keybinds_file.h's, which both write). The table holds the default keys from
// program start; the file is read over it when the launcher opens and rewritten whole after every change.
// Progress lines on stdout, failures as "[keybinds] ..." on stderr. Threading: the launcher's main thread
// only.
#pragma once

#include <cstdint>

enum : int32_t { kTirvoKeybindInputs = 16 };

// Sets the file: "keybinds.ini" in the directory of path (up to its last "/"), or the bare
// "keybinds.ini" when path is null, has no separator, or the result would pass 510 characters. Then reads
// the file over the table (rows it does not name keep their codes) and prints "[Keybinds] Loaded <path>";
// a missing file is created from the table ("[Keybinds] Wrote <path>"). A file that exists but cannot be
// read is left as it is and the table keeps its codes.
void tirvoui_keybinds_init(const char *path);
// The whole table: [player 1, player 2][input].
const int32_t (*tirvoui_keybinds_get())[kTirvoKeybindInputs];
int32_t tirvoui_keybinds_button_count();
// The input's name in the file ("a", ..., "r3"); "?" for a row above 15.
const char *tirvoui_keybinds_button_name(uint32_t row);
// Player 2 means player 2, any other value player 1. Codes: 0 unbound, else an SDL scancode (the launcher
// also stores 513..517 for mouse buttons, which the file cannot name).
int32_t tirvoui_keybinds_get_button(int player, uint32_t row);   // 0 for a row above 15
void tirvoui_keybinds_set_button(int player, uint32_t row, int32_t code);  // in memory; row above 15 ignored
void tirvoui_keybinds_reset_player(int player);                  // the player's defaults, in memory
// Writes the table's rows into the file ("keybinds.ini" before any init), keeping the player's comments and
// other lines where they stand. True when the file now holds the table. A file that exists but cannot be read is not replaced; on any failure (reported on stderr, errno
// kept) the old file stays and the table is left as it is, for the caller to put back what it changed.
bool tirvoui_keybinds_save();
// The player's SNES joypad bits in register order (bit 0 R, L, X, A, Right, Left, Down, Up, Start, Select,
// Y, bit 11 B) from SDL's keyboard state indexed by scancode; 0 for a null state. l2..r3 set no bit.
uint32_t tirvoui_keybinds_read_player(const bool *state, int player);
