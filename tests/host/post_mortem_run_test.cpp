// The post-mortem report and crash capture of the real program: the demo run as a child process in a
// temporary directory ending by its frame limit, by the crash drill's "die", "segv" and "abort", and with
// --framedump. Each report is parsed strictly (valid UTF-8, no repeated key). Core files are switched off
// for the children (the limit is inherited), so a deliberate crash leaves none behind.
#include <gtest/gtest.h>

#include "host_child.h"
#include "support/debug_client.h"
#include "support/strict_json.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string demo_exe()
{
#ifdef CORVANE_VOLTARIS_EXE
    return CORVANE_VOLTARIS_EXE;
#else
    return CORVANE_TEST_HOST_EXE;
#endif
}

std::string demo_rom()
{
    return (testsupport::cartridge_dir() / "demo.sfc").string();
}

// Returns the names in dir that begin with prefix, sorted so that index 0 is stable. The check
// rfind(prefix, 0) == 0 matches only at position 0. When nothing matches the result is empty,
// which the tests use to assert that no file was left.
std::vector<std::string> names_starting(const fs::path &dir, const std::string &prefix)
{
    std::vector<std::string> found;
    for (const std::string &name : testsupport::file_names(dir))
        if (name.rfind(prefix, 0) == 0)
            found.push_back(name);
    std::sort(found.begin(), found.end());
    return found;
}

// Parses the file with the strict parser. A rejected text records a failure showing the reason and
// the first 2000 characters, but the function still returns the untouched, null json. The test
// then keeps going, and its later checks on the report fail instead of stopping at this point.
json read_report(const fs::path &path)
{
    json parsed;
    std::string why;
    std::string text = hostchild::read_text(path);
    EXPECT_TRUE(testsupport::parse_strict_json(text, &parsed, &why)) << why << "\n" << text.substr(0, 2000);
    return parsed;
}

// Index of the first breadcrumb whose message starts with prefix; -1 when none.
int crumb_index(const json &report, const std::string &prefix)
{
    // Events are scanned in order, so the earliest match wins. This lets a test compare the
    // positions of two breadcrumbs, as the die drill does with firing and fatal.
    const json &events = report["breadcrumbs"]["events"];
    for (size_t i = 0; i < events.size(); i++)
        if (events[i]["msg"].get<std::string>().rfind(prefix, 0) == 0)
            return (int)i;
    return -1;
}

// Each test gets a fresh TempDir and installs the executable into it. The directory is also the
// child's working directory, so reports, crash copies and frame dumps written there stay separate
// between tests.
class PostMortemRun : public testing::Test {
protected:
    // The soft core limit drops to 0 for the whole suite, and children inherit it. The previous
    // limits are saved first so TearDownTestSuite can put them back.
    static void SetUpTestSuite()
    {
        struct rlimit none = {0, 0};
        getrlimit(RLIMIT_CORE, &saved_core_);
        // The hard limit is kept as it was. An unprivileged process cannot raise its hard limit
        // again, so lowering it here would make the restore in TearDownTestSuite fail.
        none.rlim_max = saved_core_.rlim_max;
        setrlimit(RLIMIT_CORE, &none);
    }
    static void TearDownTestSuite() { setrlimit(RLIMIT_CORE, &saved_core_); }

    // Installs the program and appends the ROM after any caller arguments, so an option such as
    // --framedump precedes it. It then runs the child in dir_ with env, a limit of 120, and
    // returns its status and stderr.
    hostchild::Result run(const std::map<std::string, std::string> &env, std::vector<std::string> args = {})
    {
        exe_ = hostchild::install(demo_exe(), dir_.path());
        args.push_back(demo_rom());
        return hostchild::run(exe_, args, dir_.path(), env, 120);
    }

    testsupport::TempDir dir_;
    fs::path exe_;
    static struct rlimit saved_core_;
};
// Definition of the static declared in the class. It holds the limits read in SetUpTestSuite until
// TearDownTestSuite restores them.
struct rlimit PostMortemRun::saved_core_;

TEST_F(PostMortemRun, NormalExitLeavesAnAtexitReportAndNoCopy)
{
    // Five frames and then a normal exit. The report must show reason atexit, no seh or fatal
    // member, and no crash_report_ copy.
    hostchild::Result r = run({{"CORVANE_RUN_FRAMES", "5"}});
    ASSERT_EQ(r.status, 0) << r.err;
    json report = read_report(dir_ / "last_run_report.json");
    EXPECT_EQ(report["reason"], "atexit");
    EXPECT_TRUE(report["seh"].is_null());
    EXPECT_FALSE(report.contains("fatal"));
    EXPECT_EQ(report["build"]["game"], "Voltaris");
    EXPECT_EQ(report["os"]["platform"], "linux");
    // The assertion proves that at least one event exists before events[0] is indexed on the next
    // line.
    ASSERT_GE(crumb_index(report, "host_report: Voltaris dev"), 0);
    EXPECT_EQ(report["breadcrumbs"]["events"][0]["msg"], "host_report: Voltaris dev");
    EXPECT_EQ(report["breadcrumbs"]["events"][0]["t_ms"], 0);
    EXPECT_TRUE(report["wram"].contains("frame_count")) << "the demo's probes";
    // The frame count is at least 5, not equal to it, so a run that counts a frame or two past the
    // limit still passes.
    EXPECT_GE(report["status"]["frame"].get<int>(), 5);
    EXPECT_TRUE(names_starting(dir_.path(), "crash_report_").empty());
}

TEST_F(PostMortemRun, DieDrillStopsWithStatus1AFatalMemberAndACopy)
{
    hostchild::Result r = run({{"CORVANE_CRASH_TEST", "die"}});
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "Error: CORVANE_CRASH_TEST=die drill\n")) << r.err;
    json report = read_report(dir_ / "last_run_report.json");
    EXPECT_EQ(report["reason"], "atexit");
    EXPECT_EQ(report["fatal"], "CORVANE_CRASH_TEST=die drill");
    int firing = crumb_index(report, "CORVANE_CRASH_TEST firing (mode=die)");
    int fatal = crumb_index(report, "FATAL: CORVANE_CRASH_TEST=die drill");
    ASSERT_GE(firing, 0);
    // The fatal crumb must come directly after the firing crumb, with no breadcrumb between them.
    EXPECT_EQ(fatal, firing + 1);
    std::vector<std::string> copies = names_starting(dir_.path(), "crash_report_");
    ASSERT_EQ(copies.size(), 1u);
    // The preserved copy must be byte-identical to last_run_report.json, not just an equivalent
    // report.
    EXPECT_EQ(hostchild::read_text(dir_ / copies[0]), hostchild::read_text(dir_ / "last_run_report.json"));
    EXPECT_TRUE(hostchild::contains(r.err, "[post_mortem] crash report preserved: ./" + copies[0])) << r.err;
    EXPECT_TRUE(names_starting(dir_.path(), "crash_minidump_").empty());
}

TEST_F(PostMortemRun, SegvDrillDiesBySigsegvWithAWriteFault)
{
    hostchild::Result r = run({{"CORVANE_CRASH_TEST", "segv"}});
    // A status of 128 plus the signal number marks a child killed by that signal. For SIGSEGV on
    // Linux that is 128 + 11 = 139.
    ASSERT_EQ(r.status, 128 + SIGSEGV) << r.err;
    // 0x0000000B is 11, the SIGSEGV number, printed as the crash code.
    EXPECT_TRUE(hostchild::contains(r.err, "*** SEH CRASH code=0x0000000B at ")) << r.err;
    json report = read_report(dir_ / "last_run_report.json");
    EXPECT_EQ(report["reason"], "seh");
    EXPECT_EQ(report["seh"]["code"], SIGSEGV);
    EXPECT_EQ(report["seh"]["access"], "write");
    EXPECT_EQ(report["seh"]["fault_addr"], 16);
    EXPECT_NE(report["seh"]["address"], 0);
    EXPECT_EQ(report["seh"]["si_code"], 1) << "SEGV_MAPERR: raised by the processor for an unmapped page";
    // sent_by_pid appears only when another process sent the signal, as the next test checks. A
    // real fault has none.
    EXPECT_FALSE(report["seh"].contains("sent_by_pid"));
    // The faulting thread is walked from the faulting instruction: its first frame names the function
    // with its file and line; the frames below it name its callers.
    const json *faulting = nullptr;
    // Every thread must report a nonzero rip. The faulting thread is the one whose first frame's
    // pc equals the crash address.
    for (const json &t : report["threads"]) {
        EXPECT_NE(t["rip"], 0) << t;
        if (!t["frames"].empty() && t["frames"][0]["pc"] == report["seh"]["address"])
            faulting = &t;
    }
    ASSERT_NE(faulting, nullptr) << report["threads"];
    const json &top = (*faulting)["frames"][0];
    EXPECT_EQ(top["name"].get<std::string>().rfind("host_report_crash_test_tick", 0), 0u) << top;
    EXPECT_TRUE(top["file"].get<std::string>().ends_with("diagnostics/host_report.cpp")) << top;
    EXPECT_GT(top["line"].get<int>(), 0) << top;
    bool main_loop_listed = false;
    for (const json &frame : (*faulting)["frames"])
        main_loop_listed = main_loop_listed || frame["name"].get<std::string>().find("corvane_host_run_loop") !=
                                                   std::string::npos;
    EXPECT_TRUE(main_loop_listed) << *faulting;
    EXPECT_TRUE(hostchild::contains(r.err, "SEH CRASH \xE2\x80\x94 DB/PB mutations")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "SEH CRASH \xE2\x80\x94 main trace ring")) << r.err;
    EXPECT_EQ(names_starting(dir_.path(), "crash_report_").size(), 1u);
    // No core file is expected because the suite set the core limit to 0.
    EXPECT_TRUE(names_starting(dir_.path(), "core").empty());
}

TEST_F(PostMortemRun, ASignalSentByAProcessIsNotReportedAsAFault)
{
    exe_ = hostchild::install(demo_exe(), dir_.path());
    // A large frame limit keeps the child running until the test kills it.
    hostchild::Running child = hostchild::start(exe_, {demo_rom()}, dir_.path(), {{"CORVANE_RUN_FRAMES", "100000"}});
    // Once the debug server is up the program is in its main loop.
    std::string err;
    // Polls stderr every 10 ms, up to 6000 times, for the debug server banner. If the banner never
    // shows, the signal is still sent and the later assertions fail.
    for (int i = 0; i < 6000 && !hostchild::contains(err, "[main] Debug server"); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        err = hostchild::read_text(child.err_path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The signal comes from this test process. The child therefore sees si_code SI_USER with this
    // process's pid, and nothing faulted in memory.
    kill(child.pid, SIGSEGV);
    hostchild::Result r = hostchild::finish(child, 120);
    ASSERT_EQ(r.status, 128 + SIGSEGV) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "not a fault: the signal was sent by process " + std::to_string(getpid())))
        << r.err;
    json report = read_report(dir_ / "last_run_report.json");
    EXPECT_EQ(report["seh"]["code"], SIGSEGV);
    EXPECT_EQ(report["seh"]["si_code"], 0) << "SI_USER";
    EXPECT_EQ(report["seh"]["sent_by_pid"], getpid());
    // A sent signal has no faulting access, so the report carries neither a fault address nor an
    // access kind.
    EXPECT_FALSE(report["seh"].contains("fault_addr")) << report["seh"];
    EXPECT_FALSE(report["seh"].contains("access")) << report["seh"];
    // The thread the signal arrived on is walked from where it was interrupted, not from the handler.
    bool from_interrupted = false;
    for (const json &t : report["threads"])
        if (!t["frames"].empty() && t["frames"][0]["pc"] == report["seh"]["address"])
            from_interrupted = true;
    EXPECT_TRUE(from_interrupted) << report["threads"];
}

TEST_F(PostMortemRun, TwoCopiesCrashingInOneFolderKeepTheirOwnReports)
{
    exe_ = hostchild::install(demo_exe(), dir_.path());
    std::vector<hostchild::Running> children;
    for (int i = 0; i < 2; i++) {
        // Both children share one folder. Each gets its own free loopback port for its debug
        // server so the two do not collide.
        uint16_t port = testsupport::free_loopback_port();
        children.push_back(hostchild::start(exe_, {demo_rom()}, dir_.path(),
                                            {{"CORVANE_CRASH_TEST", "segv"}, {"CORVANE_DEBUG_PORT", std::to_string(port)}}));
    }
    // Their output files are named by the folder: the second start wrote over the first one's, so only
    // the statuses are compared.
    for (hostchild::Running &child : children)
        EXPECT_EQ(hostchild::finish(child, 120).status, 128 + SIGSEGV);
    // Two crash copies must exist, so the copies from the two programs did not overwrite each
    // other.
    std::vector<std::string> copies = names_starting(dir_.path(), "crash_report_");
    ASSERT_EQ(copies.size(), 2u);
    std::set<int> tids;
    for (const std::string &name : copies) {
        json copy = read_report(dir_ / name);
        EXPECT_EQ(copy["reason"], "seh") << name;
        // The first thread's tid tells the two programs' reports apart.
        tids.insert(copy["threads"][0]["tid"].get<int>());
    }
    EXPECT_EQ(tids.size(), 2u) << "one report from each program";
    json last = read_report(dir_ / "last_run_report.json");
    EXPECT_EQ(last["reason"], "seh");
    // Names starting with "last_run_report.json." would be temporary reports. None may remain
    // after both runs.
    EXPECT_TRUE(names_starting(dir_.path(), "last_run_report.json.").empty()) << "no temporary report is left";
}

TEST_F(PostMortemRun, AbortDrillExits134WithNoLaterReport)
{
    hostchild::Result r = run({{"CORVANE_CRASH_TEST", "abort"}});
    // 128 + SIGABRT (6) = 134, the status named in the test.
    ASSERT_EQ(r.status, 128 + SIGABRT) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "*** CRASH (signal 6) in tirvo func: ")) << r.err;
    json report = read_report(dir_ / "last_run_report.json");
    // Reason stays "signal": no atexit report overwrote the one written at the signal.
    EXPECT_EQ(report["reason"], "signal") << "no atexit report replaced it";
    EXPECT_TRUE(report["seh"].is_null());
    EXPECT_GE(crumb_index(report, "CORVANE_CRASH_TEST firing (mode=abort)"), 0);
    // The aborting thread is walked from where the signal arrived: down through abort into the drill.
    bool drill_listed = false;
    // Any thread's frames may contain the drill function, since the test does not single out the
    // thread that aborted.
    for (const json &t : report["threads"])
        for (const json &frame : t["frames"])
            drill_listed = drill_listed || frame["name"].get<std::string>().rfind("host_report_crash_test_tick", 0) == 0;
    EXPECT_TRUE(drill_listed) << report["threads"];
    EXPECT_TRUE(hostchild::contains(r.err, "CRASH \xE2\x80\x94 main trace ring")) << r.err;
    EXPECT_EQ(names_starting(dir_.path(), "crash_report_").size(), 1u);
}

TEST_F(PostMortemRun, FramedumpWritesOnlyTheFramesInRange)
{
    // Eight frames run, and only frame 5 falls inside the dump range. The pixel and video switches
    // add the image and memory dumps, written into "frames" under the working directory.
    hostchild::Result r = run({{"CORVANE_RUN_FRAMES", "8"},
                               {"CORVANE_FRAMEDUMP_START", "5"},
                               {"CORVANE_FRAMEDUMP_END", "5"},
                               {"CORVANE_FRAMEDUMP_PIXELS", "1"},
                               {"CORVANE_FRAMEDUMP_VIDEO", "1"}},
                              {"--framedump", "frames"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "not available")) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "framedump: writing to '")) << r.err;
    std::vector<std::string> names = testsupport::file_names(dir_ / "frames");
    std::sort(names.begin(), names.end());
    // Exactly these six files are written, all for frame 5. A file for any other frame would make
    // this comparison fail.
    EXPECT_EQ(names, (std::vector<std::string>{"frame_000005.bmp", "frame_000005.json", "frame_000005_cgram.bin",
                                               "frame_000005_ppu.json", "frame_000005_vram.bin",
                                               "frame_000005_wram.bin"}));
    std::vector<uint8_t> bmp = testsupport::read_file(dir_ / "frames" / "frame_000005.bmp");
    // A 54-byte BMP header plus 256 x 224 pixels at 4 bytes each gives 54 + 229376 = 229430 bytes.
    EXPECT_EQ(bmp.size(), 54u + 256u * 224u * 4u);
    json frame = read_report(dir_ / "frames" / "frame_000005.json");
    // 131072 is 128 x 1024, so the frame record reports 128 KiB of WRAM.
    EXPECT_EQ(frame["wram_size"], 131072);
}

}  // namespace
