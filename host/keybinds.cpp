// keybinds.ini: two rows of 12 scancodes in the button order a, b, x, y, l, r, start, select, up, down,
// left, right. The file is rewritten whole through a temporary file in its own directory, so a failed
// write never leaves a half-written bindings file. Main thread only.
#include "host/keybinds.h"

#include "platform/platform_files.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_scancode.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

static const char *const s_buttons[kKeybindButtons] = {
    "a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right",
};
// X, Z, S, A, C, V, Return, Right Shift and the arrows.
static const int32_t s_default_binds[kKeybindButtons] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79};
// Frame-input bit of each button (B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R from bit 0).
static const uint8_t kRunnerBit[kKeybindButtons] = {8, 0, 9, 1, 10, 11, 3, 2, 4, 5, 6, 7};

static int32_t s_binds[2][kKeybindButtons];
static std::string s_ini_path = "keybinds.ini";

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

enum KeybindsRead { kKeybindsLoaded, kKeybindsMissing, kKeybindsUnreadable };

// Only a file that is not there at all counts as missing: anything else that cannot be opened (a
// permission, a symbolic link that leads nowhere) is the user's file and must not be replaced.
static bool file_is_missing()
{
    struct stat st;
    return lstat(s_ini_path.c_str(), &st) != 0 && errno == ENOENT;
}

// Applies the file over the bindings in s_binds; *error gets errno when the file cannot be read.
static KeybindsRead read_file(int *error)
{
    errno = 0;
    FILE *file = fopen(s_ini_path.c_str(), "r");
    if (!file) {
        *error = errno;
        return file_is_missing() ? kKeybindsMissing : kKeybindsUnreadable;
    }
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
    bool failed = ferror(file) != 0;
    *error = errno;
    fclose(file);
    return failed ? kKeybindsUnreadable : kKeybindsLoaded;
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

// The whole text replaces the old file through platform_replace_file. *error gets errno of the step
// that failed.
static bool write_file(int *error)
{
    std::string text = file_text();
    if (platform_replace_file(s_ini_path.c_str(), text.data(), text.size()))
        return true;
    *error = errno;
    return false;
}

static void write_and_report(const char *after_failure)
{
    int error = 0;
    if (write_file(&error))
        printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
    else
        fprintf(stderr, "[keybinds] cannot write %s (%s)%s\n", s_ini_path.c_str(), strerror(error), after_failure);
}

void keybinds_init(const char *ini_path)
{
    s_ini_path = ini_path && ini_path[0] ? ini_path : "keybinds.ini";
    keybinds_reset_player(1);
    keybinds_reset_player(2);
    int error = 0;
    switch (read_file(&error)) {
    case kKeybindsLoaded:
        printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
        return;
    case kKeybindsMissing:
        write_and_report("; the default keys are in use");
        return;
    case kKeybindsUnreadable:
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
