// ROM loading, identity checks, rom.cfg and the resolvers. Main thread only.
#include "host/rom_image_verify.h"

#include "console/cart.h"
#include "host/host_paths.h"
#include "host/util.h"
#include "platform/platform_dialogs.h"
#include "platform/platform_files.h"
#include "runtime/crc32.h"
#include "runtime/sha256.h"

#include <cerrno>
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
    return corvane_rom_open_error(path) == 0 ? 1 : 0;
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

// How an image compares with the expected identity.
enum RomComparison { kRomMatches, kRomDiffers, kRomUnreadable };

// The CRC-32 comparison; a difference is described in details (the two values).
static RomComparison compare_crc32(const char *path, uint32_t expected, char *details, size_t size)
{
    if (expected == 0)
        return kRomMatches;
    RomImage image;
    if (!rom_image_load(path, &image))
        return kRomUnreadable;
    uint32_t got = crc32_compute(image.data, image.size);
    free(image.allocation);
    if (got == expected)
        return kRomMatches;
    snprintf(details, size, "ROM CRC32 mismatch.\n\nExpected: %08X\nGot:      %08X", expected, got);
    return kRomDiffers;
}

static const char *const kPickAgain = "\n\nPlease select the correct ROM file.";

int corvane_rom_verify_crc32(const char *path, uint32_t expected)
{
    char details[256];
    RomComparison result = compare_crc32(path, expected, details, sizeof details);
    if (result != kRomDiffers)
        return result == kRomMatches ? 1 : 0;
    char text[sizeof details + 64];
    snprintf(text, sizeof text, "%s%s", details, kPickAgain);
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

// The SHA-256 comparison; a difference is described in details (both digests).
static RomComparison compare_sha256(const char *path, const uint8_t *expected, char *details, size_t size)
{
    if (!expected)
        return kRomMatches;
    uint8_t got[32];
    if (!image_sha256(path, got))
        return kRomUnreadable;
    if (memcmp(got, expected, 32) == 0)
        return kRomMatches;
    char want_hex[65], got_hex[65];
    hex_digest(expected, want_hex);
    hex_digest(got, got_hex);
    snprintf(details, size, "ROM SHA-256 mismatch.\n\nExpected:\n%s\n\nGot:\n%s", want_hex, got_hex);
    return kRomDiffers;
}

int corvane_rom_verify_sha256(const char *path, const uint8_t *expected)
{
    char details[512];
    RomComparison result = compare_sha256(path, expected, details, sizeof details);
    if (result != kRomDiffers)
        return result == kRomMatches ? 1 : 0;
    char text[sizeof details + 64];
    snprintf(text, sizeof text, "%s%s", details, kPickAgain);
    report_wrong_rom(text);
    return 0;
}

// A ROM named on the command line that is not the game's image: the terminal gets the digests, the player
// a box that says what happens next (the image runs without the translated routines, in the interpreter
// alone) and offers to stop instead. True: run it (also when no box can be shown, as before there was one).
// The box does not wrap its text: the lines are broken here.
static bool run_foreign_image(const char *path, const char *details)
{
    fprintf(stderr, "[Launcher] %s\n", details);
    fflush(stderr);
    char text[1536];
    snprintf(text, sizeof text,
             "%s\nis not the image of the game this build was made for.\n\n"
             "It can still run without the game's translated routines,\n"
             "in the interpreter alone: it may run slower, and its battery\n"
             "save and save states are kept apart from the game's.\n\n"
             "Run it in the interpreter, or stop?",
             path);
    static const char *const kButtons[2] = {"Run in the interpreter", "Stop"};
    int answer = platform_message_box_choice(kPlatformMessageBoxWarning, "Wrong ROM", text, kButtons, 2, 0, 1);
    return answer != 1 && answer != kPlatformMessageBoxStopped;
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

// Index of the listed digest the image has, -1 for none, -2 when it cannot be read; prints nothing more
// than the loader does.
static int listed_digest(const char *path, const uint8_t (*digests)[32], int count, uint8_t got[32])
{
    if (!image_sha256(path, got))
        return -2;
    for (int i = 0; digests && i < count; i++)
        if (memcmp(got, digests[i], 32) == 0)
            return i;
    return -1;
}

int corvane_rom_match_sha256(const char *path, const uint8_t (*digests)[32], int count)
{
    uint8_t got[32];
    int index = listed_digest(path, digests, count, got);
    if (index != -1)
        return index < 0 ? -1 : index;
    char got_hex[65];
    hex_digest(got, got_hex);
    fprintf(stderr, "[Launcher] ROM SHA-256 %s matches no known hash.\n", got_hex);
    return -1;
}

static const char *rom_cache_path(char (&buf)[512])
{
    return corvane_files_path("rom.cfg", buf, sizeof buf) ? buf : "rom.cfg";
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
    int answer = platform_open_file_dialog("Select SNES ROM", kFilters, 2, buf, size);
    return answer == kPlatformDialogChosen ? 1 : answer == kPlatformDialogNoService ? -1 : 0;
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

// How one resolver judges a file: the check on rom.cfg entries and picked files ("accept"), the check
// on a command-line ROM ("warn": false when the player chose to stop), and the quiet question whether an
// image is the game's ("is_game": true without an expected identity, false when it cannot be read).
struct RomCheck {
    bool (*accept)(const RomCheck *check, const char *path);
    bool (*warn)(const RomCheck *check, const char *path);
    bool (*is_game)(const RomCheck *check, const char *path);
    const uint8_t *sha256;
    uint32_t crc32;
    const uint8_t (*digests)[32];
    int count;
};

static bool s_stopped;
static int s_open_error;
static bool s_no_dialog;

// rom.cfg remembers the game: an image that is not the game's never replaces an entry that names it (the
// next plain start would otherwise refuse the remembered file).
static void remember_rom(const char *path, const RomCheck *check)
{
    if (!check->is_game(check, path)) {
        char cached[1024];
        if (corvane_rom_cache_read(cached, sizeof cached) && check->is_game(check, cached)) {
            fprintf(stderr, "[Launcher] rom.cfg keeps the game's image %s; %s is not remembered.\n", cached, path);
            return;
        }
    }
    corvane_rom_cache_write(path);
}

static int finish_resolution(char *out, const RomCheck *check)
{
    remember_rom(out, check);
    fprintf(stdout, "[Launcher] ROM: %s\n", out);
    fflush(stdout);
    return 1;
}

int corvane_rom_open_error(const char *path)
{
    if (!path || !path[0])
        return ENOENT;
    errno = 0;
    FILE *f = platform_fopen_regular(path);
    if (f) {
        fclose(f);
        return 0;
    }
    return errno != 0 ? errno : EIO;
}

// A stop signal took a box down: the resolution ends with nothing chosen.
static bool stopped_by_signal(char *out)
{
    if (!platform_message_box_stop_signal())
        return false;
    s_stopped = true;
    out[0] = '\0';
    return true;
}

static int resolve(int argc, char **argv, char *out, size_t size, const RomCheck *check)
{
    s_stopped = false;
    s_open_error = 0;
    s_no_dialog = false;
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    if (const char *rom = command_line_rom(argc, argv)) {
        if (!corvane_abspath(rom, out, size))
            copy_cut(out, size, rom);
        // A file that cannot be read is no image of any game: nothing to compare, run or remember.
        if ((s_open_error = corvane_rom_open_error(out)) != 0) {
            fprintf(stderr, "[Launcher] Cannot open the game file '%s': %s\n", out, strerror(s_open_error));
            out[0] = '\0';
            return 0;
        }
        if (!check->warn(check, out)) {
            if (!stopped_by_signal(out))
                fprintf(stderr, "[Launcher] Stopped: '%s' is not the game's image.\n", out);
            s_stopped = true;
            out[0] = '\0';
            return 0;
        }
        return finish_resolution(out, check);
    }
    if (corvane_rom_cache_read(out, size) && check->accept(check, out))
        return finish_resolution(out, check);
    if (stopped_by_signal(out))
        return 0;
    out[0] = '\0';
    int picked;
    while ((picked = corvane_pick_rom_file(out, size)) == 1) {
        if (check->accept(check, out))
            return finish_resolution(out, check);
        if (stopped_by_signal(out))
            return 0;
        out[0] = '\0';
    }
    s_no_dialog = picked < 0;
    if (s_no_dialog)
        fprintf(stderr, "[Launcher] No file dialog service is available to choose a ROM (SDL needs a desktop portal "
                        "or zenity) - exiting.\n");
    else
        fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
    out[0] = '\0';
    return 0;
}

int corvane_rom_resolution_open_error()
{
    return s_open_error;
}

int corvane_rom_resolution_no_dialog()
{
    return s_no_dialog ? 1 : 0;
}

int corvane_rom_resolution_stopped()
{
    return s_stopped ? 1 : 0;
}

static bool accept_sha256(const RomCheck *check, const char *path)
{
    return corvane_rom_verify_sha256(path, check->sha256) != 0;
}

// A command-line image of another game only warns, or stops when the player says so; an unreadable one
// only warns (loading it fails later, with its own message).
static bool warn_mismatch(const char *path, RomComparison result, const char *details, const char *what)
{
    if (result == kRomMatches)
        return true;
    if (result == kRomDiffers && !run_foreign_image(path, details))
        return false;
    fprintf(stderr, "[Launcher] Warning: %s mismatch for '%s' - continuing anyway\n", what, path);
    return true;
}

static bool warn_sha256(const RomCheck *check, const char *path)
{
    char details[512];
    RomComparison result = compare_sha256(path, check->sha256, details, sizeof details);
    return warn_mismatch(path, result, details, "SHA-256");
}

static bool sha256_is_game(const RomCheck *check, const char *path)
{
    char details[512];
    return !check->sha256 ||
           (corvane_rom_is_readable(path) && compare_sha256(path, check->sha256, details, sizeof details) == kRomMatches);
}

static bool accept_crc32(const RomCheck *check, const char *path)
{
    return corvane_rom_verify_crc32(path, check->crc32) != 0;
}

static bool warn_crc32(const RomCheck *check, const char *path)
{
    char details[256];
    RomComparison result = compare_crc32(path, check->crc32, details, sizeof details);
    return warn_mismatch(path, result, details, "CRC");
}

static bool crc32_is_game(const RomCheck *check, const char *path)
{
    char details[256];
    return check->crc32 == 0 ||
           (corvane_rom_is_readable(path) && compare_crc32(path, check->crc32, details, sizeof details) == kRomMatches);
}

static bool warn_unrecognized(const RomCheck *check, const char *path)
{
    if (check->count > 0 && corvane_rom_match_sha256(path, check->digests, check->count) < 0)
        fprintf(stderr,
                "[Launcher] Warning: '%s' is not a recognized ROM for this build - loading anyway; the game may "
                "misbehave.\n",
                path);
    return true;
}

static bool listed_is_game(const RomCheck *check, const char *path)
{
    uint8_t got[32];
    return check->count <= 0 || (corvane_rom_is_readable(path) && listed_digest(path, check->digests, check->count, got) >= 0);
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
    RomCheck check = {accept_sha256, warn_sha256, sha256_is_game, expected, 0, nullptr, 0};
    return resolve(argc, argv, out, size, &check);
}

int corvane_launcher_resolve_rom(int argc, char **argv, char *out, size_t size, uint32_t expected_crc32)
{
    RomCheck check = {accept_crc32, warn_crc32, crc32_is_game, nullptr, expected_crc32, nullptr, 0};
    return resolve(argc, argv, out, size, &check);
}

int corvane_launcher_resolve_rom_sha256_multi(int argc, char **argv, char *out, size_t size,
                                              const uint8_t (*digests)[32], int count)
{
    RomCheck check = {accept_readable, warn_unrecognized, listed_is_game, nullptr, 0, digests, count};
    return resolve(argc, argv, out, size, &check);
}
