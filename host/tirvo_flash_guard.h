// Flash guard: a photosensitivity limiter. It samples the mean colour of every frame and, when the
// picture jumps by more than a limit, pulls the frame toward the one shown before: at most two frames
// in a row, unless back-and-forth flashing was seen within the last 44 frames. Works in place on
// 0xAARRGGBB pixels, rows `pitch` bytes apart. Nothing in the host calls it yet.
// Threading: no locking; one object belongs to one thread.
#pragma once

#include <cstdint>

struct FlashGuard {
    uint32_t *history;         // frame last shown, packed; owned
    uint64_t capacity;         // pixels the history can hold
    int32_t width;
    int32_t height;
    int32_t have_previous;
    int32_t limit;             // 0..255: largest mean change per channel that passes; 0 = off
    int32_t shown_mean[3];     // blue, green, red means of the frame last shown
    int32_t previous_mean[3];  // the same for the last input frame
    int32_t limited_run;       // consecutive frames limited so far
    int32_t last_direction;    // +1, -1, 0 = none yet
    int32_t flash_window;      // frames left in which flashing counts as recent
    uint64_t frames;
    uint64_t limited_frames;
    uint64_t reversals;
    int32_t largest_step;
};

struct FlashGuardStats {
    uint64_t frames;
    uint64_t limited_frames;
    uint64_t reversals;
    int32_t largest_step;
    int32_t window_open;  // 1 while the flash window is above 0
};

enum : int32_t { kFlashGuardDefaultLimit = 12, kFlashGuardWindowFrames = 44 };

// A new guard with limit 12, or null when out of memory.
FlashGuard *tirvo_flash_guard_create();
// Frees the history and the object; null is ignored.
void tirvo_flash_guard_destroy(FlashGuard *guard);
// Stores the limit clamped to 0..255 (null is ignored); the getter gives 0 for null.
void tirvo_flash_guard_set_limit(FlashGuard *guard, int32_t limit);
int32_t tirvo_flash_guard_get_limit(const FlashGuard *guard);
// Forgets the previous frame, the limited run, the last direction and the flash window; statistics stay.
void tirvo_flash_guard_reset(FlashGuard *guard);
// Returns 1 when the frame was changed; 0 when it passed, for a limit of 0 and for bad arguments (null,
// size 0 or less, pitch below width x 4).
int32_t tirvo_flash_guard_apply(FlashGuard *guard, uint32_t *pixels, int32_t width, int32_t height,
                                int32_t pitch);
// Fills out (nothing for null out; all zero for a null guard).
void tirvo_flash_guard_get_stats(const FlashGuard *guard, FlashGuardStats *out);
