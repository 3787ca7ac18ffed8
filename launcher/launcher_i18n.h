// The text lookup every visible launcher string passes through. This build speaks English only, so a text
// comes back as it was given. Threading: any thread (no state but the test observer, set on the main
// thread while no launcher runs).
#pragma once

// "en".
const char *launcher_i18n_language();
// The text itself; the empty text for null, never null.
const char *launcher_i18n_text(const char *text);
// The short form the launcher's pages use.
inline const char *tr(const char *text)
{
    return launcher_i18n_text(text);
}

// Test seam: an observer told every text looked up (null: none).
void launcher_i18n_set_observer(void (*observer)(const char *text));
