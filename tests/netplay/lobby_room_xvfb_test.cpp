// The lobby room in the real launcher window under Xvfb (Mesa OpenGL 3.3) over the fake provider: a room
// with a guest and a spectator, hosted by the player, drawn with its footer; its picture matches the
// golden.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "support/fake_netplay.h"
#include "support/test_support.h"
#include "support/ui_fixture.h"
#include "tests/launcher_ui/ui_golden.h"

namespace fs = std::filesystem;

namespace {

LobbySeat member(int32_t slot, const char *name, const char *country, int32_t latency)
{
    LobbySeat s{};
    s.slot = slot;
    std::snprintf(s.name, sizeof s.name, "%s", name);
    std::snprintf(s.country, sizeof s.country, "%s", country);
    s.ready = 1;
    s.latency_ms = latency;
    return s;
}

TEST(LobbyRoomWindow, ARoomWithASpectatorMatchesItsGolden)
{
    testsupport::TempDir dir;
    const fs::path saved_cwd = fs::current_path();
    fs::current_path(dir.path());
    {
        testsupport::FakeNetplayProvider np;
        LobbySeat host = member(0, "Ada", "", -1);
        host.is_host = 1;
        host.is_self = 1;
        LobbySeat watcher = member(5, "Wes", "", 87);
        watcher.is_spectator = 1;
        np.seats = {host, member(1, "Bob", "", 42), watcher};
        np.in_lobby = 1;
        np.is_host = 1;
        np.room_max_players = 2;
        np.spectators_enabled = 1;
        np.spectator_seats = 2;
        np.spectator_base = 4;

        testsupport::LauncherWindowRun run(1100, 640);
        ASSERT_TRUE(run.ok()) << run.why();
        LauncherModel &m = run.model_for(testsupport::test_descriptor("SUPER NINTENDO", "SNES"));
        m.netplay_on = 1;
        m.netplay = &np.table;
        m.netplay_mode = 1;
        std::strcpy(m.settings.netplay_name, "Ada");
        testsupport::write_text(dir / "game.sfc", std::string(1024, 'x'));
        launcher_model_set_rom(&m, (dir / "game.sfc").string().c_str());

        const std::string shot = (dir / "room.png").string();
        const std::string script = "view:lobby;wait:4;shot:" + shot + ";quit";
        testing::internal::CaptureStderr();
        run.run(script.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        launcher_i18n_set_observer(nullptr);
        ASSERT_TRUE(fs::exists(shot)) << err;
        EXPECT_EQ(run.model().view, 7);
        EXPECT_GE(np.count("seat_at"), 3);
        uigolden::expect_golden(shot, "lobby_room_spectators.png");
    }
    fs::current_path(saved_cwd);
}

TEST(LobbyRoomWindow, AReadyMatchEndsTheLoopWithPlay)
{
    testsupport::TempDir dir;
    const fs::path saved_cwd = fs::current_path();
    fs::current_path(dir.path());
    {
        testsupport::FakeNetplayProvider np;
        LobbySeat host = member(0, "Ada", "", -1);
        host.is_host = 1;
        host.is_self = 1;
        np.seats = {host, member(1, "Bob", "", 42)};
        np.in_lobby = 1;
        np.is_host = 1;
        np.launch_ready = 1;
        np.session_filled = 1;
        unsigned char bytes[sizeof(NetplaySession)];
        for (size_t i = 0; i < sizeof bytes; i++)
            bytes[i] = static_cast<unsigned char>(255 - i);
        std::memcpy(&np.session, bytes, sizeof bytes);

        testsupport::LauncherWindowRun run(960, 600);
        ASSERT_TRUE(run.ok()) << run.why();
        LauncherModel &m = run.model_for(testsupport::test_descriptor("SUPER NINTENDO", "SNES"));
        m.netplay_on = 1;
        m.netplay = &np.table;
        testsupport::write_text(dir / "game.sfc", std::string(1024, 'x'));
        launcher_model_set_rom(&m, (dir / "game.sfc").string().c_str());
        // The script never quits: only the match can end the loop.
        EXPECT_EQ(run.run("view:lobby"), 1);
        launcher_i18n_set_observer(nullptr);
        EXPECT_EQ(std::memcmp(&run.model().settings.netplay_match, bytes, sizeof bytes), 0);
        EXPECT_EQ(np.count("commit_launch"), 1);
    }
    fs::current_path(saved_cwd);
}

}  // namespace
