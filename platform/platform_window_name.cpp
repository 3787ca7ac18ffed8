// WM_NAME as ICCCM text, through the libX11 that SDL's X11 driver loaded. Threading: the window's thread.
#include "platform/platform_window_name.h"

#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_video.h>
#include <dlfcn.h>

#include <climits>
#include <cstring>

#include "platform/platform_locale.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The few libX11 entry points the rewrite needs, from the library already in the process.
struct XlibCalls {
    void *library = nullptr;
    int (*text_to_property)(Display *, char **, int, XICCEncodingStyle, XTextProperty *) = nullptr;
    void (*set_property)(Display *, Window, XTextProperty *, Atom) = nullptr;
    int (*free)(void *) = nullptr;
    int (*flush)(Display *) = nullptr;
    Atom (*intern_atom)(Display *, const char *, Bool) = nullptr;
    int (*change_property)(Display *, Window, Atom, Atom, int, int, const unsigned char *, int) = nullptr;

    XlibCalls()
    {
        // RTLD_NOLOAD: only a libX11 that SDL's X11 driver has loaded; this never loads one.
        library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            return;
        text_to_property = reinterpret_cast<decltype(text_to_property)>(dlsym(library, "Xutf8TextListToTextProperty"));
        set_property = reinterpret_cast<decltype(set_property)>(dlsym(library, "XSetTextProperty"));
        free = reinterpret_cast<decltype(free)>(dlsym(library, "XFree"));
        flush = reinterpret_cast<decltype(flush)>(dlsym(library, "XFlush"));
        intern_atom = reinterpret_cast<decltype(intern_atom)>(dlsym(library, "XInternAtom"));
        change_property = reinterpret_cast<decltype(change_property)>(dlsym(library, "XChangeProperty"));
    }
    ~XlibCalls()
    {
        if (library)
            dlclose(library);
    }
    XlibCalls(const XlibCalls &) = delete;
    XlibCalls &operator=(const XlibCalls &) = delete;
    bool ready() const
    {
        return text_to_property && set_property && free && flush && intern_atom && change_property;
    }
};

}  // namespace

bool platform_window_name_x11(SDL_Window *window)
{
    if (!window)
        return false;
    const SDL_PropertiesID properties = SDL_GetWindowProperties(window);
    auto *display = static_cast<Display *>(SDL_GetPointerProperty(properties, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
    const auto xwindow = static_cast<Window>(SDL_GetNumberProperty(properties, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    const char *title = SDL_GetWindowTitle(window);
    if (!display || !xwindow || !title)
        return false;
    XlibCalls x;
    if (!x.ready())
        return false;
    // _NET_WM_NAME: the title's own bytes, typed UTF8_STRING.
    const size_t length = std::strlen(title);
    if (length > INT_MAX)
        return false;
    x.change_property(display, xwindow, x.intern_atom(display, "_NET_WM_NAME", False),
                      x.intern_atom(display, "UTF8_STRING", False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char *>(title), static_cast<int>(length));
    // WM_NAME: Xlib finds the character sets of COMPOUND_TEXT through the locale; under a UTF-8 one it can
    // encode any character (with an extended segment for those outside its standard sets).
    PlatformUtf8TextScope utf8_text;
    char *list[1] = {const_cast<char *>(title)};
    XTextProperty name{};
    int unconverted = x.text_to_property(display, list, 1, XStdICCTextStyle, &name);
    if (unconverted > 0) {
        // Some characters came out as stand-ins: keep the title whole in UTF-8 instead.
        x.free(name.value);
        name = XTextProperty{};
        unconverted = x.text_to_property(display, list, 1, XUTF8StringStyle, &name);
    }
    if (unconverted == Success && name.value) {
        x.set_property(display, xwindow, &name, XA_WM_NAME);
        x.free(name.value);
    }
    x.flush(display);
    return unconverted == Success;
}
