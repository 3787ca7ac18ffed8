// Bus-write traces: the always-on ring of the last VRAM byte writes, the ranged VRAM trace with the CPU
// registers and call stack of each write, the reference-emulator VRAM ring, the ranged register trace
// with its one-shot DMA tripwire, the ranged work-RAM trace stamped with the block index, and the two
// memory traces that the emulation thread samples at its safe points (one byte, or up to 16 bytes).
// The bus, PPU, DMA and translated code report writes through the hooks of debug_server.h.
// Threading: hooks and sampling run on the emulation thread, without a lock. Flags, range counts and
// write indexes are atomics; the server thread arms, resets and reads while the emulation thread is held.
#pragma once

#include <atomic>
#include <cstdint>

enum : uint32_t {
    kWriteRangeMax = 8,
    kVwringCapacity = 131072,
    kRegTraceCapacity = 32768,
    kWramTraceCapacity = 1048576,
    kVramRingDefaultEntries = 8388608,
    kVramRingMinEntries = 65536,
    kVramRingMaxEntries = 268435456,
    kAddrTraceCapacity = 256,
    kRangeTraceCapacity = 2048,
    kRangeTraceLenMax = 16,
    kTraceStackNames = 8,
};

struct VramWriteEntry {
    uint32_t frame;
    uint16_t address;
    uint8_t value;
    const char *func;  // g_last_tirvo_func itself (may be null)
};
static_assert(sizeof(VramWriteEntry) == 16, "VramWriteEntry is 16 bytes");

struct VramTraceEntry {
    uint32_t frame;
    uint16_t address;
    uint8_t value;
    uint16_t A, X, Y, D;
    uint8_t DB, P, m, x;
    char func[64];
    const char *stack[kTraceStackNames];  // outer first
    int32_t stack_count;
};
static_assert(sizeof(VramTraceEntry) == 160, "VramTraceEntry is 160 bytes");

struct OracleVramEntry {
    uint32_t frame;
    uint16_t address;
    uint8_t value;
};
static_assert(sizeof(OracleVramEntry) == 8, "OracleVramEntry is 8 bytes");

struct RegTraceEntry {
    uint32_t frame;
    uint16_t address;
    uint8_t value;
    uint16_t v, h;
    char func[64];
    const char *stack[kTraceStackNames];
    int32_t stack_count;
};
static_assert(sizeof(RegTraceEntry) == 152, "RegTraceEntry is 152 bytes");

struct WramTraceEntry {
    uint32_t frame;
    uint32_t offset;
    uint16_t old_value;
    uint16_t new_value;
    uint8_t width;
    uint64_t block_index;
    uint32_t block_pc;
    char func[48];
    char caller[48];
};
static_assert(sizeof(WramTraceEntry) == 128, "WramTraceEntry is 128 bytes");

struct DmaTripwireRecord {
    uint8_t armed;
    uint8_t triggered;
    uint32_t frame;
    uint64_t main_cycles;
    uint64_t trace_idx;
    uint8_t channel, dmap, bbus;
    uint16_t a_addr;
    uint8_t a_bank;
    uint16_t size;
    uint16_t vram_addr;
    uint8_t vmain;
    uint16_t A, X, Y, S, D;
    uint8_t DB, PB, P, m, x;
    char last_func[48];
    int32_t stack_depth;
    char stack[16][48];
    uint8_t dma_regs[128];
    uint8_t dp_low[32];
};

// A ranged trace's control words: enable, armed range count and the ranges.
struct TraceRanges {
    std::atomic<int32_t> enabled{0};
    std::atomic<int32_t> nranges{0};
    std::atomic<uint32_t> lo[kWriteRangeMax];
    std::atomic<uint32_t> hi[kWriteRangeMax];
};

struct AddrTraceEntry {
    int32_t frame;
    uint8_t old_value, new_value;
    char func[64];
    const char *stack[kTraceStackNames];
    int32_t stack_count;
};

struct RangeTraceEntry {
    int32_t frame;
    uint16_t index;
    uint8_t old_value, new_value;
    char func[64];
    const char *stack[kTraceStackNames];
    int32_t stack_count;
};

struct AddrTrace {
    std::atomic<uint32_t> offset{0};
    std::atomic<int32_t> enabled{0};
    uint8_t last = 0;
    std::atomic<int32_t> changes{0};
    std::atomic<int32_t> held{0};
    AddrTraceEntry entries[kAddrTraceCapacity];
};

struct RangeTrace {
    std::atomic<uint32_t> base{0};
    std::atomic<int32_t> len{0};
    std::atomic<int32_t> enabled{0};
    uint8_t last[kRangeTraceLenMax] = {};
    std::atomic<int32_t> changes{0};
    std::atomic<int32_t> held{0};
    RangeTraceEntry entries[kRangeTraceCapacity];
};

extern TraceRanges g_vram_trace;  // ranges of VRAM byte addresses
extern TraceRanges g_reg_trace;   // ranges of CPU bus addresses
extern TraceRanges g_wram_trace;  // ranges of work-RAM offsets
extern std::atomic<int32_t> g_oracle_vram_enabled;
extern DmaTripwireRecord g_dma_tripwire;
extern AddrTrace g_addr_trace;
extern RangeTrace g_range_trace;

// ---- the oracle hook (nothing in this program calls it) ----
void debug_server_on_oracle_vram_write(uint32_t address, uint8_t value);

// ---- default arming ----
// The register trace on with exactly its six default ranges (INIDISP, the VRAM port, the CGRAM port,
// the work-RAM port, the DMA channel registers, MDMAEN/HDMAEN); indexes kept.
void debug_server_arm_default_reg_trace();
// Clears the DMA tripwire record and arms it.
void debug_server_arm_default_dma_tripwire();
// Appends $00A2-$00A6 and $C700-$E6FF to the work-RAM trace (as many as fit) and enables it.
void debug_server_arm_default_wram_trace();
// The debug server's start-up arming: the work-RAM trace over all of work RAM; the VRAM rings sized
// from CORVANE_VRAM_RING_ENTRIES (an explicit size is allocated whole, the default keeps a default-run
// share until a command arms it) with the ranged trace over $0000-$FFFF and the oracle ring enabled.
void write_trace_server_init();

// ---- ring access (server thread, emulation thread held) ----
uint64_t vwring_write_index();
const VramWriteEntry *vwring_slot(uint32_t slot);  // slot mod 131072

uint64_t vram_trace_write_index();
uint64_t vram_trace_held();
uint64_t vram_trace_capacity();  // in force (0: no storage)
const VramTraceEntry *vram_trace_at(uint64_t i);  // i-th oldest held
// Gives the ranged VRAM trace its full capacity (keeping what it holds); false when storage fails.
bool vram_trace_arm();
void vram_trace_reset();
uint64_t oracle_vram_write_index();
uint64_t oracle_vram_held();
const OracleVramEntry *oracle_vram_at(uint64_t i);

uint32_t reg_trace_write_index();
int32_t reg_trace_held();
const RegTraceEntry *reg_trace_at(uint32_t i);
void reg_trace_reset();

uint32_t wram_trace_write_index();
int32_t wram_trace_held();
const WramTraceEntry *wram_trace_at(uint32_t i);
bool wram_trace_arm();
void wram_trace_reset();

// Appends a range to a trace's table; false when all 8 are armed. The range is written before the count.
bool trace_ranges_append(TraceRanges &t, uint32_t lo, uint32_t hi);

// ---- sampled memory traces ----
// Arms the single-address / range trace at a work-RAM offset, taking the bytes there now as the last
// values seen. False (nothing changed) when the offset (or the range) lies outside work RAM.
bool addr_trace_arm(uint32_t offset, uint8_t *initial);
bool range_trace_arm(uint32_t base, int32_t len);
// One sampling pass over the armed memory traces against the debug server's work RAM. Emulation thread,
// at its safe points.
void write_trace_sample_memory();

// ---- for tests ----
void reg_trace_seek_for_test(uint32_t write_index);
void vram_trace_free_for_test();
void write_trace_reset_for_test();
