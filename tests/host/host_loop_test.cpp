// The main loop in-process: corvane_desktop_main runs the demo cartridge with a test descriptor whose
// frame hooks push SDL key events (or plug in SDL's virtual gamepad), so pause, slot save/load, the volume
// keys, a held key's repeats and the pad travel through the real event pump, FindCmdForSdlKey, the gamepad layer and
// HandleCommand. Each test works in its own directory.
#include <gtest/gtest.h>

#include "console/snes.h"
#include "diagnostics/host_report.h"
#include "host/descriptor.h"
#include "host/gamepad.h"
#include "host/host_main.h"
#include "host/host_relaunch.h"
#include "host/keymap.h"
#include "host/qrv_config.h"
#include "overlays/snes_osd.h"
#include "overlays/snes_savestate_menu.h"
#include "runtime/battery_save.h"
#include "host_child.h"
#include "host_events.h"
#include "platform/platform_dialogs.h"
#include "platform/platform_files.h"
#include "platform/platform_paths.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "support/test_support.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

namespace fs = std::filesystem;

struct Recording {
    std::vector<double> frame_time;       // seconds since start, per simulated frame
    std::vector<uint64_t> wram_hash;      // after each frame
    std::vector<uint64_t> picture_hash;   // of each drawn frame
    std::function<void(uint32_t frame)> at_frame;
};
Recording *s_recording;

// A clock that does not depend on how busy the machine is: every reading costs 0.1 ms and a sleep moves it
// on by exactly what was asked (a yield by 0.05 ms). Timing tests run on it, so they are exact.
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
void use_fake_clock()
{
    s_fake_time = 1000.0;
    corvane_host_set_time_source(fake_now, fake_sleep);
}

void on_frame_done(const FrameReport *report)
{
    s_recording->frame_time.push_back(report->seconds_since_start);
    s_recording->wram_hash.push_back(rtl_fnv1a64(g_ram, sizeof(g_ram)));
    if (s_recording->at_frame)
        s_recording->at_frame(report->frames_simulated);
}

void after_frame_draw(uint32_t *pixels, int32_t)
{
    // The frame as the PPU drew it: 224 rows of 256 pixels, rows 800 pixels apart in the render target.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int32_t y = 0; y < 224; y++)
        for (int32_t x = 0; x < 256; x++) {
            hash ^= pixels[y * 800 + x];
            hash *= 0x100000001b3ull;
        }
    s_recording->picture_hash.push_back(hash);
}

void push_key_edge(SDL_Keycode key, SDL_Keymod mod, bool down)
{
    SDL_Event event = {};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.key = key;
    event.key.mod = mod;
    event.key.down = down;
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

using hostevents::breadcrumbs_starting;
using hostevents::push_key;

class HostLoop : public testing::Test {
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
        s_recording = &recording_;
        desc_.display_name = "Voltaris";
        desc_.game_info = const_cast<RtlGameInfo *>(snes_generic_frame_driver_game_info("hostloop"));
        desc_.on_frame_done = on_frame_done;
        desc_.after_frame_draw = after_frame_draw;
    }
    void TearDown() override
    {
        unsetenv("CORVANE_RUN_FRAMES");
        corvane_host_set_time_source(nullptr, nullptr);
        s_on_fake_sleep = nullptr;
        platform_paths_override_module_file_name(nullptr);
        fs::current_path(old_cwd_);
        s_recording = nullptr;
    }
    void write_config(const std::string &replace_from = "", const std::string &replace_to = "")
    {
        char *text = ConfigDefaultText(nullptr, false);
        std::string config = text;
        std::free(text);
        if (!replace_from.empty())
            config.replace(config.find(replace_from), replace_from.size(), replace_to);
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
    Recording recording_;
};

TEST_F(HostLoop, PushedKeyPausesTheGuestAndAnotherResumesIt)
{
    write_config();
    use_fake_clock();
    static int paused_sleeps;
    paused_sleeps = 0;
    recording_.at_frame = [](uint32_t frame) {
        if (frame == 5)
            push_key(SDLK_P, SDL_KMOD_LSHIFT);  // Pause = Shift+p
    };
    // While paused the loop sleeps 16 ms per pass; after 20 passes (0.32 s) the player presses Pause again.
    s_on_fake_sleep = [](uint32_t ms) {
        if (g_host.loop.paused && ms == 16 && ++paused_sleeps == 20)
            push_key(SDLK_P, SDL_KMOD_LSHIFT);
    };
    ASSERT_EQ(run_demo(12), 0);
    ASSERT_EQ(recording_.frame_time.size(), 12u);
    EXPECT_FALSE(g_host.loop.paused);
    EXPECT_EQ(paused_sleeps, 20);
    // No frame ran while paused; the clock restarted on resume, so the paused time was not caught up.
    double gap = recording_.frame_time[5] - recording_.frame_time[4];
    EXPECT_GE(gap, 0.32);
    EXPECT_LT(gap, 0.32 + 0.05);
    // Paced again after the resume: one period per frame, not a burst catching up the pause.
    double mean = (recording_.frame_time[11] - recording_.frame_time[5]) / 6.0;
    EXPECT_NEAR(mean, 1.0 / 60.098811862, 0.001);
}

// A held key repeats (SDL marks each repeat): a toggle acts once per press, so Pause held through five
// repeats pauses, and the next press resumes. Keys that step go on stepping while held: Keypad - held through
// three repeats lowers the volume four steps, Ctrl+Up held through one grows the window two.
TEST_F(HostLoop, AHeldKeyTogglesOnceAndStepsWithItsRepeats)
{
    write_config("WindowScale = 3", "WindowScale = 1");  // room for two steps on the dummy display
    use_fake_clock();
    static int paused_sleeps;
    paused_sleeps = 0;
    static int32_t scale_before;
    recording_.at_frame = [](uint32_t frame) {
        if (frame == 5)
            hostevents::push_held_key(SDLK_P, SDL_KMOD_LSHIFT, 5);  // Pause = Shift+p
        if (frame == 7) {
            scale_before = g_host.current_window_scale;
            hostevents::push_held_key(SDLK_KP_MINUS, SDL_KMOD_NONE, 3);
            hostevents::push_held_key(SDLK_UP, SDL_KMOD_LCTRL, 1);
        }
    };
    s_on_fake_sleep = [](uint32_t ms) {
        if (g_host.loop.paused && ms == 16 && ++paused_sleeps == 20)
            push_key(SDLK_P, SDL_KMOD_LSHIFT);
    };
    ASSERT_EQ(run_demo(12), 0);
    EXPECT_EQ(paused_sleeps, 20) << "the held key paused the game once";
    EXPECT_FALSE(g_host.loop.paused);
    EXPECT_EQ(g_config.Volume, 80);
    EXPECT_EQ(scale_before, 1);
    EXPECT_EQ(g_host.current_window_scale, 3);
}

// The descriptor's prefix is known only once the host starts: its start-up reads the host's switches again
// with it, so a run length given under the game's own name ends the run.
TEST_F(HostLoop, TheGamesOwnPrefixNamesTheHostsSwitches)
{
    write_config("DisableFrameDelay = 0", "DisableFrameDelay = 1");
    desc_.env_prefix = "HOSTLOOPGAME";
    unsetenv("CORVANE_RUN_FRAMES");
    setenv("HOSTLOOPGAME_RUN_FRAMES", "7", 1);
    // Were the name not read, the run would go on: a quit at frame 20 ends it anyway.
    recording_.at_frame = [](uint32_t frame) {
        if (frame == 20) {
            SDL_Event quit = {};
            quit.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&quit);
        }
    };
    std::string config = (dir_ / "config.ini").string();
    std::string rom = (testsupport::cartridge_dir() / "demo.sfc").string();
    std::vector<char *> argv = {program_.data(), const_cast<char *>("--config"), config.data(), rom.data(), nullptr};
    int status = corvane_desktop_main(&desc_, 4, argv.data());
    unsetenv("HOSTLOOPGAME_RUN_FRAMES");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(recording_.frame_time.size(), 7u);
}

TEST_F(HostLoop, LoadingASlotReplaysTheFramesThatFollowedItsSave)
{
    write_config("DisableFrameDelay = 0", "DisableFrameDelay = 1");
    constexpr uint32_t save_after = 10, load_after = 25, total = 45;
    recording_.at_frame = [](uint32_t frame) {
        if (frame == save_after)
            push_key(SDLK_F1, SDL_KMOD_LSHIFT);  // Save slot 0 = Shift+F1
        if (frame == load_after)
            push_key(SDLK_F1, SDL_KMOD_NONE);  // Load slot 0 = F1
    };
    ASSERT_EQ(run_demo(total), 0);
    ASSERT_EQ(recording_.wram_hash.size(), total);
    ASSERT_EQ(recording_.picture_hash.size(), total);
    // Frames save_after + 1 .. load_after ran from the saved state once; the frames after the load run
    // from it again, with the same (empty) input.
    const uint32_t replayed = load_after - save_after;
    static_assert(total >= load_after + replayed);
    bool wram_moves = false;
    for (uint32_t i = 0; i < replayed; i++) {
        // Frame load_after + 1 + i runs from the state saved after frame save_after.
        EXPECT_EQ(recording_.wram_hash[load_after + i], recording_.wram_hash[save_after + i]) << i;
        EXPECT_EQ(recording_.picture_hash[load_after + i], recording_.picture_hash[save_after + i]) << i;
        wram_moves |= recording_.wram_hash[save_after + i] != recording_.wram_hash[save_after];
    }
    EXPECT_TRUE(wram_moves) << "the demo's work RAM should change from frame to frame";
    EXPECT_NE(recording_.wram_hash[load_after], recording_.wram_hash[load_after - 1]);
}

TEST_F(HostLoop, VolumeChangeRewritesTheConfigurationAtExit)
{
    write_config("DisableFrameDelay = 0", "DisableFrameDelay = 1");
    recording_.at_frame = [](uint32_t frame) {
        if (frame == 3)
            push_key(SDLK_KP_MINUS, SDL_KMOD_NONE);  // VolumeDown = Keypad -
    };
    ASSERT_EQ(run_demo(6), 0);
    std::string config = hostchild::read_text(dir_ / "config.ini");
    EXPECT_TRUE(hostchild::contains(config, "Volume = 95\n")) << config;
}

void record_box(void *context, PlatformMessageBoxKind, const char *title, const char *text)
{
    *static_cast<std::string *>(context) += std::string(title) + "|\n" + text + "\n";
}

// The widest line the Not saved box may show, in characters: the box does not wrap, so the host breaks
// longer lines (host_shutdown.cpp).
constexpr size_t kBoxColumns = 72;

// The text without its spaces and line breaks: where the box's lines are broken depends on the length of
// the test's folder, so texts are compared on their words alone.
std::string squeezed(const std::string &text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n')
            out += c;
    return out;
}

// Whether the recorded boxes hold sentence, however their lines are broken.
bool boxes_say(const std::string &boxes, const std::string &sentence)
{
    return hostchild::contains(squeezed(boxes), squeezed(sentence));
}

// The widest line of the recorded boxes, in characters.
size_t widest_line(const std::string &boxes)
{
    size_t widest = 0, start = 0;
    for (size_t end; start < boxes.size(); start = end + 1) {
        end = std::min(boxes.find('\n', start), boxes.size());
        size_t width = 0;
        for (size_t i = start; i < end; i++)
            width += ((uint8_t)boxes[i] & 0xC0) != 0x80;
        widest = std::max(widest, width);
    }
    return widest;
}

// A volume changed in the game that cannot be saved: the box over the game window names the file whose
// line could not be written and the reason, the files keep their bytes, and the run ends with status 1.
// On a full disk that is config.ini; with the volume set in config.local.ini and that file marked
// read-only, it is config.local.ini.
TEST_F(HostLoop, AVolumeChangeThatCannotBeWrittenIsToldWithTheFileAndTheReason)
{
    struct Case {
        const char *what;
        bool full_disk;
        const char *local;  // config.local.ini's text, marked read-only; null: no such file
        const char *file;   // the file named
        const char *reason;
        bool crumb_relative;  // the breadcrumb names the file as the reader opened it: the local file by its name
    } cases[] = {
        {"a full disk", true, nullptr, "config.ini", "No space left on device", false},
        {"a read-only local file", false, "[Sound]\nVolume = 50\n", "config.local.ini", "Permission denied", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_config("DisableFrameDelay = 0", "DisableFrameDelay = 1");
        const fs::path local = dir_ / "config.local.ini";
        if (c.local) {
            testsupport::write_text(local, c.local);
            fs::permissions(local, fs::perms(0444));
        }
        const std::string before = hostchild::read_text(dir_ / "config.ini");
        recording_.at_frame = [](uint32_t frame) {
            if (frame == 3)
                push_key(SDLK_KP_MINUS, SDL_KMOD_NONE);  // VolumeDown = Keypad -
        };
        std::string boxes;
        PlatformDialogScript script = {nullptr, record_box, &boxes};
        platform_dialogs_set_script(&script);
        PlatformFileFaults full;
        full.write_limit = 0;
        if (c.full_disk)
            platform_files_set_faults(&full);
        testing::internal::CaptureStderr();
        const int status = run_demo(6);
        const std::string err = testing::internal::GetCapturedStderr();
        platform_files_set_faults(nullptr);
        platform_dialogs_set_script(nullptr);
        EXPECT_EQ(status, 1) << err;
        const std::string file = (dir_ / c.file).string();
        const std::string reason = std::string("(") + c.reason + ")";
        EXPECT_TRUE(boxes_say(boxes, "Not saved|The changed volume or full-screen setting could not be written to\n" +
                                         file + "\n" + reason + ".\n"))
            << boxes;
        EXPECT_LE(widest_line(boxes), kBoxColumns) << boxes;
        const std::string crumb = c.crumb_relative ? std::string(c.file) : file;
        EXPECT_EQ(breadcrumbs_starting("shutdown: rewriting " + crumb + " FAILED " + reason).size(), 1u);
        EXPECT_EQ(hostchild::read_text(dir_ / "config.ini"), before);
        if (c.local) {
            EXPECT_EQ(hostchild::read_text(local), c.local);
            EXPECT_EQ(fs::status(local).permissions(), fs::perms(0444));
            fs::permissions(local, fs::perms(0644));
            fs::remove(local);
        }
    }
}

// The path of a slot or of the battery save as the run names it (relative to the run's folder).
std::string slot_file(int32_t slot)
{
    char path[kSavePathSize];
    RtlSaveSlotPath(slot, path, sizeof(path));
    return path;
}

// F1 on a slot whose file is there but cannot be read (a link into a share that is gone) says so with the
// reason, in the browser's numbering, and not "Slot 1 empty"; the link stays as it is.
TEST_F(HostLoop, LoadingASlotThatCannotBeReadSaysWhyAndNotEmpty)
{
    write_config("DisableFrameDelay = 0", "DisableFrameDelay = 1");
    static std::string toast, link;
    toast.clear();
    link.clear();
    recording_.at_frame = [](uint32_t frame) {
        if (frame == 3) {
            RtlEnsureSaveDir();
            link = slot_file(0);
            fs::create_symlink(fs::current_path() / "share/state.sav", link);
            push_key(SDLK_F1, SDL_KMOD_NONE);  // Load slot 0 = F1
        }
        if (frame == 6)
            toast = snes_osd_texts().toast;
    };
    ASSERT_EQ(run_demo(8), 0);
    EXPECT_EQ(toast, "Slot 1 cannot be read: its link leads nowhere");
    ASSERT_FALSE(link.empty());
    EXPECT_TRUE(fs::is_symlink(dir_ / link));
    EXPECT_FALSE(fs::exists(dir_ / "share")) << "nothing made where the link leads";
}

// The battery save a link into a synced folder whose file is gone for the moment: the run starts on empty
// progress and says so in the game window as it opens; at the end it leaves the link and the folder it
// leads to as they are, and the box gives the true reason (the link, where it leads, and that the save
// could not be read when the game started), not that a folder could not be made. A link into folders with
// long names makes the reason longer than the box is wide: it is shown whole, on as many lines as it needs.
TEST_F(HostLoop, ABatterySaveThatCannotBeReadIsSaidAtStartAndTheBoxAtQuitGivesTheTrueReason)
{
    const fs::path dir = fs::canonical(dir_.path());
    const char *const synced[] = {
        "sync",
        "a-synced-folder-whose-name-runs-on-and-on/and-one-inside-it-whose-name-runs-on-longer-still/and-a-third",
    };
    for (const char *folder : synced) {
        SCOPED_TRACE(folder);
        write_config("DisableFrameDelay = 0", "DisableFrameDelay = 1");
        fs::create_directories(dir / "saves");
        fs::create_directories(dir / folder);
        fs::remove(dir / "saves/save.srm");
        fs::create_symlink(dir / folder / "save.srm", dir / "saves/save.srm");
        static std::string toast;
        toast.clear();
        recording_.at_frame = [](uint32_t frame) {
            if (frame == 1)
                toast = snes_osd_texts().toast;
        };
        std::string boxes;
        PlatformDialogScript script = {nullptr, record_box, &boxes};
        platform_dialogs_set_script(&script);
        testing::internal::CaptureStderr();
        const int status = run_demo(6);
        const std::string err = testing::internal::GetCapturedStderr();
        platform_dialogs_set_script(nullptr);
        EXPECT_EQ(status, 1) << err;
        EXPECT_EQ(toast, "Empty progress: save not read");
        const std::string why = "it is a link to " + (dir / folder / "save.srm").string() +
                                ", which cannot be reached: No such file or directory";
        EXPECT_TRUE(hostchild::contains(err, "[saves] saves/save.srm cannot be read (" + why + ")")) << err;
        EXPECT_TRUE(boxes_say(boxes, "Not saved|The game's battery save was not written to\n" +
                                         (dir / "saves/save.srm").string() +
                                         "\n(it could not be read when the game started: " + why +
                                         "),\nso the file there is left as it is.\n"))
            << boxes;
        EXPECT_LE(widest_line(boxes), kBoxColumns) << boxes;
        EXPECT_FALSE(hostchild::contains(boxes, "could not be created")) << boxes;
        EXPECT_TRUE(fs::is_symlink(dir / "saves/save.srm"));
        EXPECT_EQ(fs::read_symlink(dir / "saves/save.srm"), dir / folder / "save.srm");
        EXPECT_TRUE(fs::is_empty(dir / folder));
    }
}

// The automatic save state cannot be written at quit because the disk its link leads to is full: the box
// numbers the slot as the browser does, names the file on that disk (not the link) and says why.
TEST_F(HostLoop, AnAutosaveThatCannotBeWrittenNamesTheSlotTheFileAndTheReason)
{
    write_config("Autosave = 0", "Autosave = 1");
    const fs::path dir = fs::canonical(dir_.path());
    fs::create_directories(dir / "disk");
    testsupport::SmallDisk disk(dir / "disk");
    if (!disk.skip_reason().empty())
        GTEST_SKIP() << disk.skip_reason();
    static std::string slot;
    RtlRegisterGame(desc_.game_info);
    slot = slot_file(0);
    RtlRegisterGame(nullptr);
    const std::string name = fs::path(slot).filename().string();
    fs::create_directories(dir / "saves");
    testsupport::write_text(dir / "disk" / name, "");  // no state yet: nothing loads at start
    fs::create_symlink(dir / "disk" / name, dir / slot);
    ASSERT_TRUE(disk.fill());
    std::string boxes;
    PlatformDialogScript script = {nullptr, record_box, &boxes};
    platform_dialogs_set_script(&script);
    testing::internal::CaptureStderr();
    const int status = run_demo(4);
    const std::string err = testing::internal::GetCapturedStderr();
    platform_dialogs_set_script(nullptr);
    EXPECT_EQ(status, 1) << err;
    EXPECT_TRUE(boxes_say(boxes, "Not saved|The automatic save state (Slot 1) could not be written to\n" +
                                     (dir / "disk" / name).string() + "\n(No space left on device; " +
                                     (dir / slot).string() + " leads there).\n"))
        << boxes;
    EXPECT_LE(widest_line(boxes), kBoxColumns) << boxes;
    EXPECT_TRUE(fs::is_symlink(dir / slot));
}

TEST_F(HostLoop, RunWithoutSettingChangesLeavesTheConfigurationUntouched)
{
    write_config("DisableFrameDelay = 0", "DisableFrameDelay = 1");
    std::string before = hostchild::read_text(dir_ / "config.ini");
    ASSERT_EQ(run_demo(6), 0);
    EXPECT_EQ(hostchild::read_text(dir_ / "config.ini"), before);
    EXPECT_EQ(recording_.frame_time.size(), 6u);
}

TEST_F(HostLoop, TurboPresentsOnlyEverySixteenthFrame)
{
    write_config("DisableFrameDelay = 0", "DisableFrameDelay = 1");
    recording_.at_frame = [](uint32_t frame) {
        if (frame == 1)
            push_key_edge(SDLK_TAB, SDL_KMOD_NONE, true);  // Turbo = Tab, held to the end
    };
    ASSERT_EQ(run_demo(33), 0);
    EXPECT_TRUE(g_host.loop.turbo);
    // Frame 1 ran before the key; with turbo held only frames 16 and 32 are presented.
    std::vector<std::string> totals = breadcrumbs_starting("video totals: ");
    ASSERT_EQ(totals.size(), 1u);
    EXPECT_EQ(totals[0].rfind("video totals: simulations=33 presentations=3 ", 0), 0u) << totals[0];
    EXPECT_EQ(recording_.picture_hash.size(), 33u) << "every frame is still drawn";
}

TEST_F(HostLoop, WindowCloseEndsTheRunAndAutosavesSlot0)
{
    write_config("Autosave = 0", "Autosave = 1");
    recording_.at_frame = [](uint32_t frame) {
        if (frame == 4) {
            SDL_Event quit = {};
            quit.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&quit);
        }
    };
    ASSERT_EQ(run_demo(100), 0);
    EXPECT_EQ(recording_.frame_time.size(), 4u);
    EXPECT_EQ(breadcrumbs_starting("exit: SDL_QUIT event after 4 frames").size(), 1u);
    EXPECT_EQ(breadcrumbs_starting("savestate save: ").size(), 1u);
    bool slot_written = false;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir_ / "saves")) {
        if (e.path().extension() != ".sav")
            continue;
        slot_written = true;
        EXPECT_TRUE(fs::exists(e.path().string() + ".thumb")) << "the autosave gets its thumbnail too";
    }
    EXPECT_TRUE(slot_written);
}

// A slot saved with its hotkey replaces the older picture beside it, so the browser never shows a
// thumbnail of a state the slot no longer holds.
TEST_F(HostLoop, HotkeySaveRewritesThatSlotsThumbnail)
{
    write_config("DisableFrameDelay = 0", "DisableFrameDelay = 1");
    static std::string side;
    static std::vector<uint8_t> stale;
    side.clear();
    stale.assign(kStateThumbFileSize, 0);
    std::memcpy(stale.data(), "STHB\x80\0\0\0\x70\0\0\0", 12);
    recording_.at_frame = [](uint32_t frame) {
        if (frame == 5) {
            char path[kSavePathSize];
            RtlEnsureSaveDir();
            RtlSaveSlotPath(0, path, sizeof(path));
            side = std::string(path) + ".thumb";
            testsupport::write_file(side, stale);
            push_key(SDLK_F1, SDL_KMOD_LSHIFT);  // Save slot 0 = Shift+F1
        }
    };
    ASSERT_EQ(run_demo(8), 0);
    ASSERT_FALSE(side.empty());
    std::vector<uint8_t> now = testsupport::read_file(side);
    ASSERT_EQ(now.size(), (size_t)kStateThumbFileSize);
    EXPECT_NE(now, stale);
    bool opaque = true;
    for (size_t at = 12 + 3; at < now.size(); at += 4)
        opaque &= now[at] == 0xFF;
    EXPECT_TRUE(opaque) << "the new picture is the game's frame, fully opaque";
}

// A slot key says on the game's display what it did, in the save-state browser's words: a load of an
// empty slot, a load of a file that holds no state and a save the disk refuses are not silent, and only a
// slot that worked says so. F5 is slot 4 (saves/save4.sav), which the browser shows as SLOT 05.
enum class SlotFile { Missing, NoState, Folder, Saved };
struct SlotKeyCase {
    const char *what;
    SlotFile file;  // what the slot's path holds when the key is pressed
    SDL_Keymod mod;  // none: F5 loads; Shift: Shift+F5 saves
    const char *said;
};
void PrintTo(const SlotKeyCase &c, std::ostream *os)
{
    *os << c.what;
}
class SlotKeys : public HostLoop, public testing::WithParamInterface<SlotKeyCase> {};

TEST_P(SlotKeys, SayWhatTheyDidOnTheGamesDisplay)
{
    write_config("DisableFrameDelay = 0", "DisableFrameDelay = 1");
    // The display's clock stands still, so a toast stays until another replaces it.
    static const OsdClock kFrozen = {[] { return 5000u; }, [] { return uint64_t{0}; }, [] { return uint64_t{0}; }};
    snes_osd_reset();
    snes_osd_set_clock(&kFrozen);
    static std::vector<std::string> toasts;
    static SlotFile file;
    toasts.clear();
    file = GetParam().file;
    static SDL_Keymod mod;
    mod = GetParam().mod;
    constexpr uint32_t kPressAfter = 3;
    recording_.at_frame = [](uint32_t frame) {
        toasts.push_back(snes_osd_texts().toast);
        if (frame != kPressAfter)
            return;
        char path[kSavePathSize];
        RtlEnsureSaveDir();
        RtlSaveSlotPath(4, path, sizeof(path));
        if (file == SlotFile::NoState) {
            testsupport::write_text(path, "not a saved state");
        } else if (file == SlotFile::Folder) {
            fs::create_directories(path);
        } else if (file == SlotFile::Saved) {
            ASSERT_TRUE(RtlSaveLoad(1, 4));
        }
        push_key(SDLK_F5, mod);
    };
    ASSERT_EQ(run_demo(kPressAfter + 3), 0);
    snes_osd_set_clock(nullptr);
    ASSERT_EQ(toasts.size(), kPressAfter + 3);
    EXPECT_EQ(toasts[kPressAfter - 1], "") << "nothing said before the key";
    EXPECT_EQ(toasts.back(), GetParam().said);
    snes_osd_reset();
}

INSTANTIATE_TEST_SUITE_P(
    HostLoop, SlotKeys,
    testing::Values(SlotKeyCase{"load of an empty slot", SlotFile::Missing, SDL_KMOD_NONE, "Slot 5 empty"},
                    SlotKeyCase{"load of a file without a state", SlotFile::NoState, SDL_KMOD_NONE,
                                "LOAD FAILED: SLOT 05"},
                    SlotKeyCase{"load", SlotFile::Saved, SDL_KMOD_NONE, "Slot 5 loaded"},
                    SlotKeyCase{"save the disk refuses", SlotFile::Folder, SDL_KMOD_LSHIFT, "SAVE FAILED: SLOT 05"},
                    SlotKeyCase{"save", SlotFile::Missing, SDL_KMOD_LSHIFT, "Slot 5 saved"}),
    [](const testing::TestParamInfo<SlotKeyCase> &info) {
        std::string name = info.param.what;
        for (char &c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// A pad plugged in during the run takes slot 0 through the event pump; holding Right on its d-pad moves
// the demo's ball, whose column the demo keeps at $1A.
TEST_F(HostLoop, AVirtualPadHoldingRightMovesTheBall)
{
    write_config("DisableFrameDelay = 0", "DisableFrameDelay = 1");
    static SDL_Joystick *pad;
    static std::vector<uint8_t> column;
    static int32_t slot0_device;
    pad = nullptr;
    column.clear();
    slot0_device = -1;
    recording_.at_frame = [](uint32_t frame) {
        column.push_back(g_ram[0x1A]);
        if (frame == 3) {
            SDL_VirtualJoystickDesc desc;
            SDL_INIT_INTERFACE(&desc);
            desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
            desc.naxes = 6;
            desc.nbuttons = 15;
            desc.name = "host loop pad";
            pad = SDL_OpenJoystick(SDL_AttachVirtualJoystick(&desc));
        }
        if (frame == 6 && pad) {
            slot0_device = g_gamepad[0].device_id;
            SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
        }
    };
    ASSERT_EQ(run_demo(40), 0);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    ASSERT_EQ(column.size(), 40u);
    EXPECT_GE(slot0_device, 0) << "the pad was in slot 0 before it pressed anything";
    EXPECT_EQ(column[5], column[0]) << "the ball stands still without input (frames 1 to 6)";
    EXPECT_GT(column[39], column[5]) << "Right on the pad moves it";
    pad = nullptr;  // closed when the host shut SDL down
}

double third_rate(double)
{
    return 20.0;
}

TEST_F(HostLoop, DecoupledPresentationRunsAtTheGamesRate)
{
    write_config();
    desc_.presentation_rate = third_rate;
    use_fake_clock();
    ASSERT_EQ(run_demo(31), 0);
    std::vector<std::string> totals = breadcrumbs_starting("video totals: simulations=31 presentations=");
    ASSERT_EQ(totals.size(), 1u);
    unsigned presentations = 0;
    ASSERT_EQ(std::sscanf(totals[0].c_str(), "video totals: simulations=31 presentations=%u", &presentations), 1);
    // 31 frames at 60.1 Hz last about half a second: about 11 presentations at 20 Hz, the last frame
    // included (the clock is the test's own, so the count does not depend on the machine's load).
    EXPECT_GE(presentations, 10u);
    EXPECT_LE(presentations, 12u);
}

// Stands in for this executable when the run restarts: records its arguments beside itself.
void write_argument_recorder(const fs::path &path)
{
    std::string text = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\nmv \"$(dirname \"$0\")/args.tmp\" "
                       "\"$(dirname \"$0\")/args.txt\"\n";
    testsupport::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
    fs::permissions(path, fs::perms::owner_all);
}

TEST_F(HostLoop, RestartRequestRelaunchesWithTheSameConfigurationAndTheChosenRom)
{
    write_config("DisableFrameDelay = 0", "DisableFrameDelay = 1");
    write_argument_recorder(program_);
    static std::string resume;
    resume = (dir_ / "saves" / "resume.sav").string();
    recording_.at_frame = [](uint32_t frame) {
        if (frame == 3) {
            g_relaunch_request.requested = true;
            g_relaunch_request.resume_state = true;
            std::snprintf(g_relaunch_request.rom_path, sizeof(g_relaunch_request.rom_path), "%s", "/roms/other game.sfc");
            std::snprintf(g_relaunch_request.resume_path, sizeof(g_relaunch_request.resume_path), "%s", resume.c_str());
        }
    };
    ASSERT_EQ(run_demo(100), 0);
    EXPECT_EQ(recording_.frame_time.size(), 3u);
    EXPECT_EQ(breadcrumbs_starting("in-game launcher: restarted").size(), 1u);
    fs::path args = dir_ / "args.txt";
    testsupport::wait_until([&] { return fs::exists(args); });
    EXPECT_EQ(hostchild::read_text(args), "--no-launcher\n--config\n" + (dir_ / "config.ini").string() +
                                              "\n--resume-state\n" + resume + "\n--rom\n/roms/other game.sfc\n");
}

TEST_F(HostLoop, FailedRestartEndsWithStatus1)
{
    write_config("DisableFrameDelay = 0", "DisableFrameDelay = 1");
    // No program at the executable's path: the new process cannot start.
    recording_.at_frame = [](uint32_t frame) {
        if (frame == 2) {
            g_relaunch_request.requested = true;
            std::snprintf(g_relaunch_request.rom_path, sizeof(g_relaunch_request.rom_path), "%s", "/roms/x.sfc");
        }
    };
    testing::internal::CaptureStderr();
    int status = run_demo(100);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("[relaunch] CreateProcess failed ("), std::string::npos) << err;
    EXPECT_EQ(breadcrumbs_starting("in-game launcher: restart FAILED; start the game again").size(), 1u);
}

}  // namespace
