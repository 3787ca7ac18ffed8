// GLSL shader presets: the preset reader (keys, pass sources with "#include" and "#pragma parameter"),
// the programs and uniform locations of each pass, lookup textures decoded from PNG, and rendering one
// frame through the passes with a ring of earlier frames. Reading makes no GL call; building and
// rendering run with the OpenGL renderer's context current. Threading: main thread only.
#include "host/glsl_shader.h"

#include <SDL3/SDL_filesystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/qrv_config.h"
#include "host/util.h"
#include "platform/platform_gl_funcs.h"
#include "platform/platform_files.h"

// Lookup textures are PNG files; only that decoder is compiled in, with private symbols.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

// Texture coordinates for every attribute ending in TexCoord, and VertexCoord: offset 0 for the passes
// that draw into a texture, offset 32 (rows reversed) for the last pass, which draws into the window
// whose rows run bottom to top.
static const float kTexCoords[16] = {
    0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f,  // offset 0
    0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f,  // offset 32
};
// The byte offset of the second row of kTexCoords: eight floats of 4 bytes each is 32. It is
// handed to glVertexAttribPointer as a pointer-sized offset into the preset's vertex buffer.
enum : uint32_t { kLastPassTexCoordOffset = 32 };

// Orthographic projection that maps 0..1 to -1..1 in x and y and negates z (column-major).
static const float kMvpMatrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};

// Compared over its 15 characters without the terminator, so only a path that begins with exactly
// this text is looked for beside the executable.
static const char kAssetsPrefix[] = "assets/shaders/";
// Matched after the leading blanks of a source line. sizeof minus one skips the directive, and the
// rest of the line goes to read_include.
static const char kInclude[] = "#include";
// Like kInclude: the rest of the line after these 17 characters goes to read_pragma_parameter, and
// the line itself never reaches the compiled source.
static const char kPragmaParameter[] = "#pragma parameter";

// ---- reading the preset ---------------------------------------------------------------------------------

const char *GlslSetPrefix(int32_t set, char *buffer)
{
    // The buffer must hold 32 bytes. The chain relies on the Prev sets lying below kGlslSetPass0
    // and the Pass sets below kGlslSetPassPrev0. For example kGlslSetPrev + 2 gives "Prev2",
    // kGlslSetPass0 + 3 gives "Pass3", and the Input set gives the empty prefix, so its names are
    // plain "Texture" and "TexCoord".
    if (set == kGlslSetInput)
        std::snprintf(buffer, 32, "%s", "");
    else if (set == kGlslSetOrig)
        std::snprintf(buffer, 32, "Orig");
    else if (set == kGlslSetPrev)
        std::snprintf(buffer, 32, "Prev");
    else if (set < kGlslSetPass0)
        std::snprintf(buffer, 32, "Prev%d", (int)(set - kGlslSetPrev));
    else if (set < kGlslSetPassPrev0)
        std::snprintf(buffer, 32, "Pass%d", (int)(set - kGlslSetPass0));
    else
        std::snprintf(buffer, 32, "PassPrev%d", (int)(set - kGlslSetPassPrev0));
    // Returns the buffer itself so the call can sit inside an argument list, as locate_pass_names
    // uses it.
    return buffer;
}

// Clears every field, so filter is 0, which set_input_sampling reads as "not given by the preset".
// It then sets the scales to 1 and the wrap mode to clamp to border. Both apply until a preset key
// overrides them.
static void pass_defaults(GlslPass *pass)
{
    *pass = GlslPass{};
    pass->scale_x = 1.0f;
    pass->scale_y = 1.0f;
    pass->wrap_mode = GL_CLAMP_TO_BORDER;
}

// Case-insensitive. Any other word gives kGlslScaleUnset, which pass_extent handles in its default
// branch: the viewport for the last pass, the previous size times the scale otherwise.
static uint8_t scale_type_of(const char *word)
{
    if (StringEqualsNoCase(word, "source"))
        return kGlslScaleSource;
    if (StringEqualsNoCase(word, "viewport"))
        return kGlslScaleViewport;
    if (StringEqualsNoCase(word, "absolute"))
        return kGlslScaleAbsolute;
    return kGlslScaleUnset;
}

// "clamp" asks for the old clamp mode, which a 3.3 core context does not have: clamp to edge is the
// nearest it offers.
static uint32_t wrap_mode_of(const char *word)
{
    // An unrecognised word falls back to clamp to border, the same as a pass that never names a
    // wrap mode.
    if (StringEqualsNoCase(word, "repeat"))
        return GL_REPEAT;
    if (StringEqualsNoCase(word, "clamp_to_edge") || StringEqualsNoCase(word, "clamp"))
        return GL_CLAMP_TO_EDGE;
    return GL_CLAMP_TO_BORDER;
}

static uint32_t filter_of(const char *value)
{
    // An explicit false gives GL_NEAREST, which is non-zero. That pass then no longer follows the
    // LinearFiltering setting in set_input_sampling, unlike a pass with no filter key at all.
    return ParseBool(value, nullptr) ? GL_LINEAR : GL_NEAREST;
}

// A whole decimal integer, optionally signed; false for anything else (also an out-of-range value).
static bool parse_int(const char *text, int32_t *out)
{
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    // end == text means no digits at all, and a non-NUL *end means trailing text such as "3x". The
    // range test matters where long is wider than 32 bits.
    if (end == text || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    *out = (int32_t)value;
    return true;
}

static float parse_float(const char *text)
{
    // Unchecked: "abc" gives 0 and "1.5x" gives 1.5.
    return std::strtof(text, nullptr);
}

// Accepts a key made of the prefix plus one or two decimal digits. The digits are the preset's
// zero-based pass number, stored one record higher because record 0 holds the source frame during
// rendering. For example "shader0" gives passes[1].
GlslPass *ParseConfigKeyPass(GlslShader *shader, const char *key, const char *prefix)
{
    const char *rest = SkipPrefix(key, prefix);
    // The two-digit limit also sorts out overlapping prefixes. "scale_type_x1" against the prefix
    // "scale_type" leaves "_x1", which fails the digit test below, so the "scale_type_x" row gets
    // the key.
    if (!rest || !rest[0] || std::strlen(rest) > 2)
        return nullptr;
    int32_t index = 0;
    for (const char *p = rest; *p; p++) {
        if (*p < '0' || *p > '9')
            return nullptr;
        index = index * 10 + (*p - '0');
    }
    // A pass number at or past the count from the "shaders" line is not a pass key. For example
    // "scale3" in a three-pass preset falls through to the other key kinds and may end as an
    // unknown key.
    if (index >= shader->pass_count)
        return nullptr;
    return &shader->passes[(size_t)index + 1];
}

// The per-pass keys, in the order they are tried: prefix, then the pass's decimal index.
struct PassKey {
    const char *prefix;
    void (*apply)(GlslPass *pass, const char *value);
};
// Each row is tried in turn by apply_preset_key, and the first prefix followed by only digits
// wins. Because of the digit rule, "scale" never takes "scale_x0".
static const PassKey kPassKeys[] = {
    {"filter_linear", [](GlslPass *p, const char *v) { p->filter = filter_of(v); }},
    {"scale_type", [](GlslPass *p, const char *v) { p->scale_type_x = p->scale_type_y = scale_type_of(v); }},
    {"scale_type_x", [](GlslPass *p, const char *v) { p->scale_type_x = scale_type_of(v); }},
    {"scale_type_y", [](GlslPass *p, const char *v) { p->scale_type_y = scale_type_of(v); }},
    {"scale", [](GlslPass *p, const char *v) { p->scale_x = p->scale_y = parse_float(v); }},
    {"scale_x", [](GlslPass *p, const char *v) { p->scale_x = parse_float(v); }},
    {"scale_y", [](GlslPass *p, const char *v) { p->scale_y = parse_float(v); }},
    {"shader", [](GlslPass *p, const char *v) { p->path = v; }},
    {"wrap_mode", [](GlslPass *p, const char *v) { p->wrap_mode = wrap_mode_of(v); }},
    {"mipmap_input", [](GlslPass *p, const char *v) { p->mipmap_input = ParseBool(v, nullptr); }},
    {"frame_count_mod",
     [](GlslPass *p, const char *v) {
         // A missing or malformed modulus leaves 0, which bind_pass_uniforms treats as "no
         // modulus": FrameCount then counts every frame.
         int32_t m = 0;
         p->frame_count_mod = parse_int(v, &m) ? m : 0;
     }},
    {"float_framebuffer", [](GlslPass *p, const char *v) { p->float_framebuffer = ParseBool(v, nullptr); }},
    {"srgb_framebuffer", [](GlslPass *p, const char *v) { p->srgb_framebuffer = ParseBool(v, nullptr); }},
    {"alias", [](GlslPass *, const char *) {}},
};

static GlslParameter *find_parameter(GlslShader *shader, const char *name)
{
    for (GlslParameter &parameter : shader->parameters)
        if (parameter.name == name)
            return &parameter;
    return nullptr;
}

// Every per-pass location starts at -1, so a pass whose program does not use the parameter skips
// it in bind_pass_uniforms. The returned pointer points into shader->parameters.
static GlslParameter *add_parameter(GlslShader *shader, const char *name)
{
    GlslParameter parameter{};
    parameter.name = name;
    for (int32_t &location : parameter.location)
        location = -1;
    shader->parameters.push_back(parameter);
    return &shader->parameters.back();
}

// The names of a ";"-separated list, each without the blanks around it; empty names are passed over.
template <typename Fn>
static void for_each_listed_name(char *list, Fn fn)
{
    // Writes NUL bytes into the list itself, so the value text is changed. For "a ;;c" the names
    // are "a" and "c", because the empty middle entry is passed over.
    char *cursor = list;
    while (cursor) {
        char *name = NextDelim(&cursor, ';');
        size_t length = std::strlen(name);
        // Cuts trailing spaces and tabs. For example "a " becomes "a".
        while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '\t'))
            name[--length] = '\0';
        if (length > 0)
            fn(name);
    }
}

// A key of a lookup texture: its name (the file), or the name followed by one of three endings.
static bool apply_lookup_key(GlslShader *shader, const char *key, const char *value)
{
    // Takes the first lookup whose name begins the key. If the rest of the key is none of the
    // endings, the search goes on. So with lookups "mask" and "mask2", the key "mask2" is not
    // taken by "mask" (rest "2") and reaches "mask2".
    for (GlslLookupTexture &lookup : shader->lookups) {
        const char *rest = SkipPrefix(key, lookup.name.c_str());
        if (!rest)
            continue;
        // The bare name sets the file, which load_lookup_texture resolves against the preset's
        // path.
        if (!rest[0])
            lookup.path = value;
        else if (std::strcmp(rest, "_wrap_mode") == 0)
            lookup.wrap_mode = wrap_mode_of(value);
        else if (std::strcmp(rest, "_mipmap") == 0)
            lookup.mipmap = ParseBool(value, nullptr);
        else if (std::strcmp(rest, "_linear") == 0)
            lookup.filter = filter_of(value);
        else
            continue;
        return true;
    }
    return false;
}

// One key after "shaders"; false when no row takes it.
static bool apply_preset_key(GlslShader *shader, const char *path, int32_t line_number, const char *key,
                             char *value)
{
    // Returns true so the repeated count is reported once, as itself, and not also as an unknown
    // key.
    if (std::strcmp(key, "shaders") == 0) {
        // The pass records already hold what earlier lines set: a second count would lose it.
        std::fprintf(stderr, "%s:%d: 'shaders' may be given only once, as the first key\n", path, (int)line_number);
        return true;
    }
    // Pass keys are tried first, so a parameter or lookup whose name looks like a pass key, such
    // as "scale0", is never set by value.
    for (const PassKey &row : kPassKeys) {
        if (GlslPass *pass = ParseConfigKeyPass(shader, key, row.prefix)) {
            row.apply(pass, value);
            return true;
        }
    }
    // Only the first "textures" line builds the list, and later ones are accepted and ignored.
    // Names past kGlslMaxLookupTextures are dropped without a message. Each lookup starts with
    // nearest filtering and clamp to border.
    if (std::strcmp(key, "textures") == 0) {
        if (!shader->textures_listed) {
            shader->textures_listed = true;
            for_each_listed_name(value, [&](const char *name) {
                if (shader->lookups.size() >= (size_t)kGlslMaxLookupTextures)
                    return;
                GlslLookupTexture lookup{};
                lookup.name = name;
                lookup.filter = GL_NEAREST;
                lookup.wrap_mode = GL_CLAMP_TO_BORDER;
                shader->lookups.push_back(lookup);
            });
        }
        return true;
    }
    // May appear more than once, and a name already known is not added twice.
    if (std::strcmp(key, "parameters") == 0) {
        for_each_listed_name(value, [&](const char *name) {
            if (!find_parameter(shader, name))
                add_parameter(shader, name);
        });
        return true;
    }
    // Lookup keys come before parameter values. A parameter's value is taken only if the parameter
    // was already declared by a "parameters" line above it.
    if (apply_lookup_key(shader, key, value))
        return true;
    if (GlslParameter *parameter = find_parameter(shader, key)) {
        parameter->value = parse_float(value);
        parameter->preset_set = true;
        return true;
    }
    return false;
}

// Allocates count + 1 records: record 0 stands for the source frame and records 1..count for the
// passes. It resets every record to the defaults.
static void set_pass_count(GlslShader *shader, int32_t count)
{
    shader->pass_count = count;
    shader->passes.resize((size_t)count + 1);
    for (GlslPass &pass : shader->passes)
        pass_defaults(&pass);
}

// The preset's lines; leaves pass_count 0 when there is no valid "shaders" line first. False when it has
// already said why (a pass count out of range); the caller then adds nothing.
static bool read_preset_lines(GlslShader *shader, const char *path, char *text)
{
    int32_t line_number = 0;
    char *cursor = text;
    while (cursor) {
        line_number++;
        // Comments are stripped, and a line that leaves nothing is skipped but still counted for
        // the messages.
        char *key = NextLineStripComments(&cursor);
        if (!key[0])
            continue;
        // Null when the line has no key=value form; the line is reported and skipped.
        char *value = SplitKeyValue(key);
        if (!value) {
            std::fprintf(stderr, "%s:%d: Expecting key=value\n", path, (int)line_number);
            continue;
        }
        // Only the opening quote is dropped and the value is cut at the next quote. An unclosed
        // quote keeps the rest of the line.
        if (value[0] == '"') {
            value++;
            if (char *close = std::strchr(value, '"'))
                *close = '\0';
        }
        // Until a valid "shaders" line sets the count, pass_count is 0, so the first real key must
        // be "shaders".
        if (shader->pass_count == 0) {
            if (std::strcmp(key, "shaders") != 0) {
                std::fprintf(stderr, "%s:%d: Expecting 'shaders'\n", path, (int)line_number);
                // Returns true with pass_count still 0, so the caller deletes the preset and
                // prints its own "Unable to read file" message.
                return true;
            }
            int32_t count = 0;
            if (!parse_int(value, &count) || count < 1 || count > kGlslMaxPasses) {
                std::fprintf(stderr, "%s:%d: 'shaders = %s': a preset has 1 to %d passes\n", path, (int)line_number,
                             value, (int)kGlslMaxPasses);
                // Returns false because the message is already out; the caller then prints nothing
                // more.
                return false;
            }
            set_pass_count(shader, count);
            continue;
        }
        if (!apply_preset_key(shader, path, line_number, key, value))
            std::fprintf(stderr, "%s:%d: Unknown key '%s'\n", path, (int)line_number, key);
    }
    return true;
}

static bool file_opens(const char *path)
{
    // True only when platform_fopen_regular opens the path. The file is closed at once, since this
    // only tests whether it is there.
    FILE *file = platform_fopen_regular(path);
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

// A path under "assets/shaders/" is looked for beside the executable first, then as given.
static std::string choose_preset_file(const char *path)
{
    if (std::strncmp(path, kAssetsPrefix, sizeof(kAssetsPrefix) - 1) == 0) {
        // SDL_GetBasePath returns the executable's directory with a trailing separator, so plain
        // concatenation forms the path.
        if (const char *base = SDL_GetBasePath()) {
            std::string beside = std::string(base) + path;
            if (file_opens(beside.c_str()))
                return beside;
        }
    }
    // Otherwise, or when the copy beside the executable does not open, the path is used as given,
    // relative to the working directory.
    return path;
}

static bool is_single_glsl_file(const char *path)
{
    size_t length = std::strlen(path);
    // length > 4 keeps path + length - 5 inside the string. For example "a.glsl" has length 6 and
    // compares from index 1.
    return length > 4 && std::strcmp(path + length - 5, ".glsl") == 0;
}

GlslShader *GlslShader_ReadPreset(const char *path)
{
    GlslShader *shader = new GlslShader();
    shader->preset_path = choose_preset_file(path);
    const char *used = shader->preset_path.c_str();
    // The test uses the path as passed, not the chosen one. A single .glsl file becomes a one-pass
    // preset whose pass source is the chosen file, and no preset lines are read.
    if (is_single_glsl_file(path)) {
        shader->single_file = true;
        set_pass_count(shader, 1);
        shader->passes[1].path = shader->preset_path;
        return shader;
    }
    // A file that cannot be read leaves pass_count 0 and leads to the message below.
    char *text = ReadWholeFile(used, nullptr);
    bool said_why = false;
    if (text) {
        said_why = !read_preset_lines(shader, used, text);
        std::free(text);
    }
    if (shader->pass_count == 0) {
        if (!said_why)
            std::fprintf(stderr, "Unable to read file '%s'\n", used);
        delete shader;
        return nullptr;
    }
    return shader;
}

// ---- reading pass sources -------------------------------------------------------------------------------

// Files being read, outermost first, by their canonical path: an include back into one is a cycle.
struct IncludeStack {
    // Entries can be empty when a file has no canonical path. Such entries never match in the
    // cycle test.
    std::vector<std::string> files;
    bool cycle = false;  // an include back into one of them was left out
};

// Resolves links and relative parts so two spellings of one file compare equal. Empty when the
// path cannot be resolved, for example when the file does not exist.
static std::string canonical_or_empty(const char *path)
{
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(path, error);
    return error ? std::string() : canonical.string();
}

static void read_shader_file(GlslShader *shader, const char *path, ByteArray *source, IncludeStack *stack);

static void read_include(GlslShader *shader, const char *including, char *rest, ByteArray *source,
                         IncludeStack *stack)
{
    char *cursor = rest;
    const char *name = NextPossiblyQuotedString(&cursor);
    // The include name is resolved by ReplaceFilenameWithNewPath against the including file's
    // path. A missing name becomes the empty string.
    char *resolved = ReplaceFilenameWithNewPath(including, name ? name : "");
    std::string canonical = canonical_or_empty(resolved);
    bool cycle = false;
    for (const std::string &open : stack->files)
        cycle = cycle || (!canonical.empty() && open == canonical);
    // The include line is left out and the cycle flag makes GlslShader_ReadPassSource reject the
    // whole pass.
    if (cycle) {
        std::fprintf(stderr, "Not including '%s': it is already being read (an include cycle)\n", resolved);
        stack->cycle = true;
    } else if (stack->files.size() > (size_t)kGlslMaxIncludeDepth) {
        std::fprintf(stderr, "Not including '%s': includes nest at most %d deep\n", resolved,
                     (int)kGlslMaxIncludeDepth);
    } else {
        // The included text is appended to the same source at the point of the directive.
        read_shader_file(shader, resolved, source, stack);
    }
    std::free(resolved);
}

// "#pragma parameter NAME "description" default minimum maximum": the parameter's range and, unless the
// preset set it, its value.
static void read_pragma_parameter(GlslShader *shader, char *rest)
{
    char *cursor = rest;
    const char *words[5] = {};
    for (const char *&word : words)
        word = NextPossiblyQuotedString(&cursor);
    if (!words[0] || !words[0][0])
        return;
    GlslParameter *parameter = find_parameter(shader, words[0]);
    if (!parameter)
        parameter = add_parameter(shader, words[0]);
    float numbers[3] = {};
    for (int i = 0; i < 3; i++)
        numbers[i] = words[2 + i] ? parse_float(words[2 + i]) : 0.0f;
    if (!parameter->preset_set)
        parameter->value = numbers[0];
    parameter->minimum = numbers[1];
    parameter->maximum = numbers[2];
}

static void read_shader_file(GlslShader *shader, const char *path, ByteArray *source, IncludeStack *stack)
{
    size_t length = 0;
    char *text = ReadWholeFile(path, &length);
    if (!text) {
        std::fprintf(stderr, "Unable to read file '%s'\n", path);
        return;
    }
    // Pushed before the lines are read, so includes inside this file see it as open.
    stack->files.push_back(canonical_or_empty(path));
    char *cursor = text;
    char *end = text + length;
    while (cursor < end) {
        char *line = cursor;
        char *feed = static_cast<char *>(std::memchr(line, '\n', (size_t)(end - line)));
        // The last line may have no feed; its length then runs to the end of the text.
        size_t line_length = feed ? (size_t)(feed - line) : (size_t)(end - line);
        line[line_length] = '\0';
        cursor = line + line_length + 1;
        // Leading blanks are removed from every line, including the lines copied to the source. So
        // an indented "#version" on the first line still lands at byte 0, where
        // GlslPass_StageTexts looks for it.
        while (*line == ' ' || *line == '\t')
            line++;
        if (std::strncmp(line, kInclude, sizeof(kInclude) - 1) == 0) {
            read_include(shader, path, line + sizeof(kInclude) - 1, source, stack);
        } else if (std::strncmp(line, kPragmaParameter, sizeof(kPragmaParameter) - 1) == 0) {
            read_pragma_parameter(shader, line + sizeof(kPragmaParameter) - 1);
        } else {
            // Copied up to its first NUL byte, with a feed added back.
            ByteArray_AppendData(source, line, std::strlen(line));
            ByteArray_AppendData(source, "\n", 1);
        }
    }
    // Popped after the whole file, so sibling includes of the same file are not mistaken for
    // cycles.
    stack->files.pop_back();
    std::free(text);
}

bool GlslShader_ReadShaderFile(GlslShader *shader, const char *path, ByteArray *source)
{
    IncludeStack stack;
    read_shader_file(shader, path, source, &stack);
    // False only for a left-out include cycle. Files that cannot be read still give true, and the
    // caller detects an empty source instead.
    return !stack.cycle;
}

bool GlslShader_ReadPassSource(GlslShader *shader, int32_t index, ByteArray *source)
{
    // The one ByteArray is reused for every pass, so it is emptied first.
    source->size = 0;
    GlslPass *pass = &shader->passes[(size_t)index];
    if (pass->path.empty()) {
        // The index is a record index, one above the preset's shaderN number, so N is printed as
        // index - 1.
        std::fprintf(stderr, "shader%d attribute missing\n", (int)(index - 1));
        return false;
    }
    // A single .glsl file's path is already the chosen file. Otherwise the pass path is resolved
    // against the preset's path.
    char *resolved = shader->single_file ? nullptr
                                         : ReplaceFilenameWithNewPath(shader->preset_path.c_str(), pass->path.c_str());
    bool whole = GlslShader_ReadShaderFile(shader, resolved ? resolved : pass->path.c_str(), source);
    std::free(resolved);
    if (!whole) {
        std::fprintf(stderr, "Not using the shader in file '%s': its includes run in a circle\n", pass->path.c_str());
        return false;
    }
    // Catches an unreadable or empty pass file, which the include test above does not report.
    if (source->size == 0) {
        std::fprintf(stderr, "Couldn't read shader in file '%s'\n", pass->path.c_str());
        return false;
    }
    return true;
}

void GlslShader_ClampParameters(GlslShader *shader)
{
    for (GlslParameter &parameter : shader->parameters) {
        if (parameter.value < parameter.minimum)
            parameter.value = parameter.minimum;
        else if (parameter.value > parameter.maximum)
            parameter.value = parameter.maximum;
    }
}

// Splits a pass source into three texts for glShaderSource. The "#version" line must stay first in
// GLSL, so the stage defines go after it. For "#version 130\nvoid main…", texts[0] is the 13 bytes
// "#version 130\n" and texts[2] starts at "void". A source with no version line gets "#version
// 330" and keeps all its bytes in texts[2].
void GlslPass_StageTexts(GlslStage stage, const char *source, size_t length, const char *texts[3],
                         int32_t lengths[3])
{
    static const char kDefaultVersion[] = "#version 330\n";
    static const char kVertexDefines[] = "#define VERTEX\n#define PARAMETER_UNIFORM\n";
    static const char kFragmentDefines[] = "#define FRAGMENT\n#define PARAMETER_UNIFORM\n";
    size_t version_length = 0;
    if (length >= 8 && std::memcmp(source, "#version", 8) == 0) {
        const char *feed = static_cast<const char *>(std::memchr(source, '\n', length));
        // A version line with no feed takes the whole source, leaving texts[2] empty.
        version_length = feed ? (size_t)(feed - source) + 1 : length;
        texts[0] = source;
        lengths[0] = (int32_t)version_length;
    } else {
        texts[0] = kDefaultVersion;
        lengths[0] = (int32_t)(sizeof(kDefaultVersion) - 1);
    }
    // The same source is compiled twice, once per stage, and these defines select which half the
    // preset's shader compiles. PARAMETER_UNIFORM is defined for both stages.
    texts[1] = stage == kGlslVertex ? kVertexDefines : kFragmentDefines;
    lengths[1] = (int32_t)(stage == kGlslVertex ? sizeof(kVertexDefines) - 1 : sizeof(kFragmentDefines) - 1);
    texts[2] = source + version_length;
    lengths[2] = (int32_t)(length - version_length);
}

// ---- building (GL) --------------------------------------------------------------------------------------

bool GlslPass_Compile(GlslPass *pass, GlslStage stage, const char *source, size_t length)
{
    const char *texts[3];
    int32_t lengths[3];
    GlslPass_StageTexts(stage, source, length, texts, lengths);
    GLint gl_lengths[3] = {lengths[0], lengths[1], lengths[2]};
    GLuint shader = g_gl.glCreateShader(stage == kGlslVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    g_gl.glShaderSource(shader, 3, texts, gl_lengths);
    g_gl.glCompileShader(shader);
    GLint ok = 0;
    g_gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    char log[256];
    log[0] = '\0';
    // The log is read on success too, so compiler warnings are printed under "While".
    g_gl.glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    const char *stage_name = stage == kGlslVertex ? "vertex" : "fragment";
    if (!ok || log[0])
        std::fprintf(stderr, "%s compiling %s shader in file '%s':\n%s\n", ok ? "While" : "Error", stage_name,
                     pass->path.c_str(), log);
    // Only a compiled shader is attached. Deleting it right after only flags it in GL, which keeps
    // it while the program holds it.
    if (ok)
        g_gl.glAttachShader(pass->program, shader);
    g_gl.glDeleteShader(shader);
    return ok != 0;
}

static bool link_pass(GlslPass *pass)
{
    // Both stages must already be attached by GlslPass_Compile. Link warnings are printed the same
    // way as compile warnings.
    g_gl.glLinkProgram(pass->program);
    GLint ok = 0;
    g_gl.glGetProgramiv(pass->program, GL_LINK_STATUS, &ok);
    char log[256];
    log[0] = '\0';
    g_gl.glGetProgramInfoLog(pass->program, sizeof(log), nullptr, log);
    if (!ok || log[0])
        std::fprintf(stderr, "%s linking shader in file '%s':\n%s\n", ok ? "While" : "Error", pass->path.c_str(),
                     log);
    return ok != 0;
}

static bool build_pass(GlslPass *pass, const ByteArray *source)
{
    // The program is created before compiling because GlslPass_Compile attaches into it. On
    // failure it stays in the record and GlslShader_Destroy deletes it.
    pass->program = g_gl.glCreateProgram();
    const char *text = reinterpret_cast<const char *>(source->data);
    if (!GlslPass_Compile(pass, kGlslVertex, text, source->size) ||
        !GlslPass_Compile(pass, kGlslFragment, text, source->size) || !link_pass(pass))
        return false;
    // The framebuffer and output texture names are made only for a built pass. Their storage is
    // sized each frame by allocate_pass_target.
    g_gl.glGenFramebuffers(1, &pass->framebuffer);
    g_gl.glGenTextures(1, &pass->output.name);
    return true;
}

// Acts on the texture bound to GL_TEXTURE_2D on the active unit. With mipmaps, linear becomes
// LINEAR_MIPMAP_LINEAR and nearest becomes NEAREST_MIPMAP_NEAREST for minifying only, since
// magnifying cannot use mipmaps.
static void set_texture_sampling(uint32_t filter, bool mipmap, uint32_t wrap_mode)
{
    GLint min_filter = (GLint)filter;
    if (mipmap)
        min_filter = filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLint)wrap_mode);
    g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLint)wrap_mode);
    g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)filter);
    g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
}

// Uploads a decoded PNG of 1 to 4 channels. One- and two-channel pictures become red and red-green
// textures whose swizzle shows them as grey (and grey with alpha), the core-profile form of luminance.
static void upload_lookup_picture(const uint8_t *pixels, int width, int height, int channels)
{
    static const GLint kGrey[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
    static const GLint kGreyAlpha[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
    GLint internal_format = GL_RGBA;
    GLenum format = GL_RGBA;
    // Three channels keep a GL_RGBA internal format, and GL fills alpha with 1.
    if (channels == 3) {
        format = GL_RGB;
    } else if (channels == 2) {
        internal_format = GL_RG8;
        format = GL_RG;
        g_gl.glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, kGreyAlpha);
    } else if (channels == 1) {
        internal_format = GL_R8;
        format = GL_RED;
        g_gl.glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, kGrey);
    }
    // Rows of 1 to 3 bytes a pixel are packed tight, not padded to 4 bytes.
    g_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g_gl.glTexImage2D(GL_TEXTURE_2D, 0, internal_format, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
    // Put back to 4, the GL default, for later uploads.
    g_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

static void load_lookup_texture(GlslShader *shader, GlslLookupTexture *lookup)
{
    // The texture is made and its sampling set even when there is no path or the PNG fails. The
    // pass then samples an empty texture.
    g_gl.glGenTextures(1, &lookup->texture);
    g_gl.glBindTexture(GL_TEXTURE_2D, lookup->texture);
    set_texture_sampling(lookup->filter, lookup->mipmap, lookup->wrap_mode);
    if (lookup->path.empty())
        return;
    char *resolved = ReplaceFilenameWithNewPath(shader->preset_path.c_str(), lookup->path.c_str());
    int width = 0;
    int height = 0;
    int channels = 0;
    // A last argument of 0 keeps the file's own channel count, which upload_lookup_picture uses to
    // choose a format.
    stbi_uc *pixels = stbi_load(resolved, &width, &height, &channels, 0);
    if (pixels) {
        upload_lookup_picture(pixels, width, height, channels);
        stbi_image_free(pixels);
        // Mipmaps are built after the upload, from the level just stored.
        if (lookup->mipmap)
            g_gl.glGenerateMipmap(GL_TEXTURE_2D);
    } else {
        std::fprintf(stderr, "Unable to read PNG '%s'\n", resolved);
    }
    std::free(resolved);
}

// For prefix "Pass1" it looks up "Pass1Texture", "Pass1InputSize", "Pass1TextureSize" and the
// attribute "Pass1TexCoord". With the Input set's empty prefix, the names are plain "Texture" and
// so on. A name not in the program gives -1.
static void GlslTextureUniform_Read(GLuint program, const char *prefix, GlslTextureUniform *set)
{
    static const char *const kEndings[3] = {"Texture", "InputSize", "TextureSize"};
    int32_t *uniforms[3] = {&set->texture, &set->input_size, &set->texture_size};
    char name[64];
    for (int i = 0; i < 3; i++) {
        std::snprintf(name, sizeof(name), "%s%s", prefix, kEndings[i]);
        *uniforms[i] = g_gl.glGetUniformLocation(program, name);
    }
    std::snprintf(name, sizeof(name), "%sTexCoord", prefix);
    set->tex_coord = g_gl.glGetAttribLocation(program, name);
}

static void locate_pass_names(GlslShader *shader, int32_t index)
{
    GlslPass *pass = &shader->passes[(size_t)index];
    GLuint program = pass->program;
    // The program must be current, since glUniformMatrix4fv sets a uniform of the current program.
    // The matrix is constant, so it is set once here and not per frame.
    g_gl.glUseProgram(program);
    GLint mvp = g_gl.glGetUniformLocation(program, "MVPMatrix");
    if (mvp >= 0)
        g_gl.glUniformMatrix4fv(mvp, 1, GL_FALSE, kMvpMatrix);
    char prefix[32];
    for (int32_t set = 0; set < kGlslSetCount; set++)
        GlslTextureUniform_Read(program, GlslSetPrefix(set, prefix), &pass->sets[set]);
    pass->output_size = g_gl.glGetUniformLocation(program, "OutputSize");
    pass->frame_count = g_gl.glGetUniformLocation(program, "FrameCount");
    pass->frame_direction = g_gl.glGetUniformLocation(program, "FrameDirection");
    pass->lut_tex_coord = g_gl.glGetAttribLocation(program, "LUTTexCoord");
    pass->vertex_coord = g_gl.glGetAttribLocation(program, "VertexCoord");
    for (int32_t i = 0; i < kGlslMaxLookupTextures; i++)
        pass->lookup_texture[i] = i < (int32_t)shader->lookups.size()
                                      ? g_gl.glGetUniformLocation(program, shader->lookups[(size_t)i].name.c_str())
                                      : -1;
    // Locations are kept per pass at index - 1, because each program has its own numbering.
    for (GlslParameter &parameter : shader->parameters)
        parameter.location[index - 1] = g_gl.glGetUniformLocation(program, parameter.name.c_str());
    // Prev reads one earlier frame, Prev<k> the (k + 1)th.
    for (int32_t k = 0; k <= 6; k++)
        if (pass->sets[kGlslSetPrev + k].texture >= 0 && shader->history_depth < k + 1)
            shader->history_depth = k + 1;
}

// With depth 2, names go into slots 7 and 6. On frame 0, Render stores the frame in slot 0 and
// hands back slot (0 - 2) mod 8 = 6. On frame 1 it hands back slot 7, and on frame 2 it hands back
// slot 0, frame 0's texture, which is no longer needed.
static void create_history_and_buffers(GlslShader *shader)
{
    // The ring fills downwards from its last slot: Render stores frame f into slot f mod 8 and hands the
    // caller the slot depth frames behind, which these records supply for the first frames.
    for (int32_t i = 0; i < shader->history_depth; i++)
        g_gl.glGenTextures(1, &shader->history[kGlslHistorySlots - 1 - i].name);
    // The buffer holds both 32-byte rows of kTexCoords. The vertex array stays empty until Render
    // points attributes into this buffer.
    g_gl.glGenBuffers(1, &shader->vertex_buffer);
    g_gl.glBindBuffer(GL_ARRAY_BUFFER, shader->vertex_buffer);
    g_gl.glBufferData(GL_ARRAY_BUFFER, sizeof(kTexCoords), kTexCoords, GL_STATIC_DRAW);
    g_gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    g_gl.glGenVertexArrays(1, &shader->vertex_array);
}

GlslShader *GlslShader_CreateFromFile(const char *path)
{
    GlslShader *shader = GlslShader_ReadPreset(path);
    if (!shader)
        return nullptr;
    ByteArray source{};
    bool ok = true;
    // Stops at the first pass that cannot be read or built. Every pass before it is already built.
    for (int32_t i = 1; ok && i <= shader->pass_count; i++)
        ok = GlslShader_ReadPassSource(shader, i, &source) && build_pass(&shader->passes[(size_t)i], &source);
    ByteArray_Destroy(&source);
    if (!ok) {
        // Destroy frees the programs and names made so far.
        GlslShader_Destroy(shader);
        return nullptr;
    }
    for (GlslLookupTexture &lookup : shader->lookups)
        load_lookup_texture(shader, &lookup);
    g_gl.glBindTexture(GL_TEXTURE_2D, 0);
    GlslShader_ClampParameters(shader);
    for (int32_t i = 1; i <= shader->pass_count; i++)
        locate_pass_names(shader, i);
    g_gl.glUseProgram(0);
    // Runs after locate_pass_names because history_depth is only known then.
    create_history_and_buffers(shader);
    return shader;
}

void GlslShader_Destroy(GlslShader *shader)
{
    if (!shader)
        return;
    // Record 0 is skipped because it only ever holds a copy of the caller's frame.
    for (size_t i = 1; i < shader->passes.size(); i++) {
        GlslPass *pass = &shader->passes[i];
        if (pass->program)
            g_gl.glDeleteProgram(pass->program);
        if (pass->output.name)
            g_gl.glDeleteTextures(1, &pass->output.name);
        if (pass->framebuffer)
            g_gl.glDeleteFramebuffers(1, &pass->framebuffer);
    }
    for (GlslLookupTexture &lookup : shader->lookups)
        if (lookup.texture)
            g_gl.glDeleteTextures(1, &lookup.texture);
    // The ring can hold textures that came from the caller's frames, and those are deleted here as
    // well.
    for (GlTexture &slot : shader->history)
        if (slot.name)
            g_gl.glDeleteTextures(1, &slot.name);
    if (shader->vertex_buffer)
        g_gl.glDeleteBuffers(1, &shader->vertex_buffer);
    if (shader->vertex_array)
        g_gl.glDeleteVertexArrays(1, &shader->vertex_array);
    delete shader;
}

// ---- rendering --------------------------------------------------------------------------------------------

// Hands out texture units and remembers the attributes a pass enabled.
struct RenderCtx {
    GlslShader *shader;
    // Zero-initialised per pass, so units are handed out from 0. The input is always bound first
    // and so lands on unit 0, the unit set_input_sampling configured.
    GLint next_unit;
    uint32_t tex_coord_offset;
    // Room for each set's TexCoord attribute plus LUTTexCoord and VertexCoord.
    int32_t enabled[kGlslSetCount + 2];
    int32_t enabled_count;
};

static void enable_tex_coord(RenderCtx *ctx, int32_t location, uint32_t offset)
{
    if (location < 0)
        return;
    // The last argument is a byte offset into the bound vertex buffer, 0 or 32.
    g_gl.glVertexAttribPointer((GLuint)location, 2, GL_FLOAT, GL_FALSE, 0, (const void *)(uintptr_t)offset);
    g_gl.glEnableVertexAttribArray((GLuint)location);
    // Remembered so Render can disable the attribute after the draw. Entries past the array's size
    // are not recorded.
    if (ctx->enabled_count < (int32_t)(sizeof(ctx->enabled) / sizeof(ctx->enabled[0])))
        ctx->enabled[ctx->enabled_count++] = location;
}

static void bind_sampler(RenderCtx *ctx, int32_t location, GLuint texture)
{
    // Each sampler gets the next unit in call order, so the numbering of units depends on the
    // order of calls in bind_pass_uniforms.
    g_gl.glActiveTexture((GLenum)(GL_TEXTURE0 + ctx->next_unit));
    g_gl.glBindTexture(GL_TEXTURE_2D, texture);
    g_gl.glUniform1i(location, ctx->next_unit);
    ctx->next_unit++;
}

static void RenderCtx_SetGlslTextureUniform(RenderCtx *ctx, const GlslTextureUniform *set, uint16_t width,
                                            uint16_t height, GLuint texture)
{
    if (set->texture >= 0)
        bind_sampler(ctx, set->texture, texture);
    if (set->input_size >= 0)
        g_gl.glUniform2f(set->input_size, (float)width, (float)height);
    // Textures are allocated at exactly their size, so TextureSize and InputSize carry the same
    // numbers.
    if (set->texture_size >= 0)
        g_gl.glUniform2f(set->texture_size, (float)width, (float)height);
    enable_tex_coord(ctx, set->tex_coord, ctx->tex_coord_offset);
}

// One output dimension of a pass, kept within what a texture record and GL can hold.
static uint16_t pass_extent(uint8_t scale_type, float scale, int32_t viewport, uint16_t previous, bool last,
                            GLint max_size)
{
    double extent;
    switch (scale_type) {
    // For example a viewport of 1280 with scale 2 gives 2560, before the limit below.
    case kGlslScaleViewport: extent = (double)viewport * scale; break;
    case kGlslScaleAbsolute: extent = scale; break;
    case kGlslScaleSource: extent = (double)previous * scale; break;
    // With no scale type, the last pass fills the viewport and the other passes scale the previous
    // output. An input of 256 with scale 1.5 gives 384.
    default: extent = last ? (double)viewport : (double)previous * scale; break;
    }
    // A scale of 0 or less, or one past the largest texture, would leave an unusable target.
    if (!(extent >= 1.0))
        return 1;
    // The limit is the smaller of GL_MAX_TEXTURE_SIZE and 65535, the largest a uint16_t width can
    // hold. A max_size of 0 or less leaves 65535.
    double limit = max_size > 0 && max_size < 65535 ? (double)max_size : 65535.0;
    // Truncates toward zero: 100 × 0.333 gives 33.
    return (uint16_t)(extent < limit ? (int32_t)extent : (int32_t)limit);
}

static void allocate_pass_target(const GlslPass *pass)
{
    // The storage is specified again every frame at the computed size, so a changed window size
    // takes effect at once.
    g_gl.glBindTexture(GL_TEXTURE_2D, pass->output.name);
    GLint internal_format = GL_RGBA;
    GLenum type = GL_UNSIGNED_INT_8_8_8_8;
    if (pass->srgb_framebuffer) {
        // Stays enabled through this pass's draw, and Render disables it afterwards.
        g_gl.glEnable(GL_FRAMEBUFFER_SRGB);
        internal_format = GL_SRGB8_ALPHA8;
    } else if (pass->float_framebuffer) {
        internal_format = GL_RGBA32F;
        type = GL_FLOAT;
    }
    g_gl.glTexImage2D(GL_TEXTURE_2D, 0, internal_format, pass->output.width, pass->output.height, 0, GL_RGBA, type,
                      nullptr);
    g_gl.glViewport(0, 0, pass->output.width, pass->output.height);
    // The viewport is set to the whole target, and the output texture becomes the framebuffer's
    // colour attachment.
    g_gl.glBindFramebuffer(GL_FRAMEBUFFER, pass->framebuffer);
    g_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pass->output.name, 0);
}

static void set_input_sampling(const GlslPass *pass, const GlTexture *input, bool last)
{
    uint32_t filter = pass->filter;
    // With no filter key, only the last pass follows the LinearFiltering setting; the others
    // sample nearest.
    if (!filter)
        filter = last && g_config.LinearFiltering ? GL_LINEAR : GL_NEAREST;
    g_gl.glActiveTexture(GL_TEXTURE0);
    g_gl.glBindTexture(GL_TEXTURE_2D, input->name);
    // These settings belong to the input texture itself, so later passes that sample that texture
    // as a Pass<n> set see them too.
    set_texture_sampling(filter, pass->mipmap_input, pass->wrap_mode);
    if (pass->mipmap_input)
        g_gl.glGenerateMipmap(GL_TEXTURE_2D);
}

static void bind_pass_uniforms(RenderCtx *ctx, int32_t index)
{
    GlslShader *shader = ctx->shader;
    GlslPass *pass = &shader->passes[(size_t)index];
    // Pass 1's input is record 0, the frame passed to Render.
    const GlTexture *input = &shader->passes[(size_t)index - 1].output;
    const GlTexture *orig = &shader->passes[0].output;
    RenderCtx_SetGlslTextureUniform(ctx, &pass->sets[kGlslSetInput], input->width, input->height, input->name);
    if (pass->output_size >= 0)
        g_gl.glUniform2f(pass->output_size, (float)pass->output.width, (float)pass->output.height);
    if (pass->frame_count >= 0) {
        uint32_t count = shader->frame_counter;
        // For example with a modulus of 100, frame 250 gives FrameCount 50.
        if (pass->frame_count_mod > 0)
            count %= (uint32_t)pass->frame_count_mod;
        g_gl.glUniform1i(pass->frame_count, (GLint)count);
    }
    if (pass->frame_direction >= 0)
        g_gl.glUniform1i(pass->frame_direction, 1);
    enable_tex_coord(ctx, pass->lut_tex_coord, ctx->tex_coord_offset);
    // VertexCoord always uses the first row, the unit square that kMvpMatrix maps to the whole
    // target. Only the texture coordinates flip for the last pass.
    enable_tex_coord(ctx, pass->vertex_coord, 0);
    RenderCtx_SetGlslTextureUniform(ctx, &pass->sets[kGlslSetOrig], orig->width, orig->height, orig->name);
    for (int32_t j = 0; j < shader->history_depth; j++) {
        // Prev j is the frame j + 1 before this one. At frame_counter 5, j = 0 reads slot 4.
        // Unsigned wrap-around gives the right slot even at frame 0, because 2^32 is a multiple of
        // the 8 slots.
        const GlTexture *earlier = &shader->history[(shader->frame_counter - 1u - (uint32_t)j) % kGlslHistorySlots];
        // Width 0 also marks the names made at build time, which hold no frame yet.
        if (earlier->width == 0)
            continue;  // the ring has not seen that many frames yet
        RenderCtx_SetGlslTextureUniform(ctx, &pass->sets[kGlslSetPrev + j], earlier->width, earlier->height,
                                        earlier->name);
    }
    for (size_t i = 0; i < shader->lookups.size(); i++)
        if (pass->lookup_texture[i] >= 0)
            bind_sampler(ctx, pass->lookup_texture[i], shader->lookups[i].texture);
    // Pass<j> is the output of earlier pass j. Only passes before this one have output this frame.
    for (int32_t j = 1; j < index; j++) {
        const GlTexture *out = &shader->passes[(size_t)j].output;
        RenderCtx_SetGlslTextureUniform(ctx, &pass->sets[kGlslSetPass0 + j], out->width, out->height, out->name);
    }
    // PassPrev<k> counts back from this pass: in pass 3, pass 2 is PassPrev1 and pass 1 is
    // PassPrev2.
    for (int32_t j = 1; j < index; j++) {
        const GlTexture *out = &shader->passes[(size_t)j].output;
        RenderCtx_SetGlslTextureUniform(ctx, &pass->sets[kGlslSetPassPrev0 + index - j], out->width, out->height,
                                        out->name);
    }
    for (const GlslParameter &parameter : shader->parameters)
        if (parameter.location[index - 1] >= 0)
            g_gl.glUniform1f(parameter.location[index - 1], parameter.value);
}

void GlslShader_Render(GlslShader *shader, GlTexture *frame, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Record 0 takes the frame so pass 1 reads it as its input and every pass reads it as Orig.
    shader->passes[0].output = *frame;
    GLint window_framebuffer = 0;
    // The framebuffer bound on entry, often the window, is where the last pass draws and what is
    // bound again at the end.
    g_gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &window_framebuffer);
    GLint max_size = 0;
    g_gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // A core context draws nothing without a vertex array: the preset's own one carries its attributes.
    g_gl.glBindVertexArray(shader->vertex_array);
    g_gl.glBindBuffer(GL_ARRAY_BUFFER, shader->vertex_buffer);
    for (int32_t i = 1; i <= shader->pass_count; i++) {
        GlslPass *pass = &shader->passes[(size_t)i];
        const GlTexture *input = &shader->passes[(size_t)i - 1].output;
        bool last = i == shader->pass_count;
        // Each pass's size comes from the previous pass's output, so the passes must run in order.
        pass->output.width = pass_extent(pass->scale_type_x, pass->scale_x, width, input->width, last, max_size);
        pass->output.height = pass_extent(pass->scale_type_y, pass->scale_y, height, input->height, last, max_size);
        if (!last) {
            allocate_pass_target(pass);
        } else {
            // The last pass draws straight into the caller's rectangle. Its computed output size
            // is used only for OutputSize.
            g_gl.glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)window_framebuffer);
            g_gl.glViewport(x, y, width, height);
        }
        set_input_sampling(pass, input, last);
        g_gl.glUseProgram(pass->program);
        // A fresh context for each pass, so texture units and the attribute list start again from
        // zero.
        RenderCtx ctx{};
        ctx.shader = shader;
        ctx.tex_coord_offset = last ? (uint32_t)kLastPassTexCoordOffset : 0u;
        bind_pass_uniforms(&ctx, i);
        // Unit 0 is made active again after binding, leaving GL in the state set_input_sampling
        // expects for the next pass.
        g_gl.glActiveTexture(GL_TEXTURE0);
        g_gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Attributes are disabled so the next pass's program does not read locations it never set.
        for (int32_t k = 0; k < ctx.enabled_count; k++)
            g_gl.glDisableVertexAttribArray((GLuint)ctx.enabled[k]);
        // The last pass never called allocate_pass_target, so only intermediate passes enabled
        // sRGB writes.
        if (pass->srgb_framebuffer && !last)
            g_gl.glDisable(GL_FRAMEBUFFER_SRGB);
    }
    g_gl.glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)window_framebuffer);
    g_gl.glUseProgram(0);
    g_gl.glBindTexture(GL_TEXTURE_2D, 0);
    g_gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    g_gl.glBindVertexArray(0);
    if (shader->history_depth > 0) {
        // The frame joins the ring; the caller gets the oldest texture back for its next upload.
        shader->history[shader->frame_counter % kGlslHistorySlots] = *frame;
        // The slot depth frames back is no longer needed by the next frame. For example with depth
        // 1 at frame 10, frame 9's texture in slot 1 goes back to the caller. The slot is then
        // cleared so GlslShader_Destroy does not delete a texture the caller now holds.
        GlTexture *oldest = &shader->history[(shader->frame_counter - (uint32_t)shader->history_depth) % kGlslHistorySlots];
        *frame = *oldest;
        *oldest = GlTexture{};
    }
    // Counts every frame, with or without history. It drives FrameCount and the ring slots.
    shader->frame_counter++;
}
