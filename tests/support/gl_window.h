// A real window with an OpenGL 3.3 core context on the tests' Xvfb display, for the tests that draw with
// OpenGL and Dear ImGui, and its orderly close.
#pragma once

#include <SDL3/SDL.h>

#include <string>

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_sdl3.h"
#include "platform/platform_gl_funcs.h"
#include "support/test_support.h"

namespace testsupport {

// Starts SDL's video on the Xvfb display and opens a w x h window whose OpenGL 3.3 core, double-buffered
// context is current. Returns "" on success, else what failed (what is already open stays in *window and
// *context for close_gl_window).
inline std::string open_gl33_window(const char *title, int w, int h, SDL_Window **window, SDL_GLContext *context)
{
    std::string why;
    if (!use_xvfb_display(&why))
        return why;
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE);
    if (!SDL_Init(SDL_INIT_VIDEO))
        return std::string("SDL_Init: ") + SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    *window = SDL_CreateWindow(title, w, h, SDL_WINDOW_OPENGL);
    if (!*window)
        return std::string("SDL_CreateWindow: ") + SDL_GetError();
    *context = SDL_GL_CreateContext(*window);
    if (!*context)
        return std::string("SDL_GL_CreateContext: ") + SDL_GetError();
    if (!SDL_GL_MakeCurrent(*window, *context))
        return std::string("SDL_GL_MakeCurrent: ") + SDL_GetError();
    // ImGui's OpenGL 3 back end closes the GL libraries it opened at its shutdown; with them unmapped while
    // the driver's threads live on, the leak checker's walk at exit could crash. The program holds them
    // for the same reason.
    gl_pin_libraries();
    return "";
}

// Shuts ImGui's back ends and context down when `imgui` is set, then frees the context and the window and
// quits SDL.
inline void close_gl_window(SDL_Window *window, SDL_GLContext context, bool imgui)
{
    if (imgui) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL3_Shutdown();
        ImGui::DestroyContext();
    }
    if (context)
        SDL_GL_DestroyContext(context);
    if (window)
        SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace testsupport
