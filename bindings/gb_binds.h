// The launcher's keyboard bindings of the Game Boy and Game Boy Color profiles: two keys (slot 0 and slot
// 1) for each of the eight buttons of the one player, as sixteen "keyboard.<button>.<slot>" lines of
// runtime_prefs.ini, the Game Boy runtime's preference file. One key drives at most one button slot: a key
// found in several places at load keeps only one of them, and a key set into a slot leaves every other.
// A change rewrites the sixteen lines in place and keeps every other line of the file. A file that is there
// but cannot be read is never replaced: the store keeps its change in memory and says so in a
// "[gb_binds] ..." line on stderr, as it does for a failed write (which keeps the old file). A null or
// empty path reads and writes nothing.
// Threading: the launcher's main thread only; the table is process-wide.
#pragma once

#include <cstdint>

enum : uint32_t {
    kGbBindButtons = 8,  // up, down, left, right, a, b, start, select
    kGbBindSlots = 2,
};

// Codes: 0 unbound, else an SDL scancode; the setters take codes below 512 only.

// Loads again: the defaults, then the file's lines over them; a key left in several places keeps one (a
// place where it is not the default before one where it is, then slot 0, then the lower button). Nothing
// is written.
void tvu_gb_binds_init(const char *path);
// The code of the slot; 0 for a button above 7 or a slot above 1.
int32_t tvu_gb_binds_get_slot(const char *path, uint32_t button, uint32_t slot);
// The slot-0 code; 0 for a button above 7.
int32_t tvu_gb_binds_get(const char *path, uint32_t button);
// Stores the code (a non-zero code leaves every other slot that held it) and rewrites the lines. A button
// above 7, a slot above 1 or a code of 512 or more: nothing.
void tvu_gb_binds_set_slot(const char *path, uint32_t button, uint32_t slot, int32_t code);
// tvu_gb_binds_set_slot with slot 0.
void tvu_gb_binds_set(const char *path, uint32_t button, int32_t code);
// All sixteen slots their defaults; rewrites the lines.
void tvu_gb_binds_reset(const char *path);
