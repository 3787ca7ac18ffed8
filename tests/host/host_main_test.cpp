// Start-up of the desktop host, end to end: the test host (a descriptor of its own whose digests belong to
// no real cartridge) is copied into a fresh directory and run as a child process under SDL's dummy drivers.
#include <gtest/gtest.h>

#include "console/cart.h"
#include "console/trace_hooks.h"
#include "host/descriptor.h"
#include "host/host_main.h"
#include "host/qrv_config.h"
#include "host_child.h"
#include "launcher/launcher_upward.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/overlay_funcs.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path frameloop_rom()
{
    return testsupport::cartridge_dir() / "frameloop.sfc";
}

std::string default_config_text()
{
    char *text = ConfigDefaultText(nullptr, false);
    std::string result = text;
    std::free(text);
    return result;
}

TEST(HostStartupEndToEnd, NoArgumentsGeneratesTheDefaultConfigBesideTheExecutableAndAsksForTheGame)
{
    testsupport::TempDir dir;
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "work");
    fs::path exe = hostchild::install(CORVANE_TEST_HOST_EXE, dir / "bin");
    hostchild::Result r = hostchild::run(exe, {}, dir / "work", {});
    EXPECT_EQ(r.status, 1) << r.err;
    // Anchored beside the executable, not in the directory it was started from.
    EXPECT_EQ(hostchild::read_text(dir / "bin" / "config.ini"), default_config_text());
    EXPECT_FALSE(fs::exists(dir / "work" / "config.ini"));
    EXPECT_TRUE(hostchild::contains(r.out, "[config.ini] Generated config.ini in " + fs::canonical(dir / "bin").string() +
                                               "\n"))
        << r.out;
    // The dummy video driver has no file dialog: the player is told so, and where the game file goes instead.
    EXPECT_TRUE(hostchild::contains(r.err, "[Launcher] No file dialog service is available to choose a ROM")) << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "No ROM selected")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "Name the game file on the command line: " + exe.string() + " <rom>\n"))
        << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "usage:")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "\nYou must legally own a copy of Voltaris.\n")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] host_report: Voltaris test-host\n")) << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "SDL init ok")) << "no SDL before a ROM is resolved";
}

TEST(HostStartupEndToEnd, UnwritableExecutableDirectoryFindsConfigInAParent)
{
    testsupport::TempDir dir;
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "a" / "b");
    fs::path exe = hostchild::install(CORVANE_TEST_HOST_EXE, dir / "bin");
    // The executable's directory takes no file (the program inherits this test's read-only mount of it).
    testsupport::ReadOnlyFolder bin(dir / "bin");
    ASSERT_EQ(bin.skip_reason(), "");
    const std::string config = "[General]\nAutosave = 0\n";
    testsupport::write_file(dir / "a" / "config.ini", std::vector<uint8_t>(config.begin(), config.end()));
    hostchild::Result r = hostchild::run(exe, {frameloop_rom().string()}, dir / "a" / "b", {{"CORVANE_RUN_FRAMES", "1"}});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string parent = fs::canonical(dir / "a").string();
    EXPECT_TRUE(hostchild::contains(r.out, "Found config.ini in " + parent + "\n")) << r.out;
    EXPECT_TRUE(hostchild::contains(r.err, "] config dir anchored: " + parent + " (exe-dir anchor: declined)\n"))
        << r.err;
    // The [Launcher] line names the folder the files go to, which is not the one the run was started in.
    EXPECT_TRUE(hostchild::contains(r.err, "[Launcher] Executable directory '" + fs::canonical(dir / "bin").string() +
                                               "/' is not writable; config and saves go to '" + parent +
                                               "', the nearest folder above the current one that holds a "
                                               "config.ini.\n"))
        << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "stay in the current directory")) << r.err;
    EXPECT_FALSE(fs::exists(dir / "bin" / "config.ini"));
    EXPECT_FALSE(fs::exists(dir / "a" / "b" / "config.ini"));
    EXPECT_TRUE(fs::exists(dir / "a" / "saves")) << "the run works in the directory that holds config.ini";
}

// The default config.ini goes into the folder chosen for the program's files and nowhere else: when it
// cannot be made there, the run says so and goes on with the defaults in that folder, rather than writing
// beside the program (which the choice passed over) and moving there.
TEST(HostStartupEndToEnd, TheDefaultConfigIsWrittenOnlyInTheChosenFolder)
{
    testsupport::TempDir dir;
    // Something that is no file where config.ini belongs: it cannot be read, and no config.ini can take
    // its place.
    fs::create_directories(dir / "work" / "config.ini");
    fs::create_directories(dir / "bin");
    fs::path exe = hostchild::install(CORVANE_TEST_HOST_EXE, dir / "bin");
    testsupport::ReadOnlyFolder bin(dir / "bin");
    ASSERT_EQ(bin.skip_reason(), "");
    hostchild::Result r = hostchild::run(exe, {frameloop_rom().string()}, dir / "work", {{"CORVANE_RUN_FRAMES", "1"}});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string work = fs::canonical(dir / "work").string();
    EXPECT_TRUE(hostchild::contains(r.err, "[config.ini] " + work + "/config.ini is there but cannot be read (it is a "
                                           "folder): the game plays on the default settings and leaves the file as "
                                           "it is.\n"))
        << r.err;
    EXPECT_TRUE(fs::is_directory(dir / "work" / "config.ini"));
    EXPECT_FALSE(fs::exists(dir / "bin" / "config.ini"));
    EXPECT_FALSE(fs::exists(dir / "bin" / "saves"));
    EXPECT_TRUE(fs::exists(dir / "work" / "saves")) << "the run stays in the folder chosen for its files";
}

// config.ini kept as a link to a drive that is not mounted yet: the run plays on the defaults and says why,
// and neither the start (no default file in its place) nor the volume changed during the run (not written
// at the end) replaces the link or makes the file it leads to.
TEST(HostStartupEndToEnd, AConfigIniLinkThatLeadsNowhereStaysALink)
{
    testsupport::TempDir temp;
    const fs::path dir = fs::canonical(temp.path());
    fs::path exe = hostchild::install(CORVANE_TEST_HOST_EXE, dir);
    const fs::path target = dir / "media" / "usb" / "config.ini";
    fs::create_symlink(target, dir / "config.ini");
    hostchild::Result r = hostchild::run(exe, {frameloop_rom().string()}, dir,
                                         {{"CORVANE_RUN_FRAMES", "5"}, {"CORVANE_VOLUME_DEMO", "2"}});
    EXPECT_EQ(r.status, 1) << "the changed volume was not saved\n" << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "config.ini"));
    EXPECT_EQ(fs::read_symlink(dir / "config.ini"), target);
    EXPECT_FALSE(fs::exists(dir / "media"));
    EXPECT_FALSE(hostchild::contains(r.out, "Generated")) << r.out;
    EXPECT_TRUE(hostchild::contains(r.err, "[config.ini] " + (dir / "config.ini").string() +
                                               " is there but cannot be read (it is a link to " + target.string() +
                                               ", which cannot be reached: No such file or directory): the game "
                                               "plays on the default settings and leaves the file as it is.\n"))
        << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] config: the configuration file cannot be read; playing on the defaults\n"))
        << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] shutdown: rewriting config.ini FAILED (No such file or directory)\n"))
        << r.err;
}

TEST(HostStartupEndToEnd, ForeignCartridgeIsWarnedAboutThenRuns)
{
    testsupport::TempDir dir;
    fs::path exe = hostchild::install(CORVANE_TEST_HOST_EXE, dir.path());
    // The image is named by a path inside the temporary directory: a breadcrumb line holds a bounded
    // number of characters, and the checkout's own path may be longer than that.
    fs::path rom = dir / "frameloop.sfc";
    fs::copy_file(frameloop_rom(), rom);
    hostchild::Result r = hostchild::run(exe, {rom.string()}, dir.path(), {{"CORVANE_RUN_FRAMES", "3"}});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t warning = r.err.find("[Launcher] ROM SHA-256 mismatch.");
    size_t init = r.err.find("] SnesInit: ok\n");
    ASSERT_NE(warning, std::string::npos) << r.err;
    ASSERT_NE(init, std::string::npos) << r.err;
    EXPECT_LT(warning, init);
    EXPECT_TRUE(hostchild::contains(r.err, "] rom resolved: " + rom.string() + "\n")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] exit: RUN_FRAMES reached after 3 frames\n")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "] entering main loop\n")) << r.err;
}

// The usage, or the refusal and the usage, is all that a bad command line or --help prints: nothing is
// armed or opened before the options are read. The same for the game's own executable.
TEST(HostStartupEndToEnd, BadCommandLinesEndWithStatus2AndHelpWith0)
{
    std::vector<std::string> programs = {CORVANE_TEST_HOST_EXE};
#ifdef CORVANE_VOLTARIS_EXE
    programs.push_back(CORVANE_VOLTARIS_EXE);
#endif
    for (const std::string &program : programs) {
        SCOPED_TRACE(program);
        testsupport::TempDir dir;
        fs::path exe = hostchild::install(program, dir.path());
        hostchild::Result bad = hostchild::run(exe, {"--bogus"}, dir.path(), {});
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.err.rfind("unknown option: --bogus\n\nusage: ", 0), 0u) << bad.err;
        // The usage asked for is the program's output, so that `voltaris --help | less` shows it.
        hostchild::Result help = hostchild::run(exe, {"--help"}, dir.path(), {});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("usage: ", 0), 0u) << help.out;
        EXPECT_EQ(help.err, "") << "nothing on stderr";
        const std::string last = "this message.\n";  // the usage's last line ends so
        EXPECT_TRUE(help.out.size() > last.size() &&
                    help.out.compare(help.out.size() - last.size(), last.size(), last) == 0)
            << "the usage ends what is printed:\n" << help.out;
        EXPECT_FALSE(fs::exists(dir / "config.ini")) << "help and bad arguments stop before the configuration";
    }
}

TEST(HostStartupEndToEnd, LayerTablesAreFilledBeforeTheCommandLineIsRead)
{
    testsupport::TempDir dir;
    fs::path exe = hostchild::install(CORVANE_TEST_HOST_EXE, dir.path());
    hostchild::Result help = hostchild::run(exe, {"--report-layer-tables", "--help"}, dir.path(), {});
    EXPECT_EQ(help.status, 0);
    size_t slot = sizeof(void (*)());
    std::string expected = "layer tables: chips " + std::to_string(sizeof(CartChipFuncs) / slot) + "/" +
                           std::to_string(sizeof(CartChipFuncs) / slot) + ", trace hooks " +
                           std::to_string(sizeof(TraceHooks) / slot) + "/" + std::to_string(sizeof(TraceHooks) / slot) +
                           ", overlays " + std::to_string(sizeof(RtlOverlayFuncs) / slot) + "/" +
                           std::to_string(sizeof(RtlOverlayFuncs) / slot) +
                           // The binding layer fills its two slots, the launcher UI its window loop.
                           ", launcher 3/" + std::to_string(sizeof(LauncherUpwardFuncs) / slot) + "\n";
    EXPECT_TRUE(hostchild::contains(help.out, expected)) << help.out;
}

TEST(HostStartupEndToEnd, DebugPortFromTheEnvironment)
{
    struct Case {
        const char *value;
        const char *expected;
    };
    const Case cases[] = {
        {"0x1000", "port 4096\n"},
        {"70000", "[main] Ignoring invalid CORVANE_DEBUG_PORT='70000'\n"},
        {"12ab", "[main] Ignoring invalid CORVANE_DEBUG_PORT='12ab'\n"},
        {"-5", "[main] Ignoring invalid CORVANE_DEBUG_PORT='-5'\n"},
    };
    testsupport::TempDir dir;
    fs::path exe = hostchild::install(CORVANE_TEST_HOST_EXE, dir.path());
    for (const Case &c : cases) {
        hostchild::Result r = hostchild::run(exe, {frameloop_rom().string()}, dir.path(),
                                             {{"CORVANE_RUN_FRAMES", "1"}, {"CORVANE_DEBUG_PORT", c.value}});
        EXPECT_EQ(r.status, 0) << c.value << r.err;
        EXPECT_TRUE(hostchild::contains(r.err, c.expected)) << c.value << "\n" << r.err;
        if (c.expected[0] == '[') {  // an invalid value keeps the descriptor's port
            EXPECT_TRUE(hostchild::contains(r.err, "port 4377\n")) << r.err;
        }
    }
}

TEST(HostStartupEndToEnd, ConfigOptionNeverGeneratesAFile)
{
    testsupport::TempDir dir;
    fs::path exe = hostchild::install(CORVANE_TEST_HOST_EXE, dir.path());
    fs::path missing = dir / "nowhere.ini";
    hostchild::Result r = hostchild::run(exe, {"--config", missing.string(), frameloop_rom().string()}, dir.path(),
                                         {{"CORVANE_RUN_FRAMES", "1"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(dir / "config.ini"));
    EXPECT_FALSE(hostchild::contains(r.err, "config dir anchored")) << r.err;
}

// --resume-state loads any state file before the first frame. A file the player names (a save-state slot)
// is never deleted, and neither is one that does not load; only the hand-off file that a restart of the
// program saved for the new process (named to it in CORVANE_RESUME_HANDOFF) is removed once loaded.
TEST(HostStartupEndToEnd, AResumeStateIsLoadedAndOnlyTheRestartsOwnHandOffIsRemoved)
{
    testsupport::TempDir dir;
    fs::path exe = hostchild::install(CORVANE_TEST_HOST_EXE, dir.path());
    std::string rom = frameloop_rom().string();
    // Autosave writes slot 0 (and its picture's place) at exit: the player's slot for the runs below, which
    // autosave no more, so that whatever is left of the slot is what the resuming run left.
    std::string config = default_config_text();
    config.replace(config.find("Autosave = 0"), 12, "Autosave = 1");
    testsupport::write_text(dir / "config.ini", config);
    hostchild::Result saving = hostchild::run(exe, {rom}, dir.path(), {{"CORVANE_RUN_FRAMES", "5"}});
    ASSERT_EQ(saving.status, 0) << saving.err;
    testsupport::write_text(dir / "config.ini", default_config_text());
    fs::path slot;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir / "saves"))
        if (e.is_regular_file() && e.path().filename() == "save0.sav")
            slot = e.path();
    ASSERT_FALSE(slot.empty()) << saving.err;
    const std::vector<uint8_t> slot_bytes = testsupport::read_file(slot);
    testsupport::write_file(dir / "broken.sav", {'n', 'o', 'p', 'e'});

    struct Case {
        const char *name;
        fs::path file;         // given to --resume-state
        fs::path handoff;      // CORVANE_RESUME_HANDOFF, or none
        const char *verdict;   // the breadcrumb's end
        bool removed;
    } cases[] = {
        {"the player's slot", slot, {}, "loaded", false},
        {"the restart's hand-off", dir / "saves/resume.sav", dir / "saves/resume.sav", "loaded", true},
        {"a hand-off named for another file", dir / "saves/resume.sav", dir / "saves/other.sav", "loaded", false},
        {"a file that does not load", dir / "broken.sav", dir / "broken.sav", "FAILED to load (kept)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!fs::exists(c.file))
            testsupport::write_file(c.file, slot_bytes);
        std::map<std::string, std::string> env = {{"CORVANE_RUN_FRAMES", "2"}};
        if (!c.handoff.empty())
            env["CORVANE_RESUME_HANDOFF"] = c.handoff.string();
        hostchild::Result r = hostchild::run(exe, {"--resume-state", c.file.string(), rom}, dir.path(), env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(hostchild::contains(r.err, c.file.filename().string() + ": " + c.verdict + "\n")) << r.err;
        EXPECT_EQ(fs::exists(c.file), !c.removed);
    }
    EXPECT_EQ(testsupport::read_file(slot), slot_bytes) << "the slot is as the player saved it";
}

TEST(HostStartupEndToEnd, KeymapDumpNamesWhereTheHostCommandsAreBound)
{
    testsupport::TempDir dir;
    fs::path exe = hostchild::install(CORVANE_TEST_HOST_EXE, dir.path());
    hostchild::Result r = hostchild::run(exe, {frameloop_rom().string()}, dir.path(),
                                         {{"CORVANE_RUN_FRAMES", "1"}, {"TESTHOST_KEYMAP_DUMP", "1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    // Read through the game's own prefix as well; the default config.ini's bindings.
    for (const char *line : {"[keymap] VolumeUp = Keypad +\n", "[keymap] VolumeDown = Keypad -\n",
                             "[keymap] SaveStateMenu = F11\n", "[keymap] Rewind = F12\n",
                             "[keymap] DisplayPerf = F\n", "[keymap] Pause = Shift+P\n", "[keymap] Reset = Ctrl+R\n",
                             "[keymap] Screenshot = (unbound among the probed keys)\n",
                             "[keymap] OpenLauncher = (unbound among the probed keys)\n"})
        EXPECT_TRUE(hostchild::contains(r.err, line)) << line << r.err;
}

TEST(HostStartup, DescriptorWithoutNameOrGameInfoIsRefusedWithStatus2)
{
    DesktopGameDescriptor no_name = {};
    no_name.game_info = const_cast<RtlGameInfo *>(snes_generic_frame_driver_game_info("t"));
    DesktopGameDescriptor no_info = {};
    no_info.display_name = "Voltaris";
    char program[] = "host";
    char *argv[] = {program, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(corvane_desktop_main(&no_name, 1, argv), 2);
    EXPECT_EQ(corvane_desktop_main(&no_info, 1, argv), 2);
    EXPECT_EQ(corvane_desktop_main(nullptr, 1, argv), 2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(hostchild::contains(err, "descriptor needs display_name and game_info")) << err;
}

TEST(HostStartup, FrameSizeFallsBackTo256By224)
{
    g_snes_width = 0;
    g_snes_height = -3;
    EXPECT_EQ(corvane_desktop_frame_width(), 256);
    EXPECT_EQ(corvane_desktop_frame_height(), 224);
    g_snes_width = 320;
    g_snes_height = 240;
    EXPECT_EQ(corvane_desktop_frame_width(), 320);
    EXPECT_EQ(corvane_desktop_frame_height(), 240);
    g_host.reset_clock = false;
    corvane_desktop_request_clock_reset();
    EXPECT_TRUE(g_host.reset_clock);
}

}  // namespace
