/*
 * Opens a URL through the opener installed with platform_url_set_opener, or through SDL_OpenURL
 * when none is set. The opener and its context are file-static state. The error string is cleared
 * first, then filled with the handler's reason.
 */
#include "platform/platform_url.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_misc.h>

namespace {

PlatformUrlOpener s_opener = nullptr;
void *s_context = nullptr;

} // namespace

void platform_url_set_opener(PlatformUrlOpener opener, void *context)
{
    s_opener = opener;
    s_context = context;
}

bool platform_open_url(const char *url, std::string *error)
{
    if (error)
        error->clear();
    if (!url || !*url) {
        if (error)
            *error = "No address to open.";
        return false;
    }
    // An installed opener replaces SDL entirely; its own reason is copied out only on failure.
    if (s_opener) {
        std::string why;
        const bool ok = s_opener(s_context, url, &why) != 0;
        if (!ok && error)
            *error = why;
        return ok;
    }
    if (SDL_OpenURL(url))
        return true;
    if (error) {
        // A null reason from SDL is stored as an empty string.
        const char *why = SDL_GetError();
        *error = why ? why : "";
    }
    return false;
}
