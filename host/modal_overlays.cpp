// Modal overlays and loop self-tests, stand-in form. Main thread only.
#include "host/modal_overlays.h"

#include "overlays/rewind.h"
#include "overlays/savestate_menu.h"

bool g_overlay_modal;

void ModalPadSelftestStep(uint32_t) {}
void ModalVolumeDemoStep(uint32_t) {}
void ModalLoadAtSelftestStep(uint32_t) {}
void ModalOverlaySelftestStep(uint32_t) {}
void ModalIngameLauncherSelftestStep(uint32_t) {}

void ModalRunIngameLauncher(ModalLoopContext *) {}

void ModalRunRewindFilmstrip(ModalLoopContext *)
{
    snes_rewind_close();
}

void ModalRunSavestateBrowser(ModalLoopContext *)
{
    snes_savestate_menu_close();
}
