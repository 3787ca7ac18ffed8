// SA-1: the cartridge's second 65816 with its 2 KiB I-RAM, the battery RAM (BW-RAM) shared with the S-CPU
// and the ROM behind four bank registers; its register window $2200-$23FF with the H/V timer, interrupts
// both ways, the arithmetic unit, the variable-length bit reader, normal DMA and the two character
// conversions; the S-CPU's view of cartridge space through the chip; clock sync and the save block.
// The 65816 core itself lives in the runtime, above the chips: the SA-1 reaches it through the core table
// below, which the runtime installs at bring-up.
// Threading: emulation thread only; no locks.
#pragma once

#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct Sa1;

enum : uint32_t {
    kSa1IramSize = 2048,
    kSa1RegisterBlockSize = 128,
    // The core's registers, flags and latches as the runtime's core saves them.
    kSa1CoreBlockSize = 28,
    // Clock, instruction count, H and V counters, conversion row, conversion 1 active, open bus, vector
    // select, wait cycles and the S-CPU bus address after the I-RAM.
    kSa1TailSize = 34,
    kSa1SaveBlockSize = kSa1CoreBlockSize + kSa1RegisterBlockSize + kSa1IramSize + kSa1TailSize,
    kSa1ObserverMaxAddresses = 4,
};

// ---- the core table ----
// The SA-1's 65816 core. Its form belongs to the module that installed the table; the chip holds it only
// through these slots. Install the table before an SA-1 cartridge loads: a chip always uses the core
// slots it was created with being present. With the table empty no SA-1 can be created (sa1_create
// returns null, so an SA-1 board refuses to load).

struct Sa1Core;

// Byte access of the core: owner is the pointer given at creation, addresses are 24-bit.
typedef uint8_t (*Sa1CoreRead8)(void *owner, uint32_t addr24);
typedef void (*Sa1CoreWrite8)(void *owner, uint32_t addr24, uint8_t value);

// Where the core keeps the registers and latches the chip reads and sets. Every pointer stays valid until
// the core is destroyed. Flags and latches hold 0 or 1.
struct Sa1CoreView {
    uint16_t *pc;          // within bank pb
    uint16_t *x;
    uint8_t *pb;
    uint8_t *db;
    uint8_t *flag_i;
    uint8_t *flag_x;
    uint8_t *flag_m;
    uint8_t *flag_e;
    uint8_t *irq_request;  // the chip sets it; the core clears it when it takes the IRQ
    uint8_t *nmi_request;  // the chip sets it; the core clears it when it takes the NMI
    uint8_t *waiting;      // WAI executed, no interrupt taken yet
    uint8_t *stopped;      // STP executed; only a reset clears it
};

struct Sa1CoreFuncs {
    // A new core reaching memory only through read8/write8 with `owner`; every register and latch 0, the
    // BRK report on. Null when memory runs out.
    Sa1Core *(*create)(void *owner, Sa1CoreRead8 read8, Sa1CoreWrite8 write8);
    // Frees the core; null is ignored.
    void (*destroy)(Sa1Core *core);
    // Power-on state: emulation mode, S $0100, I/M/X/E set, other registers, flags and every latch 0, PC
    // read through read8 from $00:FFFC/$FFFD. The BRK report switch is kept.
    void (*reset)(Sa1Core *core);
    // One step: a requested NMI, an unmasked requested IRQ (both through the native vectors $FFEA/$FFEE,
    // read through read8), a WAI that goes on waiting, or one instruction. Returns its cycles (1 for a
    // waiting or stopped core).
    int (*run_opcode)(Sa1Core *core);
    // The core's kSa1CoreBlockSize-byte block in the stream's direction; a failed read changes nothing.
    void (*saveload)(Sa1Core *core, SaveLoadStream *stream);
    // Switches the core's one-line report of an executed BRK (0 off, 1 on).
    void (*set_brk_report)(Sa1Core *core, int enabled);
    // Fills *view with the addresses of the core's fields.
    void (*view)(Sa1Core *core, Sa1CoreView *view);
    // Reports one executed instruction to the coverage capture: processor (1 for the SA-1), 24-bit
    // address, (M << 1) | X and E as they were before it, and its cycles. Does nothing while capture is off;
    // may be empty.
    void (*capture_instruction)(uint32_t processor, uint32_t pc24, uint8_t mx, uint8_t e, uint32_t cycles);
};

// Copies the table (null empties it).
void sa1_install_core_funcs(const Sa1CoreFuncs *funcs);

// ---- the chip ----

// True once this chip is built in the program.
bool sa1_built();

// A chip held in reset over the cartridge's ROM and battery RAM (neither owned; BW-RAM may be null with
// size 0). Null when memory runs out or no core table is installed.
Sa1 *sa1_create(const uint8_t *rom, size_t rom_size, uint8_t *bwram, size_t bwram_size);
void sa1_destroy(Sa1 *chip);
// Back to the power-on values (held in reset, ROM banks 0-3, full BW-RAM protection); keeps the observer.
void sa1_reset(Sa1 *chip);
// The S-CPU's current bus address (bank << 16 | address); the cartridge hands it over before every sync.
void sa1_set_cpu_bus_address(Sa1 *chip, uint32_t addr24);
// Runs the SA-1 until its clock reaches the master clock value; the last step may pass it.
void sa1_sync(Sa1 *chip, uint64_t master_clock);
// The kSa1SaveBlockSize-byte block in the stream's direction. A loaded block is brought back into the
// ranges the registers allow, so no restored value can index, shift or bound outside them.
void sa1_saveload(Sa1 *chip, SaveLoadStream *stream);

// The byte the S-CPU reads at bank:address; the open-bus byte for a null chip and unmapped addresses.
uint8_t sa1_cpu_read(Sa1 *chip, uint8_t bank, uint16_t address, uint8_t open_bus);
void sa1_cpu_write(Sa1 *chip, uint8_t bank, uint16_t address, uint8_t value);
// Host pointer to the ROM, BW-RAM or I-RAM byte the S-CPU sees there, or null (also where a vector
// replacement is on, and for a null chip). Character conversion is not applied.
uint8_t *sa1_cpu_memory_ptr(Sa1 *chip, uint8_t bank, uint16_t address);
// The SA-1's IRQ line toward the S-CPU (1 raised); 0 for a null chip.
int sa1_cpu_irq_pending(const Sa1 *chip);

// The SA-1 processor's own bus: the byte callbacks of its core, with the wait cycles of the address.
// chip is the Sa1 record; addresses are 24-bit.
uint8_t sa1_bus_read(void *chip, uint32_t addr24);
void sa1_bus_write(void *chip, uint32_t addr24, uint8_t value);

// The instruction observer: called before the SA-1 executes an instruction at one of the addresses.
struct Sa1ObserverInfo {
    uint32_t pc24;
    uint64_t clock;        // the SA-1's master-clock position
    uint8_t *iram;
    uint8_t *bwram;        // null when the cartridge has none
    uint64_t iram_size;
    uint64_t bwram_size;
    uint16_t x;            // the core's X register
};
typedef void (*Sa1ObserverCallback)(void *user, const Sa1ObserverInfo *info);
// 1 when installed; a null callback clears the observer and returns 1. 0 (nothing changed) for a null
// chip, more than 4 addresses, no addresses, or an address above $FFFFFF.
int sa1_set_observer(Sa1 *chip, const uint32_t *addresses, uint32_t count, Sa1ObserverCallback callback,
                     void *user);

// Statistics; 0 for a null chip.
uint64_t sa1_instructions_executed(const Sa1 *chip);
uint64_t sa1_master_clock(const Sa1 *chip);
