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

// One piece of the file (a line of at most 255 characters, bind_lines) as the reader takes it.
struct KeybindsPiece {
    bool content = false;  // more than blanks and a comment
    int32_t input = -1;    // the input row it sets, or -1
    const char *value = nullptr;
};

// Reads one piece in place; a section line sets *player (-1 for a section that is no player's). A row
// sets an input only inside a player's section and when its key, lower-cased, is one of the layout's.
KeybindsPiece read_piece(const KeybindsLayout &layout, char *buffer, int *player)
{
    KeybindsPiece piece;
    char *line = bind_trim(buffer);
    piece.content = line[0] && line[0] != '#' && line[0] != ';';
    if (!piece.content)
        return piece;
    if (line[0] == '[') {
        *player = section_player(line);
        return piece;
    }
    char *eq = std::strchr(line, '=');
    if (*player < 0 || !eq)
        return piece;
    *eq = 0;
    char *key = bind_trim(line);
    bind_lower(key);
    for (int32_t i = 0; i < layout.count; i++) {
        if (std::strcmp(key, layout.names[i]) == 0) {
            piece.input = i;
            piece.value = bind_trim(eq + 1);
            break;
        }
    }
    return piece;
}

const char *const kInputNames[kKeybindsFileInputs] = {
    "a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right", "l2", "r2", "l3", "r3",
};

const char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";
static_assert(sizeof kHeader - 1 == 638, "the header comment is 638 bytes");

}  // namespace

const KeybindsLayout kKeybindsFileLayout = {kInputNames, kKeybindsFileInputs, kHeader};
const int32_t kKeybindsFileDefaults[kKeybindsFileInputs] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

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
        const KeybindsPiece piece = read_piece(layout, buffer, &player);
        if (piece.input >= 0)
            players[player][piece.input] = keybinds_scancode_of(piece.value);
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

namespace {

// A row of the file: "%-7s = %s" with SDL's name of the key, "None" for 0 or a code SDL cannot name.
std::string row_text(const char *input, int32_t code)
{
    const char *name = nullptr;
    if (code > 0 && code < SDL_SCANCODE_COUNT)
        name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    char line[128];
    std::snprintf(line, sizeof line, "%-7s = %s", input, name && name[0] ? name : "None");
    return line;
}

std::string section_text(const KeybindsLayout &layout, const int32_t *codes, int player)
{
    std::string text = player == 0 ? "[player1]\n" : "[player2]\n";
    for (int32_t i = 0; i < layout.count; i++)
        text += row_text(layout.names[i], codes[i]) + "\n";
    return text;
}

// A line of the new text, or a piece of the old one, and what the reader makes of it: the player section
// in force after it (-1 none), whether it holds more than blanks and a comment, and the row it sets.
struct TextLine {
    std::string text;
    int player = -1;
    bool content = false;
    int32_t input = -1;
};

// The old text's lines with every row the reader takes replaced by that row from the table. A line that
// sets no row stays whole and as it was (but for a carriage return at its end): the player's comments,
// blank lines, rows of other inputs and other sections. A longer line that does set one is split into the
// reader's pieces of 255 characters, each kept or replaced. set[player][input] tells which rows were found.
std::vector<TextLine> rewritten_lines(const KeybindsLayout &layout, const int32_t *const players[2],
                                      const std::string &old_text, std::vector<bool> set[2])
{
    std::vector<TextLine> out;
    std::vector<TextLine> pieces;  // of the line being read
    int player = -1;
    BindLineReader reader = bind_lines(old_text.data(), old_text.size());
    char buffer[kBindLineMax + 1];
    BindRawLine at;
    while (bind_next_raw_line(&reader, buffer, &at)) {
        const KeybindsPiece read = read_piece(layout, buffer, &player);
        pieces.push_back({std::string(at.raw), player, read.content, read.input});
        if (!at.line_ends)
            continue;
        if (!pieces.back().text.empty() && pieces.back().text.back() == '\r')
            pieces.back().text.pop_back();
        bool sets_row = false;
        for (const TextLine &piece : pieces)
            sets_row = sets_row || piece.input >= 0;
        if (sets_row) {
            for (TextLine &piece : pieces) {
                if (piece.input >= 0) {
                    piece.text = row_text(layout.names[piece.input], players[piece.player][piece.input]);
                    set[piece.player][static_cast<size_t>(piece.input)] = true;
                }
                out.push_back(piece);
            }
        } else {
            TextLine whole{"", player, false, -1};
            for (const TextLine &piece : pieces) {
                whole.text += piece.text;
                whole.content = whole.content || piece.content;
            }
            out.push_back(whole);
        }
        pieces.clear();
    }
    return out;
}

// Where the rows a player's sections lack go: after the last line that is more than blanks and a comment
// in the first run of lines that read as that player's section; -1 when no line does.
std::ptrdiff_t insertion_point(const std::vector<TextLine> &lines, int player)
{
    std::ptrdiff_t after = -1;
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].player != player) {
            if (after >= 0)
                break;
            continue;
        }
        if (lines[i].content || after < 0)
            after = static_cast<std::ptrdiff_t>(i);
    }
    return after;
}

}  // namespace

std::string keybinds_file_text(const KeybindsLayout &layout, const int32_t *const players[2],
                               const std::string &old_text)
{
    if (old_text.find_first_not_of(" \t\r\n\v\f") == std::string::npos)
        return layout.header + section_text(layout, players[0], 0) + "\n" + section_text(layout, players[1], 1) + "\n";
    std::vector<bool> set[2] = {std::vector<bool>(static_cast<size_t>(layout.count)),
                                std::vector<bool>(static_cast<size_t>(layout.count))};
    std::vector<TextLine> lines = rewritten_lines(layout, players, old_text, set);
    // The rows a player's sections lack go after that player's first section, the later point first so
    // that the earlier one still stands.
    const std::ptrdiff_t at[2] = {insertion_point(lines, 0), insertion_point(lines, 1)};
    const int order[2] = {at[0] > at[1] ? 0 : 1, at[0] > at[1] ? 1 : 0};
    for (int player : order) {
        if (at[player] < 0)
            continue;
        std::vector<TextLine> missing;
        for (int32_t i = 0; i < layout.count; i++) {
            if (!set[player][static_cast<size_t>(i)])
                missing.push_back({row_text(layout.names[i], players[player][i]), player, true, i});
        }
        lines.insert(lines.begin() + at[player] + 1, missing.begin(), missing.end());
    }
    std::string text;
    for (const TextLine &line : lines)
        text += line.text + "\n";
    // A player without a section gets one at the end, after an empty line.
    for (int player = 0; player < 2; player++) {
        if (at[player] >= 0)
            continue;
        if (text.size() < 2 || text.compare(text.size() - 2, 2, "\n\n") != 0)
            text += "\n";
        text += section_text(layout, players[player], player) + "\n";
    }
    return text;
}

bool keybinds_write_file(const char *path, const KeybindsLayout &layout, const int32_t *const players[2],
                         const char *after_failure)
{
    uint8_t *data = nullptr;
    size_t length = 0;
    if (launcher_ini_read_file(path, kKeybindsFileMax, &data, &length) == kPlatformReadFailed) {
        const int error = errno;
        std::fprintf(stderr, "[keybinds] cannot read %s (%s); the file is left as it is\n", path, std::strerror(error));
        errno = error;
        return false;
    }
    const std::string old_text(reinterpret_cast<const char *>(data), data ? length : 0);
    std::free(data);
    std::string text = keybinds_file_text(layout, players, old_text);
    if (platform_replace_file(path, text.data(), text.size())) {
        std::printf("[Keybinds] Wrote %s\n", path);
        return true;
    }
    const int error = errno;
    std::fprintf(stderr, "[keybinds] cannot write %s (%s)%s\n", path, std::strerror(error), after_failure);
    errno = error;
    return false;
}
