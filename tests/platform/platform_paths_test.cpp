// Platform paths: the module file name, full paths of existing and not-yet-existing files, and the
// working directory.
#include "platform/platform_paths.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Restores the working directory a test changed.
struct CwdGuard {
    fs::path saved = fs::current_path();
    ~CwdGuard() { fs::current_path(saved); }
};

TEST(PlatformPaths, ModuleFileNameIsThisExecutable)
{
    char buf[4096];
    size_t n = platform_module_file_name(buf, sizeof buf);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::string(buf), fs::canonical("/proc/self/exe").string());
    // A buffer too small reports the full length, so callers can tell the name was cut.
    char small[8];
    EXPECT_EQ(platform_module_file_name(small, sizeof small), n);
    EXPECT_EQ(std::string(small), std::string(buf).substr(0, 7));
}

TEST(PlatformPaths, OverrideStandsInForTheModuleName)
{
    platform_paths_override_module_file_name("/some/where/game");
    char buf[64];
    EXPECT_EQ(platform_module_file_name(buf, sizeof buf), 16u);
    EXPECT_STREQ(buf, "/some/where/game");

    // A name longer than the buffer: the full length comes back and buf holds a terminated prefix, so
    // the length is never a count of bytes to read from buf.
    const std::string long_name = "/" + std::string(100, 'x') + "/game";
    platform_paths_override_module_file_name(long_name.c_str());
    EXPECT_EQ(platform_module_file_name(buf, sizeof buf), long_name.size());
    EXPECT_EQ(std::string(buf), long_name.substr(0, sizeof buf - 1));

    platform_paths_override_module_file_name(nullptr);
    std::vector<char> real(PATH_MAX + 1);
    size_t n = platform_module_file_name(real.data(), real.size());
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, real.size());
    EXPECT_EQ(std::string(real.data(), n), fs::canonical("/proc/self/exe").string());
}

TEST(PlatformPaths, FullPathOfExistingAndMissingFiles)
{
    testsupport::TempDir dir;
    CwdGuard guard;
    fs::create_directories(dir / "sub");
    testsupport::write_file(dir / "sub" / "rom.sfc", {1, 2, 3});
    fs::current_path(dir.path());
    const std::string root = fs::canonical(dir.path()).string();

    char out[4096];
    ASSERT_GT(platform_full_path("sub/rom.sfc", out, sizeof out), 0u);
    EXPECT_EQ(std::string(out), root + "/sub/rom.sfc");
    ASSERT_GT(platform_full_path("./sub/../sub/missing.sfc", out, sizeof out), 0u);
    EXPECT_EQ(std::string(out), root + "/sub/missing.sfc");
    ASSERT_GT(platform_full_path("frames/", out, sizeof out), 0u);
    EXPECT_EQ(std::string(out), root + "/frames/");
    ASSERT_GT(platform_full_path("/a/b/../c", out, sizeof out), 0u);
    EXPECT_STREQ(out, "/a/c");

    // A result that does not fit is a failure, not a cut path.
    char tiny[4];
    EXPECT_EQ(platform_full_path("sub/rom.sfc", tiny, sizeof tiny), 0u);
    EXPECT_EQ(platform_full_path("", out, sizeof out), 0u);
    EXPECT_EQ(platform_full_path(nullptr, out, sizeof out), 0u);
}

TEST(PlatformPaths, ChdirAndCwd)
{
    testsupport::TempDir dir;
    CwdGuard guard;
    ASSERT_TRUE(platform_chdir(dir.path().c_str()));
    char cwd[4096];
    ASSERT_TRUE(platform_get_cwd(cwd, sizeof cwd));
    EXPECT_EQ(fs::path(cwd), fs::canonical(dir.path()));
    EXPECT_FALSE(platform_chdir((dir / "no-such-dir").c_str()));
    EXPECT_FALSE(platform_chdir(""));
    char tiny[2];
    EXPECT_FALSE(platform_get_cwd(tiny, sizeof tiny));
}

}  // namespace
