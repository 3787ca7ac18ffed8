// Runtime settings overlay model: sections and folder pages derived from the items' paths, focus and
// navigation, the adjust rules per setting type, confirmations of dangerous actions, status and toast.
// Threading: the thread that owns the overlay (see the header).
#include "overlays/tirvo_runtime_ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

namespace {

// Shown as the section name of an item whose section text is null or empty; it becomes a section
// of its own like any other.
constexpr const char *kDefaultSection = "Settings";
// Frames a confirmation prompt, or a status set through tirvo_runtime_ui_set_status, stays up; a
// second press counts as confirming only while these frames last.
constexpr int32_t kConfirmFrames = 180;
// Frames the short "Saved" and "Done" notices stay up.
constexpr int32_t kDoneFrames = 90;

// Copies at most capacity - 1 bytes and always terminates; a null src yields an empty string.
// Example: capacity 4 and "Volume" give "Vol".
void copy_text(char *dst, size_t capacity, const char *src)
{
    if (!dst || capacity == 0)
        return;
    size_t n = src ? std::min(std::strlen(src), capacity - 1) : 0;
    if (n)
        std::memcpy(dst, src, n);
    dst[n] = '\0';
}

bool empty_text(const char *s) { return !s || !*s; }

// A path is valid when it does not begin with "/" and has no empty component.
bool path_valid(const char *path)
{
    // Empty is accepted here; item_path maps an empty section to the default before it asks.
    if (empty_text(path))
        return true;
    std::string_view p(path);
    // A trailing slash is refused as well as a leading one, since either leaves an empty first or
    // last component.
    if (p.front() == '/' || p.back() == '/')
        return false;
    return p.find("//") == std::string_view::npos;
}

// The item's full section path ("Settings" for none), or empty when the path is invalid.
std::string_view item_path(const TirvoRuntimeUiItem &item)
{
    // The view points at the literal, so callers may keep it for as long as the program runs.
    if (empty_text(item.section))
        return kDefaultSection;
    // Callers skip items that get an empty path, so an item with a malformed section appears in no
    // section and on no page.
    if (!path_valid(item.section))
        return {};
    return item.section;
}

std::string current_page_path(const TirvoRuntimeUi *ui)
{
    // Empty when no section is selected in range, for example when every item had an invalid path
    // and no section was built; callers treat an empty page as having no entries.
    if (ui->section < 0 || ui->section >= int32_t(ui->sections.size()))
        return {};
    std::string path = ui->sections[size_t(ui->section)];
    // The page path is the section name plus the folder chain, e.g. section "Display" and folder
    // "Advanced/Color" give "Display/Advanced/Color".
    if (ui->folder[0]) {
        path += '/';
        path += ui->folder;
    }
    return path;
}

// One row of a page as built by page_entries; the name views point into the items' section strings
// and are valid only while those strings are.
struct PageEntry {
    const TirvoRuntimeUiItem *item;  // null for a folder
    std::string_view name;           // folder name
};

// The current page: items whose path equals the page path and, for each distinct next component below
// it, one folder entry at the place of the first item inside that folder.
std::vector<PageEntry> page_entries(const TirvoRuntimeUi *ui)
{
    // Rebuilt on every call, so entry indexes are positions in this list and move whenever the
    // item set or the folder changes.
    std::vector<PageEntry> entries;
    std::string page = current_page_path(ui);
    if (page.empty())
        return entries;
    for (size_t i = 0; i < ui->desc.item_count; i++) {
        const TirvoRuntimeUiItem &item = ui->desc.items[i];
        std::string_view path = item_path(item);
        if (path.empty())
            continue;
        if (path == page) {
            entries.push_back({&item, {}});
            continue;
        }
        // The separator check keeps a sibling with a longer name out: page "Display" must not
        // claim "DisplayX/Foo".
        if (path.size() <= page.size() || path.compare(0, page.size(), page) != 0 || path[page.size()] != '/')
            continue;
        // Only the first component below the page becomes a folder; e.g. page "Display" and path
        // "Display/Advanced/Color" give the folder "Advanced", which is entered before "Color" is
        // shown.
        std::string_view rest = path.substr(page.size() + 1);
        std::string_view name = rest.substr(0, rest.find('/'));
        // A folder appears once however many items lie beneath it, at the position of the first
        // such item.
        bool seen = std::any_of(entries.begin(), entries.end(),
                                [&](const PageEntry &e) { return !e.item && e.name == name; });
        if (!seen)
            entries.push_back({nullptr, name});
    }
    return entries;
}

void set_status_for(TirvoRuntimeUi *ui, const char *text, int32_t frames)
{
    copy_text(ui->status, sizeof ui->status, text);
    // An empty text gives zero frames, so nothing counts down and no confirmation can be matched
    // against it.
    ui->status_frames = ui->status[0] ? frames : 0;
    ui->status_fraction = 0.0f;
    // Any new status drops a pending confirmation; callers that start one set pending after this
    // call.
    ui->pending = nullptr;
}

void clear_confirmation(TirvoRuntimeUi *ui)
{
    // Without a pending confirmation the status is left alone, so a "Saved" or "Done" notice
    // survives a close.
    if (!ui->pending)
        return;
    ui->pending = nullptr;
    ui->status[0] = '\0';
    ui->status_frames = 0;
    ui->status_fraction = 0.0f;
}

void focus_section_list(TirvoRuntimeUi *ui)
{
    ui->in_section = 0;
    ui->entry = 0;
    ui->folder[0] = '\0';
    ui->depth = 0;
}

bool same_key(const TirvoRuntimeUiItem *a, const TirvoRuntimeUiItem *b)
{
    // Items match by address or by equal non-null keys, so a confirmation started on one item copy
    // is accepted from another with the same key.
    if (!a || !b)
        return false;
    if (a == b)
        return true;
    return a->key && b->key && std::strcmp(a->key, b->key) == 0;
}

bool confirmation_pending_for(const TirvoRuntimeUi *ui, const TirvoRuntimeUiItem *item)
{
    // The confirmation expires with its status: once tick_status has run status_frames down to
    // zero, the next press asks again.
    return ui->pending && ui->status_frames > 0 && same_key(ui->pending, item);
}

const char *confirm_text_of(const TirvoRuntimeUi *ui, const TirvoRuntimeUiItem *item)
{
    // Only items stored in owned_items can carry a confirmation text; confirm_texts is indexed in
    // parallel with owned_items, so an item outside that array gets none.
    if (ui->confirm_texts.empty() || ui->owned_items.empty())
        return nullptr;
    const TirvoRuntimeUiItem *first = ui->owned_items.data();
    if (item < first || item >= first + ui->owned_items.size())
        return nullptr;
    return ui->confirm_texts[size_t(item - first)];
}

void value_changed(TirvoRuntimeUi *ui)
{
    set_status_for(ui, "Saved", kDoneFrames);
    if (ui->desc.on_changed)
        ui->desc.on_changed(ui->desc.user);
}

// Result lies in 0..n-1 even for negative a, e.g. a = -1, n = 3 gives (-1 + 3) % 3 = 2. Callers
// pass n >= 1.
int32_t positive_mod(int64_t a, int64_t n) { return int32_t(((a % n) + n) % n); }

// The value a choice moves to from v.
int32_t next_choice(const TirvoRuntimeUiItem &item, int32_t v, int32_t direction)
{
    // With no choice_count the range min..max counts as the choices, in 64-bit so a wide range
    // cannot overflow.
    int64_t n = item.choice_count ? int64_t(item.choice_count) : int64_t(item.max) - item.min + 1;
    if (item.choice_values) {
        // A current value absent from choice_values is treated as index 0, so the first step lands
        // next to the first entry.
        int64_t i = 0;
        for (int64_t k = 0; k < n; k++)
            if (item.choice_values[k] == v) {
                i = k;
                break;
            }
        // Adding n before the step keeps the operand non-negative; e.g. values {0, 2}, v = 2,
        // direction +1: i = 1, (1 + 2 + 1) mod 2 = 0, giving value 0.
        return item.choice_values[positive_mod(direction > 0 ? i + n + 1 : i + n - 1, n)];
    }
    int64_t offset = int64_t(v) - item.min;
    // Steps wrap inside min..max; e.g. min 0, max 2, v = 2, direction +1: offset 2, (3 + 2 + 1)
    // mod 3 = 0, giving 0.
    return int32_t(item.min + positive_mod(direction > 0 ? n + offset + 1 : n + offset - 1, n));
}

int adjust_value(TirvoRuntimeUi *ui, const TirvoRuntimeUiItem &item, int32_t direction, int repeat)
{
    const TirvoRuntimeUiDesc &d = ui->desc;
    int32_t v = 0;
    // Nothing changes unless the current value can be read and a setter exists.
    if (!d.set_value || !d.get_value || !d.get_value(d.user, &item, &v))
        return 0;
    int32_t next = v;
    if (item.type == kTirvoRuntimeUiSwitch) {
        // A held key does not toggle a switch over and over; any nonzero value counts as on and
        // goes to 0.
        if (repeat)
            return 0;
        next = v == 0 ? 1 : 0;
    } else if (item.type == kTirvoRuntimeUiChoice) {
        int64_t n = item.choice_count ? int64_t(item.choice_count) : int64_t(item.max) - item.min + 1;
        if (n < 1)
            return 0;
        next = next_choice(item, v, direction);
    } else {
        // A step below 1 counts as 1; the result clamps to min..max without wrapping, e.g. step 10
        // from 95 with max 100 gives 100. A max below min clamps to min.
        int64_t step = std::max(item.step, 1);
        int64_t moved = direction > 0 ? int64_t(v) + step : int64_t(v) - step;
        next = int32_t(std::clamp<int64_t>(moved, item.min, std::max(item.min, item.max)));
    }
    // Reports no change when the value stays the same (already at a limit) or the setter refuses;
    // only a real change shows "Saved" and calls on_changed.
    if (next == v || !d.set_value(d.user, &item, next))
        return 0;
    value_changed(ui);
    return 1;
}

int run_action(TirvoRuntimeUi *ui, const TirvoRuntimeUiItem &item, int accept, int repeat)
{
    // Actions run only on a fresh accept press, never on Left/Right or key repeat.
    if (!accept || repeat || !ui->desc.activate)
        return 0;
    const char *confirm = confirm_text_of(ui, &item);
    // The first press only shows the prompt and marks the item pending; set_status_for clears
    // pending, hence the order. A second press while the prompt is showing falls through and
    // activates.
    if (confirm && !confirmation_pending_for(ui, &item)) {
        set_status_for(ui, confirm, kConfirmFrames);
        ui->pending = &item;
        return 1;
    }
    // The confirmation is consumed before activating, so a failing activate still needs two
    // presses next time; "Done" is shown only when activate reports success.
    ui->pending = nullptr;
    if (ui->desc.activate(ui->desc.user, &item))
        set_status_for(ui, "Done", kDoneFrames);
    return 1;
}

void begin_text_input(TirvoRuntimeUi *ui, const TirvoRuntimeUiItem &item)
{
    ui->edit[0] = '\0';
    if (!ui->desc.get_text || !ui->desc.get_text(ui->desc.user, &item, ui->edit, sizeof ui->edit))
        ui->edit[0] = '\0';
    // Guarantees termination even if get_text filled the buffer without a terminator.
    ui->edit[sizeof ui->edit - 1] = '\0';
    ui->text_input = 1;
}

void build_sections(TirvoRuntimeUi *ui)
{
    // Sections are the distinct first components of the valid item paths, in the order their first
    // item appears.
    for (size_t i = 0; i < ui->desc.item_count; i++) {
        std::string_view path = item_path(ui->desc.items[i]);
        if (path.empty())
            continue;
        std::string name(path.substr(0, path.find('/')));
        if (std::find(ui->sections.begin(), ui->sections.end(), name) == ui->sections.end())
            ui->sections.push_back(std::move(name));
    }
}

// Resets every view and focus field and copies the description; the view-mode vectors and the
// owned items are left as built.
void init_record(TirvoRuntimeUi *ui, const TirvoRuntimeUiDesc &desc)
{
    ui->desc = desc;
    ui->section = 0;
    ui->entry = 0;
    ui->open = 0;
    ui->in_section = 0;
    ui->folder[0] = '\0';
    ui->depth = 0;
    std::fill(std::begin(ui->entry_stack), std::end(ui->entry_stack), 0);
    ui->status[0] = '\0';
    ui->status_frames = 0;
    ui->status_fraction = 0.0f;
    ui->pending = nullptr;
    ui->text_input = 0;
    ui->edit[0] = '\0';
    // Default dimming is 150 of 255.
    ui->dim = 150.0f / 255.0f;
    ui->opacity = 1.0f;
    ui->toast_title[0] = '\0';
    ui->toast_body[0] = '\0';
}

}  // namespace

TirvoRuntimeUi *tirvo_runtime_ui_create(const TirvoRuntimeUiDesc *desc)
{
    // A description without items is refused, so a created overlay has at least one item, though
    // every path may still be invalid.
    if (!desc || !desc->items || desc->item_count == 0)
        return nullptr;
    TirvoRuntimeUi *ui = new (std::nothrow) TirvoRuntimeUi;
    if (!ui)
        return nullptr;
    // Building sections allocates; an allocation failure frees the half-built overlay and reports
    // null rather than throwing to the caller.
    try {
        init_record(ui, *desc);
        build_sections(ui);
    } catch (const std::bad_alloc &) {
        delete ui;
        return nullptr;
    }
    return ui;
}

void tirvo_runtime_ui_destroy(TirvoRuntimeUi *ui)
{
    if (!ui)
        return;
    // An overlay destroyed while open reports a close first, so on_open calls stay paired.
    if (ui->open && ui->desc.on_open)
        ui->desc.on_open(ui->desc.user, 0);
    delete ui;
}

void tirvo_runtime_ui_open(TirvoRuntimeUi *ui)
{
    if (!ui)
        return;
    // Focus returns to the section list even when already open; on_open fires only on the
    // transition to open.
    focus_section_list(ui);
    if (ui->open)
        return;
    ui->open = 1;
    if (ui->desc.on_open)
        ui->desc.on_open(ui->desc.user, 1);
}

void tirvo_runtime_ui_close(TirvoRuntimeUi *ui)
{
    if (!ui)
        return;
    // Text entry and a pending confirmation are dropped even when the overlay is already closed.
    ui->text_input = 0;
    clear_confirmation(ui);
    if (!ui->open)
        return;
    ui->open = 0;
    focus_section_list(ui);
    if (ui->desc.on_open)
        ui->desc.on_open(ui->desc.user, 0);
}

int tirvo_runtime_ui_is_open(const TirvoRuntimeUi *ui) { return ui && ui->open ? 1 : 0; }

int tirvo_runtime_ui_handle_input(TirvoRuntimeUi *ui, int32_t event, int pressed, int repeat)
{
    // Only presses in the range kTirvoRuntimeUiMenu to kTirvoRuntimeUiAccept are handled; releases
    // are never consumed.
    if (!ui || !pressed || event < kTirvoRuntimeUiMenu || event > kTirvoRuntimeUiAccept)
        return 0;
    // While closed, only a fresh Menu press is consumed and opens; everything else passes through.
    if (!ui->open) {
        if (event != kTirvoRuntimeUiMenu || repeat)
            return 0;
        tirvo_runtime_ui_open(ui);
        return 1;
    }
    switch (event) {
    case kTirvoRuntimeUiMenu:
        if (!repeat)
            tirvo_runtime_ui_close(ui);
        break;
    case kTirvoRuntimeUiBack:
        if (repeat)
            break;
        // Back climbs one level: folder to parent folder, section page to the section list,
        // section list to closed.
        if (!ui->in_section)
            tirvo_runtime_ui_close(ui);
        else if (ui->depth > 0)
            tirvo_runtime_ui_leave_folder(ui);
        else
            tirvo_runtime_ui_leave_section(ui);
        break;
    case kTirvoRuntimeUiUp:
    case kTirvoRuntimeUiDown: {
        int32_t delta = event == kTirvoRuntimeUiUp ? -1 : 1;
        if (!ui->in_section) {
            int32_t n = int32_t(ui->sections.size());
            // Moving wraps at both ends; e.g. 3 sections with section 0 and Up gives
            // positive_mod(-1, 3) = 2.
            ui->section = n > 0 ? positive_mod(int64_t(ui->section) + delta, n) : 0;
        } else {
            int32_t n = tirvo_runtime_ui_page_entry_count(ui);
            ui->entry = n > 0 ? positive_mod(int64_t(ui->entry) + delta, n) : 0;
        }
        break;
    }
    case kTirvoRuntimeUiLeft:
    case kTirvoRuntimeUiRight:
        if (ui->in_section)
            tirvo_runtime_ui_adjust_current(ui, event == kTirvoRuntimeUiLeft ? -1 : 1, 0, repeat);
        break;
    case kTirvoRuntimeUiAccept:
        // Inside a section, Accept behaves like Right with the accept flag, so numbers and choices
        // step forward and actions and folders activate.
        if (ui->in_section)
            tirvo_runtime_ui_adjust_current(ui, 1, 1, repeat);
        else if (!repeat)
            tirvo_runtime_ui_enter_section(ui, ui->section);
        break;
    }
    // Any handled event is consumed while open, even one that changed nothing, so it does not
    // reach the game.
    return 1;
}

int tirvo_runtime_ui_enter_section(TirvoRuntimeUi *ui, int32_t index)
{
    if (!ui || index < 0 || index >= int32_t(ui->sections.size()))
        return 0;
    ui->section = index;
    ui->in_section = 1;
    ui->entry = 0;
    ui->folder[0] = '\0';
    ui->depth = 0;
    return 1;
}

void tirvo_runtime_ui_leave_section(TirvoRuntimeUi *ui)
{
    if (ui)
        focus_section_list(ui);
}

int32_t tirvo_runtime_ui_page_entry_count(const TirvoRuntimeUi *ui)
{
    if (!ui)
        return 0;
    // Builds the whole page to count it, so this costs a pass over every item.
    return int32_t(page_entries(ui).size());
}

const TirvoRuntimeUiItem *tirvo_runtime_ui_page_entry(const TirvoRuntimeUi *ui, int32_t index, char *name,
                                                      size_t capacity)
{
    if (name && capacity)
        name[0] = '\0';
    if (!ui || index < 0)
        return nullptr;
    std::vector<PageEntry> entries = page_entries(ui);
    if (index >= int32_t(entries.size()))
        return nullptr;
    const PageEntry &e = entries[size_t(index)];
    // The name is filled only for a folder; for an item the buffer is left empty and the item is
    // returned.
    if (!e.item && name && capacity) {
        size_t n = std::min(e.name.size(), capacity - 1);
        std::memcpy(name, e.name.data(), n);
        name[n] = '\0';
    }
    return e.item;
}

int tirvo_runtime_ui_enter_folder(TirvoRuntimeUi *ui, int32_t index)
{
    // The depth limit protects entry_stack, which holds one saved entry per level.
    if (!ui || index < 0 || ui->depth >= kTirvoRuntimeUiMaxDepth)
        return 0;
    std::vector<PageEntry> entries = page_entries(ui);
    if (index >= int32_t(entries.size()) || entries[size_t(index)].item)
        return 0;
    std::string_view name = entries[size_t(index)].name;
    size_t used = std::strlen(ui->folder);
    size_t length = used + (used ? 1 : 0) + name.size();
    // A folder chain that would pass kTirvoRuntimeUiPathMax characters is refused rather than cut
    // short.
    if (length > kTirvoRuntimeUiPathMax)
        return 0;
    if (used)
        ui->folder[used++] = '/';
    std::memcpy(ui->folder + used, name.data(), name.size());
    ui->folder[length] = '\0';
    // The parent's cursor is saved so leave_folder returns to the folder's row.
    ui->entry_stack[ui->depth++] = ui->entry;
    ui->entry = 0;
    return 1;
}

int tirvo_runtime_ui_leave_folder(TirvoRuntimeUi *ui)
{
    if (!ui || ui->depth <= 0)
        return 0;
    // Dropping the last component; with no slash left the page is back at the section's top level.
    char *slash = std::strrchr(ui->folder, '/');
    if (slash)
        *slash = '\0';
    else
        ui->folder[0] = '\0';
    ui->entry = ui->entry_stack[--ui->depth];
    return 1;
}

void tirvo_runtime_ui_page_title(const TirvoRuntimeUi *ui, char *buffer, size_t capacity)
{
    if (!buffer || capacity == 0)
        return;
    buffer[0] = '\0';
    std::string path = ui ? current_page_path(ui) : std::string();
    size_t at = 0;
    for (char c : path) {
        // Stop while a separator and the terminator would not both fit.
        if (at + 4 > capacity)
            break;
        if (c == '/') {
            std::memcpy(buffer + at, " > ", 3);
            at += 3;
        } else {
            buffer[at++] = c;
        }
    }
    buffer[at] = '\0';
}

int32_t tirvo_runtime_ui_section_item_count(const TirvoRuntimeUi *ui, int32_t section)
{
    if (!ui || section < 0 || section >= int32_t(ui->sections.size()))
        return 0;
    int32_t count = 0;
    for (size_t i = 0; i < ui->desc.item_count; i++) {
        const char *path = ui->desc.items[i].section;
        // Only items whose section text equals the section name exactly are counted; items in
        // folders under it, and default-section items with empty text, are not.
        if (!empty_text(path) && ui->sections[size_t(section)] == path)
            count++;
    }
    return count;
}

const TirvoRuntimeUiItem *tirvo_runtime_ui_section_item(const TirvoRuntimeUi *ui, int32_t section, int32_t n)
{
    if (!ui || section < 0 || section >= int32_t(ui->sections.size()) || n < 0)
        return nullptr;
    for (size_t i = 0; i < ui->desc.item_count; i++) {
        const char *path = ui->desc.items[i].section;
        // The n-th match in item order, counted the same way as
        // tirvo_runtime_ui_section_item_count.
        if (!empty_text(path) && ui->sections[size_t(section)] == path && n-- == 0)
            return &ui->desc.items[i];
    }
    return nullptr;
}

int tirvo_runtime_ui_item_enabled(const TirvoRuntimeUi *ui, const TirvoRuntimeUiItem *item)
{
    if (!ui || !item)
        return 0;
    // Without an is_enabled hook every item counts as enabled.
    if (!ui->desc.is_enabled)
        return 1;
    return ui->desc.is_enabled(ui->desc.user, item) ? 1 : 0;
}

int tirvo_runtime_ui_current_value(const TirvoRuntimeUi *ui, const TirvoRuntimeUiItem *item, int32_t *out)
{
    if (!ui || !item || !out || !ui->desc.get_value)
        return 0;
    return ui->desc.get_value(ui->desc.user, item, out) ? 1 : 0;
}

int tirvo_runtime_ui_adjust_current(TirvoRuntimeUi *ui, int32_t direction, int accept, int repeat)
{
    if (!ui)
        return 0;
    std::vector<PageEntry> entries = page_entries(ui);
    if (ui->entry < 0 || ui->entry >= int32_t(entries.size()))
        return 0;
    const TirvoRuntimeUiItem *item = entries[size_t(ui->entry)].item;
    // A folder row only reacts to a fresh accept, which enters it.
    if (!item) {
        if (!accept || repeat)
            return 0;
        return tirvo_runtime_ui_enter_folder(ui, ui->entry);
    }
    if (!tirvo_runtime_ui_item_enabled(ui, item))
        return 0;
    switch (item->type) {
    case kTirvoRuntimeUiAction:
        return run_action(ui, *item, accept, repeat);
    case kTirvoRuntimeUiText:
        if (!accept || repeat)
            return 0;
        begin_text_input(ui, *item);
        return 1;
    case kTirvoRuntimeUiSwitch:
    case kTirvoRuntimeUiNumber:
    case kTirvoRuntimeUiChoice:
        return adjust_value(ui, *item, direction, repeat);
    default:
        return 0;
    }
}

void tirvo_runtime_ui_current_text(const TirvoRuntimeUi *ui, const TirvoRuntimeUiItem *item, char *buffer,
                                   size_t capacity)
{
    if (!buffer || capacity == 0)
        return;
    buffer[0] = '\0';
    if (!ui || !item || !ui->desc.get_text || !ui->desc.get_text(ui->desc.user, item, buffer, capacity))
        buffer[0] = '\0';
    // Terminated even if get_text did not do it.
    buffer[capacity - 1] = '\0';
}

int tirvo_runtime_ui_commit_text(TirvoRuntimeUi *ui, const TirvoRuntimeUiItem *item, const char *text)
{
    if (!ui || !item || !ui->desc.commit_text)
        return 0;
    if (!ui->desc.commit_text(ui->desc.user, item, text ? text : ""))
        return 0;
    // Text entry ends only when commit_text accepts; a refused text stays in edit mode.
    ui->text_input = 0;
    value_changed(ui);
    return 1;
}

int tirvo_runtime_ui_wants_text_input(const TirvoRuntimeUi *ui) { return ui && ui->open && ui->text_input ? 1 : 0; }

void tirvo_runtime_ui_set_backdrop(TirvoRuntimeUi *ui, float dim, float opacity)
{
    if (!ui)
        return;
    // A NaN would pass a plain clamp; it counts as 0.
    ui->dim = dim == dim ? std::clamp(dim, 0.0f, 1.0f) : 0.0f;
    ui->opacity = opacity == opacity ? std::clamp(opacity, 0.0f, 1.0f) : 0.0f;
}

void tirvo_runtime_ui_set_status(TirvoRuntimeUi *ui, const char *text)
{
    if (ui)
        set_status_for(ui, text, kConfirmFrames);
}

int tirvo_runtime_ui_confirm(TirvoRuntimeUi *ui, const TirvoRuntimeUiItem *item, const char *text)
{
    if (!ui || !item)
        return 0;
    if (confirmation_pending_for(ui, item)) {
        // A second call while the prompt is live confirms and clears pending but leaves the prompt
        // text until it runs out.
        ui->pending = nullptr;
        return 1;
    }
    // Returns 0 on the first call; the caller acts only when a later call returns 1.
    set_status_for(ui, text ? text : "Press again to confirm", kConfirmFrames);
    ui->pending = item;
    return 0;
}

void tirvo_runtime_ui_set_toast(TirvoRuntimeUi *ui, const char *title, const char *body)
{
    if (!ui)
        return;
    copy_text(ui->toast_title, sizeof ui->toast_title, title);
    copy_text(ui->toast_body, sizeof ui->toast_body, body);
}

int tirvo_runtime_ui_toast_visible(const TirvoRuntimeUi *ui)
{
    return ui && (ui->toast_title[0] || ui->toast_body[0]) ? 1 : 0;
}

void tirvo_runtime_ui_select_section(TirvoRuntimeUi *ui, int32_t index)
{
    // Reselecting the current section keeps its folder and cursor.
    if (!ui || index < 0 || index >= int32_t(ui->sections.size()) || index == ui->section)
        return;
    ui->section = index;
    ui->entry = 0;
    ui->folder[0] = '\0';
    ui->depth = 0;
}

void tirvo_runtime_ui_select_entry(TirvoRuntimeUi *ui, int32_t index)
{
    if (!ui || index < 0 || index >= tirvo_runtime_ui_page_entry_count(ui))
        return;
    ui->entry = index;
    // Selecting an entry also moves focus into the section.
    ui->in_section = 1;
}

void tirvo_runtime_ui_end_text_input(TirvoRuntimeUi *ui)
{
    if (ui)
        ui->text_input = 0;
}

void tirvo_runtime_ui_tick_status(TirvoRuntimeUi *ui, float frames)
{
    // The negated test also rejects a NaN frame count, not just zero and negatives.
    if (!ui || ui->status_frames <= 0 || !(frames > 0.0f))
        return;
    // Fractional frames carry over; e.g. 180 frames left and two ticks of 1.5: first 1 frame off
    // with 0.5 kept, then elapsed 2.0 takes 2 more, leaving 177 and no fraction.
    float elapsed = ui->status_fraction + frames;
    // Never takes more than what is left, so status_frames stops at zero.
    int32_t whole = int32_t(std::min(elapsed, float(ui->status_frames)));
    ui->status_frames -= whole;
    ui->status_fraction = ui->status_frames > 0 ? elapsed - float(whole) : 0.0f;
}

// ---- standard overlay ------------------------------------------------------------------------------------

namespace {

const char *const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
const char *const kTextureFilterChoices[] = {"Nearest", "Linear"};
const char *const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};
const char *const kViewModeNames[] = {"Native", "16:9 fixed", "Adaptive"};

TirvoRuntimeUiItem make_item(const char *key, const char *section, const char *label, const char *help,
                             int32_t type, int32_t min, int32_t max, int32_t step)
{
    TirvoRuntimeUiItem item{};
    item.key = key;
    item.section = section;
    item.label = label;
    item.help = help;
    item.type = type;
    item.min = min;
    item.max = max;
    item.step = step;
    return item;
}

TirvoRuntimeUiItem make_switch(const char *key, const char *section, const char *label, const char *help)
{
    return make_item(key, section, label, help, kTirvoRuntimeUiSwitch, 0, 1, 1);
}

TirvoRuntimeUiItem make_choice(const char *key, const char *section, const char *label, const char *help,
                               const char *const *choices, size_t count)
{
    TirvoRuntimeUiItem item =
        make_item(key, section, label, help, kTirvoRuntimeUiChoice, 0, int32_t(count) - 1, 1);
    item.choices = choices;
    item.choice_count = count;
    return item;
}

TirvoRuntimeUiItem make_action(const char *key, const char *section, const char *label, const char *help)
{
    return make_item(key, section, label, help, kTirvoRuntimeUiAction, 0, 0, 1);
}

// Values below 1 fall back, e.g. a window_scale_max of 0 gives 8.
int32_t or_default(int32_t value, int32_t fallback) { return value < 1 ? fallback : value; }

// One row of the standard set: the capability bit and how to build its item. Rows are in display order.
struct StandardRow {
    int bit;
    TirvoRuntimeUiItem (*build)(const TirvoRuntimeUiStandardDesc &d, TirvoRuntimeUi *ui);
    const char *confirm;
};

// Each row appears only when its bit is set in the capabilities; bit 19 brings both the dimming
// and the opacity rows.
const StandardRow kStandardRows[] = {
    {0, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_choice("display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.",
                            kFullscreenChoices, 3);
     }, nullptr},
    {1, [](const TirvoRuntimeUiStandardDesc &d, TirvoRuntimeUi *) {
         return make_item("display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.",
                          kTirvoRuntimeUiNumber, 1, or_default(d.window_scale_max, 8), 1);
     }, nullptr},
    {2, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *ui) {
         TirvoRuntimeUiItem item = make_choice("display.view_mode", "Display", "View mode",
                                               "Native, fixed widescreen, or live window aspect.",
                                               ui->view_mode_labels.data(), ui->view_mode_labels.size());
         item.min = 0;
         item.max = 2;
         // With choice_values set, next_choice steps through only the enabled modes, e.g. modes
         // {0, 2} move between Native and Adaptive.
         item.choice_values = ui->view_mode_values.data();
         return item;
     }, nullptr},
    {3, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_switch("display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.");
     }, nullptr},
    {19, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_item("display.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.",
                          kTirvoRuntimeUiNumber, 0, 100, 10);
     }, nullptr},
    {19, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_item("display.menu_opacity", "Display", "Menu opacity", "How solid the menus' backgrounds are.",
                          kTirvoRuntimeUiNumber, 0, 100, 10);
     }, nullptr},
    {4, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_switch("graphics.integer_scale", "Graphics", "Integer scaling",
                            "Snap output to whole native-pixel multiples.");
     }, nullptr},
    {5, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_switch("graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.");
     }, nullptr},
    {6, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_choice("graphics.texture_filter", "Graphics", "Texture filtering",
                            "Choose nearest or linear sampling.", kTextureFilterChoices, 2);
     }, nullptr},
    {16, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_choice("graphics.fmv_filter", "Graphics", "FMV filtering",
                            "Choose how full-motion video is scaled up.", kFmvFilterChoices, 4);
     }, nullptr},
    {7, [](const TirvoRuntimeUiStandardDesc &d, TirvoRuntimeUi *) {
         return make_item("graphics.resolution_scale", "Graphics", "Resolution scale",
                          "Set the internal rendering resolution.", kTirvoRuntimeUiNumber, 1,
                          or_default(d.resolution_scale_max, 8), 1);
     }, nullptr},
    {8, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_switch("graphics.color_correction", "Graphics", "Color correction",
                            "Use display-aware handheld color correction.");
     }, nullptr},
    {9, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_switch("graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.");
     }, nullptr},
    {10, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_switch("audio.enabled", "Audio", "Audio", "Enable or mute game audio output.");
     }, nullptr},
    {11, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_item("audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", kTirvoRuntimeUiNumber, 0,
                          100, 5);
     }, nullptr},
    {12, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_action("system.resume", "System", "Resume game", "Close settings and return to the game.");
     }, nullptr},
    {21, [](const TirvoRuntimeUiStandardDesc &d, TirvoRuntimeUi *) {
         return make_item("system.state_slot", "System", "State slot", "The slot Save state and Load state use.",
                          kTirvoRuntimeUiNumber, 1, or_default(d.state_slot_max, 10), 1);
     }, nullptr},
    {13, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_action("system.save_state", "System", "Save state", "Save the current state.");
     }, nullptr},
    {14, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_action("system.load_state", "System", "Load state", "Load the current state slot.");
     }, nullptr},
    {20, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_switch("system.pause_in_menu", "System", "Pause in menu", "Hold the game while a menu is open.");
     }, nullptr},
    {15, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_action("system.reset", "System", "Reset game", "Reset the emulated machine.");
     }, nullptr},
    {17, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_action("system.return_to_launcher", "System", "Return to launcher",
                            "Close the game, open the launcher. Press twice.");
     }, "Press again for the launcher"},
    {18, [](const TirvoRuntimeUiStandardDesc &, TirvoRuntimeUi *) {
         return make_action("system.quit", "System", "Quit game", "Close the game. Press twice.");
     }, "Press again to quit"},
};

// "Native" always, then the enabled modes; each label may be replaced by the front end.
void build_view_modes(TirvoRuntimeUi *ui, const TirvoRuntimeUiStandardDesc &d)
{
    for (int32_t mode = 0; mode < 3; mode++) {
        // Bit mode of view_modes enables that mode; bit 0 is ignored because Native is always
        // listed.
        if (mode > 0 && !(d.view_modes & (1u << mode)))
            continue;
        ui->view_mode_labels.push_back(d.view_mode_labels[mode] ? d.view_mode_labels[mode] : kViewModeNames[mode]);
        ui->view_mode_values.push_back(mode);
    }
}

bool has_bit(uint64_t mask, int bit) { return (mask >> bit) & 1u; }

}  // namespace

TirvoRuntimeUi *tirvo_runtime_ui_create_standard(const TirvoRuntimeUiStandardDesc *desc)
{
    if (!desc)
        return nullptr;
    TirvoRuntimeUi *ui = new (std::nothrow) TirvoRuntimeUi;
    if (!ui)
        return nullptr;
    try {
        build_view_modes(ui, *desc);
        // Confirmation texts are stored only if a row that asks twice can appear; then every owned
        // item gets an entry, null when it has none, so indexes match owned_items.
        bool asks_twice = has_bit(desc->capabilities, 17) || has_bit(desc->capabilities, 18);
        for (const StandardRow &row : kStandardRows) {
            if (!has_bit(desc->capabilities, row.bit))
                continue;
            ui->owned_items.push_back(row.build(*desc, ui));
            if (asks_twice)
                ui->confirm_texts.push_back(row.confirm);
        }
        // Extra items follow the standard rows and are copied, so the caller's array need not
        // outlive the overlay.
        for (size_t i = 0; desc->extra_items && i < desc->extra_item_count; i++) {
            ui->owned_items.push_back(desc->extra_items[i]);
            if (asks_twice)
                ui->confirm_texts.push_back(nullptr);
        }
        // A capability mask and extra list that give no item at all produce no overlay.
        if (ui->owned_items.empty()) {
            delete ui;
            return nullptr;
        }
        // The base description gets the owned items in place of its own, so items and sections
        // come only from the rows and extras.
        TirvoRuntimeUiDesc base = desc->base;
        base.items = ui->owned_items.data();
        base.item_count = ui->owned_items.size();
        init_record(ui, base);
        build_sections(ui);
    } catch (const std::bad_alloc &) {
        delete ui;
        return nullptr;
    }
    return ui;
}
