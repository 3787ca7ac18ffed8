// Snapshot stream ("SLTR" + version + machine state block + runtime guest state + game extra) and the
// save/load operations in memory and in files. A load is all or nothing: the machine is copied aside
// first and put back when any part fails. Files are written to a temporary file and renamed into place.
// Threading: emulation thread only; the machine passes run under the APU lock (RtlApuLock).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// The CpuState image as it lies in the guest state (and in rollback residues): the register file's
// own layout, the work-RAM pointer's place always 0. Stored as host bytes, which are little-endian.
struct SnapshotCpuImage {
    uint16_t A;
    uint16_t X;
    uint16_t Y;
    uint16_t S;
    uint16_t D;
    uint8_t DB;
    uint8_t PB;
    uint8_t hrv;
    uint8_t P;
    uint8_t m;
    uint8_t x;
    uint8_t e;
    uint8_t n;
    uint8_t v;
    uint8_t z;
    uint8_t c;
    uint8_t i;
    uint8_t d;
    uint8_t open_bus;
    uint64_t ram;  // 0: a host address does not travel
    uint64_t cpu_cycles;
    uint64_t master_cycles;
    uint64_t master_prev;
};
static_assert(std::endian::native == std::endian::little, "the snapshot's guest state is a little-endian image");
static_assert(offsetof(SnapshotCpuImage, X) == 2);
static_assert(offsetof(SnapshotCpuImage, S) == 6);
static_assert(offsetof(SnapshotCpuImage, DB) == 10);
static_assert(offsetof(SnapshotCpuImage, hrv) == 12);
static_assert(offsetof(SnapshotCpuImage, P) == 13);
static_assert(offsetof(SnapshotCpuImage, m) == 14);
static_assert(offsetof(SnapshotCpuImage, d) == 22);
static_assert(offsetof(SnapshotCpuImage, open_bus) == 23);
static_assert(offsetof(SnapshotCpuImage, ram) == 24);
static_assert(offsetof(SnapshotCpuImage, cpu_cycles) == 32);
static_assert(offsetof(SnapshotCpuImage, master_cycles) == 40);
static_assert(offsetof(SnapshotCpuImage, master_prev) == 48);
static_assert(sizeof(SnapshotCpuImage) == kSnapshotCpuImageSize);

// The runtime guest state block. The frame counter travels because the APU timeline maps guest time
// onto the audio unit's clock through it (frame n ends at APU cycle n * 17,088): a unit clock brought
// back without it would be caught up by every frame between the snapshot and the load. Version 1
// blocks lacked it and are refused (the whole snapshot with them).
struct SnapshotGuestState {
    uint8_t tag[4];   // "SXGS"
    uint32_t version; // kSnapshotGuestStateVersion
    SnapshotCpuImage cpu;
    uint32_t resume_pc24;  // the frame driver's resume address
    uint8_t cpu_stopped;   // the frame driver's CPU halted by STP
    uint8_t reserved69[3];
    uint64_t apu_pace_cycles_estimate;
    uint64_t apu_last_sync_cycles;
    uint64_t apu_last_sync_master;
    uint64_t apu_frame_start_master;
    uint64_t main_cpu_cycles_estimate;
    uint32_t frame_counter;
    uint8_t apu_frame_time_valid;
    uint8_t memsel;
    uint8_t hdma_pending_init;  // the HDMA channels whose tables start at the next line 0
    uint8_t reserved119;
    uint64_t refresh_phase;     // DRAM refresh
    uint64_t refresh_charged_upto;
    ApuFrameClock apu_frame_clock;
    uint8_t bridge[kSnapshotGuestBridgeSize];  // the interpreter bridge's "SRBI" block
    ApuPortSchedState port_sched;              // the audio unit's port-write queue and time base
};
static_assert(offsetof(SnapshotGuestState, version) == 4);
static_assert(offsetof(SnapshotGuestState, cpu) == kSnapshotGuestTagSize);
static_assert(offsetof(SnapshotGuestState, resume_pc24) == 64);
static_assert(offsetof(SnapshotGuestState, cpu_stopped) == 68);
static_assert(offsetof(SnapshotGuestState, apu_pace_cycles_estimate) == 72);
static_assert(offsetof(SnapshotGuestState, apu_last_sync_cycles) == 80);
static_assert(offsetof(SnapshotGuestState, apu_last_sync_master) == 88);
static_assert(offsetof(SnapshotGuestState, apu_frame_start_master) == 96);
static_assert(offsetof(SnapshotGuestState, main_cpu_cycles_estimate) == 104);
static_assert(offsetof(SnapshotGuestState, frame_counter) == 112);
static_assert(offsetof(SnapshotGuestState, apu_frame_time_valid) == 116);
static_assert(offsetof(SnapshotGuestState, memsel) == 117);
static_assert(offsetof(SnapshotGuestState, hdma_pending_init) == 118);
static_assert(offsetof(SnapshotGuestState, refresh_phase) == 120);
static_assert(offsetof(SnapshotGuestState, refresh_charged_upto) == 128);
static_assert(offsetof(SnapshotGuestState, apu_frame_clock) == 136);
static_assert(offsetof(SnapshotGuestState, bridge) == kSnapshotGuestFixedSize);
static_assert(offsetof(SnapshotGuestState, port_sched) == kSnapshotGuestSchedAt);
static_assert(sizeof(SnapshotGuestState) == kSnapshotGuestStateSize);

// Bytes written, or the bytes needed when the buffer is null; 0 on failure (nothing past capacity is
// touched). Saving never changes the running machine.
uint64_t RtlSaveSnapshotToMemory(uint8_t *buffer, uint64_t capacity);
// Writes the snapshot through platform_replace_file (a temporary file beside path, committed to the disk,
// renamed over path); a failure leaves the old file as it was, with errno saying why.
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

// ---- the bare machine stream (the debug server's state files) ----

enum RtlMachineStreamLoad : int {
    kMachineStreamLoaded = 0,
    kMachineStreamNoMachine,    // no machine: nothing read
    kMachineStreamShort,        // fewer bytes than one machine pass reads: nothing changed
    kMachineStreamBadGuest,     // bytes after the stream that are not one valid guest-state block
    kMachineStreamFailed,       // the pass itself failed: the machine was put back as it was
};

// Appends to out one snes_saveload pass of the machine at the stream version now set (no header, no
// length), then the runtime guest-state block (tag "SXGS") that snapshots carry. *stream_bytes gets
// the length of the pass alone. False (out as it was) without a machine or when a pass fails. Saving
// never changes the running machine.
bool rtl_machine_stream_save(std::vector<uint8_t> *out, uint64_t *stream_bytes);
// Loads what rtl_machine_stream_save wrote, all or nothing: the length is checked against one pass of
// this machine before anything is touched; a guest-state block after the stream must be whole and
// valid; data may also end right after the stream (the guest state then stays as it is). On success the
// guest block is applied when present and the machine is settled as after a snapshot load.
// *stream_bytes gets the pass length this machine expects (0 without a machine).
RtlMachineStreamLoad rtl_machine_stream_load(const uint8_t *data, uint64_t length, uint64_t *stream_bytes,
                                             bool *guest_applied);
