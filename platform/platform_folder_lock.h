// Platform folder lock: one process at a time holds a folder as the place of its files. The lock is the
// kernel's (flock on the folder itself), so it belongs to the process: a crash or a kill never leaves the
// folder held, and nothing is written into the folder for it. A restart of the program hands the lock on
// to the new process through an inherited descriptor, so the folder is never free between the two. A
// process holds up to three folders, one per slot: the folder of its files and others its files also lie
// in (the folder of its settings file, the folder its saves lead to).
// Threading: main thread only.
#pragma once

enum PlatformFolderLockResult : int {
    kFolderLockHeld = 0,         // this process holds the folder now
    kFolderLockBusy = 1,         // another process holds it
    kFolderLockUnavailable = 2,  // the folder cannot be locked here (errno says why): nobody is kept out
};

enum PlatformFolderLockSlot : int {
    kFolderLockFirst = 0,
    kFolderLockSecond = 1,
    kFolderLockThird = 2,
    kFolderLockSlots = 3,
};

// Takes dir for this process in the first slot, after letting go of every folder held before. inherited is
// a descriptor that the process that started this one handed on (platform_folder_lock_hand_on), or -1:
// when it refers to dir itself, the lock it carries is kept and no other process can take the folder in
// between; any other descriptor is left alone.
PlatformFolderLockResult platform_folder_lock(const char *dir, int inherited);

// The same for one slot, keeping the folders of the others: lets go of the folder held in slot and takes
// dir there. A folder that another slot holds already is held by this process: it answers kFolderLockHeld
// and takes no second lock (flock would refuse a second descriptor of this process as another's); the slot
// then relies on that other slot's lock, so slots are taken in their order and let go together. A slot
// out of range: kFolderLockUnavailable with EINVAL.
PlatformFolderLockResult platform_folder_lock_slot(int slot, const char *dir, int inherited);

// Lets go of every folder held (none: nothing happens).
void platform_folder_unlock();

// Makes every held lock's descriptor survive (on) or not survive (off) the next program this process
// executes, for a restart that takes the folders over. Returns the first slot's descriptor, or -1 when no
// folder is held there.
int platform_folder_lock_hand_on(bool on);
// The descriptor that holds the slot's folder, or -1 (nothing held there, or the folder is another
// slot's).
int platform_folder_lock_descriptor(int slot);
