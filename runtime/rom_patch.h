// ROM patches: applies an IPS or BPS patch to a cartridge image in memory before it is loaded, with a size
// limit on the result; and the launcher's own entry points for IPS, IPS32 and BPS patches, which read the
// same formats by slightly different rules (below). Patch files are outside input: every read stays inside
// the patch and the source, every write inside the result buffer. Nothing in this game applies a patch; the
// host's own BPS helper goes through bps_apply. Threading: pure functions; any thread (the CRC-32 table's
// first-use rule aside).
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

enum : size_t {
    kRomPatchMinCapacity = 32768,
    // The largest image the launcher's appliers produce: well above any cartridge, far below what a made-up
    // offset or size field could ask the allocator for. Checked before anything is allocated.
    kRomPatchOutputCap = size_t{64} << 20,
};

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

// One record of an IPS patch (3-byte offsets) or an IPS32 patch (4-byte offsets).
struct IpsRecord {
    uint32_t offset;      // where the bytes go in the image
    uint32_t length;      // bytes written there: the data's size, or the run's count (which may be 0)
    bool is_run;          // a run writes `fill` length times; otherwise `data` holds length bytes
    uint8_t fill;
    const uint8_t *data;  // inside the patch; null for a run
};

// Reads the record at patch[*pos] (offset_bytes 3 or 4, big-endian offset and sizes) and moves *pos past
// it; false, with *pos unchanged, when the patch ends inside the record. End markers are the caller's
// business: the reader takes any bytes for an offset.
bool rom_patch_ips_read_record(const uint8_t *patch, size_t patch_length, size_t *pos, int offset_bytes,
                               IpsRecord *record);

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

// ---- the launcher's appliers ----------------------------------------------------------------------------
// All return 1 on success, with *out a new buffer (free it with free()) holding *out_size bytes, and 0 on
// any failure, with *out and *out_size untouched and nothing left allocated. A source may be null only
// when its size is 0. No result exceeds kRomPatchOutputCap. They print nothing.

enum IpsFormat : int {
    kIpsFormatNone = 0,
    kIpsFormatIps = 1,    // "PATCH": 3-byte offsets, end marker "EOF"
    kIpsFormatIps32 = 2,  // "IPS32": 4-byte offsets, end marker "EEOF"
    kIpsFormatBps = 3,    // "BPS1"
};

// The format of a patch by its magic: IPS and IPS32 need more than 4 bytes, BPS 4 or more; else 0.
int ips_detect_format(const uint8_t *patch, size_t size);

// IPS or IPS32 onto a copy of source. Records run from byte 5 until the end marker, or until fewer bytes
// remain after a record than an offset takes (a missing marker is accepted); bytes after the marker are
// ignored. A record past the image's end extends it with zeros, a run of length 0 included. Refused: a
// patch shorter than its magic and marker, a record cut short, an image that would pass the cap.
int ips_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size, uint8_t **out,
              size_t *out_size);

// BPS: a patch of more than 18 bytes whose own CRC-32 and source CRC-32 and size match, whose actions
// fill the declared target exactly and end at the footer, and whose target matches its CRC-32. The target
// buffer has exactly the target's size; a declared size over the cap is refused before it is allocated.
int bps_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size, uint8_t **out,
              size_t *out_size);

// By the magic: "BPS1" goes to bps_apply, everything else to ips_apply (which refuses what it does not know).
int rom_patch_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size, uint8_t **out,
                    size_t *out_size);
