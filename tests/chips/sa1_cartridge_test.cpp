// The SA-1 with both processors running the assembled sa1pair cartridge through the runtime's frame
// loop: the results each processor leaves in work RAM, I-RAM and BW-RAM against values computed here,
// a snapshot taken while both run against the uninterrupted run, and hostile SA-1 blocks inside a
// snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "chips/sa1.h"
#include "console/cart.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "platform/platform_saveload_stream.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/snapshot.h"
#include "support/test_support.h"

namespace {

// Work RAM, I-RAM and BW-RAM addresses the cartridge uses (see its source).
constexpr uint32_t kNmiCount = 0x0002;
constexpr uint32_t kCpuIrqs = 0x0010;
constexpr uint32_t kMessage = 0x0012;
constexpr uint32_t kRomEntries = 0x0014;
constexpr uint32_t kReplacedEntries = 0x0015;
constexpr uint32_t kConversionIrqs = 0x0016;
constexpr uint32_t kReadback = 0x0020;
constexpr uint32_t kFailed = 0x0060;
constexpr uint32_t kDone = 0x0061;
constexpr uint16_t kIram = 0x3000;
constexpr uint16_t kStage = 0x000;
constexpr uint16_t kTimerIrqs = 0x010;
constexpr uint16_t kDmaIrqs = 0x011;
constexpr uint16_t kScpuIrqs = 0x012;
constexpr uint16_t kLatchV = 0x014;
constexpr uint16_t kBusy = 0x020;
constexpr uint16_t kDmaDest = 0x100;
constexpr uint32_t kBitmapAt = 0x1000;
constexpr uint32_t kVramTiles = 0x2000;

uint8_t dma_table(uint32_t k)
{
    return (uint8_t)(k * 29 + 3);
}

uint8_t bitmap(uint32_t k)
{
    return (uint8_t)(k * 37 + 11);
}

// The two 4 bpp characters of the 16 x 8 bitmap (8 bytes a line, the left pixel in the low nibble) as
// SNES planar tiles: planes 0/1 interleaved by row, then planes 2/3.
std::vector<uint8_t> planar_tiles()
{
    std::vector<uint8_t> out(64);
    for (uint32_t tile = 0; tile < 2; tile++) {
        for (uint32_t row = 0; row < 8; row++) {
            for (uint32_t x = 0; x < 8; x++) {
                uint32_t column = tile * 8 + x;
                uint8_t byte = bitmap(row * 8 + column / 2);
                uint8_t pixel = column & 1 ? byte >> 4 : byte & 15;
                for (uint32_t plane = 0; plane < 4; plane++)
                    if (pixel >> plane & 1)
                        out[tile * 32 + (plane / 2) * 16 + row * 2 + plane % 2] |= (uint8_t)(0x80 >> x);
            }
        }
    }
    return out;
}

void put_le(std::vector<uint8_t> &out, uint64_t value, int bytes)
{
    for (int k = 0; k < bytes; k++)
        out.push_back((uint8_t)(value >> (8 * k)));
}

// What the SA-1 writes to BW-RAM $0000-$000D: -1234 x 567, -7 / 2 (remainder 1, quotient -4), the sum
// 300 x 400 - 1000 x 50 + 32767 x 32767 and its overflow flag.
std::vector<uint8_t> arithmetic_results()
{
    std::vector<uint8_t> out;
    put_le(out, (uint32_t)(-1234 * 567), 4);
    put_le(out, 1u << 16 | (uint16_t)-4, 4);
    put_le(out, (uint64_t)(300 * 400 - 1000 * 50 + 32767LL * 32767), 5);
    out.push_back(0);
    return out;
}

class Sa1CartridgeTest : public ::testing::Test {
protected:
    std::vector<uint8_t> image;

    void SetUp() override
    {
        image = testsupport::read_file(testsupport::cartridge_dir() / "sa1pair.sfc");
        ASSERT_FALSE(image.empty()) << "sa1pair.sfc was not assembled";
        snes_generic_frame_driver_set_boot_policy(nullptr);
        RtlRegisterGame(snes_generic_frame_driver_game_info("sa1pair"));
        ASSERT_NE(SnesInit(image.data(), image.size()), nullptr);
        ASSERT_NE(cart()->sa1, nullptr);
    }

    void TearDown() override
    {
        SnesFree();
        RtlRegisterGame(nullptr);
    }

    static Cart *cart() { return g_snes->cart; }
    static Sa1 *chip() { return cart()->sa1; }
    static void frames(int n)
    {
        for (int k = 0; k < n; k++)
            RtlRunFrame(0);
    }
    static uint8_t iram(uint16_t offset) { return *sa1_cpu_memory_ptr(chip(), 0, (uint16_t)(kIram + offset)); }
    static uint16_t iram_word(uint16_t offset) { return (uint16_t)(iram(offset) | iram(offset + 1) << 8); }
    static std::vector<uint8_t> bwram() { return {cart()->sram, cart()->sram + cart()->sramSize}; }
    static std::vector<uint8_t> iram_bytes()
    {
        const uint8_t *p = sa1_cpu_memory_ptr(chip(), 0, kIram);
        return {p, p + kSa1IramSize};
    }
    static std::vector<uint8_t> wram() { return {g_ram, g_ram + 0x20000}; }
};

TEST_F(Sa1CartridgeTest, BothProcessorsLeaveTheResultsComputedHere)
{
    frames(10);
    ASSERT_EQ(g_ram[kDone], 1) << "the S-CPU never finished its checks";

    std::vector<uint8_t> expected_arithmetic = arithmetic_results();
    EXPECT_EQ(std::vector<uint8_t>(cart()->sram, cart()->sram + expected_arithmetic.size()), expected_arithmetic);

    // The timer IRQ came once, on line 10; both DMAs ended with an IRQ; the ROM table is in I-RAM.
    EXPECT_EQ(iram(kTimerIrqs), 1);
    EXPECT_EQ(iram_word(kLatchV), 10);
    EXPECT_EQ(iram(kDmaIrqs), 2);
    for (uint32_t k = 0; k < 64; k++) {
        EXPECT_EQ(iram((uint16_t)(kDmaDest + k)), dma_table(k)) << k;
        EXPECT_EQ(cart()->sram[kBitmapAt + k], bitmap(k)) << k;
    }

    // Conversion 1 read by the S-CPU's DMA: planar tiles in VRAM and in the read-back copy.
    std::vector<uint8_t> tiles = planar_tiles();
    for (uint32_t k = 0; k < 32; k++) {
        uint16_t word = g_ppu->vram[kVramTiles + k];
        EXPECT_EQ(word & 0xFF, tiles[2 * k]) << "VRAM word " << k;
        EXPECT_EQ(word >> 8, tiles[2 * k + 1]) << "VRAM word " << k;
    }
    EXPECT_EQ(std::vector<uint8_t>(g_ram + kReadback, g_ram + kReadback + 64), tiles);
    EXPECT_EQ(g_ram[kConversionIrqs], 1);

    // The IRQs both ways: the conversion IRQ through the ROM's vector, the SA-1's through its
    // replacement with message 5; the S-CPU's IRQ taken once by the SA-1.
    EXPECT_EQ(g_ram[kCpuIrqs], 1);
    EXPECT_EQ(g_ram[kMessage], 5);
    EXPECT_EQ(g_ram[kRomEntries], 1);
    EXPECT_EQ(g_ram[kReplacedEntries], 1);
    EXPECT_EQ(iram(kScpuIrqs), 1);
    EXPECT_EQ(iram(kStage), 3);
    EXPECT_EQ(g_ram[kFailed], 0) << "the cartridge's own checks failed";

    // Both go on running: the NMI counts frames and the SA-1's busy counter moves between them.
    uint16_t nmi = (uint16_t)(g_ram[kNmiCount] | g_ram[kNmiCount + 1] << 8);
    uint16_t busy = iram_word(kBusy);
    frames(2);
    EXPECT_EQ((uint16_t)(g_ram[kNmiCount] | g_ram[kNmiCount + 1] << 8), nmi + 2);
    EXPECT_NE(iram_word(kBusy), busy);
}

TEST_F(Sa1CartridgeTest, SnapshotWhileBothRunRepeatsTheUninterruptedRun)
{
    // Taken in the middle of the SA-1's work (after a frame) and once both idle or loop (after ten).
    for (int taken_at : {1, 10}) {
        SCOPED_TRACE(taken_at);
        SnesFree();
        ASSERT_NE(SnesInit(image.data(), image.size()), nullptr);
        frames(taken_at);
        uint64_t size = RtlSaveSnapshotToMemory(nullptr, 0);
        ASSERT_GT(size, 0u);
        std::vector<uint8_t> snapshot(size);
        ASSERT_EQ(RtlSaveSnapshotToMemory(snapshot.data(), size), size);

        struct State {
            std::vector<uint8_t> wram, iram, bwram;
        };
        std::vector<State> straight;
        for (int k = 0; k < 6; k++) {
            frames(1);
            straight.push_back({wram(), iram_bytes(), bwram()});
        }
        ASSERT_TRUE(RtlLoadSnapshotFromMemory(snapshot.data(), snapshot.size()));
        for (int k = 0; k < 6; k++) {
            frames(1);
            EXPECT_EQ(wram(), straight[k].wram) << "frame " << k;
            EXPECT_EQ(iram_bytes(), straight[k].iram) << "frame " << k;
            EXPECT_EQ(bwram(), straight[k].bwram) << "frame " << k;
        }
    }
}

// Seeded bit flips over the SA-1's block inside a snapshot: each load is refused or brings every value
// into range, and a frame then runs (the sanitizer build catches an out-of-range index or shift).
TEST_F(Sa1CartridgeTest, HostileSa1BlocksInASnapshotLoadInRangeOrAreRefused)
{
    frames(3);
    uint64_t size = RtlSaveSnapshotToMemory(nullptr, 0);
    std::vector<uint8_t> good(size);
    ASSERT_EQ(RtlSaveSnapshotToMemory(good.data(), size), size);

    // The SA-1's block is found by saving it alone and looking for it in the snapshot.
    std::vector<uint8_t> block(kSa1SaveBlockSize);
    MemorySaveLoadStream writer = memory_stream_writer(block.data(), block.size());
    sa1_saveload(chip(), &writer.base);
    auto at = std::search(good.begin(), good.end(), block.begin(), block.end());
    ASSERT_NE(at, good.end()) << "the SA-1 block is not in the snapshot";
    const size_t block_at = (size_t)(at - good.begin());

    std::mt19937 rng(0x5A1);
    int loaded = 0;
    for (int trial = 0; trial < 40; trial++) {
        std::vector<uint8_t> bad = good;
        for (int flip = 0; flip < 24; flip++) {
            size_t offset = block_at + rng() % kSa1SaveBlockSize;
            bad[offset] ^= (uint8_t)(1u << (rng() % 8));
        }
        if (RtlLoadSnapshotFromMemory(bad.data(), bad.size())) {
            loaded++;
            frames(1);
        }
        ASSERT_TRUE(RtlLoadSnapshotFromMemory(good.data(), good.size()));
    }
    EXPECT_GT(loaded, 0) << "every hostile block was refused: the test shows nothing";
}

}  // namespace
