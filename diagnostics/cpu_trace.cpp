// CPU trace rings and the routine boundary audit: allocation from the sizing switches (storage from the
// debug ring module), the recorders in their fixed step order, the open-entry stack that pairs exits
// with entries, the text dumps and the clear. Each recorder is one masked store into a preallocated ring
// with no lock and no allocation; the switches it consults were read once at start-up.
// Threading: see cpu_trace.h. The emulation thread is the only writer; its write indexes and flags are
// relaxed atomics (the debug server reads under its hold, which orders everything it sees).
#include "diagnostics/cpu_trace.h"

#include "console/snes.h"
#include "diagnostics/cpu_trace_tripwire.h"
#include "diagnostics/cpu_trace_watch.h"
#include "diagnostics/debug_ring.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/exec_trace.h"
#include "diagnostics/report_sink.h"
#include "platform/platform_crash.h"
#include "platform/platform_switches.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp_bridge.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Sizes for the text dumps. A dump stops starting lines once its text passes the *TextMax value,
// which leaves room for the last line: 65536 − 65343 = 193 bytes for the recent-events dump and
// 82176 − 82079 = 97 bytes for the DB/PB dump.
enum : uint32_t {
    kRecentDumpBuffer = 65536,
    kRecentDumpTextMax = 65343,  // no line is started past this many bytes
    kDbPbDumpBuffer = 82176,
    kDbPbDumpTextMax = 82079,
    // The WRAM dump prints at most 256 matching events. For each one it scans back up to 4096
    // entries for the enclosing FUNC event and up to 256 entries for the enclosing BLOCK event.
    kWramDumpEventsMax = 256,
    kWramDumpFuncLookback = 4096,
    kWramDumpBlockLookback = 256,
    // Each CORVANE_TRAP_NLR item is cut to at most 63 characters when it is parsed.
    kTrapNlrItemMax = 63,
};

// An entry that has not yet been exited: the boundary sequence number of its entry record, and S
// at that moment. The exit compares this S with S at exit.
struct OpenEntry {
    uint64_t seq;
    uint16_t S;
};

// One ring on debug-ring storage, addressed through a mask (the capacity is a power of two).
template <typename Record> struct TraceRing {
    // Owns the pages. The other fields are a cached view that adopt_storage refreshes whenever the
    // storage may have moved or resized.
    DebugRing storage;
    Record *records;  // null while absent
    uint64_t capacity;
    // capacity − 1, so index & mask wraps. Example: with capacity 8, absolute index 10 lands in
    // slot 2.
    uint64_t mask;
    // Counts every record ever written, not only those held. Both readers and ring_at compare
    // absolute indexes against it.
    std::atomic<uint64_t> write_index{0};
    // The oldest index the storage holds a record for: slots below it that a grown ring's capacity
    // reaches were never written in this storage.
    std::atomic<uint64_t> first{0};
};

// All trace state lives in the single instance g below.
struct CpuTraceModule {
    TraceRing<CpuTraceEvent> trace;
    TraceRing<BoundaryRecord> boundary;
    TraceRing<Gm14TraceRecord> gm14;
    // A fixed array indexed by dbpb_index modulo kDbPbRingSize. Unlike the rings it uses %, so its
    // size need not be a power of two.
    DbPbMutation dbpb[kDbPbRingSize];
    std::atomic<uint64_t> dbpb_index{0};

    // A stack of open entries, with active_top as its depth. An entry that arrives when the stack
    // is full is still recorded but is not pushed.
    OpenEntry active[kBoundaryOpenMax];
    int32_t active_top;
    // Set by cpu_trace_mark_nlr_exit. The next recorded exit copies it and resets it to 0.
    uint8_t pending_exit_kind;

    // freeze_capture stops the trace-ring recorders and the func and WRAM checks. boundary_frozen
    // stops only boundary records. A freeze_at_frame of 0 or below means no target.
    std::atomic<uint8_t> freeze_capture{0};
    std::atomic<uint8_t> boundary_frozen{0};
    std::atomic<int32_t> freeze_at_frame{-1};
    std::atomic<uint8_t> stack_op_enabled{1};

    // CORVANE_DBTRACE's memory of the previous block.
    uint8_t dbtrace_prev_db = 0xFF;
    // dbtrace_prev_db starts at 0xFF, so the first block whose DB differs from 0xFF prints a [dbs]
    // line when the range is on.
    uint32_t dbtrace_prev_pc24 = 0;
    // CORVANE_TRAP_NLR split into its non-empty items.
    std::vector<std::string> trap_nlr_items;
};

CpuTraceModule g;

// The steps cpu_trace_block runs after recording a block, in this field order.
const CpuTraceBlockSteps kDefaultBlockSteps = {
    .oam_block_trace = dbg_oam_block_trace,
    .phantom_check = cpu_trace_phantom_check,
    .block_watch_check = cpu_trace_block_watch_check,
    .block_enter = debug_on_block_enter,
    .trace_block = debug_server_on_trace_block,
    .mx_async_check = cpu_trace_mx_async_check,
    .s_range_watch_check = cpu_trace_s_range_watch_check,
    .db_tripwire_block_check = cpu_trace_db_tripwire_block_check,
};
// Held by value, so a table passed to cpu_trace_set_block_steps need not outlive the call.
CpuTraceBlockSteps s_block_steps = kDefaultBlockSteps;

// Indexed by event type, 15 names. cpu_trace_event_name returns "?" for any type from 15 up.
const char *const kEventNames[] = {"BLOCK", "PHB", "PLB", "PHK",   "PLP",   "PHP",  "RTI", "JSL",
                                   "RTL",   "MVN", "MVP", "DB-WR", "PB-WR", "FUNC", "WRAM"};

// All-zero state. Recorders given a null cpu store zeros for the registers instead of
// dereferencing it.
const CpuState kNoCpu = {};

const CpuState *or_blank(const CpuState *cpu)
{
    return cpu ? cpu : &kNoCpu;
}

// Inclusive at both ends, and false while the switch is unset. Example: with lo=100 and hi=200,
// the values 100 and 200 match but 201 does not.
bool in_range(const SwitchRange &range, int64_t value)
{
    return range.set && value >= range.lo && value <= range.hi;
}

// ---- allocation ----

// Points the ring's cached view at what its storage holds now.
template <typename Record> void adopt_storage(TraceRing<Record> &ring)
{
    // Absent storage gives capacity 0 and mask 0, so ring_at rejects every index and the readers
    // report an empty ring.
    ring.records = (Record *)ring.storage.records;
    ring.capacity = ring.records ? ring.storage.capacity : 0;
    ring.mask = ring.capacity ? ring.capacity - 1 : 0;
}

// The size is printed in whole MiB, as bytes >> 20. Example: 1,048,576 records of 32 bytes print
// as 32 MB.
void print_allocation(const char *tag, uint64_t capacity, size_t record_size, bool ok)
{
    std::fprintf(stderr, "[%s] ring allocated: %llu entries (~%llu MB)%s\n", tag, (unsigned long long)capacity,
                 (unsigned long long)((capacity * record_size) >> 20), ok ? "" : " \xE2\x80\x94 ALLOC FAILED");
}

// A size asked for by its switch (a value other than the default) is the user's request and is
// allocated whole at once; otherwise the ring keeps a default-run share of the always-on budget and a
// client's command arms the full capacity.
template <typename Record>
uint64_t allocate_ring(TraceRing<Record> &ring, const char *tag, uint64_t full, uint64_t default_full,
                       uint64_t default_run)
{
    // Frees any earlier storage first, so calling an init again replaces the ring instead of
    // stacking a second one.
    debug_ring_free(&ring.storage);
    bool ok;
    // An explicit size is armed straight away and marked explicit. On the always-on path the ring
    // starts at default_run, and full is the capacity a later arm grows it to.
    if (full != default_full) {
        debug_ring_init_armed(&ring.storage, tag, (uint32_t)sizeof(Record), full);
        debug_ring_set_explicit_size(&ring.storage);
        ok = debug_ring_arm(&ring.storage);
    } else {
        ok = debug_ring_init_always_on(&ring.storage, tag, (uint32_t)sizeof(Record), default_run, full);
    }
    adopt_storage(ring);
    // A fresh ring restarts the absolute count at 0, so indexes from before the reallocation no
    // longer resolve.
    ring.write_index.store(0, std::memory_order_relaxed);
    ring.first.store(0, std::memory_order_relaxed);
    // On failure the capacity is 0, so the line reports the size that was asked for instead.
    print_allocation(tag, ok ? ring.capacity : (full != default_full ? full : default_run), sizeof(Record), ok);
    return ring.capacity;
}

// Gives a ring its full capacity keeping what it holds (the newest of `written` records); the capacity
// in force afterwards.
template <typename Record> uint64_t arm_ring(TraceRing<Record> &ring, uint64_t written)
{
    // Tells the storage how many records are live before arming. Example: capacity 1024, first 0
    // and written 5000 give since 5000 and held 1024, with the storage's write index at 5000.
    uint64_t first = ring.first.load(std::memory_order_relaxed);
    uint64_t since = written > first ? written - first : 0;
    ring.storage.write_index = written;
    ring.storage.held = since < ring.capacity ? since : ring.capacity;
    uint64_t before = ring.capacity;
    Record *records = ring.records;
    // Re-adopts only when arming succeeded and the records pointer moved. first becomes written −
    // held (5000 − 1024 = 3976 in the example), so older indexes read as absent in the new
    // storage.
    if (debug_ring_arm(&ring.storage) && ring.storage.records != (uint8_t *)records) {
        adopt_storage(ring);
        ring.first.store(written - ring.storage.held, std::memory_order_relaxed);
    }
    // Prints only when the capacity actually changed. An arm of an already-full ring stays quiet.
    if (ring.capacity != before)
        print_allocation(ring.storage.name, ring.capacity, sizeof(Record), true);
    return ring.capacity;
}

// Forgets every record and gives the pages back: a grown ring returns to its default-run capacity.
template <typename Record> void disarm_ring(TraceRing<Record> &ring)
{
    // The capacity may shrink, so the view is re-read. Both counts return to 0, and every earlier
    // index stops resolving.
    debug_ring_disarm(&ring.storage);
    adopt_storage(ring);
    ring.write_index.store(0, std::memory_order_relaxed);
    ring.first.store(0, std::memory_order_relaxed);
}

// The next slot of a present ring, counted as written.
template <typename Record> Record *ring_next(TraceRing<Record> &ring)
{
    // A plain load and store, not fetch_add: the emulation thread is the only writer. The caller
    // must have checked that records is non-null.
    uint64_t index = ring.write_index.load(std::memory_order_relaxed);
    ring.write_index.store(index + 1, std::memory_order_relaxed);
    return &ring.records[index & ring.mask];
}

// The record of an absolute index while the ring holds it.
template <typename Record> Record *ring_at(const TraceRing<Record> &ring, uint64_t index)
{
    // Rejects an index not yet written, one already overwritten (written − index > capacity) or
    // one below first. Example: with capacity 8 and written 20, indexes 12 through 19 resolve and
    // 11 does not (20 − 11 = 9).
    uint64_t written = ring.write_index.load(std::memory_order_relaxed);
    if (!ring.records || index >= written || written - index > ring.capacity ||
        index < ring.first.load(std::memory_order_relaxed))
        return nullptr;
    return &ring.records[index & ring.mask];
}

// ---- appending ----

bool capture_open()
{
    // The gate for the plain recorders: the ring must be present and capture not frozen.
    return g.trace.records && !g.freeze_capture.load(std::memory_order_relaxed);
}

CpuTraceEvent *append_event(const CpuState *cpu, uint32_t pc24, uint8_t type, uint8_t extra0, uint16_t extra1)
{
    // The whole record is zeroed first, so fields this function never sets (hash, addr16, bank,
    // width, old/new values) read as 0 unless the caller fills them in afterwards. The frame
    // counter is stored truncated to 32 bits.
    const CpuState *c = or_blank(cpu);
    CpuTraceEvent *ev = ring_next(g.trace);
    *ev = CpuTraceEvent{};
    ev->pc24 = pc24;
    ev->frame = (uint32_t)snes_frame_counter;
    ev->A = c->A;
    ev->X = c->X;
    ev->Y = c->Y;
    ev->S = c->S;
    ev->D = c->D;
    ev->DB = c->DB;
    ev->PB = c->PB;
    ev->P = c->P;
    ev->m_flag = c->m;
    ev->x_flag = c->x;
    ev->event = type;
    ev->extra0 = extra0;
    ev->extra1 = extra1;
    return ev;
}

void append_mutation(const CpuState *cpu, uint32_t pc24, uint8_t type, uint8_t reg_id, uint8_t old_value,
                     uint8_t new_value)
{
    uint64_t index = g.dbpb_index.load(std::memory_order_relaxed);
    g.dbpb_index.store(index + 1, std::memory_order_relaxed);
    // Written even when the trace ring is absent or frozen. This ring has no gate of its own.
    g.dbpb[index % kDbPbRingSize] = {pc24, type, reg_id, old_value, new_value, or_blank(cpu)->S};
}

// Reads the global g_cpu, not a passed-in state. The name is hashed and copied truncated to the
// field's size, and a null name leaves both hash and name zero.
void fill_boundary(BoundaryRecord *rec, uint64_t seq, const char *name, uint8_t kind)
{
    *rec = BoundaryRecord{};
    rec->seq = seq;
    rec->frame = (uint32_t)snes_frame_counter;
    rec->hash = name ? fnv1a_extern(name) : 0;
    rec->A = g_cpu.A;
    rec->X = g_cpu.X;
    rec->Y = g_cpu.Y;
    rec->S = g_cpu.S;
    rec->D = g_cpu.D;
    rec->DB = g_cpu.DB;
    rec->PB = g_cpu.PB;
    rec->P = g_cpu.P;
    rec->m = g_cpu.m;
    rec->x = g_cpu.x;
    rec->kind = kind;
    // The call-stack depth is clamped into one byte: negative values give 0, and anything above
    // 255 gives 255.
    rec->depth = (uint8_t)(g_tirvo_stack_top > 255 ? 255 : (g_tirvo_stack_top < 0 ? 0 : g_tirvo_stack_top));
    if (name)
        std::snprintf(rec->name, sizeof(rec->name), "%s", name);
}

// ---- the block hook's switch-driven lines (printed even while frozen) ----

void block_switch_lines(const CpuState *cpu, uint32_t pc24)
{
    // Runs before the freeze check, so these lines print even while frozen. The previous-DB memory
    // updates on every block that reaches here.
    int32_t frame = snes_frame_counter;
    if (in_range(g_switches.aotblk, frame))
        std::fprintf(stderr, "[aotblk] f=%d pc=$%06X master=%llu\n", frame, pc24,
                     (unsigned long long)cpu->master_cycles);
    // A [dbs] line needs both a DB change since the last block and the frame inside the dbtrace
    // range.
    if (cpu->DB != g.dbtrace_prev_db && in_range(g_switches.dbtrace, frame))
        std::fprintf(stderr, "[dbs] f=%d DB $%02X->$%02X in block $%06X (prev block $%06X) S=%04X\n", frame,
                     g.dbtrace_prev_db, cpu->DB, pc24, g.dbtrace_prev_pc24, cpu->S);
    g.dbtrace_prev_db = cpu->DB;
    g.dbtrace_prev_pc24 = pc24;
    // Unlike the other two switches, sbound's range is matched against the block's pc24, not the
    // frame.
    if (in_range(g_switches.sbound, pc24))
        std::fprintf(stderr, "[sbound] f=%d pc=$%06X S=$%04X DB=$%02X\n", frame, pc24, cpu->S, cpu->DB);
}

// The frame freeze: true when the block must not be recorded (frozen now or before).
bool block_frozen()
{
    // With no target set, or when already frozen, the freeze flag alone decides. Example: with
    // target 300, blocks in frame 299 are recorded, and the first block in frame 300 freezes both
    // rings and prints once.
    int32_t target = g.freeze_at_frame.load(std::memory_order_relaxed);
    bool frozen = g.freeze_capture.load(std::memory_order_relaxed) != 0;
    if (target <= 0 || frozen)
        return frozen;
    if (snes_frame_counter < target)
        return false;
    // The target stays set. If a client clears freeze_capture while the counter is still at or
    // past the target, the next block freezes again.
    g.freeze_capture.store(1, std::memory_order_relaxed);
    g.boundary_frozen.store(1, std::memory_order_relaxed);
    std::fprintf(stderr, "[freeze_at_frame] froze all rings at frame %d (target %d) trace_idx=%llu boundary_idx=%llu\n",
                 snes_frame_counter, target, (unsigned long long)g.trace.write_index.load(),
                 (unsigned long long)g.boundary.write_index.load());
    std::fflush(stderr);
    return true;
}

// ---- CORVANE_TRAP_NLR ----

void parse_trap_nlr()
{
    // Splits on commas and skips empty items. Example: "foo,,barbaz" gives the items "foo" and
    // "barbaz", and a trailing comma adds nothing.
    g.trap_nlr_items.clear();
    const char *list = g_switches.trap_nlr;
    while (list && *list) {
        const char *comma = std::strchr(list, ',');
        size_t length = comma ? (size_t)(comma - list) : std::strlen(list);
        if (length > 0)
            g.trap_nlr_items.emplace_back(list, length < kTrapNlrItemMax ? length : (size_t)kTrapNlrItemMax);
        list = comma ? comma + 1 : nullptr;
    }
}

// True when any item occurs anywhere in func as a substring. A null func never matches.
bool trap_nlr_matches(const char *func)
{
    if (!func)
        return false;
    for (const std::string &item : g.trap_nlr_items)
        if (std::strstr(func, item.c_str()))
            return true;
    return false;
}

// ---- dumps ----

// Appends printf-style text to a fixed buffer; the text stays terminated and within the buffer.
struct DumpText {
    char *buffer;
    size_t size;
    size_t length = 0;

    // The report sink's formatter: the dumps also run inside the crash handlers.
    void add(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        // Once the buffer is full up to its last byte, further adds are dropped. length advances
        // by whatever report_vformat returns.
        if (length + 1 >= size)
            return;
        va_list args;
        va_start(args, format);
        length += report_vformat(buffer + length, size - length, format, args);
        va_end(args);
    }
};

void event_suffix(DumpText &text, const CpuTraceEvent &ev)
{
    // Most event types keep their new value in the low byte of extra1. A WRAM event keeps the bank
    // in the high byte and the byte index in the low byte, as packed by cpu_trace_wram_event.
    unsigned lo = ev.extra1 & 0xFF;
    switch (ev.event) {
    case kCpuEvPhb:
    case kCpuEvPlb:
    case kCpuEvDbWrite:
        text.add("  DB %02X\xE2\x86\x92%02X", ev.extra0, lo);
        break;
    case kCpuEvPhk:
    case kCpuEvJsl:
    case kCpuEvRtl:
    case kCpuEvPbWrite:
        text.add("  PB %02X\xE2\x86\x92%02X", ev.extra0, lo);
        break;
    case kCpuEvMvn:
    case kCpuEvMvp:
        text.add("  src=%02X dst=%02X", ev.extra0, lo);
        break;
    case kCpuEvFunc:
        text.add("  hash=%08X", ev.hash);
        break;
    case kCpuEvWram:
        text.add("  bank=%02X byte=%u newval=$%02X", (unsigned)(ev.extra1 >> 8), lo, ev.extra0);
        break;
    default:
        break;
    }
}

uint64_t events_held()
{
    // The number of records in the trace ring that ring_at will still resolve: those written since
    // first, capped at the capacity.
    uint64_t written = g.trace.write_index.load(std::memory_order_relaxed);
    uint64_t first = g.trace.first.load(std::memory_order_relaxed);
    uint64_t since = written > first ? written - first : 0;
    return since < g.trace.capacity ? since : g.trace.capacity;
}

// The nearest event of type among the `lookback` entries before index; null when none.
const CpuTraceEvent *nearest_before(uint64_t index, uint8_t type, uint64_t lookback)
{
    // Stops at index 0 so the subtraction cannot wrap. It also stops at the first absent record,
    // since everything older is absent too.
    for (uint64_t k = 1; k <= lookback && k <= index; k++) {
        const CpuTraceEvent *ev = ring_at(g.trace, index - k);
        if (!ev)
            return nullptr;
        if (ev->event == type)
            return ev;
    }
    return nullptr;
}

}  // namespace

// ---- sizing and allocation ----

uint64_t cpu_trace_ring_capacity_for(uint64_t value, uint64_t fallback, uint64_t min, uint64_t max)
{
    // An out-of-range request falls back to the default. The result then passes through
    // debug_ring_power_of_two_at_most so that mask addressing holds.
    return debug_ring_power_of_two_at_most(value >= min && value <= max ? value : fallback);
}

uint64_t cpu_trace_init()
{
    // The trace ring comes first, then its side state. The boundary and gm14 rings are set up
    // last, and the return value is the trace capacity alone.
    uint64_t capacity = cpu_trace_ring_capacity_for(g_switches.cpu_trace_ring_entries, kCpuTraceRingDefault,
                                                    kCpuTraceRingMin, kCpuTraceRingMax);
    uint64_t result = allocate_ring(g.trace, "cpu_trace", capacity, kCpuTraceRingDefault, kCpuTraceRingDefaultRun);
    std::memset(g.dbpb, 0, sizeof(g.dbpb));
    g.dbpb_index.store(0, std::memory_order_relaxed);
    g.dbtrace_prev_db = 0xFF;
    g.dbtrace_prev_pc24 = 0;
    // Without the switch, the freeze target keeps its current value, which starts at −1.
    if (g_switches.freeze_at_frame.set)
        g.freeze_at_frame.store((int32_t)g_switches.freeze_at_frame.value, std::memory_order_relaxed);
    parse_trap_nlr();
    cpu_trace_db_tripwire_reset_block_memory();
    boundary_audit_init();
    cpu_trace_gm14_init();
    return result;
}

uint64_t boundary_audit_init()
{
    uint64_t capacity = cpu_trace_ring_capacity_for(g_switches.boundary_ring_entries, kBoundaryRingDefault,
                                                    kBoundaryRingMin, kBoundaryRingMax);
    // The open-entry stack is reset together with the ring, because sequence numbers restart at 0
    // and old entry_seq values would point at the wrong records.
    g.active_top = 0;
    g.pending_exit_kind = 0;
    return allocate_ring(g.boundary, "boundary_audit", capacity, kBoundaryRingDefault, kBoundaryRingDefaultRun);
}

uint64_t cpu_trace_gm14_init()
{
    uint64_t capacity =
        cpu_trace_ring_capacity_for(g_switches.gm14_trace_entries, kGm14RingDefault, kGm14RingMin, kGm14RingMax);
    return allocate_ring(g.gm14, "gm14_trace", capacity, kGm14RingDefault, kGm14RingDefaultRun);
}

// ---- recorders ----

void cpu_trace_event(CpuState *cpu, uint32_t pc24, uint8_t type, uint8_t extra0, uint16_t extra1)
{
    if (capture_open())
        append_event(cpu, pc24, type, extra0, extra1);
}

void cpu_trace_block(CpuState *cpu, uint32_t pc24)
{
    // A null cpu returns before even the switch lines. The order is: switch lines, then the freeze
    // test, then the BLOCK record, then the steps.
    if (!cpu)
        return;
    block_switch_lines(cpu, pc24);
    if (block_frozen())
        return;
    // The steps below run whenever capture is not frozen, even when the trace ring itself is
    // absent.
    if (g.trace.records)
        append_event(cpu, pc24, kCpuEvBlock, 0, 0);
    const CpuTraceBlockSteps &steps = s_block_steps;
    steps.oam_block_trace(cpu, pc24);
    steps.phantom_check(cpu, pc24);
    steps.block_watch_check(cpu, pc24);
    // block_enter receives the PC masked to 24 bits and the index registers, not the state
    // pointer.
    steps.block_enter(pc24 & 0xFFFFFF, cpu->A, cpu->X, cpu->Y);
    steps.trace_block(cpu, pc24);
    steps.mx_async_check(cpu, pc24);
    steps.s_range_watch_check(cpu, pc24);
    steps.db_tripwire_block_check(cpu, pc24);
}

void cpu_trace_set_block_steps(const CpuTraceBlockSteps *steps)
{
    // Passing null restores the default table.
    s_block_steps = steps ? *steps : kDefaultBlockSteps;
}

void cpu_trace_func_entry(CpuState *cpu, uint32_t pc24, const char *name)
{
    // The freeze is tested first, so unlike blocks the [dbt] line is not printed while frozen.
    if (g.freeze_capture.load(std::memory_order_relaxed))
        return;
    const CpuState *c = or_blank(cpu);
    int32_t frame = snes_frame_counter;
    if (in_range(g_switches.dbtrace, frame))
        std::fprintf(stderr, "[dbt] f=%d DB=%02X PB=%02X S=%04X %s\n", frame, c->DB, c->PB, c->S, name ? name : "?");
    if (cpu_trace_mx_claim_table()->armed.load(std::memory_order_relaxed))
        cpu_trace_mx_claim_check(cpu, pc24, name);
    // The hash is computed even without a ring, because the func watch check needs it in either
    // case.
    uint32_t hash = name ? fnv1a_extern(name) : 0;
    if (g.trace.records) {
        CpuTraceEvent *ev = append_event(cpu, pc24, kCpuEvFunc, 0, 0);
        // Set after append_event, because append_event zeroes the record.
        ev->hash = hash;
    }
    cpu_trace_func_watch_check(cpu, pc24, hash);
}

void cpu_trace_stack_op(CpuState *cpu, uint32_t pc24, uint8_t op, uint16_t stack_value, int8_t s_delta)
{
    if (!g.stack_op_enabled.load(std::memory_order_relaxed) || !capture_open())
        return;
    // extra1 carries the stack delta as an unsigned byte in its high half. Example: s_delta −2
    // becomes 0xFE, giving extra1 = 0xFE00. old_value keeps the stacked value and new_value keeps
    // S after the operation.
    CpuTraceEvent *ev = append_event(cpu, pc24, kCpuEvStackOp, op, (uint16_t)(((uint8_t)s_delta) << 8));
    ev->addr16 = stack_value;
    ev->old_value = stack_value;
    ev->new_value = or_blank(cpu)->S;
}

void cpu_trace_db_change(CpuState *cpu, uint32_t pc24, uint8_t old_db, uint8_t new_db, uint8_t type)
{
    // The [dbw] line needs an actual change. The mutation ring, the watch and the tripwire run
    // whether or not capture is open.
    int32_t frame = snes_frame_counter;
    if (old_db != new_db && in_range(g_switches.dbtrace, frame))
        std::fprintf(stderr, "[dbw] f=%d PC=$%06X DB $%02X->$%02X S=%04X\n", frame, pc24, old_db, new_db,
                     or_blank(cpu)->S);
    if (capture_open())
        append_event(cpu, pc24, type, old_db, new_db);
    append_mutation(cpu, pc24, type, 0, old_db, new_db);
    cpu_trace_db_watch_check(cpu, pc24, old_db, new_db);
    cpu_trace_db_tripwire_check(cpu, pc24, old_db, new_db, type);
}

void cpu_trace_pb_change(CpuState *cpu, uint32_t pc24, uint8_t old_pb, uint8_t new_pb, uint8_t type)
{
    if (capture_open())
        append_event(cpu, pc24, type, old_pb, new_pb);
    // reg_id 1 marks PB and 0 marks DB, which is how the DB/PB dump labels them.
    append_mutation(cpu, pc24, type, 1, old_pb, new_pb);
}

void cpu_trace_wram_write_check(CpuState *cpu, uint8_t bank, uint16_t addr16, int32_t wram_offset, uint16_t old_value,
                                uint16_t new_value, uint32_t width)
{
    // A frozen capture or a negative wram_offset skips both checks.
    if (g.freeze_capture.load(std::memory_order_relaxed) || wram_offset < 0)
        return;
    cpu_trace_scoped_tripwire_check(cpu, bank, addr16, new_value, width);
    cpu_trace_wram_watch_check(cpu, bank, addr16, wram_offset, old_value, new_value, width);
}

void cpu_trace_wram_event(CpuState *cpu, uint8_t bank, uint16_t byte_addr16, uint8_t byte_index, uint8_t byte,
                          uint32_t width, uint16_t old_value, uint16_t new_value)
{
    if (!capture_open())
        return;
    // Translated code has no exact instruction address here: its events carry only the bank.
    uint32_t interp_pc = g_interp_wlog_pc24 & 0xFFFFFF;
    uint32_t pc24 = interp_pc ? interp_pc : (uint32_t)or_blank(cpu)->PB << 16;
    // extra0 holds the byte written. extra1 packs the bank above the byte index, which
    // event_suffix and the WRAM dump unpack.
    CpuTraceEvent *ev = append_event(cpu, pc24, kCpuEvWram, byte, (uint16_t)(bank << 8 | byte_index));
    ev->bank = bank;
    ev->width = (uint8_t)width;
    ev->addr16 = byte_addr16;
    ev->old_value = old_value;
    ev->new_value = new_value;
}

void boundary_audit_record_entry(const char *routine_name)
{
    if (!g.boundary.records || g.boundary_frozen.load(std::memory_order_relaxed))
        return;
    // seq is the write index before ring_next, so it equals the record's absolute index and
    // boundary_record_at(seq) finds it.
    uint64_t seq = g.boundary.write_index.load(std::memory_order_relaxed);
    fill_boundary(ring_next(g.boundary), seq, routine_name, 0);
    if (g.active_top < (int32_t)kBoundaryOpenMax)
        g.active[g.active_top++] = {seq, g_cpu.S};
    // The gm14 hook runs only for entries that reached the boundary ring.
    cpu_trace_gm14_maybe_record(routine_name, 0);
}

void boundary_audit_record_exit(const char *routine_name)
{
    if (!g.boundary.records || g.boundary_frozen.load(std::memory_order_relaxed))
        return;
    uint64_t seq = g.boundary.write_index.load(std::memory_order_relaxed);
    // An exit pairs with the most recent open entry. An unpaired exit gets entry_seq 0 and skips
    // the drift check.
    bool paired = g.active_top > 0;
    OpenEntry entry = paired ? g.active[--g.active_top] : OpenEntry{0, 0};
    BoundaryRecord *rec = ring_next(g.boundary);
    fill_boundary(rec, seq, routine_name, 1);
    rec->entry_seq = entry.seq;
    // Consumes the kind set by cpu_trace_mark_nlr_exit, so that kind applies to exactly one exit.
    rec->exit_kind = g.pending_exit_kind;
    g.pending_exit_kind = 0;
    if (paired)
        cpu_trace_stack_drift_check(entry.S, g_cpu.S, entry.seq, seq, rec->name, rec->exit_kind);
    cpu_trace_gm14_maybe_record(routine_name, 1);
}

void cpu_trace_mark_nlr_exit(uint8_t kind)
{
    // Example: S=$01F0 with entry_s=$01FC prints delta −12, the 16-bit difference read as signed.
    // The kind is stored whether or not the trap matched.
    if (!g.trap_nlr_items.empty() && trap_nlr_matches(g_last_tirvo_func)) {
        uint16_t entry_s = g_tirvo_stack_top > 0 ? g_cpu_entry_s[g_tirvo_stack_top - 1] : 0;
        std::fprintf(stderr, "[trap-nlr] f%d func=%s kind=%u S=$%04X entry_s=$%04X delta=%d\n", snes_frame_counter,
                     g_last_tirvo_func, kind, g_cpu.S, entry_s, (int)(int16_t)(uint16_t)(g_cpu.S - entry_s));
        tirvo_dump_frame_array(stderr, g_cpu.S);
        std::fflush(stderr);
    }
    g.pending_exit_kind = kind;
}

uint32_t fnv1a_extern(const char *text)
{
    // 32-bit FNV-1a: each byte is XORed into the hash, which is then multiplied by the FNV prime.
    // Both callers here pass a non-null name.
    uint32_t hash = 2166136261u;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        hash ^= *p;
        hash *= 16777619u;
    }
    return hash;
}

// ---- dumps ----

const char *cpu_trace_event_name(uint32_t type)
{
    return type < std::size(kEventNames) ? kEventNames[type] : "?";
}

void cpu_trace_dump_recent(const char *title, int32_t n)
{
    // Flushes stdio first, so text still buffered for stderr comes out before the direct write to
    // descriptor 2.
    std::fflush(stderr);
    cpu_trace_dump_recent_fd(2, title, n);
}

void cpu_trace_dump_recent_fd(int fd, const char *title, int32_t n)
{
    // A static buffer, with no allocation at dump time. Every call reuses and overwrites it.
    static char s_buffer[kRecentDumpBuffer];
    uint64_t held = events_held();
    // Going through uint32_t turns a negative n into a large count, so it dumps every held event.
    // Example: n = −1 becomes 4294967295.
    uint64_t wanted = (uint64_t)(uint32_t)n;
    uint64_t count = wanted < held ? wanted : held;
    uint64_t newest = g.trace.write_index.load(std::memory_order_relaxed);
    DumpText text{s_buffer, sizeof(s_buffer)};
    text.add("=== %s \xE2\x80\x94 last %d trace events ===\n  (newest first)\n", title ? title : "trace", (int)count);
    // Stops starting lines past the text limit. A record that stopped resolving ends the loop
    // early.
    for (uint64_t k = 1; k <= count && text.length <= kRecentDumpTextMax; k++) {
        const CpuTraceEvent *ev = ring_at(g.trace, newest - k);
        if (!ev)
            break;
        text.add("  [%-5s] PC=$%06X DB=%02X PB=%02X A=%04X X=%04X Y=%04X S=%04X P=%02X m=%u x=%u",
                 cpu_trace_event_name(ev->event), ev->pc24, ev->DB, ev->PB, ev->A, ev->X, ev->Y, ev->S, ev->P,
                 ev->m_flag, ev->x_flag);
        event_suffix(text, *ev);
        text.add("\n");
    }
    platform_write_all(fd, s_buffer, text.length);
}

void cpu_trace_dump_dbpb(const char *title)
{
    std::fflush(stderr);
    cpu_trace_dump_dbpb_fd(2, title);
}

void cpu_trace_dump_dbpb_fd(int fd, const char *title)
{
    static char s_buffer[kDbPbDumpBuffer];
    uint64_t written = g.dbpb_index.load(std::memory_order_relaxed);
    // Before the ring wraps, only the mutations written so far are shown.
    uint64_t count = written < kDbPbRingSize ? written : (uint64_t)kDbPbRingSize;
    DumpText text{s_buffer, sizeof(s_buffer)};
    text.add("=== %s \xE2\x80\x94 last %d DB/PB mutations ===\n", title ? title : "dbpb", (int)count);
    for (uint64_t k = 1; k <= count && text.length <= kDbPbDumpTextMax; k++) {
        // Walks back from the newest mutation, using the same modulo indexing the writer used.
        const DbPbMutation &m = g.dbpb[(written - k) % kDbPbRingSize];
        text.add("  [%-5s] PC=$%06X %s %02X\xE2\x86\x92%02X (S=$%04X)\n", cpu_trace_event_name(m.event_type), m.pc24,
                 m.reg_id ? "PB" : "DB", m.old_val, m.new_val, m.S);
    }
    platform_write_all(fd, s_buffer, text.length);
}

void cpu_trace_dump_wram(const char *title, int32_t n)
{
    uint64_t span = events_held();
    // An n below 1 or above the held count scans every held event.
    uint64_t scan = (n < 1 || (uint64_t)n > span) ? span : (uint64_t)n;
    uint64_t newest = g.trace.write_index.load(std::memory_order_relaxed);
    std::fprintf(stderr, "=== %s \xE2\x80\x94 WRAM-WRITE events in last %d ring entries (newest first) ===\n",
                 title ? title : "wram", (int)scan);
    int found = 0;
    // The loop ends either when it has scanned `scan` entries or when it has found 256 WRAM
    // events.
    for (uint64_t k = 1; k <= scan && found < (int)kWramDumpEventsMax; k++) {
        uint64_t index = newest - k;
        const CpuTraceEvent *ev = ring_at(g.trace, index);
        if (!ev)
            break;
        if (ev->event != kCpuEvWram)
            continue;
        found++;
        std::fprintf(
            stderr,
            "  [WRAM] idx=%llu PC\xE2\x89\x88$%02X:???? bank=$%02X byte=%u newval=$%02X DB=%02X PB=%02X A=%04X "
            "X=%04X Y=%04X S=%04X D=%04X m=%u x=%u",
            (unsigned long long)index, (ev->pc24 >> 16) & 0xFF, ev->extra1 >> 8, ev->extra1 & 0xFF, ev->extra0, ev->DB,
            ev->PB, ev->A, ev->X, ev->Y, ev->S, ev->D, ev->m_flag, ev->x_flag);
        // Attributes the write to the nearest earlier FUNC event within 4096 entries and the
        // nearest earlier BLOCK within 256. When the gap is larger, that part is left off.
        if (const CpuTraceEvent *func = nearest_before(index, kCpuEvFunc, kWramDumpFuncLookback))
            std::fprintf(stderr, "  in func@$%06X hash=%08X", func->pc24, func->hash);
        if (const CpuTraceEvent *block = nearest_before(index, kCpuEvBlock, kWramDumpBlockLookback))
            std::fprintf(stderr, "  block@$%06X", block->pc24);
        std::fprintf(stderr, "\n");
    }
    std::fprintf(stderr, "  (%d WRAM-WRITE events found in last %d entries)\n", found, (int)scan);
    std::fflush(stderr);
}

void cpu_trace_clear()
{
    // The ring's pages go back to the system (they read as zeros again) and a ring a client armed
    // returns to its default-run size until it is armed again.
    disarm_ring(g.trace);
    std::memset(g.dbpb, 0, sizeof(g.dbpb));
    g.dbpb_index.store(0, std::memory_order_relaxed);
}

uint64_t cpu_trace_arm()
{
    // Arms with the current count, so records written so far stay readable after growth.
    return arm_ring(g.trace, g.trace.write_index.load(std::memory_order_relaxed));
}

uint64_t boundary_audit_arm()
{
    return arm_ring(g.boundary, g.boundary.write_index.load(std::memory_order_relaxed));
}

uint64_t cpu_trace_gm14_arm()
{
    // The gm14 count comes from cpu_trace_gm14_write_index, not from the ring's own write_index
    // field.
    return arm_ring(g.gm14, cpu_trace_gm14_write_index());
}

void cpu_trace_gm14_disarm()
{
    disarm_ring(g.gm14);
}

// ---- readers ----

uint64_t cpu_trace_capacity()
{
    // 0 while the ring is absent.
    return g.trace.capacity;
}

uint64_t cpu_trace_write_index()
{
    return g.trace.write_index.load(std::memory_order_relaxed);
}

const CpuTraceEvent *cpu_trace_event_at(uint64_t index)
{
    return ring_at(g.trace, index);
}

uint64_t boundary_capacity()
{
    return g.boundary.capacity;
}

uint64_t boundary_write_index()
{
    return g.boundary.write_index.load(std::memory_order_relaxed);
}

const BoundaryRecord *boundary_record_at(uint64_t index)
{
    return ring_at(g.boundary, index);
}

uint64_t cpu_trace_dbpb_write_index()
{
    return g.dbpb_index.load(std::memory_order_relaxed);
}

const DbPbMutation *cpu_trace_dbpb_at(uint64_t index)
{
    uint64_t written = g.dbpb_index.load(std::memory_order_relaxed);
    // The same window as ring_at: the newest kDbPbRingSize mutations resolve, and older or future
    // indexes return null.
    if (index >= written || written - index > kDbPbRingSize)
        return nullptr;
    return &g.dbpb[index % kDbPbRingSize];
}

uint64_t cpu_trace_gm14_first()
{
    return g.gm14.first.load(std::memory_order_relaxed);
}

// Returns null while the ring is absent. The capacity out-parameter may be null.
Gm14TraceRecord *cpu_trace_gm14_records(uint64_t *capacity)
{
    if (capacity)
        *capacity = g.gm14.capacity;
    return g.gm14.records;
}

// ---- flags ----

bool cpu_trace_capture_frozen()
{
    return g.freeze_capture.load(std::memory_order_relaxed) != 0;
}

void cpu_trace_set_capture_frozen(bool frozen)
{
    g.freeze_capture.store(frozen ? 1 : 0, std::memory_order_relaxed);
}

bool cpu_trace_boundary_frozen()
{
    return g.boundary_frozen.load(std::memory_order_relaxed) != 0;
}

void cpu_trace_set_boundary_frozen(bool frozen)
{
    g.boundary_frozen.store(frozen ? 1 : 0, std::memory_order_relaxed);
}

int32_t cpu_trace_freeze_at_frame()
{
    return g.freeze_at_frame.load(std::memory_order_relaxed);
}

void cpu_trace_set_freeze_at_frame(int32_t frame)
{
    // A frame of 0 or below turns the automatic freeze off.
    g.freeze_at_frame.store(frame, std::memory_order_relaxed);
}

bool cpu_trace_stack_op_enabled()
{
    return g.stack_op_enabled.load(std::memory_order_relaxed) != 0;
}

void cpu_trace_set_stack_op_enabled(bool enabled)
{
    g.stack_op_enabled.store(enabled ? 1 : 0, std::memory_order_relaxed);
}

void cpu_trace_seek_for_test(uint64_t write_index)
{
    // Only the count moves: first and the stored records stay as they were, so ring_at judges
    // every index against the new count.
    g.trace.write_index.store(write_index, std::memory_order_relaxed);
}
