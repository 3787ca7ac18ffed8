// The spin detector on SuperFX boards changes no result: the public GSU cartridges (a self-checking one,
// whose S-CPU polls the GSU's status and then idles beside the stopped chip, and a drawing demo, which
// polls the status while the GSU draws) give the same work-RAM fingerprint, picture, master clock and CPU
// cycle count on every one of 600 frames with the detector on as with it off, and interpret far fewer
// instructions with it on. Each run is a forked child of a clean test process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/snes.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/interp_bridge.h"
#include "runtime/interp_bridge_idle.h"
#include "support/test_support.h"

namespace {

constexpr int32_t kFrames = 600;

struct FrameRecord {
    uint64_t wram_fp;
    uint64_t picture;
    uint64_t master;
    uint64_t cycles;
    uint64_t interpreted;  // instructions the interpreter executed so far
};

bool run_cartridge(FILE *out, const std::vector<uint8_t> &image, bool spin)
{
    interp_idle_set_spin_detector(spin);
    RtlRegisterGame(snes_generic_frame_driver_game_info("gsu"));
    if (!SnesInit(image.data(), image.size()))
        return false;
    std::vector<uint32_t> pixels(256 * 224);
    const uint64_t steps = g_interp_bridge_steps;
    for (int32_t frame = 0; frame < kFrames; frame++) {
        RtlRunFrame(0);
        PpuBeginDrawing(g_ppu, pixels.data(), 256 * 4, 1);
        PpuBindFrameBufferSize(g_ppu, pixels.data(), pixels.size() * sizeof(uint32_t));
        g_rtl_game_info->draw_ppu_frame();
        FrameRecord record{g_fp_ring[(uint32_t)g_fp_max_frame % kRtlFpRingSize],
                           rtl_fnv1a64(reinterpret_cast<const uint8_t *>(pixels.data()),
                                       pixels.size() * sizeof(uint32_t)),
                           g_cpu.master_cycles, g_cpu.cpu_cycles, g_interp_bridge_steps - steps};
        if (std::fwrite(&record, sizeof record, 1, out) != 1)
            return false;
    }
    return true;
}

TEST(IdleGsuEquivalence, GsuCartridgesRunTheSameWithTheSpinDetectorOnAndOff)
{
    if (testsupport::testroms_dir().empty())
        GTEST_SKIP() << "the public test cartridges (../shared/testroms) are absent";
    struct Case {
        const char *path;
        uint64_t fewer;  // the run with the detector interprets at most 1/fewer of the instructions
    } cases[] = {
        {"CHIP/GSU/GSUTest/ADD/GSUADD.sfc", 5},
        {"CHIP/GSU/8BPP/PlotPixel/256x128/GSU8BPP256x128PlotPixel.sfc", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const std::vector<uint8_t> image = testsupport::read_file(testsupport::testroms_dir() / c.path);
        ASSERT_FALSE(image.empty());
        testsupport::TempDir dir;
        testsupport::in_child(dir / "on.bin", [&](FILE *f) { return run_cartridge(f, image, true); });
        testsupport::in_child(dir / "off.bin", [&](FILE *f) { return run_cartridge(f, image, false); });
        const std::vector<FrameRecord> on = testsupport::read_records<FrameRecord>(dir / "on.bin");
        const std::vector<FrameRecord> off = testsupport::read_records<FrameRecord>(dir / "off.bin");
        ASSERT_EQ(on.size(), (size_t)kFrames);
        ASSERT_EQ(off.size(), (size_t)kFrames);
        int32_t reported = 0;
        for (int32_t frame = 0; frame < kFrames && reported < 5; frame++) {
            const FrameRecord &a = on[frame];
            const FrameRecord &b = off[frame];
            if (a.wram_fp == b.wram_fp && a.picture == b.picture && a.master == b.master && a.cycles == b.cycles)
                continue;
            reported++;
            ADD_FAILURE() << "frame " << frame << ": work RAM " << (a.wram_fp == b.wram_fp ? "same" : "differs")
                          << ", picture " << (a.picture == b.picture ? "same" : "differs") << ", master clock "
                          << a.master << " against " << b.master << ", CPU cycles " << a.cycles << " against "
                          << b.cycles;
        }
        const uint64_t interpreted_on = on.back().interpreted, interpreted_off = off.back().interpreted;
        EXPECT_LT(interpreted_on * c.fewer, interpreted_off)
            << interpreted_on << " instructions interpreted against " << interpreted_off;
        EXPECT_LT(interpreted_on, interpreted_off);
        EXPECT_NE(on.front().picture, on.back().picture) << "the cartridge shows something";
    }
}

}  // namespace
