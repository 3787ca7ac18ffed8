// GLSL shader presets for the OpenGL renderer: a preset file of key = value lines (or one ".glsl" source)
// names up to 20 passes, lookup textures and tunable parameters; the frame runs through the passes, each
// into a texture of its own and the last into the output rectangle, with a ring of earlier frames.
// Reading a preset and its sources (GlslShader_ReadPreset, GlslShader_ReadPassSource, GlslShader_ReadShaderFile,
// GlslPass_StageTexts) makes no GL call, so the format is checked without a context; everything else needs
// the renderer's context current. Threading: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ByteArray;

// A GL texture and the size of the picture it holds; width 0 marks a record that holds no picture yet.
struct GlTexture {
    uint32_t name;
    uint16_t width;
    uint16_t height;
};

enum : int32_t {
    kGlslMaxPasses = 20,
    kGlslMaxLookupTextures = 10,
    kGlslHistorySlots = 8,  // ring of earlier frames; Prev to Prev6 read at most 7 of them
    kGlslMaxIncludeDepth = 11,  // "#include" nests at most this deep below a pass's own source
};

enum GlslScaleType : uint8_t { kGlslScaleUnset = 0, kGlslScaleSource = 1, kGlslScaleViewport = 2, kGlslScaleAbsolute = 3 };

enum GlslStage : uint8_t { kGlslVertex = 0, kGlslFragment = 1 };

// The name sets a pass may use. Each set is a prefix of four names: <prefix>Texture (sampler),
// <prefix>InputSize, <prefix>TextureSize (uniforms) and <prefix>TexCoord (attribute).
enum : int32_t {
    kGlslSetInput = 0,       // empty prefix: the pass's input
    kGlslSetOrig = 1,        // the frame handed to Render
    kGlslSetPrev = 2,        // Prev, then Prev1 .. Prev6 at kGlslSetPrev + 1 .. + 6
    kGlslSetPass0 = 9,       // Pass0 .. Pass19
    kGlslSetPassPrev0 = 29,  // PassPrev0 .. PassPrev19
    kGlslSetCount = 49,
};
// The prefix of name set `set` (0 .. kGlslSetCount - 1) in buffer (at least 32 bytes); returns buffer.
const char *GlslSetPrefix(int32_t set, char *buffer);

// GL locations of one name set; -1 for a name the program does not use.
struct GlslTextureUniform {
    int32_t texture;
    int32_t input_size;
    int32_t texture_size;
    int32_t tex_coord;
};

struct GlslPass {
    std::string path;  // source file as the preset names it (shaderN); empty until given
    uint8_t scale_type_x;  // GlslScaleType
    uint8_t scale_type_y;
    bool float_framebuffer;
    bool srgb_framebuffer;
    bool mipmap_input;
    float scale_x;
    float scale_y;
    uint32_t wrap_mode;  // GL wrap enum for the pass's input
    int32_t frame_count_mod;  // 0: FrameCount is not wrapped
    uint32_t filter;          // 0 unset, else GL_NEAREST or GL_LINEAR for the pass's input
    uint32_t program;
    uint32_t framebuffer;
    GlTexture output;
    GlslTextureUniform sets[kGlslSetCount];
    int32_t output_size;
    int32_t frame_count;
    int32_t frame_direction;
    int32_t lut_tex_coord;
    int32_t vertex_coord;
    int32_t lookup_texture[kGlslMaxLookupTextures];  // sampler of each lookup texture, -1 when unused
};

struct GlslParameter {
    std::string name;
    bool preset_set;  // the preset gave the value: "#pragma parameter" defaults do not replace it
    float value;
    float minimum;
    float maximum;
    int32_t location[kGlslMaxPasses];  // per pass, -1 when that pass does not use it
};

struct GlslLookupTexture {
    std::string name;  // the sampler uniform's name
    std::string path;  // may be empty: a texture without a picture
    uint32_t filter;   // GL_NEAREST (default) or GL_LINEAR
    uint32_t wrap_mode;
    bool mipmap;
    uint32_t texture;
};

struct GlslShader {
    int32_t pass_count;  // 1 .. 20 once read
    // pass_count + 1 records: element 0 is not a pass, its output holds the frame handed to Render;
    // elements 1 .. pass_count are the passes in order (the preset's key index k is element k + 1).
    std::vector<GlslPass> passes;
    std::vector<GlslParameter> parameters;   // in the order first seen
    std::vector<GlslLookupTexture> lookups;  // at most kGlslMaxLookupTextures, in the order given
    bool textures_listed;                    // "textures" was read: later such lines are ignored
    std::string preset_path;                 // the file read; pass sources resolve against its folder
    bool single_file;                        // a ".glsl" file used as the only pass
    uint32_t vertex_buffer;  // the texture-coordinate table
    uint32_t vertex_array;
    uint32_t frame_counter;
    int32_t history_depth;  // 0 .. 7
    GlTexture history[kGlslHistorySlots];
};

// Loads a preset, or a single ".glsl" source as one pass, and builds its programs, lookup textures and
// history ring. Null after printing why (the renderer then draws the plain frame).
GlslShader *GlslShader_CreateFromFile(const char *path);
// Renders the frame in *frame through every pass into the rectangle x, y, width, height (a GL viewport) of
// the framebuffer bound now. With a history ring *frame may come back as another texture of the ring (the
// caller uploads the next frame into whatever record it then holds).
void GlslShader_Render(GlslShader *shader, GlTexture *frame, int32_t x, int32_t y, int32_t width, int32_t height);
// Frees a preset and everything it holds (null allowed). GL objects are deleted only where they were made,
// so a preset that was only read needs no context.
void GlslShader_Destroy(GlslShader *shader);

// ---- reading (no GL) ------------------------------------------------------------------------------------
// Steps of the load before any GL object: picks the file ("assets/shaders/..." beside the executable
// first), reads the preset's keys or takes a ".glsl" file as one pass. Null after printing why.
GlslShader *GlslShader_ReadPreset(const char *path);
// Pass `index` (1 .. pass_count)'s source, expanded, into *source (emptied first). False after printing
// why: a pass without a source, nothing read, or an include cycle (a file that includes itself, or A
// including B including A), whose text is not the shader its author meant.
bool GlslShader_ReadPassSource(GlslShader *shader, int32_t index, ByteArray *source);
// Appends the expanded source of one file: "#include" lines replaced by the named file (resolved against
// the including file's folder; at most kGlslMaxIncludeDepth deep, never back into a file being read),
// "#pragma parameter" lines taken into the preset's parameters, every other line kept. False when an
// include back into a file being read was left out (the rest is still appended).
bool GlslShader_ReadShaderFile(GlslShader *shader, const char *path, ByteArray *source);
// Brings every parameter's value into its minimum .. maximum.
void GlslShader_ClampParameters(GlslShader *shader);
// The pass addressed by a key of the form prefix + decimal index below the pass count, or null.
GlslPass *ParseConfigKeyPass(GlslShader *shader, const char *key, const char *prefix);
// The three pieces one stage is compiled from: the version line (the source's own first line when it
// begins with "#version", else "#version 330\n"), the stage's defines, then the rest of the source.
void GlslPass_StageTexts(GlslStage stage, const char *source, size_t length, const char *texts[3],
                         int32_t lengths[3]);

// ---- GL ---------------------------------------------------------------------------------------------------
// Compiles one stage of a pass and attaches it to the pass's program; false after printing the log.
bool GlslPass_Compile(GlslPass *pass, GlslStage stage, const char *source, size_t length);
