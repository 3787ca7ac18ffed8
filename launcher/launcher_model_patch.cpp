// Launcher model: services that change or extend the chosen game file without touching it. The ROM patch
// writes the patched image to a cache file named by the digests of the ROM and the patch, the MSU-1 patch
// writes a patched copy beside the ROM, and the game password lives either as a 22-byte record inside a
// save or as one line of a text file. Every file written here is replaced whole (platform_replace_file):
// a failed write leaves the old file, and never a partial one. Main thread only.
#include "launcher/launcher_model.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_hash.h"
#include "platform/platform_files.h"
#include "runtime/rom_patch.h"

const uint8_t kLmQrvPassMagic[8] = {'Q', 'R', 'V', 'P', 'A', 'S', 'S', 0};

namespace {

enum : size_t {
    kPassRecordSize = 22,
    kPassDigits = 12,
    kPassVersionAt = 8,
    kPassDigitsAt = 9,
    kPassCheckAt = 21,
    kPassDefaultSaveSize = 2048,
    kExtensionMax = 12,  // a longer extension (dot included) gives ".rom"
};

const char *const kMsgMustVerify = "The source ROM must verify before applying a patch.";
const char *const kMsgUnavailable = "Patch file or cache directory is unavailable.";
const char *const kMsgCannotRead = "Could not read the source ROM or patch file.";
const char *const kMsgRejected = "Patch rejected: wrong source, invalid data, or checksum failure.";
const char *const kMsgOtherRelease = "This executable was built for a different patch release.";
const char *const kMsgTooLong = "The patched-ROM cache path is too long.";
const char *const kMsgCannotWrite = "Could not write the patched-ROM cache.";
const char *const kMsgPrepared = "Patch prepared and checksum-verified.";

// A whole file in memory, freed on scope exit.
struct FileBytes {
    uint8_t *data = nullptr;
    size_t size = 0;
    ~FileBytes() { std::free(data); }
    bool read(const char *path) { return lm_read_whole_file(path, &data, &size); }
};

void sha1_text(const uint8_t *data, size_t size, char (&out)[41])
{
    uint8_t digest[20];
    tirvoui_sha1_compute(data, size, digest);
    tirvoui_sha1_hex(digest, out);
}

void set_status(LauncherModel *m, const char *text)
{
    lm_copy_text(m->patch_status, sizeof m->patch_status, text);
}

// The game file's extension (from the last "." of its name) when it has at most 12 characters, else ".rom".
std::string cache_extension(const char *game_path)
{
    const char *dot = std::strrchr(lm_final_component(game_path), '.');
    if (!dot || std::strlen(dot) > kExtensionMax)
        return ".rom";
    return dot;
}

// "<folder>[/]<rom sha1>-<patch sha1><ext>"; false when it passes 511 characters.
bool cache_name(const LauncherModel *m, const char *patch_sha1, char (&out)[kLauncherPathSize])
{
    const char *dir = m->patch_cache_dir;
    const char last = dir[std::strlen(dir) - 1];
    const char *sep = last == '/' || last == '\\' ? "" : "/";
    const int n = std::snprintf(out, sizeof out, "%s%s%s-%s%s", dir, sep, m->game_sha1, patch_sha1,
                                cache_extension(m->game_path).c_str());
    return n > 0 && static_cast<size_t>(n) < sizeof out;
}

void forget_prepared_patch(LauncherModel *m)
{
    m->patched_rom_path[0] = 0;
    m->patched_sha1[0] = 0;
}

uint8_t password_check_byte(const uint8_t *digits)
{
    uint8_t h = static_cast<uint8_t>(digits[0] ^ 0x9A);
    for (size_t i = 1; i < kPassDigits; i++)
        h = static_cast<uint8_t>((h * 33) ^ digits[i]);
    return h;
}

// Twelve digits 1..8 with blanks, tabs, line breaks and "-" between them; anything else refuses the text.
bool parse_password(const char *text, uint8_t (&digits)[kPassDigits])
{
    size_t count = 0;
    for (const char *p = text; *p; p++) {
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '-')
            continue;
        if (c < '1' || c > '8' || count == kPassDigits)
            return false;
        digits[count++] = static_cast<uint8_t>(c - '0');
    }
    return count == kPassDigits;
}

void reload_from_record(LauncherModel *m)
{
    FILE *f = platform_fopen_regular(m->password_save_path);
    if (!f)
        return;
    uint8_t record[kPassRecordSize];
    const bool positioned = m->password_offset <= 0 || std::fseek(f, m->password_offset, SEEK_SET) == 0;
    const size_t got = positioned ? std::fread(record, 1, sizeof record, f) : 0;
    std::fclose(f);
    if (got != sizeof record || std::memcmp(record, kLmQrvPassMagic, sizeof kLmQrvPassMagic) != 0 ||
        record[kPassVersionAt] != 1)
        return;
    const uint8_t *d = record + kPassDigitsAt;
    for (size_t i = 0; i < kPassDigits; i++) {
        if (d[i] < 1 || d[i] > 8)
            return;
    }
    if (password_check_byte(d) != record[kPassCheckAt])
        return;
    std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3],
                  d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
}

void reload_from_text(LauncherModel *m)
{
    FILE *f = platform_fopen_regular(m->password_text_path);
    if (!f)
        return;
    char line[128];
    if (std::fgets(line, sizeof line, f)) {
        size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        lm_copy_text(m->password_text, sizeof m->password_text, line);
    }
    std::fclose(f);
}

bool commit_text_password(LauncherModel *m, const char *text)
{
    const char *typed = text ? text : "";
    // The file holds the password as its one line: a line break would add lines of its own.
    if (std::strpbrk(typed, "\r\n"))
        return false;
    const std::string line = std::string(typed) + "\n";
    if (!platform_replace_file(m->password_text_path, line.data(), line.size())) {
        std::fprintf(stderr, "[launcher] could not write the password to %s: %s\n", m->password_text_path,
                     std::strerror(errno));
        return false;
    }
    return true;
}

// Reads the save whole (a missing one starts empty), pads it with zeros to its size, puts the record in
// and replaces the file. A save that exists but cannot be read is left alone, and so is a save that the
// record would not lie inside (its padded size, or its length when that is larger): an offset far past it
// would grow the file, and the buffer built for it, to whatever the offset says.
bool commit_record_password(LauncherModel *m, const uint8_t (&digits)[kPassDigits])
{
    const char *path = m->password_save_path;
    std::vector<uint8_t> save;
    uint8_t *data = nullptr;
    size_t size = 0;
    const int status = platform_read_whole_file(path, INT32_MAX, &data, &size);
    if (status == kPlatformReadFailed) {
        std::fprintf(stderr, "[launcher] could not read %s to store the password: %s\n", path, std::strerror(errno));
        return false;
    }
    if (status == kPlatformReadOk)
        save.assign(data, data + size);
    std::free(data);

    const size_t offset = m->password_offset > 0 ? static_cast<size_t>(m->password_offset) : 0;
    const size_t padded = m->password_save_size > 0 ? static_cast<size_t>(m->password_save_size) : kPassDefaultSaveSize;
    const size_t limit = std::max(padded, save.size());
    if (offset > limit || limit - offset < kPassRecordSize) {
        std::fprintf(stderr, "[launcher] the password record at byte %zu does not fit in the %zu-byte save %s; "
                             "nothing is written\n", offset, limit, path);
        return false;
    }
    if (save.size() < padded)
        save.resize(padded, 0);
    uint8_t *record = save.data() + offset;
    std::memcpy(record, kLmQrvPassMagic, sizeof kLmQrvPassMagic);
    record[kPassVersionAt] = 1;
    std::memcpy(record + kPassDigitsAt, digits, kPassDigits);
    record[kPassCheckAt] = password_check_byte(digits);
    if (!platform_replace_file(path, save.data(), save.size())) {
        std::fprintf(stderr, "[launcher] could not write the password to %s: %s\n", path, std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

void launcher_model_set_rom_patch(LauncherModel *model, const char *path)
{
    if (!model || !model->rom_patch_offered)
        return;
    LauncherSettings &s = model->settings;
    lm_copy_text(s.rom_patch_path, sizeof s.rom_patch_path, path);
    s.rom_patch_enabled = s.rom_patch_path[0] ? 1 : 0;
    forget_prepared_patch(model);
    model->patch_status[0] = 0;
}

void launcher_model_clear_rom_patch(LauncherModel *model)
{
    if (!model)
        return;
    LauncherSettings &s = model->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = 0;
    s.patch_source_path[0] = 0;
    s.patch_result_sha1[0] = 0;
    s.patch_result_crc32[0] = 0;
    forget_prepared_patch(model);
    model->patch_status[0] = 0;
}

void launcher_model_toggle_rom_patch(LauncherModel *model)
{
    if (!model || !model->rom_patch_offered)
        return;
    LauncherSettings &s = model->settings;
    if (!s.rom_patch_path[0]) {
        set_status(model, "Select a patch file first.");
        s.rom_patch_enabled = 0;
        return;
    }
    forget_prepared_patch(model);
    s.rom_patch_enabled = s.rom_patch_enabled ? 0 : 1;
}

int32_t launcher_model_prepare_rom_patch(LauncherModel *model)
{
    if (!model)
        return 1;
    LauncherModel *m = model;
    LauncherSettings &s = m->settings;
    if (!m->rom_patch_offered || !s.rom_patch_enabled) {
        forget_prepared_patch(m);
        lm_copy_text(s.patch_source_path, sizeof s.patch_source_path, m->game_path);
        s.patch_result_sha1[0] = 0;
        s.patch_result_crc32[0] = 0;
        return 1;
    }
    if (!launcher_model_rom_verified(m) || !m->game_sha1[0]) {
        set_status(m, kMsgMustVerify);
        return 0;
    }
    if (!s.rom_patch_path[0] || !m->patch_cache_dir || !m->patch_cache_dir[0]) {
        set_status(m, kMsgUnavailable);
        return 0;
    }
    FileBytes source, patch;
    if (!source.read(m->game_path) || !patch.read(s.rom_patch_path)) {
        set_status(m, kMsgCannotRead);
        return 0;
    }
    FileBytes patched;
    if (!rom_patch_apply(source.data, source.size, patch.data, patch.size, &patched.data, &patched.size)) {
        set_status(m, kMsgRejected);
        return 0;
    }
    char patch_sha1[41];
    char result_sha1[41];
    sha1_text(patch.data, patch.size, patch_sha1);
    sha1_text(patched.data, patched.size, result_sha1);
    if (m->expected_patched_sha1 && m->expected_patched_sha1[0] &&
        std::strcmp(m->expected_patched_sha1, result_sha1) != 0) {
        set_status(m, kMsgOtherRelease);
        return 0;
    }
    char result_crc32[9];
    std::snprintf(result_crc32, sizeof result_crc32, "%08x", tirvoui_crc32_compute(patched.data, patched.size));
    char cache[kLauncherPathSize];
    if (!cache_name(m, patch_sha1, cache)) {
        set_status(m, kMsgTooLong);
        return 0;
    }
    if (!platform_replace_file(cache, patched.data, patched.size)) {
        set_status(m, kMsgCannotWrite);
        return 0;
    }
    lm_copy_text(m->patched_rom_path, sizeof m->patched_rom_path, cache);
    lm_copy_text(m->patched_sha1, sizeof m->patched_sha1, result_sha1);
    lm_copy_text(s.patch_source_path, sizeof s.patch_source_path, m->game_path);
    lm_copy_text(s.patch_result_sha1, sizeof s.patch_result_sha1, result_sha1);
    lm_copy_text(s.patch_result_crc32, sizeof s.patch_result_crc32, result_crc32);
    set_status(m, kMsgPrepared);
    return 1;
}

void lm_update_msu1_offer(LauncherModel *model)
{
    if (!model)
        return;
    const LauncherModel *m = model;
    model->msu1_patch_offer = m->msu1_offered && m->msu1_patch_path && m->msu1_patch_path[0] && m->has_game_file &&
                                      m->crc32_match && !m->msu1_patch_done
                                  ? 1
                                  : 0;
}

void launcher_model_apply_msu1_patch(LauncherModel *model)
{
    if (!model || !model->msu1_patch_offer || !model->has_game_file || !model->msu1_patch_path ||
        !model->msu1_patch_path[0])
        return;
    LauncherModel *m = model;
    FileBytes rom, patch;
    if (!rom.read(m->game_path) || !patch.read(m->msu1_patch_path))
        return;
    FileBytes patched;
    if (!ips_apply(rom.data, rom.size, patch.data, patch.size, &patched.data, &patched.size)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
        return;
    }
    // game.sfc -> game.msu1.sfc in the same folder.
    const char *name = lm_final_component(m->game_path);
    const char *dot = std::strrchr(name, '.');
    const int folder_length = static_cast<int>(name - m->game_path);
    const int stem_length = static_cast<int>(dot ? dot - name : std::strlen(name));
    char output[kLauncherPathSize];
    const int n = std::snprintf(output, sizeof output, "%.*s%.*s.msu1%s", folder_length, m->game_path, stem_length,
                                name, dot ? dot : "");
    // A name that does not fit the game path could not be chosen afterwards.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof output ||
        !platform_replace_file(output, patched.data, patched.size)) {
        std::fprintf(stderr, "launcher: cannot write %s\n", output);
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", output);
    m->msu1_patch_done = 1;
    launcher_model_set_rom(m, output);
}

void launcher_model_skip_msu1_patch(LauncherModel *model)
{
    if (!model || !model->msu1_patch_offer)
        return;
    model->msu1_patch_offer = 0;
    model->msu1_patch_done = 1;
}

void launcher_model_password_reload(LauncherModel *model)
{
    if (!model)
        return;
    model->password_text[0] = 0;
    if (model->password_save_path && model->password_save_path[0])
        reload_from_record(model);
    else if (model->password_text_path && model->password_text_path[0])
        reload_from_text(model);
}

bool launcher_model_password_commit(LauncherModel *model, const char *text)
{
    if (!model)
        return false;
    bool written = false;
    if (!model->password_save_path || !model->password_save_path[0]) {
        if (!model->password_text_path || !model->password_text_path[0])
            return false;
        written = commit_text_password(model, text);
    } else {
        uint8_t digits[kPassDigits];
        if (!text || !text[0] || !parse_password(text, digits))
            return false;
        written = commit_record_password(model, digits);
    }
    launcher_model_password_reload(model);
    return written;
}
