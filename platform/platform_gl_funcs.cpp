// OpenGL entry points looked up through SDL's proc-address lookup. Threading: main thread only.
#include "platform/platform_gl_funcs.h"

#include <SDL3/SDL_video.h>
#include <dlfcn.h>
#include <link.h>

#include <initializer_list>

GlFuncs g_gl;

bool gl_funcs_load()
{
    bool ok = true;
#define CORVANE_GL_LOAD11(name)                                                           \
    g_gl.name = reinterpret_cast<decltype(g_gl.name)>(SDL_GL_GetProcAddress(#name)); \
    ok = ok && g_gl.name;
#define CORVANE_GL_LOAD(type, name)                                         \
    g_gl.name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name)); \
    ok = ok && g_gl.name;
    CORVANE_GL_CORE11(CORVANE_GL_LOAD11)
    CORVANE_GL_LATER(CORVANE_GL_LOAD)
#undef CORVANE_GL_LOAD11
#undef CORVANE_GL_LOAD
    return ok;
}

namespace {

// Adds a reference to one loaded shared object; dlopen with RTLD_NOLOAD never loads anything new.
int pin_loaded_object(struct dl_phdr_info *info, size_t, void *)
{
    if (info->dlpi_name && info->dlpi_name[0])
        dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);  // never closed
    return 0;
}

}  // namespace

void gl_pin_libraries()
{
    for (const char *name : {"libOpenGL.so.0", "libEGL.so.1", "libGLX.so.0", "libGL.so.1"})
        dlopen(name, RTLD_LAZY | RTLD_LOCAL);  // never closed; a library that is missing is simply not held
    // With a context current, the driver's own libraries (the Mesa DRI driver, its LLVM and the GLX
    // vendor library) are loaded too: hold every object mapped now, so none is unmapped under a driver
    // thread that outlives the context.
    dl_iterate_phdr(pin_loaded_object, nullptr);
}
