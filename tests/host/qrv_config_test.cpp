// Configuration reader: snippets of real files in a temporary directory, read through ParseConfigFile,
// with the fields they set and the exact messages they print; includes; config.local.ini over config.ini;
// the binding sink; the default file text.
#include "host/qrv_config.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The vector is built from the string's iterator range rather than a C string, so it holds every
// byte of text, embedded NUL, byte-order-mark and CR bytes included.
void put(const fs::path &path, const std::string &text)
{
    testsupport::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Fixture: each test runs with its own temporary directory as the working directory, so the bare
// names config.ini and config.local.ini resolve there; g_config and the binding sink are cleared
// on both sides of every test.
class ConfigReader : public testing::Test {
protected:
    void SetUp() override
    {
        // The previous working directory is kept so TearDown can return to it for whatever runs
        // next.
        saved_ = fs::current_path();
        fs::current_path(dir_.path());
        // Every test starts from the same g_config and with no binding sink; tests hand
        // ConfigSetBindingSink the address of a local sink that ends with the test body.
        ConfigReset();
        ConfigSetBindingSink(nullptr);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order: sink first, then the global state, then the directory.
        ConfigSetBindingSink(nullptr);
        ConfigReset();
        fs::current_path(saved_);
    }
    // Writes config.ini and reads it afresh; returns stderr.
    std::string read_fresh(const std::string &text)
    {
        // Resetting before each write means a snippet is judged only against the per-read
        // defaults, never against fields the previous case left behind.
        ConfigReset();
        put(dir_ / "config.ini", text);
        return read_file("config.ini");
    }
    // Runs ParseConfigFile with stderr captured and returns exactly what it printed; nullptr is
    // passed through unchanged, and the missing-file test shows the reader then uses config.ini.
    std::string read_file(const char *path)
    {
        testing::internal::CaptureStderr();
        ParseConfigFile(path);
        return testing::internal::GetCapturedStderr();
    }
    // Members are built in the fixture's constructor, before SetUp runs, so dir_.path() already
    // exists when SetUp changes into it.
    testsupport::TempDir dir_;
    fs::path saved_;
};

// Worked expectations: Volume 250 clamps to 100 and -5 to 0; 42xyz keeps its leading 42; a bad
// later value such as VSync = maybe leaves the earlier 0 and names its own line, :3. AudioSamples
// 70000 is expected as 4464 (70000 - 65536) and AudioChannels 258 as 2 (258 - 256), while
// WindowScale 259, whose low byte is 3, opens at 10.
TEST_F(ConfigReader, SnippetToFieldTable)
{
    // text is a whole file; check inspects g_config or the Config* queries after the read; err is
    // the complete expected stderr, empty for a silent read.
    struct Case {
        std::string text;
        std::function<bool()> check;
        std::string err;
    } cases[] = {
        {"[Sound]\nVolume = 250\n", [] { return g_config.Volume == 100; }, ""},
        {"[Sound]\nVolume = -5\n", [] { return g_config.Volume == 0; }, ""},
        {"[Sound]\nVolume = abc\n", [] { return g_config.Volume == 0; }, ""},
        {"[Sound]\nVolume =   42xyz\n", [] { return g_config.Volume == 42; }, ""},
        {"[Graphics]\nVSync = yes\n", [] { return g_config.VSync == 1; }, ""},
        {"[Graphics]\nVSync = no\n", [] { return g_config.VSync == 0; }, ""},
        {"[Graphics]\nVSync = 2\n", [] { return g_config.VSync == 2; }, ""},
        {"[Graphics]\nVSync = Adaptive\n", [] { return g_config.VSync == 2; }, ""},
        {"[Graphics]\nVSync = 0\nVSync = maybe\n", [] { return g_config.VSync == 0; },
         "config.ini:3: Can't parse 'VSync'\n"},
        {"[Graphics]\nDisplayAspect = squarepixels\n", [] { return g_config.DisplayAspect == 1; }, ""},
        {"[Graphics]\nDisplayAspect = SquareFrame\n", [] { return g_config.DisplayAspect == 2; }, ""},
        {"[Graphics]\nDisplayAspect = 1:1\nDisplayAspect = 16:9\n", [] { return g_config.DisplayAspect == 2; },
         "config.ini:3: Can't parse 'DisplayAspect'\n"},
        {"[Graphics]\nWindowSize = 640x480\nWindowSize = 1280x720\n",
         [] { return g_config.WindowWidth == 1280 && g_config.WindowHeight == 720; }, ""},
        {"[Graphics]\nWindowSize = 640x480\nWindowSize = 1280\n",
         [] { return g_config.WindowWidth == 1280 && g_config.WindowHeight == 480; },
         "config.ini:3: Can't parse 'WindowSize'\n"},
        {"[Graphics]\nWindowSize = 1280X720\n", [] { return g_config.WindowWidth == 1280; },
         "config.ini:2: Can't parse 'WindowSize'\n"},
        {"[Graphics]\nWindowSize = 640x480\nWindowSize = auto\n",
         [] { return g_config.WindowWidth == 0 && g_config.WindowHeight == 0; }, ""},
        {"[Graphics]\nShader = x.glslp\nShader =\n", [] { return g_config.Shader == nullptr; }, ""},
        {"[Graphics]\nShader = a#b.glslp\n", [] { return g_config.Shader && std::string(g_config.Shader) == "a"; },
         ""},
        {"[Graphics]\nOutputMethod = opengl\n", [] { return g_config.OutputMethod == 2; }, ""},
        {"[Graphics]\nOutputMethod = SDL-software\n", [] { return g_config.OutputMethod == 1; }, ""},
        {"[Graphics]\nOutputMethod = OpenGL\nOutputMethod = Vulkan\n", [] { return g_config.OutputMethod == 0; },
         ""},
        // Values outside what a key takes are said once and never read as another valid value (their low
        // bits): a mode that does not exist is passed over, a scale above 10 opens at 10x, a rate the sound
        // output does not take plays at 44100 Hz.
        {"[Graphics]\nWindowScale = 259\nFullscreen = 2\n",
         [] { return g_config.WindowScale == 10 && g_config.Fullscreen == 2; },
         "config.ini:2: WindowScale = 259 is out of range; 10 is used\n"},
        {"[Graphics]\nFullscreen = 7\nWindowScale = 99999999999999999999\n",
         [] { return g_config.Fullscreen == 0 && g_config.WindowScale == 10; },
         "config.ini:2: Fullscreen = 7 is out of range; 0 is kept\n"
         "config.ini:3: WindowScale = 99999999999999999999 is out of range; 10 is used\n"},
        {"[Graphics]\nFullscreen = 1\nFullscreen = 257\nFullscreen = -1\nFullscreen = 99999999999999999999\n",
         [] { return g_config.Fullscreen == 1; },
         "config.ini:3: Fullscreen = 257 is out of range; 1 is kept\n"
         "config.ini:4: Fullscreen = -1 is out of range; 1 is kept\n"
         "config.ini:5: Fullscreen = 99999999999999999999 is out of range; 1 is kept\n"},
        {"[Graphics]\nWindowScale = 4\nWindowScale = -3\nWindowScale = 0\n", [] { return g_config.WindowScale == 0; },
         "config.ini:3: WindowScale = -3 is out of range; 4 is kept\n"},
        {"[Sound]\nAudioFreq = 96000\n", [] { return g_config.AudioFreq == 44100; },
         "config.ini:2: AudioFreq = 96000 is out of range; 44100 is used\n"},
        {"[Sound]\nAudioFreq = 11025\nAudioFreq = 48000\n", [] { return g_config.AudioFreq == 48000; }, ""},
        {"[Graphics]\nRenderer = " + std::string(40, 'r') + "\n",
         [] { return std::string(g_config.Renderer) == std::string(31, 'r'); }, ""},
        {"[Graphics]\nLinearFiltering = on\nNoSpriteLimits = TRUE\nBogus = 1\n",
         [] { return g_config.LinearFiltering && g_config.NoSpriteLimits; }, "config.ini:4: Can't parse 'Bogus'\n"},
        {"[Sound]\nAudioSamples = 70000\nAudioChannels = 258\nMsu1Enabled = 1\n",
         [] { return g_config.AudioSamples == 4464 && g_config.AudioChannels == 2; },
         "config.ini:4: Can't parse 'Msu1Enabled'\n"},
        {"[General]\nAutosave = true\n", [] { return !g_config.Autosave; }, ""},
        {"[General]\nAutosave = 5\nRunAhead = 2\n", [] { return g_config.Autosave && g_config.RunAhead == 2; }, ""},
        {"[Controller]\nSourceP1 = 3\nSourceP1 = -1\nSourceP2 = 2\nGuidP1 = abc\n",
         [] { return g_config.SourceP1 == 1 && g_config.SourceP2 == 2 && !ConfigHasPlayerSource(0) &&
                     ConfigHasPlayerSource(1) && !ConfigHasPlayerSource(2); },
         "config.ini:2: Can't parse 'SourceP1'\nconfig.ini:3: Can't parse 'SourceP1'\n"},
        {"[Controller]\nRewindGesture = Select+R3\nLauncherGesture = " + std::string(70, 'g') + "\n",
         [] { return std::string(g_config.RewindGesture) == "Select+R3" &&
                     std::string(g_config.LauncherGesture) == std::string(63, 'g'); },
         ""},
        {"[Controller.Pad 1]\nControls = x\nName = y\n", [] { return true; }, ""},
        {"[FEATURES]\nAnything = 1\n", [] { return true; }, "config.ini:2: Can't parse 'Anything'\n"},
        {"[Video]\nVsync = adaptive\nLinearFilter = 1\nFrameBlend = yes\nRunAhead = 3\nOther = x\n",
         [] { return g_config.VSync == 2 && g_config.LinearFiltering && g_config.FrameBlend &&
                     g_config.RunAhead == 3; },
         ""},
        {"[Emulation]\nRenderer = soft\n", [] { return std::string(g_config.Renderer) == "soft"; }, ""},
        {"[Rewind]\nEnabled = 0\nDepth = 30\nInterval = 3\nOther = 1\n",
         [] { return !g_config.RewindEnabled && g_config.RewindDepth == 30 && g_config.RewindInterval == 3; }, ""},
        {"[Diagnostics]\nCoverageCapture = on\nExposeCoverageMod = 1\nCoverageCapture = 2\nOther = 1\n",
         [] { return g_config.CoverageCapture == 1 && g_config.ExposeCoverageMod; },
         "config.ini:4: Can't parse 'CoverageCapture'\nconfig.ini:5: Can't parse 'Other'\n"},
        {"[Netplay]\nPlayerName = " + std::string(70, 'p') + "\nOther = 1\n",
         [] { return std::string(g_config.PlayerName) == std::string(63, 'p'); },
         "config.ini:3: Can't parse 'Other'\n"},
        {"[GamepadMap]\nEnableGamepad2 = false\nGamepadDeadzone = 5000\nDeadzone = 20\n",
         [] { return !g_config.EnableGamepad2 && g_config.GamepadDeadzone == 5000 && !ConfigDeadzoneMigrated(); },
         "config.ini:4: Can't parse 'Deadzone'\n"},
        {"[GamepadMap]\nGamepadDeadzone = 10000\n",
         [] { return g_config.GamepadDeadzone == 3277 && ConfigDeadzoneMigrated(); }, ""},
        {"Volume = 5\n[Sound]\n", [] { return g_config.Volume == 100; }, "config.ini:1: Expecting [section]\n"},
        {"[Sound]\nVolume 5\n", [] { return g_config.Volume == 100; }, "config.ini:2: Expecting 'key=value'\n"},
        {"[Sound]\n[Nonsense]\nVolume = 5\nAnything = 1\n[sound]\nVolume = 7\n", [] { return g_config.Volume == 7; },
         "config.ini:2: Invalid .ini section [Nonsense]\n"},
        {"  [Sound]  # trailing comment\r\n\tVolume=9\r\n", [] { return g_config.Volume == 9; }, ""},
        // A UTF-8 byte-order mark (Notepad writes one) is not part of the first header.
        {"\xEF\xBB\xBF[Sound]\nVolume = 9\n", [] { return g_config.Volume == 9; }, ""},
        {"[Sound]\n\xEF\xBB\xBF[Graphics]\nVolume = 9\n", [] { return g_config.Volume == 9; },
         "config.ini:2: Expecting 'key=value'\n"},
        // The text ends at a NUL byte, as after a power loss that left the file zero-filled.
        {"[Sound]\nVolume = 9\n" + std::string(1, '\0') + "Volume = 8\n", [] { return g_config.Volume == 9; }, ""},
        {"[Sound]\n# Volume = 9\n; Volume = 8\n", [] { return g_config.Volume == 100; },
         "config.ini:3: Can't parse '; Volume'\n"},
        {"[Sound\nVolume = 9\n", [] { return g_config.Volume == 100; }, "config.ini:1: Invalid .ini section [Sound\n"},
    };
    // Failures do not stop the loop, and each is labelled with its snippet through the streamed
    // text.
    for (Case &c : cases) {
        // read_fresh resets before writing, so no case sees a field set by the case before it.
        std::string err = read_fresh(c.text);
        EXPECT_TRUE(c.check()) << c.text;
        EXPECT_EQ(err, c.err) << c.text;
    }
}

// A zero-byte file prints nothing and leaves every per-read default in place.
TEST_F(ConfigReader, EmptyFileLeavesThePerReadDefaults)
{
    EXPECT_EQ(read_fresh(""), "");
    // The settings the generated config.ini holds are the run's own when no file gives them.
    EXPECT_EQ(g_config.AudioFreq, 32000);
    EXPECT_TRUE(g_config.NewRenderer);
    EXPECT_TRUE(g_config.NoSpriteLimits);
    EXPECT_EQ(g_config.RewindDepth, 60);
    EXPECT_EQ(g_config.RewindInterval, 6);
    EXPECT_EQ(g_config.AudioSamples, 512);
    EXPECT_TRUE(g_config.EnableAudio);
    EXPECT_EQ(g_config.CoverageCapture, -1);
    EXPECT_EQ(g_config.Volume, 100);
    EXPECT_TRUE(g_config.EnableGamepad1);
    EXPECT_TRUE(g_config.EnableGamepad2);
    EXPECT_EQ(g_config.AudioChannels, 2);
    EXPECT_EQ(g_config.SourceP1, 1);
    EXPECT_EQ(g_config.SourceP2, 0);
    EXPECT_EQ(g_config.GamepadDeadzone, 3277);
    EXPECT_EQ(g_config.VSync, 1);
    EXPECT_TRUE(g_config.RewindEnabled);
    EXPECT_TRUE(g_config.EnableReferenceOracle);
    EXPECT_EQ(g_config.WindowScale, 3);
    // Even an empty file leaves LastFileText non-null after the read.
    ASSERT_NE(g_config.LastFileText, nullptr);
}

// A run whose config file cannot be read (or a short one named by --config) plays as the generated
// config.ini says, not with settings of its own.
TEST_F(ConfigReader, AMissingFilePlaysAsTheGeneratedOne)
{
    // Reads a file that is not there to capture the fallback state.
    ConfigReset();
    read_file("nope.ini");
    // Copied by value because the ConfigReset two lines down overwrites g_config.
    const Config fallback = g_config;
    // The built-in default text is written under another name so that the same parser reads it.
    put(dir_ / "generated.ini", kDefaultConfigIniContent);
    ConfigReset();
    // The default text itself must read with no message at all.
    EXPECT_EQ(read_file("generated.ini"), "");
// The macro stringizes the field so that a failure names it; it is undefined right after the list.
#define SAME(field) EXPECT_EQ(fallback.field, g_config.field) << #field
    SAME(WindowWidth);
    SAME(WindowHeight);
    SAME(NewRenderer);
    SAME(IgnoreAspectRatio);
    SAME(Fullscreen);
    SAME(WindowScale);
    SAME(EnableAudio);
    SAME(AudioFreq);
    SAME(AudioChannels);
    SAME(AudioSamples);
    SAME(Autosave);
    SAME(NoSpriteLimits);
    SAME(DisableFrameDelay);
    SAME(Volume);
    SAME(EnableGamepad1);
    SAME(EnableGamepad2);
#undef SAME
}

// With nullptr the warning names config.ini, with an explicit path it names that path, and in both
// cases the defaults (Volume 100) stand.
TEST_F(ConfigReader, MissingFileWarnsAndDefaultsStand)
{
    ConfigReset();
    EXPECT_EQ(read_file(nullptr), "Warning: Unable to read config file config.ini\n");
    EXPECT_EQ(g_config.Volume, 100);
    EXPECT_EQ(read_file("nope.ini"), "Warning: Unable to read config file nope.ini\n");
}

// The two files are read in sequence with no reset between them.
TEST_F(ConfigReader, LocalFileOverridesOnlyTheKeysItSets)
{
    put(dir_ / "config.ini",
        "[Graphics]\nWindowScale = 4\nShader = crt.glslp\nOutputMethod = OpenGL\nVSync = 0\n"
        "[Sound]\nAudioFreq = 44100\nVolume = 70\n[Controller]\nSourceP1 = 2\n");
    put(dir_ / "config.local.ini", "[Sound]\nVolume = 40\n");
    // Reading config.ini sets SourceP1 = 2, which shows up as player source 0; in the table,
    // SourceP2 maps to index 1.
    EXPECT_EQ(read_file(nullptr), "");
    EXPECT_TRUE(ConfigHasPlayerSource(0));
    // No ConfigReset here, so the local file is layered on top of what config.ini set.
    EXPECT_EQ(read_file("config.local.ini"), "");
    EXPECT_EQ(g_config.Volume, 40);
    // config.ini's values stand, per-read defaults included: the local file does not reset them.
    EXPECT_EQ(g_config.AudioFreq, 44100);
    EXPECT_EQ(g_config.VSync, 0);
    EXPECT_EQ(g_config.SourceP1, 2);
    EXPECT_EQ(g_config.WindowScale, 4);
    EXPECT_STREQ(g_config.Shader, "crt.glslp");
    // OutputMethod = OpenGL reads as 2, the same value the table gives for opengl.
    EXPECT_EQ(g_config.OutputMethod, 2);
    // The player-source flags tell what the last file gave.
    EXPECT_FALSE(ConfigHasPlayerSource(0));
}

TEST_F(ConfigReader, IncludesResolveBesideTheIncludingFileAndKeepItsSection)
{
    fs::create_directories(dir_ / "conf");
    put(dir_ / "conf" / "main.ini",
        "[Sound]\n!include more.ini\nVolume = 33\n!include \"with blank.ini\"\n!include missing.ini\n");
    put(dir_ / "conf" / "more.ini", "AudioFreq = 1\n[Graphics]\nWindowScale = 5\n");
    put(dir_ / "conf" / "with blank.ini", "[General]\nRunAhead = 4\n");
    put(dir_ / "more.ini", "[Graphics]\nWindowScale = 9\n");  // the working directory's copy is not the one
    std::string err = read_file("conf/main.ini");
    // Messages name an include by its resolved path, conf/more.ini and conf/missing.ini, and a
    // missing include's warning lacks the words config file.
    EXPECT_EQ(err, "conf/more.ini:1: Expecting [section]\nWarning: Unable to read conf/missing.ini\n");
    EXPECT_EQ(g_config.WindowScale, 5);
    EXPECT_EQ(g_config.Volume, 33);  // back in [Sound] after the include
    EXPECT_EQ(g_config.RunAhead, 4);
    EXPECT_EQ(g_config.AudioFreq, 32000);

    // "/" alone separates: the file back\top.ini lies in the working directory, and so does what it includes.
    put(dir_ / "back\\top.ini", "[Graphics]\n!include inc.ini\n");
    put(dir_ / "inc.ini", "[Graphics]\nWindowScale = 6\n");
    put(dir_ / "back\\inc.ini", "[Graphics]\nWindowScale = 8\n");
    EXPECT_EQ(read_file("back\\top.ini"), "");
    EXPECT_EQ(g_config.WindowScale, 6);
}

// Each file fN sets RunAhead to N and includes fN+1.
TEST_F(ConfigReader, IncludesNestElevenLevelsDeep)
{
    // f0 through f12 are all written, so the warning about f12 comes from the depth limit and not
    // from a missing file; f13 is never written or reached.
    for (int i = 0; i <= 12; i++)
        put(dir_ / ("f" + std::to_string(i) + ".ini"),
            "[General]\nRunAhead = " + std::to_string(i) + "\n!include f" + std::to_string(i + 1) + ".ini\n");
    std::string err = read_file("f0.ini");
    EXPECT_EQ(g_config.RunAhead, 11);  // 12 files read: f0 .. f11
    // A file refused for depth gets the same wording as an unreadable one.
    EXPECT_EQ(err, "Warning: Unable to read f12.ini\n");
}

// Counts the [KeyMap] lines a read applies: one per file read in the include tests.
int s_keymap_lines;

// A config.ini that includes itself three times: the depth limit alone would let about 3^11 files in,
// each kept for the run. One read stops at the include budget (32 files), says so once, and still
// applies the lines around the includes.
TEST_F(ConfigReader, SelfIncludingFileStopsAtTheIncludeBudget)
{
    // The counter is global and the sink lambda captures nothing, so it is zeroed here by hand.
    s_keymap_lines = 0;
    // Only the key-binding callback is supplied; the other two slots are null, and the read
    // proceeds without them.
    ConfigBindingSink sink = {[](int, char *) { s_keymap_lines++; }, nullptr, nullptr};
    ConfigSetBindingSink(&sink);
    // Each copy of the file includes itself three more times, so the include count grows until the
    // budget stops it.
    put(dir_ / "config.ini", "[KeyMap]\nPause = p\n[Sound]\nVolume = 40\n!include config.ini\n!include config.ini\n"
                             "!include config.ini\n[General]\nRunAhead = 2\n");
    std::string err = read_file(nullptr);
    // One Pause line from the top file plus one from each of the 32 included copies.
    EXPECT_EQ(s_keymap_lines, 1 + 32);
    // Volume and RunAhead come from lines before and after the includes, so the cut does not skip
    // the including file's own lines.
    EXPECT_EQ(g_config.Volume, 40);
    EXPECT_EQ(g_config.RunAhead, 2);
    const std::string cut = "[config] config.ini: not included, and no later include is read either: one read takes "
                            "at most 32 included files and 4194304 bytes\n";
    // The message must appear once: a second [config] anywhere after the first match fails the
    // test.
    size_t at = err.find(cut);
    ASSERT_NE(at, std::string::npos) << err.substr(0, 2000);
    EXPECT_EQ(err.find("[config]", at + 1), std::string::npos);
}

TEST_F(ConfigReader, IncludedBytesAreBoundedAndTheCutIsFinal)
{
    // The padding is one comment line, 1536 * 1024 = 1572864 x bytes plus "# " and a newline, so
    // it adds bytes without adding settings.
    const std::string padding = "# " + std::string(1536 * 1024, 'x') + "\n";  // 1.5 MiB each
    for (int i = 1; i <= 3; i++)
        put(dir_ / ("big" + std::to_string(i) + ".ini"), "[General]\nRunAhead = " + std::to_string(i) + "\n" + padding);
    put(dir_ / "small.ini", "[General]\nRunAhead = 9\n");
    put(dir_ / "config.ini",
        "[Sound]\n!include big1.ini\n!include big2.ini\n!include big3.ini\n!include small.ini\nVolume = 30\n");
    EXPECT_EQ(read_file(nullptr), "[config] big3.ini: not included, and no later include is read either: one read "
                                  "takes at most 32 included files and 4194304 bytes\n");
    EXPECT_EQ(g_config.RunAhead, 2);  // big3.ini would pass the bytes; small.ini comes after the cut
    EXPECT_EQ(g_config.Volume, 30);
    // The budget belongs to one read: the next one starts afresh.
    put(dir_ / "config.ini", "[Sound]\n!include big3.ini\n");
    // On its own, big3 (about 1.5 MiB) fits, which shows the byte count was not carried over from
    // the earlier read.
    EXPECT_EQ(read_file(nullptr), "");
    EXPECT_EQ(g_config.RunAhead, 3);
}

// Collects one string per sink call, in call order, so a whole sequence can be compared with a
// single vector equality.
struct Recorded {
    std::vector<std::string> calls;
};
Recorded s_recorded;

// From the expected calls: load maps to key group 3, VolumeUp to 12 and Reset to 6; ControlsP2
// maps to pad group 2 and Rewind to 18. After each file the defaults callback lists every group
// set so far, cumulatively: 3 12, then 3 6 12.
TEST_F(ConfigReader, BindingSectionsGoToTheSinkAndBookkeeping)
{
    // Reset because s_recorded is shared with the reload test.
    s_recorded = {};
    ConfigBindingSink sink = {
        [](int group, char *value) { s_recorded.calls.push_back("key " + std::to_string(group) + " " + value); },
        [](int group, char *value) { s_recorded.calls.push_back("pad " + std::to_string(group) + " " + value); },
        [](const uint8_t *has, uint8_t pads) {
            // Walks all kKeyGroupCount flags and appends the index of each nonzero one, producing
            // for example "defaults 3 12 pads 2".
            std::string seen;
            for (int i = 0; i < kKeyGroupCount; i++)
                if (has[i])
                    seen += " " + std::to_string(i);
            s_recorded.calls.push_back("defaults" + seen + " pads " + std::to_string(pads));
        },
    };
    ConfigSetBindingSink(&sink);
    put(dir_ / "config.ini",
        "[KeyMap]\nload = F1, F2\nSolarBrighter = x\nVolumeUp =\n[GamepadMap]\nControlsP2 = A\nRewind = Back+R3\n"
        "EnableGamepad1 = 0\n");
    put(dir_ / "config.local.ini", "[KeyMap]\nReset = Ctrl+r\n");
    // Only the unknown key prints; an empty value such as VolumeUp = still reaches the sink, as
    // "key 12 " with a trailing blank.
    EXPECT_EQ(read_file(nullptr), "config.ini:3: Can't parse 'SolarBrighter'\n");
    EXPECT_EQ(read_file("config.local.ini"), "");
    EXPECT_EQ(s_recorded.calls, (std::vector<std::string>{"key 3 F1, F2", "key 12 ", "pad 2 A", "pad 18 Back+R3",
                                                          "defaults 3 12 pads 2", "key 6 Ctrl+r",
                                                          "defaults 3 6 12 pads 2"}));
    EXPECT_TRUE(ConfigHasKeyGroup(12));  // set even for an empty value
    // Equals the pads count passed to the defaults callback.
    EXPECT_EQ(ConfigAssignedJoypadControls(), 2);
    // EnableGamepad1 in [GamepadMap] still sets the ordinary field alongside the binding lines.
    EXPECT_FALSE(g_config.EnableGamepad1);
    // None of these bindings is the old volume key form, so no key-map migration is reported.
    EXPECT_FALSE(ConfigKeyMapMigrated());
}

// Only Shift+= on VolumeUp or Shift+- on VolumeDown counts, with any case of shift and also as one
// entry of a list (F3, shift+-). An extra modifier, the other action's key, Keypad - or another
// action does not count.
TEST_F(ConfigReader, VolumeKeyMigrationNeedsExactlyShiftAndTheOldKey)
{
    struct Case {
        const char *text;
        bool migrated;
    } cases[] = {
        {"[KeyMap]\nVolumeUp = Shift+=\n", true},
        {"[KeyMap]\nVolumeDown = F3, shift+-\n", true},
        {"[KeyMap]\nVolumeUp = Shift+Ctrl+=\n", false},
        {"[KeyMap]\nVolumeUp = Shift+-\n", false},
        {"[KeyMap]\nVolumeDown = Keypad -\n", false},
        {"[KeyMap]\nReset = Shift+=\n", false},
    };
    // read_fresh resets before each case, so ConfigKeyMapMigrated reflects that snippet alone.
    for (const Case &c : cases) {
        read_fresh(c.text);
        EXPECT_EQ(ConfigKeyMapMigrated(), c.migrated) << c.text;
    }
}

// The generated default text must start with the [General] Autosave block, contain the pacing
// warning and the [Sound] block, end in "Rb" plus a blank line, and read back silently into the
// documented defaults.
TEST_F(ConfigReader, DefaultTextReadsCleanly)
{
    const std::string text = kDefaultConfigIniContent;
    // rfind with start 0 only tries a match at position 0, so comparing the result with 0 is a
    // prefix test.
    EXPECT_EQ(text.rfind("[General]\n# Automatically save state on quit and reload on start\nAutosave = 0\n\n", 0), 0u);
    // The switch that turns pacing off says what it does to the game.
    EXPECT_NE(text.find("\n# 1 switches frame pacing and vsync off: the game then runs as fast as the\n"
                        "# machine allows, several times too fast, and its sound breaks up. Keep 0.\n"
                        "DisableFrameDelay = 0\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nNoSpriteLimits = 1\n\n[Sound]\nEnableAudio = 1\n# 0..100; VolumeUp / VolumeDown move it in "
                        "5% steps and show a bar.\nVolume = 100\nAudioFreq = 32000\n"),
              std::string::npos);
    // The last four characters, which pin down the end of the text exactly.
    EXPECT_EQ(text.substr(text.size() - 4), "Rb\n\n");
    EXPECT_EQ(read_fresh(text), "");
    EXPECT_EQ(g_config.WindowScale, 3);
    EXPECT_TRUE(g_config.NewRenderer);
    EXPECT_TRUE(g_config.NoSpriteLimits);
    EXPECT_EQ(g_config.AudioFreq, 32000);
    // A width of 0 is the same result the table gives for WindowSize = auto.
    EXPECT_EQ(g_config.WindowWidth, 0);
    EXPECT_TRUE(ConfigHasKeyGroup(3));
    // The default text assigns three joypad controls and sets key group 3.
    EXPECT_EQ(ConfigAssignedJoypadControls(), 3);
}

// With no text and false, the result is exactly kDefaultConfigIniContent; with true, three
// [KeyMap] lines change (menu F7, rewind F8, and F11,F12 take the place of F7,F8 in the load
// list); text supplied by the caller comes back unchanged whatever the flag. Each result is
// released with free.
TEST_F(ConfigReader, DefaultTextVariants)
{
    char *plain = ConfigDefaultText(nullptr, false);
    EXPECT_STREQ(plain, kDefaultConfigIniContent);
    char *menu = ConfigDefaultText(nullptr, true);
    std::string expected = kDefaultConfigIniContent;
    // The old lines must match verbatim, including their runs of spaces; the ASSERT stops the test
    // before replace could be called with npos.
    const std::string old_lines = "SaveStateMenu = F11\nRewind = F12\nLoad =      F1,     F2,     F3,     F4,     "
                                  "F5,     F6,     F7,     F8,     F9,     F10\n";
    size_t at = expected.find(old_lines);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, old_lines.size(),
                     "SaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n");
    EXPECT_EQ(std::string(menu), expected);
    char *own = ConfigDefaultText("[Sound]\nVolume = 1\n", true);
    EXPECT_STREQ(own, "[Sound]\nVolume = 1\n");  // the game's own text is written as it is
    free(plain);
    free(menu);
    free(own);
}

// ReloadSection with nullptr reads one section from config.ini and then config.local.ini, in that
// order. The header match ignores case ([keymap]), a trailing # note is dropped from p, and the
// line without '=' prints nothing. Pause maps to key group 7, Turbo to 9 and the pad Load to 3.
TEST_F(ConfigReader, ReloadSectionReappliesOneSectionOfBothFiles)
{
    s_recorded = {};
    ConfigBindingSink sink = {
        [](int group, char *value) { s_recorded.calls.push_back("key " + std::to_string(group) + " " + value); },
        [](int group, char *value) { s_recorded.calls.push_back("pad " + std::to_string(group) + " " + value); },
        nullptr,
    };
    ConfigSetBindingSink(&sink);
    put(dir_ / "config.ini", "[KeyMap]\nPause = p # note\n[GamepadMap]\nEnableGamepad1 = false\nLoad = Back+A\n");
    put(dir_ / "config.local.ini", "[keymap]\nTurbo = Tab\nno equals here\n");
    // Set to true beforehand so the check at the end shows whether the reload wrote false over it.
    g_config.EnableGamepad1 = true;
    // One capture covers both reloads, so any message from either call would fail the empty-output
    // check.
    testing::internal::CaptureStderr();
    ReloadSection(nullptr, "[KeyMap]", kSectionKeyMap, false);
    ReloadSection(nullptr, "[GamepadMap]", kSectionGamepadMap, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s_recorded.calls, (std::vector<std::string>{"key 7 p", "key 9 Tab", "pad 3 Back+A"}));
    EXPECT_TRUE(g_config.EnableGamepad1);  // pad switches passed over
}

}  // namespace
