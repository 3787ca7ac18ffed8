// Rewind: a ring of in-memory snapshots of the whole machine, one every few frames, each with a 128 x 112
// thumbnail of the picture of its moment, and the 512 x 176 filmstrip with which the player scrubs back
// through them. Committing a snapshot restores the machine to it and forgets every newer one.
// The host freezes the guest while the filmstrip is open; nothing is captured then.
// Threading: main thread only (the thread that runs the guest).
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
    kRewindThumbWidth = 128,
    kRewindThumbHeight = 112,
    kRewindStripWidth = 512,
    kRewindStripHeight = 176,
    kRewindDepthMin = 4,
    kRewindDepthMax = 240,
    kRewindDepthDefault = 60,
    kRewindIntervalMin = 1,
    kRewindIntervalMax = 60,
    kRewindIntervalDefault = 6,
};

// One element of the ring.
struct RewindSlot {
    uint8_t *blob;      // snapshot buffer, allocated on the slot's first use and kept with the ring
    size_t used;        // bytes of the last snapshot written into blob
    size_t capacity;    // allocated size of blob (0 when its allocation failed)
    uint32_t thumb[kRewindThumbWidth * kRewindThumbHeight];  // 0xFFRRGGBB, rows packed
    int has_thumb;      // thumb holds a picture
    int valid;          // blob holds a loadable snapshot
};

// The host's defaults from its configuration: the flag as given, depth and interval only when above 0.
void snes_rewind_set_defaults(int enabled, int32_t depth, int32_t interval);
// Once until the next shutdown: applies the defaults and CORVANE_REWIND, _DEPTH and _INTERVAL, and
// allocates the ring (or leaves rewind disabled). A depth from either source is held to 4..240.
void snes_rewind_configure();
// Frees every blob and the ring and forgets the snapshots; the next configure starts afresh.
void snes_rewind_shutdown();
// Enabled and a ring exists.
int snes_rewind_enabled();

// The latest game frame (packed rows), downscaled into the live thumbnail while the filmstrip is closed.
void snes_rewind_note_framebuffer(const uint32_t *pixels, int32_t width, int32_t height);
// A frame passed: every interval-th call takes a snapshot into the ring.
void snes_rewind_note_frame();

// 1 when the filmstrip opened on the newest snapshot (rewind enabled and at least two snapshots), else 0.
int snes_rewind_open();
int snes_rewind_is_open();
// Negative: one snapshot older; anything else: one newer. Clamped to the snapshots held.
void snes_rewind_step(int direction);
// Seconds between the selected snapshot and the newest one.
float snes_rewind_selected_seconds();
// Closes the filmstrip and restores the selected snapshot; a snapshot the runtime refuses leaves the
// machine and the ring as they were.
void snes_rewind_commit();
// Closes the filmstrip without restoring anything; the selection goes back to the newest snapshot.
void snes_rewind_close();
// 1 with the 512 x 176 filmstrip while it is open, else 0 (null pointer, sizes 0). The pixels stay
// valid until the next call.
int snes_rewind_overlay_image(const uint32_t **pixels, int32_t *width, int32_t *height);

// ---- inspection (diagnostics and tests) ---------------------------------------------------------------

int32_t snes_rewind_depth();
int32_t snes_rewind_interval();
int32_t snes_rewind_count();
int32_t snes_rewind_head();
int32_t snes_rewind_selection();
// The slot of a selection (0 = newest snapshot); null when no such snapshot is held.
RewindSlot *snes_rewind_slot_at(int32_t selection);
