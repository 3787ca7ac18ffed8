// The first-run setup wizard: the "First-run setup" modal (build-tools page, then the media page with the
// BIOS, the game file or disc set and the prepare step) and the "Setup progress" modal that replaces it
// while a background job runs. Also the BIOS-file and disc-slot pick requests the wizard and the system
// panel share. The wizard only decides what to show and which model operation each control calls; the
// jobs, gates and persistence are the model's (launcher/launcher_jobs.h, launcher/launcher_bios.h).
// Drawn only for builds whose descriptor offers setup; this game's build never shows it.
// Threading: the launcher's main thread, inside a frame.
#pragma once

#include <cstddef>

#include "launcher/launcher_theme.h"

struct LauncherModel;

// The console a system label names, found by case-insensitive substring search in this order.
enum SetupConsoleKind : int {
    kSetupConsoleOther = 0,
    kSetupConsolePlayStation = 1,
    kSetupConsoleGba = 2,
    kSetupConsoleSnes = 3,
};
SetupConsoleKind setup_console_kind(const char *system_label);

// Draws the wizard (or the progress modal while a job runs) when the build offers setup and the wizard is
// requested or a job runs; polls the model's job first. Called once per frame by the launcher frame.
void draw_setup_wizard_modal(LauncherModel *model, const LauncherTheme &theme);
// The wizard draws this frame and so polls the model's job itself; otherwise the frame must poll it
// while a job runs (a job started from the system panel in a build without setup).
bool setup_wizard_polls_job(const LauncherModel *model);
// Opens and draws "Setup progress": heading, a two-line status, the bar and the error line.
void draw_setup_progress_modal(LauncherModel *model, const LauncherTheme &theme);

// Asks for a BIOS file (title null or empty: "Select BIOS file"); a chosen path goes to
// launcher_model_request_bios_path, a cancel changes nothing.
void request_bios_picker(LauncherModel *model, const char *title, bool embed_in_wizard);
// Asks for the image of disc `slot`; a chosen path goes to launcher_model_set_disc_path.
void request_disc_slot_picker(LauncherModel *model, int slot, const char *title, const char *const *patterns, int count,
                              const char *filter_label, bool embed_in_wizard);

// A text link to a page (after `lead` in the dim colour, when given), with its address as the tooltip;
// a click opens the address through platform_open_url. Nothing is drawn without an address.
void draw_setup_link(const LauncherTheme &theme, const char *lead, const char *caption, const char *url);

// Why the media page's finish button is disabled, as its tooltip; null when nothing applies.
const char *setup_finish_blocker(const LauncherModel *model);
// Fits a progress status into max_height at wrap width: the text itself when it fits, else its longest
// prefix (cut on a UTF-8 character boundary) that fits with "…" appended. Uses the current font.
void setup_fit_status(const char *text, float wrap_width, float max_height, char *out, size_t out_size);
