// The interpreter's sampled PC profile and opcode host-time histogram, with both switches on for the
// whole process (set, and the switches reloaded, before any test runs).
#include "runtime/interp816.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform_switches.h"

namespace {

const bool s_switches_set = [] {
    setenv("CORVANE_PHASE_MS", "", 1);  // present but empty still counts as on
    setenv("CORVANE_INTERP_OPCODE_HIST", "1", 1);
    switches_reload();
    return true;
}();

struct Ram {
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000);
};

uint8_t ram_read8(void *owner, uint32_t addr) { return static_cast<Ram *>(owner)->mem.at(addr & 0xFFFF); }
void ram_write8(void *owner, uint32_t addr, uint8_t v) { static_cast<Ram *>(owner)->mem.at(addr & 0xFFFF) = v; }

size_t count_of(const std::string &s, const std::string &what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        n++;
    return n;
}

TEST(Interp816Profile, EveryEighthCallIsSampledEvenWhileWaiting)
{
    ASSERT_TRUE(s_switches_set);
    Ram ram;
    ram.mem[0xFFFC] = 0x00;
    ram.mem[0xFFFD] = 0x90;
    ram.mem[0x9000] = 0xCB;  // WAI
    Interp816 *core = interp816_init(&ram, ram_read8, ram_write8);
    interp816_reset(core);
    testing::internal::CaptureStderr();
    interp816_perf_dump();  // start from an empty profile
    testing::internal::GetCapturedStderr();

    for (int i = 0; i < 80; i++)
        interp816_runOpcode(core);  // one WAI, then 79 waiting calls
    testing::internal::CaptureStderr();
    interp816_perf_dump();
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("[phase] top interp PCs (sampled 10):\n"), std::string::npos) << out;
    // The first sample saw the WAI's pc only if it fell on call 8; every sample after the WAI is $009001.
    EXPECT_NE(out.find("  $009001  10 (100.0%)\n"), std::string::npos) << out;

    testing::internal::CaptureStderr();
    interp816_perf_dump();  // the dump cleared the profile
    out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[phase] top interp PCs (sampled 0):\n");
    interp816_free(core);
}

TEST(Interp816Profile, OneInstructionInSixtyFourIsTimed)
{
    Ram ram;
    ram.mem[0xFFFC] = 0x00;
    ram.mem[0xFFFD] = 0x80;
    for (int i = 0; i < 0x1000; i++)
        ram.mem[0x8000 + i] = 0xEA;  // NOP
    Interp816 *core = interp816_init(&ram, ram_read8, ram_write8);
    interp816_reset(core);
    testing::internal::CaptureStderr();
    interp816_opcode_hist_dump();
    testing::internal::GetCapturedStderr();

    for (int i = 0; i < 64 * 5; i++)
        interp816_runOpcode(core);
    testing::internal::CaptureStderr();
    interp816_opcode_hist_dump();
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.rfind("[opcode_hist] samples=5 totalhost_ns=", 0), 0u) << out;
    EXPECT_EQ(count_of(out, "  op=EA cnt=5 tot_ns="), 1u) << out;

    testing::internal::CaptureStderr();
    interp816_opcode_hist_dump();
    out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[opcode_hist] samples=0 totalhost_ns=0\n");
    interp816_free(core);
}

}  // namespace
