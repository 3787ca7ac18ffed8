// The launcher's hotkeys in config.ini [KeyMap]: the table, the reader that fills the labels and the chord
// writer. Main thread only.
#include "bindings/launcher_binds.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_keycode.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bindings/bind_text.h"
#include "launcher/launcher_ini.h"
#include "platform/platform_files.h"

const char *const kHotkeyKey[kLauncherHotkeyCount] = {
    "Fullscreen", "Reset",     "Pause",       "PauseDimmed", "Turbo",    "WindowBigger",
    "WindowSmaller", "VolumeUp", "VolumeDown", "DisplayPerf", "ToggleRenderer", "SolarBrighter",
    "SolarDimmer", "SolarLive", "Rewind",     "SaveStateMenu", "OpenLauncher", "TurboToggle",
};
const char *const kHotkeyDef[kLauncherHotkeyCount] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab", "",   "",   "Keypad +", "Keypad -",
    "F",          "R",      "",        "",   "",    "F8", "F7", "Ctrl+L",   "F9",
};

namespace {

constexpr size_t kConfigFileMax = 16u << 20;
constexpr size_t kChordMax = 63;
const char kUnbound[] = "(unbound)";

std::string s_config_path;

bool equal_ci(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

bool unbound_value(const char *value)
{
    const size_t n = std::strlen(value);
    return n == 0 || (n == 4 && equal_ci(value, "none", 4)) || (n == 9 && equal_ci(value, "(unbound)", 9));
}

void set_label(LauncherModel *model, int32_t index, const char *text)
{
    bind_copy(model->hotkey_labels[index], sizeof model->hotkey_labels[index], text);
}

char *trim_blanks_end(char *text)
{
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r'))
        text[--n] = 0;
    return text;
}

char *skip_blanks(char *text)
{
    while (*text == ' ' || *text == '\t')
        text++;
    return text;
}

// One line of a [KeyMap] section: "key = value # comment".
void apply_keymap_line(LauncherModel *model, char *line)
{
    char *eq = std::strchr(line, '=');
    if (!eq)
        return;
    *eq = 0;
    char *key = trim_blanks_end(line);
    char *value = skip_blanks(eq + 1);
    if (char *hash = std::strchr(value, '#'))
        *hash = 0;
    trim_blanks_end(value);
    const size_t key_length = std::strlen(key);
    for (int32_t i = 0; i < kLauncherHotkeyCount; i++) {
        if (std::strlen(kHotkeyKey[i]) == key_length && equal_ci(key, kHotkeyKey[i], key_length))
            set_label(model, i, unbound_value(value) ? kUnbound : value);
    }
}

void apply_config_text(LauncherModel *model, char *text)
{
    bool in_keymap = false;
    for (char *line = std::strtok(text, "\n"); line; line = std::strtok(nullptr, "\n")) {
        line = trim_blanks_end(skip_blanks(line));
        if (!line[0] || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const char *close = std::strchr(line + 1, ']');
            const size_t n = close ? static_cast<size_t>(close - line - 1) : std::strlen(line + 1);
            in_keymap = n == 6 && equal_ci(line + 1, "KeyMap", 6);
        } else if (in_keymap) {
            apply_keymap_line(model, line);
        }
    }
}

// "Ctrl+", "Alt+", "Shift+" by the modifier bits, then SDL's key name; "None" for no key or an unnamed one.
std::string chord_of(uint32_t key, uint16_t modifiers)
{
    if (key == 0)
        return "None";
    const char *name = SDL_GetKeyName(static_cast<SDL_Keycode>(key));
    if (!name || !name[0])
        return "None";
    std::string chord;
    if (modifiers & SDL_KMOD_CTRL)
        chord += "Ctrl+";
    if (modifiers & SDL_KMOD_ALT)
        chord += "Alt+";
    if (modifiers & SDL_KMOD_SHIFT)
        chord += "Shift+";
    chord += name;
    return chord.substr(0, kChordMax);
}

}  // namespace

void launcher_binds_keep_config_path(const char *config_path)
{
    s_config_path = config_path ? config_path : "";
}

const char *launcher_binds_config_path()
{
    return s_config_path.empty() ? "config.ini" : s_config_path.c_str();
}

void launcher_binds_load_hotkeys(LauncherModel *model)
{
    if (!model)
        return;
    for (int32_t i = 0; i < kLauncherHotkeyCount; i++)
        set_label(model, i, kHotkeyDef[i]);
    uint8_t *data = nullptr;
    size_t length = 0;
    if (launcher_ini_read_file(launcher_binds_config_path(), kConfigFileMax, &data, &length) != kPlatformReadOk)
        return;
    apply_config_text(model, reinterpret_cast<char *>(data));
    std::free(data);
}

void launcher_binds_set_hotkey(LauncherModel *model, int32_t index, uint32_t key, uint16_t modifiers)
{
    if (!model || index < 0 || index >= kLauncherHotkeyCount)
        return;
    const std::string chord = chord_of(key, modifiers);
    const char *path = launcher_binds_config_path();
    if (!launcher_ini_kv_write(path, "KeyMap", kHotkeyKey[index], chord.c_str()))
        std::fprintf(stderr, "[launcher_binds] cannot write %s = %s to %s (%s); the file is left as it is\n",
                     kHotkeyKey[index], chord.c_str(), path, std::strerror(errno));
    set_label(model, index, chord == "None" ? kUnbound : chord.c_str());
}
