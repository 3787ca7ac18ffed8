// Snapshot stream and files. A save writes "SLTR" + version 10, the machine state block, the runtime's
// guest state (CpuState registers and the frame driver's resume address) and the game's extra bytes.
// A load copies the machine aside before touching it and puts the copy back when any part fails, so
// a refused snapshot leaves the machine exactly as it was. Threading: emulation thread only; every
// machine pass holds the APU lock, because the audio thread drains the S-DSP ring it contains.
#include "runtime/snapshot.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "console/apu.h"
#include "console/cpu.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "platform/platform_apu_lock.h"
#include "platform/platform_files.h"
#include "platform/platform_saveload_stream.h"
#include "runtime/apu_sync.h"
#include "runtime/audio_output.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/interp_bridge.h"
#include "runtime/overlay_funcs.h"
#include "runtime/snapshot_guard.h"

static const uint8_t kMagic[4] = {'S', 'L', 'T', 'R'};
static const uint8_t kGuestTag[4] = {'S', 'X', 'G', 'S'};
// A snapshot file larger than this is not one of ours (a version-10 snapshot is about 300 KiB plus
// SRAM of at most 1 MiB).
static const uint64_t kMaxSnapshotFileSize = 64ull << 20;


// ---------------------------------------------------------------------------------------------------
// Runtime guest state

void rtl_snapshot_cpu_image(uint8_t out[kSnapshotCpuImageSize])
{
    std::memset(out, 0, kSnapshotCpuImageSize);
    rtl_put16(out + 0, g_cpu.A);
    rtl_put16(out + 2, g_cpu.X);
    rtl_put16(out + 4, g_cpu.Y);
    rtl_put16(out + 6, g_cpu.S);
    rtl_put16(out + 8, g_cpu.D);
    out[10] = g_cpu.DB;
    out[11] = g_cpu.PB;
    out[12] = g_cpu.hrv;
    out[13] = g_cpu.P;
    const uint8_t flags[9] = {g_cpu.m, g_cpu.x, g_cpu.e, g_cpu.n, g_cpu.v, g_cpu.z, g_cpu.c, g_cpu.i, g_cpu.d};
    std::memcpy(out + 14, flags, sizeof(flags));
    out[23] = g_cpu.open_bus;
    // 24-31: the work-RAM pointer, a host address: always written as zero.
    rtl_put64(out + 32, g_cpu.cpu_cycles);
    rtl_put64(out + 40, g_cpu.master_cycles);
    rtl_put64(out + 48, g_cpu.master_prev);
}

// Guest state layout (offsets in the block): 0 tag, 4 version, 8 CpuState image, 64 u32 resume
// address, 68 stopped, 72 u64 APU pace estimate, 80 u64 last sync cycles, 88 u64 last sync master,
// 96 u64 frame start master, 104 u64 main CPU cycles estimate, 112 u32 frame counter, 116 frame
// timeline valid, 117 MEMSEL, 118 HDMA pending-init mask, 120 u64 DRAM refresh phase, 128 u64 refresh
// charged up to, 136 the APU frame clock (32 bytes), 168 the interpreter bridge's "SRBI" block
// (1,024-byte slot), 1,192 the port-write queue and its time base.
// The frame counter travels because the APU timeline maps guest time onto the audio unit's clock
// through it (frame n ends at APU cycle n * 17,088): a unit clock brought back without it would be
// caught up by every frame between the snapshot and the load. Version 1 blocks lacked it and are
// refused (the whole snapshot with them).
static_assert(kSnapshotGuestSchedAt + sizeof(ApuPortSchedState) == kSnapshotGuestStateSize);
static_assert(kInterpBridgeRbStateSize <= kSnapshotGuestBridgeSize);
static_assert(sizeof(ApuFrameClock) == 32);

static void guest_state_capture(uint8_t *block)
{
    std::memset(block, 0, kSnapshotGuestStateSize);
    std::memcpy(block, kGuestTag, 4);
    rtl_put32(block + 4, kSnapshotGuestStateVersion);
    rtl_snapshot_cpu_image(block + kSnapshotGuestTagSize);
    rtl_put32(block + 64, snes_generic_frame_driver_resume_pc() & 0xFFFFFF);
    block[68] = snes_generic_frame_driver_cpu_stopped() ? 1 : 0;
    rtl_put64(block + 72, g_apu_pace_cycles_estimate);
    rtl_put64(block + 80, g_apu_last_sync_cycles);
    rtl_put64(block + 88, g_apu_last_sync_master);
    rtl_put64(block + 96, g_apu_frame_start_master);
    rtl_put64(block + 104, g_main_cpu_cycles_estimate);
    rtl_put32(block + 112, (uint32_t)snes_frame_counter);
    block[116] = g_apu_frame_time_valid ? 1 : 0;
    block[117] = g_memsel & 1;
    block[118] = dma_hdma_pending_init_get(g_snes->dma);
    uint64_t phase = 0, charged = 0;
    snes_refresh_state_get(&phase, &charged);
    rtl_put64(block + 120, phase);
    rtl_put64(block + 128, charged);
    rtl_put64(block + 136, g_apu_frame_clock.start_master);
    rtl_put64(block + 144, g_apu_frame_clock.start_apu);
    rtl_put64(block + 152, g_apu_frame_clock.end_apu);
    rtl_put64(block + 160, g_apu_frame_clock.last_frame_apu);
    auto sched = std::make_unique<ApuPortSchedState>();
    apu_port_sched_save(g_snes->apu, sched.get());
    std::memcpy(block + kSnapshotGuestSchedAt, sched.get(), sizeof(*sched));
    interp_bridge_rb_state_save(block + kSnapshotGuestFixedSize);
}

static ApuFrameClock guest_state_frame_clock(const uint8_t *block)
{
    return ApuFrameClock{rtl_get64(block + 136), rtl_get64(block + 144), rtl_get64(block + 152), rtl_get64(block + 160)};
}

// A block from outside: its version must be ours, the port queue consistent (cursors no further apart
// than the queue holds, due times in order) and the audio unit's clock in reach of the guest's time.
static bool guest_state_valid(const uint8_t *block)
{
    if (std::memcmp(block, kGuestTag, 4) != 0 || rtl_get32(block + 4) != kSnapshotGuestStateVersion)
        return false;
    auto sched = std::make_unique<ApuPortSchedState>();
    std::memcpy(sched.get(), block + kSnapshotGuestSchedAt, sizeof(*sched));
    ApuFrameClock clock = guest_state_frame_clock(block);
    return rtl_time_base_acceptable(sched.get(), rtl_get32(block + 112), &clock);
}

// Registers, flags, widths and clocks come back; the work-RAM pointer stays live. Flags arrive as 0/1
// and the widths hold, as the CPU itself would keep them.
void rtl_snapshot_cpu_image_apply(const uint8_t *p)
{
    g_cpu.A = rtl_get16(p + 0);
    g_cpu.X = rtl_get16(p + 2);
    g_cpu.Y = rtl_get16(p + 4);
    g_cpu.S = rtl_get16(p + 6);
    g_cpu.D = rtl_get16(p + 8);
    g_cpu.DB = p[10];
    g_cpu.PB = p[11];
    g_cpu.hrv = p[12];
    g_cpu.P = p[13];
    g_cpu.m = p[14] & 1;
    g_cpu.x = p[15] & 1;
    g_cpu.e = p[16] & 1;
    g_cpu.n = p[17] & 1;
    g_cpu.v = p[18] & 1;
    g_cpu.z = p[19] & 1;
    g_cpu.c = p[20] & 1;
    g_cpu.i = p[21] & 1;
    g_cpu.d = p[22] & 1;
    g_cpu.open_bus = p[23];
    g_cpu.cpu_cycles = rtl_get64(p + 32);
    g_cpu.master_cycles = rtl_get64(p + 40);
    g_cpu.master_prev = rtl_get64(p + 48);
    if (g_cpu.e) {
        g_cpu.m = 1;
        g_cpu.x = 1;
        g_cpu.S = (uint16_t)(0x0100 | (g_cpu.S & 0xFF));
    }
    if (g_cpu.x) {
        g_cpu.X &= 0xFF;
        g_cpu.Y &= 0xFF;
    }
}

bool rtl_time_base_acceptable(const ApuPortSchedState *sched, uint32_t frame_counter, const ApuFrameClock *clock)
{
    if (!sched || !clock || !apu_port_sched_valid(sched) || frame_counter >= (uint32_t)INT32_MAX)
        return false;
    if (rtl_apu_extended_frame_timing() && clock->end_apu > sched->apuClock + kApuPortSchedSlack)
        return false;
    if (!sched->timeBaseValid)
        return true;  // the next sync anchors the unit at the guest's time, whatever it is
    // The guest cycle at which the next frame ends, mapped through the anchor onto the unit's clock,
    // must lie within the slack of where the unit stands; further would make every sync of that
    // frame run its whole budget and time out. The guest's past writes cannot lie after it either.
    uint64_t frame_end = rtl_apu_extended_frame_timing() ? clock->end_apu + kApuCyclesPerFrame
                                                         : ((uint64_t)frame_counter + 1) * kApuCyclesPerFrame;
    if (sched->anchorGuest > frame_end || sched->lastGuest > frame_end)
        return false;
    uint64_t reach = sched->apuClock + kApuPortSchedSlack - sched->anchorApu;
    return frame_end - sched->anchorGuest <= reach;
}

static void guest_state_apply(const uint8_t *block)
{
    rtl_snapshot_cpu_image_apply(block + kSnapshotGuestTagSize);
    snes_generic_frame_driver_restore_resume(rtl_get32(block + 64) & 0xFFFFFF, block[68] != 0);
    g_apu_pace_cycles_estimate = rtl_get64(block + 72);
    g_apu_last_sync_cycles = rtl_get64(block + 80);
    g_apu_last_sync_master = rtl_get64(block + 88);
    g_apu_frame_start_master = rtl_get64(block + 96);
    g_main_cpu_cycles_estimate = rtl_get64(block + 104);
    snes_frame_counter = (int32_t)rtl_get32(block + 112);
    g_apu_frame_time_valid = block[116] & 1;
    g_memsel = block[117] & 1;
    dma_hdma_pending_init_set(g_snes->dma, block[118]);
    snes_refresh_state_set(rtl_get64(block + 120), rtl_get64(block + 128));
    g_apu_frame_clock = guest_state_frame_clock(block);
    auto sched = std::make_unique<ApuPortSchedState>();
    std::memcpy(sched.get(), block + kSnapshotGuestSchedAt, sizeof(*sched));
    apu_port_sched_restore(g_snes->apu, sched.get());  // checked by guest_state_valid
    interp_bridge_rb_state_load(block + kSnapshotGuestFixedSize);
}

static void guest_state_save(SaveLoadStream *stream)
{
    std::vector<uint8_t> block(kSnapshotGuestStateSize);
    guest_state_capture(block.data());
    stream->func(stream, block.data(), block.size());
}

// Reads the guest state when the stream holds one next (older snapshots have none). A tagged block
// that is cut short or not valid fails the stream.
static void guest_state_load(SaveLoadStream *stream, std::vector<uint8_t> *out)
{
    out->clear();
    int64_t remaining = RtlStateBytesRemaining(stream);
    uint8_t tag[4];
    if (remaining < (int64_t)sizeof(tag) || !stream->peek || !stream->peek(stream, 0, tag, sizeof(tag)) ||
        std::memcmp(tag, kGuestTag, 4) != 0)
        return;
    out->assign(kSnapshotGuestStateSize, 0);
    stream->func(stream, out->data(), out->size());
    if (RtlStateStreamFailed(stream) || !guest_state_valid(out->data())) {
        RtlStateStreamFail(stream);
        out->clear();
    }
}

// ---------------------------------------------------------------------------------------------------
// Machine passes

// One version-10 save pass. The pass clears the Cpu record's emulation flag afterwards; put it back,
// since saving must not change the running machine.
static void machine_save_pass(SaveLoadStream *stream)
{
    uint8_t e = g_snes->cpu->e;
    snes_saveload_set_version(kSnapshotVersion);
    snes_saveload(g_snes, stream);
    g_snes->cpu->e = e;
}

struct MachineBackup {
    std::vector<uint8_t> block;
    std::vector<uint8_t> guest;
    CpuState cpu;
    uint32_t version;
};

static bool machine_backup_take(MachineBackup *backup)
{
    backup->version = snes_saveload_get_version();
    backup->cpu = g_cpu;
    backup->guest.assign(kSnapshotGuestStateSize, 0);
    guest_state_capture(backup->guest.data());
    MemorySaveLoadStream counter = memory_stream_counter();
    machine_save_pass(&counter.base);
    if (counter.failed)
        return false;
    backup->block.assign(counter.position, 0);
    MemorySaveLoadStream writer = memory_stream_writer(backup->block.data(), backup->block.size());
    machine_save_pass(&writer.base);
    snes_saveload_set_version(backup->version);
    return !writer.failed;
}

static void machine_backup_restore(const MachineBackup *backup)
{
    MemorySaveLoadStream reader = memory_stream_reader(backup->block.data(), backup->block.size());
    snes_saveload_set_version(kSnapshotVersion);
    snes_saveload(g_snes, &reader.base);
    g_snes->cpu->e = backup->block.size() > 22 ? backup->block[22] : 0;
    guest_state_apply(backup->guest.data());
    g_cpu = backup->cpu;
    snes_saveload_set_version(backup->version);
}

// ---------------------------------------------------------------------------------------------------
// Save

static const char *guard_identity()
{
    const RtlGameInfo *info = g_rtl_game_info;
    return info && info->snapshot_guard_identity ? info->snapshot_guard_identity() : nullptr;
}

static bool gate_open()
{
    const RtlGameInfo *info = g_rtl_game_info;
    return !(info && info->snapshot_gate && !info->snapshot_gate());
}

uint64_t RtlSaveSnapshotToMemory(uint8_t *buffer, uint64_t capacity)
{
    if (!g_snes || !gate_open())
        return 0;
    const char *identity = guard_identity();
    bool enveloped = identity != nullptr;
    if (enveloped && !snes_snapshot_guard_identity_valid(identity))
        return 0;
    if (enveloped && buffer && capacity < kSnapshotGuardHeaderSize)
        return 0;
    uint64_t header_at = enveloped ? (uint64_t)kSnapshotGuardHeaderSize : 0;
    MemorySaveLoadStream stream = buffer ? memory_stream_writer(buffer, capacity) : memory_stream_counter();
    stream.position = header_at;
    uint8_t header[kSnapshotHeaderSize];
    std::memcpy(header, kMagic, 4);
    rtl_put32(header + 4, kSnapshotVersion);
    stream.base.func(&stream.base, header, sizeof(header));

    RtlApuLock();
    if (!stream.failed) {
        machine_save_pass(&stream.base);
        guest_state_save(&stream.base);
        const RtlGameInfo *info = g_rtl_game_info;
        if (info && info->save_extra)
            info->save_extra(&stream.base);
    }
    RtlApuUnlock();

    if (stream.failed)
        return 0;
    if (!enveloped)
        return stream.position;
    return snes_snapshot_guard_finish(buffer, capacity, stream.position - header_at, identity);
}

bool RtlSaveSnapshot(const char *path)
{
    if (!path || !g_snes || !gate_open())
        return false;
    uint64_t size = RtlSaveSnapshotToMemory(nullptr, 0);
    if (size == 0) {
        std::printf("Save write error: %s\n", path);
        return false;
    }
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
    if (!bytes || RtlSaveSnapshotToMemory(bytes.get(), size) != size) {
        std::printf("Save write error: %s\n", path);
        return false;
    }
    if (!platform_replace_file(path, bytes.get(), (size_t)size)) {
        std::printf("Save write error: %s\n", path);
        return false;
    }
    return true;
}

uint64_t RtlSnapshotGuestSize(uint32_t *out_version)
{
    if (out_version)
        *out_version = kSnapshotVersion;
    if (!g_snes)
        return 0;
    MemorySaveLoadStream counter = memory_stream_counter();
    counter.position = kSnapshotHeaderSize;
    RtlApuLock();
    uint32_t version = snes_saveload_get_version();
    machine_save_pass(&counter.base);
    snes_saveload_set_version(version);
    RtlApuUnlock();
    return counter.failed ? 0 : counter.position;
}

// ---------------------------------------------------------------------------------------------------
// Load

// A rollback load does not count as a load: it leaves the state generation alone.
static bool s_loading_for_rollback = false;

static void post_load(uint32_t version)
{
    g_snes->masterClock = g_cpu.master_cycles;
    rtl_overlay_mod_audio_stop_all();
    PpuResetWidescreenOamHistory(g_snes->ppu);
    const RtlGameInfo *info = g_rtl_game_info;
    if (info && info->after_load)
        info->after_load(version);
    if (!s_loading_for_rollback)
        rtl_state_generation_bump();
}

static bool header_acceptable(const uint8_t *payload, uint64_t length, uint32_t *version_out)
{
    if (length < kSnapshotHeaderSize || std::memcmp(payload, kMagic, 4) != 0)
        return false;
    uint32_t version = rtl_get32(payload + 4);
    const RtlGameInfo *info = g_rtl_game_info;
    uint32_t minimum = info ? info->min_snapshot_version : 0;
    if (version < kSnapshotMinVersion || version > kSnapshotVersion || version < minimum)
        return false;
    *version_out = version;
    return true;
}

// Loads the machine, the guest state and the game extra from the payload; on any failure the machine
// is put back as it was.
static bool load_payload(const uint8_t *payload, uint64_t length, uint32_t version)
{
    MachineBackup backup;
    RtlApuLock();
    // A current-version block has this machine's exact length: refuse a short one before touching
    // anything (older layouts are only known once read, and rely on the restore below).
    if (version == kSnapshotVersion) {
        uint32_t setting = snes_saveload_get_version();
        MemorySaveLoadStream counter = memory_stream_counter();
        counter.position = kSnapshotHeaderSize;
        machine_save_pass(&counter.base);
        snes_saveload_set_version(setting);
        if (counter.failed || length < counter.position) {
            RtlApuUnlock();
            return false;
        }
    }
    if (!machine_backup_take(&backup)) {
        RtlApuUnlock();
        return false;
    }
    MemorySaveLoadStream stream = memory_stream_reader(payload, length);
    stream.position = kSnapshotHeaderSize;
    snes_saveload_set_version(version);
    snes_saveload(g_snes, &stream.base);
    std::vector<uint8_t> guest;
    if (!stream.failed)
        guest_state_load(&stream.base, &guest);
    const RtlGameInfo *info = g_rtl_game_info;
    if (info && info->load_extra && !stream.failed && stream.position < length)
        info->load_extra(&stream.base, version);
    if (stream.failed) {
        machine_backup_restore(&backup);
        RtlApuUnlock();
        return false;
    }
    if (!guest.empty())
        guest_state_apply(guest.data());
    RtlAudioOutputRestartPriming();
    RtlApuUnlock();
    post_load(version);
    return true;
}

bool RtlLoadSnapshotFromMemory(const uint8_t *data, uint64_t length)
{
    if (!g_snes || !data || !gate_open())
        return false;
    const uint8_t *payload = nullptr;
    uint64_t payload_length = 0;
    if (!snes_snapshot_guard_open(data, length, guard_identity(), &payload, &payload_length))
        return false;
    uint32_t version = 0;
    if (!header_acceptable(payload, payload_length, &version))
        return false;
    const RtlGameInfo *info = g_rtl_game_info;
    if (info && info->snapshot_validate && !info->snapshot_validate(payload, (size_t)payload_length))
        return false;
    return load_payload(payload, payload_length, version);
}

bool rtl_snapshot_load_for_rollback(const uint8_t *data, uint64_t length)
{
    s_loading_for_rollback = true;
    bool loaded = RtlLoadSnapshotFromMemory(data, length);
    s_loading_for_rollback = false;
    return loaded;
}

// The whole file, or false when it cannot be read or is implausibly large.
static bool read_whole_file(const char *path, std::vector<uint8_t> *out)
{
    FILE *file = std::fopen(path, "rb");
    if (!file)
        return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(file) : -1;
    ok = ok && size > 0 && (uint64_t)size <= kMaxSnapshotFileSize && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        out->assign((size_t)size, 0);
        ok = std::fread(out->data(), 1, out->size(), file) == out->size();
    }
    std::fclose(file);
    return ok;
}

bool RtlLoadSnapshot(const char *path)
{
    if (!path || !g_snes || !gate_open())
        return false;
    std::vector<uint8_t> bytes;
    if (!read_whole_file(path, &bytes))
        return false;
    bool enveloped = bytes.size() >= 8 && std::memcmp(bytes.data(), "RSGUARD\x01", 8) == 0;
    uint32_t version = 0;
    if (!enveloped && !guard_identity() && !header_acceptable(bytes.data(), bytes.size(), &version)) {
        std::printf("Save file %s: bad magic/version (legacy StateRecorder format no longer supported)\n", path);
        return false;
    }
    if (!RtlLoadSnapshotFromMemory(bytes.data(), bytes.size())) {
        std::printf("Save read error: %s\n", path);
        return false;
    }
    return true;
}
