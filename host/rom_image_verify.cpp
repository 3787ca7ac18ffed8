// ROM loading, identity checks, rom.cfg and the resolvers. Main thread only.
#include "host/rom_image_verify.h"

#include "console/cart.h"
#include "host/host_paths.h"
#include "host/util.h"
#include "platform/platform_dialogs.h"
#include "platform/platform_files.h"
#include "runtime/crc32.h"
#include "runtime/sha256.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Bytes of a copier header in front of an image of this file length: 512 when length % 1024 is 512.
static size_t copier_header_bytes(size_t length)
{
    return length % 1024 == kCartCopierHeaderSize ? size_t{kCartCopierHeaderSize} : size_t{0};
}

int rom_image_load(const char *path, RomImage *image)
{
    memset(image, 0, sizeof *image);
    if (!corvane_rom_is_readable(path)) {
        fprintf(stderr, "[Launcher] Cannot open '%s'\n", path ? path : "");
        return 0;
    }
    // Nothing bigger than the largest cartridge plus a copier header is worth reading: a mistaken pick
    // (a disc image, a video) must not be pulled into memory whole.
    size_t length = 0;
    bool too_large = false;
    char *bytes = ReadWholeFileAtMost(path, kCartMaxFileSize, &length, &too_large);
    if (too_large) {
        fprintf(stderr, "[Launcher] '%s' is too large for a cartridge image (more than %u bytes)\n", path,
                static_cast<unsigned>(kCartMaxFileSize));
        return 0;
    }
    if (!bytes || length < 1) {
        free(bytes);
        return 0;
    }
    size_t skip = copier_header_bytes(length);
    image->allocation = bytes;
    image->data = reinterpret_cast<const uint8_t *>(bytes) + skip;
    image->size = static_cast<uint32_t>(length - skip);
    return 1;
}

int corvane_rom_is_readable(const char *path)
{
    if (!path || !path[0])
        return 0;
    FILE *f = platform_fopen_regular(path);
    if (!f)
        return 0;
    fclose(f);
    return 1;
}

static void hex_digest(const uint8_t digest[32], char out[65])
{
    for (int i = 0; i < 32; i++)
        snprintf(out + 2 * i, 3, "%02x", digest[i]);
}

static void report_wrong_rom(const char *text)
{
    fprintf(stderr, "[Launcher] %s\n", text);
    fflush(stderr);
    platform_message_box(kPlatformMessageBoxWarning, "Wrong ROM", text);
}

int corvane_rom_verify_crc32(const char *path, uint32_t expected)
{
    if (expected == 0)
        return 1;
    RomImage image;
    if (!rom_image_load(path, &image))
        return 0;
    uint32_t got = crc32_compute(image.data, image.size);
    free(image.allocation);
    if (got == expected)
        return 1;
    char text[256];
    snprintf(text, sizeof text,
             "ROM CRC32 mismatch.\n\nExpected: %08X\nGot:      %08X\n\nPlease select the correct ROM file.",
             expected, got);
    report_wrong_rom(text);
    return 0;
}

static bool image_sha256(const char *path, uint8_t digest[32])
{
    RomImage image;
    if (!rom_image_load(path, &image))
        return false;
    sha256_compute(image.data, image.size, digest);
    free(image.allocation);
    return true;
}

int corvane_rom_verify_sha256(const char *path, const uint8_t *expected)
{
    if (!expected)
        return 1;
    uint8_t got[32];
    if (!image_sha256(path, got))
        return 0;
    if (memcmp(got, expected, 32) == 0)
        return 1;
    char want_hex[65], got_hex[65];
    hex_digest(expected, want_hex);
    hex_digest(got, got_hex);
    char text[512];
    snprintf(text, sizeof text,
             "ROM SHA-256 mismatch.\n\nExpected:\n%s\n\nGot:\n%s\n\nPlease select the correct ROM file.", want_hex,
             got_hex);
    report_wrong_rom(text);
    return 0;
}

size_t corvane_rom_bytes_sha256(const uint8_t *bytes, size_t length, uint8_t digest[32])
{
    if (!bytes || length == 0)
        return 0;
    size_t skip = copier_header_bytes(length);
    sha256_compute(bytes + skip, length - skip, digest);
    return length - skip;
}

int corvane_rom_bytes_match_sha256(const uint8_t *bytes, size_t length, const uint8_t *expected)
{
    if (!expected)
        return 1;
    uint8_t got[32];
    if (corvane_rom_bytes_sha256(bytes, length, got) == 0)
        return 0;
    return memcmp(got, expected, 32) == 0 ? 1 : 0;
}

int corvane_rom_match_sha256(const char *path, const uint8_t (*digests)[32], int count)
{
    uint8_t got[32];
    if (!image_sha256(path, got))
        return -1;
    for (int i = 0; digests && i < count; i++)
        if (memcmp(got, digests[i], 32) == 0)
            return i;
    char got_hex[65];
    hex_digest(got, got_hex);
    fprintf(stderr, "[Launcher] ROM SHA-256 %s matches no known hash.\n", got_hex);
    return -1;
}

static const char *rom_cache_path(char (&buf)[512])
{
    return corvane_exe_dir_path("rom.cfg", buf, sizeof buf) ? buf : "rom.cfg";
}

int corvane_rom_cache_read(char *buf, size_t size)
{
    if (!buf || size == 0)
        return 0;
    buf[0] = '\0';
    char where[512];
    const char *file = rom_cache_path(where);
    FILE *f = platform_fopen_regular(file);
    if (!f)
        return 0;
    char line[1024];
    bool got = fgets(line, sizeof line, f) != nullptr;
    // A first line that filled the buffer and goes on is longer than any path we take: cut short, it would
    // name another file.
    const int next = got && !strchr(line, '\n') ? fgetc(f) : '\n';
    const bool whole = next == '\n' || next == '\r' || next == EOF;
    fclose(f);
    if (!got)
        return 0;
    size_t length = strlen(line);
    while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == '\n'))
        line[--length] = '\0';
    if (!whole || length >= size) {
        fprintf(stderr, "[Launcher] %s names a path longer than %zu characters; it is not used\n", file, size - 1);
        return 0;
    }
    if (length == 0)
        return 0;
    memcpy(buf, line, length + 1);
    return 1;
}

int corvane_rom_cache_write(const char *path)
{
    if (!path || !path[0])
        return 0;
    char where[512];
    std::string line = std::string(path) + "\n";
    return platform_replace_file(rom_cache_path(where), line.data(), line.size()) ? 1 : 0;
}

int corvane_pick_rom_file(char *buf, size_t size)
{
    static const PlatformFileFilter kFilters[2] = {
        {"SNES ROMs (*.sfc;*.smc)", "*.sfc;*.smc"},
        {"All Files (*.*)", "*.*"},
    };
    if (!buf || size == 0)
        return 0;
    buf[0] = '\0';
    // No dialog service reads as a cancel: the resolver then goes on without a picked file.
    return platform_open_file_dialog("Select SNES ROM", kFilters, 2, buf, size) == kPlatformDialogChosen ? 1 : 0;
}

static const char *command_line_rom(int argc, char **argv)
{
    for (int i = 1; argv && i < argc; i++)
        if (argv[i] && argv[i][0] && argv[i][0] != '-')
            return argv[i];
    return nullptr;
}

static void copy_cut(char *out, size_t size, const char *text)
{
    snprintf(out, size, "%s", text);
}

// How one resolver judges a file: the check on rom.cfg entries and picked files ("accept"), and the
// warning-only check on a command-line ROM ("warn").
struct RomCheck {
    bool (*accept)(const RomCheck *check, const char *path);
    void (*warn)(const RomCheck *check, const char *path);
    const uint8_t *sha256;
    uint32_t crc32;
    const uint8_t (*digests)[32];
    int count;
};

static int finish_resolution(char *out)
{
    corvane_rom_cache_write(out);
    fprintf(stdout, "[Launcher] ROM: %s\n", out);
    fflush(stdout);
    return 1;
}

static int resolve(int argc, char **argv, char *out, size_t size, const RomCheck *check)
{
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    if (const char *rom = command_line_rom(argc, argv)) {
        if (!corvane_abspath(rom, out, size))
            copy_cut(out, size, rom);
        check->warn(check, out);
        return finish_resolution(out);
    }
    if (corvane_rom_cache_read(out, size) && check->accept(check, out))
        return finish_resolution(out);
    out[0] = '\0';
    while (corvane_pick_rom_file(out, size)) {
        if (check->accept(check, out))
            return finish_resolution(out);
        out[0] = '\0';
    }
    fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
    out[0] = '\0';
    return 0;
}

static bool accept_sha256(const RomCheck *check, const char *path)
{
    return corvane_rom_verify_sha256(path, check->sha256) != 0;
}

static void warn_sha256(const RomCheck *check, const char *path)
{
    if (!corvane_rom_verify_sha256(path, check->sha256))
        fprintf(stderr, "[Launcher] Warning: SHA-256 mismatch for '%s' - continuing anyway\n", path);
}

static bool accept_crc32(const RomCheck *check, const char *path)
{
    return corvane_rom_verify_crc32(path, check->crc32) != 0;
}

static void warn_crc32(const RomCheck *check, const char *path)
{
    if (!corvane_rom_verify_crc32(path, check->crc32))
        fprintf(stderr, "[Launcher] Warning: CRC mismatch for '%s' - continuing anyway\n", path);
}

static void warn_unrecognized(const RomCheck *check, const char *path)
{
    if (check->count > 0 && corvane_rom_match_sha256(path, check->digests, check->count) < 0)
        fprintf(stderr,
                "[Launcher] Warning: '%s' is not a recognized ROM for this build - loading anyway; the game may "
                "misbehave.\n",
                path);
}

// The multi-digest resolver takes any readable file and only warns about an unknown digest.
static bool accept_readable(const RomCheck *check, const char *path)
{
    if (!corvane_rom_is_readable(path)) {
        fprintf(stderr, "[Launcher] '%s' is not readable - pick again.\n", path);
        return false;
    }
    warn_unrecognized(check, path);
    return true;
}

int corvane_launcher_resolve_rom_sha256(int argc, char **argv, char *out, size_t size, const uint8_t *expected)
{
    RomCheck check = {accept_sha256, warn_sha256, expected, 0, nullptr, 0};
    return resolve(argc, argv, out, size, &check);
}

int corvane_launcher_resolve_rom(int argc, char **argv, char *out, size_t size, uint32_t expected_crc32)
{
    RomCheck check = {accept_crc32, warn_crc32, nullptr, expected_crc32, nullptr, 0};
    return resolve(argc, argv, out, size, &check);
}

int corvane_launcher_resolve_rom_sha256_multi(int argc, char **argv, char *out, size_t size,
                                              const uint8_t (*digests)[32], int count)
{
    RomCheck check = {accept_readable, warn_unrecognized, nullptr, 0, digests, count};
    return resolve(argc, argv, out, size, &check);
}
