// Pick requests: every file or folder question of the launcher is one PickRequest handed to ui_pick,
// which asks the desktop's dialog (through the launcher's try-pickers) and, when no dialog can run, hands
// the same request to the built-in browser (ui_builtin_picker.h). The answer arrives only through the
// request's callback: inside ui_pick after a desktop dialog, on a later frame after the browser.
// Threading: the launcher's main thread; a desktop dialog blocks it until the player closes the dialog.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct LauncherModel;

enum : int {
    kPickOpenFile = 0,
    kPickSaveFile = 1,
    kPickFolder = 2,
};

// One question for a path; owns its texts, its pattern list and its callback. Destroying a request never
// calls the callback.
struct PickRequest {
    int kind = kPickOpenFile;           // kPickOpenFile, kPickSaveFile or kPickFolder
    std::string title;                  // empty: the kind's default title
    std::vector<std::string> patterns;  // "*.sfc", ...; empty: every file
    std::string filter_label;           // names the patterns for the player; empty: none
    std::string start_path;             // where the built-in browser starts; desktop dialogs ignore it
    bool embed_in_wizard = false;       // the built-in browser is drawn by the setup wizard
    // Receives the chosen path, or null when the player cancelled or the choice was refused (never "").
    // The text is valid only during the call.
    std::function<void(const char *)> on_result;
};

// The path a desktop dialog chose (511 bytes and a terminator); the callback's text points into it.
extern char g_pick_buf[512];
// A desktop dialog could not run at least once; never cleared.
extern bool g_native_picker_failed;

// Runs the request (taken over). The model is only passed on to the built-in browser.
void ui_pick(LauncherModel *model, PickRequest request);
// An open-file request (title and label may be null: empty), with no start path, not embedded.
void ui_pick_file(LauncherModel *model, const char *title, std::vector<std::string> patterns,
                  const char *filter_label, std::function<void(const char *)> on_result);
// A folder request with this title (not null), no patterns, no label, no start path, not embedded.
void ui_pick_folder(LauncherModel *model, const char *title, std::function<void(const char *)> on_result);
