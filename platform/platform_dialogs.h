// Platform dialogs: the modal open-file dialog and the modal message box, through SDL3's file dialog and
// message box. Without a dialog service (SDL's dummy or offscreen video driver, no portal, no helper) the
// file dialog reports "cancelled" so callers fall back to what they do without one.
// Tests install a script through platform_dialogs_set_script so that nothing real ever appears.
// Threading: main thread only; both calls block until the player answers.
#pragma once

#include <cstddef>

struct PlatformFileFilter {
    const char *name;     // shown to the player, e.g. "SNES ROMs (*.sfc;*.smc)"
    const char *pattern;  // "*.sfc;*.smc" or "*.*"
};

enum PlatformMessageBoxKind {
    kPlatformMessageBoxError = 0,
    kPlatformMessageBoxWarning = 1,
    kPlatformMessageBoxInformation = 2,
};

// A script that replaces the real services. open_file returns 1 with a path written into out (at most
// size bytes with its terminator) or 0 for cancel; message_box records or ignores the box. Either slot may
// be null: a null open_file answers "cancelled", a null message_box shows nothing.
struct PlatformDialogScript {
    int (*open_file)(void *context, const char *title, const PlatformFileFilter *filters, int filter_count,
                     char *out, size_t size);
    void (*message_box)(void *context, PlatformMessageBoxKind kind, const char *title, const char *text);
    void *context;
};

// Installs a script (copied), or restores the real services with null.
void platform_dialogs_set_script(const PlatformDialogScript *script);

// Shows the modal open-file dialog with no owner window; the first filter is selected. Returns 1 with the
// chosen file's full path in out (emptied first), 0 when the player cancelled, the dialog failed or the
// path does not fit. The working directory is left unchanged.
int platform_open_file_dialog(const char *title, const PlatformFileFilter *filters, int filter_count,
                              char *out, size_t size);

// Shows a modal message box with no owner window and returns once it is closed (at once when no box can
// be shown).
void platform_message_box(PlatformMessageBoxKind kind, const char *title, const char *text);
