// Opening a URL (a web link or a file:// folder) with the desktop's handler, through SDL's URL opener.
// Tests install a recording opener through platform_url_set_opener so that nothing real ever opens.
// Threading: main thread only.
#pragma once

#include <string>

// Stands in for the desktop's handler: answers 1 when opened, else 0 with a reason in error (may stay
// empty).
using PlatformUrlOpener = int (*)(void *context, const char *url, std::string *error);

// Installs an opener, or restores SDL's with null.
void platform_url_set_opener(PlatformUrlOpener opener, void *context);

// Opens the URL; true when the handler took it. On failure error holds the handler's reason, which may
// be empty.
bool platform_open_url(const char *url, std::string *error);
