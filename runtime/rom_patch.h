// ROM patches: applies an IPS or BPS patch to a cartridge image in memory before it is loaded, with a size
// limit on the result. Patch files are outside input: every read stays inside the patch and the source,
// every write inside the result buffer. Nothing in this game applies a patch; the host's own BPS helper
// runs its actions through rom_patch_bps_run_actions. Threading: pure functions; any thread (the CRC-32
// table's first-use rule aside).
#pragma once

#include <cstddef>
#include <cstdint>

enum RomPatchStatus : int {
    kRomPatchOk = 0,
    kRomPatchInvalid = 1,      // "patch is not a valid IPS or BPS file"
    kRomPatchWrongSource = 2,  // "patch was made for a different source ROM"
    kRomPatchBadResult = 3,    // "patched result failed its own checksum"
    kRomPatchTooLarge = 4,     // "patched result exceeds the size limit"
    kRomPatchNoMemory = 5,     // "out of memory"
};

enum RomPatchKind : int {
    kRomPatchKindNone = 0,
    kRomPatchKindIps = 1,
    kRomPatchKindBps = 2,
};

enum : size_t { kRomPatchMinCapacity = 32768 };

// IPS: at least 8 bytes starting "PATCH"; BPS: at least 16 bytes starting "BPS1"; else (or null) 0.
int snes_rom_patch_detect(const uint8_t *patch, size_t length);

// Applies patch to source. On success (0) *out_result is a new buffer the caller frees with free(): zero
// filled, its capacity the smallest power of two of at least 32,768 bytes that holds the result, but never
// more than size_limit; *out_length, the result's length, may be smaller than the buffer. On any failure
// *out_result is null and *out_length 0 (when those pointers are given). Null pointers or a size_limit of
// 0 give 1. IPS results never grow past size_limit (4); a BPS patch must match the source's size and
// CRC-32 (2), declare a target within size_limit (4), and produce a target with its own CRC-32 (3).
int snes_rom_patch_apply(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                         size_t size_limit, uint8_t **out_result, size_t *out_length);

// The text of a status; "unknown patch error" for any code outside 0-5.
const char *snes_rom_patch_status_text(int status);

// Reads the BPS variable-length number at data[*pos] (stopping before end) into *value and moves *pos past
// it; false when it runs past end or is longer than nine bytes (no value needs more).
bool rom_patch_bps_number(const uint8_t *data, size_t end, size_t *pos, uint64_t *value);

// The action list of a BPS patch (the bytes between its metadata and its 12-byte footer) run onto target,
// which holds target_size bytes: source reads, target reads, source copies and target copies with their
// relative offsets. Stops at the first action that would write past target_size, read past source or
// the action list, or move an offset below 0 or (for a target copy) to or past the write position, and
// returns false; true when every action ran. *written receives the bytes written either way.
bool rom_patch_bps_run_actions(const uint8_t *source, size_t source_length, const uint8_t *actions,
                               size_t actions_length, uint8_t *target, size_t target_size, size_t *written);
