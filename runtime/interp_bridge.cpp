// Interpreter bridge run core: steps an `Interp816` record over the CpuState one instruction at a time,
// charges each instruction to the master clock (keeping the beam, the coprocessors and the APU debt in
// step), bounces interpreted calls into translated routines and stops on its exits (return past the exit
// S, RTI, WAI, STP, deadline, exit PC, yield, step cap). The run entries nest through bounces; each saves
// and restores the nesting state it changes. Threading: emulation thread only.
#include "runtime/interp_bridge.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "chips/cx4.h"
#include "chips/sa1.h"
#include "chips/superfx.h"
#include "console/cart.h"
#include "console/snes.h"
#include "console/trace_hooks.h"
#include "platform/platform_switches.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp816.h"
#include "runtime/interp_bridge_idle.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/program_module.h"
#include "runtime/tier2_capture.h"

// 1 while an interpreted run entry is executing guest code, 0 while a bounced translated call
// runs. Each run entry and each bounce saves the old value and puts it back on return, so nesting
// always leaves the outer value in place.
int g_interp_apu_driving = 0;
// PC of the instruction being executed, written just before each step. It is zeroed while a
// bounced translated routine runs and when a run entry returns.
uint32_t g_interp_wlog_pc24 = 0;
// Counts instructions executed through interp816_runOpcode, over the whole process. Steps taken by
// pre-opcode hook redirects or by the idle shortcuts are not counted here.
uint64_t g_interp_bridge_steps = 0;
// Counts calls handed from the interpreter to translated routines (see bounce_call), over the
// whole process.
uint64_t g_interp_bridge_bounces = 0;
// Called before each interpreted instruction with its PC and the M and X flags. While it is set,
// the run core always reads the opcode through the bus and never takes the ROM peek path.
InterpBridgePcHook g_interp_bridge_pc_hook = nullptr;
// Called once per bounce with the target PC and the M and X flags, before the translated routine
// is dispatched.
InterpBridgePcHook g_interp_bridge_bounce_hook = nullptr;

// The bridge's run nesting, scheduler, bus and unwind state: the run core uses it directly, the other
// bridge files through interp_bridge_state().
static constinit BridgeState s_bridge;

// Gives the other bridge files the same single state record that the run core here uses directly.
BridgeState &interp_bridge_state() { return s_bridge; }

// Copied into the core record at the start of every run, so a change made through
// interp_bridge_set_pea_c2ae_clears_y applies from the next run entry on, not to runs already
// executing.
static uint8_t s_pea_c2ae_clears_y = 1;

enum : int32_t {
    // scheduler_word value for until-quiescent runs. Plain runs pass 0, and loop runs pass a yield
    // PC masked to 24 bits, which is never negative, so -2 cannot collide with either.
    kSchedUntilQuiescent = -2,
    // A coverage checkpoint is attempted on every 16384th instruction captured in the process (see
    // capture_instruction).
    kCoverageCheckpointPeriod = 16384,
    // CORVANE_YIELD_STACK_DIAG prints only for frames after this one, leaving out the boot and the
    // frames before the part of the run it was made to look at.
    kYieldStackDiagAfterFrame = 5389,
    // A scheduler run ends at its flag-wait loop only once it has taken more steps than this: a run
    // entered at the loop spins a few passes before it yields.
    kYieldWaitMinSteps = 16,
    // Process exit status of CORVANE_TRAP_BADPB.
    kTrapBadPbExitStatus = 43,
    // Quiescent exits one until-wake run skips over at most; the last run after them goes on without the
    // spin detector. Each skip leaves less than a pass before the wake-up, so a frame needs a handful.
    kQuiescentSkipsMax = 64,
};

// Sizes of the bridge's own tables and of one run's instruction record.
enum : uint32_t {
    // Every slot is probed before the table counts as full, so a name already recorded is found
    // wherever its probe sequence placed it.
    kScopeNameSlots = 4096,   // run names, open addressing; a power of two (probed by mask)
    kPreOpcodeHookMax = 192,  // pre-opcode hooks installed at once
    kRunHeadEntries = 8,      // the first instructions of a run
    kRunPathEntries = 256,    // ring of a traced run's last instructions; a power of two (indexed by mask)
};

// The PC window CORVANE_C2WATCH reports.
constexpr uint32_t kC2WatchFirst = 0xC2FC40;
// Both ends of the window are inclusive (see c2_watch).
constexpr uint32_t kC2WatchLast = 0xC2FF00;

// Line budgets of the diagnostics printed to standard error (each counted over the process), and how
// much of the recorded history a report prints.
enum : int32_t {
    kHandlerDeadlineReports = 8,
    kStepCapReports = 32,
    kYieldDiagLines = 64,
    kSchedulerBailReports = 8,
    kLowExecReports = 8,
    kCopReports = 8,
    kC2WatchLines = 3000,
    kSpinStepsShown = 48,
    kPathStepsShown = 64,
    kCopPathStepsShown = 16,
    kCapEdgesShown = 8,
    kTraceEdgesShown = 64,
    kTraceResumesShown = 32,
    kBadPbRecentShown = 512,
};

// ---------------------------------------------------------------------------------------------------
// Switches (from the registry)

static bool range_holds(const SwitchRange &r, uint32_t pc)
{
    // An unset range never holds. A set range holds when lo <= pc <= hi, with both bounds
    // inclusive.
    return r.set && pc >= r.lo && pc <= r.hi;
}

// CORVANE_INTERP_STEP_CAP: the registry bounds it to [1000, INT32_MAX] (default 2,000,000).
static int32_t step_cap()
{
    // Because the registry keeps the value at or below INT32_MAX, the cast keeps it exact.
    return (int32_t)g_switches.interp_step_cap;
}

static int32_t pctrace_period()
{
    // Zero or a negative value turns the PC trace off. A positive N prints one line on every step
    // that is a multiple of N, and also brackets the first four steps of each run.
    return (int32_t)g_switches.interp_pctrace;
}

// ---------------------------------------------------------------------------------------------------
// Registers between the core record and the CpuState

// P = C | Z<<1 | I<<2 | D<<3 | X<<4 | M<<5 | V<<6 | N<<7 from the eight flag bytes (each 0 or 1), which lie
// together in the record as c, z, v, n, i, d, x, m: one multiply moves byte k's bit to bit 56 + its place in
// P (no two partial products share a bit, so nothing carries) and the top byte is P.
static_assert(offsetof(Interp816, flag_z) == offsetof(Interp816, flag_c) + 1 &&
                  offsetof(Interp816, flag_v) == offsetof(Interp816, flag_c) + 2 &&
                  offsetof(Interp816, flag_n) == offsetof(Interp816, flag_c) + 3 &&
                  offsetof(Interp816, flag_i) == offsetof(Interp816, flag_c) + 4 &&
                  offsetof(Interp816, flag_d) == offsetof(Interp816, flag_c) + 5 &&
                  offsetof(Interp816, flag_x) == offsetof(Interp816, flag_c) + 6 &&
                  offsetof(Interp816, flag_m) == offsetof(Interp816, flag_c) + 7,
              "the flag bytes are read as one word");
// Traced per byte: flag_c is byte 0 (bit 0), and the 1<<56 term moves it to bit 56, P bit 0.
// flag_z at bit 8 gets <<49 to bit 57 (P1); flag_v at bit 16 <<46 to 62 (P6); flag_n at 24 <<39 to
// 63 (P7); flag_i at 32 <<26 to 58 (P2); flag_d at 40 <<19 to 59 (P3); flag_x at 48 <<12 to 60
// (P4); flag_m at 56 <<5 to 61 (P5). The mapping takes flag_c as the low byte of the loaded word,
// as on a little-endian host.
static constexpr uint64_t kComposePMagic = 1ull << 56 | 1ull << 49 | 1ull << 46 | 1ull << 39 | 1ull << 26 |
                                           1ull << 19 | 1ull << 12 | 1ull << 5;

// Example: with only C and N set, the masked word is 0x0000000001000001. The multiply puts bits at
// 56 and 63, and the shift yields P = $81. No branches, and one load covers all eight flags.
static inline uint8_t compose_p(const Interp816 *c)
{
    uint64_t flags;
    std::memcpy(&flags, &c->flag_c, sizeof(flags));
    // Flags are 0 or 1 in the record; anything else would not be a flag byte, so only bit 0 of each counts.
    flags &= 0x0101010101010101ull;
    return (uint8_t)((flags * kComposePMagic) >> 56);
}

// Copies the record into the CpuState, including PB and a freshly composed P. It does not copy the
// PC, nor the interrupt, WAI and STP latches. Those stay in the record only.
static inline void sync_regs(const Interp816 *c, CpuState *cpu)
{
    cpu->A = c->a;
    cpu->X = c->x;
    cpu->Y = c->y;
    cpu->S = c->sp;
    cpu->D = c->dp;
    cpu->DB = c->db;
    cpu->PB = c->pb;
    cpu->c = c->flag_c;
    cpu->z = c->flag_z;
    cpu->v = c->flag_v;
    cpu->n = c->flag_n;
    cpu->i = c->flag_i;
    cpu->d = c->flag_d;
    cpu->m = c->flag_m;
    cpu->x = c->flag_x;
    cpu->e = c->flag_e;
    cpu->P = compose_p(c);
}

// Bytes that are nonzero become exactly 1, which keeps compose_p's one-bit-per-byte rule. PB and
// PC are not loaded, so callers set them with core_jump or by hand. The record's latches and
// callbacks are left as they are.
static inline void load_regs(Interp816 *c, const CpuState *cpu)
{
    c->a = cpu->A;
    c->x = cpu->X;
    c->y = cpu->Y;
    c->sp = cpu->S;
    c->dp = cpu->D;
    c->db = cpu->DB;
    c->flag_c = cpu->c ? 1 : 0;
    c->flag_z = cpu->z ? 1 : 0;
    c->flag_v = cpu->v ? 1 : 0;
    c->flag_n = cpu->n ? 1 : 0;
    c->flag_i = cpu->i ? 1 : 0;
    c->flag_d = cpu->d ? 1 : 0;
    c->flag_m = cpu->m ? 1 : 0;
    c->flag_x = cpu->x ? 1 : 0;
    c->flag_e = cpu->e ? 1 : 0;
}

// The register bytes of the CpuState (A through d, with hrv and open_bus riding along) as three words.
struct RegBlock {
    // The 24 register bytes as three 64-bit words, compared to detect whether a trace hook changed
    // anything.
    uint64_t w[3];
};
// The layout check that reg_block depends on: the copied words must start at A and end with
// open_bus.
static_assert(offsetof(CpuState, A) == 0 && offsetof(CpuState, d) == 22 && offsetof(CpuState, open_bus) == 23,
              "the register block is the first 24 bytes of CpuState");

// A raw copy of the first 24 bytes of the CpuState, with no per-field loads.
static inline RegBlock reg_block(const CpuState *cpu)
{
    RegBlock b;
    std::memcpy(b.w, cpu, sizeof(b.w));
    return b;
}

// True only when all 24 bytes match. That includes hrv and open_bus, so a hook that changes only
// those still causes a register reload.
static inline bool reg_block_same(const RegBlock &a, const RegBlock &b)
{
    return ((a.w[0] ^ b.w[0]) | (a.w[1] ^ b.w[1]) | (a.w[2] ^ b.w[2])) == 0;
}

// The exported form of sync_regs, for the other bridge files.
void sync_interp_to_cpu(const Interp816 *c, CpuState *cpu) { sync_regs(c, cpu); }

// The exported form of load_regs. Like load_regs, it leaves PB and PC to the caller.
void load_interp_from_cpu(Interp816 *c, const CpuState *cpu) { load_regs(c, cpu); }

// The core's 24-bit PC: PB in bits 16..23, PC below.
static inline uint32_t core_pc(const Interp816 *c) { return (uint32_t)c->pb << 16 | c->pc; }

// Bits above 23 of pc24 are dropped.
static inline void core_jump(Interp816 *c, uint32_t pc24)
{
    c->pb = (uint8_t)(pc24 >> 16);
    c->pc = (uint16_t)pc24;
}

// Any nonzero value means on. The setting takes effect at the next run entry, as
// s_pea_c2ae_clears_y notes.
void interp_bridge_set_pea_c2ae_clears_y(int on) { s_pea_c2ae_clears_y = on ? 1 : 0; }

// Returns 0 for every core and opcode.
int interp816_opcode_hook(Interp816 *, uint8_t) { return 0; }

// ---------------------------------------------------------------------------------------------------
// Opcode lengths (immediates counted as 8-bit; BRK, COP and WDM take their signature byte)

static constexpr uint8_t op_len(int op)
{
    // Lengths go by the low nibble (column). Column 0 holds JSR (3), RTI and RTS (1), and the
    // branches and BRK (2). Column 2 holds JSL (4), PER and BRL (3), and everything else (2).
    // Column 4 gives 3 to MVP, MVN and PEA. Column 9 has absolute,Y in odd rows (3) and immediates
    // in even rows (2). Column C gives 4 to JML long and 3 otherwise. Columns D and E are absolute
    // (3), F is long (4), and 8, A and B are one-byte implied forms.
    int col = op & 0x0F, row = op >> 4;
    switch (col) {
    case 0x0:
        if (op == 0x20)
            return 3;
        return (op == 0x40 || op == 0x60) ? 1 : 2;
    case 0x2:
        if (op == 0x22)
            return 4;
        return (op == 0x62 || op == 0x82) ? 3 : 2;
    case 0x4:
        return (op == 0x44 || op == 0x54 || op == 0xF4) ? 3 : 2;
    case 0x8:
    case 0xA:
    case 0xB:
        return 1;
    case 0x9:
        return (row & 1) ? 3 : 2;
    case 0xC:
        return op == 0x5C ? 4 : 3;
    case 0xD:
    case 0xE:
        return 3;
    case 0xF:
        return 4;
    default:  // columns 1, 3, 5, 6, 7: direct-page and stack-relative forms
        return 2;
    }
}

// Filled at compile time by running op_len over all 256 opcodes, so lookups at run time are a
// single index.
struct OpLenTable {
    uint8_t v[256];
    constexpr OpLenTable() : v()
    {
        for (int op = 0; op < 256; op++)
            v[op] = op_len(op);
    }
};
static constexpr OpLenTable k_interp_op_len{};
// Spot checks that pin op_len's columns: BRK 2, JML 4, JSR (abs,X) 3, LDA # 2, LDA abs,Y 3 and RTL
// 1.
static_assert(k_interp_op_len.v[0x00] == 2 && k_interp_op_len.v[0x5C] == 4 && k_interp_op_len.v[0xFC] == 3 &&
              k_interp_op_len.v[0xA9] == 2 && k_interp_op_len.v[0xB9] == 3 && k_interp_op_len.v[0x6B] == 1);

// Fall-through address as the flags stand before the instruction runs. Immediate accumulator forms
// (low five bits 01001) grow by one when M is 0, and LDY, LDX, CPY and CPX immediates grow by one
// when X is 0. The sum wraps inside the bank. For example, LDA #$1234 at $00FFFE with M=0 is 3
// bytes and predicts $000001.
static inline uint32_t expected_next_pc(uint32_t pc24, uint8_t op, const Interp816 *c)
{
    uint32_t len = k_interp_op_len.v[op];
    if ((op & 0x1F) == 0x09 && !c->flag_m)
        len++;
    if ((op == 0xA0 || op == 0xA2 || op == 0xC0 || op == 0xE0) && !c->flag_x)
        len++;
    return (pc24 & 0xFF0000) | ((pc24 + len) & 0xFFFF);
}

// Classifies the previous instruction when execution did not reach its fall-through address. BRA
// and BRL count as branches. Any opcode not listed, such as a plain instruction followed by a hook
// redirect or an interrupt entry, is recorded as external.
static uint8_t edge_kind_of(uint8_t op)
{
    switch (op) {
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x80: case 0x82: case 0x90: case 0xB0: case 0xD0:
    case 0xF0:
        return kEdgeBranch;
    case 0x4C: case 0x5C: case 0x6C: case 0x7C: case 0xDC:
        return kEdgeJump;
    case 0x20: case 0x22: case 0xFC:
        return kEdgeCall;
    case 0x40: case 0x60: case 0x6B:
        return kEdgeReturn;
    case 0x00: case 0x02:
        return kEdgeVector;
    default:
        return kEdgeExternal;
    }
}

// ---------------------------------------------------------------------------------------------------
// Scope names: every run gets a stable name for the translated call stack

struct ScopeSlot {
    // Nonzero once the slot holds a PC. Slots are never freed, so a probe sequence is never
    // broken.
    uint8_t used;
    uint32_t pc24;
    // Large enough for the prefix, six hex digits and the terminator.
    char name[20];
};
// Process-wide, so each name pointer handed out stays valid for the rest of the process.
static ScopeSlot s_scope_names[kScopeNameSlots];

// Open addressing with linear probing from a multiplicative hash. The first empty slot on the
// sequence claims the PC, and a slot with the same PC returns its name, so the same PC always gets
// the same pointer. Once all 4096 slots hold other PCs, a fixed shared string is returned instead.
const char *interp_bridge_scope_name(uint32_t pc24)
{
    uint32_t hash = pc24 * 0x9E3779B1u;
    for (uint32_t k = 0; k < kScopeNameSlots; k++) {
        ScopeSlot &slot = s_scope_names[(hash + k) & (kScopeNameSlots - 1)];
        if (!slot.used) {
            slot.used = 1;
            slot.pc24 = pc24;
            std::snprintf(slot.name, sizeof(slot.name), "interp@$%06X", pc24 & 0xFFFFFF);
            return slot.name;
        }
        if (slot.pc24 == pc24)
            return slot.name;
    }
    return "interp@(table full)";
}

// ---------------------------------------------------------------------------------------------------
// Pre-opcode hooks

struct PreOpcodeHookRow {
    // Stored with bit 23 cleared, so $80xxxx and $00xxxx share one key.
    uint32_t pc;
    InterpPreOpcodeHook fn;
};
static PreOpcodeHookRow s_pre_opcode_hooks[kPreOpcodeHookMax];
static int32_t s_pre_opcode_hook_count = 0;
// Nonzero only between a hook's call to interp_bridge_pre_opcode_redirect and the run core reading
// it. It is cleared before each hook call and after it is read.
static int32_t s_pre_opcode_redirect_valid = 0;
static uint32_t s_pre_opcode_redirect_pc24 = 0;
static bool s_pre_opcode_full_reported = false;

// Appends a hook. The exact same PC and function pair returns 1 without adding a second row, while
// different functions may share a PC and then run in table order. Returns 0 for a null function or
// a full table.
int interp_bridge_add_pre_opcode_hook(uint32_t pc, InterpPreOpcodeHook fn)
{
    if (!fn)
        return 0;
    pc &= 0x7FFFFF;
    for (int32_t k = 0; k < s_pre_opcode_hook_count; k++) {
        if (s_pre_opcode_hooks[k].pc == pc && s_pre_opcode_hooks[k].fn == fn)
            return 1;
    }
    if (s_pre_opcode_hook_count >= (int32_t)kPreOpcodeHookMax)
        return 0;
    s_pre_opcode_hooks[s_pre_opcode_hook_count++] = {pc, fn};
    return 1;
}

// Replace-or-add: the first row with the same key gets the new function. A null function clears
// every row, whatever the PC. A full table drops the request, and only the first such drop is
// printed.
void interp_bridge_set_pre_opcode_hook(uint32_t pc, InterpPreOpcodeHook fn)
{
    if (!fn) {
        s_pre_opcode_hook_count = 0;
        return;
    }
    uint32_t key = pc & 0x7FFFFF;
    for (int32_t k = 0; k < s_pre_opcode_hook_count; k++) {
        if (s_pre_opcode_hooks[k].pc == key) {
            s_pre_opcode_hooks[k].fn = fn;
            return;
        }
    }
    if (s_pre_opcode_hook_count >= (int32_t)kPreOpcodeHookMax) {
        if (!s_pre_opcode_full_reported) {
            s_pre_opcode_full_reported = true;
            std::fprintf(stderr, "[interp_bridge] pre-opcode hook table full (%d); pc=$%06X ignored\n",
                         (int)kPreOpcodeHookMax, pc & 0xFFFFFF);
        }
        return;
    }
    s_pre_opcode_hooks[s_pre_opcode_hook_count++] = {key, fn};
}

// Meant to be called from inside a pre-opcode hook. pre_opcode_hooks reads it after the hook
// returns, and the run then resumes at pc24 instead of executing the hooked instruction.
void interp_bridge_pre_opcode_redirect(uint32_t pc24)
{
    s_pre_opcode_redirect_valid = 1;
    s_pre_opcode_redirect_pc24 = pc24 & 0xFFFFFF;
}

// ---------------------------------------------------------------------------------------------------
// Interpreter-target list (PCs that never bounce)

static uint32_t *s_interp_file_targets = nullptr;
static int32_t s_interp_file_count = 0;
// Set on the first load attempt, whether or not the attempt worked, so the file is opened at most
// once per process.
static bool s_interp_file_loaded = false;

// Compares instead of subtracting, so large unsigned values cannot wrap into a wrong sign.
static int interp_file_target_cmp(const void *a, const void *b)
{
    uint32_t x = *static_cast<const uint32_t *>(a), y = *static_cast<const uint32_t *>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Reads one hexadecimal number from the start of each line of the configured file. strtoul skips
// leading blanks and accepts an optional 0x, and each value is masked to 24 bits. Lines with no
// leading number are skipped. The list is sorted once for in_interp_file_targets. With no path, an
// unopenable file or no numbers, the list stays empty.
static void ensure_interp_file_targets_loaded()
{
    if (s_interp_file_loaded)
        return;
    s_interp_file_loaded = true;
    const char *path = g_switches.lle_interp_target_file;
    if (!path)
        return;
    FILE *f = std::fopen(path, "r");
    if (!f)
        return;
    int32_t capacity = 256, count = 0;
    uint32_t *list = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * (size_t)capacity));
    char line[64];
    while (list && std::fgets(line, sizeof(line), f)) {
        size_t len = std::strlen(line);
        // A line that filled the 64-byte buffer without its newline is still being read. The loop
        // below discards the rest of it.
        bool whole_line = len > 0 && line[len - 1] == '\n';
        char *end = nullptr;
        unsigned long value = std::strtoul(line, &end, 16);
        bool is_number = end != line;
        // A line longer than the buffer is read as one: its tail is not a line of its own.
        while (!whole_line && !std::feof(f)) {
            int ch = std::fgetc(f);
            if (ch == '\n' || ch == EOF)
                break;
        }
        if (!is_number)
            continue;
        // The capacity doubles: 256, 512, 1024 and so on. If a realloc fails, loading stops and
        // keeps the values already read.
        if (count == capacity) {
            uint32_t *grown = static_cast<uint32_t *>(std::realloc(list, sizeof(uint32_t) * (size_t)capacity * 2));
            if (!grown)
                break;
            list = grown;
            capacity *= 2;
        }
        list[count++] = (uint32_t)value & 0xFFFFFF;
    }
    std::fclose(f);
    if (!list || count == 0) {
        std::free(list);
        return;
    }
    // Sorting lets in_interp_file_targets binary search. Duplicate values do not disturb that
    // search.
    std::qsort(list, (size_t)count, sizeof(uint32_t), interp_file_target_cmp);
    s_interp_file_targets = list;
    s_interp_file_count = count;
}

// Binary search over the sorted list. With no list, the count is 0, the loop never runs, and the
// null pointer is never read.
static bool in_interp_file_targets(uint32_t pc24)
{
    int32_t lo = 0, hi = s_interp_file_count;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        uint32_t v = s_interp_file_targets[mid];
        if (v == pc24)
            return true;
        if (v < pc24)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

// Answers only from the file list, on the full 24-bit PC. The single-PC switch and the exclusion
// list that bounce_excluded also checks are not consulted here.
int rtl_aot_node_denied(uint32_t pc24)
{
    ensure_interp_file_targets_loaded();
    return in_interp_file_targets(pc24 & 0xFFFFFF) ? 1 : 0;
}

// A target is excluded by the single-PC switch (a negative value disables it) or by the bridge's
// exclusion list, both compared on 23 bits. It is also excluded by the file list, which is
// compared on all 24 bits.
static bool bounce_excluded(uint32_t target)
{
    ensure_interp_file_targets_loaded();
    uint32_t t23 = target & 0x7FFFFF;
    const int64_t single = g_switches.lle_interp_target;
    if (single >= 0 && ((uint32_t)single & 0x7FFFFF) == t23)
        return true;
    for (int32_t k = 0; k < s_bridge.unwind.bounce_exclusion_count; k++) {
        if ((s_bridge.unwind.bounce_exclusions[k] & 0x7FFFFF) == t23)
            return true;
    }
    return in_interp_file_targets(target & 0xFFFFFF);
}

// ---------------------------------------------------------------------------------------------------
// Coverage reports from the run core

static inline uint8_t mxe_bits(const Interp816 *c)
{
    // E in bit 2, M in bit 1, X in bit 0.
    return (uint8_t)(c->flag_e << 2 | c->flag_m << 1 | c->flag_x);
}

// Records a transfer to a target with no translated entry. kind is 3 for calls and 4 for indirect
// jumps. The row index from tier2_discover is checked against the table before use, and journal
// flag bit 3 makes each row be journaled only once.
static void report_untranslated(uint32_t call_pc, uint32_t target, const Interp816 *c, uint8_t kind)
{
    if (!g_tier2_capture_active)
        return;
    int32_t idx = tier2_discover(call_pc, target, mxe_bits(c), kind, 1);
    if (idx < 0 || (uint32_t)idx >= g_tier2_cov_count || !g_tier2_cov)
        return;
    Tier2CovRow &row = g_tier2_cov[idx];
    row.observed_hits++;
    row.sequence = tier2_capture_next_sequence();
    row.last_frame = snes_frame_counter;
    ram_routine_note(target, call_pc, mxe_bits(c));
    if (!(row.journal_flags & (1u << 3))) {
        row.journal_flags |= 1u << 3;
        tier2_journal_row(&row);
    }
}

// The coverage capture is flushed at most once a second, and its manifest rewritten once more than this
// many seconds have passed since the last one.
constexpr time_t kManifestIntervalSeconds = 4;

static uint64_t s_captured_instructions = 0;
static time_t s_manifest_time = 0, s_flush_time = 0;
static bool s_checkpoint_started = false;

// The first call starts the manifest clock. After that, the capture is flushed whenever the
// wall-clock second differs from the last flush. For example, starting at t=100, a checkpoint at
// t=104 flushes but writes no manifest, and one at t=105 writes it and restarts the clock.
static void coverage_checkpoint()
{
    time_t now = std::time(nullptr);
    if (!s_checkpoint_started) {
        s_checkpoint_started = true;
        s_manifest_time = now;
    }
    if (now == s_flush_time)
        return;
    tier2_capture_flush();
    s_flush_time = now;
    if (now - s_manifest_time <= kManifestIntervalSeconds)
        return;
    if (tier2_capture_enabled() && tier2_capture_has_identity()) {
        const char *path = tier2_capture_manifest_path(rtl_game_title());
        Tier2CoverageWriteManifest(path, rtl_game_title());
        if (g_switches.tier2_verbose)
            std::fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", path);
    }
    s_manifest_time = now;
}

// M and X go in as two bits and E separately. The counter is process-wide, so checkpoints happen
// every 16384 captured instructions no matter which run executed them.
static void capture_instruction(uint32_t pc24, const Interp816 *c, uint32_t cycles)
{
    if (!g_tier2_capture_active)
        return;
    tier2_capture_instruction(pc24, (uint8_t)(c->flag_m << 1 | c->flag_x), c->flag_e, cycles);
    if (++s_captured_instructions % kCoverageCheckpointPeriod == 0)
        coverage_checkpoint();
}

// ---------------------------------------------------------------------------------------------------
// The run core

struct PathEntry {
    uint32_t pc24;
    uint8_t op;
};

// Everything one run needs, on the stack of _interp_run_core. The core record r is fresh for each
// run, so nested runs never share one.
struct RunCore {
    CpuState *cpu;
    Interp816 r;
    // Entry PC, masked to 24 bits.
    uint32_t start;
    // A plain non-interrupt run ends when RTS or RTL leaves SP above this value.
    uint16_t exit_s;
    // The scheduler_word: 0 for a plain run, kSchedUntilQuiescent for an until-quiescent run,
    // otherwise the 24-bit yield PC of a loop run.
    int32_t sched;
    uint16_t flag_addr;
    // In loop mode, the run ends at the yield PC once the bank-0 byte at flag_addr holds this
    // value.
    uint8_t flag_value;
    // When nonzero, step is set back to this after each bounce that returns normally.
    // interp_bridge_resume_task passes 1.
    int32_t step_reset;
    // Bit 0 marks an interrupt-handler run. In such a run RTI ends the run, RTS and RTL never do,
    // and a step-cap exit leaves the resume PC alone.
    int32_t interrupt;
    int32_t step;       // governs the cap; restarts after progress and (optionally) after bounces
    int32_t fetched;    // instructions fetched in this run
    int32_t iter;       // loop iterations so far, never restarted
    PathEntry head[kRunHeadEntries];
    // Written only while tracing, so print_path and itrace_dump only show real history when
    // tracing was on for the whole run.
    PathEntry path[kRunPathEntries];
    uint8_t prev_op;
    uint32_t prev_pc;
    // Fall-through address of the last fetched instruction. A fetch anywhere else records an edge.
    uint32_t expected_next;
    // Epochs seen at the last progress. In quiescent mode a change in either one restarts the step
    // count.
    uint64_t noted_write_epoch;
    uint64_t noted_progress_epoch;
    bool watch;
    bool tracing;
    InterpIdleRun idle;
};

// Writes the registers back and pays the APU debt: the common tail of the run's exits.
static int32_t exit_paid(RunCore *rc, int32_t result)
{
    sync_interp_to_cpu(&rc->r, rc->cpu);
    bridge_apu_flush(rc->cpu);
    return result;
}

// Logs the previous and new resume PCs in the resume ring, then stores the new one masked to 24
// bits. The result is always 1.
static int32_t exit_with_resume(RunCore *rc, uint8_t site, uint32_t pc24)
{
    resume_ring_note(site, kResumeSet, s_bridge.run.resume_pc24, pc24, rc->r.sp);
    s_bridge.run.resume_pc24 = pc24 & 0xFFFFFF;
    return exit_paid(rc, 1);
}

// STP stops the core for good (only a console reset wakes it): the run ends on the instruction after
// it, whatever its mode, and the frame driver learns of it through interp_bridge_lle_took_stop. A
// scheduler run resumes there, so a snapshot of the stopped machine holds that address.
static int32_t exit_stopped(RunCore *rc, uint32_t now_pc)
{
    s_bridge.run.stop_yield = 1;
    if (rc->sched != 0)
        return exit_with_resume(rc, kResumeStop, now_pc);
    return exit_paid(rc, 1);
}

// A top-level interrupt handler still running at the master deadline is abandoned where it is, as one
// that reaches the step cap would be: the guest has run wild, and its frame must end at a bounded cost.
static int32_t exit_handler_deadline(RunCore *rc, uint32_t pc)
{
    static int32_t reports = 0;
    if (reports < kHandlerDeadlineReports) {
        reports++;
        std::fprintf(stderr, "[interp_bridge] interrupt handler entered at $%06X cut at its deadline (pc=$%06X)\n",
                     rc->start, pc);
    }
    return exit_paid(rc, 0);
}

// True while the console is inside an IRQ, or while the SuperFX, CX4 or SA-1 on the cart has one
// pending. False when there is no console or no cart. Quiescent runs use this to end once
// interrupts are unmasked.
bool interp_bridge_irq_line_up()
{
    if (!g_snes)
        return false;
    if (g_snes->inIrq)
        return true;
    Cart *cart = g_snes->cart;
    if (!cart)
        return false;
    return (cart->superfx && cart->superfx->irq_pending) || cx4_irq_pending(cart->cx4) ||
           sa1_cpu_irq_pending(cart->sa1);
}

// Prints up to limit of the most recent path entries, oldest first. For example, with fetched=300
// and limit 64, it prints ring slots (236..299) & 255.
static void print_path(const RunCore *rc, int32_t limit)
{
    int32_t avail = rc->fetched < (int32_t)kRunPathEntries ? rc->fetched : (int32_t)kRunPathEntries;
    int32_t n = avail < limit ? avail : limit;
    for (int32_t k = n; k >= 1; k--) {
        const PathEntry &e = rc->path[(rc->fetched - k) & (kRunPathEntries - 1)];
        std::fprintf(stderr, " $%06X/%02X", e.pc24, e.op);
    }
    std::fprintf(stderr, "\n");
}

// The head lists the first eight instructions the run fetched. The tail lists up to 48 of the most
// recent ones from the path ring.
static void itrace_dump(const RunCore *rc)
{
    std::fprintf(stderr, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", rc->start, (long)rc->fetched);
    std::fprintf(stderr, "[interp_trace] entry path:\n");
    int32_t heads = rc->fetched < (int32_t)kRunHeadEntries ? rc->fetched : (int32_t)kRunHeadEntries;
    for (int32_t k = 0; k < heads; k++)
        std::fprintf(stderr, "    [%d] $%06X op=$%02X\n", k, rc->head[k].pc24, rc->head[k].op);
    long total = rc->fetched;
    std::fprintf(stderr, "[interp_trace] last %ld steps (the spin):\n",
                 total < kSpinStepsShown ? total : (long)kSpinStepsShown);
    int32_t avail = rc->fetched < (int32_t)kRunPathEntries ? rc->fetched : (int32_t)kRunPathEntries;
    int32_t n = avail < kSpinStepsShown ? avail : kSpinStepsShown;
    for (int32_t k = n; k >= 1; k--) {
        const PathEntry &e = rc->path[(rc->fetched - k) & (kRunPathEntries - 1)];
        std::fprintf(stderr, "    $%06X op=$%02X\n", e.pc24, e.op);
    }
}

// Returns 0. The first 32 cap exits in the process print the entry, the last instruction, the
// registers, the head and the last eight global edges. Non-interrupt runs also make the cap PC the
// resume PC. After the registers are written back, one diagnostic line is printed per PC, skipped
// when the same PC capped the time before. A CMP absolute there also shows its operand and the
// byte it compares against, read through DB.
static int32_t step_cap_exit(RunCore *rc, uint32_t pc)
{
    static int32_t reports = 0;
    static uint32_t last_diag_pc = 0xFFFFFFFF;
    Interp816 &r = rc->r;
    if (reports < kStepCapReports) {
        reports++;
        // The flag is only read for scheduler runs. Plain runs show 0.
        uint8_t flag = rc->sched != 0 ? cpu_read8(rc->cpu, 0, s_bridge.run.sched_yield_flag_addr) : 0;
        std::fprintf(stderr,
                     "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X flag=$%02X\n",
                     rc->start, rc->prev_pc, rc->prev_op, r.flag_m, r.flag_x, r.db, r.sp, r.a, flag);
        std::fprintf(stderr, "[interp_cap] head:");
        int32_t heads = rc->fetched < (int32_t)kRunHeadEntries ? rc->fetched : (int32_t)kRunHeadEntries;
        for (int32_t k = 0; k < heads; k++)
            std::fprintf(stderr, " $%06X/%02X", rc->head[k].pc24, rc->head[k].op);
        std::fprintf(stderr, "\n[interp_cap] edges:");
        uint64_t total = g_interp_edges_n;
        // The edge ring is global and indexed modulo its capacity. With fewer than eight edges
        // ever noted, it starts from the first one.
        uint64_t first = total > kCapEdgesShown ? total - kCapEdgesShown : 0;
        for (uint64_t k = first; k < total; k++) {
            const InterpEdge &e = g_interp_edges[k % kInterpEdgeCapacity];
            std::fprintf(stderr, " $%06X>$%06X(%s x%u)", e.from, e.to, interp_bridge_edge_kind_name(e.kind), e.count);
        }
        std::fprintf(stderr, "\n");
    }
    if (rc->tracing) {
        itrace_dump(rc);
        interp_bridge_dump_recent_edges(kTraceEdgesShown, stderr);
        interp_bridge_dump_resume_ring(kTraceResumesShown, stderr);
    }
    // Interrupt runs keep the resume PC of the run they interrupted.
    if (!(rc->interrupt & 1)) {
        resume_ring_note(kResumeStepCap, kResumeSet, s_bridge.run.resume_pc24, pc, r.sp);
        s_bridge.run.resume_pc24 = pc;
    }
    exit_paid(rc, 0);
    if (pc != last_diag_pc) {
        last_diag_pc = pc;
        uint8_t op = cpu_read8(rc->cpu, (uint8_t)(pc >> 16), (uint16_t)pc);
        std::fprintf(stderr, "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n", pc,
                     op, r.flag_m, r.flag_x, r.db, r.a, r.x, r.y, r.sp);
        if (op == 0xCD) {
            uint16_t operand = (uint16_t)(cpu_read8(rc->cpu, (uint8_t)(pc >> 16), (uint16_t)(pc + 1)) |
                                          cpu_read8(rc->cpu, (uint8_t)(pc >> 16), (uint16_t)(pc + 2)) << 8);
            std::fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", operand, cpu_read8(rc->cpu, r.db, operand));
        }
    }
    return 0;
}

// Loop mode at the yield PC. Returns -1 to go on, else the run result.
static int32_t yield_flag_check(RunCore *rc, uint32_t pc)
{
    static int32_t diag_lines = 0;
    Interp816 &r = rc->r;
    uint8_t flag = cpu_read8(rc->cpu, 0, rc->flag_addr);
    if (flag == rc->flag_value) {
        resume_ring_note(kResumeYieldFlag, kResumeSet, s_bridge.run.resume_pc24, pc, r.sp);
        s_bridge.run.resume_pc24 = pc;
        return exit_paid(rc, 1);
    }
    uint8_t bank = (uint8_t)(pc >> 16);
    uint8_t b[5];
    for (int k = 0; k < 5; k++)
        b[k] = cpu_read8(rc->cpu, bank, (uint16_t)(pc + k));
    bool wait_loop = b[0] == 0xAD && b[1] == (uint8_t)rc->flag_addr && b[2] == (uint8_t)(rc->flag_addr >> 8) &&
                     b[3] == 0xD0 && b[4] == 0xFB;
    // Limited to 64 lines per process, and printed only past the step threshold, so a run entered
    // at the loop does not print on its first passes.
    if (rc->step > kYieldWaitMinSteps && g_switches.yield_diag && diag_lines < kYieldDiagLines) {
        diag_lines++;
        std::fprintf(stderr, "[yield_diag] pc=$%06X flag=$%02X want=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X z=%u\n",
                     pc, flag, rc->flag_value, r.flag_m, r.flag_x, r.db, r.sp, r.a, r.flag_z);
    }
    if (wait_loop) {
        // The loop only reads the flag byte with an 8-bit LDA through DB = PB; pin that so the
        // flag test below reads what the guest would.
        r.flag_m = 1;
        r.db = r.pb;
        if (rc->step > kYieldWaitMinSteps)
            return exit_paid(rc, 1);
    }
    return -1;
}

// True when a scheduler run is live with a yield PC set and the current run is nested under it
// (depth above 1).
static bool nested_in_scheduler()
{
    return s_bridge.run.sched_depth > 0 && s_bridge.run.sched_yield_pc != 0 && s_bridge.run.depth > 1;
}

enum BounceAction { kBounceContinue, kBounceReturn };

// After a call instruction executed (return address pushed, PC at the callee). Either the run goes on
// (PC set in the core) or ends with *result.
static BounceAction bounce_call(RunCore *rc, uint32_t call_pc, uint8_t op, int32_t *result)
{
    Interp816 &r = rc->r;
    CpuState *cpu = rc->cpu;
    sync_interp_to_cpu(&r, cpu);
    uint32_t target = core_pc(&r);
    uint16_t sp_pre = r.sp;
    bool on = true;
    if (rc->sched != 0) {
        on = s_bridge.unwind.scheduler_aot_policy == 1 ||
             (s_bridge.unwind.scheduler_aot_policy == -1 && g_switches.lle_bounce);
    }
    bool has_entry = cpu_dispatch_has_entry(cpu, target);
    if (!on || bounce_excluded(target) || !has_entry) {
        if (!has_entry)
            report_untranslated(call_pc, target, &r, 3);
        if (rc->watch)
            std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", op, call_pc,
                         target, r.sp);
        return kBounceContinue;
    }
    // JSL pushed three bytes and the other two calls pushed two. The dispatch uses this to find
    // the frame the translated routine returns through.
    uint8_t frame_size = op == 0x22 ? 3 : 2;
    if ((int64_t)s_bridge.bus.apu_pending_master >= bridge_apu_flush_threshold())
        bridge_apu_flush(cpu);

    g_interp_bridge_bounces++;
    int saved_driving = g_interp_apu_driving;
    g_interp_apu_driving = 0;
    // While the translated routine runs, the bounce base is the current stack top and the owner
    // depth is this run's depth. Runs nested inside the routine read these, and both are put back
    // once it returns.
    int32_t saved_base = s_bridge.run.bounce_tirvo_base;
    int32_t saved_owner = s_bridge.run.bounce_owner_depth;
    s_bridge.run.bounce_tirvo_base = g_tirvo_stack_top;
    s_bridge.run.bounce_owner_depth = s_bridge.run.depth;
    if (g_interp_bridge_bounce_hook)
        g_interp_bridge_bounce_hook(target, r.flag_m, r.flag_x);
    // Cleared before the dispatch, so a flag left over from an earlier bounce does not mark this
    // one's unwind as a deadline.
    s_bridge.unwind.next_is_deadline = 0;
    interp_edge_note(call_pc, target, kEdgeAotCall, op, r.sp);
    g_interp_wlog_pc24 = 0;

    uint32_t aot = cpu_dispatch_pc_paired(cpu, target, frame_size);

    s_bridge.run.bounce_owner_depth = saved_owner;
    s_bridge.run.bounce_tirvo_base = saved_base;
    g_interp_apu_driving = saved_driving;
    // load_interp_from_cpu skips PB, so PB is copied by hand. The translated routine may have
    // returned into another bank.
    load_interp_from_cpu(&r, cpu);
    r.pb = cpu->PB;
    if (rc->watch)
        std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n", op,
                     call_pc, target, sp_pre, (int)aot, r.sp);
    uint32_t call_len = op == 0x22 ? 4 : 3;
    // Resumes after the call instruction plus any inline argument bytes the target declares. For
    // example, JSR at $008000 to a target with two inline bytes resumes at $008005.
    uint32_t after_call = (call_pc + call_len + cpu_dispatch_inline_arg_bytes(target)) & 0xFFFFFF;

    if (s_bridge.run.stop_yield) {
        // A run nested in the translated routine executed STP: this one must not go on either.
        *result = exit_stopped(rc, after_call);
        return kBounceReturn;
    }

    // The routine ended by an unwind. A deadline unwind ends this run with 1. Only scheduler runs
    // take its PC as their resume PC and clear it. Other runs leave it armed, so the runs further
    // out see it.
    if (aot != 0 && s_bridge.unwind.active) {
        if (s_bridge.unwind.is_deadline) {
            if (rc->sched != 0) {
                uint32_t pc = s_bridge.unwind.pc24;
                interp_bridge_clear_unwind();
                resume_ring_note(kResumeDeadlineUnwind, kResumeSet, s_bridge.run.resume_pc24, pc, r.sp);
                s_bridge.run.resume_pc24 = pc;
            }
            *result = exit_paid(rc, 1);
            return kBounceReturn;
        }
        // The unwind belongs to another depth. Registers are written back but the APU is not
        // flushed, and 1 is returned so the runs unwind until the owner is reached.
        if (s_bridge.unwind.owner_depth != s_bridge.run.depth) {
            // An outer run consumes it; the debt is left for that run to pay.
            sync_interp_to_cpu(&r, cpu);
            *result = 1;
            return kBounceReturn;
        }
        // This run owns the unwind: it is cleared, the registers are reloaded and interpretation
        // continues at its PC.
        uint32_t pc = s_bridge.unwind.pc24;
        interp_bridge_clear_unwind();
        resume_ring_note(kResumeYieldUnwind, kResumeUnwindConsume, call_pc, pc, r.sp);
        load_interp_from_cpu(&r, cpu);
        core_jump(&r, pc);
        interp_edge_note(call_pc, pc, kEdgeExternal, op, r.sp);
        if (g_switches.yield_stack_diag && snes_frame_counter > kYieldStackDiagAfterFrame)
            std::fprintf(stderr, "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n",
                         snes_frame_counter, target, sp_pre, r.sp, pc);
        if (rc->watch)
            std::fprintf(stderr, "[ibr] yield-unwind -> $%06X sp=$%04X yield_pc=$%06X sched=%d depth=%d\n", pc, r.sp,
                         s_bridge.run.sched_yield_pc, s_bridge.run.sched_depth, s_bridge.run.depth);
        return kBounceContinue;
    }
    // Any other nonzero dispatch result. The owner is passed when the owner's exit S is known, the
    // owner is not a scheduler run, and SP is above that S; the signed 16-bit difference keeps
    // this right across wraparound. For example, an exit S of $1FF0 with SP at $1FF3 gives +3, so
    // the owner is passed. Result 1 with the owner not passed just resumes after the call.
    if (aot != 0) {
        bool past_owner = s_bridge.run.owner_exit_valid && !s_bridge.run.owner_is_scheduler &&
                          (int16_t)(uint16_t)(r.sp - s_bridge.run.owner_exit_s) > 0;
        if (!(aot == 1 && !past_owner)) {
            if (rc->sched != 0) {
                static int32_t bails = 0;
                if (bails < kSchedulerBailReports) {
                    bails++;
                    std::fprintf(stderr,
                                 "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d "
                                 "site=$%06X sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
                                 (int)aot, target, snes_frame_counter, call_pc, sp_pre, r.sp, rc->exit_s);
                }
                *result = exit_paid(rc, 0);
                return kBounceReturn;
            }
            sync_interp_to_cpu(&r, cpu);
            *result = s_bridge.run.depth > 1 ? (int32_t)(aot + 2) : 1;
            return kBounceReturn;
        }
    }
    // The normal return from the bounce: execution continues after the call and its inline bytes,
    // and step may be reset so time in translated code does not count toward the cap.
    core_jump(&r, after_call);
    if (rc->step_reset != 0)
        rc->step = rc->step_reset;
    return kBounceContinue;
}

// Called only while tracing, for a step from an address at $8000 or above to one below $8000. Only
// the first eight are printed per process.
static void note_low_exec(RunCore *rc, uint32_t pc)
{
    static int32_t reports = 0;
    if (reports >= kLowExecReports)
        return;
    reports++;
    const Interp816 &r = rc->r;
    const PathEntry &prev = rc->path[(rc->fetched - 1) & (kRunPathEntries - 1)];
    std::fprintf(stderr, "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:",
                 prev.pc24, prev.op, pc, r.flag_m, r.flag_x, r.db, r.sp, r.a);
    print_path(rc, kPathStepsShown);
}

// Banks $40-$7D and $C0-$FF are the ones checked here. Entering one prints the recent history and
// ends the whole process with status 43.
static void trap_badpb(RunCore *rc, uint32_t pc, uint8_t op)
{
    uint8_t bank = (uint8_t)(pc >> 16);
    if (!((bank >= 0x40 && bank <= 0x7D) || bank >= 0xC0))
        return;
    std::fprintf(stderr,
                 "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X \xE2\x80\x94 corrupted "
                 "control transfer\n",
                 bank, pc, op, snes_frame_counter, rc->r.sp);
    itrace_dump(rc);
    interp_bridge_dump_recent(kBadPbRecentShown, stderr);
    std::fflush(stderr);
    std::exit(kTrapBadPbExitStatus);
}

// Prints one line per step inside the inclusive window, up to 3000 lines per process, with the
// four bytes at the PC read through PB. The four extra bytes come from bank 0 at $4804 only on
// that cart type; otherwise they print as FF.
static void c2_watch(RunCore *rc, uint32_t pc)
{
    static int32_t lines = 0;
    if (lines >= kC2WatchLines || pc < kC2WatchFirst || pc > kC2WatchLast)
        return;
    lines++;
    const Interp816 &r = rc->r;
    uint8_t b[4];
    for (int k = 0; k < 4; k++)
        b[k] = cpu_read8(rc->cpu, r.pb, (uint16_t)(pc + k));
    uint8_t regs[4] = {255, 255, 255, 255};
    if (g_snes && g_snes->cart && g_snes->cart->type == kCartSdd1) {
        for (int k = 0; k < 4; k++)
            regs[k] = cpu_read8(rc->cpu, 0, (uint16_t)(0x4804 + k));
    }
    std::fprintf(stderr,
                 "[c2w] f=%d pc=$%06X m=%u x=%u e=%u db=$%02X sp=$%04X a=$%04X b=%02X %02X %02X %02X r4804=%02X "
                 "r4805=%02X r4806=%02X r4807=%02X\n",
                 snes_frame_counter, pc, r.flag_m, r.flag_x, r.flag_e, r.db, r.sp, r.a, b[0], b[1], b[2], b[3], regs[0],
                 regs[1], regs[2], regs[3]);
}

// Every row whose key matches the PC on 23 bits runs, in table order. The registers are synced to
// the CpuState before each call and reloaded after it. The first hook that redirects stops the
// scan, and only then is true returned, which means the instruction at the PC is skipped. Without
// a redirect, the instruction runs with whatever registers the hooks left.
static bool pre_opcode_hooks(RunCore *rc, uint32_t pc)
{
    if (s_pre_opcode_hook_count == 0)
        return false;
    uint32_t key = pc & 0x7FFFFF;
    bool redirected = false;
    for (int32_t k = 0; k < s_pre_opcode_hook_count; k++) {
        if (s_pre_opcode_hooks[k].pc != key)
            continue;
        sync_interp_to_cpu(&rc->r, rc->cpu);
        s_pre_opcode_redirect_valid = 0;
        s_pre_opcode_hooks[k].fn(rc->cpu, pc);
        load_interp_from_cpu(&rc->r, rc->cpu);
        if (s_pre_opcode_redirect_valid) {
            s_pre_opcode_redirect_valid = 0;
            core_jump(&rc->r, s_pre_opcode_redirect_pc24);
            redirected = true;
            break;
        }
    }
    return redirected;
}

// Each pass writes the registers to the CpuState and calls the trace hook. It then runs the mode's
// exit and idle checks, the pre-opcode hooks, the yield and exit-PC tests, then fetches and
// records the opcode. It executes one step, charges its cycles to the master clock and the
// coprocessors, checks STP, WAI, RTI and return exits, and bounces calls. Results are 1 for a
// normal exit, 0 for a cap, deadline or contained bail, and above 1 for a dispatch result passed
// out of nested runs.
int32_t _interp_run_core(CpuState *cpu, uint32_t start, uint16_t exit_s, uint32_t *first_pc_out,
                         uint32_t *return_pc_out, int32_t scheduler_word, uint16_t yield_flag_addr,
                         uint8_t yield_flag_value, int32_t step_reset, const uint32_t *exit_pcs,
                         int32_t exit_pc_count, int32_t interrupt)
{
    RunCore rc;
    rc.cpu = cpu;
    // Zeroing makes the pending-interrupt, WAI and STP latches start clear on every run. load_regs
    // never touches them, so nothing carries over from an earlier run.
    std::memset(&rc.r, 0, sizeof(rc.r));
    rc.r.owner = cpu;
    rc.r.read8 = bridge_bus_read;
    rc.r.write8 = bridge_bus_write;
    rc.r.read16 = bridge_bus_read_word;
    rc.r.write16 = bridge_bus_write_word;
    rc.r.brk_report = 1;
    rc.r.pea_c2ae_clears_y = s_pea_c2ae_clears_y;
    load_interp_from_cpu(&rc.r, cpu);
    start &= 0xFFFFFF;
    // PB and PC come from the start address, because load_regs does not set them.
    core_jump(&rc.r, start);
    rc.start = start;
    rc.exit_s = exit_s;
    rc.sched = scheduler_word;
    rc.flag_addr = yield_flag_addr;
    rc.flag_value = yield_flag_value;
    rc.step_reset = step_reset;
    rc.interrupt = interrupt;
    rc.step = rc.fetched = rc.iter = 0;
    rc.prev_op = 0;
    rc.prev_pc = 0;
    rc.expected_next = 0;
    rc.tracing = g_switches.itrace;
    rc.watch = false;

    // An entry edge for the first instruction, which the fall-through check below skips.
    interp_edge_note(0, start, kEdgeEntry, 0, rc.r.sp);
    interp_idle_run_begin(&rc.idle);
    const int32_t cap = step_cap();
    // Baselines for the progress test in quiescent mode, where a change in either epoch restarts
    // the step count.
    rc.noted_write_epoch = g_interp_bridge_write_epoch;
    rc.noted_progress_epoch = s_bridge.bus.dynamic_progress_epoch;
    const bool pollgate = !g_switches.no_pollgate;
    const bool d9ff = !g_switches.no_d9ff;
    const bool quiescent_mode = scheduler_word == kSchedUntilQuiescent;
    // iter = 1 lets the pending-IRQ exit fire on the first instruction. Without a carry, iter
    // starts at 0, so a fresh run always executes its first instruction before that test can end
    // it.
    if (quiescent_mode && s_bridge.run.carry_pending) {
        // The run goes on where a quiescent exit left off: it counts its steps on, and takes a pending IRQ
        // at its first instruction as the interrupted run would have.
        s_bridge.run.carry_pending = 0;
        rc.step = s_bridge.run.carry_step;
        rc.iter = 1;
        rc.idle.spin_off = s_bridge.run.carry_spin_off;
    }
    // A pass that a pre-opcode hook may take part in cannot be measured for a skip.
    rc.idle.measurable = s_pre_opcode_hook_count == 0;
    const bool loop_mode = scheduler_word != 0 && !quiescent_mode;
    const bool plain = scheduler_word == 0;
    // The frame driver's own handler runs; a run nested under a bounce leaves deadlines to the
    // translated code's yield-unwind.
    const bool handler_run = plain && (interrupt & 1) && s_bridge.run.depth == 1;
    const int32_t pctrace = pctrace_period();

    {
        const SwitchNumber &watch_frame = g_switches.ibrwatch_frame;
        // Watch output is turned on when the entry PC is in the watch range and, if a frame is
        // set, only on that frame.
        if (range_holds(g_switches.ibrwatch, start)) {
            if (!watch_frame.set || watch_frame.value == snes_frame_counter) {
                rc.watch = true;
                std::fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n", snes_frame_counter,
                             start, exit_s, cpu->S);
            }
        }
    }

    // The per-instruction diagnostics: with all four switches off their checks are skipped.
    const bool pc_diags_off =
        !g_switches.c2watch && !g_switches.trap_badpb && !g_switches.wlog_state && !g_switches.cyc_watch.set;
    Interp816 &r = rc.r;
    for (;;) {
        uint32_t pc = core_pc(&r);

        // Prints the byte at PB:PC, read through cpu_read8, every pctrace steps.
        if (pctrace > 0 && rc.step % pctrace == 0)
            std::fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", (long)rc.step, pc,
                         cpu_read8(cpu, r.pb, r.pc));

        // The CpuState is brought up to date before anything that may read it in this pass: the
        // trace hook, the idle checks, the pre-opcode hooks and the exit-PC dispatch.
        sync_regs(&r, cpu);
        if (g_trace_hooks.block_enter) {
            // The hook sees the registers in the cpu and may change them there; reloading what was just
            // written would change nothing, so it is done only when the register block moved.
            RegBlock before = reg_block(cpu);
            g_trace_hooks.block_enter(pc, r.a, r.x, r.y);
            if (!reg_block_same(before, reg_block(cpu)))
                load_regs(&r, cpu);
        }

        if (quiescent_mode) {
            if (rc.iter > 0 && !r.flag_i && interp_bridge_irq_line_up())
                return exit_with_resume(&rc, kResumeIrqPending, pc);
            if (s_bridge.run.master_deadline != 0 && cpu->master_cycles >= s_bridge.run.master_deadline)
                return exit_with_resume(&rc, kResumeDeadline, pc);
            int v = d9ff ? interp_idle_d9_shortcut(cpu, &r, &rc.step) : kIdleGoOn;
            if (v == kIdleExit)
                return 1;
            // The shortcut advanced step through its pointer, so only iter and the cap test remain
            // for this pass.
            if (v == kIdleStepDone)
                goto cap_test;  // the shortcut completed a step on its own: it counts like an instruction
            if (interp_idle_vblank_ff(cpu, &r) == kIdleExit)
                return 1;
            if (interp_idle_spin(cpu, &r, &rc.idle, rc.step) == kIdleExit)
                return 1;
        } else if (handler_run && s_bridge.run.master_deadline != 0 &&
                   cpu->master_cycles >= s_bridge.run.master_deadline) {
            return exit_handler_deadline(&rc, pc);
        }

        // A redirect counts as a step but executes nothing. The next pass begins at the new PC and
        // goes through every check again.
        if (pre_opcode_hooks(&rc, pc)) {
            rc.step++;
            goto cap_test;
        }

        if (rc.tracing && rc.iter > 0 && rc.fetched > 0 && (pc & 0xFFFF) < 0x8000 &&
            (rc.path[(rc.fetched - 1) & (kRunPathEntries - 1)].pc24 & 0xFFFF) >= 0x8000)
            note_low_exec(&rc, pc);

        if (pollgate && (loop_mode || (plain && nested_in_scheduler()))) {
            if (interp_idle_poll_gate(cpu, &r, &rc.idle, rc.step, rc.prev_pc, scheduler_word) == kIdleExit)
                return 1;
        }

        // Bits 0-22 are compared, so the yield PC matches in either half of the bank space.
        if (loop_mode && (pc & 0x7FFFFF) == ((uint32_t)scheduler_word & 0x7FFFFF)) {
            int32_t res = yield_flag_check(&rc, pc);
            if (res >= 0)
                return res;
        }

        // A plain run nested under a scheduler reaches the scheduler's yield PC with the flag at
        // its wanted value. It arms an unwind owned by the depth below and ends. bounce_call in
        // the run at that depth then consumes the unwind and continues at this PC.
        if (plain && nested_in_scheduler() && (pc & 0x7FFFFF) == (s_bridge.run.sched_yield_pc & 0x7FFFFF) &&
            cpu_read8(cpu, 0, s_bridge.run.sched_yield_flag_addr) == s_bridge.run.sched_yield_flag_value) {
            uint32_t old = s_bridge.unwind.active ? s_bridge.unwind.pc24 : 0;
            s_bridge.unwind.active = 1;
            s_bridge.unwind.pc24 = pc;
            s_bridge.unwind.owner_depth = s_bridge.run.depth - 1;
            s_bridge.unwind.is_deadline = 0;
            resume_ring_note(kResumeNestedHandoff, kResumeUnwindArm, old, pc, r.sp);
            if (rc.watch)
                std::fprintf(stderr, "[ibr] nested yield hand-off -> $%06X sp=$%04X flag=$%02X owner_depth=%d\n", pc,
                             r.sp, s_bridge.run.sched_yield_flag_value, s_bridge.unwind.owner_depth);
            return exit_paid(&rc, 1);
        }

        // Exit PCs are matched on 23 bits. After the registers are written back and the APU paid,
        // a PC with a translated entry is dispatched there (frame size 0), so the task goes on in
        // translated code before the run returns 1.
        for (int32_t k = 0; k < exit_pc_count; k++) {
            if (exit_pcs && (exit_pcs[k] & 0x7FFFFF) == (pc & 0x7FFFFF)) {
                exit_paid(&rc, 1);
                if (cpu_dispatch_has_entry(cpu, pc))
                    cpu_dispatch_pc_paired(cpu, pc, 0);
                return 1;
            }
        }

        {
            // The interpreter fetches the opcode itself (timed) right after; when nothing can run in between
            // that would see the bus, a ROM opcode is only looked at here, not fetched twice.
            bool peeked = false;
            uint8_t op = 0;
            // The ROM peek is used only when no PC hook is set and the core is not stopped,
            // waiting or about to take an interrupt. In those states the step may not fetch its
            // opcode at this PC. With a PC hook set, no check is begun, though check_end still
            // runs after the step.
            if (!g_interp_bridge_pc_hook) {
                if (!(r.stopped | r.nmi_pending | r.irq_pending | r.waiting))
                    op = bridge_rom_table_check_begin_peek(pc, &peeked);
                else
                    bridge_rom_table_check_begin();
            }
            // A bus read in addition to the core's own fetch, used only to record and classify the
            // opcode. For an interrupt entry it is the byte at PC, not what executes.
            if (!peeked)
                op = bridge_bus_read(cpu, pc);
            if (op == 0x02 && rc.tracing) {
                static int32_t cop_reports = 0;
                if (cop_reports < kCopReports) {
                    cop_reports++;
                    std::fprintf(stderr, "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", pc,
                                 r.flag_m, r.flag_x, r.db, r.sp, r.a);
                    print_path(&rc, kCopPathStepsShown);
                }
            }
            if (op == 0xFB && g_switches.xce_trace)
                std::fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", snes_frame_counter, pc, r.flag_e,
                             r.flag_c, r.sp);

            if (rc.fetched < (int32_t)kRunHeadEntries)
                rc.head[rc.fetched] = {pc, op};
            if (rc.tracing)
                rc.path[rc.fetched & (kRunPathEntries - 1)] = {pc, op};
            // The recent-steps ring, written in place: it is appended on every fetched instruction.
            g_itrace_recent[g_itrace_recent_n++ % kInterpRecentCapacity] = {pc, snes_frame_counter, r.sp, op, 0};
            // Only when a previous instruction exists. The edge is classified by that previous
            // opcode, with SP as it stands now.
            if (rc.fetched > 0 && pc != rc.expected_next)
                interp_edge_note(rc.prev_pc, pc, edge_kind_of(rc.prev_op), rc.prev_op, r.sp);
            rc.fetched++;
            // Computed with the flags before execution, so a REP or SEP in this instruction
            // affects only the next prediction.
            rc.expected_next = expected_next_pc(pc, op, &r);

            if (!pc_diags_off) {
                if (g_switches.c2watch)
                    c2_watch(&rc, pc);
                if (g_switches.trap_badpb)
                    trap_badpb(&rc, pc, op);
            }

            bool is_call = op == 0x20 || op == 0x22 || op == 0xFC;

            // The bus callbacks add their master clocks and cycle counts to these during the step.
            // timing_active is set only around runOpcode.
            s_bridge.bus.master = 0;
            s_bridge.bus.cycles = 0;
            g_interp_wlog_pc24 = pc;
            if (!pc_diags_off && g_switches.wlog_state)
                sync_interp_to_cpu(&r, cpu);
            s_bridge.bus.timing_active = 1;
            cpu->master_prev = cpu->master_cycles;
            bool pc_trace_step = pctrace > 0 && rc.step < 4;
            if (pc_trace_step)
                std::fprintf(stderr, "[pctrace] step=%ld pre-runOpcode pc=%06X\n", (long)rc.step, pc);
            if (g_interp_bridge_pc_hook)
                g_interp_bridge_pc_hook(pc, r.flag_m, r.flag_x);
            uint16_t d_before = r.dp, s_before = r.sp;
            int cycles = interp816_runOpcode(&r);
            bridge_rom_table_check_end();
            if (pc_trace_step)
                std::fprintf(stderr, "[pctrace] step=%ld post-runOpcode cyc=%d pc=%02X:%04X\n", (long)rc.step, cycles,
                             r.pb, r.pc);
            s_bridge.bus.timing_active = 0;
            if (r.dp != d_before && g_switches.interp_dtrace)
                std::fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n",
                             snes_frame_counter, pc, op, d_before, r.dp, s_before, r.sp);

            // A step reporting fewer than one cycle is charged one.
            uint32_t c = cycles < 1 ? 1u : (uint32_t)cycles;
            capture_instruction(pc, &r, c);
            // Master clocks are the bus total plus 6 per cycle that no bus access covered. For
            // example, 4 cycles with 3 bus cycles worth 20 clocks gives 20 + 6 = 26. With the bus
            // count at or above the cycles, the bus total alone is used.
            uint64_t delta = c > s_bridge.bus.cycles ? s_bridge.bus.master + 6ull * (c - s_bridge.bus.cycles)
                                                    : s_bridge.bus.master;
            cpu->cpu_cycles += c;
            cpu->master_cycles += delta;
            rc.idle.clocks += delta;
            g_interp_bridge_steps++;
            snes_refresh_charge();
            cpu->master_prev = cpu->master_cycles;
            // The console and the coprocessors are brought up to the new master clock after every
            // step, keeping the beam and chips in step with the interpreter.
            if (g_snes) {
                snes_sync_master_clock(g_snes, cpu->master_cycles);
                cart_sync_coprocessors(g_snes->cart, cpu->master_cycles);
            }
            bridge_apu_debt_add(cpu, delta);

            if (!pc_diags_off) {
                if (range_holds(g_switches.cyc_watch, pc))
                    std::fprintf(stderr,
                                 "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%llu internal=%u "
                                 "master_delta=%llu\n",
                                 snes_frame_counter, pc, op, (int)c, s_bridge.bus.cycles,
                                 (unsigned long long)s_bridge.bus.master,
                                 c > s_bridge.bus.cycles ? c - s_bridge.bus.cycles : 0u, (unsigned long long)delta);
            }

            uint32_t now_pc = core_pc(&r);
            // Progress in quiescent mode is a changed write or progress epoch. It pays the APU
            // debt and restarts the step count, so the cap only measures steps without progress.
            if (quiescent_mode) {
                if (g_interp_bridge_write_epoch != rc.noted_write_epoch ||
                    s_bridge.bus.dynamic_progress_epoch != rc.noted_progress_epoch) {
                    bridge_apu_flush(cpu);
                    rc.noted_write_epoch = g_interp_bridge_write_epoch;
                    rc.noted_progress_epoch = s_bridge.bus.dynamic_progress_epoch;
                    rc.step = 0;
                }
            }
            if (r.stopped)
                return exit_stopped(&rc, now_pc);
            // In quiescent and loop runs, WAI ends the run and sets the resume PC to the
            // instruction after it. In other runs the wait is dropped and execution goes on,
            // because interrupts reach the guest through the run entries, not the core's latches.
            if (r.waiting) {
                if (quiescent_mode || loop_mode) {
                    r.waiting = 0;
                    s_bridge.run.wai_yield = 1;
                    resume_ring_note(kResumeWai, kResumeSet, s_bridge.run.resume_pc24, now_pc, r.sp);
                    s_bridge.run.resume_pc24 = now_pc;
                    return exit_paid(&rc, 1);
                }
                r.waiting = 0;
            }
            // In an interrupt run, RTI ends the run whatever the stack holds.
            if ((interrupt & 1) && op == 0x40)
                return exit_paid(&rc, 1);

            // The PC after the first step, reported to the caller when asked for.
            if (rc.fetched == 1 && first_pc_out)
                *first_pc_out = now_pc;
            // Indirect JMP and JML targets with no translated entry are reported as kind 4 while
            // the coverage capture is active.
            if ((op == 0x6C || op == 0x7C || op == 0xDC) && g_tier2_capture_active) {
                sync_interp_to_cpu(&r, cpu);
                if (!cpu_dispatch_has_entry(cpu, now_pc))
                    report_untranslated(pc, now_pc, &r, 4);
            }
            if (is_call) {
                int32_t result = 0;
                if (bounce_call(&rc, pc, op, &result) == kBounceReturn)
                    return result;
            } else if ((op == 0x60 || op == 0x6B) && plain && !(interrupt & 1) && exit_s < r.sp) {
                if (rc.watch)
                    std::fprintf(stderr, "[ibr] ret  op=$%02X pc=$%06X sp=$%04X (s_enter=$%04X exit=%d)\n", op, now_pc,
                                 r.sp, exit_s, 1);
                if (return_pc_out)
                    *return_pc_out = now_pc;
                return exit_paid(&rc, 1);
            }
            rc.prev_op = op;
            rc.prev_pc = pc;
            // Incremented only for executed instructions here, and for hook redirects above.
            rc.step++;
        }
    // iter counts every pass, including hook and shortcut passes, and is never reset. The cap is
    // tested against step, which progress and bounces may reset.
    cap_test:
        rc.iter++;
        if (rc.step >= cap)
            return step_cap_exit(&rc, core_pc(&r));
    }
}

// ---------------------------------------------------------------------------------------------------
// Run entries

static void note_return_of_ex2(int32_t sched_word)
{
    if (sched_word == 0)
        return;
    s_bridge.run.sched_depth--;
    if (s_bridge.unwind.active) {
        uint32_t pc = s_bridge.unwind.pc24;
        interp_bridge_clear_unwind();
        std::fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n", pc);
    }
}

// Sets the nesting state and restores it in reverse order after the run. This covers the APU
// driving flag, the scheduler depth and yield settings (loop runs only), the owner exit S, the
// depth, and the scope name pushed on the translated call stack. An until-quiescent run counts as
// a scheduler but keeps the outer yield settings.
int32_t interp_bridge_run_ex2(CpuState *cpu, uint32_t start_pc24, uint16_t exit_s, uint32_t *first_pc_out,
                              uint32_t *return_pc_out, int32_t scheduler_word, uint16_t yield_flag_addr,
                              uint8_t yield_flag_value, int32_t interrupt)
{
    int saved_driving = g_interp_apu_driving;
    g_interp_apu_driving = 1;
    uint32_t saved_yield_pc = s_bridge.run.sched_yield_pc;
    uint16_t saved_flag_addr = s_bridge.run.sched_yield_flag_addr;
    uint8_t saved_flag_value = s_bridge.run.sched_yield_flag_value;
    if (scheduler_word != 0) {
        s_bridge.run.sched_depth++;
        if (scheduler_word != kSchedUntilQuiescent) {
            s_bridge.run.sched_yield_pc = (uint32_t)scheduler_word & 0xFFFFFF;
            s_bridge.run.sched_yield_flag_addr = yield_flag_addr;
            s_bridge.run.sched_yield_flag_value = yield_flag_value;
        }
    }
    int32_t saved_is_sched = s_bridge.run.owner_is_scheduler;
    uint16_t saved_exit_s = s_bridge.run.owner_exit_s;
    int32_t saved_exit_valid = s_bridge.run.owner_exit_valid;
    s_bridge.run.owner_is_scheduler = scheduler_word != 0;
    s_bridge.run.owner_exit_s = exit_s;
    s_bridge.run.owner_exit_valid = 1;
    s_bridge.run.depth++;

    const char *saved_func = g_last_tirvo_func;
    const char *name = interp_bridge_scope_name(start_pc24 & 0xFFFFFF);
    g_last_tirvo_func = name;
    TirvoStackPushInterpreter(name);

    int32_t result = _interp_run_core(cpu, start_pc24, exit_s, first_pc_out, return_pc_out, scheduler_word,
                                      yield_flag_addr, yield_flag_value, 0, nullptr, 0, interrupt);

    g_interp_wlog_pc24 = 0;
    TirvoStackPop();
    s_bridge.run.depth--;
    g_last_tirvo_func = saved_func;
    s_bridge.run.owner_is_scheduler = saved_is_sched;
    s_bridge.run.owner_exit_s = saved_exit_s;
    s_bridge.run.owner_exit_valid = saved_exit_valid;
    s_bridge.run.sched_yield_pc = saved_yield_pc;
    s_bridge.run.sched_yield_flag_addr = saved_flag_addr;
    s_bridge.run.sched_yield_flag_value = saved_flag_value;
    note_return_of_ex2(scheduler_word);
    g_interp_apu_driving = saved_driving;
    return result;
}

// A plain run that ends when a return pops past the stack pointer it started with.
int32_t interp_bridge_run(CpuState *cpu, uint32_t pc24)
{
    return interp_bridge_run_ex2(cpu, pc24, cpu->S, nullptr, nullptr, 0, 0, 0, 0);
}

int32_t interp_bridge_run_loop(CpuState *cpu, uint32_t pc24, uint32_t yield_pc24, uint16_t flag_addr,
                               uint8_t flag_value)
{
    // The yield PC masked to 24 bits becomes the scheduler word. A yield PC of $000000 gives 0,
    // which interp_bridge_run_ex2 treats as a plain run.
    int32_t word = (int32_t)(yield_pc24 & 0xFFFFFF);
    return interp_bridge_run_ex2(cpu, pc24, cpu->S, nullptr, nullptr, word, flag_addr, flag_value, 0);
}

int32_t interp_bridge_run_until_quiescent(CpuState *cpu, uint32_t pc24)
{
    return interp_bridge_run_ex2(cpu, pc24, cpu->S, nullptr, nullptr, kSchedUntilQuiescent, 0, 0, 0);
}

// Runs until quiescent. While a master deadline is set and the run ended on a quiescent yield,
// idle time is skipped and the run resumes at the saved PC, at most 64 times; the last skip is
// told it is the last. The carry is then dropped so it cannot reach the next call.
int32_t interp_bridge_run_until_wake(CpuState *cpu, uint32_t pc24)
{
    s_bridge.run.quiescent_yield = 0;
    int32_t result = interp_bridge_run_until_quiescent(cpu, pc24);
    const uint64_t deadline = s_bridge.run.master_deadline;
    for (uint32_t k = 0; k < kQuiescentSkipsMax && deadline != 0 && s_bridge.run.quiescent_yield; k++) {
        s_bridge.run.quiescent_yield = 0;
        interp_idle_spin_skip(cpu, deadline, k + 1 == kQuiescentSkipsMax);
        result = interp_bridge_run_until_quiescent(cpu, s_bridge.run.resume_pc24);
    }
    s_bridge.run.carry_pending = 0;
    return result;
}

int32_t interp_bridge_run_interrupt(CpuState *cpu, uint32_t pc24)
{
    // Logs the kind of interrupt, NMI or not, from the console's state before the handler runs.
    trace_interrupt(g_snes ? g_snes->inNmi : 0);
    // Runs with interrupt bit 0 set, so RTI ends the run, returns do not, and the handler deadline
    // applies when the run is at depth 1.
    return interp_bridge_run_ex2(cpu, pc24, cpu->S, nullptr, nullptr, 0, 0, 0, 1);
}

int32_t interp_bridge_run_scheduler(CpuState *cpu, uint32_t pc24, uint32_t yield_pc24, uint16_t flag_addr)
{
    // A loop run that yields when the flag byte reads 0.
    return interp_bridge_run_loop(cpu, pc24, yield_pc24, flag_addr, 0);
}

// Like a plain run entry, with two differences. Each bounce that returns sets step back to 1, and
// reaching any of the exit PCs ends the run after dispatching there. It does not change the
// scheduler depth or the yield settings, but it saves and restores them along with the owner
// fields.
int32_t interp_bridge_resume_task(CpuState *cpu, uint32_t pc24, uint16_t exit_s, const uint32_t *exit_pcs,
                                  int32_t exit_pc_count)
{
    int32_t saved_is_sched = s_bridge.run.owner_is_scheduler;
    uint16_t saved_exit_s = s_bridge.run.owner_exit_s;
    int32_t saved_exit_valid = s_bridge.run.owner_exit_valid;
    s_bridge.run.owner_is_scheduler = 0;
    s_bridge.run.owner_exit_s = exit_s;
    s_bridge.run.owner_exit_valid = 1;
    s_bridge.run.depth++;
    int saved_driving = g_interp_apu_driving;
    g_interp_apu_driving = 1;
    uint32_t saved_yield_pc = s_bridge.run.sched_yield_pc;
    uint16_t saved_flag_addr = s_bridge.run.sched_yield_flag_addr;
    uint8_t saved_flag_value = s_bridge.run.sched_yield_flag_value;
    const char *saved_func = g_last_tirvo_func;
    const char *name = interp_bridge_scope_name(pc24 & 0xFFFFFF);
    g_last_tirvo_func = name;
    TirvoStackPushInterpreter(name);

    int32_t result = _interp_run_core(cpu, pc24, exit_s, nullptr, nullptr, 0, 0, 0, 1, exit_pcs, exit_pc_count, 0);

    g_interp_wlog_pc24 = 0;
    TirvoStackPop();
    g_last_tirvo_func = saved_func;
    s_bridge.run.sched_yield_pc = saved_yield_pc;
    s_bridge.run.sched_yield_flag_addr = saved_flag_addr;
    s_bridge.run.sched_yield_flag_value = saved_flag_value;
    g_interp_apu_driving = saved_driving;
    s_bridge.run.depth--;
    s_bridge.run.owner_is_scheduler = saved_is_sched;
    s_bridge.run.owner_exit_s = saved_exit_s;
    s_bridge.run.owner_exit_valid = saved_exit_valid;
    return result;
}

// 0 when no run entry is active. The count includes run entries nested through bounces.
int32_t interp_bridge_depth() { return s_bridge.run.depth; }

// Puts the nesting, scheduler, bus timing, redirect, deadline, unwind, stop and carry state back
// to idle. These are the values the run entries would otherwise restore as they return. The bounce
// base becomes -1.
void interp_bridge_reset_run_state()
{
    s_bridge.run.depth = 0;
    s_bridge.run.sched_depth = 0;
    s_bridge.run.owner_is_scheduler = 0;
    s_bridge.run.owner_exit_valid = 0;
    s_bridge.run.owner_exit_s = 0;
    s_bridge.run.bounce_owner_depth = 0;
    s_bridge.run.bounce_tirvo_base = -1;
    s_bridge.run.sched_yield_pc = 0;
    s_bridge.run.sched_yield_flag_addr = 0;
    s_bridge.run.sched_yield_flag_value = 0;
    s_bridge.bus.timing_active = 0;
    bridge_rom_table_check_end();
    s_pre_opcode_redirect_valid = 0;
    g_interp_apu_driving = 0;
    g_interp_wlog_pc24 = 0;
    s_bridge.run.master_deadline = 0;
    interp_bridge_clear_unwind();
    s_bridge.unwind.next_is_deadline = 0;
    s_bridge.run.stop_yield = 0;
    s_bridge.run.carry_pending = 0;
}
