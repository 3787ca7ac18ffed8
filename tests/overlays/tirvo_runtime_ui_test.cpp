// The runtime settings overlay model: sections and folder pages from item paths, folder limits, input
// navigation, the adjust rules per type, confirmations, text input, the standard item set and the null
// overlay. The front end is a small fake that keeps values by key and counts its callbacks.
#include <gtest/gtest.h>

#include "overlays/tirvo_runtime_ui.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps values and texts by key, so two items with the same key share one value. It records
// activations and on_open arguments in call order, and counts on_changed calls.
struct FakeFrontEnd {
    std::map<std::string, int32_t> values;
    std::map<std::string, std::string> texts;
    std::vector<std::string> activated;
    std::vector<int> open_calls;
    // The single key that is_enabled reports as disabled; every other key reads as enabled.
    std::string disabled_key;
    int changed = 0;
    // When false, set_value refuses every write, so tests can check that a refused set changes
    // nothing.
    bool accept_values = true;

    static FakeFrontEnd &of(void *user) { return *static_cast<FakeFrontEnd *>(user); }
    // Returns 0 for a key never stored, and the overlay then treats the item as having no value.
    static int get_value(void *user, const TirvoRuntimeUiItem *item, int32_t *out)
    {
        auto it = of(user).values.find(item->key);
        if (it == of(user).values.end())
            return 0;
        *out = it->second;
        return 1;
    }
    static int set_value(void *user, const TirvoRuntimeUiItem *item, int32_t value)
    {
        if (!of(user).accept_values)
            return 0;
        of(user).values[item->key] = value;
        return 1;
    }
    static int activate(void *user, const TirvoRuntimeUiItem *item)
    {
        of(user).activated.push_back(item->key);
        return 1;
    }
    static int is_enabled(void *user, const TirvoRuntimeUiItem *item) { return of(user).disabled_key != item->key; }
    static void on_changed(void *user) { of(user).changed++; }
    static void on_open(void *user, int open) { of(user).open_calls.push_back(open); }
    // snprintf cuts the text to capacity - 1 characters and terminates it, so a short buffer gets
    // a prefix.
    static int get_text(void *user, const TirvoRuntimeUiItem *item, char *buffer, size_t capacity)
    {
        auto it = of(user).texts.find(item->key);
        if (it == of(user).texts.end())
            return 0;
        std::snprintf(buffer, capacity, "%s", it->second.c_str());
        return 1;
    }
    static int commit_text(void *user, const TirvoRuntimeUiItem *item, const char *text)
    {
        of(user).texts[item->key] = text;
        return 1;
    }

    // Wires every callback to this object through user, so the fake must outlive any overlay built
    // from the descriptor.
    TirvoRuntimeUiDesc desc(const TirvoRuntimeUiItem *items, size_t count)
    {
        TirvoRuntimeUiDesc d{};
        d.items = items;
        d.item_count = count;
        d.user = this;
        d.get_value = get_value;
        d.set_value = set_value;
        d.activate = activate;
        d.is_enabled = is_enabled;
        d.on_changed = on_changed;
        d.on_open = on_open;
        d.get_text = get_text;
        d.commit_text = commit_text;
        return d;
    }
};

struct UiDeleter {
    void operator()(TirvoRuntimeUi *ui) const { tirvo_runtime_ui_destroy(ui); }
};
using UiPtr = std::unique_ptr<TirvoRuntimeUi, UiDeleter>;

// Uses the key as the label too, so page output and drawn text share one name. The defaults make a
// 0..1 switch with step 1.
TirvoRuntimeUiItem item(const char *key, const char *section, int32_t type = kTirvoRuntimeUiSwitch, int32_t min = 0,
                        int32_t max = 1, int32_t step = 1)
{
    TirvoRuntimeUiItem it{};
    it.key = key;
    it.section = section;
    it.label = key;
    it.type = type;
    it.min = min;
    it.max = max;
    it.step = step;
    return it;
}

// The page's entries as "key" for items and "[name]" for folders.
std::vector<std::string> page(const TirvoRuntimeUi *ui)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < tirvo_runtime_ui_page_entry_count(ui); i++) {
        char name[64];
        // Returns null for a folder entry and writes the folder's name into name instead.
        const TirvoRuntimeUiItem *it = tirvo_runtime_ui_page_entry(ui, i, name, sizeof name);
        out.push_back(it ? std::string(it->key) : "[" + std::string(name) + "]");
    }
    return out;
}

// Sends a press, the third argument being 1. A nonzero repeat marks a held-key repeat, which menu,
// switches and confirmations ignore.
int press(TirvoRuntimeUi *ui, int32_t event, int repeat = 0) { return tirvo_runtime_ui_handle_input(ui, event, 1, repeat); }

// The buffer starts full of 'x', and the returned string is read up to the terminator page_title
// writes.
std::string title_of(const TirvoRuntimeUi *ui, size_t capacity = 256)
{
    std::vector<char> buffer(capacity, 'x');
    tirvo_runtime_ui_page_title(ui, buffer.data(), capacity);
    return buffer.data();
}

TEST(TirvoRuntimeUi, SectionsComeFromValidPathsInOrderOfFirstAppearance)
{
    FakeFrontEnd fe;
    // '/x', 'Audio//y' and 'Video/' are invalid: a leading slash, an empty segment and a trailing
    // slash. Null and empty paths land in the section 'Settings'. Audio never appears, since its
    // only item is invalid.
    const TirvoRuntimeUiItem items[] = {
        item("a", "Video"), item("b", "Video/Advanced"), item("c", "/x"), item("d", "Audio//y"), item("e", nullptr),
        item("f", "Video/"), item("g", ""), item("h", "Video/Advanced/Deep"), item("i", "Video"),
    };
    TirvoRuntimeUiDesc d = fe.desc(items, std::size(items));
    UiPtr ui(tirvo_runtime_ui_create(&d));
    ASSERT_TRUE(ui);
    EXPECT_EQ(ui->sections, (std::vector<std::string>{"Video", "Settings"}));

    // The folder entry sits where its first item was; the invalid paths appear nowhere.
    ASSERT_TRUE(tirvo_runtime_ui_enter_section(ui.get(), 0));
    EXPECT_EQ(page(ui.get()), (std::vector<std::string>{"a", "[Advanced]", "i"}));
    ASSERT_TRUE(tirvo_runtime_ui_enter_section(ui.get(), 1));
    EXPECT_EQ(page(ui.get()), (std::vector<std::string>{"e", "g"}));

    // Counting by section counts only items whose path is the section itself.
    EXPECT_EQ(tirvo_runtime_ui_section_item_count(ui.get(), 0), 2);
    EXPECT_STREQ(tirvo_runtime_ui_section_item(ui.get(), 0, 1)->key, "i");
    EXPECT_EQ(tirvo_runtime_ui_section_item(ui.get(), 0, 2), nullptr);
    // Settings shows e and g on its page yet counts 0, because their paths are null or empty
    // rather than 'Settings'. Index 2 is past the last section.
    EXPECT_EQ(tirvo_runtime_ui_section_item_count(ui.get(), 1), 0);
    EXPECT_EQ(tirvo_runtime_ui_section_item_count(ui.get(), 2), 0);
}

TEST(TirvoRuntimeUi, FoldersNestAndRestoreTheEntryTheyWereEnteredFrom)
{
    FakeFrontEnd fe;
    const TirvoRuntimeUiItem items[] = {item("a", "Video"), item("b", "Video/Advanced"),
                                        item("c", "Video/Advanced/Deep")};
    TirvoRuntimeUiDesc d = fe.desc(items, std::size(items));
    UiPtr ui(tirvo_runtime_ui_create(&d));
    tirvo_runtime_ui_open(ui.get());
    tirvo_runtime_ui_enter_section(ui.get(), 0);
    // Entry 0 is item a, so enter_folder returns 0 and the page stays as it is.
    EXPECT_EQ(tirvo_runtime_ui_enter_folder(ui.get(), 0), 0) << "an item is not a folder";
    press(ui.get(), kTirvoRuntimeUiDown);
    ASSERT_EQ(ui->entry, 1);
    press(ui.get(), kTirvoRuntimeUiAccept);  // enters the folder
    EXPECT_EQ(page(ui.get()), (std::vector<std::string>{"b", "[Deep]"}));
    EXPECT_EQ(title_of(ui.get()), "Video > Advanced");
    ASSERT_TRUE(tirvo_runtime_ui_enter_folder(ui.get(), 1));
    EXPECT_EQ(title_of(ui.get()), "Video > Advanced > Deep");
    // Copying stops where 4 bytes would no longer fit.
    EXPECT_EQ(title_of(ui.get(), 9), "Video > ");
    EXPECT_EQ(title_of(ui.get(), 12), "Video > A");

    // Each Back leaves one folder level. Back at depth 0, the selection returns to entry 1, the
    // Advanced row the folders were entered from.
    press(ui.get(), kTirvoRuntimeUiBack);
    press(ui.get(), kTirvoRuntimeUiBack);
    EXPECT_EQ(ui->depth, 0);
    EXPECT_EQ(ui->entry, 1);
    // At depth 0 there is no folder to leave, so the call returns 0, and the next Back leaves the
    // section instead.
    EXPECT_EQ(tirvo_runtime_ui_leave_folder(ui.get()), 0);
    press(ui.get(), kTirvoRuntimeUiBack);
    EXPECT_EQ(ui->in_section, 0);
}

TEST(TirvoRuntimeUi, FolderDepthAndPathLengthAreLimited)
{
    FakeFrontEnd fe;
    // Nine nested single-letter folders, and a folder name that makes the path exactly 191 and 192 long.
    std::string deep = "S/1/2/3/4/5/6/7/8/9";
    std::string name190(190, 'n'), name191(191, 'n');
    std::string fits = "T/" + name191, too_long = "U/a/" + name190;
    const TirvoRuntimeUiItem items[] = {item("deep", deep.c_str()), item("fits", fits.c_str()),
                                        item("long", too_long.c_str())};
    TirvoRuntimeUiDesc d = fe.desc(items, std::size(items));
    UiPtr ui(tirvo_runtime_ui_create(&d));
    // The three items give three sections, S, T and U, one per first path segment.
    ASSERT_EQ(ui->sections.size(), 3u);

    tirvo_runtime_ui_enter_section(ui.get(), 0);
    // Folders 1 through 8 are entered one at a time, each page holding only the next folder, so
    // depth 8 shows [9].
    for (int level = 1; level <= 8; level++)
        ASSERT_TRUE(tirvo_runtime_ui_enter_folder(ui.get(), 0)) << level;
    EXPECT_EQ(page(ui.get()), (std::vector<std::string>{"[9]"}));
    EXPECT_EQ(tirvo_runtime_ui_enter_folder(ui.get(), 0), 0) << "a ninth level is refused";
    EXPECT_EQ(ui->depth, 8);

    tirvo_runtime_ui_enter_section(ui.get(), 1);
    // The folder path below the section is exactly the 191 'n' characters, and entering it
    // succeeds.
    EXPECT_TRUE(tirvo_runtime_ui_enter_folder(ui.get(), 0)) << "191 characters fit";
    EXPECT_EQ(std::string(ui->folder), name191);

    tirvo_runtime_ui_enter_section(ui.get(), 2);
    ASSERT_TRUE(tirvo_runtime_ui_enter_folder(ui.get(), 0));
    EXPECT_EQ(tirvo_runtime_ui_enter_folder(ui.get(), 0), 0) << "a + / + 190 = 192 characters";
    // The refused enter leaves the current folder at 'a'.
    EXPECT_STREQ(ui->folder, "a");
}

TEST(TirvoRuntimeUi, MenuOpensAndClosesAndNavigationWraps)
{
    FakeFrontEnd fe;
    const TirvoRuntimeUiItem items[] = {item("a", "A"), item("b", "B"), item("c", "B"), item("d", "C")};
    TirvoRuntimeUiDesc d = fe.desc(items, std::size(items));
    UiPtr ui(tirvo_runtime_ui_create(&d));
    // While closed, only a fresh press of Menu does anything, and it returns 1 when it opens the
    // overlay.
    EXPECT_EQ(press(ui.get(), kTirvoRuntimeUiAccept), 0) << "closed: only menu counts";
    EXPECT_EQ(press(ui.get(), kTirvoRuntimeUiMenu, 1), 0) << "a repeated menu does not open";
    EXPECT_EQ(tirvo_runtime_ui_handle_input(ui.get(), kTirvoRuntimeUiMenu, 0, 0), 0) << "releases are ignored";
    EXPECT_EQ(press(ui.get(), kTirvoRuntimeUiMenu), 1);
    EXPECT_TRUE(tirvo_runtime_ui_is_open(ui.get()));

    // With three sections A, B and C, Up from 0 wraps to 2. Down twice then goes from 2 to 0 to 1,
    // so Accept enters B, whose entries are b and c.
    press(ui.get(), kTirvoRuntimeUiUp);
    EXPECT_EQ(ui->section, 2) << "wraps to the last section";
    press(ui.get(), kTirvoRuntimeUiDown);
    press(ui.get(), kTirvoRuntimeUiDown);
    press(ui.get(), kTirvoRuntimeUiAccept);
    EXPECT_EQ(ui->section, 1);
    EXPECT_EQ(ui->in_section, 1);
    press(ui.get(), kTirvoRuntimeUiUp);
    EXPECT_EQ(ui->entry, 1) << "entries wrap too";

    // Back from a section page returns to the section list with the entry reset to 0. Back from
    // the list closes the overlay and calls on_open(0).
    press(ui.get(), kTirvoRuntimeUiBack);
    EXPECT_EQ(ui->in_section, 0);
    EXPECT_EQ(ui->entry, 0);
    press(ui.get(), kTirvoRuntimeUiBack);
    EXPECT_FALSE(tirvo_runtime_ui_is_open(ui.get()));
    EXPECT_EQ(fe.open_calls, (std::vector<int>{1, 0}));

    tirvo_runtime_ui_open(ui.get());
    // The second open of an already open overlay does not call on_open again.
    tirvo_runtime_ui_open(ui.get());
    EXPECT_EQ(fe.open_calls, (std::vector<int>{1, 0, 1})) << "on_open runs once per opening";
    ui.reset();  // destroying an open overlay reports it closed
    EXPECT_EQ(fe.open_calls, (std::vector<int>{1, 0, 1, 0}));
}

TEST(TirvoRuntimeUi, AdjustRulesPerType)
{
    // choice_values maps the three labels to stored values 1, 4 and 9. Adjusting moves by position
    // in this list, not by value.
    const int32_t values[] = {1, 4, 9};
    const char *const labels[] = {"one", "four", "nine"};
    TirvoRuntimeUiItem choice_values = item("cv", "S", kTirvoRuntimeUiChoice, 0, 2);
    choice_values.choices = labels;
    choice_values.choice_count = 3;
    choice_values.choice_values = values;
    const TirvoRuntimeUiItem plain_choice = item("pc", "S", kTirvoRuntimeUiChoice, 2, 4);
    const TirvoRuntimeUiItem number = item("num", "S", kTirvoRuntimeUiNumber, 0, 100, 10);
    const TirvoRuntimeUiItem zero_step = item("zs", "S", kTirvoRuntimeUiNumber, -5, 5, 0);
    const TirvoRuntimeUiItem toggle = item("sw", "S", kTirvoRuntimeUiSwitch);
    const TirvoRuntimeUiItem items[] = {choice_values, plain_choice, number, zero_step, toggle};

    // Each case builds a fresh front end and overlay with one stored value, adjusts the entry once
    // and checks the result. For example, num with step 10 goes from 90 to 100, and from 95 also
    // to 100 by clamping.
    struct Case {
        int32_t entry;
        int32_t start;
        int32_t direction;
        int repeat;
        int32_t expected;
    } cases[] = {
        {0, 9, +1, 0, 1},    {0, 1, -1, 0, 9},  {0, 7, +1, 0, 4},     // a value not in the list counts as the first
        {1, 4, +1, 0, 2},    {1, 2, -1, 0, 4},  {1, 3, +1, 1, 4},     // choices by range wrap; repeats count
        {2, 90, +1, 0, 100}, {2, 95, +1, 0, 100}, {2, 5, -1, 0, 0},   // numbers clamp
        {2, 100, +1, 0, 100}, {3, 0, +1, 0, 1}, {3, 5, +1, 0, 5},      // at max nothing changes; an item whose step is 0 moves by 1
        {4, 0, +1, 0, 1},    {4, 1, -1, 0, 0},  {4, 0, +1, 1, 0},     // a switch toggles, not on a repeat
    };
    for (const Case &c : cases) {
        FakeFrontEnd fe;
        TirvoRuntimeUiDesc d = fe.desc(items, std::size(items));
        UiPtr ui(tirvo_runtime_ui_create(&d));
        fe.values[items[c.entry].key] = c.start;
        tirvo_runtime_ui_enter_section(ui.get(), 0);
        ui->entry = c.entry;
        // The third argument is 0 here; direction and repeat come from the case.
        int changed = tirvo_runtime_ui_adjust_current(ui.get(), c.direction, 0, c.repeat);
        SCOPED_TRACE(std::string(items[c.entry].key) + " from " + std::to_string(c.start));
        EXPECT_EQ(fe.values[items[c.entry].key], c.expected);
        // A change returns 1, calls on_changed once and shows 'Saved' for 90 frames. No change
        // returns 0, with an empty status and a timer of 0.
        bool moved = c.expected != c.start;
        EXPECT_EQ(changed, moved ? 1 : 0);
        EXPECT_EQ(fe.changed, moved ? 1 : 0);
        EXPECT_STREQ(ui->status, moved ? "Saved" : "");
        EXPECT_EQ(ui->status_frames, moved ? 90 : 0);
    }
}

TEST(TirvoRuntimeUi, NothingChangesWithoutAValueAnAcceptedSetOrAnEnabledItem)
{
    const TirvoRuntimeUiItem items[] = {item("sw", "S"), item("off", "S")};
    FakeFrontEnd fe;
    TirvoRuntimeUiDesc d = fe.desc(items, std::size(items));
    UiPtr ui(tirvo_runtime_ui_create(&d));
    tirvo_runtime_ui_enter_section(ui.get(), 0);
    // No value is stored for sw yet, so get_value fails and nothing is adjusted.
    EXPECT_EQ(tirvo_runtime_ui_adjust_current(ui.get(), 1, 1, 0), 0) << "get_value fails";
    fe.values["sw"] = 0;
    fe.accept_values = false;
    // set_value returns 0, so no change is reported and no 'Saved' status appears.
    EXPECT_EQ(tirvo_runtime_ui_adjust_current(ui.get(), 1, 1, 0), 0) << "set_value refuses";
    EXPECT_STREQ(ui->status, "");
    fe.accept_values = true;
    fe.values["off"] = 0;
    fe.disabled_key = "off";
    ui->entry = 1;
    // is_enabled reports 0 for 'off', so the adjust is refused and nothing is written.
    EXPECT_EQ(tirvo_runtime_ui_item_enabled(ui.get(), &items[1]), 0);
    EXPECT_EQ(tirvo_runtime_ui_adjust_current(ui.get(), 1, 1, 0), 0) << "disabled";
    EXPECT_EQ(fe.values["off"], 0);
    EXPECT_EQ(fe.changed, 0);
}

TEST(TirvoRuntimeUi, QuitAsksTwiceWhileItsStatusShows)
{
    FakeFrontEnd fe;
    TirvoRuntimeUiStandardDesc sd{};
    sd.base = fe.desc(nullptr, 0);
    // With this mask, the first section starts with the resume item and then the quit item, as the
    // presses below rely on.
    sd.capabilities = (1ull << 12) | (1ull << 18);
    UiPtr ui(tirvo_runtime_ui_create_standard(&sd));
    ASSERT_TRUE(ui);
    press(ui.get(), kTirvoRuntimeUiMenu);
    press(ui.get(), kTirvoRuntimeUiAccept);
    press(ui.get(), kTirvoRuntimeUiDown);  // "Quit game" after "Resume game"
    ASSERT_STREQ(ui->desc.items[ui->entry].key, "system.quit");

    // The first press shows a 180-frame confirmation status instead of activating.
    press(ui.get(), kTirvoRuntimeUiAccept);
    EXPECT_STREQ(ui->status, "Press again to quit");
    EXPECT_EQ(ui->status_frames, 180);
    EXPECT_TRUE(fe.activated.empty());
    press(ui.get(), kTirvoRuntimeUiAccept, 1);
    EXPECT_TRUE(fe.activated.empty()) << "a repeated press does not confirm";

    // 179 of the 180 frames pass, so the status still shows and the confirmation is still pending.
    tirvo_runtime_ui_tick_status(ui.get(), 179.0f);
    press(ui.get(), kTirvoRuntimeUiAccept);
    EXPECT_EQ(fe.activated, (std::vector<std::string>{"system.quit"}));
    EXPECT_STREQ(ui->status, "Done");
    EXPECT_EQ(ui->status_frames, 90);

    press(ui.get(), kTirvoRuntimeUiAccept);  // asks again: no confirmation is pending
    EXPECT_STREQ(ui->status, "Press again to quit");
    // Ticking the full 180 frames hides the status, and the pending confirmation ends with it.
    tirvo_runtime_ui_tick_status(ui.get(), 180.0f);
    EXPECT_EQ(ui->status_frames, 0);
    press(ui.get(), kTirvoRuntimeUiAccept);  // the status lapsed: asks again rather than quitting
    EXPECT_STREQ(ui->status, "Press again to quit");
    EXPECT_EQ(fe.activated.size(), 1u);

    // Another status (or closing) drops the pending confirmation.
    tirvo_runtime_ui_set_status(ui.get(), "Hello");
    press(ui.get(), kTirvoRuntimeUiAccept);
    EXPECT_STREQ(ui->status, "Press again to quit");
    tirvo_runtime_ui_close(ui.get());
    EXPECT_STREQ(ui->status, "");

    // "Resume game" runs at once.
    tirvo_runtime_ui_open(ui.get());
    tirvo_runtime_ui_enter_section(ui.get(), 0);
    press(ui.get(), kTirvoRuntimeUiAccept);
    EXPECT_EQ(fe.activated.back(), "system.resume");
}

TEST(TirvoRuntimeUi, ConfirmComparesKeysAndNeedsTheStatus)
{
    FakeFrontEnd fe;
    const TirvoRuntimeUiItem items[] = {item("k", "S"), item("k", "T"), item("other", "S")};
    TirvoRuntimeUiDesc d = fe.desc(items, std::size(items));
    UiPtr ui(tirvo_runtime_ui_create(&d));
    // A null text falls back to 'Press again to confirm'. The first call only marks the item and
    // returns 0.
    EXPECT_EQ(tirvo_runtime_ui_confirm(ui.get(), &items[0], nullptr), 0);
    EXPECT_STREQ(ui->status, "Press again to confirm");
    // The mark is matched by key, so another record that shares the key 'k' confirms.
    EXPECT_EQ(tirvo_runtime_ui_confirm(ui.get(), &items[1], "x"), 1) << "same key, other record";
    EXPECT_EQ(tirvo_runtime_ui_confirm(ui.get(), &items[1], "again"), 0) << "the mark was used up";
    // A different key does not confirm. It sets its own mark and shows its own text.
    EXPECT_EQ(tirvo_runtime_ui_confirm(ui.get(), &items[2], "other"), 0);
    EXPECT_STREQ(ui->status, "other");
}

TEST(TirvoRuntimeUi, TextItemsEditThroughTheBuffer)
{
    FakeFrontEnd fe;
    const TirvoRuntimeUiItem items[] = {item("name", "S", kTirvoRuntimeUiText)};
    TirvoRuntimeUiDesc d = fe.desc(items, std::size(items));
    UiPtr ui(tirvo_runtime_ui_create(&d));
    fe.texts["name"] = "Ada";
    press(ui.get(), kTirvoRuntimeUiMenu);
    press(ui.get(), kTirvoRuntimeUiAccept);
    // Right on a text item neither changes it nor starts editing.
    press(ui.get(), kTirvoRuntimeUiRight);
    EXPECT_FALSE(tirvo_runtime_ui_wants_text_input(ui.get())) << "only accept starts editing";
    // Accept starts editing and loads the current text from get_text into the edit buffer.
    press(ui.get(), kTirvoRuntimeUiAccept);
    EXPECT_TRUE(tirvo_runtime_ui_wants_text_input(ui.get()));
    EXPECT_STREQ(ui->edit, "Ada");
    // Committing stores the text through commit_text, shows 'Saved', calls on_changed and ends
    // text input.
    EXPECT_EQ(tirvo_runtime_ui_commit_text(ui.get(), &items[0], "Grace"), 1);
    EXPECT_EQ(fe.texts["name"], "Grace");
    EXPECT_STREQ(ui->status, "Saved");
    EXPECT_EQ(fe.changed, 1);
    EXPECT_FALSE(tirvo_runtime_ui_wants_text_input(ui.get()));

    char text[4];
    tirvo_runtime_ui_current_text(ui.get(), &items[0], text, sizeof text);
    EXPECT_STREQ(text, "Gra") << "cut to the buffer";
    // Accept starts editing again, then Menu ends it.
    press(ui.get(), kTirvoRuntimeUiAccept);
    press(ui.get(), kTirvoRuntimeUiMenu);
    EXPECT_FALSE(tirvo_runtime_ui_wants_text_input(ui.get())) << "menu ends text input";
}

TEST(TirvoRuntimeUi, StandardItemsFollowTheCapabilityMask)
{
    FakeFrontEnd fe;
    TirvoRuntimeUiStandardDesc sd{};
    sd.base = fe.desc(nullptr, 0);
    // Two mask bits give three items, and none of them has a confirmation text.
    sd.capabilities = (1ull << 0) | (1ull << 19);
    UiPtr ui(tirvo_runtime_ui_create_standard(&sd));
    ASSERT_TRUE(ui);
    ASSERT_EQ(ui->desc.item_count, 3u);
    EXPECT_STREQ(ui->desc.items[0].key, "display.fullscreen");
    EXPECT_STREQ(ui->desc.items[1].key, "display.menu_dim");
    EXPECT_STREQ(ui->desc.items[2].key, "display.menu_opacity");
    EXPECT_EQ(ui->desc.items[2].step, 10);
    EXPECT_TRUE(ui->confirm_texts.empty());

    // An empty mask makes no items, and creation returns null for a set with no items.
    sd.capabilities = 0;
    EXPECT_EQ(tirvo_runtime_ui_create_standard(&sd), nullptr) << "no item, no overlay";

    // Extra items follow; the scale maxima fall back to 8 and the slot maximum to 10.
    const TirvoRuntimeUiItem extra[] = {item("game.cheat", "Game")};
    // These four bits give four standard items, and the one extra item follows them at index 4.
    sd.capabilities = (1ull << 1) | (1ull << 7) | (1ull << 21) | (1ull << 17);
    sd.extra_items = extra;
    sd.extra_item_count = 1;
    ui.reset(tirvo_runtime_ui_create_standard(&sd));
    ASSERT_EQ(ui->desc.item_count, 5u);
    EXPECT_EQ(ui->desc.items[0].max, 8);
    EXPECT_EQ(ui->desc.items[1].max, 8);
    EXPECT_STREQ(ui->desc.items[2].key, "system.state_slot");
    EXPECT_EQ(ui->desc.items[2].max, 10);
    EXPECT_STREQ(ui->desc.items[3].key, "system.return_to_launcher");
    // confirm_texts is indexed like the items, so the launcher item at index 3 has its own prompt.
    EXPECT_STREQ(ui->confirm_texts[3], "Press again for the launcher");
    EXPECT_STREQ(ui->desc.items[4].key, "game.cheat");
    // Sections follow the order of first appearance across the standard items and then the extra
    // ones.
    EXPECT_EQ(ui->sections, (std::vector<std::string>{"Display", "Graphics", "System", "Game"}));
}

TEST(TirvoRuntimeUi, ViewModeChoiceListsNativeAndTheEnabledModes)
{
    // In every case Native leads with value 0. Each set mode bit i adds value i, in rising order,
    // and view_mode_labels[2] replaces the label of mode 2.
    struct Case {
        uint32_t modes;
        const char *override_adaptive;
        std::vector<std::string> labels;
        std::vector<int32_t> values;
    } cases[] = {
        {0, nullptr, {"Native"}, {0}},
        {1u << 2, nullptr, {"Native", "Adaptive"}, {0, 2}},
        {(1u << 1) | (1u << 2), "Window", {"Native", "16:9 fixed", "Window"}, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        FakeFrontEnd fe;
        TirvoRuntimeUiStandardDesc sd{};
        sd.base = fe.desc(nullptr, 0);
        sd.capabilities = 1ull << 2;
        sd.view_modes = c.modes;
        sd.view_mode_labels[2] = c.override_adaptive;
        UiPtr ui(tirvo_runtime_ui_create_standard(&sd));
        ASSERT_TRUE(ui);
        const TirvoRuntimeUiItem &mode = ui->desc.items[0];
        ASSERT_EQ(mode.choice_count, c.labels.size());
        for (size_t i = 0; i < c.labels.size(); i++) {
            EXPECT_EQ(mode.choices[i], c.labels[i]);
            EXPECT_EQ(mode.choice_values[i], c.values[i]);
        }
        // Stepping forward from the last mode comes back to Native.
        fe.values["display.view_mode"] = c.values.back();
        tirvo_runtime_ui_enter_section(ui.get(), 0);
        tirvo_runtime_ui_adjust_current(ui.get(), 1, 0, 0);
        EXPECT_EQ(fe.values["display.view_mode"], 0);
    }
}

TEST(TirvoRuntimeUi, StatusToastAndBackdrop)
{
    FakeFrontEnd fe;
    const TirvoRuntimeUiItem items[] = {item("a", "S")};
    TirvoRuntimeUiDesc d = fe.desc(items, 1);
    UiPtr ui(tirvo_runtime_ui_create(&d));
    EXPECT_FLOAT_EQ(ui->dim, 150.0f / 255.0f);
    EXPECT_FLOAT_EQ(ui->opacity, 1.0f);
    // Out-of-range inputs are clamped: -1 gives dim 0 and 7 gives opacity 1.
    tirvo_runtime_ui_set_backdrop(ui.get(), -1.0f, 7.0f);
    EXPECT_EQ(ui->dim, 0.0f);
    EXPECT_EQ(ui->opacity, 1.0f);

    std::string long_status(80, 's');
    // The status keeps only the first 47 of the 80 characters given.
    tirvo_runtime_ui_set_status(ui.get(), long_status.c_str());
    EXPECT_EQ(std::string(ui->status), long_status.substr(0, 47));
    EXPECT_EQ(ui->status_frames, 180);
    // Two ticks of 0.4 make 0.8 frames and drop nothing. The third reaches 1.2 and drops one
    // frame.
    tirvo_runtime_ui_tick_status(ui.get(), 0.4f);
    tirvo_runtime_ui_tick_status(ui.get(), 0.4f);
    EXPECT_EQ(ui->status_frames, 180) << "fractions are carried";
    tirvo_runtime_ui_tick_status(ui.get(), 0.4f);
    EXPECT_EQ(ui->status_frames, 179);
    // A null status sets the timer to 0.
    tirvo_runtime_ui_set_status(ui.get(), nullptr);
    EXPECT_EQ(ui->status_frames, 0);

    EXPECT_FALSE(tirvo_runtime_ui_toast_visible(ui.get()));
    // A body alone makes the toast visible, and a null body hides it again.
    tirvo_runtime_ui_set_toast(ui.get(), nullptr, "body");
    EXPECT_TRUE(tirvo_runtime_ui_toast_visible(ui.get()));
    tirvo_runtime_ui_set_toast(ui.get(), nullptr, nullptr);
    EXPECT_FALSE(tirvo_runtime_ui_toast_visible(ui.get()));
}

TEST(TirvoRuntimeUi, EveryOperationTakesANullOverlay)
{
    TirvoRuntimeUiItem it = item("a", "S");
    char buffer[8] = "junk";
    int32_t value = 0;
    // Creation returns null for a null descriptor, for one with no items, and for a null standard
    // descriptor.
    EXPECT_EQ(tirvo_runtime_ui_create(nullptr), nullptr);
    TirvoRuntimeUiDesc empty{};
    EXPECT_EQ(tirvo_runtime_ui_create(&empty), nullptr);
    EXPECT_EQ(tirvo_runtime_ui_create_standard(nullptr), nullptr);
    tirvo_runtime_ui_destroy(nullptr);
    tirvo_runtime_ui_open(nullptr);
    tirvo_runtime_ui_close(nullptr);
    EXPECT_EQ(tirvo_runtime_ui_is_open(nullptr), 0);
    EXPECT_EQ(tirvo_runtime_ui_handle_input(nullptr, kTirvoRuntimeUiMenu, 1, 0), 0);
    EXPECT_EQ(tirvo_runtime_ui_enter_section(nullptr, 0), 0);
    tirvo_runtime_ui_leave_section(nullptr);
    EXPECT_EQ(tirvo_runtime_ui_page_entry_count(nullptr), 0);
    // Calls that fill a buffer write an empty string even with a null overlay, replacing the
    // prefilled 'junk'.
    EXPECT_EQ(tirvo_runtime_ui_page_entry(nullptr, 0, buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(tirvo_runtime_ui_enter_folder(nullptr, 0), 0);
    EXPECT_EQ(tirvo_runtime_ui_leave_folder(nullptr), 0);
    tirvo_runtime_ui_page_title(nullptr, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(tirvo_runtime_ui_section_item_count(nullptr, 0), 0);
    EXPECT_EQ(tirvo_runtime_ui_section_item(nullptr, 0, 0), nullptr);
    EXPECT_EQ(tirvo_runtime_ui_item_enabled(nullptr, &it), 0);
    EXPECT_EQ(tirvo_runtime_ui_current_value(nullptr, &it, &value), 0);
    EXPECT_EQ(tirvo_runtime_ui_adjust_current(nullptr, 1, 1, 0), 0);
    tirvo_runtime_ui_current_text(nullptr, &it, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(tirvo_runtime_ui_commit_text(nullptr, &it, "x"), 0);
    EXPECT_EQ(tirvo_runtime_ui_wants_text_input(nullptr), 0);
    tirvo_runtime_ui_set_backdrop(nullptr, 1.0f, 1.0f);
    tirvo_runtime_ui_set_status(nullptr, "x");
    EXPECT_EQ(tirvo_runtime_ui_confirm(nullptr, &it, "x"), 0);
    tirvo_runtime_ui_set_toast(nullptr, "t", "b");
    EXPECT_EQ(tirvo_runtime_ui_toast_visible(nullptr), 0);
    tirvo_runtime_ui_select_section(nullptr, 0);
    tirvo_runtime_ui_select_entry(nullptr, 0);
    tirvo_runtime_ui_end_text_input(nullptr);
    tirvo_runtime_ui_tick_status(nullptr, 1.0f);
    uint32_t pixel = 0;
    // Rendering with a null overlay leaves the target pixel unchanged.
    tirvo_runtime_ui_render_argb8888(nullptr, &pixel, 1, 1, 4);
    EXPECT_EQ(pixel, 0u);
}

}  // namespace
