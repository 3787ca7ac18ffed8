// The mods view in the headless fixture on the fake mod provider: the visibility rules as truth tables,
// the failure text, the failed-package header and page choice, the integer and text option editors, the
// author line, the Installed packages page (empty, search, selection repair, removal, versions, refused
// options, install defaults), the Features page (order, search, Disable all with its roll-back, the
// missing-resource prompt through the built-in browser, Files), an unfinished edit when the provider's list
// moves, a null model or table, folder URLs and which links may open.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_mods_view.h"
#include "support/test_support.h"
#include "tests/launcher_ui/ui_pick_fixture.h"

namespace fs = std::filesystem;
using testsupport::FakeModsTable;
using testsupport::PanelUi;
using testsupport::RecordingOpener;
using testsupport::ScriptedDialogs;
using testsupport::TempDir;

namespace {

class Mods : public testing::Test {
  protected:
    void SetUp() override
    {
        model_ = std::make_unique<LauncherModel>();
        // Zeroing the whole model makes every selection, search buffer and flag start at zero, so
        // mods_show_packages is 0 and the view opens on the Features page.
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        // Fills the fake's callback table, feature members included, so each test starts in
        // feature mode unless it calls package_mode or nulls a member.
        fake_.install_library();
        model_->mods = &fake_.table;
        // Each frame draws only the mods part, reading the model through the pointer set above, so
        // tests change model or fake state between frames and read the result on the next frame.
        ui_.set_body([this] { draw_mods_part(model_.get(), ui_.theme()); });
        dialogs_.service = false; // every pick goes through the built-in browser
    }
    LauncherModel &m() { return *model_; }
    // Packages are marked removable so the Remove button is drawn; the default version "1.0" is
    // the one that appears in the remove_package calls.
    void add_package(const char *id, const char *name, const char *version = "1.0")
    {
        FakeModsTable::Package p;
        p.rec = FakeModsTable::package_rec(id, name, version);
        p.rec.removable = 1;
        fake_.packages.push_back(p);
    }
    // The returned reference points into fake_.features, so it is used before the next
    // add_feature, which may move the vector's elements.
    FakeModsTable::Feature &add_feature(const char *pkg, const char *id, const char *name, const char *group = "")
    {
        FakeModsTable::Feature f;
        f.rec = FakeModsTable::feature_rec(pkg, id, name, group);
        fake_.features.push_back(f);
        return fake_.features.back();
    }
    // Leaves the table in package mode (no feature members).
    void package_mode() { fake_.table.set_feature_option = nullptr; }
    // Offset within the text drawn on the last frame, or npos when it is absent.
    size_t pos(const std::string &text) { return ui_.last_text().find(text); }
    bool shows(const std::string &text) { return pos(text) != std::string::npos; }
    // Drawing position of the first item whose label starts with prefix (-1 when none).
    int item_index(const std::string &prefix)
    {
        // Items come in drawing order, so comparing two indices compares where they were drawn.
        const std::vector<testsupport::UiItem> &items = ui_.ui().items();
        for (size_t i = 0; i < items.size(); i++)
            if (items[i].label.compare(0, prefix.size(), prefix) == 0)
                return (int)i;
        return -1;
    }
    // The key is held for one frame and released before two more frames, so the view sees a full
    // press and release and has redrawn before the test asserts.
    void press(ImGuiKey key)
    {
        ui_.ui().key(key, true);
        ui_.frame();
        ui_.ui().key(key, false);
        ui_.frames(2);
    }

    // Members are destroyed in reverse order, so model_, whose mods pointer refers to fake_.table,
    // goes before fake_.
    ScriptedDialogs dialogs_;
    PanelUi ui_;
    FakeModsTable fake_;
    std::unique_ptr<LauncherModel> model_;
};

// ---- visibility ----

TEST(ModVisibility, FeatureRulesAsTruthTable)
{
    // on conceals hidden features; off, all zero, does not.
    TirvoLauncherCModCallbacks on{}, off{};
    on.conceal_hidden = 1;
    // Each row gives the table, the feature's hidden and enabled flags, and the expected concealed
    // and listed results.
    struct Row {
        const TirvoLauncherCModCallbacks *table;
        int hidden, enabled, concealed, listed;
    } rows[] = {
        {&on, 0, 0, 0, 1},  {&on, 0, 1, 0, 1},  {&on, 1, 0, 1, 0},  {&on, 1, 1, 1, 0},     {&off, 0, 0, 0, 1},
        {&off, 0, 1, 0, 1}, {&off, 1, 0, 0, 0}, {&off, 1, 1, 0, 1}, {nullptr, 1, 1, 0, 1}, {nullptr, 1, 0, 0, 0},
    };
    // The rows show the rule: with concealing on, a hidden feature is concealed and unlisted even
    // when enabled; with it off or with no table, nothing is concealed and a hidden feature is
    // listed only while enabled.
    for (const Row &r : rows) {
        TirvoLauncherCModFeature f{};
        f.hidden = r.hidden;
        f.enabled = r.enabled;
        SCOPED_TRACE(testing::Message() << "conceal " << (r.table ? r.table->conceal_hidden : -1) << " hidden "
                                        << r.hidden << " enabled " << r.enabled);
        EXPECT_EQ(launcher_mod_feature_concealed(r.table, &f), r.concealed);
        EXPECT_EQ(launcher_mod_feature_listed(r.table, &f), r.listed);
    }
    // A null feature is neither listed nor concealed.
    EXPECT_EQ(launcher_mod_feature_listed(&on, nullptr), 0);
    EXPECT_EQ(launcher_mod_feature_concealed(&on, nullptr), 0);
}

TEST(ModVisibility, PackagesAndCount)
{
    FakeModsTable fake;
    fake.install_library();
    // Features: a is plain in package "shown", b is hidden in "shown", c is hidden and enabled in
    // "secret"; package "bare" has none.
    fake.features.push_back({FakeModsTable::feature_rec("shown", "a", "A"), {}, {}, {}, {}});
    fake.features.push_back({FakeModsTable::feature_rec("shown", "b", "B"), {}, {}, {}, {}});
    fake.features.push_back({FakeModsTable::feature_rec("secret", "c", "C"), {}, {}, {}, {}});
    fake.features[1].rec.hidden = 1;
    fake.features[2].rec.hidden = 1;
    fake.features[2].rec.enabled = 1;
    const TirvoLauncherCModCallbacks *t = &fake.table;

    // With concealing on, b and c are concealed, so only a counts.
    fake.table.conceal_hidden = 1;
    EXPECT_EQ(launcher_mod_package_listed(t, "shown"), 1);  // one feature not hidden
    EXPECT_EQ(launcher_mod_package_listed(t, "secret"), 0); // every feature concealed, even enabled
    EXPECT_EQ(launcher_mod_package_listed(t, "bare"), 1);   // no features at all
    EXPECT_EQ(launcher_mod_package_listed(t, nullptr), 1);
    EXPECT_EQ(launcher_mod_listed_feature_count(t), 1);
    EXPECT_EQ(launcher_mod_package_listed(nullptr, "secret"), 1); // no table lists every package
    // With no table there is nothing to count.
    EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);

    fake.table.conceal_hidden = 0;
    EXPECT_EQ(launcher_mod_package_listed(t, "secret"), 1);
    EXPECT_EQ(launcher_mod_listed_feature_count(t), 2); // a, and c while it is on
    fake.features[2].rec.enabled = 0;
    // Once c is off it is hidden and disabled, so it drops from the count, leaving a.
    EXPECT_EQ(launcher_mod_listed_feature_count(t), 1);
    // A package is dropped only when all its features are concealed, and with concealing off none
    // is.
    EXPECT_EQ(launcher_mod_package_listed(t, "secret"), 1);
    // Without feature_at no feature can be read, so the count falls to zero.
    fake.table.feature_at = nullptr;
    EXPECT_EQ(launcher_mod_listed_feature_count(t), 0);
}

// One "##enabled" checkbox is drawn per listed feature: two (a and c) with concealing off, one (a)
// with it on, matching the count function each time.
TEST_F(Mods, ListedCountAgreesWithTheFeatureList)
{
    add_feature("p", "a", "A");
    add_feature("p", "b", "B").rec.hidden = 1;
    add_feature("p", "c", "C").rec.hidden = 1;
    fake_.features[2].rec.enabled = 1;
    for (int conceal : {0, 1}) {
        fake_.table.conceal_hidden = conceal;
        ui_.frames(2);
        EXPECT_EQ((int)ui_.labels("##enabled").size(), launcher_mod_listed_feature_count(&fake_.table));
    }
}

// The fixed text is used when there is no table, the provider's text is empty, last_error returns
// null, or the last_error member is missing; otherwise the provider's text is returned as is.
TEST(ModFailureText, LastErrorOrTheFixedText)
{
    FakeModsTable fake;
    EXPECT_EQ(launcher_mod_failure_text(nullptr), "The mod operation failed.");
    fake.last_error_text = "";
    EXPECT_EQ(launcher_mod_failure_text(&fake.table), "The mod operation failed.");
    fake.last_error_null = true;
    EXPECT_EQ(launcher_mod_failure_text(&fake.table), "The mod operation failed.");
    fake.last_error_null = false;
    fake.last_error_text = "disk full";
    EXPECT_EQ(launcher_mod_failure_text(&fake.table), "disk full");
    fake.table.last_error = nullptr;
    EXPECT_EQ(launcher_mod_failure_text(&fake.table), "The mod operation failed.");
}

// ---- the view's mods part ----

TEST_F(Mods, FailedPackagesHeaderAndPageChoice)
{
    // One failed-package diagnostic gives the singular header with its message and path.
    TirvoLauncherCModDiagnostic d{};
    std::snprintf(d.message, sizeof(d.message), "bad manifest");
    std::snprintf(d.subject, sizeof(d.subject), "/mods/broken.brevix");
    fake_.failed.push_back(d);
    ui_.frames(2);
    EXPECT_TRUE(shows("1 mod package could not be loaded"));
    EXPECT_TRUE(shows("bad manifest"));
    EXPECT_TRUE(shows("/mods/broken.brevix"));
    // With three failures the header switches to the plural form and the count 3.
    fake_.failed.push_back(d);
    fake_.failed.push_back(d);
    ui_.frames(1);
    EXPECT_TRUE(shows("3 mod packages could not be loaded"));

    // Feature mode: both pages behind the radio buttons.
    ASSERT_TRUE(ui_.find("Features"));
    // The fixture has no features, so the Features page shows either its list or its empty
    // message.
    EXPECT_TRUE(ui_.find("##mod_feature_list") || shows("No mod features installed."));
    // The radio buttons write the page choice into mods_show_packages.
    ui_.click("Installed packages");
    EXPECT_EQ(m().mods_show_packages, 1);
    EXPECT_TRUE(shows("No matching packages."));
    ui_.click("Features");
    EXPECT_EQ(m().mods_show_packages, 0);
    EXPECT_TRUE(shows("No mod features installed."));

    // Without one of the five feature members: the packages page alone.
    package_mode();
    ui_.frames(1);
    EXPECT_EQ(m().mods_show_packages, 1);
    EXPECT_FALSE(ui_.find("Installed packages"));
    EXPECT_TRUE(shows("No matching packages."));
}

// ---- option editors ----

class Editors : public testing::Test {
  protected:
    void SetUp() override
    {
        // The option is redrawn every frame; whenever the editor returns true, what it wrote into
        // out is recorded as a commit.
        ui_.set_body([this] {
            char out[128] = {};
            // Kind 3 selects the text editor; every other kind goes to the integer editor here.
            const bool text = option_.kind == 3;
            if (text ? draw_mod_text_option(option_, out) : draw_mod_integer_option(option_, out))
                commits_.push_back(out);
        });
    }
    // A frame before typing makes the "##integer" field exist, and a frame after lets the view
    // take in the typed text.
    void type_into_field(const std::string &text)
    {
        ui_.frame();
        ui_.type("##integer", text);
        ui_.frame();
    }
    void press(ImGuiKey key)
    {
        ui_.ui().key(key, true);
        ui_.frame();
        ui_.ui().key(key, false);
        ui_.frames(2);
    }
    PanelUi ui_;
    // Kind 2 with value "0" is the option the integer tests edit; the text test replaces it.
    TirvoLauncherCModOption option_ = FakeModsTable::option_rec("k", "Amount", 2, "0");
    std::vector<std::string> commits_;
};

TEST_F(Editors, IntegerSnapsToTheStepAndClamps)
{
    // The committed value is floored to a multiple of step counted from min, then clamped: 57 from
    // 0 gives 50 (not 60), 57 from 5 is 52 over min and gives 50 + 5 = 55, 250 clamps to max 100
    // and -3 to min 0.
    struct Case {
        int64_t min;
        const char *typed;
        const char *committed;
    } cases[] = {{0, "57", "50"}, {0, "250", "100"}, {5, "57", "55"}, {0, "-3", "0"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        option_.min = c.min;
        option_.max = 100;
        option_.step = 10;
        // Each case starts with the provider's value at min.
        std::snprintf(option_.value, sizeof(option_.value), "%lld", (long long)c.min);
        commits_.clear();
        type_into_field(c.typed);
        // Typing alone commits nothing; only Enter does.
        EXPECT_TRUE(commits_.empty()) << "committed while typing";
        press(ImGuiKey_Enter);
        ASSERT_EQ(commits_.size(), 1u);
        EXPECT_EQ(commits_[0], c.committed);
        // The committed value is fed back as the provider's, so the field is settled before the
        // next case.
        std::snprintf(option_.value, sizeof(option_.value), "%s", c.committed);
        ui_.frames(2);
    }
}

TEST_F(Editors, IntegerSnapNearTheSixtyFourBitLimits)
{
    // The distance from min to the typed number does not fit a signed 64-bit number in these cases.
    struct Case {
        int64_t min, max, step;
        const char *value, *typed, *committed;
    } cases[] = {
        {INT64_MIN, INT64_MAX, 10, "3", "0", "-8"}, // 2^63 + 0 leaves 8 over a multiple of 10
        {INT64_MIN, INT64_MAX, 1, "3", "9223372036854775807", "9223372036854775807"},
        {-5, INT64_MAX, INT64_MAX, "3", "9223372036854775807", "9223372036854775802"},
        {INT64_MIN, 0, INT64_MAX, "-3", "0", "-1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " step " << c.step << " typed " << c.typed);
        option_.min = c.min;
        option_.max = c.max;
        option_.step = c.step;
        std::snprintf(option_.value, sizeof(option_.value), "%s", c.value);
        commits_.clear();
        // Two frames let the field pick up this case's value before typing replaces it.
        ui_.frames(2);
        type_into_field(c.typed);
        press(ImGuiKey_Enter);
        ASSERT_EQ(commits_.size(), 1u);
        EXPECT_EQ(commits_[0], c.committed);
    }
}

// A value that is not a number shows min in the field, and the + and - buttons commit at once from
// there: 5 + 10 = 15, then 15 - 10 = 5.
TEST_F(Editors, IntegerBadTextShowsMinAndStepButtonsCommit)
{
    option_.min = 5;
    option_.max = 100;
    option_.step = 10;
    std::snprintf(option_.value, sizeof(option_.value), "twelve");
    ui_.frames(2);
    // Drawing the unreadable value commits nothing.
    EXPECT_TRUE(commits_.empty());
    ui_.click("+");
    ASSERT_EQ(commits_.size(), 1u);
    EXPECT_EQ(commits_[0], "15"); // from min 5, one step up
    // The provider takes the new value, so - steps down from 15.
    std::snprintf(option_.value, sizeof(option_.value), "15");
    ui_.frames(1);
    ui_.click("-");
    ASSERT_EQ(commits_.size(), 2u);
    EXPECT_EQ(commits_[1], "5");
}

// Once the user has typed into the text field, the provider's later changes do not overwrite it,
// and Enter commits the user's text.
TEST_F(Editors, TextKeepsUnfinishedTextWhileTheProviderChanges)
{
    option_ = FakeModsTable::option_rec("name", "Name", 3, "old");
    ui_.frames(1);
    const testsupport::UiItem *field = ui_.find("##text");
    ASSERT_TRUE(field);
    ui_.type("##text", "mine");
    std::snprintf(option_.value, sizeof(option_.value), "provider changed it");
    ui_.frames(2);
    EXPECT_TRUE(commits_.empty());
    press(ImGuiKey_Enter);
    ASSERT_EQ(commits_.size(), 1u);
    EXPECT_EQ(commits_[0], "mine");
    // Left, the field follows the provider again.
    std::snprintf(option_.value, sizeof(option_.value), "later");
    ui_.frames(2);
    // Typing into the field and leaving with Escape commits nothing, so the count stays at one.
    ui_.type("##text", "");
    press(ImGuiKey_Escape);
    EXPECT_EQ(commits_.size(), 1u);
}

// ---- author line ----

TEST_F(Mods, AuthorLinksDrawInTextOrder)
{
    // The opener records each URL the view opens.
    RecordingOpener opener;
    TirvoLauncherCModAuthorLink links[8] = {};
    std::snprintf(links[0].name, sizeof(links[0].name), "Bo");
    std::snprintf(links[0].url, sizeof(links[0].url), "https://bo.example/");
    std::snprintf(links[1].name, sizeof(links[1].name), "Ann");
    std::snprintf(links[1].url, sizeof(links[1].url), "https://ann.example/");
    std::snprintf(links[2].name, sizeof(links[2].name), "Zed");
    std::snprintf(links[2].url, sizeof(links[2].url), "https://zed.example/");
    // The link array lists Bo, Ann, Zed, but the text names Ann then Bo and never Zed: only names
    // found in the text become links, drawn in the text's order, with the text between them drawn
    // plain after a "by: " prefix.
    ui_.set_body([&] { draw_linkified_mod_author(&m(), "Ann and Bo, with help", links, 3, ui_.theme()); });
    ui_.frames(2);
    std::vector<std::string> drawn;
    for (const testsupport::UiItem &it : ui_.ui().items())
        if (it.label == "Ann" || it.label == "Bo" || it.label == "Zed")
            drawn.push_back(it.label);
    EXPECT_EQ(drawn, (std::vector<std::string>{"Ann", "Bo"}));
    EXPECT_TRUE(shows("by: "));
    EXPECT_TRUE(shows(" and "));
    EXPECT_TRUE(shows(", with help"));
    ui_.click("Bo");
    // Clicking a name opens that entry's URL.
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://bo.example/"}));
}

TEST_F(Mods, AuthorLinkCountIsReadWithinTheRecord)
{
    FakeModsTable::Package p;
    p.rec = FakeModsTable::package_rec("p", "Pack");
    std::string author;
    for (int i = 0; i < 8; i++) {
        std::snprintf(p.rec.author_links[i].name, sizeof(p.rec.author_links[i].name), "L%d", i);
        std::snprintf(p.rec.author_links[i].url, sizeof(p.rec.author_links[i].url), "https://l%d.example/", i);
        author += "L" + std::to_string(i) + " ";
    }
    std::snprintf(p.rec.author, sizeof(p.rec.author), "%s", author.c_str());
    // The count claims 20 links, but the record holds 8, so only those 8 are drawn.
    p.rec.author_link_count = 20;
    std::memset(p.rec.description, 'x', sizeof(p.rec.description)); // no terminator: ended before use
    fake_.packages.push_back(p);
    // In package mode the packages page shows the record's author and description.
    package_mode();
    ui_.frames(2);
    EXPECT_EQ(ui_.labels("L").size(), 8u);
    // The unterminated description is drawn up to its last byte, which the launcher ends.
    EXPECT_TRUE(shows(std::string(sizeof(p.rec.description) - 1, 'x')));
    // The description is never drawn at its full buffer length.
    EXPECT_FALSE(shows(std::string(sizeof(p.rec.description), 'x')));
}

TEST_F(Mods, PackageModeEnablesPackagesAndEditsChoices)
{
    package_mode();
    add_package("a", "Alpha");
    FakeModsTable::Package &p = fake_.packages[0];
    // A kind 1 option whose choices are keyed by the option's key; its current value "crt" has the
    // label "Old television".
    p.options.push_back(FakeModsTable::option_rec("look", "Look", 1, "crt"));
    p.rec.option_count = 1;
    TirvoLauncherCModChoice c{};
    std::snprintf(c.value, sizeof(c.value), "flat");
    std::snprintf(c.label, sizeof(c.label), "Flat colours");
    p.choices["look"].push_back(c);
    std::snprintf(c.value, sizeof(c.value), "crt");
    std::snprintf(c.label, sizeof(c.label), "Old television");
    p.choices["look"].push_back(c);
    p.options[0].choice_count = 2;
    ui_.frames(2);
    // In package mode each list item is the title, the version, and the enabled state in brackets.
    EXPECT_TRUE(ui_.find("Alpha\n1.0  [disabled]"));
    EXPECT_TRUE(shows("Old television")); // the preview is the current value's label
    // The Enabled checkbox calls set_package_enabled with the package id.
    ui_.click("Enabled");
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"set_package_enabled(a,1)"}));
    EXPECT_TRUE(ui_.find("Alpha\n1.0  [enabled]"));

    // In feature mode the page neither enables packages nor edits their options.
    fake_.install_library();
    m().mods_show_packages = 1;
    ui_.frames(2);
    EXPECT_FALSE(ui_.find("Enabled"));
    EXPECT_FALSE(shows("Old television"));
    EXPECT_TRUE(ui_.find("Alpha\n1.0"));
    EXPECT_FALSE(ui_.find("Alpha\n1.0  ["));
}

// ---- Installed packages ----

TEST_F(Mods, PackagesEmptySearchAndSelection)
{
    // An empty package list shows both the list's and the detail's placeholder.
    package_mode();
    ui_.frames(2);
    EXPECT_TRUE(shows("No matching packages."));
    EXPECT_TRUE(shows("Install or select a package to configure it."));

    add_package("a", "Alpha");
    add_package("b", "Beta");
    // Beta is selected while the search matches only Alpha, ignoring case; the selection and
    // Beta's detail survive the search.
    m().mod_package_selected = 1;
    std::snprintf(m().mod_search, sizeof(m().mod_search), "ALPHA");
    ui_.frames(2);
    EXPECT_EQ(m().mod_package_selected, 1); // hidden by the search, still selected
    EXPECT_TRUE(shows("Beta"));             // its detail stays
    std::snprintf(m().mod_search, sizeof(m().mod_search), "nothing");
    ui_.frames(1);
    EXPECT_TRUE(shows("No matching packages."));
    EXPECT_TRUE(shows("Beta"));

    // A selected package whose features all become concealed gives way to the first listed one.
    m().mod_search[0] = '\0';
    fake_.table.conceal_hidden = 1;
    add_feature("b", "only", "Only").rec.hidden = 1;
    ui_.frames(2);
    EXPECT_EQ(m().mod_package_selected, 0);
}

TEST_F(Mods, PackageDetailNeverAsksBeyondTheCount)
{
    // The fake fails the test when asked for an index outside its list.
    struct Case {
        int packages;
        bool all_concealed;
        int32_t selected;
    } cases[] = {{0, false, 0}, {0, false, 3}, {2, true, 5}, {2, true, -1}, {2, true, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.packages << " packages, selected " << c.selected);
        fake_.packages.clear();
        fake_.features.clear();
        // Each package gets one feature, hidden when the case wants every package concealed.
        for (int i = 0; i < c.packages; i++) {
            const std::string id = "p" + std::to_string(i);
            add_package(id.c_str(), id.c_str());
            add_feature(id.c_str(), "only", "Only").rec.hidden = c.all_concealed;
        }
        fake_.table.conceal_hidden = c.all_concealed;
        // The fixture is in feature mode, so the packages page is chosen directly.
        m().mods_show_packages = 1;
        m().mod_package_selected = c.selected;
        ui_.frames(2);
        // With no packages, with a selection out of range, or with every package concealed, the
        // detail shows its placeholder without asking the fake for an entry.
        EXPECT_TRUE(shows("Install or select a package to configure it.")) << ui_.last_text();
    }
}

TEST_F(Mods, RemoveMovesTheSelection)
{
    package_mode();
    for (const char *id : {"p0", "p1", "p2", "p3"})
        add_package(id, id);
    for (int32_t index : {3, 0}) {
        m().mod_package_selected = index;
        ui_.frames(2);
        // The detail's Remove opens a confirmation; two items then share the label, and the last
        // one drawn is the confirmation's, clicked at its centre.
        ui_.click("Remove");
        ASSERT_TRUE(shows("from this installation?"));
        const testsupport::UiItem *last = nullptr;
        for (const testsupport::UiItem &it : ui_.ui().items())
            if (it.label == "Remove")
                last = &it;
        ASSERT_TRUE(last);
        ui_.click_at(ImVec2((last->min.x + last->max.x) / 2, (last->min.y + last->max.y) / 2));
        // Removing the last entry moves the selection to the new last one (3 to 2); removing the
        // first leaves it at 0.
        EXPECT_EQ(m().mod_package_selected, index == 3 ? 2 : 0) << index;
    }
    // Each removal sends the package id and its version.
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"remove_package(p3,1.0)", "remove_package(p0,1.0)"}));
}

TEST_F(Mods, VersionComboOnlyWithSeveralVersions)
{
    package_mode();
    // With a single current version no combo is drawn.
    add_package("a", "Alpha", "9.9");
    TirvoLauncherCModVersion v{};
    std::snprintf(v.version, sizeof(v.version), "9.9");
    v.current = 1;
    fake_.packages[0].versions.push_back(v);
    // The version is drawn after the title, and again as the combo's preview when there is a combo.
    auto shown = [this] {
        size_t n = 0;
        for (size_t at = pos("9.9"); at != std::string::npos; at = ui_.last_text().find("9.9", at + 1))
            n++;
        return n;
    };
    ui_.frames(2);
    const size_t without = shown();
    std::snprintf(v.version, sizeof(v.version), "1.0");
    v.current = 0;
    fake_.packages[0].versions.push_back(v);
    ui_.frames(1);
    // A second version brings the combo, whose preview repeats the current "9.9".
    EXPECT_EQ(shown(), without + 1);
    // Without select_version no version can be chosen, so the combo goes even with two versions.
    fake_.table.select_version = nullptr;
    ui_.frames(1);
    EXPECT_EQ(shown(), without);
}

TEST_F(Mods, RefusedOptionWritesTheFailureText)
{
    package_mode();
    add_package("a", "Alpha");
    // A kind 0 option with value "false"; clicking it asks for set_option(a,fast,true), which the
    // fake is told to refuse.
    fake_.packages[0].options.push_back(FakeModsTable::option_rec("fast", "Fast mode", 0, "false"));
    fake_.packages[0].rec.option_count = 1;
    fake_.refuse.insert("set_option(a,fast,true)");
    for (const char *error : {"locked by the provider", ""}) {
        fake_.last_error_text = error;
        ui_.frames(2);
        ui_.click("Fast mode");
        // A refusal writes the provider's text into mod_error, or the fixed failure text when that
        // text is empty.
        EXPECT_STREQ(m().mod_error, *error ? error : "The mod operation failed.");
    }
    fake_.refuse.clear();
    ui_.click("Fast mode");
    // Once the fake stops refusing, the same click stores "true".
    EXPECT_STREQ(fake_.packages[0].options[0].value, "true");
}

TEST_F(Mods, InstallDefaultsAndResult)
{
    // This test uses the system dialog service, scripted to answer with a chosen path.
    dialogs_.service = true;
    dialogs_.answer = 1;
    dialogs_.chosen = "/tmp/x.brevix";
    // An empty extension from the provider makes the view use its default package extension in the
    // button label and the dialog filter.
    fake_.table.install_extension = "";
    package_mode();
    ui_.frames(2);
    ASSERT_TRUE(ui_.find("Install .brevix"));
    ui_.click("Install .brevix");
    ASSERT_EQ(dialogs_.asked.size(), 1u);
    EXPECT_EQ(dialogs_.asked[0].title, "Install Mod Package");
    EXPECT_NE(dialogs_.asked[0].filter_pattern.find("*.brevix"), std::string::npos);
    EXPECT_NE(dialogs_.asked[0].filter_name.find("Osprix mod package (.brevix)"), std::string::npos);
    // A successful install reports that changes apply on PLAY, and the chosen path is passed to
    // install_package unchanged.
    EXPECT_STREQ(m().mod_error, "Package installed. Changes apply when you press PLAY.");
    EXPECT_EQ(fake_.calls.back(), "install_package(/tmp/x.brevix)");
}

// ---- links ----

TEST_F(Mods, OnlyWebLinksOpen)
{
    RecordingOpener opener;
    package_mode();
    add_package("a", "Alpha");
    struct Case {
        const char *url;
        bool opens;
    } cases[] = {{"https://example.org/a", true}, {"HTTP://example.org/b", true}, {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false},  {"/usr/bin/xterm", false},      {"steam://run/1", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        std::snprintf(fake_.packages[0].rec.source_url, sizeof(fake_.packages[0].rec.source_url), "%s", c.url);
        // The error is cleared first, so an opened link must leave it empty.
        m().mod_error[0] = '\0';
        opener.opened.clear();
        ui_.frames(2);
        ui_.click("Project page");
        EXPECT_EQ(opener.opened.size(), c.opens ? 1u : 0u);
        if (c.opens)
            EXPECT_STREQ(m().mod_error, "");
        else
            EXPECT_NE(std::string(m().mod_error).find("only http:// and https:// links are opened"), std::string::npos);
    }
}

// ---- Features ----

TEST_F(Mods, FeaturesSortedInGroups)
{
    // Features without a group fall under "General", drawn before the named groups, here Audio
    // then Video.
    add_feature("p", "v", "Sharpen", "Video");
    add_feature("p", "a", "Reverb", "Audio");
    add_feature("p", "g", "Tweaks", "");
    add_feature("zeta", "same", "Same", "Audio");
    add_feature("alpha", "same", "Same", "Audio");
    ui_.frames(2);
    const size_t general = pos("General"), audio = pos("Audio"), video = pos("Video");
    ASSERT_NE(general, std::string::npos);
    EXPECT_LT(general, audio);
    EXPECT_LT(audio, video);
    // Within a group features sort by name, and equal names by package id.
    EXPECT_LT(item_index("Same\nalpha"), item_index("Same\nzeta"));
    EXPECT_LT(item_index("Reverb\n"), item_index("Same\nalpha"));
    EXPECT_LT(item_index("Tweaks\n"), item_index("Reverb\n"));
}

TEST_F(Mods, SearchOpensACollapsedGroup)
{
    add_feature("p", "v", "Sharpen", "Video");
    add_feature("p", "w", "Scanlines", "Video");
    ui_.frames(2);
    // Clicking a group header collapses it and hides its features.
    ui_.click("Video"); // collapse
    EXPECT_FALSE(ui_.find("Scanlines\n"));
    // A search opens the collapsed group to show matches, matched without regard to case, and
    // hides the features that do not match.
    std::snprintf(m().mod_search, sizeof(m().mod_search), "scan");
    ui_.frames(2);
    EXPECT_TRUE(ui_.find("Scanlines\n"));
    EXPECT_FALSE(ui_.find("Sharpen\n"));
}

TEST_F(Mods, SelectedFeatureStaysWhileTheSearchHidesIt)
{
    add_feature("p", "a", "Alpha");
    add_feature("p", "b", "Beta");
    // Beta stays selected while the search hides it from the list, and its detail is still drawn.
    m().mod_feature_selected = 1;
    std::snprintf(m().mod_search, sizeof(m().mod_search), "alpha");
    ui_.frames(2);
    EXPECT_EQ(m().mod_feature_selected, 1);
    EXPECT_FALSE(ui_.find("Beta\n"));
    EXPECT_TRUE(shows("Beta")); // the detail
}

TEST_F(Mods, DisableAllRollsBackOnARefusal)
{
    for (const char *id : {"a", "b", "c"})
        add_feature("p", id, id).rec.enabled = 1;
    // Disabling b is refused with its own text, while the fake reports a different text after a
    // later successful call.
    fake_.refuse.insert("set_feature_enabled(p,b,0)");
    fake_.refusal_text["set_feature_enabled(p,b,0)"] = "b is locked";
    fake_.after_success = "a later call's text";
    ui_.frames(2);
    ui_.click("Disable all");
    // Disable all goes in list order and stops at the first refusal; c is never tried and a is
    // turned back on, so every feature ends as it began.
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"set_feature_enabled(p,a,0)", "set_feature_enabled(p,b,0)",
                                                     "set_feature_enabled(p,a,1)"}));
    // mod_error keeps b's refusal text through the roll-back.
    EXPECT_STREQ(m().mod_error, "b is locked");
    EXPECT_EQ(fake_.features[0].rec.enabled, 1);
    EXPECT_EQ(fake_.features[2].rec.enabled, 1);
}

TEST_F(Mods, DisableAllLeavesConcealedFeaturesOn)
{
    add_feature("p", "a", "A").rec.enabled = 1;
    FakeModsTable::Feature &secret = add_feature("p", "s", "S");
    secret.rec.enabled = 1;
    secret.rec.hidden = 1;
    // The hidden, enabled feature is concealed, so Disable all does not touch it.
    fake_.table.conceal_hidden = 1;
    ui_.frames(2);
    ui_.click("Disable all");
    // Only the listed feature is disabled, and the success message follows.
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"set_feature_enabled(p,a,0)"}));
    EXPECT_STREQ(m().mod_error, "All mod features disabled. Changes apply on PLAY.");
}

TEST_F(Mods, EnablingAsksForEachMissingRequiredResource)
{
    FakeModsTable::Feature &f = add_feature("p", "hd", "HD pack");
    // Extras is optional (0); Textures and Sounds are required (1), with kinds "Folder" and
    // "directory".
    f.resources.push_back(FakeModsTable::resource_rec("opt", "Extras", 0));
    f.resources.push_back(FakeModsTable::resource_rec("tex", "Textures", 1, "Folder"));
    f.resources.push_back(FakeModsTable::resource_rec("snd", "Sounds", 1, "directory"));
    ui_.frames(2);
    // Enabling sends set_feature_enabled, then prompts, through the built-in picker, for each
    // required resource that has no path, in list order; Extras is never asked for.
    ui_.click("##enabled");
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Textures");
    EXPECT_EQ(g_picker.kind, kPickOpenFile); // "Folder" with a capital F is a file resource
    // A picked path is sent with set_resource, reported as verified, and the next prompt opens.
    builtin_picker_finish("/data/tex.pak");
    EXPECT_STREQ(m().mod_error, "Textures verified. Changes apply on PLAY.");
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Sounds");
    EXPECT_EQ(g_picker.kind, kPickFolder);
    // Cancelling sends nothing and leaves a message pointing to Files.
    builtin_picker_finish(nullptr);
    EXPECT_FALSE(g_picker.open);
    EXPECT_STREQ(m().mod_error, "Sounds not selected. Select it under Files before PLAY.");
    EXPECT_EQ(fake_.calls,
              (std::vector<std::string>{"set_feature_enabled(p,hd,1)", "set_resource(p,hd,tex,/data/tex.pak)"}));
}

TEST_F(Mods, FilesOfferClearOnlyForOptionalResources)
{
    FakeModsTable::Feature &f = add_feature("p", "hd", "HD pack");
    f.resources.push_back(FakeModsTable::resource_rec("opt", "Extras", 0));
    f.resources.push_back(FakeModsTable::resource_rec("req", "Textures", 1));
    std::snprintf(f.resources[0].path, sizeof(f.resources[0].path), "/x/extras.zip");
    std::snprintf(f.resources[1].path, sizeof(f.resources[1].path), "/x/tex.zip");
    ui_.frames(2);
    // Only the optional resource offers Clear selection, even though both have paths.
    EXPECT_EQ(ui_.labels("Clear selection").size(), 1u);
    EXPECT_TRUE(shows("Extras (optional)"));
    ui_.click("Clear selection");
    // Clearing sends an empty path for that resource.
    EXPECT_EQ(fake_.calls.back(), "set_resource(p,hd,opt,)");
    EXPECT_STREQ(m().mod_error, "Extras selection cleared. Changes apply on PLAY.");
}

TEST_F(Mods, DetailStageCameraWarningValidationAndReadOnlyOptions)
{
    FakeModsTable::Feature &f = add_feature("p", "cam", "Free camera", "Video");
    // Stage 1 draws the EXPERIMENTAL label and the not-validated line.
    f.rec.stage = 1;
    f.rec.camera_controls = 1;
    f.rec.enabled = 1;
    f.options.push_back(FakeModsTable::option_rec("fov", "Field of view", 0, "true"));
    f.options.back().read_only = 1;
    f.rec.option_count = 1;
    TirvoLauncherCModDiagnostic d{};
    // A diagnostic with severity 2 and a related feature adds a Validation section naming the
    // other feature.
    d.severity = 2;
    std::snprintf(d.message, sizeof(d.message), "conflicts");
    std::snprintf(d.related_feature, sizeof(d.related_feature), "other");
    f.diagnostics.push_back(d);
    ui_.frames(2);
    EXPECT_TRUE(shows("EXPERIMENTAL"));
    EXPECT_TRUE(shows("Works, but has not been validated on this game."));
    EXPECT_TRUE(shows("Validation"));
    EXPECT_TRUE(shows("Also involved: other"));
    ui_.click("Field of view");
    EXPECT_TRUE(fake_.calls.empty()); // read-only: never sent
    // The camera button switches the model's view to 2 and resets config_player to 0.
    ui_.click("Review Camera Bindings");
    EXPECT_EQ(m().view, 2);
    EXPECT_EQ(m().config_player, 0);
}

TEST_F(Mods, AnUnfinishedEditNeverLandsOnAnotherEntry)
{
    // Two entries with an option of the same key and label. While the first one's field is mid-edit the
    // provider reorders its list, so the selected position now shows the second: the typed text must not
    // be sent to the second. Back on the first, its field starts from its own value.
    struct Case {
        bool features;
        const char *second_prefix, *first_edit;
    } cases[] = {{true, "set_feature_option(p,b,", "set_feature_option(p,a,name,alpha!)"},
                 {false, "set_option(b,", "set_option(a,name,alpha!)"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.features ? "Features" : "Installed packages");
        // Calls are cleared so each case checks only its own.
        fake_.calls.clear();
        if (c.features) {
            for (const char *id : {"a", "b"}) {
                FakeModsTable::Feature &f = add_feature("p", id, id[0] == 'a' ? "Alpha" : "Beta");
                f.options.push_back(FakeModsTable::option_rec("name", "Name", 3, id[0] == 'a' ? "alpha" : "beta"));
                f.rec.option_count = 1;
            }
            m().mod_feature_selected = 0;
        } else {
            package_mode();
            for (const char *id : {"a", "b"}) {
                add_package(id, id[0] == 'a' ? "Alpha" : "Beta");
                FakeModsTable::Package &p = fake_.packages.back();
                p.options.push_back(FakeModsTable::option_rec("name", "Name", 3, id[0] == 'a' ? "alpha" : "beta"));
                p.rec.option_count = 1;
            }
            m().mod_package_selected = 0;
        }
        ui_.frames(2);
        // Typing without Enter leaves the edit unfinished, held for the first entry.
        ui_.type("##text", "typed for alpha");
        // Swapping the fake's entries makes the selected position show the second one.
        if (c.features)
            std::swap(fake_.features[0], fake_.features[1]);
        else
            std::swap(fake_.packages[0], fake_.packages[1]);
        ui_.frames(2);
        // Enter now must not send anything for the second entry, whatever it was given.
        press(ImGuiKey_Enter);
        for (const std::string &call : fake_.calls)
            EXPECT_NE(call.rfind(c.second_prefix, 0), 0u) << call;

        // Back on Alpha, the field starts from Alpha's own value "alpha", so End and "!" commit
        // "alpha!" rather than the abandoned text.
        ui_.click("Alpha\n");
        ui_.click("##text");
        press(ImGuiKey_End);
        ImGui::GetIO().AddInputCharactersUTF8("!");
        ui_.frame();
        press(ImGuiKey_Enter);
        ASSERT_FALSE(fake_.calls.empty());
        EXPECT_EQ(fake_.calls.back(), c.first_edit);
    }
}

TEST_F(Mods, NullModelOrTableDrawsAndChangesNothing)
{
    LauncherModel bare{};
    // Every entry point runs with a null model and with a zeroed model that has no mods table.
    ui_.set_body([&] {
        for (LauncherModel *model : {static_cast<LauncherModel *>(nullptr), &bare}) {
            draw_mods_part(model, ui_.theme());
            draw_mod_packages(model, ui_.theme());
            draw_mod_features(model, ui_.theme());
            draw_mod_install_button(model);
            mod_disable_all_features(model);
            pick_mod_feature_resource(model, "p", "f", FakeModsTable::resource_rec("r", "R", 1), nullptr);
            prompt_missing_mod_resources(model, "p", "f", 0);
            launcher_mod_set_status(model, "x");
            mod_open_link(model, "steam://run/1");
        }
    });
    ui_.frames(2);
    // Only the link check writes to the zeroed model; nothing else changes it.
    EXPECT_STREQ(bare.mod_error, "Link not opened: only http:// and https:// links are opened (steam://run/1).");
    // No picker opens without a table.
    EXPECT_FALSE(g_picker.open);
    TirvoLauncherCModFeature f{};
    EXPECT_FALSE(mod_fetch_feature(nullptr, 0, &f));
    // A null needle matches any text.
    EXPECT_TRUE(mod_text_has("anything", nullptr));
    // Null outputs make the URL builder fail at once.
    EXPECT_FALSE(launcher_directory_url("/", nullptr, nullptr));
}

// ---- folder URLs ----

TEST(ModFolderUrl, PathsBecomeFileUrls)
{
    struct Case {
        const char *path, *url;
    } cases[] = {{"C:\\Mods\\My Pack", "file:///C:/Mods/My%20Pack"},
                 {"\\\\host\\share\\x", "file://host/share/x"},
                 {"/home/a b", "file:///home/a%20b"},
                 {"/a/./b/../c", "file:///a/c"},
                 {"/caf\xC3\xA9", "file:///caf%C3%A9"}};
    for (const Case &c : cases)
        EXPECT_EQ(launcher_directory_path_url(fs::path(std::u8string(reinterpret_cast<const char8_t *>(c.path)))),
                  c.url)
            << c.path;
}

TEST_F(Mods, OpenFolderOnAFileAndOnAFolder)
{
    RecordingOpener opener;
    TempDir dir;
    const fs::path folder = dir / "my mods";
    fs::create_directories(folder);
    // The plain file gives the resource a path that exists but is not a folder.
    std::ofstream(dir / "plain.txt") << "x";
    FakeModsTable::Feature &f = add_feature("p", "hd", "HD pack");
    f.resources.push_back(FakeModsTable::resource_rec("dir", "Texture folder", 0, "folder"));
    std::snprintf(f.resources[0].path, sizeof(f.resources[0].path), "%s", (dir / "plain.txt").string().c_str());
    ui_.frames(2);
    ui_.click("Open folder");
    // A file is refused as a missing folder and nothing is opened.
    EXPECT_STREQ(m().mod_error, "Could not open folder: The selected folder does not exist.");
    EXPECT_TRUE(opener.opened.empty());

    std::snprintf(f.resources[0].path, sizeof(f.resources[0].path), "%s", folder.string().c_str());
    ui_.frames(1);
    ui_.click("Open folder");
    ASSERT_EQ(opener.opened.size(), 1u);
    // A real folder is opened by its file URL, with the space in its name encoded, and the message
    // names the resource.
    EXPECT_EQ(opener.opened[0], launcher_directory_path_url(folder));
    EXPECT_NE(opener.opened[0].find("my%20mods"), std::string::npos);
    EXPECT_STREQ(m().mod_error, "Texture folder opened.");

    // When the opener reports failure, the message says so.
    opener.succeed = false;
    ui_.click("Open folder");
    EXPECT_STREQ(m().mod_error, "Could not open folder: The system folder opener failed.");

    std::string url, error;
    // An empty path fails with its own message before the folder is checked.
    EXPECT_FALSE(launcher_directory_url("", &url, &error));
    EXPECT_EQ(error, "No folder selected.");
    EXPECT_FALSE(launcher_directory_url((dir / "missing").string().c_str(), &url, &error));
    EXPECT_FALSE(error.empty()); // the system's text for the failed status query
    // On failure the URL output is left empty.
    EXPECT_TRUE(url.empty());
}

} // namespace
