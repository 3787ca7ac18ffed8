// The launcher's ini line rules (splitter, classifier, dialects) and its line-preserving writer: reads the
// whole file, changes or adds one line, and replaces the file through platform_replace_file. Main thread
// only for the writer; the rules are pure functions.
#include "launcher/launcher_ini.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform_file_words.h"
#include "platform/platform_files.h"

const IniDialect kIniConfigDialect = {"", true, true, true, true, true};
const IniDialect kIniNesDialect = {"#;", false, false, true, false, false};
const IniDialect kIniFrontEndDialect = {"#;", false, false, false, false, false};

namespace {

// Limits of the written texts: a longer header or key line is refused rather than written cut.
constexpr size_t kIniMaxHeader = 95;
constexpr size_t kIniMaxLine = 767;
// A settings file is small; anything larger than this is not one the writer may rewrite.
constexpr size_t kIniMaxFileSize = 16u << 20;

const char kByteOrderMark[] = "\xEF\xBB\xBF";

bool has_line_break(const char *text)
{
    return std::strpbrk(text, "\r\n") != nullptr;
}

char fold(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_lead_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool is_trail_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view strip(std::string_view text)
{
    while (!text.empty() && is_lead_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_trail_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The value without a comment that starts at a ";" after a blank, and without the blanks before it.
std::string_view value_before_comment(std::string_view value)
{
    for (size_t i = 1; i < value.size(); i++) {
        if (value[i] == ';' && is_lead_blank(value[i - 1])) {
            value = value.substr(0, i);
            break;
        }
    }
    while (!value.empty() && is_trail_blank(value.back()))
        value.remove_suffix(1);
    return value;
}

// Whether the line holds nothing but spaces and tabs: the blank lines that end a section stay after a key
// added to it.
bool is_blank(std::string_view line)
{
    for (char c : line) {
        if (!is_lead_blank(c))
            return false;
    }
    return true;
}

// Whether the line is the key commented out: "#" after blanks, then optional blanks, the key, optional
// blanks and "=". The comment's text is no part of what the readers see, so only the writer looks at it.
bool is_commented_key(const IniDialect &dialect, std::string_view line, std::string_view key)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos || line[at] != '#')
        return false;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string_view::npos || line.size() - at < key.size() ||
        !launcher_ini_same_name(dialect, line.substr(at, key.size()), key))
        return false;
    at = line.find_first_not_of(" \t", at + key.size());
    return at != std::string_view::npos && line[at] == '=';
}

// Where one key of one section stands in a file's lines, as its readers take them.
struct KeyPlace {
    std::vector<size_t> set;  // every line setting the key in a section of that name
    size_t section_begin;     // the first section of that name: its header ...
    size_t section_end;       // ... and the line after its last line
};

KeyPlace find_key(const IniDialect &dialect, const std::vector<std::string> &lines, std::string_view section,
                  std::string_view key)
{
    const size_t none = lines.size();
    KeyPlace place = {{}, none, none};
    bool inside = false;
    for (size_t i = 0; i < lines.size(); i++) {
        const IniLineView line = launcher_ini_classify(dialect, lines[i]);
        if (line.kind == IniLineKind::Section) {
            if (inside && place.section_end == none)
                place.section_end = i;
            inside = line.named && launcher_ini_same_name(dialect, line.name, section);
            if (inside && place.section_begin == none)
                place.section_begin = i;
        } else if (inside && line.kind == IniLineKind::Key && launcher_ini_same_name(dialect, line.name, key)) {
            place.set.push_back(i);
        }
    }
    if (place.section_begin != none && place.section_end == none)
        place.section_end = lines.size();
    return place;
}

// Puts new_line into the lines where the readers will take it. Every line that sets the key gets it: a
// reader takes the last one, the host's key and pad maps bind the keys of every one.
void place_line(const IniDialect &dialect, std::vector<std::string> &lines, const std::string &header,
                const char *section, const char *key, const std::string &new_line)
{
    const KeyPlace place = find_key(dialect, lines, section, key);
    if (!place.set.empty()) {
        for (size_t i : place.set)
            lines[i] = new_line;
        return;
    }
    if (place.section_begin == lines.size()) {
        if (!lines.empty() && !lines.back().empty())
            lines.emplace_back();
        lines.push_back(header);
        lines.push_back(new_line);
        return;
    }
    for (size_t i = place.section_begin + 1; i < place.section_end; i++) {
        if (is_commented_key(dialect, lines[i], key)) {
            lines[i] = new_line;
            return;
        }
    }
    size_t after = place.section_begin;
    for (size_t i = place.section_begin + 1; i < place.section_end; i++) {
        if (!is_blank(lines[i]))
            after = i;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after + 1), new_line);
}

}  // namespace

IniLineView launcher_ini_classify(const IniDialect &dialect, std::string_view line)
{
    IniLineView view = {};
    line = line.substr(0, line.find('\0'));
    if (dialect.hash_ends_line)
        line = line.substr(0, line.find('#'));
    const std::string_view text = strip(line);
    view.text = text;
    if (text.empty() || std::strchr(dialect.comment_lead, text.front())) {
        view.kind = IniLineKind::Blank;
        return view;
    }
    if (text.front() == '[') {
        view.kind = IniLineKind::Section;
        if (dialect.header_whole_line) {
            view.named = text.size() >= 2 && text.back() == ']';
            if (view.named)
                view.name = text.substr(1, text.size() - 2);
        } else {
            const size_t close = text.find(']');
            view.named = close != std::string_view::npos;
            if (view.named)
                view.name = text.substr(1, close - 1);
        }
        return view;
    }
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        view.kind = IniLineKind::Other;
        return view;
    }
    view.kind = IniLineKind::Key;
    std::string_view key = text.substr(0, eq);
    while (!key.empty() && is_lead_blank(key.back()))
        key.remove_suffix(1);
    std::string_view value = text.substr(eq + 1);
    while (!value.empty() && is_lead_blank(value.front()))
        value.remove_prefix(1);
    if (dialect.blank_semicolon_ends_value)
        value = value_before_comment(value);
    view.name = key;
    view.value = value;
    return view;
}

std::vector<std::string_view> launcher_ini_lines(const IniDialect &dialect, std::string_view text,
                                                 size_t *mark_length)
{
    const size_t mark = text.substr(0, 3) == kByteOrderMark ? 3 : 0;
    if (mark_length)
        *mark_length = mark;
    text.remove_prefix(mark);
    if (dialect.text_ends_at_nul)
        text = text.substr(0, text.find('\0'));
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (lf == std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (lf != std::string_view::npos || !line.empty())
            lines.push_back(line);
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    }
    return lines;
}

bool launcher_ini_same_name(const IniDialect &dialect, std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (dialect.fold_case ? fold(a[i]) != fold(b[i]) : a[i] != b[i])
            return false;
    }
    return true;
}

bool launcher_ini_entry_fits(const IniDialect &dialect, const char *section, const char *key, const char *value)
{
    if (!value)
        value = "";
    if (has_line_break(value) || (section && has_line_break(section)) || (key && has_line_break(key)))
        return false;
    if (section) {
        const std::string header = std::string("[") + section + "]";
        const IniLineView line = launcher_ini_classify(dialect, header);
        if (line.kind != IniLineKind::Section || !line.named || line.name != section)
            return false;
    }
    const std::string probe_key = key ? key : "k";
    if (probe_key.empty())
        return false;
    const std::string text = probe_key + " = " + value;
    const IniLineView line = launcher_ini_classify(dialect, text);
    return line.kind == IniLineKind::Key && line.name == probe_key && line.value == value;
}

int launcher_ini_read_file(const char *path, size_t max_bytes, uint8_t **data, size_t *length)
{
    return platform_read_kept_file(path, max_bytes, data, length);
}

bool launcher_ini_kv_write_as(const IniDialect &dialect, const char *path, const char *section, const char *key,
                              const char *value)
{
    if (!value)
        value = "";
    if (!path || !path[0] || !section || !key || !launcher_ini_entry_fits(dialect, section, key, value)) {
        errno = EINVAL;
        return false;
    }
    const std::string header = std::string("[") + section + "]";
    const std::string new_line = std::string(key) + " = " + value;
    if (header.size() > kIniMaxHeader || new_line.size() > kIniMaxLine) {
        errno = ENAMETOOLONG;
        return false;
    }

    uint8_t *data = nullptr;
    size_t length = 0;
    std::vector<std::string> lines;
    size_t mark = 0;
    switch (launcher_ini_read_file(path, kIniMaxFileSize, &data, &length)) {
    case kPlatformReadOk:
        for (std::string_view line :
             launcher_ini_lines(dialect, std::string_view(reinterpret_cast<const char *>(data), length), &mark))
            lines.emplace_back(line);
        std::free(data);
        break;
    case kPlatformReadMissing:
        break;
    default:
        return false;
    }
    place_line(dialect, lines, header, section, key, new_line);

    std::string text(kByteOrderMark, mark);
    for (const std::string &line : lines) {
        text += line;
        text += '\n';
    }
    return platform_replace_file(path, text.data(), text.size());
}

bool launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value)
{
    return launcher_ini_kv_write_as(kIniConfigDialect, path, section, key, value);
}
