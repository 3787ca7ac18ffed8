// The host's small text and file routines: in-place line and token splitting for config.ini and shader
// presets, case-insensitive comparisons, booleans, whole-file reads, line breaking for the boxes and a
// growable byte array.
// Allocation failures end the program through Die. Threading: pure functions on caller-owned text,
// callable from any thread (Die aside).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/rom_patch.h"

// The next line at *cursor (up to "\n"; *cursor moves past it or becomes null at the end), cut at its
// first "#", without trailing tabs, CRs and spaces, with leading blanks skipped. Null when *cursor is null.
char *NextLineStripComments(char **cursor);
// Splits at the first "=": the key (line) loses trailing blanks, the returned value its leading blanks.
// Null when there is no "=".
char *SplitKeyValue(char *line);
// After leading blanks, the text up to the next c (overwritten by NUL; *cursor moves past it) or up to the
// end (*cursor becomes null). Trailing blanks stay. Null when *cursor is null.
char *NextDelim(char **cursor, int c);
// After blanks, a token: from a double quote to the next one (quotes dropped; an unclosed quote runs to
// the end) or up to the next blank. The character after it becomes NUL; *cursor moves past the blanks
// that follow (null at the end).
char *NextPossiblyQuotedString(char **cursor);
// ASCII A-Z folded to lower case; other bytes compare exactly.
bool StringEqualsNoCase(const char *a, const char *b);
// The rest of text after prefix (compared without case), or null.
const char *StringStartsWithNoCase(const char *text, const char *prefix);
// The rest of text after prefix (case-sensitive), or null.
const char *SkipPrefix(const char *text, const char *prefix);
// "0", "1" and, in any case, false/no/off/true/yes/on. With out: stores 0/1 and returns whether the text
// was a boolean. Without out: returns the value (false for anything else).
bool ParseBool(const char *text, bool *out);

// text with each line longer than columns characters (UTF-8 sequences count as one) broken into lines that
// fit: at the last space that fits, which gives way to the line break; a word longer than a line (a long
// path) after the last "/" that fits, else at the column. Nothing is dropped but those spaces, and lines
// that fit stay as they are. columns 0 leaves text as it is.
std::string WrapLongLines(const std::string &text, size_t columns);

// The whole file as a new NUL-terminated buffer (free it with free), length in *length when asked; null
// (errno set) when the file cannot be opened or is not a regular file (a directory, a named pipe, a device). Bytes, no line-end translation. A file
// that opens but cannot be read (an I/O error) ends the program through Die("fread failed"), as does
// running out of memory.
char *ReadWholeFile(const char *path, size_t *length);
// Same, but a file of more than max_bytes is refused (null, *too_large set) without being read whole.
char *ReadWholeFileAtMost(const char *path, size_t max_bytes, size_t *length, bool *too_large);
// A new text (free it with free): path up to and including its last "/", then name; just name when
// path has no separator.
char *ReplaceFilenameWithNewPath(const char *path, const char *name);
// Replaces the heap text in *slot by a copy of text (null clears it) and frees the old one.
void StrSet(char **slot, const char *text);

struct ByteArray {
    uint8_t *data;
    size_t size;
    size_t capacity;
};
void ByteArray_Resize(ByteArray *array, size_t size);
void ByteArray_AppendData(ByteArray *array, const void *data, size_t size);
void ByteArray_Destroy(ByteArray *array);

// The largest target a patch may declare: well above any cartridge image, far below what a made-up size
// field could ask the allocator for.
enum : size_t { kBpsMaxTargetSize = kRomPatchOutputCap };

// Applies a patch in the BPS format to source and returns the new target (free it with free) with its
// length in *target_length, or null when the patch is malformed, does not belong to the source (size or
// CRC-32), declares a target larger than kBpsMaxTargetSize, would read or write outside source, patch or
// target, leaves the target short, or memory runs out. Nothing is allocated for a patch whose declared
// sizes are refused.
uint8_t *ApplyBps(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                  size_t *target_length);

// A block of packed data: {pointer, length}.
struct MemBlk {
    const uint8_t *ptr;
    size_t size;
};
// Element index of a block of variable-length elements (end-offset table at the start, a 16-bit trailer
// describing it at the end, optionally an index remap table before the trailer). {null, 0} when the index
// is out of range or a table does not fit the block.
MemBlk FindIndexInMemblk(MemBlk block, size_t index);
// The byte for a 24-bit address in a block of address ranges (count, sorted 24-bit keys, 24-bit offsets):
// the last key not above the address gives offset + (address - key). Null when below the first key, outside
// the block, or the tables do not fit.
const uint8_t *FindAddrInMemblk(MemBlk block, uint32_t address);
