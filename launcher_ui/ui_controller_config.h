// The controller configuration page (view 2): one player's input source and pad profile, dead zone,
// controller pak, mouse, gyro, mod camera keys, the binding card, the light gun and the shortcut keys.
// Also the pieces other pages share: the input-source entries, the pad-code texts, the shortcut table's
// controller-column test and chord hint, and the pak kind picker.
// The page only starts captures; the main loop answers them and the page shows the result next frame.
// Threading: the launcher's main thread, inside a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/launcher_input.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/ui_key_conflicts.h"

struct LauncherModel;

// ---- input-source entries ----

// One gamepad a player can take.
struct SourceEntry {
    char guid[40];
    char name[64];       // the display name ("Controller" for an unnamed pad or one SDL calls "Gamepad")
    int32_t instance_id;  // 0 for a remembered pad that is not connected
    bool connected;
};
constexpr int kSourceEntryMax = 32;

// A pad remembered by the disc console's binding store.
struct SourceKnownPad {
    char guid[40];
    char name[64];
    bool custom_name;  // chosen by the user: a live pad's name does not replace it
};

// The gamepad entries of a player's source list on a profile other than "nes": on "psx" the remembered
// pads first; then the player's own pad (also while it is unplugged); then every connected pad with a GUID.
// No empty GUID, no GUID twice, at most kSourceEntryMax. Returns how many entries it wrote.
int build_source_entries(const LauncherModel *model, int player, const LauncherGamepad *pads, int pad_count,
                         const SourceKnownPad *known, int known_count, SourceEntry out[kSourceEntryMax]);
// Whether the device behind the player's source is there now: the keyboard always; no source never; a
// gamepad on "snes" (players 1 and 2, played by this game) while the game would put one of the connected
// pads in the player's slot, whichever pad it is (the game's rule, launcher/launcher_player_devices.h);
// elsewhere only while the player's own pad (by GUID, on "nes" by pad slot) is among the connected pads.
bool source_device_connected(const LauncherModel *model, int player, const LauncherGamepad *pads, int pad_count);
// Whether the game reads the keyboard for the player: on "snes" by the game's rule (a keyboard player, or a
// gamepad player without a pad while the keyboard does not already play the other player); elsewhere a
// keyboard player, or a gamepad player whose pad is not connected.
bool source_reads_keyboard(const LauncherModel *model, int player, const LauncherGamepad *pads, int pad_count);
// The entry's label: its name, with " (disconnected)" behind it when it is not connected.
void source_entry_label(const SourceEntry &entry, char *out, size_t size);
// On the "nes" profile, whose list offers every connected pad as SDL names it: the pad is the player's
// when the player is on a gamepad and its pad slot is the pad's instance id + 1, or, with no pad slot
// known, when both GUIDs are non-empty and equal.
bool nes_source_selected(const LauncherModel *model, int player, const LauncherGamepad &pad);
// Another visible player is on a gamepad with this GUID.
bool source_guid_taken(const LauncherModel *model, int player, const char *guid);
// The entries of an open source combo: None, Keyboard (with Keyboard + Mouse for player 1 when the mouse is
// offered), then the gamepads of g_pads (and on "psx" the remembered ones). Choosing one sets the player's
// source and loads the pad's saved mapping where the console keeps one.
void draw_source_selectables(LauncherModel *model, int player);

// ---- binding card ----

// The keys the game takes before the pad, which the card marks, are ui_key_conflicts.h's.

// ---- pad codes ----

// The text of a pad code: 0 or less unbound; 1..99 button code-1; 100..999 axis (code/2)-50 with "+" for
// odd codes and "-" for even; 1000 and above a chord of the buttons in the bits of code-1000, joined by
// " + ". "(unbound)" for no input. Cut to `size` bytes (always terminated when size > 0).
void settings_pad_label(int code, char *out, size_t size);

// The shortcut table offers its controller column: always but on the disc console, where player 1 must be
// on a gamepad that is connected now (g_pads, by instance id or GUID).
bool assist_pad_column_available(const LauncherModel *model);
// On the disc console, when a shortcut is bound to a single pad button or axis: the line telling that such
// shortcuts fire with Select held.
void draw_assist_pad_chord_hint(const LauncherModel *model, const LauncherTheme &theme);

// ---- controller pak ----

// The pak kind combo, the kinds' bodies and the pak cards live in ui_pak_panel.h.
void pak_kind_picker(LauncherModel *model, int32_t player, float width);
bool pak_kind_has_body(const LauncherModel *model, int32_t player);
void pak_body_transfer(LauncherModel *model, const LauncherTheme &theme, int32_t player);

// ---- page ----

// Gyro output of a rate (rad/s) at a sensitivity: -128 x rate x sensitivity within -1536..1536.
float gyro_output(float rate, float sensitivity);
// The dead-zone slider's upper end: 100 while the stored value is above 50, else 50.
int32_t deadzone_slider_max(int32_t stored);

// The pad-profile operations of the source card (players 1-based). The binding layer's by default; a test
// installs its own. Null restores the binding layer's.
struct ControllerProfileOps {
    void (*save_snes)(LauncherModel *model, int32_t player);
    void (*rename_snes)(LauncherModel *model, int32_t player, const char *name);
    void (*delete_snes)(LauncherModel *model, int32_t player);
    void (*save_n64)(LauncherModel *model, int32_t player);
    void (*rename_n64)(LauncherModel *model, int32_t player, const char *name);
    void (*delete_n64)(LauncherModel *model, int32_t player);
    void (*rename_psx)(LauncherModel *model, int32_t player, const char *name);
    void (*delete_psx)(LauncherModel *model, int32_t player);
    void (*save_psx_pad)(LauncherModel *model, int32_t player);
    void (*save_psx_keyboard)(LauncherModel *model, int32_t player);
    void (*reset_player)(LauncherModel *model, int32_t player);
    void (*set_button_slot)(LauncherModel *model, int32_t player, int32_t input, int32_t slot, int32_t code);
};
void ui_set_controller_profile_ops(const ControllerProfileOps *ops);
const ControllerProfileOps &ui_controller_profile_ops();

// The page into the current window, for model->config_player.
void draw_controller_config_view(LauncherModel *model, const LauncherTheme &theme);
// The binding card (part of the page; drawn unless the bindings are hidden).
void draw_binding_card(LauncherModel *model, const LauncherTheme &theme);
// The running auto map: its next step and its player, -1 when none.
int32_t binding_automap_step();
int32_t binding_automap_player();
// Ends a running auto map (Escape during one of its captures ends the whole sequence).
void binding_automap_stop();
// Put the page's own state back as a launcher run starts: no auto map running, no "Saved" line pending
// and no rename dialog open (their times are ImGui's, whose clock starts again at zero with each run).
void binding_card_forget_run_state();
void controller_config_forget_run_state();
// On the disc console's keyboard table: the inputs whose primary or alternate key label equals the label of
// `input`'s slot (that slot itself left out), joined by ", " within 160 bytes; "" for an unbound slot and
// for a player, input (0..23) or slot (0 or 1) out of range.
std::string psx_shared_with(const LauncherModel *model, int player, int input, int slot);
