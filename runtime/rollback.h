// Rollback: the runtime state a snapshot of the console does not hold (CpuState, the audio unit's
// port queue and time base, the APU frame timeline, DRAM refresh, the interpreter bridge, the PPU's
// OAM latch and sprite history) as the 18,568-byte residue "RBRS", rollback blobs in memory (snapshot,
// game extra, length word, residue), the netplay and ring-blanked saves, and the execution state that
// carries a residue through a SaveLoadStream. Threading: emulation thread only; residue capture and
// apply and the S-DSP ring swaps hold RtlApuLock, since the host's audio thread drains that ring.
#pragma once

#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

enum : uint32_t {
    kRollbackResidueSize = 18568,
    kRollbackResidueShortSize = 18536,  // the older form, ending before the APU frame clock
    kRollbackResidueVersion = 7,
    kRollbackResidueShortVersion = 6,
    kRollbackTailSize = 4 + kRollbackResidueSize,  // u32 extra length + residue
    kRollbackSnapshotRoom = 1048576,
};

// Byte offsets inside the residue; all integers little-endian, every byte not listed is zero.
enum : uint32_t {
    kRbResMagic = 0,
    kRbResVersion = 4,
    kRbResCpu = 8,             // CpuState image, work-RAM pointer zeroed
    kRbResSched = 64,          // ApuPortSchedState (16,440 bytes)
    kRbResMasterClock = 16504,
    kRbResPaceEstimate = 16512,
    kRbResLastSyncCycles = 16520,
    kRbResLastSyncMaster = 16528,
    kRbResFrameStartMaster = 16536,
    kRbResMainCpuEstimate = 16544,
    kRbResFrameCounter = 16552,
    kRbResFrameTimeValid = 16556,
    kRbResBridge = 16560,      // interpreter bridge "SRBI" block in a 1,024-byte slot
    kRbResMemsel = 17584,
    kRbResLastHdmaen = 17585,
    kRbResApuDriving = 17586,
    kRbResRefreshPhase = 17592,
    kRbResRefreshCharged = 17600,
    kRbResHdmaPending = 17608,
    kRbResPpu = 17616,         // PpuRbResidue (920 bytes)
    kRbResFrameClock = 18536,  // start_master, start_apu, end_apu, last_frame_apu
};

struct RollbackResidue {
    uint8_t bytes[kRollbackResidueSize];
};
static_assert(sizeof(RollbackResidue) == 18568);

// Fills the record from the live runtime (magic and version 7 included).
void rtl_rb_residue_capture(RollbackResidue *residue);
// Puts a residue back (the live work-RAM pointer stays). The residue's magic and version are the
// callers' to test; its contents are checked here: a queue, clock or frame relation out of range, or
// a machine clock more than a frame behind the CPU's, returns false with nothing changed.
bool rtl_rb_residue_apply(const RollbackResidue *residue);
// The content checks of rtl_rb_residue_apply without applying anything.
bool rtl_rb_residue_acceptable(const RollbackResidue *residue);

// 1,048,576 + 18,572, plus the game's rollback_extra_bound when it has one: the buffer size callers
// give RtlRollbackSaveToMemory.
uint64_t RtlRollbackSnapshotBound();
// Blob length, or 0 on failure (null buffer, no machine, too small, the game's extra failed).
uint64_t RtlRollbackSaveToMemory(uint8_t *buffer, uint64_t capacity);
// True when the blob's snapshot, extra and residue are all back. False leaves the machine exactly as
// it was. Either way the live S-DSP output ring and the state generation are kept.
bool RtlRollbackLoadFromMemory(const uint8_t *data, uint64_t length);

// A rollback save whose snapshot holds an empty S-DSP output ring; the live ring is unchanged after.
uint64_t RtlNetplaySnapshotToMemory(uint8_t *buffer, uint64_t capacity);
// The leading bytes of a netplay snapshot that are hashed: length - 18,568, or 0 when shorter.
uint64_t RtlNetplaySnapshotHashedBytes(uint64_t length);
// RtlSaveSnapshot with the S-DSP output ring blanked; false without a machine.
bool RtlSaveSnapshotRingBlanked(const char *path);

// Execution state: u32 residue length, the residue (work-RAM pointer zeroed), the CX4 clock when
// the cartridge has a CX4. Load holds a valid state until RtlApplyExecutionState applies it once.
void RtlSaveExecutionState(SaveLoadStream *stream);
bool RtlLoadExecutionState(SaveLoadStream *stream);
void RtlApplyExecutionState();
