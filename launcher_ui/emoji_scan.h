// Emoji sequence scanner: finds where the next emoji sequence of UTF-8 text starts and how many bytes it
// covers, so that the launcher can draw each sequence as one colour picture. Elements are recognised by
// fixed code point sets (keycaps, regional-indicator pairs, emoji and text presentation, skin tones, tag
// runs) and linked across zero-width joiners. Malformed UTF-8 is read tolerantly and never past the end.
// Threading: any thread; no state, no allocation.
#pragma once

#include <cstddef>

// Finds the first emoji sequence that begins at or after byte `from` of text (len bytes, not necessarily
// terminated). 1 with its byte offset in *start and byte length in *length; 0 when there is none, or when
// text, start or length is null (the out-parameters are then untouched).
int tirvo_emoji_scan(const char *text, size_t len, size_t from, size_t *start, size_t *length);
