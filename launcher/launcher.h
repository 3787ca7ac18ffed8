// Launcher entry: the settings and ROM picker shown before the game starts (and over a running game).
// Stand-in until the entry is built: the window never opens and reports 2, "the window could not open",
// so the host goes on as if the launcher had been skipped.
// Threading: main thread only.
#pragma once

#include <cstdint>

#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_settings.h"

enum : int32_t {
    kLauncherActionPlay = 0,
    kLauncherActionQuit = 1,
    kLauncherActionClosed = 2,
};

// Runs the launcher window until it closes: 0 play (ROM in rom_out), 1 quit, 2 closed without change.
int32_t tirvo_launcher_run_window(const char *title, LauncherSettings *settings,
                                  TirvoLauncherCDescriptor *descriptor, const char *working_directory,
                                  const char *initial_rom, char *rom_out, int32_t rom_out_size);
// While set, the launcher leaves SDL initialised when its window closes.
void tirvo_launcher_set_preserve_sdl(int flag);
// 1 when tirvo_launcher_run_window shows a window the player can use; 0 for the stand-in, whose visit
// shows nothing (a self-test of the visit has nothing to check then).
int32_t tirvo_launcher_has_window();
