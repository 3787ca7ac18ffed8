// The overlays' side of the runtime's overlay table (runtime/overlay_funcs.h): run-ahead and the mod
// audio mixer, handed to the runtime at bring-up.
// Threading: main thread, before the emulation and audio threads run.
#pragma once

// Fills the runtime's overlay table with run-ahead's state and the mod audio mixer.
void overlays_install_runtime_funcs();
