// Battery save, save roots and slot files. save.srm is replaced through a temporary file with the
// previous file kept as save.srm.bak, so one complete battery save is on disk at every moment; slot files
// and other snapshots are replaced the same way without a backup (platform_replace_file). A cartridge
// image other than the game's gets a folder of its own below the roots, so its files never replace the
// game's.
// Threading: emulation thread only, between frames.
#include "runtime/battery_save.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform_file_words.h"
#include "platform/platform_files.h"
#include "runtime/breadcrumbs.h"
#include "runtime/common_rtl.h"
#include "runtime/snapshot.h"

enum : uint32_t {
    kSaveDirSize = kSaveRootMax + 1 + kSaveFolderMax + 1,
    kSramFileMax = 16u << 20,  // a battery save larger than this is no battery save
};

static char s_save_root[kSaveRootMax + 1] = "saves";
static char s_quick_save_root[kSaveRootMax + 1] = "";
static char s_image_folder[kSaveFolderMax + 1] = "";  // empty for the game's own image
// The roots joined with the image's folder: where the files of the running image go.
static char s_save_dir[kSaveDirSize] = "saves";
static char s_quick_dir[kSaveDirSize] = "saves";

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

static void join_dir(char *dest, const char *root, const char *folder)
{
    if (!folder[0]) {
        std::snprintf(dest, kSaveDirSize, "%s", root);
        return;
    }
    size_t n = std::strlen(root);
    // Only a bare "/" or "\" root still ends in a separator.
    bool has_separator = n > 0 && (root[n - 1] == '/' || root[n - 1] == '\\');
    std::snprintf(dest, kSaveDirSize, "%s%s%s", root, has_separator ? "" : "/", folder);
}

static void update_dirs()
{
    join_dir(s_save_dir, s_save_root, s_image_folder);
    join_dir(s_quick_dir, s_quick_save_root[0] ? s_quick_save_root : s_save_root, s_image_folder);
}

void RtlSetSaveRoot(const char *path)
{
    if (!path || !path[0])
        std::strcpy(s_save_root, "saves");
    else
        copy_root(s_save_root, path);
    update_dirs();
}

void RtlSetQuickSaveRoot(const char *path)
{
    copy_root(s_quick_save_root, path);
    update_dirs();
}

const char *RtlSaveRoot()
{
    return s_save_root;
}

const char *RtlQuickSaveRoot()
{
    return s_quick_save_root;
}

const char *RtlSaveDir()
{
    return s_save_dir;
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

// ---------------------------------------------------------------------------------------------------
// The folder of a foreign image

// ASCII letters and digits, '-' and '_': no separator, no dot, nothing a file system reads specially.
static bool folder_char_is_safe(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Names that Windows gives to devices in every folder, whatever the case: no file or folder can take one.
static bool is_device_name(const char *name)
{
    char upper[5] = {};
    size_t n = std::strlen(name);
    if (n < 3 || n > 4)
        return false;
    for (size_t k = 0; k < n; k++)
        upper[k] = (char)std::toupper((unsigned char)name[k]);
    static const char *const kDeviceNames[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char *device : kDeviceNames)
        if (std::strcmp(upper, device) == 0)
            return true;
    bool numbered = std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0;
    return numbered && upper[3] >= '1' && upper[3] <= '9';
}

size_t RtlImageSaveFolderName(const char *image_path, char *buffer, size_t size)
{
    const char *name = image_path ? image_path : "";
    for (const char *p = name; *p; p++)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    const char *dot = std::strrchr(name, '.');
    size_t stem_length = dot && dot != name ? (size_t)(dot - name) : std::strlen(name);
    if (stem_length > kSaveFolderMax)
        stem_length = kSaveFolderMax;
    char folder[kSaveFolderMax + 2];
    for (size_t k = 0; k < stem_length; k++)
        folder[k] = folder_char_is_safe(name[k]) ? name[k] : '_';
    folder[stem_length] = 0;
    if (!folder[0])
        std::strcpy(folder, "image");
    if (is_device_name(folder))
        std::strcat(folder, "_");
    return (size_t)format_path(buffer, size, "%s", folder);
}

void RtlSetImageSaveFolder(const char *image_path)
{
    if (image_path)
        RtlImageSaveFolderName(image_path, s_image_folder, sizeof(s_image_folder));
    else
        s_image_folder[0] = 0;
    update_dirs();
}

// ---------------------------------------------------------------------------------------------------
// Directories and slot paths

// An existing folder is fine; any other failure shows when a file is written into it. Made through the
// platform so that a run as root leaves the folder to the owner of the folder it lies in.
static void make_dir(const char *path)
{
    platform_make_folder(path, 0777);
}

static bool under_saves(const char *root)
{
    return std::strncmp(root, "saves/", 6) == 0 || std::strncmp(root, "saves\\", 6) == 0;
}

static void ensure_dir(const char *root, const char *dir)
{
    if (under_saves(root))
        make_dir("saves");
    make_dir(root);
    if (std::strcmp(dir, root) != 0)
        make_dir(dir);
}

void RtlEnsureSaveDir()
{
    ensure_dir(s_save_root, s_save_dir);
    if (s_quick_save_root[0] && std::strcmp(s_quick_dir, s_save_dir) != 0)
        ensure_dir(s_quick_save_root, s_quick_dir);
}

int RtlSaveSlotPath(int slot, char *buffer, size_t size)
{
    const RtlGameInfo *info = g_rtl_game_info;
    const char *prefix = info && info->save_prefix && info->save_prefix[0] ? info->save_prefix : nullptr;
    const char *title = info && info->title && info->title[0] ? info->title : nullptr;
    if (slot == kSaveQuickSlot) {
        if (prefix)
            return format_path(buffer, size, "%s/%squick.sav", s_quick_dir, prefix);
        if (title)
            return format_path(buffer, size, "%s/%s_quick.sav", s_quick_dir, title);
        return format_path(buffer, size, "%s/quick.sav", s_quick_dir);
    }
    if (prefix)
        return format_path(buffer, size, "%s/%s%d.sav", s_save_dir, prefix, slot);
    if (title)
        return format_path(buffer, size, "%s/%s_save%d.sav", s_save_dir, title, slot);
    return format_path(buffer, size, "%s/save%d.sav", s_save_dir, slot);
}

int RtlSramFilePath(char *buffer, size_t size)
{
    return format_path(buffer, size, "%s/save.srm", s_save_dir);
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
// Battery save

// What the last read of the battery save found; a file that was there but could not be read is never
// written over by this run.
struct SramRead {
    int status = kPlatformReadOk;
    int error = 0;
    char path[kSavePathSize] = "";
    char why[512] = "";
};
static SramRead s_sram_read;

static bool has_sram()
{
    return g_sram && (int32_t)g_sram_size > 0;
}

// Whether anything stands at path (never opened: a named pipe there must not make the run wait).
static bool file_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

static bool sram_unread_at_start()
{
    if (s_sram_read.status != kPlatformReadFailed)
        return false;
    std::fprintf(stderr,
                 "[saves] %s is left as it is: it could not be read when the game started (%s), so this run's "
                 "progress is not written over it\n",
                 s_sram_read.path, s_sram_read.why);
    errno = s_sram_read.error;
    return true;
}

bool RtlWriteSram()
{
    if (!has_sram())
        return true;
    if (sram_unread_at_start())
        return false;
    RtlEnsureSaveDir();
    char path[kSavePathSize], bak[kSaveAuxPathSize];
    int n = RtlSramFilePath(path, sizeof(path));
    if (n < 0 || n >= (int)sizeof(path)) {
        std::fprintf(stderr, "Unable to write %s (path too long)\n", path);
        return false;
    }
    std::snprintf(bak, sizeof(bak), "%s.bak", path);
    // An empty save.srm is a cleared one (the launcher leaves it so): it does not become the backup, which
    // keeps the progress cleared.
    if (!platform_replace_file_keeping_backup(path, bak, g_sram, g_sram_size)) {
        const int error = errno;
        char file[4096], why[4096 + 64];
        // The name as written when it is the file that failed; the file its link leads to otherwise.
        const bool elsewhere = platform_write_failure_words(path, error, file, sizeof(file), why, sizeof(why));
        std::fprintf(stderr, "Unable to write %s (%s)\n", elsewhere ? file : path, why);
        errno = error;
        return false;
    }
    return true;
}

bool RtlTryWriteSram()
{
    return RtlWriteSram();
}

// The whole file, or false when it cannot be opened or read to its end.
static bool read_whole_file(const char *path, std::vector<uint8_t> *bytes)
{
    FILE *file = platform_fopen_regular(path);
    if (!file)
        return false;
    bytes->clear();
    uint8_t piece[4096];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof(piece), file)) > 0)
        bytes->insert(bytes->end(), piece, piece + got);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// The title names a file under "saves": one with a separator or a parent step would reach elsewhere.
static bool title_is_plain(const char *title)
{
    return !std::strchr(title, '/') && !std::strchr(title, '\\') && !std::strstr(title, "..");
}

static const char kMigratedSramPath[] = "saves/save.srm";

// "saves/<title>.srm" for the game's own image in the default root; false when there is no such name.
static bool legacy_sram_path(const char *title, char *path, size_t size)
{
    if (!title || !title[0] || std::strcmp(s_save_dir, "saves") != 0 || !title_is_plain(title))
        return false;
    int n = std::snprintf(path, size, "saves/%s.srm", title);
    return n >= 0 && (size_t)n < size && std::strcmp(path, kMigratedSramPath) != 0;
}

// An earlier version copied without checking its writes: a save.srm shorter than the old file and equal
// to its beginning (an empty one included) is what such a copy left when the disk filled, not a save.
static bool is_interrupted_copy(const std::vector<uint8_t> &copy, const std::vector<uint8_t> &old)
{
    return copy.size() < old.size() && std::equal(copy.begin(), copy.end(), old.begin());
}

bool RtlMigrateLegacySram(const char *title)
{
    char old_path[64];
    if (!legacy_sram_path(title, old_path, sizeof(old_path)))
        return true;
    if (!file_exists(old_path))
        return true;
    std::vector<uint8_t> old_bytes, new_bytes;
    bool have_new = file_exists(kMigratedSramPath);
    if (have_new && !read_whole_file(kMigratedSramPath, &new_bytes))
        return true;
    if (!read_whole_file(old_path, &old_bytes)) {
        std::fprintf(stderr, "[saves] could not read legacy %s; it is kept as it is\n", old_path);
        return !have_new;
    }
    if (have_new && !is_interrupted_copy(new_bytes, old_bytes))
        return true;
    RtlEnsureSaveDir();
    if (!platform_replace_file(kMigratedSramPath, old_bytes.data(), old_bytes.size())) {
        std::fprintf(stderr,
                     "[saves] could not migrate legacy %s -> %s (the copy could not be written whole); %s is kept "
                     "and read in place, and a later run tries the copy again\n",
                     old_path, kMigratedSramPath, old_path);
        return false;
    }
    std::fprintf(stderr, "[saves] migrated legacy %s -> %s\n", old_path, kMigratedSramPath);
    return true;
}

void RtlReadSram()
{
    s_sram_read = SramRead{};
    if (!has_sram())
        return;
    const char *title = g_rtl_game_info ? g_rtl_game_info->title : nullptr;
    char path[kSavePathSize];
    if (RtlMigrateLegacySram(title)) {
        int n = RtlSramFilePath(path, sizeof(path));
        if (n < 0 || n >= (int)sizeof(path))
            return;
    } else if (!legacy_sram_path(title, path, sizeof(path))) {
        return;
    }
    // After a failed migration the old file is read where it is: the run goes on from the player's save.
    uint8_t *bytes = nullptr;
    size_t length = 0;
    s_sram_read.status = platform_read_kept_file(path, kSramFileMax, &bytes, &length);
    if (s_sram_read.status == kPlatformReadMissing)
        return;
    if (s_sram_read.status == kPlatformReadFailed) {
        s_sram_read.error = errno;
        std::snprintf(s_sram_read.path, sizeof(s_sram_read.path), "%s", path);
        platform_unreadable_words(path, s_sram_read.error, false, s_sram_read.why, sizeof(s_sram_read.why));
        std::fprintf(stderr,
                     "[saves] %s cannot be read (%s): the game starts without its battery save and leaves the file "
                     "as it is\n",
                     path, s_sram_read.why);
        return;
    }
    // An empty file (a cleared save) leaves the battery RAM as the console starts it: no progress.
    std::memcpy(g_sram, bytes, std::min(length, (size_t)g_sram_size));
    std::free(bytes);
    if (length != 0 && length < g_sram_size)
        std::fprintf(stderr, "Error reading %s\n", path);
}

int RtlSramReadResult(const char **path, const char **why)
{
    const bool failed = s_sram_read.status == kPlatformReadFailed;
    if (path)
        *path = failed ? s_sram_read.path : nullptr;
    if (why)
        *why = failed ? s_sram_read.why : nullptr;
    return s_sram_read.status;
}
