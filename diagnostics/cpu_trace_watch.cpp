// CPU trace watches and traps: fixed tables that the recorders consult behind one flag or count each, so
// that a quiet table costs one test; the stderr lines and title dumps are made only when something fires.
// Threading: see cpu_trace_watch.h. Flags and counts are atomics: an arming step writes its entry first
// and publishes it with a release store; the checks load them with acquire.
#include "diagnostics/cpu_trace_watch.h"

#include "console/snes.h"
#include "diagnostics/cpu_trace.h"
#include "diagnostics/write_trace.h"
#include "platform/platform_switches.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp_bridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The bit arrays (work-RAM, DB and PB) and the counts read back by the recorders use relaxed
// order. Each check first passes an acquire load of its table's flag, so what it reads next was
// written before that flag was published.
constexpr auto kAcquire = std::memory_order_acquire;
constexpr auto kRelease = std::memory_order_release;
constexpr auto kRelaxed = std::memory_order_relaxed;

// kWramSize bounds wram_byte: $20000 covers both banks, so the largest offset wram_offset_of can
// give ($7F:FFFF, $1FFFF) is still read. The three event counts set how many recent trace events
// title_dump prints for a value hit, a function hit and an S hit.
enum : uint32_t {
    kWramSize = 0x20000,
    kValueDumpEvents = 256,
    kFuncDumpEvents = 128,
    kSDumpEvents = 128,
    kOffrailsTagSize = 24,
};

// ---- the demo cartridge's default tables ----

// Work-RAM bytes of the demo (cartridge/memory.inc): the state, the NMI counter, the pad word and the
// ball position first; the tone request and the split IRQ's slot and flag second.
const uint32_t kDemoWramFirst[] = {0x0010, 0x0012, 0x0016, 0x001A, 0x001B};
// Armed last in cpu_trace_arm_default_watches, after the debug server's default traces. The first
// list is armed before the P.X tripwire and the others.
const uint32_t kDemoWramSecond[] = {0x001D, 0x00D6, 0x00D9};

// The sampler follows the demo's NMI leaf: 35 bytes of its frame state.
const Gm14Field kDemoGm14Fields[] = {
    {"state", Gm14FieldKind::Byte, 0x10, 0},           {"frame_ready", Gm14FieldKind::Byte, 0x11, 0},
    {"nmi_count", Gm14FieldKind::Byte, 0x12, 0},       {"text_dirty", Gm14FieldKind::Byte, 0x13, 0},
    {"frame_count", Gm14FieldKind::Word, 0x14, 0},     {"pad_now", Gm14FieldKind::Word, 0x16, 0},
    {"pad_new", Gm14FieldKind::Word, 0x18, 0},         {"spr_x", Gm14FieldKind::Byte, 0x1A, 0},
    {"spr_y", Gm14FieldKind::Byte, 0x1B, 0},           {"split_color", Gm14FieldKind::Byte, 0x1C, 0},
    {"tone_seq", Gm14FieldKind::Byte, 0x1D, 0},        {"tone_pending", Gm14FieldKind::Byte, 0x1E, 0},
    {"inidisp", Gm14FieldKind::Byte, 0x1F, 0},         {"starts", Gm14FieldKind::Word, 0x20, 0},
    {"tones", Gm14FieldKind::Word, 0x22, 0},           {"digit_s0", Gm14FieldKind::Byte, 0x24, 0},
    {"digit_s1", Gm14FieldKind::Byte, 0x25, 0},        {"digit_s2", Gm14FieldKind::Byte, 0x26, 0},
    {"digit_s3", Gm14FieldKind::Byte, 0x27, 0},        {"digit_s4", Gm14FieldKind::Byte, 0x28, 0},
    {"irq_slot", Gm14FieldKind::Word, 0xD6, 0},        {"split_seen", Gm14FieldKind::Byte, 0xD9, 0},
    {"ball_yx", Gm14FieldKind::SplitWord, 0x1A, 0x1B}, {"state_ready", Gm14FieldKind::SplitWord, 0x11, 0x10},
    {"oam0_x", Gm14FieldKind::Byte, 0x200, 0},         {"oam0_y", Gm14FieldKind::Byte, 0x201, 0},
    {"oam0_tile", Gm14FieldKind::Byte, 0x202, 0},
};

// The table s_defaults points at until another is set. Null names and zero counts mean no function
// watch and no SMC or goto sites are armed. The scoped tripwire trips only if $7E:0010 is written
// with $FF.
const CpuTraceWatchDefaults kDemoDefaults = {
    .func_watch_name = nullptr,
    .wram_first = kDemoWramFirst,
    .wram_first_count = sizeof(kDemoWramFirst) / sizeof(kDemoWramFirst[0]),
    .wram_second = kDemoWramSecond,
    .wram_second_count = sizeof(kDemoWramSecond) / sizeof(kDemoWramSecond[0]),
    .smc_sites = nullptr,
    .smc_count = 0,
    .goto_sites = nullptr,
    .goto_count = 0,
    // The demo's state byte only ever holds STATE_BOOT or STATE_PLAY.
    .scoped_addr = 0x0010,
    .scoped_value = 0xFF,
    .gm14_target = "bank_C0_2BC8_M1X1",
    .gm14_fields = kDemoGm14Fields,
    .gm14_field_count = sizeof(kDemoGm14Fields) / sizeof(kDemoGm14Fields[0]),
};

// Read by the phantom arm sets, the sampler and cpu_trace_arm_default_watches;
// cpu_trace_set_watch_defaults replaces it, and null restores the demo table.
const CpuTraceWatchDefaults *s_defaults = &kDemoDefaults;

// ---- tables ----

BlockWatchSlot g_block_watches[kBlockWatchSlots];
// 1 while at least one slot is armed, so cpu_trace_block_watch_check costs one acquire load when
// nothing is watched. Every arm and clear recomputes it from the slots.
std::atomic<uint8_t> g_block_watch_any{0};

// Each entry watches one work-RAM offset. It either reports every write or also dumps once when
// the written byte equals its value.
WramWatchEntry g_wram_watches[kWramWatchEntries];
std::atomic<uint8_t> g_wram_watch_any{0};
// One bit per work-RAM offset that an entry was ever armed on since the table was last cleared, so a
// write to any other byte (nearly every write) is let through without walking the 128 entries. A bit
// whose entry was disarmed since only costs that walk.
std::atomic<uint64_t> g_wram_watch_bits[kSnesWramSize / 64];

// One byte per DB or PB value; the _set flag is 1 while any byte is set, so the checks skip the
// table lookup when none is.
std::atomic<uint8_t> g_db_watch_bits[256];
std::atomic<uint8_t> g_db_watch_set{0};
std::atomic<uint8_t> g_pb_watch_bits[256];
std::atomic<uint8_t> g_pb_watch_set{0};
// The inclusive S range the S watch accepts. Any S outside it trips the watch once and turns it
// off.
uint16_t g_s_watch_lo = 0x0100;
uint16_t g_s_watch_hi = 0x1FFF;
std::atomic<uint8_t> g_s_watch_set{0};

// Only the pointer is kept, not the text, so the name must stay valid while the watch is set.
const char *g_func_watch_name = nullptr;
// The watched name's hash; 0 means no function watch. The check compares hashes only.
std::atomic<uint32_t> g_func_watch_hash{0};
FuncWatchHit g_func_watch_hit;

// The armed PCs of the phantom trap. Hits are kept apart in g_phantom_trap_hits, one record per
// distinct PC, with a repeat count.
struct PhantomArm {
    uint8_t armed;
    uint32_t pc24;
    char label[kPhantomLabelSize];
};
PhantomArm s_phantom_arm[kPhantomEntries];
// Counts arms since the last disarm_all and never drops for a single PC. The check returns at once
// while it is 0.
std::atomic<int32_t> g_phantom_trap_armed_count{0};
PhantomHit g_phantom_trap_hits[kPhantomEntries];
std::atomic<int32_t> g_phantom_trap_hit_count{0};

// Goto and stub hits share the phantom table's size. Each count is raised with a release store
// only after its record is filled, so a reader bounded by the count sees whole records.
UnresolvedGotoHit g_unresolved_goto_hits[kPhantomEntries];
std::atomic<int32_t> g_unresolved_goto_hit_count{0};
UnresolvedStubHit g_unresolved_stub_hits[kPhantomEntries];
std::atomic<int32_t> g_unresolved_stub_hit_count{0};
// Set once the stub table is full, so the "slots full" line prints once until the reset.
bool s_stub_full_reported = false;

// Buckets keyed by tag and address bank, filled in order; s_offrails_used is the number filled.
OffrailsBucket s_offrails_seen[kOffrailsBuckets];
std::atomic<int32_t> s_offrails_used{0};

NlrDiag g_nlr_diag;

// The sampler's next write position, which only grows. The ring slot is the position masked by
// capacity.
std::atomic<uint64_t> g_gm14_trace_idx{0};
// Bumped by each kind-0 sample, so later samples of other kinds carry the tick of the latest
// kind-0 one.
uint64_t g_gm14_tick_ordinal = 0;
// The routine-name pointer that first matched gm14_target. After it is set, matching is by pointer
// identity, not by text.
const char *g_gm14_cached_ptr = nullptr;

// ---- helpers ----

void copy_text(char *out, size_t size, const char *text)
{
    // A null text becomes "". snprintf cuts the text to size - 1 characters and always ends it
    // with a NUL.
    std::snprintf(out, size, "%s", text ? text : "");
}

uint8_t wram_byte(uint32_t offset)
{
    // Offsets past work RAM read as 0, as do unused block-watch addresses ($FFFFFFFF).
    return offset < kWramSize ? g_ram[offset] : 0;
}

// With no CpuState every field stays 0, which the snapshots rely on.
TripRegs regs_of(const CpuState *cpu)
{
    TripRegs r = {};
    if (!cpu)
        return r;
    r.A = cpu->A;
    r.X = cpu->X;
    r.Y = cpu->Y;
    r.S = cpu->S;
    r.D = cpu->D;
    r.DB = cpu->DB;
    r.PB = cpu->PB;
    r.P = cpu->P;
    r.m = cpu->m;
    r.x = cpu->x;
    r.e = cpu->e;
    return r;
}

// Clamps the global depth into 0..kTirvoStackMax and copies the innermost min(depth, Max) names,
// outermost of them first. Example: depth 20, Max 16 copies entries 4 to 19 into names[0..15].
template <uint32_t Max, uint32_t Len> void fill_stack(WatchStack<Max, Len> &out)
{
    int32_t depth = g_tirvo_stack_top;
    if (depth < 0)
        depth = 0;
    if (depth > (int32_t)kTirvoStackMax)
        depth = kTirvoStackMax;
    uint32_t n = (uint32_t)depth < Max ? (uint32_t)depth : Max;
    out.count = n;
    for (uint32_t i = 0; i < n; i++)
        copy_text(out.names[i], Len, g_tirvo_stack[depth - (int32_t)n + (int32_t)i]);
}

// Null for an empty or out-of-range stack, or when the top entry is null or empty; callers print
// "<empty>" then.
const char *stack_top_name()
{
    int32_t depth = g_tirvo_stack_top;
    if (depth <= 0 || depth > (int32_t)kTirvoStackMax)
        return nullptr;
    const char *name = g_tirvo_stack[depth - 1];
    return name && name[0] ? name : nullptr;
}

// Walks back from the newest event over at most min(capacity, written) events. It keeps only block
// events' 24-bit PCs, up to kTrapHistoryMax, then reverses them so pc24[0] is the oldest kept.
// Example: written 10, capacity 4 scans events 9, 8, 7 and 6 only.
void fill_history(BlockHistory &out)
{
    out.count = 0;
    uint64_t capacity = cpu_trace_capacity();
    uint64_t written = cpu_trace_write_index();
    uint64_t scan = capacity < written ? capacity : written;
    uint32_t newest_first[kTrapHistoryMax];
    uint32_t n = 0;
    for (uint64_t k = 1; k <= scan && n < kTrapHistoryMax; k++) {
        const CpuTraceEvent *ev = cpu_trace_event_at(written - k);
        if (ev && ev->event == kCpuEvBlock)
            newest_first[n++] = ev->pc24 & 0xFFFFFF;
    }
    for (uint32_t i = 0; i < n; i++)
        out.pc24[i] = newest_first[n - 1 - i];
    out.count = n;
}

// repeat_count starts at 1 and the trap callers bump it for each later hit of the same key.
// first_block_idx is the trace write index at capture.
void fill_trap_common(TrapHitCommon &c, const CpuState *cpu)
{
    c.first_frame = snes_frame_counter;
    c.first_block_idx = cpu_trace_write_index();
    c.repeat_count = 1;
    c.regs = regs_of(cpu);
    fill_stack(c.stack);
    fill_history(c.history);
}

// Prints the DB/PB change history and then the given number of recent trace events under one
// title.
void title_dump(const char *title, int32_t events)
{
    cpu_trace_dump_dbpb(title);
    cpu_trace_dump_recent(title, events);
}

// Recomputed over every entry after each change, so the flag drops to 0 as soon as the last entry
// is disarmed.
void refresh_wram_any()
{
    uint8_t any = 0;
    for (const WramWatchEntry &e : g_wram_watches)
        any |= e.armed;
    g_wram_watch_any.store(any ? 1 : 0, kRelease);
}

void refresh_block_any()
{
    uint8_t any = 0;
    for (const BlockWatchSlot &s : g_block_watches)
        any |= s.armed;
    g_block_watch_any.store(any ? 1 : 0, kRelease);
}

// The same for a 256-byte bit table and its flag.
void refresh_bits_set(std::atomic<uint8_t> *bits, std::atomic<uint8_t> &set)
{
    uint8_t any = 0;
    for (int i = 0; i < 256; i++)
        any |= bits[i].load(kRelaxed);
    set.store(any ? 1 : 0, kRelease);
}

// Bank $7E/$7F, or the low mirror $0000-$1FFF of a bank with bit 6 clear: the work-RAM offset; else -1.
int32_t wram_offset_of(uint8_t bank, uint16_t addr)
{
    // Examples: $7F:1234 gives $11234; $80:0100 gives $0100 (bit 6 clear); $40:0100 and $00:2000
    // give -1.
    if (bank == 0x7E)
        return addr;
    if (bank == 0x7F)
        return addr + 0x10000;
    if (addr <= 0x1FFF && !(bank & 0x40))
        return addr;
    return -1;
}

} // namespace

// ---- block watches ----

int32_t cpu_trace_block_watch_arm(uint32_t pc24, const uint32_t *offsets, int32_t count, int32_t max_hits)
{
    // A slot already armed on this PC is reused before a free one. Re-arming a PC replaces its
    // addresses and drops its recorded hits.
    int32_t slot = -1;
    for (int32_t i = 0; i < (int32_t)kBlockWatchSlots && slot < 0; i++)
        if (g_block_watches[i].armed && g_block_watches[i].pc24 == pc24)
            slot = i;
    for (int32_t i = 0; i < (int32_t)kBlockWatchSlots && slot < 0; i++)
        if (!g_block_watches[i].armed)
            slot = i;
    if (slot < 0) {
        std::fprintf(stderr, "[cpu_trace] block_watch table FULL (max=%d)\n", (int)kBlockWatchSlots);
        std::fflush(stderr);
        return -1;
    }
    BlockWatchSlot &s = g_block_watches[slot];
    // Unpublish while the slot is rewritten, so that the check never sees half an entry.
    s.armed = 0;
    refresh_block_any();
    std::memset(&s, 0, sizeof(s));
    s.pc24 = pc24;
    // Negative counts become 0, and counts above kBlockWatchAddrs are cut to it.
    s.n_addrs = count < 0 ? 0 : (count > (int32_t)kBlockWatchAddrs ? kBlockWatchAddrs : (uint32_t)count);
    for (uint32_t i = 0; i < kBlockWatchAddrs; i++)
        s.addrs[i] = i < s.n_addrs && offsets ? offsets[i] : 0xFFFFFFFFu;
    // Clamped to 1..kBlockWatchHitsMax, which keeps hits[hit_count] inside the array in the check.
    s.max_hits = max_hits < 1 ? 1 : (max_hits > (int32_t)kBlockWatchHitsMax ? kBlockWatchHitsMax : (uint32_t)max_hits);
    s.hit_count = 0;
    s.armed = 1;
    g_block_watch_any.store(1, kRelease);
    std::fprintf(stderr, "[cpu_trace] block_watch ARMED slot=%d pc=%06X n_addrs=%d max_hits=%d\n", slot, pc24,
                 (int)s.n_addrs, (int)s.max_hits);
    for (uint32_t i = 0; i < s.n_addrs; i++)
        std::fprintf(stderr, "  addr[%d] = ram_off $%05X\n", (int)i, s.addrs[i]);
    std::fflush(stderr);
    return slot;
}

void cpu_trace_block_watch_clear_one(int32_t slot)
{
    if (slot < 0 || slot >= (int32_t)kBlockWatchSlots)
        return;
    // Disarmed and unpublished before the memset, as in arming.
    g_block_watches[slot].armed = 0;
    refresh_block_any();
    std::memset(&g_block_watches[slot], 0, sizeof(BlockWatchSlot));
}

void cpu_trace_block_watch_clear_all()
{
    // The flag drops first so the check stops looking before the slots are wiped.
    g_block_watch_any.store(0, kRelease);
    std::memset(g_block_watches, 0, sizeof(g_block_watches));
}

const BlockWatchSlot *cpu_trace_block_watch_slot(int32_t slot)
{
    return slot >= 0 && slot < (int32_t)kBlockWatchSlots ? &g_block_watches[slot] : nullptr;
}

// Records at most one hit per call, into the first armed slot for this PC that still has room. A
// slot whose hit_count has reached max_hits stays armed but records nothing more.
void cpu_trace_block_watch_check(CpuState *cpu, uint32_t pc24)
{
    if (!g_block_watch_any.load(kAcquire))
        return;
    for (BlockWatchSlot &s : g_block_watches) {
        if (!s.armed || s.pc24 != pc24 || s.hit_count >= s.max_hits)
            continue;
        BlockWatchHit &hit = s.hits[s.hit_count];
        hit.frame = snes_frame_counter;
        hit.regs = regs_of(cpu);
        for (uint32_t i = 0; i < kBlockWatchAddrs; i++)
            hit.vals[i] = i < s.n_addrs ? wram_byte(s.addrs[i]) : 0;
        fill_stack(hit.stack);
        s.hit_count++;
        return;
    }
}

// ---- work-RAM watches ----

int32_t cpu_trace_set_wram_watch(uint8_t bank, uint16_t addr, uint8_t width, uint8_t match_value, uint8_t value,
                                 int32_t enable)
{
    // Non-work-RAM addresses are refused with -1 before any entry is touched.
    int32_t offset = wram_offset_of(bank, addr);
    if (offset < 0) {
        std::fprintf(stderr, "[cpu_trace] WRAM-watch IGNORED: $%02X:%04X is not WRAM\n", bank, addr);
        std::fflush(stderr);
        return -1;
    }
    bool match = match_value != 0;
    int32_t slot = -1;
    // An entry is reused only when offset, match mode and (for a value match) value agree. One
    // byte can thus carry an any-write entry and several value entries at once.
    for (int32_t i = 0; i < (int32_t)kWramWatchEntries && slot < 0; i++) {
        const WramWatchEntry &e = g_wram_watches[i];
        if (e.armed && e.offset == (uint32_t)offset && (e.match_value != 0) == match && (!match || e.value == value))
            slot = i;
    }
    for (int32_t i = 0; i < (int32_t)kWramWatchEntries && slot < 0; i++)
        if (!g_wram_watches[i].armed)
            slot = i;
    if (slot < 0) {
        std::fprintf(stderr, "[cpu_trace] WRAM-watch table FULL (max=%d)\n", (int)kWramWatchEntries);
        std::fflush(stderr);
        return -1;
    }
    WramWatchEntry &e = g_wram_watches[slot];
    e.armed = 0;
    refresh_wram_any();
    // Disabling leaves the offset's bit set; only cpu_trace_clear_wram_watches clears the bits.
    if (enable)
        g_wram_watch_bits[offset / 64].fetch_or(1ull << (offset % 64), kRelaxed);
    e.value = value;
    e.match_value = match ? 1 : 0;
    e.addr = addr;
    // Any width other than 2 is stored as 1.
    e.width = width == 2 ? 2 : 1;
    e.offset = (uint32_t)offset;
    e.bank = bank;
    // enable 0 on a found entry disarms it; with no match it leaves a free slot disarmed. The slot
    // is returned either way.
    e.armed = enable != 0 ? 1 : 0;
    refresh_wram_any();
    std::fprintf(stderr, "[cpu_trace] WRAM-watch %s slot=%d $%02X:%04X off=%05X %s%s%02X width=%d\n",
                 e.armed ? "ARMED" : "DISARMED", slot, bank, addr, (unsigned)offset, match ? "==" : "any",
                 match ? "$" : "", match ? value : 0, e.width);
    std::fflush(stderr);
    return slot;
}

void cpu_trace_clear_wram_watches()
{
    g_wram_watch_any.store(0, kRelease);
    std::memset(g_wram_watches, 0, sizeof(g_wram_watches));
    for (auto &bits : g_wram_watch_bits)
        bits.store(0, kRelaxed);
}

const WramWatchEntry *cpu_trace_wram_watch_entry(int32_t i)
{
    return i >= 0 && i < (int32_t)kWramWatchEntries ? &g_wram_watches[i] : nullptr;
}

bool cpu_trace_wram_watch_any()
{
    return g_wram_watch_any.load(kAcquire) != 0;
}

void cpu_trace_wram_watch_check(CpuState *cpu, uint8_t bank, uint16_t addr16, int32_t wram_offset, uint16_t old_value,
                                uint16_t new_value, uint32_t width)
{
    if (!g_wram_watch_any.load(kAcquire) || wram_offset < 0)
        return;
    auto watched = [](uint32_t offset) {
        return offset < kSnesWramSize && (g_wram_watch_bits[offset / 64].load(kRelaxed) >> (offset % 64) & 1);
    };
    // The bit test lets most writes through without the walk. A 16-bit write also tests its second
    // byte, offset + 1.
    if (!watched((uint32_t)wram_offset) && !(width == 2 && watched((uint32_t)wram_offset + 1)))
        return;
    for (int32_t i = 0; i < (int32_t)kWramWatchEntries; i++) {
        WramWatchEntry &e = g_wram_watches[i];
        if (!e.armed)
            continue;
        uint8_t byte_index;
        uint8_t byte;
        uint16_t byte_addr;
        // Example: a 16-bit write of $1234 at offset $0016 gives the $0016 entry byte $34 at index
        // 0, and the $0017 entry byte $12 at index 1 with address addr16 + 1.
        if (e.offset == (uint32_t)wram_offset) {
            byte_index = 0;
            byte = (uint8_t)new_value;
            byte_addr = addr16;
        } else if (width == 2 && e.offset == (uint32_t)wram_offset + 1) {
            byte_index = 1;
            byte = (uint8_t)(new_value >> 8);
            byte_addr = (uint16_t)(addr16 + 1);
        } else {
            continue;
        }
        // Every write to a watched byte is reported as an event, whether or not it matches a
        // value.
        cpu_trace_wram_event(cpu, bank, byte_addr, byte_index, byte, width, old_value, new_value);
        // Only value entries dump, and only when the byte equals their value.
        if (!e.match_value || byte != e.value)
            continue;
        // The interpreter's logged PC when nonzero. Otherwise only the bank PB:0000 is known, and
        // the title marks it with "~".
        uint32_t interp_pc = g_interp_wlog_pc24 & 0xFFFFFF;
        uint32_t pc24 = interp_pc ? interp_pc : (uint32_t)(cpu ? cpu->PB : 0) << 16;
        char title[160];
        std::snprintf(title, sizeof(title), "WRAM-TRIP HIT $%02X:%04X[%d]=$%02X (width=%d) at PC %s$%06X slot=%d", bank,
                      addr16, byte_index, byte, (int)width, interp_pc ? "" : "~", pc24, i);
        title_dump(title, kValueDumpEvents);
        // The value match fires once. The entry stays armed and afterwards reports writes like an
        // any-write entry.
        e.match_value = 0;
    }
}

// ---- DB, PB and S value watches ----

void cpu_trace_set_db_watch(uint8_t db, int32_t on)
{
    g_db_watch_bits[db].store(on ? 1 : 0, kRelaxed);
    refresh_bits_set(g_db_watch_bits, g_db_watch_set);
}

void cpu_trace_set_pb_watch(uint8_t pb, int32_t on)
{
    g_pb_watch_bits[pb].store(on ? 1 : 0, kRelaxed);
    refresh_bits_set(g_pb_watch_bits, g_pb_watch_set);
}

bool cpu_trace_db_watch_bit(uint8_t db)
{
    return g_db_watch_bits[db].load(kRelaxed) != 0;
}

bool cpu_trace_db_watch_set()
{
    return g_db_watch_set.load(kAcquire) != 0;
}

bool cpu_trace_pb_watch_bit(uint8_t pb)
{
    return g_pb_watch_bits[pb].load(kRelaxed) != 0;
}

void cpu_trace_set_s_range_watch(uint16_t lo, uint16_t hi, int32_t on)
{
    // The flag is dropped while the bounds change and set again after, so a check that loads it
    // sees the new bounds.
    g_s_watch_set.store(0, kRelease);
    g_s_watch_lo = lo;
    g_s_watch_hi = hi;
    g_s_watch_set.store(on ? 1 : 0, kRelease);
}

bool cpu_trace_s_range_watch_on()
{
    return g_s_watch_set.load(kAcquire) != 0;
}

// Trips only on a real change into a DB whose bit is set. Clearing that bit makes each watched DB
// value trip once.
void cpu_trace_db_watch_check(CpuState *, uint32_t pc24, uint8_t old_db, uint8_t new_db)
{
    if (!g_db_watch_set.load(kAcquire) || old_db == new_db || !g_db_watch_bits[new_db].load(kRelaxed))
        return;
    char title[96];
    std::snprintf(title, sizeof(title), "DB-WATCH HIT $%02X (was $%02X) at PC $%06X", new_db, old_db, pc24);
    g_db_watch_bits[new_db].store(0, kRelaxed);
    refresh_bits_set(g_db_watch_bits, g_db_watch_set);
    title_dump(title, kValueDumpEvents);
}

void cpu_trace_s_range_watch_check(CpuState *cpu, uint32_t pc24)
{
    // Needs a CpuState to read S.
    if (!cpu || !g_s_watch_set.load(kAcquire))
        return;
    if (cpu->S >= g_s_watch_lo && cpu->S <= g_s_watch_hi)
        return;
    // One-shot: the whole S watch turns off before dumping, so a run of out-of-range blocks dumps
    // once.
    g_s_watch_set.store(0, kRelease);
    char title[96];
    std::snprintf(title, sizeof(title), "S-WATCH HIT S=$%04X (range $%04X-$%04X) at PC $%06X", cpu->S, g_s_watch_lo,
                  g_s_watch_hi, pc24);
    title_dump(title, kSDumpEvents);
}

// ---- function watch ----

void cpu_trace_set_func_watch(const char *name)
{
    // The hash is withdrawn while the hit record and name change, then published last with
    // release.
    g_func_watch_hash.store(0, kRelease);
    std::memset(&g_func_watch_hit, 0, sizeof(g_func_watch_hit));
    g_func_watch_name = name;
    g_func_watch_hash.store(name ? fnv1a_extern(name) : 0, kRelease);
}

uint32_t cpu_trace_func_watch_hash()
{
    return g_func_watch_hash.load(kAcquire);
}

const FuncWatchHit *cpu_trace_func_watch_hit()
{
    return &g_func_watch_hit;
}

// Matches by hash alone. The hash is cleared before the record is filled, so the watch fires at
// most once per set.
void cpu_trace_func_watch_check(CpuState *cpu, uint32_t pc24, uint32_t name_hash)
{
    uint32_t watched = g_func_watch_hash.load(kAcquire);
    if (!watched || watched != name_hash)
        return;
    const char *name = g_func_watch_name ? g_func_watch_name : "?";
    char title[128];
    std::snprintf(title, sizeof(title), "FUNC-WATCH HIT %s at PC $%06X", name, pc24);
    g_func_watch_hash.store(0, kRelease);
    FuncWatchHit &hit = g_func_watch_hit;
    hit.frame = snes_frame_counter;
    hit.pc24 = pc24;
    hit.regs = regs_of(cpu);
    copy_text(hit.name, sizeof(hit.name), name);
    fill_stack(hit.stack);
    hit.captured = 1;
    title_dump(title, kFuncDumpEvents);
}

// ---- phantom-PC traps ----

void cpu_trace_phantom_arm(uint32_t pc24, const char *label)
{
    // A PC already armed is left as it is. When no free entry remains the PC is dropped with a
    // line on stderr.
    for (const PhantomArm &a : s_phantom_arm)
        if (a.armed && a.pc24 == pc24)
            return;
    for (PhantomArm &a : s_phantom_arm) {
        if (a.armed)
            continue;
        a.pc24 = pc24;
        copy_text(a.label, sizeof(a.label), label);
        a.armed = 1;
        g_phantom_trap_armed_count.fetch_add(1, kRelease);
        return;
    }
    std::fprintf(stderr, "[cpu_trace] phantom_arm: registry full, dropped PC $%06X\n", pc24);
}

// The printed count is the total armed so far, not only the SMC sites.
void cpu_trace_phantom_arm_smc_set()
{
    const CpuTraceWatchDefaults *d = s_defaults;
    for (uint32_t i = 0; i < d->smc_count; i++)
        cpu_trace_phantom_arm(d->smc_sites[i].pc24, d->smc_sites[i].label);
    std::fprintf(stderr, "[cpu_trace] phantom-PC trap armed for %d SMC-phantom sites\n",
                 (int)g_phantom_trap_armed_count.load(kRelaxed));
}

void cpu_trace_phantom_arm_unresolvable_goto_set()
{
    const CpuTraceWatchDefaults *d = s_defaults;
    for (uint32_t i = 0; i < d->goto_count; i++)
        cpu_trace_phantom_arm(d->goto_sites[i].pc24, d->goto_sites[i].label);
    std::fprintf(stderr, "[cpu_trace] phantom-PC trap now covers %d total sites (SMC + unresolvable-goto)\n",
                 (int)g_phantom_trap_armed_count.load(kRelaxed));
}

void cpu_trace_phantom_disarm_all()
{
    g_phantom_trap_armed_count.store(0, kRelease);
    g_phantom_trap_hit_count.store(0, kRelease);
    std::memset(s_phantom_arm, 0, sizeof(s_phantom_arm));
    std::memset(g_phantom_trap_hits, 0, sizeof(g_phantom_trap_hits));
}

int32_t cpu_trace_phantom_armed_count()
{
    return g_phantom_trap_armed_count.load(kAcquire);
}

int32_t cpu_trace_phantom_hit_count()
{
    return g_phantom_trap_hit_count.load(kAcquire);
}

const PhantomHit *cpu_trace_phantom_hit(int32_t i)
{
    return i >= 0 && i < cpu_trace_phantom_hit_count() ? &g_phantom_trap_hits[i] : nullptr;
}

// The first hit of a PC fills a full record. Later hits of the same PC only bump repeat_count. New
// PCs past kPhantomEntries are dropped without a line.
void cpu_trace_phantom_check(CpuState *cpu, uint32_t pc24)
{
    if (g_phantom_trap_armed_count.load(kAcquire) == 0)
        return;
    const PhantomArm *armed = nullptr;
    for (const PhantomArm &a : s_phantom_arm)
        if (a.armed && a.pc24 == pc24) {
            armed = &a;
            break;
        }
    if (!armed)
        return;
    int32_t used = g_phantom_trap_hit_count.load(kRelaxed);
    for (int32_t i = 0; i < used; i++)
        if (g_phantom_trap_hits[i].pc24 == pc24) {
            g_phantom_trap_hits[i].c.repeat_count++;
            return;
        }
    if (used >= (int32_t)kPhantomEntries)
        return;
    PhantomHit &hit = g_phantom_trap_hits[used];
    std::memset(&hit, 0, sizeof(hit));
    hit.pc24 = pc24;
    copy_text(hit.label, sizeof(hit.label), armed->label);
    fill_trap_common(hit.c, cpu);
    hit.c.used = 1;
    // Published after the record is complete, for readers bounded by cpu_trace_phantom_hit_count.
    g_phantom_trap_hit_count.store(used + 1, kRelease);
    const TripRegs &r = hit.c.regs;
    const char *top = stack_top_name();
    std::fprintf(stderr,
                 "[PHANTOM-TRAP HIT] PC=$%06X label='%s' frame=%d S=$%04X PB=$%02X DB=$%02X m=%d x=%d  stack_top=%s\n",
                 pc24, hit.label, hit.c.first_frame, r.S, r.PB, r.DB, r.m, r.x, top ? top : "<empty>");
}

// ---- unresolved traps ----

uint32_t cpu_trace_unresolved_goto_trap(CpuState *cpu, uint32_t source_pc24, uint32_t target_pc24, const char *func,
                                        const char *label)
{
    // Keyed by source PC and the first kTrapFuncSize characters of the function name; the target
    // is not in the key, so the first target seen is the one kept. Always returns 0.
    const char *f = func ? func : "";
    int32_t used = g_unresolved_goto_hit_count.load(kRelaxed);
    for (int32_t i = 0; i < used; i++) {
        UnresolvedGotoHit &h = g_unresolved_goto_hits[i];
        if (h.source_pc24 == source_pc24 && std::strncmp(h.func, f, kTrapFuncSize) == 0) {
            h.c.repeat_count++;
            return 0;
        }
    }
    // Unlike the stub trap, this line prints on every new key once the table is full.
    if (used >= (int32_t)kPhantomEntries) {
        std::fprintf(stderr, "[UNRESOLVED-GOTO TRAP - slots full] source=$%06X target=$%06X func='%s' label='%s'\n",
                     source_pc24, target_pc24, func ? func : "?", label ? label : "?");
        return 0;
    }
    UnresolvedGotoHit &h = g_unresolved_goto_hits[used];
    std::memset(&h, 0, sizeof(h));
    h.source_pc24 = source_pc24;
    h.target_pc24 = target_pc24;
    copy_text(h.func, sizeof(h.func), func);
    copy_text(h.target_label, sizeof(h.target_label), label);
    fill_trap_common(h.c, cpu);
    h.c.used = 1;
    g_unresolved_goto_hit_count.store(used + 1, kRelease);
    const TripRegs &r = h.c.regs;
    const char *top = stack_top_name();
    std::fprintf(stderr,
                 "[UNRESOLVED-GOTO TRAP HIT] func='%s' source=$%06X target=$%06X label='%s' frame=%d S=$%04X PB=$%02X "
                 "DB=$%02X m=%d x=%d  stack_top=%s\n",
                 h.func, source_pc24, target_pc24, h.target_label, h.c.first_frame, r.S, r.PB, r.DB, r.m, r.x,
                 top ? top : "<empty>");
    return 0;
}

uint32_t cpu_trace_unresolved_stub_trap(CpuState *cpu, uint32_t target_pc24, const char *func)
{
    const char *f = func ? func : "";
    int32_t used = g_unresolved_stub_hit_count.load(kRelaxed);
    for (int32_t i = 0; i < used; i++) {
        UnresolvedStubHit &h = g_unresolved_stub_hits[i];
        if (h.target_pc24 == target_pc24 && std::strncmp(h.func, f, kTrapFuncSize) == 0) {
            h.c.repeat_count++;
            return 0;
        }
    }
    // Only the first overflow prints, until cpu_trace_watch_reset_for_test clears the flag.
    if (used >= (int32_t)kPhantomEntries) {
        if (!s_stub_full_reported)
            std::fprintf(stderr,
                         "[UNRESOLVED-STUB TRAP - slots full; further hits suppressed] target=$%06X func='%s'\n",
                         target_pc24, func ? func : "?");
        s_stub_full_reported = true;
        return 0;
    }
    UnresolvedStubHit &h = g_unresolved_stub_hits[used];
    std::memset(&h, 0, sizeof(h));
    h.target_pc24 = target_pc24;
    copy_text(h.func, sizeof(h.func), func);
    fill_trap_common(h.c, cpu);
    h.c.used = 1;
    g_unresolved_stub_hit_count.store(used + 1, kRelease);
    const TripRegs &r = h.c.regs;
    const char *top = stack_top_name();
    std::fprintf(stderr,
                 "[UNRESOLVED-STUB TRAP HIT] func='%s' target=$%06X frame=%d S=$%04X PB=$%02X DB=$%02X m=%d x=%d "
                 "stack_top=%s\n",
                 h.func, target_pc24, h.c.first_frame, r.S, r.PB, r.DB, r.m, r.x, top ? top : "<empty>");
    return 0;
}

// The name holds both the dispatch PC and the index, so each site and index pair is its own stub
// record. The index is stored as the target.
uint32_t cpu_trace_dispatch_oob(CpuState *cpu, uint32_t pc24, uint32_t index)
{
    char func[kTrapFuncSize];
    std::snprintf(func, sizeof(func), "dispatch_oob_$%06X[%06X]", pc24 & 0xFFFFFF, index & 0xFFFFFF);
    return cpu_trace_unresolved_stub_trap(cpu, index & 0xFFFFFF, func);
}

int32_t cpu_trace_unresolved_goto_count()
{
    return g_unresolved_goto_hit_count.load(kAcquire);
}

const UnresolvedGotoHit *cpu_trace_unresolved_goto_hit(int32_t i)
{
    return i >= 0 && i < cpu_trace_unresolved_goto_count() ? &g_unresolved_goto_hits[i] : nullptr;
}

int32_t cpu_trace_unresolved_stub_count()
{
    return g_unresolved_stub_hit_count.load(kAcquire);
}

const UnresolvedStubHit *cpu_trace_unresolved_stub_hit(int32_t i)
{
    return i >= 0 && i < cpu_trace_unresolved_stub_count() ? &g_unresolved_stub_hits[i] : nullptr;
}

// ---- off-rails table ----

void cpu_trace_offrails(const char *tag, uint32_t addr24)
{
    // A null or empty tag hashes to one fixed constant. The key mixes the tag hash with addr24
    // above bit 15, so one tag's hits in one bank share a bucket. Example: $C01234 and $C0FFFF
    // share one; $C10000 does not.
    uint32_t tag_hash = tag && tag[0] ? fnv1a_extern(tag) : 2166136261u;
    uint64_t key = (uint64_t)tag_hash * 1099511628211ull ^ (uint64_t)(addr24 & ~0xFFFFu);
    int32_t used = s_offrails_used.load(kRelaxed);
    int32_t frame = snes_frame_counter;
    for (int32_t i = 0; i < used; i++) {
        OffrailsBucket &b = s_offrails_seen[i];
        if (b.key == key) {
            b.hit_count++;
            b.last_frame = frame;
            b.last_hint = addr24;
            return;
        }
    }
    // Once all buckets are used, new keys are dropped silently; existing buckets still count.
    if (used >= (int32_t)kOffrailsBuckets)
        return;
    OffrailsBucket &b = s_offrails_seen[used];
    b.key = key;
    b.hit_count = 1;
    b.first_frame = b.last_frame = frame;
    b.first_hint = b.last_hint = addr24;
    copy_text(b.tag, sizeof(b.tag), tag);
    copy_text(b.stack_top, sizeof(b.stack_top), stack_top_name());
    // A stderr line is printed only when a bucket is created.
    s_offrails_used.store(used + 1, kRelease);
    std::fprintf(stderr,
                 "[off-rails] [%s] hit=$%06X frame=%d stack_top=%s (group=$%02X:_ \xE2\x80\x94 query offrails_get for "
                 "context)\n",
                 tag ? tag : "?", addr24 & 0xFFFFFF, frame, b.stack_top[0] ? b.stack_top : "<empty>",
                 (addr24 >> 16) & 0xFF);
}

int32_t cpu_trace_offrails_count()
{
    return s_offrails_used.load(kAcquire);
}

const OffrailsBucket *cpu_trace_offrails_bucket(int32_t i)
{
    return i >= 0 && i < cpu_trace_offrails_count() ? &s_offrails_seen[i] : nullptr;
}

// ---- non-local-return counters ----

void cpu_trace_nlr_site_exec(uint32_t, uint32_t, const char *label)
{
    NlrDiag &d = g_nlr_diag;
    // Every call is counted. Per-label counts are keyed by the label's hash (0 for null); labels
    // past kNlrSitesMax reach the total only.
    d.site_exec_count++;
    uint32_t hash = label ? fnv1a_extern(label) : 0;
    for (uint32_t i = 0; i < d.site_count; i++)
        if (d.sites[i].hash == hash) {
            d.sites[i].count++;
            return;
        }
    if (d.site_count >= kNlrSitesMax)
        return;
    NlrSite &s = d.sites[d.site_count];
    s.hash = hash;
    s.count = 1;
    copy_text(s.label, sizeof(s.label), label);
    d.site_count++;
}

void cpu_trace_pending_skip_write(uint32_t, uint32_t pc24, uint32_t value, const char *func)
{
    NlrDiag &d = g_nlr_diag;
    d.pending_skip_writes++;
    // All writes are counted. Only the first one with a nonzero low byte is captured, and it stays
    // captured until the reset.
    if ((uint8_t)value == 0 || d.first_writer.captured)
        return;
    d.first_writer = {1, pc24, snes_frame_counter, (uint8_t)value, {}};
    copy_text(d.first_writer.func, sizeof(d.first_writer.func), func);
}

void cpu_trace_pending_skip_consume(uint32_t, uint32_t pc24, uint32_t value, const char *func)
{
    NlrDiag &d = g_nlr_diag;
    // Reads are split by the low byte. The first nonzero read is captured the same way as the
    // first writer.
    if ((uint8_t)value == 0) {
        d.pending_skip_reads_zero++;
        return;
    }
    d.pending_skip_reads_nonzero++;
    if (d.first_consumer.captured)
        return;
    d.first_consumer = {1, pc24, snes_frame_counter, (uint8_t)value, {}};
    copy_text(d.first_consumer.func, sizeof(d.first_consumer.func), func);
}

const NlrDiag *cpu_trace_nlr_diag()
{
    return &g_nlr_diag;
}

// ---- target-function sampler ----

void cpu_trace_gm14_maybe_record(const char *routine_name, uint8_t kind)
{
    uint64_t capacity = 0;
    Gm14TraceRecord *records = cpu_trace_gm14_records(&capacity);
    // Does nothing without a record ring, a routine name or a capacity.
    if (!records || !routine_name || capacity == 0)
        return;
    const CpuTraceWatchDefaults *d = s_defaults;
    // The first call whose name equals gm14_target by strcmp caches the pointer. Later calls must
    // pass that same pointer, so equal text at another address is ignored.
    if (!g_gm14_cached_ptr) {
        if (!d->gm14_target || std::strcmp(routine_name, d->gm14_target) != 0)
            return;
        g_gm14_cached_ptr = routine_name;
    } else if (routine_name != g_gm14_cached_ptr) {
        return;
    }
    if (kind == 0)
        g_gm14_tick_ordinal++;
    uint64_t index = g_gm14_trace_idx.load(kRelaxed);
    // The mask wraps the index into a ring; this needs a power-of-two capacity. Old records are
    // overwritten without notice.
    Gm14TraceRecord &rec = records[index & (capacity - 1)];
    std::memset(&rec, 0, sizeof(rec));
    rec.tick = g_gm14_tick_ordinal;
    rec.frame = (uint32_t)snes_frame_counter;
    rec.kind = kind;
    uint32_t at = 0;
    for (uint32_t i = 0; i < d->gm14_field_count; i++) {
        const Gm14Field &f = d->gm14_fields[i];
        // Fields are packed back to back: Byte takes 1 byte, Word and SplitWord take 2. The loop
        // stops at the first field that no longer fits in kGm14SampleBytes.
        uint32_t size = f.kind == Gm14FieldKind::Byte ? 1 : 2;
        if (at + size > kGm14SampleBytes)
            break;
        if (f.kind == Gm14FieldKind::Byte) {
            rec.fields[at] = wram_byte(f.offset);
        } else if (f.kind == Gm14FieldKind::Word) {
            rec.fields[at] = wram_byte(f.offset);
            rec.fields[at + 1] = wram_byte(f.offset + 1);
        } else {
            // SplitWord: the low byte comes from offset and the high byte from offset_hi. For
            // example, state_ready stores $11 and then $10.
            rec.fields[at] = wram_byte(f.offset);
            rec.fields[at + 1] = wram_byte(f.offset_hi);
        }
        at += size;
    }
    // Published after the record is written, for readers bounded by cpu_trace_gm14_write_index.
    g_gm14_trace_idx.store(index + 1, kRelease);
}

void cpu_trace_gm14_clear()
{
    g_gm14_trace_idx.store(0, kRelease);
    g_gm14_tick_ordinal = 0;
    cpu_trace_gm14_disarm();  // the records' pages go back; an armed ring returns to its default-run size
}

uint64_t cpu_trace_gm14_write_index()
{
    return g_gm14_trace_idx.load(kAcquire);
}

uint64_t cpu_trace_gm14_tick_ordinal()
{
    return g_gm14_tick_ordinal;
}

// ---- defaults ----

const CpuTraceWatchDefaults *cpu_trace_watch_defaults()
{
    return s_defaults;
}

void cpu_trace_set_watch_defaults(const CpuTraceWatchDefaults *table)
{
    s_defaults = table ? table : &kDemoDefaults;
    // The cached pointer is dropped because the new table may name another target.
    g_gm14_cached_ptr = nullptr;
}

void cpu_trace_arm_default_watches()
{
    const CpuTraceWatchDefaults *d = s_defaults;
    bool poison = g_switches.db_poison_watch;
    // Poison mode sets the watch for every DB from $10 up except $7E and $7F. Each such DB trips
    // once through cpu_trace_db_watch_check.
    if (poison) {
        for (int db = 0; db < 256; db++)
            if (db >= 0x10 && db != 0x7E && db != 0x7F)
                g_db_watch_bits[db].store(1, kRelaxed);
        g_db_watch_set.store(1, kRelease);
    }
    // Every PB except $00 is watched.
    for (int pb = 1; pb < 256; pb++)
        g_pb_watch_bits[pb].store(1, kRelaxed);
    g_pb_watch_set.store(1, kRelease);
    cpu_trace_set_s_range_watch(0x0100, 0x1FFF, 1);
    cpu_trace_set_func_watch(d->func_watch_name);
    for (uint32_t i = 0; i < d->wram_first_count; i++)
        cpu_trace_set_wram_watch(0x7E, (uint16_t)d->wram_first[i], 1, 0, 0, 1);
    std::fprintf(stderr,
                 "[cpu_trace] default watches armed: S-range $0100-$1FFF, PB $01-$FF, func=%s, %u+%u work-RAM bytes, "
                 "DB poison %s (set CORVANE_DB_POISON_WATCH=1 to trip on any DB outside $00-$0F/$7E/$7F)\n",
                 d->func_watch_name ? d->func_watch_name : "(none)", d->wram_first_count, d->wram_second_count,
                 poison ? "on" : "off");
    cpu_trace_arm_px_tripwire();
    std::fprintf(stderr, "[cpu_trace] P.X tripwire armed (first 1\xE2\x86\x92"
                         "0 transition caught)\n");
    // The DB target is $C0 unless the switch text parses as hex. Text with no hex digits leaves
    // $C0, and larger values keep their low byte: "7e" gives $7E, "1C0" gives $C0.
    uint8_t db_target = 0xC0;
    if (const char *text = g_switches.db_trip_target) {
        char *end = nullptr;
        unsigned long parsed = std::strtoul(text, &end, 16);
        if (end != text)
            db_target = (uint8_t)parsed;
    }
    cpu_trace_arm_db_tripwire(db_target);
    std::fprintf(stderr, "[cpu_trace] DB tripwire armed (first transition to $%02X)\n", db_target);
    cpu_trace_phantom_arm_smc_set();
    cpu_trace_phantom_arm_unresolvable_goto_set();
    cpu_trace_arm_mx_claim_check();
    std::fprintf(stderr, "[cpu_trace] static M/X claim verifier armed\n");
    cpu_trace_arm_mx_async_check();
    std::fprintf(stderr, "[cpu_trace] async M/X flag-write tripwire armed\n");
    // The range is a single byte, tripping only on the default value.
    cpu_trace_arm_scoped_tripwire_v(0x7E, d->scoped_addr, d->scoped_addr, nullptr, d->scoped_value);
    std::fprintf(stderr, "[cpu_trace] scoped tripwire armed on $7E:%04X == $%02X\n", d->scoped_addr, d->scoped_value);
    debug_server_arm_default_reg_trace();
    debug_server_arm_default_dma_tripwire();
    debug_server_arm_default_wram_trace();
    std::fprintf(stderr, "[cpu_trace] reg_trace + dma_tripwire + wram_trace armed at boot\n");
    for (uint32_t i = 0; i < d->wram_second_count; i++)
        cpu_trace_set_wram_watch(0x7E, (uint16_t)d->wram_second[i], 1, 0, 0, 1);
    std::fflush(stderr);
}

// Clears every table in this file and restores the demo defaults; the sampler's ring is disarmed.
// The tripwires armed by cpu_trace_arm_default_watches are not touched here.
void cpu_trace_watch_reset_for_test()
{
    cpu_trace_block_watch_clear_all();
    cpu_trace_clear_wram_watches();
    for (int i = 0; i < 256; i++) {
        g_db_watch_bits[i].store(0, kRelaxed);
        g_pb_watch_bits[i].store(0, kRelaxed);
    }
    g_db_watch_set.store(0, kRelease);
    g_pb_watch_set.store(0, kRelease);
    cpu_trace_set_s_range_watch(0x0100, 0x1FFF, 0);
    cpu_trace_set_func_watch(nullptr);
    cpu_trace_phantom_disarm_all();
    // The counts drop to 0 before the memsets, so readers bounded by them see no records while the
    // records are wiped.
    g_unresolved_goto_hit_count.store(0, kRelease);
    g_unresolved_stub_hit_count.store(0, kRelease);
    std::memset(g_unresolved_goto_hits, 0, sizeof(g_unresolved_goto_hits));
    std::memset(g_unresolved_stub_hits, 0, sizeof(g_unresolved_stub_hits));
    s_stub_full_reported = false;
    s_offrails_used.store(0, kRelease);
    std::memset(s_offrails_seen, 0, sizeof(s_offrails_seen));
    g_nlr_diag = NlrDiag{};
    cpu_trace_set_watch_defaults(nullptr);
    cpu_trace_gm14_clear();
}
