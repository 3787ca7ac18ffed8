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

namespace fs = std::filesystem;

namespace {

struct CwdGuard {
    fs::path saved = fs::current_path();
    ~CwdGuard() { fs::current_path(saved); }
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
TEST(PlatformFileWords, AFailedWriteNamesTheFileTheLinkLeadsToAndTheTrueReason)
{
    testsupport::TempDir temp;
    const fs::path d = fs::canonical(temp.path());
    CwdGuard cwd;
    fs::current_path(d);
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
}

}  // namespace
