// keybinds.ini: two rows of 12 scancodes in the button order a, b, x, y, l, r, start, select, up, down,
// left, right. The file is rewritten whole through a temporary file in its own directory, so a failed
// write never leaves a half-written bindings file. Main thread only.
#include "host/keybinds.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_scancode.h>

#include <cctype>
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
static char s_ini_path[kKeybindPathMax + 1] = "keybinds.ini";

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

static void set_path(const char *program_path)
{
    snprintf(s_ini_path, sizeof s_ini_path, "%s", "keybinds.ini");
    if (!program_path)
        return;
    const char *slash = strrchr(program_path, '/');
    const char *backslash = strrchr(program_path, '\\');
    const char *sep = slash > backslash ? slash : backslash;
    if (!sep)
        return;
    size_t dir_length = (size_t)(sep - program_path) + 1;
    if ((size_t)(sep - program_path) + 14 > kKeybindPathMax)
        return;
    memcpy(s_ini_path, program_path, dir_length);
    snprintf(s_ini_path + dir_length, sizeof s_ini_path - dir_length, "%s", "keybinds.ini");
}

static char *trim(char *text)
{
    while (*text && isspace((unsigned char)*text))
        text++;
    size_t n = strlen(text);
    while (n > 0 && isspace((unsigned char)text[n - 1]))
        text[--n] = 0;
    return text;
}

static int32_t scancode_for_value(const char *value)
{
    if (!value[0])
        return 0;
    SDL_Scancode sc = SDL_GetScancodeFromName(value);
    if (sc != SDL_SCANCODE_UNKNOWN)
        return (int32_t)sc;
    char lower[32];
    size_t n = 0;
    for (; value[n] && n < sizeof lower - 1; n++)
        lower[n] = (char)tolower((unsigned char)value[n]);
    lower[n] = 0;
    static const struct {
        const char *name;
        int32_t scancode;
    } kAliases[] = {
        {"enter", 40}, {"return", 40}, {"tab", 43},         {"space", 44},  {"lshift", 225},   {"rshift", 229},
        {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49}, {"escape", 41}, {"esc", 41}, {"backspace", 42},
    };
    for (const auto &alias : kAliases)
        if (strcmp(lower, alias.name) == 0)
            return alias.scancode;
    return 0;
}

static void apply_line(int row, char *line)
{
    char *eq = strchr(line, '=');
    if (!eq)
        return;
    *eq = 0;
    char *key = trim(line);
    char *value = trim(eq + 1);
    for (char *p = key; *p; p++)
        *p = (char)tolower((unsigned char)*p);
    for (int i = 0; i < kKeybindButtons; i++) {
        if (strcmp(key, s_buttons[i]) == 0) {
            s_binds[row][i] = scancode_for_value(value);
            return;
        }
    }
}

// -1 outside a player section (and before the first section).
static int section_row(const char *line)
{
    const char *close = strchr(line, ']');
    if (!close)
        return -1;
    size_t n = (size_t)(close - line - 1);
    if (n == 7 && strncmp(line + 1, "player1", 7) == 0)
        return 0;
    if (n == 7 && strncmp(line + 1, "player2", 7) == 0)
        return 1;
    return -1;
}

static bool read_file()
{
    FILE *file = fopen(s_ini_path, "r");
    if (!file)
        return false;
    // Lines longer than the buffer continue as the next line, as the format allows.
    char buffer[256];
    int row = -1;
    while (fgets(buffer, sizeof buffer, file)) {
        char *line = trim(buffer);
        if (!line[0] || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            row = section_row(line);
            continue;
        }
        if (row >= 0)
            apply_line(row, line);
    }
    fclose(file);
    return true;
}

static std::string file_text()
{
    std::string text = kHeader;
    char line[128];
    for (int row = 0; row < 2; row++) {
        text += row == 0 ? "[player1]\n" : "[player2]\n";
        for (int i = 0; i < kKeybindButtons; i++) {
            const char *name = nullptr;
            if (s_binds[row][i] > 0 && s_binds[row][i] < SDL_SCANCODE_COUNT)
                name = SDL_GetScancodeName((SDL_Scancode)s_binds[row][i]);
            snprintf(line, sizeof line, "%-7s = %s\n", s_buttons[i], name && name[0] ? name : "None");
            text += line;
        }
        text += "\n";
    }
    return text;
}

// The whole text goes to "<path>.tmp" in the same directory and is renamed over the old file.
static bool write_file()
{
    std::string text = file_text();
    std::string temp = std::string(s_ini_path) + ".tmp";
    FILE *file = fopen(temp.c_str(), "w");
    if (!file)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = fflush(file) == 0 && ok;
    ok = fclose(file) == 0 && ok;
    if (ok && rename(temp.c_str(), s_ini_path) == 0)
        return true;
    remove(temp.c_str());
    return false;
}

void keybinds_init(const char *program_path)
{
    set_path(program_path);
    keybinds_reset_player(1);
    keybinds_reset_player(2);
    if (read_file()) {
        printf("[Keybinds] Loaded %s\n", s_ini_path);
        return;
    }
    if (write_file())
        printf("[Keybinds] Wrote %s\n", s_ini_path);
}

void keybinds_save()
{
    if (write_file())
        printf("[Keybinds] Wrote %s\n", s_ini_path);
}

const char *keybinds_path()
{
    return s_ini_path;
}

static bool pressed(const bool *state, int32_t scancode)
{
    return scancode > 0 && scancode < SDL_SCANCODE_COUNT && state[scancode];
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
