// The built-in file browser: the launcher's own ImGui file and folder browser for desktops where no
// dialog service exists. One browser, whose whole state is g_picker: it lists one folder (folders first,
// then the files the request's patterns accept), moves up, home or to a typed folder, and ends with one
// primary button whose meaning follows the request's kind (use the folder, save under a name with an
// overwrite confirmation, use the selected file). Its hosts are the launcher frame's modal and the setup
// wizard; either draws the contents while `open` is set.
// Threading: the launcher's main thread, inside a frame; the callback runs there too.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_theme.h"
#include "launcher_ui/ui_pick.h"

struct LauncherModel;

struct BuiltinPickerState {
    bool open = false;
    bool embedded = false;          // the setup wizard draws the browser, the frame opens no modal
    bool focus_name_field = false;  // the File / Save as field takes the keyboard focus when next drawn
    int kind = kPickOpenFile;
    char title[96] = "Select file";
    char folder[1024] = "";         // the folder listed; the Folder field's text
    char selection[1024] = "";      // the chosen file or typed name; the File / Save as field's text
    char status[256] = "";          // the message line; empty: none
    bool overwrite_armed = false;   // save: the target exists and the next press accepts it
    std::vector<std::string> patterns;
    std::string filter_label;
    std::function<void(const char *)> on_result;
    // What the last single click on a row acted on ("" after any other press): the folder it entered (the
    // second click of that double click lands on the new listing and is dropped) or the file it selected
    // (a second click on it uses the file). Part of the browser's state, so that a new request or a new
    // launcher run never inherits it.
    std::string clicked_row;
};

extern BuiltinPickerState g_picker;

// Opens the browser for the request (taken over), replacing any request in progress (whose callback is
// dropped uncalled). The model (may be null) offers its game file as a start.
void open_builtin_picker(LauncherModel *model, PickRequest request);
// Draws the browser into the current window; only while g_picker.open. With in_popup the caller opened a
// popup for it, which the browser closes just before it finishes. While the browser has the keyboard,
// Escape cancels it and Return presses the primary button (unless a field or a row navigated to took it:
// so a row chosen with the mouse is used as a double click would use it).
void draw_builtin_rom_picker_contents(LauncherModel *model, const LauncherTheme &theme, bool in_popup);
// Whether the path's file name passes the current patterns (ASCII case folded; no patterns: every name).
bool builtin_picker_matches(const char *path);
// Closes the browser, then hands the path (null: cancelled) to the request's callback, which may open
// another request at once.
void builtin_picker_finish(const char *path);
// Closes the browser and drops its request without calling the callback: a launcher run starts with the
// browser closed, since a request left open by an earlier run points into that run's model, now freed.
void builtin_picker_drop();
