// Mod audio mixer, stand-in form: no voices exist, so stopping and mixing leave everything as it is.
// Threading: see the header.
#include "overlays/mod_audio.h"

void snes_mod_audio_stop_all() {}
void snes_mod_audio_mix(int16_t *, uint32_t, uint32_t, uint32_t) {}
