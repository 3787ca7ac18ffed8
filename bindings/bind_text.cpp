// Line reading and trimming for the binding files' readers.
#include "bindings/bind_text.h"

#include <cctype>
#include <cstring>

BindLineReader bind_lines(const void *data, size_t length)
{
    const char *text = static_cast<const char *>(data);
    return BindLineReader{text, text ? text + length : text};
}

bool bind_next_line(BindLineReader *reader, char out[kBindLineMax + 1])
{
    out[0] = 0;
    if (!reader->next || reader->next >= reader->end)
        return false;
    size_t available = static_cast<size_t>(reader->end - reader->next);
    size_t scan = available < kBindLineMax ? available : kBindLineMax;
    const void *lf = std::memchr(reader->next, '\n', scan);
    size_t length = lf ? static_cast<size_t>(static_cast<const char *>(lf) - reader->next) : scan;
    std::memcpy(out, reader->next, length);
    out[length] = 0;
    reader->next += length + (lf ? 1 : 0);
    return true;
}

char *bind_trim(char *text)
{
    while (*text && std::isspace(static_cast<unsigned char>(*text)))
        text++;
    size_t n = std::strlen(text);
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
    size_t n = source ? strnlen(source, capacity - 1) : 0;
    if (n)
        std::memcpy(out, source, n);
    out[n] = 0;
}
