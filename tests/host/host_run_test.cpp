// Whole runs of the demo cartridge through the desktop host as a child process (executable copied into its
// own directory, SDL's dummy drivers): the frame limit and its exit breadcrumb, the one-shot screenshot
// against a golden picture (drawn by either renderer) and with the frame-rate strip, the timing and
// state-trace files, a failed battery save at shutdown, ROM files too short to be a cartridge, keybinds.ini
// beside a program started by a relative path, input scripts, and the coverage capture's manifest and
// journal (read with a real JSON parser) switched on and off at launch, and the capture setting taken from
// config.ini under the environment and the command line.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host_child.h"
#include "host/qrv_config.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The program that runs the demo: the game's own executable when it runs the host, else the test host.
std::string demo_exe()
{
#ifdef CORVANE_VOLTARIS_EXE
    if (const char *which = std::getenv("CORVANE_TEST_DEMO_WITH_TEST_HOST"); !which || !which[0])
        return CORVANE_VOLTARIS_EXE;
#endif
    return CORVANE_TEST_HOST_EXE;
}

std::string demo_rom()
{
    return (testsupport::cartridge_dir() / "demo.sfc").string();
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(HostRunEndToEnd, SixHundredFramesEndWithTheExitBreadcrumbAndStatus0)
{
    testsupport::TempDir dir;
    fs::path exe = hostchild::install(demo_exe(), dir.path());
    hostchild::Result r = hostchild::run(exe, {demo_rom()}, dir.path(), {{"CORVANE_RUN_FRAMES", "600"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] exit: RUN_FRAMES reached after 600 frames\n")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] video totals: simulations=600 presentations=600 ")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] first frame simulated\n")) << r.err;
    // The breadcrumb echo format: "[host +S.mmms] text".
    size_t at = r.err.find("] frame service: implementation=HLE seconds=");
    ASSERT_NE(at, std::string::npos) << r.err;
    size_t line_start = r.err.rfind('\n', at) + 1;
    unsigned seconds = 0, millis = 0;
    char close = 0;
    double service_seconds = 0, fps = 0, cpu = 0;
    EXPECT_EQ(std::sscanf(r.err.c_str() + line_start, "[host +%u.%3us%c frame service: implementation=HLE seconds=%lf fps=%lf cpu_seconds=%lf",
                          &seconds, &millis, &close, &service_seconds, &fps, &cpu),
              6)
        << r.err.substr(line_start, 120);
    EXPECT_EQ(close, ']');
    EXPECT_GT(fps, 0.0);
    EXPECT_GE(cpu, 0.0);
    EXPECT_TRUE(fs::exists(dir / "saves")) << "the battery save is written at exit";
}

// No sound device is no reason to stop: whether SDL's audio driver cannot start or its device cannot
// open, the game runs its frames silently after one line that says so, and ends with status 0.
TEST(HostRunEndToEnd, ASoundDeviceThatCannotOpenLeavesTheRunSilent)
{
    testsupport::TempDir dir;
    fs::path exe = hostchild::install(demo_exe(), dir.path());
    struct Case {
        const char *what;
        std::map<std::string, std::string> env;
    } cases[] = {
        // The disk driver starts, but its output file cannot be created: the device does not open.
        {"device cannot open",
         {{"SDL_AUDIO_DRIVER", "disk"}, {"SDL_AUDIO_DISK_OUTPUT_FILE", (dir / "no" / "such" / "out.raw").string()}}},
        {"no such driver", {{"SDL_AUDIO_DRIVER", "no-such-driver"}}},
    };
    for (const Case &c : cases) {
        std::map<std::string, std::string> env = c.env;
        env["CORVANE_RUN_FRAMES"] = "30";
        hostchild::Result r = hostchild::run(exe, {demo_rom()}, dir.path(), env);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        const std::string line = "] audio: playing silent, no sound device opened; choose one with "
                                 "SDL_AUDIO_DRIVER=pulseaudio or alsa, or set EnableAudio = 0 in config.ini. Reason: ";
        size_t at = r.err.find(line);
        ASSERT_NE(at, std::string::npos) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << c.what << ": said once";
        EXPECT_NE(r.err[at + line.size()], '\n') << c.what << ": the reason follows";
        EXPECT_FALSE(hostchild::contains(r.out + r.err, "Failed to open audio device")) << c.what;
        EXPECT_FALSE(hostchild::contains(r.err, "first audio callback")) << c.what;
        EXPECT_TRUE(hostchild::contains(r.err, "] exit: RUN_FRAMES reached after 30 frames\n")) << c.what << "\n" << r.err;
        EXPECT_TRUE(hostchild::contains(r.err, "] video totals: simulations=30 presentations=30 ")) << c.what;
    }
}

// Runs the demo for 20 frames in dir with the one-shot screenshot at frame 16 and compares the shot with
// the golden picture; *run receives the run for further checks.
void screenshot_matches_golden(const testsupport::TempDir &dir, hostchild::Result *run)
{
    fs::path exe = hostchild::install(demo_exe(), dir.path());
    hostchild::Result r = hostchild::run(
        exe, {demo_rom()}, dir.path(),
        {{"CORVANE_RUN_FRAMES", "20"}, {"CORVANE_SCREENSHOT", "shot.ppm"}, {"CORVANE_SCREENSHOT_FRAME", "0x10"}});
    *run = r;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] screenshot: wrote shot.ppm (256x224) at frame 16\n")) << r.err;
    std::vector<uint8_t> shot = testsupport::read_file(dir / "shot.ppm");
    const std::string header = "P6\n256 224\n255\n";
    ASSERT_EQ(shot.size(), header.size() + 256u * 224u * 3u);
    ASSERT_EQ(std::string(shot.begin(), shot.begin() + (long)header.size()), header);

    int w = 0, h = 0, channels = 0;
    std::string golden = std::string(CORVANE_HOST_GOLDEN_DIR) + "/demo_frame16.png";
    uint8_t *pixels = stbi_load(golden.c_str(), &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr) << golden;
    ASSERT_EQ(w, 256);
    ASSERT_EQ(h, 224);
    size_t differing = 0;
    for (size_t i = 0; i < 256u * 224u * 3u; i++)
        differing += shot[header.size() + i] != pixels[i];
    stbi_image_free(pixels);
    EXPECT_EQ(differing, 0u);
}

// With the frame rate on screen the one-shot picture carries the OSD strip at half size at (2, 2): one
// line of 16 x 16 characters (8 x 8 after the halving) with a margin, 12 rows tall, white on 20 20 20.
// A config.ini whose values are out of range opens an ordinary window: Fullscreen 7 is no mode (windowed
// stays), a scale of twenty digits is 10x at most and then only as large as fits the display (SDL's dummy
// display is 1024 x 768: 3x), each said once.
TEST(HostRunEndToEnd, OutOfRangeWindowSettingsOpenAWindowThatFitsTheDisplay)
{
    testsupport::TempDir dir;
    fs::path exe = hostchild::install(demo_exe(), dir.path());
    testsupport::write_text(dir / "config.ini", "[Graphics]\nFullscreen = 7\nWindowScale = 99999999999999999999\n");
    hostchild::Result r = hostchild::run(exe, {demo_rom()}, dir.path(), {{"CORVANE_RUN_FRAMES", "5"}});
    EXPECT_EQ(r.status, 0) << r.err;
    size_t at = r.err.find("] window created: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    int width = 0, height = 0;
    unsigned flags = 0;
    ASSERT_EQ(std::sscanf(r.err.c_str() + at, "] window created: %dx%d flags=0x%x", &width, &height, &flags), 3);
    EXPECT_EQ(width, 960);
    EXPECT_EQ(height, 720);
    EXPECT_EQ(flags & 1u, 0u) << "not fullscreen";
    for (const char *said : {"Fullscreen = 7 is out of range", "WindowScale = 99999999999999999999 is out of range",
                             "does not fit the display"}) {
        size_t first = r.err.find(said);
        EXPECT_NE(first, std::string::npos) << said << "\n" << r.err;
        EXPECT_EQ(r.err.find(said, first + 1), std::string::npos) << "said once: " << said;
    }
}

TEST(HostRunEndToEnd, FrameRateStripAppearsInTheScreenshotAtHalfSize)
{
    testsupport::TempDir dir;
    fs::path exe = hostchild::install(demo_exe(), dir.path());
    hostchild::Result r = hostchild::run(exe, {demo_rom()}, dir.path(),
                                         {{"CORVANE_RUN_FRAMES", "125"},
                                          {"CORVANE_SCREENSHOT", "shot.ppm"},
                                          {"CORVANE_SCREENSHOT_FRAME", "120"},
                                          {"CORVANE_OSD_FPS", "1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> shot = testsupport::read_file(dir / "shot.ppm");
    const std::string header = "P6\n256 224\n255\n";
    ASSERT_EQ(shot.size(), header.size() + 256u * 224u * 3u);
    auto rgb = [&](int32_t x, int32_t y) {
        const uint8_t *p = shot.data() + header.size() + ((size_t)y * 256 + (size_t)x) * 3;
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    };
    constexpr uint32_t kGrey = 0x202020u, kWhite = 0xFFFFFFu;

    // Rows 0-3 of the strip are margin, so its first shown row is grey from end to end.
    int32_t width = 0;
    while (2 + width < 256 && rgb(2 + width, 2) == kGrey)
        width++;
    int32_t height = 0;
    while (2 + height < 224 && rgb(2, 2 + height) == kGrey)
        height++;
    EXPECT_EQ(height, 12);
    EXPECT_GE(width, 44) << "at least \"0 FPS\"";
    EXPECT_EQ((width - 4) % 8, 0) << width;
    int32_t white = 0, other = 0;
    for (int32_t y = 2; y < 2 + height; y++)
        for (int32_t x = 2; x < 2 + width; x++) {
            white += rgb(x, y) == kWhite;
            other += rgb(x, y) != kWhite && rgb(x, y) != kGrey;
        }
    EXPECT_GT(white, 0);
    EXPECT_EQ(other, 0);
}

// A volume change shows the popup at half size, 30 x 80, at the right edge and centred: against the same run
// without the change, exactly that rectangle of the frame-31 picture differs (the popup's translucent
// background covers all of it).
TEST(HostRunEndToEnd, VolumePopupAppearsAtTheRightEdgeOfTheScreenshot)
{
    auto shot_of = [](const testsupport::TempDir &dir, bool volume_change) {
        fs::path exe = hostchild::install(demo_exe(), dir.path());
        std::map<std::string, std::string> env = {{"CORVANE_RUN_FRAMES", "33"},
                                                  {"CORVANE_SCREENSHOT", "shot.ppm"},
                                                  {"CORVANE_SCREENSHOT_FRAME", "31"}};
        if (volume_change)
            env["CORVANE_VOLUME_DEMO"] = "30";
        hostchild::Result r = hostchild::run(exe, {demo_rom()}, dir.path(), env);
        EXPECT_EQ(r.status, 0) << r.err;
        return testsupport::read_file(dir / "shot.ppm");
    };
    testsupport::TempDir plain_dir, popup_dir;
    std::vector<uint8_t> plain = shot_of(plain_dir, false);
    std::vector<uint8_t> popup = shot_of(popup_dir, true);
    const size_t header = std::string("P6\n256 224\n255\n").size();
    ASSERT_EQ(plain.size(), header + 256u * 224u * 3u);
    ASSERT_EQ(popup.size(), plain.size());

    int32_t left = 256, right = -1, top = 224, bottom = -1;
    for (int32_t y = 0; y < 224; y++)
        for (int32_t x = 0; x < 256; x++) {
            size_t at = header + ((size_t)y * 256 + (size_t)x) * 3;
            if (std::memcmp(&plain[at], &popup[at], 3) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    EXPECT_EQ(left, 256 - 2 - 30);
    EXPECT_EQ(right, 256 - 2 - 1);
    EXPECT_EQ(top, (224 - 80) / 2);
    EXPECT_EQ(bottom, (224 - 80) / 2 + 80 - 1);
}

TEST(HostRunEndToEnd, ScreenshotAtFrame16EqualsTheGoldenPicture)
{
    testsupport::TempDir dir;
    hostchild::Result r;
    screenshot_matches_golden(dir, &r);
}

// The demo draws BG1, sprites and colour math on the backdrop only, which both renderers draw alike.
TEST(HostRunEndToEnd, LegacyRendererFromConfigGivesTheGoldenPictureToo)
{
    testsupport::TempDir dir;
    std::string config = kDefaultConfigIniContent;
    const std::string setting = "NewRenderer = 1\n";
    const size_t at = config.find(setting);
    ASSERT_NE(at, std::string::npos);
    config.replace(at, setting.size(), "NewRenderer = 0\n");
    testsupport::write_file(dir / "config.ini", std::vector<uint8_t>(config.begin(), config.end()));
    hostchild::Result r;
    screenshot_matches_golden(dir, &r);
    EXPECT_FALSE(hostchild::contains(r.err, "legacy renderer unavailable")) << r.err;
}

TEST(HostRunEndToEnd, StateTraceAndFrameTimingFiles)
{
    testsupport::TempDir dir;
    fs::path exe = hostchild::install(demo_exe(), dir.path());
    hostchild::Result r = hostchild::run(exe, {demo_rom()}, dir.path(),
                                         {{"CORVANE_RUN_FRAMES", "8"},
                                          {"CORVANE_STATE_TRACE", "trace.csv"},
                                          {"CORVANE_FRAME_TIMING", "timing.csv"},
                                          {"CORVANE_HOST_PROFILE_START_FRAME", "3"}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> trace = lines_of(hostchild::read_text(dir / "trace.csv"));
    ASSERT_EQ(trace.size(), 8u);
    for (size_t i = 0; i < trace.size(); i++) {
        unsigned frame = 0, crc = 0, a = 0, x = 0, y = 0, sp = 0, d = 0, db = 0, pb = 0, p = 0;
        ASSERT_EQ(std::sscanf(trace[i].c_str(), "%u,%8x,%4x,%4x,%4x,%4x,%4x,%2x,%2x,%2x", &frame, &crc, &a, &x, &y, &sp,
                              &d, &db, &pb, &p),
                  10)
            << trace[i];
        EXPECT_EQ(frame, i + 1);
        // Fixed widths: frame, 8 hex digits, five of 4 and three of 2, separated by commas.
        EXPECT_EQ(trace[i].size(), std::to_string(frame).size() + 1 + 8 + 5 * 5 + 3 * 3) << trace[i];
    }
    std::vector<std::string> timing = lines_of(hostchild::read_text(dir / "timing.csv"));
    ASSERT_FALSE(timing.empty());
    EXPECT_EQ(timing[0], "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,"
                         "present_ms,trace_ms,hook_ms,events_ms,wait_ms");
    // Profiling starts at frame 3: one record per presentation from there, frames 3 to 8.
    ASSERT_EQ(timing.size(), 7u) << hostchild::read_text(dir / "timing.csv");
    for (size_t i = 1; i < timing.size(); i++) {
        unsigned frame = 0;
        double present = 0, periods = 0, stage[9] = {};
        ASSERT_EQ(std::sscanf(timing[i].c_str(), "%u,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &frame, &present,
                              &periods, &stage[0], &stage[1], &stage[2], &stage[3], &stage[4], &stage[5], &stage[6],
                              &stage[7], &stage[8]),
                  12)
            << timing[i];
        EXPECT_EQ(frame, i + 2);
        EXPECT_GE(present, 0.0);
        EXPECT_EQ(periods, 1.0);
        // "%.9f" for the time, "%.6f" for every other column.
        size_t first_comma = timing[i].find(',');
        size_t second_comma = timing[i].find(',', first_comma + 1);
        EXPECT_EQ(timing[i].substr(first_comma + 1, second_comma - first_comma - 1).find('.') + 10,
                  second_comma - first_comma - 1)
            << timing[i];
    }
    EXPECT_TRUE(hostchild::contains(r.err, "] video profile window: first=3 last=8 ")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] video profile: stage=deadline-wait count=")) << r.err;
}

TEST(HostRunEndToEnd, FrameTimingBeforeProfilingStartsHoldsTheHeaderOnly)
{
    testsupport::TempDir dir;
    fs::path exe = hostchild::install(demo_exe(), dir.path());
    hostchild::Result r = hostchild::run(exe, {demo_rom()}, dir.path(),
                                         {{"CORVANE_RUN_FRAMES", "3"},
                                          {"CORVANE_FRAME_TIMING", "timing.csv"},
                                          {"CORVANE_HOST_PROFILE_START_FRAME", "1000"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(hostchild::read_text(dir / "timing.csv")).size(), 1u);
    EXPECT_FALSE(hostchild::contains(r.err, "video profile")) << r.err;
}

TEST(HostRunEndToEnd, FailedBatterySaveAtShutdownIsReportedWithStatus1)
{
    testsupport::TempDir dir;
    fs::path exe = hostchild::install(demo_exe(), dir.path());
    // A file where the save directory should be: nothing can be written under it.
    testsupport::write_file(dir / "saves", {'x'});
    hostchild::Result r = hostchild::run(exe, {demo_rom()}, dir.path(), {{"CORVANE_RUN_FRAMES", "2"}});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] exit: RUN_FRAMES reached after 2 frames\n")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] shutdown: writing the battery save FAILED\n")) << r.err;
}

TEST(HostRunEndToEnd, OversizedCachedRomDiesWithTheFatalText)
{
    testsupport::TempDir dir;
    fs::path exe = hostchild::install(demo_exe(), dir.path());
    // SkipLauncher takes the rom.cfg entry without any check, so the host's own read meets the file first:
    // larger than any cartridge, it is refused before a byte of it is loaded, and the run stops through Die.
    fs::path huge = dir / "huge.sfc";
    { std::ofstream(huge.string()).put('x'); }
    fs::resize_file(huge, 32u << 20);
    const std::string rom_cfg = huge.string() + "\n";
    testsupport::write_file(dir / "rom.cfg", std::vector<uint8_t>(rom_cfg.begin(), rom_cfg.end()));
    const std::string config = "[General]\nSkipLauncher = 1\n";
    testsupport::write_file(dir / "config.ini", std::vector<uint8_t>(config.begin(), config.end()));
    hostchild::Result r = hostchild::run(exe, {}, dir.path(), {{"SDL_VIDEODRIVER", "offscreen"}});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] launcher skipped (SkipLauncher=1, cached rom)\n")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "is larger than any cartridge")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] FATAL: unable to load rom\n")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "Error: unable to load rom\n")) << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "SnesInit")) << r.err;
}

TEST(HostRunEndToEnd, RomFilesShorterThanACartridgeAreRefusedAlike)
{
    testsupport::TempDir dir;
    fs::path exe = hostchild::install(demo_exe(), dir.path());
    // 0 bytes included: an empty file is a short image, not "no cartridge".
    for (size_t size : {0u, 1u, 32767u}) {
        fs::path rom = dir / ("short" + std::to_string(size) + ".sfc");
        testsupport::write_file(rom, std::vector<uint8_t>(size, 0xEA));
        hostchild::Result r = hostchild::run(exe, {rom.string()}, dir.path(), {{"CORVANE_RUN_FRAMES", "2"}});
        EXPECT_EQ(r.status, 1) << size << "\n" << r.err;
        EXPECT_TRUE(hostchild::contains(r.err, "Failed to load rom: rom to small (" + std::to_string(size) +
                                                   " bytes)\n"))
            << r.err;
        EXPECT_TRUE(hostchild::contains(r.err, "] SnesInit: FAILED\n")) << r.err;
        EXPECT_TRUE(hostchild::contains(r.err, "Error: unable to load rom\n")) << r.err;
        EXPECT_FALSE(hostchild::contains(r.err, "first frame simulated")) << r.err;
    }
}

// The real program in tmp/sub, started from tmp as "sub/voltaris", the way `make run` starts it.
TEST(HostRunEndToEnd, StartedByARelativePathKeybindsIniIsCreatedBesideTheProgram)
{
#ifndef CORVANE_VOLTARIS_EXE
    GTEST_SKIP() << "the voltaris executable is not part of this build";
#else
    testsupport::TempDir dir;
    fs::create_directory(dir / "sub");
    hostchild::install(CORVANE_VOLTARIS_EXE, dir / "sub", "voltaris");
    hostchild::Result r = hostchild::run(fs::path("sub") / "voltaris", {demo_rom()}, dir.path(),
                                         {{"CORVANE_RUN_FRAMES", "2"}});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path ini = fs::canonical(dir / "sub") / "keybinds.ini";
    EXPECT_TRUE(hostchild::contains(r.out, "[Keybinds] Wrote " + ini.string() + "\n")) << r.out;
    EXPECT_FALSE(hostchild::contains(r.err, "[keybinds]")) << r.err;
    EXPECT_TRUE(hostchild::contains(hostchild::read_text(ini), "[player1]\na       = X\n"));
    EXPECT_TRUE(fs::exists(dir / "sub" / "config.ini")) << "anchored beside the program";
    EXPECT_FALSE(fs::exists(dir / "keybinds.ini"));

    // A second run reads the file it left.
    r = hostchild::run(fs::path("sub") / "voltaris", {demo_rom()}, dir.path(), {{"CORVANE_RUN_FRAMES", "2"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hostchild::contains(r.out, "[Keybinds] Loaded " + ini.string() + "\n")) << r.out;
#endif
}

// Input scripts driving the demo in a whole run. The demo's byte $10 only ever holds 0 or 2, and the
// ball's column at $1A starts at $78 and moves while Right is held.
TEST(HostRunEndToEnd, InputScriptsEndTheRunWithTheirStatus)
{
    struct Case {
        const char *name;
        const char *script;  // null: the script file does not exist
        int status;
        std::vector<std::string> lines;  // each expected on stderr
    } cases[] = {
        {"until times out", "until 10 == 7F 60\n", 3,
         {" until 00010 timed out after 60 frames\n", "] exit: script until timed out after 60 frames\n"}},
        {"until then quit", "press right 20\nuntil 1A != 78 60\nquit\n", 0,
         {"script: loaded 3 entries from '", " until 0001A ok after 0 frames\n", " quit\n",
          "] exit: script quit after 21 frames\n"}},
        {"missing file", nullptr, 3,
         {"script: cannot open '", "] exit: script file could not be opened after 0 frames\n"}},
        {"unknown command", "press right 20\nPress a\n", 3,
         {"script: unknown command 'Press'\n", "] exit: script has lines that cannot be used after 0 frames\n"}},
    };
    for (const Case &c : cases) {
        testsupport::TempDir dir;
        fs::path exe = hostchild::install(demo_exe(), dir.path());
        fs::path script = dir / "script.txt";
        if (c.script)
            testsupport::write_file(script, std::vector<uint8_t>(c.script, c.script + std::strlen(c.script)));
        hostchild::Result r = hostchild::run(exe, {"--script", script.string(), demo_rom()}, dir.path(),
                                             {{"CORVANE_RUN_FRAMES", "600"}});
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        for (const std::string &line : c.lines)
            EXPECT_TRUE(hostchild::contains(r.err, line)) << c.name << ": " << line << "\n" << r.err;
    }
}

// The first 64 characters sha256sum prints for a file; empty when it cannot be run.
std::string sha256sum_of(const fs::path &path)
{
    std::string command = "sha256sum '" + path.string() + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "";
    char line[256] = {};
    bool got = std::fgets(line, sizeof(line), pipe) != nullptr;
    int status = pclose(pipe);
    return got && status == 0 ? std::string(line).substr(0, 64) : "";
}

// Whatever a test run inherits, coverage is decided by what each case sets here.
std::map<std::string, std::string> coverage_env(std::map<std::string, std::string> set)
{
    std::map<std::string, std::string> env = {{"CORVANE_TIER2_CAPTURE", ""}, {"CORVANE_TIER2", ""},
                                              {"CORVANE_TIER2_JOURNAL", ""}, {"CORVANE_TIER2_MANIFEST", ""},
                                              {"CORVANE_COVERAGE_DIR", ""},  {"LOCALAPPDATA", ""},
                                              {"CORVANE_RUN_FRAMES", "120"}};
    for (const auto &[name, value] : set)
        env[name] = value;
    return env;
}

TEST(HostRunEndToEnd, CoverageCaptureWritesTheManifestAndJournalOfTheRun)
{
#ifndef CORVANE_VOLTARIS_EXE
    GTEST_SKIP() << "the game's executable is not built";
#else
    using Json = nlohmann::ordered_json;
    testsupport::TempDir dir;
    fs::path exe = hostchild::install(CORVANE_VOLTARIS_EXE, dir.path(), "voltaris");
    std::string exe_digest = sha256sum_of(exe), rom_digest = sha256sum_of(demo_rom());
    if (exe_digest.empty() || rom_digest.empty())
        GTEST_SKIP() << "sha256sum is not available";
    hostchild::Result r = hostchild::run(exe, {"--coverage-capture=on", demo_rom()}, dir.path(),
                                         coverage_env({{"CORVANE_COVERAGE_DIR", "cov"}}));
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<fs::path> manifests, journals;
    for (const auto &entry : fs::directory_iterator(dir / "cov" / "voltaris"))
        (entry.path().extension() == ".json" ? manifests : journals).push_back(entry.path());
    ASSERT_EQ(manifests.size(), 1u);
    ASSERT_EQ(journals.size(), 1u);
    EXPECT_EQ(journals[0], fs::path(manifests[0]).replace_extension(".jsonl"));
    EXPECT_TRUE(hostchild::contains(r.err, "[coverage] enabled (launch); export: cov/voltaris/" +
                                               manifests[0].filename().string() + "\n"))
        << r.err;

    Json manifest = Json::parse(hostchild::read_text(manifests[0]));
    EXPECT_EQ(manifest["capture_id"], manifests[0].stem().string());
    EXPECT_EQ(manifest["rom_title"], "voltaris");
    EXPECT_EQ(manifest["identity"]["rom_sha256"], rom_digest);
    EXPECT_EQ(manifest["identity"]["build_digest"], exe_digest);
    EXPECT_EQ(manifest["identity"]["module_id"], "main");
    EXPECT_EQ(manifest["identity"]["mapper"], "hirom");
    ASSERT_FALSE(manifest.empty());
    EXPECT_EQ(manifest.items().begin().key(), "schema");
    EXPECT_EQ((--manifest.end()).key(), "checkpoint_complete");
    EXPECT_EQ(manifest["checkpoint_complete"], true);

    // The IRQ handler's jump through its table at $C0:0476 leaves translated code every frame.
    const Json *table_jump = nullptr;
    for (const Json &row : manifest["discoveries"])
        if (row["site_pc24"] == "0xC00476" && row["site_kind"] == "goto_gap")
            table_jump = &row;
    ASSERT_NE(table_jump, nullptr) << manifest["discoveries"].dump(1);
    EXPECT_GT((*table_jump)["observed_hits"].get<uint64_t>(), 1u);
    bool cpu_costs = false;
    for (const Json &cost : manifest["costs"])
        cpu_costs |= cost["processor"] == "snes_cpu" && cost["interpreted_instructions"].get<uint64_t>() > 0;
    EXPECT_TRUE(cpu_costs);

    // One journal line for each first sighting and each first outcome kind at a site: here every row was
    // met by the interpreter (observed) and none handed over, so one line per row.
    std::set<std::string> rows, journalled;
    for (const Json &row : manifest["discoveries"])
        rows.insert(row["site_pc24"].get<std::string>() + row["target_pc24"].get<std::string>() +
                    row["site_kind"].get<std::string>());
    std::istringstream journal(hostchild::read_text(journals[0]));
    size_t lines = 0;
    for (std::string line; std::getline(journal, line); lines++) {
        Json record = Json::parse(line);
        EXPECT_EQ(record["capture_id"], manifest["capture_id"]);
        EXPECT_EQ(record["identity"], manifest["identity"]);
        const Json &row = record["row"];
        journalled.insert(row["site_pc24"].get<std::string>() + row["target_pc24"].get<std::string>() +
                          row["site_kind"].get<std::string>());
    }
    EXPECT_EQ(lines, rows.size());
    EXPECT_EQ(journalled, rows);
#endif
}

// Capture is decided once both the command line and config.ini are known: the file's setting switches
// it on, the environment overrides the file, and the command line overrides both.
TEST(HostRunEndToEnd, CoverageCaptureFollowsConfigIniUnderTheCommandLine)
{
    struct Case {
        const char *config;  // the [Diagnostics] CoverageCapture value
        const char *flag;    // --coverage-capture=..., or null
        std::map<std::string, std::string> env;
        const char *enabled;  // the source in "[coverage] enabled (%s)", or null when capture stays off
    } cases[] = {
        {"1", nullptr, {}, "config"},
        {"0", nullptr, {{"CORVANE_TIER2_CAPTURE", "1"}}, "environment"},
        {"1", "--coverage-capture=off", {}, nullptr},
        {"0", "--coverage-capture=on", {}, "launch"},
    };
    for (const Case &c : cases) {
        testsupport::TempDir dir;
        fs::path exe = hostchild::install(demo_exe(), dir.path());
        const std::string config = std::string("[Diagnostics]\nCoverageCapture = ") + c.config + "\n";
        testsupport::write_file(dir / "config.ini", std::vector<uint8_t>(config.begin(), config.end()));
        std::map<std::string, std::string> set = c.env;
        set["CORVANE_COVERAGE_DIR"] = "cov";
        set["CORVANE_RUN_FRAMES"] = "5";
        std::vector<std::string> args;
        if (c.flag)
            args.push_back(c.flag);
        args.push_back(demo_rom());
        hostchild::Result r = hostchild::run(exe, args, dir.path(), coverage_env(set));
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.enabled) {
            EXPECT_TRUE(hostchild::contains(r.err, std::string("[coverage] enabled (") + c.enabled + ")"))
                << c.config << " " << (c.flag ? c.flag : "") << "\n" << r.err;
            EXPECT_TRUE(fs::exists(dir / "cov")) << c.config;
        } else {
            EXPECT_FALSE(hostchild::contains(r.err, "[coverage] enabled")) << r.err;
            EXPECT_FALSE(fs::exists(dir / "cov"));
        }
    }
}

TEST(HostRunEndToEnd, CoverageCaptureOffAtLaunchCreatesNothing)
{
    testsupport::TempDir dir;
    fs::path exe = hostchild::install(demo_exe(), dir.path());
    hostchild::Result r =
        hostchild::run(exe, {"--coverage-capture=off", demo_rom()}, dir.path(),
                       coverage_env({{"CORVANE_TIER2_CAPTURE", "1"}, {"CORVANE_COVERAGE_DIR", "cov"}}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir / "cov"));
    EXPECT_FALSE(fs::exists(dir / "corvane-coverage"));
    EXPECT_FALSE(hostchild::contains(r.err, "[coverage] enabled")) << r.err;
}

}  // namespace
