// The beam frame driver over real machines: selected through a game info that names its hooks, it boots
// at the reset vector without the NMI, counts the frame-loop cartridge's NMIs, lets a guest sleeping in
// WAI pass whole frames without running code, takes an H-IRQ raised while `i` is set on the first pass
// after `i` clears, and renders lines 1-224 from the raster journal, so that an H-IRQ that moves BG1HOFS
// on every line shears the picture line by line.
#include "runtime/beam_frame_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/machine_fixture.h"
#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/snes.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/interp_bridge.h"
#include "runtime/line_timing_scene.h"
#include "support/frame_drivers.h"
#include "support/test_support.h"

namespace {

uint16_t ram_word(uint32_t address)
{
    return (uint16_t)(g_ram[address] | g_ram[address + 1] << 8);
}

const RtlGameInfo *beam_game_info()
{
    return testsupport::beam_frame_driver_game_info("beam");
}

// An image built here (HiROM; bank $00's upper half is the image's first 64 KiB):
//   $8000  SEI; CLC; XCE; SEP #$30; HTIME = 32; NMITIMEN = $10 (H-IRQ on, NMI off)
//   $8012  a delay loop of 1,024 turns with `i` set, long enough for the H-IRQ to rise
//   $801C  CLI
//   $801D  NOP
//   $801E  WAI; BRA back to the WAI
//   $8100  IRQ: LDA $4211 (acknowledge); STZ $4200 (no more IRQs); INC $0040; RTI
constexpr uint32_t kCliPc = 0x00801C;
constexpr uint32_t kNopPc = 0x00801D;
constexpr uint32_t kIrqPc = 0x008100;
constexpr uint32_t kIrqCount = 0x0040;

std::vector<uint8_t> hirq_image()
{
    machinetest::HeaderFields fields;
    fields.mapMode = 0x21;
    std::vector<uint8_t> image = machinetest::make_image(0x40000, 0xFFC0, fields);
    const uint8_t reset[] = {0x78, 0x18, 0xFB, 0xE2, 0x30, 0xA9, 0x20, 0x8D, 0x07, 0x42, 0x9C, 0x08,
                             0x42, 0xA9, 0x10, 0x8D, 0x00, 0x42, 0xA2, 0x00, 0xA0, 0x04, 0xCA, 0xD0,
                             0xFD, 0x88, 0xD0, 0xFA, 0x58, 0xEA, 0xCB, 0x80, 0xFD};
    const uint8_t irq[] = {0xAD, 0x11, 0x42, 0x9C, 0x00, 0x42, 0xEE, 0x40, 0x00, 0x40};
    std::memcpy(&image[0x8000], reset, sizeof(reset));
    std::memcpy(&image[0x8100], irq, sizeof(irq));
    image[0xFFEE] = 0x00;  // native IRQ vector
    image[0xFFEF] = 0x81;
    return image;
}

// The first instructions the guest ran, with the clock and the IRQ line at each.
struct Executed {
    uint32_t pc;
    uint64_t master;
    bool irq_line;
};
std::vector<Executed> s_executed;

void record_hook(uint32_t pc24, uint8_t, uint8_t)
{
    if (s_executed.size() < 100000)
        s_executed.push_back({pc24 & 0xFFFFFF, g_cpu.master_cycles, g_snes->inIrq != 0});
}

class BeamDriverTest : public ::testing::Test {
protected:
    std::vector<uint8_t> image;

    void TearDown() override
    {
        g_interp_bridge_pc_hook = nullptr;
        s_executed.clear();
        SnesFree();
        RtlRegisterGame(nullptr);
    }

    void bring_up(std::vector<uint8_t> cartridge)
    {
        image = std::move(cartridge);
        ASSERT_FALSE(image.empty());
        RtlRegisterGame(beam_game_info());
        ASSERT_NE(SnesInit(image.data(), image.size()), nullptr);
    }
};

TEST_F(BeamDriverTest, FrameLoopCartridgeCountsNMinusOneNmisAfterNFrames)
{
    bring_up(testsupport::read_file(testsupport::cartridge_dir() / "frameloop.sfc"));
    for (int n = 1; n <= 6; n++) {
        RtlRunFrame(0);
        EXPECT_EQ(ram_word(0x0010), n - 1) << "after frame " << n;
        // Every frame ends where vertical blank starts.
        EXPECT_EQ(g_snes->masterClock % kSnesMasterClocksPerFrame, 225u * kSnesMasterClocksPerLine);
        EXPECT_EQ(g_cpu.master_cycles, g_snes->masterClock);
    }
    EXPECT_TRUE(snes_beam_frame_driver_wai_halted());

    // The driver's reset boots the guest again, without an NMI in its first frame.
    RtlReset(0);
    EXPECT_EQ(snes_beam_frame_driver_resume_pc(), 0u);
    g_ram[0x0010] = 0x55;
    RtlRunFrame(0);
    EXPECT_EQ(ram_word(0x0010), 0) << "the reset code cleared the counter and no NMI followed";
}

TEST_F(BeamDriverTest, AnHIrqRaisedWhileMaskedIsTakenOnTheFirstPassAfterCli)
{
    bring_up(hirq_image());
    g_interp_bridge_pc_hook = record_hook;
    RtlRunFrame(0);
    g_interp_bridge_pc_hook = nullptr;

    ASSERT_FALSE(s_executed.empty());
    EXPECT_EQ(s_executed.front().pc, 0x008000u) << "the first frame starts at the reset vector";
    size_t cli = 0, handler = 0;
    for (size_t k = 0; k < s_executed.size() && !handler; k++) {
        if (s_executed[k].pc == kCliPc)
            cli = k;
        if (s_executed[k].pc == kIrqPc)
            handler = k;
    }
    ASSERT_NE(cli, 0u);
    ASSERT_EQ(handler, cli + 1) << "the handler runs before the instruction after the CLI";
    EXPECT_TRUE(s_executed[cli].irq_line) << "the IRQ rose while `i` was set";
    EXPECT_LE(s_executed[handler].master - s_executed[cli].master, 14u) << "no more than the CLI's own time";
    EXPECT_EQ(s_executed[handler + 4].pc, kNopPc) << "the handler returns to the instruction after the CLI";
    EXPECT_EQ(g_ram[kIrqCount], 1);
    EXPECT_TRUE(snes_beam_frame_driver_wai_halted());
}

TEST_F(BeamDriverTest, AGuestAsleepInWaiWithNoIrqSourceRunsNoCodeWhileTheClockSteps)
{
    bring_up(hirq_image());
    RtlRunFrame(0);
    ASSERT_TRUE(snes_beam_frame_driver_wai_halted());
    ASSERT_EQ(g_ram[kIrqCount], 1);

    for (int frame = 2; frame <= 3; frame++) {
        SCOPED_TRACE(frame);
        uint64_t steps = g_interp_bridge_steps;
        uint64_t start = g_cpu.master_cycles;
        RtlRunFrame(0);
        EXPECT_EQ(g_interp_bridge_steps, steps) << "no guest code ran";
        EXPECT_EQ(g_cpu.master_cycles - start, (uint64_t)kSnesMasterClocksPerFrame);
        // No IRQ point ahead: each pass moves the clock by one line.
        EXPECT_EQ(snes_beam_frame_driver_last_passes(), kSnesMasterClocksPerFrame / kSnesMasterClocksPerLine);
        EXPECT_TRUE(snes_beam_frame_driver_wai_halted());
    }
}

// ---------------------------------------------------------------------------------------------------
// The raster journal's replay: a register written on beam line v shows from rendered line v + 1.

// The beam-shear cartridge's stripe pattern: the colour of picture column x at scroll 0.
uint32_t stripe_rgb(uint32_t column)
{
    static const uint32_t kColours[4] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    column &= 255;
    return kColours[((column / 3) ^ (column / 11) ^ (column / 37)) & 3];
}

void collect_line(Ppu *, int32_t line, void *user)
{
    static_cast<std::vector<int32_t> *>(user)->push_back(line);
}

TEST_F(BeamDriverTest, AnHIrqThatScrollsEveryLineShearsThePicture)
{
    bring_up(testsupport::read_file(testsupport::cartridge_dir() / "beamshear.sfc"));
    for (int k = 0; k < 3; k++)
        RtlRunFrame(0);
    ASSERT_EQ(ram_word(0x0010), 2) << "two NMIs";
    // The count the H-IRQ wrote on the frame's last visible line (224); each line before wrote one less.
    const uint32_t last = ram_word(0x0012);
    ASSERT_GT(last, 225u);

    std::vector<uint32_t> pixels(256 * 224, 0xDEADBEEFu);
    PpuBeginDrawing(g_ppu, pixels.data(), 256 * 4, kPpuRenderWholeLine);
    PpuBindFrameBufferSize(g_ppu, pixels.data(), pixels.size() * 4);
    std::vector<int32_t> lines;
    snes_beam_frame_driver_draw_ppu_frame_observed(collect_line, &lines);
    PpuBindFrameBufferSize(g_ppu, nullptr, 0);

    ASSERT_EQ(lines.size(), 224u);
    EXPECT_EQ(lines.front(), 1) << "line 0 is not rendered";
    EXPECT_EQ(lines.back(), 224);
    int32_t wrong_lines = 0;
    for (int32_t line = 1; line <= 224 && wrong_lines < 5; line++) {
        // Rendered line L shows the scroll written on beam line L - 1.
        const uint32_t scroll = last - (224 - (uint32_t)(line - 1));
        for (uint32_t x = 0; x < 256; x++) {
            uint32_t got = pixels[(size_t)(line - 1) * 256 + x] & 0xFFFFFF;
            if (got != stripe_rgb(x + scroll)) {
                ADD_FAILURE() << "line " << line << " (scroll " << scroll << "), x " << x << ": " << std::hex
                              << got << " instead of " << stripe_rgb(x + scroll);
                wrong_lines++;
                break;
            }
        }
    }
}

// HDMA starts its tables as line 0 begins and transfers late in each line, so line 1 shows line 0's
// transfer and a transfer on line v shows from line v + 1. The table keeps INIDISP at forced blank from
// line 0 and turns the screen on with its transfer on line 5; the writes that set the scene up are made
// before the frame runs, so the journal replays them before line 1. With the backdrop green, rows 0-4
// (lines 1-5) are black and the rest green.
TEST_F(BeamDriverTest, HdmaOfLineZeroShowsOnLineOneAndEachTransferOnTheLineAfterIt)
{
    bring_up(hirq_image());
    RtlRunFrame(0);
    RtlRunFrame(0);
    linetiming::green_backdrop_alone();
    linetiming::aim_channel0_at_inidisp({0x05, 0x80, 0x01, 0x0F, 0x00});
    snes_writeReg(g_snes, 0x420C, 0x01);
    RtlRunFrame(0);
    linetiming::expect_rows(linetiming::draw_frame(snes_beam_frame_driver_draw_ppu_frame), 5, 224);
}

}  // namespace
