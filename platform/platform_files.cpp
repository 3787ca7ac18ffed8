// Platform files: reading a file whole over POSIX open/read (only a regular file, and never a file torn by
// a rewrite that a run left unfinished), where a write would land and what would refuse it, folders made
// and files adopted for the player's owner when running as root, and the probe of whether a folder takes
// files. The writes themselves are in platform_file_replace.cpp, platform_file_backup.cpp and
// platform_file_rewrite.cpp, over the steps of platform_file_steps.cpp and the walk of platform_file_walk.cpp.
// Threading: any thread.
#include "platform/platform_files.h"

#include "platform/platform_file_steps.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace {

bool copy_out(const std::string &text, char *out, size_t size)
{
    if (text.empty()) {
        errno = ENOENT;
        return false;
    }
    if (text.size() >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

// ---- where a write lands ----------------------------------------------------------------------------------

bool platform_replacement_folder(const char *path, char *out, size_t size)
{
    if (!path || !path[0] || !out || size == 0) {
        errno = EINVAL;
        return false;
    }
    FileWalk t;
    if (!find_target(path, &t))
        return false;
    return copy_out(path_of_descriptor(t.dir), out, size);
}

bool platform_replacement_path(const char *path, char *out, size_t size)
{
    if (!path || !path[0] || !out || size == 0) {
        errno = EINVAL;
        return false;
    }
    FileWalk t;
    if (!resolve_target(path, &t))
        return false;
    return copy_out(joined_path(path_of_descriptor(t.dir), t.name), out, size);
}

bool platform_check_replacement(const char *path, PlatformReplaceCheck *check)
{
    if (!check)
        return false;
    *check = PlatformReplaceCheck{};
    auto say = [&](int error, PlatformReplaceObstacle obstacle, const std::string &blocker, uid_t owner) {
        check->error = error;
        check->obstacle = obstacle;
        check->owner = owner;
        std::snprintf(check->blocker, sizeof check->blocker, "%s", blocker.c_str());
        return false;
    };
    if (!path || !path[0])
        return say(EINVAL, kReplaceOther, "", 0);
    FileWalk t;
    const bool found = resolve_target(path, &t);
    const int error = errno;
    std::string target = t.dir >= 0 ? joined_path(path_of_descriptor(t.dir), t.name) : t.at;
    if (t.stop == WalkStop::kLinkNowhere)
        target = t.leads_to;
    std::snprintf(check->target, sizeof check->target, "%s", target.c_str());
    if (changes_refused_now())
        return say(EBUSY, kReplaceOther, "", 0);
    if (!found) {
        switch (t.stop) {
        case WalkStop::kLinkRefused:
        case WalkStop::kLinkCircle:
        case WalkStop::kLinkNowhere:
            return say(error, kReplaceLinkRefused, t.at, t.at_owner);
        default:
            return say(error, kReplaceOther, t.at, 0);
        }
    }
    if (!t.exists && t.name_was_link)
        return say(ENOENT, kReplaceLinkRefused, t.at, t.at_owner);
    if (t.exists && !S_ISREG(t.st.st_mode))
        return say(S_ISDIR(t.st.st_mode) ? EISDIR : EINVAL, kReplaceOther, target, t.st.st_uid);
    std::string kept;
    if (cut_rewrite_stands(t, &kept))
        return say(EEXIST, kReplaceCutRewrite, kept, t.st.st_uid);
    PlatformReplaceObstacle obstacle = kReplaceClear;
    uid_t owner = 0;
    bool in_folder = false;
    if (const int why = obstacle_of(t, &obstacle, &owner, &in_folder))
        return say(why, obstacle, in_folder ? path_of_descriptor(t.dir) : target, owner);
    return true;
}

void platform_user_name(unsigned uid, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    struct passwd entry {
    }, *found = nullptr;
    char buffer[4096];
    if (getpwuid_r((uid_t)uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        std::snprintf(out, size, "%s", found->pw_name);
    else
        std::snprintf(out, size, "user %u", uid);
}

// ---- folders and files made by other means ------------------------------------------------------------------

bool platform_make_folder(const char *path, unsigned mode)
{
    FileWalk t;
    if (!path || !path[0]) {
        errno = EINVAL;
        return false;
    }
    if (!open_name(path, &t))
        return false;
    if (t.exists) {
        errno = EEXIST;
        return false;
    }
    if (mkdirat(t.dir, t.name.c_str(), (mode_t)mode) != 0)
        return false;
    give_folder_owner_at(t.dir, t.name.c_str());
    return true;
}

void platform_adopt_new_file(const char *path)
{
    const int saved = errno;
    FileWalk t;
    if (geteuid() == 0 && path && path[0] && open_name(path, &t) && t.exists)
        give_folder_owner_at(t.dir, t.name.c_str());
    errno = saved;
}

// A file of a name of this process's own (".corvane_write_probe.tmp-<pid>-<n>"), created exclusively and
// removed at once.
static bool probe_by_name(const char *dir)
{
    const int fd_dir = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_dir < 0)
        return false;
    std::string probe;
    const int fd = create_temp(fd_dir, ".corvane_write_probe", ".tmp", &probe);
    if (fd >= 0) {
        close(fd);
        unlinkat(fd_dir, probe.c_str(), 0);
    }
    close_keeping_errno(fd_dir);
    return fd >= 0;
}

bool platform_folder_writable(const char *dir)
{
    if (!dir || !dir[0])
        return false;
    if (!file_faults().no_unnamed_files) {
        const int fd = open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        // Only a file system without unnamed files (or a kernel without them: EISDIR) asks for the name.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
    }
    return probe_by_name(dir);
}

// ---- reading a file whole ----------------------------------------------------------------------------

// A rewrite of the file open as fd that a run left unfinished is put right before anything reads it: the
// old bytes kept beside it go back into the file (the same file, so fd reads them). Where that cannot be
// done (changes refused, the file no longer writable), the kept copy is read instead: whole bytes either way.
static int settled_for_reading(int fd)
{
    std::string kept;
    const int copy = open_cut_rewrite_copy(fd, &kept);
    if (copy < 0)
        return fd;
    FileWalk t;
    const std::string file = path_of_descriptor(fd);
    if (find_target(file.c_str(), &t) && settle_cut_rewrite(t)) {
        close(copy);
        return fd;
    }
    close(fd);
    return copy;
}

int platform_open_regular_file(const char *path)
{
    if (!path || !path[0]) {
        errno = EINVAL;
        return -1;
    }
    // Without O_NONBLOCK, opening a named pipe waits until a writer opens it too.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    fd = settled_for_reading(fd);
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

FILE *platform_fopen_regular(const char *path)
{
    const int fd = platform_open_regular_file(path);
    if (fd < 0)
        return nullptr;
    FILE *file = fdopen(fd, "rb");
    if (!file)
        close_keeping_errno(fd);
    return file;
}

int platform_read_whole_file(const char *path, size_t max_bytes, uint8_t **data, size_t *length)
{
    if (data)
        *data = nullptr;
    if (length)
        *length = 0;
    if (!path || !path[0] || !data || !length) {
        errno = EINVAL;
        return kPlatformReadFailed;
    }
    const int fd = platform_open_regular_file(path);
    if (fd < 0)
        return errno == ENOENT ? kPlatformReadMissing : kPlatformReadFailed;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close_keeping_errno(fd);
        return kPlatformReadFailed;
    }
    if ((uint64_t)st.st_size > max_bytes) {
        close(fd);
        errno = EFBIG;
        return kPlatformReadFailed;
    }
    uint8_t *bytes = read_to_end(fd, (size_t)st.st_size, max_bytes, length);
    close_keeping_errno(fd);
    if (!bytes)
        return kPlatformReadFailed;
    *data = bytes;
    return kPlatformReadOk;
}
