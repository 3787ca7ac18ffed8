// The debug server's picture captures and PPU observation: the OAM write and render rings, the per-line
// register and window tables, the copy of the last composed host frame, the debug render of a whole
// frame (DebugPpuRenderAuthentic) with its hand-over to the emulation thread, the raw-frame capture,
// and the capture, PPU and history command handlers (the history ones live in frame_history.cpp).
// Threading: hooks, the render and the captures run on the emulation thread; commands on the server
// thread. A render never runs guest code on the server thread: commands hand it over and wait.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    kOamWriteRing = 524288,
    kOamWriteDefaultRun = 16384,  // what a default run keeps until a client's OAM command arms the ring
    kOamRenderRing = 256,
    kOamFuncChars = 40,
    kPpuLines = 225,
    kPpuWindowLayers = 6,
    kComposedMaxWidth = 800,
    kComposedMaxHeight = 240,
};

// func points at the routine's name (the runtime's names live for the whole run); a reply shows its first
// kOamFuncChars - 1 characters. Nothing is formatted while the game writes OAM.
struct OamWriteEvent {
    uint64_t seq;
    int32_t frame;
    uint8_t high;
    uint8_t reserved;
    uint16_t addr;
    uint16_t value;
    uint16_t reserved2[3];
    const char *func;  // null: no routine
};
static_assert(sizeof(OamWriteEvent) == 32, "OamWriteEvent is 32 bytes");

struct OamRenderSnapshot {
    uint64_t seq;
    int32_t frame;
    int32_t active;
    uint8_t slots[128][6];  // Y, X bits 0-7, tile, attributes, X bit 8, size bit
};
static_assert(sizeof(OamRenderSnapshot) == 784, "OamRenderSnapshot is 784 bytes");

struct PpuLineRecord {
    int32_t frame;
    uint8_t valid;
    uint8_t window[4];
    uint16_t hScroll[4], vScroll[4];
    uint32_t windowsel;
    uint16_t wbgobjlog;
    uint8_t enabled[2], windowed[2];
    uint8_t cgwsel, cgadsub;
    uint8_t bgmode;
    uint8_t drawn_mode, renderer, drawn;
};

struct PpuWindowRecord {
    int32_t frame;
    uint8_t valid;
    uint8_t nr;
    uint8_t bits;
    int16_t edges[8];
};

// Sets the OAM rings up (idempotent; the debug server's start calls it) and prints their sizes.
void debug_capture_init();

// The OAM rings' counters: the sequence shared by writes and snapshots, the records ever written to each
// ring and the capacity in force of each. Read under the hold.
struct DebugOamCounts {
    uint64_t seq = 0;
    uint64_t writes = 0;
    uint64_t renders = 0;
    uint64_t write_capacity = 0;
    uint64_t render_capacity = 0;
};
DebugOamCounts debug_capture_oam_counts();

// The frame hook's raw capture step (emulation thread, between frames): renders and writes the frame
// that dump_frame_raw waits for.
void debug_capture_raw_frame(uint64_t frame);
// Serves a render that a command handed over (emulation thread, at the safe point and the frame hook).
// A guest held inside a frame gets its request refused, never rendered.
void debug_capture_serve_requests();

// Renders lines 0-224 of the current PPU state into pixels (224 rows of 256 pixels, 1024 bytes apart)
// through the game's draw hook (or line by line without one), with widescreen columns off, trace hooks
// and breakpoints off, then puts the whole machine and guest state back as it was. prepare (optional)
// runs after the state was saved and before the render: it may change what the render shows. Emulation
// thread only, between frames. False when there is no machine or its state could not be saved.
bool DebugPpuRenderAuthentic(uint32_t *pixels, void (*prepare)(void *context), void *context);

// The 54-byte header and rows of a 24-bit top-down BMP of width x height pixels (rows pitch bytes apart).
void debug_capture_bmp(const uint32_t *pixels, int32_t pitch, int32_t width, int32_t height, uint8_t **out,
                       size_t *length);

// printf-style piece of a reply line, no line end added; send_all_bounded's result.
int dbg_send_piece(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The base count of 10 ms sleeps that dump_frame_raw, render_inject and dump_frame_range wait (1500).
uint32_t debug_capture_wait_base();

// ---- for tests ----
void debug_capture_reset_for_test();
// Shortens (or restores with 0) the base wait, so that a timeout test need not take 15 s.
void debug_capture_set_wait_base_for_test(uint32_t sleeps);
// True while a dump_frame_raw waits for its frame (armed, not yet written or timed out).
bool debug_capture_raw_armed_for_test();

// ---- command handlers (server thread) ----
void dbg_cmd_screenshot(const char *args);
void dbg_cmd_render_inject(const char *args);
void dbg_cmd_dump_frame_raw(const char *args);
void dbg_cmd_raster_journal(const char *args);
void dbg_cmd_ppu_lines(const char *args);
void dbg_cmd_ppu_window(const char *args);
void dbg_cmd_oam_write_get(const char *args);
void dbg_cmd_oam_render_get(const char *args);
void dbg_cmd_ws_shadow_stats(const char *args);
void dbg_cmd_dump_shadow(const char *args);
void dbg_cmd_ppu_frames(const char *args);
void dbg_cmd_ppu_dmas(const char *args);

void dbg_cmd_history(const char *args);
void dbg_cmd_get_frame(const char *args);
void dbg_cmd_frame_range(const char *args);
void dbg_cmd_get_frame_extended(const char *args);
void dbg_cmd_get_frame_range_extended(const char *args);
void dbg_cmd_dump_frame_cgram(const char *args);
void dbg_cmd_dump_frame_wram(const char *args);
void dbg_cmd_dump_frame_vram(const char *args);
void dbg_cmd_dump_frame_range(const char *args);
void dbg_cmd_wram_timeseries(const char *args);
void dbg_cmd_sprite_timeseries(const char *args);
