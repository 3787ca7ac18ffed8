// The pad binding stores and input.ini: claiming a store slot per console, reading the file (default
// mapping, [gamepads] names, per-pad [mapping.<guid>] sections), healing d-pad rows that two edits left
// pointing at the same source, rewriting the file while keeping its header and foreign sections, and the
// generic operations the per-console wrappers forward to. Main thread only.
#include "bindings/pad_binds.h"

#include <SDL3/SDL_gamepad.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/bind_text.h"
#include "launcher/launcher_ini.h"
#include "platform/platform_files.h"

namespace {

constexpr size_t kPadFileMax = 4u << 20;  // input.ini is small; larger files are not ours to rewrite
constexpr int32_t kKeyMax = 31;
constexpr int32_t kSectionMax = 95;
constexpr int32_t kMinKeyColumn = 11;
const char kDefaultFile[] = "input.ini";
const char kUnbound[] = "(unbound)";

PadBindStore s_stores[TVU_PAD_MAX_STORES];

int32_t input_count(const PadBindSpec *spec)
{
    return spec->input_count < 0 ? 0 : spec->input_count > kPadBindMaxInputs ? kPadBindMaxInputs : spec->input_count;
}

int32_t clamp_percent(long value)
{
    return value < 0 ? 0 : value > 100 ? 100 : static_cast<int32_t>(value);
}

bool empty(const char *text)
{
    return !text || !text[0];
}

const char *default_source(const PadBindSpec *spec, int32_t row)
{
    const char *source = spec->default_sources ? spec->default_sources[row] : nullptr;
    return source ? source : "";
}

// Display names go into single lines of input.ini: control characters become blanks.
void set_name(PadBindProfile *pad, const char *name)
{
    bind_copy(pad->name, sizeof pad->name, name);
    bind_blank_controls(pad->name);
}

// ---- store slots -------------------------------------------------------------------------------------------

PadBindStore *claim_slot(const PadBindSpec *spec)
{
    for (PadBindStore &store : s_stores) {
        if (store.spec == spec)
            return &store;
    }
    for (PadBindStore &store : s_stores) {
        if (!store.spec) {
            std::memset(&store, 0, sizeof store);
            store.spec = spec;
            return &store;
        }
    }
    std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise TVU_PAD_MAX_STORES\n",
                 static_cast<const void *>(spec));
    return nullptr;
}

PadBindProfile *find_pad(PadBindStore *store, const char *guid)
{
    if (empty(guid))
        return nullptr;
    for (PadBindProfile &pad : store->profiles) {
        if (pad.in_use && std::strcmp(pad.guid, guid) == 0)
            return &pad;
    }
    return nullptr;
}

// The pad with that GUID, or a new one in the first free profile slot (null when all 16 are in use). A new
// pad takes the store's default mapping, and the console default where that mapping is unbound.
PadBindProfile *alloc_map(PadBindStore *store, const char *guid)
{
    if (PadBindProfile *known = find_pad(store, guid))
        return known;
    for (PadBindProfile &pad : store->profiles) {
        if (pad.in_use)
            continue;
        std::memset(&pad, 0, sizeof pad);
        pad.in_use = 1;
        pad.deadzone = store->spec->default_deadzone;
        bind_copy(pad.guid, sizeof pad.guid, guid);
        for (int32_t row = 0; row < input_count(store->spec); row++) {
            const char *source = store->mapping[row][0] ? store->mapping[row] : default_source(store->spec, row);
            bind_copy(pad.sources[row], kPadBindSourceSize, source);
        }
        return &pad;
    }
    return nullptr;
}

// A row of the d-pad that two edits left on another d-pad row's default, while that row still has it, goes
// back to its own default ("up = dpdown" beside "down = dpdown"); a swap of two rows is left alone.
bool heal_cardinals(const PadBindSpec *spec, char (*rows)[kPadBindSourceSize])
{
    const int32_t first = spec->first_cardinal < 0 ? 0 : spec->first_cardinal;
    int32_t last = first + spec->cardinal_count;
    if (last > input_count(spec))
        last = input_count(spec);
    bool healed = false;
    for (int32_t i = first; i < last; i++) {
        const char *own = default_source(spec, i);
        if (!rows[i][0] || std::strcmp(rows[i], own) == 0)
            continue;
        for (int32_t j = first; j < last; j++) {
            const char *other = default_source(spec, j);
            if (j != i && std::strcmp(other, rows[i]) == 0 && std::strcmp(rows[j], other) == 0) {
                bind_copy(rows[i], kPadBindSourceSize, own);
                healed = true;
                break;
            }
        }
    }
    return healed;
}

// ---- reading ---------------------------------------------------------------------------------------------

// "key = source": the first of several comma-separated sources, trimmed and lower-cased; "none" and
// "disabled" unbind. An unknown key changes nothing.
void parse_mapping_line(const PadBindSpec *spec, char (*rows)[kPadBindSourceSize], const char *key,
                        const char *value)
{
    char name[kKeyMax + 1];
    bind_copy(name, sizeof name, key);
    bind_lower(name);
    char source[kPadBindSourceSize];
    bind_copy(source, sizeof source, value);
    if (char *comma = std::strchr(source, ','))
        *comma = 0;
    char *text = bind_trim(source);
    bind_lower(text);
    if (std::strcmp(text, "none") == 0 || std::strcmp(text, "disabled") == 0)
        text[0] = 0;
    for (int32_t row = 0; row < input_count(spec); row++) {
        if (std::strcmp(spec->key_names[row], name) == 0) {
            bind_copy(rows[row], kPadBindSourceSize, text);
            return;
        }
    }
}

void apply_pad_line(PadBindStore *store, PadBindProfile *pad, const char *key, const char *value)
{
    char name[kKeyMax + 1];
    bind_copy(name, sizeof name, key);
    bind_lower(name);
    if (std::strcmp(name, "deadzone") == 0)
        pad->deadzone = clamp_percent(std::strtol(value, nullptr, 10));
    else if (std::strcmp(name, "name_custom") == 0)
        pad->name_custom = std::strtol(value, nullptr, 10) != 0;
    else if (std::strcmp(name, "name") == 0) {
        if (!pad->name[0])  // a [gamepads] entry wins
            set_name(pad, value);
    } else
        parse_mapping_line(store->spec, pad->sources, key, value);
}

void parse_ini_text(PadBindStore *store, const uint8_t *data, size_t length)
{
    char section[kSectionMax + 1] = "";
    bool in_section = false;
    BindLineReader reader = bind_lines(data, length);
    char buffer[kBindLineMax + 1];
    while (bind_next_line(&reader, buffer)) {
        char *line = bind_trim(buffer);
        if (!line[0] || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            char *close = std::strchr(line + 1, ']');
            if (close)
                *close = 0;
            bind_copy(section, sizeof section, line + 1);
            bind_lower(section);
            in_section = true;
            if (std::strncmp(section, "mapping.", 8) == 0 && section[8])
                alloc_map(store, section + 8);
            continue;
        }
        char *eq = std::strchr(line, '=');
        if (!eq || !in_section)
            continue;
        *eq = 0;
        char *key = bind_trim(line);
        char *value = bind_trim(eq + 1);
        if (std::strcmp(section, "gamepads") == 0) {
            char guid[kPadBindGuidSize];
            bind_copy(guid, sizeof guid, key);
            bind_lower(guid);
            if (PadBindProfile *pad = alloc_map(store, guid))
                set_name(pad, value);
        } else if (std::strcmp(section, "mapping") == 0) {
            parse_mapping_line(store->spec, store->mapping, key, value);
        } else if (std::strncmp(section, "mapping.", 8) == 0) {
            if (PadBindProfile *pad = find_pad(store, section + 8))
                apply_pad_line(store, pad, key, value);
        }
    }
}

// Whether a line of the file begins (after leading white space) with one of the probe's prefixes.
bool has_probe_line(const char *const *probe, const uint8_t *data, size_t length)
{
    BindLineReader reader = bind_lines(data, length);
    char buffer[kBindLineMax + 1];
    while (bind_next_line(&reader, buffer)) {
        const char *line = buffer;
        while (*line == ' ' || *line == '\t' || *line == '\r' || *line == '\n' || *line == '\v' || *line == '\f')
            line++;
        for (const char *const *prefix = probe; *prefix; prefix++) {
            if (std::strncmp(line, *prefix, std::strlen(*prefix)) == 0)
                return true;
        }
    }
    return false;
}

// ---- writing ---------------------------------------------------------------------------------------------

// The lines of the old file the rewrite keeps: everything but blank lines and the store's own sections.
std::vector<std::string> kept_lines(const uint8_t *data, size_t length)
{
    std::vector<std::string> kept;
    const char *text = reinterpret_cast<const char *>(data);
    bool dropping = false;
    size_t start = 0;
    while (start < length) {
        const void *lf = std::memchr(text + start, '\n', length - start);
        size_t end = lf ? static_cast<size_t>(static_cast<const char *>(lf) - text) : length;
        std::string line(text + start, end - start);
        start = end + 1;
        if (line.empty() || line == "\r")
            continue;
        size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] == '[') {
            std::string name = line.substr(first + 1, line.find(']', first) - first - 1);
            bind_lower(name.data());
            dropping = name == "gamepads" || name == "mapping" || name.rfind("mapping.", 0) == 0;
        }
        if (!dropping)
            kept.push_back(line);
    }
    return kept;
}

void append_row(std::string &text, int32_t width, const char *key, const char *value)
{
    char line[kKeyMax + kPadBindSourceSize + 64];
    std::snprintf(line, sizeof line, "%-*s = %s\n", width, key, value);
    text += line;
}

std::string ini_text(const PadBindStore &store, const std::vector<std::string> &kept)
{
    const PadBindSpec *spec = store.spec;
    const int32_t count = input_count(spec);
    int32_t width = spec->name_width;
    if (width < 1) {
        width = kMinKeyColumn;
        for (int32_t row = 0; row < count; row++)
            width = std::max(width, static_cast<int32_t>(std::strlen(spec->key_names[row])));
    }
    std::string text;
    for (const std::string &line : kept)
        text += line + "\n";
    if (kept.empty())
        text += spec->seed ? spec->seed : "";
    bool named = false;
    for (const PadBindProfile &pad : store.profiles)
        named = named || (pad.in_use && pad.name[0]);
    if (named) {
        text += "[gamepads]\n";
        for (const PadBindProfile &pad : store.profiles) {
            if (pad.in_use && pad.name[0])
                text += std::string(pad.guid) + " = " + pad.name + "\n";
        }
        text += "\n";
    }
    text += "[mapping]\n";
    for (int32_t row = 0; row < count; row++)
        append_row(text, width, spec->key_names[row], store.mapping[row][0] ? store.mapping[row] : "none");
    text += "\n";
    for (const PadBindProfile &pad : store.profiles) {
        if (!pad.in_use)
            continue;
        text += std::string("[mapping.") + pad.guid + "]\n";
        append_row(text, width, "deadzone", std::to_string(clamp_percent(pad.deadzone)).c_str());
        append_row(text, width, "name_custom", pad.name_custom ? "1" : "0");
        for (int32_t row = 0; row < count; row++)
            append_row(text, width, spec->key_names[row], pad.sources[row][0] ? pad.sources[row] : "none");
        text += "\n";
    }
    return text;
}

void report_unreadable(const char *path, int error, const char *consequence)
{
    std::fprintf(stderr, "[pad_binds] cannot read %s (%s); %s\n", path, std::strerror(error), consequence);
}

// Rewrites the store's file, keeping the old file's header and foreign sections. A file that exists but
// cannot be read is left as it is.
bool write_ini(PadBindStore *store)
{
    uint8_t *data = nullptr;
    size_t length = 0;
    int status = launcher_ini_read_file(store->path, kPadFileMax, &data, &length);
    if (status == kPlatformReadFailed) {
        report_unreadable(store->path, errno,
                          "the file is left as it is and the change is kept until the launcher closes");
        return false;
    }
    std::vector<std::string> kept = kept_lines(data, length);
    std::free(data);
    std::string text = ini_text(*store, kept);
    if (platform_replace_file(store->path, text.data(), text.size()))
        return true;
    std::fprintf(stderr, "[pad_binds] cannot write %s (%s); the old file is kept\n", store->path,
                 std::strerror(errno));
    return false;
}

// ---- loading ---------------------------------------------------------------------------------------------

// Default mapping, no pads, then the file over them. Returns the read's status.
int load_ini(PadBindStore *store, uint8_t **data, size_t *length)
{
    for (int32_t row = 0; row < kPadBindMaxInputs; row++) {
        const char *source = row < input_count(store->spec) ? default_source(store->spec, row) : "";
        bind_copy(store->mapping[row], kPadBindSourceSize, source);
    }
    std::memset(store->profiles, 0, sizeof store->profiles);
    int status = launcher_ini_read_file(store->path, kPadFileMax, data, length);
    if (status == kPlatformReadOk)
        parse_ini_text(store, *data, *length);
    return status;
}

PadBindStore *ensure_init(const PadBindSpec *spec, const char *path)
{
    if (!spec)
        return nullptr;
    PadBindStore *store = claim_slot(spec);
    if (!store)
        return nullptr;
    if (store->loaded && !empty(path) && store->path[0] && std::strcmp(store->path, path) == 0)
        return store;
    const char *file = empty(path) ? kDefaultFile : path;
    if (std::strlen(file) >= sizeof store->path) {
        std::fprintf(stderr, "[pad_binds] path too long (%zu characters); nothing is read or written\n",
                     std::strlen(file));
        return nullptr;
    }
    bind_copy(store->path, sizeof store->path, file);
    uint8_t *data = nullptr;
    size_t length = 0;
    int status = load_ini(store, &data, &length);
    bool healed = heal_cardinals(spec, store->mapping);
    for (PadBindProfile &pad : store->profiles) {
        if (pad.in_use)
            healed = heal_cardinals(spec, pad.sources) || healed;
    }
    bool rewrite = status == kPlatformReadMissing || healed;
    if (status == kPlatformReadOk && !healed && spec->legacy_probe && spec->legacy_probe[0])
        rewrite = !has_probe_line(spec->legacy_probe, data, length);
    std::free(data);
    if (status == kPlatformReadFailed)
        report_unreadable(store->path, errno, "the default mapping is in use and the file is left as it is");
    else if (rewrite)
        write_ini(store);
    store->loaded = 1;
    return store;
}

PadBindProfile *known_pad(const PadBindSpec *spec, const char *path, const char *guid)
{
    PadBindStore *store = ensure_init(spec, path);
    return store ? find_pad(store, guid) : nullptr;
}

}  // namespace

void tvu_pad_binds_init(const PadBindSpec *spec, const char *path)
{
    if (!spec)
        return;
    PadBindStore *store = claim_slot(spec);
    if (!store)
        return;
    store->loaded = 0;
    ensure_init(spec, empty(path) ? kDefaultFile : path);
}

void tvu_pad_binds_remember(const PadBindSpec *spec, const char *path, const char *guid, const char *device_name,
                            int32_t deadzone)
{
    PadBindStore *store = ensure_init(spec, path);
    PadBindProfile *pad = store && !empty(guid) ? alloc_map(store, guid) : nullptr;
    if (!pad)
        return;
    bool usable = !empty(device_name) && std::strcmp(device_name, "Gamepad") != 0;
    if (usable && (!pad->name_custom || !pad->name[0]))
        set_name(pad, device_name);
    if (deadzone >= 0)
        pad->deadzone = deadzone > 100 ? 100 : deadzone;
    write_ini(store);
}

void tvu_pad_binds_save_profile(const PadBindSpec *spec, const char *path, const char *guid, const char *name,
                                int32_t custom, int32_t deadzone)
{
    PadBindStore *store = ensure_init(spec, path);
    PadBindProfile *pad = store && !empty(guid) ? alloc_map(store, guid) : nullptr;
    if (!pad)
        return;
    if (!empty(name))
        set_name(pad, name);
    pad->name_custom = custom != 0;
    pad->deadzone = clamp_percent(deadzone < 0 ? spec->default_deadzone : deadzone);
    write_ini(store);
}

void tvu_pad_binds_rename(const PadBindSpec *spec, const char *path, const char *guid, const char *name)
{
    if (empty(guid) || empty(name))
        return;
    PadBindStore *store = ensure_init(spec, path);
    PadBindProfile *pad = store ? alloc_map(store, guid) : nullptr;
    if (!pad)
        return;
    set_name(pad, name);
    pad->name_custom = 1;
    write_ini(store);
}

void tvu_pad_binds_delete(const PadBindSpec *spec, const char *path, const char *guid)
{
    PadBindStore *store = ensure_init(spec, path);
    PadBindProfile *pad = store ? find_pad(store, guid) : nullptr;
    if (!pad)
        return;
    std::memset(pad, 0, sizeof *pad);
    write_ini(store);
}

void tvu_pad_binds_label(const PadBindSpec *spec, const char *path, const char *guid, int32_t row, char *out,
                         int32_t capacity)
{
    if (!out || capacity < 1)
        return;
    out[0] = 0;
    PadBindStore *store = ensure_init(spec, path);
    const char *label = kUnbound;
    if (store && row >= 0 && row < input_count(spec)) {
        PadBindProfile *pad = find_pad(store, guid);
        if (pad && pad->sources[row][0])
            label = pad->sources[row];
        else if (store->mapping[row][0])
            label = store->mapping[row];
        else if (default_source(spec, row)[0])
            label = default_source(spec, row);
    }
    bind_copy(out, static_cast<size_t>(capacity), label);
}

void tvu_pad_binds_set(const PadBindSpec *spec, const char *path, const char *guid, int32_t row, int32_t kind,
                       int32_t code, int32_t direction)
{
    if (empty(guid) || row < 0)
        return;
    PadBindStore *store = ensure_init(spec, path);
    if (!store || row >= input_count(spec))
        return;
    PadBindProfile *pad = alloc_map(store, guid);
    if (!pad)
        return;
    char *source = pad->sources[row];
    source[0] = 0;
    if (kind == 1) {
        bind_copy(source, kPadBindSourceSize, SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(code)));
    } else if (kind == 2) {
        const char *axis = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(code));
        std::snprintf(source, 32, "%s%s", axis ? axis : "axis", direction < 0 ? "-" : "+");
    }
    write_ini(store);
}

void tvu_pad_binds_reset(const PadBindSpec *spec, const char *path, const char *guid)
{
    PadBindStore *store = ensure_init(spec, path);
    PadBindProfile *pad = store && !empty(guid) ? alloc_map(store, guid) : nullptr;
    if (!pad)
        return;
    for (int32_t row = 0; row < input_count(spec); row++)
        bind_copy(pad->sources[row], kPadBindSourceSize, default_source(spec, row));
    write_ini(store);
}

int32_t tvu_pad_binds_known_count(const PadBindSpec *spec, const char *path)
{
    PadBindStore *store = ensure_init(spec, path);
    int32_t count = 0;
    for (int32_t i = 0; store && i < kPadBindMaxProfiles; i++)
        count += store->profiles[i].in_use ? 1 : 0;
    return count;
}

int32_t tvu_pad_binds_known_at(const PadBindSpec *spec, const char *path, int32_t index, char *guid_out,
                               int32_t guid_capacity, char *name_out, int32_t name_capacity)
{
    PadBindStore *store = ensure_init(spec, path);
    if (!store || index < 0)
        return 0;
    const PadBindProfile *found = nullptr;
    for (const PadBindProfile &pad : store->profiles) {
        if (pad.in_use && index-- == 0) {
            found = &pad;
            break;
        }
    }
    if (!found)
        return 0;
    if (guid_out && guid_capacity > 0)
        bind_copy(guid_out, static_cast<size_t>(guid_capacity), found->guid);
    if (!name_out || name_capacity <= 0)
        return 1;
    const size_t guid_length = std::strlen(found->guid);
    if (found->name[0] && std::strcmp(found->name, "Gamepad") != 0)
        bind_copy(name_out, static_cast<size_t>(name_capacity), found->name);
    else if (guid_length >= 8)
        std::snprintf(name_out, static_cast<size_t>(name_capacity), "Controller \xE2\x80\xA6%s",
                      found->guid + guid_length - 8);
    else
        bind_copy(name_out, static_cast<size_t>(name_capacity), "Controller");
    return 1;
}

void tvu_pad_binds_name(const PadBindSpec *spec, const char *path, const char *guid, char *out, int32_t capacity)
{
    const PadBindProfile *pad = known_pad(spec, path, guid);
    if (out && capacity > 0)
        bind_copy(out, static_cast<size_t>(capacity), pad ? pad->name : "");
}

int32_t tvu_pad_binds_name_is_custom(const PadBindSpec *spec, const char *path, const char *guid)
{
    const PadBindProfile *pad = known_pad(spec, path, guid);
    return pad && pad->name_custom ? 1 : 0;
}

int32_t tvu_pad_binds_deadzone(const PadBindSpec *spec, const char *path, const char *guid)
{
    const PadBindProfile *pad = known_pad(spec, path, guid);
    if (pad)
        return clamp_percent(pad->deadzone);
    return spec ? spec->default_deadzone : 0;
}

void tvu_pad_binds_sibling_path(const char *reference, const char *file_name, char *out, int32_t capacity)
{
    if (!out || capacity <= 0)
        return;
    out[0] = 0;
    if (empty(file_name))
        return;
    const char *separator = nullptr;
    for (const char *p = reference; p && *p; p++) {
        if (*p == '/' || *p == '\\')
            separator = p;
    }
    std::string path = separator ? std::string(reference, separator + 1) + file_name : std::string(file_name);
    bind_copy(out, static_cast<size_t>(capacity), path.c_str());
}
