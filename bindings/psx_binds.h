// The launcher's keyboard bindings of the disc console ("psx" profile): for five players a primary and an
// alternate key (or mouse button) for each of the 24 inputs of its analog pad, in the profile's own
// keybinds.ini, which the console's runtime also reads and regenerates. The store loads on first use, on
// the path of that call, and rewrites the whole file after every change, to the path of the call that
// makes it. A missing file is created; a file that is there but cannot be read is never replaced: the store
// keeps its change in memory and says so in a "[psx_binds] ..." line on stderr, as it does for a failed
// write (which keeps the old file). A null or empty path reads and writes nothing.
// Threading: the launcher's main thread only; the tables are process-wide.
#pragma once

#include <cstdint>

enum : uint32_t {
    kPsxBindPlayers = 5,
    kPsxBindInputs = 24,
};

// Codes: 0 unbound, 1..511 an SDL scancode, 513..517 mouse buttons 1..5.

// Whether code can be written as a row's key and read back as the same key: 0, a mouse button, or a
// scancode whose SDL name the reader maps back to it and that holds no "," (which separates the alternate
// key). The dispatch refuses a key that does not.
bool tvu_psx_binds_key_fits(int32_t code);

// Loads the file again, starting from the defaults. A missing file is written with the defaults; a file
// without a single disc-console row (another console's keybinds.ini) is replaced by the defaults; a
// player whose 24 primary keys are all unbound gets the default keys back in memory only.
void tvu_psx_binds_init(const char *path);
// The primary code; 0 for a player above 4 or an input above 23.
int32_t tvu_psx_binds_get(const char *path, uint32_t player, uint32_t input);
// Slot 1: the alternate; any other slot: the primary. 0 out of range.
int32_t tvu_psx_binds_get_slot(const char *path, uint32_t player, uint32_t input, uint32_t slot);
// Sets the primary; a non-zero code equal to the alternate clears the alternate. Writes. Out of range: nothing.
void tvu_psx_binds_set(const char *path, uint32_t player, uint32_t input, int32_t code);
// Slot 1 sets the alternate (a non-zero code equal to the primary clears the primary); any other slot is
// tvu_psx_binds_set. Writes. Out of range: nothing.
void tvu_psx_binds_set_slot(const char *path, uint32_t player, uint32_t input, uint32_t slot, int32_t code);
// Writes the whole file from the tables.
void tvu_psx_binds_save(const char *path);
// The player's default primaries, no alternates. Writes. A player above 4: nothing.
void tvu_psx_binds_reset(const char *path, uint32_t player);
