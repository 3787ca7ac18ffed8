// The launcher's line-preserving ini writer: reads the whole file, changes or adds one line, and replaces the
// file through platform_replace_file. Main thread only.
#include "launcher/launcher_ini.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/platform_files.h"

namespace {

// Limits of the written texts: a longer header or key line is refused rather than written cut.
constexpr size_t kIniMaxHeader = 95;
constexpr size_t kIniMaxLine = 767;
// A settings file is small; anything larger than this is not one the writer may rewrite.
constexpr size_t kIniMaxFileSize = 16u << 20;

bool has_line_break(const char *text)
{
    return std::strpbrk(text, "\r\n") != nullptr;
}

char fold(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ci(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

const char *skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

bool is_blank(const std::string &line)
{
    return *skip_blanks(line.c_str()) == 0;
}

// Lines split at every line feed; a carriage return ending a line is dropped, and text after the last line
// feed is a line only when something is left of it.
std::vector<std::string> split_lines(const uint8_t *data, size_t length)
{
    std::vector<std::string> lines;
    const char *text = reinterpret_cast<const char *>(data);
    size_t start = 0;
    while (start < length) {
        const void *lf = std::memchr(text + start, '\n', length - start);
        size_t end = lf ? static_cast<size_t>(static_cast<const char *>(lf) - text) : length;
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r')
            stop--;
        if (lf || stop > start)
            lines.emplace_back(text + start, stop - start);
        start = end + 1;
    }
    return lines;
}

// The section name of a section line (first non-blank "["): the text up to the first "]" or the line's
// end. Null for any other line.
const char *section_name(const std::string &line, size_t *length)
{
    const char *p = skip_blanks(line.c_str());
    if (*p != '[')
        return nullptr;
    p++;
    const char *close = std::strchr(p, ']');
    *length = close ? static_cast<size_t>(close - p) : std::strlen(p);
    return p;
}

// Whether the line sets key: optional blanks, the key (any case), optional blanks, "=". With commented,
// the line must be the same behind a "#" and optional blanks.
bool sets_key(const std::string &line, const char *key, size_t key_length, bool commented)
{
    const char *p = skip_blanks(line.c_str());
    if ((*p == '#') != commented)
        return false;
    if (commented)
        p = skip_blanks(p + 1);
    if (std::strlen(p) < key_length || !equal_ci(p, key, key_length))
        return false;
    return *skip_blanks(p + key_length) == '=';
}

// Puts new_line into the lines: in the section's place as the rules say, or in a section appended at the end.
void place_line(std::vector<std::string> &lines, const std::string &header, const char *section,
                const char *key, const std::string &new_line)
{
    const size_t section_length = std::strlen(section);
    size_t begin = lines.size();
    for (size_t i = 0; i < lines.size(); i++) {
        size_t n = 0;
        const char *name = section_name(lines[i], &n);
        if (name && n == section_length && equal_ci(name, section, n)) {
            begin = i;
            break;
        }
    }
    if (begin == lines.size()) {
        if (!lines.empty() && !lines.back().empty())
            lines.emplace_back();
        lines.push_back(header);
        lines.push_back(new_line);
        return;
    }
    size_t end = begin + 1;
    size_t n = 0;
    while (end < lines.size() && !section_name(lines[end], &n))
        end++;
    const size_t key_length = std::strlen(key);
    for (bool commented : {false, true}) {
        for (size_t i = begin + 1; i < end; i++) {
            if (sets_key(lines[i], key, key_length, commented)) {
                lines[i] = new_line;
                return;
            }
        }
    }
    size_t after = begin;
    for (size_t i = begin + 1; i < end; i++) {
        if (!is_blank(lines[i]))
            after = i;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after + 1), new_line);
}

}  // namespace

int launcher_ini_read_file(const char *path, size_t max_bytes, uint8_t **data, size_t *length)
{
    int status = platform_read_whole_file(path, max_bytes, data, length);
    struct stat st;
    if (status == kPlatformReadMissing && lstat(path, &st) == 0) {
        errno = ENOENT;  // a link to nothing: what it names cannot be read
        return kPlatformReadFailed;
    }
    return status;
}

bool launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value)
{
    if (!value)
        value = "";
    if (!path || !path[0] || !section || !key || has_line_break(section) || has_line_break(key) ||
        has_line_break(value)) {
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
    switch (launcher_ini_read_file(path, kIniMaxFileSize, &data, &length)) {
    case kPlatformReadOk:
        lines = split_lines(data, length);
        std::free(data);
        break;
    case kPlatformReadMissing:
        break;
    default:
        return false;
    }
    place_line(lines, header, section, key, new_line);

    std::string text;
    for (const std::string &line : lines) {
        text += line;
        text += '\n';
    }
    return platform_replace_file(path, text.data(), text.size());
}
