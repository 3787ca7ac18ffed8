// Run-ahead: the real frame, a rollback save, the speculative frames (each with the game's draw step,
// all but the last without pixels), the picture of the last one, and the rollback. The audio thread is
// kept off the S-DSP ring from the cursor noted after the real frame until the ring is cut back to it and
// the machine rolled back, so it never plays a guessed sample nor one twice. Threading: emulation thread
// only.
#include "overlays/snes_runahead.h"

#include <cstdio>
#include <cstdlib>

#include "console/snes.h"
#include "platform/platform_apu_lock.h"
#include "platform/platform_switches.h"
#include "runtime/audio_output.h"
#include "runtime/common_rtl.h"
#include "runtime/rollback.h"

namespace {

constexpr int32_t kMaxFrames = 4;
constexpr int32_t kRefusalsBeforeOff = 120;

int32_t runtime_run_frame(uint32_t input)
{
    return RtlRunFrame(input);
}

const RunaheadRuntime kRuntime = {
    runtime_run_frame,      RtlRollbackSnapshotBound, RtlRollbackSaveToMemory, RtlRollbackLoadFromMemory,
    RtlSetSpeculativeFrame, RtlAudioProducerCursor,   RtlAudioRewindProducer,
};

}  // namespace

static RunaheadRuntime s_rt = kRuntime;
static int32_t s_frames;
static RunaheadCaptureFn s_capture;
static void *s_capture_ctx;
static uint8_t *s_blob;
static size_t s_cap;
static int32_t s_unrewindable;
static int s_warned;

void snes_runahead_install_runtime(const RunaheadRuntime *runtime)
{
    s_rt = runtime ? *runtime : kRuntime;
}

void snes_runahead_set_frames(int32_t frames)
{
    int32_t clamped = frames < 0 ? 0 : frames > kMaxFrames ? kMaxFrames : frames;
    if (clamped == s_frames)
        return;
    s_frames = clamped;
    std::fprintf(stderr, "[runahead] %d frame(s)%s\n", clamped, frames <= 0 ? " (off)" : "");
}

int32_t snes_runahead_frames()
{
    return s_frames;
}

void snes_runahead_configure()
{
    const SwitchNumber &value = g_switches.runahead;
    if (!value.set)
        return;
    int64_t frames = value.value < 0 ? 0 : value.value > kMaxFrames ? kMaxFrames : value.value;
    snes_runahead_set_frames((int32_t)frames);
}

void snes_runahead_set_capture(RunaheadCaptureFn capture, void *context)
{
    s_capture = capture;
    s_capture_ctx = context;
}

bool snes_runahead_active()
{
    return s_frames >= 1 && g_snes != nullptr;
}

void snes_runahead_shutdown()
{
    std::free(s_blob);
    s_blob = nullptr;
    s_cap = 0;
}

static void warn_once(const char *line)
{
    if (s_warned)
        return;
    s_warned = 1;
    std::fputs(line, stderr);
}

// Whether the game lets its state be rolled back after this frame. A game without the size hook always
// does; one whose hook answers 0 does not, and 120 such answers in a row switch run-ahead off.
static bool game_allows_rollback()
{
    const RtlGameInfo *info = g_rtl_game_info;
    if (!info || !info->rollback_extra_bound || info->rollback_extra_bound() != 0) {
        s_unrewindable = 0;
        return true;
    }
    s_unrewindable += 1;
    if (s_unrewindable >= kRefusalsBeforeOff) {
        std::fprintf(stderr, "[runahead] this build cannot rewind the game's execution position; disabling "
                             "run-ahead\n");
        s_frames = 0;
    }
    return false;
}

// The rollback buffer at the runtime's bound; it grows with the bound and never shrinks.
static bool buffer_ready()
{
    uint64_t bound = s_rt.rollback_bound();
    if (bound == 0)
        return false;
    if (s_blob && s_cap >= bound)
        return true;
    uint8_t *grown = (uint8_t *)std::realloc(s_blob, (size_t)bound);
    if (!grown)
        return false;
    s_blob = grown;
    s_cap = (size_t)bound;
    std::fprintf(stderr, "[runahead] snapshot buffer is %zu bytes\n", s_cap);
    return true;
}

static void set_render_skip(uint8_t value)
{
    if (g_snes)
        g_snes->renderSkip = value;
}

int snes_runahead_run_frame(uint32_t input)
{
    if (s_frames <= 0 || !g_snes)
        return 0;
    if (!s_capture) {
        warn_once("[runahead] host provided no frame capture; disabling run-ahead\n");
        s_frames = 0;
        return 0;
    }
    s_rt.run_frame(input);
    if (!game_allows_rollback()) {
        s_capture(s_capture_ctx, 1);
        return 1;
    }
    if (!buffer_ready()) {
        warn_once("[runahead] no snapshot buffer; running normally\n");
        s_capture(s_capture_ctx, 1);
        return 1;
    }
    // The real frame's draw step runs guest code (HDMA, the V-IRQ handler): it belongs to the state saved.
    s_capture(s_capture_ctx, 0);
    uint64_t used = s_rt.rollback_save(s_blob, s_cap);
    if (used == 0)
        return 1;  // the picture the real frame's draw step made is shown; its IRQ work must not run twice

    uint8_t render_skip = g_snes->renderSkip;
    int32_t frame_counter = snes_frame_counter;
    // Held until the ring is cut back: the audio thread must not take a guessed sample meanwhile.
    RtlApuLock();
    uint32_t cursor = s_rt.audio_cursor();
    s_rt.set_speculative(1);
    // Every speculative frame runs the game's draw step, as the real timeline will; only the last draws
    // pixels, the picture the player is shown.
    for (int32_t i = 1; i <= s_frames; i++) {
        bool last = i >= s_frames;
        set_render_skip(last ? 0 : 1);
        s_rt.run_frame(input);
        if (!last)
            s_capture(s_capture_ctx, 0);
    }
    set_render_skip(0);
    s_capture(s_capture_ctx, 1);
    s_rt.set_speculative(0);
    s_rt.audio_rewind(cursor);
    // The load swaps the live ring aside and back around the machine's own: still under the same hold,
    // or a sample read in between would be handed out again.
    bool loaded = s_rt.rollback_load(s_blob, used);
    RtlApuUnlock();
    if (!loaded) {
        std::fprintf(stderr,
                     "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra frame(s))\n",
                     s_frames);
        s_frames = 0;
    }
    snes_frame_counter = frame_counter;
    set_render_skip(render_skip);
    return 1;
}
