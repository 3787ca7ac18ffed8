// Debug commands of the reverse debugger: breakpoints on block PCs and single-block steps (the guest is
// held at the block-entry hook), write watches that hold the guest inside a work-RAM write, the polled
// watchpoints, the block index, the work-RAM anchors, and the reconstruction of work RAM at a past block
// from the nearest anchor and the work-RAM trace.
// Threading: server thread only. Arming publishes each entry before the count that makes it visible;
// every command that reads a table, a ring or the machine does so under the hold. The continue commands
// only clear the pause word.
#include "console/snes.h"
#include "diagnostics/debug_reply.h"
#include "diagnostics/debug_server_internal.h"
#include "diagnostics/exec_trace.h"
#include "diagnostics/rdb_watch.h"
#include "diagnostics/write_trace.h"

#include <cstdio>
#include <cstring>

namespace {

// Only the first kTokensMax tokens of a command are read; any further tokens are ignored.
enum : uint32_t {
    kTokensMax = 4,
    kTokenChars = 40,
    kAnchorListStop = 961,  // the anchor list of tier3_anchor_status ends once it reaches this length
    kWramDumpMax = 4096,
    kWramDumpDefault = 128,
    kDefaultAnchorInterval = 4096,
};

// Room for 4096 bytes as hex and the reply's other members.
char s_wram_reply[2 * kWramDumpMax + 1024];
// The work RAM rebuilt by wram_at_block.
uint8_t s_wram_scratch[kWorkRamBytes];

// Blank-separated tokens of the argument text, each cut to kTokenChars characters (a cut token is
// marked so that it never reads as a number).
struct Tokens {
    uint32_t count = 0;
    // Each token gets kTokenChars characters, one more for the cut marker and one for the
    // terminating NUL.
    char text[kTokensMax][kTokenChars + 2];
};

// args is dereferenced without a test, so it must not be null.
Tokens split(const char *args)
{
    Tokens t;
    const char *p = args;
    while (*p && t.count < kTokensMax) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p)
            break;
        size_t n = 0;
        while (p[n] && p[n] != ' ' && p[n] != '\t')
            n++;
        // A 45-character token keeps 41 bytes: character 40 becomes '!' and a NUL follows. The '!'
        // makes both parse_hex and parse_dec refuse the cut token.
        size_t keep = n > kTokenChars ? kTokenChars + 1 : n;
        std::memcpy(t.text[t.count], p, keep);
        if (n > kTokenChars)
            t.text[t.count][kTokenChars] = '!';
        t.text[t.count][keep] = 0;
        t.count++;
        // p moves past the whole token, including any characters that were cut, so the next token
        // starts after it.
        p += n;
    }
    return t;
}

// A whole token as a hex number (an optional 0x prefix) not above max.
bool parse_hex(const char *text, uint64_t max, uint64_t *out)
{
    // A token that is only "0x" is empty after the prefix and is refused.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    if (!*text)
        return false;
    uint64_t value = 0;
    for (; *text; text++) {
        char c = *text;
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = (uint32_t)(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = (uint32_t)(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = (uint32_t)(c - 'A' + 10);
        else
            return false;
        // The test before the shift keeps the shift itself from overflowing. With max 0xFFFF, a
        // value of 0x1000 is refused before a fifth digit is shifted in. The test after the shift
        // catches values such as 0x1FFFF that go past max within the last digit.
        if (value > (max >> 4))
            return false;
        value = (value << 4) | d;
        if (value > max)
            return false;
    }
    *out = value;
    return true;
}

// A whole token as a decimal number not above max.
bool parse_dec(const char *text, uint64_t max, uint64_t *out)
{
    if (!*text)
        return false;
    uint64_t value = 0;
    for (; *text; text++) {
        if (*text < '0' || *text > '9')
            return false;
        uint64_t d = (uint64_t)(*text - '0');
        // The test keeps value * 10 + d from ever exceeding max. With max 4294967295 and value
        // 429496729, d 6 is refused because (max - 6) / 10 = 429496728, while d 5 passes and gives
        // exactly 4294967295.
        if (value > (max - d) / 10)
            return false;
        value = value * 10 + d;
    }
    *out = value;
    return true;
}

void release_guest()
{
    // The pause word is cleared before the park points are woken, so a woken waiter already sees
    // it as 0.
    g_dbg_run.paused.store(0);
    dbg_wake_park_points();
}

void reply_watch_out_of_range(const char *command, uint64_t offset)
{
    send_fmt("{\"error\":\"%s: offset 0x%llx lies outside work RAM (0-0x1ffff)\"}", command, (unsigned long long)offset);
}

}  // namespace

// ---- breakpoints and block steps ----

void dbg_cmd_break_add(const char *args)
{
    Tokens t = split(args);
    uint64_t pc = 0;
    if (t.count < 1 || !parse_hex(t.text[0], 0xFFFFFFFFull, &pc)) {
        send_fmt("{\"error\":\"usage: break_add <hex_pc>\"}");
        return;
    }
    // A relaxed read of the count is enough here because only the server thread adds entries. The
    // same PC can be added twice and then takes two slots.
    int32_t count = g_break.count.load(std::memory_order_relaxed);
    if (count >= (int32_t)kBreakPcMax) {
        send_fmt("{\"error\":\"break table full (max %d)\"}", (int)kBreakPcMax);
        return;
    }
    // The PC is stored before the release store of the count, so a hook that reads the count with
    // acquire ordering also sees this entry.
    g_break.pcs[count].store((uint32_t)pc, std::memory_order_relaxed);
    g_break.count.store(count + 1, std::memory_order_release);
    g_break.armed.store(1, std::memory_order_release);
    send_fmt("{\"ok\":true,\"pc\":\"0x%06x\",\"count\":%d}", (uint32_t)pc, count + 1);
}

void dbg_cmd_break_clear(const char *)
{
    // The table is disarmed before the count drops to 0. The old PCs stay in their slots until
    // later adds overwrite them.
    g_break.armed.store(0, std::memory_order_release);
    g_break.count.store(0, std::memory_order_release);
    send_fmt("{\"ok\":true}");
}

void dbg_cmd_break_list(const char *)
{
    DbgHold hold("break_list");
    if (!hold)
        return;
    static char s_reply[512];
    DbgReply r(s_reply, sizeof(s_reply));
    int32_t count = g_break.count.load();
    // The count is capped so the loop never reads past the table.
    if (count > (int32_t)kBreakPcMax)
        count = kBreakPcMax;
    r.add("{\"count\":%d,\"pcs\":[", count);
    for (int32_t i = 0; i < count; i++)
        r.add("%s\"0x%06x\"", i ? "," : "", g_break.pcs[i].load());
    r.add("]}");
    r.send();
}

void dbg_cmd_break_continue(const char *)
{
    release_guest();
    send_fmt("{\"ok\":true}");
}

void dbg_cmd_step_block(const char *)
{
    // The step request is published before the pause word is cleared, so the guest sees it as soon
    // as it resumes.
    g_break.step_pending.store(1, std::memory_order_release);
    release_guest();
    send_fmt("{\"ok\":true}");
}

// ---- write watches ----

void dbg_cmd_watch_add(const char *args)
{
    Tokens t = split(args);
    uint64_t offset = 0, value = 0;
    // A second token makes the watch fire only on a matching value, which must fit in 16 bits.
    bool has_value = t.count >= 2;
    if (t.count < 1 || !parse_hex(t.text[0], 0xFFFFFFFFull, &offset) ||
        (has_value && !parse_hex(t.text[1], 0xFFFF, &value))) {
        send_fmt("{\"error\":\"usage: watch_add <hex_addr> [hex_val]\"}");
        return;
    }
    // The offset is checked against work RAM before the watch is added to the table.
    if (offset >= kWorkRamBytes) {
        reply_watch_out_of_range("watch_add", offset);
        return;
    }
    // A value of -1 means any value. A negative index means the table is full, and the reply's
    // count is reported as index + 1.
    int32_t index = rdb_watch_add((uint32_t)offset, has_value ? (int32_t)value : -1);
    if (index < 0) {
        send_fmt("{\"error\":\"watch table full (max %d)\"}", (int)kRdbWatchMax);
        return;
    }
    if (has_value)
        send_fmt("{\"ok\":true,\"idx\":%d,\"addr\":\"0x%05x\",\"match_val\":\"0x%04x\",\"count\":%d}", index,
                 (uint32_t)offset, (uint32_t)value, index + 1);
    else
        send_fmt("{\"ok\":true,\"idx\":%d,\"addr\":\"0x%05x\",\"match_val\":\"any\",\"count\":%d}", index,
                 (uint32_t)offset, index + 1);
}

void dbg_cmd_watch_clear(const char *)
{
    rdb_watch_clear();
    send_fmt("{\"ok\":true}");
}

void dbg_cmd_watch_list(const char *)
{
    DbgHold hold("watch_list");
    if (!hold)
        return;
    static char s_reply[2048];
    DbgReply r(s_reply, sizeof(s_reply));
    int32_t count = g_rdb_watches.count.load();
    if (count > (int32_t)kRdbWatchMax)
        count = kRdbWatchMax;
    r.add("{\"count\":%d,\"watches\":[", count);
    for (int32_t i = 0; i < count; i++) {
        const RdbWatch &w = g_rdb_watches.watches[i];
        int32_t value = w.value.load();
        r.add("%s{\"idx\":%d,\"addr\":\"0x%05x\",", i ? "," : "", i, (uint32_t)w.offset.load());
        // A stored value of -1 is shown as "any", matching the value watch_add stores for a watch
        // without a value.
        if (value == -1)
            r.add("\"match_val\":\"any\"}");
        else
            r.add("\"match_val\":\"0x%04x\"}", (uint32_t)value);
    }
    r.add("]}");
    r.send();
}

void dbg_cmd_watch_continue(const char *)
{
    release_guest();
    send_fmt("{\"ok\":true}");
}

// ---- polled watchpoints ----

void dbg_cmd_watch(const char *args)
{
    Tokens t = split(args);
    uint64_t offset = 0;
    if (t.count < 1 || !parse_hex(t.text[0], 0xFFFFFFFFull, &offset)) {
        send_fmt("{\"error\":\"usage: watch <hex_addr>\"}");
        return;
    }
    if (offset >= kWorkRamBytes) {
        reply_watch_out_of_range("watch", offset);
        return;
    }
    // The hold is taken only after the arguments pass, so a bad command never stops the guest.
    DbgHold hold("watch");
    if (!hold)
        return;
    // A negative slot means no watchpoint slot is free.
    int32_t slot = watchpoint_add((uint32_t)offset);
    if (slot < 0) {
        send_fmt("{\"error\":\"no free watchpoint slots\"}");
        return;
    }
    send_fmt("{\"ok\":true,\"slot\":%d,\"addr\":\"0x%x\"}", slot, (uint32_t)offset);
}

void dbg_cmd_unwatch(const char *args)
{
    Tokens t = split(args);
    uint64_t offset = 0;
    if (t.count < 1 || !parse_hex(t.text[0], 0xFFFFFFFFull, &offset)) {
        send_fmt("{\"error\":\"usage: unwatch <hex_addr>\"}");
        return;
    }
    if (offset >= kWorkRamBytes) {
        reply_watch_out_of_range("unwatch", offset);
        return;
    }
    DbgHold hold("unwatch");
    if (!hold)
        return;
    // A negative result means no watchpoint covers that offset.
    if (watchpoint_remove((uint32_t)offset) < 0) {
        send_fmt("{\"error\":\"watchpoint not found\"}");
        return;
    }
    send_fmt("{\"ok\":true,\"cleared\":\"0x%x\"}", (uint32_t)offset);
}

// ---- block index and anchors ----

void dbg_cmd_block_idx_now(const char *)
{
    DbgHold hold("block_idx_now");
    if (!hold)
        return;
    // The block counter and the frame counter are read under one hold, so the two belong to the
    // same moment.
    send_fmt("{\"ok\":true,\"block_idx\":%llu,\"frame\":%d}", (unsigned long long)g_block_counter,
             snes_frame_counter);
}

void dbg_cmd_tier3_anchor_on(const char *args)
{
    Tokens t = split(args);
    uint64_t interval = kDefaultAnchorInterval;
    // Unlike the optional arguments of wram_at_block, an interval that does not read is an error
    // here, not a default.
    if (t.count >= 1 && !parse_dec(t.text[0], 0xFFFFFFFFull, &interval)) {
        send_fmt("{\"ok\":false,\"error\":\"usage: tier3_anchor_on [interval]\"}");
        return;
    }
    // An interval of 0 is raised to 1.
    if (interval == 0)
        interval = 1;
    DbgHold hold("tier3_anchor_on");
    if (!hold)
        return;
    // False from exec_anchor_enable is reported as a lack of memory for the anchors.
    if (!exec_anchor_enable((uint32_t)interval)) {
        send_fmt("{\"ok\":false,\"error\":\"no memory for the anchors\"}");
        return;
    }
    send_fmt("{\"ok\":true,\"interval\":%u,\"ring_size\":%d}", (uint32_t)interval, (int)kAnchorSlots);
}

void dbg_cmd_tier3_anchor_off(const char *)
{
    DbgHold hold("tier3_anchor_off");
    if (!hold)
        return;
    exec_anchor_disable();
    // The count reported is the anchor count as it stands after disabling.
    send_fmt("{\"ok\":true,\"count\":%d}", (int)g_anchor.count.load());
}

void dbg_cmd_tier3_anchor_status(const char *)
{
    DbgHold hold("tier3_anchor_status");
    if (!hold)
        return;
    // The buffer runs 64 bytes past the stop, so the entry that crosses the stop still fits.
    static char s_list[kAnchorListStop + 64];
    DbgReply list(s_list, sizeof(s_list));
    uint32_t count = g_anchor.count.load();
    uint32_t write = g_anchor.write_index.load();
    if (count > kAnchorSlots)
        count = kAnchorSlots;
    for (uint32_t i = 0; i < count && list.length() < kAnchorListStop; i++) {
        // Slots are visited from the oldest to the newest: with write 5 and count 3 the loop reads
        // slots 2, 3 and 4. A slot that yields null ends the list.
        const WramAnchor *a = exec_anchor_slot((write - count + i) % kAnchorSlots);
        if (!a)
            break;
        list.add("%s{\"bi\":%llu,\"f\":%d}", i ? "," : "", (unsigned long long)a->block_index, (int)a->frame);
    }
    // The list text is inserted whole through %s.
    send_fmt("{\"ok\":true,\"active\":%d,\"interval\":%u,\"count\":%d,\"anchors\":[%s]}", (int)g_anchor.active.load(),
             g_anchor.interval.load(), (int)count, s_list);
}

// ---- work RAM in the past ----

void dbg_cmd_wram_at_block(const char *args)
{
    Tokens t = split(args);
    if (t.count == 0) {
        send_fmt("{\"ok\":false,\"error\":\"usage: wram_at_block <block_idx> [start_addr] [len]\"}");
        return;
    }
    uint64_t target = 0;
    // The target may use the full 64-bit range.
    if (!parse_dec(t.text[0], UINT64_MAX, &target)) {
        send_fmt("{\"ok\":false,\"error\":\"bad args\"}");
        return;
    }
    // Like a scan of "%llu %x %u": what follows an unreadable number keeps its default.
    uint64_t start = 0, len = kWramDumpDefault;
    // A start address that does not read leaves both start and len at their defaults.
    if (t.count >= 2 && parse_hex(t.text[1], 0xFFFFFFFFull, &start)) {
        if (t.count >= 3)
            parse_dec(t.text[2], 0xFFFFFFFFull, &len);
    }
    // A length of 0 becomes 1, so at least one byte is always shown.
    if (len == 0)
        len = 1;
    if (len > kWramDumpMax)
        len = kWramDumpMax;
    // A start past work RAM falls back to 0 instead of being refused.
    if (start > kWorkRamBytes - 1)
        start = 0;
    // Since start is at most kWorkRamBytes - 1, the cut length is never below 1.
    if (start + len > kWorkRamBytes)
        len = kWorkRamBytes - start;

    DbgHold hold("wram_at_block");
    if (!hold)
        return;
    // The anchor with the largest block index not above the target; the older one of equals.
    const WramAnchor *anchor = nullptr;
    uint32_t count = g_anchor.count.load();
    uint32_t write = g_anchor.write_index.load();
    if (count > kAnchorSlots)
        count = kAnchorSlots;
    for (uint32_t i = 0; i < count; i++) {
        const WramAnchor *a = exec_anchor_slot((write - count + i) % kAnchorSlots);
        // The strict > keeps the first of equal block indices found in the oldest-first walk.
        if (a && a->block_index <= target && (!anchor || a->block_index > anchor->block_index))
            anchor = a;
    }
    uint64_t from = 0;
    if (anchor) {
        std::memcpy(s_wram_scratch, anchor->wram, kWorkRamBytes);
        from = anchor->block_index;
    } else {
        // With no anchor, the rebuild starts from zeroed work RAM and replays from block 0.
        std::memset(s_wram_scratch, 0, kWorkRamBytes);
    }
    // The anchor holds work RAM at its block's entry: that block's own writes are replayed too.
    int32_t applied = 0;
    long long lowest = -1, highest = -1;
    // lowest and highest span every held trace entry, including the ones skipped below. Both stay
    // -1 when the trace is empty.
    int32_t held = wram_trace_held();
    for (int32_t i = 0; i < held; i++) {
        const WramTraceEntry *e = wram_trace_at((uint32_t)i);
        if (!e)
            break;
        long long bi = (long long)e->block_index;
        if (lowest < 0 || bi < lowest)
            lowest = bi;
        if (bi > highest)
            highest = bi;
        // Only entries from the anchor's block through the target, both inclusive, are applied.
        // Entries are applied in the order wram_trace_at returns them, so a later entry at the
        // same offset overwrites an earlier one.
        if (e->block_index < from || e->block_index > target || e->offset >= kWorkRamBytes)
            continue;
        s_wram_scratch[e->offset] = (uint8_t)e->new_value;
        // A 2-byte write puts its high byte at offset + 1. That byte is dropped when the write
        // starts at the last byte of work RAM.
        if (e->width == 2 && e->offset < kWorkRamBytes - 1)
            s_wram_scratch[e->offset + 1] = (uint8_t)(e->new_value >> 8);
        applied++;
    }

    static const char kHex[] = "0123456789abcdef";
    DbgReply r(s_wram_reply, sizeof(s_wram_reply));
    // anchor_bi is -1 when no anchor lies at or before the target.
    r.add("{\"ok\":true,\"target_bi\":%llu,\"anchor_bi\":%lld,\"applied_writes\":%d,\"trace_bi_range\":[%lld,%lld],"
          "\"start\":\"0x%05x\",\"len\":%u,\"hex\":\"",
          (unsigned long long)target, anchor ? (long long)anchor->block_index : -1LL, applied, lowest, highest,
          (uint32_t)start, (uint32_t)len);
    // len is at most kWramDumpMax, so the 2 * len hex characters and the NUL always fit.
    static char s_hex[2 * kWramDumpMax + 1];
    for (uint64_t i = 0; i < len; i++) {
        uint8_t b = s_wram_scratch[start + i];
        s_hex[2 * i] = kHex[b >> 4];
        s_hex[2 * i + 1] = kHex[b & 15];
    }
    s_hex[2 * len] = 0;
    r.add("%s\"}", s_hex);
    r.send();
}

void dbg_cmd_wram_first_change(const char *args)
{
    Tokens t = split(args);
    if (t.count == 0) {
        send_fmt("{\"ok\":false,\"error\":\"usage: wram_first_change <hex_addr> [from_block=0] [to_block=current]\"}");
        return;
    }
    uint64_t offset = 0;
    if (!parse_hex(t.text[0], 0xFFFFFFFFull, &offset)) {
        send_fmt("{\"ok\":false,\"error\":\"bad args\"}");
        return;
    }
    DbgHold hold("wram_first_change");
    if (!hold)
        return;
    // Like a scan of "%x %llu %llu": what follows an unreadable number keeps its default.
    uint64_t from = 0, to = g_block_counter;
    // to defaults to the current block counter, read under the hold. As with wram_at_block, a from
    // that does not read leaves both from and to at their defaults.
    if (t.count >= 2 && parse_dec(t.text[1], UINT64_MAX, &from)) {
        if (t.count >= 3)
            parse_dec(t.text[2], UINT64_MAX, &to);
    }
    int32_t held = wram_trace_held();
    for (int32_t i = 0; i < held; i++) {
        const WramTraceEntry *e = wram_trace_at((uint32_t)i);
        if (!e)
            break;
        if (e->block_index < from || e->block_index > to)
            continue;
        // A 2-byte write also matches when the asked offset is its high byte, at offset + 1.
        bool hit = e->offset == offset || (e->width == 2 && (uint64_t)e->offset + 1 == offset);
        if (!hit)
            continue;
        // The first matching entry in trace order is the one reported; the handler returns right
        // after sending it.
        static char s_reply[512];
        DbgReply r(s_reply, sizeof(s_reply));
        r.add("{\"ok\":true,\"found\":true,\"bi\":%llu,\"frame\":%d,\"adr\":\"0x%05x\",\"val\":\"0x%04x\",\"w\":%u,"
              "\"func\":\"",
              (unsigned long long)e->block_index, (int)e->frame, e->offset, (uint32_t)e->new_value,
              (uint32_t)e->width);
        // func and caller are copied from fixed-size fields, bounded at one less than each field's
        // size.
        r.add_text(e->func, sizeof(e->func) - 1);
        r.add("\",\"parent\":\"");
        r.add_text(e->caller, sizeof(e->caller) - 1);
        r.add("\"}");
        r.send();
        return;
    }
    // When nothing matches, the reply repeats the range that was searched.
    send_fmt("{\"ok\":true,\"found\":false,\"addr\":\"0x%05x\",\"from_bi\":%llu,\"to_bi\":%llu}", (uint32_t)offset,
             (unsigned long long)from, (unsigned long long)to);
}
