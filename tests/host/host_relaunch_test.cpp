// Relaunch: the quoted command line (backslashes and quotes survive a round trip through the Windows
// parsing rules, the 8191-character limit), and a real start of a new process from an argument vector.
#include <gtest/gtest.h>

#include "host/host_relaunch.h"
#include "platform/platform_paths.h"
#include "platform/platform_process.h"
#include "support/test_support.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string quoted(const char *text)
{
    // The buffer holds the longest allowed line plus its terminator. It starts empty, so the token
    // goes in first with no separating space.
    char line[kRelaunchCommandLineMax + 1] = "";
    size_t length = 0;
    // AppendQuoted returns 1 on success. The next check confirms that the length it reports
    // matches the NUL-terminated text, so the counter and the terminator stay in step.
    EXPECT_EQ(AppendQuoted(line, &length, text), 1) << text;
    EXPECT_EQ(length, std::string(line).size());
    return line;
}

TEST(AppendQuoted, TokensFollowTheCommandLineQuotingRules)
{
    struct Case {
        const char *text;
        const char *token;
    };
    // Backslashes count only when a quote follows them. Trailing ones are doubled because the
    // closing quote follows them. In a\"b, one backslash before a quote becomes 2*1+1 = 3, the
    // last of which escapes the quote. In a\\b no quote follows, so the backslashes are kept as
    // they are.
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"with space", R"("with space")"},
        {R"(C:\games\)", R"("C:\games\\")"},            // trailing backslash doubled
        {R"(C:\games\\)", R"("C:\games\\\\")"},         // every one of a trailing run
        {R"(say "hi")", R"("say \"hi\"")"},             // bare quotes escaped
        {R"(a\"b)", R"("a\\\"b")"},                     // n backslashes before a quote: 2n + 1
        {R"(a\\b)", R"("a\\b")"},                       // before another character: unchanged
        {"", R"("")"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(quoted(c.text), c.token) << c.text;
}

TEST(AppendQuoted, TokensAreSeparatedBySingleSpaces)
{
    char line[kRelaunchCommandLineMax + 1] = "";
    size_t length = 0;
    ASSERT_EQ(AppendQuoted(line, &length, "a"), 1);
    // The length is now nonzero, so this token goes in after a single space.
    ASSERT_EQ(AppendQuoted(line, &length, "b c"), 1);
    EXPECT_STREQ(line, R"("a" "b c")");
}

TEST(AppendQuoted, EveryCharacterMustLandBelowPosition8191)
{
    char line[kRelaunchCommandLineMax + 1] = "";
    size_t length = 0;
    // 8189 characters plus two quotes is 8191, so the line reaches the limit exactly and is still
    // accepted.
    std::string fits(8189, 'x');  // two quotes make it exactly 8191 characters
    ASSERT_EQ(AppendQuoted(line, &length, fits.c_str()), 1);
    EXPECT_EQ(length, 8191u);
    // Resetting the length makes the next append start over as the first token of an empty line.
    length = 0;
    // 8190 plus two quotes is 8192, one past the limit, so the append returns 0. The test only
    // requires that the length stays within 8191, not that it is left unchanged.
    std::string too_long(8190, 'x');
    EXPECT_EQ(AppendQuoted(line, &length, too_long.c_str()), 0);
    EXPECT_LE(length, 8191u);
}

TEST(RelaunchCommandLine, RomPathWithASpaceMakesFourQuotedTokens)
{
    char line[kRelaunchCommandLineMax + 1];
    const char *args[] = {"--no-launcher", "--rom", "/games/my rom.sfc"};
    // The program path becomes the first quoted token, followed by each argument in order.
    ASSERT_EQ(corvane_host_relaunch_command_line("/opt/voltaris/voltaris", 3, args, line), 1);
    EXPECT_STREQ(line, R"("/opt/voltaris/voltaris" "--no-launcher" "--rom" "/games/my rom.sfc")");
    // A null entry among the arguments fails the whole line.
    const char *with_null[] = {"--rom", nullptr};
    EXPECT_EQ(corvane_host_relaunch_command_line("/x", 2, with_null, line), 0);
    // A single 9000-character argument cannot fit under the limit.
    std::string huge(9000, 'r');
    const char *too_long[] = {"--rom", huge.c_str()};
    EXPECT_EQ(corvane_host_relaunch_command_line("/x", 2, too_long, line), 0);
}

// A stand-in "executable": writes its arguments, one per line, beside itself.
fs::path write_argument_recorder(const fs::path &dir)
{
    fs::path script = dir / "recorder";
    // The script writes to args.tmp and then renames it to args.txt, so args.txt appears only once
    // it is complete. This matters because wait_for_file checks only that the file exists.
    std::string text = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\nmv \"$(dirname \"$0\")/args.tmp\" "
                       "\"$(dirname \"$0\")/args.txt\"\n";
    testsupport::write_file(script, std::vector<uint8_t>(text.begin(), text.end()));
    // Owner execute permission lets the shebang line run the script with /bin/sh.
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

std::string wait_for_file(const fs::path &path)
{
    testsupport::wait_until([&] { return fs::exists(path); });
    std::vector<uint8_t> bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(Relaunch, StartsThisExecutableWithTheArgumentsVerbatim)
{
    testsupport::TempDir dir;
    fs::path recorder = write_argument_recorder(dir.path());
    // The override makes the relaunch start the recorder instead of this test binary. It is
    // cleared with nullptr afterwards so later tests see the real module path.
    platform_paths_override_module_file_name(recorder.c_str());
    // Text a shell would expand or split reaches the new process unchanged: no shell is involved.
    const char *args[] = {"--no-launcher", "--rom", "/games/my rom $(echo x) \"q\".sfc"};
    // The call returns 1 once the process has started and does not wait for it, which is why the
    // test waits for the file.
    EXPECT_EQ(corvane_host_relaunch(3, args), 1);
    platform_paths_override_module_file_name(nullptr);
    EXPECT_EQ(wait_for_file(dir / "args.txt"), "--no-launcher\n--rom\n/games/my rom $(echo x) \"q\".sfc\n");
}

TEST(Relaunch, FailsWhenTheExecutableCannotStartOrTheLineIsTooLong)
{
    testsupport::TempDir dir;
    fs::path missing = dir / "missing";
    platform_paths_override_module_file_name(missing.c_str());
    const char *args[] = {"--no-launcher"};
    testing::internal::CaptureStderr();
    // A missing executable yields 0 and a stderr line naming the failure. That line ends with the
    // quoted command line that was tried.
    EXPECT_EQ(corvane_host_relaunch(1, args), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[relaunch] CreateProcess failed ("), std::string::npos) << err;
    EXPECT_NE(err.find(missing.string() + "\" \"--no-launcher\"\n"), std::string::npos) << err;

    fs::path recorder = write_argument_recorder(dir.path());
    platform_paths_override_module_file_name(recorder.c_str());
    // 8200 characters exceeds the limit, so the line is refused before any process starts.
    std::string huge(8200, 'r');
    const char *too_long[] = {"--rom", huge.c_str()};
    EXPECT_EQ(corvane_host_relaunch(2, too_long), 0);
    platform_paths_override_module_file_name(nullptr);
    // The short pause gives any wrongly started child time to write, so the absence of args.txt
    // shows that nothing ran.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(dir / "args.txt")) << "nothing was started";
}

TEST(PlatformProcess, SpawnReportsExecFailureAndCpuTimeIsKnown)
{
    const char *argv[] = {"/nonexistent/program", nullptr};
    int error = 0;
    // A nonexistent program fails and reports ENOENT through the error out-parameter.
    EXPECT_FALSE(platform_spawn_process(argv[0], argv, &error));
    EXPECT_EQ(error, ENOENT);
    // A null program path also fails.
    EXPECT_FALSE(platform_spawn_process(nullptr, argv, &error));
    double cpu = platform_process_cpu_seconds();
    EXPECT_GE(cpu, 0.0);
}

}  // namespace
