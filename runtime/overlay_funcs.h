// Overlay functions: what the runtime asks of the in-game overlays above it (whether run-ahead is on,
// the mod audio voices to mix in and to stop). The overlays install the table at bring-up
// (overlays_install_runtime_funcs); every slot may be empty, and an empty slot does the least its
// contract allows: no run-ahead, no voices.
// Threading: installed on the main thread before the emulation and audio threads run; each slot is
// called on the thread its comment names.
#pragma once

#include <cstdint>

struct RtlOverlayFuncs {
    // True while run-ahead is running speculative frames ahead of the presented one (emulation thread).
    // Empty: false.
    bool (*runahead_active)();
    // Adds the active mod audio voices into an interleaved signed 16-bit buffer of `frames` frames
    // (channels 1 or 2) at the output rate, saturating (audio thread, APU lock held). Empty: nothing added.
    void (*mod_audio_mix)(int16_t *buffer, uint32_t frames, uint32_t output_rate_hz, uint32_t channels);
    // Silences every mod audio voice at once (emulation thread, APU lock held). Empty: nothing to stop.
    void (*mod_audio_stop_all)();
};

extern RtlOverlayFuncs g_rtl_overlay_funcs;

// Copies the table (null empties every slot).
void rtl_install_overlay_funcs(const RtlOverlayFuncs *funcs);

inline bool rtl_overlay_runahead_active()
{
    return g_rtl_overlay_funcs.runahead_active && g_rtl_overlay_funcs.runahead_active();
}
inline void rtl_overlay_mod_audio_mix(int16_t *buffer, uint32_t frames, uint32_t output_rate_hz, uint32_t channels)
{
    if (g_rtl_overlay_funcs.mod_audio_mix)
        g_rtl_overlay_funcs.mod_audio_mix(buffer, frames, output_rate_hz, channels);
}
inline void rtl_overlay_mod_audio_stop_all()
{
    if (g_rtl_overlay_funcs.mod_audio_stop_all)
        g_rtl_overlay_funcs.mod_audio_stop_all();
}
