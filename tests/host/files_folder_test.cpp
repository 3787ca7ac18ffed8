// Where the program keeps its files when its own folder cannot be written, with folders that really refuse
// the writes: the game's executable and the demo cartridge lie in a folder owned by root (mode 0755), the
// program is started there as an unprivileged user (uid and gid 65534, through util-linux's setpriv), and
// XDG_DATA_HOME names a folder that user owns, or one it cannot write either. A run's battery save lands in
// the data folder and the next run reads it back; with no writable folder the game's on-screen display says
// so at start (read through the debug server), and so does the launcher's dashboard (drawn headlessly from
// the model the host builds, in a child of this test that dropped to the same user). Root ignores file
// permissions, so only a test running as root can drop them: without root, or without setpriv, the tests
// are skipped with a message.
#include <gtest/gtest.h>

#include "game/voltaris_main.h"
#include "host/descriptor.h"
#include "host/host_paths.h"
#include "host/launcher.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_settings.h"
#include "launcher_ui/ui_panels.h"
#include "platform/platform_paths.h"
#include "platform/platform_switches.h"
#include "support/debug_client.h"
#include "tests/launcher_ui/ui_pick_fixture.h"
#include "unprivileged_run.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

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
            HostFilesPlace place = corvane_choose_files_folder();
            static DesktopGameDescriptor game;
            voltaris_fill_descriptor(&game);
            corvane_descriptor_apply(&game);
            static LauncherSettings settings;
            static TirvoLauncherCDescriptor descriptor;
            BuildLauncherModel(&settings, &descriptor, nullptr, 0);
            auto model = std::make_unique<LauncherModel>();
            std::memset(model.get(), 0, sizeof(LauncherModel));
            launcher_model_init(model.get(), &settings, &descriptor, nullptr);
            testsupport::PanelUi ui;
            ui.set_body([&] { draw_dashboard(model.get(), ui.theme(), 1100); });
            ui.frame();
            std::fprintf(out, "place=%d\n%s", (int)place, ui.frame().c_str());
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

}  // namespace
