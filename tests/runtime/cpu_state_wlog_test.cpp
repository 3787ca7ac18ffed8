// The two work-RAM write logs of the guest bus, configured from the environment before the first write
// of this process: the scope log (CALL/EXIT framing) and the address log with its line cap, state lines,
// machine-path tags and the post-mortem halt.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/snes.h"
#include "platform/platform_switches.h"
#include "runtime/cpu_state.h"

namespace {

// A directory of this process, removed at exit (death-test children make and remove their own).
char s_log_dir[256];

std::filesystem::path log_dir()
{
    if (!s_log_dir[0]) {
        auto path = std::filesystem::temp_directory_path() / ("corvane_wlog_" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        std::snprintf(s_log_dir, sizeof(s_log_dir), "%s", path.c_str());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(s_log_dir, ignored);
        });
    }
    return s_log_dir;
}

// The logs are configured once, at their first use: set the switches before any test runs.
const bool s_configured = [] {
    setenv("CORVANE_WLOG", (log_dir() / "scope.log").c_str(), 1);
    setenv("CORVANE_WLOG_MAXCALLS", "1", 1);
    std::string addr = "1000:10ff:" + (log_dir() / "addr.log").string();
    setenv("CORVANE_WLOG_ADDR", addr.c_str(), 1);
    setenv("CORVANE_WLOG_ADDR_CAP", "0x4", 1);
    setenv("CORVANE_WLOG_STATE", "1", 1);
    setenv("CORVANE_WLOG_ADDR_HALT", "10F0:80", 1);
    switches_reload();
    return true;
}();

std::vector<std::string> lines_of(const std::filesystem::path &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class WlogTest : public ::testing::Test {
protected:
    uint8_t ram[0x20000] = {};
    CpuState state;
    void SetUp() override
    {
        ASSERT_TRUE(s_configured);
        cpu_state_init(&state, ram);
        g_cpu = state;
    }
};

TEST_F(WlogTest, AddressLogStopsAtItsCapAndTagsMachineWrites)
{
    snes_frame_counter = 7;
    cpu_write8(&state, 0x7E, 0x0FFF, 1);   // below the range
    cpu_write8(&state, 0x7E, 0x1000, 0xAB);
    cpu_write16(&state, 0x00, 0x1002, 0x1234);
    wlog_addr_note_direct(0x11005, 0x5C, "wmdata");
    cpu_write8(&state, 0x7F, 0x10FF, 2);
    cpu_write8(&state, 0x7E, 0x1001, 3);  // past the cap of 4 lines
    std::vector<std::string> lines = lines_of(log_dir() / "addr.log");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("f7      7E:1000=AB w1 (none) A=0000 X=0000 Y=0000 S=01FF D=0000 DB=00 M=1 Xf=1 IPC=000000", 0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind("f7      00:1002=1234 w2 (none)", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("f7      7F:1005=5C w1 (none) via=wmdata", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("f7      7F:10FF=02 w1", 0), 0u) << lines[3];
}

TEST_F(WlogTest, ScopeLogFramesTheWritesOfALoggedScope)
{
    ASSERT_TRUE(wlog_scope_available());
    g_cpu.A = 0x1111;
    wlog_scope_enter("routine_a");
    cpu_write8(&state, 0x7E, 0x0042, 0x99);
    cpu_write16(&state, 0x7F, 0x0100, 0xBEEF);
    wlog_scope_exit();
    EXPECT_FALSE(wlog_scope_available());  // the maximum of one scope is reached
    wlog_scope_enter("routine_b");
    cpu_write8(&state, 0x7E, 0x0043, 0x01);
    wlog_scope_exit();
    std::vector<std::string> lines = lines_of(log_dir() / "scope.log");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "# CALL 0 routine_a A=1111 X=0000 Y=0000 M=1 Xf=1 DB=00 PB=00");
    EXPECT_EQ(lines[1], "7E:0042=99 w1");
    EXPECT_EQ(lines[2], "7F:0100=BEEF w2");
    EXPECT_EQ(lines[3], "# EXIT 0 A=1111 X=0000 Y=0000 M=1 Xf=1 DB=00");
}

TEST_F(WlogTest, HaltExitsOnlyForAWorkRamWriteAtOrAboveTheMinimum)
{
    cpu_write8(&state, 0x7E, 0x10F0, 0x7F);  // below the minimum
    cpu_write8(&state, 0x40, 0x10F0, 0xFF);  // not work RAM
    EXPECT_EXIT(cpu_write8(&state, 0x7E, 0x10F0, 0x80), ::testing::ExitedWithCode(42),
                "\\[wlog_addr\\] HALT: write of 80 to g_ram\\[10F0\\]");
    EXPECT_EXIT(cpu_write16(&state, 0x00, 0x10EF, 0x9000), ::testing::ExitedWithCode(42), "HALT: write of 90");
}

}  // namespace
