// Run-ahead, stand-in form: the depth is stored, nothing runs ahead. Emulation thread only.
#include "overlays/runahead.h"

static int32_t s_frames;

bool snes_runahead_active()
{
    return false;
}

void snes_runahead_set_frames(int32_t frames)
{
    s_frames = frames < 0 ? 0 : frames > 4 ? 4 : frames;
}

void snes_runahead_configure() {}
void snes_runahead_shutdown() {}
void snes_runahead_set_capture(RunaheadCaptureFn, void *) {}

int snes_runahead_run_frame(uint32_t)
{
    (void)s_frames;
    return 0;
}
