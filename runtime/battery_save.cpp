// Battery save, save roots and slot files. save.srm is replaced through save.srm.tmp with the previous
// file kept as save.srm.bak, so one complete battery save is on disk at every moment; slot files and
// other snapshots go through rtl_file_write_replace (temporary file + rename).
// Threading: emulation thread only, between frames.
#include "runtime/battery_save.h"

#include <cstdarg>
#include <cstring>
#include <system_error>
#include <filesystem>
#include <unistd.h>

#include "runtime/breadcrumbs.h"
#include "runtime/common_rtl.h"
#include "runtime/snapshot.h"

static char s_save_root[kSaveRootMax + 1] = "saves";
static char s_quick_save_root[kSaveRootMax + 1] = "";
static int64_t s_write_fault = -1;

static void copy_root(char *dest, const char *path)
{
    size_t n = path ? std::strlen(path) : 0;
    if (n > kSaveRootMax)
        n = kSaveRootMax;
    if (n)
        std::memcpy(dest, path, n);
    dest[n] = 0;
    while (n > 1 && (dest[n - 1] == '/' || dest[n - 1] == '\\'))
        dest[--n] = 0;
}

void RtlSetSaveRoot(const char *path)
{
    if (!path || !path[0]) {
        std::strcpy(s_save_root, "saves");
        return;
    }
    copy_root(s_save_root, path);
}

void RtlSetQuickSaveRoot(const char *path)
{
    copy_root(s_quick_save_root, path);
}

const char *RtlSaveRoot()
{
    return s_save_root;
}

const char *RtlQuickSaveRoot()
{
    return s_quick_save_root;
}

static const char *quick_root()
{
    return s_quick_save_root[0] ? s_quick_save_root : s_save_root;
}

static void make_dir(const char *path)
{
    std::error_code ec;
    std::filesystem::create_directory(path, ec);
}

static bool under_saves(const char *root)
{
    return std::strncmp(root, "saves/", 6) == 0 || std::strncmp(root, "saves\\", 6) == 0;
}

void RtlEnsureSaveDir()
{
    if (under_saves(s_save_root))
        make_dir("saves");
    make_dir(s_save_root);
    if (s_quick_save_root[0] && std::strcmp(s_quick_save_root, s_save_root) != 0) {
        if (under_saves(s_quick_save_root))
            make_dir("saves");
        make_dir(s_quick_save_root);
    }
}

static int format_path(char *buffer, size_t size, const char *format, ...)
{
    char scratch[1];
    if (!buffer || size == 0) {
        buffer = scratch;
        size = sizeof(scratch);
    }
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

int RtlSaveSlotPath(int slot, char *buffer, size_t size)
{
    const RtlGameInfo *info = g_rtl_game_info;
    const char *prefix = info && info->save_prefix && info->save_prefix[0] ? info->save_prefix : nullptr;
    const char *title = info && info->title && info->title[0] ? info->title : nullptr;
    if (slot == kSaveQuickSlot) {
        if (prefix)
            return format_path(buffer, size, "%s/%squick.sav", quick_root(), prefix);
        if (title)
            return format_path(buffer, size, "%s/%s_quick.sav", quick_root(), title);
        return format_path(buffer, size, "%s/quick.sav", quick_root());
    }
    if (prefix)
        return format_path(buffer, size, "%s/%s%d.sav", s_save_root, prefix, slot);
    if (title)
        return format_path(buffer, size, "%s/%s_save%d.sav", s_save_root, title, slot);
    return format_path(buffer, size, "%s/save%d.sav", s_save_root, slot);
}

int RtlSramFilePath(char *buffer, size_t size)
{
    return format_path(buffer, size, "%s/save.srm", s_save_root);
}

bool RtlSaveLoad(int mode, int slot)
{
    RtlEnsureSaveDir();
    char path[kSavePathSize];
    int n = RtlSaveSlotPath(slot, path, sizeof(path));
    // A cut-off path would name some other file: refuse instead of saving or loading there.
    if (n < 0 || (size_t)n >= sizeof(path)) {
        std::printf("*** slot %d: path too long\n", slot);
        return false;
    }
    if (mode == 1) {
        std::printf("*** %s slot %d: %s\n", "Saving", slot, path);
        host_report_breadcrumb("savestate %s: %s", "save", path);
        return RtlSaveSnapshot(path);
    }
    std::printf("*** %s slot %d: %s\n", "Loading", slot, path);
    host_report_breadcrumb("savestate %s: %s", "load", path);
    return RtlLoadSnapshot(path);
}

// ---------------------------------------------------------------------------------------------------
// Careful writes

void rtl_save_set_write_fault(int64_t bytes)
{
    s_write_fault = bytes;
}

bool rtl_save_write_all(FILE *file, const uint8_t *data, size_t length)
{
    size_t allowed = length;
    if (s_write_fault >= 0 && (uint64_t)s_write_fault < length)
        allowed = (size_t)s_write_fault;
    size_t written = allowed ? std::fwrite(data, 1, allowed, file) : 0;
    return written == length;
}

// Flush the stdio buffer and commit the file's data to the disk before anything is renamed over it.
static bool flush_and_commit(FILE *file)
{
    if (std::fflush(file) != 0)
        return false;
    return fsync(fileno(file)) == 0;
}

static bool write_temp(const char *tmp, const uint8_t *data, size_t length)
{
    FILE *file = std::fopen(tmp, "wb");
    if (!file)
        return false;
    bool ok = rtl_save_write_all(file, data, length) && flush_and_commit(file);
    if (std::fclose(file) != 0)
        ok = false;
    if (!ok)
        std::remove(tmp);
    return ok;
}

bool rtl_file_write_replace(const char *path, const uint8_t *data, size_t length)
{
    if (!path || (!data && length))
        return false;
    char tmp[kSaveAuxPathSize + kSavePathSize];
    int n = std::snprintf(tmp, sizeof(tmp), "%s.tmp", path);
    if (n < 0 || (size_t)n >= sizeof(tmp))
        return false;
    if (!write_temp(tmp, data, length))
        return false;
    if (std::rename(tmp, path) != 0) {
        std::remove(tmp);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Battery save

static bool has_sram()
{
    return g_sram && (int32_t)g_sram_size > 0;
}

static bool file_exists(const char *path)
{
    FILE *file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

static bool sram_paths(char *path, char *bak, char *tmp)
{
    int n = RtlSramFilePath(path, kSavePathSize);
    if (n < 0 || n >= (int)kSavePathSize)
        return false;
    std::snprintf(bak, kSaveAuxPathSize, "%s.bak", path);
    std::snprintf(tmp, kSaveAuxPathSize, "%s.tmp", path);
    return true;
}

bool RtlWriteSram()
{
    if (!has_sram())
        return true;
    RtlEnsureSaveDir();
    char path[kSavePathSize], bak[kSaveAuxPathSize], tmp[kSaveAuxPathSize];
    if (!sram_paths(path, bak, tmp)) {
        std::fprintf(stderr, "Unable to write %s\n", path);
        return false;
    }
    FILE *file = std::fopen(tmp, "wb");
    if (!file) {
        std::fprintf(stderr, "Unable to write %s\n", tmp);
        return false;
    }
    bool ok = rtl_save_write_all(file, g_sram, g_sram_size) && flush_and_commit(file);
    if (std::fclose(file) != 0)
        ok = false;
    if (!ok) {
        std::fprintf(stderr, "Unable to write %s\n", tmp);
        std::remove(tmp);
        return false;
    }
    std::remove(bak);
    if (file_exists(path) && std::rename(path, bak) != 0) {
        std::fprintf(stderr, "Unable to rotate %s to %s\n", path, bak);
        std::remove(tmp);
        return false;
    }
    if (std::rename(tmp, path) != 0) {
        std::fprintf(stderr, "Unable to publish %s\n", path);
        std::rename(bak, path);
        std::remove(tmp);
        return false;
    }
    return true;
}

bool RtlTryWriteSram()
{
    return RtlWriteSram();
}

void RtlReadSram()
{
    if (!has_sram())
        return;
    RtlMigrateLegacySram(g_rtl_game_info ? g_rtl_game_info->title : nullptr);
    char path[kSavePathSize];
    int n = RtlSramFilePath(path, sizeof(path));
    if (n < 0 || n >= (int)sizeof(path))
        return;
    FILE *file = std::fopen(path, "rb");
    if (!file)
        return;
    size_t got = std::fread(g_sram, 1, g_sram_size, file);
    if (got != g_sram_size)
        std::fprintf(stderr, "Error reading %s\n", path);
    std::fclose(file);
}

// The title names a file under "saves": one with a separator or a parent step would reach elsewhere.
static bool title_is_plain(const char *title)
{
    return !std::strchr(title, '/') && !std::strchr(title, '\\') && !std::strstr(title, "..");
}

void RtlMigrateLegacySram(const char *title)
{
    if (!title || !title[0] || std::strcmp(s_save_root, "saves") != 0 || !title_is_plain(title))
        return;
    const char *new_path = "saves/save.srm";
    if (file_exists(new_path))
        return;
    char old_path[64];
    int n = std::snprintf(old_path, sizeof(old_path), "saves/%s.srm", title);
    if (n < 0 || (size_t)n >= sizeof(old_path) || std::strcmp(old_path, new_path) == 0)
        return;
    FILE *in = std::fopen(old_path, "rb");
    if (!in)
        return;
    RtlEnsureSaveDir();
    FILE *out = std::fopen(new_path, "wb");
    if (!out) {
        std::fclose(in);
        return;
    }
    uint8_t piece[4096];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof(piece), in)) > 0)
        if (std::fwrite(piece, 1, got, out) != got)
            break;
    std::fclose(in);
    std::fclose(out);
    std::fprintf(stderr, "[saves] migrated legacy %s -> %s\n", old_path, new_path);
}
