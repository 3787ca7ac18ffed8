// Host paths: where the executable lives, absolute forms of paths, and anchoring the working directory
// beside the executable so config.ini, saves and reports end up next to the program.
// Every function returns 1 on success and 0 on failure; none ends the process. Messages go to stderr.
// Threading: main thread only (the working directory is process-wide).
#pragma once

#include <cstddef>

enum : size_t {
    kHostPathMax = 1024,  // module names, full paths and the probe path must fit in this with the NUL
};

// The absolute form of path into out. Fails on a null or empty path, a null or 0-sized out, a failing
// full-path service, or a result of size characters or more.
int corvane_abspath(const char *path, char *out, size_t size);

// The executable's full file name (buf[0] cleared first); fails unless 0 < length < size.
int corvane_exe_path(char *buf, size_t size);

// The last component of the executable's name, without a trailing ".exe" (any case) when the component
// is longer than 4 characters. Fails when the name cannot be read within 1023 characters, the component
// is empty or does not fit.
int corvane_exe_basename(char *buf, size_t size);

// The executable's directory (with its trailing separator) followed by name. Fails on null/0 arguments,
// when the directory cannot be determined (name unreadable within 1023 characters, no separator, or a
// directory text "./", ".\" or ".") and when the result does not fit.
int corvane_exe_dir_path(const char *name, char *buf, size_t size);

// Makes the executable's directory the working directory when a probe file can be created there.
// Returns 1 when the directory was changed.
int corvane_anchor_to_exe_dir();
