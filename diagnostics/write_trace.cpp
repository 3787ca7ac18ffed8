// Bus-write trace hooks and rings, the DMA tripwire, the default arming and the sampled memory traces
// (see write_trace.h). The ranged VRAM and reference rings and the work-RAM trace live on debug-ring
// storage (a default run keeps a share within the always-on budget; arming gives the full capacity); the
// VRAM write ring and the register trace are small and static.
// Threading: hooks on the emulation thread, no lock; the server thread arms and reads under the hold.
#include "diagnostics/write_trace.h"

#include "console/snes.h"
#include "diagnostics/cpu_trace.h"
#include "diagnostics/debug_ring.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/debug_server_internal.h"
#include "diagnostics/exec_trace.h"
#include "diagnostics/rdb_watch.h"
#include "platform/platform_switches.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// These are the range tables the three write hooks filter by. Each range is inclusive at both
// ends, and nranges says how many entries are in use.
TraceRanges g_vram_trace;
TraceRanges g_reg_trace;
TraceRanges g_wram_trace;
// Gates the oracle VRAM hook on its own, apart from g_vram_trace's ranges.
std::atomic<int32_t> g_oracle_vram_enabled{0};
// Filled once when the tripwire fires; while triggered is set, later MDMAEN writes leave it alone
// until it is armed again.
DmaTripwireRecord g_dma_tripwire;
// Both sampled traces are polled by write_trace_sample_memory rather than fed by a hook.
AddrTrace g_addr_trace;
RangeTrace g_range_trace;

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

enum : uint64_t {
    // Records a default run keeps (within the always-on budget) until a command arms the full ring.
    kVramTraceDefault = 32768,
    kWramTraceDefault = 65536,
};

struct WriteTraceModule {
    // A fixed ring that the VRAM hook fills on every write, before any filter. vwring_index counts
    // every write ever made, and the slot is that count modulo kVwringCapacity.
    VramWriteEntry vwring[kVwringCapacity];
    std::atomic<uint64_t> vwring_index{0};

    // Each debug ring has a pair of counters: index counts records ever pushed, and held counts
    // those still readable, capped at the capacity. The oldest held record sits at index − held.
    DebugRing vram_storage;
    std::atomic<uint64_t> vram_index{0};
    std::atomic<uint64_t> vram_held{0};
    DebugRing oracle_storage;
    std::atomic<uint64_t> oracle_index{0};
    std::atomic<uint64_t> oracle_held{0};

    // The register ring is a static array with a 32-bit index. Slots are the index modulo
    // kRegTraceCapacity, and the unsigned arithmetic carries over wrap.
    RegTraceEntry reg[kRegTraceCapacity];
    std::atomic<uint32_t> reg_index{0};
    std::atomic<int32_t> reg_held{0};
    // The write index of the newest register-trace record of each register in $2100-$21FF and
    // $4300-$43FF (the ones the DMA tripwire reads), with kNewestValid set; 0 when none was recorded
    // since the ring was last emptied. The tripwire's lookups take one step instead of a walk back
    // through the whole ring on every MDMAEN write.
    uint64_t reg_newest[512];

    // The work-RAM storage is set up lazily on first use; this flag keeps ensure_wram_storage from
    // initialising it twice.
    bool wram_ready = false;
    DebugRing wram_storage;
    std::atomic<uint32_t> wram_index{0};
    std::atomic<int32_t> wram_held{0};
};

WriteTraceModule g;

// The text cut to field - 1 characters; `none` when there is no text.
void copy_name(char *out, size_t field, const char *text, const char *none)
{
    if (!text)
        text = none;
    // The output is always terminated. For example, field 4 and the text "abcdef" give "abc".
    size_t i = 0;
    for (; i + 1 < field && text[i]; i++)
        out[i] = text[i];
    out[i] = 0;
}

// The innermost min(depth, limit) call-stack references, outer first; returns their number.
int32_t copy_stack_refs(const char **out, int32_t limit)
{
    // The depth is clamped into 0..kTirvoStackMax, so a stray stack top cannot index outside the
    // array. For example, depth 20 and limit 16 copy entries 4 through 19.
    int32_t depth = g_tirvo_stack_top;
    if (depth < 0)
        depth = 0;
    if (depth > kTirvoStackMax)
        depth = kTirvoStackMax;
    int32_t n = depth < limit ? depth : limit;
    for (int32_t i = 0; i < n; i++)
        out[i] = g_tirvo_stack[depth - n + i];
    return n;
}

bool inside(const TraceRanges &t, int32_t n, uint32_t address)
{
    // n is the count the caller loaded once, so a range appended after that load is not seen by
    // this check.
    for (int32_t i = 0; i < n; i++) {
        if (address >= t.lo[i].load(kRelaxed) && address <= t.hi[i].load(kRelaxed))
            return true;
    }
    return false;
}

// A word write is inside when either of its bytes touches a range.
bool word_inside(const TraceRanges &t, int32_t n, uint32_t offset)
{
    for (int32_t i = 0; i < n; i++) {
        // The test offset + 1 >= lo also catches a word whose high byte lands on lo. For example,
        // with range 0x100-0x1FF, a word at 0xFF covers 0xFF-0x100 and counts.
        if (offset <= t.hi[i].load(kRelaxed) && offset + 1 >= t.lo[i].load(kRelaxed))
            return true;
    }
    return false;
}

// Returns the slot for the next record, or null when the ring has no storage. The index advances
// before the caller fills the slot, and held stops growing at the ring's capacity.
void *push64(DebugRing &storage, std::atomic<uint64_t> &index, std::atomic<uint64_t> &held)
{
    if (!storage.records || storage.capacity == 0)
        return nullptr;
    uint64_t i = index.load(kRelaxed);
    void *slot = debug_ring_slot(&storage, i);
    index.store(i + 1, kRelaxed);
    uint64_t h = held.load(kRelaxed);
    if (h < storage.capacity)
        held.store(h + 1, kRelaxed);
    return slot;
}

const void *at64(const DebugRing &storage, const std::atomic<uint64_t> &index, const std::atomic<uint64_t> &held,
                 uint64_t i)
{
    // i counts from the oldest held record: 0 is the oldest and held − 1 the newest. For example,
    // index 10 and held 4 map i = 0 to write index 6.
    uint64_t h = held.load(kRelaxed);
    if (!storage.records || i >= h)
        return nullptr;
    return debug_ring_slot(&storage, index.load(kRelaxed) - h + i);
}

bool arm64(DebugRing &storage, std::atomic<uint64_t> &index, std::atomic<uint64_t> &held)
{
    // The ring is given the current index and held count before arming, so it can keep what it
    // holds. The held count it settles on is then copied back.
    storage.write_index = index.load(kRelaxed);
    storage.held = held.load(kRelaxed);
    if (!debug_ring_arm(&storage))
        return false;
    held.store(storage.held, kRelaxed);
    return true;
}

void ensure_wram_storage()
{
    if (g.wram_ready)
        return;
    // The flag is set before initialising, so a failed setup is not retried on every later write.
    // When the always-on default share cannot be had, the ring is set up to get its full size only
    // on arming.
    g.wram_ready = true;
    if (!debug_ring_init_always_on(&g.wram_storage, "wram trace", sizeof(WramTraceEntry), kWramTraceDefault,
                                   kWramTraceCapacity))
        debug_ring_init_armed(&g.wram_storage, "wram trace", sizeof(WramTraceEntry), kWramTraceCapacity);
}

void record_wram(uint32_t offset, uint16_t old_value, uint16_t new_value, uint8_t width)
{
    ensure_wram_storage();
    if (!g.wram_storage.records)
        return;
    // This is the same push as push64, but with a 32-bit index and a signed held count; nothing is
    // recorded while the storage has no records.
    uint32_t index = g.wram_index.load(kRelaxed);
    auto *e = (WramTraceEntry *)debug_ring_slot(&g.wram_storage, index);
    g.wram_index.store(index + 1, kRelaxed);
    int32_t held = g.wram_held.load(kRelaxed);
    if ((uint64_t)held < g.wram_storage.capacity)
        g.wram_held.store(held + 1, kRelaxed);
    e->frame = (uint32_t)snes_frame_counter;
    e->offset = offset;
    e->old_value = old_value;
    e->new_value = new_value;
    e->width = width;
    e->block_index = g_block_counter;
    e->block_pc = exec_current_block_pc();
    copy_name(e->func, sizeof(e->func), g_last_tirvo_func, "");
    int32_t depth = g_tirvo_stack_top;
    // The top of the stack is at depth − 1, so depth − 2 is its caller. It is read only when the
    // depth lies between 2 and kTirvoStackMax.
    const char *caller = depth >= 2 && depth <= kTirvoStackMax ? g_tirvo_stack[depth - 2] : nullptr;
    copy_name(e->caller, sizeof(e->caller), caller, "");
}

// ---- the DMA tripwire ----

constexpr uint64_t kNewestValid = 1ull << 32;

// The slot of reg_newest for a register, -1 outside the two pages it covers.
int32_t newest_slot(uint16_t address)
{
    // Maps $21xx to slots 0-255 and $43xx to slots 256-511. For example, $2118 gives 0x18 and
    // $4302 gives 258; every other address falls back to the scan in recent_write.
    if ((address >> 8) == 0x21)
        return address & 0xFF;
    if ((address >> 8) == 0x43)
        return 256 + (address & 0xFF);
    return -1;
}

// The value of the newest register-trace record for `address` among those held; false when none.
bool recent_write(uint16_t address, uint8_t *value)
{
    // held is clamped to the capacity before it is used as a look-back limit.
    int32_t held = g.reg_held.load(kRelaxed);
    if (held > (int32_t)kRegTraceCapacity)
        held = kRegTraceCapacity;
    uint32_t index = g.reg_index.load(kRelaxed);
    int32_t slot = newest_slot(address);
    if (slot >= 0) {
        // When the newest record of the register has left the ring, so have all older ones.
        uint64_t newest = g.reg_newest[slot];
        // back is how many writes ago the record was made, computed in 32 bits so it stays right
        // across wrap. It must lie in 1..held for the record to still be in the ring. For example,
        // index 100 and newest 97 give back 3.
        uint32_t back = index - (uint32_t)newest;
        if (!(newest & kNewestValid) || back == 0 || back > (uint32_t)held)
            return false;
        *value = g.reg[(uint32_t)newest % kRegTraceCapacity].value;
        return true;
    }
    // Addresses outside the indexed pages are found by walking back from the newest record, and
    // the first match is the newest.
    for (int32_t back = 1; back <= held; back++) {
        const RegTraceEntry &e = g.reg[(uint32_t)(index - (uint32_t)back) % kRegTraceCapacity];
        if (e.address == address) {
            *value = e.value;
            return true;
        }
    }
    return false;
}

uint8_t recent_or_zero(uint16_t address)
{
    // A register with no record reads as 0, the same as a recorded 0.
    uint8_t value = 0;
    recent_write(address, &value);
    return value;
}

void fire_tripwire(uint32_t channel, uint8_t bbus, uint16_t vram_addr)
{
    // The channel settings come from the register trace's last recorded writes. The CPU registers,
    // the routine name and stack, all 128 DMA register bytes and the start of work RAM are stored
    // alongside.
    DmaTripwireRecord &t = g_dma_tripwire;
    // Each channel's registers take 16 bytes from $4300, so channel 3 starts at $4330.
    uint16_t base = (uint16_t)(0x4300 + 16 * channel);
    t.triggered = 1;
    t.channel = (uint8_t)channel;
    t.frame = (uint32_t)snes_frame_counter;
    t.main_cycles = g_main_cpu_cycles_estimate;
    t.trace_idx = cpu_trace_write_index();
    t.dmap = recent_or_zero(base);
    t.bbus = bbus;
    // The A-bus address comes from base + 2 (low) and base + 3 (high); the size comes likewise
    // from base + 5 and base + 6.
    t.a_addr = (uint16_t)(recent_or_zero((uint16_t)(base + 2)) | (recent_or_zero((uint16_t)(base + 3)) << 8));
    t.a_bank = recent_or_zero((uint16_t)(base + 4));
    t.size = (uint16_t)(recent_or_zero((uint16_t)(base + 5)) | (recent_or_zero((uint16_t)(base + 6)) << 8));
    t.vram_addr = vram_addr;
    t.vmain = recent_or_zero(0x2115);
    const CpuState &c = g_cpu;
    t.A = c.A;
    t.X = c.X;
    t.Y = c.Y;
    t.S = c.S;
    t.D = c.D;
    t.DB = c.DB;
    t.PB = c.PB;
    t.P = c.P;
    t.m = c.m;
    t.x = c.x;
    copy_name(t.last_func, sizeof(t.last_func), g_last_tirvo_func, "");
    const char *refs[16];
    int32_t n = copy_stack_refs(refs, 16);
    t.stack_depth = n;
    // All 16 name slots are written, and those past the stack depth are emptied, so no name from
    // an earlier fire remains.
    for (int32_t i = 0; i < 16; i++)
        copy_name(t.stack[i], sizeof(t.stack[i]), i < n ? refs[i] : nullptr, "");
    for (uint32_t r = 0; r < 128; r++)
        t.dma_regs[r] = recent_or_zero((uint16_t)(0x4300 + r));
    // dp_low is filled from the start of work RAM, as many bytes as the field holds.
    std::memcpy(t.dp_low, g_ram, sizeof(t.dp_low));
}

// An MDMAEN write while the tripwire is armed: fires at the first channel that sends to the VRAM data
// port with a source bank of $05 while the VRAM address lies in $7000-$8FFF.
void check_tripwire(uint8_t value)
{
    // The check does nothing unless $2117 was recorded.
    uint8_t lo = recent_or_zero(0x2116);
    uint8_t hi = 0;
    if (!recent_write(0x2117, &hi))
        return;
    // The recorded word address is doubled into a byte address: $3800 becomes $7000.
    uint16_t vram_addr = (uint16_t)((((uint32_t)hi << 8) | lo) * 2);
    bool window = vram_addr >= 0x7000 && vram_addr <= 0x8FFF;
    // An empty register ring gives no channel settings to test, so nothing fires.
    if (g.reg_held.load(kRelaxed) <= 0)
        return;
    // Channels are tested lowest bit first, and only the first match fires.
    for (uint32_t c = 0; c < 8; c++) {
        if (!(value & (1u << c)))
            continue;
        uint16_t base = (uint16_t)(0x4300 + 16 * c);
        uint8_t bbus = recent_or_zero((uint16_t)(base + 1));
        uint8_t bank = 0;
        // The bank must have been recorded as $05; an unrecorded bank fails here.
        bool bank_05 = recent_write((uint16_t)(base + 4), &bank) && bank == 0x05;
        if ((bbus == 0x18 || bbus == 0x19) && bank_05 && window) {
            fire_tripwire(c, bbus, vram_addr);
            return;
        }
    }
}

// Offsets are refused beyond the work RAM the server was given (all 128 KiB before it is given).
bool within_wram(uint64_t offset, uint64_t length)
{
    uint64_t size = dbg_ram() ? dbg_ram_size() : kSnesWramSize;
    // The second test is length <= size − offset, after offset < size, so offset + length is never
    // computed and cannot overflow. For example, size 0x20000, offset 0x1FFFF and length 2 are
    // refused.
    return offset < size && length <= size - offset;
}

void fill_sample_context(char *func, const char **stack, int32_t *count)
{
    // func must hold at least 64 bytes.
    copy_name(func, 64, g_last_tirvo_func, "(none)");
    *count = copy_stack_refs(stack, kTraceStackNames);
}

uint64_t vram_ring_entries()
{
    const char *text = g_switches.vram_ring_entries;
    if (!text || !text[0])
        return 0;
    errno = 0;
    char *end = nullptr;
    // Base 0 accepts decimal, 0x hex or leading-zero octal. A value that fails to parse or lies
    // outside kVramRingMinEntries..kVramRingMaxEntries yields 0, which the caller treats as no
    // explicit size.
    unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || value < kVramRingMinEntries || value > kVramRingMaxEntries)
        return 0;
    return value;
}

}  // namespace

// ---- hooks ----

void debug_server_on_vram_write(uint32_t vram_byte_address, uint8_t value)
{
    // The byte address is cut to 16 bits for both rings.
    uint16_t address = (uint16_t)vram_byte_address;
    uint64_t index = g.vwring_index.load(kRelaxed);
    VramWriteEntry &w = g.vwring[index % kVwringCapacity];
    w.frame = (uint32_t)snes_frame_counter;
    w.address = address;
    w.value = value;
    // The routine-name pointer itself is stored, not a copy of its text.
    w.func = g_last_tirvo_func;
    g.vwring_index.store(index + 1, kRelaxed);

    if (!g_vram_trace.enabled.load(kRelaxed))
        return;
    int32_t n = g_vram_trace.nranges.load(kRelaxed);
    if (n <= 0 || !inside(g_vram_trace, n, address))
        return;
    // The ranged record is taken only when the trace is enabled and the address lies in one of its
    // ranges.
    auto *e = (VramTraceEntry *)push64(g.vram_storage, g.vram_index, g.vram_held);
    if (!e)
        return;
    const CpuState &c = g_cpu;
    e->frame = (uint32_t)snes_frame_counter;
    e->address = address;
    e->value = value;
    e->A = c.A;
    e->X = c.X;
    e->Y = c.Y;
    e->D = c.D;
    e->DB = c.DB;
    e->P = c.P;
    e->m = c.m;
    e->x = c.x;
    copy_name(e->func, sizeof(e->func), g_last_tirvo_func, "(none)");
    e->stack_count = copy_stack_refs(e->stack, kTraceStackNames);
}

void debug_server_on_oracle_vram_write(uint32_t address, uint8_t value)
{
    // Oracle writes are recorded unfiltered whenever the flag is on.
    if (!g_oracle_vram_enabled.load(kRelaxed))
        return;
    auto *e = (OracleVramEntry *)push64(g.oracle_storage, g.oracle_index, g.oracle_held);
    if (!e)
        return;
    e->frame = (uint32_t)snes_frame_counter;
    e->address = (uint16_t)address;
    e->value = value;
}

void debug_server_on_reg_write(uint16_t address, uint8_t value)
{
    // The tripwire runs before the range filter, so it sees MDMAEN writes even when $420B is not
    // traced. It reads the ring as it stood before this write, and a zero value starts no channel,
    // so it is skipped.
    if (address == 0x420B && value != 0 && g_dma_tripwire.armed && !g_dma_tripwire.triggered)
        check_tripwire(value);
    if (!g_reg_trace.enabled.load(kRelaxed))
        return;
    int32_t n = g_reg_trace.nranges.load(kRelaxed);
    if (n <= 0 || !inside(g_reg_trace, n, address))
        return;
    // The slot is claimed and the index advanced before the fields are filled.
    uint32_t index = g.reg_index.load(kRelaxed);
    RegTraceEntry &e = g.reg[index % kRegTraceCapacity];
    g.reg_index.store(index + 1, kRelaxed);
    int32_t held = g.reg_held.load(kRelaxed);
    if (held < (int32_t)kRegTraceCapacity)
        g.reg_held.store(held + 1, kRelaxed);
    e.frame = (uint32_t)snes_frame_counter;
    e.address = address;
    e.value = value;
    int32_t slot = newest_slot(address);
    // The index stored is the one this record was written at, which recent_write compares with the
    // current index.
    if (slot >= 0)
        g.reg_newest[slot] = kNewestValid | index;
    e.v = g_snes ? g_snes->vPos : 0;
    e.h = g_snes ? g_snes->hPos : 0;
    copy_name(e.func, sizeof(e.func), g_last_tirvo_func, "(none)");
    e.stack_count = copy_stack_refs(e.stack, kTraceStackNames);
}

void debug_on_wram_write_byte(uint32_t wram_index, uint8_t old_value, uint8_t new_value)
{
    if (g_wram_trace.enabled.load(kRelaxed)) {
        int32_t n = g_wram_trace.nranges.load(kRelaxed);
        if (n > 0 && inside(g_wram_trace, n, wram_index))
            record_wram(wram_index, old_value, new_value, 1);
    }
    // The watch check runs whether or not the write trace is enabled.
    if (g_rdb_watch_armed.load(kRelaxed))
        rdb_check_watch(wram_index, new_value, 1);
}

void debug_on_wram_write_word(uint32_t wram_index, uint16_t old_value, uint16_t new_value)
{
    if (g_wram_trace.enabled.load(kRelaxed)) {
        int32_t n = g_wram_trace.nranges.load(kRelaxed);
        // Word writes match when either of their bytes falls in a range.
        if (n > 0 && word_inside(g_wram_trace, n, wram_index))
            record_wram(wram_index, old_value, new_value, 2);
    }
    if (g_rdb_watch_armed.load(kRelaxed))
        rdb_check_watch(wram_index, new_value, 2);
}

// ---- arming ----

bool trace_ranges_append(TraceRanges &t, uint32_t lo, uint32_t hi)
{
    // A negative count is treated as empty, and a full table refuses the range.
    int32_t n = t.nranges.load(kRelaxed);
    if (n < 0)
        n = 0;
    if (n >= (int32_t)kWriteRangeMax)
        return false;
    t.lo[n].store(lo, kRelaxed);
    t.hi[n].store(hi, kRelaxed);
    // Both ends are stored before the count is released, so a reader that acquires the count sees
    // a complete range.
    t.nranges.store(n + 1, std::memory_order_release);
    return true;
}

void debug_server_arm_default_reg_trace()
{
    static const uint16_t kDefaultRanges[][2] = {
        {0x2100, 0x2100},  // INIDISP
        {0x2115, 0x2119},  // VMAIN, VMADDL/H, VMDATAL/H
        {0x2121, 0x2122},  // CGADD, CGDATA
        {0x2180, 0x2183},  // the work-RAM port
        {0x4300, 0x437F},  // every DMA channel's registers
        {0x420B, 0x420C},  // MDMAEN, HDMAEN
    };
    // Clearing the count first makes these ranges replace any that were already set.
    g_reg_trace.nranges.store(0, kRelaxed);
    for (const auto &r : kDefaultRanges)
        trace_ranges_append(g_reg_trace, r[0], r[1]);
    g_reg_trace.enabled.store(1, kRelaxed);
}

void debug_server_arm_default_dma_tripwire()
{
    // Clearing the whole record drops any earlier trigger and its snapshot.
    std::memset(&g_dma_tripwire, 0, sizeof(g_dma_tripwire));
    g_dma_tripwire.armed = 1;
}

void debug_server_arm_default_wram_trace()
{
    ensure_wram_storage();
    // These ranges are appended to any already present, not substituted for them.
    trace_ranges_append(g_wram_trace, 0x00A2, 0x00A6);
    trace_ranges_append(g_wram_trace, 0xC700, 0xE6FF);
    g_wram_trace.enabled.store(1, kRelaxed);
}

void write_trace_server_init()
{
    ensure_wram_storage();
    // The work-RAM trace starts out covering all of 0-0x1FFFF.
    g_wram_trace.lo[0].store(0, kRelaxed);
    g_wram_trace.hi[0].store(0x1FFFF, kRelaxed);
    g_wram_trace.nranges.store(1, kRelaxed);
    g_wram_trace.enabled.store(1, kRelaxed);

    uint64_t explicit_entries = vram_ring_entries();
    uint64_t full = explicit_entries ? explicit_entries : (uint64_t)kVramRingDefaultEntries;
    // The hooks are disabled before the rings are freed and rebuilt with zeroed counters.
    g_vram_trace.enabled.store(0, kRelaxed);
    g_oracle_vram_enabled.store(0, kRelaxed);
    debug_ring_free(&g.vram_storage);
    debug_ring_free(&g.oracle_storage);
    g.vram_index = 0;
    g.vram_held = 0;
    g.oracle_index = 0;
    g.oracle_held = 0;
    // An explicit size is the user's request and is allocated whole; the default keeps a default-run share
    // within the always-on budget until trace_vram arms the full ring.
    bool ok;
    if (explicit_entries) {
        debug_ring_init_armed(&g.vram_storage, "vram trace", sizeof(VramTraceEntry), full);
        debug_ring_init_armed(&g.oracle_storage, "oracle vram", sizeof(OracleVramEntry), full);
        // When the first arm fails, the second is not attempted, and both rings are freed below.
        ok = debug_ring_arm(&g.vram_storage) && debug_ring_arm(&g.oracle_storage);
    } else {
        uint64_t share = kVramTraceDefault;
        ok = debug_ring_init_always_on(&g.vram_storage, "vram trace", sizeof(VramTraceEntry), share, full) &&
             debug_ring_init_always_on(&g.oracle_storage, "oracle vram", sizeof(OracleVramEntry), share, full);
    }
    // On failure the VRAM and oracle traces stay disabled with no storage.
    if (!ok) {
        debug_ring_free(&g.vram_storage);
        debug_ring_free(&g.oracle_storage);
        std::fprintf(stderr,
                     "[debug_server] WARNING: failed to allocate VRAM rings (%llu entries); reduce "
                     "CORVANE_VRAM_RING_ENTRIES.\n",
                     (unsigned long long)full);
        return;
    }
    g_vram_trace.lo[0].store(0, kRelaxed);
    g_vram_trace.hi[0].store(0xFFFF, kRelaxed);
    g_vram_trace.nranges.store(1, kRelaxed);
    g_vram_trace.enabled.store(1, kRelaxed);
    g_oracle_vram_enabled.store(1, kRelaxed);
    // The shifts give whole mebibytes, rounded down; for example, 65536 entries print 10 and 0.
    uint64_t n = g.vram_storage.capacity;
    std::fprintf(stderr, "[debug_server] VRAM rings allocated: %llu entries each (tirvo ~%llu MB, oracle ~%llu MB)\n",
                 (unsigned long long)n, (unsigned long long)((n * 160) >> 20), (unsigned long long)((n * 8) >> 20));
}

// ---- ring access ----

uint64_t vwring_write_index()
{
    return g.vwring_index.load(kRelaxed);
}

const VramWriteEntry *vwring_slot(uint32_t slot)
{
    // Any index is accepted, because the slot is taken modulo the capacity.
    return &g.vwring[slot % kVwringCapacity];
}

uint64_t vram_trace_write_index()
{
    return g.vram_index.load(kRelaxed);
}

uint64_t vram_trace_held()
{
    return g.vram_held.load(kRelaxed);
}

uint64_t vram_trace_capacity()
{
    // Reports 0 while the ring has no storage.
    return g.vram_storage.records ? g.vram_storage.capacity : 0;
}

const VramTraceEntry *vram_trace_at(uint64_t i)
{
    return (const VramTraceEntry *)at64(g.vram_storage, g.vram_index, g.vram_held, i);
}

bool vram_trace_arm()
{
    // A record size of 0 means the ring was never set up or was freed for a test, so it is
    // initialised at the default size before arming.
    if (g.vram_storage.record_size == 0)
        debug_ring_init_armed(&g.vram_storage, "vram trace", sizeof(VramTraceEntry), kVramRingDefaultEntries);
    return arm64(g.vram_storage, g.vram_index, g.vram_held);
}

// Stops the trace and clears its ranges and counters; the oracle ring is left untouched.
void vram_trace_reset()
{
    g_vram_trace.enabled.store(0, kRelaxed);
    g_vram_trace.nranges.store(0, kRelaxed);
    g.vram_index.store(0, kRelaxed);
    g.vram_held.store(0, kRelaxed);
    debug_ring_disarm(&g.vram_storage);  // the records' pages go back; default-run size again
}

uint64_t oracle_vram_write_index()
{
    return g.oracle_index.load(kRelaxed);
}

uint64_t oracle_vram_held()
{
    return g.oracle_held.load(kRelaxed);
}

const OracleVramEntry *oracle_vram_at(uint64_t i)
{
    return (const OracleVramEntry *)at64(g.oracle_storage, g.oracle_index, g.oracle_held, i);
}

uint32_t reg_trace_write_index()
{
    return g.reg_index.load(kRelaxed);
}

int32_t reg_trace_held()
{
    return g.reg_held.load(kRelaxed);
}

const RegTraceEntry *reg_trace_at(uint32_t i)
{
    int32_t held = g.reg_held.load(kRelaxed);
    if (held <= 0 || i >= (uint32_t)held)
        return nullptr;
    // i counts from the oldest held record, and the unsigned subtraction stays right across index
    // wrap.
    return &g.reg[(g.reg_index.load(kRelaxed) - (uint32_t)held + i) % kRegTraceCapacity];
}

void reg_trace_reset()
{
    g_reg_trace.enabled.store(0, kRelaxed);
    g_reg_trace.nranges.store(0, kRelaxed);
    g.reg_index.store(0, kRelaxed);
    g.reg_held.store(0, kRelaxed);
    // The newest-record table is cleared with the ring, since its indices would otherwise point at
    // records no longer held.
    std::memset(g.reg_newest, 0, sizeof(g.reg_newest));
}

uint32_t wram_trace_write_index()
{
    return g.wram_index.load(kRelaxed);
}

int32_t wram_trace_held()
{
    return g.wram_held.load(kRelaxed);
}

const WramTraceEntry *wram_trace_at(uint32_t i)
{
    int32_t held = g.wram_held.load(kRelaxed);
    if (!g.wram_storage.records || held <= 0 || i >= (uint32_t)held)
        return nullptr;
    uint32_t index = g.wram_index.load(kRelaxed) - (uint32_t)held + i;
    return (const WramTraceEntry *)debug_ring_slot(&g.wram_storage, index);
}

bool wram_trace_arm()
{
    ensure_wram_storage();
    g.wram_storage.write_index = g.wram_index.load(kRelaxed);
    // This mirrors arm64, with casts for the 32-bit index and signed held count.
    g.wram_storage.held = (uint64_t)g.wram_held.load(kRelaxed);
    if (!debug_ring_arm(&g.wram_storage))
        return false;
    g.wram_held.store((int32_t)g.wram_storage.held, kRelaxed);
    return true;
}

void wram_trace_reset()
{
    g_wram_trace.enabled.store(0, kRelaxed);
    g_wram_trace.nranges.store(0, kRelaxed);
    g.wram_index.store(0, kRelaxed);
    g.wram_held.store(0, kRelaxed);
    // Storage that was never created is left alone.
    if (g.wram_ready)
        debug_ring_disarm(&g.wram_storage);  // the records' pages go back; default-run size again
}

// ---- sampled memory traces ----

bool addr_trace_arm(uint32_t offset, uint8_t *initial)
{
    if (!within_wram(offset, 1))
        return false;
    const uint8_t *ram = dbg_ram();
    AddrTrace &t = g_addr_trace;
    // The trace is switched off while its offset and baseline are replaced, and switched on again
    // after.
    t.enabled.store(0, kRelaxed);
    t.offset.store(offset, kRelaxed);
    // The baseline is the current byte, so only later changes are logged; without work RAM it
    // starts at 0.
    t.last = ram ? ram[offset] : 0;
    t.changes.store(0, kRelaxed);
    t.held.store(0, kRelaxed);
    t.enabled.store(1, kRelaxed);
    if (initial)
        *initial = t.last;
    return true;
}

bool range_trace_arm(uint32_t base, int32_t len)
{
    // len must lie in 1..kRangeTraceLenMax, and the whole span must sit inside work RAM.
    if (len < 1 || len > (int32_t)kRangeTraceLenMax || !within_wram(base, (uint64_t)len))
        return false;
    const uint8_t *ram = dbg_ram();
    RangeTrace &t = g_range_trace;
    t.enabled.store(0, kRelaxed);
    t.base.store(base, kRelaxed);
    t.len.store(len, kRelaxed);
    for (int32_t i = 0; i < len; i++)
        t.last[i] = ram ? ram[base + (uint32_t)i] : 0;
    t.changes.store(0, kRelaxed);
    t.held.store(0, kRelaxed);
    t.enabled.store(1, kRelaxed);
    return true;
}

void write_trace_sample_memory()
{
    // Each call compares the watched bytes with the last values seen. A byte changed and restored
    // between calls is therefore not logged, and several writes between calls show as one change.
    bool addr_on = g_addr_trace.enabled.load(kRelaxed) != 0;
    bool range_on = g_range_trace.enabled.load(kRelaxed) != 0;
    if (!addr_on && !range_on)
        return;
    const uint8_t *ram = dbg_ram();
    uint32_t size = dbg_ram_size();
    if (!ram)
        return;
    if (addr_on) {
        AddrTrace &t = g_addr_trace;
        uint32_t offset = t.offset.load(kRelaxed);
        // An offset past the current work-RAM size is skipped.
        if (offset < size && ram[offset] != t.last) {
            int32_t changes = t.changes.load(kRelaxed);
            // changes counts every change ever seen, and its value modulo the capacity picks the
            // slot, so once held reaches the capacity the oldest entry is reused.
            AddrTraceEntry &e = t.entries[(uint32_t)changes % kAddrTraceCapacity];
            e.frame = snes_frame_counter;
            e.old_value = t.last;
            e.new_value = ram[offset];
            fill_sample_context(e.func, e.stack, &e.stack_count);
            t.changes.store(changes + 1, kRelaxed);
            if (t.held.load(kRelaxed) < (int32_t)kAddrTraceCapacity)
                t.held.store(t.held.load(kRelaxed) + 1, kRelaxed);
            t.last = ram[offset];
        }
    }
    if (range_on) {
        RangeTrace &t = g_range_trace;
        uint32_t base = t.base.load(kRelaxed);
        int32_t len = t.len.load(kRelaxed);
        // The loop stops at len, at kRangeTraceLenMax or at the end of work RAM, whichever comes
        // first; every changed byte in one call gets its own entry.
        for (int32_t i = 0; i < len && i < (int32_t)kRangeTraceLenMax && base + (uint32_t)i < size; i++) {
            uint8_t now = ram[base + (uint32_t)i];
            if (now == t.last[i])
                continue;
            int32_t changes = t.changes.load(kRelaxed);
            RangeTraceEntry &e = t.entries[(uint32_t)changes % kRangeTraceCapacity];
            e.frame = snes_frame_counter;
            e.index = (uint16_t)i;
            e.old_value = t.last[i];
            e.new_value = now;
            fill_sample_context(e.func, e.stack, &e.stack_count);
            t.changes.store(changes + 1, kRelaxed);
            if (t.held.load(kRelaxed) < (int32_t)kRangeTraceCapacity)
                t.held.store(t.held.load(kRelaxed) + 1, kRelaxed);
            t.last[i] = now;
        }
    }
}

// ---- for tests ----

void reg_trace_seek_for_test(uint32_t write_index)
{
    // Only the write index moves; held and the stored records stay as they were.
    g.reg_index.store(write_index, kRelaxed);
    std::memset(g.reg_newest, 0, sizeof(g.reg_newest));  // the tripwire sees only records made after the seek
}

void vram_trace_free_for_test()
{
    debug_ring_free(&g.vram_storage);
    debug_ring_free(&g.oracle_storage);
    // A record size of 0 makes vram_trace_arm set the ring up again from scratch.
    g.vram_storage.record_size = 0;
    g.vram_index = 0;
    g.vram_held = 0;
    g.oracle_index = 0;
    g.oracle_held = 0;
    g_vram_trace.enabled = 0;
    g_vram_trace.nranges = 0;
    g_oracle_vram_enabled = 0;
}

void write_trace_reset_for_test()
{
    // Returns every trace, ring, the tripwire and the watch flag to a disabled, untriggered state;
    // the work-RAM storage is disarmed, not freed.
    g.vwring_index = 0;
    reg_trace_reset();
    wram_trace_reset();
    vram_trace_free_for_test();
    std::memset(&g_dma_tripwire, 0, sizeof(g_dma_tripwire));
    g_addr_trace.enabled = 0;
    g_addr_trace.changes = 0;
    g_addr_trace.held = 0;
    g_range_trace.enabled = 0;
    g_range_trace.changes = 0;
    g_range_trace.held = 0;
    g_rdb_watch_armed = 0;
}
