// Battery save (save.srm with its temporary file and .bak rotation), the save root and quick-save root, the
// folder that keeps a foreign cartridge's files apart from the game's, save-slot file names and the slot
// save/load entry of the host's hotkeys. Every file here is written through platform_replace_file.
// Threading: emulation thread only, between frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum : uint32_t {
    kSaveRootMax = 95,
    kSaveFolderMax = 48,
    kSavePathSize = 128,
    kSaveAuxPathSize = 140,
    kSaveQuickSlot = 12,
};

// Null or empty selects "saves"; trailing '/' and '\' are removed while more than one character is left.
void RtlSetSaveRoot(const char *path);
// Empty (or null) makes the quick slot follow the save root.
void RtlSetQuickSaveRoot(const char *path);
const char *RtlSaveRoot();
const char *RtlQuickSaveRoot();
// Null: the running image is the game's own, and its files live directly in the roots. Otherwise the
// battery save and every state slot go into a folder below the save root (and below the quick root when
// one is set) named by RtlImageSaveFolderName from this image path, so that another cartridge never
// replaces the game's files. Stays in force until the next call.
void RtlSetImageSaveFolder(const char *image_path);
// The folder name for a cartridge image: the last component of the path up to its last '.', every
// character other than A-Z, a-z, 0-9, '-' and '_' replaced by '_', cut to kSaveFolderMax characters,
// "image" when that leaves nothing, and '_' appended to a name Windows reserves for a device (CON, NUL,
// COM1, ...). So it is never empty, never "." or "..", and never holds a separator. Formats it into the
// buffer (truncated, always terminated) and returns its full length.
size_t RtlImageSaveFolderName(const char *image_path, char *buffer, size_t size);
// The directory that the battery save and the numbered slots of the running image go to: the save root,
// or the image's folder below it.
const char *RtlSaveDir();
// Creates "saves" (when a root lives under it), the save root, the quick root and the image's folder
// below each; failures are silent.
void RtlEnsureSaveDir();
// Formats the path into the buffer (truncated, always terminated); returns the full path's length.
int RtlSaveSlotPath(int slot, char *buffer, size_t size);
int RtlSramFilePath(char *buffer, size_t size);
// Mode 1 saves the slot, any other mode loads it.
bool RtlSaveLoad(int mode, int slot);
// Reads save.srm into the cartridge SRAM (after RtlMigrateLegacySram); a missing file (nothing there, nor
// on the way: platform_read_kept_file) or an empty one (a cleared save) leaves it as it is. When the
// migration failed, the old-name file is read instead, so the run still starts from it. A file that is
// there but cannot be read (no permission, a link that leads nowhere, saves/ not a folder, ...) leaves the
// SRAM as it is too, is said in one line on stderr and is remembered: this run never writes over it. Each
// call forgets what the last one found.
void RtlReadSram();
// What the last RtlReadSram found: kPlatformReadOk (read, or no battery RAM), kPlatformReadMissing (no
// file: the game starts on empty progress) or kPlatformReadFailed (something is there that could not be
// read). For the last, *path gets the file as read and *why the player's words for the reason (both valid
// until the next RtlReadSram); else both get null. Either pointer may be null.
int RtlSramReadResult(const char **path, const char **why);
// Writes the SRAM through a temporary file beside save.srm; once it is on the disk the previous save.srm
// becomes save.srm.bak and the new file takes its place (an empty save.srm, a cleared one, is replaced
// without becoming the backup, which keeps the progress cleared). True without SRAM. False, with a line on
// stderr, when that fails: save.srm then holds the previous save, and a write that stopped short (a full
// disk) leaves save.srm.bak as it was too. The line names the file that refused (the one a link leads to).
// False without touching anything when the last RtlReadSram found the file there but unreadable: the
// progress the player keeps there is not replaced by a run that never saw it.
bool RtlWriteSram();
bool RtlTryWriteSram();
// For the game's own image in the default root only: when "saves/<title>.srm" exists and
// "saves/save.srm" does not (or holds only the start of the old file, as an interrupted copy leaves it),
// copies the first to the second through a temporary file (every write checked, flushed and committed)
// renamed into place once whole. The old file is kept. False, with a line on stderr and no new save.srm
// left behind, when the copy was needed and failed: the next call tries again. True otherwise.
bool RtlMigrateLegacySram(const char *title);
