// Debug commands of the write traces: arming and resetting the VRAM, register and work-RAM traces and
// the two sampled memory traces, and their readers (the VRAM write ring, the ranged and reference VRAM
// traces and their comparison, the register and work-RAM traces, the sampled traces and the CPU trace
// ring's work-RAM events). Every command runs under the hold, so the rings stand still while it reads.
// Threading: server thread only.
#include "console/snes.h"
#include "diagnostics/cpu_trace.h"
#include "diagnostics/debug_reply.h"
#include "diagnostics/debug_server_internal.h"
#include "diagnostics/write_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Each reply buffer size is paired with a stop length. A reader checks its stop length before
// adding each entry, so at most one entry and the closing text land past it. The kSlack tail of
// each buffer holds that overrun. The Max values cap how many entries a request may ask for, and
// how far the work-RAM watch log looks back for context events.
enum : size_t {
    kBigReply = 512 * 1024,
    kBigStop = 520191,
    kVwringStop = 524032,
    kWramAtReply = 1024 * 1024,
    kWramAtStop = 1048064,
    kRangeReply = 256 * 1024,
    kRangeStop = 250000,
    kTraceReply = 64 * 1024,
    kTraceStop = 60000,
    kSmallReply = 8 * 1024,
    kSlack = 16 * 1024,  // room for the entry that passes a stop length and the closing brackets
    kVwringMaxCount = 4096,
    kWramAtMaxLimit = 4096,
    kWatchLogMaxLimit = 1024,
    kWatchLookBack = 4096,
};

// The reply buffers are static and shared by every call, one per reply size. Each is sized to its
// reply length plus kSlack, so an entry started just under a stop length still fits. They are
// reused only because commands run one at a time on the server thread.
char s_big[kBigReply + kSlack];
char s_wram_at[kWramAtReply + kSlack];
char s_range[kRangeReply + kSlack];
char s_trace[kTraceReply + kSlack];
char s_small[kSmallReply + kSlack];

// Emits "ranges":[...] with the caller's format for each lo/hi pair: four hex digits for VRAM and
// registers, five for work RAM. The count is read once and clamped to kWriteRangeMax, so a larger
// count never indexes past the lo and hi arrays.
void add_ranges(DbgReply &r, const TraceRanges &t, const char *format)
{
    r.add("\"ranges\":[");
    int32_t n = t.nranges.load();
    for (int32_t i = 0; i < n && i < (int32_t)kWriteRangeMax; i++) {
        r.add(i ? "," : "");
        r.add(format, t.lo[i].load(), t.hi[i].load());
    }
    r.add("]");
}

// Starts with a comma, so callers add it only after at least one field. The count is clamped to
// kTraceStackNames. A null name prints as "?", and add_text cuts each name at 63 characters.
void add_stack(DbgReply &r, const char *const *stack, int32_t count)
{
    r.add(",\"stack\":[");
    if (count > (int32_t)kTraceStackNames)
        count = kTraceStackNames;
    for (int32_t i = 0; i < count; i++) {
        r.add(i ? ",\"" : "\"");
        r.add_text(stack[i] ? stack[i] : "?", 63);
        r.add("\"");
    }
    r.add("]");
}

// The fields of a ranged VRAM trace record, without the braces of their object.
void add_vram_fields(DbgReply &r, const VramTraceEntry &e, bool with_stack)
{
    // The format leaves the func string open after its opening quote. The lines that follow write
    // the name and close it, and the stack, when wanted, goes after the closing quote.
    r.add("\"f\":%d,\"adr_byte\":\"0x%04x\",\"val\":\"0x%02x\",\"A\":\"0x%04x\",\"X\":\"0x%04x\",\"Y\":\"0x%04x\","
          "\"D\":\"0x%04x\",\"DB\":\"0x%02x\",\"P\":\"0x%02x\",\"m\":%u,\"x\":%u,\"func\":\"",
          (int32_t)e.frame, e.address, e.value, e.A, e.X, e.Y, e.D, e.DB, e.P, e.m, e.x);
    r.add_text(e.func, sizeof(e.func) - 1);
    r.add("\"");
    if (with_stack)
        add_stack(r, e.stack, e.stack_count);
}

// Wraps the shared fields in braces. last_vram_write_to calls add_vram_fields directly instead, so
// it can put its own ok and found keys in the same object.
void add_vram_entry(DbgReply &r, const VramTraceEntry &e, bool with_stack)
{
    r.add("{");
    add_vram_fields(r, e, with_stack);
    r.add("}");
}

// Up to `count` hex arguments in order; those missing or unreadable keep their values. Returns how many
// were read.
int scan_hex(const char *args, uint32_t *values, int count)
{
    const char *p = args;
    int read = 0;
    for (int i = 0; i < count; i++) {
        while (*p == ' ' || *p == '\t')
            p++;
        char *end = nullptr;
        unsigned long long v = std::strtoull(p, &end, 16);
        // strtoull accepts a sign and would negate the value, so a leading - or + ends the scan
        // like an unreadable word. For example, "10 -5" reads 0x10 and leaves the second value as
        // it was.
        if (end == p || *p == '-' || *p == '+')
            break;
        // Values above 32 bits saturate instead of wrapping. "1FFFFFFFF" becomes 0xFFFFFFFF, which
        // every caller's range check then rejects.
        values[i] = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)v;
        read++;
        p = end;
    }
    return read;
}

// ---- the shared arming of the three ranged traces ----

void arm_range(TraceRanges &t, const char *args, uint32_t max_hi, const char *bad_range, const char *reset_name,
               const char *ok_format, bool (*grow)())
{
    // Missing arguments stay 0. No arguments arms the single address 0..0. A lone lo leaves hi at
    // 0, which passes only when lo is also 0; otherwise hi < lo gives the bad-range reply.
    uint32_t v[2] = {0, 0};
    scan_hex(args, v, 2);
    if (v[1] > max_hi || v[1] < v[0]) {
        send_fmt("{\"error\":\"%s\"}", bad_range);
        return;
    }
    // The capacity check comes before growing and appending, so a full table leaves both the trace
    // and its storage unchanged.
    if (t.nranges.load() >= (int32_t)kWriteRangeMax) {
        send_fmt("{\"error\":\"too many ranges (max %d) \xE2\x80\x94 call %s first\"}", (int)kWriteRangeMax,
                 reset_name);
        return;
    }
    // grow is set for the VRAM and work-RAM traces, which call their *_arm functions. The register
    // trace passes null and skips this step.
    if (grow)
        grow();  // a failed growth keeps the storage the trace has
    trace_ranges_append(t, v[0], v[1]);
    // The trace is enabled only after the append, so a trace this command turns on already holds
    // its new range.
    t.enabled.store(1);
    // nranges is read after the append, so arming the first range answers nranges 1.
    send_fmt(ok_format, v[0], v[1], t.nranges.load());
}

bool grow_vram()
{
    return vram_trace_arm();
}

bool grow_wram()
{
    return wram_trace_arm();
}

}  // namespace

// ---- arming and reset ----

void dbg_cmd_trace_vram(const char *args)
{
    DbgHold hold("trace_vram");
    if (!hold)
        return;
    arm_range(g_vram_trace, args, 0xFFFF, "bad range", "trace_vram_reset",
              "{\"ok\":true,\"lo\":\"0x%04x\",\"hi\":\"0x%04x\",\"nranges\":%d}", grow_vram);
}

void dbg_cmd_trace_vram_reset(const char *)
{
    DbgHold hold("trace_vram_reset");
    if (!hold)
        return;
    vram_trace_reset();
    send_fmt("{\"ok\":true}");
}

void dbg_cmd_trace_reg(const char *args)
{
    DbgHold hold("trace_reg");
    if (!hold)
        return;
    arm_range(g_reg_trace, args, 0xFFFF, "bad range", "trace_reg_reset",
              "{\"ok\":true,\"lo\":\"0x%04x\",\"hi\":\"0x%04x\",\"nranges\":%d}", nullptr);
}

void dbg_cmd_trace_reg_reset(const char *)
{
    DbgHold hold("trace_reg_reset");
    if (!hold)
        return;
    reg_trace_reset();
    send_fmt("{\"ok\":true}");
}

void dbg_cmd_trace_wram(const char *args)
{
    DbgHold hold("trace_wram");
    if (!hold)
        return;
    arm_range(g_wram_trace, args, 0x1FFFF, "bad range (max $1ffff for 128KB WRAM)", "trace_wram_reset",
              "{\"ok\":true,\"lo\":\"0x%05x\",\"hi\":\"0x%05x\",\"nranges\":%d}", grow_wram);
}

void dbg_cmd_trace_wram_reset(const char *)
{
    DbgHold hold("trace_wram_reset");
    if (!hold)
        return;
    wram_trace_reset();
    send_fmt("{\"ok\":true}");
}

void dbg_cmd_trace_addr(const char *args)
{
    DbgHold hold("trace_addr");
    if (!hold)
        return;
    uint32_t offset = 0;
    // A missing offset stays 0. addr_trace_arm checks the bound and reports the byte currently at
    // the offset through initial.
    scan_hex(args, &offset, 1);
    uint8_t initial = 0;
    if (!addr_trace_arm(offset, &initial)) {
        send_fmt("{\"error\":\"offset 0x%x is beyond work RAM (max 0x1ffff)\"}", offset);
        return;
    }
    send_fmt("{\"ok\":true,\"tracing\":\"0x%x\",\"initial\":\"0x%02x\"}", offset, initial);
}

void dbg_cmd_trace_range(const char *args)
{
    DbgHold hold("trace_range");
    if (!hold)
        return;
    // The arguments are base then length, both hex, so "7e 10" asks for 16 bytes. A missing length
    // stays 0 and fails the 1..kRangeTraceLenMax check.
    uint32_t v[2] = {0, 0};
    scan_hex(args, v, 2);
    if (v[1] < 1 || v[1] > kRangeTraceLenMax) {
        send_fmt("{\"error\":\"len must be 1..%d\"}", (int)kRangeTraceLenMax);
        return;
    }
    if (!range_trace_arm(v[0], (int32_t)v[1])) {
        send_fmt("{\"error\":\"range 0x%x+%u is beyond work RAM (max 0x1ffff)\"}", v[0], v[1]);
        return;
    }
    send_fmt("{\"ok\":true,\"tracing_range\":\"0x%x\",\"len\":%u}", v[0], v[1]);
}

// ---- readers ----

void dbg_cmd_vwring_get(const char *args)
{
    DbgHold hold("vwring_get");
    if (!hold)
        return;
    // Defaults cover all of VRAM with up to 256 matches. sscanf stops at the first unreadable
    // field and keeps the later defaults. lo and hi are hex, while count is decimal.
    unsigned lo = 0, hi = 0xFFFF, count = 256;
    std::sscanf(args, "%x %x %u", &lo, &hi, &count);
    if (count > kVwringMaxCount)
        count = kVwringMaxCount;
    // The write index counts every write ever made, but the ring keeps only the last
    // kVwringCapacity. span is therefore the number of readable slots.
    uint64_t total = vwring_write_index();
    uint64_t span = total < (uint64_t)kVwringCapacity ? total : (uint64_t)kVwringCapacity;
    // Static because it holds up to kVwringMaxCount slot numbers, filled newest first.
    static uint32_t s_found[kVwringMaxCount];
    uint32_t matched = 0;
    // Walks from newest to oldest, so the count cap keeps the most recent matches. With total 10
    // and capacity 8, slots run from (10-1)%8 = 1 at one back down to (10-8)%8 = 2 at eight back.
    for (uint64_t back = 1; back <= span && matched < count; back++) {
        uint32_t slot = (uint32_t)((total - back) % kVwringCapacity);
        const VramWriteEntry *e = vwring_slot(slot);
        if (e->address >= lo && e->address <= hi)
            s_found[matched++] = slot;
    }
    DbgReply r(s_big, sizeof(s_big));
    r.add("{\"total_writes\":%llu,\"matched\":%u,\"log\":[", (unsigned long long)total, matched);
    // Reads the found slots in reverse, so the log comes out oldest first. It stops adding once
    // the reply passes kVwringStop, while matched still reports every slot found.
    for (uint32_t i = matched; i > 0 && r.length() <= kVwringStop; i--) {
        const VramWriteEntry *e = vwring_slot(s_found[i - 1]);
        r.add("%s{\"f\":%d,\"a\":\"0x%04x\",\"v\":\"0x%02x\",\"fn\":\"", i == matched ? "" : ",", (int32_t)e->frame,
              e->address, e->value);
        r.add_text(e->func ? e->func : "(none)", 63);
        r.add("\"}");
    }
    r.add("]}");
    r.send();
}

void dbg_cmd_get_vram_trace(const char *args)
{
    DbgHold hold("get_vram_trace");
    if (!hold)
        return;
    if (!g_vram_trace.enabled.load()) {
        send_fmt("{\"error\":\"no vram trace active\"}");
        return;
    }
    // "nostack" anywhere in the arguments drops the stacks and widens the default window from 2000
    // to 2889 entries, since each record is then shorter.
    bool with_stack = std::strstr(args, "nostack") == nullptr;
    uint64_t held = vram_trace_held();
    uint64_t window = with_stack ? 2000 : 2889;
    // By default the window is the newest entries. idx_from= replaces the start with an absolute
    // decimal index.
    uint64_t idx_from = held > window ? held - window : 0;
    if (const char *p = std::strstr(args, "idx_from="))
        idx_from = std::strtoull(p + 9, nullptr, 10);
    if (const char *p = std::strstr(args, "idx_lim=")) {
        uint64_t n = std::strtoull(p + 8, nullptr, 10);
        // idx_lim only narrows the window. Zero, or a value not below the current window, is
        // ignored.
        if (n != 0 && n < window)
            window = n;
    }
    // start is clamped to held, and returned to what lies after start. For example, held 5000 with
    // idx_from=4500 and the 2000 window gives start 4500 and returned 500.
    uint64_t start = idx_from < held ? idx_from : held;
    uint64_t returned = start + window > held ? held - start : window;
    DbgReply r(s_big, sizeof(s_big));
    r.add("{");
    add_ranges(r, g_vram_trace, "[\"0x%04x\",\"0x%04x\"]");
    r.add(",\"entries\":%llu,\"idx_from\":%llu,\"returned\":%llu,\"log\":[", (unsigned long long)held,
          (unsigned long long)start, (unsigned long long)returned);
    // returned is the planned count. The log holds fewer entries when the reply passes kBigStop or
    // vram_trace_at yields null.
    for (uint64_t p = start; p < start + returned && r.length() <= kBigStop; p++) {
        const VramTraceEntry *e = vram_trace_at(p);
        if (!e)
            break;
        r.add(p == start ? "" : ",");
        add_vram_entry(r, *e, with_stack);
    }
    r.add("]}");
    r.send();
}

void dbg_cmd_last_vram_write_to(const char *args)
{
    DbgHold hold("last_vram_write_to");
    if (!hold)
        return;
    uint32_t address = 0;
    // Requires one readable hex word no larger than 0xFFFF. The trace must be enabled, checked
    // after the arguments.
    if (scan_hex(args, &address, 1) != 1 || address > 0xFFFF) {
        send_fmt("{\"error\":\"usage: last_vram_write_to <byte_addr_hex> (0..0xFFFF)\"}");
        return;
    }
    if (!g_vram_trace.enabled.load()) {
        send_fmt("{\"error\":\"tirvo vram trace inactive\"}");
        return;
    }
    uint64_t held = vram_trace_held();
    // Searches from the newest entry backwards, so the first hit is the latest write to that byte.
    for (uint64_t p = held; p > 0; p--) {
        const VramTraceEntry *e = vram_trace_at(p - 1);
        if (e && e->address == address) {
            // One entry with its stack fits the small buffer. The reply object carries ok and
            // found alongside the entry's own fields.
            DbgReply r(s_small, sizeof(s_small));
            r.add("{\"ok\":true,\"found\":true,");
            add_vram_fields(r, *e, true);
            r.add("}");
            r.send();
            return;
        }
    }
    // ring_depth is the number of held entries searched without a hit.
    send_fmt("{\"ok\":true,\"found\":false,\"ring_depth\":%llu}", (unsigned long long)held);
}

void dbg_cmd_get_oracle_vram_trace(const char *)
{
    DbgHold hold("get_oracle_vram_trace");
    if (!hold)
        return;
    if (!g_oracle_vram_enabled.load()) {
        send_fmt("{\"error\":\"oracle vram trace inactive (Oracle build only)\"}");
        return;
    }
    // Lists every held reference entry from index 0, limited only by kBigStop. write_idx is
    // reported beside entries, so the two counts can be compared.
    uint64_t held = oracle_vram_held();
    DbgReply r(s_big, sizeof(s_big));
    r.add("{\"entries\":%llu,\"write_idx\":%llu,\"log\":[", (unsigned long long)held,
          (unsigned long long)oracle_vram_write_index());
    for (uint64_t p = 0; p < held && r.length() <= kBigStop; p++) {
        const OracleVramEntry *e = oracle_vram_at(p);
        r.add("%s{\"f\":%d,\"adr_byte\":\"0x%04x\",\"val\":\"0x%02x\"}", p ? "," : "", (int32_t)e->frame, e->address,
              e->value);
    }
    r.add("]}");
    r.send();
}

void dbg_cmd_vram_write_diff(const char *args)
{
    DbgHold hold("vram_write_diff");
    if (!hold)
        return;
    uint32_t v[2] = {0, 0};
    // Both bounds are required, in hex, with lo <= hi <= 0xFFFF. Both traces must be active.
    if (scan_hex(args, v, 2) != 2 || v[0] > v[1] || v[1] > 0xFFFF) {
        send_fmt("{\"error\":\"usage: vram_write_diff <lo_hex> <hi_hex> (byte addresses, lo<=hi<=0xFFFF)\"}");
        return;
    }
    if (!g_vram_trace.enabled.load()) {
        send_fmt("{\"error\":\"tirvo vram trace inactive\"}");
        return;
    }
    if (!g_oracle_vram_enabled.load()) {
        send_fmt("{\"error\":\"oracle vram trace inactive (Oracle build only)\"}");
        return;
    }
    // Compares the two traces as ordered sequences. Each step skips entries outside [lo, hi] on
    // both sides, then compares the next in-range pair by address and value. Writes outside the
    // range never affect the result.
    uint64_t t_held = vram_trace_held(), o_held = oracle_vram_held();
    uint64_t t = 0, o = 0, matched = 0;
    for (;;) {
        while (t < t_held && (vram_trace_at(t)->address < v[0] || vram_trace_at(t)->address > v[1]))
            t++;
        while (o < o_held && (oracle_vram_at(o)->address < v[0] || oracle_vram_at(o)->address > v[1]))
            o++;
        // When either side runs out, no divergence is reported, even if the other side still has
        // in-range entries. For example, in-range sequences A,B and A,B,C answer matched_pairs 2,
        // tirvo_exhausted true and oracle_exhausted false.
        if (o >= o_held || t >= t_held) {
            send_fmt("{\"ok\":true,\"diverged\":false,\"matched_pairs\":%llu,\"tirvo_exhausted\":%s,"
                     "\"oracle_exhausted\":%s}",
                     (unsigned long long)matched, t >= t_held ? "true" : "false", o >= o_held ? "true" : "false");
            return;
        }
        const VramTraceEntry *te = vram_trace_at(t);
        const OracleVramEntry *oe = oracle_vram_at(o);
        if (te->address == oe->address && te->value == oe->value) {
            matched++;
            t++;
            o++;
            continue;
        }
        DbgReply r(s_small, sizeof(s_small));
        // first_diff_idx counts in-range pairs, not raw trace indexes, so it always equals
        // matched_pairs_before.
        r.add("{\"ok\":true,\"diverged\":true,\"first_diff_idx\":%llu,\"matched_pairs_before\":%llu,\"tirvo\":",
              (unsigned long long)matched, (unsigned long long)matched);
        add_vram_entry(r, *te, true);
        r.add(",\"oracle\":{\"f\":%d,\"adr_byte\":\"0x%04x\",\"val\":\"0x%02x\"}}", (int32_t)oe->frame, oe->address,
              oe->value);
        r.send();
        return;
    }
}

void dbg_cmd_get_reg_trace(const char *args)
{
    DbgHold hold("get_reg_trace");
    if (!hold)
        return;
    if (!g_reg_trace.enabled.load()) {
        send_fmt("{\"error\":\"no reg trace active\"}");
        return;
    }
    // Follows the same "nostack" rule as the VRAM trace. V and H are printed in decimal.
    bool with_stack = std::strstr(args, "nostack") == nullptr;
    int32_t held = reg_trace_held();
    DbgReply r(s_big, sizeof(s_big));
    r.add("{");
    add_ranges(r, g_reg_trace, "[\"0x%04x\",\"0x%04x\"]");
    r.add(",\"entries\":%d,\"log\":[", held);
    for (int32_t p = 0; p < held && r.length() <= kBigStop; p++) {
        const RegTraceEntry *e = reg_trace_at((uint32_t)p);
        r.add("%s{\"f\":%d,\"adr\":\"0x%04x\",\"val\":\"0x%02x\",\"V\":%d,\"H\":%d,\"func\":\"", p ? "," : "",
              (int32_t)e->frame, e->address, e->value, e->v, e->h);
        r.add_text(e->func, sizeof(e->func) - 1);
        r.add("\"");
        if (with_stack)
            add_stack(r, e->stack, e->stack_count);
        r.add("}");
    }
    r.add("]}");
    r.send();
}

void dbg_cmd_get_wram_trace(const char *)
{
    DbgHold hold("get_wram_trace");
    if (!hold)
        return;
    if (!g_wram_trace.enabled.load()) {
        send_fmt("{\"error\":\"no wram trace active (or CORVANE_REVERSE_DEBUG=0)\"}");
        return;
    }
    int32_t held = wram_trace_held();
    DbgReply r(s_big, sizeof(s_big));
    r.add("{");
    add_ranges(r, g_wram_trace, "[\"0x%05x\",\"0x%05x\"]");
    r.add(",\"entries\":%d,\"log\":[", held);
    for (int32_t p = 0; p < held && r.length() <= kBigStop + 1; p++) {
        const WramTraceEntry *e = wram_trace_at((uint32_t)p);
        // The old and new values print as 16-bit hex, because width may be 1 or 2. bi is the block
        // index, and pc is the 24-bit block address.
        r.add("%s{\"f\":%d,\"adr\":\"0x%05x\",\"old\":\"0x%04x\",\"val\":\"0x%04x\",\"w\":%u,\"bi\":%llu,"
              "\"pc\":\"0x%06x\",\"func\":\"",
              p ? "," : "", (int32_t)e->frame, e->offset, e->old_value, e->new_value, e->width,
              (unsigned long long)e->block_index, e->block_pc);
        r.add_text(e->func, sizeof(e->func) - 1);
        // The caller's name is reported under the key parent.
        r.add("\",\"parent\":\"");
        r.add_text(e->caller, sizeof(e->caller) - 1);
        r.add("\"}");
    }
    r.add("]}");
    r.send();
}

void dbg_cmd_wram_writes_at(const char *args)
{
    DbgHold hold("wram_writes_at");
    if (!hold)
        return;
    const char *p = args;
    // A blank argument text gets the usage message rather than "bad args".
    while (*p == ' ' || *p == '\t')
        p++;
    if (!*p) {
        send_fmt("{\"ok\":false,\"error\":\"usage: wram_writes_at <hex_addr> [from_frame=0] [to_frame=current] "
                 "[limit=64]\"}");
        return;
    }
    unsigned offset = 0;
    // offset is hex, and the frames and limit are decimal. The default to is the largest int, so
    // every frame from from onward is included.
    int from = 0, to = 2147483647, limit = 64;
    if (std::sscanf(args, "%x %d %d %d", &offset, &from, &to, &limit) < 1) {
        send_fmt("{\"ok\":false,\"error\":\"bad args\"}");
        return;
    }
    // The limit is capped at kWramAtMaxLimit. A limit of 0 or below returns no matches.
    if (limit > (int)kWramAtMaxLimit)
        limit = kWramAtMaxLimit;
    DbgReply r(s_wram_at, sizeof(s_wram_at));
    r.add("{\"ok\":true,\"addr\":\"0x%05x\",\"from\":%d,\"to\":%d,\"matches\":[", offset, from, to);
    int count = 0;
    int32_t held = wram_trace_held();
    for (int32_t i = 0; i < held && count < limit && r.length() <= kWramAtStop; i++) {
        const WramTraceEntry *e = wram_trace_at((uint32_t)i);
        // The frame is read through int32_t, so it compares as a signed value against from and to.
        int64_t frame = (int32_t)e->frame;
        if (frame < from || frame > to)
            continue;
        // A two-byte write also matches the address just above its offset. For example, a width-2
        // write at 0x1234 is listed for 0x1235.
        if (e->offset != offset && !(e->width == 2 && e->offset + 1 == offset))
            continue;
        r.add("%s{\"f\":%d,\"adr\":\"0x%05x\",\"old\":\"0x%04x\",\"val\":\"0x%04x\",\"w\":%u,\"bi\":%llu,\"func\":\"",
              count ? "," : "", (int32_t)e->frame, e->offset, e->old_value, e->new_value, e->width,
              (unsigned long long)e->block_index);
        r.add_text(e->func, sizeof(e->func) - 1);
        r.add("\",\"parent\":\"");
        r.add_text(e->caller, sizeof(e->caller) - 1);
        r.add("\"}");
        count++;
    }
    r.add("],\"count\":%d}", count);
    r.send();
}

void dbg_cmd_get_trace(const char *)
{
    DbgHold hold("get_trace");
    if (!hold)
        return;
    const AddrTrace &t = g_addr_trace;
    if (!t.enabled.load()) {
        send_fmt("{\"error\":\"no trace active\"}");
        return;
    }
    int32_t held = t.held.load(), changes = t.changes.load();
    DbgReply r(s_trace, sizeof(s_trace));
    r.add("{\"addr\":\"0x%x\",\"entries\":%d,\"log\":[", t.offset.load(), held);
    for (int32_t i = 0; i < held && r.length() <= kTraceStop; i++) {
        // The newest change is at changes-1, so the oldest held entry is at changes-held, taken
        // modulo the capacity. With changes 10, held 4 and capacity 8, the slots read are 6, 7, 0
        // and 1.
        const AddrTraceEntry &e = t.entries[(uint32_t)(changes - held + i) % kAddrTraceCapacity];
        r.add("%s{\"f\":%d,\"old\":\"0x%02x\",\"new\":\"0x%02x\",\"func\":\"", i ? "," : "", e.frame, e.old_value,
              e.new_value);
        r.add_text(e.func, sizeof(e.func) - 1);
        r.add("\"");
        add_stack(r, e.stack, e.stack_count);
        r.add("}");
    }
    r.add("]}");
    r.send();
}

void dbg_cmd_get_trace_range(const char *)
{
    DbgHold hold("get_trace_range");
    if (!hold)
        return;
    const RangeTrace &t = g_range_trace;
    if (!t.enabled.load()) {
        send_fmt("{\"error\":\"no range trace active\"}");
        return;
    }
    int32_t held = t.held.load(), changes = t.changes.load();
    DbgReply r(s_range, sizeof(s_range));
    // base is hex and len is decimal. Each entry's off is its byte index within the range.
    r.add("{\"base\":\"0x%x\",\"len\":%d,\"entries\":%d,\"log\":[", t.base.load(), t.len.load(), held);
    for (int32_t i = 0; i < held && r.length() <= kRangeStop; i++) {
        const RangeTraceEntry &e = t.entries[(uint32_t)(changes - held + i) % kRangeTraceCapacity];
        r.add("%s{\"f\":%d,\"off\":%u,\"old\":\"0x%02x\",\"new\":\"0x%02x\",\"func\":\"", i ? "," : "", e.frame,
              e.index, e.old_value, e.new_value);
        r.add_text(e.func, sizeof(e.func) - 1);
        r.add("\"");
        add_stack(r, e.stack, e.stack_count);
        r.add("}");
    }
    r.add("]}");
    r.send();
}

namespace {

// The nearest event of `type` before index `idx`, looking back at most kWatchLookBack events and never
// before `oldest`.
const CpuTraceEvent *nearest_before(uint64_t idx, uint64_t oldest, uint8_t type)
{
    // The walk stops after kWatchLookBack events, at index 0, or at oldest, the first index still
    // in the ring. Whichever comes first ends it.
    for (uint64_t back = 1; back <= kWatchLookBack && idx >= back && idx - back >= oldest; back++) {
        const CpuTraceEvent *e = cpu_trace_event_at(idx - back);
        if (e && e->event == type)
            return e;
    }
    return nullptr;
}

}  // namespace

void dbg_cmd_wram_watch_log_get(const char *args)
{
    DbgHold hold("wram_watch_log_get");
    if (!hold)
        return;
    char target[32] = {0};
    // The target is at most 31 characters. Frames are decimal, and the default to is the current
    // frame counter.
    int from = 0, to = snes_frame_counter, limit = 64;
    if (std::sscanf(args, "%31s %d %d %d", target, &from, &to, &limit) < 1) {
        send_fmt("{\"ok\":false,\"error\":\"usage: wram_watch_log_get <hex_addr|all> [from_frame=0] "
                 "[to_frame=current] [limit=64]\"}");
        return;
    }
    // A limit below 1 falls back to 64, then is capped at kWatchLogMaxLimit.
    if (limit < 1)
        limit = 64;
    if (limit > (int)kWatchLogMaxLimit)
        limit = kWatchLogMaxLimit;
    if (to < from) {
        send_fmt("{\"ok\":false,\"error\":\"to_frame < from_frame\"}");
        return;
    }
    // "all" or "*" matches every address. Otherwise the target is hex with an optional $ prefix,
    // truncated to 16 bits; unreadable text parses as 0.
    bool all = std::strcmp(target, "all") == 0 || std::strcmp(target, "*") == 0;
    uint16_t address = 0;
    if (!all)
        address = (uint16_t)std::strtoul(target[0] == '$' ? target + 1 : target, nullptr, 16);
    uint64_t capacity = cpu_trace_capacity();
    if (capacity == 0) {
        send_fmt("{\"ok\":false,\"error\":\"cpu trace ring unavailable\"}");
        return;
    }
    uint64_t write_index = cpu_trace_write_index();
    // oldest is the first index still held. With write_index 100 and capacity 64 it is 36; with
    // write_index 10 it is 0.
    uint64_t oldest = write_index - (write_index < capacity ? write_index : capacity);
    DbgReply head(s_small, sizeof(s_small));
    head.add("{\"ok\":true,\"addr\":\"");
    head.add_text(all ? "all" : target, 31);
    head.add("\",\"from_frame\":%d,\"to_frame\":%d,\"limit\":%d,\"order\":\"oldest_first\",\"ring_idx\":%llu,"
             "\"ring_capacity\":%llu,\"events\":[",
             from, to, limit, (unsigned long long)write_index, (unsigned long long)capacity);
    // The reply is streamed in pieces: this header, then each event on its own, then the tail. A
    // failed send returns at once and sends nothing more.
    if (!send_all_bounded(s_small, (long long)head.length()))
        return;
    int sent = 0, matched = 0;
    for (uint64_t idx = oldest; idx < write_index; idx++) {
        const CpuTraceEvent *e = cpu_trace_event_at(idx);
        // Only work-RAM write events inside the frame window, and at the address unless all was
        // given, are counted.
        if (e && e->event == kCpuEvWram && (int64_t)(int32_t)e->frame >= from && (int64_t)(int32_t)e->frame <= to &&
            (all || e->addr16 == address)) {
            // matched counts every hit, including those past the limit. Only the first limit
            // events, oldest first, are sent.
            matched++;
            if (sent < limit) {
                // Each event carries the nearest earlier function and block events within the
                // look-back. When none is found, those fields print as 0.
                const CpuTraceEvent *func = nearest_before(idx, oldest, kCpuEvFunc);
                const CpuTraceEvent *block = nearest_before(idx, oldest, kCpuEvBlock);
                char piece[1024];
                int n = std::snprintf(
                    piece, sizeof(piece),
                    "%s{\"idx\":%llu,\"frame\":%d,\"pc24\":\"0x%06X\",\"addr\":\"0x%04X\",\"bank\":\"0x%02X\","
                    "\"width\":%u,\"byte_index\":%u,\"byte_new\":\"0x%02X\",\"old_value\":\"0x%04X\","
                    "\"new_value\":\"0x%04X\",\"A\":\"0x%04X\",\"X\":\"0x%04X\",\"Y\":\"0x%04X\",\"S\":\"0x%04X\","
                    "\"D\":\"0x%04X\",\"DB\":\"0x%02X\",\"PB\":\"0x%02X\",\"P\":\"0x%02X\",\"m_flag\":%u,"
                    "\"x_flag\":%u,\"func_pc\":\"0x%06X\",\"func_hash\":\"0x%08X\",\"block_pc\":\"0x%06X\"}",
                    sent ? "," : "", (unsigned long long)idx, (int32_t)e->frame, e->pc24, e->addr16, e->bank, e->width,
                    e->extra1 & 0xFF, e->extra0, e->old_value, e->new_value, e->A, e->X, e->Y, e->S, e->D, e->DB,
                    e->PB, e->P, e->m_flag, e->x_flag, func ? func->pc24 : 0, func ? func->hash : 0,
                    block ? block->pc24 : 0);
                if (!send_all_bounded(piece, n))
                    return;
                sent++;
            }
        }
        // Events recorded while the reply goes out are included.
        write_index = cpu_trace_write_index();
    }
    char tail[96];
    // returned is the number of events actually sent. The trailing newline ends the reply.
    int n = std::snprintf(tail, sizeof(tail), "],\"returned\":%d,\"matched\":%d}\n", sent, matched);
    send_all_bounded(tail, n);
}
