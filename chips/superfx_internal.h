// SuperFX: what the core (superfx.cpp) and the hook, replay and widescreen services
// (superfx_enhance.cpp) share inside the chips folder. Not for other modules.
// Threading: emulation thread only.
#pragma once

#include <cstdint>

#include "chips/superfx.h"

// Step bound of a replay or re-render that runs a copy of a job until it stops.
constexpr uint64_t kSuperFxReplayStepBound = 20000000;

// One GSU step (the PC hooks, the fetch through the pipeline and the instruction), or 6 idle master
// clocks while the GSU is stopped.
void superfx_run_one(SuperFx *chip);
// Runs steps until GO clears, at most max_steps; true when the GSU ended stopped.
bool superfx_run_until_stopped(SuperFx *chip, uint64_t max_steps);
// The pixel at (x, y) as RPIX reads it from RAM through the screen settings, without spending clocks.
uint8_t superfx_peek_pixel(SuperFx *chip, uint8_t x, uint8_t y);
// Writes the pending pixels of the secondary, then the primary cache to RAM.
void superfx_flush_pixel_caches(SuperFx *chip);

// Calls from the core into the enhancement services: the S-CPU launched a job, the live GSU executed
// STOP, a step of the live GSU's sync ended. Each returns at once when nothing is set up.
void superfx_enhance_on_launch(SuperFx *chip);
void superfx_enhance_on_stop(SuperFx *chip);
void superfx_enhance_after_step(SuperFx *chip);
// True when a re-render or a replay waits to run after the current step.
inline bool superfx_enhance_pending(const SuperFx *chip)
{
    return chip->render_pending || (chip->shadow && chip->shadow->pending);
}
// Frees the hook table, the widescreen buffers and the replay shadow.
void superfx_release_enhancements(SuperFx *chip);
// Makes `copy` a whole copy of `source` that owns nothing: RAM is `ram`, no hooks, no shadow, no planes
// or snapshots, mode 0, not armed, not engaged.
void superfx_copy_passive(SuperFx *copy, const SuperFx *source, uint8_t *ram);
