// What the game says as it starts about the player's saves, end to end: real runs of the game copied into
// a folder of their own (SDL's dummy drivers), held before their first frame to read the game window's
// display through the debug server, and the launcher's dashboard drawn from the model the host builds in a
// child of this test that stands where the program starts.
//
// A battery save that is there but cannot be read (a link into a synced folder whose file is gone for the
// moment, saves/ a plain file, saves/ a link in a circle, and, for a player who is not root, a save.srm of
// mode 000) is said on the terminal, in the game window and on the dashboard, and left exactly as it is. A
// saves/ folder that a run with sudo left to root, in the player's folder, is said at start with its owner
// and the command that gives it back. Runs as another user need root and setpriv: without them those tests
// are skipped with a message.
#include <gtest/gtest.h>

#include "host/host_paths.h"
#include "host/host_player_files.h"
#include "platform/platform_paths.h"
#include "platform/platform_switches.h"
#include "start_notices.h"
#include "unprivileged_run.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using startnotices::dashboard_texts;
using startnotices::toast_then_play;

#ifdef CORVANE_VOLTARIS_EXE
// The dashboard of a run in folder: the files folder chosen and the player's files looked at there, in a
// child of this test (optionally dropped to the unprivileged user), its texts written to report.
std::string dashboard_of(const fs::path &folder, const fs::path &report,
                         const std::map<std::string, std::string> &env = {}, bool as_the_user = false)
{
    testsupport::in_child(report, [&](FILE *out) {
        if (chdir(folder.c_str()) != 0)
            return false;
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        switches_reload();
        platform_paths_override_module_file_name((folder / "voltaris").c_str());
        if (as_the_user && !hostchild::drop_privileges())
            return false;
        corvane_choose_files_folder();
        corvane_check_player_files(nullptr);
        std::fputs(dashboard_texts().c_str(), out);
        return true;
    });
    return testsupport::read_text(report);
}

// A run held before its first frame on a debug port, let go once its display was read; its result.
struct HeldRun {
    std::string toast;
    hostchild::Result result;
};
HeldRun run_held(const std::function<hostchild::Running(const std::map<std::string, std::string> &)> &start)
{
    uint16_t port = testsupport::free_loopback_port();
    EXPECT_NE(port, 0);
    hostchild::Running child = start({{"CORVANE_DEBUG_PORT", std::to_string(port)}, {"CORVANE_RUN_FRAMES", "20"}});
    testsupport::DebugClient client;
    HeldRun run;
    if (client.connect_to(port, 60000))
        run.toast = toast_then_play(client);
    else
        kill(child.pid, SIGTERM);
    run.result = hostchild::finish(child, 300);
    return run;
}

std::string user_name(uid_t uid)
{
    struct passwd *entry = getpwuid(uid);
    return entry && entry->pw_name ? entry->pw_name : "user " + std::to_string(uid);
}

// ---- runs of the player who started the test --------------------------------------------------------------

class SaveThatCannotBeRead : public testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::canonical(dir_.path());
        game_ = root_ / "game";
        fs::create_directory(game_);
        fs::copy_file(testsupport::cartridge_dir() / "demo.sfc", game_ / "demo.sfc");
        hostchild::install(CORVANE_VOLTARIS_EXE, game_, "voltaris");
    }
    testsupport::TempDir dir_;
    fs::path root_, game_;
};

// Each shape, on its own: the run starts on empty progress and says so as it starts (the terminal, the game
// window before the first frame, the dashboard), and what stands there is left as it was, link and all; the
// run's own progress is not written over it at the end (status 1: a save was lost).
TEST_F(SaveThatCannotBeRead, IsSaidAtStartAndLeftAsItIs)
{
    struct Case {
        const char *what;
        std::function<void(const fs::path &root, const fs::path &game)> lay_out;
        std::function<std::string(const fs::path &root, const fs::path &game)> why;
        bool there;  // the name itself stands in the way (else a folder on its way)
    } cases[] = {
        {"a link into a synced folder whose file is gone for the moment",
         [](const fs::path &root, const fs::path &game) {
             fs::create_directories(root / "sync");
             fs::create_directories(game / "saves");
             fs::create_symlink(root / "sync/save.srm", game / "saves/save.srm");
         },
         [](const fs::path &root, const fs::path &) {
             return "it is a link to " + (root / "sync/save.srm").string() +
                    ", which cannot be reached: No such file or directory";
         },
         true},
        {"saves a plain file",
         [](const fs::path &, const fs::path &game) { testsupport::write_text(game / "saves", "mine"); },
         [](const fs::path &, const fs::path &game) { return (game / "saves").string() + " is not a folder"; }, false},
        {"saves a link in a circle",
         [](const fs::path &, const fs::path &game) {
             fs::create_symlink("loop", game / "saves");
             fs::create_symlink("saves", game / "loop");
         },
         [](const fs::path &, const fs::path &game) {
             return (game / "saves").string() + " is a link whose links go round in a circle";
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *name : {"saves", "loop"})
            fs::remove_all(game_ / name);
        fs::remove_all(root_ / "sync");
        c.lay_out(root_, game_);
        const std::string why = c.why(root_, game_);
        auto shape = [&] {
            std::string text;
            for (const char *name : {"saves", "loop", "saves/save.srm"}) {
                const fs::path at = game_ / name;
                std::error_code error;
                const fs::file_status status = fs::symlink_status(at, error);
                if (fs::is_symlink(status))
                    text += std::string(name) + " -> " + fs::read_symlink(at).string() + "\n";
                else if (fs::is_regular_file(status))
                    text += std::string(name) + ": " + testsupport::read_text(at) + "\n";
            }
            return text;
        };
        const std::string before = shape();

        HeldRun run = run_held([&](const std::map<std::string, std::string> &env) {
            return hostchild::start(game_ / "voltaris", {"--paused", "demo.sfc"}, game_, env, root_);
        });
        EXPECT_EQ(run.toast, "Empty progress: save not read");
        EXPECT_EQ(run.result.status, 1) << "the run's progress was not saved\n" << run.result.err;
        EXPECT_TRUE(hostchild::contains(run.result.err, "[saves] saves/save.srm cannot be read (" + why +
                                                            "): the game starts without its battery save and leaves "
                                                            "the file as it is\n"))
            << run.result.err;
        EXPECT_EQ(shape(), before) << "left as it was";
        if (fs::exists(root_ / "sync")) {
            EXPECT_TRUE(fs::is_empty(root_ / "sync")) << "nothing written where the link leads";
        }

        const std::string drawn = dashboard_of(game_, root_ / "dashboard.txt");
        EXPECT_TRUE(hostchild::contains(drawn, "Empty progress: save.srm cannot be read.")) << drawn;
        EXPECT_TRUE(hostchild::contains(drawn, corvane_unreadable_file_sentence(
                                                   (game_ / "saves/save.srm").string(), why, c.there)))
            << drawn;
    }
}

// ---- runs of a player who is not root ------------------------------------------------------------------

// The program in a folder of root's, started as the unprivileged user, its files kept in that user's data
// folder (as a system-wide install keeps them).
class PlayerFolder : public testing::Test {
protected:
    void SetUp() override
    {
        if (!folders_.skip_reason().empty())
            GTEST_SKIP() << folders_.skip_reason();
        ASSERT_TRUE(folders_.let_user_write_data());
        kept_ = folders_.data() / "corvane";
        fs::create_directory(kept_);
        ASSERT_EQ(chown(kept_.c_str(), hostchild::kUnprivilegedUser, hostchild::kUnprivilegedUser), 0);
        fs::permissions(kept_, fs::perms::owner_all);
        player_ = user_name(hostchild::kUnprivilegedUser);
    }
    HeldRun run()
    {
        return run_held([&](const std::map<std::string, std::string> &env) {
            return folders_.start(CORVANE_VOLTARIS_EXE, {"--paused", "demo.sfc"}, env);
        });
    }
    std::string dashboard()
    {
        return dashboard_of(folders_.program(), folders_.root() / "dashboard.txt", folders_.environment(), true);
    }

    testsupport::TempDir dir_;
    hostchild::UnprivilegedFolders folders_{dir_.path()};
    fs::path kept_;
    std::string player_;
};

// The player's own save.srm with mode 000: not read, said at start, and kept byte for byte with its mode.
TEST_F(PlayerFolder, AModeZeroBatterySaveIsSaidAtStartAndKeptByteForByte)
{
    const fs::path saves = kept_ / "saves", save = saves / "save.srm";
    fs::create_directory(saves);
    testsupport::write_text(save, "the player's progress");
    for (const fs::path &p : {saves, save})
        ASSERT_EQ(chown(p.c_str(), hostchild::kUnprivilegedUser, hostchild::kUnprivilegedUser), 0);
    fs::permissions(save, fs::perms::none);

    HeldRun r = run();
    EXPECT_EQ(r.toast, "Empty progress: save not read");
    EXPECT_EQ(r.result.status, 1) << r.result.err;
    EXPECT_TRUE(hostchild::contains(r.result.err, "[saves] saves/save.srm cannot be read (Permission denied)"))
        << r.result.err;
    EXPECT_EQ(testsupport::read_text(save), "the player's progress");
    EXPECT_EQ(fs::status(save).permissions(), fs::perms::none);
    EXPECT_FALSE(fs::exists(saves / "save.srm.bak"));

    const std::string drawn = dashboard();
    EXPECT_TRUE(hostchild::contains(drawn, "Empty progress: save.srm cannot be read.")) << drawn;
    EXPECT_TRUE(hostchild::contains(
        drawn, corvane_unreadable_file_sentence(save.string(), "Permission denied", true)))
        << drawn;
}

// saves/ of root's (mode 0755) in the player's folder, as a run with sudo leaves it: the run says at start
// whose the folder is and the command that gives it back, in the three places.
TEST_F(PlayerFolder, ARootOwnedSavesFolderIsSaidAtStartWithItsOwnerAndTheCommandThatHelps)
{
    const fs::path saves = kept_ / "saves";
    fs::create_directory(saves);
    fs::permissions(saves, fs::perms(0755));
    const std::string help = "take it over with `sudo chown -R " + player_ + ": '" + saves.string() + "'`";
    const std::string sentence = "The battery save, the save states and the quick save state cannot be written: "
                                 "the folder " + saves.string() + " belongs to root, and you (" + player_ +
                                 ") may not write in it.";

    HeldRun r = run();
    EXPECT_EQ(r.toast, "Cannot save: saves is root's");
    EXPECT_EQ(r.result.status, 1) << "the battery save was lost\n" << r.result.err;
    EXPECT_TRUE(hostchild::contains(r.result.err, "[files] " + sentence + " To let the game write there, " + help +
                                                      ".\n"))
        << r.result.err;
    EXPECT_TRUE(fs::is_empty(saves));

    const std::string drawn = dashboard();
    EXPECT_TRUE(hostchild::contains(
        drawn, "Not saved: the battery save, the save states and the quick save state cannot be written."))
        << drawn;
    EXPECT_TRUE(hostchild::contains(drawn, sentence)) << drawn;
    EXPECT_TRUE(hostchild::contains(drawn, help)) << drawn;
}

// A battery save whose rewrite a run left cut short (its old bytes whole beside it), and which the player
// marked read-only since, so they cannot go back: the run reads the whole copy, never the torn file, says at
// start where the whole bytes are, and leaves both as they are.
TEST_F(PlayerFolder, ACutRewriteThatCannotBePutBackIsSaidWithWhereTheWholeBytesAre)
{
    const fs::path saves = kept_ / "saves", save = saves / "save.srm", copy = saves / "save.srm.before-rewrite";
    fs::create_directory(saves);
    std::vector<uint8_t> whole(8192, 0);
    testsupport::write_file(copy, whole);
    std::vector<uint8_t> torn(8192, 0xA5);
    testsupport::write_file(save, torn);
    for (const fs::path &p : {saves, save, copy})
        ASSERT_EQ(chown(p.c_str(), hostchild::kUnprivilegedUser, hostchild::kUnprivilegedUser), 0);
    fs::permissions(save, fs::perms(0444));

    HeldRun r = run();
    EXPECT_TRUE(hostchild::contains(
        r.result.err, "[files] The battery save cannot be written: " + save.string() +
                          " was cut short while being rewritten, and its earlier bytes, kept whole in " +
                          copy.string() + ", could not be put back."))
        << r.result.err;
    EXPECT_FALSE(hostchild::contains(r.result.err, "cannot be read")) << "the whole copy was read\n" << r.result.err;
    EXPECT_EQ(testsupport::read_file(save), torn);
    EXPECT_EQ(testsupport::read_file(copy), whole);
}
#endif

}  // namespace
