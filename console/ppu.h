// PPU: the register-visible state of the picture unit (B-bus $2100-$213F), its three memories with
// their port latches, the register-write log, the raster journal and the "PPU0" block of the machine
// state. The renderers read the record directly; everything else goes through the ppu_ functions.
// Threading: emulation thread only. Nothing here takes a lock.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

static_assert(std::endian::native == std::endian::little, "the PPU block is stored as host bytes");

inline constexpr uint32_t kPpuRegisterBlockSize = 64;
inline constexpr uint32_t kPpuCgramWords = 256;
inline constexpr uint32_t kPpuOamWords = 256;
inline constexpr uint32_t kPpuOamHighBytes = 32;
inline constexpr uint32_t kPpuVramWords = 0x8000;
inline constexpr uint32_t kPpuSaveBlockSize = 66664; // "PPU0", size word, registers, CGRAM, OAM, high table, VRAM
inline constexpr uint32_t kPpuSaveBlockPayload = 66656;
inline constexpr uint32_t kPpuWriteLogEntries = 131072;
inline constexpr uint32_t kPpuMemoryRunSize = 512 + 512 + 32 + 65536; // CGRAM, OAM, high table, VRAM as one run

// Render flags bound by PpuBeginDrawing.
inline constexpr uint32_t kPpuRenderWholeLine = 1u << 0; // clear: the legacy per-pixel renderer
inline constexpr uint32_t kPpuRenderNoSpriteLimits = 1u << 3;

struct Ppu {
    // ---- register block: 64 bytes, stored whole in the snapshot and in raster-journal bases ----
    uint8_t inidisp;           // $2100: bit 7 forced blank, bits 0-3 brightness
    uint8_t obsel;             // $2101
    uint8_t oamaddl;           // $2102
    uint8_t oamaddh;           // $2103: bit 0 high table, bit 7 priority rotation
    uint8_t bgmode;            // $2105
    uint8_t mosaic;            // $2106
    uint8_t bgXsc[4];          // $2107-$210A
    uint8_t bgTileAdr[2];      // $210B, $210C
    uint8_t m7sel;             // $211A
    uint8_t setini;            // $2133
    uint16_t hScroll[4];       // BGnHOFS, 10 bits
    uint16_t vScroll[4];       // BGnVOFS, 10 bits
    uint16_t m7matrix[8];      // M7A-M7D (signed), M7X, M7Y, M7HOFS, M7VOFS (13 bits)
    uint16_t fixedColor;       // COLDATA, 15-bit BGR
    uint8_t windowsel[4];      // W12SEL, W34SEL, WOBJSEL, and a byte nothing writes
    uint8_t window[4];         // WH0-WH3
    uint8_t wbgobjlog[2];      // WBGLOG, WOBJLOG
    uint8_t screenEnabled[2];  // TM, TS
    uint8_t screenWindowed[2]; // TMW, TSW
    uint8_t cgadsub;           // $2131 (stored before CGWSEL on purpose: that is the block's order)
    uint8_t cgwsel;            // $2130

    // ---- port and counter latches (not in the snapshot) ----
    uint16_t vramPointer;
    uint8_t vramIncrementOnHigh;
    uint8_t vramRemapMode;
    uint8_t vramIncrement;
    uint16_t vramReadLatch;
    uint8_t cgramPointer;
    uint8_t cgramSecondWrite;
    uint8_t cgramLatch;
    uint8_t oamAddress;
    uint8_t oamInHigh;
    uint8_t oamSecondWrite;
    uint8_t oamLatch;
    uint8_t timeOver;
    uint8_t rangeOver;
    uint8_t scrollLatch;
    uint8_t hScrollLatch;
    uint8_t mosaicStartLine;
    uint8_t mode7Latch;
    uint8_t evenFrame;
    uint8_t frameOverscan;
    uint8_t frameInterlace;
    uint16_t hCount;
    uint16_t vCount;
    uint8_t hCountSecond;
    uint8_t vCountSecond;
    uint8_t countersLatched;

    // ---- legacy renderer: the Mode 7 plane position of column 0 of the line being drawn ----
    int32_t m7OriginX;
    int32_t m7OriginY;

    // ---- output binding (kept across ppu_reset) ----
    uint32_t *pixels;
    int32_t pitch;
    uint32_t renderFlags;

    // ---- widescreen sprite wrap history (travels in the rollback residue, not the snapshot) ----
    int16_t historyLine; // -1: rebuild on the next rendered line
    int16_t historyX[128];
    uint32_t historyKey[128];
    uint8_t historySeen[16];
    uint8_t holdCount[128];

    // ---- Mode 7 HD surface (kept across ppu_reset; see PpuBindMode7HdSurface) ----
    uint32_t *hdSurface; // not owned
    uint64_t hdPitch;    // bytes per surface row
    uint32_t hdWidth;    // native columns, 256..800, even
    uint32_t hdHeight;   // lines, 1..240
    uint32_t hdScale;    // 1..4

    // ---- memories: contiguous, in this order, so the snapshot moves them as one run ----
    uint16_t cgram[kPpuCgramWords];
    uint16_t oam[kPpuOamWords];
    uint8_t highOam[kPpuOamHighBytes];
    uint16_t vram[kPpuVramWords];
};

static_assert(offsetof(Ppu, inidisp) == 0);
static_assert(offsetof(Ppu, setini) == 13);
static_assert(offsetof(Ppu, hScroll) == 14);
static_assert(offsetof(Ppu, vScroll) == 22);
static_assert(offsetof(Ppu, m7matrix) == 30);
static_assert(offsetof(Ppu, fixedColor) == 46);
static_assert(offsetof(Ppu, windowsel) == 48);
static_assert(offsetof(Ppu, window) == 52);
static_assert(offsetof(Ppu, wbgobjlog) == 56);
static_assert(offsetof(Ppu, screenEnabled) == 58);
static_assert(offsetof(Ppu, screenWindowed) == 60);
static_assert(offsetof(Ppu, cgadsub) == 62);
static_assert(offsetof(Ppu, cgwsel) == 63);
static_assert(offsetof(Ppu, vramPointer) == kPpuRegisterBlockSize);
static_assert(offsetof(Ppu, oam) == offsetof(Ppu, cgram) + 512);
static_assert(offsetof(Ppu, highOam) == offsetof(Ppu, oam) + 512);
static_assert(offsetof(Ppu, vram) == offsetof(Ppu, highOam) + 32);
static_assert(offsetof(Ppu, vram) + sizeof(Ppu::vram) - offsetof(Ppu, cgram) == kPpuMemoryRunSize);
static_assert(8 + kPpuRegisterBlockSize + kPpuMemoryRunSize == kPpuSaveBlockSize);

// One logged register write.
struct PpuWriteLogEntry {
    uint32_t frame;   // snes_frame_counter at the write
    int16_t line;     // renderer line stamp (line + 1 of the last drawn line), -1 in collected F-1 entries
    uint16_t address; // $2100-$21FF or $420C
    uint8_t value;
    uint8_t source; // 0 CPU, 1 DMA, 2 HDMA, 3 raster-journal replay
};

// Source tag of the PPU register write being made; DMA, HDMA and replay set it around their writes
// and put 0 back.
inline constexpr uint8_t kPpuSrcCpu = 0, kPpuSrcDma = 1, kPpuSrcHdma = 2, kPpuSrcReplay = 3;
extern uint8_t g_ppu_wlog_src;
// Set by the debug server around a render of injected memories; nothing in the console reads it.
extern uint8_t g_ppu_scanout_latch_bypass;
// Layer mask of the background drawers (bit n = BGn+1 drawn); CORVANE_LAYER_MASK overrides it.
extern uint8_t g_snes_ppu_dbg_layer_mask;

typedef void (*PpuVramWriteLogHook)(uint16_t byte_address, uint8_t value);

// Lifecycle. ppu_init returns a cleared record (null when memory runs out); ppu_free takes null.
Ppu *ppu_init();
void ppu_free(Ppu *ppu);
// Clears every register, latch and memory; keeps the output binding and the Mode 7 HD surface;
// vramIncrement = 1.
void ppu_reset(Ppu *ppu);

// B-bus: a write/read of $2100 + (address & 0xFF). Callers pass $00-$3F. Unmapped reads give 0.
void ppu_write(Ppu *ppu, uint16_t address, uint8_t value);
uint8_t ppu_read(Ppu *ppu, uint16_t address);

// Binds the output framebuffer for the next frame (pixels are not owned).
void PpuBeginDrawing(Ppu *ppu, uint32_t *pixels, int32_t pitch, uint32_t render_flags);
// Binds a surface on which every rendered line is also drawn at scale x scale: Mode 7 lines re-sampled
// from the affine transform, the others enlarged. Refused (0, the previous binding kept) unless width is
// 256..800 and even, height 1..240, scale 1..4, surface and pitch multiples of 4, pitch at least
// width x scale x 4 bytes and size at least pitch x scale x height without overflow. A null surface
// unbinds and returns 1; a null record returns 0.
int PpuBindMode7HdSurface(Ppu *ppu, uint32_t *surface, uint64_t size, uint64_t pitch, uint32_t width,
                          uint32_t height, uint32_t scale);
// Draws line 1..hdHeight into its scale rows of the bound surface; called by ppu_runLine after the line.
void PpuDrawMode7HdLine(Ppu *ppu, int32_t line);
// Beam frame driver only.
void ppu_checkOverscan(Ppu *ppu);
void ppu_handleVblank(Ppu *ppu);

// The "PPU0" block of the machine state block (66,664 bytes). On load, tag and size are skipped
// unchecked and the port latches keep their values.
void ppu_saveload(Ppu *ppu, SaveLoadStream *stream);

// Forgets the widescreen sprite wrap history so the next rendered line rebuilds it.
void PpuResetWidescreenOamHistory(Ppu *ppu);

// ---- register-write log ----
// Logs a register outside the PPU ($420C) exactly like a PPU register write.
void ppu_wlog_note_reg(uint16_t address, uint8_t value);
// The frame and line the next entry would be stamped with; either pointer may be null.
void ppu_wlog_position(uint32_t *frame, int16_t *line);
// Copies the entries that shaped frame F's picture (F-1 entries after its last drawn line come back
// as frame F, line -1) into out, at most capacity; returns the count. *overran (optional) = 1 when
// entries of frame F may have been lost to the ring's wrap.
uint32_t ppu_wlog_collect(uint32_t frame, PpuWriteLogEntry *out, uint32_t capacity, int *overran);
// Renderer's stamp: line + 1 of the line just drawn in the given frame.
void ppu_wlog_set_line_stamp(int16_t line, uint32_t frame);
// While set, the log takes no entry and keeps its line stamp: frames that will be thrown away
// (run-ahead's speculative frames) leave no trace in it.
void ppu_wlog_set_suspended(bool suspended);
// Installs (or clears with null) the VRAM byte hook called on every VRAMDATA port write.
void ppu_set_vram_write_log_hook(PpuVramWriteLogHook hook);

// ---- raster journal ----
// Lines are stored relative to line 225: v - 225 for v >= 225, else v + 37.
inline constexpr uint32_t kRasterFieldEntries = 4096;
void ppu_rasterBegin(Ppu *ppu); // arms on first call; clears the render state
void ppu_rasterFieldBoundary(); // beam entering line 225
void ppu_rasterReset();         // disarm (machine reset)
void ppu_rasterRecord(uint16_t address, uint16_t beam_line, uint8_t value);
void ppu_rasterRenderBegin(Ppu *ppu);             // registers back to the replayed field's start
void ppu_rasterApplyLine(Ppu *ppu, int32_t line); // replays entries up to beam line `line`
int ppu_rasterTakeHdmaen(uint8_t *out);           // 1 with the pending HDMAEN value, else 0
void ppu_rasterRenderEnd(Ppu *ppu);               // carries the field in progress forward again
// JSON text of the journal into buffer (never more than size bytes, NUL-terminated when room);
// returns the length written.
size_t ppu_rasterDebugDump(char *buffer, size_t size);
