// Platform file words: what stands between the program and a file of the player's that it cannot read or
// write, found by looking along the path one name at a time (a link that leads nowhere, a plain file where a
// folder belongs, links in a circle, a folder that may not be entered), and the player's words for it. Every
// message that names such a file takes its file and its reason from here, so the terminal, the game's
// display, the launcher's dashboard and the boxes at quit say one thing. The look walks the path as the
// platform's writes walk it (platform_file_walk), so a message and the write it explains never disagree.
// Nothing is changed but what any read changes (a rewrite a run left unfinished is put right first), and
// nothing is opened but for reading.
// Threading: any thread; no state.
#pragma once

#include <cstddef>
#include <cstdint>

// What a look along a path found.
enum PlatformPathBlock : int {
    kPathClear = 0,        // a regular file that opens for reading
    kPathMissing = 1,      // nothing at all stands at `at` (the name itself, or a folder on the way), and
                           // every name before it is a folder: a file not made yet, or its folder not made yet
    kPathLinkNowhere = 2,  // `at` is a link that leads nowhere (the name itself or a folder on the way)
    kPathNotFolder = 3,    // `at` stands on the way as something other than a folder
    kPathLinkCircle = 4,   // `at` is a link whose links go round in a circle
    kPathClosed = 5,       // the folder `at` may not be entered by this process's user
    kPathRefused = 6,      // the name itself is there but does not open for reading: `error` says why
                           // (EACCES, EISDIR for a folder, EINVAL for a named pipe or device, ...)
};

struct PlatformPathLook {
    PlatformPathBlock block = kPathClear;
    int error = 0;            // the errno of the step that stopped (0 when clear)
    bool at_name = false;     // `at` is the name itself, not a folder on its way
    char at[4096] = {};       // absolute path of the name that stands in the way: as given (links not
                              // followed) for the name itself, as found (in the folder the walk reached)
                              // for a folder on the way
    char leads_to[4096] = {}; // for a link: where it leads, absolute
};

// Looks along path (relative names from the working directory) and fills *look; returns look->block.
PlatformPathBlock platform_look_at_path(const char *path, PlatformPathLook *look);

// platform_read_whole_file for a file the player keeps (a battery save, a state slot, a settings file): it
// answers kPlatformReadMissing only when nothing at all stands where the file or its folder would be (a
// first run), and kPlatformReadFailed, with errno, when a link that leads nowhere stands there or on the
// way (a synced folder or a share that is gone for the moment): such a file is not absent, only out of
// reach, and must never be taken for empty.
int platform_read_kept_file(const char *path, size_t max_bytes, uint8_t **data, size_t *length);

// The player's words for what the look found, for a file that cannot be read, into out:
//  - full (brief false), with absolute paths, for the terminal, the dashboard and the boxes: "it is a link
//    to /media/usb/save.srm, which cannot be reached: No such file or directory", "/home/p/game/saves is not
//    a folder", "Permission denied", "it is a folder";
//  - brief, with names only, for the game's display after "Slot 1 cannot be read: ": "its link leads
//    nowhere", "saves is not a folder", "Permission denied".
// A clear look gives "".
void platform_path_block_words(const PlatformPathLook *look, bool brief, char *out, size_t size);

// The words above for path after a read of it failed with error: what a look along it finds now, or, where
// the look finds the way clear (a read that stopped half-way, a file too large), the system's words for error.
void platform_unreadable_words(const char *path, int error, bool brief, char *out, size_t size);

// For a message about a write of path that failed with error: into file, the file to name (the one path's
// links lead to, as an absolute path; path made absolute where that cannot be told), and into why the
// player's words: where a missing name, a name that is no folder or links in a circle made the write fail,
// what stands on the way (as platform_path_block_words says it, naming path itself then); else the
// system's words for error, followed by "; <path> leads there" when links lead path elsewhere. True when
// the file named is another than path (links lead there).
bool platform_write_failure_words(const char *path, int error, char *file, size_t file_size, char *why,
                                  size_t why_size);

struct PlatformReplaceCheck;
// The player's words for what platform_check_replacement found in the way of a write: into why, what
// stands there and whose it is ("the folder /p/saves belongs to root, and you (alice) may not write in it");
// into help, what lifts it, with the command to run where one does ("take it over with `sudo chown -R
// alice: '/p/saves'`"). Paths in commands are quoted for the shell, so no name can change what a pasted
// command does. False, with both empty, when the check found nothing the player can lift (nothing in the
// way, changes refused for the run, a folder under the name).
bool platform_replace_check_words(const PlatformReplaceCheck *check, char *why, size_t why_size, char *help,
                                  size_t help_size);
