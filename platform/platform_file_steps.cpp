// Platform file steps on POSIX: openat/write/fsync/renameat on one descriptor of the folder a write lands
// in, so every step of a write happens in the folder found at its start. The temporary file is opened with
// O_EXCL|O_NOFOLLOW under a name made of the process id and a counter, so it is never shared and never
// follows a link planted under that name; mode 0666 lets the kernel apply the umask.
// Threading: any thread (the counter and the refusal switch are atomic); the fault seam is set by tests only.
#include "platform/platform_file_steps.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kTempNameAttempts = 100;

PlatformFileFaults s_faults;
std::atomic<uint32_t> s_temp_counter{0};
std::atomic<bool> s_changes_refused{false};

// The walk's folder reopened for reading, so it can be committed and its flags read.
bool reopen_for_writing(FileWalk *t)
{
    const int dir = openat(t->dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    close(t->dir);
    t->dir = dir;
    return true;
}

// The file system's own flags of an open file or folder (`chattr`); 0 where it keeps none.
int attribute_flags(int fd)
{
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return 0;
    return flags;
}

bool may_not_change(int flags)
{
    return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

} // namespace

PlatformFileFaults &file_faults()
{
    return s_faults;
}

void platform_files_set_faults(const PlatformFileFaults *faults)
{
    s_faults = faults ? *faults : PlatformFileFaults{};
}

void platform_files_refuse_changes(bool on)
{
    s_changes_refused = on;
}

bool platform_files_changes_refused()
{
    return s_changes_refused;
}

bool changes_refused_now()
{
    if (!s_changes_refused)
        return false;
    errno = EBUSY;
    return true;
}

void close_keeping_errno(int fd)
{
    const int saved = errno;
    close(fd);
    errno = saved;
}

void discard_at(int dir, const std::string &name)
{
    const int saved = errno;
    unlinkat(dir, name.c_str(), 0);
    errno = saved;
}

// ---- where a write lands ------------------------------------------------------------------------------------

bool resolve_target(const char *path, FileWalk *t)
{
    return walk_path(path, WalkLinks::kChecked, WalkEnd::kFollow, t) && reopen_for_writing(t);
}

bool find_target(const char *path, FileWalk *t)
{
    if (!resolve_target(path, t))
        return false;
    if (!t->exists) {
        if (!t->name_was_link)
            return true;
        errno = ENOENT; // a link that leads nowhere
        return false;
    }
    if (S_ISREG(t->st.st_mode))
        return true;
    errno = S_ISDIR(t->st.st_mode) ? EISDIR : EINVAL;
    return false;
}

bool open_name(const char *path, FileWalk *t)
{
    return walk_path(path, WalkLinks::kChecked, WalkEnd::kName, t) && reopen_for_writing(t);
}

bool prepare_target(const char *path, FileWalk *t)
{
    if (changes_refused_now() || !find_target(path, t))
        return false;
    if (t->exists && !settle_cut_rewrite(*t))
        return false;
    if (t->exists && fstatat(t->dir, t->name.c_str(), &t->st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    PlatformReplaceObstacle obstacle = kReplaceClear;
    uid_t owner = 0;
    bool in_folder = false;
    if (const int error = obstacle_of(*t, &obstacle, &owner, &in_folder)) {
        errno = error;
        return false;
    }
    return true;
}

// ---- what may refuse a change -------------------------------------------------------------------------------

// The mark is the player's, not an accident of ownership: a file of another user (say one a run as root
// left behind) whose write bits are set is replaced, in a folder that lets the player rename over it.
bool marked_read_only(const struct stat &st)
{
    return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

int obstacle_of(const FileWalk &t, PlatformReplaceObstacle *obstacle, uid_t *owner, bool *in_folder)
{
    struct stat folder {};
    if (fstat(t.dir, &folder) != 0)
        return errno;
    *in_folder = true;
    *owner = folder.st_uid;
    if (faccessat(t.dir, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        *obstacle = kReplaceFolderNotWritable;
        return errno;
    }
    if (may_not_change(attribute_flags(t.dir))) {
        *obstacle = kReplaceImmutable;
        return EPERM;
    }
    if (!t.exists)
        return 0;
    *in_folder = false;
    *owner = t.st.st_uid;
    if (marked_read_only(t.st)) {
        *obstacle = kReplaceMarkedReadOnly;
        return EACCES;
    }
    // In a folder with the sticky bit only the file's owner, the folder's owner and root may rename over it.
    const uid_t me = geteuid();
    if ((folder.st_mode & S_ISVTX) && me != 0 && t.st.st_uid != me && folder.st_uid != me) {
        *obstacle = kReplaceOthersInStickyFolder;
        return EPERM;
    }
    const int fd = openat(t.dir, t.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        const bool fixed = may_not_change(attribute_flags(fd));
        close(fd);
        if (fixed) {
            *obstacle = kReplaceImmutable;
            return EPERM;
        }
    }
    // A file with other names is rewritten where it stands, after its old bytes are read: both must be
    // allowed, or the rewrite does not start.
    if (has_other_names(t) && faccessat(t.dir, t.name.c_str(), R_OK | W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        *obstacle = kReplaceFileNotWritable;
        return errno;
    }
    return 0;
}

// ---- the temporary file -----------------------------------------------------------------------------------

int create_temp(int dir, const std::string &name, const char *tag, std::string *temp)
{
    for (int attempt = 0; attempt < kTempNameAttempts; attempt++) {
        char suffix[48];
        std::snprintf(suffix, sizeof(suffix), "%s-%ld-%u", tag, (long)getpid(), (unsigned)s_temp_counter++);
        *temp = name + suffix;
        const int fd = openat(dir, temp->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool write_all(int fd, const uint8_t *data, size_t length)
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
        const ssize_t n = write(fd, data + done, allowed - done);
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

bool commit(int fd)
{
    bool broken = s_faults.fail_sync;
    if (!broken && s_faults.sync_fail_at > 0) {
        s_faults.sync_fail_at--;
    } else if (!broken && s_faults.sync_fail_at == 0) {
        broken = true;
        if (--s_faults.sync_fails <= 0)
            s_faults.sync_fail_at = -1;
    }
    if (broken) {
        errno = EIO;
        return false;
    }
    return fsync(fd) == 0;
}

bool fill_and_close(int fd, const void *data, size_t length)
{
    if (!write_all(fd, static_cast<const uint8_t *>(data), length) || !commit(fd)) {
        close_keeping_errno(fd);
        return false;
    }
    return close(fd) == 0;
}

bool write_temp(const FileWalk &t, const void *data, size_t length, std::string *temp)
{
    const int fd = create_temp(t.dir, t.name, ".tmp", temp);
    if (fd < 0)
        return false;
    give_owner(fd, t);
    if (t.exists)
        fchmod(fd, t.st.st_mode & 07777);
    if (!fill_and_close(fd, data, length)) {
        discard_at(t.dir, *temp);
        return false;
    }
    return true;
}

void commit_folder(int dir)
{
    fsync(dir);
}

// ---- owners -------------------------------------------------------------------------------------------------

// Running as root, a file keeps the owner and group it had, and one made anew gets those of its folder when
// the folder belongs to another user: a run as root (with sudo, say) leaves nothing in the player's folder
// that the player cannot change afterwards. Best effort, as a file system may store no owners.
void give_owner(int fd, const FileWalk &t)
{
    if (geteuid() != 0)
        return;
    if (t.exists) {
        if (fchown(fd, t.st.st_uid, t.st.st_gid) != 0) {
        }
        return;
    }
    struct stat folder {};
    if (fstat(t.dir, &folder) == 0 && folder.st_uid != 0 && fchown(fd, folder.st_uid, folder.st_gid) != 0) {
    }
}

void give_folder_owner_at(int dir, const char *name)
{
    struct stat folder {};
    if (geteuid() != 0 || fstat(dir, &folder) != 0 || folder.st_uid == 0)
        return;
    if (fchownat(dir, name, folder.st_uid, folder.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
    }
}

// ---- putting a file in place --------------------------------------------------------------------------------

bool rename_fault()
{
    if (s_faults.rename_fail_at < 0)
        return false;
    if (s_faults.rename_fail_at-- != 0)
        return false;
    errno = EIO;
    return true;
}

bool rename_flags_unavailable(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// What link() answers on a file system without hard links, or where the system refuses one for a file of
// another owner (protected hard links).
bool links_unavailable(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS;
}

bool make_hard_link(int dir, const std::string &from, const std::string &to)
{
    if (s_faults.no_hard_links) {
        errno = EPERM;
        return false;
    }
    return linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0;
}

bool rename_without_replacing(int dir, const std::string &from, const std::string &to)
{
    if (s_faults.no_exclusive_rename) {
        errno = EINVAL;
        return false;
    }
    return renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0;
}

// ---- files with other names ---------------------------------------------------------------------------------

bool has_other_names(const FileWalk &t, const struct stat *also_ours)
{
    if (!t.exists || t.st.st_nlink <= 1)
        return false;
    const bool alias = also_ours && also_ours->st_dev == t.st.st_dev && also_ours->st_ino == t.st.st_ino;
    return t.st.st_nlink - (alias ? 1 : 0) > 1;
}

bool read_current(const FileWalk &t, std::vector<uint8_t> *bytes)
{
    const int fd = openat(t.dir, t.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t length = 0;
    uint8_t *data = read_to_end(fd, (size_t)t.st.st_size, (size_t)t.st.st_size + (1u << 20), &length);
    close_keeping_errno(fd);
    if (!data)
        return false;
    bytes->assign(data, data + length);
    free(data);
    return true;
}

// One read() that the fault seam may cut short: past the limit it fails with EIO.
static ssize_t read_some(int fd, uint8_t *into, size_t wanted, size_t already_read)
{
    if (s_faults.read_limit >= 0) {
        if (already_read >= (uint64_t)s_faults.read_limit) {
            errno = EIO;
            return -1;
        }
        const size_t allowed = (size_t)((uint64_t)s_faults.read_limit - already_read);
        if (wanted > allowed)
            wanted = allowed;
    }
    return read(fd, into, wanted);
}

// The size from fstat is only a hint: the file may grow, or be a pipe.
uint8_t *read_to_end(int fd, size_t size_hint, size_t max_bytes, size_t *length)
{
    size_t capacity = size_hint < max_bytes ? size_hint + 1 : max_bytes + 1;
    if (capacity < 256)
        capacity = 256;
    size_t size = 0;
    uint8_t *buffer = static_cast<uint8_t *>(malloc(capacity + 1));
    while (buffer) {
        if (size == capacity) {
            const size_t grown = capacity > SIZE_MAX / 4 ? SIZE_MAX / 2 : capacity * 2;
            uint8_t *bigger = static_cast<uint8_t *>(realloc(buffer, grown + 1));
            if (!bigger)
                break;
            buffer = bigger;
            capacity = grown;
        }
        const ssize_t n = read_some(fd, buffer + size, capacity - size, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int saved = errno;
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
