// Text and file routines of the host. Any thread; allocation failures and read errors go through Die.
#include "host/util.h"

#include "host/die.h"
#include "platform/platform_files.h"
#include "platform/platform_paths.h"
#include "runtime/rom_patch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <sys/stat.h>

// Only space and tab count as blanks. Newline and carriage return do not.
static bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

static char *skip_blanks(char *p)
{
    while (is_blank(*p))
        p++;
    return p;
}

// This splits the buffer in place. An empty line gives "", and null comes only once the cursor is
// exhausted, which happens after the last line because the cursor is set to null.
char *NextLineStripComments(char **cursor)
{
    char *line = *cursor;
    if (!line)
        return nullptr;
    char *end = strchr(line, '\n');
    if (end) {
        *end = '\0';
        *cursor = end + 1;
    } else {
        *cursor = nullptr;
    }
    // A '#' anywhere ends the line, including one inside a quoted value.
    if (char *hash = strchr(line, '#'))
        *hash = '\0';
    size_t length = strlen(line);
    // Trailing carriage returns are trimmed too, so CRLF files read the same. For example, "  key
    // = v # c\r" becomes "key = v".
    while (length > 0 && (line[length - 1] == ' ' || line[length - 1] == '\t' || line[length - 1] == '\r'))
        line[--length] = '\0';
    return skip_blanks(line);
}

// The key stays at line with its trailing blanks cut, and the value's leading blanks are skipped.
// With no '=', the line is left untouched and null is returned.
char *SplitKeyValue(char *line)
{
    char *eq = strchr(line, '=');
    if (!eq)
        return nullptr;
    char *key_end = eq;
    while (key_end > line && is_blank(key_end[-1]))
        key_end--;
    *key_end = '\0';
    return skip_blanks(eq + 1);
}

// Leading blanks of the token are skipped but trailing ones are kept. For example, with ',' the
// input "a, b" gives "a" and then "b".
char *NextDelim(char **cursor, int c)
{
    char *token = *cursor;
    if (!token)
        return nullptr;
    token = skip_blanks(token);
    char *end = strchr(token, c);
    if (end) {
        *end = '\0';
        *cursor = end + 1;
    } else {
        *cursor = nullptr;
    }
    return token;
}

// A quoted token may contain blanks, and an unclosed quote runs to the end. For example, "\"my
// file\" x" gives "my file" and leaves the cursor at "x".
char *NextPossiblyQuotedString(char **cursor)
{
    char *p = *cursor;
    if (!p)
        return nullptr;
    p = skip_blanks(p);
    char *token;
    char *end;
    if (*p == '"') {
        token = p + 1;
        end = strchr(token, '"');
        if (!end)
            end = token + strlen(token);
    } else {
        token = p;
        end = token;
        while (*end && !is_blank(*end))
            end++;
    }
    if (*end == '\0') {
        *cursor = nullptr;
        return token;
    }
    *end = '\0';
    char *next = skip_blanks(end + 1);
    *cursor = *next ? next : nullptr;
    return token;
}

static char fold(char c)
{
    // Folding is ASCII only; other bytes must match exactly.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StringEqualsNoCase(const char *a, const char *b)
{
    // The strings are equal only if both end together, because one string's terminator differs
    // from the other's character.
    for (;; a++, b++) {
        if (fold(*a) != fold(*b))
            return false;
        if (*a == '\0')
            return true;
    }
}

// This returns the rest of text after the prefix, or null. An empty prefix returns text unchanged,
// and a shorter text fails at its terminator.
const char *StringStartsWithNoCase(const char *text, const char *prefix)
{
    for (; *prefix; text++, prefix++)
        if (fold(*text) != fold(*prefix))
            return nullptr;
    return text;
}

// This is the case-sensitive counterpart of StringStartsWithNoCase.
const char *SkipPrefix(const char *text, const char *prefix)
{
    size_t n = strlen(prefix);
    return strncmp(text, prefix, n) == 0 ? text + n : nullptr;
}

// Digits must match exactly while the words ignore case. With a null out, the parsed value is
// returned, so an unknown text and a false word both give false. With out set, the return value
// says whether the text was recognised, and out is left untouched when it was not.
bool ParseBool(const char *text, bool *out)
{
    bool value;
    if (strcmp(text, "0") == 0 || StringEqualsNoCase(text, "false") || StringEqualsNoCase(text, "no") ||
        StringEqualsNoCase(text, "off")) {
        value = false;
    } else if (strcmp(text, "1") == 0 || StringEqualsNoCase(text, "true") || StringEqualsNoCase(text, "yes") ||
               StringEqualsNoCase(text, "on")) {
        value = true;
    } else {
        return false;
    }
    if (!out)
        return value;
    *out = value;
    return true;
}

// A file that opened but cannot be read (an I/O error) is not a missing file: the caller would go on as
// if it were empty or absent, so the run stops and says which file it was.
[[noreturn]] static void read_failed(const char *path, FILE *f, char *buffer)
{
    fprintf(stderr, "%s: %s\n", path, strerror(errno));
    free(buffer);
    fclose(f);
    Die("fread failed");
}

char *ReadWholeFileAtMost(const char *path, size_t max_bytes, size_t *length, bool *too_large)
{
    if (too_large)
        *too_large = false;
    // Only a regular file opens: a folder (EISDIR) or a named pipe or device (EINVAL) is a file that cannot
    // be opened, which callers handle, not a read error; a pipe would otherwise wait for a writer.
    FILE *f = path ? platform_fopen_regular(path) : nullptr;
    if (!f)
        return nullptr;
    struct stat st;
    bool have_stat = fstat(fileno(f), &st) == 0;
    // The size is only a hint: the file may change while it is read, so read to the end.
    size_t capacity = 4096, size = 0;
    // A capacity of size + 1 lets a file of unchanged size finish with one fread that returns 0,
    // with no realloc. For example, a 100-byte file gets capacity 101, reads 100, then reads 0 and
    // stops. The cap of max_bytes + 1 lets one byte over the limit be seen.
    if (have_stat && S_ISREG(st.st_mode) && st.st_size > 0)
        capacity = static_cast<size_t>(st.st_size) < max_bytes ? static_cast<size_t>(st.st_size) + 1 : max_bytes + 1;
    // The extra byte holds the terminator written after the loop.
    char *buffer = static_cast<char *>(malloc(capacity + 1));
    if (!buffer)
        Die("malloc failed");
    for (;;) {
        if (size == capacity) {
            // Growth happens only when the buffer filled, by half its size.
            capacity += capacity / 2;
            char *grown = static_cast<char *>(realloc(buffer, capacity + 1));
            if (!grown)
                Die("malloc failed");
            buffer = grown;
        }
        size_t got = fread(buffer + size, 1, capacity - size, f);
        // A zero count with ferror is a read error, and read_failed does not return. A zero count
        // without it is end of file.
        if (got == 0 && ferror(f))
            read_failed(path, f, buffer);
        size += got;
        // This is checked after every read, so a file that grows past the limit while being read
        // is also refused.
        if (size > max_bytes) {
            free(buffer);
            fclose(f);
            if (too_large)
                *too_large = true;
            errno = EFBIG;
            return nullptr;
        }
        if (got == 0)
            break;
    }
    fclose(f);
    buffer[size] = '\0';
    if (length)
        *length = size;
    return buffer;
}

char *ReadWholeFile(const char *path, size_t *length)
{
    // SIZE_MAX - 1 leaves no practical limit while max_bytes + 1 still fits in size_t.
    return ReadWholeFileAtMost(path, SIZE_MAX - 1, length, nullptr);
}

// Everything up to and including the last separator is kept, and the name replaces the rest. For
// example, "roms/game.sfc" with "game.cfg" gives "roms/game.cfg". With no separator the result is
// the name alone. The result is malloc'd.
char *ReplaceFilenameWithNewPath(const char *path, const char *name)
{
    const char *last = platform_last_path_separator(path);
    size_t keep = last ? static_cast<size_t>(last - path) + 1 : 0;
    size_t name_length = strlen(name);
    char *result = static_cast<char *>(malloc(keep + name_length + 1));
    if (!result)
        Die("malloc failed");
    memcpy(result, path, keep);
    memcpy(result + keep, name, name_length + 1);
    return result;
}

void StrSet(char **slot, const char *text)
{
    // The copy is made before the old string is freed, so text may point into *slot's own string.
    // A null text clears the slot.
    char *copy = nullptr;
    if (text) {
        copy = strdup(text);
        if (!copy)
            Die("malloc failed");
    }
    free(*slot);
    *slot = copy;
}

// The byte offset just past the first columns characters of line (its size when it has fewer).
static size_t offset_after_columns(const std::string &line, size_t columns)
{
    // UTF-8 continuation bytes (10xxxxxx) are not counted. For example, "héllo" with 2 columns
    // returns 3, the offset of the first 'l'.
    size_t at = 0;
    for (size_t seen = 0; at < line.size(); at++) {
        const bool starts_character = ((uint8_t)line[at] & 0xC0) != 0x80;
        if (starts_character && seen++ == columns)
            break;
    }
    return at;
}

// Where a line longer than columns characters breaks: {end of the first part, start of the rest}.
static std::pair<size_t, size_t> line_break_of(const std::string &line, size_t columns)
{
    const size_t fit = offset_after_columns(line, columns);
    // The search includes fit itself, so a space just past the last fitting character still breaks
    // there and is dropped. A space at index 0 is skipped. For example, "hello world" with 8
    // columns gives {5, 6}.
    const size_t space = line.rfind(' ', fit);
    if (space != std::string::npos && space > 0)
        return {space, space + 1};
    // A slash stays at the end of the first part. fit is at least 1 here because columns is above
    // 0.
    const size_t slash = line.rfind('/', fit - 1);
    if (slash != std::string::npos && slash > 0)
        return {slash + 1, slash + 1};
    // With no space or slash, the line is cut mid-word, but always at a character boundary.
    return {fit, fit};
}

std::string WrapLongLines(const std::string &text, size_t columns)
{
    if (columns == 0)
        return text;
    std::string out;
    size_t start = 0;
    // The <= makes a trailing newline produce a final empty line, so the output keeps that
    // newline.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        std::string line = text.substr(start, last ? std::string::npos : end - start);
        while (offset_after_columns(line, columns) < line.size()) {
            const std::pair<size_t, size_t> cut = line_break_of(line, columns);
            // When the break is at a space, cut.second is one past it, so the space is dropped.
            out.append(line, 0, cut.first).push_back('\n');
            line.erase(0, cut.second);
        }
        out += line;
        if (last)
            break;
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

void ByteArray_Resize(ByteArray *array, size_t size)
{
    if (size > array->capacity) {
        // Capacity grows by half plus 8, or to exactly size if that is larger. It never shrinks,
        // and new bytes are not cleared.
        size_t grown = array->capacity + array->capacity / 2 + 8;
        size_t capacity = size > grown ? size : grown;
        uint8_t *data = static_cast<uint8_t *>(realloc(array->data, capacity));
        if (!data)
            Die("memory allocation failed");
        array->data = data;
        array->capacity = capacity;
    }
    array->size = size;
}

void ByteArray_AppendData(ByteArray *array, const void *data, size_t size)
{
    size_t at = array->size;
    ByteArray_Resize(array, at + size);
    // With size 0 the copy is skipped, so data may be null then.
    if (size)
        memcpy(array->data + at, data, size);
}

void ByteArray_Destroy(ByteArray *array)
{
    free(array->data);
    array->data = nullptr;
    array->size = 0;
    array->capacity = 0;
}

// ---- BPS patches ----

static uint32_t read_le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint8_t *ApplyBps(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                  size_t *target_length)
{
    // One BPS reader serves the host and the launcher (the runtime patch module's).
    uint8_t *target = nullptr;
    size_t length = 0;
    // target_length is written only on success, and null is returned on any failure of bps_apply.
    if (!bps_apply(source, source_length, patch, patch_length, &target, &length))
        return nullptr;
    if (target_length)
        *target_length = length;
    return target;
}

// ---- Packed blocks ----

static uint32_t read_le16(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

static uint32_t read_le24(const uint8_t *p)
{
    return read_le16(p) | static_cast<uint32_t>(p[2]) << 16;
}

MemBlk FindIndexInMemblk(MemBlk block, size_t index)
{
    const MemBlk none = {nullptr, 0};
    if (!block.ptr || block.size < 2)
        return none;
    // The last two bytes form a little-endian trailer. Bit 15 selects 2-byte offsets (otherwise
    // 4-byte ones), bit 14 marks a remap table, and the low 12 bits hold the count.
    uint32_t trailer = read_le16(block.ptr + block.size - 2);
    size_t width = trailer & 0x8000 ? 2 : 4;
    size_t count = trailer & 0xFFF;
    size_t data_end = block.size - 2;
    if (trailer & 0x4000) {
        // The remap count sits in the trailer; the element count moves to the word before it, and the
        // N + 1 remap entries lie just before that word.
        size_t remap_count = count;
        if (data_end < 2)
            return none;
        data_end -= 2;
        count = read_le16(block.ptr + data_end);
        // Remap entries are one byte when the element count is below 256, otherwise two.
        size_t entry = count < 256 ? 1 : 2;
        size_t table = (remap_count + 1) * entry;
        if (table > data_end || index > remap_count)
            return none;
        data_end -= table;
        const uint8_t *remap = block.ptr + data_end;
        // The remapped index is checked against the element count below, like a direct one.
        index = entry == 1 ? remap[index] : read_le16(remap + 2 * index);
    }
    // The offset table holds count end offsets relative to base, giving count + 1 elements. For
    // example, with width 2, count 2, offsets 3 and 5, and data_end 10, base is 4 and the elements
    // are [4,7), [7,9) and [9,10).
    size_t base = count * width;
    // index == count is allowed because the last element runs to data_end.
    if (index > count || base > data_end)
        return none;
    auto end_offset = [&](size_t i) -> size_t {
        const uint8_t *p = block.ptr + i * width;
        return width == 2 ? read_le16(p) : read_le32(p);
    };
    size_t start = index == 0 ? base : base + end_offset(index - 1);
    size_t end = index == count ? data_end : base + end_offset(index);
    // Offsets that go backwards or past the data give the empty block.
    if (start > end || end > data_end)
        return none;
    return {block.ptr + start, end - start};
}

const uint8_t *FindAddrInMemblk(MemBlk block, uint32_t address)
{
    if (!block.ptr || block.size < 2)
        return nullptr;
    // The layout is a 2-byte count, then count ascending 3-byte keys, then count 3-byte offsets,
    // which takes 6 x count + 2 bytes.
    size_t count = read_le16(block.ptr);
    if (count == 0 || block.size < 6 * count + 2)
        return nullptr;
    const uint8_t *keys = block.ptr + 2;
    const uint8_t *offsets = keys + 3 * count;
    // An address below the first key has no entry.
    if (address < read_le24(keys))
        return nullptr;
    size_t lo = 0, hi = count;  // the answer lies in [lo, hi)
    while (hi - lo > 1) {
        size_t mid = lo + (hi - lo) / 2;
        if (read_le24(keys + 3 * mid) <= address)
            lo = mid;
        else
            hi = mid;
    }
    // This uses the last key at or below the address. For example, with keys 0x100 and 0x200 and
    // offsets 20 and 50, address 0x205 gives 50 + 5 = 55.
    uint64_t at = static_cast<uint64_t>(read_le24(offsets + 3 * lo)) + (address - read_le24(keys + 3 * lo));
    // Only the start is checked against the block size.
    return at < block.size ? block.ptr + at : nullptr;
}
