// The game's settings files read one way (config file and its includes, then config.local.ini and its
// includes; sections and aliases) and the writer that changes a setting where that reading takes it.
// No state of its own; the caller's main thread.
#include "launcher/config_ini.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "launcher/launcher_ini.h"
#include "platform/platform_files.h"
#include "platform/platform_paths.h"

const char kConfigLocalFile[] = "config.local.ini";

namespace {

constexpr const char *kDefaultConfigFile = "config.ini";
// One read's includes: nesting, files and bytes. Depth alone does not bound them: a file that includes
// itself k times would bring in k^11 files.
constexpr int kMaxIncludeDepth = 11;
constexpr int kMaxIncludedFiles = 32;
constexpr size_t kMaxIncludedBytes = 4u << 20;
// A top file larger than this is no settings file.
constexpr size_t kMaxTopFile = 64u << 20;
// Limits of a written header and key line (the launcher's ini writer's).
constexpr size_t kMaxHeader = 95;
constexpr size_t kMaxLine = 767;

// A setting the game also reads under [Video] or [Emulation] by another key.
struct Alias {
    const char *section;
    const char *key;
    const char *video_key;
};
const Alias kAliases[] = {
    {"Graphics", "LinearFiltering", "LinearFilter"}, {"Graphics", "FrameBlend", "FrameBlend"},
    {"Graphics", "VSync", "Vsync"},                  {"Graphics", "Renderer", "Renderer"},
    {"General", "RunAhead", "RunAhead"},
};

// [GamepadMap] keys that hold one setting each; every other key of it binds pad buttons.
const char *const kGamepadMapSettings[] = {"EnableGamepad1", "EnableGamepad2", "GamepadDeadzone", "Deadzone",
                                           "DeadzoneP2"};

bool same(std::string_view a, std::string_view b)
{
    return launcher_ini_same_name(kIniConfigDialect, a, b);
}

// The setting a section and key name: an alias is taken to its [Graphics]/[General] form.
void canonical(std::string_view *section, std::string_view *key)
{
    if (config_ini_section_of(*section) != kSectionVideo)
        return;
    for (const Alias &alias : kAliases) {
        if (same(*key, alias.video_key)) {
            *section = alias.section;
            *key = alias.key;
            return;
        }
    }
}

bool is_blank_char(char c)
{
    return c == ' ' || c == '\t';
}

// The text after "!include " as the game takes it: a name in double quotes (to the next quote, or the end
// when there is none), else up to the next blank.
std::string include_name(std::string_view rest)
{
    while (!rest.empty() && is_blank_char(rest.front()))
        rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
        return std::string(rest.substr(0, rest.find('"')));
    }
    size_t end = 0;
    while (end < rest.size() && !is_blank_char(rest[end]))
        end++;
    return std::string(rest.substr(0, end));
}

// The name resolved beside the including file: its path up to the last "/", then the name. A backslash is
// part of a file name here, never a separator.
std::string beside(const std::string &path, const std::string &name)
{
    const char *cut = platform_last_path_separator(path.c_str());
    return cut ? std::string(path.c_str(), cut + 1) + name : name;
}

struct Budget {
    int files = 0;
    size_t bytes = 0;
    bool cut = false;
};

void walk_file(ConfigIniRead *read, size_t index, Budget *budget);

void add_event(ConfigIniRead *read, ConfigLineKind kind, const std::string &resolved)
{
    ConfigIniLine event = {};
    event.kind = kind;
    event.file = read->files.size();
    event.section = kNoSection;
    event.include = resolved;
    read->lines.push_back(event);
}

void include_file(ConfigIniRead *read, const ConfigIniFile &from, const std::string &name, Budget *budget)
{
    if (budget->cut)
        return;
    const std::string resolved = beside(from.path, name);
    if (from.depth >= kMaxIncludeDepth) {
        add_event(read, ConfigLineKind::IncludeUnread, resolved);
        return;
    }
    if (budget->files >= kMaxIncludedFiles) {
        budget->cut = true;
        add_event(read, ConfigLineKind::IncludesCut, resolved);
        return;
    }
    uint8_t *data = nullptr;
    size_t length = 0;
    const int status = launcher_ini_read_file(resolved.c_str(), kMaxIncludedBytes - budget->bytes, &data, &length);
    if (status == kPlatformReadFailed && errno == EFBIG) {
        budget->cut = true;
        add_event(read, ConfigLineKind::IncludesCut, resolved);
        return;
    }
    if (status != kPlatformReadOk) {
        add_event(read, ConfigLineKind::IncludeUnread, resolved);
        return;
    }
    budget->files++;
    budget->bytes += length;
    read->files.push_back({resolved, std::string(reinterpret_cast<const char *>(data), length), from.depth + 1});
    std::free(data);
    walk_file(read, read->files.size() - 1, budget);
}

// Adds the lines of files[index] to the reading, each include's lines in its place.
void walk_file(ConfigIniRead *read, size_t index, Budget *budget)
{
    const ConfigIniFile &file = read->files[index];
    const char *base = file.text.data();
    int section = kNoSection;
    std::string_view section_name;
    int number = 0;
    for (std::string_view raw : launcher_ini_lines(kIniConfigDialect, file.text)) {
        const IniLineView view = launcher_ini_classify(kIniConfigDialect, raw);
        ConfigIniLine line = {};
        line.file = index;
        line.number = ++number;
        line.begin = static_cast<size_t>(raw.data() - base);
        line.end = line.begin + raw.size();
        line.text = view.text;
        if (view.kind == IniLineKind::Section) {
            section = view.named ? config_ini_section_of(view.name) : kIgnoredSection;
            section_name = view.named ? view.name : std::string_view();
        }
        line.section = section;
        line.section_name = section_name;
        if (view.kind == IniLineKind::Blank) {
            line.kind = ConfigLineKind::Empty;
        } else if (view.kind == IniLineKind::Section) {
            line.kind = ConfigLineKind::Header;
        } else if (view.text.substr(0, 9) == "!include ") {
            line.kind = ConfigLineKind::Include;
            line.include = include_name(view.text.substr(9));
        } else if (view.kind == IniLineKind::Key) {
            line.kind = ConfigLineKind::KeyValue;
            line.key = view.name;
            line.value = view.value;
        } else {
            line.kind = ConfigLineKind::NoEquals;
        }
        read->lines.push_back(line);
        if (line.kind == ConfigLineKind::Include)
            include_file(read, read->files[index], read->lines.back().include, budget);
    }
}

// ---- writing ----

std::string line_end_of(const std::string &text)
{
    const size_t lf = text.find('\n');
    return lf != std::string::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

// A file's new text, gathered before any file is written; a file whose bytes stay is not in the list.
struct NewText {
    std::string path;
    std::string text;
};

// Where a failed write of a change leaves word of it: the file that failed, and the files that took the
// change when it could not be taken back.
struct WriteFailure {
    std::string *file = nullptr;
    ConfigIniPartialChange *partial = nullptr;
};

// Writes the files as one change: all of them or none (platform_replace_files). On failure the record's
// file (when asked for) names the file that failed; when some files took the change for good, its partial
// change lists which did and which did not.
bool write_all_or_none(const std::vector<NewText> &files, WriteFailure failure)
{
    std::vector<PlatformFileWrite> writes;
    for (const NewText &file : files)
        writes.push_back({file.path.c_str(), file.text.data(), file.text.size()});
    size_t failed = 0;
    std::unique_ptr<bool[]> changed(new bool[files.size() + 1]());
    if (platform_replace_files(writes.data(), writes.size(), &failed, changed.get()))
        return true;
    const int error = errno;
    if (failure.file && failed < files.size())
        *failure.file = files[failed].path;
    if (failure.partial && std::find(changed.get(), changed.get() + files.size(), true) != changed.get() + files.size())
        for (size_t i = 0; i < files.size(); i++)
            (changed[i] ? failure.partial->changed : failure.partial->unchanged).push_back(files[i].path);
    errno = error;
    return false;
}

// The file's text with the value of each of the lines (all in file's text) set. A line keeps its key,
// blanks and comment; a ";" comment that would read as part of an empty value goes.
std::string with_values(const ConfigIniFile &file, std::vector<const ConfigIniLine *> lines, const char *value)
{
    std::string text = file.text;
    // From the last line up, so the earlier lines' offsets hold.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const ConfigIniLine &line = **it;
        const std::string_view raw(file.text.data() + line.begin, line.end - line.begin);
        const size_t at = static_cast<size_t>(line.value.data() - raw.data());
        std::string with = value;
        // An empty value stands right after the "=": keep one blank between them.
        if (line.value.empty() && at > 0 && raw[at - 1] == '=' && with[0])
            with.insert(0, " ");
        std::string edited = std::string(raw.substr(0, at)) + with + std::string(raw.substr(at + line.value.size()));
        if (launcher_ini_classify(kIniConfigDialect, edited).value != std::string_view(value))
            edited = std::string(raw.substr(0, at)) + with;
        text.replace(line.begin, raw.size(), edited);
    }
    return text;
}

// Puts a new "key = value" line into the config file's text (see config_ini_set).
std::string with_new_key(const std::string &text, const char *section, const char *key, const char *value)
{
    const std::string eol = line_end_of(text);
    const std::string new_line = std::string(key) + " = " + value;
    size_t mark = 0;
    const std::vector<std::string_view> lines = launcher_ini_lines(kIniConfigDialect, text, &mark);
    const char *base = text.data();
    auto begin_of = [&](std::string_view line) { return static_cast<size_t>(line.data() - base); };
    // The first section of that name: its header's index and the index after its last line.
    size_t first = lines.size(), after = lines.size();
    for (size_t i = 0; i < lines.size(); i++) {
        const IniLineView view = launcher_ini_classify(kIniConfigDialect, lines[i]);
        if (view.kind != IniLineKind::Section)
            continue;
        if (first != lines.size()) {
            after = i;
            break;
        }
        if (view.named && same(view.name, section))
            first = i;
    }
    if (first != lines.size()) {
        size_t last = first;
        for (size_t i = first + 1; i < after; i++)
            if (lines[i].find_first_not_of(" \t") != std::string_view::npos)
                last = i;
        // After that line's own line end; a last line without one gets one first.
        size_t at = begin_of(lines[last]) + lines[last].size();
        std::string out = text;
        if (at < out.size() && out[at] == '\r')
            at++;
        if (at < out.size() && out[at] == '\n')
            return out.insert(at + 1, new_line + eol);
        return out.insert(at, eol + new_line + eol);
    }
    // A new section at the end of the text the reader sees (before a NUL byte, whose bytes stay after it).
    size_t end = text.find('\0');
    if (end == std::string::npos)
        end = text.size();
    std::string add;
    if (end > mark && text[end - 1] != '\n')
        add += eol;
    if (!lines.empty() && !lines.back().empty())
        add += eol;
    add += "[" + std::string(section) + "]" + eol + new_line + eol;
    return std::string(text).insert(end, add);
}

bool add_key(const char *path, const char *section, const char *key, const char *value, WriteFailure failure)
{
    uint8_t *data = nullptr;
    size_t length = 0;
    const int status = launcher_ini_read_file(path, kMaxTopFile, &data, &length);
    if (status == kPlatformReadFailed) {
        if (failure.file)
            *failure.file = path;
        return false;
    }
    const std::string text(reinterpret_cast<const char *>(data), length);
    std::free(data);
    if (status == kPlatformReadMissing)
        return write_all_or_none({{path, "[" + std::string(section) + "]\n" + key + " = " + value + "\n"}}, failure);
    const std::string after = with_new_key(text, section, key, value);
    return after == text || write_all_or_none({{path, after}}, failure);
}

}  // namespace

int config_ini_section_of(std::string_view name)
{
    static const char *const kNames[8] = {"KeyMap",   "Graphics",   "Sound",   "General",
                                          "Features", "GamepadMap", "Netplay", "Controller"};
    for (int i = 0; i < 8; i++)
        if (same(name, kNames[i]))
            return i;
    if (name.size() >= 11 && same(name.substr(0, 11), "Controller."))
        return kSectionControllerProfile;
    if (same(name, "Video") || same(name, "Emulation"))
        return kSectionVideo;
    if (same(name, "Rewind"))
        return kSectionRewind;
    if (same(name, "Diagnostics"))
        return kSectionDiagnostics;
    return kIgnoredSection;
}

bool config_ini_line_sets(std::string_view line_section, std::string_view line_key, std::string_view section,
                          std::string_view key)
{
    canonical(&line_section, &line_key);
    canonical(&section, &key);
    return same(line_section, section) && same(line_key, key);
}

bool config_ini_key_adds_up(std::string_view section, std::string_view key)
{
    const int number = config_ini_section_of(section);
    if (number == kSectionKeyMap)
        return true;
    if (number != kSectionGamepadMap)
        return false;
    for (const char *setting : kGamepadMapSettings)
        if (same(key, setting))
            return false;
    return true;
}

int config_ini_read_file(const char *path, ConfigIniRead *read)
{
    uint8_t *data = nullptr;
    size_t length = 0;
    const int status = launcher_ini_read_file(path, kMaxTopFile, &data, &length);
    if (status != kPlatformReadOk)
        return status;
    read->files.push_back({path, std::string(reinterpret_cast<const char *>(data), length), 0});
    std::free(data);
    Budget budget;
    walk_file(read, read->files.size() - 1, &budget);
    return status;
}

void config_ini_read(const char *config_path, ConfigIniRead *read)
{
    config_ini_read_file(config_path && config_path[0] ? config_path : kDefaultConfigFile, read);
    config_ini_read_file(kConfigLocalFile, read);
}

std::vector<const ConfigIniLine *> config_ini_lines_setting(const ConfigIniRead &read, std::string_view section,
                                                            std::string_view key)
{
    std::vector<const ConfigIniLine *> found;
    for (const ConfigIniLine &line : read.lines)
        if (line.kind == ConfigLineKind::KeyValue && line.section >= 0 &&
            config_ini_line_sets(line.section_name, line.key, section, key))
            found.push_back(&line);
    return found;
}

bool config_ini_value(const ConfigIniRead &read, std::string_view section, std::string_view key, std::string *value)
{
    const std::vector<const ConfigIniLine *> lines = config_ini_lines_setting(read, section, key);
    if (lines.empty())
        return false;
    value->assign(lines.back()->value);
    return true;
}

bool config_ini_set(const char *config_path, const char *section, const char *key, const char *value,
                    std::string *failed_file, ConfigIniPartialChange *partial)
{
    if (partial)
        *partial = ConfigIniPartialChange{};
    const WriteFailure failure = {failed_file, partial};
    if (!value)
        value = "";
    if (!section || !key || !launcher_ini_entry_fits(kIniConfigDialect, section, key, value)) {
        errno = EINVAL;
        return false;
    }
    if (std::strlen(section) + 2 > kMaxHeader || std::strlen(key) + 3 + std::strlen(value) > kMaxLine) {
        errno = ENAMETOOLONG;
        return false;
    }
    ConfigIniRead read;
    config_ini_read(config_path, &read);
    std::vector<const ConfigIniLine *> lines = config_ini_lines_setting(read, section, key);
    if (lines.empty())
        return add_key(config_path && config_path[0] ? config_path : kDefaultConfigFile, section, key, value, failure);
    if (!config_ini_key_adds_up(section, key))
        lines.erase(lines.begin(), lines.end() - 1);
    std::map<size_t, std::vector<const ConfigIniLine *>> by_file;
    for (const ConfigIniLine *line : lines)
        by_file[line->file].push_back(line);
    std::vector<NewText> changed;
    for (const auto &[file, in_file] : by_file) {
        std::string text = with_values(read.files[file], in_file, value);
        if (text != read.files[file].text)
            changed.push_back({read.files[file].path, std::move(text)});
    }
    return write_all_or_none(changed, failure);
}
