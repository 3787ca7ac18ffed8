// The look at the player's saves as a run starts, in a temporary working directory with real links: a
// first run finds nothing to say; a slot or a battery save that is there but cannot be read gets its line
// for the game window, the dashboard's headline and sentences, and one line on stderr, which a second look
// (once the cartridge is known) does not repeat. The runs that meet these at start, another user's files
// and a folder of root's included, are in start_files_test.cpp.
#include "host/host_player_files.h"

#include "runtime/battery_save.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

struct CwdGuard {
    fs::path saved = fs::current_path();
    ~CwdGuard()
    {
        fs::current_path(saved);
        corvane_forget_player_files();
    }
};

std::string text_of(const char *text)
{
    return text ? text : "(none)";
}

TEST(HostPlayerFiles, WhatCannotBeReadIsSaidOnceWithItsReasonAndAFirstRunSaysNothing)
{
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> lay_out;
        const char *toast;
        const char *headline;
        std::function<std::string(const fs::path &)> sentence;  // in the note
        std::function<std::string(const fs::path &)> line;      // on stderr
    } cases[] = {
        {"a first run", [](const fs::path &) {}, "(none)", "(none)", nullptr, nullptr},
        {"slot 2 a link into a share that is gone",
         [](const fs::path &d) {
             fs::create_directory(d / "saves");
             fs::create_symlink(d / "share/save1.sav", d / "saves/save1.sav");
         },
         "Save states cannot be read", "Save states cannot be read: Slot 2.",
         [](const fs::path &d) {
             return "The file " + (d / "saves/save1.sav").string() + " (Slot 2) is there but cannot be read (it is a "
                    "link to " + (d / "share/save1.sav").string() + ", which cannot be reached: No such file or "
                    "directory).";
         },
         [](const fs::path &d) {
             return "[saves] " + (d / "saves/save1.sav").string() + " (Slot 2) cannot be read (it is a link to " +
                    (d / "share/save1.sav").string() + ", which cannot be reached: No such file or directory): "
                    "loading it says so, and the file is left as it is\n";
         }},
        {"saves a link to a share that is gone",
         [](const fs::path &d) { fs::create_symlink(d / "share/saves", d / "saves"); }, "Empty progress: save not read",
         "Empty progress: save.srm cannot be read. (More below.)",
         [](const fs::path &d) {
             return "The save states in " + (d / "saves").string() + " cannot be reached (" + (d / "saves").string() +
                    " is a link to " + (d / "share/saves").string() +
                    ", which cannot be reached: No such file or directory).";
         },
         [](const fs::path &d) {
             return "[saves] The save states in " + (d / "saves").string() + " cannot be reached (";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir temp;
        const fs::path d = fs::canonical(temp.path());
        CwdGuard cwd;
        fs::current_path(d);
        RtlSetSaveRoot(nullptr);
        c.lay_out(d);

        testing::internal::CaptureStderr();
        corvane_check_player_files(nullptr);
        const std::string first = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        corvane_check_player_files(nullptr);
        const std::string second = testing::internal::GetCapturedStderr();

        EXPECT_EQ(text_of(corvane_player_files_toast()), c.toast);
        EXPECT_EQ(text_of(corvane_player_files_headline()), c.headline);
        EXPECT_LE(text_of(corvane_player_files_toast()).size(), 30u) << "the game picture holds 30 characters";
        EXPECT_EQ(second, "") << "said once";
        if (!c.sentence) {
            EXPECT_EQ(corvane_player_files_note(), nullptr);
            EXPECT_EQ(first, "");
            continue;
        }
        EXPECT_NE(text_of(corvane_player_files_note()).find(c.sentence(d)), std::string::npos)
            << text_of(corvane_player_files_note());
        EXPECT_EQ(first.find(c.line(d)), 0u) << first;
    }
}

}  // namespace
