// The launcher UI's window loop, the one entry of this layer that the launcher entry runs (through the
// launcher's upward table): it takes the open launcher window, the model and the console's theme, runs
// until the player chooses an action or closes the window, and returns the model's action.
// Threading: the launcher's main thread, which owns the window's OpenGL context.
#pragma once

#include <cstdint>

struct LauncherModel;
struct LauncherPlatform;
struct LauncherTheme;

// Returns the model's action: 1 play, 2 quit, 3 relaunch. A closed window gives 2, or 1 when the launcher
// was opened over a running game (closing it resumes the game). Null arguments: 2 at once.
int32_t launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme);
// Puts the launcher UI's file-level state back to that of a first run: the built-in browser closed with
// its request dropped, the controller page's auto map, "Saved" lines and rename dialogs, and the netplay
// views' run state (through the netplay table). launcher_backend_run calls it as it starts, so that a
// second run in one process (the launcher opened over a running game) holds nothing of the model and the
// ImGui clock of the run before.
void launcher_ui_forget_run_state();

// Test seams, safe to read from another thread: the frames the current (or last) run has presented, and
// whether its loop is asleep in the event wait with nothing due but the next event.
int64_t launcher_backend_frames_drawn();
bool launcher_backend_asleep();
