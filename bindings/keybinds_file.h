// The keybinds.ini format shared by the launcher's SNES keyboard module and the host's: the file's layout
// (inputs, header, default keys), the line reader (player sections, "input = key name" rows, SDL key names
// and the older aliases), the writer that sets the rows and keeps the rest of the player's file, and the
// messages both print. Each module keeps its own table and
// write policy.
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

// keybinds.ini as the program writes it, from the launcher and from the game alike: sixteen inputs per
// player (the SNES pad's a, b, x, y, l, r, start, select, up, down, left, right, then l2, r2, l3, r3 for
// consoles with more buttons) under the 638-byte header comment. One layout, so the file reads the same
// whichever side wrote it last.
enum : int32_t { kKeybindsFileInputs = 16 };
extern const KeybindsLayout kKeybindsFileLayout;
// The default key of each input (the same for both players): X, Z, S, A, C, V, Return, Right Shift, the
// arrows, Q, E; l3 and r3 unbound.
extern const int32_t kKeybindsFileDefaults[kKeybindsFileInputs];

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

// The file's new text, rows "%-7s = %s" (SDL's scancode name, "None" for 0 or a code SDL cannot name).
// From an empty (or blank) old text: the header, "[player1]" and its rows, an empty line, the same for
// "[player2]". Otherwise the old text with each row the reader takes set from players where it stands and
// everything else kept as the player wrote it (comments, blank lines, other keys and sections); rows a
// player's sections lack are added after that player's first section, and a player with no section gets
// one at the end.
std::string keybinds_file_text(const KeybindsLayout &layout, const int32_t *const players[2],
                               const std::string &old_text);

// Rewrites path from the file it holds (keybinds_file_text) through platform_replace_file and prints
// "[Keybinds] Wrote <path>" on stdout. A file that is there but cannot be read is never replaced: "[keybinds]
// cannot read <path> (<reason>); the file is left as it is" on stderr. A failed write prints "[keybinds]
// cannot write <path> (<reason>)<after_failure>" on stderr and leaves the old file as it was. Returns
// whether it wrote.
bool keybinds_write_file(const char *path, const KeybindsLayout &layout, const int32_t *const players[2],
                         const char *after_failure);
