// Replacing a file with real files in a temporary folder: a new file, a replacement (new inode, mode
// kept, umask untouched), every failure keeping the old file and leaving no temporary file, the backup
// rule with and without hard links, a finished temporary file moved over its target, writers racing on
// one target, and a real full disk on a small tmpfs. Reading a file whole: its bytes with a NUL after
// them, a missing file told from one that cannot be read (the read fault stands in for a broken disk,
// as the tests run as root), the size limit and a folder; only a regular file is opened, never a named
// pipe or a device. The probe of whether a folder takes files, over what may already lie under its name; the
// folder guard that keeps a folder's files as they are.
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

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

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
        platform_files_guard_folder(nullptr);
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
    for (mode_t mode : {0600u, 0640u, 0444u, 0664u}) {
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
TEST_F(PlatformFiles, FinishedTemporaryFileReplacesTheTarget)
{
    std::vector<uint8_t> old_bytes = bytes_of(300, 1), new_bytes = bytes_of(5000, 2);
    testsupport::write_file(file("out.json"), old_bytes);
    testsupport::write_file(file("out.json.tmp"), new_bytes);
    ino_t written = stat_of(file("out.json.tmp")).st_ino;
    ASSERT_TRUE(platform_replace_file_from_temp(file("out.json.tmp").c_str(), file("out.json").c_str()));
    EXPECT_EQ(testsupport::read_file(file("out.json")), new_bytes);
    EXPECT_EQ(stat_of(file("out.json")).st_ino, written) << "moved, not copied";
    EXPECT_EQ(testsupport::file_names(dir_.path()), Names{"out.json"});

    struct Case {
        const char *what;
        PlatformFileFaults faults;
        const char *temp;
        const char *target;
        int error;
    } cases[] = {
        {"commit fails", {-1, true, false}, "out.json.tmp", "out.json", EIO},
        {"target is a folder", {-1, false, false}, "out.json.tmp", "folder", EISDIR},
        {"no temporary file", {-1, false, false}, "absent.tmp", "out.json", ENOENT},
    };
    fs::create_directory(file("folder"));
    for (const Case &c : cases) {
        if (std::strcmp(c.temp, "absent.tmp") != 0)
            testsupport::write_file(file(c.temp), old_bytes);
        platform_files_set_faults(&c.faults);
        errno = 0;
        EXPECT_FALSE(platform_replace_file_from_temp(file(c.temp).c_str(), file(c.target).c_str())) << c.what;
        EXPECT_EQ(errno, c.error) << c.what << ": " << std::strerror(errno);
        platform_files_set_faults(nullptr);
        EXPECT_EQ(testsupport::read_file(file("out.json")), new_bytes) << c.what;
        EXPECT_EQ(testsupport::file_names(dir_.path()), (Names{"folder", "out.json"})) << c.what;
    }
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
        EXPECT_EQ(stat_of(bak).st_ino, first_inode) << "the old file itself became the backup";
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

// A real full disk: a 64 KiB tmpfs in a mount namespace of this process's own, so nothing outlives the
// test. Needs the right to mount (tests run as root); skipped with a message where it is refused.
TEST_F(PlatformFiles, AFullDiskKeepsTheOldFile)
{
    fs::path mnt = file("mnt");
    fs::create_directory(mnt);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << ")";
    struct Unmount {
        fs::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{mnt};

    std::string path = (mnt / "save.srm").string(), bak = (mnt / "save.srm.bak").string();
    std::vector<uint8_t> old_bytes = bytes_of(8192, 7), new_bytes = bytes_of(16384, 8);
    ASSERT_TRUE(platform_replace_file(path.c_str(), old_bytes.data(), old_bytes.size()));
    // Fill what is left of the disk.
    std::vector<uint8_t> block(4096, 0xEE);
    int filler = 0;
    for (;; filler++) {
        std::string name = (mnt / ("filler" + std::to_string(filler))).string();
        if (!platform_replace_file(name.c_str(), block.data(), block.size()))
            break;
        ASSERT_LT(filler, 64) << "the 64 KiB disk never filled";
    }
    ASSERT_EQ(errno, ENOSPC);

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

    // Room again: the same write goes through and the old file becomes the backup.
    for (int k = 0; k < filler; k++)
        fs::remove(mnt / ("filler" + std::to_string(k)));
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
            std::atomic<int> winner{-1}, wins{0};
            std::vector<std::thread> threads;
            for (int c = 0; c < kCreators; c++)
                threads.emplace_back([&, c] {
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

// The probe is created exclusively: whatever lies under its name is never opened, followed or cut. Only an
// empty file of this user there (a probe whose process ended before removing it) gives way; anything else
// makes the folder count as one that takes no file. Nothing of the probe is left behind.
TEST_F(PlatformFiles, TheFolderProbeNeverOpensWhatLiesUnderItsName)
{
    const std::string target_bytes = "the player's file\n";
    struct Case {
        const char *name;
        const char *planted;  // what lies under the probe's name first
        bool writable;
        bool left;            // it is still there afterwards
    } cases[] = {
        {"nothing there", "", true, false},
        {"a link to a file", "link", false, true},
        {"a link to nothing", "dangling", false, true},
        {"a folder", "folder", false, true},
        {"a file with bytes", "bytes", false, true},
        {"an empty file left by a probe", "empty", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir root;
        const fs::path folder = root / "folder";
        fs::create_directory(folder);
        const fs::path probe = folder / ".corvane_write_probe";
        const fs::path target = root / "target.txt";
        testsupport::write_text(target, target_bytes);
        const std::string planted = c.planted;
        if (planted == "link")
            fs::create_symlink(target, probe);
        else if (planted == "dangling")
            fs::create_symlink(root / "missing.txt", probe);
        else if (planted == "folder")
            fs::create_directory(probe);
        else if (planted == "bytes")
            testsupport::write_text(probe, "x");
        else if (planted == "empty")
            testsupport::write_text(probe, "");
        EXPECT_EQ(platform_folder_writable(folder.c_str()), c.writable);
        EXPECT_EQ(platform_folder_writable((folder.string() + "/").c_str()), c.writable) << "with its separator";
        EXPECT_EQ(fs::exists(fs::symlink_status(probe)), c.left);
        EXPECT_EQ(testsupport::read_text(target), target_bytes) << "a link's target keeps its bytes";
        EXPECT_FALSE(fs::exists(root / "missing.txt")) << "nothing is made where a link points";
        if (planted == "link") {
            EXPECT_TRUE(fs::is_symlink(probe));
        }
    }
    EXPECT_FALSE(platform_folder_writable((dir_ / "no such folder").c_str()));
    EXPECT_FALSE(platform_folder_writable(""));
    EXPECT_FALSE(platform_folder_writable(nullptr));
}

// A guarded folder keeps its files as they are: every way of replacing a file in it or below it is refused
// with EBUSY, the old bytes and the backup untouched and no temporary file left; files elsewhere are
// written as usual, and lifting the guard lets the folder's files be written again.
TEST_F(PlatformFiles, AGuardedFolderKeepsItsFilesAsTheyAre)
{
    const fs::path guarded = dir_ / "kept";
    fs::create_directories(guarded / "saves");
    testsupport::write_text(guarded / "config.ini", "old\n");
    testsupport::write_text(guarded / "saves/save.srm", "old save");
    testsupport::write_text(guarded / "saves/save.srm.bak", "older save");
    platform_files_guard_folder(guarded.c_str());
    const std::string text = "new\n";
    struct Target {
        const char *name;
        fs::path path;
        bool guarded;
    } targets[] = {
        {"a file of the folder", guarded / "config.ini", true},
        {"a file the folder does not have yet", guarded / "keybinds.ini", true},
        {"a file in a folder below", guarded / "saves/save0.sav", true},
        {"through a relative path", fs::relative(guarded / "rom.cfg", fs::current_path()), true},
        {"beside the folder", dir_ / "elsewhere.ini", false},
        {"in a folder whose name starts the same", dir_ / "kept2.ini", false},
    };
    for (const Target &t : targets) {
        SCOPED_TRACE(t.name);
        const std::string before = testsupport::read_text(t.path);
        EXPECT_EQ(platform_files_guarded(t.path.c_str()), t.guarded);
        errno = 0;
        EXPECT_EQ(platform_replace_file(t.path.c_str(), text.data(), text.size()), !t.guarded);
        const int error = errno;
        EXPECT_EQ(testsupport::read_text(t.path), t.guarded ? before : text);
        if (t.guarded) {
            EXPECT_EQ(error, EBUSY);
        }
    }
    errno = 0;
    EXPECT_FALSE(platform_replace_file_keeping_backup((guarded / "saves/save.srm").c_str(),
                                                      (guarded / "saves/save.srm.bak").c_str(), text.data(),
                                                      text.size()));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(testsupport::read_text(guarded / "saves/save.srm"), "old save");
    EXPECT_EQ(testsupport::read_text(guarded / "saves/save.srm.bak"), "older save");
    errno = 0;
    EXPECT_FALSE(platform_create_file_exclusive((guarded / "config.local.ini").c_str(), text.data(), text.size()));
    EXPECT_EQ(errno, EBUSY);
    const fs::path temp = guarded / "manifest.json.tmp";
    testsupport::write_text(temp, text);
    EXPECT_FALSE(platform_replace_file_from_temp(temp.c_str(), (guarded / "manifest.json").c_str()));
    EXPECT_EQ(testsupport::file_names(guarded), (Names{"config.ini", "saves"})) << "no temporary file is left";
    EXPECT_EQ(testsupport::file_names(guarded / "saves"), (Names{"save.srm", "save.srm.bak"}));

    platform_files_guard_folder(nullptr);
    EXPECT_FALSE(platform_files_guarded((guarded / "config.ini").c_str()));
    EXPECT_TRUE(platform_replace_file((guarded / "config.ini").c_str(), text.data(), text.size()));
    EXPECT_EQ(testsupport::read_text(guarded / "config.ini"), text);
}

}  // namespace
