// Launcher file pickers: the desktop's open-file, save-file and folder dialogs (through platform/), the
// check of a chosen file against the picker's patterns, and a self-test that runs one dialog from the
// command line. When no dialog can appear the try-pickers say so (-1), and the user interface opens its own
// built-in browser instead.
// Threading: the launcher's thread; every dialog is modal and keeps no state.
#pragma once

// 1 when a desktop dialog service may exist (see platform_dialogs_available), 0 when none can appear.
int launcher_native_file_picker_available();

// Open-file picker. title null: "Select file"; patterns such as "*.sfc" (count below 1: none), shown
// under description. Returns 1 with the chosen path in output; 0 when cancelled, when the path does not
// fit in capacity bytes (it is never cut; a "[launcher]" line says so) or when no pattern accepts the file
// (a warning box says so); -1 when output is null, capacity is below 1 or no dialog service exists. The
// output is emptied first. A pattern accepts a file when it is "*" or "*.*", or when it is "*.ext" and
// the file's extension (from the last "." of its base name) is ".ext" in any letter case; null and empty
// patterns are skipped.
int launcher_try_pick_file(const char *title, const char *const *patterns, int pattern_count,
                           const char *description, char *output, int capacity);
// Folder picker (title null: "Select folder"); answers as launcher_try_pick_file.
int launcher_try_pick_folder(const char *title, char *output, int capacity);
// Save-file picker (title null: "Save file"); no pattern check; answers as launcher_try_pick_file.
int launcher_try_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                                const char *description, char *output, int capacity);

// The plain forms: the same, but 0 wherever the try form answers -1.
int launcher_pick_file(const char *title, const char *const *patterns, int pattern_count, const char *description,
                       char *output, int capacity);
int launcher_pick_folder(const char *title, char *output, int capacity);
int launcher_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                            const char *description, char *output, int capacity);

// "Select game file" without patterns: 1 chosen, else 0.
int launcher_pick_rom(char *output, int capacity);

// TIRVO_UI_PICKER_SELFTEST unset, empty, "0" or "false": 0. Otherwise runs one "Select game file" dialog,
// prints three "[picker-selftest]" lines on standard output (availability, answer and path, whether the
// built-in browser would take over) and returns 1.
int launcher_file_picker_selftest();
