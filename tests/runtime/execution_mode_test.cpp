// Execution-mode policy: resolution from the build default and the two switches (names in any case, an
// unknown name, empty values, the floor override), that it happens once per process, the registry past its
// 32 slots, the fallback counter's printing rule, and the predicates by value. The policy reads the
// environment once per process, so every resolution runs in a child process of its own, whose stderr and
// exit status the parent checks.
#include "runtime/execution_mode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform_switches.h"
#include "support/child_process.h"

namespace {

using testsupport::ChildRun;
using testsupport::EnvValue;
using testsupport::run_child;

// Builds the one line the policy prints when it resolves: mode, build default, the switch it came
// from, the optimized and publishes verdicts, and the registration count.
std::string policy_line(const char *mode, const char *default_mode, const char *source, const char *optimized,
                        const char *publishes, unsigned registered)
{
    char line[256];
    snprintf(line, sizeof(line),
             "[execution_mode] policy=%s (default %s, from %s) \xE2\x80\x94 optimized=%s publishes=%s registered=%u\n",
             mode, default_mode, source, optimized, publishes, registered);
    return line;
}

// With nothing registered this line follows every resolution, so each expected stderr below ends
// with it.
const std::string kNoOptimizations = "[execution_mode] no optimized replacements are registered in this build "
                                     "\xE2\x80\x94 every policy runs the faithful floor.\n";

TEST(ExecutionModePolicy, ResolvesFromTheSwitchesOverTheBuildDefault)
{
    // A null value leaves the switch unset in the child, and the child exits with the resolved
    // mode value, 0 for off up to 4 for auto.
    struct Case {
        const char *mode;   // CORVANE_EXECUTION_MODE, null: unset
        const char *floor;  // CORVANE_FORCE_FLOOR, null: unset
        uint32_t expected;
        std::string stderr_text;
    };
    // Printed for an unrecognised mode name, after which the build default applies.
    const std::string ignoring =
        "[execution_mode] ignoring CORVANE_EXECUTION_MODE='fast' (expected off|on|force|verify|auto)\n";
    // The build default is "auto" (4) throughout.
    const Case cases[] = {
        {nullptr, nullptr, 4, policy_line("auto", "auto", "build default", "allowed", "optimized", 0)},
        {"verify", nullptr, 3, policy_line("verify", "auto", "CORVANE_EXECUTION_MODE", "allowed", "floor", 0)},
        {"VeRiFY", nullptr, 3, policy_line("verify", "auto", "CORVANE_EXECUTION_MODE", "allowed", "floor", 0)},
        {"lle", nullptr, 0, policy_line("off", "auto", "CORVANE_EXECUTION_MODE", "blocked", "floor", 0)},
        {"HLE", nullptr, 1, policy_line("on", "auto", "CORVANE_EXECUTION_MODE", "allowed", "optimized", 0)},
        {"fast", nullptr, 4, ignoring + policy_line("auto", "auto", "build default", "allowed", "optimized", 0)},
        {"verify ", nullptr, 4, "[execution_mode] ignoring CORVANE_EXECUTION_MODE='verify ' (expected "
                                "off|on|force|verify|auto)\n" +
                                    policy_line("auto", "auto", "build default", "allowed", "optimized", 0)},
        {"", nullptr, 4, policy_line("auto", "auto", "build default", "allowed", "optimized", 0)},
        {"force", "1", 0, policy_line("off", "auto", "CORVANE_FORCE_FLOOR", "blocked", "floor", 0)},
        {"fast", "yes", 0, ignoring + policy_line("off", "auto", "CORVANE_FORCE_FLOOR", "blocked", "floor", 0)},
        {"force", "0", 2, policy_line("force", "auto", "CORVANE_EXECUTION_MODE", "allowed", "optimized", 0)},
        {"force", "00", 2, policy_line("force", "auto", "CORVANE_EXECUTION_MODE", "allowed", "optimized", 0)},
        {"force", "", 2, policy_line("force", "auto", "CORVANE_EXECUTION_MODE", "allowed", "optimized", 0)},
    };
    // Names match in any case and lle and HLE stand for off and on, but 'verify ' with a trailing
    // space is rejected and an empty mode counts as unset with no warning; a floor of '1' or 'yes'
    // forces off even over a rejected name, while '0', '00' and '' leave the mode switch in
    // charge.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("mode=") + (c.mode ? c.mode : "(unset)") + " floor=" + (c.floor ? c.floor : "(unset)"));
        ChildRun run = run_child({{"CORVANE_EXECUTION_MODE", c.mode}, {"CORVANE_FORCE_FLOOR", c.floor}},
                                 [] { return static_cast<int>(corvane_execution_mode(kExecutionModeAuto)); });
        EXPECT_EQ(run.exit_code, static_cast<int>(c.expected));
        EXPECT_EQ(run.err, c.stderr_text + kNoOptimizations);
    }
}

TEST(ExecutionModePolicy, ASecondCallReturnsTheFirstResultSilently)
{
    ChildRun run = run_child({{"CORVANE_EXECUTION_MODE", nullptr}, {"CORVANE_FORCE_FLOOR", nullptr}}, [] {
        // With neither switch set, the default passed to this first call, verify (3), is used.
        uint32_t first = corvane_execution_mode(kExecutionModeVerify);
        // The environment is not read again either.
        setenv("CORVANE_FORCE_FLOOR", "1", 1);
        switches_reload();
        uint32_t second = corvane_execution_mode(kExecutionModeOn);
        // Packing both results into one exit code: 33 shows the second call also returned 3,
        // ignoring its own default and the new floor switch, and stderr holds one policy line
        // only.
        return static_cast<int>(first * 10 + second);
    });
    EXPECT_EQ(run.exit_code, 33);
    EXPECT_EQ(run.err, policy_line("verify", "verify", "build default", "allowed", "floor", 0) + kNoOptimizations);
}

TEST(ExecutionModePolicy, FortyRegistrationsCountFortyAndListThirtyTwo)
{
    // Static, so the captureless lambda run in the child can use it.
    static std::vector<std::string> names;
    for (int i = 0; i < 40; i++)
        names.push_back("opt" + std::to_string(i));
    ChildRun run = run_child({{"CORVANE_EXECUTION_MODE", nullptr}, {"CORVANE_FORCE_FLOOR", nullptr}}, [] {
        // Null and empty names are not counted: 42 calls give a count of 40.
        corvane_execution_register_optimization(nullptr);
        corvane_execution_register_optimization("");
        for (const std::string &n : names)
            corvane_execution_register_optimization(n.c_str());
        if (corvane_execution_optimization_count() != 40)
            return 1;
        corvane_execution_mode(kExecutionModeOff);
        // Counted and announced after the resolution, but not listed again.
        corvane_execution_register_optimization("late");
        return corvane_execution_optimization_count() == 41 ? 0 : 2;
    });
    EXPECT_EQ(run.exit_code, 0);
    std::string expected;
    for (const std::string &n : names)
        expected += "[execution_mode] registered optimization: " + n + "\n";
    // No kNoOptimizations line follows here since registrations exist; the policy line counts 40
    // but only the first 32 are listed after it.
    expected += policy_line("off", "off", "build default", "blocked", "floor", 40);
    for (int i = 0; i < 32; i++)
        expected += "[execution_mode]   optimization[" + std::to_string(i) + "]=" + names[i] + "\n";
    expected += "[execution_mode] registered optimization: late\n";
    EXPECT_EQ(run.err, expected);
}

TEST(ExecutionModePolicy, FallbacksPrintTheFirstEightAndEveryTwoHundredFiftySixth)
{
    // No switch overrides; each note returns the running total, which is checked on every call.
    ChildRun run = run_child({}, [] {
        for (uint32_t total = 1; total <= 1024; total++) {
            if (corvane_execution_note_fallback(total == 2 ? nullptr : "blit") != total)
                return 1;
        }
        return corvane_execution_fallback_count() == 1024 ? 0 : 2;
    });
    EXPECT_EQ(run.exit_code, 0);
    std::string expected;
    // Lines are printed for totals 1 to 8, then only for multiples of 256, and a null name prints
    // as "(unnamed)".
    for (unsigned total : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 256u, 512u, 768u, 1024u}) {
        expected += std::string("[execution_mode] FALLBACK to floor: ") + (total == 2 ? "(unnamed)" : "blit") +
                    " (total " + std::to_string(total) + ")\n";
    }
    EXPECT_EQ(run.err, expected);
}

TEST(ExecutionModePolicy, PredicatesDecideByValue)
{
    struct Row {
        uint32_t mode;
        const char *name;
        bool allowed, floor, failure;
    };
    // Values 0 to 4 have their own names; 5 and 0xFFFFFFFF are named "off" yet get the verdicts of
    // on, so only 0 blocks optimizations, only off and verify publish the floor, and only force
    // treats a fallback as a failure.
    const Row rows[] = {
        {0, "off", false, true, false},   {1, "on", true, false, false},    {2, "force", true, false, true},
        {3, "verify", true, true, false}, {4, "auto", true, false, false},  {5, "off", true, false, false},
        {0xFFFFFFFFu, "off", true, false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.mode);
        EXPECT_STREQ(corvane_execution_mode_name(r.mode), r.name);
        EXPECT_EQ(corvane_execution_optimized_allowed(r.mode), r.allowed);
        EXPECT_EQ(corvane_execution_publishes_floor(r.mode), r.floor);
        EXPECT_EQ(corvane_execution_fallback_is_failure(r.mode), r.failure);
    }
}

}  // namespace
