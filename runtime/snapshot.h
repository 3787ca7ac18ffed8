// Snapshot stream ("SLTR" + version + machine state block + runtime guest state + game extra) and the
// save/load operations in memory and in files. A load is all or nothing: the machine is copied aside
// first and put back when any part fails. Files are written to a temporary file and renamed into place.
// Threading: emulation thread only; the machine passes run under the APU lock (RtlApuLock).
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    kSnapshotHeaderSize = 8,
    kSnapshotVersion = 10,
    kSnapshotMinVersion = 6,
    // Runtime guest state appended after the machine block (tag "SXGS", u32 version): the CpuState
    // image (work-RAM pointer zeroed), the frame driver's resume address, the interpreter bridge's
    // block (APU debt, progress epochs) and the audio unit's port queue, time base and frame timeline.
    kSnapshotGuestTagSize = 8,
    kSnapshotCpuImageSize = 56,
    kSnapshotGuestFixedSize = 168,
    kSnapshotGuestBridgeSize = 1024,
    kSnapshotGuestSchedAt = kSnapshotGuestFixedSize + kSnapshotGuestBridgeSize,
    kSnapshotGuestStateSize = kSnapshotGuestSchedAt + 16440,
    kSnapshotGuestStateVersion = 1,
};

// Bytes written, or the bytes needed when the buffer is null; 0 on failure (nothing past capacity is
// touched). Saving never changes the running machine.
uint64_t RtlSaveSnapshotToMemory(uint8_t *buffer, uint64_t capacity);
// Writes the snapshot to path.tmp, flushes it to the disk and renames it over path; a failure leaves
// the old file as it was.
bool RtlSaveSnapshot(const char *path);
// False (machine unchanged) for anything that is not a whole, acceptable snapshot.
bool RtlLoadSnapshotFromMemory(const uint8_t *data, uint64_t length);
bool RtlLoadSnapshot(const char *path);
// "SLTR" header plus the version-10 machine block; 10 to out_version when given; 0 if counting failed.
uint64_t RtlSnapshotGuestSize(uint32_t *out_version);

// The CpuState image as it travels in snapshots: little-endian, work-RAM pointer zeroed.
void rtl_snapshot_cpu_image(uint8_t out[kSnapshotCpuImageSize]);
