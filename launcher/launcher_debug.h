// Launcher automation: a script from ZAZ_SCRIPT ("cmd;cmd;...", at most 64 commands) that drives the
// launcher without a person, one command per frame: it switches views, starts captures, resizes the
// window, queues mouse clicks, keys and text into SDL's event queue for the launcher window, waits frames,
// saves PNG screenshots of the frame just drawn, and quits. The launcher loop calls a step once per frame
// after drawing and before presenting.
// Commands: view:<name> player:<n> capbtn:<row> caphk:<hotkey> size:<W>x<H> click:<x>,<y> key:<name>
// text:<text> wait:<frames> shot:<path> quit. Unknown commands and keys are reported on stderr and skipped.
// Threading: the launcher's thread only (the queued events are taken by its own event loop).
#pragma once

#include <cstddef>

struct LauncherModel;
struct LauncherPlatform;

// Reads and splits ZAZ_SCRIPT (from the switch registry); forgets any earlier script first. Prints
// "[dbg] script: N commands" when a script is loaded.
void launcher_debug_init();
// A script is loaded and still running.
bool launcher_debug_active();
// Once per frame while the model exists: nothing without a script or once the model's action is set; else
// one waiting frame passes or one command runs. The end of the script, or "quit", sets the action to 2
// (quit); with CORVANE_LAUNCHER_SCRIPT_KEEPS_OPEN the end of the script (not "quit") only unloads it and
// leaves the window to the player.
void launcher_debug_step(LauncherPlatform *platform, LauncherModel *model);
// The step while the model is busy (a launch-time job runs): commands that need the model wait in line
// and hold back those behind them. 1 when the script ended or quit (the end unloads it instead under the
// same switch), else 0.
int launcher_debug_step_pending(LauncherPlatform *platform);

// Saves the bottom-left width x height pixels of the current read buffer as an RGB PNG with the top row
// first (written whole through platform_replace_file). 1 when written, with "[dbg] shot -> path (WxH)";
// 0 when a size is below 1 or the pixel buffer cannot be had, and 0 with "[dbg] shot FAILED -> path" when
// no OpenGL context can be read, the picture cannot be turned or encoded, or the file cannot be written
// (no file is left then).
int launcher_capture_png(const char *path, int width, int height);

// Test seam: the allocator of the screenshot's two buffers (they are released with free(), so it must
// hand out malloc memory or null); null restores malloc.
void launcher_debug_set_alloc(void *(*alloc)(size_t size));
