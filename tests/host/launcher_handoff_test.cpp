// The host's launcher hand-off in process: g_config into the settings block and back (tables of the values
// that change form on the way: sources, dead zone, vsync, aspect, audio), the descriptor the host fills,
// the key map rebuilt from a chord the launcher's hotkey writer put into config.ini, and each setting that
// applies live over a running game (gamepads reopened, a virtual pad taking the second slot).
#include "host/launcher.h"

#include "bindings/launcher_binds.h"
#include "host/audio_output.h"
#include "host/descriptor.h"
#include "host/gamepad.h"
#include "host/host_main.h"
#include "host/keymap.h"
#include "host/present.h"
#include "host/qrv_config.h"
#include "host/renderer.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_settings.h"
#include "overlays/snes_rewind.h"
#include "overlays/snes_runahead.h"
#include "platform/platform_paths.h"
#include "runtime/generic_frame_driver.h"
#include "support/test_support.h"
#include "support/virtual_gamepads.h"
#include "host_events.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

const TirvoLauncherCModCallbacks kMods = {};
const TirvoLauncherCModCallbacks *game_mods()
{
    return &kMods;
}
int s_customized;
void customize(TirvoLauncherCDescriptor *descriptor)
{
    s_customized++;
    descriptor->lobby_text = "customized";
}

class LauncherHandoff : public testing::Test {
protected:
    void SetUp() override
    {
        saved_game_ = g_game;
        ConfigReset();
        desc_.display_name = "Voltaris";
        desc_.game_info = const_cast<RtlGameInfo *>(snes_generic_frame_driver_game_info("handoff"));
        g_game = &desc_;
        config_ = (dir_ / "config.ini").string();
    }
    void TearDown() override
    {
        g_game = saved_game_;
        ConfigReset();
    }
    // Reads a config.ini of the given text into g_config, as start-up does.
    void read_config(const std::string &text)
    {
        testsupport::write_text(config_, text);
        ConfigReset();
        ParseConfigFile(config_.c_str());
    }
    LauncherSettings build(int game_running = 0)
    {
        LauncherSettings settings;
        BuildLauncherModel(&settings, &launcher_desc_, config_.c_str(), game_running);
        return settings;
    }

    const DesktopGameDescriptor *saved_game_ = nullptr;
    DesktopGameDescriptor desc_ = {};
    TirvoLauncherCDescriptor launcher_desc_ = {};
    testsupport::TempDir dir_;
    std::string config_;
};

TEST_F(LauncherHandoff, PlayerSourcesFallBackToTheGamepadSwitches)
{
    struct Case {
        const char *config;
        int32_t p1, p2;
    } cases[] = {
        {"[GamepadMap]\nEnableGamepad1 = 1\nEnableGamepad2 = 1\n", 2, 2},
        {"[GamepadMap]\nEnableGamepad1 = 0\nEnableGamepad2 = 0\n", 1, 0},
        {"[GamepadMap]\nEnableGamepad1 = 1\nEnableGamepad2 = 1\n[Controller]\nSourceP1 = 0\nSourceP2 = 1\n", 0, 1},
    };
    for (const Case &c : cases) {
        read_config(c.config);
        LauncherSettings s = build();
        EXPECT_EQ(s.player_source[0], c.p1) << c.config;
        EXPECT_EQ(s.player_source[1], c.p2) << c.config;
    }
}

TEST_F(LauncherHandoff, ValuesChangeFormOnTheWayAndBack)
{
    read_config("[GamepadMap]\nGamepadDeadzone = 3277\n");
    LauncherSettings s = build();
    EXPECT_EQ(s.player_deadzone[0], 10);
    EXPECT_EQ(s.player_deadzone[1], 10);
    g_config.GamepadDeadzone = 0;
    ApplyLauncherSettings(&s, config_.c_str());
    EXPECT_EQ(g_config.GamepadDeadzone, 3277);

    // config VSync 0 off, 1 on, 2 adaptive <-> block 2 off, 1 on, 3 adaptive.
    const int pairs[3][2] = {{0, 2}, {1, 1}, {2, 3}};
    for (const auto &pair : pairs) {
        g_config.VSync = (uint8_t)pair[0];
        s = build();
        EXPECT_EQ(s.vsync, pair[1]) << "config " << pair[0];
        g_config.VSync = 9;
        ApplyLauncherSettings(&s, config_.c_str());
        EXPECT_EQ(g_config.VSync, pair[0]) << "block " << pair[1];
    }

    // The aspect is taken back only when the game offers the choice; the audio switch never is.
    g_config.DisplayAspect = 2;
    g_config.EnableAudio = true;
    s = build();
    s.display_aspect = 0;
    s.enable_audio = 0;
    s.volume = 140;
    ApplyLauncherSettings(&s, config_.c_str());
    EXPECT_EQ(g_config.DisplayAspect, 2);
    EXPECT_TRUE(g_config.EnableAudio);
    EXPECT_EQ(g_config.Volume, 100);
    EXPECT_EQ(g_host.sdl_audio_mixer_volume, 128);
    desc_.offers_aspect = 1;
    ApplyLauncherSettings(&s, config_.c_str());
    EXPECT_EQ(g_config.DisplayAspect, 0);
    std::string written = testsupport::read_text(config_);
    EXPECT_NE(written.find("EnableAudio = 1"), std::string::npos) << written;
}

TEST_F(LauncherHandoff, TheShaderComesBackOnlyWhenOfferedAndEmptyMeansNone)
{
    read_config("[Graphics]\nShader = old.glslp\n");
    LauncherSettings s = build();
    EXPECT_STREQ(s.shader_path, "old.glslp");
    std::snprintf(s.shader_path, sizeof(s.shader_path), "new.glslp");
    ApplyLauncherSettings(&s, config_.c_str());
    EXPECT_STREQ(g_config.Shader, "old.glslp") << "not offered";
    desc_.offers_shader = 1;
    ApplyLauncherSettings(&s, config_.c_str());
    EXPECT_STREQ(g_config.Shader, "new.glslp");
    s.shader_path[0] = 0;
    ApplyLauncherSettings(&s, config_.c_str());
    EXPECT_EQ(g_config.Shader, nullptr);
}

TEST_F(LauncherHandoff, TheDescriptorTheHostFills)
{
    static const char *const kSha1[] = {"0123456789abcdef0123456789abcdef01234567"};
    static const char *const kAspects[] = {"Wide", "Tall"};
    desc_.region = "USA";
    desc_.rom_sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    desc_.rom_crc32 = "0badf00d";
    desc_.rom_sha1_list = kSha1;
    desc_.rom_sha1_count = 1;
    desc_.player_count = 0;
    desc_.sram_path = "saves/save.srm";
    desc_.launcher_offers_widescreen = 1;
    desc_.offers_rewind = 1;
    desc_.ingame_launcher = 1;
    desc_.get_mod_callbacks = game_mods;
    corvane_descriptor_decode_identity(&desc_);
    read_config("");
    build();
    const TirvoLauncherCDescriptor &d = launcher_desc_;
    EXPECT_STREQ(d.title, "Voltaris");
    EXPECT_STREQ(d.subtitle, "(USA)");
    EXPECT_STREQ(d.system_label, "SUPER NINTENDO");
    EXPECT_STREQ(d.media_word, "ROM");
    EXPECT_EQ(d.crc32_expected, 1);
    EXPECT_EQ(d.expected_crc32, 0x0badf00du);
    ASSERT_EQ(d.sha256_count, 1u);
    EXPECT_EQ(d.expected_sha256[0][0], 0xe3);
    EXPECT_EQ(d.sha1_count, 1u);
    EXPECT_EQ(d.expected_sha1, kSha1);
    EXPECT_EQ(d.player_count, 1);
    EXPECT_STREQ(d.config_path, config_.c_str());
    EXPECT_STREQ(d.sram_path, "saves/save.srm");
    EXPECT_EQ(d.widescreen_offered, 1);
    EXPECT_EQ(d.renderer_offered + d.vsync_offered + d.frame_blend_offered + d.run_ahead_offered, 4);
    EXPECT_EQ(d.rewind_offered, 1);
    EXPECT_EQ(d.shader_offered, 0);
    EXPECT_EQ(d.display_aspect_offered, 0);
    EXPECT_EQ(d.aspect_labels, nullptr);
    EXPECT_EQ(d.renderer_count, g_renderer_count);
    EXPECT_GE(d.renderer_count, 2);
    EXPECT_EQ(d.mods, &kMods);
    EXPECT_EQ(d.in_game_launcher, 1);
    EXPECT_EQ(d.game_running, 0);
    EXPECT_EQ(d.netplay, nullptr);

    // Over a running game there is no battery-save row; the host's aspect choice, or the game's own list.
    build(1);
    EXPECT_EQ(launcher_desc_.game_running, 1);
    EXPECT_EQ(launcher_desc_.sram_path, nullptr);
    desc_.offers_aspect = 1;
    build();
    EXPECT_EQ(launcher_desc_.display_aspect_offered, 1);
    ASSERT_EQ(launcher_desc_.aspect_count, 3);
    EXPECT_STREQ(launcher_desc_.aspect_labels[1], "8:7 (Square pixels)");
    EXPECT_STREQ(launcher_desc_.aspect_title, "Display aspect");
    desc_.aspect_labels = kAspects;
    desc_.aspect_count = 2;
    desc_.customize_launcher = customize;
    build();
    EXPECT_EQ(launcher_desc_.display_aspect_offered, 0);
    EXPECT_EQ(launcher_desc_.aspect_labels, kAspects);
    EXPECT_STREQ(launcher_desc_.aspect_title, "Aspect ratio");
    EXPECT_EQ(s_customized, 1);
    EXPECT_STREQ(launcher_desc_.lobby_text, "customized") << "the game's hook runs last";
}

TEST_F(LauncherHandoff, TheKeyMapTakesAChordTheLauncherWrote)
{
    read_config("[KeyMap]\nFullscreen = Alt+Return\n");
    keymap_install_config_sink();
    ConfigReloadKeyMap(config_.c_str());
    ASSERT_NE(FindCmdForSdlKey(SDLK_F9, SDL_KMOD_LCTRL), kCmdFullscreen);

    TirvoLauncherCDescriptor snes = {};
    snes.system_label = "SUPER NINTENDO";
    snes.config_path = config_.c_str();
    std::unique_ptr<LauncherModel> model(new LauncherModel);
    launcher_model_init(model.get(), nullptr, &snes, nullptr);
    launcher_binds_keep_config_path(config_.c_str());
    int32_t index = -1;
    for (int32_t i = 0; i < kLauncherHotkeyCount; i++)
        if (std::strcmp(kHotkeyKey[i], "Fullscreen") == 0)
            index = i;
    ASSERT_GE(index, 0);
    launcher_binds_set_hotkey(model.get(), index, SDLK_F9, SDL_KMOD_LCTRL);

    LauncherSettings s = build();
    ApplyLauncherSettings(&s, config_.c_str());
    EXPECT_EQ(FindCmdForSdlKey(SDLK_F9, SDL_KMOD_LCTRL), kCmdFullscreen);
    EXPECT_NE(testsupport::read_text(config_).find("Fullscreen = Ctrl+F9"), std::string::npos);
}

// Counts the renderer's reconfigurations.
int s_reconfigured;
void count_reconfigure()
{
    s_reconfigured++;
}

TEST_F(LauncherHandoff, EachLiveSettingApplies)
{
    std::string program = (dir_ / "voltaris").string();
    platform_paths_override_module_file_name(program.c_str());
    RendererFuncs saved_funcs = g_renderer_funcs;
    g_renderer_funcs.Reconfigure = count_reconfigure;
    s_reconfigured = 0;
    desc_.offers_rewind = 1;
    read_config("");
    g_config.FrameBlend = false;
    Config before = g_config;
    g_config.Fullscreen = 1;
    g_config.FrameBlend = true;
    g_config.RunAhead = 2;
    g_config.RewindEnabled = true;
    g_config.RewindDepth = 30;
    g_config.RewindInterval = 4;
    ApplyLiveSettings(&before);
    EXPECT_NE(g_host.win_flags & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_NE(g_blend, nullptr);
    EXPECT_FALSE(hostevents::breadcrumbs_starting("frame blending on").empty());
    EXPECT_EQ(snes_runahead_frames(), 2);
    EXPECT_EQ(snes_rewind_enabled(), 1);
    EXPECT_EQ(s_reconfigured, 1);
    EXPECT_TRUE(fs::exists(dir_ / "keybinds.ini")) << "the keyboard bindings beside the program are read again";

    before = g_config;
    g_config.Fullscreen = 0;
    g_config.FrameBlend = false;
    g_config.RunAhead = 0;
    ApplyLiveSettings(&before);
    EXPECT_EQ(g_host.win_flags & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_EQ(snes_runahead_frames(), 0);
    snes_rewind_shutdown();
    g_renderer_funcs = saved_funcs;
    platform_paths_override_module_file_name(nullptr);
}

TEST_F(LauncherHandoff, PlayerTwoOnAGamepadReopensThePadsAndAPadTakesTheSecondSlot)
{
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
    GamepadSlotsInit();
    testsupport::VirtualGamepads pads;
    read_config("[Controller]\nSourceP1 = 1\nSourceP2 = 1\n[GamepadMap]\nEnableGamepad1 = 0\nEnableGamepad2 = 0\n");
    SDL_JoystickID pad = pads.attach("Handoff Pad");
    OpenAllGamepads();
    EXPECT_EQ(g_gamepad[0].device_id, -1);
    EXPECT_EQ(g_gamepad[1].device_id, -1) << "no player is on a gamepad";

    Config before = g_config;
    LauncherSettings s = build();
    s.player_source[1] = 2;
    testing::internal::CaptureStdout();
    ApplyLauncherSettings(&s, config_.c_str());
    EXPECT_TRUE(g_config.EnableGamepad2);
    ApplyLiveSettings(&before);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_gamepad[0].device_id, -1);
    EXPECT_EQ(g_gamepad[1].device_id, (int32_t)pad) << out;
    EXPECT_NE(out.find("Found controller 'Handoff Pad' assigning to player 2"), std::string::npos) << out;

    CloseAllGamepads();
    pads.detach_all();
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
}

}  // namespace
