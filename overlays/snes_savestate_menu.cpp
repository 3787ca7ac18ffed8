// Save-state browser: the slot panel, its pad and key handling, the live thumbnail, the side files and the
// netplay entry points. All state is the one record of this file. Main thread only.
#include "overlays/snes_savestate_menu.h"

#include "overlays/snes_netplay.h"
#include "overlays/snes_osd.h"
#include "overlays/snes_overlay_draw.h"
#include "platform/platform_file_words.h"
#include "platform/platform_files.h"
#include "runtime/battery_save.h"
#include "runtime/snapshot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

enum : uint32_t {
    kPadB = 0x001,
    kPadSelect = 0x004,
    kPadUp = 0x010,
    kPadDown = 0x020,
    kPadA = 0x100,
    kPadX = 0x200,
    kPadR = 0x800,
    kPadSelectR = kPadSelect | kPadR,
};

constexpr int32_t kQuickSlot = 12;
constexpr int32_t kNetplaySlotCount = 12; // a match has no quick slot
constexpr int32_t kStatusMax = 47;
constexpr int32_t kRepeatFirstMs = 350;
constexpr int32_t kRepeatNextMs = 90;
constexpr int32_t kShownSlots = 3;
constexpr int32_t kThumbHeaderBytes = 12;
constexpr int32_t kUnreadableToastMs = 4000;

// Keyboard codes (SDL keycodes are the characters themselves for these).
constexpr int32_t kKeyBackspace = 8;
constexpr int32_t kKeyEscape = 27;

// Panel colours.
constexpr uint32_t kBackground = 0xFF0F1118u;
constexpr uint32_t kBar = 0xFF171B25u;
constexpr uint32_t kGold = 0xFFFFD24Du;
constexpr uint32_t kHint = 0xFFB8BDC8u;
constexpr uint32_t kCounter = 0xFF7F8796u;
constexpr uint32_t kCardSelected = 0xFF2B2830u;
constexpr uint32_t kCard = 0xFF191D27u;
constexpr uint32_t kCardOutline = 0xFF303746u;
constexpr uint32_t kLabel = 0xFFE2E5EBu;
constexpr uint32_t kThumbEmpty = 0xFF242A35u;
constexpr uint32_t kThumbOutline = 0xFF3A4352u;
constexpr uint32_t kWordSaved = 0xFF9AA3B2u;
constexpr uint32_t kWordNew = 0xFF707887u;
constexpr uint32_t kDate = 0xFFB2B8C2u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kButtonA = 0xFF6BE06Bu;
constexpr uint32_t kButtonX = 0xFF5FA8FFu;
constexpr uint32_t kButtonB = 0xFFFF6B6Bu;

// The thumbnail box inside a card, and the card rows.
constexpr int32_t kBoxX = 108;
constexpr int32_t kBoxW = 116;
constexpr int32_t kBoxH = 100;
constexpr int32_t kCardTop = 52;
constexpr int32_t kCardPitch = 112;

struct SavestateMenu {
    bool open;
    int32_t selected;
    bool mirror; // the panel only mirrors the host peer's menu
    char status[kStatusMax + 1];
    bool dirty = true;

    uint32_t live_thumb[kStateThumbPixels];
    bool have_live_thumb;

    uint32_t thumbs[kStateSlotCount][kStateThumbPixels];
    bool have_thumb[kStateSlotCount];
    bool thumbs_scanned;

    StateThumbnailComposeFn compose;
    uint32_t composed[kStateComposeCapacity];

    uint32_t prev_inputs;
    uint32_t input_guard;
    int32_t repeat_dir;
    uint32_t repeat_next;

    uint32_t panel[kStatePanelWidth * kStatePanelHeight];
};
SavestateMenu s;

// ---- slots --------------------------------------------------------------------------------------------

bool netplay_on()
{
    return snes_netplay_active() != 0;
}

int32_t slot_count()
{
    return netplay_on() ? kNetplaySlotCount : kStateSlotCount;
}

// The slot's path; false when it does not fit (a cut path would name another file).
bool slot_path(int32_t slot, char *buffer, size_t size)
{
    int n = RtlSaveSlotPath(slot, buffer, size);
    return n > 0 && (size_t)n < size;
}

bool thumb_path(int32_t slot, char *buffer, size_t size)
{
    char path[kSavePathSize];
    if (!slot_path(slot, path, sizeof(path)))
        return false;
    int n = std::snprintf(buffer, size, "%s.thumb", path);
    return n > 0 && (size_t)n < size;
}

// What stands under the slot's name: a state when a regular file of at least one byte opens there (*mtime
// receives its modification time, when asked); nothing when no name stands there nor on the way (an empty
// file holds no state either); else something the player keeps that cannot be read (a link into a share
// that is gone, a file without read permission, a folder): never shown or said as an empty slot.
SlotFileState slot_file(int32_t slot, time_t *mtime, PlatformPathLook *look = nullptr)
{
    char path[kSavePathSize];
    if (!slot_path(slot, path, sizeof(path)))
        return kSlotFileEmpty;
    PlatformPathLook own;
    switch (platform_look_at_path(path, look ? look : &own)) {
    case kPathClear:
        break;
    case kPathMissing:
        return kSlotFileEmpty;
    default:
        return kSlotFileUnreadable;
    }
    struct stat info;
    if (stat(path, &info) != 0 || info.st_size < 1)
        return kSlotFileEmpty;
    if (mtime)
        *mtime = info.st_mtime;
    return kSlotFileTaken;
}

// The short reason a slot that is there cannot be read, for the display ("its link leads nowhere").
void slot_unreadable_words(int32_t slot, char *out, size_t size)
{
    PlatformPathLook look;
    slot_file(slot, nullptr, &look);
    platform_path_block_words(&look, true, out, size);
}

void set_status(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(s.status, sizeof(s.status), format, args);
    va_end(args);
}

// ---- thumbnails -----------------------------------------------------------------------------------------

// Nearest-neighbour shrink of a packed width x height image into the live thumbnail, fully opaque.
void downscale_into_live(const uint32_t *pixels, int32_t width, int32_t height)
{
    for (int32_t y = 0; y < kStateThumbHeight; y++) {
        const uint32_t *row = pixels + (size_t)((int64_t)y * height / kStateThumbHeight) * (size_t)width;
        for (int32_t x = 0; x < kStateThumbWidth; x++)
            s.live_thumb[y * kStateThumbWidth + x] = row[(int64_t)x * width / kStateThumbWidth] | 0xFF000000u;
    }
    s.have_live_thumb = true;
}

void rescan_thumbs()
{
    for (int32_t slot = 0; slot < kStateSlotCount; slot++) {
        char path[kSaveAuxPathSize];
        s.have_thumb[slot] =
            thumb_path(slot, path, sizeof(path)) && snes_savestate_menu_read_thumb(path, s.thumbs[slot]);
    }
    s.thumbs_scanned = true;
}

// After a save: the composed picture when the hook gives one that fits, else the last noted frame, as the
// slot's side file; then every side file is read again.
void refresh_thumb(int32_t slot)
{
    if (s.compose) {
        int32_t width = 0;
        int32_t height = 0;
        int32_t made = s.compose(s.composed, kStateComposeCapacity, &width, &height);
        // In 64 bits: two sizes whose product wraps in 32 would pass a huge image as a small one.
        if (made && width > 0 && height > 0 && (int64_t)width * (int64_t)height <= kStateComposeCapacity)
            downscale_into_live(s.composed, width, height);
    }
    char path[kSaveAuxPathSize];
    if (s.have_live_thumb && thumb_path(slot, path, sizeof(path)))
        snes_savestate_menu_write_thumb(path, s.live_thumb);
    rescan_thumbs();
    s.dirty = true;
}

// ---- open, close, move -----------------------------------------------------------------------------------

void open_panel()
{
    s.open = true;
    s.mirror = false;
    s.status[0] = 0;
    s.thumbs_scanned = false;
    s.repeat_dir = 0;
    s.dirty = true;
}

void select_slot(int32_t slot)
{
    s.selected = slot;
    s.status[0] = 0;
    s.dirty = true;
}

void move_selection(int32_t direction)
{
    int32_t count = slot_count();
    int32_t next = s.selected + direction;
    if (next < 0)
        next = count - 1;
    if (next >= count)
        next = 0;
    select_slot(next);
    if (netplay_on())
        snes_netplay_menu_cursor();
}

// A close asked for by the player: during a match whose menu has every peer paused, the host's netplay
// layer closes it on every peer.
void request_close()
{
    if (netplay_on() && snes_netplay_menu_paused()) {
        snes_netplay_menu_close();
        return;
    }
    snes_savestate_menu_close();
}

// Whether the player's input may act on the panel now: during a match only the host's, once its menu is
// ready.
bool may_act()
{
    return !netplay_on() || (snes_netplay_is_host() && snes_netplay_menu_ready());
}

// ---- submit ---------------------------------------------------------------------------------------------

// The words for what a save or load came to: the browser's status line and its toast, for a numbered slot
// (shown as the slot + 1) and for the quick slot. A null status leaves the line as it is; a null toast
// shows none.
struct SlotWords {
    const char *status;
    const char *quick_status;
    void (*toast)(int32_t shown_slot);
    const char *quick_toast;
};
const SlotWords kSlotWords[] = {
    /* kSlotSaved */ {"SAVED SLOT %02d", "QUICK STATE SAVED", snes_osd_push_slot_saved, "Quick state saved"},
    /* kSlotSaveFailed */ {"SAVE FAILED: SLOT %02d", "QUICK SAVE FAILED", nullptr, nullptr},
    /* kSlotLoaded */ {nullptr, nullptr, snes_osd_push_slot_loaded, "Quick state loaded"},
    /* kSlotLoadFailed */ {"LOAD FAILED: SLOT %02d", "QUICK LOAD FAILED", nullptr, nullptr},
    /* kSlotEmpty */ {"SLOT %02d IS EMPTY", "QUICK SLOT IS EMPTY", snes_osd_push_slot_empty, "Quick slot is empty"},
    // The toast of a slot that cannot be read carries its reason (push_unreadable_toast).
    /* kSlotUnreadable */ {"SLOT %02d CANNOT BE READ", "QUICK SLOT CANNOT BE READ", nullptr, nullptr},
};
static_assert(sizeof kSlotWords / sizeof kSlotWords[0] == kSlotUnreadable + 1, "a row per result");

// The status line's text for the result, or false when it has none.
bool slot_status_text(int32_t slot, SlotResult result, char *out, size_t size)
{
    const SlotWords &w = kSlotWords[result];
    const char *format = slot == kQuickSlot ? w.quick_status : w.status;
    if (!format)
        return false;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(out, size, format, slot + 1);
#pragma GCC diagnostic pop
    return true;
}

// "Slot 5 cannot be read: <why>", or the quick slot's own, with the reason found now.
void push_unreadable_toast(int32_t slot)
{
    char why[64];
    slot_unreadable_words(slot, why, sizeof(why));
    if (slot != kQuickSlot) {
        snes_osd_push_slot_unreadable(slot + 1, why);
        return;
    }
    char text[96];
    std::snprintf(text, sizeof(text), "Quick slot cannot be read: %s", why);
    snes_osd_push(text, kUnreadableToastMs);
}

// The toast for the result; false when it has none.
bool push_slot_toast(int32_t slot, SlotResult result)
{
    if (result == kSlotUnreadable) {
        push_unreadable_toast(slot);
        return true;
    }
    const SlotWords &w = kSlotWords[result];
    if (slot == kQuickSlot && w.quick_toast)
        snes_osd_push(w.quick_toast, 0);
    else if (slot != kQuickSlot && w.toast)
        w.toast(slot + 1);
    else
        return false;
    return true;
}

// The browser's own submit: the status line and the toast.
void browser_says(int32_t slot, SlotResult result)
{
    slot_status_text(slot, result, s.status, sizeof(s.status));
    push_slot_toast(slot, result);
}

void save_slot(int32_t slot)
{
    char path[kSavePathSize];
    bool saved = slot_path(slot, path, sizeof(path)) && RtlSaveSnapshot(path);
    if (!saved) {
        browser_says(slot, kSlotSaveFailed);
        return;
    }
    refresh_thumb(slot);
    browser_says(slot, kSlotSaved);
}

// The result a load of a slot that holds no state comes to at once (empty, or cannot be read).
SlotResult result_without_state(SlotFileState state)
{
    return state == kSlotFileUnreadable ? kSlotUnreadable : kSlotEmpty;
}

void load_slot(int32_t slot)
{
    const SlotFileState state = slot_file(slot, nullptr);
    if (state != kSlotFileTaken) {
        browser_says(slot, result_without_state(state));
        return;
    }
    char path[kSavePathSize];
    if (!slot_path(slot, path, sizeof(path)) || !RtlLoadSnapshot(path)) {
        browser_says(slot, kSlotLoadFailed);
        return;
    }
    browser_says(slot, kSlotLoaded);
    snes_savestate_menu_close();
}

// During a match the host asks every peer to save or load; the netplay layer may refuse while busy.
void submit_netplay(bool save)
{
    int32_t slot = s.selected;
    const SlotFileState state = save ? kSlotFileTaken : slot_file(slot, nullptr);
    if (state != kSlotFileTaken)
        slot_status_text(slot, result_without_state(state), s.status, sizeof(s.status));
    else if (save ? snes_netplay_menu_save() : snes_netplay_menu_load())
        set_status(save ? "SAVING SLOT %02d ON EVERY PEER" : "LOADING SLOT %02d ON EVERY PEER", slot + 1);
    else
        set_status("BUSY - TRY AGAIN: SLOT %02d", slot + 1);
}

void submit(bool save)
{
    RtlEnsureSaveDir();
    if (netplay_on())
        submit_netplay(save);
    else if (save)
        save_slot(s.selected);
    else
        load_slot(s.selected);
    s.dirty = true;
}

// ---- the panel ------------------------------------------------------------------------------------------

void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour)
{
    snes_ovl_fill_rect(s.panel, kStatePanelWidth, kStatePanelHeight, x, y, w, h, colour);
}

void stroke(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour)
{
    snes_ovl_stroke_rect(s.panel, kStatePanelWidth, kStatePanelHeight, x, y, w, h, colour);
}

void text(int32_t x, int32_t y, const char *words, uint32_t colour, int32_t scale = 1)
{
    snes_ovl_draw_text(s.panel, kStatePanelWidth, kStatePanelHeight, x, y, words, colour, scale);
}

void button(int32_t x, int32_t y, char character, uint32_t colour)
{
    snes_ovl_draw_button(s.panel, kStatePanelWidth, kStatePanelHeight, x, y, character, colour);
}

void draw_thumb_box(int32_t slot, int32_t top, SlotFileState state)
{
    int32_t box_y = top + 3;
    if (s.have_thumb[slot]) {
        const uint32_t *thumb = s.thumbs[slot];
        for (int32_t j = 0; j < kBoxH; j++) {
            const uint32_t *row = thumb + (j * kStateThumbHeight / kBoxH) * kStateThumbWidth;
            uint32_t *out = s.panel + (size_t)(box_y + j) * kStatePanelWidth + kBoxX;
            for (int32_t i = 0; i < kBoxW; i++)
                out[i] = row[i * kStateThumbWidth / kBoxW] | 0xFF000000u;
        }
    } else {
        fill(kBoxX, box_y, kBoxW, kBoxH, kThumbEmpty);
        if (state == kSlotFileUnreadable)
            text(kBoxX + (kBoxW - 80) / 2, top + 46, "UNREADABLE", kWordSaved);  // 10 characters, centred
        else
            text(142, top + 46, state == kSlotFileTaken ? "SAVED" : "NEW",
                 state == kSlotFileTaken ? kWordSaved : kWordNew);
    }
    stroke(kBoxX, box_y, kBoxW, kBoxH, kThumbOutline);
}

void draw_card(int32_t slot, int32_t row)
{
    int32_t top = kCardTop + kCardPitch * row;
    bool selected = slot == s.selected;
    fill(20, top, 472, 106, selected ? kCardSelected : kCard);
    stroke(20, top, 472, 106, selected ? kGold : kCardOutline);

    char label[16];
    if (slot == kQuickSlot)
        std::snprintf(label, sizeof(label), "QUICK");
    else
        std::snprintf(label, sizeof(label), "SLOT %02d", slot + 1);
    text(32, top + 14, label, selected ? kGold : kLabel);

    time_t mtime = 0;
    const SlotFileState state = slot_file(slot, &mtime);
    draw_thumb_box(slot, top, state);

    char date[32] = "NEW SLOT";
    struct tm local;
    if (state == kSlotFileUnreadable)
        std::snprintf(date, sizeof(date), "CANNOT BE READ");
    else if (state == kSlotFileTaken && localtime_r(&mtime, &local))
        std::strftime(date, sizeof(date), "%Y-%m-%d %H:%M", &local);
    text(242, top + 42, date, selected ? kWhite : kDate);
    if (selected)
        text(420, top + 84, "SELECT", kGold);
}

void draw_panel()
{
    fill(0, 0, kStatePanelWidth, kStatePanelHeight, kBackground);
    fill(0, 0, kStatePanelWidth, 40, kBar);
    text(20, 12, "SAVE STATES", kGold, 2);
    text(384, 16, "SELECT+R MENU", kHint);
    if (!s.thumbs_scanned)
        rescan_thumbs();

    int32_t count = slot_count();
    int32_t first = s.selected - 1;
    if (first > count - kShownSlots)
        first = count - kShownSlots;
    if (first < 0)
        first = 0;
    char counter[32];
    std::snprintf(counter, sizeof(counter), "%02d-%02d / %02d", first + 1, first + kShownSlots, count);
    text(20, 42, counter, kCounter);
    for (int32_t row = 0; row < kShownSlots; row++)
        draw_card(first + row, row);

    fill(0, 388, kStatePanelWidth, 60, kBar);
    button(20, 398, 'A', kButtonA);
    text(44, 402, "LOAD", kLabel);
    button(116, 398, 'X', kButtonX);
    text(140, 402, "SAVE", kLabel);
    button(212, 398, 'B', kButtonB);
    text(236, 402, "BACK", kLabel);
    text(316, 402, "UP DOWN SLOT", kCounter);
    text(20, 422,
         s.mirror ? "NETPLAY: THE HOST CONTROLS THIS MENU" : "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK",
         kHint);
    if (s.status[0])
        text(20, 436, s.status, kGold);
    s.dirty = false;
}

// The slot a key selects, or -1.
int32_t slot_for_key(int32_t key)
{
    if (key >= '1' && key <= '9')
        return key - '1';
    switch (key) {
    case '0':
        return 9;
    case '-':
        return 10;
    case '=':
        return 11;
    case 'q':
        return kQuickSlot;
    default:
        return -1;
    }
}

} // namespace

// ---- the host's calls ---------------------------------------------------------------------------------

void snes_savestate_menu_set_compose(StateThumbnailComposeFn composer)
{
    s.compose = composer;
}

void snes_savestate_menu_note_frame(const uint32_t *pixels, int32_t width, int32_t height)
{
    if (s.open || !pixels || width < 1 || height < 1)
        return;
    downscale_into_live(pixels, width, height);
}

int32_t snes_savestate_menu_poll_open(uint32_t bits)
{
    uint32_t previous = s.prev_inputs;
    s.prev_inputs = bits;
    if (s.open || (bits & kPadSelectR) != kPadSelectR || (previous & kPadSelectR) == kPadSelectR)
        return 0;
    if (netplay_on()) {
        // Only the host opens the shared menu, and only when the netplay layer can pause every peer.
        if (!snes_netplay_is_host() || !snes_netplay_menu_open())
            return 0;
        open_panel();
        if (s.selected >= kNetplaySlotCount)
            s.selected = 0;
        set_status("PAUSING EVERY PEER ON ONE FRAME...");
        return 1;
    }
    open_panel();
    return 1;
}

void snes_savestate_menu_poll_nav(uint32_t bits, uint32_t now_ms)
{
    if (!s.open)
        return;
    uint32_t pressed = bits & ~s.prev_inputs;
    s.prev_inputs = bits;
    if (!may_act())
        return;
    if (((pressed & kPadSelectR) && (bits & kPadSelectR) == kPadSelectR) || (pressed & kPadB)) {
        request_close();
        return;
    }
    if (pressed & kPadA) {
        submit(false);
        return;
    }
    if (pressed & kPadX) {
        submit(true);
        return;
    }
    int32_t direction = (bits & kPadDown) ? 1 : (bits & kPadUp) ? -1 : 0;
    if (direction == 0) {
        s.repeat_dir = 0;
        return;
    }
    if (direction != s.repeat_dir) {
        s.repeat_dir = direction;
        s.repeat_next = now_ms + kRepeatFirstMs;
        move_selection(direction);
        return;
    }
    if ((int32_t)(now_ms - s.repeat_next) < 0)
        return;
    s.repeat_next = now_ms + kRepeatNextMs;
    move_selection(direction);
}

void snes_savestate_menu_handle_key(int32_t key, int32_t repeat)
{
    if (!s.open || repeat || !may_act())
        return;
    if (key == kKeyBackspace || key == kKeyEscape) {
        request_close();
        return;
    }
    int32_t slot = slot_for_key(key);
    if (slot < 0 || slot >= slot_count())
        return;
    select_slot(slot);
    if (netplay_on())
        snes_netplay_menu_cursor();
}

int32_t snes_savestate_menu_is_open()
{
    return s.open ? 1 : 0;
}

int32_t snes_savestate_menu_selected()
{
    return s.selected;
}

void snes_savestate_menu_close()
{
    s.open = false;
    s.mirror = false;
    s.repeat_dir = 0;
    s.input_guard = s.prev_inputs;
    s.status[0] = 0;
    s.dirty = true;
}

uint32_t snes_savestate_menu_filter_guest_input(uint32_t bits)
{
    uint32_t passed = bits & ~s.input_guard;
    s.input_guard &= bits;
    return passed;
}

int32_t snes_savestate_menu_overlay_image(const uint32_t **pixels, int32_t *width, int32_t *height)
{
    if (s.open && s.dirty)
        draw_panel();
    if (pixels)
        *pixels = s.open ? s.panel : nullptr;
    if (width)
        *width = s.open ? kStatePanelWidth : 0;
    if (height)
        *height = s.open ? kStatePanelHeight : 0;
    return s.open ? 1 : 0;
}

void snes_savestate_menu_note_slot_saved(int32_t slot)
{
    if (slot < 0 || slot >= kStateSlotCount)
        return;
    char path[kSaveAuxPathSize];
    if (s.have_live_thumb && thumb_path(slot, path, sizeof(path)))
        snes_savestate_menu_write_thumb(path, s.live_thumb);
    rescan_thumbs();
    s.dirty = true;
}

SlotFileState snes_savestate_menu_slot_state(int32_t slot)
{
    return slot >= 0 ? slot_file(slot, nullptr) : kSlotFileEmpty;
}

void snes_savestate_menu_say_result(int32_t slot, SlotResult result)
{
    if (slot < 0 || result < kSlotSaved || result > kSlotUnreadable || push_slot_toast(slot, result))
        return;
    char text[kStatusMax + 1];
    if (slot_status_text(slot, result, text, sizeof(text)))
        snes_osd_push(text, 0);
}

void snes_savestate_menu_viewport(int32_t width, int32_t height, int32_t *out_x, int32_t *out_y, int32_t *out_w,
                                  int32_t *out_h)
{
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (width >= 1 && height >= 1) {
        if (3 * (int64_t)width > 4 * (int64_t)height) {
            w = (int32_t)(4 * (int64_t)height / 3);
            h = height;
            x = (width - w) / 2;
        } else {
            w = width;
            h = (int32_t)(3 * (int64_t)width / 4);
            y = h == 0 ? 0 : (height - h) / 2;
        }
    }
    if (out_x)
        *out_x = x;
    if (out_y)
        *out_y = y;
    if (out_w)
        *out_w = w;
    if (out_h)
        *out_h = h;
}

// ---- netplay entry points ----------------------------------------------------------------------------

void snes_savestate_menu_netplay_show()
{
    open_panel();
    if (s.selected >= kNetplaySlotCount)
        s.selected = 0;
    s.mirror = !snes_netplay_is_host();
}

void snes_savestate_menu_netplay_hide()
{
    if (s.open)
        snes_savestate_menu_close();
}

void snes_savestate_menu_netplay_cursor(int32_t slot)
{
    if (slot < 0 || slot >= kNetplaySlotCount)
        return;
    s.selected = slot;
    s.dirty = true;
}

void snes_savestate_menu_netplay_status(const char *format, int32_t slot)
{
    if (!format)
        return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(s.status, sizeof(s.status), format, slot + 1);
#pragma GCC diagnostic pop
    s.thumbs_scanned = false;
    s.dirty = true;
}

int32_t snes_savestate_menu_netplay_write_slot(int32_t slot)
{
    if (slot < 0 || slot >= kNetplaySlotCount)
        return 0;
    RtlEnsureSaveDir();
    char path[kSavePathSize];
    if (!slot_path(slot, path, sizeof(path)) || !RtlSaveSnapshot(path))
        return 0;
    refresh_thumb(slot);
    return 1;
}

// ---- the side file -----------------------------------------------------------------------------------

bool snes_savestate_menu_read_thumb(const char *path, uint32_t *pixels)
{
    FILE *file = platform_fopen_regular(path);
    if (!file) {
        if (errno != ENOENT)
            std::fprintf(stderr, "[savestate_menu] thumbnail %s refused: %s\n", path, std::strerror(errno));
        return false;
    }
    static uint8_t bytes[kStateThumbFileSize];
    auto word = [](const uint8_t *p) {
        return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    };
    size_t got = std::fread(bytes, 1, kThumbHeaderBytes, file);
    const char *wrong = nullptr;
    char why[96];
    if (got < (size_t)kThumbHeaderBytes) {
        std::snprintf(why, sizeof(why), "only %zu bytes, no whole header", got);
        wrong = why;
    } else if (word(bytes) != kStateThumbMagic) {
        std::snprintf(why, sizeof(why), "wrong magic 0x%08X", word(bytes));
        wrong = why;
    } else if (word(bytes + 4) != (uint32_t)kStateThumbWidth || word(bytes + 8) != (uint32_t)kStateThumbHeight) {
        std::snprintf(why, sizeof(why), "%ux%u, not %dx%d", word(bytes + 4), word(bytes + 8), kStateThumbWidth,
                      kStateThumbHeight);
        wrong = why;
    } else {
        // A file too short by its size is refused without reading its pixels.
        struct stat info;
        if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size < kStateThumbFileSize)
            got = (size_t)info.st_size;
        else
            got += std::fread(bytes + kThumbHeaderBytes, 1, sizeof(bytes) - kThumbHeaderBytes, file);
        if (got < sizeof(bytes)) {
            std::snprintf(why, sizeof(why), "short, %zu of %d bytes", got, kStateThumbFileSize);
            wrong = why;
        }
    }
    std::fclose(file);
    if (wrong) {
        std::fprintf(stderr, "[savestate_menu] thumbnail %s refused: %s\n", path, wrong);
        return false;
    }
    for (int32_t i = 0; i < kStateThumbPixels; i++)
        pixels[i] = word(bytes + kThumbHeaderBytes + 4 * i);
    return true;
}

bool snes_savestate_menu_write_thumb(const char *path, const uint32_t *pixels)
{
    static uint8_t bytes[kStateThumbFileSize];
    auto put = [](uint8_t *p, uint32_t value) {
        p[0] = (uint8_t)value;
        p[1] = (uint8_t)(value >> 8);
        p[2] = (uint8_t)(value >> 16);
        p[3] = (uint8_t)(value >> 24);
    };
    put(bytes, kStateThumbMagic);
    put(bytes + 4, kStateThumbWidth);
    put(bytes + 8, kStateThumbHeight);
    for (int32_t i = 0; i < kStateThumbPixels; i++)
        put(bytes + kThumbHeaderBytes + 4 * i, pixels[i]);
    if (platform_replace_file(path, bytes, sizeof(bytes)))
        return true;
    std::fprintf(stderr, "[savestate_menu] could not write thumbnail %s: %s; the previous one is kept\n", path,
                 std::strerror(errno));
    return false;
}
