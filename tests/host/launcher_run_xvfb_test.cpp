// The launcher before the game, end to end under the Xvfb fixture: the game's executable copied into a
// temporary folder opens its launcher window (the dashboard over its backdrop) with an OpenGL 3.3 context,
// the automation script takes a screenshot and its end quits; a netplay launch record is answered without a window. The
// test host with a scripted loop in the launcher's slot: the player's edits reach config.ini and the game
// starts with the ROM the launcher returned; over a running game a volume change applies live and a
// renderer change restarts the game; with --config a key bound on the controller page is the key the game
// reads, from the one folder the run keeps its files in.
#include <gtest/gtest.h>

#include "host_child.h"
#include "launcher/launcher_theme.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <cstdint>

namespace {

namespace fs = std::filesystem;

// Real X11 for SDL, the launcher's window hidden, no script and no netplay hand-off.
std::map<std::string, std::string> x11_environment()
{
    return hostchild::x11_environment({{"ZAZ_TEST_HIDDEN", "1"}, {"ZAZ_SCRIPT", ""}, {"TIRVO_NETPLAY_LAUNCH", ""}});
}

// The pixel at the centre of a PNG as 0xRRGGBB; 0xFFFFFFFF when the file does not decode.
uint32_t png_centre(const fs::path &path)
{
    int w = 0, h = 0, channels = 0;
    unsigned char *pixels = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (!pixels)
        return 0xFFFFFFFFu;
    const unsigned char *p = pixels + ((size_t)(h / 2) * (size_t)w + (size_t)(w / 2)) * 3;
    uint32_t rgb = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    stbi_image_free(pixels);
    return rgb;
}

// Whether each channel of rgb lies between the two theme colours' channels (one step of rounding either way):
// a point of the gradient from one to the other.
bool between_colours(uint32_t rgb, const float a[4], const float b[4])
{
    for (int c = 0; c < 3; c++) {
        int v = (int)((rgb >> (16 - 8 * c)) & 0xFF);
        int x = (int)(a[c] * 255.0f + 0.5f), y = (int)(b[c] * 255.0f + 0.5f);
        if (v < std::min(x, y) - 1 || v > std::max(x, y) + 1)
            return false;
    }
    return true;
}

// Width and height from a PNG's header; 0 x 0 when it is not one.
std::pair<uint32_t, uint32_t> png_size(const fs::path &path)
{
    std::vector<uint8_t> bytes = testsupport::read_file(path);
    if (bytes.size() < 24 || bytes[1] != 'P' || bytes[2] != 'N' || bytes[3] != 'G')
        return {0, 0};
    auto be32 = [&](size_t at) {
        return (uint32_t)bytes[at] << 24 | (uint32_t)bytes[at + 1] << 16 | (uint32_t)bytes[at + 2] << 8 | bytes[at + 3];
    };
    return {be32(16), be32(20)};
}

class LauncherRun : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(testsupport::use_xvfb_display(&why)) << why;
        fs::copy_file(testsupport::cartridge_dir() / "demo.sfc", dir_ / "demo.sfc");
    }
    hostchild::Result run(const char *exe, const std::vector<std::string> &args,
                          const std::map<std::string, std::string> &extra = {})
    {
        fs::path installed = hostchild::install(exe, dir_.path(), fs::path(exe).filename().string());
        std::map<std::string, std::string> env = x11_environment();
        for (const auto &[name, value] : extra)
            env[name] = value;
        return hostchild::run(installed, args, dir_.path(), env, 120);
    }
    std::string config() const { return testsupport::read_text(dir_ / "config.ini"); }

    testsupport::TempDir dir_;
};

#ifdef CORVANE_VOLTARIS_EXE
TEST_F(LauncherRun, TheEmptyLauncherOpensTakesAShotAndTheScriptsEndQuits)
{
    testsupport::write_text(dir_ / "config.ini", "[Sound]\nVolume = 80\n");
    hostchild::Result r = run(CORVANE_VOLTARIS_EXE, {"--config", "config.ini", "--launcher", "demo.sfc"},
                              {{"ZAZ_SCRIPT", "wait:2;shot:l.png"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "[launcher] SDL runtime 3.")) << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "failed")) << "the window and its OpenGL 3.3 core context opened\n" << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "[dbg] shot -> l.png (1100x880)")) << r.err;
    EXPECT_EQ(png_size(dir_ / "l.png"), std::make_pair(1100u, 880u));
    // The window's backdrop (the dashboard's right column is empty at the centre): below 42% of the height a
    // gradient from the SNES theme's second background shade back to its background.
    const LauncherTheme snes = launcher_theme_of_palette(kLauncherPaletteSnes);
    uint32_t centre = png_centre(dir_ / "l.png");
    EXPECT_TRUE(between_colours(centre, snes.bg, snes.bg_alt)) << std::hex << centre;
    EXPECT_TRUE(hostchild::contains(r.err, "launcher: action=1")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "exit: player quit from the launcher")) << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "first frame simulated")) << "no game window";
    EXPECT_EQ(testsupport::read_text(dir_ / "launcher-window.ini"),
              "# Launcher dimensions in logical UI units.\nlogical_width=1100\nlogical_height=880\n");
    EXPECT_EQ(testsupport::read_text(dir_ / "rom.cfg"), (fs::canonical(dir_.path()) / "demo.sfc").string() + "\n");
}

TEST_F(LauncherRun, ANetplayLaunchRecordIsAnsweredWithoutAWindow)
{
    testsupport::write_text(dir_ / "match.rec", "{\"match\":1}");
    std::string record = (dir_ / "match.rec").string();
    hostchild::Result r = run(CORVANE_VOLTARIS_EXE, {"--config", "config.ini", "--launcher", "demo.sfc"},
                              {{"TIRVO_NETPLAY_LAUNCH", record}});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string reason =
        "this build of the game cannot start a match it did not negotiate itself; update the game";
    EXPECT_TRUE(hostchild::contains(r.err, "netplay handoff: " + reason + "\n")) << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "[launcher] SDL runtime")) << "no launcher window";
    EXPECT_FALSE(hostchild::contains(r.err, "first frame simulated")) << "no game window";
    EXPECT_EQ(testsupport::read_text(record + ".status"), "{\"ok\":false,\"why\":\"" + reason + "\"}\n");
}
#endif

TEST_F(LauncherRun, ThePlayersEditsReachConfigAndTheGameStartsWithTheReturnedRom)
{
    testsupport::write_text(dir_ / "config.ini", "[Sound]\nVolume = 100\n[Graphics]\nVSync = 1\n");
    hostchild::Result r = run(CORVANE_TEST_HOST_EXE,
                              {"--fake-launcher", "volume-60,vsync,p2pad,play", "--config", "config.ini", "--launcher",
                               "demo.sfc"},
                              {{"CORVANE_RUN_FRAMES", "5"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "[fake launcher] volume=40 vsync=2 source_p2=2")) << r.err;
    std::string rom = (fs::canonical(dir_.path()) / "demo.sfc").string();
    EXPECT_TRUE(hostchild::contains(r.err, "rom resolved: " + rom + "\n")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "exit: RUN_FRAMES reached after 5 frames")) << r.err;
    std::string text = config();
    for (const char *line : {"Volume = 40\n", "VSync = 0\n", "SourceP2 = 2\n", "EnableGamepad2 = true\n"})
        EXPECT_TRUE(hostchild::contains(text, line)) << line << " in\n" << text;
}

TEST_F(LauncherRun, OverARunningGameAVolumeChangeAppliesLiveWithoutARestart)
{
    testsupport::write_text(dir_ / "config.ini", "[Sound]\nVolume = 100\n");
    hostchild::Result r = run(CORVANE_TEST_HOST_EXE,
                              {"--ingame-launcher", "--fake-launcher", "play/volume-60,play", "--config", "config.ini",
                               "--launcher", "demo.sfc"},
                              {{"CORVANE_RUN_FRAMES", "40"}, {"CORVANE_INGAME_LAUNCHER_SELFTEST", "10"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "[ingame_launcher_selftest] ok: the launcher opened and closed")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "in-game launcher CLOSED - settings applied, guest resuming")) << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "restarting")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "exit: RUN_FRAMES reached after 40 frames")) << r.err;
    EXPECT_TRUE(hostchild::contains(config(), "Volume = 40\n")) << config();
}

TEST_F(LauncherRun, OverARunningGameARendererChangeRestartsTheGame)
{
    // The restarted game is started by the first and outlives it: adopt it to end it after the check.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    testsupport::write_text(dir_ / "config.ini", "[Sound]\nVolume = 100\n");
    hostchild::Result r = run(CORVANE_TEST_HOST_EXE,
                              {"--ingame-launcher", "--fake-launcher", "play/renderer1,play", "--config", "config.ini",
                               "--launcher", "demo.sfc"},
                              {{"CORVANE_RUN_FRAMES", "40"}, {"CORVANE_INGAME_LAUNCHER_SELFTEST", "10"}});
    hostchild::end_adopted_processes();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    // Player 2 is on nothing until the player chooses a source (the game's own default).
    EXPECT_TRUE(hostchild::contains(r.err, "[fake launcher] volume=100 vsync=1 source_p2=0 renderer=1")) << r.err;
    EXPECT_TRUE(hostchild::contains(
        r.err, "in-game launcher: the renderer changed, which a running game cannot take; restarting from this moment"))
        << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "in-game launcher: restarted")) << r.err;
}

// A run with --config keeps its key bindings and its remembered game in the folder it was started in, where
// the launcher writes them and the game reads them, however far the program lies from it: a key bound on
// the controller page is the key the game plays with, and nothing is written beside the program.
TEST_F(LauncherRun, WithConfigTheLaunchersKeyBindingIsTheGamesAndNothingGoesBesideTheProgram)
{
    const fs::path bin = dir_ / "bin";
    fs::create_directory(bin);
    fs::path installed = hostchild::install(CORVANE_TEST_HOST_EXE, bin, "corvane_test_host");
    testsupport::write_text(dir_ / "config.ini", "[Sound]\nVolume = 100\n");
    std::map<std::string, std::string> env = x11_environment();
    env["CORVANE_RUN_FRAMES"] = "5";
    // Row 4 of the controller page is the A button; 44 is the space bar.
    hostchild::Result r = hostchild::run(
        installed, {"--fake-launcher", "key4:44,play", "--config", "config.ini", "--launcher", "demo.sfc"}, dir_.path(),
        env, 120);
    EXPECT_EQ(r.status, 0) << r.err;
    const fs::path here = fs::canonical(dir_.path());
    const fs::path keybinds = here / "keybinds.ini";
    EXPECT_TRUE(hostchild::contains(testsupport::read_text(keybinds), "[player1]\na       = Space\n"))
        << testsupport::read_text(keybinds);
    // The game read the file the launcher wrote.
    EXPECT_TRUE(hostchild::contains(r.out, "[Keybinds] Loaded " + keybinds.string() + "\n")) << r.out;
    EXPECT_FALSE(hostchild::contains(r.out, bin.string())) << r.out;
    EXPECT_EQ(testsupport::read_text(here / "rom.cfg"), (here / "demo.sfc").string() + "\n");
    EXPECT_EQ(testsupport::file_names(bin), std::vector<std::string>{"corvane_test_host"});
}

}  // namespace
