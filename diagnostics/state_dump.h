// Machine-state dump: one snapshot of the whole machine (memories, registers, this frame's logs and the
// framebuffer) as a set of files sharing a name prefix; the input script's dump command asks for it.
// Stand-in until the dump is built: nothing is written and every call reports failure, so a caller
// never takes a missing dump for a complete one.
// Threading: main thread, between frames.
#pragma once

#include <cstdint>

// Writes the dump's files as directory + "/" + prefix + suffix (prefix + suffix for an empty directory).
// pixels (or null) are the host frame, rows pitch_bytes apart, the picture starting at first_column.
// Returns 0 when every essential file was written, -1 otherwise.
int snes_state_dump(const char *directory, const char *prefix, const uint32_t *pixels, int32_t pitch_bytes,
                    int32_t first_column, int32_t height, uint32_t frame);
