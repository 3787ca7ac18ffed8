// The folder lock between real processes: a folder held by one process is busy for every other, and free
// again as soon as that process ends, even when the system kills it; a descriptor handed on to a child
// keeps the folder held across the child's exec, and the child takes the lock over through it while a
// fresh descriptor of the same folder would be refused.
#include "platform/platform_folder_lock.h"

#include "platform/platform_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The folder as another process finds it: held by someone or free.
bool busy_for_another_process(const fs::path &folder)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A process that runs until it is ended; ended at the end of the scope whatever the test found.
struct Sleeper {
    pid_t pid = -1;
    ~Sleeper() { end(); }
    void end()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

class FolderLock : public testing::Test {
protected:
    void TearDown() override { platform_folder_unlock(); }
    testsupport::TempDir dir_;
    testsupport::TempDir scratch_;  // files of the test's own, outside the locked folder
};

TEST_F(FolderLock, OneProcessAtATimeAndFreeOnceItEnds)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(nullptr);
    Sleeper holder;
    holder.pid = fork();
    if (holder.pid == 0) {
        char byte = platform_folder_lock(dir_.path().c_str(), -1) == kFolderLockHeld ? 1 : 0;
        ssize_t ignored = write(ready[1], &byte, 1);
        (void)ignored;
        pause();
        _exit(0);
    }
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    ASSERT_EQ(held, 1);
    EXPECT_EQ(platform_folder_lock(dir_.path().c_str(), -1), kFolderLockBusy);
    EXPECT_EQ(platform_folder_lock_hand_on(true), -1) << "nothing is held to hand on";

    holder.end();  // killed outright: no handler runs
    EXPECT_EQ(platform_folder_lock(dir_.path().c_str(), -1), kFolderLockHeld);
    EXPECT_TRUE(busy_for_another_process(dir_.path()));
    EXPECT_TRUE(fs::is_empty(dir_.path())) << "nothing is written into the folder for the lock";
    platform_folder_unlock();
    EXPECT_FALSE(busy_for_another_process(dir_.path()));
    EXPECT_EQ(platform_folder_lock((dir_ / "missing").c_str(), -1), kFolderLockUnavailable);
}

// A program this process starts keeps the folder held only when the lock was handed on to it; a forked
// child (which shares the descriptor) takes the lock over through it, and only through it.
TEST_F(FolderLock, AHandedOnLockOutlivesTheProcessThatHandedItOn)
{
    for (bool hand_on : {true, false}) {
        SCOPED_TRACE(hand_on);
        ASSERT_EQ(platform_folder_lock(dir_.path().c_str(), -1), kFolderLockHeld);
        const int fd = platform_folder_lock_hand_on(hand_on);
        ASSERT_GE(fd, 0);
        EXPECT_EQ((fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0, hand_on);
        // The started program says who it is, then waits to be ended.
        const fs::path pid_file = scratch_ / "started.pid";
        const std::string script = "echo $$ > '" + pid_file.string() + ".tmp' && mv '" + pid_file.string() +
                                   ".tmp' '" + pid_file.string() + "' && exec sleep 600";
        const char *const argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
        Sleeper started;
        ASSERT_TRUE(platform_spawn_process("/bin/sh", argv, nullptr));
        ASSERT_TRUE(testsupport::wait_until([&] { return fs::exists(pid_file); }, 60.0));
        started.pid = (pid_t)std::stol(testsupport::read_text(pid_file));
        fs::remove(pid_file);
        ASSERT_GT(started.pid, 0);
        platform_folder_lock_hand_on(false);
        platform_folder_unlock();
        EXPECT_EQ(busy_for_another_process(dir_.path()), hand_on);
        started.end();
        EXPECT_FALSE(busy_for_another_process(dir_.path()));
    }

    ASSERT_EQ(platform_folder_lock(dir_.path().c_str(), -1), kFolderLockHeld);
    const int fd = platform_folder_lock_hand_on(true);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int fresh = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
        bool fresh_refused = fresh >= 0 && flock(fresh, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        bool taken_over = platform_folder_lock(dir_.path().c_str(), fd) == kFolderLockHeld;
        bool kept_from_exec = (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
        _exit(fresh_refused && taken_over && kept_from_exec ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Further folders are held in slots of their own beside the first, and a folder that an earlier slot holds
// is one lock (a second flock of this process on it would be refused as another's): each folder is busy for
// another process while held, every lock held is handed on (and taken back) together, and taking the first
// slot anew lets go of all of them.
TEST_F(FolderLock, EachSlotHoldsItsFolderAndOneFolderIsOneLock)
{
    testsupport::TempDir second, third;
    ASSERT_EQ(platform_folder_lock(dir_.path().c_str(), -1), kFolderLockHeld);
    for (int slot : {kFolderLockSecond, kFolderLockThird}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(platform_folder_lock_slot(slot, dir_.path().c_str(), -1), kFolderLockHeld)
            << "the folder of the first slot";
        EXPECT_EQ(platform_folder_lock_descriptor(slot), -1) << "no second lock of the same folder";
    }
    EXPECT_GE(platform_folder_lock_descriptor(kFolderLockFirst), 0);
    ASSERT_EQ(platform_folder_lock_slot(kFolderLockSecond, second.path().c_str(), -1), kFolderLockHeld);
    EXPECT_EQ(platform_folder_lock_slot(kFolderLockThird, second.path().c_str(), -1), kFolderLockHeld);
    EXPECT_EQ(platform_folder_lock_descriptor(kFolderLockThird), -1) << "the second slot's folder";
    ASSERT_EQ(platform_folder_lock_slot(kFolderLockThird, third.path().c_str(), -1), kFolderLockHeld);
    for (const fs::path &folder : {dir_.path(), second.path(), third.path()})
        EXPECT_TRUE(busy_for_another_process(folder)) << folder;
    EXPECT_EQ(platform_folder_lock_slot(kFolderLockSlots, second.path().c_str(), -1), kFolderLockUnavailable);

    for (bool on : {true, false}) {
        const int first = platform_folder_lock_hand_on(on);
        EXPECT_EQ(first, platform_folder_lock_descriptor(kFolderLockFirst));
        for (int slot = 0; slot < kFolderLockSlots; slot++) {
            const int fd = platform_folder_lock_descriptor(slot);
            ASSERT_GE(fd, 0) << slot;
            EXPECT_EQ((fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0, on) << slot;
        }
    }

    ASSERT_EQ(platform_folder_lock(scratch_.path().c_str(), -1), kFolderLockHeld);
    for (const fs::path &folder : {dir_.path(), second.path(), third.path()})
        EXPECT_FALSE(busy_for_another_process(folder)) << folder;
    EXPECT_EQ(platform_folder_lock_descriptor(kFolderLockSecond), -1);
    EXPECT_EQ(platform_folder_lock_descriptor(kFolderLockThird), -1);
}

}  // namespace
