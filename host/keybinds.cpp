// keybinds.ini: two rows of 12 scancodes in the button order a, b, x, y, l, r, start, select, up, down,
// left, right. The file's layout, line rules and key names are the binding layer's (the launcher's keyboard
// module writes the same file the same way); this module plays the twelve SNES inputs, keeps the file's
// other rows (l2, r2, l3, r3) as it read them so that a rewrite never drops them, and has its own policy:
// defaults first, the file created only when missing. Main thread only.
#include "host/keybinds.h"

#include "bindings/keybinds_file.h"
#include "host/host_paths.h"

#include <SDL3/SDL_scancode.h>

#include <cstdio>
#include <cstring>
#include <string>

constexpr int32_t kFileOnlyInputs = int32_t{kKeybindsFileInputs} - int32_t{kKeybindButtons};

// Frame-input bit of each button (B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R from bit 0).
static const uint8_t kRunnerBit[kKeybindButtons] = {8, 0, 9, 1, 10, 11, 3, 2, 4, 5, 6, 7};

static int32_t s_binds[2][kKeybindButtons];
// The file's rows past the SNES pad's twelve (l2, r2, l3, r3), kept for the next write.
static int32_t s_file_only[2][kFileOnlyInputs];
static std::string s_ini_path = "keybinds.ini";
// Keys held since a press that ran a program hotkey; the pads see them as up until their release.
static bool s_hotkey_held[SDL_SCANCODE_COUNT];

static int row_of(int player)
{
    return player == 2 ? 1 : 0;
}

// The file's whole rows, from the table and the kept rows, and back.
static void to_file_rows(int32_t rows[2][kKeybindsFileInputs])
{
    for (int p = 0; p < 2; p++) {
        std::memcpy(rows[p], s_binds[p], sizeof s_binds[p]);
        std::memcpy(rows[p] + kKeybindButtons, s_file_only[p], sizeof s_file_only[p]);
    }
}

static void from_file_rows(const int32_t rows[2][kKeybindsFileInputs])
{
    for (int p = 0; p < 2; p++) {
        std::memcpy(s_binds[p], rows[p], sizeof s_binds[p]);
        std::memcpy(s_file_only[p], rows[p] + kKeybindButtons, sizeof s_file_only[p]);
    }
}

static void reset_file_only_rows()
{
    for (auto &row : s_file_only)
        std::memcpy(row, kKeybindsFileDefaults + kKeybindButtons, sizeof row);
}

static bool write_and_report(const char *after_failure)
{
    int32_t rows[2][kKeybindsFileInputs];
    to_file_rows(rows);
    const int32_t *const players[2] = {rows[0], rows[1]};
    return keybinds_write_file(s_ini_path.c_str(), kKeybindsFileLayout, players, after_failure);
}

void keybinds_init(const char *ini_path)
{
    s_ini_path = ini_path && ini_path[0] ? ini_path : "keybinds.ini";
    keybinds_reset_player(1);
    keybinds_reset_player(2);
    reset_file_only_rows();
    int32_t rows[2][kKeybindsFileInputs];
    to_file_rows(rows);
    int32_t *const players[2] = {rows[0], rows[1]};
    int error = 0;
    switch (keybinds_read_file(s_ini_path.c_str(), kKeybindsFileLayout, players, &error)) {
    case kKeybindsLoaded:
        from_file_rows(rows);
        printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
        return;
    case kKeybindsMissing:
        write_and_report("; the default keys are in use");
        return;
    default:
        // Whatever the file holds is the user's: keep it as it is and play with the defaults.
        fprintf(stderr, "[keybinds] cannot read %s (%s); the default keys are in use and the file is left as it is\n",
                s_ini_path.c_str(), strerror(error));
        return;
    }
}

void keybinds_init_with_files()
{
    char path[kHostPathMax];
    keybinds_init(corvane_files_path("keybinds.ini", path, sizeof(path)) ? path : "keybinds.ini");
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
    return index >= 0 && index < kKeybindButtons ? kKeybindsFileLayout.names[index] : "?";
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
    memcpy(s_binds[row_of(player)], kKeybindsFileDefaults, sizeof s_binds[row_of(player)]);
}
