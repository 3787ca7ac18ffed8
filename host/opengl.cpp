// OpenGL renderer: a 3.3 core context, one frame texture uploaded as BGRA 8-8-8-8-reversed (the host's
// 0xAARRGGBB value), a full-window quad drawn into the output rectangle, BMP screenshots read from the
// back buffer before the flash, and the 0.15 s white flash that confirms one.
// Threading: main thread only.
#include "host/opengl.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include "host/die.h"
#include "host/glsl_shader.h"
#include "host/qrv_config.h"
#include "host/renderer.h"
#include "platform/platform_files.h"
#include "platform/platform_gl_funcs.h"

// ---- state ----------------------------------------------------------------------------------------------
static SDL_Window *g_window_gl = nullptr;
static SDL_GLContext g_context = nullptr;
static GlTexture g_texture;
static GLuint g_VAO;
static GLuint g_program;
static GLuint g_flash_program;
static uint32_t *g_screen_buffer = nullptr;
static size_t g_screen_buffer_size = 0;  // pixels
static int32_t g_draw_width;
static int32_t g_draw_height;
static GlslShader *g_glsl_shader = nullptr;
static char g_shader_path[1024];
static bool g_shader_resolved = false;
static OpenGLViewportFn g_compute_viewport = nullptr;
static bool g_vsync_set = false;
static int32_t g_vsync_override = 1;
static bool g_want_screenshot = false;
static double g_screenshot_flash_start_time = -1.0;
// Set when OpenGL is not offered at all, or its built-in programs do not build: the SDL back end fills
// the table instead.
static bool s_sdl_fallback = false;
// The table Create filled, refilled with the SDL back end when the built-in programs fail.
static RendererFuncs *s_table = nullptr;
// How many times the frame texture's storage was allocated (a size change), for tests.
static uint32_t s_texture_allocations = 0;

static const float kQuad[4 * 5] = {
    -1.0f, 1.0f,  0.0f, 0.0f, 0.0f,  // top left: texture row 0, the frame's top row
    -1.0f, -1.0f, 0.0f, 0.0f, 1.0f,
    1.0f,  1.0f,  0.0f, 1.0f, 0.0f,
    1.0f,  -1.0f, 0.0f, 1.0f, 1.0f,
};

static const char *const kVertexShader = "#version 330 core\n"
                                         "layout (location = 0) in vec3 aPos;\n"
                                         "layout (location = 1) in vec2 aTexCoord;\n"
                                         "out vec2 TexCoord;\n"
                                         "void main() {\n"
                                         "    gl_Position = vec4(aPos, 1.0);\n"
                                         "    TexCoord = aTexCoord;\n"
                                         "}\n";
static const char *const kFragmentShader = "#version 330 core\n"
                                           "in vec2 TexCoord;\n"
                                           "out vec4 FragColor;\n"
                                           "uniform sampler2D texture1;\n"
                                           "void main() {\n"
                                           "    FragColor = texture(texture1, TexCoord);\n"
                                           "}\n";
static const char *const kFlashShader = "#version 330 core\n"
                                        "out vec4 FragColor;\n"
                                        "uniform vec4 color;\n"
                                        "void main() {\n"
                                        "    FragColor = color;\n"
                                        "}\n";

// Tests put a broken source here to see what a driver that cannot build the quad's program gets.
static const char *s_quad_fragment_source = nullptr;

void corvane_opengl_set_quad_fragment_source(const char *source)
{
    s_quad_fragment_source = source;
}

static double seconds_now()
{
    return (double)SDL_GetPerformanceCounter() / (double)SDL_GetPerformanceFrequency();
}

// ---- creation -------------------------------------------------------------------------------------------

void OpenGLRenderer_Create(RendererFuncs *funcs)
{
    s_table = funcs;
    s_sdl_fallback = false;
    if (!SDL_GL_LoadLibrary(nullptr)) {
        // No OpenGL in this video driver (the dummy driver, for one): keep a working picture.
        std::fprintf(stderr, "[video] OpenGL is not available (%s); drawing with the SDL renderer\n",
                     SDL_GetError());
        s_sdl_fallback = true;
        SdlRenderer_Create(funcs);
        return;
    }
    SDL_GL_UnloadLibrary();  // only a probe: the OpenGL window loads it again and owns that load
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    funcs->Init = OpenGLRenderer_Init;
    funcs->Destroy = OpenGLRenderer_Destroy;
    funcs->GetOutputSize = OpenGLRenderer_GetOutputSize;
    funcs->BeginDraw = OpenGLRenderer_BeginDraw;
    funcs->EndDraw = OpenGLRenderer_EndDraw;
    funcs->Reconfigure = OpenGLRenderer_Reconfigure;
}

void corvane_opengl_set_viewport(OpenGLViewportFn hook)
{
    g_compute_viewport = hook;
}

void corvane_opengl_set_vsync(int32_t interval)
{
    g_vsync_set = true;
    g_vsync_override = interval;
}

static void apply_swap_interval()
{
    // A display that reports no refresh rate has nothing to wait for (see renderer.h).
    bool display_known = corvane_window_display_hz(g_window_gl) > 0.0;
    if (g_vsync_set) {
        int32_t interval = display_known ? g_vsync_override : 0;
        if (!SDL_GL_SetSwapInterval(interval) && interval < 0)
            SDL_GL_SetSwapInterval(1);  // adaptive refused by the driver
        return;
    }
    SDL_GL_SetSwapInterval(g_config.DisableFrameDelay || !display_known ? 0 : 1);
}

// Compiles one built-in shader; a failure prints the info log (at most 512 bytes) on stdout. *ok turns
// false on a failure and is never turned true.
static GLuint compile_shader(GLenum type, const char *source, bool *ok)
{
    GLuint shader = g_gl.glCreateShader(type);
    g_gl.glShaderSource(shader, 1, &source, nullptr);
    g_gl.glCompileShader(shader);
    GLint compiled = 0;
    g_gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        char log[512];
        log[0] = '\0';
        g_gl.glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        std::printf("%s\n", log);
        *ok = false;
    }
    return shader;
}

static GLuint link_program(GLuint vertex, GLuint fragment, bool *ok)
{
    GLuint program = g_gl.glCreateProgram();
    g_gl.glAttachShader(program, vertex);
    g_gl.glAttachShader(program, fragment);
    g_gl.glLinkProgram(program);
    GLint linked = 0;
    g_gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[512];
        log[0] = '\0';
        g_gl.glGetProgramInfoLog(program, sizeof(log), nullptr, log);
        std::printf("%s\n", log);
        *ok = false;
    }
    return program;
}

// The quad program and the flash program; false when either does not build (logs printed).
static bool build_programs()
{
    bool ok = true;
    GLuint vertex = compile_shader(GL_VERTEX_SHADER, kVertexShader, &ok);
    GLuint fragment =
        compile_shader(GL_FRAGMENT_SHADER, s_quad_fragment_source ? s_quad_fragment_source : kFragmentShader, &ok);
    GLuint flash = compile_shader(GL_FRAGMENT_SHADER, kFlashShader, &ok);
    if (ok) {
        g_program = link_program(vertex, fragment, &ok);
        g_flash_program = link_program(vertex, flash, &ok);
    }
    g_gl.glDeleteShader(vertex);
    g_gl.glDeleteShader(fragment);
    g_gl.glDeleteShader(flash);
    return ok;
}

// A driver that cannot build even the plain quad's programs would show a black window: end the context
// and draw with the SDL back end on the same window instead, as when OpenGL is missing altogether.
static bool fall_back_to_sdl(SDL_Window *window)
{
    std::fprintf(stderr, "[video] the OpenGL renderer's shaders did not build; drawing with the SDL renderer\n");
    SDL_GL_DestroyContext(g_context);
    g_context = nullptr;
    g_window_gl = nullptr;
    g_program = 0;
    g_flash_program = 0;
    s_sdl_fallback = true;
    RendererFuncs *table = s_table ? s_table : &g_renderer_funcs;
    SdlRenderer_Create(table);
    return table->Init(window);
}

static bool context_is_33_or_newer()
{
    const char *version = (const char *)g_gl.glGetString(GL_VERSION);
    int major = 0;
    int minor = 0;
    if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2)
        return false;
    return major > 3 || (major == 3 && minor >= 3);
}

bool OpenGLRenderer_Init(SDL_Window *window)
{
    g_window_gl = window;
    g_context = SDL_GL_CreateContext(window);
    if (!g_context) {
        std::printf("Failed to create OpenGL context: %s\n", SDL_GetError());
        return false;
    }
    SDL_GL_MakeCurrent(window, g_context);
    apply_swap_interval();
    if (!gl_funcs_load() || !context_is_33_or_newer())
        Die("You need OpenGL 3.3");

    g_gl.glGenTextures(1, &g_texture.name);
    g_texture.width = 0;
    g_texture.height = 0;
    GLuint vbo = 0;
    g_gl.glGenVertexArrays(1, &g_VAO);
    g_gl.glGenBuffers(1, &vbo);
    g_gl.glBindVertexArray(g_VAO);
    g_gl.glBindBuffer(GL_ARRAY_BUFFER, vbo);
    g_gl.glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
    g_gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), (void *)0);
    g_gl.glEnableVertexAttribArray(0);
    g_gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), (void *)(3 * sizeof(float)));
    g_gl.glEnableVertexAttribArray(1);

    if (!build_programs())
        return fall_back_to_sdl(window);

    ReloadShaderIfChanged();
    return true;
}

void OpenGLRenderer_Destroy()
{
    // The GL objects go with the context; SDL does not end a context with its window, so end it here.
    // The preset's own records are freed first, while its context is current.
    if (g_context) {
        SDL_GL_MakeCurrent(g_window_gl, g_context);
        GlslShader_Destroy(g_glsl_shader);
        SDL_GL_DestroyContext(g_context);
    }
    g_glsl_shader = nullptr;
    g_shader_resolved = false;
    g_shader_path[0] = '\0';
    g_texture = GlTexture{};
    g_context = nullptr;
    g_window_gl = nullptr;
    std::free(g_screen_buffer);
    g_screen_buffer = nullptr;
    g_screen_buffer_size = 0;
}

bool OpenGLRenderer_GetOutputSize(int32_t *width, int32_t *height)
{
    int w = 0;
    int h = 0;
    bool ok = g_window_gl && SDL_GetWindowSizeInPixels(g_window_gl, &w, &h);
    *width = w;
    *height = h;
    return ok;
}

void OpenGLRenderer_BeginDraw(int32_t width, int32_t height, uint32_t **pixels, int32_t *pitch)
{
    size_t need = (size_t)(width > 0 ? width : 0) * (size_t)(height > 0 ? height : 0);
    if (need > g_screen_buffer_size) {
        std::free(g_screen_buffer);
        g_screen_buffer = (uint32_t *)std::malloc(need * sizeof(uint32_t));
        g_screen_buffer_size = g_screen_buffer ? need : 0;
    }
    g_draw_width = width;
    g_draw_height = height;
    *pixels = g_screen_buffer;
    *pitch = width * 4;
}

// ---- screenshots ----------------------------------------------------------------------------------------

static void put_u16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void put_u32(uint8_t *p, uint32_t v)
{
    put_u16(p, v & 0xFFFF);
    put_u16(p + 2, v >> 16);
}

// Takes a failed picture's name away, only while the name still holds the file made (made, as its
// descriptor saw it).
static void remove_made_file(const char *path, const struct stat &made)
{
    struct stat there {};
    if (lstat(path, &there) == 0 && there.st_dev == made.st_dev && there.st_ino == made.st_ino)
        std::remove(path);
}

bool corvane_opengl_write_bmp(const char *path, const uint8_t *bgra_bottom_up, int32_t w, int32_t h)
{
    // Made new: nothing already under the name (a picture, a link) is opened, followed or replaced. Written
    // as root into a player's folder, the picture is given the folder's owner through its descriptor.
    FILE *file = platform_fopen_new(path, false);
    if (!file) {
        if (errno != EEXIST)
            std::fprintf(stderr, "Screenshot: couldn't open '%s' for writing\n", path);
        return false;
    }
    struct stat made {};
    fstat(fileno(file), &made);
    uint32_t image_size = (uint32_t)w * (uint32_t)h * 4u;
    uint8_t header[54] = {'B', 'M'};
    put_u32(header + 2, 54 + image_size);
    put_u32(header + 10, 54);
    put_u32(header + 14, 40);
    put_u32(header + 18, (uint32_t)w);
    put_u32(header + 22, (uint32_t)h);  // positive: rows run bottom to top
    put_u16(header + 26, 1);
    put_u16(header + 28, 32);
    put_u32(header + 34, image_size);
    bool written = std::fwrite(header, 1, sizeof(header), file) == sizeof(header) &&
                   std::fwrite(bgra_bottom_up, 1, image_size, file) == image_size;
    int write_error = written ? 0 : errno;
    // The close flushes what is still buffered: its failure is a failed write too.
    if (std::fclose(file) != 0 && written) {
        written = false;
        write_error = errno;
    }
    if (!written) {
        remove_made_file(path, made);
        std::fprintf(stderr, "Screenshot: couldn't write '%s' (%s); nothing was saved\n", path,
                     std::strerror(write_error));
        errno = write_error;
        return false;
    }
    return true;
}

// Names beyond "_9999" are not tried: a folder that full is treated as a failure.
enum : int32_t { kScreenshotMaxSuffix = 9999 };

bool corvane_opengl_save_screenshot(const uint8_t *bgra_bottom_up, int32_t w, int32_t h, const struct tm *when,
                                    char *path, size_t path_size)
{
    platform_make_folder("screenshots", 0777);
    char stem[64];
    std::snprintf(stem, sizeof(stem), "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d", when->tm_year + 1900,
                  when->tm_mon + 1, when->tm_mday, when->tm_hour, when->tm_min, when->tm_sec);
    // Names have one-second resolution while screenshots may come twice a second: a name that exists
    // gets a counter before ".bmp" ("_2", "_3", ...).
    for (int32_t n = 1; n <= kScreenshotMaxSuffix; n++) {
        if (n == 1)
            std::snprintf(path, path_size, "%s.bmp", stem);
        else
            std::snprintf(path, path_size, "%s_%d.bmp", stem, (int)n);
        if (corvane_opengl_write_bmp(path, bgra_bottom_up, w, h))
            return true;
        if (errno != EEXIST)
            return false;
    }
    std::fprintf(stderr, "Screenshot: no free name for '%s.bmp'\n", stem);
    return false;
}

static void save_screenshot(int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0)
        return;
    uint8_t *pixels = (uint8_t *)std::malloc((size_t)w * (size_t)h * 4u);
    if (!pixels)
        return;
    g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl.glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    time_t now = std::time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local))
        std::memset(&local, 0, sizeof(local));  // year 1900, month 1, the rest 0
    char path[96];
    if (corvane_opengl_save_screenshot(pixels, w, h, &local, path, sizeof(path))) {
        std::printf("Screenshot saved: %s\n", path);
        g_screenshot_flash_start_time = seconds_now();
    }
    std::free(pixels);
}

float corvane_opengl_flash_alpha(double t)
{
    if (t >= 0.15)
        return -1.0f;
    return (1.0f - (float)t / 0.15f) * 0.5f;
}

void OpenGLRenderer_RequestScreenshot()
{
    if (s_sdl_fallback) {
        std::fprintf(stderr, "[video] screenshots need OpenGL, which this video driver does not offer\n");
        return;
    }
    g_want_screenshot = true;
}

// ---- drawing --------------------------------------------------------------------------------------------

static void upload_frame()
{
    if (!g_screen_buffer || g_draw_width <= 0 || g_draw_height <= 0)
        return;  // no CPU buffer this frame: the previous texture contents are shown
    g_gl.glBindTexture(GL_TEXTURE_2D, g_texture.name);
    if (g_texture.width == g_draw_width && g_texture.height == g_draw_height) {
        g_gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g_draw_width, g_draw_height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                           g_screen_buffer);
    } else {
        g_texture.width = (uint16_t)g_draw_width;
        g_texture.height = (uint16_t)g_draw_height;
        s_texture_allocations++;
        g_gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, g_draw_width, g_draw_height, 0, GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, g_screen_buffer);
    }
}

static void draw_flash(int32_t ow, int32_t oh)
{
    if (g_screenshot_flash_start_time < 0.0)
        return;
    g_gl.glViewport(0, 0, ow, oh);
    float alpha = corvane_opengl_flash_alpha(seconds_now() - g_screenshot_flash_start_time);
    if (alpha < 0.0f) {
        g_screenshot_flash_start_time = -1.0;
        return;
    }
    g_gl.glEnable(GL_BLEND);
    g_gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    g_gl.glUseProgram(g_flash_program);
    g_gl.glUniform4f(g_gl.glGetUniformLocation(g_flash_program, "color"), 1.0f, 1.0f, 1.0f, alpha);
    g_gl.glBindVertexArray(g_VAO);
    g_gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    g_gl.glDisable(GL_BLEND);
}

// The frame texture as a quad through the built-in program, into the viewport x, y, w, h.
static void draw_plain_quad(int32_t x, int32_t y, int32_t w, int32_t h)
{
    g_gl.glViewport(x, y, w, h);
    g_gl.glUseProgram(g_program);
    g_gl.glActiveTexture(GL_TEXTURE0);
    g_gl.glBindTexture(GL_TEXTURE_2D, g_texture.name);
    g_gl.glUniform1i(g_gl.glGetUniformLocation(g_program, "texture1"), 0);
    GLint filter = g_config.LinearFiltering ? GL_LINEAR : GL_NEAREST;
    g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    g_gl.glBindVertexArray(g_VAO);
    g_gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void OpenGLRenderer_EndDraw()
{
    if (!g_context)
        return;
    int32_t ow = 0;
    int32_t oh = 0;
    OpenGLRenderer_GetOutputSize(&ow, &oh);
    int32_t rect[4];
    corvane_output_rect_plain(g_draw_width, g_draw_height, ow, oh, rect);
    if (g_compute_viewport)
        g_compute_viewport(g_draw_width, g_draw_height, ow, oh, rect);

    upload_frame();
    g_gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    g_gl.glClear(GL_COLOR_BUFFER_BIT);
    // GL's viewport counts y from the bottom; the rectangle counts it from the top.
    int32_t gl_y = oh - rect[1] - rect[3];
    if (g_glsl_shader)
        GlslShader_Render(g_glsl_shader, &g_texture, rect[0], gl_y, rect[2], rect[3]);
    else
        draw_plain_quad(rect[0], gl_y, rect[2], rect[3]);

    // Read after the frame is drawn and before the flash, so a screenshot never shows the flash.
    if (g_want_screenshot) {
        g_want_screenshot = false;
        save_screenshot(ow, oh);
    }
    draw_flash(ow, oh);
    SDL_GL_SwapWindow(g_window_gl);
}

void OpenGLRenderer_Reconfigure()
{
    if (g_context)
        SDL_GL_MakeCurrent(g_window_gl, g_context);
    apply_swap_interval();
    ReloadShaderIfChanged();
}

void ReloadShaderIfChanged()
{
    // Without a context nothing can be built: Init resolves the path once it has one.
    if (!g_context)
        return;
    const char *path = g_config.Shader ? g_config.Shader : "";
    if (g_shader_resolved && std::strcmp(path, g_shader_path) == 0)
        return;
    GlslShader_Destroy(g_glsl_shader);
    g_glsl_shader = nullptr;
    std::snprintf(g_shader_path, sizeof(g_shader_path), "%s", path);
    g_shader_resolved = true;
    // No path, or a preset that does not load (its reader printed why): the plain quad.
    if (g_shader_path[0])
        g_glsl_shader = GlslShader_CreateFromFile(g_shader_path);
}

uint32_t corvane_opengl_texture_allocations()
{
    return s_texture_allocations;
}
