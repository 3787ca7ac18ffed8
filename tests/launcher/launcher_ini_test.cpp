// The launcher's ini line rules and key writer on real files in a temporary directory: a table of files
// before and after one write (key matching, commented keys, where new keys and sections go, line ends,
// repeated keys and sections, section lines the readers do not take, a NUL byte, a missing file), the
// refusals that keep the old file byte for byte (an unreadable file, a failed write, a section, key or value
// that would not read back as written), and the classifier's table of lines.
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

// Each test gets its own TempDir, so config.ini starts absent and every file the writer leaves
// beside it can be counted with file_names.
class IniWriter : public testing::Test {
protected:
    // Clears the injected file faults after every test, also when an ASSERT ends one early inside
    // a fault loop, so a read or write limit never reaches the next test.
    void TearDown() override { platform_files_set_faults(nullptr); }
    fs::path ini() const { return dir_ / "config.ini"; }
    testsupport::TempDir dir_;
};

// Every case overwrites config.ini with its before text, so cases share nothing; the writer must
// succeed and the whole file is compared, which checks untouched lines, line ends and blank lines
// as well as the written one.
TEST_F(IniWriter, GoldenTable)
{
    // Section, key and value go to the writer unchanged; value may be null, which the last case
    // shows is written as an empty value.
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
        {"every line of the key in the sections of the name changes", "[A]\nk = 1\n[A]\nk = 2\n", "A", "k", "9",
         "[A]\nk = 9\n[A]\nk = 9\n"},
        {"a key in a later section of the name changes there", "[A]\nx = 1\n[A]\nk = 2\n", "A", "k", "9",
         "[A]\nx = 1\n[A]\nk = 9\n"},
        {"a key twice in one section: both lines change", "[A]\nk = 1\nk = 2\nz = 3\n", "A", "K", "9",
         "[A]\nK = 9\nK = 9\nz = 3\n"},
        {"a key missing from both sections of the name joins the first", "[A]\nx = 1\n\n[A]\ny = 2\n", "A", "k",
         "9", "[A]\nx = 1\nk = 9\n\n[A]\ny = 2\n"},
        {"a header with text after its bracket names no section", "[Sound] ; audio\nVolume = 20\n", "Sound",
         "Volume", "55", "[Sound] ; audio\nVolume = 20\n\n[Sound]\nVolume = 55\n"},
        {"a header without a bracket names no section, and ends the one before", "[Sound]\nx = 1\n[Sound\n",
         "Sound", "k", "2", "[Sound]\nx = 1\nk = 2\n[Sound\n"},
        {"a comment after the header's bracket is no part of it", "[Sound]  # audio\nVolume = 20\n", "sound",
         "Volume", "55", "[Sound]  # audio\nVolume = 55\n"},
        {"a header holding ] up to its last one", "[Controller.a]b]\nName = P\n", "Controller.a]b", "Name", "Q",
         "[Controller.a]b]\nName = Q\n"},
        {"a vertical tab, form feed or carriage return before [ makes no section line",
         "[A]\nx = 1\n\v[B]\n\f[B]\n\r[B]\ny = 2\n", "A", "k", "3",
         "[A]\nx = 1\n\v[B]\n\f[B]\n\r[B]\ny = 2\nk = 3\n"},
        {"a commented key in a later section of the name stays a comment", "[A]\nx = 1\n[A]\n# k = 1\n", "A", "k",
         "3", "[A]\nx = 1\nk = 3\n[A]\n# k = 1\n"},
        {"a byte-order mark stays and its header is found", "\xEF\xBB\xBF[A]\nk = 1\n", "A", "k", "2",
         "\xEF\xBB\xBF[A]\nk = 2\n"},
        {"an empty file", "", "A", "k", "v", "[A]\nk = v\n"},
        {"a null value is empty", "[A]\nk = 1\n", "A", "k", nullptr, "[A]\nk = \n"},
    };
    // EXPECT rather than ASSERT keeps the loop going, so each failing case is reported under its
    // name.
    for (const Case &c : cases) {
        testsupport::write_text(ini(), c.before);
        // A replaced or new line is rebuilt as key, space, equals, space, value in the caller's
        // spelling of the key: the case-insensitive match turns "  fullSCREEN\t= 0" into
        // "Fullscreen = 1" and both "k" lines into "K = 9".
        EXPECT_TRUE(launcher_ini_kv_write(ini().c_str(), c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(testsupport::read_text(ini()), c.after) << c.name;
    }
}

// Unlike a section added to a file that already has text, an absent file gets no leading blank
// line, and the directory holds only config.ini afterwards, so no temporary or backup file is
// left.
TEST_F(IniWriter, AMissingFileGetsExactlyTwoLines)
{
    ASSERT_TRUE(launcher_ini_kv_write(ini().c_str(), "KeyMap", "OpenLauncher", "Ctrl+L"));
    EXPECT_EQ(testsupport::read_text(ini()), "[KeyMap]\nOpenLauncher = Ctrl+L\n");
    EXPECT_EQ(testsupport::file_names(dir_.path()), std::vector<std::string>{"config.ini"});
}

TEST_F(IniWriter, RefusalsKeepTheOldFileByteForByte)
{
    // The old text uses CRLF and holds a comment: any rewrite would turn the CRLF into LF, as the
    // golden table shows, so byte equality proves the file was not rewritten at all.
    const std::string old = "[KeyMap]\r\nPause = P\r\n# user's note\r\n";
    const std::string long_section(94, 'S');  // "[" and "]" make 96
    const std::string long_value(760, 'v');   // "Pause = " makes 768
    // An empty faults record injects nothing, so those cases are refused by the writer's own
    // checks on section, key and value, not by the file layer.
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
        {"value with a comment mark", {}, "Graphics", "Shader", "Shaders #2/crt.glslp"},
        {"value with a blank at its start", {}, "Graphics", "Shader", " crt.glslp"},
        {"value with a tab at its end", {}, "Graphics", "Shader", "crt.glslp\t"},
        {"section with a comment mark", {}, "Controller.a#b", "Name", "P"},
        {"key with =", {}, "KeyMap", "Pause=", "Q"},
        {"key with a blank at its end", {}, "KeyMap", "Pause ", "Q"},
        {"key that reads as a section line", {}, "KeyMap", "[Pause", "Q"},
        {"empty key", {}, "KeyMap", "", "Q"},
        {"header longer than 95", {}, long_section.c_str(), "Pause", "Q"},
        {"key line longer than 767", {}, "KeyMap", "Pause", long_value.c_str()},
    };
    // Faults are set just around the write and cleared before the read-back, so the check reads
    // the real file; the file_names check shows that a failed write or commit leaves no partial
    // file beside config.ini.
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
    // 93 S bytes plus the two brackets make a 95-byte header, exactly the limit, and it is
    // accepted; the file starts empty so nothing else can make the write fail.
    EXPECT_TRUE(launcher_ini_kv_write(ini().c_str(), std::string(93, 'S').c_str(), "k", "v"));
    // "Pause = " plus 759 bytes is a 767-byte line, the longest accepted; section A is new, so it
    // is appended after the long section written just before.
    EXPECT_TRUE(launcher_ini_kv_write(ini().c_str(), "A", "Pause", std::string(759, 'v').c_str()));
}

// A zero-filled config.ini, as a crash can leave it, or one with a NUL byte before its end: the text every
// reader sees ends at the NUL, so the writer's line must stand before it.
TEST_F(IniWriter, AConfigTextEndsAtItsFirstNulByte)
{
    // before is a std::string so the embedded NUL bytes stay in the file text; a const char *
    // would stop at the first one.
    struct Case {
        const char *name;
        std::string before;
        const char *after;
    } cases[] = {
        {"zero-filled", std::string(64, '\0'), "[Sound]\nVolume = 55\n"},
        {"NUL inside the section", std::string("[Sound]\nVolume = 20\n") + '\0' + "Volume = 30\n",
         "[Sound]\nVolume = 55\n"},
        {"NUL before the section", std::string("[General]\nx = 1") + '\0' + "\n[Sound]\nVolume = 20\n",
         "[General]\nx = 1\n\n[Sound]\nVolume = 55\n"},
    };
    // Text after the first NUL is dropped on rewrite: "Volume = 30" vanishes, and in the last case
    // the [Sound] behind the NUL is unseen, so a new section is added after one blank line and "x
    // = 1" gets its line feed.
    for (const Case &c : cases) {
        testsupport::write_text(ini(), c.before);
        EXPECT_TRUE(launcher_ini_kv_write(ini().c_str(), "Sound", "Volume", "55")) << c.name;
        EXPECT_EQ(testsupport::read_text(ini()), c.after) << c.name;
    }
}

// The NES keybinds.ini reads "#" and ";" only at a line's start, names up to the first "]": a key SDL names
// "#" is a value like any other there, and a header with a note after its bracket is still the section.
TEST_F(IniWriter, TheNesDialectKeepsItsOwnRules)
{
    testsupport::write_text(ini(), "[Player1] ; keys\nup = W\n; down = S\n");
    // Section names compare without regard to case here too, so "player1" finds "[Player1]"; the
    // commented "; down = S" is not made active, so "down = #" is appended after it, as the
    // expected text shows.
    EXPECT_TRUE(launcher_ini_kv_write_as(kIniNesDialect, ini().c_str(), "player1", "down", "#"));
    EXPECT_TRUE(launcher_ini_kv_write_as(kIniNesDialect, ini().c_str(), "player1", "up", "Keypad #"));
    EXPECT_EQ(testsupport::read_text(ini()), "[Player1] ; keys\nup = Keypad #\n; down = S\ndown = #\n");
    // The same value through the config dialect is refused with EINVAL, since there "#" would
    // start a comment and the value would not read back.
    EXPECT_FALSE(launcher_ini_kv_write(ini().c_str(), "player1", "down", "#"));
    EXPECT_EQ(errno, EINVAL);
}

// The one reading of a line, dialect by dialect.
TEST(IniLines, Classifier)
{
    using K = IniLineKind;
    // line is a std::string so a case can hold a NUL; named tells whether a section line gives a
    // usable name, and name and value are the views the classifier returns, compared as text.
    struct Case {
        const IniDialect *dialect;
        std::string line;
        K kind;
        bool named;
        const char *name, *value;
    } cases[] = {
        {&kIniConfigDialect, "  Volume\t =  20  # loud\r", K::Key, false, "Volume", "20"},
        {&kIniConfigDialect, "Shader = a#b", K::Key, false, "Shader", "a"},
        {&kIniConfigDialect, "Load = F1,F2 ; x", K::Key, false, "Load", "F1,F2"},
        {&kIniConfigDialect, "EnableAudio = 0\t; off", K::Key, false, "EnableAudio", "0"},
        {&kIniConfigDialect, "Reset = Ctrl+;", K::Key, false, "Reset", "Ctrl+;"},
        {&kIniConfigDialect, "PauseDimmed = ;", K::Key, false, "PauseDimmed", ";"},
        {&kIniConfigDialect, "EnableAudio = 0\v", K::Key, false, "EnableAudio", "0\v"},
        {&kIniNesDialect, "up = W ; x", K::Key, false, "up", "W ; x"},
        {&kIniConfigDialect, "; note = 1", K::Key, false, "; note", "1"},
        {&kIniConfigDialect, "#[Sound]", K::Blank, false, "", ""},
        {&kIniConfigDialect, "\t[Sound]  # audio", K::Section, true, "Sound", ""},
        {&kIniConfigDialect, "[Sound] ; audio", K::Section, false, "", ""},
        {&kIniConfigDialect, "[Sound", K::Section, false, "", ""},
        {&kIniConfigDialect, "[Sound]\v", K::Section, false, "", ""},
        {&kIniConfigDialect, "\v[Sound]", K::Other, false, "", ""},
        {&kIniConfigDialect, "\r[Sound]", K::Other, false, "", ""},
        {&kIniConfigDialect, "\f[Sound] = 1", K::Key, false, "\f[Sound]", "1"},
        {&kIniConfigDialect, std::string("Volume = 2") + '\0' + " 0", K::Key, false, "Volume", "2"},
        {&kIniConfigDialect, "[]", K::Section, true, "", ""},
        {&kIniNesDialect, "; up = W", K::Blank, false, "", ""},
        {&kIniNesDialect, "up = Keypad #", K::Key, false, "up", "Keypad #"},
        {&kIniNesDialect, "[player1] ; keys", K::Section, true, "player1", ""},
        {&kIniNesDialect, "[player1", K::Section, false, "", ""},
        {&kIniFrontEndDialect, "[input.p1]x]", K::Section, true, "input.p1", ""},
        {&kIniFrontEndDialect, "other text", K::Other, false, "", ""},
    };
    // In the config dialect "#" ends a value wherever it stands ("a#b" gives "a"), ";" only after
    // a blank inside the value ("Ctrl+;" and a lone ";" stay), a vertical tab is not trimmed, and
    // a line-leading ";" is no comment; the NES dialect keeps the rest of a value and reads a
    // line-leading ";" as blank.
    for (const Case &c : cases) {
        const IniLineView line = launcher_ini_classify(*c.dialect, c.line);
        EXPECT_EQ(line.kind, c.kind) << c.line;
        EXPECT_EQ(line.named, c.named) << c.line;
        EXPECT_EQ(line.name, c.name) << c.line;
        EXPECT_EQ(line.value, c.value) << c.line;
    }
    // The config and NES dialects match names without regard to case; the front-end dialect
    // compares them exactly.
    EXPECT_TRUE(launcher_ini_same_name(kIniConfigDialect, "KEYMAP", "KeyMap"));
    EXPECT_TRUE(launcher_ini_same_name(kIniNesDialect, "Player1", "player1"));
    EXPECT_FALSE(launcher_ini_same_name(kIniFrontEndDialect, "INPUT.P1", "input.p1"));

    // The config dialect drops the byte-order mark, the CR before each line end and the CR before
    // the NUL, and stops at the NUL; mark comes back as 3, the byte count of the mark before the
    // first line.
    size_t mark = 0;
    const std::string text = std::string("\xEF\xBB\xBF[A]\r\nk = 1\n\nz\r") + '\0' + "tail";
    EXPECT_EQ(launcher_ini_lines(kIniConfigDialect, text, &mark),
              (std::vector<std::string_view>{"[A]", "k = 1", "", "z"}));
    EXPECT_EQ(mark, 3u);
    // The NES dialect also gives four lines, but its last one runs from offset 15 (3 mark bytes,
    // then 5, 6 and 1 for the first three lines with their ends) to the end of the text, keeping
    // the CR, the NUL and "tail".
    EXPECT_EQ(launcher_ini_lines(kIniNesDialect, text).size(), 4u);
    EXPECT_EQ(launcher_ini_lines(kIniNesDialect, text)[3], std::string_view(text).substr(15));
}

// A directory named config.ini is refused with EISDIR and nothing is created inside it; a dangling
// symlink is refused without creating its target; a null path, section or key is refused, while a
// null value was written as empty in the golden table.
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
