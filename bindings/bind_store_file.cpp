// File handling shared by the psx, n64, nes, genesis and gb keyboard stores.
#include "bindings/bind_store_file.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_scancode.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_ini.h"
#include "platform/platform_files.h"

namespace {

// Prints one stderr line in the form "<tag> cannot read <path> (<reason>); <consequence>", where
// the consequence says what the caller does next.
void report_unreadable(const char *tag, const char *path, int error, const char *consequence)
{
    std::fprintf(stderr, "%s cannot read %s (%s); %s\n", tag, path, std::strerror(error), consequence);
}

// The consequence shared by the rewrite paths (bind_store_lines, bind_store_ini_lines,
// bind_store_replace), which give false without touching the file.
const char kKeptInMemory[] = "the file is left as it is and the change is kept until the launcher closes";

// The status of launcher_ini_read_file, errno kept for a failure; *text gets the bytes (empty unless read).
int read_text(const char *path, std::string *text)
{
    uint8_t *data = nullptr;
    size_t length = 0;
    const int status = launcher_ini_read_file(path, kBindStoreFileMax, &data, &length);
    // errno is saved right after the read because assign and free may change it, and it is put
    // back before returning so the caller's report names the read's own reason.
    const int error = errno;
    // Null data, as for a missing file, gives empty text.
    text->assign(data ? reinterpret_cast<const char *>(data) : "", data ? length : 0);
    std::free(data);
    errno = error;
    return status;
}

}  // namespace

int bind_store_read(const char *tag, const char *path, std::string *text)
{
    const int status = read_text(path, text);
    // Only a file that is there but unreadable is reported; a missing one returns its status
    // silently.
    if (status == kPlatformReadFailed)
        report_unreadable(tag, path, errno, "the file is left as it is");
    return status;
}

std::vector<std::string> bind_store_split(const std::string &whole)
{
    std::vector<std::string> lines;
    const char *text = whole.data();
    const size_t length = whole.size();
    size_t start = 0;
    while (start < length) {
        const void *lf = std::memchr(text + start, '\n', length - start);
        size_t end = lf ? static_cast<size_t>(static_cast<const char *>(lf) - text) : length;
        size_t stop = end;
        // Only a carriage return just before a line feed is dropped; a final piece keeps its own,
        // so "a\r\nb\r" gives "a" and "b\r".
        if (lf && stop > start && text[stop - 1] == '\r')
            stop--;
        lines.emplace_back(text + start, stop - start);
        // Stepping past the line feed ends the loop at the text's end, so "a\n" gives one line,
        // "\n\n" gives two empty lines and empty text gives none.
        start = end + 1;
    }
    return lines;
}

bool bind_store_lines(const char *tag, const char *path, std::vector<std::string> *lines)
{
    std::string text;
    // A missing file reads as empty text, so it gives no lines and true.
    if (read_text(path, &text) == kPlatformReadFailed) {
        report_unreadable(tag, path, errno, kKeptInMemory);
        return false;
    }
    *lines = bind_store_split(text);
    return true;
}

bool bind_store_ini_lines(const char *tag, const char *path, const IniDialect &dialect,
                          std::vector<std::string> *lines, std::string *mark)
{
    std::string text;
    if (read_text(path, &text) == kPlatformReadFailed) {
        report_unreadable(tag, path, errno, kKeptInMemory);
        return false;
    }
    size_t mark_length = 0;
    lines->clear();
    for (std::string_view line : launcher_ini_lines(dialect, text, &mark_length))
        lines->emplace_back(line);
    // launcher_ini_lines reports how many leading bytes were the mark; those bytes are copied out
    // so the rewrite can put them back.
    mark->assign(text, 0, mark_length);
    return true;
}

bool bind_store_replace(const char *tag, const char *path, const std::string &text)
{
    std::string old;
    // The old text is read only to tell an unreadable file from a missing one; its bytes are not
    // used.
    if (read_text(path, &old) == kPlatformReadFailed) {
        report_unreadable(tag, path, errno, kKeptInMemory);
        return false;
    }
    if (platform_replace_file(path, text.data(), text.size()))
        return true;
    std::fprintf(stderr, "%s cannot write %s (%s); the old file is kept\n", tag, path, std::strerror(errno));
    return false;
}

bool bind_store_replace_lines(const char *tag, const char *path, const std::vector<std::string> &lines)
{
    std::string text;
    // Every line gets a line feed, the last one too, so a file that ended without one gains it.
    for (const std::string &line : lines) {
        text += line;
        text += '\n';
    }
    return bind_store_replace(tag, path, text);
}

bool bind_line_sets_key(const std::string &line, const std::string &key)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, key.size(), key) != 0)
        return false;
    // For key "up", "up.0 = 1" gives false, because the next non-blank character is '.', not '='.
    at = line.find_first_not_of(" \t", at + key.size());
    return at != std::string::npos && line[at] == '=';
}

const char *bind_scancode_name(int32_t code)
{
    // The range check comes before the cast, so only codes SDL can name reach SDL_GetScancodeName.
    if (code <= 0 || code >= SDL_SCANCODE_COUNT)
        return nullptr;
    const char *name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    // An empty name counts as no name.
    return name && name[0] ? name : nullptr;
}

bool bind_read_int(const char *text, int32_t *value)
{
    char *end = nullptr;
    long long number = std::strtoll(text, &end, 10);
    // When end has not moved, strtoll found no digits.
    if (end == text) {
        *value = 0;
        return false;
    }
    *value = number < INT32_MIN ? INT32_MIN : number > INT32_MAX ? INT32_MAX : static_cast<int32_t>(number);
    return true;
}
