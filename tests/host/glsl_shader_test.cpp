// Shader presets read without a GL context: the preset's keys into pass, lookup-texture and parameter
// records, the messages for bad presets, pass sources with "#include" (depth limit, cycles refused) and
// "#pragma parameter", parameter clamping, and the pieces a stage is compiled from.
#include "host/glsl_shader.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/util.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, so nested paths such as "p/crt.glslp" or "lib/common part.inc"
// can be written into a fresh temp dir; the text is stored byte for byte, with no terminator
// added.
void write_text(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    testsupport::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Reads a preset and returns what it printed on stderr; *out keeps the preset (null when refused).
std::string read_preset(const fs::path &path, GlslShader **out)
{
    // Capture starts before the call, so every message the reader prints lands in the returned
    // string, and the tests compare that string exactly, including an empty one.
    testing::internal::CaptureStderr();
    *out = GlslShader_ReadPreset(path.string().c_str());
    return testing::internal::GetCapturedStderr();
}

// The expanded source of pass `index` and what reading it printed.
struct PassSource {
    bool ok;
    std::string text;
    std::string err;
};
// Pass indices start at 1 here, matching the passes vector where pass N of the preset sits at
// passes[N+1]; the bytes are copied out with their explicit size and then released, so the caller
// owns only std::string values.
PassSource read_pass(GlslShader *shader, int32_t index)
{
    // Value-initialised, so data and size start empty and the string built below stays empty when
    // nothing is read.
    ByteArray bytes{};
    testing::internal::CaptureStderr();
    bool ok = GlslShader_ReadPassSource(shader, index, &bytes);
    std::string err = testing::internal::GetCapturedStderr();
    std::string text(reinterpret_cast<const char *>(bytes.data), bytes.size);
    ByteArray_Destroy(&bytes);
    return {ok, text, err};
}

// Exercises most keys at once: a quoted path keeps its blank and drops the trailing "# ..."
// comment, a leading tab is tolerated, values like "true", "on", "yes" and "1" all read as true,
// and scale type names match whatever their letter case.
TEST(GlslPresetRead, TwoPassPresetGivesItsRecords)
{
    testsupport::TempDir dir;
    write_text(dir / "p" / "crt.glslp",
               "# a comment line\n"
               "shaders = 2\n"
               "shader0 = \"first pass.glsl\"   # quoted, with a blank\n"
               "shader1 = second.glsl\n"
               "\tfilter_linear0 = true\n"
               "filter_linear1 = off\n"
               "scale_type0 = Source\n"
               "scale0 = 2.0\n"
               "scale_type_x1 = viewport\n"
               "scale_type_y1 = ABSOLUTE\n"
               "scale_x1 = 0.5\n"
               "scale_y1 = 240\n"
               "wrap_mode0 = repeat\n"
               "wrap_mode1 = clamp\n"
               "mipmap_input1 = yes\n"
               "frame_count_mod0 = 2\n"
               "float_framebuffer0 = 1\n"
               "srgb_framebuffer1 = on\n"
               "alias0 = Base\n"
               "textures = lut ; mask;\n"
               "textures = late\n"
               "lut = images/lut.png\n"
               "lut_linear = true\n"
               "lut_wrap_mode = clamp_to_edge\n"
               "lut_mipmap = true\n"
               "parameters = Gamma;Width\n"
               "Gamma = 2.5\n");
    GlslShader *shader = nullptr;
    std::string err = read_preset(dir / "p" / "crt.glslp", &shader);
    ASSERT_NE(shader, nullptr) << err;
    EXPECT_EQ(err, "");
    EXPECT_FALSE(shader->single_file);
    ASSERT_EQ(shader->pass_count, 2);
    // One more record than the pass count: shader0 fills passes[1] and shader1 fills passes[2].
    ASSERT_EQ(shader->passes.size(), 3u);

    // scale0 and scale_type0, given without _x or _y, set both axes, so 2.0 and Source appear on x
    // and y alike.
    const GlslPass &a = shader->passes[1];
    EXPECT_EQ(a.path, "first pass.glsl");
    EXPECT_EQ(a.filter, (uint32_t)GL_LINEAR);
    EXPECT_EQ(a.scale_type_x, kGlslScaleSource);
    EXPECT_EQ(a.scale_type_y, kGlslScaleSource);
    EXPECT_FLOAT_EQ(a.scale_x, 2.0f);
    EXPECT_FLOAT_EQ(a.scale_y, 2.0f);
    EXPECT_EQ(a.wrap_mode, (uint32_t)GL_REPEAT);
    EXPECT_EQ(a.frame_count_mod, 2);
    EXPECT_TRUE(a.float_framebuffer);
    EXPECT_FALSE(a.srgb_framebuffer);
    EXPECT_FALSE(a.mipmap_input);

    // Here each axis has its own key: viewport on x, ABSOLUTE on y, 0.5 and 240, while "off" gives
    // GL_NEAREST and an unset frame_count_mod stays 0.
    const GlslPass &b = shader->passes[2];
    EXPECT_EQ(b.path, "second.glsl");
    EXPECT_EQ(b.filter, (uint32_t)GL_NEAREST);
    EXPECT_EQ(b.scale_type_x, kGlslScaleViewport);
    EXPECT_EQ(b.scale_type_y, kGlslScaleAbsolute);
    EXPECT_FLOAT_EQ(b.scale_x, 0.5f);
    EXPECT_FLOAT_EQ(b.scale_y, 240.0f);
    EXPECT_EQ(b.wrap_mode, (uint32_t)GL_CLAMP_TO_EDGE) << "the core profile's nearest to the old clamp";
    EXPECT_TRUE(b.mipmap_input);
    EXPECT_TRUE(b.srgb_framebuffer);
    EXPECT_EQ(b.frame_count_mod, 0);

    ASSERT_EQ(shader->lookups.size(), 2u) << "the first textures line only, blanks and empty names dropped";
    EXPECT_EQ(shader->lookups[0].name, "lut");
    EXPECT_EQ(shader->lookups[0].path, "images/lut.png");
    EXPECT_EQ(shader->lookups[0].filter, (uint32_t)GL_LINEAR);
    EXPECT_EQ(shader->lookups[0].wrap_mode, (uint32_t)GL_CLAMP_TO_EDGE);
    EXPECT_TRUE(shader->lookups[0].mipmap);
    // "mask" has no keys of its own, so it shows a lookup's defaults: empty path, GL_NEAREST,
    // GL_CLAMP_TO_BORDER.
    EXPECT_EQ(shader->lookups[1].name, "mask");
    EXPECT_EQ(shader->lookups[1].path, "");
    EXPECT_EQ(shader->lookups[1].filter, (uint32_t)GL_NEAREST);
    EXPECT_EQ(shader->lookups[1].wrap_mode, (uint32_t)GL_CLAMP_TO_BORDER);

    // Both listed names become records in the listed order; only Gamma has a value line, so Width
    // keeps preset_set false.
    ASSERT_EQ(shader->parameters.size(), 2u);
    EXPECT_EQ(shader->parameters[0].name, "Gamma");
    EXPECT_TRUE(shader->parameters[0].preset_set);
    EXPECT_FLOAT_EQ(shader->parameters[0].value, 2.5f);
    EXPECT_EQ(shader->parameters[1].name, "Width");
    EXPECT_FALSE(shader->parameters[1].preset_set);
    GlslShader_Destroy(shader);
}

// A pass named only by shader0 shows the defaults: unset scale types, scale 1.0,
// GL_CLAMP_TO_BORDER and filter 0, which means "not given".
TEST(GlslPresetRead, DefaultsOfAPassAndAtMostTenLookupTextures)
{
    testsupport::TempDir dir;
    // Only the first "textures" line counts, even when it names nothing.
    write_text(dir / "d.glslp", "shaders = 1\nshader0 = a.glsl\ntextures = t0;t1;t2;t3;t4;t5;t6;t7;t8;t9;t10\n"
                                "textures = late\n");
    // An empty first "textures" line still counts as the one that counts, so the later "late" line
    // adds nothing and lookups stays empty.
    write_text(dir / "e.glslp", "shaders = 1\nshader0 = a.glsl\ntextures =\ntextures = late\n");
    GlslShader *empty_first = nullptr;
    read_preset(dir / "e.glslp", &empty_first);
    ASSERT_NE(empty_first, nullptr);
    EXPECT_TRUE(empty_first->lookups.empty());
    GlslShader_Destroy(empty_first);
    GlslShader *shader = nullptr;
    std::string err = read_preset(dir / "d.glslp", &shader);
    ASSERT_NE(shader, nullptr) << err;
    const GlslPass &p = shader->passes[1];
    EXPECT_EQ(p.scale_type_x, kGlslScaleUnset);
    EXPECT_EQ(p.scale_type_y, kGlslScaleUnset);
    EXPECT_FLOAT_EQ(p.scale_x, 1.0f);
    EXPECT_FLOAT_EQ(p.scale_y, 1.0f);
    EXPECT_EQ(p.wrap_mode, (uint32_t)GL_CLAMP_TO_BORDER);
    EXPECT_EQ(p.filter, 0u);
    // Eleven names are listed, t0 to t10; only the first ten are kept, so the last one stored is
    // t9.
    EXPECT_EQ(shader->lookups.size(), 10u);
    EXPECT_EQ(shader->lookups.back().name, "t9");
    GlslShader_Destroy(shader);
}

// Every case must return null; the expected stderr is "<path>" plus the case's message when there
// is one, then the "Unable to read file" line when unreadable is set.
TEST(GlslPresetRead, PresetsThatAreRefusedSayWhy)
{
    testsupport::TempDir dir;
    struct Case {
        const char *text;  // null: no file at all
        const char *message;
        bool unreadable;   // followed by "Unable to read file"
    };
    const Case cases[] = {
        // A pass count out of range names the limit; the file was read, so nothing says it was not.
        {"shaders = 0\nshader0 = a.glsl\n", ":1: 'shaders = 0': a preset has 1 to 20 passes\n", false},
        {"shaders = 21\nshader0 = a.glsl\n", ":1: 'shaders = 21': a preset has 1 to 20 passes\n", false},
        {"shaders = two\n", ":1: 'shaders = two': a preset has 1 to 20 passes\n", false},
        {"# passes\nshaders = 2x\n", ":2: 'shaders = 2x': a preset has 1 to 20 passes\n", false},
        {"", nullptr, true},
        {"# only a comment\n", nullptr, true},
        {"scale0 = 2\nshaders = 1\n", ":1: Expecting 'shaders'\n", true},
        {"\n\nshader0 = a.glsl\n", ":3: Expecting 'shaders'\n", true},
        {nullptr, nullptr, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each case gets its own file name, so a leftover file from one case cannot answer for
        // another.
        fs::path path = dir / ("bad" + std::to_string(n++) + ".glslp");
        if (c.text)
            write_text(path, c.text);
        GlslShader *shader = nullptr;
        std::string err = read_preset(path, &shader);
        EXPECT_EQ(shader, nullptr) << (c.text ? c.text : "(no file)");
        std::string expected = c.message ? path.string() + c.message : "";
        if (c.unreadable)
            expected += "Unable to read file '" + path.string() + "'\n";
        EXPECT_EQ(err, expected) << (c.text ? c.text : "(no file)");
        GlslShader_Destroy(shader);
    }
}

// Each bad line is reported with its line number, yet the preset is still returned and later lines
// still apply.
TEST(GlslPresetRead, LinesThatAreOnlyReportedLeaveTheRestOfThePreset)
{
    testsupport::TempDir dir;
    struct Case {
        const char *line;
        const char *message;  // after "<path>:3: "
    };
    // Rejected keys include an index past the pass count, extra text after the index, an unknown
    // axis letter, a texture name with an unknown ending, and a parameter not named on the
    // "parameters" line.
    const Case cases[] = {
        {"filter_linear5 = true", "Unknown key 'filter_linear5'"},  // index past the pass count
        {"scale0x = 2", "Unknown key 'scale0x'"},                   // more text after the index
        {"scale_type_z0 = source", "Unknown key 'scale_type_z0'"},
        {"lut_unknown = 1", "Unknown key 'lut_unknown'"},           // a texture's name with another ending
        {"Brightness = 1.0", "Unknown key 'Brightness'"},           // a parameter not listed
        {"just words", "Expecting key=value"},
        {"shaders = 1", "'shaders' may be given only once, as the first key"},
    };
    for (const Case &c : cases) {
        fs::path path = dir / "two.glslp";
        write_text(path, std::string("shaders = 2\ntextures = lut\n") + c.line + "\nshader0 = a.glsl\nshader1 = b.glsl\n");
        GlslShader *shader = nullptr;
        std::string err = read_preset(path, &shader);
        ASSERT_NE(shader, nullptr) << c.line;
        EXPECT_EQ(err, path.string() + ":3: " + c.message + "\n");
        EXPECT_EQ(shader->pass_count, 2) << c.line;
        EXPECT_EQ(shader->passes[2].path, "b.glsl") << "the lines after it still count";
        GlslShader_Destroy(shader);
    }
}

TEST(GlslPresetRead, ParameterValuesAreClampedToTheirDeclaredRange)
{
    testsupport::TempDir dir;
    write_text(dir / "pass.glsl",
               "#pragma parameter Strength \"How strong\" 0.5 0.0 1.0 0.05\n"
               "  #pragma parameter Low \"below its range\" -3.0 -1.0 1.0\n"
               "uniform float Strength;\n");
    struct Case {
        const char *preset_lines;
        float strength;
        float low;
        float width;  // declared by no "#pragma parameter": its range stays 0 .. 0
    };
    const Case cases[] = {
        {"parameters = Strength;Low;Width\nStrength = 2.0\nWidth = 3\n", 1.0f, -1.0f, 0.0f},
        {"parameters = Strength\n", 0.5f, -1.0f, 0.0f},
        {"parameters = Strength;Low\nStrength = 0.25\nLow = 0.75\n", 0.25f, 0.75f, 0.0f},
    };
    for (const Case &c : cases) {
        write_text(dir / "p.glslp", std::string("shaders = 1\nshader0 = pass.glsl\n") + c.preset_lines);
        GlslShader *shader = nullptr;
        std::string err = read_preset(dir / "p.glslp", &shader);
        ASSERT_NE(shader, nullptr) << err;
        PassSource source = read_pass(shader, 1);
        ASSERT_TRUE(source.ok) << source.err;
        EXPECT_EQ(source.text, "uniform float Strength;\n") << "pragma lines are taken out";
        GlslShader_ClampParameters(shader);
        auto value = [&](const char *name) {
            for (const GlslParameter &p : shader->parameters)
                if (p.name == name)
                    return p.value;
            // A sentinel outside every range in these cases, so a missing parameter fails the
            // comparison instead of matching by chance.
            return -99.0f;
        };
        EXPECT_FLOAT_EQ(value("Strength"), c.strength) << c.preset_lines;
        EXPECT_FLOAT_EQ(value("Low"), c.low) << c.preset_lines;
        // Width exists only in the case whose "parameters" line names it.
        if (shader->parameters.size() == 3) {
            EXPECT_FLOAT_EQ(value("Width"), c.width) << c.preset_lines;
        }
        EXPECT_EQ(shader->parameters[0].name, "Strength") << "parameters keep the order first seen";
        GlslShader_Destroy(shader);
    }
}

// Covers a quoted include name containing a blank and a nested include resolved from the including
// file's folder ("deeper.inc" inside lib). It also covers an indented include, a missing file that
// is reported and skipped without failing the pass, and a depth cut-off.
TEST(GlslPresetRead, IncludesExpandInPlaceUpToTheirDepthLimit)
{
    testsupport::TempDir dir;
    write_text(dir / "lib" / "common part.inc", "float common_value;\n#include \"deeper.inc\"\n");
    write_text(dir / "lib" / "deeper.inc", "float deeper_value;\n");
    // A chain of 13 files, each including the next: the twelfth lies past the limit.
    for (int i = 0; i < 13; i++)
        write_text(dir / ("chain" + std::to_string(i) + ".inc"),
                   "float c" + std::to_string(i) + ";\n#include chain" + std::to_string(i + 1) + ".inc\n");
    // main.glsl starts the chain at chain1, so chain0 is never read; chain12 exists on disk, so
    // its refusal comes from the depth rule and not from a missing file.
    write_text(dir / "main.glsl",
               "#version 330\n"
               "#include \"lib/common part.inc\"\n"
               "    #include \"lib/deeper.inc\"\n"
               "#include missing.inc\n"
               "#include chain1.inc\n"
               "void main() {}\n");
    GlslShader *shader = nullptr;
    read_preset(dir / "main.glsl", &shader);
    ASSERT_NE(shader, nullptr);
    PassSource source = read_pass(shader, 1);
    ASSERT_TRUE(source.ok) << source.err;

    // Expected text: chain1 through chain{kGlslMaxIncludeDepth}; the message below names chain12
    // and says 11, so this holds with that constant at 11.
    std::string chain;
    for (int i = 1; i <= kGlslMaxIncludeDepth; i++)
        chain += "float c" + std::to_string(i) + ";\n";
    EXPECT_EQ(source.text, "#version 330\n"
                           "float common_value;\nfloat deeper_value;\n"
                           "float deeper_value;\n" +
                               chain + "void main() {}\n");
    // Paths in these messages are the pass's folder, a "/", then the include name exactly as
    // written.
    const std::string d = dir.path().string() + "/";
    EXPECT_EQ(source.err, "Unable to read file '" + d + "missing.inc'\n"
                          "Not including '" + d + "chain12.inc': includes nest at most 11 deep\n");
    GlslShader_Destroy(shader);
}

// An include back into a file being read is left out and reported, and the pass is refused: what is left
// is not the shader its author meant (the renderer then shows the plain picture).
TEST(GlslPresetRead, APassWhoseIncludesRunInACircleIsRefused)
{
    testsupport::TempDir dir;
    write_text(dir / "self.glsl", "float before_self;\n#include \"self.glsl\"\nvoid main() {}\n");
    write_text(dir / "a.glsl", "float a;\n#include b.inc\nvoid main() {}\n");
    // "./a.glsl" is spelled differently from "a.glsl", yet the loop is still caught; the message
    // keeps the spelling as written.
    write_text(dir / "b.inc", "float b;\n#include ./a.glsl\n");
    write_text(dir / "inner.glsl", "#include ping.inc\nvoid main() {}\n");
    write_text(dir / "ping.inc", "float ping;\n#include pong.inc\n");
    write_text(dir / "pong.inc", "float pong;\n#include ping.inc\n");
    const std::string d = dir.path().string() + "/";
    struct Case {
        const char *file;
        std::string left_out;
    };
    const Case cases[] = {
        {"self.glsl", d + "self.glsl"},
        {"a.glsl", d + "./a.glsl"},
        {"inner.glsl", d + "ping.inc"},  // a circle below the pass's own file
    };
    for (const Case &c : cases) {
        write_text(dir / "p.glslp", std::string("shaders = 1\nshader0 = ") + c.file + "\n");
        GlslShader *shader = nullptr;
        read_preset(dir / "p.glslp", &shader);
        ASSERT_NE(shader, nullptr);
        PassSource source = read_pass(shader, 1);
        EXPECT_FALSE(source.ok) << c.file;
        // The first line names the resolved include that closes the loop; the second names the
        // pass file as the preset wrote it, relative.
        EXPECT_EQ(source.err, "Not including '" + c.left_out + "': it is already being read (an include cycle)\n" +
                                  "Not using the shader in file '" + c.file + "': its includes run in a circle\n");
        GlslShader_Destroy(shader);
    }
}

// Pass 1's file is empty, pass 2 has no shader1 key (the key index is the pass index minus one),
// and pass 3's file does not exist. Each pass fails on its own.
TEST(GlslPresetRead, PassSourcesThatCannotBeRead)
{
    testsupport::TempDir dir;
    write_text(dir / "empty.glsl", "");
    write_text(dir / "p.glslp", "shaders = 3\nshader0 = empty.glsl\nshader2 = gone.glsl\n");
    GlslShader *shader = nullptr;
    read_preset(dir / "p.glslp", &shader);
    ASSERT_NE(shader, nullptr);
    PassSource empty = read_pass(shader, 1);
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.err, "Couldn't read shader in file 'empty.glsl'\n");
    PassSource missing_key = read_pass(shader, 2);
    EXPECT_FALSE(missing_key.ok);
    EXPECT_EQ(missing_key.err, "shader1 attribute missing\n");
    PassSource gone = read_pass(shader, 3);
    EXPECT_FALSE(gone.ok);
    // A missing file yields two lines: the low-level one with the resolved path, then the
    // pass-level one with the preset's relative name.
    EXPECT_EQ(gone.err, "Unable to read file '" + (dir / "gone.glsl").string() +
                            "'\nCouldn't read shader in file 'gone.glsl'\n");
    GlslShader_Destroy(shader);
}

// A file ending in lowercase ".glsl" is taken as the whole shader, with one pass and every pass
// setting left unset.
TEST(GlslPresetRead, SingleGlslFileIsOnePassReadFromWhereItLies)
{
    testsupport::TempDir dir;
    write_text(dir / "sub" / "one.glsl", "void main() {}\n");
    GlslShader *shader = nullptr;
    std::string err = read_preset(dir / "sub" / "one.glsl", &shader);
    ASSERT_NE(shader, nullptr) << err;
    EXPECT_TRUE(shader->single_file);
    ASSERT_EQ(shader->pass_count, 1);
    EXPECT_EQ(shader->passes[1].scale_type_x, kGlslScaleUnset);
    EXPECT_EQ(shader->passes[1].filter, 0u) << "unset: the last pass then follows LinearFiltering";
    PassSource source = read_pass(shader, 1);
    EXPECT_TRUE(source.ok) << source.err;
    EXPECT_EQ(source.text, "void main() {}\n");
    GlslShader_Destroy(shader);

    // ".GLSL" is not the single-file ending: such a file is read as a preset.
    write_text(dir / "two.GLSL", "void main() {}\n");
    // The reused pointer is overwritten by read_preset; the first source line has no '=', so the
    // preset reader reports "Expecting key=value" and refuses the file.
    err = read_preset(dir / "two.GLSL", &shader);
    EXPECT_EQ(shader, nullptr);
    EXPECT_NE(err.find("Expecting key=value"), std::string::npos) << err;
}

TEST(GlslPresetRead, AssetsPathsAreLookedForBesideTheExecutableFirst)
{
    // SDL's base path is this test program's folder; the working directory is elsewhere.
    const char *base = SDL_GetBasePath();
    ASSERT_NE(base, nullptr);
    // The process id keeps concurrent test runs from writing the same file beside the shared
    // executable.
    std::string name = "corvane_test_" + std::to_string(getpid()) + ".glslp";
    fs::path beside = fs::path(base) / "assets" / "shaders" / name;
    write_text(beside, "shaders = 1\nshader0 = beside.glsl\n");
    testsupport::TempDir cwd;
    write_text(cwd / "assets" / "shaders" / name, "shaders = 1\nshader0 = in_cwd.glsl\n");
    fs::path old_cwd = fs::current_path();
    // The relative path below now resolves in the temp dir, so only the lookup beside the
    // executable can pick the first copy.
    fs::current_path(cwd.path());

    GlslShader *shader = nullptr;
    read_preset("assets/shaders/" + name, &shader);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->passes[1].path, "beside.glsl");
    // The stored preset_path is the resolved copy beside the executable, not the relative name
    // passed in.
    EXPECT_EQ(shader->preset_path, beside.string()) << "pass sources then resolve from there";
    GlslShader_Destroy(shader);
    // With the copy beside the executable gone, the same relative path falls back to the working
    // directory's copy.
    fs::remove(beside);
    read_preset("assets/shaders/" + name, &shader);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->passes[1].path, "in_cwd.glsl");
    GlslShader_Destroy(shader);

    // The old directory is restored before cleanup; the error_code overloads leave non-empty
    // folders in place instead of throwing.
    fs::current_path(old_cwd);
    std::error_code ignored;
    fs::remove(fs::path(base) / "assets" / "shaders", ignored);  // only when empty
    fs::remove(fs::path(base) / "assets", ignored);
}

// The three pieces are the version line (or "#version 330\n" when the source does not begin with
// "#version"), the stage defines, and the rest. A CRLF ending stays with the version line, and
// indented or misspelled version lines get the default prepended. A bare "#version" with no
// newline is taken whole, so the defines follow it directly.
TEST(GlslStageTexts, VersionLineFirstThenTheStageDefinesThenTheRest)
{
    struct Case {
        GlslStage stage;
        std::string source;
        std::string expected;
    };
    const Case cases[] = {
        {kGlslVertex, "#version 150\nvoid main() {}\n",
         "#version 150\n#define VERTEX\n#define PARAMETER_UNIFORM\nvoid main() {}\n"},
        {kGlslFragment, "#version 330 core\r\nout vec4 c;\n",
         "#version 330 core\r\n#define FRAGMENT\n#define PARAMETER_UNIFORM\nout vec4 c;\n"},
        {kGlslFragment, "void main() {}\n", "#version 330\n#define FRAGMENT\n#define PARAMETER_UNIFORM\nvoid main() {}\n"},
        {kGlslVertex, "  #version 120\n", "#version 330\n#define VERTEX\n#define PARAMETER_UNIFORM\n  #version 120\n"},
        {kGlslVertex, "#version", "#version#define VERTEX\n#define PARAMETER_UNIFORM\n"},
        {kGlslVertex, "#versio", "#version 330\n#define VERTEX\n#define PARAMETER_UNIFORM\n#versio"},
    };
    for (const Case &c : cases) {
        // Three pointer and length pairs, in the shape glShaderSource takes, joined here only to
        // compare the result as one text.
        const char *texts[3];
        int32_t lengths[3];
        GlslPass_StageTexts(c.stage, c.source.data(), c.source.size(), texts, lengths);
        std::string joined;
        for (int i = 0; i < 3; i++)
            joined.append(texts[i], (size_t)lengths[i]);
        EXPECT_EQ(joined, c.expected) << c.source;
    }
}

// A key matches only as prefix plus a decimal index below pass_count with nothing after; the
// result is &passes[index + 1].
TEST(GlslParseConfigKeyPass, IndexMustBeDecimalBelowThePassCountAndEndTheKey)
{
    GlslShader shader{};
    shader.pass_count = 3;
    // Sized to pass_count + 1, the same layout the preset reader builds, so index 2 maps to
    // passes[3].
    shader.passes.resize(4);
    EXPECT_EQ(ParseConfigKeyPass(&shader, "scale0", "scale"), &shader.passes[1]);
    EXPECT_EQ(ParseConfigKeyPass(&shader, "scale2", "scale"), &shader.passes[3]);
    // Index 3 equals pass_count and is refused; so are a missing index, "_x" after the prefix,
    // trailing letters, a sign, a value too large for any pass, and a prefix in another letter
    // case.
    EXPECT_EQ(ParseConfigKeyPass(&shader, "scale3", "scale"), nullptr);
    EXPECT_EQ(ParseConfigKeyPass(&shader, "scale", "scale"), nullptr);
    EXPECT_EQ(ParseConfigKeyPass(&shader, "scale_x0", "scale"), nullptr);
    EXPECT_EQ(ParseConfigKeyPass(&shader, "scale1a", "scale"), nullptr);
    EXPECT_EQ(ParseConfigKeyPass(&shader, "scale-1", "scale"), nullptr);
    EXPECT_EQ(ParseConfigKeyPass(&shader, "scale99999999999", "scale"), nullptr);
    EXPECT_EQ(ParseConfigKeyPass(&shader, "Scale0", "scale"), nullptr);
}

// Input has an empty prefix. Prev with offset 0 prints no digit while Pass and PassPrev always
// carry their number, and the last set is PassPrev19, so kGlslSetCount is kGlslSetPassPrev0 + 20.
TEST(GlslSetPrefix, NamesEveryNameSet)
{
    char buffer[32];
    EXPECT_STREQ(GlslSetPrefix(kGlslSetInput, buffer), "");
    EXPECT_STREQ(GlslSetPrefix(kGlslSetOrig, buffer), "Orig");
    EXPECT_STREQ(GlslSetPrefix(kGlslSetPrev, buffer), "Prev");
    EXPECT_STREQ(GlslSetPrefix(kGlslSetPrev + 6, buffer), "Prev6");
    EXPECT_STREQ(GlslSetPrefix(kGlslSetPass0, buffer), "Pass0");
    EXPECT_STREQ(GlslSetPrefix(kGlslSetPass0 + 19, buffer), "Pass19");
    EXPECT_STREQ(GlslSetPrefix(kGlslSetPassPrev0 + 1, buffer), "PassPrev1");
    EXPECT_STREQ(GlslSetPrefix(kGlslSetCount - 1, buffer), "PassPrev19");
}

}  // namespace
