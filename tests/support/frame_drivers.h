// The hook table that runs a cartridge under the beam frame driver: the generic driver's table with the
// beam driver's run, draw and reset hooks in place. Shared by the tests and the headless cartridge runner
// (header-only; the runner links nothing of the tests). Single-threaded.
#pragma once

#include "runtime/beam_frame_driver.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"

namespace testsupport {

// The table lives as long as the program; each call rebuilds it under the given title.
inline const RtlGameInfo *beam_frame_driver_game_info(const char *title)
{
    static RtlGameInfo info;
    info = *snes_generic_frame_driver_game_info(title);
    info.run_frame = snes_beam_frame_driver_run_frame;
    info.draw_ppu_frame = snes_beam_frame_driver_draw_ppu_frame;
    info.reset = snes_beam_frame_driver_reset;
    return &info;
}

} // namespace testsupport
