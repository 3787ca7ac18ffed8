// What a run of the game says as it starts, read back the way the player meets it: the launcher's dashboard
// as the host hands it over (the model built from the game's descriptor, drawn in a headless frame), and the
// game window's display while the run is held before its first frame (read through the debug server).
#pragma once

#include "game/voltaris_main.h"
#include "host/descriptor.h"
#include "host/launcher.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_settings.h"
#include "launcher_ui/ui_panels.h"
#include "support/debug_client.h"
#include "tests/launcher_ui/ui_pick_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

namespace startnotices {

// The texts of the launcher's dashboard for the game as the host hands it over after its choice of the
// files folder: the model built from the game's descriptor, the dashboard drawn in a headless frame.
inline std::string dashboard_texts()
{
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
    return ui.frame();
}

// The OSD's message while the run is held before its first frame; "" when none came within the deadline.
inline std::string toast_at_start(testsupport::DebugClient &client)
{
    nlohmann::json osd;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    do {
        osd = client.request("osd", 30000);
    } while ((!osd.is_object() || osd.value("toast", "").empty()) && std::chrono::steady_clock::now() < deadline);
    return osd.is_object() ? osd.value("toast", "") : "";
}

// The same, for a run that is then let go to play: nothing was played before the message.
inline std::string toast_then_play(testsupport::DebugClient &client)
{
    const std::string toast = toast_at_start(client);
    EXPECT_EQ(client.request("frame", 30000).value("frame", -1), 0) << "nothing was played before it";
    client.request("continue", 30000);
    return toast;
}

}  // namespace startnotices
