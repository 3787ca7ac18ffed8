// Beam frame driver: the second frame driver, for games whose picture depends on mid-frame register
// changes. A frame runs from the start of vertical blank (line 225) to the next one with the machine's
// beam kept in step with the CPU: the beam raises the H/V IRQs as it passes them, a guest halted in WAI
// sleeps from IRQ point to IRQ point without running, and the raster journal records every raster
// register write with its line. draw_ppu_frame then renders lines 1-224 from the journal. Nothing in
// this build selects it; a game does so by naming these hooks in its RtlGameInfo.
// Threading: emulation thread only.
#pragma once

#include <cstdint>

struct Ppu;

enum : uint32_t {
    kBeamFrameMaxPasses = 1024,      // guest runs and clock steps of one frame at most
    kBeamFrameMaxBeamCalls = 1200,   // beam advances that bring the machine to the frame's end at most
};

// The run_frame hook. The first frame boots from the reset vector (no NMI); later frames start with the
// NMI handler when NMI is enabled.
void snes_beam_frame_driver_run_frame();
// The draw_ppu_frame hook: replays the raster journal of the frame just run over lines 1-224 (line 0 is
// not rendered) with HDMA run line by line.
void snes_beam_frame_driver_draw_ppu_frame();
// Called after each line is rendered, before that line's HDMA.
typedef void (*BeamFrameLineObserver)(Ppu *ppu, int32_t line, void *user);
// The same rendering, with observer (null: none) called after every rendered line.
void snes_beam_frame_driver_draw_ppu_frame_observed(BeamFrameLineObserver observer, void *user);
// The next frame boots from the reset vector again; the WAI halt and a stopped CPU are forgotten.
void snes_beam_frame_driver_reset();

// Where the guest continues next frame (24-bit; 0 = boot), and whether it sleeps in WAI.
uint32_t snes_beam_frame_driver_resume_pc();
bool snes_beam_frame_driver_wai_halted();
// Passes the last run_frame made (0-1024).
uint32_t snes_beam_frame_driver_last_passes();
