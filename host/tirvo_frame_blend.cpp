// Frame blend: per-byte average of the current and the previous frame, in place.
// Threading: one object per thread; no locking.
#include "host/tirvo_frame_blend.h"

#include <cstdlib>
#include <cstring>

// Both apply functions share this check. The pitch comparison is done in 64 bits so that width x 4
// cannot overflow int32.
static bool blend_args_ok(const FrameBlend *blend, const uint32_t *pixels, int32_t width, int32_t height,
                          int32_t pitch)
{
    return blend && pixels && width > 0 && height > 0 && (int64_t)pitch >= (int64_t)width * 4;
}

// The pitch is in bytes and may be larger than width x 4 (padded rows), so the row address is
// computed on a byte pointer.
static uint32_t *blend_row(uint32_t *pixels, int32_t pitch, int32_t y)
{
    return (uint32_t *)((uint8_t *)pixels + (size_t)pitch * (size_t)y);
}

// Makes the history fit width x height and stores the size with valid cleared. False (old state kept)
// when the history cannot grow.
static bool blend_resize(FrameBlend *blend, int32_t width, int32_t height)
{
    uint64_t need = (uint64_t)width * (uint64_t)height;
    // The history only grows. A smaller frame reuses the same buffer, packed at the new width.
    if (need > blend->capacity) {
        uint32_t *grown = (uint32_t *)std::malloc((size_t)need * sizeof(uint32_t));
        if (!grown)
            return false;
        std::free(blend->history);
        blend->history = grown;
        blend->capacity = need;
    }
    blend->width = width;
    blend->height = height;
    // Clearing valid makes the next apply store its frame instead of blending with a frame of
    // another shape.
    blend->valid = 0;
    return true;
}

static bool blend_size_changed(const FrameBlend *blend, int32_t width, int32_t height)
{
    // A null history counts as a size change, so the first call on a new object always goes
    // through blend_resize.
    return !blend->history || blend->width != width || blend->height != height;
}

FrameBlend *tirvo_frame_blend_create()
{
    return (FrameBlend *)std::calloc(1, sizeof(FrameBlend));
}

void tirvo_frame_blend_destroy(FrameBlend *blend)
{
    if (!blend)
        return;
    std::free(blend->history);
    std::free(blend);
}

void tirvo_frame_blend_reset(FrameBlend *blend)
{
    if (blend)
        blend->valid = 0;
}

int32_t tirvo_frame_blend_apply(FrameBlend *blend, uint32_t *pixels, int32_t width, int32_t height, int32_t pitch)
{
    if (!blend_args_ok(blend, pixels, width, height, pitch))
        return 0;
    if (blend_size_changed(blend, width, height) && !blend_resize(blend, width, height))
        return 0;
    if (blend->valid) {
        // The unblended pixel is saved before the row is overwritten, so frames A, B, C show as A,
        // (A+B)/2, (B+C)/2 and an output is never blended again.
        for (int32_t y = 0; y < height; y++) {
            uint32_t *row = blend_row(pixels, pitch, y);
            uint32_t *hist = blend->history + (size_t)y * (size_t)width;
            for (int32_t x = 0; x < width; x++) {
                uint32_t current = row[x];
                row[x] = tirvo_frame_blend_average(current, hist[x]);
                hist[x] = current;
            }
        }
        return 1;
    }
    // This is the first frame after a reset or resize: it is stored as the history and passes
    // unchanged.
    for (int32_t y = 0; y < height; y++)
        std::memcpy(blend->history + (size_t)y * (size_t)width, blend_row(pixels, pitch, y),
                    (size_t)width * sizeof(uint32_t));
    blend->valid = 1;
    return 0;
}

int32_t tirvo_frame_blend_apply_holding(FrameBlend *blend, uint32_t *pixels, int32_t width, int32_t height,
                                        int32_t pitch)
{
    if (!blend_args_ok(blend, pixels, width, height, pitch))
        return 0;
    // After a size change the frame passes unchanged and the result of blend_resize is ignored. On
    // success valid is cleared, so the next apply stores rather than blends.
    if (blend_size_changed(blend, width, height)) {
        blend_resize(blend, width, height);
        return 0;
    }
    if (!blend->valid)
        return 0;
    // The history is only read here, so presenting the same frame twice gives the same output.
    for (int32_t y = 0; y < height; y++) {
        uint32_t *row = blend_row(pixels, pitch, y);
        const uint32_t *hist = blend->history + (size_t)y * (size_t)width;
        for (int32_t x = 0; x < width; x++)
            row[x] = tirvo_frame_blend_average(row[x], hist[x]);
    }
    return 1;
}
