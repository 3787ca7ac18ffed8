// Launcher BIOS choice and switching: how a picked BIOS file becomes the chosen one. A usable file (or
// the free replacement BIOS, an empty path) applies at once, an unusable one is refused, and one that must
// first be compiled into the build waits for the "Switch BIOS?" confirmation, or inside the setup wizard
// is switched provisionally, until a prepare or build job makes the switch final or undoes it. Also the
// "BIOS not ready to Play" prompt and the wizard's "Generate & rebuild". Paths are stored in their full
// form and compared as this system compares file names (equal full paths name the same file).
// Threading: launcher thread only.
#pragma once

#include <cstddef>

#include "launcher/launcher_model.h"

// The full form of path (the working directory's, "."/".." folded) into out (capacity bytes); the path
// as given, cut to fit, when it has no full form that fits. "" for a null or empty path.
void lm_full_path(const char *path, char *out, size_t capacity);

// Sets bios_path directly (empty: the free replacement BIOS) and ends any pending or provisional
// switch; checks it and persists the sidecars.
void launcher_model_set_bios_path(LauncherModel *model, const char *path);
// The player picked a BIOS file (null or empty: the free replacement BIOS).
void launcher_model_request_bios_path(LauncherModel *model, const char *path);
// "Switch BIOS?" answered. Accepting switches provisionally and hands over to the job that compiles the
// BIOS in (nothing while a job runs); cancelling keeps the chosen BIOS.
void launcher_model_bios_confirm_accept(LauncherModel *model);
void launcher_model_bios_confirm_cancel(LauncherModel *model);
// The "BIOS not ready to Play" prompt: show, close, switch to the free replacement BIOS, or compile the
// chosen BIOS in (nothing while a job runs).
void launcher_model_bios_play_prompt(LauncherModel *model);
void launcher_model_bios_play_cancel(LauncherModel *model);
void launcher_model_bios_play_use_openbios(LauncherModel *model);
void launcher_model_bios_play_generate(LauncherModel *model);
// Why the wizard's "Generate & rebuild" cannot start, or null (also when it is not needed at all).
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *model);
bool launcher_model_can_start_bios_regen(const LauncherModel *model);
// The wizard's "Generate & rebuild": compiles the chosen BIOS in when that is needed and nothing blocks it.
void launcher_model_setup_start_bios_regen(LauncherModel *model);

// A provisional switch made final: its marks cleared. True when there was one (the caller then persists
// the sidecars).
bool lm_bios_switch_keep(LauncherModel *model);
// A provisional switch undone: the previous BIOS back, checked, and the sidecars persisted. Nothing
// without one.
void lm_bios_switch_undo(LauncherModel *model);
