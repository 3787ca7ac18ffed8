// Configuration writer: only the rows that changed are written, each into the line the reader takes, with
// every other byte kept; the rows' value forms, the rows in force, the safe replacement of the file, and
// write-read-write as a fixed point; then the writer against the reader: for every oddity of the files
// (includes and config.local.ini among them), and for seeded random texts, the next read gives every value
// written.
#include "host/qrv_config.h"

#include "platform/platform_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void put(const fs::path &path, const std::string &text)
{
    testsupport::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string get(const fs::path &path)
{
    std::vector<uint8_t> b = testsupport::read_file(path);
    return std::string(b.begin(), b.end());
}

class ConfigWriter : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = fs::current_path();
        fs::current_path(dir_.path());
        ConfigReset();
        ConfigSetBindingSink(nullptr);
        // The per-read defaults, as after reading an empty config.ini.
        put(dir_ / "empty.ini", "");
        ParseConfigFile("empty.ini");
        fs::remove(dir_ / "empty.ini");
    }
    void TearDown() override
    {
        ConfigReset();
        fs::current_path(saved_);
    }
    // Writes config.ini over text (no file when text is null) and returns the result.
    std::string merge(const char *text)
    {
        if (text)
            put(dir_ / "config.ini", text);
        testing::internal::CaptureStderr();
        bool ok = WriteConfigFile(nullptr);
        err_ = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ok) << err_;
        return get(dir_ / "config.ini");
    }
    testsupport::TempDir dir_;
    fs::path saved_;
    std::string err_;
};

TEST_F(ConfigWriter, NothingChangedWritesNothingAndAChangeOnlyItsRow)
{
    EXPECT_EQ(merge(nullptr), "");
    EXPECT_FALSE(fs::exists(dir_ / "config.ini"));
    g_config.VSync = 2;
    g_config.Volume = 35;
    EXPECT_EQ(merge(nullptr), "[Graphics]\nVSync = adaptive\n\n[Sound]\nVolume = 35\n");
    EXPECT_EQ(err_, "");
    // Written once, a row is not written again until it changes.
    put(dir_ / "config.ini", "[Sound]\nVolume = 77\n");
    EXPECT_EQ(merge(nullptr), "[Sound]\nVolume = 77\n");
    EXPECT_EQ(testsupport::file_names(dir_.path()), std::vector<std::string>{"config.ini"});
}

TEST_F(ConfigWriter, RewindAndMigratedKeyRowsOnlyWhenInForce)
{
    put(dir_ / "config.ini", "[KeyMap]\nVolumeUp = Shift+=\n");
    testing::internal::CaptureStderr();
    ParseConfigFile(nullptr);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ConfigKeyMapMigrated());
    g_config.RewindDepth = 90;
    EXPECT_EQ(merge(nullptr), "[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = Keypad -\n");
    ConfigEnableRewindKeys();
    EXPECT_EQ(merge(nullptr), "[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = Keypad -\n\n[Rewind]\nDepth = 90\n");
}

TEST_F(ConfigWriter, RewindLinesOfAGameWithoutRewindAreLeftAlone)
{
    g_config.RewindEnabled = false;
    g_config.RewindDepth = 5;
    EXPECT_EQ(merge("[Rewind]\nEnabled = 1\n"), "[Rewind]\nEnabled = 1\n");
}

TEST_F(ConfigWriter, CommentedKeyStaysAndTheLiveLineTakesTheRow)
{
    g_config.VSync = 2;
    EXPECT_EQ(merge("[Graphics]\n  # VSync = 0\nVSync = 0  # mine\n[Sound]\n"),
              "[Graphics]\n  # VSync = 0\nVSync = adaptive  # mine\n[Sound]\n");
}

TEST_F(ConfigWriter, LineEndsAndTheRestOfTheLineStay)
{
    g_config.Volume = 35;
    g_config.EnableAudio = false;
    EXPECT_EQ(merge("; top\r\n[Sound]\r\n\tvolume=5 ; mine\r\nOther = x\r\n"),
              "; top\r\n[Sound]\r\n\tvolume=35 ; mine\r\nOther = x\r\nEnableAudio = 0\r\n");
}

TEST_F(ConfigWriter, UnknownSectionsAndProfilesAreKeptAndTheLastLineTakesTheRow)
{
    const std::string long_line = "Note = " + std::string(5000, 'n');
    const std::string head = "# player notes\nfree line\n"
                             "[Mine]\nWindowScale = 7\n" + long_line + "\n"
                             "[Controller.Pad 1]\nName = Stick\n"
                             "[Sound]\nMsu1Enabled = 1\n# msu1dir = x\nMsu1Directory = keep\n"
                             "[ Graphics ]\nWindowScale = 2\n";
    g_config.Fullscreen = 2;
    g_config.WindowScale = 5;
    std::string out = merge((head + "[graphics]\nFullscreen = 1\n[Graphics]\nFullscreen = 1\n").c_str());
    EXPECT_EQ(out, head + "[graphics]\nFullscreen = 1\nWindowScale = 5\n[Graphics]\nFullscreen = 2\n");
}

TEST_F(ConfigWriter, ValueForms)
{
    struct Case {
        void (*set)();
        const char *line;  // "": the text is what the files gave, so nothing is written
    } cases[] = {
        {[] { g_config.DisplayAspect = 1; }, "DisplayAspect = 8:7\n"},
        {[] { g_config.DisplayAspect = 2; }, "DisplayAspect = 1:1\n"},
        {[] { g_config.DisplayAspect = 9; }, ""},
        {[] { g_config.OutputMethod = 2; }, "OutputMethod = OpenGL\n"},
        {[] { g_config.OutputMethod = 1; }, "OutputMethod = SDL-Software\n"},
        {[] { g_config.OutputMethod = 7; }, ""},
        {[] { g_config.VSync = 5; }, ""},
        {[] { g_config.VSync = 0; }, "VSync = 0\n"},
        {[] { g_config.WindowScale = 0; }, "WindowScale = 0\n"},
        {[] { g_config.WindowScale = 6; }, "WindowScale = 6\n"},
        {[] { snprintf(g_config.Renderer, sizeof g_config.Renderer, "soft"); }, "Renderer = soft\n"},
        {[] { g_config.EnableGamepad2 = false; }, "EnableGamepad2 = false\n"},
        {[] { snprintf(g_config.PlayerName, sizeof g_config.PlayerName, "Ann"); }, "PlayerName = Ann\n"},
    };
    for (const Case &c : cases) {
        ConfigReset();
        put(dir_ / "e.ini", "");
        ParseConfigFile("e.ini");
        c.set();
        fs::remove(dir_ / "config.ini");
        std::string out = merge(nullptr);
        if (c.line[0])
            EXPECT_NE(out.find("\n" + std::string(c.line)), std::string::npos) << c.line << out;
        else
            EXPECT_EQ(out, "");
    }
    // A path is written whole or not at all: one that would not fit the line is refused and said.
    static std::string long_shader(700, 's');
    g_config.Shader = long_shader.c_str();
    EXPECT_NE(merge(nullptr).find("\nShader = " + long_shader + "\n"), std::string::npos);
    static std::string longer_shader(800, 's');
    g_config.Shader = longer_shader.c_str();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteConfigFile(nullptr));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Warning: unable to write config file config.ini"),
              std::string::npos);
    EXPECT_NE(get(dir_ / "config.ini").find("\nShader = " + long_shader + "\n"), std::string::npos);
}

TEST_F(ConfigWriter, WriteReadWriteIsAFixedPoint)
{
    put(dir_ / "config.ini", kDefaultConfigIniContent);
    ConfigReset();
    ConfigEnableRewindKeys();
    ParseConfigFile(nullptr);
    g_config.VSync = 2;
    g_config.OutputMethod = 2;
    g_config.DisplayAspect = 1;
    g_config.WindowScale = 4;
    static std::string shader = "shaders/crt.glslp";
    g_config.Shader = shader.c_str();
    std::string first = merge(nullptr);
    ConfigReset();
    ConfigEnableRewindKeys();
    testing::internal::CaptureStderr();
    ParseConfigFile(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_config.WindowScale, 4);
    EXPECT_EQ(g_config.VSync, 2);
    EXPECT_STREQ(g_config.Shader, "shaders/crt.glslp");
    std::string second = merge(nullptr);
    EXPECT_EQ(second, first);
    // The default text's own lines survive, the changed one in its place.
    EXPECT_NE(first.find("# Use the optimized SNES PPU implementation\nNewRenderer = 1\n"), std::string::npos);
    EXPECT_NE(first.find("# Window scale (1=100%, 2=200%, 3=300%, etc.)\nWindowScale = 4\n"), std::string::npos);
}

// Each failure is said with the row it kept from the file, and the file stays as it was.
TEST_F(ConfigWriter, AFileThatCannotBeReadOrWrittenIsLeftAsItWas)
{
    g_config.Volume = 35;
    fs::create_directories(dir_ / "config.ini");  // opens, but cannot be read as a file
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteConfigFile(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: unable to write config file config.ini ([Sound] Volume = 35: Is a directory)\n");
    EXPECT_TRUE(fs::is_directory(dir_ / "config.ini"));
    const std::string path = (dir_ / "no-such-dir" / "config.ini").string();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteConfigFile(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: unable to write config file " + path + " ([Sound] Volume = 35: No such file or directory)\n");
}

TEST_F(ConfigWriter, ANamedPipeIsNeitherWaitedOnNorReplaced)
{
    ASSERT_TRUE(testsupport::make_fifo(dir_ / "config.ini"));
    bool ok = true;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(testsupport::returns_despite_fifo(dir_ / "config.ini", [&] {
        ParseConfigFile("config.ini");
        g_config.Volume = 35;
        ok = WriteConfigFile(nullptr);
    }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("Warning: unable to write config file config.ini ([Sound] Volume = 35: Invalid argument)\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(fs::is_fifo(dir_ / "config.ini"));
}

TEST_F(ConfigWriter, ReplacementKeepsTheFileMode)
{
    put(dir_ / "config.ini", "[Sound]\n");
    fs::permissions(dir_ / "config.ini", fs::perms(0640));
    g_config.Volume = 35;
    merge(nullptr);
    EXPECT_EQ(fs::status(dir_ / "config.ini").permissions() & fs::perms::all, fs::perms(0640));
}

// A write that stops short (a full disk) or is not committed to the disk keeps the old file as it was; the
// row is tried again at the next write.
TEST_F(ConfigWriter, AFailedWriteKeepsTheOldFile)
{
    const std::string old_text = "; the player's own notes\n[Graphics]\nWindowScale = 5\n";
    g_config.Volume = 35;
    PlatformFileFaults cases[] = {{0, false, false}, {40, false, false}, {-1, true, false}};
    for (const PlatformFileFaults &faults : cases) {
        put(dir_ / "config.ini", old_text);
        platform_files_set_faults(&faults);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(WriteConfigFile(nullptr));
        std::string err = testing::internal::GetCapturedStderr();
        platform_files_set_faults(nullptr);
        EXPECT_EQ(err.rfind("Warning: unable to write config file config.ini ([Sound] Volume = 35: ", 0), 0u) << err;
        EXPECT_EQ(get(dir_ / "config.ini"), old_text) << faults.write_limit;
        EXPECT_EQ(testsupport::file_names(dir_.path()), std::vector<std::string>{"config.ini"});
    }
    EXPECT_EQ(merge(nullptr), old_text + "\n[Sound]\nVolume = 35\n");
}

// ---- The writer against the reader ----

// The last VolumeUp / VolumeDown binding texts a read handed to the key-map module.
std::string s_volume_up, s_volume_down;

// The host's settings rows as text, one "Key=value" per row, so that a mismatch names the row (no Renderer
// is "auto"). The rewind rows and the volume keys count only where the writer puts them back.
std::vector<std::string> row_values(const Config &c, bool rewind, bool volume_keys)
{
    auto row = [](const char *key, const std::string &value) { return std::string(key) + "=" + value; };
    auto num = [](long v) { return std::to_string(v); };
    std::vector<std::string> rows = {
        row("WindowScale", num(c.WindowScale)),         row("Fullscreen", num(c.Fullscreen)),
        row("DisplayAspect", num(c.DisplayAspect)),     row("OutputMethod", num(c.OutputMethod)),
        row("LinearFiltering", num(c.LinearFiltering)), row("Shader", c.Shader ? c.Shader : "(none)"),
        row("Widescreen", num(c.Widescreen)),           row("EnableAudio", num(c.EnableAudio)),
        row("AudioFreq", num(c.AudioFreq)),             row("EnableGamepad1", num(c.EnableGamepad1)),
        row("EnableGamepad2", num(c.EnableGamepad2)),   row("SkipLauncher", num(c.SkipLauncher)),
        row("GamepadDeadzone", num(c.GamepadDeadzone)), row("PlayerName", c.PlayerName),
        row("FrameBlend", num(c.FrameBlend)),           row("VSync", num(c.VSync)),
        row("Renderer", c.Renderer[0] ? c.Renderer : "auto"),                    row("RunAhead", num(c.RunAhead)),
        row("Volume", num(c.Volume)),                   row("SourceP1", num(c.SourceP1)),
        row("SourceP2", num(c.SourceP2)),
    };
    if (rewind) {
        rows.push_back(row("Rewind.Enabled", num(c.RewindEnabled)));
        rows.push_back(row("Rewind.Depth", num(c.RewindDepth)));
        rows.push_back(row("Rewind.Interval", num(c.RewindInterval)));
    }
    if (volume_keys) {
        rows.push_back(row("VolumeUp", s_volume_up));
        rows.push_back(row("VolumeDown", s_volume_down));
    }
    return rows;
}

// config.ini as a test prints it: NUL bytes and CRs made visible.
std::string shown(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '\0' ? std::string("\\0") : c == '\r' ? std::string("\\r") : std::string(1, c);
    return out;
}

class ConfigWriterVsReader : public ConfigWriter {
protected:
    // Starts a write as the program does: config.ini (and config.local.ini when there) read, then the
    // settings changed to want, with the rewind rows in force or not.
    void prepare(const Config *want, bool rewind)
    {
        ConfigReset();
        testing::internal::CaptureStderr();
        ParseConfigFile(nullptr);
        if (fs::exists(dir_ / "config.local.ini"))
            ParseConfigFile("config.local.ini");
        testing::internal::GetCapturedStderr();
        if (want)
            g_config = *want;
        if (rewind)
            ConfigEnableRewindKeys();
    }
    // Writes config.ini; returns the new text, the messages in err_.
    std::string write()
    {
        testing::internal::CaptureStderr();
        bool ok = WriteConfigFile(nullptr);
        err_ = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ok) << err_;
        return get(dir_ / "config.ini");
    }
    // Reads the files afresh as the next start does and returns the rows they give.
    std::vector<std::string> read_back(bool rewind, bool volume_keys)
    {
        ConfigReset();
        s_volume_up = s_volume_down = "(unset)";
        ConfigBindingSink sink = {
            [](int group, char *value) {
                if (group == 12)
                    s_volume_up = value;
                if (group == 13)
                    s_volume_down = value;
            },
            nullptr, nullptr};
        ConfigSetBindingSink(&sink);
        testing::internal::CaptureStderr();
        ParseConfigFile(nullptr);
        if (fs::exists(dir_ / "config.local.ini"))
            ParseConfigFile("config.local.ini");
        testing::internal::GetCapturedStderr();
        ConfigSetBindingSink(nullptr);
        return row_values(g_config, rewind, volume_keys);
    }
};

// Volume and VSync changed over files with an oddity each: each goes into the line the next read takes,
// and every other byte of every file stays.
TEST_F(ConfigWriterVsReader, EachOddityReadsBackWhatWasWritten)
{
    const std::string nul(1, '\0');
    const std::string zeros(4096, '\0');
    const std::string vsync_section = "\n[Graphics]\nVSync = adaptive\n";
    struct Case {
        const char *name;
        std::string text, included, local;              // config.ini, more.ini, config.local.ini before
        std::string text_after, included_after, local_after;
    } cases[] = {
        {"commented key", "[Sound]\n# Volume = 80\n  #Volume=80\nVolume = 80\n", "", "",
         "[Sound]\n# Volume = 80\n  #Volume=80\nVolume = 35\n" + vsync_section, "", ""},
        {"key in a repeated section", "[Sound]\nVolume = 80\n[Graphics]\n[sound]\nvolume = 30\n", "", "",
         "[Sound]\nVolume = 80\n[Graphics]\nVSync = adaptive\n[sound]\nvolume = 35\n", "", ""},
        {"zero-filled file", zeros, "", "", "[Graphics]\nVSync = adaptive\n\n[Sound]\nVolume = 35\n" + zeros, "", ""},
        {"NUL byte after the settings", "[Sound]\nVolume = 80\n" + nul + "\n[Sound]\nVolume = 5\n", "", "",
         "[Sound]\nVolume = 35\n" + vsync_section + nul + "\n[Sound]\nVolume = 5\n", "", ""},
        {"unclosed header", "[Graphics\nVSync = 0\n[Sound]\nVolume = 80\n", "", "",
         "[Graphics\nVSync = 0\n[Sound]\nVolume = 35\n" + vsync_section, "", ""},
        {"';' starting a line is part of its key", "[Sound]\n; Volume = 80\n", "", "",
         "[Sound]\n; Volume = 80\nVolume = 35\n" + vsync_section, "", ""},
        {"comments after the values", "[Sound]\nVolume = 80   # loud\nEnableAudio = 0 ; off\n[Netplay]\nPlayerName = Ann # me\n",
         "", "",
         "[Sound]\nVolume = 35   # loud\nEnableAudio = 0 ; off\n[Netplay]\nPlayerName = Ann # me\n" + vsync_section, "",
         ""},
        {"byte-order mark and CRLF", "\xEF\xBB\xBF[Sound]\r\nVolume = 80\r\n", "", "",
         "\xEF\xBB\xBF[Sound]\r\nVolume = 35\r\n\r\n[Graphics]\r\nVSync = adaptive\r\n", "", ""},
        {"older [Video] spelling", "[Graphics]\nVSync = 0\n[Video]\nvsync = 0\nRunAhead = 3\n", "", "",
         "[Graphics]\nVSync = 0\n[Video]\nvsync = adaptive\nRunAhead = 3\n\n[Sound]\nVolume = 35\n", "", ""},
        {"include that sets the key later", "[Sound]\nVolume = 80\n!include more.ini\n", "[Sound]\nVolume = 50\n", "",
         "[Sound]\nVolume = 80\n!include more.ini\n" + vsync_section, "[Sound]\nVolume = 35\n", ""},
        {"include in another section", "[Graphics]\n!include more.ini\n", "[Sound]\nVolume = 50\n", "",
         "[Graphics]\n!include more.ini\nVSync = adaptive\n", "[Sound]\nVolume = 35\n", ""},
        {"config.local.ini sets the key", "[Sound]\nVolume = 80\n[Graphics]\nVSync = 1\n", "",
         "[sound]\nvolume = 30 # here\n",
         "[Sound]\nVolume = 80\n[Graphics]\nVSync = adaptive\n", "", "[sound]\nvolume = 35 # here\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        put(dir_ / "config.ini", c.text);
        fs::remove(dir_ / "more.ini");
        fs::remove(dir_ / "config.local.ini");
        if (!c.included.empty())
            put(dir_ / "more.ini", c.included);
        if (!c.local.empty())
            put(dir_ / "config.local.ini", c.local);
        prepare(nullptr, false);
        g_config.Volume = 35;
        g_config.VSync = 2;
        const Config want = g_config;
        std::string out = write();
        EXPECT_EQ(err_, "");
        EXPECT_EQ(shown(out), shown(c.text_after));
        if (!c.included.empty()) {
            EXPECT_EQ(get(dir_ / "more.ini"), c.included_after);
        }
        if (!c.local.empty()) {
            EXPECT_EQ(get(dir_ / "config.local.ini"), c.local_after);
        }
        EXPECT_EQ(read_back(false, false), row_values(want, false, false)) << shown(out);
    }
    fs::remove(dir_ / "config.local.ini");
}

// Seeded config.ini texts with every oddity the reader knows: '#' comments (whole lines and after values),
// ';' lines (no comment to the reader; " ;" after a value is one), headers in any case, repeated, unknown and unclosed headers, the
// older [Video] keys, unknown keys, lines without "=", blank lines, CRLF, a byte-order mark, includes and
// NUL bytes; and settings that each row carries through the file unchanged.
class TextMaker {
public:
    explicit TextMaker(uint32_t seed) : rng_(seed) {}
    // mt19937's output is fixed by the standard; the distributions are not, so reduce it by hand.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    template <size_t N> const char *one(const char *const (&items)[N]) { return items[pick(static_cast<int>(N))]; }

    std::string text(bool includes)
    {
        // Keys by the section they belong to (the last group: keys of no section); a header picks the group
        // its lines mostly draw from, whether or not the reader takes the header.
        static const std::vector<std::vector<const char *>> kKeyGroups = {
            {"WindowScale", "Fullscreen", "DisplayAspect", "OutputMethod", "LinearFiltering", "Shader", "Widescreen",
             "FrameBlend", "VSync", "vsync", "Renderer", "WindowSize"},
            {"EnableAudio", "AudioFreq", "Volume", "VOLUME", "Msu1Enabled", "Msu1Dir", "Msu1Directory"},
            {"SkipLauncher", "RunAhead", "Autosave"},
            {"EnableGamepad1", "EnableGamepad2", "GamepadDeadzone", "Controls"},
            {"PlayerName"},
            {"SourceP1", "SourceP2", "GuidP1"},
            {"Enabled", "Depth", "Interval"},
            {"VolumeUp", "VolumeDown", "Load"},
            {"LinearFilter", "Vsync", "FrameBlend", "Renderer", "RunAhead"},
            {"Other", "Volume2", "Name"},
        };
        struct Header {
            const char *text;
            size_t group;
        };
        static const Header kHeaders[] = {
            {"[Graphics]", 0},    {"[graphics]", 0},         {"[Sound]", 1},        {"[SOUND]", 1},
            {"[General]", 2},     {"[GamepadMap]", 3},       {"[Netplay]", 4},      {"[Controller]", 5},
            {"[Rewind]", 6},      {"[KeyMap]", 7},           {"[Video]", 8},        {"[Emulation]", 8},
            {"[Mine]", 9},        {"[Controller.Pad 1]", 5}, {"[Graphics", 0},      {"[Sound", 1},
            {"[ Sound ]", 1},     {"[Sound] extra", 1},      {"  [Sound]  # c", 1}, {"[Rewind]]", 6},
        };
        // Marks before a key: '#' makes a comment; ';' does not, to the reader (the key then reads "; Key").
        static const char *const kCommentMarks[] = {"# ", "#", "  # ", "; "};
        static const char *const kValues[] = {"0", "1", "2", "7", "true", "adaptive", "x y", "Shift+=", "", "F3", "1 ; c"};
        std::string out = chance(15) ? "\xEF\xBB\xBF" : "";
        size_t group = kKeyGroups.size() - 1;
        int lines = pick(40);
        for (int i = 0; i < lines; i++) {
            const std::vector<const char *> &keys = kKeyGroups[chance(75) ? group : static_cast<size_t>(pick(10))];
            std::string key = keys[static_cast<size_t>(pick(static_cast<int>(keys.size())))];
            std::string assignment = key + (chance(50) ? " = " : "=") + one(kValues);
            int kind = i == 0 && chance(50) ? 0 : pick(100);  // a header first, as most files have
            std::string line;
            if (kind < 15) {
                const Header &header = kHeaders[pick(static_cast<int>(std::size(kHeaders)))];
                line = header.text;
                group = header.group;
            } else if (kind < 60) {
                line = (chance(20) ? "\t" : "") + assignment + (chance(15) ? "  # note" : "");
            } else if (kind < 72) {
                line = std::string(one(kCommentMarks)) + assignment;
            } else if (kind < 82) {
                line = "# note " + std::to_string(i);
            } else if (kind < 90) {
                line = "";
            } else if (kind < 95 && includes) {
                line = "!include more.ini";
            } else {
                line = key + " " + one(kValues);
            }
            out += line + (chance(20) ? "\r\n" : "\n");
        }
        if (chance(20))
            out.insert(static_cast<size_t>(pick(static_cast<int>(out.size()) + 1)), std::string(1 + pick(3), '\0'));
        if (chance(4))
            out = std::string(static_cast<size_t>(1 + pick(512)), '\0');
        return out;
    }

    void settings(Config *c)
    {
        static const char *const kShaders[] = {nullptr, "crt.glslp", "shaders/a b.glslp"};
        static const char *const kNames[] = {"", "Ann", "Bo Li"};
        static const char *const kRenderers[] = {"auto", "soft", "gl"};
        static const int kFreqs[] = {22050, 32040, 44100, 48000};
        c->WindowScale = static_cast<uint8_t>(1 + pick(9));
        c->Fullscreen = static_cast<uint8_t>(pick(3));
        c->DisplayAspect = static_cast<uint8_t>(pick(3));
        c->OutputMethod = static_cast<uint8_t>(pick(3));
        c->LinearFiltering = chance(50);
        c->Shader = one(kShaders);
        c->Widescreen = chance(50);
        c->EnableAudio = chance(50);
        c->AudioFreq = kFreqs[pick(4)];
        c->EnableGamepad1 = chance(50);
        c->EnableGamepad2 = chance(50);
        c->SkipLauncher = chance(50);
        c->GamepadDeadzone = pick(9000);
        snprintf(c->PlayerName, sizeof c->PlayerName, "%s", one(kNames));
        c->FrameBlend = chance(50);
        c->VSync = static_cast<uint8_t>(pick(3));
        snprintf(c->Renderer, sizeof c->Renderer, "%s", one(kRenderers));
        c->RunAhead = pick(5);
        c->Volume = pick(101);
        c->SourceP1 = pick(3);
        c->SourceP2 = pick(3);
        c->RewindEnabled = chance(50);
        c->RewindDepth = 1 + pick(120);
        c->RewindInterval = 1 + pick(10);
    }

private:
    std::mt19937 rng_;
};

// The lines of text up to its first NUL byte that are comments only, CRs dropped.
std::vector<std::string> comment_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::string visible(text.c_str());
    size_t pos = 0;
    while (pos < visible.size()) {
        size_t end = visible.find('\n', pos);
        std::string line = visible.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? visible.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] == '#')
            lines.push_back(line);
    }
    return lines;
}

// Whether text holds the lines in that order, whatever their line ends.
bool holds_in_order(const std::vector<std::string> &lines, const std::string &with_crs)
{
    std::string text;
    for (char c : with_crs)
        if (c != '\r')
            text += c;
    size_t pos = 0;
    for (const std::string &line : lines) {
        size_t at = text.find(line + "\n", pos);
        if (at == std::string::npos)
            return false;
        pos = at + line.size() + 1;
    }
    return true;
}

// After any write the reader reads back every value written (a row left as the files gave it is not
// written at all), the comment lines stay in their order, and a second write of the same settings changes
// nothing.
TEST_F(ConfigWriterVsReader, RandomTextsReadBackEveryValueWritten)
{
    TextMaker make(20240518u);
    for (int round = 0; round < 400; round++) {
        bool rewind = make.chance(50);
        bool volume_keys = make.chance(50);
        std::string text = (volume_keys ? "[KeyMap]\nVolumeUp = Shift+=\n" : "") + make.text(true);
        std::string included = make.text(false);
        put(dir_ / "config.ini", text);
        put(dir_ / "more.ini", included);
        prepare(nullptr, rewind);
        make.settings(&g_config);
        const Config want = g_config;
        std::string first = write();
        std::vector<std::string> expected = row_values(want, rewind, volume_keys);
        if (volume_keys) {
            expected[expected.size() - 2] = "VolumeUp=Keypad +";
            expected[expected.size() - 1] = "VolumeDown=Keypad -";
        }
        std::vector<std::string> got = read_back(rewind, volume_keys);
        ASSERT_EQ(got, expected) << "round " << round << "\nbefore:\n" << shown(text) << "\nmore.ini:\n"
                                 << shown(included) << "\nafter:\n" << shown(first);
        ASSERT_TRUE(holds_in_order(comment_lines(text), first)) << "round " << round << "\nbefore:\n"
                                                                 << shown(text) << "\nafter:\n" << shown(first);
        prepare(&want, rewind);
        std::string second = write();
        ASSERT_EQ(second, first) << "round " << round << "\nbefore:\n" << shown(text);
    }
}

}  // namespace
