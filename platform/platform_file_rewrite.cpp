// Rewriting a file with other names where it stands, so that every name sees the new bytes, without a
// moment at which no whole copy of the file is on disk: the old bytes first take a name of their own beside
// the file ("<file>.before-rewrite", written in full and committed), then the file is written over, cut to
// size and committed, and only then does that copy go (or become the backup). A run that stops at any step
// leaves the copy; the next write or read of the file puts it back before anything else happens, so a torn
// file is never read as the player's data.
// Threading: any thread; one lock keeps a rewrite and the settling of a cut one apart within the process.
#include "platform/platform_file_steps.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::mutex s_rewrite_lock;

// The fault seam's crash: the process ends at once, as a power cut or a kill would end it there.
void crash_point(PlatformRewriteStep step)
{
    if (file_faults().kill_at_rewrite_step == (int)step)
        raise(SIGKILL);
}

std::string kept_name(const FileWalk &t)
{
    return t.name + kRewriteKeptSuffix;
}

// Writes bytes over the open file fd from its start, cuts it to their size and commits it. The half-way
// and cut points are where the fault seam may end the process.
bool write_over(int fd, const std::vector<uint8_t> &bytes)
{
    if (lseek(fd, 0, SEEK_SET) != 0)
        return false;
    const size_t half = bytes.size() / 2;
    if (!write_all(fd, bytes.data(), half))
        return false;
    crash_point(kRewriteHalfWritten);
    if (!write_all(fd, bytes.data() + half, bytes.size() - half))
        return false;
    crash_point(kRewriteWritten);
    if (ftruncate(fd, (off_t)bytes.size()) != 0)
        return false;
    crash_point(kRewriteCutToSize);
    return commit(fd);
}

// Opens t's file for writing where it stands; EAGAIN when another file has taken the name since it was
// looked at.
int open_same_file(const FileWalk &t)
{
    const int fd = openat(t.dir, t.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat now {};
    if (fstat(fd, &now) != 0 || now.st_dev != t.st.st_dev || now.st_ino != t.st.st_ino) {
        close(fd);
        errno = EAGAIN;
        return -1;
    }
    return fd;
}

// The old bytes under the kept name, whole and committed before the file changes: written to a temporary
// file first, which then takes the name without replacing anything.
bool keep_old_bytes(const FileWalk &t, const std::vector<uint8_t> &old_bytes)
{
    std::string temp;
    if (!write_temp(t, old_bytes.data(), old_bytes.size(), &temp))
        return false;
    const std::string kept = kept_name(t);
    bool named = make_hard_link(t.dir, temp, kept);
    if (named || !links_unavailable(errno)) {
        discard_at(t.dir, temp);
    } else {
        named = rename_without_replacing(t.dir, temp, kept);
        if (!named)
            discard_at(t.dir, temp);
    }
    if (!named)
        return false;
    commit_folder(t.dir);
    return true;
}

// Whether t's file reads as exactly these bytes now.
bool holds(const FileWalk &t, const std::vector<uint8_t> &bytes)
{
    const int error = errno;
    std::vector<uint8_t> now;
    const bool same = read_current(t, &now) && now == bytes;
    errno = error;
    return same;
}

// A copy that stands under the kept name and may be put back: a plain file with one name, of the file's
// owner or of this process's user. Anything else there (a link, another user's file) is not ours.
bool is_our_copy(const struct stat &copy, uid_t file_owner)
{
    return S_ISREG(copy.st_mode) && copy.st_nlink == 1 && (copy.st_uid == file_owner || copy.st_uid == geteuid());
}

} // namespace

Rewrite rewrite_in_place(const FileWalk &t, const void *data, size_t length, const std::vector<uint8_t> &old_bytes,
                         const std::string *keep_old_as)
{
    std::lock_guard<std::mutex> hold(s_rewrite_lock);
    if (rename_fault() || !keep_old_bytes(t, old_bytes))
        return Rewrite::kOld;
    crash_point(kRewriteOldBytesKept);
    const std::string kept = kept_name(t);
    const int fd = open_same_file(t);
    if (fd < 0) {
        discard_at(t.dir, kept);
        return Rewrite::kOld;
    }
    // The room the new bytes need is taken before the first byte of the file changes.
    const std::vector<uint8_t> bytes(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + length);
    const bool room = (off_t)length <= t.st.st_size || fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, (off_t)length) == 0 ||
                      errno == EOPNOTSUPP || errno == ENOSYS;
    if (!room || !write_over(fd, bytes)) {
        const int error = errno;
        const bool put_back = write_over(fd, old_bytes);
        close(fd);
        if (put_back)
            discard_at(t.dir, kept);
        errno = error;
        // Old bytes that went back but could not be committed still read as the file's: the copy stays for
        // the next read to put back once more.
        return put_back || holds(t, old_bytes) ? Rewrite::kOld : Rewrite::kCut;
    }
    close(fd);
    crash_point(kRewriteCommitted);
    if (!keep_old_as || renameat(t.dir, kept.c_str(), t.dir, keep_old_as->c_str()) != 0)
        discard_at(t.dir, kept);
    commit_folder(t.dir);
    return Rewrite::kDone;
}

bool settle_cut_rewrite(const FileWalk &t, std::string *kept_out)
{
    std::lock_guard<std::mutex> hold(s_rewrite_lock);
    const std::string kept = kept_name(t);
    struct stat copy {};
    if (fstatat(t.dir, kept.c_str(), &copy, AT_SYMLINK_NOFOLLOW) != 0 || !is_our_copy(copy, t.st.st_uid))
        return true;
    if (kept_out)
        *kept_out = joined_path(path_of_descriptor(t.dir), kept);
    if (changes_refused_now())
        return false;
    const int from = openat(t.dir, kept.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0)
        return false;
    size_t length = 0;
    uint8_t *data = read_to_end(from, (size_t)copy.st_size, (size_t)copy.st_size + (1u << 20), &length);
    close_keeping_errno(from);
    if (!data)
        return false;
    const std::vector<uint8_t> bytes(data, data + length);
    free(data);
    const int fd = openat(t.dir, t.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool put_back = write_over(fd, bytes);
    close_keeping_errno(fd);
    if (!put_back)
        return false;
    discard_at(t.dir, kept);
    commit_folder(t.dir);
    return true;
}

bool cut_rewrite_stands(const FileWalk &t, std::string *kept)
{
    const std::string name = kept_name(t);
    struct stat copy {};
    if (!t.exists || fstatat(t.dir, name.c_str(), &copy, AT_SYMLINK_NOFOLLOW) != 0 || !is_our_copy(copy, t.st.st_uid))
        return false;
    *kept = joined_path(path_of_descriptor(t.dir), name);
    return true;
}

int open_cut_rewrite_copy(int fd, std::string *kept)
{
    struct stat file {};
    if (fstat(fd, &file) != 0)
        return -1;
    const std::string path = path_of_descriptor(fd);
    if (path.empty() || path[0] != '/') {
        errno = ENOENT;
        return -1;
    }
    *kept = path + kRewriteKeptSuffix;
    const int copy = open(kept->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (copy < 0)
        return -1;
    struct stat st {};
    if (fstat(copy, &st) != 0 || !is_our_copy(st, file.st_uid)) {
        close(copy);
        errno = ENOENT;
        return -1;
    }
    return copy;
}
