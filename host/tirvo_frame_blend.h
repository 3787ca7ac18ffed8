// Frame blend: shows each composed frame as the per-byte average of itself and the frame before it,
// which smooths games that draw objects on alternate frames. Works in place on 0xAARRGGBB pixels, rows
// `pitch` bytes apart, keeping its own packed copy of the previous frame.
// Threading: no locking; one object belongs to one thread (the presentation thread).
#pragma once

#include <cstdint>

struct FrameBlend {
    uint32_t *history;  // previous frame, packed (width pixels per row); owned
    uint64_t capacity;  // pixels the history can hold; grows, never shrinks
    int32_t width;
    int32_t height;
    int32_t valid;      // the history holds a frame of width x height
};

// A new zeroed object, or null when out of memory.
FrameBlend *tirvo_frame_blend_create();
// Frees the history and the object; null is ignored.
void tirvo_frame_blend_destroy(FrameBlend *blend);
// The next frame passes unchanged and starts a new history; null is ignored.
void tirvo_frame_blend_reset(FrameBlend *blend);
// Blends the frame with the history and makes the unblended frame the new history. Returns 1 when the
// frame was blended; 0 for the first frame after a reset or size change (stored, shown unchanged), for
// bad arguments (null, size 0 or less, pitch below width x 4) and when the history cannot grow.
int32_t tirvo_frame_blend_apply(FrameBlend *blend, uint32_t *pixels, int32_t width, int32_t height,
                                int32_t pitch);
// The same for a frame presented again: blends without advancing the history.
int32_t tirvo_frame_blend_apply_holding(FrameBlend *blend, uint32_t *pixels, int32_t width, int32_t height,
                                        int32_t pitch);

// Per-byte average of two pixels, each byte rounded down.
inline uint32_t tirvo_frame_blend_average(uint32_t p, uint32_t q)
{
    return (p & q) + (((p ^ q) >> 1) & 0x7F7F7F7Fu);
}
