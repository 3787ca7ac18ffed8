// S-DD1: the decoder against hand-derived streams and against an independent test encoder (every output
// type and context template), the page mapping and LoROM mirror, the registers, the DMA and CPU-read
// streams through a synthetic S-DD1 cartridge on the real machine and DMA unit, and the save block
// (layout, round trip, the restart of an expanded stream after a load, damaged blocks).
#include "chips/sdd1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chips/sdd1_encoder.h"
#include "console/cart.h"
#include "console/dma.h"
#include "console/machine_fixture.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "platform/platform_saveload_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Tile data with the kinds of structure graphics have: flat areas, repeated rows, sparse dots, noise.
Bytes make_tiles(uint32_t seed, size_t length)
{
    // A fixed seed makes every block reproducible, so a failing case can be rerun from the seed
    // printed by its trace.
    std::mt19937 rng(seed);
    Bytes out(length);
    size_t i = 0;
    while (i < length) {
        // Each stretch is 8 to 127 bytes long and uses one of five patterns, so a block mixes easy
        // and hard regions for the estimator.
        const size_t run = 8 + rng() % 120;
        const uint32_t kind = rng() % 5;
        for (size_t j = 0; j < run && i < length; ++j, ++i) {
            switch (kind) {
            case 0:
                out[i] = 0x00;
                break;
            case 1:
                out[i] = 0xFF;
                break;
            case 2:
                // Copying the byte two back repeats the previous row of the same plane, because
                // planar data interleaves a plane pair byte by byte; the first two bytes fall back
                // to 0x81.
                out[i] = i >= 2 ? out[i - 2] : 0x81;
                break;
            case 3:
                // About one byte in six gets a single set bit at a random position; the rest stay
                // zero.
                out[i] = rng() % 6 == 0 ? static_cast<uint8_t>(1u << (rng() % 8)) : 0x00;
                break;
            default:
                out[i] = static_cast<uint8_t>(rng());
                break;
            }
        }
    }
    return out;
}

// A length of 0 stands for 65536, so the buffer is sized to match, and the decompressor must
// report exactly that many bytes written.
Bytes decode(const Bytes &block, uint16_t length)
{
    Bytes out(length ? length : 0x10000);
    EXPECT_EQ(sdd1_decompress(out.data(), block.data(), block.size(), length), out.size());
    return out;
}

// Each byte becomes two upper-case hex digits and a space, so that a mismatch shows the differing
// byte in the failure message; buf holds those three characters plus the terminator.
std::string hex(const Bytes &bytes)
{
    std::string s;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof(buf), "%02X ", b);
        s += buf;
    }
    return s;
}

// A chip made directly over a ROM buffer, reset as the cartridge does it (pages 0-3).
struct ChipOverRom {
    // The chip is created over rom.data(), so the chip must never outlive this buffer.
    Bytes rom;
    Sdd1 *chip;
    explicit ChipOverRom(Bytes image) : rom(std::move(image)), chip(sdd1_create(rom.data(), rom.size(), nullptr, 0))
    {
        sdd1_reset(chip);
    }
    // The destructor body runs before members are destroyed, so the chip goes before the ROM it
    // reads.
    ~ChipOverRom() { sdd1_destroy(chip); }
    // Copying is deleted: a copy would destroy the same chip twice, and its chip would still point
    // into the other object's ROM.
    ChipOverRom(const ChipOverRom &) = delete;
    ChipOverRom &operator=(const ChipOverRom &) = delete;
};

// The first pass only counts bytes to size the buffer exactly, and the second writes into it; both
// passes must walk the same fields for the sizes to agree.
Bytes save_block(Sdd1 *chip)
{
    MemorySaveLoadStream counter = memory_stream_counter();
    sdd1_saveload(chip, &counter.base);
    Bytes block(counter.position);
    MemorySaveLoadStream writer = memory_stream_writer(block.data(), block.size());
    sdd1_saveload(chip, &writer.base);
    EXPECT_FALSE(writer.failed);
    return block;
}

// Success means the reader never ran short or failed; a load from a truncated block returns false.
bool load_block(Sdd1 *chip, const Bytes &block)
{
    MemorySaveLoadStream reader = memory_stream_reader(block.data(), block.size());
    sdd1_saveload(chip, &reader.base);
    return !reader.failed;
}

// Bytes come from the channel's stream in delivery order, one call per byte.
Bytes take_dma_bytes(Sdd1 *chip, uint32_t channel, size_t count)
{
    Bytes out;
    for (size_t i = 0; i < count; ++i)
        out.push_back(sdd1_dma_get_byte(chip, channel));
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Decoder

TEST(Sdd1Decoder, HandDerivedStreams)
{
    // The header's upper nibble picks output type and template; each expected output is the
    // decoder's result for the given bytes followed by zero input.
    struct Case {
        const char *name;
        Bytes input;
        Bytes expected;
    } cases[] = {
        {"zeros, 2 planes", {0x00}, Bytes(64, 0)},
        {"zeros, 8 planes, template 01", {0x50}, Bytes(130, 0)},
        {"zeros, 4 planes, template 10", {0xA0}, Bytes(96, 0)},
        {"zeros, packed, template 11", {0xF0}, Bytes(40, 0)},
        {"all ones, 2 planes, template 00", {0x0F, 0xFF, 0xFF, 0xFF, 0xFF}, {0xC5, 0xC5, 0xFE, 0xFE}},
        {"all ones, packed, template 11", {0xFF, 0xFF, 0xFF}, {0xC3, 0x33}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Input past the given bytes reads as 0: exactly the all-zero case, and no bytes beyond.
        EXPECT_EQ(hex(decode(c.input, static_cast<uint16_t>(c.expected.size()))), hex(c.expected));
    }
}

// Four types times four templates times three sizes give 48 cases, each with its own seed, from 36
// upwards.
TEST(Sdd1Decoder, RoundTripsEveryOutputTypeAndTemplate)
{
    const uint8_t types[] = {sdd1enc::kTwoPlanes, sdd1enc::kFourPlanes, sdd1enc::kEightPlanes, sdd1enc::kPacked};
    uint32_t seed = 36;
    for (uint8_t type : types) {
        for (uint8_t tmpl = 0x00; tmpl <= 0x30; tmpl += 0x10) {
            for (size_t tiles : {1u, 5u, 40u}) {
                SCOPED_TRACE(testing::Message() << "header " << std::hex << int(type | tmpl) << std::dec << ", "
                                                << tiles << " tiles, seed " << seed);
                const Bytes data = make_tiles(seed++, tiles * 64);
                const Bytes block = sdd1enc::encode(type | tmpl, data);
                // The encoder keeps only the header's upper nibble and packs the first codeword
                // bits into the low nibble of that byte.
                ASSERT_EQ(block[0] & 0xF0, type | tmpl);
                EXPECT_EQ(decode(block, static_cast<uint16_t>(data.size())), data);
            }
        }
    }
}

TEST(Sdd1Decoder, LongRunsReachTheWideGeneratorsAndCompress)
{
    // Mostly-zero planes drive the contexts up the ladder to the 128-bit runs; the block must shrink.
    Bytes data(4096, 0);
    // One set bit every 331 bytes marks 13 bytes (0, 331, ... 3972) and leaves the rest zero.
    for (size_t i = 0; i < data.size(); i += 331)
        data[i] = 0x10;
    const Bytes block = sdd1enc::encode(0x00, data);
    // 4096 / 20 is 204, so the whole block must fit in fewer than 204 bytes.
    EXPECT_LT(block.size(), data.size() / 20);
    EXPECT_EQ(decode(block, static_cast<uint16_t>(data.size())), data);
}

TEST(Sdd1Decoder, LengthZeroMeans65536)
{
    const Bytes data = make_tiles(9001, 0x10000);
    // 0x90 is four planes with template 01; decode() sizes its buffer to 0x10000 for length 0.
    const Bytes block = sdd1enc::encode(0x90, data);
    EXPECT_EQ(decode(block, 0), data);
}

TEST(Sdd1Decoder, OddLengthEndsAfterTheFirstByteOfTheLastPair)
{
    // Noise costs about a bit of input per bit of output, so one pair more moves the input by bytes.
    std::mt19937 rng(77);
    Bytes data(256);
    for (uint8_t &b : data)
        b = static_cast<uint8_t>(rng());
    // 0x80 is four planes with template 00; the block goes at ROM offset 0, which is $C0:0000
    // under the reset page 0.
    const Bytes block = sdd1enc::encode(0x80, data);
    Bytes rom(0x100000, 0);
    std::copy(block.begin(), block.end(), rom.begin());
    ChipOverRom c(rom);
    // Only the $4800 bit is set once here; the lambda sets the $4801 bit before every transfer
    // because a finished expansion clears it.
    sdd1_write(c.chip, 0x4800, 0x01);

    // Where the input stops for a transfer of n bytes from $C0:0000.
    auto stop_after = [&](uint32_t n, Bytes *out) {
        sdd1_write(c.chip, 0x4801, 0x01);
        sdd1_dma_init(c.chip, 0, 0xC00000, n);
        *out = take_dma_bytes(c.chip, 0, 1);
        // The address is taken after the first byte; it differs between 36 and 37 bytes, so the
        // test relies on the first byte already having consumed the input for the whole transfer.
        uint32_t stop = c.chip->dma[0].streamAddress;
        Bytes rest = take_dma_bytes(c.chip, 0, n - 1);
        out->insert(out->end(), rest.begin(), rest.end());
        return stop;
    };
    Bytes odd, even, shorter;
    // 37 and 38 bytes end in the same byte pair (bytes 36 and 37), while 36 bytes end one pair
    // earlier.
    const uint32_t at_odd = stop_after(37, &odd);
    const uint32_t at_even = stop_after(38, &even);
    const uint32_t at_shorter = stop_after(36, &shorter);
    EXPECT_EQ(odd, Bytes(data.begin(), data.begin() + 37));
    EXPECT_EQ(even, Bytes(data.begin(), data.begin() + 38));
    EXPECT_EQ(at_odd, at_even); // the last pair's second byte was decoded, not delivered
    EXPECT_LT(at_shorter, at_odd);

    // From memory: nothing is written past the odd length.
    Bytes out(37 + 8, 0xEE);
    // The return value is the odd length itself, and the 0xEE canary after byte 37 must survive.
    EXPECT_EQ(sdd1_decompress(out.data(), block.data(), block.size(), 37), 37u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 37), Bytes(data.begin(), data.begin() + 37));
    EXPECT_EQ(Bytes(out.begin() + 37, out.end()), Bytes(8, 0xEE));
}

TEST(Sdd1Decoder, CallerSizedExpansionsFromRom)
{
    const Bytes data = make_tiles(5, 0x10000);
    // 0x20 is two planes with template 10; the block sits at 0x123456 in a 2 MiB ROM.
    const Bytes block = sdd1enc::encode(0x20, data);
    Bytes rom(0x200000, 0);
    std::copy(block.begin(), block.end(), rom.begin() + 0x123456);
    ChipOverRom c(rom);
    // Page 1 covers offsets 0x100000-0x1FFFFF, so $D2:3456 maps to 0x100000 + 0x23456 = 0x123456,
    // the block's start.
    const uint32_t at = 0xD23456; // page 1

    struct Case {
        uint32_t length, capacity, expected;
    } cases[] = {
        {100, 200, 100}, {200, 100, 100}, {0x10000, 0x10000, 0xFFFF}, {0, 100, 0}, {100, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.length << " into " << k.capacity);
        // At least one byte keeps data() valid when the capacity is zero.
        Bytes out(std::max<uint32_t>(k.capacity, 1), 0xEE);
        uint8_t *dst = out.data();
        EXPECT_EQ(sdd1_decompress_to_buf(c.chip, at, k.length, dst, k.capacity), k.expected);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + k.expected), Bytes(data.begin(), data.begin() + k.expected));
        // Refilling with 0xEE between the two entry points lets the second check catch bytes the
        // first call did not write.
        std::fill(out.begin(), out.end(), 0xEE);
        EXPECT_EQ(sdd1_test_decompress(c.chip, at, k.length, dst, k.capacity), k.expected);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + k.expected), Bytes(data.begin(), data.begin() + k.expected));
        // The canary just past the expected count shows that nothing beyond it was written.
        if (k.expected < out.size()) {
            EXPECT_EQ(out[k.expected], 0xEE);
        }
    }
    uint8_t one = 0;
    // A null chip or a null destination yields zero bytes.
    EXPECT_EQ(sdd1_decompress_to_buf(nullptr, at, 1, &one, 1), 0u);
    EXPECT_EQ(sdd1_decompress_to_buf(c.chip, at, 1, nullptr, 1), 0u);
    EXPECT_EQ(sdd1_test_decompress(c.chip, 0xE00000, 1, &one, 1), 0u); // page 2 lies past the 2 MiB ROM
    EXPECT_EQ(sdd1_test_decompress(c.chip, 0x400000, 1, &one, 1), 0u); // not a page-mapped bank

    // A block at the very end of the ROM: the scratch copy and the ROM reader both stop at the end.
    Bytes tail_rom(0x100000, 0);
    // 0xC0 is packed with template 00; 64 zero bytes make a short block that ends exactly at the
    // ROM's last byte.
    const Bytes small = sdd1enc::encode(0xC0, Bytes(64, 0));
    std::copy(small.begin(), small.end(), tail_rom.end() - small.size());
    ChipOverRom t(tail_rom);
    const uint32_t tail_at = 0xC00000 + static_cast<uint32_t>(tail_rom.size() - small.size());
    Bytes out(4000, 0xEE);
    // 4000 bytes are asked for although the block is far shorter, so both readers must run past
    // the ROM end and keep going, as both return the full count.
    EXPECT_EQ(sdd1_test_decompress(t.chip, tail_at, 4000, out.data(), 4000), 4000u);
    EXPECT_EQ(sdd1_decompress_to_buf(t.chip, tail_at, 4000, out.data(), 4000), 4000u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 64), Bytes(64, 0));
}

TEST(Sdd1Decoder, ShortOrMissingInputReadsAsZeros)
{
    Bytes out(0x10000, 0xEE);
    // No input and length 0 still produce all 65536 bytes, every one zero.
    EXPECT_EQ(sdd1_decompress(out.data(), nullptr, 0, 0), 0x10000u);
    EXPECT_EQ(out, Bytes(0x10000, 0));
    const uint8_t ones[] = {0x3F};
    // A single input byte still yields the full 65536, the decoder reading as zeros past it.
    EXPECT_EQ(sdd1_decompress(out.data(), ones, 1, 0), 0x10000u); // reads far past the one byte
    // A null destination yields 0 and writes nothing.
    EXPECT_EQ(sdd1_decompress(nullptr, ones, 1, 4), 0u);
}

// ---------------------------------------------------------------------------------------------------
// Mapping

TEST(Sdd1Mapping, PageRegistersMapBanksC0ToFF)
{
    // A 16 MiB ROM puts every page in range, so each case checks the mapping alone.
    ChipOverRom big(Bytes(0x1000000, 0));
    struct Case {
        uint8_t regs[4];
        uint32_t address;
        int64_t offset;
    } cases[] = {
        {{0, 1, 2, 3}, 0xC00000, 0x000000},    {{0, 1, 2, 3}, 0xCFFFFF, 0x0FFFFF},
        {{0, 1, 2, 3}, 0xD00000, 0x100000},    {{0, 1, 2, 3}, 0xE54321, 0x254321},
        {{0, 1, 2, 3}, 0xFFFFFF, 0x3FFFFF},    {{0x0F, 1, 2, 3}, 0xC01234, 0xF01234},
        {{0x8F, 1, 2, 3}, 0xC01234, 0xF01234}, {{0, 1, 2, 0x8A}, 0xF10002, 0xA10002},
        {{0xFF, 0, 0, 0}, 0xC00000, 0xF00000}, {{0, 1, 2, 3}, 0xBFFFFF, -1},
        {{0, 1, 2, 3}, 0x400000, -1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.address);
        // Registers stay as the previous case left them, which is harmless because every case
        // writes all four.
        for (int r = 0; r < 4; ++r)
            sdd1_write(big.chip, static_cast<uint16_t>(0x4804 + r), k.regs[r]);
        EXPECT_EQ(sdd1_mmc_offset(big.chip, k.address), k.offset);
    }

    Bytes image(0x200000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = machinetest::image_byte(i);
    // Reads are checked against the image byte at the mapped offset, so a wrong page would read a
    // different offset.
    ChipOverRom small(image);
    EXPECT_EQ(sdd1_mmc_offset(small.chip, 0xD00005), 0x100005);
    EXPECT_EQ(sdd1_mmc_read(small.chip, 0xD00005), image[0x100005]);
    EXPECT_EQ(sdd1_mmc_offset(small.chip, 0xE00000), -1); // page 2 lies past the ROM
    EXPECT_EQ(sdd1_mmc_read(small.chip, 0xE00000), 0);

    // With an empty ROM every offset is out of range, as it is for a null chip.
    ChipOverRom none(Bytes{});
    EXPECT_EQ(sdd1_mmc_offset(none.chip, 0xC00000), -1);
    EXPECT_EQ(sdd1_lorom_window_offset(none.chip, 0x00, 0x8000), -1);
    EXPECT_EQ(sdd1_mmc_offset(nullptr, 0xC00000), -1);
}

TEST(Sdd1Mapping, LoRomWindowAndItsMirrorSwitches)
{
    ChipOverRom c(Bytes(0x200000, 0));
    struct Case {
        uint8_t r4805, r4807, bank;
        uint16_t address;
        int64_t offset;
    } cases[] = {
        {0x00, 0x00, 0x00, 0x8000, 0x000000}, {0x00, 0x00, 0x21, 0x8123, 0x108123},
        {0x80, 0x00, 0x21, 0x8123, 0x008123}, {0x80, 0x00, 0x3F, 0xFFFF, 0x0FFFFF},
        {0x80, 0x00, 0x1F, 0x8000, 0x0F8000}, {0x80, 0x00, 0xA1, 0x8123, 0x108123},
        {0x00, 0x80, 0xA1, 0x8123, 0x008123}, {0x00, 0x80, 0x21, 0x8123, 0x108123},
        {0x00, 0x00, 0x80, 0x8000, 0x000000}, {0x00, 0x00, 0x00, 0x7FFF, -1},
        {0x00, 0x00, 0x40, 0x8000, -1},       {0x00, 0x00, 0x7D, 0x8000, -1}, // bank 6 bit set
        {0x00, 0x00, 0x3F, 0xFFFF, 0x1FFFFF},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(k.bank) << ":" << k.address << " r4805=" << int(k.r4805)
                                        << " r4807=" << int(k.r4807));
        sdd1_write(c.chip, 0x4805, k.r4805);
        sdd1_write(c.chip, 0x4807, k.r4807);
        EXPECT_EQ(sdd1_lorom_window_offset(c.chip, k.bank, k.address), k.offset);
    }
    ChipOverRom half(Bytes(0x100000, 0));
    // Bank $20 starts at 0x100000, one byte past the end of a 1 MiB ROM.
    EXPECT_EQ(sdd1_lorom_window_offset(half.chip, 0x20, 0x8000), -1); // past a 1 MiB ROM
}

TEST(Sdd1Chip, NullChipAndBadChannelsDoNothing)
{
    uint8_t value = 0x55;
    // Every call on a null chip returns zero or false and leaves the out-parameter untouched.
    EXPECT_EQ(sdd1_read(nullptr, 0x4800), 0);
    sdd1_write(nullptr, 0x4800, 1);
    sdd1_reset(nullptr);
    sdd1_destroy(nullptr);
    sdd1_dma_channel_write(nullptr, 0x4302, 1);
    sdd1_dma_init(nullptr, 0, 0xC00000, 1);
    EXPECT_FALSE(sdd1_dma_active(nullptr, 0));
    EXPECT_EQ(sdd1_dma_get_byte(nullptr, 0), 0);
    EXPECT_FALSE(sdd1_cpu_read(nullptr, 0xC00000, &value));
    EXPECT_EQ(sdd1_mmc_read(nullptr, 0xC00000), 0);
    EXPECT_EQ(sdd1_dma_src_addr(nullptr, 0), 0u);
    EXPECT_EQ(value, 0x55);

    ChipOverRom c(Bytes(0x100000, 0));
    sdd1_write(c.chip, 0x4800, 0xFF);
    sdd1_write(c.chip, 0x4801, 0xFF);
    // Channels run 0 to 7, so channel 8 is ignored even with every enable bit set.
    sdd1_dma_init(c.chip, 8, 0xC00000, 16);
    EXPECT_FALSE(sdd1_dma_active(c.chip, 8));
    EXPECT_EQ(sdd1_dma_get_byte(c.chip, 8), 0);
    EXPECT_EQ(sdd1_dma_src_addr(c.chip, 8), 0u);
    sdd1_dma_init(c.chip, 7, 0x1C01234, 16); // the source keeps 24 bits
    EXPECT_EQ(sdd1_dma_src_addr(c.chip, 7), 0xC01234u);
}

// ---------------------------------------------------------------------------------------------------
// Through a synthetic S-DD1 cartridge on the real machine

const uint32_t kTileBlockAt = 0x018000; // $C1:8000 with page 0: CPU-read streams serve $8000-$FFFF
const uint32_t kTileBlockSize = 1024;
const uint32_t kFullBlockAt = 0x100000; // $D0:0000 with page 1

struct CartBlocks {
    Bytes tiles, tilesBlock, full, fullBlock;
};

const CartBlocks &cart_blocks()
{
    // The blocks are built once and shared by every fixture image, so all tests see identical
    // data.
    static const CartBlocks blocks = [] {
        CartBlocks b;
        b.tiles = make_tiles(3601, kTileBlockSize);
        b.tilesBlock = sdd1enc::encode(0x90, b.tiles); // 4 planes, template 01
        b.full = make_tiles(3602, 0x10000);
        b.fullBlock = sdd1enc::encode(0x30, b.full); // 2 planes, template 11
        return b;
    }();
    return blocks;
}

class Sdd1CartTest : public machinetest::MachineTest {
  protected:
    Bytes image;

    void SetUp() override
    {
        // The image is 2 MiB with its header at 0x7FC0, the LoROM header position.
        machinetest::HeaderFields fields;
        fields.title = "TOPAZ REEF";
        fields.romSizeByte = 0x0B;
        image = machinetest::make_image(0x200000, 0x7FC0, fields);
        const CartBlocks &b = cart_blocks();
        // The compressed blocks go into the image before bring_up, so the machine sees them as
        // cartridge ROM.
        std::copy(b.tilesBlock.begin(), b.tilesBlock.end(), image.begin() + kTileBlockAt);
        std::copy(b.fullBlock.begin(), b.fullBlock.end(), image.begin() + kFullBlockAt);
        // Start-up output is captured and dropped to keep test logs quiet.
        testing::internal::CaptureStdout();
        bring_up(image);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(snes->cart->type, kCartSdd1);
        ASSERT_NE(chip(), nullptr);
    }

    Sdd1 *chip() { return snes->cart->sdd1; }
    void poke(uint32_t address, uint8_t value) { snes_write(snes, address, value); }
    uint8_t peek(uint32_t address) { return snes_read(snes, address); }

    // Channel c, mode 1 to VMDATAL/H, from source, size bytes; VRAM from word 0, incrementing after the high byte.
    void dma_to_vram(int c, uint32_t source, uint16_t size)
    {
        // Clearing VRAM first means leftovers from an earlier case cannot pass a check.
        std::memset(snes->ppu->vram, 0, sizeof(snes->ppu->vram));
        // $2115 = 0x80 steps the VRAM address after the high byte; $43x0 = 1 writes alternate
        // bytes to two registers, and $43x1 = 0x18 aims them at $2118/$2119.
        poke(0x2115, 0x80);
        poke(0x2116, 0x00);
        poke(0x2117, 0x00);
        const uint32_t base = 0x4300 + 0x10 * static_cast<uint32_t>(c);
        poke(base + 0, 0x01);
        poke(base + 1, 0x18);
        poke(base + 2, source & 0xFF);
        poke(base + 3, (source >> 8) & 0xFF);
        poke(base + 4, (source >> 16) & 0xFF);
        poke(base + 5, size & 0xFF);
        poke(base + 6, size >> 8);
        // Writing the channel's bit to $420B starts the transfer; a size of 0 runs 65536 bytes.
        poke(0x420B, static_cast<uint8_t>(1u << c));
    }
    Bytes vram_bytes(size_t count) const
    {
        Bytes out(count);
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<uint8_t>(snes->ppu->vram[i / 2] >> (8 * (i % 2)));
        return out;
    }
    Bytes rom_at(size_t offset, size_t count) const
    {
        return Bytes(image.begin() + static_cast<long>(offset), image.begin() + static_cast<long>(offset + count));
    }
};

TEST_F(Sdd1CartTest, DmaFromC0DecompressesOnlyWhenBothRegistersEnableTheChannel)
{
    const CartBlocks &b = cart_blocks();
    struct Case {
        const char *name;
        uint8_t r4800, r4801;
        int channel;
        bool expanded;
    } cases[] = {
        {"$4801 bit clear", 0x01, 0x00, 0, false},        {"$4800 bit clear", 0x00, 0x01, 0, false},
        {"another channel's bits", 0x02, 0x02, 0, false}, {"channel 0 enabled", 0x01, 0x01, 0, true},
        {"channel 5 among others", 0xFF, 0x21, 5, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        poke(0x4800, k.r4800);
        poke(0x4801, k.r4801);
        dma_to_vram(k.channel, 0xC18000, static_cast<uint16_t>(kTileBlockSize));
        EXPECT_EQ(vram_bytes(kTileBlockSize), k.expanded ? b.tiles : rom_at(kTileBlockAt, kTileBlockSize));
        const uint8_t bit = static_cast<uint8_t>(1u << k.channel);
        EXPECT_EQ(peek(0x4801), k.expanded ? (k.r4801 & ~bit) : k.r4801);
        EXPECT_EQ(peek(0x4800), k.r4800);
        EXPECT_FALSE(sdd1_dma_active(chip(), static_cast<uint32_t>(k.channel)));
    }
}

TEST_F(Sdd1CartTest, AStaleStreamNeverFeedsATransferWithoutDecompression)
{
    // A hand-made block: channel 0 mid-stream with 100 bytes to go, but $4801 says no decompression.
    Bytes block(118, 0);
    block[0] = 0x01;
    const Bytes ch0 = {1, 0x00, 0x80, 0xC1, 0x00, 0x00, 0x80, 0xC1, 0x00, 100, 0, 0, 0, 0};
    std::copy(ch0.begin(), ch0.end(), block.begin() + 6);
    // $4801 stays zero here, so the transfer must read raw ROM and drop the stale stream.
    ASSERT_TRUE(load_block(chip(), block));
    ASSERT_TRUE(sdd1_dma_active(chip(), 0));
    dma_to_vram(0, 0xC18000, 64);
    EXPECT_EQ(vram_bytes(64), rom_at(kTileBlockAt, 64));
    EXPECT_FALSE(sdd1_dma_active(chip(), 0));
}

TEST_F(Sdd1CartTest, DmaCountZeroExpands65536Bytes)
{
    poke(0x4800, 0x04);
    poke(0x4801, 0x04);
    // Channel 2 reads $D0:0000 through page 1, where the 64 KiB block sits.
    dma_to_vram(2, 0xD00000, 0);
    EXPECT_EQ(vram_bytes(0x10000), cart_blocks().full);
    EXPECT_EQ(peek(0x4801), 0x00);
    // The DMA unit ends with its count at zero and the channel disarmed, as after any finished
    // transfer.
    EXPECT_EQ(snes->dma->channel[2].size, 0);
    EXPECT_EQ(snes->dma->channel[2].dmaArmed, 0);
    EXPECT_FALSE(sdd1_dma_active(chip(), 2));
}

TEST_F(Sdd1CartTest, CpuReadStreamServesItsSourceThenFallsBackToRom)
{
    const CartBlocks &b = cart_blocks();
    const uint16_t size = 300;
    // Writes to channel 3's registers reach the chip through the bus, which gives it the source
    // and size for a CPU-read stream.
    poke(0x4332, 0x00); // channel 3: source $C1:8000, size 300 (copied by the bus to the chip)
    poke(0x4333, 0x80);
    poke(0x4334, 0xC1);
    poke(0x4335, size & 0xFF);
    poke(0x4336, size >> 8);
    poke(0x4800, 0x08);
    poke(0x4801, 0x08);

    // Only reads of the source address itself are served from the stream.
    EXPECT_EQ(peek(0xC18001), image[kTileBlockAt + 1]); // another address reads ROM
    Bytes got;
    for (int i = 0; i < 100; ++i)
        got.push_back(peek(0xC18000));
    // A $4801 write that leaves the channel enabled keeps the stream where it is.
    poke(0x4801, 0x08);
    for (int i = 100; i < size; ++i)
        got.push_back(peek(0xC18000));
    EXPECT_EQ(got, Bytes(b.tiles.begin(), b.tiles.begin() + size));
    // Once all 300 bytes are read, the channel's $4801 bit clears and the source address reads ROM
    // again.
    EXPECT_EQ(peek(0x4801), 0x00);
    EXPECT_EQ(peek(0xC18000), image[kTileBlockAt]);

    // Disarming mid-stream releases it; arming again starts over.
    poke(0x4801, 0x08);
    EXPECT_EQ(peek(0xC18000), b.tiles[0]);
    EXPECT_EQ(peek(0xC18000), b.tiles[1]);
    poke(0x4801, 0x00);
    EXPECT_EQ(peek(0xC18000), image[kTileBlockAt]);
    poke(0x4801, 0x08);
    EXPECT_EQ(peek(0xC18000), b.tiles[0]);
}

TEST_F(Sdd1CartTest, RegistersAndTheirWindow)
{
    // After reset the pages are 0 to 3.
    EXPECT_EQ(hex({peek(0x4804), peek(0x4805), peek(0x4806), peek(0x4807)}), "00 01 02 03 ");
    poke(0x4800, 0x5A);
    poke(0x4801, 0xA5);
    poke(0x4804, 0xFF);
    poke(0x4805, 0x81);
    poke(0x804806, 0x72); // the registers answer in banks $80-$BF too
    poke(0x4807, 0x0E);
    // $4804 keeps bits 7 and 0-3 only, so 0xFF reads 0x8F and 0x72 reads 0x02.
    const std::string regs = "5A A5 8F 81 02 0E ";
    auto read_regs = [&] {
        return hex({peek(0x4800), peek(0x4801), peek(0x4804), peek(0x4805), peek(0x4806), peek(0x4807)});
    };
    EXPECT_EQ(read_regs(), regs);
    EXPECT_EQ(peek(0x4802), 0);
    EXPECT_EQ(peek(0x4803), 0);
    EXPECT_EQ(peek(0x4808), 0);
    const Bytes before = save_block(chip());
    // The loop covers $4802-$4803 and $4808-$480F, jumping over the page registers; none of these
    // writes may change a register or the save block.
    for (uint16_t a = 0x4802; a <= 0x480F; ++a) {
        if (a == 0x4804)
            a = 0x4808;
        poke(a, 0xFF);
    }
    EXPECT_EQ(read_regs(), regs);
    EXPECT_EQ(save_block(chip()), before);

    // Reset clears both enable registers and restores pages 0 to 3.
    snes_reset(snes, true);
    EXPECT_EQ(read_regs(), "00 00 00 01 02 03 ");
}

TEST_F(Sdd1CartTest, CartridgeReadsFollowThePagesAndTheLoRomMirror)
{
    // Page 1 maps $D0:1234 to 0x101234; $21:8123 and its $A1 mirror both map through the LoROM
    // window to 0x108123.
    EXPECT_EQ(peek(0xD01234), image[0x101234]);
    EXPECT_EQ(peek(0x218123), image[0x108123]);
    EXPECT_EQ(peek(0xA18123), image[0x108123]);
    poke(0x4805, 0x80);
    EXPECT_EQ(peek(0xD01234), image[0x001234]); // page 0 now, and banks $20-$3F mirror $00-$1F
    EXPECT_EQ(peek(0x218123), image[0x008123]);
    EXPECT_EQ(peek(0xA18123), image[0x108123]);
    poke(0x4807, 0x80);
    EXPECT_EQ(peek(0xA18123), image[0x008123]);
    // The ROM pointer follows the same mirror as reads.
    EXPECT_EQ(cart_getRomPtr(snes->cart, 0xA1, 0x8123), snes->cart->rom + 0x8123);

    EXPECT_EQ(peek(0xE00010), 0); // page 2 lies past the 2 MiB ROM
    EXPECT_EQ(cart_getRomPtr(snes->cart, 0xE0, 0x0010), nullptr);
    // 0x8F selects page 15, beyond the 2 MiB ROM, so reads give 0; 0x81 brings back page 1.
    poke(0x4804, 0x8F);
    EXPECT_EQ(peek(0xC00010), 0);
    poke(0x4804, 0x81);
    EXPECT_EQ(peek(0xC00010), image[0x100010]);
}

// ---------------------------------------------------------------------------------------------------
// Save block

TEST(Sdd1SaveBlock, LayoutAndRoundTrip)
{
    const Bytes data = make_tiles(11, 512);
    Bytes rom(0x100000, 0);
    // 0x40 is eight planes with template 00; at offset 0x2000 the block is $C0:2000 under page 0.
    const Bytes block = sdd1enc::encode(0x40, data);
    std::copy(block.begin(), block.end(), rom.begin() + 0x2000);
    ChipOverRom c(rom);
    // 0x84 enables channels 2 and 7; 0x8C for $4805 sets page 12 and the mirror bit.
    sdd1_write(c.chip, 0x4800, 0x84);
    sdd1_write(c.chip, 0x4801, 0x84);
    sdd1_write(c.chip, 0x4804, 0x00);
    sdd1_write(c.chip, 0x4805, 0x8C);
    sdd1_write(c.chip, 0x4806, 0x07);
    sdd1_write(c.chip, 0x4807, 0x0A);
    sdd1_dma_init(c.chip, 2, 0xC02000, 400);
    const Bytes first = take_dma_bytes(c.chip, 2, 10);
    EXPECT_EQ(first, Bytes(data.begin(), data.begin() + 10));

    const Bytes saved = save_block(c.chip);
    // 6 register bytes plus 8 channels of 14 bytes make 118.
    ASSERT_EQ(saved.size(), 118u);
    EXPECT_EQ(hex(Bytes(saved.begin(), saved.begin() + 6)), "84 84 00 8C 07 0A ");
    const uint32_t stop = c.chip->dma[2].streamAddress;
    EXPECT_GT(stop, 0xC02000u);
    EXPECT_LT(stop, 0xC02000u + block.size());
    Bytes expected(118, 0);
    const Bytes head = {0x84, 0x84, 0x00, 0x8C, 0x07, 0x0A};
    // After 10 of 400 bytes, 390 remain, stored little-endian as 86 01 00 00; channel 2's record
    // starts at 6 + 2 * 14 = 34.
    const Bytes ch2 = {1,    0x00, 0x20, 0xC0, 0x00, uint8_t(stop), uint8_t(stop >> 8), uint8_t(stop >> 16), 0,
                       0x86, 0x01, 0x00, 0x00, 1}; // active, source, stream address, 390 to go, expanded
    std::copy(head.begin(), head.end(), expected.begin());
    std::copy(ch2.begin(), ch2.end(), expected.begin() + 6 + 2 * 14);
    EXPECT_EQ(hex(saved), hex(expected));

    ChipOverRom d(rom);
    ASSERT_TRUE(load_block(d.chip, saved));
    // A fresh chip over the same ROM must save the identical block after loading it.
    EXPECT_EQ(save_block(d.chip), saved);
}

TEST(Sdd1SaveBlock, AnExpandedStreamRestartsFromItsSourceAfterALoad)
{
    const Bytes data = make_tiles(12, 640);
    Bytes rom(0x100000, 0);
    // 0xE0 is packed with template 10; this first full transfer sets the stream up at the same
    // source for the second one.
    const Bytes block = sdd1enc::encode(0xE0, data);
    std::copy(block.begin(), block.end(), rom.begin() + 0x4000);
    ChipOverRom c(rom);
    sdd1_write(c.chip, 0x4800, 0x01);
    sdd1_write(c.chip, 0x4801, 0x01);
    sdd1_dma_init(c.chip, 0, 0xC04000, 640);
    const Bytes whole = take_dma_bytes(c.chip, 0, 640);
    ASSERT_EQ(whole, data);

    sdd1_write(c.chip, 0x4801, 0x01);
    sdd1_dma_init(c.chip, 0, 0xC04000, 640);
    EXPECT_EQ(sdd1_dma_get_byte(c.chip, 0), data[0]);
    // The save is taken after one byte of the second transfer, with 639 to go.
    const Bytes saved = save_block(c.chip);

    ChipOverRom d(rom);
    ASSERT_TRUE(load_block(d.chip, saved));
    EXPECT_EQ(save_block(d.chip), saved); // the restart changes nothing until the next byte
    ASSERT_TRUE(sdd1_dma_active(d.chip, 0));
    // After the load the stream re-expands from its source, so it delivers from data[0] again
    // while the saved 639-byte count holds.
    EXPECT_EQ(take_dma_bytes(d.chip, 0, 639), Bytes(data.begin(), data.begin() + 639));
    EXPECT_FALSE(sdd1_dma_active(d.chip, 0));
    // The completed transfer clears the channel's $4801 bit, as on an unloaded chip.
    EXPECT_EQ(sdd1_read(d.chip, 0x4801), 0x00);
}

TEST(Sdd1SaveBlock, TruncatedBlocksAreRefusedAndChangeNothing)
{
    ChipOverRom c(Bytes(0x100000, 0));
    sdd1_write(c.chip, 0x4800, 0x01);
    sdd1_write(c.chip, 0x4801, 0x01);
    sdd1_dma_init(c.chip, 0, 0xC00000, 16);
    const Bytes before = save_block(c.chip);

    Bytes other = before;
    // Changing $4800 and $4804 in the copy makes any partial load show up in the next save.
    other[0] = 0x77;
    other[2] = 0x05;
    // Every length short of the full 118 bytes must be refused.
    for (size_t length = 0; length < 118; ++length) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(load_block(c.chip, Bytes(other.begin(), other.begin() + static_cast<long>(length))));
        EXPECT_EQ(save_block(c.chip), before);
    }
    // The armed 16-byte transfer is still intact and expands the zero ROM into zeros.
    EXPECT_EQ(take_dma_bytes(c.chip, 0, 16), Bytes(16, 0));
}

TEST_F(Sdd1CartTest, DamagedBlocksLoadWithinRangeAndTheNextDmaRunsCleanly)
{
    const CartBlocks &b = cart_blocks();
    std::mt19937 rng(118);
    poke(0x4800, 0xFF);
    poke(0x4801, 0xFF);
    const Bytes good = save_block(chip());

    // Every field at its most hostile value.
    ASSERT_TRUE(load_block(chip(), Bytes(118, 0xFF)));
    Bytes masked(118, 0xFF);
    for (int r = 0; r < 4; ++r)
        masked[2 + r] = 0x8F;
    // The resaved channel shows flags as 1, addresses kept to 24 bits with zero pads, and the
    // remaining count capped at 0x00010000, that is 65536.
    const Bytes channel = {1, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0x00, 0x00, 0x01, 0x00, 1};
    for (int n = 0; n < 8; ++n)
        std::copy(channel.begin(), channel.end(), masked.begin() + 6 + 14 * n);
    EXPECT_EQ(hex(save_block(chip())), hex(masked));
    EXPECT_EQ(take_dma_bytes(chip(), 7, 3), Bytes(3, 0)); // restarts at $FF:FFFF, page 15: unmapped, zeros

    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        Bytes block = good;
        // Every fourth round uses random bytes; the others flip 1 to 12 bits of the good block.
        if (round % 4 == 0) {
            for (uint8_t &byte : block)
                byte = static_cast<uint8_t>(rng());
        } else {
            for (int flips = 1 + static_cast<int>(rng() % 12); flips > 0; --flips)
                block[rng() % block.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
        // Keep the expansions a loaded stream may ask for small, so the rounds stay quick.
        for (int n = 0; n < 8; ++n)
            block[6 + 14 * n + 10] = block[6 + 14 * n + 11] = block[6 + 14 * n + 12] = 0;
        ASSERT_TRUE(load_block(chip(), block));

        const Bytes reloaded = save_block(chip());
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(reloaded[2 + r] & 0x70, 0);
        for (int n = 0; n < 8; ++n) {
            const uint8_t *ch = reloaded.data() + 6 + 14 * n;
            EXPECT_LE(ch[0], 1);
            EXPECT_EQ(ch[4], 0); // source and stream address keep 24 bits
            EXPECT_EQ(ch[8], 0);
            EXPECT_LE(ch[13], 1);
        }

        // Stale streams of other channels give their bytes without leaving their buffers.
        const uint32_t other = rng() % 8;
        // A random channel and a CPU read within banks $C0-$C3 exercise whatever stream was loaded
        // before the checked transfer.
        for (int i = 0; i < 3; ++i)
            sdd1_dma_get_byte(chip(), other);
        uint8_t value = 0;
        sdd1_cpu_read(chip(), 0xC00000 | (rng() & 0x3FFFF), &value);

        const int c = round % 8;
        const uint8_t bit = static_cast<uint8_t>(1u << c);
        poke(0x4800, static_cast<uint8_t>(peek(0x4800) | bit));
        poke(0x4801, static_cast<uint8_t>(peek(0x4801) | bit));
        // Page 0 for $C0-$CF puts $C1:8000 at the tile block's offset 0x018000.
        poke(0x4804, 0x00);
        dma_to_vram(c, 0xC18000, 64);
        // The checked transfer must expand the tiles cleanly whatever was loaded, then clear its
        // enable bit.
        EXPECT_EQ(vram_bytes(64), Bytes(b.tiles.begin(), b.tiles.begin() + 64));
        EXPECT_EQ(peek(0x4801) & bit, 0);
    }
}

} // namespace
