// Host paths: basename and directory of the executable (with the platform's module-name seam standing in
// for odd names), absolute paths, and anchoring the working directory beside the executable.
#include "host/host_paths.h"

#include "platform/platform_paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct ModuleName {
    explicit ModuleName(const std::string &name) { platform_paths_override_module_file_name(name.c_str()); }
    ~ModuleName() { platform_paths_override_module_file_name(nullptr); }
};

struct CwdGuard {
    fs::path saved = fs::current_path();
    ~CwdGuard() { fs::current_path(saved); }
};

TEST(HostPaths, ExePathOfTheRealExecutable)
{
    char buf[1024];
    ASSERT_EQ(corvane_exe_path(buf, sizeof buf), 1);
    EXPECT_EQ(fs::path(buf), fs::canonical("/proc/self/exe"));
    char tiny[4] = "xyz";
    EXPECT_EQ(corvane_exe_path(tiny, sizeof tiny), 0);
    EXPECT_EQ(tiny[0], '\0');
}

TEST(HostPaths, BasenameCases)
{
    struct Case {
        const char *module;
        int ok;
        const char *base;
    } cases[] = {
        {"/opt/game/voltaris", 1, "voltaris"},
        {"/opt/my\\games/Voltaris.EXE", 1, "Voltaris"},
        {"C:\\Games\\Voltaris.EXE", 1, "C:\\Games\\Voltaris"},  // a backslash is part of a name here
        {"/opt/game/x.exe", 1, "x"},
        {"/opt/game/.exe", 1, ".exe"},  // not longer than 4 characters: kept
        {"/opt/game/", 0, ""},
        {"plain", 1, "plain"},
    };
    for (const Case &c : cases) {
        ModuleName name(c.module);
        char buf[64] = "";
        EXPECT_EQ(corvane_exe_basename(buf, sizeof buf), c.ok) << c.module;
        if (c.ok) {
            EXPECT_STREQ(buf, c.base) << c.module;
        }
    }
    ModuleName name("/opt/game/voltaris");
    char small[8];
    EXPECT_EQ(corvane_exe_basename(small, sizeof small), 0);  // 8 characters need 9 bytes
}

TEST(HostPaths, DirPathCases)
{
    struct Case {
        const char *module;
        int ok;
        const char *result;
    } cases[] = {
        {"/opt/game/voltaris", 1, "/opt/game/rom.cfg"},
        {"/opt/my\\games/voltaris", 1, "/opt/my\\games/rom.cfg"},  // a backslash is part of a name here
        {"C:\\Games\\voltaris.exe", 0, ""},  // so this name has no separator
        {"voltaris", 0, ""},          // no separator
        {"./voltaris", 0, ""},        // a relative "./" directory is no anchor
        {"../bin/voltaris", 1, "../bin/rom.cfg"},
    };
    for (const Case &c : cases) {
        ModuleName name(c.module);
        char buf[64] = "";
        EXPECT_EQ(corvane_exe_dir_path("rom.cfg", buf, sizeof buf), c.ok) << c.module;
        if (c.ok) {
            EXPECT_STREQ(buf, c.result) << c.module;
        }
    }
    ModuleName name("/opt/game/voltaris");
    char buf[18];  // "/opt/game/rom.cfg" is 17 characters
    EXPECT_EQ(corvane_exe_dir_path("rom.cfg", buf, sizeof buf), 1);
    EXPECT_EQ(corvane_exe_dir_path("rom.cfg", buf, 17), 0);
    EXPECT_EQ(corvane_exe_dir_path(nullptr, buf, sizeof buf), 0);
    EXPECT_EQ(corvane_exe_dir_path("rom.cfg", buf, 0), 0);
}

TEST(HostPaths, ModuleNamesOf1024CharactersOrMoreAreUnreadable)
{
    for (size_t length : {1023u, 1024u, 1500u}) {
        std::string module = "/" + std::string(length - 6, 'd') + "/game";
        ASSERT_EQ(module.size(), length);
        ModuleName name(module);
        char buf[2048];
        int expect = length < 1024 ? 1 : 0;
        EXPECT_EQ(corvane_exe_basename(buf, sizeof buf), expect) << length;
        EXPECT_EQ(corvane_exe_dir_path("x", buf, sizeof buf), expect) << length;
    }
}

TEST(HostPaths, AbspathRules)
{
    testsupport::TempDir dir;
    CwdGuard guard;
    fs::current_path(dir.path());
    char out[1024];
    ASSERT_EQ(corvane_abspath("game.sfc", out, sizeof out), 1);
    EXPECT_EQ(fs::path(out), fs::canonical(dir.path()) / "game.sfc");
    size_t full = strlen(out);
    EXPECT_EQ(corvane_abspath("game.sfc", out, full), 0);  // as many characters as the buffer: fails
    EXPECT_EQ(corvane_abspath("game.sfc", out, full + 1), 1);
    EXPECT_EQ(corvane_abspath("", out, sizeof out), 0);
    EXPECT_EQ(corvane_abspath("x", nullptr, sizeof out), 0);
    EXPECT_EQ(corvane_abspath("x", out, 0), 0);
}

TEST(HostPaths, AnchorMovesToAWritableExeDirAndLeavesNoProbe)
{
    testsupport::TempDir exe_dir, elsewhere;
    CwdGuard guard;
    fs::current_path(elsewhere.path());
    const std::string dir = exe_dir.path().string() + "/";
    ModuleName name(dir + "voltaris");
    testing::internal::CaptureStderr();
    EXPECT_EQ(corvane_anchor_to_exe_dir(), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[Launcher] Config/saves anchored to '" + dir + "'.\n");
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(exe_dir.path()));
    EXPECT_FALSE(fs::exists(exe_dir / ".corvane_write_probe"));
}

TEST(HostPaths, AnchorDeclinesAnUnwritableExeDir)
{
    testsupport::TempDir elsewhere;
    CwdGuard guard;
    fs::current_path(elsewhere.path());
    // A directory that does not exist cannot take the probe (as root, permissions would not stop it).
    const std::string dir = elsewhere.path().string() + "/missing/";
    ModuleName name(dir + "voltaris");
    testing::internal::CaptureStderr();
    EXPECT_EQ(corvane_anchor_to_exe_dir(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Launcher] Executable directory '" + dir +
                  "' is not writable; config and saves stay in the current directory.\n");
    EXPECT_EQ(fs::current_path(), elsewhere.path());

    // No directory at all: declined without a message.
    ModuleName bare("voltaris");
    testing::internal::CaptureStderr();
    EXPECT_EQ(corvane_anchor_to_exe_dir(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
