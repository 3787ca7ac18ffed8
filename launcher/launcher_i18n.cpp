// The launcher's text lookup: English only, so the identity (null becomes the empty text).
#include "launcher/launcher_i18n.h"

static void (*s_observer)(const char *text);

const char *launcher_i18n_language()
{
    return "en";
}

const char *launcher_i18n_text(const char *text)
{
    const char *out = text ? text : "";
    if (s_observer)
        s_observer(out);
    return out;
}

void launcher_i18n_set_observer(void (*observer)(const char *text))
{
    s_observer = observer;
}
