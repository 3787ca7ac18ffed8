// A window's name as X11 window managers and tools read it. SDL names an X11 window through the C library's
// locale: under a UTF-8 locale WM_NAME gets that locale's charset name ("UTF-8") for its type, which neither
// ICCCM nor the tools that read WM_NAME know; under the C locale (where SDL names a window it builds anew
// for OpenGL) a title beyond ASCII reaches WM_NAME as Latin-1 mojibake and _NET_WM_NAME not at all. This
// service names the window again from its SDL title: _NET_WM_NAME in UTF-8, and WM_NAME as ICCCM text,
// STRING when Latin-1 holds the title, else COMPOUND_TEXT (UTF8_STRING only when even that cannot hold
// it). A window of any other video driver is left alone. libX11 is not linked: its functions are taken
// from the copy SDL's X11 driver has loaded.
// Threading: the thread that created the window.
#pragma once

struct SDL_Window;

// Names the X11 window from its title (SDL_GetWindowTitle). Call it once the window is final (after a
// renderer that may have rebuilt it) and after retitling it. False when the window is no X11 window or
// libX11 is not loaded (nothing changed), or WM_NAME could not be converted (_NET_WM_NAME is set).
bool platform_window_name_x11(SDL_Window *window);
