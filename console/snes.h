// Snes: the machine record, the console as a whole. It owns the register record, the audio unit, the
// PPU, DMA and the cartridge, points at the 128 KiB work RAM, and holds the beam (master clock, dot
// and line), the interrupt latches, the WRAM port, the multiply/divide unit and the auto-joypad window.
// This module is the A-bus and B-bus map and the $4016/$4017, $4200-$421F registers.
// Threading: emulation thread only; APU port reads take the APU lock themselves.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct Cpu;
struct Apu;
struct Ppu;
struct Dma;
struct Cart;
struct SaveLoadStream;

static_assert(std::endian::native == std::endian::little, "the machine registers block is stored as host bytes");

enum : uint32_t {
    kSnesWramSize = 0x20000,
    kSnesMasterClocksPerLine = 1364,
    kSnesLinesPerFrame = 262,
    kSnesMasterClocksPerFrame = 357368,
    kSnesLastVisibleLine = 224,
    kSnesVblankLine = 225,
    kSnesHdmaHPos = 1024,
    kSnesAutoJoyBusyClocks = 4224,
    kSnesRegistersBlockSize = 96,
    kSnesLegacyRegistersBlockSize = 40,
    kSnesApuCatchupCap = 10000,
};

struct Snes {
    Cpu *cpu;
    Apu *apu;
    Ppu *ppu;
    Dma *dma;
    Cart *cart;
    uint16_t pad1State;
    uint16_t pad2State;
    uint8_t padStrobe;
    uint8_t port1BitIndex;
    uint8_t port2BitIndex;
    uint16_t port1Latch;
    uint16_t port2Latch;
    uint32_t wramAddress;      // WRAM port address, 17 bits
    uint8_t *wram;             // not owned
    uint8_t vblankNmiFlag;
    // Render-skip: while set, the PPU runs its lines without writing pixels. Everything the guest can
    // see (sprite range and time flags, the frame parity, HDMA and IRQ work of the draw) happens as
    // usual. The host sets it for turbo frames it will not present, run-ahead for speculative frames
    // whose picture is never shown. Not part of any snapshot.
    uint8_t renderSkip;
    uint64_t masterClock;
    // ---- machine registers block: from hPos to the end, 96 bytes, stored in the snapshot as laid out ----
    uint16_t hPos;             // master clock within the line, 0-1363
    uint16_t vPos;             // line, 0-261
    uint32_t reserved4;
    double apuCatchupCycles;   // SPC700 cycles owed to the audio unit
    uint8_t hIrqEnabled;
    uint8_t vIrqEnabled;
    uint8_t nmiEnabled;
    uint8_t reserved19;
    uint16_t hTimer;
    uint16_t vTimer;
    uint8_t inNmi;
    uint8_t inIrq;
    uint16_t reserved26;
    uint32_t irqLatches;
    uint32_t irqMissedFields;
    uint16_t lastMissedLine;
    uint8_t irqFiredThisField;
    uint8_t reserved39;
    uint32_t irqOvershot;
    uint32_t lastOvershotKey;
    uint16_t lastOvershotLine;
    uint16_t lastOvershotBy;
    uint32_t targetInPast;
    uint16_t lastPastTarget;
    uint16_t lastPastBeam;
    uint16_t nmiBeamLine;
    uint16_t reserved62;
    uint32_t nmiLateCount;
    uint32_t reserved68;
    uint64_t beamLagAtNmi;
    uint8_t inVblank;
    uint8_t hdmaBeamOff;
    uint8_t autoJoyRead;
    uint8_t reserved83;
    uint16_t autoJoyTimer;
    uint8_t wrioLatchBit;
    uint8_t multiplyA;
    uint16_t multiplyResult;   // product, and the remainder of a division (RDMPY)
    uint16_t divideA;
    uint16_t divideResult;     // quotient (RDDIV)
    uint16_t reserved94;
};

#define SNES_REG_POS(field) (offsetof(Snes, field) - offsetof(Snes, hPos))
static_assert(offsetof(Snes, hPos) % 8 == 0);
static_assert(sizeof(Snes) - offsetof(Snes, hPos) == kSnesRegistersBlockSize);
static_assert(SNES_REG_POS(apuCatchupCycles) == 8);
static_assert(SNES_REG_POS(hIrqEnabled) == 16);
static_assert(SNES_REG_POS(hTimer) == 20);
static_assert(SNES_REG_POS(inNmi) == 24);
static_assert(SNES_REG_POS(irqLatches) == 28);
static_assert(SNES_REG_POS(lastMissedLine) == 36);
static_assert(SNES_REG_POS(irqFiredThisField) == 38);
static_assert(SNES_REG_POS(irqOvershot) == 40);
static_assert(SNES_REG_POS(lastOvershotLine) == 48);
static_assert(SNES_REG_POS(targetInPast) == 52);
static_assert(SNES_REG_POS(nmiBeamLine) == 60);
static_assert(SNES_REG_POS(nmiLateCount) == 64);
static_assert(SNES_REG_POS(beamLagAtNmi) == 72);
static_assert(SNES_REG_POS(inVblank) == 80);
static_assert(SNES_REG_POS(autoJoyTimer) == 84);
static_assert(SNES_REG_POS(wrioLatchBit) == 86);
static_assert(SNES_REG_POS(multiplyResult) == 88);
static_assert(SNES_REG_POS(divideResult) == 92);
#undef SNES_REG_POS

// The machine and its parts, kept by the runtime for the whole run.
extern Snes *g_snes;
extern Cpu *g_snes_cpu;
extern Ppu *g_ppu;
extern Dma *g_dma;
extern uint8_t g_ram[kSnesWramSize];
// Frame number; advanced by the runtime after each frame, stamps logs and rings.
extern int32_t snes_frame_counter;
// The last value written to HDMAEN ($420C) by the S-CPU, whichever path wrote it; the frame driver
// re-arms HDMA from it. Survives machine resets; the rollback residue saves it.
extern uint8_t g_corvane_last_hdmaen;

// What the bus asks of the runtime above it: the runtime installs this table when it brings the machine
// up (SnesInit). An empty slot does the least its contract allows, which is what a machine without a
// runtime (a console test) gets.
struct SnesRuntimeFuncs {
    // Before an S-CPU read of an APU port, with the APU lock held: runs the audio unit up to the S-CPU's
    // present time. Empty: the audio unit is not advanced; the read sees what it last wrote.
    void (*apu_sync_locked)();
    // A byte the S-CPU read from an APU port ($2140-$217F) offered to the runtime's read observers, with
    // the APU lock held; returns the byte as they leave it. Empty: the byte as read.
    uint8_t (*apu_port_read)(uint16_t address, uint8_t value);
    // An S-CPU write to an APU port ($2140-$217F; the port is address & 3), delivered at the right APU
    // cycle; takes the APU lock itself. Empty: the byte reaches the audio unit's port at once.
    void (*apu_port_write)(uint16_t address, uint8_t value);
    // Non-zero while the runtime's interpreter runs guest code and drives the beam itself: an HVBJOY read
    // then reports the beam as it is instead of nudging it forward. Empty: 0.
    int (*interp_driving)();
    // The 24-bit address of the guest instruction being run, for diagnostic lines. Empty: 0.
    uint32_t (*guest_pc24)();
};

// Copies the table (null empties every slot).
void snes_install_runtime_funcs(const SnesRuntimeFuncs *funcs);
// The guest instruction address through the table (0 without a runtime); for the console's own lines.
uint32_t snes_runtime_guest_pc24();

typedef void (*SnesMasterClockChargeHook)(Snes *snes, uint64_t clocks);
typedef void (*SnesWramWriteLogHook)(uint32_t wram_index, uint8_t value, const char *tag);

// Lifecycle. snes_init allocates a cleared record over `wram` and creates the parts; null when memory
// runs out. Nothing is reset: the caller resets after loading the ROM. snes_free takes null.
Snes *snes_init(uint8_t *wram);
void snes_free(Snes *snes);
void snes_reset(Snes *snes, bool hard);

// A-bus (24-bit address), B-bus (low 8 bits of the address), CPU registers ($4016/$4017, $4200-$421F).
uint8_t snes_read(Snes *snes, uint32_t address);
void snes_write(Snes *snes, uint32_t address, uint8_t value);
uint8_t snes_readBBus(Snes *snes, uint8_t address);
void snes_writeBBus(Snes *snes, uint8_t address, uint8_t value);
uint8_t snes_readReg(Snes *snes, uint16_t address);
void snes_writeReg(Snes *snes, uint16_t address, uint8_t value);

// Beam. Each returns the master clocks consumed; an H/V IRQ match stops the beam just after the match.
uint64_t snes_advance_beam(Snes *snes, uint64_t clocks);
uint64_t snes_advance_master_cycles(Snes *snes, uint64_t clocks);
// Brings masterClock to target; a target in the past only sets the clock. While held, returns the hold.
uint64_t snes_sync_master_clock(Snes *snes, uint64_t target);
uint32_t snes_master_clocks_until_line(const Snes *snes, uint32_t line);
uint32_t snes_master_clocks_until_irq(const Snes *snes);
bool snes_next_irq_master(const Snes *snes, uint64_t now, uint64_t *out);

// APU catch-up: pays off apuCatchupCycles (callers hold the APU lock); returns the remaining debt.
double snes_catchupApu(Snes *snes);
void snes_catchup_stats(uint64_t *calls_out, uint64_t *cycles_out);
// SPC700 cycles dropped by the 10,000-cycle cap on the debt, and how many times it cut.
void snes_catchup_dropped_stats(uint64_t *times_out, double *cycles_out);

void snes_set_hdma_beam_enabled(Snes *snes, bool enabled);
void snes_set_raster_irq_beam_enabled(bool enabled);
void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook hook);
void snes_set_wram_write_log_hook(SnesWramWriteLogHook hook);
void snes_beam_hold(int32_t value);

// The auto-joypad bit order of a pad word.
uint16_t SwapInputBits(uint16_t word);

// Machine state block (snes_other.cpp).
void snes_saveload_set_version(uint32_t version);
uint32_t snes_saveload_get_version();
void snes_saveload(Snes *snes, SaveLoadStream *stream);
// The 96-byte machine registers block alone, in the stream's direction.
void snes_registers_saveload(Snes *snes, SaveLoadStream *stream);
