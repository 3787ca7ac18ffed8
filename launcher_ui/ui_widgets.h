// Launcher widgets: the glowing call-to-action button, the tracked eyebrow heading, the check/cross mark
// and the left-elided text. Each draws into the current window at the cursor and reserves its space with
// an item, so it flows like an ImGui widget; colours come from g_th (state_mark takes its theme). Also the
// modal popup that follows a flag, shared by the launcher's and the netplay views' dialogs.
// Threading: the launcher's main thread, inside a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "imgui.h"
#include "launcher/launcher_theme.h"

// A glowing accent button (keyboard and gamepad navigable). With arrow a play triangle precedes the
// label. True on the frame it is pressed while enabled; a disabled button draws dimmed and never reports
// a press.
bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool arrow);
// A small letter-spaced heading (ASCII) with an accent bar before it.
void eyebrow_tracked(const char *text);
// A check mark (ok, in the theme's ok colour) or a cross (in its warn colour), one text line square.
void state_mark(bool ok, const LauncherTheme &theme);
// Fits text into max_width by dropping bytes from its front behind "…"; "…" alone when nothing fits. The
// output is always terminated within out_size bytes.
void elide_left(const char *text, float max_width, char *out, size_t out_size);
// A button, a selectable entry and a combo that show their text exactly as given. ImGui reads "##" inside
// a label as the start of an id and hides the rest, so a key called "#" or a pad named "A##B" would lose
// text as a plain label. text_button's id is `id` within the current id scope; text_selectable's is taken
// from the text, so the caller scopes each entry (PushID). Sizes as ImGui::Button and ImGui::Selectable;
// text_combo's `entries` draws the open list.
bool text_button(const char *text, const char *id, ImVec2 size = ImVec2(0, 0));
bool text_selectable(const char *text, bool selected, ImGuiSelectableFlags flags = 0);
void text_combo(const char *id, const char *preview, const std::function<void()> &entries);
// A settings row's label (translated, in the theme's dimmed text colour), then the cursor moved so that a
// control `width` wide ends at the right edge of the content region (at least a gap after the label).
void row_label(const char *label, float width, const LauncherTheme *theme);
// A wrapped line in the theme's warn colour when text is not empty (a refusal shown where the value was
// entered); nothing otherwise.
void warn_note(const char *text, const LauncherTheme &theme);

// Opens the popup `name` unless it is open already or another popup at the same level is being shown.
// Opening it then would close that other one, whose own request would close this one on the next frame;
// so it waits, and opens on the first call after the other has closed (or is no longer drawn by anyone).
// True when it was opened by this call.
bool request_popup(const char *name);
// Opens the modal popup `name` while `flag` is set (through request_popup: it waits while another popup
// is up), centred on the main viewport (and `width` wide when above 0) as it opens; true while it shows,
// when the caller draws its contents and ends it with ImGui::EndPopup(). A popup whose flag was cleared
// closes.
bool begin_flag_modal(const char *name, bool flag, float width = 0.0f);

// A frame that shows something for a limited time (a confirmation that fades after a few seconds) asks
// for a redraw when that time ends: the launcher loop otherwise sleeps until the next event. The earliest
// request of a frame wins; ui_redraw_take hands it to the loop (monotonic nanoseconds, 0 for none) and
// forgets it.
void ui_redraw_within(double seconds);
uint64_t ui_redraw_take();
// True while ImGui's clock is before `until` (an ImGui time), asking for the redraw that ends it.
bool ui_showing_until(double until);
