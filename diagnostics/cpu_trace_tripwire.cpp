// CPU trace tripwires: the six records, their arm/disarm/clear operations, the checks the recorders run
// and the snapshots a trip takes. Until it trips, each check is a byte or two of tests.
// Threading: see cpu_trace_tripwire.h. A trip fills its snapshot before it sets `triggered` (release),
// so a reader that sees the flag sees the whole snapshot.
#include "diagnostics/cpu_trace_tripwire.h"

#include "console/snes.h"
#include "diagnostics/exec_trace.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"

#include <cstdio>
#include <cstring>

namespace {

// Bounds the backward search of recent_block_and_func, so a scoped trip reads at most 4096 ring
// entries however large the ring is.
enum : uint32_t {
    kRecentPcLookback = 4096,  // newest events a scoped trip searches for its block and routine
};

// One static record per tripwire. Each arm, check and trip writes only its own record, except that
// the DB and stack-drift trips also freeze the boundary ring.
DbTripwire s_db;
PxTripwire s_px;
StackDriftTripwire s_drift;
MxClaimTable s_claims;
MxAsyncTripwire s_async;
ScopedTripwire s_scoped;
// Counts every P change reported to cpu_trace_px_record, armed or not. The asynchronous M/X check
// compares it across blocks to tell a flag change that was recorded from one that was not.
std::atomic<uint64_t> s_px_mutation_count{0};

// The block-level DB check's memory: the DB of the last block it examined.
uint8_t s_db_block_primed = 0;
uint8_t s_db_block_last = 0;

// Indexed by the source code the P recorders pass, from 0 (REP) to 7 (XCE);
// cpu_trace_px_source_name maps any other code to "?".
const char *const kPxSourceNames[] = {"REP", "SEP", "PLP", "RTI", "PHP", "p_to_mirrors", "mirrors_to_p", "XCE"};

// A check runs only while its tripwire is armed and has not tripped, so each arming yields at most
// one snapshot. The loads are relaxed; publishing the snapshot rests on the release store of
// triggered.
bool waiting(const std::atomic<uint8_t> &armed, const std::atomic<uint8_t> &triggered)
{
    return armed.load(std::memory_order_relaxed) && !triggered.load(std::memory_order_relaxed);
}

// A null text becomes the empty string. Longer text is cut to size - 1 characters, and snprintf
// always writes the terminator when size is nonzero.
void copy_text(char *out, size_t size, const char *text)
{
    std::snprintf(out, size, "%s", text ? text : "");
}

// Without a CPU, every register, flag and mode field is zero.
TripRegs regs_of(const CpuState *cpu)
{
    TripRegs r = {};
    if (!cpu)
        return r;
    r = {cpu->A, cpu->X, cpu->Y, cpu->S, cpu->D, cpu->DB, cpu->PB, cpu->P, cpu->m, cpu->x, cpu->e};
    return r;
}

// Copies the names of the newest kTripStackMax frames of the translated call stack, oldest first,
// after clamping the top to the range 0 to kTirvoStackMax. Example: with a depth of 20 and a limit
// of 8, frames 12 to 19 land in names[0] to names[7] and count is 8.
template <uint32_t Len> void take_stack(TripStack<Len> &out)
{
    int32_t depth =
        g_tirvo_stack_top < 0 ? 0 : (g_tirvo_stack_top > kTirvoStackMax ? kTirvoStackMax : g_tirvo_stack_top);
    int32_t first = depth > (int32_t)kTripStackMax ? depth - (int32_t)kTripStackMax : 0;
    out.count = (uint32_t)(depth - first);
    for (int32_t i = first; i < depth; i++)
        copy_text(out.names[i - first], Len, g_tirvo_stack[i]);
}

// The newest min(max, held) boundary records, newest first; returns the count.
uint32_t take_boundary_history(BoundaryRecord *out, uint32_t max)
{
    // Walks back from the newest record: with a write index of 5 and max 3, it copies indexes 4, 3
    // and 2. It stops at the first index the ring no longer holds, and at once when the ring is
    // absent.
    uint64_t newest = boundary_write_index();
    uint32_t count = 0;
    for (uint64_t k = 1; k <= newest && count < max; k++) {
        const BoundaryRecord *rec = boundary_record_at(newest - k);
        if (!rec)
            break;
        out[count++] = *rec;
    }
    return count;
}

// The same walk over the DB/PB mutation ring: newest first, at most max entries, ending at the
// first index no longer held.
uint32_t take_dbpb_history(DbPbMutation *out, uint32_t max)
{
    uint64_t newest = cpu_trace_dbpb_write_index();
    uint32_t count = 0;
    for (uint64_t k = 1; k <= newest && count < max; k++) {
        const DbPbMutation *m = cpu_trace_dbpb_at(newest - k);
        if (!m)
            break;
        out[count++] = *m;
    }
    return count;
}

const char *or_none(const char *name)
{
    // Treats null and empty names alike in the log lines.
    return name && name[0] ? name : "(none)";
}

// ---- DB tripwire ----

void db_trip(CpuState *cpu, uint32_t pc24, uint8_t old_db, uint8_t new_db, uint8_t type)
{
    // Every field is filled before triggered is stored with release. trip_boundary_seq and
    // trip_trace_idx keep both rings' write indexes, marking where in each ring the trip happened.
    DbTripSnapshot &t = s_db.trip;
    t.frame = snes_frame_counter;
    t.trip_pc24 = pc24;
    t.old_db = old_db;
    t.new_db = new_db;
    t.trip_event_type = type;
    t.trip_boundary_seq = boundary_write_index();
    t.trip_trace_idx = cpu_trace_write_index();
    t.regs = regs_of(cpu);
    copy_text(t.last_func, sizeof(t.last_func), g_last_tirvo_func);
    take_stack(t.stack);
    t.boundary_count = take_boundary_history(t.boundary_history, kTripHistoryMax);
    t.dbpb_count = take_dbpb_history(t.dbpb_history, kTripDbPbHistoryMax);
    // Freezing the boundary ring after the copy keeps the records leading up to the trip from
    // being overwritten by later entries and exits. The CPU trace ring's capture flag is left as
    // it is.
    s_db.triggered.store(1, std::memory_order_release);
    cpu_trace_set_boundary_frozen(true);
    std::fprintf(stderr,
                 "[db_tripwire] FIRED frame=%d DB %02X -> %02X at pc=$%06X func=%s S=$%04X bd_seq=%llu (boundary "
                 "history captured: %d events)\n",
                 t.frame, old_db, new_db, pc24, or_none(t.last_func), t.regs.S, (unsigned long long)t.trip_boundary_seq,
                 (int)t.boundary_count);
    std::fflush(stderr);
}

// ---- M/X claim table ----

// The claim of a name ending in "_M<d>X<d>"; false when it makes none.
bool name_claim(const char *name, uint8_t *m, uint8_t *x)
{
    // Reads only the last five characters. "Foo_M1X0" claims m 1 and x 0. "Foo_M2X0", "Foo_m1x0"
    // and any name shorter than five characters claim nothing.
    if (!name)
        return false;
    size_t length = std::strlen(name);
    if (length < 5)
        return false;
    const char *s = name + length - 5;
    if (s[0] != '_' || s[1] != 'M' || (s[2] != '0' && s[2] != '1') || s[3] != 'X' || (s[4] != '0' && s[4] != '1'))
        return false;
    *m = (uint8_t)(s[2] - '0');
    *x = (uint8_t)(s[4] - '0');
    return true;
}

// The record for (name, runtime m, runtime x), created when missing; null when the table cannot hold it.
MxClaimRecord *claim_record(const char *name, uint8_t rm, uint8_t rx)
{
    // Records are compared by the name as stored, which is cut to the size of func.
    char key[sizeof(MxClaimRecord::func)];
    copy_text(key, sizeof(key), name);
    // Open addressing over kMxClaimIndexSize slots. The name's FNV-1a hash is mixed with the
    // runtime flag pair (0 to 3), multiplied by the FNV prime and masked, so the index size must
    // be a power of two. The same name under two runtime flag pairs gets two records.
    uint32_t slot = ((fnv1a_extern(name) ^ (uint32_t)(rm * 2 + rx)) * 16777619u) & (kMxClaimIndexSize - 1);
    for (uint32_t probe = 0; probe < kMxClaimIndexSize; probe++, slot = (slot + 1) & (kMxClaimIndexSize - 1)) {
        uint16_t number = s_claims.index[slot];
        // An empty slot ends the probe because the key is absent: a record is appended and its
        // number is stored in the slot. When kMxClaimRecordMax records already exist, null is
        // returned and the slot stays empty.
        if (number == kMxClaimIndexEmpty) {
            if (s_claims.record_count >= kMxClaimRecordMax)
                return nullptr;
            s_claims.index[slot] = (uint16_t)s_claims.record_count;
            MxClaimRecord &rec = s_claims.records[s_claims.record_count++];
            rec = MxClaimRecord{};
            rec.used = 1;
            rec.runtime_m = rm;
            rec.runtime_x = rx;
            std::memcpy(rec.func, key, sizeof(key));
            return &rec;
        }
        MxClaimRecord &rec = s_claims.records[number];
        // A filled slot may hold another key; only an exact match on runtime m, runtime x and name
        // returns. Otherwise probing moves one slot on, wrapping around, and a full pass without a
        // match returns null.
        if (rec.runtime_m == rm && rec.runtime_x == rx && std::strcmp(rec.func, key) == 0)
            return &rec;
    }
    return nullptr;
}

// ---- scoped tripwire ----

// The work-RAM offset of one byte address; -1 when it is not work RAM.
int32_t wram_offset_of(uint8_t bank, uint16_t address)
{
    // Bank $7E maps to offsets 0 to $FFFF and bank $7F to $10000 to $1FFFF. Banks with bit 6 clear
    // ($00-$3F and $80-$BF) mirror the first $2000 bytes, so $80:0123 gives $0123. Every other
    // address gives -1.
    if (bank == 0x7E)
        return address;
    if (bank == 0x7F)
        return address + 0x10000;
    if (!(bank & 0x40) && address <= 0x1FFF)
        return address;
    return -1;
}

bool scope_on_stack(const char *scope)
{
    // Matches when the scope text appears anywhere in any frame name. A negative stack top leaves
    // the loop empty and gives false.
    int32_t depth = g_tirvo_stack_top > kTirvoStackMax ? kTirvoStackMax : g_tirvo_stack_top;
    for (int32_t i = 0; i < depth; i++)
        if (g_tirvo_stack[i] && std::strstr(g_tirvo_stack[i], scope))
            return true;
    return false;
}

// The newest BLOCK and FUNC events among the newest 4096.
void recent_block_and_func(uint32_t *block_pc24, uint32_t *func_pc24)
{
    *block_pc24 = 0;
    *func_pc24 = 0;
    // Each kind is taken from its newest event. The walk stops when both are found, after
    // kRecentPcLookback events, or at the first index no longer held; a kind that was not found
    // stays 0.
    bool have_block = false, have_func = false;
    uint64_t newest = cpu_trace_write_index();
    for (uint64_t k = 1; k <= newest && k <= kRecentPcLookback && !(have_block && have_func); k++) {
        const CpuTraceEvent *ev = cpu_trace_event_at(newest - k);
        if (!ev)
            break;
        if (ev->event == kCpuEvBlock && !have_block) {
            *block_pc24 = ev->pc24;
            have_block = true;
        } else if (ev->event == kCpuEvFunc && !have_func) {
            *func_pc24 = ev->pc24;
            have_func = true;
        }
    }
}

// Whether one byte of a write trips the scoped tripwire.
bool scoped_byte_matches(uint8_t bank, uint16_t address, uint8_t value)
{
    int32_t offset = wram_offset_of(bank, address);
    // The address must be work RAM with its offset in [lo, hi]. The value filter applies only when
    // value_match is set, and an empty scope matches any call stack.
    if (offset < 0 || offset < s_scoped.lo || offset > s_scoped.hi)
        return false;
    if (s_scoped.value_match && value != s_scoped.match_value)
        return false;
    return !s_scoped.scope[0] || scope_on_stack(s_scoped.scope);
}

void scoped_trip(CpuState *cpu, uint16_t address, uint8_t value, uint8_t byte_index, uint32_t width)
{
    // Besides the hit, the snapshot keeps the run's counters (frame, estimated main cycles, trace
    // write index, block counter), the nearest BLOCK and FUNC addresses and three copies of low
    // work RAM, each sized by its own field. triggered is stored last, with release.
    ScopedTripSnapshot &t = s_scoped.trip;
    t.hit_addr = address;
    t.hit_val = value;
    t.hit_byte_in_word = byte_index;
    t.width = (uint8_t)width;
    t.frame = snes_frame_counter;
    t.main_cycles = g_main_cpu_cycles_estimate;
    t.trace_idx = cpu_trace_write_index();
    t.block_counter = g_block_counter;
    t.regs = regs_of(cpu);
    recent_block_and_func(&t.recent_block_pc24, &t.recent_func_pc24);
    copy_text(t.last_func, sizeof(t.last_func), g_last_tirvo_func);
    take_stack(t.stack);
    std::memcpy(t.dp_0080, g_ram + 0x80, sizeof(t.dp_0080));
    std::memcpy(t.wram_0100, g_ram + 0x100, sizeof(t.wram_0100));
    std::memcpy(t.dp_low, g_ram, sizeof(t.dp_low));
    s_scoped.triggered.store(1, std::memory_order_release);
}

}  // namespace

// ---- records ----

const DbTripwire *cpu_trace_db_tripwire()
{
    // A reader that loads triggered with acquire and finds it set sees the whole snapshot.
    return &s_db;
}
const PxTripwire *cpu_trace_px_tripwire()
{
    return &s_px;
}
const StackDriftTripwire *cpu_trace_stack_drift_tripwire()
{
    return &s_drift;
}
const MxClaimTable *cpu_trace_mx_claim_table()
{
    return &s_claims;
}
const MxAsyncTripwire *cpu_trace_mx_async_tripwire()
{
    return &s_async;
}
const ScopedTripwire *cpu_trace_scoped_tripwire()
{
    return &s_scoped;
}

uint64_t cpu_trace_px_mutation_count()
{
    return s_px_mutation_count.load(std::memory_order_relaxed);
}

const char *cpu_trace_px_source_name(uint32_t source)
{
    // std::size counts the eight names, so a source of 8 or more yields "?".
    return source < std::size(kPxSourceNames) ? kPxSourceNames[source] : "?";
}

// ---- DB tripwire ----

void cpu_trace_arm_db_tripwire(uint8_t target_db)
{
    // Disarming first keeps a check from running against a half-reset record. The release store of
    // armed at the end publishes the cleared snapshot and the new target together.
    s_db.armed.store(0, std::memory_order_relaxed);
    s_db.triggered.store(0, std::memory_order_relaxed);
    s_db.trip = DbTripSnapshot{};
    s_db.target_db = target_db;
    s_db.armed.store(1, std::memory_order_release);
}

void cpu_trace_disarm_db_tripwire()
{
    s_db.armed.store(0, std::memory_order_relaxed);
}

void cpu_trace_db_tripwire_check(CpuState *cpu, uint32_t pc24, uint8_t old_db, uint8_t new_db, uint8_t type)
{
    // Trips only on a transition into the target. A write of the target DB while DB already holds
    // it does not count.
    if (waiting(s_db.armed, s_db.triggered) && old_db != s_db.target_db && new_db == s_db.target_db)
        db_trip(cpu, pc24, old_db, new_db, type);
}

// Catches DB reaching the target between recorded changes by comparing each block's DB with the
// previous block's. The first block after a reset only primes the memory. A trip from here reports
// type 0, with the previous block's DB as old_db.
void cpu_trace_db_tripwire_block_check(CpuState *cpu, uint32_t pc24)
{
    if (!waiting(s_db.armed, s_db.triggered))
        return;
    uint8_t db = cpu->DB;
    if (s_db_block_primed && db != s_db_block_last && db == s_db.target_db)
        db_trip(cpu, pc24, s_db_block_last, db, 0);
    // Updated on every armed block, so the next comparison is against this block.
    s_db_block_primed = 1;
    s_db_block_last = db;
}

void cpu_trace_db_tripwire_reset_block_memory()
{
    s_db_block_primed = 0;
    s_db_block_last = 0;
}

// ---- P.X tripwire ----

void cpu_trace_px_record(CpuState *cpu, uint32_t pc24, uint8_t source, uint8_t old_p, uint8_t new_p)
{
    // Counted before the armed test, so the asynchronous M/X check sees every recorded change even
    // while this tripwire is idle.
    s_px_mutation_count.fetch_add(1, std::memory_order_relaxed);
    if (!waiting(s_px.armed, s_px.triggered))
        return;
    // Bit 4 of P is X. Example: old_p $30 and new_p $20 give old_x 1 and new_x 0, which trips; a
    // change from $20 to $30 is only logged.
    uint8_t old_x = (old_p >> 4) & 1, new_x = (new_p >> 4) & 1;
    uint16_t s = cpu ? cpu->S : 0;
    // The slot is the write count masked by kPxRingSize - 1, so the ring size must be a power of
    // two. pmut_count stops at kPxRingSize while the write count keeps rising.
    uint32_t write = s_px.pmut_write.load(std::memory_order_relaxed);
    s_px.pmut[write & (kPxRingSize - 1)] = {pc24, source, old_p, new_p, old_x, new_x, s};
    s_px.pmut_write.store(write + 1, std::memory_order_relaxed);
    if (s_px.pmut_count < kPxRingSize)
        s_px.pmut_count++;
    // Only X going from 1 to 0 trips; every other change is logged in the ring and the function
    // returns.
    if (!(old_x && !new_x))
        return;
    PxTripSnapshot &t = s_px.trip;
    t = PxTripSnapshot{};
    t.pc24 = pc24;
    t.source = source;
    t.old_p = old_p;
    t.new_p = new_p;
    t.old_x_flag = 1;
    t.new_x_flag = 0;
    t.S = s;
    t.trace_idx = cpu_trace_write_index();
    t.regs = regs_of(cpu);
    copy_text(t.last_func, sizeof(t.last_func), g_last_tirvo_func);
    take_stack(t.stack);
    s_px.triggered.store(1, std::memory_order_release);
}

void cpu_trace_px_breadcrumb(CpuState *cpu, uint32_t marker, const char *label)
{
    // Breadcrumbs past kPxBreadcrumbMax are dropped. Arming leaves the list as it is; only
    // cpu_trace_clear_px_tripwire empties it.
    if (s_px.breadcrumb_count >= kPxBreadcrumbMax)
        return;
    PxBreadcrumb &b = s_px.breadcrumbs[s_px.breadcrumb_count++];
    b.marker = marker;
    b.regs = regs_of(cpu);
    copy_text(b.label, sizeof(b.label), label);
}

void cpu_trace_arm_px_tripwire()
{
    s_px.armed.store(0, std::memory_order_relaxed);
    s_px.triggered.store(0, std::memory_order_relaxed);
    // Arming empties the mutation ring, so it holds only changes seen since this arming.
    s_px.pmut_write.store(0, std::memory_order_relaxed);
    s_px.pmut_count = 0;
    s_px.trip = PxTripSnapshot{};
    s_px.armed.store(1, std::memory_order_release);
}

void cpu_trace_disarm_px_tripwire()
{
    s_px.armed.store(0, std::memory_order_relaxed);
}

// Unlike arming, clearing also zeroes the stored mutations and breadcrumbs, and it leaves the
// tripwire disarmed.
void cpu_trace_clear_px_tripwire()
{
    s_px.armed.store(0, std::memory_order_relaxed);
    s_px.triggered.store(0, std::memory_order_relaxed);
    std::memset(s_px.pmut, 0, sizeof(s_px.pmut));
    s_px.pmut_write.store(0, std::memory_order_relaxed);
    s_px.pmut_count = 0;
    std::memset(s_px.breadcrumbs, 0, sizeof(s_px.breadcrumbs));
    s_px.breadcrumb_count = 0;
    s_px.trip = PxTripSnapshot{};
}

// ---- stack-drift tripwire ----

void cpu_trace_arm_stack_drift_tripwire(int32_t frame_min)
{
    // Disarms, resets through the clear routine with the new frame floor, then publishes armed
    // with release.
    s_drift.armed.store(0, std::memory_order_relaxed);
    cpu_trace_clear_stack_drift_tripwire(frame_min);
    s_drift.armed.store(1, std::memory_order_release);
}

void cpu_trace_disarm_stack_drift_tripwire()
{
    s_drift.armed.store(0, std::memory_order_relaxed);
}

void cpu_trace_clear_stack_drift_tripwire(int32_t frame_min)
{
    s_drift.triggered.store(0, std::memory_order_relaxed);
    s_drift.frame_min.store(frame_min, std::memory_order_relaxed);
    s_drift.trip = StackDriftSnapshot{};
}

void cpu_trace_stack_drift_check(uint16_t entry_s, uint16_t exit_s, uint64_t entry_seq, uint64_t exit_seq,
                                 const char *name, uint8_t exit_kind)
{
    // Only ordinary returns count. Non-local exits (exit_kind not 0) are skipped, as are exits
    // whose S matches the entry and exits before frame_min.
    if (!waiting(s_drift.armed, s_drift.triggered) || exit_kind != 0 || exit_s == entry_s ||
        snes_frame_counter < s_drift.frame_min.load(std::memory_order_relaxed))
        return;
    StackDriftSnapshot &t = s_drift.trip;
    t.frame = snes_frame_counter;
    // A signed difference: an entry S of $1FF0 and an exit S of $1FEE give -2; the reverse gives
    // +2.
    t.s_delta = (int32_t)exit_s - (int32_t)entry_s;
    t.entry_S = entry_s;
    t.exit_S = exit_s;
    t.entry_seq = entry_seq;
    t.exit_seq = exit_seq;
    copy_text(t.func, sizeof(t.func), name);
    // The registers come from g_cpu, because this check is given only the S values, sequence
    // numbers and name.
    t.regs = regs_of(&g_cpu);
    take_stack(t.stack);
    t.boundary_count = take_boundary_history(t.boundary_history, kTripHistoryMax);
    s_drift.triggered.store(1, std::memory_order_release);
    cpu_trace_set_boundary_frozen(true);
    std::fprintf(stderr, "[stack_drift] FIRED frame=%d func=%s S_delta=%+d (entry=$%04X exit=$%04X) bd_count=%d\n",
                 t.frame, t.func, t.s_delta, entry_s, exit_s, (int)t.boundary_count);
    std::fflush(stderr);
}

// ---- static M/X claim verifier ----

void cpu_trace_arm_mx_claim_check()
{
    // Stays disarmed while the index slots are set to the empty marker and the records are zeroed,
    // so no check probes a half-cleared table.
    s_claims.armed.store(0, std::memory_order_relaxed);
    s_claims.record_count = 0;
    s_claims.total_hits = 0;
    s_claims.overflow_count = 0;
    for (uint16_t &slot : s_claims.index)
        slot = kMxClaimIndexEmpty;
    std::memset(s_claims.records, 0, sizeof(s_claims.records));
    s_claims.armed.store(1, std::memory_order_release);
}

void cpu_trace_disarm_mx_claim_check()
{
    s_claims.armed.store(0, std::memory_order_relaxed);
}

int cpu_trace_mx_claim_check(CpuState *cpu, uint32_t pc24, const char *name)
{
    uint8_t claimed_m = 0, claimed_x = 0;
    // Returns 1 when there is nothing to report: the check is unarmed, there is no CPU, the name
    // has no "_M<d>X<d>" suffix, or the runtime flags (bit 0 of m and x) match the claim.
    if (!s_claims.armed.load(std::memory_order_relaxed) || !cpu || !name_claim(name, &claimed_m, &claimed_x))
        return 1;
    uint8_t rm = cpu->m & 1, rx = cpu->x & 1;
    if (rm == claimed_m && rx == claimed_x)
        return 1;
    // total_hits counts every mismatch, including those the table cannot hold; overflow_count
    // counts those.
    s_claims.total_hits++;
    MxClaimRecord *rec = claim_record(name, rm, rx);
    if (!rec) {
        s_claims.overflow_count++;
        return 0;
    }
    // Only the first mismatch of a given name and runtime flag pair fills the details and prints;
    // later mismatches only raise hit_count.
    if (rec->hit_count == 0) {
        rec->first_frame = snes_frame_counter;
        rec->first_pc24 = pc24;
        rec->claimed_m = claimed_m;
        rec->claimed_x = claimed_x;
        rec->regs = regs_of(cpu);
        take_stack(rec->stack);
        std::fprintf(
            stderr,
            "[mx_claim] FIRST-SEEN frame=%d func=%s pc=$%06X claimed=(M%uX%u) runtime=(M%uX%u) (record %u/%u)\n",
            rec->first_frame, name, pc24, claimed_m, claimed_x, rm, rx, s_claims.record_count,
            (unsigned)kMxClaimRecordMax);
        std::fflush(stderr);
    }
    rec->hit_count++;
    return 0;
}

// ---- asynchronous M/X tripwire ----

void cpu_trace_arm_mx_async_check()
{
    s_async.armed.store(0, std::memory_order_relaxed);
    s_async.triggered.store(0, std::memory_order_relaxed);
    s_async.primed = 0;
    s_async.baseline_m = 0;
    s_async.baseline_x = 0;
    s_async.baseline_count = 0;
    s_async.trip = MxAsyncSnapshot{};
    s_async.armed.store(1, std::memory_order_release);
}

void cpu_trace_disarm_mx_async_check()
{
    s_async.armed.store(0, std::memory_order_relaxed);
}

int cpu_trace_mx_async_check(CpuState *cpu, uint32_t pc24)
{
    if (!cpu || !waiting(s_async.armed, s_async.triggered))
        return 1;
    uint8_t m = cpu->m & 1, x = cpu->x & 1;
    uint64_t count = s_px_mutation_count.load(std::memory_order_relaxed);
    // The baseline is replaced, and 1 returned, when the check is not yet primed, when the flags
    // equal the baseline, or when the P change count has moved since the baseline. Example: a
    // baseline of (1,1) at count 10 followed by a block with (0,1) at count 10 trips, while (0,1)
    // at count 11 becomes the new baseline.
    if (!s_async.primed || (m == s_async.baseline_m && x == s_async.baseline_x) || count != s_async.baseline_count) {
        s_async.primed = 1;
        s_async.baseline_m = m;
        s_async.baseline_x = x;
        s_async.baseline_count = count;
        return 1;
    }
    MxAsyncSnapshot &t = s_async.trip;
    t.frame = snes_frame_counter;
    t.block_pc24 = pc24;
    t.prev_m = s_async.baseline_m;
    t.prev_x = s_async.baseline_x;
    t.new_m = m;
    t.new_x = x;
    t.px_count_at_trip = count;
    // The routine is the top frame of the translated call stack, with the top capped at
    // kTirvoStackMax; an empty stack gives an empty name.
    int32_t depth = g_tirvo_stack_top > kTirvoStackMax ? kTirvoStackMax : g_tirvo_stack_top;
    copy_text(t.func, sizeof(t.func), depth > 0 ? g_tirvo_stack[depth - 1] : "");
    take_stack(t.stack);
    s_async.triggered.store(1, std::memory_order_release);
    std::fprintf(stderr,
                 "[mx_async] FIRED frame=%d block=$%06X func=%s flags (%u,%u)->(%u,%u) px_count=%llu (no emit between "
                 "checkpoints)\n",
                 t.frame, pc24, t.func, t.prev_m, t.prev_x, m, x, (unsigned long long)count);
    std::fflush(stderr);
    return 0;
}

// ---- scoped tripwire ----

bool cpu_trace_scoped_range_to_wram(uint8_t bank, uint16_t addr_lo, uint16_t addr_hi, int32_t *lo, int32_t *hi)
{
    // Uses the same mapping as for single bytes, but for low-bank mirrors both ends must lie
    // within $0000-$1FFF or the range is refused.
    if (bank == 0x7E) {
        *lo = addr_lo;
        *hi = addr_hi;
    } else if (bank == 0x7F) {
        *lo = addr_lo + 0x10000;
        *hi = addr_hi + 0x10000;
    } else if (!(bank & 0x40) && addr_lo <= 0x1FFF && addr_hi <= 0x1FFF) {
        *lo = addr_lo;
        *hi = addr_hi;
    } else {
        return false;
    }
    return true;
}

bool cpu_trace_arm_scoped_tripwire(uint8_t bank, uint16_t addr_lo, uint16_t addr_hi, const char *scope)
{
    // Everything is reset and the scope is stored before the range is converted, so a refused
    // range leaves the tripwire disarmed with a cleared snapshot.
    s_scoped.armed.store(0, std::memory_order_relaxed);
    s_scoped.triggered.store(0, std::memory_order_relaxed);
    s_scoped.bank = bank;
    s_scoped.addr_lo = addr_lo;
    s_scoped.addr_hi = addr_hi;
    s_scoped.lo = s_scoped.hi = 0;
    s_scoped.value_match = s_scoped.match_value = 0;
    s_scoped.trip = ScopedTripSnapshot{};
    copy_text(s_scoped.scope, sizeof(s_scoped.scope), scope);
    if (!cpu_trace_scoped_range_to_wram(bank, addr_lo, addr_hi, &s_scoped.lo, &s_scoped.hi))
        return false;
    s_scoped.armed.store(1, std::memory_order_release);
    return true;
}

uint8_t cpu_trace_arm_scoped_tripwire_v(uint8_t bank, uint16_t addr_lo, uint16_t addr_hi, const char *scope,
                                        uint8_t value)
{
    // Reuses the plain arm, then disarms again while the value filter is set, and rearms only when
    // the range was accepted. Returns the value passed.
    bool armed = cpu_trace_arm_scoped_tripwire(bank, addr_lo, addr_hi, scope);
    s_scoped.armed.store(0, std::memory_order_relaxed);
    s_scoped.value_match = 1;
    s_scoped.match_value = value;
    if (armed)
        s_scoped.armed.store(1, std::memory_order_release);
    return value;
}

void cpu_trace_disarm_scoped_tripwire()
{
    s_scoped.armed.store(0, std::memory_order_relaxed);
}

void cpu_trace_scoped_tripwire_check(CpuState *cpu, uint8_t bank, uint16_t addr16, uint16_t new_value, uint32_t width)
{
    if (!waiting(s_scoped.armed, s_scoped.triggered))
        return;
    // The low byte is tested at addr16 first, and a hit there ends the check, so one write trips
    // at most once. The high byte is tested only for width 2, at addr16 + 1 with 16-bit wrap.
    // Example: the word $1234 written to $7E:0010 with a range of $0011 to $0011 misses on $34 at
    // $0010 and trips on $12 at $0011, with byte index 1.
    uint8_t low = (uint8_t)new_value;
    if (scoped_byte_matches(bank, addr16, low)) {
        scoped_trip(cpu, addr16, low, 0, width);
        return;
    }
    uint16_t high_addr = (uint16_t)(addr16 + 1);
    uint8_t high = (uint8_t)(new_value >> 8);
    if (width == 2 && scoped_byte_matches(bank, high_addr, high))
        scoped_trip(cpu, high_addr, high, 1, width);
}
