// Line reading and trimming for the binding files' readers.
#include "bindings/bind_text.h"

#include <cctype>
#include <cstring>

BindLineReader bind_lines(const void *data, size_t length)
{
    const char *text = static_cast<const char *>(data);
    // Null data leaves next and end both null, so the first bind_next_line call gives false.
    return BindLineReader{text, text ? text + length : text};
}

bool bind_next_line(BindLineReader *reader, char out[kBindLineMax + 1])
{
    out[0] = 0;
    // On false, out holds an empty string.
    if (!reader->next || reader->next >= reader->end)
        return false;
    size_t available = static_cast<size_t>(reader->end - reader->next);
    // At most 255 bytes are searched, so a 300-character line comes as 255, then 45; a line of
    // exactly 255 followed by a line feed comes as 255, then an empty line.
    size_t scan = available < kBindLineMax ? available : kBindLineMax;
    const void *lf = std::memchr(reader->next, '\n', scan);
    size_t length = lf ? static_cast<size_t>(static_cast<const char *>(lf) - reader->next) : scan;
    std::memcpy(out, reader->next, length);
    out[length] = 0;
    // The line feed is consumed but not copied.
    reader->next += length + (lf ? 1 : 0);
    return true;
}

bool bind_next_raw_line(BindLineReader *reader, char out[kBindLineMax + 1], BindRawLine *line)
{
    const char *start = reader->next;
    if (!bind_next_line(reader, out))
        return false;
    const size_t consumed = static_cast<size_t>(reader->next - start);
    // consumed is at least 1 here, since a true return moved next past a character or a line feed.
    const bool line_feed = start[consumed - 1] == '\n';
    line->raw = std::string_view(start, consumed - (line_feed ? 1 : 0));
    // False only when the line was cut at 255 characters and more text follows.
    line->line_ends = line_feed || reader->next >= reader->end;
    return true;
}

char *bind_trim(char *text)
{
    while (*text && std::isspace(static_cast<unsigned char>(*text)))
        text++;
    size_t n = std::strlen(text);
    // Trailing spaces are cut by writing terminators into the caller's buffer.
    while (n > 0 && std::isspace(static_cast<unsigned char>(text[n - 1])))
        text[--n] = 0;
    return text;
}

void bind_lower(char *text)
{
    for (; *text; text++) {
        if (*text >= 'A' && *text <= 'Z')
            *text = static_cast<char>(*text - 'A' + 'a');
    }
}

void bind_copy(char *out, size_t capacity, const char *source)
{
    if (!out || capacity == 0)
        return;
    // strnlen stops at capacity - 1, so a longer or unterminated source is cut to fit.
    size_t n = source ? strnlen(source, capacity - 1) : 0;
    if (n)
        std::memcpy(out, source, n);
    out[n] = 0;
}

void bind_blank_controls(char *text)
{
    for (char *p = text; p && *p; p++) {
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
            *p = ' ';
    }
}

bool bind_same_ci(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

std::string_view bind_strip(std::string_view text, const char *lead, const char *trail)
{
    const size_t first = text.find_first_not_of(lead);
    if (first == std::string_view::npos)
        return {};
    text.remove_prefix(first);
    const size_t last = text.find_last_not_of(trail);
    // When everything after the lead is in trail (lead " ", trail "x", text " x"), the result is
    // empty.
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}
