// The launcher's SNES keyboard table and its keybinds.ini. Main thread only.
#include "bindings/keybinds.h"

#include <SDL3/SDL_scancode.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bindings/keybinds_file.h"
#include "platform/platform_paths.h"

namespace {

// Longest directory-plus-name path file_beside accepts before it falls back to the bare
// "keybinds.ini".
constexpr size_t kPathMax = 510;

// Keeps the table's row count equal to the file layout's, so read and write walk exactly the rows
// the table holds.
static_assert(int32_t{kTirvoKeybindInputs} == int32_t{kKeybindsFileInputs},
              "the table holds a row of the file per input");
const KeybindsLayout &kLayout = kKeybindsFileLayout;
const int32_t (&kDefaultKeys)[kTirvoKeybindInputs] = kKeybindsFileDefaults;
// Joypad register bit of the twelve SNES inputs (a .. right).
const uint8_t kRegisterBit[12] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4};

// binds[0] is player 1 and binds[1] is player 2; path stays empty until init, and save then falls
// back to "keybinds.ini".
struct KeybindsState {
    int32_t binds[2][kTirvoKeybindInputs];
    std::string path;
};
KeybindsState defaults()
{
    KeybindsState state = {};
    for (auto &player : state.binds)
        std::memcpy(player, kDefaultKeys, sizeof kDefaultKeys);
    return state;
}
// The table holds the default keys from program start.
KeybindsState s_keys = defaults();

int row_of(int player)
{
    // Only 2 selects the second row: 0, 1, 3 or -1 all address player 1.
    return player == 2 ? 1 : 0;
}

std::string file_beside(const char *path)
{
    const char *separator = platform_last_path_separator(path);
    if (!separator)
        return "keybinds.ini";
    // Keeps everything up to and including the last separator, e.g. "/opt/app/launcher" gives
    // "/opt/app/keybinds.ini".
    std::string file = std::string(path, separator + 1) + "keybinds.ini";
    return file.size() > kPathMax ? "keybinds.ini" : file;
}

bool write_table(const char *after_failure)
{
    const int32_t *const players[2] = {s_keys.binds[0], s_keys.binds[1]};
    // after_failure is appended to the stderr line when the write fails.
    return keybinds_write_file(s_keys.path.c_str(), kLayout, players, after_failure);
}

}  // namespace

void tirvoui_keybinds_init(const char *path)
{
    s_keys.path = file_beside(path);
    int32_t *const players[2] = {s_keys.binds[0], s_keys.binds[1]};
    int error = 0;
    switch (keybinds_read_file(s_keys.path.c_str(), kLayout, players, &error)) {
    case kKeybindsLoaded:
        std::printf("[Keybinds] Loaded %s\n", s_keys.path.c_str());
        return;
    case kKeybindsMissing:
        // A missing file is created from the current table; if that fails, the keys still live in
        // memory.
        write_table("; the launcher keeps its keys until it closes");
        return;
    default:
        std::fprintf(stderr, "[keybinds] cannot read %s (%s); the file is left as it is\n", s_keys.path.c_str(),
                     std::strerror(error));
        return;
    }
}

const int32_t (*tirvoui_keybinds_get())[kTirvoKeybindInputs]
{
    return s_keys.binds;
}

int32_t tirvoui_keybinds_button_count()
{
    return kTirvoKeybindInputs;
}

const char *tirvoui_keybinds_button_name(uint32_t row)
{
    return row < kTirvoKeybindInputs ? kLayout.names[row] : "?";
}

int32_t tirvoui_keybinds_get_button(int player, uint32_t row)
{
    return row < kTirvoKeybindInputs ? s_keys.binds[row_of(player)][row] : 0;
}

void tirvoui_keybinds_set_button(int player, uint32_t row, int32_t code)
{
    if (row < kTirvoKeybindInputs)
        s_keys.binds[row_of(player)][row] = code;
}

void tirvoui_keybinds_reset_player(int player)
{
    // Changes memory only; tirvoui_keybinds_save must follow to reach the file.
    std::memcpy(s_keys.binds[row_of(player)], kDefaultKeys, sizeof kDefaultKeys);
}

bool tirvoui_keybinds_save()
{
    if (s_keys.path.empty())
        s_keys.path = "keybinds.ini";
    return write_table("; the file is left as it is");
}

uint32_t tirvoui_keybinds_read_player(const bool *state, int player)
{
    if (!state)
        return 0;
    uint32_t mask = 0;
    // Only the twelve SNES rows have register bits, so rows 12..15 (l2..r3) never set one.
    for (int i = 0; i < 12; i++) {
        const int32_t code = s_keys.binds[row_of(player)][i];
        // Codes outside 1..SDL_SCANCODE_COUNT-1 never index state; e.g. row 0 ("a") pressed sets
        // bit kRegisterBit[0] = 3.
        if (code > 0 && code < SDL_SCANCODE_COUNT && state[code])
            mask |= 1u << kRegisterBit[i];
    }
    return mask;
}
