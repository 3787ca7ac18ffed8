// keybinds.ini reading and writing for both keyboard modules.
#include "bindings/keybinds_file.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_scancode.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bindings/bind_store_file.h"
#include "bindings/bind_text.h"
#include "launcher/launcher_ini.h"
#include "platform/platform_files.h"

namespace {

constexpr size_t kKeybindsFileMax = 4u << 20;

// Names older files used for keys SDL names otherwise.
struct KeyAlias {
    const char *name;
    int32_t scancode;
};
const KeyAlias kKeyAliases[] = {
    {"enter", 40},  {"return", 40}, {"tab", 43},        {"space", 44},  {"lshift", 225}, {"rshift", 229},
    {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49}, {"escape", 41}, {"esc", 41},     {"backspace", 42},
};

// Player row of a section line: 0 or 1 for exactly "player1" / "player2" (the name runs to the first "]" or
// the line's end), -1 for any other section.
int section_player(const char *line)
{
    const char *name = line + 1;
    const char *close = std::strchr(name, ']');
    size_t n = close ? static_cast<size_t>(close - name) : std::strlen(name);
    if (n == 7 && std::strncmp(name, "player1", 7) == 0)
        return 0;
    if (n == 7 && std::strncmp(name, "player2", 7) == 0)
        return 1;
    return -1;
}

void apply_row(const KeybindsLayout &layout, int32_t *codes, char *line)
{
    char *eq = std::strchr(line, '=');
    if (!eq)
        return;
    *eq = 0;
    char *key = bind_trim(line);
    char *value = bind_trim(eq + 1);
    bind_lower(key);
    for (int32_t i = 0; i < layout.count; i++) {
        if (std::strcmp(key, layout.names[i]) == 0) {
            codes[i] = keybinds_scancode_of(value);
            return;
        }
    }
}

}  // namespace

int32_t keybinds_scancode_of(const char *value)
{
    if (!value || !value[0])
        return 0;
    SDL_Scancode scancode = SDL_GetScancodeFromName(value);
    if (scancode != SDL_SCANCODE_UNKNOWN)
        return static_cast<int32_t>(scancode);
    char lower[32];
    bind_copy(lower, sizeof lower, value);
    bind_lower(lower);
    for (const KeyAlias &alias : kKeyAliases) {
        if (std::strcmp(lower, alias.name) == 0)
            return alias.scancode;
    }
    return 0;
}

bool keybinds_key_fits(int32_t code)
{
    if (code == 0)
        return true;
    const char *name = bind_scancode_name(code);
    return name && keybinds_scancode_of(name) == code;
}

void keybinds_apply_text(const KeybindsLayout &layout, const void *text, size_t length, KeybindsPlayers players)
{
    BindLineReader reader = bind_lines(text, length);
    char buffer[kBindLineMax + 1];
    int player = -1;
    while (bind_next_line(&reader, buffer)) {
        char *line = bind_trim(buffer);
        if (!line[0] || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[')
            player = section_player(line);
        else if (player >= 0)
            apply_row(layout, players[player], line);
    }
}

int keybinds_read_file(const char *path, const KeybindsLayout &layout, KeybindsPlayers players, int *error)
{
    uint8_t *data = nullptr;
    size_t length = 0;
    *error = 0;
    switch (launcher_ini_read_file(path, kKeybindsFileMax, &data, &length)) {
    case kPlatformReadOk:
        keybinds_apply_text(layout, data, length, players);
        std::free(data);
        return kKeybindsLoaded;
    case kPlatformReadMissing:
        return kKeybindsMissing;
    default:
        *error = errno;
        return kKeybindsUnreadable;
    }
}

std::string keybinds_file_text(const KeybindsLayout &layout, const int32_t *const players[2])
{
    std::string text = layout.header;
    char line[128];
    for (int player = 0; player < 2; player++) {
        text += player == 0 ? "[player1]\n" : "[player2]\n";
        for (int32_t i = 0; i < layout.count; i++) {
            const int32_t code = players[player][i];
            const char *name = nullptr;
            if (code > 0 && code < SDL_SCANCODE_COUNT)
                name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
            std::snprintf(line, sizeof line, "%-7s = %s\n", layout.names[i], name && name[0] ? name : "None");
            text += line;
        }
        text += "\n";
    }
    return text;
}

bool keybinds_write_file(const char *path, const KeybindsLayout &layout, const int32_t *const players[2],
                         const char *after_failure)
{
    std::string text = keybinds_file_text(layout, players);
    if (platform_replace_file(path, text.data(), text.size())) {
        std::printf("[Keybinds] Wrote %s\n", path);
        return true;
    }
    const int error = errno;
    std::fprintf(stderr, "[keybinds] cannot write %s (%s)%s\n", path, std::strerror(error), after_failure);
    errno = error;
    return false;
}
