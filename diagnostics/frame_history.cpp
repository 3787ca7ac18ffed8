// Frame history: the ring of FrameHistoryRecord and the pool of work-RAM and VRAM blocks the records share
// (debug ring storage, guarded by the server lock), the record's fill from the machine, the range capture
// of presented pictures, and the eleven history commands with the game-data tables they print.
// Threading: append and range capture on the emulation thread; commands on the server thread. Every
// history reader holds the server lock while it copies and sends after leaving it.
#include "diagnostics/frame_history.h"

#include "console/cpu.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/snes.h"
#include "diagnostics/debug_capture.h"
#include "diagnostics/debug_cmd_state.h"
#include "diagnostics/debug_output.h"
#include "diagnostics/debug_reply.h"
#include "diagnostics/debug_ring.h"
#include "diagnostics/debug_server_internal.h"
#include "platform/platform_switches.h"
#include "runtime/common_rtl.h"
#include "runtime/guest_call_stack.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

enum : uint32_t {
    kSnapGameMode = 21,
    kSnapGfxFirst = 22,
    kSnapGfxCount = 8,
    kRangeSpan = 500,
    kRangeReply = 32 * 1024,
    kRangeStop = 29999,
    kFrameReply = 8 * 1024,
    kSeriesReply = 1024 * 1024,
    kWramSeriesStop = 1048320,
    kSpriteSeriesStop = 1047552,
    kSeriesLimitDefault = 512,
    kSeriesLimitMax = 4096,
    kWramSeriesLenMax = 32,
    kSlack = 4096,
    kRangeCountMax = 4096,
    kRangeDirMax = 399,
    kCaptureNoFrame = 120,
    kCaptureIoError = 5,
    kSleepMs = 10,
    kSpriteSlots = 12,
};

// Work-RAM offsets of the 64 snapshot bytes; entry 21 is reported as the game mode and 22-29 as the
// graphics files. For the demo: its state byte is the mode, and the ball, colour and tone bytes stand
// where the game keeps its graphics file numbers. The rest walk its low variables in order.
const uint16_t s_snap_addrs[kHistorySnapBytes] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0010, 0x0011, 0x0012, 0x0013,  // scratch, state, ready, NMI count, dirty
    0x0014, 0x0015, 0x0016, 0x0017, 0x0018, 0x0019, 0x001A, 0x001B,  // frame count, pad, new buttons, ball
    0x001C, 0x001D, 0x001E, 0x001F, 0x0020,                          // split colour, tones, INIDISP, starts
    0x0010,                                                          // 21: game mode (the state byte)
    0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F, 0x0012, 0x0013,  // 22-29: "graphics files"
    0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028,  // tones, digits
    0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x00D6, 0x00D7, 0x00D9,  // digits, IRQ slot, split mark
    0x0200, 0x0201, 0x0202, 0x0203, 0x0204, 0x0205, 0x0206, 0x0207,  // OAM shadow: the ball's entries
    0x0400, 0x0401, 0x1FF8, 0x1FF9, 0x1FFA, 0x1FFB, 0x1FFC, 0x1FFD,  // high table, top of the stack
    0x1FFE, 0x1FFF,
};
static_assert(sizeof(s_snap_addrs) / sizeof(s_snap_addrs[0]) == kHistorySnapBytes);

// Fields of one object slot for sprite_timeseries: the slot's byte is at base + slot (and high + slot
// for a 16-bit field). The demo keeps no object tables, so it has no fields: entries carry the frame
// number alone.
struct SpriteField {
    const char *key;
    uint16_t base;
    uint16_t high;  // 0: an 8-bit field
};
const SpriteField *const s_sprite_fields = nullptr;
const uint32_t s_sprite_field_count = 0;

constexpr uint32_t kFrameBlocks = kHistoryWramBlocks + kHistoryVramBlocks;
// What one frame can take at most: its record and a copy of every block.
constexpr uint64_t kFrameBytesAtMost = sizeof(FrameHistoryRecord) + (uint64_t)kFrameBlocks * kHistoryBlockBytes;

// The copies of work-RAM and VRAM blocks that the records point at. A block is shared by consecutive
// records while its bytes stay the same and goes back to the free list when the last record holding it
// is overwritten. The storage covers every record holding blocks of its own and the one being made
// ((capacity + 1) x kFrameBlocks), so a taken block is always there; its pages become resident only as
// blocks are first used.
struct BlockPool {
    DebugRing storage;               // kHistoryBlockBytes a slot; slots are handed out by number, never pushed
    std::vector<uint32_t> refs;      // records holding each block
    std::vector<uint32_t> free_ids;  // blocks no record holds, reused newest first
    uint32_t fresh = 0;              // blocks handed out at least once: numbers 1..fresh
};

struct History {
    bool ready = false;
    DebugRing ring;  // under the server lock
    BlockPool pool;  // under the server lock
    // The runtime's fingerprint call that read the newest record's work RAM just before it was made (0:
    // the record was made some other way).
    uint64_t newest_fingerprint_call = 0;
};
History g;

const uint8_t *block_bytes(uint32_t id)
{
    return g.pool.storage.records + (size_t)(id - 1) * kHistoryBlockBytes;
}

// A block for a new copy, held once; 0 when the pool is exhausted (it cannot be: see BlockPool).
uint32_t block_take()
{
    BlockPool &p = g.pool;
    uint32_t id = 0;
    if (!p.free_ids.empty()) {
        id = p.free_ids.back();
        p.free_ids.pop_back();
    } else if (p.fresh < p.storage.capacity) {
        id = ++p.fresh;
    } else {
        return 0;
    }
    p.refs[id - 1] = 1;
    return id;
}

void block_release(uint32_t id)
{
    if (id && --g.pool.refs[id - 1] == 0)
        g.pool.free_ids.push_back(id);
}

// Copies len bytes from offset `from` of a record's blocks (work RAM or VRAM); a block the record does not
// hold reads as zeros.
void copy_from_blocks(const uint32_t *ids, uint32_t from, uint32_t len, uint8_t *out)
{
    while (len > 0) {
        uint32_t block = from / kHistoryBlockBytes;
        uint32_t at = from % kHistoryBlockBytes;
        uint32_t n = kHistoryBlockBytes - at < len ? kHistoryBlockBytes - at : len;
        if (ids[block])
            std::memcpy(out, block_bytes(ids[block]) + at, n);
        else
            std::memset(out, 0, n);
        out += n;
        from += n;
        len -= n;
    }
}

uint8_t wram_byte_of(const FrameHistoryRecord *r, uint32_t offset)
{
    uint8_t byte = 0;
    copy_from_blocks(r->wram_blocks, offset, 1, &byte);
    return byte;
}

// The blocks of one memory for a new record: each block whose bytes equal those of the previous record's
// block is shared with it, every other one is copied into a block of its own. `source` holds `available`
// bytes of the memory; the rest reads as zeros. Bit b of `known_same` says block b is known to be as in
// the previous record without comparing.
void store_blocks(uint32_t *ids, const uint32_t *previous, uint32_t count, const uint8_t *source, size_t available,
                  uint32_t known_same)
{
    static uint8_t s_partial[kHistoryBlockBytes];
    for (uint32_t b = 0; b < count; b++) {
        size_t start = (size_t)b * kHistoryBlockBytes;
        const uint8_t *bytes = source + start;
        if (!source || available < start + kHistoryBlockBytes) {
            size_t n = source && available > start ? available - start : 0;
            if (n)
                std::memcpy(s_partial, bytes, n);
            std::memset(s_partial + n, 0, kHistoryBlockBytes - n);
            bytes = s_partial;
        }
        uint32_t before = previous ? previous[b] : 0;
        if (before && ((known_same >> b & 1) || std::memcmp(block_bytes(before), bytes, kHistoryBlockBytes) == 0)) {
            g.pool.refs[before - 1] += 1;
            ids[b] = before;
            continue;
        }
        ids[b] = block_take();
        if (ids[b])
            std::memcpy(g.pool.storage.records + (size_t)(ids[b] - 1) * kHistoryBlockBytes, bytes,
                        kHistoryBlockBytes);
    }
}

// Range capture words (the command arms, the frame hook writes files and disarms).
struct RangeCapture {
    std::atomic<int32_t> active{0};
    std::atomic<int32_t> start{-1};
    std::atomic<int32_t> end{-1};
    std::atomic<int32_t> written{0};
    std::atomic<int32_t> error{0};
    char dir[kRangeDirMax + 1] = {};  // written before active is set, read while it is
};
RangeCapture s_range;

// Scratch of one frame's range file (emulation thread only).
uint8_t s_range_image[kRawFrameBytes];

// Each byte of out written once: the work RAM that is there, zeros for the rest.
void copy_ram(uint8_t *out, size_t count, const uint8_t *ram, uint32_t ram_size, uint32_t from, uint32_t need)
{
    size_t n = 0;
    if (ram && ram_size >= need && from < ram_size)
        n = ram_size - from < count ? ram_size - from : count;
    if (n)
        std::memcpy(out, ram + from, n);
    std::memset(out + n, 0, count - n);
}

uint8_t pack_cpu_flags(const Cpu &c)
{
    return (uint8_t)((c.c & 1) | (c.z & 1) << 1 | (c.v & 1) << 2 | (c.n & 1) << 3 | (c.i & 1) << 4 | (c.d & 1) << 5 |
                     (c.xf & 1) << 6 | (c.m & 1) << 7);
}

uint8_t pack_dma_flags(const DmaChannel &c)
{
    return (uint8_t)((c.dmaArmed ? 1 : 0) | (c.hdmaActive ? 2 : 0) | (c.fixedAddress ? 4 : 0) |
                     (c.decrementAddress ? 8 : 0) | (c.indirect ? 16 : 0) | (c.fromB ? 32 : 0) |
                     (c.transferThisLine ? 64 : 0) | (c.tableDone ? 128 : 0));
}

// Every field but the blocks.
void fill_record(FrameHistoryRecord *r, int32_t frame)
{
    std::memset(r, 0, offsetof(FrameHistoryRecord, cgram));
    r->frame = frame;
    const char *function = g_last_tirvo_func ? g_last_tirvo_func : "?";
    size_t length = strnlen(function, sizeof(r->function) - 1);
    std::memcpy(r->function, function, length);  // the rest is zero from the memset above
    const uint8_t *ram = dbg_ram();
    uint32_t ram_size = dbg_ram_size();
    for (uint32_t i = 0; i < kHistorySnapBytes; i++)
        r->snap[i] = (ram && s_snap_addrs[i] < ram_size) ? ram[s_snap_addrs[i]] : 0;

    Cpu live;
    dbg_live_cpu_read(&live);
    r->a = live.a, r->x = live.x, r->y = live.y, r->sp = live.sp, r->pc = live.pc, r->dp = live.dp;
    r->k = live.pb, r->db = live.db, r->flags = pack_cpu_flags(live), r->e = live.e;
    const Ppu *p = g_ppu;
    if (p) {
        r->inidisp = p->inidisp, r->bgmode = p->bgmode, r->mosaic = p->mosaic, r->obsel = p->obsel;
        r->setini = p->setini;
        r->screenEnabled[0] = p->screenEnabled[0], r->screenEnabled[1] = p->screenEnabled[1];
        r->cgadsub = p->cgadsub, r->cgwsel = p->cgwsel;
        std::memcpy(r->hScroll, p->hScroll, sizeof(r->hScroll));
        std::memcpy(r->vScroll, p->vScroll, sizeof(r->vScroll));
        r->fixedColor = p->fixedColor, r->vramPointer = p->vramPointer;
        std::memcpy(r->bgXsc, p->bgXsc, sizeof(r->bgXsc));
        r->bgTileAdr = (uint16_t)(p->bgTileAdr[0] | p->bgTileAdr[1] << 8);
    }
    if (const Dma *d = g_dma) {
        for (uint32_t ch = 0; ch < 8; ch++) {
            const DmaChannel &c = d->channel[ch];
            HistoryDmaChannel &o = r->dma[ch];
            o.bAdr = c.bAdr, o.aBank = c.aBank, o.mode = c.mode, o.flags = pack_dma_flags(c);
            o.aAdr = c.aAdr, o.size = c.size, o.tableAdr = c.tableAddress, o.indBank = c.indBank;
            o.repCount = c.lineCounter, o.offIndex = c.unitIndex;
        }
    }
    if (const Snes *s = g_snes) {
        r->inNmi = s->inNmi, r->inIrq = s->inIrq, r->inVblank = s->inVblank, r->nmiEnabled = s->nmiEnabled;
        r->hIrqEnabled = s->hIrqEnabled, r->vIrqEnabled = s->vIrqEnabled, r->autoJoyRead = s->autoJoyRead;
        r->hPos = s->hPos, r->vPos = s->vPos, r->hTimer = s->hTimer, r->vTimer = s->vTimer;
        r->autoJoyTimer = s->autoJoyTimer;
    }
    if (p) {
        std::memcpy(r->cgram, p->cgram, sizeof(r->cgram));
        std::memcpy(r->oam, p->oam, sizeof(r->oam));
        std::memcpy(r->highOam, p->highOam, sizeof(r->highOam));
    } else {
        std::memset(r->cgram, 0, sizeof(r->cgram) + sizeof(r->oam) + sizeof(r->highOam));
    }
    copy_ram(r->zeropage, sizeof(r->zeropage), ram, ram_size, 0, 256);
    copy_ram(r->wram_1000, sizeof(r->wram_1000), ram, ram_size, 0x1000, 8192);
}

const FrameHistoryRecord *record_at(uint64_t i)
{
    return (const FrameHistoryRecord *)debug_ring_at(&g.ring, i);
}

// Newest first: a frame number recorded twice (a state load moved the counter back) is the newer one.
const FrameHistoryRecord *find_frame(int32_t frame)
{
    for (uint64_t i = g.ring.held; i-- > 0;) {
        const FrameHistoryRecord *r = record_at(i);
        if (r && r->frame == frame)
            return r;
    }
    return nullptr;
}

void oldest_newest(int32_t *oldest, int32_t *newest)
{
    *oldest = -1;
    *newest = -1;
    if (g.ring.held == 0)
        return;
    *oldest = record_at(0)->frame;
    *newest = record_at(g.ring.held - 1)->frame;
}

// Scoped server lock.
struct HistoryLock {
    HistoryLock() { dbg_lock(); }
    ~HistoryLock() { dbg_unlock(); }
};

void add_hex(DbgReply &reply, const uint8_t *bytes, size_t count, const char *separator)
{
    for (size_t i = 0; i < count; i++)
        reply.add(i ? "%s%02x" : "%.0s%02x", separator, bytes[i]);
}

const char *bool_text(uint8_t v)
{
    return v ? "true" : "false";
}

// Two decimals (missing ones stay as given).
void scan_two(const char *args, int32_t *a, int32_t *b)
{
    if (args)
        std::sscanf(args, "%d %d", a, b);
}

int32_t clamp_limit(int32_t limit)
{
    if (limit < 1)
        return 1;
    return limit > (int32_t)kSeriesLimitMax ? (int32_t)kSeriesLimitMax : limit;
}

bool write_raw_file(const char *name, const uint8_t *image, int32_t *error)
{
    DebugOutputFile file;
    const char *why = nullptr;
    errno = 0;
    if (!debug_output_resolve(name, &file, &why)) {
        if (!*error)
            *error = ENOENT;
        return false;
    }
    errno = 0;
    if (debug_output_write(file, image, kRawFrameBytes))
        return true;
    if (!*error)
        *error = errno ? errno : (int32_t)kCaptureIoError;
    return false;
}

}  // namespace

// ---- storage and the frame hook's steps ----

void frame_history_init()
{
    if (g.ready)
        return;
    g.ready = true;
    uint64_t asked = (uint64_t)g_switches.history_frames;
    if (asked < 1 || asked > kHistoryTextCapacity)
        asked = kHistoryDefaultFrames;
    // The history takes what the always-on rings' shared budget has left, up to what was asked, counting
    // for each frame its record and a copy of every block (what it holds when every block changes).
    uint64_t used = debug_ring_budget_used();
    uint64_t left = used < kDebugRingBudgetBytes ? kDebugRingBudgetBytes - used : 0;
    const uint64_t making = (uint64_t)kFrameBlocks * kHistoryBlockBytes;  // the blocks of the record being made
    uint64_t room = left > making ? (left - making) / kFrameBytesAtMost : 0;
    uint64_t frames = asked < room ? asked : room;
    uint64_t blocks = (frames + 1) * kFrameBlocks;
    bool pool_ready = frames > 0 && debug_ring_init_always_on(&g.pool.storage, "frame history blocks",
                                                              kHistoryBlockBytes, blocks, blocks);
    if (pool_ready && !debug_ring_init_always_on(&g.ring, "frame history", sizeof(FrameHistoryRecord), frames, frames)) {
        debug_ring_free(&g.pool.storage);
        pool_ready = false;
    }
    if (pool_ready) {
        g.pool.refs.assign(blocks, 0);
        g.pool.free_ids.reserve(blocks);
    } else {
        std::fprintf(stderr, "[debug_server] frame history unavailable (no storage)\n");
        debug_ring_init_armed(&g.ring, "frame history", sizeof(FrameHistoryRecord), 1);
        return;
    }
    if (frames == asked)
        std::fprintf(stderr, "[debug_server] frame history: %llu frames (%s)\n", (unsigned long long)frames,
                     g_switches.history_frames == kHistoryDefaultFrames ? "the default" : "CORVANE_HISTORY_FRAMES");
    else
        std::fprintf(stderr,
                     "[debug_server] frame history: %llu of the %llu frames asked: the %llu MiB the always-on debug "
                     "rings share had %llu MiB left, %llu KB a frame\n",
                     (unsigned long long)frames, (unsigned long long)asked,
                     (unsigned long long)(kDebugRingBudgetBytes >> 20), (unsigned long long)(left >> 20),
                     (unsigned long long)(kFrameBytesAtMost >> 10));
}

uint32_t frame_history_capacity()
{
    return (uint32_t)g.ring.capacity;
}

void frame_history_range_capture(uint64_t frame64)
{
    if (!s_range.active.load())
        return;
    int32_t frame = (int32_t)frame64;
    if (frame < s_range.start.load() || frame >= s_range.end.load() || !g_ppu)
        return;
    const Ppu *p = g_ppu;
    int32_t extra = ppu_row_budget();
    if (!p->pixels || p->pitch < 1024 + 8 * extra) {
        int32_t none = 0;
        s_range.error.compare_exchange_strong(none, kCaptureNoFrame);
        s_range.active.store(0);
        return;
    }
    // The render target holds what the host composed last: the frame before this one.
    std::memset(s_range_image, 0, sizeof(s_range_image));
    for (int32_t y = 0; y < (int32_t)kRawFrameHeight; y++)
        std::memcpy(s_range_image + (size_t)y * 1024, (const uint8_t *)p->pixels + (size_t)y * (size_t)p->pitch, 1024);
    char name[512];
    std::snprintf(name, sizeof(name), "%s/f%06d.raw", s_range.dir, frame);
    int32_t error = s_range.error.load();
    if (write_raw_file(name, s_range_image, &error))
        s_range.written.fetch_add(1);
    if (error && !s_range.error.load())
        s_range.error.store(error);
    if (frame + 1 >= s_range.end.load())
        s_range.active.store(0);
}

bool frame_history_range_armed_for_test()
{
    return s_range.active.load() != 0;
}

void frame_history_append(uint64_t frame)
{
    dbg_lock();
    if (g.ring.capacity && g.pool.storage.capacity) {
        // Blocks are compared with the newest record before its slot can be the one overwritten (a ring of
        // one), and the overwritten record's blocks are given back before the new ones are taken.
        const FrameHistoryRecord *previous = g.ring.held ? record_at(g.ring.held - 1) : nullptr;
        const uint8_t *ram = dbg_ram();
        const Ppu *p = g_ppu;
        // Appended among the frame hooks, right after the runtime's fingerprint read this same work RAM:
        // when the newest record was made the same way one fingerprint call earlier, the blocks the
        // fingerprint found unchanged need no comparing.
        RtlWramChanges frame_changes = rtl_frame_wram_changes();
        bool after_fingerprint = frame_changes.ram && frame_changes.ram == ram && dbg_ram_size() >= kHistoryWramBytes;
        uint32_t known_same = 0;
        if (after_fingerprint && g.newest_fingerprint_call && frame_changes.call == g.newest_fingerprint_call + 1)
            known_same = ~frame_changes.changed;
        uint32_t wram_ids[kHistoryWramBlocks];
        uint32_t vram_ids[kHistoryVramBlocks];
        store_blocks(wram_ids, previous ? previous->wram_blocks : nullptr, kHistoryWramBlocks, ram,
                     ram ? dbg_ram_size() : 0, known_same);
        store_blocks(vram_ids, previous ? previous->vram_blocks : nullptr, kHistoryVramBlocks,
                     p ? (const uint8_t *)p->vram : nullptr, p ? sizeof(p->vram) : 0, 0);
        g.newest_fingerprint_call = after_fingerprint ? frame_changes.call : 0;
        auto *r = (FrameHistoryRecord *)debug_ring_push(&g.ring);
        for (uint32_t id : r->wram_blocks)
            block_release(id);
        for (uint32_t id : r->vram_blocks)
            block_release(id);
        fill_record(r, (int32_t)frame);
        std::memcpy(r->wram_blocks, wram_ids, sizeof(wram_ids));
        std::memcpy(r->vram_blocks, vram_ids, sizeof(vram_ids));
    }
    dbg_unlock();
}

void frame_history_reset_for_test()
{
    dbg_lock();
    // The records' pages are given back so that a reused slot holds no blocks.
    debug_ring_clear_pages(&g.ring);
    debug_ring_clear_pages(&g.pool.storage);
    std::fill(g.pool.refs.begin(), g.pool.refs.end(), 0);
    g.pool.free_ids.clear();
    g.pool.fresh = 0;
    g.newest_fingerprint_call = 0;
    dbg_unlock();
    s_range.active.store(0);
}

// ---- commands ----

void dbg_cmd_history(const char *)
{
    int32_t count, oldest, newest;
    uint32_t capacity;
    {
        HistoryLock lock;
        count = (int32_t)g.ring.held;
        capacity = (uint32_t)g.ring.capacity;
        oldest_newest(&oldest, &newest);
    }
    send_fmt("{\"history\":{\"count\":%d,\"capacity\":%u,\"oldest\":%d,\"newest\":%d}}", count, capacity, oldest,
             newest);
}

void dbg_cmd_get_frame(const char *args)
{
    static char s_buf[kFrameReply];
    int32_t frame = 0;
    scan_two(args, &frame, &frame);
    DbgReply reply(s_buf, sizeof(s_buf));
    {
        HistoryLock lock;
        const FrameHistoryRecord *r = find_frame(frame);
        if (!r) {
            int32_t oldest, newest;
            oldest_newest(&oldest, &newest);
            reply.add("{\"error\":\"frame %d not in buffer (oldest=%d, newest=%d)\"}", frame, oldest, newest);
        } else {
            reply.add("{\"frame\":%d,\"func\":\"", r->frame);
            reply.add_text(r->function, kHistoryFuncChars - 1);
            reply.add("\",\"game_mode\":\"0x%02x\",\"gfx_files\":\"", r->snap[kSnapGameMode]);
            add_hex(reply, r->snap + kSnapGfxFirst, kSnapGfxCount, " ");
            reply.add("\",\"snap\":\"");
            add_hex(reply, r->snap, kHistorySnapBytes, " ");
            reply.add("\"}");
        }
    }
    reply.send();
}

namespace {

// Shared walk of frame_range and get_frame_range_extended: held frames from start to at most
// start + 500, increasing, until the reply passes its stop length.
template <typename Emit>
void frame_range_walk(const char *args, Emit emit)
{
    static char s_buf[kRangeReply + kSlack];
    int32_t start = 0, end = 0;
    scan_two(args, &start, &end);
    if ((int64_t)end > (int64_t)start + kRangeSpan)
        end = start + kRangeSpan;
    DbgReply reply(s_buf, sizeof(s_buf));
    reply.add("{\"frames\":[");
    {
        HistoryLock lock;
        bool first = true;
        for (int64_t f = start; f <= end && g.ring.held > 0 && reply.length() <= kRangeStop; f++) {
            const FrameHistoryRecord *r = find_frame((int32_t)f);
            if (!r)
                continue;
            if (!first)
                reply.add(",");
            first = false;
            emit(reply, *r);
        }
    }
    reply.add("]}");
    reply.send();
}

}  // namespace

void dbg_cmd_frame_range(const char *args)
{
    frame_range_walk(args, [](DbgReply &reply, const FrameHistoryRecord &r) {
        reply.add("{\"f\":%d,\"mode\":\"0x%02x\",\"gfx\":\"", r.frame, r.snap[kSnapGameMode]);
        add_hex(reply, r.snap + kSnapGfxFirst, kSnapGfxCount, "");
        reply.add("\"}");
    });
}

void dbg_cmd_get_frame_range_extended(const char *args)
{
    frame_range_walk(args, [](DbgReply &reply, const FrameHistoryRecord &r) {
        uint32_t active = 0;
        for (uint32_t c = 0; c < 8; c++)
            active |= (r.dma[c].flags & 3) ? 1u << c : 0;
        reply.add("{\"f\":%d,\"cpu_a\":\"0x%04x\",\"cpu_x\":\"0x%04x\",\"cpu_y\":\"0x%04x\",\"cpu_sp\":\"0x%04x\","
                  "\"cpu_db\":\"0x%02x\",\"cpu_flags\":\"0x%02x\",\"ppu_mode\":%d,\"ppu_inidisp\":\"0x%02x\","
                  "\"ppu_hscroll\":[%d,%d,%d,%d],\"ppu_vscroll\":[%d,%d,%d,%d],\"dma_active\":\"0x%02x\","
                  "\"mode\":\"0x%02x\"}",
                  r.frame, r.a, r.x, r.y, r.sp, r.db, r.flags, r.bgmode & 7, r.inidisp, r.hScroll[0], r.hScroll[1],
                  r.hScroll[2], r.hScroll[3], r.vScroll[0], r.vScroll[1], r.vScroll[2], r.vScroll[3], active,
                  r.snap[kSnapGameMode]);
    });
}

void dbg_cmd_get_frame_extended(const char *args)
{
    // The fixed part is copied under the lock; the memories go out afterwards from this copy.
    static FrameHistoryRecord *s_copy = nullptr;
    static const size_t kFixedBytes = offsetof(FrameHistoryRecord, wram_blocks);
    if (!s_copy)
        s_copy = (FrameHistoryRecord *)std::calloc(1, sizeof(FrameHistoryRecord));
    int32_t frame = 0;
    scan_two(args, &frame, &frame);
    bool found = false;
    {
        HistoryLock lock;
        const FrameHistoryRecord *r = find_frame(frame);
        if (r && s_copy) {
            std::memcpy(s_copy, r, kFixedBytes);
            found = true;
        }
    }
    if (!found) {
        send_fmt("{\"error\":\"frame %d not in buffer\"}", frame);
        return;
    }
    const FrameHistoryRecord &r = *s_copy;
    if (!dbg_send_piece("{\"frame\":%d,\"cpu\":{\"a\":\"0x%04x\",\"x\":\"0x%04x\",\"y\":\"0x%04x\",\"sp\":\"0x%04x\","
                        "\"pc\":\"0x%04x\",\"dp\":\"0x%04x\",\"k\":\"0x%02x\",\"db\":\"0x%02x\",\"flags\":\"0x%02x\","
                        "\"e\":%d},",
                        r.frame, r.a, r.x, r.y, r.sp, r.pc, r.dp, r.k, r.db, r.flags, r.e))
        return;
    dbg_send_piece("\"ppu\":{\"inidisp\":\"0x%02x\",\"bgmode\":%d,\"mosaic\":\"0x%02x\",\"obsel\":\"0x%02x\","
                   "\"setini\":\"0x%02x\",\"screenEnabled\":[\"0x%02x\",\"0x%02x\"],\"cgadsub\":\"0x%02x\","
                   "\"cgwsel\":\"0x%02x\",\"hScroll\":[%d,%d,%d,%d],\"vScroll\":[%d,%d,%d,%d],"
                   "\"fixedColor\":\"0x%04x\",\"vramPointer\":\"0x%04x\",\"bgXsc\":[\"0x%02x\",\"0x%02x\",\"0x%02x\","
                   "\"0x%02x\"],\"bgTileAdr\":\"0x%04x\"},",
                   r.inidisp, r.bgmode & 7, r.mosaic, r.obsel, r.setini, r.screenEnabled[0], r.screenEnabled[1],
                   r.cgadsub, r.cgwsel, r.hScroll[0], r.hScroll[1], r.hScroll[2], r.hScroll[3], r.vScroll[0],
                   r.vScroll[1], r.vScroll[2], r.vScroll[3], r.fixedColor, r.vramPointer, r.bgXsc[0], r.bgXsc[1],
                   r.bgXsc[2], r.bgXsc[3], r.bgTileAdr);
    dbg_send_piece("\"dma\":[");
    for (uint32_t c = 0; c < 8; c++) {
        const HistoryDmaChannel &d = r.dma[c];
        dbg_send_piece("%s{\"bAdr\":\"0x%02x\",\"aBank\":\"0x%02x\",\"mode\":%d,\"flags\":\"0x%02x\",\"aAdr\":\"0x%04x\","
                       "\"size\":%d,\"tableAdr\":\"0x%04x\",\"indBank\":\"0x%02x\",\"repCount\":%d,\"offIndex\":%d}",
                       c ? "," : "", d.bAdr, d.aBank, d.mode, d.flags, d.aAdr, d.size, d.tableAdr, d.indBank,
                       d.repCount, d.offIndex);
    }
    dbg_send_piece("],\"irq\":{\"inNmi\":%s,\"inIrq\":%s,\"inVblank\":%s,\"nmiEnabled\":%s,\"hIrqEnabled\":%s,"
                   "\"vIrqEnabled\":%s,\"autoJoyRead\":%s,\"hPos\":%u,\"vPos\":%u,\"hTimer\":%u,\"vTimer\":%u,"
                   "\"autoJoyTimer\":%u},",
                   bool_text(r.inNmi), bool_text(r.inIrq), bool_text(r.inVblank), bool_text(r.nmiEnabled),
                   bool_text(r.hIrqEnabled), bool_text(r.vIrqEnabled), bool_text(r.autoJoyRead), r.hPos, r.vPos,
                   r.hTimer, r.vTimer, r.autoJoyTimer);
    const struct {
        const char *key;
        const uint8_t *bytes;
        size_t count;
    } blocks[] = {{"cgram", r.cgram, sizeof(r.cgram)},          {"oam", r.oam, sizeof(r.oam)},
                  {"highOam", r.highOam, sizeof(r.highOam)},    {"zeropage", r.zeropage, sizeof(r.zeropage)},
                  {"wram_1000", r.wram_1000, sizeof(r.wram_1000)}};
    for (size_t i = 0; i < sizeof(blocks) / sizeof(blocks[0]); i++) {
        dbg_send_piece("%s\"%s\":\"", i ? "," : "", blocks[i].key);
        send_hex_blob(blocks[i].bytes, blocks[i].count);
        dbg_send_piece("\"");
    }
    dbg_send_piece("}\n");
}

namespace {

enum class DumpBlock { Cgram, Wram, Vram };

void dump_frame_block(const char *args, DumpBlock block, const char *usage)
{
    static uint8_t s_bytes[kHistoryWramBytes];
    int32_t frame = 0;
    unsigned int addr = 0;
    unsigned int len = 0;
    int got = args ? std::sscanf(args, "%d %x %u", &frame, &addr, &len) : 0;
    if (got < 1) {
        send_fmt("{\"error\":\"%s\"}", usage);
        return;
    }
    uint32_t size = block == DumpBlock::Wram ? (uint32_t)kHistoryWramBytes : block == DumpBlock::Vram ? (uint32_t)kHistoryVramBytes : 512u;
    if (block == DumpBlock::Cgram) {
        addr = 0;
        len = 512;
    } else {
        if (got < 3)
            len = size;
        if (len > size)
            len = size;
        if (got < 2)
            addr = 0;
        if (addr > size || (uint64_t)addr + len > size) {
            send_fmt("{\"error\":\"out of range\"}");
            return;
        }
    }
    bool found = false;
    {
        HistoryLock lock;
        const FrameHistoryRecord *r = find_frame(frame);
        if (r) {
            if (block == DumpBlock::Cgram)
                std::memcpy(s_bytes, r->cgram, len);
            else
                copy_from_blocks(block == DumpBlock::Wram ? r->wram_blocks : r->vram_blocks, addr, len, s_bytes);
        }
        found = r != nullptr;
    }
    if (!found) {
        send_fmt("{\"error\":\"frame %d not in ring buffer\"}", frame);
        return;
    }
    if (block == DumpBlock::Cgram)
        dbg_send_piece("{\"frame\":%d,\"len\":512,\"hex\":\"", frame);
    else
        dbg_send_piece("{\"frame\":%d,\"addr\":\"0x%x\",\"len\":%u,\"hex\":\"", frame, addr, len);
    send_hex_blob(s_bytes, len);
    dbg_send_piece("\"}\n");
}

}  // namespace

void dbg_cmd_dump_frame_cgram(const char *args)
{
    dump_frame_block(args, DumpBlock::Cgram, "usage: dump_frame_cgram <frame>");
}

void dbg_cmd_dump_frame_wram(const char *args)
{
    dump_frame_block(args, DumpBlock::Wram, "usage: dump_frame_wram <frame> [addr_hex] [len]");
}

void dbg_cmd_dump_frame_vram(const char *args)
{
    dump_frame_block(args, DumpBlock::Vram, "usage: dump_frame_vram <frame> [addr_hex] [len]");
}

void dbg_cmd_dump_frame_range(const char *args)
{
    int32_t start = -1, count = 0;
    char dir[kRangeDirMax + 1] = {};
    if (!args || std::sscanf(args, "%d %d %399s", &start, &count, dir) != 3 || start < 0 || count <= 0) {
        send_fmt("{\"error\":\"usage: dump_frame_range <start> <count> <dir>\"}");
        return;
    }
    if (count > (int32_t)kRangeCountMax)
        count = kRangeCountMax;
    if (s_range.active.load()) {
        send_fmt("{\"error\":\"a range capture is already armed\"}");
        return;
    }
    char what[48];
    std::snprintf(what, sizeof(what), "frames %d..%d", start, start + count - 1);
    if (dbg_refuse_frame_wait_while_held(what))
        return;
    std::memcpy(s_range.dir, dir, sizeof(dir));
    s_range.written.store(0);
    s_range.error.store(0);
    s_range.start.store(start);
    s_range.end.store(start + count);
    s_range.active.store(1);
    int64_t sleeps = 4 * (int64_t)count + debug_capture_wait_base();
    for (int64_t i = 0; i < sleeps && s_range.active.load() && !dbg_shutting_down(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(kSleepMs));
    std::string shown;
    dbg_json_escape(dir, shown);
    if (s_range.active.exchange(0)) {
        send_fmt("{\"error\":\"timeout waiting for frames %d..%d (already passed?)\",\"written\":%d}", start,
                 start + count - 1, s_range.written.load());
        return;
    }
    int32_t error = s_range.error.load();
    int32_t written = s_range.written.load();
    if (error == (int32_t)kCaptureNoFrame) {
        send_fmt("{\"error\":\"the host has not composited a frame yet (renderBuffer unset) -- nothing to "
                 "capture\",\"written\":%d}",
                 written);
        return;
    }
    if (error) {
        std::string reason;
        send_fmt("{\"error\":\"writing into debug/%s failed: %s\",\"written\":%d,\"hint\":\"the directory must exist "
                 "and is relative to the runtime's working directory\"}",
                 shown.c_str(), dbg_json_escape(std::strerror(error), reason), written);
        return;
    }
    send_fmt("{\"ok\":true,\"start\":%d,\"count\":%d,\"written\":%d,\"dir\":\"debug/%s\",\"width\":256,\"height\":224,"
             "\"source\":\"presented-composite\",\"lag\":1}",
             start, count, written, shown.c_str());
}

void dbg_cmd_wram_timeseries(const char *args)
{
    static char s_buf[kSeriesReply + kSlack];
    unsigned int addr = 0, len = 1;
    int32_t from = 0, to = 0, limit = kSeriesLimitDefault;
    int got = args ? std::sscanf(args, "%x %u %d %d %d", &addr, &len, &from, &to, &limit) : 0;
    if (got < 1) {
        send_fmt("{\"ok\":false,\"error\":\"usage: wram_timeseries <hex_addr> [len] [from_frame] [to_frame] "
                 "[limit]\"}");
        return;
    }
    if (len == 0)
        len = 1;
    if (len > kWramSeriesLenMax)
        len = kWramSeriesLenMax;
    if (addr > kHistoryWramBytes || (uint64_t)addr + len > kHistoryWramBytes) {
        send_fmt("{\"ok\":false,\"error\":\"range out of WRAM\"}");
        return;
    }
    limit = clamp_limit(got >= 5 ? limit : (int32_t)kSeriesLimitDefault);
    DbgReply reply(s_buf, sizeof(s_buf));
    {
        HistoryLock lock;
        int32_t oldest, newest;
        oldest_newest(&oldest, &newest);
        if (got < 3)
            from = oldest;
        if (got < 4)
            to = newest;
        reply.add("{\"ok\":true,\"addr\":\"0x%05x\",\"len\":%u,\"from\":%d,\"to\":%d,\"entries\":[", addr, len, from, to);
        uint8_t last[kWramSeriesLenMax];
        uint8_t bytes[kWramSeriesLenMax];
        int32_t emitted = 0, considered = 0;
        bool truncated = false;
        for (uint64_t i = 0; i < g.ring.held; i++) {
            const FrameHistoryRecord *r = record_at(i);
            if (r->frame < from || r->frame > to)
                continue;
            considered++;
            copy_from_blocks(r->wram_blocks, addr, len, bytes);
            if (emitted && std::memcmp(last, bytes, len) == 0)
                continue;
            if (emitted >= limit || reply.length() > kWramSeriesStop) {
                truncated = true;
                break;
            }
            reply.add("%s{\"f\":%d,\"hex\":\"", emitted ? "," : "", r->frame);
            add_hex(reply, bytes, len, "");
            reply.add("\"}");
            std::memcpy(last, bytes, len);
            emitted++;
        }
        reply.add("],\"emitted\":%d,\"considered\":%d,\"truncated\":%s}", emitted, considered,
                  truncated ? "true" : "false");
    }
    reply.send();
}

void dbg_cmd_sprite_timeseries(const char *args)
{
    static char s_buf[kSeriesReply + kSlack];
    int32_t slot = 9, from = 0, to = 0, changes_only = 1, limit = kSeriesLimitDefault;
    int got = args ? std::sscanf(args, "%d %d %d %d %d", &slot, &from, &to, &changes_only, &limit) : 0;
    if (got < 0)
        got = 0;
    if (slot < 0 || slot >= (int32_t)kSpriteSlots) {
        send_fmt("{\"ok\":false,\"error\":\"slot out of range\",\"slot\":%d}", slot);
        return;
    }
    limit = clamp_limit(got >= 5 ? limit : (int32_t)kSeriesLimitDefault);
    DbgReply reply(s_buf, sizeof(s_buf));
    {
        HistoryLock lock;
        int32_t oldest, newest;
        oldest_newest(&oldest, &newest);
        if (got < 2 || from < oldest)
            from = oldest;
        if (got < 3 || to > newest)
            to = newest;
        reply.add("{\"ok\":true,\"slot\":%d,\"from\":%d,\"to\":%d,\"changes_only\":%s,\"entries\":[", slot, from, to,
                  changes_only ? "true" : "false");
        uint16_t last[16] = {};
        bool have_last = false;
        int32_t emitted = 0, considered = 0;
        bool truncated = false;
        for (int64_t f = from; f <= to && g.ring.held > 0; f++) {
            const FrameHistoryRecord *r = find_frame((int32_t)f);
            if (!r)
                continue;
            considered++;
            uint16_t values[16] = {};
            for (uint32_t k = 0; k < s_sprite_field_count; k++) {
                const SpriteField &field = s_sprite_fields[k];
                values[k] = wram_byte_of(r, (field.base + slot) & 0x1FFFF);
                if (field.high)
                    values[k] |= (uint16_t)(wram_byte_of(r, (field.high + slot) & 0x1FFFF) << 8);
            }
            if (changes_only && have_last && std::memcmp(values, last, sizeof(values)) == 0)
                continue;
            if (emitted >= limit || reply.length() > kSpriteSeriesStop) {
                truncated = true;
                break;
            }
            reply.add("%s{\"f\":%d", emitted ? "," : "", r->frame);
            for (uint32_t k = 0; k < s_sprite_field_count; k++)
                reply.add(s_sprite_fields[k].high ? ",\"%s\":\"%04x\"" : ",\"%s\":\"%02x\"", s_sprite_fields[k].key,
                          values[k]);
            reply.add("}");
            std::memcpy(last, values, sizeof(values));
            have_last = true;
            emitted++;
        }
        reply.add("],\"emitted\":%d,\"considered\":%d,\"truncated\":%s}", emitted, considered,
                  truncated ? "true" : "false");
    }
    reply.send();
}
