// Replacing a file through a temporary file in its folder, over POSIX open/write/fsync/rename. The
// temporary file is opened with O_EXCL under a name made of the process id and a counter, so it is never
// shared and never follows a link planted under that name; mode 0666 lets the kernel apply the umask.
// Threading: any thread (the counter is atomic); the fault seam is set by tests only.
#include "platform/platform_files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum : int {
    kTempNameAttempts = 100,
};

static PlatformFileFaults s_faults = {-1, false, false};
static std::atomic<uint32_t> s_temp_counter{0};

void platform_files_set_faults(const PlatformFileFaults *faults)
{
    s_faults = faults ? *faults : PlatformFileFaults{-1, false, false};
}

// Removes a file while keeping the errno of the failure that made it unwanted.
static void discard(const std::string &path)
{
    int saved = errno;
    unlink(path.c_str());
    errno = saved;
}

static void close_keeping_errno(int fd)
{
    int saved = errno;
    close(fd);
    errno = saved;
}

// "<path>.tmp-<pid>-<n>": beside the target, so the rename stays within one file system.
static int create_temp(const char *path, std::string *temp)
{
    for (int attempt = 0; attempt < kTempNameAttempts; attempt++) {
        char suffix[40];
        std::snprintf(suffix, sizeof(suffix), ".tmp-%ld-%u", (long)getpid(), (unsigned)s_temp_counter++);
        *temp = std::string(path) + suffix;
        int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// A replaced file keeps its mode. Best effort: some file systems store no modes.
static void keep_mode_of(const char *path, int fd)
{
    struct stat existing;
    if (stat(path, &existing) == 0 && S_ISREG(existing.st_mode))
        fchmod(fd, existing.st_mode & 07777);
}

static bool write_all(int fd, const uint8_t *data, size_t length)
{
    size_t allowed = length;
    if (s_faults.write_limit >= 0 && (uint64_t)s_faults.write_limit < length)
        allowed = (size_t)s_faults.write_limit;
    size_t done = 0;
    while (done < length) {
        if (done >= allowed) {
            errno = ENOSPC;
            return false;
        }
        ssize_t n = write(fd, data + done, allowed - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

static bool commit(int fd)
{
    if (s_faults.fail_sync) {
        errno = EIO;
        return false;
    }
    return fsync(fd) == 0;
}

// Writes the whole temporary file and closes it; on failure it is removed again.
static bool write_temp(const char *path, const void *data, size_t length, std::string *temp)
{
    int fd = create_temp(path, temp);
    if (fd < 0)
        return false;
    keep_mode_of(path, fd);
    if (!write_all(fd, static_cast<const uint8_t *>(data), length) || !commit(fd)) {
        close_keeping_errno(fd);
        discard(*temp);
        return false;
    }
    if (close(fd) != 0) {
        discard(*temp);
        return false;
    }
    return true;
}

// The folder that holds path: "." for a bare name, "/" for a file at the root.
static std::string folder_of(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    if (!slash)
        return std::string(".");
    return std::string(path, slash == path ? 1 : (size_t)(slash - path));
}

// Commits the folder's entries, so the rename itself survives a power cut. Not every system lets a
// folder be opened or synced; the new file is in place either way.
static void commit_folder(const char *path)
{
    int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

static bool publish(const std::string &temp, const char *path)
{
    if (rename(temp.c_str(), path) != 0) {
        discard(temp);
        return false;
    }
    commit_folder(path);
    return true;
}

bool platform_replace_file(const char *path, const void *data, size_t length)
{
    if (!path || !path[0] || (!data && length)) {
        errno = EINVAL;
        return false;
    }
    std::string temp;
    if (!write_temp(path, data, length, &temp))
        return false;
    return publish(temp, path);
}

bool platform_replace_file_from_temp(const char *temp_path, const char *path)
{
    if (!temp_path || !temp_path[0] || !path || !path[0]) {
        errno = EINVAL;
        return false;
    }
    int fd = open(temp_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        discard(temp_path);
        return false;
    }
    if (!commit(fd)) {
        close_keeping_errno(fd);
        discard(temp_path);
        return false;
    }
    if (close(fd) != 0) {
        discard(temp_path);
        return false;
    }
    return publish(temp_path, path);
}

static bool make_hard_link(const char *from, const char *to)
{
    if (s_faults.no_hard_links) {
        errno = EPERM;
        return false;
    }
    return link(from, to) == 0;
}

// What link() answers on a file system without hard links, or where the system refuses one for a file
// of another owner (protected hard links): the rename order still works there.
static bool links_unavailable(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS;
}

// Without hard links: old file to the backup, new file into place, and the old one put back when the
// second step fails.
static bool publish_by_renames(const std::string &temp, const char *path, const char *backup_path)
{
    if (rename(path, backup_path) != 0) {
        discard(temp);
        return false;
    }
    if (rename(temp.c_str(), path) != 0) {
        int saved = errno;
        rename(backup_path, path);
        errno = saved;
        discard(temp);
        return false;
    }
    commit_folder(path);
    return true;
}

bool platform_replace_file_keeping_backup(const char *path, const char *backup_path, const void *data, size_t length)
{
    if (!path || !path[0] || !backup_path || !backup_path[0] || (!data && length)) {
        errno = EINVAL;
        return false;
    }
    struct stat current;
    bool have_current = lstat(path, &current) == 0;
    if (have_current && S_ISDIR(current.st_mode)) {
        errno = EISDIR;
        return false;
    }
    std::string temp;
    if (!write_temp(path, data, length, &temp))
        return false;
    if (!have_current)
        return publish(temp, path);
    if (unlink(backup_path) != 0 && errno != ENOENT) {
        discard(temp);
        return false;
    }
    if (make_hard_link(path, backup_path))
        return publish(temp, path);
    if (!links_unavailable(errno)) {
        discard(temp);
        return false;
    }
    return publish_by_renames(temp, path, backup_path);
}
