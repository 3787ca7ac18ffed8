// PPU and DMA trace rings: one picture-state snapshot per emulated frame (4,096 kept), one event per
// general DMA transfer (8,192 kept), the frame's interrupt counts, the optional heartbeat, probe and DMA
// log lines on standard error, and the one-time runaway-stack warning. The frame loop, the MDMAEN write
// and the interrupt entry feed it through the trace hook table; the debug commands ppu_frames and
// ppu_dmas, the machine-state dump and the post-mortem report read it.
// Threading: the recorders run on the emulation thread; readers run on the server thread under the
// debug server's hold, or on the crash path, where an entry being written can appear half updated.
#pragma once

#include <cstdint>
#include <cstdio>

enum : uint32_t {
    kPpuFrameRing = 4096,
    kDmaEventRing = 8192,
    kPpuProbeMax = 8,
    kPpuCounterMax = 65535,
};

struct PpuFrameSnapshot {
    int32_t frame;
    uint8_t inidisp;
    uint8_t tm, ts;
    uint8_t bgmode;
    uint16_t cgram_nz;
    uint32_t vram_nz;
    uint16_t dma_a2b;
    uint16_t s;
    uint8_t game_state, game_mode;
    uint16_t nmi, irq, irq_cpu, irq_raster;
    uint16_t probes[kPpuProbeMax];
};

struct DmaEvent {
    int32_t frame;
    uint32_t seq;
    uint8_t ch;
    uint8_t dir;  // 1 B to A
    uint8_t src_bank;
    uint8_t breg;
    uint16_t src_addr;
    uint16_t size;  // 0 means 65,536
    int16_t line;
    uint8_t phase;
    uint16_t dest;
};

// What ppudma_dma_at and ppudma_dma_collect hand out.
struct DmaEventView {
    int32_t frame;
    int32_t line;
    uint8_t phase;
    uint8_t ch;
    uint8_t dir;
    uint8_t bank;
    uint8_t breg;
    uint32_t dest_src;  // dest << 16 | source address
    uint32_t size;      // 1-65536
};

// ---- recorders (emulation thread) ----

// After each frame's guest part, with the frame number before it advances.
void ppudma_frame_snapshot(uint64_t frame);
// Non-zero flag: an NMI, else an IRQ (counted as a raster IRQ in phase 1, a CPU IRQ in phase 0).
// Returns the new count of that kind (stops at 65,535).
int ppudma_note_interrupt(int nmi_flag);
// One enabled channel of an MDMAEN write, before its transfer; byte_count 1-65536.
void ppudma_record_dma(uint32_t channel, uint32_t from_b_bus, uint8_t source_bank, uint16_t source_address,
                       uint8_t b_bus_register, uint32_t byte_count);
// No frame driver calls this: the phase stays 0 (CPU). Returns the stored phase.
int ppudma_set_frame_phase(int phase);

// ---- readers ----

uint64_t ppudma_frame_count();
// Index 0 is the newest; 0 when i is past the retained snapshots.
int ppudma_frame_at(uint32_t i, PpuFrameSnapshot *out);
uint64_t ppudma_dma_count();
int ppudma_dma_at(uint32_t i, DmaEventView *out);
// Transfers that shaped frame F: those of F-1 after its last scanline (reported as F, line -1) and those
// of F up to line 224, oldest first, at most capacity. *lost (optional) = 1 when the ring has wrapped
// past the start of that window.
uint32_t ppudma_dma_collect(int32_t frame, DmaEventView *out, uint32_t capacity, int *lost);
// The three post-mortem members "ppu_frames", "wram_probes", "dma_events", each on its own line.
void ppudma_dump_json(FILE *stream);
// The same members through a report sink: no allocation and no stdio, so the crash path can call it.
class ReportSink;
void ppudma_dump_json_to(ReportSink *sink);

// ---- for tests ----

// Empties both rings and the counters and forgets the one-time reads (switches, wild-stack warning).
void ppudma_reset_for_test();
