// S-DD1 diagnostics: with CORVANE_SDD1_DEBUG and CORVANE_MMC_MAP set before the chip first looks at
// them, its lines reach standard error in their own wording and within their budgets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "chips/sdd1.h"
#include "platform/platform_switches.h"

namespace {

// Set for the whole process before any test runs.
struct DebugSwitchesOn {
    DebugSwitchesOn()
    {
        setenv("CORVANE_SDD1_DEBUG", "1", 1);
        setenv("CORVANE_MMC_MAP", "1", 1);
        switches_reload();
    }
} s_debug_switches_on;

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

TEST(Sdd1Debug, DecoderTraceAndExpansionSummary)
{
    const uint8_t input[] = {0xFF, 0xFF, 0xFF};
    uint8_t out[2] = {};
    testing::internal::CaptureStderr();
    sdd1_decompress(out, input, sizeof(input), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out[0], 0xC3);
    EXPECT_EQ(out[1], 0x33);
    // 16 bits, each a one-bit codeword of generator 0 that ends its run in an LPS.
    EXPECT_EQ(count_of(err, "[SDD1_CM] "), 16u);
    EXPECT_EQ(count_of(err, "[SDD1_PEM] "), 16u);
    EXPECT_EQ(count_of(err, "[SDD1_GRC] code_num=0 codeword="), 16u);
    EXPECT_EQ(count_of(err, "[SDD1_GCR_DEBUG] "), 16u);
    EXPECT_NE(
        err.find("[SDD1_CM] bitplane_type=C0 contextBitsInfo=30 bit_number=0 currBitplane=0 currContext=0 -> bit=1\n"),
        std::string::npos)
        << err;
    EXPECT_NE(err.find("[SDD1_PEM] context=0 currStatus=0 code_num=0 currentMPS=0 bit=1 endOfRun=1\n"),
              std::string::npos);
    EXPECT_NE(err.find("[SDD1_DECOMP_TEST] len=2 first16: C3 33 \n"), std::string::npos) << err;
}

TEST(Sdd1Debug, RegisterStreamAndMapLines)
{
    std::vector<uint8_t> rom(0x100000, 0);
    rom[0x123] = 0xAB;
    Sdd1 *chip = sdd1_create(rom.data(), rom.size(), nullptr, 0);
    ASSERT_NE(chip, nullptr);
    sdd1_reset(chip);
    testing::internal::CaptureStderr();
    sdd1_write(chip, 0x4800, 0x01);
    sdd1_write(chip, 0x4801, 0x01);
    sdd1_write(chip, 0x4804, 0x00); // page registers are not logged
    sdd1_dma_channel_write(chip, 0x4302, 0x34);
    sdd1_dma_channel_write(chip, 0x4300, 0x01); // nor other channel registers
    EXPECT_EQ(sdd1_mmc_read(chip, 0xC00123), 0xAB);
    EXPECT_EQ(sdd1_mmc_offset(chip, 0xC10000), 0x10000); // outside the reported pages
    EXPECT_EQ(sdd1_mmc_read(chip, 0xD00000), 0);         // page 1 lies past the 1 MiB ROM
    sdd1_dma_init(chip, 0, 0xC00000, 4);
    sdd1_dma_get_byte(chip, 0);
    for (int i = 0; i < 60; ++i)
        sdd1_mmc_read(chip, 0xC20000);
    const std::string err = testing::internal::GetCapturedStderr();
    sdd1_destroy(chip);

    EXPECT_NE(err.find("[SDD1_WRITE] $4800=$01 (raw=$4800)\n[SDD1_WRITE] $4801=$01 (raw=$4801)\n"
                       "[SDD1_CH_WRITE] ch0 $4302=$34\n[MMC_MAP] addr24=C00123 off=000123 p4=00 p5=01 p6=02 p7=03\n"
                       "[SDD1_MMC_READ] addr24=C00123 -> linear_off=000123 rom_size=1048576 byte=AB (r4804=00 "
                       "r4805=01 r4806=02 r4807=03)\n"
                       "[SDD1_MMC_READ] addr24=D00000 -> linear_off=100000 rom_size=1048576 byte=FF (r4804=00 "
                       "r4805=01 r4806=02 r4807=03)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[SDD1_DECOMP] ch0 src=C00000 size=4 decomp=4 first16: 00 00 00 00 \n"), std::string::npos);
    EXPECT_EQ(count_of(err, "[SDD1_MMC_READ] "), 50u);
    EXPECT_EQ(count_of(err, "[MMC_MAP] "), 1u);
}

} // namespace
