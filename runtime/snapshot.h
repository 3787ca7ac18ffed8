// Snapshot stream ("SLTR" + version + machine state block + runtime guest state + game extra) and the
// save/load operations in memory and in files. A load is all or nothing: the machine is copied aside
// first and put back when any part fails. Files are written to a temporary file and renamed into place.
// Threading: emulation thread only; the machine passes run under the APU lock (RtlApuLock).
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/apu.h"
#include "runtime/apu_sync.h"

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
    kSnapshotGuestStateVersion = 2,
};

// Bytes written, or the bytes needed when the buffer is null; 0 on failure (nothing past capacity is
// touched). Saving never changes the running machine.
uint64_t RtlSaveSnapshotToMemory(uint8_t *buffer, uint64_t capacity);
// Writes the snapshot through platform_replace_file (a temporary file beside path, committed to the disk,
// renamed over path); a failure leaves the old file as it was.
bool RtlSaveSnapshot(const char *path);
// False (machine unchanged) for anything that is not a whole, acceptable snapshot.
bool RtlLoadSnapshotFromMemory(const uint8_t *data, uint64_t length);
bool RtlLoadSnapshot(const char *path);
// RtlLoadSnapshotFromMemory for the rollback path: the same load, without raising the state generation.
bool rtl_snapshot_load_for_rollback(const uint8_t *data, uint64_t length);
// "SLTR" header plus the version-10 machine block; 10 to out_version when given; 0 if counting failed.
uint64_t RtlSnapshotGuestSize(uint32_t *out_version);

// The CpuState image as it travels in snapshots and rollback residues: little-endian, work-RAM
// pointer zeroed. Apply puts it into g_cpu with flags masked to 0/1, the widths the flags imply and
// the live work-RAM pointer kept.
void rtl_snapshot_cpu_image(uint8_t out[kSnapshotCpuImageSize]);
void rtl_snapshot_cpu_image_apply(const uint8_t in[kSnapshotCpuImageSize]);

// The audio unit's port queue and time base as a snapshot or rollback residue restores them, beside
// the frame counter and frame clock that relate the unit's clock to the guest's: true when the queue
// is consistent and the unit would reach the end of the next frame within kApuPortSchedSlack cycles.
bool rtl_time_base_acceptable(const ApuPortSchedState *sched, uint32_t frame_counter, const ApuFrameClock *clock);
