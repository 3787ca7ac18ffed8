// Cartridge: header scoring and copier headers, board types and their texts, mirroring, SRAM sizing,
// refusal of hostile sizes, the LoROM/HiROM maps, the public test cartridges, and a fuzz pass of random
// headers through the loader (meaningful under the sanitizer build).
#include "console/cart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "console/machine_fixture.h"
#include "console/snes.h"
#include "platform/platform_saveload_stream.h"
#include "support/test_support.h"

namespace {

using machinetest::HeaderFields;
using machinetest::image_byte;
using machinetest::make_image;
using machinetest::write_header;

// Each test gets a fresh machine from snes_init over g_ram and frees it in TearDown. The Cart
// object outlives individual loads, so cart() still answers after a refused load and shows the
// state the refusal left.
class CartTest : public ::testing::Test {
protected:
    Snes *snes = nullptr;
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before its body runs. That keeps every test from
        // dereferencing a null machine.
        snes = snes_init(g_ram);
        ASSERT_NE(snes, nullptr);
    }
    void TearDown() override { snes_free(snes); }

    // The cartridge is read through snes->cart on every call rather than cached, so tests always
    // see the current load's state.
    Cart *cart() { return snes->cart; }

    // Loads with the loader's output captured; returns the result.
    bool load(const std::vector<uint8_t> &image, std::string *err = nullptr, std::string *out = nullptr)
    {
        // Both streams are captured so the loader's log lines can be compared byte for byte. Each
        // capture is ended by its GetCaptured call on the one path through this function, which
        // leaves no capture open for the next load.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool ok = snes_loadRom(snes, image.data(), image.size());
        std::string o = testing::internal::GetCapturedStdout();
        std::string e = testing::internal::GetCapturedStderr();
        if (err)
            *err = e;
        if (out)
            *out = o;
        return ok;
    }
};

// 0x7FFF is one byte short of 32 KiB; 0x8000 is the smallest size that loads.
TEST_F(CartTest, TooSmallImageIsRefusedWithItsMessage)
{
    std::string err;
    std::vector<uint8_t> image(0x7FFF, 0);
    EXPECT_FALSE(load(image, &err));
    // The expected text must match the loader's message exactly, including its size in decimal and
    // the trailing newline.
    EXPECT_EQ(err, "Failed to load rom: rom to small (32767 bytes)\n");
    // A refusal leaves the cartridge typed none, with no ROM buffer.
    EXPECT_EQ(cart()->type, kCartNone);
    EXPECT_EQ(cart()->rom, nullptr);

    std::string out;
    EXPECT_TRUE(load(make_image(0x8000), &err, &out));
    // The printed cartType=1 is the value this same load reports as kCartLoRom.
    EXPECT_EQ(out, "[snes_load] name=CORVANE TEST          coproc=0 chips=0 maker=01 -> cartType=1\n");
    EXPECT_EQ(cart()->type, kCartLoRom);
    EXPECT_EQ(cart()->romSize, 0x8000u);
    EXPECT_EQ(cart()->sram, nullptr);
}

TEST_F(CartTest, CopierHeaderIsDroppedWhenItsCandidateWins)
{
    // 0x8200 is 32 KiB plus a 0x200-byte copier header, with the good header at 0x81C0 (0x7FC0 +
    // 0x200). The weakened header at 0x7FC0 loses, so the first 0x200 bytes are dropped: rom[1] is
    // image[0x201] and rom[0x7FFF] is image[0x81FF].
    std::vector<uint8_t> image = make_image(0x8200, 0x81C0);
    HeaderFields weak;
    weak.goodChecksum = false;
    weak.resetVector = 0x0000;  // reset vector below $8000: -20
    write_header(image, 0x7FC0, weak);
    ASSERT_TRUE(load(image));
    EXPECT_EQ(cart()->romSize, 0x8000u);
    EXPECT_EQ(cart()->romLoadedSize, 0x8000u);
    EXPECT_EQ(cart()->rom[1], image[0x201]);
    EXPECT_EQ(cart()->rom[0x7FFF], image[0x81FF]);
}

TEST_F(CartTest, ScoreTiesPreferTheLowerOffsetAndTheFirstCandidateCountsAtLeastZero)
{
    // Identical headers at $7FC0 and $FFC0: the LoROM candidate wins.
    std::vector<uint8_t> image = make_image(0x10000, 0x7FC0);
    // Default fields are written at both offsets, so the two scores tie and the tie goes to the
    // lower offset.
    write_header(image, 0xFFC0, HeaderFields{});
    ASSERT_TRUE(load(image));
    EXPECT_EQ(cart()->type, kCartLoRom);

    // A hopeless $7FC0 header still counts 0, so a $FFC0 header scoring below 0 loses to it...
    HeaderFields bad;
    bad.mapMode = 0x2F;
    bad.cartType = 0xDF;
    bad.region = 0x40;
    bad.goodChecksum = false;
    bad.resetVector = 0x0000;
    bad.firstOpcode = 0x00;
    // The HiROM candidate copies every bad field and fixes only map mode and cartridge type. The
    // readHeader check below confirms that this still scores below zero.
    HeaderFields weak_hirom = bad;
    weak_hirom.mapMode = 0x21;
    weak_hirom.cartType = 0x00;
    std::vector<uint8_t> image2 = make_image(0x10000, 0x7FC0, bad);
    write_header(image2, 0xFFC0, weak_hirom);
    CartHeader h{};
    // readHeader scores a single candidate at the given offset without loading anything.
    readHeader(image2.data(), image2.size(), 0xFFC0, &h);
    ASSERT_LT(h.score, 0);
    ASSERT_TRUE(load(image2));
    EXPECT_EQ(cart()->type, kCartLoRom);

    // ...and one scoring above 0 wins.
    HeaderFields hirom;
    // Default fields with a HiROM map mode score above zero, which beats the hopeless LoROM
    // header.
    hirom.mapMode = 0x21;
    std::vector<uint8_t> image3 = make_image(0x10000, 0x7FC0, bad);
    write_header(image3, 0xFFC0, hirom);
    ASSERT_TRUE(load(image3));
    EXPECT_EQ(cart()->type, kCartHiRom);
}

TEST_F(CartTest, HeaderFieldsAndScore)
{
    HeaderFields fields;
    // The 0x01 control byte shows as '.' in the parsed name. Byte 20, zeroed below, also shows as
    // '.', and the padded name is 21 characters.
    fields.title = "A\x01" "B";
    fields.mapMode = 0x30;
    fields.region = 2;
    std::vector<uint8_t> image = make_image(0x8000, 0x7FC0, fields);
    image[0x7FC0 + 20] = 0;  // title byte 20 is 0: header version 2, sub-type read
    // 0x7FBF is the byte just before the header base; with header version 2 it is read as the chip
    // sub-type.
    image[0x7FBF] = 0x77;
    CartHeader h{};
    readHeader(image.data(), image.size(), 0x7FC0, &h);
    EXPECT_EQ(std::string(h.name), "A.B                 .");
    EXPECT_EQ(h.headerVersion, 2);
    EXPECT_EQ(h.chipSubType, 0x77);
    // Region 2 is reported as PAL.
    EXPECT_TRUE(h.pal);
    EXPECT_EQ(h.layoutGuess, 1);
    // 10 (fast LoROM) + 8 + 7 (region) + 8 (checksum) + 8 (vector) + 6 (SEI)
    EXPECT_EQ(h.score, 47);
}

TEST_F(CartTest, ImageIsMirroredToAPowerOfTwo)
{
    // 0x180000 (1.5 MiB) rounds up to 0x200000. The top 0x80000 repeats the last 512 KiB of the
    // image, starting at 0x100000.
    std::vector<uint8_t> image = make_image(0x180000);
    ASSERT_TRUE(load(image));
    ASSERT_EQ(cart()->romSize, 0x200000u);
    EXPECT_EQ(cart()->romLoadedSize, 0x180000u);
    // A step of 0x1001 samples about 128 points, each on a different offset within its 4 KiB page.
    for (uint32_t k = 0; k < 0x80000; k += 0x1001)
        EXPECT_EQ(cart()->rom[0x180000 + k], cart()->rom[0x100000 + k]) << k;
    // The last real byte of the image stays in place, below the mirrored region.
    EXPECT_EQ(cart()->rom[0x17FFFF], image[0x17FFFF]);
}

TEST_F(CartTest, LoRomMap)
{
    HeaderFields fields;
    fields.cartType = 0x02;
    fields.ramSizeByte = 0x05;  // 32 KiB
    ASSERT_TRUE(load(make_image(0x40000, 0x7FC0, fields)));
    ASSERT_EQ(cart()->sramSize, 32768u);
    EXPECT_EQ(cart_read(cart(), 0x00, 0x8000), 0x78);  // the reset vector's opcode at file offset 0
    EXPECT_EQ(cart_read(cart(), 0x80, 0x8000), 0x78);
    // Each LoROM bank maps its upper 32 KiB to the next 32 KiB of the file, so bank $01 at $8000
    // is file offset 0x8000.
    EXPECT_EQ(cart_read(cart(), 0x01, 0x8000), image_byte(0x8000));
    EXPECT_EQ(cart_read(cart(), 0x41, 0x0001), image_byte(0x8001));  // bank $41 low half: the LoROM address
    // Below $8000 in bank $00, and anywhere in bank $7E, there is no direct ROM pointer.
    EXPECT_EQ(cart_getRomPtr(cart(), 0x00, 0x1000), nullptr);
    EXPECT_EQ(cart_getRomPtr(cart(), 0x7E, 0x8000), nullptr);

    // Banks $F0 and $70 reach the same SRAM byte, sram[0].
    cart_write(cart(), 0xF0, 0x0000, 0xA7);
    EXPECT_EQ(cart_read(cart(), 0xF0, 0x0000), 0xA7);
    EXPECT_EQ(cart_read(cart(), 0x70, 0x0000), 0xA7);
    EXPECT_EQ(cart()->sram[0], 0xA7);
    cart_write(cart(), 0x71, 0x0001, 0x3C);  // bank $71 is the second 32 KiB, masked to 32 KiB
    EXPECT_EQ(cart()->sram[1], 0x3C);
    // The SRAM window gives no ROM pointer, while the upper half of the same bank is ROM.
    EXPECT_EQ(cart_getRomPtr(cart(), 0x70, 0x0000), nullptr);
    EXPECT_NE(cart_getRomPtr(cart(), 0x70, 0x8000), nullptr);
    cart_write(cart(), 0x00, 0x8000, 0x00);  // ROM is not writable
    EXPECT_EQ(cart_read(cart(), 0x00, 0x8000), 0x78);
}

TEST_F(CartTest, HiRomMap)
{
    HeaderFields fields;
    fields.mapMode = 0x21;
    fields.cartType = 0x02;
    fields.ramSizeByte = 0x03;  // 8 KiB
    // A 128 KiB image with its header at 0xFFC0 and map mode 0x21 loads as HiROM with 8 KiB of
    // SRAM.
    ASSERT_TRUE(load(make_image(0x20000, 0xFFC0, fields)));
    ASSERT_EQ(cart()->type, kCartHiRom);
    // Banks $C0 and $40 map all 64 KiB of each bank linearly onto the file.
    EXPECT_EQ(cart_read(cart(), 0xC0, 0x0000), image_byte(0));
    EXPECT_EQ(cart_read(cart(), 0x40, 0x1234), image_byte(0x1234));
    // In bank $01 the upper half maps to bank * 0x10000 + address: 0x10000 + 0x9000 = 0x19000.
    EXPECT_EQ(cart_read(cart(), 0x01, 0x9000), image_byte(0x19000));
    EXPECT_EQ(cart_read(cart(), 0xC2, 0x0005), image_byte(5));  // 128 KiB repeats every two banks
    // $30:6000 is the start of SRAM and is mirrored at $B0:6000.
    cart_write(cart(), 0x30, 0x6000, 0x5E);
    EXPECT_EQ(cart()->sram[0], 0x5E);
    EXPECT_EQ(cart_read(cart(), 0x30, 0x6000), 0x5E);
    EXPECT_EQ(cart_read(cart(), 0xB0, 0x6000), 0x5E);
    EXPECT_EQ(cart_getRomPtr(cart(), 0x30, 0x6000), nullptr);
}

TEST_F(CartTest, BoardTypesFromTheHeader)
{
    // Each case gives header fields, whether the load succeeds, and the expected board type and
    // SRAM size.
    struct Case {
        std::string title;
        uint8_t mapMode, cartType, maker, ramSizeByte;
        bool loads;
        uint8_t type;
        uint32_t sram;
    } cases[] = {
        {"PLAIN", 0x20, 0x00, 0x01, 0x00, true, kCartLoRom, 0},
        {"PLAIN RAM", 0x20, 0x02, 0x01, 0x03, true, kCartLoRom, 8192},
        {"GSU", 0x20, 0x14, 0x01, 0x00, true, kCartSuperFx, 65536},
        {"GSU RAM", 0x20, 0x15, 0x01, 0x07, true, kCartSuperFx, 131072},
        {"SA1", 0x23, 0x35, 0x01, 0x03, true, kCartSa1, 8192},
        {"DSP LOROM", 0x20, 0x03, 0x01, 0x00, true, kCartDsp1LoRom, 0},
        {"SUPER MARIO KART", 0x31, 0x05, 0x01, 0x01, true, kCartDsp1HiRom, 2048},
        {"OTHER KART", 0x31, 0x05, 0x01, 0x01, false, 0, 0},
        {"TOPAZ REEF 2", 0x20, 0x00, 0x01, 0x00, true, kCartSdd1, 0},
        {"SDD1 BY HEADER", 0x32, 0x43, 0x33, 0x00, true, kCartSdd1, 0},
        {"CUSTOM", 0x20, 0xF3, 0x33, 0x00, true, kCartLoRom, 1024},  // unmodelled: warns, keeps LoROM
    };
    for (const Case &c : cases) {
        HeaderFields fields;
        fields.title = c.title;
        fields.mapMode = c.mapMode;
        fields.cartType = c.cartType;
        fields.maker = c.maker;
        fields.ramSizeByte = c.ramSizeByte;
        std::string err;
        EXPECT_EQ(load(make_image(0x20000, 0x7FC0, fields), &err), c.loads) << c.title;
        if (!c.loads) {
            // The refusal names the map mode and cartridge type in hex.
            EXPECT_EQ(err, "Failed to load rom: unsupported NEC DSP board (map=31, cartridge type=05)\n");
            continue;
        }
        EXPECT_EQ(cart()->type, c.type) << c.title;
        EXPECT_EQ(cart()->sramSize, c.sram) << c.title;
    }
    EXPECT_STREQ(cart_type_name(kCartNone), "unknown");
    EXPECT_STREQ(cart_type_name(kCartLoRom), "lorom");
    EXPECT_STREQ(cart_type_name(kCartHiRom), "hirom");
    EXPECT_STREQ(cart_type_name(kCartSuperFx), "superfx");
    EXPECT_STREQ(cart_type_name(kCartCx4), "cx4");
    EXPECT_STREQ(cart_type_name(kCartDsp1LoRom), "dsp1");
    EXPECT_STREQ(cart_type_name(kCartDsp1HiRom), "dsp1_hirom");
    EXPECT_STREQ(cart_type_name(kCartSa1), "sa1");
    EXPECT_STREQ(cart_type_name(kCartSdd1), "sdd1");
    // A value past the named types falls back to "unknown".
    EXPECT_STREQ(cart_type_name(9), "unknown");
}

// A stand-in S-DD1 module that answers through the chip factory table and writes down what the
// cartridge, the bus and DMA asked of it.
struct FakeSdd1 {
    // Counters bumped by the table's lambdas, so a test can check how many times the cartridge and
    // bus called each entry.
    int created, destroyed, resets, syncs, inits, bytes_given;
    uint32_t rom_size;
    uint16_t last_register_write;
    uint8_t last_register_value;
    uint16_t last_dma_register;
    uint32_t init_channel, init_source, init_count;
    // Set by a test to make create return null.
    bool create_fails;
};
// The table's lambdas capture nothing, so they reach this record through a global;
// CartChipTableTest::SetUp zeroes it before each test.
FakeSdd1 s_fake;

Sdd1 *fake_chip()
{
    // The handle is only the address of s_fake. No fake entry reads through it; it serves as an
    // identity to compare cart()->sdd1 against.
    return reinterpret_cast<Sdd1 *>(&s_fake);
}

CartChipFuncs fake_sdd1_table()
{
    // Zero-initialised, so every entry left unset stays empty. type_built then claims S-DD1 as the
    // only built chip.
    CartChipFuncs funcs = {};
    funcs.type_built = [](uint8_t type) { return type == kCartSdd1; };
    // Only the ROM size is recorded; the other buffers are ignored.
    funcs.sdd1.create = [](const uint8_t *, size_t rom_size, uint8_t *, size_t) -> Sdd1 * {
        if (s_fake.create_fails)
            return nullptr;
        s_fake.created += 1;
        s_fake.rom_size = (uint32_t)rom_size;
        return fake_chip();
    };
    funcs.sdd1.destroy = [](Sdd1 *) { s_fake.destroyed += 1; };
    funcs.sdd1.reset = [](Sdd1 *) { s_fake.resets += 1; };
    funcs.sdd1.sync = [](Sdd1 *, uint64_t) { s_fake.syncs += 1; };
    funcs.sdd1.saveload = [](Sdd1 *, SaveLoadStream *) {};
    // Only register $4800 answers 0xA5; every other register reads 0.
    funcs.sdd1.read = [](Sdd1 *, uint16_t address) { return (uint8_t)(address == 0x4800 ? 0xA5 : 0); };
    funcs.sdd1.write = [](Sdd1 *, uint16_t offset, uint8_t value) {
        s_fake.last_register_write = offset;
        s_fake.last_register_value = value;
    };
    // Masks to the 256 KiB test image: $C1:0002 is 0xC10002 & 0x3FFFF = 0x10002, the offset the
    // ROM-pointer check expects.
    funcs.sdd1.mmc_offset = [](Sdd1 *, uint32_t addr24) { return (int64_t)(addr24 & 0x3FFFF); };
    funcs.sdd1.lorom_window_offset = [](Sdd1 *, uint8_t, uint16_t) { return (int64_t)-1; };
    // Every MMC read gives 0x77, which the read at $C0:1234 returns.
    funcs.sdd1.mmc_read = [](Sdd1 *, uint32_t) { return (uint8_t)0x77; };
    // Declines every CPU read by returning false.
    funcs.sdd1.cpu_read = [](Sdd1 *, uint32_t, uint8_t *) { return false; };
    funcs.sdd1.dma_channel_write = [](Sdd1 *, uint16_t address, uint8_t) { s_fake.last_dma_register = address; };
    funcs.sdd1.dma_init = [](Sdd1 *, uint32_t channel, uint32_t source, uint32_t count) {
        s_fake.inits += 1;
        s_fake.init_channel = channel;
        s_fake.init_source = source;
        s_fake.init_count = count;
    };
    // Reports a transfer only on channel 0, and only after dma_init has run.
    funcs.sdd1.dma_active = [](Sdd1 *, uint32_t channel) { return channel == 0 && s_fake.inits > 0; };
    // Each byte handed to DMA is counted, so the test can confirm the transfer length.
    funcs.sdd1.dma_get_byte = [](Sdd1 *, uint32_t) {
        s_fake.bytes_given += 1;
        return (uint8_t)0x3C;
    };
    return funcs;
}

class CartChipTableTest : public CartTest {
protected:
    void SetUp() override
    {
        CartTest::SetUp();
        // Resets the fake's record so counts never leak from one test to the next.
        s_fake = FakeSdd1{};
    }
    // The machine (and with it the chip) goes first, through the table that made the chip.
    void TearDown() override
    {
        CartTest::TearDown();
        // Reinstalls the test support's tables after the machine is gone, so later tests do not
        // run against this fake.
        testsupport::install_layer_tables();
    }

    static std::vector<uint8_t> sdd1_image()
    {
        HeaderFields fields;
        // A plain header with this title is typed S-DD1, as in the board cases.
        fields.title = "TOPAZ REEF";
        return make_image(0x40000, 0x7FC0, fields);
    }
};

TEST_F(CartChipTableTest, ChipIsMadeAndReachedThroughTheInstalledTable)
{
    CartChipFuncs funcs = fake_sdd1_table();
    // The table must be installed before the load, because the chip is created during loading.
    cart_install_chip_funcs(&funcs);
    std::string err;
    ASSERT_TRUE(load(sdd1_image(), &err));
    EXPECT_EQ(err, "");
    ASSERT_EQ(cart()->type, kCartSdd1);
    EXPECT_EQ(cart()->sdd1, fake_chip());
    EXPECT_EQ(s_fake.created, 1);
    EXPECT_EQ(s_fake.rom_size, 0x40000u);

    // Register window, MMC banks and the clock, through the cartridge.
    EXPECT_EQ(cart_read(cart(), 0x00, 0x4800), 0xA5);
    // Bank $C0 reads go through the chip's MMC read.
    EXPECT_EQ(cart_read(cart(), 0xC0, 0x1234), 0x77);
    // Reads clock the chip through sync.
    EXPECT_GT(s_fake.syncs, 0);
    cart_write(cart(), 0x80, 0x4801, 0x42);
    EXPECT_EQ(s_fake.last_register_write, 0x4801);
    EXPECT_EQ(s_fake.last_register_value, 0x42);
    EXPECT_EQ(cart_getRomPtr(cart(), 0xC1, 0x0002), cart()->rom + 0x10002);
    cart_reset(cart());
    EXPECT_EQ(s_fake.resets, 1);

    // The bus hands it every DMA register write; a general DMA from bank $C0 takes its bytes from it.
    snes_write(snes, 0x004300, 0x00);
    snes_write(snes, 0x004301, 0x18);
    snes_write(snes, 0x004302, 0x00);
    snes_write(snes, 0x004303, 0x80);
    snes_write(snes, 0x004304, 0xC0);
    snes_write(snes, 0x004305, 0x04);
    snes_write(snes, 0x004306, 0x00);
    EXPECT_EQ(s_fake.last_dma_register, 0x4306);
    // Setting bit 0 of $420B starts channel 0. The chip then sees source 0xC08000 and count 4 and
    // hands over four bytes.
    snes_write(snes, 0x00420B, 0x01);
    EXPECT_EQ(s_fake.inits, 1);
    EXPECT_EQ(s_fake.init_channel, 0u);
    EXPECT_EQ(s_fake.init_source, 0xC08000u);
    EXPECT_EQ(s_fake.init_count, 4u);
    EXPECT_EQ(s_fake.bytes_given, 4);

    // Another cartridge replaces the chip: the table that made it destroys it.
    ASSERT_TRUE(load(make_image(0x8000)));
    EXPECT_EQ(s_fake.destroyed, 1);
    EXPECT_EQ(cart()->sdd1, nullptr);
}

TEST_F(CartChipTableTest, BuiltChipThatCannotBeMadeFailsTheLoadAndAnEmptyTableWarns)
{
    CartChipFuncs funcs = fake_sdd1_table();
    cart_install_chip_funcs(&funcs);
    // With create returning null, the load fails as out of memory and leaves the type at none.
    s_fake.create_fails = true;
    std::string err;
    EXPECT_FALSE(load(sdd1_image(), &err));
    EXPECT_EQ(err, "Failed to load rom: out of memory for the sdd1 cartridge\n");
    EXPECT_EQ(cart()->type, kCartNone);

    // A null table means no chip is built; the S-DD1 board still loads, with a warning, and its
    // register window reads 0.
    cart_install_chip_funcs(nullptr);
    ASSERT_TRUE(load(sdd1_image(), &err));
    EXPECT_EQ(err, "[snes_load] warning: the sdd1 chip is not built yet; its windows read 0\n");
    EXPECT_EQ(cart()->sdd1, nullptr);
    EXPECT_EQ(cart_read(cart(), 0x00, 0x4800), 0);
    // Resetting with no chip present must not call into an absent chip.
    cart_reset(cart());
}

TEST_F(CartChipTableTest, ChipBoardsLoadWithoutTheirChipFromAnEmptyTableAndItsWindowsReadZero)
{
    // With no chip table a board's chip counts as one still to come: the board loads with the warning.
    cart_install_chip_funcs(nullptr);
    HeaderFields fields;
    // The same SA1 header as in the board table, now with 32 KiB of SRAM requested.
    fields.mapMode = 0x23;
    fields.cartType = 0x35;
    fields.ramSizeByte = 0x05;
    std::string err;
    ASSERT_TRUE(load(make_image(0x20000, 0x7FC0, fields), &err));
    EXPECT_EQ(cart()->type, kCartSa1);
    EXPECT_EQ(cart()->sa1, nullptr);
    EXPECT_NE(err.find("sa1 chip is not built yet"), std::string::npos) << err;
    // Without a chip, both the register window at $2300 and ROM at $8001 read 0, and writes to
    // bank $40 are dropped.
    EXPECT_EQ(cart_read(cart(), 0x00, 0x2300), 0);
    EXPECT_EQ(cart_read(cart(), 0x00, 0x8001), 0);
    cart_write(cart(), 0x40, 0x0000, 1);
    EXPECT_EQ(cart_read(cart(), 0x40, 0x0000), 0);

    // A CX4 board has no SRAM: writes to $70:0000 are dropped.
    fields.cartType = 0xF3;
    fields.maker = 0x33;
    std::vector<uint8_t> image = make_image(0x20000, 0x7FC0, fields);
    image[0x7FBF] = 0x10;
    ASSERT_TRUE(load(image));
    EXPECT_EQ(cart()->type, kCartCx4);
    EXPECT_EQ(cart()->sramSize, 0u);
    cart_write(cart(), 0x70, 0x0000, 1);
    // Nothing answers at $00:6000, while ROM at $00:8001 is the file's byte 1.
    EXPECT_EQ(cart_read(cart(), 0x00, 0x6000), 0);
    EXPECT_EQ(cart_read(cart(), 0x00, 0x8001), image_byte(1));
}

TEST_F(CartTest, HostileSizesAreRefusedWithAClearLine)
{
    std::string err;
    HeaderFields fields;
    fields.cartType = 0x02;
    fields.ramSizeByte = 0x0B;  // 2 MiB of SRAM
    EXPECT_FALSE(load(make_image(0x8000, 0x7FC0, fields), &err));
    EXPECT_EQ(err, "Failed to load rom: save RAM too large (2097152 bytes, at most 1048576)\n");
    fields.ramSizeByte = 0x1F;  // 1024 << 31: far beyond 32 bits
    EXPECT_FALSE(load(make_image(0x8000, 0x7FC0, fields), &err));
    EXPECT_EQ(err, "Failed to load rom: save RAM too large (2199023255552 bytes, at most 1048576)\n");
    fields.ramSizeByte = 0x0A;  // exactly 1 MiB is accepted
    EXPECT_TRUE(load(make_image(0x8000, 0x7FC0, fields), &err));
    EXPECT_EQ(cart()->sramSize, 1048576u);

    // kCartMaxImageSize is 16 MiB; a single byte more is refused.
    std::vector<uint8_t> huge = make_image(kCartMaxImageSize + 1);
    EXPECT_FALSE(load(huge, &err));
    EXPECT_EQ(err, "Failed to load rom: rom too large (16777217 bytes, at most 16777216)\n");
    std::vector<uint8_t> largest = make_image(kCartMaxImageSize);
    EXPECT_TRUE(load(largest, &err)) << err;
    EXPECT_EQ(cart()->romSize, (uint32_t)kCartMaxImageSize);
}

TEST_F(CartTest, SaveBlockIsTheSram)
{
    HeaderFields fields;
    fields.cartType = 0x02;
    // A ramSizeByte of 1 gives 2048 bytes of SRAM.
    fields.ramSizeByte = 0x01;
    ASSERT_TRUE(load(make_image(0x8000, 0x7FC0, fields)));
    for (uint32_t k = 0; k < cart()->sramSize; k++)
        cart()->sram[k] = (uint8_t)(k * 3);
    std::vector<uint8_t> block(2048);
    MemorySaveLoadStream writer = memory_stream_writer(block.data(), block.size());
    cart_saveload(cart(), &writer.base);
    // The writer ending at exactly 2048 shows the save block is the SRAM and nothing else.
    EXPECT_EQ(writer.position, 2048u);
    std::vector<uint8_t> before(cart()->sram, cart()->sram + 2048);
    // SRAM is zeroed before reading back, so the comparison can only pass if the block restores
    // it.
    std::memset(cart()->sram, 0, 2048);
    MemorySaveLoadStream reader = memory_stream_reader(block.data(), block.size());
    cart_saveload(cart(), &reader.base);
    EXPECT_EQ(std::vector<uint8_t>(cart()->sram, cart()->sram + 2048), before);
}

TEST_F(CartTest, PublicTestCartridgesAreTypedFromTheirHeaders)
{
    std::filesystem::path root = testsupport::testroms_dir();
    // The cartridges are optional; without them the test is skipped rather than failed.
    if (root.empty())
        GTEST_SKIP() << "the public test cartridges are not present";
    int seen = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".sfc")
            continue;
        std::vector<uint8_t> image = testsupport::read_file(entry.path());
        std::string rel = std::filesystem::relative(entry.path(), root).string();
        ASSERT_TRUE(load(image)) << rel;
        uint8_t expected = kCartLoRom;
        // The expected type comes from the cartridge's path under the root; every other path
        // expects LoROM.
        if (rel.rfind("BANK/HiROMFastROM", 0) == 0)
            expected = kCartHiRom;
        else if (rel.rfind("CHIP/GSU", 0) == 0)
            expected = kCartSuperFx;
        EXPECT_EQ(cart()->type, expected) << rel;
        if (expected == kCartSuperFx) {
            bool cache_inject = rel.find("CACHEINJECT") != std::string::npos;
            // The CACHEINJECT note only adds context to the failure message; the 65536 expectation
            // still holds for it.
            EXPECT_EQ(cart()->sramSize, 65536u) << rel << (cache_inject ? " (no RAM in its header)" : "");
        }
        seen += 1;
    }
    EXPECT_GT(seen, 0);
}

// Random headers, sizes and bytes through the loader: every outcome must be a clean load or a refusal.
TEST_F(CartTest, FuzzedHeadersNeverFault)
{
    // A fixed seed makes every round reproducible.
    std::mt19937 rng(20261214);
    // Sizes sit on either side of 32 KiB, 64 KiB and their copier-header variants.
    const size_t sizes[] = {0x7FFF, 0x8000, 0x8001, 0x81FF, 0x8200, 0xFFFF, 0x10000, 0x101FF, 0x10200, 0x18000, 0x40200};
    int loaded = 0;
    for (int round = 0; round < 3000; round++) {
        // One round in three adds up to 0x3FF extra bytes to the size.
        size_t size = sizes[rng() % (sizeof(sizes) / sizeof(sizes[0]))] + (rng() % 3 == 0 ? rng() % 0x400 : 0);
        std::vector<uint8_t> image(size);
        for (auto &b : image)
            b = (uint8_t)rng();
        for (size_t base : {(size_t)0x7FC0, (size_t)0x81C0, (size_t)0xFFC0, (size_t)0x101C0}) {
            // Each candidate base is skipped when its 64 header bytes would not fit, or on a coin
            // flip.
            if (base + 64 > size || rng() % 2)
                continue;
            // Bias the interesting fields toward the values the loader branches on.
            const uint8_t maps[] = {0x20, 0x21, 0x23, 0x30, 0x31, 0x32, 0x35, (uint8_t)rng()};
            const uint8_t types[] = {0x00, 0x02, 0x03, 0x05, 0x13, 0x15, 0x1A, 0x34, 0x35, 0x43, 0x45, 0xF3, 0xF5,
                                     (uint8_t)rng()};
            image[base + 21] = maps[rng() % 8];
            image[base + 22] = types[rng() % 14];
            // The RAM-size byte is mostly 0 to 11. Byte 11 already exceeds the 1 MiB limit, so the
            // refusal path is exercised too.
            image[base + 24] = (uint8_t)(rng() % 4 ? rng() % 12 : rng());
            image[base + 26] = rng() % 3 ? 0x33 : (uint8_t)rng();
            image[base - 3] = (uint8_t)rng();
            // Half the time byte +61 is 0x80, the reset-vector high byte at $8000 or above, which
            // the scoring rewards.
            image[base + 61] = rng() % 2 ? 0x80 : (uint8_t)rng();
        }
        if (load(image))
            loaded += 1;
        // Probes run only when a ROM buffer exists; a refused load leaves it null.
        if (cart()->rom) {
            for (int probe = 0; probe < 64; probe++) {
                uint32_t address = rng() & 0xFFFFFF;
                cart_read(cart(), (uint8_t)(address >> 16), (uint16_t)address);
                cart_write(cart(), (uint8_t)(address >> 16), (uint16_t)address, (uint8_t)rng());
                cart_getRomPtr(cart(), (uint8_t)(address >> 16), (uint16_t)address);
            }
        }
    }
    // At least 100 of the 3000 rounds must load, so the fuzz pass also exercises the loaded maps,
    // not just the refusals.
    EXPECT_GT(loaded, 100);
}

}  // namespace
