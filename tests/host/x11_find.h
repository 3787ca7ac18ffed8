// Finds a top-level window on the X server by (part of) its title, for tests that read a child
// program's window from outside it.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <sys/types.h>

#include <cstring>

namespace x11find {

// The first window below root, depth first, whose name contains title; 0 when there is none.
inline Window find_window(Display *display, Window root, const char *title)
{
    char *name = nullptr;
    if (XFetchName(display, root, &name) && name) {
        bool match = std::strstr(name, title) != nullptr;
        XFree(name);
        if (match)
            return root;
    }
    Window parent_unused, root_unused, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root_unused, &parent_unused, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; i++)
        found = find_window(display, children[i], title);
    if (children)
        XFree(children);
    return found;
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
    char *name = nullptr;
    if (XFetchName(display, root, &name) && name) {
        bool match = std::strstr(name, title) != nullptr;
        XFree(name);
        XWindowAttributes attributes;
        if (match && window_pid(display, root) == (long)pid && XGetWindowAttributes(display, root, &attributes) &&
            attributes.map_state == IsViewable)
            return root;
    }
    Window parent_unused, root_unused, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root_unused, &parent_unused, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; i++)
        found = find_window_of(display, children[i], title, pid);
    if (children)
        XFree(children);
    return found;
}

}  // namespace x11find
