// Opening and reading a regular file whole over POSIX open/read; replacing a file through a temporary file
// in the folder of the file replaced, over POSIX openat/write/fsync/renameat on one descriptor of that
// folder, so that every step of a replacement happens in the folder found at its start. A name that is a
// link is followed here, hop by hop, so that each link's owner is checked before the link is trusted. The
// temporary file is opened with O_EXCL under a name made of the process id and a counter, so it is never
// shared and never follows a link planted under that name; mode 0666 lets the kernel apply the umask.
// Threading: any thread (the counter and the refusal switch are atomic); the fault seam is set by tests only.
#include "platform/platform_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

enum : int {
    kTempNameAttempts = 100,
    kLinkHopsMax = 40,  // links one name may lead through, as the kernel allows in a path
};

static PlatformFileFaults s_faults;

static uint8_t *read_to_end(int fd, size_t size_hint, size_t max_bytes, size_t *length);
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

// A file as a write finds it: its folder, open for the whole write, and its name there. The walk that
// found it also says what stopped it, for the messages that tell the player what stands in the way.
struct Target {
    int dir = -1;
    std::string name;
    bool exists = false;
    struct stat st {};  // when it exists
    int links_followed = 0;      // links on the whole way, folder links included
    bool name_was_link = false;  // the file's own name (or a link it led to) was a link
    std::string last_link;  // the last link followed (or refused), as an absolute path
    uid_t last_link_owner = 0;
    std::string stopped_at;  // the name on the way that was missing, refused or no folder

    Target() = default;
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;
    ~Target()
    {
        if (dir >= 0)
            close(dir);
    }
};

// The absolute path of what an open descriptor stands for, as the kernel knows it.
static std::string path_of_descriptor(int fd)
{
    char proc[64], buffer[PATH_MAX];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(proc, buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    return std::string(buffer, (size_t)n);
}

static std::string joined(const std::string &folder, const std::string &name)
{
    if (folder.empty())
        return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// A path cut at its slashes, last name first, so the walk can take names off the back and push the names
// a link holds in their place.
static void push_names(std::string_view path, std::vector<std::string> *pending)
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
    pending->insert(pending->end(), names.rbegin(), names.rend());
}

static bool names_a_folder(std::string_view name)
{
    return name.empty() || name == "." || name == "..";
}

// A link redirects a write only when nobody but this process's user and root could have put it there: it
// belongs to one of them, or it lies in a folder that only they may change. A link that another user
// planted in a folder both may write (a shared or temporary folder, on the way to the file or as the file's
// own name) never sends the player's file elsewhere, and never has this process (root, say) write where
// that user chose.
static bool link_trusted(const struct stat &link, const struct stat &folder)
{
    const uid_t me = geteuid();
    if (link.st_uid == me || link.st_uid == 0)
        return true;
    return (folder.st_uid == me || folder.st_uid == 0) && (folder.st_mode & 022) == 0;
}

// The link under name in dir, read on the very descriptor whose owner is checked, so it cannot be swapped
// between the check and the reading. False with errno: EACCES for a link that is not trusted, EAGAIN when
// the name no longer holds a link.
static bool read_trusted_link(int dir, const std::string &name, std::string *to, Target *t)
{
    int fd = openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat link {}, folder {};
    if (fstat(fd, &link) != 0 || fstat(dir, &folder) != 0) {
        close_keeping_errno(fd);
        return false;
    }
    t->last_link = joined(path_of_descriptor(dir), name);
    t->last_link_owner = link.st_uid;
    if (!S_ISLNK(link.st_mode)) {
        close(fd);
        errno = EAGAIN;
        return false;
    }
    if (!link_trusted(link, folder)) {
        close(fd);
        t->stopped_at = t->last_link;
        errno = EACCES;
        return false;
    }
    char buffer[PATH_MAX];
    ssize_t n = readlinkat(fd, "", buffer, sizeof buffer);
    close_keeping_errno(fd);
    if (n < 0)
        return false;
    if ((size_t)n >= sizeof buffer) {
        errno = ENAMETOOLONG;
        return false;
    }
    to->assign(buffer, (size_t)n);
    return true;
}

// Replaces *fd (closing it) with next; false, keeping *fd, when next is not open.
static bool step_to(int *fd, int next)
{
    if (next < 0)
        return false;
    close(*fd);
    *fd = next;
    return true;
}

// Walks the folder names in *pending from *fd, one at a time, taking each folder link only after its owner
// is checked (read_trusted_link), until no name is left: *fd is then the folder reached (O_PATH). Links a
// name leads through count in t->links_followed, against the kernel's own limit.
static bool walk_folders(int *fd, std::vector<std::string> *pending, Target *t)
{
    while (!pending->empty()) {
        const std::string name = pending->back();
        pending->pop_back();
        if (name == ".")
            continue;
        if (name == "..") {
            if (!step_to(fd, openat(*fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC)))
                return false;
            continue;
        }
        struct stat st {};
        if (fstatat(*fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            t->stopped_at = joined(path_of_descriptor(*fd), name);
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            std::string to;
            if (++t->links_followed > kLinkHopsMax) {
                errno = ELOOP;
                return false;
            }
            if (!read_trusted_link(*fd, name, &to, t)) {
                if (errno != EAGAIN)
                    return false;
                pending->push_back(name);  // no longer a link: take the name again as it is now
                continue;
            }
            push_names(to, pending);
            if (to[0] == '/' && !step_to(fd, open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)))
                return false;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            t->stopped_at = joined(path_of_descriptor(*fd), name);
            errno = ENOTDIR;
            return false;
        }
        // O_NOFOLLOW: a folder swapped for a link since the look above is not entered (ENOTDIR).
        if (!step_to(fd, openat(*fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)))
            return false;
    }
    return true;
}

// Splits path into the names of its folders (pushed on *pending) and its last name; an absolute path
// starts the walk at the root. False with EISDIR when the last name is a folder's ("", ".", "..").
static bool start_walk(std::string_view path, int *fd, std::vector<std::string> *pending, std::string *name)
{
    const size_t slash = path.rfind('/');
    *name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (names_a_folder(*name)) {
        errno = EISDIR;
        return false;
    }
    if (slash != std::string_view::npos)
        push_names(path.substr(0, slash), pending);
    if (path[0] == '/' && !step_to(fd, open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)))
        return false;
    return true;
}

// Follows path name by name to the file a write of it replaces, checking every link on the way (folder
// links included): t gets the folder (open for reading, so it can be committed) and the name there, and
// whether something stands under that name. A name that ends on a link that leads nowhere is found as a
// missing file with t->name_was_link set. False with errno: EACCES for a link that is not trusted, ELOOP,
// ENOENT or ENOTDIR for a folder on the way that is missing or no folder, EISDIR for a folder.
static bool resolve(const char *path, Target *t)
{
    int fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<std::string> pending;
    std::string name;
    bool found = start_walk(path, &fd, &pending, &name);
    while (found) {
        if (!walk_folders(&fd, &pending, t)) {
            found = false;
            break;
        }
        t->exists = fstatat(fd, name.c_str(), &t->st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!t->exists && errno != ENOENT) {
            found = false;
            break;
        }
        if (!t->exists || !S_ISLNK(t->st.st_mode))
            break;
        t->name_was_link = true;
        std::string to;
        if (++t->links_followed > kLinkHopsMax) {
            errno = ELOOP;
            found = false;
            break;
        }
        if (!read_trusted_link(fd, name, &to, t)) {
            found = errno == EAGAIN;  // no longer a link: look at the name again
            continue;
        }
        found = start_walk(to, &fd, &pending, &name);
        if (!found && errno == EISDIR)
            t->stopped_at = t->last_link;
    }
    if (found) {
        t->name = name;
        t->dir = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        found = t->dir >= 0;
    }
    close_keeping_errno(fd);
    return found;
}

// The file a write of path replaces: path itself, or the regular file its links lead to. False with
// errno: ENOENT for a link that leads nowhere, EACCES for a link that is not trusted, ELOOP, EISDIR for a
// folder, EINVAL for anything else that is no regular file (a named pipe, a device: under the name or at
// the end of a link), or the reason a folder on the way could not be reached.
static bool find_target(const char *path, Target *t)
{
    if (!resolve(path, t))
        return false;
    if (!t->exists) {
        if (!t->name_was_link)
            return true;
        t->stopped_at = t->last_link;
        errno = ENOENT;
        return false;
    }
    if (S_ISREG(t->st.st_mode))
        return true;
    errno = S_ISDIR(t->st.st_mode) ? EISDIR : EINVAL;
    return false;
}

// ---- what may refuse a change -------------------------------------------------------------------------------

// The player marked the file read-only: it has no write bit at all (what `chmod a-w` leaves). The mark is
// the player's, not an accident of ownership: a file of another user (say one a run as root left behind)
// whose write bits are set is replaced, in a folder that lets the player rename over it, like any other.
static bool marked_read_only(const struct stat &st)
{
    return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

// The file system's own flags of an open file or folder (`chattr`); 0 where it keeps none.
static int attribute_flags(int fd)
{
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return 0;
    return flags;
}

static bool may_not_change(int flags)
{
    return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// What stands in the way of replacing t's file, found before anything is written, so that a change of
// several files that one of them would refuse is made in none: 0 when nothing does, else the errno the
// write would meet, with *obstacle and *owner saying what and whose.
static int obstacle_of(const Target &t, PlatformReplaceObstacle *obstacle, uid_t *owner, bool *in_folder)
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
    int fd = openat(t.dir, t.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        const bool fixed = may_not_change(attribute_flags(fd));
        close(fd);
        if (fixed) {
            *obstacle = kReplaceImmutable;
            return EPERM;
        }
    }
    return 0;
}

// Finds where a write of path lands and whether it may happen at all.
static bool prepare(const char *path, Target *t)
{
    if (refused() || !find_target(path, t))
        return false;
    PlatformReplaceObstacle obstacle = kReplaceClear;
    uid_t owner = 0;
    bool in_folder = false;
    if (int error = obstacle_of(*t, &obstacle, &owner, &in_folder)) {
        errno = error;
        return false;
    }
    return true;
}

// ---- owners -------------------------------------------------------------------------------------------------

// Running as root, a file keeps the owner and group it had, and one made anew gets those of its folder when
// the folder belongs to another user: a run as root (with sudo, say) leaves nothing in the player's folder
// that the player cannot change afterwards. Best effort, as a file system may store no owners.
static void give_owner(int fd, const Target &t)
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

// The same for a name just made in the folder dir by other means (a folder, a file of a writer of its own).
static void give_folder_owner_at(int dir, const char *name)
{
    struct stat folder {};
    if (geteuid() != 0 || fstat(dir, &folder) != 0 || folder.st_uid == 0)
        return;
    if (fchownat(dir, name, folder.st_uid, folder.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
    }
}

// ---- the temporary file -----------------------------------------------------------------------------------

// "<name>.tmp-<pid>-<n>" beside the file, so the rename stays within one folder.
static int create_temp(int dir, const std::string &name, std::string *temp)
{
    for (int attempt = 0; attempt < kTempNameAttempts; attempt++) {
        char suffix[40];
        std::snprintf(suffix, sizeof(suffix), ".tmp-%ld-%u", (long)getpid(), (unsigned)s_temp_counter++);
        *temp = name + suffix;
        int fd = openat(dir, temp->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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
    if (s_faults.fail_sync || (s_faults.sync_fail_at >= 0 && s_faults.sync_fail_at-- == 0)) {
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
// that is replaced hands its mode on (best effort: some file systems store none), and its owner when root
// writes it.
static bool write_temp(const Target &t, const void *data, size_t length, std::string *temp)
{
    int fd = create_temp(t.dir, t.name, temp);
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

// Commits the folder's entries, so a rename itself survives a power cut. Not every system lets a folder
// be synced; the new file is in place either way.
static void commit_folder(const Target &t)
{
    fsync(t.dir);
}

// The fault seam's broken rename: the step given fails with EIO, counted over the whole process.
static bool rename_fault()
{
    if (s_faults.rename_fail_at < 0)
        return false;
    if (s_faults.rename_fail_at-- != 0)
        return false;
    errno = EIO;
    return true;
}

static bool rename_over(const Target &t, const std::string &temp)
{
    if (rename_fault())
        return false;
    return renameat(t.dir, temp.c_str(), t.dir, t.name.c_str()) == 0;
}

static bool publish(const Target &t, const std::string &temp)
{
    if (!rename_over(t, temp)) {
        discard_at(t.dir, temp);
        return false;
    }
    commit_folder(t);
    return true;
}

// ---- files with other names ---------------------------------------------------------------------------

// A file with other names (hard links, one in a synced folder say) is not replaced by a new file, which
// would leave the other names on the old bytes for good: it is rewritten where it stands. The new bytes
// are first written to a temporary file and committed, proving they fit, and the space they need is
// reserved before the first byte of the file changes.
static bool has_other_names(const Target &t, const struct stat *also_ours = nullptr)
{
    if (!t.exists || t.st.st_nlink <= 1)
        return false;
    const bool alias = also_ours && also_ours->st_dev == t.st.st_dev && also_ours->st_ino == t.st.st_ino;
    return t.st.st_nlink - (alias ? 1 : 0) > 1;
}

// The file's bytes as they are, to put back when a rewrite fails and for its backup.
static bool read_current(const Target &t, std::vector<uint8_t> *bytes)
{
    int fd = openat(t.dir, t.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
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

// Writes the bytes over the file itself, every name of it seeing them, and commits them. A rewrite that
// fails once the file's bytes may have changed writes put_back (its old bytes, when given) back over it.
static bool rewrite_in_place(const Target &t, const void *data, size_t length,
                             const std::vector<uint8_t> *put_back = nullptr)
{
    if (rename_fault())
        return false;
    int fd = openat(t.dir, t.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat now {};
    if (fstat(fd, &now) != 0 || now.st_dev != t.st.st_dev || now.st_ino != t.st.st_ino) {
        close(fd);
        errno = EAGAIN;  // another file took the name since it was looked at
        return false;
    }
    if ((off_t)length > now.st_size && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, (off_t)length) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        close_keeping_errno(fd);
        return false;
    }
    if (!write_all(fd, static_cast<const uint8_t *>(data), length) || ftruncate(fd, (off_t)length) != 0 ||
        !commit(fd)) {
        const int error = errno;
        if (put_back && put_back->size() == (size_t)now.st_size && lseek(fd, 0, SEEK_SET) == 0 &&
            write_all(fd, put_back->data(), put_back->size()) && ftruncate(fd, (off_t)put_back->size()) == 0)
            commit(fd);
        close(fd);
        errno = error;
        return false;
    }
    return close(fd) == 0;
}

// ---- replacing files --------------------------------------------------------------------------------------

static bool valid_write(const PlatformFileWrite &file)
{
    return file.path && file.path[0] && (file.data || !file.length);
}

// One file of a change: where it lands, how it is put there, and how far that went.
struct Change {
    Target t;
    std::string temp;
    bool in_place = false;
    std::vector<uint8_t> old_bytes;  // for a rewrite in place, to put back
    size_t same_as = SIZE_MAX;       // another name of an earlier file of the call
    enum Step { kNotYet, kExchanged, kCreated, kRenamed, kRewritten } step = kNotYet;
};

static bool same_file(const Target &a, const Target &b)
{
    if (a.exists != b.exists)
        return false;
    if (a.exists)
        return a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino;
    struct stat fa {}, fb {};
    return a.name == b.name && fstat(a.dir, &fa) == 0 && fstat(b.dir, &fb) == 0 && fa.st_dev == fb.st_dev &&
           fa.st_ino == fb.st_ino;
}

// What renameat2 answers where the file system (or the kernel) has no exchanging or exclusive rename.
static bool rename_flags_unavailable(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// Puts change c's new bytes in place in a way that can be taken back where the system allows: the new
// file takes the name by exchanging places with the old one (which keeps the temporary name until the
// change is done), a new name is created without replacing anything, and a file with other names is
// rewritten where it stands. Where exchanges are not to be had, a plain rename, which cannot be undone.
static bool put_in_place(Change *c, const PlatformFileWrite &file, bool undoable)
{
    const Target &t = c->t;
    if (c->in_place) {
        if (!rewrite_in_place(t, file.data, file.length, &c->old_bytes))
            return false;
        c->step = Change::kRewritten;
        return true;
    }
    if (rename_fault())
        return false;
    if (undoable && t.exists && !s_faults.no_exchange &&
        renameat2(t.dir, c->temp.c_str(), t.dir, t.name.c_str(), RENAME_EXCHANGE) == 0) {
        c->step = Change::kExchanged;
        return true;
    }
    if (undoable && !t.exists && !s_faults.no_exchange &&
        renameat2(t.dir, c->temp.c_str(), t.dir, t.name.c_str(), RENAME_NOREPLACE) == 0) {
        c->step = Change::kCreated;
        return true;
    }
    if (undoable && !s_faults.no_exchange && !rename_flags_unavailable(errno))
        return false;
    if (renameat(t.dir, c->temp.c_str(), t.dir, t.name.c_str()) != 0)
        return false;
    c->step = Change::kRenamed;
    return true;
}

// Takes a change back: the old file gets its name again. False when that cannot be done (a plain rename,
// or the system refusing the way back).
static bool take_back(Change *c)
{
    const Target &t = c->t;
    bool back = false;
    switch (c->step) {
    case Change::kNotYet:
        return true;
    case Change::kExchanged:
        back = renameat2(t.dir, c->temp.c_str(), t.dir, t.name.c_str(), RENAME_EXCHANGE) == 0;
        break;
    case Change::kCreated:
        back = renameat2(t.dir, t.name.c_str(), t.dir, c->temp.c_str(), RENAME_NOREPLACE) == 0;
        break;
    case Change::kRewritten:
        back = c->old_bytes.size() == (size_t)t.st.st_size &&
               rewrite_in_place(t, c->old_bytes.data(), c->old_bytes.size());
        break;
    case Change::kRenamed:
        return false;
    }
    if (back)
        c->step = Change::kNotYet;
    return back;
}

// Finds and checks every file of the change before anything is written, so that what would refuse a file
// refuses the change. Two names of one file are one write (the same bytes for both, else EINVAL).
static bool prepare_all(const PlatformFileWrite *files, size_t count, Change *changes, size_t *failed)
{
    for (size_t i = 0; i < count; i++) {
        *failed = i;
        if (!valid_write(files[i])) {
            errno = EINVAL;
            return false;
        }
        if (!prepare(files[i].path, &changes[i].t))
            return false;
        for (size_t k = 0; k < i && changes[i].same_as == SIZE_MAX; k++) {
            if (changes[k].same_as != SIZE_MAX || !same_file(changes[k].t, changes[i].t))
                continue;
            if (files[k].length != files[i].length ||
                (files[i].length && std::memcmp(files[k].data, files[i].data, files[i].length) != 0)) {
                errno = EINVAL;
                return false;
            }
            changes[i].same_as = k;
        }
        changes[i].in_place = changes[i].same_as == SIZE_MAX && has_other_names(changes[i].t);
        // Without its old bytes (a file the player may write but not read) a rewrite cannot be taken back.
        if (changes[i].in_place)
            read_current(changes[i].t, &changes[i].old_bytes);
    }
    return true;
}

static void discard_temps(Change *changes, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (!changes[i].temp.empty())
            discard_at(changes[i].t.dir, changes[i].temp);
}

bool platform_replace_files(const PlatformFileWrite *files, size_t count, size_t *failed, bool *changed)
{
    size_t unused = 0;
    if (!failed)
        failed = &unused;
    *failed = 0;
    if (changed)
        std::fill(changed, changed + count, false);
    if (!files && count) {
        errno = EINVAL;
        return false;
    }
    std::unique_ptr<Change[]> changes(new Change[count]);
    if (!prepare_all(files, count, changes.get(), failed))
        return false;
    for (size_t i = 0; i < count; i++) {
        Change &c = changes[i];
        if (c.same_as != SIZE_MAX)
            continue;
        if (!write_temp(c.t, files[i].data, files[i].length, &c.temp)) {
            *failed = i;
            c.temp.clear();
            discard_temps(changes.get(), count);
            return false;
        }
        // A rewrite in place needs no second file: the temporary one only proved that the bytes fit.
        if (c.in_place) {
            discard_at(c.t.dir, c.temp);
            c.temp.clear();
        }
    }
    const bool undoable = count > 1;
    for (size_t i = 0; i < count; i++) {
        Change &c = changes[i];
        if (c.same_as != SIZE_MAX || put_in_place(&c, files[i], undoable))
            continue;
        *failed = i;
        const int error = errno;
        for (size_t k = 0; k < i; k++)
            take_back(&changes[k]);
        for (size_t k = 0; k < count; k++) {
            const size_t own = changes[k].same_as == SIZE_MAX ? k : changes[k].same_as;
            if (changed)
                changed[k] = changes[own].step != Change::kNotYet;
            if (changes[k].step == Change::kRenamed || changes[k].step == Change::kRewritten)
                changes[k].temp.clear();  // the temporary name no longer holds a file of ours
        }
        discard_temps(changes.get(), count);
        errno = error;
        return false;
    }
    for (size_t i = 0; i < count; i++) {
        Change &c = changes[i];
        if (c.step == Change::kExchanged)
            discard_at(c.t.dir, c.temp);  // the old file, under the temporary name since the exchange
        if (c.same_as == SIZE_MAX)
            commit_folder(c.t);
        if (changed)
            changed[i] = true;
    }
    *failed = count;
    return true;
}

bool platform_replace_file(const char *path, const void *data, size_t length)
{
    const PlatformFileWrite file = {path, data, length};
    return platform_replace_files(&file, 1, nullptr, nullptr);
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
    if (has_other_names(t)) {
        // The finished file's bytes go into the file itself, which keeps its other names.
        size_t length = 0;
        struct stat st {};
        uint8_t *bytes = fstat(fd, &st) == 0 ? read_to_end(fd, (size_t)st.st_size, SIZE_MAX / 4, &length) : nullptr;
        close_keeping_errno(fd);
        const bool written = bytes && rewrite_in_place(t, bytes, length);
        free(bytes);
        discard(temp_path);
        return written;
    }
    give_owner(fd, t);
    if (t.exists)
        fchmod(fd, t.st.st_mode & 07777);
    if (!commit(fd)) {
        close_keeping_errno(fd);
        discard(temp_path);
        return false;
    }
    if (close(fd) != 0 || rename_fault() || renameat(AT_FDCWD, temp_path, t.dir, t.name.c_str()) != 0) {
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
    if (!rename_over(t, temp)) {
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

// The backup name holds something the player put or marked there: a file with no write bit (a known-good
// save kept with `chmod a-w`), a link (even one to the file itself), a folder or anything else that is no
// plain file. It stays as it is, and the file is written without a new backup.
static bool backup_is_the_players(const struct stat &backup)
{
    return !S_ISREG(backup.st_mode) || marked_read_only(backup);
}

// For a file with other names: the old bytes become the backup (a file of their own, so the rewrite does
// not reach them), then the file itself is rewritten.
static bool rewrite_keeping_backup(const Target &t, const std::string &backup, bool keep_backup, const void *data,
                                   size_t length)
{
    std::vector<uint8_t> old_bytes;
    std::string temp;
    if (!read_current(t, &old_bytes) || !write_temp(t, data, length, &temp))
        return false;
    discard_at(t.dir, temp);  // it proved that the new bytes fit
    // The backup is written as the file's own copy: its mode and, for root, its owner.
    if (keep_backup) {
        if (!write_temp(t, old_bytes.data(), old_bytes.size(), &temp))
            return false;
        if (renameat(t.dir, temp.c_str(), t.dir, backup.c_str()) != 0) {
            discard_at(t.dir, temp);
            return false;
        }
    }
    if (!rewrite_in_place(t, data, length, &old_bytes))
        return false;
    commit_folder(t);
    return true;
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
    struct stat backup_st {};
    const bool backup_there = fstatat(t.dir, backup.c_str(), &backup_st, AT_SYMLINK_NOFOLLOW) == 0;
    // No file, or an empty one, holds nothing to keep: a backup there stays (it may hold what was cleared).
    const bool keep_backup =
        t.exists && t.st.st_size > 0 && (!backup_there || !backup_is_the_players(backup_st));
    if (has_other_names(t, backup_there ? &backup_st : nullptr))
        return rewrite_keeping_backup(t, backup, keep_backup, data, length);
    std::string temp;
    if (!write_temp(t, data, length, &temp))
        return false;
    if (!keep_backup)
        return publish(t, temp);
    if (backup_there && unlinkat(t.dir, backup.c_str(), 0) != 0 && errno != ENOENT) {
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
    give_owner(fd, t);
    if (!fill_and_close(fd, data, length)) {
        discard_at(t.dir, t.name);
        return false;
    }
    commit_folder(t);
    return true;
}

// The name itself, not followed: its folder found (links on the way checked) and what stands under it.
static bool open_name(const char *path, Target *t)
{
    int fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<std::string> pending;
    bool found = start_walk(path, &fd, &pending, &t->name) && walk_folders(&fd, &pending, t);
    if (found) {
        t->dir = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        found = t->dir >= 0;
    }
    close_keeping_errno(fd);
    if (!found)
        return false;
    t->exists = fstatat(t->dir, t->name.c_str(), &t->st, AT_SYMLINK_NOFOLLOW) == 0;
    return t->exists || errno == ENOENT;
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
    if (!rename_flags_unavailable(errno))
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
    if (marked_read_only(t.st)) {
        errno = EACCES;
        return false;
    }
    if (unlinkat(t.dir, t.name.c_str(), 0) != 0)
        return false;
    commit_folder(t);
    return true;
}

// ---- folders, paths and owners ----------------------------------------------------------------------------

static bool copy_out(const std::string &text, char *out, size_t size)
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

bool platform_replacement_folder(const char *path, char *out, size_t size)
{
    if (!path || !path[0] || !out || size == 0) {
        errno = EINVAL;
        return false;
    }
    Target t;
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
    Target t;
    if (!resolve(path, &t))
        return false;
    return copy_out(joined(path_of_descriptor(t.dir), t.name), out, size);
}

bool platform_backup_left_as_is(const char *path, const char *backup_path, char *where, size_t size)
{
    if (where && size)
        where[0] = '\0';
    Target t;
    if (!path || !path[0] || !backup_path || !backup_suffix(path, backup_path) || !find_target(path, &t))
        return false;
    const std::string backup = t.name + backup_suffix(path, backup_path);
    struct stat st {};
    if (fstatat(t.dir, backup.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !backup_is_the_players(st))
        return false;
    if (where && size)
        copy_out(joined(path_of_descriptor(t.dir), backup), where, size);
    return true;
}

bool platform_check_replacement(const char *path, PlatformReplaceCheck *check)
{
    if (!check)
        return false;
    *check = PlatformReplaceCheck{};
    if (!path || !path[0]) {
        check->error = EINVAL;
        check->obstacle = kReplaceOther;
        return false;
    }
    Target t;
    auto say = [&](int error, PlatformReplaceObstacle obstacle, const std::string &blocker, uid_t owner) {
        check->error = error;
        check->obstacle = obstacle;
        check->owner = owner;
        std::snprintf(check->blocker, sizeof check->blocker, "%s", blocker.c_str());
        return false;
    };
    const bool found = resolve(path, &t);
    const int error = errno;
    const std::string target = t.dir >= 0 ? joined(path_of_descriptor(t.dir), t.name) : t.stopped_at;
    std::snprintf(check->target, sizeof check->target, "%s", target.c_str());
    if (refused())
        return say(EBUSY, kReplaceOther, "", 0);
    if (!found) {
        // A link refused, a circle, or a link whose folder is not there: the link is what stands in the way.
        const bool link_refused = !t.last_link.empty() && t.stopped_at == t.last_link;
        if (link_refused || error == ELOOP || (error == ENOENT && t.links_followed > 0))
            return say(error, kReplaceLinkRefused, t.last_link, t.last_link_owner);
        return say(error, kReplaceOther, t.stopped_at, 0);
    }
    if (!t.exists && t.name_was_link)
        return say(ENOENT, kReplaceLinkRefused, t.last_link, t.last_link_owner);
    if (t.exists && !S_ISREG(t.st.st_mode))
        return say(S_ISDIR(t.st.st_mode) ? EISDIR : EINVAL, kReplaceOther, check->target, t.st.st_uid);
    PlatformReplaceObstacle obstacle = kReplaceClear;
    uid_t owner = 0;
    bool in_folder = false;
    if (int why = obstacle_of(t, &obstacle, &owner, &in_folder))
        return say(why, obstacle, in_folder ? path_of_descriptor(t.dir) : check->target, owner);
    return true;
}

void platform_user_name(unsigned uid, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    struct passwd entry {}, *found = nullptr;
    char buffer[4096];
    if (getpwuid_r((uid_t)uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        std::snprintf(out, size, "%s", found->pw_name);
    else
        std::snprintf(out, size, "user %u", uid);
}

// The folder a new name goes into, opened (links on the way checked as for any write), and the name.
static bool open_new_name(const char *path, Target *t)
{
    if (!path || !path[0]) {
        errno = EINVAL;
        return false;
    }
    return open_name(path, t);
}

bool platform_make_folder(const char *path, unsigned mode)
{
    Target t;
    if (!open_new_name(path, &t))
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
    Target t;
    if (geteuid() == 0 && open_new_name(path, &t) && t.exists)
        give_folder_owner_at(t.dir, t.name.c_str());
    errno = saved;
}

// A file of a name of this process's own (".corvane_write_probe.tmp-<pid>-<n>"), created exclusively and
// removed at once.
static bool probe_by_name(const char *dir)
{
    int fd_dir = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_dir < 0)
        return false;
    std::string probe;
    int fd = create_temp(fd_dir, ".corvane_write_probe", &probe);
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

// ---- files a writer of its own fills --------------------------------------------------------------------

static void clear_staged(PlatformStagedFile *staged)
{
    *staged = PlatformStagedFile{};
}

// Whether the staged file's name still holds the file its descriptor stands for.
static bool staged_name_holds_it(const PlatformStagedFile &staged)
{
    struct stat mine {}, there {};
    return fstat(staged.fd, &mine) == 0 &&
           fstatat(staged.dir, staged.name, &there, AT_SYMLINK_NOFOLLOW) == 0 && mine.st_dev == there.st_dev &&
           mine.st_ino == there.st_ino;
}

bool platform_stage_file(const char *path, PlatformStagedFile *staged)
{
    if (!staged) {
        errno = EINVAL;
        return false;
    }
    clear_staged(staged);
    if (!path || !path[0]) {
        errno = EINVAL;
        return false;
    }
    Target t;
    if (!find_target(path, &t))
        return false;
    std::string temp;
    int fd = create_temp(t.dir, t.name, &temp);
    if (fd < 0)
        return false;
    if (temp.size() >= sizeof staged->name) {
        discard_at(t.dir, temp);
        close_keeping_errno(fd);
        errno = ENAMETOOLONG;
        return false;
    }
    give_owner(fd, t);
    if (t.exists)
        fchmod(fd, t.st.st_mode & 07777);
    staged->fd = fd;
    staged->dir = t.dir;
    t.dir = -1;  // the staged file keeps the folder
    std::memcpy(staged->name, temp.c_str(), temp.size() + 1);
    return true;
}

void platform_discard_staged_file(PlatformStagedFile *staged)
{
    if (!staged || staged->fd < 0)
        return;
    const int saved = errno;
    if (staged_name_holds_it(*staged))
        unlinkat(staged->dir, staged->name, 0);
    close(staged->fd);
    if (staged->dir >= 0)
        close(staged->dir);
    clear_staged(staged);
    errno = saved;
}

// The staged file's bytes, read through its descriptor.
static bool read_staged(const PlatformStagedFile &staged, std::vector<uint8_t> *bytes)
{
    struct stat st {};
    if (fstat(staged.fd, &st) != 0 || lseek(staged.fd, 0, SEEK_SET) != 0)
        return false;
    size_t length = 0;
    uint8_t *data = read_to_end(staged.fd, (size_t)st.st_size, SIZE_MAX / 4, &length);
    if (!data)
        return false;
    bytes->assign(data, data + length);
    free(data);
    return true;
}

bool platform_publish_staged_file(PlatformStagedFile *staged, const char *path)
{
    if (!staged || staged->fd < 0) {
        errno = EINVAL;
        return false;
    }
    Target t;
    if (!path || !path[0]) {
        errno = EINVAL;
    } else if (prepare(path, &t) && staged_name_holds_it(*staged)) {
        if (has_other_names(t)) {
            // The finished file's bytes go into the file itself, which keeps its other names.
            std::vector<uint8_t> bytes;
            const bool written = read_staged(*staged, &bytes) && rewrite_in_place(t, bytes.data(), bytes.size());
            platform_discard_staged_file(staged);
            return written;
        }
        give_owner(staged->fd, t);
        if (t.exists)
            fchmod(staged->fd, t.st.st_mode & 07777);
        if (commit(staged->fd) && !rename_fault() &&
            renameat(staged->dir, staged->name, t.dir, t.name.c_str()) == 0) {
            commit_folder(t);
            close(staged->fd);
            close(staged->dir);
            clear_staged(staged);
            return true;
        }
    } else if (errno == 0) {
        errno = EAGAIN;  // the staged name no longer holds the staged file
    }
    platform_discard_staged_file(staged);
    return false;
}

// ---- new files of a writer of its own -------------------------------------------------------------------

static int create_new_in(const Target &t, unsigned mode, int extra_flags)
{
    int fd = openat(t.dir, t.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | extra_flags,
                    (mode_t)mode);
    if (fd < 0)
        return -1;
    Target fresh_view;  // give_owner reads only whether the file existed and the folder
    fresh_view.dir = t.dir;
    give_owner(fd, fresh_view);
    fresh_view.dir = -1;
    return fd;
}

int platform_create_new_file(const char *path, unsigned mode)
{
    Target t;
    if (!open_new_name(path, &t))
        return -1;
    if (t.exists) {
        errno = EEXIST;
        return -1;
    }
    return create_new_in(t, mode, 0);
}

int platform_recreate_file(const char *path, unsigned mode)
{
    Target t;
    if (!open_new_name(path, &t))
        return -1;
    if (t.exists) {
        if (S_ISDIR(t.st.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        if (unlinkat(t.dir, t.name.c_str(), 0) != 0 && errno != ENOENT)
            return -1;
    }
    return create_new_in(t, mode, 0);
}

FILE *platform_fopen_new(const char *path, bool recreate)
{
    const int fd = recreate ? platform_recreate_file(path, 0666) : platform_create_new_file(path, 0666);
    if (fd < 0)
        return nullptr;
    FILE *file = fdopen(fd, "wb");
    if (!file)
        close_keeping_errno(fd);
    return file;
}

int platform_open_own_file_for_append(const char *path, unsigned mode)
{
    Target t;
    if (!open_new_name(path, &t))
        return -1;
    if (!t.exists)
        return create_new_in(t, mode, O_APPEND);
    int fd = openat(t.dir, t.name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {}, folder {};
    if (fstat(fd, &st) != 0 || fstat(t.dir, &folder) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    const uid_t me = geteuid();
    const bool own = st.st_uid == me || (me == 0 && st.st_uid == folder.st_uid);
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || !own) {
        close(fd);
        errno = S_ISREG(st.st_mode) ? EPERM : EINVAL;
        return -1;
    }
    fcntl(fd, F_SETFL, O_APPEND);
    return fd;
}
