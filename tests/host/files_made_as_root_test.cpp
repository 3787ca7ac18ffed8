// What a run as root makes in a player's folder stays the player's, for every way the program makes a file
// or folder other than the platform's replacement of a file: the saves folder made at start, the battery
// save's folders, a variant's remembered selection, the netplay folders, a screenshot and its folder, a
// crash copy, and the run report on a normal exit and from a crash handler (also over a report the player
// has, whose owner and mode it keeps). Each is called in this test process, which runs as root, inside a
// folder that belongs to user 65534; every entry under that folder must then be 65534's. Skipped when the
// test does not run as root (nobody else can make a file of another user's).
#include <gtest/gtest.h>

#include "diagnostics/host_report.h"
#include "diagnostics/post_mortem.h"
#include "host/host_main.h"
#include "host/opengl.h"
#include "launcher/launcher_model.h"
#include "netplay/network_settings.h"
#include "runtime/battery_save.h"
#include "runtime/content_variant.h"
#include "support/test_support.h"
#include "unprivileged_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kPlayer = hostchild::kUnprivilegedUser;

class MadeAsRoot : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "not running as root: only root makes files in another user's folder";
        old_cwd_ = fs::current_path();
    }
    void TearDown() override
    {
        if (!old_cwd_.empty())
            fs::current_path(old_cwd_);
    }
    // A fresh folder of the player's, made the working directory.
    fs::path players_folder(const std::string &name)
    {
        const fs::path folder = dir_ / name;
        fs::create_directory(folder);
        EXPECT_EQ(chown(folder.c_str(), kPlayer, kPlayer), 0);
        fs::current_path(folder);
        return folder;
    }

    testsupport::TempDir dir_;
    fs::path old_cwd_;
};

TEST_F(MadeAsRoot, EveryFileAndFolderTheProgramMakesBelongsToTheOwnerOfTheFolder)
{
    auto model = std::make_unique<LauncherModel>();
    std::memset(model.get(), 0, sizeof(LauncherModel));
    std::strcpy(model->host_port, "7777");
    const std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
    struct tm when {};
    when.tm_year = 126;
    when.tm_mday = 1;
    char shot[128] = "";
    char report[1024] = "";

    struct Case {
        const char *what;
        std::function<bool()> make;
        std::vector<std::string> made;  // what must be there afterwards
    };
    const std::vector<Case> cases = {
        {"the saves folder at start", [] { return MkDir("saves") == 0; }, {"saves"}},
        {"the battery save's folders for another image in a root of its own",
         [] {
             RtlSetSaveRoot("saves/mine");
             RtlSetImageSaveFolder("other.sfc");
             RtlEnsureSaveDir();
             RtlSetImageSaveFolder(nullptr);
             RtlSetSaveRoot(nullptr);
             return true;
         },
         {"saves/mine/other"}},
        {"a variant's remembered selection",
         [] { return snes_variant_store_last_selection(nullptr, nullptr, 1); },
         {"saves/variants/last-selection.txt"}},
        {"the network settings",
         [&] { return np_write_network_settings(model.get()) == 0; },
         {"saves/netplay/network settings"}},
        {"a screenshot",
         [&] { return corvane_opengl_save_screenshot(pixels.data(), 4, 4, &when, shot, sizeof shot); },
         {"screenshots/screenshot_20260101_000000.bmp"}},
        {"a crash copy",
         [] {
             testsupport::write_text("report.json", "{}\n");
             EXPECT_EQ(chown("report.json", kPlayer, kPlayer), 0);
             host_report_set_output_directory(fs::current_path().c_str());
             const char *copy = host_report_preserve_crash_copy("report.json");
             host_report_set_output_directory(".");
             return copy && fs::exists(copy);
         },
         {}},
        {"the run report at exit",
         [&] { return post_mortem_write("atexit", nullptr, report, sizeof report, nullptr) == 0; },
         {"last_run_report.json"}},
        {"the run report from a crash handler",
         [&] { return post_mortem_write("signal", nullptr, report, sizeof report, nullptr) == 0; },
         {"last_run_report.json"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = players_folder("case" + std::to_string(n++));
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const bool made = c.make();
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(made) << err;
        for (const std::string &name : c.made)
            EXPECT_TRUE(fs::exists(folder / name)) << name;
        EXPECT_EQ(hostchild::not_the_users(folder), std::vector<std::string>{}) << err;
    }
}

// A report the player already has, mode 0600: a normal exit and a crash handler as root each replace it
// with one that is still the player's, with the player's mode.
TEST_F(MadeAsRoot, TheRunReportKeepsThePlayersOwnerAndMode)
{
    for (const char *reason : {"atexit", "signal"}) {
        SCOPED_TRACE(reason);
        const fs::path folder = players_folder(reason);
        testsupport::write_text(folder / "last_run_report.json", "{}\n");
        ASSERT_EQ(chown((folder / "last_run_report.json").c_str(), kPlayer, kPlayer), 0);
        fs::permissions(folder / "last_run_report.json", fs::perms::owner_read | fs::perms::owner_write);
        testing::internal::CaptureStderr();
        const int written = post_mortem_write(reason, nullptr, nullptr, 0, nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(written, 0) << err;
        EXPECT_NE(testsupport::read_text(folder / "last_run_report.json"), "{}\n") << "replaced";
        EXPECT_EQ(fs::status(folder / "last_run_report.json").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(hostchild::not_the_users(folder), std::vector<std::string>{}) << err;
    }
}

}  // namespace
