// Post-mortem report writer, crash hooks and the post_mortem_dump command.
// Everything on the writing path reads the records as they stand (no owner's lock) and writes through a
// ReportSink, so the same code serves a normal exit and a signal handler.
#include "diagnostics/post_mortem.h"

#include "console/snes.h"
#include "diagnostics/cpu_trace.h"
#include "diagnostics/cpu_trace_tripwire.h"
#include "diagnostics/debug_server_internal.h"
#include "diagnostics/host_report.h"
#include "diagnostics/ppu_dma_trace.h"
#include "diagnostics/report_sink.h"
#include "platform/platform_crash.h"
#include "platform/platform_files.h"
#include "platform/platform_stack_walk.h"
#include "platform/platform_switches.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "runtime/program_module.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr const char *kReportName = "last_run_report.json";
constexpr uint64_t kTraceDefault = 256;
constexpr uint64_t kTraceMax = 2000000;
constexpr uint32_t kDbPbRecent = 1024;
constexpr uint32_t kThreadsMax = 256;
constexpr uint32_t kWalkTimeoutMs = 10000;  // the naming child's time before the unnamed frames are used
constexpr uint32_t kBoundaryHistoryShown = 128;
constexpr uint32_t kCrashTraceEvents = 256;
constexpr uint32_t kStackBalShown = 40;

PostMortemGameSectionFn s_game_section;
const PostMortemProbe *s_probes;
volatile bool s_report_withheld;
uint32_t s_probe_count;

// The dump lock: the kernel id of the thread writing, 0 when free.
std::atomic<int32_t> s_dump_owner{0};

// Escape buffers of the writer (it runs under the dump lock, or after its bounded wait).
char s_esc[1024];

const char *type_name(uint32_t type)
{
    static const char *const kNames[] = {"BLOCK", "PHB", "PLB",   "PHK",      "PLP",      "PHP",
                                         "RTI",   "JSL", "RTL",   "MVN",      "MVP",      "DB_WRITE",
                                         "PB_WRITE", "FUNC_ENTRY", "WRAM_WRITE"};
    return type < sizeof(kNames) / sizeof(kNames[0]) ? kNames[type] : "?";
}

const char *esc(const char *text, size_t capacity)
{
    hr_json_escape(s_esc, capacity < sizeof(s_esc) ? capacity : sizeof(s_esc), text);
    return s_esc;
}

const char *last_func_or_none()
{
    const char *name = g_last_tirvo_func;
    return name && name[0] ? name : "(none)";
}

// Unsigned number with automatic base (0x hex, leading 0 octal, else decimal); false when not a number.
bool parse_auto(const char *text, uint64_t *out)
{
    if (!text || !text[0])
        return false;
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    uint64_t v = 0;
    bool any = false;
    for (;; p++) {
        unsigned d;
        if (*p >= '0' && *p <= '9')
            d = (unsigned)(*p - '0');
        else if (*p >= 'a' && *p <= 'f')
            d = (unsigned)(*p - 'a' + 10);
        else if (*p >= 'A' && *p <= 'F')
            d = (unsigned)(*p - 'A' + 10);
        else
            break;
        if (d >= base)
            break;
        v = v > (UINT64_MAX - d) / base ? UINT64_MAX : v * base + d;
        any = true;
    }
    *out = v;
    return any;
}

bool dump_lock_acquire()
{
    int32_t me = platform_thread_id();
    int32_t expected = 0;
    if (s_dump_owner.compare_exchange_strong(expected, me))
        return true;
    // A crash inside a dump on this very thread: waiting would never end.
    if (expected == me)
        return false;
    for (int tries = 0; tries < 2000; tries++) {
        expected = 0;
        if (s_dump_owner.compare_exchange_strong(expected, me))
            return true;
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

void dump_lock_release(bool held)
{
    if (held)
        s_dump_owner.store(0);
}

// ---- members ----

void write_opening(ReportSink &out, const char *reason)
{
    char stamp[32] = "?";
    int64_t now = platform_utc_now();
    if (now >= 0) {
        PlatformUtc t;
        platform_utc_from_seconds(now, &t);
        report_format(stamp, sizeof(stamp), "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour,
                      t.minute, t.second);
    }
    out.printf("{\n  \"reason\": \"%s\",\n  \"timestamp\": \"%s\",\n", esc(reason ? reason : "unknown", 128),
               stamp);
}

void write_fault(ReportSink &out, const PlatformFault *fault)
{
    if (!fault) {
        out.put("  \"seh\": null,\n");
        return;
    }
    out.printf("  \"seh\": {\n    \"code\": %d,\n    \"address\": %llu,\n    \"last_tirvo_func\": \"%s\"",
               fault->signal, (unsigned long long)fault->pc, esc(last_func_or_none(), 256));
    if (fault->access >= 0) {
        const char *access = fault->access == 0 ? "read" : fault->access == 1 ? "write" : "execute";
        out.printf(",\n    \"access\": \"%s\"", access);
    }
    if (fault->has_fault_addr)
        out.printf(",\n    \"fault_addr\": %llu", (unsigned long long)fault->fault_addr);
    // A signal another process sent carries no faulting address: say where it came from instead.
    out.printf(",\n    \"si_code\": %d", fault->code);
    if (fault->sent)
        out.printf(",\n    \"sent_by_pid\": %d", (int)fault->sender_pid);
    out.put("\n  },\n");
}

void write_status_and_cpu(ReportSink &out)
{
    out.printf("  \"status\": {\n    \"frame\": %d,\n    \"main_cycles\": %llu,\n    \"trace_write_idx\": %llu,\n"
               "    \"dbpb_write_idx\": %llu\n  },\n",
               snes_frame_counter, (unsigned long long)g_main_cpu_cycles_estimate,
               (unsigned long long)cpu_trace_write_index(), (unsigned long long)cpu_trace_dbpb_write_index());
    const CpuState &c = g_cpu;
    out.printf("  \"cpu\": {\n    \"A\": %u, \"X\": %u, \"Y\": %u, \"S\": %u, \"D\": %u,\n    \"DB\": %u, \"PB\": %u, "
               "\"P\": %u,\n    \"m_flag\": %u, \"x_flag\": %u, \"emulation\": %u\n  },\n",
               c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, c.P, c.m, c.x, c.e);
}

void write_probes(ReportSink &out)
{
    out.put("  \"wram\": {\n");
    bool first = true;
    for (uint32_t r = 0; r < s_probe_count; r++) {
        const PostMortemProbe &row = s_probes[r];
        if (!row.key || row.count < 1 || row.count > 32 || row.offset >= kSnesWramSize ||
            row.count > kSnesWramSize - row.offset)
            continue;
        out.printf("%s    \"%s\": [", first ? "" : ",\n", esc(row.key, 128));
        first = false;
        for (uint32_t i = 0; i < row.count; i++)
            out.printf("%s%u", i ? "," : "", g_ram[row.offset + i]);
        out.put("]");
    }
    out.put(first ? "  },\n" : "\n  },\n");
}

void write_call_stack(ReportSink &out)
{
    int32_t depth = g_tirvo_stack_top;
    out.printf("  \"tirvo_stack\": {\n    \"top\": %d,\n    \"last_func\": \"%s\",\n    \"frames\": [", depth,
               esc(last_func_or_none(), 256));
    int32_t shown = depth < kTirvoStackMax ? depth : kTirvoStackMax;
    for (int32_t i = shown - 1; i >= 0; i--) {
        const char *name = g_tirvo_stack[i];
        out.printf("%s\"%s\"", i == shown - 1 ? "" : ",", esc(name && name[0] ? name : "?", 256));
    }
    out.put("]\n  },\n");
}

// The runtime's three sections, in the text of their stdio writers (TirvoStackBalDumpJson,
// CpuUnresolvedAbandonDumpJson, CpuDispatchLogDumpJson), from their records directly.
void write_runtime_sections(ReportSink &out)
{
    static StackBalRow rows[kStackBalShown];
    uint32_t count = 0;
    for (int32_t k = 0; k < kStackBalRows && count < kStackBalShown; k++)
        if (g_stackbal[k].name && g_stackbal[k].net != 0)
            rows[count++] = g_stackbal[k];
    // Stable insertion sort by descending magnitude (the rows are few).
    for (uint32_t i = 1; i < count; i++) {
        StackBalRow row = rows[i];
        int64_t mag = row.net < 0 ? -row.net : row.net;
        uint32_t j = i;
        for (; j > 0; j--) {
            int64_t prev = rows[j - 1].net < 0 ? -rows[j - 1].net : rows[j - 1].net;
            if (prev >= mag)
                break;
            rows[j] = rows[j - 1];
        }
        rows[j] = row;
    }
    out.put("  \"stack_balance\": [");
    for (uint32_t k = 0; k < count; k++) {
        const StackBalRow &row = rows[k];
        out.printf("%s{\"name\":\"%s\",\"total_delta\":%lld,\"calls\":%ld,\"nonzero\":%ld,\"yields\":%ld,"
                   "\"last_delta\":%d}",
                   k ? "," : "", esc(row.name ? row.name : "?", 256), (long long)row.net, (long)row.calls,
                   (long)row.unbalanced, (long)row.yields, row.last);
    }
    out.put("],\n");

    uint64_t total_hits = 0, overflowed = 0;
    int32_t sites = 0;
    cpu_unresolved_abandon_totals(&total_hits, &sites, &overflowed);
    out.printf("  \"unresolved_abandons\": {\n    \"total_hits\": %llu,\n    \"distinct_sites\": %d,\n    "
               "\"overflowed_hits\": %llu,\n    \"sites\": [",
               (unsigned long long)total_hits, sites, (unsigned long long)overflowed);
    CpuAbandonSiteInfo site;
    for (int32_t k = 0; cpu_unresolved_abandon_site(k, &site); k++)
        out.printf("%s\n      {\"site\": \"0x%06X\", \"hits\": %llu, \"first_frame\": %d, \"last_frame\": %d, "
                   "\"last_hrv\": %u}",
                   k ? "," : "", site.site, (unsigned long long)site.hits, site.first_frame, site.last_frame,
                   (unsigned)site.last_hrv);
    out.put("\n    ]\n  },\n");

    uint32_t total = g_dispatch_log_idx;
    uint32_t shown = total < kCpuDispatchLogSize ? total : kCpuDispatchLogSize;
    out.printf("  \"dispatch_log\": {\"total\": %u, \"shown\": %u, \"events\": [", total, shown);
    for (uint32_t k = 0; k < shown; k++) {
        uint32_t index = total - shown + k;
        const CpuDispatchLogEvent &event = g_dispatch_log[index % kCpuDispatchLogSize];
        out.printf("%s{\"i\":%u,\"pc24\":%u,\"source_pc24\":%u,\"func\":\"%s\",\"mx\":%u,\"found\":%u,"
                   "\"mirror\":%u,\"frame\":%u}",
                   k ? "," : "", index, event.pc24, event.source_pc24, esc(event.func ? event.func : "(none)", 256),
                   (unsigned)event.mx, (unsigned)event.found, (unsigned)event.mirror, (uint32_t)event.frame);
    }
    out.put("]},\n");
}

// The PPU and DMA trace sections: the frame snapshots, the work-RAM probes and the DMA events.
void write_ppudma_sections(ReportSink &out)
{
    ppudma_dump_json_to(&out);
}

void write_trace_recent(ReportSink &out)
{
    uint64_t n = kTraceDefault;
    uint64_t asked = 0;
    if (parse_auto(g_switches.postmortem_trace_n, &asked) && asked >= 1 && asked <= kTraceMax)
        n = asked;
    uint64_t widx = cpu_trace_write_index();
    uint64_t cap = cpu_trace_capacity();
    uint64_t count = n < widx ? n : widx;
    if (count > cap)
        count = cap;
    out.printf("  \"trace_recent\": {\"write_idx\": %llu, \"events\": [", (unsigned long long)widx);
    bool first = true;
    for (uint64_t i = widx - count; i < widx; i++) {
        const CpuTraceEvent *e = cpu_trace_event_at(i);
        if (!e)
            continue;
        out.printf("%s{\"i\":%llu,\"type\":\"%s\",\"pc24\":%u,\"A\":%u,\"X\":%u,\"Y\":%u,\"S\":%u,\"D\":%u,"
                   "\"DB\":%u,\"PB\":%u,\"P\":%u,\"M\":%u,\"XF\":%u,\"e0\":%u,\"e1\":%u,\"bank\":%u,\"addr16\":%u,"
                   "\"width\":%u,\"old_value\":%u,\"new_value\":%u}",
                   first ? "" : ",", (unsigned long long)i, type_name(e->event), e->pc24, e->A, e->X, e->Y, e->S,
                   e->D, e->DB, e->PB, e->P, e->m_flag, e->x_flag, e->extra0, e->extra1, e->bank, e->addr16, e->width,
                   e->old_value, e->new_value);
        first = false;
    }
    out.put("]},\n");
}

void write_dbpb_recent(ReportSink &out)
{
    uint64_t widx = cpu_trace_dbpb_write_index();
    uint64_t count = widx < kDbPbRecent ? widx : kDbPbRecent;
    out.printf("  \"dbpb_recent\": {\"write_idx\": %llu, \"events\": [", (unsigned long long)widx);
    bool first = true;
    for (uint64_t i = widx - count; i < widx; i++) {
        const DbPbMutation *m = cpu_trace_dbpb_at(i);
        if (!m)
            continue;
        out.printf("%s{\"i\":%llu,\"type\":\"%s\",\"reg\":\"%s\",\"old\":%u,\"new\":%u,\"S\":%u,\"pc24\":%u}",
                   first ? "" : ",", (unsigned long long)i, type_name(m->event_type), m->reg_id ? "PB" : "DB",
                   m->old_val, m->new_val, m->S, m->pc24);
        first = false;
    }
    out.put("]},\n");
}

void write_regs(ReportSink &out, const TripRegs &r)
{
    out.printf("{\"A\":%u,\"X\":%u,\"Y\":%u,\"S\":%u,\"D\":%u,\"DB\":%u,\"PB\":%u,\"P\":%u,\"m_flag\":%u,"
               "\"x_flag\":%u,\"e_flag\":%u}",
               r.A, r.X, r.Y, r.S, r.D, r.DB, r.PB, r.P, r.m, r.x, r.e);
}

template <uint32_t Len> void write_last_func_and_stack(ReportSink &out, const char *last_func, const TripStack<Len> &s)
{
    out.printf("    \"last_func\": \"%s\",\n    \"stack\": [", esc(last_func, 128));
    uint32_t count = s.count < kTripStackMax ? s.count : kTripStackMax;
    for (uint32_t i = 0; i < count; i++)
        out.printf("%s\"%s\"", i ? "," : "", esc(s.names[i], 128));
}

void write_bytes(ReportSink &out, const uint8_t *bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        out.printf("%s%u", i ? "," : "", bytes[i]);
}

void write_scoped_tripwire(ReportSink &out)
{
    const ScopedTripwire *t = cpu_trace_scoped_tripwire();
    unsigned armed = t ? t->armed.load() : 0, triggered = t ? t->triggered.load() : 0;
    out.printf("  \"scoped_tripwire\": {\n    \"armed\": %u, \"triggered\": %u,\n    \"bank\": %u, \"addr_lo\": %u, "
               "\"addr_hi\": %u,\n    \"match_enabled\": %u, \"match_val\": %u",
               armed, triggered, t ? t->bank : 0u, t ? t->addr_lo : 0u, t ? t->addr_hi : 0u,
               t ? t->value_match : 0u, t ? t->match_value : 0u);
    if (t && triggered) {
        const ScopedTripSnapshot &s = t->trip;
        out.printf(",\n    \"frame\": %d, \"main_cycles\": %llu, \"trace_idx\": %llu,\n    \"hit_addr\": %u, "
                   "\"hit_val\": %u, \"width_seen\": %u,\n    \"cpu\": ",
                   s.frame, (unsigned long long)s.main_cycles, (unsigned long long)s.trace_idx, s.hit_addr, s.hit_val,
                   s.width);
        write_regs(out, s.regs);
        out.put(",\n");
        write_last_func_and_stack(out, s.last_func, s.stack);
        out.put("],\n    \"dp\": [");
        write_bytes(out, s.dp_0080, 32);
        out.put("],\n    \"gm\": [");
        write_bytes(out, s.wram_0100, 16);
        out.put("],\n    \"dp_low\": [");
        write_bytes(out, s.dp_low, 32);
        out.put("]\n");
    } else {
        out.put("\n");
    }
    out.put("  },\n");
}

void write_db_tripwire(ReportSink &out)
{
    const DbTripwire *t = cpu_trace_db_tripwire();
    unsigned armed = t ? t->armed.load() : 0, triggered = t ? t->triggered.load() : 0;
    out.printf("  \"db_tripwire\": {\n    \"armed\": %u, \"triggered\": %u, \"target_db\": %u", armed, triggered,
               t ? t->target_db : 0u);
    if (t && triggered) {
        const DbTripSnapshot &s = t->trip;
        out.printf(",\n    \"frame\": %d, \"trip_pc24\": %u,\n    \"old_db\": %u, \"new_db\": %u, \"trip_event_type\": "
                   "%u,\n    \"trip_boundary_seq\": %llu, \"trip_trace_idx\": %llu,\n    \"cpu\": ",
                   s.frame, s.trip_pc24, s.old_db, s.new_db, s.trip_event_type,
                   (unsigned long long)s.trip_boundary_seq, (unsigned long long)s.trip_trace_idx);
        write_regs(out, s.regs);
        out.put(",\n");
        write_last_func_and_stack(out, s.last_func, s.stack);
        out.put("],\n    \"dbpb_history\": [");
        uint32_t n = s.dbpb_count < kTripDbPbHistoryMax ? s.dbpb_count : kTripDbPbHistoryMax;
        for (uint32_t i = 0; i < n; i++) {
            const DbPbMutation &m = s.dbpb_history[i];
            out.printf("%s{\"pc24\":%u,\"type\":\"%s\",\"reg\":\"%s\",\"old\":%u,\"new\":%u,\"S\":%u}", i ? "," : "",
                       m.pc24, type_name(m.event_type), m.reg_id ? "PB" : "DB", m.old_val, m.new_val, m.S);
        }
        out.put("],\n    \"boundary_history\": [");
        n = s.boundary_count < kBoundaryHistoryShown ? s.boundary_count : kBoundaryHistoryShown;
        for (uint32_t i = 0; i < n; i++) {
            const BoundaryRecord &b = s.boundary_history[i];
            char name[kBoundaryNameSize + 1];
            std::memcpy(name, b.name, kBoundaryNameSize);
            name[kBoundaryNameSize] = 0;
            out.printf("%s{\"seq\":%llu,\"entry_seq\":%llu,\"frame\":%d,\"kind\":%u,\"name\":\"%s\",\"S\":%u,\"D\":%u,"
                       "\"DB\":%u,\"PB\":%u,\"depth\":%u}",
                       i ? "," : "", (unsigned long long)b.seq, (unsigned long long)b.entry_seq, (int32_t)b.frame,
                       b.kind, esc(name, 128), b.S, b.D, b.DB, b.PB, b.depth);
        }
        out.put("]\n");
    } else {
        out.put("\n");
    }
    out.put("  },\n");
}

void write_px_tripwire(ReportSink &out)
{
    const PxTripwire *t = cpu_trace_px_tripwire();
    unsigned armed = t ? t->armed.load() : 0, triggered = t ? t->triggered.load() : 0;
    uint32_t crumbs = t ? t->breadcrumb_count : 0;
    uint32_t pmuts = t ? t->pmut_count : 0;
    out.printf("  \"px_tripwire\": {\n    \"armed\": %u, \"triggered\": %u,\n    \"breadcrumb_count\": %u, "
               "\"pmut_count\": %u",
               armed, triggered, crumbs, pmuts);
    if (t && triggered) {
        const PxTripSnapshot &s = t->trip;
        out.printf(",\n    \"trip_event\": {\"pc24\":%u,\"source_kind\":%u,\"old_p\":%u,\"new_p\":%u,\"old_x\":%u,"
                   "\"new_x\":%u,\"S\":%u},\n    \"trip_trace_idx\": %llu,\n    \"cpu\": ",
                   s.pc24, s.source, s.old_p, s.new_p, s.old_x_flag, s.new_x_flag, s.S,
                   (unsigned long long)s.trace_idx);
        write_regs(out, s.regs);
        out.put(",\n");
        write_last_func_and_stack(out, s.last_func, s.stack);
        out.put("]");
    }
    out.put(",\n    \"pmut_ring\": [");
    if (t) {
        uint32_t n = pmuts < kPxRingSize ? pmuts : kPxRingSize;
        uint32_t next = t->pmut_write.load();
        for (uint32_t i = 0; i < n; i++) {
            const PxChange &c = t->pmut[(next - n + i) & (kPxRingSize - 1)];
            out.printf("%s{\"pc24\":%u,\"kind\":%u,\"old_p\":%u,\"new_p\":%u,\"old_x\":%u,\"new_x\":%u,\"S\":%u}",
                       i ? "," : "", c.pc24, c.source, c.old_p, c.new_p, c.old_x, c.new_x, c.S);
        }
    }
    out.put("],\n    \"breadcrumbs\": [");
    if (t) {
        uint32_t n = crumbs < kPxBreadcrumbMax ? crumbs : kPxBreadcrumbMax;
        for (uint32_t i = 0; i < n; i++) {
            const PxBreadcrumb &b = t->breadcrumbs[i];
            char label[sizeof(b.label) + 1];
            std::memcpy(label, b.label, sizeof(b.label));
            label[sizeof(b.label)] = 0;
            out.printf("%s{\"marker\":%u,\"label\":\"%s\",\"P\":%u,\"m\":%u,\"x\":%u,\"e\":%u,\"A\":%u,\"X\":%u,"
                       "\"Y\":%u,\"S\":%u,\"D\":%u,\"DB\":%u,\"PB\":%u}",
                       i ? "," : "", b.marker, esc(label, 128), b.regs.P, b.regs.m, b.regs.x, b.regs.e, b.regs.A,
                       b.regs.X, b.regs.Y, b.regs.S, b.regs.D, b.regs.DB, b.regs.PB);
        }
    }
    out.put("]\n  },\n");
}

void write_frames(ReportSink &out, const PlatformThreadWalk &walk)
{
    for (uint32_t i = 0; i < walk.frame_count; i++) {
        const PlatformFrame &f = walk.frames[i];
        char name[256];
        hr_json_escape(name, sizeof(name), f.name ? f.name : "?");
        out.printf("%s{\"i\":%u,\"pc\":%llu,\"name\":\"%s\",\"file\":\"%s\",\"line\":%u}", i ? "," : "", i,
                   (unsigned long long)f.pc, name, esc(f.file ? f.file : "?", 512), f.line);
    }
}

// Every thread of the process, each walked from where it was stopped: the calling thread from the
// interrupted state of the signal being handled (or from here), the others from where a signal stopped
// them.
void write_threads(ReportSink &out, const PlatformCpuContext *context, bool dump_lock_held)
{
    // The walk's storage is the dump lock's: a writer that could not take the lock (a crash inside a
    // report, or one that waited too long for another) lists no threads rather than share it.
    if (!dump_lock_held) {
        out.put("  \"threads\": [],\n  \"threads_error\": \"another report was being written\"\n");
        return;
    }
    static PlatformThreadWalk walks[kThreadsMax];
    int32_t count = platform_walk_threads(context, walks, (int32_t)kThreadsMax, kWalkTimeoutMs, nullptr);
    if (count < 0) {
        out.put("  \"threads\": [],\n  \"threads_error\": \"snapshot_failed\"\n");
        return;
    }
    out.put("  \"threads\": [\n");
    for (int32_t k = 0; k < count; k++) {
        const PlatformThreadWalk &w = walks[k];
        char name[64];
        platform_thread_name(w.tid, name, sizeof(name));
        out.printf("%s    {\"tid\":%d,\"name\":\"%s\",\"rip\":%llu,\"rsp\":%llu,\"rbp\":%llu,\"frames\":[",
                   k ? ",\n" : "", w.tid, esc(name, 256), (unsigned long long)w.pc, (unsigned long long)w.sp,
                   (unsigned long long)w.fp);
        write_frames(out, w);
        out.put("]}");
    }
    out.put("\n  ]\n");
}

void write_report(ReportSink &out, const char *reason, const PlatformFault *fault,
                  const PlatformCpuContext *walk_from, bool dump_lock_held)
{
    write_opening(out, reason);
    host_report_dump_json_to(&out);
    write_fault(out, fault);
    write_status_and_cpu(out);
    write_probes(out);
    write_call_stack(out);
    if (s_game_section)
        s_game_section(&out);
    write_runtime_sections(out);
    write_ppudma_sections(out);
    write_trace_recent(out);
    write_dbpb_recent(out);
    write_scoped_tripwire(out);
    write_db_tripwire(out);
    write_px_tripwire(out);
    write_threads(out, fault ? &fault->context : walk_from, dump_lock_held);
    out.put("}\n");
}

const char *error_text(int error)
{
    const char *text = strerrordesc_np(error);
    return text ? text : "unknown error";
}

void print_cpu_line(ReportSink &err)
{
    const CpuState &c = g_cpu;
    err.printf("  CpuState: A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X m=%u x=%u e=%u\n", c.A, c.X,
               c.Y, c.S, c.D, c.DB, c.PB, c.P, c.m, c.x, c.e);
}

// The translated call stack, innermost first (the signal-safe form of TirvoStackDump).
void print_call_stack(ReportSink &err)
{
    int32_t depth = g_tirvo_stack_top;
    int32_t shown = depth < kTirvoStackMax ? depth : kTirvoStackMax;
    err.printf("  tirvo stack (depth %d, innermost first):\n", depth);
    for (int32_t i = shown - 1; i >= 0; i--)
        err.printf("    [%d] %s\n", i, g_tirvo_stack[i] ? g_tirvo_stack[i] : "?");
}

const char *last_func_or_unknown()
{
    const char *name = g_last_tirvo_func;
    return name && name[0] ? name : "(unknown)";
}

}  // namespace

namespace {

void report_cannot_write(int error, int *error_out)
{
    ReportSink err(2);
    err.printf("[post_mortem] cannot write %s: %s\n", kReportName, error_text(error));
    err.flush();
    if (error_out)
        *error_out = error;
}

// The report while it is written: a file under a name of this process's own beside the file it will
// replace, made new (never opened over anything already under that name, never through a link) and from
// then on handled by its descriptor and its folder's, never looked up again by a path. Normally the
// platform stages it, beside the file last_run_report.json's link leads to when it is one. A crash
// handler may not allocate, and the platform's walk does: there it is made in the working folder with
// system calls alone, as "last_run_report.json.<pid>.tmp" (then "<pid>_2", ... when that name is taken).
struct OwnReport {
    bool crash = false;
    PlatformStagedFile file;  // a crash handler fills these fields itself
};

constexpr int kOwnNameAttempts = 100;  // names a crash handler tries for its report before it gives up

bool create_crash_report(OwnReport *own)
{
    PlatformStagedFile &f = own->file;
    f.dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (f.dir < 0)
        return false;
    for (int n = 1; n <= kOwnNameAttempts; n++) {
        if (n == 1)
            report_format(f.name, sizeof(f.name), "%s.%d.tmp", kReportName, (int)getpid());
        else
            report_format(f.name, sizeof(f.name), "%s.%d_%d.tmp", kReportName, (int)getpid(), n);
        f.fd = openat(f.dir, f.name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (f.fd >= 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    close(f.dir);
    f = PlatformStagedFile{};
    errno = error;
    return false;
}

bool open_own_report(OwnReport *own)
{
    return own->crash ? create_crash_report(own) : platform_stage_file(kReportName, &own->file);
}

// Whether the own name still holds the file the descriptor stands for (system calls only); false with
// errno (EAGAIN when another file or a link stands there now).
bool own_name_holds_it(const PlatformStagedFile &f)
{
    struct stat mine, there;
    if (fstat(f.fd, &mine) != 0 || fstatat(f.dir, f.name, &there, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (mine.st_dev == there.st_dev && mine.st_ino == there.st_ino)
        return true;
    errno = EAGAIN;
    return false;
}

// Closes the report's descriptors; with remove, its own name goes too (only while it still holds it).
void close_own_report(OwnReport *own, bool remove)
{
    PlatformStagedFile &f = own->file;
    if (!own->crash) {
        if (remove)
            platform_discard_staged_file(&f);
        return;
    }
    if (f.fd < 0)
        return;
    if (remove && own_name_holds_it(f))
        unlinkat(f.dir, f.name, 0);
    close(f.fd);
    close(f.dir);
    f = PlatformStagedFile{};
}

// Whether last_run_report.json is a link or one name of a file that has several: a rename over it would cut
// the player's arrangement off, which only the platform's replacement keeps.
bool report_name_arranged(int dir)
{
    struct stat st;
    return fstatat(dir, kReportName, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1));
}

enum class Placed { kYes, kFailed, kLeftAsItIs };

// Puts the finished report in place as last_run_report.json. Normally through the platform's publishing
// of the staged file: a link the player made there is followed to the file it leads to, a file with other
// names keeps them, and the file keeps its owner. In a crash handler the report takes the name with one
// rename in its folder, already given the owner of the file it replaces (write_report_file), once the own
// name is seen to still hold it; unless the name is arranged so: then the name is left as it is and the
// report stays in its crash copy (or under its own name when there is none), which is said. kFailed with
// *error set when the report could not be put in place.
Placed put_in_place(OwnReport *own, const char *copy, int *error)
{
    PlatformStagedFile &f = own->file;
    if (!own->crash) {
        if (platform_publish_staged_file(&f, kReportName))
            return Placed::kYes;
        *error = errno;
        return Placed::kFailed;
    }
    if (report_name_arranged(f.dir)) {
        ReportSink err(2);
        err.printf("[post_mortem] %s is a link or one of several names of a file and is left as it is; the "
                   "report is %s\n",
                   kReportName, copy ? copy : f.name);
        close_own_report(own, copy != nullptr);
        return Placed::kLeftAsItIs;
    }
    if (!own_name_holds_it(f)) {
        *error = errno;
        return Placed::kFailed;
    }
    if (renameat(f.dir, f.name, f.dir, kReportName) != 0) {
        *error = errno;
        return Placed::kFailed;
    }
    close_own_report(own, false);
    return Placed::kYes;
}

// The report is written under a name of this process's own and then put in place, and a crash copy is
// taken from that file through its descriptor: two programs crashing in the same folder at once each keep
// their own report, and last_run_report.json is always one whole report.
int write_report_file(const char *reason, const PlatformFault *fault, const PlatformCpuContext *walk_from,
                      char *path_out, size_t path_size, int *error_out)
{
    bool held = dump_lock_acquire();
    bool crash = reason && (std::strcmp(reason, "seh") == 0 || std::strcmp(reason, "signal") == 0);
    if (crash)
        host_report_write_minidump(fault);
    // A normal report brings the host facts up to date first (SDL may be up now, objects loaded since).
    if (!crash)
        host_report_gather_facts();
    OwnReport own;
    own.crash = crash;
    if (!open_own_report(&own)) {
        report_cannot_write(errno, error_out);
        dump_lock_release(held);
        return -1;
    }
    bool ok;
    {
        ReportSink out(own.file.fd);
        write_report(out, reason, fault, walk_from, held);
        ok = out.flush();
    }
    int error = ok ? 0 : (errno ? errno : EIO);
    if (crash)
        platform_own_crash_file(own.file.fd, ".", kReportName);
    const char *copy = nullptr;
    if (ok && (crash || host_report_has_fatal()))
        copy = host_report_preserve_crash_copy_fd(own.file.fd);
    // A copy whose folder another copy holds keeps its crash copy (a name of its own, never replacing
    // anything) but leaves last_run_report.json to the other copy.
    if (ok && s_report_withheld) {
        close_own_report(&own, true);
        ReportSink err(2);
        err.printf("[post_mortem] %s is not written: another copy of the program is using this folder\n",
                   kReportName);
        err.flush();
        if (error_out)
            *error_out = EBUSY;
        dump_lock_release(held);
        return -1;
    }
    const Placed placed = ok ? put_in_place(&own, copy, &error) : Placed::kFailed;
    if (placed == Placed::kLeftAsItIs) {
        dump_lock_release(held);
        return -1;
    }
    if (placed != Placed::kYes) {
        close_own_report(&own, true);
        report_cannot_write(error, error_out);
        dump_lock_release(held);
        return -1;
    }
    if (path_out && path_size > 0) {
        char cwd[512];
        if (getcwd(cwd, sizeof(cwd)))
            report_format(path_out, path_size, "%s/%s", cwd, kReportName);
        else
            report_format(path_out, path_size, "%s", kReportName);
    }
    if (copy) {
        ReportSink err(2);
        err.printf("[post_mortem] crash report preserved: %s\n", copy);
    }
    dump_lock_release(held);
    return 0;
}

// The crash sections of standard error: the CPU line, the guest call stack, the DB/PB changes and the
// newest 256 events of the main trace ring, under titles that name the crash kind.
void print_crash_sections(const char *kind)
{
    {
        ReportSink err(2);
        print_cpu_line(err);
        print_call_stack(err);
    }
    char title[64];
    report_format(title, sizeof(title), "%s \xE2\x80\x94 DB/PB mutations", kind);
    cpu_trace_dump_dbpb_fd(2, title);
    report_format(title, sizeof(title), "%s \xE2\x80\x94 main trace ring", kind);
    cpu_trace_dump_recent_fd(2, title, (int32_t)kCrashTraceEvents);
}

}  // namespace

int post_mortem_write(const char *reason, const PlatformFault *fault, char *path_out, size_t path_size,
                      int *error_out)
{
    return write_report_file(reason, fault, nullptr, path_out, path_size, error_out);
}

void tirvo_post_mortem_dump(const char *reason, const PlatformFault *fault)
{
    post_mortem_write(reason, fault, nullptr, 0, nullptr);
}

void tirvo_post_mortem_set_game_section(PostMortemGameSectionFn fn)
{
    s_game_section = fn;
}

void tirvo_post_mortem_set_probes(const PostMortemProbe *rows, uint32_t count)
{
    s_probes = rows;
    s_probe_count = rows ? count : 0;
}

void post_mortem_withhold_report(bool withheld)
{
    s_report_withheld = withheld;
}

void post_mortem_atexit()
{
    tirvo_post_mortem_dump("atexit", nullptr);
}

void seh_handler(const PlatformFault *fault)
{
    {
        ReportSink err(2);
        err.printf("\n*** SEH CRASH code=0x%08X at %p, last tirvo func: %s ***\n", fault ? (unsigned)fault->signal : 0u,
                   (void *)(uintptr_t)(fault ? fault->pc : 0), last_func_or_unknown());
        if (fault && fault->access >= 0 && fault->has_fault_addr)
            err.printf("    access violation: %s at %p\n",
                       fault->access == 0 ? "read" : fault->access == 1 ? "write" : "execute",
                       (void *)(uintptr_t)fault->fault_addr);
        if (fault && fault->sent)
            err.printf("    not a fault: the signal was sent by process %d (si_code %d)\n", (int)fault->sender_pid,
                       fault->code);
    }
    print_crash_sections("SEH CRASH");
    tirvo_post_mortem_dump("seh", fault);
}

void crash_handler(int signal, const PlatformCpuContext *context)
{
    {
        ReportSink err(2);
        err.printf("\n*** CRASH (signal %d) in tirvo func: %s ***\n", signal, last_func_or_unknown());
    }
    print_crash_sections("CRASH");
    write_report_file("signal", nullptr, context, nullptr, 0, nullptr);
    platform_exit_now(128 + signal);
}

void post_mortem_install_crash_capture()
{
    platform_install_abort_handler(crash_handler);
    platform_install_fault_handlers(seh_handler);
    // A second start-up in the same process (tests run the host more than once) adds no second report.
    static bool s_exit_handler_installed;
    if (!s_exit_handler_installed) {
        s_exit_handler_installed = true;
        std::atexit(post_mortem_atexit);
    }
    host_report_gather_facts();
}

void dbg_cmd_post_mortem_dump(const char *args)
{
    (void)args;
    char path[1024];
    int error = 0;
    if (post_mortem_write("on_demand", nullptr, path, sizeof(path), &error) != 0) {
        char reason[256];
        hr_json_escape(reason, sizeof(reason), error_text(error));
        send_fmt("{\"error\":\"cannot write %s: %s\"}", kReportName, reason);
        return;
    }
    char escaped[2048];
    hr_json_escape(escaped, sizeof(escaped), path);
    send_fmt("{\"ok\":true,\"path\":\"%s\"}", escaped);
}
