// The 64-bit console's keyboard and controller tables and input.cfg: the line reader, the whole-file
// writer, the device reset and the binding labels. Main thread only.
#include "bindings/n64_binds.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "bindings/bind_store_file.h"
#include "bindings/bind_text.h"
#include "platform/platform_files.h"

namespace {

const char kTag[] = "[n64_binds]";
const char kDefaultPath[] = "input.cfg";

struct N64Bind {
    int32_t kind;
    int32_t code;
};
typedef N64Bind N64Table[kN64BindInputs][kN64BindSlots];

const char *const kN64InputKey[kN64BindInputs] = {
    "A",      "B",      "Z",      "START",   "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT", "DPAD_RIGHT", "L",
    "R",      "C_UP",   "C_DOWN", "C_LEFT",  "C_RIGHT", "STICK_UP",  "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT",
};
const char *const kDeviceWord[kN64BindDevices] = {"kb", "pad"};

constexpr N64Bind kUnbound = {kN64BindNone, -1};
constexpr N64Bind key(int32_t code)
{
    return {kN64BindKey, code};
}
constexpr N64Bind button(int32_t code)
{
    return {kN64BindButton, code};
}
constexpr N64Bind axis_plus(int32_t axis)
{
    return {kN64BindAxisPlus, axis};
}
constexpr N64Bind axis_minus(int32_t axis)
{
    return {kN64BindAxisMinus, axis};
}

// X Z for A and B, Left Shift or Space for Z, Return or Keypad Enter for Start, the arrows, Q E for the
// shoulders, I K J L for the C buttons, W S A D for the stick.
const N64Table kN64DefaultsKb = {
    {key(27), kUnbound},  {key(29), kUnbound}, {key(225), key(44)}, {key(40), key(88)}, {key(82), kUnbound},
    {key(81), kUnbound},  {key(80), kUnbound}, {key(79), kUnbound}, {key(20), kUnbound}, {key(8), kUnbound},
    {key(12), kUnbound},  {key(14), kUnbound}, {key(13), kUnbound}, {key(15), kUnbound}, {key(26), kUnbound},
    {key(22), kUnbound},  {key(4), kUnbound},  {key(7), kUnbound},
};
// The pad's face buttons, both triggers for Z, Start, the d-pad, the shoulders, the right stick for the C
// buttons and the left stick for the stick.
const N64Table kN64DefaultsPad = {
    {button(0), kUnbound},      {button(1), kUnbound},     {axis_plus(4), axis_plus(5)},
    {button(6), kUnbound},      {button(11), kUnbound},    {button(12), kUnbound},
    {button(13), kUnbound},     {button(14), kUnbound},    {button(9), kUnbound},
    {button(10), kUnbound},     {axis_minus(3), kUnbound}, {axis_plus(3), kUnbound},
    {axis_minus(2), kUnbound},  {axis_plus(2), kUnbound},  {axis_minus(1), kUnbound},
    {axis_plus(1), kUnbound},   {axis_minus(0), kUnbound}, {axis_plus(0), kUnbound},
};
const N64Table *const kN64Defaults[kN64BindDevices] = {&kN64DefaultsKb, &kN64DefaultsPad};

// The file's field word of each kind 1..7 (kind 0 is "none").
const char *const kKindWord[] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};
constexpr int32_t kKindCount = 8;

const char kN64Header[] =
    "# Halvane input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

// Labels of SDL's gamepad buttons 0..14 and of the axes 0..5 towards either end.
const char *const kButtonLabel[] = {
    "A", "B", "X", "Y", "Back", "Guide", "Start", "L3", "R3", "LB", "RB",
    "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right",
};
const char *const kAxisPlusLabel[] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
const char *const kAxisMinusLabel[] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
const char kNoBinding[] = "\xE2\x80\x94";  // an em dash

N64Bind s_binds[kN64BindDevices][kN64BindInputs][kN64BindSlots];
int s_init;

const char *file_of(const char *path)
{
    return path && path[0] ? path : kDefaultPath;
}

bool in_range(int32_t device, int32_t input, int32_t slot)
{
    return device >= 0 && device < kN64BindDevices && input >= 0 && input < kN64BindInputs && slot >= 0 &&
           slot < kN64BindSlots;
}

// The kind of a field word by its length and letters; -1 for an unknown word.
int32_t kind_of_word(const char *word, size_t length)
{
    for (int32_t kind = kN64BindKey; kind < kKindCount; kind++) {
        if (std::strlen(kKindWord[kind]) == length && std::strncmp(word, kKindWord[kind], length) == 0)
            return kind;
    }
    return -1;
}

// "none", or a field word, ":" and a decimal number. False for anything else.
bool parse_field(const char *value, N64Bind *bind)
{
    if (std::strcmp(value, "none") == 0) {
        *bind = kUnbound;
        return true;
    }
    const char *colon = std::strchr(value, ':');
    if (!colon)
        return false;
    int32_t code = 0;
    if (!bind_read_int(colon + 1, &code))
        return false;
    const int32_t kind = kind_of_word(value, static_cast<size_t>(colon - value));
    if (kind < 0)
        return false;
    *bind = {kind, code};
    return true;
}

int32_t index_of(const char *text, size_t length, const char *const *names, int32_t count)
{
    for (int32_t i = 0; i < count; i++) {
        if (std::strlen(names[i]) == length && std::strncmp(text, names[i], length) == 0)
            return i;
    }
    return -1;
}

// One "dev.INPUT.slot=field" line; malformed lines change nothing. Values are taken as they stand, so a
// blank after "=" or after the field makes the line unreadable.
void apply_line(char *line)
{
    char *eq = std::strchr(line, '=');
    if (!eq)
        return;
    *eq = 0;
    const char *first_dot = std::strchr(line, '.');
    const char *last_dot = std::strrchr(line, '.');
    if (!first_dot || first_dot == last_dot)
        return;
    const int32_t device = index_of(line, static_cast<size_t>(first_dot - line), kDeviceWord, kN64BindDevices);
    const int32_t input =
        index_of(first_dot + 1, static_cast<size_t>(last_dot - first_dot - 1), kN64InputKey, kN64BindInputs);
    int32_t slot = -1;
    if (device < 0 || input < 0 || !bind_read_int(last_dot + 1, &slot) || slot < 0 || slot >= kN64BindSlots)
        return;
    N64Bind bind;
    if (!parse_field(eq + 1, &bind))
        return;
    s_binds[device][input][slot] = bind;
    if (slot == 0)
        s_binds[device][input][1] = kUnbound;
}

void load_file(const char *path)
{
    for (int32_t device = 0; device < kN64BindDevices; device++)
        std::memcpy(s_binds[device], *kN64Defaults[device], sizeof(N64Table));
    s_init = 1;
    std::string text;
    if (bind_store_read(kTag, file_of(path), &text) != kPlatformReadOk)
        return;  // missing or (reported) unreadable: the defaults stay
    BindLineReader reader = bind_lines(text.data(), text.size());
    char line[kBindLineMax + 1];
    while (bind_next_line(&reader, line)) {
        size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n'))
            line[--n] = 0;
        if (line[0] && line[0] != '#')
            apply_line(line);
    }
}

void ensure_loaded(const char *path)
{
    if (!s_init)
        load_file(path);
}

// Every slot 0 has a line, "none" when unbound: the load starts from the defaults, so an input without its
// slot-0 line would get its default back. An unbound slot 1 needs no line, as reading slot 0 unbinds it.
void save_file(const char *path)
{
    std::string text = kN64Header;
    char line[96];
    for (int32_t device = 0; device < kN64BindDevices; device++) {
        for (int32_t input = 0; input < kN64BindInputs; input++) {
            for (int32_t slot = 0; slot < kN64BindSlots; slot++) {
                const N64Bind bind = s_binds[device][input][slot];
                if (bind.kind == kN64BindNone && slot > 0)
                    continue;
                if (bind.kind > kN64BindNone && bind.kind < kKindCount)
                    std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDeviceWord[device], kN64InputKey[input],
                                  slot, kKindWord[bind.kind], bind.code);
                else
                    std::snprintf(line, sizeof line, "%s.%s.%d=none\n", kDeviceWord[device], kN64InputKey[input],
                                  slot);
                text += line;
            }
        }
    }
    bind_store_replace(kTag, file_of(path), text);
}

const char *named(const char *const *names, size_t count, int32_t code, const char *other)
{
    return code >= 0 && static_cast<size_t>(code) < count ? names[code] : other;
}

}  // namespace

void tvu_n64_binds_init(const char *path)
{
    load_file(path);
}

void tvu_n64_binds_get(const char *path, int32_t device, int32_t input, int32_t slot, int32_t *kind, int32_t *code)
{
    if (kind)
        *kind = kUnbound.kind;
    if (code)
        *code = kUnbound.code;
    if (!in_range(device, input, slot))
        return;
    ensure_loaded(path);
    const N64Bind bind = s_binds[device][input][slot];
    if (kind)
        *kind = bind.kind;
    if (code)
        *code = bind.code;
}

void tvu_n64_binds_set(const char *path, int32_t device, int32_t input, int32_t slot, int32_t kind, int32_t code)
{
    if (!in_range(device, input, slot))
        return;
    if (kind < kN64BindNone || kind >= kKindCount) {
        std::fprintf(stderr, "%s refused a binding of kind %d, which %s has no word for; nothing is changed\n", kTag,
                     kind, file_of(path));
        return;
    }
    ensure_loaded(path);
    // "none" reads back as code -1 whatever code came with it.
    s_binds[device][input][slot] = kind == kN64BindNone ? kUnbound : N64Bind{kind, code};
    save_file(path);
}

void tvu_n64_binds_reset_device(const char *path, int32_t device)
{
    if (device < 0 || device >= kN64BindDevices)
        return;
    ensure_loaded(path);
    std::memcpy(s_binds[device], *kN64Defaults[device], sizeof(N64Table));
    save_file(path);
}

void tvu_n64_binds_label(int32_t kind, int32_t code, char *text, int32_t capacity)
{
    if (!text || capacity < 1)
        return;
    const size_t size = static_cast<size_t>(capacity);
    switch (kind) {
    case kN64BindKey:
        if (const char *name = bind_scancode_name(code))
            bind_copy(text, size, name);
        else
            std::snprintf(text, size, "Key %d", code);
        return;
    case kN64BindButton:
        bind_copy(text, size, named(kButtonLabel, std::size(kButtonLabel), code, "Button"));
        return;
    case kN64BindAxisPlus:
        bind_copy(text, size, named(kAxisPlusLabel, std::size(kAxisPlusLabel), code, "Axis+"));
        return;
    case kN64BindAxisMinus:
        bind_copy(text, size, named(kAxisMinusLabel, std::size(kAxisMinusLabel), code, "Axis-"));
        return;
    case kN64BindJoyButton:
        std::snprintf(text, size, "Btn %d", code);
        return;
    case kN64BindJoyAxisPlus:
        std::snprintf(text, size, "Axis %d+", code);
        return;
    case kN64BindJoyAxisMinus:
        std::snprintf(text, size, "Axis %d-", code);
        return;
    default:
        bind_copy(text, size, kNoBinding);
        return;
    }
}
