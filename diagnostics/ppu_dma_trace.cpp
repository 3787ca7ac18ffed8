// PPU and DMA trace rings: the per-frame picture snapshot with its interrupt and DMA counts and work-RAM
// probes, the DMA event ring, the heartbeat and DMA log lines, the runaway-stack warning, the readers and
// the post-mortem members.
// Threading: recorders on the emulation thread without a lock; readers on the server thread (under the
// hold) or the crash path.
#include "diagnostics/ppu_dma_trace.h"

#include "diagnostics/report_sink.h"

#include "console/ppu.h"
#include "console/snes.h"
#include "platform/platform_switches.h"
#include "runtime/cpu_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The demo's work-RAM bytes that the heartbeat prints as "gs" and "gm": its state byte (boot or play)
// and its frame-ready flag.
constexpr uint32_t kGameStateOffset = 0x0010;
constexpr uint32_t kGameModeOffset = 0x0011;
// Offsets are folded into the 128 KiB of work RAM, so 0x20005 reads the byte at 0x00005.
constexpr uint32_t kWramMask = 0x1FFFF;
// A stack pointer above this value triggers the one-time wild-stack warning in check_wild_stack.
constexpr uint16_t kSaneStackTop = 0x1FFF;
// The dump prints at most the newest 512 DMA events, even when the ring holds more.
constexpr uint32_t kDumpDmaEvents = 512;

// Both rings use write indexes that only grow; the slot is the index modulo the ring size, and the
// index itself counts every entry ever written. The per-frame counters are zeroed after each
// snapshot.
struct PpuDmaTrace {
    PpuFrameSnapshot frames[kPpuFrameRing];
    uint64_t frame_widx = 0;
    DmaEvent dmas[kDmaEventRing];
    uint64_t dma_widx = 0;

    uint16_t nmi_this_frame = 0;
    uint16_t irq_this_frame = 0;
    uint16_t irq_cpu_this_frame = 0;
    uint16_t irq_raster_this_frame = 0;
    uint16_t dma_this_frame = 0;
    int32_t frame_phase = 0;

    int32_t probe_count = -1;  // -1 until the switch has been read
    uint32_t probes[kPpuProbeMax] = {};
    // Each "_read" flag makes its switch be read once, on first use, and then cached.
    bool heartbeat_read = false;
    int64_t heartbeat = 0;
    bool dma_log_read = false;
    int64_t dma_log = 0;
    bool wild_stack_fired = false;
};

// The single trace instance that every recorder and reader in this file shares, used without a
// lock.
PpuDmaTrace g;

// The count saturates at kPpuCounterMax instead of wrapping back to 0.
uint16_t bump(uint16_t count)
{
    return count < kPpuCounterMax ? (uint16_t)(count + 1) : count;
}

uint8_t wram_byte(uint32_t offset)
{
    return g_ram[offset & kWramMask];
}

// Hex numbers separated by commas; the first text that is not a number ends the list.
void read_probe_list()
{
    g.probe_count = 0;
    const char *p = g_switches.heartbeat_wram;
    // Parsing stops at kPpuProbeMax entries. A null or empty switch leaves the count at 0 rather
    // than -1, so the switch is not read again. For example, "10, 1FFFF0" yields 0x10 and 0x1FFF0.
    // In "10 ,20" the space after 10 ends the list.
    while (p && *p && g.probe_count < (int32_t)kPpuProbeMax) {
        while (*p == ' ' || *p == '\t')
            p++;
        char *end = nullptr;
        unsigned long value = std::strtoul(p, &end, 16);
        if (end == p)
            break;
        g.probes[g.probe_count++] = (uint32_t)value & kWramMask;
        p = end;
        if (*p != ',')
            break;
        p++;
    }
}

uint32_t count_nonzero(const uint16_t *words, uint32_t count)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; i++)
        n += words[i] != 0;
    return n;
}

// The snapshot reads this frame's interrupt and DMA counters, so it must run before
// clear_frame_counters. The probe list is parsed on the first snapshot.
void fill_snapshot(PpuFrameSnapshot *s, int32_t frame, const Ppu *ppu)
{
    std::memset(s, 0, sizeof(*s));
    s->frame = frame;
    s->inidisp = ppu->inidisp;
    s->tm = ppu->screenEnabled[0];
    s->ts = ppu->screenEnabled[1];
    s->bgmode = ppu->bgmode;
    s->cgram_nz = (uint16_t)count_nonzero(ppu->cgram, kPpuCgramWords);
    s->vram_nz = count_nonzero(ppu->vram, kPpuVramWords);
    s->dma_a2b = g.dma_this_frame;
    s->s = g_cpu.S;
    s->game_state = wram_byte(kGameStateOffset);
    s->game_mode = wram_byte(kGameModeOffset);
    s->nmi = g.nmi_this_frame;
    s->irq = g.irq_this_frame;
    s->irq_cpu = g.irq_cpu_this_frame;
    s->irq_raster = g.irq_raster_this_frame;
    if (g.probe_count < 0)
        read_probe_list();
    // The word's second byte wraps to the start of work RAM.
    for (int32_t i = 0; i < g.probe_count; i++)
        s->probes[i] = (uint16_t)(wram_byte(g.probes[i]) | wram_byte(g.probes[i] + 1) << 8);
}

// A heartbeat of N prints frames 0, N, 2N and so on. A value of zero or below prints nothing. In
// INIDISP, bit 7 is printed as BLANK and the low four bits as the brightness.
void print_heartbeat(const PpuFrameSnapshot &s)
{
    if (!g.heartbeat_read) {
        g.heartbeat_read = true;
        g.heartbeat = g_switches.ppu_heartbeat;
    }
    if (g.heartbeat <= 0 || s.frame % g.heartbeat != 0)
        return;
    std::fprintf(stderr,
                 "[ppu] f%d inidisp=%02X(%s bri=%u) TM=%02X bgmode=%u cgram_nz=%u vram_nz=%u dma_a2b=%u S=%04X gs=%02X "
                 "gm=%02X",
                 s.frame, s.inidisp, (s.inidisp & 0x80) ? "BLANK" : "on", s.inidisp & 0xFu, s.tm, s.bgmode & 7u,
                 s.cgram_nz, s.vram_nz, s.dma_a2b, s.s, s.game_state, s.game_mode);
    for (int32_t i = 0; i < g.probe_count; i++)
        std::fprintf(stderr, " [%04X]=%04X", g.probes[i], s.probes[i]);
    std::fprintf(stderr, "\n");
}

// The warning fires at most once until ppudma_reset_for_test.
void check_wild_stack(const PpuFrameSnapshot &s)
{
    if (g.wild_stack_fired || s.s <= kSaneStackTop)
        return;
    g.wild_stack_fired = true;
    std::fprintf(stderr, "[ppu] *** WILD STACK: frame %d S=%04X (was sane until here) gs=%02X gm=%02X ***\n", s.frame,
                 s.s, s.game_state, s.game_mode);
}

void clear_frame_counters()
{
    g.nmi_this_frame = 0;
    g.irq_this_frame = 0;
    g.irq_cpu_this_frame = 0;
    g.irq_raster_this_frame = 0;
    g.dma_this_frame = 0;
}

// For the VRAM data ports (0x18/0x19), the CGRAM data port (0x22) and the OAM data port (0x04),
// the function returns the PPU's current address pointer, which is where the transfer starts when
// it is recorded. Every other register gives 0.
uint16_t dma_dest(const Ppu *ppu, uint8_t breg)
{
    switch (breg) {
    case 0x18:
    case 0x19:
        return ppu->vramPointer;
    case 0x22:
        return ppu->cgramPointer;
    case 0x04:
        return ppu->oamAddress;
    default:
        return 0;
    }
}

// The destination goes into the high 16 bits of dest_src and the source address into the low 16
// bits. A stored size of 0 becomes 65536.
void view_of(const DmaEvent &e, DmaEventView *out)
{
    out->frame = e.frame;
    out->line = e.line;
    out->phase = e.phase;
    out->ch = e.ch;
    out->dir = e.dir;
    out->bank = e.src_bank;
    out->breg = e.breg;
    out->dest_src = (uint32_t)e.dest << 16 | e.src_addr;
    out->size = e.size ? e.size : 65536u;
}

// Returns the number of live entries: 300 written into a ring of 256 leaves 256.
uint64_t retained(uint64_t written, uint64_t capacity)
{
    return written < capacity ? written : capacity;
}

}  // namespace

// Without a PPU, no snapshot is taken and frame_widx stays the same, but the counters are still
// cleared so the next frame starts from zero. The snapshot is filled before the heartbeat and the
// wild-stack check, and both of those run before the counters are cleared.
void ppudma_frame_snapshot(uint64_t frame)
{
    const Ppu *ppu = g_ppu;
    if (!ppu) {
        clear_frame_counters();
        return;
    }
    PpuFrameSnapshot &s = g.frames[g.frame_widx % kPpuFrameRing];
    fill_snapshot(&s, (int32_t)frame, ppu);
    g.frame_widx += 1;
    print_heartbeat(s);
    check_wild_stack(s);
    clear_frame_counters();
}

// The function returns the new, saturated count. An IRQ is counted as raster when the frame phase
// is nonzero and as CPU otherwise.
int ppudma_note_interrupt(int nmi_flag)
{
    if (nmi_flag) {
        g.nmi_this_frame = bump(g.nmi_this_frame);
        return g.nmi_this_frame;
    }
    g.irq_this_frame = bump(g.irq_this_frame);
    if (g.frame_phase)
        g.irq_raster_this_frame = bump(g.irq_raster_this_frame);
    else
        g.irq_cpu_this_frame = bump(g.irq_cpu_this_frame);
    return g.irq_this_frame;
}

void ppudma_record_dma(uint32_t channel, uint32_t from_b_bus, uint8_t source_bank, uint16_t source_address,
                       uint8_t b_bus_register, uint32_t byte_count)
{
    // Once the ring has wrapped, the new event overwrites the oldest one.
    DmaEvent &e = g.dmas[g.dma_widx % kDmaEventRing];
    uint32_t frame = 0;
    int16_t line = 0;
    ppu_wlog_position(&frame, &line);
    e.frame = (int32_t)frame;
    // seq keeps only the low 32 bits of the write index.
    e.seq = (uint32_t)g.dma_widx;
    e.ch = (uint8_t)(channel & 7);
    e.dir = from_b_bus ? 1 : 0;
    e.src_bank = source_bank;
    e.breg = b_bus_register;
    e.src_addr = source_address;
    e.size = (uint16_t)byte_count;  // 65,536 is stored as 0, as the register holds it
    e.line = line;
    e.phase = (uint8_t)g.frame_phase;
    // The destination pointer is taken only for A-bus to B-bus transfers, and only while a PPU
    // exists.
    e.dest = (!e.dir && g_ppu) ? dma_dest(g_ppu, b_bus_register) : 0;
    g.dma_widx += 1;
    // Only A-bus to B-bus transfers count towards the frame's dma_a2b.
    if (!e.dir)
        g.dma_this_frame = bump(g.dma_this_frame);
    if (!g.dma_log_read) {
        g.dma_log_read = true;
        g.dma_log = g_switches.dma_log;
    }
    if (g.dma_log)
        std::fprintf(stderr, "[dma] f%d ch%d %s src=%02X:%04X dst=$21%02X size=%u\n", e.frame, e.ch,
                     e.dir ? "B->A" : "A->B", e.src_bank, e.src_addr, e.breg, e.size ? e.size : 65536u);
}

int ppudma_set_frame_phase(int phase)
{
    // Any nonzero phase is stored as 1.
    g.frame_phase = phase != 0;
    return g.frame_phase;
}

uint64_t ppudma_frame_count()
{
    return g.frame_widx;
}

// Index 0 is the newest snapshot. For example, with frame_widx 10, i=0 reads slot 9. An index
// beyond the retained count returns 0 and leaves out untouched.
int ppudma_frame_at(uint32_t i, PpuFrameSnapshot *out)
{
    uint64_t count = g.frame_widx;
    if (i >= retained(count, kPpuFrameRing))
        return 0;
    *out = g.frames[(count - 1 - i) % kPpuFrameRing];
    return 1;
}

uint64_t ppudma_dma_count()
{
    return g.dma_widx;
}

int ppudma_dma_at(uint32_t i, DmaEventView *out)
{
    uint64_t count = g.dma_widx;
    if (i >= retained(count, kDmaEventRing))
        return 0;
    view_of(g.dmas[(count - 1 - i) % kDmaEventRing], out);
    return 1;
}

uint32_t ppudma_dma_collect(int32_t frame, DmaEventView *out, uint32_t capacity, int *lost)
{
    uint64_t count = g.dma_widx;
    uint64_t oldest = count - retained(count, kDmaEventRing);
    uint32_t n = 0;
    for (uint64_t i = oldest; i < count && n < capacity; i++) {
        const DmaEvent &e = g.dmas[i % kDmaEventRing];
        if (e.frame == frame - 1 && e.line > 224) {
            view_of(e, &out[n]);
            out[n].frame = frame;
            out[n].line = -1;
            n++;
        } else if (e.frame == frame && e.line <= 224) {
            view_of(e, &out[n++]);
        }
    }
    if (lost) {
        *lost = 0;
        // lost is set to 1 only when the ring is full and the oldest retained event already falls
        // inside or after this frame's window. In that case, earlier events of the window may have
        // been overwritten.
        if (count >= kDmaEventRing) {
            const DmaEvent &e = g.dmas[oldest % kDmaEventRing];
            if (e.frame >= frame || (e.frame == frame - 1 && e.line > 224))
                *lost = 1;
        }
    }
    return n;
}

namespace {

// Where the post-mortem members go: a stdio stream, or the crash-safe report sink.
struct JsonOut {
    // Exactly one of stream and sink is expected to be set; if sink is set, it wins.
    FILE *stream;
    ReportSink *sink;
    void printf(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        if (sink)
            sink->vprintf(format, args);
        else
            std::vfprintf(stream, format, args);
        va_end(args);
    }
};

// Writes three members, each ending in ",\n", with entries from oldest to newest. Each wram_probes
// series has one value per retained snapshot, in the same order as "snaps".
void dump_json(JsonOut out)
{
    uint64_t frames = g.frame_widx;
    uint64_t held = retained(frames, kPpuFrameRing);
    out.printf("  \"ppu_frames\": {\"write_idx\": %llu, \"snaps\": [", (unsigned long long)frames);
    for (uint64_t i = frames - held; i < frames; i++) {
        const PpuFrameSnapshot &s = g.frames[i % kPpuFrameRing];
        out.printf("%s{\"frame\":%d,\"inidisp\":%u,\"forced_blank\":%u,\"brightness\":%u,\"tm\":%u,\"ts\":%u,"
                     "\"bgmode\":%u,\"cgram_nz\":%u,\"vram_nz\":%u,\"dma_a2b\":%u,\"s_reg\":%u,\"game_state\":%u,"
                     "\"game_mode\":%u}",
                     i == frames - held ? "" : ",", s.frame, s.inidisp, (s.inidisp >> 7) & 1u, s.inidisp & 0xFu, s.tm,
                     s.ts, s.bgmode & 7u, s.cgram_nz, s.vram_nz, s.dma_a2b, s.s, s.game_state, s.game_mode);
    }
    out.printf("]},\n");

    out.printf("  \"wram_probes\": {");
    for (int32_t p = 0; p < g.probe_count; p++) {
        out.printf("%s\"0x%04X\": [", p ? "," : "", g.probes[p]);
        for (uint64_t i = frames - held; i < frames; i++)
            out.printf("%s%u", i == frames - held ? "" : ",", g.frames[i % kPpuFrameRing].probes[p]);
        out.printf("]");
    }
    out.printf("},\n");

    uint64_t dmas = g.dma_widx;
    // The events shown are limited to the newest kDumpDmaEvents.
    uint64_t shown = retained(dmas, kDumpDmaEvents);
    out.printf("  \"dma_events\": {\"write_idx\": %llu, \"events\": [", (unsigned long long)dmas);
    for (uint64_t i = dmas - shown; i < dmas; i++) {
        const DmaEvent &e = g.dmas[i % kDmaEventRing];
        out.printf("%s{\"seq\":%u,\"frame\":%d,\"line\":%d,\"phase\":%u,\"ch\":%u,\"dir\":\"%s\",\"src\":%u,"
                     "\"dst_reg\":%u,\"dest\":%u,\"size\":%u}",
                     i == dmas - shown ? "" : ",", e.seq, e.frame, e.line, e.phase, e.ch, e.dir ? "B2A" : "A2B",
                     (uint32_t)e.src_bank << 16 | e.src_addr, 0x2100u + e.breg, e.dest, e.size ? e.size : 65536u);
    }
    out.printf("]},\n");
}

}  // namespace

void ppudma_dump_json(FILE *stream)
{
    dump_json(JsonOut{stream, nullptr});
}

void ppudma_dump_json_to(ReportSink *sink)
{
    dump_json(JsonOut{nullptr, sink});
}

// Returns the trace to its start-up state, so that the probe, heartbeat and DMA-log switches are
// read again and the wild-stack warning can fire again.
void ppudma_reset_for_test()
{
    g.frame_widx = 0;
    g.dma_widx = 0;
    std::memset(g.frames, 0, sizeof(g.frames));
    std::memset(g.dmas, 0, sizeof(g.dmas));
    clear_frame_counters();
    g.frame_phase = 0;
    g.probe_count = -1;
    g.heartbeat_read = false;
    g.dma_log_read = false;
    g.wild_stack_fired = false;
}
