// Save-state browser: the full-screen panel of the 13 save slots (SLOT 01 to SLOT 12 and QUICK) over the
// frozen game, with each slot's thumbnail and date; the pad loads and saves, the keyboard selects. It owns
// the thumbnail side files (the slot's path + ".thumb"), keeps a 128 x 112 thumbnail of the latest frame,
// and after it closes holds back from the game every button still pressed until that button is released.
// Slot files are written and read by the runtime's snapshot services; toasts go to the OSD.
// Pad words use the pad-1 bits of the frame input word (B 0x001, Select 0x004, Up 0x010, Down 0x020,
// A 0x100, X 0x200, R 0x800). Times are 32-bit millisecond ticks compared by signed difference.
// Threading: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
    kStateThumbWidth = 128,
    kStateThumbHeight = 112,
    kStateThumbPixels = kStateThumbWidth * kStateThumbHeight,
    kStateThumbFileSize = 12 + 4 * kStateThumbPixels, // 57,356 bytes
    kStatePanelWidth = 512,
    kStatePanelHeight = 448,
    kStateSlotCount = 13,
    kStateComposeCapacity = 0x40000, // pixels the compose hook may fill
};
constexpr uint32_t kStateThumbMagic = 0x42485453u; // "STHB" read as a little-endian word

// Writes the current frame as packed 0xAARRGGBB rows into pixels (capacity in pixels) and its size into
// the out-parameters; 0 when it cannot (the buffer then holds nothing of use).
typedef int32_t (*StateThumbnailComposeFn)(uint32_t *pixels, size_t capacity, int32_t *out_width, int32_t *out_height);

// Installs the hook that composes a slot's thumbnail right after a save (null: none; the thumbnail of
// the last noted frame is used).
void snes_savestate_menu_set_compose(StateThumbnailComposeFn composer);
// The game frame just run (packed rows): scaled into the live thumbnail, unless the browser is open, a
// size is below 1 or pixels is null.
void snes_savestate_menu_note_frame(const uint32_t *pixels, int32_t width, int32_t height);
// Opens the browser on the word that completes Select+R; 1 when it opened.
int32_t snes_savestate_menu_poll_open(uint32_t bits);
// One navigation step while open: close (B, or Select+R again), load (A), save (X), or move on a held
// Up/Down (at once, again 350 ms later, then every 90 ms; wrapping at both ends).
void snes_savestate_menu_poll_nav(uint32_t bits, uint32_t now_ms);
// A key press while open (SDL keycode; repeats ignored): Backspace and Escape close; 1-9, 0, -, = select
// SLOT 01 to SLOT 12 and q the quick slot.
void snes_savestate_menu_handle_key(int32_t key, int32_t repeat);
int32_t snes_savestate_menu_is_open();
int32_t snes_savestate_menu_selected();
// Closes; the buttons held at that moment are withheld from the game until released.
void snes_savestate_menu_close();
// The game's pad word without the withheld buttons; a withheld button is let through again once a word
// without it has been seen.
uint32_t snes_savestate_menu_filter_guest_input(uint32_t bits);
// While open: 1 with the 512 x 448 panel (valid until the next call); else 0 with null and zero sizes.
int32_t snes_savestate_menu_overlay_image(const uint32_t **pixels, int32_t *width, int32_t *height);
// A slot (0..12) was saved outside the browser: its side file gets the live thumbnail (when there is one)
// and the panel rereads every side file.
void snes_savestate_menu_note_slot_saved(int32_t slot);
// What a save or load of a slot came to. kSlotUnreadable: the slot holds something the player keeps that
// cannot be read now (a link into a share that is gone, a file without read permission): not an empty slot.
enum SlotResult : int32_t { kSlotSaved, kSlotSaveFailed, kSlotLoaded, kSlotLoadFailed, kSlotEmpty, kSlotUnreadable };
// What stands under a slot's name (0-based; 12 is the quick slot): a state (a regular file of at least one
// byte that opens for reading), nothing (no such name, nor anything on the way; an empty file), or
// something that is there but cannot be read (platform_look_at_path finds it in the way). A negative slot
// is empty.
enum SlotFileState : int32_t { kSlotFileEmpty, kSlotFileTaken, kSlotFileUnreadable };
SlotFileState snes_savestate_menu_slot_state(int32_t slot);
// Tells the player on the on-screen display what a save or load of the slot outside the browser (a slot
// key) came to, in the browser's words: its toast ("Slot 5 saved", "Slot 5 loaded", "Slot 5 empty",
// "Slot 5 cannot be read: <why>", the quick slot's own), or for a failure its status line ("SAVE FAILED:
// SLOT 05", "LOAD FAILED: SLOT 05"). A negative slot or an unknown result shows nothing.
void snes_savestate_menu_say_result(int32_t slot, SlotResult result);
// The largest 4:3 rectangle centred in width x height; all zero when a size is below 1. Any out-pointer
// may be null.
void snes_savestate_menu_viewport(int32_t width, int32_t height, int32_t *out_x, int32_t *out_y, int32_t *out_w,
                                  int32_t *out_h);

// ---- entry points for a netplay transport (the shared menu of a match) ------------------------------------
// Opens the panel for every peer (a selection of 12 becomes 0); on a peer that is not the host the panel
// only mirrors the host's menu.
void snes_savestate_menu_netplay_show();
void snes_savestate_menu_netplay_hide();
// Selects slot 0..11 (others are ignored).
void snes_savestate_menu_netplay_cursor(int32_t slot);
// Sets the status from a format taking one int (the 0-based slot is shown + 1) and rereads the side files.
void snes_savestate_menu_netplay_status(const char *format, int32_t slot);
// Saves slot 0..11 and refreshes its thumbnail; 1 on success.
int32_t snes_savestate_menu_netplay_write_slot(int32_t slot);

// ---- the side file -----------------------------------------------------------------------------------
// Reads a side file into pixels (kStateThumbPixels words): true only for the exact header and all the
// pixels (bytes after them are ignored). A file that exists but fails is refused with one
// "[savestate_menu]" line naming it and what is wrong; a missing file is silently absent.
bool snes_savestate_menu_read_thumb(const char *path, uint32_t *pixels);
// Writes a side file through a whole-file replacement, so a failed write keeps the previous one; a
// failure prints one "[savestate_menu]" line naming the file. False on failure.
bool snes_savestate_menu_write_thumb(const char *path, const uint32_t *pixels);
