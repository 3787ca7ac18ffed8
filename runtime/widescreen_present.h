// Frame presentation: copies a rendered frame (256 columns, or wider with widescreen side columns)
// into the host's presentation buffer at the host's row pitch, and writes the optional BMP dumps
// that CORVANE_FRAME_BMP* ask for. Threading: main (emulation) thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies `rows` rows of `width` pixels (source packed, width pixels per row) to destination rows
// `pitch` bytes apart. Only whole rows that lie inside destination_bytes are written, and nothing is
// copied when pitch is below width x 4 (rows would overlap). Bytes between rows stay untouched.
// The first call takes the BMP dump settings from the switch registry; a dump file that cannot be
// opened is skipped.
void RtlWidescreenPresent(void *destination, int32_t pitch, size_t destination_bytes, const uint32_t *source,
                          int32_t width, int32_t rows);

// Header bytes before the pixels of a dumped BMP (32 bits per pixel, rows stored top-down).
inline constexpr uint32_t kBmpHeaderSize = 54;
