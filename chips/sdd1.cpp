// S-DD1: the chip's registers, its page mapping of the ROM, the DMA and CPU-read decompression streams,
// its save block, and the decoder that expands a compressed block (Golomb-coded runs from eight run
// generators, 32 adaptive contexts, bit-plane history as the context model).
// The decoder follows the published algorithm; the real chip is reported to depart from it in a few
// extreme cases that are not documented, and those are not reproduced.
// Threading: emulation thread only.
#include "chips/sdd1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform_saveload_stream.h"
#include "platform/platform_switches.h"

namespace {

const uint32_t kAddressMask = 0xFFFFFF;
const uint32_t kMaxBlock = 0x10000;      // a stream expands at most 65,536 bytes
const uint32_t kMaxCallerBlock = 0xFFFF; // the caller-sized operations stop at 65,535
const uint32_t kTestScratchSlack = 256;  // ROM bytes copied past the output length for a test expansion
const uint8_t kBankRegisterMask = 0x8F;
const uint8_t kLoRomMirrorBit = 0x80;

// ---------------------------------------------------------------------------------------------------
// Switches (from the registry)

bool sdd1_debug_on()
{
    return g_switches.sdd1_debug;
}

bool mmc_map_on()
{
    return g_switches.mmc_map;
}

// Line budgets of the debug output, one per kind of line.
uint32_t s_write_lines = 0;
uint32_t s_channel_write_lines = 0;
uint32_t s_mmc_read_lines = 0;
uint32_t s_dma_decomp_lines = 0;
uint32_t s_cpu_read_lines = 0;
uint32_t s_cpu_decomp_lines = 0;
uint32_t s_test_decomp_lines = 0;

bool take_line(uint32_t *used, uint32_t limit)
{
    if (!sdd1_debug_on() || *used >= limit)
        return false;
    *used += 1;
    return true;
}

void print_first16(const uint8_t *data, uint32_t length)
{
    for (uint32_t i = 0; i < length && i < 16; i++)
        std::fprintf(stderr, "%02X ", data[i]);
    std::fputc('\n', stderr);
}

// The 4 KiB pages of banks $C0-$FF whose mapping CORVANE_MMC_MAP reports: the first page of each 1 MiB
// window, where a change of its page register shows first.
const uint32_t kMmcMapPages[] = {0xC00000, 0xD00000, 0xE00000, 0xF00000};

bool in_mmc_map_page(uint32_t addr24)
{
    for (uint32_t page : kMmcMapPages) {
        if ((addr24 & 0xFFF000) == page)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Page mapping

// Offset before the range check: the page register of the address's 1 MiB window picks the ROM page.
uint32_t page_offset(const Sdd1 *chip, uint32_t addr24)
{
    uint8_t reg = chip->bankRegister[(addr24 >> 20) & 3];
    return ((uint32_t)(reg & 0x0F) << 20) + (addr24 & 0xFFFFF);
}

int64_t mapped_offset(const Sdd1 *chip, uint32_t addr24)
{
    addr24 &= kAddressMask;
    if (!chip->rom || chip->romSize == 0 || addr24 < 0xC00000)
        return -1;
    uint32_t offset = page_offset(chip, addr24);
    return offset < chip->romSize ? (int64_t)offset : -1;
}

uint8_t mapped_byte(const Sdd1 *chip, uint32_t addr24)
{
    int64_t offset = mapped_offset(chip, addr24);
    return offset < 0 ? 0 : chip->rom[offset];
}

// ---------------------------------------------------------------------------------------------------
// Decoder tables

// One row per probability state: the run generator it codes with (code size k, runs of 2^k), and the
// state after a run of 2^k MPS bits or after a run that ends in an LPS. States 25-32 are the start-up
// ladder that state 0 enters after its first run; states 1-24 the steady ladder.
struct EvolutionRow {
    uint8_t codeSize;
    uint8_t nextAfterMps;
    uint8_t nextAfterLps;
};
const EvolutionRow kEvolution[33] = {
    {0, 25, 25}, // 0: every context starts here
    {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},   {1, 8, 6},   {1, 9, 7},   // 1-8
    {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12}, {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, // 9-16
    {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19}, {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, // 17-24
    {0, 26, 1},  {1, 27, 2},  {2, 28, 4},  {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22}, // 25-32
};

// MPS bits before the LPS for a codeword `1` + k suffix bits of generator k, indexed by the codeword's
// top k+1 bits read as a number: the leading 1 marks bit k, the first suffix bit sits in bit k-1. Each
// suffix bit read as 0 adds its weight (first-read bit weight 1, then 2, 4, ...). Entry 0 is unused.
const uint8_t kRunCount[256] = {
    0,   0,  1,  0,  3,   1,  2,  0,  7,   3,  5,  1,  6,   2,  4,  0, //
    15,  7,  11, 3,  13,  5,  9,  1,  14,  6,  10, 2,  12,  4,  8,  0, //
    31,  15, 23, 7,  27,  11, 19, 3,  29,  13, 21, 5,  25,  9,  17, 1, //
    30,  14, 22, 6,  26,  10, 18, 2,  28,  12, 20, 4,  24,  8,  16, 0, //
    63,  31, 47, 15, 55,  23, 39, 7,  59,  27, 43, 11, 51,  19, 35, 3, //
    61,  29, 45, 13, 53,  21, 37, 5,  57,  25, 41, 9,  49,  17, 33, 1, //
    62,  30, 46, 14, 54,  22, 38, 6,  58,  26, 42, 10, 50,  18, 34, 2, //
    60,  28, 44, 12, 52,  20, 36, 4,  56,  24, 40, 8,  48,  16, 32, 0, //
    127, 63, 95, 31, 111, 47, 79, 15, 119, 55, 87, 23, 103, 39, 71, 7, //
    123, 59, 91, 27, 107, 43, 75, 11, 115, 51, 83, 19, 99,  35, 67, 3, //
    125, 61, 93, 29, 109, 45, 77, 13, 117, 53, 85, 21, 101, 37, 69, 5, //
    121, 57, 89, 25, 105, 41, 73, 9,  113, 49, 81, 17, 97,  33, 65, 1, //
    126, 62, 94, 30, 110, 46, 78, 14, 118, 54, 86, 22, 102, 38, 70, 6, //
    122, 58, 90, 26, 106, 42, 74, 10, 114, 50, 82, 18, 98,  34, 66, 2, //
    124, 60, 92, 28, 108, 44, 76, 12, 116, 52, 84, 20, 100, 36, 68, 4, //
    120, 56, 88, 24, 104, 40, 72, 8,  112, 48, 80, 16, 96,  32, 64, 0, //
};

// Header bits 7-6: how output bytes are put together.
const uint8_t kPlanes2 = 0x00;
const uint8_t kPlanes8 = 0x40;
const uint8_t kPlanes4 = 0x80;
const uint8_t kPacked8 = 0xC0;

// ---------------------------------------------------------------------------------------------------
// Decoder

// Where the compressed bytes come from: the ROM through the page registers, or a buffer.
struct Sdd1Input {
    uint8_t (*byteAt)(const void *context, uint32_t address);
    const void *context;
};

struct MemoryInput {
    const uint8_t *data;
    size_t size;
};

uint8_t rom_input_byte(const void *context, uint32_t address)
{
    return mapped_byte(static_cast<const Sdd1 *>(context), address & kAddressMask);
}

uint8_t memory_input_byte(const void *context, uint32_t address)
{
    const MemoryInput *m = static_cast<const MemoryInput *>(context);
    return address < m->size ? m->data[address] : 0;
}

// A run handed out bit by bit: mpsCount MPS bits, then one LPS when lpsPending.
struct RunGenerator {
    uint16_t mpsCount;
    uint8_t lpsPending;
};

struct ContextState {
    uint8_t state;
    uint8_t mps;
};

struct Decoder {
    Sdd1Input input;
    uint32_t start;
    uint32_t address; // byte of the input being read
    uint8_t bitCount; // bits of that byte already taken
    uint8_t planeMode;
    uint8_t templateMode;
    uint8_t pairBase; // even plane of the pair being decoded (2/4/8-plane types)
    uint8_t row;      // row of the pair's current tile, 0-7
    uint8_t bitNumber;
    bool trace;
    RunGenerator generator[8];
    ContextState context[32];
    uint16_t history[8]; // per plane, newest bit in bit 0
};

uint8_t input_byte(const Decoder &d, uint32_t address)
{
    return d.input.byteAt(d.input.context, address);
}

void decoder_start(Decoder &d, const Sdd1Input &input, uint32_t address)
{
    std::memset(&d, 0, sizeof(d));
    d.input = input;
    d.start = address;
    d.address = address;
    uint8_t header = input_byte(d, address);
    d.planeMode = header & 0xC0;
    d.templateMode = header & 0x30;
    d.bitCount = 4; // the header takes the top four bits; the code starts at bit 3
    d.trace = sdd1_debug_on();
}

// Fills generator k with the run of the next codeword: `0` is 2^k MPS bits; `1` + k suffix bits is a
// shorter run ended by an LPS.
void read_run(Decoder &d, uint8_t k)
{
    uint8_t byte0 = input_byte(d, d.address);
    uint8_t byte1 = input_byte(d, d.address + 1);
    uint8_t window = (uint8_t)((byte0 << d.bitCount) | (byte1 >> (8 - d.bitCount)));
    uint8_t codeLength = (window & 0x80) ? (uint8_t)(k + 1) : 1;
    if (d.trace) {
        std::fprintf(stderr, "[SDD1_GCR_DEBUG] byte_ptr=%u byte0=%02X bit_count=%u code_len=%u codeword_partial=%02X\n",
                     d.address - d.start, byte0, d.bitCount, codeLength, (uint8_t)(byte0 << d.bitCount));
        if (d.bitCount + codeLength <= 8)
            std::fprintf(stderr, "[SDD1_GCR] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", byte0, d.bitCount,
                         codeLength, window);
        else
            std::fprintf(stderr, "[SDD1_GCR] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n",
                         byte0, byte1, d.bitCount, codeLength, window);
    }
    uint32_t taken = d.bitCount + codeLength;
    d.address += taken >> 3;
    d.bitCount = taken & 7;

    RunGenerator &g = d.generator[k];
    if (!(window & 0x80)) {
        g.mpsCount = (uint16_t)(1u << k);
        g.lpsPending = 0;
        if (d.trace)
            std::fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=0 MPScount=%u\n", k, window,
                         g.mpsCount);
        return;
    }
    uint8_t index = (uint8_t)(window >> (7 - k));
    g.mpsCount = kRunCount[index];
    g.lpsPending = 1;
    if (d.trace)
        std::fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=1 MPScount=%u (table_idx=%u)\n", k, window,
                     g.mpsCount, index);
}

// Next bit of generator k: 0 for an MPS, 1 for an LPS; *endOfRun on the run's last bit.
uint8_t generator_bit(Decoder &d, uint8_t k, bool *endOfRun)
{
    RunGenerator &g = d.generator[k];
    bool empty = g.mpsCount == 0 && !g.lpsPending;
    if (d.trace)
        std::fprintf(stderr,
                     "[SDD1_BG_PRE] code_num=%u MPScount(BEFORE)=%u LPSind(BEFORE)=%u will_call_getRunCount=%u\n", k,
                     g.mpsCount, g.lpsPending, empty ? 1u : 0u);
    if (empty)
        read_run(d, k);
    if (d.trace)
        std::fprintf(stderr, "[SDD1_BG_MID] code_num=%u MPScount(AFTER)=%u LPSind(AFTER)=%u\n", k, g.mpsCount,
                     g.lpsPending);
    uint8_t bit;
    if (g.mpsCount > 0) {
        bit = 0;
        g.mpsCount -= 1;
        *endOfRun = g.mpsCount == 0 && !g.lpsPending;
    } else {
        bit = 1;
        g.lpsPending = 0;
        *endOfRun = true;
    }
    if (d.trace) {
        std::fprintf(stderr, "[SDD1_BG_POST] code_num=%u MPScount=%u LPSind=%u -> bit=%u\n", k, g.mpsCount,
                     g.lpsPending, bit);
        std::fprintf(stderr, "[SDD1_BG] code_num=%u MPScount=%u LPSind=%u -> bit=%u endOfRun=%u\n", k, g.mpsCount,
                     g.lpsPending, bit, *endOfRun ? 1u : 0u);
    }
    return bit;
}

// One bit through context c: its state picks the generator; the context learns only when a run ends.
uint8_t context_bit(Decoder &d, uint8_t c)
{
    ContextState &cs = d.context[c];
    const EvolutionRow &row = kEvolution[cs.state];
    bool endOfRun = false;
    uint8_t lps = generator_bit(d, row.codeSize, &endOfRun);
    uint8_t bit = cs.mps ^ lps;
    if (d.trace)
        std::fprintf(stderr, "[SDD1_PEM] context=%u currStatus=%u code_num=%u currentMPS=%u bit=%u endOfRun=%u\n", c,
                     cs.state, row.codeSize, cs.mps, bit, endOfRun ? 1u : 0u);
    if (!endOfRun)
        return bit;
    if (lps) {
        if (cs.state < 2)
            cs.mps ^= 1; // only an LPS in state 0 or 1 swaps which value is the more probable one
        cs.state = row.nextAfterLps;
    } else {
        cs.state = row.nextAfterMps;
    }
    return bit;
}

// Context number of the next bit of plane p: its parity picks the half, its history the template bits
// (h0 left, h1 two to the left, h6 above-right, h7 above, h8 above-left).
uint8_t context_of(const Decoder &d, uint8_t plane)
{
    uint16_t h = d.history[plane];
    uint8_t h0 = h & 1, h1 = (h >> 1) & 1, h6 = (h >> 6) & 1, h7 = (h >> 7) & 1, h8 = (h >> 8) & 1;
    uint8_t t;
    switch (d.templateMode) {
    case 0x00:
        t = (uint8_t)(h8 << 3 | h7 << 2 | h6 << 1 | h0);
        break;
    case 0x10:
        t = (uint8_t)(h8 << 3 | h7 << 2 | h0);
        break;
    case 0x20:
        t = (uint8_t)(h7 << 2 | h6 << 1 | h0);
        break;
    default:
        t = (uint8_t)(h8 << 3 | h7 << 2 | h1 << 1 | h0);
        break;
    }
    return (uint8_t)(16 * (plane & 1) + t);
}

uint8_t plane_bit(Decoder &d, uint8_t plane)
{
    uint8_t c = context_of(d, plane);
    uint8_t bit = context_bit(d, c);
    d.history[plane] = (uint16_t)(d.history[plane] << 1 | bit);
    if (d.trace)
        std::fprintf(stderr,
                     "[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u currContext=%u "
                     "-> bit=%u\n",
                     d.planeMode, d.templateMode, d.bitNumber, plane, c, bit);
    d.bitNumber = (uint8_t)((d.bitNumber + 1) & 15);
    return bit;
}

uint8_t plane_count(uint8_t planeMode)
{
    switch (planeMode) {
    case kPlanes8:
        return 8;
    case kPlanes4:
        return 4;
    case kPlanes2:
    default:
        return 2;
    }
}

// Planar types: a row of a plane pair is 16 bits, even and odd plane alternately, leftmost pixel first;
// it gives the even plane's byte, then the odd plane's. An odd length stops after the even byte, though
// the odd byte's bits were decoded with it.
void produce_planar(Decoder &d, uint8_t *out, uint32_t length)
{
    const uint8_t planes = plane_count(d.planeMode);
    uint32_t written = 0;
    while (written < length) {
        const uint8_t even = d.pairBase, odd = (uint8_t)(d.pairBase + 1);
        for (int pixel = 0; pixel < 8; pixel++) {
            plane_bit(d, even);
            plane_bit(d, odd);
        }
        out[written++] = (uint8_t)d.history[even];
        if (written < length)
            out[written++] = (uint8_t)d.history[odd];
        d.row = (uint8_t)((d.row + 1) & 7);
        if (d.row == 0)
            d.pairBase = (uint8_t)((d.pairBase + 2) % planes);
    }
}

// Packed type: one bit per plane 0-7 in each byte, plane p in bit p.
void produce_packed(Decoder &d, uint8_t *out, uint32_t length)
{
    for (uint32_t i = 0; i < length; i++) {
        uint8_t byte = 0;
        for (uint8_t plane = 0; plane < 8; plane++)
            byte |= (uint8_t)(plane_bit(d, plane) << plane);
        out[i] = byte;
    }
}

// Expands length bytes (1..65,536) of the block starting at address; returns where the input stopped.
uint32_t expand(const Sdd1Input &input, uint32_t address, uint8_t *out, uint32_t length)
{
    Decoder d;
    decoder_start(d, input, address);
    if (d.planeMode == kPacked8)
        produce_packed(d, out, length);
    else
        produce_planar(d, out, length);
    return d.address;
}

Sdd1Input rom_input(const Sdd1 *chip)
{
    return Sdd1Input{rom_input_byte, chip};
}

// ---------------------------------------------------------------------------------------------------
// Streams

bool channel_enabled(const Sdd1 *chip, uint32_t n)
{
    return ((chip->dmaEnable & chip->decompressionEnable) >> n) & 1;
}

void clear_decompression_bit(Sdd1 *chip, uint32_t n)
{
    chip->decompressionEnable &= (uint8_t) ~(1u << n);
}

void release_dma_data(Sdd1DmaStream &s)
{
    std::free(s.data);
    s.data = nullptr;
    s.dataLength = 0;
    s.readPosition = 0;
}

void release_cpu_data(Sdd1CpuReadStream &s)
{
    std::free(s.data);
    s.data = nullptr;
    s.dataLength = 0;
    s.readPosition = 0;
}

void end_dma_stream(Sdd1 *chip, uint32_t n)
{
    Sdd1DmaStream &s = chip->dma[n];
    s.active = 0;
    release_dma_data(s);
    clear_decompression_bit(chip, n);
}

// Expands the DMA stream's block. A stream that was expanded before a load has no data: it starts again
// from its source, so the transfer still gets the expanded bytes rather than zeros.
bool expand_dma_stream(Sdd1 *chip, uint32_t n)
{
    Sdd1DmaStream &s = chip->dma[n];
    uint32_t start = s.decompressed ? s.source : s.streamAddress;
    uint32_t length = s.remaining < kMaxBlock ? s.remaining : kMaxBlock;
    uint8_t *data = static_cast<uint8_t *>(std::malloc(length));
    if (!data)
        return false;
    s.streamAddress = expand(rom_input(chip), start, data, length) & kAddressMask;
    s.data = data;
    s.dataLength = length;
    s.readPosition = 0;
    s.decompressed = 1;
    if (take_line(&s_dma_decomp_lines, 10)) {
        std::fprintf(stderr, "[SDD1_DECOMP] ch%u src=%06X size=%u decomp=%u first16: ", n, start, s.remaining, length);
        print_first16(data, length);
    }
    return true;
}

// Without data, the CPU-read stream of channel n expands the block at addr24 (its size copy long).
bool expand_cpu_stream(Sdd1 *chip, uint32_t n, uint32_t addr24)
{
    Sdd1CpuReadStream &s = chip->cpu[n];
    uint32_t length = s.size ? s.size : kMaxBlock;
    uint8_t *data = static_cast<uint8_t *>(std::malloc(length));
    if (!data)
        return false;
    expand(rom_input(chip), addr24, data, length);
    s.data = data;
    s.dataLength = length;
    s.readPosition = 0;
    if (take_line(&s_cpu_decomp_lines, 10)) {
        std::fprintf(stderr, "[SDD1_CPU_DECOMP] ch%u addr=%06X size=%u first16: ", n, addr24, length);
        print_first16(data, length);
    }
    return true;
}

// After $4801 (or a load) changed the enables: a channel enabled in both registers is armed and keeps
// its data; any other armed stream is disarmed and its data released.
void rearm_cpu_streams(Sdd1 *chip)
{
    for (uint32_t n = 0; n < 8; n++) {
        Sdd1CpuReadStream &s = chip->cpu[n];
        if (channel_enabled(chip, n)) {
            s.armed = 1;
        } else if (s.armed) {
            s.armed = 0;
            release_cpu_data(s);
        }
    }
}

void release_all_streams(Sdd1 *chip)
{
    for (uint32_t n = 0; n < 8; n++) {
        release_dma_data(chip->dma[n]);
        release_cpu_data(chip->cpu[n]);
    }
}

// ---------------------------------------------------------------------------------------------------
// Save block

void pack_block(const Sdd1 *chip, Sdd1SaveBlock *block)
{
    block->dmaEnable = chip->dmaEnable;
    block->decompressionEnable = chip->decompressionEnable;
    std::memcpy(block->bankRegister, chip->bankRegister, 4);
    for (uint32_t n = 0; n < 8; n++) {
        const Sdd1DmaStream &s = chip->dma[n];
        Sdd1SavedDmaStream &b = block->dma[n];
        b.active = s.active;
        rtl_put32(b.source, s.source);
        rtl_put32(b.streamAddress, s.streamAddress);
        rtl_put32(b.remaining, s.remaining);
        b.decompressed = s.decompressed;
    }
}

// A loaded block is outside input: addresses keep 24 bits, flags become 0/1, a stream never has more
// than 65,536 bytes to go, page registers keep their stored bits.
void unpack_block(Sdd1 *chip, const Sdd1SaveBlock &block)
{
    release_all_streams(chip);
    chip->dmaEnable = block.dmaEnable;
    chip->decompressionEnable = block.decompressionEnable;
    for (int r = 0; r < 4; r++)
        chip->bankRegister[r] = block.bankRegister[r] & kBankRegisterMask;
    for (uint32_t n = 0; n < 8; n++) {
        const Sdd1SavedDmaStream &b = block.dma[n];
        Sdd1DmaStream &s = chip->dma[n];
        s.active = b.active ? 1 : 0;
        s.source = rtl_get32(b.source) & kAddressMask;
        s.streamAddress = rtl_get32(b.streamAddress) & kAddressMask;
        uint32_t remaining = rtl_get32(b.remaining);
        s.remaining = remaining < kMaxBlock ? remaining : kMaxBlock;
        s.decompressed = b.decompressed ? 1 : 0;
    }
    rearm_cpu_streams(chip);
}

// What a caller-sized expansion produces: the smaller of the request and the buffer, at most 65,535.
uint32_t caller_count(uint32_t length, uint32_t capacity)
{
    uint32_t count = length < capacity ? length : capacity;
    return count < kMaxCallerBlock ? count : kMaxCallerBlock;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Lifecycle

bool sdd1_built()
{
    return true;
}

Sdd1 *sdd1_create(const uint8_t *rom, size_t rom_size, uint8_t *, size_t)
{
    Sdd1 *chip = static_cast<Sdd1 *>(std::calloc(1, sizeof(Sdd1)));
    if (!chip)
        return nullptr;
    chip->rom = rom;
    // The chip addresses 16 MiB; a larger image is cut to what its pages can reach.
    chip->romSize = rom ? (uint32_t)(rom_size < 0x1000000 ? rom_size : 0x1000000) : 0;
    return chip;
}

void sdd1_destroy(Sdd1 *chip)
{
    if (!chip)
        return;
    release_all_streams(chip);
    std::free(chip);
}

void sdd1_reset(Sdd1 *chip)
{
    if (!chip)
        return;
    release_all_streams(chip);
    chip->dmaEnable = 0;
    chip->decompressionEnable = 0;
    for (int r = 0; r < 4; r++)
        chip->bankRegister[r] = (uint8_t)r;
    std::memset(chip->dma, 0, sizeof(chip->dma));
    std::memset(chip->cpu, 0, sizeof(chip->cpu));
}

void sdd1_sync(Sdd1 *, uint64_t)
{
}

void sdd1_saveload(Sdd1 *chip, SaveLoadStream *stream)
{
    if (!chip || !stream)
        return;
    const bool writing = RtlStateStreamWriting(stream);
    Sdd1SaveBlock block = {};
    if (writing)
        pack_block(chip, &block);
    stream->func(stream, &block, sizeof(block));
    if (writing || RtlStateStreamFailed(stream))
        return;
    unpack_block(chip, block);
}

// ---------------------------------------------------------------------------------------------------
// Registers

uint8_t sdd1_read(Sdd1 *chip, uint16_t address)
{
    if (!chip)
        return 0;
    switch (address) {
    case 0x4800:
        return chip->dmaEnable;
    case 0x4801:
        return chip->decompressionEnable;
    case 0x4804:
    case 0x4805:
    case 0x4806:
    case 0x4807:
        return chip->bankRegister[address - 0x4804];
    default:
        return 0;
    }
}

void sdd1_write(Sdd1 *chip, uint16_t address, uint8_t value)
{
    if (!chip || (address & 0xFFF8) != 0x4800)
        return;
    if ((address == 0x4800 || address == 0x4801) && take_line(&s_write_lines, 30))
        std::fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", address & 0xF, value, address);
    switch (address) {
    case 0x4800:
        chip->dmaEnable = value;
        break;
    case 0x4801:
        chip->decompressionEnable = value;
        rearm_cpu_streams(chip);
        break;
    case 0x4804:
    case 0x4805:
    case 0x4806:
    case 0x4807:
        chip->bankRegister[address - 0x4804] = value & kBankRegisterMask;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------
// Mapping

int64_t sdd1_mmc_offset(Sdd1 *chip, uint32_t addr24)
{
    if (!chip)
        return -1;
    int64_t offset = mapped_offset(chip, addr24);
    if (offset >= 0 && mmc_map_on() && in_mmc_map_page(addr24 & kAddressMask))
        std::fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n", addr24 & kAddressMask,
                     (uint32_t)offset, chip->bankRegister[0], chip->bankRegister[1], chip->bankRegister[2],
                     chip->bankRegister[3]);
    return offset;
}

int64_t sdd1_lorom_window_offset(Sdd1 *chip, uint8_t bank, uint16_t address)
{
    if (!chip || !chip->rom || chip->romSize == 0 || address < 0x8000 || (bank & 0x40))
        return -1;
    uint8_t b = bank & 0x7F;
    bool mirrorLow = bank >= 0x20 && bank <= 0x3F && (chip->bankRegister[1] & kLoRomMirrorBit);
    bool mirrorHigh = bank >= 0xA0 && bank <= 0xBF && (chip->bankRegister[3] & kLoRomMirrorBit);
    if (mirrorLow || mirrorHigh)
        b = bank & 0x1F;
    uint32_t offset = (uint32_t)b * 0x8000 + (address & 0x7FFF);
    return offset < chip->romSize ? (int64_t)offset : -1;
}

uint8_t sdd1_mmc_read(Sdd1 *chip, uint32_t addr24)
{
    if (!chip)
        return 0;
    int64_t offset = sdd1_mmc_offset(chip, addr24);
    uint8_t value = offset < 0 ? 0 : chip->rom[offset];
    if (take_line(&s_mmc_read_lines, 50))
        std::fprintf(stderr,
                     "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X "
                     "r4806=%02X r4807=%02X)\n",
                     addr24 & kAddressMask, page_offset(chip, addr24), chip->romSize, offset < 0 ? 0xFF : value,
                     chip->bankRegister[0], chip->bankRegister[1], chip->bankRegister[2], chip->bankRegister[3]);
    return value;
}

// ---------------------------------------------------------------------------------------------------
// CPU-read streams

void sdd1_dma_channel_write(Sdd1 *chip, uint16_t address, uint8_t value)
{
    if (!chip || address < 0x4300 || address > 0x437F)
        return;
    const uint32_t n = (address >> 4) & 7;
    Sdd1CpuReadStream &s = chip->cpu[n];
    switch (address & 0xF) {
    case 0x2:
        s.source = (s.source & 0xFFFFFF00u) | value;
        break;
    case 0x3:
        s.source = (s.source & 0xFFFF00FFu) | (uint32_t)value << 8;
        break;
    case 0x4:
        s.source = (s.source & 0x0000FFFFu) | (uint32_t)value << 16;
        break;
    case 0x5:
        s.size = (uint16_t)((s.size & 0xFF00) | value);
        break;
    case 0x6:
        s.size = (uint16_t)((s.size & 0x00FF) | value << 8);
        break;
    default:
        return;
    }
    if (take_line(&s_channel_write_lines, 30))
        std::fprintf(stderr, "[SDD1_CH_WRITE] ch%u $%04X=$%02X\n", n, address, value);
}

bool sdd1_cpu_read(Sdd1 *chip, uint32_t addr24, uint8_t *out)
{
    if (!chip || !out)
        return false;
    addr24 &= kAddressMask;
    const uint8_t enabled = chip->dmaEnable & chip->decompressionEnable;
    if (take_line(&s_cpu_read_lines, 20))
        std::fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", addr24, enabled,
                     chip->dmaEnable, chip->decompressionEnable);
    if (!enabled)
        return false;
    for (uint32_t n = 0; n < 8; n++) {
        Sdd1CpuReadStream &s = chip->cpu[n];
        if (!((enabled >> n) & 1) || s.source != addr24)
            continue;
        if (!s.data && !expand_cpu_stream(chip, n, addr24))
            return false;
        if (s.readPosition >= s.dataLength)
            continue;
        *out = s.data[s.readPosition++];
        if (s.readPosition >= s.dataLength) {
            release_cpu_data(s);
            s.armed = 0;
            clear_decompression_bit(chip, n);
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// DMA streams

void sdd1_dma_init(Sdd1 *chip, uint32_t channel, uint32_t source24, uint32_t byte_count)
{
    if (!chip || channel > 7)
        return;
    Sdd1DmaStream &s = chip->dma[channel];
    release_dma_data(s);
    if (!channel_enabled(chip, channel) || !chip->rom || chip->romSize == 0) {
        // A transfer without decompression reads ROM: an old stream of the channel must not feed it.
        s.active = 0;
        return;
    }
    s.active = 1;
    s.source = source24 & kAddressMask;
    s.streamAddress = s.source;
    s.remaining = byte_count == 0 ? kMaxBlock : (byte_count < kMaxBlock ? byte_count : kMaxBlock);
    s.decompressed = 0;
}

bool sdd1_dma_active(Sdd1 *chip, uint32_t channel)
{
    if (!chip || channel > 7)
        return false;
    return chip->dma[channel].active && chip->dma[channel].remaining != 0;
}

uint8_t sdd1_dma_get_byte(Sdd1 *chip, uint32_t channel)
{
    if (!sdd1_dma_active(chip, channel))
        return 0;
    Sdd1DmaStream &s = chip->dma[channel];
    if (!s.data && !expand_dma_stream(chip, channel)) {
        end_dma_stream(chip, channel);
        return 0;
    }
    uint8_t value = s.readPosition < s.dataLength ? s.data[s.readPosition] : 0;
    s.readPosition += 1;
    s.remaining -= 1;
    if (s.remaining == 0)
        end_dma_stream(chip, channel);
    return value;
}

uint32_t sdd1_dma_src_addr(Sdd1 *chip, uint32_t channel)
{
    if (!chip || channel > 7)
        return 0;
    return chip->dma[channel].source;
}

// ---------------------------------------------------------------------------------------------------
// Whole-block expansion for tools and tests

uint32_t sdd1_decompress(uint8_t *output, const uint8_t *input, size_t input_size, uint16_t length)
{
    if (!output)
        return 0;
    const uint32_t count = length ? length : kMaxBlock;
    MemoryInput memory{input, input ? input_size : 0};
    expand(Sdd1Input{memory_input_byte, &memory}, 0, output, count);
    if (take_line(&s_test_decomp_lines, 10)) {
        std::fprintf(stderr, "[SDD1_DECOMP_TEST] len=%d first16: ", (int)count);
        print_first16(output, count);
    }
    return count;
}

uint32_t sdd1_decompress_to_buf(Sdd1 *chip, uint32_t addr24, uint32_t length, uint8_t *output, uint32_t capacity)
{
    if (!chip || !output || length == 0 || capacity == 0 || !chip->rom || chip->romSize == 0)
        return 0;
    const uint32_t count = caller_count(length, capacity);
    expand(rom_input(chip), addr24 & kAddressMask, output, count);
    return count;
}

uint32_t sdd1_test_decompress(Sdd1 *chip, uint32_t addr24, uint32_t length, uint8_t *output, uint32_t capacity)
{
    if (!chip || !output || length == 0 || capacity == 0)
        return 0;
    const int64_t offset = mapped_offset(chip, addr24);
    if (offset < 0)
        return 0;
    const uint32_t count = caller_count(length, capacity);
    const uint32_t scratchSize = count + kTestScratchSlack;
    uint8_t *scratch = static_cast<uint8_t *>(std::calloc(1, scratchSize));
    if (!scratch)
        return 0;
    uint32_t available = chip->romSize - (uint32_t)offset;
    std::memcpy(scratch, chip->rom + offset, available < scratchSize ? available : scratchSize);
    MemoryInput memory{scratch, scratchSize};
    expand(Sdd1Input{memory_input_byte, &memory}, 0, output, count);
    std::free(scratch);
    return count;
}
