// Content variants: alternative game modules of a title (a program module with its own game info) that the
// player picks in the overlays' variant selector, each with up to three save profiles kept apart on disk.
// Variants are built into the title or declared by a mod package; this build has no mod support, so a
// declared variant is listed but can never be played. Here: the registry, the game-info bindings, the
// switch to a variant (module, frame driver, game, save root) and the remembered last selection. Nothing
// in this game registers a variant, so the registry stays empty.
// Threading: emulation thread only, between frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/generic_frame_driver.h"

struct ProgramModule;
struct RtlGameInfo;

enum : uint32_t {
    kVariantMax = 32,
    kVariantTextSize = 64,         // every text field: at most 63 characters and the terminator
    kVariantIdMaxLength = kVariantTextSize - 1,
    kVariantDeclarationDataSize = 1288,
    kVariantStatusSize = 160,
    kVariantBindingMax = 16,
    kVariantProfileMax = 3,
    kVariantPathMax = 1023,        // the longest path mkdir_p takes
    kVariantSelectionLineMax = 127,
};

// What a mod package declares: the first part of a variant record.
struct SnesVariantDeclaration {
    char id[kVariantTextSize];            // 1-63 letters, digits, '-' and '_'; unique in the registry
    char display_name[kVariantTextSize];  // the id when empty
    char module_id[kVariantTextSize];     // "main" when not given (built-in variants)
    char save_id[kVariantTextSize];       // the id when empty; names the save directory, same rule as the id
    char group[kVariantTextSize];         // "default" when empty; the selector lists the active one's group
    int32_t order;                        // position within the group, ascending
    int32_t values[3];                    // stored unchanged; their meaning is the title's
    uint8_t declaration_data[kVariantDeclarationDataSize];  // not interpreted by this build
    FrameDriverBootPolicy boot_policy;    // poke count clamped to 8 at registration
};

static_assert(offsetof(SnesVariantDeclaration, display_name) == 64);
static_assert(offsetof(SnesVariantDeclaration, group) == 256);
static_assert(offsetof(SnesVariantDeclaration, order) == 320);
static_assert(offsetof(SnesVariantDeclaration, declaration_data) == 336);
static_assert(offsetof(SnesVariantDeclaration, boot_policy) == 336 + kVariantDeclarationDataSize);

struct SnesVariant : SnesVariantDeclaration {
    uint32_t builtin;                 // 1 built into the title, 0 declared by a package
    uint32_t available;               // 1 when it can be played
    char status[kVariantStatusSize];  // shown by the selector; empty for built-in variants
    const ProgramModule *module;      // found for module_id at the last refresh or switch; null when none
};

// Null (silently) for a null id; null with a "[variant]" line for an id that breaks the id rule, one
// already registered, a module id longer than 63 characters, or a full registry. The first built-in
// variant registered while none is active becomes the active one. Texts left null or empty take their
// defaults; display name and group are cut to 63 characters.
SnesVariant *snes_variant_register_builtin(const char *id, const char *display_name, const char *module_id,
                                           const char *group, int32_t order, int32_t value0, int32_t value1,
                                           int32_t value2);
// Copies a package's declaration. Null for a null declaration; null with a "[variant]" line for an id or
// save id that breaks the id rule (or is not terminated within its field), a module id not
// terminated, the id of a built-in variant, or a full registry. Declaring an id again replaces the
// earlier declaration in place. The new record is unavailable with the status "not yet checked".
SnesVariant *snes_variant_register_declared(const SnesVariantDeclaration *declaration);
// Removes every declared variant; the built-in ones move together to the front in their order. When the
// active variant was declared, the first remaining variant (if any) becomes active.
void snes_variant_clear_declared();

uint32_t snes_variant_count();
SnesVariant *snes_variant_at(uint32_t index);  // null when index >= count
SnesVariant *snes_variant_find(const char *id); // null for a null id or no match
SnesVariant *snes_variant_active();             // null when none
int snes_variant_active_profile();              // 1 to 3

// Binds a title's game info to a module id (kept in order; the first binding of a module id with a
// record wins). Refused with a "[variant]" line when the 16 bindings are in use or the module id is longer
// than 63 characters; a null or empty module id is ignored.
void snes_variant_bind_game_info(const char *module_id, const RtlGameInfo *info);
// The first binding of the variant's module id with a record, else the generic frame driver's table
// titled with the variant's id; null for a null variant.
const RtlGameInfo *snes_variant_game_info_for(const SnesVariant *variant);
// Looks up every variant's module: built-in variants become available, declared ones unavailable with
// the status "this build has no mod support".
void snes_variant_refresh();

// The save directory of a variant's profile: base (null or empty: "saves") itself for no variant or a
// built-in variant's profile 1 or less, else "<base>/variants/<save id>/p<profile clamped to 1-3>".
// Formatted into buffer like snprintf (buffer may be null with size 0); returns the full length, so a
// result of size or more means the buffer was too small.
int snes_variant_save_root(const SnesVariant *variant, int profile, const char *base, char *buffer, size_t size);
// The remembered selection in "<base>/variants/last-selection.txt" ("<id>\n<profile>\n"). Loading: false
// for a missing file, an empty first line or one longer than 127 characters, and an id that does not fit
// the buffer (which is then left empty: a cut id could name another variant); otherwise the id is copied,
// *profile (when given) is the second line's number when 1 to 3, else 1, and the answer is whether an id
// buffer was given and the id names a registered variant.
bool snes_variant_load_last_selection(const char *base, char *id_buffer, size_t size, int *profile);
// Creates "<base>/variants" and replaces the file whole; false when it cannot be written.
bool snes_variant_store_last_selection(const char *base, const SnesVariant *variant, int profile);

// Switches to a variant. Checks first (each failure writes its text to error and changes nothing else):
// "invalid variant request" (null id or out pointer), "unknown variant", "this build has no mod support"
// (a declared variant: its status becomes that and it turns unavailable), "no launched ROM", and
// "variant save directory too long" (over the save root's 95 characters). Then selects the variant's
// module, clears the frame driver's boot policy and resets it, registers the variant's game info (calling
// its reset hook), makes the profile's directory the save root (created with its parents), makes the
// variant active, stores the selection under the base root fixed by the first switch and prints the
// "[variant] active" line. The ROM passes through unchanged to *out_data/*out_size; *out_flag is 0.
bool snes_variant_prepare(const char *id, int profile, const uint8_t *rom, size_t rom_size,
                          const uint8_t **out_data, size_t *out_size, int *out_flag, char *error,
                          size_t error_size);

// Creates the directory and its parents (a '/' or '\' after the first character ends a parent). Failures
// of single steps (mostly "already exists") are passed over; returns the last step's result, 0 when it
// created the directory, -1 otherwise. A path longer than 1,023 characters creates nothing and returns -1
// (errno ENAMETOOLONG).
int mkdir_p(const char *path);

// Test seam: forgets every variant, binding, the active variant and the base root fixed by a switch.
void snes_variant_reset();
