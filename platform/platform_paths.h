// Platform paths: the executable's file name, absolute paths and the working directory, as the host's
// path module expects them from the operating system (here /proc/self/exe, realpath, getcwd, chdir).
// Threading: main thread only (the working directory and the test override are process-wide).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Copies the executable's full file name into buf. Returns its length; a result of size or more means
// the name did not fit (buf then holds a cut, terminated prefix when size > 0); 0 when unknown.
size_t platform_module_file_name(char *buf, size_t size);

// Test seam: while name is non-null, platform_module_file_name reports it instead of the real file name.
// Null restores the real one.
void platform_paths_override_module_file_name(const char *name);

// The absolute form of path: resolved through realpath when the file exists, else the working directory
// joined with path and "."/".." folded lexically (a path that does not exist yet still gets a full form).
// Writes at most size bytes including the terminator; returns the length, or 0 on failure or when the
// result does not fit.
size_t platform_full_path(const char *path, char *out, size_t size);

// The working directory into buf; false when it does not fit or cannot be read.
bool platform_get_cwd(char *buf, size_t size);

// Changes the working directory; false on failure.
bool platform_chdir(const char *path);

// The last character of path that separates folders ("/" here; a backslash is part of a name on this
// system), or null when there is none (or path is null). The folder of a file name ends there.
const char *platform_last_path_separator(const char *path);
// The last component of path: what follows its last separator, or path itself when it has none (null for
// a null path). A path ending in a separator gives "".
const char *platform_path_final_component(const char *path);

// The names of path between its separators, first to last, empty ones left out ("a//b/" gives "a", "b");
// "." and ".." are kept for the caller to take as it must. Every walk of a path splits it here.
std::vector<std::string> platform_path_names(std::string_view path);
