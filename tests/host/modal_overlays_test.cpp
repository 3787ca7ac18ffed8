// The modal overlays: the filmstrip's pad timing and the restart decision as tables; the visit loop with
// a scripted overlay inside real runs of the demo cartridge (quit inside, a button held at close, the
// browser over a paused game); the in-game launcher's play and its self-test in process; and the
// self-test and demo switches end to end through the game's executable.
#include <gtest/gtest.h>

#include "diagnostics/host_report.h"
#include "host/audio_output.h"
#include "host/descriptor.h"
#include "host/gamepad.h"
#include "host/host_main.h"
#include "host/host_relaunch.h"
#include "host/keymap.h"
#include "host/modal_overlays.h"
#include "host/qrv_config.h"
#include "host_child.h"
#include "host_events.h"
#include "overlays/snes_savestate_menu.h"
#include "platform/platform_paths.h"
#include "platform/platform_switches.h"
#include "console/snes.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "support/test_support.h"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <functional>

namespace {

namespace fs = std::filesystem;

// ---- the filmstrip's pad ------------------------------------------------------------------------------

constexpr uint32_t kB = 0x1, kLeft = 0x40, kRight = 0x80, kA = 0x100;
constexpr uint32_t kOlder = kFilmstripStepOlder, kNewer = kFilmstripStepNewer;

struct PadPump {
    uint64_t ms;
    uint32_t raw;
    uint32_t expected;
};

void run_pumps(const std::vector<PadPump> &pumps)
{
    FilmstripPad pad = {};
    for (const PadPump &p : pumps)
        EXPECT_EQ(ModalFilmstripPadStep(&pad, p.raw, p.ms), p.expected) << "at " << p.ms << " ms";
}

TEST(FilmstripPad, HeldRightStepsAtThePressAt350MsAndThenEvery90Ms)
{
    run_pumps({{1000, kRight, kNewer},
               {1008, kRight, 0},
               {1349, kRight, 0},
               {1350, kRight, kNewer},
               {1439, kRight, 0},
               {1440, kRight, kNewer},
               {1529, kRight, 0},
               {1530, kRight, kNewer},
               {1600, 0, 0},
               // A new press is a new hold.
               {1700, kLeft, kOlder},
               {2049, kLeft, 0},
               {2050, kLeft, kOlder}});
}

TEST(FilmstripPad, LeftAndRightTogetherNeverRepeat)
{
    run_pumps({{0, kRight, kNewer},
               {100, kRight | kLeft, kOlder},  // the new press steps once; both held: no repeat
               {500, kRight | kLeft, 0},
               {2000, kRight | kLeft, 0},
               // Letting go of Right leaves Left held alone: its hold begins now, without a step.
               {2100, kLeft, 0},
               {2449, kLeft, 0},
               {2451, kLeft, kOlder}});
}

TEST(FilmstripPad, EdgesAtTheFirstPumpAndButtonsInTheirOrder)
{
    // Everything held at the first pump counts as pressed; A commits before B closes.
    run_pumps({{0, kA | kB | kLeft, kOlder | kFilmstripCommit | kFilmstripClose},
               {8, kA | kB | kLeft, 0},
               {16, kLeft, 0},
               {24, kLeft | kB, kFilmstripClose}});
}

// ---- the restart decision -----------------------------------------------------------------------------

TEST(RestartDecision, ReasonsInTheirOrder)
{
    testsupport::TempDir dir;
    fs::path rom = dir / "game.sfc";
    fs::copy_file(testsupport::cartridge_dir() / "demo.sfc", rom);
    std::vector<uint8_t> bytes = testsupport::read_file(rom);
    fs::path copy = dir / "copy of game.sfc";
    testsupport::write_file(copy, bytes);
    std::vector<uint8_t> changed = bytes;
    changed.back() ^= 0xFF;
    fs::path same_size = dir / "patched.sfc";
    testsupport::write_file(same_size, changed);
    changed.push_back(0);
    fs::path longer = dir / "longer.sfc";
    testsupport::write_file(longer, changed);

    ConfigReset();
    const Config before = g_config;
    struct Row {
        const char *what;
        std::function<void(Config &)> change;
        std::string rom_out;
        bool selftest;
        const char *expected;
    };
    const std::vector<Row> rows = {
        {"nothing", [](Config &) {}, "", false, nullptr},
        {"window scale only", [](Config &c) { c.WindowScale += 1; }, "", false, nullptr},
        {"audio rate", [](Config &c) { c.AudioFreq = 32000; }, "", false, "the audio rate"},
        {"audio output", [](Config &c) { c.EnableAudio = !c.EnableAudio; }, "", false, "audio output"},
        {"output method", [](Config &c) { c.OutputMethod = (uint8_t)(c.OutputMethod == 2 ? 0 : 2); }, "", false,
         "the renderer"},
        {"renderer", [](Config &c) { std::snprintf(c.Renderer, sizeof(c.Renderer), "%s", "other"); }, "", false,
         "the renderer"},
        {"audio output before the rate",
         [](Config &c) {
             c.EnableAudio = !c.EnableAudio;
             c.AudioFreq = 32000;
         },
         "", false, "audio output"},
        {"renderer before the rate",
         [](Config &c) {
             c.OutputMethod = (uint8_t)(c.OutputMethod == 2 ? 0 : 2);
             c.AudioFreq = 32000;
         },
         "", false, "the renderer"},
        {"the same path", [](Config &) {}, rom.string(), false, nullptr},
        {"another path to the same bytes", [](Config &) {}, copy.string(), false, nullptr},
        {"same size, other bytes", [](Config &) {}, same_size.string(), false, "a different ROM"},
        {"another size", [](Config &) {}, longer.string(), false, "a different ROM"},
        {"a different ROM before the rate", [](Config &c) { c.AudioFreq = 32000; }, longer.string(), false,
         "a different ROM"},
        {"the self-test", [](Config &) {}, "", true, "the self-test"},
        {"a setting before the self-test", [](Config &c) { c.AudioFreq = 32000; }, "", true, "the audio rate"},
    };
    for (const Row &row : rows) {
        Config after = before;
        row.change(after);
        const char *reason = ModalRestartReason(&before, &after, row.rom_out.c_str(), rom.c_str(), row.selftest);
        EXPECT_STREQ(reason, row.expected) << row.what;
    }
}

// ---- the pad self-test's verdict ----------------------------------------------------------------------

// Without a virtual pad (none attached here) the steps still run their phases; what the gamepad layer saw
// open decides the verdict. Each step acts once per frame counter.
TEST(PadSelftest, PhasesAndVerdicts)
{
    struct Row {
        uint32_t opened;
        bool failed_before;
        const char *verdict;
    };
    const Row rows[] = {
        {3, false, "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n"},
        {1, false,
         "[overlay_selftest_pad] FAIL: rewind never opened from the pad gesture\n[overlay_selftest_pad] FAIL\n"},
        {0, false,
         "[overlay_selftest_pad] FAIL: the save-state browser never opened from the pad gesture\n"
         "[overlay_selftest_pad] FAIL\n"},
        // Both opened, but one did not close: no overlay is blamed for not opening.
        {3, true, "[overlay_selftest_pad] FAIL\n"},
    };
    setenv("CORVANE_OVERLAY_SELFTEST_PAD", "0x10", 1);
    switches_reload();
    for (const Row &row : rows) {
        ModalSelftestReset();
        g_selftest_pad = nullptr;
        g_selftest_pad_opened = row.opened;
        g_selftest_pad_failed = row.failed_before;
        testing::internal::CaptureStderr();
        for (uint32_t frame : {15u, 16u, 16u, 17u, 76u, 76u, 100u, 136u, 136u, 137u})
            ModalPadSelftestStep(frame);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, std::string("[overlay_selftest_pad] frame 16: holding Select+R on the pad\n"
                                   "[overlay_selftest_pad] frame 76: holding Select+R3 on the pad\n") +
                           row.verdict)
            << row.opened << " " << row.failed_before;
        EXPECT_EQ(ModalSelftestFailed(), !(row.opened == 3 && !row.failed_before));
    }
    unsetenv("CORVANE_OVERLAY_SELFTEST_PAD");
    switches_reload();
    ModalSelftestReset();
    g_selftest_pad_failed = false;
}

// The chord pressed at F is still held frames later while its overlay has not opened, and is let go after
// 50 pumps without it; one seen open ends the hold at once.
TEST(PadSelftest, AChordStaysHeldUntilItsOverlayOpensOrFiftyPumpsPass)
{
    ASSERT_TRUE(SDL_Init(SDL_INIT_JOYSTICK)) << SDL_GetError();
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.nbuttons = 15;
    SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    ASSERT_NE(id, 0u) << SDL_GetError();
    g_selftest_pad = SDL_OpenJoystick(id);
    ASSERT_NE(g_selftest_pad, nullptr) << SDL_GetError();
    auto held = [] {
        SDL_UpdateJoysticks();
        return SDL_GetJoystickButton(g_selftest_pad, SDL_GAMEPAD_BUTTON_BACK) &&
               SDL_GetJoystickButton(g_selftest_pad, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
    };
    setenv("CORVANE_OVERLAY_SELFTEST_PAD", "10", 1);
    switches_reload();
    for (bool opens : {false, true}) {
        ModalSelftestReset();
        g_selftest_pad_opened = 0;
        testing::internal::CaptureStderr();
        ModalPadSelftestStep(10);
        for (uint32_t frame = 11; frame <= 14; frame++) {
            ModalPadSelftestStep(frame);
            EXPECT_TRUE(held()) << "frame " << frame;
        }
        if (opens) {
            g_selftest_pad_opened = 1;
            ModalPadSelftestStep(15);
            EXPECT_FALSE(held()) << "seen open, the chord is let go";
        } else {
            for (int pump = 5; pump < 50; pump++)
                ModalPadSelftestStep(14);
            EXPECT_TRUE(held()) << "49 pumps after the press";
            ModalPadSelftestStep(14);
            EXPECT_FALSE(held()) << "50 pumps after the press";
        }
        testing::internal::GetCapturedStderr();
    }
    unsetenv("CORVANE_OVERLAY_SELFTEST_PAD");
    switches_reload();
    ModalSelftestReset();
    SDL_CloseJoystick(g_selftest_pad);
    g_selftest_pad = nullptr;
    g_selftest_pad_phase = 0;
    g_selftest_pad_opened = 0;
    SDL_DetachVirtualJoystick(id);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// ---- runs of the demo cartridge in process ------------------------------------------------------------

struct Hooks {
    std::function<void(uint32_t frame)> at_frame;
    uint32_t frames = 0;
};
Hooks *s_hooks;

void on_frame_done(const FrameReport *report)
{
    s_hooks->frames = report->frames_simulated;
    if (s_hooks->at_frame)
        s_hooks->at_frame(report->frames_simulated);
}

double s_fake_time;
std::function<void(uint32_t ms)> s_on_fake_sleep;
double fake_now()
{
    s_fake_time += 0.0001;
    return s_fake_time;
}
void fake_sleep(uint32_t ms)
{
    s_fake_time += ms ? ms / 1000.0 : 0.00005;
    if (s_on_fake_sleep)
        s_on_fake_sleep(ms);
}

using hostevents::breadcrumbs_starting;
using hostevents::push_key;

void push_quit()
{
    SDL_Event quit = {};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
}

// A browser that opens on the rising edge of Select+R like the real one and runs a script per pump.
struct ScriptedOverlay {
    bool open = false;
    uint32_t previous = 0;
    int32_t pump = 0;
    int32_t visits = 0;
    std::function<void(int32_t pump, uint32_t raw)> script;
};
ScriptedOverlay *s_scripted;

int scripted_open(uint32_t bits)
{
    constexpr uint32_t kSelectR = (1u << 2) | (1u << 11);
    if ((bits & kSelectR) == kSelectR && (s_scripted->previous & kSelectR) != kSelectR && !s_scripted->open) {
        s_scripted->open = true;
        s_scripted->pump = 0;
        s_scripted->visits += 1;
    }
    s_scripted->previous = bits;
    return s_scripted->open;
}
int scripted_is_open()
{
    return s_scripted->open;
}
void scripted_close()
{
    s_scripted->open = false;
}
void scripted_pump(uint32_t raw, uint64_t)
{
    if (s_scripted->script)
        s_scripted->script(s_scripted->pump, raw);
    s_scripted->pump += 1;
}
const ModalOverlayOps kScriptedOps = {"scripted OPEN",  "scripted CLOSED after %u pumps", scripted_open,
                                      scripted_is_open, scripted_close,                    nullptr,
                                      scripted_pump,    nullptr,                           true};

class ModalRun : public testing::Test {
protected:
    void SetUp() override
    {
        old_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        program_ = (dir_ / "host").string();
        platform_paths_override_module_file_name(program_.c_str());
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ConfigReset();
        host_report_reset();
        KeyMapClear();
        GamepadMapClear();
        s_hooks = &hooks_;
        s_scripted = &scripted_;
        ModalInstallOverlayOps(&kScriptedOps, nullptr);
        desc_.display_name = "Voltaris";
        desc_.env_prefix = "MODALGAME";
        desc_.game_info = const_cast<RtlGameInfo *>(snes_generic_frame_driver_game_info("modal"));
        desc_.on_frame_done = on_frame_done;
        write_config();
    }
    void TearDown() override
    {
        for (const char *name : {"CORVANE_RUN_FRAMES", "CORVANE_INGAME_LAUNCHER_SELFTEST",
                                 "CORVANE_INGAME_LAUNCHER_SELFTEST_RESTART", "MODALGAME_INGAME_LAUNCHER_SELFTEST",
                                 "MODALGAME_INGAME_LAUNCHER_SELFTEST_RESTART"})
            unsetenv(name);
        switches_reload();
        ModalInstallOverlayOps(nullptr, nullptr);
        corvane_host_set_time_source(nullptr, nullptr);
        s_on_fake_sleep = nullptr;
        platform_paths_override_module_file_name(nullptr);
        fs::current_path(old_cwd_);
        s_hooks = nullptr;
        s_scripted = nullptr;
    }
    void write_config(const std::string &extra_from = "", const std::string &extra_to = "")
    {
        char *text = ConfigDefaultText(nullptr, false);
        std::string config = text;
        std::free(text);
        config.replace(config.find("DisableFrameDelay = 0"), 21, "DisableFrameDelay = 1");
        if (!extra_from.empty())
            config.replace(config.find(extra_from), extra_from.size(), extra_to);
        testsupport::write_file(dir_ / "config.ini", std::vector<uint8_t>(config.begin(), config.end()));
    }
    int run_demo(int frames)
    {
        setenv("CORVANE_RUN_FRAMES", std::to_string(frames).c_str(), 1);
        std::string config = (dir_ / "config.ini").string();
        std::string rom = (testsupport::cartridge_dir() / "demo.sfc").string();
        std::vector<char *> argv = {program_.data(), const_cast<char *>("--config"), config.data(), rom.data(),
                                    nullptr};
        return corvane_desktop_main(&desc_, 4, argv.data());
    }

    testsupport::TempDir dir_;
    fs::path old_cwd_;
    std::string program_;
    DesktopGameDescriptor desc_ = {};
    Hooks hooks_;
    ScriptedOverlay scripted_;
};

TEST_F(ModalRun, AQuitInsideClosesTheOverlayAfterOneMorePumpAndEndsTheRun)
{
    hooks_.at_frame = [](uint32_t frame) {
        if (frame == 3)
            HandleCommand(kCmdSaveStateMenu, true);
    };
    scripted_.script = [](int32_t pump, uint32_t) {
        EXPECT_TRUE(g_overlay_modal);
        if (pump == 3)
            push_quit();
    };
    ASSERT_EQ(run_demo(100), 0);
    EXPECT_EQ(hooks_.frames, 3u);
    EXPECT_EQ(scripted_.visits, 1);
    EXPECT_FALSE(g_overlay_modal);
    EXPECT_EQ(breadcrumbs_starting("scripted OPEN").size(), 1u);
    // The quit pushed during pump 3 is seen by pump 4, which still runs; five pumps in all.
    EXPECT_EQ(breadcrumbs_starting("scripted CLOSED after 5 pumps").size(), 1u);
    EXPECT_EQ(breadcrumbs_starting("exit: loop ended after 3 frames").size(), 1u);
}

// The demo keeps its ball's column at $1A; Right on pad 1 moves it.
TEST_F(ModalRun, AButtonHeldAtCloseReachesTheGuestOnlyAfterReleaseAndANewPress)
{
    static std::vector<uint8_t> column;
    column.clear();
    hooks_.at_frame = [](uint32_t frame) {
        column.push_back(g_ram[0x1A]);
        if (frame == 3)
            HandleCommand(kCmdSaveStateMenu, true);
        if (frame == 15)
            g_host.loop.pad_buttons &= ~kRight;
        if (frame == 18)
            g_host.loop.pad_buttons |= kRight;
    };
    // Right is pressed on the pad inside the browser and still held when it closes.
    scripted_.script = [](int32_t pump, uint32_t) {
        if (pump == 1)
            g_host.loop.pad_buttons |= kRight;
        if (pump == 2)
            scripted_close();
    };
    ASSERT_EQ(run_demo(40), 0);
    ASSERT_EQ(column.size(), 40u);
    EXPECT_EQ(scripted_.visits, 1);
    for (size_t frame = 4; frame <= 18; frame++)
        EXPECT_EQ(column[frame - 1], column[2]) << "frame " << frame << ": the held button stays hidden";
    EXPECT_GT(column[39], column[17]) << "pressed again, it reaches the guest";
}

TEST_F(ModalRun, TheBrowserOpensOverAPausedGameAndLeavesItPaused)
{
    corvane_host_set_time_source(fake_now, fake_sleep);
    s_fake_time = 1000.0;
    static int paused_sleeps;
    static bool device_paused_inside, device_paused_after, paused_after;
    paused_sleeps = 0;
    device_paused_inside = device_paused_after = paused_after = false;
    hooks_.at_frame = [](uint32_t frame) {
        if (frame == 3)
            push_key(SDLK_P, SDL_KMOD_LSHIFT);  // Pause = Shift+p
    };
    // Paused, the loop sleeps 16 ms per pass: the hotkey opens the browser at the 5th pass; at the 10th
    // (the browser long closed) the state is looked at and the game resumed.
    s_on_fake_sleep = [](uint32_t ms) {
        if (!g_host.loop.paused || ms != 16)
            return;
        paused_sleeps += 1;
        if (paused_sleeps == 5)
            HandleCommand(kCmdSaveStateMenu, true);
        if (paused_sleeps == 10) {
            paused_after = g_host.loop.paused;
            device_paused_after = g_audio_device && SDL_AudioDevicePaused(g_audio_device);
            push_key(SDLK_P, SDL_KMOD_LSHIFT);
        }
    };
    scripted_.script = [](int32_t pump, uint32_t) {
        if (pump == 1) {
            device_paused_inside = g_audio_device && SDL_AudioDevicePaused(g_audio_device);
            scripted_close();
        }
    };
    ASSERT_EQ(run_demo(8), 0);
    EXPECT_EQ(hooks_.frames, 8u);
    EXPECT_EQ(scripted_.visits, 1);
    EXPECT_EQ(paused_sleeps, 10);
    EXPECT_TRUE(device_paused_inside);
    EXPECT_TRUE(paused_after);
    EXPECT_TRUE(device_paused_after) << "closing the browser must not resume the stream of a paused game";
    EXPECT_EQ(breadcrumbs_starting("scripted CLOSED after 2 pumps").size(), 1u);
}

// A key tapped inside the save-state browser, its key-up in the same pump as its key-down, still moves
// the selection: Down (player 1's Down key) once, then Escape closes.
TEST_F(ModalRun, AKeyTapWithinOnePumpStillCountsInTheBrowser)
{
    ModalInstallOverlayOps(nullptr, nullptr);
    corvane_host_set_time_source(fake_now, fake_sleep);
    s_fake_time = 1000.0;
    static int pumps;
    static int32_t selected;
    pumps = 0;
    selected = -1;
    hooks_.at_frame = [](uint32_t frame) {
        if (frame == 3)
            HandleCommand(kCmdSaveStateMenu, true);
    };
    s_on_fake_sleep = [](uint32_t ms) {
        if (!g_overlay_modal || ms != 8)
            return;
        pumps += 1;
        if (pumps == 2)
            push_key(SDLK_DOWN, SDL_KMOD_NONE);
        if (pumps == 5) {
            selected = snes_savestate_menu_selected();
            push_key(SDLK_ESCAPE, SDL_KMOD_NONE);
        }
    };
    ASSERT_EQ(run_demo(6), 0);
    EXPECT_EQ(selected, 1) << "the tap moved the selection from slot 0 to slot 1";
    EXPECT_EQ(breadcrumbs_starting("save-state browser CLOSED").size(), 1u);
}

// The launcher self-test has nothing to check when the launcher shows no window (SDL's dummy driver cannot
// open it) or with a game that has no in-game launcher: it says so and the run ends with status 1.
TEST_F(ModalRun, LauncherSelftestSaysWhenItHasNothingToTestAndFailsTheRun)
{
    struct Row {
        int32_t ingame_launcher;
        const char *line;
        size_t visits;
    };
    const Row rows[] = {
        {1,
         "[ingame_launcher_selftest] FAILED: the launcher showed no window (it could not open, or no window loop is "
         "installed): the visit showed nothing to test\n",
         1},
        {0, "[ingame_launcher_selftest] FAILED: this game has no in-game launcher to open\n", 0},
    };
    setenv("CORVANE_INGAME_LAUNCHER_SELFTEST", "0xA", 1);
    for (const Row &row : rows) {
        host_report_reset();
        desc_.ingame_launcher = row.ingame_launcher;
        testing::internal::CaptureStderr();
        int status = run_demo(30);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1) << err;
        EXPECT_EQ(hooks_.frames, 30u);
        EXPECT_TRUE(hostchild::contains(err, row.line)) << err;
        EXPECT_EQ(hostchild::contains(err, "[ingame_launcher_selftest] opening the launcher at frame 10\n"),
                  row.visits == 1)
            << err;
        EXPECT_EQ(breadcrumbs_starting("in-game launcher OPEN").size(), row.visits);
        EXPECT_EQ(breadcrumbs_starting("in-game launcher: action=2 rom=(unchanged)").size(), row.visits);
        EXPECT_EQ(breadcrumbs_starting("shutdown: a self-test FAILED").size(), 1u);
        EXPECT_FALSE(g_overlay_modal);
        SnesFree();  // the run leaves its machine for the process's end; the next row builds its own
    }
}

// The pad self-test when the pad is looked at only every few frames (SDL's own joystick update is off;
// the test updates the pad after every third frame, and at every pump inside an overlay). A chord pressed
// for one frame and released on the next falls between two looks; a chord held until its overlay opens
// is seen whatever the spacing.
TEST_F(ModalRun, PadSelftestHoldsEachChordUntilItsOverlayOpensHoweverManyFramesRunBetweenPumps)
{
    ModalInstallOverlayOps(nullptr, nullptr);
    desc_.offers_rewind = 1;
    corvane_host_set_time_source(fake_now, fake_sleep);
    s_fake_time = 1000.0;
    setenv("SDL_AUTO_UPDATE_JOYSTICKS", "0", 1);
    setenv("CORVANE_OVERLAY_SELFTEST_PAD", "20", 1);
    hooks_.at_frame = [](uint32_t frame) {
        if (frame % 3 == 1)
            SDL_UpdateJoysticks();
    };
    s_on_fake_sleep = [](uint32_t) {
        if (g_overlay_modal)
            SDL_UpdateJoysticks();
    };
    testing::internal::CaptureStderr();
    int status = run_demo(150);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SDL_AUTO_UPDATE_JOYSTICKS");
    unsetenv("CORVANE_OVERLAY_SELFTEST_PAD");
    EXPECT_EQ(status, 0) << err;
    EXPECT_TRUE(hostchild::contains(err, "[overlay_selftest_pad] frame 20: holding Select+R on the pad\n")) << err;
    EXPECT_TRUE(hostchild::contains(err, "[overlay_selftest_pad] frame 80: holding Select+R3 on the pad\n")) << err;
    EXPECT_TRUE(hostchild::contains(
        err, "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n"))
        << err;
    EXPECT_EQ(breadcrumbs_starting("save-state browser OPEN").size(), 1u);
    EXPECT_EQ(breadcrumbs_starting("rewind filmstrip OPEN").size(), 1u);
    EXPECT_FALSE(g_selftest_pad_failed);
}

// Stands in for this executable when the run restarts: records its arguments beside itself, and in
// handed.txt what the restart handed on in its environment: the resume state it may remove, and whether
// the descriptor named for the files folder's lock is open in it and is a folder.
void write_argument_recorder(const fs::path &path)
{
    std::string text = "#!/bin/sh\n"
                       "dir=\"$(dirname \"$0\")\"\n"
                       "lock=none\n"
                       "if [ -n \"$CORVANE_FILES_LOCK_FD\" ] && [ -d \"/proc/$$/fd/$CORVANE_FILES_LOCK_FD\" ]; then lock=folder; fi\n"
                       "printf '%s\\n' \"$CORVANE_RESUME_HANDOFF\" \"$lock\" > \"$dir/handed.txt\"\n"
                       "printf '%s\\n' \"$@\" > \"$dir/args.tmp\"\nmv \"$dir/args.tmp\" \"$dir/args.txt\"\n";
    testsupport::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
    fs::permissions(path, fs::perms::owner_all);
}

std::string wait_for_arguments(const fs::path &dir)
{
    fs::path args = dir / "args.txt";
    testsupport::wait_until([&] { return fs::exists(args); });
    return hostchild::read_text(args);
}

// The launcher's play at frame 3 with the settings it had when it opened (`change` makes them differ
// from the live ones) and the ROM it returned.
struct Play {
    std::function<void(Config &before)> change;
    std::string rom_out;
    const char *exit_reason = nullptr;
    bool running = true;
};
Play *s_play;

void play_at_frame_3(uint32_t frame)
{
    if (frame != 3)
        return;
    static Config before;
    before = g_config;
    s_play->change(before);
    ModalLoopContext context = {&s_play->running, &s_play->exit_reason};
    ModalIngameLauncherPlay(&before, s_play->rom_out.c_str(), &context);
}

TEST_F(ModalRun, AChangedAudioRateRestartsFromAResumeState)
{
    write_argument_recorder(program_);
    Play play;
    play.change = [](Config &before) { before.AudioFreq = 22050; };
    s_play = &play;
    hooks_.at_frame = play_at_frame_3;
    ASSERT_EQ(run_demo(100), 0);
    EXPECT_EQ(hooks_.frames, 3u);
    EXPECT_FALSE(play.running);
    EXPECT_STREQ(play.exit_reason, "in-game launcher: restarting to apply a setting");
    EXPECT_EQ(breadcrumbs_starting("in-game launcher: the audio rate changed, which a running game cannot take; "
                                   "restarting from this moment")
                  .size(),
              1u);
    fs::path resume = fs::canonical(dir_.path()) / "saves" / "resume.sav";
    EXPECT_TRUE(fs::exists(resume));
    std::string rom = (testsupport::cartridge_dir() / "demo.sfc").string();
    EXPECT_EQ(wait_for_arguments(dir_.path()), "--no-launcher\n--config\n" + (dir_ / "config.ini").string() +
                                            "\n--resume-state\n" + resume.string() + "\n--rom\n" + rom + "\n");
    // The new process is told which file is the hand-off, and holds the files folder from its start.
    EXPECT_EQ(hostchild::read_text(dir_ / "handed.txt"), resume.string() + "\nfolder\n");
    EXPECT_EQ(std::getenv("CORVANE_FILES_LOCK_FD"), nullptr) << "handed on for the start only";
    EXPECT_EQ(std::getenv("CORVANE_RESUME_HANDOFF"), nullptr);
}

TEST_F(ModalRun, ADifferentRomRestartsWithoutAResumeState)
{
    write_argument_recorder(program_);
    std::vector<uint8_t> bytes = testsupport::read_file(testsupport::cartridge_dir() / "demo.sfc");
    bytes[0x100] ^= 0x55;
    fs::path other = dir_ / "other game.sfc";
    testsupport::write_file(other, bytes);
    Play play;
    play.change = [](Config &) {};
    play.rom_out = other.string();
    s_play = &play;
    hooks_.at_frame = play_at_frame_3;
    ASSERT_EQ(run_demo(100), 0);
    EXPECT_EQ(hooks_.frames, 3u);
    EXPECT_EQ(breadcrumbs_starting("in-game launcher: a different ROM changed, which a running game cannot take; "
                                   "restarting")
                  .size(),
              1u);
    EXPECT_FALSE(fs::exists(dir_ / "saves" / "resume.sav"));
    EXPECT_EQ(wait_for_arguments(dir_.path()),
              "--no-launcher\n--config\n" + (dir_ / "config.ini").string() + "\n--rom\n" + other.string() + "\n");
    EXPECT_EQ(hostchild::read_text(dir_ / "handed.txt"), "\nfolder\n") << "no state to hand off";
}

TEST_F(ModalRun, AStateThatCannotBeSavedAppliesLiveAndTheRunGoesOn)
{
    Play play;
    play.change = [](Config &before) { before.AudioFreq = 22050; };
    s_play = &play;
    hooks_.at_frame = [](uint32_t frame) {
        if (frame == 3) {
            // The saves folder is a file now: nothing can be written into it.
            fs::remove_all("saves");
            testsupport::write_file("saves", {1});
        }
        play_at_frame_3(frame);
        if (frame == 3) {
            fs::remove("saves");
            fs::create_directory("saves");
        }
    };
    ASSERT_EQ(run_demo(10), 0);
    EXPECT_EQ(hooks_.frames, 10u);
    EXPECT_TRUE(play.running);
    EXPECT_EQ(play.exit_reason, nullptr);
    EXPECT_FALSE(g_relaunch_request.requested);
    EXPECT_EQ(breadcrumbs_starting("in-game launcher: the audio rate changed but the game could not be saved to "
                                   "restart; it applies next time the game starts")
                  .size(),
              1u);
    EXPECT_EQ(breadcrumbs_starting("in-game launcher: restarted").size(), 0u);
}

TEST_F(ModalRun, TheRestartSelftestForcesARestartAndClearsBothVariablesUnderBothNames)
{
    write_argument_recorder(program_);
    setenv("CORVANE_INGAME_LAUNCHER_SELFTEST_RESTART", "1", 1);
    setenv("MODALGAME_INGAME_LAUNCHER_SELFTEST_RESTART", "1", 1);
    setenv("CORVANE_INGAME_LAUNCHER_SELFTEST", "50", 1);
    setenv("MODALGAME_INGAME_LAUNCHER_SELFTEST", "50", 1);
    Play play;
    play.change = [](Config &) {};
    s_play = &play;
    hooks_.at_frame = play_at_frame_3;
    ASSERT_EQ(run_demo(100), 0);
    EXPECT_EQ(hooks_.frames, 3u);
    EXPECT_EQ(breadcrumbs_starting("in-game launcher: the self-test changed, which a running game cannot take; "
                                   "restarting from this moment")
                  .size(),
              1u);
    for (const char *name : {"CORVANE_INGAME_LAUNCHER_SELFTEST", "CORVANE_INGAME_LAUNCHER_SELFTEST_RESTART",
                             "MODALGAME_INGAME_LAUNCHER_SELFTEST", "MODALGAME_INGAME_LAUNCHER_SELFTEST_RESTART"})
        EXPECT_EQ(std::getenv(name), nullptr) << name;
    EXPECT_TRUE(hostchild::contains(wait_for_arguments(dir_.path()), "--resume-state\n"));
}

TEST_F(ModalRun, UnchangedSettingsApplyLive)
{
    Play play;
    play.change = [](Config &) {};
    // Another path to the same bytes is the same ROM.
    fs::copy_file(testsupport::cartridge_dir() / "demo.sfc", dir_ / "copy.sfc");
    play.rom_out = (dir_ / "copy.sfc").string();
    s_play = &play;
    hooks_.at_frame = play_at_frame_3;
    ASSERT_EQ(run_demo(10), 0);
    EXPECT_EQ(hooks_.frames, 10u);
    EXPECT_FALSE(g_relaunch_request.requested);
    EXPECT_EQ(breadcrumbs_starting("in-game launcher CLOSED - settings applied, guest resuming").size(), 1u);
}

// ---- the switches end to end, through the game's executable -------------------------------------------

#ifdef CORVANE_VOLTARIS_EXE
struct SelftestRun : testing::Test {
    hostchild::Result run(const std::map<std::string, std::string> &env)
    {
        fs::path exe = hostchild::install(CORVANE_VOLTARIS_EXE, dir.path(), "voltaris");
        std::string rom = (testsupport::cartridge_dir() / "demo.sfc").string();
        return hostchild::run(exe, {rom}, dir.path(), env);
    }
    testsupport::TempDir dir;
};

// The browser's self-test saves slot 0 (with its side file) and loads it back; a second run loads it from
// the pad; the dump shows the panel over the frozen frame.
TEST_F(SelftestRun, OverlaySelftestSavesAndLoadsSlot0AndASecondRunLoadsIt)
{
    hostchild::Result r = run({{"CORVANE_OVERLAY_SELFTEST", "30"},
                               {"CORVANE_OVERLAY_SELFTEST_SAVELOAD", "1"},
                               {"CORVANE_OVERLAY_DUMP", "browser.ppm"},
                               {"CORVANE_RUN_FRAMES", "40"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "[overlay_selftest] opening save-state browser at frame 30\n")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "[overlay_selftest] after load, menu is closed\n")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "closed: ok\n")) << r.err;
    bool slot = false, side = false;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir.path() / "saves")) {
        std::string name = e.path().filename().string();
        if (e.path().extension() == ".sav" && name.find("quick") == std::string::npos) {
            slot = true;
            side = fs::exists(e.path().string() + ".thumb") && fs::file_size(e.path().string() + ".thumb") == 57356u;
        }
    }
    EXPECT_TRUE(slot);
    EXPECT_TRUE(side) << "slot 0 has its side file";

    // The dump: 512 x 448, the header bar across rows 0-39 and the panel's background below it.
    std::vector<uint8_t> ppm = testsupport::read_file(dir.path() / "browser.ppm");
    const std::string header = "P6\n512 448\n255\n";
    ASSERT_GE(ppm.size(), header.size() + 512u * 448u * 3u);
    ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + (long)header.size()), header);
    auto rgb = [&](int x, int y) {
        size_t at = header.size() + ((size_t)y * 512 + x) * 3;
        return (uint32_t)ppm[at] << 16 | (uint32_t)ppm[at + 1] << 8 | ppm[at + 2];
    };
    for (int x : {8, 300, 511})
        for (int y = 0; y < 40; y++)
            ASSERT_EQ(rgb(x, y), 0x171B25u) << x << "," << y;
    EXPECT_EQ(rgb(511, 40), 0x0F1118u);
    EXPECT_EQ(rgb(0, 447), 0x171B25u) << "the footer bar";

    hostchild::Result again = run({{"CORVANE_OVERLAY_SELFTEST_LOADAT", "12"}, {"CORVANE_RUN_FRAMES", "20"}});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(hostchild::contains_in_order(again.err,
                                             {"[overlay_selftest] loading the state saved earlier, at frame 12\n",
                                              "[overlay_selftest] loaded saves/save0.sav\n",
                                              "[overlay_selftest] load issued\n"}))
        << again.err;
}

// The browser's self-tests check on the disk and in the machine what they claim: a save that could not
// be written (a folder stands where slot 0's file goes) and a load from a slot never saved fail the run
// with status 1 and a line that says why; the battery save beside them still works.
TEST_F(SelftestRun, BrowserSelftestsFailTheRunWhenTheSaveOrTheLoadDidNotHappen)
{
    struct Row {
        const char *what;
        std::map<std::string, std::string> env;
        bool block_slot_file;
        const char *line;
    };
    const std::vector<Row> rows = {
        {"save only, slot not writable",
         {{"CORVANE_OVERLAY_SELFTEST", "10"}, {"CORVANE_OVERLAY_SELFTEST_SAVEONLY", "1"}},
         true,
         "[overlay_selftest] FAILED: saves/save0.sav was not written, or does not read back as the state just saved\n"},
        {"save and load, slot not writable",
         {{"CORVANE_OVERLAY_SELFTEST", "10"}, {"CORVANE_OVERLAY_SELFTEST_SAVELOAD", "1"}},
         true,
         "[overlay_selftest] FAILED: saves/save0.sav was not written, or does not read back as the state just saved\n"},
        {"load at, nothing saved",
         {{"CORVANE_OVERLAY_SELFTEST_LOADAT", "10"}},
         false,
         "[overlay_selftest] FAILED: saves/save0.sav does not exist: no state was saved there to load\n"},
    };
    for (const Row &row : rows) {
        fs::remove_all(dir.path() / "saves");
        if (row.block_slot_file)
            fs::create_directories(dir.path() / "saves" / "save0.sav");
        std::map<std::string, std::string> env = row.env;
        env["CORVANE_RUN_FRAMES"] = "20";
        hostchild::Result r = run(env);
        EXPECT_EQ(r.status, 1) << row.what << "\n" << r.err;
        EXPECT_TRUE(hostchild::contains(r.err, row.line)) << row.what << "\n" << r.err;
        EXPECT_TRUE(hostchild::contains(r.err, "shutdown: a self-test FAILED")) << row.what << "\n" << r.err;
        EXPECT_TRUE(fs::exists(dir.path() / "saves" / "save.srm")) << row.what;
    }
}

TEST_F(SelftestRun, PadSelftestOpensAndClosesBothOverlaysFromThePad)
{
    hostchild::Result r = run({{"CORVANE_OVERLAY_SELFTEST_PAD", "20"}, {"CORVANE_RUN_FRAMES", "200"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "[overlay_selftest_pad] frame 20: holding Select+R on the pad\n")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "[overlay_selftest_pad] frame 80: holding Select+R3 on the pad\n")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "save-state browser OPEN - guest frozen")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "save-state browser CLOSED after ")) << r.err;
    EXPECT_TRUE(hostchild::contains(
        r.err, "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n"))
        << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "[overlay_selftest_pad] FAIL")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] exit: RUN_FRAMES reached after 200 frames\n")) << r.err;
}

TEST_F(SelftestRun, VolumeDemoLowersTheVolumeOnceAndKeepsIt)
{
    hostchild::Result r = run({{"CORVANE_VOLUME_DEMO", "10"}, {"CORVANE_RUN_FRAMES", "30"}});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string config = hostchild::read_text(dir / "config.ini");
    EXPECT_TRUE(hostchild::contains(config, "Volume = 95\n")) << config;
}
#endif

}  // namespace
