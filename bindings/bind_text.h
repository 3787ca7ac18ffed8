// Small text helpers the binding files share: the line reader their readers use (lines of at most 255
// characters, as the files have always been read), white-space trimming and ASCII lower-casing.
// Threading: no state; any thread.
#pragma once

#include <cstddef>
#include <string_view>

enum : size_t { kBindLineMax = 255 };

// Walks a text buffer line by line. A line ends at its line feed (not part of it) or after 255 characters,
// in which case the rest of the longer line comes as the next line.
struct BindLineReader {
    const char *next;
    const char *end;
};
BindLineReader bind_lines(const void *data, size_t length);
// Copies the next line into out (terminated); false at the end of the text.
bool bind_next_line(BindLineReader *reader, char out[kBindLineMax + 1]);

// A line as it stands in the text, for a rewrite that keeps what it does not change byte for byte.
struct BindRawLine {
    std::string_view raw;  // its bytes, without the line feed that ended it
    bool line_ends;        // the text's line ends with it (a line longer than 255 characters goes on)
};
// bind_next_line, also telling where the line stands in the text.
bool bind_next_raw_line(BindLineReader *reader, char out[kBindLineMax + 1], BindRawLine *line);

// Trims white space (isspace) at both ends in place and returns the first character kept.
char *bind_trim(char *text);
// Lower-cases A..Z in place.
void bind_lower(char *text);
// Equal length and equal text when A..Z are folded to lower case.
bool bind_same_ci(std::string_view a, std::string_view b);
// The text without the characters of `lead` at its start and those of `trail` at its end.
std::string_view bind_strip(std::string_view text, const char *lead, const char *trail);
// Copies at most capacity - 1 characters of source and terminates (nothing for a capacity of 0).
void bind_copy(char *out, size_t capacity, const char *source);
// Turns control characters (below 0x20, and 0x7F) into blanks in place: a display name stored in a
// binding file must stay on its one line.
void bind_blank_controls(char *text);
