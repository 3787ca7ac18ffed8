// The Genesis key and pad tables and their sections of settings.ini: the reader and the rewrite of one
// player's section that keeps every other line. Main thread only.
#include "bindings/genesis_binds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/bind_store_file.h"
#include "launcher/launcher_ini.h"
#include "platform/platform_files.h"

namespace {

const char kTag[] = "[genesis_binds]";

struct GenPad {
    int32_t kind;
    int32_t code;
    int32_t direction;
};

const char *const kGenKeyName[kGenesisBindButtons] = {
    "Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode",
};
// Player 1: the arrows, Z X C, Return, A S D, Backspace; player 2: I K J L, N M and the comma key, Right
// Shift, U O P, the slash key.
const int32_t kGenDefaultKeyP1[kGenesisBindButtons] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
const int32_t kGenDefaultKeyP2[kGenesisBindButtons] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
// Every player: the d-pad, east, south and west face buttons for A B C, start, the north face button and
// both shoulders for X Y Z, back for Mode.
const GenPad kGenDefaultPad[kGenesisBindButtons] = {
    {kGenesisPadButton, 11, 0}, {kGenesisPadButton, 12, 0}, {kGenesisPadButton, 13, 0},
    {kGenesisPadButton, 14, 0}, {kGenesisPadButton, 1, 0},  {kGenesisPadButton, 0, 0},
    {kGenesisPadButton, 2, 0},  {kGenesisPadButton, 6, 0},  {kGenesisPadButton, 3, 0},
    {kGenesisPadButton, 9, 0},  {kGenesisPadButton, 10, 0}, {kGenesisPadButton, 4, 0},
};

int32_t s_key[kGenesisBindPlayers][kGenesisBindButtons];
GenPad s_pad[kGenesisBindPlayers][kGenesisBindButtons];
int s_init;

void set_player_defaults(uint32_t player)
{
    if (player == 0)
        std::memcpy(s_key[0], kGenDefaultKeyP1, sizeof kGenDefaultKeyP1);
    else if (player == 1)
        std::memcpy(s_key[1], kGenDefaultKeyP2, sizeof kGenDefaultKeyP2);
    else
        std::memset(s_key[player], 0, sizeof s_key[player]);
    std::memcpy(s_pad[player], kGenDefaultPad, sizeof kGenDefaultPad);
}

// "atoi": leading digits after optional blanks and a sign; 0 when there are none.
int32_t number_of(const char *text)
{
    int32_t value = 0;
    bind_read_int(text, &value);
    return value;
}

int button_of(const std::string &name)
{
    for (uint32_t i = 0; i < kGenesisBindButtons; i++) {
        if (name == kGenKeyName[i])
            return static_cast<int>(i);
    }
    return -1;
}

GenPad pad_of(const std::string &value)
{
    if (value.rfind("button:", 0) == 0)
        return {kGenesisPadButton, number_of(value.c_str() + 7), 0};
    if (value.rfind("axis:", 0) == 0) {
        const size_t colon = value.rfind(':');
        const int32_t direction = colon + 1 < value.size() && value[colon + 1] == '-' ? -1 : 1;
        return {kGenesisPadAxis, number_of(value.c_str() + 5), direction};
    }
    return {kGenesisPadNone, 0, 0};
}

void apply_row(uint32_t player, std::string_view key, const std::string &value)
{
    if (key.substr(0, 4) == "key.") {
        const int button = button_of(std::string(key.substr(4)));
        if (button >= 0)
            s_key[player][button] = number_of(value.c_str());
    } else if (key.substr(0, 4) == "pad.") {
        const int button = button_of(std::string(key.substr(4)));
        if (button >= 0)
            s_pad[player][button] = pad_of(value);
    }
}

// The player a section line selects: [input.p1] to [input.p4] exactly; -1 for any other name, or for a
// "[" line without "]", which ends the section before it for the reader and the rewrite alike.
int section_player(const IniLineView &line)
{
    static const char *const kSection[kGenesisBindPlayers] = {"input.p1", "input.p2", "input.p3", "input.p4"};
    for (uint32_t player = 0; line.named && player < kGenesisBindPlayers; player++) {
        if (launcher_ini_same_name(kIniFrontEndDialect, line.name, kSection[player]))
            return static_cast<int>(player);
    }
    return -1;
}

// The file's lines by the same rules as the rewrite below (launcher_ini.h), so the row it replaces is the
// row read here: a later row for the same button wins.
void gen_load_ini(const std::string &text)
{
    int player = -1;
    for (std::string_view raw : launcher_ini_lines(kIniFrontEndDialect, text)) {
        const IniLineView line = launcher_ini_classify(kIniFrontEndDialect, raw);
        if (line.kind == IniLineKind::Section)
            player = section_player(line);
        else if (line.kind == IniLineKind::Key && player >= 0)
            apply_row(static_cast<uint32_t>(player), line.name, std::string(line.value));
    }
}

void load(const char *path)
{
    for (uint32_t player = 0; player < kGenesisBindPlayers; player++)
        set_player_defaults(player);
    s_init = 1;
    if (bind_store_no_path(path))
        return;
    std::string text;
    if (bind_store_read(kTag, path, &text) == kPlatformReadOk)
        gen_load_ini(text);  // missing or (reported) unreadable: the defaults stay
}

void ensure_loaded(const char *path)
{
    if (!s_init)
        load(path);
}

// One row of the section: its key part ("key.Up") and the whole line.
struct GenRow {
    std::string key;
    std::string line;
};

std::vector<GenRow> player_rows(uint32_t player)
{
    std::vector<GenRow> rows;
    char line[64];
    for (uint32_t i = 0; i < kGenesisBindButtons; i++) {
        std::snprintf(line, sizeof line, "key.%s = %d", kGenKeyName[i], s_key[player][i]);
        rows.push_back({std::string("key.") + kGenKeyName[i], line});
    }
    for (uint32_t i = 0; i < kGenesisBindButtons; i++) {
        const GenPad &pad = s_pad[player][i];
        if (pad.kind == kGenesisPadButton)
            std::snprintf(line, sizeof line, "pad.%s = button:%d", kGenKeyName[i], pad.code);
        else if (pad.kind == kGenesisPadAxis)
            std::snprintf(line, sizeof line, "pad.%s = axis:%d:%c", kGenKeyName[i], pad.code,
                          pad.direction < 0 ? '-' : '+');
        else
            std::snprintf(line, sizeof line, "pad.%s = none", kGenKeyName[i]);
        rows.push_back({std::string("pad.") + kGenKeyName[i], line});
    }
    return rows;
}

bool blank_line(const std::string &line)
{
    return line.find_first_not_of(" \t") == std::string::npos;
}

// Where the player's sections stand in the lines: the first one's header and end, and for each row the
// lines that set it in any of them (the reader takes the last).
struct GenSections {
    size_t first_header;
    size_t first_end;
    std::vector<std::vector<size_t>> set;  // per row
};

GenSections find_sections(const std::vector<std::string> &lines, uint32_t player, const std::vector<GenRow> &rows)
{
    const size_t none = lines.size();
    GenSections at = {none, none, std::vector<std::vector<size_t>>(rows.size())};
    bool inside = false;
    for (size_t i = 0; i < lines.size(); i++) {
        const IniLineView line = launcher_ini_classify(kIniFrontEndDialect, lines[i]);
        if (line.kind == IniLineKind::Section) {
            if (inside && at.first_end == none)
                at.first_end = i;
            inside = section_player(line) == static_cast<int>(player);
            if (inside && at.first_header == none)
                at.first_header = i;
        } else if (inside && line.kind == IniLineKind::Key) {
            for (size_t r = 0; r < rows.size(); r++) {
                if (launcher_ini_same_name(kIniFrontEndDialect, line.name, rows[r].key))
                    at.set[r].push_back(i);
            }
        }
    }
    if (at.first_header != none && at.first_end == none)
        at.first_end = lines.size();
    return at;
}

// Puts each row over every line of the player's sections that sets it (so the one the reader takes), or,
// when none does, after the last non-blank line of the player's first section.
void update_sections(std::vector<std::string> &lines, uint32_t player, const std::vector<GenRow> &rows)
{
    GenSections at = find_sections(lines, player, rows);
    std::vector<std::string> missing;
    for (size_t r = 0; r < rows.size(); r++) {
        for (size_t i : at.set[r])
            lines[i] = rows[r].line;
        if (at.set[r].empty())
            missing.push_back(rows[r].line);
    }
    size_t after = at.first_header;
    for (size_t i = at.first_header + 1; i < at.first_end; i++) {
        if (!blank_line(lines[i]))
            after = i;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after + 1), missing.begin(), missing.end());
}

void gen_write_player(const char *path, uint32_t player)
{
    if (bind_store_no_path(path))
        return;
    std::vector<std::string> lines;
    std::string mark;
    if (!bind_store_ini_lines(kTag, path, kIniFrontEndDialect, &lines, &mark))
        return;
    char header[16];
    std::snprintf(header, sizeof header, "[input.p%u]", player + 1);
    const std::vector<GenRow> rows = player_rows(player);
    if (find_sections(lines, player, rows).first_header < lines.size()) {
        update_sections(lines, player, rows);
    } else {
        if (!lines.empty() && !lines.back().empty())
            lines.emplace_back();
        lines.emplace_back(header);
        for (const GenRow &row : rows)
            lines.push_back(row.line);
    }
    lines.front().insert(0, mark);
    bind_store_replace_lines(kTag, path, lines);
}

bool in_range(uint32_t player, uint32_t button)
{
    return player < kGenesisBindPlayers && button < kGenesisBindButtons;
}

}  // namespace

void tvu_genesis_binds_init(const char *path)
{
    load(path);
}

int32_t tvu_genesis_binds_get_key(const char *path, uint32_t player, uint32_t button)
{
    ensure_loaded(path);
    return in_range(player, button) ? s_key[player][button] : 0;
}

void tvu_genesis_binds_get_pad(const char *path, uint32_t player, uint32_t button, int32_t *kind, int32_t *code,
                               int32_t *direction)
{
    ensure_loaded(path);
    const GenPad pad = in_range(player, button) ? s_pad[player][button] : GenPad{0, 0, 0};
    if (kind)
        *kind = pad.kind;
    if (code)
        *code = pad.code;
    if (direction)
        *direction = pad.direction;
}

void tvu_genesis_binds_set_key(const char *path, uint32_t player, uint32_t button, int32_t code)
{
    ensure_loaded(path);
    if (!in_range(player, button))
        return;
    s_key[player][button] = code;
    gen_write_player(path, player);
}

void tvu_genesis_binds_set_pad(const char *path, uint32_t player, uint32_t button, int32_t kind, int32_t code,
                               int32_t axis_value)
{
    ensure_loaded(path);
    if (!in_range(player, button))
        return;
    const int32_t direction = kind == kGenesisPadAxis ? (axis_value < 0 ? -1 : 1) : 0;
    s_pad[player][button] = {kind, code, direction};
    gen_write_player(path, player);
}

void tvu_genesis_binds_reset(const char *path, uint32_t player)
{
    ensure_loaded(path);
    if (player >= kGenesisBindPlayers)
        return;
    set_player_defaults(player);
    gen_write_player(path, player);
}
