// Helpers of the keyboard-store tests (psx, n64, nes, genesis, gb): the golden files, what a call prints on
// stderr, the files a store must never lose, and a run in a fresh process, where every store's tables are
// still unloaded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform_files.h"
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

// A store and a file it must never lose: while the file cannot be read, load leaves it alone and says so,
// and each change keeps its value in memory, leaves the file and says so in one line; a change whose write
// fails (after a load that could read the file) keeps the old file. The file stays the same byte for byte
// and nothing is left beside it.
struct KeptFile {
    std::string tag;   // "[psx_binds]"
    std::string path;  // in a directory of its own
    std::string text;  // the file's bytes
    std::function<void()> load;
    std::vector<std::function<void()>> changes;  // the first one is also the one whose write fails
    std::function<void()> after_failed_load = [] {};  // the test's checks of the tables then
    std::string change_says = {};        // the first change's line while unreadable; empty: the stores' usual line
    std::string failed_write_says = {};  // its line when the write fails; empty: the usual line
};

inline void expect_file_kept(const KeptFile &c)
{
    testsupport::write_text(c.path, c.text);
    PlatformFileFaults unreadable{.read_limit = 0};
    platform_files_set_faults(&unreadable);
    EXPECT_EQ(stderr_of(c.load), c.tag + " cannot read " + c.path + " (Input/output error); the file is left as it is\n");
    c.after_failed_load();
    const std::string change_says = !c.change_says.empty() ? c.change_says
        : c.tag + " cannot read " + c.path +
              " (Input/output error); the file is left as it is and the change is kept until the launcher closes\n";
    for (size_t i = 0; i < c.changes.size(); i++) {
        const std::string said = stderr_of(c.changes[i]);
        if (i == 0)
            EXPECT_EQ(said, change_says);
        else
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "change " << i << " says one line: " << said;
    }
    platform_files_set_faults(nullptr);
    EXPECT_EQ(testsupport::read_text(c.path), c.text);

    stderr_of(c.load);
    PlatformFileFaults full{.write_limit = 10};
    platform_files_set_faults(&full);
    EXPECT_EQ(stderr_of(c.changes.at(0)),
              !c.failed_write_says.empty()
                  ? c.failed_write_says
                  : c.tag + " cannot write " + c.path + " (No space left on device); the old file is kept\n");
    platform_files_set_faults(nullptr);
    EXPECT_EQ(testsupport::read_text(c.path), c.text);
    const std::filesystem::path file(c.path);
    EXPECT_EQ(testsupport::file_names(file.parent_path()), std::vector<std::string>{file.filename().string()});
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
