// Modal overlays (save-state browser, rewind filmstrip, in-game launcher) that freeze the guest and run
// their own loops, and the main loop's self-test and demo steps.
// Stand-in until the overlays are built: the self-test steps do nothing, the browser and the filmstrip
// are closed at once, and the in-game launcher returns as if closed without a change.
// Threading: main thread only.
#pragma once

#include <cstdint>

extern bool g_overlay_modal;  // set while an overlay loop runs

// What an overlay visit may change in the main loop: running cleared by a quit, the exit reason set.
struct ModalLoopContext {
    bool *running;
    const char **exit_reason;
};

void ModalPadSelftestStep(uint32_t frame_counter);
void ModalVolumeDemoStep(uint32_t frame_counter);
void ModalLoadAtSelftestStep(uint32_t frame_counter);
void ModalOverlaySelftestStep(uint32_t frame_counter);
void ModalIngameLauncherSelftestStep(uint32_t frame_counter);

void ModalRunIngameLauncher(ModalLoopContext *context);
void ModalRunRewindFilmstrip(ModalLoopContext *context);
void ModalRunSavestateBrowser(ModalLoopContext *context);
