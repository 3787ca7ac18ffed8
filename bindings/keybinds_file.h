// The keybinds.ini format shared by the launcher's SNES keyboard module and the host's: the line reader
// (player sections, "input = key name" rows, SDL key names and the older aliases), the row writer and the
// messages both print. Each module keeps its own inputs, header and write policy and hands them in.
// Threading: no state of its own; called on the main thread by either module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One module's file: its input names (the rows of each player section, in order) and its header comment.
struct KeybindsLayout {
    const char *const *names;
    int32_t count;
    const char *header;
};

// Both players' codes: players[0] player 1, players[1] player 2, each layout.count codes (0 unbound, else
// an SDL scancode).
typedef int32_t *const KeybindsPlayers[2];

enum KeybindsReadStatus : int {
    kKeybindsLoaded = 0,
    kKeybindsMissing = 1,     // no file by that name: the module may create it
    kKeybindsUnreadable = 2,  // something is there that cannot be read: it is never replaced
};

// The code of a key name: empty 0; SDL's scancode name (any case); else the older aliases "enter",
// "return", "tab", "space", "lshift", "rshift", "lctrl", "rctrl", "backslash", "escape", "esc",
// "backspace" (any case); anything else, "None" included, 0.
int32_t keybinds_scancode_of(const char *value);

// Whether a row keeps code through the file: 0 (written "None"), or a scancode whose SDL name reads back as
// that scancode. SDL gives a few scancodes the name of another key (158 is also "Return", which reads back
// as 40), and some none at all; a binding to one of those would come back as another key or unbound.
bool keybinds_key_fits(int32_t code);

// Applies the rows of the text's [player1] and [player2] sections (names exact, any order) over players;
// rows the text does not name keep their codes, unknown inputs and other sections are passed over.
void keybinds_apply_text(const KeybindsLayout &layout, const void *text, size_t length, KeybindsPlayers players);

// Reads path and applies it; *error gets errno when the file cannot be read.
int keybinds_read_file(const char *path, const KeybindsLayout &layout, KeybindsPlayers players, int *error);

// The whole file: header, "[player1]" and its rows "%-7s = %s" (SDL's scancode name, "None" for 0 or a code
// SDL cannot name), an empty line, the same for "[player2]".
std::string keybinds_file_text(const KeybindsLayout &layout, const int32_t *const players[2]);

// Replaces path with the file text through platform_replace_file and prints "[Keybinds] Wrote <path>" on
// stdout; a failure prints "[keybinds] cannot write <path> (<reason>)<after_failure>" on stderr and leaves
// the old file as it was. Returns whether it wrote.
bool keybinds_write_file(const char *path, const KeybindsLayout &layout, const int32_t *const players[2],
                         const char *after_failure);
