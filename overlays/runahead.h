// Run-ahead: speculative frames ahead of the presented one to hide input latency.
// Stand-in until the overlays are built: the depth is kept but run-ahead never runs a frame, so the
// host always runs and draws the frame itself.
// Threading: emulation thread only.
#pragma once

#include <cstdint>

// Called with phase 0 after the real frame and phase 1 for the last speculative frame.
typedef void (*RunaheadCaptureFn)(void *context, int32_t phase);

// True when the run-ahead depth is at least 1 and the machine exists.
bool snes_runahead_active();
// Depth clamped to 0..4.
void snes_runahead_set_frames(int32_t frames);
void snes_runahead_configure();
void snes_runahead_shutdown();
void snes_runahead_set_capture(RunaheadCaptureFn capture, void *context);
// 1 when run-ahead ran and presented the frame itself, 0 when the host must call RtlRunFrame.
int snes_runahead_run_frame(uint32_t input);
