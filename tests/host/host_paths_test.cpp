// Host paths: basename and directory of the executable (with the platform's module-name seam standing in
// for odd names), absolute paths, anchoring the working directory beside the executable, and the choice of
// the folder for the program's files when that one cannot be written. A folder is made unwritable here by
// a folder standing where the write probe goes (permissions would not stop a test running as root); the
// runs of the real program under an unprivileged user are in files_folder_test.cpp.
#include "host/host_paths.h"

#include "platform/platform_paths.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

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

// Where the files go, for each combination of folders that take a file or not, with the one line that
// says it. Each case lays out fresh folders: the program's ("bin"), the current one ("work"), and the two
// roots a data folder may hang from.
TEST(HostFilesFolder, TheFirstWritableOfProgramFolderCurrentFolderAndDataFolder)
{
    enum Blocked : unsigned { kNone = 0, kBin = 1, kWork = 2, kXdgData = 4, kHomeData = 8 };
    struct Case {
        const char *name;
        unsigned blocked;
        const char *xdg;   // "abs": an absolute folder of the case, "rel": a relative one, null: unset
        bool home;         // HOME is set to a folder of the case
        HostFilesPlace place;
        const char *folder;  // relative to the case's root: where the working directory ends up
    };
    const Case cases[] = {
        {"program folder", kNone, "abs", true, kHostFilesProgramFolder, "bin"},
        {"current folder", kBin, "abs", true, kHostFilesCurrentFolder, "work"},
        {"XDG data folder", kBin | kWork, "abs", true, kHostFilesDataFolder, "xdg/deep/corvane"},
        {"home data folder", kBin | kWork, nullptr, true, kHostFilesDataFolder, "home/.local/share/corvane"},
        {"relative XDG is ignored", kBin | kWork, "rel", true, kHostFilesDataFolder, "home/.local/share/corvane"},
        {"data folder blocked", kBin | kWork | kXdgData, "abs", true, kHostFilesNowhere, "work"},
        {"no data folder root", kBin | kWork, nullptr, false, kHostFilesNowhere, "work"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir root_dir;
        const fs::path root = fs::canonical(root_dir.path());
        CwdGuard guard;
        testsupport::ScopedEnv env;
        for (const char *sub : {"bin", "work", "home"})
            fs::create_directories(root / sub);
        auto block = [&](const fs::path &folder) { fs::create_directories(folder / ".corvane_write_probe"); };
        if (c.blocked & kBin)
            block(root / "bin");
        if (c.blocked & kWork)
            block(root / "work");
        if (c.blocked & kXdgData)
            block(root / "xdg/deep/corvane");
        if (c.blocked & kHomeData)
            block(root / "home/.local/share/corvane");
        std::string xdg = (root / "xdg/deep").string();
        env.set("XDG_DATA_HOME", !c.xdg ? nullptr : std::string(c.xdg) == "abs" ? xdg.c_str() : "xdg/deep");
        env.set("HOME", c.home ? (root / "home").c_str() : nullptr);
        ModuleName name((root / "bin/voltaris").string());
        fs::current_path(root / "work");

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        HostFilesPlace place = corvane_choose_files_folder();
        testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        corvane_forget_files_folder();

        EXPECT_EQ(place, c.place);
        EXPECT_EQ(fs::current_path(), root / c.folder);
        size_t lines = 0;
        for (size_t at = err.find("[Launcher] "); at != std::string::npos; at = err.find("[Launcher] ", at + 1))
            lines++;
        EXPECT_EQ(lines, 1u) << "one line says where the files go:\n" << err;
        const std::string work = (root / "work").string();
        switch (c.place) {
        case kHostFilesProgramFolder:
            EXPECT_EQ(err, "[Launcher] Config/saves anchored to '" + (root / "bin").string() + "/'.\n");
            break;
        case kHostFilesCurrentFolder:
            EXPECT_EQ(err, "[Launcher] Executable directory '" + (root / "bin").string() +
                               "/' is not writable; config and saves stay in the current directory.\n");
            break;
        case kHostFilesDataFolder: {
            EXPECT_EQ(err, "[Launcher] Neither the program's folder nor the current folder '" + work +
                               "' can be written; config and saves go to '" + (root / c.folder).string() + "'.\n");
            // Created for the user alone, as the base directory rules ask.
            struct stat st;
            ASSERT_EQ(stat((root / c.folder).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            break;
        }
        default:
            EXPECT_NE(err.find("[Launcher] No folder can be written (not the program's folder, not the current "
                               "folder '" + work + "', not "),
                      std::string::npos)
                << err;
            EXPECT_NE(err.find(c.home ? (root / "xdg/deep/corvane").string()
                                      : std::string("neither XDG_DATA_HOME nor HOME is set")),
                      std::string::npos)
                << err;
            break;
        }
        EXPECT_FALSE(fs::exists(root / "bin/.corvane_write_probe") && !(c.blocked & kBin)) << "no probe is left";
        EXPECT_FALSE(fs::exists(root / "work/.corvane_write_probe") && !(c.blocked & kWork)) << "no probe is left";
    }
}

// The files that the host finds by name (keybinds.ini, rom.cfg) follow the choice; the player hears of a
// folder-less run in a sentence that names every folder tried.
TEST(HostFilesFolder, FilesPathFollowsTheChoiceAndNowhereHasANote)
{
    testsupport::TempDir root_dir;
    const fs::path root = fs::canonical(root_dir.path());
    CwdGuard guard;
    testsupport::ScopedEnv env;
    fs::create_directories(root / "bin/.corvane_write_probe");
    fs::create_directories(root / "work/.corvane_write_probe");
    fs::create_directories(root / "xdg/corvane/.corvane_write_probe");
    env.set("XDG_DATA_HOME", (root / "xdg").c_str());
    ModuleName name((root / "bin/voltaris").string());
    char path[1024];

    ASSERT_EQ(corvane_files_place(), kHostFilesUnchosen);
    EXPECT_EQ(corvane_files_nowhere_note(), nullptr);
    ASSERT_EQ(corvane_files_path("rom.cfg", path, sizeof path), 1);
    EXPECT_EQ(std::string(path), (root / "bin/rom.cfg").string()) << "no choice made: beside the program";

    fs::current_path(root / "work");
    testing::internal::CaptureStderr();
    ASSERT_EQ(corvane_choose_files_folder(), kHostFilesNowhere);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(corvane_files_nowhere_note(), nullptr);
    EXPECT_EQ(std::string(corvane_files_nowhere_note()),
              "None of these folders can be written: the program's folder " + (root / "bin").string() +
                  "/, the current folder " + (root / "work").string() + " and " + (root / "xdg/corvane").string() +
                  ". Make one of them writable, or start the program from a folder you can write to.");

    fs::remove(root / "xdg/corvane/.corvane_write_probe");
    testing::internal::CaptureStderr();
    ASSERT_EQ(corvane_choose_files_folder(), kHostFilesDataFolder);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(corvane_files_nowhere_note(), nullptr);
    EXPECT_EQ(std::string(corvane_files_folder()), (root / "xdg/corvane").string() + "/");
    ASSERT_EQ(corvane_files_path("keybinds.ini", path, sizeof path), 1);
    EXPECT_EQ(std::string(path), (root / "xdg/corvane/keybinds.ini").string());
    EXPECT_EQ(corvane_files_path("keybinds.ini", path, 8), 0) << "a path that does not fit";
    corvane_forget_files_folder();
}

}  // namespace
