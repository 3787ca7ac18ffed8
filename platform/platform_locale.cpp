// The UTF-8 character-type scope for window titles: setlocale on LC_CTYPE, restored at the scope's end.
#include "platform/platform_locale.h"

#include <clocale>
#include <cstdio>
#include <cstring>

namespace {

bool names_utf8(const char *locale)
{
    if (!locale)
        return false;
    const char *dot = std::strchr(locale, '.');
    return dot && (std::strncmp(dot + 1, "UTF-8", 5) == 0 || std::strncmp(dot + 1, "utf8", 4) == 0);
}

}  // namespace

PlatformUtf8TextScope::PlatformUtf8TextScope() : previous_{}, switched_(false)
{
    const char *current = std::setlocale(LC_CTYPE, nullptr);
    if (!current || names_utf8(current) || std::strlen(current) >= sizeof previous_)
        return;
    std::snprintf(previous_, sizeof previous_, "%s", current);
    // C.UTF-8 is built into the C library; a system without it keeps the locale it has.
    switched_ = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
}

PlatformUtf8TextScope::~PlatformUtf8TextScope()
{
    if (switched_)
        std::setlocale(LC_CTYPE, previous_);
}
