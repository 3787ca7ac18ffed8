// Gamepad binding stores behind input.ini, one per console (disc console, SNES, 64-bit console): a default
// mapping from console inputs to gamepad source names and up to 16 remembered pads, each keyed by its SDL
// joystick GUID with its own name, dead zone and mapping. Each store loads its file on first use and
// rewrites it at once after every change; it never reads a gamepad and keeps source names as text for the
// runner that reads the file. Failures are single "[pad_binds] ..." lines on stderr.
// Threading: the launcher's main thread only; the stores are process-wide and never released.
#pragma once

#include <cstdint>

enum : int32_t {
    TVU_PAD_MAX_STORES = 4,
    kPadBindMaxInputs = 24,
    kPadBindMaxProfiles = 16,
    kPadBindSourceSize = 48,   // a source text holds at most 47 characters
    kPadBindGuidSize = 40,
    kPadBindNameSize = 64,
    kPadBindPathSize = 1024,
};

// One console's store description (constant).
struct PadBindDesc {
    const char *const *key_names;        // input_count lower-case input names: the file's keys, in row order
    const char *const *default_sources;  // input_count default sources; a null entry has no default
    int32_t input_count;                 // at most 24 are used
    int32_t cardinal_count;              // d-pad rows that healing checks
    int32_t default_deadzone;            // percent: new pads, and the answer for unknown pads
    int32_t name_width;                  // key column of the written file; 0 or less: the longest key, at least 11
    const char *seed;                    // header of a new file
    const char *const *legacy_probe;     // null-terminated line prefixes of the current layout, or null
    int32_t first_cardinal;              // row of the first d-pad row (negative counts as 0)
};

// One remembered pad.
struct PadBindProfile {
    char guid[kPadBindGuidSize];
    char name[kPadBindNameSize];         // may be empty
    int32_t name_custom;                 // chosen by the user: a device name does not replace it
    int32_t deadzone;                    // percent, 0..100
    char sources[kPadBindMaxInputs][kPadBindSourceSize];
    int32_t in_use;
};

// One console's store; a null desc marks a free slot.
struct PadBindStore {
    const PadBindDesc *desc;
    char mapping[kPadBindMaxInputs][kPadBindSourceSize];  // the default mapping, [mapping] of the file
    PadBindProfile profiles[kPadBindMaxProfiles];
    int32_t loaded;
    char path[kPadBindPathSize];
};

// Generic operations. Each takes the console's desc and the file (null: "input.ini" in the working
// directory; a path of 1024 characters or more is refused with a message). GUIDs are compared exactly.
// With no store (null desc, all four slots taken by other consoles, path refused) each does nothing and
// returns 0 (the dead-zone query: the desc's default). Text outputs are cut to capacity - 1 and terminated.
// A file that exists but cannot be read is never replaced: the store keeps its change in memory and says
// so; only a missing file is created. An operation that would store a GUID the file cannot give back
// unchanged (over 39 characters; a blank, control character, capital letter, "=", "[" or "]"; a leading
// ";" or "#") is refused with a message and changes nothing. Names are stored without control characters
// and without blanks at either end.

// Reads the file again.
void tvu_pad_binds_init(const PadBindDesc *desc, const char *path);
// Finds or creates the pad (non-empty GUID): a device name replaces a name that is not custom, and fills a
// custom one only while it is empty; a null or empty name and "Gamepad" are never stored; control
// characters become blanks. deadzone >= 0 replaces the stored one (capped at 100), -1 keeps it. Writes.
void tvu_pad_binds_remember(const PadBindDesc *desc, const char *path, const char *guid, const char *device_name,
                            int32_t deadzone);
// Finds or creates the pad (non-empty GUID): a non-empty name replaces the stored one, the custom flag is
// set to custom != 0, the dead zone set (negative: the desc's default; clamped to 0..100). Writes.
void tvu_pad_binds_save_profile(const PadBindDesc *desc, const char *path, const char *guid, const char *name,
                                int32_t custom, int32_t deadzone);
// Both non-empty: finds or creates the pad, sets the name and marks it custom. Writes.
void tvu_pad_binds_rename(const PadBindDesc *desc, const char *path, const char *guid, const char *name);
// Forgets the first pad with that GUID and writes; an unknown GUID changes nothing.
void tvu_pad_binds_delete(const PadBindDesc *desc, const char *path, const char *guid);
// The source of a row: the pad's own when the GUID names a remembered pad ("(unbound)" when that row is
// unbound), else the default mapping's, else the console default, else "(unbound)" (also for a bad row or
// no store).
void tvu_pad_binds_label(const PadBindDesc *desc, const char *path, const char *guid, int32_t row, char *out,
                         int32_t capacity);
// Binds a row of a pad (non-empty GUID; found or created): kind 1 an SDL gamepad button by code (its SDL
// name; unnamed: unbound), kind 2 an SDL gamepad axis with "+" or "-" by direction, any other kind unbinds.
// Writes.
void tvu_pad_binds_set(const PadBindDesc *desc, const char *path, const char *guid, int32_t row, int32_t kind,
                       int32_t code, int32_t direction);
// Finds or creates the pad (non-empty GUID) and gives every row the console default. Writes.
void tvu_pad_binds_reset(const PadBindDesc *desc, const char *path, const char *guid);
int32_t tvu_pad_binds_known_count(const PadBindDesc *desc, const char *path);
// The index-th remembered pad in slot order: its GUID, and its name or, when it has none (or "Gamepad"),
// "Controller …" with the GUID's last 8 characters ("Controller" for a shorter GUID). 1 found, 0 not.
int32_t tvu_pad_binds_known_at(const PadBindDesc *desc, const char *path, int32_t index, char *guid_out,
                               int32_t guid_capacity, char *name_out, int32_t name_capacity);
// The stored name; empty for an unknown or unnamed pad.
void tvu_pad_binds_name(const PadBindDesc *desc, const char *path, const char *guid, char *out, int32_t capacity);
int32_t tvu_pad_binds_name_is_custom(const PadBindDesc *desc, const char *path, const char *guid);
// The pad's dead zone (0..100); the desc's default for a null, empty or unknown GUID.
int32_t tvu_pad_binds_deadzone(const PadBindDesc *desc, const char *path, const char *guid);

// file_name in the directory of reference (up to its last "/"); file_name alone when reference is
// null or has no separator; empty for a null or empty file name. Nothing for a null output or capacity < 1.
void tvu_pad_binds_sibling_path(const char *reference, const char *file_name, char *out, int32_t capacity);
