// The translated game module against the interpreter alone, over the demo cartridge: 600 frames with a
// scripted pad (a console reset in the middle), compared frame by frame on the work-RAM fingerprint,
// the registers at the frame's end and the picture; the translated run must really have entered the
// five leaf routines that interpreted code reaches by JSR. Also: another image leaves the module
// unselected and runs no translated routine at all.
// Each run is a forked child of a clean test process (see demo_fixture.h).
#include "game/demo_fixture.h"

#include "game/dispatch_v2.h"
#include "game/module_v2.h"
#include "runtime/interp_bridge.h"

namespace {

using demofix::Registers;

constexpr int32_t kFrames = 600;
constexpr int32_t kResetFrame = 400;

struct FrameRecord {
    uint64_t wram_fp;
    uint64_t picture;
    Registers regs;
};

struct Leaf {
    uint32_t pc24;
    const char *name;
};
constexpr Leaf kLeaves[5] = {
    {0xC0015B, "bank_C0_015B_M0X0"}, {0xC02BC8, "bank_C0_2BC8_M1X1"}, {0xC0315A, "bank_C0_315A_M1X1"},
    {0xC039C7, "bank_C0_39C7_M1X1"}, {0xC039EB, "bank_C0_39EB_M1X1"},
};

struct RunSummary {
    uint64_t bounces[5];       // interpreter dispatches into each leaf
    uint32_t routine_calls[5]; // frames each leaf's native form left
    uint64_t bounces_total;
    uint8_t module_active;     // the module's table is the one lookups use
};

uint64_t s_bounce_counts[5];

void count_bounce(uint32_t pc24, uint8_t, uint8_t)
{
    for (int k = 0; k < 5; k++)
        if (kLeaves[k].pc24 == (pc24 & 0xFFFFFF))
            s_bounce_counts[k]++;
}

bool run_demo(FILE *out, bool translated)
{
    if (!demofix::boot(demofix::demo_image()))
        return false;
    if (!translated)
        cpu_select_interpreted_program();
    g_interp_bridge_bounce_hook = count_bounce;
    std::vector<uint32_t> pixels;
    for (int32_t frame = 0; frame < kFrames; frame++) {
        if (frame == kResetFrame)
            RtlReset(kRtlResetKeepSram);
        demofix::run_frame(demofix::scripted_pad(frame), &pixels);
        FrameRecord record{};
        record.wram_fp = g_fp_ring[(uint32_t)g_fp_max_frame % kRtlFpRingSize];
        record.picture = demofix::fnv64(pixels.data(), pixels.size() * sizeof(uint32_t));
        record.regs = demofix::registers_of(g_cpu);
        if (std::fwrite(&record, sizeof record, 1, out) != 1)
            return false;
    }
    RunSummary summary{};
    for (int k = 0; k < 5; k++) {
        summary.bounces[k] = s_bounce_counts[k];
        summary.routine_calls[k] = demofix::routine_calls(kLeaves[k].name);
    }
    summary.bounces_total = g_interp_bridge_bounces;
    g_cpu.m = 1;  // a leaf's own widths: only the table selection can refuse it
    g_cpu.x = 1;
    summary.module_active = cpu_dispatch_has_entry(&g_cpu, 0xC0315A);
    return std::fwrite(&summary, sizeof summary, 1, out) == 1;
}

struct DemoRun {
    std::vector<FrameRecord> frames;
    RunSummary summary{};
};

DemoRun read_run(const std::filesystem::path &path)
{
    std::vector<uint8_t> bytes = testsupport::read_file(path);
    DemoRun run;
    size_t frame_bytes = (size_t)kFrames * sizeof(FrameRecord);
    if (bytes.size() != frame_bytes + sizeof(RunSummary))
        return run;
    run.frames.resize(kFrames);
    std::memcpy(run.frames.data(), bytes.data(), frame_bytes);
    std::memcpy(&run.summary, bytes.data() + frame_bytes, sizeof(RunSummary));
    return run;
}

TEST(DemoDifferential, TranslatedAndInterpretedRunsAgreeFrameByFrame)
{
    ASSERT_FALSE(demofix::demo_image().empty()) << "demo.sfc missing in " << testsupport::cartridge_dir();
    testsupport::TempDir dir;
    demofix::in_child(dir / "translated.bin", [](FILE *f) { return run_demo(f, true); });
    demofix::in_child(dir / "interpreted.bin", [](FILE *f) { return run_demo(f, false); });
    DemoRun translated = read_run(dir / "translated.bin");
    DemoRun interpreted = read_run(dir / "interpreted.bin");
    ASSERT_EQ(translated.frames.size(), (size_t)kFrames);
    ASSERT_EQ(interpreted.frames.size(), (size_t)kFrames);

    int32_t reported = 0;
    for (int32_t frame = 0; frame < kFrames && reported < 5; frame++) {
        const FrameRecord &t = translated.frames[frame];
        const FrameRecord &i = interpreted.frames[frame];
        bool same = t.wram_fp == i.wram_fp && t.picture == i.picture && t.regs == i.regs;
        if (same)
            continue;
        reported++;
        ADD_FAILURE() << "frame " << frame << ": work RAM " << (t.wram_fp == i.wram_fp ? "same" : "differs")
                      << ", picture " << (t.picture == i.picture ? "same" : "differs") << "\n  translated:  "
                      << testing::PrintToString(t.regs) << "\n  interpreted: " << testing::PrintToString(i.regs);
    }

    // The run must have shown something: the picture changes over the run (title, ball, counters).
    EXPECT_NE(translated.frames[10].picture, translated.frames[140].picture);
    EXPECT_NE(translated.frames[140].wram_fp, translated.frames[141].wram_fp);

    EXPECT_TRUE(translated.summary.module_active);
    EXPECT_FALSE(interpreted.summary.module_active);
    for (int k = 0; k < 5; k++) {
        SCOPED_TRACE(kLeaves[k].name);
        EXPECT_GT(translated.summary.bounces[k], 0u);
        EXPECT_GT(translated.summary.routine_calls[k], 0u);
        EXPECT_EQ(interpreted.summary.bounces[k], 0u);
        EXPECT_EQ(interpreted.summary.routine_calls[k], 0u);
    }
    EXPECT_EQ(interpreted.summary.bounces_total, 0u);
}

// Another image (a test cartridge): the identity check leaves the module unselected, no lookup finds
// a routine, and nothing translated runs while the image plays its frames.
TEST(DemoDifferential, AnotherImageRunsWithoutTranslatedRoutines)
{
    std::vector<uint8_t> other = testsupport::read_file(testsupport::cartridge_dir() / "frameloop.sfc");
    ASSERT_FALSE(other.empty()) << "frameloop.sfc missing in " << testsupport::cartridge_dir();
    testsupport::TempDir dir;
    demofix::in_child(dir / "other.bin", [&other](FILE *f) {
        if (!demofix::boot(other))
            return false;
        g_interp_bridge_bounce_hook = count_bounce;
        std::vector<uint32_t> pixels;
        for (int32_t frame = 0; frame < 120; frame++)
            demofix::run_frame(frame >= 30 && frame < 60 ? demofix::kA : 0, &pixels);
        uint32_t entered = 0;
        for (const StackBalRow &row : g_stackbal)
            if (row.name && (!std::strncmp(row.name, "bank_C0_", 8) || !std::strncmp(row.name, "I_", 2)))
                entered += row.calls + row.yields;
        g_cpu.m = 1;  // the leaf's own widths: only the missing selection can refuse it
        g_cpu.x = 1;
        uint64_t values[5] = {snes_program_module_active() == &g_program_module, g_interp_bridge_bounces, entered,
                              (uint64_t)g_tirvo_stack_top, (uint64_t)cpu_dispatch_has_entry(&g_cpu, 0xC0315A)};
        return std::fwrite(values, sizeof values, 1, f) == 1;
    });
    std::vector<uint64_t> values = demofix::read_records<uint64_t>(dir / "other.bin");
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[0], 0u) << "module selected for another image";
    EXPECT_EQ(values[1], 0u) << "interpreter dispatched into translated code";
    EXPECT_EQ(values[2], 0u) << "a translated routine ran";
    EXPECT_EQ(values[3], 0u);
    EXPECT_EQ(values[4], 0u);
}

}  // namespace
