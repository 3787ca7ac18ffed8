// Snapshot stream and files. A save writes "SLTR" + version 10, the machine state block, the runtime's
// guest state (CpuState registers and the frame driver's resume address) and the game's extra bytes.
// A load copies the machine aside before touching it and puts the copy back when any part fails, so
// a refused snapshot leaves the machine exactly as it was. Threading: emulation thread only; every
// machine pass holds the APU lock, because the audio thread drains the S-DSP ring it contains.
#include "runtime/snapshot.h"

#include <cerrno>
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
// Runtime guest state: one walk over the record (runtime/snapshot.h) serves both directions. Saving
// copies each live value into its field; loading puts each field back, flags cut to 0/1 and the resume
// address to 24 bits, in the same order.

// Saving: the live value into the record. Loading: the record's value back.
template <typename T> static void walk_field(bool saving, T *live, T *stored)
{
    if (saving)
        *stored = *live;
    else
        *live = *stored;
}

// A CPU flag byte: saved as it is, loaded as 0 or 1.
static void walk_flag(bool saving, uint8_t *live, uint8_t *stored)
{
    if (saving)
        *stored = *live;
    else
        *live = *stored & 1;
}

// Registers, flags, widths and clocks; the work-RAM pointer is never written and stays live. Loaded
// flags arrive as 0/1 and the widths hold, as the CPU itself would keep them.
static void cpu_image_walk(SnapshotCpuImage *image, bool saving)
{
    CpuState &cpu = g_cpu;
    walk_field(saving, &cpu.A, &image->A);
    walk_field(saving, &cpu.X, &image->X);
    walk_field(saving, &cpu.Y, &image->Y);
    walk_field(saving, &cpu.S, &image->S);
    walk_field(saving, &cpu.D, &image->D);
    walk_field(saving, &cpu.DB, &image->DB);
    walk_field(saving, &cpu.PB, &image->PB);
    walk_field(saving, &cpu.hrv, &image->hrv);
    walk_field(saving, &cpu.P, &image->P);
    walk_flag(saving, &cpu.m, &image->m);
    walk_flag(saving, &cpu.x, &image->x);
    walk_flag(saving, &cpu.e, &image->e);
    walk_flag(saving, &cpu.n, &image->n);
    walk_flag(saving, &cpu.v, &image->v);
    walk_flag(saving, &cpu.z, &image->z);
    walk_flag(saving, &cpu.c, &image->c);
    walk_flag(saving, &cpu.i, &image->i);
    walk_flag(saving, &cpu.d, &image->d);
    walk_field(saving, &cpu.open_bus, &image->open_bus);
    walk_field(saving, &cpu.cpu_cycles, &image->cpu_cycles);
    walk_field(saving, &cpu.master_cycles, &image->master_cycles);
    walk_field(saving, &cpu.master_prev, &image->master_prev);
    if (saving)
        return;
    if (cpu.e) {
        cpu.m = 1;
        cpu.x = 1;
        cpu.S = (uint16_t)(0x0100 | (cpu.S & 0xFF));
    }
    if (cpu.x) {
        cpu.X &= 0xFF;
        cpu.Y &= 0xFF;
    }
}

void rtl_snapshot_cpu_image(uint8_t out[kSnapshotCpuImageSize])
{
    SnapshotCpuImage image{};
    cpu_image_walk(&image, true);
    std::memcpy(out, &image, sizeof(image));
}

void rtl_snapshot_cpu_image_apply(const uint8_t *p)
{
    SnapshotCpuImage image;
    std::memcpy(&image, p, sizeof(image));
    cpu_image_walk(&image, false);
}

static_assert(kInterpBridgeRbStateSize <= kSnapshotGuestBridgeSize);

// Everything after the tag and version. Values reached through their owner's functions take one
// branch per direction.
static void guest_state_walk(SnapshotGuestState *block, bool saving)
{
    cpu_image_walk(&block->cpu, saving);
    if (saving) {
        block->resume_pc24 = snes_generic_frame_driver_resume_pc() & 0xFFFFFF;
        block->cpu_stopped = snes_generic_frame_driver_cpu_stopped() ? 1 : 0;
    } else {
        snes_generic_frame_driver_restore_resume(block->resume_pc24 & 0xFFFFFF, block->cpu_stopped != 0);
    }
    walk_field(saving, &g_apu_pace_cycles_estimate, &block->apu_pace_cycles_estimate);
    walk_field(saving, &g_apu_last_sync_cycles, &block->apu_last_sync_cycles);
    walk_field(saving, &g_apu_last_sync_master, &block->apu_last_sync_master);
    walk_field(saving, &g_apu_frame_start_master, &block->apu_frame_start_master);
    walk_field(saving, &g_main_cpu_cycles_estimate, &block->main_cpu_cycles_estimate);
    if (saving) {
        block->frame_counter = (uint32_t)snes_frame_counter;
        block->apu_frame_time_valid = g_apu_frame_time_valid ? 1 : 0;
        block->memsel = g_memsel & 1;
        block->hdma_pending_init = dma_hdma_pending_init_get(g_snes->dma);
        snes_refresh_state_get(&block->refresh_phase, &block->refresh_charged_upto);
    } else {
        snes_frame_counter = (int32_t)block->frame_counter;
        g_apu_frame_time_valid = block->apu_frame_time_valid & 1;
        g_memsel = block->memsel & 1;
        dma_hdma_pending_init_set(g_snes->dma, block->hdma_pending_init);
        snes_refresh_state_set(block->refresh_phase, block->refresh_charged_upto);
    }
    walk_field(saving, &g_apu_frame_clock, &block->apu_frame_clock);
    if (saving) {
        apu_port_sched_save(g_snes->apu, &block->port_sched);
        interp_bridge_rb_state_save(block->bridge);
    } else {
        apu_port_sched_restore(g_snes->apu, &block->port_sched);  // checked by guest_state_valid
        interp_bridge_rb_state_load(block->bridge);
    }
}

static void guest_state_capture(SnapshotGuestState *block)
{
    std::memset(block, 0, sizeof(*block));
    std::memcpy(block->tag, kGuestTag, 4);
    block->version = kSnapshotGuestStateVersion;
    guest_state_walk(block, true);
}

static void guest_state_apply(SnapshotGuestState *block)
{
    guest_state_walk(block, false);
}

// A block from outside: its version must be ours, the port queue consistent (cursors no further apart
// than the queue holds, due times in order) and the audio unit's clock in reach of the guest's time.
static bool guest_state_valid(const SnapshotGuestState *block)
{
    if (std::memcmp(block->tag, kGuestTag, 4) != 0 || block->version != kSnapshotGuestStateVersion)
        return false;
    return rtl_time_base_acceptable(&block->port_sched, block->frame_counter, &block->apu_frame_clock);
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

static void guest_state_save(SaveLoadStream *stream)
{
    auto block = std::make_unique<SnapshotGuestState>();
    guest_state_capture(block.get());
    stream->func(stream, block.get(), sizeof(*block));
}

// Reads the guest state when the stream holds one next (older snapshots have none). A tagged block
// that is cut short or not valid fails the stream.
static void guest_state_load(SaveLoadStream *stream, std::unique_ptr<SnapshotGuestState> *out)
{
    out->reset();
    int64_t remaining = RtlStateBytesRemaining(stream);
    uint8_t tag[4];
    if (remaining < (int64_t)sizeof(tag) || !stream->peek || !stream->peek(stream, 0, tag, sizeof(tag)) ||
        std::memcmp(tag, kGuestTag, 4) != 0)
        return;
    auto block = std::make_unique<SnapshotGuestState>();
    stream->func(stream, block.get(), sizeof(*block));
    if (RtlStateStreamFailed(stream) || !guest_state_valid(block.get())) {
        RtlStateStreamFail(stream);
        return;
    }
    *out = std::move(block);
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
    std::unique_ptr<SnapshotGuestState> guest;
    CpuState cpu;
    uint32_t version;
};

static bool machine_backup_take(MachineBackup *backup)
{
    backup->version = snes_saveload_get_version();
    backup->cpu = g_cpu;
    backup->guest = std::make_unique<SnapshotGuestState>();
    guest_state_capture(backup->guest.get());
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
    guest_state_apply(backup->guest.get());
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
        const int error = errno;  // the caller says why to the player
        std::printf("Save write error: %s\n", path);
        errno = error;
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

// A rollback load does not count as a load: it leaves the state generation and the audio output's
// state alone, and the mod audio voices keep playing (run-ahead rolls back every frame; stopping them
// there would silence every clip).
static bool s_loading_for_rollback = false;

static void post_load(uint32_t version)
{
    g_snes->masterClock = g_cpu.master_cycles;
    if (!s_loading_for_rollback)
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
    std::unique_ptr<SnapshotGuestState> guest;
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
    if (guest)
        guest_state_apply(guest.get());
    // A rollback puts the host's ring back as it was, so the sound goes on where it was: priming again
    // would cost a block of silence per rolled-back frame (run-ahead rolls back every frame).
    if (!s_loading_for_rollback)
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
    FILE *file = platform_fopen_regular(path);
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

// ---------------------------------------------------------------------------------------------------
// The bare machine stream

// One pass at the stream version now set; like machine_save_pass it puts the emulation flag back.
static void machine_pass_current(SaveLoadStream *stream)
{
    uint8_t e = g_snes->cpu->e;
    snes_saveload(g_snes, stream);
    g_snes->cpu->e = e;
}

static uint64_t machine_stream_length()
{
    MemorySaveLoadStream counter = memory_stream_counter();
    machine_pass_current(&counter.base);
    return counter.failed ? 0 : counter.position;
}

bool rtl_machine_stream_save(std::vector<uint8_t> *out, uint64_t *stream_bytes)
{
    *stream_bytes = 0;
    if (!g_snes)
        return false;
    RtlApuLock();
    uint64_t length = machine_stream_length();
    size_t start = out->size();
    bool ok = length > 0;
    if (ok) {
        out->resize(start + length + sizeof(SnapshotGuestState));
        MemorySaveLoadStream writer = memory_stream_writer(out->data() + start, length + sizeof(SnapshotGuestState));
        machine_pass_current(&writer.base);
        ok = !writer.failed && writer.position == length;
        if (ok)
            guest_state_save(&writer.base);
        ok = ok && !writer.failed && writer.position == length + sizeof(SnapshotGuestState);
    }
    RtlApuUnlock();
    if (!ok) {
        out->resize(start);
        return false;
    }
    *stream_bytes = length;
    return true;
}

RtlMachineStreamLoad rtl_machine_stream_load(const uint8_t *data, uint64_t length, uint64_t *stream_bytes,
                                             bool *guest_applied)
{
    *stream_bytes = 0;
    *guest_applied = false;
    if (!g_snes)
        return kMachineStreamNoMachine;
    RtlApuLock();
    uint64_t expected = machine_stream_length();
    *stream_bytes = expected;
    if (expected == 0 || !data || length < expected) {
        RtlApuUnlock();
        return kMachineStreamShort;
    }
    // The tail: nothing, or exactly one valid guest-state block.
    std::unique_ptr<SnapshotGuestState> guest;
    uint64_t tail = length - expected;
    if (tail != 0) {
        if (tail != sizeof(SnapshotGuestState)) {
            RtlApuUnlock();
            return kMachineStreamBadGuest;
        }
        guest = std::make_unique<SnapshotGuestState>();
        std::memcpy(guest.get(), data + expected, sizeof(SnapshotGuestState));
        if (!guest_state_valid(guest.get())) {
            RtlApuUnlock();
            return kMachineStreamBadGuest;
        }
    }
    MachineBackup backup;
    if (!machine_backup_take(&backup)) {
        RtlApuUnlock();
        return kMachineStreamFailed;
    }
    MemorySaveLoadStream reader = memory_stream_reader(data, expected);
    snes_saveload(g_snes, &reader.base);
    if (reader.failed || reader.position != expected) {
        machine_backup_restore(&backup);
        RtlApuUnlock();
        return kMachineStreamFailed;
    }
    if (guest) {
        guest_state_apply(guest.get());
        RtlAudioOutputRestartPriming();
        *guest_applied = true;
    }
    RtlApuUnlock();
    if (guest) {
        post_load(snes_saveload_get_version());
    } else {
        PpuResetWidescreenOamHistory(g_snes->ppu);
    }
    return kMachineStreamLoaded;
}
