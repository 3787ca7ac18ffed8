// The debug output folder and its name rule (see debug_output.h). Containment is checked twice: the name
// itself must be a plain relative path, and the real location of the folder that will hold the file (and
// of the file, when it exists) must lie inside the real location of the debug folder, which catches a
// symbolic link planted inside it.
// Threading: any thread; the root override is process-wide and set by tests only.
#include "diagnostics/debug_output.h"

#include "platform/platform_files.h"
#include "platform/platform_switches.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <sys/stat.h>

namespace {

std::mutex s_root_mutex;
std::string s_root_override;

// The folder's budget: the bytes its files are known to take (-1: not counted yet), updated by every
// write made here and counted afresh from the disk before a write is refused (files may have been
// removed meanwhile). Writes from the server and emulation threads take the lock in turn.
std::mutex s_budget_mutex;
int64_t s_folder_bytes = -1;
std::string s_counted_root;
std::chrono::steady_clock::time_point s_counted_at;
thread_local const char *t_refusal = nullptr;
char s_refusal_text[160];

std::string root_folder()
{
    std::lock_guard<std::mutex> lock(s_root_mutex);
    return s_root_override.empty() ? std::string("debug") : s_root_override;
}

// The real (symbolic-link free) form of an existing path; empty when it cannot be had.
std::string real_path(const std::string &path)
{
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return std::string();
    return std::string(resolved);
}

bool inside(const std::string &real, const std::string &root_real)
{
    if (real == root_real)
        return true;
    return real.size() > root_real.size() && real.compare(0, root_real.size(), root_real) == 0 &&
           real[root_real.size()] == '/';
}

// The syntactic part of the rule: a plain relative path of named components.
const char *name_problem(const char *name)
{
    if (!name || !name[0])
        return "empty file name";
    size_t length = std::strlen(name);
    if (length > kDebugOutputNameMax)
        return "file name too long";
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c < 0x20 || c == 0x7F)
            return "control character in file name";
    }
    if (name[0] == '/' || name[0] == '\\' || (length >= 2 && name[1] == ':'))
        return "absolute path";
    // Components split at either separator: "a\..\x" must not slip through on a system that reads "\".
    const char *start = name;
    for (const char *p = name;; p++) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            size_t part = (size_t)(p - start);
            if (part == 2 && start[0] == '.' && start[1] == '.')
                return "'..' in file name";
            if (*p == '\0')
                break;
            start = p + 1;
        }
    }
    if (name[length - 1] == '/' || name[length - 1] == '\\')
        return "file name names a folder";
    return nullptr;
}

uint64_t budget_bytes()
{
    int64_t mib = g_switches.debug_dir_budget_mb;
    return mib > 0 ? (uint64_t)mib << 20 : 0;
}

// Bytes of the regular files below folder; links are not followed.
int64_t count_folder(const std::string &folder, int depth)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    int64_t total = 0;
    while (const dirent *entry = readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
            continue;
        std::string path = folder + "/" + entry->d_name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISREG(info.st_mode))
            total += (int64_t)info.st_size;
        else if (S_ISDIR(info.st_mode) && depth < 16)
            total += count_folder(path, depth + 1);
    }
    closedir(dir);
    return total;
}

int64_t file_bytes(const std::string &path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? (int64_t)info.st_size : 0;
}

// The debug folder's real location, whose files the budget counts (the file's own folder when that
// location cannot be had).
std::string debug_root_of(const DebugOutputFile &file)
{
    std::string root = real_path(root_folder());
    return root.empty() ? file.path.substr(0, file.path.find_last_of('/')) : root;
}

// Under s_budget_mutex: whether `adding` bytes may replace the file's present bytes. staged: bytes of a
// finished temporary file already inside the folder (not to be counted twice). Sets the refusal text and
// errno when not.
bool budget_allows(const DebugOutputFile &file, uint64_t adding, int64_t staged)
{
    std::string root = debug_root_of(file);
    auto recount = [&] {
        s_folder_bytes = count_folder(root, 0) - staged;
        s_counted_root = root;
        s_counted_at = std::chrono::steady_clock::now();
    };
    // Files put in or taken out by others are seen by a count at most a second old (a capture writing
    // a file per frame does not walk the folder each time).
    bool stale = std::chrono::steady_clock::now() - s_counted_at > std::chrono::seconds(1);
    bool counted_now = s_folder_bytes < 0 || s_counted_root != root || staged > 0 || stale;
    if (counted_now)
        recount();
    uint64_t limit = budget_bytes();
    int64_t replaced = file_bytes(file.path);
    auto fits = [&] {
        int64_t kept = s_folder_bytes - replaced;
        return (uint64_t)(kept > 0 ? kept : 0) + adding <= limit;
    };
    if (fits())
        return true;
    if (!counted_now) {
        recount();
        if (fits())
            return true;
    }
    std::snprintf(s_refusal_text, sizeof(s_refusal_text),
                  "the debug folder's budget of %lld MiB (CORVANE_DEBUG_DIR_BUDGET_MB) is used up",
                  (long long)g_switches.debug_dir_budget_mb);
    t_refusal = s_refusal_text;
    std::fprintf(stderr, "[debug_server] refused to write %s: %s\n", file.shown.c_str(), s_refusal_text);
    errno = EDQUOT;
    return false;
}

void note_written(int64_t replaced, uint64_t added)
{
    if (s_folder_bytes >= 0)
        s_folder_bytes += (int64_t)added - replaced;
}

}  // namespace

void debug_output_set_root_for_test(const char *folder)
{
    std::lock_guard<std::mutex> lock(s_root_mutex);
    s_root_override = folder ? folder : "";
}

const char *debug_output_refusal()
{
    return t_refusal;
}

bool debug_output_resolve(const char *name, DebugOutputFile *out, const char **why)
{
    t_refusal = nullptr;
    const char *problem = name_problem(name);
    if (problem) {
        *why = problem;
        return false;
    }
    std::string root = root_folder();
    if (mkdir(root.c_str(), 0777) != 0 && errno != EEXIST) {
        *why = "cannot create the debug folder";
        return false;
    }
    std::string root_real = real_path(root);
    struct stat info;
    if (root_real.empty() || stat(root_real.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *why = "cannot create the debug folder";
        return false;
    }
    std::string path = root_real + "/" + name;
    // The folder that will hold the file must exist and resolve inside; so must an existing file.
    std::string parent = path.substr(0, path.find_last_of('/'));
    std::string parent_real = real_path(parent);
    if (parent_real.empty()) {
        *why = "no such folder in debug/";
        return false;
    }
    if (!inside(parent_real, root_real)) {
        *why = "file name leaves debug/";
        return false;
    }
    struct stat link_info;
    if (lstat(path.c_str(), &link_info) == 0) {
        std::string file_real = real_path(path);
        if (file_real.empty() || !inside(file_real, root_real) || file_real == root_real) {
            *why = "file name leaves debug/";
            return false;
        }
    }
    out->path = path;
    out->shown = std::string("debug/") + name;
    return true;
}

bool debug_output_write(const DebugOutputFile &file, const void *data, size_t length)
{
    t_refusal = nullptr;
    std::lock_guard<std::mutex> lock(s_budget_mutex);
    if (!budget_allows(file, length, 0))
        return false;
    int64_t replaced = file_bytes(file.path);
    if (!platform_replace_file(file.path.c_str(), data, length))
        return false;
    note_written(replaced, length);
    return true;
}

bool debug_output_stage(const DebugOutputFile &file, PlatformStagedFile *staged)
{
    t_refusal = nullptr;
    return platform_stage_file(file.path.c_str(), staged);
}

bool debug_output_commit(const DebugOutputFile &file, PlatformStagedFile *staged)
{
    t_refusal = nullptr;
    std::lock_guard<std::mutex> lock(s_budget_mutex);
    struct stat info;
    int64_t size = fstat(staged->fd, &info) == 0 ? (int64_t)info.st_size : 0;
    if (!budget_allows(file, (uint64_t)size, size)) {
        int saved = errno;
        platform_discard_staged_file(staged);
        errno = saved;
        return false;
    }
    int64_t replaced = file_bytes(file.path);
    if (!platform_publish_staged_file(staged, file.path.c_str()))
        return false;
    note_written(replaced, (uint64_t)size);
    return true;
}

void debug_output_discard(PlatformStagedFile *staged)
{
    platform_discard_staged_file(staged);
}

bool debug_output_read(const DebugOutputFile &file, std::vector<uint8_t> *out)
{
    out->clear();
    FILE *handle = std::fopen(file.path.c_str(), "rb");
    if (!handle)
        return false;
    bool ok = true;
    uint8_t chunk[65536];
    for (;;) {
        size_t got = std::fread(chunk, 1, sizeof(chunk), handle);
        if (got > 0) {
            if (out->size() + got > kDebugOutputReadMax) {
                ok = false;
                break;
            }
            out->insert(out->end(), chunk, chunk + got);
        }
        if (got < sizeof(chunk)) {
            ok = !std::ferror(handle);
            break;
        }
    }
    std::fclose(handle);
    if (!ok)
        out->clear();
    return ok;
}
