// Debug commands of the execution traces: arming, resetting and reading the block trace (with PC ranges
// and paging), the call trace, the return-decision (RTS) trace and the OAM-block trace. Every command
// runs under the hold, so the rings stand still while it reads.
// Threading: server thread only.
#include "diagnostics/debug_reply.h"
#include "diagnostics/debug_server_internal.h"
#include "diagnostics/exec_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reply sizes and limits. The block and call readers share a 512 KiB buffer, and the RTS and
// OAM-block readers share a 1 MiB one. Each loop compares the reply length with its stop value
// before adding an entry. The stop lies below the buffer size, and the slack above it holds the
// last entry and the closing fields.
enum : size_t {
    kBlockReply = 512 * 1024,
    kBlockStop = 520191,
    kWindowReply = 1024 * 1024,
    kWindowStop = 1048176,
    kSlack = 16 * 1024,
    kKeyValueMax = 47,
    kWindowLimitMax = 4000,
};

// Static reply buffers, each shared by the readers of its size; only the server thread runs these
// commands.
char s_block_reply[kBlockReply + kSlack];
char s_window_reply[kWindowReply + kSlack];

// A key=value in the argument text: the key must start the text or follow a character that cannot be
// part of a key name (so "from=" is not found inside "idx_from="). The value runs to the next blank or
// the end, cut to 47 characters.
bool find_key(const char *args, const char *key, char out[kKeyValueMax + 1])
{
    size_t key_length = std::strlen(key);
    // Walks every occurrence of the key. Searching "idx_from=5 from=10" for "from=" first hits
    // inside "idx_from=", which follows '_' and is skipped; the hit after the blank then yields
    // "10".
    for (const char *p = std::strstr(args, key); p; p = std::strstr(p + 1, key)) {
        if (p != args) {
            char before = p[-1];
            if (before == '_' || (before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') ||
                (before >= '0' && before <= '9'))
                continue;
        }
        const char *v = p + key_length;
        size_t n = 0;
        // A value longer than 47 characters is cut there, so out always has room for the
        // terminator.
        while (v[n] && v[n] != ' ' && v[n] != '\t' && v[n] != '\n' && n < kKeyValueMax) {
            out[n] = v[n];
            n++;
        }
        out[n] = 0;
        return true;
    }
    // When the key is absent, out is emptied and false returned, so callers keep their defaults.
    out[0] = 0;
    return false;
}

bool key_long(const char *args, const char *key, long long *value, int base = 10)
{
    char text[kKeyValueMax + 1];
    // strtoll reads what it can, so a value that is not a number gives 0. With base 16 an "0x"
    // prefix is accepted: "pc_lo=0x8000" and "pc_lo=8000" both give 0x8000.
    if (!find_key(args, key, text))
        return false;
    *value = std::strtoll(text, nullptr, base);
    return true;
}

void add_reg(DbgReply &r, const char *name, uint32_t value)
{
    // An all-ones value is printed as "?"; any other prints its low 16 bits.
    if (value == 0xFFFFFFFFu)
        r.add(",\"%s\":\"?\"", name);
    else
        r.add(",\"%s\":\"0x%04x\"", name, value & 0xFFFF);
}

// Two hex numbers with hi >= lo; false otherwise.
bool scan_window(const char *args, uint32_t *lo, uint32_t *hi)
{
    unsigned a = 0, b = 0;
    // Both numbers are required and the range may not run backwards: "8000 80ff" gives 0x8000 to
    // 0x80ff, "80ff 8000" is refused, and lo equal to hi is allowed.
    if (std::sscanf(args, "%x %x", &a, &b) != 2 || b < a)
        return false;
    *lo = a;
    *hi = b;
    return true;
}

void window_defaults(const char *args, int *from, int *to, int *limit)
{
    *from = 0;
    *to = 2147483647;
    *limit = 512;
    // sscanf stops at the first number it cannot read, so missing trailing values keep their
    // defaults: "10 20" gives frames 10 to 20 with limit 512. Only the top of the limit is capped,
    // at 4000; a limit of zero or less lets no entry through.
    std::sscanf(args, "%d %d %d", from, to, limit);
    if (*limit > (int)kWindowLimitMax)
        *limit = kWindowLimitMax;
}

}  // namespace

// ---- arming and reset ----

void dbg_cmd_trace_blocks(const char *)
{
    DbgHold hold("trace_blocks");
    if (!hold)
        return;
    if (!exec_block_trace_arm())
        g_block_trace.enabled.store(1);  // the storage it has keeps recording
    send_fmt("{\"ok\":true,\"max_entries\":%d}", (int)exec_block_trace_capacity());
}

void dbg_cmd_trace_blocks_reset(const char *)
{
    DbgHold hold("trace_blocks_reset");
    if (!hold)
        return;
    exec_block_trace_reset();
    send_fmt("{\"ok\":true}");
}

void dbg_cmd_trace_blocks_range(const char *args)
{
    DbgHold hold("trace_blocks_range");
    if (!hold)
        return;
    uint32_t lo = 0, hi = 0;
    if (!scan_window(args, &lo, &hi)) {
        send_fmt("{\"error\":\"usage: trace_blocks_range <hex_lo> <hex_hi>\"}");
        return;
    }
    // Ranges are appended. The count is stored after both bounds, so a slot joins the table only
    // once it is complete. Bounds keep 24 bits, so 0x1234567 is stored as 0x234567.
    int32_t slot = g_block_trace.nranges.load();
    if (slot >= (int32_t)kExecRangeMax) {
        send_fmt("{\"error\":\"block trace range table full (max %d)\"}", (int)kExecRangeMax);
        return;
    }
    g_block_trace.lo[slot].store(lo & 0xFFFFFF);
    g_block_trace.hi[slot].store(hi & 0xFFFFFF);
    g_block_trace.nranges.store(slot + 1);
    send_fmt("{\"ok\":true,\"slot\":%d,\"lo\":\"0x%06x\",\"hi\":\"0x%06x\"}", slot, lo & 0xFFFFFF, hi & 0xFFFFFF);
}

void dbg_cmd_trace_calls(const char *)
{
    DbgHold hold("trace_calls");
    if (!hold)
        return;
    if (!exec_call_trace_arm())
        g_call_trace.enabled.store(1);
    send_fmt("{\"ok\":true,\"max_entries\":%d}", (int)exec_call_trace_capacity());
}

void dbg_cmd_trace_calls_reset(const char *)
{
    DbgHold hold("trace_calls_reset");
    if (!hold)
        return;
    exec_call_trace_reset();
    send_fmt("{\"ok\":true}");
}

void dbg_cmd_rtstrace_range(const char *args)
{
    DbgHold hold("rtstrace_range");
    if (!hold)
        return;
    uint32_t lo = 0, hi = 0;
    if (!scan_window(args, &lo, &hi)) {
        send_fmt("{\"ok\":false,\"error\":\"usage: rtstrace_range <lo> <hi>\"}");
        return;
    }
    exec_rts_trace_set_window(lo, hi);
    send_fmt("{\"ok\":true,\"lo\":\"0x%06x\",\"hi\":\"0x%06x\"}", lo, hi);
}

void dbg_cmd_oamblk_range(const char *args)
{
    DbgHold hold("oamblk_range");
    if (!hold)
        return;
    uint32_t lo = 0, hi = 0;
    if (!scan_window(args, &lo, &hi)) {
        send_fmt("{\"ok\":false,\"error\":\"usage: oamblk_range <lo> <hi>\"}");
        return;
    }
    exec_oam_block_set_window(lo, hi);
    send_fmt("{\"ok\":true,\"lo\":\"0x%06x\",\"hi\":\"0x%06x\"}", lo, hi);
}

// ---- readers ----

void dbg_cmd_get_block_trace(const char *args)
{
    DbgHold hold("get_block_trace");
    if (!hold)
        return;
    // idx_from and idx_lim choose where in the held entries to start and how many matching entries
    // to emit; a negative start becomes 0 and a limit under 1 becomes 1. from and to filter by
    // frame and stay off at -1.
    long long idx_from = 0, idx_lim = kBlockTraceCapacity, from = -1, to = -1;
    key_long(args, "idx_from=", &idx_from);
    key_long(args, "idx_lim=", &idx_lim);
    key_long(args, "from=", &from);
    key_long(args, "to=", &to);
    if (idx_from < 0)
        idx_from = 0;
    if (idx_lim < 1)
        idx_lim = 1;
    char func[kKeyValueMax + 1];
    bool by_func = find_key(args, "func=", func);
    long long pc_lo = 0, pc_hi = 0xFFFFFF;
    // Either pc key turns the pc filter on, and the bound not given keeps 0 or 0xFFFFFF. So
    // "pc_lo=8000" alone passes every pc from 0x8000 up.
    bool by_pc = key_long(args, "pc_lo=", &pc_lo, 16);
    by_pc = key_long(args, "pc_hi=", &pc_hi, 16) || by_pc;

    // held is read once, so the entry count, the walk and total all agree.
    int32_t held = g_block_trace.held.load();
    DbgReply r(s_block_reply, sizeof(s_block_reply));
    r.add("{\"entries\":%d,\"log\":[", held);
    long long emitted = 0;
    long long pos = idx_from;
    // pos advances over filtered-out entries too, while emitted counts only those sent. The walk
    // ends at the last held entry, at idx_lim matches, or once the reply has passed its stop
    // length.
    for (; pos < held && emitted < idx_lim && r.length() <= kBlockStop; pos++) {
        const BlockTraceEntry *e = exec_block_trace_at((uint32_t)pos);
        if (!e)
            break;
        if ((from >= 0 && (long long)e->frame < from) || (to >= 0 && (long long)e->frame > to))
            continue;
        if (by_func && !std::strstr(e->func, func))
            continue;
        if (by_pc && ((long long)e->pc < pc_lo || (long long)e->pc > pc_hi))
            continue;
        r.add("%s{\"f\":%d,\"d\":%d,\"pc\":\"0x%06x\"", emitted ? "," : "", (int32_t)e->frame, (int32_t)e->depth,
              e->pc);
        add_reg(r, "a", e->a);
        add_reg(r, "x", e->x);
        add_reg(r, "y", e->y);
        r.add(",\"bi\":%llu,\"func\":\"", (unsigned long long)e->block_index);
        r.add_text(e->func, sizeof(e->func) - 1);
        r.add("\"}");
        emitted++;
    }
    // next_idx is the idx_from for the next page. With held 1000, idx_from 0, idx_lim 100 and
    // every entry matching, it is 100, and it equals held once the walk reached the end. The clamp
    // covers an idx_from beyond held, where the loop never runs.
    r.add("],\"emitted\":%lld,\"next_idx\":%lld,\"total\":%d}", emitted, pos > held ? (long long)held : pos, held);
    r.send();
}

void dbg_cmd_get_call_trace(const char *args)
{
    DbgHold hold("get_call_trace");
    if (!hold)
        return;
    long long from = -1, to = -1, max_depth = -1;
    key_long(args, "from=", &from);
    key_long(args, "to=", &to);
    key_long(args, "max_depth=", &max_depth);
    char contains[kKeyValueMax + 1];
    bool by_text = find_key(args, "contains=", contains);
    int32_t held = g_call_trace.held.load();
    DbgReply r(s_block_reply, sizeof(s_block_reply));
    r.add("{\"entries\":%d,\"log\":[", held);
    int emitted = 0;
    // There is no paging here: every held entry from the start is walked until the reply passes
    // its stop length. contains matches either the routine or its caller, and max_depth drops
    // entries deeper than it.
    for (int32_t i = 0; i < held && r.length() <= kBlockStop; i++) {
        const CallTraceEntry *e = exec_call_trace_at((uint32_t)i);
        if (!e)
            break;
        if ((from >= 0 && (long long)e->frame < from) || (to >= 0 && (long long)e->frame > to))
            continue;
        if (max_depth >= 0 && (long long)e->depth > max_depth)
            continue;
        if (by_text && !std::strstr(e->func, contains) && !std::strstr(e->caller, contains))
            continue;
        r.add("%s{\"f\":%d,\"d\":%d,\"func\":\"", emitted ? "," : "", (int32_t)e->frame, (int32_t)e->depth);
        r.add_text(e->func, sizeof(e->func) - 1);
        r.add("\",\"parent\":\"");
        r.add_text(e->caller, sizeof(e->caller) - 1);
        r.add("\"}");
        emitted++;
    }
    r.add("],\"emitted\":%d}", emitted);
    r.send();
}

void dbg_cmd_get_rtstrace(const char *args)
{
    DbgHold hold("get_rtstrace");
    if (!hold)
        return;
    int from, to, limit;
    window_defaults(args, &from, &to, &limit);
    uint32_t held = g_rts_trace.held.load();
    DbgReply r(s_window_reply, sizeof(s_window_reply));
    r.add("{\"ok\":true,\"count\":%u,\"log\":[", held);
    int emitted = 0;
    for (uint32_t i = 0; i < held && emitted < limit && r.length() <= kWindowStop; i++) {
        const RtsTraceEntry *e = exec_rts_trace_at(i);
        // Frames are compared as signed 32-bit values against the window from window_defaults.
        if ((int64_t)(int32_t)e->frame < from || (int64_t)(int32_t)e->frame > to)
            continue;
        r.add("%s{\"f\":%d,\"src\":\"0x%06x\",\"fn\":\"", emitted ? "," : "", (int32_t)e->frame, e->source);
        r.add_text(e->func, sizeof(e->func) - 1);
        // E3 and E4 are the low and high bytes of the entry's game_word.
        r.add("\",\"entry_s\":\"0x%04x\",\"ret_s\":\"0x%04x\",\"s_after\":\"0x%04x\",\"popped\":\"0x%06x\","
              "\"hrv\":%d,\"s_eq\":%d,\"found\":%d,\"decision\":\"%s\",\"E3\":\"0x%02x\",\"E4\":\"0x%02x\"}",
              e->entry_s, e->ret_s, e->s_after, e->popped, e->hrv, e->s_equal, e->found,
              exec_rts_decision_name(e->decision), e->game_word & 0xFF, e->game_word >> 8);
        emitted++;
    }
    r.add("],\"emitted\":%d}", emitted);
    r.send();
}

void dbg_cmd_get_oamblk(const char *args)
{
    DbgHold hold("get_oamblk");
    if (!hold)
        return;
    int from, to, limit;
    window_defaults(args, &from, &to, &limit);
    uint32_t held = g_oam_block.held.load();
    DbgReply r(s_window_reply, sizeof(s_window_reply));
    r.add("{\"ok\":true,\"count\":%u,\"log\":[", held);
    int emitted = 0;
    for (uint32_t i = 0; i < held && emitted < limit && r.length() <= kWindowStop; i++) {
        const OamBlockEntry *e = exec_oam_block_at(i);
        if ((int64_t)(int32_t)e->frame < from || (int64_t)(int32_t)e->frame > to)
            continue;
        r.add("%s{\"f\":%d,\"pc\":\"0x%06x\",\"fn\":\"", emitted ? "," : "", (int32_t)e->frame, e->pc);
        r.add_text(e->func, sizeof(e->func) - 1);
        r.add("\",\"par\":\"");
        r.add_text(e->caller, sizeof(e->caller) - 1);
        // e3 and ea are each split into low and high bytes (E3/E4 and EA/EB), while e6 and e8 are
        // printed whole.
        r.add("\",\"dep\":%d,\"A\":\"0x%04x\",\"X\":\"0x%04x\",\"Y\":\"0x%04x\",\"S\":\"0x%04x\",\"D\":\"0x%04x\","
              "\"DB\":\"0x%02x\",\"P\":\"0x%02x\",\"mx\":%d,\"E3\":\"0x%02x\",\"E4\":\"0x%02x\",\"E6\":\"0x%02x\","
              "\"E8\":\"0x%02x\",\"EA\":\"0x%02x\",\"EB\":\"0x%02x\"}",
              (int32_t)e->depth, e->A, e->X, e->Y, e->S, e->D, e->DB, e->P, e->mx, e->e3 & 0xFF, e->e3 >> 8, e->e6,
              e->e8, e->ea & 0xFF, e->ea >> 8);
        emitted++;
    }
    r.add("],\"emitted\":%d}", emitted);
    r.send();
}
