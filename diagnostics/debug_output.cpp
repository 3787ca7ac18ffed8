// The debug output folder and its name rule (see debug_output.h). Containment is checked twice: the name
// itself must be a plain relative path, and the real location of the folder that will hold the file (and
// of the file, when it exists) must lie inside the real location of the debug folder, which catches a
// symbolic link planted inside it.
// Threading: any thread; the root override is process-wide and set by tests only.
#include "diagnostics/debug_output.h"

#include "platform/platform_files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/stat.h>

namespace {

std::mutex s_root_mutex;
std::string s_root_override;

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

}  // namespace

void debug_output_set_root_for_test(const char *folder)
{
    std::lock_guard<std::mutex> lock(s_root_mutex);
    s_root_override = folder ? folder : "";
}

bool debug_output_resolve(const char *name, DebugOutputFile *out, const char **why)
{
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
    return platform_replace_file(file.path.c_str(), data, length);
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
