// Launcher entry: the settings and ROM picker the host shows before the game starts (and over a running
// game). It opens the launcher window, reads config.ini into the host's settings block, builds the model,
// loads the bindings, runs the launcher UI's loop (through the upward table), remembers the window size,
// hands the edited settings back and writes the changed ones to config.ini. A netplay front end may hand a
// prepared match over instead (TIRVO_NETPLAY_LAUNCH); no window opens then.
// Threading: main thread only.
#pragma once

#include <cstdint>

#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_settings.h"

enum : int32_t {
    kLauncherActionPlay = 0,
    kLauncherActionQuit = 1,
    kLauncherActionClosed = 2,
    kLauncherActionRelaunch = 3,
};

// Runs the launcher until it closes. title null: "Launcher". settings is read before the window and
// rewritten after it; descriptor may be null; reserved is not used; rom is the ROM the host knows (may be
// null); rom_out/rom_out_size receive the ROM to start (ignored when null or 0).
// Returns 0 play, 1 quit (also a closed window and every netplay hand-off failure), 2 the window could not
// open or the picker self-test ran (nothing changed), 3 relaunch (see tirvo_launcher_relaunch_exe).
int32_t tirvo_launcher_run_window(const char *title, LauncherSettings *settings,
                                  TirvoLauncherCDescriptor *descriptor, const char *reserved,
                                  const char *rom, char *rom_out, int32_t rom_out_size);
// While set, the launcher leaves SDL initialised when its window closes.
void tirvo_launcher_set_preserve_sdl(int flag);
// Copies the program the last launcher run asked the host to start instead of the game into buffer and
// returns 1; 0 for a null buffer, a size of 0 or no such program.
int32_t tirvo_launcher_relaunch_exe(char *buffer, int32_t size);
// A launcher-window.ini value: a base-10 number (leading white space and a sign allowed, no overflow) in
// 200..16384 followed by nothing but spaces, tabs, CRs and LFs; 0 for anything else.
int32_t launcher_window_dimension(const char *text);
// 1 when the last tirvo_launcher_run_window showed the player a window: it opened and the launcher UI's
// loop ran in it. 0 before any run, and when the window could not open, the run handed a netplay match
// over or ran the picker self-test, or the loop slot of the upward table was empty.
int32_t tirvo_launcher_has_window();
