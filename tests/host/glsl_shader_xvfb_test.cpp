// Shader presets rendered through a real OpenGL 3.3 core context (Mesa under the Xvfb fixture): presets
// written by the test, the frame uploaded as the renderer uploads it, the passes drawn into a framebuffer
// of the test's own and read back with glReadPixels. glGetError must stay clean after every frame.
#include "host/glsl_shader.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform_gl_funcs.h"
#include "host/qrv_config.h"
#include "support/test_support.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

namespace fs = std::filesystem;

void write_text(const fs::path &path, const std::string &text)
{
    testsupport::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A pass source in the usual one-file form: VERTEX and FRAGMENT select the stage.
std::string pass_source(const std::string &fragment_declarations, const std::string &fragment_body)
{
    return "#if defined(VERTEX)\n"
           "in vec4 VertexCoord;\n"
           "in vec2 TexCoord;\n"
           "out vec2 tex;\n"
           "uniform mat4 MVPMatrix;\n"
           "void main() { gl_Position = MVPMatrix * VertexCoord; tex = TexCoord; }\n"
           "#elif defined(FRAGMENT)\n"
           "in vec2 tex;\n"
           "out vec4 FragColor;\n" +
           fragment_declarations + "\nvoid main() {\n" + fragment_body + "\n}\n#endif\n";
}

const std::string kPassThrough = pass_source("uniform sampler2D Texture;", "FragColor = texture(Texture, tex);");

// 0xAARRGGBB, the host's frame pixel.
uint32_t argb(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255)
{
    return a << 24 | r << 16 | g << 8 | b;
}

// The test frame: every pixel of a 256 x 224 frame differs from its neighbours.
uint32_t pattern(int32_t x, int32_t y)
{
    return argb((uint32_t)x, (uint32_t)y, (uint32_t)(x * 7 + y * 3) & 255u);
}

// The colour the target is cleared to before every frame.
const uint32_t kClear = 0xFF103050u;

uint32_t inverted(uint32_t p)
{
    return (p & 0xFF000000u) | (~p & 0x00FFFFFFu);
}

class GlslRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(testsupport::use_xvfb_display(&why)) << why;
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE);
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        window_ = SDL_CreateWindow("glsl test", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        context_ = SDL_GL_CreateContext(window_);
        ASSERT_NE(context_, nullptr) << SDL_GetError();
        ASSERT_TRUE(gl_funcs_load());
        saved_config_ = g_config;
        g_config.LinearFiltering = false;
        g_gl.glGenTextures(1, &frame_.name);
    }

    void TearDown() override
    {
        if (context_) {
            GlslShader_Destroy(shader_);
            if (frame_.name)
                g_gl.glDeleteTextures(1, &frame_.name);
            if (target_texture_)
                g_gl.glDeleteTextures(1, &target_texture_);
            if (target_)
                g_gl.glDeleteFramebuffers(1, &target_);
            SDL_GL_DestroyContext(context_);
        }
        if (window_)
            SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        g_config = saved_config_;
    }

    // A w x h RGBA8 framebuffer, cleared to kClear, bound as the one Render draws its last pass into.
    void make_target(int32_t w, int32_t h)
    {
        target_w_ = w;
        target_h_ = h;
        g_gl.glGenTextures(1, &target_texture_);
        g_gl.glBindTexture(GL_TEXTURE_2D, target_texture_);
        g_gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        g_gl.glGenFramebuffers(1, &target_);
        g_gl.glBindFramebuffer(GL_FRAMEBUFFER, target_);
        g_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_texture_, 0);
    }

    void clear_target()
    {
        g_gl.glBindFramebuffer(GL_FRAMEBUFFER, target_);
        g_gl.glViewport(0, 0, target_w_, target_h_);
        g_gl.glClearColor(0x10 / 255.0f, 0x30 / 255.0f, 0x50 / 255.0f, 1.0f);
        g_gl.glClear(GL_COLOR_BUFFER_BIT);
    }

    // The upload of the OpenGL renderer: new storage when the size changed, else a replace.
    void upload(int32_t w, int32_t h, const std::function<uint32_t(int32_t, int32_t)> &pixel)
    {
        std::vector<uint32_t> pixels((size_t)w * (size_t)h);
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                pixels[(size_t)y * (size_t)w + (size_t)x] = pixel(x, y);
        g_gl.glBindTexture(GL_TEXTURE_2D, frame_.name);
        if (frame_.width == w && frame_.height == h) {
            g_gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
        } else {
            frame_.width = (uint16_t)w;
            frame_.height = (uint16_t)h;
            g_gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
        }
    }

    // Loads a preset (failing the test when it does not load) and keeps it for TearDown.
    void load(const fs::path &path)
    {
        testing::internal::CaptureStderr();
        shader_ = GlslShader_CreateFromFile(path.string().c_str());
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(shader_, nullptr) << err;
        ASSERT_EQ(g_gl.glGetError(), (GLenum)GL_NO_ERROR);
    }

    // One frame through the preset into the viewport, then the target read back (row 0 at the bottom,
    // as GL counts), as 0xAARRGGBB.
    std::vector<uint32_t> render(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        clear_target();
        GlslShader_Render(shader_, &frame_, x, y, w, h);
        EXPECT_EQ(g_gl.glGetError(), (GLenum)GL_NO_ERROR) << "frame " << frames_;
        frames_++;
        std::vector<uint8_t> bytes((size_t)target_w_ * (size_t)target_h_ * 4u);
        g_gl.glBindFramebuffer(GL_FRAMEBUFFER, target_);
        g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_gl.glReadPixels(0, 0, target_w_, target_h_, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        std::vector<uint32_t> out(bytes.size() / 4);
        for (size_t i = 0; i < out.size(); i++)
            out[i] = argb(bytes[i * 4], bytes[i * 4 + 1], bytes[i * 4 + 2], bytes[i * 4 + 3]);
        return out;
    }

    uint32_t at(const std::vector<uint32_t> &pixels, int32_t x, int32_t y) const
    {
        return pixels[(size_t)y * (size_t)target_w_ + (size_t)x];
    }

    SDL_Window *window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    Config saved_config_;
    testsupport::TempDir dir_;
    GlslShader *shader_ = nullptr;
    GlTexture frame_{};
    GLuint target_ = 0;
    GLuint target_texture_ = 0;
    int32_t target_w_ = 0;
    int32_t target_h_ = 0;
    int frames_ = 0;
};

// Counts the pixels of a w x h viewport at vx, vy that differ from expected(vx-local x, row from the top),
// and the target pixels outside it that are not the clear colour; reports the first few.
int32_t mismatches(const std::vector<uint32_t> &pixels, int32_t target_w, int32_t target_h, int32_t vx, int32_t vy,
                   int32_t vw, int32_t vh, const std::function<uint32_t(int32_t, int32_t)> &expected)
{
    int32_t bad = 0;
    for (int32_t y = 0; y < target_h; y++)
        for (int32_t x = 0; x < target_w; x++) {
            bool inside = x >= vx && x < vx + vw && y >= vy && y < vy + vh;
            uint32_t want = inside ? expected(x - vx, vh - 1 - (y - vy)) : kClear;
            uint32_t got = pixels[(size_t)y * (size_t)target_w + (size_t)x];
            if (got != want && bad++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " expected " << want;
        }
    return bad;
}

TEST_F(GlslRenderTest, TwoPassesFirstAtTwiceTheSourceSizeLastIntoTheViewport)
{
    write_text(dir_ / "double.glsl", kPassThrough);
    write_text(dir_ / "check.glsl",
               pass_source("uniform vec2 OutputSize; uniform vec2 InputSize;\n"
                           "uniform sampler2D PassPrev1Texture; uniform vec2 PassPrev1TextureSize;",
                           "bool sizes = OutputSize == vec2(1024.0, 896.0) && InputSize == vec2(512.0, 448.0)"
                           " && PassPrev1TextureSize == vec2(512.0, 448.0);\n"
                           "FragColor = sizes ? texture(PassPrev1Texture, tex) : vec4(1.0, 0.0, 1.0, 1.0);"));
    write_text(dir_ / "two.glslp",
               "shaders = 2\nshader0 = double.glsl\nscale_type0 = source\nscale0 = 2.0\nshader1 = check.glsl\n");
    load(dir_ / "two.glslp");
    make_target(1100, 950);
    upload(256, 224, pattern);
    std::vector<uint32_t> pixels = render(40, 30, 1024, 896);
    EXPECT_EQ(shader_->passes[1].output.width, 512);
    EXPECT_EQ(shader_->passes[1].output.height, 448);
    EXPECT_EQ(shader_->passes[2].output.width, 1024);
    EXPECT_EQ(shader_->passes[2].output.height, 896);
    EXPECT_EQ(mismatches(pixels, 1100, 950, 40, 30, 1024, 896, [](int32_t x, int32_t y) { return pattern(x / 4, y / 4); }),
              0);
}

TEST_F(GlslRenderTest, PassAndPassPrevNameEveryEarlierPassOutput)
{
    // Pass 1 inverts the frame at twice its size; pass 2 draws the original again (from Orig) at that
    // size; the last pass shows pass 1 through PassPrev2 and Pass1 on its left and right halves, and
    // pass 2 through PassPrev1 in its bottom quarter. A name left unbound would read texture unit 0,
    // the last pass's input, which is pass 2's output.
    write_text(dir_ / "invert.glsl",
               pass_source("uniform sampler2D Texture;", "vec4 c = texture(Texture, tex); FragColor = vec4(1.0 - c.rgb, 1.0);"));
    write_text(dir_ / "orig.glsl", pass_source("uniform sampler2D OrigTexture;", "FragColor = texture(OrigTexture, tex);"));
    write_text(dir_ / "pick.glsl",
               pass_source("uniform sampler2D PassPrev2Texture; uniform sampler2D Pass1Texture;\n"
                           "uniform sampler2D PassPrev1Texture; uniform vec2 Pass1TextureSize;",
                           "if (Pass1TextureSize != vec2(512.0, 448.0)) { FragColor = vec4(1.0, 0.0, 1.0, 1.0); return; }\n"
                           "if (tex.y > 0.75) FragColor = texture(PassPrev1Texture, tex);\n"
                           "else if (tex.x < 0.5) FragColor = texture(PassPrev2Texture, tex);\n"
                           "else FragColor = texture(Pass1Texture, tex);"));
    write_text(dir_ / "three.glslp", "shaders = 3\nshader0 = invert.glsl\nscale_type0 = source\nscale0 = 2\n"
                                     "shader1 = orig.glsl\nscale_type1 = source\nshader2 = pick.glsl\n");
    load(dir_ / "three.glslp");
    make_target(512, 448);
    upload(256, 224, pattern);
    std::vector<uint32_t> pixels = render(0, 0, 512, 448);
    // tex.y runs 0 at the top of the window to 1 at its bottom in the last pass.
    EXPECT_EQ(mismatches(pixels, 512, 448, 0, 0, 512, 448,
                         [](int32_t x, int32_t y) {
                             uint32_t frame = pattern(x / 2, y / 2);
                             if (y >= 336)
                                 return frame;
                             return inverted(frame);
                         }),
              0);
}

TEST_F(GlslRenderTest, PassThroughPresetEqualsTheFrameAndFollowsLinearFilteringOnlyWhenUnset)
{
    write_text(dir_ / "through.glsl", kPassThrough);
    load(dir_ / "through.glsl");
    make_target(768, 672);
    upload(256, 224, pattern);
    // 3x: every window pixel centre lies inside one source pixel.
    std::vector<uint32_t> pixels = render(0, 0, 768, 672);
    EXPECT_EQ(mismatches(pixels, 768, 672, 0, 0, 768, 672, [](int32_t x, int32_t y) { return pattern(x / 3, y / 3); }), 0);

    // With LinearFiltering the unset last pass blends neighbours; a pixel on a source boundary shows it.
    g_config.LinearFiltering = true;
    upload(256, 224, [](int32_t x, int32_t) { return x < 128 ? argb(0, 0, 0) : argb(255, 255, 255); });
    pixels = render(0, 0, 768, 672);
    uint32_t edge = at(pixels, 128 * 3 - 1, 300) & 0xFFu;
    EXPECT_GT(edge, 0u);
    EXPECT_LT(edge, 255u);
    g_config.LinearFiltering = false;
}

TEST_F(GlslRenderTest, Prev6ShowsTheFrameSevenFramesEarlierOnceTheRingHoldsIt)
{
    write_text(dir_ / "prev6.glsl", pass_source("uniform sampler2D Prev6Texture;", "FragColor = texture(Prev6Texture, tex);"));
    load(dir_ / "prev6.glsl");
    EXPECT_EQ(shader_->history_depth, 7);
    make_target(8, 8);
    auto colour = [](int k) { return argb((uint32_t)(k * 13) & 255u, 255u - (uint32_t)k * 9u, 40); };
    for (int k = 0; k < 20; k++) {
        upload(8, 8, [&](int32_t, int32_t) { return colour(k); });
        std::vector<uint32_t> pixels = render(0, 0, 8, 8);
        // Until seven frames exist no ring slot is bound: the sampler then reads unit 0, the frame itself.
        uint32_t expected = k < 7 ? colour(k) : colour(k - 7);
        EXPECT_EQ(at(pixels, 3, 3), expected) << "frame " << k;
    }
}

TEST_F(GlslRenderTest, FrameCountWrapsOnlyInThePassWithAModulus)
{
    write_text(dir_ / "count.glsl",
               pass_source("uniform int FrameCount; uniform int FrameDirection;",
                           "FragColor = vec4(float(FrameCount) / 255.0, float(FrameDirection) / 255.0, 0.0, 1.0);"));
    write_text(dir_ / "both.glsl",
               pass_source("uniform sampler2D Texture; uniform int FrameCount;",
                           "vec4 c = texture(Texture, tex); FragColor = vec4(c.r, c.g, float(FrameCount) / 255.0, 1.0);"));
    write_text(dir_ / "count.glslp",
               "shaders = 2\nshader0 = count.glsl\nframe_count_mod0 = 2\nshader1 = both.glsl\n");
    load(dir_ / "count.glslp");
    make_target(4, 4);
    upload(4, 4, pattern);
    for (uint32_t k = 0; k < 5; k++) {
        std::vector<uint32_t> pixels = render(0, 0, 4, 4);
        EXPECT_EQ(at(pixels, 1, 1), argb(k % 2, 1, k)) << "frame " << k;
    }
}

TEST_F(GlslRenderTest, LookupPicturesOfOneToFourChannelsSampleAsTheyLook)
{
    // 3 x 2 pictures: rows of 3, 6 or 9 bytes are not multiples of 4.
    struct Case {
        int channels;
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> expected;  // row 0 first
    };
    const Case cases[] = {
        {1, {0, 100, 200, 50, 150, 250}, {argb(0, 0, 0), argb(100, 100, 100), argb(200, 200, 200), argb(50, 50, 50),
                                          argb(150, 150, 150), argb(250, 250, 250)}},
        {2, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120},
         {argb(10, 10, 10, 20), argb(30, 30, 30, 40), argb(50, 50, 50, 60), argb(70, 70, 70, 80),
          argb(90, 90, 90, 100), argb(110, 110, 110, 120)}},
        {3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
         {argb(1, 2, 3), argb(4, 5, 6), argb(7, 8, 9), argb(10, 11, 12), argb(13, 14, 15), argb(16, 17, 18)}},
        {4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
         {argb(1, 2, 3, 4), argb(5, 6, 7, 8), argb(9, 10, 11, 12), argb(13, 14, 15, 16), argb(17, 18, 19, 20),
          argb(21, 22, 23, 24)}},
    };
    write_text(dir_ / "lut.glsl",
               pass_source("uniform sampler2D Texture; uniform sampler2D lut;",
                           "FragColor = texelFetch(lut, ivec2(gl_FragCoord.xy), 0);"));
    make_target(3, 2);
    upload(3, 2, pattern);
    for (const Case &c : cases) {
        std::string png = "lut" + std::to_string(c.channels) + ".png";
        ASSERT_NE(stbi_write_png((dir_ / png).string().c_str(), 3, 2, c.channels, c.bytes.data(), 3 * c.channels), 0);
        write_text(dir_ / "lut.glslp", "shaders = 1\nshader0 = lut.glsl\ntextures = lut\nlut = " + png + "\n");
        load(dir_ / "lut.glslp");
        std::vector<uint32_t> pixels = render(0, 0, 3, 2);
        for (int32_t y = 0; y < 2; y++)
            for (int32_t x = 0; x < 3; x++)
                EXPECT_EQ(at(pixels, x, y), c.expected[(size_t)y * 3 + (size_t)x])
                    << c.channels << " channels, texel " << x << "," << y;
        GlslShader_Destroy(shader_);
        shader_ = nullptr;
    }

    // A picture that cannot be read is reported; the preset still loads.
    write_text(dir_ / "lut.glslp", "shaders = 1\nshader0 = lut.glsl\ntextures = lut\nlut = nothing.png\n");
    testing::internal::CaptureStderr();
    shader_ = GlslShader_CreateFromFile((dir_ / "lut.glslp").string().c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(shader_, nullptr);
    EXPECT_EQ(err, "Unable to read PNG '" + (dir_ / "nothing.png").string() + "'\n");
}

TEST_F(GlslRenderTest, FloatAndSrgbTargetsMipmapsWrapsAndParametersDrawCleanly)
{
    write_text(dir_ / "through.glsl", kPassThrough);
    write_text(dir_ / "level.glsl",
               "#pragma parameter Level \"level\" 0.0 0.0 1.0\n" +
                   pass_source("uniform sampler2D Texture;\n#ifdef PARAMETER_UNIFORM\nuniform float Level;\n#endif",
                               "vec4 c = texture(Texture, tex); FragColor = vec4(c.r, c.g, Level, 1.0);"));
    write_text(dir_ / "all.glslp",
               "shaders = 4\n"
               "shader0 = through.glsl\nfloat_framebuffer0 = true\nscale_type0 = absolute\nscale0 = 64\n"
               "shader1 = through.glsl\nsrgb_framebuffer1 = true\nmipmap_input1 = true\nwrap_mode1 = clamp\n"
               "scale_type1 = viewport\nfilter_linear1 = false\n"
               "shader2 = through.glsl\nwrap_mode2 = repeat\nscale_type_x2 = source\nscale_x2 = 0.5\nscale_type_y2 = viewport\n"
               "shader3 = level.glsl\nwrap_mode3 = mirrored\n"
               "parameters = Level\nLevel = 2.0\n");
    load(dir_ / "all.glslp");
    ASSERT_EQ(shader_->parameters.size(), 1u);
    EXPECT_FLOAT_EQ(shader_->parameters[0].value, 1.0f) << "2.0 clamped to the declared maximum";
    make_target(32, 32);
    // Only 0 and 255 per channel: float and sRGB targets give them back exactly.
    upload(64, 64, [](int32_t, int32_t) { return argb(255, 0, 0); });
    for (int frame = 0; frame < 3; frame++) {
        std::vector<uint32_t> pixels = render(0, 0, 32, 32);
        EXPECT_EQ(at(pixels, 5, 7), argb(255, 0, 255));
    }
    EXPECT_EQ(shader_->passes[1].output.width, 64);
    EXPECT_EQ(shader_->passes[2].output.width, 32);
    EXPECT_EQ(shader_->passes[3].output.width, 16);
    EXPECT_EQ(shader_->passes[3].output.height, 32);
}

TEST_F(GlslRenderTest, CompileAndLinkErrorsFailTheLoadWithTheLog)
{
    struct Case {
        std::string source;
        const char *message;
    };
    const Case cases[] = {
        {pass_source("", "FragColor = vec4(undefined_name);"), "Error compiling fragment shader in file '"},
        // Declared, called, never defined: each stage compiles, the program does not link.
        {pass_source("float never_defined();", "FragColor = vec4(never_defined());"), "Error linking shader in file '"},
        {"#if defined(VERTEX)\nvoid main() { gl_Position = nope; }\n#endif\n", "Error compiling vertex shader in file '"},
    };
    for (const Case &c : cases) {
        write_text(dir_ / "bad.glsl", c.source);
        testing::internal::CaptureStderr();
        GlslShader *shader = GlslShader_CreateFromFile((dir_ / "bad.glsl").string().c_str());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(shader, nullptr) << c.source;
        GlslShader_Destroy(shader);
        std::string first = c.message + (dir_ / "bad.glsl").string() + "':\n";
        EXPECT_EQ(err.rfind(first, 0), 0u) << err;
        EXPECT_GT(err.size(), first.size() + 1) << "the compiler's log follows: " << err;
        EXPECT_EQ(g_gl.glGetError(), (GLenum)GL_NO_ERROR);
    }
}

}  // namespace
