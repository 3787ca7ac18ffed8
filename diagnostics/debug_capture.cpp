// Picture captures and PPU observation of the debug server: the OAM write and render rings, the line
// and window tables, the composed-frame copy, the debug render with its save and restore of the whole
// machine, the render hand-over between the server and emulation threads, the raw-frame capture, and
// the screenshot, render, PPU, OAM, widescreen-shadow and PPU/DMA ring commands.
// Threading: hooks, render and captures on the emulation thread; commands on the server thread. Ring and
// table readers run under the hold; the capture and hand-over words are atomics.
#include "diagnostics/debug_capture.h"

#include "console/dma.h"
#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/ppu_widescreen.h"
#include "console/snes.h"
#include "console/trace_hooks.h"
#include "console/ws_shadow.h"
#include "diagnostics/debug_cmd_state.h"
#include "diagnostics/debug_output.h"
#include "diagnostics/debug_reply.h"
#include "diagnostics/debug_ring.h"
#include "diagnostics/debug_server_internal.h"
#include "diagnostics/exec_trace.h"
#include "diagnostics/frame_history.h"
#include "diagnostics/ppu_dma_trace.h"
#include "runtime/common_rtl.h"
#include "runtime/guest_call_stack.h"
#include "runtime/snapshot.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Limits and sizes used below. A sprite slot counts as active when its first byte is below
// kActiveYLimit. The raw-frame and render hand-overs wait kRawWaits sleeps of kSleepMs each (1500
// × 10 ms, about 15 s) unless a test changes the base. Each *Stop value is a reply length past
// which a listing adds no further records. It sits below its *Reply size, and each static buffer
// gets kSlack more bytes for the closing text.
enum : uint32_t {
    kActiveYLimit = 0xE0,
    kRawPathMax = 511,
    kRawWaits = 1500,
    kSleepMs = 10,
    kBmpHeader = 54,
    kJournalBuffer = 64 * 1024,
    kLinesReply = 128 * 1024,
    kLinesStop = 130559,
    kOamReply = 512 * 1024,
    kOamWriteStop = 523776,
    kOamSlotStop = 523776,
    kOamSnapStop = 524031,
    kOamWriteDefault = 64,
    kOamWriteMax = 4000,
    kOamRenderDefault = 4,
    kOamSlotsDefault = 16,
    kShadowReply = 64 * 1024,
    kShadowStop = 65279,
    kFramesReply = 128 * 1024,
    kFramesStop = 130816,
    kDmasReply = 192 * 1024,
    kDmasStop = 196352,
    kSlack = 4096,
    kVramBytes = 65536,
    kOamBytes = 544,
    kOamLowBytes = 512,
    kCgramBytes = 512,
    kCaptureIoError = 5,
};

// All of this module's state lives in the single instance g: the OAM rings and their shared
// sequence, the per-line PPU tables, the composed-frame copy, and the two hand-over word sets that
// the server thread polls while the emulation thread fills them.
struct Capture {
    bool ready = false;
    // oam_writes takes one OamWriteEvent per OAM write and oam_renders one OamRenderSnapshot per
    // render hook. oam_seq numbers the records of both rings from one counter, so their seq values
    // interleave into a single order.
    DebugRing oam_writes;
    DebugRing oam_renders;
    std::atomic<uint64_t> oam_seq{0};

    // lines[n] is refreshed by debug_server_on_ppu_line and then marked by
    // debug_server_on_ppu_line_drawn; windows[n][layer] is filled by debug_server_on_ppu_window. A
    // record keeps its last frame until the same line is recorded again.
    PpuLineRecord lines[kPpuLines] = {};
    PpuWindowRecord windows[kPpuLines][kPpuWindowLayers] = {};

    // composed keeps rows packed at composed_width * 4 bytes. composed_valid is raised after the
    // pixels and sizes and cleared when a frame is refused, and it tells the screenshot command
    // whether to use the copy.
    uint32_t composed[kComposedMaxWidth * kComposedMaxHeight] = {};
    int32_t composed_width = 0, composed_height = 0;
    std::atomic<int32_t> composed_valid{0};

    // Raw-frame capture (dump_frame_raw).
    std::atomic<int32_t> fdump_target{-1};
    // fdump_target (above) is the frame to capture, -1 when none. fdump_done takes that frame
    // number once the emulation thread has tried it, and fdump_errno its result, 0 on success.
    std::atomic<int32_t> fdump_done{-1};
    std::atomic<int32_t> fdump_errno{0};
    char fdump_path[kRawPathMax + 1] = {};  // written before the target is set

    // render_inject's hand-over: 1 asked, 2 done, 3 refused (guest held inside a frame).
    std::atomic<int32_t> render_state{0};
    // Inputs of render_inject read from client files, at most 65536, 544 and 512 bytes.
    // render_vram_lo is the VRAM byte offset the VRAM data starts at, render_vram_copied is how
    // many bytes inject_memories placed after clipping at the end of VRAM, and render_ok tells
    // whether the render ran.
    std::vector<uint8_t> render_vram, render_oam, render_cgram;
    uint32_t render_vram_lo = 0;
    uint32_t render_vram_copied = 0;
    bool render_ok = false;
};

Capture g;

// The number of kSleepMs sleeps a command waits for the emulation thread; tests lower it, and
// storing 0 restores kRawWaits.
std::atomic<uint32_t> s_wait_base{kRawWaits};

// The shared destination of the debug renders made for render_inject and dump_frame_raw.
// render_lines clears and fills kRawFrameBytes of it, and s_raw_bytes is the byte copy that
// dump_frame_raw writes out.
uint32_t s_render_pixels[kRawFrameWidth * kRawFrameHeight];
uint8_t s_raw_bytes[kRawFrameBytes];

void sleep_ms(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The OAM sequence: only the emulation thread counts it, so a plain load and store do (no locked add).
uint64_t next_oam_seq()
{
    uint64_t seq = g.oam_seq.load(std::memory_order_relaxed);
    g.oam_seq.store(seq + 1, std::memory_order_relaxed);
    return seq;
}

// Converts the PPU's 128 OAM entries into 6-byte slots. Bytes 0 and 1 are word 0's high then low
// byte, and bytes 2 and 3 are word 1's low then high byte. Bytes 4 and 5 are the entry's two bits
// of the high table, which packs four entries into each byte. Each slot whose byte 0 is below $E0
// adds one to active.
void fill_oam_snapshot(OamRenderSnapshot *s, const Ppu *ppu)
{
    s->seq = next_oam_seq();
    s->frame = snes_frame_counter;
    int32_t active = 0;
    for (uint32_t i = 0; i < 128; i++) {
        uint16_t word0 = ppu->oam[i * 2];
        uint16_t word1 = ppu->oam[i * 2 + 1];
        // Two bits per entry: entry 6 reads highOam[1] shifted right by 4, so bit 0 of the result
        // goes to slot[4] and bit 1 to slot[5].
        uint8_t high = (uint8_t)(ppu->highOam[i >> 2] >> ((i & 3) * 2));
        uint8_t *slot = s->slots[i];
        slot[0] = (uint8_t)(word0 >> 8);
        slot[1] = (uint8_t)word0;
        slot[2] = (uint8_t)word1;
        slot[3] = (uint8_t)(word1 >> 8);
        slot[4] = high & 1;
        slot[5] = (high >> 1) & 1;
        if (slot[0] < kActiveYLimit)
            active++;
    }
    s->active = active;
}

// ---- the debug render's save and restore ----

// Everything a render may change, kept aside while it runs.
struct RenderSave {
    // The machine snapshot in bytes, sized by the first RtlSaveSnapshotToMemory call. The PPU, DMA
    // and render state are raw byte copies, the DMA one only when g_dma exists. fb_pixels and
    // fb_bytes keep the frame buffer the PPU was bound to, because render_lines binds the PPU to
    // the render's own buffer.
    std::vector<uint8_t> snapshot;
    std::unique_ptr<Ppu> ppu;
    Dma dma;
    std::unique_ptr<PpuRenderState> render;
    TraceHooks hooks;
    const uint32_t *fb_pixels;
    size_t fb_bytes;
    int64_t oam_snap_frame;
    int32_t break_armed;
    int32_t step_pending;
    int32_t frame_counter;
    uint8_t latch_bypass;
};

// Fills s in two passes of RtlSaveSnapshotToMemory: a null buffer asks for the size, then the
// bytes are written. A zero size, or a second result of a different size, fails. Allocations use
// nothrow, so a failure returns false and s frees what it holds when it leaves scope. This step
// only reads the machine, so a false lets the caller give up without restoring.
bool render_save(RenderSave *s)
{
    uint64_t size = RtlSaveSnapshotToMemory(nullptr, 0);
    if (size == 0)
        return false;
    s->snapshot.resize(size);
    if (RtlSaveSnapshotToMemory(s->snapshot.data(), size) != size)
        return false;
    s->ppu.reset(new (std::nothrow) Ppu);
    s->render.reset(new (std::nothrow) PpuRenderState);
    if (!s->ppu || !s->render)
        return false;
    std::memcpy(s->ppu.get(), g_ppu, sizeof(Ppu));
    if (g_dma)
        std::memcpy(&s->dma, g_dma, sizeof(Dma));
    std::memcpy(s->render.get(), ppu_render_state(), sizeof(PpuRenderState));
    s->hooks = g_trace_hooks;
    PpuBoundFrameBuffer(&s->fb_pixels, &s->fb_bytes);
    s->oam_snap_frame = ppu_oam_snapshot_frame();
    s->break_armed = g_break.armed.load();
    s->step_pending = g_break.step_pending.load();
    s->frame_counter = snes_frame_counter;
    s->latch_bypass = g_ppu_scanout_latch_bypass;
    return true;
}

// Loads the snapshot back first and then overwrites the PPU, DMA and render state with the byte
// copies, so those saved bytes remain whatever the load touched. A failed load is only reported on
// stderr, and the rest of the state is still put back. The hooks and breakpoint flags restored
// here are the ones DebugPpuRenderAuthentic cleared before the render.
void render_restore(const RenderSave &s)
{
    if (!rtl_snapshot_load_for_rollback(s.snapshot.data(), s.snapshot.size()))
        std::fprintf(stderr, "[debug_server] debug render: the saved machine state did not load back\n");
    std::memcpy(g_ppu, s.ppu.get(), sizeof(Ppu));
    if (g_dma)
        std::memcpy(g_dma, &s.dma, sizeof(Dma));
    std::memcpy(ppu_render_state(), s.render.get(), sizeof(PpuRenderState));
    PpuBindFrameBufferSize(g_ppu, s.fb_pixels, s.fb_bytes);
    ppu_set_oam_snapshot_frame(s.oam_snap_frame);
    snes_frame_counter = s.frame_counter;
    g_trace_hooks = s.hooks;
    g_break.step_pending.store(s.step_pending);
    g_break.armed.store(s.break_armed);
    g_ppu_scanout_latch_bypass = s.latch_bypass;
}

// Draws a whole frame into pixels at a pitch of 1024 bytes with no extra space, after clearing
// kRawFrameBytes of the buffer and binding the PPU to it. When the game info supplies
// draw_ppu_frame, that function draws the frame; otherwise each line from 0 to kPpuLines - 1 goes
// through ppu_runLine. render_inject reports which of the two ran.
void render_lines(uint32_t *pixels)
{
    std::memset(pixels, 0, (size_t)kRawFrameBytes);
    PpuBeginDrawing(g_ppu, pixels, 1024, g_ppu->renderFlags);
    PpuBindFrameBufferSize(g_ppu, pixels, (size_t)kRawFrameBytes);
    PpuSetExtraSpace(g_ppu, 0);
    void (*draw)() = g_rtl_game_info ? g_rtl_game_info->draw_ppu_frame : nullptr;
    if (draw) {
        draw();
        return;
    }
    for (int32_t line = 0; line < (int32_t)kPpuLines; line++)
        ppu_runLine(g_ppu, line);
}

// ---- BMP, files, replies ----

bool write_bmp(const DebugOutputFile &file, const uint32_t *pixels, int32_t pitch, int32_t width, int32_t height)
{
    // A null from debug_capture_bmp (no memory) makes this false without writing, and a failed
    // write is false too. Either way the encoded buffer is freed here.
    uint8_t *bytes = nullptr;
    size_t length = 0;
    debug_capture_bmp(pixels, pitch, width, height, &bytes, &length);
    bool ok = bytes && debug_output_write(file, bytes, length);
    std::free(bytes);
    return ok;
}

// Sends the error reply for a path. When debug_output_refusal gives a reason, it is joined to the
// error as "error: reason". Only the path passes through dbg_json_escape, so error must be text
// that needs no escaping.
void reply_path_error(const char *error, const char *path)
{
    std::string shown;
    if (const char *refusal = debug_output_refusal()) {
        send_fmt("{\"error\":\"%s: %s\",\"path\":\"%s\"}", error, refusal, dbg_json_escape(path, shown));
        return;
    }
    send_fmt("{\"error\":\"%s\",\"path\":\"%s\"}", error, dbg_json_escape(path, shown));
}

// A client-named input file under debug/: at most max bytes of it. False (reply sent) when it cannot be read.
bool read_input(const char *name, size_t max, const char *error, std::vector<uint8_t> *out)
{
    // A name that does not resolve and a file that cannot be read get the same reply. Longer files
    // are cut rather than refused: a 70000-byte VRAM file keeps its first 65536 bytes.
    DebugOutputFile file;
    const char *why = nullptr;
    if (!debug_output_resolve(name, &file, &why) || !debug_output_read(file, out)) {
        reply_path_error(error, name);
        return false;
    }
    if (out->size() > max)
        out->resize(max);
    return true;
}

// The prepare step of render_inject. DebugPpuRenderAuthentic runs it after saving the machine, so
// whatever it writes is undone by the restore. VRAM data is clipped at the end of VRAM: a start of
// $F000 with 8192 bytes copies 4096. OAM is written only from a file of at least 512 bytes, and
// its high table only from a full 544. CGRAM is written only from 512 bytes. A shorter file leaves
// that memory as it was.
void inject_memories(void *)
{
    Ppu *ppu = g_ppu;
    uint32_t count = (uint32_t)g.render_vram.size();
    if (g.render_vram_lo + count > kVramBytes)
        count = kVramBytes - g.render_vram_lo;
    std::memcpy((uint8_t *)ppu->vram + g.render_vram_lo, g.render_vram.data(), count);
    g.render_vram_copied = count;
    if (g.render_oam.size() >= kOamLowBytes)
        std::memcpy(ppu->oam, g.render_oam.data(), kOamLowBytes);
    if (g.render_oam.size() >= kOamBytes)
        std::memcpy(ppu->highOam, g.render_oam.data() + kOamLowBytes, kPpuOamHighBytes);
    if (g.render_cgram.size() >= kCgramBytes)
        std::memcpy(ppu->cgram, g.render_cgram.data(), kCgramBytes);
    // render_restore puts the scan-out latch bypass back to its saved value.
    g_ppu_scanout_latch_bypass = 1;
}

// A guest parked at a breakpoint (a nonzero parked pc) or in the middle of a frame cannot render.
// render_inject checks this before reading its files, and debug_capture_serve_requests checks
// RtlInsideFrame again when it takes the request.
bool guest_held_inside_frame()
{
    return g_break.parked_pc.load() != 0 || RtlInsideFrame();
}

// The refusal reply; %s takes the command name.
const char *kHeldInsideFrame =
    "{\"error\":\"the guest is held inside a frame; a render needs it between frames\",\"cmd\":\"%s\"}";

}  // namespace

// ---- set-up ----

void debug_capture_init()
{
    // Only the first call sets anything up; later calls return at once.
    if (g.ready)
        return;
    g.ready = true;
    // A ring the budget cannot hold records nothing until a client's OAM command arms it.
    if (!debug_ring_init_always_on(&g.oam_writes, "oam writes", sizeof(OamWriteEvent), kOamWriteDefaultRun,
                                   kOamWriteRing))
        debug_ring_init_armed(&g.oam_writes, "oam writes", sizeof(OamWriteEvent), kOamWriteRing);
    if (!debug_ring_init_always_on(&g.oam_renders, "oam renders", sizeof(OamRenderSnapshot), kOamRenderRing,
                                   kOamRenderRing))
        debug_ring_init_armed(&g.oam_renders, "oam renders", sizeof(OamRenderSnapshot), kOamRenderRing);
    bool failed = !g.oam_writes.records || !g.oam_renders.records;
    // The write ring's size is shown in MB rounded up, so 1,000,000 bytes of events show as 1 MB.
    // The render ring's size is shown in KB rounded down. A null records pointer in either ring
    // adds the ALLOC FAILED mark.
    std::fprintf(stderr, "[debug_server] OAM rings: write %llu entries (~%llu MB), render %llu snaps (~%llu KB)%s\n",
                 (unsigned long long)g.oam_writes.capacity,
                 (unsigned long long)((g.oam_writes.capacity * sizeof(OamWriteEvent) + (1u << 20) - 1) >> 20),
                 (unsigned long long)g.oam_renders.capacity,
                 (unsigned long long)((g.oam_renders.capacity * sizeof(OamRenderSnapshot)) >> 10),
                 failed ? " [ALLOC FAILED]" : "");
}

DebugOamCounts debug_capture_oam_counts()
{
    DebugOamCounts counts;
    counts.seq = g.oam_seq.load();
    counts.writes = g.oam_writes.write_index;
    counts.renders = g.oam_renders.write_index;
    counts.write_capacity = g.oam_writes.capacity;
    counts.render_capacity = g.oam_renders.capacity;
    return counts;
}

uint32_t debug_capture_wait_base()
{
    return s_wait_base.load();
}

// Storing 0 restores the default of kRawWaits sleeps.
void debug_capture_set_wait_base_for_test(uint32_t sleeps)
{
    s_wait_base.store(sleeps ? sleeps : (uint32_t)kRawWaits);
}

bool debug_capture_raw_armed_for_test()
{
    return g.fdump_target.load() >= 0;
}

// Empties both OAM rings and the line and window tables, and disarms the composed copy, the raw
// capture and the render hand-over. The OAM sequence, fdump_errno and the composed pixels are left
// as they are; composed_valid at 0 keeps those pixels unused.
void debug_capture_reset_for_test()
{
    debug_ring_clear(&g.oam_writes);
    debug_ring_clear(&g.oam_renders);
    std::memset(g.lines, 0, sizeof(g.lines));
    std::memset(g.windows, 0, sizeof(g.windows));
    g.composed_valid.store(0);
    g.fdump_target.store(-1);
    g.fdump_done.store(-1);
    g.render_state.store(0);
}

// ---- hooks (emulation thread) ----

void debug_server_on_oam_write(uint32_t table, uint32_t index, uint16_t value)
{
    // A null from debug_ring_push drops the write without consuming a sequence number. A nonzero
    // table marks the high table, and the index is cut to 16 bits. func keeps g_last_tirvo_func as
    // a pointer that oam_write_get later reads as text, so that text must outlive the ring's
    // records.
    auto *e = (OamWriteEvent *)debug_ring_push(&g.oam_writes);
    if (!e)
        return;
    e->seq = next_oam_seq();
    e->frame = snes_frame_counter;
    e->high = table ? 1 : 0;
    e->reserved = 0;
    e->addr = (uint16_t)index;
    e->value = value;
    e->func = g_last_tirvo_func;
}

// Takes an OAM snapshot at each render hook. Nothing is taken without a PPU or when the ring
// refuses the push, and only a pushed snapshot takes a sequence number.
void debug_server_on_oam_render()
{
    if (!g_ppu)
        return;
    auto *s = (OamRenderSnapshot *)debug_ring_push(&g.oam_renders);
    if (s)
        fill_oam_snapshot(s, g_ppu);
}

// Copies the PPU's window, scroll, windowsel, wbgobjlog, screen, cgwsel, cgadsub and bgmode values
// for one line, stamped with the frame. windowsel packs three bytes low to high, so {$12,$34,$56}
// becomes $00563412. drawn is reset so that a draw mark from an earlier frame does not stay with
// the new registers. Lines outside 0 to kPpuLines - 1, or calls with no PPU, are ignored.
void debug_server_on_ppu_line(uint32_t line)
{
    const Ppu *p = g_ppu;
    if (line >= kPpuLines || !p)
        return;
    PpuLineRecord &r = g.lines[line];
    r.frame = snes_frame_counter;
    std::memcpy(r.window, p->window, sizeof(r.window));
    std::memcpy(r.hScroll, p->hScroll, sizeof(r.hScroll));
    std::memcpy(r.vScroll, p->vScroll, sizeof(r.vScroll));
    r.windowsel = (uint32_t)p->windowsel[0] | (uint32_t)p->windowsel[1] << 8 | (uint32_t)p->windowsel[2] << 16;
    r.wbgobjlog = (uint16_t)(p->wbgobjlog[0] | p->wbgobjlog[1] << 8);
    r.enabled[0] = p->screenEnabled[0], r.enabled[1] = p->screenEnabled[1];
    r.windowed[0] = p->screenWindowed[0], r.windowed[1] = p->screenWindowed[1];
    r.cgwsel = p->cgwsel;
    r.cgadsub = p->cgadsub;
    r.bgmode = p->bgmode;
    r.drawn = 0;
    r.valid = 1;
}

// Marks a line as drawn with the mode the draw used. A nonzero path shows as renderer "new" in
// ppu_lines and zero as "legacy". valid is not set here, so a line appears only once
// debug_server_on_ppu_line has recorded it.
void debug_server_on_ppu_line_drawn(uint32_t line, uint32_t path, uint8_t bg_mode)
{
    if (line >= kPpuLines)
        return;
    PpuLineRecord &r = g.lines[line];
    r.drawn_mode = bg_mode;
    r.renderer = path ? 1 : 0;
    r.drawn = 1;
}

// Keeps at most 7 spans and their span count + 1 edges: 3 spans copy 4 edges, and 10 spans are cut
// to 7 with 8 edges. The caller's edges must hold that many values. The rest of r.edges is zeroed
// first so edges of an earlier record do not linger, and span_bits keeps only its low 8 bits.
void debug_server_on_ppu_window(uint32_t line, uint32_t layer, const int16_t *edges, uint32_t span_count,
                                uint32_t span_bits)
{
    if (line >= kPpuLines || layer >= kPpuWindowLayers || !edges)
        return;
    PpuWindowRecord &r = g.windows[line][layer];
    uint32_t nr = span_count > 7 ? 7 : span_count;
    r.frame = snes_frame_counter;
    r.nr = (uint8_t)nr;
    r.bits = (uint8_t)span_bits;
    std::memset(r.edges, 0, sizeof(r.edges));
    std::memcpy(r.edges, edges, (nr + 1) * sizeof(int16_t));
    r.valid = 1;
}

// Keeps a copy of the composed frame for the screenshot command. width must be 1 to
// kComposedMaxWidth, height 1 to kComposedMaxHeight, and pitch at least 4 * width bytes: width 320
// accepts a pitch of 1280 but refuses 1200. A refused frame also invalidates the previous copy, so
// the screenshot falls back to the PPU buffer. Rows are repacked at width * 4 bytes.
bool debug_server_note_composed_frame(const uint32_t *pixels, int32_t pitch, int32_t width, int32_t height)
{
    if (!pixels || width < 1 || width > (int32_t)kComposedMaxWidth || height < 1 ||
        height > (int32_t)kComposedMaxHeight || pitch < 4 * width) {
        g.composed_valid.store(0);
        return false;
    }
    for (int32_t y = 0; y < height; y++)
        std::memcpy(g.composed + (size_t)y * width, (const uint8_t *)pixels + (size_t)y * (size_t)pitch,
                    (size_t)width * 4);
    g.composed_width = width;
    g.composed_height = height;
    g.composed_valid.store(1);
    return true;
}

// ---- the render (emulation thread) ----

bool DebugPpuRenderAuthentic(uint32_t *pixels, void (*prepare)(void *context), void *context)
{
    // Renders one frame into pixels, which must hold kRawFrameBytes, and puts the machine back as
    // it was. The order is save, silence hooks and breakpoints, run prepare, draw, restore.
    // Without a SNES or PPU, or when the save fails, it returns false having changed nothing. Once
    // the save succeeds the result is true, even when the snapshot fails to load back.
    if (!g_snes || !g_ppu)
        return false;
    RenderSave save;
    if (!render_save(&save))
        return false;
    // Nothing the render runs may be seen by a trace, stop at a breakpoint or park.
    g_trace_hooks = TraceHooks{};
    g_break.armed.store(0);
    g_break.step_pending.store(0);
    if (prepare)
        prepare(context);
    render_lines(pixels);
    render_restore(save);
    return true;
}

// Runs on the emulation thread to serve render_inject and acts only on state 1. Inside a frame the
// request is refused with 3; otherwise the render runs with inject_memories and the state becomes
// 2. render_vram_copied is zeroed first because inject_memories never runs when the save fails,
// and the reply then shows 0 bytes.
void debug_capture_serve_requests()
{
    if (g.render_state.load() != 1)
        return;
    if (RtlInsideFrame()) {
        g.render_state.store(3);
        return;
    }
    g.render_vram_copied = 0;
    g.render_ok = DebugPpuRenderAuthentic(s_render_pixels, inject_memories, nullptr);
    g.render_state.store(2);
}

// Captures the frame dump_frame_raw asked for, once frame equals the armed target. The comparison
// is done in 64 bits, so a frame number above 32 bits cannot match a small target by truncation. A
// failed render gives kCaptureIoError (5), a path that no longer resolves gives ENOENT, and a
// failed write gives its errno, or 5 when errno stayed 0.
void debug_capture_raw_frame(uint64_t frame)
{
    int32_t target = g.fdump_target.load();
    if (target < 0 || (int64_t)target != (int64_t)frame || !g_ppu)
        return;
    int32_t error = 0;
    if (!DebugPpuRenderAuthentic(s_render_pixels, nullptr, nullptr)) {
        error = kCaptureIoError;
    } else {
        std::memcpy(s_raw_bytes, s_render_pixels, kRawFrameBytes);
        DebugOutputFile file;
        const char *why = nullptr;
        errno = 0;
        if (!debug_output_resolve(g.fdump_path, &file, &why))
            error = ENOENT;
        else if (errno = 0, !debug_output_write(file, s_raw_bytes, kRawFrameBytes))
            error = errno ? errno : (int32_t)kCaptureIoError;
    }
    // The error and the cleared target are stored before fdump_done, because the server thread
    // reads the error as soon as it sees done equal to its frame.
    g.fdump_errno.store(error);
    g.fdump_target.store(-1);
    g.fdump_done.store((int32_t)frame);
}

// ---- BMP ----

void debug_capture_bmp(const uint32_t *pixels, int32_t pitch, int32_t width, int32_t height, uint8_t **out,
                       size_t *length)
{
    // Row length rounds 3 bytes per pixel up to a multiple of 4: 3 * width + (width & 3) gives 16
    // for width 5, 20 for 6 and 24 for 7. calloc zeroes the row padding and every header field not
    // written below.
    uint32_t row = 3u * (uint32_t)width + ((uint32_t)width & 3u);
    uint32_t image = row * (uint32_t)height;
    size_t total = kBmpHeader + (size_t)image;
    uint8_t *b = (uint8_t *)std::calloc(1, total);
    *out = b;
    *length = b ? total : 0;
    if (!b)
        return;
    auto put16 = [b](size_t at, uint32_t v) {
        b[at] = (uint8_t)v;
        b[at + 1] = (uint8_t)(v >> 8);
    };
    auto put32 = [b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            b[at + i] = (uint8_t)(v >> (8 * i));
    };
    // The 54-byte header is the 14-byte file header plus the 40-byte info header. It holds the
    // total size at 2, the pixel offset at 10, the info size 40 at 14, width at 18, height at 22,
    // one plane at 26, 24 bits per pixel at 28 and the image size at 34, all little-endian.
    b[0] = 'B';
    b[1] = 'M';
    put32(2, (uint32_t)total);
    put32(10, kBmpHeader);
    put32(14, 40);
    put32(18, (uint32_t)width);
    // A negative height stores rows top-down, so source row y becomes file row y.
    put32(22, (uint32_t)(-height));
    put16(26, 1);
    put16(28, 24);
    put32(34, image);
    // Each 4-byte source pixel gives its first three bytes in memory order; the fourth is dropped.
    for (int32_t y = 0; y < height; y++) {
        const uint8_t *src = (const uint8_t *)pixels + (size_t)y * (size_t)pitch;
        uint8_t *dst = b + kBmpHeader + (size_t)y * row;
        for (int32_t x = 0; x < width; x++)
            std::memcpy(dst + 3 * x, src + 4 * x, 3);
    }
}

// Formats into a static 8192-byte buffer and sends it. Longer text is formatted a second time into
// a string of the exact length, which is why the arguments are copied with va_copy before the
// first vsnprintf consumes them. A formatting error sends nothing and returns 0. Because the
// buffer is static, calls must not overlap.
int dbg_send_piece(const char *format, ...)
{
    static char s_buffer[8192];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(s_buffer, sizeof(s_buffer), format, args);
    va_end(args);
    int ok = 0;
    if (length >= 0 && (size_t)length < sizeof(s_buffer)) {
        ok = send_all_bounded(s_buffer, length);
    } else if (length >= 0) {
        std::string long_text((size_t)length + 1, '\0');
        std::vsnprintf(long_text.data(), (size_t)length + 1, format, again);
        ok = send_all_bounded(long_text.data(), length);
    }
    va_end(again);
    return ok;
}

// ---- commands ----

void dbg_cmd_screenshot(const char *args)
{
    // Writes a BMP of the current picture, preferring the composed copy and reporting which source
    // was used. The PPU fallback is 256 + 2 * ppu_row_budget() wide and kRawFrameHeight tall. It
    // is used only when the PPU's pixels are the bound frame buffer and its last row ends inside
    // the bound size: pitch 2048, 224 rows and width 320 need 2048 * 223 + 1280 = 457,984 bytes.
    const char *name = (args && args[0]) ? args : "debug_screenshot.bmp";
    DbgHold hold("screenshot");
    if (!hold)
        return;
    const Ppu *ppu = g_ppu;
    if (!ppu) {
        send_fmt("{\"error\":\"ppu not available\"}");
        return;
    }
    int32_t extra = ppu_row_budget();
    const uint32_t *pixels = nullptr;
    int32_t pitch = 0, width = 0, height = 0;
    const char *source = "composed";
    if (g.composed_valid.load()) {
        pixels = g.composed;
        width = g.composed_width;
        height = g.composed_height;
        pitch = width * 4;
    } else {
        source = "ppu";
        width = 256 + 2 * extra;
        height = kRawFrameHeight;
        pixels = ppu->pixels;
        pitch = ppu->pitch;
        const uint32_t *bound = nullptr;
        size_t bound_bytes = 0;
        PpuBoundFrameBuffer(&bound, &bound_bytes);
        if (!pixels || pitch < width * 4 || bound != pixels ||
            (uint64_t)pitch * (uint64_t)(height - 1) + (uint64_t)width * 4 > bound_bytes) {
            send_fmt("{\"error\":\"render buffer unavailable\"}");
            return;
        }
    }
    DebugOutputFile file;
    if (!dbg_resolve_output(name, &file))
        return;
    if (!write_bmp(file, pixels, pitch, width, height)) {
        reply_path_error("cannot open file", file.shown.c_str());
        return;
    }
    std::string shown;
    // ws_extra is reported for either source, even though the composed copy does not use it.
    send_fmt("{\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"ws_extra\":%d,\"source\":\"%s\",\"frame\":%d}",
             dbg_json_escape(file.shown.c_str(), shown), width, height, extra, source, snes_frame_counter);
}

// render_inject <out_bmp> <vram_byte_lo_hex> <vram_bin> [oam_bin] [cgram_bin] renders one frame
// with the given memories on the emulation thread and writes it as a BMP. The arguments, the held
// state, the output path and every input file are checked before anything is handed over, and each
// failure sends its own reply.
void dbg_cmd_render_inject(const char *args)
{
    if (!g_ppu) {
        send_fmt("{\"error\":\"ppu not available\"}");
        return;
    }
    char out_name[256] = {}, vram_name[256] = {}, oam_name[256] = {}, cgram_name[256] = {};
    unsigned int vram_lo = 0;
    int got = args ? std::sscanf(args, "%255s %x %255s %255s %255s", out_name, &vram_lo, vram_name, oam_name,
                                 cgram_name)
                   : 0;
    if (got < 3) {
        send_fmt("{\"error\":\"usage: render_inject <out_bmp> <vram_byte_lo_hex> <vram_bin> [oam_bin] "
                 "[cgram_bin]\"}");
        return;
    }
    if (vram_lo > 0xFFFF) {
        send_fmt("{\"error\":\"vram_byte_lo out of range\"}");
        return;
    }
    if (guest_held_inside_frame()) {
        send_fmt(kHeldInsideFrame, "render_inject");
        return;
    }
    DebugOutputFile out_file;
    if (!dbg_resolve_output(out_name, &out_file))
        return;
    std::vector<uint8_t> vram, oam, cgram;
    if (!read_input(vram_name, kVramBytes, "cannot open vram_bin", &vram))
        return;
    if (got >= 4 && !read_input(oam_name, kOamBytes, "cannot open oam_bin", &oam))
        return;
    if (got >= 5 && !read_input(cgram_name, kCgramBytes, "cannot open cgram_bin", &cgram))
        return;

    // VRAM is moved into the hand-over; OAM and CGRAM are copied because their sizes are reported
    // from the locals afterwards. Every input is in place before render_state becomes 1, the value
    // debug_capture_serve_requests looks for.
    g.render_vram = std::move(vram);
    g.render_oam = oam;
    g.render_cgram = cgram;
    g.render_vram_lo = vram_lo;
    g.render_state.store(1);
    dbg_wake_park_points();
    int32_t state = 1;
    // Polls up to the wait base times 10 ms, stopping early on shutdown or once the state leaves
    // 1.
    for (uint32_t i = 0; i < debug_capture_wait_base() && !dbg_shutting_down(); i++) {
        state = g.render_state.load();
        if (state != 1)
            break;
        sleep_ms(kSleepMs);
    }
    int32_t expected = 1;
    // A state still at 1 means the emulation thread never took the request. Swapping it back to 0
    // withdraws the request, so a later debug_capture_serve_requests does nothing. Otherwise the
    // final state (2 done, 3 refused) is read and reset to 0 for the next request.
    if (g.render_state.compare_exchange_strong(expected, 0)) {
        send_fmt("{\"error\":\"timeout; the emulation thread reached no point between frames\",\"cmd\":"
                 "\"render_inject\"}");
        return;
    }
    state = g.render_state.exchange(0);
    if (state == 3) {
        send_fmt(kHeldInsideFrame, "render_inject");
        return;
    }
    if (!g.render_ok) {
        send_fmt("{\"error\":\"render failed: the machine state could not be saved\"}");
        return;
    }
    if (!write_bmp(out_file, s_render_pixels, 1024, kRawFrameWidth, kRawFrameHeight)) {
        reply_path_error("cannot open out_bmp", out_file.shown.c_str());
        return;
    }
    // path_used reports whether the game's draw_ppu_frame or the per-line fallback drew the frame,
    // the same choice render_lines makes.
    bool hook = g_rtl_game_info && g_rtl_game_info->draw_ppu_frame;
    std::string shown;
    send_fmt("{\"ok\":true,\"path\":\"%s\",\"vram_lo\":\"0x%04x\",\"vram_bytes\":%u,\"oam_bytes\":%u,\"cgram_bytes\":%u,"
             "\"width\":256,\"height\":224,\"path_used\":\"%s\"}",
             dbg_json_escape(out_file.shown.c_str(), shown), vram_lo, g.render_vram_copied, (unsigned)oam.size(),
             (unsigned)cgram.size(), hook ? "production-draw_ppu_frame" : "fallback-ppu_runLine");
}

// dump_frame_raw <frame> <path> waits for the emulation thread to reach that frame and write its
// render of kRawFrameBytes. The path is resolved here to reject a bad name early and to show it in
// the reply. The emulation thread resolves the same text again when it writes.
void dbg_cmd_dump_frame_raw(const char *args)
{
    int32_t frame = -1;
    char name[kRawPathMax + 1] = {};
    if (!args || std::sscanf(args, "%d %511s", &frame, name) != 2 || frame < 0) {
        send_fmt("{\"error\":\"usage: dump_frame_raw <frame> <path>\"}");
        return;
    }
    char what[32];
    std::snprintf(what, sizeof(what), "frame %d", frame);
    if (dbg_refuse_frame_wait_while_held(what))
        return;
    DebugOutputFile file;
    if (!dbg_resolve_output(name, &file))
        return;
    // The path, done and error words are set before the target, because storing the target is what
    // arms debug_capture_raw_frame.
    std::memcpy(g.fdump_path, name, sizeof(name));
    g.fdump_done.store(-1);
    g.fdump_errno.store(0);
    g.fdump_target.store(frame);
    bool done = false;
    for (uint32_t i = 0; i < debug_capture_wait_base() && !dbg_shutting_down(); i++) {
        if (g.fdump_done.load() == frame) {
            done = true;
            break;
        }
        sleep_ms(kSleepMs);
    }
    std::string shown;
    dbg_json_escape(file.shown.c_str(), shown);
    // A frame that has already passed never matches and ends here; the target is disarmed before
    // the timeout reply.
    if (!done) {
        g.fdump_target.store(-1);
        send_fmt("{\"error\":\"timeout; frame %d not reached (already passed?)\"}", frame);
        return;
    }
    int32_t error = g.fdump_errno.load();
    if (error) {
        std::string reason;
        send_fmt("{\"error\":\"frame %d reached but writing %s failed: %s\",\"hint\":\"a relative path resolves "
                 "against the runtime's working directory, not yours\"}",
                 frame, shown.c_str(), dbg_json_escape(std::strerror(error), reason));
        return;
    }
    send_fmt("{\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":256,\"height\":224}", frame, shown.c_str());
}

// Sends the PPU raster journal as it is, followed by a newline. A length of 0, or one of at least
// the 64 KB buffer, gets the unavailable reply instead.
void dbg_cmd_raster_journal(const char *)
{
    static char s_buf[kJournalBuffer];
    DbgHold hold("raster_journal");
    if (!hold)
        return;
    size_t length = ppu_rasterDebugDump(s_buf, sizeof(s_buf));
    if (length < 1 || length >= sizeof(s_buf)) {
        send_fmt("{\"error\":\"journal unavailable\"}");
        return;
    }
    if (send_all_bounded(s_buf, (long long)length))
        send_all_bounded("\n", 1);
}

// ppu_lines [first last] lists every line with no arguments, one line with one argument and a
// range with two. first is raised to 0 and last is cut to kPpuLines - 1 before the order check:
// "-5 10" lists 0 to 10, while "300" becomes 300 to kPpuLines - 1 and gets the usage reply.
void dbg_cmd_ppu_lines(const char *args)
{
    static char s_buf[kLinesReply + kSlack];
    int32_t first = 0, last = (int32_t)kPpuLines - 1;
    int got = args ? std::sscanf(args, "%d %d", &first, &last) : 0;
    if (got == 1)
        last = first;
    if (first < 0)
        first = 0;
    if (last > (int32_t)kPpuLines - 1)
        last = kPpuLines - 1;
    if (last < first) {
        send_fmt("{\"ok\":false,\"error\":\"usage: ppu_lines [first last]\"}");
        return;
    }
    DbgHold hold("ppu_lines");
    if (!hold)
        return;
    DbgReply reply(s_buf, sizeof(s_buf));
    reply.add("{\"ok\":true,\"first\":%d,\"last\":%d,\"lines\":[", first, last);
    int32_t emitted = 0;
    // Only valid lines are listed, and once the reply passes kLinesStop no further lines are
    // added; emitted tells how many were. mode is bgmode's low 3 bits. An undrawn line shows
    // drawn_mode 255 and renderer "none".
    for (int32_t line = first; line <= last && reply.length() <= kLinesStop; line++) {
        const PpuLineRecord &r = g.lines[line];
        if (!r.valid)
            continue;
        reply.add("%s{\"line\":%d,\"frame\":%d,\"w1\":[%u,%u],\"w2\":[%u,%u],\"h\":[%u,%u,%u,%u],\"v\":[%u,%u,%u,%u],"
                  "\"windowsel\":\"0x%08x\",\"wbgobjlog\":\"0x%04x\",\"enabled\":[\"0x%02x\",\"0x%02x\"],"
                  "\"windowed\":[\"0x%02x\",\"0x%02x\"],\"cgwsel\":\"0x%02x\",\"cgadsub\":\"0x%02x\","
                  "\"bgmode\":\"0x%02x\",\"mode\":%u,\"drawn\":%s,\"drawn_mode\":%d,\"renderer\":\"%s\"}",
                  emitted ? "," : "", line, r.frame, r.window[0], r.window[1], r.window[2], r.window[3], r.hScroll[0],
                  r.hScroll[1], r.hScroll[2], r.hScroll[3], r.vScroll[0], r.vScroll[1], r.vScroll[2], r.vScroll[3],
                  r.windowsel, r.wbgobjlog, r.enabled[0], r.enabled[1], r.windowed[0], r.windowed[1], r.cgwsel,
                  r.cgadsub, r.bgmode, r.bgmode & 7u, r.drawn ? "true" : "false", r.drawn ? (r.drawn_mode & 7) : 255,
                  r.drawn ? (r.renderer ? "new" : "legacy") : "none");
        emitted++;
    }
    reply.add("],\"emitted\":%d}", emitted);
    reply.send();
}

// ppu_window <line> <layer> copies the record under the hold, then formats it. The edge list
// prints nr + 1 edges, at most 8.
void dbg_cmd_ppu_window(const char *args)
{
    int32_t line = -1, layer = -1;
    if (!args || std::sscanf(args, "%d %d", &line, &layer) != 2 || line < 0 || line >= (int32_t)kPpuLines ||
        layer < 0 || layer >= (int32_t)kPpuWindowLayers) {
        send_fmt("{\"ok\":false,\"error\":\"usage: ppu_window <line 0..224> <layer 0..5>\"}");
        return;
    }
    DbgHold hold("ppu_window");
    if (!hold)
        return;
    PpuWindowRecord r = g.windows[line][layer];
    if (!r.valid) {
        send_fmt("{\"ok\":true,\"valid\":false,\"line\":%d,\"layer\":%d}", line, layer);
        return;
    }
    char edges[512];
    size_t used = 0;
    edges[0] = 0;
    for (uint32_t i = 0; i <= r.nr && i < 8; i++)
        used += (size_t)std::snprintf(edges + used, sizeof(edges) - used, "%s%d", i ? "," : "", r.edges[i]);
    send_fmt("{\"ok\":true,\"valid\":true,\"line\":%d,\"layer\":%d,\"frame\":%d,\"nr\":%u,\"bits\":\"0x%02x\",\"edges\":[%"
             "s]}",
             line, layer, r.frame, r.nr, r.bits, edges);
}

// oam_write_get [n] lists the newest n OAM writes, oldest first. n defaults to 64 and is capped by
// what the ring holds and by 4000. The call arms the ring, so a ring that was waiting to be armed
// starts recording now and may hold nothing yet. The header count is fixed before formatting; once
// the reply passes kOamWriteStop the event list ends early and may be shorter than that count.
void dbg_cmd_oam_write_get(const char *args)
{
    static char s_buf[kOamReply + kSlack];
    int32_t n = 0;
    if (args)
        std::sscanf(args, "%d", &n);
    if (n <= 0)
        n = kOamWriteDefault;
    DbgHold hold("oam_write_get");
    if (!hold)
        return;
    debug_ring_arm(&g.oam_writes);
    if (!g.oam_writes.records) {
        send_fmt("{\"error\":\"oam write ring not allocated\"}");
        return;
    }
    uint64_t held = g.oam_writes.held;
    uint64_t count = held;
    if (count > (uint64_t)n)
        count = (uint64_t)n;
    if (count > kOamWriteMax)
        count = kOamWriteMax;
    DbgReply reply(s_buf, sizeof(s_buf));
    reply.add("{\"ok\":true,\"frame\":%d,\"seq\":%llu,\"count\":%u,\"events\":[", snes_frame_counter,
              (unsigned long long)g.oam_seq.load(), (unsigned)count);
    // With 10 held and n 64, i runs from 0 to 9.
    for (uint64_t i = held - count; i < held && reply.length() < kOamWriteStop; i++) {
        const auto *e = (const OamWriteEvent *)debug_ring_at(&g.oam_writes, i);
        reply.add("%s{\"seq\":%llu,\"f\":%d,\"h\":%u,\"i\":%u,\"v\":\"0x%04x\",\"func\":\"", i == held - count ? "" : ",",
                  (unsigned long long)e->seq, e->frame, e->high, e->addr, e->value);
        // The func text is cut to kOamFuncChars - 1 characters, and a null pointer shows as empty.
        reply.add_text(e->func ? e->func : "", kOamFuncChars - 1);
        reply.add("\"}");
    }
    reply.add("]}");
    reply.send();
}

// oam_render_get [n] [slots] lists the newest n OAM snapshots (default 4, capped by the ring
// size). Each shows its first slots sprite slots (default 16, at most 128) as the six bytes
// fill_oam_snapshot stores. Like the write list, it arms the ring, and it can end before count
// once the reply passes its stop lengths.
void dbg_cmd_oam_render_get(const char *args)
{
    static char s_buf[kOamReply + kSlack];
    int32_t n = 0, slots = 0;
    if (args)
        std::sscanf(args, "%d %d", &n, &slots);
    if (n <= 0)
        n = kOamRenderDefault;
    if (slots <= 0)
        slots = kOamSlotsDefault;
    if (slots > 128)
        slots = 128;
    DbgHold hold("oam_render_get");
    if (!hold)
        return;
    debug_ring_arm(&g.oam_renders);
    if (!g.oam_renders.records) {
        send_fmt("{\"error\":\"oam render ring not allocated\"}");
        return;
    }
    uint64_t held = g.oam_renders.held;
    uint64_t count = held < (uint64_t)n ? held : (uint64_t)n;
    if (count > kOamRenderRing)
        count = kOamRenderRing;
    DbgReply reply(s_buf, sizeof(s_buf));
    reply.add("{\"ok\":true,\"frame\":%d,\"seq\":%llu,\"count\":%u,\"slots\":%u,\"snaps\":[", snes_frame_counter,
              (unsigned long long)g.oam_seq.load(), (unsigned)count, (unsigned)slots);
    for (uint64_t i = held - count; i < held && reply.length() <= kOamSnapStop; i++) {
        const auto *s = (const OamRenderSnapshot *)debug_ring_at(&g.oam_renders, i);
        reply.add("%s{\"seq\":%llu,\"f\":%d,\"active\":%d,\"slot\":[", i == held - count ? "" : ",",
                  (unsigned long long)s->seq, s->frame, s->active);
        for (int32_t k = 0; k < slots && reply.length() < kOamSlotStop; k++) {
            const uint8_t *v = s->slots[k];
            reply.add("%s[%u,%u,%u,%u,%u,%u]", k ? "," : "", v[0], v[1], v[2], v[3], v[4], v[5]);
        }
        reply.add("]}");
    }
    reply.add("]}");
    reply.send();
}

// ws_shadow_stats builds one object for each of layers 0 and 1 with the shadow's world position,
// scroll and margin counters, in one string sent as a single line.
void dbg_cmd_ws_shadow_stats(const char *)
{
    DbgHold hold("ws_shadow_stats");
    if (!hold)
        return;
    std::string text = "{\"layers\":[";
    for (int layer = 0; layer < 2; layer++) {
        WsShadowMarginStats m = {};
        WsShadowGetMarginStats(layer, &m);
        char one[1024];
        std::snprintf(one, sizeof(one),
                      "%s{\"layer\":%d,\"active\":%s,\"worldX\":%u,\"worldY\":%u,\"scrollX\":%u,\"scrollY\":%u,"
                      "\"westHit\":%llu,\"westMiss\":%llu,\"eastHit\":%llu,\"eastMiss\":%llu,\"prefillSeed\":%llu,"
                      "\"prefillRefresh\":%llu,\"westFold\":%llu,\"eastFold\":%llu,\"westBlank\":%llu,\"eastBlank\":%llu,"
                      "\"westRawFallback\":%llu,\"eastRawFallback\":%llu}",
                      layer ? "," : "", layer, WsShadowLayerActive(layer) ? "true" : "false",
                      (unsigned)WsShadowWorldX(layer), (unsigned)WsShadowWorldY(layer), (unsigned)WsShadowScrollX(layer),
                      (unsigned)WsShadowScrollY(layer), (unsigned long long)m.westHit, (unsigned long long)m.westMiss,
                      (unsigned long long)m.eastHit, (unsigned long long)m.eastMiss, (unsigned long long)m.prefillSeed,
                      (unsigned long long)m.prefillRefresh, (unsigned long long)m.westFold,
                      (unsigned long long)m.eastFold, (unsigned long long)m.westBlank, (unsigned long long)m.eastBlank,
                      (unsigned long long)m.westRawFallback, (unsigned long long)m.eastRawFallback);
        text += one;
    }
    text += "]}";
    send_line(text.c_str());
}

// dump_shadow <layer> <tx> <ty> [w] [h] prints a grid of shadow cells starting at tx, ty. w is
// clamped to 1-128 (default 32) and h to 1-64 (default 29). A cell prints as C or G plus four hex
// digits for WsShadowDebugCell states 1 and 2, and "-----" for any other state. The largest grid,
// 64 rows of 128 six-character cells, is about 49,000 bytes, under kShadowStop.
void dbg_cmd_dump_shadow(const char *args)
{
    static char s_buf[kShadowReply + kSlack];
    int layer = 0, w = 32, h = 29;
    long tx = 0, ty = 0;
    int got = args ? std::sscanf(args, "%d %ld %ld %d %d", &layer, &tx, &ty, &w, &h) : 0;
    if (got < 3) {
        send_fmt("{\"error\":\"usage: dump_shadow <layer> <tx> <ty> [w] [h]\"}");
        return;
    }
    w = w < 1 ? 1 : w > 128 ? 128 : w;
    h = h < 1 ? 1 : h > 64 ? 64 : h;
    DbgHold hold("dump_shadow");
    if (!hold)
        return;
    DbgReply reply(s_buf, sizeof(s_buf));
    reply.add("{\"layer\":%d,\"tx\":%ld,\"ty\":%ld,\"w\":%d,\"h\":%d,\"legend\":\"-=invalid C=captured G=guess\","
              "\"rows\":[",
              layer, tx, ty, w, h);
    for (int y = 0; y < h && reply.length() <= kShadowStop; y++) {
        reply.add("%s\"", y ? "," : "");
        for (int x = 0; x < w && reply.length() <= kShadowStop; x++) {
            uint16_t word = 0;
            int state = WsShadowDebugCell(layer, (int32_t)(tx + x), (int32_t)(ty + y), &word);
            const char *sep = x ? " " : "";
            if (state == 1)
                reply.add("%sC%04x", sep, word);
            else if (state == 2)
                reply.add("%sG%04x", sep, word);
            else
                reply.add("%s-----", sep);
        }
        reply.add("\"");
    }
    reply.add("]}");
    reply.send();
}

// ---- PPU and DMA rings ----

namespace {

// Returns the value dbg_kv finds for key, read as an integer. It returns fallback when dbg_kv does
// not find the key or dbg_scan_int cannot read the value.
int32_t kv_int(const char *args, const char *key, int32_t fallback)
{
    char value[kDbgKvValueMax + 1];
    int32_t parsed = 0;
    if (dbg_kv(args, key, value) == 1 && dbg_scan_int(value, &parsed) == 1)
        return parsed;
    return fallback;
}

// Adds one DMA event as JSON. dest_src packs two 16-bit halves: the low half prints as the source
// offset after the bank, and the high half as dest. Bank $7E with $12348000 gives src "7E:8000"
// and dest "0x1234". breg prints after a literal "21"; a nonzero phase prints "raster" and a
// nonzero dir "B2A".
void add_dma(DbgReply &reply, const DmaEventView &e, bool first)
{
    reply.add("%s{\"frame\":%d,\"line\":%d,\"phase\":\"%s\",\"ch\":%u,\"dir\":\"%s\",\"src\":\"%02X:%04X\","
              "\"breg\":\"21%02X\",\"dest\":\"0x%04x\",\"size\":%u}",
              first ? "" : ",", e.frame, e.line, e.phase ? "raster" : "cpu", e.ch, e.dir ? "B2A" : "A2B", e.bank,
              e.dest_src & 0xFFFF, e.breg, e.dest_src >> 16, e.size);
}

}  // namespace

// ppu_frames takes count (1-512, default 64) and skip (at least 0) and lists frame snapshots from
// index skip on. It ends early when ppudma_frame_at has no more or the reply passes kFramesStop.
// blank is bit 7 of inidisp and bri its low 4 bits, so $8F gives blank 1 and bri 15.
void dbg_cmd_ppu_frames(const char *args)
{
    static char s_buf[kFramesReply + kSlack];
    int32_t count = kv_int(args, "count", 64);
    int32_t skip = kv_int(args, "skip", 0);
    count = count < 1 ? 1 : count > 512 ? 512 : count;
    skip = skip < 0 ? 0 : skip;
    DbgHold hold("ppu_frames");
    if (!hold)
        return;
    DbgReply reply(s_buf, sizeof(s_buf));
    reply.add("{\"ok\":true,\"total\":%llu,\"frames\":[", (unsigned long long)ppudma_frame_count());
    int32_t shown = 0;
    for (int32_t i = 0; i < count && reply.length() <= kFramesStop; i++) {
        PpuFrameSnapshot s;
        if (!ppudma_frame_at((uint32_t)(i + skip), &s))
            break;
        reply.add("%s{\"frame\":%d,\"inidisp\":\"0x%02x\",\"blank\":%u,\"bri\":%u,\"tm\":\"0x%02x\",\"ts\":\"0x%02x\","
                  "\"bgmode\":%u,\"cgram_nz\":%u,\"vram_nz\":%u,\"dma_a2b\":%u,\"s\":\"0x%04x\",\"game_mode\":"
                  "\"0x%02x\",\"nmi\":%u,\"irq\":%u,\"irq_cpu\":%u,\"irq_raster\":%u}",
                  shown ? "," : "", s.frame, s.inidisp, (s.inidisp >> 7) & 1u, s.inidisp & 0xFu, s.tm, s.ts,
                  s.bgmode & 7u, s.cgram_nz, s.vram_nz, s.dma_a2b, s.s, s.game_mode, s.nmi, s.irq, s.irq_cpu,
                  s.irq_raster);
        shown++;
    }
    reply.add("],\"skip\":%d,\"shown\":%d}", skip, shown);
    reply.send();
}

// ppu_dmas takes count (1-1024, default 64), skip and frame. Without frame, events are read one by
// one from index skip. With frame, ppudma_dma_collect gathers that frame's events and reports
// lost, and skip is not used. s_events holds 1024 entries, matching the count cap, and shown
// counts the events that fit before kDmasStop.
void dbg_cmd_ppu_dmas(const char *args)
{
    static char s_buf[kDmasReply + kSlack];
    static DmaEventView s_events[1024];
    int32_t count = kv_int(args, "count", 64);
    int32_t skip = kv_int(args, "skip", 0);
    int32_t frame = kv_int(args, "frame", -1);
    count = count < 1 ? 1 : count > 1024 ? 1024 : count;
    skip = skip < 0 ? 0 : skip;
    DbgHold hold("ppu_dmas");
    if (!hold)
        return;
    int lost = 0;
    uint32_t n = 0;
    if (frame < 0) {
        while (n < (uint32_t)count && ppudma_dma_at((uint32_t)skip + n, &s_events[n]))
            n++;
    } else {
        n = ppudma_dma_collect(frame, s_events, (uint32_t)count, &lost);
    }
    DbgReply reply(s_buf, sizeof(s_buf));
    reply.add("{\"ok\":true,\"total\":%llu,\"lost\":%d,\"dmas\":[", (unsigned long long)ppudma_dma_count(), lost);
    uint32_t shown = 0;
    for (uint32_t i = 0; i < n && reply.length() <= kDmasStop; i++, shown++)
        add_dma(reply, s_events[i], i == 0);
    reply.add("],\"shown\":%u}", shown);
    reply.send();
}
