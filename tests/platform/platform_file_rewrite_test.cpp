// A file with other names (hard links) rewritten where it stands, on real files in a temporary folder: a
// process killed at each step of the rewrite (the fault seam ends it with SIGKILL) leaves the old bytes
// whole beside the file, and the next read puts them back before anything is read, the other names on the
// same file throughout; where they cannot be put back, the read gets the whole copy and the check says
// where it is; a copy that someone else planted under that name is never put back. In a change of several
// files whose steps fail at every point (renames, commits, a disk that stays broken), `changed` says
// exactly which files no longer hold their old bytes, and every file reads whole afterwards.
#include "platform/platform_files.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The file as a run reads it: through the platform's reader, which puts a cut rewrite right first.
std::vector<uint8_t> read_as_a_run(const fs::path &path)
{
    uint8_t *data = nullptr;
    size_t length = 0;
    if (platform_read_whole_file(path.c_str(), 1 << 24, &data, &length) != kPlatformReadOk)
        return {};
    std::vector<uint8_t> bytes(data, data + length);
    std::free(data);
    return bytes;
}

// Runs body in a forked child and says how the child ended: "killed" for SIGKILL, "exit <n>" otherwise.
std::string ending_of_child(const std::function<void()> &body)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return "no child";
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGKILL ? "killed" : "signal " + std::to_string(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

ino_t inode_of(const fs::path &path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

class Rewrite : public testing::Test {
  protected:
    void TearDown() override
    {
        platform_files_set_faults(nullptr);
        platform_files_refuse_changes(false);
    }
    // game/<name> with its other name in synced/, holding bytes.
    void lay_out(const char *name, const std::vector<uint8_t> &bytes)
    {
        fs::create_directories(synced_);
        fs::create_directories(game_);
        fs::remove(synced_ / name);
        fs::remove(game_ / name);
        testsupport::write_file(synced_ / name, bytes);
        fs::create_hard_link(synced_ / name, game_ / name);
    }
    testsupport::TempDir dir_;
    const fs::path game_ = dir_.path() / "game", synced_ = dir_.path() / "synced";
};

// Killed at every step of the rewrite of config.ini and of the battery save (with its backup), the next
// run reads each whole, its other name still the same file, and nothing of the rewrite is left behind.
TEST_F(Rewrite, AProcessKilledAtEachStepLeavesTheFileWholeForTheNextRead)
{
    const std::vector<uint8_t> old_bytes = bytes_of(40000, 1), new_bytes = bytes_of(25000, 2), older = bytes_of(300, 3);
    struct Writer {
        const char *name;
        std::function<bool(const fs::path &, const std::vector<uint8_t> &)> write;
    } writers[] = {
        {"config.ini",
         [](const fs::path &path, const std::vector<uint8_t> &bytes) {
             return platform_replace_file(path.c_str(), bytes.data(), bytes.size());
         }},
        {"save.srm",
         [](const fs::path &path, const std::vector<uint8_t> &bytes) {
             return platform_replace_file_keeping_backup(path.c_str(), (path.string() + ".bak").c_str(), bytes.data(),
                                                         bytes.size());
         }},
    };
    for (const Writer &writer : writers) {
        for (int step = 0; step < kRewriteStepCount; step++) {
            SCOPED_TRACE(std::string(writer.name) + ", killed at step " + std::to_string(step));
            fs::remove_all(game_);
            lay_out(writer.name, old_bytes);
            const fs::path name = game_ / writer.name, other = synced_ / writer.name;
            const fs::path backup = name.string() + ".bak";
            testsupport::write_file(backup, older);
            const ino_t inode = inode_of(other);
            EXPECT_EQ(ending_of_child([&] {
                          PlatformFileFaults faults;
                          faults.kill_at_rewrite_step = step;
                          platform_files_set_faults(&faults);
                          writer.write(name, new_bytes);
                      }),
                      "killed");
            EXPECT_TRUE(fs::exists(name.string() + ".before-rewrite")) << "the old bytes, whole, beside the file";

            const std::vector<uint8_t> read = read_as_a_run(name);
            EXPECT_TRUE(read == old_bytes || read == new_bytes) << "read " << read.size() << " bytes";
            EXPECT_EQ(testsupport::read_file(other), read) << "the other name sees the same bytes";
            EXPECT_EQ(inode_of(other), inode);
            EXPECT_TRUE(fs::equivalent(name, other));
            EXPECT_EQ(testsupport::read_file(backup), older) << "the backup changes only once the save is in";
            Names left = testsupport::file_names(game_);
            left.erase(std::remove(left.begin(), left.end(), backup.filename().string()), left.end());
            EXPECT_EQ(left, Names{writer.name}) << "nothing of the rewrite is left";
            fs::remove(backup);
        }
    }
}

// A cut rewrite that cannot be put back (changes refused for a second copy of the program): the read gets
// the old bytes from the copy, never the torn file, and the check names the copy; once changes are
// allowed again, the next read puts the file right.
TEST_F(Rewrite, ACutRewriteThatCannotBePutBackIsReadFromItsWholeCopy)
{
    const std::vector<uint8_t> old_bytes = bytes_of(30000, 4), new_bytes = bytes_of(30000, 5);
    lay_out("config.ini", old_bytes);
    const fs::path name = game_ / "config.ini";
    ASSERT_EQ(ending_of_child([&] {
                  PlatformFileFaults faults;
                  faults.kill_at_rewrite_step = kRewriteHalfWritten;
                  platform_files_set_faults(&faults);
                  platform_replace_file(name.c_str(), new_bytes.data(), new_bytes.size());
              }),
              "killed");
    const std::vector<uint8_t> torn = testsupport::read_file(name);
    ASSERT_NE(torn, old_bytes);
    ASSERT_NE(torn, new_bytes);

    platform_files_refuse_changes(true);
    EXPECT_EQ(read_as_a_run(name), old_bytes);
    EXPECT_EQ(testsupport::read_file(name), torn) << "changes refused: the file itself is left";
    platform_files_refuse_changes(false);

    // A player who made the file read-only since: the check says what stands there and where the bytes are.
    ASSERT_EQ(chmod(name.c_str(), 0444), 0);
    PlatformReplaceCheck check;
    EXPECT_FALSE(platform_check_replacement(name.c_str(), &check));
    EXPECT_EQ(check.obstacle, kReplaceCutRewrite);
    EXPECT_EQ(std::string(check.blocker), fs::canonical(game_).string() + "/config.ini.before-rewrite");
    ASSERT_EQ(chmod(name.c_str(), 0644), 0);

    EXPECT_EQ(read_as_a_run(name), old_bytes);
    EXPECT_EQ(testsupport::read_file(name), old_bytes) << "put right by the read";
    EXPECT_EQ(testsupport::read_file(synced_ / "config.ini"), old_bytes);
    EXPECT_EQ(testsupport::file_names(game_), Names{"config.ini"});
    EXPECT_TRUE(platform_check_replacement(name.c_str(), &check));
}

// Something under the copy's name that the program did not leave (a link, a file with other names, another
// user's file) is never written into the file, and stays as it is.
TEST_F(Rewrite, APlantedCopyIsNeverPutBack)
{
    const std::vector<uint8_t> own = bytes_of(500, 6), planted = bytes_of(700, 7);
    struct Case {
        const char *what;
        std::function<void(const fs::path &copy)> plant;
        bool needs_root;
    } cases[] = {
        {"a link to another file",
         [&](const fs::path &copy) {
             testsupport::write_file(dir_.path() / "elsewhere", planted);
             fs::create_symlink(dir_.path() / "elsewhere", copy);
         },
         false},
        {"a file with another name",
         [&](const fs::path &copy) {
             testsupport::write_file(copy, planted);
             fs::create_hard_link(copy, dir_.path() / "second");
         },
         false},
        {"another user's file",
         [&](const fs::path &copy) {
             testsupport::write_file(copy, planted);
             ASSERT_EQ(chown(copy.c_str(), 4242, 4242), 0);
         },
         true},
    };
    for (const Case &c : cases) {
        if (c.needs_root && geteuid() != 0)
            continue;
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_.path());
        fs::create_directories(dir_.path());
        lay_out("config.ini", own);
        const fs::path copy = game_ / "config.ini.before-rewrite";
        c.plant(copy);
        EXPECT_EQ(read_as_a_run(game_ / "config.ini"), own);
        EXPECT_EQ(testsupport::read_file(game_ / "config.ini"), own);
        EXPECT_TRUE(fs::exists(fs::symlink_status(copy))) << "left as it is";
        const std::vector<uint8_t> next = bytes_of(600, 8);
        EXPECT_TRUE(platform_replace_file((game_ / "config.ini").c_str(), next.data(), next.size()) || errno == EEXIST);
        EXPECT_NE(testsupport::read_file(game_ / "config.ini"), planted);
    }
}

// A change of three files (one with other names, one plain, one new) whose steps fail at every point: a
// rename, a commit, or a disk that stays broken for several commits, with and without exchanging renames.
// `changed` says for each file exactly whether it still holds its old bytes, and with the faults gone every
// file reads whole (old or new) with nothing left beside it.
TEST_F(Rewrite, ChangedSaysExactlyWhichFilesNoLongerHoldTheirOldBytes)
{
    const fs::path paths[3] = {game_ / "config.ini", game_ / "config.local.ini", game_ / "keys.ini"};
    const std::vector<uint8_t> old_bytes[3] = {bytes_of(3000, 1), bytes_of(200, 2), {}};
    const std::vector<uint8_t> new_bytes[3] = {bytes_of(1000, 4), bytes_of(5000, 5), bytes_of(60, 6)};
    const PlatformFileWrite files[3] = {{paths[0].c_str(), new_bytes[0].data(), new_bytes[0].size()},
                                        {paths[1].c_str(), new_bytes[1].data(), new_bytes[1].size()},
                                        {paths[2].c_str(), new_bytes[2].data(), new_bytes[2].size()}};
    std::vector<PlatformFileFaults> faults;
    for (bool no_exchange : {false, true}) {
        for (int at = 0; at < 4; at++) {
            PlatformFileFaults f;
            f.no_exchange = no_exchange;
            f.rename_fail_at = at;
            faults.push_back(f);
        }
        for (int at = 0; at < 12; at++)
            for (int fails : {1, 2, 4}) {
                PlatformFileFaults f;
                f.no_exchange = no_exchange;
                f.sync_fail_at = at;
                f.sync_fails = fails;
                faults.push_back(f);
            }
    }
    int failures_seen = 0, cut_left = 0;
    for (const PlatformFileFaults &f : faults) {
        SCOPED_TRACE("rename_fail_at " + std::to_string(f.rename_fail_at) + ", sync_fail_at " +
                     std::to_string(f.sync_fail_at) + " x" + std::to_string(f.sync_fails) +
                     (f.no_exchange ? ", no exchange" : ""));
        fs::remove_all(dir_.path());
        fs::create_directories(dir_.path());
        lay_out("config.ini", old_bytes[0]);
        testsupport::write_file(paths[1], old_bytes[1]);
        platform_files_set_faults(&f);
        bool changed[3] = {true, true, true};
        size_t failed = 99;
        const bool done = platform_replace_files(files, 3, &failed, changed);
        platform_files_set_faults(nullptr);
        failures_seen += !done;
        for (int i = 0; i < 3; i++) {
            const bool holds_old = i == 2 ? !fs::exists(paths[i]) : testsupport::read_file(paths[i]) == old_bytes[i];
            EXPECT_EQ(changed[i], !holds_old) << "file " << i;
            if (done) {
                EXPECT_TRUE(changed[i]);
            }
        }
        cut_left += fs::exists(game_ / "config.ini.before-rewrite");
        for (int i = 0; i < 3; i++) {
            if (i == 2 && !fs::exists(paths[i]))
                continue;
            const std::vector<uint8_t> read = read_as_a_run(paths[i]);
            EXPECT_TRUE(read == old_bytes[i] || read == new_bytes[i]) << "file " << i << " reads whole";
        }
        EXPECT_EQ(testsupport::read_file(synced_ / "config.ini"), testsupport::read_file(paths[0]));
        for (const std::string &name : testsupport::file_names(game_))
            EXPECT_TRUE(name == "config.ini" || name == "config.local.ini" || name == "keys.ini") << name;
    }
    EXPECT_GT(failures_seen, 20) << "the faults reached the change";
    EXPECT_GT(cut_left, 0) << "some take-back was cut and left to the next read";
}

// A file with other names whose old bytes cannot be read (a broken disk, mode 0200 for this user) or that
// this user may not write (another user's, 0644) is not rewritten at all: its old bytes could not be kept,
// or the rewrite would be refused half-way.
TEST_F(Rewrite, AFileThatCannotBeReadAndWrittenIsNotRewritten)
{
    // Old bytes that cannot be read whole (a broken disk): nothing starts.
    lay_out("config.ini", bytes_of(100, 1));
    const PlatformFileFaults broken_read = {.read_limit = 10};
    platform_files_set_faults(&broken_read);
    errno = 0;
    EXPECT_FALSE(platform_replace_file((game_ / "config.ini").c_str(), "new\n", 4));
    EXPECT_EQ(errno, EIO);
    platform_files_set_faults(nullptr);
    EXPECT_EQ(testsupport::read_file(synced_ / "config.ini"), bytes_of(100, 1));
    EXPECT_EQ(testsupport::file_names(game_), Names{"config.ini"});

    if (geteuid() != 0)
        GTEST_SKIP() << "the files of another user need root to be made";
    lay_out("save.srm", bytes_of(200, 2));
    testsupport::write_file(game_ / "save.srm.bak", bytes_of(50, 3));
    ASSERT_EQ(chown(game_.c_str(), 65534, 65534), 0);
    for (const fs::path &p : {game_ / "config.ini", game_ / "save.srm.bak"})
        ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod((game_ / "config.ini").c_str(), 0200), 0);
    ASSERT_EQ(chmod((game_ / "save.srm").c_str(), 0644), 0); // root's
    const fs::path report = dir_.path() / "report.txt";
    testsupport::in_child(report, [&](FILE *out) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            return false;
        const std::vector<uint8_t> next = bytes_of(80, 9);
        errno = 0;
        const bool config = platform_replace_file((game_ / "config.ini").c_str(), next.data(), next.size());
        std::fprintf(out, "config.ini: %s\n", config ? "written" : std::strerror(errno));
        errno = 0;
        const bool save = platform_replace_file_keeping_backup(
            (game_ / "save.srm").c_str(), (game_ / "save.srm.bak").c_str(), next.data(), next.size());
        std::fprintf(out, "save.srm: %s\n", save ? "written" : std::strerror(errno));
        PlatformReplaceCheck check;
        platform_check_replacement((game_ / "save.srm").c_str(), &check);
        std::fprintf(out, "check: %d\n", (int)check.obstacle);
        return true;
    });
    EXPECT_EQ(testsupport::read_text(report), std::string("config.ini: ") + std::strerror(EACCES) +
                                                  "\nsave.srm: " + std::strerror(EACCES) +
                                                  "\ncheck: " + std::to_string((int)kReplaceFileNotWritable) + "\n");
    EXPECT_EQ(testsupport::read_file(synced_ / "config.ini"), bytes_of(100, 1));
    EXPECT_EQ(testsupport::read_file(synced_ / "save.srm"), bytes_of(200, 2));
    EXPECT_EQ(testsupport::read_file(game_ / "save.srm.bak"), bytes_of(50, 3)) << "the backup stays as it was";
    EXPECT_EQ(testsupport::file_names(game_), (Names{"config.ini", "save.srm", "save.srm.bak"}));
}

} // namespace
