// DSP-1 timing trace (CORVANE_DSP1_TIMING_TRACE=1, switched on for this whole program): the lines written
// when the firmware raises RQM, with the host transfers counted as stages and the inputs of a command
// that the firmware-free library also knows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chips/dsp1.h"
#include "chips/dsp1_fixture.h"

namespace {

using namespace dsp1test;

const bool kSwitchesInstalled = install_switches(true);

class Dsp1Trace : public Dsp1Cart {};

TEST_F(Dsp1Trace, LinesFollowTheHostTransfers)
{
    // A command byte in 8-bit mode, then two 16-bit words in, their product M out as one word.
    set_env_firmware(firmware_image({
        kFirstWord,
        ld(0x0400, kDstSr),     // 1: 8-bit transfers
        move(kSrcDr, kDstNone), // 2: ask for the command byte
        jp(kJumpRqm1, 3),
        ld(0x0000, kDstSr),     // 4: 16-bit transfers
        move(kSrcDr, kDstNone), // 5: ask for the first word
        jp(kJumpRqm1, 6),
        move(kSrcDr, kDstK), // 7: K, ask for the second
        jp(kJumpRqm1, 8),
        move(kSrcDrQuiet, kDstL), // 9: L
        ld(0, kDstA),
        op({1, 2, 0}, kSrcTrb, kDstNone), // A = M
        move(kSrcA, kDstDr),              // 12: the result
        jp(kJumpRqm1, 13),
        jp(kJumpAlways, 1),
    }));
    load();
    ASSERT_EQ(dsp1_firmware_loaded(chip()), 1) << loadErr;

    testing::internal::CaptureStderr();
    wait_rqm();
    write_data(0x00); // the multiply command byte
    wait_rqm();
    for (uint16_t word : {0x4000, 0x2000}) {
        write_data(static_cast<uint8_t>(word));
        write_data(static_cast<uint8_t>(word >> 8));
        wait_rqm();
    }
    const uint8_t lo = read_data();
    const uint8_t hi = read_data();
    wait_rqm();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lo | hi << 8, 0x1000);
    // Each line counts the instructions since the last completed host transfer up to the one that
    // raised RQM; the compute line follows when the stage is the command's input count + 1.
    EXPECT_EQ(err, "[dsp1-timing] command=00 stage=0 dsp_cycles=3\n"
                   "[dsp1-timing] command=00 stage=1 dsp_cycles=3\n"
                   "[dsp1-timing] command=00 stage=2 dsp_cycles=2\n"
                   "[dsp1-timing] command=00 stage=3 dsp_cycles=5\n"
                   "[dsp1-compute] command=00 input=4000,2000 dsp_cycles=5\n"
                   "[dsp1-timing] command=00 stage=4 dsp_cycles=4\n");
    EXPECT_EQ(dsp1_command_count(chip(), 0x00), 1u);

    // A command byte the library does not know gets timing lines only.
    testing::internal::CaptureStderr();
    write_data(0x55);
    wait_rqm();
    for (uint16_t word : {0x0100, 0x0200}) {
        write_data(static_cast<uint8_t>(word));
        write_data(static_cast<uint8_t>(word >> 8));
        wait_rqm();
    }
    const std::string unknown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(unknown, "[dsp1-timing] command=55 stage=1 dsp_cycles=3\n"
                       "[dsp1-timing] command=55 stage=2 dsp_cycles=2\n"
                       "[dsp1-timing] command=55 stage=3 dsp_cycles=5\n");
}

} // namespace
