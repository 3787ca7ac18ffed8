// ROM resolution and identity check: loading a cartridge image (copier header dropped), comparing its
// CRC-32 or SHA-256 with the expected identity ("Wrong ROM" box and warning), the rom.cfg cache of the last
// ROM, the "Select SNES ROM" open-file dialog and the three resolvers that combine them.
// Success lines go to stdout, warnings and failures to stderr, all tagged "[Launcher] ".
// Threading: main thread only (modal dialogs, rom.cfg).
#pragma once

#include <cstddef>
#include <cstdint>

struct RomImage {
    void *allocation;      // the whole file; the caller releases it with free
    const uint8_t *data;   // the image proper: the allocation, or 512 bytes into it
    uint32_t size;         // bytes of the image proper
};

// Reads the file whole and drops a copier header (file size % 1024 == 512). Returns 1, or 0 with the
// record cleared: "[Launcher] Cannot open '%s'" for an unopenable file, a refusal line for a file larger
// than any cartridge, silently for an empty or unreadable file.
int rom_image_load(const char *path, RomImage *image);
int corvane_rom_is_readable(const char *path);
// Why the file does not open for reading as a regular file (an errno value: ENOENT, EACCES, EISDIR...);
// 0 when it opens. Null or empty: ENOENT.
int corvane_rom_open_error(const char *path);
// 1 when expected is 0 (no check) or the image's CRC-32 equals it; a mismatch prints and shows the
// "Wrong ROM" warning box and gives 0; a load failure gives 0.
int corvane_rom_verify_crc32(const char *path, uint32_t expected);
// The same with a 32-byte SHA-256; a null digest means no check.
int corvane_rom_verify_sha256(const char *path, const uint8_t *expected);
// 1 when expected is null (no check) or the SHA-256 of the image in these file bytes (a copier header
// dropped as rom_image_load does) equals it; else 0. Prints nothing and shows no box.
int corvane_rom_bytes_match_sha256(const uint8_t *bytes, size_t length, const uint8_t *expected);
// The SHA-256 of the image in these file bytes (a copier header dropped as above) into digest; returns
// the image's length in bytes (0 for no bytes, digest then untouched).
size_t corvane_rom_bytes_sha256(const uint8_t *bytes, size_t length, uint8_t digest[32]);
// Index of the first listed digest equal to the image's SHA-256, else -1 (with a line naming the digest
// when the image loaded).
int corvane_rom_match_sha256(const char *path, const uint8_t (*digests)[32], int count);

// rom.cfg with the program's files (corvane_files_path: beside the executable unless start-up chose another
// folder), or in the working directory when that path cannot be built. Writing
// replaces the file whole (platform_replace_file): 0 when it fails, and the old rom.cfg stays as it was.
int corvane_rom_cache_read(char *buf, size_t size);
int corvane_rom_cache_write(const char *path);

// The "Select SNES ROM" dialog; 1 with the chosen full path in buf, 0 when cancelled or failed, -1 when no
// dialog service exists (buf empty).
int corvane_pick_rom_file(char *buf, size_t size);

// Resolvers: a ROM named on the command line (first argument from index 1 that is non-empty and does not
// begin with "-") that is not the game's image is run in the interpreter unless the player stops at the
// "Wrong ROM" box (the SHA-256 and CRC-32 resolvers ask; without a box it runs); one that cannot be opened
// ends the resolution at once; rom.cfg and picked files must pass. Each returns 1 with the path in out or
// 0 with out empty after the dialog was cancelled, the player stopped, a stop signal took a box down or
// the command-line ROM could not be opened. rom.cfg is rewritten with the path, except that an image which is not the game's never
// replaces an entry that names the game's.
int corvane_launcher_resolve_rom_sha256(int argc, char **argv, char *out, size_t size, const uint8_t *expected);
int corvane_launcher_resolve_rom(int argc, char **argv, char *out, size_t size, uint32_t expected_crc32);
int corvane_launcher_resolve_rom_sha256_multi(int argc, char **argv, char *out, size_t size,
                                              const uint8_t (*digests)[32], int count);
// 1 when the last resolver call returned 0 because the player chose to stop at the "Wrong ROM" box, or a
// stop signal took a box down (platform_message_box_stop_signal then says which).
int corvane_rom_resolution_stopped();
// The errno of the command-line ROM when the last resolver call returned 0 because that file could not be
// opened (after "[Launcher] Cannot open the game file '%s': <reason>"), else 0. Such a file is neither
// compared, run nor written to rom.cfg.
int corvane_rom_resolution_open_error();
// 1 when the last resolver call returned 0 because a ROM had to be picked and no file dialog service
// exists (after "[Launcher] No file dialog service is available to choose a ROM ..." instead of
// "[Launcher] No ROM selected - exiting.").
int corvane_rom_resolution_no_dialog();
