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
#include "platform/platform_paths.h"

namespace {

constexpr size_t kPadFileMax = 4u << 20;  // input.ini is small; larger files are not ours to rewrite
constexpr int32_t kKeyMax = 31;
constexpr int32_t kSectionMax = 95;
constexpr int32_t kMinKeyColumn = 11;
const char kDefaultFile[] = "input.ini";
const char kUnbound[] = "(unbound)";

PadBindStore s_stores[TVU_PAD_MAX_STORES];

int32_t input_count(const PadBindDesc *desc)
{
    return desc->input_count < 0 ? 0 : desc->input_count > kPadBindMaxInputs ? kPadBindMaxInputs : desc->input_count;
}

int32_t clamp_percent(long value)
{
    return value < 0 ? 0 : value > 100 ? 100 : static_cast<int32_t>(value);
}

bool empty(const char *text)
{
    return !text || !text[0];
}

const char *default_source(const PadBindDesc *desc, int32_t row)
{
    const char *source = desc->default_sources ? desc->default_sources[row] : nullptr;
    return source ? source : "";
}

// Display names go into single lines of input.ini: control characters become blanks, and blanks at either
// end go, as the reader trims them.
void set_name(PadBindProfile *pad, const char *name)
{
    char text[kPadBindNameSize];
    bind_copy(text, sizeof text, name);
    bind_blank_controls(text);
    bind_copy(pad->name, sizeof pad->name, bind_trim(text));
}

// Whether input.ini gives a GUID back unchanged. The reader lower-cases GUIDs and keeps 39 characters of
// them, trims blanks, splits a [gamepads] line at its first "=", ends a section name at "]", and skips a
// line that begins with ";" or "#" (or takes it for a section when it begins with "[").
bool guid_storable(const char *guid)
{
    const size_t length = std::strlen(guid);
    if (length == 0 || length >= kPadBindGuidSize || guid[0] == ';' || guid[0] == '#')
        return false;
    for (const char *p = guid; *p; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c >= 0x7F || c == '=' || c == '[' || c == ']' || (c >= 'A' && c <= 'Z'))
            return false;
    }
    return true;
}

// ---- store slots -------------------------------------------------------------------------------------------

PadBindStore *claim_slot(const PadBindDesc *desc)
{
    for (PadBindStore &store : s_stores) {
        if (store.desc == desc)
            return &store;
    }
    for (PadBindStore &store : s_stores) {
        if (!store.desc) {
            std::memset(&store, 0, sizeof store);
            store.desc = desc;
            return &store;
        }
    }
    std::fprintf(stderr, "[pad_binds] no free store for desc %p \xE2\x80\x94 raise TVU_PAD_MAX_STORES\n",
                 static_cast<const void *>(desc));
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
        pad.deadzone = store->desc->default_deadzone;
        bind_copy(pad.guid, sizeof pad.guid, guid);
        for (int32_t row = 0; row < input_count(store->desc); row++) {
            const char *source = store->mapping[row][0] ? store->mapping[row] : default_source(store->desc, row);
            bind_copy(pad.sources[row], kPadBindSourceSize, source);
        }
        return &pad;
    }
    return nullptr;
}

// A row of the d-pad that two edits left on another d-pad row's default, while that row still has it, goes
// back to its own default ("up = dpdown" beside "down = dpdown"); a swap of two rows is left alone. Every
// decision looks at the rows as they were read, so a row healed here is never the evidence for healing
// another; and a row whose own default another d-pad row holds is left alone, as healing it would make a
// new pair for the next load to heal. So Down on D-pad Up beside Left on D-pad Down stays as bound, and
// healing the rows a second time changes nothing.
bool heal_cardinals(const PadBindDesc *desc, char (*rows)[kPadBindSourceSize])
{
    const int32_t first = desc->first_cardinal < 0 ? 0 : desc->first_cardinal;
    int32_t last = first + desc->cardinal_count;
    if (last > input_count(desc))
        last = input_count(desc);
    char read[kPadBindMaxInputs][kPadBindSourceSize];
    std::memcpy(read, rows, sizeof read);
    bool healed = false;
    for (int32_t i = first; i < last; i++) {
        const char *own = default_source(desc, i);
        if (!read[i][0] || std::strcmp(read[i], own) == 0)
            continue;
        bool own_taken = false;
        for (int32_t j = first; j < last; j++)
            own_taken = own_taken || (j != i && std::strcmp(read[j], own) == 0);
        if (own_taken)
            continue;
        for (int32_t j = first; j < last; j++) {
            const char *other = default_source(desc, j);
            if (j != i && std::strcmp(other, read[i]) == 0 && std::strcmp(read[j], other) == 0) {
                bind_copy(rows[i], kPadBindSourceSize, own);
                healed = true;
                break;
            }
        }
    }
    return healed;
}

// ---- one reading of a line of input.ini ----------------------------------------------------------------

// The reader and the rewrite see a line the same way: in pieces of at most 255 characters (the rest of a
// longer line comes as further pieces), each ending at a NUL and trimmed of white space at both ends. A
// piece that then begins with "[" opens a section named by the text up to "]" (or its end), at most 95
// characters, lower-cased; so a header that the reader takes for [gamepads] ("[gamepads", "[gamepads]
// ; pads", one after a form feed or with a NUL after the name) is one the rewrite replaces too.
enum class PadLine { Skip, Section, Entry };

// Classifies piece, trimming and splitting it in place: for a section its name, for an entry ("key =
// value") the two trimmed halves. Blank lines, comments and lines without "=" are skipped.
PadLine read_pad_line(char *piece, char (&section)[kSectionMax + 1], char **key, char **value)
{
    char *line = bind_trim(piece);
    if (!line[0] || line[0] == ';' || line[0] == '#')
        return PadLine::Skip;
    if (line[0] == '[') {
        if (char *close = std::strchr(line + 1, ']'))
            *close = 0;
        bind_copy(section, sizeof section, line + 1);
        bind_lower(section);
        return PadLine::Section;
    }
    char *eq = std::strchr(line, '=');
    if (!eq)
        return PadLine::Skip;
    *eq = 0;
    *key = bind_trim(line);
    *value = bind_trim(eq + 1);
    return PadLine::Entry;
}

// The GUID of a pad section ("mapping.<guid>", the name as read: lower-cased), or null for any other
// section. A GUID the file cannot carry (over 39 characters, "=", a blank, ...) names no pad: taken as one
// it would merge with the pad whose GUID it begins with, or write a [gamepads] line that reads back as
// another pad; such a section is someone else's text and stays as it is.
const char *pad_section_guid(const char *section)
{
    if (std::strncmp(section, "mapping.", 8) != 0)
        return nullptr;
    return guid_storable(section + 8) ? section + 8 : nullptr;
}

// The sections the store owns: read by the store, and replaced whole by every rewrite.
bool store_section(const char *section)
{
    return std::strcmp(section, "gamepads") == 0 || std::strcmp(section, "mapping") == 0 ||
           pad_section_guid(section) != nullptr;
}

// The pad a [gamepads] line names: its whole key, lower-cased, as the GUID; empty when the file cannot carry
// that GUID (cut to 39 characters it would name another pad), so the line names no pad.
std::string gamepads_guid(const char *key)
{
    std::string guid = key;
    bind_lower(guid.data());
    return guid_storable(guid.c_str()) ? guid : std::string();
}

// ---- reading ---------------------------------------------------------------------------------------------

// "key = source": the first of several comma-separated sources, trimmed and lower-cased; "none" and
// "disabled" unbind. An unknown key changes nothing.
void parse_mapping_line(const PadBindDesc *desc, char (*rows)[kPadBindSourceSize], const char *key,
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
    for (int32_t row = 0; row < input_count(desc); row++) {
        if (std::strcmp(desc->key_names[row], name) == 0) {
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
        parse_mapping_line(store->desc, pad->sources, key, value);
}

void parse_ini_text(PadBindStore *store, const uint8_t *data, size_t length)
{
    char section[kSectionMax + 1] = "";
    bool in_section = false;
    BindLineReader reader = bind_lines(data, length);
    char buffer[kBindLineMax + 1];
    while (bind_next_line(&reader, buffer)) {
        char *key = nullptr;
        char *value = nullptr;
        const PadLine kind = read_pad_line(buffer, section, &key, &value);
        if (kind == PadLine::Section) {
            in_section = true;
            if (const char *guid = pad_section_guid(section))
                alloc_map(store, guid);
            continue;
        }
        if (kind != PadLine::Entry || !in_section)
            continue;
        if (std::strcmp(section, "gamepads") == 0) {
            const std::string guid = gamepads_guid(key);
            if (guid.empty())
                continue;
            if (PadBindProfile *pad = alloc_map(store, guid.c_str()))
                set_name(pad, value);
        } else if (std::strcmp(section, "mapping") == 0) {
            parse_mapping_line(store->desc, store->mapping, key, value);
        } else if (const char *guid = pad_section_guid(section)) {
            if (PadBindProfile *pad = find_pad(store, guid))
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

// What a rewrite keeps of the old file, byte for byte: everything but empty lines and the store's own
// sections (found by reading the file piece by piece as the reader does), and, from [gamepads], the lines
// whose GUID the file cannot carry. The reader names no pad by those (see parse_ini_text), so they are
// someone else's text; they go back into the [gamepads] section the rewrite writes.
struct KeptText {
    std::vector<std::string> lines;
    std::vector<std::string> foreign_pad_lines;
};

KeptText kept_text(const uint8_t *data, size_t length)
{
    KeptText kept;
    std::string line;  // the kept part of the line being read
    bool dropping = false;
    bool in_gamepads = false;
    // The [gamepads] pieces of the line being read that name no pad; whether the line is nothing else (no
    // pad, no section line among its pieces), and is then kept whole.
    std::vector<std::string> foreign;
    bool foreign_whole = true;
    std::string whole;  // the line being read, as it stands
    BindLineReader reader = bind_lines(data, length);
    char buffer[kBindLineMax + 1];
    BindRawLine at;
    while (bind_next_raw_line(&reader, buffer, &at)) {
        const std::string piece(at.raw);
        whole += piece;
        char section[kSectionMax + 1];
        char *key = nullptr;
        char *value = nullptr;
        const PadLine kind = read_pad_line(buffer, section, &key, &value);
        if (kind == PadLine::Section) {
            dropping = store_section(section);
            in_gamepads = std::strcmp(section, "gamepads") == 0;
            foreign_whole = false;
        } else if (kind == PadLine::Entry && in_gamepads) {
            if (gamepads_guid(key).empty())
                foreign.push_back(piece);
            else
                foreign_whole = false;
        }
        if (!dropping)
            line += piece;
        // A line ends here, or a section the rewrite replaces began inside it: what was kept of it stands
        // as a line of its own.
        if (at.line_ends || (dropping && !line.empty())) {
            if (!line.empty() && line != "\r")
                kept.lines.push_back(line);
            line.clear();
        }
        if (!at.line_ends)
            continue;
        if (foreign_whole && !foreign.empty())
            kept.foreign_pad_lines.push_back(whole);
        else
            kept.foreign_pad_lines.insert(kept.foreign_pad_lines.end(), foreign.begin(), foreign.end());
        foreign.clear();
        foreign_whole = true;
        whole.clear();
    }
    return kept;
}

void append_row(std::string &text, int32_t width, const char *key, const char *value)
{
    char line[kKeyMax + kPadBindSourceSize + 64];
    std::snprintf(line, sizeof line, "%-*s = %s\n", width, key, value);
    text += line;
}

std::string ini_text(const PadBindStore &store, const KeptText &kept)
{
    const PadBindDesc *desc = store.desc;
    const int32_t count = input_count(desc);
    int32_t width = desc->name_width;
    if (width < 1) {
        width = kMinKeyColumn;
        for (int32_t row = 0; row < count; row++)
            width = std::max(width, static_cast<int32_t>(std::strlen(desc->key_names[row])));
    }
    std::string text;
    for (const std::string &line : kept.lines)
        text += line + "\n";
    if (kept.lines.empty())
        text += desc->seed ? desc->seed : "";
    bool named = !kept.foreign_pad_lines.empty();
    for (const PadBindProfile &pad : store.profiles)
        named = named || (pad.in_use && pad.name[0]);
    if (named) {
        text += "[gamepads]\n";
        for (const PadBindProfile &pad : store.profiles) {
            if (pad.in_use && pad.name[0])
                text += std::string(pad.guid) + " = " + pad.name + "\n";
        }
        for (const std::string &line : kept.foreign_pad_lines)
            text += line + "\n";
        text += "\n";
    }
    text += "[mapping]\n";
    for (int32_t row = 0; row < count; row++)
        append_row(text, width, desc->key_names[row], store.mapping[row][0] ? store.mapping[row] : "none");
    text += "\n";
    for (const PadBindProfile &pad : store.profiles) {
        if (!pad.in_use)
            continue;
        text += std::string("[mapping.") + pad.guid + "]\n";
        append_row(text, width, "deadzone", std::to_string(clamp_percent(pad.deadzone)).c_str());
        append_row(text, width, "name_custom", pad.name_custom ? "1" : "0");
        for (int32_t row = 0; row < count; row++)
            append_row(text, width, desc->key_names[row], pad.sources[row][0] ? pad.sources[row] : "none");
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
    KeptText kept = kept_text(data, length);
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
        const char *source = row < input_count(store->desc) ? default_source(store->desc, row) : "";
        bind_copy(store->mapping[row], kPadBindSourceSize, source);
    }
    std::memset(store->profiles, 0, sizeof store->profiles);
    int status = launcher_ini_read_file(store->path, kPadFileMax, data, length);
    if (status == kPlatformReadOk)
        parse_ini_text(store, *data, *length);
    return status;
}

PadBindStore *ensure_init(const PadBindDesc *desc, const char *path)
{
    if (!desc)
        return nullptr;
    PadBindStore *store = claim_slot(desc);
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
    bool healed = heal_cardinals(desc, store->mapping);
    for (PadBindProfile &pad : store->profiles) {
        if (pad.in_use)
            healed = heal_cardinals(desc, pad.sources) || healed;
    }
    bool rewrite = status == kPlatformReadMissing || healed;
    if (status == kPlatformReadOk && !healed && desc->legacy_probe && desc->legacy_probe[0])
        rewrite = !has_probe_line(desc->legacy_probe, data, length);
    std::free(data);
    if (status == kPlatformReadFailed)
        report_unreadable(store->path, errno, "the default mapping is in use and the file is left as it is");
    else if (rewrite)
        write_ini(store);
    store->loaded = 1;
    return store;
}

// The pad a change is for, found or created; null (with a message, nothing changed) for a GUID that
// input.ini would not give back unchanged, as the pad would come back as another one or merge with one.
PadBindProfile *pad_to_change(PadBindStore *store, const char *guid)
{
    if (!store || empty(guid))
        return nullptr;
    if (!guid_storable(guid)) {
        std::fprintf(stderr, "[pad_binds] refused a pad GUID that %s cannot keep (over %d characters, or with a "
                             "blank, a control character, a capital letter, '=', '[', ']', or a leading ';' or "
                             "'#'); nothing is changed\n",
                     store->path, kPadBindGuidSize - 1);
        return nullptr;
    }
    return alloc_map(store, guid);
}

PadBindProfile *known_pad(const PadBindDesc *desc, const char *path, const char *guid)
{
    PadBindStore *store = ensure_init(desc, path);
    return store ? find_pad(store, guid) : nullptr;
}

}  // namespace

void tvu_pad_binds_init(const PadBindDesc *desc, const char *path)
{
    if (!desc)
        return;
    PadBindStore *store = claim_slot(desc);
    if (!store)
        return;
    store->loaded = 0;
    ensure_init(desc, empty(path) ? kDefaultFile : path);
}

void tvu_pad_binds_remember(const PadBindDesc *desc, const char *path, const char *guid, const char *device_name,
                            int32_t deadzone)
{
    PadBindStore *store = ensure_init(desc, path);
    PadBindProfile *pad = pad_to_change(store, guid);
    if (!pad)
        return;
    bool usable = !empty(device_name) && std::strcmp(device_name, "Gamepad") != 0;
    if (usable && (!pad->name_custom || !pad->name[0]))
        set_name(pad, device_name);
    if (deadzone >= 0)
        pad->deadzone = deadzone > 100 ? 100 : deadzone;
    write_ini(store);
}

void tvu_pad_binds_save_profile(const PadBindDesc *desc, const char *path, const char *guid, const char *name,
                                int32_t custom, int32_t deadzone)
{
    PadBindStore *store = ensure_init(desc, path);
    PadBindProfile *pad = pad_to_change(store, guid);
    if (!pad)
        return;
    if (!empty(name))
        set_name(pad, name);
    pad->name_custom = custom != 0;
    pad->deadzone = clamp_percent(deadzone < 0 ? desc->default_deadzone : deadzone);
    write_ini(store);
}

void tvu_pad_binds_rename(const PadBindDesc *desc, const char *path, const char *guid, const char *name)
{
    if (empty(guid) || empty(name))
        return;
    PadBindStore *store = ensure_init(desc, path);
    PadBindProfile *pad = pad_to_change(store, guid);
    if (!pad)
        return;
    set_name(pad, name);
    pad->name_custom = 1;
    write_ini(store);
}

void tvu_pad_binds_delete(const PadBindDesc *desc, const char *path, const char *guid)
{
    PadBindStore *store = ensure_init(desc, path);
    PadBindProfile *pad = store ? find_pad(store, guid) : nullptr;
    if (!pad)
        return;
    std::memset(pad, 0, sizeof *pad);
    write_ini(store);
}

void tvu_pad_binds_label(const PadBindDesc *desc, const char *path, const char *guid, int32_t row, char *out,
                         int32_t capacity)
{
    if (!out || capacity < 1)
        return;
    out[0] = 0;
    PadBindStore *store = ensure_init(desc, path);
    const char *label = kUnbound;
    if (store && row >= 0 && row < input_count(desc)) {
        // A remembered pad's row is what the runner uses for that pad: an unbound row shows as unbound.
        if (PadBindProfile *pad = find_pad(store, guid))
            label = pad->sources[row][0] ? pad->sources[row] : kUnbound;
        else if (store->mapping[row][0])
            label = store->mapping[row];
        else if (default_source(desc, row)[0])
            label = default_source(desc, row);
    }
    bind_copy(out, static_cast<size_t>(capacity), label);
}

void tvu_pad_binds_set(const PadBindDesc *desc, const char *path, const char *guid, int32_t row, int32_t kind,
                       int32_t code, int32_t direction)
{
    if (empty(guid) || row < 0)
        return;
    PadBindStore *store = ensure_init(desc, path);
    if (!store || row >= input_count(desc))
        return;
    PadBindProfile *pad = pad_to_change(store, guid);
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

void tvu_pad_binds_reset(const PadBindDesc *desc, const char *path, const char *guid)
{
    PadBindStore *store = ensure_init(desc, path);
    PadBindProfile *pad = pad_to_change(store, guid);
    if (!pad)
        return;
    for (int32_t row = 0; row < input_count(desc); row++)
        bind_copy(pad->sources[row], kPadBindSourceSize, default_source(desc, row));
    write_ini(store);
}

int32_t tvu_pad_binds_known_count(const PadBindDesc *desc, const char *path)
{
    PadBindStore *store = ensure_init(desc, path);
    int32_t count = 0;
    for (int32_t i = 0; store && i < kPadBindMaxProfiles; i++)
        count += store->profiles[i].in_use ? 1 : 0;
    return count;
}

int32_t tvu_pad_binds_known_at(const PadBindDesc *desc, const char *path, int32_t index, char *guid_out,
                               int32_t guid_capacity, char *name_out, int32_t name_capacity)
{
    PadBindStore *store = ensure_init(desc, path);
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

void tvu_pad_binds_name(const PadBindDesc *desc, const char *path, const char *guid, char *out, int32_t capacity)
{
    const PadBindProfile *pad = known_pad(desc, path, guid);
    if (out && capacity > 0)
        bind_copy(out, static_cast<size_t>(capacity), pad ? pad->name : "");
}

int32_t tvu_pad_binds_name_is_custom(const PadBindDesc *desc, const char *path, const char *guid)
{
    const PadBindProfile *pad = known_pad(desc, path, guid);
    return pad && pad->name_custom ? 1 : 0;
}

int32_t tvu_pad_binds_deadzone(const PadBindDesc *desc, const char *path, const char *guid)
{
    const PadBindProfile *pad = known_pad(desc, path, guid);
    if (pad)
        return clamp_percent(pad->deadzone);
    return desc ? desc->default_deadzone : 0;
}

void tvu_pad_binds_sibling_path(const char *reference, const char *file_name, char *out, int32_t capacity)
{
    if (!out || capacity <= 0)
        return;
    out[0] = 0;
    if (empty(file_name))
        return;
    const char *separator = platform_last_path_separator(reference);
    std::string path = separator ? std::string(reference, separator + 1) + file_name : std::string(file_name);
    bind_copy(out, static_cast<size_t>(capacity), path.c_str());
}
