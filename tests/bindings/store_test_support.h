// Helpers of the keyboard-store tests (psx, n64, nes, genesis, gb): the golden files, what a call prints on
// stderr, and a run in a fresh process, where every store's tables are still unloaded.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "support/test_support.h"

namespace storetest {

inline std::string golden(const char *name)
{
    return testsupport::read_text(std::filesystem::path(CORVANE_BINDINGS_GOLDEN_DIR) / name);
}

// What f prints on stderr.
template <typename F>
std::string stderr_of(F &&f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// Whether text holds line as a whole line.
inline bool has_line(const std::string &text, const std::string &line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace storetest

// The fixture of tests that run a step in a fresh process: a new run of this test program, where every
// store's tables are still unloaded. gtest runs the test again there from its start up to that step, so
// nothing before the step may touch a store. The run's own temporary directory is removed at its end.
class FreshStoreDeathTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    void expect_in_fresh_process(const std::function<bool()> &step)
    {
        EXPECT_EXIT(
            {
                const bool held = step();
                std::error_code ignored;
                std::filesystem::remove_all(dir_.path(), ignored);
                std::exit(held ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
    testsupport::TempDir dir_;
};
