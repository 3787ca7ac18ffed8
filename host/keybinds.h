// The keyboard's SNES pads: keybinds.ini, in the folder of the program's files, maps each of the 12 buttons
// of player 1 and player 2 to an SDL scancode. Reading (defaults first; the file's rows for other consoles'
// buttons kept for the next write), writing (in the one layout the launcher writes too, through a temporary
// file renamed over the old one) and the per-frame pad word from SDL's keyboard state.
// Main thread only.
#pragma once

#include <cstdint>

enum : int32_t { kKeybindButtons = 12 };

// Uses ini_path as the file (null or empty: "keybinds.ini" in the working directory), stores the
// defaults for both players and reads the file over them. A missing file is created with the defaults.
// A file that exists but cannot be read is never written over: the defaults stay in force. Each failure
// to read or write is one "[keybinds] ..." line on stderr. The caller gives a path that does not depend
// on the working directory (the program's own directory), as the working directory may move.
void keybinds_init(const char *ini_path);
// keybinds_init with keybinds.ini in the folder of the program's files (corvane_files_path), where the
// launcher reads and writes it too. The path is absolute, found from the executable's own file name or the
// chosen folder, never from argv[0] or the working directory, which may move.
void keybinds_init_with_files();
// Writes the current bindings ("keybinds.ini" when keybinds_init never ran), keeping the player's comments
// and other lines where they stand; a failure (a file that cannot be read among them) is reported on stderr
// and leaves the old file as it was.
void keybinds_save();
// The path in use.
const char *keybinds_path();

// Pad word in frame-input order (bit 0 B, Y, Select, Start, Up, Down, Left, Right, A, X, L, bit 11 R).
// state is SDL's keyboard state array indexed by scancode (null gives 0); player 2 means player 2,
// anything else player 1.
uint32_t keybinds_read_player_runner(const bool *state, int player);
// The same buttons in the joypad register's order (bit 11 B ... bit 0 R).
uint32_t keybinds_read_player(const bool *state, int player);

// A key press that ran a program hotkey (Ctrl+Up, P, F1, ...) is the hotkey's alone: from its press to its
// release the key does not reach either pad, so a pad button bound to the same key does not also fire.
// down: the press that ran the hotkey (true) or any release of the key (false).
void keybinds_note_hotkey_key(int32_t scancode, bool down);
// Forgets every such press (the keyboard's state was reset).
void keybinds_clear_hotkey_keys();

const int32_t (*keybinds_get())[kKeybindButtons];
int32_t keybinds_button_count();
const char *keybinds_button_name(int32_t index);  // "?" past the last button
int32_t keybinds_get_button(int player, int32_t index);
void keybinds_set_button(int player, int32_t index, int32_t scancode);
void keybinds_reset_player(int player);
