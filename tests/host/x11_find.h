// Finds a top-level window on the X server by (part of) its title, for tests that read a child
// program's window from outside it.
#pragma once

#include <X11/Xlib.h>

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

}  // namespace x11find
