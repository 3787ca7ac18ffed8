// Run-ahead against a recording runtime: the order of its calls at depth 2 with the render-skip byte each
// frame and picture step saw, the frame counter and byte put back, the depth setter and its lines, the
// game's refusals, and every failure path with its line. The real runtime's side is the differential
// test in snes_runahead_demo_test.cpp.
#include <gtest/gtest.h>

#include "console/snes.h"
#include "overlays/snes_runahead.h"
#include "platform/platform_apu_lock.h"
#include "runtime/common_rtl.h"
#include "support/scoped_env.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each fake frame moves the fake ring's write cursor by this much. From the fixture's cursor of
// 1000, one real frame leaves it at 1534, which is where the depth-two test expects run-ahead to
// rewind the audio after its speculative frames.
constexpr uint32_t kSamplesPerFrame = 534;

// The recording runtime and capture callback.
struct Recorder {
    // Each fake call appends one text here, some with the render-skip byte they saw, so a test can
    // compare the whole order of calls in one comparison.
    std::vector<std::string> calls;
    uint32_t cursor = 1000;       // the fake S-DSP ring's write cursor
    // What fake_bound reports as the snapshot size; the tests read it back in the "save
    // <capacity>" record to see how large run-ahead made its buffer.
    uint64_t bound = 4096;
    // Returned by fake_save as the snapshot's length; 0 makes the save fail, and otherwise the
    // same number comes back as the length in "load 3000".
    uint64_t save_result = 3000;
    bool load_result = true;
    // What the game's rollback size hook reports; 0 is read as the game refusing run-ahead for
    // that frame.
    uint64_t extra_bound = 1;     // the game's rollback size hook
    // Starts true and is cleared by any load, cursor read or rewind made while the APU lock is not
    // held, so a true value at the end means all three ran under the lock.
    bool locked_while_speculating = true;
};
// The fakes are plain function pointers with no context argument, so they reach the fixture's
// recorder through this pointer, which is set in SetUp and cleared in TearDown.
Recorder *s_rec;

void note(const std::string &call)
{
    s_rec->calls.push_back(call);
}

// Reads the byte at the moment of the call, so each record shows what that frame or capture step
// saw rather than the value afterwards.
std::string skip_text()
{
    return " skip=" + std::to_string(g_snes->renderSkip);
}

// Advances the frame counter and the cursor as a real frame would; the input is written in
// decimal, so a pad of 0x80 is recorded as "run 128".
int32_t fake_run_frame(uint32_t input)
{
    note("run " + std::to_string(input) + skip_text());
    snes_frame_counter += 1;
    s_rec->cursor += kSamplesPerFrame;
    return 0;
}
uint64_t fake_bound()
{
    return s_rec->bound;
}
// Writing the last byte of the stated capacity makes run-ahead's buffer prove its size, since the
// fake trusts the capacity it is given.
uint64_t fake_save(uint8_t *buffer, uint64_t capacity)
{
    note("save " + std::to_string(capacity));
    if (buffer && capacity)
        buffer[capacity - 1] = 0x5A;  // the buffer really holds capacity bytes
    return s_rec->save_result;
}
// The recorded length is whatever fake_save returned, so a mismatch shows run-ahead did not pass
// the saved length back.
bool fake_load(const uint8_t *, uint64_t length)
{
    if (RtlApuLockDepth() == 0)
        s_rec->locked_while_speculating = false;
    note("load " + std::to_string(length));
    return s_rec->load_result;
}
void fake_speculative(uint8_t flag)
{
    note("speculative " + std::to_string(flag));
}
uint32_t fake_cursor()
{
    if (RtlApuLockDepth() == 0)
        s_rec->locked_while_speculating = false;
    return s_rec->cursor;
}
void fake_rewind(uint32_t cursor)
{
    if (RtlApuLockDepth() == 0)
        s_rec->locked_while_speculating = false;
    note("audio rewind " + std::to_string(cursor));
    s_rec->cursor = cursor;
}
// Checks that the context given to snes_runahead_set_capture is passed through unchanged on every
// call.
void fake_capture(void *context, int32_t phase)
{
    EXPECT_EQ(context, (void *)s_rec);
    note("capture " + std::to_string(phase) + skip_text());
}
uint64_t fake_extra_bound()
{
    return s_rec->extra_bound;
}

// Positional initialisation: the seven functions must stand in the order of RunaheadRuntime's
// fields.
const RunaheadRuntime kFakeRuntime = {fake_run_frame, fake_bound,  fake_save,  fake_load,
                                      fake_speculative, fake_cursor, fake_rewind};

struct Runahead : testing::Test {
    void SetUp() override
    {
        s_rec = &rec;
        // The real globals are kept and put back in TearDown, so the fixture's zeroed machine and
        // game info do not leak into other tests.
        saved_snes = g_snes;
        saved_info = g_rtl_game_info;
        g_snes = &machine;
        game.rollback_extra_bound = fake_extra_bound;
        g_rtl_game_info = &game;
        // A known counter lets each test expect exactly 101 after one real frame, however many
        // speculative frames ran.
        snes_frame_counter = 100;
        snes_runahead_install_runtime(&kFakeRuntime);
        snes_runahead_set_capture(fake_capture, &rec);
        // Depth two is the starting point of every test here; the line set_frames prints is
        // swallowed so it does not show up in a test's captured output.
        quiet_set_frames(2);
    }
    void TearDown() override
    {
        // Depth is set to 0 before shutdown, and the runtime is uninstalled only after the
        // capture, undoing SetUp in reverse order.
        quiet_set_frames(0);
        snes_runahead_shutdown();
        snes_runahead_set_capture(nullptr, nullptr);
        snes_runahead_install_runtime(nullptr);
        g_snes = saved_snes;
        g_rtl_game_info = saved_info;
        s_rec = nullptr;
    }
    static void quiet_set_frames(int32_t frames)
    {
        testing::internal::CaptureStderr();
        snes_runahead_set_frames(frames);
        testing::internal::GetCapturedStderr();
    }
    // One call; what it printed goes to *err when given.
    int run(uint32_t input, std::string *err = nullptr)
    {
        // Clearing first means the records and the printed text belong to this one call only.
        rec.calls.clear();
        testing::internal::CaptureStderr();
        int result = snes_runahead_run_frame(input);
        std::string printed = testing::internal::GetCapturedStderr();
        if (err)
            *err = printed;
        return result;
    }

    Recorder rec;
    // Value-initialised, so renderSkip starts at 0 unless a test sets it.
    Snes machine{};
    RtlGameInfo game{};
    Snes *saved_snes = nullptr;
    const RtlGameInfo *saved_info = nullptr;
};

TEST_F(Runahead, DepthTwoRunsRealAndSpeculativeFramesInOrderAndRestores)
{
    // The byte is restored to what it was, but the shown picture is always drawn (even after a turbo
    // frame left the byte set).
    for (uint8_t before : {0, 1}) {
        SCOPED_TRACE("render-skip byte before: " + std::to_string(before));
        machine.renderSkip = before;
        snes_frame_counter = 100;
        rec.cursor = 1000;
        std::string err;
        // Expected order at depth two: the real frame and its draw step with the byte as found,
        // the save into a 4096-byte buffer, two speculative frames (the first with skip=1, the
        // last with skip=0 and capture phase 1 for the shown picture), then the audio rewound to
        // 1534, which is 1000 plus one real frame's 534, and the snapshot loaded back.
        ASSERT_EQ(run(0x80, &err), 1);
        std::string real_skip = " skip=" + std::to_string(before);
        std::vector<std::string> expected = {
            "run 128" + real_skip,   "capture 0" + real_skip, "save 4096",    "speculative 1",
            "run 128 skip=1",        "capture 0 skip=1",      "run 128 skip=0", "capture 1 skip=0",
            "speculative 0",         "audio rewind 1534",     "load 3000",
        };
        EXPECT_EQ(rec.calls, expected);
        // The three fake frames would leave the counter at 103; 101 shows that run-ahead put it
        // back to one frame past the start.
        EXPECT_EQ(snes_frame_counter, 101);
        EXPECT_EQ(machine.renderSkip, before);
        EXPECT_EQ(rec.cursor, 1534u);
        EXPECT_TRUE(rec.locked_while_speculating);
        EXPECT_EQ(RtlApuLockDepth(), 0);
    }
}

TEST_F(Runahead, BufferIsSizedToTheBoundAndGrowsOnlyWithIt)
{
    std::string err;
    ASSERT_EQ(run(0, &err), 1);
    EXPECT_EQ(err, "[runahead] snapshot buffer is 4096 bytes\n");
    ASSERT_EQ(run(0, &err), 1);
    EXPECT_EQ(err, "");
    // The buffer only grows: with the bound at 2048 the save still gets 4096 bytes and no size
    // line is printed.
    rec.bound = 2048;  // never shrinks
    ASSERT_EQ(run(0, &err), 1);
    EXPECT_EQ(err, "");
    EXPECT_EQ(rec.calls[2], "save 4096");
    rec.bound = 8192;
    ASSERT_EQ(run(0, &err), 1);
    EXPECT_EQ(err, "[runahead] snapshot buffer is 8192 bytes\n");
    EXPECT_EQ(rec.calls[2], "save 8192");
}

TEST_F(Runahead, SetFramesClampsAndReportsChanges)
{
    struct Case {
        int32_t requested;
        int32_t depth;
        const char *line;
    } cases[] = {
        {7, 4, "[runahead] 4 frame(s)\n"},
        {4, 4, ""},
        {-1, 0, "[runahead] 0 frame(s) (off)\n"},
        {0, 0, ""},
        {3, 3, "[runahead] 3 frame(s)\n"},
        {0, 0, "[runahead] 0 frame(s) (off)\n"},
    };
    // The depth is clamped to 0 through 4, and a line is printed only when the depth actually
    // changes, so requesting 4 twice prints once.
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        snes_runahead_set_frames(c.requested);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.requested;
        EXPECT_EQ(snes_runahead_frames(), c.depth) << c.requested;
    }
    EXPECT_FALSE(snes_runahead_active());
    snes_runahead_set_frames(1);
    EXPECT_TRUE(snes_runahead_active());
    // With no machine, run-ahead reports itself inactive and returns 0 without touching the
    // runtime, so the caller runs the frame.
    g_snes = nullptr;
    EXPECT_FALSE(snes_runahead_active());
    EXPECT_EQ(run(0), 0);
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(Runahead, EnvironmentReplacesTheDepth)
{
    testsupport::ScopedEnv env;
    struct Case {
        const char *value;
        int32_t depth;
        const char *line;
    } cases[] = {
        {"9", 4, "[runahead] 4 frame(s)\n"},
        {"", 4, ""},  // empty: not set
        {nullptr, 4, ""},
        {"1", 1, "[runahead] 1 frame(s)\n"},
        {"-3", 0, "[runahead] 0 frame(s) (off)\n"},
    };
    // An empty or unset variable leaves the depth as it was; set values are clamped like
    // set_frames, so "9" gives 4 and "-3" gives 0.
    for (const Case &c : cases) {
        env.set("CORVANE_RUNAHEAD", c.value);
        testing::internal::CaptureStderr();
        snes_runahead_configure();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(snes_runahead_frames(), c.depth) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(Runahead, GameRefusalsShowTheRealFrameAndOnlyOneHundredTwentyInARowTurnItOff)
{
    const std::vector<std::string> refused = {"run 0 skip=0", "capture 1 skip=0"};
    rec.extra_bound = 0;
    // Each refused frame still runs the real frame and draws it with phase 1, and the call reports
    // it handled the frame; 119 refusals in a row leave run-ahead on.
    for (int i = 0; i < 119; i++) {
        ASSERT_EQ(run(0), 1);
        ASSERT_EQ(rec.calls, refused);
    }
    rec.extra_bound = 64;
    // One frame the game accepts resets the count of refusals in a row, so the next 119 refusals
    // print nothing.
    ASSERT_EQ(run(0), 1);
    EXPECT_EQ(rec.calls.size(), 11u);  // a whole run-ahead frame; the count starts again
    rec.extra_bound = 0;
    std::string err;
    for (int i = 0; i < 119; i++) {
        ASSERT_EQ(run(0, &err), 1);
        ASSERT_EQ(err, "");
    }
    EXPECT_EQ(snes_runahead_frames(), 2);
    // The 120th refusal in a row prints the line and sets the depth to 0, after which the next
    // call returns 0 and the caller runs the frame itself.
    ASSERT_EQ(run(0, &err), 1);
    EXPECT_EQ(rec.calls, refused);
    EXPECT_EQ(err, "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
    EXPECT_EQ(snes_runahead_frames(), 0);
    EXPECT_EQ(run(0), 0);
}

TEST_F(Runahead, FailedSaveShowsThePictureOfTheRealFrameOnce)
{
    rec.save_result = 0;
    // When the save fails the real frame's phase-0 draw is the shown picture, so no phase-1
    // capture follows, and the depth stays at 2.
    ASSERT_EQ(run(5), 1);
    // No phase 1: the real frame's draw step (its IRQ work included) ran once and drew the picture.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"run 5 skip=0", "capture 0 skip=0", "save 4096"}));
    EXPECT_EQ(snes_runahead_frames(), 2);
    EXPECT_EQ(snes_frame_counter, 101);
}

TEST_F(Runahead, FailedLoadReportsTheFramesAheadAndTurnsItOff)
{
    // A failed load leaves the guest two frames ahead; run-ahead reports that count and turns
    // itself off, while the counter still reads 101.
    rec.load_result = false;
    std::string err;
    ASSERT_EQ(run(0, &err), 1);
    EXPECT_EQ(rec.calls.back(), "load 3000");
    EXPECT_TRUE(err.find("[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced 2 extra "
                         "frame(s))\n") != std::string::npos)
        << err;
    EXPECT_EQ(snes_runahead_frames(), 0);
    EXPECT_EQ(snes_frame_counter, 101);
}

// The two warnings share one flag: whichever comes first is the only one printed in a run. Each order
// runs in a child process of its own, where the flag starts clear.
TEST_F(Runahead, MissingBufferAndMissingCaptureShareOneWarning)
{
    for (bool capture_first : {false, true}) {
        SCOPED_TRACE(capture_first ? "missing capture first" : "missing buffer first");
        // Flushing first keeps buffered output from being written twice, once by each process
        // after the fork.
        std::fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child reports through its exit code and stdout instead of gtest assertions, and ends
        // with _exit so it does not go on to run the parent's remaining tests or exit handlers.
        if (pid == 0) {
            bool ok = true;
            auto check = [&](bool condition, const std::string &what) {
                if (!condition)
                    std::fprintf(stdout, "failed: %s\n", what.c_str());
                ok = ok && condition;
            };
            std::string err;
            std::vector<std::string> plain = {"run 0 skip=0", "capture 1 skip=0"};
            if (capture_first) {
                snes_runahead_set_capture(nullptr, nullptr);
                check(run(0, &err) == 0 && rec.calls.empty(), "no capture: the caller runs the frame");
                check(err == "[runahead] host provided no frame capture; disabling run-ahead\n", err);
                check(snes_runahead_frames() == 0, "no capture: off");
                quiet_set_frames(2);
                snes_runahead_set_capture(fake_capture, &rec);
                rec.bound = 0;
                // With no snapshot buffer the frame runs plainly with phase 1; the capture warning
                // already used the shared flag, so nothing is printed.
                check(run(0, &err) == 1 && rec.calls == plain, "no buffer: the frame runs plainly");
                check(err == "", "no buffer after the capture warning: " + err);
            } else {
                rec.bound = 0;
                check(run(0, &err) == 1 && rec.calls == plain, "no buffer: the frame runs plainly");
                check(err == "[runahead] no snapshot buffer; running normally\n", err);
                // Once the buffer warning has printed, further frames without a buffer print
                // nothing and leave the depth at 2.
                check(run(0, &err) == 1 && err.empty(), "no buffer again: no line");
                check(snes_runahead_frames() == 2, "no buffer: run-ahead stays on");
                snes_runahead_set_capture(nullptr, nullptr);
                check(run(0, &err) == 0 && rec.calls.empty(), "no capture: the caller runs the frame");
                check(err == "", "no capture after the buffer warning: " + err);
                check(snes_runahead_frames() == 0, "no capture: off");
            }
            // _exit does not flush stdio, so the failure lines are flushed here first.
            std::fflush(nullptr);
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        // The child passes only if it exited normally with status 0.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

}  // namespace
