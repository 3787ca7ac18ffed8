// Opening and reading a regular file whole over POSIX open/read; replacing a file through a temporary file
// in the folder of the file replaced, over POSIX openat/write/fsync/renameat on one descriptor of that
// folder, so that every step of a replacement happens in the folder found at its start. A name that is a
// link is followed here, hop by hop, so that each link's owner is checked before the link is trusted. The
// temporary file is opened with O_EXCL under a name made of the process id and a counter, so it is never
// shared and never follows a link planted under that name; mode 0666 lets the kernel apply the umask.
// Threading: any thread (the counter and the refusal switch are atomic); the fault seam is set by tests only.
#include "platform/platform_files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum : int {
    kTempNameAttempts = 100,
    kLinkHopsMax = 40,  // links one name may lead through, as the kernel allows in a path
};

static PlatformFileFaults s_faults;
static std::atomic<uint32_t> s_temp_counter{0};
static std::atomic<bool> s_changes_refused{false};

void platform_files_set_faults(const PlatformFileFaults *faults)
{
    s_faults = faults ? *faults : PlatformFileFaults{};
}

static void close_keeping_errno(int fd)
{
    int saved = errno;
    close(fd);
    errno = saved;
}

// Removes a file while keeping the errno of the failure that made it unwanted.
static void discard(const std::string &path)
{
    int saved = errno;
    unlink(path.c_str());
    errno = saved;
}

static void discard_at(int dir, const std::string &name)
{
    int saved = errno;
    unlinkat(dir, name.c_str(), 0);
    errno = saved;
}

// ---- refusing every change ------------------------------------------------------------------------------

void platform_files_refuse_changes(bool on)
{
    s_changes_refused = on;
}

bool platform_files_changes_refused()
{
    return s_changes_refused;
}

// EBUSY, with nothing touched, while every change is refused.
static bool refused()
{
    if (!s_changes_refused)
        return false;
    errno = EBUSY;
    return true;
}

// ---- where a write lands ----------------------------------------------------------------------------------

// A file as a write finds it: its folder, open for the whole write, and its name there.
struct Target {
    int dir = -1;
    std::string folder;  // the folder as a path, for what needs one ("." for the working directory)
    std::string name;
    bool exists = false;
    struct stat st {};  // when it exists

    Target() = default;
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;
    ~Target()
    {
        if (dir >= 0)
            close(dir);
    }
};

// A path's folder and last name: "." for a bare name, "/" for a name at the root; a path that ends with
// "/" has an empty name.
static void split_path(std::string_view path, std::string *folder, std::string *name)
{
    const size_t slash = path.rfind('/');
    const bool bare = slash == std::string_view::npos;
    std::string_view dir = bare ? std::string_view(".") : slash == 0 ? std::string_view("/") : path.substr(0, slash);
    *folder = std::string(dir);
    *name = std::string(path.substr(bare ? 0 : slash + 1));
}

static bool names_a_folder(const std::string &name)
{
    return name.empty() || name == "." || name == "..";
}

// The name itself, not followed: its folder opened and what stands under it.
static bool open_name(const char *path, Target *t)
{
    split_path(path, &t->folder, &t->name);
    if (names_a_folder(t->name)) {
        errno = EISDIR;
        return false;
    }
    t->dir = open(t->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (t->dir < 0)
        return false;
    if (fstatat(t->dir, t->name.c_str(), &t->st, AT_SYMLINK_NOFOLLOW) == 0) {
        t->exists = true;
        return true;
    }
    return errno == ENOENT;
}

// A link redirects a write only when it belongs to this process's user: a link that another user planted
// in a folder both may write (a shared or temporary folder) never sends the player's file elsewhere, and a
// link another user made never has this process (root, say) write where that user could not.
static bool link_trusted(const struct stat &link)
{
    return link.st_uid == geteuid();
}

static bool read_link_at(int dir, const std::string &name, std::string *to)
{
    char buffer[PATH_MAX];
    ssize_t n = readlinkat(dir, name.c_str(), buffer, sizeof buffer);
    if (n < 0)
        return false;
    if ((size_t)n >= sizeof buffer) {
        errno = ENAMETOOLONG;
        return false;
    }
    to->assign(buffer, (size_t)n);
    return true;
}

// Moves t one hop along the link it stands on: to the link's folder and name.
static bool follow_link(Target *t)
{
    if (!link_trusted(t->st)) {
        errno = EACCES;
        return false;
    }
    std::string to, folder, name;
    if (!read_link_at(t->dir, t->name, &to))
        return false;
    split_path(to, &folder, &name);
    if (names_a_folder(name)) {
        errno = EISDIR;
        return false;
    }
    // An absolute folder ignores the descriptor; a relative one is taken from the link's own folder.
    int next = openat(t->dir, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0)
        return false;
    close(t->dir);
    t->dir = next;
    t->folder = folder[0] == '/' ? folder : t->folder + "/" + folder;
    t->name = name;
    if (fstatat(t->dir, t->name.c_str(), &t->st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;  // ENOENT: the link leads nowhere
    return true;
}

// The file a write of path replaces: path itself, or the regular file its links lead to. False with errno:
// ENOENT for a link that leads nowhere, EACCES for a link that is not trusted, ELOOP, EISDIR for a folder,
// EINVAL for a link to something that is no regular file, or the reason a folder could not be opened.
static bool find_target(const char *path, Target *t)
{
    if (!open_name(path, t))
        return false;
    for (int hop = 0; t->exists && S_ISLNK(t->st.st_mode); hop++) {
        if (hop == kLinkHopsMax) {
            errno = ELOOP;
            return false;
        }
        if (!follow_link(t))
            return false;
        if (!S_ISLNK(t->st.st_mode) && !S_ISREG(t->st.st_mode) && !S_ISDIR(t->st.st_mode)) {
            errno = EINVAL;
            return false;
        }
    }
    if (t->exists && S_ISDIR(t->st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return true;
}

// The player marked the file read-only: this process's user may not write it (what `chmod a-w` leaves).
// Root, whom permissions do not stop, is held to the mode's write bits, as editors hold it.
static bool marked_read_only(const Target &t)
{
    if (!t.exists || S_ISLNK(t.st.st_mode))
        return false;
    if (geteuid() == 0)
        return (t.st.st_mode & 0222) == 0;
    return faccessat(t.dir, t.name.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM);
}

// Finds where a write of path lands and whether it may happen at all.
static bool prepare(const char *path, Target *t)
{
    if (refused() || !find_target(path, t))
        return false;
    if (marked_read_only(*t)) {
        errno = EACCES;
        return false;
    }
    return true;
}

// ---- the temporary file -----------------------------------------------------------------------------------

// "<name>.tmp-<pid>-<n>" beside the file, so the rename stays within one folder.
static int create_temp(const Target &t, std::string *temp)
{
    for (int attempt = 0; attempt < kTempNameAttempts; attempt++) {
        char suffix[40];
        std::snprintf(suffix, sizeof(suffix), ".tmp-%ld-%u", (long)getpid(), (unsigned)s_temp_counter++);
        *temp = t.name + suffix;
        int fd = openat(t.dir, temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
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

// Fills fd with the bytes, commits them to the disk and closes it; false with errno (fd closed either way).
static bool fill_and_close(int fd, const void *data, size_t length)
{
    if (!write_all(fd, static_cast<const uint8_t *>(data), length) || !commit(fd)) {
        close_keeping_errno(fd);
        return false;
    }
    return close(fd) == 0;
}

// Writes the whole temporary file beside t's file and closes it; on failure it is removed again. A file
// that is replaced hands its mode on (best effort: some file systems store none).
static bool write_temp(const Target &t, const void *data, size_t length, std::string *temp)
{
    int fd = create_temp(t, temp);
    if (fd < 0)
        return false;
    if (t.exists && S_ISREG(t.st.st_mode))
        fchmod(fd, t.st.st_mode & 07777);
    if (!fill_and_close(fd, data, length)) {
        discard_at(t.dir, *temp);
        return false;
    }
    return true;
}

// Commits the folder's entries, so a rename itself survives a power cut. Not every system lets a folder
// be synced; the new file is in place either way.
static void commit_folder(const Target &t)
{
    fsync(t.dir);
}

static bool publish(const Target &t, const std::string &temp)
{
    if (renameat(t.dir, temp.c_str(), t.dir, t.name.c_str()) != 0) {
        discard_at(t.dir, temp);
        return false;
    }
    commit_folder(t);
    return true;
}

// ---- replacing files --------------------------------------------------------------------------------------

static bool valid_write(const PlatformFileWrite &file)
{
    return file.path && file.path[0] && (file.data || !file.length);
}

bool platform_replace_files(const PlatformFileWrite *files, size_t count, size_t *failed)
{
    size_t unused = 0;
    if (!failed)
        failed = &unused;
    *failed = 0;
    if (!files && count) {
        errno = EINVAL;
        return false;
    }
    std::unique_ptr<Target[]> targets(new Target[count]);
    std::unique_ptr<std::string[]> temps(new std::string[count]);
    for (size_t i = 0; i < count; i++) {
        *failed = i;
        if (!valid_write(files[i])) {
            errno = EINVAL;
            return false;
        }
        if (!prepare(files[i].path, &targets[i]))
            return false;
    }
    for (size_t i = 0; i < count; i++) {
        if (!write_temp(targets[i], files[i].data, files[i].length, &temps[i])) {
            *failed = i;
            while (i-- > 0)
                discard_at(targets[i].dir, temps[i]);
            return false;
        }
    }
    for (size_t i = 0; i < count; i++) {
        if (renameat(targets[i].dir, temps[i].c_str(), targets[i].dir, targets[i].name.c_str()) != 0) {
            *failed = i;
            for (size_t k = i; k < count; k++)
                discard_at(targets[k].dir, temps[k]);
            return false;
        }
    }
    for (size_t i = 0; i < count; i++)
        commit_folder(targets[i]);
    *failed = count;
    return true;
}

bool platform_replace_file(const char *path, const void *data, size_t length)
{
    const PlatformFileWrite file = {path, data, length};
    return platform_replace_files(&file, 1, nullptr);
}

bool platform_replace_file_from_temp(const char *temp_path, const char *path)
{
    if (!temp_path || !temp_path[0] || !path || !path[0]) {
        errno = EINVAL;
        return false;
    }
    Target t;
    int fd = -1;
    if (!prepare(path, &t) || (fd = open(temp_path, O_RDONLY | O_CLOEXEC)) < 0) {
        discard(temp_path);
        return false;
    }
    if (t.exists && S_ISREG(t.st.st_mode))
        fchmod(fd, t.st.st_mode & 07777);
    if (!commit(fd)) {
        close_keeping_errno(fd);
        discard(temp_path);
        return false;
    }
    if (close(fd) != 0 || renameat(AT_FDCWD, temp_path, t.dir, t.name.c_str()) != 0) {
        discard(temp_path);
        return false;
    }
    commit_folder(t);
    return true;
}

// ---- keeping a backup -------------------------------------------------------------------------------------

static bool make_hard_link(int dir, const std::string &from, const std::string &to)
{
    if (s_faults.no_hard_links) {
        errno = EPERM;
        return false;
    }
    return linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0;
}

// What link() answers on a file system without hard links, or where the system refuses one for a file
// of another owner (protected hard links): the rename order still works there.
static bool links_unavailable(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS;
}

// Without hard links: old file to the backup, new file into place, and the old one put back when the
// second step fails.
static bool publish_by_renames(const Target &t, const std::string &temp, const std::string &backup)
{
    if (renameat(t.dir, t.name.c_str(), t.dir, backup.c_str()) != 0) {
        discard_at(t.dir, temp);
        return false;
    }
    if (renameat(t.dir, temp.c_str(), t.dir, t.name.c_str()) != 0) {
        int saved = errno;
        renameat(t.dir, backup.c_str(), t.dir, t.name.c_str());
        errno = saved;
        discard_at(t.dir, temp);
        return false;
    }
    commit_folder(t);
    return true;
}

// What backup_path adds to path: a suffix without "/" (".bak"), or null when it is no such thing.
static const char *backup_suffix(const char *path, const char *backup_path)
{
    size_t n = std::strlen(path);
    if (std::strncmp(backup_path, path, n) != 0 || !backup_path[n] || std::strchr(backup_path + n, '/'))
        return nullptr;
    return backup_path + n;
}

bool platform_replace_file_keeping_backup(const char *path, const char *backup_path, const void *data, size_t length)
{
    if (!path || !path[0] || !backup_path || (!data && length) || !backup_suffix(path, backup_path)) {
        errno = EINVAL;
        return false;
    }
    Target t;
    if (!prepare(path, &t))
        return false;
    const std::string backup = t.name + backup_suffix(path, backup_path);
    std::string temp;
    if (!write_temp(t, data, length, &temp))
        return false;
    if (!t.exists)
        return publish(t, temp);
    if (unlinkat(t.dir, backup.c_str(), 0) != 0 && errno != ENOENT) {
        discard_at(t.dir, temp);
        return false;
    }
    if (make_hard_link(t.dir, t.name, backup))
        return publish(t, temp);
    if (!links_unavailable(errno)) {
        discard_at(t.dir, temp);
        return false;
    }
    return publish_by_renames(t, temp, backup);
}

// ---- creating a file that is not there yet ----------------------------------------------------------------

static bool rename_without_replacing(const Target &t, const std::string &temp)
{
    if (s_faults.no_exclusive_rename) {
        errno = EINVAL;
        return false;
    }
    return renameat2(t.dir, temp.c_str(), t.dir, t.name.c_str(), RENAME_NOREPLACE) == 0;
}

// Where neither a hard link nor an exclusive rename exists: the name itself is created exclusively (never
// through a link) and filled; a write that fails removes it again.
static bool create_in_place(const Target &t, const void *data, size_t length)
{
    int fd = openat(t.dir, t.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    if (!fill_and_close(fd, data, length)) {
        discard_at(t.dir, t.name);
        return false;
    }
    commit_folder(t);
    return true;
}

bool platform_create_file_exclusive(const char *path, const void *data, size_t length)
{
    if (!path || !path[0] || (!data && length)) {
        errno = EINVAL;
        return false;
    }
    Target t;
    if (refused() || !open_name(path, &t))
        return false;
    if (t.exists) {
        errno = EEXIST;
        return false;
    }
    std::string temp;
    if (!write_temp(t, data, length, &temp))
        return false;
    // link() never replaces anything, a link that leads nowhere included: EEXIST then.
    if (make_hard_link(t.dir, temp, t.name)) {
        discard_at(t.dir, temp);
        commit_folder(t);
        return true;
    }
    if (!links_unavailable(errno)) {
        discard_at(t.dir, temp);
        return false;
    }
    if (rename_without_replacing(t, temp)) {
        commit_folder(t);
        return true;
    }
    discard_at(t.dir, temp);
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return false;
    return create_in_place(t, data, length);
}

// ---- removing a file --------------------------------------------------------------------------------------

bool platform_remove_file(const char *path)
{
    if (!path || !path[0]) {
        errno = EINVAL;
        return false;
    }
    Target t;
    if (refused() || !open_name(path, &t))
        return false;
    if (!t.exists) {
        errno = ENOENT;
        return false;
    }
    if (S_ISDIR(t.st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (marked_read_only(t)) {
        errno = EACCES;
        return false;
    }
    if (unlinkat(t.dir, t.name.c_str(), 0) != 0)
        return false;
    commit_folder(t);
    return true;
}

// ---- folders ----------------------------------------------------------------------------------------------

bool platform_replacement_folder(const char *path, char *out, size_t size)
{
    if (!path || !path[0] || !out || size == 0) {
        errno = EINVAL;
        return false;
    }
    Target t;
    char resolved[PATH_MAX];
    if (!find_target(path, &t) || !realpath(t.folder.c_str(), resolved))
        return false;
    if (std::strlen(resolved) >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::strcpy(out, resolved);
    return true;
}

// A file of a name of this process's own (".corvane_write_probe.tmp-<pid>-<n>"), created exclusively and
// removed at once.
static bool probe_by_name(const char *dir)
{
    Target t;
    t.name = ".corvane_write_probe";
    t.dir = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (t.dir < 0)
        return false;
    std::string probe;
    int fd = create_temp(t, &probe);
    if (fd < 0)
        return false;
    close(fd);
    unlinkat(t.dir, probe.c_str(), 0);
    return true;
}

bool platform_folder_writable(const char *dir)
{
    if (!dir || !dir[0])
        return false;
    if (!s_faults.no_unnamed_files) {
        int fd = open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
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
