// Run-ahead: hides the game's own input lag. Each host frame runs the real frame, saves the machine's
// rollback state, runs one to four more frames with the same input as speculation, lets the host show
// the last one's picture, discards their sound and rolls the machine back to the state after the real
// frame. The player so sees the reaction to an input up to four frames before the game would show it.
// Threading: emulation thread only; the audio thread is held off the S-DSP ring (APU lock) while the
// speculative frames fill it.
#pragma once

#include <cstdint>

// The host's picture step. Phase 0: the game's draw step for the frame just run (it may change the
// machine, so it runs before the state is saved; with the render-skip byte set it writes no pixels).
// Phase 1: prepare and draw the current frame's picture for presentation.
typedef void (*RunaheadCaptureFn)(void *context, int32_t phase);

// Depth clamped to 0..4; a change is reported as "[runahead] N frame(s)", with " (off)" when the
// request was 0 or below.
void snes_runahead_set_frames(int32_t frames);
int32_t snes_runahead_frames();
// CORVANE_RUNAHEAD, when set, replaces the depth (as snes_runahead_set_frames).
void snes_runahead_configure();
void snes_runahead_set_capture(RunaheadCaptureFn capture, void *context);
// Depth at least 1 and the machine exists.
bool snes_runahead_active();
// 0 when run-ahead did not run the frame (the caller runs and draws it); 1 when it ran the frame and the
// picture to present is drawn. After a missing capture callback, 120 refusals in a row by the game or a
// failed rollback load the depth drops to 0 until the host sets one again.
int snes_runahead_run_frame(uint32_t input);
// Frees the rollback buffer.
void snes_runahead_shutdown();

// What run-ahead asks of the runtime. The product's table calls the runtime; a test may install a
// recording one. Installing null puts the runtime's table back.
struct RunaheadRuntime {
    int32_t (*run_frame)(uint32_t input);
    uint64_t (*rollback_bound)();
    uint64_t (*rollback_save)(uint8_t *buffer, uint64_t capacity);  // bytes written, 0 on failure
    bool (*rollback_load)(const uint8_t *data, uint64_t length);
    void (*set_speculative)(uint8_t flag);
    uint32_t (*audio_cursor)();            // the S-DSP ring's write cursor
    void (*audio_rewind)(uint32_t cursor);  // the write cursor back, discarding what came since
};
void snes_runahead_install_runtime(const RunaheadRuntime *runtime);
