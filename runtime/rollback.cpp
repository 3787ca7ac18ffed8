// Rollback residue "RBRS", rollback blobs, netplay and ring-blanked saves, and the execution state.
// A rollback load checks everything it can before it touches the machine (blob shape, residue magic,
// version and contents) and, when a game extra must still be accepted after the snapshot went in,
// keeps a copy of the live machine to put back if it is refused. Threading: emulation thread only;
// residue capture/apply and the S-DSP ring swaps hold RtlApuLock (the audio thread drains that ring).
#include "runtime/rollback.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "chips/cx4.h"
#include "console/apu.h"
#include "console/cart.h"
#include "console/dma.h"
#include "console/dsp.h"
#include "console/ppu_render.h"
#include "console/snes.h"
#include "platform/platform_apu_lock.h"
#include "platform/platform_saveload_stream.h"
#include "runtime/apu_sync.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "runtime/register_dispatch.h"
#include "runtime/snapshot.h"

// These asserts chain the residue blocks end to end, so a change in the size of ApuPortSchedState,
// the CPU image, PpuRbResidue or ApuFrameClock stops the build instead of shifting later offsets.
static_assert(kRbResSched + sizeof(ApuPortSchedState) == kRbResMasterClock);
static_assert((uint32_t)kRbResCpu + (uint32_t)kSnapshotCpuImageSize == (uint32_t)kRbResSched);
// The bridge block must fit the 1,024-byte slot from 16,560 up to the memsel byte at 17,584.
static_assert(kInterpBridgeRbStateSize <= kRbResMemsel - kRbResBridge);
static_assert(kRbResPpu + sizeof(PpuRbResidue) == kRbResFrameClock);
static_assert(kRbResFrameClock + sizeof(ApuFrameClock) == kRollbackResidueSize);
// The older 18,536-byte form is the current layout cut right before the 32-byte frame clock, so
// one set of offsets serves both versions.
static_assert((uint32_t)kRbResFrameClock == (uint32_t)kRollbackResidueShortSize);
// 1,048,576 bytes of snapshot room plus the 4-byte extra length and the 18,568-byte residue gives
// 1,067,148.
static_assert(kRollbackSnapshotRoom + kRollbackTailSize == 1067148);

static const uint8_t kResidueMagic[4] = {'R', 'B', 'R', 'S'};

// The live ring while a blanked snapshot is taken, and the blank image installed meanwhile.
static DspOutputRingSnapshot s_blank_ring_saved;
// s_blank_ring_saved holds the live ring from blank_ring_install until blank_ring_remove. A second
// install before the remove would overwrite it, so the two calls must pair up.
static DspOutputRingSnapshot s_blank_ring_image;

// An execution state waiting to be applied.
static RollbackResidue s_loaded_execution;
static bool s_loaded_execution_valid = false;
// This is true when the loaded residue is the 18,536-byte form, whose frame clock bytes are filled
// from the live clock.
static bool s_loaded_execution_keeps_clock = false;

// ---------------------------------------------------------------------------------------------------
// Frame clock fields

static ApuFrameClock residue_frame_clock(const uint8_t *b)
{
    // The four 64-bit words fill bytes 18,536 to 18,567, the last 32 of the residue, in the order
    // put_frame_clock writes them.
    const uint8_t *c = b + kRbResFrameClock;
    return ApuFrameClock{rtl_get64(c), rtl_get64(c + 8), rtl_get64(c + 16), rtl_get64(c + 24)};
}

static void put_frame_clock(uint8_t *b, const ApuFrameClock &clock)
{
    uint8_t *c = b + kRbResFrameClock;
    rtl_put64(c, clock.start_master);
    rtl_put64(c + 8, clock.start_apu);
    rtl_put64(c + 16, clock.end_apu);
    rtl_put64(c + 24, clock.last_frame_apu);
}

// The 16,440-byte queue is copied out raw into a heap object, not a stack one.
static std::unique_ptr<ApuPortSchedState> residue_sched(const uint8_t *b)
{
    auto sched = std::make_unique<ApuPortSchedState>();
    std::memcpy(sched.get(), b + kRbResSched, sizeof(*sched));
    return sched;
}

// ---------------------------------------------------------------------------------------------------
// Residue

void rtl_rb_residue_capture(RollbackResidue *residue)
{
    if (!residue || !g_snes)
        return;
    uint8_t *b = residue->bytes;
    // Zeroing first keeps every unlisted byte and padding byte zero, as the layout requires.
    std::memset(b, 0, sizeof(residue->bytes));
    std::memcpy(b + kRbResMagic, kResidueMagic, 4);
    rtl_put32(b + kRbResVersion, kRollbackResidueVersion);
    // The image never carries the work-RAM pointer: it is a host address.
    rtl_snapshot_cpu_image(b + kRbResCpu);
    auto sched = std::make_unique<ApuPortSchedState>();
    apu_port_sched_save(g_snes->apu, sched.get());
    std::memcpy(b + kRbResSched, sched.get(), sizeof(*sched));
    rtl_put64(b + kRbResMasterClock, g_snes->masterClock);
    rtl_put64(b + kRbResPaceEstimate, g_apu_pace_cycles_estimate);
    rtl_put64(b + kRbResLastSyncCycles, g_apu_last_sync_cycles);
    rtl_put64(b + kRbResLastSyncMaster, g_apu_last_sync_master);
    rtl_put64(b + kRbResFrameStartMaster, g_apu_frame_start_master);
    rtl_put64(b + kRbResMainCpuEstimate, g_main_cpu_cycles_estimate);
    // The counter is stored as its 32-bit pattern, and apply casts it back to int32_t, so negative
    // counts survive the round trip.
    rtl_put32(b + kRbResFrameCounter, (uint32_t)snes_frame_counter);
    b[kRbResFrameTimeValid] = g_apu_frame_time_valid ? 1 : 0;
    interp_bridge_rb_state_save(b + kRbResBridge);
    b[kRbResMemsel] = g_memsel & 1;
    b[kRbResLastHdmaen] = g_corvane_last_hdmaen;
    b[kRbResApuDriving] = g_interp_apu_driving != 0 ? 1 : 0;
    uint64_t phase = 0, charged = 0;
    snes_refresh_state_get(&phase, &charged);
    rtl_put64(b + kRbResRefreshPhase, phase);
    rtl_put64(b + kRbResRefreshCharged, charged);
    b[kRbResHdmaPending] = dma_hdma_pending_init_get(g_snes->dma);
    // The record is zeroed so that fields ppu_rb_residue_get leaves unset still go out as zero.
    PpuRbResidue ppu;
    std::memset(&ppu, 0, sizeof(ppu));
    ppu_rb_residue_get(g_snes->ppu, &ppu);
    std::memcpy(b + kRbResPpu, &ppu, sizeof(ppu));
    put_frame_clock(b, g_apu_frame_clock);
}

bool rtl_rb_residue_acceptable(const RollbackResidue *residue)
{
    if (!residue || !g_snes)
        return false;
    const uint8_t *b = residue->bytes;
    auto sched = residue_sched(b);
    ApuFrameClock clock = residue_frame_clock(b);
    // The queue, frame counter and frame clock are judged together by rtl_time_base_acceptable. A
    // failure there rejects the residue before the clocks are compared.
    if (!rtl_time_base_acceptable(sched.get(), rtl_get32(b + kRbResFrameCounter), &clock))
        return false;
    // The machine's clock catches up to the CPU's beam piece by beam piece: one far behind it would
    // stall the first access after the load.
    uint64_t cpu_master = rtl_get64(b + kRbResCpu + 40);
    uint64_t machine_master = rtl_get64(b + kRbResMasterClock);
    // The first test guards the subtraction from wrapping. Any machine clock at or ahead of the
    // CPU passes, and a CPU ahead by more than kSnesMasterClocksPerFrame fails.
    return cpu_master <= machine_master || cpu_master - machine_master <= kSnesMasterClocksPerFrame;
}

static void residue_apply_checked(const uint8_t *b)
{
    // This writes every field with no checks at all. Callers must have passed
    // rtl_rb_residue_acceptable and must hold the APU lock.
    rtl_snapshot_cpu_image_apply(b + kRbResCpu);
    auto sched = residue_sched(b);
    apu_port_sched_restore(g_snes->apu, sched.get());
    g_snes->masterClock = rtl_get64(b + kRbResMasterClock);
    g_apu_pace_cycles_estimate = rtl_get64(b + kRbResPaceEstimate);
    g_apu_last_sync_cycles = rtl_get64(b + kRbResLastSyncCycles);
    g_apu_last_sync_master = rtl_get64(b + kRbResLastSyncMaster);
    g_apu_frame_start_master = rtl_get64(b + kRbResFrameStartMaster);
    g_main_cpu_cycles_estimate = rtl_get64(b + kRbResMainCpuEstimate);
    snes_frame_counter = (int32_t)rtl_get32(b + kRbResFrameCounter);
    // Single-flag bytes are masked to bit 0 on the way in, as capture does on the way out.
    g_apu_frame_time_valid = b[kRbResFrameTimeValid] & 1;
    interp_bridge_rb_state_load(b + kRbResBridge);
    g_memsel = b[kRbResMemsel] & 1;
    g_corvane_last_hdmaen = b[kRbResLastHdmaen];
    g_interp_apu_driving = b[kRbResApuDriving] & 1;
    snes_refresh_state_set(rtl_get64(b + kRbResRefreshPhase), rtl_get64(b + kRbResRefreshCharged));
    dma_hdma_pending_init_set(g_snes->dma, b[kRbResHdmaPending]);
    PpuRbResidue ppu;
    std::memcpy(&ppu, b + kRbResPpu, sizeof(ppu));
    ppu_rb_residue_set(g_snes->ppu, &ppu);
    g_apu_frame_clock = residue_frame_clock(b);
}

bool rtl_rb_residue_apply(const RollbackResidue *residue)
{
    // Only the contents are checked here. The magic and version are tested by the callers, through
    // residue_header_is.
    if (!rtl_rb_residue_acceptable(residue))
        return false;
    residue_apply_checked(residue->bytes);
    return true;
}

static bool residue_header_is(const uint8_t *b, uint32_t version)
{
    // The version must match exactly, so a version-6 residue is rejected where 7 is wanted, and
    // the reverse.
    return std::memcmp(b + kRbResMagic, kResidueMagic, 4) == 0 && rtl_get32(b + kRbResVersion) == version;
}

// ---------------------------------------------------------------------------------------------------
// Rollback blobs

uint64_t RtlRollbackSnapshotBound()
{
    uint64_t bound = kRollbackSnapshotRoom + kRollbackTailSize;
    const RtlGameInfo *info = g_rtl_game_info;
    // The game's extra hook is optional. Without it the bound is the fixed 1,067,148.
    if (info && info->rollback_extra_bound)
        bound += info->rollback_extra_bound();
    return bound;
}

uint64_t RtlRollbackSaveToMemory(uint8_t *buffer, uint64_t capacity)
{
    if (!buffer || !g_snes)
        return 0;
    // The snapshot starts at the buffer's first byte. A size of 0 means it did not fit or failed.
    uint64_t size = RtlSaveSnapshotToMemory(buffer, capacity);
    // The whole tail must fit after the snapshot even when the game adds no extra.
    if (size == 0 || capacity < size + kRollbackTailSize)
        return 0;
    uint64_t extra = 0;
    const RtlGameInfo *info = g_rtl_game_info;
    if (info && info->rollback_extra_save) {
        // The extra gets whatever remains once the tail is reserved. For example, a capacity of
        // 1,067,148 + 100 with a 1,048,576-byte snapshot leaves 100 bytes.
        uint64_t room = capacity - size - kRollbackTailSize;
        extra = info->rollback_extra_save(buffer + size, (size_t)room);
        // A hook that wrote nothing, or claims more than it was given, fails the save.
        if (extra == 0 || extra > room || extra > UINT32_MAX)
            return 0;
    }
    // The layout is snapshot, extra, then the u32 extra length right before the residue. Loading
    // finds the length 4 bytes before the residue.
    rtl_put32(buffer + size + extra, (uint32_t)extra);
    auto residue = std::make_unique<RollbackResidue>();
    RtlApuLock();
    rtl_rb_residue_capture(residue.get());
    RtlApuUnlock();
    std::memcpy(buffer + size + extra + 4, residue->bytes, sizeof(residue->bytes));
    return size + extra + kRollbackTailSize;
}

// Snapshot, game extra (through the hook) and residue of a blob whose shape was checked.
static bool rollback_blob_apply(const uint8_t *data, uint64_t length, uint64_t extra)
{
    // The caller has checked extra ≤ length − tail, so this cannot wrap, though it may be 0.
    uint64_t snapshot_size = length - kRollbackTailSize - extra;
    if (!rtl_snapshot_load_for_rollback(data, snapshot_size))
        return false;
    // The extra goes in after the snapshot. If its hook refuses, the snapshot is already applied,
    // which is why RtlRollbackLoadFromMemory keeps a backup.
    if (extra > 0) {
        const RtlGameInfo *info = g_rtl_game_info;
        if (!info || !info->rollback_extra_load || !info->rollback_extra_load(data + snapshot_size, (size_t)extra))
            return false;
    }
    RtlApuLock();
    // The residue is the last 18,568 bytes, and its contents were already accepted by the caller.
    residue_apply_checked(data + length - kRollbackResidueSize);
    RtlApuUnlock();
    return true;
}

bool RtlRollbackLoadFromMemory(const uint8_t *data, uint64_t length)
{
    // A blob no longer than the tail has no room for a snapshot.
    if (!data || !g_snes || length <= kRollbackTailSize)
        return false;
    const uint8_t *residue_bytes = data + length - kRollbackResidueSize;
    uint64_t extra = rtl_get32(residue_bytes - 4);
    // Bounding extra here keeps snapshot_size in rollback_blob_apply from underflowing.
    if (!residue_header_is(residue_bytes, kRollbackResidueVersion) || extra > length - kRollbackTailSize)
        return false;
    const RtlGameInfo *info = g_rtl_game_info;
    // A blob with an extra but no hook to take it is refused before anything changes.
    if (extra > 0 && (!info || !info->rollback_extra_load))
        return false;
    auto residue = std::make_unique<RollbackResidue>();
    std::memcpy(residue->bytes, residue_bytes, sizeof(residue->bytes));
    RtlApuLock();
    // The check runs under the APU lock, as capture and apply do.
    bool acceptable = rtl_rb_residue_acceptable(residue.get());
    RtlApuUnlock();
    if (!acceptable)
        return false;

    // The game may still refuse its extra after the snapshot went in: keep the live machine first.
    std::vector<uint8_t> backup;
    if (extra > 0) {
        // The backup is a full rollback save of the live machine. If it cannot be made, the load
        // is refused while nothing has changed yet.
        backup.assign(RtlRollbackSnapshotBound(), 0);
        uint64_t size = RtlRollbackSaveToMemory(backup.data(), backup.size());
        if (size == 0)
            return false;
        backup.resize(size);
    }
    // The live output ring is saved before the blob goes in and put back afterward, so what the
    // host has queued keeps playing.
    auto ring = std::make_unique<DspOutputRingSnapshot>();
    RtlApuLock();
    dsp_output_ring_save(g_snes->apu->dsp, ring.get());
    RtlApuUnlock();

    bool loaded = rollback_blob_apply(data, length, extra);
    if (!loaded && !backup.empty())
        rollback_blob_apply(backup.data(), backup.size(), rtl_get32(backup.data() + backup.size() - kRollbackTailSize));

    // The host keeps playing what it had buffered, whatever the blob held.
    RtlApuLock();
    dsp_output_ring_restore(g_snes->apu->dsp, ring.get());
    RtlApuUnlock();
    return loaded;
}

// ---------------------------------------------------------------------------------------------------
// Blanked saves

static void blank_ring_install()
{
    RtlApuLock();
    dsp_output_ring_save(g_snes->apu->dsp, &s_blank_ring_saved);
    std::memset(&s_blank_ring_image, 0, sizeof(s_blank_ring_image));
    // The zeroed image is the empty ring that any save taken until blank_ring_remove captures.
    dsp_output_ring_restore(g_snes->apu->dsp, &s_blank_ring_image);
    RtlApuUnlock();
}

static void blank_ring_remove()
{
    RtlApuLock();
    dsp_output_ring_restore(g_snes->apu->dsp, &s_blank_ring_saved);
    RtlApuUnlock();
}

uint64_t RtlNetplaySnapshotToMemory(uint8_t *buffer, uint64_t capacity)
{
    if (!g_snes)
        return 0;
    blank_ring_install();
    // A null buffer still installs and removes the blank ring, and the result is 0.
    uint64_t size = buffer ? RtlRollbackSaveToMemory(buffer, capacity) : 0;
    blank_ring_remove();
    return size;
}

uint64_t RtlNetplaySnapshotHashedBytes(uint64_t length)
{
    // The residue is left out of the hash. For example, a 1,067,148-byte blob hashes its first
    // 1,048,580 bytes: the snapshot, the extra and the length word.
    return length < kRollbackResidueSize ? 0 : length - kRollbackResidueSize;
}

bool RtlSaveSnapshotRingBlanked(const char *path)
{
    if (!g_snes)
        return false;
    blank_ring_install();
    bool saved = RtlSaveSnapshot(path);
    blank_ring_remove();
    return saved;
}

// ---------------------------------------------------------------------------------------------------
// Execution state

static Cx4 *cartridge_cx4()
{
    // This is null when there is no cartridge or the cartridge has no CX4.
    return g_snes && g_snes->cart ? g_snes->cart->cx4 : nullptr;
}

void RtlSaveExecutionState(SaveLoadStream *stream)
{
    if (!stream || !g_snes)
        return;
    auto residue = std::make_unique<RollbackResidue>();
    RtlApuLock();
    rtl_rb_residue_capture(residue.get());
    RtlApuUnlock();
    // Saves always write the full 18,568-byte form. Loads also accept the 18,536-byte form.
    uint32_t length = kRollbackResidueSize;
    stream->func(stream, &length, sizeof(length));
    stream->func(stream, residue->bytes, sizeof(residue->bytes));
    cx4_saveload_clock(cartridge_cx4(), stream);
}

bool RtlLoadExecutionState(SaveLoadStream *stream)
{
    // Clearing the flag first means any early return leaves no state pending.
    s_loaded_execution_valid = false;
    if (!stream || !g_snes)
        return false;
    uint32_t length = 0;
    stream->func(stream, &length, sizeof(length));
    // The length is checked before any residue bytes are read, so the read can never overrun
    // s_loaded_execution.
    if (RtlStateStreamFailed(stream) ||
        (length != kRollbackResidueShortSize && length != kRollbackResidueSize))
        return false;
    // For the short form, zeroing leaves the frame clock bytes zero until the live clock is copied
    // in.
    std::memset(s_loaded_execution.bytes, 0, sizeof(s_loaded_execution.bytes));
    stream->func(stream, s_loaded_execution.bytes, length);
    // The CX4 clock is read before the header check so that the stream is consumed in the same
    // order the save wrote it.
    cx4_saveload_clock(cartridge_cx4(), stream);
    s_loaded_execution_keeps_clock = length == kRollbackResidueShortSize;
    // A length of 18,536 must carry version 6, and 18,568 must carry version 7.
    uint32_t version = s_loaded_execution_keeps_clock ? kRollbackResidueShortVersion : kRollbackResidueVersion;
    // A cut-short read leaves a half-filled residue: never hold one.
    if (RtlStateStreamFailed(stream) || !residue_header_is(s_loaded_execution.bytes, version))
        return false;
    // The older form has no frame clock; checked against the live one, which it keeps.
    if (s_loaded_execution_keeps_clock)
        put_frame_clock(s_loaded_execution.bytes, g_apu_frame_clock);
    // The contents are judged now. RtlApplyExecutionState checks them again when it applies.
    s_loaded_execution_valid = rtl_rb_residue_acceptable(&s_loaded_execution);
    return s_loaded_execution_valid;
}

void RtlApplyExecutionState()
{
    if (!s_loaded_execution_valid || !g_snes)
        return;
    // The pending state is used once. It is dropped even if the apply below refuses it.
    s_loaded_execution_valid = false;
    // The older form has no frame clock: the live one stays.
    if (s_loaded_execution_keeps_clock)
        put_frame_clock(s_loaded_execution.bytes, g_apu_frame_clock);
    RtlApuLock();
    // rtl_rb_residue_apply checks the contents again against the machine as it is now, and its
    // result is not used here.
    rtl_rb_residue_apply(&s_loaded_execution);
    RtlApuUnlock();
}
