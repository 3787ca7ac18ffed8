// Mod audio clips and mixer: voices that mods play over the game's sound.
// Stand-in until the overlays are built: there are no voices; stop and mix do nothing.
// Threading: stop runs on the emulation thread under the APU lock; mix on the audio thread.
#pragma once

#include <cstdint>

void snes_mod_audio_stop_all();
// Adds the active voices into an interleaved signed 16-bit buffer (channels 1 or 2), saturating.
void snes_mod_audio_mix(int16_t *buffer, uint32_t frames, uint32_t output_rate_hz, uint32_t channels);
