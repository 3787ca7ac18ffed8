// The configuration file's check at start, in a temporary working directory: the default text goes only
// where nothing of that name exists (not even a link); whatever is there and does not read (a link that
// leads nowhere, a folder) is kept exactly as it is and explained for the dashboard and the game window.
// The mode-000 file of another user, which only an unprivileged run can meet, is in files_folder_test.cpp.
#include "host/host_config_file.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Holds the working directory from the moment the guard is built. Its destructor goes back there
// and calls corvane_forget_config_file, so no note, toast or headline carries over into the next
// case. Declared after TempDir, it is destroyed first, so the process leaves the temporary folder
// before that folder is removed.
struct CwdGuard {
    fs::path saved = fs::current_path();
    ~CwdGuard()
    {
        fs::current_path(saved);
        corvane_forget_config_file();
    }
};

// A null text gives false, so a missing note fails the expectation instead of building a
// std::string from a null pointer.
bool contains(const char *text, const std::string &part)
{
    return text && std::string(text).find(part) != std::string::npos;
}

TEST(HostConfigFile, TheDefaultTextGoesOnlyWhereNothingOfThatNameIsAndAnUnreadableFileStays)
{
    const char *kDefault = "[General]\nAutosave = 0\n";
    const std::string kMine = "[Sound]\nVolume = 40\n";
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> lay_out;  // in the working directory
        bool generate;                                    // a default text is given
        HostConfigFileState state;
        const char *reason;                               // in the note, for an unreadable file
    } cases[] = {
        {"nothing there", [](const fs::path &) {}, true, kConfigFileGenerated, nullptr},
        {"nothing there, nothing to be made", [](const fs::path &) {}, false, kConfigFileMissing, nullptr},
        {"the player's file", [&](const fs::path &d) { testsupport::write_text(d / "config.ini", kMine); }, true,
         kConfigFileReadable, nullptr},
        {"a link to the player's file",
         [&](const fs::path &d) {
             testsupport::write_text(d / "kept.ini", kMine);
             // The link target is relative, so it resolves against the link's own folder and
             // reaches kept.ini there.
             fs::create_symlink("kept.ini", d / "config.ini");
         },
         true, kConfigFileReadable, nullptr},
        {"a link to a drive not mounted",
         [](const fs::path &d) { fs::create_symlink(d / "media" / "usb" / "config.ini", d / "config.ini"); }, true,
         kConfigFileUnreadable, "(it is a link to "},
        {"a folder", [](const fs::path &d) { fs::create_directory(d / "config.ini"); }, true, kConfigFileUnreadable,
         "(it is a folder)"},
    };
    // Each case builds its own TempDir and CwdGuard inside the loop, so every case starts in an
    // empty folder with no remembered config state.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir temp;
        // The path is made canonical so that expected messages built from dir.string() match the
        // working directory the checked code sees after current_path resolves it.
        const fs::path dir = fs::canonical(temp.path());
        CwdGuard cwd;
        fs::current_path(dir);
        c.lay_out(dir);
        // The link flag, the link target and the folder listing are taken before the check, so
        // afterwards the test can prove the check changed none of them.
        const bool link = fs::is_symlink(dir / "config.ini");
        const fs::path target = link ? fs::read_symlink(dir / "config.ini") : fs::path();
        std::vector<std::string> names = testsupport::file_names(dir);

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // A null first argument means the default name config.ini in the working directory. A null
        // default text means nothing may be generated, which yields kConfigFileMissing when
        // nothing is there.
        const HostConfigFileState state = corvane_check_config_file(nullptr, c.generate ? kDefault : nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(state, c.state);

        if (c.state == kConfigFileGenerated) {
            EXPECT_EQ(testsupport::read_text(dir / "config.ini"), kDefault);
            EXPECT_EQ(out, "[config.ini] Generated config.ini in " + dir.string() + "\n");
            // A generated config.ini is the only name allowed to join the listing taken before the
            // check.
            names.push_back("config.ini");
        } else {
            EXPECT_EQ(out, "") << "nothing was made";
            EXPECT_EQ(fs::is_symlink(dir / "config.ini"), link) << "a link stays a link";
            if (link) {
                EXPECT_EQ(fs::read_symlink(dir / "config.ini"), target);
            }
            if (fs::is_regular_file(dir / "config.ini")) {
                EXPECT_EQ(testsupport::read_text(dir / "config.ini"), kMine);
            }
        }
        EXPECT_EQ(testsupport::file_names(dir), names) << "nothing else is left in the folder";

        const bool unreadable = c.state == kConfigFileUnreadable;
        // The toast and the headline are non-null exactly when the file is unreadable; every other
        // state leaves both null.
        EXPECT_EQ(corvane_config_file_toast() != nullptr, unreadable);
        EXPECT_EQ(corvane_config_file_headline() != nullptr, unreadable);
        if (!unreadable) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(corvane_config_file_note(), nullptr);
            continue;
        }
        EXPECT_STREQ(corvane_config_file_toast(), "Defaults: config.ini not read");
        // Besides the exact text, this guards the 30-character room of the in-game picture if the
        // wording changes.
        EXPECT_LE(std::string(corvane_config_file_toast()).size(), 30u) << "the game picture holds 30 characters";
        EXPECT_STREQ(corvane_config_file_headline(), "Default settings: config.ini cannot be read.");
        const std::string where = (dir / "config.ini").string();
        EXPECT_TRUE(contains(corvane_config_file_note(), "The file " + where + " is there but cannot be read " +
                                                             c.reason))
            << corvane_config_file_note();
        EXPECT_TRUE(contains(corvane_config_file_note(), "leaves the file as it is")) << corvane_config_file_note();
        // Comparing rfind at position 0 against 0 checks that stderr begins with this line, not
        // merely that it contains it.
        EXPECT_EQ(err.rfind("[config.ini] " + where + " is there but cannot be read " + c.reason, 0), 0u) << err;
        // For the dangling link, the note must name the target read before the check, here
        // dir/media/usb/config.ini.
        if (link) {
            EXPECT_TRUE(contains(corvane_config_file_note(), target.string() + ", which cannot be reached"))
                << corvane_config_file_note();
        }
    }
}

// A --config file is never made, and one the player names that does not read is explained by its own name.
TEST(HostConfigFile, ANamedFileIsNeverMadeAndIsExplainedByItsName)
{
    testsupport::TempDir temp;
    const fs::path dir = fs::canonical(temp.path());
    CwdGuard cwd;
    fs::current_path(dir);
    // A named file that does not exist is reported missing and is not created, even in an empty
    // folder.
    EXPECT_EQ(corvane_check_config_file("mine.ini", nullptr), kConfigFileMissing);
    EXPECT_FALSE(fs::exists(dir / "mine.ini"));
    fs::create_directory(dir / "mine.ini");
    testing::internal::CaptureStderr();
    // The name is given as an absolute path, yet the headline below shows only mine.ini.
    EXPECT_EQ(corvane_check_config_file((dir / "mine.ini").c_str(), nullptr), kConfigFileUnreadable);
    // The captured stderr is read only so that capturing ends; its text is not checked here.
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(corvane_config_file_headline(), "Default settings: mine.ini cannot be read.");
    // Forgetting clears the remembered result, so the note reads null afterwards.
    corvane_forget_config_file();
    EXPECT_EQ(corvane_config_file_note(), nullptr);
}

}  // namespace
