// Overlay functions: the table itself, empty until the overlays install theirs.
// Threading: installed on the main thread before the emulation and audio threads run.
#include "runtime/overlay_funcs.h"

RtlOverlayFuncs g_rtl_overlay_funcs;

void rtl_install_overlay_funcs(const RtlOverlayFuncs *funcs)
{
    g_rtl_overlay_funcs = funcs ? *funcs : RtlOverlayFuncs{};
}
