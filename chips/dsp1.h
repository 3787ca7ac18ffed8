// DSP-1: the fixed-point maths coprocessor of cartridge types 5 (LoROM) and 6 (HiROM). With a firmware
// image from the user its program runs instruction by instruction at 7.6 MHz against the master clock;
// without one the firmware-free command library answers the same data and status registers. One record
// per cartridge, created, reset, synced, saved and freed by the cartridge.
// Threading: emulation thread only.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "chips/dsp1_hle.h"

struct SaveLoadStream;

static_assert(std::endian::native == std::endian::little, "the DSP-1 save block is stored as host bytes");

// True once this chip is built in the program.
bool dsp1_built();

enum : uint32_t {
    kDsp1ProgramWords = 2048,
    kDsp1DataRomWords = 1024,
    kDsp1DataRamWords = 256,
    kDsp1StackDepth = 16,
    kDsp1FirmwareSize = 8192,
    kDsp1AccessRingSize = 32,
    kDsp1SaveBlockSize = 716,
    kDsp1Hz = 7600000,
    kDsp1MasterHz = 21477272,
};

// Phases of the firmware-free host protocol.
enum : uint8_t {
    kDsp1PhaseIdle = 0,    // expects a command byte
    kDsp1PhaseInput = 1,   // collecting input words
    kDsp1PhaseOutput = 2,  // delivering output words
    kDsp1PhaseStopped = 3, // an unsupported command stopped the mode for good
};

// One status bit per byte (0 or 1); the status register is packed from them when read.
struct Dsp1Status {
    uint8_t p0, p1, ei, sic, soc, drc, dma, drs, usf0, usf1, rqm;
};
static_assert(sizeof(Dsp1Status) == 11);

// ALU flags of one accumulator, one per byte (0 or 1).
struct Dsp1Flags {
    uint8_t ov0, ov1, z, c, s0, s1;
};
static_assert(sizeof(Dsp1Flags) == 6);

// The save block keeps 8-byte values at 4-byte offsets (the last host access clock sits at 700), so
// its records are packed to 4 bytes; they are used in place as the chip's working state.
#pragma pack(push, 4)

// Firmware-free protocol state, 104 bytes (block offsets 612-715).
struct Dsp1HleBlock {
    Dsp1HleState geometry;
    uint16_t inputs[kDsp1HleMaxInputs];
    uint16_t outputs[kDsp1HleMaxOutputs];
    uint8_t phase;
    uint8_t command;
    uint8_t inputCount;
    uint8_t outputCount;
    uint8_t inputIndex;                          // bytes written in phase 1
    uint8_t outputIndex;                         // bytes consumed in phase 2
    uint8_t writtenDuringOutput;                 // 1 once the host wrote while outputs were pending
    uint8_t failedCommand;                       // command byte that stopped the mode
    uint32_t countdown;                          // DSP cycles that RQM stays 0
    uint16_t savedParameters[kDsp1HleMaxInputs]; // last parameter command's inputs (busy times only)
    uint8_t pad86[2];
    uint64_t lastAccessClock; // last master clock at the previous data access
    uint8_t accessSeen;
    uint8_t pad97[7];
};

// Everything a snapshot keeps, laid out exactly as the 716-byte save block.
struct Dsp1State {
    uint16_t dataRam[kDsp1DataRamWords];
    uint16_t stack[kDsp1StackDepth];
    uint16_t pc; // 11 bits
    uint16_t rp; // 10 bits
    uint16_t dp; // 8 bits
    uint8_t sp;  // 4 bits
    uint8_t pad551;
    uint16_t si; // serial input: only a snapshot load writes it
    uint16_t so;
    int16_t k, l; // multiplier inputs
    int16_t m, n; // multiplier outputs, computed after every instruction
    uint16_t a, b;
    uint16_t tr, trb;
    uint16_t dr; // data register shared with the S-CPU
    Dsp1Status status;
    uint8_t siAck; // tested by jumps; nothing sets them
    uint8_t soAck;
    uint8_t pad587;
    Dsp1Flags flagsA;
    Dsp1Flags flagsB;
    int64_t pending;         // instruction budget not yet executed
    uint32_t clockRemainder; // fractional master clocks x 7,600,000, below 21,477,272
    Dsp1HleBlock hle;
};

#pragma pack(pop)

static_assert(sizeof(Dsp1HleBlock) == 104);
static_assert(offsetof(Dsp1HleBlock, inputs) == 38);
static_assert(offsetof(Dsp1HleBlock, outputs) == 52);
static_assert(offsetof(Dsp1HleBlock, phase) == 60);
static_assert(offsetof(Dsp1HleBlock, failedCommand) == 67);
static_assert(offsetof(Dsp1HleBlock, countdown) == 68);
static_assert(offsetof(Dsp1HleBlock, savedParameters) == 72);
static_assert(offsetof(Dsp1HleBlock, lastAccessClock) == 88);
static_assert(offsetof(Dsp1HleBlock, accessSeen) == 96);
static_assert(sizeof(Dsp1State) == kDsp1SaveBlockSize);
static_assert(offsetof(Dsp1State, stack) == 512);
static_assert(offsetof(Dsp1State, pc) == 544);
static_assert(offsetof(Dsp1State, sp) == 550);
static_assert(offsetof(Dsp1State, si) == 552);
static_assert(offsetof(Dsp1State, dr) == 572);
static_assert(offsetof(Dsp1State, status) == 574);
static_assert(offsetof(Dsp1State, siAck) == 585);
static_assert(offsetof(Dsp1State, flagsA) == 588);
static_assert(offsetof(Dsp1State, flagsB) == 594);
static_assert(offsetof(Dsp1State, pending) == 600);
static_assert(offsetof(Dsp1State, clockRemainder) == 608);
static_assert(offsetof(Dsp1State, hle) == 612);

// One firmware-free data access as the host made it (status seen before the access took effect).
struct Dsp1AccessEntry {
    uint64_t masterClock;
    uint8_t value;
    uint8_t write;  // 1 write, 0 read
    uint8_t status; // status register high byte
    uint8_t phase;
    uint8_t command;
    uint8_t inputIndex;
    uint8_t outputIndex;
};

struct Dsp1 {
    uint32_t programRom[kDsp1ProgramWords]; // 24-bit instruction words
    uint16_t dataRom[kDsp1DataRomWords];
    Dsp1State state;
    int32_t firmwareLoaded; // 1 after an image was accepted
    int32_t firmwareFree;   // 1 when no image was found
    int32_t missingReports; // syncs that found neither mode
    int32_t busy;           // 1 while a sync runs; a nested sync returns at once
    uint64_t lastMaster;    // master clock reached by the last sync
    uint64_t instructionsExecuted;
    uint64_t hostReads;  // every read
    uint64_t hostWrites; // every write to the data register
    uint64_t commandCounts[256];
    // Timing trace of firmware mode: the current command, host transfers since its byte, its inputs.
    uint64_t traceOrigin;
    uint8_t traceCommand;
    uint16_t traceStage;
    uint16_t traceInputs[kDsp1HleMaxInputs];
    uint8_t traceInputCount;
    Dsp1AccessEntry accessRing[kDsp1AccessRingSize];
    uint64_t accessCount; // the next entry goes to accessCount % 32
};

// Every entry takes a null record: it does nothing and returns 0.

// A record with every field 0 (neither mode yet); null when memory runs out.
Dsp1 *dsp1_create();
void dsp1_destroy(Dsp1 *chip);
// Looks for an 8,192-byte image (CORVANE_DSP1_ROM, dsp1b.rom/dsp1.rom/dsp1.bin in the working directory,
// then in firmware/, then beside `path` when given). 1 when one was loaded (firmware mode); 0 when none
// was found, and the firmware-free mode is entered.
int dsp1_load_firmware(Dsp1 *chip, const char *path);
// Registers, flags, budget and remainder to 0; ROMs, data RAM, mode, statistics and access ring kept.
// In firmware-free mode the protocol returns to idle with RQM 1.
void dsp1_reset(Dsp1 *chip);
// Runs the chip up to the master clock; an earlier clock only re-bases.
void dsp1_sync(Dsp1 *chip, uint64_t master_clock);
// The 716-byte block, in either direction. A loaded block is checked: pointers are masked to their
// widths and an inconsistent firmware-free state stops that mode as an invalid command would.
void dsp1_saveload(Dsp1 *chip, SaveLoadStream *stream);
// select bit 0 set: status register high byte; clear: the next data-register byte.
uint8_t dsp1_read(Dsp1 *chip, uint32_t select);
// select bit 0 clear: data register; set: ignored (the status register is read-only).
void dsp1_write(Dsp1 *chip, uint32_t select, uint8_t value);

// Data RAM by byte: word (address >> 1) & 0xFF, the high byte for an odd address.
uint8_t dsp1_read_data_ram(const Dsp1 *chip, uint32_t address);
void dsp1_write_data_ram(Dsp1 *chip, uint32_t address, uint8_t value);

int dsp1_firmware_loaded(const Dsp1 *chip);
int dsp1_hle_active(const Dsp1 *chip);
// 1 while the firmware-free mode is stopped; the command byte it stopped on.
int dsp1_hle_failed(const Dsp1 *chip);
uint8_t dsp1_hle_failed_command(const Dsp1 *chip);
uint64_t dsp1_instructions_executed(const Dsp1 *chip);
uint64_t dsp1_host_reads(const Dsp1 *chip);
uint64_t dsp1_host_writes(const Dsp1 *chip);
uint64_t dsp1_command_count(const Dsp1 *chip, uint8_t command);
