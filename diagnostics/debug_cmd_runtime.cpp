// Debug commands that show how the guest is being executed, over what the runtime itself keeps and what
// the execution hooks record: the routine profile with its slow-frame latches and the list of routines
// seen, the cycle ring with its two cycle anchors, the translated-code call stack and its balance audit,
// entry snapshots of one watched routine, the interpreter's and the dispatcher's totals and page profile,
// the dispatch log, the coverage manifest, and the interpreter bridge's rings of resume-point writes and
// control transfers.
// Threading: server thread; every command reads the runtime under a hold, so its reply is one moment.
#include "diagnostics/debug_cmd_state.h"
#include "diagnostics/debug_output.h"
#include "diagnostics/debug_server_internal.h"
#include "diagnostics/exec_trace.h"

#include "console/cart.h"
#include "console/snes.h"
#include "platform/platform_files.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp816.h"
#include "runtime/interp_bridge.h"
#include "runtime/program_module.h"
#include "runtime/tier2_capture.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Reply budgets and request limits. Each text budget is checked before an element is appended, so
// a reply can pass its budget by up to one element before the list closes. The Max values cap what
// a client may ask for, and the Default values apply when a count is not given.
enum : uint32_t {
    kCallStackTextMax = 1999,
    kSnapNameMax = 127,
    kSnapHexPiece = 4000,
    kInterpProfileDefault = 32,
    kInterpProfileMax = 256,
    kInterpProfileTextMax = 16224,
    kDispatchDefault = 64,
    kDispatchMax = 256,
    kDispatchTextMax = 16128,
    kResumeDefault = 64,
    kResumeTextMax = 0x3FF00,
    kEdgesDefault = 64,
    kEdgesMax = 4096,
    kEdgesTextMax = 0xBFF00,
    kTier2DumpNameMax = 299,
    kTier2DumpTitleMax = 63,
    kProfileTop = 20,
    kProfileTextMax = 7499,
    kLatchStartTextMax = 6999,
    kFunctionsTextMax = 65335,
    kCycRingDefault = 2048,
};

// Holds the watched routine's name. g_tirvo_snap_on_func points into this buffer rather than at
// the client's text, so the name outlives the command. The extra byte holds the terminator after a
// name cut to kSnapNameMax characters.
char s_snap_name_buf[kSnapNameMax + 1];
// Goes into generated manifest names so that two dumps made in the same second get different
// names. It grows each time a name is generated, even when that dump then fails.
uint32_t s_tier2_dump_seq = 0;

// The number after "key=" in args (decimal, 0x hex or leading-0 octal); false when absent or unreadable.
bool kv_number(const char *args, const char *key, long long *out)
{
    // Only a dbg_kv result of 1 counts as a value; any other result, or an empty value, leaves
    // *out untouched, so callers keep their default.
    char value[kDbgKvValueMax + 1];
    if (dbg_kv(args, key, value) != 1 || !value[0])
        return false;
    char *end = nullptr;
    // Base 0 reads "0x40" as 64 and "010" as 8. Trailing text is ignored, so "12abc" gives 12. An
    // out-of-range number saturates to the long long limits, and callers clamp it further.
    long long n = std::strtoll(value, &end, 0);
    if (end == value)
        return false;
    *out = n;
    return true;
}

void send_text(const std::string &text)
{
    send_all_bounded(text.data(), (long long)text.size());
}

void append_escaped(std::string &text, const char *value)
{
    std::string escaped;
    // A null value is written as an empty string. The escaped form is built in a scratch string
    // and then appended.
    text += dbg_json_escape(value ? value : "", escaped);
}

}  // namespace

// ---- routine profile ----

void dbg_cmd_profile_on(const char *)
{
    DbgHold hold("profile_on");
    // When the hold cannot be taken the command returns without sending anything itself; every
    // command in this file follows this pattern.
    if (!hold)
        return;
    // Counters are cleared before counting is switched on, so the new session never adds to
    // figures left from an earlier one.
    exec_profile_clear();
    g_profile.enabled.store(1);
    send_fmt("{\"profile\":\"enabled\"}");
}

void dbg_cmd_profile_off(const char *)
{
    DbgHold hold("profile_off");
    if (!hold)
        return;
    g_profile.enabled.store(0);
    send_fmt("{\"profile\":\"disabled\"}");
}

void dbg_cmd_profile(const char *)
{
    DbgHold hold("profile");
    if (!hold)
        return;
    // The count is clamped to kProfileMax so that it fits both the counters read below and the
    // picked array.
    uint32_t count = std::min(g_profile.count.load(), (uint32_t)kProfileMax);
    char piece[128];
    std::snprintf(piece, sizeof piece, "{\"frame_ms\":%.1f,\"frame_num\":%d,\"latched\":%s,\"funcs\":%d,\"top\":[",
                  g_profile.frame_ms, g_profile.frame_num, g_profile.latched ? "true" : "false", (int)count);
    std::string text = piece;
    // Each pass picks the most-called routine not yet listed; on equal calls the one profiled first.
    bool picked[kProfileMax] = {};
    for (uint32_t n = 0; n < kProfileTop && n < count && text.size() <= kProfileTextMax; n++) {
        int32_t best = -1;
        for (uint32_t i = 0; i < count; i++)
            if (!picked[i] && (best < 0 || g_profile.counters[i].calls > g_profile.counters[best].calls))
                best = (int32_t)i;
        // best is never -1 here: n < count means at least one counter is still unpicked. With
        // calls 5, 9, 9, 2 the passes list the counters in the order 1, 2, 0, 3.
        picked[best] = true;
        const ProfileCounter &c = g_profile.counters[best];
        text += n ? ",{\"name\":\"" : "{\"name\":\"";
        append_escaped(text, c.name);
        std::snprintf(piece, sizeof piece, "\",\"calls\":%d}", (int32_t)c.calls);
        text += piece;
    }
    text += "]}\n";
    // Cleared before the reply goes out: a latch the client causes right after reading it must stay.
    g_profile.latched = 0;
    send_text(text);
}

void dbg_cmd_latches(const char *)
{
    DbgHold hold("latches");
    if (!hold)
        return;
    // write is the slot the next latch goes into, so the oldest kept latch sits count slots behind
    // it. With 8 slots, write 3 and count 5, the list reads slots 6, 7, 0, 1, 2, oldest first.
    // Adding kLatchSlots before subtracting keeps the unsigned index from wrapping.
    uint32_t count = std::min(g_profile.latch_count.load(), (uint32_t)kLatchSlots);
    uint32_t write = g_profile.latch_write.load();
    std::string text = "{\"count\":" + std::to_string(count) + ",\"latches\":[";
    char piece[128];
    for (uint32_t i = 0; i < count && text.size() <= kLatchStartTextMax; i++) {
        const ProfileLatch &latch = g_profile.latches[(write + kLatchSlots - count + i) % kLatchSlots];
        std::snprintf(piece, sizeof piece, "%s{\"frame\":%d,\"ms\":%.0f,\"funcs\":%d,\"top\":[", i ? "," : "",
                      (int32_t)latch.frame, latch.clock_ms, (int32_t)latch.counted);
        text += piece;
        uint32_t top = std::min(latch.top_count, (uint32_t)kLatchTop);
        // A latch is only started while the reply is under kLatchStartTextMax. Its top list may
        // then grow to the larger kProfileTextMax, so the last latch started is not cut short
        // after only a few names.
        for (uint32_t k = 0; k < top && text.size() <= kProfileTextMax; k++) {
            text += k ? ",{\"n\":\"" : "{\"n\":\"";
            append_escaped(text, latch.top[k].name);
            std::snprintf(piece, sizeof piece, "\",\"c\":%d}", (int32_t)latch.top[k].calls);
            text += piece;
        }
        text += "]}";
    }
    text += "]}\n";
    send_text(text);
}

void dbg_cmd_get_functions(const char *)
{
    DbgHold hold("get_functions");
    if (!hold)
        return;
    // The count is read once, so every index passed to exec_func_tracker_at is below it.
    uint32_t count = exec_func_tracker_count();
    std::string text =
        "{\"frame\":" + std::to_string(snes_frame_counter) + ",\"count\":" + std::to_string(count) + ",\"functions\":[";
    for (uint32_t i = 0; i < count && text.size() <= kFunctionsTextMax; i++) {
        text += i ? ",\"" : "\"";
        append_escaped(text, exec_func_tracker_at(i));
        text += "\"";
    }
    text += "]}\n";
    send_text(text);
}

// ---- cycle anchors and the cycle ring ----

void dbg_cmd_cyc_anchor(const char *args)
{
    int index = -1;
    unsigned pc = 0;
    // A negative index is refused like one above 1: it names no anchor.
    if (!args || std::sscanf(args, "%d %x", &index, &pc) != 2 || index < 0 || index > 1) {
        send_fmt("{\"error\":\"usage: cyc_anchor <0|1> <pc24hex>\"}");
        return;
    }
    DbgHold hold("cyc_anchor");
    if (!hold)
        return;
    // Anchor addresses are 24-bit, so 0x1808000 becomes 0x808000.
    pc &= 0xFFFFFF;
    g_cyc_anchor.pc[index].store(pc);
    // Changing an anchor also zeroes its latch and hit count, so readings taken at the previous
    // address do not carry over.
    g_cyc_anchor.latch[index].store(0);
    g_cyc_anchor.hit[index].store(0);
    send_fmt("{\"ok\":true,\"idx\":%d,\"pc\":\"0x%06x\"}", index, pc);
}

void dbg_cmd_cyc_anchor_reset(const char *)
{
    DbgHold hold("cyc_anchor_reset");
    if (!hold)
        return;
    exec_cyc_anchor_reset();
    send_fmt("{\"ok\":true}");
}

void dbg_cmd_cyc_region(const char *)
{
    DbgHold hold("cyc_region");
    if (!hold)
        return;
    uint64_t latch0 = g_cyc_anchor.latch[0].load(), latch1 = g_cyc_anchor.latch[1].load();
    // delta is the unsigned difference read back as signed. With latch0 1000 and latch1 400 it
    // shows -600. While either latch is still 0 it only repeats the other latch or its negative,
    // and hit0/hit1 show which anchors have fired.
    send_fmt("{\"hit0\":%d,\"hit1\":%d,\"latch0\":%" PRIu64 ",\"latch1\":%" PRIu64 ",\"delta\":%" PRId64
             ",\"frame\":%d}",
             (int)g_cyc_anchor.hit[0].load(), (int)g_cyc_anchor.hit[1].load(), latch0, latch1,
             (int64_t)(latch1 - latch0), snes_frame_counter);
}

void dbg_cmd_cyc_ring(const char *args)
{
    char name[512] = "";
    int count = (int)kCycRingDefault;
    // The path is the first word of args, up to 511 characters. The optional count defaults to
    // kCycRingDefault and is clamped to 1..kCycRingCapacity.
    if (!args || std::sscanf(args, "%511s %d", name, &count) < 1 || !name[0]) {
        send_fmt("{\"error\":\"usage: cyc_ring <path> [count]\"}");
        return;
    }
    if (count < 1)
        count = 1;
    if (count > (int)kCycRingCapacity)
        count = (int)kCycRingCapacity;
    DebugOutputFile file;
    // The name is checked before the hold is taken. On refusal dbg_resolve_output has already
    // replied.
    if (!dbg_resolve_output(name, &file))
        return;
    std::string text;
    uint64_t total = 0, first = 0;
    {
        DbgHold hold("cyc_ring");
        if (!hold)
            return;
        // The index counts every entry ever written, and the ring keeps the last kCycRingCapacity
        // of them. With a total of 5000 and a count of 2048, entries 2952..4999 are read from
        // slots seq % capacity. With a total of 100, all 100 are read. Since count never exceeds
        // the capacity, every sequence read is still in the ring.
        total = exec_cyc_ring_index();
        first = total < (uint64_t)count ? 0 : total - (uint64_t)count;
        // The longest line is two 20-digit numbers, the address and separators, about 51 bytes, so
        // n always fits the buffer.
        char line[64];
        for (uint64_t seq = first; seq < total; seq++) {
            uint32_t pc = 0;
            uint64_t cycles = 0;
            exec_cyc_ring_slot((uint32_t)(seq % kCycRingCapacity), &pc, &cycles);
            int n = std::snprintf(line, sizeof line, "%" PRIu64 " 0x%06x %" PRIu64 "\n", seq, pc & 0xFFFFFF, cycles);
            text.append(line, (size_t)n);
        }
    }
    // The file is written after the hold is released, from the text collected under it.
    if (!debug_output_write(file, text.data(), text.size())) {
        dbg_reply_cannot_write(file);
        return;
    }
    std::string shown;
    // For an empty ring first, last and total are all 0.
    send_fmt("{\"ok\":true,\"path\":\"%s\",\"first\":%" PRIu64 ",\"last\":%" PRIu64 ",\"total\":%" PRIu64 "}",
             dbg_json_escape(file.shown.c_str(), shown), first, total ? total - 1 : 0, total);
}

// ---- call stack and balance ----

void dbg_cmd_call_stack(const char *)
{
    DbgHold hold("call_stack");
    if (!hold)
        return;
    // The top is clamped to 0..kTirvoStackMax so that a top past either end never indexes outside
    // g_tirvo_stack.
    int32_t depth = g_tirvo_stack_top;
    if (depth < 0)
        depth = 0;
    if (depth > kTirvoStackMax)
        depth = kTirvoStackMax;
    std::string text = "{\"depth\":" + std::to_string(depth) + ",\"stack\":[";
    // Names are listed innermost first. depth is the clamped depth even when the budget cuts the
    // list, so "stack" can hold fewer names than depth says.
    for (int32_t i = depth - 1; i >= 0 && text.size() <= kCallStackTextMax; i--) {
        if (i != depth - 1)
            text += ",";
        text += "\"";
        const char *name = g_tirvo_stack[i];
        append_escaped(text, name && name[0] ? name : "?");
        text += "\"";
    }
    text += "]}\n";
    send_text(text);
}

void dbg_cmd_stackbal(const char *args)
{
    char name[512] = "";
    if (!args || std::sscanf(args, "%511s", name) != 1 || !name[0]) {
        send_fmt("{\"error\":\"usage: stackbal <path>\"}");
        return;
    }
    DebugOutputFile file;
    if (!dbg_resolve_output(name, &file))
        return;
    char *buffer = nullptr;
    size_t length = 0;
    // The JSON is built in memory under the hold and written to the file afterwards. The
    // memstream's buffer and length are only final after fclose.
    FILE *memory = open_memstream(&buffer, &length);
    if (!memory) {
        dbg_reply_cannot_write(file);
        return;
    }
    int32_t frame = 0;
    uint16_t cpu_s = 0;
    {
        DbgHold hold("stackbal");
        if (!hold) {
            // Without the hold the stream is still closed and its buffer freed, so neither leaks.
            std::fclose(memory);
            std::free(buffer);
            return;
        }
        frame = snes_frame_counter;
        cpu_s = g_cpu.S;
        std::fputs("{\n", memory);
        // The balance dump's fields sit between the opening brace and the cpu_s and frame fields,
        // which close the object.
        TirvoStackBalDumpJson(memory);
        std::fprintf(memory, "  \"cpu_s\": \"0x%04x\",\n  \"frame\": %d\n}\n", cpu_s, frame);
    }
    // A failed close means the buffer may not hold the whole text, so nothing is written.
    bool closed = std::fclose(memory) == 0;
    bool written = closed && debug_output_write(file, buffer, length);
    std::free(buffer);
    if (!written) {
        dbg_reply_cannot_write(file);
        return;
    }
    std::string shown;
    send_fmt("{\"ok\":true,\"path\":\"%s\",\"frame\":%d,\"cpu_s\":\"0x%04x\"}", dbg_json_escape(file.shown.c_str(), shown),
             frame, cpu_s);
}

// ---- entry snapshots ----

void dbg_cmd_func_snap_set(const char *args)
{
    // The name runs up to the first CR or LF and is cut at kSnapNameMax characters. Empty args, or
    // args that start with a line break, clear the watch.
    size_t length = 0;
    if (args)
        while (args[length] && args[length] != '\r' && args[length] != '\n' && length < kSnapNameMax)
            length++;
    DbgHold hold("func_snap_set");
    if (!hold)
        return;
    if (length == 0) {
        // A null name stops the watching. A count of 0 and a frame of -1 mean no entry has been
        // snapshotted yet.
        g_tirvo_snap_on_func = nullptr;
        g_tirvo_snap_count = 0;
        g_tirvo_snap_frame = -1;
        send_fmt("{\"ok\":true,\"cleared\":true}");
        return;
    }
    // A new watch also restarts the count and the frame, so call indices from an earlier watch no
    // longer apply.
    std::memcpy(s_snap_name_buf, args, length);
    s_snap_name_buf[length] = '\0';
    g_tirvo_snap_on_func = s_snap_name_buf;
    g_tirvo_snap_count = 0;
    g_tirvo_snap_frame = -1;
    std::string escaped;
    send_fmt("{\"ok\":true,\"watching\":\"%s\"}", dbg_json_escape(s_snap_name_buf, escaped));
}

void dbg_cmd_func_snap_count(const char *)
{
    DbgHold hold("func_snap_count");
    if (!hold)
        return;
    // The count can exceed ring_len; only the calls still held in the ring's kTirvoSnapSlots slots
    // can be fetched with func_snap_get_n.
    send_fmt("{\"ok\":true,\"count\":%u,\"frame\":%d,\"ring_len\":%d}", g_tirvo_snap_count, g_tirvo_snap_frame,
             (int)kTirvoSnapSlots);
}

void dbg_cmd_func_snap_get_n(const char *args)
{
    int call_index = 0;
    unsigned offset = 0, length = 1;
    // The call index is decimal, the address hex and the length decimal. The call index and
    // address are required, and the length defaults to 1.
    int got = args ? std::sscanf(args, "%d %x %u", &call_index, &offset, &length) : 0;
    if (got < 2) {
        send_fmt("{\"ok\":false,\"error\":\"usage: func_snap_get_n <call_idx> <hex_addr> [len]\"}");
        return;
    }
    if (got < 3)
        length = 1;
    DbgHold hold("func_snap_get_n");
    if (!hold)
        return;
    // The lookup gives null for a call index that is no longer, or not yet, in the ring.
    const FuncEntrySnapshot *snap = tirvo_snap_lookup(call_index);
    if (!snap) {
        send_fmt("{\"ok\":false,\"error\":\"call_idx %d not in ring\",\"current_count\":%u}", call_index,
                 g_tirvo_snap_count);
        return;
    }
    // A zero length becomes 1 and a larger one is cut to the slice size before the range is
    // checked. The 64-bit sum keeps offset+length from wrapping.
    if (length == 0)
        length = 1;
    if (length > kTirvoSnapBytes)
        length = kTirvoSnapBytes;
    if (offset > kTirvoSnapBytes - 1 || (uint64_t)offset + length > kTirvoSnapBytes) {
        send_fmt("{\"ok\":false,\"error\":\"addr+len exceeds 8KB slice\"}");
        return;
    }
    char head[160];
    // addr is the offset into the snapshot's slice, not a full guest address.
    std::snprintf(head, sizeof head, "{\"ok\":true,\"call_idx\":%d,\"frame\":%u,\"addr\":\"0x%04x\",\"len\":%u,\"hex\":\"",
                  call_index, snap->frame, offset, length);
    std::string text = head;
    // Each byte becomes two lowercase digits, high nibble first: 0xA7 gives "a7".
    static const char kDigits[] = "0123456789abcdef";
    for (unsigned i = 0; i < length; i++) {
        uint8_t b = snap->wram[offset + i];
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    text += "\"}\n";
    send_text(text);
}

// ---- interpreter and dispatch statistics ----

void dbg_cmd_interp_stats(const char *)
{
    DbgHold hold("interp_stats");
    if (!hold)
        return;
    uint64_t found1 = 0, found0 = 0;
    // found0_pct divides found0 by the dispatch log's count, not by found1+found0. With 400 logged
    // and 10 found0 it reads 2.500.
    cpu_dispatch_found_totals(&found1, &found0);
    uint32_t total = cpu_dispatch_log_count();
    uint64_t completed = 0, bailed = 0;
    // A null coverage table counts as no sites. Clean and bail hits are summed over all sites.
    for (uint32_t i = 0; g_tier2_cov && i < g_tier2_cov_count; i++) {
        completed += g_tier2_cov[i].completed_hits;
        bailed += g_tier2_cov[i].bail_hits;
    }
    uint64_t interp_cycles = interp816_cycles_total();
    uint64_t cpu_cycles = g_cpu.cpu_cycles;
    double interp_pct = 0.0;
    // Interpreter cycles are shown as a share of all CPU cycles, capped at 100. With 3,000 of
    // 12,000 the reply shows 25.0000 and 75.0000. With no CPU cycles it shows 0 and 100.
    if (cpu_cycles) {
        interp_pct = (double)interp_cycles * 100.0 / (double)cpu_cycles;
        if (interp_pct > 100.0)
            interp_pct = 100.0;
    }
    double aot_pct = cpu_cycles ? 100.0 - interp_pct : 100.0;
    send_fmt("{\"ok\":true,\"dispatch_total\":%u,\"found1\":%" PRIu64 ",\"found0\":%" PRIu64 ",\"found0_pct\":%.3f,"
             "\"tier_hits\":%ld,\"tier2_sites\":%d,\"tier2_clean\":%" PRIu64 ",\"tier2_bail\":%" PRIu64
             ",\"native_irq_runs\":0,\"native_irq_miss\":0,\"interp_insns\":%" PRIu64 ",\"interp_cycles\":%" PRIu64
             ",\"cpu_cycles\":%" PRIu64 ",\"master_cycles\":%" PRIu64 ",\"interp_cycle_pct\":%.4f,\"aot_cycle_pct\":%.4f}",
             total, found1, found0, total ? (double)found0 * 100.0 / (double)total : 0.0, (long)g_tier2_tier_hits,
             (int)g_tier2_cov_count, completed, bailed, interp816_insns_total(), interp_cycles, cpu_cycles,
             g_cpu.master_cycles, interp_pct, aot_pct);
}

void dbg_cmd_interp_profile(const char *args)
{
    // top defaults to 32 and is clamped to 1..256. A missing or negative min_cycles becomes 0.
    long long top = kInterpProfileDefault, min_cycles = 0;
    kv_number(args, "top", &top);
    if (top < 1)
        top = 1;
    if (top > kInterpProfileMax)
        top = kInterpProfileMax;
    if (!kv_number(args, "min_cycles", &min_cycles) || min_cycles < 0)
        min_cycles = 0;
    DbgHold hold("interp_profile");
    if (!hold)
        return;
    struct Page {
        uint32_t page;
        uint64_t cycles;
    };
    // Shared between calls; each call fills entries from the front before reading them, and only
    // the first kept entries are read.
    static Page s_kept[kInterpProfileMax];
    int32_t kept = 0;
    uint64_t total = 0;
    uint32_t touched = 0;
    int pages = interp816_page_count();
    for (int page = 0; page < pages; page++) {
        uint64_t cycles = interp816_page_cycles((uint32_t)page);
        if (!cycles)
            continue;
        // Every page with cycles adds to the totals, including pages under min_cycles and pages
        // not kept, so interp_cycles and pages_touched cover the whole interpreter.
        total += cycles;
        touched++;
        if (cycles < (uint64_t)min_cycles)
            continue;
        // With the list full, a page that does not beat the smallest kept page is dropped, and so
        // is one that only equals it.
        if (kept == top && cycles <= s_kept[kept - 1].cycles)
            continue;
        // Insertion after every page with at least as many cycles: equal pages keep their order.
        int32_t at = kept < top ? kept : kept - 1;
        while (at > 0 && s_kept[at - 1].cycles < cycles) {
            s_kept[at] = s_kept[at - 1];
            at--;
        }
        s_kept[at] = Page{(uint32_t)page, cycles};
        if (kept < top)
            kept++;
    }
    uint64_t cpu_cycles = g_cpu.cpu_cycles;
    char head[256];
    std::snprintf(head, sizeof head,
                  "{\"ok\":true,\"frame\":%d,\"cpu_cycles\":%" PRIu64 ",\"interp_cycles\":%" PRIu64
                  ",\"pages_touched\":%u,\"shown\":%d,\"pages\":[",
                  snes_frame_counter, cpu_cycles, total, touched, kept);
    std::string text = head;
    for (int32_t i = 0; i < kept && text.size() <= kInterpProfileTextMax; i++) {
        char piece[160];
        std::snprintf(piece, sizeof piece, "%s{\"pc24\":\"0x%06x\",\"cycles\":%" PRIu64 ",\"insns\":%" PRIu64 ",\"pct_cpu\":%.4f}",
                      i ? "," : "", s_kept[i].page * 256, s_kept[i].cycles, interp816_page_insns(s_kept[i].page),
                      cpu_cycles ? (double)s_kept[i].cycles * 100.0 / (double)cpu_cycles : 0.0);
        text += piece;
    }
    text += "]}\n";
    send_text(text);
}

void dbg_cmd_dispatch_log_get(const char *args)
{
    // count defaults to 64 and is clamped to 1..256. offset counts back from the newest event, and
    // a missing or negative offset becomes 0.
    long long count = kDispatchDefault, offset = 0;
    kv_number(args, "count", &count);
    if (count < 1)
        count = 1;
    if (count > kDispatchMax)
        count = kDispatchMax;
    if (!kv_number(args, "offset", &offset) || offset < 0)
        offset = 0;
    DbgHold hold("dispatch_log_get");
    if (!hold)
        return;
    uint32_t total = cpu_dispatch_log_count();
    std::string text = "{\"ok\":true,\"total\":" + std::to_string(total) + ",\"events\":[";
    int32_t emitted = 0;
    for (long long k = 0; k < count && text.size() <= kDispatchTextMax; k++) {
        long long back = offset + k;
        if (back >= (long long)total)
            break;
        // back 0 is the newest event. With a total of 100, offset 10 and count 3, the events at
        // 89, 88 and 87 are listed, newest first.
        const CpuDispatchLogEvent *e = cpu_dispatch_log_at((uint32_t)(total - 1 - back));
        if (!e)
            break;
        char piece[256];
        std::snprintf(piece, sizeof piece,
                      "%s{\"frame\":%u,\"pc24\":\"0x%06x\",\"source_pc24\":\"0x%06x\",\"func\":\"", emitted ? "," : "",
                      (uint32_t)e->frame, e->pc24 & 0xFFFFFF, e->source_pc24 & 0xFFFFFF);
        text += piece;
        append_escaped(text, e->func ? e->func : "?");
        std::snprintf(piece, sizeof piece, "\",\"mx\":%u,\"found\":%u,\"mirror\":%u}", e->mx, e->found, e->mirror);
        text += piece;
        emitted++;
    }
    // emitted can be smaller than count when offset plus count runs past the total, when the
    // budget stops the list, or when an event is missing.
    text += "],\"emitted\":" + std::to_string(emitted) + "}\n";
    send_text(text);
}

// ---- coverage manifest ----

// The manifest into a file staged beside file's target in the debug folder, streamed through a descriptor
// of its own and put in place once written whole; the journal is flushed as after every manifest.
static bool write_tier2_dump(const DebugOutputFile &file, const char *title)
{
    PlatformStagedFile staged;
    if (!debug_output_stage(file, &staged))
        return false;
    // The manifest gets a duplicate of the staged descriptor, so fclose closes only the duplicate.
    // staged.fd stays open for debug_output_commit or debug_output_discard.
    const int fd = fcntl(staged.fd, F_DUPFD_CLOEXEC, 0);
    FILE *stream = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!stream) {
        if (fd >= 0)
            close(fd);
        debug_output_discard(&staged);
        return false;
    }
    bool written = Tier2CoverageWriteManifestTo(stream, title);
    // A failed close may mean buffered manifest text never reached the file, so it counts as not
    // written.
    if (std::fclose(stream) != 0)
        written = false;
    // The flush runs whether or not the manifest was written.
    tier2_capture_flush();
    if (!written) {
        debug_output_discard(&staged);
        return false;
    }
    return debug_output_commit(file, &staged);
}

void dbg_cmd_tier2_dump(const char *args)
{
    const char *title = rtl_game_title();
    char title_form[kTier2DumpTitleMax + 1];
    size_t n = 0;
    // The title becomes a name piece of at most 63 characters. Upper case is folded and anything
    // other than letters and digits becomes '_', so "Ab-C 2" gives "ab_c_2".
    for (const char *p = title; *p && n < kTier2DumpTitleMax; p++) {
        char c = *p;
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
        else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            c = '_';
        title_form[n++] = c;
    }
    title_form[n] = '\0';

    // Leading blanks are skipped. Whatever follows, up to 299 characters, is used as the file
    // name.
    const char *p = args ? args : "";
    while (*p == ' ' || *p == '\t')
        p++;
    std::string name;
    if (*p) {
        name.assign(p, std::min(std::strlen(p), (size_t)kTier2DumpNameMax));
    } else {
        char stamp[32];
        std::time_t now = std::time(nullptr);
        std::tm local = {};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
        char generated[160];
        // The sequence is padded to three digits, so 7 becomes "007"; from 1000 on it simply has
        // more digits.
        std::snprintf(generated, sizeof generated, "tier2_%s_%s_%03u.json", title_form, stamp, s_tier2_dump_seq);
        s_tier2_dump_seq++;
        name = generated;
    }
    DebugOutputFile file;
    if (!dbg_resolve_output(name.c_str(), &file))
        return;
    bool written = false;
    bool capturing = false;
    {
        DbgHold hold("tier2_dump");
        if (!hold)
            return;
        // The manifest is written only while coverage capture is on, and entirely under the hold,
        // so it shows one moment.
        capturing = tier2_capture_enabled();
        if (capturing)
            written = write_tier2_dump(file, title);
    }
    std::string shown, title_text;
    // When capture is off nothing is staged, and the reply names the path that would have been
    // used.
    if (!capturing) {
        send_fmt("{\"error\":\"coverage capture is off; nothing written\",\"path\":\"%s\"}",
                 dbg_json_escape(file.shown.c_str(), shown));
        return;
    }
    if (!written) {
        dbg_reply_cannot_write(file);
        return;
    }
    send_fmt("{\"ok\":true,\"path\":\"%s\",\"title\":\"%s\"}", dbg_json_escape(file.shown.c_str(), shown),
             dbg_json_escape(title, title_text));
}

// ---- interpreter-bridge rings ----

void dbg_cmd_resume_ring(const char *args)
{
    long long n = kResumeDefault;
    // A readable n outside 1..capacity shows the whole capacity, so n=0 asks for everything. An
    // unreadable or missing n keeps the default of 64.
    if (kv_number(args, "n", &n) && (n < 1 || n > (long long)kInterpResumeCapacity))
        n = kInterpResumeCapacity;
    char site_name[kDbgKvValueMax + 1] = "";
    int site_filter = -1;
    // Site names are looked up among sites 0..31, skipping those named "?". When the key is
    // present but its value was not read (a dbg_kv result other than 1), no site matches and the
    // unknown-site error is sent.
    int site_given = dbg_kv(args, "site", site_name);
    if (site_given != 0) {
        for (int site = 0; site < 32; site++) {
            const char *known = interp_bridge_resume_site_name(site);
            if (site_given == 1 && std::strcmp(known, "?") != 0 && std::strcmp(known, site_name) == 0)
                site_filter = site;
        }
        if (site_filter < 0) {
            std::string escaped;
            send_fmt("{\"error\":\"unknown site %s\"}", dbg_json_escape(site_name, escaped));
            return;
        }
    }
    DbgHold hold("resume_ring");
    if (!hold)
        return;
    static InterpResumeEvent s_kept[kInterpResumeCapacity];
    uint64_t total = interp_bridge_resume_total();
    uint64_t capacity = interp_bridge_resume_capacity();
    // Sequence numbers below total - capacity have already been overwritten. The walk goes from
    // newest to oldest and keeps up to n matches; a sequence that cannot be read is skipped.
    uint64_t oldest = total > capacity ? total - capacity : 0;
    uint32_t matched = 0;
    for (uint64_t seq = total; seq > oldest && matched < (uint64_t)n; seq--) {
        InterpResumeEvent e;
        if (!interp_bridge_resume_get(seq - 1, &e))
            continue;
        if (site_filter >= 0 && e.site != site_filter)
            continue;
        s_kept[matched++] = e;
    }
    char head[160];
    std::snprintf(head, sizeof head, "{\"total\":%" PRIu64 ",\"capacity\":%" PRIu64 ",\"matched\":%u,\"writes\":[",
                  total, capacity, matched);
    std::string text = head;
    bool first = true;
    // The kept events were collected newest first, so walking them backwards lists the oldest
    // first: kept sequences 99, 97, 95 are written as 95, 97, 99.
    for (uint32_t i = matched; i > 0 && text.size() < kResumeTextMax; i--) {
        const InterpResumeEvent &e = s_kept[i - 1];
        char piece[256];
        std::snprintf(piece, sizeof piece,
                      "%s{\"frame\":%d,\"site\":\"%s\",\"kind\":\"%s\",\"old\":\"0x%06x\",\"new\":\"0x%06x\","
                      "\"sp\":\"0x%04x\",\"bridge_depth\":%d,\"sched_depth\":%d}",
                      first ? "" : ",", e.frame, interp_bridge_resume_site_name(e.site),
                      interp_bridge_resume_kind_name(e.kind), e.old_pc & 0xFFFFFF, e.new_pc & 0xFFFFFF, e.s,
                      e.bridge_depth, e.sched_depth);
        text += piece;
        first = false;
    }
    text += "]}\n";
    send_text(text);
}

namespace {

// "lo-hi" or one address, both hexadecimal; false when the text does not read.
bool parse_range(const char *text, uint32_t *lo, uint32_t *hi)
{
    // "8000-80ff" gives lo 0x8000 and hi 0x80ff, and "808000" sets both to 0x808000. On failure lo
    // and hi stay as they were, so the caller keeps its full range.
    char *end = nullptr;
    unsigned long a = std::strtoul(text, &end, 16);
    if (end == text)
        return false;
    unsigned long b = a;
    if (*end == '-') {
        const char *second = end + 1;
        b = std::strtoul(second, &end, 16);
        if (end == second)
            return false;
    }
    *lo = (uint32_t)a;
    *hi = (uint32_t)b;
    return true;
}

bool in_work_ram(uint32_t address)
{
    // Banks 7E and 7F are all work RAM. In banks with bit 0x40 clear, the first 0x2000 bytes
    // mirror low work RAM, so 0x801FFF counts and 0xC01000 does not.
    uint8_t bank = (uint8_t)(address >> 16);
    if (bank == 0x7E || bank == 0x7F)
        return true;
    return !(bank & 0x40) && (address & 0xFFFF) < 0x2000;
}

bool maps_to_rom(uint32_t address)
{
    // True only when a cart with ROM is loaded and the cart maps this bank and offset to a ROM
    // byte.
    Cart *cart = g_snes ? g_snes->cart : nullptr;
    return cart && cart->rom && cart_getRomPtr(cart, (uint8_t)(address >> 16), (uint16_t)address) != nullptr;
}

}  // namespace

void dbg_cmd_interp_edges(const char *args)
{
    long long n = kEdgesDefault;
    if (kv_number(args, "n", &n) && (n < 1 || n > (long long)kEdgesMax))
        n = kEdgesMax;
    // The ranges default to the whole 24-bit space and are inclusive at both ends. A range that
    // does not read keeps that default, and one with lo above hi matches nothing.
    uint32_t to_lo = 0, to_hi = 0xFFFFFF, from_lo = 0, from_hi = 0xFFFFFF;
    char value[kDbgKvValueMax + 1];
    if (dbg_kv(args, "to", value) == 1)
        parse_range(value, &to_lo, &to_hi);
    if (dbg_kv(args, "from", value) == 1)
        parse_range(value, &from_lo, &from_hi);
    int kind = 0;
    int kind_given = dbg_kv(args, "kind", value);
    if (kind_given != 0) {
        // Kinds 1..8 are matched by name, and 0 means no kind was found. When the key was not read
        // the error shows an empty name.
        for (int k = 1; k <= 8 && kind_given == 1; k++)
            if (std::strcmp(interp_bridge_edge_kind_name(k), value) == 0)
                kind = k;
        if (kind == 0) {
            std::string escaped;
            send_fmt("{\"error\":\"unknown kind %s\"}", dbg_json_escape(kind_given == 1 ? value : "", escaped));
            return;
        }
    }
    bool nonrom = true;
    // Edges into work RAM or ROM are left out by default. Only a value starting with '0' turns
    // this off, so "nonrom=false" still filters.
    if (dbg_kv(args, "nonrom", value) == 1 && value[0] == '0')
        nonrom = false;
    DbgHold hold("interp_edges");
    if (!hold)
        return;
    static InterpEdge s_kept[kEdgesMax];
    uint64_t total = interp_bridge_edge_total();
    uint64_t capacity = interp_bridge_edge_capacity();
    uint64_t oldest = total > capacity ? total - capacity : 0;
    uint32_t matched = 0;
    for (uint64_t seq = total; seq > oldest && matched < (uint64_t)n; seq--) {
        InterpEdge e;
        if (!interp_bridge_edge_get(seq - 1, &e))
            continue;
        // Both ends are masked to 24 bits before they are compared with the ranges.
        uint32_t to = e.to & 0xFFFFFF, from = e.from & 0xFFFFFF;
        if (to < to_lo || to > to_hi || from < from_lo || from > from_hi)
            continue;
        if (kind && e.kind != kind)
            continue;
        if (nonrom && (in_work_ram(to) || maps_to_rom(to)))
            continue;
        // matched never passes n, and n is at most kEdgesMax, so s_kept cannot overflow.
        s_kept[matched++] = e;
    }
    char head[160];
    std::snprintf(head, sizeof head, "{\"total\":%" PRIu64 ",\"capacity\":%" PRIu64 ",\"matched\":%u,\"edges\":[",
                  total, capacity, matched);
    std::string text = head;
    bool first = true;
    // As in resume_ring, the edges are listed oldest first. Each edge carries its hit count and
    // the first and last frame it was seen in.
    for (uint32_t i = matched; i > 0 && text.size() < kEdgesTextMax; i--) {
        const InterpEdge &e = s_kept[i - 1];
        char piece[256];
        std::snprintf(piece, sizeof piece,
                      "%s{\"from\":\"0x%06x\",\"to\":\"0x%06x\",\"kind\":\"%s\",\"op\":\"0x%02x\",\"sp\":\"0x%04x\","
                      "\"count\":%u,\"first_frame\":%d,\"last_frame\":%d}",
                      first ? "" : ",", e.from & 0xFFFFFF, e.to & 0xFFFFFF, interp_bridge_edge_kind_name(e.kind),
                      e.opcode, e.s, e.count, e.first_frame, e.last_frame);
        text += piece;
        first = false;
    }
    text += "]}\n";
    send_text(text);
}
