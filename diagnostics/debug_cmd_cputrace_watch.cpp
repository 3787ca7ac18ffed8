// Debug commands of the CPU trace watches and traps: arming and clearing the work-RAM, DB, function and
// block watches and the phantom-PC traps, re-running the default arming, the readers of the trap and
// counter tables, the target-function sampler's stream and the DMA tripwire's record. Replies are built
// whole and sent as one write; the sampler reader sends several lines.
// Threading: server thread. Every command changes or reads the tables only while it holds the emulation
// thread (DbgHold); the reply goes out after the hold is released.
#include "diagnostics/cpu_trace.h"
#include "diagnostics/cpu_trace_watch.h"
#include "diagnostics/debug_server_internal.h"
#include "diagnostics/write_trace.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Text caps bound the replies; each is checked only before a new item starts, so a reply can run
// past its cap by the length of one item.
enum : uint32_t {
    kBlockWatchGetTextMax = 1046527, // no hit is started past this many bytes
    kTrapReplyCapacity = 65536,      // a trap record that would not fit is left out
    kOffrailsTextMax = 7936,         // no bucket is started once the text reaches this
    kNlrTextMax = 16129,             // no site is started once the text reaches this
    // watched_name below holds this many characters plus the terminating zero (80 bytes).
    kWatchedNameMax = 79,
    kBlockListMax = 255,
    kBlockMaxHitsDefault = 8,
    kGm14CountDefault = 256,
    kGm14CountMax = 8192,
    kGm14LineMax = 512,
    kDmaStackMax = 16, // names the DMA tripwire keeps
};

// The name the function watch points at while it is watched.
char watched_name[kWatchedNameMax + 1];

// The text as a JSON string body (escaped); valid until the next call.
const char *esc(const char *text)
{
    // One buffer is reused by every call, so each result must be written into the output before
    // esc is called again; two esc results passed to one formatting call would both point at the
    // last text.
    static std::string s_escaped;
    return dbg_json_escape(text ? text : "", s_escaped);
}

// Every command takes the same static string, emptied here, so the reply from the previous command
// is gone once this is called.
std::string &reply_buffer()
{
    static std::string s_text;
    s_text.clear();
    return s_text;
}

// The reply gets its trailing newline here and goes out in one bounded write, after the caller has
// released its hold.
void send_reply(std::string &text)
{
    text.push_back('\n');
    send_all_bounded(text.data(), (long long)text.size());
}

// Leading numbers read one after another as a scanf list would ("%x %x %u ..."): each field is
// hexadecimal, unsigned or signed decimal; reading stops at the first field that does not parse. Values
// out of range saturate. Returns the number of fields read.
enum class Field { Hex, Unsigned, Signed };
// Example: "7E 0010 2" with Hex, Hex, Unsigned gives 0x7E, 0x10 and 2 and returns 3. The unsigned
// fields go through strtoull, so a minus sign wraps the value (e.g. "-1" becomes the maximum) and
// it then saturates to LLONG_MAX.
int scan_fields(const char *args, const Field *fields, int count, long long *out)
{
    const char *p = args ? args : "";
    for (int i = 0; i < count; i++) {
        char *end = nullptr;
        long long value;
        if (fields[i] == Field::Signed) {
            value = std::strtoll(p, &end, 10);
        } else {
            unsigned long long v = std::strtoull(p, &end, fields[i] == Field::Hex ? 16 : 10);
            value = (long long)(v > (unsigned long long)LLONG_MAX ? (unsigned long long)LLONG_MAX : v);
        }
        // No digits were consumed, so out[i] and every later entry keep the caller's defaults.
        if (end == p)
            return i; // the field keeps its default
        out[i] = value;
        p = end;
    }
    return count;
}

// Clamps into the int32_t range, e.g. 5000000000 becomes INT32_MAX and -5000000000 becomes
// INT32_MIN.
int32_t to_int32(long long value)
{
    return (int32_t)(value < INT32_MIN ? INT32_MIN : (value > INT32_MAX ? INT32_MAX : value));
}

// Writes bare key/value pairs without braces; the caller supplies the separators around them.
void append_regs(std::string &out, const TripRegs &r)
{
    dbg_appendf(
        out,
        "\"A\":\"0x%04x\",\"X\":\"0x%04x\",\"Y\":\"0x%04x\",\"S\":\"0x%04x\",\"D\":\"0x%04x\",\"DB\":\"0x%02x\","
        "\"PB\":\"0x%02x\",\"P\":\"0x%02x\",\"m\":%u,\"x\":%u,\"e\":%u",
        r.A, r.X, r.Y, r.S, r.D, r.DB, r.PB, r.P, r.m, r.x, r.e);
}

template <uint32_t Max, uint32_t Len> void append_stack(std::string &out, const WatchStack<Max, Len> &stack)
{
    // Bounded by both the stored count and the array size Max, so a count larger than the table
    // never reads past names.
    for (uint32_t i = 0; i < stack.count && i < Max; i++)
        dbg_appendf(out, "%s\"%s\"", i ? "," : "", esc(stack.names[i]));
}

void append_history(std::string &out, const BlockHistory &h)
{
    // The history count is capped at kTrapHistoryMax in the same way, so entries past the array
    // are never read.
    for (uint32_t i = 0; i < h.count && i < kTrapHistoryMax; i++)
        dbg_appendf(out, "%s\"0x%06x\"", i ? "," : "", h.pc24[i]);
}

// The fields every trap record ends with, from first_frame on.
void append_trap_tail(std::string &out, const TrapHitCommon &c)
{
    // The trailing comma joins these fields to the register fields that append_regs writes next.
    dbg_appendf(out, "\"first_frame\":%d,\"first_block_idx\":%llu,\"repeat_count\":%d,", c.first_frame,
                (unsigned long long)c.first_block_idx, (int)c.repeat_count);
    append_regs(out, c.regs);
    out += ",\"stack\":[";
    append_stack(out, c.stack);
    out += "],\"block_history\":[";
    append_history(out, c.history);
    // Closes the block_history array and the record's object that the head callback opened.
    out += "]}";
}

// Appends record to out only when the whole reply, closed, still fits its buffer.
void append_if_fits(std::string &out, const std::string &record)
{
    // The 3 spare bytes leave room for the closing "]}" and the newline that send_reply adds, so a
    // record is only taken when the closed reply still fits in kTrapReplyCapacity.
    if (out.size() + record.size() + 3 <= kTrapReplyCapacity)
        out += record;
}

// The "hits" list of a trap reader and the reply's close: each used hit as its own opening fields
// (written by head) and the common trap tail, a whole record at a time while it fits.
template <typename Hit, typename Head>
void append_trap_hits(std::string &out, int32_t count, const Hit *(*hit_at)(int32_t), Head head)
{
    // first stays true until a record has actually been appended, so the leading comma is only
    // used once something precedes it in the list.
    bool first = true;
    std::string record;
    for (int32_t i = 0; i < count; i++) {
        const Hit *h = hit_at(i);
        // Null or unused hit slots are skipped without ending the list.
        if (!h || !h->c.used)
            continue;
        record.assign(first ? "" : ",");
        head(record, *h);
        append_trap_tail(record, h->c);
        size_t before = out.size();
        append_if_fits(out, record);
        // A record that did not fit leaves out unchanged, so first keeps its value; a later,
        // smaller record can still be added.
        first = first && out.size() == before;
    }
    out += "]}";
}

} // namespace

// ---- work-RAM and DB watches, default arming ----

void dbg_cmd_set_wram_watch(const char *args)
{
    // The fields are bank, addr, width, match_value, value and enable; the defaults are width 1,
    // no match, value 0 and enabled.
    static const Field kFields[] = {Field::Hex,      Field::Hex, Field::Unsigned,
                                    Field::Unsigned, Field::Hex, Field::Signed};
    long long v[6] = {0, 0, 1, 0, 0, 1};
    // At least bank, addr and width must parse; the last three are optional.
    if (scan_fields(args, kFields, 6, v) < 3) {
        send_line("{\"error\":\"usage: set_wram_watch <bank> <addr> <width 1|2> [match_value 0|1] [value-hex] "
                  "[enable 0|1]\"}");
        return;
    }
    uint8_t bank = (uint8_t)v[0];
    uint16_t addr = (uint16_t)v[1];
    uint32_t width = (uint32_t)v[2];
    uint32_t match = (uint32_t)v[3];
    uint8_t value = (uint8_t)v[4];
    int32_t enable = to_int32(v[5]);
    int32_t slot;
    {
        DbgHold hold("set_wram_watch");
        if (!hold)
            return;
        // Any width other than 2 is passed as 1, and any nonzero match is passed as 1.
        slot = cpu_trace_set_wram_watch(bank, addr, (uint8_t)(width == 2 ? 2 : 1), match ? 1 : 0, value, enable);
    }
    if (slot < 0) {
        // A failed arm is reported as a full table when the address counts as work RAM here: bank
        // 0x7E or 0x7F, or an address of 0x1FFF or below in a bank with bit 6 clear. For example,
        // bank 0x80 with address 0x0100 counts, but bank 0x40 with address 0x0100 does not.
        bool is_wram = bank == 0x7E || bank == 0x7F || (addr <= 0x1FFF && !(bank & 0x40));
        if (is_wram)
            send_fmt("{\"error\":\"wram watch table full\",\"max\":%u}", (unsigned)kWramWatchEntries);
        else
            send_fmt("{\"error\":\"not work RAM\",\"bank\":\"0x%02X\",\"addr\":\"0x%04X\"}", bank, addr);
        return;
    }
    send_fmt(
        "{\"ok\":true,\"bank\":\"0x%02X\",\"addr\":\"0x%04X\",\"width\":%u,\"match_value\":%u,\"value\":\"0x%02X\","
        "\"enabled\":%d}",
        bank, addr, width, match, value, enable);
}

void dbg_cmd_clear_wram_watches(const char *)
{
    {
        DbgHold hold("clear_wram_watches");
        if (!hold)
            return;
        cpu_trace_clear_wram_watches();
    }
    send_line("{\"ok\":true,\"cleared\":true}");
}

void dbg_cmd_arm_watches(const char *)
{
    {
        DbgHold hold("arm_watches");
        if (!hold)
            return;
        cpu_trace_arm_default_watches();
    }
    send_line("{\"ok\":true,\"armed\":\"defaults\"}");
}

void dbg_cmd_set_db_watch(const char *args)
{
    static const Field kFields[] = {Field::Hex, Field::Signed};
    // The enable flag defaults to 1, so "set_db_watch 7E" arms the watch.
    long long v[2] = {0, 1};
    if (scan_fields(args, kFields, 2, v) < 1) {
        send_line("{\"error\":\"usage: set_db_watch <hex byte> [0|1]\"}");
        return;
    }
    uint8_t db = (uint8_t)v[0];
    int32_t enable = to_int32(v[1]);
    {
        DbgHold hold("set_db_watch");
        if (!hold)
            return;
        cpu_trace_set_db_watch(db, enable);
    }
    send_fmt("{\"ok\":true,\"db\":\"0x%02X\",\"enabled\":%d}", db, enable);
}

// ---- function watch ----

void dbg_cmd_func_watch_arm(const char *args)
{
    const char *p = args ? args : "";
    // Only the first token after leading blanks is used as the name, and at most kWatchedNameMax
    // characters of it.
    while (*p == ' ' || *p == '\t')
        p++;
    size_t length = std::strcspn(p, " \t\r\n");
    if (length == 0) {
        send_line("{\"error\":\"func_watch_arm needs <name>\"}");
        return;
    }
    if (length > kWatchedNameMax)
        length = kWatchedNameMax;
    {
        DbgHold hold("func_watch_arm");
        if (!hold)
            return;
        // The watch is cleared before watched_name is overwritten, so it is not pointed at the
        // buffer while the buffer is half rewritten; it is then re-armed on the new text.
        cpu_trace_set_func_watch(nullptr);
        std::memcpy(watched_name, p, length);
        watched_name[length] = 0;
        cpu_trace_set_func_watch(watched_name);
    }
    // The reply echoes the copy taken from args, so it is built without reading watched_name after
    // the hold has ended.
    std::string name(p, length);
    send_fmt("{\"ok\":1,\"watching\":\"%s\"}", esc(name.c_str()));
}

void dbg_cmd_func_watch_get(const char *)
{
    std::string &out = reply_buffer();
    {
        DbgHold hold("func_watch_get");
        if (!hold)
            return;
        const FuncWatchHit *h = cpu_trace_func_watch_hit();
        // Only the captured flag is sent when nothing has been captured; the frame, PC, registers
        // and stack follow only after a capture.
        dbg_appendf(out, "{\"captured\":%u", h->captured);
        if (h->captured) {
            dbg_appendf(out, ",\"frame\":%d,\"pc24\":\"0x%06x\",\"name\":\"%s\",", h->frame, h->pc24, esc(h->name));
            append_regs(out, h->regs);
            out += ",\"stack\":[";
            append_stack(out, h->stack);
            out += "]";
        }
        out += "}";
    }
    send_reply(out);
}

// ---- block watches ----

void dbg_cmd_block_watch_arm(const char *args)
{
    const char *p = args ? args : "";
    while (*p == ' ' || *p == '\t')
        p++;
    // An empty or blank argument line gets the usage text before any parsing happens.
    if (!*p || *p == '\r' || *p == '\n') {
        send_line("{\"error\":\"usage: block_watch_arm <pc24_hex> <ram_off1>[,<ram_off2>,...] [max_hits=8]\"}");
        return;
    }
    char *end = nullptr;
    // Example: "C0FFEE 10,12 4" gives pc 0xC0FFEE, the list "10,12" and max_hits 4.
    unsigned long long pc = std::strtoull(p, &end, 16);
    const char *list = end;
    // Blanks after the PC are skipped only when a PC parsed; otherwise list_length is forced to 0
    // and the command fails with the need-addr error.
    while (end != p && (*list == ' ' || *list == '\t' || *list == '\r' || *list == '\n'))
        list++;
    size_t list_length = end != p ? std::strcspn(list, " \t\r\n") : 0;
    if (list_length == 0) {
        send_line("{\"error\":\"need pc24 and at least one addr\"}");
        return;
    }
    // Only the copy that gets split is truncated to kBlockListMax characters.
    if (list_length > kBlockListMax)
        list_length = kBlockListMax;
    std::string items(list, list_length);
    // rest is measured on the untruncated list, so a max_hits value after a very long list is
    // still found.
    const char *rest = list + std::strcspn(list, " \t\r\n");
    long long max_hits = kBlockMaxHitsDefault;
    static const Field kMaxField[] = {Field::Signed};
    scan_fields(rest, kMaxField, 1, &max_hits);

    uint32_t offsets[kBlockWatchAddrs];
    int32_t n = 0;
    // strtok skips empty items (so "10,,12" gives two offsets) and stops at kBlockWatchAddrs
    // entries; each item is read as hex, and an item with no hex digits gives 0.
    for (char *item = std::strtok(items.data(), ","); item && n < (int32_t)kBlockWatchAddrs;
         item = std::strtok(nullptr, ","))
        offsets[n++] = (uint32_t)std::strtoul(item, nullptr, 16);
    // Only the low 24 bits of the parsed PC are kept.
    uint32_t pc24 = (uint32_t)(pc & 0xFFFFFF);
    int32_t slot;
    {
        DbgHold hold("block_watch_arm");
        if (!hold)
            return;
        slot = cpu_trace_block_watch_arm(pc24, offsets, n, to_int32(max_hits));
    }
    if (slot < 0) {
        send_fmt("{\"error\":\"block watch table full\",\"max\":%u}", (unsigned)kBlockWatchSlots);
        return;
    }
    send_fmt("{\"ok\":1,\"pc24\":\"0x%06x\",\"n_addrs\":%d,\"max_hits\":%d}", pc24, n, to_int32(max_hits));
}

void dbg_cmd_block_watch_get(const char *args)
{
    // A slot filter applies only when a number parsed; otherwise every armed slot is listed.
    int32_t only = -1;
    bool has_slot = false;
    {
        static const Field kSlot[] = {Field::Signed};
        long long v = -1;
        if (scan_fields(args, kSlot, 1, &v) == 1) {
            has_slot = true;
            only = to_int32(v);
        }
    }
    std::string &out = reply_buffer();
    {
        DbgHold hold("block_watch_get");
        if (!hold)
            return;
        out += "{\"slots\":[";
        bool first_slot = true;
        for (int32_t i = 0; i < (int32_t)kBlockWatchSlots; i++) {
            const BlockWatchSlot *s = cpu_trace_block_watch_slot(i);
            if (!s->armed || (has_slot && i != only))
                continue;
            dbg_appendf(
                out, "%s{\"slot\":%d,\"pc24\":\"0x%06x\",\"hit_count\":%d,\"max_hits\":%d,\"n_addrs\":%d,\"addrs\":[",
                first_slot ? "" : ",", i, s->pc24, (int)s->hit_count, (int)s->max_hits, (int)s->n_addrs);
            first_slot = false;
            for (uint32_t a = 0; a < s->n_addrs && a < kBlockWatchAddrs; a++)
                dbg_appendf(out, "%s\"0x%05x\"", a ? "," : "", s->addrs[a]);
            out += "],\"events\":[";
            // The hit loop is bounded by hit_count, by the kBlockWatchHitsMax array size and by
            // the text cap. The cap is checked before each hit, so the reply can pass it by one
            // hit's text.
            for (uint32_t h = 0; h < s->hit_count && h < kBlockWatchHitsMax && out.size() <= kBlockWatchGetTextMax;
                 h++) {
                const BlockWatchHit &hit = s->hits[h];
                dbg_appendf(out, "%s{\"hit\":%d,\"frame\":%d,", h ? "," : "", (int)h, hit.frame);
                append_regs(out, hit.regs);
                out += ",\"vals\":[";
                for (uint32_t a = 0; a < s->n_addrs && a < kBlockWatchAddrs; a++)
                    dbg_appendf(out, "%s\"0x%02x\"", a ? "," : "", hit.vals[a]);
                out += "],\"stack\":[";
                append_stack(out, hit.stack);
                out += "]}";
            }
            out += "]}";
        }
        out += "]}";
    }
    send_reply(out);
}

void dbg_cmd_block_watch_clear(const char *args)
{
    static const Field kSlot[] = {Field::Signed};
    long long v = -1;
    scan_fields(args, kSlot, 1, &v);
    // Only the upper bound is checked; any negative number, including the default -1 when nothing
    // parses, clears all slots.
    if (v > (long long)kBlockWatchSlots - 1) {
        send_fmt("{\"error\":\"slot out of range\",\"max\":%u}", (unsigned)kBlockWatchSlots - 1);
        return;
    }
    {
        DbgHold hold("block_watch_clear");
        if (!hold)
            return;
        if (v >= 0)
            cpu_trace_block_watch_clear_one((int32_t)v);
        else
            cpu_trace_block_watch_clear_all();
    }
    send_fmt("{\"ok\":1,\"cleared\":\"%s\"}", v >= 0 ? "one" : "all");
}

// ---- phantom-PC and unresolved traps ----

void dbg_cmd_phantom_trap_arm_smc(const char *)
{
    int32_t armed;
    {
        DbgHold hold("phantom_trap_arm_smc");
        if (!hold)
            return;
        cpu_trace_phantom_arm_smc_set();
        // The count is read within the same hold as the arming, so the reply shows the result of
        // this arm.
        armed = cpu_trace_phantom_armed_count();
    }
    send_fmt("{\"ok\":1,\"armed\":%d}", armed);
}

void dbg_cmd_phantom_trap_clear(const char *)
{
    {
        DbgHold hold("phantom_trap_clear");
        if (!hold)
            return;
        cpu_trace_phantom_disarm_all();
    }
    // A fixed reply: the counts are not read back after the disarm.
    send_line("{\"ok\":1,\"armed\":0,\"hit_count\":0}");
}

void dbg_cmd_phantom_trap_get(const char *)
{
    std::string &out = reply_buffer();
    {
        DbgHold hold("phantom_trap_get");
        if (!hold)
            return;
        // The hit count is read once, and the same value is used for the header and to bound the
        // walk over the hits.
        int32_t count = cpu_trace_phantom_hit_count();
        dbg_appendf(out, "{\"armed\":%d,\"hit_count\":%d,\"hits\":[", cpu_trace_phantom_armed_count(), count);
        append_trap_hits(out, count, cpu_trace_phantom_hit, [](std::string &record, const PhantomHit &h) {
            dbg_appendf(record, "{\"pc24\":\"0x%06x\",\"label\":\"%s\",", h.pc24, esc(h.label));
        });
    }
    send_reply(out);
}

void dbg_cmd_unresolved_goto_get(const char *)
{
    std::string &out = reply_buffer();
    {
        DbgHold hold("unresolved_goto_get");
        if (!hold)
            return;
        int32_t count = cpu_trace_unresolved_goto_count();
        dbg_appendf(out, "{\"hit_count\":%d,\"hits\":[", count);
        append_trap_hits(
            out, count, cpu_trace_unresolved_goto_hit, [](std::string &record, const UnresolvedGotoHit &h) {
                // Two separate format calls are used because esc shares one buffer; func and
                // target_label in a single call would both show the same text.
                dbg_appendf(record, "{\"source_pc24\":\"0x%06x\",\"target_pc24\":\"0x%06x\",\"func\":\"%s\",",
                            h.source_pc24, h.target_pc24, esc(h.func));
                dbg_appendf(record, "\"target_label\":\"%s\",", esc(h.target_label));
            });
    }
    send_reply(out);
}

void dbg_cmd_unresolved_stub_get(const char *)
{
    std::string &out = reply_buffer();
    {
        DbgHold hold("unresolved_stub_get");
        if (!hold)
            return;
        int32_t count = cpu_trace_unresolved_stub_count();
        dbg_appendf(out, "{\"hit_count\":%d,\"hits\":[", count);
        append_trap_hits(
            out, count, cpu_trace_unresolved_stub_hit, [](std::string &record, const UnresolvedStubHit &h) {
                dbg_appendf(record, "{\"target_pc24\":\"0x%06x\",\"func\":\"%s\",", h.target_pc24, esc(h.func));
            });
    }
    send_reply(out);
}

// ---- off-rails table and non-local-return counters ----

void dbg_cmd_offrails_get(const char *)
{
    std::string &out = reply_buffer();
    {
        DbgHold hold("offrails_get");
        if (!hold)
            return;
        int32_t count = cpu_trace_offrails_count();
        dbg_appendf(out, "{\"count\":%d,\"buckets\":[", count);
        // The walk stops at the first null bucket or once the text reaches kOffrailsTextMax, so a
        // long table is cut off while the count still shows the full size.
        for (int32_t i = 0; i < count && out.size() < kOffrailsTextMax; i++) {
            const OffrailsBucket *b = cpu_trace_offrails_bucket(i);
            if (!b)
                break;
            // The tag and stack_top are written in separate calls, because each call to esc
            // overwrites the previous result.
            dbg_appendf(out, "%s{\"tag\":\"%s\",", i ? "," : "", esc(b->tag));
            dbg_appendf(out,
                        "\"first_frame\":%d,\"last_frame\":%d,\"first_hint\":\"0x%08X\",\"last_hint\":\"0x%08X\","
                        "\"hit_count\":%llu,\"stack_top\":\"%s\"}",
                        b->first_frame, b->last_frame, b->first_hint, b->last_hint, (unsigned long long)b->hit_count,
                        esc(b->stack_top));
        }
        out += "]}";
    }
    send_reply(out);
}

namespace {

// Leaves the capture object open; the caller closes it with "}" before writing the next key.
void append_nlr_capture(std::string &out, const NlrCapture &c)
{
    dbg_appendf(out, "{\"captured\":%u", c.captured);
    if (c.captured)
        dbg_appendf(out, ",\"frame\":%d,\"pc24\":\"0x%06x\",\"value\":%u,\"func\":\"%s\"", c.frame, c.pc24, c.value,
                    esc(c.func));
}

} // namespace

void dbg_cmd_nlr_diag(const char *)
{
    std::string &out = reply_buffer();
    {
        DbgHold hold("nlr_diag");
        if (!hold)
            return;
        const NlrDiag *d = cpu_trace_nlr_diag();
        dbg_appendf(out,
                    "{\"site_exec_count\":%llu,\"pending_skip_writes\":%llu,\"pending_skip_reads_zero\":%llu,"
                    "\"pending_skip_reads_nonzero\":%llu,\"first_writer\":",
                    (unsigned long long)d->site_exec_count, (unsigned long long)d->pending_skip_writes,
                    (unsigned long long)d->pending_skip_reads_zero, (unsigned long long)d->pending_skip_reads_nonzero);
        append_nlr_capture(out, d->first_writer);
        out += "},\"first_consumer\":";
        append_nlr_capture(out, d->first_consumer);
        out += "},\"per_site\":[";
        // The site list is bounded by the reported site_count, the kNlrSitesMax array size and the
        // text cap.
        for (uint32_t i = 0; i < d->site_count && i < kNlrSitesMax && out.size() < kNlrTextMax; i++)
            dbg_appendf(out, "%s{\"label\":\"%s\",\"count\":%llu}", i ? "," : "", esc(d->sites[i].label),
                        (unsigned long long)d->sites[i].count);
        out += "]}";
    }
    send_reply(out);
}

// ---- target-function sampler ----

void dbg_cmd_gm14_player_trace_get(const char *args)
{
    // The count defaults to 256 and is clamped to 1..8192; a start of -1 means the newest records
    // are read.
    long long count = kGm14CountDefault;
    long long start = -1;
    bool has_count = false;
    {
        const char *p = args ? args : "";
        char *end = nullptr;
        // Base 0 lets strtoll accept decimal, a 0x hex prefix or a leading-0 octal value.
        long long parsed = std::strtoll(p, &end, 0);
        if (end != p) {
            has_count = true;
            count = parsed < 1 ? 1 : (parsed > (long long)kGm14CountMax ? (long long)kGm14CountMax : parsed);
            const char *q = end;
            while (*q == ' ' || *q == '\t')
                q++;
            // A start value is read only when at least one blank separates it from the count. "100
            // 5000" reads 100 records from index 5000, and "100" reads the newest 100.
            if (q != end) {
                char *end2 = nullptr;
                long long s = std::strtoll(q, &end2, 0);
                if (end2 != q)
                    start = s;
            }
        }
    }
    std::string &out = reply_buffer();
    {
        DbgHold hold("gm14_player_trace_get");
        if (!hold)
            return;
        // Each read also arms the sampler before its ring is read.
        cpu_trace_gm14_arm();
        uint64_t capacity = 0;
        const Gm14TraceRecord *records = cpu_trace_gm14_records(&capacity);
        if (!records || capacity == 0) {
            out += "{\"error\":\"gm14 ring not allocated\"}";
        } else {
            uint64_t total = cpu_trace_gm14_write_index();
            uint64_t n = (uint64_t)count;
            uint64_t first;
            // Example: with total 10000, capacity 4096 and count 256 and no start, first is 9744
            // and last is 10000.
            if (!has_count || start < 0)
                first = total > n ? total - n : 0;
            else
                first = (uint64_t)start < total ? (uint64_t)start : total;
            // Indices older than one ring's length have been overwritten. Example: with start
            // 1000, total 10000 and capacity 4096, first is raised to 5904 and last becomes 6160.
            if (total > capacity && first < total - capacity)
                first = total - capacity;
            // The window also never starts before the sampler's own first index; that index is
            // used only up to total, so last stays at or below total.
            if (first < cpu_trace_gm14_first())
                first = cpu_trace_gm14_first() < total ? cpu_trace_gm14_first() : total;
            uint64_t last = first + n < total ? first + n : total;
            dbg_appendf(out,
                        "{\"header\":1,\"total_idx\":%llu,\"capacity\":%llu,\"tick_ordinal\":%llu,\"start\":%llu,"
                        "\"end\":%llu}\n",
                        (unsigned long long)total, (unsigned long long)capacity,
                        (unsigned long long)cpu_trace_gm14_tick_ordinal(), (unsigned long long)first,
                        (unsigned long long)last);
            const CpuTraceWatchDefaults *d = cpu_trace_watch_defaults();
            std::string line;
            for (uint64_t i = first; i < last; i++) {
                // The absolute index is mapped into the ring by masking with capacity - 1, which
                // lands in the right slot only when capacity is a power of two.
                const Gm14TraceRecord &r = records[i & (capacity - 1)];
                line.clear();
                dbg_appendf(line, "{\"i\":%llu,\"t\":%llu,\"f\":%d,\"k\":%u", (unsigned long long)i,
                            (unsigned long long)r.tick, (int32_t)r.frame, r.kind);
                uint32_t at = 0;
                // The sample bytes are decoded in the order of the default field list. A Byte
                // field takes one byte and any other kind takes two bytes, low byte first.
                // Decoding stops when the next field would pass kGm14SampleBytes.
                for (uint32_t k = 0; k < d->gm14_field_count; k++) {
                    const Gm14Field &f = d->gm14_fields[k];
                    uint32_t size = f.kind == Gm14FieldKind::Byte ? 1 : 2;
                    if (at + size > kGm14SampleBytes)
                        break;
                    unsigned value = size == 1 ? r.fields[at] : (unsigned)(r.fields[at] | r.fields[at + 1] << 8);
                    std::string key = esc(f.key);
                    // The 16 spare bytes cover the quotes, colon, comma, value and closing brace,
                    // so a line stays under kGm14LineMax; fields that would not fit are dropped
                    // from the end of the line.
                    if (line.size() + key.size() + 16 >= kGm14LineMax)
                        break;
                    dbg_appendf(line, ",\"%s\":%u", key.c_str(), value);
                    at += size;
                }
                line += "}\n";
                // The reply is newline-separated JSON lines: a header, one line per record and the
                // {"end":1} marker.
                out += line;
            }
            out += "{\"end\":1}";
        }
    }
    send_reply(out);
}

void dbg_cmd_gm14_player_trace_clear(const char *)
{
    {
        DbgHold hold("gm14_player_trace_clear");
        if (!hold)
            return;
        cpu_trace_gm14_clear();
    }
    send_line("{\"ok\":1}");
}

// ---- DMA tripwire ----

void dbg_cmd_dma_trip_get(const char *)
{
    std::string &out = reply_buffer();
    {
        DbgHold hold("dma_trip_get");
        if (!hold)
            return;
        // The tripwire record is read in place while the hold is kept, so all its fields come from
        // one moment.
        const DmaTripwireRecord &t = g_dma_tripwire;
        dbg_appendf(out, "{\"armed\":%u,\"triggered\":%u", t.armed, t.triggered);
        if (t.triggered) {
            dbg_appendf(out,
                        ",\"frame\":%d,\"main_cycles\":%llu,\"trace_idx\":%llu,\"channel\":%u,\"dmap\":\"0x%02x\","
                        "\"bbus\":\"0x%02x\",\"a_addr\":\"0x%04x\",\"a_bank\":\"0x%02x\",\"size\":\"0x%04x\","
                        "\"vram_addr\":\"0x%04x\",\"vmain\":\"0x%02x\",",
                        (int32_t)t.frame, (unsigned long long)t.main_cycles, (unsigned long long)t.trace_idx, t.channel,
                        t.dmap, t.bbus, t.a_addr, t.a_bank, t.size, t.vram_addr, t.vmain);
            dbg_appendf(out,
                        "\"A\":\"0x%04x\",\"X\":\"0x%04x\",\"Y\":\"0x%04x\",\"S\":\"0x%04x\",\"D\":\"0x%04x\","
                        "\"DB\":\"0x%02x\",\"PB\":\"0x%02x\",\"P\":\"0x%02x\",\"m\":%u,\"x\":%u,",
                        t.A, t.X, t.Y, t.S, t.D, t.DB, t.PB, t.P, t.m, t.x);
            // The name is copied into a buffer one byte longer and terminated, since the field may
            // fill its whole size with no terminating zero.
            char last_func[sizeof(t.last_func) + 1];
            std::memcpy(last_func, t.last_func, sizeof(t.last_func));
            last_func[sizeof(t.last_func)] = 0;
            dbg_appendf(out, "\"last_func\":\"%s\",\"stack\":[", esc(last_func));
            // The stack depth is clamped to 0..kDmaStackMax, e.g. 20 gives 16 names and -3 gives
            // none.
            int32_t depth = t.stack_depth < 0 ? 0 : t.stack_depth;
            if (depth > (int32_t)kDmaStackMax)
                depth = kDmaStackMax;
            for (int32_t i = 0; i < depth; i++) {
                // Each stack name is copied and terminated in the same way, since a stored name
                // may fill its whole slot.
                char name[sizeof(t.stack[0]) + 1];
                std::memcpy(name, t.stack[i], sizeof(t.stack[0]));
                name[sizeof(t.stack[0])] = 0;
                dbg_appendf(out, "%s\"%s\"", i ? "," : "", esc(name));
            }
            out += "],\"dma_regs\":\"";
            // The raw register bytes are sent as one hex string of two digits per byte, in array
            // order; dp_low below is written the same way.
            for (uint8_t b : t.dma_regs)
                dbg_appendf(out, "%02x", b);
            out += "\",\"dp_low\":\"";
            for (uint8_t b : t.dp_low)
                dbg_appendf(out, "%02x", b);
            out += "\"";
        }
        out += "}";
    }
    send_reply(out);
}
