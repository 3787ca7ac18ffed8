// Platform dialogs: the modal open-file, save-file and folder dialogs and the modal message boxes (one
// that is only acknowledged, one that asks the player to choose between buttons), through SDL3's file
// dialogs and message boxes. A dialog answers "chosen", "cancelled" or "no dialog service" (SDL's
// dummy or offscreen video driver, or no desktop portal and no helper program that SDL could use), so that
// a caller can fall back to a browser of its own when no dialog can appear.
// Tests install a script through platform_dialogs_set_script so that nothing real ever appears.
// Threading: main thread only; the dialogs block until the player answers.
#pragma once

#include <cstddef>

struct SDL_Window;

struct PlatformFileFilter {
    const char *name;     // shown to the player, e.g. "SNES ROMs (*.sfc;*.smc)"
    const char *pattern;  // "*.sfc;*.smc" or "*.*"
};

enum PlatformMessageBoxKind {
    kPlatformMessageBoxError = 0,
    kPlatformMessageBoxWarning = 1,
    kPlatformMessageBoxInformation = 2,
};

// What a file dialog answers.
enum PlatformDialogAnswer : int {
    kPlatformDialogNoService = -1,  // no dialog could appear
    kPlatformDialogCancelled = 0,   // the player closed it, or the answer was refused
    kPlatformDialogChosen = 1,      // a full path is in the output
};

// A script that replaces the real services. The dialog slots answer as the real dialogs do
// (PlatformDialogAnswer), with the chosen path written into out (at most size bytes with its terminator);
// message_box records or ignores the box; available answers platform_dialogs_available; choose answers a
// box with buttons as platform_message_box_choice does (a button's index, or -1 for no answer). A null
// dialog slot answers "cancelled", a null message_box shows nothing, a null available answers 1, a null
// choose hands the box to message_box and answers -1. The slots after context came later: scripts
// written before them leave them null.
struct PlatformDialogScript {
    int (*open_file)(void *context, const char *title, const PlatformFileFilter *filters, int filter_count,
                     char *out, size_t size);
    void (*message_box)(void *context, PlatformMessageBoxKind kind, const char *title, const char *text);
    void *context;
    int (*save_file)(void *context, const char *title, const PlatformFileFilter *filters, int filter_count,
                     char *out, size_t size) = nullptr;
    int (*open_folder)(void *context, const char *title, char *out, size_t size) = nullptr;
    int (*available)(void *context) = nullptr;
    int (*choose)(void *context, PlatformMessageBoxKind kind, const char *title, const char *text,
                  const char *const *buttons, int button_count) = nullptr;
};

// Installs a script (copied), or restores the real services with null.
void platform_dialogs_set_script(const PlatformDialogScript *script);

// 1 when a file dialog may appear, 0 when none can: the dummy or offscreen video driver, or (on Linux)
// neither a session bus, where a desktop portal would answer, nor SDL's helper program "zenity" on PATH.
// A 1 is a promise to try, not a guarantee: a dialog that then finds no service answers -1. The search for
// a bus or the helper is made once and kept until the switches are read again (switches_reload), so the
// answer is cheap enough to ask on every frame.
int platform_dialogs_available();

// The modal dialogs, with no owner window, starting where the desktop chooses; for the file dialogs the
// first filter is selected. Each answers a PlatformDialogAnswer: 1 with the chosen full path in out
// (emptied first), 0 when the player cancelled, the output is missing or the path does not fit (it is
// never cut), -1 when no dialog service exists. The working directory is left unchanged.
int platform_open_file_dialog(const char *title, const PlatformFileFilter *filters, int filter_count,
                              char *out, size_t size);
int platform_save_file_dialog(const char *title, const PlatformFileFilter *filters, int filter_count,
                              char *out, size_t size);
int platform_open_folder_dialog(const char *title, char *out, size_t size);

// SIGTERM and SIGINT take a box down: it closes as if answered by nobody, and no later box appears. The
// caller then ends the run as that signal would have ended it (platform_message_box_stop_signal says
// which came). Where SDL's events run, a quit event is queued as well, so a loop that reads them ends.
// The signal that took a box down (or came while one was about to appear), 0 while none has.
int platform_message_box_stop_signal();
enum : int { kPlatformMessageBoxStopped = -2 };

// Shows a modal message box with no owner window and returns once it is closed (at once when no box can
// be shown).
void platform_message_box(PlatformMessageBoxKind kind, const char *title, const char *text);
// The same over the owner window (null: none), which the box stays in front of.
void platform_message_box_over(SDL_Window *owner, PlatformMessageBoxKind kind, const char *title, const char *text);
// A modal box with no owner window and up to 4 buttons (buttons[0] first); Return presses
// buttons[return_button] and Escape, or closing the box, buttons[escape_button]. Returns the index of the
// button pressed, or -1 when no box could be shown (no display, the dummy or offscreen video driver, a
// failed box, bad arguments): the caller then goes on as it would without asking; or
// kPlatformMessageBoxStopped when a stop signal took the box down.
int platform_message_box_choice(PlatformMessageBoxKind kind, const char *title, const char *text,
                                const char *const *buttons, int button_count, int return_button, int escape_button);
