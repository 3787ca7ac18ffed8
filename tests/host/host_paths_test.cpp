// Host paths: basename and directory of the executable (with the platform's module-name seam standing in
// for odd names), absolute paths, anchoring the working directory beside the executable, and the choice of
// the folder for the program's files when that one cannot be written. A folder is made unwritable here by
// a read-only mount of it (permissions would not stop a test running as root); the runs of the real program under an unprivileged user, and of two copies on one folder, are in
// files_folder_test.cpp. The folder held by another copy is stood for by a lock this test takes itself.
#include "host/host_paths.h"

#include "platform/platform_files.h"
#include "platform/platform_paths.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_EQ(testsupport::file_names(exe_dir.path()), std::vector<std::string>{}) << "no probe is left";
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
        const char *folder;  // relative to the case's root ("": the root): where the working directory ends up
        bool parent_config = false;  // the root, above the current folder, holds a config.ini
    };
    const Case cases[] = {
        {"program folder", kNone, "abs", true, kHostFilesProgramFolder, "bin"},
        {"current folder", kBin, "abs", true, kHostFilesCurrentFolder, "work"},
        {"the parent with a config.ini", kBin, "abs", true, kHostFilesCurrentFolder, "", true},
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
        std::vector<std::unique_ptr<testsupport::ReadOnlyFolder>> blocks;
        auto block = [&](const fs::path &folder) {
            fs::create_directories(folder);
            blocks.push_back(std::make_unique<testsupport::ReadOnlyFolder>(folder));
            ASSERT_EQ(blocks.back()->skip_reason(), "");
        };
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
        if (c.parent_config)
            testsupport::write_text(root / "config.ini", "");
        ModuleName name((root / "bin/voltaris").string());
        fs::current_path(root / "work");
        const fs::path chosen = c.folder[0] ? root / c.folder : root;

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        HostFilesPlace place = corvane_choose_files_folder();
        testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        corvane_forget_files_folder();

        EXPECT_EQ(place, c.place);
        EXPECT_EQ(fs::current_path(), chosen);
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
            // A folder moved to is named: it is not the one the program was started in.
            EXPECT_EQ(err, "[Launcher] Executable directory '" + (root / "bin").string() + "/' is not writable; " +
                               (c.parent_config ? "config and saves go to '" + root.string() +
                                                      "', the nearest folder above the current one that holds a "
                                                      "config.ini.\n"
                                                : std::string("config and saves stay in the current directory.\n")));
            break;
        case kHostFilesDataFolder: {
            EXPECT_EQ(err, "[Launcher] Neither the program's folder nor the current folder '" + work +
                               "' can be written; config and saves go to '" + chosen.string() + "'.\n");
            // Created for the user alone, as the base directory rules ask.
            struct stat st;
            ASSERT_EQ(stat(chosen.c_str(), &st), 0);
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
        EXPECT_EQ(testsupport::file_names(root / "bin"), std::vector<std::string>{}) << "no probe is left";
        EXPECT_EQ(testsupport::file_names(root / "work"), std::vector<std::string>{}) << "no probe is left";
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
    for (const char *folder : {"bin", "work", "xdg/corvane"})
        fs::create_directories(root / folder);
    testsupport::ReadOnlyFolder bin(root / "bin"), work(root / "work");
    auto data = std::make_unique<testsupport::ReadOnlyFolder>(root / "xdg/corvane");
    ASSERT_EQ(bin.skip_reason() + work.skip_reason() + data->skip_reason(), "");
    env.set("XDG_DATA_HOME", (root / "xdg").c_str());
    ModuleName name((root / "bin/voltaris").string());
    char path[1024];

    ASSERT_EQ(corvane_files_place(), kHostFilesUnchosen);
    EXPECT_EQ(corvane_files_note(), nullptr);
    ASSERT_EQ(corvane_files_path("rom.cfg", path, sizeof path), 1);
    EXPECT_EQ(std::string(path), (root / "bin/rom.cfg").string()) << "no choice made: beside the program";

    fs::current_path(root / "work");
    testing::internal::CaptureStderr();
    ASSERT_EQ(corvane_choose_files_folder(), kHostFilesNowhere);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(corvane_files_note(), nullptr);
    EXPECT_EQ(std::string(corvane_files_note()),
              "None of these folders can be written: the program's folder " + (root / "bin").string() +
                  "/, the current folder " + (root / "work").string() + " and " + (root / "xdg/corvane").string() +
                  ". Make one of them writable, or start the program from a folder you can write to.");

    data.reset();
    testing::internal::CaptureStderr();
    ASSERT_EQ(corvane_choose_files_folder(), kHostFilesDataFolder);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(corvane_files_note(), nullptr);
    EXPECT_EQ(std::string(corvane_files_folder()), (root / "xdg/corvane").string() + "/");
    ASSERT_EQ(corvane_files_path("keybinds.ini", path, sizeof path), 1);
    EXPECT_EQ(std::string(path), (root / "xdg/corvane/keybinds.ini").string());
    EXPECT_EQ(corvane_files_path("keybinds.ini", path, 8), 0) << "a path that does not fit";
    corvane_forget_files_folder();
}

// The probe touches nothing in the folder: a link planted where a probe might go keeps its target's bytes,
// the link stays, and the folder still counts as one that takes files.
TEST(HostFilesFolder, ALinkWhereAProbeMightGoIsNeverFollowed)
{
    testsupport::TempDir root_dir;
    const fs::path root = fs::canonical(root_dir.path());
    CwdGuard guard;
    for (const char *sub : {"bin", "work"})
        fs::create_directories(root / sub);
    testsupport::write_text(root / "precious.txt", "the player's bytes\n");
    fs::create_symlink(root / "precious.txt", root / "bin/.corvane_write_probe");
    ModuleName name((root / "bin/voltaris").string());
    fs::current_path(root / "work");
    testing::internal::CaptureStderr();
    EXPECT_EQ(corvane_choose_files_folder(), kHostFilesProgramFolder);
    testing::internal::GetCapturedStderr();
    corvane_forget_files_folder();
    EXPECT_EQ(testsupport::read_text(root / "precious.txt"), "the player's bytes\n");
    EXPECT_TRUE(fs::is_symlink(root / "bin/.corvane_write_probe"));
    EXPECT_EQ(testsupport::file_names(root / "bin"), std::vector<std::string>{".corvane_write_probe"});
    EXPECT_EQ(testsupport::file_names(root / "work"), std::vector<std::string>{}) << "no probe is left";
}

// A fresh folder for a test of the files folder's lock: the working directory and the environment are put
// back afterwards, and no lock of an earlier program is handed to this one.
struct LockScene {
    testsupport::TempDir dir;
    fs::path root = fs::canonical(dir.path());
    CwdGuard guard;
    testsupport::ScopedEnv env;
    LockScene()
    {
        env.set("CORVANE_FILES_LOCK_FD", nullptr);
        env.set("CORVANE_CONFIG_LOCK_FD", nullptr);
        env.set("CORVANE_SAVES_LOCK_FD", nullptr);
    }
};

// Whether another process would find folder held: a fresh descriptor of it cannot take the lock.
bool another_process_finds_it_busy(const fs::path &folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool busy = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0)
        close(fd);
    return busy;
}

// One copy of the program at a time on a files folder. While another process holds the folder (a lock of
// its own on it, as another copy takes one), this copy keeps nothing there: each replacement of a file in it
// is refused and the file stays as it was; it says so in one line, and hands the player a headline and a
// sentence for the launcher. Letting go of the folder lifts all of it; a folder this process holds is
// busy for every other one, and is handed on to a restarted program through its environment.
TEST(HostFilesFolder, AFolderAnotherCopyHoldsKeepsItsFilesAsTheyAre)
{
    LockScene scene;
    const fs::path &root = scene.root;
    fs::create_directories(root / "bin");
    testsupport::ReadOnlyFolder bin(root / "bin");
    ASSERT_EQ(bin.skip_reason(), "");
    fs::create_directories(root / "work/saves");
    testsupport::write_text(root / "work/config.ini", "[Sound]\nVolume = 80\n");
    ModuleName name((root / "bin/voltaris").string());
    fs::current_path(root / "work");
    const std::string work = (root / "work").string();
    const int other = open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

    struct Start {
        const char *name;
        HostFilesPlace (*choose)();
    } starts[] = {{"plain start", corvane_choose_files_folder},
                  {"--config", [] { return corvane_stay_in_current_folder("config.ini"); }}};
    for (const Start &start : starts) {
        SCOPED_TRACE(start.name);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(start.choose(), kHostFilesCurrentFolder);
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[Launcher] Another copy of the program is using '" + work +
                           "' for its files; this copy keeps nothing there: settings and saves will not be kept.\n"),
                  std::string::npos)
            << err;
        EXPECT_TRUE(corvane_files_held_elsewhere());
        EXPECT_FALSE(corvane_files_kept());
        ASSERT_NE(corvane_files_headline(), nullptr);
        EXPECT_STREQ(corvane_files_headline(), "Nothing will be saved: another copy of the program is using this folder.");
        ASSERT_NE(corvane_files_note(), nullptr);
        EXPECT_EQ(std::string(corvane_files_note()),
                  "Another copy of the program is using the folder " + work +
                      " for its settings and saves. This copy leaves them to it and keeps nothing: close the other "
                      "copy and start this one again to keep your changes.");
        const std::string text = "[Sound]\nVolume = 5\n";
        errno = 0;
        EXPECT_FALSE(platform_replace_file("config.ini", text.data(), text.size()));
        EXPECT_EQ(errno, EBUSY);
        EXPECT_FALSE(platform_replace_file("saves/save0.sav", text.data(), text.size()));
        EXPECT_EQ(testsupport::read_text(root / "work/config.ini"), "[Sound]\nVolume = 80\n");
        EXPECT_EQ(testsupport::file_names(root / "work/saves"), std::vector<std::string>{});
        corvane_files_hand_on(true);
        EXPECT_EQ(std::getenv("CORVANE_FILES_LOCK_FD"), nullptr) << "a copy that holds nothing hands nothing on";
        corvane_forget_files_folder();
        EXPECT_TRUE(platform_replace_file((root / "work/keybinds.ini").c_str(), text.data(), text.size()));
        fs::remove(root / "work/keybinds.ini");
    }

    // Once the other copy is gone, the folder is this copy's, and no other process can take it.
    close(other);
    testing::internal::CaptureStderr();
    EXPECT_EQ(corvane_stay_in_current_folder("config.ini"), kHostFilesCurrentFolder);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a run with --config says nothing when all is well";
    EXPECT_FALSE(corvane_files_held_elsewhere());
    EXPECT_TRUE(corvane_files_kept());
    EXPECT_EQ(corvane_files_headline(), nullptr);
    EXPECT_EQ(corvane_files_note(), nullptr);
    EXPECT_TRUE(another_process_finds_it_busy(work));

    // Handed on to a restarted program: the descriptor survives its exec and is named in its environment.
    corvane_files_hand_on(true);
    EXPECT_EQ(std::getenv("CORVANE_CONFIG_LOCK_FD"), nullptr) << "the config file's folder is the files folder";
    const char *handed = std::getenv("CORVANE_FILES_LOCK_FD");
    ASSERT_NE(handed, nullptr);
    const int fd = std::atoi(handed);
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    corvane_files_hand_on(false);
    EXPECT_EQ(std::getenv("CORVANE_FILES_LOCK_FD"), nullptr);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

    corvane_forget_files_folder();
    EXPECT_FALSE(another_process_finds_it_busy(work));
}

// With --config the program stays in the current folder; when that cannot be written, nothing is kept and
// the sentence for the player says why.
TEST(HostFilesFolder, AConfigRunInAFolderThatCannotBeWrittenKeepsNothing)
{
    testsupport::TempDir root_dir;
    const fs::path root = fs::canonical(root_dir.path());
    CwdGuard guard;
    fs::create_directories(root / "work");
    testsupport::ReadOnlyFolder work_read_only(root / "work");
    ASSERT_EQ(work_read_only.skip_reason(), "");
    ModuleName name((root / "bin/voltaris").string());
    fs::current_path(root / "work");
    testing::internal::CaptureStderr();
    EXPECT_EQ(corvane_stay_in_current_folder("config.ini"), kHostFilesNowhere);
    const std::string work = (root / "work").string();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Launcher] The current folder '" + work + "' cannot be written: settings and saves will not be kept.\n");
    EXPECT_EQ(fs::current_path(), root / "work");
    EXPECT_STREQ(corvane_files_headline(), "Nothing will be saved: no folder can be written.");
    ASSERT_NE(corvane_files_note(), nullptr);
    EXPECT_EQ(std::string(corvane_files_note()),
              "The current folder " + work +
                  " cannot be written, and a run with --config keeps its files there. Start the program from a "
                  "folder you can write to.");
    corvane_forget_files_folder();
}

// With --config the folder where the config file's writes land is held too, so two copies on one config
// file meet wherever each was started: the file named in another folder, or through a link in the current
// folder to a file elsewhere. While another process holds that folder this copy keeps nothing and names the
// folder; once free, this copy holds both folders and hands both on to a restarted program.
TEST(HostFilesFolder, TwoCopiesOnOneConfigFileMeetWhereverTheyStarted)
{
    LockScene scene;
    const fs::path &root = scene.root;
    fs::create_directories(root / "work");
    fs::create_directories(root / "shared");
    testsupport::write_text(root / "shared/config.ini", "[Sound]\nVolume = 90\n");
    fs::create_symlink(root / "shared/config.ini", root / "work/linked.ini");
    ModuleName name((root / "bin/voltaris").string());
    fs::current_path(root / "work");
    const std::string shared = (root / "shared").string();
    const int other = open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    for (const std::string config : {shared + "/config.ini", std::string("linked.ini")}) {
        SCOPED_TRACE(config);
        testing::internal::CaptureStderr();
        EXPECT_EQ(corvane_stay_in_current_folder(config.c_str()), kHostFilesCurrentFolder);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "[Launcher] Another copy of the program is using '" + shared +
                           "' for its files; this copy keeps nothing there: settings and saves will not be kept.\n");
        EXPECT_TRUE(corvane_files_held_elsewhere());
        EXPECT_FALSE(corvane_files_kept());
        errno = 0;
        EXPECT_FALSE(platform_replace_file(config.c_str(), "x", 1));
        EXPECT_EQ(errno, EBUSY);
        EXPECT_FALSE(platform_replace_file("keybinds.ini", "x", 1)) << "nor anything else";
        corvane_forget_files_folder();
    }
    EXPECT_EQ(testsupport::read_text(root / "shared/config.ini"), "[Sound]\nVolume = 90\n");
    EXPECT_EQ(testsupport::file_names(root / "work"), std::vector<std::string>{"linked.ini"});

    close(other);
    testing::internal::CaptureStderr();
    EXPECT_EQ(corvane_stay_in_current_folder("linked.ini"), kHostFilesCurrentFolder);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(corvane_files_kept());
    for (const std::string folder : {shared, (root / "work").string()}) {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << folder << " is held by this copy";
        close(fd);
    }
    corvane_files_hand_on(true);
    ASSERT_NE(std::getenv("CORVANE_FILES_LOCK_FD"), nullptr);
    ASSERT_NE(std::getenv("CORVANE_CONFIG_LOCK_FD"), nullptr);
    const int handed = std::atoi(std::getenv("CORVANE_CONFIG_LOCK_FD"));
    EXPECT_EQ(fcntl(handed, F_GETFD) & FD_CLOEXEC, 0);
    struct stat handed_st, shared_st;
    ASSERT_EQ(fstat(handed, &handed_st), 0);
    ASSERT_EQ(stat(shared.c_str(), &shared_st), 0);
    EXPECT_EQ(handed_st.st_ino, shared_st.st_ino) << "the config file's folder is the one handed on";
    corvane_files_hand_on(false);
    EXPECT_EQ(std::getenv("CORVANE_CONFIG_LOCK_FD"), nullptr);
    corvane_forget_files_folder();
}

// Two installs whose saves or config.ini lead to one folder meet there: the folder that saves/ leads to (or
// the battery save's link), and the folder config.ini's link leads to, are held as the files folder is.
// While another process holds that folder this copy keeps nothing and names it; once it is free this copy
// holds it, and hands it on to a restarted program under the variable of its own slot.
TEST(HostFilesFolder, AFolderTheSavesOrTheConfigFileLeadToIsHeldAsTheFilesFolderIs)
{
    struct Case {
        const char *name;
        const char *link;    // the name in the install that leads into the shared folder
        const char *target;  // what it leads to, below the shared folder ("" for the folder itself)
        bool config_run;     // started with --config config.ini rather than plainly
        const char *handed;  // the variable that hands the shared folder on
    } cases[] = {
        {"saves/ a link, plain start", "saves", "", false, "CORVANE_SAVES_LOCK_FD"},
        {"saves/ a link, --config", "saves", "", true, "CORVANE_SAVES_LOCK_FD"},
        {"the battery save a link", "saves/save.srm", "save.srm", false, "CORVANE_SAVES_LOCK_FD"},
        {"config.ini a link, plain start", "config.ini", "config.ini", false, "CORVANE_CONFIG_LOCK_FD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LockScene scene;
        const fs::path &root = scene.root;
        const fs::path game = root / "game", shared = root / "shared";
        fs::create_directories(game / "saves");
        fs::create_directories(shared);
        testsupport::write_text(shared / "config.ini", "[Sound]\nVolume = 80\n");
        testsupport::write_text(shared / "save.srm", "the other install's progress");
        if (std::string(c.link) == "saves")
            fs::remove(game / "saves");
        fs::create_symlink(shared / c.target, game / c.link);
        ModuleName name((game / "voltaris").string());
        fs::current_path(game);
        auto start = [&] {
            return c.config_run ? corvane_stay_in_current_folder("config.ini") : corvane_choose_files_folder();
        };
        const int other = open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

        testing::internal::CaptureStderr();
        start();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[Launcher] Another copy of the program is using '" + shared.string() +
                           "' for its files; this copy keeps nothing there: settings and saves will not be kept.\n"),
                  std::string::npos)
            << err;
        EXPECT_TRUE(corvane_files_held_elsewhere());
        ASSERT_NE(corvane_files_note(), nullptr);
        EXPECT_NE(std::string(corvane_files_note()).find("using the folder " + shared.string() + " for"),
                  std::string::npos)
            << corvane_files_note();
        errno = 0;
        EXPECT_FALSE(platform_replace_file("saves/save.srm", "x", 1));
        EXPECT_EQ(errno, EBUSY);
        EXPECT_FALSE(platform_replace_file("config.ini", "x", 1));
        EXPECT_EQ(testsupport::read_text(shared / "save.srm"), "the other install's progress");
        EXPECT_EQ(testsupport::read_text(shared / "config.ini"), "[Sound]\nVolume = 80\n");
        corvane_forget_files_folder();

        close(other);
        testing::internal::CaptureStderr();
        start();
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("Another copy"), std::string::npos) << err;
        EXPECT_TRUE(corvane_files_kept());
        EXPECT_TRUE(another_process_finds_it_busy(shared)) << "this copy holds the shared folder";
        EXPECT_TRUE(another_process_finds_it_busy(game));
        corvane_files_hand_on(true);
        const char *handed = std::getenv(c.handed);
        ASSERT_NE(handed, nullptr);
        const int fd = std::atoi(handed);
        EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        struct stat handed_st, shared_st;
        ASSERT_EQ(fstat(fd, &handed_st), 0);
        ASSERT_EQ(stat(shared.c_str(), &shared_st), 0);
        EXPECT_EQ(handed_st.st_ino, shared_st.st_ino) << "the shared folder is the one handed on";
        corvane_files_hand_on(false);
        EXPECT_EQ(std::getenv(c.handed), nullptr);
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        corvane_forget_files_folder();
        EXPECT_FALSE(another_process_finds_it_busy(shared));
    }
}

}  // namespace
