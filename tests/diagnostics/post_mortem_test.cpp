// Run report sections and the post-mortem report in process: the breadcrumb section (first stamp, ring
// wrap, cut), the escaping table, the fatal member, the sections inside an object, the crash copy (also
// from a descriptor, past links at its names), the minidump's absence, and last_run_report.json written
// into a temporary working directory (strictly parsed: valid UTF-8, no repeated key) with the trace count
// rules, the call stack order, the three tripwires fired and quiet, links at the writer's own names never
// followed, and the on-demand command's answers.
#include <gtest/gtest.h>

#include "cpu_trace_fixture.h"
#include "debug_server_fixture.h"
#include "diagnostics/host_report.h"
#include "diagnostics/post_mortem.h"
#include "diagnostics/report_sink.h"
#include "support/planted_links.h"
#include "support/scoped_env.h"
#include "support/strict_json.h"
#include "support/test_support.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read_text(const fs::path &path)
{
    std::vector<uint8_t> bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// The crash copy names of the seconds from now to now + ahead, "crash_report_<UTC stamp>.json" and its
// "_2" form.
std::vector<std::string> crash_copy_names(int ahead)
{
    std::vector<std::string> names;
    const time_t now = std::time(nullptr);
    for (time_t t = now; t <= now + ahead; t++) {
        struct tm utc {};
        gmtime_r(&t, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &utc);
        names.push_back(std::string("crash_report_") + stamp + ".json");
        names.push_back(std::string("crash_report_") + stamp + "_2.json");
    }
    return names;
}

// The names under dir that start with prefix and are regular files (no link).
std::vector<std::string> files_starting(const fs::path &dir, const std::string &prefix)
{
    std::vector<std::string> found;
    for (const std::string &name : testsupport::file_names(dir))
        if (name.rfind(prefix, 0) == 0 && fs::is_regular_file(fs::symlink_status(dir / name)))
            found.push_back(name);
    return found;
}

// The host sections inside an object with one more member, parsed strictly.
json host_sections()
{
    FILE *file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    std::fputs("{\n", file);
    host_report_dump_json(file);
    std::fputs("  \"end\": 1\n}\n", file);
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof(block), file)) > 0;)
        text.append(block, n);
    std::fclose(file);
    json parsed;
    std::string why;
    EXPECT_TRUE(testsupport::parse_strict_json(text, &parsed, &why)) << why << "\n" << text.substr(0, 2000);
    return parsed;
}

class RunReportSections : public testing::Test {
protected:
    void SetUp() override { host_report_reset(); }
    void TearDown() override { host_report_reset(); }
};

TEST_F(RunReportSections, BreadcrumbsFirstStampWrapAndCut)
{
    testing::internal::CaptureStderr();
    host_report_breadcrumb("first");
    std::string echo = testing::internal::GetCapturedStderr();
    EXPECT_EQ(echo, "[host +0.000s] first\n");
    json one = host_sections();
    ASSERT_EQ(one["breadcrumbs"]["events"].size(), 1u);
    EXPECT_EQ(one["breadcrumbs"]["events"][0]["t_ms"], 0);

    host_report_reset();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 161; i++)
        host_report_breadcrumb("crumb %d", i);
    std::string long_text(300, 'x');
    testing::internal::GetCapturedStderr();
    json wrapped = host_sections();
    EXPECT_EQ(wrapped["breadcrumbs"]["write_idx"], 161);
    ASSERT_EQ(wrapped["breadcrumbs"]["events"].size(), 160u);
    EXPECT_EQ(wrapped["breadcrumbs"]["events"][0]["msg"], "crumb 1");
    EXPECT_EQ(wrapped["breadcrumbs"]["events"][159]["msg"], "crumb 160");

    testing::internal::CaptureStderr();
    host_report_breadcrumb("%s", long_text.c_str());
    echo = testing::internal::GetCapturedStderr();
    EXPECT_NE(echo.find("] " + std::string(191, 'x') + "\n"), std::string::npos);
    json cut = host_sections();
    EXPECT_EQ(cut["breadcrumbs"]["events"][159]["msg"], std::string(191, 'x'));
}

TEST_F(RunReportSections, EscapeTable)
{
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"q\"b\\n\nr\rt\tc\x01", "q\\\"b\\\\n\\nr\\rt\\tc\\u0001"},
        {"\x1f\x7f", "\\u001f\x7f"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},  // kept
        {"bad \xC3( \xFF \xED\xA0\x80", "bad \\ufffd( \\ufffd \\ufffd\\ufffd\\ufffd"},  // not UTF-8
        {"cut \xE2\x82", "cut \\ufffd\\ufffd"},  // a sequence cut short
    };
    for (const Case &c : cases) {
        char out[128];
        size_t n = hr_json_escape(out, sizeof(out), c.in.c_str());
        EXPECT_EQ(std::string(out), c.out) << c.in;
        EXPECT_EQ(n, c.out.size());
    }
    // Room: escaping stops while seven bytes of room remain, never inside a sequence.
    char small[12];
    hr_json_escape(small, sizeof(small), "abcdefghij");
    EXPECT_STREQ(small, "abcdef");
    hr_json_escape(small, sizeof(small), "abcd\x01zz");
    EXPECT_STREQ(small, "abcd\\u0001");
    hr_json_escape(small, sizeof(small), "abc\xF0\x9F\x98\x80zz");
    EXPECT_STREQ(small, "abc\xF0\x9F\x98\x80");
    hr_json_escape(small, sizeof(small), nullptr);
    EXPECT_STREQ(small, "");
}

TEST_F(RunReportSections, FatalMemberAndSectionsInsideAnObject)
{
    testing::internal::CaptureStderr();
    host_report_init("Voltaris \"demo\"", "dev");
    json quiet = host_sections();
    EXPECT_FALSE(quiet.contains("fatal"));
    EXPECT_EQ(quiet["build"]["game"], "Voltaris \"demo\"");
    EXPECT_EQ(quiet["build"]["pe_timestamp"], 0);
    EXPECT_EQ(quiet["os"]["platform"], "linux");
    EXPECT_TRUE(quiet["os"]["version"].get<std::string>().find('.') != std::string::npos);
    EXPECT_GT(quiet["os"]["cpus"].get<int>(), 0);
    EXPECT_GT(quiet["os"]["ram_total_mb"].get<uint64_t>(), 0u);
    EXPECT_FALSE(quiet["modules"].empty()) << "the program itself is a loaded object";
    EXPECT_EQ(quiet["end"], 1);

    host_report_fatal(nullptr);
    testing::internal::GetCapturedStderr();
    json fatal = host_sections();
    EXPECT_EQ(fatal["fatal"], "(null)");
    EXPECT_EQ(fatal["breadcrumbs"]["events"].back()["msg"], "FATAL: (null)");
}

TEST_F(RunReportSections, CrashCopiesNeverReplaceEachOtherAndFailCleanly)
{
    testsupport::TempDir dir;
    fs::path report = dir / "report.json";
    testsupport::write_file(report, {'{', '}', '\n'});
    host_report_set_output_directory(dir.path().c_str());
    host_report_set_output_directory("");  // empty: keeps the folder
    host_report_set_output_directory(nullptr);
    EXPECT_EQ(std::string(host_report_output_directory()), dir.path().string());

    auto copy_of = [](const fs::path &source) {
        const char *copy = host_report_preserve_crash_copy(source.c_str());
        return std::string(copy ? copy : "");
    };
    std::string first = copy_of(report);
    std::string second = copy_of(report);
    std::string third = copy_of(report);
    ASSERT_FALSE(first.empty() || second.empty() || third.empty());
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    for (const std::string &copy : {first, second, third}) {
        EXPECT_EQ(fs::path(copy).parent_path(), dir.path());
        EXPECT_EQ(fs::path(copy).filename().string().rfind("crash_report_", 0), 0u) << copy;
        EXPECT_EQ(read_text(copy), "{}\n");
    }

    // No source, an output folder that does not exist, a full device: null and no file left behind.
    EXPECT_EQ(host_report_preserve_crash_copy((dir / "missing.json").c_str()), nullptr);
    host_report_set_output_directory((dir / "no_such_folder").c_str());
    EXPECT_EQ(host_report_preserve_crash_copy(report.c_str()), nullptr);
    // A copy whose writes fail (the file size limit is below the report's size): null, no partial file.
    host_report_set_output_directory(dir.path().c_str());
    fs::path big = dir / "big.json";
    testsupport::write_file(big, std::vector<uint8_t>(10000, 'a'));
    size_t before = testsupport::file_names(dir.path()).size();
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const char *copy = host_report_preserve_crash_copy(big.c_str());
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(testsupport::file_names(dir.path()).size(), before);
    host_report_set_output_directory(".");

    // No minidump writer here: null, and nothing named crash_minidump_* appears.
    EXPECT_EQ(host_report_write_minidump(nullptr), nullptr);
    for (const std::string &name : testsupport::file_names(dir.path()))
        EXPECT_EQ(name.find("crash_minidump_"), std::string::npos);
}

// The copy is read through the report's descriptor: the report need have no name any more, and the
// descriptor's offset is left where its writer had it. Links planted at the copy's names for the next
// seconds are passed over, never opened or followed: the copy takes a name of its own.
TEST_F(RunReportSections, ACrashCopyComesFromTheReportsDescriptorAndNeverGoesThroughALink)
{
    testsupport::TempDir dir, outside;
    testsupport::PlantedLinks planted(outside.path());
    for (const std::string &name : crash_copy_names(5))
        ASSERT_TRUE(planted.plant(dir / name));
    const fs::path report = dir / "report.json";
    const int fd = open(report.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string text = "{\"reason\": \"seh\"}\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    ASSERT_EQ(lseek(fd, 1, SEEK_SET), 1);  // wherever its writer left it
    fs::remove(report);

    host_report_set_output_directory(dir.path().c_str());
    const char *made = host_report_preserve_crash_copy_fd(fd);
    const std::string copy = made ? made : "";
    host_report_set_output_directory(".");
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 1);
    close(fd);

    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(files_starting(dir.path(), "crash_report_"),
              std::vector<std::string>{fs::path(copy).filename().string()});
    EXPECT_EQ(read_text(copy), text);
    EXPECT_EQ(planted.changes(), std::vector<std::string>{});
}

TEST_F(RunReportSections, CrashDrillIsQuietUnlessArmedAndFiresOnTick120)
{
    struct Case {
        const char *value;
        bool fires;
    } cases[] = {{nullptr, false}, {"", false}, {"anything", true}};
    for (const Case &c : cases) {
        testsupport::ScopedEnv env;
        env.set("CORVANE_CRASH_TEST", c.value);
        host_report_reset();
        testing::internal::CaptureStderr();
        for (int tick = 1; tick <= 119; tick++)
            host_report_crash_test_tick();
        uint32_t before = host_report_breadcrumb_count();
        for (int tick = 120; tick <= 300; tick++)
            host_report_crash_test_tick();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(before, 0u);
        EXPECT_EQ(host_report_breadcrumb_count(), c.fires ? 1u : 0u) << (c.value ? c.value : "unset");
        Breadcrumb b;
        if (c.fires && host_report_breadcrumb_at(0, &b)) {
            EXPECT_STREQ(b.msg, "CORVANE_CRASH_TEST firing (mode=anything)");
        }
    }
}

// A working directory of the test's own for the report, restored afterwards.
class PostMortemReport : public testing::Test {
protected:
    void SetUp() override
    {
        host_report_reset();
        old_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        host_report_set_output_directory(".");
    }
    void TearDown() override
    {
        fs::current_path(old_cwd_);
        host_report_reset();
        tirvo_post_mortem_set_probes(nullptr, 0);
    }

    json report(const char *reason = "on_demand")
    {
        char path[1024] = "";
        int error = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(post_mortem_write(reason, nullptr, path, sizeof(path), &error), 0) << error;
        stderr_ = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fs::path(path), fs::current_path() / "last_run_report.json");
        json parsed;
        std::string why;
        std::string text = read_text("last_run_report.json");
        EXPECT_TRUE(testsupport::parse_strict_json(text, &parsed, &why)) << why << "\n" << text.substr(0, 3000);
        return parsed;
    }

    testsupport::TempDir dir_;
    fs::path old_cwd_;
    std::string stderr_;
    cputrace_test::CpuTraceState trace_;
};

TEST_F(PostMortemReport, MembersInOrderWithQuietTripwires)
{
    json r = report();
    EXPECT_EQ(r["reason"], "on_demand");
    EXPECT_TRUE(r["seh"].is_null());
    const char *order[] = {"reason", "timestamp", "build", "os", "sdl", "modules", "breadcrumbs", "seh", "status",
                           "cpu", "wram", "tirvo_stack", "stack_balance", "unresolved_abandons", "dispatch_log",
                           "ppu_frames", "wram_probes", "dma_events", "trace_recent", "dbpb_recent",
                           "scoped_tripwire", "db_tripwire", "px_tripwire", "threads"};
    std::string text = read_text("last_run_report.json");
    size_t at = 0;
    for (const char *key : order) {
        size_t found = text.find(std::string("\n  \"") + key + "\":", at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
    EXPECT_EQ(r["scoped_tripwire"]["triggered"], 0);
    EXPECT_FALSE(r["db_tripwire"].contains("frame"));
    EXPECT_TRUE(r["px_tripwire"]["pmut_ring"].is_array());
    // Every thread is listed by id; only the writer carries frames.
    ASSERT_FALSE(r["threads"].empty());
    int with_frames = 0;
    for (const json &t : r["threads"])
        with_frames += t["frames"].empty() ? 0 : 1;
    EXPECT_EQ(with_frames, 1);
    EXPECT_EQ(r["timestamp"].get<std::string>().size(), 20u);
    EXPECT_TRUE(fs::exists("last_run_report.json"));
    for (const std::string &name : testsupport::file_names("."))
        EXPECT_EQ(name.find("crash_report_"), std::string::npos) << "no crash copy without a crash or fatal text";
}

TEST_F(PostMortemReport, TraceCountRulesAndCallStackOrder)
{
    CpuState cpu = cputrace_test::cpu_with(0x7E, 0xC0);
    for (int i = 0; i < 300; i++)
        cpu_trace_event(&cpu, 0xC00000 + (uint32_t)i, 1, 0, 0);
    uint64_t widx = cpu_trace_write_index();
    ASSERT_GE(widx, 300u);
    struct Case {
        const char *n;
        uint64_t events;
    } cases[] = {{nullptr, 256}, {"0", 256}, {"3000000", 256}, {"5000", widx}, {"0x10", 16}, {"abc", 256}};
    for (const Case &c : cases) {
        trace_.switches.set("CORVANE_POSTMORTEM_TRACE_N", c.n);
        json r = report();
        EXPECT_EQ(r["trace_recent"]["events"].size(), c.events) << (c.n ? c.n : "unset");
        EXPECT_EQ(r["trace_recent"]["events"].back()["i"], widx - 1);
        EXPECT_EQ(r["trace_recent"]["events"].back()["type"], "PHB");
    }

    static const char *const names[] = {"outer", "middle", "inner"};
    for (const char *name : names)
        TirvoStackPush(name);
    json r = report();
    EXPECT_EQ(r["tirvo_stack"]["top"], 3);
    EXPECT_EQ(r["tirvo_stack"]["frames"], json({"inner", "middle", "outer"}));
    EXPECT_EQ(r["tirvo_stack"]["last_func"], "inner");
    for (int i = 0; i < 3; i++)
        TirvoStackPop();
}

TEST_F(PostMortemReport, FiredTripwiresParseWithEveryMemberOnce)
{
    CpuState cpu = cputrace_test::cpu_with(0x00, 0xC0);
    cpu_trace_seek_for_test((1ull << 33) + 5);
    ASSERT_TRUE(cpu_trace_arm_scoped_tripwire(0x7E, 0x0000, 0x0010, nullptr));
    cpu_trace_scoped_tripwire_check(&cpu, 0x7E, 0x0005, 0x12, 1);
    cpu_trace_arm_db_tripwire(0x7F);
    cpu_trace_db_change(&cpu, 0xC00010, 0x00, 0x7F, 2);
    cpu_trace_arm_px_tripwire();
    cpu_trace_px_record(&cpu, 0xC00020, 0, 0x30, 0x20);

    json r = report();
    EXPECT_EQ(r["scoped_tripwire"]["triggered"], 1);
    EXPECT_EQ(r["scoped_tripwire"]["hit_addr"], 5);
    EXPECT_EQ(r["scoped_tripwire"]["dp"].size(), 32u);
    EXPECT_EQ(r["scoped_tripwire"]["gm"].size(), 16u);
    EXPECT_EQ(r["db_tripwire"]["triggered"], 1);
    EXPECT_EQ(r["db_tripwire"]["new_db"], 0x7F);
    EXPECT_EQ(r["px_tripwire"]["triggered"], 1);
    EXPECT_GE(r["px_tripwire"]["trip_trace_idx"].get<uint64_t>(), 1ull << 33) << "all 64 bits";
    EXPECT_EQ(r["px_tripwire"]["trip_event"]["old_x"], 1);
    EXPECT_EQ(r["px_tripwire"]["pmut_ring"].size(), 1u);
}

TEST_F(PostMortemReport, ProbesAndFatalCopy)
{
    static const PostMortemProbe probes[] = {
        {"one", 0x10, 1}, {"pair", 0x1FFFE, 2}, {"too_long", 0, 33}, {"outside", 0x1FFFF, 2}};
    tirvo_post_mortem_set_probes(probes, 4);
    g_ram[0x10] = 7;
    g_ram[0x1FFFE] = 1;
    g_ram[0x1FFFF] = 255;
    testing::internal::CaptureStderr();
    host_report_fatal("stopped");
    testing::internal::GetCapturedStderr();
    json r = report("atexit");
    EXPECT_EQ(r["wram"], json({{"one", {7}}, {"pair", {1, 255}}}));
    EXPECT_EQ(r["fatal"], "stopped");
    EXPECT_NE(stderr_.find("[post_mortem] crash report preserved: ./crash_report_"), std::string::npos) << stderr_;
    int copies = 0;
    for (const std::string &name : testsupport::file_names("."))
        copies += name.rfind("crash_report_", 0) == 0 ? 1 : 0;
    EXPECT_EQ(copies, 1);
}

// last_run_report.json as the player arranged it: a link to a file in another folder, or one of two names
// of a file. A normal exit writes the report into that file and the arrangement stands. A crash handler,
// which may not take the platform's allocating path through links, leaves the name and its file as they
// are, says so, and the report is in its crash copy; no temporary report is left.
TEST_F(PostMortemReport, ALinkedOrHardLinkedReportNameStandsAsThePlayerMadeIt)
{
    struct Case {
        const char *reason;
        bool hard;
    } cases[] = {{"atexit", false}, {"atexit", true}, {"signal", false}, {"signal", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.reason) + (c.hard ? ", hard link" : ", link"));
        const bool crash = std::string(c.reason) == "signal";
        for (const std::string &name : testsupport::file_names("."))
            fs::remove_all(name);
        fs::create_directory("elsewhere");
        const fs::path target = fs::absolute("elsewhere/report.json");
        testsupport::write_text(target, "old\n");
        if (c.hard)
            fs::create_hard_link(target, "last_run_report.json");
        else
            fs::create_symlink(target, "last_run_report.json");

        testing::internal::CaptureStderr();
        const int written = post_mortem_write(c.reason, nullptr, nullptr, 0, nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(written, crash ? -1 : 0) << err;
        EXPECT_EQ(fs::is_symlink(fs::symlink_status("last_run_report.json")), !c.hard);
        EXPECT_TRUE(fs::equivalent(target, "last_run_report.json"));
        EXPECT_EQ(fs::hard_link_count(target), c.hard ? 2u : 1u);
        const std::string text = read_text(target);
        if (crash) {
            EXPECT_EQ(text, "old\n");
            EXPECT_NE(err.find("[post_mortem] last_run_report.json is a link or one of several names of a file and "
                               "is left as it is; the report is ./crash_report_"),
                      std::string::npos)
                << err;
        } else {
            EXPECT_NE(text.find("\"reason\": \"atexit\""), std::string::npos) << text.substr(0, 200);
        }
        std::vector<std::string> left;
        for (const std::string &name : testsupport::file_names("."))
            if (name.rfind("crash_report_", 0) != 0)
                left.push_back(name);
        EXPECT_EQ(left, (std::vector<std::string>{"elsewhere", "last_run_report.json"}));
    }
}

// Links planted at every name the writer picks for itself (its temporary report under each name a crash
// handler tries, and the crash copy's names for the next seconds), leading to files outside: a normal exit
// and a crash handler never open, follow or cut them, and the file each leads to keeps its bytes, owner
// and mode; the report lands as last_run_report.json and its copy under a name of its own.
TEST_F(PostMortemReport, LinksAtTheWritersOwnNamesAreNeverFollowed)
{
    for (const char *reason : {"atexit", "signal"}) {
        SCOPED_TRACE(reason);
        for (const std::string &name : testsupport::file_names("."))
            fs::remove_all(name);
        testsupport::TempDir outside;
        testsupport::PlantedLinks planted(outside.path());
        const std::string pid = std::to_string(getpid());
        for (const std::string &name :
             {"last_run_report.json." + pid + ".tmp", "last_run_report.json." + pid + "_2.tmp",
              "last_run_report.json." + pid + "_3.tmp"})
            ASSERT_TRUE(planted.plant(name));
        for (const std::string &name : crash_copy_names(5))
            ASSERT_TRUE(planted.plant(name));
        testing::internal::CaptureStderr();
        host_report_fatal("stopped");  // a normal exit copies the report too
        const int written = post_mortem_write(reason, nullptr, nullptr, 0, nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        host_report_reset();

        ASSERT_EQ(written, 0) << err;
        EXPECT_EQ(planted.changes(), std::vector<std::string>{}) << err;
        const std::string text = read_text("last_run_report.json");
        EXPECT_NE(text.find(std::string("\"reason\": \"") + reason + "\""), std::string::npos) << text.substr(0, 200);
        const std::vector<std::string> copies = files_starting(".", "crash_report_");
        ASSERT_EQ(copies.size(), 1u) << err;
        EXPECT_EQ(read_text(copies[0]), text);
        EXPECT_EQ(files_starting(".", "last_run_report.json."), std::vector<std::string>{})
            << "no temporary report left";
    }
}

// The on-demand command through a real server: the path it really wrote, or an error.
class PostMortemCommand : public DebugServerTest {
protected:
    void SetUp() override
    {
        old_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        DebugServerTest::SetUp();
    }
    void TearDown() override
    {
        DebugServerTest::TearDown();
        fs::current_path(old_cwd_);
    }
    testsupport::TempDir dir_;
    fs::path old_cwd_;
};

TEST_F(PostMortemCommand, AnswersTheRealPathOrAnError)
{
    testsupport::DebugClient client;
    ASSERT_TRUE(connect(client));
    testing::internal::CaptureStderr();
    json ok = client.request("post_mortem_dump");
    EXPECT_EQ(ok, json({{"ok", true}, {"path", (fs::current_path() / "last_run_report.json").string()}}));
    EXPECT_TRUE(fs::exists("last_run_report.json"));

    fs::remove("last_run_report.json");
    fs::create_directory("last_run_report.json");  // a folder in its place: the report cannot be written
    json error = client.request("post_mortem_dump");
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(error.contains("error")) << error.dump();
    EXPECT_EQ(error["error"].get<std::string>().rfind("cannot write last_run_report.json: ", 0), 0u);
    EXPECT_NE(err.find("[post_mortem] cannot write last_run_report.json: "), std::string::npos) << err;
}

TEST(ReportSinkFormat, ConversionsMatchPrintf)
{
    char ours[256], theirs[256];
    report_format(ours, sizeof(ours), "%s|%d|%u|%llu|%lld|%04X|%02x|%08X|%-4d|%5s|%%|%c|%lu|%zu", "ab", -42, 7u,
                  18446744073709551615ull, -9223372036854775807ll - 1, 0xBEu, 0xAu, 0xC0000005u, 3, "r", 'z', 99ul,
                  (size_t)12);
    std::snprintf(theirs, sizeof(theirs), "%s|%d|%u|%llu|%lld|%04X|%02x|%08X|%-4d|%5s|%%|%c|%lu|%zu", "ab", -42, 7u,
                  18446744073709551615ull, -9223372036854775807ll - 1, 0xBEu, 0xAu, 0xC0000005u, 3, "r", 'z', 99ul,
                  (size_t)12);
    EXPECT_STREQ(ours, theirs);
    char tiny[5];
    EXPECT_EQ(report_format(tiny, sizeof(tiny), "%s", "abcdefgh"), 4u);
    EXPECT_STREQ(tiny, "abcd");
}

}  // namespace
