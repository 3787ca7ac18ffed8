// Flash guard: sampled mean colour per frame, step and reversal analysis, and the softening of frames
// whose mean jumps by more than the limit.
// Threading: one object per thread; no locking.
#include "host/tirvo_flash_guard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

static const uint32_t *guard_row(const uint32_t *pixels, int32_t pitch, int32_t y)
{
    return (const uint32_t *)((const uint8_t *)pixels + (size_t)pitch * (size_t)y);
}

// Mean of bytes 0, 1 and 2 (blue, green, red) over every second row and every fourth column.
static void sample_means(const uint32_t *pixels, int32_t width, int32_t height, int32_t pitch, int32_t mean[3])
{
    uint64_t sum[3] = {0, 0, 0};
    uint64_t count = 0;
    for (int32_t y = 0; y < height; y += 2) {
        const uint32_t *row = guard_row(pixels, pitch, y);
        for (int32_t x = 0; x < width; x += 4) {
            uint32_t p = row[x];
            sum[0] += p & 0xFF;
            sum[1] += (p >> 8) & 0xFF;
            sum[2] += (p >> 16) & 0xFF;
            count += 1;
        }
    }
    if (count == 0)
        count = 1;
    for (int c = 0; c < 3; c++)
        mean[c] = (int32_t)(sum[c] / count);
}

static void count_window_down(FlashGuard *guard)
{
    if (guard->flash_window > 0)
        guard->flash_window -= 1;
}

static void copy_into_history(FlashGuard *guard, const uint32_t *pixels, int32_t width, int32_t height,
                              int32_t pitch)
{
    for (int32_t y = 0; y < height; y++)
        std::memcpy(guard->history + (size_t)y * (size_t)width, guard_row(pixels, pitch, y),
                    (size_t)width * sizeof(uint32_t));
}

// Grows the history to width x height and starts over at that size. False when it cannot grow.
static bool guard_resize(FlashGuard *guard, int32_t width, int32_t height)
{
    uint64_t need = (uint64_t)width * (uint64_t)height;
    if (need > guard->capacity) {
        uint32_t *grown = (uint32_t *)std::malloc((size_t)need * sizeof(uint32_t));
        if (!grown)
            return false;
        std::free(guard->history);
        guard->history = grown;
        guard->capacity = need;
    }
    guard->width = width;
    guard->height = height;
    guard->have_previous = 0;
    guard->limited_run = 0;
    guard->last_direction = 0;
    guard->flash_window = 0;
    return true;
}

// The step from the previous input frame: updates the largest step, the direction, reversals and the
// flash window, then makes the current means the previous ones.
static void analyse_step(FlashGuard *guard, const int32_t mean[3])
{
    int32_t step = 0;
    int32_t sum = 0;
    for (int c = 0; c < 3; c++) {
        int32_t d = mean[c] - guard->previous_mean[c];
        sum += d;
        step = std::max(step, d < 0 ? -d : d);
    }
    guard->largest_step = std::max(guard->largest_step, step);
    if (sum == 0 || step < guard->limit) {
        count_window_down(guard);
    } else {
        int32_t direction = sum > 0 ? 1 : -1;
        if (guard->last_direction != 0 && guard->last_direction != direction) {
            if (guard->flash_window == 0)
                guard->reversals += 1;  // a new flash episode; reversals inside an open window are one episode
            guard->flash_window = kFlashGuardWindowFrames;
        } else {
            count_window_down(guard);
        }
        guard->last_direction = direction;
    }
    std::memcpy(guard->previous_mean, mean, sizeof(guard->previous_mean));
}

// Pulls every pixel toward the frame last shown by g / 256 of the difference (bytes 0-2; byte 3 is the
// current pixel's) and makes the result the new history.
static void soften_frame(FlashGuard *guard, uint32_t *pixels, int32_t width, int32_t height, int32_t pitch,
                         int32_t g)
{
    for (int32_t y = 0; y < height; y++) {
        uint32_t *row = (uint32_t *)guard_row(pixels, pitch, y);
        uint32_t *hist = guard->history + (size_t)y * (size_t)width;
        for (int32_t x = 0; x < width; x++) {
            uint32_t current = row[x];
            uint32_t shown = hist[x];
            uint32_t out = current & 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                int32_t h = (int32_t)((shown >> shift) & 0xFF);
                int32_t c = (int32_t)((current >> shift) & 0xFF);
                // The shift of a negative product rounds toward minus infinity, as intended.
                int32_t v = h + (((c - h) * g) >> 8);
                out |= (uint32_t)(v & 0xFF) << shift;
            }
            row[x] = out;
            hist[x] = out;
        }
    }
}

FlashGuard *tirvo_flash_guard_create()
{
    FlashGuard *guard = (FlashGuard *)std::calloc(1, sizeof(FlashGuard));
    if (guard)
        guard->limit = kFlashGuardDefaultLimit;
    return guard;
}

void tirvo_flash_guard_destroy(FlashGuard *guard)
{
    if (!guard)
        return;
    std::free(guard->history);
    std::free(guard);
}

void tirvo_flash_guard_set_limit(FlashGuard *guard, int32_t limit)
{
    if (guard)
        guard->limit = std::clamp(limit, 0, 255);
}

int32_t tirvo_flash_guard_get_limit(const FlashGuard *guard)
{
    return guard ? guard->limit : 0;
}

void tirvo_flash_guard_reset(FlashGuard *guard)
{
    if (!guard)
        return;
    guard->have_previous = 0;
    guard->limited_run = 0;
    guard->last_direction = 0;
    guard->flash_window = 0;
}

int32_t tirvo_flash_guard_apply(FlashGuard *guard, uint32_t *pixels, int32_t width, int32_t height, int32_t pitch)
{
    if (!guard || !pixels || width <= 0 || height <= 0 || (int64_t)pitch < (int64_t)width * 4)
        return 0;
    if (guard->limit == 0)
        return 0;
    bool size_changed = !guard->history || guard->width != width || guard->height != height;
    if (size_changed && !guard_resize(guard, width, height))
        return 0;

    guard->frames += 1;
    int32_t mean[3];
    sample_means(pixels, width, height, pitch, mean);

    if (!guard->have_previous) {
        count_window_down(guard);
        std::memcpy(guard->previous_mean, mean, sizeof(mean));
        std::memcpy(guard->shown_mean, mean, sizeof(mean));
        copy_into_history(guard, pixels, width, height, pitch);
        guard->have_previous = 1;
        guard->limited_run = 0;
        return 0;
    }

    analyse_step(guard, mean);

    int32_t v = 0;
    for (int c = 0; c < 3; c++) {
        int32_t d = mean[c] - guard->shown_mean[c];
        v = std::max(v, d < 0 ? -d : d);
    }
    bool limited = v > guard->limit && (guard->limited_run < 2 || guard->flash_window > 0);
    if (limited) {
        int32_t g = std::clamp(guard->limit * 256 / v, 1, 255);
        soften_frame(guard, pixels, width, height, pitch, g);
        sample_means(pixels, width, height, pitch, guard->shown_mean);
        guard->limited_run += 1;
        guard->limited_frames += 1;
        return 1;
    }
    guard->limited_run = 0;
    copy_into_history(guard, pixels, width, height, pitch);
    std::memcpy(guard->shown_mean, mean, sizeof(mean));
    return 0;
}

void tirvo_flash_guard_get_stats(const FlashGuard *guard, FlashGuardStats *out)
{
    if (!out)
        return;
    std::memset(out, 0, sizeof(*out));
    if (!guard)
        return;
    out->frames = guard->frames;
    out->limited_frames = guard->limited_frames;
    out->reversals = guard->reversals;
    out->largest_step = guard->largest_step;
    out->window_open = guard->flash_window > 0 ? 1 : 0;
}
