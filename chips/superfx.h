// SuperFX (GSU) graphics coprocessor of cartridge type 3: its S-CPU window ($3000-$32FF), ROM and RAM
// arbitration, clocking against the S-CPU's master clock, the instruction set with its cache, ROM and
// RAM buffers and bit-plane plotter, the save block and the process-wide job log. On top of the core:
// PC hooks, replay of a job on a copy of the chip, and two enhancement modes that re-run a finished
// job (widescreen re-rendering into off-screen planes, and a presentation replay shadow).
// Threading: emulation thread only; the job log is shared by every record of the process.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct SuperFx;
struct SuperFxPcHook;

static_assert(std::endian::native == std::endian::little, "the SuperFX save block is stored as host bytes");

// True once this chip is built in the program.
bool superfx_built();

// Called when the GSU is about to execute the opcode at pc24 (PBR << 16 | address). The hook may call
// superfx_hook_redirect to execute the code at another address instead. `hook` is a copy of the entry
// that matched, valid during the call; the table may be changed from inside the call.
typedef void (*SuperFxPcHookFn)(SuperFx *chip, uint32_t pc24, void *user, const SuperFxPcHook *hook);

struct SuperFxPcHook {
    uint32_t address; // 24 bits
    SuperFxPcHookFn callback;
    void *user;
};

// Presentation replay: `prepare` sees the live record and the shadow's RAM image at the job's launch and
// returns non-zero to keep the shadow for a replay; `done` receives the shadow once its copy of the job
// has run (null when the copy did not finish within its step bound).
typedef uint8_t (*SuperFxReplayPrepareFn)(void *user, SuperFx *live, uint8_t *shadow_ram);
typedef void (*SuperFxReplayDoneFn)(void *user, SuperFx *shadow);

// One general register of the GSU as saved: its value and whether the current step wrote it.
struct SuperFxRegister {
    uint16_t value;
    uint8_t written;
    uint8_t reserved;
};
static_assert(sizeof(SuperFxRegister) == 4);

// One of the plotter's two 8-pixel caches: the 8x1 block it holds ($FFFF = none), the slots that still
// have to reach RAM (bit p = slot p), and the colours; slot p holds the pixel at x AND 7 = 7 - p.
struct SuperFxPixelCache {
    uint16_t block;
    uint8_t pending;
    uint8_t colour[8];
    uint8_t reserved;
};
static_assert(sizeof(SuperFxPixelCache) == 12);
static_assert(offsetof(SuperFxPixelCache, pending) == 2);
static_assert(offsetof(SuperFxPixelCache, colour) == 3);

// One executed step, kept in the record's 256-entry ring at step count AND 255.
struct SuperFxTraceEntry {
    uint64_t step;
    uint16_t r15;
    uint16_t sfr;
    uint8_t pbr;
    uint8_t opcode;
    uint8_t reserved[2];
};
static_assert(sizeof(SuperFxTraceEntry) == 16);

// One GSU job: launched by the S-CPU's write of R15's high byte, ended by STOP.
struct SuperFxJobLogEntry {
    uint64_t launch_clock;
    uint64_t end_clock; // 0 while the job runs
    uint32_t pc24;
    uint8_t reserved[4];
};
static_assert(sizeof(SuperFxJobLogEntry) == 24);

struct SuperFxReplayShadow;

enum : uint32_t {
    kSuperFxSaveBlockSize = 696,
    kSuperFxTraceEntries = 256,
    kSuperFxJobLogEntries = 4096,
    kSuperFxNoHook = 0xFFFFFFFF,
    // Widescreen planes: at most 800 columns of at most 192 rows, one byte a pixel.
    kSuperFxPlaneWidth = 800,
    kSuperFxPlaneHeight = 192,
    kSuperFxPlaneSize = kSuperFxPlaneWidth * kSuperFxPlaneHeight,
    kSuperFxMaxExtraWidth = 288,
    kSuperFxMaxClearedWords = 8,
};

// SFR bits.
enum : uint16_t {
    kSfrZ = 0x0002,
    kSfrCy = 0x0004,
    kSfrS = 0x0008,
    kSfrOv = 0x0010,
    kSfrGo = 0x0020,
    kSfrR = 0x0040, // ROM buffer loading
    kSfrAlt1 = 0x0100,
    kSfrAlt2 = 0x0200,
    kSfrB = 0x1000, // WITH came before
    kSfrIrq = 0x8000,
};

// The chip's record. Its first 696 bytes are the save block exactly as stored (little-endian); the rest
// is not saved. The debug server reads registers, trace ring and widescreen state from here directly.
struct SuperFx {
    // ---- save block ----
    SuperFxRegister r[16];
    uint16_t sfr;
    uint8_t pbr;
    uint8_t rombr;
    uint8_t rambr;
    uint8_t reserved69;
    uint16_t cbr;   // cache base, a multiple of 16
    uint8_t scbr;   // screen base in 1 KiB units
    uint8_t scmr;   // screen mode
    uint8_t colr;   // plot colour
    uint8_t por;    // plot options
    uint8_t bramr;  // backup RAM enable (bit 0)
    uint8_t vcr;    // version, 4
    uint8_t cfgr;   // bit 5 fast multiplier, bit 7 IRQ masked
    uint8_t clsr;   // bit 0: 1 master clock per GSU clock, else 2
    uint8_t pipeline;
    uint8_t reserved81;
    uint16_t ramaddr; // last RAM address used by a load or store (SBK stores there)
    uint8_t sreg;
    uint8_t dreg;
    uint8_t reserved86[2];
    uint32_t romcl;   // ROM buffer countdown in master clocks, 0 = idle
    uint8_t romdr;    // ROM buffer byte
    uint8_t reserved93[3];
    uint32_t ramcl;   // RAM buffer countdown, 0 = idle
    uint16_t ramar;   // RAM buffer address
    uint8_t ramdr;    // RAM buffer byte
    uint8_t cache[512];
    uint8_t cache_valid[32]; // per 16-byte line
    uint8_t reserved647;
    SuperFxPixelCache primary;
    SuperFxPixelCache secondary;
    uint64_t master_clock;   // master clock of the last sync
    int64_t clock_credit;    // master clocks the GSU may still run
    uint8_t irq_pending;     // IRQ line to the S-CPU (the runtime reads it directly)
    uint8_t reserved689[7];

    // ---- not saved ----
    const uint8_t *rom; // not owned
    uint32_t rom_size;
    uint32_t rom_mask;
    uint8_t *ram; // not owned
    uint32_t ram_size;
    uint32_t ram_mask;
    uint64_t instruction_count;
    SuperFxTraceEntry trace[kSuperFxTraceEntries];
    uint32_t hook_position; // PBR << 16 | R15 of the opcode about to execute; kSuperFxNoHook when none

    // PC hooks (owned table, grows by doubling from 8).
    SuperFxPcHook *hooks;
    uint16_t hook_count;
    uint16_t hook_capacity;
    uint8_t redirect_pending;
    uint16_t redirect_address;

    // Enhancement modes: 0 none, 1 widescreen re-rendering, 2 presentation replay.
    uint32_t enhancement_mode;
    uint8_t *wide_plane[4];  // owned; 0 colour and 1 coverage are drawn into, 2 and 3 are presented
    SuperFx *job_snapshot;   // owned copy of the record at the job's launch
    uint8_t *ram_snapshot;   // owned copy of RAM at the job's launch
    uint16_t stride;         // row width of the planes for the current job
    uint16_t extra_width;    // columns added on each side; 0 = widescreen off
    uint8_t height;          // rows rendered
    uint8_t armed;           // snapshot taken at the launch
    uint8_t render_pending;  // the job stopped and waits for its re-render
    uint8_t engaged;         // this copy plots into the planes instead of RAM
    uint8_t frame_presented; // a frame was latched for presentation
    uint8_t frame_fresh;     // a new frame was rendered
    uint8_t cleared_word_count;
    uint16_t cleared_words[kSuperFxMaxClearedWords]; // RAM words set to 0 before each re-render
    uint16_t left_value;     // the two RAM words read at the job's launch
    uint16_t count_value;
    uint16_t launch_r15;
    uint8_t job_bank;
    uint16_t job_address;
    uint16_t left_word_address;
    uint16_t count_word_address;
    SuperFxReplayShadow *shadow; // owned; mode 2 only
};
static_assert(offsetof(SuperFx, sfr) == 64);
static_assert(offsetof(SuperFx, pbr) == 66);
static_assert(offsetof(SuperFx, rombr) == 67);
static_assert(offsetof(SuperFx, rambr) == 68);
static_assert(offsetof(SuperFx, cbr) == 70);
static_assert(offsetof(SuperFx, scbr) == 72);
static_assert(offsetof(SuperFx, scmr) == 73);
static_assert(offsetof(SuperFx, colr) == 74);
static_assert(offsetof(SuperFx, por) == 75);
static_assert(offsetof(SuperFx, bramr) == 76);
static_assert(offsetof(SuperFx, vcr) == 77);
static_assert(offsetof(SuperFx, cfgr) == 78);
static_assert(offsetof(SuperFx, clsr) == 79);
static_assert(offsetof(SuperFx, pipeline) == 80);
static_assert(offsetof(SuperFx, ramaddr) == 82);
static_assert(offsetof(SuperFx, sreg) == 84);
static_assert(offsetof(SuperFx, dreg) == 85);
static_assert(offsetof(SuperFx, romcl) == 88);
static_assert(offsetof(SuperFx, romdr) == 92);
static_assert(offsetof(SuperFx, ramcl) == 96);
static_assert(offsetof(SuperFx, ramar) == 100);
static_assert(offsetof(SuperFx, ramdr) == 102);
static_assert(offsetof(SuperFx, cache) == 103);
static_assert(offsetof(SuperFx, cache_valid) == 615);
static_assert(offsetof(SuperFx, primary) == 648);
static_assert(offsetof(SuperFx, secondary) == 660);
static_assert(offsetof(SuperFx, master_clock) == 672);
static_assert(offsetof(SuperFx, clock_credit) == 680);
static_assert(offsetof(SuperFx, irq_pending) == 688);
static_assert(offsetof(SuperFx, rom) == kSuperFxSaveBlockSize);

// Mode 2's copy of the job: a whole record running over its own RAM image.
struct SuperFxReplayShadow {
    SuperFx record;
    uint8_t *ram; // owned, RAM size bytes
    uint8_t job_bank;
    uint16_t job_address;
    uint8_t valid;
    uint8_t pending;
    SuperFxReplayPrepareFn prepare;
    SuperFxReplayDoneFn done;
    void *user;
};

// Every entry accepts a null record: it then does nothing or returns 0 (reads of RAM return the
// open-bus byte they were given).

// A record over the cartridge ROM and RAM (not owned; either may be absent with size 0, and then reads
// there give 0 and writes vanish), at its reset values. Null when memory runs out.
SuperFx *superfx_create(const uint8_t *rom, size_t rom_size, uint8_t *ram, size_t ram_size);
// Frees the record with its hook table, replay shadow and widescreen buffers.
void superfx_destroy(SuperFx *chip);
// Every saved field 0 except VCR 4, pipeline NOP, no pixel-cache blocks; no hook position. ROM, RAM, the
// hooks, the enhancement mode and its buffers stay.
void superfx_reset(SuperFx *chip);
// Runs the GSU up to the master clock: at most 2,000,000 steps per call, an unspent budget carries over.
void superfx_sync(SuperFx *chip, uint64_t master_clock);
// The 696-byte block in either direction. A failed load changes nothing; a loaded block is kept in range
// (register indices, pixel caches, buffer countdowns).
void superfx_saveload(SuperFx *chip, SaveLoadStream *stream);

// S-CPU side. ROM reads see the GSU's bus pattern while it runs and owns the ROM; RAM reads see the
// open-bus byte while it runs and owns the RAM.
uint8_t superfx_cpu_read_rom(SuperFx *chip, uint32_t rom_offset, uint8_t ignored);
uint8_t superfx_cpu_read_ram(SuperFx *chip, uint32_t ram_offset, uint8_t fallback);
uint8_t superfx_cpu_read_io(SuperFx *chip, uint16_t address);
// The byte a read of the register window would return now, changing nothing; *read_has_effect (may be
// null) tells whether the read itself would change the chip (a $3031 read acknowledges a raised IRQ).
uint8_t superfx_cpu_peek_io(const SuperFx *chip, uint16_t address, bool *read_has_effect);
void superfx_cpu_write_io(SuperFx *chip, uint16_t address, uint8_t value);
void superfx_cpu_write_ram(SuperFx *chip, uint32_t ram_offset, uint8_t value);

// Job log: copies the newest min(capacity, jobs, 4096) entries, oldest first; returns the count.
uint32_t superfx_job_log(SuperFxJobLogEntry *out, uint32_t capacity);
// Empties the job log and forgets its latest GSU (for tests).
void superfx_job_log_reset();

// Getters and setters for tools.
bool superfx_is_running(const SuperFx *chip);
// True while nothing in the chip moves by itself: the GSU is stopped, both buffers are idle and no
// enhancement work waits. Until the S-CPU writes to it, all it shows the S-CPU then stays as it is and a
// sync only drains its budget (true for a null record).
bool superfx_is_quiet(const SuperFx *chip);
// True while the GSU runs and SCMR gives it the ROM bus: the S-CPU then reads the bus pattern, not ROM.
bool superfx_owns_rom(const SuperFx *chip);
uint16_t superfx_reg(const SuperFx *chip, uint32_t n);
// Rn = value (n AND 15); for R14 the ROM buffer starts loading, as after a GSU write.
void superfx_set_reg(SuperFx *chip, uint32_t n, uint16_t value);
// The RAM byte the GSU would see at (RAMBR AND 1) << 16 | address, counting a write still in its buffer.
uint8_t superfx_ram_peek(const SuperFx *chip, uint16_t address);

// PC hooks. Setting an address that has a hook replaces its callback and user, or removes it with a null
// callback (the last entry moves into its slot); a new address with a null callback changes nothing.
// False for a null record or when memory runs out.
bool superfx_set_pc_hook(SuperFx *chip, uint32_t address, SuperFxPcHookFn callback, void *user);
void superfx_clear_pc_hooks(SuperFx *chip);
// From inside a hook: execute the code at this address (of the current bank) instead of the hooked opcode.
void superfx_hook_redirect(SuperFx *chip, uint16_t address);

// Enhancement modes (above 2 become 0). Changing the mode drops the shadow's validity, the cleared
// words, the stride and the presented frame.
void superfx_set_enhancement_mode(SuperFx *chip, uint32_t mode);
uint32_t superfx_get_enhancement_mode(const SuperFx *chip);
// Mode 1: re-render the job at job_bank:job_address with extra_width (at most 288) more columns on each
// side and `height` rows (at most 192). The job's left column and column count live in the two RAM words.
// Outside mode 1 the extra width becomes 0 (off). Allocation failure turns widescreen off.
void superfx_set_widescreen(SuperFx *chip, uint16_t extra_width, uint8_t job_bank, uint16_t job_address,
                            uint16_t left_word_address, uint16_t count_word_address, uint32_t height);
// Mode 1: up to 8 RAM word addresses cleared before each re-render; any other call empties the list.
void superfx_set_widescreen_replay_zero_words(SuperFx *chip, const uint16_t *addresses, uint32_t count);
// Mode 1 with a freshly rendered frame: it becomes the presented one.
void superfx_latch_widescreen_frame(SuperFx *chip);
// Mode 1 with a presented frame: fills the non-null outputs (colour plane, coverage plane, row width,
// rows) and returns true; the planes stay valid until the next latch. False otherwise.
bool superfx_get_widescreen_frame(const SuperFx *chip, const uint8_t **colour, const uint8_t **coverage,
                                  uint16_t *stride, uint8_t *height);
// Mode 2: keep a shadow of the job at job_bank:job_address for presentation. False outside mode 2 or
// when memory runs out.
bool superfx_set_presentation_replay(SuperFx *chip, uint8_t job_bank, uint16_t job_address,
                                     SuperFxReplayPrepareFn prepare, SuperFxReplayDoneFn done, void *user);
// Mode 2: copies the record into `target` (the caller's record) over `ram_image` (RAM size bytes, not the
// live RAM) and, when the GSU runs, runs the copy until it stops (at most 20,000,000 steps). The target
// owns nothing afterwards and must not be destroyed. True when the copy ended stopped.
bool superfx_replay_snapshot(SuperFx *chip, uint8_t *ram_image, SuperFx *target);
// As above with a copy of the caller's hooks installed in the target for the run. False with more than
// 65,535 hooks, a null array with a count, or a hook without callback.
bool superfx_replay_snapshot_with_hooks(SuperFx *chip, uint8_t *ram_image, SuperFx *target,
                                        const SuperFxPcHook *hooks, uint32_t count);

// Widescreen state as the debug server reports it.
struct SuperFxWidescreenInfo {
    uint16_t extra;             // columns added on each side
    uint16_t core_width_minus_one; // C, the job's own last column
    uint16_t width;             // row width (stride)
    uint8_t height;
    uint8_t active;             // mode 1 with widescreen on
    uint8_t ready;              // a rendered frame is waiting or presented
    uint16_t last_task;         // R15 of the last launch
    const uint8_t *colour;      // height x width bytes, or null: the presented frame, else the newest render
    const uint8_t *coverage;    // same layout: non-zero where the job plotted
};
// False (and *out cleared) for a null record or output.
bool superfx_widescreen_info(const SuperFx *chip, SuperFxWidescreenInfo *out);
// The six words of the widescreen viewport: left value, count value, left word address, count word
// address, job address, stride. Zeros for a null record.
void superfx_viewport_words(const SuperFx *chip, uint16_t out[6]);
