// The Game Boy family's key table and its sixteen lines in runtime_prefs.ini: the reader, the rule that
// leaves each key in one place, and the in-place rewrite of the lines. Main thread only.
#include "bindings/gb_binds.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/bind_store_file.h"
#include "bindings/bind_text.h"
#include "launcher/launcher_ini.h"
#include "platform/platform_files.h"

namespace {

const char kTag[] = "[gb_binds]";
constexpr int32_t kGbCodeLimit = 512;  // the setters take keyboard scancodes only

const char *const kGbActionName[kGbBindButtons] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Slot 0: the arrows, Z X, Return, Backspace; slot 1: W S A D, J K, none, Right Shift.
const int32_t kGbDefaults[kGbBindButtons][kGbBindSlots] = {
    {82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229},
};

int32_t s_gb_binds[kGbBindButtons][kGbBindSlots];
int s_gb_binds_init;

std::string key_of(uint32_t button, uint32_t slot)
{
    char key[32];
    std::snprintf(key, sizeof key, "keyboard.%s.%u", kGbActionName[button], slot);
    return key;
}

// A line's value: "key:" and a decimal number, "none" for unbound; anything else leaves the slot as it is.
void apply_value(int32_t *slot, const char *value)
{
    if (std::strncmp(value, "key:", 4) == 0)
        bind_read_int(value + 4, slot);
    else if (std::strcmp(value, "none") == 0)
        *slot = 0;
}

void apply_line(std::string_view key, const std::string &value)
{
    for (uint32_t button = 0; button < kGbBindButtons; button++) {
        for (uint32_t slot = 0; slot < kGbBindSlots; slot++) {
            if (launcher_ini_same_name(kIniFrontEndDialect, key, key_of(button, slot))) {
                apply_value(&s_gb_binds[button][slot], value.c_str());
                return;
            }
        }
    }
}

// Every key line of the file, by the same line rules as the rewrite below (launcher_ini.h), so the line it
// replaces is the one read here: the last line of a key wins. Section lines belong to the runtime.
void gb_load_prefs(const char *path)
{
    std::string text;
    if (bind_store_read(kTag, path, &text) != kPlatformReadOk)
        return;  // missing or (reported) unreadable: the defaults stay
    for (std::string_view raw : launcher_ini_lines(kIniFrontEndDialect, text)) {
        const IniLineView line = launcher_ini_classify(kIniFrontEndDialect, raw);
        if (line.kind == IniLineKind::Key)
            apply_line(line.name, std::string(line.value));
    }
}

// Which of two places holding the same key keeps it: one where the key is the user's own choice beats one
// where it is the default, then slot 0 beats slot 1, then the lower button.
struct Place {
    uint32_t button;
    uint32_t slot;
};
bool keeps_before(Place a, Place b)
{
    const bool a_default = s_gb_binds[a.button][a.slot] == kGbDefaults[a.button][a.slot];
    const bool b_default = s_gb_binds[b.button][b.slot] == kGbDefaults[b.button][b.slot];
    if (a_default != b_default)
        return !a_default;
    if (a.slot != b.slot)
        return a.slot < b.slot;
    return a.button < b.button;
}

void resolve_duplicates()
{
    for (uint32_t button = 0; button < kGbBindButtons; button++) {
        for (uint32_t slot = 0; slot < kGbBindSlots; slot++) {
            const int32_t code = s_gb_binds[button][slot];
            if (code == 0)
                continue;
            Place keeper = {button, slot};
            for (uint32_t b = 0; b < kGbBindButtons; b++) {
                for (uint32_t s = 0; s < kGbBindSlots; s++) {
                    if (s_gb_binds[b][s] == code && keeps_before({b, s}, keeper))
                        keeper = {b, s};
                }
            }
            for (uint32_t b = 0; b < kGbBindButtons; b++) {
                for (uint32_t s = 0; s < kGbBindSlots; s++) {
                    if (s_gb_binds[b][s] == code && (b != keeper.button || s != keeper.slot))
                        s_gb_binds[b][s] = 0;
                }
            }
        }
    }
}

void load(const char *path)
{
    std::memcpy(s_gb_binds, kGbDefaults, sizeof kGbDefaults);
    if (!bind_store_no_path(path))
        gb_load_prefs(path);
    resolve_duplicates();
    s_gb_binds_init = 1;
}

void ensure_loaded(const char *path)
{
    if (!s_gb_binds_init)
        load(path);
}

// Each of the sixteen lines replaces every line of its key (so the last one, which the reader takes), or is
// appended.
void gb_write_prefs(const char *path)
{
    if (bind_store_no_path(path))
        return;
    std::vector<std::string> lines;
    std::string mark;
    if (!bind_store_ini_lines(kTag, path, kIniFrontEndDialect, &lines, &mark))
        return;
    char text[64];
    for (uint32_t button = 0; button < kGbBindButtons; button++) {
        for (uint32_t slot = 0; slot < kGbBindSlots; slot++) {
            const std::string key = key_of(button, slot);
            const int32_t code = s_gb_binds[button][slot];
            if (code)
                std::snprintf(text, sizeof text, "%s=key:%d", key.c_str(), code);
            else
                std::snprintf(text, sizeof text, "%s=none", key.c_str());
            bool found = false;
            for (std::string &held : lines) {
                const IniLineView line = launcher_ini_classify(kIniFrontEndDialect, held);
                if (line.kind == IniLineKind::Key && launcher_ini_same_name(kIniFrontEndDialect, line.name, key)) {
                    held = text;
                    found = true;
                }
            }
            if (!found)
                lines.emplace_back(text);
        }
    }
    lines.front().insert(0, mark);
    bind_store_replace_lines(kTag, path, lines);
}

}  // namespace

void tvu_gb_binds_init(const char *path)
{
    load(path);
}

int32_t tvu_gb_binds_get_slot(const char *path, uint32_t button, uint32_t slot)
{
    ensure_loaded(path);
    return button < kGbBindButtons && slot < kGbBindSlots ? s_gb_binds[button][slot] : 0;
}

int32_t tvu_gb_binds_get(const char *path, uint32_t button)
{
    return tvu_gb_binds_get_slot(path, button, 0);
}

void tvu_gb_binds_set_slot(const char *path, uint32_t button, uint32_t slot, int32_t code)
{
    if (button >= kGbBindButtons || slot >= kGbBindSlots || code >= kGbCodeLimit)
        return;
    ensure_loaded(path);
    if (code != 0) {
        for (auto &places : s_gb_binds) {
            for (int32_t &held : places) {
                if (held == code)
                    held = 0;
            }
        }
    }
    s_gb_binds[button][slot] = code;
    gb_write_prefs(path);
}

void tvu_gb_binds_set(const char *path, uint32_t button, int32_t code)
{
    tvu_gb_binds_set_slot(path, button, 0, code);
}

void tvu_gb_binds_reset(const char *path)
{
    ensure_loaded(path);
    std::memcpy(s_gb_binds, kGbDefaults, sizeof kGbDefaults);
    gb_write_prefs(path);
}
