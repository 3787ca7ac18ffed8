// Host paths over the platform path layer. Main thread only.
#include "host/host_paths.h"

#include "platform/platform_paths.h"

#include <cstdio>
#include <cstring>

#include <strings.h>

int corvane_abspath(const char *path, char *out, size_t size)
{
    if (!path || !path[0] || !out || size == 0)
        return 0;
    char work[kHostPathMax];
    size_t length = platform_full_path(path, work, sizeof work);
    if (length == 0 || length >= size)
        return 0;
    memcpy(out, work, length + 1);
    return 1;
}

int corvane_exe_path(char *buf, size_t size)
{
    if (!buf || size == 0)
        return 0;
    buf[0] = '\0';
    size_t length = platform_module_file_name(buf, size);
    if (length == 0 || length >= size) {
        buf[0] = '\0';
        return 0;
    }
    return 1;
}

// The module name within the 1023-character limit, and the index just past its last separator
// (0 when it has none).
static bool module_name(char (&name)[kHostPathMax], size_t *after_separator)
{
    if (!corvane_exe_path(name, sizeof name))
        return false;
    const char *last = platform_last_path_separator(name);
    *after_separator = last ? static_cast<size_t>(last - name) + 1 : 0;
    return true;
}

int corvane_exe_basename(char *buf, size_t size)
{
    char name[kHostPathMax];
    size_t start = 0;
    if (!buf || size == 0 || !module_name(name, &start))
        return 0;
    const char *base = name + start;
    size_t length = strlen(base);
    if (length > 4 && strcasecmp(base + length - 4, ".exe") == 0)
        length -= 4;
    if (length == 0 || length >= size)
        return 0;
    memcpy(buf, base, length);
    buf[length] = '\0';
    return 1;
}

int corvane_exe_dir_path(const char *name, char *buf, size_t size)
{
    char module[kHostPathMax];
    size_t dir_length = 0;
    if (!name || !buf || size == 0 || !module_name(module, &dir_length) || dir_length == 0)
        return 0;
    // A relative "./" directory would follow the working directory around; it is no anchor.
    if (module[0] == '.' && (module[1] == '/' || module[1] == '\\' || dir_length == 1))
        return 0;
    size_t name_length = strlen(name);
    if (dir_length + name_length >= size)
        return 0;
    memcpy(buf, module, dir_length);
    memcpy(buf + dir_length, name, name_length + 1);
    return 1;
}

int corvane_anchor_to_exe_dir()
{
    char dir[kHostPathMax];
    if (!corvane_exe_dir_path("", dir, sizeof dir))
        return 0;
    char probe[kHostPathMax];
    int n = snprintf(probe, sizeof probe, "%s.corvane_write_probe", dir);
    FILE *f = n > 0 && static_cast<size_t>(n) < sizeof probe ? fopen(probe, "wb") : nullptr;
    if (!f) {
        fprintf(stderr,
                "[Launcher] Executable directory '%s' is not writable; config and saves stay in the current "
                "directory.\n",
                dir);
        return 0;
    }
    fclose(f);
    remove(probe);
    if (!platform_chdir(dir)) {
        fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n", dir);
        return 0;
    }
    fprintf(stderr, "[Launcher] Config/saves anchored to '%s'.\n", dir);
    return 1;
}
