// Shared by the lobby room tests: a model on a test descriptor with netplay on over the fake provider, a
// headless launcher frame (tests/launcher_ui/ui_pick_fixture.h), seat records, and a game file that the
// model accepts (written in a temporary folder).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "netplay/lobby.h"
#include "support/fake_netplay.h"
#include "support/test_support.h"
#include "tests/launcher_ui/ui_pick_fixture.h"

namespace testsupport {

inline LobbySeat seat(int32_t slot, const char *name)
{
    LobbySeat s{};
    s.slot = slot;
    std::snprintf(s.name, sizeof s.name, "%s", name);
    s.ready = 1;
    s.latency_ms = -1;
    return s;
}

class LobbyTest : public testing::Test {
protected:
    void SetUp() override
    {
        lobby_reset_room_state();
        descriptor_ = test_descriptor("SUPER NINTENDO", "SNES");
        model_ = std::make_unique<LauncherModel>();
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        launcher_model_init(model_.get(), nullptr, &descriptor_, nullptr);
        model_->netplay_on = 1;
        model_->netplay = &np_.table;
        np_.in_lobby = 1;
    }
    void TearDown() override { lobby_reset_room_state(); }

    LauncherModel &model() { return *model_; }
    void choose_game()
    {
        write_text(dir_ / "game.sfc", std::string(1024, 'x'));
        launcher_model_set_rom(model_.get(), (dir_ / "game.sfc").string().c_str());
    }
    bool drew(const std::string &text) const { return ui_.last_text().find(text) != std::string::npos; }

    TempDir dir_;
    FakeNetplayProvider np_;
    PanelUi ui_;
    TirvoLauncherCDescriptor descriptor_{};
    std::unique_ptr<LauncherModel> model_;
};

}  // namespace testsupport
