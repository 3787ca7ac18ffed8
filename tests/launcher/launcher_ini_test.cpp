// The launcher's ini key writer on real files in a temporary directory: a table of files before and after
// one write (key matching, commented keys, where new keys and sections go, line ends, duplicate sections,
// a missing file), and the refusals that keep the old file byte for byte: an unreadable file, a failed
// write, a line break in the section, key or value.
#include "launcher/launcher_ini.h"

#include "platform/platform_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class IniWriter : public testing::Test {
protected:
    void TearDown() override { platform_files_set_faults(nullptr); }
    fs::path ini() const { return dir_ / "config.ini"; }
    testsupport::TempDir dir_;
};

TEST_F(IniWriter, GoldenTable)
{
    struct Case {
        const char *name;
        const char *before;
        const char *section, *key, *value;
        const char *after;
    } cases[] = {
        {"a longer key with the same start is not the key", "[GamepadMap]\nControlsP2 = a\nControls = b\n",
         "GamepadMap", "Controls", "x", "[GamepadMap]\nControlsP2 = a\nControls = x\n"},
        {"Name never changes NameCustom", "[Controller.ab]\nNameCustom = 1\n", "Controller.ab", "Name", "Pad",
         "[Controller.ab]\nNameCustom = 1\nName = Pad\n"},
        {"key matched in any case, blanks before =", "[Video]\n  fullSCREEN\t= 0\n", "Video", "Fullscreen", "1",
         "[Video]\nFullscreen = 1\n"},
        {"a commented key is made active in its place", "[C]\nName = P\n# Deadzone = 10\nOther = 1\n", "C",
         "Deadzone", "20", "[C]\nName = P\nDeadzone = 20\nOther = 1\n"},
        {"an active key wins over a commented one before it", "[C]\n#Deadzone = 1\nDeadzone = 2\n", "C",
         "Deadzone", "3", "[C]\n#Deadzone = 1\nDeadzone = 3\n"},
        {"a new key goes before the blank lines ending its section", "[A]\nx = 1\n\n[B]\ny = 2\n", "A", "z", "3",
         "[A]\nx = 1\nz = 3\n\n[B]\ny = 2\n"},
        {"a section of blank lines gets the key after its header", "[A]\n\n\n[B]\n", "A", "k", "v",
         "[A]\nk = v\n\n\n[B]\n"},
        {"CRLF comes out LF with a final line feed", "[A]\r\nx = 1\r\ny = 2", "A", "x", "5", "[A]\nx = 5\ny = 2\n"},
        {"a missing section follows one blank line", "; top\n[A]\nx = 1\n", "B", "k", "v",
         "; top\n[A]\nx = 1\n\n[B]\nk = v\n"},
        {"no second blank line when the file ends with one", "[A]\nx = 1\n\n", "B", "k", "v",
         "[A]\nx = 1\n\n[B]\nk = v\n"},
        {"a header in another case is the section", "[keymap]\nPause = P\n", "KeyMap", "Pause", "Q",
         "[keymap]\nPause = Q\n"},
        {"a blank inside the brackets is another section", "[ KeyMap]\nPause = P\n", "KeyMap", "Pause", "Q",
         "[ KeyMap]\nPause = P\n\n[KeyMap]\nPause = Q\n"},
        {"of duplicate sections only the first changes", "[A]\nk = 1\n[A]\nk = 2\n", "A", "k", "9",
         "[A]\nk = 9\n[A]\nk = 2\n"},
        {"a key in a later section only is added to the first", "[A]\nx = 1\n[A]\nk = 2\n", "A", "k", "9",
         "[A]\nx = 1\nk = 9\n[A]\nk = 2\n"},
        {"an empty file", "", "A", "k", "v", "[A]\nk = v\n"},
        {"a null value is empty", "[A]\nk = 1\n", "A", "k", nullptr, "[A]\nk = \n"},
    };
    for (const Case &c : cases) {
        testsupport::write_text(ini(), c.before);
        EXPECT_TRUE(launcher_ini_kv_write(ini().c_str(), c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(testsupport::read_text(ini()), c.after) << c.name;
    }
}

TEST_F(IniWriter, AMissingFileGetsExactlyTwoLines)
{
    ASSERT_TRUE(launcher_ini_kv_write(ini().c_str(), "KeyMap", "OpenLauncher", "Ctrl+L"));
    EXPECT_EQ(testsupport::read_text(ini()), "[KeyMap]\nOpenLauncher = Ctrl+L\n");
    EXPECT_EQ(testsupport::file_names(dir_.path()), std::vector<std::string>{"config.ini"});
}

TEST_F(IniWriter, RefusalsKeepTheOldFileByteForByte)
{
    const std::string old = "[KeyMap]\r\nPause = P\r\n# user's note\r\n";
    const std::string long_section(94, 'S');  // "[" and "]" make 96
    const std::string long_value(760, 'v');   // "Pause = " makes 768
    struct Case {
        const char *name;
        PlatformFileFaults faults;
        const char *section, *key, *value;
    } cases[] = {
        {"unreadable file", {.read_limit = 0}, "KeyMap", "Pause", "Q"},
        {"read fails half-way", {.read_limit = 12}, "KeyMap", "Pause", "Q"},
        {"write stops half-way", {.write_limit = 10}, "KeyMap", "Pause", "Q"},
        {"commit fails", {.fail_sync = true}, "KeyMap", "Pause", "Q"},
        {"value with a line break", {}, "KeyMap", "Pause", "Q\n[KeyMap]\nReset = P"},
        {"value with a carriage return", {}, "KeyMap", "Pause", "Q\r"},
        {"key with a line break", {}, "KeyMap", "Pause\nReset", "Q"},
        {"section with a line break", {}, "KeyMap]\n[Sound", "Pause", "Q"},
        {"header longer than 95", {}, long_section.c_str(), "Pause", "Q"},
        {"key line longer than 767", {}, "KeyMap", "Pause", long_value.c_str()},
    };
    for (const Case &c : cases) {
        testsupport::write_text(ini(), old);
        platform_files_set_faults(&c.faults);
        EXPECT_FALSE(launcher_ini_kv_write(ini().c_str(), c.section, c.key, c.value)) << c.name;
        platform_files_set_faults(nullptr);
        EXPECT_EQ(testsupport::read_text(ini()), old) << c.name;
        EXPECT_EQ(testsupport::file_names(dir_.path()), std::vector<std::string>{"config.ini"}) << c.name;
    }
    // The limits themselves are written.
    testsupport::write_text(ini(), "");
    EXPECT_TRUE(launcher_ini_kv_write(ini().c_str(), std::string(93, 'S').c_str(), "k", "v"));
    EXPECT_TRUE(launcher_ini_kv_write(ini().c_str(), "A", "Pause", std::string(759, 'v').c_str()));
}

TEST_F(IniWriter, SomethingThereThatCannotBeReadIsNeverReplaced)
{
    fs::create_directory(ini());
    errno = 0;
    EXPECT_FALSE(launcher_ini_kv_write(ini().c_str(), "A", "k", "v"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(fs::is_empty(ini()));
    fs::remove(ini());

    fs::create_symlink("elsewhere.ini", ini());
    EXPECT_FALSE(launcher_ini_kv_write(ini().c_str(), "A", "k", "v"));
    EXPECT_TRUE(fs::is_symlink(ini()));
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere.ini"));

    EXPECT_FALSE(launcher_ini_kv_write(nullptr, "A", "k", "v"));
    EXPECT_FALSE(launcher_ini_kv_write(ini().c_str(), nullptr, "k", "v"));
    EXPECT_FALSE(launcher_ini_kv_write(ini().c_str(), "A", nullptr, "v"));
}

}  // namespace
