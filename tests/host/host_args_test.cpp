// The host's command line: start-up's argument steps with their exact stderr and exit status, the
// compaction of the vector, and the absolute forms of the paths.
#include "host/host_args.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds the exact usage text with the program name substituted; every expected stdout and stderr
// below is compared to it byte for byte, so any change to the host's help text must be made here
// too.
std::string usage(const std::string &program)
{
    return "usage: " + program + " [options] [<rom>]\n\n"
           "  <rom>                 ROM to run. Optional: the launcher or a\n"
           "                        cached rom.cfg supplies one otherwise.\n"
           "  --rom <path>          the same thing under a flag, for callers\n"
           "                        that build a command line programmatically.\n"
           "  --no-launcher         boot straight into the game.\n"
           "  --launcher            force the launcher even with a ROM given.\n"
           "  --config <path>       use this config.ini instead of anchoring to\n"
           "                        the executable's directory.\n"
           "  --expose-coverage-mod show the optional Coverage Capture mod.\n"
           "  --coverage-capture=on|off override capture for this run.\n"
           "  --paused              start paused.\n"
           "  --script <path>       run an input script.\n"
           "  --framedump <dir>     write frames to this directory.\n"
           "  --resume-state <path> load this save state before the first frame;\n"
           "                        the file is kept.\n"
           "  --help, -h            this message.\n";
}

// A writable argument vector like the one main receives.
struct Argv {
    // The strings are moved in and never resized, which keeps the char pointers taken from them
    // valid for the object's life.
    explicit Argv(std::vector<std::string> args) : storage(std::move(args))
    {
        for (std::string &s : storage)
            pointers.push_back(s.data());
        // The trailing null mirrors argv[argc] of main and is not counted in argc; the compaction
        // test checks that it follows the last kept argument.
        pointers.push_back(nullptr);
        argc = static_cast<int>(storage.size());
        argv = pointers.data();
    }
    std::vector<std::string> storage;
    std::vector<char *> pointers;
    int argc;
    char **argv;
};

struct Outcome {
    int status;
    std::string err;
    std::string out;
};

// Start-up takes argc and argv by address because it rewrites both when it drops consumed
// arguments; stdout is captured as well so help output can be told apart from error output.
Outcome run_startup(Argv &a, HostCmdArgs *args)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = corvane_host_args_startup(&a.argc, &a.argv, args);
    std::string err = testing::internal::GetCapturedStderr();
    return {status, err, testing::internal::GetCapturedStdout()};
}

class HostArgs : public testing::Test {
protected:
    // Relative paths on the command line resolve against the temporary directory, and the expected
    // absolute paths are built from its canonical form so they match what the host produces.
    void SetUp() override
    {
        saved_ = fs::current_path();
        fs::current_path(dir_.path());
        root_ = fs::canonical(dir_.path()).string();
    }
    // Restoring the previous working directory keeps later tests from running inside this
    // fixture's temporary directory.
    void TearDown() override { fs::current_path(saved_); }
    testsupport::TempDir dir_;
    fs::path saved_;
    std::string root_;
    // Shared by every call in a test; the parse test shows each call resets the fields, since a
    // later call leaves rom_path null and coverage_capture at -1.
    HostCmdArgs args_;
};

// The usage asked for is the program's output (stdout, for a pager); every other message is an error.
TEST_F(HostArgs, StatusAndStderrTable)
{
    struct Case {
        std::vector<std::string> argv;
        int status;
        std::string err;
        std::string out = "";
    } cases[] = {
        {{"game"}, -1, ""},
        {{"game", "--help"}, 0, "", usage("game")},
        {{"game", "-h", "-x"}, 0, "", usage("game")},  // help wins over rejection
        {{"game", "-x"}, 2, "unknown option: -x\n\n" + usage("game")},
        {{"game", "--bogus", "rom.sfc"}, 2, "unknown option: --bogus\n\n" + usage("game")},
        {{"game", "--config"}, 2, "--config requires a path\n\n" + usage("game")},
        {{"game", "rom.sfc", "--script"}, 2, "--script requires a path\n\n" + usage("game")},
        {{"game", "--coverage-capture=maybe"}, 2, "--coverage-capture requires on or off\n"},
        {{"game", "--launcher", "--no-launcher"}, 2,
         "--launcher and --no-launcher are mutually exclusive\n\n" + usage("game")},
        {{"game", "-"}, -1, ""},          // a lone "-" is ignored
        {{"game", ""}, -1, ""},           // so is an empty argument
        {{"game", "a.sfc", "b.sfc"}, -1, ""},  // the second positional is ignored without a message
        {{"", "--help"}, 0, "", usage("<game>")},
    };
    // Each case gets a fresh Argv because start-up compacts the vector in place.
    for (Case &c : cases) {
        Argv a(c.argv);
        Outcome out = run_startup(a, &args_);
        EXPECT_EQ(out.status, c.status) << c.argv.back();
        EXPECT_EQ(out.err, c.err) << c.argv.back();
        EXPECT_EQ(out.out, c.out) << c.argv.back();
    }
}

TEST_F(HostArgs, RomFlagOverridesThePositionalRomWithANote)
{
    Argv a({"game", "first.sfc", "--rom", "second.sfc"});
    Outcome out = run_startup(a, &args_);
    EXPECT_EQ(out.status, -1);
    EXPECT_EQ(out.err, "note: --rom second.sfc overrides the positional ROM first.sfc\n");
    EXPECT_EQ(std::string(args_.rom_path), root_ + "/second.sfc");
    // The absolute ROM path lives in the first of the structure's own path buffers.
    EXPECT_EQ(args_.rom_path, args_.path_buffers[0]);

    Argv same({"game", "x.sfc", "--rom", "x.sfc"});
    EXPECT_EQ(run_startup(same, &args_).err, "");  // equal texts: no note
}

TEST_F(HostArgs, FlagsPathsAndTheCompactedVector)
{
    // Of these 18 entries only "-" and "extra.sfc" survive: every option and its value is
    // consumed, along with the first positional, "rom.sfc".
    Argv a({"game", "--paused", "--config", "cfg/my.ini", "--script", "s.txt", "--framedump", "frames",
            "--resume-state", "r.sav", "--expose-coverage-mod", "--coverage-capture=off", "--no-launcher",
            "-", "rom.sfc", "extra.sfc", "--config", "last.ini"});
    Outcome out = run_startup(a, &args_);
    ASSERT_EQ(out.status, -1) << out.err;
    EXPECT_EQ(args_.paused, 1);
    EXPECT_EQ(args_.no_launcher, 1);
    EXPECT_EQ(args_.launcher, 0);
    EXPECT_EQ(args_.expose_coverage_mod, 1);
    // coverage_capture holds 1 for on, 0 for off and -1 when the flag is absent.
    EXPECT_EQ(args_.coverage_capture, 0);
    EXPECT_EQ(args_.help, 0);
    // Both --config values resolve to absolute paths, and the later one replaces the earlier.
    EXPECT_EQ(std::string(args_.config_path), root_ + "/last.ini");  // a repeated option keeps its last value
    EXPECT_EQ(std::string(args_.script_path), root_ + "/s.txt");
    EXPECT_EQ(std::string(args_.framedump_dir), root_ + "/frames");
    EXPECT_EQ(std::string(args_.resume_state_path), root_ + "/r.sav");
    EXPECT_EQ(std::string(args_.rom_path), root_ + "/rom.sfc");
    // The kept arguments, without the program name once start-up dropped it.
    ASSERT_EQ(a.argc, 2);
    EXPECT_STREQ(a.argv[0], "-");
    EXPECT_STREQ(a.argv[1], "extra.sfc");
    EXPECT_EQ(a.argv[2], nullptr);
}

TEST_F(HostArgs, ParseDefaultsNullEntriesAndHelpSkipsAbsolutePaths)
{
    Argv a({"game", "--coverage-capture=on", "rom.sfc"});
    // With the null inserted the four entries are game, null, the capture flag and rom.sfc; after
    // parsing, one entry remains and is followed by the terminating null.
    a.pointers.insert(a.pointers.begin() + 1, nullptr);  // a null entry in the middle is skipped and dropped
    a.argc = 4;
    // Inserting into the pointer vector can reallocate it, so argv must be taken from it again.
    a.argv = a.pointers.data();
    ASSERT_EQ(corvane_host_args_parse(&a.argc, &a.argv, &args_), 1);
    EXPECT_EQ(args_.coverage_capture, 1);
    EXPECT_EQ(a.argc, 1);
    EXPECT_EQ(a.argv[1], nullptr);

    Argv help({"game", "--help", "rom.sfc"});
    ASSERT_EQ(corvane_host_args_parse(&help.argc, &help.argv, &args_), 1);
    EXPECT_EQ(args_.help, 1);
    // With help requested, the positional ROM is not turned into an absolute path, and the capture
    // setting from the previous call does not carry over.
    EXPECT_EQ(args_.rom_path, nullptr);
    EXPECT_EQ(args_.coverage_capture, -1);

    // A null argc pointer makes parsing fail with 0 instead of dereferencing it.
    EXPECT_EQ(corvane_host_args_parse(nullptr, &help.argv, &args_), 0);
}

TEST_F(HostArgs, RejectUnknownUsesTheGivenNameAndExtraText)
{
    Argv a({"prog", "ok.sfc", "-q"});
    testing::internal::CaptureStderr();
    // The positional "ok.sfc" passes and only "-q" is reported; the given name replaces argv[0] in
    // the usage, and the extra text is appended after it.
    EXPECT_EQ(corvane_host_args_reject_unknown(a.argc, a.argv, "named", "more text\n"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unknown option: -q\n\n" + usage("named") + "more text\n");
    testing::internal::CaptureStderr();
    // An empty name falls back to argv[0], "prog", and a null extra text appends nothing.
    EXPECT_EQ(corvane_host_args_reject_unknown(a.argc, a.argv, "", nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unknown option: -q\n\n" + usage("prog"));
}

}  // namespace
