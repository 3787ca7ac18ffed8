// Replacing one file or several as one change, putting a file that a writer of its own filled in place,
// creating a file where nothing stands, and removing one. Every file is found and checked first and its new
// bytes written beside it and committed; then each is put in place in a way that can be taken back
// (renameat2 with RENAME_EXCHANGE or RENAME_NOREPLACE, or a rewrite where it stands for a file with other
// names), so that a change of several files is made in all of them or in none.
// Threading: any thread.
#include "platform/platform_file_steps.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool valid_write(const PlatformFileWrite &file)
{
    return file.path && file.path[0] && (file.data || !file.length);
}

// One file of a change: where it lands, how it is put there, and how far that went.
struct Change {
    FileWalk t;
    std::string temp;
    bool in_place = false;
    std::vector<uint8_t> old_bytes; // for a rewrite in place: its bytes before, to put back
    size_t same_as = SIZE_MAX;      // another name of an earlier file of the call
    enum Step {
        kNotYet,    // the file holds its old bytes
        kExchanged, // the new file took the name; the old one is under the temporary name
        kCreated,   // a new name was made
        kRenamed,   // the new file took the name for good (no way back)
        kRewritten, // the file was rewritten where it stands
        kNotItsOwn, // the file holds neither its old bytes nor only new ones that could be taken back
    } step = kNotYet;
};

bool same_file(const FileWalk &a, const FileWalk &b)
{
    if (a.exists != b.exists)
        return false;
    if (a.exists)
        return a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino;
    struct stat fa {
    }, fb{};
    return a.name == b.name && fstat(a.dir, &fa) == 0 && fstat(b.dir, &fb) == 0 && fa.st_dev == fb.st_dev &&
           fa.st_ino == fb.st_ino;
}

// Puts change c's new bytes in place in a way that can be taken back where the system allows: the new
// file takes the name by exchanging places with the old one (which keeps the temporary name until the
// change is done), a new name is created without replacing anything, and a file with other names is
// rewritten where it stands. Where exchanges are not to be had, a plain rename, which cannot be undone.
bool put_in_place(Change *c, const PlatformFileWrite &file, bool undoable)
{
    const FileWalk &t = c->t;
    if (c->in_place) {
        switch (rewrite_in_place(t, file.data, file.length, c->old_bytes)) {
        case Rewrite::kDone:
            c->step = Change::kRewritten;
            return true;
        case Rewrite::kOld:
            return false;
        case Rewrite::kCut:
            c->step = Change::kNotItsOwn;
            return false;
        }
    }
    if (rename_fault())
        return false;
    const bool exchange = undoable && !file_faults().no_exchange;
    if (exchange && t.exists && renameat2(t.dir, c->temp.c_str(), t.dir, t.name.c_str(), RENAME_EXCHANGE) == 0) {
        c->step = Change::kExchanged;
        return true;
    }
    if (exchange && !t.exists && renameat2(t.dir, c->temp.c_str(), t.dir, t.name.c_str(), RENAME_NOREPLACE) == 0) {
        c->step = Change::kCreated;
        return true;
    }
    if (exchange && !rename_flags_unavailable(errno))
        return false;
    if (renameat(t.dir, c->temp.c_str(), t.dir, t.name.c_str()) != 0)
        return false;
    c->step = Change::kRenamed;
    return true;
}

// Takes a change back: the old file (or its old bytes) gets the name again. False when that cannot be
// done (a plain rename, or the system refusing the way back); the step then says what the file holds.
bool take_back(Change *c, const PlatformFileWrite &file)
{
    const FileWalk &t = c->t;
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
    case Change::kRewritten: {
        // The old bytes are written back as a rewrite of its own, which keeps the new ones whole beside
        // the file until it is done.
        const std::vector<uint8_t> now(static_cast<const uint8_t *>(file.data),
                                       static_cast<const uint8_t *>(file.data) + file.length);
        const Rewrite undone = rewrite_in_place(t, c->old_bytes.data(), c->old_bytes.size(), now);
        back = undone == Rewrite::kDone;
        if (undone == Rewrite::kCut)
            c->step = Change::kNotItsOwn;
        break;
    }
    case Change::kRenamed:
    case Change::kNotItsOwn:
        return false;
    }
    if (back)
        c->step = Change::kNotYet;
    return back;
}

// Finds and checks every file of the change before anything is written, so that what would refuse a file
// refuses the change. Two names of one file are one write (the same bytes for both, else EINVAL). A file
// with other names has its bytes read now: without them its rewrite could not be taken back, so a file
// that cannot be read is not rewritten at all.
bool prepare_all(const PlatformFileWrite *files, size_t count, Change *changes, size_t *failed)
{
    for (size_t i = 0; i < count; i++) {
        *failed = i;
        if (!valid_write(files[i])) {
            errno = EINVAL;
            return false;
        }
        if (!prepare_target(files[i].path, &changes[i].t))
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
        if (changes[i].in_place && !read_current(changes[i].t, &changes[i].old_bytes))
            return false;
    }
    return true;
}

void discard_temps(Change *changes, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (!changes[i].temp.empty())
            discard_at(changes[i].t.dir, changes[i].temp);
}

// Whether change c's file no longer holds its old bytes.
bool holds_new(const Change &c)
{
    return c.step != Change::kNotYet;
}

} // namespace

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
        // A rewrite in place needs no second file of the new bytes: this one only proved that they fit.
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
            take_back(&changes[k], files[k]);
        for (size_t k = 0; k < count; k++) {
            const size_t own = changes[k].same_as == SIZE_MAX ? k : changes[k].same_as;
            if (changed)
                changed[k] = holds_new(changes[own]);
            if (changes[k].step == Change::kRenamed)
                changes[k].temp.clear(); // the temporary name no longer holds a file of ours
        }
        discard_temps(changes.get(), count);
        errno = error;
        return false;
    }
    for (size_t i = 0; i < count; i++) {
        Change &c = changes[i];
        if (c.step == Change::kExchanged)
            discard_at(c.t.dir, c.temp); // the old file, under the temporary name since the exchange
        if (c.same_as == SIZE_MAX)
            commit_folder(c.t.dir);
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

// ---- files a writer of its own fills --------------------------------------------------------------------

namespace {

void clear_staged(PlatformStagedFile *staged)
{
    *staged = PlatformStagedFile{};
}

// Whether the staged file's name still holds the file its descriptor stands for.
bool staged_name_holds_it(const PlatformStagedFile &staged)
{
    struct stat mine {
    }, there{};
    return fstat(staged.fd, &mine) == 0 && fstatat(staged.dir, staged.name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

// The staged file's bytes, read through its descriptor.
bool read_staged(const PlatformStagedFile &staged, std::vector<uint8_t> *bytes)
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

// A file with other names gets the staged bytes written into it where it stands.
bool publish_into_file_with_other_names(const PlatformStagedFile &staged, const FileWalk &t)
{
    std::vector<uint8_t> bytes, old_bytes;
    if (!read_staged(staged, &bytes) || !read_current(t, &old_bytes))
        return false;
    return rewrite_in_place(t, bytes.data(), bytes.size(), old_bytes) == Rewrite::kDone;
}

} // namespace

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
    FileWalk t;
    if (!find_target(path, &t))
        return false;
    std::string temp;
    const int fd = create_temp(t.dir, t.name, ".tmp", &temp);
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
    t.dir = -1; // the staged file keeps the folder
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

bool platform_publish_staged_file(PlatformStagedFile *staged, const char *path)
{
    if (!staged || staged->fd < 0) {
        errno = EINVAL;
        return false;
    }
    FileWalk t;
    bool done = false;
    if (!path || !path[0]) {
        errno = EINVAL;
    } else if (!prepare_target(path, &t)) {
    } else if (!staged_name_holds_it(*staged)) {
        errno = EAGAIN; // the staged name no longer holds the staged file
    } else if (has_other_names(t)) {
        done = publish_into_file_with_other_names(*staged, t);
    } else {
        give_owner(staged->fd, t);
        if (t.exists)
            fchmod(staged->fd, t.st.st_mode & 07777);
        if (commit(staged->fd) && !rename_fault() && renameat(staged->dir, staged->name, t.dir, t.name.c_str()) == 0) {
            commit_folder(t.dir);
            close(staged->fd);
            close(staged->dir);
            clear_staged(staged);
            return true;
        }
    }
    platform_discard_staged_file(staged);
    return done;
}

// ---- creating a file that is not there yet ----------------------------------------------------------------

namespace {

// Where neither a hard link nor an exclusive rename exists: the name itself is created exclusively (never
// through a link) and filled; a write that fails removes it again.
bool create_in_place(const FileWalk &t, const void *data, size_t length)
{
    const int fd = openat(t.dir, t.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    give_owner(fd, t);
    if (!fill_and_close(fd, data, length)) {
        discard_at(t.dir, t.name);
        return false;
    }
    commit_folder(t.dir);
    return true;
}

bool open_new_name(const char *path, FileWalk *t)
{
    if (!path || !path[0]) {
        errno = EINVAL;
        return false;
    }
    return open_name(path, t);
}

int create_new_in(const FileWalk &t, unsigned mode, int extra_flags)
{
    const int fd =
        openat(t.dir, t.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | extra_flags, (mode_t)mode);
    if (fd < 0)
        return -1;
    FileWalk fresh; // give_owner reads only whether a file was there and the folder
    fresh.dir = t.dir;
    give_owner(fd, fresh);
    fresh.dir = -1;
    return fd;
}

} // namespace

bool platform_create_file_exclusive(const char *path, const void *data, size_t length)
{
    if (!path || !path[0] || (!data && length)) {
        errno = EINVAL;
        return false;
    }
    FileWalk t;
    if (changes_refused_now() || !open_name(path, &t))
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
        commit_folder(t.dir);
        return true;
    }
    if (!links_unavailable(errno)) {
        discard_at(t.dir, temp);
        return false;
    }
    if (rename_without_replacing(t.dir, temp, t.name)) {
        commit_folder(t.dir);
        return true;
    }
    discard_at(t.dir, temp);
    if (!rename_flags_unavailable(errno))
        return false;
    return create_in_place(t, data, length);
}

int platform_create_new_file(const char *path, unsigned mode)
{
    FileWalk t;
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
    FileWalk t;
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
    FileWalk t;
    if (!open_new_name(path, &t))
        return -1;
    if (!t.exists)
        return create_new_in(t, mode, O_APPEND);
    const int fd = openat(t.dir, t.name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {
    }, folder{};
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

// ---- removing a file --------------------------------------------------------------------------------------

bool platform_remove_file(const char *path)
{
    if (!path || !path[0]) {
        errno = EINVAL;
        return false;
    }
    FileWalk t;
    if (changes_refused_now() || !open_name(path, &t))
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
    commit_folder(t.dir);
    return true;
}
