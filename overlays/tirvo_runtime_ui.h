// Runtime settings overlay: an in-game settings menu that a game front end opens over the running game.
// The settings are records of the front end, grouped into sections and nested folders by a "/"-separated
// path, and read or written through the front end's callbacks. This module is the model only (sections,
// pages, focus, input events, confirmations, status line and toast); two renderers draw it: the software
// one below (tirvo_runtime_ui_render_argb8888) and the Dear ImGui view (launcher/runtime_ui_imgui.h).
// Threading: one overlay belongs to the thread that drives it (normally the front end's main thread); the
// callbacks run on that thread. Every operation accepts a null overlay and then does nothing (0 or null).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum : int32_t {
    kTirvoRuntimeUiSwitch = 0,
    kTirvoRuntimeUiNumber = 1,
    kTirvoRuntimeUiChoice = 2,
    kTirvoRuntimeUiAction = 3,
    kTirvoRuntimeUiText = 4,
};

// Input events of tirvo_runtime_ui_handle_input.
enum : int32_t {
    kTirvoRuntimeUiMenu = 0,
    kTirvoRuntimeUiBack = 1,
    kTirvoRuntimeUiUp = 2,
    kTirvoRuntimeUiDown = 3,
    kTirvoRuntimeUiLeft = 4,
    kTirvoRuntimeUiRight = 5,
    kTirvoRuntimeUiAccept = 6,
};

// Descriptor flags.
constexpr uint32_t kTirvoRuntimeUiTouchLayout = 1u << 0;

// One setting. The texts and arrays belong to the front end and must outlive the overlay.
struct TirvoRuntimeUiItem {
    const char *key;      // stable identifier ("display.fullscreen"); confirmations compare it
    const char *section;  // "Section/Folder/Sub"; null or empty: the section "Settings"
    const char *label;
    const char *help;     // one line, may be null
    int32_t type;         // kTirvoRuntimeUiSwitch .. kTirvoRuntimeUiText
    int32_t min, max;     // range of a number or choice
    int32_t step;         // number increment; below 1 counts as 1
    const char *const *choices = nullptr;   // choice labels; null shows the values as numbers
    size_t choice_count = 0;                // 0: max - min + 1
    const int32_t *choice_values = nullptr; // value of each choice; null: min, min + 1, ...
};

// What the front end hands to tirvo_runtime_ui_create (copied). Every callback gets `user` first and may
// be null, in which case the feature it serves is absent.
struct TirvoRuntimeUiDesc {
    const char *title;     // null: "Settings"
    const char *subtitle;  // may be null
    const TirvoRuntimeUiItem *items;
    size_t item_count;
    void *user;
    // Stores the item's current value in *out and returns nonzero; 0 when there is none.
    int (*get_value)(void *user, const TirvoRuntimeUiItem *item, int32_t *out);
    // Nonzero when the value was accepted.
    int (*set_value)(void *user, const TirvoRuntimeUiItem *item, int32_t value);
    // Runs an action; nonzero when it ran.
    int (*activate)(void *user, const TirvoRuntimeUiItem *item);
    // Zero shows the item disabled; a null slot enables every item.
    int (*is_enabled)(void *user, const TirvoRuntimeUiItem *item);
    // After every accepted change.
    void (*on_changed)(void *user);
    // When the overlay opens (1) or closes (0).
    void (*on_open)(void *user, int open);
    // Writes the item's text into buffer (capacity bytes, terminated); nonzero when it did.
    int (*get_text)(void *user, const TirvoRuntimeUiItem *item, char *buffer, size_t capacity);
    // Nonzero when the text was accepted.
    int (*commit_text)(void *user, const TirvoRuntimeUiItem *item, const char *text);
    const char *system;        // console code that picks the colours ("snes", "psx", ...)
    const char *select_label;  // footer names of the accept and back buttons; null: "Select", "Back"
    const char *back_label;
    uint32_t flags;            // kTirvoRuntimeUiTouchLayout
};

// The standard overlay of a console front end, built from a capability mask (bit n offers one setting).
struct TirvoRuntimeUiStandardDesc {
    TirvoRuntimeUiDesc base;  // its items are ignored
    uint64_t capabilities;
    uint32_t view_modes;      // bit 1: fixed 16:9, bit 2: adaptive ("Native" is always offered)
    const char *view_mode_labels[3];  // overrides of "Native", "16:9 fixed", "Adaptive"; null keeps them
    int32_t window_scale_max;         // below 1: 8
    int32_t resolution_scale_max;     // below 1: 8
    const TirvoRuntimeUiItem *extra_items;  // appended after the standard ones (copied)
    size_t extra_item_count;
    int32_t state_slot_max;           // below 1: 10
};

constexpr int32_t kTirvoRuntimeUiMaxDepth = 8;
constexpr size_t kTirvoRuntimeUiPathMax = 191;
constexpr size_t kTirvoRuntimeUiStatusMax = 47;
constexpr size_t kTirvoRuntimeUiEditSize = 128;
constexpr size_t kTirvoRuntimeUiToastTitleMax = 95;
constexpr size_t kTirvoRuntimeUiToastBodyMax = 319;

// The overlay. Its fields are readable by the renderers; changes go through the operations below.
struct TirvoRuntimeUi {
    TirvoRuntimeUiDesc desc;
    std::vector<std::string> sections;  // in order of first appearance
    int32_t section;                    // current section
    int32_t entry;                      // current entry of the page (0 on the section list)
    int32_t open;
    int32_t in_section;                 // focus on the page rather than the section list
    char folder[kTirvoRuntimeUiPathMax + 1];  // folder path inside the section, "" at its top level
    int32_t depth;
    int32_t entry_stack[kTirvoRuntimeUiMaxDepth];  // entry index from which each folder was entered
    char status[kTirvoRuntimeUiStatusMax + 1];
    int32_t status_frames;   // frames at 60 per second while the status shows
    float status_fraction;   // part of a frame already elapsed (the ImGui view counts real time)
    const TirvoRuntimeUiItem *pending;  // item whose confirmation is pending
    int32_t text_input;
    char edit[kTirvoRuntimeUiEditSize];
    float dim;       // backdrop dimming 0..1
    float opacity;   // panel opacity 0..1
    char toast_title[kTirvoRuntimeUiToastTitleMax + 1];
    char toast_body[kTirvoRuntimeUiToastBodyMax + 1];
    // Built by tirvo_runtime_ui_create_standard (empty otherwise).
    std::vector<TirvoRuntimeUiItem> owned_items;
    std::vector<const char *> view_mode_labels;
    std::vector<int32_t> view_mode_values;
    std::vector<const char *> confirm_texts;  // per item, null for none; empty when no item asks twice
};

TirvoRuntimeUi *tirvo_runtime_ui_create(const TirvoRuntimeUiDesc *desc);
TirvoRuntimeUi *tirvo_runtime_ui_create_standard(const TirvoRuntimeUiStandardDesc *desc);
void tirvo_runtime_ui_destroy(TirvoRuntimeUi *ui);

void tirvo_runtime_ui_open(TirvoRuntimeUi *ui);
void tirvo_runtime_ui_close(TirvoRuntimeUi *ui);
int tirvo_runtime_ui_is_open(const TirvoRuntimeUi *ui);
// event: kTirvoRuntimeUiMenu .. kTirvoRuntimeUiAccept; presses only (pressed = 0 is ignored); repeat marks
// an auto-repeated press. Returns 1 when the overlay consumed the event.
int tirvo_runtime_ui_handle_input(TirvoRuntimeUi *ui, int32_t event, int pressed, int repeat);

int tirvo_runtime_ui_enter_section(TirvoRuntimeUi *ui, int32_t index);
void tirvo_runtime_ui_leave_section(TirvoRuntimeUi *ui);
int32_t tirvo_runtime_ui_page_entry_count(const TirvoRuntimeUi *ui);
// The entry's item, or null for a folder entry, whose name goes into name (cut to capacity - 1). The
// buffer is emptied first.
const TirvoRuntimeUiItem *tirvo_runtime_ui_page_entry(const TirvoRuntimeUi *ui, int32_t index, char *name,
                                                      size_t capacity);
int tirvo_runtime_ui_enter_folder(TirvoRuntimeUi *ui, int32_t index);
int tirvo_runtime_ui_leave_folder(TirvoRuntimeUi *ui);
// "Section > Folder > Sub"; stops copying where 4 bytes would no longer fit.
void tirvo_runtime_ui_page_title(const TirvoRuntimeUi *ui, char *buffer, size_t capacity);
int32_t tirvo_runtime_ui_section_item_count(const TirvoRuntimeUi *ui, int32_t section);
const TirvoRuntimeUiItem *tirvo_runtime_ui_section_item(const TirvoRuntimeUi *ui, int32_t section, int32_t n);

int tirvo_runtime_ui_item_enabled(const TirvoRuntimeUi *ui, const TirvoRuntimeUiItem *item);
int tirvo_runtime_ui_current_value(const TirvoRuntimeUi *ui, const TirvoRuntimeUiItem *item, int32_t *out);
// Changes or runs the current entry: direction -1/+1, accept for the accept button, repeat for an
// auto-repeated press. Returns 1 when something changed, ran or asked for confirmation.
int tirvo_runtime_ui_adjust_current(TirvoRuntimeUi *ui, int32_t direction, int accept, int repeat);
void tirvo_runtime_ui_current_text(const TirvoRuntimeUi *ui, const TirvoRuntimeUiItem *item, char *buffer,
                                   size_t capacity);
int tirvo_runtime_ui_commit_text(TirvoRuntimeUi *ui, const TirvoRuntimeUiItem *item, const char *text);
int tirvo_runtime_ui_wants_text_input(const TirvoRuntimeUi *ui);
void tirvo_runtime_ui_set_backdrop(TirvoRuntimeUi *ui, float dim, float opacity);
void tirvo_runtime_ui_set_status(TirvoRuntimeUi *ui, const char *text);
int tirvo_runtime_ui_confirm(TirvoRuntimeUi *ui, const TirvoRuntimeUiItem *item, const char *text);
void tirvo_runtime_ui_set_toast(TirvoRuntimeUi *ui, const char *title, const char *body);
int tirvo_runtime_ui_toast_visible(const TirvoRuntimeUi *ui);

// ---- for the renderers -----------------------------------------------------------------------------------
// Selects a section without moving focus (entry 0, no folder when it changes).
void tirvo_runtime_ui_select_section(TirvoRuntimeUi *ui, int32_t index);
// Selects an entry of the current page and puts focus on the page.
void tirvo_runtime_ui_select_entry(TirvoRuntimeUi *ui, int32_t index);
void tirvo_runtime_ui_end_text_input(TirvoRuntimeUi *ui);
// Lets `frames` (60 per second, fractions carried) of the status time pass.
void tirvo_runtime_ui_tick_status(TirvoRuntimeUi *ui, float frames);

// Draws the open overlay and the toast into 32-bit 0xAARRGGBB pixels (rows pitch bytes apart) and lets one
// frame of the status pass. Nothing when a pointer is null, a size is below 1 or pitch < width * 4.
void tirvo_runtime_ui_render_argb8888(TirvoRuntimeUi *ui, uint32_t *pixels, int32_t width, int32_t height,
                                      int32_t pitch);
