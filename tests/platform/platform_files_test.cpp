// Replacing a file with real files in a temporary folder: a new file, a replacement (new inode, mode
// kept, umask untouched), every failure keeping the old file and leaving no temporary file, the backup
// rule with and without hard links, a finished temporary file moved over its target, writers racing on
// one target, and a real full disk on a small tmpfs. The player's arrangement: a name that is a link keeps
// being one while the file it leads to is replaced, links that may not redirect a write, files marked
// read-only (for root and for an unprivileged user), a change of several files made in all or none, and
// every change refused at once for a copy that keeps nothing. Creating a file only where nothing stands.
// Reading a file whole: its bytes with a NUL after them, a missing file told from one that cannot be read
// (the read fault stands in for a broken disk, as the tests run as root), the size limit and a folder; only
// a regular file is opened, never a named pipe or a device. The probe of whether a folder takes files,
// which touches nothing in it and never meets another process's probe.
#include "platform/platform_files.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// Drops a forked child to the unprivileged user 65534 for good; false when that fails.
bool drop_to_unprivileged_user()
{
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

std::vector<uint8_t> bytes_of(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t k = 0; k < size; k++)
        bytes[k] = (uint8_t)(seed + k * 31 + (k >> 8));
    return bytes;
}

struct stat stat_of(const fs::path &path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

// Sets the umask for one test and puts the old one back.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : old_(umask(mask)) {}
    ~UmaskScope() { umask(old_); }

private:
    mode_t old_;
};

class PlatformFiles : public testing::Test {
protected:
    void TearDown() override
    {
        platform_files_set_faults(nullptr);
        platform_files_refuse_changes(false);
    }
    fs::path file(const char *name) const { return dir_ / name; }
    testsupport::TempDir dir_;
};

TEST_F(PlatformFiles, NewFileGetsTheBytesAndTheModeOfANewFile)
{
    UmaskScope mask(027);
    std::vector<uint8_t> bytes = bytes_of(70000, 3);
    ASSERT_TRUE(platform_replace_file(file("a.sav").c_str(), bytes.data(), bytes.size()));
    EXPECT_EQ(testsupport::read_file(file("a.sav")), bytes);
    EXPECT_EQ(stat_of(file("a.sav")).st_mode & 07777, 0640u);
    EXPECT_EQ(umask(027), 027u) << "the process umask is never changed";
    EXPECT_EQ(testsupport::file_names(dir_.path()), Names{"a.sav"});

    // Nothing to write gives an empty file; a null buffer with bytes to write is refused.
    ASSERT_TRUE(platform_replace_file(file("empty").c_str(), nullptr, 0));
    EXPECT_EQ(fs::file_size(file("empty")), 0u);
    errno = 0;
    EXPECT_FALSE(platform_replace_file(file("null").c_str(), nullptr, 4));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(platform_replace_file(nullptr, bytes.data(), 1));
    EXPECT_EQ(testsupport::file_names(dir_.path()), (Names{"a.sav", "empty"}));
}

TEST_F(PlatformFiles, ReplacementIsANewFileThatKeepsTheOldMode)
{
    UmaskScope mask(022);
    for (mode_t mode : {0600u, 0640u, 0664u, 0200u}) {
        testsupport::write_file(file("config.ini"), bytes_of(100, 1));
        ASSERT_EQ(chmod(file("config.ini").c_str(), mode), 0);
        ino_t before = stat_of(file("config.ini")).st_ino;
        std::vector<uint8_t> bytes = bytes_of(50, 9);
        ASSERT_TRUE(platform_replace_file(file("config.ini").c_str(), bytes.data(), bytes.size())) << std::oct << mode;
        EXPECT_EQ(testsupport::read_file(file("config.ini")), bytes);
        struct stat after = stat_of(file("config.ini"));
        EXPECT_NE(after.st_ino, before) << "renamed over the old file, not rewritten in place";
        EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(umask(022), 022u);
        EXPECT_EQ(testsupport::file_names(dir_.path()), Names{"config.ini"});
        fs::remove(file("config.ini"));
    }

    // A path without a folder is replaced in the working directory.
    fs::path saved = fs::current_path();
    fs::current_path(dir_.path());
    std::vector<uint8_t> bytes = bytes_of(10, 4);
    EXPECT_TRUE(platform_replace_file("plain", bytes.data(), bytes.size()));
    fs::current_path(saved);
    EXPECT_EQ(testsupport::read_file(file("plain")), bytes);
}

TEST_F(PlatformFiles, EveryFailureKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    std::vector<uint8_t> old_bytes = bytes_of(4096, 5);
    std::vector<uint8_t> new_bytes = bytes_of(8192, 6);
    struct Case {
        const char *what;
        PlatformFileFaults faults;
        const char *target;  // relative to the folder
        int error;
    } cases[] = {
        {"nothing written", {0, false, false}, "slot.sav", ENOSPC},
        {"stops half-way", {4096, false, false}, "slot.sav", ENOSPC},
        {"stops one byte short", {8191, false, false}, "slot.sav", ENOSPC},
        {"commit fails", {-1, true, false}, "slot.sav", EIO},
        {"target is a folder", {-1, false, false}, "folder", EISDIR},
        {"folder missing", {-1, false, false}, "missing/slot.sav", ENOENT},
    };
    fs::create_directory(file("folder"));
    for (const Case &c : cases) {
        testsupport::write_file(file("slot.sav"), old_bytes);
        platform_files_set_faults(&c.faults);
        errno = 0;
        EXPECT_FALSE(platform_replace_file(file(c.target).c_str(), new_bytes.data(), new_bytes.size())) << c.what;
        EXPECT_EQ(errno, c.error) << c.what << ": " << std::strerror(errno);
        platform_files_set_faults(nullptr);
        EXPECT_EQ(testsupport::read_file(file("slot.sav")), old_bytes) << c.what;
        EXPECT_EQ(testsupport::file_names(dir_.path()), (Names{"folder", "slot.sav"})) << c.what;
        EXPECT_TRUE(fs::is_empty(file("folder"))) << c.what;
    }
    // With the faults off the same write goes through.
    EXPECT_TRUE(platform_replace_file(file("slot.sav").c_str(), new_bytes.data(), new_bytes.size()));
    EXPECT_EQ(testsupport::read_file(file("slot.sav")), new_bytes);
}

// A file its writer filled itself is put in place the same way; a failure removes it and keeps the target.
TEST_F(PlatformFiles, AStagedFileReplacesTheTargetThroughItsDescriptor)
{
    const std::vector<uint8_t> old_bytes = bytes_of(300, 1), new_bytes = bytes_of(5000, 2);
    testsupport::write_file(file("out.json"), old_bytes);
    PlatformStagedFile staged;
    ASSERT_TRUE(platform_stage_file(file("out.json").c_str(), &staged)) << std::strerror(errno);
    ASSERT_EQ(write(staged.fd, new_bytes.data(), new_bytes.size()), (ssize_t)new_bytes.size());
    struct stat written {};
    ASSERT_EQ(fstat(staged.fd, &written), 0);
    ASSERT_TRUE(platform_publish_staged_file(&staged, file("out.json").c_str()));
    EXPECT_EQ(staged.fd, -1);
    EXPECT_EQ(testsupport::read_file(file("out.json")), new_bytes);
    EXPECT_EQ(stat_of(file("out.json")).st_ino, written.st_ino) << "moved, not copied";
    EXPECT_EQ(testsupport::file_names(dir_.path()), Names{"out.json"});

    // Every failure removes the staged file and leaves the target as it was. A staged name swapped for
    // something else after it was made (a link planted there) is never put in place.
    struct Case {
        const char *what;
        PlatformFileFaults faults;
        const char *target;
        bool swap;
        int error;
    } cases[] = {
        {"commit fails", {.fail_sync = true}, "out.json", false, EIO},
        {"the rename fails", {.rename_fail_at = 0}, "out.json", false, EIO},
        {"the staged name now holds a link", {}, "out.json", true, EAGAIN},
    };
    testsupport::write_text(file("precious"), "precious\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(platform_stage_file(file(c.target).c_str(), &staged));
        ASSERT_EQ(write(staged.fd, old_bytes.data(), old_bytes.size()), (ssize_t)old_bytes.size());
        if (c.swap) {
            ASSERT_EQ(unlinkat(staged.dir, staged.name, 0), 0);
            ASSERT_EQ(symlinkat(file("precious").c_str(), staged.dir, staged.name), 0);
        }
        platform_files_set_faults(&c.faults);
        errno = 0;
        EXPECT_FALSE(platform_publish_staged_file(&staged, file(c.target).c_str()));
        EXPECT_EQ(errno, c.error) << std::strerror(errno);
        platform_files_set_faults(nullptr);
        EXPECT_EQ(staged.fd, -1);
        EXPECT_EQ(testsupport::read_file(file("out.json")), new_bytes);
        EXPECT_EQ(testsupport::read_text(file("precious")), "precious\n");
        for (const std::string &name : testsupport::file_names(dir_.path())) {
            if (name == "out.json" || name == "precious")
                continue;
            EXPECT_TRUE(c.swap && fs::is_symlink(file(name.c_str()))) << name << " left behind";
            fs::remove(file(name.c_str()));
        }
    }

    // A folder under the name, or a name planted where the staged file would go: nothing is staged.
    fs::create_directory(file("folder"));
    errno = 0;
    EXPECT_FALSE(platform_stage_file(file("folder").c_str(), &staged));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(staged.fd, -1);
    platform_discard_staged_file(&staged);  // an empty one: nothing to do

    // A staged file that is not wanted goes away whole.
    ASSERT_TRUE(platform_stage_file(file("out.json").c_str(), &staged));
    platform_discard_staged_file(&staged);
    EXPECT_EQ(testsupport::file_names(dir_.path()), (Names{"folder", "out.json", "precious"}));
}


TEST_F(PlatformFiles, BackupKeepsTheReplacedFile)
{
    std::vector<uint8_t> first = bytes_of(2048, 1), second = bytes_of(2048, 2), third = bytes_of(1000, 3);
    std::string path = file("save.srm").string(), bak = file("save.srm.bak").string();
    for (bool links : {true, false}) {
        SCOPED_TRACE(links ? "with hard links" : "without hard links");
        PlatformFileFaults faults = {-1, false, !links};
        platform_files_set_faults(&faults);
        fs::remove(path);
        fs::remove(bak);

        // The first save has nothing to keep.
        ASSERT_TRUE(platform_replace_file_keeping_backup(path.c_str(), bak.c_str(), first.data(), first.size()));
        EXPECT_EQ(testsupport::file_names(dir_.path()), Names{"save.srm"});
        ino_t first_inode = stat_of(path).st_ino;

        ASSERT_TRUE(platform_replace_file_keeping_backup(path.c_str(), bak.c_str(), second.data(), second.size()));
        EXPECT_EQ(testsupport::read_file(path), second);
        EXPECT_EQ(testsupport::read_file(bak), first);
        if (links) {
            EXPECT_EQ(stat_of(bak).st_ino, first_inode) << "the old file itself became the backup";
        } else {
            EXPECT_NE(stat_of(bak).st_ino, stat_of(path).st_ino) << "a copy of the old file became the backup";
        }
        ASSERT_TRUE(platform_replace_file_keeping_backup(path.c_str(), bak.c_str(), third.data(), third.size()));
        EXPECT_EQ(testsupport::read_file(path), third);
        EXPECT_EQ(testsupport::read_file(bak), second);
        EXPECT_EQ(testsupport::file_names(dir_.path()), (Names{"save.srm", "save.srm.bak"}));

        // A write that stops short touches neither file.
        PlatformFileFaults full = {100, false, !links};
        platform_files_set_faults(&full);
        errno = 0;
        EXPECT_FALSE(platform_replace_file_keeping_backup(path.c_str(), bak.c_str(), first.data(), first.size()));
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_EQ(testsupport::read_file(path), third);
        EXPECT_EQ(testsupport::read_file(bak), second);
        EXPECT_EQ(testsupport::file_names(dir_.path()), (Names{"save.srm", "save.srm.bak"}));

        // Without a current file (the player removed it) the old backup is the only copy: it stays.
        platform_files_set_faults(&faults);
        fs::remove(path);
        ASSERT_TRUE(platform_replace_file_keeping_backup(path.c_str(), bak.c_str(), first.data(), first.size()));
        EXPECT_EQ(testsupport::read_file(path), first);
        EXPECT_EQ(testsupport::read_file(bak), second);
    }

    // A folder where the file should be is neither moved to the backup nor replaced.
    platform_files_set_faults(nullptr);
    fs::remove(path);
    fs::create_directory(path);
    errno = 0;
    EXPECT_FALSE(platform_replace_file_keeping_backup(path.c_str(), bak.c_str(), first.data(), first.size()));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(testsupport::read_file(bak), second);
    EXPECT_EQ(testsupport::file_names(dir_.path()), (Names{"save.srm", "save.srm.bak"}));
}

// A save that fails at any step keeps both generations: the save and its backup as they were, each a file
// of its own, whatever the file system lacks (hard links) and whatever shape the save has (other names).
TEST_F(PlatformFiles, AFailedSaveKeepsTheSaveAndItsBackupAsTheyWere)
{
    const std::vector<uint8_t> gen1 = bytes_of(1500, 1), gen2 = bytes_of(2500, 2), gen3 = bytes_of(2000, 3);
    const fs::path save = file("save.srm"), bak = file("save.srm.bak"), other = file("synced.srm");
    struct Case {
        const char *what;
        PlatformFileFaults faults;
        bool other_name;  // save.srm has a second name (a hard link in a synced folder)
        bool bak_is_save; // save.srm.bak is another name of save.srm (what a failed save once left)
        int error;
    } cases[] = {
        {"the final rename fails", {.rename_fail_at = 0}, false, false, EIO},
        {"the final rename fails, without hard links", {.no_hard_links = true, .rename_fail_at = 0}, false, false, EIO},
        {"the new file's commit fails", {.fail_sync = true}, false, false, EIO},
        {"the disk fills up", {.write_limit = 100}, false, false, ENOSPC},
        {"the rewrite of a save with other names fails", {.sync_fail_at = 2}, true, false, EIO},
        {"its step in place fails", {.rename_fail_at = 0}, true, false, EIO},
        {"the backup is the save's other name, and the rename fails", {.rename_fail_at = 0}, false, true, EIO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path &p : {save, bak, other})
            fs::remove(p);
        testsupport::write_file(save, gen2);
        if (c.bak_is_save)
            fs::create_hard_link(save, bak);
        else
            testsupport::write_file(bak, gen1);
        if (c.other_name)
            fs::create_hard_link(save, other);
        const std::vector<uint8_t> backup_before = testsupport::read_file(bak);
        platform_files_set_faults(&c.faults);
        errno = 0;
        EXPECT_FALSE(platform_replace_file_keeping_backup(save.c_str(), bak.c_str(), gen3.data(), gen3.size()));
        EXPECT_EQ(errno, c.error) << std::strerror(errno);
        platform_files_set_faults(nullptr);
        EXPECT_EQ(testsupport::read_file(save), gen2);
        EXPECT_EQ(testsupport::read_file(bak), backup_before);
        EXPECT_EQ(fs::hard_link_count(save), 1u + c.other_name + c.bak_is_save) << "no name more, no name less";
        Names expected = {"save.srm", "save.srm.bak"};
        if (c.other_name)
            expected.push_back("synced.srm");
        EXPECT_EQ(testsupport::file_names(dir_.path()), expected);

        // The same write without the fault: the new save in place, the one before it the backup.
        ASSERT_TRUE(platform_replace_file_keeping_backup(save.c_str(), bak.c_str(), gen3.data(), gen3.size()));
        EXPECT_EQ(testsupport::read_file(save), gen3);
        EXPECT_EQ(testsupport::read_file(bak), gen2);
        EXPECT_EQ(fs::hard_link_count(bak), 1u);
        if (c.other_name) {
            EXPECT_EQ(testsupport::read_file(other), gen3);
        }
        EXPECT_EQ(testsupport::file_names(dir_.path()), expected);
    }
}

// A backup the player keeps (a known-good save marked read-only, a link, even one to the save itself, or a
// folder under its name) stays exactly as it is, while the save itself is still written.
TEST_F(PlatformFiles, ABackupThePlayerKeepsStaysAsItIs)
{
    const std::string path = file("save.srm").string(), bak = file("save.srm.bak").string();
    const std::vector<uint8_t> good = bytes_of(2048, 1), current = bytes_of(2048, 2), next = bytes_of(2048, 3);
    struct Case {
        const char *what;
        void (*make)(const fs::path &bak, const std::vector<uint8_t> &good);
        fs::file_type type;
    } cases[] = {
        {"a backup marked read-only",
         [](const fs::path &b, const std::vector<uint8_t> &g) {
             testsupport::write_file(b, g);
             chmod(b.c_str(), 0444);
         },
         fs::file_type::regular},
        {"a link to the save itself", [](const fs::path &b, const std::vector<uint8_t> &) { fs::create_symlink("save.srm", b); },
         fs::file_type::symlink},
        {"a folder", [](const fs::path &b, const std::vector<uint8_t> &) { fs::create_directory(b); },
         fs::file_type::directory},
    };
    for (const Case &c : cases) {
        for (bool links : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (links ? ", with hard links" : ", without hard links"));
            const PlatformFileFaults faults = {.no_hard_links = !links};
            platform_files_set_faults(&faults);
            testsupport::write_file(path, current);
            c.make(bak, good);
            ASSERT_TRUE(platform_replace_file_keeping_backup(path.c_str(), bak.c_str(), next.data(), next.size()))
                << std::strerror(errno);
            platform_files_set_faults(nullptr);
            EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::regular);
            EXPECT_EQ(testsupport::read_file(path), next);
            EXPECT_EQ(fs::symlink_status(bak).type(), c.type);
            if (c.type == fs::file_type::regular) {
                EXPECT_EQ(testsupport::read_file(bak), good);
                EXPECT_EQ(stat_of(bak).st_mode & 07777, 0444u);
            }
            if (c.type == fs::file_type::symlink) {
                EXPECT_EQ(fs::read_symlink(bak), "save.srm");
            }
            EXPECT_EQ(testsupport::file_names(dir_.path()), (Names{"save.srm", "save.srm.bak"}));
            fs::remove_all(bak);
            fs::remove(path);
        }
    }
}

// The ways a file is written, each run on one name with the bytes given; false with errno as the platform
// call left it. The temporary file of the finished-file way is made beside the name, as its writers do.
struct WriteWay {
    const char *name;
    bool (*write)(const fs::path &path, const std::vector<uint8_t> &bytes);
};
const WriteWay kWriteWays[] = {
    {"replacement", [](const fs::path &path, const std::vector<uint8_t> &bytes) {
         return platform_replace_file(path.c_str(), bytes.data(), bytes.size());
     }},
    {"change of several files",
     [](const fs::path &path, const std::vector<uint8_t> &bytes) {
         const PlatformFileWrite files[] = {{path.c_str(), bytes.data(), bytes.size()}};
         return platform_replace_files(files, 1, nullptr);
     }},
    {"replacement keeping a backup",
     [](const fs::path &path, const std::vector<uint8_t> &bytes) {
         return platform_replace_file_keeping_backup(path.c_str(), (path.string() + ".bak").c_str(), bytes.data(),
                                                     bytes.size());
     }},
    {"staged file", [](const fs::path &path, const std::vector<uint8_t> &bytes) {
         PlatformStagedFile staged;
         if (!platform_stage_file(path.c_str(), &staged))
             return false;
         if (write(staged.fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size()) {
             platform_discard_staged_file(&staged);
             return false;
         }
         return platform_publish_staged_file(&staged, path.c_str());
     }},
};

// A file with other names (a hard link in a synced folder, `ln` without -s) is rewritten where it stands,
// so every name sees the new bytes; the battery save's old bytes become a backup of their own. A full disk
// (found by the temporary file before the file is touched) and a failed rewrite leave every name on the old
// bytes; in a change of several files the rewritten file is taken back with the others.
TEST_F(PlatformFiles, AFileWithOtherNamesIsRewrittenWhereItStands)
{
    const fs::path synced = dir_ / "synced";
    fs::create_directories(synced);
    const std::vector<uint8_t> old_bytes = bytes_of(3000, 1), new_bytes = bytes_of(5000, 2);
    auto lay_out = [&] {
        fs::remove_all(synced);
        fs::create_directories(synced);
        for (const char *name : {"config.ini", "save.srm", "save.srm.bak", "keys.ini"})
            fs::remove(file(name));
        testsupport::write_file(synced / "config.ini", old_bytes);
        testsupport::write_file(synced / "save.srm", old_bytes);
        chmod((synced / "save.srm").c_str(), 0640);
        fs::create_hard_link(synced / "config.ini", file("config.ini"));
        fs::create_hard_link(synced / "save.srm", file("save.srm"));
    };
    const std::string config = file("config.ini").string(), save = file("save.srm").string();
    const std::string bak = file("save.srm.bak").string();
    for (const WriteWay &way : kWriteWays) {
        SCOPED_TRACE(way.name);
        lay_out();
        const ino_t inode = stat_of(synced / "config.ini").st_ino;
        ASSERT_TRUE(way.write(file("config.ini"), new_bytes)) << std::strerror(errno);
        EXPECT_EQ(testsupport::read_file(synced / "config.ini"), new_bytes) << "the other name follows";
        EXPECT_EQ(testsupport::read_file(file("config.ini")), new_bytes);
        EXPECT_EQ(stat_of(file("config.ini")).st_ino, inode);
        fs::remove(file("config.ini.bak"));
        EXPECT_EQ(testsupport::file_names(dir_.path()), (Names{"config.ini", "save.srm", "synced"}));
    }

    // The battery save: the old progress goes to a backup of its own, which the rewrite does not reach.
    lay_out();
    ASSERT_TRUE(platform_replace_file_keeping_backup(save.c_str(), bak.c_str(), new_bytes.data(), new_bytes.size()));
    EXPECT_EQ(testsupport::read_file(synced / "save.srm"), new_bytes);
    EXPECT_EQ(testsupport::read_file(bak), old_bytes);
    EXPECT_EQ(stat_of(bak).st_mode & 07777, 0640u);
    EXPECT_EQ(stat_of(save).st_ino, stat_of(synced / "save.srm").st_ino);
    EXPECT_NE(stat_of(bak).st_ino, stat_of(save).st_ino);

    struct Failure {
        const char *what;
        PlatformFileFaults faults;
        int error;
    } failures[] = {
        {"the disk fills up", {.write_limit = 1000}, ENOSPC},
        {"the commit fails", {.fail_sync = true}, EIO},
        {"the rewrite fails", {.rename_fail_at = 0}, EIO},
        {"the rewrite's own commit fails, after the proof's", {.sync_fail_at = 1}, EIO},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.what);
        lay_out();
        platform_files_set_faults(&f.faults);
        errno = 0;
        EXPECT_FALSE(platform_replace_file(config.c_str(), new_bytes.data(), new_bytes.size()));
        EXPECT_EQ(errno, f.error);
        platform_files_set_faults(nullptr);
        EXPECT_EQ(testsupport::read_file(synced / "config.ini"), old_bytes);
        EXPECT_EQ(testsupport::read_file(file("config.ini")), old_bytes);
        EXPECT_EQ(testsupport::file_names(dir_.path()), (Names{"config.ini", "save.srm", "synced"}));
        EXPECT_EQ(testsupport::file_names(synced), (Names{"config.ini", "save.srm"}));
    }

    // The battery save's rewrite failing at its commit, after the proof's and the backup's: the save and its
    // other name hold the old progress again.
    lay_out();
    const PlatformFileFaults rewrite_commit_fails = {.sync_fail_at = 2};
    platform_files_set_faults(&rewrite_commit_fails);
    EXPECT_FALSE(platform_replace_file_keeping_backup(save.c_str(), bak.c_str(), new_bytes.data(), new_bytes.size()));
    platform_files_set_faults(nullptr);
    EXPECT_EQ(testsupport::read_file(synced / "save.srm"), old_bytes);

    // A change of two files whose second rename fails: the rewritten first file gets its old bytes back.
    lay_out();
    testsupport::write_text(file("keys.ini"), "old keys\n");
    const std::string keys = file("keys.ini").string();
    const PlatformFileWrite both[] = {{config.c_str(), new_bytes.data(), new_bytes.size()}, {keys.c_str(), "new\n", 4}};
    const PlatformFileFaults second_fails = {.rename_fail_at = 1};
    platform_files_set_faults(&second_fails);
    size_t failed = 99;
    EXPECT_FALSE(platform_replace_files(both, 2, &failed));
    platform_files_set_faults(nullptr);
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(testsupport::read_file(synced / "config.ini"), old_bytes);
    EXPECT_EQ(testsupport::read_text(file("keys.ini")), "old keys\n");
}

// What would refuse a write is told before anything is tried, with whose file or folder stands in the
// way, for the player to learn at start: a folder of another user, a file marked read-only, another user's
// file in a sticky folder, a link that leads nowhere or was planted by another user, a second copy. The
// file a link leads to is named too, also when it is not there.
TEST_F(PlatformFiles, TheCheckTellsWhatStandsInTheWayAndWhose)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "folders and files of another user need root to be made";
    const fs::path game = dir_ / "game", rootish = dir_ / "game/saves", shared = dir_ / "shared", synced = dir_ / "synced";
    fs::create_directories(rootish);
    fs::create_directories(shared);
    fs::create_directories(synced);
    ASSERT_EQ(chown(game.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(synced.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    testsupport::write_text(rootish / "save.srm", "root's after a run with sudo");
    testsupport::write_text(shared / "theirs.ini", "root's, open to all");
    ASSERT_EQ(chmod((shared / "theirs.ini").c_str(), 0666), 0);
    const fs::path report = dir_ / "report.txt";
    testsupport::in_child(report, [&](FILE *out) {
        if (!drop_to_unprivileged_user())
            return false;
        testsupport::write_text(game / "config.ini", "mine\n");
        testsupport::write_text(game / "marked.ini", "mine, kept\n");
        chmod((game / "marked.ini").c_str(), 0444);
        fs::create_symlink(synced / "gone.srm", game / "dangling.srm");
        fs::create_symlink(shared / "theirs.ini", game / "local.ini");
        for (const char *name : {"config.ini", "fresh.ini", "saves/save.srm", "marked.ini", "dangling.srm", "local.ini"}) {
            PlatformReplaceCheck check;
            const bool clear = platform_check_replacement((game / name).c_str(), &check);
            std::fprintf(out, "%s: %d %d %s %u %s -> %s\n", name, clear, check.obstacle,
                         check.error ? std::strerror(check.error) : "-", check.owner, check.blocker, check.target);
        }
        char where[4096];
        if (platform_replacement_path((game / "dangling.srm").c_str(), where, sizeof where))
            std::fprintf(out, "leads to %s\n", where);
        return true;
    });
    const std::string g = fs::canonical(game).string(), err_acces = std::strerror(EACCES);
    const std::string err_perm = std::strerror(EPERM);
    const std::string expected =
        "config.ini: 1 0 - 0  -> " + g + "/config.ini\n" +
        "fresh.ini: 1 0 - 0  -> " + g + "/fresh.ini\n" +
        "saves/save.srm: 0 1 " + err_acces + " 0 " + g + "/saves -> " + g + "/saves/save.srm\n" +
        "marked.ini: 0 2 " + err_acces + " 65534 " + g + "/marked.ini -> " + g + "/marked.ini\n" +
        "dangling.srm: 0 5 " + std::strerror(ENOENT) + " 65534 " + g + "/dangling.srm -> " + fs::canonical(synced).string() +
        "/gone.srm\n" +
        "local.ini: 0 3 " + err_perm + " 0 " + fs::canonical(shared).string() + "/theirs.ini -> " +
        fs::canonical(shared).string() + "/theirs.ini\n" + "leads to " + fs::canonical(synced).string() + "/gone.srm\n";
    EXPECT_EQ(testsupport::read_text(report), expected);

    char name[64];
    platform_user_name(0, name, sizeof name);
    EXPECT_STREQ(name, "root");
    platform_user_name(4000001, name, sizeof name);
    EXPECT_STREQ(name, "user 4000001");
    char where[4096];
    errno = 0;
    EXPECT_FALSE(platform_replacement_path((game / "dangling.srm").c_str(), where, sizeof where))
        << "as root, the player's link is not followed";
    EXPECT_EQ(errno, EACCES);

    platform_files_refuse_changes(true);
    PlatformReplaceCheck check;
    EXPECT_FALSE(platform_check_replacement((game / "config.ini").c_str(), &check));
    EXPECT_EQ(check.error, EBUSY);
}

// A name that is a link stays that very link: the file it leads to is replaced in its own folder (a new
// file there, with the old one's mode), through a chain of links too, by every way of writing a file; the
// backup of a battery save lies beside the file replaced, and nothing is left beside the link.
TEST_F(PlatformFiles, ALinkedNameReplacesTheFileItLeadsTo)
{
    const fs::path game = dir_ / "game", synced = dir_ / "synced";
    fs::create_directories(game);
    fs::create_directories(synced / "deeper");
    struct Case {
        const char *what;
        std::string link;  // what game/save.srm says
        std::string hop;   // what synced/hop says, when the first link leads there
        fs::path file;     // the file finally written
    } cases[] = {
        {"an absolute link", (synced / "save.srm").string(), "", synced / "save.srm"},
        {"a relative link", "../synced/save.srm", "", synced / "save.srm"},
        {"a chain of two links", "../synced/hop", "deeper/save.srm", synced / "deeper/save.srm"},
    };
    const std::vector<uint8_t> old_bytes = bytes_of(3000, 1), new_bytes = bytes_of(2000, 2);
    for (const Case &c : cases) {
        for (const WriteWay &way : kWriteWays) {
            SCOPED_TRACE(std::string(c.what) + ", " + way.name);
            fs::remove_all(game);
            fs::remove_all(synced);
            fs::create_directories(game);
            fs::create_directories(synced / "deeper");
            testsupport::write_file(c.file, old_bytes);
            ASSERT_EQ(chmod(c.file.c_str(), 0640), 0);
            fs::create_symlink(c.link, game / "save.srm");
            if (!c.hop.empty())
                fs::create_symlink(c.hop, synced / "hop");
            const ino_t before = stat_of(c.file).st_ino;

            ASSERT_TRUE(way.write(game / "save.srm", new_bytes)) << std::strerror(errno);
            EXPECT_EQ(testsupport::read_file(c.file), new_bytes);
            EXPECT_NE(stat_of(c.file).st_ino, before) << "a new file renamed into place there";
            EXPECT_EQ(stat_of(c.file).st_mode & 07777, 0640u);
            ASSERT_TRUE(fs::is_symlink(game / "save.srm"));
            EXPECT_EQ(fs::read_symlink(game / "save.srm").string(), c.link);
            EXPECT_EQ(testsupport::file_names(game), Names{"save.srm"}) << "no backup or temporary file by the link";
            const bool backup = std::string(way.name) == "replacement keeping a backup";
            Names beside = {c.file.filename().string()};
            if (backup)
                beside.push_back(c.file.filename().string() + ".bak");
            if (!c.hop.empty()) {
                EXPECT_EQ(fs::read_symlink(synced / "hop").string(), c.hop);
            }
            Names in_synced = c.hop.empty() ? beside : Names{"hop"};
            in_synced.insert(in_synced.begin(), "deeper");
            EXPECT_EQ(testsupport::file_names(synced), in_synced);
            EXPECT_EQ(testsupport::file_names(synced / "deeper"), c.hop.empty() ? Names{} : beside);
            if (backup) {
                EXPECT_EQ(testsupport::read_file(c.file.string() + ".bak"), old_bytes);
            }
        }
    }

    // A folder that is a link (saves/ leading to a synced folder): a file not there yet is made where the
    // link leads, and the link stays.
    fs::remove_all(game);
    fs::remove_all(synced);
    fs::create_directories(game);
    fs::create_directories(synced);
    fs::create_symlink(synced, game / "saves");
    for (const WriteWay &way : kWriteWays) {
        SCOPED_TRACE(std::string("a new file in a linked folder, ") + way.name);
        fs::remove(synced / "save.srm");
        ASSERT_TRUE(way.write(game / "saves/save.srm", new_bytes)) << std::strerror(errno);
        EXPECT_EQ(testsupport::read_file(synced / "save.srm"), new_bytes);
        EXPECT_TRUE(fs::is_symlink(game / "saves"));
    }
}

// A link that leads nowhere, round in a circle, to a folder or to a pipe, and a link of another user (one
// planted in a folder shared with them, or one in that user's own folder, as the file's own name or as a
// folder anywhere on the way), are never written through: every way of writing fails and says why, the
// link stays, and nothing appears where it points. A named pipe under the name is not replaced either.
TEST_F(PlatformFiles, LinksThatMayNotRedirectAWriteAreRefused)
{
    const bool root = geteuid() == 0;
    const fs::path shared = dir_ / "shared", theirs = dir_ / "theirs";
    fs::create_directories(shared);
    fs::create_directories(theirs);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    testsupport::write_text(dir_ / "precious.ini", "the player's\n");
    ASSERT_TRUE(testsupport::make_fifo(dir_ / "pipe"));
    fs::create_symlink(dir_ / "missing.ini", dir_ / "dangling.ini");
    fs::create_symlink(dir_ / "no such folder/x.ini", dir_ / "no-folder.ini");
    fs::create_symlink("loop-b.ini", dir_ / "loop-a.ini");
    fs::create_symlink("loop-a.ini", dir_ / "loop-b.ini");
    fs::create_symlink(shared, dir_ / "folder.ini");
    fs::create_symlink(dir_ / "pipe", dir_ / "pipe.ini");
    fs::create_symlink(dir_ / "precious.ini", shared / "planted.ini");
    fs::create_symlink(dir_ / "precious.ini", theirs / "owners.ini");
    // A folder link on the way: the player's own link leads into an open folder (no sticky bit) where
    // another user has put a link to a folder of the player's (or root's) holding a file of that name.
    const fs::path open_folder = dir_ / "open", kept = dir_ / "kept";
    fs::create_directories(open_folder);
    fs::create_directories(kept);
    ASSERT_EQ(chmod(open_folder.c_str(), 0777), 0);
    testsupport::write_text(kept / "config.ini", "root's own\n");
    fs::create_symlink(kept, open_folder / "d");
    fs::create_symlink(open_folder / "d/config.ini", dir_ / "via-folder-link.ini");
    if (root) {
        // Another user's: the link in the shared folder, and the second folder with its link.
        ASSERT_EQ(lchown((shared / "planted.ini").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
        ASSERT_EQ(lchown((theirs / "owners.ini").c_str(), 65534, 65534), 0);
        ASSERT_EQ(lchown((open_folder / "d").c_str(), 65534, 65534), 0);
    }
    struct Case {
        const char *what;
        fs::path name;
        int error;
        bool needs_root;
    } cases[] = {
        {"a link that leads nowhere", dir_ / "dangling.ini", ENOENT, false},
        {"a link into a folder that is not there", dir_ / "no-folder.ini", ENOENT, false},
        {"links in a circle", dir_ / "loop-a.ini", ELOOP, false},
        {"a link to a folder", dir_ / "folder.ini", EISDIR, false},
        {"a link to a named pipe", dir_ / "pipe.ini", EINVAL, false},
        {"another user's link in a shared folder", shared / "planted.ini", EACCES, true},
        {"another user's link in that user's folder", theirs / "owners.ini", EACCES, true},
        {"another user's folder link at the second hop", dir_ / "via-folder-link.ini", EACCES, true},
        {"another user's folder link in the path itself", open_folder / "d/config.ini", EACCES, true},
        {"a named pipe under the name itself", dir_ / "pipe", EINVAL, false},
    };
    const std::vector<uint8_t> bytes = bytes_of(100, 3);
    auto everything = [&] {
        std::vector<std::string> all;
        for (const auto &entry : fs::recursive_directory_iterator(dir_.path()))
            all.push_back(entry.path().string() + (entry.is_symlink() ? " -> " + fs::read_symlink(entry).string() : ""));
        std::sort(all.begin(), all.end());
        return all;
    };
    const std::vector<std::string> before = everything();
    for (const Case &c : cases) {
        if (c.needs_root && !root)
            continue;
        for (const WriteWay &way : kWriteWays) {
            SCOPED_TRACE(std::string(c.what) + ", " + way.name);
            errno = 0;
            EXPECT_FALSE(way.write(c.name, bytes));
            EXPECT_EQ(errno, c.error) << std::strerror(errno);
            EXPECT_EQ(everything(), before);
            EXPECT_EQ(testsupport::read_text(dir_ / "precious.ini"), "the player's\n");
            EXPECT_EQ(testsupport::read_text(kept / "config.ini"), "root's own\n");
            EXPECT_EQ(fs::symlink_status(dir_ / "pipe").type(), fs::file_type::fifo);
        }
    }
    if (!root)
        GTEST_SKIP() << "links of another user need root to be made; the other cases passed";
}

// The outcome of each way of changing a file marked (or not) read-only, one "<what>: ok" or
// "<what>: <error>" line each; the file's bytes and mode afterwards say whether it was left alone.
std::string try_to_change(const fs::path &path)
{
    std::string out;
    const std::vector<uint8_t> bytes = bytes_of(64, 9);
    for (const WriteWay &way : kWriteWays) {
        errno = 0;
        const bool done = way.write(path, bytes);
        out += std::string(way.name) + ": " + (done ? "ok" : std::strerror(errno)) + "\n";
        fs::remove(path.string() + ".bak");
    }
    errno = 0;
    const bool removed = platform_remove_file(path.c_str());
    out += std::string("removal: ") + (removed ? "ok" : std::strerror(errno)) + "\n";
    return out;
}

// try_to_change's lines when every write gives `writes` and the removal `removal` (null: the same).
std::string every_way(const char *writes, const char *removal = nullptr)
{
    std::string out;
    for (const WriteWay &way : kWriteWays)
        out += std::string(way.name) + ": " + writes + "\n";
    return out + "removal: " + (removal ? removal : writes) + "\n";
}

// A file the player marked read-only is not replaced, backed up or removed: EACCES, and its bytes and mode
// stay. The mark is a file with no write bit at all, for root and for any other user alike: a file of
// another user whose owner may write it (one a run as root left in the player's folder, say) is no mark,
// and is replaced as the folder lets any file be. Through a link the file it leads to counts.
TEST_F(PlatformFiles, AFileMarkedReadOnlyIsNotReplaced)
{
    const std::string refused = every_way(std::strerror(EACCES)), allowed = every_way("ok");
    if (geteuid() == 0) {
        struct Case {
            mode_t mode;
            bool read_only;
        } cases[] = {{0444, true}, {0400, true}, {0555, true}, {0644, false}, {0464, false}, {0200, false}};
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << std::oct << c.mode);
            const fs::path path = file("config.local.ini");
            testsupport::write_text(path, "[Sound]\nVolume = 30\n");
            ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
            fs::create_symlink(path, file("link.ini"));
            EXPECT_EQ(try_to_change(file("link.ini")), every_way(c.read_only ? std::strerror(EACCES) : "ok", "ok"))
                << "a link is a name of its own: removing it leaves the file";
            EXPECT_EQ(try_to_change(path), c.read_only ? refused : allowed);
            if (c.read_only) {
                EXPECT_EQ(testsupport::read_text(path), "[Sound]\nVolume = 30\n");
                EXPECT_EQ(stat_of(path).st_mode & 07777, c.mode);
            }
            fs::remove(path);
            EXPECT_EQ(testsupport::file_names(dir_.path()), Names{});
        }
    }
    // As an unprivileged user: in a child that dropped to it when this test runs as root.
    const fs::path mine = dir_ / "mine";
    fs::create_directories(mine);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(mine.c_str(), 65534, 65534), 0);
    }
    testsupport::write_text(mine / "others.ini", "a = 1\n");  // root's when the test runs as root
    testsupport::write_text(mine / "others_open.ini", "a = 1\n");
    ASSERT_EQ(chmod((mine / "others_open.ini").c_str(), 0666), 0);
    const fs::path report = dir_ / "report.txt";
    testsupport::in_child(report, [&](FILE *out) {
        if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            return false;
        for (const char *name : {"own_read_only.ini", "own.ini"}) {
            testsupport::write_text(mine / name, "b = 2\n");
            chmod((mine / name).c_str(), std::string(name) == "own.ini" ? 0644 : 0444);
        }
        for (const char *name : {"own_read_only.ini", "own.ini", "others.ini", "others_open.ini"})
            std::fprintf(out, "[%s]\n%s", name, try_to_change(mine / name).c_str());
        return true;
    });
    EXPECT_EQ(testsupport::read_text(report), "[own_read_only.ini]\n" + refused + "[own.ini]\n" + allowed +
                                                  "[others.ini]\n" + allowed + "[others_open.ini]\n" + allowed);
    EXPECT_EQ(testsupport::read_text(mine / "own_read_only.ini"), "b = 2\n");
}

// A change that spans several files (a key set in config.ini and again in config.local.ini, itself a link)
// is made in all of them or in none: a full disk, a failed commit or a read-only file at any one of them
// leaves every file as it was and no temporary file anywhere, and says which file failed.
TEST_F(PlatformFiles, AChangeOfSeveralFilesIsMadeInAllOrNone)
{
    const fs::path synced = dir_ / "synced", inc = dir_ / "inc";
    fs::create_directories(synced);
    fs::create_directories(inc);
    const fs::path paths[3] = {dir_ / "config.ini", dir_ / "config.local.ini", inc / "keys.ini"};
    const std::vector<uint8_t> old_bytes[3] = {bytes_of(100, 1), bytes_of(200, 2), bytes_of(300, 3)};
    const std::vector<uint8_t> new_bytes[3] = {bytes_of(500, 4), bytes_of(5000, 5), bytes_of(600, 6)};
    testsupport::write_file(paths[0], old_bytes[0]);
    testsupport::write_file(synced / "local.ini", old_bytes[1]);
    fs::create_symlink(synced / "local.ini", paths[1]);
    testsupport::write_file(paths[2], old_bytes[2]);
    const PlatformFileWrite files[3] = {{paths[0].c_str(), new_bytes[0].data(), new_bytes[0].size()},
                                        {paths[1].c_str(), new_bytes[1].data(), new_bytes[1].size()},
                                        {paths[2].c_str(), new_bytes[2].data(), new_bytes[2].size()}};
    auto unchanged = [&] {
        return testsupport::read_file(paths[0]) == old_bytes[0] && testsupport::read_file(paths[1]) == old_bytes[1] &&
               testsupport::read_file(paths[2]) == old_bytes[2];
    };
    auto no_temporary_files = [&] {
        return testsupport::file_names(dir_.path()) == Names{"config.ini", "config.local.ini", "inc", "synced"} &&
               testsupport::file_names(synced) == Names{"local.ini"} && testsupport::file_names(inc) == Names{"keys.ini"};
    };
    struct Case {
        const char *what;
        PlatformFileFaults faults;
        const char *read_only;  // a file marked read-only, or null
        size_t failed;
        int error;
    } cases[] = {
        {"the disk fills up at the second file", {.write_limit = 1000}, nullptr, 1, ENOSPC},
        {"the first commit fails", {.fail_sync = true}, nullptr, 0, EIO},
        {"the last file is read-only", {}, "inc/keys.ini", 2, EACCES},
        {"the linked file is read-only", {}, "synced/local.ini", 1, EACCES},
        // The renames themselves failing, after every temporary file is ready: the files already put in
        // place are taken back.
        {"the first rename fails", {.rename_fail_at = 0}, nullptr, 0, EIO},
        {"the second rename fails", {.rename_fail_at = 1}, nullptr, 1, EIO},
        {"the last rename fails", {.rename_fail_at = 2}, nullptr, 2, EIO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.read_only) {
            ASSERT_EQ(chmod((dir_ / c.read_only).c_str(), 0444), 0);
        }
        platform_files_set_faults(&c.faults);
        size_t failed = 99;
        errno = 0;
        EXPECT_FALSE(platform_replace_files(files, 3, &failed));
        EXPECT_EQ(errno, c.error) << std::strerror(errno);
        EXPECT_EQ(failed, c.failed);
        platform_files_set_faults(nullptr);
        if (c.read_only) {
            ASSERT_EQ(chmod((dir_ / c.read_only).c_str(), 0644), 0);
        }
        EXPECT_TRUE(unchanged());
        EXPECT_TRUE(no_temporary_files());
    }
    size_t failed = 99;
    ASSERT_TRUE(platform_replace_files(files, 3, &failed));
    EXPECT_EQ(failed, 3u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(testsupport::read_file(paths[i]), new_bytes[i]) << i;
    EXPECT_TRUE(fs::is_symlink(paths[1]));
    EXPECT_TRUE(no_temporary_files());
    EXPECT_TRUE(platform_replace_files(nullptr, 0, &failed)) << "no file: nothing to change";
    EXPECT_EQ(failed, 0u);

    // Where names cannot be exchanged, a rename that fails after others cannot be taken back: the call
    // says which files hold the new bytes.
    for (int i = 0; i < 3; i++)
        testsupport::write_file(i == 1 ? synced / "local.ini" : paths[i], old_bytes[i]);
    const PlatformFileFaults no_exchange = {.rename_fail_at = 2, .no_exchange = true};
    platform_files_set_faults(&no_exchange);
    bool changed[3] = {false, true, true};
    errno = 0;
    EXPECT_FALSE(platform_replace_files(files, 3, &failed, changed));
    platform_files_set_faults(nullptr);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(failed, 2u);
    EXPECT_TRUE(changed[0] && changed[1] && !changed[2]);
    EXPECT_EQ(testsupport::read_file(paths[0]), new_bytes[0]);
    EXPECT_EQ(testsupport::read_file(paths[1]), new_bytes[1]);
    EXPECT_EQ(testsupport::read_file(paths[2]), old_bytes[2]);
    EXPECT_TRUE(no_temporary_files());
}

// Two names of one call that lead to one file (config.local.ini a link to config.ini) are one write: the
// same bytes for both are written once; bytes that differ could not both be kept, and change nothing.
TEST_F(PlatformFiles, TwoNamesOfOneFileAreOneWrite)
{
    testsupport::write_text(file("config.ini"), "old\n");
    fs::create_symlink("config.ini", file("config.local.ini"));
    const std::string a = file("config.ini").string(), b = file("config.local.ini").string();
    const PlatformFileWrite same[] = {{a.c_str(), "new\n", 4}, {b.c_str(), "new\n", 4}};
    size_t failed = 99;
    const PlatformFileFaults one_step = {.rename_fail_at = 1};  // a second step would fail
    platform_files_set_faults(&one_step);
    ASSERT_TRUE(platform_replace_files(same, 2, &failed)) << std::strerror(errno);
    platform_files_set_faults(nullptr);
    EXPECT_EQ(testsupport::read_text(file("config.ini")), "new\n");
    EXPECT_TRUE(fs::is_symlink(file("config.local.ini")));
    EXPECT_EQ(testsupport::file_names(dir_.path()), (Names{"config.ini", "config.local.ini"}));

    const PlatformFileWrite differ[] = {{a.c_str(), "one\n", 4}, {b.c_str(), "two\n", 4}};
    errno = 0;
    EXPECT_FALSE(platform_replace_files(differ, 2, &failed));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(testsupport::read_text(file("config.ini")), "new\n");
    EXPECT_EQ(testsupport::file_names(dir_.path()), (Names{"config.ini", "config.local.ini"}));
}

// Sets or clears the file system's immutable flag (`chattr +i`); false where the file system or the
// process may not.
bool set_immutable(const fs::path &path, bool on)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
}

// What the system itself would refuse at the rename is found before anything is written, so that a change
// of several files stays all or none: a file of another user in a folder with the sticky bit (which only
// owners may rename over, though the file lets anyone write it), and an immutable file.
TEST_F(PlatformFiles, ARenameTheSystemWouldRefuseChangesNoFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's file in a shared folder needs root to be made";
    const fs::path shared = dir_ / "shared", game = dir_ / "game";
    fs::create_directories(shared);
    fs::create_directories(game);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chown(game.c_str(), 65534, 65534), 0);
    testsupport::write_text(shared / "local.ini", "theirs\n");  // root's, writable by all
    ASSERT_EQ(chmod((shared / "local.ini").c_str(), 0666), 0);
    const fs::path report = dir_ / "report.txt";
    // With exchanging renames a file put in place first could be taken back; without them (some file
    // systems) only the check made before anything is written keeps the change all or none.
    testsupport::in_child(report, [&](FILE *out) {
        if (!drop_to_unprivileged_user())
            return false;
        testsupport::write_text(game / "config.ini", "old\n");
        fs::create_symlink(shared / "local.ini", game / "config.local.ini");
        const std::string a = (game / "config.ini").string(), b = (game / "config.local.ini").string();
        const PlatformFileWrite both[] = {{a.c_str(), "new\n", 4}, {b.c_str(), "new local\n", 10}};
        for (bool exchange : {true, false}) {
            const PlatformFileFaults faults = {.no_exchange = !exchange};
            platform_files_set_faults(&faults);
            size_t failed = 99;
            errno = 0;
            const bool done = platform_replace_files(both, 2, &failed);
            std::fprintf(out, "%s %zu %s; config.ini %s", done ? "done" : "refused", failed, std::strerror(errno),
                         testsupport::read_text(game / "config.ini").c_str());
        }
        return true;
    });
    const std::string refused = std::string("refused 1 ") + std::strerror(EPERM) + "; config.ini old\n";
    EXPECT_EQ(testsupport::read_text(report), refused + refused);
    EXPECT_EQ(testsupport::read_text(game / "config.ini"), "old\n");
    EXPECT_EQ(testsupport::read_text(shared / "local.ini"), "theirs\n");
    EXPECT_EQ(testsupport::file_names(game), (Names{"config.ini", "config.local.ini"}));

    // An immutable file, where the file system keeps the flag.
    testsupport::write_text(file("config.ini"), "old\n");
    testsupport::write_text(file("keys.ini"), "old keys\n");
    if (!set_immutable(file("keys.ini"), true))
        GTEST_SKIP() << "this file system keeps no immutable flag; the sticky folder case passed";
    const std::string a = file("config.ini").string(), b = file("keys.ini").string();
    const PlatformFileWrite both[] = {{a.c_str(), "new\n", 4}, {b.c_str(), "new keys\n", 9}};
    for (bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "with exchanging renames" : "without");
        const PlatformFileFaults faults = {.no_exchange = !exchange};
        platform_files_set_faults(&faults);
        size_t failed = 99;
        errno = 0;
        EXPECT_FALSE(platform_replace_files(both, 2, &failed));
        EXPECT_EQ(errno, EPERM);
        EXPECT_EQ(failed, 1u);
        EXPECT_EQ(testsupport::read_text(file("config.ini")), "old\n");
        EXPECT_EQ(testsupport::read_text(file("keys.ini")), "old keys\n");
    }
    platform_files_set_faults(nullptr);
    set_immutable(file("keys.ini"), false);
}

// Running as root in the player's folder (the game started once with sudo), every file keeps its owner
// and group, and whatever is made anew (a file, its backup, a folder) gets the folder's: the player's next
// run, without root, can change all of it.
TEST_F(PlatformFiles, RootLeavesEveryFileToItsOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can write files of another user";
    const uid_t player = 65534;
    const gid_t group = 65534;
    const fs::path game = dir_ / "game";
    fs::create_directories(game);
    ASSERT_EQ(chown(game.c_str(), player, group), 0);
    testsupport::write_text(game / "config.ini", "[Sound]\nVolume = 30\n");
    testsupport::write_text(game / "save.srm", "old progress");
    for (const char *name : {"config.ini", "save.srm"})
        ASSERT_EQ(chown((game / name).c_str(), player, group), 0);
    testsupport::write_text(dir_ / "elsewhere.ini", "root's\n");  // root's own file, through a link
    fs::create_symlink(dir_ / "elsewhere.ini", game / "linked.ini");

    const std::vector<uint8_t> bytes = bytes_of(100, 1);
    ASSERT_TRUE(platform_replace_file((game / "config.ini").c_str(), bytes.data(), bytes.size()));
    ASSERT_TRUE(platform_replace_file_keeping_backup((game / "save.srm").c_str(), (game / "save.srm.bak").c_str(),
                                                     bytes.data(), bytes.size()));
    ASSERT_TRUE(platform_replace_file((game / "rom.cfg").c_str(), bytes.data(), bytes.size()));
    ASSERT_TRUE(platform_create_file_exclusive((game / "new.ini").c_str(), bytes.data(), bytes.size()));
    ASSERT_TRUE(platform_make_folder((game / "saves").c_str(), 0777));
    ASSERT_TRUE(platform_replace_file((game / "saves/save1.sav").c_str(), bytes.data(), bytes.size()));
    ASSERT_TRUE(platform_replace_file((game / "linked.ini").c_str(), bytes.data(), bytes.size()));
    testsupport::write_text(game / "shot.png", "made by a writer of its own");
    platform_adopt_new_file((game / "shot.png").c_str());

    for (const auto &entry : fs::recursive_directory_iterator(game)) {
        struct stat st {};
        ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
        if (entry.path().filename() == "linked.ini")
            continue;  // root's link, made by the test
        EXPECT_EQ(st.st_uid, player) << entry.path();
        EXPECT_EQ(st.st_gid, group) << entry.path();
    }
    EXPECT_EQ(testsupport::read_text(game / "save.srm.bak"), "old progress");
    EXPECT_EQ(stat_of(dir_ / "elsewhere.ini").st_uid, 0u) << "a file of root's own stays root's";

    // The player's next run changes every one of them.
    const fs::path report = dir_ / "report.txt";
    testsupport::in_child(report, [&](FILE *out) {
        if (!drop_to_unprivileged_user())
            return false;
        const std::vector<uint8_t> next = bytes_of(50, 2);
        for (const char *name : {"config.ini", "rom.cfg", "new.ini", "saves/save1.sav", "shot.png"})
            if (!platform_replace_file((game / name).c_str(), next.data(), next.size()))
                std::fprintf(out, "%s: %s\n", name, std::strerror(errno));
        if (!platform_replace_file_keeping_backup((game / "save.srm").c_str(), (game / "save.srm.bak").c_str(),
                                                  next.data(), next.size()))
            std::fprintf(out, "save.srm: %s\n", std::strerror(errno));
        return true;
    });
    EXPECT_EQ(testsupport::read_text(report), "");
}

// Writers that each build their own temporary file never mix their bytes: whatever the order in which
// they finish, the target always holds one whole payload, and a reader never sees anything else.
TEST_F(PlatformFiles, RacingWritersNeverMixTheirBytes)
{
    const int kWriters = 4, kRounds = 40;
    std::vector<std::vector<uint8_t>> payloads;
    for (int w = 0; w < kWriters; w++)
        payloads.push_back(bytes_of(32768 + w * 1024, (uint8_t)(w * 50 + 1)));
    std::string path = file("quick.sav").string();
    ASSERT_TRUE(platform_replace_file(path.c_str(), payloads[0].data(), payloads[0].size()));

    std::atomic<int> failures{0}, writers_left{kWriters};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; w++)
        threads.emplace_back([&, w] {
            for (int round = 0; round < kRounds; round++)
                if (!platform_replace_file(path.c_str(), payloads[w].data(), payloads[w].size()))
                    failures++;
            writers_left--;
        });
    int reads = 0, torn = 0;
    while (writers_left > 0 || reads == 0) {
        std::vector<uint8_t> seen = testsupport::read_file(path);
        bool whole = false;
        for (const auto &payload : payloads)
            whole = whole || seen == payload;
        torn += !whole;
        reads++;
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(testsupport::file_names(dir_.path()), Names{"quick.sav"});
}

// A real full disk: a 64 KiB tmpfs in a mount namespace of the test's own, so nothing outlives the
// test. Needs the right to mount (tests run as root); skipped with a message where it is refused.
TEST_F(PlatformFiles, AFullDiskKeepsTheOldFile)
{
    fs::path mnt = file("mnt");
    fs::create_directory(mnt);
    testsupport::SmallDisk disk(mnt);
    if (!disk.skip_reason().empty())
        GTEST_SKIP() << disk.skip_reason();

    std::string path = (mnt / "save.srm").string(), bak = (mnt / "save.srm.bak").string();
    std::vector<uint8_t> old_bytes = bytes_of(8192, 7), new_bytes = bytes_of(16384, 8);
    ASSERT_TRUE(platform_replace_file(path.c_str(), old_bytes.data(), old_bytes.size()));
    ASSERT_TRUE(disk.fill()) << "the 64 KiB disk never filled";

    errno = 0;
    EXPECT_FALSE(platform_replace_file(path.c_str(), new_bytes.data(), new_bytes.size()));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(testsupport::read_file(path), old_bytes);
    errno = 0;
    EXPECT_FALSE(platform_replace_file_keeping_backup(path.c_str(), bak.c_str(), new_bytes.data(), new_bytes.size()));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(testsupport::read_file(path), old_bytes);
    EXPECT_FALSE(fs::exists(bak));
    Names left = testsupport::file_names(mnt);
    auto temporary = [](const std::string &name) { return name.find(".tmp") != std::string::npos; };
    EXPECT_EQ(std::count_if(left.begin(), left.end(), temporary), 0) << "no temporary file left";

    // A change of two files, one outside the full disk: neither changes.
    const std::string config = file("config.ini").string();
    testsupport::write_text(config, "old\n");
    const PlatformFileWrite both[] = {{config.c_str(), "new\n", 4},
                                      {path.c_str(), new_bytes.data(), new_bytes.size()}};
    size_t failed = 99;
    errno = 0;
    EXPECT_FALSE(platform_replace_files(both, 2, &failed));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(testsupport::read_text(file("config.ini")), "old\n");
    EXPECT_EQ(testsupport::read_file(path), old_bytes);
    EXPECT_EQ(testsupport::file_names(dir_.path()), (Names{"config.ini", "mnt"}));

    // Room again: the same write goes through and the old file becomes the backup.
    disk.free_space();
    ASSERT_TRUE(platform_replace_file_keeping_backup(path.c_str(), bak.c_str(), new_bytes.data(), new_bytes.size()));
    EXPECT_EQ(testsupport::read_file(path), new_bytes);
    EXPECT_EQ(testsupport::read_file(bak), old_bytes);
    EXPECT_EQ(testsupport::file_names(mnt), (Names{"save.srm", "save.srm.bak"}));
}

// A file made only where nothing stands under its name, the same way whether the file system has hard
// links, only an exclusive rename, or neither: whatever is there (a file, a folder, a link to a file or to
// nothing) keeps its bytes and no file appears where a link points; a failed write leaves nothing behind.
TEST_F(PlatformFiles, ExclusiveCreationNeverReplacesOrFollowsAnything)
{
    UmaskScope mask(022);
    const std::vector<uint8_t> bytes = bytes_of(5000, 4);
    struct Way {
        const char *name;
        PlatformFileFaults faults;
    } ways[] = {
        {"hard link", {}},
        {"exclusive rename", {.no_hard_links = true}},
        {"created in place", {.no_hard_links = true, .no_exclusive_rename = true}},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        testsupport::TempDir dir;
        testsupport::write_text(dir / "other.ini", "the player's file\n");
        testsupport::write_text(dir / "taken.ini", "already here\n");
        fs::create_directory(dir / "folder.ini");
        fs::create_symlink(dir / "other.ini", dir / "link.ini");
        fs::create_symlink(dir / "nowhere.ini", dir / "dangling.ini");
        platform_files_set_faults(&way.faults);

        ASSERT_TRUE(platform_create_file_exclusive((dir / "config.ini").c_str(), bytes.data(), bytes.size()));
        EXPECT_EQ(testsupport::read_file(dir / "config.ini"), bytes);
        EXPECT_EQ(stat_of(dir / "config.ini").st_mode & 07777, 0644u);
        for (const char *name : {"config.ini", "taken.ini", "folder.ini", "link.ini", "dangling.ini"}) {
            errno = 0;
            EXPECT_FALSE(platform_create_file_exclusive((dir / name).c_str(), "new", 3)) << name;
            EXPECT_EQ(errno, EEXIST) << name << ": " << std::strerror(errno);
        }
        EXPECT_EQ(testsupport::read_file(dir / "config.ini"), bytes);
        EXPECT_EQ(testsupport::read_text(dir / "taken.ini"), "already here\n");
        EXPECT_EQ(testsupport::read_text(dir / "other.ini"), "the player's file\n");
        EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
        EXPECT_TRUE(fs::is_symlink(dir / "dangling.ini"));
        EXPECT_FALSE(fs::exists(dir / "nowhere.ini")) << "nothing is made where a link points";

        // A disk that fills up half-way leaves no file under the name and no temporary file.
        PlatformFileFaults full = way.faults;
        full.write_limit = 1000;
        platform_files_set_faults(&full);
        errno = 0;
        EXPECT_FALSE(platform_create_file_exclusive((dir / "full.ini").c_str(), bytes.data(), bytes.size()));
        EXPECT_EQ(errno, ENOSPC);
        platform_files_set_faults(nullptr);
        EXPECT_EQ(testsupport::file_names(dir.path()),
                  (Names{"config.ini", "dangling.ini", "folder.ini", "link.ini", "other.ini", "taken.ini"}));
    }
}

// Creators racing for one name: exactly one of them makes the file, and it holds that one's bytes whole.
TEST_F(PlatformFiles, OfCreatorsRacingForOneNameExactlyOneWins)
{
    const int kCreators = 4, kRounds = 50;
    std::vector<std::vector<uint8_t>> payloads;
    for (int c = 0; c < kCreators; c++)
        payloads.push_back(bytes_of(20000 + c * 512, (uint8_t)(c * 40 + 3)));
    for (bool links : {true, false}) {
        SCOPED_TRACE(links ? "hard link" : "exclusive rename");
        PlatformFileFaults faults = {.no_hard_links = !links};
        platform_files_set_faults(&faults);
        for (int round = 0; round < kRounds; round++) {
            const std::string path = file("config.ini").string();
            std::atomic<int> winner{-1}, wins{0}, ready{0};
            std::vector<std::thread> threads;
            // Every creator waits at one barrier until all are started, so they race for the name at once.
            for (int c = 0; c < kCreators; c++)
                threads.emplace_back([&, c] {
                    ready++;
                    while (ready.load() < kCreators)
                        std::this_thread::yield();
                    if (platform_create_file_exclusive(path.c_str(), payloads[c].data(), payloads[c].size())) {
                        wins++;
                        winner = c;
                    }
                });
            for (std::thread &t : threads)
                t.join();
            ASSERT_EQ(wins, 1) << "round " << round;
            EXPECT_EQ(testsupport::read_file(path), payloads[winner]) << "round " << round;
            EXPECT_EQ(testsupport::file_names(dir_.path()), Names{"config.ini"}) << "round " << round;
            fs::remove(path);
        }
    }
}

// The reader's answer, bytes and errno for one path.
struct ReadResult {
    int status;
    std::vector<uint8_t> bytes;
    bool has_buffer;
    int error;
};

ReadResult read_whole(const fs::path &path, size_t max_bytes = SIZE_MAX)
{
    uint8_t *data = reinterpret_cast<uint8_t *>(1);
    size_t length = 99;
    errno = 0;
    ReadResult r{platform_read_whole_file(path.c_str(), max_bytes, &data, &length), {}, data != nullptr, errno};
    if (data) {
        r.bytes.assign(data, data + length);
        EXPECT_EQ(data[length], 0) << "a NUL follows the bytes";
        free(data);
    } else {
        EXPECT_EQ(length, 0u);
    }
    return r;
}

TEST_F(PlatformFiles, ReadsAFileWholeAndTellsMissingFromUnreadable)
{
    std::vector<uint8_t> bytes = bytes_of(70000, 8);
    testsupport::write_file(file("data.bin"), bytes);
    ReadResult whole = read_whole(file("data.bin"));
    EXPECT_EQ(whole.status, kPlatformReadOk);
    EXPECT_EQ(whole.bytes, bytes);

    testsupport::write_file(file("empty"), {});
    ReadResult empty = read_whole(file("empty"));
    EXPECT_EQ(empty.status, kPlatformReadOk);
    EXPECT_TRUE(empty.has_buffer) << "an empty file still gives a buffer";
    EXPECT_TRUE(empty.bytes.empty());

    fs::create_directory(file("folder"));
    struct Case {
        const char *what;
        fs::path path;
        PlatformFileFaults faults;
        size_t max_bytes;
        int status;
        int error;
    } cases[] = {
        {"missing", file("nothing.ini"), {}, SIZE_MAX, kPlatformReadMissing, ENOENT},
        {"missing folder", file("no/such.ini"), {}, SIZE_MAX, kPlatformReadMissing, ENOENT},
        {"first read fails", file("data.bin"), {.read_limit = 0}, SIZE_MAX, kPlatformReadFailed, EIO},
        {"fails half-way", file("data.bin"), {.read_limit = 35000}, SIZE_MAX, kPlatformReadFailed, EIO},
        {"fails past the end", file("data.bin"), {.read_limit = 70000}, SIZE_MAX, kPlatformReadFailed, EIO},
        {"larger than allowed", file("data.bin"), {}, 69999, kPlatformReadFailed, EFBIG},
        {"a folder", file("folder"), {}, SIZE_MAX, kPlatformReadFailed, EISDIR},
    };
    for (const Case &c : cases) {
        platform_files_set_faults(&c.faults);
        ReadResult r = read_whole(c.path, c.max_bytes);
        platform_files_set_faults(nullptr);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what << ": " << std::strerror(r.error);
        EXPECT_FALSE(r.has_buffer) << c.what;
    }
    EXPECT_EQ(read_whole(file("data.bin"), 70000).bytes, bytes) << "exactly the limit is allowed";
    // A read that fails is never taken for the end of an empty file.
    PlatformFileFaults none = {.read_limit = 0};
    platform_files_set_faults(&none);
    EXPECT_EQ(read_whole(file("empty")).status, kPlatformReadFailed);
    platform_files_set_faults(nullptr);
    EXPECT_EQ(testsupport::file_names(dir_.path()), (Names{"data.bin", "empty", "folder"})) << "reading writes nothing";
}

// A named pipe or a device where a settings file belongs is refused at once: a pipe nobody writes to would
// hold the reader for ever, /dev/zero would feed it bytes up to the limit, /dev/null would pass for empty.
TEST_F(PlatformFiles, OnlyARegularFileIsOpenedOrRead)
{
    testsupport::write_text(file("settings.ini"), "a = 1\n");
    fs::create_symlink(file("settings.ini"), file("link.ini"));
    ASSERT_TRUE(testsupport::make_fifo(file("pipe.ini")));
    struct Case {
        const char *what;
        fs::path path;
        int error;  // 0: opens
    } cases[] = {
        {"a regular file", file("settings.ini"), 0},
        {"a link to one", file("link.ini"), 0},
        {"a named pipe", file("pipe.ini"), EINVAL},
        {"a device that never ends", "/dev/zero", EINVAL},
        {"a device that is always empty", "/dev/null", EINVAL},
        {"a folder", dir_.path(), EISDIR},
        {"nothing", file("missing.ini"), ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReadResult r;
        int fd = -2, open_error = 0, stream_error = 0;
        FILE *stream = nullptr;
        EXPECT_TRUE(testsupport::returns_despite_fifo(file("pipe.ini"), [&] {
            r = read_whole(c.path, 4096);
            errno = 0;
            fd = platform_open_regular_file(c.path.c_str());
            open_error = errno;
            errno = 0;
            stream = platform_fopen_regular(c.path.c_str());
            stream_error = errno;
        }));
        if (c.error == 0) {
            EXPECT_EQ(r.status, kPlatformReadOk);
            EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "a = 1\n");
            ASSERT_GE(fd, 0);
            char first = 0;
            EXPECT_EQ(read(fd, &first, 1), 1) << "a blocking descriptor that reads";
            close(fd);
            ASSERT_NE(stream, nullptr);
            EXPECT_EQ(std::fgetc(stream), 'a');
            std::fclose(stream);
            continue;
        }
        EXPECT_EQ(r.status, c.error == ENOENT ? kPlatformReadMissing : kPlatformReadFailed);
        EXPECT_EQ(r.error, c.error) << std::strerror(r.error);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(open_error, c.error);
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(stream_error, c.error);
        if (stream)
            std::fclose(stream);
        if (fd >= 0)
            close(fd);
    }
    EXPECT_EQ(platform_open_regular_file(""), -1);
    EXPECT_EQ(platform_fopen_regular(nullptr), nullptr);
    EXPECT_TRUE(fs::is_fifo(file("pipe.ini")));
}

// Whether a folder takes a file is told without a name another process could meet and without touching
// anything in the folder: what lies under the name earlier versions probed with (a link to a file or to
// nothing, a folder, a file) stays and does not change the answer, and nothing is left behind; a folder that
// refuses files, or none at all, says no. The same where the file system makes no file without a name.
TEST_F(PlatformFiles, TheFolderProbeTouchesNothingInTheFolder)
{
    const fs::path folder = dir_ / "folder";
    fs::create_directories(folder / "sub");
    testsupport::write_text(dir_ / "target.txt", "the player's file\n");
    fs::create_symlink(dir_ / "target.txt", folder / ".corvane_write_probe");
    fs::create_symlink(dir_ / "missing.txt", folder / "dangling");
    testsupport::write_text(folder / "config.ini", "x");
    const Names before = testsupport::file_names(folder);
    testsupport::ReadOnlyFolder read_only(folder / "sub");
    ASSERT_EQ(read_only.skip_reason(), "");
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed file" : "a name of its own");
        PlatformFileFaults faults = {.no_unnamed_files = !unnamed};
        platform_files_set_faults(&faults);
        EXPECT_TRUE(platform_folder_writable(folder.c_str()));
        EXPECT_TRUE(platform_folder_writable((folder.string() + "/").c_str())) << "with its separator";
        EXPECT_EQ(testsupport::file_names(folder), before);
        EXPECT_EQ(testsupport::read_text(dir_ / "target.txt"), "the player's file\n");
        EXPECT_FALSE(fs::exists(dir_ / "missing.txt"));
        EXPECT_FALSE(platform_folder_writable((folder / "sub").c_str())) << "a folder that refuses files";
        EXPECT_FALSE(platform_folder_writable((dir_ / "no such folder").c_str()));
        EXPECT_FALSE(platform_folder_writable((folder / "config.ini").c_str())) << "a file is no folder";
        EXPECT_FALSE(platform_folder_writable(""));
        EXPECT_FALSE(platform_folder_writable(nullptr));
    }
}

// Two processes probing one writable folder at the same moments, many times over, always find it
// writable: neither ever meets the other's probe (as two copies of the program started together do).
TEST_F(PlatformFiles, TwoProcessesProbingOneFolderNeverGetAWrongAnswer)
{
    enum { kProbes = 10000 };
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed file" : "a name of its own");
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        std::fflush(nullptr);
        pid_t children[2];
        for (pid_t &child : children) {
            child = fork();
            if (child == 0) {
                close(gate[1]);
                char go;
                (void)!read(gate[0], &go, 1);  // both start when the gate closes
                PlatformFileFaults faults = {.no_unnamed_files = !unnamed};
                platform_files_set_faults(&faults);
                int wrong = 0;
                for (int k = 0; k < kProbes; k++)
                    wrong += !platform_folder_writable(dir_.path().c_str());
                _exit(wrong > 100 ? 100 : wrong);
            }
        }
        close(gate[0]);
        close(gate[1]);
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "wrong answers (at most 100 counted) of " << kProbes;
        }
        EXPECT_EQ(testsupport::file_names(dir_.path()), Names{}) << "no probe is left";
    }
}

// A copy of the program that keeps nothing changes no file anywhere, whatever folder a name lies in or
// leads to: every replacement, backup, creation and removal is refused with EBUSY and touches nothing (a
// finished temporary file is removed), while reading goes on; letting files change again lifts it.
TEST_F(PlatformFiles, WhileChangesAreRefusedNoFileChangesAnywhere)
{
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directories(dir_ / "saves");
    fs::create_directories(elsewhere);
    testsupport::write_text(file("config.ini"), "old\n");
    testsupport::write_text(elsewhere / "save1.sav", "old save");
    fs::create_symlink(elsewhere / "save1.sav", dir_ / "saves/save1.sav");
    testsupport::write_text(elsewhere / "save.srm", "old srm");
    testsupport::write_text(elsewhere / "save.srm.bak", "older srm");
    platform_files_refuse_changes(true);
    EXPECT_TRUE(platform_files_changes_refused());
    const std::vector<uint8_t> bytes = bytes_of(10, 1);
    for (const fs::path &path : {file("config.ini"), file("keybinds.ini"), dir_ / "saves/save1.sav",
                                 elsewhere / "save.srm", elsewhere / "rom.cfg"}) {
        for (const WriteWay &way : kWriteWays) {
            SCOPED_TRACE(path.string() + ", " + way.name);
            errno = 0;
            EXPECT_FALSE(way.write(path, bytes));
            EXPECT_EQ(errno, EBUSY);
        }
        errno = 0;
        EXPECT_FALSE(platform_create_file_exclusive(path.c_str(), bytes.data(), bytes.size()));
        EXPECT_EQ(errno, EBUSY);
        errno = 0;
        EXPECT_FALSE(platform_remove_file(path.c_str()));
        EXPECT_EQ(errno, EBUSY);
    }
    EXPECT_EQ(testsupport::file_names(dir_.path()), (Names{"config.ini", "elsewhere", "saves"}));
    EXPECT_EQ(testsupport::file_names(elsewhere), (Names{"save.srm", "save.srm.bak", "save1.sav"}));
    EXPECT_EQ(testsupport::read_text(file("config.ini")), "old\n");
    EXPECT_EQ(testsupport::read_text(elsewhere / "save1.sav"), "old save");
    EXPECT_EQ(testsupport::read_text(elsewhere / "save.srm"), "old srm");
    EXPECT_EQ(testsupport::read_text(elsewhere / "save.srm.bak"), "older srm");
    EXPECT_TRUE(fs::is_symlink(dir_ / "saves/save1.sav"));
    uint8_t *data = nullptr;
    size_t length = 0;
    EXPECT_EQ(platform_read_whole_file(file("config.ini").c_str(), 100, &data, &length), kPlatformReadOk);
    free(data);

    platform_files_refuse_changes(false);
    EXPECT_FALSE(platform_files_changes_refused());
    EXPECT_TRUE(platform_replace_file((dir_ / "saves/save1.sav").c_str(), bytes.data(), bytes.size()));
    EXPECT_EQ(testsupport::read_file(elsewhere / "save1.sav"), bytes);
    EXPECT_TRUE(platform_remove_file(file("config.ini").c_str()));
    EXPECT_FALSE(fs::exists(file("config.ini")));
}

// Removal takes the name away, a link itself and not what it leads to, and leaves a folder alone.
TEST_F(PlatformFiles, RemovalTakesTheNameAway)
{
    testsupport::write_text(file("rom.cfg"), "/games/a.sfc\n");
    testsupport::write_text(file("target.cfg"), "/games/b.sfc\n");
    fs::create_symlink(file("target.cfg"), file("link.cfg"));
    fs::create_directory(file("folder"));
    EXPECT_TRUE(platform_remove_file(file("rom.cfg").c_str()));
    EXPECT_TRUE(platform_remove_file(file("link.cfg").c_str()));
    struct Case {
        const char *name;
        int error;
    } cases[] = {{"rom.cfg", ENOENT}, {"folder", EISDIR}, {"no/such/file", ENOENT}};
    for (const Case &c : cases) {
        errno = 0;
        EXPECT_FALSE(platform_remove_file(file(c.name).c_str())) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
    }
    EXPECT_EQ(testsupport::file_names(dir_.path()), (Names{"folder", "target.cfg"}));
}

}  // namespace
