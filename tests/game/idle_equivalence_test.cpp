// Idle skipping changes no result: the demo cartridge's 600 scripted frames (a console reset in the
// middle) give the same work-RAM fingerprint and picture on every frame with every idle mechanism on as
// with all of them off (the three switches, and the spin detector through its test seam). Both runs put
// the whole guest through the interpreter, where the mechanisms sit. The demo waits in WAI, so this guards
// against a mechanism firing where it must not and changing the run; the mechanisms' own effects are
// shown by the runtime's idle tests.
// Each run is a forked child of a clean test process (see demo_fixture.h).
#include <cstdlib>

#include "game/demo_fixture.h"
#include "platform/platform_switches.h"
#include "runtime/interp_bridge.h"
#include "runtime/interp_bridge_idle.h"

namespace {

constexpr int32_t kFrames = 600;
constexpr int32_t kResetFrame = 400;

struct FrameRecord {
    uint64_t wram_fp;
    uint64_t picture;
};

bool run_demo(FILE *out, bool idle_on)
{
    interp_idle_set_spin_detector(idle_on);
    if (!idle_on) {
        for (const char *name : {"CORVANE_NO_POLLGATE", "CORVANE_NO_D9FF", "CORVANE_NO_VBLANK_FF"})
            setenv(name, "1", 1);
        switches_reload();
    }
    if (!demofix::boot(demofix::demo_image()))
        return false;
    cpu_select_interpreted_program();  // all of the guest through the interpreter, where the detectors sit
    std::vector<uint32_t> pixels;
    for (int32_t frame = 0; frame < kFrames; frame++) {
        if (frame == kResetFrame)
            RtlReset(kRtlResetKeepSram);
        demofix::run_frame(demofix::scripted_pad(frame), &pixels);
        FrameRecord record{g_fp_ring[(uint32_t)g_fp_max_frame % kRtlFpRingSize],
                           demofix::fnv64(pixels.data(), pixels.size() * sizeof(uint32_t))};
        if (std::fwrite(&record, sizeof record, 1, out) != 1)
            return false;
    }
    return true;
}


TEST(IdleEquivalence, TheDemoRunsTheSameWithIdleSkippingOnAndOff)
{
    ASSERT_FALSE(demofix::demo_image().empty()) << "demo.sfc missing in " << testsupport::cartridge_dir();
    testsupport::TempDir dir;
    demofix::in_child(dir / "on.bin", [](FILE *f) { return run_demo(f, true); });
    demofix::in_child(dir / "off.bin", [](FILE *f) { return run_demo(f, false); });
    std::vector<FrameRecord> on = demofix::read_records<FrameRecord>(dir / "on.bin");
    std::vector<FrameRecord> off = demofix::read_records<FrameRecord>(dir / "off.bin");
    ASSERT_EQ(on.size(), (size_t)kFrames);
    ASSERT_EQ(off.size(), (size_t)kFrames);

    int32_t reported = 0;
    for (int32_t frame = 0; frame < kFrames && reported < 5; frame++) {
        const FrameRecord &a = on[frame];
        const FrameRecord &b = off[frame];
        if (a.wram_fp == b.wram_fp && a.picture == b.picture)
            continue;
        reported++;
        ADD_FAILURE() << "frame " << frame << ": work RAM " << (a.wram_fp == b.wram_fp ? "same" : "differs")
                      << ", picture " << (a.picture == b.picture ? "same" : "differs");
    }
    EXPECT_NE(on[140].wram_fp, on[141].wram_fp) << "the run shows something";
}

}  // namespace
