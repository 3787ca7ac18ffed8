// Host paths: where the executable lives, absolute forms of paths, anchoring the working directory
// beside the executable so config.ini, saves and reports end up next to the program, and, when that folder
// cannot be written, the choice of another folder for them (the current one, else the user's data folder).
// Every function returns 1 on success and 0 on failure unless it says otherwise; none ends the process.
// Messages go to stderr.
// Threading: main thread only (the working directory is process-wide).
#pragma once

#include <cstddef>

enum : size_t {
    kHostPathMax = 1024,  // module names, full paths and the probe path must fit in this with the NUL
};

// The absolute form of path into out. Fails on a null or empty path, a null or 0-sized out, a failing
// full-path service, or a result of size characters or more.
int corvane_abspath(const char *path, char *out, size_t size);

// The executable's full file name (buf[0] cleared first); fails unless 0 < length < size.
int corvane_exe_path(char *buf, size_t size);

// The last component of the executable's name, without a trailing ".exe" (any case) when the component
// is longer than 4 characters. Fails when the name cannot be read within 1023 characters, the component
// is empty or does not fit.
int corvane_exe_basename(char *buf, size_t size);

// The executable's directory (with its trailing separator) followed by name. Fails on null/0 arguments,
// when the directory cannot be determined (name unreadable within 1023 characters, no separator, or a
// directory text "./", ".\" or ".") and when the result does not fit.
int corvane_exe_dir_path(const char *name, char *buf, size_t size);

// Makes the executable's directory the working directory when a probe file can be created there.
// Returns 1 when the directory was changed.
int corvane_anchor_to_exe_dir();

// ---- where the program's files go ----

enum HostFilesPlace : int {
    kHostFilesUnchosen = 0,       // no choice made (no start-up ran): keybinds.ini and rom.cfg beside the program
    kHostFilesProgramFolder = 1,  // the executable's folder, now the working directory
    kHostFilesCurrentFolder = 2,  // the working directory (the program's folder cannot be written, or --config)
    kHostFilesDataFolder = 3,     // neither can be written: the user's data folder, now the working directory
    kHostFilesNowhere = 4,        // no folder can be written: nothing the player changes will be kept
};

// 1 when a file can be created in dir (platform_folder_writable: a probe created exclusively, never
// following a link, and removed at once). dir may end with a separator or not.
int corvane_folder_writable(const char *dir);

// The user's data folder for the program: $XDG_DATA_HOME/corvane, else $HOME/.local/share/corvane (each
// variable counts only when it holds an absolute path). 0 when neither does or the path does not fit.
int corvane_user_data_folder(char *buf, size_t size);

// Without --config, where config.ini, keybinds.ini, rom.cfg, the saves and the reports go, in this order:
// the executable's folder when it can be written (the working directory is anchored there); else the
// working directory, after moving to the nearest of its two parents that holds a config.ini when it has
// none itself; else the user's data folder, created when missing (folders made 0700) and made the
// working directory; else nowhere, and the working directory stays. One line on stderr says which.
// The folder chosen is then held for this process (see corvane_files_held_elsewhere), and so are the
// folders its config.ini and its saves lead to.
HostFilesPlace corvane_choose_files_folder();
// With --config: the working directory, without moving, when it can be written (held as above); else
// nowhere, said in one line. The folder where writes of config_path land (its own, or that of the file
// its link leads to) is held too, so that a second copy on the same config file keeps nothing, wherever
// either copy was started; and so is the folder the saves lead to.
HostFilesPlace corvane_stay_in_current_folder(const char *config_path);
// The last choice (kHostFilesUnchosen before one and after corvane_forget_files_folder).
HostFilesPlace corvane_files_place();
// The absolute folder chosen, with its trailing separator ("" before a choice).
const char *corvane_files_folder();
// name in the folder the files go to: beside the executable while no choice was made or when the program's
// folder was chosen (as corvane_exe_dir_path), else in the chosen folder (the working directory at the
// choice). Fails when the result does not fit or the folder is unknown.
int corvane_files_path(const char *name, char *buf, size_t size);

// One copy of the program uses a files folder at a time. The chosen folder, the folder where writes of the
// config file land (the --config file, else config.ini of the files folder, through its link) and the
// folder the saves lead to (through saves/ and a link of the battery save) are locked for the life of the
// process (the kernel drops the lock when the process ends, a crash included); a copy that finds one held
// by another copy keeps nothing: every later change of a file, wherever its name leads, is refused
// (platform_files_refuse_changes) and one line on stderr names the folder. True for such a copy.
bool corvane_files_held_elsewhere();
// False when nothing the player changes will be kept: no folder can be written, or another copy holds it.
bool corvane_files_kept();
// When nothing will be kept: the headline and a sentence for the player (which folders were tried, or
// which copy holds the folder, and what to do); else null.
const char *corvane_files_headline();
const char *corvane_files_note();
// Before this process starts a new copy of the program that takes over (the in-game launcher's restart):
// on makes the folders' locks survive the start and names them in the new process's environment
// (CORVANE_FILES_LOCK_FD, and CORVANE_CONFIG_LOCK_FD and CORVANE_SAVES_LOCK_FD for the config file's and
// the saves' folders when those are others), so the new copy holds the folders from its first moment on;
// off afterwards takes it all back.
void corvane_files_hand_on(bool on);
// Back to no choice, letting go of the folder (tests, and a second run of the host in one process).
void corvane_forget_files_folder();
