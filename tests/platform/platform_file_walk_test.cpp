// Which links a write follows, on real links of real users in a temporary folder: for a program that is not
// root (a child of the test that dropped to uid 65534), the system's own rule for links in shared folders,
// widened to every folder that others may write; for root, only root's links or links in folders only root
// may change. The same in a user namespace that maps only the player, where root's files show as another
// user. And the link that is read is the one whose owner was checked, even when it is swapped in between.
#include "platform/platform_file_walk.h"
#include "platform/platform_files.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kPlayer = 65534, kOther = 4242;

bool become(uid_t uid)
{
    return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
}

// Writes "written\n" through path; the outcome as "followed" or the errno's words.
std::string write_through(const fs::path &path)
{
    errno = 0;
    if (platform_replace_file(path.c_str(), "written\n", 8))
        return "followed";
    return std::strerror(errno);
}

// Each case: a folder (owner, mode) holding a link (owner) to a file the writer may change, written once
// through the link as the file's own name and once through it as a folder on the way.
TEST(FileWalk, LinksAreFollowedAsTheSystemsRuleForSharedFoldersFollowsThem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "links of other users need root to be made";
    struct Case {
        const char *what;
        uid_t writer;
        uid_t folder_owner;
        mode_t folder_mode;
        uid_t link_owner;
        bool followed;
    } cases[] = {
        {"root's link in a shared folder, for the player", kPlayer, 0, 01777, 0, true},
        {"root's link in another user's open folder, for the player", kPlayer, kOther, 0777, 0, true},
        {"another user's link in that user's own folder", kPlayer, kOther, 0755, kOther, true},
        {"another user's link in that user's folder the group may write", kPlayer, kOther, 0775, kOther, true},
        {"another user's link in root's folder that only root may change", kPlayer, 0, 0755, kOther, true},
        {"the player's own link in a shared folder", kPlayer, 0, 01777, kPlayer, true},
        {"another user's link planted in a shared folder", kPlayer, 0, 01777, kOther, false},
        {"another user's link planted in the player's open folder", kPlayer, kPlayer, 0777, kOther, false},
        {"another user's link in root's folder the group may write", kPlayer, 0, 0775, kOther, false},
        {"the player's link in the player's folder, for root", 0, kPlayer, 0755, kPlayer, false},
        {"root's link in the player's open folder, for root", 0, kPlayer, 0777, 0, true},
        {"another user's link in root's own folder, for root", 0, 0, 0755, kOther, true},
        {"another user's link in root's folder the group may write, for root", 0, 0, 0775, kOther, false},
    };
    for (const Case &c : cases) {
        for (bool folder_link : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (folder_link ? ", as a folder on the way" : ", as the name"));
            testsupport::TempDir temp;
            const fs::path root = fs::canonical(temp.path());
            ASSERT_EQ(chmod(root.c_str(), 0755), 0);
            const fs::path target = root / "target", folder = root / "folder";
            fs::create_directories(target);
            fs::create_directories(folder);
            ASSERT_EQ(chmod(target.c_str(), 0777), 0);
            testsupport::write_text(target / "config.ini", "before\n");
            ASSERT_EQ(chmod((target / "config.ini").c_str(), 0666), 0);
            ASSERT_EQ(chown(folder.c_str(), c.folder_owner, c.folder_owner), 0);
            ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
            const fs::path link = folder / "link";
            fs::create_symlink(folder_link ? target : target / "config.ini", link);
            ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
            const fs::path through = folder_link ? link / "config.ini" : link;

            const fs::path report = root / "report.txt";
            testsupport::in_child(report, [&](FILE *out) {
                if (c.writer != 0 && !become(c.writer))
                    return false;
                std::fprintf(out, "%s", write_through(through).c_str());
                return true;
            });
            EXPECT_EQ(testsupport::read_text(report), c.followed ? "followed" : std::strerror(EACCES));
            EXPECT_EQ(testsupport::read_text(target / "config.ini"), c.followed ? "written\n" : "before\n");
            EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
        }
    }
}

// A sandbox that maps only the player (a user namespace, as container runtimes make): root's files show as
// another user there. A link root made (the home folder leading to another disk) in a folder only its owner
// may change is still followed, and the player's files are written; another account's link planted in an
// open folder still is not.
TEST(FileWalk, InAUserNamespaceThatMapsOnlyThePlayerRootsLinksAreFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the layout needs root to be made";
    testsupport::TempDir temp;
    const fs::path root = fs::canonical(temp.path());
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    fs::create_directories(root / "disk/home/player");
    ASSERT_EQ(chown((root / "disk/home/player").c_str(), kOther, kOther), 0);
    fs::create_symlink("disk/home", root / "home"); // root's link, in root's folder (0755)
    fs::create_directories(root / "open");
    ASSERT_EQ(chmod((root / "open").c_str(), 0777), 0);
    fs::create_symlink(root / "disk/home/player", root / "open/planted");
    ASSERT_EQ(lchown((root / "open/planted").c_str(), 777, 777), 0);

    const fs::path report = root / "report.txt";
    testsupport::in_child(report, [&](FILE *out) {
        // A process that changed its user is not dumpable, and its /proc files stay root's: made dumpable
        // again, it may write its own user mapping, as a process started by that user may.
        if (!become(kOther) || prctl(PR_SET_DUMPABLE, 1) != 0)
            return false;
        if (unshare(CLONE_NEWUSER) != 0) {
            std::fprintf(out, "no user namespace: %s", std::strerror(errno));
            return true;
        }
        const int setgroups_file = open("/proc/self/setgroups", O_WRONLY);
        if (setgroups_file >= 0) {
            (void)!write(setgroups_file, "deny", 4);
            close(setgroups_file);
        }
        char map[64];
        const int n = std::snprintf(map, sizeof map, "%u %u 1", kOther, kOther);
        for (const char *file : {"/proc/self/uid_map", "/proc/self/gid_map"}) {
            const int fd = open(file, O_WRONLY);
            if (fd < 0 || write(fd, map, (size_t)n) != n) {
                std::fprintf(out, "%s: %s", file, std::strerror(errno));
                return false;
            }
            close(fd);
        }
        struct stat link {};
        if (lstat((root / "home").c_str(), &link) != 0 || link.st_uid == 0) {
            std::fprintf(out, "root's link shows as root's");
            return false;
        }
        std::fprintf(out, "%s\n", write_through(root / "home/player/config.ini").c_str());
        std::fprintf(out, "%s\n", write_through(root / "open/planted/config.ini").c_str());
        return true;
    });
    const std::string said = testsupport::read_text(report);
    if (said.rfind("no user namespace", 0) == 0)
        GTEST_SKIP() << said;
    EXPECT_EQ(said, std::string("followed\n") + std::strerror(EACCES) + "\n");
    EXPECT_EQ(testsupport::read_text(root / "disk/home/player/config.ini"), "written\n");
}

// The link read is the one whose owner was checked: a link swapped in between the check and the reading
// (the test hook swaps it) does not redirect the write.
fs::path s_swap_in;
void swap_link(int dir, const char *name)
{
    renameat(AT_FDCWD, s_swap_in.c_str(), dir, name);
}

TEST(FileWalk, TheLinkReadIsTheOneWhoseOwnerWasChecked)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's link needs root to be made";
    testsupport::TempDir temp;
    const fs::path root = fs::canonical(temp.path());
    testsupport::write_text(root / "good.ini", "good\n");
    testsupport::write_text(root / "precious.ini", "precious\n");
    fs::create_directories(root / "open");
    ASSERT_EQ(chmod((root / "open").c_str(), 0777), 0);
    fs::create_symlink(root / "good.ini", root / "open/config.ini"); // root's own: followed
    s_swap_in = root / "open/swap";
    fs::create_symlink(root / "precious.ini", s_swap_in); // another user's: never followed
    ASSERT_EQ(lchown(s_swap_in.c_str(), kOther, kOther), 0);

    walk_set_link_hook(swap_link);
    const bool written = platform_replace_file((root / "open/config.ini").c_str(), "new\n", 4);
    walk_set_link_hook(nullptr);
    EXPECT_TRUE(written) << std::strerror(errno);
    EXPECT_EQ(testsupport::read_text(root / "precious.ini"), "precious\n");
    EXPECT_EQ(testsupport::read_text(root / "good.ini"), "new\n");
}

} // namespace
