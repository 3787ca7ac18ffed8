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
#include "launcher/launcher_settings_bridge.h"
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
        // config.local.ini lies in the working directory and the keyboard bindings a hand-off reads again
        // beside the program: both in the test's folder.
        old_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        program_ = (dir_ / "voltaris").string();
        platform_paths_override_module_file_name(program_.c_str());
    }
    void TearDown() override
    {
        g_game = saved_game_;
        ConfigReset();
        platform_paths_override_module_file_name(nullptr);
        fs::current_path(old_cwd_);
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
    fs::path old_cwd_;
    std::string program_;
    std::string config_;
};

// The launcher is handed the sources the game plays with: without [Controller] lines that is player 1 on
// the keyboard and player 2 on nothing, whatever the gamepad switches say (they only let a pad take the
// slot); a source from config.ini stands when config.local.ini says nothing about it.
TEST_F(LauncherHandoff, PlayerSourcesAreTheOnesTheGameUses)
{
    struct Case {
        const char *config;
        const char *local;  // config.local.ini in the working directory, or none
        int32_t p1, p2;
    } cases[] = {
        {"[GamepadMap]\nEnableGamepad1 = 1\nEnableGamepad2 = 1\n", nullptr, 1, 0},
        {"[GamepadMap]\nEnableGamepad1 = 0\nEnableGamepad2 = 0\n", nullptr, 1, 0},
        {"[GamepadMap]\nEnableGamepad1 = 1\nEnableGamepad2 = 1\n[Controller]\nSourceP1 = 0\nSourceP2 = 1\n", nullptr, 0,
         1},
        {"[Controller]\nSourceP1 = 2\n", "[Sound]\nVolume = 40\n", 2, 0},
        {"[Controller]\nSourceP1 = 2\n", "[Controller]\nSourceP1 = 1\nSourceP2 = 2\n", 1, 2},
    };
    for (const Case &c : cases) {
        testsupport::write_text(config_, c.config);
        fs::remove(dir_ / "config.local.ini");
        if (c.local)
            testsupport::write_text(dir_ / "config.local.ini", c.local);
        ConfigReset();
        ParseConfigFile(config_.c_str());
        if (c.local)
            ParseConfigFile("config.local.ini");
        LauncherSettings s = build();
        EXPECT_EQ(s.player_source[0], c.p1) << c.config << (c.local ? c.local : "");
        EXPECT_EQ(s.player_source[1], c.p2) << c.config << (c.local ? c.local : "");
    }
}

// Opening and closing the launcher without touching anything leaves every setting as the game read it, the
// next start included, even where the block keeps a coarser form (a dead zone in whole percent, one source
// for a source and a gamepad switch, a scale of 0 for unset).
TEST_F(LauncherHandoff, ALauncherRunThatChangesNothingLeavesEverySetting)
{
    const char *const configs[] = {
        "",
        "[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = true\nGamepadDeadzone = 5000\n",
        "[Controller]\nSourceP1 = 2\nSourceP2 = 1\n[GamepadMap]\nEnableGamepad1 = false\nEnableGamepad2 = true\n",
        "[Graphics]\nWindowScale = 4\nFullscreen = 1\nVSync = adaptive\nOutputMethod = OpenGL\nRenderer = opengl\n"
        "[Sound]\nAudioFreq = 48000\nVolume = 35\n[General]\nRunAhead = 2\n",
        "[Sound]\nEnableAudio = 0\n",
    };
    for (const char *text : configs) {
        SCOPED_TRACE(text);
        read_config(text);
        const Config read = g_config;
        LauncherSettings s = build();
        ApplyLauncherSettings(&s, config_.c_str());
        ConfigReset();
        ParseConfigFile(config_.c_str());
        EXPECT_EQ(g_config.SourceP1, read.SourceP1);
        EXPECT_EQ(g_config.SourceP2, read.SourceP2);
        EXPECT_EQ(g_config.EnableGamepad1, read.EnableGamepad1);
        EXPECT_EQ(g_config.EnableGamepad2, read.EnableGamepad2);
        EXPECT_EQ(g_config.GamepadDeadzone, read.GamepadDeadzone);
        EXPECT_EQ(g_config.Fullscreen, read.Fullscreen);
        EXPECT_EQ(g_config.VSync, read.VSync);
        EXPECT_EQ(g_config.OutputMethod, read.OutputMethod);
        EXPECT_EQ(g_config.EnableAudio, read.EnableAudio);
        EXPECT_EQ(g_config.AudioFreq, read.AudioFreq);
        EXPECT_EQ(g_config.Volume, read.Volume);
        EXPECT_EQ(g_config.RunAhead, read.RunAhead);
        // An unset scale opens at 2x; the launcher keeps exactly that.
        EXPECT_EQ(g_config.WindowScale, read.WindowScale ? read.WindowScale : 2);
    }
}

// The launcher shows what the game will use: the host's reading of config.ini and config.local.ini, handed
// over in the block, and the launcher's own reading of the same files agree, out-of-range values included.
TEST_F(LauncherHandoff, TheLauncherReadsTheFilesAsTheGameDoes)
{
    struct Case {
        const char *config;
        const char *local;
    } cases[] = {
        {"[Graphics]\nWindowScale = 4\n", "[Graphics]\nWindowScale = 2\n"},
        {"[Graphics]\nFullscreen = 7\nWindowScale = 99999999999999999999\n", nullptr},
        {"[Graphics]\nFullscreen = 1\n[Sound]\nVolume = 50\nAudioFreq = 48000\n",
         "[Graphics]\nFullscreen = 257\n[Sound]\nVolume = 250\nAudioFreq = 96000\n"},
        {"[Controller]\nSourceP1 = 2\n[Graphics]\nVSync = adaptive\n", "[Controller]\nSourceP1 = 5\n[Graphics]\nVSync = no\n"},
        {"[Graphics]\nWindowScale = 9\nOutputMethod = OpenGL\n[General]\nRunAhead = 7\nSkipLauncher = 1\n",
         "[Graphics]\nOutputMethod = SDL\n"},
    };
    launcher_desc_.system_label = "SUPER NINTENDO";
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.config) + "--- local ---\n" + (c.local ? c.local : "(none)"));
        testsupport::write_text(config_, c.config);
        fs::remove(dir_ / "config.local.ini");
        if (c.local)
            testsupport::write_text(dir_ / "config.local.ini", c.local);
        ConfigReset();
        testing::internal::CaptureStderr();
        ParseConfigFile(config_.c_str());
        if (c.local)
            ParseConfigFile("config.local.ini");
        testing::internal::GetCapturedStderr();
        const LauncherSettings host = build();
        LauncherSettings shown = host;
        launcher_settings_load(&shown, &launcher_desc_);
        EXPECT_EQ(shown.window_scale, host.window_scale);
        EXPECT_EQ(shown.fullscreen, host.fullscreen);
        EXPECT_EQ(shown.output_method, host.output_method);
        EXPECT_EQ(shown.volume, host.volume);
        EXPECT_EQ(shown.audio_freq, host.audio_freq);
        EXPECT_EQ(shown.player_source[0], host.player_source[0]);
        EXPECT_EQ(shown.vsync, host.vsync);
        EXPECT_EQ(shown.run_ahead, host.run_ahead);
        EXPECT_EQ(shown.skip_launcher, host.skip_launcher);
    }
}

// A source the player chose in the launcher is taken with its gamepad switch: a gamepad player's slot
// takes a pad, a keyboard player's does not.
TEST_F(LauncherHandoff, AChosenSourceSetsItsGamepadSwitch)
{
    read_config("");
    LauncherSettings s = build();
    s.player_source[0] = 2;
    ApplyLauncherSettings(&s, config_.c_str());
    EXPECT_EQ(g_config.SourceP1, 2);
    EXPECT_TRUE(g_config.EnableGamepad1);
    s = build();
    s.player_source[0] = 1;
    ApplyLauncherSettings(&s, config_.c_str());
    EXPECT_EQ(g_config.SourceP1, 1);
    EXPECT_FALSE(g_config.EnableGamepad1);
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

    // config VSync 0 off, 1 on, 2 adaptive <-> block 2 off, 1 on, 3 adaptive; a value the player did not
    // change is not taken back, so each is chosen here coming from another one.
    const int pairs[3][2] = {{0, 2}, {1, 1}, {2, 3}};
    for (const auto &pair : pairs) {
        g_config.VSync = (uint8_t)pair[0];
        s = build();
        EXPECT_EQ(s.vsync, pair[1]) << "config " << pair[0];
        g_config.VSync = (uint8_t)((pair[0] + 1) % 3);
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
    // The switch the player left alone is not written at all: the file keeps what it said.
    std::string written = testsupport::read_text(config_);
    EXPECT_EQ(written.find("EnableAudio"), std::string::npos) << written;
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
    desc_.state_menu_keys = 1;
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
    EXPECT_EQ(d.state_menu_keys, 1);  // the launcher shows the game's default keys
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
