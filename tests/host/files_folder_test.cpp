// Where the program keeps its files, end to end.
//
// Folders that really refuse the writes: the game's executable and the demo cartridge lie in a folder owned
// by root (mode 0755), the program is started there as an unprivileged user (uid and gid 65534, through
// util-linux's setpriv), and XDG_DATA_HOME names a folder that user owns, or one it cannot write either. A
// run's battery save lands in the data folder and the next run reads it back; with no writable folder the
// game's on-screen display says so at start (read through the debug server), and so does the launcher's
// dashboard (drawn headlessly from the model the host builds, in a child of this test that dropped to the
// same user). A config.ini of root's with mode 000 in the data folder is kept byte for byte, and the game
// and the dashboard say that the run plays on the defaults. Root ignores file permissions, so only a test
// running as root can drop them: without root, or without setpriv, those tests are skipped with a message.
//
// One folder, two copies: two real processes of the game started on one files folder. The second keeps
// nothing there and says so (stderr, the game's display, the launcher's dashboard), the first ends as if
// alone; the second keeps nothing behind a linked saves folder either, two copies on one --config file
// meet wherever they were started, and two copies started at the same moment end on the one folder; two
// installs whose saves or config.ini lead to one synced folder meet there likewise; a copy the system ended
// leaves the folder free for the next; a restarted game takes every folder it holds over from the one that
// restarted it. The player's links (config.ini, config.local.ini, the battery save) stay links while
// the files they lead to take the changes, and hard-linked ones keep their other names.
#include <gtest/gtest.h>

#include "game/voltaris_main.h"
#include "host/descriptor.h"
#include "host/host_config_file.h"
#include "host/host_paths.h"
#include "host/launcher.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_settings.h"
#include "launcher_ui/ui_panels.h"
#include "platform/platform_files.h"
#include "platform/platform_paths.h"
#include "platform/platform_switches.h"
#include "support/debug_client.h"
#include "tests/launcher_ui/ui_pick_fixture.h"
#include "start_notices.h"
#include "unprivileged_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using startnotices::dashboard_texts;
using startnotices::toast_at_start;
using startnotices::toast_then_play;

const char *const kNothingKeptHeadline = "Nothing will be saved: no folder can be written.";

// The start-up counter the demo keeps in battery RAM (a word at offset 4); -1 for a file too short.
int starts_counted(const std::vector<uint8_t> &sram)
{
    return sram.size() < 6 ? -1 : sram[4] | sram[5] << 8;
}

class UnwritableFolders : public testing::Test {
protected:
    void SetUp() override
    {
        if (!folders_.skip_reason().empty())
            GTEST_SKIP() << folders_.skip_reason();
        program_ = folders_.program();
        data_ = folders_.data();
    }
#ifdef CORVANE_VOLTARIS_EXE
    hostchild::Running start(const std::vector<std::string> &args, const std::map<std::string, std::string> &env)
    {
        return folders_.start(CORVANE_VOLTARIS_EXE, args, env);
    }
#endif
    // Runs body in a child of this test that stands where the program starts (its folder, its environment,
    // its executable's name) and dropped to the unprivileged user; the child's report goes to report.
    void in_child_as_the_user(const fs::path &report, const std::function<bool(FILE *)> &body)
    {
        testsupport::in_child(report, [&](FILE *out) {
            if (chdir(program_.c_str()) != 0)
                return false;
            for (const auto &[name, value] : folders_.environment())
                setenv(name.c_str(), value.c_str(), 1);
            switches_reload();
            platform_paths_override_module_file_name((program_ / "voltaris").c_str());
            if (!hostchild::drop_privileges()) {
                std::fputs("could not drop privileges\n", out);
                return false;
            }
            return body(out);
        });
    }

    testsupport::TempDir dir_;
    hostchild::UnprivilegedFolders folders_{dir_.path()};
    fs::path program_, data_;
};

#ifdef CORVANE_VOLTARIS_EXE
TEST_F(UnwritableFolders, TheDataFolderKeepsTheFilesAndTheNextRunReadsItsBatterySaveBack)
{
    ASSERT_TRUE(folders_.let_user_write_data());
    const fs::path kept = data_ / "corvane";
    for (int run = 1; run <= 2; run++) {
        SCOPED_TRACE(run);
        hostchild::Running child = start({"demo.sfc"}, {{"CORVANE_RUN_FRAMES", "10"}});
        hostchild::Result r = hostchild::finish(child, 300);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(hostchild::contains(r.err, "[Launcher] Neither the program's folder nor the current folder '" +
                                                   program_.string() + "' can be written; config and saves go to '" +
                                                   kept.string() + "'.\n"))
            << r.err;
        EXPECT_FALSE(hostchild::contains(r.err, "stay in the current directory")) << "one line says where";
        // The demo counts its start-ups in battery RAM: the second run started from the first one's save.
        EXPECT_EQ(starts_counted(testsupport::read_file(kept / "saves/save.srm")), run) << r.err;
    }
    EXPECT_TRUE(fs::exists(kept / "config.ini"));
    EXPECT_TRUE(fs::exists(kept / "keybinds.ini")) << "the key bindings go where the launcher writes them too";
    EXPECT_EQ(testsupport::read_text(kept / "rom.cfg"), (program_ / "demo.sfc").string() + "\n");
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(testsupport::file_names(program_), (std::vector<std::string>{"demo.sfc", "voltaris"}));
}

TEST_F(UnwritableFolders, WithNoWritableFolderTheGameWindowSaysSoAtStart)
{
    uint16_t port = testsupport::free_loopback_port();
    ASSERT_NE(port, 0);
    hostchild::Running child =
        start({"--paused", "demo.sfc"}, {{"CORVANE_DEBUG_PORT", std::to_string(port)}, {"CORVANE_RUN_FRAMES", "100000"}});
    testsupport::DebugClient client;
    ASSERT_TRUE(client.connect_to(port, 60000)) << "the server never listened";
    // Held by --paused before its first frame: the display holds what the window shows as play begins.
    json osd;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    do {
        osd = client.request("osd", 30000);
    } while ((!osd.is_object() || osd.value("toast", "").empty()) && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(osd.value("toast", ""), "Saving off: no writable folder") << osd;
    EXPECT_EQ(client.request("frame", 30000).value("frame", -1), 0) << "nothing was played before it";
    kill(child.pid, SIGTERM);
    hostchild::Result r = hostchild::finish(child, 120);
    EXPECT_EQ(r.status, 1) << "the battery save could not be written\n" << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "[Launcher] No folder can be written (not the program's folder, not the "
                                           "current folder '" + program_.string() + "', not " +
                                               (data_ / "corvane").string() + "): settings and saves will not be kept.\n"))
        << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] files: no folder can be written; nothing will be saved\n")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] shutdown: writing the battery save FAILED\n")) << r.err;
    EXPECT_TRUE(fs::is_empty(data_));
    EXPECT_EQ(testsupport::file_names(program_), (std::vector<std::string>{"demo.sfc", "voltaris"}));
}

// config.ini of another user, mode 000, in the folder the run keeps its files in: the run cannot read it,
// leaves it byte for byte (no default text in its place at start, no changed volume written at the end),
// plays on the defaults and says why in the game window as it opens and on the launcher's dashboard.
TEST_F(UnwritableFolders, AConfigIniThatCannotBeReadIsKeptByteForByteAndTheRunSaysWhy)
{
    ASSERT_TRUE(folders_.let_user_write_data());
    const fs::path kept = data_ / "corvane";
    fs::create_directory(kept);
    ASSERT_EQ(chown(kept.c_str(), hostchild::kUnprivilegedUser, hostchild::kUnprivilegedUser), 0);
    fs::permissions(kept, fs::perms::owner_all);
    const fs::path config = kept / "config.ini";
    const std::string mine = "# mine\n[Sound]\nVolume = 40\n";
    testsupport::write_text(config, mine);
    fs::permissions(config, fs::perms::none);

    uint16_t port = testsupport::free_loopback_port();
    ASSERT_NE(port, 0);
    hostchild::Running child = start({"--paused", "demo.sfc"}, {{"CORVANE_DEBUG_PORT", std::to_string(port)},
                                                                {"CORVANE_RUN_FRAMES", "20"},
                                                                {"CORVANE_VOLUME_DEMO", "5"}});
    testsupport::DebugClient client;
    ASSERT_TRUE(client.connect_to(port, 60000)) << "the server never listened";
    EXPECT_EQ(toast_then_play(client), "Defaults: config.ini not read");
    hostchild::Result r = hostchild::finish(child, 300);
    EXPECT_EQ(r.status, 1) << "the changed volume could not be saved\n" << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "[config.ini] " + config.string() +
                                               " is there but cannot be read (Permission denied): the game plays on "
                                               "the default settings and leaves the file as it is.\n"))
        << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] shutdown: rewriting config.ini FAILED (Permission denied)\n")) << r.err;
    EXPECT_FALSE(hostchild::contains(r.out, "Generated")) << r.out;
    EXPECT_EQ(testsupport::read_text(config), mine);
    EXPECT_EQ(fs::status(config).permissions(), fs::perms::none);
    struct stat st{};
    ASSERT_EQ(stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "still root's file";

    fs::path report = folders_.root() / "dashboard.txt";
    in_child_as_the_user(report, [&](FILE *out) {
        corvane_choose_files_folder();
        corvane_check_config_file(nullptr, "[General]\n");
        std::fputs(dashboard_texts().c_str(), out);
        return true;
    });
    const std::string drawn = testsupport::read_text(report);
    EXPECT_TRUE(hostchild::contains(drawn, "Default settings: config.ini cannot be read.")) << drawn;
    EXPECT_TRUE(hostchild::contains(drawn, "The file " + config.string() +
                                               " is there but cannot be read (Permission denied)."))
        << drawn;
    EXPECT_FALSE(hostchild::contains(drawn, kNothingKeptHeadline)) << drawn;
    EXPECT_EQ(testsupport::read_text(config), mine);
}
#endif

// The launcher's dashboard of a run whose folders refuse every write, and of one whose data folder takes
// them: the host's choice made under the unprivileged user, the launcher model built from the descriptor the
// host fills, the dashboard drawn in a headless frame and its texts read back.
TEST_F(UnwritableFolders, TheLaunchersDashboardSaysSoWhenNoFolderCanBeWritten)
{
    struct Case {
        bool data_writable;
        HostFilesPlace place;
        bool warned;
    } cases[] = {{false, kHostFilesNowhere, true}, {true, kHostFilesDataFolder, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data_writable);
        if (c.data_writable) {
            ASSERT_TRUE(folders_.let_user_write_data());
        }
        fs::path report = folders_.root() / "dashboard.txt";
        in_child_as_the_user(report, [&](FILE *out) {
            HostFilesPlace place = corvane_choose_files_folder();
            std::fprintf(out, "place=%d\n%s", (int)place, dashboard_texts().c_str());
            return true;
        });
        std::string drawn = testsupport::read_text(report);
        EXPECT_TRUE(hostchild::contains(drawn, "place=" + std::to_string((int)c.place) + "\n")) << drawn;
        EXPECT_EQ(hostchild::contains(drawn, kNothingKeptHeadline), c.warned) << drawn;
        EXPECT_EQ(hostchild::contains(drawn, "None of these folders can be written: the program's folder " +
                                                 program_.string() + "/, the current folder " + program_.string() +
                                                 " and " + (data_ / "corvane").string() + "."),
                  c.warned)
            << drawn;
        EXPECT_TRUE(hostchild::contains(drawn, "No ROM loaded")) << "the dashboard's cards are drawn below it\n"
                                                                   << drawn;
    }
}


// ---- one folder, two copies -----------------------------------------------------------------------------

const char *const kHeldElsewhereHeadline = "Nothing will be saved: another copy of the program is using this folder.";

// The game and the demo cartridge in a folder of their own, which becomes the files folder of every copy
// started from it; each copy's terminal output goes to a folder outside it.
class SharedFolder : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::canonical(dir_.path()) / "game";
        fs::create_directory(folder_);
        fs::copy_file(testsupport::cartridge_dir() / "demo.sfc", folder_ / "demo.sfc");
    }
#ifdef CORVANE_VOLTARIS_EXE
    // A copy held by --paused before its first frame, its debug server listening on *port.
    hostchild::Running start_held(const std::string &name, uint16_t *port, std::map<std::string, std::string> env = {})
    {
        return start_copy(name, port, {"demo.sfc"}, folder_, std::move(env));
    }
    // The same with more arguments before the cartridge's, started in cwd.
    // taken: a port another copy was just given, which is not listening yet.
    hostchild::Running start_copy(const std::string &name, uint16_t *port, const std::vector<std::string> &args,
                                  const fs::path &cwd, std::map<std::string, std::string> env = {}, uint16_t taken = 0,
                                  const std::function<void()> &before_exec = {})
    {
        if (!fs::exists(folder_ / "voltaris"))
            hostchild::install(CORVANE_VOLTARIS_EXE, folder_, "voltaris");
        fs::create_directory(dir_ / name);
        do
            *port = testsupport::free_loopback_port();
        while (*port == taken && taken != 0);
        env["CORVANE_DEBUG_PORT"] = std::to_string(*port);
        if (!env.count("CORVANE_RUN_FRAMES"))
            env["CORVANE_RUN_FRAMES"] = "100000";
        std::vector<std::string> all = {"--paused"};
        all.insert(all.end(), args.begin(), args.end());
        return hostchild::start(folder_ / "voltaris", all, cwd, env, dir_ / name, before_exec);
    }
#endif
#ifdef CORVANE_VOLTARIS_EXE
    // One short run of the installed game in the folder: ten frames, the volume turned down by 5 once, and
    // its battery save at the end. Its output goes to a folder of its own, named name.
    void play(const std::string &name)
    {
        fs::create_directories(dir_ / name);
        hostchild::Running run =
            hostchild::start(folder_ / "voltaris", {"demo.sfc"}, folder_,
                             {{"CORVANE_RUN_FRAMES", "10"}, {"CORVANE_VOLUME_DEMO", "1"}}, dir_ / name);
        hostchild::Result r = hostchild::finish(run, 300);
        EXPECT_EQ(r.status, 0) << r.err;
    }
#endif
    // Connects client to a copy started held and waits until it answers before its first frame: its start-up,
    // files included, is done.
    static bool held_before_first_frame(testsupport::DebugClient &client, uint16_t port)
    {
        return client.connect_to(port, 60000) && client.request("frame", 60000).value("frame", -1) == 0;
    }
#ifdef CORVANE_VOLTARIS_EXE
    // The second copy b, started held on port, while the first holds a folder of its files: b says at start
    // that it keeps nothing, its save to slot 1 is refused (said on its output), and it ends normally, saying
    // on stderr which folder another copy is using (line).
    static void second_copy_keeps_no_slot(hostchild::Running &b, uint16_t port, const std::string &line)
    {
        testsupport::DebugClient client_b;
        const bool listened = client_b.connect_to(port, 60000);
        if (!listened)
            kill(b.pid, SIGKILL);
        ASSERT_TRUE(listened) << "the second copy never listened\n" << hostchild::finish(b, 120).err;
        EXPECT_EQ(toast_at_start(client_b), "Saving off: folder in use");
        EXPECT_EQ(client_b.request("savestate 1", 30000).value("ok", false), true);
        client_b.request("continue", 30000);
        hostchild::Result rb = hostchild::finish(b, 300);
        EXPECT_EQ(rb.status, 0) << rb.err;
        EXPECT_TRUE(hostchild::contains(rb.err, line)) << rb.err;
        EXPECT_TRUE(hostchild::contains(rb.out, "Save write error: saves/save1.sav\n")) << rb.out;
    }
#endif
    std::string line_of_the_second_copy() const { return line_of_a_copy_on(folder_); }
    static std::string line_of_a_copy_on(const fs::path &folder)
    {
        return "[Launcher] Another copy of the program is using '" + folder.string() +
               "' for its files; this copy keeps nothing there: settings and saves will not be kept.\n";
    }

    testsupport::TempDir dir_;
    fs::path folder_;
};

#ifdef CORVANE_VOLTARIS_EXE
// A plays on; B is started on the same folder, says at start that it keeps nothing there, plays with a
// volume change (which a copy of its own would write into config.ini at its end) and ends first. Nothing of
// A's folder changed; A then ends and writes its files as if B had never run: its battery save has no
// backup, because no other copy wrote one before it.
TEST_F(SharedFolder, TheSecondCopyKeepsNothingThereSaysSoAndTheFirstEndsAsIfAlone)
{
    uint16_t port_a = 0, port_b = 0;
    hostchild::Running a = start_held("a", &port_a);
    testsupport::DebugClient client_a;
    ASSERT_TRUE(held_before_first_frame(client_a, port_a)) << "the first copy never got there";
    const std::string config = testsupport::read_text(folder_ / "config.ini");
    const std::string keybinds = testsupport::read_text(folder_ / "keybinds.ini");
    ASSERT_FALSE(config.empty());
    ASSERT_FALSE(keybinds.empty());
    const std::vector<std::string> files = testsupport::file_names(folder_);

    hostchild::Running b = start_held("b", &port_b, {{"CORVANE_RUN_FRAMES", "30"}, {"CORVANE_VOLUME_DEMO", "5"}});
    testsupport::DebugClient client_b;
    ASSERT_TRUE(client_b.connect_to(port_b, 60000)) << "the second copy never listened";
    EXPECT_EQ(toast_then_play(client_b), "Saving off: folder in use");
    hostchild::Result rb = hostchild::finish(b, 300);
    EXPECT_EQ(rb.status, 0) << rb.err;
    EXPECT_TRUE(hostchild::contains(rb.err, line_of_the_second_copy())) << rb.err;
    EXPECT_TRUE(hostchild::contains(rb.err, "] shutdown: another copy of the program is using the folder; nothing saved\n"))
        << rb.err;
    EXPECT_EQ(testsupport::read_text(folder_ / "config.ini"), config);
    EXPECT_EQ(testsupport::read_text(folder_ / "keybinds.ini"), keybinds);
    EXPECT_EQ(testsupport::file_names(folder_), files) << "no battery save, report or other file of the second copy";
    EXPECT_TRUE(fs::is_empty(folder_ / "saves"));

    kill(a.pid, SIGTERM);
    hostchild::Result ra = hostchild::finish(a, 120);
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_FALSE(hostchild::contains(ra.err, "Another copy")) << ra.err;
    EXPECT_TRUE(fs::exists(folder_ / "saves/save.srm"));
    EXPECT_FALSE(fs::exists(folder_ / "saves/save.srm.bak")) << "only the first copy wrote a battery save";
    EXPECT_TRUE(fs::exists(folder_ / "last_run_report.json"));
    EXPECT_EQ(testsupport::read_text(folder_ / "config.ini"), config);
}

// Where the first copy's saves lie behind a link (saves/ leads to a synced folder), a second copy still
// keeps nothing: its save to a slot is refused (it says so on its output, and no slot file or thumbnail
// appears), and neither its battery save nor its volume change reaches any file, wherever it lies.
TEST_F(SharedFolder, ASecondCopyKeepsNothingBehindALinkedSavesFolder)
{
    const fs::path synced = dir_ / "synced";
    fs::create_directories(synced);
    testsupport::write_text(synced / "save1.sav", "the first copy's slot");
    fs::create_symlink(synced, folder_ / "saves");
    uint16_t port_a = 0, port_b = 0;
    hostchild::Running a = start_held("a", &port_a);
    testsupport::DebugClient client_a;
    ASSERT_TRUE(held_before_first_frame(client_a, port_a)) << "the first copy never got there";
    const std::string config = testsupport::read_text(folder_ / "config.ini");
    const std::vector<std::string> files = testsupport::file_names(folder_), saves = testsupport::file_names(synced);

    hostchild::Running b = start_held("b", &port_b, {{"CORVANE_RUN_FRAMES", "30"}, {"CORVANE_VOLUME_DEMO", "5"}});
    ASSERT_NO_FATAL_FAILURE(second_copy_keeps_no_slot(b, port_b, line_of_the_second_copy()));
    EXPECT_EQ(testsupport::file_names(synced), saves) << "no slot, thumbnail or battery save of the second copy";
    EXPECT_EQ(testsupport::read_text(synced / "save1.sav"), "the first copy's slot");
    EXPECT_EQ(testsupport::file_names(folder_), files);
    EXPECT_EQ(testsupport::read_text(folder_ / "config.ini"), config);
    EXPECT_TRUE(fs::is_symlink(folder_ / "saves"));

    kill(a.pid, SIGTERM);
    hostchild::Result ra = hostchild::finish(a, 120);
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_TRUE(fs::exists(synced / "save.srm")) << "the first copy keeps its battery save behind the link";
}

// Two copies on one --config file, each started in a folder of its own: the second finds the config
// file's folder held, keeps nothing and says so, and the file holds only the first copy's change.
TEST_F(SharedFolder, TwoCopiesOnOneConfigFileKeepOnlyTheFirstCopysChanges)
{
    const fs::path shared = dir_ / "shared", config = shared / "config.ini";
    for (const char *name : {"shared", "run_a", "run_b"})
        fs::create_directories(dir_ / name);
    testsupport::write_text(config, "[Sound]\nVolume = 80\n");
    const std::vector<std::string> args = {"--config", config.string(), (folder_ / "demo.sfc").string()};
    uint16_t port_a = 0, port_b = 0;
    hostchild::Running a = start_copy("a", &port_a, args, dir_ / "run_a", {{"CORVANE_VOLUME_DEMO", "1"}});
    testsupport::DebugClient client_a;
    ASSERT_TRUE(held_before_first_frame(client_a, port_a)) << "the first copy never got there";

    hostchild::Running b = start_copy("b", &port_b, args, dir_ / "run_b",
                                      {{"CORVANE_RUN_FRAMES", "30"}, {"CORVANE_VOLUME_DEMO", "5"}});
    testsupport::DebugClient client_b;
    ASSERT_TRUE(client_b.connect_to(port_b, 60000)) << "the second copy never listened";
    EXPECT_EQ(toast_at_start(client_b), "Saving off: folder in use");
    client_b.request("continue", 30000);
    hostchild::Result rb = hostchild::finish(b, 300);
    EXPECT_EQ(rb.status, 0) << rb.err;
    EXPECT_TRUE(hostchild::contains(rb.err, line_of_a_copy_on(shared))) << rb.err;
    EXPECT_EQ(testsupport::read_text(config), "[Sound]\nVolume = 80\n") << "the second copy's volume is not kept";
    EXPECT_EQ(testsupport::file_names(shared), std::vector<std::string>{"config.ini"});
    EXPECT_EQ(testsupport::file_names(dir_ / "run_b"), std::vector<std::string>{}) << "nothing where it started";

    // The first copy turns its volume down at its first frame and writes it as it ends.
    client_a.request("continue", 30000);
    ASSERT_TRUE(testsupport::wait_until([&] { return client_a.request("frame", 30000).value("frame", -1) > 1; }, 120.0,
                                        std::chrono::milliseconds(20)));
    kill(a.pid, SIGTERM);
    hostchild::Result ra = hostchild::finish(a, 120);
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_FALSE(hostchild::contains(ra.err, "Another copy")) << ra.err;
    EXPECT_EQ(testsupport::read_text(config), "[Sound]\nVolume = 75\n");
}

// Holds the processes started behind it until release(): each waits in wait() for the end of a pipe whose
// writing end only the test keeps open, so all of them go at one moment.
class StartBarrier {
  public:
    StartBarrier()
    {
        if (pipe2(fds_, O_CLOEXEC) != 0)
            fds_[0] = fds_[1] = -1;
    }
    ~StartBarrier()
    {
        for (int fd : fds_)
            if (fd >= 0)
                close(fd);
    }
    StartBarrier(const StartBarrier &) = delete;
    StartBarrier &operator=(const StartBarrier &) = delete;
    bool ok() const { return fds_[0] >= 0; }
    // In a child: lets go of its own writing end and waits until the test lets go of its own.
    void wait() const
    {
        close(fds_[1]);
        char byte;
        while (read(fds_[0], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    void release()
    {
        close(fds_[1]);
        fds_[1] = -1;
    }

  private:
    int fds_[2] = {-1, -1};
};

// Two copies started at the same moment on one folder, while other processes probe that folder as
// starting copies do, all let go together: both take the program's folder (one holds it, the other keeps
// nothing), and neither ever takes it for unwritable and goes to the folder it was started in. A probe
// that two processes could meet in (a file of one fixed name) is met here.
TEST_F(SharedFolder, TwoCopiesStartedTogetherEndOnOneFolder)
{
    hostchild::install(CORVANE_VOLTARIS_EXE, folder_, "voltaris");
    // Processes that run until they are ended (whatever the test finds).
    struct Children {
        std::vector<pid_t> pids;
        ~Children()
        {
            for (pid_t pid : pids) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    };
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        fs::remove(folder_ / "config.ini");
        for (const char *name : {"run_a", "run_b"})
            fs::create_directories(dir_ / name);
        StartBarrier barrier;
        ASSERT_TRUE(barrier.ok()) << std::strerror(errno);
        Children probers;
        std::fflush(nullptr);
        for (int k = 0; k < 3; k++) {
            pid_t pid = fork();
            if (pid == 0) {
                barrier.wait();
                for (;;)
                    platform_folder_writable(folder_.c_str());
            }
            probers.pids.push_back(pid);
        }
        uint16_t ports[2] = {};
        const std::vector<std::string> rom = {(folder_ / "demo.sfc").string()};
        const std::function<void()> wait = [&barrier] { barrier.wait(); };
        hostchild::Running copies[2] = {start_copy("a", &ports[0], rom, dir_ / "run_a", {}, 0, wait),
                                        start_copy("b", &ports[1], rom, dir_ / "run_b", {}, ports[0], wait)};
        barrier.release();
        // Both are held before their first frame once their debug servers answer: their choice is made.
        for (int k = 0; k < 2; k++) {
            testsupport::DebugClient client;
            ASSERT_TRUE(held_before_first_frame(client, ports[k]))
                << "a copy never got there: " << testsupport::read_text(copies[k].err_path);
        }
        int second_copies = 0;
        for (hostchild::Running &copy : copies) {
            kill(copy.pid, SIGTERM);
            hostchild::Result r = hostchild::finish(copy, 120);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_FALSE(hostchild::contains(r.err, "is not writable")) << r.err;
            second_copies += hostchild::contains(r.err, line_of_the_second_copy());
        }
        EXPECT_EQ(second_copies, 1) << "one holds the folder, the other keeps nothing there";
        EXPECT_EQ(testsupport::file_names(dir_ / "run_a"), std::vector<std::string>{});
        EXPECT_EQ(testsupport::file_names(dir_ / "run_b"), std::vector<std::string>{});
    }
}

// The links the player made stay links while the files they lead to take the changes: config.ini and
// config.local.ini leading into a synced folder, and the battery save leading there too, whose backup is
// made beside the file it leads to.
TEST_F(SharedFolder, TheLinksThePlayerMadeStayLinks)
{
    hostchild::install(CORVANE_VOLTARIS_EXE, folder_, "voltaris");
    const fs::path synced = dir_ / "synced";
    fs::create_directories(synced);
    play("first");  // config.ini and the battery save, made in the folder
    ASSERT_EQ(starts_counted(testsupport::read_file(folder_ / "saves/save.srm")), 1);
    ASSERT_NE(testsupport::read_text(folder_ / "config.ini").find("\nVolume = 95\n"), std::string::npos);
    fs::rename(folder_ / "config.ini", synced / "config.ini");
    fs::rename(folder_ / "saves/save.srm", synced / "save.srm");
    testsupport::write_text(synced / "local.ini", "[Sound]\nVolume = 30\n");
    fs::create_symlink(synced / "config.ini", folder_ / "config.ini");
    fs::create_symlink("../../synced/save.srm", folder_ / "saves/save.srm");
    fs::create_symlink(synced / "local.ini", folder_ / "config.local.ini");
    const std::string config = testsupport::read_text(synced / "config.ini");

    play("second");  // the volume read from config.local.ini goes back there
    EXPECT_EQ(testsupport::read_text(synced / "local.ini"), "[Sound]\nVolume = 25\n");
    EXPECT_EQ(testsupport::read_text(synced / "config.ini"), config);
    EXPECT_EQ(starts_counted(testsupport::read_file(synced / "save.srm")), 2);
    EXPECT_EQ(starts_counted(testsupport::read_file(synced / "save.srm.bak")), 1) << "the backup beside the file";
    EXPECT_EQ(testsupport::file_names(folder_ / "saves"), std::vector<std::string>{"save.srm"});

    fs::remove(folder_ / "config.local.ini");
    play("third");  // now the volume is config.ini's
    EXPECT_NE(testsupport::read_text(synced / "config.ini").find("\nVolume = 90\n"), std::string::npos)
        << testsupport::read_text(synced / "config.ini");
    for (const char *name : {"config.ini", "saves/save.srm"})
        EXPECT_TRUE(fs::is_symlink(folder_ / name)) << name;
    EXPECT_EQ(testsupport::file_names(synced), (std::vector<std::string>{"config.ini", "local.ini", "save.srm",
                                                                         "save.srm.bak"}));
}

// config.ini and the battery save hard-linked to copies in a synced folder (`ln` without -s): a run's volume
// change and its battery save at the end reach the other names too (still one file each, with the new
// bytes), and save.srm.bak, a file of its own, holds the progress from before the run.
TEST_F(SharedFolder, HardLinkedFilesKeepTheirOtherNames)
{
    hostchild::install(CORVANE_VOLTARIS_EXE, folder_, "voltaris");
    const fs::path synced = dir_ / "synced";
    fs::create_directories(synced);
    auto inode = [](const fs::path &path) {
        struct stat st{};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st.st_ino;
    };
    play("first");
    ASSERT_EQ(starts_counted(testsupport::read_file(folder_ / "saves/save.srm")), 1);
    ASSERT_NE(testsupport::read_text(folder_ / "config.ini").find("\nVolume = 95\n"), std::string::npos);
    fs::create_hard_link(folder_ / "config.ini", synced / "config.ini");
    fs::create_hard_link(folder_ / "saves/save.srm", synced / "save.srm");
    const ino_t config = inode(synced / "config.ini"), save = inode(synced / "save.srm");

    play("second");
    for (const char *name : {"config.ini", "save.srm"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(inode(synced / name), std::string(name) == "config.ini" ? config : save) << "the same file";
        EXPECT_EQ(fs::hard_link_count(synced / name), 2u);
    }
    EXPECT_TRUE(fs::equivalent(folder_ / "config.ini", synced / "config.ini"));
    EXPECT_TRUE(fs::equivalent(folder_ / "saves/save.srm", synced / "save.srm"));
    EXPECT_NE(testsupport::read_text(synced / "config.ini").find("\nVolume = 90\n"), std::string::npos)
        << testsupport::read_text(synced / "config.ini");
    EXPECT_EQ(starts_counted(testsupport::read_file(synced / "save.srm")), 2);
    EXPECT_EQ(starts_counted(testsupport::read_file(folder_ / "saves/save.srm.bak")), 1) << "the old progress";
    EXPECT_EQ(fs::hard_link_count(folder_ / "saves/save.srm.bak"), 1u) << "a file of its own";
    EXPECT_EQ(testsupport::file_names(synced), (std::vector<std::string>{"config.ini", "save.srm"}));
    EXPECT_EQ(testsupport::file_names(folder_ / "saves"), (std::vector<std::string>{"save.srm", "save.srm.bak"}));
}

// A valid battery save of the demo (magic, counters, check words) that counts `starts`, every byte after
// its header set to fill: what a save of another run would hold.
std::vector<uint8_t> demo_save_counting(std::vector<uint8_t> save, uint16_t starts, uint8_t fill)
{
    if (save.size() < 12)
        return save;
    save[4] = (uint8_t)starts;
    save[5] = (uint8_t)(starts >> 8);
    uint16_t sum = 0;
    for (size_t at = 0; at < 8; at += 2)
        sum = (uint16_t)(sum + (save[at] | save[at + 1] << 8));
    save[8] = (uint8_t)sum;
    save[9] = (uint8_t)(sum >> 8);
    save[10] = (uint8_t)~sum;
    save[11] = (uint8_t)(~sum >> 8);
    std::fill(save.begin() + 12, save.end(), fill);
    return save;
}

// config.ini and the battery save hard-linked into a synced folder, and a write of each killed at every step
// of its rewrite where it stands (the fault seam ends the writing process there): the next start of the
// game reads each whole, the one from before the killed write (never a torn mix: the demo counts its start
// on the save it read, and the volume it turns down is the one it read), both names still one file, and
// nothing of the killed rewrite is left.
TEST_F(SharedFolder, AHardLinkedFileWhoseRewriteWasKilledIsWholeAtTheNextStart)
{
    hostchild::install(CORVANE_VOLTARIS_EXE, folder_, "voltaris");
    const fs::path synced = dir_ / "synced", save = folder_ / "saves/save.srm", config = folder_ / "config.ini";
    fs::create_directories(synced);
    auto volume = [](const std::string &text) {
        const size_t at = text.find("\nVolume = ");
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 10);
    };
    auto killed_while_writing = [&](const std::function<void()> &write, int step) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(folder_.c_str()) != 0)
                _exit(2);
            PlatformFileFaults faults;
            faults.kill_at_rewrite_step = step;
            platform_files_set_faults(&faults);
            write();
            _exit(0);
        }
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    };
    play("first");
    fs::create_hard_link(config, synced / "config.ini");
    fs::create_hard_link(save, synced / "save.srm");
    for (int step = 0; step < kRewriteStepCount; step++) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        const std::vector<uint8_t> old_save = testsupport::read_file(save);
        const std::string old_config = testsupport::read_text(config);
        const int starts = starts_counted(old_save), old_volume = volume(old_config);
        ASSERT_GT(old_volume, 5);
        const std::string volume_line = "\nVolume = " + std::to_string(old_volume);
        std::string new_config = old_config;
        new_config.replace(new_config.find(volume_line), volume_line.size(), "\nVolume = 10");
        const std::vector<uint8_t> new_save = demo_save_counting(old_save, 77, 0xA5);
        EXPECT_TRUE(killed_while_writing(
            [&] { platform_replace_file("config.ini", new_config.data(), new_config.size()); }, step));
        EXPECT_TRUE(killed_while_writing(
            [&] {
                platform_replace_file_keeping_backup("saves/save.srm", "saves/save.srm.bak", new_save.data(),
                                                     new_save.size());
            },
            step));

        play("next" + std::to_string(step));
        const std::vector<uint8_t> read = testsupport::read_file(save);
        const bool old_whole =
            starts_counted(read) == starts + 1 && read == demo_save_counting(old_save, starts + 1, 0);
        const bool new_whole = starts_counted(read) == 78 && read == demo_save_counting(old_save, 78, 0xA5);
        EXPECT_TRUE(old_whole || new_whole) << "the save the run counted on, whole: " << starts_counted(read);
        const int now = volume(testsupport::read_text(config));
        EXPECT_TRUE(now == old_volume - 5 || now == 5) << "the volume the run read, whole: " << now;
        EXPECT_TRUE(fs::equivalent(config, synced / "config.ini"));
        EXPECT_TRUE(fs::equivalent(save, synced / "save.srm"));
        EXPECT_EQ(testsupport::file_names(synced), (std::vector<std::string>{"config.ini", "save.srm"}));
        EXPECT_EQ(testsupport::file_names(folder_ / "saves"), (std::vector<std::string>{"save.srm", "save.srm.bak"}));
        for (const std::string &name : testsupport::file_names(folder_))
            EXPECT_EQ(name.find(".before-rewrite"), std::string::npos) << name;
    }
}

// A system-wide install started from "/" in a sandbox that maps only the player (a user namespace, as
// container runtimes that games run in make it): the player's home folder lies behind a link root made,
// which shows there as another user's. The link lies in a folder only its owner may change, so the game
// follows it, keeps config.ini and the battery save in the player's data folder, and the next run reads
// them back.
TEST(SandboxedRun, AnInstallInAUserNamespaceKeepsItsFilesBehindRootsLink)
{
    const char *setpriv = "/usr/bin/setpriv", *unshare = "/usr/bin/unshare";
    if (geteuid() != 0 || access(setpriv, X_OK) != 0 || access(unshare, X_OK) != 0)
        GTEST_SKIP() << "needs root, setpriv and unshare (util-linux) to start the game as a sandboxed player";
    const uid_t player = 4242;
    testsupport::TempDir temp;
    const fs::path root = fs::canonical(temp.path());
    fs::permissions(root, fs::perms(0755));
    const fs::path program = root / "program", home = root / "disk/home/player";
    fs::create_directories(program);
    fs::create_directories(home);
    ASSERT_EQ(chown(home.c_str(), player, player), 0);
    hostchild::install(CORVANE_VOLTARIS_EXE, program, "voltaris");
    fs::copy_file(testsupport::cartridge_dir() / "demo.sfc", program / "demo.sfc");
    fs::permissions(program / "demo.sfc", fs::perms(0644));
    fs::create_symlink("disk/home", root / "home");  // root's link, in root's folder
    const fs::path kept = home / ".local/share/corvane";
    for (int run = 1; run <= 2; run++) {
        SCOPED_TRACE(run);
        const fs::path out = root / ("out" + std::to_string(run));
        fs::create_directories(out);
        hostchild::Running r = hostchild::start(
            setpriv,
            {"--reuid=" + std::to_string(player), "--regid=" + std::to_string(player), "--clear-groups", unshare,
             "--user", "--map-current-user", (program / "voltaris").string(), (program / "demo.sfc").string()},
            "/",
            {{"HOME", (root / "home/player").string()}, {"XDG_DATA_HOME", ""}, {"CORVANE_RUN_FRAMES", "10"},
             {"CORVANE_VOLUME_DEMO", "1"}},
            out);
        hostchild::Result result = hostchild::finish(r, 300);
        if (run == 1 && hostchild::contains(result.err, "unshare: "))
            GTEST_SKIP() << "no user namespace here: " << result.err;
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_FALSE(hostchild::contains(result.err, "No folder can be written")) << result.err;
        EXPECT_EQ(starts_counted(testsupport::read_file(kept / "saves/save.srm")), run) << result.err;
        EXPECT_NE(testsupport::read_text(kept / "config.ini").find(run == 1 ? "\nVolume = 95\n" : "\nVolume = 90\n"),
                  std::string::npos)
            << testsupport::read_text(kept / "config.ini");
    }
}

// The system drops the lock with the process: a copy killed outright leaves no trace that keeps the next
// copy from the folder.
TEST_F(SharedFolder, ACopyTheSystemEndedLeavesTheFolderFree)
{
    uint16_t port = 0;
    hostchild::Running a = start_held("a", &port);
    testsupport::DebugClient client;
    ASSERT_TRUE(client.connect_to(port, 60000)) << "the first copy never listened";
    kill(a.pid, SIGKILL);
    EXPECT_EQ(hostchild::finish(a, 120).status, 128 + SIGKILL);

    fs::create_directory(dir_ / "next");
    hostchild::Running b =
        hostchild::start(folder_ / "voltaris", {"demo.sfc"}, folder_, {{"CORVANE_RUN_FRAMES", "5"}}, dir_ / "next");
    hostchild::Result next = hostchild::finish(b, 300);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_FALSE(hostchild::contains(next.err, "Another copy")) << next.err;
    EXPECT_TRUE(fs::exists(folder_ / "saves/save.srm")) << next.err;
}

// Every file below folder (links followed) with its bytes, by its path below folder: the player's files,
// the program and the cartridge left out.
std::map<std::string, std::vector<uint8_t>> files_below(const fs::path &folder)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const fs::directory_entry &entry :
         fs::recursive_directory_iterator(folder, fs::directory_options::follow_directory_symlink)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_regular_file() && name != "voltaris" && name != "demo.sfc")
            files[name] = testsupport::read_file(entry.path());
    }
    return files;
}

// Two installs, each a folder with its own copy of the game, whose saves/ (or whose config.ini) lead to one
// synced folder. A has played before (its battery save and slot 1, then moved into the synced folder and
// linked from both installs) and plays on; B, started then, says that the synced folder is in use, its
// slot save fails, and its quit leaves every file of A's, in the synced folder and in A's own, byte for
// byte. A then ends as if alone: its battery save counts its second start, with the first one as the
// backup, and its volume change is written.
TEST_F(SharedFolder, TwoInstallsWhoseSavesOrConfigLeadToOneFolderMeetThere)
{
    const fs::path root = fs::canonical(dir_.path());
    auto make_install = [&](const fs::path &install) {
        fs::create_directories(install);
        hostchild::install(CORVANE_VOLTARIS_EXE, install, "voltaris");
        fs::copy_file(folder_ / "demo.sfc", install / "demo.sfc");
    };
    auto start = [&](const fs::path &install, const std::string &name, uint16_t *port,
                     std::map<std::string, std::string> env) {
        fs::create_directories(root / name);
        *port = testsupport::free_loopback_port();
        env["CORVANE_DEBUG_PORT"] = std::to_string(*port);
        if (!env.count("CORVANE_RUN_FRAMES"))
            env["CORVANE_RUN_FRAMES"] = "100000";
        return hostchild::start(install / "voltaris", {"--paused", "demo.sfc"}, install, env, root / name);
    };
    // A copy held before its first frame, let go to play until it has played a frame past the first.
    auto play_on = [&](testsupport::DebugClient &client, uint16_t port) {
        return held_before_first_frame(client, port) && client.request("continue", 30000).is_object() &&
               testsupport::wait_until([&] { return client.request("frame", 30000).value("frame", -1) > 1; },
                                       120.0, std::chrono::milliseconds(20));
    };

    // A's first run, on its own: a battery save and slot 1 beside its config.ini, the files each case
    // starts A from.
    const fs::path earlier = root / "earlier";
    make_install(earlier);
    testsupport::write_text(earlier / "config.ini", "[Sound]\nVolume = 80\n");
    uint16_t port = 0;
    hostchild::Running first = start(earlier, "run_earlier", &port, {});
    testsupport::DebugClient client;
    ASSERT_TRUE(play_on(client, port)) << "the first run never played";
    client.request("savestate 1", 30000);
    ASSERT_TRUE(testsupport::wait_until([&] { return fs::exists(earlier / "saves/save1.sav"); }, 120.0,
                                        std::chrono::milliseconds(20)));
    client.disconnect();
    kill(first.pid, SIGTERM);
    ASSERT_EQ(hostchild::finish(first, 120).status, 0);
    ASSERT_EQ(starts_counted(testsupport::read_file(earlier / "saves/save.srm")), 1);

    struct Case {
        const char *link;    // the name in each install that leads into the synced folder
        const char *target;  // what it leads to there ("" for the folder itself)
    } cases[] = {{"saves", ""}, {"config.ini", "config.ini"}};
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link);
        const std::string tag = std::to_string(round++);
        const fs::path synced = root / ("synced" + tag), install_a = root / ("a" + tag),
                       install_b = root / ("b" + tag);
        make_install(install_a);
        make_install(install_b);
        fs::copy(earlier / "saves", install_a / "saves", fs::copy_options::recursive);
        fs::copy_file(earlier / "config.ini", install_a / "config.ini");
        // The player moves the saves (or config.ini) into the synced folder and links both installs to it.
        if (c.target[0])
            fs::create_directories(synced);
        fs::rename(install_a / c.link, c.target[0] ? synced / c.target : synced);
        for (const fs::path &install : {install_a, install_b})
            fs::create_symlink(synced / c.target, install / c.link);
        const fs::path config_a = install_a / "config.ini", saves_a = install_a / "saves";

        uint16_t port_a = 0, port_b = 0;
        hostchild::Running a = start(install_a, "run_a" + tag, &port_a, {{"CORVANE_VOLUME_DEMO", "1"}});
        testsupport::DebugClient client_a;
        ASSERT_TRUE(play_on(client_a, port_a)) << "the first copy never played";
        client_a.request("pause", 30000);
        const auto synced_files = files_below(synced), a_files = files_below(install_a);
        const auto b_files = files_below(install_b);

        hostchild::Running b =
            start(install_b, "run_b" + tag, &port_b, {{"CORVANE_RUN_FRAMES", "30"}, {"CORVANE_VOLUME_DEMO", "5"}});
        ASSERT_NO_FATAL_FAILURE(second_copy_keeps_no_slot(b, port_b, line_of_a_copy_on(synced)));
        EXPECT_TRUE(files_below(synced) == synced_files) << "the synced folder as the first copy left it";
        EXPECT_TRUE(files_below(install_a) == a_files) << "the first copy's battery save and slot 1 as they were";
        EXPECT_TRUE(files_below(install_b) == b_files) << "no file of the second copy's in its own folder";

        client_a.disconnect();
        kill(a.pid, SIGTERM);
        hostchild::Result ra = hostchild::finish(a, 120);
        EXPECT_EQ(ra.status, 0) << ra.err;
        EXPECT_FALSE(hostchild::contains(ra.err, "Another copy")) << ra.err;
        EXPECT_EQ(starts_counted(testsupport::read_file(saves_a / "save.srm")), 2);
        EXPECT_EQ(starts_counted(testsupport::read_file(saves_a / "save.srm.bak")), 1);
        EXPECT_EQ(testsupport::read_text(config_a), "[Sound]\nVolume = 75\n");
        EXPECT_TRUE(fs::is_symlink(install_a / c.link));
    }
}

// The launcher of a second copy says so above its cards, in its own words: drawn headlessly from the model
// the host builds in a child of this test, while a real first copy holds the folder.
TEST_F(SharedFolder, TheSecondCopysDashboardSaysAnotherCopyIsUsingTheFolder)
{
    uint16_t port = 0;
    hostchild::Running a = start_held("a", &port);
    testsupport::DebugClient client;
    ASSERT_TRUE(client.connect_to(port, 60000)) << "the first copy never listened";
    fs::path report = dir_ / "dashboard.txt";
    testsupport::in_child(report, [&](FILE *out) {
        if (chdir(folder_.c_str()) != 0)
            return false;
        platform_paths_override_module_file_name((folder_ / "voltaris").c_str());
        testing::internal::CaptureStderr();
        HostFilesPlace place = corvane_choose_files_folder();
        std::string err = testing::internal::GetCapturedStderr();
        std::fprintf(out, "place=%d\n%s\n%s", (int)place, err.c_str(), dashboard_texts().c_str());
        return true;
    });
    kill(a.pid, SIGTERM);
    EXPECT_EQ(hostchild::finish(a, 120).status, 0);
    std::string drawn = testsupport::read_text(report);
    EXPECT_TRUE(hostchild::contains(drawn, "place=" + std::to_string((int)kHostFilesProgramFolder) + "\n")) << drawn;
    EXPECT_TRUE(hostchild::contains(drawn, line_of_the_second_copy())) << drawn;
    EXPECT_TRUE(hostchild::contains(drawn, kHeldElsewhereHeadline)) << drawn;
    EXPECT_FALSE(hostchild::contains(drawn, kNothingKeptHeadline)) << drawn;
    EXPECT_TRUE(hostchild::contains(drawn, "Another copy of the program is using the folder " + folder_.string() +
                                               " for its settings and saves."))
        << drawn;
    EXPECT_TRUE(hostchild::contains(drawn, "[ Browse For ROM ]")) << "the dashboard's cards are drawn below it\n"
                                                                  << drawn;
}
#endif

// Copies into this process every descriptor of process pid that refers to the folder: the same open file
// descriptions, so a lock that one of them holds stays held while the copies are open, whether or not pid
// lives on. Empty when the process's descriptors cannot be taken (pidfd_getfd needs the right to trace it).
std::vector<int> take_folder_descriptors(pid_t pid, const fs::path &folder)
{
    std::vector<int> taken;
    struct stat wanted {};
    const int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
    if (pidfd < 0 || stat(folder.c_str(), &wanted) != 0)
        return taken;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const int copy = (int)syscall(SYS_pidfd_getfd, pidfd, std::atoi(entry.path().filename().c_str()), 0);
        struct stat got {};
        if (copy >= 0 && fstat(copy, &got) == 0 && got.st_dev == wanted.st_dev && got.st_ino == wanted.st_ino)
            taken.push_back(copy);
        else if (copy >= 0)
            close(copy);
    }
    close(pidfd);
    return taken;
}

// The whole text of an open file, read from its start; empty for -1.
std::string text_of_descriptor(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    for (off_t at = 0; fd >= 0 && (got = pread(fd, buffer, sizeof buffer, at)) > 0; at += got)
        text.append(buffer, (size_t)got);
    return text;
}

// Whether another open file description holds the folder's lock: a fresh descriptor cannot take it.
bool folder_lock_held_elsewhere(const fs::path &folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0)
        close(fd);
    return held;
}

// A restart of the game (the in-game launcher's, here its self-test through the test host's scripted
// launcher, drawn off screen) hands its folders to the new process, which the first one started: the
// files folder, the folder its config.ini leads to and its saves folder. The new one is
// never locked out as a second copy, loads the state handed to it, removes that hand-off file, and leaves
// its report and battery save at its end. The first process's hold on each folder is kept for it here
// (this test takes copies of its descriptors while it waits paused before its first frame), so however
// soon it ends, the new process finds every folder held until it takes the lock that was handed on: one
// that started on a folder of its own would be the second copy.
TEST_F(SharedFolder, ARestartedGameTakesEveryFolderOverAndRemovesItsHandOff)
{
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    hostchild::install(CORVANE_TEST_HOST_EXE, folder_, "corvane_test_host");
    const fs::path settings = dir_ / "settings", saves = folder_ / "saves";
    fs::create_directories(settings);
    fs::create_directories(saves);
    testsupport::write_text(settings / "config.ini", "[Sound]\nVolume = 100\n");
    fs::create_symlink(settings / "config.ini", folder_ / "config.ini");
    fs::create_directory(dir_ / "first");
    // Both processes are leak-checked, the off-screen driver's OpenGL libraries kept loaded as on X.
    const uint16_t port = testsupport::free_loopback_port();
    std::map<std::string, std::string> env = testsupport::child_leak_check_env();
    env.insert({{"SDL_VIDEODRIVER", "offscreen"},
                {"SDL_VIDEO_DRIVER", "offscreen"},
                {"CORVANE_DEBUG_PORT", std::to_string(port)},
                {"CORVANE_RUN_FRAMES", "40"},
                {"CORVANE_INGAME_LAUNCHER_SELFTEST", "10"},
                {"CORVANE_INGAME_LAUNCHER_SELFTEST_RESTART", "1"}});
    hostchild::Running first = hostchild::start(
        folder_ / "corvane_test_host",
        {"--paused", "--ingame-launcher", "--fake-launcher", "play", "--config", "config.ini", "demo.sfc"}, folder_,
        env, dir_ / "first");
    testsupport::DebugClient client;
    ASSERT_TRUE(client.connect_to(port, 60000)) << "the first process never listened";
    // Answered once the process is held before its first frame: its start-up, the folder's lock included,
    // is done.
    ASSERT_EQ(client.request("frame", 60000).value("frame", -1), 0);
    std::vector<int> held;
    for (const fs::path &folder : {folder_, settings, saves}) {
        const std::vector<int> taken = take_folder_descriptors(first.pid, folder);
        held.insert(held.end(), taken.begin(), taken.end());
        ASSERT_FALSE(taken.empty()) << "no descriptor of " << folder << " could be taken from the first process";
        ASSERT_TRUE(folder_lock_held_elsewhere(folder)) << folder;
    }
    // The new process writes to the first one's error output, which stays readable here after the first
    // ends (and its file is removed).
    const int shared_err = open(first.err_path.c_str(), O_RDONLY | O_CLOEXEC);
    client.request("continue", 30000);
    client.disconnect();
    hostchild::Result r = hostchild::finish(first, 300);
    // The restarted game plays its 40 frames and ends by itself, leaving its report (the only one that
    // resumed a state); this process adopted it, and ends whatever else is left. A new process shut out of
    // the folder says so.
    const fs::path resume = folder_ / "saves" / "resume.sav";
    const std::string resumed = "resume state " + resume.string() + ": loaded";
    bool reported = false, shut_out = false;
    std::string shared_text;
    testsupport::wait_until(
        [&] {
            reported = hostchild::contains(testsupport::read_text(folder_ / "last_run_report.json"), resumed);
            shared_text = text_of_descriptor(shared_err);
            shut_out = hostchild::contains(shared_text, "Another copy of the program");
            return reported || shut_out;
        },
        300.0, std::chrono::milliseconds(10));
    hostchild::end_adopted_processes();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    for (int fd : held)
        close(fd);
    if (shared_err >= 0)
        close(shared_err);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] in-game launcher: restarted\n")) << r.err;
    ASSERT_FALSE(shut_out) << "the restarted game found the folder held: the lock was not handed on\n" << shared_text;
    ASSERT_TRUE(reported) << "the restarted game left no report of its own\n" << shared_text;
    const std::string report = testsupport::read_text(folder_ / "last_run_report.json");
    EXPECT_TRUE(hostchild::contains(report, "exit: RUN_FRAMES reached after 40 frames")) << report;
    EXPECT_FALSE(hostchild::contains(report, "another copy")) << report;
    EXPECT_FALSE(fs::exists(resume)) << "the hand-off is removed once loaded";
    EXPECT_TRUE(fs::exists(saves / "demo" / "save.srm")) << "the restarted game kept its battery save";
}

}  // namespace
