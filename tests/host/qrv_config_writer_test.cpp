// Configuration writer: golden merges of real files, the rows' value forms, the rows in force, the safe
// replacement of the file, and write-read-write as a fixed point.
#include "host/qrv_config.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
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

const std::string kGraphicsRows = "WindowScale = 3\nFullscreen = 0\nDisplayAspect = 4:3\nOutputMethod = SDL\n"
                                  "LinearFiltering = 0\nShader = \nWidescreen = 0\nFrameBlend = 0\nVSync = 1\n"
                                  "Renderer = auto\n";
const std::string kOtherSections = "\n[Sound]\nEnableAudio = 1\nAudioFreq = 32040\nVolume = 100\n"
                                   "\n[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = true\nGamepadDeadzone = 3277\n"
                                   "\n[General]\nSkipLauncher = 0\nRunAhead = 0\n"
                                   "\n[Netplay]\nPlayerName = \n"
                                   "\n[Controller]\nSourceP1 = 1\nSourceP2 = 0\n";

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

TEST_F(ConfigWriter, NoFileGivesEverySectionAppended)
{
    EXPECT_EQ(merge(nullptr), "\n[Graphics]\n" + kGraphicsRows + kOtherSections);
    EXPECT_EQ(err_, "");
    // No temporary file is left beside it.
    int files = 0;
    for (const auto &entry : fs::directory_iterator(dir_.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(ConfigWriter, RewindAndMigratedKeyRowsOnlyWhenInForce)
{
    put(dir_ / "config.ini", "[KeyMap]\nVolumeUp = Shift+=\n");
    testing::internal::CaptureStderr();
    ParseConfigFile(nullptr);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ConfigKeyMapMigrated());
    ConfigEnableRewindKeys();
    EXPECT_EQ(merge(nullptr), "[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = Keypad -\n"
                              "\n[Graphics]\n" + kGraphicsRows + kOtherSections +
                                  "\n[Rewind]\nEnabled = 1\nDepth = 60\nInterval = 6\n");
}

TEST_F(ConfigWriter, RewindLinesOfAGameWithoutRewindAreLeftAlone)
{
    std::string out = merge("[Rewind]\nEnabled = 0\nDepth = 5\n");
    EXPECT_EQ(out, "[Rewind]\nEnabled = 0\nDepth = 5\n\n[Graphics]\n" + kGraphicsRows + kOtherSections);
}

TEST_F(ConfigWriter, CommentedKeyBecomesTheRowAndTheLiveLineStays)
{
    g_config.VSync = 2;
    std::string out = merge("[Graphics]\n  # VSync = 0\nVSync = 0\n[Sound]\n");
    EXPECT_EQ(out, "[Graphics]\nVSync = adaptive\nVSync = 0\n"
                   "WindowScale = 3\nFullscreen = 0\nDisplayAspect = 4:3\nOutputMethod = SDL\nLinearFiltering = 0\n"
                   "Shader = \nWidescreen = 0\nFrameBlend = 0\nRenderer = auto\n"
                   "[Sound]\nEnableAudio = 1\nAudioFreq = 32040\nVolume = 100\n"
                   "\n[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = true\nGamepadDeadzone = 3277\n"
                   "\n[General]\nSkipLauncher = 0\nRunAhead = 0\n"
                   "\n[Netplay]\nPlayerName = \n"
                   "\n[Controller]\nSourceP1 = 1\nSourceP2 = 0\n");
}

TEST_F(ConfigWriter, CrlfInputComesBackWithLineFeeds)
{
    std::string out = merge("; top\r\n[Sound]\r\nvolume=5\r\nOther = x\r\n");
    EXPECT_EQ(out, "; top\n[Sound]\nVolume = 100\nOther = x\nEnableAudio = 1\nAudioFreq = 32040\n"
                   "\n[Graphics]\n" + kGraphicsRows +
                   "\n[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = true\nGamepadDeadzone = 3277\n"
                   "\n[General]\nSkipLauncher = 0\nRunAhead = 0\n"
                   "\n[Netplay]\nPlayerName = \n"
                   "\n[Controller]\nSourceP1 = 1\nSourceP2 = 0\n");
}

TEST_F(ConfigWriter, UnknownSectionsProfilesAndSecondSectionsAreKept)
{
    const std::string long_line = "Note = " + std::string(5000, 'n');
    std::string in = "# player notes\nfree line\n"
                     "[Mine]\nWindowScale = 7\n" + long_line + "\n"
                     "[Controller.Pad 1]\nName = Stick\n"
                     "[Sound]\nMsu1Enabled = 1\n# msu1dir = x\nMsu1Directory = keep\n"
                     "[ Graphics ]\nWindowScale = 2\n"
                     "[graphics]\nFullscreen = 1\n"
                     "[Graphics]\nFullscreen = 1\n";
    std::string out = merge(in.c_str());
    EXPECT_EQ(out, "# player notes\nfree line\n"
                   "[Mine]\nWindowScale = 7\n" + long_line + "\n"
                   "[Controller.Pad 1]\nName = Stick\n"
                   "[Sound]\nMsu1Directory = keep\nEnableAudio = 1\nAudioFreq = 32040\nVolume = 100\n"
                   "[ Graphics ]\nWindowScale = 2\n"
                   "[graphics]\nFullscreen = 0\n"
                   "WindowScale = 3\nDisplayAspect = 4:3\nOutputMethod = SDL\nLinearFiltering = 0\nShader = \n"
                   "Widescreen = 0\nFrameBlend = 0\nVSync = 1\nRenderer = auto\n"
                   "[Graphics]\nFullscreen = 1\n"
                   "\n[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = true\nGamepadDeadzone = 3277\n"
                   "\n[General]\nSkipLauncher = 0\nRunAhead = 0\n"
                   "\n[Netplay]\nPlayerName = \n"
                   "\n[Controller]\nSourceP1 = 1\nSourceP2 = 0\n");
}

TEST_F(ConfigWriter, ValueForms)
{
    struct Case {
        void (*set)();
        const char *line;
    } cases[] = {
        {[] { g_config.DisplayAspect = 1; }, "DisplayAspect = 8:7\n"},
        {[] { g_config.DisplayAspect = 2; }, "DisplayAspect = 1:1\n"},
        {[] { g_config.DisplayAspect = 9; }, "DisplayAspect = 4:3\n"},
        {[] { g_config.OutputMethod = 2; }, "OutputMethod = OpenGL\n"},
        {[] { g_config.OutputMethod = 1; }, "OutputMethod = SDL-Software\n"},
        {[] { g_config.OutputMethod = 7; }, "OutputMethod = SDL\n"},
        {[] { g_config.VSync = 5; }, "VSync = 1\n"},
        {[] { g_config.VSync = 0; }, "VSync = 0\n"},
        {[] { g_config.WindowScale = 0; }, "WindowScale = 3\n"},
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
        EXPECT_NE(out.find("\n" + std::string(c.line)), std::string::npos) << c.line;
    }
    static std::string long_shader(700, 's');
    g_config.Shader = long_shader.c_str();
    std::string out = merge(nullptr);
    EXPECT_NE(out.find("\nShader = " + std::string(599, 's') + "\n"), std::string::npos);
}

TEST_F(ConfigWriter, WriteReadWriteIsAFixedPoint)
{
    g_config.WindowScale = 0;  // normalised to 3 on the way out
    g_config.VSync = 2;
    g_config.OutputMethod = 2;
    g_config.DisplayAspect = 1;
    static std::string shader = "shaders/crt.glslp";
    g_config.Shader = shader.c_str();
    ConfigEnableRewindKeys();
    put(dir_ / "config.ini", kDefaultConfigIniContent);
    std::string first = merge(nullptr);
    ConfigReset();
    ConfigEnableRewindKeys();
    testing::internal::CaptureStderr();
    ParseConfigFile(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_config.WindowScale, 3);
    EXPECT_EQ(g_config.VSync, 2);
    EXPECT_STREQ(g_config.Shader, "shaders/crt.glslp");
    std::string second = merge(nullptr);
    EXPECT_EQ(second, first);
    // The default text's own lines survive the merge.
    EXPECT_NE(first.find("# Use the optimized SNES PPU implementation\nNewRenderer = 1\n"), std::string::npos);
    EXPECT_NE(first.find("\nWindowScale = 3\n"), std::string::npos);
}

TEST_F(ConfigWriter, AnUnreadableFileIsNotReplaced)
{
    fs::create_directories(dir_ / "config.ini");  // opens, but cannot be read as a file
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteConfigFile(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: unable to read config file config.ini (Is a directory); not rewriting it\n");
    EXPECT_TRUE(fs::is_directory(dir_ / "config.ini"));
}

TEST_F(ConfigWriter, AnUnwritableDirectoryGivesTheWarning)
{
    const std::string path = (dir_ / "no-such-dir" / "config.ini").string();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteConfigFile(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: unable to write config file " + path + "\n");
}

TEST_F(ConfigWriter, ReplacementKeepsTheFileMode)
{
    put(dir_ / "config.ini", "[Sound]\n");
    fs::permissions(dir_ / "config.ini", fs::perms(0640));
    merge(nullptr);
    EXPECT_EQ(fs::status(dir_ / "config.ini").permissions() & fs::perms::all, fs::perms(0640));
}

}  // namespace
