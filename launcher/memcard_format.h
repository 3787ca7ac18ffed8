// Memory-card image: writes a new, formatted, empty 128 KiB card for the disc console's memory-card slots
// (16 blocks of 8 KiB; block 0 holds the header, the 15 free directory entries and an empty broken-frame
// list). The file is replaced whole, so a failed write keeps the card that was there.
// Threading: main thread (any thread would do: no state).
#pragma once

enum : int {
    kMemcardImageSize = 131072,
    kMemcardFrameSize = 128,
    kMemcardBlockSize = 8192,
};

// Writes the empty card to path: 0 on success, -1 when the path is null or empty or the file cannot be
// written (then an existing file at path is untouched and nothing else is left behind). Prints nothing.
int tirvoui_memcard_format_file(const char *path);
