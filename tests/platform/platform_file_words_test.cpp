// The look along a path and its words, on real files, links and named pipes in a temporary folder: only a
// name with nothing at all there (nor on the way) reads as missing; every other shape the player may leave
// (a link that leads nowhere, there or as a folder on the way; a plain file where a folder belongs; links in
// a circle; a folder or a named pipe under the name) reads as a failure, and the words name what stands in
// the way. A write refused through a link names the file the link leads to.
#include "platform/platform_file_words.h"

#include "platform/platform_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <grp.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct CwdGuard {
    fs::path saved = fs::current_path();
    ~CwdGuard() { fs::current_path(saved); }
};

// A test in a fresh temporary folder d of its own, which is the working directory while it runs.
class PlatformFileWordsInAFolder : public testing::Test {
protected:
    void SetUp() override { fs::current_path(d); }
    testsupport::TempDir temp_;
    const fs::path d = fs::canonical(temp_.path());
    CwdGuard cwd_;
};

std::string words(const PlatformPathLook &look, bool brief)
{
    char out[8192];
    platform_path_block_words(&look, brief, out, sizeof out);
    return out;
}

TEST(PlatformFileWords, OnlyANameWithNothingOnTheWayIsMissingAndEveryOtherShapeIsNamed)
{
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> lay_out;  // in the working directory d
        PlatformPathBlock block;
        const char *at;          // relative to d; "" for the name itself
        const char *full;        // the words with paths, "<d>" for the folder
        const char *brief;
    } cases[] = {
        {"a save",
         [](const fs::path &d) {
             fs::create_directory(d / "saves");
             testsupport::write_text(d / "saves/save.srm", "progress");
         },
         kPathClear, "saves/save.srm", "", ""},
        {"a first run: no saves folder", [](const fs::path &) {}, kPathMissing, "saves",
         "the folder <d>/saves is not there", "saves is not there"},
        {"no file in the folder", [](const fs::path &d) { fs::create_directory(d / "saves"); }, kPathMissing,
         "saves/save.srm", "No such file or directory", "No such file or directory"},
        {"a link into a synced folder whose file is gone for the moment",
         [](const fs::path &d) {
             fs::create_directories(d / "saves");
             fs::create_directories(d / "sync");
             fs::create_symlink(d / "sync/save.srm", d / "saves/save.srm");
         },
         kPathLinkNowhere, "saves/save.srm",
         "it is a link to <d>/sync/save.srm, which cannot be reached: No such file or directory",
         "its link leads nowhere"},
        {"saves a link to a share that is gone",
         [](const fs::path &d) { fs::create_symlink(d / "share/saves", d / "saves"); }, kPathLinkNowhere, "saves",
         "<d>/saves is a link to <d>/share/saves, which cannot be reached: No such file or directory",
         "link saves leads nowhere"},
        {"saves a plain file", [](const fs::path &d) { testsupport::write_text(d / "saves", "x"); }, kPathNotFolder,
         "saves", "<d>/saves is not a folder", "saves is not a folder"},
        {"saves a link in a circle",
         [](const fs::path &d) {
             fs::create_symlink("loop", d / "saves");
             fs::create_symlink("saves", d / "loop");
         },
         kPathLinkCircle, "saves", "<d>/saves is a link whose links go round in a circle", "links in a circle"},
        {"save.srm a link to itself",
         [](const fs::path &d) {
             fs::create_directory(d / "saves");
             fs::create_symlink("save.srm", d / "saves/save.srm");
         },
         kPathLinkCircle, "saves/save.srm", "it is a link whose links go round in a circle", "links in a circle"},
        {"a folder under the name", [](const fs::path &d) { fs::create_directories(d / "saves/save.srm"); },
         kPathRefused, "saves/save.srm", "it is a folder", "it is a folder"},
        {"a named pipe under the name",
         [](const fs::path &d) {
             fs::create_directory(d / "saves");
             ASSERT_TRUE(testsupport::make_fifo(d / "saves/save.srm"));
         },
         kPathRefused, "saves/save.srm", "it is not a regular file", "it is not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir temp;
        const fs::path d = fs::canonical(temp.path());
        CwdGuard cwd;
        fs::current_path(d);
        c.lay_out(d);
        auto with_dir = [&](std::string text) {
            for (size_t at = text.find("<d>"); at != std::string::npos; at = text.find("<d>"))
                text.replace(at, 3, d.string());
            return text;
        };

        PlatformPathLook look;
        EXPECT_EQ(platform_look_at_path("saves/save.srm", &look), c.block);
        EXPECT_EQ(look.at, (d / c.at).string());
        EXPECT_EQ(look.at_name, std::string(c.at) == "saves/save.srm");
        EXPECT_EQ(words(look, false), with_dir(c.full));
        EXPECT_EQ(words(look, true), c.brief);

        uint8_t *data = nullptr;
        size_t length = 0;
        const int read = platform_read_kept_file("saves/save.srm", 1 << 20, &data, &length);
        std::free(data);
        const int expected = c.block == kPathClear     ? kPlatformReadOk
                             : c.block == kPathMissing ? kPlatformReadMissing
                                                       : kPlatformReadFailed;
        EXPECT_EQ(read, expected) << "only nothing at all is an empty save";
    }
}

// A write that failed: the message names the file a link leads to and keeps the link's name in the reason;
// a link that leads nowhere is said as such, naming the link, where the system says only "no such file".
TEST_F(PlatformFileWordsInAFolder, AFailedWriteNamesTheFileTheLinkLeadsToAndTheTrueReason)
{
    fs::create_directories(d / "game/saves");
    fs::create_directories(d / "disk");
    testsupport::write_text(d / "disk/save.srm", "progress");
    fs::create_symlink(d / "disk/save.srm", d / "game/saves/save.srm");
    testsupport::write_text(d / "game/config.ini", "[General]\n");
    fs::create_symlink(d / "gone/save1.sav", d / "game/saves/save1.sav");

    struct Case {
        const char *path;
        int error;
        bool elsewhere;
        std::string file, why;
    } cases[] = {
        {"game/saves/save.srm", ENOSPC, true, (d / "disk/save.srm").string(),
         "No space left on device; " + (d / "game/saves/save.srm").string() + " leads there"},
        {"game/config.ini", ENOSPC, false, (d / "game/config.ini").string(), "No space left on device"},
        {"game/saves/save1.sav", ENOENT, false, (d / "game/saves/save1.sav").string(),
         "it is a link to " + (d / "gone/save1.sav").string() + ", which cannot be reached: No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        char file[4096], why[8192];
        EXPECT_EQ(platform_write_failure_words(c.path, c.error, file, sizeof file, why, sizeof why), c.elsewhere);
        EXPECT_EQ(file, c.file);
        EXPECT_EQ(why, c.why);
    }

    // A link the write may not follow (another user's, in a folder open to all) is what "Permission denied"
    // came from: the words say so instead.
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's link needs root to be made; the other cases passed";
    fs::create_directories(d / "open");
    fs::permissions(d / "open", fs::perms::all);
    fs::create_symlink(d / "disk/save.srm", d / "open/planted.ini");
    ASSERT_EQ(lchown((d / "open/planted.ini").c_str(), 65534, 65534), 0);
    char name[256], file[4096], why[8192];
    platform_user_name(65534, name, sizeof name);
    EXPECT_FALSE(platform_write_failure_words("open/planted.ini", EACCES, file, sizeof file, why, sizeof why));
    EXPECT_EQ(std::string(file), (d / "open/planted.ini").string());
    EXPECT_EQ(std::string(why), (d / "open/planted.ini").string() + " is a link of " + name +
                                    "'s in a folder others may write too, so it is not followed");
}

// A folder missing behind a link that works is named itself, not blamed on the link; a link into a folder
// the player may not enter names the closed folder, not the player's own.
TEST_F(PlatformFileWordsInAFolder, TheWordsNameTheFolderThatIsMissingOrClosed)
{
    fs::create_directories(d / "drive/corvane");
    fs::create_directories(d / "game");
    fs::create_symlink(d / "drive/corvane", d / "game/cloud");  // works; cloud/saves is what is missing

    char file[4096], why[8192];
    platform_write_failure_words("game/cloud/saves/save.srm", ENOENT, file, sizeof file, why, sizeof why);
    EXPECT_EQ(std::string(why), "the folder " + (d / "drive/corvane/saves").string() + " is not there");
    PlatformPathLook look;
    EXPECT_EQ(platform_look_at_path("game/cloud/saves/save.srm", &look), kPathMissing);
    EXPECT_EQ(std::string(look.at), (d / "drive/corvane/saves").string());
    PlatformReplaceCheck check;
    platform_check_replacement("game/cloud/saves/save.srm", &check);
    EXPECT_NE(check.obstacle, kReplaceLinkRefused) << "the link works: " << check.blocker;

    if (geteuid() != 0)
        GTEST_SKIP() << "a folder the player may not enter needs root to be made; the other cases passed";
    fs::create_directories(d / "vault/saves");
    ASSERT_EQ(chmod((d / "vault").c_str(), 0700), 0);
    fs::create_symlink("../vault/saves", d / "game/saves");
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    const fs::path report = d / "report.txt";
    testsupport::in_child(report, [&](FILE *out) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            return false;
        PlatformPathLook closed;
        platform_look_at_path((d / "game/saves/save.srm").c_str(), &closed);
        char words[8192];
        platform_path_block_words(&closed, false, words, sizeof words);
        std::fprintf(out, "%d %s", (int)closed.block, words);
        return true;
    });
    EXPECT_EQ(testsupport::read_text(report), std::to_string((int)kPathClosed) + " the folder " +
                                                  (d / "vault").string() + " may not be opened: " +
                                                  std::strerror(EACCES));
}

}  // namespace

// What stands in the way of a write, in the player's words: whose it is, and what lifts it, with the
// command where one helps (its path quoted for the shell, a quote in a name included). Another user's link
// gets no command that would make it trusted: where the file belongs is the player's decision.
TEST(PlatformFileWordsOfAWrite, EachObstacleSaysWhoseItIsAndWhatLiftsIt)
{
    char me[256];
    platform_user_name((unsigned)geteuid(), me, sizeof me);
    const unsigned other = geteuid() == 0 ? 65534u : 0u;
    char other_name[256];
    platform_user_name(other, other_name, sizeof other_name);
    const std::string I = me, them = other_name;
    struct Case {
        PlatformReplaceObstacle obstacle;
        int error;
        unsigned owner;
        const char *blocker, *target;
        std::string why, help;
    } cases[] = {
        {kReplaceFolderNotWritable, EACCES, other, "/p/saves", "", "the folder /p/saves belongs to " + them +
         ", and you (" + I + ") may not write in it", "take it over with `sudo chown -R " + I + ": '/p/saves'`"},
        {kReplaceFolderNotWritable, EROFS, other, "/media/cd", "", "the folder /media/cd is on a disk mounted read-only",
         "mount that disk for writing"},
        {kReplaceMarkedReadOnly, EACCES, (unsigned)geteuid(), "/p/it's.ini", "", "/p/it's.ini is marked read-only",
         "allow changes with `chmod u+w '/p/it'\\''s.ini'`"},
        {kReplaceOthersInStickyFolder, EPERM, other, "/tmp/s/local.ini", "",
         "/tmp/s/local.ini belongs to " + them + ", in a folder where only a file's owner may replace it",
         "take it over with `sudo chown " + I + ": '/tmp/s/local.ini'`"},
        {kReplaceImmutable, EPERM, (unsigned)geteuid(), "/p/config.ini", "", "/p/config.ini is marked as never to be changed",
         "allow changes with `sudo chattr -i -a '/p/config.ini'`"},
        {kReplaceLinkRefused, ENOENT, (unsigned)geteuid(), "/p/save.srm", "/sync/save.srm",
         "/p/save.srm is a link to /sync/save.srm, which is not there",
         "reconnect the drive it is on or restore that file, or remove the link"},
        {kReplaceLinkRefused, EACCES, other, "/tmp/d", "", "/tmp/d is a link of " + them +
         "'s in a folder others may write too, so it is not followed",
         "remove it, or make that link again yourself if the file belongs where it leads"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blocker);
        PlatformReplaceCheck check;
        check.obstacle = c.obstacle;
        check.error = c.error;
        check.owner = c.owner;
        std::snprintf(check.blocker, sizeof check.blocker, "%s", c.blocker);
        std::snprintf(check.target, sizeof check.target, "%s", c.target);
        char why[8192], help[8192];
        EXPECT_TRUE(platform_replace_check_words(&check, why, sizeof why, help, sizeof help));
        EXPECT_EQ(std::string(why), c.why);
        EXPECT_EQ(std::string(help), c.help);
    }
    // Run as root (with sudo) in a player's folder, the player's own link there is not followed: the words
    // send the player back to a run of their own, not to a link planted in a shared folder as above.
    if (geteuid() == 0) {
        testsupport::TempDir temp;
        const fs::path game = temp.path() / "game";
        fs::create_directories(temp.path() / "sync");
        fs::create_directories(game);
        fs::create_directory_symlink("../sync", game / "saves");
        ASSERT_EQ(lchown((game / "saves").c_str(), other, other), 0);
        ASSERT_EQ(chown(game.c_str(), other, other), 0);
        PlatformReplaceCheck check;
        EXPECT_FALSE(platform_check_replacement((game / "saves/save.srm").c_str(), &check));
        EXPECT_EQ(check.obstacle, kReplaceLinkRefused);
        char why[8192], help[8192];
        EXPECT_TRUE(platform_replace_check_words(&check, why, sizeof why, help, sizeof help));
        EXPECT_EQ(std::string(why),
                  (game / "saves").string() + " is a link of " + them + "'s, and a run as root follows no link of "
                                                                       "another user's");
        EXPECT_EQ(std::string(help), "start the game as " + them + ", without sudo");
    }
    PlatformReplaceCheck busy;
    busy.obstacle = kReplaceOther;
    busy.error = EBUSY;
    char why[64] = "x", help[64] = "x";
    EXPECT_FALSE(platform_replace_check_words(&busy, why, sizeof why, help, sizeof help));
    EXPECT_STREQ(why, "");
    EXPECT_STREQ(help, "");
}
