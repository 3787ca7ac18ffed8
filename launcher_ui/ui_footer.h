// The launcher's footer: the strip under the body of every view. On the left a control of the view (the
// skip-launcher box on the dashboard, Restore Defaults on the settings page); on the right QUIT GAME or
// NETPLAY and PLAY or RESUME. PLAY decides whether the mods of the chosen game must be committed first,
// at once or through the launch-time commit job. The netplay views' strips come from the netplay layer.
// Threading: the launcher's main thread, inside the "##launcher" window of a frame.
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

void draw_footer(LauncherModel *model, const LauncherTheme &theme);

// Why PLAY is disabled: the first matching reason, formatted into out (at least 128 bytes advised).
void footer_disabled_reason(const LauncherModel *model, char *out, size_t out_size);

// What PLAY does once the game file (and its ROM patch) are ready: play at once, commit the mods on this
// thread, ask the provider whether a commit is needed, or hand the commit to the launch-time job; a
// failure lands on view 4 with its text in mod_error. Nothing while the job runs. Exposed for the tests.
void footer_launch_decision(LauncherModel *model);
