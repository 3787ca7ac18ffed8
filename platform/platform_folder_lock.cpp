// The folder lock over flock(2) on a descriptor of the folder: Linux locks folders as it locks files, the
// lock belongs to the open file description (so a descriptor inherited across exec keeps it), and the
// kernel drops it when the last descriptor closes, at the latest when the process ends. Main thread only.
#include "platform/platform_folder_lock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static int s_lock_fd = -1;

static void close_keeping_errno(int fd)
{
    int saved = errno;
    close(fd);
    errno = saved;
}

static bool same_folder(int a, int b)
{
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISDIR(sa.st_mode) && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

static void keep_from_exec(int fd)
{
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0)
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

PlatformFolderLockResult platform_folder_lock(const char *dir, int inherited)
{
    // Let go of the folder held before, unless its descriptor is the one handed in (a process that forked
    // without exec still has it as its own).
    if (s_lock_fd >= 0 && s_lock_fd != inherited)
        close(s_lock_fd);
    s_lock_fd = -1;
    if (!dir || !dir[0]) {
        errno = EINVAL;
        return kFolderLockUnavailable;
    }
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return kFolderLockUnavailable;
    // The handed-on descriptor already holds the lock: asking again through it keeps it (the same open
    // file description), where a fresh descriptor would be refused until the old process ends.
    if (inherited >= 0 && inherited != fd && same_folder(inherited, fd) && flock(inherited, LOCK_EX | LOCK_NB) == 0) {
        close(fd);
        keep_from_exec(inherited);
        s_lock_fd = inherited;
        return kFolderLockHeld;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        s_lock_fd = fd;
        return kFolderLockHeld;
    }
    bool busy = errno == EWOULDBLOCK;
    close_keeping_errno(fd);
    return busy ? kFolderLockBusy : kFolderLockUnavailable;
}

void platform_folder_unlock()
{
    if (s_lock_fd < 0)
        return;
    close(s_lock_fd);
    s_lock_fd = -1;
}

int platform_folder_lock_hand_on(bool on)
{
    if (s_lock_fd < 0)
        return -1;
    int flags = fcntl(s_lock_fd, F_GETFD);
    if (flags >= 0)
        fcntl(s_lock_fd, F_SETFD, on ? flags & ~FD_CLOEXEC : flags | FD_CLOEXEC);
    return s_lock_fd;
}
