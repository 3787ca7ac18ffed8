// keybinds.ini: two rows of 12 scancodes in the button order a, b, x, y, l, r, start, select, up, down,
// left, right. The file's line rules, key names and row form are the binding layer's (shared with the
// launcher's keyboard module); this module keeps its twelve inputs, its header and its policy: defaults
// first, the file created only when missing. Main thread only.
#include "host/keybinds.h"

#include "bindings/keybinds_file.h"

#include <SDL3/SDL_scancode.h>

#include <cstdio>
#include <cstring>
#include <string>

static const char *const s_buttons[kKeybindButtons] = {
    "a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right",
};
// X, Z, S, A, C, V, Return, Right Shift and the arrows.
static const int32_t s_default_binds[kKeybindButtons] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79};
// Frame-input bit of each button (B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R from bit 0).
static const uint8_t kRunnerBit[kKeybindButtons] = {8, 0, 9, 1, 10, 11, 3, 2, 4, 5, 6, 7};

static int32_t s_binds[2][kKeybindButtons];
static std::string s_ini_path = "keybinds.ini";
// Keys held since a press that ran a program hotkey; the pads see them as up until their release.
static bool s_hotkey_held[SDL_SCANCODE_COUNT];

static const char kHeader[] =
    "# SNES Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

static int row_of(int player)
{
    return player == 2 ? 1 : 0;
}

static const KeybindsLayout kLayout = {s_buttons, kKeybindButtons, kHeader};

static void write_and_report(const char *after_failure)
{
    const int32_t *const players[2] = {s_binds[0], s_binds[1]};
    keybinds_write_file(s_ini_path.c_str(), kLayout, players, after_failure);
}

void keybinds_init(const char *ini_path)
{
    s_ini_path = ini_path && ini_path[0] ? ini_path : "keybinds.ini";
    keybinds_reset_player(1);
    keybinds_reset_player(2);
    int32_t *const players[2] = {s_binds[0], s_binds[1]};
    int error = 0;
    switch (keybinds_read_file(s_ini_path.c_str(), kLayout, players, &error)) {
    case kKeybindsLoaded:
        printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
        return;
    case kKeybindsMissing:
        write_and_report("; the default keys are in use");
        return;
    default:
        // Whatever the file holds is the user's: keep it as it is and play with the defaults.
        keybinds_reset_player(1);
        keybinds_reset_player(2);
        fprintf(stderr, "[keybinds] cannot read %s (%s); the default keys are in use and the file is left as it is\n",
                s_ini_path.c_str(), strerror(error));
        return;
    }
}

void keybinds_save()
{
    write_and_report("");
}

const char *keybinds_path()
{
    return s_ini_path.c_str();
}

static bool pressed(const bool *state, int32_t scancode)
{
    return scancode > 0 && scancode < SDL_SCANCODE_COUNT && state[scancode] && !s_hotkey_held[scancode];
}

void keybinds_note_hotkey_key(int32_t scancode, bool down)
{
    if (scancode > 0 && scancode < SDL_SCANCODE_COUNT)
        s_hotkey_held[scancode] = down;
}

void keybinds_clear_hotkey_keys()
{
    memset(s_hotkey_held, 0, sizeof s_hotkey_held);
}

uint32_t keybinds_read_player_runner(const bool *state, int player)
{
    if (!state)
        return 0;
    uint32_t word = 0;
    for (int i = 0; i < kKeybindButtons; i++)
        if (pressed(state, s_binds[row_of(player)][i]))
            word |= 1u << kRunnerBit[i];
    return word;
}

uint32_t keybinds_read_player(const bool *state, int player)
{
    if (!state)
        return 0;
    uint32_t word = 0;
    for (int i = 0; i < kKeybindButtons; i++)
        if (pressed(state, s_binds[row_of(player)][i]))
            word |= 1u << (11 - kRunnerBit[i]);
    return word;
}

const int32_t (*keybinds_get())[kKeybindButtons]
{
    return s_binds;
}

int32_t keybinds_button_count()
{
    return kKeybindButtons;
}

const char *keybinds_button_name(int32_t index)
{
    return index >= 0 && index < kKeybindButtons ? s_buttons[index] : "?";
}

int32_t keybinds_get_button(int player, int32_t index)
{
    return index >= 0 && index < kKeybindButtons ? s_binds[row_of(player)][index] : 0;
}

void keybinds_set_button(int player, int32_t index, int32_t scancode)
{
    if (index >= 0 && index < kKeybindButtons)
        s_binds[row_of(player)][index] = scancode;
}

void keybinds_reset_player(int player)
{
    memcpy(s_binds[row_of(player)], s_default_binds, sizeof s_default_binds);
}
