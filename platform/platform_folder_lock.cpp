// The folder lock over flock(2) on a descriptor of the folder: Linux locks folders as it locks files, the
// lock belongs to the open file description (so a descriptor inherited across exec keeps it), and the
// kernel drops it when the last descriptor closes, at the latest when the process ends. Main thread only.
#include "platform/platform_folder_lock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static int s_lock_fd[kFolderLockSlots] = {-1, -1, -1};
static_assert(kFolderLockSlots == 3, "every slot starts empty");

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

static void let_go(int slot, int inherited)
{
    // A descriptor that is the one handed in stays open (a process that forked without exec still has it
    // as its own).
    if (s_lock_fd[slot] >= 0 && s_lock_fd[slot] != inherited)
        close(s_lock_fd[slot]);
    s_lock_fd[slot] = -1;
}

PlatformFolderLockResult platform_folder_lock_slot(int slot, const char *dir, int inherited)
{
    if (slot < 0 || slot >= kFolderLockSlots) {
        errno = EINVAL;
        return kFolderLockUnavailable;
    }
    let_go(slot, inherited);
    if (!dir || !dir[0]) {
        errno = EINVAL;
        return kFolderLockUnavailable;
    }
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return kFolderLockUnavailable;
    for (int other = 0; other < kFolderLockSlots; other++) {
        if (other != slot && s_lock_fd[other] >= 0 && same_folder(s_lock_fd[other], fd)) {
            close(fd);
            return kFolderLockHeld;
        }
    }
    // The handed-on descriptor already holds the lock: asking again through it keeps it (the same open
    // file description), where a fresh descriptor would be refused until the old process ends.
    if (inherited >= 0 && inherited != fd && same_folder(inherited, fd) && flock(inherited, LOCK_EX | LOCK_NB) == 0) {
        close(fd);
        keep_from_exec(inherited);
        s_lock_fd[slot] = inherited;
        return kFolderLockHeld;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        s_lock_fd[slot] = fd;
        return kFolderLockHeld;
    }
    bool busy = errno == EWOULDBLOCK;
    close_keeping_errno(fd);
    return busy ? kFolderLockBusy : kFolderLockUnavailable;
}

PlatformFolderLockResult platform_folder_lock(const char *dir, int inherited)
{
    for (int slot = 0; slot < kFolderLockSlots; slot++)
        let_go(slot, inherited);
    return platform_folder_lock_slot(kFolderLockFirst, dir, inherited);
}

void platform_folder_unlock()
{
    for (int slot = 0; slot < kFolderLockSlots; slot++)
        let_go(slot, -1);
}

int platform_folder_lock_hand_on(bool on)
{
    for (int fd : s_lock_fd) {
        if (fd < 0)
            continue;
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0)
            fcntl(fd, F_SETFD, on ? flags & ~FD_CLOEXEC : flags | FD_CLOEXEC);
    }
    return s_lock_fd[kFolderLockFirst];
}

int platform_folder_lock_descriptor(int slot)
{
    return slot >= 0 && slot < kFolderLockSlots ? s_lock_fd[slot] : -1;
}
