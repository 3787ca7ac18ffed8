// Hands the runtime the overlays it asks about. Main thread, at bring-up.
#include "overlays/overlay_install.h"

#include "overlays/mod_audio.h"
#include "overlays/snes_runahead.h"
#include "runtime/overlay_funcs.h"

void overlays_install_runtime_funcs()
{
    RtlOverlayFuncs funcs = {};
    funcs.runahead_active = snes_runahead_active;
    funcs.mod_audio_mix = snes_mod_audio_mix;
    funcs.mod_audio_stop_all = snes_mod_audio_stop_all;
    rtl_install_overlay_funcs(&funcs);
}
