// The launcher's bindings of the Genesis profile in settings.ini, the Genesis front end's settings file:
// for four players a key (a decimal SDL scancode) and a gamepad binding for each of the twelve buttons of
// the six-button pad, in sections [input.p1] to [input.p4]. The store loads on first use; a change rewrites
// the 24 rows of that player's section and keeps every other line of the file whatever its length. A file
// that is there but cannot be read is never replaced: the store keeps its change in memory and says so in a
// "[genesis_binds] ..." line on stderr, as it does for a failed write (which keeps the old file). A null or
// empty path reads and writes nothing.
// Threading: the launcher's main thread only; the tables are process-wide.
#pragma once

#include <cstdint>

enum : uint32_t {
    kGenesisBindPlayers = 4,
    kGenesisBindButtons = 12,  // Up Down Left Right A B C Start X Y Z Mode
};

// Pad binding kinds; buttons and axes in SDL's gamepad numbering.
enum GenesisPadKind : int32_t {
    kGenesisPadNone = 0,
    kGenesisPadButton = 1,
    kGenesisPadAxis = 2,  // direction +1 or -1: which half of the axis
};

// Loads again from the built-in defaults (players 1 and 2 their keys, 3 and 4 none, every player the
// default pad) and reads the file over them.
void tvu_genesis_binds_init(const char *path);
// The key; 0 for a player above 3 or a button above 11.
int32_t tvu_genesis_binds_get_key(const char *path, uint32_t player, uint32_t button);
// The pad binding (each output may be null); all 0 out of range.
void tvu_genesis_binds_get_pad(const char *path, uint32_t player, uint32_t button, int32_t *kind, int32_t *code,
                               int32_t *direction);
// Stores the key and rewrites the player's section. Out of range: nothing.
void tvu_genesis_binds_set_key(const char *path, uint32_t player, uint32_t button, int32_t code);
// Stores {kind, code, direction}: for an axis the direction is -1 when axis_value is negative, else +1; 0
// for other kinds. Rewrites the player's section. Out of range: nothing.
void tvu_genesis_binds_set_pad(const char *path, uint32_t player, uint32_t button, int32_t kind, int32_t code,
                               int32_t axis_value);
// The player's default keys (players 3 and 4: none) and the default pad; rewrites the section.
void tvu_genesis_binds_reset(const char *path, uint32_t player);
