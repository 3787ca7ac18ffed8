// Platform paths on POSIX: /proc/self/exe for the module file name, realpath with a lexical fallback for
// full paths, getcwd/chdir for the working directory. Main thread only.
#include "platform/platform_paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

static std::string s_module_name_override;
static bool s_module_name_overridden = false;

void platform_paths_override_module_file_name(const char *name)
{
    s_module_name_overridden = name != nullptr;
    s_module_name_override = name ? name : "";
}

static size_t copy_reporting_length(const std::string &text, char *buf, size_t size)
{
    if (size > 0) {
        size_t n = text.size() < size ? text.size() : size - 1;
        memcpy(buf, text.data(), n);
        buf[n] = '\0';
    }
    return text.size();
}

size_t platform_module_file_name(char *buf, size_t size)
{
    if (s_module_name_overridden)
        return copy_reporting_length(s_module_name_override, buf, size);
    // readlink does not say whether it cut the name, so read into a buffer with room to spare.
    std::vector<char> link(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", link.data(), link.size());
    if (n <= 0)
        return 0;
    if (static_cast<size_t>(n) >= link.size())
        n = static_cast<ssize_t>(link.size());  // longer than any path we can use: report "does not fit"
    return copy_reporting_length(std::string(link.data(), static_cast<size_t>(n)), buf, size);
}

// Joins a relative path to the working directory and folds "." and ".." like a full-path service that
// does not touch the file system.
static bool lexical_full_path(const char *path, std::string *out)
{
    std::string joined;
    if (path[0] != '/') {
        std::vector<char> cwd(PATH_MAX + 1);
        if (!getcwd(cwd.data(), cwd.size()))
            return false;
        joined = cwd.data();
        joined += '/';
    }
    joined += path;
    std::vector<std::string> parts;
    for (std::string &part : platform_path_names(joined)) {
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (part != ".") {
            parts.push_back(std::move(part));
        }
    }
    out->clear();
    for (const std::string &part : parts)
        *out += "/" + part;
    // The root is appended, not assigned: assigning a literal over the string goes through std::string's
    // general replace, which g++ 12 at -O3 inlines here and misreads as a huge overlapping copy.
    if (out->empty())
        *out += '/';
    // A trailing separator names a directory; keep it as the caller wrote it.
    if (joined.size() > 1 && joined.back() == '/' && out->back() != '/')
        *out += '/';
    return true;
}

size_t platform_full_path(const char *path, char *out, size_t size)
{
    if (!path || !path[0] || !out || size == 0)
        return 0;
    std::string result;
    char *resolved = realpath(path, nullptr);
    if (resolved) {
        result = resolved;
        free(resolved);
    } else if (!lexical_full_path(path, &result)) {
        return 0;
    }
    if (result.size() >= size)
        return 0;
    memcpy(out, result.c_str(), result.size() + 1);
    return result.size();
}

bool platform_get_cwd(char *buf, size_t size)
{
    if (!buf || size == 0)
        return false;
    return getcwd(buf, size) != nullptr;
}

bool platform_chdir(const char *path)
{
    return path && path[0] && chdir(path) == 0;
}

const char *platform_last_path_separator(const char *path)
{
    return path ? std::strrchr(path, '/') : nullptr;
}

const char *platform_path_final_component(const char *path)
{
    const char *separator = platform_last_path_separator(path);
    return separator ? separator + 1 : path;
}

std::vector<std::string> platform_path_names(std::string_view path)
{
    std::vector<std::string> names;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string_view::npos)
            slash = path.size();
        if (slash > at)
            names.emplace_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return names;
}
