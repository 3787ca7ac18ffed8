// Launcher model: the game-file accessors and the small helpers the model's operations share (text and
// path comparison, path stems, whole-file reads and copies, transfer-pak inspection). Main thread only.
#include "launcher/launcher_model.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "launcher/launcher_ini.h"
#include "platform/platform_files.h"
#include "platform/platform_paths.h"

namespace {

// Files the model reads whole (game images, battery saves, patches) stay within a signed 32-bit size.
constexpr size_t kLmMaxFileSize = INT32_MAX;

// Folds only ASCII A..Z. Every other byte, including the bytes of a UTF-8 sequence, passes through
// unchanged, so the comparisons below ignore case for ASCII letters only.
char fold(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

const char *lm_final_component(const char *path)
{
    return platform_path_final_component(path);
}

bool lm_file_readable(const char *path)
{
    if (!path || !path[0])
        return false;
    // Only a regular file counts: a named pipe would hold the launcher until something writes to it.
    const int fd = platform_open_regular_file(path);
    if (fd < 0)
        return false;
    // Only whether the file opens is tested, so the descriptor is closed at once.
    close(fd);
    return true;
}

void launcher_model_refuse_entry(LauncherModel *model, int32_t place, const char *what, const char *value,
                                 const char *file)
{
    if (!model)
        return;
    // One note is kept for the whole model, so a refusal at one place replaces a note shown at any
    // other place.
    model->entry_note_place = place;
    // A null value means there is no text to quote, so the unbound-key wording is used instead.
    if (value)
        std::snprintf(model->entry_note, sizeof model->entry_note,
                      "%s not changed: %s would not read \"%s\" back as written.", what, file, value);
    else
        std::snprintf(model->entry_note, sizeof model->entry_note,
                      "%s not changed: that key has no name to write in %s, so it would read back unbound.", what,
                      file);
}

void launcher_model_clear_entry_note(LauncherModel *model, int32_t place)
{
    // Only the owning place clears the note. A value taken at another place leaves that place's
    // note showing.
    if (model && model->entry_note_place == place)
        model->entry_note[0] = 0;
}

const char *launcher_model_entry_note(const LauncherModel *model, int32_t place)
{
    return model && model->entry_note_place == place ? model->entry_note : "";
}

bool launcher_model_config_text_fits(LauncherModel *model, int32_t place, const char *what, const char *text)
{
    // The section and key are passed as null, so only the text itself is tested against the config
    // dialect.
    if (launcher_ini_entry_fits(kIniConfigDialect, nullptr, nullptr, text)) {
        launcher_model_clear_entry_note(model, place);
        return true;
    }
    launcher_model_refuse_entry(model, place, what, text, "config.ini");
    return false;
}

void lm_copy_text(char *dst, size_t capacity, const char *text)
{
    if (!dst || capacity == 0)
        return;
    // Example: capacity 4 and "hello" gives length 5, clamped to 3, which stores "hel" and a
    // terminator. memmove lets text overlap dst.
    size_t length = text ? std::strlen(text) : 0;
    if (length > capacity - 1)
        length = capacity - 1;
    if (length)
        std::memmove(dst, text, length);
    dst[length] = 0;
}

char *launcher_model_rom_path(LauncherModel *model)
{
    return model ? model->game_path : nullptr;
}

const char *launcher_model_effective_rom_path(const LauncherModel *model)
{
    if (!model)
        return "";
    // A prepared patched ROM always wins over the chosen file, whatever game_path holds.
    return model->patched_rom_path[0] ? model->patched_rom_path : model->game_path;
}

bool launcher_model_rom_verified(const LauncherModel *model)
{
    if (!model || !model->has_game_file)
        return false;
    const bool crc32 = model->crc32_expected != 0;
    const bool sha256 = model->sha256_count != 0;
    const bool sha1 = model->sha1_count != 0;
    // With no digest expected, the file counts as not verified even though nothing failed.
    if (!crc32 && !sha256 && !sha1)
        return false;
    // Every expected digest must match. Example: CRC-32 expected and matched but SHA-1 expected
    // and unmatched gives false.
    return (!crc32 || model->crc32_match) && (!sha256 || model->sha256_match) && (!sha1 || model->sha1_match);
}

int32_t launcher_model_discs_ready_count(const LauncherModel *model)
{
    if (!model || !model->disc_set)
        return 0;
    int32_t ready = 0;
    // Both bounds are checked, so a disc_count above kLauncherMaxDiscs cannot index past
    // disc_paths.
    for (int32_t i = 0; i < model->disc_count && i < kLauncherMaxDiscs; i++)
        ready += launcher_model_disc_ready(model, i);
    return ready;
}

bool lps_streq_ci(const char *a, const char *b)
{
    if (!a || !b)
        return false;
    for (; *a && *b; a++, b++) {
        if (fold(*a) != fold(*b))
            return false;
    }
    // The loop stops at the first terminator, so the strings are equal only if both end there.
    // Example: "abc" against "ABCD" stops with *b at 'D', giving false.
    return *a == *b;
}

bool lm_same_cache_name(const char *a, const char *b)
{
    if (!a || !b)
        return false;
    const char *name_a = lm_final_component(a);
    const char *name_b = lm_final_component(b);
    // A path ending in "/" has an empty final component and never matches, not even another such
    // path.
    return name_a[0] && name_b[0] && lps_streq_ci(name_a, name_b);
}

bool lm_read_whole_file(const char *path, uint8_t **out, size_t *out_size)
{
    // The outputs are reset before the argument check, so a caller sees null and 0 after every
    // failure.
    if (out)
        *out = nullptr;
    if (out_size)
        *out_size = 0;
    if (!out || !out_size)
        return false;
    return platform_read_whole_file(path, kLmMaxFileSize, out, out_size) == kPlatformReadOk;
}

size_t lm_path_stem(const char *path, char out[128])
{
    out[0] = 0;
    if (!path || !path[0])
        return 0;
    const char *name = lm_final_component(path);
    size_t length = std::strlen(name);
    // Example: "/g/Crash.Bandicoot.CUE" cuts at the last dot, giving "crash.bandicoot" (15).
    // ".hidden" has its dot first and keeps the whole name.
    const char *dot = std::strrchr(name, '.');
    if (dot && dot != name)
        length = static_cast<size_t>(dot - name);
    // 127 characters leave room for the terminator in the 128-byte out.
    if (length > 127)
        length = 127;
    for (size_t i = 0; i < length; i++)
        out[i] = fold(name[i]);
    out[length] = 0;
    return length;
}

bool lm_copy_file(const char *source, const char *destination)
{
    uint8_t *bytes = nullptr;
    size_t size = 0;
    // An empty destination is refused before the source is read.
    if (!destination || !destination[0] || !lm_read_whole_file(source, &bytes, &size))
        return false;
    bool copied = platform_replace_file(destination, bytes, size);
    // The buffer is freed whether or not the replacement succeeded.
    std::free(bytes);
    return copied;
}

void lm_inspect_tpak(LauncherModel *model, int32_t port)
{
    if (!model || port < 0 || port >= kLauncherPakPorts)
        return;
    // The port is cleared first, so a skipped or failed inspection leaves no stale info behind.
    std::memset(&model->tpak_info[port], 0, sizeof(model->tpak_info[port]));
    model->tpak_inspected[port] = 0;
    const char *rom = model->settings.tpak_rom[port];
    if (!model->tpak_inspect_hook || !rom[0])
        return;
    // An empty save path is passed to the inspector as null.
    const char *save = model->settings.tpak_save[port][0] ? model->settings.tpak_save[port] : nullptr;
    TpakInfo info = {};
    if (model->tpak_inspect_hook(rom, save, &info)) {
        // The inspector may fill a text to its last byte; what the launcher keeps is always terminated.
        info.title[sizeof info.title - 1] = 0;
        info.save_summary[sizeof info.save_summary - 1] = 0;
        info.id[sizeof info.id - 1] = 0;
        model->tpak_info[port] = info;
        model->tpak_inspected[port] = 1;
    }
}

void lm_inspect_memcard(LauncherModel *model, int32_t slot)
{
    if (!model || slot < 0 || slot >= kLauncherMemcardSlots)
        return;
    // memcard_blocks is not reset here. Only a successful inspection rewrites it.
    model->memcard_inspected[slot] = 0;
    model->memcard_formatted[slot] = 0;
    const char *card = model->settings.memcard_path[slot];
    TirvoLauncherCMemcardInfo info = {};
    if (!model->memcard_inspect_hook || !card[0] || !model->memcard_inspect_hook(card, &info))
        return;
    uint16_t blocks = 0;
    // Blocks 0..14 map to bits 0..14. Example: blocks 0 and 2 in use give 0b101, which is 5.
    for (int32_t b = 0; b < 15; b++) {
        if (info.block_used[b])
            blocks = static_cast<uint16_t>(blocks | (1u << b));
    }
    model->memcard_blocks[slot] = blocks;
    model->memcard_inspected[slot] = 1;
    model->memcard_formatted[slot] = info.formatted ? 1 : 0;
}

bool lm_is_disc_console(const LauncherModel *model)
{
    // The profile and its id are both checked for null before the comparison.
    return model && model->profile && model->profile->id && std::strcmp(model->profile->id, "psx") == 0;
}
