// Debug commands of the CPU trace rings and tripwires: the dumps (to stderr), the filtered readers of the
// CPU trace and boundary rings, arming, disarming and reading the six tripwires, the freeze commands and
// the stack-operation switch. Long replies are built whole and sent as one line.
// Threading: server thread. Every command reads or changes the rings and records only while it holds the
// emulation thread (DbgHold); the reply is sent after the hold is released.
#include "console/snes.h"
#include "diagnostics/cpu_trace.h"
#include "diagnostics/cpu_trace_tripwire.h"
#include "diagnostics/debug_server_internal.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Serves the debug-server commands that dump, filter and read the CPU trace and boundary rings,
// arm, disarm and read the tripwires, and set the freeze and stack-operation flags. Each command
// parses its arguments first and then takes DbgHold. It calls the cpu_trace functions only inside
// the hold's scope. It then sends either a fixed send_fmt reply or the text built in the shared
// static buffer from reply_buffer. If the hold cannot be taken, the command returns and sends no
// reply at all. The ring readers walk newest-first, apply their filters, then skip, then emit up
// to count records, and they stop starting records once the reply text passes that reader's limit.
enum : uint32_t {
    // Number of records a reader returns when count= is absent; like a given count, it is then
    // clamped to 1..kTraceGetCountMax.
    kTraceGetCountDefault = 64,
    // Upper clamp for count=, so count=10000 yields at most 4096 records.
    kTraceGetCountMax = 4096,
    kRingReplyTextMax = 1048064,      // trace_get_v2 / boundary_get: no record started past this
    kDbTripBoundaryTextMax = 261633,  // db_trip_get / stack_drift_get boundary records stop at this
    // The dbpb_history loop of db_trip_get starts no entry once the reply holds this many
    // characters or more (strict less-than test).
    kDbTripDbPbTextMax = 261889,
    // The pmut loop of pxwatch_get tests size <= this before each entry, so one entry may end past
    // it.
    kPxChangeTextMax = 65280,
    // The breadcrumbs loop tests size < this before each entry.
    kPxBreadcrumbTextMax = 65281,
    // The claim-record loop starts no record once the reply is longer than this.
    kClaimRecordTextMax = 407551,
    // Passed to append_stack for claim records: stack names stop once the whole reply passes this,
    // which is 1024 characters above the record limit.
    kClaimStackTextMax = 408575,
    // Text limit for the stack names in the mx_async_check_get reply.
    kAsyncStackTextMax = 7935,
    // Events trace_dump asks for when its argument has no leading number.
    kTraceDumpDefault = 256,
    // The func= filter of boundary_get is cut to this many characters before substring matching.
    kBoundaryFuncMax = 39,
    // The scope= text of tripwire_arm is cut to this many characters.
    kScopeMax = 47,
    // Target DB for db_trip_arm when target= is absent or not a hex number.
    kDbTripDefaultTarget = 0xC0,
};

// ---- reply text ----

// The text as a JSON string body (escaped); valid until the next call. One use per reply call.
const char *esc(const char *text)
{
    // One static buffer holds every escaped result, so a second esc call in the same argument list
    // would overwrite the first; a null text escapes as empty.
    static std::string s_escaped;
    return dbg_json_escape(text ? text : "", s_escaped);
}

// Ends the reply with a newline so it goes out as one line; the newline is appended to the
// caller's string itself.
void send_reply(std::string &text)
{
    // The buffer is changed in place; reply_buffer clears it at the next command, so the newline
    // does not carry over.
    text.push_back('\n');
    send_all_bounded(text.data(), (long long)text.size());
}

// Writes the names as comma-separated JSON strings, stopping at stack.count, at kTripStackMax, or
// once out is longer than text_max (the default SIZE_MAX means no text limit); names "a","b"
// become "a","b" with no brackets, which the caller adds.
template <uint32_t Len> void append_stack(std::string &out, const TripStack<Len> &stack, size_t text_max = SIZE_MAX)
{
    for (uint32_t i = 0; i < stack.count && i < kTripStackMax && out.size() <= text_max; i++)
        dbg_appendf(out, "%s\"%s\"", i ? "," : "", esc(stack.names[i]));
}

// Writes the register fields with no leading or trailing comma, so the caller supplies the
// separators; with_p false leaves out P, for callers that have already printed it.
void append_regs(std::string &out, const TripRegs &r, bool with_p = true)
{
    dbg_appendf(
        out,
        "\"A\":\"0x%04x\",\"X\":\"0x%04x\",\"Y\":\"0x%04x\",\"S\":\"0x%04x\",\"D\":\"0x%04x\",\"DB\":\"0x%02x\","
        "\"PB\":\"0x%02x\"",
        r.A, r.X, r.Y, r.S, r.D, r.DB, r.PB);
    if (with_p)
        dbg_appendf(out, ",\"P\":\"0x%02x\"", r.P);
}

// Two lowercase hex digits per byte with no separators, so bytes 0x01, 0xAB, 0xFF become "01abff".
void append_hex_bytes(std::string &out, const uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count; i++)
        dbg_appendf(out, "%02x", bytes[i]);
}

// ---- arguments ----

// The value of the blank-separated token "key=value" (dbg_kv) as a number in base; false when absent,
// too long or not a number (the caller keeps its default).
bool kv_number(const char *args, const char *key, int base, long long *out)
{
    // One byte beyond kDbgKvValueMax for the terminator.
    char value[kDbgKvValueMax + 1];
    // Only a return of 1 from dbg_kv counts as the key being present.
    if (dbg_kv(args, key, value) != 1)
        return false;
    char *end = nullptr;
    // strtoll stops at the first character that is not a digit, so "12abc" gives 12; in base 16 a
    // leading "0x" is accepted, and out-of-range text saturates at the long long limits.
    long long parsed = std::strtoll(value, &end, base);
    // No digits at all: the caller's value is left untouched.
    if (end == value)
        return false;
    *out = parsed;
    return true;
}

// Assumes lo <= hi; clamp(0, 1, 4096) gives 1 and clamp(9000, 1, 4096) gives 4096.
long long clamp(long long value, long long lo, long long hi)
{
    return value < lo ? lo : (value > hi ? hi : value);
}

// The text after "key=" at the start of a token, up to the next blank, tab, CR or LF, cut to max
// characters; false when the key is absent.
bool kv_text(const char *args, const char *key, size_t max, std::string &out)
{
    // Cleared first, so an absent key leaves out empty; callers rely on this (for example, an
    // empty func means no filter).
    out.clear();
    size_t key_length = std::strlen(key);
    for (const char *p = args; p && *p; p++) {
        // A match counts only at the start of args or after a blank or tab, so "xkind=ENTRY" is
        // not read as kind.
        bool token_start = p == args || p[-1] == ' ' || p[-1] == '\t';
        // The key must be followed directly by '=', so "kinds=1" does not match "kind".
        if (!token_start || std::strncmp(p, key, key_length) != 0 || p[key_length] != '=')
            continue;
        const char *value = p + key_length + 1;
        // The value ends at the first blank, tab, CR or LF, or at the end of args.
        size_t length = std::strcspn(value, " \t\r\n");
        // Cut to max characters: a 50-character func= keeps its first 39.
        out.assign(value, length < max ? length : max);
        // The first matching token wins when a key is repeated.
        return true;
    }
    return false;
}

// A null or empty text counts as blank and returns true.
bool is_blank_text(const char *text)
{
    for (; text && *text; text++)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return false;
    return true;
}

// A whole argument read as a signed number with automatic base (decimal, 0x hex, leading-0 octal),
// clamped to int32; false when the text holds no number.
bool auto_base_int(const char *args, int32_t *out)
{
    // A null or all-blank argument returns false here, before strtoll is reached, and the caller
    // keeps its default.
    if (is_blank_text(args))
        return false;
    char *end = nullptr;
    // Base 0 picks the base from the prefix: "10" is 10, "0x10" is 16, "010" is 8.
    long long parsed = std::strtoll(args, &end, 0);
    if (end == args)
        return false;
    *out = (int32_t)clamp(parsed, INT32_MIN, INT32_MAX);
    return true;
}

// A leading decimal number ("%d"), clamped to int32; false when there is none.
bool leading_decimal(const char *args, int32_t *out)
{
    // "12 abc" gives 12; "abc" gives false, and the caller keeps its default.
    char *end = nullptr;
    long long parsed = std::strtoll(args, &end, 10);
    if (end == args)
        return false;
    *out = (int32_t)clamp(parsed, INT32_MIN, INT32_MAX);
    return true;
}

// Three leading hexadecimal numbers ("%x %x %x"); false when fewer are given.
bool three_hex(const char *args, unsigned long long out[3])
{
    // Each strtoull skips leading blanks and continues where the previous number ended, so "7e 0
    // 1fff scope=x" gives 0x7e, 0 and 0x1fff; the text after the third number is left for kv_text.
    const char *p = args;
    for (int i = 0; i < 3; i++) {
        char *end = nullptr;
        out[i] = std::strtoull(p, &end, 16);
        // Stops at the first position with no hex digits, so two numbers are not enough.
        if (end == p)
            return false;
        p = end;
    }
    return true;
}

// ---- ring readers ----

struct TraceFilter {
    // Replaced by count= when given, then clamped to 1..kTraceGetCountMax.
    long long count = kTraceGetCountDefault;
    // Matching events passed over before any is emitted; negative values become 0.
    long long skip = 0;
    // When false, events of every type pass, and event is ignored.
    bool has_event = false;
    long long event = 0;
    // When false, WRAM events of every bank pass.
    bool has_bank = false;
    long long bank = 0;
    // Inclusive 16-bit address window, applied only to WRAM events.
    long long addr_lo = 0, addr_hi = 0xFFFF;
    // Inclusive frame window; the defaults admit every int32 frame.
    long long frame_lo = INT32_MIN, frame_hi = INT32_MAX;
    // Negative means start from the newest written event.
    long long before_idx = -1;
};

TraceFilter parse_trace_filter(const char *args)
{
    TraceFilter f;
    long long value = 0;
    if (kv_number(args, "count", 10, &value))
        f.count = value;
    // The clamp also covers the default and count=0, which becomes 1.
    f.count = clamp(f.count, 1, kTraceGetCountMax);
    if (kv_number(args, "skip", 10, &value))
        f.skip = value < 0 ? 0 : value;
    // has_event follows the parse result, so a non-numeric event= leaves the event filter off.
    f.has_event = kv_number(args, "event", 10, &f.event);
    // Bank and both address bounds are read as hex, so bank=7e and addr_lo=100 mean 0x7e and
    // 0x100.
    f.has_bank = kv_number(args, "bank", 16, &f.bank);
    if (kv_number(args, "addr_lo", 16, &value))
        f.addr_lo = value;
    if (kv_number(args, "addr_hi", 16, &value))
        f.addr_hi = value;
    if (kv_number(args, "frame_lo", 10, &value))
        f.frame_lo = value;
    if (kv_number(args, "frame_hi", 10, &value))
        f.frame_hi = value;
    if (kv_number(args, "before_idx", 10, &value))
        f.before_idx = value;
    return f;
}

// Event type and frame window apply to every event; address window and bank apply only to
// kCpuEvWram events.
bool trace_event_matches(const TraceFilter &f, const CpuTraceEvent &ev)
{
    if (f.has_event && ev.event != f.event)
        return false;
    // Compared as signed int32, so the frame bounds work with negative limits.
    int32_t frame = (int32_t)ev.frame;
    if (frame < f.frame_lo || frame > f.frame_hi)
        return false;
    // Events of any other type are not checked against the address window or the bank.
    if (ev.event != kCpuEvWram)
        return true;
    if (ev.addr16 < f.addr_lo || ev.addr16 > f.addr_hi)
        return false;
    return !f.has_bank || ev.bank == f.bank;
}

// first suppresses the leading comma; index is the ring position, printed as idx, which a client
// can pass back as before_idx.
void append_trace_event(std::string &out, bool first, uint64_t index, const CpuTraceEvent &ev)
{
    dbg_appendf(
        out,
        "%s{\"idx\":%llu,\"event\":%u,\"frame\":%d,\"pc24\":\"0x%06x\",\"A\":\"0x%04x\",\"X\":\"0x%04x\",\"Y\":"
        "\"0x%04x\",\"S\":\"0x%04x\",\"D\":\"0x%04x\",\"DB\":\"0x%02x\",\"PB\":\"0x%02x\",\"P\":\"0x%02x\","
        "\"m_flag\":%u,\"x_flag\":%u,\"extra0\":\"0x%02x\",\"extra1\":\"0x%04x\",\"bank\":\"0x%02x\",\"addr16\":"
        "\"0x%04x\",\"width\":%u,\"old_value\":\"0x%04x\",\"new_value\":\"0x%04x\",\"hash\":\"0x%08x\"}",
        first ? "" : ",", (unsigned long long)index, ev.event, (int32_t)ev.frame, ev.pc24 & 0xFFFFFF, ev.A, ev.X, ev.Y,
        ev.S, ev.D, ev.DB, ev.PB, ev.P, ev.m_flag, ev.x_flag, ev.extra0, ev.extra1, ev.bank, ev.addr16, ev.width,
        ev.old_value, ev.new_value, ev.hash);
}

// The boundary record fields shared by the readers (boundary_get adds P, m, x; the snapshots fewer).
void append_boundary(std::string &out, bool first, const BoundaryRecord &r, int form)
{
    // Form 2 (kBoundaryDrift) adds exit_kind and prints only S, DB, PB and depth; forms 0 and 1
    // print the full register set, and only form 0 adds P, m and x.
    dbg_appendf(out, "%s{\"seq\":%llu,\"entry_seq\":%llu,\"frame\":%d,\"kind\":%u,", first ? "" : ",",
                (unsigned long long)r.seq, (unsigned long long)r.entry_seq, (int32_t)r.frame, r.kind);
    if (form == 2)
        dbg_appendf(out, "\"exit_kind\":%u,", r.exit_kind);
    dbg_appendf(out, "\"name\":\"%s\",", esc(r.name));
    if (form == 2) {
        dbg_appendf(out, "\"S\":\"0x%04x\",\"DB\":\"0x%02x\",\"PB\":\"0x%02x\",\"depth\":%u}", r.S, r.DB, r.PB,
                    r.depth);
        return;
    }
    dbg_appendf(
        out,
        "\"A\":\"0x%04x\",\"X\":\"0x%04x\",\"Y\":\"0x%04x\",\"S\":\"0x%04x\",\"D\":\"0x%04x\",\"DB\":\"0x%02x\","
        "\"PB\":\"0x%02x\",",
        r.A, r.X, r.Y, r.S, r.D, r.DB, r.PB);
    if (form == 0)
        dbg_appendf(out, "\"P\":\"0x%02x\",\"m\":%u,\"x\":%u,", r.P, r.m, r.x);
    dbg_appendf(out, "\"depth\":%u}", r.depth);
}

// The numbers match the form tests in append_boundary: 0 for boundary_get, 1 for the DB tripwire
// history, 2 for the stack-drift history.
enum BoundaryForm { kBoundaryFull = 0, kBoundaryDbTrip = 1, kBoundaryDrift = 2 };

// Every command that builds a reply shares this one static string; it is cleared on each call and
// keeps its capacity, so a reply must be sent before the next command asks for the buffer.
std::string &reply_buffer()
{
    static std::string s_text;
    s_text.clear();
    return s_text;
}

}  // namespace

// ---- dumps and clearing ----

void dbg_cmd_trace_dump(const char *args)
{
    // Left at 256 when the argument has no leading number.
    int32_t n = kTraceDumpDefault;
    leading_decimal(args, &n);
    {
        DbgHold hold("trace_dump");
        if (!hold)
            return;
        cpu_trace_arm();
        cpu_trace_dump_recent("trace cmd", n);
    }
    // Reports the requested n, not how many events the dump found.
    send_fmt("{\"ok\":true,\"dumped\":%d}", n);
}

void dbg_cmd_trace_dbpb(const char *)
{
    {
        DbgHold hold("trace_dbpb");
        if (!hold)
            return;
        cpu_trace_dump_dbpb("dbpb cmd");
    }
    send_fmt("{\"ok\":true}");
}

void dbg_cmd_trace_clear(const char *)
{
    {
        DbgHold hold("trace_clear");
        if (!hold)
            return;
        cpu_trace_clear();
    }
    send_fmt("{\"ok\":true}");
}

void dbg_cmd_trace_dump_wram(const char *args)
{
    // Left at 0 when the argument has no leading number.
    int32_t n = 0;
    leading_decimal(args, &n);
    {
        DbgHold hold("trace_dump_wram");
        if (!hold)
            return;
        cpu_trace_arm();
        cpu_trace_dump_wram("wram cmd", n);
    }
    // Reports the requested n as scanned.
    send_fmt("{\"ok\":true,\"scanned\":%d}", n);
}

// ---- ring readers ----

void dbg_cmd_trace_get_v2(const char *args)
{
    // Arguments are parsed before the hold, so the hold covers only the ring walk.
    TraceFilter f = parse_trace_filter(args);
    std::string &out = reply_buffer();
    {
        DbgHold hold("trace_get_v2");
        if (!hold)
            return;
        cpu_trace_arm();
        uint64_t written = cpu_trace_write_index();
        uint64_t capacity = cpu_trace_capacity();
        // A client's before_idx never reaches past what was written, and the walk stops at the oldest
        // event the ring still holds: slots outside that window hold other events than their index.
        uint64_t end = f.before_idx >= 0 && (uint64_t)f.before_idx < written ? (uint64_t)f.before_idx : written;
        // Example: written 10000 and capacity 4096 give oldest 5904, so indices 9999 down to 5904
        // can be read; with written below capacity the walk goes to index 0.
        uint64_t oldest = written > capacity ? written - capacity : 0;
        dbg_appendf(out, "{\"ok\":true,\"end_idx\":%llu,\"events\":[", (unsigned long long)end);
        long long skipped = 0, emitted = 0;
        // index counts down from end and reads slot index-1; the walk stops at oldest, after count
        // emissions, or once the text passes kRingReplyTextMax (the last record may run past it).
        for (uint64_t index = end; index > oldest && emitted < f.count && out.size() <= kRingReplyTextMax; index--) {
            const CpuTraceEvent *ev = cpu_trace_event_at(index - 1);
            // A missing event is passed over like a non-matching one and does not count toward
            // skip.
            if (!ev || !trace_event_matches(f, *ev))
                continue;
            // Only matching events count toward skip: with end 100, skip 2, count 3 and every
            // event matching, 99 and 98 are skipped and 97, 96, 95 are emitted.
            if (skipped < f.skip) {
                skipped++;
                continue;
            }
            append_trace_event(out, emitted == 0, index - 1, *ev);
            emitted++;
        }
        dbg_appendf(out, "],\"emitted\":%d}", (int)emitted);
    }
    send_reply(out);
}

void dbg_cmd_boundary_get(const char *args)
{
    // Same count and skip rules as parse_trace_filter; this reader has no before_idx and always
    // starts from the newest record.
    long long count = kTraceGetCountDefault, skip = 0, value = 0;
    if (kv_number(args, "count", 10, &value))
        count = value;
    count = clamp(count, 1, kTraceGetCountMax);
    if (kv_number(args, "skip", 10, &value))
        skip = value < 0 ? 0 : value;
    std::string kind_text, func;
    kv_text(args, "kind", SIZE_MAX, kind_text);
    // A kind value starting with ENTRY selects 0 and one starting with EXIT selects 1, so
    // kind=EXITS also gives 1; anything else, or no kind, gives -1, which means no kind filter.
    int kind = kind_text.rfind("ENTRY", 0) == 0 ? 0 : (kind_text.rfind("EXIT", 0) == 0 ? 1 : -1);
    kv_text(args, "func", kBoundaryFuncMax, func);
    std::string &out = reply_buffer();
    {
        DbgHold hold("boundary_get");
        if (!hold)
            return;
        boundary_audit_arm();
        // A ring with no capacity gets an error reply instead of an empty event list.
        if (boundary_capacity() == 0) {
            dbg_appendf(out, "{\"error\":\"boundary ring not allocated\"}");
        } else {
            uint64_t written = boundary_write_index();
            dbg_appendf(out, "{\"ok\":true,\"end_idx\":%llu,\"events\":[", (unsigned long long)written);
            long long skipped = 0, emitted = 0;
            // k counts back from the newest record at written-1 and never goes past capacity:
            // written 10 with capacity 4 reads records 9, 8, 7, 6.
            for (uint64_t k = 1;
                 k <= written && k <= boundary_capacity() && emitted < count && out.size() <= kRingReplyTextMax; k++) {
                const BoundaryRecord *r = boundary_record_at(written - k);
                // A missing record ends the walk, whereas trace_get_v2 passes over a missing event
                // and goes on.
                if (!r)
                    break;
                // func matches as a substring, so func=init matches a record named audio_init.
                if ((kind >= 0 && r->kind != kind) || (!func.empty() && !std::strstr(r->name, func.c_str())))
                    continue;
                if (skipped < skip) {
                    skipped++;
                    continue;
                }
                append_boundary(out, emitted == 0, *r, kBoundaryFull);
                emitted++;
            }
            dbg_appendf(out, "],\"emitted\":%d}", (int)emitted);
        }
    }
    send_reply(out);
}

// ---- scoped tripwire ----

void dbg_cmd_tripwire_arm(const char *args)
{
    unsigned long long numbers[3];
    // The blank check runs first, so a null argument gets the usage error without three_hex seeing
    // it.
    if (is_blank_text(args) || !three_hex(args, numbers)) {
        send_fmt("{\"error\":\"usage: tripwire_arm bank addr_lo addr_hi [scope=<substr>]\"}");
        return;
    }
    // The casts keep the low bits: bank 0x17e becomes 0x7e and addr 0x12345 becomes 0x2345, and
    // the reply echoes the cut values.
    uint8_t bank = (uint8_t)numbers[0];
    uint16_t lo = (uint16_t)numbers[1], hi = (uint16_t)numbers[2];
    std::string scope;
    // The scope is optional and stays empty when absent.
    kv_text(args, "scope", kScopeMax, scope);
    int32_t wram_lo = 0, wram_hi = 0;
    // A range outside work RAM could never trip: it is refused, and a tripwire armed before stays.
    if (!cpu_trace_scoped_range_to_wram(bank, lo, hi, &wram_lo, &wram_hi)) {
        send_fmt("{\"error\":\"not work RAM: bank 0x%02x 0x%04x-0x%04x (banks 7e and 7f, or 0000-1fff of a bank "
                 "whose bit 6 is clear)\"}",
                 bank, lo, hi);
        return;
    }
    {
        DbgHold hold("tripwire_arm");
        if (!hold)
            return;
        cpu_trace_arm_scoped_tripwire(bank, lo, hi, scope.c_str());
    }
    send_fmt("{\"ok\":true,\"bank\":\"0x%02x\",\"addr_lo\":\"0x%04x\",\"addr_hi\":\"0x%04x\",\"scope\":\"%s\"}", bank,
             lo, hi, esc(scope.c_str()));
}

void dbg_cmd_tripwire_disarm(const char *)
{
    {
        DbgHold hold("tripwire_disarm");
        if (!hold)
            return;
        cpu_trace_disarm_scoped_tripwire();
    }
    send_fmt("{\"ok\":true}");
}

void dbg_cmd_tripwire_get(const char *)
{
    std::string &out = reply_buffer();
    {
        DbgHold hold("tripwire_get");
        if (!hold)
            return;
        const ScopedTripwire *w = cpu_trace_scoped_tripwire();
        // triggered is read once and used both for the printed flag and for the snapshot test, so
        // the two always agree.
        bool triggered = w->triggered.load() != 0;
        dbg_appendf(out,
                    "{\"armed\":%u,\"triggered\":%u,\"scope\":\"%s\",\"bank\":\"0x%02x\",\"addr_lo\":\"0x%04x\","
                    "\"addr_hi\":\"0x%04x\"",
                    w->armed.load(), (unsigned)triggered, esc(w->scope), w->bank, w->addr_lo, w->addr_hi);
        // Snapshot fields appear only when triggered; otherwise the reply ends after addr_hi.
        if (triggered) {
            const ScopedTripSnapshot &t = w->trip;
            dbg_appendf(out,
                        ",\"frame\":%d,\"main_cycles\":%llu,\"trace_idx\":%llu,\"block_counter\":%llu,\"hit_addr\":"
                        "\"0x%04x\",\"hit_val\":\"0x%02x\",\"hit_byte_in_word\":%u,\"width\":%u,",
                        t.frame, (unsigned long long)t.main_cycles, (unsigned long long)t.trace_idx,
                        (unsigned long long)t.block_counter, t.hit_addr, t.hit_val, t.hit_byte_in_word, t.width);
            // Prints P as well; m, x and e follow separately from the same regs.
            append_regs(out, t.regs);
            dbg_appendf(out,
                        ",\"m\":%u,\"x\":%u,\"e\":%u,\"recent_block_pc24\":\"0x%06x\",\"recent_func_pc24\":\"0x%06x\","
                        "\"last_func\":\"%s\",\"stack\":[",
                        t.regs.m, t.regs.x, t.regs.e, t.recent_block_pc24, t.recent_func_pc24, esc(t.last_func));
            append_stack(out, t.stack);
            // The three byte arrays go out as unbroken hex strings whose lengths follow from their
            // declared sizes.
            out += "],\"dp_0080\":\"";
            append_hex_bytes(out, t.dp_0080, sizeof(t.dp_0080));
            out += "\",\"wram_0100\":\"";
            append_hex_bytes(out, t.wram_0100, sizeof(t.wram_0100));
            out += "\",\"dp_low\":\"";
            append_hex_bytes(out, t.dp_low, sizeof(t.dp_low));
            out += "\"";
        }
        out += "}";
    }
    send_reply(out);
}

// ---- DB tripwire ----

void dbg_cmd_db_trip_arm(const char *args)
{
    long long target = kDbTripDefaultTarget;
    // The parse result is ignored: a missing or non-hex target keeps 0xC0.
    kv_number(args, "target", 16, &target);
    // Only the low byte is kept, so target=1C0 arms 0xC0, which is also what the reply reports.
    uint8_t db = (uint8_t)target;
    {
        DbgHold hold("db_trip_arm");
        if (!hold)
            return;
        cpu_trace_arm_db_tripwire(db);
    }
    send_fmt("{\"ok\":true,\"target_db\":\"0x%02x\"}", db);
}

void dbg_cmd_db_trip_disarm(const char *)
{
    {
        DbgHold hold("db_trip_disarm");
        if (!hold)
            return;
        cpu_trace_disarm_db_tripwire();
    }
    send_fmt("{\"ok\":true}");
}

void dbg_cmd_db_trip_get(const char *)
{
    std::string &out = reply_buffer();
    {
        DbgHold hold("db_trip_get");
        if (!hold)
            return;
        const DbTripwire *w = cpu_trace_db_tripwire();
        // Read once, as in tripwire_get, so the flag and the snapshot stay consistent.
        bool triggered = w->triggered.load() != 0;
        dbg_appendf(out, "{\"armed\":%u,\"triggered\":%u,\"target_db\":\"0x%02x\"", w->armed.load(),
                    (unsigned)triggered, w->target_db);
        if (triggered) {
            const DbTripSnapshot &t = w->trip;
            dbg_appendf(out,
                        ",\"frame\":%d,\"trip_pc24\":\"0x%06x\",\"old_db\":\"0x%02x\",\"new_db\":\"0x%02x\","
                        "\"trip_event_type\":%u,\"trip_boundary_seq\":%llu,\"trip_trace_idx\":%llu,",
                        t.frame, t.trip_pc24, t.old_db, t.new_db, t.trip_event_type,
                        (unsigned long long)t.trip_boundary_seq, (unsigned long long)t.trip_trace_idx);
            append_regs(out, t.regs);
            dbg_appendf(out, ",\"m\":%u,\"x\":%u,\"e\":%u,\"last_func\":\"%s\",\"stack\":[", t.regs.m, t.regs.x,
                        t.regs.e, esc(t.last_func));
            append_stack(out, t.stack);
            out += "],\"boundary_history\":[";
            // History entries use the form without P, m and x, and no entry is started once the
            // text reaches kDbTripBoundaryTextMax.
            for (uint32_t i = 0; i < t.boundary_count && out.size() < kDbTripBoundaryTextMax; i++)
                append_boundary(out, i == 0, t.boundary_history[i], kBoundaryDbTrip);
            out += "],\"dbpb_history\":[";
            // Starts no mutation entry once the text reaches kDbTripDbPbTextMax.
            for (uint32_t i = 0; i < t.dbpb_count && out.size() < kDbTripDbPbTextMax; i++) {
                const DbPbMutation &m = t.dbpb_history[i];
                dbg_appendf(out,
                            "%s{\"pc24\":\"0x%06x\",\"event_type\":%u,\"reg_id\":%u,\"old_val\":\"0x%02x\",\"new_val\":"
                            "\"0x%02x\",\"S\":\"0x%04x\"}",
                            i ? "," : "", m.pc24, m.event_type, m.reg_id, m.old_val, m.new_val, m.S);
            }
            out += "]";
        }
        out += "}";
    }
    send_reply(out);
}

// ---- P.X tripwire ----

void dbg_cmd_pxwatch_arm(const char *)
{
    {
        DbgHold hold("pxwatch_arm");
        if (!hold)
            return;
        cpu_trace_arm_px_tripwire();
    }
    send_fmt("{\"ok\":true}");
}

void dbg_cmd_pxwatch_disarm(const char *)
{
    {
        DbgHold hold("pxwatch_disarm");
        if (!hold)
            return;
        cpu_trace_disarm_px_tripwire();
    }
    send_fmt("{\"ok\":true}");
}

void dbg_cmd_pxwatch_clear(const char *)
{
    {
        DbgHold hold("pxwatch_clear");
        if (!hold)
            return;
        cpu_trace_clear_px_tripwire();
    }
    send_fmt("{\"ok\":true}");
}

void dbg_cmd_pxwatch_get(const char *)
{
    std::string &out = reply_buffer();
    {
        DbgHold hold("pxwatch_get");
        if (!hold)
            return;
        const PxTripwire *w = cpu_trace_px_tripwire();
        bool triggered = w->triggered.load() != 0;
        // Both counts appear whether or not the tripwire has triggered.
        dbg_appendf(out, "{\"armed\":%u,\"triggered\":%u,\"pmut_count\":%u,\"breadcrumb_count\":%u", w->armed.load(),
                    (unsigned)triggered, w->pmut_count, w->breadcrumb_count);
        if (triggered) {
            const PxTripSnapshot &t = w->trip;
            // The whole 64-bit index, so that it matches the idx of trace_get_v2 after 2^32 events too.
            dbg_appendf(out,
                        ",\"trip\":{\"pc24\":\"0x%06x\",\"source\":\"%s\",\"old_p\":\"0x%02x\",\"new_p\":\"0x%02x\","
                        "\"old_x_flag\":%u,\"new_x_flag\":%u,\"S\":\"0x%04x\",\"trace_idx\":%llu,",
                        t.pc24, cpu_trace_px_source_name(t.source), t.old_p, t.new_p, t.old_x_flag, t.new_x_flag, t.S,
                        (unsigned long long)t.trace_idx);
            dbg_appendf(out,
                        "\"A\":\"0x%04x\",\"X\":\"0x%04x\",\"Y\":\"0x%04x\",\"D\":\"0x%04x\",\"DB\":\"0x%02x\",\"PB\":"
                        "\"0x%02x\",\"P\":\"0x%02x\",\"m\":%u,\"x\":%u,\"e\":%u,\"last_func\":\"%s\",\"stack\":[",
                        t.regs.A, t.regs.X, t.regs.Y, t.regs.D, t.regs.DB, t.regs.PB, t.regs.P, t.regs.m, t.regs.x,
                        t.regs.e, esc(t.last_func));
            append_stack(out, t.stack);
            out += "]}";
        }
        out += ",\"pmut\":[";
        // The write position is loaded once, so the walk uses a fixed starting point.
        uint32_t write = w->pmut_write.load();
        for (uint32_t i = 0; i < w->pmut_count && i < kPxRingSize && out.size() <= kPxChangeTextMax; i++) {
            // Newest first: the mask wraps the index and requires kPxRingSize to be a power of
            // two; with size 64 and write 3, i=0 reads slot 2 and i=3 wraps to slot 63.
            const PxChange &c = w->pmut[(write - 1 - i) & (kPxRingSize - 1)];
            dbg_appendf(
                out,
                "%s{\"pc24\":\"0x%06x\",\"source\":\"%s\",\"old_p\":\"0x%02x\",\"new_p\":\"0x%02x\",\"old_x\":%u,"
                "\"new_x\":%u,\"S\":\"0x%04x\"}",
                i ? "," : "", c.pc24, cpu_trace_px_source_name(c.source), c.old_p, c.new_p, c.old_x, c.new_x, c.S);
        }
        out += "],\"breadcrumbs\":[";
        // Breadcrumbs go out in stored order from slot 0, bounded by their count, kPxBreadcrumbMax
        // and the text limit.
        for (uint32_t i = 0; i < w->breadcrumb_count && i < kPxBreadcrumbMax && out.size() < kPxBreadcrumbTextMax;
             i++) {
            const PxBreadcrumb &b = w->breadcrumbs[i];
            dbg_appendf(out, "%s{\"label\":\"%s\",\"marker\":\"0x%08x\",\"P\":\"0x%02x\",\"m\":%u,\"x\":%u,\"e\":%u,",
                        i ? "," : "", esc(b.label), b.marker, b.regs.P, b.regs.m, b.regs.x, b.regs.e);
            // P was already printed with the label, so append_regs is told to leave it out.
            append_regs(out, b.regs, false);
            out += "}";
        }
        out += "]}";
    }
    send_reply(out);
}

// ---- stack-drift tripwire ----

void dbg_cmd_stack_drift_arm(const char *args)
{
    // Left at 0 when the argument holds no number; hex and octal prefixes are accepted.
    int32_t frame_min = 0;
    auto_base_int(args, &frame_min);
    {
        DbgHold hold("stack_drift_arm");
        if (!hold)
            return;
        cpu_trace_arm_stack_drift_tripwire(frame_min);
        // Arming also clears the boundary freeze, as disarm and clear do.
        cpu_trace_set_boundary_frozen(false);
    }
    send_fmt("{\"ok\":1,\"armed\":1,\"frame_min\":%d}", frame_min);
}

void dbg_cmd_stack_drift_disarm(const char *)
{
    {
        DbgHold hold("stack_drift_disarm");
        if (!hold)
            return;
        cpu_trace_disarm_stack_drift_tripwire();
        cpu_trace_set_boundary_frozen(false);
    }
    send_fmt("{\"ok\":1,\"armed\":0}");
}

void dbg_cmd_stack_drift_clear(const char *args)
{
    unsigned armed = 0;
    int32_t frame_min = 0;
    {
        DbgHold hold("stack_drift_clear");
        if (!hold)
            return;
        const StackDriftTripwire *w = cpu_trace_stack_drift_tripwire();
        // Starts from the stored frame_min, so a clear with no argument keeps the previous value,
        // and a number in args replaces it.
        frame_min = w->frame_min.load();
        auto_base_int(args, &frame_min);
        // armed is read before the clear, and the reply reports that value; triggered in the reply
        // is always the constant 0.
        armed = w->armed.load() ? 1 : 0;
        cpu_trace_clear_stack_drift_tripwire(frame_min);
        cpu_trace_set_boundary_frozen(false);
    }
    send_fmt("{\"ok\":1,\"armed\":%u,\"frame_min\":%d,\"triggered\":0}", armed, frame_min);
}

void dbg_cmd_stack_drift_get(const char *)
{
    std::string &out = reply_buffer();
    {
        DbgHold hold("stack_drift_get");
        if (!hold)
            return;
        const StackDriftTripwire *w = cpu_trace_stack_drift_tripwire();
        bool triggered = w->triggered.load() != 0;
        // frame_min is printed whether or not the tripwire has triggered.
        dbg_appendf(out, "{\"armed\":%u,\"triggered\":%u,\"frame_min\":%d", w->armed.load(), (unsigned)triggered,
                    w->frame_min.load());
        if (triggered) {
            const StackDriftSnapshot &t = w->trip;
            dbg_appendf(out,
                        ",\"frame\":%d,\"func\":\"%s\",\"entry_S\":\"0x%04x\",\"exit_S\":\"0x%04x\",\"s_delta\":%d,"
                        "\"entry_seq\":%llu,\"exit_seq\":%llu,",
                        t.frame, esc(t.func), t.entry_S, t.exit_S, t.s_delta, (unsigned long long)t.entry_seq,
                        (unsigned long long)t.exit_seq);
            append_regs(out, t.regs);
            dbg_appendf(out, ",\"m\":%u,\"x\":%u,\"e\":%u,\"stack\":[", t.regs.m, t.regs.x, t.regs.e);
            append_stack(out, t.stack);
            out += "],\"boundary_history\":[";
            // Uses the shortest boundary form, with exit_kind and only S, DB, PB and depth.
            for (uint32_t i = 0; i < t.boundary_count && out.size() < kDbTripBoundaryTextMax; i++)
                append_boundary(out, i == 0, t.boundary_history[i], kBoundaryDrift);
            out += "]";
        }
        out += "}";
    }
    send_reply(out);
}

// ---- M/X claim verifier ----

void dbg_cmd_mx_claim_check_arm(const char *)
{
    {
        DbgHold hold("mx_claim_check_arm");
        if (!hold)
            return;
        cpu_trace_arm_mx_claim_check();
    }
    send_fmt("{\"ok\":1,\"armed\":1}");
}

void dbg_cmd_mx_claim_check_disarm(const char *)
{
    {
        DbgHold hold("mx_claim_check_disarm");
        if (!hold)
            return;
        cpu_trace_disarm_mx_claim_check();
    }
    send_fmt("{\"ok\":1,\"armed\":0}");
}

void dbg_cmd_mx_claim_check_get(const char *)
{
    std::string &out = reply_buffer();
    {
        DbgHold hold("mx_claim_check_get");
        if (!hold)
            return;
        const MxClaimTable *t = cpu_trace_mx_claim_table();
        // Gives only the counters; mx_claim_get_all adds the records themselves.
        dbg_appendf(out,
                    "{\"armed\":%u,\"record_count\":%u,\"record_cap\":%u,\"total_hits\":%llu,\"overflow_count\":%llu}",
                    t->armed.load(), t->record_count, (unsigned)kMxClaimRecordMax, (unsigned long long)t->total_hits,
                    (unsigned long long)t->overflow_count);
    }
    send_reply(out);
}

void dbg_cmd_mx_claim_get_all(const char *)
{
    std::string &out = reply_buffer();
    {
        DbgHold hold("mx_claim_get_all");
        if (!hold)
            return;
        const MxClaimTable *t = cpu_trace_mx_claim_table();
        dbg_appendf(out,
                    "{\"armed\":%u,\"record_count\":%u,\"record_cap\":%u,\"total_hits\":%llu,\"overflow_count\":%llu,"
                    "\"records\":[",
                    t->armed.load(), t->record_count, (unsigned)kMxClaimRecordMax, (unsigned long long)t->total_hits,
                    (unsigned long long)t->overflow_count);
        // Records are bounded by record_count, by kMxClaimRecordMax and by the text limit, and the
        // last record may run past that limit.
        for (uint32_t i = 0; i < t->record_count && i < kMxClaimRecordMax && out.size() <= kClaimRecordTextMax; i++) {
            const MxClaimRecord &r = t->records[i];
            dbg_appendf(out,
                        "%s{\"func\":\"%s\",\"claimed_m\":%u,\"claimed_x\":%u,\"runtime_m\":%u,\"runtime_x\":%u,"
                        "\"hit_count\":%llu,\"first_frame\":%d,\"first_pc24\":\"0x%06x\",",
                        i ? "," : "", esc(r.func), r.claimed_m, r.claimed_x, r.runtime_m, r.runtime_x,
                        (unsigned long long)r.hit_count, r.first_frame, r.first_pc24);
            append_regs(out, r.regs);
            dbg_appendf(out, ",\"e\":%u,\"stack\":[", r.regs.e);
            // Each record's stack names stop once the whole reply passes kClaimStackTextMax.
            append_stack(out, r.stack, kClaimStackTextMax);
            out += "]}";
        }
        out += "]}";
    }
    send_reply(out);
}

// ---- asynchronous M/X tripwire ----

void dbg_cmd_mx_async_check_arm(const char *)
{
    {
        DbgHold hold("mx_async_check_arm");
        if (!hold)
            return;
        cpu_trace_arm_mx_async_check();
    }
    send_fmt("{\"ok\":1,\"armed\":1}");
}

void dbg_cmd_mx_async_check_disarm(const char *)
{
    {
        DbgHold hold("mx_async_check_disarm");
        if (!hold)
            return;
        cpu_trace_disarm_mx_async_check();
    }
    send_fmt("{\"ok\":1,\"armed\":0}");
}

void dbg_cmd_mx_async_check_get(const char *)
{
    std::string &out = reply_buffer();
    {
        DbgHold hold("mx_async_check_get");
        if (!hold)
            return;
        const MxAsyncTripwire *w = cpu_trace_mx_async_tripwire();
        bool triggered = w->triggered.load() != 0;
        // px_mutation_count is printed whether or not the tripwire has triggered.
        dbg_appendf(out, "{\"armed\":%u,\"triggered\":%u,\"px_mutation_count\":%llu", w->armed.load(),
                    (unsigned)triggered, (unsigned long long)cpu_trace_px_mutation_count());
        if (triggered) {
            const MxAsyncSnapshot &t = w->trip;
            dbg_appendf(out,
                        ",\"frame\":%d,\"block_pc24\":\"0x%06x\",\"prev_m\":%u,\"prev_x\":%u,\"new_m\":%u,\"new_x\":%u,"
                        "\"px_count_at_trip\":%llu,\"func\":\"%s\",\"stack\":[",
                        t.frame, t.block_pc24, t.prev_m, t.prev_x, t.new_m, t.new_x,
                        (unsigned long long)t.px_count_at_trip, esc(t.func));
            append_stack(out, t.stack, kAsyncStackTextMax);
            out += "]";
        }
        out += "}";
    }
    send_reply(out);
}

// ---- freeze commands and the stack-operation switch ----

void dbg_cmd_freeze_status(const char *)
{
    std::string &out = reply_buffer();
    {
        DbgHold hold("freeze_status");
        if (!hold)
            return;
        // The flags, the frame counter and both write indices are all read under the same hold, so
        // they describe one moment.
        dbg_appendf(
            out,
            "{\"freeze_capture\":%u,\"boundary_frozen\":%u,\"freeze_at_frame\":%d,\"frame\":%d,\"trace_idx\":%llu,"
            "\"boundary_idx\":%llu}",
            (unsigned)cpu_trace_capture_frozen(), (unsigned)cpu_trace_boundary_frozen(), cpu_trace_freeze_at_frame(),
            snes_frame_counter, (unsigned long long)cpu_trace_write_index(),
            (unsigned long long)boundary_write_index());
    }
    send_reply(out);
}

void dbg_cmd_freeze_now(const char *)
{
    {
        DbgHold hold("freeze_now");
        if (!hold)
            return;
        // Freezes both the capture and the boundary ring together.
        cpu_trace_set_capture_frozen(true);
        cpu_trace_set_boundary_frozen(true);
    }
    send_fmt("{\"ok\":1,\"frozen\":1}");
}

void dbg_cmd_unfreeze(const char *)
{
    {
        DbgHold hold("unfreeze");
        if (!hold)
            return;
        cpu_trace_set_capture_frozen(false);
        cpu_trace_set_boundary_frozen(false);
        // Also resets the freeze frame to -1, the same value freeze_at_frame stores when it is
        // given no number.
        cpu_trace_set_freeze_at_frame(-1);
    }
    send_fmt("{\"ok\":1,\"frozen\":0}");
}

void dbg_cmd_freeze_at_frame(const char *args)
{
    int32_t frame = -1;
    // Left at -1 when the argument holds no number.
    auto_base_int(args, &frame);
    {
        DbgHold hold("freeze_at_frame");
        if (!hold)
            return;
        cpu_trace_set_freeze_at_frame(frame);
        // Setting a freeze frame also lifts any freeze that is already in effect.
        cpu_trace_set_capture_frozen(false);
        cpu_trace_set_boundary_frozen(false);
    }
    send_fmt("{\"ok\":1,\"freeze_at_frame\":%d}", frame);
}

void dbg_cmd_stack_op_enable(const char *)
{
    {
        DbgHold hold("stack_op_enable");
        if (!hold)
            return;
        cpu_trace_set_stack_op_enabled(true);
    }
    send_fmt("{\"ok\":1,\"enabled\":1}");
}

void dbg_cmd_stack_op_disable(const char *)
{
    {
        DbgHold hold("stack_op_disable");
        if (!hold)
            return;
        cpu_trace_set_stack_op_enabled(false);
    }
    send_fmt("{\"ok\":1,\"enabled\":0}");
}

void dbg_cmd_stack_op_status(const char *)
{
    unsigned enabled = 0;
    {
        DbgHold hold("stack_op_status");
        if (!hold)
            return;
        // Read under the hold; the reply is sent after the hold is released.
        enabled = cpu_trace_stack_op_enabled() ? 1 : 0;
    }
    send_fmt("{\"ok\":1,\"enabled\":%u}", enabled);
}
