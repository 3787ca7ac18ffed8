// Platform folder lock: one process at a time holds a folder as the place of its files. The lock is the
// kernel's (flock on the folder itself), so it belongs to the process: a crash or a kill never leaves the
// folder held, and nothing is written into the folder for it. A restart of the program hands the lock on
// to the new process through an inherited descriptor, so the folder is never free between the two.
// Threading: main thread only (one lock per process).
#pragma once

enum PlatformFolderLockResult : int {
    kFolderLockHeld = 0,         // this process holds the folder now
    kFolderLockBusy = 1,         // another process holds it
    kFolderLockUnavailable = 2,  // the folder cannot be locked here (errno says why): nobody is kept out
};

// Takes dir for this process, after letting go of any folder held before. inherited is a descriptor that
// the process that started this one handed on (platform_folder_lock_hand_on), or -1: when it refers to
// dir itself, the lock it carries is kept and no other process can take the folder in between; any other
// descriptor is left alone.
PlatformFolderLockResult platform_folder_lock(const char *dir, int inherited);

// Lets go of the folder held (none: nothing happens).
void platform_folder_unlock();

// Makes the held lock's descriptor survive (on) or not survive (off) the next program this process
// executes, for a restart that takes the folder over. Returns the descriptor, or -1 when no folder is held.
int platform_folder_lock_hand_on(bool on);
