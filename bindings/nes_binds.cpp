// The NES keyboard, Zapper and camera tables and their keybinds.ini: the new file, the reader and the
// single-line writes through the launcher's ini writer. Main thread only.
#include "bindings/nes_binds.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "bindings/bind_store_file.h"
#include "bindings/bind_text.h"
#include "bindings/keybinds_file.h"
#include "launcher/launcher_ini.h"
#include "platform/platform_files.h"

namespace {

const char kTag[] = "[nes_binds]";

const char *const kNesKbKeyName[kNesBindInputs] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Player 1: the arrows, Z X, Return, Backslash; player 2: W S A D, K L, Backslash, Right Shift. The
// backslash key is player 1's select and player 2's start at once.
const int32_t kNesDefaultsP1[kNesBindInputs] = {82, 81, 80, 79, 29, 27, 40, 49};
const int32_t kNesDefaultsP2[kNesBindInputs] = {26, 22, 4, 7, 14, 15, 49, 229};
// A new file lists a player's rows in the order the NES pad reports its buttons: a, b, select, start, up,
// down, left, right.
const uint32_t kRunnerOrder[kNesBindInputs] = {4, 5, 7, 6, 0, 1, 2, 3};

const char *const kNesCameraKeyName[kNesCameraKeys] = {
    "look_up",  "look_down", "look_left", "look_right",     "roll_left",     "roll_right",
    "zoom_in",  "zoom_out",  "sprite_smaller", "sprite_larger", "reset", "toggle",
};
// The keypad: 8 2 4 6 to look, 7 9 to roll, + - to zoom, 1 3 for the sprite size, 5 to reset, 0 to toggle.
const int32_t kNesCameraDefaults[kNesCameraKeys] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

const char kNewFileHead[] =
    "# NES Controller Keybinds\n"
    "# Edit key names to customize. Use SDL key names.\n"
    "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
    "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
    "\n";
const char kNewFileZapperMouse[] =
    "[zapper]\n"
    "# Mouse as the Zapper light gun (default on for Zapper games):\n"
    "# left click = trigger, mouse position = aim.  Set false to disable.\n";
const char kNewFileZapperCrosshair[] = "# Show a crosshair at the aim point (and hide the OS cursor).\n";
const char kNewFileCamera[] =
    "[camera]\n"
    "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
const char kNewFileGamepadNotes[] =
    "# Gamepad bindings (SDL game-controller button names).\n"
    "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
    "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
    "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
    "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
    "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
    "\n";
// The [gamepadN] rows, the same for both pads; only the NES runtime reads them.
const char kNewFileGamepadRows[] =
    "a = a,b\n"
    "b = x,y\n"
    "select = back\n"
    "start = start\n"
    "up = dpup\n"
    "down = dpdown\n"
    "left = dpleft\n"
    "right = dpright\n"
    "deadzone = 16000\n"
    "analog = true\n"
    "\n";

// The sections a line of the file can select.
enum NesSection : int {
    kSectionNone = -1,
    kSectionZapper = -2,
    kSectionCamera = -3,
    // 0..3: a player
};

int32_t s_nes_binds[kNesBindPlayers][kNesBindInputs];
int s_nes_zapper_mouse = 1;
int s_nes_zapper_crosshair = 1;
int32_t s_nes_camera_binds[kNesCameraKeys];
int s_nes_camera_seen[kNesCameraKeys];
int s_nes_binds_init;

const char *key_label(int32_t code)
{
    const char *name = bind_scancode_name(code);
    return name ? name : "None";
}

const char *flag_text(int flag)
{
    return flag ? "true" : "false";
}

void set_player_defaults(uint32_t player)
{
    if (player == 0)
        std::memcpy(s_nes_binds[0], kNesDefaultsP1, sizeof kNesDefaultsP1);
    else if (player == 1)
        std::memcpy(s_nes_binds[1], kNesDefaultsP2, sizeof kNesDefaultsP2);
    else
        std::memset(s_nes_binds[player], 0, sizeof s_nes_binds[player]);
}

void set_builtin_values()
{
    for (uint32_t player = 0; player < kNesBindPlayers; player++)
        set_player_defaults(player);
    s_nes_zapper_mouse = 1;
    s_nes_zapper_crosshair = 1;
    std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof kNesCameraDefaults);
    std::memset(s_nes_camera_seen, 0, sizeof s_nes_camera_seen);
}

void append_row(std::string &text, const char *key, const char *value)
{
    text += key;
    text += " = ";
    text += value;
    text += '\n';
}

std::string new_file_text()
{
    std::string text = kNewFileHead;
    for (uint32_t player = 0; player < 2; player++) {
        text += player == 0 ? "[player1]\n" : "[player2]\n";
        for (uint32_t row : kRunnerOrder)
            append_row(text, kNesKbKeyName[row], key_label(s_nes_binds[player][row]));
        text += '\n';
    }
    text += kNewFileZapperMouse;
    append_row(text, "mouse", flag_text(s_nes_zapper_mouse));
    text += kNewFileZapperCrosshair;
    append_row(text, "crosshair", flag_text(s_nes_zapper_crosshair));
    text += '\n';
    text += kNewFileCamera;
    for (uint32_t i = 0; i < kNesCameraKeys; i++)
        append_row(text, kNesCameraKeyName[i], key_label(s_nes_camera_binds[i]));
    text += '\n';
    text += kNewFileGamepadNotes;
    for (const char *header : {"[gamepad1]\n", "[gamepad2]\n"}) {
        text += header;
        text += kNewFileGamepadRows;
    }
    return text;
}

// Sets one row through the line-keeping writer; false (reported) when the file was left as it was.
bool write_row(const char *path, const char *section, const char *key, const char *value)
{
    if (bind_store_no_path(path))
        return true;
    if (launcher_ini_kv_write_as(kIniNesDialect, path, section, key, value))
        return true;
    std::fprintf(stderr, "%s cannot write %s = %s in [%s] of %s (%s); the file is left as it is and the change is "
                 "kept until the launcher closes\n", kTag, key, value, section, path, std::strerror(errno));
    return false;
}

bool write_player_row(const char *path, uint32_t player, uint32_t input)
{
    char section[16];
    std::snprintf(section, sizeof section, "player%u", player + 1);
    return write_row(path, section, kNesKbKeyName[input], key_label(s_nes_binds[player][input]));
}

bool write_camera_row(const char *path, uint32_t index)
{
    return write_row(path, "camera", kNesCameraKeyName[index], key_label(s_nes_camera_binds[index]));
}

int section_of(std::string_view name)
{
    static const char *const kPlayerSection[kNesBindPlayers] = {"player1", "player2", "player3", "player4"};
    for (uint32_t player = 0; player < kNesBindPlayers; player++) {
        if (launcher_ini_same_name(kIniNesDialect, name, kPlayerSection[player]))
            return static_cast<int>(player);
    }
    if (launcher_ini_same_name(kIniNesDialect, name, "zapper"))
        return kSectionZapper;
    if (launcher_ini_same_name(kIniNesDialect, name, "camera"))
        return kSectionCamera;
    return kSectionNone;
}

int index_of(std::string_view key, const char *const *names, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        if (launcher_ini_same_name(kIniNesDialect, key, names[i]))
            return static_cast<int>(i);
    }
    return -1;
}

// "true", "1" and "yes" in any case switch on; anything else switches off.
int zapper_flag(const char *value)
{
    char lower[16];
    bind_copy(lower, sizeof lower, value);
    bind_lower(lower);
    return std::strcmp(lower, "true") == 0 || std::strcmp(lower, "1") == 0 || std::strcmp(lower, "yes") == 0;
}

void apply_row(int section, std::string_view key, const char *value)
{
    if (section == kSectionZapper) {
        if (launcher_ini_same_name(kIniNesDialect, key, "mouse"))
            s_nes_zapper_mouse = zapper_flag(value);
        else if (launcher_ini_same_name(kIniNesDialect, key, "crosshair"))
            s_nes_zapper_crosshair = zapper_flag(value);
    } else if (section == kSectionCamera) {
        const int i = index_of(key, kNesCameraKeyName, kNesCameraKeys);
        if (i >= 0) {
            s_nes_camera_binds[i] = keybinds_scancode_of(value);
            s_nes_camera_seen[i] = 1;
        }
    } else {
        const int row = index_of(key, kNesKbKeyName, kNesBindInputs);
        if (row >= 0)
            s_nes_binds[section][row] = keybinds_scancode_of(value);
    }
}

// The file's lines by the same rules as the line writer that changes them (launcher_ini.h), so a row it
// writes is the row read here; a later row for the same key wins. Key names are SDL's or the older aliases
// that the SNES keybinds.ini also knows.
void nes_kb_load_ini(const std::string &text)
{
    int section = kSectionNone;
    for (std::string_view raw : launcher_ini_lines(kIniNesDialect, text)) {
        const IniLineView line = launcher_ini_classify(kIniNesDialect, raw);
        if (line.kind == IniLineKind::Section)
            section = line.named ? section_of(line.name) : kSectionNone;
        else if (line.kind == IniLineKind::Key && section != kSectionNone)
            apply_row(section, line.name, std::string(line.value).c_str());
    }
}

// An older file gains the camera rows it lacks; the first row that cannot be written ends the attempt (the
// next load tries again).
void add_missing_camera_rows(const char *path)
{
    for (uint32_t i = 0; i < kNesCameraKeys; i++) {
        if (!s_nes_camera_seen[i] && !write_camera_row(path, i))
            return;
    }
}

void load(const char *path)
{
    set_builtin_values();
    s_nes_binds_init = 1;
    if (bind_store_no_path(path))
        return;
    std::string text;
    switch (bind_store_read(kTag, path, &text)) {
    case kPlatformReadMissing:
        bind_store_replace(kTag, path, new_file_text());
        return;
    case kPlatformReadOk:
        nes_kb_load_ini(text);
        add_missing_camera_rows(path);
        return;
    default:
        return;  // reported; the built-in values stay and the file is left alone
    }
}

void ensure_loaded(const char *path)
{
    if (!s_nes_binds_init)
        load(path);
}

}  // namespace

bool tvu_nes_binds_key_fits(int32_t code)
{
    return keybinds_key_fits(code) &&
           (code == 0 || launcher_ini_entry_fits(kIniNesDialect, nullptr, "up", bind_scancode_name(code)));
}

void tvu_nes_binds_init(const char *path)
{
    load(path);
}

int32_t tvu_nes_binds_get(const char *path, uint32_t player, uint32_t input)
{
    ensure_loaded(path);
    return player < kNesBindPlayers && input < kNesBindInputs ? s_nes_binds[player][input] : 0;
}

void tvu_nes_binds_set(const char *path, uint32_t player, uint32_t input, int32_t code)
{
    if (player >= kNesBindPlayers || input >= kNesBindInputs)
        return;
    ensure_loaded(path);
    s_nes_binds[player][input] = code;
    write_player_row(path, player, input);
}

void tvu_nes_binds_reset(const char *path, uint32_t player)
{
    if (player >= kNesBindPlayers)
        return;
    ensure_loaded(path);
    set_player_defaults(player);
    for (uint32_t input = 0; input < kNesBindInputs; input++) {
        if (!write_player_row(path, player, input))
            return;
    }
}

void tvu_nes_zapper_get(const char *path, int32_t *mouse, int32_t *crosshair)
{
    ensure_loaded(path);
    if (mouse)
        *mouse = s_nes_zapper_mouse;
    if (crosshair)
        *crosshair = s_nes_zapper_crosshair;
}

void tvu_nes_zapper_set(const char *path, int32_t mouse, int32_t crosshair)
{
    s_nes_zapper_mouse = mouse != 0;
    s_nes_zapper_crosshair = crosshair != 0;
    if (write_row(path, "zapper", "mouse", flag_text(s_nes_zapper_mouse)))
        write_row(path, "zapper", "crosshair", flag_text(s_nes_zapper_crosshair));
}

int32_t tvu_nes_camera_bind_get(const char *path, uint32_t index)
{
    ensure_loaded(path);
    return index < kNesCameraKeys ? s_nes_camera_binds[index] : 0;
}

void tvu_nes_camera_bind_set(const char *path, uint32_t index, int32_t code)
{
    ensure_loaded(path);
    if (index >= kNesCameraKeys)
        return;
    s_nes_camera_binds[index] = code;
    write_camera_row(path, index);
}

void tvu_nes_camera_bind_reset(const char *path)
{
    ensure_loaded(path);
    std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof kNesCameraDefaults);
    for (uint32_t i = 0; i < kNesCameraKeys; i++) {
        if (!write_camera_row(path, i))
            return;
    }
}
