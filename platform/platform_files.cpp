// Opening and reading a regular file whole over POSIX open/read, and replacing a file through a temporary file in its
// folder, over POSIX open/write/fsync/rename. The
// temporary file is opened with O_EXCL under a name made of the process id and a counter, so it is never
// shared and never follows a link planted under that name; mode 0666 lets the kernel apply the umask.
// A probe of whether a folder takes files is created exclusively too. The folder guard resolves each
// target's folder through realpath and compares it with the guarded one.
// Threading: any thread (the counter is atomic); the fault seam is set by tests only, the guard at start.
#include "platform/platform_files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum : int {
    kTempNameAttempts = 100,
};

static PlatformFileFaults s_faults;
static std::atomic<uint32_t> s_temp_counter{0};
// The folder whose files are kept as they are (platform_files_guard_folder), resolved; empty: none.
static std::string s_guarded;

void platform_files_set_faults(const PlatformFileFaults *faults)
{
    s_faults = faults ? *faults : PlatformFileFaults{};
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

// An empty regular file of this user under the probe's name: a probe whose process ended before it could
// remove it. Anything else there (a link, a folder, a file with bytes) is left alone.
static bool leftover_probe(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && st.st_uid == geteuid();
}

static int create_probe(const char *path)
{
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool platform_folder_writable(const char *dir)
{
    if (!dir || !dir[0])
        return false;
    std::string probe = dir;
    if (probe.back() != '/')
        probe += '/';
    probe += ".corvane_write_probe";
    int fd = create_probe(probe.c_str());
    if (fd < 0 && errno == EEXIST && leftover_probe(probe.c_str()) && unlink(probe.c_str()) == 0)
        fd = create_probe(probe.c_str());
    if (fd < 0)
        return false;
    close(fd);
    unlink(probe.c_str());
    return true;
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

// Writes the whole temporary file and closes it; on failure it is removed again. keep_mode: the file gets
// the mode of the file it will replace.
static bool write_temp(const char *path, const void *data, size_t length, std::string *temp, bool keep_mode = true)
{
    int fd = create_temp(path, temp);
    if (fd < 0)
        return false;
    if (keep_mode)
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

// ---- the folder guard --------------------------------------------------------------------------------

void platform_files_guard_folder(const char *folder)
{
    s_guarded.clear();
    if (!folder || !folder[0])
        return;
    char resolved[PATH_MAX];
    s_guarded = realpath(folder, resolved) ? resolved : folder;
    while (s_guarded.size() > 1 && s_guarded.back() == '/')
        s_guarded.pop_back();
}

bool platform_files_guarded(const char *path)
{
    if (s_guarded.empty() || !path || !path[0])
        return false;
    // The folder the file would be renamed into, as the system resolves it. A folder that is not there
    // takes no file: the replacement fails by itself.
    char resolved[PATH_MAX];
    if (!realpath(folder_of(path).c_str(), resolved))
        return false;
    size_t n = s_guarded.size();
    if (s_guarded == "/")
        return true;
    return std::strncmp(resolved, s_guarded.c_str(), n) == 0 && (resolved[n] == '\0' || resolved[n] == '/');
}

// EBUSY, with nothing touched, when the guard keeps path as it is.
static bool refused_by_guard(const char *path)
{
    if (!platform_files_guarded(path))
        return false;
    errno = EBUSY;
    return true;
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
    if (refused_by_guard(path))
        return false;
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
    if (refused_by_guard(path)) {
        discard(temp_path);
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
    if (refused_by_guard(path) || refused_by_guard(backup_path))
        return false;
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

// ---- creating a file that is not there yet ------------------------------------------------------------

static bool rename_without_replacing(const char *from, const char *to)
{
    if (s_faults.no_exclusive_rename) {
        errno = EINVAL;
        return false;
    }
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
}

// Where neither a hard link nor an exclusive rename exists: the name itself is created exclusively (never
// through a link) and filled; a write that fails removes it again.
static bool create_in_place(const char *path, const void *data, size_t length)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    if (!write_all(fd, static_cast<const uint8_t *>(data), length) || !commit(fd)) {
        close_keeping_errno(fd);
        discard(path);
        return false;
    }
    if (close(fd) != 0) {
        discard(path);
        return false;
    }
    commit_folder(path);
    return true;
}

bool platform_create_file_exclusive(const char *path, const void *data, size_t length)
{
    if (!path || !path[0] || (!data && length)) {
        errno = EINVAL;
        return false;
    }
    if (refused_by_guard(path))
        return false;
    std::string temp;
    if (!write_temp(path, data, length, &temp, false))
        return false;
    // link() never replaces anything, a link that leads nowhere included: EEXIST then.
    if (make_hard_link(temp.c_str(), path)) {
        discard(temp);
        commit_folder(path);
        return true;
    }
    if (!links_unavailable(errno)) {
        discard(temp);
        return false;
    }
    if (rename_without_replacing(temp.c_str(), path)) {
        commit_folder(path);
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) {
        discard(temp);
        return false;
    }
    discard(temp);
    return create_in_place(path, data, length);
}

// ---- reading a file whole ----------------------------------------------------------------------------

// One read() that the fault seam may cut short: past the limit it fails with EIO.
static ssize_t read_some(int fd, uint8_t *into, size_t wanted, size_t already_read)
{
    if (s_faults.read_limit >= 0) {
        if (already_read >= (uint64_t)s_faults.read_limit) {
            errno = EIO;
            return -1;
        }
        size_t allowed = (size_t)((uint64_t)s_faults.read_limit - already_read);
        if (wanted > allowed)
            wanted = allowed;
    }
    return read(fd, into, wanted);
}

// Reads fd to its end into a growing buffer (the size from fstat is only a hint: the file may grow or be
// a pipe). Null with errno set on a read error, EFBIG past max_bytes, ENOMEM.
static uint8_t *read_to_end(int fd, size_t size_hint, size_t max_bytes, size_t *length)
{
    size_t capacity = size_hint < max_bytes ? size_hint + 1 : max_bytes + 1;
    if (capacity < 256)
        capacity = 256;
    size_t size = 0;
    uint8_t *buffer = static_cast<uint8_t *>(malloc(capacity + 1));
    while (buffer) {
        if (size == capacity) {
            size_t grown = capacity > SIZE_MAX / 4 ? SIZE_MAX / 2 : capacity * 2;
            uint8_t *bigger = static_cast<uint8_t *>(realloc(buffer, grown + 1));
            if (!bigger)
                break;
            buffer = bigger;
            capacity = grown;
        }
        ssize_t n = read_some(fd, buffer + size, capacity - size, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int saved = errno;
            free(buffer);
            errno = saved;
            return nullptr;
        }
        if (n == 0) {
            buffer[size] = 0;
            *length = size;
            return buffer;
        }
        size += (size_t)n;
        if (size > max_bytes) {
            free(buffer);
            errno = EFBIG;
            return nullptr;
        }
    }
    free(buffer);
    errno = ENOMEM;
    return nullptr;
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
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

FILE *platform_fopen_regular(const char *path)
{
    int fd = platform_open_regular_file(path);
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
    int fd = platform_open_regular_file(path);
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
