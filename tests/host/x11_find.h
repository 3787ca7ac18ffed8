// Finds a top-level window on the X server by (part of) its title, for tests that read a child
// program's window from outside it.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/types.h>

#include <chrono>
#include <string>

#include "platform/platform_locale.h"
#include "support/test_support.h"

namespace x11find {

// Whether window's name holds title. The name is read raw (WM_NAME): SDL names some of its windows, its
// message boxes among them, in UTF-8, which XFetchName does not return.
inline bool title_holds(Display *display, Window window, const char *title)
{
    XTextProperty name{};
    if (!XGetWMName(display, window, &name) || !name.value)
        return false;
    bool match = std::string((const char *)name.value, name.nitems).find(title) != std::string::npos;
    XFree(name.value);
    return match;
}

// The first window at or below root, depth first, for which wanted(window) holds; 0 when there is none.
template <typename Wanted> Window find_below(Display *display, Window root, const Wanted &wanted)
{
    if (wanted(root))
        return root;
    Window parent_unused, root_unused, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root_unused, &parent_unused, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; i++)
        found = find_below(display, children[i], wanted);
    if (children)
        XFree(children);
    return found;
}

// The first window below root, depth first, whose name contains title; 0 when there is none.
inline Window find_window(Display *display, Window root, const char *title)
{
    return find_below(display, root, [&](Window w) { return title_holds(display, w, title); });
}

// The process that created window, as its _NET_WM_PID property says (SDL sets it on every window it
// creates); 0 when the window has none.
inline long window_pid(Display *display, Window window)
{
    Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
        // Xlib hands 32-bit items over as longs.
        if (type == XA_CARDINAL && format == 32 && items == 1)
            pid = *(const long *)data;
        XFree(data);
    }
    return pid;
}

// The first window below root, depth first, whose name contains title, that process pid created and
// that is mapped and viewable (so its pixels can be read); 0 when there is none. The pid keeps a window
// that another program, or an earlier run of the same one, still has on the display from being taken.
inline Window find_window_of(Display *display, Window root, const char *title, pid_t pid)
{
    return find_below(display, root, [&](Window w) {
        XWindowAttributes attributes;
        return title_holds(display, w, title) && window_pid(display, w) == (long)pid &&
               XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable;
    });
}

// The window's name as a window manager reads it: WM_NAME's type (its encoding atom's name) and its text
// decoded by that encoding, as a UTF-8 desktop decodes it; and _NET_WM_NAME (UTF-8).
struct WindowNames {
    std::string wm_name_type;
    std::string wm_name;
    std::string net_wm_name;
};

inline WindowNames window_names(Display *display, Window window)
{
    WindowNames names;
    Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
        names.net_wm_name.assign((const char *)data, items);
        XFree(data);
    }
    PlatformUtf8TextScope utf8_text;
    XTextProperty name{};
    if (XGetWMName(display, window, &name) && name.value) {
        if (char *encoding = XGetAtomName(display, name.encoding)) {
            names.wm_name_type = encoding;
            XFree(encoding);
        }
        char **list = nullptr;
        int count = 0;
        if (XmbTextPropertyToTextList(display, &name, &list, &count) >= Success && count > 0)
            names.wm_name = list[0];
        if (list)
            XFreeStringList(list);
        XFree(name.value);
    }
    return names;
}

// Whether a WM_NAME of that type reads as text everywhere: STRING (Latin-1) and COMPOUND_TEXT, the types
// ICCCM gives, or UTF8_STRING, which the desktops' tools read too. The name of a locale's charset ("UTF-8")
// is none of them.
inline bool icccm_text_type(const std::string &type)
{
    return type == "STRING" || type == "COMPOUND_TEXT" || type == "UTF8_STRING";
}

// The viewable window below the root whose title holds title, once there is one (a loaded machine may take
// long to show it); 0 when gone() holds first (the program ended) or 120 s passed.
template <typename Gone> Window await_mapped_window(Display *display, const char *title, const Gone &gone)
{
    Window found = 0;
    testsupport::wait_until(
        [&] {
            if (gone())
                return true;
            XSync(display, False);
            const Window window = find_window(display, DefaultRootWindow(display), title);
            XWindowAttributes attributes;
            if (window && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
                found = window;
            return found != 0;
        },
        120.0, std::chrono::milliseconds(50));
    return found;
}

}  // namespace x11find
