// Battery save (save.srm with its .tmp/.bak rotation), the save root and quick-save root, save-slot
// file names and the slot save/load entry of the host's hotkeys. Also the careful file writer that the
// snapshot files use: temporary file in the same directory, flush, commit, rename over the old file.
// Threading: emulation thread only, between frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum : uint32_t {
    kSaveRootMax = 95,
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
// Creates "saves" (when a root lives under it), the save root and the quick root; failures are silent.
void RtlEnsureSaveDir();
// Formats the path into the buffer (truncated, always terminated); returns the full path's length.
int RtlSaveSlotPath(int slot, char *buffer, size_t size);
int RtlSramFilePath(char *buffer, size_t size);
// Mode 1 saves the slot, any other mode loads it.
bool RtlSaveLoad(int mode, int slot);
// Reads save.srm into the cartridge SRAM; a missing file leaves it as it is.
void RtlReadSram();
// Writes the SRAM through save.srm.tmp, keeps the previous file as save.srm.bak; true without SRAM.
bool RtlWriteSram();
bool RtlTryWriteSram();
void RtlMigrateLegacySram(const char *title);

// Writes the bytes to "<path>.tmp", flushes and commits it, then renames it over path. False (the old
// file untouched, the temporary file removed) on any failure.
bool rtl_file_write_replace(const char *path, const uint8_t *data, size_t length);
// Fault injection for tests: every file write made by this module and the snapshot files stops after
// `bytes` bytes and fails; a negative value switches it off.
void rtl_save_set_write_fault(int64_t bytes);
// One write of the whole buffer to an open file, subject to the fault injection. True when all went out.
bool rtl_save_write_all(FILE *file, const uint8_t *data, size_t length);
