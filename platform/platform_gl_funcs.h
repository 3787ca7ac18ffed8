// The one OpenGL loader of the program: the entry points the host (renderer, shader presets) and the
// launcher (its textures) draw with, all of them part of OpenGL 3.3 core. They are looked up through SDL
// once a context exists and are then valid for every context of the same driver.
// Threading: main thread only, like the context.
#pragma once

#include <SDL3/SDL_opengl.h>

// Entry points of OpenGL 1.1, declared by the system's GL header: typed after those declarations.
#define CORVANE_GL_CORE11(X)                                                                                  \
    X(glGetString) X(glGetError) X(glGetIntegerv) X(glClear) X(glClearColor) X(glViewport) X(glGenTextures)   \
    X(glDeleteTextures) X(glBindTexture) X(glTexImage2D) X(glTexSubImage2D) X(glTexParameteri)                \
    X(glTexParameteriv) X(glReadPixels) X(glPixelStorei) X(glEnable) X(glDisable) X(glBlendFunc)              \
    X(glDrawArrays)
// Later entry points: typed by their function-pointer types from the extension header.
#define CORVANE_GL_LATER(X)                                                                                   \
    X(PFNGLGENBUFFERSPROC, glGenBuffers) X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                          \
    X(PFNGLBINDBUFFERPROC, glBindBuffer) X(PFNGLBUFFERDATAPROC, glBufferData)                                \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays) X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)      \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray) X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)    \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                          \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray)                                        \
    X(PFNGLCREATESHADERPROC, glCreateShader) X(PFNGLSHADERSOURCEPROC, glShaderSource)                        \
    X(PFNGLCOMPILESHADERPROC, glCompileShader) X(PFNGLGETSHADERIVPROC, glGetShaderiv)                        \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog) X(PFNGLDELETESHADERPROC, glDeleteShader)                \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram) X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                    \
    X(PFNGLATTACHSHADERPROC, glAttachShader) X(PFNGLLINKPROGRAMPROC, glLinkProgram)                          \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv) X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)              \
    X(PFNGLUSEPROGRAMPROC, glUseProgram) X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                \
    X(PFNGLGETATTRIBLOCATIONPROC, glGetAttribLocation) X(PFNGLUNIFORM1IPROC, glUniform1i)                    \
    X(PFNGLUNIFORM1FPROC, glUniform1f) X(PFNGLUNIFORM2FPROC, glUniform2f) X(PFNGLUNIFORM4FPROC, glUniform4f) \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv) X(PFNGLACTIVETEXTUREPROC, glActiveTexture)              \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers) X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)      \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer) X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)  \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)

struct GlFuncs {
#define CORVANE_GL_MEMBER11(name) decltype(&::name) name;
#define CORVANE_GL_MEMBER(type, name) type name;
    CORVANE_GL_CORE11(CORVANE_GL_MEMBER11)
    CORVANE_GL_LATER(CORVANE_GL_MEMBER)
#undef CORVANE_GL_MEMBER11
#undef CORVANE_GL_MEMBER
};

// Null pointers until gl_funcs_load succeeded.
extern GlFuncs g_gl;

// Looks every entry point up through SDL (a context must be current); false when one is missing.
bool gl_funcs_load();

// Takes a reference of our own on the system's OpenGL libraries (libglvnd's libOpenGL, libEGL, libGLX
// and libGL, those that exist) and on every shared object loaded at the call, the driver's among them
// when a context is current. Dear ImGui's OpenGL 3 back end opens the GL libraries itself and closes them
// at its shutdown but keeps the entry points it looked up, which it reuses when a later launcher window
// starts it again; with our reference the libraries stay mapped and those entry points stay valid, and
// no library is unmapped under a driver thread that lives on. Calling it again is harmless.
void gl_pin_libraries();
